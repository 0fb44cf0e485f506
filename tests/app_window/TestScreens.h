// The screen sizes the window tests' offscreen desktop has, left to right.
#pragma once

#include <QSize>
#include <array>

inline constexpr std::array<QSize, 4> TestScreenSizes{QSize(1280, 720), QSize(1366, 768), QSize(1600, 1000),
                                                      QSize(1920, 1080)};
