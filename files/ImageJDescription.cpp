#include "files/ImageJDescription.h"

#include <QString>

namespace kestrava {

std::string ImageJDescription(const ImageJHyperstack& s)
{
    const auto number = [](double v) { return QString::number(v, 'g', 15).toStdString(); };
    std::string text = "ImageJ=1.11a\n";
    text += "images=" + std::to_string(s.Channels * s.Slices * s.Frames) + "\n";
    if (s.Channels > 1) text += "channels=" + std::to_string(s.Channels) + "\n";
    if (s.Slices > 1) text += "slices=" + std::to_string(s.Slices) + "\n";
    if (s.Frames > 1) text += "frames=" + std::to_string(s.Frames) + "\n";
    text += "hyperstack=true\n";
    text += std::string("mode=") + (s.Channels > 1 ? "composite" : "grayscale") + "\n";
    if (s.Calibrated) text += "unit=micron\n";
    if (s.Calibrated && s.RowSeconds > 0) text += "yunit=sec\n";
    if (s.SpacingMicrons > 0) text += "spacing=" + number(s.SpacingMicrons) + "\n";
    if (s.FrameIntervalSeconds > 0) text += "finterval=" + number(s.FrameIntervalSeconds) + "\n";
    text += "loop=false\n";
    return text;
}

} // namespace kestrava
