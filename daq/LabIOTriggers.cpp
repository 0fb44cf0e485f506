// Start triggers and clocks out: the terminals a device offers, arming an
// output stream on a digital edge of one of them, and the clock pattern on
// port 0 that plays on the output's sample clock.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "daq/LabIOEntryPoints.h"
#include "daq/LabIOUnit.h"

namespace {
std::string LowerCase(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "/Dev1/PFI0, /Dev1/PFI1" -> "PFI0", "PFI1": the names without their device.
std::vector<std::string> TerminalNames(const std::string& list, const std::string& device)
{
    std::vector<std::string> names;
    const std::string prefix = LowerCase("/" + device + "/");
    std::size_t start = 0;
    // The bound includes list.size(), so the text after a last comma is still looked at. An empty
    // list or a trailing comma gives an empty name, which is dropped below.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        // A name of blanks only is emptied here, since npos erases to the end. The next line then
        // gets npos + 1 = 0 and erases nothing more.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        // The prefix is matched without regard to case but cut from the original text, so the
        // library's spelling is kept: "/dev1/ao/SampleClock" on "Dev1" gives "ao/SampleClock". A
        // terminal of another device keeps its full path.
        if (LowerCase(name).rfind(prefix, 0) == 0) name.erase(0, prefix.size());
        if (!name.empty()) names.push_back(name);
        start = end + 1;
    }
    return names;
}
} // namespace

void TLabIO::ReadDeviceTerminals()
{
    // Clears every slot, also those above NumDevices, so a device that is gone leaves no terminals
    // behind.
    for (auto& list : DeviceTerminals) list.clear();
    // A library without the list leaves every device without terminals: a
    // trigger or clock on one is then refused, never guessed.
    if (daqmx::DAQmxGetDevTerminals == nullptr) return;
    for (int i = 1; i <= NumDevices; ++i) {
        // Asked with no buffer, the library gives the size the list needs.
        const std::int32_t needed = daqmx::DAQmxGetDevTerminals(DeviceName[i].c_str(), nullptr, 0);
        if (needed <= 0) continue;
        // The extra zero character ends the text even if the library fills all the bytes it asked
        // for.
        std::vector<char> text(static_cast<std::size_t>(needed) + 1, '\0');
        // Only negative statuses are errors; with a warning the list is still used.
        if (daqmx::DAQmxGetDevTerminals(DeviceName[i].c_str(), text.data(), static_cast<uInt32>(needed)) < 0) continue;
        DeviceTerminals[i] = TerminalNames(text.data(), DeviceName[i]);
    }
}

bool TLabIO::HasTerminal(int device, const std::string& terminal) const
{
    // The slot check keeps the index inside the array. A slot without a device has an empty list
    // and gives false.
    if (!ValidSlot(device)) return false;
    const std::string wanted = LowerCase(terminal);
    return std::any_of(DeviceTerminals[device].begin(), DeviceTerminals[device].end(),
                       [&](const std::string& name) { return LowerCase(name) == wanted; });
}

bool TLabIO::ArmStartTrigger(int device, bool external, TaskHandle& task)
{
    const TStartTrigger& trigger = StartTrigger[device];
    if (!external || !trigger.Present()) {
        // A task starts without a trigger: a refusal to disable one changes nothing.
        NoteHarmlessRefusal("DAQmxDisableStartTrig", daqmx::DAQmxDisableStartTrig(task));
        // False means no failure here, so the caller goes on and the stream starts at once.
        return false;
    }
    // Puts back the device part that TerminalNames cut off: "PFI0" on Dev1 becomes "/Dev1/PFI0".
    const std::string source = "/" + DeviceName[device] + "/" + trigger.Terminal;
    return StepFailed("DAQmxCfgDigEdgeStartTrig",
                      daqmx::DAQmxCfgDigEdgeStartTrig(task, source.c_str(),
                                                      trigger.Rising ? DAQmx_Val_Rising : DAQmx_Val_Falling),
                      task);
}

bool TLabIO::StartClockPattern(int device, const std::vector<std::uint32_t>& pattern, double interval)
{
    lastFault_ = {};
    // The negated comparison also refuses a NaN interval. The size limit keeps the int32 point
    // count below from overflowing. These refusals leave LastFault empty.
    if (!ValidDevice(device) || pattern.empty() || pattern.size() > static_cast<std::size_t>(INT32_MAX) ||
        !(interval > 0.0))
        return false;
    // Checked before StopDIG, so a refusal here leaves a running digital stream alone.
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxCreateTask), KESTRAVA_ENTRY(DAQmxClearTask),
                         KESTRAVA_ENTRY(DAQmxCreateDOChan), KESTRAVA_ENTRY(DAQmxCfgSampClkTiming),
                         KESTRAVA_ENTRY(DAQmxCfgOutputBuffer), KESTRAVA_ENTRY(DAQmxWriteDigitalU32),
                         KESTRAVA_ENTRY(DAQmxStartTask)}))
        return false;
    StopDIG(static_cast<std::int16_t>(device));
    MaskFPUExceptions();
    // A reference, so the created handle lands in DIGTask and StepFailed clears that same entry.
    TaskHandle& task = DIGTask[device];
    const auto points = static_cast<int32>(pattern.size());
    const std::string port = DeviceName[device] + "/port0";
    const std::string clock = "/" + DeviceName[device] + "/ao/sampleclock";
    if (StepFailed("DAQmxCreateTask", daqmx::DAQmxCreateTask("", &task), task)) return false;
    // One channel spans all the port's lines, so each 32-bit pattern value is one whole sample.
    if (StepFailed("DAQmxCreateDOChan",
                   daqmx::DAQmxCreateDOChan(task, port.c_str(), "", DAQmx_Val_ChanForAllLines), task))
        return false;
    // The analogue output's clock sets the real pace; the rate only tells the library what to
    // expect, such as 100000 for an interval of 0.00001 s. Finite sampling makes the pattern play
    // once.
    if (StepFailed("DAQmxCfgSampClkTiming",
                   daqmx::DAQmxCfgSampClkTiming(task, clock.c_str(), 1.0 / interval, DAQmx_Val_Falling,
                                                DAQmx_Val_FiniteSamps, static_cast<uInt64>(points)),
                   task))
        return false;
    if (StepFailed("DAQmxCfgOutputBuffer", daqmx::DAQmxCfgOutputBuffer(task, static_cast<uInt32>(points)), task))
        return false;
    int32 written = 0;
    // Autostart is 0, so the write only fills the buffer, which must hold the pattern before the
    // task starts.
    if (StepFailed("DAQmxWriteDigitalU32",
                   daqmx::DAQmxWriteDigitalU32(task, points, 0, 1.0, DAQmx_Val_GroupByScanNumber, pattern.data(),
                                               &written, nullptr),
                   task))
        return false;
    // The started task waits for clock edges and puts out nothing until the analogue output runs.
    if (StepFailed("DAQmxStartTask", daqmx::DAQmxStartTask(task), task)) return false;
    RestoreFPUExceptions();
    // Set only after every step has succeeded.
    DIGActive[device] = true;
    return true;
}
