// ICS images, read only: the ".ics" text header describes the layout of the raw
// samples in the ".ids" file beside it. Each channel of each time point is one
// grey frame.

#include <algorithm>
#include <cstring>

#include "files/ImageFile.h"
#include "files/NumberText.h"

namespace kestrava {

namespace {
// The header is read into memory whole, so its size is checked against this limit before the
// string is sized.
constexpr uint64_t kMaxHeaderBytes = uint64_t(16) << 20;

// "cell.ics" gives "cell.ids", and a name without a dot gets the ending appended.
std::string DataFileName(const std::string& headerName)
{
    const std::size_t dot = headerName.rfind('.');
    return (dot == std::string::npos ? headerName : headerName.substr(0, dot)) + ".ids";
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}
} // namespace

bool TImageFile::ICSOpen()
{
    std::string header;
    {
        TRandomAccessFile headerFile;
        std::string why;
        if (!headerFile.OpenRegularForReading(FFileName, why))
            return Fail("TIMAGEFILE: Unable to open " + FFileName + ": " + why);
        const uint64_t size = headerFile.Size();
        if (size > kMaxHeaderBytes) return Fail("TIMAGEFILE: the ICS header " + FFileName + " is larger than 16 MiB");
        header.resize(size);
        if (!headerFile.ReadExactAt(0, header.data(), size)) return Fail("TIMAGEFILE: Unable to read " + FFileName);
    }
    TIcsLayout layout;
    std::string reason;
    if (!ParseIcsHeader(header, layout, reason)) return Fail("TIMAGEFILE: " + FFileName + ": " + reason);

    const std::string dataName = DataFileName(FFileName);
    // The data file is named by the header, not checked by whoever chose the header.
    if (!FileHandle.OpenRegularForReading(dataName, reason))
        return Fail("TIMAGEFILE: Unable to open " + dataName + ": " + reason);
    const uint64_t dataBytes = FileHandle.Size();
    if (dataBytes != layout.DataBytes) {
        FileHandle.Close();
        return Fail("TIMAGEFILE: " + dataName + " holds " + std::to_string(dataBytes) + " bytes; the header of " +
                    FFileName + " calls for " + std::to_string(layout.DataBytes));
    }
    FileIsOpen = true;
    FFileSize = dataBytes;
    IcsLayout = layout;
    // Channels are separated into frames of their own, so a frame is grey.
    SetGeometry(layout.Width, layout.Height, layout.Bits, 1);
    if (layout.SignificantBits != 0) FPixelDepth = layout.SignificantBits;
    FNumFrames = int32_t(layout.NumFrames);

    if (layout.XLabelled) {
        FXResolution = layout.XScale;
        FResolutionUnit = layout.XUnit;
    }
    if (layout.YLabelled) FYResolution = layout.YScale;
    FZResolution = 1.0;
    const std::string timeUnit = Lower(layout.TimeUnit);
    const auto& t = layout.TimeValues;
    if (t.size() > 1) {
        FTResolution = (t.back() - t.front()) / (double(t.size() - 1) * layout.Channels);
        if (timeUnit == "ms") FTResolution *= 0.001;
        if (!(FTResolution > 0)) FTResolution = 1.0;
    }
    const std::string shownTimeUnit = timeUnit == "ms" || layout.TimeUnit.empty() ? "s" : layout.TimeUnit;

    Properties.push_back("Format: Nikon ICS File");
    Properties.push_back(Format("Image Size: %u x %u (%u bits per pixel)", FFrameWidth, FFrameHeight, FPixelDepth));
    Properties.push_back(Format("Pixel resolution: %.4g %s ", FXResolution, FResolutionUnit.c_str()));
    Properties.push_back(Format("Frame Interval: %.4g %s ", FTResolution, shownTimeUnit.c_str()));
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find_first_of("\r\n", start);
        if (end == std::string::npos) end = header.size();
        if (end > start) Properties.push_back(header.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

bool TImageFile::ICSLoad(int32_t frameNum, void* buffer, uint64_t bufferBytes)
{
    // A closed file has FNumFrames at 0, so every number is refused. This path sets no error
    // message.
    if (frameNum < 1 || frameNum > FNumFrames) return false;
    if (FNumBytesPerFrame > bufferBytes)
        return Fail("TIMAGEFILE: frame " + std::to_string(frameNum) + " of " + FFileName + " needs a buffer of " +
                    std::to_string(FNumBytesPerFrame) + " bytes");
    const TIcsLayout& l = IcsLayout;
    // Frame numbers start at 1 for callers and at 0 in the layout.
    const uint64_t origin = l.FrameOrigin(uint64_t(frameNum) - 1);
    const uint64_t rowBytes = uint64_t(l.Width) * l.BytesPerSample;
    auto* out = static_cast<uint8_t*>(buffer);
    const std::string unreadable = "TIMAGEFILE: Unable to read frame " + std::to_string(frameNum) + " of " + FFileName;
    // With 16-bit samples and a width of 512 this needs strides of 2 and 1024. The frame is then
    // one unbroken block and is read straight into the caller's buffer.
    if (l.XStride == l.BytesPerSample && l.YStride == rowBytes) // one channel stored as a plain frame
        return FileHandle.ReadExactAt(origin, out, FNumBytesPerFrame) || Fail(unreadable);
    // The frame is read line by line along its axis of smaller stride, so each
    // read spans one line's samples (a file stored with x as the slower axis is
    // read by columns, not one whole frame's span per row).
    const bool byColumns = l.YStride < l.XStride;
    const uint32_t lines = byColumns ? l.Width : l.Height, along = byColumns ? l.Height : l.Width;
    const uint64_t lineStride = byColumns ? l.XStride : l.YStride, step = byColumns ? l.YStride : l.XStride;
    // Ends at the last sample rather than after a full stride. With two interleaved 16-bit
    // channels and 512 columns, step is 4 and the line is 511 * 4 + 2 = 2046 bytes. A whole 2048
    // would run past the end of the file on the second channel's last line.
    std::vector<uint8_t> line((uint64_t(along) - 1) * step + l.BytesPerSample);
    for (uint32_t i = 0; i < lines; ++i) {
        if (!FileHandle.ReadExactAt(origin + i * lineStride, line.data(), line.size())) return Fail(unreadable);
        for (uint32_t j = 0; j < along; ++j) {
            // The output is always row by row. When reading by columns, i is the x position and j
            // the y position.
            const uint64_t pixel = byColumns ? uint64_t(j) * l.Width + i : uint64_t(i) * l.Width + j;
            std::memcpy(out + pixel * l.BytesPerSample, line.data() + j * step, l.BytesPerSample);
        }
    }
    return true;
}

// Resetting the frame count makes later loads fail, while the geometry and the properties stay
// readable.
bool TImageFile::ICSClose()
{
    FileHandle.Close();
    FileIsOpen = false;
    FNumFrames = 0;
    return true;
}

} // namespace kestrava
