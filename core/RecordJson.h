// The acquisition records of a store's sections as JSON, for the store's
// attributes: every field, named as in the record.
#pragma once

#include <string>
#include <vector>

#include "core/AcquisitionRecord.h"

// A JSON array with one object per record.
std::string AcquisitionRecordsJson(const std::vector<AcquisitionRecord>& records);
