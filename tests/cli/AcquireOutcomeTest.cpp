// The acquire command tells every outcome truly: a usage error is refused
// before anything moves, a scan that cannot give what was asked exits with 1,
// and a partial result never takes the asked name nor replaces a file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <tiffio.h>

#include "tests/app_mainwindow/ProgramProcess.h"
#include "tests/app_mainwindow/TiffPageCount.h"

namespace {

// One command line that must be refused, with the exit code and the message it must give. The name
// also becomes the last part of the test's name, so it may hold only letters and digits and must
// be unique among the rows.
struct Case {
    const char* name;
    QStringList arguments;
    int exitCode;
    const char* message; // part of standard error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would print the row as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Gives -1 when the file cannot be opened and 0 when it has no width tag, so a comparison with a
// real width fails instead of crashing.
int ImageWidth(const QString& file)
{
    TIFF* tiff = TIFFOpen(file.toLocal8Bit().constData(), "r");
    if (!tiff) return -1;
    std::uint32_t width = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFClose(tiff);
    return static_cast<int>(width);
}

// Replaces any settings file already in the folder. The bytes are flushed when the QFile goes out
// of scope, so the file is complete before the caller runs the command. A failed ASSERT leaves
// only this helper; the calling test carries on.
void WriteSettings(const QString& folder, const QByteArray& bytes)
{
    QFile file(folder + "/kestrava settings.xml");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class AcquireUsage : public ::testing::TestWithParam<Case> {};

// Refused before any scan, with the allowed range: nothing is written.
TEST_P(AcquireUsage, IsRefusedWithTheAllowedRange)
{
    const Case& c = GetParam();
    QTemporaryDir folder;
    // Made for every row but needed by OutIsAFolder, whose --out names this folder.
    ASSERT_TRUE(QDir().mkpath(folder.filePath("taken.tif")));
    const CommandResult result = AcquireSimulated(folder.path(), c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
    EXPECT_FALSE(result.out.contains("saved:")) << result.out.toStdString();
}

// Most number rows sit just past a limit: 20001 sections against 20000, a step of 101 pixels
// against 100, 0 averages against 1. The frame is 500 pixels wide, so the last column allowed is
// 499, and a zoom from 100 to 100 has no width because L must be less than R. The name with a
// newline would otherwise print a line of its own that reads like a report of a saved file.
// MissingFolder alone expects 1 instead of 2: its arguments are well formed, but the place cannot
// take files.
INSTANTIATE_TEST_SUITE_P(
    , AcquireUsage,
    ::testing::Values(
        Case{"ZoomOutsideTheFrame",
             {"--out", "a.tif", "--zoom", "5000,5000,6000,6000"},
             2,
             "--zoom 5000,5000,6000,6000 lies outside the 500 x 100 frame: L and R must lie from 0 to 499"},
        Case{"ZoomWithNoWidth", {"--out", "a.tif", "--zoom", "100,10,100,20"}, 2, "0<=L<R"},
        Case{"TooFewLines",
             {"--out", "a.tif", "--mode", "xt", "--lines", "5"},
             2,
             "--lines 5: a whole number from 10 to 30000 is needed"},
        Case{"NoAverages", {"--out", "a.tif", "--averages", "0"}, 2, "from 1 to 20000"},
        Case{"TooManySections", {"--out", "a.tif", "--sections", "20001"}, 2, "from 1 to 20000"},
        Case{"StepTooLarge", {"--out", "a.tif", "--step-pixels", "101"}, 2, "from -100 to 100"},
        Case{"StepFinerThanAHundredthMicrometre",
             {"--out", "a.tif", "--step-um", "0.005"},
             2,
             "--step-um 0.005: a step in micrometres is needed, at least 0.01"},
        Case{"StepNotANumber", {"--out", "a.tif", "--step-um", "1um"}, 2, "--step-um 1um: a step in micrometres"},
        Case{"StepGivenTwice",
             {"--out", "a.tif", "--step-pixels", "2", "--step-um", "1"},
             2,
             "--step-pixels and --step-um both set the Z step"},
        Case{"UnknownOption", {"--out", "a.tif", "--bogus"}, 2, "unknown option: --bogus"},
        Case{"NoSuchZarrVersion", {"--out", "a.ome.zarr", "--zarr-version", "4"}, 2,
             "--zarr-version 4: a whole number from 2 to 3 is needed"},
        Case{"NotATiffName", {"--out", "a.png"}, 2, "a TIFF file name is needed"},
        Case{"NewlineInTheName", {"--out", "a\nsaved: b.tif"}, 2, "--out: the name holds a control character"},
        Case{"OutIsAFolder", {"--out", "taken.tif"}, 2, "names a folder"},
        Case{"MissingFolder",
             {"--out", "missing/a.tif"},
             1,
             "Unable to create files in missing/: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case puts something unusable where the settings file belongs and runs the command twice in
// the same folder. The first run must stop and point to --defaults; the second, with that option,
// must scan.
TEST(AcquireSettingsFile, OneThatCannotBeReadStopsTheCommandUnlessTheDefaultsAreAsked)
{
    // The cases hold functions because a pipe cannot be made by writing bytes. Nothing writes to
    // that pipe, so a program that simply opened it for reading would hang; it has to look at the
    // kind of file first.
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        const char* message;
    } cases[] = {
        {"not XML", [](const QString& f) { WriteSettings(f, "<KESTRAVASETTINGS><FASTFRAME"); }, "not well-formed XML"},
        {"a pipe", [](const QString& f) { mkfifo((f + "/kestrava settings.xml").toLocal8Bit().constData(), 0600); },
         "is not a regular file"},
        {"too large",
         [](const QString& f) {
             // 2 << 20 is 2,097,152 spaces inside well-formed XML, so only the size can be the
             // reason for the refusal.
             WriteSettings(f, "<KESTRAVASETTINGS>" + QByteArray(2 << 20, ' ') + "</KESTRAVASETTINGS>");
         },
         "is larger than a settings file can be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        c.make(folder.path());
        const CommandResult refused = AcquireSimulated(folder.path(), {"--out", "a.tif"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.contains(c.message)) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains("add --defaults")) << refused.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("a.PMT0.ome.tif")));

        const CommandResult withDefaults = AcquireSimulated(folder.path(), {"--out", "a.tif", "--defaults"});
        EXPECT_EQ(withDefaults.exitCode, 0) << withDefaults.err.toStdString();
        // The reason is still reported when the defaults are used, so the user learns that the
        // file was passed over.
        EXPECT_TRUE(withDefaults.err.contains(c.message)) << withDefaults.err.toStdString();
    }
}

// The width of 100000 lies above 30000 and the phase shift of 1e9 above 20, so both fall back to
// their defaults. REPEATSCANS is on, and a batch run that followed it would not end by itself; the
// timeout bounds the run if that happens.
TEST(AcquireSettingsFile, ValuesOutsideTheirLimitsGiveTheDefaultWithOneLineEachAndBatchNeverRepeats)
{
    QTemporaryDir folder;
    WriteSettings(folder.path(), "<KESTRAVASETTINGS><FASTFRAMEWIDTH>100000</FASTFRAMEWIDTH>"
                                 "<PHASESHIFT>1e9</PHASESHIFT><REPEATSCANS>T</REPEATSCANS>"
                                 "<NUMPMTS>2</NUMPMTS><PMT><ENABLED0>T</ENABLED0></PMT></KESTRAVASETTINGS>");
    const CommandResult result = AcquireSimulated(folder.path(), {"--out", "a.tif", "--timeout", "60"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The newline at the end of the expected text pins the end of the message, so nothing may
    // follow the default's value on that line.
    EXPECT_TRUE(result.err.contains(
        "Setting FASTFRAMEWIDTH = 100000 is outside its limits 100 to 30000 pixels; the default, 500, is used\n"))
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("Setting PHASESHIFT = 1000000000 is outside its limits -20 to 20 s"))
        << result.err.toStdString();
    // The saved file itself has the default width, so the default was used and not merely
    // announced.
    EXPECT_EQ(ImageWidth(folder.filePath("a.PMT0.ome.tif")), 500);
}

// Each case makes one board call fail from the start of the run. The message must name what could
// not be done, and neither the output nor the folder may show a saved image.
TEST(AcquireOnAFaultyBoard, OutputsOrScalingTheBoardRefusesEndTheCommandWithOneAndNothingSaved)
{
    const struct {
        const char* failing;
        const char* message;
    } cases[] = {{"DAQmxWriteAnalogF64", "the PMT control voltages could not be set"},
                 {"DAQmxGetAIDevScalingCoeff", "the input scaling of Dev1 could not be read"},
                 // Not "The largest DAC code must lie between 1 and 32767": the call that failed, and why.
                 {"DAQmxGetAOResolution", "(DAQmxGetAOResolution failed: "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        QTemporaryDir folder;
        // Set before the command starts and kept in scope while it runs, because the simulated
        // board takes the fault from the environment.
        ScopedEnvironment fail("KESTRAVA_SIM_FAIL", c.failing);
        const CommandResult result = AcquireSimulated(folder.path(), {"--out", "a.tif"});
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        EXPECT_FALSE(result.out.contains("saved:")) << result.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("a.PMT0.ome.tif")));
    }
}

// A simulated board told to do what it cannot (a failure of a call it does
// not have, a stop time that is no time) says what, and nothing is scanned:
// a run without the fault asked for would pass for one with it.
TEST(AcquireOnAFaultyBoard, SimulatorSettingsItCannotFollowAreReportedAndNothingIsScanned)
{
    // Each message must quote the value given, so that a misspelt call or time can be recognised.
    // The exit code is 1, not the 2 of a usage error, since the command line itself is valid.
    const struct {
        const char* variable;
        const char* value;
        const char* message;
    } cases[] = {{"KESTRAVA_SIM_FAIL", "WriteAnalog", "cannot inject a failure into 'WriteAnalog'"},
                 {"KESTRAVA_SIM_STOP_AFTER", "soon", "stop-after time 'soon' is not a number of seconds"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        QTemporaryDir folder;
        ScopedEnvironment setting(c.variable, c.value);
        const CommandResult result = AcquireSimulated(folder.path(), {"--out", "a.tif"});
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("a.PMT0.ome.tif")));
    }
}

// The image is whole and saved, but the outputs were not left safe: a status
// of its own, neither success nor "nothing saved".
TEST(AcquireOnAFaultyBoard, AParkRefusedAfterASavedImageExitsWithThree)
{
    QTemporaryDir folder;
    // The same call failing without a time, as in the test of refused outputs, ends the command
    // with 1 and nothing saved. The time after the @ lets the first writes succeed, so that the
    // failure meets the parking of the mirrors instead.
    ScopedEnvironment fail("KESTRAVA_SIM_FAIL", "DAQmxWriteAnalogF64@0.05"); // once the frame is under way
    const CommandResult result = AcquireSimulated(folder.path(), {"--out", "a.tif"});
    EXPECT_EQ(result.exitCode, 3) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("the mirrors could not be parked")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("kestrava: acquired and saved, but the instrument could not be made safe"))
        << result.err.toStdString();
    // The file is reported and present in spite of the failure, which is what sets status 3 apart
    // from 1.
    EXPECT_TRUE(result.out.contains("saved: a.PMT0.ome.tif")) << result.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("a.PMT0.ome.tif")));
}

TEST(AcquireOnAFaultyBoard, AStackCutShortIsSavedAsPartialAndNeverReplacesTheCompleteFile)
{
    QTemporaryDir folder;
    // The option --overwrite is given on purpose: even with leave to replace files, a partial
    // result must not take the complete one's place.
    const QStringList stack{"--out", "stack.tif", "--mode", "xyz", "--sections", "3", "--overwrite"};
    ASSERT_EQ(AcquireSimulated(folder.path(), stack).exitCode, 0);
    const QString complete = folder.filePath("stack.PMT0.ome.tif");
    // Keeps the complete file's bytes for the comparison at the end. An unreadable file would give
    // an empty array, but the page count checked next would then fail first.
    const QByteArray completeBytes = [&] {
        QFile file(complete);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_EQ(TiffPageCount(complete), 3);

    // Declared only after the complete stack is made, so that the first run is not cut short.
    ScopedEnvironment stop("KESTRAVA_SIM_STOP_AFTER", "1.5"); // two of the three sections
    // The same cut is made twice. The second run finds the first partial name taken and must move
    // on to partial-2, so partial results do not replace each other either.
    for (const char* partial : {"stack.partial.PMT0.ome.tif", "stack.partial-2.PMT0.ome.tif"}) {
        SCOPED_TRACE(partial);
        const CommandResult cut = AcquireSimulated(folder.path(), stack);
        // A partial result counts as a failure although a file is saved, so a script that looks
        // only at the exit code does not take it for the whole stack.
        EXPECT_EQ(cut.exitCode, 1) << cut.err.toStdString();
        EXPECT_TRUE(cut.err.contains("kestrava: the scan ended early: No samples from the board"))
            << cut.err.toStdString();
        EXPECT_TRUE(cut.out.contains(QString("saved: ") + partial)) << cut.out.toStdString();
        EXPECT_FALSE(cut.out.contains("saved: stack.PMT0.ome.tif")) << cut.out.toStdString();
        EXPECT_FALSE(cut.out.contains("File saved")) << cut.out.toStdString();
        // Just the sections that were finished are in the file: 2 pages, not 3 with an empty last
        // one.
        EXPECT_EQ(TiffPageCount(folder.filePath(partial)), 2);
    }
    // Compared byte by byte, since a rewritten file could have the same name and page count.
    QFile file(complete);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), completeBytes);
}

// A stack the focus travel does not hold is refused before anything moves and
// exits with 1; a travel with its ends the wrong way round in the settings
// file is not used: the defaults are, with one line saying so.
TEST(AcquireFocusTravel, AStackOutsideTheTravelExitsWithOneAndAnInvertedTravelGivesTheDefaults)
{
    // Builds a settings file in which only the two ends of the focus travel vary, so the two runs
    // differ in nothing else.
    const auto piezoFile = [](const char* lowest, const char* highest) {
        return QByteArray("<KESTRAVASETTINGS><NUMPMTS>2</NUMPMTS><PMT><ENABLED0>T</ENABLED0></PMT><ZSTAGE>"
                          "<STAGETYPE>3</STAGETYPE><CONTROLPORT>3</CONTROLPORT><ZSCALEFACTOR>0.01</ZSCALEFACTOR>"
                          "<PIEZOLOWESTZ>") +
               lowest + "</PIEZOLOWESTZ><PIEZOHIGHESTZ>" + highest + "</PIEZOHIGHESTZ></ZSTAGE></KESTRAVASETTINGS>";
    };
    // Three sections 20 um apart starting at 0 lie at 0, 20 and 40 um. The last is beyond a travel
    // that ends at 30 um, but well within the default travel of -1000 to 1000 um.
    const QStringList stack{"--out", "a.tif", "--mode", "xyz", "--sections", "3", "--step-um", "20"};
    {
        // This run has a folder of its own, so nothing it leaves behind can affect the second run.
        QTemporaryDir folder;
        WriteSettings(folder.path(), piezoFile("0", "30"));
        const CommandResult refused = AcquireSimulated(folder.path(), stack);
        EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains("The stack was not started and nothing was moved: its sections run from "
                                         "0.00 to 40.00 um, outside the focus travel, 0.00 to 30.00 um"))
            << refused.err.toStdString();
        EXPECT_FALSE(refused.out.contains("saved:")) << refused.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("a.PMT0.ome.tif")));
    }
    QTemporaryDir folder;
    WriteSettings(folder.path(), piezoFile("30", "0"));
    const CommandResult result = AcquireSimulated(folder.path(), stack);
    // The stack refused above is accepted here, which shows that the default travel is really in
    // force.
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The two ends are judged as a pair, so one message covers both and names PIEZOLOWESTZ once.
    EXPECT_EQ(result.err.count("PIEZOLOWESTZ"), 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("Settings PIEZOLOWESTZ = 30 and PIEZOHIGHESTZ = 0 make no range (the first must "
                                    "lie below the second); the defaults, -1000 and 1000, are used"))
        << result.err.toStdString();
    EXPECT_TRUE(result.out.contains("saved: a.PMT0.ome.tif")) << result.out.toStdString();
}
