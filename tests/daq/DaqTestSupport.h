// Shared by the acquisition layer's tests: records what the layer tells the
// user, and points the binder at a chosen library.
#pragma once

#include <string>
#include <vector>

struct RecordedReports {
    std::vector<std::string> messages;
    std::vector<std::string> logLines;
};

// Installs handlers that append to the returned record (valid until the next call).
RecordedReports& RecordDaqReports();

// Binds the simulated board with the named preset (empty: the default board).
void UseSimulatedBoard(const std::string& preset = "");
