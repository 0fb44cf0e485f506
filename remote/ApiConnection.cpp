/*
 * Queues outgoing messages for one client and feeds them to its socket in small pieces. Write
 * appends a message and Pump moves bytes from the front of the queue, so Pump has to be called
 * again as the socket drains. CloseAfterSending lets the queue run out first, while Abort throws
 * it away.
 */
#include "remote/ApiConnection.h"

#include <algorithm>

void ApiConnection::Write(const QByteArray& bytes)
{
    if (!Open()) return;
    // A client this far behind is not reading at all: its buffer would only grow.
    if (Backlog() + bytes.size() > CloseBacklogLimit) {
        Abort();
        return;
    }
    if (bytes.isEmpty()) return;
    queue_.push_back(bytes);
    queuedBytes_ += bytes.size();
    Pump();
}

void ApiConnection::Pump()
{
    if (!socket_) return;
    while (!queue_.empty() && socket_->bytesToWrite() < SocketChunk) {
        const QByteArray& front = queue_.front();
        // With 200 KiB still unsent in the socket, at most 56 KiB more is handed over, which keeps
        // its buffer within SocketChunk.
        const qint64 n = std::min(front.size() - frontSent_, SocketChunk - socket_->bytesToWrite());
        const qint64 taken = socket_->write(front.constData() + frontSent_, n);
        if (taken <= 0) return; // the socket failed: its error closes the connection
        frontSent_ += taken;
        queuedBytes_ -= taken;
        if (frontSent_ == front.size()) {
            queue_.pop_front();
            frontSent_ = 0;
        }
    }
    if (queue_.empty() && closeWhenSent_) {
        // Cleared before the close, so another Pump does not close a second time.
        closeWhenSent_ = false;
        socket_->close();
    }
}

void ApiConnection::SendWithBlocks(const std::string& line, const std::vector<std::vector<std::int16_t>>& blocks)
{
    QByteArray bytes = QByteArray::fromStdString(line);
    for (const std::vector<std::int16_t>& block : blocks) {
        const std::uint64_t size = block.size() * sizeof(std::int16_t);
        bytes.append(QByteArray::fromStdString(BlockPrefix(size)));
        bytes.append(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(size));
    }
    Write(bytes);
}

void ApiConnection::CloseAfterSending()
{
    if (!Open()) return;
    // Open() is false from here on, so Write takes no new messages, while Pump looks only at the
    // socket and goes on sending.
    closing_ = true;
    closeWhenSent_ = true;
    Pump();
}

void ApiConnection::Abort()
{
    if (!socket_) return;
    closing_ = true;
    // Queue and counters are emptied together before the callback runs, so Backlog() no longer
    // counts the dropped messages.
    queue_.clear();
    queuedBytes_ = 0;
    frontSent_ = 0;
    if (abort_) abort_();
}
