// A plan's durations as pydantic writes a timedelta in JSON: ISO 8601
// ("PT2S", "PT1M30.5S", "P1DT2H", "-PT1S").
#pragma once

#include <string>

// False when the text is no such duration.
bool ParsePlanDuration(const std::string& text, double& seconds);
