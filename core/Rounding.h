// Whole numbers from measured or typed values: halves go to the even
// neighbour (the floating-point default), so 2.5 and 3.5 round to 2 and 4.
#pragma once

#include <cmath>

inline int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// The same rounding, kept in floating point for values that are range-checked
// before they become integers.
inline double RoundEven(double value) { return std::nearbyint(value); }
