/*
 * Routes messages and log lines to one program-wide set of handlers, each falling back to standard
 * error while it is empty. Installing a set replaces both handlers.
 */
#include "daq/DaqReports.h"

#include <cstdio>
#include <utility>

namespace {
// A local static is built on first use, so reports made during static initialisation find it
// ready.
DaqReportHandlers& Handlers()
{
    static DaqReportHandlers handlers;
    return handlers;
}

void WriteToStandardError(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
} // namespace

void SetDaqReportHandlers(DaqReportHandlers handlers) { Handlers() = std::move(handlers); }

void ShowDaqMessage(const std::string& text)
{
    if (Handlers().showMessage)
        Handlers().showMessage(text);
    else
        WriteToStandardError(text);
}

void AddDaqLogLine(const std::string& text)
{
    if (Handlers().addLogLine)
        Handlers().addLogLine(text);
    else
        WriteToStandardError(text);
}
