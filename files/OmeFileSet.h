#pragma once
// The files of one OME dataset spread over several OME-TIFFs (an export's
// channel files), opened from any one of them: the dataset as a whole, each
// of its planes read from the file and page that hold it.

#include <memory>
#include <string>
#include <vector>

#include "files/ImageFile.h"

namespace kestrava {

class OmeFileSet {
public:
    // True when `source`, opened from `path`, is one file of a set and every
    // other file of the set lies beside it with the pages its document maps to
    // it. False otherwise; `note` then says why when the document names a set
    // that cannot be read whole (a missing file), and is empty when it names none.
    bool Open(TImageFile& source, const std::string& path, std::string& note);

    // The whole dataset: one plane per page of the set, in plane order; it
    // names no files, as a copy of it holds all its planes.
    const ImageMetadata& Metadata() const { return dataset_; }

    // Reads the dataset's page `page` (from 0).
    bool LoadPage(int page, std::vector<uint8_t>& pixels, std::string& why);

private:
    bool OpenSibling(const TImageFile& source, const std::string& folder, const DatasetFile& named,
                     std::string& note);

    ImageMetadata dataset_;
    std::vector<ImagePlane> where_; // per page: its file and frame
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<TImageFile>> owned_;
    std::vector<TImageFile*> files_; // files_[0] is the source
    uint32_t width_ = 0, height_ = 0;
};

} // namespace kestrava
