// The acquire command's OME-Zarr output. Each section the engine stores is
// streamed into a store under a hidden name beside the one asked for; the
// store takes that name when the scan is whole, a partial name when it was
// cut short, and is never left behind under its hidden name.
#pragma once

#include <functional>
#include <string>

#include "core/ZarrSectionStream.h"
#include "core/ZarrStreamObserver.h"

class AcquireStoreOutput {
public:
    // `face` shows the scan and hears the messages; `print(toStandardOutput,
    // line)` writes one line of the command's own output.
    AcquireStoreOutput(std::string store, bool overwrite, const std::string& rawFileName, ScanObserver& face,
                       std::function<void(bool, const std::string&)> print);
    AcquireStoreOutput(const AcquireStoreOutput&) = delete;
    AcquireStoreOutput& operator=(const AcquireStoreOutput&) = delete;

    // The engine's observer: the face's, with the stream behind it.
    ScanObserver& Observer() { return observer_; }
    // Only the scan whose sections are the result streams (not a zoom's full-field scan).
    void StreamScan(bool result) { observer_.SetStreaming(result); }
    // The palette the settings show the channels in, which gives the store's channels their colours.
    void SetPalette(TPaletteType palette) { stream_.SetPalette(palette); }
    // The store's layout (Zarr version 2, or 3 with shards), as the settings say.
    void SetFormat(kestrava::zarr::StoreFormat format) { stream_.SetFormat(format); }
    // Why the store could not take a section; empty while it can.
    std::string StreamError() const { return observer_.Error(); }
    // Whether the store may be written; if not, why.
    bool MayWrite(std::string& reason) const;
    // The whole scan's `sections` under the asked name; false with the reason.
    bool Save(int sections, std::string& reason);
    // What was kept of a scan cut short, under a partial name that replaces nothing.
    void SavePartial(int sections);
    // A store that no step named (a check that failed after the scan) is
    // kept under a partial name; an empty one is removed.
    void KeepUnsaved();

private:
    bool CommitAs(const std::string& name, const std::string& doneLine, std::string& error);
    void CommitPartial();
    void FinishAttributes();

    std::string store_;
    bool overwrite_;
    ScanObserver& face_;
    std::function<void(bool, const std::string&)> print_;
    ZarrSectionStream stream_;
    ZarrStreamObserver observer_;
    bool committed_ = false;
};
