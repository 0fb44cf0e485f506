/*
 * Checks the file count and the sizes of a dataset, then hands it to the maker of its format's
 * writer. The count comes first, because the later message and the single-file formats read
 * files.front().
 */
#include "files/DatasetWriter.h"

#include "files/DatasetWriterFormats.h"

namespace kestrava {

std::unique_ptr<DatasetWriter> CreateDatasetWriter(DatasetFormat format, const std::vector<std::string>& files,
                                                   const ImageMetadata& dataset, std::string& error,
                                                   const zarr::StoreFormat& storeFormat)
{
    // Three channels need 3 files as an OME-TIFF set and 1 in the other formats; no channels still
    // counts as 1, so that case reaches the check below.
    const std::size_t expected = format == DatasetFormat::OmeTiffSet ? std::max<std::size_t>(dataset.Channels.size(), 1) : 1;
    if (files.size() != expected) {
        error = "A dataset of " + std::to_string(dataset.Channels.size()) + " channel(s) in this format is " +
                std::to_string(expected) + " file(s), not " + std::to_string(files.size());
        return nullptr;
    }
    // SizeZ and SizeT are not checked here, since DatasetPlaneGrid raises them to at least 1.
    if (dataset.SizeX < 1 || dataset.SizeY < 1 || dataset.Channels.empty()) {
        error = "Unable to create " + files.front() + ": a dataset needs a frame size and a channel";
        return nullptr;
    }
    switch (format) {
    case DatasetFormat::OmeZarr: return CreateOmeZarrDatasetWriter(files.front(), dataset, error, storeFormat);
    case DatasetFormat::OmeTiffSet: return CreateOmeTiffSetWriter(files, dataset, error);
    case DatasetFormat::ImageJStack: return CreateImageJStackWriter(files.front(), dataset, error);
    }
    return nullptr;
}

} // namespace kestrava
