/*
 * Compares the present view, table and row limit with those NoteDrawn stored at the last draw, so
 * a redraw can be limited to rows that differ.
 */
#include "core/DisplayRedraw.h"

#include <algorithm>

RowBands RowsToRedraw(const DrawnDisplay& drawn, const DisplayView& view, const TLUT& lut, int rowLimit,
                      RowBands changed)
{
    if (!drawn.Valid || !(drawn.View == view) || drawn.Lut != lut) return AllRows;
    RowBands rows = changed;
    // Ordered ends keep the band valid when the limit falls.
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
