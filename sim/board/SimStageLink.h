// The Z of the simulated stage controller reaches the board through a small
// file (8 bytes: little-endian IEEE double, micrometres) that the controller
// rewrites on every move. The board re-reads it at most every few milliseconds
// of simulated time; a missing or short file means Z 0.
#pragma once

#include <cstdint>
#include <string>

namespace simboard {

class StageLink {
public:
    void Configure(const std::string& path); // empty: no file
    void SetDirect(double zUm);              // takes over from the file until Configure
    double Z(std::int64_t nowTicks);         // current stage Z in um

private:
    std::string path;
    bool direct = false;
    double z = 0;
    std::int64_t lastRead = -1;
};

double ReadStageFile(const std::string& path);

} // namespace simboard
