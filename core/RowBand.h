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

// The rows that changed as at most two bands: a stream that goes on from a
// frame's last rows to the next frame's first (into the same images) changed
// the bottom and the top of the image, not the rows between.
struct RowBands {
    RowBand First, Second;
    RowBands() = default;
    RowBands(RowBand band) : First(band) {} // NOLINT: a single band is a set of bands
    bool Empty() const { return First.Empty() && Second.Empty(); }
    bool Meets(int first, int end) const { return First.Meets(first, end) || Second.Meets(first, end); }
    // The smallest single band holding both.
    RowBand Hull() const
    {
        RowBand hull = First;
        hull.Include(Second);
        return hull;
    }
    // Joins `band` to the band it touches or overlaps, else keeps it apart
    // while there is room; a third apart band joins the nearer one.
    void Include(RowBand band)
    {
        if (band.Empty()) return;
        const auto touches = [](RowBand a, RowBand b) { return !a.Empty() && a.First <= b.End && b.First <= a.End; };
        if (First.Empty() || touches(First, band)) {
            First.Include(band);
        } else if (Second.Empty() || touches(Second, band)) {
            Second.Include(band);
        } else {
            const auto gap = [](RowBand a, RowBand b) { return std::max(a.First - b.End, b.First - a.End); };
            (gap(First, band) <= gap(Second, band) ? First : Second).Include(band);
        }
        if (touches(First, Second)) {
            First.Include(Second);
            Second = {};
        }
    }
    void Include(const RowBands& other)
    {
        Include(other.First);
        Include(other.Second);
    }
};
