// The File menu's export on the running program: the raw sections of the last
// acquisition written as TIFF files, named, asked about, handed to ImageJ,
// and read back by libtiff pixel for pixel.
#include "core/RawSectionStore.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <csignal>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

#include "gui/LogUnit.h"
#include "gui/MainUnit.h"
#include "gui/ValidatedEdit.h"
#include "tests/app_export/ExportTestSupport.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "tests/app_mainwindow/TiffPageCount.h"

namespace {

// Drives the export of a running program with scripted answers to its prompts and checks the
// files, the status lines and the programs started afterwards. Most tests fill the raw store with
// known pictures instead of scanning, queue a file name, start the export and then read the TIFF
// files back. The window, the prompt records and the two temporary folders are shared state, so
// channels are chosen before the store is filled and answers are queued before the export asks.
// Two parameterised suites cover the file layouts and the failures; the remaining tests cover
// naming, overwriting, saving during a scan and the single-file layout.
constexpr int kWidth = 40, kHeight = 30; // not square, so a transposed page fails

class ExportTest : public MainWindowTest {
protected:
    // Needs at least one PMT in the list, since an empty one would clear every box. Call it before
    // FillRawStore, which stores pictures for the window's current channels.
    void StartWithChannels(std::vector<int> pmts)
    {
        StartProgram(true);
        TMainFrm& main = Main();
        main.Settings.NumPMTs = 4;
        // Wanted boxes first: the panel re-enables PMT0 whenever none is checked.
        for (int n = 0; n < MaxChannels; ++n) main.ckEnablePMT[n]->setChecked(true);
        // Clears the boxes that are not wanted after all were checked. For {1, 3}, boxes 0 and 2
        // are cleared while 1 and 3 stay on, so at no point is the panel without a checked box.
        for (int n = 0; n < MaxChannels; ++n)
            if (std::find(pmts.begin(), pmts.end(), n) == pmts.end()) main.ckEnablePMT[n]->setChecked(false);
        main.UpdatePMTSettings();
        main.Settings.ImageJPath = ImageJStandIn();
    }

    // Ends in a slash because it is compared directly with Settings.SaveDirectory, which is
    // expected in that form.
    std::string Folder() const { return exportFolder_.path().toStdString() + "/"; }
    std::string InFolder(const std::string& name) const { return Folder() + name; }

    // Finds the action by its object name, so a renamed action is reported by that name. The
    // assertion leaves this helper but not the calling test, which goes on with the failure
    // recorded.
    void Trigger(const char* menuItem)
    {
        auto* action = Main().findChild<QAction*>(menuItem);
        ASSERT_NE(action, nullptr) << menuItem;
        action->trigger();
    }

    // Splitting an empty text still gives one empty line, so last() is valid even before the first
    // message.
    QStringList StatusLines() { return Main().meStatus->toPlainText().split('\n'); }

    // A program that stands in for ImageJ: it notes each argument it gets.
    std::string ImageJStandIn()
    {
        const std::string script = InFolder("imagej-stand-in.sh");
        QFile file(QString::fromStdString(script));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Puts each argument on a line of its own and appends, so that separate starts add up in
        // one log instead of replacing each other's lines.
        file.write(("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + ImageJLog() + "'\n").c_str());
        file.close();
        // A newly created file has no execute permission; without this step the program could not
        // start the script.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }
    // The file does not exist until the first start. ReadLines gives no lines for a missing file,
    // which is how "nothing was started" is seen.
    std::string ImageJLog() const { return imageJFolder_.path().toStdString() + "/started.txt"; }

    // What the stand-in was started with, once `expected` starts have arrived
    // (the starts run on their own, so their order is not fixed).
    std::multiset<std::string> ImageJArguments(std::size_t expected)
    {
        // Counts log lines, which equals the number of starts as long as each start gets one file.
        // It polls every 20 ms for at most 10 seconds; with 0 expected the loop ends at once and
        // only the fixed wait below remains.
        QElapsedTimer clock;
        clock.start();
        while (ReadLines(ImageJLog()).size() < expected && clock.elapsed() < 10'000) QThread::msleep(20);
        QThread::msleep(expected == 0 ? 500 : 200); // time for a start too many to show
        const std::vector<std::string> lines = ReadLines(ImageJLog());
        // A multiset ignores the order of arrival but keeps duplicates, so a file handed over
        // twice is not mistaken for one handed over once.
        return {lines.begin(), lines.end()};
    }

    QTemporaryDir exportFolder_;
    QTemporaryDir imageJFolder_;
};

// One export to try and what it must leave behind. The test works out channel and section from a
// file's position in the list, so that order is part of the data.
struct ExportCase {
    const char* name;
    // PMT numbers as they appear in the file names. They differ from the store's channel indexes
    // when PMTs are skipped: with {1, 3}, PMT3 is channel 1.
    std::vector<int> pmts;
    int sections;
    bool multiPage;
    // The name given to the file dialog. Its ending is replaced: "cells.png" and "cells.ome.tif"
    // both lead to names beginning "cells.PMT0" and ending in ".ome.tif".
    const char* typedName;
    const char* menuItem;
    std::vector<std::string> files; // in the export folder, in channel and section order
    bool startsImageJ;
};
// GoogleTest finds this by argument type and prints the case name in failures instead of the
// struct's raw bytes. It has to stay in the namespace of ExportCase for that lookup.
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

class ExportModes : public ExportTest, public ::testing::WithParamInterface<ExportCase> {};

// Starts the export through the menu item, then checks names, status, settings, page tags, pixels
// and ImageJ starts against the same case.
TEST_P(ExportModes, WritesEveryChannelAndSectionAsTheRawStoreHoldsIt)
{
    const ExportCase& c = GetParam();
    StartWithChannels(c.pmts);
    TMainFrm& main = Main();
    main.Settings.SaveAsMultipageTIFF = c.multiPage;
    FillRawStore(main, kWidth, kHeight, c.sections);
    // Set by hand, because the check further down that the flag is cleared would prove nothing if
    // it were already false.
    main.UnsavedRawImage = true;
    prompts_.QueueFileName(QString::fromStdString(InFolder(c.typedName)));

    Trigger(c.menuItem);

    std::vector<std::string> expected;
    for (const std::string& file : c.files) expected.push_back(InFolder(file));
    EXPECT_EQ(main.ExportedFiles, expected);
    // Every file written is named.
    QStringList names;
    for (const std::string& file : c.files) names << QString::fromStdString(file).section('/', -1);
    EXPECT_TRUE(StatusLines().last().startsWith("File saved: " + names.join(", ")))
        << StatusLines().last().toStdString();
    EXPECT_FALSE(main.UnsavedRawImage);
    EXPECT_EQ(main.Settings.SaveDirectory, Folder());
    // The folder holds none of these names beforehand, so an overwrite question here would be a
    // mistaken one.
    EXPECT_TRUE(prompts_.Questions().isEmpty());

    // One for a multi-page layout or a single section, otherwise the number of sections: 10 files
    // for 2 PMTs give 5.
    const int filesPerChannel = static_cast<int>(c.files.size() / c.pmts.size());
    const double micronsPerPixel = main.ScanArea[main.iScanZoom].Width / kWidth;
    for (std::size_t f = 0; f < expected.size(); ++f) {
        std::string error;
        const std::vector<TiffPage> pages = ReadTiffWithLibtiff(expected[f], error);
        ASSERT_TRUE(error.empty()) << error;
        // Files are grouped by channel. With 5 files per channel, file 7 is channel 7 / 5 = 1 and
        // section 7 % 5 = 2, which is cells.PMT1.3.ome.tif, as names count from 1.
        const int channel = static_cast<int>(f) / filesPerChannel;
        ASSERT_EQ(pages.size(), static_cast<std::size_t>(filesPerChannel == 1 ? c.sections : 1)) << expected[f];
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const int section = filesPerChannel == 1 ? static_cast<int>(p) : static_cast<int>(f) % filesPerChannel;
            EXPECT_EQ(pages[p].width, static_cast<std::uint32_t>(kWidth));
            EXPECT_EQ(pages[p].height, static_cast<std::uint32_t>(kHeight));
            // In TIFF, subfile type 2 marks one page of a multi-page document. A file with a
            // single page must carry 0 instead.
            EXPECT_EQ(pages[p].subfileType, c.multiPage && c.sections > 1 ? 2u : 0u) << expected[f];
            // A centimetre has 10000 um, so pixels of 2 um would give 5000 per centimetre. The
            // tolerance is one part in 10000 of the expected value.
            EXPECT_NEAR(pages[p].xResolution, 1e4 / micronsPerPixel, 1.0 / micronsPerPixel) << "per centimetre";
            EXPECT_FLOAT_EQ(pages[p].yResolution, pages[p].xResolution);
            EXPECT_TRUE(SamePixels(pages[p], RawSectionPicture(main.Session().RawFileName(), section, channel)))
                << expected[f] << " page " << p;
            // The check above compares with the store as read back; this one compares with the
            // pictures that were put in, so an error shared by storing and reading back shows too.
            EXPECT_TRUE(SamePixels(pages[p], KnownPicture(kWidth, kHeight, channel, section)))
                << expected[f] << " page " << p;
        }
    }
    // Expecting 0 starts still waits half a second, so that an unwanted start has time to reach
    // the log.
    const std::multiset<std::string> started = ImageJArguments(c.startsImageJ ? expected.size() : 0);
    EXPECT_EQ(started, c.startsImageJ ? std::multiset<std::string>(expected.begin(), expected.end())
                                      : std::multiset<std::string>());
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Export, ExportModes,
                         ::testing::Values(ExportCase{"MultiPageStack",
                                                      {0, 1},
                                                      5,
                                                      true,
                                                      "cells.tif",
                                                      "SavetoImageJ1",
                                                      {"cells.PMT0.ome.tif", "cells.PMT1.ome.tif"},
                                                      true},
                                           ExportCase{"FilePerSection",
                                                      {0, 1},
                                                      5,
                                                      false,
                                                      "cells.ome.tif",
                                                      "SavetoImageJ1",
                                                      {"cells.PMT0.1.ome.tif", "cells.PMT0.2.ome.tif",
                                                       "cells.PMT0.3.ome.tif", "cells.PMT0.4.ome.tif",
                                                       "cells.PMT0.5.ome.tif", "cells.PMT1.1.ome.tif",
                                                       "cells.PMT1.2.ome.tif", "cells.PMT1.3.ome.tif",
                                                       "cells.PMT1.4.ome.tif", "cells.PMT1.5.ome.tif"},
                                                      true},
                                           ExportCase{"OneSectionUnnumbered",
                                                      {0, 1},
                                                      1,
                                                      false,
                                                      "cells.png",
                                                      "mnSaveImage",
                                                      {"cells.PMT0.ome.tif", "cells.PMT1.ome.tif"},
                                                      false},
                                           ExportCase{"ChannelsNamedByTheirPMTs",
                                                      {1, 3},
                                                      2,
                                                      true,
                                                      "cells.tif",
                                                      "mnSaveImage",
                                                      {"cells.PMT1.ome.tif", "cells.PMT3.ome.tif"},
                                                      false}),
                         [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

TEST_F(ExportTest, AnImageJThatCannotBeStartedIsSaidAndTheFilesStaySaved)
{
    const std::string notExecutable = InFolder("imagej-not-executable");
    QFile file(QString::fromStdString(notExecutable));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content is a valid script, so the missing execute permission is the one thing that keeps
    // it from starting.
    file.write("#!/bin/sh\n");
    file.close();
    struct Case {
        const char* name;
        std::string program;
        const char* says;
    };
    const Case cases[] = {
        {"no such program", InFolder("no-such-imagej"), "there is no program"},
        {"a file that is not executable", notExecutable, "is not an executable program"},
        {"a folder", Folder(), "is not an executable program"},
    };
    // Numbers the files cells1 to cells3. The folder outlives each program, and a repeated name
    // would bring up the overwrite question.
    int saved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithChannels({0});
        TMainFrm& main = Main();
        main.Settings.ImageJPath = c.program;
        FillRawStore(main, kWidth, kHeight, 1);
        main.UnsavedRawImage = true;
        const std::string name = InFolder("cells" + std::to_string(++saved) + ".tif");
        // The prompt records are kept across the loop, while the check below wants exactly one
        // message for this case.
        prompts_.ClearRecords();
        prompts_.QueueFileName(QString::fromStdString(name));

        Trigger("SavetoImageJ1");

        ASSERT_EQ(main.ExportedFiles.size(), 1u);
        EXPECT_TRUE(std::filesystem::is_regular_file(main.ExportedFiles[0]));
        // The save itself succeeded, so the image counts as saved although ImageJ did not start.
        EXPECT_FALSE(main.UnsavedRawImage);
        const QString said = StatusLines().last();
        EXPECT_TRUE(said.contains(QString::fromStdString(c.program)) && said.contains(c.says)) << said.toStdString();
        ASSERT_EQ(prompts_.Messages().size(), 1);
        EXPECT_EQ(prompts_.Messages()[0], said);
        // Ends this program so that the next case starts a new one, without the settings and
        // status lines of this case.
        EndProgramAsNew();
    }
}

TEST_F(ExportTest, ProposesTheFirstFreeDatedNameAndCancelChangesNothing)
{
    StartWithChannels({0, 1});
    TMainFrm& main = Main();
    // Nothing acquired: nothing to choose a file for.
    EXPECT_FALSE(main.SaveImage(false));
    EXPECT_EQ(prompts_.Messages(), QStringList{"No image to save"});
    EXPECT_TRUE(prompts_.Texts(ScriptedUserPrompts::PromptKind::SaveFile).isEmpty());

    FillRawStore(main, kWidth, kHeight, 1);
    main.UnsavedRawImage = true;
    main.Settings.SaveDirectory = Folder();
    const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    // One channel's file is enough to make number 1 taken, even though the proposed name itself,
    // "1.tif", does not exist. The proposal therefore has to look at the names the export would
    // write.
    QFile taken(QString::fromStdString(InFolder(today + " 1.PMT0.ome.tif")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();

    EXPECT_FALSE(main.SaveImage(false)); // no file name queued: the dialog is cancelled
    // The records are the "No image to save" message from above and the cancelled file dialog; the
    // dialog is the last one.
    ASSERT_EQ(prompts_.Records().size(), 2u);
    EXPECT_EQ(prompts_.Records().back().proposedFile.toStdString(), InFolder(today + " 2.tif"));
    EXPECT_EQ(main.Settings.SaveDirectory, Folder());
    EXPECT_TRUE(main.UnsavedRawImage);
    EXPECT_EQ(QDir(exportFolder_.path()).entryList(QDir::Files).size(), 2); // the taken name and the stand-in
}

// A save while a stack is scanned writes the sections stored so far and says
// so where it stays (the status line, the log), not as if the stack were whole;
// the scan goes on. Before the first section is stored there is nothing to save.
TEST_F(ExportTest, ASaveDuringAStackHoldsTheSectionsStoredSoFarAndSaysSo)
{
    StartProgram(true);
    TMainFrm& main = Main();
    main.cbImageMode->setCurrentIndex(imXYZStack);
    main.edNumZSections->SetValue(6);
    main.edNumAverages->SetValue(1);
    Click("bScanImage");
    // No tick has been run by the test since the scan button was clicked, so the stack has no
    // stored section yet.
    EXPECT_FALSE(main.SaveImage(false));
    EXPECT_TRUE(prompts_.Messages().last().startsWith("No image to save yet"))
        << prompts_.Messages().last().toStdString();
    // Runs the scan by hand until two sections are stored. The limit of 2000 ticks turns a stalled
    // scan into a failure instead of an endless loop.
    for (int tick = 0; tick < 2000 && main.Session().SectionsAvailable() < 2; ++tick) main.TimerTimer();
    ASSERT_TRUE(main.Session().Active());
    // Taken before the save and compared with the page count after it. The bounds keep the test
    // meaningful: at least 2 sections, but fewer than the 6 asked for.
    const int stored = main.NumZSectionsAvailable;
    ASSERT_GE(stored, 2);
    ASSERT_LT(stored, 6);
    prompts_.QueueFileName(QString::fromStdString(InFolder("early.tif")));
    ASSERT_TRUE(main.SaveImage(false));
    EXPECT_EQ(TiffPageCount(QString::fromStdString(InFolder("early.PMT0.ome.tif"))), stored);
    const QString said = main.statusBar()->currentMessage();
    EXPECT_TRUE(said.startsWith("File saved: early.PMT0.ome.tif, early.PMT1.ome.tif"));
    EXPECT_TRUE(said.contains(QString("hold the %1 of 6 sections stored so far; the scan goes on").arg(stored)))
        << said.toStdString();
    EXPECT_TRUE(main.LogFrm->meLog->toPlainText().contains(said));
    EXPECT_TRUE(main.Session().Active());
    Click("bStopScan");
}

TEST_F(ExportTest, OverwriteQuestionNoWritesNothingButKeepsTheFolderYesOverwrites)
{
    StartWithChannels({0, 1});
    TMainFrm& main = Main();
    FillRawStore(main, kWidth, kHeight, 2);
    main.UnsavedRawImage = true;
    // The file in the way belongs to the second channel, so the missing PMT0 file below proves
    // that the question came before any writing.
    const std::string older = InFolder("cells.PMT1.ome.tif");
    QFile file(QString::fromStdString(older));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("older");
    file.close();

    prompts_.QueueFileName(QString::fromStdString(InFolder("cells.tif")));
    prompts_.QueueAnswer(false);
    EXPECT_FALSE(main.SaveImage(false));
    EXPECT_EQ(prompts_.Questions(),
              QStringList{QString::fromStdString("File " + older + " already exists! Do you want to overwrite it? ")});
    EXPECT_EQ(main.Settings.SaveDirectory, Folder());
    EXPECT_TRUE(main.UnsavedRawImage);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(InFolder("cells.PMT0.ome.tif"))));
    // The length of "older": the file was neither truncated nor replaced.
    EXPECT_EQ(std::filesystem::file_size(older), 5u);
    EXPECT_FALSE(StatusLines().contains("File saved"));

    prompts_.QueueFileName(QString::fromStdString(InFolder("cells.tif")));
    prompts_.QueueAnswer(true);
    EXPECT_TRUE(main.SaveImage(false));
    std::string error;
    // The old content was no TIFF file, so two readable pages, one per section, show that it was
    // replaced.
    EXPECT_EQ(ReadTiffWithLibtiff(older, error).size(), 2u) << error;
    EXPECT_FALSE(main.UnsavedRawImage);
}

// One way to make an export of three sections and two channels fail, and what must be said and
// left behind.
struct FailureCase {
    const char* name;
    // Called after the store is filled and just before the save. It is a plain function pointer,
    // so a lambda given here cannot capture anything.
    void (*arrange)(const std::string& folder, TMainFrm& main); // makes the export fail
    const char* typedName;
    const char* reasonContains;
    std::vector<const char*> completeFiles; // written before the failure, and whole
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ExportFailures : public ExportTest, public ::testing::WithParamInterface<FailureCase> {};

// Sets up one failure, saves, and checks that nothing claims success; then it saves again to show
// that the program has recovered.
TEST_P(ExportFailures, StopAndSayWhyWithoutClaimingTheImageSaved)
{
    const FailureCase& c = GetParam();
    StartWithChannels({0, 1});
    TMainFrm& main = Main();
    FillRawStore(main, kWidth, kHeight, 3);
    main.UnsavedRawImage = true;
    // A name that begins with a slash is used as it stands, which lets a case point outside the
    // export folder.
    prompts_.QueueFileName(QString::fromStdString(c.typedName[0] == '/' ? c.typedName : InFolder(c.typedName)));
    prompts_.QueueAnswer(true); // overwrite whatever is in the way

    // The limit applies to the whole process, so the old value is kept here and put back right
    // after the save. Otherwise later writes, including the second export, would be limited too.
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // By default this signal ends the process. When it is ignored, the write returns an error that
    // the export can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
    c.arrange(Folder(), main);
    const bool saved = main.SaveImage(true);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(StatusLines().contains("File saved"));
    EXPECT_TRUE(main.UnsavedRawImage);
    // Stays empty even where the first channel's file was completed: a partly successful export is
    // not counted as exported.
    EXPECT_TRUE(main.ExportedFiles.empty());
    ASSERT_FALSE(prompts_.Messages().isEmpty());
    EXPECT_TRUE(prompts_.Messages().last().contains(c.reasonContains)) << prompts_.Messages().last().toStdString();
    EXPECT_EQ(StatusLines().last(), prompts_.Messages().last());
    for (const char* name : c.completeFiles) {
        std::string error;
        EXPECT_EQ(ReadTiffWithLibtiff(InFolder(name), error).size(), 3u) << name << ": " << error;
    }
    // No file is handed to ImageJ after a failure, not even a complete one from the first channel.
    EXPECT_TRUE(ImageJArguments(0).empty());

    // The failed file is not left open: the next export writes every file.
    FillRawStore(main, kWidth, kHeight, 3);
    // A new name in the export folder avoids both the leftovers of the failed export and the
    // missing folder. The store was filled again because one case cuts the raw file short.
    prompts_.QueueFileName(QString::fromStdString(InFolder("again.tif")));
    EXPECT_TRUE(main.SaveImage(false));
    EXPECT_EQ(main.ExportedFiles.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Export, ExportFailures,
    ::testing::Values(
        // The second channel's file lands on a device that is always full.
        FailureCase{"DiskFullOnTheSecondChannel",
                    [](const std::string& folder, TMainFrm&) {
                        // Opening /dev/full succeeds but writing to it reports a full disk, so the
                        // failure comes after the file is opened. The link counts as an existing
                        // file, which the queued answer allows to be overwritten.
                        ASSERT_EQ(symlink("/dev/full", (folder + "cells.PMT1.ome.tif").c_str()), 0);
                    },
                    "cells.tif",
                    "Unable to write",
                    {"cells.PMT0.ome.tif"}},
        // Every file may grow to 20000 bytes: the first page (11624 bytes)
        // fits, the second page's pixels do not.
        FailureCase{"FileSizeLimitMidStack",
                    [](const std::string&, TMainFrm&) {
                        rlimit limit{};
                        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
                        // Lowers the soft limit and leaves the hard one alone, because an ordinary
                        // process may raise its soft limit again but not its hard limit.
                        limit.rlim_cur = 20000;
                        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
                    },
                    "cells.tif",
                    "Unable to write",
                    {}},
        FailureCase{"FolderMissing",
                    [](const std::string&, TMainFrm&) {},
                    "/nonexistent-kestrava/cells.tif",
                    "Unable to create /nonexistent-kestrava/cells.PMT0.ome.tif",
                    {}},
        // The raw file lost its last section: the first channel's file is
        // open when the section cannot be read.
        FailureCase{"RawSectionMissing",
                    [](const std::string&, TMainFrm& main) {
                        // Cut where the last section's second channel begins.
                        std::filesystem::resize_file(main.Session().RawFileName(),
                                                     RawSectionBlockOffset(2, 2, 1, kWidth, kHeight));
                    },
                    "cells.tif",
                    "cannot be read",
                    {}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace

// The File menu's layout choice: every channel and section in one ImageJ file,
// channels interleaved section by section, and the choice kept in the settings.
TEST_F(ExportTest, ImageJHyperstackChoiceWritesOneFileOfEveryChannel)
{
    // PMTs 0 and 2 are channels 0 and 1 of the store, which is how the pages are looked up below.
    StartWithChannels({0, 2});
    TMainFrm& main = Main();
    FillRawStore(main, kWidth, kHeight, 3);
    auto* layout = main.findChild<QAction*>("mnImageJHyperstack");
    ASSERT_NE(layout, nullptr);
    ASSERT_TRUE(layout->isCheckable());
    layout->setChecked(true);
    prompts_.QueueFileName(QString::fromStdString(InFolder("cells.ome.tif")));

    Trigger("mnSaveImage");

    // One file for both PMTs, so the name carries no PMT number, and the typed ".ome.tif" becomes
    // a plain ".tif".
    ASSERT_EQ(main.ExportedFiles, std::vector<std::string>{InFolder("cells.tif")});
    std::string error;
    const std::vector<TiffPage> pages = ReadTiffWithLibtiff(InFolder("cells.tif"), error);
    ASSERT_TRUE(error.empty()) << error;
    // Three sections of two channels. Page section * 2 + channel runs from 0 to 5; section 2 of
    // channel 1 is page 5.
    ASSERT_EQ(pages.size(), 6u);
    for (int section = 0; section < 3; ++section)
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_TRUE(SamePixels(pages[section * 2 + channel], KnownPicture(kWidth, kHeight, channel, section)))
                << "section " << section << " channel " << channel;
    EXPECT_TRUE(main.CurrentSettings().SaveAsImageJHyperstack);
}
