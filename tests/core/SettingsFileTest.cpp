/*
 * Checks how scan settings travel to and from the XML settings document. SettingsDocument writes
 * the elements in a fixed order and lets the device callbacks fill their own groups;
 * ApplySettingsDocument changes the settings it is given, so whatever the document lacks or cannot
 * supply keeps its earlier value. The tests cover the layout, a round trip through both functions,
 * and input that is out of range, unreadable or repeated.
 */
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

#include "core/SettingKeys.h"
#include "core/SettingsFile.h"

namespace {

// Names come in document order with repeats kept, which the layout test needs because NUMAVERAGES
// appears twice.
QStringList ChildNames(const QDomElement& element)
{
    QStringList names;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        names << child.tagName();
    return names;
}

QDomElement Root(const QString& body)
{
    // Static, so the document outlives the returned element. Each call replaces its content:
    // finish with one root before asking for another.
    static QDomDocument document;
    document.setContent("<KESTRAVASETTINGS>" + body + "</KESTRAVASETTINGS>");
    return document.documentElement();
}

} // namespace

TEST(SettingsFileLayout, ElementsKeepTheirOrderAndDeviceGroupsTheirPlaces)
{
    DeviceSettingsGroups devices;
    // The mark shows that each callback received the element of its own group.
    devices.Laser.Write = [](QDomElement& group) { group.setAttribute("written", "laser"); };
    devices.ZStage.Write = [](QDomElement& group) { group.setAttribute("written", "stage"); };
    const QDomDocument document = SettingsDocument(DefaultScanSettings(), devices);
    const QDomElement root = document.documentElement();
    EXPECT_EQ(ChildNames(root).join(' ').toStdString(),
              "FASTFRAMEWIDTH FASTFRAMEHEIGHT HRFRAMEWIDTH LINESCANFRAMEHEIGHT PALETTE BIDIRECTIONALSCAN "
              "CORRECTSINEWAVEDISTORTION REPEATSCANS INVERTPMTSIGNAL NUMAVERAGES MAXSCANRATE MINPIXELDWELLTIME "
              "NUMAVERAGES BLACKLEVEL XVOLTSPERMICRON YVOLTSPERMICRON PHASESHIFT LASERINTENSITY "
              "FULLFIELDWIDTHMICRONS FIELDEDGE ZSTACK LASER NUMPMTS PMT ZSTAGE SAVEDIRECTORY IMAGEJPATH "
              "SAVEASMULTIPAGETIFF SAVEASIMAGEJHYPERSTACK AUTOADJUSTCONTRAST MAINWINDOW REMOTE");
    EXPECT_EQ(root.firstChildElement("LASER").attribute("written"), "laser");
    EXPECT_EQ(root.firstChildElement("ZSTAGE").attribute("written"), "stage");
    // Four elements for each of the four PMTs and one more: 17.
    EXPECT_EQ(ChildNames(root.firstChildElement("PMT")).size(), 4 * 4 + 1);
}

TEST(SettingsFileLayout, EverySettingReadsBackAsWritten)
{
    ScanSettings written = DefaultScanSettings();
    written.FastFrameWidth = 640;
    written.PhaseShift = -4.8e-5;
    written.BidirectionalScan = false;
    written.NumZSections = 25;
    written.PMT[1] = {true, 2, 37.5, 3};
    written.SaveDirectory = "/data/run 1/";
    // No device callbacks are set here or in the read below; both directions must work without
    // them.
    const QDomDocument document = SettingsDocument(written, {});
    ScanSettings read = DefaultScanSettings();
    ApplySettingsDocument(document.documentElement(), read, {});
    // `read` started from the defaults, so this loop proves something about a setting only where
    // `written` differs from its default. Give a new setting such a value above.
    for (const SettingKey& key : ScanSettingKeys()) EXPECT_EQ(key.Get(read), key.Get(written)) << key.Element;
}

TEST(SettingsFileLayout, ValuesAreReadWithinLimitsWhereTheControlsKeptThemSo)
{
    ScanSettings settings = DefaultScanSettings();
    int deviceGroupsRead = 0;
    DeviceSettingsGroups devices;
    devices.ZStage.Read = [&](const QDomNode&) { ++deviceGroupsRead; };
    ApplySettingsDocument(Root("<LINESCANFRAMEHEIGHT>5</LINESCANFRAMEHEIGHT><PALETTE>9</PALETTE>"
                               "<HRFRAMEWIDTH>junk</HRFRAMEWIDTH><ZSTACK><NUMZSECTIONS>99999</NUMZSECTIONS></ZSTACK>"
                               "<ZSTACK><NUMPIXELSPERZSTEP>3</NUMPIXELSPERZSTEP></ZSTACK><ZSTAGE/><ZSTAGE/>"),
                          settings, devices);
    EXPECT_EQ(settings.LineScanFrameHeight, 10); // clamped, as its edit did
    EXPECT_EQ(settings.Palette, 0);              // a palette the list lacks: grey
    EXPECT_EQ(settings.HRFrameWidth, 1000);      // unreadable: kept
    EXPECT_EQ(settings.NumZSections, 20000);     // clamped
    EXPECT_EQ(settings.NumPixelsPerZStep, 3);    // every group counts
    // The reader runs once for each of the two ZSTAGE elements.
    EXPECT_EQ(deviceGroupsRead, 2);
}
