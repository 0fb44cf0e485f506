// One client of the API server: its socket, the request lines it has sent,
// whether it has shown the token, what it subscribed to and the waits it
// has asked for. Writing never blocks: what a client has not read yet waits
// in a queue of messages, which the server keeps bounded. The queue holds the
// messages themselves, shared with every other client they went to (a frame's
// images are held once however many clients wait for them), and hands the
// socket a little at a time as it drains, so the socket's own buffer never
// holds a copy of a whole frame.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QPointer>
#include <cstdint>
#include <deque>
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
    // What the client has not read yet: in the socket's buffer and queued.
    qint64 Backlog() const { return (socket_ ? socket_->bytesToWrite() : 0) + queuedBytes_; }
    // The most the socket's buffer is handed at a time.
    static constexpr qint64 SocketChunk = 256 << 10;

    void Send(const std::string& line) { Write(QByteArray::fromStdString(line)); }
    // Queues a message; the bytes are shared, not copied.
    void Write(const QByteArray& bytes);
    // Hands the socket more of the queue as its buffer drains.
    void Pump();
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
    bool closeWhenSent_ = false;
    std::deque<QByteArray> queue_; // the front one partly handed over
    qint64 frontSent_ = 0;         // bytes of the front one the socket has
    qint64 queuedBytes_ = 0;       // not yet handed to the socket
};
