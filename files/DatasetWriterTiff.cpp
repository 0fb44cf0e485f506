// A dataset streamed into TIFF files: an OME-TIFF per channel forming one
// multi-file OME dataset, or one ImageJ hyperstack. Pages may be written in
// any order (each lies where its page number puts it); the descriptions,
// which list every plane, are written at the end.
#include "files/DatasetWriterFormats.h"

#include <QUuid>

#include <cstdio>
#include <filesystem>

#include "files/CarriedMetadata.h"
#include "files/ImageFile.h"
#include "files/OmeXml.h"
#include "files/SafeFileWrite.h"

namespace kestrava {

namespace {

// One TIFF file written under a temporary name beside its own.
class TiffBeingWritten {
public:
    explicit TiffBeingWritten(std::string target) : target_(std::move(target)) {}
    ~TiffBeingWritten()
    {
        if (file_.IsOpen()) file_.CloseFile();
        if (!written_.empty() && written_ != target_) std::remove(written_.c_str());
    }

    bool Create(const ImageMetadata& m, int pages, std::string& error)
    {
        written_ = TemporaryNameBeside(target_);
        if (written_.empty()) written_ = target_; // not a regular file: written in place
        return Saved(file_.CreateFile(written_, m.SizeX, m.SizeY, 16, 1, pages), error);
    }
    bool Save(int page, const void* pixels, std::string& error) { return Saved(file_.SaveFrame(page, pixels), error); }
    bool Close(std::string& error) { return Saved(file_.CloseFile(), error); }
    bool Commit(const std::string& target, std::string& error)
    {
        if (written_ == target_ && target == target_) return true;
        if (!CommitTemporary(written_, target, error)) return false;
        written_.clear();
        return true;
    }
    TImageFile& File() { return file_; }

private:
    bool Saved(bool ok, std::string& error)
    {
        if (!ok) {
            error = file_.ErrorMessage();
            // The user knows the file by its own name, not by the temporary one.
            for (std::size_t at; !written_.empty() && (at = error.find(written_)) != std::string::npos;)
                error.replace(at, written_.size(), target_);
        }
        return ok;
    }

    std::string target_, written_;
    TImageFile file_;
};

std::string NamePartOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Each page of a file gives its place in the file's own order.
class OmeTiffSetWriter : public DatasetWriter {
public:
    OmeTiffSetWriter(const std::vector<std::string>& files, const ImageMetadata& planned)
        : targets_(files), grid_(planned), pageOf_(grid_.Dataset().Planes.size(), 0)
    {
        for (const std::string& file : files) files_.push_back(std::make_unique<TiffBeingWritten>(file));
        pagesUsed_.assign(files.size(), 0);
    }

    bool Create(std::string& error)
    {
        const ImageMetadata& m = grid_.Dataset();
        for (auto& file : files_) {
            if (!file->Create(m, m.SizeT * m.SizeZ, error)) return false;
            CarryMetadata(m, file->File(), std::string()); // the resolution tags every page carries
        }
        return true;
    }

    bool WritePlane(const ImagePlane& plane, const uint16_t* pixels, std::string& error) override
    {
        if (!grid_.Take(plane, error)) return false;
        return files_[std::size_t(plane.TheC)]->Save(PageFor(grid_.IndexOf(plane.TheT, plane.TheC, plane.TheZ)),
                                                     pixels, error);
    }

    bool Finish(bool cutShort, std::string& error, const std::vector<std::string>& otherFiles) override
    {
        if (!grid_.Close(cutShort, error)) return false;
        const std::vector<std::string>& names = otherFiles.empty() ? targets_ : otherFiles;
        if (names.size() != files_.size()) {
            error = "The dataset is " + std::to_string(files_.size()) + " files, not " + std::to_string(names.size());
            return false;
        }
        if (!WriteNeverTaken(error)) return false;
        ImageMetadata dataset = grid_.Dataset();
        for (std::size_t f = 0; f < names.size(); ++f)
            dataset.Files.push_back(
                {NamePartOf(names[f]),
                 QUuid::createUuid().toString(QUuid::WithoutBraces).prepend("urn:uuid:").toStdString()});
        for (std::size_t k = 0; k < dataset.Planes.size(); ++k) {
            dataset.Planes[k].File = dataset.Planes[k].TheC;
            dataset.Planes[k].Ifd = pageOf_[k] - 1;
        }
        if (dataset.Name.empty()) dataset.Name = NamePartOf(names.front());
        for (std::size_t f = 0; f < files_.size(); ++f) {
            dataset.OwnFile = int(f);
            files_[f]->File().SetImageDescription(OmeXmlDocument(dataset));
            if (!files_[f]->Close(error)) return false;
        }
        for (std::size_t f = 0; f < files_.size(); ++f)
            if (!files_[f]->Commit(names[f], error)) return false;
        return true;
    }

    const ImageMetadata& Dataset() const override { return grid_.Dataset(); }

private:
    // The page (from 1) of a plane in its channel's file: its own once written.
    int PageFor(std::size_t index)
    {
        if (pageOf_[index] == 0) pageOf_[index] = ++pagesUsed_[std::size_t(grid_.Dataset().Planes[index].TheC)];
        return pageOf_[index];
    }

    // A plane of a time point begun but never taken gets a page of zeros, so
    // every file maps every plane of the dataset it describes.
    bool WriteNeverTaken(std::string& error)
    {
        const ImageMetadata& m = grid_.Dataset();
        std::vector<uint16_t> zeros;
        for (std::size_t k = 0; k < m.Planes.size(); ++k) {
            if (grid_.Written(k)) continue;
            zeros.resize(std::size_t(m.SizeX) * std::size_t(m.SizeY), 0);
            if (!files_[std::size_t(m.Planes[k].TheC)]->Save(PageFor(k), zeros.data(), error)) return false;
        }
        return true;
    }

    std::vector<std::string> targets_;
    std::vector<std::unique_ptr<TiffBeingWritten>> files_;
    DatasetPlaneGrid grid_;
    std::vector<int> pageOf_;   // per plane of the grid: its page in its file, from 1 (0: none yet)
    std::vector<int> pagesUsed_; // per file
};

// ImageJ's pages: channel fastest, then slice, then frame.
class ImageJStackWriter : public DatasetWriter {
public:
    ImageJStackWriter(const std::string& file, const ImageMetadata& planned) : file_(file), target_(file), grid_(planned) {}

    bool Create(std::string& error)
    {
        const ImageMetadata& m = grid_.Dataset();
        if (!file_.Create(m, m.SizeT * m.SizeZ * m.SizeC, error)) return false;
        CarryImageJHyperstack(InImageJOrder(m), file_.File()); // the calibration every page carries
        return true;
    }

    bool WritePlane(const ImagePlane& plane, const uint16_t* pixels, std::string& error) override
    {
        return grid_.Take(plane, error) && file_.Save(PageOf(plane.TheT, plane.TheC, plane.TheZ), pixels, error);
    }

    bool Finish(bool cutShort, std::string& error, const std::vector<std::string>& otherFiles) override
    {
        if (!grid_.Close(cutShort, error)) return false;
        const ImageMetadata& m = grid_.Dataset();
        // The last page is written, so the file holds every page its description counts.
        const std::size_t last = grid_.IndexOf(m.SizeT - 1, m.SizeC - 1, m.SizeZ - 1);
        if (!grid_.Written(last)) {
            const std::vector<uint16_t> zeros(std::size_t(m.SizeX) * std::size_t(m.SizeY), 0);
            if (!file_.Save(PageOf(m.SizeT - 1, m.SizeC - 1, m.SizeZ - 1), zeros.data(), error)) return false;
        }
        CarryImageJHyperstack(InImageJOrder(m), file_.File());
        return file_.Close(error) && file_.Commit(otherFiles.empty() ? target_ : otherFiles.front(), error);
    }

    const ImageMetadata& Dataset() const override { return grid_.Dataset(); }

private:
    int PageOf(int t, int c, int z) const
    {
        const ImageMetadata& m = grid_.Dataset();
        return (t * m.SizeZ + z) * m.SizeC + c + 1;
    }

    ImageMetadata InImageJOrder(const ImageMetadata& m) const
    {
        ImageMetadata ordered = m;
        ordered.DimensionOrder = "XYCZT";
        for (const ImagePlane& p : m.Planes) ordered.Planes[std::size_t(PageOf(p.TheT, p.TheC, p.TheZ) - 1)] = p;
        return ordered;
    }

    TiffBeingWritten file_;
    std::string target_;
    DatasetPlaneGrid grid_;
};

} // namespace

std::unique_ptr<DatasetWriter> CreateOmeTiffSetWriter(const std::vector<std::string>& files,
                                                      const ImageMetadata& planned, std::string& error)
{
    auto writer = std::make_unique<OmeTiffSetWriter>(files, planned);
    if (!writer->Create(error)) return nullptr;
    return writer;
}

std::unique_ptr<DatasetWriter> CreateImageJStackWriter(const std::string& file, const ImageMetadata& planned,
                                                       std::string& error)
{
    auto writer = std::make_unique<ImageJStackWriter>(file, planned);
    if (!writer->Create(error)) return nullptr;
    return writer;
}

} // namespace kestrava
