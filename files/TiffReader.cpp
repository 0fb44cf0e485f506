// Reading little-endian, uncompressed TIFF and BigTIFF files, the component's own
// and others of the same shape. Every count and offset taken from the file is
// checked against the fixed tables and the file's length before it is used.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "files/ImageFile.h"
#include "files/LittleEndian.h"
#include "files/NumberText.h"

namespace kestrava {

using namespace tiff;

namespace {
// Upper limit of 16777216 bytes for one text tag and for the ImageJ metadata block, tested before
// the buffer is allocated, so a huge count in the file ends in a refusal and not in a huge
// allocation.
constexpr uint64_t kMaxTextBytes = uint64_t(16) << 20;

// The first entry with the tag wins. An entry with a count of 0 is treated as missing, which is
// what lets callers use values[0] after a successful ReadTagValues without testing for an empty
// list.
const TIFDEntry* FindIFDEntry(const std::vector<TIFDEntry>& entries, uint16_t tag)
{
    for (const TIFDEntry& e : entries)
        if (e.Tag == tag && e.Count > 0) return &e;
    return nullptr;
}

// True when [offset, offset + count) lies inside a file of size bytes.
bool InsideFile(uint64_t offset, uint64_t count, uint64_t size) { return offset <= size && count <= size - offset; }

// The bytes of a tag's value, or false when they cannot be read (no message:
// the callers name what they give up).
bool ReadTagBytesQuietly(TRandomAccessFile& file, const TIFDEntry& entry, uint64_t offsetSize, uint64_t fileSize,
                         uint64_t maxBytes, std::vector<uint8_t>& data)
{
    const uint32_t size = ElementSize(entry.Type);
    // The count is compared with the limit on its own first: a BigTIFF count can be so large that
    // the product with the element size wraps round to a small number and would pass the second
    // test.
    if (size == 0 || entry.Count > maxBytes || entry.Count * size > maxBytes) return false;
    const uint64_t bytes = entry.Count * size;
    data.assign(bytes, 0);
    // A value no longer than the offset field is stored in the entry itself, so its bytes are
    // unpacked from Value. Otherwise Value is a file offset, and a short read counts as failure.
    if (bytes <= offsetSize) {
        le::Put(data.data(), entry.Value, bytes);
        return true;
    }
    return InsideFile(entry.Value, bytes, fileSize) && file.ReadAtCached(entry.Value, data.data(), bytes) == bytes;
}

// The pages whose size or samples differ from the first page's, for `info`.
struct PageSizes {
    // Size text of page 1, which the later pages are compared with. Depth and component count are
    // part of the text, so pages of equal width and height can still differ.
    std::string First;
    std::vector<std::pair<std::size_t, std::string>> Differing; // page (from 0), its size

    // Has to be called for page 0 before the others, since that call sets the text they are
    // compared with. A 512 x 512 page gives "512 x 512 (16 bits)" with one 16-bit component and
    // "512 x 512 (8 bits x 3)" with three 8-bit ones.
    void NoteDirectory(std::size_t page, uint32_t width, uint32_t height, uint32_t depth, uint32_t components)
    {
        std::string size = std::to_string(width) + " x " + std::to_string(height) + " (" + std::to_string(depth) +
                           " bits" + (components > 1 ? " x " + std::to_string(components) : std::string()) + ")";
        if (page == 0)
            First = std::move(size);
        else if (size != First)
            Differing.emplace_back(page, std::move(size));
    }

    // Names the first ten differing pages, numbered from 1, and counts the rest: with 12 of them
    // the list ends in " and 2 more". This keeps the property line short for files with thousands
    // of pages.
    std::string Line() const
    {
        constexpr std::size_t kListed = 10;
        std::string text = "Pages differ in size: page 1 is " + First;
        for (std::size_t i = 0; i < Differing.size() && i < kListed; ++i)
            text += ", page " + std::to_string(Differing[i].first + 1) + " " + Differing[i].second;
        if (Differing.size() > kListed) text += " and " + std::to_string(Differing.size() - kListed) + " more";
        return text + "; one output file holds one page size";
    }
};
} // namespace

// Reads four bytes first because the version in them decides how the rest is laid out: BigTIFF has
// 12 more bytes (offset size, reserved, 64-bit directory offset), the classic form 4 more. The
// OffsetSize set here, 8 or 4, then steers how directories and tag values are read.
bool TImageFile::ReadTIFFHeader()
{
    uint8_t start[4];
    if (!FileHandle.ReadExactAt(0, start, 4)) return Fail("TIFF: Unable to read file header of" + FFileName);
    TIFFHeader = TTiffHeader{};
    TIFFHeader.ByteOrder = le::Get16(start);
    TIFFHeader.Version = le::Get16(start + 2);
    if (TIFFHeader.ByteOrder != kLittleEndianMark) return Fail("TIFF: Macintosh byte ordering not supported!");
    if (TIFFHeader.Version == kBigTiffVersion) {
        uint8_t rest[12];
        if (!FileHandle.ReadExactAt(4, rest, 12)) return Fail("TIFF: Unable to read file header of" + FFileName);
        TIFFHeader.OffsetSize = le::Get16(rest);
        TIFFHeader.Reserved = le::Get16(rest + 2);
        TIFFHeader.FirstIFDOffset = le::Get64(rest + 4);
        if (TIFFHeader.OffsetSize != 8)
            return Fail("TIFF: " + FFileName + " declares BigTIFF offsets of " + std::to_string(TIFFHeader.OffsetSize) +
                        " bytes; only 8 are read");
        return true;
    }
    uint8_t first[4];
    if (!FileHandle.ReadExactAt(4, first, 4)) return Fail("TIFF: Unable to read file header of" + FFileName);
    TIFFHeader.OffsetSize = 4;
    TIFFHeader.FirstIFDOffset = le::Get32(first);
    return true;
}

// Fetches the directory at offset in one read, splits it into raw entries and stores the offset of
// the following directory in IFD.NextIFDOffset. That last step is a side effect on shared state: a
// caller that only wants the entries has to save and restore the field, as ReadImageJPageText
// does.
bool TImageFile::ReadDirectoryEntries(uint64_t offset, std::vector<TIFDEntry>& entries)
{
    const uint64_t width = TIFFHeader.OffsetSize;
    // Classic directories have a 2-byte count and 12-byte entries (4 + 2 * 4), BigTIFF ones an
    // 8-byte count and 20-byte entries (4 + 2 * 8). The block below is sized for the larger form:
    // 8 + 100 * 20 + 8 = 2016 bytes.
    const uint64_t countSize = width == 8 ? 8 : 2;
    const uint64_t entrySize = 4 + 2 * width;
    auto where = [&] { return "TIFF: the directory at offset " + std::to_string(offset) + " of " + FFileName; };
    if (!InsideFile(offset, countSize, FFileSize)) return Fail(where() + " lies beyond the end of the file");
    // The largest directory read is fetched in one go: one read per frame, whatever its size.
    std::array<uint8_t, 8 + kMaxEntries * 20 + 8> block;
    // Near the end of the file fewer bytes are asked for than the largest directory takes. The
    // subtraction cannot wrap, because InsideFile has already shown that offset is not beyond the
    // file's length.
    const uint64_t wanted = std::min<uint64_t>(countSize + kMaxEntries * entrySize + width, FFileSize - offset);
    const uint64_t got = FileHandle.ReadAtCached(offset, block.data(), wanted);
    if (got < countSize) return Fail("TIFF: Error reading IFD");
    const uint64_t count = le::Get(block.data(), countSize);
    // This limit has to be tested before the entries are walked: it keeps the loop inside block,
    // and keeps the product of count and entry size from overflowing.
    if (count > kMaxEntries)
        return Fail(where() + " has " + std::to_string(count) + " entries; at most " + std::to_string(kMaxEntries) +
                    " are read");
    const uint64_t bytes = countSize + count * entrySize + width;
    // With an accepted count, a complete read can be too short only if the end of the file cut
    // down the request, so the directory itself runs past the end. Fewer bytes than requested
    // means the read failed.
    if (got < bytes)
        return Fail(got == wanted ? where() + " runs beyond the end of the file" : "TIFF: Error reading IFD");
    entries.clear();
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = block.data() + countSize + i * entrySize;
        // Tag, type, count and the value field as they stand. Whether Value is the data or an
        // offset to it depends on type and count, and is worked out by the functions that read the
        // value.
        entries.push_back({le::Get16(p), le::Get16(p + 2), le::Get(p + 4, width), le::Get(p + 4 + width, width)});
    }
    IFD.NextIFDOffset = le::Get(block.data() + countSize + count * entrySize, width);
    return true;
}

// Reads a tag's numbers into values, one 64-bit element each, after checking type, count and
// position. The type decides only the element width, so signed or floating-point values arrive as
// their raw bits. On failure the reason is set through Fail; callers pass the largest count they
// have room for as maxCount.
bool TImageFile::ReadTagValues(const TIFDEntry& entry, uint64_t maxCount, std::vector<uint64_t>& values)
{
    auto tag = [&] { return "TIFF: tag " + std::to_string(entry.Tag) + " of " + FFileName; };
    const uint32_t size = ElementSize(entry.Type);
    if (size == 0) return Fail(tag() + " has the unknown field type " + std::to_string(entry.Type));
    if (entry.Count > maxCount)
        return Fail(tag() + " has " + std::to_string(entry.Count) + " values; at most " + std::to_string(maxCount) +
                    " are read");
    const uint64_t bytes = entry.Count * size;
    // Data that fits the offset field lies in the entry itself and needs no range check. Three
    // 16-bit values take 6 bytes: in a classic file they are read from the offset in Value, in
    // BigTIFF they are unpacked from Value.
    const bool inside = bytes <= TIFFHeader.OffsetSize || InsideFile(entry.Value, bytes, FFileSize);
    if (!inside) return Fail(tag() + " points beyond the end of the file");
    std::vector<uint8_t> data(bytes);
    if (bytes <= TIFFHeader.OffsetSize)
        le::Put(data.data(), entry.Value, bytes);
    else if (FileHandle.ReadAtCached(entry.Value, data.data(), bytes) != bytes)
        return Fail("TIFF: Error reading IFD");
    values.resize(entry.Count);
    for (uint64_t i = 0; i < entry.Count; ++i) values[i] = le::Get(data.data() + i * size, size);
    return true;
}

bool TImageFile::ReadTagText(const TIFDEntry& entry, std::string& text)
{
    auto tag = [&] { return "TIFF: tag " + std::to_string(entry.Tag) + " of " + FFileName; };
    // An unknown field type is counted as one byte per element, so odd text entries can still be
    // read. The product may wrap for a huge count, which is why the next line tests the count by
    // itself before it looks at the product.
    const uint64_t bytes = entry.Count * std::max<uint32_t>(ElementSize(entry.Type), 1);
    if (entry.Count > kMaxTextBytes || bytes > kMaxTextBytes) return Fail(tag() + " holds a text of more than 16 MiB");
    const bool inside = bytes <= TIFFHeader.OffsetSize || InsideFile(entry.Value, bytes, FFileSize);
    if (!inside) return Fail(tag() + " points beyond the end of the file");
    std::vector<uint8_t> data(bytes);
    if (bytes <= TIFFHeader.OffsetSize)
        le::Put(data.data(), entry.Value, bytes);
    else if (FileHandle.ReadAtCached(entry.Value, data.data(), bytes) != bytes)
        return Fail("TIFF: Error reading IFD");
    text.clear();
    // Zero bytes are dropped wherever they stand, not just at the end, so a value holding several
    // terminated strings comes out as one: "AB", 0, "CD", 0 gives "ABCD".
    for (uint8_t c : data)
        if (c != 0) text.push_back(char(c));
    return true;
}

// Returns 0.0 when the value cannot be read, which ReadIFD takes as no resolution given, so a bad
// resolution does not stop the directory from being read. Entries of another type give their first
// value as a plain number: an integer 72 gives 72.0.
double TImageFile::ReadRational(const TIFDEntry& entry)
{
    if (entry.Type != kRational && entry.Type != kSRational) {
        std::vector<uint64_t> values;
        return ReadTagValues(entry, kMaxValues, values) ? double(values[0]) : 0.0;
    }
    uint8_t data[8];
    // A rational is two 32-bit numbers, 8 bytes in all. That fits the value field of a BigTIFF
    // entry, while a classic entry's 4-byte field can only hold the offset to it.
    if (TIFFHeader.OffsetSize >= 8)
        le::Put(data, entry.Value, 8);
    else if (!InsideFile(entry.Value, 8, FFileSize) || FileHandle.ReadAtCached(entry.Value, data, 8) != 8)
        return 0.0;
    return DecodeRational(le::Get32(data), le::Get32(data + 4));
}

bool TImageFile::ReadStripTable(const std::vector<TIFDEntry>& entries)
{
    // The table is shared by all pages and filled again for each directory, so it is cleared
    // first; a page without strip tags would otherwise keep the strips of the page read before it.
    ClearStripTable();
    const TIFDEntry* offsets = FindIFDEntry(entries, kStripOffsets);
    const TIFDEntry* counts = FindIFDEntry(entries, kStripByteCounts);
    if (offsets == nullptr || counts == nullptr) return true; // a frame without image data: refused when it is loaded
    if (offsets->Count != counts->Count)
        return Fail("TIFF: " + FFileName + " lists " + std::to_string(offsets->Count) + " strip offsets but " +
                    std::to_string(counts->Count) + " strip sizes");
    std::vector<uint64_t> starts, sizes;
    // Both lists are limited to kMaxStrips before the loop copies them into the strip table. Their
    // counts were found equal above, so one index serves for both.
    if (!ReadTagValues(*offsets, kMaxStrips, starts) || !ReadTagValues(*counts, kMaxStrips, sizes)) return false;
    for (std::size_t s = 0; s < starts.size(); ++s) {
        if (!InsideFile(starts[s], sizes[s], FFileSize))
            return Fail("TIFF: strip " + std::to_string(s + 1) + " of a frame of " + FFileName +
                        " lies beyond the end of the file");
        IFD.StripOffsets[s] = starts[s];
        IFD.StripByteCounts[s] = sizes[s];
    }
    // Set after the loop, when every strip has been found to lie inside the file; ReadStrips
    // relies on that when it adds up the sizes and reads the strips.
    IFD.NumStrips = uint32_t(starts.size());
    IFD.StripOffsetsPointer = offsets->Value;
    IFD.StripByteCountsPointer = counts->Value;
    return true;
}

// Checks the size and sample members ReadIFD has just set and has SetGeometry work out the derived
// sizes, among them FNumBytesPerFrame. The depth and component tests come first so that
// SetGeometry is not given zero or oversized values for them.
bool TImageFile::CheckReadGeometry()
{
    if (FPixelDepth == 0 || FPixelDepth > 64)
        return Fail("TIFF: " + FFileName + " has " + std::to_string(FPixelDepth) +
                    " bits per sample; 1 to 64 are read");
    if (FComponentsPerPixel == 0 || FComponentsPerPixel > kMaxValues)
        return Fail("TIFF: " + FFileName + " has " + std::to_string(FComponentsPerPixel) + " samples per pixel; 1 to " +
                    std::to_string(kMaxValues) + " are read");
    if (!SetGeometry(FFrameWidth, FFrameHeight, FPixelDepth, FComponentsPerPixel))
        return Fail("TIFF: a frame of " + FFileName + " is 4 GiB or larger");
    // A frame never holds more bytes than its file, so callers that size a buffer
    // from the geometry never allocate more than the file's length.
    if (FNumBytesPerFrame > FFileSize)
        return Fail("TIFF: a frame of " + std::to_string(FNumBytesPerFrame) + " bytes does not fit in " + FFileName +
                    " of " + std::to_string(FFileSize) + " bytes");
    return true;
}

// Pixels are copied as the bytes stand: anything that would need decoding
// (compression, separate colour planes, signed or floating-point samples)
// is refused with the reason instead of being passed on as wrong numbers.
bool TImageFile::SupportedSamples(uint64_t compression, uint64_t planar, uint64_t sampleFormat)
{
    const std::string named = "TIFF: " + FFileName;
    if (compression != 1)
        return Fail(named + " is compressed (compression scheme " + std::to_string(compression) +
                    "); only uncompressed images can be read");
    if (planar != 1)
        return Fail(named + " stores its colour components in separate planes; only interleaved components can be "
                            "read");
    if (sampleFormat == 2) return Fail(named + " holds signed samples; only unsigned integer samples can be read");
    if (sampleFormat == 3)
        return Fail(named + " holds floating-point samples; only unsigned integer samples can be read");
    if (sampleFormat != 1)
        return Fail(named + " holds samples of format " + std::to_string(sampleFormat) +
                    "; only unsigned integer samples can be read");
    return true;
}

// What the sample values mean: grey with black at 0, or at the top
// (MinIsWhite: read inverted, so the values mean what they mean elsewhere), or
// RGB. Anything else (palette indices, a mask, CMYK, ...) is refused: copied
// as grey values it would mean something else.
bool TImageFile::SupportedPhotometric(uint64_t photometric, uint64_t components, uint64_t depth)
{
    const std::string named = "TIFF: " + FFileName;
    if (photometric == 2 && components >= 3) return true;
    if (photometric == 1) return true;
    // InvertMinIsWhite flips whole bytes over the entire frame, so this case is limited to one
    // component of 8, 16 or 32 bits, where a sample fills its bytes completely.
    if (photometric == 0 && components == 1 && (depth == 8 || depth == 16 || depth == 32)) return true;
    if (photometric == 0)
        return Fail(named + " holds MinIsWhite samples of " + std::to_string(depth) +
                    " bits; only 8, 16 or 32-bit grey MinIsWhite images can be read");
    if (photometric == 3) return Fail(named + " holds palette colour indices; only grey or RGB images can be read");
    return Fail(named + " has photometric interpretation " + std::to_string(photometric) + " for " +
                std::to_string(components) + " sample(s) per pixel; only grey (MinIsBlack, MinIsWhite) or RGB "
                "images can be read");
}

// Reads one directory into the shared IFD record and the frame's geometry members. TIFFOpen calls
// it for each directory in the chain and TIFFLoad again for the page it loads, so these members
// describe the directory read last. After a failure they may be partly updated, and the caller has
// to give up the page or the file.
bool TImageFile::ReadIFD(uint64_t offset)
{
    std::vector<TIFDEntry> entries;
    if (!ReadDirectoryEntries(offset, entries)) return false;
    std::vector<uint64_t> values;
    // Stores the first value of a tag in target. A missing tag is a success and leaves target
    // alone, so defaults have to be set before the call; only an unreadable entry gives false. For
    // bits per sample of 8, 8, 8 the result is 8.
    auto number = [&](uint16_t tag, auto& target) {
        const TIFDEntry* e = FindIFDEntry(entries, tag);
        if (e == nullptr) return true;
        if (!ReadTagValues(*e, kMaxValues, values)) return false;
        target = static_cast<std::remove_reference_t<decltype(target)>>(values[0]);
        return true;
    };
    auto text = [&](uint16_t tag, std::string& target) {
        target.clear();
        const TIFDEntry* e = FindIFDEntry(entries, tag);
        return e == nullptr || ReadTagText(*e, target);
    };

    // Width, height and depth start from the current members, so a directory lacking one of these
    // tags takes over the value of the page before it. The component count starts from 1 instead.
    // The locals are 64 bits wide so that the range check below sees the full numbers before they
    // are narrowed.
    uint64_t width = FFrameWidth, height = FFrameHeight, depth = FPixelDepth, components = 1;
    IFD.Compression = 1;
    IFD.SubFileType = 0;
    IFD.ResolutionUnit = 1; // the TIFF default when the entry is missing
    if (!number(kImageWidth, width) || !number(kImageLength, height) || !number(kBitsPerSample, depth) ||
        !number(kSamplesPerPixel, components) || !number(kCompression, IFD.Compression) ||
        !number(kNewSubfileType, IFD.SubFileType) || !number(kResolutionUnit, IFD.ResolutionUnit) ||
        !number(kRowsPerStrip, IFD.RowsPerStrip))
        return false;
    if (width > std::numeric_limits<uint32_t>::max() || height > std::numeric_limits<uint32_t>::max() || depth > 64 ||
        components > kMaxValues)
        return Fail("TIFF: a frame of " + FFileName + " has an unreadable size or sample format");
    uint64_t planar = 1, sampleFormat = 1;
    if (!number(kPlanarConfiguration, planar) || !number(kSampleFormat, sampleFormat)) return false;
    // The plane arrangement means nothing with a single component, so whatever the tag says is
    // replaced by 1 there and such a file is not refused for it.
    if (!SupportedSamples(IFD.Compression, components > 1 ? planar : 1, sampleFormat)) return false;
    // Without a photometric tag, three or more components are taken as RGB (2) and fewer as grey
    // with black at 0 (1).
    uint64_t photometric = components >= 3 ? 2 : 1;
    if (!number(kPhotometric, photometric) || !SupportedPhotometric(photometric, components, depth))
        return false;
    IFD.Photometric = uint32_t(photometric);
    if (const TIFDEntry* tiles = FindIFDEntry(entries, kTileWidth); tiles != nullptr) {
        uint64_t tileWidth = 0, tileLength = 0;
        if (!number(kTileWidth, tileWidth) || !number(kTileLength, tileLength)) return false;
        return Fail("TIFF: " + FFileName + " stores its pixels in tiles (of " + std::to_string(tileWidth) + " x " +
                    std::to_string(tileLength) + "); only images stored in strips can be read");
    }
    FFrameWidth = uint32_t(width);
    FFrameHeight = uint32_t(height);
    FPixelDepth = uint32_t(depth);
    FComponentsPerPixel = uint32_t(components);
    if (!CheckReadGeometry()) return false;

    for (uint16_t tag : {kXResolution, kYResolution}) {
        const TIFDEntry* e = FindIFDEntry(entries, tag);
        if (e == nullptr) continue;
        const float r = float(ReadRational(*e));
        // The file stores pixels per unit while the members hold units per pixel, hence the
        // reciprocal: 10 pixels per unit become 0.1. Zero, which also stands for an unreadable
        // value, is skipped to avoid a division by zero and leaves the earlier resolution in
        // place.
        if (r != 0) (tag == kXResolution ? FXResolution : FYResolution) = 1.0 / double(r);
    }
    if (!text(kCopyright, IFD.Copyright) || !text(kDateTime, IFD.DateTime) || !text(kArtist, IFD.Artist) ||
        !text(kImageDescription, IFD.Description))
        return false;

    IFD.UIC1Tag = IFD.UIC2Tag = IFD.UICNumFrames = 0;
    // The entry's count is the number of planes, and its value is kept as the position of the
    // table. UIC2 comes second, so its count stands when both tags are present. The limit above
    // keeps the count within the signed 32-bit field.
    for (uint16_t tag : {kUIC1Tag, kUIC2Tag}) {
        const TIFDEntry* e = FindIFDEntry(entries, tag);
        if (e == nullptr) continue;
        if (e->Count > uint64_t(std::numeric_limits<int32_t>::max()))
            return Fail("TIFF: " + FFileName + " claims " + std::to_string(e->Count) + " STK planes");
        (tag == kUIC1Tag ? IFD.UIC1Tag : IFD.UIC2Tag) = int32_t(uint32_t(e->Value));
        IFD.UICNumFrames = int32_t(e->Count);
    }
    return ReadStripTable(entries);
}

// ImageJ's labels and Info in the first directory. A block that cannot be read
// costs only itself: it is named, and the pages read as they would without it.
ImageJPageText TImageFile::ReadImageJPageText(uint64_t directory)
{
    ImageJPageText text;
    std::vector<TIFDEntry> entries;
    // TIFFOpen calls this in the middle of its walk and afterwards takes the next directory from
    // IFD.NextIFDOffset. Reading the entries overwrites that field, so it is put back even when
    // the read fails.
    const uint64_t next = IFD.NextIFDOffset;
    const bool read = ReadDirectoryEntries(directory, entries);
    IFD.NextIFDOffset = next;
    if (!read) return text;
    const TIFDEntry* block = FindIFDEntry(entries, kIJMetadata);
    const TIFDEntry* counts = FindIFDEntry(entries, kIJMetadataByteCounts);
    if (block == nullptr && counts == nullptr) return text;
    text.Present = true;
    // Set in advance so that the early returns below report the damage without further code; a
    // complete parse clears it at the end.
    text.Damage = "the ImageJ labels and Info (a damaged IJMetadata block)";
    std::vector<uint8_t> bytes, countBytes;
    if (block == nullptr || counts == nullptr || ElementSize(block->Type) != 1 ||
        (ElementSize(counts->Type) != 4 && ElementSize(counts->Type) != 8))
        return text;
    const uint64_t countSize = ElementSize(counts->Type);
    if (!ReadTagBytesQuietly(FileHandle, *block, TIFFHeader.OffsetSize, FFileSize, kMaxTextBytes, bytes) ||
        !ReadTagBytesQuietly(FileHandle, *counts, TIFFHeader.OffsetSize, FFileSize,
                             (uint64_t(kMaxFrames) + 2) * countSize, countBytes))
        return text;
    std::vector<uint32_t> sizes;
    for (std::size_t at = 0; at + countSize <= countBytes.size(); at += countSize) {
        const uint64_t size = le::Get(countBytes.data() + at, uint32_t(countSize));
        // A size larger than the whole block cannot be right. Stopping here also keeps the
        // narrowing to 32 bits exact, since the block is at most 16 MiB long.
        if (size > bytes.size()) break; // the entries before it still read
        sizes.push_back(uint32_t(size));
    }
    // A block cut short still gives the entries before the cut.
    if (ParseImageJMetadata(bytes, sizes, text)) text.Damage.clear();
    else if (!text.Labels.empty() || !text.Info.empty())
        text.Damage = "the ImageJ labels and Info after the point where the IJMetadata block is damaged";
    return text;
}

// Opens the file and walks its whole directory chain once, recording offsets for TIFFLoad,
// counting frames and collecting the property lines. No pixels are read. One unreadable directory
// makes the whole open fail, and failures after the file is open go through abandon, which closes
// it again.
bool TImageFile::TIFFOpen()
{
    if (!FileHandle.Open(FFileName, TRandomAccessFile::TMode::ReadOnly))
        return Fail("TIFF: Unable to open " + FFileName + ": " + std::strerror(errno));
    FileIsOpen = true;
    // Has to be set before the first directory is read, because the range checks of offsets and
    // counts compare with it.
    FFileSize = FileHandle.Size();
    auto abandon = [&] {
        FileHandle.Close();
        FileIsOpen = false;
        return false;
    };
    if (!ReadTIFFHeader()) return abandon();
    UICSTKFormat = FFileType == TFileType::STKFile;
    ClearDirectoryOffsets();
    FNumFrames = 0;
    FZResolution = 1.0; // not a previous file's
    uint64_t offset = TIFFHeader.FirstIFDOffset;
    if (offset == 0) {
        Fail("TIFF: " + FFileName + " holds no image directory");
        return abandon();
    }
    std::unordered_set<uint64_t> visited;
    std::string firstDescription; // OME-XML and ImageJ keep theirs in the first directory
    ImageJPageText imagejText;
    PageSizes sizes;
    for (std::size_t directories = 0; offset != 0; ++directories) {
        if (directories == std::size_t(kMaxFrames)) {
            Fail("TIFF: " + FFileName + " has more than " + std::to_string(kMaxFrames) + " directories");
            return abandon();
        }
        // A chain that returns to a directory already read would otherwise run on until the
        // directory limit, counting the same pages again and again.
        if (!visited.insert(offset).second) {
            Fail("TIFF: the directory chain of " + FFileName + " loops back to offset " + std::to_string(offset));
            return abandon();
        }
        RecordDirectoryOffset(directories, offset);
        if (!ReadIFD(offset)) return abandon();
        sizes.NoteDirectory(directories, FFrameWidth, FFrameHeight, FPixelDepth, FComponentsPerPixel);
        FResolutionUnit = ResolutionUnitText(IFD.ResolutionUnit);
        if (directories == 0) {
            // Copied now because the next ReadIFD replaces IFD.Description with that of its own
            // page.
            firstDescription = IFD.Description;
            if (!UICSTKFormat) imagejText = ReadImageJPageText(offset);
        }
        // In an ordinary TIFF each directory is one frame. In an STK file the plane count comes
        // from the UIC tags, and a directory without them leaves the number as it was.
        if (!UICSTKFormat)
            ++FNumFrames;
        else if (IFD.UICNumFrames > 0)
            FNumFrames = IFD.UICNumFrames;
        offset = IFD.NextIFDOffset;
    }
    // The planes are checked against the file's length before the Z step is read, so a file
    // claiming more planes than it holds is refused here.
    if (UICSTKFormat && !CheckSTKPlanesInFile()) return abandon();
    if (UICSTKFormat) ReadSTKZStep();

    // The order of these lines matters: the image size has to stay at index 1, where it is
    // replaced further down when the pages differ in size.
    Properties.clear();
    Properties.push_back(UICSTKFormat ? "Format: Universal Imaging STK format."
                                      : "Format: Tagged Image File Format (TIFF).");
    Properties.push_back(Format("Image Size: %u x %u (%u bits per pixel)", FFrameWidth, FFrameHeight, FPixelDepth));
    Properties.push_back(Format("Pixel resolution: %.4g %s ", FXResolution, FResolutionUnit.c_str()));
    if (!IFD.DateTime.empty()) Properties.push_back("Created: " + IFD.DateTime);
    if (!IFD.Artist.empty()) Properties.push_back("Artist: " + IFD.Artist);
    if (!IFD.Copyright.empty()) Properties.push_back("Copyright: " + IFD.Copyright);
    // Pages of other sizes than the first: the file is described by its first
    // page, and the others are named.
    if (!sizes.Differing.empty() && !UICSTKFormat) {
        // After the walk the members describe the last page. Reading the first directory again
        // brings back its size and samples before the size line is rewritten.
        if (!ReadIFD(DirectoryOffset(0))) return abandon();
        Properties[1] = Format("Image Size: %u x %u (%u bits per pixel)", FFrameWidth, FFrameHeight, FPixelDepth);
        Properties.push_back(sizes.Line());
    }
    FDescription = firstDescription;
    TakeDescribedMetadata(firstDescription, imagejText);
    return true;
}

// Reads the strips one after the other into buffer, in table order and without gaps. It relies on
// the strip table and geometry of the page's own directory, so ReadIFD has to have succeeded for
// that page just before.
bool TImageFile::ReadStrips(void* buffer, uint64_t bufferBytes, int32_t frameNum)
{
    auto frame = [&] { return "frame " + std::to_string(frameNum) + " of " + FFileName; };
    if (IFD.NumStrips == 0) return Fail("TIFF: " + frame() + " holds no image data");
    uint64_t total = 0;
    for (uint32_t s = 0; s < IFD.NumStrips; ++s)
        total += IFD.StripByteCounts[s]; // each within the file, so no overflow
    // Strips shorter than the frame would leave the rest of the buffer as it
    // was: pixels of another frame.
    if (total < NumBytesPerFrame())
        return Fail("TIFF: " + frame() + " holds " + std::to_string(total) + " bytes of pixels; its size needs " +
                    std::to_string(NumBytesPerFrame()));
    // Strips may add up to more than the frame needs, and they are copied whole. The buffer is
    // therefore measured against their total, not the frame size: strips of 1100 bytes for a frame
    // of 1000 need a buffer of 1100.
    if (total > bufferBytes)
        return Fail("TIFF: " + frame() + " needs a buffer of " + std::to_string(total) + " bytes; " +
                    std::to_string(bufferBytes) + " were given");
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t s = 0; s < IFD.NumStrips; ++s) {
        if (!FileHandle.ReadExactAt(IFD.StripOffsets[s], out, IFD.StripByteCounts[s]))
            return Fail("TIFF: Unable to read " + frame());
        out += IFD.StripByteCounts[s];
    }
    return true;
}

// Loads one page, numbered from 1. Its directory is read again because pages may differ in strips
// and sample format, and IFD holds one directory at a time. A number out of range or a page
// without a recorded offset gives false with no message set here.
bool TImageFile::TIFFLoad(int32_t frameNum, void* buffer, uint64_t bufferBytes)
{
    if (frameNum < 1 || frameNum > FNumFrames) return false;
    const uint64_t directory = DirectoryOffset(std::size_t(frameNum) - 1);
    if (directory == 0) return false;
    if (NewFile) FFileSize = FileHandle.Size(); // a file being written grows
    if (!ReadIFD(directory)) return false;
    ApplyDescribedSizes(); // the description's sizes outrank every directory's tags
    if (!ReadStrips(buffer, bufferBytes, frameNum)) return false;
    // Has to follow ReadStrips, since it works in place on the pixels just read.
    // SupportedPhotometric has already limited this case to sample depths that can be flipped byte
    // by byte.
    if (IFD.Photometric == 0) InvertMinIsWhite(buffer);
    return true;
}

// MinIsWhite: the largest value is black. Every bit flipped makes each value
// its distance from the top of its depth, so that 0 is black as elsewhere.
void TImageFile::InvertMinIsWhite(void* buffer) const
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Flipping byte by byte gives the same result as flipping whole samples, whatever their width:
    // the 16-bit value 1 (0x0001) becomes 0xFFFE, which is 65535 - 1 = 65534. Bytes beyond the
    // frame size are left alone.
    for (uint64_t i = 0; i < FNumBytesPerFrame; ++i) bytes[i] = uint8_t(~bytes[i]);
}

} // namespace kestrava
