// Universal Imaging STK: a classic TIFF with one directory describing the first
// plane, every plane stored back to back after it, tag 33628 counting them and
// tag 33629 (UIC2) giving each plane its Z distance and time, by which readers
// see every plane.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "files/ImageFile.h"
#include "files/LittleEndian.h"

namespace kestrava {

using namespace tiff;

namespace {
constexpr uint64_t kFirstPlaneOffset = kFirstDirectoryOffset + kBlockOverhead; // 9224
}

bool TImageFile::CheckSTKPlanes(int32_t numPlanes)
{
    const uint64_t limit = MaxStkPlanes(FComponentsPerPixel, WriterPlan.NumStrips);
    if (numPlanes > 0 && uint64_t(numPlanes) > limit)
        return Fail("TIMAGEFILE: an STK file of " + std::to_string(FFrameWidth) + " x " + std::to_string(FFrameHeight) +
                    " frames holds at most " + std::to_string(limit) + " planes; " + std::to_string(numPlanes) +
                    " do not fit in " + FFileName);
    return true;
}

bool TImageFile::STKCreate(int32_t numFramesExpected)
{
    FNumFrames = 0;
    TIFSingleFrame = true;
    UICSTKFormat = true;
    TIFFHeader = TTiffHeader{kLittleEndianMark, kClassicVersion, 4, 0, 0};
    if (!CheckWritableGeometry(1) || !CheckSTKPlanes(numFramesExpected)) return false;
    if (!FileHandle.Open(FFileName, TRandomAccessFile::TMode::Create))
        return Fail("TIMAGEFILE: Unable to create " + FFileName + ": " + std::strerror(errno));
    FileIsOpen = true;
    ClearDirectoryOffsets();
    // The first-directory offset stays 0 until the directory is written at close.
    if (!WriteTIFFHeader(0)) {
        FileHandle.Close();
        FileIsOpen = false;
        return WriteFailed();
    }
    return true;
}

bool TImageFile::STKSave(int32_t frameNum, const void* buffer)
{
    if (!CheckSTKPlanes(frameNum)) return false;
    const uint64_t at = kFirstPlaneOffset + uint64_t(frameNum - 1) * FNumBytesPerFrame;
    if (!FileHandle.WriteAt(at, buffer, FNumBytesPerFrame)) return WriteFailed();
    FNumFrames = std::max(FNumFrames, frameNum);
    return true;
}

// Six 32-bit numbers per plane after the last plane: its Z distance from the
// first plane as a rational of nanometres per micrometre, then the Julian day
// and milliseconds since midnight (UTC) of its creation and of its last
// change, both the time the plane was taken when the writer was told it.
bool TImageFile::WriteSTKPlaneTable()
{
    using namespace std::chrono;
    constexpr int64_t kJulianDayOfUnixEpoch = 2440588;
    constexpr int64_t kMsPerDay = 86400000;
    const int64_t nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const bool stamped = FPlaneStamps.size() >= std::size_t(FNumFrames);
    std::vector<uint8_t> table;
    table.reserve(24 * std::size_t(FNumFrames));
    for (int32_t p = 0; p < FNumFrames; ++p) {
        const double microns = stamped ? FPlaneStamps[p].ZFromFirstMicrons : std::fabs(FZResolution) * p;
        const int64_t ms = std::max<int64_t>(0, stamped ? FPlaneStamps[p].UnixMilliseconds : nowMs);
        le::Append(table, uint64_t(std::clamp(std::nearbyint(std::fabs(microns) * 1000.0), 0.0, 4294967295.0)), 4);
        le::Append(table, 1000, 4);
        for (int i = 0; i < 2; ++i) {
            le::Append(table, uint64_t(ms / kMsPerDay + kJulianDayOfUnixEpoch), 4);
            le::Append(table, uint64_t(ms % kMsPerDay), 4);
        }
    }
    const uint64_t at = kFirstPlaneOffset + uint64_t(FNumFrames) * FNumBytesPerFrame;
    if (at + table.size() > kClassicLimit)
        return Fail("TIMAGEFILE: the plane table of " + FFileName + " would lie beyond 4 GiB");
    if (!FileHandle.WriteAt(at, table.data(), table.size())) return WriteFailed();
    FUIC2Offset = at;
    return true;
}

bool TImageFile::STKClose()
{
    bool ok = true;
    if (NewFile) {
        if (FNumFrames == 0)
            ok = Fail("TIMAGEFILE: no plane was saved to " + FFileName + "; it holds no image");
        else
            ok = CheckSTKPlanes(FNumFrames) && WriteSTKPlaneTable() && WriteIFD(1, true) &&
                 (WriteTIFFHeader(kFirstDirectoryOffset) || WriteFailed());
    }
    if (!FileHandle.Close() && NewFile && ok) ok = WriteFailed();
    FileIsOpen = false;
    return ok;
}

// Planes follow the first one at the stride of its strips; all must lie in the file.
bool TImageFile::CheckSTKPlanesInFile()
{
    if (FNumFrames == 0) return true;
    const uint32_t n = IFD.NumStrips;
    if (n == 0) return Fail("TIFF: " + FFileName + " holds no image data");
    const uint64_t first = IFD.StripOffsets[0];
    const uint64_t end = IFD.StripOffsets[n - 1] + IFD.StripByteCounts[n - 1];
    const uint64_t planeBytes = end > first ? end - first : 0;
    const uint64_t planes = uint64_t(FNumFrames);
    const bool fits =
        first <= FFileSize && FNumBytesPerFrame <= FFileSize - first &&
        (planes == 1 || (planeBytes != 0 && (planes - 1) <= (FFileSize - first - FNumBytesPerFrame) / planeBytes));
    if (!fits)
        return Fail("TIFF: the " + std::to_string(planes) + " planes of " + FFileName +
                    " reach beyond the end of the file");
    return true;
}

// The plane table after the planes gives each plane's Z distance from the
// first; their mean spacing is the stack's Z step. A table that does not lie
// in the file, or planes that do not move, leave the step as it was.
void TImageFile::ReadSTKZStep()
{
    if (IFD.UIC2Tag <= 0 || FNumFrames < 2) return;
    constexpr uint64_t kPlaneEntryBytes = 24;
    const uint64_t at = uint32_t(IFD.UIC2Tag);
    const uint64_t bytes = kPlaneEntryBytes * uint64_t(FNumFrames);
    if (at > FFileSize || bytes > FFileSize - at) return;
    auto micronsAt = [&](uint64_t plane, double& microns) {
        uint8_t rational[8];
        if (!FileHandle.ReadExactAt(at + plane * kPlaneEntryBytes, rational, sizeof rational)) return false;
        microns = DecodeRational(le::Get32(rational), le::Get32(rational + 4));
        return le::Get32(rational + 4) != 0;
    };
    double first = 0.0, last = 0.0;
    if (!micronsAt(0, first) || !micronsAt(uint64_t(FNumFrames) - 1, last)) return;
    const double step = (last - first) / double(FNumFrames - 1);
    if (step > 0) FZResolution = step;
}

bool TImageFile::STKLoad(int32_t frameNum, void* buffer, uint64_t bufferBytes)
{
    if (frameNum < 1 || frameNum > FNumFrames) return false;
    if (NewFile) return Fail("TIMAGEFILE: planes of an STK file are read once it is closed");
    if (FNumBytesPerFrame > bufferBytes)
        return Fail("TIFF: plane " + std::to_string(frameNum) + " of " + FFileName + " needs a buffer of " +
                    std::to_string(FNumBytesPerFrame) + " bytes");
    const uint32_t n = IFD.NumStrips;
    const uint64_t planeBytes = IFD.StripOffsets[n - 1] + IFD.StripByteCounts[n - 1] - IFD.StripOffsets[0];
    const uint64_t at = IFD.StripOffsets[0] + uint64_t(frameNum - 1) * planeBytes;
    if (!FileHandle.ReadExactAt(at, buffer, FNumBytesPerFrame))
        return Fail("TIFF: Unable to read plane " + std::to_string(frameNum) + " of " + FFileName);
    return true;
}

} // namespace kestrava
