// The settings file's building blocks: named child elements carrying one
// value as text, the text form of each value type, and reading and writing a
// whole document. Which elements the program keeps, and in what order it
// applies them, belongs to the main window.
#pragma once

#include <QChar>
#include <QDomDocument>
#include <QDomNode>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// Text forms. Int "%d"; Double "%.10g" with the given decimal separator;
// Bool "T" or "F"; Text as it is.
QString SettingsIntText(int value);
QString SettingsDoubleText(double value, QChar decimalSeparator);
QString SettingsBoolText(bool value);

// A decimal integer (blanks around it allowed); nullopt otherwise.
std::optional<int> ParseSettingsInt(QStringView text);
// A number with "." or "," as the decimal separator (blanks around it
// allowed); nullopt for anything else, including infinities and NaN, which no
// setting can use.
std::optional<double> ParseSettingsDouble(QStringView text);
// True when the text holds a T or t anywhere ("TRUE", "true", "T").
bool ParseSettingsBool(QStringView text);

// The decimal separator of the current (default) locale.
QChar SettingsDecimalSeparator();

// Each appends a child element named nodeName, holding the value's text, to
// parentNode (an element or the document). Characters XML cannot carry
// (control characters other than tab and line breaks) are left out of texts.
void AddElementInt(QDomNode parentNode, const QString& nodeName, int value);
void AddElementDouble(QDomNode parentNode, const QString& nodeName, double value);
void AddElementBool(QDomNode parentNode, const QString& nodeName, bool value);
void AddElementText(QDomNode parentNode, const QString& nodeName, const QString& value);

// The text of the first direct child element of parentNode named exactly
// nodeName; nullopt when there is none.
std::optional<QString> FindElementText(const QDomNode& parentNode, const QString& nodeName);

// Each reads the first direct child element of parentNode named exactly
// nodeName; when there is none, or its text does not convert, the default
// comes back.
int GetElementInt(const QDomNode& parentNode, const QString& nodeName, int value);
double GetElementDouble(const QDomNode& parentNode, const QString& nodeName, double value);
bool GetElementBool(const QDomNode& parentNode, const QString& nodeName, bool value);
QString GetElementText(const QDomNode& parentNode, const QString& nodeName, const QString& value);

// Searches the children of parentNode from nodeIndex on for one named exactly
// nodeName. Found: childNode and nodeIndex are set to it and the result is
// true. Otherwise both stay as they were and the result is false.
bool FindXMLNode(const QDomNode& parentNode, const QString& nodeName, QDomNode& childNode, int& nodeIndex);

// Every direct child of parentNode named exactly nodeName, in document order:
// what FindXMLNode finds searched from 0 and again after each find, in one
// pass (searching again from each index costs a walk over all children).
std::vector<QDomNode> ChildNodesNamed(const QDomNode& parentNode, const QString& nodeName);

// The file's bytes: the line <?xml version="1.0"?>, then the element tree as
// UTF-8 (the encoding XML assumes when the declaration names none).
QByteArray SettingsDocumentBytes(const QDomDocument& document);

// Writes the document safely (the last good file stays if the save fails).
// False with a reason naming the file on failure.
bool SaveXmlDocument(const QDomDocument& document, const QString& fileName, QString& errorMessage);

// Deepest element nesting a settings file is read with; the program writes
// three levels.
inline constexpr int MaxSettingsNesting = 64;

// Loads a file into document. False with a message naming the file when it
// cannot be read, when it is not well-formed XML (with the parser's message
// and the line and column where it stopped), or when its elements nest deeper
// than MaxSettingsNesting (the document model takes time growing with the
// square of the depth, so such a file would hold start-up for minutes).
bool LoadXmlDocument(const QString& fileName, QDomDocument& document, QString& errorMessage);
