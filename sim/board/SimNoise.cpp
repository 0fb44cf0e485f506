#include "sim/board/SimNoise.h"

#include <cmath>

namespace simboard {

NoiseSource::NoiseSource(std::uint64_t seed)
{
    // Quantiles of the normal distribution at evenly spaced probabilities, so the
    // table has exactly the right spread; found by bisection on erfc once.
    const int n = static_cast<int>(table.size());
    for (int i = 0; i < n / 2; ++i) {
        const double p = (i + 0.5) / n; // lower tail probability
        double lo = -10, hi = 0;
        for (int iter = 0; iter < 60; ++iter) {
            const double mid = 0.5 * (lo + hi);
            (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
        }
        table[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * (lo + hi));
        table[static_cast<std::size_t>(n - 1 - i)] = -table[static_cast<std::size_t>(i)];
    }
    Seed(seed);
}

void NoiseSource::Seed(std::uint64_t seed)
{
    state = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    if (state == 0) state = 1;
    bits = 0;
    bitsLeft = 0;
}

void NoiseSource::Fill(float* out, std::size_t count)
{
    std::size_t k = 0;
    while (k < count && bitsLeft >= kTableBits) out[k++] = Normal(); // the rest of the current word
    for (; k + kDrawsPerWord <= count; k += kDrawsPerWord) {
        const std::uint64_t word = Next();
        for (int d = 0; d < kDrawsPerWord; ++d) out[k + static_cast<std::size_t>(d)] = Draw(word, d);
    }
    bitsLeft = 0; // every word so far is used up
    while (k < count) out[k++] = Normal();
}

} // namespace simboard
