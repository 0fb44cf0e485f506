// Drawing an image into a bitmap smaller than it: every bitmap pixel shows the
// mean of the image pixels that fall on it. Picking one pixel of each block
// instead (nearest neighbour) aliases a regular specimen, such as a grid, into
// false patterns.
#pragma once

#include "core/DisplayMapping.h"
#include "core/RowBand.h"

// Whether the window shows fewer bitmap pixels than image pixels along either axis.
bool ShrinksImage(const BitmapWindow& bitmap);

// Draws the image window through the table into the bitmap. Bitmap column k
// shows the mean of image columns floor(XLeft + k / XScaleToBM) up to, not
// including, floor(XLeft + (k + 1) / XScaleToBM) (at least one, limited to the
// image), rows likewise; image rows at or beyond RowLimit take no part, and
// bitmap rows with none left keep their previous content. Returns false,
// drawing nothing, for an empty image or bitmap or a scale that is not positive.
// With `marked`, a block holding any pixel at a saturated level shows the
// saturation mark: a lone clipped pixel is not averaged away.
bool ShrinkImageToBitmap(const ImageWindow& image, const TLUT& lut, const BitmapWindow& bitmap,
                         const SaturationLevels* marked = nullptr);
// The same for the bitmap rows whose blocks hold an image row of `changed`
// only: the other bitmap rows keep their content, which a full shrink of the
// same image would give them anyway. The cost follows the rows that changed,
// not the frame.
bool ShrinkImageRowsToBitmap(const ImageWindow& image, const TLUT& lut, const BitmapWindow& bitmap,
                             RowBands changed, const SaturationLevels* marked = nullptr);
