// How the engine's state looks on the wire: the acquisition record, the scan's
// state and progress, the outcome of a scan, the settings by key.
#pragma once

#include "core/AcquisitionRecord.h"
#include "core/PlanRunner.h"
#include "core/ScanSession.h"
#include "core/SettingKeys.h"
#include "remote/ApiMessages.h"

Json RecordJson(const AcquisitionRecord& record);
Json OutcomeJson(const ScanOutcome& outcome);
// "idle", "waiting" (the next frame's streams start at a later tick), "trigger.wait" (its streams are armed and
// wait for the start trigger's edge) or "scanning".
const char* ScanStateName(const ScanSession& session);
Json ScanStateJson(const ScanSession& session);

// A plan's state: "idle", "moving_stage", "moving_focus", "waiting" (for its
// next time point), "scanning", "held" or "ended", which event of how many, the time to the next time
// point, each time point's planned and actual start, and the outcome.
Json PlanStateJson(const PlanRunner& runner);
// Where a plane of a plan lies in it: its (t, p, g, z) index, the stage's place and its time point's planned and actual start.
void AddPlanPlane(const PlanPlaneTaken& plane, Json& data);
Json PlanOutcomeJson(const PlanOutcome& outcome);

// A setting's name on the wire is its settings-file element ("NUMAVERAGES",
// "ENABLED1"); elements are unique across the file's groups.
const SettingKey* SettingKeyNamed(const std::string& element);
// Whole numbers of Int keys as JSON integers.
Json SettingValueJson(const SettingKey& key, const SettingValue& value);
// The JSON value as the key's type; false when it is of another type.
bool SettingValueOf(const SettingKey& key, const Json& value, SettingValue& out);
Json SettingKeyJson(const SettingKey& key);
