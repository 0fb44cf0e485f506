// The screen sizes the window tests' offscreen desktop has, left to right.
#pragma once

#include <QSize>
#include <array>

inline constexpr std::array<QSize, 4> TestScreenSizes{QSize(1280, 720), QSize(1366, 768), QSize(1600, 1000),
                                                      QSize(1920, 1080)};

// A full-HD screen at 200 % desktop scaling, beside the others: the window
// sees a screen of half the size, with everything drawn twice as large.
inline constexpr QSize ScaledScreenPixels{1920, 1080};
inline constexpr int ScaledScreenPercent = 200;
