// Reads an experiment plan from JSON in the vocabulary of useq-schema's
// MDASequence, as `seq.model_dump_json()` writes it: `axis_order`,
// `time_plan` (interval and loops, interval and duration, duration and loops,
// or a list of `phases`), `z_plan` (range and step, top, bottom and step,
// above, below and step, or lists of relative or absolute positions; `go_up`)
// and, under `metadata` -> `kestrava`, what that vocabulary has no words for,
// named after the key table's elements. A field the program does not support
// is refused by name, never ignored; every refusal names the field and why.
#pragma once

#include <string>

#include "core/PlanModel.h"

// Time points and planes a plan may have at most.
inline constexpr int kMaxPlanTimePoints = 1'000'000;

#include <nlohmann/json.hpp>

// False, with "field: reason" in `error`, when the text is not such a plan.
bool ParsePlanJson(const std::string& text, ExperimentPlan& plan, std::string& error);
// The same for a plan already read as JSON (a remote client's request).
bool ParsePlanJson(const nlohmann::json& sequence, ExperimentPlan& plan, std::string& error);
