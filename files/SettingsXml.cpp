/*
 * Converts settings values to and from text, stores them as child elements of a DOM tree, and
 * loads and saves that tree as an XML file. The AddElement functions all end in AddElementText,
 * while the GetElement functions go through FindElementText and fall back to the caller's default.
 * Loading checks the nesting depth before the DOM is built; saving hands the finished bytes to
 * SafeWriteFile, which replaces the old file only once they are written.
 */
#include "files/SettingsXml.h"

#include "files/SafeFileWrite.h"

#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

QString SettingsIntText(int value) { return QString::number(value); }

// Keeps ten significant digits, so 0.1 + 0.2 is written as 0.3, but a double may not come back bit
// for bit. With a comma as separator 2.5 becomes "2,5".
QString SettingsDoubleText(double value, QChar decimalSeparator)
{
    QString text = QString::number(value, 'g', 10);
    return text.replace(QLatin1Char('.'), decimalSeparator);
}

QString SettingsBoolText(bool value) { return value ? QStringLiteral("T") : QStringLiteral("F"); }

// The whole trimmed text must be a decimal integer within the range of int; "12.5", an empty text
// or an overflow gives nullopt.
std::optional<int> ParseSettingsInt(QStringView text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<double> ParseSettingsDouble(QStringView text)
{
    // Either separator reads as the decimal point, so a file written under
    // one locale reads under another.
    QString normal = text.trimmed().toString();
    // Commas are never read as thousands separators: "1,234" is 1.234, while "1.234,5" turns into
    // "1.234.5" and is refused.
    normal.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(normal, &ok);
    // An infinity or NaN counts as unreadable, so the caller's default is used instead.
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A T in either case anywhere makes it true, so "T" and "true" both work; "F", "False" and empty
// text are false. It cannot report bad text.
bool ParseSettingsBool(QStringView text) { return text.contains(QLatin1Char('T'), Qt::CaseInsensitive); }

QChar SettingsDecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

namespace {

// XML 1.0 has no way to carry most control characters; one written raw would
// make the whole file unreadable next time, so they are left out.
QString XmlCharactersOnly(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Works on UTF-16 units. Surrogates pass the test, so characters outside the basic plane
        // survive as pairs; "a", U+0001, "b" becomes "ab".
        const bool allowed = u >= 0x20 ? u != 0xFFFE && u != 0xFFFF : u == u'\t' || u == u'\n' || u == u'\r';
        if (allowed) kept.append(c);
    }
    return kept;
}

} // namespace

// A QDomNode is a handle to shared data, so appending to this by-value parent changes the caller's
// tree. The element is always added, even under a name already present.
void AddElementText(QDomNode parentNode, const QString& nodeName, const QString& value)
{
    QDomDocument document = parentNode.isDocument() ? parentNode.toDocument() : parentNode.ownerDocument();
    QDomElement element = document.createElement(nodeName);
    const QString text = XmlCharactersOnly(value);
    // Empty text leaves an empty element, which FindElementText reads back as an empty string and
    // not as a missing value.
    if (!text.isEmpty()) element.appendChild(document.createTextNode(text));
    parentNode.appendChild(element);
}

void AddElementInt(QDomNode parentNode, const QString& nodeName, int value)
{
    AddElementText(parentNode, nodeName, SettingsIntText(value));
}

void AddElementDouble(QDomNode parentNode, const QString& nodeName, double value)
{
    AddElementText(parentNode, nodeName, SettingsDoubleText(value, SettingsDecimalSeparator()));
}

void AddElementBool(QDomNode parentNode, const QString& nodeName, bool value)
{
    AddElementText(parentNode, nodeName, SettingsBoolText(value));
}

// Looks at direct children only and takes the first of that name. Nullopt means there is no such
// element, which the getters below must tell apart from an empty one.
std::optional<QString> FindElementText(const QDomNode& parentNode, const QString& nodeName)
{
    const QDomElement element = parentNode.firstChildElement(nodeName);
    if (element.isNull()) return std::nullopt;
    return element.text();
}

// The default covers both a missing element and text that is not an integer.
int GetElementInt(const QDomNode& parentNode, const QString& nodeName, int value)
{
    const auto text = FindElementText(parentNode, nodeName);
    return text ? ParseSettingsInt(*text).value_or(value) : value;
}

double GetElementDouble(const QDomNode& parentNode, const QString& nodeName, double value)
{
    const auto text = FindElementText(parentNode, nodeName);
    return text ? ParseSettingsDouble(*text).value_or(value) : value;
}

// The default applies only when the element is missing; an empty one reads as false.
bool GetElementBool(const QDomNode& parentNode, const QString& nodeName, bool value)
{
    const auto text = FindElementText(parentNode, nodeName);
    return text ? ParseSettingsBool(*text) : value;
}

QString GetElementText(const QDomNode& parentNode, const QString& nodeName, const QString& value)
{
    return FindElementText(parentNode, nodeName).value_or(value);
}

// The search includes nodeIndex itself, so a caller going on to the next match must pass the found
// index plus one. With children a, b, a, a search for "a" from 0 finds 0, and from 1 finds 2.
// Without a match childNode and nodeIndex stay as they were.
bool FindXMLNode(const QDomNode& parentNode, const QString& nodeName, QDomNode& childNode, int& nodeIndex)
{
    const QDomNodeList children = parentNode.childNodes();
    for (int i = std::max(nodeIndex, 0); i < children.count(); ++i) {
        const QDomNode child = children.at(i);
        if (child.nodeName() == nodeName) {
            childNode = child;
            nodeIndex = i;
            return true;
        }
    }
    return false;
}

std::vector<QDomNode> ChildNodesNamed(const QDomNode& parentNode, const QString& nodeName)
{
    std::vector<QDomNode> found;
    for (QDomNode child = parentNode.firstChild(); !child.isNull(); child = child.nextSibling())
        if (child.nodeName() == nodeName) found.push_back(child);
    return found;
}

// The declaration is put in front by hand, so the document must not carry one of its own: XML
// allows just one, at the very start.
QByteArray SettingsDocumentBytes(const QDomDocument& document)
{
    return QByteArrayLiteral("<?xml version=\"1.0\"?>\n") + document.toByteArray(1);
}

bool SaveXmlDocument(const QDomDocument& document, const QString& fileName, QString& errorMessage)
{
    return SafeWriteFile(fileName, SettingsDocumentBytes(document), errorMessage);
}

namespace {

// The line where the elements first nest deeper than a settings file can;
// nullopt when they never do (a document that is not well-formed is left to
// the full parser, which says where and why).
std::optional<qint64> LineNestedTooDeep(const QByteArray& bytes)
{
    // The stream reader builds no tree, so deep nesting costs little here. Depth counts the open
    // elements: siblings do not add up, and exactly MaxSettingsNesting levels still pass.
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::EndElement)
            --depth;
        else if (token == QXmlStreamReader::StartElement && ++depth > MaxSettingsNesting)
            return reader.lineNumber();
    }
    return std::nullopt;
}

} // namespace

bool LoadXmlDocument(const QString& fileName, QDomDocument& document, QString& errorMessage)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        errorMessage = QStringLiteral("Unable to read %1: %2").arg(fileName, file.errorString());
        return false;
    }
    // Read once, so that the depth check and the parser judge the same bytes even if the file
    // changes meanwhile.
    const QByteArray bytes = file.readAll();
    // Must stay ahead of setContent, so that no tree is built from a document nested too deeply.
    if (const auto line = LineNestedTooDeep(bytes)) {
        errorMessage = QStringLiteral("%1 is not a settings file: its elements nest deeper than %2 levels (line %3)")
                           .arg(fileName)
                           .arg(MaxSettingsNesting)
                           .arg(*line);
        return false;
    }
    QString parseError;
    int line = 0, column = 0;
    if (!document.setContent(bytes, &parseError, &line, &column)) {
        errorMessage = QStringLiteral("%1 is not well-formed XML: %2 (line %3, column %4)")
                           .arg(fileName, parseError)
                           .arg(line)
                           .arg(column);
        return false;
    }
    return true;
}
