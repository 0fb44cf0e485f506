/*
 * Checks that scan settings turn into an XML document with a fixed element order and come back
 * from it unchanged, both in memory and through a file on disk. The round trips walk the key
 * table, so a key added there is covered without a new test; the value given to each is worked out
 * from its type, limits and default. The device groups take part through callbacks: Take puts a
 * device's values into the settings on the way out, and Give hands them back after reading. The
 * last test feeds hand-written XML with clamped, unreadable and repeated entries.
 */
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>

#include "core/SettingKeys.h"
#include "core/SettingsFile.h"

namespace {

// Tag names of the direct children in document order, repeats included; text nodes and deeper
// elements are left out.
QStringList ChildNames(const QDomElement& element)
{
    QStringList names;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        names << child.tagName();
    return names;
}

// The document is static so that the returned element's tree outlives the call. The next call
// replaces its content, so use one root before asking for another.
QDomElement Root(const QString& body)
{
    static QDomDocument document;
    document.setContent("<KESTRAVASETTINGS>" + body + "</KESTRAVASETTINGS>");
    return document.documentElement();
}

} // namespace

TEST(SettingsFileLayout, ElementsKeepTheirOrderAndDeviceGroupsTheirPlaces)
{
    DeviceSettingsGroups devices;
    // A value other than the settings were given, so finding 0.25 in the document below proves
    // that Take ran before the stage group was written.
    devices.ZStage.Take = [](ScanSettings& s) { s.StoredZStage.ZStepTime = 0.25; };
    const QDomDocument document = SettingsDocument(DefaultScanSettings(), devices);
    const QDomElement root = document.documentElement();
    // The whole order is compared as one string, so an element that is added, dropped or moved
    // fails here and the list must change with it. NUMAVERAGES stands in it twice. A group counts
    // as one name; the lines below look inside three of them.
    EXPECT_EQ(ChildNames(root).join(' ').toStdString(),
              "FASTFRAMEWIDTH FASTFRAMEHEIGHT HRFRAMEWIDTH LINESCANFRAMEHEIGHT PALETTE BIDIRECTIONALSCAN "
              "CORRECTSINEWAVEDISTORTION REPEATSCANS INVERTPMTSIGNAL NUMAVERAGES MAXSCANRATE MINPIXELDWELLTIME "
              "NUMAVERAGES BLACKLEVEL XVOLTSPERMICRON YVOLTSPERMICRON PHASESHIFT PHASESHIFTSBYLINETIME AUTOALIGN "
              "LASERINTENSITY FULLFIELDWIDTHMICRONS FIELDEDGE ZSTACK LASER NUMPMTS PMT ZSTAGE XYSTAGE SAVEDIRECTORY "
              "IMAGEJPATH SAVEASMULTIPAGETIFF SAVEASIMAGEJHYPERSTACK ZARRVERSION ZARRSHARDSECTIONS AUTOADJUSTCONTRAST "
              "AUTOCONTRASTSATURATED SHOWSCALEBAR MAINWINDOW REMOTE TRIGGER CLOCKS AUXIN SCANNER SCANLINE PLACES");
    EXPECT_EQ(root.firstChildElement("ZSTAGE").firstChildElement("ZSTEPTIME").text(), "0.25");
    EXPECT_EQ(ChildNames(root.firstChildElement("LASER")).first(), "COMPORT");
    // The count is 17, so a key added to or taken from the PMT group shows here although the list
    // above stays the same.
    EXPECT_EQ(ChildNames(root.firstChildElement("PMT")).size(), 4 * 4 + 1);
}

// A round trip in memory. Keys left at their default would compare equal even if they were never
// written, so this proves only the values changed here; the test over the whole table closes that
// gap.
TEST(SettingsFileLayout, EverySettingReadsBackAsWritten)
{
    ScanSettings written = DefaultScanSettings();
    written.FastFrameWidth = 640;
    written.PhaseShift = -4.8e-5;
    written.BidirectionalScan = false;
    written.NumZSections = 25;
    written.PMT[1] = {true, 2, 37.5, 3};
    written.SaveDirectory = "/data/run 1/";
    const QDomDocument document = SettingsDocument(written, {});
    ScanSettings read = DefaultScanSettings();
    ApplySettingsDocument(document.documentElement(), read, {});
    for (const SettingKey& key : ScanSettingKeys()) EXPECT_EQ(key.Get(read), key.Get(written)) << key.Element;
}

namespace {

// A value of the key other than its default, inside its limits (the lower end
// of a range at its lowest, anything else at its highest where that is a
// plain number), that the file's text forms carry exactly.
SettingValue OtherThanDefault(const SettingKey& key)
{
    // Int shares the path of Double because both kinds of number are held as a double. The text
    // gains spaces and a non-ASCII letter, so the file's encoding is tried too.
    switch (key.Type) {
    case SettingType::Bool: return !std::get<bool>(key.Default);
    case SettingType::Text: return std::get<std::string>(key.Default) + " und Grün";
    case SettingType::Int:
    case SettingType::Double: break;
    }
    const double defaultValue = std::get<double>(key.Default);
    // A key with Below set is the lower end of a range and goes to its minimum. Sent to its
    // maximum like the upper end, it could leave an inverted or empty range, which loading would
    // put back to the defaults.
    const double preferred = key.Below.empty() ? key.Max : key.Min, other = key.Below.empty() ? key.Min : key.Max;
    // The first fitting candidate wins. With limits 100 to 30000 and default 500 that is 30000; a
    // limit of 1e300 or more counts as no limit and is skipped, and a limit equal to the default
    // gives way to the next candidate.
    for (double candidate : {preferred, other, defaultValue + 1, defaultValue - 1}) {
        if (std::abs(candidate) < 1e300 && candidate != defaultValue && candidate >= key.Min && candidate <= key.Max)
            return candidate;
    }
    ADD_FAILURE() << key.Element << " has no other value";
    return key.Default;
}

} // namespace

TEST(SettingsFileLayout, EveryKeyOfTheTableSurvivesAWriteAndARead)
{
    ScanSettings written = DefaultScanSettings();
    for (const SettingKey& key : ScanSettingKeys()) key.Set(written, OtherThanDefault(key));
    std::string error;
    // Checked before saving, so that a bad combination of chosen values is told here and not as a
    // puzzling mismatch after loading.
    ASSERT_TRUE(SettingRangesHold(written, error)) << error;
    const QTemporaryDir folder;
    const std::string fileName = folder.filePath("kestrava settings.xml").toStdString();
    ASSERT_TRUE(SaveSettingsFile(fileName, written, {}, error)) << error;

    ScanSettings read = DefaultScanSettings();
    std::vector<std::string> notes;
    ASSERT_EQ(LoadSettingsFile(fileName, read, {}, error, [&](const std::string& n) { notes.push_back(n); }),
              SettingsLoad::Loaded);
    for (const SettingKey& key : ScanSettingKeys()) {
        // Shows that Set took effect; without this, the next line could pass by comparing one
        // default with another.
        EXPECT_NE(key.Get(written), key.Default) << key.Group << "/" << key.Element;
        EXPECT_EQ(key.Get(read), key.Get(written)) << key.Group << "/" << key.Element;
    }
    // No notes means that loading corrected nothing, so the equal values came from the file as
    // written.
    EXPECT_EQ(notes, std::vector<std::string>{});
}

TEST(SettingsFileLayout, ValuesAreReadWithinLimitsWhereTheControlsKeptThemSo)
{
    ScanSettings settings = DefaultScanSettings();
    int deviceGroupsGiven = 0;
    DeviceSettingsGroups devices;
    devices.ZStage.Give = [&](const ScanSettings&) { ++deviceGroupsGiven; };
    // ZSTACK and ZSTAGE each come twice. The second ZSTACK holds a different key from the first,
    // and the second ZSTAGE repeats only ZSTEPTIME, so reading just one group of either name would
    // fail below.
    ApplySettingsDocument(Root("<LINESCANFRAMEHEIGHT>5</LINESCANFRAMEHEIGHT><PALETTE>9</PALETTE>"
                               "<HRFRAMEWIDTH>junk</HRFRAMEWIDTH><ZSTACK><NUMZSECTIONS>99999</NUMZSECTIONS></ZSTACK>"
                               "<ZSTACK><NUMPIXELSPERZSTEP>3</NUMPIXELSPERZSTEP></ZSTACK>"
                               "<ZSTAGE><ZSTEPTIME>0.5</ZSTEPTIME><BAUDRATE>19200</BAUDRATE></ZSTAGE>"
                               "<ZSTAGE><ZSTEPTIME>0.25</ZSTEPTIME></ZSTAGE>"),
                          settings, devices);
    EXPECT_EQ(settings.LineScanFrameHeight, 10); // clamped, as its edit did
    EXPECT_EQ(settings.Palette, 0);              // a palette the list lacks: grey
    EXPECT_EQ(settings.HRFrameWidth, 1000);      // unreadable: kept
    EXPECT_EQ(settings.NumZSections, 20000);     // clamped
    EXPECT_EQ(settings.NumPixelsPerZStep, 3);    // every group counts
    // Every stage group counts, the last standing; the stage is given the result once.
    EXPECT_EQ(settings.StoredZStage.ZStepTime, 0.25);
    // Given only in the first stage group: the second one overrides what it names and resets
    // nothing else.
    EXPECT_EQ(settings.StoredZStage.BaudRate, 19200);
    EXPECT_EQ(deviceGroupsGiven, 1);
}
