// Loads any byte string as the raw section file, each section it claims.
#include <cstdint>

#include "core/RawSectionStore.h"
#include "fuzz/FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = WriteFuzzFile(".raw", data, size);
    for (int section : {0, 1, 3, -1}) {
        RawSection loaded;
        std::string error;
        LoadRawImage(path, section, loaded, error);
    }
    return 0;
}
