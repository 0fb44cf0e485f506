#include "core/DisplayRedraw.h"

#include <algorithm>

RowBand RowsToRedraw(const DrawnDisplay& drawn, const DisplayView& view, const TLUT& lut, int rowLimit,
                     RowBand changed)
{
    if (!drawn.Valid || !(drawn.View == view) || drawn.Lut != lut) return AllRows;
    RowBand rows = changed;
    if (rowLimit != drawn.RowLimit) rows.Include({std::min(rowLimit, drawn.RowLimit), std::max(rowLimit, drawn.RowLimit)});
    return rows;
}

void NoteDrawn(DrawnDisplay& drawn, const DisplayView& view, const TLUT& lut, int rowLimit)
{
    drawn.Valid = true;
    drawn.View = view;
    drawn.Lut = lut;
    drawn.RowLimit = rowLimit;
}
