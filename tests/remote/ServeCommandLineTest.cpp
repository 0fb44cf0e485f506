/*
 * Feeds a table of argument lists to ParseCommandLine and checks each result against its row. A
 * usable row must give options with the expected command, socket path and port; any other row must
 * give no options and an error text.
 */
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(ServeCommandLine, ServeOptionsAreTakenOnlyWhereTheyMeanSomething)
{
    // An empty `socket` and a `port` of -1 are what the options hold when the argument was not
    // given. In a row that is not usable the last three columns are not compared.
    struct Case {
        std::vector<std::string> arguments;
        bool usable;
        ProgramCommand command;
        std::string socket;
        int port;
    };
    // Ports 0 and 65536 sit just outside 1 to 65535, and "12ab" catches a conversion that stops at
    // the first letter and takes 12.
    const Case cases[] = {
        {{"serve", "--simulate"}, true, ProgramCommand::Serve, "", -1},
        {{"serve", "--defaults"}, true, ProgramCommand::Serve, "", -1},
        {{"serve", "--socket", "/tmp/k.sock", "--port", "5123"}, true, ProgramCommand::Serve, "/tmp/k.sock", 5123},
        {{"--serve", "--simulate"}, true, ProgramCommand::Window, "", -1},
        {{"--serve", "--port", "7000"}, true, ProgramCommand::Window, "", 7000},
        {{"--socket", "/tmp/k.sock"}, false, ProgramCommand::Window, "", -1}, // the window serves only with --serve
        {{"serve", "--port", "0"}, false, ProgramCommand::Serve, "", -1},
        {{"serve", "--port", "65536"}, false, ProgramCommand::Serve, "", -1},
        {{"serve", "--port", "12ab"}, false, ProgramCommand::Serve, "", -1},
        {{"serve", "--socket"}, false, ProgramCommand::Serve, "", -1},
        {{"serve", "--serve"}, false, ProgramCommand::Serve, "", -1},
        {{"acquire", "--out", "a.tif", "--port", "5000"}, false, ProgramCommand::Acquire, "", -1},
    };
    for (const Case& c : cases) {
        const CommandLineResult result = ParseCommandLine(c.arguments);
        const std::string shown = ::testing::PrintToString(c.arguments);
        // Fatal, since the options are dereferenced below.
        ASSERT_EQ(result.options.has_value(), c.usable) << shown << ": " << result.error;
        if (!c.usable) {
            EXPECT_FALSE(result.error.empty()) << shown;
            continue;
        }
        EXPECT_EQ(result.options->command, c.command) << shown;
        EXPECT_TRUE(result.options->serve.enabled) << shown;
        EXPECT_EQ(result.options->serve.socketPath, c.socket) << shown;
        EXPECT_EQ(result.options->serve.port, c.port) << shown;
    }
}

} // namespace
