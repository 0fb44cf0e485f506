/*
 * Checks that tokens are long, differ between calls and match only in full, and that the file
 * holding one ends up readable by its owner alone.
 */
#include "remote/ApiToken.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sys/stat.h>

namespace {

TEST(ApiToken, EachStartGetsANewLongToken)
{
    const std::string a = NewApiToken(), b = NewApiToken();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
}

TEST(ApiToken, OnlyTheExactTokenMatches)
{
    const std::string token = NewApiToken();
    EXPECT_TRUE(TokensMatch(token, token));
    // One character short, one too long, and the right length with other content.
    for (const std::string& other : {std::string(), token.substr(0, 63), token + "0", std::string(64, '0')})
        EXPECT_FALSE(TokensMatch(other, token)) << other;
    EXPECT_FALSE(TokensMatch("", "")); // no token made yet: nothing matches
}

TEST(ApiToken, TokenFileIsOwnerOnlyEvenWhenAnOpenFileWasThere)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath("token").toStdString();
    // The temporary stream closes at the end of this statement, so the old file is complete before
    // its mode is opened up.
    std::ofstream(path) << "old";
    ::chmod(path.c_str(), 0644);
    std::string error;
    ASSERT_TRUE(WriteOwnerOnlyFile(path, "secret\n", error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string text;
    std::getline(std::ifstream(path), text);
    EXPECT_EQ(text, "secret");
}

TEST(ApiToken, UnwritableFolderIsReported)
{
    std::string error;
    EXPECT_FALSE(WriteOwnerOnlyFile("/nonexistent-folder/token", "x", error));
    EXPECT_NE(error.find("/nonexistent-folder/token"), std::string::npos);
}

} // namespace
