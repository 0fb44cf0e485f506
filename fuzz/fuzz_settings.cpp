// Loads any byte string as the settings file and reads every element the way
// the main window does: each value in every text form, every group by name,
// the edit controls' limits on the numbers that go into them, and the laser
// lines the laser entries lead to. Then what was read is written back and read
// again, since the program saves at close whatever it loaded at start-up. The
// whole document goes through the key table too: what it loads lies within
// every key's limits and ranges, and once written reads back the same.
#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "daq/LabIOUnit.h"
#include "devices/LaserLineWrites.h"
#include "devices/SerialPortName.h"
#include "core/SettingKeys.h"
#include "core/SettingsFile.h"
#include "files/SettingsXml.h"
#include "fuzz/FuzzInputFile.h"
#include "fuzz/FuzzCheck.h"
#include "gui/NumericText.h"

namespace {

// What one element reads as in each text form.
struct ElementValues {
    QString name;
    QString text;
    std::optional<int> integer;
    std::optional<double> number;
    bool boolean = false;
};

constexpr int IntDefault = -123456;
constexpr double DoubleDefault = -0.5;

ElementValues ReadElement(const QDomNode& parent, const QString& name)
{
    ElementValues values;
    values.name = name;
    values.text = GetElementText(parent, name, QString());
    const int integer = GetElementInt(parent, name, IntDefault);
    if (integer != IntDefault) values.integer = integer;
    const double number = GetElementDouble(parent, name, DoubleDefault);
    FUZZ_CHECK(std::isfinite(number)); // no setting can use infinity or NaN
    if (number != DoubleDefault) values.number = number;
    values.boolean = GetElementBool(parent, name, false);
    FUZZ_CHECK(values.boolean == GetElementBool(parent, name, true));
    // The text forms agree with the element's text.
    FUZZ_CHECK(ParseSettingsBool(values.text) == values.boolean);
    FUZZ_CHECK(ParseSettingsInt(values.text).value_or(IntDefault) == integer);
    return values;
}

std::vector<ElementValues> ReadChildren(const QDomNode& parent)
{
    std::vector<ElementValues> read;
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        read.push_back(ReadElement(parent, child.tagName()));
    return read;
}

// Every group of a name, in document order, each found once and only once.
std::vector<QDomNode> Groups(const QDomElement& root, const QString& name)
{
    std::vector<QDomNode> groups;
    QDomNode group;
    int last = -1;
    for (int index = 0; FindXMLNode(root, name, group, index); ++index) {
        FUZZ_CHECK(index > last);
        FUZZ_CHECK(group.nodeName() == name);
        last = index;
        groups.push_back(group);
    }
    FUZZ_CHECK(ChildNodesNamed(root, name) == groups); // the loader's one-pass walk finds the same
    return groups;
}

// A number typed into an edit control with these limits lands within them.
void CheckEditValue(const QDomNode& parent, const char* name, EditLimits limits)
{
    const double read = GetElementDouble(parent, name, 1.0);
    const float value = LimitValue(read, limits);
    FUZZ_CHECK(std::isfinite(value));
    if (limits.loSet) FUZZ_CHECK(value >= limits.lo);
    if (limits.hiSet) FUZZ_CHECK(value <= limits.hi);
}

void CheckEdits(const QDomElement& root)
{
    CheckEditValue(root, "LINESCANFRAMEHEIGHT", {true, 10, true, 30000});
    for (const QDomNode& group : Groups(root, "ZSTACK")) {
        CheckEditValue(group, "NUMZSECTIONS", {true, 1, true, 20000});
        CheckEditValue(group, "NUMPIXELSPERZSTEP", {true, -100, true, 100});
    }
    for (const QDomNode& group : Groups(root, "PMT"))
        for (const char* name : {"VOLTS0", "VOLTS1", "VOLTS2", "VOLTS3"})
            CheckEditValue(group, name, {false, -1e30f, true, 100});
}

// The resource table of a board with two analogue outputs and eight digital lines.
std::vector<TResource> BoardResources()
{
    std::vector<TResource> resources;
    for (int channel = 0; channel < 2; ++channel)
        resources.push_back({1, TResourceType::DACOut, channel, channel, "AO"});
    for (int line = 0; line < 8; ++line) resources.push_back({1, TResourceType::DigOut, line, line, "P0"});
    resources.push_back({1, TResourceType::ADCIn, 0, 3, "AI"});
    return resources;
}

// The laser entries switch only outputs of the kind they name, with a voltage
// the acquisition layer can clamp to the output's range (a full-scale voltage
// beyond the float range asks for the range's end, never for NaN).
void CheckLaserLines(const QDomNode& group)
{
    static const std::vector<TResource> resources = BoardResources();
    std::vector<LaserLineSettings> lasers(8);
    for (int i = 0; i < 8; ++i) {
        lasers[i].Active = true;
        lasers[i].Intensity = 1.0; // the intensity control's upper limit, 100 %
        lasers[i].VMaxIntensity = GetElementDouble(group, QString::asprintf("VMAXINTENSITY%d", i), 0.0);
        lasers[i].ActiveControlPort = GetElementInt(group, QString::asprintf("ACTIVECONTROL%d", i), 200);
        lasers[i].IntensityControlPort = GetElementInt(group, QString::asprintf("INTENSITYCONTROL%d", i), 200);
    }
    const auto writes = PlanLaserLineWrites(lasers, resources.data(), int(resources.size()));
    FUZZ_CHECK(writes.size() <= 16);
    for (const LaserLineWrite& write : writes) {
        FUZZ_CHECK(write.Device == 1);
        if (write.Output == LaserLineWrite::AnalogueOutput)
            FUZZ_CHECK(write.Channel < 2 && !std::isnan(write.Volts));
        else
            FUZZ_CHECK(write.Channel < 8);
    }
    for (const char* name : {"COMPORT"}) {
        const auto port = static_cast<std::uint32_t>(GetElementInt(group, name, 0));
        FUZZ_CHECK(ComPortName(port) == "COM" + std::to_string(std::uint64_t{port} + 1));
    }
}

// The text as the file can carry it: control characters other than tab and
// line breaks have no place in XML.
QString Storable(const QString& text)
{
    QString kept;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 ? u != 0xFFFE && u != 0xFFFF : u == u'\t' || u == u'\n' || u == u'\r') kept.append(c);
    }
    return kept;
}

// Writes the values back as the program would and checks they read the same.
void CheckWrittenBack(const std::vector<ElementValues>& read)
{
    QDomDocument document;
    QDomElement root = document.createElement("KESTRAVASETTINGS");
    document.appendChild(root);
    for (const ElementValues& values : read) {
        QDomElement group = document.createElement("G");
        root.appendChild(group);
        AddElementText(group, "TEXT", values.text);
        if (values.integer) AddElementInt(group, "INT", *values.integer);
        if (values.number) AddElementDouble(group, "DOUBLE", *values.number);
        AddElementBool(group, "BOOL", values.boolean);
    }
    QDomDocument reread;
    FUZZ_CHECK(reread.setContent(SettingsDocumentBytes(document)));
    QDomElement group = reread.documentElement().firstChildElement("G");
    for (const ElementValues& values : read) {
        FUZZ_CHECK(!group.isNull());
        FUZZ_CHECK(GetElementText(group, "TEXT", QString()) == Storable(values.text));
        if (values.integer) FUZZ_CHECK(GetElementInt(group, "INT", IntDefault) == *values.integer);
        if (values.number) {
            // Ten significant digits: close to what was read, and readable again.
            const double back = GetElementDouble(group, "DOUBLE", DoubleDefault);
            if (std::abs(*values.number) < 1e300)
                FUZZ_CHECK(std::abs(back - *values.number) <= 1e-9 * std::abs(*values.number));
        }
        FUZZ_CHECK(GetElementBool(group, "BOOL", !values.boolean) == values.boolean);
        group = group.nextSiblingElement("G");
    }
}

void CheckWithinLimits(const ScanSettings& settings)
{
    for (const SettingKey& key : ScanSettingKeys()) {
        const SettingValue value = key.Get(settings);
        if (!std::holds_alternative<double>(value)) continue;
        const double number = std::get<double>(value);
        FUZZ_CHECK(std::isfinite(number) && number >= key.Min && number <= key.Max);
    }
    std::string error;
    FUZZ_CHECK(SettingRangesHold(settings, error));
}

// Loaded through the key table, within limits; the file then written is one
// that reads back to what wrote it.
void CheckThroughKeyTable(const QDomElement& root)
{
    ScanSettings loaded = DefaultScanSettings();
    ApplySettingsDocument(root, loaded, {}, [](const std::string& note) { FUZZ_CHECK(!note.empty()); });
    CheckWithinLimits(loaded);
    const QByteArray written = SettingsDocumentBytes(SettingsDocument(loaded, {}));
    QDomDocument reread;
    FUZZ_CHECK(reread.setContent(written));
    ScanSettings again = DefaultScanSettings();
    int notes = 0;
    ApplySettingsDocument(reread.documentElement(), again, {}, [&](const std::string&) { ++notes; });
    FUZZ_CHECK(notes == 0);
    FUZZ_CHECK(SettingsDocumentBytes(SettingsDocument(again, {})) == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = WriteFuzzFile(".xml", data, size);
    QDomDocument document;
    QString error;
    if (!LoadXmlDocument(QString::fromStdString(path), document, error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const QDomElement root = document.documentElement();
    std::vector<ElementValues> read = ReadChildren(root);
    for (const char* name : {"ZSTACK", "PMT", "LASER", "ZSTAGE"})
        for (const QDomNode& group : Groups(root, name)) {
            const std::vector<ElementValues> inGroup = ReadChildren(group);
            read.insert(read.end(), inGroup.begin(), inGroup.end());
        }
    CheckEdits(root);
    for (const QDomNode& group : Groups(root, "LASER")) CheckLaserLines(group);
    CheckWrittenBack(read);
    CheckThroughKeyTable(root);
    return 0;
}
