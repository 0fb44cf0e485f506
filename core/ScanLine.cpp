/*
 * Settles which line is scanned and turns it into the flat area the waveform sweeps. LineToScan
 * fills in a line of no length from the scan's area, then has LineInsideArea fit it to the whole
 * field, not to that area.
 */
#include "core/ScanLine.h"

#include <algorithm>

#include "core/ScanGeometry.h"

ScanLine CentreLineOf(const TScanArea& area) { return {(area.Top + area.Bottom) / 2.0, area.Left, area.Right}; }

bool LineWithinArea(const ScanLine& line, const TScanArea& area)
{
    return line.Y >= area.Top && line.Y <= area.Bottom && line.Left >= area.Left && line.Right <= area.Right;
}

ScanLine LineInsideArea(const ScanLine& line, const TScanArea& area)
{
    if (!line.HasLength() || area.Right <= area.Left) return CentreLineOf(area);
    // In an area from 0 to 100, a line from 80 to 120 keeps its 40 and moves to 60..100.
    const double length = std::min(line.Length(), area.Right - area.Left);
    // Moved back in, its length kept where the area has room for it.
    const double left = std::clamp(line.Left, area.Left, area.Right - length);
    // min and max order the bounds, which clamp requires, should Top exceed Bottom.
    return {std::clamp(line.Y, std::min(area.Top, area.Bottom), std::max(area.Top, area.Bottom)), left,
            left + length};
}

ScanLine LineToScan(const ScanLine& line, const TScanArea& area, double fullFieldWidthMicrons)
{
    return LineInsideArea(line.HasLength() ? line : CentreLineOf(area), FullFieldScanArea(fullFieldWidthMicrons));
}

TScanArea AreaAlongLine(const ScanLine& line)
{
    return {line.Left, line.Right, line.Y, line.Y, line.Right - line.Left, 0.0};
}
