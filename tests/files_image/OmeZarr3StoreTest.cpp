// Zarr version 3 stores as they are written: at every moment a reader sees
// exactly the whole sections (a shard's index names only chunks on the disk,
// the shape only sections in published shards), the chunks an index named
// never change under its reader, a section stored again replaces its chunks, and
// the metadata say what the format asks.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "files/ImageFileCommands.h"
#include "files/OmeZarrReader.h"
#include "files/OmeZarrStore.h"
#include "tests/files_image/ImageFileTestSupport.h"

using namespace kestrava;
using kestrava::test::TempFolder;

namespace {

constexpr int kStreamWidth = 512, kStreamHeight = 64; // level 1: 256 x 32

std::vector<uint16_t> StreamPlane(int channel, int section, uint16_t pass = 0)
{
    std::vector<uint16_t> plane(std::size_t(kStreamWidth) * kStreamHeight);
    for (std::size_t k = 0; k < plane.size(); ++k) plane[k] = uint16_t(k * 7 + channel * 1000 + section * 100 + pass);
    return plane;
}

OmeZarrDescription StreamDescription()
{
    OmeZarrDescription d;
    d.Image.SizeX = kStreamWidth;
    d.Image.SizeY = kStreamHeight;
    d.Image.Channels = {{"PMT0"}, {"PMT1"}};
    d.Format = {3, 4};
    return d;
}

// What a reader that opens the store now sees: every page as written (the
// pass of each section given), and nothing missing within the shape.
void ExpectWholeSections(const std::string& store, int sections, const std::vector<uint16_t>& passes)
{
    OmeZarrReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(store, error)) << error;
    ASSERT_EQ(reader.Metadata().SizeZ, sections);
    std::vector<uint16_t> plane(std::size_t(kStreamWidth) * kStreamHeight);
    for (int page = 0; page < reader.Frames(); ++page) {
        const int channel = page / sections, section = page % sections;
        ASSERT_TRUE(reader.ReadFrame(page, plane.data(), error)) << error;
        EXPECT_EQ(plane, StreamPlane(channel, section, passes[std::size_t(section)])) << "page " << page;
    }
    EXPECT_TRUE(reader.Notes().empty());
    EXPECT_TRUE(reader.CheckChunks(10).empty());
}

std::vector<uint8_t> ReadAll(int fd)
{
    std::vector<uint8_t> bytes(1 << 20);
    const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? std::size_t(n) : 0);
    return bytes;
}

} // namespace

TEST(OmeZarr3Store, AReaderSeesExactlyTheWholeSectionsAtEveryMoment)
{
    TempFolder folder;
    const std::string store = folder.Path("s.ome.zarr");
    const OmeZarrDescription d = StreamDescription();
    OmeZarrWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Create(store, d, error)) << error;
    std::vector<uint16_t> passes;
    int shardFd = -1;
    std::vector<uint8_t> shardSeen;
    for (int section = 0; section < 6; ++section) {
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_TRUE(writer.WritePlane(channel, section, StreamPlane(channel, section).data(), error)) << error;
        // Written but not yet counted: a reader sees the sections before it.
        ExpectWholeSections(store, section, passes);
        passes.push_back(0);
        ASSERT_TRUE(writer.SetSections(section + 1, d, error)) << error;
        ExpectWholeSections(store, section + 1, passes);
        if (section == 1) {
            shardFd = ::open((store + "/0/c/0/0/0/0").c_str(), O_RDONLY | O_CLOEXEC);
            shardSeen = ReadAll(shardFd);
        }
    }
    // Section 2 stored again (more frames averaged): its new chunks replace the old.
    ASSERT_TRUE(writer.WritePlane(0, 2, StreamPlane(0, 2, 5).data(), error) &&
                writer.WritePlane(1, 2, StreamPlane(1, 2, 5).data(), error))
        << error;
    ASSERT_TRUE(writer.SetSections(6, d, error)) << error;
    passes[2] = 5;
    ExpectWholeSections(store, 6, passes);
    // The chunks named by the index a reader read after two sections are the
    // same bytes after four more (the file it opened took new chunks and a new
    // index after them, once it was no longer the published shard).
    ASSERT_GE(shardFd, 0);
    const std::size_t indexBytes = 4 * 16 + 4;
    ASSERT_GT(shardSeen.size(), indexBytes);
    const std::vector<uint8_t> now = ReadAll(shardFd);
    ASSERT_GE(now.size(), shardSeen.size() - indexBytes);
    EXPECT_TRUE(std::equal(shardSeen.begin(), shardSeen.end() - std::ptrdiff_t(indexBytes), now.begin()));
    ::close(shardFd);
    ASSERT_TRUE(writer.Finish(error)) << error;
    ExpectWholeSections(store, 6, passes);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Root()))
        EXPECT_NE(entry.path().filename().string().rfind(".~", 0), 0u) << entry.path();
}

// A section averaged over many frames is stored again after each: its shard
// keeps the chunks in use, not every version of them.
TEST(OmeZarr3Store, ASectionStoredAgainAndAgainKeepsItsShardSmall)
{
    TempFolder folder;
    const std::string store = folder.Path("s.ome.zarr");
    const OmeZarrDescription d = StreamDescription();
    OmeZarrWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Create(store, d, error)) << error;
    std::vector<uint16_t> passes;
    for (int section = 0; section < 2; ++section) {
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_TRUE(writer.WritePlane(channel, section, StreamPlane(channel, section).data(), error)) << error;
        passes.push_back(0);
        ASSERT_TRUE(writer.SetSections(section + 1, d, error)) << error;
    }
    const std::string shard = store + "/0/c/0/0/0/0";
    const uint64_t twoSections = std::filesystem::file_size(shard);
    for (uint16_t pass = 1; pass <= 60; ++pass) {
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_TRUE(writer.WritePlane(channel, 1, StreamPlane(channel, 1, pass).data(), error)) << error;
        ASSERT_TRUE(writer.SetSections(2, d, error)) << error;
        passes[1] = pass;
        if (pass % 20 == 0) ExpectWholeSections(store, 2, passes);
        EXPECT_LE(std::filesystem::file_size(shard), 2 * twoSections) << "pass " << pass;
    }
    ASSERT_TRUE(writer.Finish(error)) << error;
    ExpectWholeSections(store, 2, passes);
    EXPECT_LE(std::filesystem::file_size(shard), 2 * twoSections);
}

// A copy in shards of one section of a store whose chunks come a section at a
// time: far more shards than a process may hold files open, written in turn.
TEST(OmeZarr3Store, ACopyIntoManyShardsKeepsFewFilesOpen)
{
    TempFolder folder;
    const std::string store = folder.Path("many.ome.zarr");
    OmeZarrDescription d;
    d.Image.SizeX = 12;
    d.Image.SizeY = 8;
    d.Image.Channels = {{"PMT0"}};
    OmeZarrWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Create(store, d, error)) << error;
    constexpr int kSections = 150;
    for (int section = 0; section < kSections; ++section) {
        const std::vector<uint16_t> plane(12 * 8, uint16_t(section));
        ASSERT_TRUE(writer.WritePlane(0, section, plane.data(), error)) << error;
    }
    ASSERT_TRUE(writer.SetSections(kSections, d, error) && writer.Finish(error)) << error;

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit few = before;
    few.rlim_cur = std::min<rlim_t>(before.rlim_cur, 64);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    std::ostringstream out, err;
    const int status = RunConvertCommand(store, folder.Path("copy.ome.zarr"), false, out, err, {3, 1});
    setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_EQ(status, 0) << err.str();

    OmeZarrReader reader;
    ASSERT_TRUE(reader.Open(folder.Path("copy.ome.zarr"), error)) << error;
    EXPECT_TRUE(reader.CheckChunks(5).empty());
    std::vector<uint16_t> plane(12 * 8);
    for (int section : {0, 77, kSections - 1}) {
        ASSERT_TRUE(reader.ReadFrame(section, plane.data(), error)) << error;
        EXPECT_EQ(plane, std::vector<uint16_t>(12 * 8, uint16_t(section)));
    }
}

TEST(OmeZarr3Store, TheMetadataNameTheAxesShardsAndCodecs)
{
    TempFolder folder;
    const std::string store = folder.Path("s.ome.zarr");
    const OmeZarrDescription d = StreamDescription();
    OmeZarrWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Create(store, d, error) && writer.WritePlane(0, 0, StreamPlane(0, 0).data(), error) &&
                writer.WritePlane(1, 0, StreamPlane(1, 0).data(), error) && writer.SetSections(1, d, error) &&
                writer.Finish(error))
        << error;
    const std::vector<uint8_t> groupBytes = test::ReadBytes(store + "/zarr.json");
    const nlohmann::json group = nlohmann::json::parse(groupBytes.begin(), groupBytes.end());
    EXPECT_EQ(group["node_type"], "group");
    const nlohmann::json& ome = group["attributes"]["ome"];
    EXPECT_EQ(ome["version"], "0.5");
    EXPECT_FALSE(ome["multiscales"][0].contains("version"));
    EXPECT_EQ(ome["multiscales"][0]["datasets"].size(), 2u);
    EXPECT_EQ(group["attributes"]["kestrava"]["sections"], 1);
    EXPECT_FALSE(std::filesystem::exists(store + "/.zattrs"));

    const std::vector<uint8_t> arrayBytes = test::ReadBytes(store + "/1/zarr.json");
    const nlohmann::json array = nlohmann::json::parse(arrayBytes.begin(), arrayBytes.end());
    EXPECT_EQ(array["dimension_names"], nlohmann::json({"c", "z", "y", "x"}));
    EXPECT_EQ(array["shape"], nlohmann::json({2, 1, 32, 256}));
    EXPECT_EQ(array["data_type"], "uint16");
    // A shard: one channel, four sections, the whole plane; its chunks one section's tile.
    EXPECT_EQ(array["chunk_grid"]["configuration"]["chunk_shape"], nlohmann::json({1, 4, 32, 256}));
    const nlohmann::json& sharding = array["codecs"][0];
    EXPECT_EQ(sharding["name"], "sharding_indexed");
    EXPECT_EQ(sharding["configuration"]["chunk_shape"], nlohmann::json({1, 1, 32, 256}));
    EXPECT_EQ(sharding["configuration"]["index_location"], "end");
    EXPECT_EQ(sharding["configuration"]["codecs"][1]["configuration"]["cname"], "zstd");
    EXPECT_EQ(sharding["configuration"]["codecs"][1]["configuration"]["shuffle"], "shuffle");
    EXPECT_EQ(sharding["configuration"]["index_codecs"][1]["name"], "crc32c");
}
