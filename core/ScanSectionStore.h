// The raw section file of the scan engine: where the sections of a scan go as
// they complete, how many of this scan lie whole in it, and reading one back.
// A section after one that could not be saved is refused, so the file's header
// always describes the sections before the first loss.
#pragma once

#include <span>
#include <string>

#include "core/AcquisitionRecord.h"
#include "core/RawSectionStore.h"

class ScanSectionStore {
public:
    explicit ScanSectionStore(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& FileName() const { return fileName_; }
    void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }

    // A new scan: none of its sections is in the file yet.
    void BeginScan() { available_ = 0; }
    // The sections of this scan that lie whole in the file, counted from 0.
    int Available() const { return available_; }
    // Stores `section` with the header's frame (its section count is set
    // here) and `planned` sections for the whole scan; false, with the
    // reason, when it could not be kept.
    bool Store(int section, RawSectionHeader header, std::span<const std::int16_t* const> images,
               const AcquisitionRecord& record, int planned, std::string& error);
    bool Load(int section, RawSection& stored, std::string& error) const;

    // Whether the file holds the only copy of an acquisition whose export
    // failed; then the refusal a scan that would overwrite it gives.
    bool HoldsUnexported(std::string& refusal) const;
    // The user has agreed to overwrite it, or there was nothing to lose.
    void ForgetUnexported() const;

private:
    std::string fileName_;
    int available_ = 0;
};
