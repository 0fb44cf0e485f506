#pragma once
// Writes a dataset, its pages read one at a time from any source, into the
// files a target name stands for: one file that holds every channel (an
// OME-TIFF, an ImageJ hyperstack ".tif"), or one file per channel for a format
// that holds one (STK, PIC), named as the export names channel files. Each
// file's pages are in the order its format lays planes out, and each carries
// as much of the dataset's metadata as its format holds.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/ImageFile.h"

namespace kestrava {

struct DatasetPages {
    ImageMetadata Metadata; // sizes in um; one plane per page, in page order
    uint32_t Width = 0, Height = 0, BitsPerSample = 16, Components = 1;
    uint64_t FrameBytes = 0; // of one page as stored
    int Pages = 0;
    std::string Name; // the source as the user knows it
    // Reads page `page` (from 0) into `pixels`, resized to hold it.
    std::function<bool(int page, std::vector<uint8_t>& pixels, std::string& error)> Read;
    // For a source whose pixel sizes name no length: its resolution fields as
    // they are. Unset: none.
    std::function<void(TImageFile&)> KeepResolutions;
};

// The dataset as far as its planes hold: when they do not name every plane of
// its sizes once (a description the reader has already named as ignored),
// every page is a section of one channel; channels it does not name are named
// by their number.
ImageMetadata ConsistentDataset(const ImageMetadata& m, int pages);

// The files `output` stands for: itself, or one per channel when its format
// holds one channel ("copy.stk" of channels PMT0 and PMT1: "copy.PMT0.stk",
// "copy.PMT1.stk").
std::vector<std::string> DatasetFileNames(const DatasetPages& source, const std::string& output);

// Writes the dataset into written[i], the file the user knows as targets[i]
// (as DatasetFileNames gives them). False with the reason.
bool WriteDatasetFiles(const DatasetPages& source, const std::vector<std::string>& written,
                       const std::vector<std::string>& targets, std::string& error);

} // namespace kestrava
