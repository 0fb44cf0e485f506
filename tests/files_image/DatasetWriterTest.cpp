// Datasets of time points of stacks streamed plane by plane into every format
// and read back by this program's readers: every plane at its (t, c, z) with
// its place and time, in whatever order the planes came, and a dataset cut
// short open as far as it was taken and marked partial.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>

#include "files/DatasetWriter.h"
#include "files/ImageFileCommands.h"
#include "files/OmeFileSet.h"
#include "files/OmeZarrReader.h"
#include "tests/files_image/ImageFileTestSupport.h"

using namespace kestrava;
using kestrava::test::TempFolder;

namespace {

// Checks a writer by a round trip: Create makes a DatasetWriter for one FormatCase, Write hands it
// planes, and after Finish the case's Read opens the result as a ReadBack for ExpectPlanes and
// ExpectChannels to judge. The two sides share no stored data. Planned, Seed and PlaneAt compute
// the metadata, pixels and place of a plane from its indices, once for writing and again for
// checking, so changing one of them changes both sides together. Finish has to come before Read,
// and the TempFolder has to outlive both.
constexpr int kWidth = 24, kHeight = 10;

// SizeC and TimeIncrementSeconds are left unset on purpose of the checks below: the readers must
// still report 2 channels, which can only come from the Channels list, and an interval that
// matches the planes' own times.
ImageMetadata Planned(int timePoints, int steps)
{
    ImageMetadata m;
    m.SizeX = kWidth;
    m.SizeY = kHeight;
    m.SizeZ = steps;
    m.SizeT = timePoints;
    // The two channels differ in name, detector, voltages, colour and display range, so a format
    // that swaps them or copies the first over the second fails in ExpectChannels.
    m.Channels = {{.Name = "PMT0", .Detector = "PMT0", .ControlVolts = 0.5, .InputRangeVolts = 1.0, .Colour = "00FF00",
                   .HasDisplayRange = true, .DisplayMin = 10, .DisplayMax = 4000},
                  {.Name = "PMT1", .Detector = "PMT1", .ControlVolts = 0.75, .InputRangeVolts = 2.0, .Colour = "FF0000",
                   .HasDisplayRange = true, .DisplayMin = 0, .DisplayMax = 65535}};
    m.PhysicalSizeX = 0.5;
    m.PhysicalSizeY = 0.75;
    // The sign must agree with PlaneAt, whose Z falls by 2.0 for each step.
    m.PhysicalSizeZ = -2.0; // taken downwards
    m.Position = 2;
    m.Creator = "Kestrava test";
    m.Annotations = {{"Mode", "xyz"}};
    return m;
}

// Gives each plane its own number as long as c and z stay below 10: t 1, c 1, z 0 gives 111, and t
// 1, c 0, z 1 gives 102. A plane stored at the wrong index therefore shows up in its pixels.
uint32_t Seed(int t, int c, int z) { return uint32_t(100 * t + 10 * c + z + 1); }

// The metadata a plane is written with and later compared to. For t 2, z 1 it gives Z 38.0 and
// time 60.5. The first steps of neighbouring time points lie 30 s apart, which is where the
// interval expected of the readers comes from.
ImagePlane PlaneAt(int t, int c, int z)
{
    // The parameters run t, c, z but the fields are named in the order z, c, t, because designated
    // initializers must follow the order of declaration.
    return {.TheZ = z, .TheC = c, .TheT = t, .PositionZMicrons = 40.0 - 2.0 * z, .DeltaTSeconds = 30.0 * t + 0.5 * z,
            .PositionXMicrons = 1500.0, .PositionYMicrons = -250.0, .StageXYKnown = true};
}

// A dataset as a reader of its format sees it, its pages read one at a time.
struct ReadBack {
    // Its Planes list gives the meaning of a page number: entry k holds the t, c and z of page k.
    ImageMetadata Dataset;
    // Pages count from 0. The call sizes the vector itself and returns false if the page cannot be
    // read. The function also owns the open reader, so pages can be read for as long as the
    // ReadBack exists.
    std::function<bool(int page, std::vector<uint16_t>& pixels)> Page;
};

// Ties the names a format is written under to the function that opens them. Read functions spell
// the "run" names out themselves, so a name changed in Files has to be changed there too.
struct FormatCase {
    const char* Name;
    DatasetFormat Format;
    // Names without a folder, which Create puts in front. The OME-TIFF set has one per channel, in
    // channel order. The first is the one the convert test passes as input, and the count is the
    // number of entries a finished dataset may leave in its folder.
    std::vector<std::string> Files;
    std::function<ReadBack(const std::string& folder)> Read;
};

// Opens the set through its first file alone, so the second channel's file has to be found from
// there. The checks are EXPECT because gtest's ASSERT macros need a function that returns void.
ReadBack ReadOmeTiffSet(const std::string& folder)
{
    // Shared pointers, since the lambda below outlives this function and std::function needs a
    // target that can be copied.
    auto file = std::make_shared<TImageFile>();
    auto set = std::make_shared<OmeFileSet>();
    const std::string first = folder + "/run.PMT0.ome.tif";
    EXPECT_TRUE(file->OpenFile(first)) << file->ErrorMessage();
    std::string note;
    EXPECT_TRUE(set->Open(*file, first, note)) << note;
    return {set->Metadata(), [file, set](int page, std::vector<uint16_t>& pixels) {
                std::vector<uint8_t> bytes;
                std::string why;
                if (!set->LoadPage(page, bytes, why)) return false;
                // LoadPage delivers bytes, so the count is halved for 16-bit pixels: a plane of 24
                // x 10 is 480 bytes and 240 pixels. Copying with memcpy avoids reading the byte
                // buffer through a pointer of another type.
                pixels.assign(bytes.size() / 2, 0);
                std::memcpy(pixels.data(), bytes.data(), bytes.size());
                return true;
            }};
}

ReadBack ReadImageJStack(const std::string& folder)
{
    auto file = std::make_shared<TImageFile>();
    EXPECT_TRUE(file->OpenFile(folder + "/run.tif")) << file->ErrorMessage();
    return {file->Metadata(), [file](int page, std::vector<uint16_t>& pixels) {
                pixels.assign(std::size_t(kWidth) * kHeight, 0);
                // LoadFrame counts frames from 1 while pages count from 0. The last argument is
                // the buffer's size in bytes, 240 pixels times 2.
                return file->LoadFrame(page + 1, pixels.data(), pixels.size() * 2);
            }};
}

ReadBack ReadStore(const std::string& folder)
{
    auto reader = std::make_shared<OmeZarrReader>();
    std::string error;
    EXPECT_TRUE(reader->Open(folder + "/run.ome.zarr", error)) << error;
    return {reader->Metadata(), [reader](int page, std::vector<uint16_t>& pixels) {
                // ReadFrame is given no size, so the buffer must already hold a whole plane.
                pixels.assign(std::size_t(kWidth) * kHeight, 0);
                std::string why;
                return reader->ReadFrame(page, pixels.data(), why);
            }};
}

const std::vector<FormatCase>& Formats()
{
    // Built once, at the first call, and handed out by reference, so the pointers and references
    // the tests take stay valid.
    static const std::vector<FormatCase> cases = {
        {"OME-TIFF set", DatasetFormat::OmeTiffSet, {"run.PMT0.ome.tif", "run.PMT1.ome.tif"}, ReadOmeTiffSet},
        {"ImageJ hyperstack", DatasetFormat::ImageJStack, {"run.tif"}, ReadImageJStack},
        {"OME-Zarr", DatasetFormat::OmeZarr, {"run.ome.zarr"}, ReadStore},
    };
    return cases;
}

// Puts the folder before each name, keeping the order of Files. A failure is recorded here but
// still returns an empty pointer, so callers assert the result before they use it.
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
    // A failed ASSERT leaves only this helper. The calling test goes on to its next plane with the
    // failure recorded.
    ASSERT_TRUE(writer.WritePlane(PlaneAt(t, c, z), pixels.data(), error)) << error;
}

// The channels' detectors, ranges and colours as planned.
void ExpectChannels(const std::string& format, const ImageMetadata& read)
{
    // The sizes do not matter here, as just the channels, the creator and the annotations are
    // compared.
    const ImageMetadata planned = Planned(1, 1);
    // Has to stop the function, because the loop below indexes the read channels by the planned
    // count.
    ASSERT_EQ(read.Channels.size(), planned.Channels.size()) << format;
    // The record and its writer, as far as every format keeps them.
    EXPECT_EQ(read.Creator, planned.Creator) << format;
    // Searched for rather than compared as a whole list, so a reader may report further
    // annotations beside the planned one.
    EXPECT_NE(std::find(read.Annotations.begin(), read.Annotations.end(), planned.Annotations.front()),
              read.Annotations.end())
        << format;
    for (std::size_t c = 0; c < planned.Channels.size(); ++c) {
        const ImageChannel &got = read.Channels[c], &want = planned.Channels[c];
        SCOPED_TRACE(format + ": channel " + want.Name);
        EXPECT_EQ(got.Name, want.Name);
        EXPECT_EQ(got.Colour, want.Colour);
        EXPECT_TRUE(got.HasDisplayRange);
        EXPECT_DOUBLE_EQ(got.DisplayMin, want.DisplayMin);
        EXPECT_DOUBLE_EQ(got.DisplayMax, want.DisplayMax);
        EXPECT_EQ(got.Detector, want.Detector);
        EXPECT_DOUBLE_EQ(got.ControlVolts, want.ControlVolts);
        EXPECT_DOUBLE_EQ(got.InputRangeVolts, want.InputRangeVolts);
    }
}

// Every page read back against the plane its indices name; planes not taken read as zeros.
void ExpectPlanes(const char* format, const ReadBack& read, const std::function<bool(int, int, int)>& taken)
{
    std::vector<uint16_t> pixels;
    // Walks the pages the reader lists, in the reader's own order, so the same check serves
    // formats that store their pages differently. It cannot notice a plane missing from the list.
    for (std::size_t page = 0; page < read.Dataset.Planes.size(); ++page) {
        const ImagePlane& p = read.Dataset.Planes[page];
        SCOPED_TRACE(std::string(format) + ": page " + std::to_string(page) + " t " + std::to_string(p.TheT) + " c " +
                     std::to_string(p.TheC) + " z " + std::to_string(p.TheZ));
        ASSERT_TRUE(read.Page(int(page), pixels));
        // A plane that was never written may still be listed, to keep the sizes rectangular, but
        // it must say so through Acquired, so that its zeros are not taken for measured pixels.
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
        // 3 time points of 2 steps in 2 channels make the 12 planes expected below.
        std::unique_ptr<DatasetWriter> writer = Create(format, folder, Planned(3, 2));
        ASSERT_TRUE(writer);
        // Steps in reverse and the channels the other way round: the index, not
        // the order of arrival, places a plane.
        for (int t = 0; t < 3; ++t)
            for (int z = 1; z >= 0; --z)
                for (int c = 1; c >= 0; --c) Write(*writer, t, c, z);
        std::string error;
        // The argument says whether the run was cut short; false here has to come back as a
        // dataset that is not partial.
        ASSERT_TRUE(writer->Finish(false, error)) << format.Name << ": " << error;
        const ReadBack read = format.Read(folder.Root().string());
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
        ExpectChannels(format.Name, m);
        // Nothing is left under a temporary name.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Root())) ++entries;
        // Two files for the OME-TIFF set, one entry for each of the others; a store counts as one
        // because the listing does not go into folders.
        EXPECT_EQ(entries, format.Files.size()) << format.Name;
    }
}

// convert from each format to every other keeps the time points, steps and channels.
TEST(DatasetWriter, ConvertCarriesTheDatasetBetweenEveryPairOfFormats)
{
    for (const FormatCase& from : Formats()) {
        TempFolder folder;
        // Steps and time points differ in number, 3 and 2, so exchanging these two axes cannot
        // pass unseen.
        std::unique_ptr<DatasetWriter> writer = Create(from, folder, Planned(2, 3));
        ASSERT_TRUE(writer);
        for (int t = 0; t < 2; ++t)
            for (int c = 0; c < 2; ++c)
                for (int z = 0; z < 3; ++z) Write(*writer, t, c, z);
        std::string error;
        ASSERT_TRUE(writer->Finish(false, error)) << error;
        for (const FormatCase& to : Formats()) {
            if (to.Format == from.Format) continue;
            const std::string name = std::string(from.Name) + " to " + to.Name;
            // Each target under the name its reader opens, in a folder of its own.
            const std::filesystem::path copies = folder.Root() / (std::string("copy-") + to.Name);
            std::filesystem::create_directories(copies);
            const std::string output = to.Format == DatasetFormat::OmeTiffSet ? "run.PMT0.ome.tif" : to.Files.front();
            std::ostringstream out, err;
            // Only the first file is named as the source. For the OME-TIFF set that is PMT0's
            // file, yet the copy must hold both channels, so convert has to gather the set by
            // itself.
            ASSERT_EQ(RunConvertCommand(folder.Path(from.Files.front()), (copies / output).string(), false, out, err), 0)
                << name << ": " << err.str();
            if (to.Format == DatasetFormat::OmeTiffSet) {
                // A copy into one OME-TIFF holds every channel: the set's reader opens it as one file.
                TImageFile copy;
                ASSERT_TRUE(copy.OpenFile((copies / output).string())) << copy.ErrorMessage();
                // Packs T 2, C 2 and Z 3 into one number, 223, so a single check covers the three
                // sizes and a failure shows them as digits. This works while each size is below
                // 10.
                EXPECT_EQ(copy.Metadata().SizeT * 100 + copy.Metadata().SizeC * 10 + copy.Metadata().SizeZ, 223) << name;
                ExpectChannels(name, copy.Metadata());
                continue;
            }
            const ReadBack read = to.Read(copies.string());
            EXPECT_EQ(read.Dataset.SizeT * 100 + read.Dataset.SizeC * 10 + read.Dataset.SizeZ, 223) << name;
            ExpectPlanes(name.c_str(), read, [](int, int, int) { return true; });
            ExpectChannels(name, read.Dataset);
        }
    }
}

TEST(DatasetWriter, ADatasetCutShortKeepsTheTimePointBegunAndIsMarkedPartial)
{
    for (const FormatCase& format : Formats()) {
        TempFolder folder;
        // Four time points are planned but only two are begun, so the plan and the result differ.
        std::unique_ptr<DatasetWriter> writer = Create(format, folder, Planned(4, 2));
        ASSERT_TRUE(writer);
        for (int c = 0; c < 2; ++c) {
            Write(*writer, 0, c, 0);
            Write(*writer, 0, c, 1);
            Write(*writer, 1, c, 0); // the second time point's second step is never taken
        }
        std::string error;
        ASSERT_TRUE(writer->Finish(true, error)) << format.Name << ": " << error;
        const ReadBack read = format.Read(folder.Root().string());
        EXPECT_TRUE(read.Dataset.Partial) << format.Name;
        // The two time points without a plane are dropped, while the one that was begun is kept
        // whole.
        EXPECT_EQ(read.Dataset.SizeT, 2) << format.Name;
        // 2 time points x 2 channels x 2 steps. Six of these planes were written; the two at t 1,
        // z 1 are the gap.
        ASSERT_EQ(read.Dataset.Planes.size(), 8u) << format.Name;
        // False only for t 1, z 1, where ExpectPlanes then wants zeros and a plane not marked as
        // acquired.
        ExpectPlanes(format.Name, read, [](int t, int, int z) { return t == 0 || z == 0; });
    }
}

TEST(DatasetWriter, APlaneOutsideTheSizesIsRefusedAndNothingIsNamedForAnEmptyDataset)
{
    for (const FormatCase& format : Formats()) {
        TempFolder folder;
        std::unique_ptr<DatasetWriter> writer = Create(format, folder, Planned(2, 2));
        ASSERT_TRUE(writer);
        // A full-sized buffer, so the indices are the one thing wrong with the calls below.
        const std::vector<uint16_t> pixels(std::size_t(kWidth) * kHeight, 1);
        std::string error;
        // With two time points the valid values of t are 0 and 1, so 2 is the first one outside.
        // The next call tests c at the same edge.
        EXPECT_FALSE(writer->WritePlane(PlaneAt(2, 0, 0), pixels.data(), error)) << format.Name;
        EXPECT_NE(error.find("t 2"), std::string::npos) << error;
        EXPECT_FALSE(writer->WritePlane(PlaneAt(0, 2, 0), pixels.data(), error)) << format.Name;
        // Both planes were refused, so there is nothing to keep, and even a finish as cut short
        // must fail.
        EXPECT_FALSE(writer->Finish(true, error)) << format.Name;
        // The writer is destroyed before the folder is examined, so whatever it clears away at its
        // end is gone by then.
        writer.reset();
        EXPECT_TRUE(std::filesystem::is_empty(folder.Root())) << format.Name;
    }
}

} // namespace
