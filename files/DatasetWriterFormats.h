/*
 * Declares the makers of the three dataset writers, each of which creates its output at once and
 * returns null, with the reason in `error`, when that fails.
 */
#pragma once
// The dataset writer of each format (CreateDatasetWriter chooses among them).

#include <memory>
#include <string>
#include <vector>

#include "files/DatasetPlaneGrid.h"
#include "files/DatasetWriter.h"

namespace kestrava {

std::unique_ptr<DatasetWriter> CreateOmeZarrDatasetWriter(const std::string& target, const ImageMetadata& planned,
                                                          std::string& error, const zarr::StoreFormat& format);
// `files` is in channel order: the planes of channel c go to files[c].
std::unique_ptr<DatasetWriter> CreateOmeTiffSetWriter(const std::vector<std::string>& files,
                                                      const ImageMetadata& planned, std::string& error);
std::unique_ptr<DatasetWriter> CreateImageJStackWriter(const std::string& file, const ImageMetadata& planned,
                                                       std::string& error);

} // namespace kestrava
