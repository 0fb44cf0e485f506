/*
 * Writes and reads back the block of record texts that follows the image data, and derives a
 * record from the header where none is stored. Encoding builds the whole block in memory and
 * closes it with a hash; reading walks it in the same order, hashing as it goes, and returns
 * either all the texts or none.
 */
#include "core/RawSectionRecords.h"

#include <algorithm>
#include <cstring>

#include "core/RawSectionStore.h"
#include "files/LittleEndian.h"
#include "files/RandomAccessFile.h"

namespace {

constexpr char kMagic[8] = {'K', 'S', 'R', 'E', 'C', 'O', 'R', 'D'};
// A record is a few hundred bytes; anything far larger is not one of ours.
constexpr uint32_t kMaxRecordBytes = 1 << 20;

constexpr uint64_t kFnvStart = 14695981039346656037ull;

// Takes the hash so far and returns it extended, so the reader's piecewise hashing gives the same
// result as the encoder's single pass.
uint64_t Fnv1a(uint64_t hash, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

uint64_t ReadNumber(const uint8_t* p, int bytes) { return kestrava::le::Get(p, bytes); }

} // namespace

AcquisitionRecord DerivedRecord(const RawSectionHeader& header, int section)
{
    AcquisitionRecord r;
    const TScanArea& area = header.ScanArea[header.iScanZoom];
    r.PixelSizeXMicrons = header.FrameWidth > 0 ? area.Width / header.FrameWidth : 0.0;
    // Pixels are taken as square: the frame height plays no part.
    r.PixelSizeYMicrons = r.PixelSizeXMicrons;
    r.ZStepMicrons = header.ZStep;
    // Counted from zero at the first section: with a step of 0.5, section 3 lies at 1.5.
    r.ZPositionMicrons = section * header.ZStep;
    r.AreaLeft = area.Left;
    r.AreaTop = area.Top;
    r.AreaRight = area.Right;
    r.AreaBottom = area.Bottom;
    r.ZoomLevel = header.iScanZoom;
    for (int ch = 0; ch < header.NumPMTChannels; ++ch) r.Channels.push_back({.Name = "PMT" + std::to_string(ch)});
    return r;
}

std::vector<uint8_t> EncodeRawRecordTexts(const std::vector<std::string>& texts)
{
    std::vector<uint8_t> bytes(kMagic, kMagic + sizeof kMagic);
    kestrava::le::Append(bytes, texts.size(), 4);
    kestrava::le::Append(bytes, 0, 4);
    for (const std::string& text : texts) {
        kestrava::le::Append(bytes, text.size(), 4);
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    // The hash skips the 8 magic bytes and is computed before its own 8 bytes are appended, so it
    // covers neither.
    kestrava::le::Append(bytes, Fnv1a(kFnvStart, bytes.data() + sizeof kMagic, bytes.size() - sizeof kMagic), 8);
    return bytes;
}

std::vector<std::string> ReadRawRecordTexts(const kestrava::TRandomAccessFile& file, const RawSectionHeader& header)
{
    uint64_t at = 0;
    if (header.NumSections < 1 || !RawSectionEnd(header, header.NumSections - 1, at)) return {};
    // Read piece by piece, each length checked against the file before it is
    // used: what follows the last section may be left-overs of a larger scan.
    const uint64_t size = file.Size();
    uint64_t hash = kFnvStart;
    std::vector<uint8_t> piece;
    // Reads the next piece and moves on. Testing `at > size` first keeps the unsigned subtraction
    // from wrapping; with 2 bytes left, a request for 4 fails before `piece` is resized, so a
    // bogus length cannot size an allocation beyond the file.
    const auto take = [&](uint64_t bytes, bool hashed) {
        if (at > size || size - at < bytes) return false;
        piece.resize(static_cast<size_t>(bytes));
        if (!file.ReadExactAt(at, piece.data(), bytes)) return false;
        at += bytes;
        if (hashed) hash = Fnv1a(hash, piece.data(), piece.size());
        return true;
    };
    if (!take(sizeof kMagic, false) || std::memcmp(piece.data(), kMagic, sizeof kMagic) != 0) return {};
    // A count that differs from the header's marks a trailer of another state of the file. The
    // reserved word is hashed but its value is not tested.
    if (!take(8, true) || ReadNumber(piece.data(), 4) != uint64_t(header.NumSections)) return {};
    std::vector<std::string> texts;
    for (int k = 0; k < header.NumSections; ++k) {
        if (!take(4, true)) return {};
        const uint64_t length = ReadNumber(piece.data(), 4);
        if (length > kMaxRecordBytes || !take(length, true)) return {};
        texts.emplace_back(piece.begin(), piece.end());
    }
    const uint64_t expected = hash;
    // Compared only after the last text, since the hash spans them all: one changed byte discards
    // every record, not just its own.
    if (!take(8, false) || ReadNumber(piece.data(), 8) != expected) return {};
    return texts;
}

bool ReadRawRecord(const kestrava::TRandomAccessFile& file, const RawSectionHeader& header, int section,
                   AcquisitionRecord& record)
{
    const std::vector<std::string> texts = ReadRawRecordTexts(file, header);
    // The range test comes first, so an empty list or a bad section number returns false with
    // `record` untouched.
    return section >= 0 && static_cast<size_t>(section) < texts.size() &&
           DecodeAcquisitionRecord(texts[static_cast<size_t>(section)], record);
}
