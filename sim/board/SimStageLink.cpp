/*
 * Turns a small position file into a cached stage place. Place() rereads the file only when the
 * cached reading is missing or too old, then lays directly set values over a copy, with Z and the
 * XY pair replaced independently. Configure() must come first for a file to be used, and it drops
 * both the overrides and the cache.
 */
#include "sim/board/SimStageLink.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "sim/board/SimClock.h"

namespace simboard {
namespace {

constexpr std::int64_t kRereadTicks = kTimebaseHz / 200; // 5 ms

double DecodeLittleEndian(const unsigned char* bytes)
{
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

StagePlace ReadStageFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char bytes[24] = {};
    file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    const std::streamsize got = file.gcount();
    StagePlace place;
    // A short file fills only what it holds: 8 to 23 bytes give Z alone, and fewer leave all at 0.
    if (got >= 8) place.z = DecodeLittleEndian(bytes);
    if (got >= 24) {
        place.x = DecodeLittleEndian(bytes + 8);
        place.y = DecodeLittleEndian(bytes + 16);
    }
    return place;
}

void StageLink::Configure(const std::string& filePath)
{
    path = filePath;
    directZ = directXY = false;
    direct = read = {};
    lastRead = -1;
}

void StageLink::SetDirect(double zUm)
{
    directZ = true;
    direct.z = zUm;
}

void StageLink::SetDirectXY(double xUm, double yUm)
{
    directXY = true;
    direct.x = xUm;
    direct.y = yUm;
}

StagePlace StageLink::Place(std::int64_t nowTicks)
{
    // A clock that has gone backwards also forces a reread.
    if (!path.empty() && (lastRead < 0 || nowTicks - lastRead >= kRereadTicks || nowTicks < lastRead)) {
        read = ReadStageFile(path);
        lastRead = nowTicks;
    }
    StagePlace place = read;
    if (directZ) place.z = direct.z;
    if (directXY) {
        place.x = direct.x;
        place.y = direct.y;
    }
    return place;
}

} // namespace simboard
