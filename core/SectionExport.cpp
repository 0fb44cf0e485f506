#include "core/SectionExport.h"

#include <cstdio>

#include "core/RawSectionStore.h"
#include "core/RecordMetadata.h"
#include "files/OmeXml.h"
#include "files/ImageFile.h"
#include "files/SafeFileWrite.h"

namespace {

bool IsOmeTiffName(const std::string& name)
{
    static const std::string ending = ".ome.tif";
    return name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

class ExportWriter {
public:
    explicit ExportWriter(const SectionExportJob& job) : job_(job) {}
    ~ExportWriter() { Discard(); }

    bool Run(std::string& error)
    {
        const int channels = static_cast<int>(job_.Layout.ChannelNames.size());
        for (int i = 0; i < channels; ++i) {
            for (int j = 0; j < job_.Layout.NumSections; ++j) {
                if (!WriteSection(i, j, error)) return Failed(error);
            }
            if (job_.Layout.MultiPage && !Finish(error)) return Failed(error);
        }
        return true;
    }

private:
    bool WriteSection(int i, int j, std::string& error)
    {
        const std::string& name = job_.Layout.ChannelNames[i];
        if (job_.Progress) {
            char text[200];
            std::snprintf(text, sizeof text, "Saving to file %s %d/%d", name.c_str(), j + 1, job_.Layout.NumSections);
            job_.Progress(text);
        }
        RawSection section;
        if (!LoadRawImage(job_.RawFileName, j, section, error)) return false;
        const RawSectionHeader& header = section.Header;
        // The stored stack may hold fewer channels than the export names.
        if (i >= header.NumPMTChannels) {
            error = "The stored image has no channel " + name;
            return false;
        }
        const std::int16_t* pixels = section.Images[i].data();
        if (job_.Layout.MultiPage && j > 0) {
            records_.push_back(section.Record);
            return Saved(file_.SaveFrame(j + 1, pixels), error);
        }
        records_.assign(1, section.Record);
        channel_ = i;
        const int framesExpected = job_.Layout.MultiPage ? job_.Layout.NumSections : 1;
        target_ = SectionFileName(job_.BaseName, name, j, job_.Layout.NumberedSections());
        temporary_ = TemporaryNameBeside(target_);
        const std::string& written = temporary_.empty() ? target_ : temporary_;
        if (!Saved(file_.CreateFile(written, header.FrameWidth, header.FrameHeight, 16, 1, framesExpected), error))
            return false;
        SetResolutions(section.Record);
        if (!Saved(file_.SaveFrame(1, pixels), error)) return false;
        return job_.Layout.MultiPage || Finish(error);
    }

    bool Saved(bool ok, std::string& error)
    {
        if (!ok) error = file_.ErrorMessage();
        return ok;
    }

    // Centimetres per pixel: readers that know only the resolution tags (ImageJ
    // among them) show small centimetre sizes in micrometres. The file stores
    // the inverse, pixels per centimetre.
    void SetResolutions(const AcquisitionRecord& record)
    {
        constexpr double kCentimetresPerMicron = 1e-4;
        file_.SetResolutionUnit("cm");
        file_.SetXResolution(record.PixelSizeXMicrons * kCentimetresPerMicron);
        file_.SetYResolution(RowMicrons(record) * kCentimetresPerMicron);
        file_.SetZResolution(record.ZStepMicrons);
    }

    bool Finish(std::string& error)
    {
        if (IsOmeTiffName(target_))
            file_.SetImageDescription(kestrava::OmeXmlDocument(
                FileMetadata(records_, channel_, int(file_.FrameWidth()), int(file_.FrameHeight()))));
        if (!Saved(file_.CloseFile(), error)) return false;
        if (temporary_.empty()) return true; // written in place: not a file to replace
        const bool committed = CommitTemporary(temporary_, target_, error);
        temporary_.clear();
        return committed;
    }

    bool Failed(std::string& error)
    {
        if (error.empty()) error = "The image could not be saved";
        // The user knows the file by its own name, not by the temporary one.
        for (std::size_t at; !temporary_.empty() && (at = error.find(temporary_)) != std::string::npos;)
            error.replace(at, temporary_.size(), target_);
        Discard();
        return false;
    }

    void Discard()
    {
        if (file_.IsOpen()) file_.CloseFile();
        if (!temporary_.empty()) std::remove(temporary_.c_str());
        temporary_.clear();
    }

    const SectionExportJob& job_;
    kestrava::TImageFile file_;
    std::string temporary_, target_;
    std::vector<AcquisitionRecord> records_; // of the pages of the file being written
    int channel_ = 0;
};

} // namespace

bool ExportSections(const SectionExportJob& job, std::string& error) { return ExportWriter(job).Run(error); }
