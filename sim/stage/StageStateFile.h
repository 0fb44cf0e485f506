// The file through which the simulated stage tells the simulated acquisition board where
// it stands: little-endian IEEE doubles in micrometres, Z at offset 0 and, from an XY
// stage, X at offset 8 and Y at offset 16. The board reads it whenever it needs the
// focus or the specimen's place, so the file is rewritten in place. A focus drive and an
// XY stage on two controllers share one file, each writing only its own part; a file
// of 8 bytes has the XY stage at 0, 0.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

std::array<unsigned char, 8> EncodeStagePosition(double micrometres);
double DecodeStagePosition(const std::array<unsigned char, 8>& bytes);

// Reads the position back; nothing when the file is missing or shorter than 8 bytes.
std::optional<double> ReadStagePositionFile(const std::string& path);
// The XY part; nothing when the file is missing or holds no XY position.
std::optional<std::pair<double, double>> ReadStageXYPositionFile(const std::string& path);

class StageStateFile {
public:
    // Creates the file when needed; throws std::runtime_error when it cannot be opened.
    explicit StageStateFile(const std::string& path);
    ~StageStateFile();
    StageStateFile(const StageStateFile&) = delete;
    StageStateFile& operator=(const StageStateFile&) = delete;

    // One pwrite of all 8 bytes, so a reader never sees a half-written length.
    void Write(double micrometres);
    // One pwrite of X and Y (16 bytes at offset 8), so a reader sees both of one moment.
    void WriteXY(double xMicrometres, double yMicrometres);

private:
    int Fd = -1;
};
