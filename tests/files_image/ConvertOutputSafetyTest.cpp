// "convert" and "info" never lose a file and never block: an existing output
// is replaced only when asked, and only by a complete file; a pipe is refused
// at once instead of being read.
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

#include "ImageFileTestSupport.h"
#include "files/ImageFileCommands.h"

namespace kestrava::test {
namespace {

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ConvertOutput, AnExistingOutputIsReplacedOnlyWhenAskedAndOnlyByACompleteFile)
{
    TempFolder tmp;
    const std::string in = tmp.Path("in.tif"), out = tmp.Path("out.tif");
    WriteWithComponent(in, 8, 4, 16, {Frame16(8, 4, 1), Frame16(8, 4, 2)}, 2, 0.5, "um");
    WriteWithComponent(out, 3, 3, 16, {Frame16(3, 3, 7)}, 1, 1.0, "um");
    const std::vector<uint8_t> before = ReadBytes(out);

    const CommandRun refused = RunConvert(in, out, false);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(out + " already exists; add --overwrite"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadBytes(out), before);

    // A conversion that fails half-way (a damaged input frame) leaves the old file whole.
    auto damaged = ReadBytes(in);
    damaged.resize(damaged.size() - 40);
    WriteBytes(tmp.Path("damaged.tif"), damaged);
    const CommandRun failed = RunConvert(tmp.Path("damaged.tif"), out, true);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(ReadBytes(out), before);

    ASSERT_EQ(RunConvert(in, out, true).status, 0);
    EXPECT_EQ(ReadWithLibTiff(out).Pages.size(), 2u);
    // No temporary file is left behind.
    EXPECT_EQ(FolderEntries(tmp.Path("")), (std::vector<std::string>{"damaged.tif", "in.tif", "out.tif"}));
}

TEST(ConvertOutput, APipeIsRefusedAtOnceAsInputOfInfoAndConvert)
{
    TempFolder tmp;
    const std::string pipe = tmp.Path("pipe.tif");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::ostringstream out, err;
    EXPECT_EQ(RunInfoCommand(pipe, out, err), 1);
    EXPECT_NE(err.str().find(pipe + " is not a regular file"), std::string::npos) << err.str();
    const CommandRun converted = RunConvert(pipe, tmp.Path("out.tif"), false);
    EXPECT_EQ(converted.status, 1);
    EXPECT_NE(converted.err.find(pipe + " is not a regular file"), std::string::npos) << converted.err;
}

} // namespace
} // namespace kestrava::test
