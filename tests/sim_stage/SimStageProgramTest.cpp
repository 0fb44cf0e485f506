/*
 * Runs the stage simulator as a separate process and talks to it as a client would. The child's
 * first output line, read through a pipe, names its terminal; that path goes into an environment
 * variable from which the serial link finds its port. One command is then sent, the reply polled
 * for, and the child stopped and reaped, so each expectation in the test starts a fresh process.
 */
#include "devices/SerialLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs the program with `options`, asks `command` on the terminal it prints,
// stops it with SIGTERM and returns the reply line.
std::string AskTheProgram(std::vector<std::string> options, const std::string& command)
{
    int output[2];
    EXPECT_EQ(::pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string program = KESTRAVA_SIMSTAGE_PROGRAM;
    std::vector<char*> arguments{const_cast<char*>(program.c_str())};
    // The pointers refer to the strings of the by-value parameter, which outlive the spawn call.
    for (std::string& option : options) arguments.push_back(option.data());
    arguments.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);

    std::FILE* printed = ::fdopen(output[0], "r");
    char line[256] = {};
    EXPECT_NE(std::fgets(line, sizeof line, printed), nullptr);
    std::fclose(printed);
    std::string path = line;
    EXPECT_TRUE(!path.empty() && path.back() == '\n') << path;
    if (!path.empty()) path.pop_back();

    ::setenv("KESTRAVA_COM2", path.c_str(), 1);
    std::string reply;
    {
        SerialLink link;
        // Ports count from zero, so index 1 is COM2 and matches KESTRAVA_COM2.
        link.OpenComPort(1);
        EXPECT_TRUE(link.DeviceOpen()) << path;
        EXPECT_TRUE(link.SendCommand(command));
        bool complete = false;
        // 5000 polls with a 1 ms sleep allow at least 5 s for the reply.
        for (int i = 0; i < 5000 && !complete; ++i) {
            reply += link.ReadReply(complete);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(complete);
    }
    EXPECT_EQ(::kill(pid, SIGTERM), 0);
    int status = -1;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    // A process killed by the signal itself would fail WIFEXITED, so this demands an orderly exit
    // with code 0 after SIGTERM.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return reply;
}

TEST(SimStageProgram, PrintsItsTerminalAndServesTheAxesItIsGivenUntilStopped)
{
    EXPECT_EQ(AskTheProgram({"--position", "7"}, "PZ"), "7");
    EXPECT_EQ(AskTheProgram({"--axes", "xy"}, "PZ"), "E,1") << "no focus drive on an XY stage alone";
    EXPECT_EQ(AskTheProgram({"--axes", "xyz", "--position", "-3"}, "P"), "0,0,-3");
}

} // namespace
