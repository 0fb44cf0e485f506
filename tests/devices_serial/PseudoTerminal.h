// A pseudo-terminal standing in for a serial device: the link opens the slave side as
// its COM port, the test plays the device on the master side.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0 ||
            ::ptsname_r(Master, name, sizeof name) != 0)
            ADD_FAILURE() << "cannot create a pseudo-terminal";
        SlavePath = name;
        // Held open so the test can see what waits in the terminal for the link.
        Observer = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PseudoTerminal() { CloseDevice(); }

    // Makes "COM<port + 1>" name this terminal.
    void MapTo(unsigned controlPort) const
    {
        ::setenv(("KESTRAVA_COM" + std::to_string(controlPort + 1)).c_str(), SlavePath.c_str(), 1);
    }

    // The device sends bytes, without waiting for them to arrive.
    void Send(const std::string& bytes) const
    {
        ASSERT_EQ(::write(Master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The device sends bytes; returns once they are waiting on the link's side. Only for
    // a link that is not reading at the same time.
    void Deliver(const std::string& bytes) const
    {
        Send(bytes);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int waiting = 0;
        while (::ioctl(Observer, FIONREAD, &waiting) == 0 && waiting < static_cast<int>(bytes.size())) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "bytes never reached the terminal";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // What the link has sent: reads until `count` bytes have come or 5 s have passed.
    std::string Receive(std::size_t count) const
    {
        std::string received;
        char chunk[256];
        while (received.size() < count) {
            pollfd ready{Master, POLLIN, 0};
            if (::poll(&ready, 1, 5000) <= 0) break;
            const ssize_t n = ::read(Master, chunk, std::min(sizeof chunk, count - received.size()));
            if (n <= 0) break;
            received.append(chunk, static_cast<std::size_t>(n));
        }
        return received;
    }

    // Whether a link holds the terminal open (links take it for their exclusive use).
    bool InUse() const
    {
        const int fd = ::open(SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

    termios LineSettings() const
    {
        termios line{};
        ::tcgetattr(Observer, &line);
        return line;
    }
    void SetLineSettings(const termios& line) const { ::tcsetattr(Observer, TCSANOW, &line); }

    // The device goes away, as when the cable is pulled.
    void CloseDevice()
    {
        if (Observer >= 0) ::close(Observer);
        if (Master >= 0) ::close(Master);
        Observer = Master = -1;
    }

    std::string SlavePath;

private:
    int Master = -1;
    int Observer = -1;
};
