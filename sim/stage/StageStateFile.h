// The file through which the simulated stage tells the simulated acquisition board its
// Z position: 8 bytes at offset 0, a little-endian IEEE double, in micrometres. The
// board reads it whenever it needs the focus, so the file is rewritten in place.
#pragma once

#include <array>
#include <optional>
#include <string>

std::array<unsigned char, 8> EncodeStagePosition(double micrometres);
double DecodeStagePosition(const std::array<unsigned char, 8>& bytes);

// Reads the position back; nothing when the file is missing or shorter than 8 bytes.
std::optional<double> ReadStagePositionFile(const std::string& path);

class StageStateFile {
public:
    // Creates the file when needed; throws std::runtime_error when it cannot be opened.
    explicit StageStateFile(const std::string& path);
    ~StageStateFile();
    StageStateFile(const StageStateFile&) = delete;
    StageStateFile& operator=(const StageStateFile&) = delete;

    // One pwrite of all 8 bytes, so a reader never sees a half-written length.
    void Write(double micrometres);

private:
    int Fd = -1;
};
