/*
 * Supplies the stage height, either set directly or read from a file. Z keeps the last reading and
 * returns to the file once 5 ms of simulated time have passed.
 */
#include "sim/board/SimStageLink.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "sim/board/SimClock.h"

namespace simboard {
namespace {
constexpr std::int64_t kRereadTicks = kTimebaseHz / 200; // 5 ms
}

double ReadStageFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char bytes[8];
    if (!file.read(reinterpret_cast<char*>(bytes), 8)) return 0.0;
    std::uint64_t bits = 0;
    // Starts from the last byte, the most significant, so the result does not depend on the host's
    // byte order.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
    double z;
    std::memcpy(&z, &bits, sizeof z);
    return std::isfinite(z) ? z : 0.0;
}

void StageLink::Configure(const std::string& filePath)
{
    path = filePath;
    direct = false;
    z = 0;
    lastRead = -1;
}

void StageLink::SetDirect(double zUm)
{
    direct = true;
    z = zUm;
}

double StageLink::Z(std::int64_t nowTicks)
{
    if (direct || path.empty()) return z;
    // The last test covers a clock that was set back.
    if (lastRead < 0 || nowTicks - lastRead >= kRereadTicks || nowTicks < lastRead) {
        z = ReadStageFile(path);
        lastRead = nowTicks;
    }
    return z;
}

} // namespace simboard
