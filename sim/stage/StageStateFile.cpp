/*
 * Stores stage positions as 8-byte doubles at fixed offsets. Writer and readers share one encode
 * and decode pair, so they agree on the byte order whatever the host's own is. The readers open
 * and close the file on each call, while StageStateFile holds one descriptor for its lifetime.
 * Explicit offsets mean that no file position is shared and that Z and XY can be written in either
 * order.
 */
#include "sim/stage/StageStateFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

std::array<unsigned char, 8> EncodeStagePosition(double micrometres)
{
    const auto bits = std::bit_cast<std::uint64_t>(micrometres);
    std::array<unsigned char, 8> bytes{};
    // Lowest byte first: 1.0 has the bits 0x3FF0000000000000, so bytes 6 and 7 become 0xF0 and
    // 0x3F and the others 0.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    return bytes;
}

double DecodeStagePosition(const std::array<unsigned char, 8>& bytes)
{
    std::uint64_t bits = 0;
    // Widened before the shift, because an int cannot be shifted by up to 56 bits.
    for (std::size_t i = 0; i < bytes.size(); ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
    return std::bit_cast<double>(bits);
}

std::optional<double> ReadStagePositionFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<unsigned char, 8> bytes{};
    const ssize_t count = ::pread(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
    if (count != static_cast<ssize_t>(bytes.size())) return std::nullopt;
    return DecodeStagePosition(bytes);
}

std::optional<std::pair<double, double>> ReadStageXYPositionFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    const ssize_t count = ::pread(fd, bytes.data(), bytes.size(), 8);
    ::close(fd);
    // Needs a file of at least 24 bytes; one with only Z reads 0 bytes here.
    if (count != static_cast<ssize_t>(bytes.size())) return std::nullopt;
    std::array<unsigned char, 8> x{}, y{};
    std::copy_n(bytes.begin(), 8, x.begin());
    std::copy_n(bytes.begin() + 8, 8, y.begin());
    return std::pair{DecodeStagePosition(x), DecodeStagePosition(y)};
}

// There is no O_TRUNC, since truncating would wipe the part another controller has written.
StageStateFile::StageStateFile(const std::string& path) : Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644))
{
    if (Fd < 0) throw std::runtime_error("Cannot open the stage state file " + path + ": " + std::strerror(errno));
}

StageStateFile::~StageStateFile() { ::close(Fd); }

void StageStateFile::Write(double micrometres)
{
    const auto bytes = EncodeStagePosition(micrometres);
    // A failed write leaves the board at the previous depth; the stage itself goes on.
    [[maybe_unused]] const ssize_t count = ::pwrite(Fd, bytes.data(), bytes.size(), 0);
}

void StageStateFile::WriteXY(double xMicrometres, double yMicrometres)
{
    const auto x = EncodeStagePosition(xMicrometres), y = EncodeStagePosition(yMicrometres);
    std::array<unsigned char, 16> bytes{};
    std::copy(x.begin(), x.end(), bytes.begin());
    std::copy(y.begin(), y.end(), bytes.begin() + 8);
    // If XY is written first, the skipped bytes 0 to 7 read as zeros, which decode to a Z of 0.
    [[maybe_unused]] const ssize_t count = ::pwrite(Fd, bytes.data(), bytes.size(), 8);
}
