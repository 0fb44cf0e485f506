/*
 * Copies raw sections into an OME-Zarr store one by one. The first section written fixes the
 * width, height and channel count and creates the store. Each later one must match them, goes in
 * as one plane per channel, and is followed by a new section count and a description built from
 * the records kept so far. An export runs the same path under a temporary name and then commits
 * the result to its target.
 */
#include "core/ZarrSectionStream.h"

#include <filesystem>
#include <tuple>

#include "core/ChannelMerge.h"
#include "core/RecordJson.h"
#include "core/RecordMetadata.h"
#include "files/ZarrStoreFolder.h"

ZarrSectionStream::ZarrSectionStream(std::string rawFileName, std::string folder, bool sectionsAreTime)
    : rawFileName_(std::move(rawFileName)), folder_(std::move(folder)), sectionsAreTime_(sectionsAreTime)
{
}

bool ZarrSectionStream::Write(int section, std::string& error)
{
    RawSection raw;
    // A failed read returns before the store, the records or the count are touched.
    return LoadRawImage(rawFileName_, section, raw, error) && Write(section, raw, error);
}

bool ZarrSectionStream::Write(int section, const RawSection& raw, std::string& error)
{
    if (!created_ && !Create(raw, error)) return false;
    const RawSectionHeader& h = raw.Header;
    if (h.FrameWidth != width_ || h.FrameHeight != height_ || h.NumPMTChannels != channels_) {
        error = "Section " + std::to_string(section + 1) + " differs in size from the first section of " + folder_;
        return false;
    }
    // Sections may be rewritten or appended, not skipped: with three stored, 0 to 2 write over
    // what is there, 3 appends and 4 is refused.
    if (section > sections_) {
        error = "Section " + std::to_string(section + 1) + " would leave a gap in " + folder_;
        return false;
    }
    // Stored values are never negative, so their bits are the unsigned pixels the store holds.
    for (int ch = 0; ch < channels_; ++ch)
        if (!writer_.WritePlane(ch, section, raw.Images[ch].data(), error)) return false;
    // Record and count change only after all planes are in, so a failed plane leaves both as they
    // were. The index in records_ is the section number.
    if (section == int(records_.size()))
        records_.push_back(raw.Record);
    else
        records_[section] = raw.Record;
    sections_ = std::max(sections_, section + 1);
    return writer_.SetSections(
        sections_, [this] { return Describe(); }, error);
}

bool ZarrSectionStream::CatchUp(int sections, std::string& error)
{
    // Starts at the first section not yet written: with 2 stored and `sections` 5 it writes 2, 3
    // and 4. Sections already in the store are not refreshed.
    for (int section = sections_; section < sections; ++section)
        if (!Write(section, error)) return false;
    return true;
}

bool ZarrSectionStream::Create(const RawSection& first, std::string& error)
{
    width_ = first.Header.FrameWidth;
    height_ = first.Header.FrameHeight;
    channels_ = first.Header.NumPMTChannels;
    // Describe reads records_.front(), so the first record is lent for the creation and taken out
    // again below; left in, it would make Write treat section 0 as a rewrite.
    records_ = {first.Record};
    // A stack's sections are depths, whatever the caller asked for.
    sectionsAreTime_ = sectionsAreTime_ && !first.Record.SectionsAreDepths();
    created_ = writer_.Create(folder_, Describe(), error);
    records_.clear();
    return created_;
}

kestrava::OmeZarrDescription ZarrSectionStream::Describe() const
{
    kestrava::OmeZarrDescription d;
    // Channel 0's planes come first, one per section, as the store lists them.
    d.Image = AcquisitionDataset(records_, channels_, 0, width_, height_);
    d.Image.Name = name_.empty() ? std::filesystem::path(folder_).filename().string() : name_;
    // Needs at least one record; front() on an empty vector is undefined.
    const AcquisitionRecord& first = records_.front();
    for (int ch = 0; ch < channels_; ++ch) {
        kestrava::ImageChannel& channel = d.Image.Channels[std::size_t(ch)];
        channel.Colour = ChannelColourHex(palette_, ch);
        // Channels beyond the given windows get no display range: with two windows, channel 2
        // keeps its colour only.
        if (std::size_t(ch) >= windows_.size()) continue;
        channel.HasDisplayRange = true;
        std::tie(channel.DisplayMin, channel.DisplayMax) = windows_[std::size_t(ch)];
    }
    d.TimeAxis = sectionsAreTime_;
    // A time axis of one section so far steps by one frame time.
    if (d.TimeAxis && d.Image.TimeIncrementSeconds <= 0) d.Image.TimeIncrementSeconds = first.FrameSeconds;
    // A line scan's lines are time, an XZ image's rows focus steps.
    const std::string rows = first.RowAxis();
    d.RowAxis = rows == "t" || rows == "z" ? rows[0] : 'y';
    d.OriginXMicrons = d.Image.OriginXMicrons;
    d.OriginYMicrons = d.Image.OriginYMicrons;
    d.AcquisitionJson = AcquisitionRecordsJson(records_);
    d.Format = format_;
    return d;
}

bool ExportSectionsToStore(const std::string& rawFileName, int sections, const std::string& target,
                           const std::vector<std::pair<double, double>>& windows, std::string& error,
                           TPaletteType palette, kestrava::zarr::StoreFormat format)
{
    const std::string temporary = kestrava::zarr::TemporaryStoreBeside(target);
    ZarrSectionStream stream(rawFileName, temporary, sections > 1);
    // Without this the metadata would carry the temporary folder's name.
    stream.SetName(std::filesystem::path(target).filename().string());
    stream.SetWindows(windows);
    stream.SetPalette(palette);
    stream.SetFormat(format);
    // The order matters: the commit is reached only once every section and the final attributes
    // are written.
    if (stream.CatchUp(sections, error) && stream.Finish(error) &&
        kestrava::zarr::CommitStore(temporary, target, error))
        return true;
    // The error_code overload does not throw on a failed removal, and `error` keeps the cause of
    // the failed export.
    std::error_code ec;
    std::filesystem::remove_all(temporary, ec); // our own hidden folder, never the target
    return false;
}
