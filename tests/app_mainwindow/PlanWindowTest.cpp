// Plans in the window: a time-lapse of the window's stack gives the dataset
// `acquire --plan` gives for the same plan, the stack's ends are set from the
// focus, File > Run Plan... runs a plan file with its progress in the status
// line and the progress bar, and Stop ends the plan keeping its whole events.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>

#include <set>
#include <tuple>

#include "gui/MainUnit.h"
#include "gui/ScanProgressBar.h"
#include "gui/PlanPanel.h"
#include "gui/ValidatedEdit.h"
#include "gui/ZPositionPanel.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "tests/app_mainwindow/ProgramProcess.h"

namespace {

QJsonObject JsonOf(const QString& path)
{
    QFile file(path);
    // An unreadable file and bytes that hold no JSON object both give an empty object, so a
    // missing dataset shows up as absent keys in the caller's checks.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the path. The file is flushed and closed when `file` goes out of scope, so a program
    // started afterwards reads all of it.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Each plane's time point, focus step and depth.
std::set<std::tuple<int, int, double>> PlaneIndices(const QJsonObject& attributes)
{
    // As a set, the planes compare equal whatever their order in the file, and identical triples
    // collapse into one, so a size check counts distinct planes. Depths are matched exactly,
    // without a tolerance.
    std::set<std::tuple<int, int, double>> planes;
    for (const QJsonValue& value : attributes.value("kestrava").toObject().value("planes").toArray()) {
        const QJsonObject plane = value.toObject();
        planes.insert({plane.value("t").toInt(), plane.value("z").toInt(), plane.value("position_z_um").toDouble()});
    }
    return planes;
}

// What a dataset says beyond its pixels and the moments it was taken.
QJsonObject MetadataThatMatters(QJsonObject attributes)
{
    QJsonObject own = attributes.value("kestrava").toObject();
    for (const char* moment : {"acquisition_date", "planes"}) own.remove(moment);
    // Qt's JSON values are copies: the annotations have to be put back into `own` after the
    // removal, or the start time would stay in the comparison.
    QJsonObject annotations = own.value("annotations").toObject();
    annotations.remove("StartTime");
    own["annotations"] = annotations;
    // Only the first multiscale entry is compared, and without its name. Other top-level
    // attributes are left out, because the result is built anew from these two parts.
    QJsonArray scales = attributes.value("multiscales").toArray();
    QJsonObject scale = scales.at(0).toObject();
    scale.remove("name");
    return QJsonObject{{"kestrava", own}, {"multiscales", scale}};
}

} // namespace

// Adds the steps the plan tests share: choosing a short stack, moving the focus, and ticking a
// plan to its end. Each works through the window's own controls and the fixture's hand-driven
// timer.
class PlanWindowTest : public MainWindowTest {
protected:
    // Looked up anew on each call, so it follows the current program; it must not be used once
    // program_ has been reset.
    TPlanPanel& Plans() { return *Main().TimeLapseGrp; }

    // Ticks the window (and lets its wake-ups run) until the plan ends.
    bool RunPlanToItsEnd(int maxTicks = 5000)
    {
        // The tick limit keeps a stuck plan from hanging the test; the result is then false.
        // Waiting ticks sleep 5 ms each, so the default 5000 ticks allow at least 25 s of waiting
        // for time points to fall due.
        for (int tick = 0; tick < maxTicks && Plans().Running(); ++tick) {
            Main().TimerTimer();
            QCoreApplication::processEvents();
            // A time point not yet due is waited for on the computer's clock.
            if (Plans().Running() && Plans().SecondsUntilDue() > 0.0) QThread::msleep(5);
        }
        return !Plans().Running();
    }

    // The step set here also divides a stack range when one is set, and the section count applies
    // when there is none. One average per section keeps the number of frames equal to the number
    // of planes.
    void ChooseStack(int sections, double stepMicrons)
    {
        Main().cbImageMode->setCurrentIndex(imXYZStack);
        Main().edNumZSections->SetValue(static_cast<float>(sections));
        Main().edMicronsPerZStep->SetValue(static_cast<float>(stepMicrons));
        Main().edNumAverages->SetValue(1);
        Main().Settings.FastFrameHeight = 20; // short frames keep the plan short
    }

    void FocusTo(double microns)
    {
        Main().ZPositionGrp->edGotoZPosition->SetValue(static_cast<float>(microns));
        Click("bGotoZPosition");
        // The focus moves as the timer ticks, so the test ticks until it is both idle and within
        // 1e-6 of the target. After 200 ticks the loop gives up without a failure, which leaves it
        // to the caller's checks on the depths to notice.
        for (int tick = 0; tick < 200 && (Main().Session().Focus().Busy() ||
                                          std::abs(Main().Session().Focus().Position() - microns) > 1e-6);
             ++tick)
            RunTicks(1);
    }
};

// Runs one plan twice, first from the window's controls and then from a JSON file given to the
// command, and compares the two datasets. Three time points of three sections make nine planes in
// each.
TEST_F(PlanWindowTest, ATimeLapseGivesTheDatasetAcquireGivesForTheSamePlan)
{
    StartProgram(true);
    ChooseStack(3, 2.0);
    Plans().edTimeLapseInterval->SetValue(0.5f);
    Plans().edTimeLapseCount->SetValue(3);
    Plans().edStackRange->SetValue(4.0f);
    // Read while the window exists: program_ is reset before the expected depths are worked out
    // from it.
    const double focus = Main().Session().Focus().Position();
    // A range of 4 with a step of 2 gives 4 / 2 + 1 = 3 sections, at focus - 2, focus and focus +
    // 2.
    Click("bStackAroundFocus");
    ASSERT_TRUE(Plans().Range());
    const QString windowStore = settingsFolder_.filePath("window.ome.zarr");
    // Queued before the click, because the file prompt is answered while the click is being
    // handled.
    prompts_.QueueFileName(windowStore);
    Click("bRunTimeLapse");
    ASSERT_TRUE(Plans().Running()) << prompts_.Messages().join('\n').toStdString();
    EXPECT_FALSE(Plans().bRunTimeLapse->isEnabled());
    ASSERT_TRUE(RunPlanToItsEnd());
    EXPECT_TRUE(Plans().bRunTimeLapse->isEnabled());
    EXPECT_TRUE(Main().statusBar()->currentMessage().contains("Saved: " + windowStore))
        << Main().statusBar()->currentMessage().toStdString();
    program_.reset(); // the window's settings are saved for the command to read

    const QString plan = WriteFile(settingsFolder_.filePath("same.json"),
                                   R"({"time_plan": {"interval": 0.5, "loops": 3}, "z_plan": {"range": 4, "step": 2},
                                       "metadata": {"kestrava": {"NUMAVERAGES": 1}}})");
    // The relative --out name lands in the settings folder, since AcquireSimulated leaves the
    // working folder empty and RunKestrava then uses the settings folder. The same folder gives
    // the command the settings the window saved.
    const CommandResult run =
        AcquireSimulated(settingsFolder_.path(), {"--plan", plan, "--out", "acquire.ome.zarr", "--overwrite"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QJsonObject fromWindow = JsonOf(windowStore + "/.zattrs");
    const QJsonObject fromAcquire = JsonOf(settingsFolder_.filePath("acquire.ome.zarr/.zattrs"));
    EXPECT_EQ(JsonOf(windowStore + "/0/.zarray").value("shape"),
              JsonOf(settingsFolder_.filePath("acquire.ome.zarr/0/.zarray")).value("shape"));
    // The command's focus starts at 0; the window's planes lie around its focus.
    std::set<std::tuple<int, int, double>> expected;
    // Steps 0, 1 and 2 lie at -2, 0 and 2, the range of 4 centred on the command's starting depth.
    for (int t = 0; t < 3; ++t)
        for (int z = 0; z < 3; ++z) expected.insert({t, z, -2.0 + 2.0 * z});
    EXPECT_EQ(PlaneIndices(fromAcquire), expected);
    std::set<std::tuple<int, int, double>> aroundFocus;
    for (const auto& [t, z, depth] : expected) aroundFocus.insert({t, z, depth + focus});
    EXPECT_EQ(PlaneIndices(fromWindow), aroundFocus);
    // The remaining metadata is compared only when both stacks were centred on the same depth. A
    // window whose focus starts elsewhere is held to the shape and plane checks above.
    if (focus == 0.0) {
        EXPECT_EQ(MetadataThatMatters(fromWindow), MetadataThatMatters(fromAcquire))
            << QJsonDocument(MetadataThatMatters(fromWindow)).toJson().toStdString() << "\n"
            << QJsonDocument(MetadataThatMatters(fromAcquire)).toJson().toStdString();
    }
}

// First sets a stack range from two focus positions and clears it again, then runs a plan file and
// stops it while it waits for its second time point. The focus stays at 4 from the first part, and
// the depths expected at the end rest on that.
TEST_F(PlanWindowTest, TheStacksEndsComeFromTheFocusAndAStopKeepsTheWholeTimePoints)
{
    StartProgram(true);
    ChooseStack(1, 2.0);
    FocusTo(10.0);
    Click("bSetStackTop");
    FocusTo(4.0);
    Click("bSetStackBottom");
    ASSERT_TRUE(Plans().Range());
    // The range keeps the order in which it was set, top first, so the start may lie above the
    // end.
    EXPECT_DOUBLE_EQ(Plans().Range()->StartMicrons, 10.0);
    EXPECT_DOUBLE_EQ(Plans().Range()->EndMicrons, 4.0);
    // From 10 down to 4 in steps of 2 gives 10, 8, 6 and 4: 6 / 2 + 1 = 4 sections, although
    // ChooseStack asked for one.
    EXPECT_TRUE(Plans().lbStackRange->text().contains("4 sections")) << Plans().lbStackRange->text().toStdString();
    Click("bClearStackRange");
    EXPECT_FALSE(Plans().Range());

    // A plan file from the File menu; its second time point is long in coming.
    const QString plan = WriteFile(settingsFolder_.filePath("slow.json"),
                                   R"({"time_plan": {"interval": 30, "loops": 4}, "z_plan": {"range": 2, "step": 1}})");
    const QString store = settingsFolder_.filePath("slow.ome.zarr");
    // The prompts take the names in the order they are queued: the plan to open first, then the
    // dataset to write.
    prompts_.QueueFileName(plan);
    prompts_.QueueFileName(store);
    Main().mnRunPlan->trigger();
    ASSERT_TRUE(Plans().Running()) << prompts_.Messages().join('\n').toStdString();
    // Ticks through the first time point's stack until the plan has nothing to do but wait. The 30
    // s interval leaves the checks below ample time before the second one is due.
    for (int tick = 0; tick < 2000 && Plans().SecondsUntilDue() <= 0.0; ++tick) Main().TimerTimer();
    ASSERT_GT(Plans().SecondsUntilDue(), 0.0);
    // One more tick lets the window show the waiting state in its status line and progress bar.
    Main().TimerTimer();
    EXPECT_TRUE(Main().statusBar()->currentMessage().startsWith("Plan: event 2 of 4, next time point in"))
        << Main().statusBar()->currentMessage().toStdString();
    // During a plan the bar counts whole events: one of four is finished while the message already
    // names the second.
    EXPECT_EQ(Main().pbScanProgress->maximum(), 4);
    EXPECT_EQ(Main().pbScanProgress->value(), 1);
    EXPECT_TRUE(Main().bStopScan->isEnabled());

    Click("bStopScan");
    EXPECT_FALSE(Plans().Running());
    const QJsonObject attributes = JsonOf(store + "/.zattrs");
    EXPECT_TRUE(attributes.value("kestrava").toObject().value("partial").toBool());
    // A range of 2 in steps of 1 around the focus at 4 gives depths 3, 4 and 5, all belonging to
    // time point 0.
    const std::set<std::tuple<int, int, double>> whole{{0, 0, 3.0}, {0, 1, 4.0}, {0, 2, 5.0}};
    EXPECT_EQ(PlaneIndices(attributes), whole);
    EXPECT_TRUE(Main().statusBar()->currentMessage().contains("Saved: " + store))
        << Main().statusBar()->currentMessage().toStdString();
}

// Closing is tried twice: the user first declines and the plan goes on, then the program is
// destroyed in the middle of the plan. No stack range is set, so the two sections chosen here make
// up each time point.
TEST_F(PlanWindowTest, ClosingTheWindowDuringAPlanAsksAndKeepsTheWholeTimePoints)
{
    StartProgram(true);
    ChooseStack(2, 1.0);
    Plans().edTimeLapseInterval->SetValue(30);
    Plans().edTimeLapseCount->SetValue(3);
    const QString store = settingsFolder_.filePath("closed.ome.zarr");
    prompts_.QueueFileName(store);
    Click("bRunTimeLapse");
    ASSERT_TRUE(Plans().Running()) << prompts_.Messages().join('\n').toStdString();
    for (int tick = 0; tick < 2000 && Plans().SecondsUntilDue() <= 0.0; ++tick) Main().TimerTimer();
    ASSERT_GT(Plans().SecondsUntilDue(), 0.0);

    // The queued "no" answers the question UserAgreesToExit asks, so the exit is declined.
    prompts_.QueueAnswer(false);
    EXPECT_FALSE(Main().UserAgreesToExit());
    EXPECT_TRUE(prompts_.Questions().back().startsWith("A plan is running!")) << prompts_.Questions().back().toStdString();
    EXPECT_TRUE(Plans().Running());
    program_.reset(); // the window closes
    // Read only after the window is gone, so what is checked is the dataset as the shutdown left
    // it.
    const QJsonObject attributes = JsonOf(store + "/.zattrs");
    EXPECT_TRUE(attributes.value("kestrava").toObject().value("partial").toBool());
    EXPECT_EQ(PlaneIndices(attributes).size(), 2u) << "the first time point's two planes";
}

// Replaces the session's observer while a plan runs, and checks that the plan still receives its
// own planes and that the replacement takes over only afterwards.
TEST_F(PlanWindowTest, APlanKeepsEveryPlaneWhenAnotherFaceTakesTheEnginesReportsMidway)
{
    StartProgram(true);
    ChooseStack(2, 1.0);
    Plans().edTimeLapseInterval->SetValue(0.3f);
    Plans().edTimeLapseCount->SetValue(2);
    const QString store = settingsFolder_.filePath("shared.ome.zarr");
    prompts_.QueueFileName(store);
    Click("bRunTimeLapse");
    ASSERT_TRUE(Plans().Running()) << prompts_.Messages().join('\n').toStdString();
    // As the API server does when it starts serving.
    struct : ScanObserver {
        int stored = 0;
        void SectionStored(int, int) override { ++stored; }
    } server;
    // No tick has run since the click, so all the plan's sections are stored after this change. If
    // the plan lost its reports here, the dataset would come out short of planes.
    Main().Session().SetObserver(server);
    ASSERT_TRUE(RunPlanToItsEnd());
    const QJsonObject attributes = JsonOf(store + "/.zattrs");
    EXPECT_FALSE(attributes.value("kestrava").toObject().value("partial").toBool());
    // Two time points of two sections each.
    EXPECT_EQ(PlaneIndices(attributes).size(), 4u);
    EXPECT_EQ(&Main().Session().Observer(), &server) << "the newcomer hears the engine once the plan ends";
    EXPECT_EQ(server.stored, 0) << "the plan's own scans were told to the face it started with";
    Main().Session().SetObserver(Main().Observer()); // the stand-in server goes with the test
}

// Covers two stages of refusal: the negative interval fails as the file is read, while the two
// stage positions pass the reading and are refused only after the dataset's name has been given.
// Either way there is one message naming the field, and no dataset is left on disk.
TEST_F(PlanWindowTest, APlanFileThatIsNoPlanIsRefusedByFieldAndNothingRuns)
{
    StartProgram(true);
    const struct {
        QByteArray json;
        const char* field;
        bool parses; // then the dataset's name is asked for before the refusal
    } plans[] = {
        {R"({"time_plan": {"interval": -1, "loops": 3}})", "time_plan", false},
        // Its places' planes would overwrite one another in the one dataset.
        {R"({"axis_order": "tpz", "stage_positions": [[0, 0], [100, 0]], "time_plan": {"interval": 1, "loops": 2}})",
         "stage_positions", true},
    };
    for (const auto& c : plans) {
        // Clears the previous case's message, so the count of one below belongs to this case
        // alone.
        prompts_.ClearRecords();
        prompts_.QueueFileName(WriteFile(settingsFolder_.filePath("refused.json"), c.json));
        // Queued only for a plan that gets as far as asking; an unused name could otherwise answer
        // the next case's first prompt.
        if (c.parses) prompts_.QueueFileName(settingsFolder_.filePath("refused.ome.zarr"));
        Main().mnRunPlan->trigger();
        EXPECT_FALSE(Plans().Running()) << c.field;
        ASSERT_EQ(prompts_.Messages().size(), 1) << c.field;
        EXPECT_TRUE(prompts_.Messages().front().contains(c.field)) << prompts_.Messages().front().toStdString();
        EXPECT_FALSE(Main().Session().Active());
        EXPECT_FALSE(QFileInfo::exists(settingsFolder_.filePath("refused.ome.zarr"))) << c.field;
    }
}
