/*
 * Drives the serial link against a pseudo-terminal, with the test acting as the device at the
 * other end. An environment variable maps a COM number to a terminal path, so the mapping has to
 * be set before the port is opened or reset. Commands are checked as the bytes that reach the
 * device, and replies as the lines the link cuts from what the device sends. Time-outs run on a
 * fake clock where the wait itself is under test. The last tests cover devices that cannot be
 * opened, where the port counts as open while no device is behind it.
 */
#include "devices/SerialLink.h"

#include "PseudoTerminal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

namespace {

constexpr unsigned Port = 6; // COM7

// Member order matters: Link is declared last and so destroyed first, while the log it writes to
// and the terminal it uses still exist. The constructor maps the port before a test body can open
// it.
struct SerialLinkOnTerminal : ::testing::Test {
    SerialLinkOnTerminal() { Terminal.MapTo(Port); }
    PseudoTerminal Terminal;
    std::vector<std::string> LogLines;
    SerialLink Link{[this](const std::string& line) { LogLines.push_back(line); }};
};

// A clock that moves only when the link waits, so time-outs run without taking time.
struct FakeTime {
    std::int64_t Now = 0;
    std::vector<std::int64_t> Waits;
    // The returned functions point back to this object, so it must outlive the link that uses
    // them.
    SerialLinkTiming Timing()
    {
        SerialLinkTiming timing;
        timing.NowMs = [this] { return Now; };
        // Ignores the descriptor and the awaited events and simply lets the full time pass.
        // Arriving bytes never cut such a wait short.
        timing.WaitForPort = [this](int, short, std::int64_t ms) {
            Waits.push_back(ms);
            Now += ms;
        };
        return timing;
    }
};

TEST_F(SerialLinkOnTerminal, OpeningSetsRaw9600Baud8N1AndLeavesFlowControlAlone)
{
    // Start from a cooked, 7E2, 19200 baud terminal with software flow control.
    termios cooked = Terminal.LineSettings();
    // Each flag set here is the opposite of what the link must leave behind, except IXOFF, which
    // must survive. A terminal that was already raw would pass without the link doing anything.
    cooked.c_lflag |= ECHO | ICANON | ISIG;
    cooked.c_iflag |= ICRNL | INLCR | IXOFF;
    cooked.c_oflag |= OPOST;
    cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
    cfsetispeed(&cooked, B19200);
    cfsetospeed(&cooked, B19200);
    Terminal.SetLineSettings(cooked);

    ASSERT_TRUE(Link.OpenComPort(Port));
    // OpenComPort returns true even when the device cannot be opened, so this second check is
    // needed before the line settings mean anything.
    ASSERT_TRUE(Link.DeviceOpen());
    const termios line = Terminal.LineSettings();
    EXPECT_EQ(cfgetispeed(&line), B9600);
    EXPECT_EQ(cfgetospeed(&line), B9600);
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(line.c_iflag & (ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    // VMIN and VTIME both 0 make a read return at once with whatever is there, so an empty
    // terminal cannot block ReadReply.
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    EXPECT_NE(line.c_iflag & IXOFF, 0u) << "flow control must stay as the driver had it";
    EXPECT_TRUE(LogLines.empty());
}

TEST_F(SerialLinkOnTerminal, OpenCloseAndResetFollowThePortState)
{
    EXPECT_FALSE(Link.ResetComPort(Port)) << "a closed port stays closed";
    EXPECT_FALSE(Link.ComPortOpen());
    EXPECT_FALSE(Link.SendCommand("PZ"));

    EXPECT_TRUE(Link.OpenComPort(Port));
    EXPECT_FALSE(Link.OpenComPort(Port)) << "opening an open port does nothing";
    EXPECT_TRUE(Link.ResetComPort(Port));
    EXPECT_TRUE(Link.ComPortOpen());

    Link.CloseComPort();
    EXPECT_FALSE(Link.ComPortOpen());
    // Set to true beforehand so that the false below can only come from ReadReply.
    bool complete = true;
    EXPECT_EQ(Link.ReadReply(complete), "");
    EXPECT_FALSE(complete);
}

TEST_F(SerialLinkOnTerminal, ReopenedPortStartsWithoutBytesFromBefore)
{
    ASSERT_TRUE(Link.OpenComPort(Port));
    Link.CloseComPort();
    // The test's own descriptor keeps the terminal alive while the link is closed, so these bytes
    // really wait there, and it is the next open that has to drop them.
    Terminal.Deliver("stale\r");
    ASSERT_TRUE(Link.OpenComPort(Port));
    bool complete = true;
    EXPECT_EQ(Link.ReadReply(complete), "");
    EXPECT_FALSE(complete);
}

TEST_F(SerialLinkOnTerminal, CommandGoesOutAsItsBytesAndOneCarriageReturn)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"PZ", "PZ\r"}, {"U -25", "U -25\r"},     {"TTLACT,1,31,0,0,0", "TTLACT,1,31,0,0,0\r"},
        {"", "\r"},     {"\xB5m\n", "\xB5m\n\r"}, // 8-bit and control bytes pass untranslated
    };
    ASSERT_TRUE(Link.OpenComPort(Port));
    // The carriage return is added even to an empty command. A line feed in the text must not turn
    // into a carriage return and line feed on the way out.
    for (const auto& [command, wire] : cases) {
        EXPECT_TRUE(Link.SendCommand(command));
        EXPECT_EQ(Terminal.Receive(wire.size()), wire) << "command: " << command;
    }
}

struct ReplyStep {
    std::string Arrives; // bytes the device sends before this read
    std::string Text;    // what the read returns
    bool Complete;
};

// A read without a carriage return hands over what has come, and that text is not repeated: "12"
// and then "34\r" give "12" and "34". Text behind a finished line is kept instead: "R\r-5" gives
// "R", and the "-5" joins the later "0\r" to give "-50".
TEST_F(SerialLinkOnTerminal, RepliesAreCutAtCarriageReturnsAndAccumulateNothingExtra)
{
    const std::vector<std::pair<const char*, std::vector<ReplyStep>>> cases{
        {"reply in two pieces", {{"12", "12", false}, {"34\r", "34", true}}},
        {"two lines at once", {{"R\r-50\r", "R", true}, {"", "-50", true}, {"", "", false}}},
        {"line feed is text", {{"\n1025\r", "\n1025", true}}},
        {"empty line", {{"\r", "", true}}},
        {"nothing yet", {{"", "", false}}},
        {"rest of a line after a full one", {{"R\r-5", "R", true}, {"0\r", "-50", true}}},
    };
    for (const auto& [name, steps] : cases) {
        SCOPED_TRACE(name);
        // Reopening drops what the previous case left unread, so the cases do not affect each
        // other.
        Link.CloseComPort();
        ASSERT_TRUE(Link.OpenComPort(Port));
        for (const ReplyStep& step : steps) {
            if (!step.Arrives.empty()) Terminal.Deliver(step.Arrives);
            // Starts as the opposite of the expected value, so a read that fails to set it is
            // noticed.
            bool complete = !step.Complete;
            EXPECT_EQ(Link.ReadReply(complete), step.Text);
            EXPECT_EQ(complete, step.Complete);
        }
    }
}

TEST_F(SerialLinkOnTerminal, WaitForReplyReturnsWhenTheLineCompletesWhileWaiting)
{
    ASSERT_TRUE(Link.OpenComPort(Port));
    // The line arrives in two pieces from another thread, so the wait has to go on after "12"
    // instead of taking the first bytes for a reply.
    std::thread device([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Terminal.Send("12");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Terminal.Send("34\r");
    });
    EXPECT_TRUE(Link.WaitForReply());
    // The device thread must be finished before Deliver, which counts waiting bytes and needs a
    // link that is not reading.
    device.join();
    Terminal.Deliver("next\r");
    bool complete = false;
    EXPECT_EQ(Link.ReadReply(complete), "next") << "the awaited line is discarded whole";
    EXPECT_TRUE(complete);
}

TEST(SerialLinkTimeout, WaitForReplyGivesUpAfterTheReplyTimeOut)
{
    PseudoTerminal terminal;
    terminal.MapTo(Port);
    FakeTime time;
    SerialLink link({}, time.Timing());
    ASSERT_TRUE(link.OpenComPort(Port));
    terminal.Deliver("12"); // a line that never ends

    EXPECT_FALSE(link.WaitForReply());
    // The clock starts at 0 and moves only by the waits, so this is the total time waited. The
    // unfinished "12" neither ends the wait nor extends it.
    EXPECT_EQ(time.Now, 1000);
    ASSERT_FALSE(time.Waits.empty());
    EXPECT_EQ(time.Waits.front(), 1000) << "one wait for the whole remainder, not a spin";
}

TEST(SerialLinkTimeout, WriteThatCannotFinishInTimeFails)
{
    PseudoTerminal terminal; // nobody reads what the link sends
    terminal.MapTo(Port);
    // Real time is used because the terminal itself has to fill up; the limit is cut to 50 ms to
    // keep the test short.
    SerialLinkTiming timing = SerialLinkTiming::RealTime();
    timing.WriteTimeoutMs = 50;
    SerialLink link({}, timing);
    ASSERT_TRUE(link.OpenComPort(Port));
    // 1 << 20 is 1,048,576 bytes, far more than a terminal buffers, so the write stalls partway
    // and has to give up.
    EXPECT_FALSE(link.SendCommand(std::string(1 << 20, 'x')));
}

TEST_F(SerialLinkOnTerminal, DeviceThatGoesAwayIsSeenHungUpFailsWritesAndReadsNothing)
{
    ASSERT_TRUE(Link.OpenComPort(Port));
    bool complete = true;
    EXPECT_EQ(Link.ReadReply(complete), "");
    EXPECT_FALSE(Link.HungUp()) << "nothing waiting yet is not a terminal gone";
    Terminal.CloseDevice();
    // Reads look the same before and after the device goes, empty and incomplete. HungUp is what
    // tells a silent device from a lost one.
    EXPECT_EQ(Link.ReadReply(complete), "");
    EXPECT_FALSE(complete);
    EXPECT_TRUE(Link.HungUp());
    EXPECT_FALSE(Link.SendCommand("PZ"));
}

struct OpenFailure {
    const char* Name;
    std::function<std::string()> Device; // makes the failing device, returns its path
    const char* Reason;
};

TEST(SerialLinkOpenFailure, PortCountsAsOpenAndTheReasonIsLoggedOnce)
{
    const std::string regularFile = ::testing::TempDir() + "serial_not_a_tty";
    std::ofstream(regularFile) << "x";
    PseudoTerminal busy;
    busy.MapTo(1);
    // Opened on port 1, apart from the port under test, and kept open through the loop so that the
    // terminal stays locked for the third case.
    SerialLink holder;
    ASSERT_TRUE(holder.OpenComPort(1));
    ASSERT_TRUE(holder.DeviceOpen());

    const std::vector<OpenFailure> cases{
        {"missing device", [] { return std::string("/dev/kestrava-no-such-port"); }, "No such file"},
        {"not a terminal", [&] { return regularFile; }, "not a serial port"},
        {"held by another owner", [&] { return busy.SlavePath; }, "in use"},
    };
    for (const OpenFailure& failure : cases) {
        SCOPED_TRACE(failure.Name);
        const std::string path = failure.Device();
        ::setenv("KESTRAVA_COM7", path.c_str(), 1);
        std::vector<std::string> log;
        FakeTime time;
        SerialLink link([&](const std::string& line) { log.push_back(line); }, time.Timing());

        EXPECT_TRUE(link.OpenComPort(Port));
        EXPECT_TRUE(link.ComPortOpen());
        EXPECT_FALSE(link.DeviceOpen());
        // Each reset tries the device again and fails again, yet the port still counts as open.
        // Three failed attempts in a row must give one log line.
        EXPECT_TRUE(link.ResetComPort(Port));
        EXPECT_TRUE(link.ResetComPort(Port));
        EXPECT_FALSE(link.SendCommand("PZ"));
        // With no device there is no reply to wait for. The fake clock keeps any waiting from
        // taking real time.
        EXPECT_FALSE(link.WaitForReply());

        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("COM7"), std::string::npos) << log[0];
        EXPECT_NE(log[0].find(path), std::string::npos) << log[0];
        EXPECT_NE(log[0].find(failure.Reason), std::string::npos) << log[0];
    }
}

TEST(SerialLinkOpenFailure, FailureIsLoggedAgainAfterTheDeviceHadWorked)
{
    std::vector<std::string> log;
    SerialLink link([&](const std::string& line) { log.push_back(line); });
    ::setenv("KESTRAVA_COM7", "/dev/kestrava-no-such-port", 1);
    link.OpenComPort(Port);
    PseudoTerminal terminal;
    terminal.MapTo(Port);
    // The successful open in between ends the run of failures, so the next one is logged anew: one
    // line from the first open and one from the last reset make 2.
    link.ResetComPort(Port);
    EXPECT_TRUE(link.DeviceOpen());
    ::setenv("KESTRAVA_COM7", "/dev/kestrava-no-such-port", 1);
    link.ResetComPort(Port);
    EXPECT_EQ(log.size(), 2u);
}

} // namespace
