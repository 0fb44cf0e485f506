// Bio-Rad PIC: a 76-byte header, the frames back to back, then a chain of 96-byte
// notes, of which type-20 notes carry the pixel size, Z step and frame rate.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/ImageFile.h"
#include "files/LittleEndian.h"
#include "files/NumberText.h"

namespace kestrava {

namespace {
constexpr uint64_t kHeaderBytes = 76;
constexpr uint64_t kNoteBytes = 96;
// A note is 16 bytes of fields followed by these 80 of text, 96 in all.
constexpr uint64_t kNoteTextBytes = 80;
constexpr int16_t kSignature = 12345;
constexpr int32_t kMaxPICFrames = 32767; // the header counts frames in 16 bits
constexpr uint32_t kMaxPICSide = 32767;
// A bound on the notes taken in, so a file of nothing but notes cannot flood memory.
constexpr std::size_t kMaxNotes = 100000;

// Next serves only as a flag here: zero marks the last note, and any other value means that
// another note follows directly behind it in the file.
struct TPICNote {
    int32_t Next = 0;
    int16_t Type = 0;
    std::string Text;
};

// Puts each field at its fixed byte offset, because the 4-byte NotesAvailable sits at byte 10,
// where a plain struct copy would normally have padding. The casts to unsigned keep the bits of
// negative values: -1 goes out as 0xFFFF and DecodeHeader turns it back into -1. The offsets in
// the two functions must change together.
std::array<uint8_t, kHeaderBytes> EncodeHeader(const TPICFileHeader& h)
{
    std::array<uint8_t, kHeaderBytes> b{};
    le::Put(&b[0], uint16_t(h.FrameWidth), 2);
    le::Put(&b[2], uint16_t(h.FrameHeight), 2);
    le::Put(&b[4], uint16_t(h.NumFrames), 2);
    le::Put(&b[6], uint16_t(h.LUT1Min), 2);
    le::Put(&b[8], uint16_t(h.LUT1Max), 2);
    le::Put(&b[10], uint32_t(h.NotesAvailable), 4);
    le::Put(&b[14], uint16_t(h.ByteImage), 2);
    le::Put(&b[16], uint16_t(h.ImageNumber), 2);
    std::memcpy(&b[18], h.FileName.data(), 32);
    le::Put(&b[50], uint16_t(h.Merged), 2);
    le::Put(&b[52], h.LUT1Color, 2);
    le::Put(&b[54], uint16_t(h.Signature), 2);
    le::Put(&b[56], uint16_t(h.LUT2Min), 2);
    le::Put(&b[58], uint16_t(h.LUT2Max), 2);
    le::Put(&b[60], h.LUT2Color, 2);
    le::Put(&b[62], uint16_t(h.Edited), 2);
    le::Put(&b[64], uint16_t(h.ILensMagnification), 2);
    uint32_t mag = 0;
    // The bit pattern of the float is stored; a cast to uint32_t would convert the value and lose
    // its fraction.
    std::memcpy(&mag, &h.MagFactor, 4);
    le::Put(&b[66], mag, 4);
    std::memcpy(&b[70], h.Free.data(), 6);
    return b;
}

// Expects 76 readable bytes at b, which PICOpen ensures by reading exactly that many. Sizes and
// counts come out signed: a stored width of 40000 becomes -25536, which PICOpen then refuses.
TPICFileHeader DecodeHeader(const uint8_t* b)
{
    TPICFileHeader h;
    h.FrameWidth = int16_t(le::Get16(b));
    h.FrameHeight = int16_t(le::Get16(b + 2));
    h.NumFrames = int16_t(le::Get16(b + 4));
    h.LUT1Min = int16_t(le::Get16(b + 6));
    h.LUT1Max = int16_t(le::Get16(b + 8));
    h.NotesAvailable = int32_t(le::Get32(b + 10));
    h.ByteImage = int16_t(le::Get16(b + 14));
    h.ImageNumber = int16_t(le::Get16(b + 16));
    std::memcpy(h.FileName.data(), b + 18, 32);
    h.Merged = int16_t(le::Get16(b + 50));
    h.LUT1Color = le::Get16(b + 52);
    h.Signature = int16_t(le::Get16(b + 54));
    h.LUT2Min = int16_t(le::Get16(b + 56));
    h.LUT2Max = int16_t(le::Get16(b + 58));
    h.LUT2Color = le::Get16(b + 60);
    h.Edited = int16_t(le::Get16(b + 62));
    h.ILensMagnification = int16_t(le::Get16(b + 64));
    const uint32_t mag = le::Get32(b + 66);
    std::memcpy(&h.MagFactor, &mag, 4);
    std::memcpy(h.Free.data(), b + 70, 6);
    return h;
}

// The notes from offset on, up to a note without successor or the end of the file.
std::vector<TPICNote> ReadNotes(const TRandomAccessFile& file, uint64_t offset)
{
    std::vector<TPICNote> notes;
    uint8_t raw[kNoteBytes];
    // A note cut short by the end of the file is dropped, since ReadExactAt accepts nothing less
    // than all 96 bytes.
    while (notes.size() < kMaxNotes && file.ReadExactAt(offset, raw, kNoteBytes)) {
        TPICNote note;
        note.Next = int32_t(le::Get32(raw + 2));
        note.Type = int16_t(le::Get16(raw + 10));
        // Zero bytes are skipped rather than taken as the end of the text, so characters behind a
        // zero are kept too.
        for (uint64_t i = 0; i < kNoteTextBytes; ++i)
            if (raw[16 + i] != 0) note.Text.push_back(char(raw[16 + i]));
        notes.push_back(std::move(note));
        if (notes.back().Next == 0) break;
        offset += kNoteBytes;
    }
    return notes;
}

// The number after the given count of blanks in a note's text.
double NoteValue(const std::string& text, int blanks)
{
    // In "AXIS_2 001 0.000000e+001 2.5 Microns" three blanks lead to "2.5 Microns". If the text
    // has too few blanks, i stops at its size and substr gives an empty view instead of throwing.
    std::size_t i = 0;
    for (int passed = 0; i < text.size() && passed < blanks; ++i)
        if (text[i] == ' ') ++passed;
    return ExtractFloat(std::string_view(text).substr(i), 0.0);
}
} // namespace

// Two frames of 262144 bytes put the notes at 76 + 2 * 262144 = 524364. The count comes from
// PICHeader, not from FNumFrames, so the header must be up to date before this is called.
uint64_t TImageFile::PICNotesOffset() const
{
    const uint64_t frames = PICHeader.NumFrames > 0 ? uint64_t(PICHeader.NumFrames) : 0;
    return kHeaderBytes + frames * FNumBytesPerFrame;
}

// Walks the note chain in the file anew on each call and takes the first type-20 note whose text
// contains the key. The result 0.0 stands for a missing note as well as for a stored zero, so
// PICOpen treats zero as "not given".
double TImageFile::ReadPICNoteValue(const std::string& key, int blanks)
{
    if (PICHeader.NotesAvailable == 0) return 0.0;
    for (const TPICNote& note : ReadNotes(FileHandle, PICNotesOffset()))
        if (note.Type == 20 && note.Text.find(key) != std::string::npos) return NoteValue(note.Text, blanks);
    return 0.0;
}

bool TImageFile::PICOpen()
{
    if (!FileHandle.Open(FFileName, TRandomAccessFile::TMode::ReadOnly))
        return Fail("TIMAGEFILE: Unable to open " + FFileName + ": " + std::strerror(errno));
    FileIsOpen = true;
    FFileSize = FileHandle.Size();
    // The file is open from here on, so the refusals below go through abandon, which closes it
    // first; a bare Fail would leave the handle open.
    auto abandon = [&](const std::string& message) {
        FileHandle.Close();
        FileIsOpen = false;
        return Fail(message);
    };
    uint8_t raw[kHeaderBytes];
    if (!FileHandle.ReadExactAt(0, raw, kHeaderBytes))
        return abandon("TIMAGEFILE: Unable to read BioRad PIC file " + FFileName);
    const TPICFileHeader header = DecodeHeader(raw);
    if (header.Signature != kSignature) return abandon("TIMAGEFILE: " + FFileName + " not a PIC file!");
    if (header.FrameWidth < 0 || header.FrameHeight < 0 || header.NumFrames < 0)
        return abandon("TIMAGEFILE: " + FFileName + " has a damaged PIC header");
    // Must come before the first use of PICNotesOffset, which reads the frame count from
    // PICHeader.
    PICHeader = header;
    // Only a ByteImage of 1 means 8-bit pixels; any other value is read as 16-bit.
    SetGeometry(uint64_t(header.FrameWidth), uint64_t(header.FrameHeight), header.ByteImage == 1 ? 8 : 16, 1);
    FNumFrames = header.NumFrames;
    // Equality passes, because a file without notes ends exactly where they would start. A header
    // that claims more frames than the file holds is refused here rather than at a later PICLoad.
    if (PICNotesOffset() > FFileSize)
        return abandon("TIMAGEFILE: the " + std::to_string(FNumFrames) + " frames of " + FFileName +
                       " reach beyond the end of the file");

    FXResolution = ReadPICNoteValue("AXIS_2", 3);
    if (FXResolution != 0) {
        FResolutionUnit = "um";
    } else {
        FXResolution = 1;
        FResolutionUnit.clear();
    }
    // Rows may be coarser than columns (a fast image); files without a Y note
    // have square pixels.
    FYResolution = ReadPICNoteValue("AXIS_3", 3);
    if (FYResolution == 0) FYResolution = FXResolution;
    FZResolution = ReadPICNoteValue("AXIS_4", 3);
    if (FZResolution != 0) {
        FResolutionUnit = "um";
    } else {
        FZResolution = 1.0;
        FResolutionUnit.clear();
    }
    float rate = float(ReadPICNoteValue("INFO_FRAME_RATE =", 2));
    // A missing rate counts as 1, which also keeps the division below from dividing by zero. A
    // rate of 4 gives a time step of 0.25.
    if (rate == 0) rate = 1;
    FTResolution = 1.0 / double(rate);

    Properties.push_back("Format: BIORAD PIC File");
    Properties.push_back(Format("Image Size: %u x %u (%u bits per pixel)", FFrameWidth, FFrameHeight, FPixelDepth));
    Properties.push_back(Format("Pixel resolution: %.4g %s ", FXResolution, FResolutionUnit.c_str()));
    // Notes of every type are listed here, not just the type-20 ones searched above.
    if (PICHeader.NotesAvailable != 0)
        for (const TPICNote& note : ReadNotes(FileHandle, PICNotesOffset())) Properties.push_back(note.Text);
    return true;
}

bool TImageFile::PICCreate()
{
    // The limits are checked before the open, because Create empties an existing file. A side of
    // 32768 would turn negative in the signed 16-bit header field, and PICOpen would refuse the
    // result.
    if (FFrameWidth > kMaxPICSide || FFrameHeight > kMaxPICSide || FPixelDepth > 16)
        return Fail("BIORAD: Unable to create " + FFileName +
                    ": PIC frames are at most 32767 x 32767 pixels of "
                    "8 or 16 bits");
    if (!FileHandle.Open(FFileName, TRandomAccessFile::TMode::Create))
        return Fail("BIORAD: Unable to create " + FFileName + ": " + std::strerror(errno));
    FileIsOpen = true;
    // Nothing is written yet: the header is only prepared in memory, PICSave raises the frame
    // count, and PICClose writes the header once that count is final.
    FNumFrames = 0;
    PICHeader.FrameWidth = int16_t(FFrameWidth);
    PICHeader.FrameHeight = int16_t(FFrameHeight);
    PICHeader.ByteImage = FPixelDepth <= 8 ? 1 : 0;
    PICHeader.NumFrames = 0;
    PICHeader.Signature = kSignature;
    PICHeader.NotesAvailable = 0;
    PICScaleFactor = 1.0f;
    return true;
}

// Frames count from 1: with 1000 bytes per frame, frame 3 starts at 76 + 2 * 1000 = 2076. The
// buffer must hold FNumBytesPerFrame bytes.
bool TImageFile::PICSave(int32_t frameNum, const void* buffer)
{
    if (frameNum > kMaxPICFrames)
        return Fail("BIORAD: frame " + std::to_string(frameNum) + " is beyond the " + std::to_string(kMaxPICFrames) +
                    " frames a PIC file holds");
    if (!FileHandle.WriteAt(kHeaderBytes + uint64_t(frameNum - 1) * FNumBytesPerFrame, buffer, FNumBytesPerFrame))
        return WriteFailed("BIORAD");
    // Taking the maximum lets frames be rewritten or saved out of order without shrinking the
    // count. The limit checked above makes frameNum fit the 16-bit header field.
    FNumFrames = std::max(FNumFrames, frameNum);
    PICHeader.NumFrames = int16_t(FNumFrames);
    return true;
}

// A frame number out of range just returns false without passing through Fail, unlike a buffer
// that is too small or a failed read.
bool TImageFile::PICLoad(int32_t frameNum, void* buffer, uint64_t bufferBytes)
{
    if (frameNum < 1 || frameNum > FNumFrames) return false;
    if (FNumBytesPerFrame > bufferBytes)
        return Fail("TIMAGEFILE: frame " + std::to_string(frameNum) + " of " + FFileName + " needs a buffer of " +
                    std::to_string(FNumBytesPerFrame) + " bytes");
    if (!FileHandle.ReadExactAt(kHeaderBytes + uint64_t(frameNum - 1) * FNumBytesPerFrame, buffer, FNumBytesPerFrame))
        return Fail("TIMAGEFILE: Unable to read frame " + std::to_string(frameNum) + " of " + FFileName);
    return true;
}

bool TImageFile::WritePICNote(uint64_t offset, const std::string& text, bool last)
{
    uint8_t raw[kNoteBytes] = {};
    le::Put(raw + 2, last ? 0u : 0xFFFFFFFFu, 4);
    le::Put(raw + 6, 1, 2);
    le::Put(raw + 10, 20, 2);
    // At most 79 bytes are copied into the zeroed record, so the text keeps a closing zero.
    std::memcpy(raw + 16, text.data(), std::min<std::size_t>(text.size(), kNoteTextBytes - 1));
    return FileHandle.WriteAt(offset, raw, kNoteBytes);
}

// Only a new file gets its header and notes here; one opened for reading is merely closed.
bool TImageFile::PICClose()
{
    bool ok = true;
    if (NewFile) {
        // Any nonzero value tells ReadPICNoteValue that there are notes to look for.
        PICHeader.NotesAvailable = -1;
        PICHeader.MagFactor = 1.0f;
        PICHeader.ILensMagnification = 1;
        PICHeader.NumFrames = int16_t(FNumFrames);
        const auto header = EncodeHeader(PICHeader);
        // Depends on the NumFrames set just above; a stale count would place the notes over frames
        // or beyond them.
        const uint64_t notes = PICNotesOffset();
        // The four notes lie 96 bytes apart, and only the last is marked as such, which is where
        // ReadNotes stops. Each number follows the count of blanks PICOpen asks for: three in the
        // AXIS notes, two after INFO_FRAME_RATE. The first failed write skips the rest.
        ok = FileHandle.WriteAt(0, header.data(), header.size()) &&
             WritePICNote(notes, "AXIS_2 001 0.000000e+001 " + FormatPICExponent(FXResolution) + " Microns", false) &&
             WritePICNote(notes + kNoteBytes,
                          "AXIS_3 001 0.000000e+001 " + FormatPICExponent(FYResolution) + " Microns", false) &&
             WritePICNote(notes + 2 * kNoteBytes,
                          "AXIS_4 001 0.000000e+001 " + FormatPICExponent(FZResolution) + " Microns", false) &&
             WritePICNote(notes + 3 * kNoteBytes, "INFO_FRAME_RATE = " + FormatPICExponent(1.0 / FTResolution), true);
        if (!ok) WriteFailed("BIORAD");
    }
    // Close runs in any case, but its failure counts only for a new file whose writes succeeded,
    // so one problem is not reported twice.
    if (!FileHandle.Close() && NewFile && ok) ok = WriteFailed("BIORAD");
    FileIsOpen = false;
    FNumFrames = 0;
    return ok;
}

} // namespace kestrava
