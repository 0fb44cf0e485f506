/*
 * Checks how a byte stream is cut into lines under a length limit. Chunks are appended as they
 * arrive, and lines are then taken until the buffer asks for more or refuses. A refusal is final
 * for that buffer, so a test that needs a fresh state makes a new one.
 */
#include "remote/RequestLineBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the chunks one after another and collects the lines, stopping at a refusal.
std::vector<std::string> LinesOf(RequestLineBuffer& buffer, const std::vector<std::string>& chunks, bool& refused)
{
    std::vector<std::string> lines;
    refused = false;
    for (const std::string& chunk : chunks) {
        buffer.Append(chunk);
        std::string line;
        // One chunk can complete several lines, so lines are taken until the buffer runs dry. The
        // unfinished tail stays inside for the next chunk.
        for (;;) {
            const RequestLineBuffer::Next next = buffer.TakeLine(line);
            if (next == RequestLineBuffer::Next::NeedMore) break;
            if (next == RequestLineBuffer::Next::TooLong) {
                refused = true;
                return lines;
            }
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(RequestLineBuffer, SplitsLinesAcrossAnyChunking)
{
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"a\nb\n"}, {"a", "b"}},
        {{"ab", "c\nd", "e\n"}, {"abc", "de"}},
        {{"a\r\n", "\r\nb\n"}, {"a", "", "b"}}, // CR LF ends a line too
        {{"no end yet"}, {}},
    };
    for (const Case& c : cases) {
        RequestLineBuffer buffer(16);
        bool refused = false;
        EXPECT_EQ(LinesOf(buffer, c.chunks, refused), c.lines);
        EXPECT_FALSE(refused);
    }
}

TEST(RequestLineBuffer, RefusesALineOverTheLimitBeforeItEnds)
{
    // With a limit of 8, "123456" is held as 6 pending bytes. "789" makes 9, which is refused
    // although no line end has come.
    RequestLineBuffer buffer(8);
    bool refused = false;
    // The line never ends: the buffer must refuse it once it passes the limit,
    // not hold it while more arrives.
    const auto lines = LinesOf(buffer, {"ok\n", "123456", "789"}, refused);
    EXPECT_EQ(lines, std::vector<std::string>{"ok"});
    EXPECT_TRUE(refused);
    EXPECT_EQ(buffer.Pending(), 0u);
    std::string line;
    buffer.Append("x\n");
    EXPECT_EQ(buffer.TakeLine(line), RequestLineBuffer::Next::TooLong); // stays refused
}

TEST(RequestLineBuffer, ALineOfExactlyTheLimitPasses)
{
    RequestLineBuffer buffer(8);
    bool refused = false;
    EXPECT_EQ(LinesOf(buffer, {"12345678\n"}, refused), std::vector<std::string>{"12345678"});
    EXPECT_FALSE(refused);
    RequestLineBuffer over(8);
    // Nine characters are refused even when their line end arrives in the same chunk.
    LinesOf(over, {"123456789\n"}, refused);
    EXPECT_TRUE(refused);
}

TEST(RequestLineBuffer, HoldsOnlyWhatIsNotYetALine)
{
    RequestLineBuffer buffer(64);
    bool refused = false;
    // The first chunk ends one line and leaves 5 bytes pending, which the second completes, so
    // each pass ends on a line end.
    for (int i = 0; i < 10000; ++i)
        LinesOf(buffer, {"{\"id\":1}\n{\"id\""}, refused), LinesOf(buffer, {":2}\n"}, refused);
    EXPECT_EQ(buffer.Pending(), 0u);
}

} // namespace
