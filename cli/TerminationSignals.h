// SIGINT, SIGTERM and SIGHUP turned into an ordinary event of the Qt event
// loop: the handler only writes the signal's number to a pipe (all it may
// safely do), and a socket notifier hands it to the program, which then stops
// the instrument as the Stop button does. The first signal is handled; the
// handlers are then reset, so a second one ends a program that no longer
// responds.
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

class TerminationSignals {
public:
    // Installs the handlers; `received` runs in the event loop with the signal's number.
    explicit TerminationSignals(std::function<void(int)> received);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // "SIGTERM" for SIGTERM, and so on.
    static const char* Name(int signal);

private:
    void Drain();

    std::function<void(int)> received_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
