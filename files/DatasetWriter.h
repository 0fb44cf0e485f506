#pragma once
// Streams one dataset, time points of stacks of every channel, into its files
// as its planes are taken: an OME-Zarr store (axes t, c, z, y, x), an OME-TIFF
// set of one file per channel that forms one multi-file OME dataset (every
// file's OME-XML describes all channels, focus steps and time points and maps
// each plane to its file and page), or one ImageJ hyperstack (channels, slices
// and frames). Planes come by their (t, c, z) index, in any order; each brings
// the place and time it was taken at.
//
// The files are written under hidden temporary names beside their own and take
// their names at Finish. A dataset cut short (a stopped or failed experiment)
// is finished as one: it shows every time point begun, the planes never taken
// are marked so (their pages hold zeros, a store's chunks are absent) and the
// dataset is marked partial, so every reader opens what was kept.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/ImageMetadata.h"
#include "files/ZarrStoreFormat.h"

namespace kestrava {

enum class DatasetFormat {
    OmeZarr,      // one store
    OmeTiffSet,   // one OME-TIFF per channel, one dataset
    ImageJStack,  // one TIFF, an ImageJ hyperstack
};

class DatasetWriter {
public:
    virtual ~DatasetWriter() = default;

    // Writes plane (plane.TheT, plane.TheC, plane.TheZ) of SizeX x SizeY
    // values, with the place and time `plane` gives. A plane written again
    // replaces the earlier one. False with the reason, for an index outside the
    // dataset's sizes or a failed write.
    virtual bool WritePlane(const ImagePlane& plane, const uint16_t* pixels, std::string& error) = 0;

    // Completes the files with the metadata of every plane written and gives
    // them their names: `files` as given at creation, or, when `otherFiles` is
    // not empty, those (a partial result's names, as many). `cutShort` marks the
    // dataset partial; so does a plane never written.
    virtual bool Finish(bool cutShort, std::string& error, const std::vector<std::string>& otherFiles = {}) = 0;

    // The dataset as it stands: sizes, and one plane per (t, c, z) in order
    // (t * SizeC + c) * SizeZ + z, each saying whether it was written.
    virtual const ImageMetadata& Dataset() const = 0;
};

// The files of a dataset in `format`: one, or one per channel for OmeTiffSet
// (the caller names them, as the export names channel files).
//
// `dataset` gives the sizes as planned (SizeX, SizeY, SizeZ focus steps,
// SizeT time points, one channel entry per channel), the pixel sizes, the time
// between time points (0: taken from the planes' times), the channels, instrument, record annotations, date,
// creator and position. Its planes are ignored: they are the ones written.
// Null with the reason when the files cannot be created. A store is written
// in `storeFormat` (Zarr version 2 unless asked).
std::unique_ptr<DatasetWriter> CreateDatasetWriter(DatasetFormat format, const std::vector<std::string>& files,
                                                   const ImageMetadata& dataset, std::string& error,
                                                   const zarr::StoreFormat& storeFormat = {});

} // namespace kestrava
