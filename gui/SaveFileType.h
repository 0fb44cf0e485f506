// The file type chosen in a save dialog, given to a name typed without one:
// "stack1" with "OME-Zarr stores (*.ome.zarr)" chosen becomes
// "stack1.ome.zarr". A plain function over text, so it is tested without a dialog.
#pragma once

#include <QString>

// The name with the first extension of the chosen filter added, unless it
// already ends in an extension that one of the offered filters names (the
// user typed a type of their own) or the chosen filter names none ("*").
QString WithChosenFileType(const QString& fileName, const QString& chosenFilter, const QString& offeredFilters);
