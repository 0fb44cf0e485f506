// One client of the API server: its socket, the request lines it has sent,
// whether it has shown the token, what it subscribed to and the waits it
// has asked for. Writing never blocks: what a client has not read yet waits
// in the socket's buffer, which the server keeps bounded.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "remote/ApiMessages.h"
#include "remote/RequestLineBuffer.h"

struct ApiWait {
    Json Id;
    std::string For; // "frame", "section" or "end"
    QDeadlineTimer Deadline;
};

class ApiConnection {
public:
    // A client that has not read this much is sent no more images (live
    // frames are skipped for it) ...
    static constexpr qint64 ImageBacklogLimit = 64ll << 20;
    // ... requests are not read from it until it catches up ...
    static constexpr qint64 RequestBacklogLimit = 16ll << 20;
    // ... and past this it is closed.
    static constexpr qint64 CloseBacklogLimit = 512ll << 20;
    static constexpr std::size_t MaxWaits = 64;
    // A client must show the token this soon after it connects, or it is closed.
    static constexpr int AuthenticationTimeoutMs = 5000;

    ApiConnection(QIODevice* socket, std::function<void()> abort, bool loopbackTcp)
        : loopbackTcp_(loopbackTcp), socket_(socket), abort_(std::move(abort))
    {
    }

    QIODevice* Socket() const { return socket_; }
    bool Open() const { return socket_ && !closing_; }
    // Came over loopback TCP, where any local user may connect.
    bool LoopbackTcp() const { return loopbackTcp_; }
    // Open, not authenticated, and past its time to show the token.
    bool AuthenticationOverdue() const { return Open() && !Authenticated && authenticationDeadline_.hasExpired(); }
    qint64 Backlog() const { return socket_ ? socket_->bytesToWrite() : 0; }

    void Send(const std::string& line) { Write(QByteArray::fromStdString(line)); }
    void Write(const QByteArray& bytes);
    // A reply line and its binary blocks.
    void SendWithBlocks(const std::string& line, const std::vector<std::vector<std::int16_t>>& blocks);
    // Closes after what was sent has gone out.
    void CloseAfterSending();
    // Closes at once, dropping what was not sent.
    void Abort();

    RequestLineBuffer Lines;
    bool Authenticated = false;
    std::set<std::string> Events; // subscribed event names
    bool Frames = false;          // images after each "frame" event
    int FramesSkipped = 0;        // live frames not sent since the last one that was
    std::vector<ApiWait> Waits;
    // Over loopback TCP: the local user of the client, where the kernel tells it.
    std::optional<std::uint32_t> PeerUser;

private:
    bool loopbackTcp_ = false;
    QDeadlineTimer authenticationDeadline_{AuthenticationTimeoutMs};
    QPointer<QIODevice> socket_;
    std::function<void()> abort_;
    bool closing_ = false;
};
