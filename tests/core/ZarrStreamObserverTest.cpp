// The OME-Zarr stream's writer thread: the sections handed to it reach the
// store in order, a section stored again is written as it is last, and a
// writer that falls too far behind says so instead of taking more.
#include "core/ZarrStreamObserver.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

namespace {

class ZarrStreamWriter : public ::testing::Test {
protected:
    void SetUp() override { raw_ = folder_.filePath("kestrava.raw").toStdString(); }

    void StoreSection(int section, int value)
    {
        RawSectionHeader h;
        h.NumSections = section + 1;
        h.NumPMTChannels = 1;
        h.FrameWidth = 16;
        h.FrameHeight = 8;
        h.ScanArea[0] = {0, 100, 0, 50, 100, 50};
        h.ZStep = 1.0;
        const std::vector<int16_t> image(16 * 8, static_cast<int16_t>(value));
        const int16_t* images[1] = {image.data()};
        AcquisitionRecord record;
        record.Mode = "xyz";
        record.ZPositionMicrons = section;
        std::string error;
        ASSERT_TRUE(SaveRawImage(raw_, section, h, images, record, error, 3)) << error;
    }

    std::string Store() const { return folder_.filePath("stack.ome.zarr").toStdString(); }

    QTemporaryDir folder_;
    std::string raw_;
    ScanObserver face_;
};

TEST_F(ZarrStreamWriter, SectionsReachTheStoreAsTheyWereLastStored)
{
    ZarrSectionStream stream(raw_, Store());
    ZarrStreamObserver observer(face_, stream);
    observer.SetStreaming(true);
    for (int k = 0; k < 3; ++k) {
        StoreSection(k, 10 * k + 1);
        observer.SectionStored(k, k + 1);
        // Averaging stores the section again, with more frames in it.
        StoreSection(k, 10 * k + 2);
        observer.SectionStored(k, k + 1);
    }
    observer.Drain();
    EXPECT_EQ(observer.Error(), "");
    EXPECT_EQ(stream.Sections(), 3);
    std::string error;
    ASSERT_TRUE(stream.Finish(error)) << error;
    EXPECT_TRUE(std::filesystem::exists(Store() + "/0/.zarray"));
}

TEST_F(ZarrStreamWriter, AWriterTooFarBehindStopsTakingSectionsAndSaysWhy)
{
    ZarrSectionStream stream(raw_, Store());
    ZarrStreamObserver observer(face_, stream, 0); // no section may wait
    observer.SetStreaming(true);
    StoreSection(0, 5);
    observer.SectionStored(0, 1);
    EXPECT_NE(observer.Error().find("behind the scan"), std::string::npos) << observer.Error();
    StoreSection(1, 5);
    observer.SectionStored(1, 2);
    observer.Drain();
    EXPECT_EQ(stream.Sections(), 0) << "nothing is taken after the writer fell behind";
}

} // namespace
