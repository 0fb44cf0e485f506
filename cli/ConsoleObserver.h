// What the commands without a window show of a scan: status lines to
// standard output, messages to standard error.
#pragma once

#include <string>
#include <vector>

#include "cli/ConsoleLines.h"
#include "core/ScanSession.h"

// Status lines to standard output (each text once, as it changes), messages
// to standard error; the last message is kept as the detail of a failure.
class ConsoleObserver : public ScanObserver {
public:
    void Status(const std::vector<std::string>& lines) override
    {
        std::string text;
        for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
        if (text == status_) return;
        status_ = text;
        if (!text.empty()) PrintLine(stdout, text);
    }
    void StatusLine(const std::string& line) override
    {
        status_ += "\n" + line;
        PrintLine(stdout, line);
    }
    // A fault's reason is said by the command's "the scan ended early:" line;
    // its alert is kept only as the detail of a failure.
    void Ended(const ScanOutcome& outcome) override { faultReason_ = outcome.End == ScanEnd::Fault ? outcome.Reason : ""; }
    void Alert(const std::string& text) override
    {
        if (!faultReason_.empty() && text == faultReason_) {
            lastMessage_ = text;
            return;
        }
        Message(text);
    }
    void Message(const std::string& text)
    {
        lastMessage_ = text;
        PrintLine(stderr, text);
    }
    const std::string& LastMessage() const { return lastMessage_; }

private:
    std::string status_;
    std::string lastMessage_;
    std::string faultReason_; // of the scan that ended last, when a fault ended it
};
