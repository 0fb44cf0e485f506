// Analogue input streaming: the PMT inputs sampled on the mirror output's
// sample clock, drained every timer tick into the caller's sample buffer as
// scaled codes, and the fitting of a dwell time to a rate the device can clock.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "daq/LabIOEntryPoints.h"
#include "daq/LabIOUnit.h"
#include "daq/SampleScaling.h"

namespace {
constexpr int MaxInputChannels = 4;
constexpr std::uint64_t InputBufferScans = 10'000'000;
// The rate drops by 5 % per refusal: 200 tries reach 0.004 % of the request,
// far below any rate a board refuses for being too high.
constexpr int MaxSamplingRateTries = 200;

// Ranges are held as float32, but the library gave them as decimal volts (0.2,
// 1.25). The float's own value (0.2000000030) would ask for a span just beyond
// the range, which a board meets with its next wider range; the float's
// shortest decimal form is the value the library gave.
double RangeVolts(float volts)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, volts);
    double value = volts;
    if (written.ec == std::errc()) std::from_chars(text, written.ptr, value);
    return value;
}
} // namespace

bool TLabIO::ADCToMemoryExtScan(std::int16_t Device, const bool* ChannelInUse, const std::int32_t* ChannelRange,
                                std::int32_t* ChannelList, std::int32_t& NumChannels, std::int32_t NumSamples,
                                bool CircularBuffer, std::int16_t TimingDevice)
{
    if (!ValidDevice(Device) || NumADCs[Device] <= 0 || !ValidDevice(TimingDevice)) return false;
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxCreateTask), KESTRAVA_ENTRY(DAQmxClearTask),
                         KESTRAVA_ENTRY(DAQmxCreateAIVoltageChan), KESTRAVA_ENTRY(DAQmxSetAIRngHigh),
                         KESTRAVA_ENTRY(DAQmxSetAIRngLow), KESTRAVA_ENTRY(DAQmxCfgSampClkTiming),
                         KESTRAVA_ENTRY(DAQmxGetSampClkRate), KESTRAVA_ENTRY(DAQmxCfgInputBuffer),
                         KESTRAVA_ENTRY(DAQmxSetReadReadAllAvailSamp), KESTRAVA_ENTRY(DAQmxDisableStartTrig),
                         KESTRAVA_ENTRY(DAQmxStartTask)}))
        return false;
    StopADC(Device);
    StreamFault[Device] = {};
    lastFault_ = {};
    MaskFPUExceptions();
    TaskHandle& task = ADCTask[Device];
    // Without its task, channels, ranges, clock, buffer or start there is no
    // stream, or one that gives other data than asked: the scan is told so
    // instead of waiting for samples that cannot come or that would lie.
    if (StepFailed("DAQmxCreateTask", daqmx::DAQmxCreateTask("", &task), task)) return false;

    NumChannels = 0;
    std::string list;
    for (int i = 0; i < MaxInputChannels; ++i) {
        if (!ChannelInUse[i]) continue;
        ChannelList[NumChannels++] = i;
        list += DeviceName[Device] + "/AI" + std::to_string(i) + ",";
    }
    if (!list.empty()) list.pop_back();
    const double widest = NumADCVoltageRanges[Device] > 0 ? RangeVolts(ADCVoltageRanges[Device][0]) : 10.0;
    const std::int32_t channelStatus = daqmx::DAQmxCreateAIVoltageChan(
        task, list.c_str(), "", ADCInputModeCode(Device, ADCInputMode), -widest, widest, DAQmx_Val_Volts, nullptr);
    auto markRunning = [&] {
        FADCPointer = 0;
        FADCNumChannels = NumChannels;
        FADCNumSamples = NumSamples;
        FADCPointerMax = static_cast<std::int64_t>(NumSamples) * NumChannels - 1;
        ADCActive[Device] = true;
    };
    if (NumChannels == 0) {
        // No input enabled: callers have always seen the library's refusal and a
        // stream marked running that never delivers. The remaining steps would
        // only repeat the refusal, box after box.
        CheckError(channelStatus);
        RestoreFPUExceptions();
        FADCCircularBuffer = CircularBuffer;
        markRunning();
        return true;
    }
    if (StepFailed("DAQmxCreateAIVoltageChan", channelStatus, task)) return false;
    for (int k = 0; k < NumChannels; ++k) {
        const std::string channel = DeviceName[Device] + "/AI" + std::to_string(ChannelList[k]);
        const int rangeIndex = std::clamp(ChannelRange[ChannelList[k]], 0, MaxADCVoltageRanges - 1);
        const double range = RangeVolts(ADCVoltageRanges[Device][rangeIndex]);
        // An input left at another range gives images at another gain, recorded with the asked one.
        if (StepFailed("DAQmxSetAIRngHigh", daqmx::DAQmxSetAIRngHigh(task, channel.c_str(), range), task) ||
            StepFailed("DAQmxSetAIRngLow", daqmx::DAQmxSetAIRngLow(task, channel.c_str(), -range), task))
            return false;
    }
    FADCCircularBuffer = CircularBuffer;

    const std::string clock = "/" + DeviceName[TimingDevice] + "/ao/sampleclock";
    if (StepFailed("DAQmxCfgSampClkTiming",
                   daqmx::DAQmxCfgSampClkTiming(task, clock.c_str(), NominalADCRate, DAQmx_Val_Falling,
                                                DAQmx_Val_ContSamps, InputBufferScans),
                   task))
        return false;
    // The rate read back is not used (the output's clock paces the input), and
    // a task starts without a trigger: their refusals change nothing.
    float64 rate = 0.0;
    NoteHarmlessRefusal("DAQmxGetSampClkRate", daqmx::DAQmxGetSampClkRate(task, &rate));
    if (StepFailed("DAQmxCfgInputBuffer", daqmx::DAQmxCfgInputBuffer(task, static_cast<uInt32>(InputBufferScans)),
                   task) ||
        StepFailed("DAQmxSetReadReadAllAvailSamp", daqmx::DAQmxSetReadReadAllAvailSamp(task, 1), task))
        return false;
    NoteHarmlessRefusal("DAQmxDisableStartTrig", daqmx::DAQmxDisableStartTrig(task));
    if (StepFailed("DAQmxStartTask", daqmx::DAQmxStartTask(task), task)) return false;
    RestoreFPUExceptions();
    markRunning();
    return true;
}

bool TLabIO::GetADCSamples(std::int32_t Device, std::int16_t* ADCBuf, std::int64_t& FirstSample,
                           std::int64_t& LastSample)
{
    if (!ValidDevice(Device) || !ADCActive[Device] || GetADCSamplesInUse) return false;
    if (InBuf == nullptr || !HasEntryPoints({KESTRAVA_ENTRY(DAQmxReadBinaryI16)})) return false;
    GetADCSamplesInUse = true;

    int32 scansRead = 0;
    // A circular buffer never takes more in one read than it holds, so no
    // sample overwrites another of the same read before the caller has it.
    const std::int64_t room = FADCCircularBuffer ? std::min(InBufValues, FADCPointerMax + 1) : InBufValues;
    // Reading what is there with no wait never fails on a sound stream, so an
    // error means the stream has broken (overflow, lost device).
    NoteStreamFault(Device, "DAQmxReadBinaryI16",
                    daqmx::DAQmxReadBinaryI16(ADCTask[Device], -1, 0.0, DAQmx_Val_GroupByScanNumber, InBuf.get(),
                                              static_cast<uInt32>(room), &scansRead, nullptr));
    if (scansRead <= 0) {
        GetADCSamplesInUse = false;
        FirstSample = FADCPointer;
        LastSample = FADCPointer;
        return false;
    }

    FirstSample = FADCPointer;
    const SampleScaling scaling =
        MakeSampleScaling(ADCVOffset[Device], ADCVScale[Device], ADCMaxValue[Device], ADCMinValue[Device]);
    // A library that reports more than the array can hold is not believed.
    const std::int64_t values = std::min<std::int64_t>(std::int64_t{scansRead} * FADCNumChannels, room);
    SampleBufferCursor cursor{FADCPointer, FADCPointerMax, FADCCircularBuffer};
    StoreSamples(InBuf.get(), values, ADCBuf, cursor, scaling);
    FADCPointer = cursor.next;
    LastSample = FADCPointer - 1;
    if (LastSample < 0) LastSample = FADCPointerMax;

    RefillOutputStream(Device);
    GetADCSamplesInUse = false;
    return true;
}

void TLabIO::CheckSamplingInterval(std::int32_t DeviceNum, double& SamplingInterval, std::int32_t NumADCChannels)
{
    if (ValidSlot(DeviceNum) && ADCActive[DeviceNum]) return;
    if (!BoardsInitialised) BoardsInitialised = InitialiseNIBoards();
    if (!BoardsInitialised || !ValidDevice(DeviceNum) || !(SamplingInterval > 0.0)) return;
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxCreateTask), KESTRAVA_ENTRY(DAQmxClearTask),
                         KESTRAVA_ENTRY(DAQmxCreateAIVoltageChan), KESTRAVA_ENTRY(DAQmxCfgSampClkTiming),
                         KESTRAVA_ENTRY(DAQmxGetSampClkRate)}))
        return;
    lastFault_ = {};
    MaskFPUExceptions();
    TaskHandle& task = ADCTask[DeviceNum];
    // Without a task and channel no rate can be tried: the interval stays as asked.
    if (StepFailed("DAQmxCreateTask", daqmx::DAQmxCreateTask("", &task), task)) return;
    const std::string channels = DeviceName[DeviceNum] + "/AI0:" + std::to_string(std::max(NumADCChannels, 1) - 1);
    if (StepFailed("DAQmxCreateAIVoltageChan",
                   daqmx::DAQmxCreateAIVoltageChan(task, channels.c_str(), "",
                                                   ADCInputModeCode(DeviceNum, ADCInputMode), -10.0, 10.0,
                                                   DAQmx_Val_Volts, nullptr),
                   task))
        return;
    double rate = 1.0 / SamplingInterval;
    std::int32_t readBack = 0;
    for (int attempt = 0; attempt < MaxSamplingRateTries; ++attempt) {
        daqmx::DAQmxCfgSampClkTiming(task, "", rate, DAQmx_Val_Falling, DAQmx_Val_FiniteSamps, 2);
        float64 accepted = 0.0;
        readBack = daqmx::DAQmxGetSampClkRate(task, &accepted);
        if (readBack == 0) {
            if (accepted > 0.0) SamplingInterval = 1.0 / accepted;
            break;
        }
        rate *= 0.95;
    }
    // The board's clock may differ from the interval asked; the user learns it was not checked.
    if (readBack < 0)
        NoteHarmlessRefusal("DAQmxGetSampClkRate", readBack,
                            "the dwell time could not be checked against the board's sample clock and stays as "
                            "asked");
    ClearTaskAndReport(task);
    RestoreFPUExceptions();
}

bool TLabIO::StopADC(std::int16_t Device)
{
    if (ValidDevice(Device) && NumADCs[Device] > 0 && ADCActive[Device] && daqmx::DAQmxClearTask != nullptr) {
        MaskFPUExceptions();
        ClearTaskAndReport(ADCTask[Device]);
        RestoreFPUExceptions();
        ADCActive[Device] = false;
    }
    return false;
}

std::int32_t TLabIO::ReadADC(std::int32_t Device, std::int32_t Channel, float ADCVoltageRange)
{
    if (!ValidDevice(Device) || NumADCs[Device] <= 0 || !(ADCVoltageRange > 0.0f)) return 0;
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxCreateTask), KESTRAVA_ENTRY(DAQmxClearTask),
                         KESTRAVA_ENTRY(DAQmxCreateAIVoltageChan), KESTRAVA_ENTRY(DAQmxReadAnalogScalarF64)}))
        return 0;
    StopADC(static_cast<std::int16_t>(Device));
    MaskFPUExceptions();
    TaskHandle& task = ADCTask[Device];
    CheckError(daqmx::DAQmxCreateTask("", &task));
    const std::string channel = DeviceName[Device] + "/AI" + std::to_string(Channel);
    const double range = RangeVolts(ADCVoltageRange);
    CheckError(daqmx::DAQmxCreateAIVoltageChan(task, channel.c_str(), "", ADCInputModeCode(Device, ADCInputMode),
                                               -range, range, DAQmx_Val_Volts, nullptr));
    float64 volts = 0.0;
    CheckError(daqmx::DAQmxReadAnalogScalarF64(task, 1.0, &volts, nullptr));
    ClearTaskAndReport(task);
    RestoreFPUExceptions();
    return static_cast<std::int32_t>(std::nearbyint(volts / range * ADCMaxValue[Device]));
}
