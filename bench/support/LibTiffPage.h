// The libtiff baseline of the TIFF benchmarks: one uncompressed 16-bit grey
// page in one strip, laid out as the program's own writer lays out its pages.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>

// `pixelsPerUnit`: the X and Y resolution tags, left out when 0.
inline bool WriteLibTiffPage(TIFF* tif, int side, int page, int pages, const void* pixels, std::size_t bytes,
                             float pixelsPerUnit = 0)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side); // one strip per page
    if (pixelsPerUnit > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, pixelsPerUnit);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, pixelsPerUnit);
    }
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pages));
    return TIFFWriteEncodedStrip(tif, 0, const_cast<void*>(pixels), tmsize_t(bytes)) >= 0 && TIFFWriteDirectory(tif);
}
