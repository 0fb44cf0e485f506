// Start triggers: the PFI terminals of each device, edges on them at simulated
// times (from a test or KESTRAVA_SIM_TRIGGER), and tasks whose clock waits for
// an edge. A task armed for an edge has started but generates nothing until the
// edge comes; its first sample clock tick then follows the edge within one
// sample period, and every task on its clock follows with it.
#include <cmath>
#include <limits>
#include <sstream>

#include "sim/board/SimBoard.h"

namespace simboard {

// Case, surrounding spaces and leading slashes don't matter, so "/Dev1/PFI0" and "dev1/pfi0" give
// the same result. `device` and `pfi` may already be overwritten when this returns false, so
// callers use them only after true.
bool Board::FindTerminal(const std::string& terminal, int& device, int& pfi) const
{
    std::string s = ToLower(terminal);
    while (!s.empty() && (s.front() == '/' || s.front() == ' ')) s.erase(0, 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // A name without a device part, such as "PFI0", means the first device.
    device = 0;
    if (const auto slash = s.find('/'); slash != std::string::npos) {
        device = FindDevice(profile, s.substr(0, slash));
        s.erase(0, slash + 1);
    }
    // The length check guarantees at least one character after "pfi", and the empty-profile check
    // covers the default index 0, which no lookup has confirmed.
    if (device < 0 || profile.devices.empty() || s.size() < 4 || s.compare(0, 3, "pfi") != 0) return false;
    const std::string digits = s.substr(3);
    // With one or two decimal digits, std::stoi can neither throw nor overflow; "PFI007" is
    // refused here.
    if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    pfi = std::stoi(digits);
    return pfi < Device(device).pfiLines;
}

// A failed device check leaves `list` as it was. A device "Dev1" with one PFI line gives
// "/Dev1/PFI0, /Dev1/ao/SampleClock, /Dev1/ai/SampleClock".
int32 Board::Terminals(const std::string& device, std::string& list) const
{
    if (int32 s = CheckDevice(device)) return s;
    const DeviceProfile& d = Device(FindDevice(profile, device));
    list.clear();
    for (int i = 0; i < d.pfiLines; ++i) list += (list.empty() ? "/" : ", /") + d.name + "/PFI" + std::to_string(i);
    for (const char* clock : {"/ao/SampleClock", "/ai/SampleClock"})
        list += (list.empty() ? "/" : ", /") + d.name + clock;
    return 0;
}

// The task's trigger is replaced only after every check has passed, so a refused call keeps the
// earlier setting.
int32 Board::ConfigureStartTrigger(Task& task, const char* source, int32 edge)
{
    if (task.running) return Fail(ErrTaskRunning, "a start trigger is set before the task starts");
    if (edge != DAQmx_Val_Rising && edge != DAQmx_Val_Falling)
        return Fail(ErrInvalidArgument, "trigger edge " + std::to_string(edge));
    // A null source becomes an empty name, which FindTerminal refuses.
    const std::string terminal = source != nullptr ? source : "";
    int device = 0, pfi = 0;
    if (!FindTerminal(terminal, device, pfi)) return Fail(ErrInvalidTerminal, "Terminal: " + terminal);
    // A task with no device yet (negative index) accepts a terminal of any device.
    if (task.device >= 0 && device != task.device)
        return Fail(ErrInvalidTerminal, "Terminal: " + terminal + " is not on the task's device");
    task.trigger = StartTrigger{true, pfi, edge == DAQmx_Val_Rising};
    return 0;
}

int32 Board::AddTerminalEdge(const std::string& terminal, double seconds, bool rising)
{
    int device = 0, pfi = 0;
    if (!profileOk) return Fail(ErrProfile, profileError);
    if (!FindTerminal(terminal, device, pfi)) return Fail(ErrInvalidTerminal, "Terminal: " + terminal);
    const std::int64_t tick = seconds < 0 ? clock.Now() : SimClock::SecondsToTicks(seconds);
    // Edges are kept in order of arrival, not of time; TriggerArrived searches them all for the
    // earliest.
    edges.push_back({device, pfi, rising, tick});
    CatchUp();
    return 0;
}

// "PFI0:2.5", "Dev1/PFI1:3:falling", several separated by commas.
bool Board::ParseTriggerSchedule(const std::string& schedule, std::string& why)
{
    std::stringstream items(schedule);
    for (std::string item; std::getline(items, item, ',');) {
        // Empty items are skipped, so doubled or trailing commas do no harm.
        if (item.empty()) continue;
        std::stringstream parts(item);
        std::string terminal, time, edge;
        std::getline(parts, terminal, ':');
        std::getline(parts, time, ':');
        // Without a delimiter this takes the rest of the item, so a surplus field stays in `edge`
        // and fails the check below.
        std::getline(parts, edge);
        char* end = nullptr;
        const double seconds = std::strtod(time.c_str(), &end);
        // The number must use up the whole field: "2.5s" stops at the "s" and is refused. Negative
        // times are refused too, and so is NaN, as it fails the comparison.
        const bool timeOk = !time.empty() && end != nullptr && *end == '\0' && seconds >= 0;
        const std::string kind = ToLower(edge);
        int device = 0, pfi = 0;
        if (!timeOk || !(kind.empty() || kind == "rising" || kind == "falling") ||
            !FindTerminal(terminal, device, pfi)) {
            why = "trigger '" + item + "' is not TERMINAL:SECONDS[:rising|falling] on a terminal of the board";
            return false;
        }
        edges.push_back({device, pfi, kind != "falling", SimClock::SecondsToTicks(seconds)});
    }
    return true;
}

// Returns true at once for a task that isn't waiting. Otherwise it looks for the earliest matching
// edge from `armTick` to `upTo`, both included: armed at 100 and asked up to 500, with edges at
// 50, 400 and 300, the task starts at 300.
bool Board::TriggerArrived(Task& task, std::int64_t upTo)
{
    if (!task.waitingForTrigger) return true;
    const TerminalEdge* first = nullptr;
    for (const TerminalEdge& e : edges) {
        if (e.device != task.device || e.pfi != task.trigger.pfi || e.rising != task.trigger.rising) continue;
        if (e.tick < task.armTick || e.tick > upTo) continue;
        if (first == nullptr || e.tick < first->tick) first = &e;
    }
    if (first == nullptr) return false;
    task.waitingForTrigger = false;
    // The start is the edge's own tick, not `upTo`, so the sample clock counts from the edge
    // however late it is noticed.
    task.startTick = first->tick;
    task.ticksDone = 0;
    return true;
}

// Hands out a pointer to the board's own list, not a copy, so it follows later changes; `history`
// is untouched when the device is unknown.
bool Board::PortHistory(const std::string& device, const std::vector<DeviceState::PortChange>*& history) const
{
    const int d = FindDevice(profile, device);
    if (d < 0) return false;
    history = &devices[static_cast<std::size_t>(d)].portHistory;
    return true;
}

double Board::OutputStartSeconds(const std::string& device) const
{
    const int d = FindDevice(profile, device);
    // A negative tick marks that no output sample has left yet, which reads as NaN just like an
    // unknown device.
    if (d < 0 || devices[static_cast<std::size_t>(d)].firstOutputTick < 0)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(devices[static_cast<std::size_t>(d)].firstOutputTick) / static_cast<double>(kTimebaseHz);
}

} // namespace simboard
