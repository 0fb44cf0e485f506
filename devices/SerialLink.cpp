#include "devices/SerialLink.h"

#include "devices/SerialPortName.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char CarriageReturn = '\r';

std::int64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void PollPort(int fd, short events, std::int64_t ms)
{
    if (ms <= 0) return;
    if (fd >= 0) {
        pollfd port{fd, events, 0};
        const int ready = ::poll(&port, 1, static_cast<int>(std::min<std::int64_t>(ms, 60'000)));
        // A hung-up or failed device reports itself ready forever; waiting out the time
        // here keeps the caller's loop from spinning until its time-out.
        if (ready <= 0 || (port.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string ErrnoText(int error) { return std::strerror(error); }

} // namespace

SerialLinkTiming SerialLinkTiming::RealTime()
{
    SerialLinkTiming timing;
    timing.NowMs = SteadyMilliseconds;
    timing.WaitForPort = PollPort;
    return timing;
}

SerialLink::SerialLink(LogFunction log, SerialLinkTiming timing) : Log(std::move(log)), Timing(std::move(timing)) {}

SerialLink::~SerialLink() { CloseComPort(); }

bool SerialLink::OpenComPort(std::uint32_t controlPort)
{
    if (PortOpen) return false;
    // The port counts as open whatever the device does: the owner finds out through
    // failing writes, and the user through the log line below.
    PortOpen = true;
    HangUp = false;
    Pending.clear();

    const std::string name = ComPortName(controlPort);
    const std::string path = ComPortDevicePath(std::uint64_t{controlPort} + 1);
    const std::string where = name + " (" + path + ")";

    // O_NONBLOCK: reads return at once with what has arrived, and opening does not wait
    // for a modem carrier. O_NOCTTY: the port must never become our controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ReportOpenFailure("Cannot open " + where + ": " + ErrnoText(errno));
        return true;
    }
    // Exclusive use: a second owner of the same port would steal our replies.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        ReportOpenFailure("Cannot open " + where + ": " +
                          (error == EWOULDBLOCK ? std::string("in use by another program") : ErrnoText(error)));
        return true;
    }
    Fd = fd;
    std::string reason;
    if (!ApplyLineSettings(reason)) {
        ::close(Fd);
        Fd = -1;
        ReportOpenFailure("Cannot open " + where + ": " + reason);
        return true;
    }
    LastOpenFailure.clear();
    return true;
}

bool SerialLink::ApplyLineSettings(std::string& reason)
{
    termios line{};
    if (::tcgetattr(Fd, &line) != 0) {
        reason = "not a serial port (" + ErrnoText(errno) + ")";
        return false;
    }
    // Raw bytes both ways: no echo, no line editing or signal characters, and no
    // translation of carriage returns, which end every reply line.
    line.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK);
    line.c_oflag &= ~tcflag_t(OPOST);
    line.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // 8N1. Flow control stays as the driver has it. CLOCAL: like a Windows COM port,
    // ignore the modem's carrier line; CREAD: the receiver must be on to get replies.
    line.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB);
    line.c_cflag |= CS8 | CREAD | CLOCAL;
    // A read returns at once with the bytes already received, possibly none.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    // The controllers run at 9600 baud whatever rate the owner keeps in its settings.
    ::cfsetispeed(&line, B9600);
    ::cfsetospeed(&line, B9600);
    if (::tcsetattr(Fd, TCSANOW, &line) != 0) {
        reason = "line settings refused (" + ErrnoText(errno) + ")";
        return false;
    }
    // The Linux tty layer sizes its own buffers (4096 bytes and more) and offers no call
    // to change them. Refuse other programs' opens while we hold the port, and start with
    // nothing left over from an earlier owner.
    ::ioctl(Fd, TIOCEXCL);
    ::tcflush(Fd, TCIOFLUSH);
    return true;
}

void SerialLink::ReportOpenFailure(const std::string& message)
{
    // The same failure is reported once; reopening a missing port on every settings
    // change would otherwise fill the log with copies.
    if (message == LastOpenFailure) return;
    LastOpenFailure = message;
    if (Log) Log(message);
}

void SerialLink::CloseComPort()
{
    if (Fd >= 0) {
        ::ioctl(Fd, TIOCNXCL);
        ::close(Fd);
        Fd = -1;
    }
    Pending.clear();
    HangUp = false;
    PortOpen = false;
}

bool SerialLink::ResetComPort(std::uint32_t controlPort)
{
    if (!PortOpen) return false;
    CloseComPort();
    return OpenComPort(controlPort);
}

bool SerialLink::SendCommand(const std::string& command)
{
    if (Fd < 0) return false;
    const std::string bytes = command + CarriageReturn;
    const std::int64_t deadline = Timing.NowMs() + Timing.WriteTimeoutMs;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(Fd, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const std::int64_t remaining = deadline - Timing.NowMs();
        if (remaining <= 0) return false; // a short write counts as a failed one
        Timing.WaitForPort(Fd, POLLOUT, remaining);
    }
    return true;
}

namespace {

bool TerminalHungUp(int fd)
{
    pollfd state{fd, POLLIN, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR)) != 0;
}

} // namespace

void SerialLink::DrainInput()
{
    if (Fd < 0) return;
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(Fd, chunk, sizeof chunk);
        if (count > 0) {
            Pending.append(chunk, static_cast<std::size_t>(count));
            if (static_cast<std::size_t>(count) < sizeof chunk) return;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // A raw terminal reads 0 bytes both when nothing is waiting and when its
        // other side has closed; only the hang-up that poll reports tells them apart.
        if (count == 0 || errno == EIO) HangUp = HangUp || TerminalHungUp(Fd);
        return;
    }
}

std::string SerialLink::ReadReply(bool& complete)
{
    // Only read from the device when no whole line is waiting already, so a stream of
    // lines cannot pile up here faster than the owner takes them.
    if (Pending.find(CarriageReturn) == std::string::npos) DrainInput();
    std::string text;
    const std::size_t end = Pending.find(CarriageReturn);
    complete = end != std::string::npos;
    if (complete) {
        text.assign(Pending, 0, end);
        Pending.erase(0, end + 1);
    } else {
        text.swap(Pending);
    }
    return text;
}

bool SerialLink::WaitForReply()
{
    const std::int64_t deadline = Timing.NowMs() + Timing.ReplyTimeoutMs;
    for (;;) {
        bool complete = false;
        ReadReply(complete);
        if (complete) return true;
        const std::int64_t remaining = deadline - Timing.NowMs();
        if (remaining <= 0) return false;
        // Sleeps until input arrives instead of spinning on the clock, so the wait costs
        // no processor time and still returns as soon as the line is complete.
        Timing.WaitForPort(Fd, POLLIN, remaining);
    }
}

void SerialLink::WaitForInput(std::int64_t ms)
{
    if (Pending.find(CarriageReturn) != std::string::npos) return;
    Timing.WaitForPort(Fd, POLLIN, ms);
}
