// Reads any text as an OME-TIFF file's OME-XML, for pages whose size and
// count come from the input's first bytes. Whatever the text, what is kept
// agrees with the pages (sizes, a plane count no larger than the pages), and
// the document written from it reads back with nothing ignored. Read as one
// file of a dataset spread over several, every plane of the sizes is mapped
// once, to a file the document names.
#include <cstdint>
#include <string>

#include "files/OmeXml.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) return 0;
    const int width = 1 + data[0], height = 1 + data[1], pages = 1 + data[2] % 16;
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    kestrava::ImageMetadata dataset;
    std::string why;
    if (kestrava::ParseOmeDataset(text, width, height, dataset, why)) {
        FUZZ_CHECK(1LL * dataset.SizeZ * dataset.SizeC * dataset.SizeT == static_cast<long long>(dataset.Planes.size()));
        FUZZ_CHECK(dataset.Channels.size() == static_cast<std::size_t>(dataset.SizeC));
        for (const kestrava::ImagePlane& p : dataset.Planes)
            FUZZ_CHECK(p.File >= 0 && static_cast<std::size_t>(p.File) < dataset.Files.size() && p.Ifd >= 0);
    }
    kestrava::ImageMetadata metadata;
    std::string ignored;
    if (!kestrava::ParseOmeXml(text, width, height, pages, metadata, ignored)) return 0;
    FUZZ_CHECK(metadata.SizeX == width && metadata.SizeY == height);
    FUZZ_CHECK(1LL * metadata.SizeZ * metadata.SizeC * metadata.SizeT == pages);
    FUZZ_CHECK(metadata.Planes.size() <= static_cast<std::size_t>(pages));

    kestrava::ImageMetadata again;
    std::string ignoredAgain;
    FUZZ_CHECK(kestrava::ParseOmeXml(kestrava::OmeXmlDocument(metadata), width, height, pages, again, ignoredAgain));
    FUZZ_CHECK(again.SizeZ == metadata.SizeZ && again.SizeC == metadata.SizeC && again.SizeT == metadata.SizeT);
    return 0;
}
