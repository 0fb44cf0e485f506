// The scan settings dialog on the whole program: what it shows, what "OK"
// writes back, what "Cancel" leaves, and the Z stage's choices per type.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <thread>

#include "core/SettingsFile.h"
#include "gui/MainUnit.h"
#include "gui/SettingsUnit.h"
#include "daq/LabIOUnit.h"
#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "sim/stage/SimulatedStageController.h"
#include "tests/devices_serial/PseudoTerminal.h"
#include "gui/ValidatedEdit.h"

namespace {

// Drives the scan settings dialog of a running program as a user would, by filling fields and
// clicking OK or Cancel, and then compares the main window's settings, the device objects and the
// settings file with what was entered. The dialog takes its values from the program when it is
// shown, so a test prepares the state first and shows the dialog again to see what was kept. OK
// checks the entries before it applies them; a refusal leaves the dialog open and its reason in
// prompts_. Restart tests destroy the program, which saves the settings, and start it again on the
// same file. Serial ports are mapped through the environment before StartProgram.
QStringList Items(const QComboBox* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

// Typing into a field as the user does: the text is read when the value is.
void Type(TValidatedEdit* edit, const QString& text) { edit->setText(text); }

// One acquisition device with 2 analogue outputs (the mirrors) and a second with 4.
constexpr const char* kTwoAndFourOutputs = R"(device Dev1
product KSim X-6390
ai_bits 16
ai_channels 8
ai_single_ended_channels 16
ai_terminals diff se
ai_ranges 10 5 2 1
ai_max_rate 1250000 aggregate
ao_channels 2
ao_bits 16
ao_range -10 10
ao_max_rate 2860000
do_lines 8
do_clocked yes
device Dev2
product KSim M-6224
ai_bits 16
ai_channels 16
ai_single_ended_channels 32
ai_terminals diff se
ai_ranges 10 5 1 0.2
ai_max_rate 250000 aggregate
ao_channels 4
ao_bits 16
ao_range -10 10
ao_max_rate 833000
do_lines 8
do_clocked yes
beam Dev1 0 1
piezo none
detector 0 beads 1.0 grid 0.0 rings 0.0
)";

} // namespace

// Both helpers reach into the running program, so StartProgram has to come before either of them.
class SettingsDialogTest : public MainWindowTest {
protected:
    // Uses show() and not exec(), so the call returns at once and the test works the fields
    // itself. The dialog belongs to the program: a reference to it serves for later showings too,
    // but ends with program_.reset().
    TSettingsFrm& ShowDialog()
    {
        TSettingsFrm& dialog = program_->SettingsDialog();
        dialog.show();
        return dialog;
    }

    // Zoomed in two levels, so a reset of the scan areas shows.
    void ZoomInTwice()
    {
        // Level 0 is the full field and a reset goes back to it, so finding 2 afterwards proves
        // that the areas were left alone.
        Main().iScanZoom = 2;
        Main().ScanArea[2] = {100, 300, 100, 300, 200, 200};
    }
};

// The lists run through the outputs of both devices in one numbering, with None in front. A board
// with two outputs followed by one with four shows that the second device's entries continue the
// count instead of starting over.
TEST_F(SettingsDialogTest, PMTControlListsNameEveryOutputOfEveryDevice)
{
    const QString profile = QString::fromStdString(SettingsPath("two-and-four.profile"));
    QFile file(profile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kTwoAndFourOutputs);
    // Closing flushes the buffered text to disk; the program reads the profile by its name during
    // the start.
    file.close();
    // The temporary byte array lives until the end of this statement, so the pointer into it stays
    // good for the whole call.
    StartProgram(false, profile.toUtf8().constData());
    ASSERT_EQ(program_->LabIO().NumDevices, 2);

    TSettingsFrm& dialog = ShowDialog();
    const QStringList expected{"None", "Dev1:AO0", "Dev1:AO1", "Dev2:AO0", "Dev2:AO1", "Dev2:AO2", "Dev2:AO3"};
    for (QComboBox* list : dialog.cbPMTControl) {
        EXPECT_EQ(Items(list), expected);
        EXPECT_EQ(list->currentText(), "None"); // every PMT starts without a control line
    }
    dialog.cbPMTControl[0]->setCurrentText("Dev2:AO1");
    // click() runs the OK handler before it returns, so the outcome can be checked on the next
    // line without an event loop.
    dialog.bOK->click();
    EXPECT_FALSE(dialog.isVisible());
    // The setting is the list position less one: "Dev2:AO1" stands at position 4, after None and
    // three outputs, and is stored as 3. None, at position 0, becomes -1.
    EXPECT_EQ(Main().Settings.PMT[0].Control, 3);
    EXPECT_EQ(Main().Settings.PMT[1].Control, -1);
    ShowDialog();
    EXPECT_EQ(dialog.cbPMTControl[0]->currentText(), "Dev2:AO1");
}

// Settings are held in plain units and shown in handier ones, and the limits are quoted in the
// units shown. An entry beyond a limit is refused with a message and never pulled back to the
// limit.
TEST_F(SettingsDialogTest, FieldsShowStoredUnitsAndTheirLimitsAndRefuseWhatLiesOutside)
{
    StartProgram(false);
    Main().Settings.FieldEdge = 0.05f;
    Main().Settings.PhaseShift = -5e-5;
    TSettingsFrm& dialog = ShowDialog();
    // simplified() drops the padding the field puts around its text. The stored fraction 0.05
    // shows as 5 %, and the stored -5e-5 s shows as -0.05 ms.
    EXPECT_EQ(dialog.edFieldEdge->text().simplified(), "5 %");
    EXPECT_EQ(dialog.edPhaseShift->text().simplified(), "-0.05 ms");
    // Every numeric field names its limits, in the units it shows.
    EXPECT_TRUE(dialog.edHRFrameWidth->toolTip().contains("100 to 30000")) << dialog.edHRFrameWidth->toolTip().toStdString();
    EXPECT_TRUE(dialog.edFieldEdge->toolTip().contains("0 to 20 %"));
    EXPECT_TRUE(dialog.edFieldEdge->toolTip().contains("Additional non-imaging region")); // the hint stays
    EXPECT_TRUE(dialog.edMinPixelDwellTime->toolTip().contains("0.001 to 1000000 us"))
        << dialog.edMinPixelDwellTime->toolTip().toStdString();
    // findChildren searches the whole tree, so fields on pages that are not in front are covered
    // too. A new field whose hint lacks its limits fails here under its object name.
    for (TValidatedEdit* edit : dialog.findChildren<TValidatedEdit*>())
        EXPECT_TRUE(edit->toolTip().contains("Limits: ")) << edit->objectName().toStdString();

    // Each entry outside its limits is marked as typed, and OK refuses it with the reason.
    const struct {
        TValidatedEdit* edit;
        const char* typed;
        // The whole message, compared word for word: the field's label, the entry with its unit,
        // and the limit it breaks.
        const char* reason;
        // A valid entry put back at the end of the pass, so that the next row's OK meets one bad
        // field and not two.
        const char* within;
    } outside[] = {
        {dialog.edHRFrameWidth, "100000", "Hi. Res. Pixels/line: 100000 is above the upper limit 30000.", "1000"},
        {dialog.edFieldEdge, "30", "Field Edge: 30 % is above the upper limit 20 %.", "5"},
        {dialog.edMaxScanRate, "0.5", "Max. scan rate: 0.5 Hz is below the lower limit 1 Hz.", "100"},
        {dialog.edLaserVMax[2], "12", "Laser 2 V (100%): 12 V is above the upper limit 10 V.", "5"},
    };
    for (const auto& entry : outside) {
        prompts_.ClearRecords();
        Type(entry.edit, entry.typed);
        // The mark comes from the typing alone; OK has not been clicked yet.
        EXPECT_TRUE(entry.edit->property("outOfRange").toBool()) << entry.typed;
        dialog.bOK->click();
        EXPECT_TRUE(dialog.isVisible()) << "refused, not limited";
        // Joining the messages checks their number as well: a second one would appear after a bar
        // and break the match.
        EXPECT_EQ(prompts_.Messages().join("|").toStdString(), entry.reason);
        // A refusal brings the page with the offending field to the front, so the user sees what
        // to correct.
        EXPECT_EQ(dialog.Page->currentWidget()->isAncestorOf(entry.edit), true);
        Type(entry.edit, entry.within);
        EXPECT_FALSE(entry.edit->property("outOfRange").toBool());
    }
    // The refused clicks stored neither the 100000 that was typed nor the limit of 30000.
    EXPECT_EQ(Main().Settings.HRFrameWidth, 1000);

    // The limits themselves are allowed: 20 % and 30000 pixels are the highest entries these two
    // fields take.
    Type(dialog.edFieldEdge, "20");
    Type(dialog.edHRFrameWidth, "30000");
    Type(dialog.edMinPixelDwellTime, "2.5"); // us
    Type(dialog.edMaxScanRate, "500");
    dialog.bOK->click();
    EXPECT_FALSE(dialog.isVisible());
    // The field holds a float, so the setting is the float 0.2 widened to a double. It lies about
    // 3e-9 from the double 0.2, too far for this comparison if the f were dropped.
    EXPECT_DOUBLE_EQ(Main().Settings.FieldEdge, 0.2f);
    EXPECT_EQ(Main().Settings.HRFrameWidth, 30000);
    EXPECT_NEAR(Main().Settings.MinPixelDwellTime, 2.5e-6, 1e-12);
    EXPECT_DOUBLE_EQ(Main().Settings.MaxScanRate, 500.0);
}

// The box follows the type chosen in the list: ticked and locked for the piezo, unticked and
// locked for None, and open to the user for a serial controller.
TEST_F(SettingsDialogTest, ZStageEnabledShowsWhetherTheDriveIsDriven)
{
    StartProgram(true); // the piezo, driven from the start
    TZStage& stage = program_->ZStage();
    ASSERT_EQ(stage.StageType(), TZStage::stPiezo);
    TSettingsFrm& dialog = ShowDialog();
    EXPECT_TRUE(dialog.ckZControlEnabled->isChecked());
    EXPECT_FALSE(dialog.ckZControlEnabled->isEnabled()) << "nothing switches the piezo off";
    // A Prior controller shows what its port does, and is switched by the box.
    dialog.cbZStageType->setCurrentIndex(TZStage::stProscanIII);
    EXPECT_TRUE(dialog.ckZControlEnabled->isEnabled());
    EXPECT_EQ(dialog.ckZControlEnabled->isChecked(), stage.Enabled());
    // This choice has to survive the passage through None below, where the box is shown unticked.
    // Were that display taken for the user's answer, OK would switch the drive off.
    dialog.ckZControlEnabled->setChecked(true);
    dialog.cbZStageType->setCurrentIndex(TZStage::stNone);
    EXPECT_FALSE(dialog.ckZControlEnabled->isChecked());
    EXPECT_FALSE(dialog.ckZControlEnabled->isEnabled());
    dialog.cbZStageType->setCurrentIndex(TZStage::stPiezo);
    dialog.bOK->click();
    EXPECT_EQ(stage.StageType(), TZStage::stPiezo);
    EXPECT_TRUE(stage.Enabled()) << "the choice made for the Prior controller is kept";
}

// The file is read while the program still runs, so the value found in it cannot come from the
// save at closing.
TEST_F(SettingsDialogTest, OKKeepsTheSettingsInTheFileAtOnce)
{
    StartProgram(false);
    TSettingsFrm& dialog = ShowDialog();
    Type(dialog.edMaxScanRate, "250");
    dialog.bOK->click();
    ScanSettings stored = DefaultScanSettings();
    std::string message;
    ASSERT_EQ(LoadSettingsFile(SettingsPath("kestrava settings.xml"), stored, {}, message), SettingsLoad::Loaded)
        << message;
    EXPECT_DOUBLE_EQ(stored.MaxScanRate, 250.0);
}

// The focus travel of each drive and where a stack leaves the focus are set
// here and kept in the file; a travel whose lowest position is not below its
// highest is refused and the dialog stays open with nothing applied.
TEST_F(SettingsDialogTest, TheFocusTravelAndWhereAStackLeavesTheFocusAreChosenHere)
{
    // The program starts on the default travels, which the first checks read from the fields:
    // -10000 um as the stage's lowest position and 1000 um as the piezo's highest.
    StartProgram(false);
    TSettingsFrm& dialog = ShowDialog();
    EXPECT_EQ(dialog.edStageLowestZ->text().simplified(), "-10000.00 um");
    EXPECT_EQ(dialog.edPiezoHighestZ->text().simplified(), "1000.00 um");
    EXPECT_EQ(Items(dialog.cbAfterStack), (QStringList{"return to the start", "stay at the end"}));
    EXPECT_EQ(dialog.cbAfterStack->currentIndex(), 0);

    // Both numbers are within their own fields' limits and wrong only as a pair, so this refusal
    // comes from comparing the two when OK is clicked.
    Type(dialog.edPiezoLowestZ, "300");
    Type(dialog.edPiezoHighestZ, "200");
    // Chosen together with the bad travel to show that a refusal holds back the valid entries too:
    // ReturnFocusAfterStack is still true after the click.
    dialog.cbAfterStack->setCurrentIndex(1);
    dialog.bOK->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompts_.Messages().size(), 1);
    EXPECT_EQ(prompts_.Messages()[0],
              "Focus travel of the piezo: the lowest position (300.00 um) must be below the highest (200.00 um).");
    EXPECT_DOUBLE_EQ(Main().Settings.PiezoTravel.LowestMicrons, -1000.0);
    EXPECT_TRUE(Main().Settings.ReturnFocusAfterStack);

    // Only the lowest position is corrected. The highest of 200 and the choice to stay at the end
    // still stand in the open dialog from before the refusal, and this OK stores them as well.
    Type(dialog.edPiezoLowestZ, "0");
    Type(dialog.edStageHighestZ, "2500");
    dialog.bOK->click();
    EXPECT_FALSE(dialog.isVisible());
    ScanSettings stored = DefaultScanSettings();
    std::string message;
    ASSERT_EQ(LoadSettingsFile(SettingsPath("kestrava settings.xml"), stored, {}, message), SettingsLoad::Loaded)
        << message;
    EXPECT_DOUBLE_EQ(stored.PiezoTravel.LowestMicrons, 0.0);
    EXPECT_DOUBLE_EQ(stored.PiezoTravel.HighestMicrons, 200.0);
    EXPECT_DOUBLE_EQ(stored.StageTravel.HighestMicrons, 2500.0);
    EXPECT_FALSE(stored.ReturnFocusAfterStack);
    ShowDialog();
    EXPECT_EQ(dialog.cbAfterStack->currentIndex(), 1);
}

// The page is filled in once with a travel that cannot be, then corrected. The port must stay
// closed after the refusal and be taken after the accepted OK.
TEST_F(SettingsDialogTest, TheXYStagePageKeepsPortScaleSpeedAndTravelAndRefusesAnEmptyRange)
{
    // Clears port mappings left in the environment, so that the list depends on the one mapping
    // made here.
    for (int n = 1; n <= 16; ++n) ::unsetenv(("KESTRAVA_COM" + std::to_string(n)).c_str());
    const PseudoTerminal stagePort;
    // Ports are counted from 0 while their names start at 1: number 3 is shown as COM4 and stored
    // as ControlPort 3.
    stagePort.MapTo(3);
    const QString com4 = QString::fromStdString("COM4 (" + stagePort.SlavePath + ")");
    StartProgram(false);
    TSettingsFrm& dialog = ShowDialog();
    EXPECT_FALSE(dialog.ckXYStageEnabled->isChecked());
    EXPECT_EQ(dialog.edXStepsPerMicron->text().simplified(), "1 steps/um");
    EXPECT_EQ(dialog.edXYLowestY->text().simplified(), "-10000.00 um");
    ASSERT_TRUE(Items(dialog.cbXYStagePort).contains(com4));

    dialog.cbXYStagePort->setCurrentIndex(dialog.cbXYStagePort->findText(com4));
    dialog.ckXYStageEnabled->setChecked(true);
    Type(dialog.edXStepsPerMicron, "25");
    // A negative scale is a valid entry and is kept with its sign.
    Type(dialog.edYStepsPerMicron, "-12.5");
    Type(dialog.edXYStageSpeed, "40");
    Type(dialog.edXYLowestX, "500");
    Type(dialog.edXYHighestX, "400");
    dialog.bOK->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompts_.Messages().size(), 1);
    EXPECT_EQ(prompts_.Messages()[0],
              "XY travel in X: the lowest position (500.00 um) must be below the highest (400.00 um).");
    EXPECT_FALSE(Main().Settings.StoredXYStage.Enabled) << "nothing is applied";
    // The refused OK must not reach the hardware either: the box was ticked, yet the port has not
    // been opened.
    EXPECT_FALSE(stagePort.InUse());

    // 5000 puts the highest position above the lowest, 500, which still stands in its field along
    // with the port, scales and speed.
    Type(dialog.edXYHighestX, "5000");
    dialog.bOK->click();
    EXPECT_FALSE(dialog.isVisible());
    ScanSettings stored = DefaultScanSettings();
    std::string message;
    ASSERT_EQ(LoadSettingsFile(SettingsPath("kestrava settings.xml"), stored, {}, message), SettingsLoad::Loaded)
        << message;
    const StoredXYStageSettings& xy = stored.StoredXYStage;
    EXPECT_TRUE(xy.Enabled);
    EXPECT_EQ(xy.ControlPort, 3);
    EXPECT_DOUBLE_EQ(xy.XStepsPerMicron, 25);
    EXPECT_DOUBLE_EQ(xy.YStepsPerMicron, -12.5);
    EXPECT_EQ(xy.SpeedPercent, 40);
    EXPECT_DOUBLE_EQ(xy.LowestX, 500);
    EXPECT_DOUBLE_EQ(xy.HighestX, 5000);
    EXPECT_TRUE(stagePort.InUse()) << "the stage, enabled, has its port";
    ShowDialog();
    EXPECT_EQ(dialog.cbXYStagePort->currentText(), com4);
}

// Follows the settings to the commands that reach a simulated controller, first from the dialog
// and then from the file after a restart. The controller lives outside the program, so it keeps
// its position and its list of commands across the restart.
TEST_F(SettingsDialogTest, TheEnginesXYStageTakesTheSettingsOfTheDialogAndOfTheFileAfterARestart)
{
    for (int n = 1; n <= 16; ++n) ::unsetenv(("KESTRAVA_COM" + std::to_string(n)).c_str());
    SimulatedStageOptions options;
    options.ZAxis = false;
    options.XYAxes = true;
    options.XStepsPerMicron = options.YStepsPerMicron = 4;
    options.StepsPerSecond = 1e6; // a move of the test's takes a millisecond or so
    SimulatedStageController controller(options);
    ::setenv("KESTRAVA_COM7", controller.SlavePath().c_str(), 1);
    // Ticks until the stage stands still where it knows it stands.
    const auto pollUntilIdle = [this](XYStageDrive& stage) {
        double x = 0, y = 0;
        // Waits for two things, that no move is under way and that the position is known. The
        // ticks drive the stage's side, and the sleep gives the controller time to answer. The
        // count of 2000 ends the wait, after two seconds or more, if no answer comes.
        for (int i = 0; i < 2000 && (stage.Busy() || !stage.Position(x, y)); ++i) {
            RunTicks(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked again because the loop may have ended by its count and not by success.
        return !stage.Busy() && stage.Position(x, y);
    };

    StartProgram(false);
    ASSERT_NE(program_->Session().XYStage(), nullptr);
    // Refers into the running program and is void after program_.reset(); the second run fetches
    // its own reference.
    XYStageDrive& stage = *program_->Session().XYStage();
    std::string refusal;
    EXPECT_FALSE(stage.MoveTo(10, 10, refusal));
    EXPECT_NE(refusal.find("not enabled"), std::string::npos) << refusal;
    EXPECT_TRUE(controller.ReceivedCommands().empty()) << "a stage not enabled opens no port";

    TSettingsFrm& dialog = ShowDialog();
    // Looks the entry up by the port number it carries and not by its place in the list: 6 stands
    // for COM7, which the environment maps to the controller.
    dialog.cbXYStagePort->setCurrentIndex(dialog.cbXYStagePort->findData(6));
    dialog.ckXYStageEnabled->setChecked(true);
    Type(dialog.edXStepsPerMicron, "4");
    Type(dialog.edYStepsPerMicron, "4");
    Type(dialog.edXYStageSpeed, "30");
    Type(dialog.edXYHighestX, "500");
    dialog.bOK->click();
    ASSERT_FALSE(dialog.isVisible());
    ASSERT_TRUE(pollUntilIdle(stage));
    // The speed of 30 % typed above is the first thing sent once the port is open, ahead of any
    // move.
    EXPECT_EQ(controller.ReceivedCommands().front(), "SMS 30");

    // 600 lies beyond the highest X of 500 just set. MoveRefusal gives the reason without trying
    // the move, and MoveTo turns the same target down.
    EXPECT_NE(stage.MoveRefusal(600, 0).find("outside the stage's travel limits"), std::string::npos)
        << "asked before anything moves: " << stage.MoveRefusal(600, 0);
    EXPECT_FALSE(stage.MoveTo(600, 0, refusal));
    ASSERT_TRUE(stage.MoveTo(120.25, -40, refusal)) << refusal;
    ASSERT_TRUE(pollUntilIdle(stage));
    double x = 0, y = 0;
    ASSERT_TRUE(stage.Position(x, y)) << stage.Fault();
    // Exact equality works because the target is a whole number of steps: 120.25 um at 4 steps/um
    // is 481, and -40 um is -160.
    EXPECT_EQ(std::pair(x, y), std::pair(120.25, -40.0));
    EXPECT_EQ(controller.XYPositionSteps(), (std::pair<std::int64_t, std::int64_t>(481, -160)));

    program_.reset(); // closing saves the settings
    // Counted after the program has closed, so that whatever closing sends is included and this
    // index points at the first command of the next run.
    const std::size_t before = controller.ReceivedCommands().size();
    StartProgram(false);
    XYStageDrive& again = *program_->Session().XYStage();
    ASSERT_TRUE(pollUntilIdle(again));
    EXPECT_EQ(controller.ReceivedCommands().at(before), "SMS 30") << "the file's settings reach the stage at start";
    ASSERT_TRUE(again.Position(x, y)) << again.Fault();
    EXPECT_EQ(std::pair(x, y), std::pair(120.25, -40.0));
    EXPECT_FALSE(again.MoveTo(600, 0, refusal)) << "the travel is the file's too";
}

// The typed width and edge are compared with the stored ones. Only a difference there takes the
// zoom back to the full field; the phase delay, typed in every case, must not.
TEST_F(SettingsDialogTest, OnlyAChangedFieldWidthOrEdgeResetsTheScanAreas)
{
    struct Case {
        const char* what;
        double storedEdge;  // as it was before the dialog opened
        QString typedWidth; // empty: untouched
        bool reset;
    };
    const std::vector<Case> cases{
        {"phase delay only", 0.0, "", false},
        {"field width changed", 0.0, "1500", true},
        // 0.05 read from the settings file is a double; the field holds it as
        // a float, which differs, so the first OK stores the float.
        {"edge held as the double 0.05", 0.05, "", true},
    };
    StartProgram(false);
    // The cases share one program, so the width of 1500 stored by the second is still in force in
    // the third, which therefore tests the edge alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Main().Settings.FieldEdge = c.storedEdge;
        ZoomInTwice();
        TSettingsFrm& dialog = ShowDialog();
        Type(dialog.edPhaseShift, "0.02");
        if (!c.typedWidth.isEmpty()) Type(dialog.edFullFieldWidthMicrons, c.typedWidth);
        dialog.bOK->click();
        // 0.02 ms is 2e-5 s. This proves that OK did apply something in the cases where the zoom
        // stays.
        EXPECT_NEAR(Main().Settings.PhaseShift, 2e-5, 1e-12);
        EXPECT_EQ(Main().iScanZoom, c.reset ? 0 : 2);
        if (c.reset) {
            EXPECT_DOUBLE_EQ(Main().ScanArea[0].Width, Main().Settings.FullFieldWidthMicrons);
        }

        // A second OK finds the stored values equal to the fields.
        ZoomInTwice();
        ShowDialog().bOK->click();
        EXPECT_EQ(Main().iScanZoom, 2);
    }
    // The float 0.05 differs from the double by about 7e-10, enough to count as a change once.
    // After that OK the setting equals the field, so later ones leave the zoom alone.
    EXPECT_DOUBLE_EQ(Main().Settings.FieldEdge, 0.05f);
}

// The dialog remembers a port and a scale for each type while it is open, and the stage hears of
// none of it until OK.
TEST_F(SettingsDialogTest, EachStageTypeKeepsItsOwnPortAndScaleAndOnlyOKActs)
{
    for (int n = 1; n <= 16; ++n) ::unsetenv(("KESTRAVA_COM" + std::to_string(n)).c_str());
    // Two ports with a gap between them, COM1 and COM3, so that a place in the list cannot be
    // mistaken for a port number.
    const PseudoTerminal first, third;
    first.MapTo(0);
    third.MapTo(2);
    const QString com1 = QString::fromStdString("COM1 (" + first.SlavePath + ")");
    const QString com3 = QString::fromStdString("COM3 (" + third.SlavePath + ")");
    StartProgram(true); // the piezo on Dev1:AO2 at 0.01 V/um
    TZStage& stage = program_->ZStage();
    TSettingsFrm& dialog = ShowDialog();
    EXPECT_EQ(Items(dialog.cbZStageType),
              QStringList({"None", "Prior Optiscan II", "Prior Proscan III", "Piezo (Voltage Controlled)"}));
    EXPECT_EQ(dialog.cbZStagePort->currentText(), "Dev1:AO2");

    // A Prior controller starts from its own port and scale, not the piezo's.
    dialog.cbZStageType->setCurrentIndex(TZStage::stOptiscanII);
    EXPECT_EQ(dialog.cbZStagePort->currentText(), com1);
    EXPECT_TRUE(Items(dialog.cbZStagePort).contains(com3));
    EXPECT_EQ(dialog.edZScaleFactor->GetUnits(), "steps/um");
    EXPECT_FLOAT_EQ(dialog.edZScaleFactor->GetValue(), 1.0f);
    // Choosing a type changes the dialog alone: the stage is still the piezo, and the port now
    // shown has not been opened.
    EXPECT_EQ(stage.StageType(), TZStage::stPiezo);
    EXPECT_FALSE(first.InUse());

    // Back and forth: each type shows what was last chosen for it.
    dialog.cbZStagePort->setCurrentIndex(dialog.cbZStagePort->findText(com3));
    Type(dialog.edZScaleFactor, "25");
    dialog.cbZStageType->setCurrentIndex(TZStage::stPiezo);
    EXPECT_EQ(dialog.cbZStagePort->currentText(), "Dev1:AO2");
    EXPECT_EQ(dialog.edZScaleFactor->GetUnits(), "V/um");
    EXPECT_FLOAT_EQ(dialog.edZScaleFactor->GetValue(), 0.01f);
    dialog.cbZStageType->setCurrentIndex(TZStage::stOptiscanII);
    EXPECT_EQ(dialog.cbZStagePort->currentText(), com3);
    EXPECT_FLOAT_EQ(dialog.edZScaleFactor->GetValue(), 25.0f);

    dialog.bCancel->click();
    EXPECT_EQ(stage.StageType(), TZStage::stPiezo);
    // Piezo outputs are numbered from 1, with 0 for no output, so AO2 is port 3. Cancel leaves
    // this number and the scale as they were.
    EXPECT_EQ(stage.ControlPort(), 3u);
    EXPECT_DOUBLE_EQ(stage.ZScaleFactor, 0.01);
    EXPECT_FALSE(first.InUse());
    EXPECT_FALSE(third.InUse());

    // A new showing starts from the stage again; OK opens the chosen port only.
    TSettingsFrm& again = ShowDialog();
    EXPECT_EQ(again.cbZStageType->currentIndex(), TZStage::stPiezo);
    again.cbZStageType->setCurrentIndex(TZStage::stOptiscanII);
    // COM3 and the scale of 25 chosen before Cancel are forgotten; the serial type starts from the
    // first port again.
    EXPECT_EQ(again.cbZStagePort->currentText(), com1);
    again.cbZStagePort->setCurrentIndex(again.cbZStagePort->findText(com3));
    Type(again.edZScaleFactor, "25");
    again.ckZControlEnabled->setChecked(true);
    again.bOK->click();
    EXPECT_EQ(stage.StageType(), TZStage::stOptiscanII);
    // Serial ports count from 0, unlike the piezo outputs, so COM3 is port 2.
    EXPECT_EQ(stage.ControlPort(), 2u);
    EXPECT_FLOAT_EQ(static_cast<float>(stage.ZScaleFactor), 25.0f);
    EXPECT_TRUE(third.InUse());
    EXPECT_FALSE(first.InUse());
    EndProgramAsNew();
    ::unsetenv("KESTRAVA_COM1");
    ::unsetenv("KESTRAVA_COM3");
}

// The list has to offer the stored port even when the machine lacks it. Otherwise some other entry
// would be shown, and an OK meant for another setting would change the port.
TEST_F(SettingsDialogTest, AStoredPortWithNothingBehindItStaysChosen)
{
    struct Case {
        const char* name;
        int type;
        // The two kinds count differently: serial port 9 is COM10, while piezo port 12 is output
        // channel 11.
        std::uint32_t port;
        const char* shown;
    };
    const Case cases[] = {
        {"a Prior controller's COM port", TZStage::stOptiscanII, 9, "COM10 (/dev/kestrava-no-such-port, not found)"},
        {"a piezo output this board lacks", TZStage::stPiezo, 12, "AO channel 11 (not found)"},
    };
    ::setenv("KESTRAVA_COM10", "/dev/kestrava-no-such-port", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartProgram(false);
        program_->ZStage().SetStageTypeAndPort(c.type, c.port);
        TSettingsFrm& dialog = ShowDialog();
        EXPECT_EQ(dialog.cbZStagePort->currentText(), c.shown);
        // Clicked with nothing touched, so the port must come back exactly as it was stored.
        dialog.bOK->click();
        EXPECT_EQ(program_->ZStage().ControlPort(), c.port);
        EndProgramAsNew();
    }
    ::unsetenv("KESTRAVA_COM10");
}

// NumPMTChannels counts the enabled channels, not the PMTs fitted. With the first and the last of
// four switched on it is 2, and taking the last away leaves 1.
TEST_F(SettingsDialogTest, FewerPMTsHideTheLastPanelAndDisableItsChannel)
{
    StartProgram(false);
    Main().Settings.NumPMTs = 4;
    // Brings the panels into line with the four PMTs before the last one is ticked.
    Main().UpdatePMTSettings();
    Main().ckEnablePMT[3]->setChecked(true);
    ASSERT_EQ(Main().NumPMTChannels, 2);
    TSettingsFrm& dialog = ShowDialog();
    EXPECT_FLOAT_EQ(dialog.edNumPMTs->GetValue(), 4.0f);
    Type(dialog.edNumPMTs, "2");
    dialog.bOK->click();
    EXPECT_EQ(Main().Settings.NumPMTs, 2);
    EXPECT_FALSE(Main().ckEnablePMT[3]->isChecked());
    // isHidden() reports an explicit hide even though the main window is not shown here;
    // isVisible() would be false in either case.
    EXPECT_TRUE(Main().PanelPMT[3]->isHidden());
    EXPECT_EQ(Main().NumPMTChannels, 1);
}

// Fills in laser 1 and leaves the others alone, so that a value written to the wrong laser would
// show.
TEST_F(SettingsDialogTest, OKAppliesTheLaserTypePortLinesAndNames)
{
    StartProgram(false);
    TSettingsFrm& dialog = ShowDialog();
    EXPECT_EQ(Items(dialog.cbLaserType), QStringList({"None", "External Analogue/Digital", "Coherent OBIS"}));
    EXPECT_EQ(dialog.cbLaserControlComPort->count(), 9);
    EXPECT_EQ(dialog.cbLaserControlComPort->currentText(), "COM1"); // port 0
    EXPECT_EQ(dialog.cbLaserActiveControl[0]->currentText(), "None");
    EXPECT_EQ(dialog.edLaserName[7]->text(), "Laser 7.");

    dialog.cbLaserType->setCurrentIndex(TLaser::ltExternal);
    dialog.cbLaserControlComPort->setCurrentText("COM3");
    dialog.edLaserName[1]->setText("561 nm");
    dialog.cbLaserActiveControl[1]->setCurrentIndex(2);
    dialog.cbLaserIntensityControl[1]->setCurrentIndex(3);
    Type(dialog.edLaserVMax[1], "2.5");
    Type(dialog.edLaserShutterChangeTime, "20");
    dialog.bOK->click();

    EXPECT_EQ(program_->Laser().LaserType(), TLaser::ltExternal);
    // COM3 is port 2. As port 0 is already COM1, having no port cannot be told by the number and
    // is kept in LaserComPortNone.
    EXPECT_EQ(program_->Laser().ControlPort(), 2u);
    EXPECT_FALSE(Main().LaserComPortNone);
    EXPECT_EQ(program_->Laser().LaserName(1), "561 nm");
    // The entry carries the port value as its item data. That value, and not the position in the
    // list, is what the laser must receive.
    EXPECT_EQ(program_->Laser().ActiveControlPort(1), dialog.cbLaserActiveControl[1]->itemData(2).toInt());
    EXPECT_EQ(program_->Laser().IntensityControlPort(1), dialog.cbLaserIntensityControl[1]->itemData(3).toInt());
    EXPECT_EQ(program_->Laser().ActiveControlPort(0), TLaser::NoLine);
    EXPECT_DOUBLE_EQ(program_->Laser().VMaxIntensity(1), 2.5);
    EXPECT_NEAR(program_->Laser().ShutterChangeTime(), 0.02, 1e-9);

    // Shown again to see the line chosen for laser 1 come back, then used to take the serial port
    // away.
    ShowDialog();
    EXPECT_EQ(dialog.cbLaserActiveControl[1]->currentIndex(), 2);
    dialog.cbLaserControlComPort->setCurrentText("None");
    dialog.bOK->click();
    EXPECT_TRUE(Main().LaserComPortNone);
    EXPECT_FALSE(program_->Laser().ComPortOpen());
    EXPECT_EQ(ShowDialog().cbLaserControlComPort->currentText(), "None");
}

TEST_F(SettingsDialogTest, TheSetupMenuRunsTheDialogAndRefreshesTheSectionSpacing)
{
    StartProgram(false);
    EXPECT_FLOAT_EQ(Main().edMicronsPerZStep->GetValue(), 2.0f); // 2000 um over 1000 pixels
    auto* item = Main().findChild<QAction*>("mnScanSettings");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "&Scan Settings");
    TSettingsFrm& dialog = program_->SettingsDialog();
    bool ran = false;
    // Queued before the menu item is triggered, because trigger() does not return while the dialog
    // is open. The timer fires inside the dialog's own event loop and closes it from there.
    QTimer::singleShot(0, &dialog, [&] {
        // Recorded here because the dialog is closed again by the time the test can look; ran
        // stays false if the menu did not open it as a modal dialog.
        ran = dialog.isVisible() && dialog.isModal();
        Type(dialog.edHRFrameWidth, "4000");
        dialog.bOK->click();
    });
    item->trigger(); // returns when the dialog closes
    EXPECT_TRUE(ran);
    // The step stays in micrometres; the pixels that show it are smaller now.
    EXPECT_FLOAT_EQ(Main().edMicronsPerZStep->GetValue(), 2.0f);
    // 2000 um over 4000 pixels is 0.5 um a pixel, so the unchanged step of 2 um now spans 4
    // pixels.
    EXPECT_FLOAT_EQ(Main().edNumPixelsPerZStep->GetValue(), 4.0f);
}

// Takes entries from several pages through closing and a new start, among them a negative number,
// cleared boxes, list choices and free text.
TEST_F(SettingsDialogTest, SettingsChosenInTheDialogAreBackAfterARestart)
{
    StartProgram(false);
    TSettingsFrm& dialog = ShowDialog();
    Type(dialog.edFastFrameWidth, "640");
    Type(dialog.edFieldEdge, "10");
    Type(dialog.edBlackLevel, "-7");
    dialog.ckBidirectionalScan->setChecked(false);
    dialog.cbPMTControl[2]->setCurrentIndex(3);
    dialog.cbZStageType->setCurrentIndex(TZStage::stPiezo);
    dialog.cbZStagePort->setCurrentIndex(3);
    Type(dialog.edZStepTime, "40");
    dialog.cbLaserType->setCurrentIndex(TLaser::ltExternal);
    dialog.edLaserName[0]->setText("Ar 488");
    dialog.cbLaserIntensityControl[0]->setCurrentIndex(4);
    Type(dialog.edLaserShutterChangeTime, "12");
    dialog.edImageJPath->setText("/opt/Fiji/ImageJ");
    dialog.ckSaveAsMultipageTIFF->setChecked(false);
    dialog.bOK->click();
    // The dialog goes with the program, so the reference above is void from here on; the second
    // run uses its own.
    program_.reset(); // closing saves the settings

    StartProgram(false);
    TSettingsFrm& again = ShowDialog();
    EXPECT_FLOAT_EQ(again.edFastFrameWidth->GetValue(), 640.0f);
    // GetValue answers in the stored unit and not the one typed: 10 % reads 0.1, and further down
    // 40 ms reads 0.04 and 12 ms reads 0.012.
    EXPECT_FLOAT_EQ(again.edFieldEdge->GetValue(), 0.1f);
    EXPECT_FLOAT_EQ(again.edBlackLevel->GetValue(), -7.0f);
    EXPECT_FALSE(again.ckBidirectionalScan->isChecked());
    EXPECT_EQ(again.cbPMTControl[2]->currentIndex(), 3);
    EXPECT_EQ(again.cbZStageType->currentIndex(), TZStage::stPiezo);
    EXPECT_EQ(again.cbZStagePort->currentIndex(), 3);
    EXPECT_FLOAT_EQ(again.edZStepTime->GetValue(), 0.04f);
    EXPECT_EQ(again.cbLaserType->currentIndex(), TLaser::ltExternal);
    EXPECT_EQ(again.edLaserName[0]->text(), "Ar 488");
    EXPECT_EQ(again.cbLaserIntensityControl[0]->currentIndex(), 4);
    EXPECT_FLOAT_EQ(again.edLaserShutterChangeTime->GetValue(), 0.012f);
    EXPECT_EQ(again.edImageJPath->text(), "/opt/Fiji/ImageJ");
    EXPECT_FALSE(again.ckSaveAsMultipageTIFF->isChecked());
}

// One output line cannot carry two clocks. OK checks this across the two lists and, when it
// refuses, applies none of the trigger choices either.
TEST_F(SettingsDialogTest, TriggersAndClocksOfferTheBoardsTerminalsAndRefuseOneLineForTwoClocks)
{
    StartProgram(false);
    TSettingsFrm& dialog = ShowDialog();
    const QStringList terminals = Items(dialog.cbTriggerTerminal);
    ASSERT_EQ(terminals.size(), 17) << terminals.join(' ').toStdString(); // None, PFI0 to PFI15
    EXPECT_EQ(terminals.front(), "None");
    EXPECT_EQ(terminals.back(), "PFI15");
    EXPECT_EQ(dialog.cbTriggerTerminal->currentIndex(), 0);

    dialog.cbTriggerTerminal->setCurrentIndex(dialog.cbTriggerTerminal->findText("PFI3"));
    // The second entry is the falling edge, stored as FallingEdge true.
    dialog.cbTriggerEdge->setCurrentIndex(1);
    // Typed and stored in seconds, with no scaling between the two.
    Type(dialog.edTriggerTimeout, "12");
    dialog.cbFrameClockLine->setCurrentIndex(dialog.cbFrameClockLine->findText("port0/line5"));
    dialog.cbLineClockLine->setCurrentIndex(dialog.cbLineClockLine->findText("port0/line5"));
    dialog.bOK->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompts_.Messages().size(), 1);
    EXPECT_EQ(prompts_.Messages()[0],
              "The clock lines cannot be taken: the frame clock's line 5 is chosen for the line clock too.");
    // The trigger entries were valid, but the clash between the clocks held them back.
    EXPECT_TRUE(Main().Settings.Trigger.Terminal.empty());

    // Moving the line clock alone is enough: the trigger, its edge, the timeout and the frame
    // clock's line are still in the fields and go in with the next OK.
    dialog.cbLineClockLine->setCurrentIndex(dialog.cbLineClockLine->findText("port0/line6"));
    dialog.bOK->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Main().Settings.Trigger.Terminal, "PFI3");
    EXPECT_TRUE(Main().Settings.Trigger.FallingEdge);
    EXPECT_DOUBLE_EQ(Main().Settings.Trigger.TimeoutSeconds, 12.0);
    EXPECT_EQ(Main().Settings.Clocks.FrameLine, 5);
    EXPECT_EQ(Main().Settings.Clocks.LineLine, 6);
    ShowDialog();
    EXPECT_EQ(dialog.cbTriggerTerminal->currentText(), "PFI3");
    EXPECT_EQ(dialog.cbLineClockLine->currentText(), "port0/line6");
}
