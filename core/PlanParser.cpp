/*
 * Turns the JSON of an experiment plan into an ExperimentPlan, or into one "field: reason" text.
 * The text overload of ParsePlanJson hands its parsed JSON to the other overload, which runs
 * ReadSequence on a local plan. ReadSequence reads the metadata, the time plan, the z plan and the
 * places, then checks axis order and scan mode against what was read, so those checks have to stay
 * last. A helper reports a bad value by throwing PlanRefusal, which ParsePlanJson catches.
 */
#include "core/PlanParser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "core/PlanDuration.h"
#include "core/ScanModes.h"

using nlohmann::json;

namespace {

// A refusal on its way out: the field's path and the reason.
struct PlanRefusal {
    std::string Field, Reason;
};

// Nothing between here and the catch in ParsePlanJson handles a PlanRefusal, so the first refusal
// ends the reading and is the one reported. Code after a call may rely on the condition it tested.
[[noreturn]] void Refuse(const std::string& field, const std::string& reason) { throw PlanRefusal{field, reason}; }

std::string Join(const std::string& parent, const std::string& name) { return parent + "." + name; }

std::string NumberText(double value) { return SettingNumberText(value); }

// Every member of `object` is one of `known`, or the first other one is refused.
void RequireKnownMembers(const json& object, const std::string& path, const std::set<std::string>& known,
                         const std::string& why)
{
    for (const auto& [name, value] : object.items()) {
        if (!known.count(name)) Refuse(path.empty() ? name : Join(path, name), why);
    }
}

void RequireObject(const json& value, const std::string& path)
{
    if (!value.is_object()) Refuse(path, "an object is needed");
}

double Number(const json& value, const std::string& path)
{
    if (!value.is_number()) Refuse(path, "a number is needed");
    const double number = value.get<double>();
    // A JSON value built in memory can hold NaN, which would pass the range tests of the callers,
    // since comparisons such as number <= 0.0 are false for it.
    if (!std::isfinite(number)) Refuse(path, "a finite number is needed");
    return number;
}

double PositiveNumber(const json& value, const std::string& path, const char* unit)
{
    const double number = Number(value, path);
    if (number <= 0.0) Refuse(path, "must be greater than 0 (it is " + NumberText(number) + unit + ")");
    return number;
}

double NotNegative(const json& value, const std::string& path)
{
    const double number = Number(value, path);
    if (number < 0.0) Refuse(path, "must not be negative (it is " + NumberText(number) + " um)");
    return number;
}

int PositiveCount(const json& value, const std::string& path)
{
    // A number written as 3.0 counts as whole, 3.5 does not.
    if (!value.is_number_integer() && !(value.is_number() && value.get<double>() == std::floor(value.get<double>())))
        Refuse(path, "a whole number is needed");
    // Both bounds are tested while the count is still a double, because converting one beyond
    // int's range is undefined.
    const double count = value.get<double>();
    if (count < 1) Refuse(path, "must be at least 1 (it is " + NumberText(count) + ")");
    if (count > kMaxPlanTimePoints) Refuse(path, "may be at most " + std::to_string(kMaxPlanTimePoints));
    return static_cast<int>(count);
}

bool Flag(const json& value, const std::string& path)
{
    if (!value.is_boolean()) Refuse(path, "true or false is needed");
    return value.get<bool>();
}

double DurationSeconds(const json& value, const std::string& path)
{
    double seconds = 0.0;
    if (value.is_number())
        seconds = Number(value, path);
    else if (!value.is_string() || !ParsePlanDuration(value.get<std::string>(), seconds))
        Refuse(path, "a duration is needed (seconds, or as \"PT2S\")");
    // Covers the numeric and the text form alike, and keeps the divisions by the interval in
    // TimePhase from dividing by zero.
    if (seconds <= 0.0) Refuse(path, "must be greater than 0 (it is " + NumberText(seconds) + " s)");
    return seconds;
}

// ---- time_plan ----

// Time points of a duration at an interval: the first at 0, the last no later than the duration.
int LoopsWithin(double duration, double interval) { return static_cast<int>(std::floor(duration / interval + 1e-9)) + 1; }

PlanTimePhase TimePhase(const json& plan, const std::string& path)
{
    RequireObject(plan, path);
    RequireKnownMembers(plan, path, {"interval", "loops", "duration", "prioritize_duration"},
                        "not a field of a time plan");
    const bool interval = plan.contains("interval"), loops = plan.contains("loops"),
               duration = plan.contains("duration");
    // Any two of the three fix the third. Fewer leave it open, and all three could contradict each
    // other.
    if (int(interval) + int(loops) + int(duration) != 2)
        Refuse(path, "give two of interval, loops and duration (interval and loops, interval and duration, or "
                     "duration and loops)");
    if (plan.contains("prioritize_duration")) Flag(plan["prioritize_duration"], Join(path, "prioritize_duration"));
    PlanTimePhase phase;
    if (interval && loops) {
        phase.IntervalSeconds = DurationSeconds(plan["interval"], Join(path, "interval"));
        phase.Loops = PositiveCount(plan["loops"], Join(path, "loops"));
    } else if (interval) {
        phase.IntervalSeconds = DurationSeconds(plan["interval"], Join(path, "interval"));
        const double total = DurationSeconds(plan["duration"], Join(path, "duration"));
        // Tested before LoopsWithin, whose cast to int needs a quotient in range. Equality is
        // refused because of the point at time 0: a quotient of 1,000,000 would mean 1,000,001
        // points.
        if (total / phase.IntervalSeconds >= kMaxPlanTimePoints)
            Refuse(path, "more than " + std::to_string(kMaxPlanTimePoints) + " time points");
        // LoopsWithin adds a tiny allowance because decimal fractions are inexact: 0.3 / 0.1 comes
        // out just below 3, and the point at 0.3 s would be lost. With it there are 4 points, at
        // 0, 0.1, 0.2 and 0.3 s.
        phase.Loops = LoopsWithin(total, phase.IntervalSeconds);
    } else {
        const double total = DurationSeconds(plan["duration"], Join(path, "duration"));
        phase.Loops = PositiveCount(plan["loops"], Join(path, "loops"));
        // A single time point has no gap after it, so the division below would be by zero.
        if (phase.Loops < 2) Refuse(Join(path, "loops"), "a duration needs at least 2 time points to span it");
        // A duration of 10 s with 5 loops has 4 gaps, which gives 2.5 s and points at 0, 2.5, 5,
        // 7.5 and 10 s.
        phase.IntervalSeconds = total / (phase.Loops - 1);
    }
    return phase;
}

// A time plan without phases is read as a list of one, so the result has the same form either way.
// Phases cannot nest, as TimePhase does not know that field.
std::vector<PlanTimePhase> TimePlan(const json& plan)
{
    const std::string path = "time_plan";
    RequireObject(plan, path);
    std::vector<PlanTimePhase> phases;
    if (!plan.contains("phases")) {
        phases.push_back(TimePhase(plan, path));
    } else {
        RequireKnownMembers(plan, path, {"phases"}, "a list of phases takes no other field");
        const json& list = plan["phases"];
        if (!list.is_array() || list.empty()) Refuse(Join(path, "phases"), "a list of at least one time plan is needed");
        for (std::size_t i = 0; i < list.size(); ++i)
            phases.push_back(TimePhase(list[i], path + ".phases[" + std::to_string(i) + "]"));
    }
    // The limit holds for the total of all phases, not just for each. The sum is a long long
    // because a long list could overflow int: 2,148 phases of 1,000,000 points already would.
    long long points = 0;
    for (const PlanTimePhase& phase : phases) points += phase.Loops;
    if (points > kMaxPlanTimePoints)
        Refuse(path, std::to_string(points) + " time points, more than the " + std::to_string(kMaxPlanTimePoints) +
                         " a plan may have");
    return phases;
}

// ---- z_plan ----

int MaxPlanes() { return static_cast<int>(FindSettingKey("ZSTACK", "NUMZSECTIONS")->Max); }

// Takes the count as a double so that SteppedPositions can have it checked before its cast to int;
// a very small step can give a number no int can hold. The limit is the key table's maximum for
// NUMZSECTIONS, so that key must stay in the table.
void RequirePlaneCount(double planes)
{
    if (planes > MaxPlanes())
        Refuse("z_plan", NumberText(std::floor(planes)) + " planes, more than the " + std::to_string(MaxPlanes()) +
                             " sections a stack may have");
}

// Planes from `from` towards `to`, `step` apart, the last no further than `to`.
std::vector<double> SteppedPositions(double from, double to, double step)
{
    // The span has no sign and the direction is applied afterwards, so the start may lie above the
    // end: from 20 to 10 in steps of 5 gives 20, 15 and 10.
    const double span = std::abs(to - from);
    const double planes = std::floor(span / step + 1e-9) + 1;
    RequirePlaneCount(planes);
    const double direction = to < from ? -1.0 : 1.0;
    std::vector<double> positions;
    // Each position is computed from the start and not from its neighbour, so rounding errors do
    // not add up over a tall stack.
    for (int i = 0; i < static_cast<int>(planes); ++i) positions.push_back(from + direction * i * step);
    return positions;
}

std::vector<double> PositionList(const json& list, const std::string& path)
{
    if (!list.is_array() || list.empty()) Refuse(path, "a list of at least one position (um) is needed");
    RequirePlaneCount(double(list.size()));
    std::vector<double> positions;
    for (std::size_t i = 0; i < list.size(); ++i)
        positions.push_back(Number(list[i], path + "[" + std::to_string(i) + "]"));
    return positions;
}

// The form the z plan takes, named by the fields it has.
PlanZPositions ZPositionsOfForm(const json& plan)
{
    // Reading a missing member of a constant JSON object is undefined, so contains or require has
    // to confirm a field before it is asked for here.
    const auto field = [&plan](const char* name) { return plan[name]; };
    const auto step = [&] { return PositiveNumber(field("step"), "z_plan.step", " um"); };
    const auto require = [&plan](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (!plan.contains(name)) Refuse(Join("z_plan", name), "missing");
    };
    PlanZPositions z;
    // The first form whose field is present is chosen, and its list of known members then refuses
    // fields of the others. With range and top both given, the range form is taken and top is
    // refused.
    if (plan.contains("range")) {
        RequireKnownMembers(plan, "z_plan", {"range", "step", "go_up"}, "not a field of a z plan around the focus");
        require({"step"});
        const double range = NotNegative(field("range"), "z_plan.range");
        // Planes are counted from the lower end: range 10 with step 4 gives floor(2.5) + 1 = 3
        // planes, at -5, -1 and 3. A range of 0 gives one plane at the focus.
        z.Microns = SteppedPositions(-range / 2, range / 2, step());
    } else if (plan.contains("top") || plan.contains("bottom")) {
        RequireKnownMembers(plan, "z_plan", {"top", "bottom", "step", "go_up"}, "not a field of a top and bottom z plan");
        require({"top", "bottom", "step"});
        z.Relative = false;
        z.Microns = SteppedPositions(Number(field("bottom"), "z_plan.bottom"), Number(field("top"), "z_plan.top"),
                                     step());
    } else if (plan.contains("above") || plan.contains("below")) {
        RequireKnownMembers(plan, "z_plan", {"above", "below", "step", "go_up"},
                            "not a field of an above and below z plan");
        require({"above", "below", "step"});
        // With below 4, above 6 and step 3 the planes are -4, -1, 2 and 5. The focus itself is a
        // plane only when below is a multiple of step.
        z.Microns = SteppedPositions(-NotNegative(field("below"), "z_plan.below"),
                                     NotNegative(field("above"), "z_plan.above"), step());
    } else if (plan.contains("relative")) {
        RequireKnownMembers(plan, "z_plan", {"relative", "go_up"}, "not a field of a relative z plan");
        z.Microns = PositionList(field("relative"), "z_plan.relative");
    } else if (plan.contains("absolute")) {
        RequireKnownMembers(plan, "z_plan", {"absolute", "go_up"}, "not a field of an absolute z plan");
        z.Relative = false;
        z.Microns = PositionList(field("absolute"), "z_plan.absolute");
    } else {
        Refuse("z_plan", "give range and step, top, bottom and step, above, below and step, relative or absolute");
    }
    return z;
}

PlanZPositions ZPlan(const json& plan)
{
    RequireObject(plan, "z_plan");
    PlanZPositions z = ZPositionsOfForm(plan);
    // Applied once the positions are worked out, so go_up changes their order and not the planes:
    // -5, -1, 3 becomes 3, -1, -5. Lists are turned round as given, not sorted.
    if (plan.contains("go_up") && !Flag(plan["go_up"], "z_plan.go_up")) std::reverse(z.Microns.begin(), z.Microns.end());
    return z;
}

// ---- axis_order ----

std::string AxisOrder(const json& order)
{
    std::string axes;
    if (order.is_string()) {
        axes = order.get<std::string>();
    } else if (order.is_array()) {
        for (const json& axis : order) {
            if (!axis.is_string() || axis.get<std::string>().size() != 1)
                Refuse("axis_order", "a list of one-letter axis names is needed");
            axes += axis.get<std::string>();
        }
    } else {
        Refuse("axis_order", "a text or a list of axis names is needed");
    }
    for (std::size_t i = 0; i < axes.size(); ++i) {
        if (std::string("tpgcz").find(axes[i]) == std::string::npos)
            Refuse("axis_order", std::string("unknown axis '") + axes[i] + "' (axes are t, p, g, c and z)");
        // The search starts after the letter itself, so only a repeat is found. With unique
        // letters, the later checks can compare axes by where find places them.
        if (axes.find(axes[i], i + 1) != std::string::npos)
            Refuse("axis_order", std::string("axis '") + axes[i] + "' is named twice");
    }
    return axes;
}

// ---- metadata.kestrava ----

const char* const kKestravaPath = "metadata.kestrava";

// A key table setting the plan may give: "ELEMENT" for the file's root,
// "GROUP.ELEMENT" for the others; null when the name is none.
const SettingKey* PlanSettingKey(const std::string& name)
{
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return FindSettingKey("", name);
    return FindSettingKey(name.substr(0, dot), name.substr(dot + 1));
}

// Settles only the type; Setting tries the value itself afterwards.
SettingValue SettingValueOf(const SettingKey& key, const json& value, const std::string& path)
{
    switch (key.Type) {
    case SettingType::Bool: return Flag(value, path);
    case SettingType::Text:
        if (!value.is_string()) Refuse(path, "a text is needed");
        return value.get<std::string>();
    default: return Number(value, path);
    }
}

PlanSetting Setting(const std::string& name, const json& value)
{
    const std::string path = Join(kKestravaPath, name);
    const SettingKey* key = PlanSettingKey(name);
    if (!key)
        Refuse(path, "not a setting (give an element of the settings file, GROUP.ELEMENT for one inside a group, or "
                     "MODE, HIRES, ZOOM, POWERBYDEPTH)");
    if (key->HeldByDevice) Refuse(path, "a device's setting, which a plan does not change");
    // The other ZSTACK settings would be a second source for what the z_plan states, so they are
    // refused even in a plan without one.
    if (key->Group == "ZSTACK" && key->Element != "RETURNAFTERSTACK") Refuse(path, "the z_plan gives the planes");
    PlanSetting setting{key, SettingValueOf(*key, value, path)};
    // The value is tried on a throwaway copy of the default settings, so one that ChangeSetting
    // rejects is refused while the plan is being read. The plan carries only the key and the
    // value.
    ScanSettings check = DefaultScanSettings();
    std::string error;
    if (!ChangeSetting(check, *key, setting.Value, error)) Refuse(path, error.substr(error.find(':') + 2));
    return setting;
}

ImageSelection Zoom(const json& value)
{
    const std::string path = Join(kKestravaPath, "ZOOM");
    if (!value.is_array() || value.size() != 4)
        Refuse(path, "four whole numbers are needed: left, top, right and bottom image pixels");
    std::array<int, 4> edge{};
    for (int i = 0; i < 4; ++i) {
        // The bounds are tested as long long before the conversion to int below, so a large number
        // is refused instead of being cut down to a wrong pixel.
        if (!value[i].is_number_integer() || value[i].get<long long>() < 0 || value[i].get<long long>() > 1'000'000)
            Refuse(path, "four whole numbers of image pixels (0 or more) are needed");
        edge[i] = value[i].get<int>();
    }
    if (edge[2] < edge[0] || edge[3] < edge[1]) Refuse(path, "the right and bottom edges must not lie before the left and top");
    return {edge[0], edge[1], edge[2], edge[3]};
}

PowerByDepth PowerByDepthOf(const json& value)
{
    const std::string path = Join(kKestravaPath, "POWERBYDEPTH");
    PowerByDepth power;
    if (value.is_null()) return power;
    RequireObject(value, path);
    RequireKnownMembers(value, path, {"LENGTHMICRONS", "INTOSAMPLE"}, "not a field of the power by depth");
    if (!value.contains("LENGTHMICRONS")) Refuse(Join(path, "LENGTHMICRONS"), "missing");
    power.On = true;
    power.LengthMicrons = PositiveNumber(value["LENGTHMICRONS"], Join(path, "LENGTHMICRONS"), " um");
    if (value.contains("INTOSAMPLE")) {
        const json& into = value["INTOSAMPLE"];
        const std::string direction = into.is_string() ? into.get<std::string>() : "";
        if (direction != "up" && direction != "down")
            Refuse(Join(path, "INTOSAMPLE"), "\"up\" (towards higher focus positions) or \"down\" is needed");
        // Kept as a sign, 1 for up and -1 for down. Without INTOSAMPLE the default of PowerByDepth
        // stands.
        power.IntoSample = direction == "up" ? 1 : -1;
    }
    return power;
}

// Names with a place of their own in the plan are handled first; the rest must be settings, or
// Setting refuses them. Only MODE sets modeGiven, which lets ModeFitsZPlan tell a chosen mode from
// the default.
void KestravaMetadata(const json& metadata, ExperimentPlan& plan, bool& modeGiven)
{
    RequireObject(metadata, kKestravaPath);
    for (const auto& [name, value] : metadata.items()) {
        const std::string path = Join(kKestravaPath, name);
        if (name == "MODE") {
            const ScanModeTraits* mode = value.is_string() ? ScanModeNamed(value.get<std::string>()) : nullptr;
            if (!mode) Refuse(path, "one of xy, xyz, xt and xz is needed");
            plan.Mode = mode->Mode;
            modeGiven = true;
        } else if (name == "HIRES") {
            plan.HiRes = Flag(value, path);
        } else if (name == "ZOOM") {
            plan.Zoom = Zoom(value);
        } else if (name == "POWERBYDEPTH") {
            plan.Power = PowerByDepthOf(value);
        } else if (name == "NUMAVERAGES") {
            // Passes the same checks as other settings but ends in plan.Averages, not in
            // plan.Settings. The key has to stay numeric in the key table, since std::get<double>
            // throws for another type.
            plan.Averages = static_cast<int>(std::get<double>(Setting(name, value).Value));
        } else {
            plan.Settings.push_back(Setting(name, value));
        }
    }
}

// ---- the sequence ----

bool Empty(const json& value) { return value.is_null() || (value.is_array() && value.empty()) || (value.is_object() && value.empty()); }

// Only a field with content is refused, so a sequence that writes out null, [] or {} for what it
// does not use is accepted.
void RefuseUnsupported(const json& sequence)
{
    static const std::vector<std::pair<std::string, std::string>> unsupported = {
        {"channels", "channels are not chosen by a plan: the PMTs ticked in the settings are acquired"},
        {"autofocus_plan", "autofocus is not supported"},
        {"keep_shutter_open_across", "shutters are not supported"},
    };
    for (const auto& [name, why] : unsupported) {
        if (sequence.contains(name) && !Empty(sequence[name])) Refuse(name, why);
    }
}

// The places of the plan: its positions and its grid, each refused by the field it is in.
void ReadPlaces(const json& sequence, ExperimentPlan& plan)
{
    std::string error;
    // Splits the reader's text at the first ": " into field and reason, because ParsePlanJson
    // joins the two again. A text without that separator becomes the field, with an empty reason.
    const auto refused = [&error] {
        const std::size_t colon = error.find(": ");
        Refuse(error.substr(0, colon), colon == std::string::npos ? std::string() : error.substr(colon + 2));
    };
    if (sequence.contains("stage_positions") && !Empty(sequence["stage_positions"]) &&
        !ReadStagePositions(sequence["stage_positions"], plan.Positions, error))
        refused();
    if (sequence.contains("grid_plan") && !Empty(sequence["grid_plan"])) {
        PlanGrid grid;
        if (!ReadGridPlan(sequence["grid_plan"], grid, error)) refused();
        plan.Grid = grid;
    }
}

// An axis the plan uses must be named, and the order must be one the runner
// takes: time points outermost, each visiting the positions in turn, each
// position its grid's fields, each field the whole stack.
void CheckAxisOrderOfPlaces(const std::string& axes, const ExperimentPlan& plan)
{
    const bool positions = !plan.Positions.empty(), grid = plan.Grid.has_value();
    if (positions && axes.find('p') == std::string::npos) Refuse("axis_order", "stage_positions need the axis p");
    if (grid && axes.find('g') == std::string::npos) Refuse("axis_order", "a grid_plan needs the axis g");
    std::string used;
    // Keeps the letters of axes the plan really uses; c and axes without content drop out. The
    // order tzp is therefore accepted for a plan without positions, where at most tz is left.
    for (const char axis : axes) {
        const bool inPlan = (axis == 't' && !plan.TimePhases.empty()) || (axis == 'p' && positions) ||
                            (axis == 'g' && grid) || (axis == 'z' && plan.Z);
        if (inPlan) used += axis;
    }
    const std::string order = "tpgz";
    for (std::size_t i = 1; i < used.size(); ++i) {
        if (order.find(used[i - 1]) > order.find(used[i]))
            Refuse("axis_order", std::string("'") + used[i] + "' before '" + used[i - 1] +
                                     "' is not supported: a plan takes its axes in the order t, p, g, z");
    }
}

void CheckAxes(const std::string& axes, const ExperimentPlan& plan)
{
    if (!plan.TimePhases.empty() && axes.find('t') == std::string::npos)
        Refuse("axis_order", "a time_plan needs the axis t");
    if (plan.Z && axes.find('z') == std::string::npos) Refuse("axis_order", "a z_plan needs the axis z");
    // Both letters are known to be present here, so two real positions are compared and not npos.
    if (!plan.TimePhases.empty() && plan.Z && axes.find('z') < axes.find('t'))
        Refuse("axis_order", "z before t is not supported: each time point's planes are taken as one stack");
    CheckAxisOrderOfPlaces(axes, plan);
}

void ModeFitsZPlan(ExperimentPlan& plan, bool modeGiven)
{
    const std::string path = Join(kKestravaPath, "MODE");
    // A z plan without a stated mode selects the XYZ stack. After that the two must agree both
    // ways: the XYZ stack needs a z plan, and a z plan goes with no other mode.
    if (!modeGiven && plan.Z) plan.Mode = imXYZStack;
    if (plan.Mode == imXYZStack && !plan.Z) Refuse(path, "an XYZ stack needs a z_plan");
    if (plan.Z && plan.Mode != imXYZStack) Refuse(path, std::string(TraitsOf(plan.Mode).CommandName) + " takes no z_plan");
    if (plan.Power.On && !plan.Z) Refuse(Join(kKestravaPath, "POWERBYDEPTH"), "power by depth needs a z_plan");
}

void ReadSequence(const json& sequence, ExperimentPlan& plan)
{
    if (!sequence.is_object()) Refuse("plan", "a JSON object is needed");
    RequireKnownMembers(sequence, "",
                        {"metadata", "axis_order", "stage_positions", "grid_plan", "channels", "time_plan", "z_plan",
                         "autofocus_plan", "keep_shutter_open_across", "uid"},
                        "not a field of a plan");
    RefuseUnsupported(sequence);
    bool modeGiven = false;
    if (sequence.contains("metadata") && !sequence["metadata"].is_null()) {
        const json& metadata = sequence["metadata"];
        RequireObject(metadata, "metadata");
        // The rest of the metadata is the user's own and travels untouched.
        if (metadata.contains("kestrava")) KestravaMetadata(metadata["kestrava"], plan, modeGiven);
    }
    // null counts as absent, but an empty object does not: TimePlan refuses it for lacking two of
    // its fields.
    if (sequence.contains("time_plan") && !sequence["time_plan"].is_null()) plan.TimePhases = TimePlan(sequence["time_plan"]);
    if (sequence.contains("z_plan") && !sequence["z_plan"].is_null()) plan.Z = ZPlan(sequence["z_plan"]);
    ReadPlaces(sequence, plan);
    // Needs the time plan, z plan and places already read. The default order names all five axes
    // in a supported order, so it passes whatever the plan contains.
    CheckAxes(sequence.contains("axis_order") ? AxisOrder(sequence["axis_order"]) : std::string("tpgcz"), plan);
    ModeFitsZPlan(plan, modeGiven);
}

} // namespace

bool ParsePlanJson(const std::string& text, ExperimentPlan& plan, std::string& error)
{
    // The false argument makes the library return a discarded value for malformed text instead of
    // throwing.
    const json sequence = json::parse(text, nullptr, false);
    if (sequence.is_discarded()) {
        error = "plan: not JSON";
        return false;
    }
    return ParsePlanJson(sequence, plan, error);
}

bool ParsePlanJson(const json& sequence, ExperimentPlan& plan, std::string& error)
{
    // The result is built in a local plan and handed over only on success, so the caller's plan
    // keeps its content after a refusal.
    ExperimentPlan read;
    try {
        ReadSequence(sequence, read);
    } catch (const PlanRefusal& refusal) {
        error = refusal.Field + ": " + refusal.Reason;
        return false;
    } catch (const json::exception&) {
        error = "plan: a field of the wrong type";
        return false;
    }
    plan = std::move(read);
    return true;
}
