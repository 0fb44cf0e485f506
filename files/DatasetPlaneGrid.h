#pragma once
// Which planes of a dataset being streamed have been written, and the place
// and time of each: the bookkeeping every dataset writer shares.

#include <string>

#include "files/ImageMetadata.h"

namespace kestrava {

class DatasetPlaneGrid {
public:
    // The dataset as planned; its planes are replaced by one per (t, c, z),
    // none of them written yet.
    explicit DatasetPlaneGrid(const ImageMetadata& planned);

    // Index of plane (t, c, z) in Dataset().Planes.
    std::size_t IndexOf(int t, int c, int z) const
    {
        return std::size_t((t * dataset_.SizeC + c) * dataset_.SizeZ + z);
    }
    // Records the plane as written. False with the reason for an index outside the sizes.
    bool Take(const ImagePlane& plane, std::string& error);
    bool Written(std::size_t index) const { return dataset_.Planes[index].Acquired; }
    int PlanesWritten() const { return written_; }

    // The dataset ends: it keeps every time point begun (all planned ones
    // when every plane was written) and is partial when cut short or when a
    // plane it keeps was never written. A time increment not planned is the
    // time between the first planes of the first two time points. False when
    // no plane was written.
    bool Close(bool cutShort, std::string& error);

    const ImageMetadata& Dataset() const { return dataset_; }

private:
    ImageMetadata dataset_;
    int written_ = 0;
    int lastTimePoint_ = -1; // the latest time point a written plane belongs to
};

} // namespace kestrava
