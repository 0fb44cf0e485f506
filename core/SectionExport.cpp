#include "core/SectionExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>
#include <sys/stat.h>

#include <QUuid>
#include <utility>
#include <vector>

#include "core/ChannelMerge.h"
#include "core/RawSectionStore.h"
#include "core/RecordMetadata.h"
#include "files/FileFormats.h"
#include "files/ImageFile.h"
#include "files/ImageJDescription.h"
#include "files/OmeXml.h"
#include "files/SafeFileWrite.h"

namespace {

class ExportWriter {
public:
    explicit ExportWriter(const SectionExportJob& job) : job_(job) {}
    ~ExportWriter() { Discard(); }

    bool Run(std::string& error)
    {
        if (job_.Layout.ImageJHyperstack) return RunHyperstack(error) || Failed(error);
        const int channels = static_cast<int>(job_.Layout.ChannelNames.size());
        for (int i = 0; i < channels; ++i) {
            for (int j = 0; j < job_.Layout.NumSections; ++j) {
                if (!WriteSection(i, j, error)) return Failed(error);
            }
            if (job_.Layout.MultiPage && !Finish(error)) return Failed(error);
        }
        return CommitAll(error) || Failed(error);
    }

private:
    // Every channel of every section in one file, in ImageJ's page order.
    bool RunHyperstack(std::string& error)
    {
        const int channels = static_cast<int>(job_.Layout.ChannelNames.size());
        hyperstack_.Channels = channels;
        for (int j = 0; j < job_.Layout.NumSections; ++j) {
            Progress(NameOf(job_.BaseName), j);
            RawSection section;
            if (!LoadRawImage(job_.RawFileName, j, section, error)) return false;
        NoteDamagedRecord(section, j);
            if (section.Header.NumPMTChannels < channels) {
                error = "The stored image has no channel " + job_.Layout.ChannelNames[channels - 1];
                return false;
            }
            if (j == 0 && !CreateHyperstack(section, error)) return false;
            records_.push_back(section.Record);
            for (int i = 0; i < channels; ++i)
                if (!Saved(file_.SaveFrame(ImageJPage(hyperstack_, i, j), section.Images[i].data()), error))
                    return false;
        }
        return Finish(error) && CommitAll(error);
    }

    bool CreateHyperstack(const RawSection& first, std::string& error)
    {
        const AcquisitionRecord& record = first.Record;
        const kestrava::ImageMetadata m = AcquisitionDataset({record}, hyperstack_.Channels, 0,
                                                             first.Header.FrameWidth, first.Header.FrameHeight);
        // Sections of a stack are slices; any other repeats are frames in time.
        const bool slices = record.SectionsAreDepths();
        (slices ? hyperstack_.Slices : hyperstack_.Frames) = job_.Layout.NumSections;
        hyperstack_.SpacingMicrons = std::fabs(m.PhysicalSizeZ); // ImageJ holds the size
        hyperstack_.RowSeconds = m.RowIntervalSeconds;
        target_ = job_.BaseName;
        temporary_ = TemporaryNameBeside(target_);
        const std::string& written = temporary_.empty() ? target_ : temporary_;
        if (!Saved(file_.CreateFile(written, first.Header.FrameWidth, first.Header.FrameHeight, 16, 1,
                                    hyperstack_.Channels * job_.Layout.NumSections),
                   error))
            return false;
        // As ImageJ writes them with "unit=micron": micrometres per pixel, no unit.
        file_.SetResolutionUnit("");
        file_.SetXResolution(record.PixelSizeXMicrons);
        // A line scan's rows in seconds, under "yunit=sec".
        file_.SetYResolution(hyperstack_.RowSeconds > 0 ? hyperstack_.RowSeconds : m.PhysicalSizeY);
        file_.SetZResolution(hyperstack_.SpacingMicrons);
        return true;
    }

    void Progress(const std::string& name, int j) const
    {
        if (!job_.Progress) return;
        char text[200];
        std::snprintf(text, sizeof text, "Saving to file %s %d/%d", name.c_str(), j + 1, job_.Layout.NumSections);
        job_.Progress(text);
    }

    // The hyperstack's channels and sections in ImageJ's page order, for the
    // labels and Info ImageJ shows.
    kestrava::ImageMetadata HyperstackDataset() const
    {
        kestrava::ImageMetadata m = AcquisitionDataset(records_, hyperstack_.Channels, 0, int(file_.FrameWidth()),
                                                       int(file_.FrameHeight()));
        // Each plane's page in its channel's file is its section.
        std::vector<kestrava::ImagePlane> pages(m.Planes.size());
        for (const kestrava::ImagePlane& p : m.Planes)
            pages[std::size_t(ImageJPage(hyperstack_, p.TheC, p.Ifd) - 1)] = p;
        m.Planes = pages;
        m.Name = ImageName();
        ShowChannels(m);
        return m;
    }

    // The ImageJ description, OME-XML for a name that promises it, or none.
    std::string Description()
    {
        if (job_.Layout.ImageJHyperstack) {
            // Time between frames as the dataset has it: none for a single image.
            hyperstack_.FrameIntervalSeconds = HyperstackDataset().TimeIncrementSeconds;
            return kestrava::ImageJDescription(hyperstack_);
        }
        if (!kestrava::IsOmeXmlName(target_)) return {};
        const int width = int(file_.FrameWidth()), height = int(file_.FrameHeight());
        if (!job_.Layout.MultiPage) {
            kestrava::ImageMetadata one = FileMetadata(records_, channel_, width, height);
            ShowChannel(one.Channels.front(), channel_);
            return kestrava::OmeXmlDocument(one);
        }
        kestrava::ImageMetadata dataset = ChannelFilesMetadata(records_, ChannelFiles(), channel_, width, height);
        ShowChannels(dataset);
        dataset.Name = ImageName();
        return kestrava::OmeXmlDocument(dataset);
    }

    // A channel's colour in the palette in use and its display range.
    void ShowChannel(kestrava::ImageChannel& channel, int c) const
    {
        channel.Colour = ChannelColourHex(job_.Palette, c);
        if (std::size_t(c) >= job_.Windows.size()) return;
        channel.HasDisplayRange = true;
        std::tie(channel.DisplayMin, channel.DisplayMax) = job_.Windows[std::size_t(c)];
    }
    void ShowChannels(kestrava::ImageMetadata& m) const
    {
        for (std::size_t c = 0; c < m.Channels.size(); ++c) ShowChannel(m.Channels[c], int(c));
    }

    // The channel files of a multi-page export form one dataset: each file
    // names every file of the set by its name and the UUID its own document
    // carries, so a reader opening any of them sees all channels.
    const std::vector<kestrava::DatasetFile>& ChannelFiles()
    {
        if (channelFiles_.empty())
            for (const std::string& channel : job_.Layout.ChannelNames)
                channelFiles_.push_back({NameOf(SectionFileName(job_.BaseName, channel, 0, false)),
                                         QUuid::createUuid().toString(QUuid::WithoutBraces).prepend("urn:uuid:")
                                             .toStdString()});
        return channelFiles_;
    }

    std::string ImageName() const
    {
        std::string name = NameOf(job_.BaseName);
        static const std::string ending = ".tif";
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            name.resize(name.size() - ending.size());
        return name;
    }

    bool WriteSection(int i, int j, std::string& error)
    {
        const std::string& name = job_.Layout.ChannelNames[i];
        Progress(name, j);
        RawSection section;
        if (!LoadRawImage(job_.RawFileName, j, section, error)) return false;
        NoteDamagedRecord(section, j);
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

    void NoteDamagedRecord(const RawSection& section, int j)
    {
        if (section.RecordDamage.empty() || !damageNoted_.insert(j).second) return;
        const std::string line = "The raw section file's " + section.RecordDamage + "; section " +
                                 std::to_string(j + 1) + " is exported with the record its header implies";
        if (job_.Warning)
            job_.Warning(line);
        else if (job_.Progress)
            job_.Progress(line);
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
        file_.SetZResolution(std::fabs(record.ZStepMicrons));
    }

    // A complete file waits under its temporary name until every file of the
    // set is complete: a failure on the way (a full disk at the second
    // channel) then leaves the files of an earlier export as they were, never
    // a set mixed from two exports.
    bool Finish(std::string& error)
    {
        file_.SetImageDescription(Description());
        if (job_.Layout.ImageJHyperstack) file_.SetImageJMetadata(kestrava::ImageJMetadataOf(HyperstackDataset()));
        if (!Saved(file_.CloseFile(), error)) return false;
        if (!temporary_.empty()) complete_.push_back({temporary_, target_}); // empty: written in place
        temporary_.clear();
        return true;
    }

    bool CommitAll(std::string& error)
    {
        std::vector<std::string> replaced;
        while (!complete_.empty()) {
            const auto [temporary, target] = complete_.front();
            complete_.erase(complete_.begin());
            if (!CommitTemporary(temporary, target, error)) {
                // Renaming rarely fails once the data is on the disk; if it does, the user
                // must know which files of the set are new.
                if (!replaced.empty()) error += "; the files already replaced: " + Joined(replaced);
                return false;
            }
            replaced.push_back(target);
        }
        return true;
    }

    static std::string Joined(const std::vector<std::string>& names)
    {
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    }

    bool Failed(std::string& error)
    {
        if (error.empty()) error = "The image could not be saved";
        // The user knows the file by its own name, not by the temporary one.
        for (std::size_t at; !temporary_.empty() && (at = error.find(temporary_)) != std::string::npos;)
            error.replace(at, temporary_.size(), target_);
        KeepCompleteFilesOfANewSet();
        Discard();
        return false;
    }

    // Where no file of the set existed (no regular file: a device is no earlier
    // export), the complete ones replace nothing and mix with nothing: they are
    // kept, so a failure loses only what failed.
    void KeepCompleteFilesOfANewSet()
    {
        const std::vector<std::string> files = ExportFiles(job_.BaseName, job_.Layout);
        const bool anyExisted = std::any_of(files.begin(), files.end(), [](const std::string& file) {
            struct stat info {};
            return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        });
        if (anyExisted) return;
        std::string ignored;
        for (const auto& [temporary, target] : complete_) CommitTemporary(temporary, target, ignored);
        complete_.clear();
    }

    void Discard()
    {
        if (file_.IsOpen()) file_.CloseFile();
        if (!temporary_.empty()) std::remove(temporary_.c_str());
        temporary_.clear();
        for (const auto& [temporary, target] : complete_) std::remove(temporary.c_str());
        complete_.clear();
    }

    const SectionExportJob& job_;
    kestrava::TImageFile file_;
    std::string temporary_, target_;
    std::vector<AcquisitionRecord> records_; // of the pages of the file being written
    int channel_ = 0;
    std::vector<kestrava::DatasetFile> channelFiles_;
    std::set<int> damageNoted_; // sections whose damaged record was told
    kestrava::ImageJHyperstack hyperstack_;
    std::vector<std::pair<std::string, std::string>> complete_; // temporary, target
};

} // namespace

bool ExportSections(const SectionExportJob& job, std::string& error) { return ExportWriter(job).Run(error); }
