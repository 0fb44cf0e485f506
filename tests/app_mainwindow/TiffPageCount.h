// The pages of a TIFF file as libtiff counts them (-1: it cannot open it), for
// tests that read back what a whole program run wrote.
#pragma once

#include <QString>
#include <tiffio.h>

inline int TiffPageCount(const QString& file)
{
    TIFF* tiff = TIFFOpen(file.toLocal8Bit().constData(), "r");
    if (!tiff) return -1;
    const int pages = TIFFNumberOfDirectories(tiff);
    TIFFClose(tiff);
    return pages;
}
