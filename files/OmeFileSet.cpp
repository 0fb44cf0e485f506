/*
 * Opens the files of one OME dataset from any one of them and then serves the dataset's pages by
 * number. Open turns the source's description into a map from planes to files and pages, opens the
 * sibling files in the order the map numbers them, and checks the map against their page counts
 * before storing it. LoadPage goes through the stored map to a file and a frame. The lists of
 * files and of names share one index, a plane's File, so both grow together. The source is only
 * borrowed and must outlive the set; the siblings are owned.
 */
#include "files/OmeFileSet.h"

#include <algorithm>

#include "files/OmeXml.h"

namespace kestrava {

namespace {

// A name from a file never leads out of the set's folder.
bool PlainFileName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string FolderPart(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

bool OmeFileSet::Open(TImageFile& source, const std::string& path, std::string& note)
{
    note.clear();
    ImageMetadata dataset;
    std::string why;
    if (!ParseOmeDataset(source.Description(), int(source.FrameWidth()), int(source.FrameHeight()), dataset, why)) {
        if (!why.empty()) note = "OME-XML of a dataset spread over files with " + why + ": only this file's planes are read";
        return false;
    }
    files_ = {&source};
    width_ = source.FrameWidth();
    height_ = source.FrameHeight();
    names_ = {path};
    // Entry 0 is the source itself, already in both lists, so siblings start at 1 and land at the
    // index their planes carry.
    for (std::size_t f = 1; f < dataset.Files.size(); ++f)
        if (!OpenSibling(source, FolderPart(path), dataset.Files[f], note)) return false;
    for (const ImagePlane& p : dataset.Planes) {
        if (p.Ifd >= files_[std::size_t(p.File)]->NumFrames()) {
            note = "OME-XML whose TiffData point past the pages of " + names_[std::size_t(p.File)] +
                   ": only this file's planes are read";
            return false;
        }
    }
    // The map is copied before File and Ifd are zeroed below; the published dataset describes its
    // planes without files.
    where_ = dataset.Planes;
    dataset.Files.clear();
    dataset.OwnFile = 0;
    for (ImagePlane& p : dataset.Planes) p.File = p.Ifd = 0;
    dataset_ = std::move(dataset);
    return true;
}

// The file must be the one the set names (its own document carries the UUID)
// and hold pages of the source's size.
bool OmeFileSet::OpenSibling(const TImageFile& source, const std::string& folder, const DatasetFile& named,
                             std::string& note)
{
    const auto refuse = [&note, &named](const std::string& what) {
        note = "OME-XML whose TiffData point at " + what + " of the set (" + named.Name +
               "): only this file's planes are read";
        return false;
    };
    if (!PlainFileName(named.Name)) return refuse("a file outside the folder");
    const std::string path = folder + named.Name;
    auto file = std::make_unique<TImageFile>();
    if (!file->OpenFile(path)) return refuse("a missing file");
    // The UUID is looked for as plain text in the sibling's description, without parsing it; an
    // entry with no UUID cannot be checked and is refused.
    if (named.Uuid.empty() || file->Description().find(named.Uuid) == std::string::npos)
        return refuse("a file that is not the one");
    if (file->FrameWidth() != source.FrameWidth() || file->FrameHeight() != source.FrameHeight() ||
        file->PixelDepth() != source.PixelDepth() || file->ComponentsPerPixel() != source.ComponentsPerPixel())
        return refuse("a file of another page size");
    // The raw pointer is taken before the move; the file object stays where it is when its owner
    // moves.
    files_.push_back(file.get());
    names_.push_back(path);
    owned_.push_back(std::move(file));
    return true;
}

bool OmeFileSet::LoadPage(int page, std::vector<uint8_t>& pixels, std::string& why)
{
    const ImagePlane& at = where_[std::size_t(page)];
    TImageFile& file = *files_[std::size_t(at.File)];
    // Ifd counts from 0 and frames from 1, so Ifd 0 is loaded as frame 1.
    if (LoadFrameGrowingBuffer(file, at.Ifd + 1, pixels)) {
        if (file.FrameWidth() == width_ && file.FrameHeight() == height_) return true;
        why = "frame " + std::to_string(at.Ifd + 1) + " of " + names_[std::size_t(at.File)] +
              " differs in size from the first frame; one output file holds one frame size";
        return false;
    }
    why = "unable to read frame " + std::to_string(at.Ifd + 1) + " of " + names_[std::size_t(at.File)] +
          (file.ErrorMessage().empty() ? "" : ": " + file.ErrorMessage());
    return false;
}

} // namespace kestrava
