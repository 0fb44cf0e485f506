/*
 * Runs the info and convert commands on single image files and on OME-Zarr stores, which are
 * folders. Paths are checked before anything is opened: first the extension, then what kind of
 * thing lies on disk, then for convert whether both names mean one file. Work with a store on
 * either side branches off to its own helpers; the rest goes through a source and a target image
 * file, frame by frame. Output is built under a temporary name and must be closed before it is
 * committed to its own name. Errors go to the err stream and give status 1.
 */
#include "files/ImageFileCommands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "files/CarriedMetadata.h"
#include "files/ImageFile.h"
#include "files/OmeZarrConversion.h"
#include "files/SafeFileWrite.h"
#include "files/ZarrStoreFolder.h"

namespace kestrava {

namespace {
// The component falls back to the previous file's format for unknown extensions;
// the commands refuse them instead, so a name never silently picks a format.
bool KnownExtension(const std::string& path, bool forWriting, std::ostream& err)
{
    // The extension comes back in lower case, so "SCAN.TIF" passes as ".tif". ".ics" is accepted
    // for input only, because that format cannot be written.
    const std::string ext = LowerExtension(path);
    const bool known =
        ext == ".tif" || ext == ".pic" || ext == ".stk" || ext == ".zarr" || (!forWriting && ext == ".ics");
    if (!known)
        err << path << ": unsupported file type \"" << ext << "\" ("
            << (forWriting ? "" : "read: .tif .pic .stk .ics .ome.zarr; ") << "written: .tif .pic .stk .ome.zarr)\n";
    return known;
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
    // The status is fetched once and all the tests use it. The existence test comes first so that
    // a mistyped name is reported as missing, not as the wrong kind of file.
    if (!std::filesystem::exists(status)) {
        err << command << ": " << path << ": No such file or directory\n";
        return false;
    }
    // A store is a folder; anything else must be a regular file.
    if (zarr::IsStoreName(path) ? !std::filesystem::is_directory(status) : !std::filesystem::is_regular_file(status)) {
        err << command << ": " << path
            << (zarr::IsStoreName(path) ? " is not a folder (an OME-Zarr store is one)\n" : " is not a regular file\n");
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

// The notes of what was read as fill go to err whether or not the copy succeeds.
bool CopyStoreToFile(const std::string& input, const std::string& written, const std::string& output, Copied& copied,
                     std::string& error, std::ostream& err)
{
    OmeZarrReader store;
    if (!store.Open(input, error)) return false;
    // The store gives bytes per pixel, so 2 becomes a depth of 16 bits.
    copied = {store.Frames(), store.Metadata().SizeX, store.Metadata().SizeY, 8 * store.BytesPerPixel()};
    if (copied.frames < 1) {
        error = "convert: " + input + " holds no planes";
        return false;
    }
    // The result is held back so that the notes are printed before returning.
    const bool done = WriteStoreAsFile(store, written, output, error);
    for (const std::string& note : store.Notes()) err << "convert: " << input << ": " << note << '\n';
    return done;
}

bool CopyFileToStore(const std::string& input, const std::string& written, Copied& copied, std::string& error)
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
    if (!WriteFileAsStore(source, written, error)) return false;
    copied = {source.NumFrames(), int(source.FrameWidth()), int(source.FrameHeight()), int(source.PixelDepth())};
    return true;
}

// One side of the conversion is a store (a folder), which takes its name when complete.
int ConvertWithStore(const std::string& input, const std::string& output, bool overwrite, std::ostream& out,
                     std::ostream& err)
{
    // The caller comes here only when at least one name is a store, so once the double case is
    // refused exactly one flag is true. toStore alone then selects the matching permission check,
    // commit and clean-up.
    const bool fromStore = zarr::IsStoreName(input), toStore = zarr::IsStoreName(output);
    if (fromStore && toStore) {
        err << "convert: both " << input << " and " << output << " are OME-Zarr stores; copy the folder instead\n";
        return 1;
    }
    std::string written;
    if (toStore ? !MayWriteStore(output, overwrite, written, err) : !MayWriteOutput(output, overwrite, written, err))
        return 1;
    std::string error;
    Copied copied;
    const bool done = fromStore ? CopyStoreToFile(input, written, output, copied, error, err)
                                : CopyFileToStore(input, written, copied, error);
    // A store that is complete but cannot take its name is kept, and the message names where.
    if (done && !(toStore ? zarr::CommitStore(written, output, error) : CommitTemporary(written, output, error))) {
        // Printed without Named: after a failed commit the user may need the temporary name to
        // find the finished data.
        err << "convert: " << error << '\n';
        return 1;
    }
    if (!done) {
        // Here the copy itself failed and its temporary output is about to go, so the message
        // shows the output name instead.
        err << Named(error, written, output) << '\n';
        std::error_code ec;
        if (toStore)
            std::filesystem::remove_all(written, ec); // our own hidden folder, never the target
        else
            RemovePartialOutput(written);
        return 1;
    }
    PrintSummary(out, copied.frames, copied.width, copied.height, copied.depth, input, output);
    return 0;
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
    // Problems found in the chunks are listed with the normal output and summed up on err, but the
    // status stays 0 because the store could be opened and described.
    const std::vector<std::string> problems = store.CheckChunks(20);
    for (const std::string& line : problems) out << line << '\n';
    if (!problems.empty()) err << "info: " << path << " has missing or damaged chunks (listed above)\n";
    out << "Frames: " << store.Frames() << '\n';
    return 0;
}
} // namespace

int RunInfoCommand(const std::string& path, std::ostream& out, std::ostream& err)
{
    // The kind of file is tested before the open, which could otherwise block on a pipe.
    if (!KnownExtension(path, false, err) || !RegularInput(path, "info", err)) return 1;
    if (zarr::IsStoreName(path)) return RunStoreInfo(path, out, err);
    TImageFile file;
    if (!file.OpenFile(path)) {
        err << Message(file, "Unable to open " + path) << '\n';
        return 1;
    }
    for (const std::string& line : file.Properties) out << line << '\n';
    // Calibration lines are printed only when the file carried no OME-XML or ImageJ description.
    if (!file.HasMetadata())
        for (const std::string& line : CalibrationLines(file)) out << line << '\n';
    out << "Frames: " << file.NumFrames() << '\n';
    file.CloseFile();
    return 0;
}

int RunConvertCommand(const std::string& input, const std::string& output, bool overwrite, std::ostream& out,
                      std::ostream& err)
{
    if (!KnownExtension(input, false, err) || !KnownExtension(output, true, err)) return 1;
    if (!RegularInput(input, "convert", err)) return 1;
    // Tested whether or not overwriting was asked for, since the commit would replace the source
    // with its own conversion.
    if (SameFile(input, output)) {
        err << "convert: " << output << " is the input file; choose another output name\n";
        return 1;
    }
    if (zarr::IsStoreName(input) || zarr::IsStoreName(output))
        return ConvertWithStore(input, output, overwrite, out, err);
    std::string written;
    if (!MayWriteOutput(output, overwrite, written, err)) return 1;
    TImageFile source;
    if (!source.OpenFile(input)) {
        err << Message(source, "Unable to open " + input) << '\n';
        return 1;
    }
    // Also handed to CreateFile as the expected count, which decides between a one-frame and a
    // multi-page TIFF and between classic TIFF and BigTIFF.
    const int32_t frames = source.NumFrames();
    if (frames < 1) {
        err << "convert: " << input << " holds no frames\n";
        return 1;
    }
    TImageFile target;
    std::vector<uint8_t> buffer;
    bool created = false;
    auto named = [&](const std::string& message) { return Named(message, written, output); };
    // Callers pass a copy of the error text, so closing the target cannot change it before it is
    // printed. The target is closed before its file is removed, and only if it was created; the
    // removal runs either way, as a failed creation may leave a file behind.
    auto fail = [&](const std::string& message) {
        err << named(message) << '\n';
        if (created) target.CloseFile();
        RemovePartialOutput(written); // a partial copy is no copy
        return 1;
    };
    uint32_t width = 0, height = 0, depth = 0, components = 0;
    for (int32_t k = 1; k <= frames; ++k) {
        if (!LoadFrameGrowingBuffer(source, k, buffer))
            return fail(Message(source, "convert: unable to read frame " + std::to_string(k) + " of " + input));
        // The target is created only after frame 1 has loaded, so its geometry is taken from a
        // frame that was really read. Later frames must match it: with a 512 x 512 first frame, a
        // 256 x 256 third frame ends the conversion at k = 3 and the two frames already saved are
        // discarded.
        if (!created) {
            width = source.FrameWidth();
            height = source.FrameHeight();
            depth = source.PixelDepth();
            components = source.ComponentsPerPixel();
            if (!target.CreateFile(written, int32_t(width), int32_t(height), int32_t(depth), int32_t(components),
                                   frames))
                return fail(Message(target, "convert: unable to create " + output));
            created = true;
        } else if (source.FrameWidth() != width || source.FrameHeight() != height || source.PixelDepth() != depth ||
                   source.ComponentsPerPixel() != components) {
            return fail("convert: frame " + std::to_string(k) + " of " + input +
                        " differs in size from the first frame; one output file holds one frame size");
        }
        // SaveFrame is given no buffer length, so equal byte counts must be established here. They
        // can differ because CreateFile rounds the depth up to a multiple of 8, for example 12
        // bits to 16.
        if (source.NumBytesPerFrame() != target.NumBytesPerFrame())
            return fail("convert: the frames of " + input + " cannot be stored in " + output);
        CarryMetadata(source, target, output);
        if (!target.SaveFrame(k, buffer.data()))
            return fail(Message(target, "convert: unable to write frame " + std::to_string(k) + " to " + output));
    }
    // Closing is what finishes the file; the destructor would close it unfinished. A failure is
    // handled here and not through fail, which would close the target a second time.
    if (!target.CloseFile()) {
        RemovePartialOutput(written);
        err << named(Message(target, "convert: unable to finish " + output)) << '\n';
        return 1;
    }
    // Until this step an existing output is untouched, so every earlier return leaves it as it
    // was.
    if (std::string reason; !CommitTemporary(written, output, reason)) {
        err << "convert: " << reason << '\n';
        return 1;
    }
    PrintSummary(out, frames, int(width), int(height), int(depth), input, output);
    return 0;
}

} // namespace kestrava
