/*
 * Writes flushed console lines and asks Qt whether a path exists.
 */
#include "cli/ConsoleLines.h"

#include <QFileInfo>

void PrintLine(std::FILE* stream, const std::string& line)
{
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

bool ExistingPath(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }
