// Limits the whole scan engine shares.
#pragma once

// PMT channels acquired at once: the input stream, the images, the panels.
constexpr int MaxChannels = 4;

// Laser lines the laser module drives.
constexpr int MaxLaserLines = 8;
