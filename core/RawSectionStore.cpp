/*
 * Saves and loads one section of the raw section file, as channel blocks, a fixed-size header and
 * an acquisition record. Both directions first pass the header through the same checks, then have
 * the section's end computed without overflow, and only then derive offsets and buffer sizes from
 * it. Saving writes the record, then the blocks, then the header that makes them count. Loading
 * reads header, blocks and record into a local section and hands it over once everything else has
 * succeeded. Nothing is kept between calls: each one opens the file anew and reports failure as
 * false with a text.
 */
#include "core/RawSectionStore.h"

#include "core/RawSectionRecords.h"
#include "files/RandomAccessFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

// Header fields and pixel blocks are copied byte for byte; the file format is
// little-endian, and so is every platform we build for.
static_assert(std::endian::native == std::endian::little, "raw section file I/O assumes a little-endian host");

namespace {

// Six doubles take 48 bytes, so the sum is 20 for the five int32 fields + 100 x 48 + 8 for the Z
// step = 4828. A field added to the header stops the build here until the size agrees.
constexpr size_t kAreaBytes = 6 * sizeof(double);
static_assert(20 + kNumScanAreaLevels * kAreaBytes + sizeof(double) == kRawSectionHeaderSize);

using kestrava::TRandomAccessFile;

// Reads errno, so it has to run before another system call can replace the failed call's reason.
std::string SystemReason(const std::string& what, const std::string& fileName)
{
    return what + " " + fileName + ": " + std::strerror(errno);
}

// Reads exactly `size` bytes; false with errno 0 when the file ends first.
bool ReadAll(const TRandomAccessFile& file, void* data, uint64_t size, uint64_t offset)
{
    // Cleared first so that an older error isn't taken for this read's: LoadRawImage tells a
    // system error from a short file by errno alone.
    errno = 0;
    return file.ReadExactAt(offset, data, size);
}

// The argument's type decides how many bytes are written: 4 for an int32_t, 8 for a double. The
// pointer is taken by reference and moves on, so the order of the calls is the layout. memcpy is
// needed because the doubles start at byte 20, which is not a multiple of 8.
template <typename T>
void Put(char*& p, T value)
{
    std::memcpy(p, &value, sizeof value);
    p += sizeof value;
}

// The reverse of Put; the caller names the type, which must be the one that was written, or every
// later field is read from the wrong place.
template <typename T>
T Take(const char*& p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

// Goes field by field because the struct in memory may have padding between the fifth int32 and
// the first double, which the file does not. `bytes` must have room for kRawSectionHeaderSize.
void EncodeHeader(const RawSectionHeader& h, char* bytes)
{
    char* p = bytes;
    Put(p, h.NumSections);
    Put(p, h.NumPMTChannels);
    Put(p, h.FrameWidth);
    Put(p, h.FrameHeight);
    Put(p, h.iScanZoom);
    for (const TScanArea& a : h.ScanArea)
        for (double v : {a.Left, a.Right, a.Top, a.Bottom, a.Width, a.Height}) Put(p, v);
    Put(p, h.ZStep);
}

// Must take the fields in exactly EncodeHeader's order and types. Nothing is judged here: the
// values may be anything until HeaderProblem has seen them.
RawSectionHeader DecodeHeader(const char* bytes)
{
    RawSectionHeader h;
    const char* p = bytes;
    h.NumSections = Take<int32_t>(p);
    h.NumPMTChannels = Take<int32_t>(p);
    h.FrameWidth = Take<int32_t>(p);
    h.FrameHeight = Take<int32_t>(p);
    h.iScanZoom = Take<int32_t>(p);
    for (TScanArea& a : h.ScanArea)
        for (double* v : {&a.Left, &a.Right, &a.Top, &a.Bottom, &a.Width, &a.Height}) *v = Take<double>(p);
    h.ZStep = Take<double>(p);
    return h;
}

} // namespace

// The end is 4828 + (section + 1) x channels x pixels x 2; for section 0 with two 512 x 512
// channels that is 4828 + 1048576 = 1053404. Sizes and section must not be negative, since the
// casts would turn them into huge values, so callers run HeaderProblem first. `end` is meaningful
// only when true is returned.
bool RawSectionEnd(const RawSectionHeader& h, int64_t section, uint64_t& end)
{
    uint64_t pixels = 0, blocks = 0, bytes = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(h.FrameWidth), static_cast<uint64_t>(h.FrameHeight), &pixels) ||
        __builtin_mul_overflow(static_cast<uint64_t>(section) + 1, static_cast<uint64_t>(h.NumPMTChannels), &blocks) ||
        __builtin_mul_overflow(blocks, pixels, &bytes) || __builtin_mul_overflow(bytes, uint64_t{2}, &bytes) ||
        __builtin_add_overflow(bytes, kRawSectionHeaderSize, &end))
        return false;
    // Positions are handed to the system as signed 64-bit offsets.
    return end <= static_cast<uint64_t>(INT64_MAX);
}

namespace {

// The checks that keep a damaged or foreign header from indexing past the
// zoom stack or sizing an allocation.
std::string HeaderProblem(const RawSectionHeader& h, int iSection)
{
    // Returns the first problem found, worded to follow "its file" in a sentence, or an empty
    // string when the header fits.
    if (h.NumPMTChannels < 1 || h.NumPMTChannels > MaxChannels)
        return "its channel count (" + std::to_string(h.NumPMTChannels) + ") is not between 1 and 4";
    if (h.FrameWidth < 1 || h.FrameHeight < 1)
        return "its frame size (" + std::to_string(h.FrameWidth) + " x " + std::to_string(h.FrameHeight) +
               ") is not positive";
    if (h.iScanZoom < 0 || h.iScanZoom >= kNumScanAreaLevels)
        return "its zoom level (" + std::to_string(h.iScanZoom) + ") is not between 0 and 99";
    // Sections count from 0 in the code and from 1 in messages: index 3 in a file of 3 sections
    // reads "it holds 3 section(s), not section 4".
    if (iSection < 0 || iSection >= h.NumSections)
        return "it holds " + std::to_string(std::max(h.NumSections, 0)) + " section(s), not section " +
               std::to_string(iSection + 1);
    return {};
}

// Copies through a buffer of at most 262144 values (512 KiB), so the caller's image stays
// unchanged; a 1024 x 1024 block goes out in four writes. A failed write ends it at once, leaving
// the block partly written.
bool WriteBlock(TRandomAccessFile& file, const int16_t* image, uint64_t pixels, uint64_t offset)
{
    // Stored values are never negative; the chunk keeps the copy small.
    constexpr uint64_t kChunk = 1 << 18;
    std::vector<int16_t> chunk(static_cast<size_t>(std::min(pixels, kChunk)));
    for (uint64_t done = 0; done < pixels;) {
        const uint64_t n = std::min(pixels - done, kChunk);
        CopyNonNegative(image + done, chunk.data(), n);
        if (!file.WriteAt(offset + done * sizeof(int16_t), chunk.data(), n * sizeof(int16_t))) return false;
        done += n;
    }
    return true;
}

// The header the file holds now, when it is one of ours.
bool ReadSoundHeader(const TRandomAccessFile& file, RawSectionHeader& header)
{
    // Asks for section 0, so a header that counts no sections is not sound either. `header` may be
    // filled even when false is returned; use it only on true.
    char bytes[kRawSectionHeaderSize];
    if (!file.ReadExactAt(0, bytes, sizeof bytes)) return false;
    header = DecodeHeader(bytes);
    return HeaderProblem(header, 0).empty();
}

} // namespace

// Eight at a time: the arithmetic shift
// turns a negative value into an all-ones mask that clears it.
void CopyNonNegative(const int16_t* from, int16_t* to, uint64_t n)
{
    using Lanes = int16_t __attribute__((vector_size(16)));
    constexpr uint64_t kLanes = sizeof(Lanes) / sizeof(int16_t);
    uint64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        // Loaded and stored with memcpy, so neither pointer needs 16-byte alignment.
        Lanes v;
        std::memcpy(&v, from + i, sizeof v);
        // For -5 the shift gives -1, inverted 0, and the value becomes 0; for 7 it gives 0,
        // inverted all ones, and 7 stays.
        v &= ~(v >> 15);
        std::memcpy(to + i, &v, sizeof v);
    }
    // The last n % 8 values: with n = 19, two rounds above take 16 and this loop takes 3.
    for (; i < n; ++i) to[i] = from[i] < 0 ? int16_t{0} : from[i];
}

// Blocks run channel by channel within a section: section 1, channel 1 of two 512 x 512 channels
// is block 3, at 4828 + 3 x 524288 = 1577692. The products are not checked for overflow here;
// RawSectionEnd must have accepted the section before.
uint64_t RawSectionBlockOffset(int64_t section, int64_t numChannels, int64_t channel, int64_t frameWidth,
                               int64_t frameHeight)
{
    const uint64_t pixels = static_cast<uint64_t>(frameWidth) * static_cast<uint64_t>(frameHeight);
    const uint64_t block =
        static_cast<uint64_t>(section) * static_cast<uint64_t>(numChannels) + static_cast<uint64_t>(channel);
    return kRawSectionHeaderSize + block * pixels * 2;
}

bool SaveRawImage(const std::string& fileName, int iSection, const RawSectionHeader& header,
                  std::span<const int16_t* const> images, std::string& error)
{
    return SaveRawImage(fileName, iSection, header, images, DerivedRecord(header, iSection), error);
}

bool SaveRawImage(const std::string& fileName, int iSection, const RawSectionHeader& header,
                  std::span<const int16_t* const> images, const AcquisitionRecord& record, std::string& error,
                  int plannedSections)
{
    uint64_t end = 0;
    std::string problem = HeaderProblem(header, iSection);
    if (problem.empty() && images.size() < static_cast<size_t>(header.NumPMTChannels))
        problem = "an image is missing for a channel";
    for (int ch = 0; problem.empty() && ch < header.NumPMTChannels; ++ch)
        if (images[ch] == nullptr) problem = "an image is missing for a channel";
    // Comes last because the end can be computed only from a header that passed the checks above.
    if (problem.empty() && !RawSectionEnd(header, iSection, end)) problem = "the section lies beyond any file size";
    if (!problem.empty()) {
        error = "Raw image not saved to " + fileName + ": " + problem + ".";
        return false;
    }

    // Opened without truncation: earlier sections of the stack must survive.
    TRandomAccessFile file;
    if (!file.Open(fileName, TRandomAccessFile::TMode::OpenOrCreate)) {
        error = SystemReason("Unable to open raw image file", fileName);
        return false;
    }
    // The record and the blocks go first and the header last: a write that fails
    // (a full disk) then leaves the header of the sections before, which all lie
    // whole in the file, instead of one that counts a section whose blocks never
    // arrived.
    RawSectionHeader before;
    // A new or too short file, or one whose header fails the checks, has no sections to preserve,
    // so the record store gets null.
    const bool sound = ReadSoundHeader(file, before);
    bool ok = StoreRawRecord(file, sound ? &before : nullptr, header, iSection, record, plannedSections);
    const uint64_t pixels = static_cast<uint64_t>(header.FrameWidth) * static_cast<uint64_t>(header.FrameHeight);
    for (int ch = 0; ok && ch < header.NumPMTChannels; ++ch)
        ok = WriteBlock(
            file, images[ch], pixels,
            RawSectionBlockOffset(iSection, header.NumPMTChannels, ch, header.FrameWidth, header.FrameHeight));
    char headerBytes[kRawSectionHeaderSize];
    EncodeHeader(header, headerBytes);
    // From this write on the file counts the section.
    if (ok) ok = file.WriteAt(0, headerBytes, sizeof headerBytes);
    if (!ok) {
        error = SystemReason("Unable to write raw image file", fileName);
        return false;
    }
    // A close that fails makes the save fail too, although every write before it succeeded.
    if (!file.Close()) {
        error = SystemReason("Unable to close raw image file", fileName);
        return false;
    }
    return true;
}

bool LoadRawImage(const std::string& fileName, int iSection, RawSection& section, std::string& error)
{
    TRandomAccessFile file;
    if (!file.Open(fileName, TRandomAccessFile::TMode::ReadOnly)) {
        error = SystemReason("Unable to open raw image file", fileName);
        return false;
    }
    // Gives every rejection the same wording and returns false, so a caller can leave in one
    // statement.
    const auto reject = [&](const std::string& why) {
        error = "Raw image file " + fileName + " cannot be read: " + why + ".";
        return false;
    };
    char headerBytes[kRawSectionHeaderSize];
    if (!ReadAll(file, headerBytes, sizeof headerBytes, 0))
        return errno ? reject(std::strerror(errno)) : reject("it is too short to hold a header");
    const RawSectionHeader header = DecodeHeader(headerBytes);
    if (std::string problem = HeaderProblem(header, iSection); !problem.empty()) return reject(problem);
    uint64_t end = 0;
    if (!RawSectionEnd(header, iSection, end) || end > file.Size())
        return reject("it is too short to hold section " + std::to_string(iSection + 1));

    // Only now, with the blocks known to lie inside the file, is memory sized
    // from the header.
    const uint64_t pixels = static_cast<uint64_t>(header.FrameWidth) * static_cast<uint64_t>(header.FrameHeight);
    // Filled apart from `section`, which the caller keeps as it was if a later step fails.
    RawSection loaded;
    loaded.Header = header;
    loaded.Images.resize(static_cast<size_t>(header.NumPMTChannels));
    for (int ch = 0; ch < header.NumPMTChannels; ++ch) {
        std::vector<int16_t>& image = loaded.Images[ch];
        try {
            image.resize(static_cast<size_t>(pixels));
        } catch (const std::bad_alloc&) {
            return reject("there is not enough memory for its images");
        }
        const uint64_t offset =
            RawSectionBlockOffset(iSection, header.NumPMTChannels, ch, header.FrameWidth, header.FrameHeight);
        // The size was checked above, but the file can still become shorter in between, so a short
        // read has its own message.
        if (!ReadAll(file, image.data(), pixels * sizeof(int16_t), offset))
            return errno ? reject(std::strerror(errno))
                         : reject("it ends inside section " + std::to_string(iSection + 1));
    }
    // A record that can't be read doesn't fail the load: the images are still good, the record is
    // derived from the header, and RecordDamage says why if the file should have had one.
    loaded.RecordStored = ReadRawRecord(file, header, iSection, loaded.Record);
    if (!loaded.RecordStored) loaded.Record = DerivedRecord(header, iSection);
    if (!loaded.RecordStored) loaded.RecordDamage = RawRecordDamage(file, header, iSection);
    section = std::move(loaded);
    return true;
}
