/*
 * Presents one device of the acquisition layer to the scan engine: mirror and focus waveforms, PMT
 * and auxiliary inputs, clock lines and single output writes. Operations run through Telling leave
 * their outcome in lastFault_, while faults of a running stream are read from the layer by
 * StreamFault. A start trigger has to be armed before the mirror start it is meant for, and that
 * start uses it up. StopStreams ends inputs, outputs and clocks, and restores the digital port if
 * clocks were running.
 */
#include "hw/LabIOScanBoard.h"

#include "daq/LabIOUnit.h"
#include "hw/EngineFaults.h"

// Sets lastFault_ on each run: to the layer's fault on failure, to an empty one on success, so an
// old fault does not outlive a later success.
template <typename Operation>
bool LabIOScanBoard::Telling(Operation operation)
{
    return RunTellingFault(labIO_, lastFault_, operation);
}

// Device numbers start at 1, so with no device open (NumDevices 0) this is false for any device_.
bool LabIOScanBoard::Present() const { return device_ >= 1 && device_ <= labIO_.NumDevices; }

bool LabIOScanBoard::CanScan(std::string& reason) const
{
    // Without the slope of its input scaling every sample of the device would
    // read as the same value: the images would be flat, not dim.
    if (!Present()) return true;
    const auto& failures = labIO_.SetupFailures[device_];
    // A first input or output the board would not make: nothing else of the
    // device could be measured, so that is the cause to tell.
    if (!failures.empty() && failures.front().rfind("DAQmxCreate", 0) == 0) {
        reason = "The scan cannot start: " + DeviceName() + " could not be set up when it was opened (" +
                 failures.front() + "). Check the device and restart the program.";
        return false;
    }
    // A zero slope marks a scaling that was not read. It is tested before the general case below
    // so that the message names the scaling as the cause.
    if (labIO_.ADCVScale[device_] == 0.0f) {
        reason = "The scan cannot start: the input scaling of " + DeviceName() +
                 " could not be read from the board (DAQmxGetAIDevScalingCoeff failed when the device was opened), "
                 "so its samples cannot be turned into images. Check the device and restart the program.";
        return false;
    }
    // Output codes and ranges that could not be read would be made up.
    if (failures.empty()) return true;
    reason = "The scan cannot start: a property of " + DeviceName() + " could not be read when it was opened (" +
             failures.front() + "). Check the device and restart the program.";
    return false;
}

std::string LabIOScanBoard::DeviceName() const
{
    // The bound is the size of the layer's array, not the number of open devices; a number outside
    // it gives an empty name.
    return device_ >= 1 && device_ <= TLabIO::MaxDevices ? labIO_.DeviceName[device_] : std::string();
}

std::string LabIOScanBoard::ProductType() const
{
    return device_ >= 1 && device_ <= TLabIO::MaxDevices ? labIO_.DeviceBoardName[device_] : std::string();
}

double LabIOScanBoard::InputRangeVolts(int gainIndex) const
{
    if (device_ < 1 || device_ > TLabIO::MaxDevices) return 0.0;
    // Valid indices run from 0 to the device's range count less one; anything else gives 0 V,
    // which a caller must not take for a real range.
    if (gainIndex < 0 || gainIndex >= labIO_.NumADCVoltageRanges[device_]) return 0.0;
    return labIO_.ADCVoltageRanges[device_][gainIndex];
}

int LabIOScanBoard::ADCMaxValue() const { return labIO_.ADCMaxValue[device_]; }

int LabIOScanBoard::DACMaxValue() const { return labIO_.DACMaxValue[device_]; }

double LabIOScanBoard::CheckSamplingInterval(double interval)
{
    labIO_.CheckSamplingInterval(device_, interval, 1);
    return interval;
}

bool LabIOScanBoard::StartInputs(const std::array<bool, MaxChannels>& inUse, const std::array<int, MaxChannels>& gain,
                                 int& numChannels, int numSamples, bool circular)
{
    // The layer takes plain arrays, so the engine's are copied over. `list` is needed for the call
    // but is not handed back.
    bool channelInUse[MaxChannels];
    std::int32_t range[MaxChannels], list[MaxChannels]{};
    for (int k = 0; k < MaxChannels; ++k) {
        channelInUse[k] = inUse[k];
        range[k] = gain[k];
    }
    const auto device = static_cast<std::int16_t>(device_);
    std::int32_t channels = numChannels;
    const bool started = Telling([&] {
        return labIO_.ADCToMemoryExtScan(device, channelInUse, range, list, channels, numSamples, circular, device);
    });
    // The channel count goes in and comes back through the layer, and is written back even when
    // the start failed.
    numChannels = channels;
    return started;
}

std::int64_t LabIOScanBoard::StreamStagingBytes(double interval, int outputChannels, int inputChannels) const
{
    return TLabIO::StreamStagingBytes(interval, outputChannels, inputChannels);
}

bool LabIOScanBoard::ReserveStreamStaging(double interval, int outputChannels, int inputChannels)
{
    // Takes the same three figures as StreamStagingBytes, but the reservation is counted in
    // values, not bytes.
    return labIO_.ReserveStaging(TLabIO::StreamStagingValues(interval, outputChannels, inputChannels));
}

std::vector<std::string> LabIOScanBoard::Terminals() const
{
    return Present() ? labIO_.DeviceTerminals[device_] : std::vector<std::string>{};
}

void LabIOScanBoard::ArmStartTrigger(const std::string& terminal, bool falling)
{
    if (device_ < 1 || device_ > TLabIO::MaxDevices) return;
    // The layer's flag is the opposite of `falling`: true selects the rising edge. An empty
    // terminal disarms, so the next mirror start runs at once.
    labIO_.StartTrigger[device_] = {terminal, !falling};
    triggerArmed_ = !terminal.empty();
}

bool LabIOScanBoard::StartMirrors(std::int16_t* codes, std::uint32_t numScans, std::uint32_t scansInBuffer,
                                  double interval, int focusOutput)
{
    const auto device = static_cast<std::int16_t>(device_);
    // The arming is taken and cleared before the start, so it serves one start even if that fails;
    // a retry has to arm again.
    const bool triggered = triggerArmed_;
    triggerArmed_ = false;
    // A negative focusOutput means the mirrors alone: two channels and no output list.
    if (focusOutput < 0)
        return Telling([&] {
            return labIO_.MemoryToDAC(device, codes, 2, numScans, scansInBuffer, interval, false, triggered, device);
        });
    // The third channel of the codes goes to the focus output. With focusOutput 2 the list is 0,
    // 1, 2.
    const std::int16_t outputs[3] = {0, 1, static_cast<std::int16_t>(focusOutput)};
    return Telling([&] {
        return labIO_.MemoryToDAC(device, codes, 3, numScans, scansInBuffer, interval, false, triggered, device,
                                  outputs);
    });
}

bool LabIOScanBoard::StartMirrorStream(MirrorScanSource source, double interval, int focusOutput)
{
    const auto device = static_cast<std::int16_t>(device_);
    const bool triggered = triggerArmed_;
    triggerArmed_ = false;
    // With a negative focusOutput the third entry is meaningless, but the list is then not passed
    // on: the call below gets a null pointer and two channels.
    const std::int16_t outputs[3] = {0, 1, static_cast<std::int16_t>(focusOutput)};
    const std::int16_t channels = focusOutput < 0 ? 2 : 3;
    return Telling([&] {
        return labIO_.StreamToDAC(device, std::move(source), channels, interval, triggered, device,
                                  focusOutput < 0 ? nullptr : outputs);
    });
}

bool LabIOScanBoard::ReadSamples(std::int16_t* buffer, std::int64_t& first, std::int64_t& last)
{
    // Samples are read only while the mirror output is active; otherwise this is false without
    // asking the layer.
    return labIO_.DACActive[device_] && labIO_.GetADCSamples(device_, buffer, first, last);
}

// Read from the layer's own record for the device, because lastFault_ covers only operations that
// have already returned.
BoardFault LabIOScanBoard::StreamFault() const { return EngineFault(labIO_.StreamFault[device_]); }

void LabIOScanBoard::StopStreams()
{
    const auto device = static_cast<std::int16_t>(device_);
    if (labIO_.ADCActive[device_]) labIO_.StopADC(device);
    if (labIO_.DACActive[device_]) labIO_.StopDAC(device);
    labIO_.DACSource = {}; // it makes its codes from the engine's frame, which the stop releases
    // Without running clocks the digital port is left untouched.
    if (!clocksRunning_) return;
    // The port's remembered state holds no clock line: writing it leaves every clock low.
    clocksRunning_ = false;
    labIO_.StopDIG(device);
    labIO_.WriteToDigitalOutPutPort(device_, labIO_.DigOutState[device_]);
}

bool LabIOScanBoard::StartAuxInputs(std::uint32_t mask, double interval)
{
    // With no device present this fails early and lastFault_ keeps its earlier value.
    return Present() && Telling([&] { return labIO_.StartAuxInputs(device_, mask, interval); });
}

bool LabIOScanBoard::ReadAuxInputs(std::vector<std::uint32_t>& values)
{
    return Present() && labIO_.ReadAuxInputs(device_, values);
}

int LabIOScanBoard::PortLines() const
{
    int lines = 0;
    for (int i = 0; i < labIO_.NumResources; ++i) {
        const TResource& r = labIO_.Resource[i];
        if (r.Device == device_ && r.ResourceType == TResourceType::DigOut) ++lines;
    }
    return lines;
}

int LabIOScanBoard::PortLineOfEntry(int entry) const
{
    // `entry` indexes the layer's resource list, not the port. An entry out of range, of another
    // device or not a digital output gives -1.
    if (entry < 0 || entry >= labIO_.NumResources) return -1;
    const TResource& r = labIO_.Resource[entry];
    return r.Device == device_ && r.ResourceType == TResourceType::DigOut ? r.StartChannel : -1;
}

bool LabIOScanBoard::StartClockOutputs(const std::vector<std::uint32_t>& pattern, std::uint32_t mask,
                                       double interval)
{
    if (!Present() || pattern.empty()) return false;
    // Lines outside the mask hold their remembered state through the whole pattern. With mask
    // 0011, remembered state 0100 and a pattern step of 1001, the port gets 0101: bit 0 from the
    // pattern, bit 2 kept, and bit 3 dropped because the mask does not cover it.
    const std::uint32_t others = static_cast<std::uint32_t>(labIO_.DigOutState[device_]) & ~mask;
    std::vector<std::uint32_t> port(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) port[i] = (pattern[i] & mask) | others;
    // The flag follows the outcome of the start, and StopStreams relies on it to know whether the
    // port has to be put back.
    clocksRunning_ = Telling([&] { return labIO_.StartClockPattern(device_, port, interval); });
    return clocksRunning_;
}

bool LabIOScanBoard::ParkMirrors()
{
    // No device open, or one with no analogue output: no mirror output was driven.
    lastFault_ = {};
    if (!Present() || labIO_.NumDACs[device_] <= 0) return true;
    const float zeroVolts[2] = {0.0f, 0.0f};
    return Telling([&] { return labIO_.WriteDACs(device_, zeroVolts, 2); });
}

bool LabIOScanBoard::SetNumberedOutput(int output, float volts)
{
    int number = 0;
    for (int device = 1; device <= labIO_.NumDevices; ++device) {
        for (int channel = 0; channel < labIO_.NumDACs[device]; ++channel) {
            // Outputs are numbered from 0 across all devices in order. If device 1 has two outputs
            // and device 2 has four, output 3 is channel 1 of device 2.
            if (number++ == output) return Telling([&] { return labIO_.WriteDAC(device, volts, channel); });
        }
    }
    // A negative number, or one past the last output, matches nothing: no voltage is written and
    // the call succeeds without a fault.
    lastFault_ = {};
    return true;
}
