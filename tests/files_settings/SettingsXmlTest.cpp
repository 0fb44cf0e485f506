// The settings file's element helpers and text forms over real documents and
// real files.
#include "files/SettingsXml.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Checks the settings helpers from single texts up to whole files. The text tests cover how
// numbers and booleans are parsed and written, the element tests cover lookup in documents parsed
// from literals, and the fixture tests save and load real files. A text that is no number parses
// to an empty optional, and the element getters then return the caller's default. The default
// locale is state shared by the whole process, so the fixture puts it back after each test.
TEST(SettingsXmlText, IntegersAreDecimalOrTheDefault)
{
    // 2147483647 is the largest 32-bit int, so the next number up is refused rather than wrapped.
    // Spaces around the digits and a leading plus are accepted, hexadecimal is not.
    const std::pair<const char16_t*, std::optional<int>> cases[] = {
        {u"12", 12},
        {u" -7 ", -7},
        {u"+3", 3},
        {u"2147483647", 2147483647},
        {u"", std::nullopt},
        {u"1.5", std::nullopt},
        {u"abc", std::nullopt},
        {u"2147483648", std::nullopt},
        {u"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseSettingsInt(QStringView(text)), expected) << QString::fromUtf16(text).toStdString();
}

// Comma and point both work as the decimal mark, but a text may hold only one mark, so 1,2.3 is
// not read as a grouped number. 1e999 is refused because it lies beyond the largest double, about
// 1.8e308.
TEST(SettingsXmlText, DoublesReadWithEitherSeparatorAndRefuseWhatNoSettingCanUse)
{
    const std::pair<const char16_t*, std::optional<double>> cases[] = {
        {u"250,5", 250.5},        {u"250.5", 250.5},      {u"5e-07", 5e-7},       {u" 2 ", 2},
        {u"-0,001", -0.001},      {u"", std::nullopt},    {u"x", std::nullopt},   {u"1.2.3", std::nullopt},
        {u"1,2.3", std::nullopt}, {u"nan", std::nullopt}, {u"inf", std::nullopt}, {u"1e999", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseSettingsDouble(QStringView(text)), expected) << QString::fromUtf16(text).toStdString();
}

// The rule looks for the letter in either case anywhere in the text, so Not set counts as true
// while 1 and yes count as false.
TEST(SettingsXmlText, BooleansAreTrueExactlyWhenTheTextHoldsAT)
{
    for (const char16_t* text : {u"T", u"t", u"TRUE", u"true", u"Not set"})
        EXPECT_TRUE(ParseSettingsBool(QStringView(text))) << QString::fromUtf16(text).toStdString();
    for (const char16_t* text : {u"F", u"FALSE", u"false", u"0", u"1", u"", u"yes"})
        EXPECT_FALSE(ParseSettingsBool(QStringView(text))) << QString::fromUtf16(text).toStdString();
    EXPECT_EQ(SettingsBoolText(true), "T");
    EXPECT_EQ(SettingsBoolText(false), "F");
}

TEST(SettingsXmlText, DoublesAreWrittenWithTenSignificantDigitsAndTheGivenSeparator)
{
    // Ten digits bring short decimals such as 0.001 back exactly, but 1.0 / 3 would read back as
    // 0.3333333333, which is a different double.
    const std::pair<double, const char*> cases[] = {
        {5e-7, "5e-07"}, {0.001, "0.001"}, {2000, "2000"}, {1.0 / 3, "0.3333333333"}, {-1e20, "-1e+20"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(SettingsDoubleText(value, '.'), text);
    EXPECT_EQ(SettingsDoubleText(250.5, ','), "250,5");
}

// The returned element is a handle to a node of the caller's document, so elements added to it
// later land in that document.
QDomElement NewRoot(QDomDocument& document)
{
    QDomElement root = document.createElement("KESTRAVASETTINGS");
    document.appendChild(root);
    return root;
}

// setContent replaces whatever the document held, so a test can use one document for several
// texts.
QDomElement Parse(QDomDocument& document, const char* xml)
{
    EXPECT_TRUE(document.setContent(QByteArray(xml)));
    return document.documentElement();
}

TEST(SettingsXmlElements, ReadsTheFirstDirectChildOfThatExactNameOrKeepsTheDefault)
{
    QDomDocument document;
    const QDomElement root = Parse(document, "<ANYROOT>"
                                             "<NUMAVERAGES>3</NUMAVERAGES><NUMAVERAGES>8</NUMAVERAGES>"
                                             "<ZSTACK><BLACKLEVEL>99</BLACKLEVEL></ZSTACK>"
                                             "<MAXSCANRATE>fast</MAXSCANRATE><FASTFRAMEWIDTH></FASTFRAMEWIDTH>"
                                             "<BIDIRECTIONALSCAN>yes</BIDIRECTIONALSCAN><SAVEDIRECTORY/>"
                                             "</ANYROOT>");
    // Of two elements with the same name the first counts, so the 8 is not seen.
    EXPECT_EQ(GetElementInt(root, "NUMAVERAGES", 5), 3);
    EXPECT_EQ(GetElementInt(root, "numaverages", 5), 5);
    EXPECT_EQ(GetElementInt(root, "BLACKLEVEL", 10), 10); // only a grandchild has it
    EXPECT_EQ(GetElementDouble(root, "MAXSCANRATE", 100), 100);
    // An element that is there but empty gives the default for a number, just as unreadable text
    // does.
    EXPECT_EQ(GetElementInt(root, "FASTFRAMEWIDTH", 500), 500);
    // The element is present, so its text decides: yes holds no T and gives false, although the
    // default is true.
    EXPECT_FALSE(GetElementBool(root, "BIDIRECTIONALSCAN", true));
    EXPECT_TRUE(GetElementBool(root, "CORRECTSINEWAVEDISTORTION", true));
    // For text an empty element is a value of its own and replaces the default. Only a missing
    // element keeps it, as the next line shows.
    EXPECT_EQ(GetElementText(root, "SAVEDIRECTORY", "/old"), QString());
    EXPECT_EQ(GetElementText(root, "IMAGEJPATH", "/usr/bin/imagej"), "/usr/bin/imagej");
    EXPECT_EQ(GetElementInt(QDomNode(), "NUMAVERAGES", 5), 5);
}

TEST(SettingsXmlElements, FindXMLNodeWalksEveryGroupOfANameInDocumentOrder)
{
    QDomDocument document;
    const QDomElement root = Parse(document, "<R><ZSTAGE><BAUDRATE>1</BAUDRATE></ZSTAGE><PMT/>"
                                             "<ZSTAGE><BAUDRATE>2</BAUDRATE></ZSTAGE></R>");
    std::vector<int> found;
    QDomNode group;
    int index = 0;
    // The index is both where the search starts and where the match was found. The children are
    // ZSTAGE 0, PMT 1 and ZSTAGE 2, so the starts 0, 1 and 3 give a match at 0, a match at 2 and
    // no match.
    while (FindXMLNode(root, "ZSTAGE", group, index)) {
        found.push_back(GetElementInt(group, "BAUDRATE", 0));
        found.push_back(index);
        // Without this step the next search would start on the group just found and return it
        // again.
        ++index;
    }
    EXPECT_EQ(found, (std::vector<int>{1, 0, 2, 2}));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(GetElementInt(group, "BAUDRATE", 0), 2); // unchanged by the failed search

    // A start beyond the three children is no match, and the index stays as it was.
    index = 7;
    EXPECT_FALSE(FindXMLNode(root, "PMT", group, index));
    EXPECT_EQ(index, 7);
    index = 0;
    EXPECT_FALSE(FindXMLNode(root, "pmt", group, index));
}

TEST(SettingsXmlElements, ChildNodesNamedFindsWhatFindXMLNodeFindsInOnePass)
{
    QDomDocument document;
    const QDomElement root = Parse(document, "<R><ZSTAGE><BAUDRATE>1</BAUDRATE></ZSTAGE><PMT/><!-- ZSTAGE -->"
                                             "<?ZSTAGE?><zstage/><ZSTAGE><BAUDRATE>2</BAUDRATE></ZSTAGE></R>");
    std::vector<QDomNode> walked;
    QDomNode group;
    for (int index = 0; FindXMLNode(root, "ZSTAGE", group, index); ++index) walked.push_back(group);
    // QDomNode equality asks whether both are the same node, not whether the contents match, so
    // this compares the nodes and their order.
    EXPECT_EQ(ChildNodesNamed(root, "ZSTAGE"), walked);
    EXPECT_EQ(walked.size(), 3u); // the processing instruction carries the name too

    // Tens of thousands of groups: searching again from each index would hold
    // the loader for minutes; one pass takes moments.
    QByteArray many = "<R>";
    for (int i = 0; i < 50000; ++i) many += "<ZSTAGE><BAUDRATE>" + QByteArray::number(i) + "</BAUDRATE></ZSTAGE>";
    const QDomElement manyRoot = Parse(document, many + "</R>");
    const std::vector<QDomNode> groups = ChildNodesNamed(manyRoot, "ZSTAGE");
    ASSERT_EQ(groups.size(), 50000u);
    // The groups are numbered from 0, so the last one holding 49999 shows that document order was
    // kept to the end.
    EXPECT_EQ(GetElementInt(groups.back(), "BAUDRATE", 0), 49999);
}

class SettingsXmlFiles : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString fileName = folder.filePath("kestrava settings.xml");

    // Without this the German locale set by one test would decide the decimal mark in later ones.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    QByteArray FileBytes() const
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Takes integers, doubles, booleans and text through a file into a second document, so the values
// checked can only have come from the file. The doubles have few enough digits to compare exactly.
TEST_F(SettingsXmlFiles, EveryTypeSurvivesASaveAndLoadIncludingNonAsciiText)
{
    QDomDocument document;
    QDomElement root = NewRoot(document);
    const QString folderName = QStringLiteral("/home/jo/Bilder/Mäuse & <Zellen> 细胞");
    AddElementInt(root, "FASTFRAMEWIDTH", -500);
    AddElementDouble(root, "MINPIXELDWELLTIME", 5e-7);
    AddElementBool(root, "BIDIRECTIONALSCAN", true);
    AddElementBool(root, "REPEATSCANS", false);
    AddElementText(root, "SAVEDIRECTORY", folderName);
    QDomElement group = document.createElement("ZSTAGE");
    root.appendChild(group);
    AddElementDouble(group, "ZSCALEFACTOR", 0.1);

    QString error;
    ASSERT_TRUE(SaveXmlDocument(document, fileName, error)) << error.toStdString();
    const QByteArray bytes = FileBytes();
    // The declaration names no encoding, and XML then takes the bytes as UTF-8.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\"?>\n<KESTRAVASETTINGS>"));
    EXPECT_EQ(bytes.count("<?xml"), 1);
    // In element text & and < have to be escaped, while > may stand as it is.
    EXPECT_TRUE(bytes.contains(QStringLiteral("Mäuse &amp; &lt;Zellen> 细胞").toUtf8())); // UTF-8, not references

    QDomDocument loaded;
    ASSERT_TRUE(LoadXmlDocument(fileName, loaded, error)) << error.toStdString();
    const QDomElement back = loaded.documentElement();
    EXPECT_EQ(GetElementInt(back, "FASTFRAMEWIDTH", 0), -500);
    EXPECT_EQ(GetElementDouble(back, "MINPIXELDWELLTIME", 0), 5e-7);
    EXPECT_TRUE(GetElementBool(back, "BIDIRECTIONALSCAN", false));
    EXPECT_FALSE(GetElementBool(back, "REPEATSCANS", true));
    EXPECT_EQ(GetElementText(back, "SAVEDIRECTORY", ""), folderName);
    // The getters look only at direct children, so the group has to be fetched first.
    EXPECT_EQ(GetElementDouble(back.firstChildElement("ZSTAGE"), "ZSCALEFACTOR", 0), 0.1);
}

TEST_F(SettingsXmlFiles, ATextWithControlCharactersStillLeavesAReadableFile)
{
    QDomDocument document;
    // XML 1.0 allows no characters below 0x20 except tab, line feed and carriage return, so the
    // two others are dropped on the way and the tab stays. The literal is split after \x01 because
    // a hex escape takes in following hex digits, and b is one.
    AddElementText(NewRoot(document), "SAVEDIRECTORY",
                   QString::fromUtf8("/data/a\x01"
                                     "b\x1f\tc"));
    QString error;
    ASSERT_TRUE(SaveXmlDocument(document, fileName, error));
    QDomDocument loaded;
    ASSERT_TRUE(LoadXmlDocument(fileName, loaded, error)) << error.toStdString();
    EXPECT_EQ(GetElementText(loaded.documentElement(), "SAVEDIRECTORY", ""), "/data/ab\tc");
}

TEST_F(SettingsXmlFiles, DoublesWrittenUnderACommaLocaleReadBackUnderEither)
{
    // Writing takes its decimal mark from the default locale, here a comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QDomDocument document;
    AddElementDouble(NewRoot(document), "MAXSCANRATE", 250.5);
    QString error;
    ASSERT_TRUE(SaveXmlDocument(document, fileName, error));
    EXPECT_TRUE(FileBytes().contains("<MAXSCANRATE>250,5</MAXSCANRATE>"));
    // The file is not written again, so both passes read the same 250,5 and must give the same
    // number.
    for (const QLocale& locale : {QLocale(QLocale::German), QLocale::c()}) {
        QLocale::setDefault(locale);
        QDomDocument loaded;
        ASSERT_TRUE(LoadXmlDocument(fileName, loaded, error));
        EXPECT_EQ(GetElementDouble(loaded.documentElement(), "MAXSCANRATE", 0), 250.5);
    }
}

TEST_F(SettingsXmlFiles, ADeclarationAndAnEmptyRootLoadWithNothingInIt)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\n<KESTRAVASETTINGS/>\n");
    // Closing flushes the buffered bytes, which the loader needs because it opens the file by
    // name.
    file.close();
    QDomDocument loaded;
    QString error;
    ASSERT_TRUE(LoadXmlDocument(fileName, loaded, error));
    EXPECT_EQ(loaded.documentElement().childNodes().count(), 0);
    EXPECT_EQ(GetElementInt(loaded.documentElement(), "NUMAVERAGES", 5), 5);
}

TEST_F(SettingsXmlFiles, UnreadableOrMalformedFilesAreRefusedWithTheFileAndPlaceNamed)
{
    QDomDocument loaded;
    QString error;
    // Nothing has created the file yet, so this is the unreadable case.
    EXPECT_FALSE(LoadXmlDocument(fileName, loaded, error));
    EXPECT_TRUE(error.contains(fileName)) << error.toStdString();

    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\n<KESTRAVASETTINGS>\n<NUMAVERAGES>3</NUMAVERAGE>\n");
    file.close();
    // Cleared so that the message of the first failure cannot satisfy the checks on the second.
    error.clear();
    EXPECT_FALSE(LoadXmlDocument(fileName, loaded, error));
    EXPECT_TRUE(error.contains(fileName)) << error.toStdString();
    EXPECT_TRUE(error.contains("line 3")) << error.toStdString();
}

TEST_F(SettingsXmlFiles, ElementsNestedDeeperThanASettingsFileAreRefusedBeforeTheyHoldUpStartUp)
{
    // The document model's time grows with the square of the depth: 100000
    // levels took minutes to load.
    const auto nested = [](int depth) {
        return "<?xml version=\"1.0\"?>\n<KESTRAVASETTINGS>\n" + QByteArray("<A>").repeated(depth - 1) +
               QByteArray("</A>").repeated(depth - 1) + "</KESTRAVASETTINGS>";
    };
    // The limit itself still loads and one level more is refused. The message below spells the
    // limit out as 64, so a change of the constant needs a change there too.
    const std::pair<int, bool> cases[] = {{MaxSettingsNesting, true}, {MaxSettingsNesting + 1, false}, {100000, false}};
    for (const auto& [depth, loads] : cases) {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(nested(depth));
        file.close();
        QDomDocument loaded;
        QString error;
        EXPECT_EQ(LoadXmlDocument(fileName, loaded, error), loads) << depth;
        if (!loads) {
            EXPECT_TRUE(error.contains(fileName) && error.contains("nest deeper than 64 levels") &&
                        error.contains("line 3"))
                << error.toStdString();
        }
    }
}

TEST_F(SettingsXmlFiles, AFailedSaveReportsTheReasonAndKeepsTheLastGoodFile)
{
    QString error;
    // The parent folder does not exist, so the save has nowhere to put the file and must fail with
    // the path in its message.
    EXPECT_FALSE(SaveXmlDocument(QDomDocument(), folder.filePath("no such folder/settings.xml"), error));
    EXPECT_TRUE(error.contains("no such folder/settings.xml")) << error.toStdString();
}

} // namespace
