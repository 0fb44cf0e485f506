/*
 * Answers questions about file names and save types from one table of format objects that hold no
 * data. FileFormats() builds the table once, and the other free functions walk it, ask its formats
 * through virtual calls and combine the answers into a chosen format, a yes or no, or a text to
 * show. Names are matched through FittingEnding, which ignores case and prefers the longest
 * ending. Save types make a round trip: SaveDialogFilter gives their text out, and
 * StoreVersionOfSaveType turns the chosen text back into a Zarr version.
 */
#include "files/FileFormats.h"

#include <algorithm>
#include <cctype>

namespace kestrava {

namespace {

class TiffFormat : public FileFormat {
public:
    const char* Name() const override { return "TIFF files"; }
    std::vector<std::string> Endings() const override { return {".tif", ".tiff"}; }
    // The OME layout's channel files are named from a ".tif" name too.
    std::vector<std::string> AcquisitionEndings() const override { return {".tif", ".tiff"}; }
    std::optional<TFileType> ImageFileType() const override { return TFileType::TIFFile; }
};

// A TIFF whose first page carries OME-XML, which the name promises.
class OmeTiffFormat : public TiffFormat {
public:
    const char* Name() const override { return "OME-TIFF files"; }
    std::vector<std::string> Endings() const override { return {".ome.tif", ".ome.tiff"}; }
    bool DescribedByOmeXml() const override { return true; }
    std::vector<std::string> AcquisitionEndings() const override { return {}; } // a TIFF name already takes them
};

class PicFormat : public FileFormat {
public:
    const char* Name() const override { return "Bio-Rad PIC files"; }
    std::vector<std::string> Endings() const override { return {".pic"}; }
    bool HoldsChannels() const override { return false; }
    std::optional<TFileType> ImageFileType() const override { return TFileType::PICFile; }
};

class StkFormat : public FileFormat {
public:
    const char* Name() const override { return "MetaMorph STK files"; }
    std::vector<std::string> Endings() const override { return {".stk"}; }
    bool HoldsChannels() const override { return false; }
    std::optional<TFileType> ImageFileType() const override { return TFileType::STKFile; }
};

class IcsFormat : public FileFormat {
public:
    const char* Name() const override { return "ICS files"; }
    std::vector<std::string> Endings() const override { return {".ics"}; }
    // Keeps ICS out of FormatEndingsList(true) and makes TImageFile::CreateFile refuse an ".ics"
    // name.
    bool Writes() const override { return false; }
    std::optional<TFileType> ImageFileType() const override { return TFileType::ICSFile; }
};

class OmeZarrFormat : public FileFormat {
public:
    const char* Name() const override { return "OME-Zarr stores"; }
    std::vector<std::string> Endings() const override { return {".ome.zarr", ".zarr"}; }
    std::vector<std::string> AcquisitionEndings() const override { return {".ome.zarr"}; }
    // Either layout; the one chosen becomes the settings' choice.
    std::vector<std::string> SaveTypes() const override { return {kZarr2, kZarr3}; }
    // Compares the whole text, so a save type must come back exactly as SaveTypes gave it.
    int StoreVersionOf(const std::string& saveType) const override
    {
        return saveType == kZarr3 ? 3 : saveType == kZarr2 ? 2 : 0;
    }
    // Having no image file type is what makes IsStore() true, which sorts these names into the
    // store list of AcquisitionNamesList.
    std::optional<TFileType> ImageFileType() const override { return std::nullopt; }

private:
    static constexpr const char* kZarr2 = "OME-Zarr stores, Zarr 2 / NGFF 0.4 (*.ome.zarr)";
    static constexpr const char* kZarr3 = "OME-Zarr stores, Zarr 3 / NGFF 0.5 with shards (*.ome.zarr)";
};

bool EndsWithNoCase(const std::string& text, const std::string& ending)
{
    // Strictly longer, so a name that is nothing but ".tif" has no ending. The test also comes
    // first because stepping back from text.end() by more than the text's length would be
    // undefined.
    return text.size() > ending.size() &&
           std::equal(ending.begin(), ending.end(), text.end() - std::ptrdiff_t(ending.size()), [](char a, char b) {
               // std::tolower takes an unsigned char value or EOF, so a negative char from a
               // non-ASCII name has to be cast first.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// The ending of `path` among `endings` (the longest), or "".
std::string FittingEnding(const std::string& path, const std::vector<std::string>& endings)
{
    std::string best;
    for (const std::string& ending : endings)
        if (ending.size() > best.size() && EndsWithNoCase(path, ending)) best = ending;
    // An ending is a name's, not a folder's: "a.tif/b" has none.
    return best;
}

} // namespace

// The objects are function-local statics, built on the first call and kept until the program ends,
// so callers may hold the pointers and must not delete them. The order of the table is the order
// of the lists and of the dialog's types.
const std::vector<const FileFormat*>& FileFormats()
{
    static const TiffFormat tiff;
    static const OmeTiffFormat omeTiff;
    static const PicFormat pic;
    static const StkFormat stk;
    static const IcsFormat ics;
    static const OmeZarrFormat store;
    static const std::vector<const FileFormat*> formats = {&tiff, &omeTiff, &pic, &stk, &ics, &store};
    return formats;
}

const FileFormat* FormatOfName(const std::string& path)
{
    const FileFormat* chosen = nullptr;
    std::size_t longest = 0;
    for (const FileFormat* format : FileFormats()) {
        const std::string ending = FittingEnding(path, format->Endings());
        // TiffFormat also fits "a.ome.tif", with 4 characters, but OmeTiffFormat fits with 8 and
        // replaces it. Of two equally long endings the format earlier in the table would win.
        if (ending.size() > longest) chosen = format, longest = ending.size();
    }
    return chosen;
}

bool IsOmeXmlName(const std::string& path)
{
    const FileFormat* format = FormatOfName(path);
    return format && format->DescribedByOmeXml();
}

// Asks about the acquisition endings, not those a format is recognized by: "a.zarr" is a known
// store name but is refused here, while "a.ome.tif" passes through TiffFormat's ".tif".
bool SavesAcquisition(const std::string& path)
{
    return std::any_of(FileFormats().begin(), FileFormats().end(), [&path](const FileFormat* format) {
        return !FittingEnding(path, format->AcquisitionEndings()).empty();
    });
}

// Takes the first ending of each format, so Endings() must not be empty.
std::string FormatEndingsList(bool written)
{
    std::string list;
    for (const FileFormat* format : FileFormats())
        if (written ? format->Writes() : format->Reads())
            list += (list.empty() ? "" : " ") + format->Endings().front();
    return list;
}

std::string AcquisitionNamesList(bool stores)
{
    std::vector<std::string> names;
    for (const FileFormat* format : FileFormats())
        if (format->IsStore() == stores)
            for (const std::string& ending : format->AcquisitionEndings()) names.push_back("NAME" + ending);
    std::string list;
    // The joiner depends on whether a name is the last, which is why the names are collected
    // first: two give "A or B", three give "A, B or C".
    for (std::size_t k = 0; k < names.size(); ++k)
        list += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
    return list;
}

std::vector<std::string> FileFormat::SaveTypes() const
{
    const std::vector<std::string> endings = AcquisitionEndings();
    if (endings.empty()) return {};
    std::string patterns;
    for (const std::string& ending : endings) patterns += (patterns.empty() ? "*" : " *") + ending;
    return {std::string(Name()) + " (" + patterns + ")"};
}

std::string SaveDialogFilter()
{
    std::string filter;
    for (const FileFormat* format : FileFormats())
        for (const std::string& type : format->SaveTypes()) filter += type + ";;";
    return filter + "All files (*)";
}

// Returns the first non-zero answer; formats that are no store answer 0 through the base class, as
// does a text that matches no layout.
int StoreVersionOfSaveType(const std::string& saveType)
{
    for (const FileFormat* format : FileFormats())
        if (const int version = format->StoreVersionOf(saveType); version != 0) return version;
    return 0;
}

} // namespace kestrava
