// Writing TIFF and BigTIFF files: every frame lies in a block whose place follows
// from its frame number alone (directory, values area, pixels), so frames can be
// written in any order, again, and without touching any other frame.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/ImageFile.h"
#include "files/LittleEndian.h"

namespace kestrava {

using namespace tiff;

// Called right after the write or close that failed, so errno still says why
// (a full disk, a file-size limit).
bool TImageFile::WriteFailed(const char* component)
{
    // Copied before the message is built, because the string work below may itself change errno.
    // When it is 0, the message ends after the file name.
    const int reason = errno;
    return Fail(std::string(component) + ": Unable to write " + FFileName +
                (reason != 0 ? ": " + std::string(std::strerror(reason)) : ""));
}

// Every limit of the fixed layout is checked here, before the file exists.
bool TImageFile::CheckWritableGeometry(uint64_t stkPlanes)
{
    std::string reason;
    const uint64_t rowBytes = uint64_t(FFrameWidth) * FNumBytesPerPixel;
    // PlanStrips also fills WriterPlan, from which WriteIFD takes the strip table and TIFFSave the
    // pixel writes. Both must use the same plan, or the directory would point at the wrong bytes.
    if (!PlanStrips(FNumBytesPerFrame, rowBytes, WriterPlan, reason))
        return Fail("TIMAGEFILE: Unable to create " + FFileName + ": " + reason);
    // The version decides how wide offsets are and so how much the values area must hold;
    // TIFFHeader must therefore be set before this check is called.
    const bool bigTiff = TIFFHeader.Version == kBigTiffVersion;
    const uint64_t valuesBytes = ValuesAreaBytes(FComponentsPerPixel, bigTiff, WriterPlan.NumStrips, stkPlanes);
    if (valuesBytes > kValuesAreaSize)
        return Fail("TIMAGEFILE: Unable to create " + FFileName + ": the directory's out-of-line values need " +
                    std::to_string(valuesBytes) + " bytes, more than the " + std::to_string(kValuesAreaSize) +
                    "-byte values area");
    return true;
}

// Sets up the state that the saves rely on, in a fixed order: format choice, header fields,
// geometry check, and only then the file itself. A refused geometry thus leaves no file created or
// truncated.
bool TImageFile::TIFFCreate(int32_t numFramesExpected)
{
    // Refused at once, not after a million frames have been written.
    if (numFramesExpected > kMaxFrames)
        return Fail("TIMAGEFILE: Unable to create " + FFileName + ": a TIFF file holds at most " +
                    std::to_string(kMaxFrames) + " frames; " + std::to_string(numFramesExpected) + " were asked for");
    FNumFrames = 0;
    TIFSingleFrame = numFramesExpected <= 1;
    UICSTKFormat = false;
    // The choice between classic and BigTIFF is made once, from the expected count, since it fixes
    // the header and the width of each offset. TIFFSave later refuses a frame that outgrows a
    // classic file.
    const bool bigTiff = NeedsBigTiff(FNumBytesPerFrame, numFramesExpected);
    TIFFHeader = TTiffHeader{kLittleEndianMark, bigTiff ? kBigTiffVersion : kClassicVersion, uint16_t(bigTiff ? 8 : 4),
                             0, kFirstDirectoryOffset};
    if (!CheckWritableGeometry(0)) return false;
    if (!FileHandle.Open(FFileName, TRandomAccessFile::TMode::Create))
        return Fail("TIMAGEFILE: Unable to create " + FFileName + ": " + std::strerror(errno));
    FileIsOpen = true;
    // An offset of 0 means that a frame has no directory yet. TIFFSave and TIFFClose both test for
    // it, so entries left from an earlier file would make them skip directories.
    ClearDirectoryOffsets();
    if (!WriteTIFFHeader(kFirstDirectoryOffset)) {
        FileHandle.Close();
        FileIsOpen = false;
        return WriteFailed();
    }
    return true;
}

// Writes 8 bytes for a classic file (2 + 2 + 4) and 16 for a BigTIFF (2 + 2 + 2 + 2 + 8). The two
// additional fields of BigTIFF are the offset size, 8, and a word that must be 0.
bool TImageFile::WriteTIFFHeader(uint64_t firstDirectory)
{
    std::vector<uint8_t> header;
    le::Append(header, kLittleEndianMark, 2);
    le::Append(header, TIFFHeader.Version, 2);
    if (TIFFHeader.Version == kBigTiffVersion) {
        le::Append(header, 8, 2);
        le::Append(header, 0, 2);
        le::Append(header, firstDirectory, 8);
    } else {
        le::Append(header, firstDirectory, 4);
    }
    TIFFHeader.FirstIFDOffset = firstDirectory;
    return FileHandle.WriteAt(0, header.data(), header.size());
}

// Gathers the tags as entries, puts data too large for an entry into the values area, then writes
// both at the frame's fixed place. Frame numbers count from 1. It may be called again for the same
// frame, which replaces the directory and leaves the pixels alone; TIFFClose and WriteDescription
// depend on that.
bool TImageFile::WriteIFD(int32_t frameNum, bool last)
{
    const uint64_t frameBytes = FNumBytesPerFrame;
    const uint64_t block = FrameBlockOffset(uint64_t(frameNum), frameBytes);
    const uint64_t valuesStart = block + kValuesAreaStart;
    const bool bigTiff = TIFFHeader.Version == kBigTiffVersion;
    const std::size_t offsetSize = bigTiff ? 8 : 4;

    std::vector<uint8_t> values; // the values area, written after the entries are known
    // Returns the file offset the bytes will have once the block head is written, not a position
    // in the vector. With 8 bytes already placed, the next call returns valuesStart + 8.
    auto place = [&](const std::vector<uint8_t>& bytes) {
        const uint64_t at = valuesStart + values.size();
        values.insert(values.end(), bytes.begin(), bytes.end());
        return at;
    };
    std::vector<TIFDEntry> entries;
    auto add = [&](uint16_t tag, uint16_t type, uint64_t count, uint64_t value) {
        entries.push_back({tag, type, count, value});
    };
    // The tag wants pixels per unit while the field holds units per pixel, hence the reciprocal:
    // 0.5 becomes 2. A BigTIFF entry has room for the 8 bytes, so the pair is packed into the
    // value, numerator in the low half because it comes first in little-endian order.
    auto rational = [&](double resolution) -> uint64_t {
        const TRational r = EncodeRational(1.0 / resolution);
        if (bigTiff) return uint64_t(r.Numerator) | (uint64_t(r.Denominator) << 32);
        std::vector<uint8_t> bytes;
        le::Append(bytes, r.Numerator, 4);
        le::Append(bytes, r.Denominator, 4);
        return place(bytes);
    };

    add(kImageWidth, kLong, 1, FFrameWidth);
    add(kImageLength, kLong, 1, FFrameHeight);
    add(kSamplesPerPixel, kShort, 1, FComponentsPerPixel & 0xFFFF);
    if (FComponentsPerPixel > 1) {
        std::vector<uint8_t> bits;
        for (uint32_t c = 0; c < FComponentsPerPixel; ++c) le::Append(bits, FPixelDepth, 2);
        IFD.SamplesPerPixelPointer = place(bits);
        add(kBitsPerSample, kShort, FComponentsPerPixel, IFD.SamplesPerPixelPointer);
        add(kPhotometric, kShort, 1, 2);
    } else {
        add(kBitsPerSample, kShort, 1, FPixelDepth);
        add(kPhotometric, kShort, 1, 1);
    }
    IFD.Compression = 1;
    add(kCompression, kShort, 1, 1);
    IFD.SubFileType = TIFSingleFrame ? 0 : 2;
    add(kNewSubfileType, kLong, 1, IFD.SubFileType);
    if (!TIFSingleFrame) {
        // The field keeps the number counted from 1. In the tag, the mask keeps the page out of
        // the second SHORT: frame 65537 would otherwise turn the page count from 0 into 1.
        IFD.PageNumber = frameNum;
        // Two SHORTs, as TIFF defines the tag: the page counted from 0, and the
        // page count, 0 ("not known") since pages may still follow.
        add(kPageNumber, kShort, 2, uint64_t(frameNum - 1) & 0xFFFF);
    }
    IFD.ResolutionUnit = ResolutionUnitCode(FResolutionUnit);
    add(kResolutionUnit, kShort, 1, IFD.ResolutionUnit);
    IFD.XResolutionPointer = rational(FXResolution);
    add(kXResolution, kRational, 1, IFD.XResolutionPointer);
    // No Y size is claimed for rows that are not lengths (a line scan's repeats).
    if (FYResolution > 0) {
        IFD.YResolutionPointer = rational(FYResolution);
        add(kYResolution, kRational, 1, IFD.YResolutionPointer);
    }

    const TStripPlan& plan = WriterPlan;
    ClearStripTable();
    IFD.NumStrips = plan.NumStrips;
    for (uint32_t s = 0; s < plan.NumStrips; ++s) {
        // Must agree with TIFFSave, which writes strip s at the same distance, s * StripBytes,
        // behind the block head.
        IFD.StripOffsets[s] = block + kBlockOverhead + uint64_t(s) * plan.StripBytes;
        IFD.StripByteCounts[s] = plan.SizeOf(s, frameBytes);
    }
    // Two strips already need 8 bytes in a classic file and 16 in a BigTIFF, more than an entry's
    // value field holds, so they go to the values area. A single offset or count is the value
    // itself.
    if (plan.NumStrips > 1) {
        std::vector<uint8_t> offsets, counts;
        for (uint32_t s = 0; s < plan.NumStrips; ++s) {
            le::Append(offsets, IFD.StripOffsets[s], offsetSize);
            le::Append(counts, IFD.StripByteCounts[s], offsetSize);
        }
        IFD.StripOffsetsPointer = place(offsets);
        IFD.StripByteCountsPointer = place(counts);
    } else {
        IFD.StripOffsetsPointer = IFD.StripOffsets[0];
        IFD.StripByteCountsPointer = IFD.StripByteCounts[0];
    }
    const uint16_t stripType = bigTiff ? kLong8 : kLong;
    add(kStripOffsets, stripType, plan.NumStrips, IFD.StripOffsetsPointer);
    add(kStripByteCounts, stripType, plan.NumStrips, IFD.StripByteCountsPointer);
    IFD.RowsPerStrip = plan.RowsPerStrip;
    add(kRowsPerStrip, kLong, 1, plan.RowsPerStrip);
    // The offset is still 0 while frames are being saved, so the tag appears only when
    // WriteDescription writes the first directory again.
    if (frameNum == 1 && FDescriptionOffset != 0) {
        // The count includes the terminating zero byte, as TIFF requires for text.
        const uint64_t count = FWriteDescription.size() + 1;
        uint64_t value = FDescriptionOffset;
        if (count <= offsetSize) { // short texts live in the entry itself
            value = 0;
            // The first character goes into the lowest byte, which is written first. "abc" has
            // count 4 and gives 0x00636261, stored as a, b, c, 0.
            for (std::size_t i = 0; i < FWriteDescription.size(); ++i)
                value |= uint64_t(uint8_t(FWriteDescription[i])) << (8 * i);
        }
        add(kImageDescription, kAscii, count, value);
    }
    if (frameNum == 1 && FImageJBytesOffset != 0) {
        const std::vector<uint32_t>& counts = FWriteImageJ.Counts;
        uint64_t value = FImageJCountsOffset;
        if (counts.size() * 4 <= offsetSize) { // a few counts live in the entry itself
            value = 0;
            // One count fits a classic entry and two fit a BigTIFF entry, so the shift is 0 or 32.
            for (std::size_t i = 0; i < counts.size(); ++i) value |= uint64_t(counts[i]) << (32 * i);
        }
        add(kIJMetadataByteCounts, kLong, counts.size(), value);
        add(kIJMetadata, kByte, FWriteImageJ.Bytes.size(), FImageJBytesOffset);
    }
    if (UICSTKFormat) {
        // One rational 1/1 per plane.
        std::vector<uint8_t> pairs;
        // Each plane takes 8 bytes of the values area, so 1000 planes need 8000; this is a table
        // that grows with the number of frames.
        pairs.reserve(8 * std::size_t(FNumFrames));
        for (int32_t p = 0; p < FNumFrames; ++p) {
            le::Append(pairs, 1, 4);
            le::Append(pairs, 1, 4);
        }
        const uint64_t at = place(pairs);
        IFD.UIC1Tag = int32_t(at);
        IFD.UICNumFrames = FNumFrames;
        add(kUIC1Tag, kRational, uint64_t(FNumFrames), at);
        if (FUIC2Offset != 0) add(kUIC2Tag, kRational, uint64_t(FNumFrames), FUIC2Offset);
    }
    // TIFF requires ascending tags within a directory, whereas the entries above were added in
    // whatever order suited their values.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TIFDEntry& a, const TIFDEntry& b) { return a.Tag < b.Tag; });

    std::vector<uint8_t> directory;
    // An entry takes 12 bytes in a classic file (2 + 2 + 4 + 4) and 20 in a BigTIFF (2 + 2 + 8 +
    // 8).
    le::Append(directory, entries.size(), bigTiff ? 8 : 2);
    for (const TIFDEntry& e : entries) {
        le::Append(directory, e.Tag, 2);
        le::Append(directory, e.Type, 2);
        le::Append(directory, e.Count, offsetSize);
        // Values shorter than the field, such as one SHORT, need no special case: little-endian
        // order puts their bytes first and zeros after them.
        le::Append(directory, e.Value, offsetSize);
    }
    // The link names the place of the next frame's block even if that frame has not been saved.
    // TIFFClose later ends the chain with a 0 in the last directory.
    IFD.NextIFDOffset = last ? 0 : FrameBlockEnd(uint64_t(frameNum), frameBytes);
    le::Append(directory, IFD.NextIFDOffset, offsetSize);

    // The directory, the values area and the zeros between them go out as one
    // write of the whole block head: a file without holes keeps few, large
    // extents, which the file system allocates, and later frees, far faster.
    std::vector<uint8_t> head(kBlockOverhead, 0);
    std::copy(directory.begin(), directory.end(), head.begin());
    // The values must fit kValuesAreaSize, which CheckWritableGeometry settles beforehand through
    // ValuesAreaBytes. A new tag with out-of-line data has to be counted there too.
    std::copy(values.begin(), values.end(), head.begin() + kValuesAreaStart);
    if (!FileHandle.WriteAt(block, head.data(), head.size())) return WriteFailed();
    // Recorded only after the write succeeded, so a failed directory still counts as absent.
    RecordDirectoryOffset(std::size_t(frameNum) - 1, block);
    return true;
}

// Writes the directory on a frame's first save and only pixels on later ones. The buffer must hold
// FNumBytesPerFrame bytes, with no padding between strips.
bool TImageFile::TIFFSave(int32_t frameNum, const void* buffer)
{
    if (frameNum > kMaxFrames)
        return Fail("TIMAGEFILE: frame " + std::to_string(frameNum) + " is above the highest frame number " +
                    std::to_string(kMaxFrames));
    const uint64_t frameBytes = FNumBytesPerFrame;
    // The end of the block is compared, not its start, because classic offsets have 4 bytes and
    // the link to the next directory equals that end.
    if (TIFFHeader.Version == kClassicVersion && FrameBlockEnd(uint64_t(frameNum), frameBytes) > kClassicLimit)
        return Fail("TIMAGEFILE: frame " + std::to_string(frameNum) + " would lie beyond 4 GiB in " + FFileName +
                    ", a classic TIFF; create it for at least that many frames to get a BigTIFF");
    if (DirectoryOffset(std::size_t(frameNum) - 1) == 0 && !WriteIFD(frameNum, false)) return false;
    const uint64_t pixels = FrameBlockOffset(uint64_t(frameNum), frameBytes) + kBlockOverhead;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (uint32_t s = 0; s < WriterPlan.NumStrips; ++s) {
        const uint64_t at = uint64_t(s) * WriterPlan.StripBytes;
        if (!FileHandle.WriteAt(pixels + at, bytes + at, WriterPlan.SizeOf(s, frameBytes))) return WriteFailed();
    }
    // This is the highest frame number, not the number of saves: saving 5 and then 2 leaves 5, and
    // TIFFClose fills in the frames between.
    FNumFrames = std::max(FNumFrames, frameNum);
    return true;
}

// The description follows the last frame's pixels; the first directory,
// rewritten, points at it.
bool TImageFile::WriteDescription()
{
    if (FWriteDescription.empty() || UICSTKFormat) return true;
    // The text lies where frame FNumFrames + 1 would begin, so it can be written only when no more
    // frames will follow.
    const uint64_t at = FrameBlockEnd(uint64_t(FNumFrames), FNumBytesPerFrame);
    const uint64_t count = FWriteDescription.size() + 1;
    if (TIFFHeader.Version == kClassicVersion && at + count > kClassicLimit)
        return Fail("TIMAGEFILE: the image description would lie beyond 4 GiB in " + FFileName);
    if (!FileHandle.WriteAt(at, FWriteDescription.c_str(), count)) return WriteFailed();
    // Set before WriteIFD runs, since that is where the first directory learns of the text.
    FDescriptionOffset = at;
    // The metadata goes first so that its offsets are known to the rewritten directory. If frame 1
    // is also the last, its link must stay 0, or the chain would lead into the description.
    return WriteImageJMetadata(at + count) && WriteIFD(1, FNumFrames == 1);
}

// ImageJ's labels and Info follow the description, then their byte counts.
bool TImageFile::WriteImageJMetadata(uint64_t at)
{
    if (FWriteImageJ.Empty()) return true;
    // Rounds up to an even offset, and the next line to a multiple of 4. With at = 101 and 9 bytes
    // of data, the data starts at 102 and ends at 111, and the counts start at 112.
    const uint64_t bytesAt = (at + 1) / 2 * 2;
    const uint64_t countsAt = (bytesAt + FWriteImageJ.Bytes.size() + 3) / 4 * 4;
    std::vector<uint8_t> counts;
    for (const uint32_t count : FWriteImageJ.Counts) le::Append(counts, count, 4);
    if (TIFFHeader.Version == kClassicVersion && countsAt + counts.size() > kClassicLimit)
        return Fail("TIMAGEFILE: the ImageJ metadata would lie beyond 4 GiB in " + FFileName);
    if (!FileHandle.WriteAt(bytesAt, FWriteImageJ.Bytes.data(), FWriteImageJ.Bytes.size()) ||
        !FileHandle.WriteAt(countsAt, counts.data(), counts.size()))
        return WriteFailed();
    // Both offsets are set only after both writes succeeded, so WriteIFD adds no tag for data that
    // did not reach the file.
    FImageJBytesOffset = bytesAt;
    FImageJCountsOffset = countsAt;
    return true;
}

// Completes a new file in order: missing directories, the end of the chain, then the description
// behind the last frame. A file that is not new is just closed. After the first failure the
// remaining steps are skipped, but the handle is closed all the same.
bool TImageFile::TIFFClose()
{
    bool ok = true;
    if (NewFile) {
        if (FNumFrames == 0) {
            ok = Fail("TIMAGEFILE: no frame was saved to " + FFileName + "; it holds no image");
        } else {
            // Frames never saved still get a directory, so the chain has no gaps; their
            // pixels read as zeros.
            for (int32_t k = 1; k <= FNumFrames && ok; ++k)
                if (DirectoryOffset(std::size_t(k) - 1) == 0) ok = WriteIFD(k, false);
            // The last directory was written with a link to a following block, because no save
            // knows that it is the last; it is written again with 0.
            ok = ok && WriteIFD(FNumFrames, true);
            ok = ok && WriteDescription();
        }
    }
    // A failed close counts only for a new file, where data may be lost, and only if nothing
    // failed earlier, so the first error message is kept.
    if (!FileHandle.Close() && NewFile && ok) ok = WriteFailed();
    FileIsOpen = false;
    return ok;
}

} // namespace kestrava
