// The acquisition records of the raw section file, kept so that saving or
// loading one section costs the same at the last section of a long stack as
// at the first.
//
// Right after the blocks of the header's last section lies a locator:
//
//   "KSRECIDX"  8 bytes
//   count       u32, equal to the header's section count
//   slots       u32, the sections the table has room for
//   table       u64, where the table starts
//   end         u64, where the record texts end
//   check       u64, FNV-1a of the 24 bytes from `count` to `end`
//
// The table lies beyond the blocks of `slots` sections (a stack's planned
// sections), so the sections stored later never overwrite it. It holds one
// 24-byte slot per section (text offset u64, text length u32, room u32,
// FNV-1a of the text u64; all zero: no record) and the texts (compact JSON)
// follow it. A section saved writes its text, its slot and the locator; the
// table moves (to twice the sections) only when a stack outgrows it.
//
// Files written before the table hold one trailer after the last section's
// blocks instead, rewritten with every section:
//
//   "KSRECORD"  8 bytes
//   count       u32, equal to the header's section count
//   reserved    u32, 0
//   count x     u32 byte length, then the record's text
//   check       u64, FNV-1a of every byte from `count` to the last record
//
// They still load. Records that do not check out are derived from the header.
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

// One section's stored record; false when there is none that checks out.
bool ReadRawRecord(const kestrava::TRandomAccessFile& file, const RawSectionHeader& header, int section,
                   AcquisitionRecord& record);

// Why `section` has no stored record that checks out although the file
// keeps records (its table, a slot or text, or an older file's trailer
// damaged), for a line that names it; empty when the file keeps none for it
// (a file from before records, a section saved with none).
std::string RawRecordDamage(const kestrava::TRandomAccessFile& file, const RawSectionHeader& header, int section);

// Stores `record` as that of `section` in a file whose header is to become
// `header`, keeping the records of the scan's other sections; `before` is the
// sound header the file holds now, or null. `plannedSections` (0: not known)
// sizes a new table so that a stack never has to move it. Goes before the
// section's blocks: while a stack grows, what the file's current header names
// stays as it was. False (errno says why) when a write fails.
bool StoreRawRecord(kestrava::TRandomAccessFile& file, const RawSectionHeader* before, const RawSectionHeader& header,
                    int section, const AcquisitionRecord& record, int plannedSections);

// The trailer of the older files, holding the records' texts.
std::vector<uint8_t> EncodeRawRecordTexts(const std::vector<std::string>& texts);
