// Streams each section into an OME-Zarr store as soon as the engine has
// stored it, and passes everything else on to the face's own observer. The
// store is written by a thread of its own: the engine's tick only reads the
// section back from the raw file (which it has just written, so from memory)
// and hands it over, so it never waits for the codec or the disk. A section
// stored again before the writer reached it is written once, as it is then.
// The writer may fall behind by a bounded number of sections; one more makes
// the stream's error say so, and the scan stops with it rather than leaving
// ever more sections to write.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "core/ScanSession.h"
#include "core/ZarrSectionStream.h"

class ZarrStreamObserver : public ScanObserver {
public:
    static constexpr std::size_t kMaxWaitingSections = 4;

    ZarrStreamObserver(ScanObserver& face, ZarrSectionStream& stream,
                       std::size_t maxWaiting = kMaxWaitingSections)
        : face_(face), stream_(stream), maxWaiting_(maxWaiting)
    {
    }
    ~ZarrStreamObserver() override;
    ZarrStreamObserver(const ZarrStreamObserver&) = delete;
    ZarrStreamObserver& operator=(const ZarrStreamObserver&) = delete;

    // Only the scan whose sections are the result streams (not a full-field scan before a zoom).
    void SetStreaming(bool streaming) { streaming_ = streaming; }
    // Why the store could not be written; empty while it can.
    std::string Error() const;
    // Waits until every section handed to the writer is in the store (or the
    // writer failed); the stream may then be used directly.
    void Drain();

    void Status(const std::vector<std::string>& lines) override { face_.Status(lines); }
    void Progress(const ScanProgress& progress) override { face_.Progress(progress); }
    void BuildingWaveform(const std::string& line) override { face_.BuildingWaveform(line); }
    void StatusLine(const std::string& line) override { face_.StatusLine(line); }
    void Alert(const std::string& text) override { face_.Alert(text); }
    void ImageChanged() override { face_.ImageChanged(); }
    void Ended(const ScanOutcome& outcome) override { face_.Ended(outcome); }
    void OutcomeAmended(const ScanOutcome& outcome) override { face_.OutcomeAmended(outcome); }
    void SectionStored(int section, int sectionsAvailable) override;

private:
    void WriteWaitingSections();

    ScanObserver& face_;
    ZarrSectionStream& stream_;
    const std::size_t maxWaiting_;
    bool streaming_ = false;

    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    struct WaitingSection {
        int Number = 0;
        RawSection Section;
    };
    std::deque<WaitingSection> waiting_; // sections to write, oldest first
    bool writing_ = false;    // the writer holds a section it took from waiting_
    bool stopping_ = false;
    std::string error_;
    std::thread writer_;
};
