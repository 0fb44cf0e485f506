/*
 * Passes each signal as one byte through a pipe: WriteSignalNumber puts it in, the notifier wakes
 * Drain, and Drain calls the callback. The pipe is made once and outlives the object.
 */
#include "cli/TerminationSignals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> HandledSignals{SIGINT, SIGTERM, SIGHUP};

// One pipe for the process: a signal handler can reach nothing else safely.
int SignalPipe[2] = {-1, -1};

extern "C" void WriteSignalNumber(int signal)
{
    // write can change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(SignalPipe[1], &number, 1);
    errno = savedErrno;
}

void SetHandler(int signal, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> received) : received_(std::move(received))
{
    // Non-blocking, so the handler cannot hang on a full pipe. Without a pipe no handler is
    // installed.
    if (SignalPipe[0] < 0 && pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    // SA_RESETHAND: a second signal takes the default action.
    for (int signal : HandledSignals) SetHandler(signal, WriteSignalNumber, SA_RESTART | SA_RESETHAND);
}

TerminationSignals::~TerminationSignals()
{
    for (int signal : HandledSignals) SetHandler(signal, SIG_DFL, 0);
}

void TerminationSignals::Drain()
{
    unsigned char number = 0;
    // Several signals may be waiting; once the pipe is empty read returns -1 and the loop ends.
    while (read(SignalPipe[0], &number, 1) == 1) {
        if (received_) received_(number);
    }
}

const char* TerminationSignals::Name(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}
