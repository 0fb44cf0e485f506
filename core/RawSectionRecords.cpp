/*
 * Keeps one text record per section behind the image blocks of a raw file. A locator right after
 * the last section points to a table of fixed-size slots, and each slot points to a text in a room
 * of its own; older files have a single trailer in the locator's place. StoreRawRecord writes
 * text, slot and locator in that order, while ReadRawRecord follows them the other way and falls
 * back to the trailer. The locator's place is computed from the header, so a header must be paired
 * with the file state it describes. Checksums cover the locator, each text and the trailer.
 */
#include "core/RawSectionRecords.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/RawSectionStore.h"
#include "files/LittleEndian.h"
#include "files/RandomAccessFile.h"

namespace {

namespace le = kestrava::le;
using kestrava::TRandomAccessFile;

// Both marks are looked for at the same offset, so these eight bytes tell a trailer from a
// locator.
constexpr char kTrailerMagic[8] = {'K', 'S', 'R', 'E', 'C', 'O', 'R', 'D'};
constexpr char kLocatorMagic[8] = {'K', 'S', 'R', 'E', 'C', 'I', 'D', 'X'};
// Mark 8, count 4, slots 4, table offset 8, end 8 and checksum 8 bytes.
constexpr uint64_t kLocatorBytes = 40;
// Offset 8, length 4, room 4 and checksum 8 bytes.
constexpr uint64_t kSlotBytes = 24;
// Rooms are rounded up so that a section saved again (the next average, the
// next repeat) mostly fits where its record was.
constexpr uint64_t kRoomGrain = 64;
// A record is a few hundred bytes; anything far larger is not one of ours.
constexpr uint32_t kMaxRecordBytes = 1 << 20;

constexpr uint64_t kFnvStart = 14695981039346656037ull;

// FNV-1a. The hash so far is passed in, so a trailer read in pieces gives the same sum as one
// hashed whole. The sums are stored in files: a change here would make existing records fail their
// checks.
uint64_t Fnv1a(uint64_t hash, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

uint64_t TextCheck(const std::string& text)
{
    return Fnv1a(kFnvStart, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

uint64_t ReadNumber(const uint8_t* p, int bytes) { return le::Get(p, bytes); }

// ---- The table ----

struct RecordTable {
    // Count is the number of sections covered and Slots the number there is space for, so Count
    // never exceeds Slots in a table that ReadTable accepts. End is the first byte past the last
    // room, where the next new room opens.
    uint32_t Count = 0;
    uint32_t Slots = 0;
    uint64_t Table = 0;
    uint64_t End = 0;
    uint64_t TextsStart() const { return Table + uint64_t{Slots} * kSlotBytes; }
};

// Length is the text's own size and Room the space reserved for it, padding included. A slot of
// all zeros stands for a section without a record.
struct RecordSlot {
    uint64_t Offset = 0;
    uint32_t Length = 0;
    uint32_t Room = 0;
    uint64_t Check = 0;
};

// The place depends on the section count, so the locator moves each time a section is added.
bool LocatorOffset(const RawSectionHeader& header, int sections, uint64_t& at)
{
    return sections >= 1 && RawSectionEnd(header, sections - 1, at);
}

// Where a table for `slots` sections may start: past the locator that follows
// the last of them.
bool TableStart(const RawSectionHeader& header, uint32_t slots, uint64_t& start)
{
    // If the last slot's block ends at byte 1,000,000, the earliest table start is 1,000,040.
    // Space is kept for the blocks of all slots, not just the sections stored so far, so a growing
    // stack does not run into its table.
    uint64_t blocksEnd = 0;
    return slots >= 1 && RawSectionEnd(header, int64_t{slots} - 1, blocksEnd) &&
           !__builtin_add_overflow(blocksEnd, kLocatorBytes, &start) && start <= static_cast<uint64_t>(INT64_MAX);
}

// Gives nothing unless mark, checksum and bounds all hold. A file with the older trailer ends up
// here too, as its mark differs.
std::optional<RecordTable> ReadTable(const TRandomAccessFile& file, const RawSectionHeader& header)
{
    uint64_t at = 0;
    uint8_t b[kLocatorBytes];
    if (!LocatorOffset(header, header.NumSections, at) || !file.ReadExactAt(at, b, sizeof b) ||
        std::memcmp(b, kLocatorMagic, sizeof kLocatorMagic) != 0 || ReadNumber(b + 32, 8) != Fnv1a(kFnvStart, b + 8, 24))
        return std::nullopt;
    RecordTable t;
    t.Count = static_cast<uint32_t>(ReadNumber(b + 8, 4));
    t.Slots = static_cast<uint32_t>(ReadNumber(b + 12, 4));
    t.Table = ReadNumber(b + 16, 8);
    t.End = ReadNumber(b + 24, 8);
    uint64_t earliest = 0;
    // The table's size is subtracted from the limit instead of being added to its offset, so a
    // huge offset cannot wrap around. TextsStart is computed only after that test has passed.
    if (t.Count != static_cast<uint32_t>(header.NumSections) || t.Slots < t.Count || !TableStart(header, t.Slots, earliest) ||
        t.Table < earliest || t.Table > static_cast<uint64_t>(INT64_MAX) - uint64_t{t.Slots} * kSlotBytes ||
        t.TextsStart() > t.End || t.End > file.Size())
        return std::nullopt;
    return t;
}

// Also false for an empty slot, whose length is 0, and for a room that reaches outside the text
// area. Offset is compared with End before the subtraction, which would wrap otherwise.
bool ReadSlot(const TRandomAccessFile& file, const RecordTable& t, int section, RecordSlot& slot)
{
    uint8_t b[kSlotBytes];
    if (section < 0 || static_cast<uint32_t>(section) >= t.Count ||
        !file.ReadExactAt(t.Table + uint64_t(section) * kSlotBytes, b, sizeof b))
        return false;
    slot.Offset = ReadNumber(b, 8);
    slot.Length = static_cast<uint32_t>(ReadNumber(b + 8, 4));
    slot.Room = static_cast<uint32_t>(ReadNumber(b + 12, 4));
    slot.Check = ReadNumber(b + 16, 8);
    return slot.Length > 0 && slot.Length <= slot.Room && slot.Length <= kMaxRecordBytes &&
           slot.Offset >= t.TextsStart() && slot.Offset <= t.End && t.End - slot.Offset >= slot.Room;
}

// On false, text may already hold bytes that failed the check, so callers must not use it.
bool ReadSlotText(const TRandomAccessFile& file, const RecordTable& t, int section, std::string& text)
{
    RecordSlot slot;
    if (!ReadSlot(file, t, section, slot)) return false;
    text.resize(slot.Length);
    return file.ReadExactAt(slot.Offset, text.data(), slot.Length) && TextCheck(text) == slot.Check;
}

// Order and widths must match what ReadSlot takes apart.
std::vector<uint8_t> EncodeSlot(const RecordSlot& s)
{
    std::vector<uint8_t> b;
    le::Append(b, s.Offset, 8);
    le::Append(b, s.Length, 4);
    le::Append(b, s.Room, 4);
    le::Append(b, s.Check, 8);
    return b;
}

// The checksum covers the 24 bytes between the mark and itself, the same range ReadTable hashes.
std::vector<uint8_t> EncodeLocator(const RecordTable& t)
{
    std::vector<uint8_t> b(kLocatorMagic, kLocatorMagic + sizeof kLocatorMagic);
    le::Append(b, t.Count, 4);
    le::Append(b, t.Slots, 4);
    le::Append(b, t.Table, 8);
    le::Append(b, t.End, 8);
    le::Append(b, Fnv1a(kFnvStart, b.data() + 8, 24), 8);
    return b;
}

// Rounds up to whole grains: 300 bytes get a room of 320, and 320 stay 320.
uint64_t RoomFor(uint64_t length) { return (length + kRoomGrain - 1) / kRoomGrain * kRoomGrain; }

// ---- The trailer of older files ----

std::vector<std::string> ReadTrailerTexts(const TRandomAccessFile& file, const RawSectionHeader& header)
{
    uint64_t at = 0;
    if (!LocatorOffset(header, header.NumSections, at)) return {};
    // Read piece by piece, each length checked against the file before it is
    // used: what follows the last section may be left-overs of a larger scan.
    const uint64_t size = file.Size();
    uint64_t hash = kFnvStart;
    std::vector<uint8_t> piece;
    // Reads the next bytes into piece and moves on. The size is compared with what is left of the
    // file before piece grows, so a nonsense length cannot ask for a huge buffer.
    const auto take = [&](uint64_t bytes, bool hashed) {
        if (at > size || size - at < bytes) return false;
        piece.resize(static_cast<size_t>(bytes));
        if (!file.ReadExactAt(at, piece.data(), bytes)) return false;
        at += bytes;
        if (hashed) hash = Fnv1a(hash, piece.data(), piece.size());
        return true;
    };
    if (!take(sizeof kTrailerMagic, false) || std::memcmp(piece.data(), kTrailerMagic, sizeof kTrailerMagic) != 0)
        return {};
    // The count takes four bytes; the other four are written as zeros by EncodeRawRecordTexts and
    // count only towards the checksum.
    if (!take(8, true) || ReadNumber(piece.data(), 4) != uint64_t(header.NumSections)) return {};
    std::vector<std::string> texts;
    for (int k = 0; k < header.NumSections; ++k) {
        if (!take(4, true)) return {};
        const uint64_t length = ReadNumber(piece.data(), 4);
        if (length > kMaxRecordBytes || !take(length, true)) return {};
        texts.emplace_back(piece.begin(), piece.end());
    }
    const uint64_t expected = hash;
    // The stored sum is read unhashed, since it covers only what stands between the mark and
    // itself. One wrong byte there loses all the texts, as the trailer has no sum per record.
    if (!take(8, false) || ReadNumber(piece.data(), 8) != expected) return {};
    return texts;
}

// The texts of the first `wanted` sections the file holds records for (empty
// where a section has none), from its table or an older trailer.
std::vector<std::string> KeptTexts(const TRandomAccessFile& file, const RawSectionHeader& before,
                                   const std::optional<RecordTable>& table, int wanted)
{
    std::vector<std::string> texts;
    // With a table, a damaged text becomes empty and costs only its own section. The result can be
    // shorter than wanted when the file holds fewer records.
    if (table) {
        const int n = std::min<int>(wanted, static_cast<int>(table->Count));
        texts.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            if (!ReadSlotText(file, *table, k, texts[k])) texts[k].clear();
    } else {
        texts = ReadTrailerTexts(file, before);
        if (texts.size() > static_cast<size_t>(wanted)) texts.resize(static_cast<size_t>(wanted));
    }
    return texts;
}

// A new table holding `texts`, written where neither the blocks of its slots
// nor the table it replaces lie, so the file's current header still finds
// its records until the new one is written.
bool WriteNewTable(TRandomAccessFile& file, const RawSectionHeader& header, uint32_t slots, uint64_t notBefore,
                   const std::vector<std::string>& texts, RecordTable& t)
{
    t = {};
    t.Slots = slots;
    if (!TableStart(header, slots, t.Table)) {
        errno = EFBIG;
        return false;
    }
    t.Table = std::max(t.Table, notBefore);
    // Starts as zeroed slots, and the texts are appended behind them. Skipping an empty text
    // therefore leaves its slot marked as having no record.
    std::vector<uint8_t> bytes(static_cast<size_t>(uint64_t{slots} * kSlotBytes));
    uint64_t offset = t.TextsStart();
    for (size_t k = 0; k < texts.size(); ++k) {
        if (texts[k].empty()) continue;
        const RecordSlot s{offset, static_cast<uint32_t>(texts[k].size()),
                           static_cast<uint32_t>(RoomFor(texts[k].size())), TextCheck(texts[k])};
        const std::vector<uint8_t> encoded = EncodeSlot(s);
        std::copy(encoded.begin(), encoded.end(), bytes.begin() + static_cast<ptrdiff_t>(k * kSlotBytes));
        bytes.insert(bytes.end(), texts[k].begin(), texts[k].end());
        // Pads the text to its full room, so the next one starts at the offset its slot names.
        bytes.resize(bytes.size() + (s.Room - s.Length));
        offset += s.Room;
    }
    t.End = offset;
    t.Count = static_cast<uint32_t>(texts.size());
    return file.WriteAt(t.Table, bytes.data(), bytes.size());
}

// These three values must match before a table is kept: its start was chosen for blocks of the old
// size, and larger ones could reach into it.
bool SameBlocks(const RawSectionHeader& a, const RawSectionHeader& b)
{
    return a.NumPMTChannels == b.NumPMTChannels && a.FrameWidth == b.FrameWidth && a.FrameHeight == b.FrameHeight;
}

} // namespace

// Builds a record from the header alone. Pixels are taken as square, with a size of 0 when the
// frame has no width, and the position counts steps from section 0: section 2 at a step of 1.5 um
// lies at 3 um.
AcquisitionRecord DerivedRecord(const RawSectionHeader& header, int section)
{
    AcquisitionRecord r;
    const TScanArea& area = header.ScanArea[header.iScanZoom];
    r.PixelSizeXMicrons = header.FrameWidth > 0 ? area.Width / header.FrameWidth : 0.0;
    r.PixelSizeYMicrons = r.PixelSizeXMicrons;
    r.ZStepMicrons = header.ZStep;
    r.ZPositionMicrons = section * header.ZStep;
    r.AreaLeft = area.Left;
    r.AreaTop = area.Top;
    r.AreaRight = area.Right;
    r.AreaBottom = area.Bottom;
    r.ZoomLevel = header.iScanZoom;
    for (int ch = 0; ch < header.NumPMTChannels; ++ch) r.Channels.push_back({.Name = "PMT" + std::to_string(ch)});
    return r;
}

// Writes the layout ReadTrailerTexts expects: mark, count, four zero bytes, each text behind its
// length, then a checksum over everything after the mark.
std::vector<uint8_t> EncodeRawRecordTexts(const std::vector<std::string>& texts)
{
    std::vector<uint8_t> bytes(kTrailerMagic, kTrailerMagic + sizeof kTrailerMagic);
    le::Append(bytes, texts.size(), 4);
    le::Append(bytes, 0, 4);
    for (const std::string& text : texts) {
        le::Append(bytes, text.size(), 4);
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    le::Append(bytes, Fnv1a(kFnvStart, bytes.data() + sizeof kTrailerMagic, bytes.size() - sizeof kTrailerMagic), 8);
    return bytes;
}

// A valid table decides alone: when its slot is empty or damaged the answer is false, and the
// trailer is not tried.
bool ReadRawRecord(const TRandomAccessFile& file, const RawSectionHeader& header, int section,
                   AcquisitionRecord& record)
{
    std::string text;
    if (const std::optional<RecordTable> table = ReadTable(file, header))
        return ReadSlotText(file, *table, section, text) && DecodeAcquisitionRecord(text, record);
    // An older file: its one trailer holds every record.
    const std::vector<std::string> texts = ReadTrailerTexts(file, header);
    return section >= 0 && static_cast<size_t>(section) < texts.size() &&
           DecodeAcquisitionRecord(texts[static_cast<size_t>(section)], record);
}

// An empty answer means nothing to report, which includes a section that simply has no record.
// Sections are counted from 1 in the text.
std::string RawRecordDamage(const TRandomAccessFile& file, const RawSectionHeader& header, int section)
{
    const std::string named = "the record of section " + std::to_string(section + 1);
    uint64_t at = 0;
    char magic[8];
    if (!LocatorOffset(header, header.NumSections, at) || !file.ReadExactAt(at, magic, sizeof magic)) return {};
    AcquisitionRecord ignored;
    if (std::memcmp(magic, kLocatorMagic, sizeof magic) == 0) {
        const std::optional<RecordTable> table = ReadTable(file, header);
        if (!table) return "the table of records is damaged";
        uint8_t slot[kSlotBytes] = {};
        const bool inTable = section >= 0 && static_cast<uint32_t>(section) < table->Count;
        if (!inTable || !file.ReadExactAt(table->Table + uint64_t(section) * kSlotBytes, slot, sizeof slot))
            return named + " is missing from the table";
        // Tested before ReadSlotText, which fails for an empty slot just as it does for a damaged
        // one.
        if (std::all_of(std::begin(slot), std::end(slot), [](uint8_t b) { return b == 0; })) return {};
        std::string text;
        if (!ReadSlotText(file, *table, section, text)) return named + " is damaged";
        return DecodeAcquisitionRecord(text, ignored) ? std::string() : named + " cannot be read";
    }
    if (std::memcmp(magic, kTrailerMagic, sizeof magic) != 0) return {};
    const std::vector<std::string> texts = ReadTrailerTexts(file, header);
    // At least one section exists here, or LocatorOffset would have failed, so an empty list can
    // only mean that the trailer did not read.
    if (texts.empty()) return "the trailer of records is damaged";
    const bool readable = section >= 0 && static_cast<size_t>(section) < texts.size() &&
                          DecodeAcquisitionRecord(texts[static_cast<size_t>(section)], ignored);
    return readable ? std::string() : named + " cannot be read";
}

// Stores or replaces one section's record; before is the header the file had until now, or null
// when there was none. The section must lie below header.NumSections. False means that a place
// could not be computed or a write failed.
bool StoreRawRecord(TRandomAccessFile& file, const RawSectionHeader* before, const RawSectionHeader& header,
                    int section, const AcquisitionRecord& record, int plannedSections)
{
    const std::string text = EncodeAcquisitionRecord(record);
    const int count = header.NumSections;
    // A scan's first section starts a new table; later ones keep the records of the sections before.
    const bool continues = before != nullptr && count > 1;
    // Read with the old header, because the existing locator stands behind the old number of
    // sections.
    const std::optional<RecordTable> old = continues ? ReadTable(file, *before) : std::nullopt;

    RecordTable t;
    uint32_t kept = 0; // slots of `t` that hold this scan's records
    // The old table stays while the blocks keep their size and every section has a slot; otherwise
    // the texts are copied to a new one.
    if (old && SameBlocks(*before, header) && static_cast<uint32_t>(count) <= old->Slots) {
        t = *old;
        kept = std::min(t.Count, static_cast<uint32_t>(count));
    } else {
        const std::vector<std::string> texts = continues ? KeptTexts(file, *before, old, count) : std::vector<std::string>{};
        // With 10 sections planned, section count 8 gets 10 slots; in a continuing scan, count 11
        // gets 22.
        uint32_t slots = static_cast<uint32_t>(std::max(plannedSections, count));
        // A stack that outgrows its table doubles it, so moving it stays rare.
        if (continues && plannedSections < count) slots = 2u * static_cast<uint32_t>(count);
        uint64_t ignored = 0;
        if (!TableStart(header, slots, ignored)) slots = static_cast<uint32_t>(count);
        // A file system that takes no file that long (a size limit, FAT's 4 GiB)
        // still takes the table right after the sections stored.
        const uint64_t notBefore = old ? old->End : 0;
        if (!WriteNewTable(file, header, slots, notBefore, texts, t) &&
            (slots == static_cast<uint32_t>(count) ||
             !WriteNewTable(file, header, static_cast<uint32_t>(count), notBefore, texts, t)))
            return false;
        kept = t.Count;
    }

    // The section's text goes where it was when it fits, else after the others.
    RecordSlot slot;
    // A record of 300 bytes has a room of 320: a new text of 318 bytes goes back there, while one
    // of 321 moves to the end with a room of 384. When ReadSlot fails, what it left in slot does
    // no harm, as all four fields are set below.
    const bool reuse = static_cast<uint32_t>(section) < kept && ReadSlot(file, t, section, slot) &&
                       slot.Room >= text.size();
    if (!reuse) {
        slot.Offset = t.End;
        slot.Room = static_cast<uint32_t>(RoomFor(text.size()));
        t.End += slot.Room;
    }
    slot.Length = static_cast<uint32_t>(text.size());
    slot.Check = TextCheck(text);
    // The whole room, so the file reaches the table's end.
    std::string padded = text;
    // ReadTable refuses a table whose end lies past the file's size, so the padding has to be on
    // disk too.
    padded.resize(slot.Room);
    if (!file.WriteAt(slot.Offset, padded.data(), padded.size())) return false;
    // Sections skipped on the way have no record.
    const std::vector<uint8_t> none(kSlotBytes, 0);
    // These slots may hold old bytes, which must not pass for records. With 3 kept, section 5 and
    // a count of 6, slots 3 and 4 are cleared and slot 5 is written next.
    for (uint32_t k = kept; k < static_cast<uint32_t>(count); ++k)
        if (k != static_cast<uint32_t>(section) && !file.WriteAt(t.Table + k * kSlotBytes, none.data(), none.size()))
            return false;
    const std::vector<uint8_t> encodedSlot = EncodeSlot(slot);
    if (!file.WriteAt(t.Table + uint64_t(section) * kSlotBytes, encodedSlot.data(), encodedSlot.size())) return false;

    // The locator goes last, so that it names only a slot and a text already written.
    t.Count = static_cast<uint32_t>(count);
    uint64_t at = 0;
    if (!LocatorOffset(header, count, at)) return false;
    const std::vector<uint8_t> locator = EncodeLocator(t);
    return file.WriteAt(at, locator.data(), locator.size());
}
