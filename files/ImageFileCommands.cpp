#include "files/ImageFileCommands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "files/CarriedMetadata.h"
#include "files/DatasetCopy.h"
#include "files/FileFormats.h"
#include "files/ImageFile.h"
#include "files/OmeFileSet.h"
#include "files/OmeZarrConversion.h"
#include "files/SafeFileWrite.h"
#include "files/ZarrStoreCopy.h"
#include "files/ZarrStoreFolder.h"

namespace kestrava {

namespace {
// The component falls back to the previous file's format for unknown extensions;
// the commands refuse them instead, so a name never silently picks a format.
bool KnownExtension(const std::string& path, bool forWriting, std::ostream& err)
{
    const FileFormat* format = FormatOfName(path);
    const bool known = format && (forWriting ? format->Writes() : format->Reads());
    if (!known)
        err << path << ": unsupported file type \"" << LowerExtension(path) << "\" ("
            << (forWriting ? "" : "read: " + FormatEndingsList(false) + "; ") << "written: " << FormatEndingsList(true)
            << ")\n";
    return known;
}

bool IsStorePath(const std::string& path)
{
    const FileFormat* format = FormatOfName(path);
    return format && format->IsStore();
}

// Only a regular file this command made is removed, never a device such as /dev/full.
void RemovePartialOutput(const std::string& path)
{
    // The error_code forms keep the clean-up from throwing. A file that cannot be removed is
    // passed over silently, since the callers report the failure that led here.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
}

// A pipe or a device would block the reader for ever or read without end.
bool RegularInput(const std::string& path, const char* command, std::ostream& err)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        err << command << ": " << path << ": No such file or directory\n";
        return false;
    }
    // A store is a folder; anything else must be a regular file.
    if (IsStorePath(path) ? !std::filesystem::is_directory(status) : !std::filesystem::is_regular_file(status)) {
        err << command << ": " << path
            << (IsStorePath(path) ? " is not a folder (an OME-Zarr store is one)\n" : " is not a regular file\n");
        return false;
    }
    return true;
}

// The output is written under a temporary name beside it and takes its name
// only when complete: an existing file is replaced only when the user asked,
// and never lost to a failed conversion.
bool MayWriteOutput(const std::string& output, bool overwrite, std::string& temporary, std::ostream& err)
{
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as an
    // existing output and needs the overwrite option.
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(output, ec));
    if (exists && !overwrite) {
        err << "convert: " << output << " already exists; add --overwrite to replace it\n";
        return false;
    }
    // An empty name is how a refusal is signalled here; otherwise the caller writes to this name
    // and commits it later.
    temporary = TemporaryNameBeside(output);
    if (temporary.empty()) {
        err << "convert: unable to replace " << output << ": it is not a regular file\n";
        return false;
    }
    return true;
}

bool SameFile(const std::string& a, const std::string& b)
{
    // Compares what the paths lead to, not their spelling, so "a.tif" and "./a.tif" or two links
    // to one file match. An output that does not exist yet is the ordinary case and counts as
    // different.
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

std::string Message(const TImageFile& file, const std::string& fallback)
{
    return file.ErrorMessage().empty() ? fallback : file.ErrorMessage();
}

// The user knows the output by its own name, not by the temporary one.
std::string Named(std::string message, const std::string& written, const std::string& output)
{
    // Each search starts again at the front, so the output name must not contain the temporary
    // name, or the loop would not end. An empty temporary name is excluded because it would be
    // found at position 0 every time.
    for (std::size_t at; !written.empty() && (at = message.find(written)) != std::string::npos;)
        message.replace(at, written.size(), output);
    return message;
}

void PrintSummary(std::ostream& out, int frames, int width, int height, int depth, const std::string& input,
                  const std::string& output)
{
    out << "converted " << frames << " frame" << (frames == 1 ? "" : "s") << " of " << width << " x " << height << " ("
        << depth << " bits) from " << input << " to " << output << '\n';
}

// An existing store is replaced only when asked, and never a folder or file that is not a store.
bool MayWriteStore(const std::string& output, bool overwrite, std::string& temporary, std::ostream& err)
{
    std::error_code ec;
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(output, ec));
    if (exists && !overwrite) {
        err << "convert: " << output << " already exists; add --overwrite to replace it\n";
        return false;
    }
    if (exists && !zarr::IsStore(output)) {
        err << "convert: unable to replace " << output << ": it is not an OME-Zarr store\n";
        return false;
    }
    temporary = zarr::TemporaryStoreBeside(output);
    return true;
}

// What a conversion copied, for its summary line.
struct Copied {
    // Depth is in bits per pixel, as the summary prints it.
    int frames = 0, width = 0, height = 0, depth = 0;
};

// `note` says, in one line, when the file names a set of files that cannot be read whole.
bool CopyFileToStore(const std::string& input, const std::string& written, const std::string& output, Copied& copied,
                     std::string& note, std::string& error, const zarr::StoreFormat& format)
{
    TImageFile source;
    if (!source.OpenFile(input)) {
        error = Message(source, "Unable to open " + input);
        return false;
    }
    if (source.NumFrames() < 1) {
        error = "convert: " + input + " holds no frames";
        return false;
    }
    OmeFileSet set;
    const bool whole = set.Open(source, input, note);
    if (!WriteFileAsStore(source, whole ? &set : nullptr, written, std::filesystem::path(output).filename().string(),
                          error, format))
        return false;
    const int frames = whole ? int(set.Metadata().Planes.size()) : source.NumFrames();
    copied = {frames, int(source.FrameWidth()), int(source.FrameHeight()), int(source.PixelDepth())};
    return true;
}

// A store into a store of the asked layout. What the source lacks or cannot
// give is named; a copy that had to leave damaged parts out keeps its name
// but the command fails, so that no script takes it for a whole copy.
int ConvertStoreToStore(const std::string& input, const std::string& output, const std::string& written,
                        const zarr::StoreFormat& format, std::ostream& out, std::ostream& err)
{
    StoreCopyReport report;
    std::string error;
    std::error_code ec;
    if (!CopyStore(input, written, format, report, error)) {
        err << "convert: " << Named(error, written, output) << '\n';
        std::filesystem::remove_all(written, ec); // our own hidden folder, never the target
        return 1;
    }
    for (const std::string& note : report.Notes) err << "convert: " << input << ": " << note << '\n';
    for (const std::string& line : report.Damage) err << "convert: " << input << ": " << line << '\n';
    if (!zarr::CommitStore(written, output, error)) {
        err << "convert: " << error << '\n';
        return 1;
    }
    out << "copied " << report.Chunks << " chunk" << (report.Chunks == 1 ? "" : "s") << " of " << report.Levels
        << " resolution level" << (report.Levels == 1 ? "" : "s") << " from " << input << " to " << output
        << " (Zarr " << format.Version << ")\n";
    if (report.Damage.empty()) return 0;
    err << "convert: " << output << " was written without the " << report.Damage.size()
        << " damaged part(s) named above\n";
    return 1;
}

// The output is a store (a folder), which takes its name when complete.
int ConvertToStore(const std::string& input, const std::string& output, bool overwrite, std::ostream& out,
                   std::ostream& err, const zarr::StoreFormat& format)
{
    std::string written;
    if (!MayWriteStore(output, overwrite, written, err)) return 1;
    if (IsStorePath(input)) return ConvertStoreToStore(input, output, written, format, out, err);
    std::string error, note;
    Copied copied;
    const bool copiedAll = CopyFileToStore(input, written, output, copied, note, error, format);
    if (!note.empty()) err << "convert: " << input << ": " << note << '\n';
    if (!copiedAll) {
        err << Named(error, written, output) << '\n';
        std::error_code ec;
        std::filesystem::remove_all(written, ec); // our own hidden folder, never the target
        return 1;
    }
    // A store that is complete but cannot take its name is kept, and the message names where.
    if (!zarr::CommitStore(written, output, error)) {
        err << "convert: " << error << '\n';
        return 1;
    }
    PrintSummary(out, copied.frames, copied.width, copied.height, copied.depth, input, output);
    return 0;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Writes the dataset into the files `output` stands for (one per channel for a
// format that holds one), each under a temporary name; all take their names
// once every one is complete, and a failure leaves none behind.
int WriteConvertedFiles(const DatasetPages& pages, const std::string& input, const std::string& output, bool overwrite,
                        std::ostream& out, std::ostream& err)
{
    const std::vector<std::string> targets = DatasetFileNames(pages, output);
    std::vector<std::string> written;
    const auto removeWritten = [&written] {
        for (const std::string& file : written) RemovePartialOutput(file);
    };
    for (const std::string& target : targets) {
        if (SameFile(input, target)) {
            err << "convert: " << target << " is the input file; choose another output name\n";
            return 1;
        }
        std::string temporary;
        if (!MayWriteOutput(target, overwrite, temporary, err)) return 1;
        written.push_back(temporary);
    }
    std::string error;
    if (!WriteDatasetFiles(pages, written, targets, error)) {
        for (std::size_t f = 0; f < targets.size(); ++f) error = Named(error, written[f], targets[f]);
        err << error << '\n';
        removeWritten(); // a partial copy is no copy
        return 1;
    }
    for (std::size_t f = 0; f < targets.size(); ++f) {
        if (std::string reason; !CommitTemporary(written[f], targets[f], reason)) {
            err << "convert: " << reason << '\n';
            written.erase(written.begin(), written.begin() + std::ptrdiff_t(f) + 1);
            removeWritten();
            return 1;
        }
    }
    PrintSummary(out, pages.Pages, int(pages.Width), int(pages.Height), int(pages.BitsPerSample), input,
                 Joined(targets));
    if (targets.size() > 1)
        out << LowerExtension(output) << " holds one channel: each of the " << targets.size()
            << " channels is a file of its own\n";
    return 0;
}

// The pages of an open store as a dataset; the notes of what was read as fill
// go to err whether or not the copy succeeds.
int ConvertStoreToFiles(const std::string& input, const std::string& output, bool overwrite, std::ostream& out,
                        std::ostream& err)
{
    OmeZarrReader store;
    std::string error;
    if (!store.Open(input, error)) {
        err << error << '\n';
        return 1;
    }
    if (store.Frames() < 1) {
        err << "convert: " << input << " holds no planes\n";
        return 1;
    }
    DatasetPages pages;
    pages.Metadata = store.Metadata();
    pages.Width = uint32_t(store.Metadata().SizeX);
    pages.Height = uint32_t(store.Metadata().SizeY);
    pages.BitsPerSample = uint32_t(8 * store.BytesPerPixel());
    pages.FrameBytes = uint64_t(pages.Width) * pages.Height * uint64_t(store.BytesPerPixel());
    pages.Pages = store.Frames();
    pages.Name = input;
    pages.Read = [&store, bytes = pages.FrameBytes](int page, std::vector<uint8_t>& pixels, std::string& why) {
        pixels.resize(std::size_t(bytes));
        return store.ReadFrame(page, pixels.data(), why);
    };
    const int status = WriteConvertedFiles(pages, input, output, overwrite, out, err);
    for (const std::string& note : store.Notes()) err << "convert: " << input << ": " << note << '\n';
    return status;
}

// Frame 1 is read first: an open file's geometry is its last frame's, and
// every frame must have the first one's.
int ConvertFileToFiles(const std::string& input, const std::string& output, bool overwrite, std::ostream& out,
                       std::ostream& err)
{
    TImageFile source;
    if (!source.OpenFile(input)) {
        err << Message(source, "Unable to open " + input) << '\n';
        return 1;
    }
    if (source.NumFrames() < 1) {
        err << "convert: " << input << " holds no frames\n";
        return 1;
    }
    std::vector<uint8_t> buffer;
    if (!LoadFrameGrowingBuffer(source, 1, buffer)) {
        err << Message(source, "convert: unable to read frame 1 of " + input) << '\n';
        return 1;
    }
    DatasetPages pages;
    pages.Metadata = SourceMetadata(source);
    pages.Width = source.FrameWidth();
    pages.Height = source.FrameHeight();
    pages.BitsPerSample = source.PixelDepth();
    pages.Components = source.ComponentsPerPixel();
    pages.FrameBytes = source.NumBytesPerFrame();
    pages.Pages = source.NumFrames();
    pages.Name = input;
    pages.KeepResolutions = [&source](TImageFile& to) { KeepResolutionFields(source, to); };
    pages.Read = [&source, &input, first = pages](int page, std::vector<uint8_t>& pixels, std::string& why) {
        const std::string frame = std::to_string(page + 1);
        if (!LoadFrameGrowingBuffer(source, page + 1, pixels)) {
            why = Message(source, "convert: unable to read frame " + frame + " of " + input);
            return false;
        }
        if (source.FrameWidth() != first.Width || source.FrameHeight() != first.Height ||
            source.PixelDepth() != first.BitsPerSample || source.ComponentsPerPixel() != first.Components) {
            why = "convert: frame " + frame + " of " + input +
                  " differs in size from the first frame; one output file holds one frame size";
            return false;
        }
        return true;
    };
    // One file of a set spread over several: the copy holds the whole dataset.
    OmeFileSet set;
    std::string note;
    if (set.Open(source, input, note)) {
        pages.Metadata = set.Metadata();
        pages.Pages = int(set.Metadata().Planes.size());
        pages.Read = [&set](int page, std::vector<uint8_t>& pixels, std::string& why) {
            if (set.LoadPage(page, pixels, why)) return true;
            why = "convert: " + why;
            return false;
        };
    }
    if (!note.empty()) err << "convert: " << input << ": " << note << '\n';
    return WriteConvertedFiles(pages, input, output, overwrite, out, err);
}

int RunStoreInfo(const std::string& path, std::ostream& out, std::ostream& err)
{
    OmeZarrReader store;
    std::string error;
    if (!store.Open(path, error)) {
        err << "info: " << error << '\n';
        return 1;
    }
    for (const std::string& line : store.Properties()) out << line << '\n';
    // What the metadata say that the reader set aside (axes named otherwise, sections listed otherwise).
    for (const std::string& note : store.Notes()) out << "Note: " << note << '\n';
    const std::vector<std::string> problems = store.CheckChunks(20);
    for (const std::string& line : problems) out << line << '\n';
    if (!problems.empty()) err << "info: " << path << " has missing or damaged chunks (listed above)\n";
    out << "Frames: " << store.Frames() << '\n';
    return 0;
}
} // namespace

int RunInfoCommand(const std::string& path, std::ostream& out, std::ostream& err)
{
    if (!KnownExtension(path, false, err) || !RegularInput(path, "info", err)) return 1;
    if (IsStorePath(path)) return RunStoreInfo(path, out, err);
    TImageFile file;
    if (!file.OpenFile(path)) {
        err << Message(file, "Unable to open " + path) << '\n';
        return 1;
    }
    for (const std::string& line : file.Properties) out << line << '\n';
    if (!file.HasMetadata())
        for (const std::string& line : CalibrationLines(file)) out << line << '\n';
    out << "Frames: " << file.NumFrames() << '\n';
    file.CloseFile();
    return 0;
}

int RunConvertCommand(const std::string& input, const std::string& output, bool overwrite, std::ostream& out,
                      std::ostream& err, const zarr::StoreFormat& format)
{
    if (!KnownExtension(input, false, err) || !KnownExtension(output, true, err)) return 1;
    if (!RegularInput(input, "convert", err)) return 1;
    if (SameFile(input, output)) {
        err << "convert: " << output << " is the input file; choose another output name\n";
        return 1;
    }
    if (IsStorePath(output)) return ConvertToStore(input, output, overwrite, out, err, format);
    if (IsStorePath(input)) return ConvertStoreToFiles(input, output, overwrite, out, err);
    return ConvertFileToFiles(input, output, overwrite, out, err);
}

} // namespace kestrava
