/*
 * Queues outgoing bytes on a client's socket and ends the connection, either after the queue has
 * drained or at once.
 */
#include "remote/ApiConnection.h"

void ApiConnection::Write(const QByteArray& bytes)
{
    if (!Open()) return;
    // A client this far behind is not reading at all: its buffer would only grow.
    if (Backlog() + bytes.size() > CloseBacklogLimit) {
        Abort();
        return;
    }
    socket_->write(bytes);
}

void ApiConnection::SendWithBlocks(const std::string& line, const std::vector<std::vector<std::int16_t>>& blocks)
{
    QByteArray bytes = QByteArray::fromStdString(line);
    for (const std::vector<std::int16_t>& block : blocks) {
        const std::uint64_t size = block.size() * sizeof(std::int16_t);
        bytes.append(QByteArray::fromStdString(BlockPrefix(size)));
        bytes.append(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(size));
    }
    // Line and blocks go out in a single Write, so the backlog limit takes or refuses the reply
    // whole and never cuts it between blocks.
    Write(bytes);
}

void ApiConnection::CloseAfterSending()
{
    if (!Open()) return;
    // Makes Open() false, so later writes are dropped. Abort() tests the socket instead and can
    // still cut short a slow close.
    closing_ = true;
    socket_->close();
}

void ApiConnection::Abort()
{
    if (!socket_) return;
    closing_ = true;
    if (abort_) abort_();
}
