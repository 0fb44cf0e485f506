// OME-Zarr stores as the writer leaves them and the reader takes them back:
// every plane at every level and tile, chunks that libblosc alone decodes, a
// shape that never claims a chunk not yet written, and the 2 x 2 averages.
#include <blosc.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "files/OmeZarrReader.h"
#include "files/OmeZarrStore.h"
#include "files/ZarrPyramid.h"
#include "tests/files_image/ImageFileTestSupport.h"

using namespace kestrava;
using kestrava::test::TempFolder;

namespace {

// Parses the file afresh on each call, so a test sees the metadata as it stands on disk at that
// moment. Text that is not JSON makes parse throw, which fails the test.
nlohmann::json ReadJson(const std::string& path)
{
    const std::vector<uint8_t> bytes = kestrava::test::ReadBytes(path);
    return nlohmann::json::parse(bytes.begin(), bytes.end());
}

// Values that differ per channel, section, row and column and use every byte of the type.
std::vector<uint8_t> Plane(int width, int height, int bytes, int channel, int section)
{
    std::vector<uint8_t> plane(std::size_t(width) * height * bytes);
    for (int k = 0; k < width * height; ++k) {
        // The unsigned arithmetic wraps modulo 2^32. The factor is odd, so even the low byte
        // repeats only after 256 pixels. In 8-bit data a channel adds 239 and a section 25 modulo
        // 256, so the six planes of two channels and three sections start at 0, 25, 50, 239, 8 and
        // 33, and a swapped plane cannot compare equal.
        const uint32_t v = uint32_t(k * 2654435761u + channel * 7919u + section * 104729u);
        // Copies the first bytes of v as they lie in memory, the low ones on a little-endian
        // machine. The width must not exceed 4, the size of v.
        std::memcpy(&plane[std::size_t(k) * bytes], &v, std::size_t(bytes));
    }
    return plane;
}

// The three pixel sizes and the time step all differ, so a value stored under the wrong axis
// shows. Format and RowAxis keep their defaults; a test that needs others sets them before Create.
OmeZarrDescription Description(int width, int height, int bytes, bool time)
{
    OmeZarrDescription d;
    d.Image.SizeX = width;
    d.Image.SizeY = height;
    d.Image.Channels = {{"PMT0"}, {"PMT1"}};
    d.Image.PhysicalSizeX = 0.5;
    d.Image.PhysicalSizeY = 2.5;
    d.Image.PhysicalSizeZ = 3.0;
    d.Image.TimeIncrementSeconds = 1.25;
    d.TimeAxis = time;
    d.BytesPerPixel = bytes;
    return d;
}

// The chunk file decoded by libblosc alone.
std::vector<uint8_t> DecodedChunk(const std::string& path, std::size_t bytes)
{
    const std::vector<uint8_t> stored = kestrava::test::ReadBytes(path);
    std::vector<uint8_t> decoded(bytes);
    // The _ctx call needs no blosc_init and returns the number of bytes decoded, or zero or less
    // on failure. EXPECT is used because ASSERT cannot return from a function with a value; after
    // a failure the caller still gets a buffer of the full size.
    EXPECT_EQ(blosc_decompress_ctx(stored.data(), decoded.data(), decoded.size(), 1), int(bytes)) << path;
    return decoded;
}

bool LeftoverTemporaries(const std::filesystem::path& folder)
{
    // Searching backwards from position 0 can match only at the start of the name: ".~x" counts,
    // "x.~" does not. The walk is recursive because chunks lie in nested folders.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind(".~", 0) == 0) return true;
    return false;
}

} // namespace

// Writes two channels of three sections, closes the store, opens it with the reader and compares
// every page with a freshly generated plane. An ASSERT that fails ends the whole test, so the
// remaining cases do not run.
TEST(OmeZarrStore, EveryPlaneReadsBackAtEveryTileWithItsAxesAndSizes)
{
    // The levels are the expected count, full size included: 1500 halves to 750, 375 and then
    // below 256, which makes four. Only the last two cases name their row axis; the others take
    // 'y'.
    const struct {
        const char* name;
        int width, height, bytes;
        bool time;
        int levels;
        char rows = 'y';
    } cases[] = {
        {"8-bit, one tile, no smaller level", 200, 120, 1, false, 1},
        {"16-bit, two tiles across, four levels", 1500, 700, 2, false, 4},
        {"32-bit, three rows, a time series", 257, 3, 4, true, 2},
        // 1500 lines: chunks of 750, so no chunk holds lines of two sections.
        {"a line scan, its lines on the time axis", 1100, 1500, 2, false, 4, 't'},
        {"an XZ image, its rows on the z axis", 300, 40, 2, false, 2, 'z'},
    };
    // Version 3 with shards of two sections: the third section starts a second shard.
    for (const auto& c : cases)
      for (const int version : {2, 3}) {
        SCOPED_TRACE(std::string(c.name) + ", Zarr " + std::to_string(version));
        TempFolder folder;
        const std::string store = folder.Path("s.ome.zarr");
        OmeZarrDescription d = Description(c.width, c.height, c.bytes, c.time);
        d.Format = {version, 2};
        d.RowAxis = c.rows;
        if (c.rows == 't') d.Image.RowIntervalSeconds = 0.002;
        OmeZarrWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Create(store, d, error)) << error;
        for (int section = 0; section < 3; ++section)
            for (int channel = 0; channel < 2; ++channel)
                ASSERT_TRUE(writer.WritePlane(channel, section,
                                              Plane(c.width, c.height, c.bytes, channel, section).data(), error))
                    << error;
        // The section count is set after the planes are written and before Finish. The && stops at
        // the first failure, so the message printed belongs to the call that failed.
        ASSERT_TRUE(writer.SetSections(3, d, error) && writer.Finish(error)) << error;
        EXPECT_EQ(writer.Levels(), c.levels);
        EXPECT_FALSE(LeftoverTemporaries(folder.Root()));

        OmeZarrReader reader;
        ASSERT_TRUE(reader.Open(store, error)) << error;
        const ImageMetadata& m = reader.Metadata();
        EXPECT_EQ(m.SizeC, 2);
        EXPECT_EQ(m.SizeY, c.height);
        // Sections land on the time axis either when the description asks for it or when the rows
        // are themselves time, so the line scan counts here although its time flag is false.
        const bool timePoints = c.time || c.rows == 't';
        EXPECT_EQ(timePoints ? m.SizeT : m.SizeZ, 3);
        EXPECT_EQ(m.PhysicalSizeX, 0.5);
        // A line scan's rows are time; an XZ image's one focus step apart.
        EXPECT_EQ(m.PhysicalSizeY, c.rows == 't' ? 0.0 : c.rows == 'z' ? 3.0 : 2.5);
        EXPECT_EQ(m.RowIntervalSeconds, c.rows == 't' ? 0.002 : 0.0);
        if (c.rows != 't') {
            EXPECT_EQ(m.PhysicalSizeZ, 3.0);
        }
        EXPECT_EQ(m.Channels[1].Name, "PMT1");
        // One buffer serves all pages. A page left partly unread would keep bytes of the one
        // before, which differ, and so fail the comparison.
        std::vector<uint8_t> read(std::size_t(c.width) * c.height * c.bytes);
        for (int page = 0; page < reader.Frames(); ++page) {
            const ImagePlane& p = m.Planes[page];
            ASSERT_TRUE(reader.ReadFrame(page, read.data(), error)) << error;
            // The expected plane is chosen by the channel and section that the page's own metadata
            // names, so the test does not depend on the order in which the reader lists pages.
            EXPECT_EQ(read, Plane(c.width, c.height, c.bytes, p.TheC, timePoints ? p.TheT : p.TheZ)) << "page " << page;
        }
        EXPECT_TRUE(reader.Notes().empty());
        EXPECT_TRUE(reader.CheckChunks(10).empty());
        EXPECT_EQ(reader.ZarrVersion(), version);
      }
}

// Only channel 1 of section 0 is written, and its chunks are read without SetSections or Finish:
// WritePlane alone must leave complete chunk files at both levels.
TEST(OmeZarrStore, ChunksDecodeWithLibbloscAloneAndLevelsAreTwoByTwoAverages)
{
    TempFolder folder;
    const std::string store = folder.Path("s.ome.zarr");
    const int width = 600, height = 300; // level 1: 300 x 150
    const OmeZarrDescription d = Description(width, height, 2, false);
    OmeZarrWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Create(store, d, error)) << error;
    const std::vector<uint8_t> plane = Plane(width, height, 2, 1, 0);
    ASSERT_TRUE(writer.WritePlane(1, 0, plane.data(), error)) << error;
    // The path is level, channel, section, then the chunk's row and column. The 600 x 300 plane
    // fits one chunk, so the decoded bytes are the plane itself, row after row.
    EXPECT_EQ(DecodedChunk(store + "/0/1/0/0/0", plane.size()), plane);
    std::vector<uint16_t> level1(300 * 150);
    const auto* values = reinterpret_cast<const uint16_t*>(plane.data());
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 300; ++x) {
            // Four 16-bit values can add up to 262140, so the sum needs more than 16 bits. Both
            // sides are even here, so every block has its four pixels.
            const uint32_t sum = values[2 * y * width + 2 * x] + values[2 * y * width + 2 * x + 1] +
                                 values[(2 * y + 1) * width + 2 * x] + values[(2 * y + 1) * width + 2 * x + 1];
            // Adding 2 before the division rounds halves up: a sum of 6 gives 2, a sum of 5 gives
            // 1.
            level1[y * 300 + x] = uint16_t((sum + 2) / 4);
        }
    EXPECT_EQ(DecodedChunk(store + "/1/1/0/0/0", level1.size() * 2), test::AsBytes(level1));
}

TEST(OmeZarrStore, TheShapeCountsOnlySectionsWhoseChunksAreWritten)
{
    TempFolder folder;
    const std::string store = folder.Path("s.ome.zarr");
    const OmeZarrDescription d = Description(512, 64, 2, false); // level 1: 256 x 32
    OmeZarrWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Create(store, d, error)) << error;
    ASSERT_EQ(writer.Levels(), 2);
    // The shape is channels, sections, height, width. A new store has zero sections, so a reader
    // would look for no chunk yet.
    EXPECT_EQ(ReadJson(store + "/0/.zarray")["shape"], nlohmann::json({2, 0, 64, 512}));
    // An ASSERT inside the lambda leaves only the lambda; the failure is recorded but the test
    // goes on.
    const auto writeSection = [&](int section) {
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_TRUE(writer.WritePlane(channel, section, Plane(512, 64, 2, channel, section).data(), error))
                << error;
    };
    writeSection(0);
    EXPECT_EQ(ReadJson(store + "/0/.zarray")["shape"], nlohmann::json({2, 0, 64, 512})); // not yet told
    ASSERT_TRUE(writer.SetSections(1, d, error)) << error;
    EXPECT_EQ(ReadJson(store + "/0/.zarray")["shape"], nlohmann::json({2, 1, 64, 512}));
    EXPECT_EQ(ReadJson(store + "/1/.zarray")["shape"], nlohmann::json({2, 1, 32, 256}));
    EXPECT_EQ(ReadJson(store + "/.zattrs")["kestrava"]["sections"], 1);
    // The full-size level follows every section; the smaller level and the
    // attributes, which list every section, follow as the count doubles, and at the end.
    for (int section = 1; section < 3; ++section) {
        writeSection(section);
        ASSERT_TRUE(writer.SetSections(section + 1, d, error)) << error;
    }
    EXPECT_EQ(ReadJson(store + "/0/.zarray")["shape"], nlohmann::json({2, 3, 64, 512}));
    // The smaller level was brought up to date at counts 1 and 2 and would next be at 4, so at 3
    // sections it lags by one. It claims too few sections, never one without its chunks.
    EXPECT_EQ(ReadJson(store + "/1/.zarray")["shape"], nlohmann::json({2, 2, 32, 256}));
    EXPECT_EQ(ReadJson(store + "/.zattrs")["kestrava"]["sections"], 2);
    // Finish brings the lagging level and the attributes up to the last section count.
    ASSERT_TRUE(writer.Finish(error)) << error;
    EXPECT_EQ(ReadJson(store + "/1/.zarray")["shape"], nlohmann::json({2, 3, 32, 256}));
    EXPECT_EQ(ReadJson(store + "/.zattrs")["kestrava"]["sections"], 3);
}

// The 1000 x 100 image gives 500 x 50 and 250 x 25, where halving ends; 256 x 256 is already small
// enough to have no further level.
TEST(ZarrPyramid, LevelsHalveDownTo256AndOddEdgesAverageWhatTheyHave)
{
    const std::vector<zarr::LevelSize> levels = zarr::PyramidLevels(1000, 100);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[1].Width, 500u);
    EXPECT_EQ(levels[2].Width, 250u);
    EXPECT_EQ(levels[2].Height, 25u);
    EXPECT_EQ(zarr::PyramidLevels(256, 256).size(), 1u);

    // A 3 x 3 image halves to 2 x 2, its sides rounded up. The four results cover a full block,
    // the two pixels left at the right edge, the two at the bottom and the single corner pixel.
    const uint16_t in[9] = {0, 2, 10, //
                            1, 3, 11, //
                            7, 8, 65535};
    uint16_t out[4] = {};
    zarr::HalveImage(in, 3, 3, 2, out);
    EXPECT_EQ(out[0], 2);     // (0 + 2 + 1 + 3) / 4 = 1.5, half up
    EXPECT_EQ(out[1], 11);    // (10 + 11) / 2 = 10.5, half up
    EXPECT_EQ(out[2], 8);     // (7 + 8) / 2 = 7.5
    EXPECT_EQ(out[3], 65535); // no overflow
}
