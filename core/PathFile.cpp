/*
 * Reads scan paths and point lists from JSON text, or from a small file that holds it. The file
 * readers load the text and hand it to the parsers. A parser fills a local value and moves it to
 * the caller only once the whole text has passed, so a refusal leaves the caller's value alone and
 * puts its reason in the error string.
 */
#include "core/PathFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

bool RefusePathFile(std::string& error, std::string text)
{
    error = std::move(text);
    return false;
}

bool ReadPoint(const QJsonValue& value, FieldPoint& point)
{
    const QJsonArray pair = value.toArray();
    // The size test comes before the indexing, so a short list is refused without reading past its
    // end.
    if (!value.isArray() || pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble()) return false;
    point = {pair[0].toDouble(), pair[1].toDouble()};
    return std::isfinite(point.X) && std::isfinite(point.Y);
}

} // namespace

bool ParseScanPath(const std::string& json, ScanPathFile& path, std::string& error)
{
    QJsonParseError problem;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &problem);
    if (problem.error != QJsonParseError::NoError)
        return RefusePathFile(error, "not JSON: " + problem.errorString().toStdString());
    ScanPathFile read;
    QJsonValue points;
    if (document.isArray()) {
        points = document.array();
    } else if (document.isObject()) {
        const QJsonObject o = document.object();
        // A missing key gives an undefined value, which the isArray test below refuses.
        points = o["points"];
        if (o.contains("pixel_um")) {
            // A value that is not a number, such as "2" in quotes, reads as -1 and fails the test
            // below. Without the key, the default pixel size stays.
            read.PixelMicrons = o["pixel_um"].toDouble(-1);
            if (!(read.PixelMicrons > 0) || !std::isfinite(read.PixelMicrons))
                return RefusePathFile(error, "\"pixel_um\" must be a positive number of micrometres");
        }
    }
    if (!points.isArray()) return RefusePathFile(error, "a list of [x, y] points in micrometres is needed, or {\"points\": [...]}");
    const QJsonArray list = points.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        FieldPoint p;
        if (!ReadPoint(list[i], p))
            return RefusePathFile(error, "point " + std::to_string(i + 1) + " is not an [x, y] pair of numbers");
        read.Points.push_back(p);
    }
    if (read.Points.size() < 2)
        return RefusePathFile(error, "a path needs at least two points; this one has " + std::to_string(read.Points.size()));
    path = std::move(read);
    return true;
}

namespace {

// The text of a regular file of at most 16 MiB.
bool ReadSmallFile(const std::string& fileName, std::string& text, std::string& error)
{
    const QFileInfo info(QString::fromStdString(fileName));
    if (!info.isFile()) return RefusePathFile(error, "not a regular file");
    // The limit is 16777216 bytes, and a file of exactly that size passes. It is tested before
    // opening, so a file found larger is not loaded.
    if (info.size() > (16 << 20)) return RefusePathFile(error, "larger than 16 MiB");
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) return RefusePathFile(error, file.errorString().toStdString());
    text = file.readAll().toStdString();
    return true;
}

} // namespace

bool ReadScanPathFile(const std::string& fileName, ScanPathFile& path, std::string& error)
{
    std::string text;
    return ReadSmallFile(fileName, text, error) && ParseScanPath(text, path, error);
}

bool ParseScanPoints(const std::string& json, ScanPointsFile& points, std::string& error)
{
    QJsonParseError problem;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &problem);
    if (problem.error != QJsonParseError::NoError)
        return RefusePathFile(error, "not JSON: " + problem.errorString().toStdString());
    double commonDwell = -1; // microseconds; -1: each point gives its own
    QJsonArray list = document.array();
    if (document.isObject()) {
        // Without a "points" list this is empty, the loop below does nothing, and the text is
        // refused for having no point.
        list = document.object()["points"].toArray();
        // Reads as 0 when it is not a number, which refuses only the points that rely on it.
        if (document.object().contains("dwell_us")) commonDwell = document.object()["dwell_us"].toDouble(0);
    } else if (!document.isArray()) {
        return RefusePathFile(error, "a list of [x, y, dwell_us] points is needed, or {\"points\": [...]}");
    }
    ScanPointsFile read;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonArray p = list[i].toArray();
        const bool ownDwell = p.size() == 3;
        const bool numbers = p.size() >= 2 && p[0].isDouble() && p[1].isDouble() && (!ownDwell || p[2].isDouble());
        // A point's own dwell wins over the common one. With neither, [10, 20] gets -1 and is
        // refused; with a "dwell_us" of 50 it gets 50.
        const double dwell = ownDwell ? p[2].toDouble() : commonDwell;
        if (!numbers || (p.size() != 2 && !ownDwell) || !(dwell > 0) || !std::isfinite(dwell))
            return RefusePathFile(error, "point " + std::to_string(i + 1) +
                                             " is not [x, y, dwell_us] with a dwell above 0 (or [x, y] with \"dwell_us\")");
        read.Places.push_back({p[0].toDouble(), p[1].toDouble()});
        // Stored in seconds, so 50 us becomes 0.00005. Entry i belongs to place i, so both lists
        // must grow together.
        read.DwellSeconds.push_back(dwell * 1e-6);
    }
    if (read.Places.empty()) return RefusePathFile(error, "a point scan needs at least one point");
    points = std::move(read);
    return true;
}

bool ReadScanPointsFile(const std::string& fileName, ScanPointsFile& points, std::string& error)
{
    std::string text;
    return ReadSmallFile(fileName, text, error) && ParseScanPoints(text, points, error);
}
