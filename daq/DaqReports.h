// How the acquisition layer speaks to the user without knowing about windows:
// the main window installs handlers at start-up (message box, log window);
// until then messages go to standard error.
#pragma once

#include <functional>
#include <string>

struct DaqReportHandlers {
    std::function<void(const std::string&)> showMessage; // modal message box
    std::function<void(const std::string&)> addLogLine;  // log window line
};

void SetDaqReportHandlers(DaqReportHandlers handlers);
void ShowDaqMessage(const std::string& text);
void AddDaqLogLine(const std::string& text);
