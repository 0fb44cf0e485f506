/*
 * Adds the chosen filter's first extension to a file name that ends in none of the offered ones,
 * working on text alone.
 */
#include "gui/SaveFileType.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The extensions a filter names, as ".ome.zarr": each "*.ext" pattern inside its brackets.
QStringList FilterExtensions(const QString& filter)
{
    QStringList extensions;
    // Captures ".ome.zarr" from "*.ome.zarr"; a bare "*" has no dot after it and gives nothing.
    static const QRegularExpression pattern(QStringLiteral("\\*(\\.[^\\s;)]+)"));
    for (auto match = pattern.globalMatch(filter); match.hasNext();) extensions << match.next().captured(1);
    return extensions;
}

} // namespace

QString WithChosenFileType(const QString& fileName, const QString& chosenFilter, const QString& offeredFilters)
{
    if (fileName.isEmpty()) return fileName;
    // With "*.tif" on offer, "a.TIF" is left alone even when another type is chosen.
    for (const QString& extension : FilterExtensions(offeredFilters))
        if (fileName.endsWith(extension, Qt::CaseInsensitive)) return fileName;
    const QStringList chosen = FilterExtensions(chosenFilter);
    return chosen.isEmpty() ? fileName : fileName + chosen.front();
}
