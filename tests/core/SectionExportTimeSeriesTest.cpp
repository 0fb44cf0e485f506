// The sections of a raw file that are not a stack's (repeats of an image or
// a line scan) are time points in every file exported from it: the OME-TIFF
// channel files, the ImageJ hyperstack and the store agree on the time axis,
// each section's time and the absence of a focus axis.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/RawSectionStore.h"
#include "core/SectionExport.h"
#include "core/ZarrSectionStream.h"
#include "files/ImageFile.h"
#include "files/OmeFileSet.h"
#include "files/OmeZarrReader.h"

namespace {

// Small sizes keep the files quick to write; kSections is also the total handed to the raw file,
// the export layout and the store, and the SizeT expected back.
constexpr int kSections = 3, kWidth = 8, kHeight = 4;

// Writes the sections one by one under the same header, with records that differ only in their
// time. The file lies in the caller's folder, so that folder must outlive its use.
std::string TimeSeriesRawFile(const QTemporaryDir& folder, const std::string& mode)
{
    const std::string raw = folder.filePath("kestrava.raw").toStdString();
    RawSectionHeader header;
    header.NumSections = kSections;
    header.NumPMTChannels = 2;
    header.FrameWidth = kWidth;
    header.FrameHeight = kHeight;
    header.ScanArea[0] = {0, 100, 0, 50, 100, 50};
    for (int k = 0; k < kSections; ++k) {
        AcquisitionRecord r;
        r.Mode = mode;
        r.Channels = {{"PMT0"}, {"PMT1"}};
        r.PixelSizeXMicrons = r.PixelSizeYMicrons = 1.0;
        r.ZStepMicrons = 2.0; // the settings' step, which a scan at one depth never takes
        // The same depth in each section, so the positions give no ground for a focus axis.
        r.ZPositionMicrons = 30.0;
        r.LineSeconds = 0.001;
        r.FrameSeconds = 0.25;
        // Sections start at 0, 0.5 and 1 s. The spacing differs from the 0.25 s frame time on
        // purpose: an export that took the frame time as its increment would fail the check for
        // 0.5.
        r.SecondsSinceStart = 0.5 * k;
        const std::vector<std::int16_t> a(kWidth * kHeight, std::int16_t(100 + k)), b(a.size(), std::int16_t(900 + k));
        const std::int16_t* images[] = {a.data(), b.data()};
        std::string error;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(SaveRawImage(raw, k, header, images, r, error, kSections)) << error;
    }
    return raw;
}

// One set of expectations for the three formats; `what` tells in a failure which of them
// disagreed.
void ExpectTimeSeries(const kestrava::ImageMetadata& m, const std::string& what)
{
    EXPECT_EQ(m.SizeT, kSections) << what;
    EXPECT_EQ(m.SizeZ, 1) << what;
    EXPECT_EQ(m.SizeC, 2) << what;
    EXPECT_NEAR(m.TimeIncrementSeconds, 0.5, 1e-9) << what;
    // Exactly one of the two may be set: an xy series keeps a focus step and has no row interval,
    // an xt series has a row interval and a focus step of 0.
    EXPECT_EQ(m.PhysicalSizeZ != 0.0, m.RowIntervalSeconds == 0.0) << what << ": a line scan has no focus step";
    for (const kestrava::ImagePlane& p : m.Planes) {
        EXPECT_EQ(p.TheZ, 0) << what;
        // Planes whose place and time are not known are passed over. For the others the time
        // follows the time index alone, so both channels of TheT 2 must say 1 s.
        if (p.PlaceAndTimeKnown) {
            EXPECT_NEAR(p.DeltaTSeconds, 0.5 * p.TheT, 1e-9) << what;
        }
    }
}

} // namespace

TEST(SectionExportTimeSeries, RepeatedSectionsAreTimePointsInEveryFormat)
{
    for (const char* mode : {"xy", "xt"}) {
        SCOPED_TRACE(mode);
        // A new folder for each mode, so the second pass cannot read files left by the first.
        QTemporaryDir folder;
        SectionExportJob job;
        job.RawFileName = TimeSeriesRawFile(folder, mode);
        job.BaseName = folder.filePath("run.tif").toStdString();
        job.Layout = {{"PMT0", "PMT1"}, kSections, true};
        std::string error;
        ASSERT_TRUE(ExportSections(job, error)) << error;
        const std::string first = folder.filePath("run.PMT0.ome.tif").toStdString();
        kestrava::TImageFile file;
        ASSERT_TRUE(file.OpenFile(first)) << file.ErrorMessage();
        kestrava::OmeFileSet set;
        // Only the PMT0 file is named here, yet SizeC must come out as 2: the set has to find the
        // PMT1 file by itself.
        ASSERT_TRUE(set.Open(file, first, error)) << error;
        ExpectTimeSeries(set.Metadata(), "OME-TIFF channel files");

        // The job is used again with a new base name. The hyperstack is one file under exactly
        // that name, without the channel suffix of the OME-TIFF files.
        job.BaseName = folder.filePath("stack.tif").toStdString();
        job.Layout.ImageJHyperstack = true;
        ASSERT_TRUE(ExportSections(job, error)) << error;
        kestrava::TImageFile hyperstack;
        ASSERT_TRUE(hyperstack.OpenFile(job.BaseName)) << hyperstack.ErrorMessage();
        ExpectTimeSeries(hyperstack.Metadata(), "ImageJ hyperstack");

        const std::string store = folder.filePath("run.ome.zarr").toStdString();
        ASSERT_TRUE(ExportSectionsToStore(job.RawFileName, kSections, store, {}, error)) << error;
        kestrava::OmeZarrReader reader;
        ASSERT_TRUE(reader.Open(store, error)) << error;
        ExpectTimeSeries(reader.Metadata(), "store");
    }
}
