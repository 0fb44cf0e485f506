// One acquisition, one dataset: the store streamed while the scan runs and
// the files exported afterwards from the raw section file (OME-TIFF channel
// files, ImageJ hyperstack) read back with the same dimensions, the same
// units and the same place and time for every plane, in every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/RawSectionStore.h"
#include "core/SectionExport.h"
#include "core/ZarrSectionStream.h"
#include "files/ImageFile.h"
#include "files/OmeFileSet.h"
#include "files/OmeZarrReader.h"
#include "tests/core_session/ScanSessionFixture.h"

namespace {

using PlaneKey = std::tuple<int, int, int>; // t, c, z

// What a reader sees of a dataset that every format can say.
struct DatasetView {
    std::vector<kestrava::DatasetAxis> axes;
    // Keyed by t, c and z, so the order in which a format lists its planes plays no part in the
    // comparison.
    std::map<PlaneKey, std::pair<double, double>> planes; // z position (um), time since the start (s)
};

DatasetView ViewOf(const kestrava::ImageMetadata& m)
{
    DatasetView view{kestrava::AxesOf(m), {}};
    for (const kestrava::ImagePlane& p : m.Planes)
        view.planes[{p.TheT, p.TheC, p.TheZ}] = {p.PositionZMicrons, p.DeltaTSeconds};
    return view;
}

void ExpectSameDataset(const DatasetView& expected, const DatasetView& actual, const std::string& what)
{
    // A fatal check leaves only this function, so the caller goes on to its next comparison. Here
    // it also keeps the loop below from indexing past the end of the actual axes.
    ASSERT_EQ(actual.axes.size(), expected.axes.size()) << what;
    for (std::size_t k = 0; k < expected.axes.size(); ++k) {
        const kestrava::DatasetAxis &a = expected.axes[k], &b = actual.axes[k];
        EXPECT_EQ(b.Name, a.Name) << what;
        EXPECT_EQ(b.Size, a.Size) << what << ", axis " << a.Name;
        EXPECT_EQ(b.Unit, a.Unit) << what << ", axis " << a.Name;
        // The tolerance is relative for steps above 1 and absolute below: a step of 2.0 may differ
        // by 2e-5, a step of 0.5 by 1e-5.
        EXPECT_NEAR(b.Step, a.Step, 1e-5 * std::max(1.0, std::fabs(a.Step))) << what << ", axis " << a.Name;
    }
    // With equal counts and every expected key found below, neither side can hold a plane that the
    // other lacks.
    ASSERT_EQ(actual.planes.size(), expected.planes.size()) << what;
    for (const auto& [key, place] : expected.planes) {
        const auto found = actual.planes.find(key);
        ASSERT_NE(found, actual.planes.end()) << what << ": no plane t " << std::get<0>(key) << " c "
                                              << std::get<1>(key) << " z " << std::get<2>(key);
        EXPECT_NEAR(found->second.first, place.first, 1e-6) << what;
        EXPECT_NEAR(found->second.second, place.second, 1e-6) << what;
    }
}

} // namespace

class ScanDatasetModelTest : public ScanSessionTest {
protected:
    // Runs the scan with a store streamed as its sections are stored; true
    // when it ended with `sections` sections kept.
    bool ScanIntoStore(const ScanRequest& request, int sections, const std::string& store)
    {
        ZarrSectionStream live(RawFile(), store, sections > 1);
        std::string error;
        // Sections go into the store from inside the scan's own ticks, as soon as each is stored,
        // and not in a pass afterwards. Finish follows once the session is idle and no more
        // sections come.
        observer_.whenStored = [&](int section, int) {
            EXPECT_TRUE(live.Write(section, error)) << error;
        };
        if (!Start(request) || !RunUntilIdle(5000)) return false;
        observer_.whenStored = nullptr;
        EXPECT_TRUE(live.Finish(error)) << error;
        return session_->SectionsAvailable() == sections;
    }

    // The files exported from the raw section file, read back.
    DatasetView ExportedChannelFiles(int sections, int channels)
    {
        // The export puts the channel name into the base name: run.tif with channel PMT0 becomes
        // run.PMT0.ome.tif, the file opened below.
        SectionExportJob job{RawFile(), folder_.filePath("run.tif").toStdString(), Layout(sections, channels), {}, {}};
        std::string error;
        EXPECT_TRUE(ExportSections(job, error)) << error;
        kestrava::TImageFile first;
        const std::string name = folder_.filePath("run.PMT0.ome.tif").toStdString();
        EXPECT_TRUE(first.OpenFile(name)) << first.ErrorMessage();
        // One channel's file leads to the whole set, whose metadata covers all channels; that is
        // what can be compared with the store.
        kestrava::OmeFileSet set;
        EXPECT_TRUE(set.Open(first, name, error)) << error;
        return ViewOf(set.Metadata());
    }

    DatasetView ExportedHyperstack(int sections, int channels)
    {
        // Unlike the channel files, the hyperstack is a single file under the base name itself, so
        // its own metadata describes the whole dataset.
        SectionExportJob job{RawFile(), folder_.filePath("stack.tif").toStdString(), Layout(sections, channels), {}, {}};
        job.Layout.ImageJHyperstack = true;
        std::string error;
        EXPECT_TRUE(ExportSections(job, error)) << error;
        kestrava::TImageFile file;
        EXPECT_TRUE(file.OpenFile(job.BaseName)) << file.ErrorMessage();
        return ViewOf(file.Metadata());
    }

    static ExportLayout Layout(int sections, int channels)
    {
        ExportLayout layout;
        // Names count from 0, and the channel file export is read back by the name PMT0, so the
        // two must change together.
        for (int c = 0; c < channels; ++c) layout.ChannelNames.push_back("PMT" + std::to_string(c));
        layout.NumSections = sections;
        return layout;
    }
};

TEST_F(ScanDatasetModelTest, TheStoreTakenLiveAndTheFilesFromTheRawFileDescribeOneDataset)
{
    struct Case {
        const char* what;
        TImageMode mode;
        int sections;
        // The sign gives the direction of the z steps; negative steps go downwards.
        double stepMicrons;
    };
    const Case cases[] = {
        {"an XY image", imXY, 1, 2.0},
        {"an XYZ stack taken upwards", imXYZStack, 3, 2.0},
        {"an XYZ stack taken downwards", imXYZStack, 3, -2.0},
        {"a line scan", imXTLineScan, 1, 2.0},
        {"an XZ image", imXZ, 1, -1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenInstrument();
        // A height other than zero lets a z position lost on one of the paths show up as a
        // difference.
        instrument_->ZStage.MoveTo(20.0);
        // In an XZ image the z steps lie within one stored section, so four steps go with a
        // section count of 1. In a stack each step is a section of its own.
        settings_.NumZSections = c.mode == imXZ ? 4 : c.sections;
        settings_.ZStepMicrons = c.stepMicrons;
        settings_.LineScanFrameHeight = 20;
        const std::string store = folder_.filePath("live.ome.zarr").toStdString();
        // All cases share this path, so the store of the case before must go first. On the first
        // pass there is nothing to remove, which is not an error.
        std::filesystem::remove_all(store);
        ASSERT_TRUE(ScanIntoStore({c.mode, false, ZoomAction::SameArea, {}, 1, false}, c.sections, store));

        RawSection first;
        std::string error;
        ASSERT_TRUE(LoadRawImage(RawFile(), 0, first, error)) << error;
        // The exports need the channel count to build their layout, and the raw header tells how
        // many channels the scan really recorded. At least two are required so that the channel
        // axis is put to the test.
        const int channels = first.Header.NumPMTChannels;
        ASSERT_GE(channels, 2);

        kestrava::OmeZarrReader reader;
        ASSERT_TRUE(reader.Open(store, error)) << error;
        const DatasetView live = ViewOf(reader.Metadata());
        // The live store is the reference for both exports, so a mismatch names the format that
        // departs from it.
        ExpectSameDataset(live, ExportedChannelFiles(c.sections, channels), "OME-TIFF channel files");
        ExpectSameDataset(live, ExportedHyperstack(c.sections, channels), "ImageJ hyperstack");
    }
}
