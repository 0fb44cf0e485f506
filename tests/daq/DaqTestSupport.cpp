#include "tests/daq/DaqTestSupport.h"

#include <cstdlib>

#include "daq/DaqReports.h"
#include "daq/nidaqmxlib.h"

RecordedReports& RecordDaqReports()
{
    static RecordedReports reports;
    reports = {};
    SetDaqReportHandlers({[](const std::string& text) { reports.messages.push_back(text); },
                          [](const std::string& text) { reports.logLines.push_back(text); }});
    return reports;
}

void UseSimulatedBoard(const std::string& preset)
{
    if (preset.empty()) unsetenv("KESTRAVA_SIM_PROFILE");
    else setenv("KESTRAVA_SIM_PROFILE", preset.c_str(), 1);
    setenv("KESTRAVA_SIM_CLOCK", "virtual", 1);
    SetNIDAQmxLibraryPath(KESTRAVA_SIM_LIBRARY);
}
