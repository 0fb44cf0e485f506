// Where the simulated stage controllers stand reaches the board through a small
// file of little-endian IEEE doubles in micrometres: Z at offset 0, and the XY
// stage's X and Y at offsets 8 and 16. The controllers rewrite it on every move;
// the board re-reads it at most every few milliseconds of simulated time. A
// missing file means 0 everywhere; a file of 8 bytes has the XY stage at 0, 0.
#pragma once

#include <cstdint>
#include <string>

namespace simboard {

struct StagePlace {
    double x = 0, y = 0, z = 0; // um
};

class StageLink {
public:
    void Configure(const std::string& path); // empty: no file
    void SetDirect(double zUm);              // Z taken over from the file until Configure
    void SetDirectXY(double xUm, double yUm); // X and Y, likewise
    double Z(std::int64_t nowTicks) { return Place(nowTicks).z; }
    // Where the stage is: the specimen point under the field centre is (x, y).
    StagePlace Place(std::int64_t nowTicks);

private:
    std::string path;
    bool directZ = false, directXY = false;
    StagePlace direct;
    StagePlace read;
    std::int64_t lastRead = -1;
};

StagePlace ReadStageFile(const std::string& path);

} // namespace simboard
