/*
 * Passes each message to the callback set for it or, where none is set, prints it to standard
 * error on a line of its own.
 */
#include "daq/DaqReports.h"

#include <cstdio>

namespace {
void WriteToStandardError(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
} // namespace

void DaqReportSink::ShowMessage(const std::string& text) const
{
    if (showMessage)
        showMessage(text);
    else
        WriteToStandardError(text);
}

void DaqReportSink::AddLogLine(const std::string& text) const
{
    if (addLogLine)
        addLogLine(text);
    else
        WriteToStandardError(text);
}
