// The acquisition record as JSON, one set of names wherever a record is
// given as JSON: the API's records and a store's attributes. The names are
// lower case with their unit ("pixel_dwell_s", "z_step_um").
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/AcquisitionRecord.h"

// One record as a JSON object.
nlohmann::json AcquisitionRecordObject(const AcquisitionRecord& record);

// A JSON array with one object per record.
std::string AcquisitionRecordsJson(const std::vector<AcquisitionRecord>& records);
