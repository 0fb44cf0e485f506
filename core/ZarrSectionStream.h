// The sections of the raw section file written into an OME-Zarr store: one
// at a time as the engine stores them (a section stored again, with more
// frames averaged, is written again), or all at once for an export. The store
// always says how many sections it holds, so a scan cut short leaves a
// readable store of what was kept.
#pragma once

#include <string>
#include <vector>

#include "core/AcquisitionRecord.h"
#include "core/DisplayMapping.h"
#include "core/RawSectionStore.h"
#include "files/OmeZarrStore.h"

class ZarrSectionStream {
public:
    // `sectionsAreTime`: the sections of a scan other than a stack are time
    // points (a repeated scan); a stack's are always focus steps.
    ZarrSectionStream(std::string rawFileName, std::string folder, bool sectionsAreTime = false);

    // Writes section `section` as the raw file holds it now; the store then
    // holds every section up to the last written in order.
    bool Write(int section, std::string& error);
    // The same with the section already read from the raw file.
    bool Write(int section, const RawSection& raw, std::string& error);
    // Writes the sections of the raw file not yet written, up to `sections`.
    bool CatchUp(int sections, std::string& error);
    // The store's attributes for every section written (before it takes its name).
    bool Finish(std::string& error) { return !created_ || writer_.Finish(Describe(), error); }
    int Sections() const { return sections_; }
    // Display range of each channel (the window's contrast); without, a channel shows its data's range.
    void SetWindows(std::vector<std::pair<double, double>> windows) { windows_ = std::move(windows); }
    // The palette the channels are shown in, which gives each its colour.
    void SetPalette(TPaletteType palette) { palette_ = palette; }
    // The name the store's metadata gives its image: the name the store will
    // have (it is written under a hidden one). Without, the folder's name.
    void SetName(std::string name) { name_ = std::move(name); }
    // The store's layout (Zarr version 2, or 3 with shards); set before the first section.
    void SetFormat(kestrava::zarr::StoreFormat format) { format_ = format; }
    const std::string& Folder() const { return folder_; }
    const std::string& RawFileName() const { return rawFileName_; }

private:
    bool Create(const RawSection& first, std::string& error);
    kestrava::OmeZarrDescription Describe() const;

    std::string rawFileName_, folder_, name_;
    bool sectionsAreTime_ = false;
    kestrava::OmeZarrWriter writer_;
    bool created_ = false;
    int width_ = 0, height_ = 0, channels_ = 0;
    std::vector<AcquisitionRecord> records_;
    TPaletteType palette_ = palGrey;
    std::vector<std::pair<double, double>> windows_;
    kestrava::zarr::StoreFormat format_;
    int sections_ = 0;
};

// The File menu's export: `sections` sections of the raw file as a new store
// at `target` (built under a temporary name; an existing store replaced), with
// each channel's display range and its colour in `palette`, in `format`.
bool ExportSectionsToStore(const std::string& rawFileName, int sections, const std::string& target,
                           const std::vector<std::pair<double, double>>& windows, std::string& error,
                           TPaletteType palette = palGrey, kestrava::zarr::StoreFormat format = {});
