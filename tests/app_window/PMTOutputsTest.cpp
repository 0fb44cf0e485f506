// Each PMT's gain is its own: a first start on the simulated microscope gives
// every enabled PMT its own control output, the settings dialog refuses two
// PMTs on one output or a PMT on an output the scan drives, and the panel's
// headings stand over their controls.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "gui/MainUnit.h"
#include "gui/PMTPanel.h"
#include "gui/SettingsUnit.h"
#include "devices/ZStageUnit.h"
#include "gui/ValidatedEdit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"

namespace {

// Gives the widget's horizontal centre in the coordinates of "in", so that widgets with different
// parents can be compared. mapTo needs "in" to be an ancestor of the widget.
int CentreX(const QWidget& widget, const QWidget& in) { return widget.mapTo(&in, widget.rect().center()).x(); }

// The span is half open: a widget with its left edge at 10 and a width of 50 covers 10 to 59, but
// not 60.
bool CoversX(const QWidget& widget, const QWidget& in, int x)
{
    const int left = widget.mapTo(&in, QPoint(0, 0)).x();
    return x >= left && x < left + widget.width();
}

// Takes the first label at any depth whose text is exactly the one given. The result is null when
// there is none, so callers check it before use.
const QLabel* Heading(const QGroupBox& group, const QString& text)
{
    for (const QLabel* label : group.findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

} // namespace

// The two settings differ, 80 and 30, so a shared output or a swapped pair would show in the
// voltages. They are percentages of PMTMaxVolts: 80 must give 0.8 of it on output 3, and 30 must
// give 0.3 on output 4.
TEST_F(MainWindowTest, EachPMTDrivesItsOwnControlOutputFromTheFirstStart)
{
    StartProgram(true);
    TMainFrm& main = Main();
    EXPECT_EQ(main.Settings.PMT[0].Control, 3);
    EXPECT_EQ(main.Settings.PMT[1].Control, 4);
    main.edPMTVolts[0]->SetValue(80);
    main.edPMTVolts[1]->SetValue(30);
    Click("bScanImage");
    RunTicks(3);
    ASSERT_TRUE(main.Session().Scanning());
    const double maxVolts = main.Settings.PMTMaxVolts;
    EXPECT_NEAR(AOVoltage(3), 0.8 * maxVolts, 1e-3);
    EXPECT_NEAR(AOVoltage(4), 0.3 * maxVolts, 1e-3);
}

TEST_F(MainWindowTest, SettingsDialogRefusesAPMTOnAnOutputInUse)
{
    struct Case {
        const char* name;
        int numPMTs;
        int pmt;          // the PMT whose output is chosen
        const char* line; // the output chosen for it
        bool refused;
        // Null where the clash is with another PMT or nothing is refused; the message is then
        // checked for the output's name only.
        const char* drives = nullptr;     // the scan output it would share, named in the message
        int stageType = TZStage::stPiezo; // chosen in the same showing (the piezo is on Dev1:AO2)
    };
    // PMT indices start at 0, so with two fitted, indices 2 and 3 are not fitted and may name an
    // output already taken.
    const Case cases[] = {
        {"the second PMT onto the first one's output", 2, 1, "Dev1:AO3", true},
        {"the first PMT onto the second one's output", 3, 0, "Dev1:AO4", true},
        {"a free output", 2, 1, "Dev1:AO5", false},
        {"no output", 2, 1, "None", false},
        {"a PMT not fitted may name any output", 2, 2, "Dev1:AO3", false},
        {"the X mirror's output", 2, 0, "Dev1:AO0", true, "X mirror"},
        {"the Y mirror's output", 2, 1, "Dev1:AO1", true, "Y mirror"},
        {"the piezo's output", 2, 1, "Dev1:AO2", true, "Z piezo"},
        {"the piezo's output, the stage set to None", 2, 1, "Dev1:AO2", false, nullptr, TZStage::stNone},
        {"a PMT not fitted may name a mirror's output", 2, 3, "Dev1:AO0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartProgram(true);
        TMainFrm& main = Main();
        main.Settings.NumPMTs = c.numPMTs;
        // Copied before the dialog opens, to compare with after a refusal.
        const ScanSettings before = main.CurrentSettings();
        TSettingsFrm& dialog = program_->SettingsDialog();
        dialog.show();
        // The stage is chosen in the same showing as the PMT's output, so the check on OK has to
        // go by the dialog's stage, not the stored one.
        dialog.cbZStageType->setCurrentIndex(c.stageType);
        dialog.cbPMTControl[c.pmt]->setCurrentText(c.line);
        prompts_.ClearRecords();
        dialog.bOK->click();
        EXPECT_EQ(dialog.isVisible(), c.refused);
        if (c.refused) {
            ASSERT_EQ(prompts_.Messages().size(), 1);
            EXPECT_TRUE(prompts_.Messages()[0].contains(c.line)) << prompts_.Messages()[0].toStdString();
            if (c.drives != nullptr) {
                EXPECT_TRUE(prompts_.Messages()[0].contains(c.drives)) << prompts_.Messages()[0].toStdString();
            }
            // A refused OK must leave every PMT's output as it was, not just the chosen one.
            for (int n = 0; n < MaxChannels; ++n) EXPECT_EQ(main.Settings.PMT[n].Control, before.PMT[n].Control);
            dialog.reject();
        } else {
            EXPECT_TRUE(prompts_.Messages().isEmpty());
            // The list index runs one ahead of the stored output number: index 6 is stored as 5.
            EXPECT_EQ(main.Settings.PMT[c.pmt].Control, dialog.cbPMTControl[c.pmt]->currentIndex() - 1);
        }
        EndProgramAsNew();
    }
}

TEST_F(MainWindowTest, PMTPanelHeadingsStandOverTheirControls)
{
    StartProgram(true);
    const TMainFrm& main = Main();
    const QLabel* gain = Heading(*main.PMTGrp, "Gain");
    const QLabel* volts = Heading(*main.PMTGrp, "Volts");
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(volts, nullptr);
    for (int n = 0; n < 2; ++n) {
        // The heading's centre has to fall within the control's width; the two centres need not
        // agree.
        EXPECT_TRUE(CoversX(*main.cbPMTGain[n], *main.PMTGrp, CentreX(*gain, *main.PMTGrp))) << n;
        EXPECT_TRUE(CoversX(*main.edPMTVolts[n], *main.PMTGrp, CentreX(*volts, *main.PMTGrp))) << n;
    }
}
