/*
 * Opens, creates, reads and writes image files of several formats behind one class. OpenFile or
 * CreateFile picks FFileType from the name and hands over to the format's own open or create
 * method; later loads, saves and the close switch on that same type, so it must not change while a
 * file is open. SetGeometry fixes the frame sizes that buffers are measured by. The 32-bit loads
 * and saves are a layer over LoadFrame and SaveFrame that converts between packed samples and
 * int32_t values. Failures with a text go through Fail, which keeps the message and returns false.
 */
#include "files/ImageFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "files/FileFormats.h"

namespace kestrava {

// Lowers ASCII letters only, whatever the locale. The extension starts at the last dot, so
// "a.ome.tif" gives ".tif" here, whereas FormatOfName tells the longer ending apart.
std::string LowerExtension(const std::string& fileName)
{
    // The last component's extension: a dot in a folder name is not one.
    std::string ext = std::filesystem::path(fileName).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return ext;
}

namespace {

// The name part of a path: a dot in a folder's name is no ending.
std::string NameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The type an operation on fileName would use: known extensions choose, any other
// keeps the type of the previous file.
TFileType TypeFor(const std::string& fileName, bool forCreate, TFileType previous)
{
    const FileFormat* format = FormatOfName(NameOf(fileName));
    // A store has no image file type, and a read-only format cannot be created, so both keep the
    // previous type just as an unknown ending does.
    if (!format || !format->ImageFileType() || (forCreate && !format->Writes())) return previous;
    return *format->ImageFileType();
}

std::string AlreadyOpenMessage(TFileType type, bool forCreate)
{
    if (forCreate)
        return type == TFileType::PICFile ? "BIORAD: A file is aready open " : "TIMAGEFILE: A file is aready open ";
    if (type == TFileType::TIFFile || type == TFileType::STKFile) return "TIFF: A file is aready open ";
    return "TIMAGEFILE: A file is aready open ";
}

constexpr int32_t kMaxPixelDepth = 64;
} // namespace

TImageFile::TImageFile() = default;

TImageFile::~TImageFile() = default; // the handle closes without finishing the file

bool TImageFile::Fail(const std::string& message)
{
    FErrorMessage = message;
    return false;
}

// Checks everything before it assigns anything, so a refused geometry leaves the earlier one
// whole. A depth is rounded up to full bytes per component: 12 bits with 3 components makes 2 * 3
// = 6 bytes per pixel.
bool TImageFile::SetGeometry(uint64_t width, uint64_t height, uint64_t depth, uint64_t components)
{
    constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
    // Depth 0 is handled apart because depth - 1 would wrap around in unsigned arithmetic.
    const uint64_t bytesPerComponent = depth == 0 ? 0 : (depth - 1) / 8 + 1;
    const uint64_t bytesPerPixel = bytesPerComponent * components;
    if (width > kMax32 || height > kMax32 || depth > kMax32 || components > kMax32 || bytesPerPixel > kMax32)
        return false;
    const uint64_t pixels = width * height; // both below 2^32: no overflow
    // Dividing the limit avoids a product that could overflow. A frame of 65536 x 65535 pixels is
    // 4294901760 bytes at one byte per pixel and passes; at two bytes the limit is 2147483647
    // pixels and it is refused.
    if (pixels > kMax32 || (bytesPerPixel != 0 && pixels > kMax32 / bytesPerPixel)) return false;
    FFrameWidth = uint32_t(width);
    FFrameHeight = uint32_t(height);
    FPixelDepth = uint32_t(depth);
    FComponentsPerPixel = uint32_t(components);
    FNumBytesPerPixel = uint32_t(bytesPerPixel);
    FNumPixelsPerFrame = uint32_t(pixels);
    FNumBytesPerFrame = uint32_t(pixels * bytesPerPixel);
    return true;
}

void TImageFile::PickFileType(const std::string& fileName, bool forCreate)
{
    FFileType = TypeFor(fileName, forCreate, FFileType);
}

// Entries past FIFDPointersUsed are zero already, so clearing the used part clears the table. Its
// memory is kept for the next file.
void TImageFile::ClearDirectoryOffsets()
{
    std::fill_n(FIFDPointerList.begin(), FIFDPointersUsed, 0);
    FIFDPointersUsed = 0;
}

// An index beyond the table reads as 0, the same as an entry that was never recorded.
uint64_t TImageFile::DirectoryOffset(std::size_t index) const
{
    return index < FIFDPointerList.size() ? FIFDPointerList[index] : 0;
}

// The table grows by doubling up to its fixed size, so a one-frame file does not pay
// for a million entries and a long stack still allocates only a handful of times.
void TImageFile::RecordDirectoryOffset(std::size_t index, uint64_t offset)
{
    if (index >= FIFDPointerList.size())
        FIFDPointerList.resize(std::min<std::size_t>(std::max<std::size_t>(index + 1, 2 * FIFDPointerList.size()),
                                                     std::size_t(tiff::kMaxFrames)),
                               0);
    FIFDPointerList[index] = offset;
    // The highest index plus one, not a count of calls, so ClearDirectoryOffsets also reaches
    // entries recorded out of order.
    FIFDPointersUsed = std::max(FIFDPointersUsed, index + 1);
}

void TImageFile::ClearStripTable()
{
    // Entries past NumStrips are kept zero, so only those in use need clearing.
    std::fill_n(IFD.StripOffsets.begin(), IFD.NumStrips, 0);
    std::fill_n(IFD.StripByteCounts.begin(), IFD.NumStrips, 0);
    // Reset last, because both fills above take their length from it.
    IFD.NumStrips = 0;
}

bool TImageFile::OpenFile(const std::string& fileName)
{
    // Checked before any state changes, so a file being written is not disturbed.
    if (FileIsOpen) return Fail(AlreadyOpenMessage(TypeFor(fileName, false, FFileType), false));
    // SaveFrame refuses to write while this is false.
    NewFile = false;
    PickFileType(fileName, false);
    // Set before the format's open method runs, since that method takes the path from here.
    FFileName = fileName;
    // Dropped before the new file is read, so metadata of the previous file cannot pass for its
    // own.
    FHasMetadata = false;
    FMetadata = {};
    switch (FFileType) {
    case TFileType::PICFile: return PICOpen();
    case TFileType::TIFFile:
    case TFileType::STKFile: return TIFFOpen();
    case TFileType::ICSFile: return ICSOpen();
    }
    return false;
}

bool TImageFile::CreateFile(const std::string& fileName, int32_t frameWidth, int32_t frameHeight, int32_t pixelDepth,
                            int32_t componentsPerPixel, int32_t numFramesExpected)
{
    // Comes before any member is changed, so a refused call leaves the open file's type, name and
    // pending write state as they were.
    if (FileIsOpen) return Fail(AlreadyOpenMessage(TypeFor(fileName, true, FFileType), true));
    // An ".ics" name would otherwise fall back to the previous format and give a
    // file whose name claims a format it does not hold.
    const FileFormat* format = FormatOfName(NameOf(fileName));
    if (format && !format->Writes())
        return Fail(std::string("TIMAGEFILE: ") + format->Name() + " are read only; unable to create " + fileName);
    NewFile = true;
    PickFileType(fileName, true);
    FFileName = fileName;
    // The description, ImageJ, UIC2 and plane stamp state belongs to one written file and has to
    // start empty for the next.
    FWriteDescription.clear();
    FDescriptionOffset = 0;
    FWriteImageJ = {};
    FImageJBytesOffset = FImageJCountsOffset = 0;
    FUIC2Offset = 0;
    FPlaneStamps.clear();
    // Rounds up to whole bytes, so a request for 12 bits creates a 16-bit file.
    const int32_t depth = ((pixelDepth - 1) / 8 + 1) * 8;
    const std::string prefix = FFileType == TFileType::PICFile ? "BIORAD: " : "TIMAGEFILE: ";
    const std::string refused = prefix + "Unable to create " + fileName + ": ";
    // Still reachable after the check by name: an unknown ending keeps the previous type, which is
    // ICS when the last file opened was one.
    if (FFileType == TFileType::ICSFile)
        return Fail("TIMAGEFILE: ICS files are read only; unable to create " + fileName);
    // Tested while the values are signed. SetGeometry would accept a zero, and a negative number
    // cast to uint64_t would be reported as a frame that is too large.
    if (frameWidth <= 0 || frameHeight <= 0 || componentsPerPixel <= 0)
        return Fail(refused + "the frame size and components per pixel must be positive");
    if (depth <= 0 || depth > kMaxPixelDepth)
        return Fail(refused + "bits per pixel must be 1 to " + std::to_string(kMaxPixelDepth));
    // A PIC file gets one component per pixel whatever the caller asks for.
    const int32_t components = FFileType == TFileType::PICFile ? 1 : componentsPerPixel;
    if (!SetGeometry(uint64_t(frameWidth), uint64_t(frameHeight), uint64_t(depth), uint64_t(components)))
        return Fail(refused + "a frame would not be smaller than 4 GiB");
    switch (FFileType) {
    case TFileType::PICFile: return PICCreate();
    case TFileType::TIFFile: return TIFFCreate(numFramesExpected);
    case TFileType::STKFile: return STKCreate(numFramesExpected);
    case TFileType::ICSFile: break;
    }
    return false;
}

bool TImageFile::CloseFile()
{
    if (!FileIsOpen) return false;
    switch (FFileType) {
    case TFileType::PICFile: return PICClose();
    case TFileType::TIFFile: return TIFFClose();
    case TFileType::STKFile: return STKClose();
    case TFileType::ICSFile: return ICSClose();
    }
    return false;
}

// Without a size the buffer is taken to hold FNumBytesPerFrame bytes; a caller that knows its
// buffer's size should pass it.
bool TImageFile::LoadFrame(int32_t frameNum, void* buffer) { return LoadFrame(frameNum, buffer, FNumBytesPerFrame); }

bool TImageFile::LoadFrame(int32_t frameNum, void* buffer, uint64_t bufferBytes)
{
    if (!FileIsOpen || buffer == nullptr) return false;
    switch (FFileType) {
    case TFileType::PICFile: return PICLoad(frameNum, buffer, bufferBytes);
    case TFileType::TIFFile: return TIFFLoad(frameNum, buffer, bufferBytes);
    case TFileType::STKFile: return STKLoad(frameNum, buffer, bufferBytes);
    case TFileType::ICSFile: return ICSLoad(frameNum, buffer, bufferBytes);
    }
    return false;
}

// Frames count from 1. The buffer must hold a whole frame of the geometry given to CreateFile, as
// no size is passed along to check.
bool TImageFile::SaveFrame(int32_t frameNum, const void* buffer)
{
    if (!FileIsOpen || buffer == nullptr || frameNum < 1) return false;
    if (FFileType == TFileType::ICSFile) return Fail("TIMAGEFILE: ICS files are read only");
    if (!NewFile) return Fail("TIMAGEFILE: " + FFileName + " was opened for reading; frames are not saved into it");
    switch (FFileType) {
    case TFileType::PICFile: return PICSave(frameNum, buffer);
    case TFileType::TIFFile: return TIFFSave(frameNum, buffer);
    case TFileType::STKFile: return STKSave(frameNum, buffer);
    case TFileType::ICSFile: break;
    }
    return false;
}

bool TImageFile::LoadFrame32(int32_t frameNum, int32_t* buffer)
{
    return LoadFrame32(frameNum, buffer, uint64_t(FNumPixelsPerFrame) * FComponentsPerPixel);
}

// Loads the packed samples into the front of the caller's buffer and then spreads them out to 32
// bits there, so no second buffer is needed. bufferValues counts int32_t values, not bytes.
bool TImageFile::LoadFrame32(int32_t frameNum, int32_t* buffer, uint64_t bufferValues)
{
    if (!LoadFrame(frameNum, buffer, bufferValues * 4)) return false;
    // Worked out after the load, so the widening follows the geometry as the load left it.
    const uint64_t values = uint64_t(FNumPixelsPerFrame) * FComponentsPerPixel;
    const uint32_t width = FComponentsPerPixel == 0 ? 0 : FNumBytesPerPixel / FComponentsPerPixel;
    // The load checks bytes, which is not enough here: 300 samples of 8 bits fit into a buffer of
    // 100 values (400 bytes) but need 1200 bytes once widened.
    if (values > bufferValues)
        return Fail("TIMAGEFILE: frame " + std::to_string(frameNum) + " holds more values than the buffer");
    if (width == 0 || width > 4)
        return Fail("TIMAGEFILE: values of " + std::to_string(width) + " bytes are not widened to 32 bits");
    // Widened in place from the last value down, so no value is overwritten before it is read.
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    for (uint64_t i = values; i-- > 0;) {
        // Samples are put together low byte first and filled up with zeros, not with a sign: two
        // bytes of 0xFF become 65535, not -1.
        uint32_t v = 0;
        for (uint32_t b = 0; b < width; ++b) v |= uint32_t(bytes[i * width + b]) << (8 * b);
        // Written only when v is complete, because the target of value 0 covers its own source
        // bytes.
        std::memcpy(bytes + i * 4, &v, 4);
    }
    return true;
}

// Packs the low bytes of each value, low byte first, into a frame of the file's sample width and
// saves that. Higher bits are dropped without an error: 70000 in a 16-bit file is stored as 4464.
// The buffer must hold one value per pixel and component.
bool TImageFile::SaveFrame32(int32_t frameNum, const int32_t* buffer)
{
    if (!FileIsOpen || buffer == nullptr) return false;
    const uint64_t values = uint64_t(FNumPixelsPerFrame) * FComponentsPerPixel;
    const uint32_t width = FComponentsPerPixel == 0 ? 0 : FNumBytesPerPixel / FComponentsPerPixel;
    std::vector<uint8_t> packed(FNumBytesPerFrame, 0);
    for (uint64_t i = 0; i < values && width > 0; ++i) {
        const uint32_t v = uint32_t(buffer[i]);
        // A value has just 4 bytes to give; for wider samples the remaining bytes keep the zeros
        // packed was filled with.
        for (uint32_t b = 0; b < width && b < 4; ++b) packed[i * width + b] = uint8_t(v >> (8 * b));
    }
    return SaveFrame(frameNum, packed.data());
}

// Tries twice because a load can change the frame size. The buffer only grows, so it may be longer
// than the frame it holds.
bool LoadFrameGrowingBuffer(TImageFile& file, int32_t frame, std::vector<uint8_t>& buffer)
{
    if (buffer.size() < file.NumBytesPerFrame()) buffer.resize(file.NumBytesPerFrame());
    if (file.LoadFrame(frame, buffer.data(), buffer.size())) return true;
    // The buffer held a full frame before the load, so a larger size now means that the load
    // changed it and a second try is worthwhile. Otherwise the failure had another cause and is
    // passed on.
    if (file.NumBytesPerFrame() <= buffer.size()) return false;
    buffer.resize(file.NumBytesPerFrame());
    return file.LoadFrame(frame, buffer.data(), buffer.size());
}

} // namespace kestrava
