/*
 * Saves a fuzz input under a name made of process id and extension, so a repeated extension
 * overwrites the earlier file.
 */
#include "fuzz/FuzzInputFile.h"

#include <cstdio>
#include <unistd.h>

std::string WriteFuzzFile(const std::string& extension, const std::uint8_t* data, std::size_t size)
{
    const std::string path = "/tmp/kestrava-fuzz-" + std::to_string(getpid()) + extension;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}
