// Streams each section into an OME-Zarr store as soon as the engine has
// stored it, and passes everything else on to the face's own observer.
#pragma once

#include "core/ScanSession.h"
#include "core/ZarrSectionStream.h"

class ZarrStreamObserver : public ScanObserver {
public:
    ZarrStreamObserver(ScanObserver& face, ZarrSectionStream& stream) : face_(face), stream_(stream) {}

    // Only the scan whose sections are the result streams (not a full-field scan before a zoom).
    void SetStreaming(bool streaming) { streaming_ = streaming; }
    // Why the store could not be written; empty while it can.
    const std::string& Error() const { return error_; }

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
    ScanObserver& face_;
    ZarrSectionStream& stream_;
    bool streaming_ = false;
    std::string error_;
};
