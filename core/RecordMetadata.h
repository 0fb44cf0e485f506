// The acquisition records of the sections one image file holds, told as that
// file's metadata: sizes from the first section, one plane per section, the
// channel the file holds, and every other field as a key/value annotation.
#pragma once

#include <vector>

#include "core/AcquisitionRecord.h"
#include "files/ImageMetadata.h"

// `sections` are the records of the file's pages in order; `channel` the
// index of the file's channel in each record.
kestrava::ImageMetadata FileMetadata(const std::vector<AcquisitionRecord>& sections, int channel, int frameWidth,
                                     int frameHeight);

// The dataset an acquisition's sections make, as the engine took them: every
// channel of every section (channel by channel, each in section order, page
// Ifd of its channel's file being its section), a stack's sections on z and a
// repeated scan's on t, the record of channel `ownChannel` as the annotations.
// The live writers and the export from the raw section file both start from
// this, so a dataset written while it is taken and one rebuilt from the raw
// file say the same; the caller names the image and shows its channels.
kestrava::ImageMetadata AcquisitionDataset(const std::vector<AcquisitionRecord>& sections, int channels,
                                           int ownChannel, int frameWidth, int frameHeight);

// The same sections told as one dataset of every channel spread over one file
// per channel: page k of files[c] holds channel c's section k, and the
// description is the one files[ownChannel] carries (its channel's settings as
// the annotations). Every file of the set carries the same planes and files;
// the caller names the image.
kestrava::ImageMetadata ChannelFilesMetadata(const std::vector<AcquisitionRecord>& sections,
                                             const std::vector<kestrava::DatasetFile>& files, int ownChannel,
                                             int frameWidth, int frameHeight);

// The size of one row step of an image in micrometres for its resolution
// tags: the Y pixel size, or the Z step's size for an XZ image; 0 for an XT
// image, whose rows are time.
double RowMicrons(const AcquisitionRecord& record);

// The time from one row to the next of a line scan, whose rows are time; 0 for
// an image whose rows are a length.
double RowSeconds(const AcquisitionRecord& record);
