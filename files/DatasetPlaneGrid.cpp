/*
 * Keeps one slot for each (t, c, z) of a streamed dataset in a fixed order, so a slot's index
 * follows from its coordinates alone. The constructor lays out empty slots, Take fills them in
 * whatever order planes arrive, and Close trims the time points not reached and settles the
 * partial flag and the time step. Sizes may shrink in Close, so a writer must call it before it
 * describes the finished files.
 */
#include "files/DatasetPlaneGrid.h"

#include <algorithm>

namespace kestrava {

DatasetPlaneGrid::DatasetPlaneGrid(const ImageMetadata& planned) : dataset_(planned)
{
    dataset_.SizeZ = std::max(dataset_.SizeZ, 1);
    dataset_.SizeT = std::max(dataset_.SizeT, 1);
    dataset_.SizeC = std::max(int(dataset_.Channels.size()), 1);
    // Z runs fastest, then channel, then time, which is the order IndexOf computes: with 2
    // channels and 3 focus steps, (t 1, c 0, z 2) is slot (1 * 2 + 0) * 3 + 2 = 8.
    dataset_.DimensionOrder = "XYZCT";
    dataset_.Files.clear();
    dataset_.OwnFile = 0;
    dataset_.Planes = PlanesInOrder(dataset_, dataset_.DimensionOrder);
    for (ImagePlane& p : dataset_.Planes) p.Acquired = false;
}

bool DatasetPlaneGrid::Take(const ImagePlane& plane, std::string& error)
{
    const ImageMetadata& m = dataset_;
    if (plane.TheT < 0 || plane.TheT >= m.SizeT || plane.TheC < 0 || plane.TheC >= m.SizeC || plane.TheZ < 0 ||
        plane.TheZ >= m.SizeZ) {
        error = "No plane t " + std::to_string(plane.TheT) + ", c " + std::to_string(plane.TheC) + ", z " +
                std::to_string(plane.TheZ) + " in a dataset of " + std::to_string(m.SizeT) + " time point(s), " +
                std::to_string(m.SizeC) + " channel(s) and " + std::to_string(m.SizeZ) + " focus step(s)";
        return false;
    }
    ImagePlane& slot = dataset_.Planes[IndexOf(plane.TheT, plane.TheC, plane.TheZ)];
    // A plane taken twice counts once, so Close can compare written_ with the number of slots.
    if (!slot.Acquired) ++written_;
    slot = plane;
    slot.File = slot.Ifd = 0;
    slot.Acquired = true;
    lastTimePoint_ = std::max(lastTimePoint_, plane.TheT);
    return true;
}

bool DatasetPlaneGrid::Close(bool cutShort, std::string& error)
{
    if (written_ == 0) {
        error = "no plane of the dataset was taken";
        return false;
    }
    const bool whole = written_ == int(dataset_.Planes.size());
    if (!whole) {
        // Time is the slowest axis, so cutting the tail leaves the index of every kept slot
        // unchanged: with 5 time points planned and t 2 the latest taken, 3 remain.
        dataset_.SizeT = lastTimePoint_ + 1;
        dataset_.Planes.resize(std::size_t(dataset_.SizeT) * std::size_t(dataset_.SizeC) * std::size_t(dataset_.SizeZ));
    }
    const bool missing = std::any_of(dataset_.Planes.begin(), dataset_.Planes.end(),
                                     [](const ImagePlane& p) { return !p.Acquired; });
    dataset_.Partial = cutShort || missing;
    // Not planned: the time between the first planes of the first two time points.
    if (dataset_.TimeIncrementSeconds <= 0 && dataset_.SizeT > 1) {
        const ImagePlane& first = dataset_.Planes[IndexOf(0, 0, 0)];
        const ImagePlane& second = dataset_.Planes[IndexOf(1, 0, 0)];
        if (first.Acquired && second.Acquired && second.DeltaTSeconds > first.DeltaTSeconds)
            dataset_.TimeIncrementSeconds = second.DeltaTSeconds - first.DeltaTSeconds;
    }
    return true;
}

} // namespace kestrava
