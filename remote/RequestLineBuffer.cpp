/*
 * Hands out lines by moving start_ along one string, and remembers how far it has searched so that
 * a long line arriving in pieces is not searched again from its beginning.
 */
#include "remote/RequestLineBuffer.h"

RequestLineBuffer::Next RequestLineBuffer::TakeLine(std::string& line)
{
    if (refused_) return Next::TooLong;
    const std::size_t end = pending_.find('\n', start_ + scanned_);
    if (end == std::string::npos) {
        scanned_ = pending_.size() - start_;
        if (scanned_ > limit_) {
            refused_ = true;
            std::string().swap(pending_);
            return Next::TooLong;
        }
        // Lines already taken are dropped once they make up most of the buffer.
        if (start_ > 0 && start_ >= pending_.size() / 2) {
            pending_.erase(0, start_);
            start_ = 0;
        }
        return Next::NeedMore;
    }
    // With a limit of 4, "abcd\n" passes and "abcde\n" is refused; a "\r" counts too.
    if (end - start_ > limit_) {
        refused_ = true;
        std::string().swap(pending_);
        return Next::TooLong;
    }
    std::size_t lineEnd = end;
    if (lineEnd > start_ && pending_[lineEnd - 1] == '\r') --lineEnd;
    line.assign(pending_, start_, lineEnd - start_);
    start_ = end + 1;
    scanned_ = 0;
    return Next::Line;
}
