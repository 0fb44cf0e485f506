// Zarr version 3 stores damaged or lying: info names the shard or chunk and
// the damage, convert reads what is whole (a missing shard, or one whose index
// cannot be read, reads as the fill value and is named), and a zarr.json
// whose codecs cannot be read is refused naming the field.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "files/ImageFileCommands.h"
#include "files/OmeZarrReader.h"
#include "files/OmeZarrStore.h"
#include "files/Zarr3ShardIndex.h"
#include "tests/files_image/ImageFileTestSupport.h"

using namespace kestrava;
using kestrava::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// The planes written and the buffers read back both take their size from here; a page is 1200
// pixels.
constexpr int kShardedWidth = 40, kShardedHeight = 30;

// A 2-channel, 3-section store in shards of 2 sections (level 0 only), plane
// (channel c, section s) holding 3c + s + 1 everywhere.
std::string WriteShardedStore(const TempFolder& folder)
{
    const std::string store = folder.Path("s.ome.zarr");
    OmeZarrDescription d;
    d.Image.SizeX = kShardedWidth;
    d.Image.SizeY = kShardedHeight;
    d.Image.Channels = {{"PMT0"}, {"PMT1"}};
    // Version 3 with two sections to a shard. Three sections therefore give each channel two
    // shards: c/0/0/0/0 holds sections 0 and 1 of channel 0, and c/0/1/0/0 holds section 2 alone.
    d.Format = {3, 2};
    OmeZarrWriter writer;
    std::string error;
    EXPECT_TRUE(writer.Create(store, d, error)) << error;
    for (int section = 0; section < 3; ++section)
        for (int channel = 0; channel < 2; ++channel) {
            // Values run from 1 to 6 and are never 0, so a 0 read back can only be the fill value.
            const std::vector<uint16_t> plane(kShardedWidth * kShardedHeight, uint16_t(channel * 3 + section + 1));
            EXPECT_TRUE(writer.WritePlane(channel, section, plane.data(), error)) << error;
        }
    // The section count is set once all planes are written, and Finish runs only if that worked,
    // so error belongs to the step that failed.
    EXPECT_TRUE(writer.SetSections(3, d, error) && writer.Finish(error)) << error;
    return store;
}

void EditStoreJson(const std::string& path, const std::function<void(nlohmann::json&)>& edit)
{
    const std::vector<uint8_t> bytes = test::ReadBytes(path);
    // The file is parsed, changed in memory and written back whole, so an edit can reach any
    // member without depending on how the text is laid out.
    nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end());
    edit(doc);
    const std::string text = doc.dump(2);
    test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The shard's index replaced by one whose first chunk lies beyond the shard's end (its checksum right).
void PointShardOutside(const std::string& shard)
{
    std::vector<uint8_t> bytes = test::ReadBytes(shard);
    // Two chunks take 16 bytes each and the checksum 4, which makes the 36 bytes named in the
    // message for the shard that was cut short.
    const std::size_t indexBytes = std::size_t(zarr::ShardIndexBytes(2, true));
    // Each entry is an offset and a length. Chunk 0 is put at 1 << 30 = 1073741824 with 100 bytes,
    // the numbers info must print. With a right checksum the reader gets past that test and has to
    // check the range itself.
    const std::vector<uint8_t> index = zarr::EncodeShardIndex({{1u << 30, 100}, {0, 10}}, true);
    // The index sits at the end of the shard, so overwriting the last 36 bytes leaves the chunks
    // and the file size as they were.
    std::copy(index.begin(), index.end(), bytes.end() - std::ptrdiff_t(indexBytes));
    test::WriteBytes(shard, bytes);
}

void FlipShardIndexByte(const std::string& shard)
{
    std::vector<uint8_t> bytes = test::ReadBytes(shard);
    // The last 4 bytes are the checksum and the 16 before them the second chunk's entry, so the
    // tenth byte from the end lies in that entry. The checksum stays as it was and no longer
    // matches.
    bytes[bytes.size() - 10] ^= 0x40;
    test::WriteBytes(shard, bytes);
}

uint16_t FirstPixelOf(OmeZarrReader& reader, int page)
{
    // The buffer starts as zeros, the same as the fill value, so a failed read could pass for a
    // filled page; the check on ReadFrame tells the two apart. One pixel is enough because each
    // plane holds a single value.
    std::vector<uint16_t> plane(kShardedWidth * kShardedHeight);
    std::string error;
    EXPECT_TRUE(reader.ReadFrame(page, plane.data(), error)) << error;
    return plane[0];
}

} // namespace

TEST(OmeZarr3Damage, InfoNamesTheShardOrChunkAndReadingKeepsWhatIsWhole)
{
    // Pages in the order Z, C: page = 3c + s. Each case: what info lists, and
    // the pages that then read as the fill value 0 (the others hold 3c + s + 1).
    const struct {
        // The damage function is given the store's path. The filled pages follow from the shard:
        // c/1/0/0/0 holds channel 1, sections 0 and 1, so pages 3 * 1 + 0 and 3 * 1 + 1 are lost.
        const char* name;
        std::function<void(const std::string&)> damage;
        const char* listed;
        std::vector<int> filled;
    } cases[] = {
        {"an index that fails its checksum", [](const std::string& s) { FlipShardIndexByte(s + "/0/c/0/0/0/0"); },
         "Shard c/0/0/0/0: damaged: the shard's index fails its checksum (its chunks read as the fill value 0)",
         {0, 1}},
        {"an index pointing past the shard's end", [](const std::string& s) { PointShardOutside(s + "/0/c/1/0/0/0"); },
         "Shard c/1/0/0/0: damaged: the shard's index places chunk 0 at bytes 1073741824 + 100, outside the shard",
         {3, 4}},
        {"a shard cut to less than its index",
         [](const std::string& s) { fs::resize_file(s + "/0/c/1/1/0/0", 20); },
         "Shard c/1/1/0/0: damaged: the shard of 20 bytes is too short for its index of 36 bytes", {5}},
        {"a missing shard", [](const std::string& s) { fs::remove(s + "/0/c/0/1/0/0"); },
         "Shard c/0/1/0/0: missing (its chunks read as the fill value 0)", {2}},
        {"a shape claiming sections never written",
         [](const std::string& s) {
             // Axis 1 is the section, so the shape now claims 5 sections instead of 3 and a
             // channel spans 5 pages. Sections 3 and 4 were never written, hence pages 3 and 4 of
             // channel 0 and 8 and 9 of channel 1.
             EditStoreJson(s + "/0/zarr.json", [](nlohmann::json& meta) { meta["shape"][1] = 5; });
         },
         "Shard c/0/2/0/0: missing", {3, 4, 8, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string store = WriteShardedStore(folder);
        c.damage(store);
        const test::CommandRun info = test::RunInfo(store);
        // Damage of this kind does not make info fail: the list goes to the output, a warning to
        // the error stream, and the status stays 0.
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(c.listed), std::string::npos) << info.out;
        EXPECT_NE(info.err.find("missing or damaged chunks"), std::string::npos) << info.err;

        OmeZarrReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(store, error)) << error;
        for (int page = 0; page < reader.Frames(); ++page) {
            const bool filled = std::find(c.filled.begin(), c.filled.end(), page) != c.filled.end();
            // The split uses the SizeZ just read, not 3, because the last case changes it. Page 5
            // is channel 1, section 2 (value 6) with 3 sections, but channel 1, section 0 (value
            // 4) with 5.
            const int channel = page / reader.Metadata().SizeZ, section = page % reader.Metadata().SizeZ;
            EXPECT_EQ(FirstPixelOf(reader, page), filled ? 0 : 3 * channel + section + 1) << "page " << page;
        }
        // A caller that receives zeros needs the notes to tell lost data from measured zeros.
        EXPECT_FALSE(reader.Notes().empty());
    }
}

TEST(OmeZarr3Damage, ConvertCopiesWhatIsWholeAndNamesWhatItLeftOut)
{
    TempFolder folder;
    const std::string store = WriteShardedStore(folder);
    FlipShardIndexByte(store + "/0/c/1/0/0/0");   // channel 1, sections 1-2
    fs::remove(store + "/0/c/0/1/0/0");      // channel 0, section 3
    // A TIFF has to hold every page, so lost sections are written as zeros, named in the messages,
    // and the command succeeds.
    const test::CommandRun tiff = test::RunConvert(store, folder.Path("out.tif"));
    EXPECT_EQ(tiff.status, 0) << tiff.err;
    EXPECT_NE(tiff.err.find("shard c/1/0/0/0 is damaged (the shard's index fails its checksum)"), std::string::npos)
        << tiff.err;
    EXPECT_NE(tiff.err.find("shard c/0/1/0/0 is missing"), std::string::npos) << tiff.err;

    std::ostringstream out, err;
    const std::string copy = folder.Path("copy.ome.zarr");
    // The command is called directly to choose the output format, here Zarr version 2. A store can
    // lack chunks, so lost sections are left out instead of being filled with zeros, and the
    // status is 1 to say the copy is incomplete.
    EXPECT_EQ(RunConvertCommand(store, copy, false, out, err, {2, 32}), 1);
    EXPECT_NE(err.str().find("shard c/1/0/0/0 is damaged (the shard's index fails its checksum): its chunks read as "
                             "the fill value 0: left out of the copy"),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("was written without the"), std::string::npos) << err.str();
    // The copy holds what was whole, and lacks the rest as chunks of its own.
    const test::CommandRun copied = test::RunInfo(copy);
    EXPECT_NE(copied.out.find("Format: OME-Zarr (NGFF 0.4, Zarr 2)"), std::string::npos) << copied.out;
    // Version 2 chunks hold one section each, so the damaged shard of two sections becomes two
    // missing chunks, 1/0 and 1/1, and the missing shard with its single section becomes 0/2.
    for (const char* chunk : {"Chunk 0/2/0/0: missing", "Chunk 1/0/0/0: missing", "Chunk 1/1/0/0: missing"})
        EXPECT_NE(copied.out.find(chunk), std::string::npos) << chunk << "\n" << copied.out;
    EXPECT_EQ(copied.out.find("Chunk 0/0/0/0"), std::string::npos) << copied.out;
    OmeZarrReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(copy, error)) << error;
    EXPECT_EQ(FirstPixelOf(reader, 1), 2); // channel 0, section 2
    EXPECT_EQ(FirstPixelOf(reader, 5), 6); // channel 1, section 3
}

TEST(OmeZarr3Damage, CodecsThatLieOrCannotBeReadAreNamed)
{
    // The edits go through codecs[0], the sharding codec; entry 1 of its inner codecs is Blosc.
    // Erasing that entry leaves compressed bytes declared as raw, which shows only when a chunk is
    // read, so this store still opens. The other three are refused on opening.
    const struct {
        const char* name;
        std::function<void(nlohmann::json&)> edit;
        bool opens;
        const char* message;
    } cases[] = {
        {"chunks said to be raw are Blosc frames",
         [](nlohmann::json& m) { m["codecs"][0]["configuration"]["codecs"].erase(1); }, true,
         "Chunk 0/0/0/0 (shard c/0/0/0/0): of the wrong length"},
        {"a codec this reader does not take",
         [](nlohmann::json& m) { m["codecs"][0]["configuration"]["codecs"][1]["name"] = "gzip"; }, false,
         "is not one this reader takes (blosc)"},
        {"shards that do not hold whole chunks",
         [](nlohmann::json& m) { m["codecs"][0]["configuration"]["chunk_shape"][2] = 7; }, false,
         "the shard shape does not hold whole chunks along axis 2"},
        {"a floating-point type", [](nlohmann::json& m) { m["data_type"] = "float32"; }, false,
         "data_type \"float32\" is not uint8, uint16 or uint32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string store = WriteShardedStore(folder);
        EditStoreJson(store + "/0/zarr.json", c.edit);
        const test::CommandRun info = test::RunInfo(store);
        EXPECT_EQ(info.status, c.opens ? 0 : 1);
        // A store that opens has its damage listed in the output; a refused one is explained on
        // the error stream.
        EXPECT_NE((c.opens ? info.out : info.err).find(c.message), std::string::npos) << info.out << info.err;
        // Conversion fails even for the store that opens: a chunk of the wrong length stops it,
        // whereas an unreadable shard index only yields fill values.
        EXPECT_EQ(test::RunConvert(store, folder.Path("out.tif")).status, 1);
        EXPECT_FALSE(fs::exists(folder.Path("out.tif")));
    }
}

TEST(OmeZarr3Damage, AxesNamedOtherwiseByTheArrayAreNoted)
{
    TempFolder folder;
    const std::string store = WriteShardedStore(folder);
    // The second axis is called t here where the image calls it z. The shape is unchanged, so the
    // store stays readable and the difference earns a note, not a refusal.
    EditStoreJson(store + "/0/zarr.json",
                  [](nlohmann::json& meta) { meta["dimension_names"] = {"c", "t", "y", "x"}; });
    const test::CommandRun info = test::RunInfo(store);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Note: " + store + "/0/zarr.json: dimension_names differ from the image's axes"),
              std::string::npos)
        << info.out;
}
