// The serial link shared by the Z stage controllers and the serially driven lasers:
// bytes and lines on a COM port, nothing about what the commands mean.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The clock and the wait behind the reply and write time-outs, replaceable so that
// tests can run a time-out without spending it.
struct SerialLinkTiming {
    // Milliseconds on a monotonic clock.
    std::function<std::int64_t()> NowMs;
    // Blocks until the port is ready for the poll() events asked for (POLLIN to read,
    // POLLOUT to write), or for at most the given milliseconds. Called with fd -1 when
    // no device is behind the port: it then just waits.
    std::function<void(int fd, short events, std::int64_t ms)> WaitForPort;
    std::int64_t ReplyTimeoutMs = 1000;
    std::int64_t WriteTimeoutMs = 5000;

    // The steady clock and poll().
    static SerialLinkTiming RealTime();
};

class SerialLink {
public:
    using LogFunction = std::function<void(const std::string&)>;

    // log receives one line whenever a port cannot be opened (see OpenComPort).
    explicit SerialLink(LogFunction log = {}, SerialLinkTiming timing = SerialLinkTiming::RealTime());
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Opens "COM<controlPort + 1>" raw at 9600 baud, 8 data bits, no parity, 1 stop bit,
    // whatever baud rate the owner keeps. Returns true when it opened the port now and
    // false when the port was already open, so the owner knows to restart its poll cycle.
    // A device that cannot be opened still counts as open (every write on it then fails,
    // which is how the owner notices); the reason goes to the log once, not again for
    // the same failure on every reopen.
    bool OpenComPort(std::uint32_t controlPort);
    // Closes the device; the port counts as closed in every case.
    void CloseComPort();
    // Closes and reopens a port that is open, for a new port number; a closed port stays
    // closed. Returns true when it reopened the port.
    bool ResetComPort(std::uint32_t controlPort);

    bool ComPortOpen() const { return PortOpen; }
    // True only when a real device is behind the open port.
    bool DeviceOpen() const { return Fd >= 0; }
    // True once a read found the other end gone (the terminal hung up or the
    // cable's adapter was pulled): no reply can come any more on this port.
    bool HungUp() const { return HangUp; }

    // Writes the command bytes and a carriage return as one operation. Returns false
    // when the write failed or had not finished within the write time-out; the Z stage
    // then disables itself.
    bool SendCommand(const std::string& command);

    // Takes what has arrived of the current reply line without waiting. The line's
    // carriage return sets complete and is dropped; any later bytes are kept for the
    // next call. Every other byte, a line feed included, is part of the text. (The Z
    // stage reads nothing while it is disabled; that check is the owner's.)
    std::string ReadReply(bool& complete);

    // Reads until a reply line is complete or the reply time-out has passed, and
    // discards the text. Returns whether a line arrived.
    bool WaitForReply();

    // Waits until more of a reply may have arrived, or for at most `ms`; takes
    // nothing, so the owner reads the line with ReadReply as it always does.
    void WaitForInput(std::int64_t ms);

private:
    void ReportOpenFailure(const std::string& message);
    bool ApplyLineSettings(std::string& reason);
    void DrainInput();

    LogFunction Log;
    SerialLinkTiming Timing;
    int Fd = -1;
    bool PortOpen = false;
    bool HangUp = false;
    std::string Pending;         // bytes read from the device, not yet handed out
    std::string LastOpenFailure; // reported already; cleared by a good open
};
