#pragma once
// OME-XML (schema 2016-06) for OME-TIFF files: written from ImageMetadata
// with an XML stream writer, read back tolerantly. A document that is
// malformed or disagrees with the pages is never fatal: the reader takes what
// it can and says in one line what it ignored.

#include <string>

#include "files/ImageMetadata.h"

namespace kestrava {

// The annotation that marks a dataset cut short ("true").
inline constexpr const char* kPartialAnnotation = "Partial";
// The namespaces of the acquisition's annotation and of each channel's, and
// the keys of a channel's (its display range as "min,max").
inline constexpr const char* kAcquisitionNamespace = "kestrava.acquisition";
inline constexpr const char* kChannelNamespace = "kestrava.channel";
inline constexpr const char* kChannelDetector = "Detector";
inline constexpr const char* kChannelInputRange = "InputRangeVolts";
inline constexpr const char* kChannelControlVolts = "ControlVolts";
inline constexpr const char* kChannelDisplayRange = "DisplayRange";

std::string OmeXmlDocument(const ImageMetadata& metadata);

// True when the text looks like OME-XML at all. `ignored` lists, in one line,
// what was dropped (elements missing, values that are not numbers, sizes that
// disagree with pageCount pages of pageWidth x pageHeight).
bool ParseOmeXml(const std::string& text, int pageWidth, int pageHeight, int pageCount, ImageMetadata& metadata,
                 std::string& ignored);

// A dataset spread over several files (one per channel, say) as the document
// of one of them describes it: every plane of its sizes with the file (in
// Files; the described one first, with no name) and page holding it. False
// for a document of one file alone, or, with the reason in `why`, when its
// mapping does not name each plane once.
bool ParseOmeDataset(const std::string& text, int pageWidth, int pageHeight, ImageMetadata& dataset,
                     std::string& why);

} // namespace kestrava
