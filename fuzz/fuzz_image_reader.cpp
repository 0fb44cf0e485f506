// Opens any byte string as an image file of one format and loads every frame
// it admits to. The reader must refuse what it cannot read, never read past a
// buffer, never size an allocation from an unchecked field.
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/ImageFile.h"
#include "fuzz/FuzzInputFile.h"

namespace {
#if defined(FUZZ_FORMAT_TIFF)
const char* Extension = ".tif";
#elif defined(FUZZ_FORMAT_PIC)
const char* Extension = ".pic";
#elif defined(FUZZ_FORMAT_STK)
const char* Extension = ".stk";
#else
const char* Extension = ".ics";
#endif
constexpr std::uint64_t MaxFrameBytes = 64ull << 20;
constexpr int MaxFramesLoaded = 8;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
#if defined(FUZZ_FORMAT_ICS)
    // The header and the data file: the first two bytes give the header's length.
    const std::size_t headerLength = size >= 2 ? (data[0] | (data[1] << 8)) : 0;
    const std::size_t header = std::min(headerLength, size >= 2 ? size - 2 : 0);
    const std::string path = WriteFuzzFile(".ics", data + 2, header);
    WriteFuzzFile(".ids", data + 2 + header, size >= 2 ? size - 2 - header : 0);
#else
    const std::string path = WriteFuzzFile(Extension, data, size);
#endif
    kestrava::TImageFile file;
    if (!file.OpenFile(path)) return 0;
    const std::uint64_t frameBytes = file.NumBytesPerFrame();
    if (frameBytes > 0 && frameBytes <= MaxFrameBytes) {
        std::vector<std::uint8_t> frame(frameBytes);
        for (int i = 1; i <= std::min(file.NumFrames(), MaxFramesLoaded); ++i)
            file.LoadFrame(i, frame.data(), frameBytes);
    }
    file.CloseFile();
    return 0;
}
