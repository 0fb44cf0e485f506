#pragma once
// The image file component: creates, writes, opens and reads multi-frame image
// files one frame at a time (TIFF and BigTIFF, Bio-Rad PIC, Universal Imaging STK,
// and ICS for reading). The format follows the file name's extension. Failures
// return false and leave a text in ErrorMessage(); nothing is thrown.
//
// Plain C++ over POSIX files with 64-bit offsets; no GUI or Qt types, so the
// component can be used by the main window, the command-line tools and fuzzers alike.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/IcsHeader.h"
#include "files/ImageJDescription.h"
#include "files/ImageFileRecords.h"
#include "files/ImageMetadata.h"
#include "files/RandomAccessFile.h"

namespace kestrava {

// A file name's extension with its dot, in lower case ("" when it has none).
std::string LowerExtension(const std::string& fileName);

class TImageFile;
// Loads a frame into the buffer, growing it once when the frame is larger than
// the buffer (frames of one file may differ in size).
bool LoadFrameGrowingBuffer(TImageFile& file, int32_t frame, std::vector<uint8_t>& buffer);

class TImageFile {
public:
    TImageFile();
    ~TImageFile(); // closes an open file without finishing it
    TImageFile(const TImageFile&) = delete;
    TImageFile& operator=(const TImageFile&) = delete;

    bool OpenFile(const std::string& FileName);
    // PixelDepth is rounded up to a multiple of 8. NumFramesExpected chooses between
    // a one-frame and a multi-page TIFF and between classic TIFF and BigTIFF.
    bool CreateFile(const std::string& FileName, int32_t FrameWidth, int32_t FrameHeight, int32_t PixelDepth,
                    int32_t ComponentsPerPixel, int32_t NumFramesExpected);
    bool CloseFile();

    // Frames are numbered from 1. The buffer holds the frame as stored; the two-argument
    // form assumes it holds NumBytesPerFrame() bytes as they are before the call. A
    // frame larger than the buffer is refused; the geometry then describes that frame,
    // so the caller can size a buffer and ask again.
    bool LoadFrame(int32_t FrameNum, void* PFrameBuf);
    bool LoadFrame(int32_t FrameNum, void* PFrameBuf, uint64_t BufferBytes);
    bool SaveFrame(int32_t FrameNum, const void* PFrameBuf);
    // One signed 32-bit value per component value, zero-extended from the stored size.
    bool LoadFrame32(int32_t FrameNum, int32_t* PFrameBuf);
    bool LoadFrame32(int32_t FrameNum, int32_t* PFrameBuf, uint64_t BufferValues);
    // Keeps the low bytes of each value that fit the stored size, without clamping.
    bool SaveFrame32(int32_t FrameNum, const int32_t* PFrameBuf);

    const std::string& FileName() const { return FFileName; }
    TFileType FileType() const { return FFileType; }
    bool IsOpen() const { return FileIsOpen; }
    uint32_t FrameWidth() const { return FFrameWidth; }
    uint32_t FrameHeight() const { return FFrameHeight; }
    uint32_t PixelDepth() const { return FPixelDepth; }
    uint32_t ComponentsPerPixel() const { return FComponentsPerPixel; }
    uint32_t NumBytesPerPixel() const { return FNumBytesPerPixel; }
    uint32_t NumPixelsPerFrame() const { return FNumPixelsPerFrame; }
    uint32_t NumBytesPerFrame() const { return FNumBytesPerFrame; }
    int32_t NumFrames() const { return FNumFrames; }
    const std::string& ErrorMessage() const { return FErrorMessage; }
    const std::string& Description() const { return FDescription; }
    const TImageFileDirectory& Directory() const { return IFD; }
    const TTiffHeader& TiffHeader() const { return TIFFHeader; }
    // Channels of an ICS file being read, whose frames run channel fastest, then time.
    uint32_t IcsChannels() const { return FFileType == TFileType::ICSFile ? IcsLayout.Channels : 1; }

    const std::string& ResolutionUnit() const { return FResolutionUnit; }
    void SetResolutionUnit(const std::string& unit) { FResolutionUnit = unit; }
    double XResolution() const { return FXResolution; }
    void SetXResolution(double value) { FXResolution = value; }
    double YResolution() const { return FYResolution; }
    void SetYResolution(double value) { FYResolution = value; }
    double ZResolution() const { return FZResolution; }
    void SetZResolution(double value) { FZResolution = value; }
    double TResolution() const { return FTResolution; }
    void SetTResolution(double value) { FTResolution = value; }
    // Where and when each plane of an STK file being written was taken (Z from
    // the first plane, time in ms since the Unix epoch). Without them the
    // planes lie ZResolution apart and are dated when the file is written.
    struct PlaneStamp {
        double ZFromFirstMicrons = 0.0;
        int64_t UnixMilliseconds = 0;
    };
    void SetPlaneStamps(std::vector<PlaneStamp> stamps) { FPlaneStamps = std::move(stamps); }
    // The ImageDescription a TIFF being written carries in its first directory
    // (and no other); none when empty. Set any time before CloseFile.
    void SetImageDescription(const std::string& text) { FWriteDescription = text; }
    // ImageJ's labels and Info a TIFF being written carries beside its
    // description, in its first directory; none when empty.
    void SetImageJMetadata(ImageJMetadataBlock block) { FWriteImageJ = std::move(block); }
    const std::string& Software() const { return FSoftware; }
    void SetSoftware(const std::string& text) { FSoftware = text; }

    // Descriptive lines filled when a file is opened.
    std::vector<std::string> Properties;
    // What an OME-XML or ImageJ description of the file opened said (sizes in um).
    bool HasMetadata() const { return FHasMetadata; }
    const ImageMetadata& Metadata() const { return FMetadata; }

private:
    bool Fail(const std::string& message);
    // Stores the geometry and its derived sizes; false when a frame would reach 4 GiB.
    bool SetGeometry(uint64_t width, uint64_t height, uint64_t depth, uint64_t components);
    void PickFileType(const std::string& fileName, bool forCreate);
    void ClearDirectoryOffsets();
    uint64_t DirectoryOffset(std::size_t index) const;
    void RecordDirectoryOffset(std::size_t index, uint64_t offset);
    void ClearStripTable();

    // TIFF writing
    bool TIFFCreate(int32_t numFramesExpected);
    bool TIFFSave(int32_t frameNum, const void* buffer);
    bool TIFFClose();
    bool CheckWritableGeometry(uint64_t stkPlanes);
    bool WriteTIFFHeader(uint64_t firstDirectory);
    bool WriteIFD(int32_t frameNum, bool last);
    bool WriteDescription();
    bool WriteImageJMetadata(uint64_t at);
    bool SupportedPhotometric(uint64_t photometric, uint64_t components, uint64_t depth);
    void InvertMinIsWhite(void* buffer) const;
    // "<component>: Unable to write FILE: <the system's reason>", false.
    bool WriteFailed(const char* component = "TIMAGEFILE");

    // TIFF reading
    bool TIFFOpen();
    bool TIFFLoad(int32_t frameNum, void* buffer, uint64_t bufferBytes);
    bool ReadTIFFHeader();
    bool ReadIFD(uint64_t offset);
    bool SupportedSamples(uint64_t compression, uint64_t planar, uint64_t sampleFormat);
    bool ReadDirectoryEntries(uint64_t offset, std::vector<TIFDEntry>& entries);
    bool ReadTagValues(const TIFDEntry& entry, uint64_t maxCount, std::vector<uint64_t>& values);
    bool ReadTagText(const TIFDEntry& entry, std::string& text);
    double ReadRational(const TIFDEntry& entry);
    bool ReadStripTable(const std::vector<TIFDEntry>& entries);
    bool CheckReadGeometry();
    bool ReadStrips(void* buffer, uint64_t bufferBytes, int32_t frameNum);
    ImageJPageText ReadImageJPageText(uint64_t directory);
    void TakeDescribedMetadata(const std::string& description, const ImageJPageText& imagejText = {});
    void ApplyDescribedSizes();
    void AddMetadataProperties(const std::string& ignored);

    // Bio-Rad PIC
    bool PICOpen();
    bool PICCreate();
    bool PICSave(int32_t frameNum, const void* buffer);
    bool PICLoad(int32_t frameNum, void* buffer, uint64_t bufferBytes);
    bool PICClose();
    uint64_t PICNotesOffset() const;
    double ReadPICNoteValue(const std::string& key, int blanks);
    bool WritePICNote(uint64_t offset, const std::string& text, bool last);

    // Universal Imaging STK
    bool STKCreate(int32_t numFramesExpected);
    bool STKSave(int32_t frameNum, const void* buffer);
    bool STKLoad(int32_t frameNum, void* buffer, uint64_t bufferBytes);
    bool STKClose();
    bool CheckSTKPlanes(int32_t numPlanes);
    bool CheckSTKPlanesInFile();
    bool WriteSTKPlaneTable();
    void ReadSTKZStep();

    // ICS (reading only)
    bool ICSOpen();
    bool ICSLoad(int32_t frameNum, void* buffer, uint64_t bufferBytes);
    bool ICSClose();

    bool NewFile = false;
    TFileType FFileType = TFileType::PICFile;
    TRandomAccessFile FileHandle;
    bool FileIsOpen = false;
    uint64_t FFileSize = 0; // length of a file opened for reading, to check every offset against
    std::string FFileName;
    uint32_t FFrameWidth = 0;
    uint32_t FFrameHeight = 0;
    uint32_t FPixelDepth = 0;
    uint32_t FComponentsPerPixel = 0;
    uint32_t FNumBytesPerPixel = 0;
    uint32_t FNumPixelsPerFrame = 0;
    uint32_t FNumBytesPerFrame = 0;
    int32_t FNumFrames = 0;
    double FXResolution = 1.0;
    double FYResolution = 1.0;
    double FZResolution = 1.0;
    double FTResolution = 1.0;
    std::string FResolutionUnit;
    std::string FDescription;
    std::string FWriteDescription;
    uint64_t FDescriptionOffset = 0; // where the written description lies; 0 before CloseFile
    ImageJMetadataBlock FWriteImageJ;
    uint64_t FImageJBytesOffset = 0, FImageJCountsOffset = 0; // where they lie; 0 before CloseFile
    uint64_t FUIC2Offset = 0;
    std::vector<PlaneStamp> FPlaneStamps;
    bool FHasMetadata = false;
    ImageMetadata FMetadata; // where an STK file's per-plane table lies; 0 before CloseFile
    std::string FErrorMessage;
    bool TIFSingleFrame = false;
    std::string FSoftware;
    TPICFileHeader PICHeader;
    float PICScaleFactor = 1.0f;
    TTiffHeader TIFFHeader;
    bool UICSTKFormat = false;
    // Directory offset of frame k at index k - 1 (0: not written yet), up to 1,000,001 entries.
    std::vector<uint64_t> FIFDPointerList;
    std::size_t FIFDPointersUsed = 0; // entries that may be non-zero
    TImageFileDirectory IFD;
    tiff::TStripPlan WriterPlan;
    TIcsLayout IcsLayout;
};

} // namespace kestrava
