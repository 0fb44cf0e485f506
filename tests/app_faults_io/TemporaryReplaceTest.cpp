// Writing under a temporary name and renaming: only regular files are ever
// replaced that way; a device, even reached through a link, is left alone.
#include "files/SafeFileWrite.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(TemporaryReplace, DevicesAndFoldersAreNeverReplacedRegularFilesAndNewNamesAre)
{
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    ASSERT_EQ(symlink("/dev/null", (dir + "/link.tif").c_str()), 0);
    for (const std::string& target : {std::string("/dev/null"), dir + "/link.tif", dir})
        EXPECT_EQ(TemporaryNameBeside(target), "") << target;

    const std::string file = dir + "/cells.PMT0.ome.tif";
    std::ofstream(file) << "old";
    ::chmod(file.c_str(), 0640);
    const std::string temporary = TemporaryNameBeside(file);
    ASSERT_EQ(temporary.rfind(dir + "/.", 0), 0u) << temporary;
    EXPECT_TRUE(temporary.ends_with(".ome.tif")) << "the writer picks the format from the name";
    std::ofstream(temporary) << "new";
    std::string reason;
    ASSERT_TRUE(CommitTemporary(temporary, file, reason)) << reason;
    std::string content;
    std::ifstream(file) >> content;
    EXPECT_EQ(content, "new");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_NE(::access(temporary.c_str(), F_OK), 0);

    // A temporary committed onto a device is refused and removed.
    const std::string stray = dir + "/.stray.tif";
    std::ofstream(stray) << "x";
    EXPECT_FALSE(CommitTemporary(stray, dir + "/link.tif", reason));
    EXPECT_NE(reason.find("not a regular file"), std::string::npos) << reason;
    EXPECT_NE(::access(stray.c_str(), F_OK), 0);
    struct stat device {};
    ASSERT_EQ(::stat("/dev/null", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
}

// A run killed while writing left its temporary file; the next write of the
// same file (an export, a convert, the settings at exit) removes it. A
// temporary of a process that still runs, or of another file, stays.
TEST(TemporaryReplace, TheNextWriteOfAFileRemovesWhatAKilledRunLeftOfIt)
{
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    const std::string file = dir + "/cells.PMT0.ome.tif";
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string stale = dir + "/.~" + std::to_string(ended) + "-42-cells.PMT0.ome.tif";
    const std::string running = dir + "/.~" + std::to_string(getppid()) + "-42-cells.PMT0.ome.tif";
    const std::string other = dir + "/.~" + std::to_string(ended) + "-42-cells.PMT1.ome.tif";
    for (const std::string& name : {stale, running, other}) std::ofstream(name) << "partial";
    const std::string temporary = TemporaryNameBeside(file);
    EXPECT_NE(::access(stale.c_str(), F_OK), 0);
    EXPECT_EQ(::access(running.c_str(), F_OK), 0);
    EXPECT_EQ(::access(other.c_str(), F_OK), 0);
    EXPECT_NE(temporary, stale);
}
