#pragma once
// What the command-line faces share: whole lines to a console stream, and the
// file-system test the partial-name choosers take.
#include <cstdio>
#include <string>

// Writes the line and flushes it, so a reader of a pipe sees it at once.
void PrintLine(std::FILE* stream, const std::string& line);
// True when a file or folder lies at the path.
bool ExistingPath(const std::string& path);
