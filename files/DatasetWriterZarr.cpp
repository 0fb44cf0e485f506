// A dataset streamed into one OME-Zarr store, axes t, c, z, y, x.
#include "files/DatasetWriterFormats.h"

#include <filesystem>

#include "files/OmeZarrStore.h"
#include "files/ZarrStoreFolder.h"

namespace kestrava {

namespace {

// Writes into a hidden temporary store and moves it to its target in Finish. The grid records
// which planes exist, and Describe turns it into the store's metadata, where a section is one (t,
// z) with all its channels.
class OmeZarrDatasetWriter : public DatasetWriter {
public:
    OmeZarrDatasetWriter(std::string target, const ImageMetadata& planned, const zarr::StoreFormat& format)
        : target_(std::move(target)), name_(std::filesystem::path(target_).filename().string()), grid_(planned),
          format_(format)
    {
    }
    ~OmeZarrDatasetWriter() override
    {
        // Empty once Finish has committed the store; otherwise the writer was dropped or failed,
        // and the unfinished folder goes with it.
        if (!temporary_.empty()) zarr::RemoveStore(temporary_); // our own hidden folder, never the target
    }

    bool Create(std::string& error)
    {
        // Set before the store is created, so that the destructor also clears up after a failed
        // creation.
        temporary_ = zarr::TemporaryStoreBeside(target_);
        return store_.Create(temporary_, Describe(), error);
    }

    bool WritePlane(const ImagePlane& plane, const uint16_t* pixels, std::string& error) override
    {
        if (!grid_.Take(plane, error)) return false;
        const ImageMetadata& m = grid_.Dataset();
        // The store counts sections through time and focus together: with 5 focus steps, t 2 and z
        // 3 is section 2 * 5 + 3 = 13.
        if (!store_.WritePlane(plane.TheC, plane.TheT * m.SizeZ + plane.TheZ, pixels, error)) return false;
        // The store shows the sections whose every channel is on the disk.
        const int before = whole_;
        while (whole_ < m.SizeT * m.SizeZ && SectionWritten(whole_)) ++whole_;
        return whole_ == before || store_.SetSections(whole_, [this] { return Describe(); }, error);
    }

    bool Finish(bool cutShort, std::string& error, const std::vector<std::string>& otherFiles) override
    {
        // Close may lower SizeT, so the section count below must be taken after it.
        if (!grid_.Close(cutShort, error)) return false;
        const ImageMetadata& m = grid_.Dataset();
        const std::string& target = otherFiles.empty() ? target_ : otherFiles.front();
        name_ = std::filesystem::path(target).filename().string(); // the store's own name, not its hidden one
        // Every kept section is shown now, also those with channels missing, which WritePlane held
        // back. The commit comes last, so the target name is given only to a store that was
        // finished without error.
        if (!store_.SetSections(m.SizeT * m.SizeZ, Describe(), error) || !store_.Finish(Describe(), error) ||
            !zarr::CommitStore(temporary_, target, error))
            return false;
        temporary_.clear();
        return true;
    }

    const ImageMetadata& Dataset() const override { return grid_.Dataset(); }

private:
    // Undoes t * SizeZ + z: section 13 with 5 focus steps is t 2, z 3.
    bool SectionWritten(int section) const
    {
        const ImageMetadata& m = grid_.Dataset();
        for (int c = 0; c < m.SizeC; ++c)
            if (!grid_.Written(grid_.IndexOf(section / m.SizeZ, c, section % m.SizeZ))) return false;
        return true;
    }

    // One plane per section, t * SizeZ + z: the first channel's written at it.
    OmeZarrDescription Describe() const
    {
        OmeZarrDescription d;
        d.Image = grid_.Dataset();
        d.Image.Name = name_;
        const ImageMetadata& m = grid_.Dataset();
        d.Image.Planes.clear();
        for (int t = 0; t < m.SizeT; ++t)
            for (int z = 0; z < m.SizeZ; ++z) {
                // Stands for a section of which no channel was written: it keeps its indices but
                // claims no place or time.
                ImagePlane section{.TheZ = z, .TheT = t, .PlaceAndTimeKnown = false};
                section.Acquired = false;
                for (int c = 0; c < m.SizeC && !section.Acquired; ++c)
                    if (grid_.Written(grid_.IndexOf(t, c, z))) section = m.Planes[grid_.IndexOf(t, c, z)];
                // The plane may come from a later channel when the first is missing, but the entry
                // speaks for the whole section, so its channel is set to 0.
                section.TheC = 0;
                d.Image.Planes.push_back(section);
            }
        d.StackSeries = true;
        d.Format = format_;
        d.RowAxis = 'y';
        // Pixels are uint16_t throughout the writer, hence 2 bytes.
        d.BytesPerPixel = 2;
        d.OriginXMicrons = m.OriginXMicrons;
        d.OriginYMicrons = m.OriginYMicrons;
        return d;
    }

    std::string target_, name_, temporary_;
    DatasetPlaneGrid grid_;
    OmeZarrWriter store_;
    zarr::StoreFormat format_;
    int whole_ = 0; // sections, from the first, whose every channel is written
};

} // namespace

std::unique_ptr<DatasetWriter> CreateOmeZarrDatasetWriter(const std::string& target, const ImageMetadata& planned,
                                                          std::string& error, const zarr::StoreFormat& format)
{
    auto writer = std::make_unique<OmeZarrDatasetWriter>(target, planned, format);
    // Dropping the writer here runs its destructor, which removes the temporary store.
    if (!writer->Create(error)) return nullptr;
    return writer;
}

} // namespace kestrava
