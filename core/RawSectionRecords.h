// The acquisition records of the raw section file. They follow the last
// stored section's image blocks as one trailer, rewritten with every section:
//
//   "KSRECORD"  8 bytes
//   count       u32, equal to the header's section count
//   reserved    u32, 0
//   count x     u32 byte length, then the record's text (compact JSON)
//   check       u64, FNV-1a of every byte from `count` to the last record
//
// Files written before records existed, and trailers that do not check out,
// still load: their records are derived from the header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/AcquisitionRecord.h"

struct RawSectionHeader;
namespace kestrava {
class TRandomAccessFile;
}

// The record a file without stored records implies for a section: pixel size
// and area from the zoom stack, the Z step and a position counted from the
// first section.
AcquisitionRecord DerivedRecord(const RawSectionHeader& header, int section);

// One section's stored record; false when there is none that checks out. Only
// that record is decoded: loading every section of a long stack stays linear.
bool ReadRawRecord(const kestrava::TRandomAccessFile& file, const RawSectionHeader& header, int section,
                   AcquisitionRecord& record);

// The records stored after the header's last section, as their texts,
// undecoded; empty when there are none that check out. A section saved
// rewrites the trailer without decoding and encoding again the records
// already stored.
std::vector<std::string> ReadRawRecordTexts(const kestrava::TRandomAccessFile& file, const RawSectionHeader& header);

// The trailer holding the records' texts.
std::vector<uint8_t> EncodeRawRecordTexts(const std::vector<std::string>& texts);
