// Auxiliary digital inputs: port-0 lines sampled on the clock the analogue
// inputs take, so each value lines up with the input sample of its index.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "daq/LabIOEntryPoints.h"
#include "daq/LabIOUnit.h"

namespace {

// "Dev1/port0/line2,Dev1/port0/line5" for the lines in `mask`.
std::string AuxLineList(const std::string& device, std::uint32_t mask)
{
    std::string list;
    for (int line = 0; line < 32; ++line)
        if (mask & (std::uint32_t{1} << line))
            list += (list.empty() ? "" : ",") + device + "/port0/line" + std::to_string(line);
    return list;
}

} // namespace

// Starts a continuous digital task on the lines in `mask`, one sample per falling edge of the
// device's analogue output clock. An empty mask is refused, and so is an interval that is zero,
// negative or not a number.
bool TLabIO::StartAuxInputs(int device, std::uint32_t mask, double interval)
{
    lastFault_ = {};
    if (!ValidDevice(device) || mask == 0 || !(interval > 0.0)) return false;
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxCreateTask), KESTRAVA_ENTRY(DAQmxClearTask),
                         KESTRAVA_ENTRY(DAQmxCreateDIChan), KESTRAVA_ENTRY(DAQmxCfgSampClkTiming),
                         KESTRAVA_ENTRY(DAQmxSetReadReadAllAvailSamp), KESTRAVA_ENTRY(DAQmxReadDigitalU32),
                         KESTRAVA_ENTRY(DAQmxStartTask)}))
        return false;
    // An earlier task is cleared first, since creating a new one overwrites its handle.
    StopAuxInputs(device);
    MaskFPUExceptions();
    TaskHandle& task = AuxTask[device];
    const std::string lines = AuxLineList(DeviceName[device], mask);
    const std::string clock = "/" + DeviceName[device] + "/ao/sampleclock";
    // A buffer of a few seconds of samples: the scan reads it every tick.
    const auto bufferScans = static_cast<uInt64>(std::max(1.0, 4.0 / interval));
    // On failure StepFailed clears the task, resets its handle and restores the floating-point
    // environment, so these early returns need no clean-up.
    if (StepFailed("DAQmxCreateTask", daqmx::DAQmxCreateTask("", &task), task)) return false;
    if (StepFailed("DAQmxCreateDIChan",
                   daqmx::DAQmxCreateDIChan(task, lines.c_str(), "", DAQmx_Val_ChanForAllLines), task))
        return false;
    if (StepFailed("DAQmxCfgSampClkTiming",
                   daqmx::DAQmxCfgSampClkTiming(task, clock.c_str(), 1.0 / interval, DAQmx_Val_Falling,
                                                DAQmx_Val_ContSamps, bufferScans),
                   task))
        return false;
    if (StepFailed("DAQmxSetReadReadAllAvailSamp", daqmx::DAQmxSetReadReadAllAvailSamp(task, 1), task)) return false;
    if (StepFailed("DAQmxStartTask", daqmx::DAQmxStartTask(task), task)) return false;
    RestoreFPUExceptions();
    // Set only once the task runs, so reading and stopping ignore a device whose setup failed.
    AuxActive[device] = true;
    return true;
}

// Appends the new samples to `values` and returns true only if there were some. False means either
// nothing new or a failure, which is recorded as the device's stream fault.
bool TLabIO::ReadAuxInputs(int device, std::vector<std::uint32_t>& values)
{
    if (!ValidDevice(device) || !AuxActive[device]) return false;
    // Read in pieces of a fixed size: what came since the last tick is usually one piece.
    constexpr int32 kPiece = 1 << 16;
    const std::size_t before = values.size();
    for (;;) {
        const std::size_t at = values.size();
        values.resize(at + kPiece);
        int32 read = 0;
        MaskFPUExceptions();
        const int32 status =
            daqmx::DAQmxReadDigitalU32(AuxTask[device], -1, 0.0, DAQmx_Val_GroupByScanNumber, values.data() + at,
                                       static_cast<uInt32>(kPiece), &read, nullptr);
        RestoreFPUExceptions();
        // Cuts the piece back to what was really read. With 70000 samples waiting, the first pass
        // keeps 65536 and goes round again; the second keeps 4464 and ends the loop.
        values.resize(at + static_cast<std::size_t>(std::max<int32>(read, 0)));
        if (status < 0) {
            NoteStreamFault(device, "DAQmxReadDigitalU32", status);
            // A failure also drops the pieces read earlier in this call, leaving the caller's
            // vector at its former length. Warnings are positive and do not come here.
            values.resize(before);
            return false;
        }
        if (read < kPiece) return values.size() > before;
    }
}

void TLabIO::StopAuxInputs(int device)
{
    // Does nothing for a device that is not sampling, so it may be called repeatedly.
    if (!ValidDevice(device) || !AuxActive[device] || daqmx::DAQmxClearTask == nullptr) return;
    MaskFPUExceptions();
    ClearTaskAndReport(AuxTask[device]);
    RestoreFPUExceptions();
    AuxActive[device] = false;
}
