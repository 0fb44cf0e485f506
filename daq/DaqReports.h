// How the acquisition layer speaks to the user without knowing about windows:
// whoever makes the layer hands it a sink (message box and log window for the
// window, standard error for the commands). A sink left empty writes to
// standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct DaqReportSink {
    std::function<void(const std::string&)> showMessage; // the user must see it now (a modal message box)
    std::function<void(const std::string&)> addLogLine;  // a line in the log

    void ShowMessage(const std::string& text) const;
    void AddLogLine(const std::string& text) const;
};

// A library call that failed: its entry point, its status and the library's
// own text for it (one line).
struct TDaqFault {
    std::string Call;
    std::int32_t Status = 0;
    std::string Text;

    bool Present() const { return Status != 0; }
};
