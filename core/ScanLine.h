// The line a line scan (XT) or an XZ image runs along. The X mirror sweeps
// and the Y mirror holds still during a line, so the line lies along X: a
// row of the field (Y) and the span of X it covers. Positions are micrometres
// of the full field, origin at its top-left corner, as the scan areas'.
#pragma once

#include "core/ScanWaveformTypes.h"

struct ScanLine {
    double Y = 0.0;
    double Left = 0.0;
    double Right = 0.0;
    // A line of no length stands for the current area's centre line across
    // the area's width (what files of earlier versions mean).
    bool HasLength() const { return Right > Left; }
    double Length() const { return Right - Left; }
    bool operator==(const ScanLine&) const = default;
};

// The centre line of an area, across its width.
ScanLine CentreLineOf(const TScanArea& area);
// Whether the whole line lies inside the area (edges included).
bool LineWithinArea(const ScanLine& line, const TScanArea& area);
// The line moved inside the area: its row and ends clamped to the area's
// edges, a line longer than the area cut to its width. A line of no length
// (or an area of none) gives the area's centre line.
ScanLine LineInsideArea(const ScanLine& line, const TScanArea& area);
// The line a scan of this area runs along: the line itself when it has a
// length, else the area's centre line; kept inside the full field.
ScanLine LineToScan(const ScanLine& line, const TScanArea& area, double fullFieldWidthMicrons);
// The area whose centre line is the line: what the waveform sweeps.
TScanArea AreaAlongLine(const ScanLine& line);
