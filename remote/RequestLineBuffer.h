// Splits what a client sends into request lines, holding at most one line's
// worth of bytes: a line longer than the limit is refused as soon as the limit
// is passed, without waiting for its end, so a client cannot make the server
// hold more than that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class RequestLineBuffer {
public:
    static constexpr std::size_t DefaultLimit = 1 << 20; // 1 MiB

    explicit RequestLineBuffer(std::size_t limit = DefaultLimit) : limit_(limit) {}

    enum class Next { Line, NeedMore, TooLong };

    void Append(std::string_view bytes) { pending_.append(bytes); }
    // The next whole line (without its "\n" or "\r\n") when there is one.
    // After TooLong the buffer stays refused: the connection is to be closed.
    Next TakeLine(std::string& line);
    // Bytes held that are not yet a whole line.
    std::size_t Pending() const { return pending_.size() - start_; }

private:
    std::size_t limit_;
    std::string pending_;
    std::size_t start_ = 0;   // where the next line begins
    std::size_t scanned_ = 0; // bytes after start_ known to hold no line end
    bool refused_ = false;
};
