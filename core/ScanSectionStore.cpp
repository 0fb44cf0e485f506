/*
 * Guards the raw file with a running count: a save may rewrite a counted section or append the
 * next one, and the count changes only after the write succeeds.
 */
#include "core/ScanSectionStore.h"

#include <algorithm>

#include "core/UnexportedSections.h"

bool ScanSectionStore::Store(int section, RawSectionHeader header, std::span<const std::int16_t* const> images,
                             const AcquisitionRecord& record, int planned, std::string& error)
{
    const int stored = available_;
    if (section > stored) {
        // A section after one that was lost would leave a hole the header cannot show.
        error = "Raw image section " + std::to_string(section + 1) + " not saved to " + fileName_ + ": section " +
                std::to_string(stored + 1) + " before it could not be saved.";
        return false;
    }
    // Saving an earlier section again, as each further average does, must not shrink the count:
    // with 3 stored, section 1 keeps 3 and section 3 gives 4.
    header.NumSections = std::max(stored, section + 1);
    if (!SaveRawImage(fileName_, section, header, images, record, error, planned)) return false;
    available_ = header.NumSections;
    return true;
}

bool ScanSectionStore::Load(int section, RawSection& stored, std::string& error) const
{
    return LoadRawImage(fileName_, section, stored, error);
}

bool ScanSectionStore::HoldsUnexported(std::string& refusal) const
{
    std::string unexported;
    // The leading :: is needed because this member's name hides the free function; on false,
    // refusal is left untouched.
    if (!::HoldsUnexported(fileName_, unexported)) return false;
    refusal = UnexportedWarning(fileName_, unexported) + ".";
    return true;
}

void ScanSectionStore::ForgetUnexported() const { ClearUnexported(fileName_); }
