// Writes the datasets check_datasets.py reads with other programs' readers:
// 2 channels, 3 time points of 4 focus steps (each plane's pixels value
// 1000 t + 100 c + z + 1; PMT0 green shown up to 4000, PMT1 red up to 2000), in every format, and the same cut short after
// time point 1's first step ("cut.*").
#include <cstdio>
#include <string>
#include <vector>

#include "files/DatasetWriter.h"

using namespace kestrava;

namespace {

constexpr int kWidth = 32, kHeight = 16, kTimePoints = 3, kSteps = 4;

bool WriteDataset(DatasetFormat format, const std::vector<std::string>& files, bool cutShort)
{
    ImageMetadata m;
    m.SizeX = kWidth;
    m.SizeY = kHeight;
    m.SizeZ = kSteps;
    m.SizeT = kTimePoints;
    m.Channels = {{.Name = "PMT0", .Detector = "PMT0", .Colour = "00FF00", .HasDisplayRange = true, .DisplayMax = 4000},
                  {.Name = "PMT1", .Detector = "PMT1", .Colour = "FF0000", .HasDisplayRange = true, .DisplayMax = 2000}};
    m.PhysicalSizeX = 0.5;
    m.PhysicalSizeY = 0.75;
    m.PhysicalSizeZ = 2.0;
    m.TimeIncrementSeconds = 20.0;
    m.AcquisitionDate = "2027-01-04T01:00:00";
    m.Creator = "Kestrava";
    m.Annotations = {{"Mode", "xyz"}};
    std::string error;
    auto writer = CreateDatasetWriter(format, files, m, error);
    for (int t = 0; writer && t < kTimePoints; ++t)
        for (int z = 0; z < kSteps; ++z) {
            if (cutShort && (t > 1 || (t == 1 && z > 0))) continue;
            for (int c = 0; c < 2; ++c) {
                const std::vector<uint16_t> pixels(std::size_t(kWidth) * kHeight, uint16_t(1000 * t + 100 * c + z + 1));
                const ImagePlane plane{.TheZ = z, .TheC = c, .TheT = t, .PositionZMicrons = 10.0 + 2.0 * z,
                                       .DeltaTSeconds = 20.0 * t + 0.25 * z};
                if (!writer->WritePlane(plane, pixels.data(), error)) writer.reset();
            }
        }
    if (writer && writer->Finish(cutShort, error)) return true;
    std::fprintf(stderr, "%s: %s\n", files.front().c_str(), error.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const std::string folder = std::string(argv[1]) + "/";
    for (const std::string name : {"whole", "cut"}) {
        const bool cut = name == "cut";
        if (!WriteDataset(DatasetFormat::OmeZarr, {folder + name + ".ome.zarr"}, cut) ||
            !WriteDataset(DatasetFormat::OmeTiffSet,
                          {folder + name + ".PMT0.ome.tif", folder + name + ".PMT1.ome.tif"}, cut) ||
            !WriteDataset(DatasetFormat::ImageJStack, {folder + name + ".tif"}, cut))
            return 1;
    }
    return 0;
}
