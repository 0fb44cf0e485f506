// An experiment's sections streamed into one dataset: each section's channels
// at its time point and step with the record's depth and time, the channel
// files named as the export names them, and a dataset cut short saved under
// another name, marked partial.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/AcquisitionDatasetStream.h"
#include "files/OmeFileSet.h"

namespace {

// Builds a 6 x 4 section of two channels whose pixels and record tell where it belongs. For t = 1
// and z = 2 the channels hold 102 and 5102, the focus is 56 um and the time 11 s, so a section
// stored in the wrong place shows up in each of them.
RawSection Section(int t, int z)
{
    RawSection s;
    s.Header.NumSections = 1;
    s.Header.NumPMTChannels = 2;
    s.Header.FrameWidth = 6;
    s.Header.FrameHeight = 4;
    // 24 values are 6 x 4 pixels; the size of each channel has to agree with the header set above.
    s.Images = {std::vector<int16_t>(24, int16_t(100 * t + z)), std::vector<int16_t>(24, int16_t(5000 + 100 * t + z))};
    s.Record.Channels = {{"PMT0"}, {"PMT1"}};
    s.Record.PixelSizeXMicrons = s.Record.PixelSizeYMicrons = 2.0;
    s.Record.ZStepMicrons = 3.0;
    s.Record.ZPositionMicrons = 50.0 + 3.0 * z;
    s.Record.SecondsSinceStart = 10.0 * t + 0.5 * z;
    s.Record.Mode = "xyz";
    return s;
}

// Opens the set through one of its files and loads every plane into pages, in the order of the
// metadata's planes. The checks are EXPECT and not ASSERT because googletest's ASSERT macros need
// a function that returns void, so after a failure the function still goes on.
kestrava::ImageMetadata ReadSet(const std::string& first, std::vector<std::vector<uint8_t>>& pages)
{
    kestrava::TImageFile file;
    EXPECT_TRUE(file.OpenFile(first)) << file.ErrorMessage();
    kestrava::OmeFileSet set;
    std::string note;
    EXPECT_TRUE(set.Open(file, first, note)) << note;
    pages.assign(set.Metadata().Planes.size(), {});
    for (std::size_t k = 0; k < pages.size(); ++k) EXPECT_TRUE(set.LoadPage(int(k), pages[k], note)) << note;
    return set.Metadata();
}

// Puts the first pixel together from its low byte and its high byte: 0xEE and 0x13 give 0x13EE =
// 5102. The page must hold at least two bytes.
int16_t FirstValue(const std::vector<uint8_t>& page) { return int16_t(page[0] | (page[1] << 8)); }

} // namespace

TEST(AcquisitionDatasetStream, SectionsGoInAtTheirTimePointAndStepWithTheirRecords)
{
    QTemporaryDir folder;
    const std::string target = folder.filePath("run.tif").toStdString();
    // The last two arguments are the planned time points and steps, the same bounds as in the
    // loops below.
    AcquisitionDatasetStream stream(kestrava::DatasetFormat::OmeTiffSet, target, 2, 3);
    std::string error;
    for (int t = 0; t < 2; ++t)
        for (int z = 0; z < 3; ++z) ASSERT_TRUE(stream.Write(t, z, Section(t, z), error)) << error;
    const std::vector<std::string> files = stream.Files();
    ASSERT_EQ(files.size(), 2u);
    // The target's .tif is not kept as it is: the channel's name and .ome.tif take its place.
    EXPECT_EQ(files[1], folder.filePath("run.PMT1.ome.tif").toStdString());
    ASSERT_TRUE(stream.Finish(false, error)) << error;

    std::vector<std::vector<uint8_t>> pages;
    // Opened from the second channel's file, to show that the set can be read without starting at
    // its first file.
    const kestrava::ImageMetadata m = ReadSet(files[1], pages);
    EXPECT_EQ(m.Name, "run");
    EXPECT_EQ(m.SizeT, 2);
    EXPECT_EQ(m.SizeZ, 3);
    EXPECT_DOUBLE_EQ(m.PhysicalSizeZ, 3.0);
    EXPECT_DOUBLE_EQ(m.TimeIncrementSeconds, 10.0);
    EXPECT_FALSE(m.Partial);
    for (std::size_t k = 0; k < m.Planes.size(); ++k) {
        const kestrava::ImagePlane& p = m.Planes[k];
        // With t below 2 and z below 3 every combination of channel, time and step has a value of
        // its own, so two planes exchanged cannot pass.
        EXPECT_EQ(FirstValue(pages[k]), (p.TheC == 1 ? 5000 : 0) + 100 * p.TheT + p.TheZ) << k;
        EXPECT_DOUBLE_EQ(p.PositionZMicrons, 50.0 + 3.0 * p.TheZ) << k;
        EXPECT_DOUBLE_EQ(p.DeltaTSeconds, 10.0 * p.TheT + 0.5 * p.TheZ) << k;
    }
}

TEST(AcquisitionDatasetStream, ADatasetCutShortIsSavedUnderTheNameGivenAndMarkedPartial)
{
    QTemporaryDir folder;
    // Five time points of two steps are planned but just one section gets written, which makes the
    // difference between plan and result visible below.
    AcquisitionDatasetStream stream(kestrava::DatasetFormat::OmeZarr, folder.filePath("run.ome.zarr").toStdString(),
                                    5, 2);
    std::string error;
    ASSERT_TRUE(stream.Write(0, 0, Section(0, 0), error)) << error;
    RawSection other = Section(0, 1);
    other.Header.FrameWidth = 7; // not the first section's size
    // The refused section must not spoil the stream: what was written before it can still be
    // finished.
    EXPECT_FALSE(stream.Write(0, 1, other, error));
    const std::string partial = folder.filePath("run.partial.ome.zarr").toStdString();
    ASSERT_TRUE(stream.Finish(true, error, partial)) << error;
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("run.ome.zarr")));
    ASSERT_TRUE(stream.Dataset());
    EXPECT_TRUE(stream.Dataset()->Partial);
    // The size tells what was written, 1 time point, not the 5 that were planned.
    EXPECT_EQ(stream.Dataset()->SizeT, 1);
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("run.partial.ome.zarr/0/.zarray")));
}
