#pragma once
// Shared fixtures of the image file tests: a private temporary folder, frames with
// recognisable values, raw byte access, and libtiff as the independent reader and writer.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/ImageFile.h"

namespace kestrava::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::string Path(const std::string& name) const { return (root_ / name).string(); }
    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
};

// 16-bit values that differ per frame, row and column and use the high byte.
std::vector<uint16_t> Frame16(uint32_t width, uint32_t height, uint32_t seed, uint32_t components = 1);
std::vector<uint8_t> Frame8(uint32_t width, uint32_t height, uint32_t seed);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
uint64_t Get(const std::vector<uint8_t>& bytes, uint64_t offset, unsigned width);
void Put(std::vector<uint8_t>& bytes, uint64_t offset, uint64_t value, unsigned width);

// Writes frames with TImageFile and closes the file; fails the test on any error.
void WriteWithComponent(const std::string& path, uint32_t width, uint32_t height, uint32_t depth,
                        const std::vector<std::vector<uint16_t>>& frames, int32_t numFramesExpected,
                        double xResolution = 1.0, const std::string& unit = "", const std::string& description = "");

// One page as libtiff reads it.
struct TLibTiffPage {
    uint32_t Width = 0, Height = 0;
    uint16_t Bits = 0, Samples = 0, Unit = 0;
    float XResolution = 0, YResolution = 0;
    bool HasDescription = false;
    std::string Description;
    std::vector<uint8_t> Pixels;
};
struct TLibTiffFile {
    bool BigTiff = false;
    std::vector<TLibTiffPage> Pages;
};
TLibTiffFile ReadWithLibTiff(const std::string& path);

struct TLibTiffWrite {
    bool BigTiff = false;
    uint32_t Width = 0, Height = 0;
    uint16_t Bits = 16, Samples = 1;
    uint32_t RowsPerStrip = 0; // 0: libtiff's default
    bool WithResolution = true;
    float XResolution = 2.0f, YResolution = 2.0f; // pixels per unit
    uint16_t Unit = 0;                            // 0: no ResolutionUnit entry
    std::string DateTime, Artist, Copyright, Description;
};
// Writes pages of raw bytes with libtiff.
void WriteWithLibTiff(const std::string& path, const TLibTiffWrite& setup,
                      const std::vector<std::vector<uint8_t>>& pages);

// Every prefix of a valid file and many copies with random bytes changed near the
// given offsets: each either opens or is refused with a message, and every frame
// either loads or is refused with a message. Sanitizer builds make any read past a
// buffer fatal here.
void ExerciseDamagedCopies(const std::string& path, const std::vector<uint8_t>& valid,
                           const std::vector<uint64_t>& hotOffsets, int rounds = 1500);

template <typename T>
std::vector<uint8_t> AsBytes(const std::vector<T>& values)
{
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    return std::vector<uint8_t>(p, p + values.size() * sizeof(T));
}

// What the info and convert commands printed and returned.
struct CommandRun {
    int status = -1;
    std::string out, err;
};
CommandRun RunInfo(const std::string& path);
CommandRun RunConvert(const std::string& input, const std::string& output, bool overwrite = false);

} // namespace kestrava::test
