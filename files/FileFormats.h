#pragma once
// Every file type the program reads or writes, one class each: the name
// endings that choose it, what it can do, and which reader and writer a file
// of it goes through. The image file component, `info`, `convert`, the
// acquisition's outputs, the API's export and the window's save dialog all
// take their lists from here, so no two of them can disagree.

#include <optional>
#include <string>
#include <vector>

#include "files/ImageFileRecords.h"

namespace kestrava {

class FileFormat {
public:
    virtual ~FileFormat() = default;
    virtual const char* Name() const = 0;
    // Lower-case name endings, the one a new file gets first.
    virtual std::vector<std::string> Endings() const = 0;
    virtual bool Reads() const { return true; }
    virtual bool Writes() const { return true; }
    // A file's metadata is an OME-XML document (the first page's description).
    virtual bool DescribedByOmeXml() const { return false; }
    // One file holds several channels; false: a dataset is one file per channel.
    virtual bool HoldsChannels() const { return true; }
    // An acquisition or export may be saved under these endings (acquire
    // --out, the API's export, the window's Save Image); none: it may not.
    virtual std::vector<std::string> AcquisitionEndings() const { return {}; }
    // The save dialog's types for it, "Name (*.ending ...)"; one type per
    // layout when it has several (a store's Zarr versions).
    virtual std::vector<std::string> SaveTypes() const;
    // The Zarr version a save type of a store stands for; 0: none.
    virtual int StoreVersionOf(const std::string& /*saveType*/) const { return 0; }
    // The image file component's type for a file of it; none for a store (a folder).
    virtual std::optional<TFileType> ImageFileType() const = 0;
    bool IsStore() const { return !ImageFileType().has_value(); }
};

// In the order lists name them.
const std::vector<const FileFormat*>& FileFormats();

// The format a name's ending chooses (the longest ending that fits, in any
// case: "a.ome.tif" is an OME-TIFF); null for none.
const FileFormat* FormatOfName(const std::string& path);

// Whether a name promises OME-XML: its format is described by it.
bool IsOmeXmlName(const std::string& path);

// Whether an acquisition or export may be saved under the name.
bool SavesAcquisition(const std::string& path);

// ".tif .pic .stk .ics .ome.zarr": the endings of the formats read (or written).
std::string FormatEndingsList(bool written);
// The names an acquisition may be saved under, of files ("NAME.tif or
// NAME.tiff") or of stores ("NAME.ome.zarr").
std::string AcquisitionNamesList(bool stores);
// The save dialog's types: those of each format an acquisition is saved as,
// then all files ("TIFF files (*.tif *.tiff);;OME-Zarr stores, ...;;All files (*)").
std::string SaveDialogFilter();
// The store layout (Zarr version) a save type the dialog offers stands for; 0 for a type of no store.
int StoreVersionOfSaveType(const std::string& saveType);

} // namespace kestrava
