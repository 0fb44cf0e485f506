// Reads any input as a Zarr version 3 array's "zarr.json" and as a group's
// attributes. Whatever the bytes, accepted metadata is consistent (whole
// chunks in each shard, a bounded index), writes back as a document that reads
// the same, and the attributes convert between the two layouts without fault.
#include <cstdint>
#include <string>

#include "files/Zarr3Metadata.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrava::zarr;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string v2 = AttributesV2FromV3(text);
    if (!v2.empty()) FUZZ_CHECK(!AttributesV3FromV2(v2).empty());
    ArrayMeta meta;
    std::string error;
    if (!ParseArrayMetaV3(text, meta, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(meta.Format == 3 && !meta.Shape.empty() && meta.Shape.size() == meta.Chunks.size());
    FUZZ_CHECK(meta.BytesPerValue == 1 || meta.BytesPerValue == 2 || meta.BytesPerValue == 4);
    for (std::size_t k = 0; k < meta.Chunks.size(); ++k) {
        FUZZ_CHECK(meta.Chunks[k] > 0);
        if (!meta.Shard.empty()) FUZZ_CHECK(meta.Shard[k] % meta.Chunks[k] == 0);
    }
    FUZZ_CHECK(meta.DimensionNames.empty() || meta.DimensionNames.size() == meta.Shape.size());
    FUZZ_CHECK(ChunksInShard(meta) <= (std::uint64_t(1) << 20));
    ArrayMeta again;
    FUZZ_CHECK(ParseArrayMetaV3(ArrayMetaJsonV3(meta), again, error));
    FUZZ_CHECK(again.Shape == meta.Shape && again.Chunks == meta.Chunks && again.Shard == meta.Shard &&
               again.Compressed == meta.Compressed && again.FillValue == meta.FillValue);
    return 0;
}
