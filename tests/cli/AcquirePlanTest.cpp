// acquire --plan: a plan file in useq-schema's vocabulary runs into one
// dataset with a time axis (an OME-Zarr store, an ImageJ hyperstack, a set of
// OME-TIFF files), a plan that cannot run is refused with exit status 2
// before anything moves, and a plan cut short keeps what it took under a
// partial name.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "tests/app_mainwindow/ProgramProcess.h"

namespace {

// The two literals are joined at compile time, so KESTRAVA_TEST_PLANS must be defined as a string
// literal.
const QString kQuickPlan = KESTRAVA_TEST_PLANS "/quick-timelapse.json"; // 3 time points of 3 planes

// A file that is missing, malformed or not an object at its top gives an empty object. Chained
// value() calls on it end in empty arrays, so a test fails at its comparison and does not crash on
// the way.
QJsonObject JsonFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Returns the full path, and the file is closed by the time the caller has it. Reusing a name in
// the same folder replaces the earlier plan.
QString WritePlan(const QTemporaryDir& folder, const QString& name, const QByteArray& json)
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
    return file.fileName();
}

// Pages and the first page's description of a TIFF file.
std::pair<int, std::string> TiffPages(const QString& path)
{
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "r");
    // A file that cannot be opened counts as 0 pages, so the caller's page check fails.
    if (!tiff) return {0, ""};
    char* text = nullptr;
    // The && binds tighter than ?:, so a missing tag or a null pointer both give "". The text
    // belongs to the TIFF handle, so it is copied before the handle moves on or closes.
    std::string description = TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &text) && text ? text : "";
    int pages = 0;
    // TIFFOpen has already read the first directory, so it is counted before the first
    // TIFFReadDirectory, which returns 0 after the last one.
    do ++pages;
    while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return {pages, description};
}

} // namespace

TEST(AcquirePlan, AUseqPlanFileRunsIntoOneStoreWithATimeAxis)
{
    QTemporaryDir folder;
    const CommandResult run = AcquireSimulated(folder.path(), {"--plan", kQuickPlan, "--out", "lapse.ome.zarr"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("saved: lapse.ome.zarr")) << run.out.toStdString();
    const QString store = folder.filePath("lapse.ome.zarr");
    // The order is time, channel, z, y, x: 3 time points, 2 channels, 3 planes, then 20 lines of
    // 500 pixels.
    EXPECT_EQ(JsonFile(store + "/0/.zarray").value("shape").toArray(), QJsonArray({3, 2, 3, 20, 500}));
    const QJsonArray axes =
        JsonFile(store + "/.zattrs").value("multiscales").toArray().at(0).toObject().value("axes").toArray();
    QStringList names;
    // Names are gathered in file order, so the comparison checks the order of the axes as well as
    // their names.
    for (const QJsonValue& axis : axes) names << axis.toObject().value("name").toString();
    EXPECT_EQ(names, QStringList({"t", "c", "z", "y", "x"}));
    for (int t = 1; t <= 3; ++t)
        EXPECT_TRUE(run.out.contains(QString("Plan: time point %1 started").arg(t))) << run.out.toStdString();
}

TEST(AcquirePlan, APlanRunsIntoAShardedStoreWhenAskedForZarrVersion3)
{
    QTemporaryDir folder;
    const CommandResult run =
        AcquireSimulated(folder.path(), {"--plan", kQuickPlan, "--out", "lapse.ome.zarr", "--zarr-version", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Zarr version 3 keeps an array's shape, dimension names and chunk grid together in zarr.json,
    // where the version 2 store above has .zarray.
    const QJsonObject level0 = JsonFile(folder.filePath("lapse.ome.zarr/0/zarr.json"));
    EXPECT_EQ(level0.value("shape").toArray(), QJsonArray({3, 2, 3, 20, 500}));
    QStringList names;
    for (const QJsonValue& name : level0.value("dimension_names").toArray()) names << name.toString();
    EXPECT_EQ(names.join(' ').toStdString(), "t c z y x");
    // A shard: one channel's stacks of 32 time points.
    const QJsonArray shard =
        level0.value("chunk_grid").toObject().value("configuration").toObject().value("chunk_shape").toArray();
    // The shard keeps its full length of 32 in time although the plan has only 3 time points, so
    // one shard per channel holds this whole run.
    EXPECT_EQ(shard, QJsonArray({32, 1, 3, 20, 500}));
    // The indices after "c" follow the axis order, so this is time shard 0 of channel 1: the
    // second channel has a file of its own.
    EXPECT_TRUE(QFile::exists(folder.filePath("lapse.ome.zarr/0/c/0/1/0/0/0")));
    EXPECT_FALSE(QFile::exists(folder.filePath("lapse.ome.zarr/.zattrs")));
}

TEST(AcquirePlan, APlanRunsIntoOneHyperstackOrOneSetOfOmeTiffFiles)
{
    QTemporaryDir folder;
    const CommandResult hyperstack =
        AcquireSimulated(folder.path(), {"--plan", kQuickPlan, "--out", "lapse.tif", "--layout", "imagej"});
    ASSERT_EQ(hyperstack.exitCode, 0) << hyperstack.err.toStdString();
    const auto [pages, description] = TiffPages(folder.filePath("lapse.tif"));
    // One file holds 3 time points of 2 channels of 3 planes, 18 pages. In the OME set below each
    // channel has its own file, so the factor 2 goes and 9 pages remain.
    EXPECT_EQ(pages, 3 * 2 * 3);
    EXPECT_NE(description.find("frames=3"), std::string::npos) << description;
    EXPECT_NE(description.find("slices=3"), std::string::npos) << description;

    const CommandResult set = AcquireSimulated(folder.path(), {"--plan", kQuickPlan, "--out", "set.tif", "--layout", "ome"});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    for (const char* file : {"set.PMT0.ome.tif", "set.PMT1.ome.tif"}) {
        EXPECT_TRUE(set.out.contains(QString("saved: ") + file)) << set.out.toStdString();
        const auto [channelPages, xml] = TiffPages(folder.filePath(file));
        EXPECT_EQ(channelPages, 3 * 3) << file;
        EXPECT_NE(xml.find("SizeT=\"3\""), std::string::npos) << file;
        EXPECT_NE(xml.find("SizeZ=\"3\""), std::string::npos) << file;
    }
}

TEST(AcquirePlan, EveryFileGivesEachPlaneTheDepthThePlanNamed)
{
    QTemporaryDir folder;
    // The depths 5, 1, 3 are neither sorted nor evenly spaced, so a writer that sorted them or
    // worked them out from a start and a step would fail here.
    const QByteArray json = R"({"time_plan": {"interval": 0.2, "loops": 2}, "z_plan": {"absolute": [5, 1, 3]},
                                "metadata": {"kestrava": {"FASTFRAMEHEIGHT": 20}}})";
    const QString plan = WritePlan(folder, "uneven.json", json);
    const CommandResult store = AcquireSimulated(folder.path(), {"--plan", plan, "--out", "z.ome.zarr"});
    ASSERT_EQ(store.exitCode, 0) << store.err.toStdString();
    const QJsonArray planes = JsonFile(folder.filePath("z.ome.zarr/.zattrs")).value("kestrava").toObject().value("planes").toArray();
    // 2 time points of 3 planes give 6 entries; the channels do not multiply them.
    ASSERT_EQ(planes.size(), 6);
    const double depths[] = {5, 1, 3};
    for (const QJsonValue& value : planes) {
        const QJsonObject plane = value.toObject();
        // The plane's z index selects the depth in the plan's order, so index 1 must be at 1 um,
        // not at the middle depth of 3 um.
        EXPECT_DOUBLE_EQ(plane.value("position_z_um").toDouble(), depths[plane.value("z").toInt()]);
    }

    const CommandResult set = AcquireSimulated(folder.path(), {"--plan", plan, "--out", "z.tif", "--layout", "ome"});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    const std::string xml = TiffPages(folder.filePath("z.PMT0.ome.tif")).second;
    int found = 0;
    // Searching on from at + 1 moves past the current match; searching from at would find the same
    // element for ever.
    for (std::size_t at = xml.find("<Plane "); at != std::string::npos; at = xml.find("<Plane ", at + 1)) {
        // Cuts the text off before the closing '>', so an attribute is looked up in this element
        // and not in a later one.
        const std::string plane = xml.substr(at, xml.find('>', at) - at);
        const auto attribute = [&plane](const std::string& name) {
            // The leading space keeps a name from matching the end of a longer one. The 3 added to
            // its length skips the space, the '=' and the quote: for TheC, 4 + 3 = 7 characters.
            // The attribute must be present, as a failed find is not handled.
            const std::size_t start = plane.find(" " + name + "=\"") + name.size() + 3;
            return std::stod(plane.substr(start, plane.find('"', start) - start));
        };
        // Counting one channel makes the expected number 2 time points x 3 planes = 6, however
        // many channels the description lists.
        if (attribute("TheC") != 0) continue;
        EXPECT_DOUBLE_EQ(attribute("PositionZ"), depths[int(attribute("TheZ"))]) << plane;
        ++found;
    }
    // Without this count the test would pass if the loop met no planes at all.
    EXPECT_EQ(found, 6) << xml;
}

TEST(AcquirePlan, APlanThatCannotRunIsRefusedWithItsFieldAndExitStatus2)
{
    QTemporaryDir folder;
    // Each plan is paired with text its error must contain. Apart from the malformed JSON, that
    // text starts with the plan field at fault.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"{\"time_plan\": ", "plan: not JSON"},
        {R"({"time_plan": {"interval": "-PT1S", "loops": 3}})", "time_plan.interval: must be greater than 0"},
        {R"({"z_plan": {"range": 4, "step": 1}, "stage_positions": [{"x": 1}]})", "stage_positions and grid_plan: a plan that moves the stage cannot be written"},
        {R"({"z_plan": {"absolute": [0, 1000000]}})", "z_plan: the plane at 1000000.00 um lies outside the focus travel"},
    };
    for (const auto& [json, expected] : cases) {
        const QString plan = WritePlan(folder, "plan.json", json);
        const CommandResult refused = AcquireSimulated(folder.path(), {"--plan", plan, "--out", "x.ome.zarr"});
        EXPECT_EQ(refused.exitCode, 2) << json.toStdString() << "\n" << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(expected)) << refused.err.toStdString();
        // Exit status 2 alone would not show that the refusal came before the first event; the
        // missing event line does.
        EXPECT_FALSE(refused.out.contains("Plan: event")) << "nothing ran";
        EXPECT_FALSE(QFile::exists(folder.filePath("x.ome.zarr")));
    }
    // The name is relative and the message repeats it as given, not as a full path.
    const CommandResult missing = AcquireSimulated(folder.path(), {"--plan", "none.json", "--out", "x.ome.zarr"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("--plan none.json: no such file")) << missing.err.toStdString();
    // This plan runs in the tests above, so it is the added --mode that gets it refused.
    const CommandResult both = AcquireSimulated(folder.path(), {"--plan", kQuickPlan, "--mode", "xt", "--out", "x.tif"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_TRUE(both.err.contains("--plan: the plan says what each scan is")) << both.err.toStdString();
}

TEST(AcquirePlan, APlanCutShortKeepsWhatItTookUnderAPartialName)
{
    QTemporaryDir folder;
    // Must be set before the program starts, since a process gets its environment at launch, and
    // it lasts until the end of the test.
    ScopedEnvironment stop("KESTRAVA_SIM_STOP_AFTER", "0.5"); // the board falls silent within the second time point
    const CommandResult cut = AcquireSimulated(folder.path(), {"--plan", kQuickPlan, "--out", "lapse.ome.zarr"});
    // The status is 1, not 2: the plan was accepted and failed while running.
    EXPECT_EQ(cut.exitCode, 1) << cut.err.toStdString();
    EXPECT_TRUE(cut.err.contains("the plan ended early: No samples from the board")) << cut.err.toStdString();
    // "partial" goes in before the whole .ome.zarr ending, so the kept store still has a store's
    // name.
    EXPECT_TRUE(cut.out.contains("saved: lapse.partial.ome.zarr")) << cut.out.toStdString();
    EXPECT_FALSE(QFile::exists(folder.filePath("lapse.ome.zarr")));
    const QJsonArray shape = JsonFile(folder.filePath("lapse.partial.ome.zarr/0/.zarray")).value("shape").toArray();
    // A missing store reads as an empty array, so this stops the test before elements are taken
    // from it.
    ASSERT_EQ(shape.size(), 5);
    // The time axis must have shrunk to what was taken: 1 or 2 time points pass, while 0 or the
    // planned 3 fail.
    EXPECT_GE(shape.at(0).toInt(), 1);
    EXPECT_LT(shape.at(0).toInt(), 3);
    // The cut store must still open as a dataset, not merely exist on disk.
    const CommandResult info = RunKestrava({"info", folder.filePath("lapse.partial.ome.zarr")}, folder.path());
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
}

TEST(AcquirePlan, TimePointsThatEachWaitForTheTriggerEndAtItsTimeOutKeepingTheWholeOnes)
{
    QTemporaryDir folder;
    ScopedEnvironment edge("KESTRAVA_SIM_TRIGGER", "PFI0:0.3"); // one edge: the first time point's
    // With a trigger for each time point, the single edge lets through one of the three. The
    // second time point then waits with no edge to come, until the 0.5 s time-out ends the plan.
    const QString plan = WritePlan(folder, "lapse.json", R"({"time_plan": {"interval": 0.2, "loops": 3},
        "metadata": {"kestrava": {"TRIGGER.EACHTIMEPOINT": true}}})");
    const CommandResult run = AcquireSimulated(
        folder.path(), {"--plan", plan, "--out", "lapse.ome.zarr", "--trigger", "PFI0", "--trigger-timeout", "0.5"});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Waiting for a rising edge on PFI0")) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("the plan ended early: No start trigger: a rising edge on PFI0 did not come within 0.5 s"))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("saved: lapse.partial.ome.zarr")) << run.out.toStdString();
    const QJsonArray shape = JsonFile(folder.filePath("lapse.partial.ome.zarr/0/.zarray")).value("shape").toArray();
    ASSERT_EQ(shape.size(), 5);
    // Exactly 1, unlike the range in the test above, because the edges and not the timing decide
    // how many time points are taken.
    EXPECT_EQ(shape.at(0).toInt(), 1);
}
