// Datasets of time points of stacks streamed plane by plane into every format
// and read back by this program's readers: every plane at its (t, c, z) with
// its place and time, in whatever order the planes came, and a dataset cut
// short open as far as it was taken and marked partial.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "files/DatasetWriter.h"
#include "files/OmeFileSet.h"
#include "files/OmeZarrReader.h"
#include "tests/files_image/ImageFileTestSupport.h"

using namespace kestrava;
using kestrava::test::TempFolder;

namespace {

constexpr int kWidth = 24, kHeight = 10;

ImageMetadata Planned(int timePoints, int steps)
{
    ImageMetadata m;
    m.SizeX = kWidth;
    m.SizeY = kHeight;
    m.SizeZ = steps;
    m.SizeT = timePoints;
    m.Channels = {{"PMT0"}, {"PMT1"}};
    m.PhysicalSizeX = 0.5;
    m.PhysicalSizeY = 0.75;
    m.PhysicalSizeZ = -2.0; // taken downwards
    m.Position = 2;
    m.Creator = "Kestrava test";
    m.Annotations = {{"Mode", "xyz"}};
    return m;
}

uint32_t Seed(int t, int c, int z) { return uint32_t(100 * t + 10 * c + z + 1); }

ImagePlane PlaneAt(int t, int c, int z)
{
    return {.TheZ = z, .TheC = c, .TheT = t, .PositionZMicrons = 40.0 - 2.0 * z, .DeltaTSeconds = 30.0 * t + 0.5 * z,
            .PositionXMicrons = 1500.0, .PositionYMicrons = -250.0, .StageXYKnown = true};
}

// A dataset as a reader of its format sees it, its pages read one at a time.
struct ReadBack {
    ImageMetadata Dataset;
    std::function<bool(int page, std::vector<uint16_t>& pixels)> Page;
};

struct FormatCase {
    const char* Name;
    DatasetFormat Format;
    std::vector<std::string> Files;
    std::function<ReadBack(const TempFolder&)> Read;
};

ReadBack ReadOmeTiffSet(const TempFolder& folder)
{
    auto file = std::make_shared<TImageFile>();
    auto set = std::make_shared<OmeFileSet>();
    const std::string first = folder.Path("run.PMT0.ome.tif");
    EXPECT_TRUE(file->OpenFile(first)) << file->ErrorMessage();
    std::string note;
    EXPECT_TRUE(set->Open(*file, first, note)) << note;
    return {set->Metadata(), [file, set](int page, std::vector<uint16_t>& pixels) {
                std::vector<uint8_t> bytes;
                std::string why;
                if (!set->LoadPage(page, bytes, why)) return false;
                pixels.assign(bytes.size() / 2, 0);
                std::memcpy(pixels.data(), bytes.data(), bytes.size());
                return true;
            }};
}

ReadBack ReadImageJStack(const TempFolder& folder)
{
    auto file = std::make_shared<TImageFile>();
    EXPECT_TRUE(file->OpenFile(folder.Path("run.tif"))) << file->ErrorMessage();
    return {file->Metadata(), [file](int page, std::vector<uint16_t>& pixels) {
                pixels.assign(std::size_t(kWidth) * kHeight, 0);
                return file->LoadFrame(page + 1, pixels.data(), pixels.size() * 2);
            }};
}

ReadBack ReadStore(const TempFolder& folder)
{
    auto reader = std::make_shared<OmeZarrReader>();
    std::string error;
    EXPECT_TRUE(reader->Open(folder.Path("run.ome.zarr"), error)) << error;
    return {reader->Metadata(), [reader](int page, std::vector<uint16_t>& pixels) {
                pixels.assign(std::size_t(kWidth) * kHeight, 0);
                std::string why;
                return reader->ReadFrame(page, pixels.data(), why);
            }};
}

const std::vector<FormatCase>& Formats()
{
    static const std::vector<FormatCase> cases = {
        {"OME-TIFF set", DatasetFormat::OmeTiffSet, {"run.PMT0.ome.tif", "run.PMT1.ome.tif"}, ReadOmeTiffSet},
        {"ImageJ hyperstack", DatasetFormat::ImageJStack, {"run.tif"}, ReadImageJStack},
        {"OME-Zarr", DatasetFormat::OmeZarr, {"run.ome.zarr"}, ReadStore},
    };
    return cases;
}

std::unique_ptr<DatasetWriter> Create(const FormatCase& format, const TempFolder& folder, const ImageMetadata& m)
{
    std::vector<std::string> files;
    for (const std::string& name : format.Files) files.push_back(folder.Path(name));
    std::string error;
    std::unique_ptr<DatasetWriter> writer = CreateDatasetWriter(format.Format, files, m, error);
    EXPECT_TRUE(writer) << format.Name << ": " << error;
    return writer;
}

void Write(DatasetWriter& writer, int t, int c, int z)
{
    const std::vector<uint16_t> pixels = kestrava::test::Frame16(kWidth, kHeight, Seed(t, c, z));
    std::string error;
    ASSERT_TRUE(writer.WritePlane(PlaneAt(t, c, z), pixels.data(), error)) << error;
}

// Every page read back against the plane its indices name; planes not taken read as zeros.
void ExpectPlanes(const char* format, const ReadBack& read, const std::function<bool(int, int, int)>& taken)
{
    std::vector<uint16_t> pixels;
    for (std::size_t page = 0; page < read.Dataset.Planes.size(); ++page) {
        const ImagePlane& p = read.Dataset.Planes[page];
        SCOPED_TRACE(std::string(format) + ": page " + std::to_string(page) + " t " + std::to_string(p.TheT) + " c " +
                     std::to_string(p.TheC) + " z " + std::to_string(p.TheZ));
        ASSERT_TRUE(read.Page(int(page), pixels));
        if (!taken(p.TheT, p.TheC, p.TheZ)) {
            EXPECT_FALSE(p.Acquired);
            EXPECT_EQ(pixels, std::vector<uint16_t>(pixels.size(), 0));
            continue;
        }
        EXPECT_TRUE(p.Acquired);
        EXPECT_EQ(pixels, kestrava::test::Frame16(kWidth, kHeight, Seed(p.TheT, p.TheC, p.TheZ)));
        const ImagePlane truth = PlaneAt(p.TheT, p.TheC, p.TheZ);
        EXPECT_DOUBLE_EQ(p.DeltaTSeconds, truth.DeltaTSeconds);
        EXPECT_DOUBLE_EQ(p.PositionZMicrons, truth.PositionZMicrons);
        EXPECT_TRUE(p.StageXYKnown);
        EXPECT_DOUBLE_EQ(p.PositionXMicrons, truth.PositionXMicrons);
        EXPECT_DOUBLE_EQ(p.PositionYMicrons, truth.PositionYMicrons);
    }
}

TEST(DatasetWriter, EveryFormatHoldsEachPlaneAtItsTimePointChannelAndStep)
{
    for (const FormatCase& format : Formats()) {
        TempFolder folder;
        std::unique_ptr<DatasetWriter> writer = Create(format, folder, Planned(3, 2));
        ASSERT_TRUE(writer);
        // Steps in reverse and the channels the other way round: the index, not
        // the order of arrival, places a plane.
        for (int t = 0; t < 3; ++t)
            for (int z = 1; z >= 0; --z)
                for (int c = 1; c >= 0; --c) Write(*writer, t, c, z);
        std::string error;
        ASSERT_TRUE(writer->Finish(false, error)) << format.Name << ": " << error;
        const ReadBack read = format.Read(folder);
        const ImageMetadata& m = read.Dataset;
        EXPECT_EQ(m.SizeT, 3) << format.Name;
        EXPECT_EQ(m.SizeZ, 2) << format.Name;
        EXPECT_EQ(m.SizeC, 2) << format.Name;
        ASSERT_EQ(m.Planes.size(), 12u) << format.Name;
        ASSERT_EQ(m.Channels.size(), 2u) << format.Name;
        EXPECT_EQ(m.Channels[1].Name, "PMT1") << format.Name;
        EXPECT_FALSE(m.Partial) << format.Name;
        EXPECT_EQ(m.Position, 2) << format.Name;
        EXPECT_DOUBLE_EQ(m.TimeIncrementSeconds, 30.0) << format.Name; // from the planes' times
        ExpectPlanes(format.Name, read, [](int, int, int) { return true; });
        // Nothing is left under a temporary name.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Root())) ++entries;
        EXPECT_EQ(entries, format.Files.size()) << format.Name;
    }
}

TEST(DatasetWriter, ADatasetCutShortKeepsTheTimePointBegunAndIsMarkedPartial)
{
    for (const FormatCase& format : Formats()) {
        TempFolder folder;
        std::unique_ptr<DatasetWriter> writer = Create(format, folder, Planned(4, 2));
        ASSERT_TRUE(writer);
        for (int c = 0; c < 2; ++c) {
            Write(*writer, 0, c, 0);
            Write(*writer, 0, c, 1);
            Write(*writer, 1, c, 0); // the second time point's second step is never taken
        }
        std::string error;
        ASSERT_TRUE(writer->Finish(true, error)) << format.Name << ": " << error;
        const ReadBack read = format.Read(folder);
        EXPECT_TRUE(read.Dataset.Partial) << format.Name;
        EXPECT_EQ(read.Dataset.SizeT, 2) << format.Name;
        ASSERT_EQ(read.Dataset.Planes.size(), 8u) << format.Name;
        ExpectPlanes(format.Name, read, [](int t, int, int z) { return t == 0 || z == 0; });
    }
}

TEST(DatasetWriter, APlaneOutsideTheSizesIsRefusedAndNothingIsNamedForAnEmptyDataset)
{
    for (const FormatCase& format : Formats()) {
        TempFolder folder;
        std::unique_ptr<DatasetWriter> writer = Create(format, folder, Planned(2, 2));
        ASSERT_TRUE(writer);
        const std::vector<uint16_t> pixels(std::size_t(kWidth) * kHeight, 1);
        std::string error;
        EXPECT_FALSE(writer->WritePlane(PlaneAt(2, 0, 0), pixels.data(), error)) << format.Name;
        EXPECT_NE(error.find("t 2"), std::string::npos) << error;
        EXPECT_FALSE(writer->WritePlane(PlaneAt(0, 2, 0), pixels.data(), error)) << format.Name;
        EXPECT_FALSE(writer->Finish(true, error)) << format.Name;
        writer.reset();
        EXPECT_TRUE(std::filesystem::is_empty(folder.Root())) << format.Name;
    }
}

} // namespace
