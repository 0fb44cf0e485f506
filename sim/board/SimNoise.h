// Seeded noise for the detector model. A small table of standard normal values
// indexed by a fast generator keeps per-sample noise to a table load, and the
// sequence depends only on the seed and on how many samples were drawn, never
// on how the samples were split between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace simboard {

class NoiseSource {
public:
    static constexpr int kTableBits = 12;

    explicit NoiseSource(std::uint64_t seed = 1);
    void Seed(std::uint64_t seed);

    // One standard normal value.
    float Normal()
    {
        if (bitsLeft < kTableBits) {
            bits = Next();
            bitsLeft = 60;
        }
        const float v = table[bits & ((1u << kTableBits) - 1)];
        bits >>= kTableBits;
        bitsLeft -= kTableBits;
        return v;
    }

    // The next `count` standard normal values, the same as `count` calls of
    // Normal(): whole generator words are cut into draws without a test per draw.
    void Fill(float* out, std::size_t count);

private:
    static constexpr int kDrawsPerWord = 60 / kTableBits;
    float Draw(std::uint64_t word, int k) const { return table[(word >> (k * kTableBits)) & ((1u << kTableBits) - 1)]; }

    std::uint64_t Next()
    {
        // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }

    std::uint64_t state = 1;
    std::uint64_t bits = 0;
    int bitsLeft = 0;
    std::array<float, 1u << kTableBits> table{};
};

} // namespace simboard
