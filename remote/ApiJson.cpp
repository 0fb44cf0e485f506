/*
 * Turns the engine's records, outcomes, states and settings into JSON for clients, and setting
 * values from JSON back into the engine's type. The state functions build on the outcome
 * functions, so a state reply carries its outcome nested inside. Setting values go out through
 * SettingValueJson and come in through SettingValueOf, both led by the key's declared type.
 * Nothing here changes the engine.
 */
#include "remote/ApiJson.h"

#include "core/RecordJson.h"
#include "core/ScanModes.h"

Json RecordJson(const AcquisitionRecord& r) { return AcquisitionRecordObject(r); }

Json OutcomeJson(const ScanOutcome& outcome)
{
    // Indexed by the numeric value of End, so the names must stay in the enum's order and a new
    // enumerator needs its name here.
    static const char* const names[] = {"none", "completed", "stopped", "fault"};
    // These three keys are in each outcome. The two added below appear only when there is
    // something to tell, so a client has to test for them.
    Json json = {{"end", names[static_cast<int>(outcome.End)]},
                 {"reason", outcome.Reason},
                 {"sections_kept", outcome.SectionsKept}};
    // Why the focus is not where the scan started, once the drive has said so.
    if (!outcome.FocusNotReturned.empty()) json["focus_not_returned"] = outcome.FocusNotReturned;
    // The board call that caused a fault, for a client that acts on it.
    if (outcome.Fault.Present())
        json["board_fault"] = {
            {"call", outcome.Fault.Call}, {"status", outcome.Fault.Status}, {"text", outcome.Fault.Text}};
    return json;
}

Json PlanOutcomeJson(const PlanOutcome& outcome)
{
    // Indexed by the plan's own End value; the order must follow that enum.
    static const char* const names[] = {"none", "completed", "stopped", "fault"};
    return {{"end", names[static_cast<int>(outcome.End)]},
            {"reason", outcome.Reason},
            {"events_whole", outcome.EventsWhole}};
}

Json PlanStateJson(const PlanRunner& runner)
{
    // Indexed by the runner's state: value 1 gives "moving_focus" and value 6 gives
    // "moving_stage". The order is the enum's, not the order in which a plan passes through the
    // states.
    static const char* const states[] = {"idle",  "moving_focus", "waiting",     "scanning",
                                          "ended", "held",         "moving_stage"};
    // Starts as an explicit array, so a plan with no event times yet gives [] rather than null.
    Json times = Json::array();
    for (const PlanEventTimes& t : runner.EventTimes())
        times.push_back({{"t", t.T},
                         {"p", t.P},
                         {"g", t.G},
                         {"planned_s", t.PlannedSeconds},
                         {"actual_s", t.ActualSeconds},
                         {"whole", t.Whole}});
    return {{"state", states[static_cast<int>(runner.State())]},
            {"event", runner.CurrentEvent()},
            {"events", runner.Events()},
            {"seconds_to_next", runner.SecondsUntilDue()},
            {"waiting_for_trigger", runner.WaitingForTrigger()},
            {"paused", runner.Paused()},
            {"awaiting_hook", runner.AwaitingHook()},
            {"times", times},
            {"outcome", PlanOutcomeJson(runner.Outcome())}};
}

// Writes into an object the caller has already begun: its other keys stay, and keys of the same
// name are replaced.
void AddPlanPlane(const PlanPlaneTaken& plane, Json& data)
{
    data["t"] = plane.T;
    data["z"] = plane.Z;
    data["planned_s"] = plane.PlannedSeconds;
    data["actual_s"] = plane.ActualSeconds;
    data["focus_um"] = plane.FocusMicrons;
    // Where the plan took the stage for it; a plan without places leaves the stage alone.
    if (plane.Place) {
        // The place indices and the stage coordinates come together or not at all, so "p" in the
        // object means that the other three are there too.
        data["p"] = plane.P;
        data["g"] = plane.G;
        data["stage_x_um"] = plane.Place->X;
        data["stage_y_um"] = plane.Place->Y;
    }
}

const char* ScanStateName(const ScanSession& session)
{
    // There is no default label, so a compiler can warn when a new state lacks a name; the return
    // after the switch covers a value outside the enum.
    switch (session.RunState()) {
    case ScanRunState::Idle: return "idle";
    case ScanRunState::FrameWaiting: return "waiting";
    case ScanRunState::ArmedForTrigger: return "trigger.wait";
    case ScanRunState::Streaming: return "scanning";
    }
    return "idle";
}

Json ScanStateJson(const ScanSession& session)
{
    // Listed in channel order, so a name's place in this array is the number a client gives as
    // "channel".
    Json channels = Json::array();
    for (int ch = 0; ch < session.NumChannels(); ++ch) channels.push_back(session.ChannelName(ch));
    // "average" is capped at the averages per image: with 4 per image and 5 done it reads 4, so
    // progress never passes its total.
    return {{"state", ScanStateName(session)},
            {"mode", TraitsOf(session.Mode()).CommandName},
            {"section", session.Section()},
            {"sections", session.NumSections()},
            {"sections_available", session.SectionsAvailable()},
            {"average", std::min(session.AveragesDone(), session.AveragesPerImage())},
            {"averages", session.AveragesPerImage()},
            {"rows_available", session.RowsAvailable()},
            {"width", session.FrameWidth()},
            {"height", session.FrameHeight()},
            {"channels", channels},
            {"pixel_size_x_um", session.MicronsPerPixelX()},
            {"pixel_size_y_um", session.MicronsPerPixelY()},
            {"z_step_um", session.ZStep()},
            {"zoom_level", session.ZoomLevel()},
            {"paused", session.Paused()},
            {"outcome", OutcomeJson(session.Outcome())}};
}

// Gives a pointer into the settings table, or null. A key held by a device gives null just as an
// unknown name does, which keeps such keys out of reach of the settings methods.
const SettingKey* SettingKeyNamed(const std::string& element)
{
    for (const SettingKey& key : ScanSettingKeys()) {
        if (key.Element == element && !key.HeldByDevice) return &key;
    }
    return nullptr;
}

Json SettingValueJson(const SettingKey& key, const SettingValue& value)
{
    // Numbers are held as doubles, so an Int key's 4.0 would otherwise go out as a floating-point
    // number. The cast cuts off any fraction.
    if (key.Type == SettingType::Int && std::holds_alternative<double>(value))
        return static_cast<long long>(std::get<double>(value));
    return std::visit([](const auto& v) { return Json(v); }, value);
}

// Checks the type only, not the range. On false, out is left as it was.
bool SettingValueOf(const SettingKey& key, const Json& value, SettingValue& out)
{
    switch (key.Type) {
    case SettingType::Int:
    case SettingType::Double:
        if (!value.is_number()) return false;
        // Int keys are stored as doubles too, the form SettingValueJson expects to find.
        out = value.get<double>();
        return true;
    case SettingType::Bool:
        if (!value.is_boolean()) return false;
        out = value.get<bool>();
        return true;
    case SettingType::Text:
        if (!value.is_string()) return false;
        out = value.get<std::string>();
        return true;
    }
    return false;
}

Json SettingKeyJson(const SettingKey& key)
{
    // Indexed by SettingType, so the order must match that enum. SettingsSet also quotes this name
    // when a value has the wrong type.
    static const char* const types[] = {"int", "double", "bool", "text"};
    Json described = {{"name", key.Element},
                      {"group", key.Group},
                      {"type", types[static_cast<int>(key.Type)]},
                      {"default", SettingValueJson(key, key.Default)},
                      {"unit", key.Unit}};
    // Only numeric keys get limits; for "bool" and "text" the two keys are absent.
    if (key.Type == SettingType::Int || key.Type == SettingType::Double) {
        described["min"] = key.Min;
        described["max"] = key.Max;
    }
    return described;
}
