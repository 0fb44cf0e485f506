// Which image rows a redraw of a channel bitmap must draw again: only those
// the engine wrote since the last redraw, unless what the bitmap shows has
// changed (contrast, palette table, zoom, pan, frame, bitmap), which redraws
// every row.
#pragma once

#include <cstdint>

#include "core/DisplayMapping.h"
#include "core/RowBand.h"

// What a channel bitmap was drawn from, apart from the pixels themselves.
struct DisplayView {
    const std::int16_t* Pixels = nullptr;
    int FrameWidth = 0;
    int FrameHeight = 0;
    int BitmapWidth = 0;
    int BitmapHeight = 0;
    int XLeft = 0;
    int YTop = 0;
    double XScaleToBM = 0.0;
    double YScaleToBM = 0.0;
    SaturationLevels Marked;
    bool operator==(const DisplayView&) const = default;
};

struct DrawnDisplay {
    bool Valid = false;
    DisplayView View;
    int RowLimit = 0;
    TLUT Lut{};
};

// The rows to draw now: every row for a bitmap not drawn yet or drawn from
// another view or table; otherwise the rows that changed, with those between
// the old and the new row limit (their blocks now hold more or fewer rows).
RowBands RowsToRedraw(const DrawnDisplay& drawn, const DisplayView& view, const TLUT& lut, int rowLimit,
                      RowBands changed);
// Notes what was drawn, for the next redraw.
void NoteDrawn(DrawnDisplay& drawn, const DisplayView& view, const TLUT& lut, int rowLimit);
