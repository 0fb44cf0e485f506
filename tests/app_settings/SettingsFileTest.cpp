// The settings file on the whole program: what loading applies and how,
// what saving writes, and what happens to files that are damaged or cannot
// be written.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

#include "gui/MainUnit.h"
#include "devices/ZStageUnit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "tests/app_settings/SettingsSnapshot.h"
#include "tests/devices_serial/PseudoTerminal.h"
#include "gui/LogUnit.h"
#include "gui/ValidatedEdit.h"

namespace {

// An empty body is allowed and gives a root without children. With the declaration, the line break
// and the root tag, the body starts at byte 40, which matters to the test that cuts a document at
// 60 bytes.
QByteArray Document(const QByteArray& body)
{
    return "<?xml version=\"1.0\"?>\n<KESTRAVASETTINGS>" + body + "</KESTRAVASETTINGS>";
}

// The ASSERT macros need a function returning void, and they leave only this helper: after a
// failed write the calling test runs on with the failure recorded.
void WriteBytes(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that is missing or cannot be opened reads as empty, the same as a file of no bytes, so
// callers compare with content they know is not empty.
QByteArray ReadBytes(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Names come in document order and repeats are kept, so joining them checks the order and the
// number of elements at once.
QStringList ChildNames(const QDomNode& parent)
{
    QStringList names;
    for (QDomNode child = parent.firstChild(); !child.isNull(); child = child.nextSibling()) names << child.nodeName();
    return names;
}

// Sets the default locale for one scope (the decimal separator of the user).
class ScopedLocale {
public:
    explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(previous_); }

private:
    // Default construction takes the default locale of that moment. Members are initialised before
    // the constructor body runs, so this holds the old locale by the time the body sets the new
    // one.
    QLocale previous_;
};

} // namespace

class SettingsFileTest : public MainWindowTest {
protected:
    // The file the program reads when it starts and writes when it closes, so a test that prepares
    // it must do so before StartProgram.
    QString SettingsFile() const { return QString::fromStdString(SettingsPath("kestrava settings.xml")); }

    // Uses a file of its own, so the settings file of the running program stays untouched. Nothing
    // is reset first: settings the document does not name keep what earlier loads left.
    bool Load(const QByteArray& bytes)
    {
        const QString fileName = QString::fromStdString(SettingsPath("loaded.xml"));
        WriteBytes(fileName, bytes);
        return Main().LoadSettingsFromXMLFile(fileName.toStdString());
    }

    // Saves, then keeps the result in two forms: the raw bytes in saved_ and the parsed tree in
    // document_, which stays alive for the element returned. Each call replaces both. EXPECT is
    // used because ASSERT cannot leave a function that returns a value.
    QDomElement SavedRoot()
    {
        const std::string fileName = SettingsPath("saved.xml");
        EXPECT_TRUE(Main().SaveSettingsToXMLFile(fileName));
        saved_ = ReadBytes(QString::fromStdString(fileName));
        document_.setContent(saved_);
        return document_.documentElement();
    }

    // Empty parts are skipped so that an empty log counts as no lines and a trailing line break
    // adds none. The tests rely on this when they compare the size with 1.
    QStringList LogLines() const { return program_->Log().meLog->toPlainText().split('\n', Qt::SkipEmptyParts); }

    // For checks the tree cannot answer, such as the XML declaration or the exact spelling of a
    // number.
    QByteArray saved_;
    QDomDocument document_;
};

// One program runs through the whole table, so each case starts from what the cases before it
// left. Numbers are read with either separator under either locale, and out-of-range values are
// pulled to the nearest limit for the controls tested here: gain index 99 becomes the last entry,
// -3 the first, 150 volts becomes 100 and height 5 becomes 10.
TEST_F(SettingsFileTest, LoadingReadsEachTextFormAndKeepsValuesWithinTheirLimits)
{
    StartProgram(false);
    const QLocale point(QLocale::English, QLocale::UnitedStates);
    const QLocale comma(QLocale::German, QLocale::Germany);
    struct Case {
        const char* what;
        QLocale locale;
        QByteArray body;
        std::function<void(TMainFrm&)> check;
    };
    const auto maxScanRate = [](TMainFrm& m) { EXPECT_DOUBLE_EQ(m.Settings.MaxScanRate, 250.5); };
    // Builds the check for one expected value. It is captured by copy because the returned lambda
    // runs long after this call has ended. The cases show that T and TRUE count as true in either
    // letter case, while the digit 1 reads as false, just like 0.
    const auto bidirectional = [](bool expected) {
        return [expected](TMainFrm& m) { EXPECT_EQ(m.Settings.BidirectionalScan, expected); };
    };
    const std::vector<Case> cases{
        {"comma under a point locale", point, "<MAXSCANRATE>250,5</MAXSCANRATE>", maxScanRate},
        {"point under a point locale", point, "<MAXSCANRATE>250.5</MAXSCANRATE>", maxScanRate},
        {"point under a comma locale", comma, "<MAXSCANRATE>250.5</MAXSCANRATE>", maxScanRate},
        {"comma under a comma locale", comma, "<MAXSCANRATE>250,5</MAXSCANRATE>", maxScanRate},
        {"Bool TRUE", point, "<BIDIRECTIONALSCAN>TRUE</BIDIRECTIONALSCAN>", bidirectional(true)},
        {"Bool F", point, "<BIDIRECTIONALSCAN>F</BIDIRECTIONALSCAN>", bidirectional(false)},
        {"Bool true", point, "<BIDIRECTIONALSCAN>true</BIDIRECTIONALSCAN>", bidirectional(true)},
        {"Bool FALSE", point, "<BIDIRECTIONALSCAN>FALSE</BIDIRECTIONALSCAN>", bidirectional(false)},
        {"Bool 1", point, "<BIDIRECTIONALSCAN>1</BIDIRECTIONALSCAN>", bidirectional(false)},
        {"Bool t", point, "<BIDIRECTIONALSCAN>t</BIDIRECTIONALSCAN>", bidirectional(true)},
        {"Bool 0", point, "<BIDIRECTIONALSCAN>0</BIDIRECTIONALSCAN>", bidirectional(false)},
        {"gain index above the list", point, "<PMT><GAININDEX2>99</GAININDEX2></PMT>",
         [](TMainFrm& m) { EXPECT_EQ(m.cbPMTGain[2]->currentIndex(), m.cbPMTGain[2]->count() - 1); }},
        {"gain index below the list", point, "<PMT><GAININDEX2>-3</GAININDEX2></PMT>",
         [](TMainFrm& m) { EXPECT_EQ(m.cbPMTGain[2]->currentIndex(), 0); }},
        {"PMT volts above 100 %", point, "<PMT><VOLTS0>150</VOLTS0></PMT>",
         [](TMainFrm& m) { EXPECT_FLOAT_EQ(m.edPMTVolts[0]->GetValue(), 100.0f); }},
        {"line-scan height below its limit", point, "<LINESCANFRAMEHEIGHT>5</LINESCANFRAMEHEIGHT>",
         [](TMainFrm& m) { EXPECT_FLOAT_EQ(m.edLineScanFrameHeight->GetValue(), 10.0f); }},
        {"the first of two NUMAVERAGES", point, "<NUMAVERAGES>3</NUMAVERAGES><NUMAVERAGES>8</NUMAVERAGES>",
         [](TMainFrm& m) { EXPECT_EQ(m.Settings.NumAverages, 3); }},
        {"an Int that is not a number", point, "<FASTFRAMEWIDTH>wide</FASTFRAMEWIDTH><FASTFRAMEHEIGHT/>",
         [](TMainFrm& m) {
             // Text that is no number and an empty element both leave the value in force. These
             // are the starting values, so a case added earlier in the table must not set either
             // field.
             EXPECT_EQ(m.Settings.FastFrameWidth, 500);
             EXPECT_EQ(m.Settings.FastFrameHeight, 100);
         }},
        {"palette 3", point, "<PALETTE>3</PALETTE>",
         [](TMainFrm& m) {
             EXPECT_EQ(m.cbPalette->currentText(), " Green scale");
             EXPECT_EQ(m.PaletteType, palGreen);
             const auto green = PaletteColorTable(palGreen);
             // The list entry alone would not prove that the palette took effect; the image's own
             // colour table has to follow it.
             EXPECT_EQ(m.BitMap[0].colorTable(), QList<QRgb>(green.begin(), green.end()));
         }},
        {"palette beyond the list", point, "<PALETTE>9</PALETTE>",
         [](TMainFrm& m) {
             EXPECT_EQ(m.cbPalette->currentText(), " Grey scale");
             EXPECT_EQ(m.PaletteType, palGrey);
             const auto grey = PaletteColorTable(palGrey);
             EXPECT_EQ(m.BitMap[0].colorTable(), QList<QRgb>(grey.begin(), grey.end()));
         }},
        {"palette below the list", point, "<PALETTE>-1</PALETTE>",
         [](TMainFrm& m) { EXPECT_EQ(m.cbPalette->currentIndex(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one pass of the loop, so the next case starts from the original default locale
        // again.
        ScopedLocale locale(c.locale);
        Main().cbPalette->setCurrentIndex(1); // so a palette case shows a change
        // Loading succeeds even for the cases with unusable values: a bad value affects its own
        // setting, not the result for the file.
        EXPECT_TRUE(Load(Document(c.body)));
        c.check(Main());
    }
}

TEST_F(SettingsFileTest, AnEmptyRootOfAnyNameChangesNoSetting)
{
    StartProgram(false);
    // Moves the settings away from their defaults first; otherwise a load that reset them could
    // pass unnoticed.
    SetEveryKeptSetting(Main());
    const QStringList before = SettingsSnapshot(Main());
    EXPECT_TRUE(Load(Document("")));
    EXPECT_EQ(SettingsSnapshot(Main()), before);
    EXPECT_TRUE(Load("<?xml version=\"1.0\"?><OTHERROOT/>"));
    EXPECT_EQ(SettingsSnapshot(Main()), before);
    // A root of another name is read all the same.
    EXPECT_TRUE(Load("<?xml version=\"1.0\"?><OTHERROOT><HRFRAMEWIDTH>1234</HRFRAMEWIDTH></OTHERROOT>"));
    EXPECT_EQ(Main().Settings.HRFrameWidth, 1234);
}

// Repeated groups are all applied, later ones over earlier ones, unlike a repeated single element
// such as NUMAVERAGES, where the first wins. Here type 3 then 0 ends as stNone, step time 0.1 then
// 0.2 ends as 0.2, and the scale factor 0.5 survives because the second group does not mention it.
TEST_F(SettingsFileTest, EveryStageGroupIsAppliedInDocumentOrder)
{
    StartProgram(false);
    EXPECT_TRUE(Load(Document("<ZSTAGE><STAGETYPE>3</STAGETYPE><ZSCALEFACTOR>0.5</ZSCALEFACTOR>"
                              "<ZSTEPTIME>0.1</ZSTEPTIME></ZSTAGE>"
                              "<ZSTAGE><STAGETYPE>0</STAGETYPE><ZSTEPTIME>0.2</ZSTEPTIME></ZSTAGE>")));
    EXPECT_EQ(program_->ZStage().StageType(), TZStage::stNone);
    EXPECT_DOUBLE_EQ(program_->ZStage().ZScaleFactor, 0.5); // only the first group names it
    EXPECT_DOUBLE_EQ(program_->ZStage().ZStepTime, 0.2);
}

TEST_F(SettingsFileTest, AStoredPriorStageOpensOnlyItsOwnPort)
{
    // Two terminals are needed: one for the stored port and one at port 0 to catch an opening of
    // the wrong port. Ports count from 0 while the environment names count from 1, so stored port
    // 2 belongs to KESTRAVA_COM3.
    const PseudoTerminal first, third;
    first.MapTo(0);
    third.MapTo(2);
    StartProgram(false);
    EXPECT_TRUE(Load(Document("<ZSTAGE><STAGETYPE>1</STAGETYPE><ENABLED>TRUE</ENABLED><CONTROLPORT>2</CONTROLPORT>"
                              "</ZSTAGE>")));
    EXPECT_EQ(program_->ZStage().ControlPort(), 2u);
    EXPECT_TRUE(third.InUse());
    // Never opened: the link would have put the terminal in raw mode.
    EXPECT_TRUE(first.LineSettings().c_lflag & ICANON);
    // A terminal starts in canonical mode and raw mode clears ICANON, so the cleared flag shows
    // that this port was really set up.
    EXPECT_FALSE(third.LineSettings().c_lflag & ICANON);
    // The program belongs to the fixture and would outlive the two terminals, which are locals of
    // this test. It is ended here while they still exist.
    EndProgramAsNew();
    ::unsetenv("KESTRAVA_COM1");
    ::unsetenv("KESTRAVA_COM3");
}

TEST_F(SettingsFileTest, SavedFileHoldsTheElementsInTheirOrder)
{
    StartProgram(false);
    Main().Settings.NumAverages = 6;
    const QDomElement root = SavedRoot();
    EXPECT_TRUE(saved_.startsWith("<?xml version=\"1.0\"?>\n<KESTRAVASETTINGS>")) << saved_.left(60).toStdString();
    EXPECT_EQ(saved_.count("<?xml"), 1);
    // Both places of NUMAVERAGES are part of the expected order. Since loading takes the first,
    // the two must carry the same value, which the count of 2 further down checks.
    EXPECT_EQ(ChildNames(root).join(' '),
              "FASTFRAMEWIDTH FASTFRAMEHEIGHT HRFRAMEWIDTH LINESCANFRAMEHEIGHT PALETTE BIDIRECTIONALSCAN "
              "CORRECTSINEWAVEDISTORTION REPEATSCANS INVERTPMTSIGNAL NUMAVERAGES MAXSCANRATE MINPIXELDWELLTIME "
              "NUMAVERAGES BLACKLEVEL XVOLTSPERMICRON YVOLTSPERMICRON PHASESHIFT PHASESHIFTSBYLINETIME AUTOALIGN "
              "LASERINTENSITY FULLFIELDWIDTHMICRONS FIELDEDGE ZSTACK LASER NUMPMTS PMT ZSTAGE XYSTAGE SAVEDIRECTORY "
              "IMAGEJPATH SAVEASMULTIPAGETIFF SAVEASIMAGEJHYPERSTACK ZARRVERSION ZARRSHARDSECTIONS AUTOADJUSTCONTRAST "
              "AUTOCONTRASTSATURATED SHOWSCALEBAR MAINWINDOW REMOTE TRIGGER CLOCKS AUXIN SCANNER SCANLINE PLACES");
    EXPECT_EQ(ChildNames(root.firstChildElement("ZSTACK")).join(' '), 
              "NUMZSECTIONS NUMPIXELSPERZSTEP ZSTEPMICRONS RETURNAFTERSTACK");
    EXPECT_EQ(ChildNames(root.firstChildElement("PMT")).join(' '),
              "ENABLED0 ENABLED1 ENABLED2 ENABLED3 GAININDEX0 GAININDEX1 GAININDEX2 GAININDEX3 "
              "VOLTS0 VOLTS1 VOLTS2 VOLTS3 CONTROL0 CONTROL1 CONTROL2 CONTROL3 MAXVOLTS");
    EXPECT_EQ(ChildNames(root.firstChildElement("ZSTAGE")).join(' '),
              "STAGETYPE ENABLED CONTROLPORT BAUDRATE ZSCALEFACTOR ZSTEPTIME LOWESTZ HIGHESTZ PIEZOLOWESTZ PIEZOHIGHESTZ");
    EXPECT_EQ(ChildNames(root.firstChildElement("XYSTAGE")).join(' '),
              "ENABLED CONTROLPORT XSTEPSPERMICRON YSTEPSPERMICRON SPEED LOWESTX HIGHESTX LOWESTY HIGHESTY");
    EXPECT_EQ(ChildNames(root.firstChildElement("LASER")).first(), "COMPORT");
    EXPECT_EQ(saved_.count("<NUMAVERAGES>6</NUMAVERAGES>"), 2);
    EXPECT_TRUE(saved_.contains("<BIDIRECTIONALSCAN>T</BIDIRECTIONALSCAN>"));
    EXPECT_TRUE(saved_.contains("<MINPIXELDWELLTIME>5e-07</MINPIXELDWELLTIME>"));
}

TEST_F(SettingsFileTest, DoublesAreWrittenWithTheLocaleSeparatorAndReadBackUnderAnother)
{
    StartProgram(false);
    Main().Settings.MaxScanRate = 250.5;
    {
        // The scope ends before the load below, so the file is written under the German locale and
        // read under the default one.
        ScopedLocale locale(QLocale(QLocale::German, QLocale::Germany));
        SavedRoot();
    }
    EXPECT_TRUE(saved_.contains("<MAXSCANRATE>250,5</MAXSCANRATE>"));
    // A different value in between, so that 250.5 can only come from the file.
    Main().Settings.MaxScanRate = 1;
    EXPECT_TRUE(Main().LoadSettingsFromXMLFile(SettingsPath("saved.xml")));
    EXPECT_DOUBLE_EQ(Main().Settings.MaxScanRate, 250.5);
}

TEST_F(SettingsFileTest, EverySettingIsBackAfterCloseAndRestart)
{
    StartProgram(false);
    SetEveryKeptSetting(Main());
    // The snapshot is plain text, so it remains usable after the program it was taken from is
    // gone.
    const QStringList kept = SettingsSnapshot(Main());
    program_.reset(); // closing saves
    const QByteArray bytes = ReadBytes(SettingsFile());
    // UTF-8, which XML assumes when the declaration names no encoding.
    EXPECT_TRUE(bytes.contains(QStringLiteral("/data/Überblick/显微镜 images").toUtf8()));

    StartProgram(true); // the file exists: no first-start settings of the simulated microscope
    EXPECT_EQ(SettingsSnapshot(Main()), kept);
    EXPECT_TRUE(prompts_.Records().empty());
}

TEST_F(SettingsFileTest, AFileThatIsNotXmlLeavesTheDefaultsAndIsReportedOnce)
{
    // The first document ends inside its closing tag: 40 bytes of opening plus 20 of the body, up
    // to "</MA". The third needs its explicit length of 21, three bytes plus the 18 of the tag,
    // because it begins with a zero byte at which a plain string would end.
    const std::vector<QByteArray> damaged{
        Document("<MAXSCANRATE>250</MAXSCANRATE>").left(60), // cut off mid-write
        "MAXSCANRATE=250\r\nHRFRAMEWIDTH=2000\r\n",
        QByteArray("\x00\xff\x13<KESTRAVASETTINGS>", 21),
    };
    for (const QByteArray& bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        WriteBytes(SettingsFile(), bytes);
        // The prompts are collected across restarts, so only those after this count belong to the
        // present file.
        const qsizetype messagesBefore = prompts_.Messages().size();
        StartProgram(false);
        // The truncated file still contains a complete 250, so the default here shows that nothing
        // read before the error is applied.
        EXPECT_DOUBLE_EQ(Main().Settings.MaxScanRate, 100.0);
        EXPECT_EQ(Main().Settings.HRFrameWidth, 1000);
        const QStringList lines = LogLines();
        // ASSERT, because the checks below index the first line.
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        // The user is told once, before scanning with settings that are not theirs.
        const QStringList told = prompts_.Messages().mid(messagesBefore);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(lines[0].endsWith(told[0])) << told[0].toStdString();
        EXPECT_TRUE(lines[0].contains(SettingsFile())) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QRegularExpression("line \\d+, column \\d+"))) << lines[0].toStdString();
        // What the user had is kept beside it, since closing writes a new file.
        EXPECT_EQ(ReadBytes(SettingsFile() + ".unreadable"), bytes);
        // Closing replaces the damaged file, so the settings file must be compared with the kept
        // copy beforehand and parsed only afterwards.
        program_.reset();
        EXPECT_TRUE(QDomDocument().setContent(ReadBytes(SettingsFile())));
    }
}

TEST_F(SettingsFileTest, APipeInsteadOfTheFileIsRefusedAtOnceAndAValueOutsideItsLimitsOrNoNumberIsLogged)
{
    ASSERT_EQ(mkfifo(SettingsFile().toLocal8Bit().constData(), 0600), 0);
    StartProgram(false); // would block for ever reading the pipe
    const QStringList messages = prompts_.Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("is not a regular file")) << messages[0].toStdString();
    // Has to come before the next write: opening a pipe for writing waits for a reader, so the
    // test counts on the closing save having put a regular file in its place.
    program_.reset();

    // Many number parsers accept "inf" and "nan", so these need refusing on purpose. The two
    // travel ends are judged as a pair: each is a valid number, but 50 to -50 is no range.
    WriteBytes(SettingsFile(), Document("<FASTFRAMEWIDTH>100000</FASTFRAMEWIDTH><MAXSCANRATE>inf</MAXSCANRATE>"
                                        "<ZSTAGE><ZSTEPTIME>nan</ZSTEPTIME><LOWESTZ>50</LOWESTZ>"
                                        "<HIGHESTZ>-50</HIGHESTZ></ZSTAGE>"));
    StartProgram(false);
    // Unlike the PMT volts, this width is not pulled to its limit: 100000 is dropped and the value
    // in force stays.
    EXPECT_EQ(Main().Settings.FastFrameWidth, 500);
    EXPECT_DOUBLE_EQ(Main().Settings.MaxScanRate, 100.0);
    const QStringList lines = LogLines();
    EXPECT_EQ(lines.filter("Setting FASTFRAMEWIDTH = 100000 is outside its limits").size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("Setting MAXSCANRATE = \"inf\" is not a number within its limits").size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("Setting ZSTEPTIME = \"nan\" is not a number within its limits").size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("Settings LOWESTZ = 50 and HIGHESTZ = -50 make no range").size(), 1)
        << lines.join('\n').toStdString();
    // Neither end is taken over when the pair is refused, so no half-changed range can arise.
    EXPECT_EQ(Main().Settings.StageTravel.LowestMicrons, -10000.0);
    EXPECT_EQ(Main().Settings.StageTravel.HighestMicrons, 10000.0);
}

TEST_F(SettingsFileTest, AFolderThatCannotBeWrittenIsReportedAndClosingCompletes)
{
    StartProgram(false);
    // A folder under a plain file cannot exist, whoever runs the test.
    const QString plainFile = QString::fromStdString(SettingsPath("plain"));
    WriteBytes(plainFile, "x");
    // Changed only after the start, so that loading is unaffected and just the save on closing
    // meets the bad path.
    Main().INIFileName = (plainFile + "/kestrava settings.xml").toStdString();
    // Closes the window without destroying the program, so its timer and log can still be
    // examined.
    Main().close();
    EXPECT_FALSE(Main().TimerForTests()->isActive());
    const QStringList messages = prompts_.Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Settings not saved: ")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(plainFile)) << messages[0].toStdString();
    EXPECT_EQ(LogLines().size(), 1);
}

TEST_F(SettingsFileTest, AWriteThatFailsPartWayLeavesThePreviousFileWhole)
{
    StartProgram(false);
    const std::string fileName = SettingsPath("kestrava settings.xml");
    ASSERT_TRUE(Main().SaveSettingsToXMLFile(fileName));
    const QByteArray previous = ReadBytes(QString::fromStdString(fileName));
    // Makes the second save differ from the first, so an overwritten file would show in the
    // comparison.
    SetEveryKeptSetting(Main());

    // Files may grow to 1000 bytes only (room for the log line, not for the
    // settings): the write stops part-way (EFBIG).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Once ignored, the write fails with an error that
    // the program can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered; with the hard limit unchanged, the process may raise it
    // again without privileges.
    limited.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is only stored here and checked later, because the limit holds for the whole
    // process and must be lifted before anything else writes.
    const bool savedOk = Main().SaveSettingsToXMLFile(fileName);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(savedOk);
    // Confirms that a settings file really exceeds the limit; a shorter one would be written whole
    // and the test would prove nothing.
    ASSERT_GT(previous.size(), 1000);
    EXPECT_EQ(ReadBytes(QString::fromStdString(fileName)), previous);
    // Hidden files are listed too, so a leftover temporary file is found even if its name starts
    // with a dot.
    EXPECT_EQ(QDir(QString::fromStdString(SettingsPath(""))).entryList(QDir::Files | QDir::Hidden).filter(".tmp"),
              QStringList());
    EXPECT_EQ(prompts_.Messages().size(), 1);
}
