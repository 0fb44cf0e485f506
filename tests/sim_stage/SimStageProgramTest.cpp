/*
 * Runs the stage simulator as a child process and talks to it as a real client would. The child's
 * standard output goes into a pipe, its first line names the terminal it serves, and that path
 * reaches SerialLink through an environment variable. After one position query the child is told
 * to stop and must exit normally.
 */
#include "devices/SerialLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

TEST(SimStageProgram, PrintsItsTerminalAndServesItUntilStopped)
{
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string program = KESTRAVA_SIMSTAGE_PROGRAM;
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--position"), const_cast<char*>("7"),
                         nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);

    std::FILE* printed = ::fdopen(output[0], "r");
    char line[256] = {};
    // The parent's copy of the write end is closed by now, so a child that exits without printing
    // gives end of file here and not an endless wait.
    ASSERT_NE(std::fgets(line, sizeof line, printed), nullptr);
    std::fclose(printed);
    std::string path = line;
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(path.back(), '\n');
    path.pop_back();

    ::setenv("KESTRAVA_COM2", path.c_str(), 1);
    SerialLink link;
    // Ports count from 0, so index 1 is the one KESTRAVA_COM2 redirects.
    link.OpenComPort(1);
    ASSERT_TRUE(link.DeviceOpen()) << path;
    ASSERT_TRUE(link.SendCommand("PZ"));
    std::string reply;
    bool complete = false;
    // The reply may come in pieces; polling gives up after 5000 tries, at least 5 s.
    for (int i = 0; i < 5000 && !complete; ++i) {
        reply += link.ReadReply(complete);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(reply, "7");
    EXPECT_TRUE(complete);

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by the signal itself would fail this: it has to catch SIGTERM and exit with
    // 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
