// A band of image rows that changed: what the engine tells the display after
// placing samples, so that only the bitmap rows those image rows fall on are
// drawn again.
#pragma once

#include <algorithm>
#include <limits>

struct RowBand {
    int First = 0; // first image row
    int End = 0;   // one past the last
    bool Empty() const { return End <= First; }
    bool Meets(int first, int end) const { return first < End && First < end; }
    void Include(RowBand other)
    {
        if (other.Empty()) return;
        if (Empty()) {
            *this = other;
            return;
        }
        First = std::min(First, other.First);
        End = std::max(End, other.End);
    }
    bool operator==(const RowBand&) const = default;
};

// Every row: a change the rows alone cannot describe (a new image, a loaded section).
constexpr RowBand AllRows{0, std::numeric_limits<int>::max()};
