// Analogue and digital output: the mirror waveform stream (whose sample clock
// also clocks the PMT inputs) and its refill, single output voltages, the
// digital lines of port 0 and clocked digital patterns.
#include <algorithm>
#include <cmath>
#include <new>

#include "daq/LabIOEntryPoints.h"
#include "daq/LabIOUnit.h"
#include "daq/WaveformRefill.h"

namespace {
constexpr double SingleWriteTimeout = 1.0;

std::string ChannelRange(const std::string& device, const char* kind, int count)
{
    return device + kind + std::to_string(count - 1);
}

// "Dev1/AO0,Dev1/AO1,Dev1/AO2"; false when a channel is not an output of the device.
bool OutputChannelList(const std::string& device, const std::int16_t* numbers, int count, int outputs,
                       std::string& list)
{
    list.clear();
    for (int i = 0; i < count; ++i) {
        if (numbers[i] < 0 || numbers[i] >= outputs) return false;
        list += (i > 0 ? "," : "") + device + "/AO" + std::to_string(numbers[i]);
    }
    return true;
}

std::string SampleClockOf(const std::string& timingDeviceName) { return "/" + timingDeviceName + "/ao/sampleclock"; }

// Waveform scan that follows `count` scans handed over from `scan` on: a
// repeating waveform wraps round, a single one holds at its end.
std::uint32_t WaveformScanAfter(std::uint32_t scan, std::uint32_t count, std::uint32_t scansInWaveform, bool repeats)
{
    const std::uint64_t after = std::uint64_t{scan} + count;
    if (scansInWaveform == 0) return scan;
    if (repeats) return static_cast<std::uint32_t>(after % scansInWaveform);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(after, scansInWaveform));
}
} // namespace

bool TLabIO::CheckTimingDevice(int device, int timingDevice)
{
    // Devices that take another device's clock must be started before it.
    if (device > timingDevice) {
        sink_.ShowMessage("ERROR! Timing device must be last device number started.)");
        return false;
    }
    return true;
}

bool TLabIO::MemoryToDAC(std::int16_t Device, std::int16_t* DACBufIn, std::int16_t nChannels, std::uint32_t nPoints,
                         std::uint32_t /*nPointsInDACBuffer*/, double UpdateInterval, bool CircularBufferMode,
                         bool ExternalTrigger, std::int16_t TimingDevice, const std::int16_t* OutputChannels)
{
    DACSource = {};
    DACBuf = DACBufIn;
    DACNumSamplesToWrite = DACBufIn == nullptr ? 0 : nPoints;
    DACCircularBuffer = CircularBufferMode;
    return StartOutputStream(Device, nChannels, UpdateInterval, ExternalTrigger, TimingDevice, OutputChannels,
                             DACNumSamplesToWrite);
}

bool TLabIO::StreamToDAC(std::int16_t Device, OutputScanSource source, std::int16_t nChannels, double UpdateInterval,
                         bool ExternalTrigger, std::int16_t TimingDevice, const std::int16_t* OutputChannels)
{
    const bool given = static_cast<bool>(source);
    DACSource = std::move(source);
    DACBuf = nullptr;
    DACNumSamplesToWrite = 0;
    DACCircularBuffer = false;
    return StartOutputStream(Device, nChannels, UpdateInterval, ExternalTrigger, TimingDevice, OutputChannels,
                             given ? 1 : 0);
}

bool TLabIO::StartOutputStream(std::int16_t Device, std::int16_t nChannels, double UpdateInterval, bool ExternalTrigger,
                               std::int16_t TimingDevice, const std::int16_t* OutputChannels, std::uint64_t givenScans)
{
    if (!ValidDevice(Device) || NumDACs[Device] <= 0) return false;
    if (!CheckTimingDevice(Device, TimingDevice) || !ValidDevice(TimingDevice)) return false;
    if (nChannels < 1 || nChannels > MaxStreamChannels || givenScans == 0 || !(UpdateInterval > 0.0)) {
        sink_.ShowMessage("Output stream refused: it needs 1 to 4 channels, a waveform and a positive update "
                          "interval; it was given " +
                          std::to_string(nChannels) + " channels and " + std::to_string(givenScans) + " scans.");
        return false;
    }
    std::string channels = ChannelRange(DeviceName[Device], "/AO0:", nChannels);
    if (OutputChannels != nullptr &&
        !OutputChannelList(DeviceName[Device], OutputChannels, nChannels, NumDACs[Device], channels)) {
        sink_.ShowMessage("Output stream refused: it names an output that " + DeviceName[Device] + " does not have.");
        return false;
    }
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxCreateTask), KESTRAVA_ENTRY(DAQmxClearTask),
                         KESTRAVA_ENTRY(DAQmxCreateAOVoltageChan), KESTRAVA_ENTRY(DAQmxCfgOutputBuffer),
                         KESTRAVA_ENTRY(DAQmxCfgSampClkTiming), KESTRAVA_ENTRY(DAQmxSetWriteRegenMode),
                         KESTRAVA_ENTRY(DAQmxWriteBinaryI16), KESTRAVA_ENTRY(DAQmxDisableStartTrig),
                         KESTRAVA_ENTRY(DAQmxStartTask), KESTRAVA_ENTRY(DAQmxGetWriteSpaceAvail)}))
        return false;
    if (ExternalTrigger && StartTrigger[Device].Present() && !HasEntryPoints({KESTRAVA_ENTRY(DAQmxCfgDigEdgeStartTrig)}))
        return false;
    StopDAC(Device);
    StreamFault[Device] = {};
    lastFault_ = {};
    // The board holds what it needs ahead of the stream, not the whole waveform;
    // the staging takes a buffer's worth of either stream.
    const std::uint32_t bufferScans = OutputBufferScans(UpdateInterval);
    const int inputChannels = static_cast<int>(FADCNumChannels);
    if (!ReserveStaging(StreamStagingValues(UpdateInterval, nChannels, inputChannels))) {
        sink_.ShowMessage(
            "Output stream refused: the staging buffer it needs (" +
            std::to_string((StreamStagingBytes(UpdateInterval, nChannels, inputChannels) + 1048575) >> 20) +
            " MiB) could not be had.");
        return false;
    }
    MaskFPUExceptions();
    TaskHandle& task = DACTask[Device];
    // Without its task, channels, buffer, clock, regeneration mode, first scans
    // or start there is no stream, or one that plays other scans than the
    // program wrote: the scan is told so instead of waiting for it.
    if (StepFailed("DAQmxCreateTask", daqmx::DAQmxCreateTask("", &task), task)) return false;
    DACNumChannels = nChannels;
    if (StepFailed("DAQmxCreateAOVoltageChan",
                   daqmx::DAQmxCreateAOVoltageChan(task, channels.c_str(), "", DACMinVolts[Device], DACMaxVolts[Device],
                                                   DAQmx_Val_Volts, nullptr),
                   task))
        return false;
    const std::string clock = TimingDevice == Device ? "onboardclock" : SampleClockOf(DeviceName[TimingDevice]);
    if (StepFailed("DAQmxCfgOutputBuffer", daqmx::DAQmxCfgOutputBuffer(task, bufferScans), task)) return false;
    if (StepFailed("DAQmxCfgSampClkTiming",
                   daqmx::DAQmxCfgSampClkTiming(task, clock.c_str(), 1.0 / UpdateInterval, DAQmx_Val_Falling,
                                                DAQmx_Val_ContSamps, bufferScans),
                   task))
        return false;
    // Every scan that leaves the board was written by the program: a late refill is an error, never a repeat.
    if (StepFailed("DAQmxSetWriteRegenMode", daqmx::DAQmxSetWriteRegenMode(task, DAQmx_Val_DoNotAllowRegen), task))
        return false;
    // The first write fills the board's whole buffer, however short the
    // waveform: a frame shorter than the time to the first refill is followed
    // by its held last scan (or its repeats), so the stream never depends on
    // the first tick coming in time.
    DACScansHandedOver = 0;
    DACNumSamplesWRitten = 0;
    StageOutputScans(bufferScans);
    int32 accepted = 0;
    const std::int32_t firstWrite =
        daqmx::DAQmxWriteBinaryI16(task, static_cast<int32>(bufferScans), 0, SingleWriteTimeout,
                                   DAQmx_Val_GroupByScanNumber, InBuf.get(), &accepted, nullptr);
    // A board that took part of the buffer gets the rest from the refills;
    // one that took none has nothing to play.
    if (accepted > 0)
        NoteHarmlessRefusal("DAQmxWriteBinaryI16", firstWrite);
    else if (StepFailed("DAQmxWriteBinaryI16", firstWrite, task))
        return false;
    const auto taken = static_cast<std::uint32_t>(std::max(accepted, 0));
    DACNumSamplesWRitten = WaveformScanAfter(0, taken, DACNumSamplesToWrite, DACCircularBuffer);
    DACScansHandedOver = taken;
    DACPointer = 0;
    if (ArmStartTrigger(Device, ExternalTrigger, task)) return false;
    if (StepFailed("DAQmxStartTask", daqmx::DAQmxStartTask(task), task)) return false;
    RestoreFPUExceptions();
    DACActive[Device] = true;
    GetADCSamplesInUse = false;
    return true;
}

std::uint64_t TLabIO::StageOutputScans(std::uint32_t scans)
{
    const auto channels = static_cast<std::uint64_t>(DACNumChannels);
    if (DACSource) {
        DACSource(DACScansHandedOver, InBuf.get(), scans);
        return 0;
    }
    return CopyWaveformValues(DACBuf, std::uint64_t{DACNumSamplesToWrite} * channels, channels, DACCircularBuffer,
                              std::uint64_t{DACNumSamplesWRitten} * channels, InBuf.get(),
                              std::uint64_t{scans} * channels);
}

void TLabIO::RefillOutputStream(int device)
{
    if (!DACActive[device] || (DACBuf == nullptr && !DACSource) || DACNumChannels < 1 ||
        daqmx::DAQmxGetWriteSpaceAvail == nullptr || daqmx::DAQmxWriteBinaryI16 == nullptr)
        return;
    uInt32 space = 0;
    NoteStreamFault(device, "DAQmxGetWriteSpaceAvail", daqmx::DAQmxGetWriteSpaceAvail(DACTask[device], &space));
    if (space == 0) return;
    // Never step the count of handed-over scans past a multiple of the transfer size within one refill,
    // nor hand over more than the staging holds (a library may offer more room than the buffer asked for).
    const std::uint64_t channels = static_cast<std::uint64_t>(DACNumChannels);
    const std::uint32_t scans = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({space, static_cast<std::uint64_t>(MaxScansPerTransfer) - DACPointer,
                                 static_cast<std::uint64_t>(InBufValues) / channels}));
    if (scans == 0) return;
    std::int16_t* staging = InBuf.get();
    const std::uint64_t next = StageOutputScans(scans);
    int32 written = 0;
    NoteStreamFault(device, "DAQmxWriteBinaryI16",
                    daqmx::DAQmxWriteBinaryI16(DACTask[device], static_cast<int32>(scans), 0, 0.0,
                                               DAQmx_Val_GroupByScanNumber, staging, &written, nullptr));
    // Only scans the board took move the waveform on: the ones it refused go
    // out with the next refill, so the mirrors never skip part of the frame.
    const std::uint32_t accepted = static_cast<std::uint32_t>(std::clamp<int32>(written, 0, static_cast<int32>(scans)));
    DACNumSamplesWRitten =
        accepted == scans ? static_cast<std::uint32_t>(next / channels)
                          : WaveformScanAfter(DACNumSamplesWRitten, accepted, DACNumSamplesToWrite, DACCircularBuffer);
    DACScansHandedOver += accepted;
    DACPointer += accepted;
    if (DACPointer >= MaxScansPerTransfer) DACPointer = 0;
}

std::uint32_t TLabIO::OutputBufferScans(double UpdateInterval)
{
    const double lead = UpdateInterval > 0.0 ? std::ceil(OutputLeadSeconds / UpdateInterval) : 0.0;
    return static_cast<std::uint32_t>(
        std::clamp(lead, static_cast<double>(MinOutputBufferScans), static_cast<double>(MaxScansPerTransfer)));
}

std::int64_t TLabIO::StreamStagingValues(double UpdateInterval, int outputChannels, int inputChannels)
{
    return std::int64_t{OutputBufferScans(UpdateInterval)} * std::max({outputChannels, inputChannels, 1});
}

std::int64_t TLabIO::StreamStagingBytes(double UpdateInterval, int outputChannels, int inputChannels)
{
    return StreamStagingValues(UpdateInterval, outputChannels, inputChannels) *
           static_cast<std::int64_t>(sizeof(std::int16_t));
}

bool TLabIO::ReserveStaging(std::int64_t values)
{
    if (values <= InBufValues) return true;
    // A stream too large for the memory left is refused, never a reason to end
    // the program; the staging in use stays until a larger one is had.
    std::unique_ptr<std::int16_t[]> larger(new (std::nothrow) std::int16_t[static_cast<std::size_t>(values)]);
    if (larger == nullptr) return false;
    InBuf = std::move(larger);
    InBufValues = values;
    return true;
}

bool TLabIO::StopDAC(std::int16_t Device)
{
    if (ValidDevice(Device) && NumDACs[Device] > 0 && DACActive[Device] && daqmx::DAQmxClearTask != nullptr) {
        MaskFPUExceptions();
        ClearTaskAndReport(DACTask[Device]);
        RestoreFPUExceptions();
        DACActive[Device] = false;
    }
    return false;
}

bool TLabIO::WriteDACs(std::int32_t Device, const float* DACVolts, std::int32_t nChannels)
{
    if (nChannels < 1 || nChannels > MaxDACOutChannels) {
        sink_.ShowMessage("Output write refused: 1 to 16 output channels can be written at once, not " +
                          std::to_string(nChannels) + ".");
        return false;
    }
    if (ValidSlot(Device)) std::copy(DACVolts, DACVolts + nChannels, DACOutState[Device].begin());
    if (!ValidDevice(Device) || NumDACs[Device] <= 0) return false;
    return WriteOneScan(Device, ChannelRange(DeviceName[Device], "/AO0:", nChannels), DACVolts, nChannels);
}

bool TLabIO::WriteDAC(std::int32_t Device, float DACVolts, std::int32_t iChannel)
{
    if (ValidSlot(Device) && iChannel >= 0 && iChannel < MaxDACOutChannels) DACOutState[Device][iChannel] = DACVolts;
    if (!ValidDevice(Device) || iChannel < 0 || iChannel >= NumDACs[Device]) return false;
    return WriteOneScan(Device, DeviceName[Device] + "/AO" + std::to_string(iChannel), &DACVolts, 1);
}

bool TLabIO::WriteOneScan(int device, const std::string& channels, const float* volts, int count)
{
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxCreateTask), KESTRAVA_ENTRY(DAQmxClearTask),
                         KESTRAVA_ENTRY(DAQmxCreateAOVoltageChan), KESTRAVA_ENTRY(DAQmxWriteAnalogF64)}))
        return false;
    // The board has one output timing engine: a single write ends a running stream.
    StopDAC(static_cast<std::int16_t>(device));
    lastFault_ = {};
    MaskFPUExceptions();
    TaskHandle& task = DACTask[device];
    // A write that cannot get its task or channel is said once, not once per step.
    if (StepFailed("DAQmxCreateTask", daqmx::DAQmxCreateTask("", &task), task)) return false;
    if (StepFailed("DAQmxCreateAOVoltageChan",
                   daqmx::DAQmxCreateAOVoltageChan(task, channels.c_str(), "", DACMinVolts[device], DACMaxVolts[device],
                                                   DAQmx_Val_Volts, nullptr),
                   task))
        return false;
    float64 values[MaxDACOutChannels];
    for (int i = 0; i < count; ++i) values[i] = std::clamp<double>(volts[i], DACMinVolts[device], DACMaxVolts[device]);
    int32 written = 0;
    // The caller must know an output that was not set: a PMT left at its
    // scanning voltage, or mirrors left off their park position.
    if (StepFailed("DAQmxWriteAnalogF64",
                   daqmx::DAQmxWriteAnalogF64(task, 1, 1, SingleWriteTimeout, DAQmx_Val_GroupByScanNumber, values,
                                              &written, nullptr),
                   task))
        return false;
    ClearTaskAndReport(task);
    RestoreFPUExceptions();
    return written == 1;
}

void TLabIO::WriteToDigitalOutPutPort(std::int32_t Device, std::int32_t Pattern)
{
    if (ValidSlot(Device)) DigOutState[Device] = Pattern;
    WritePortPattern(Device);
}

bool TLabIO::WriteBit(std::int32_t Device, bool On, std::int32_t Bit)
{
    if (ValidSlot(Device)) {
        const std::uint32_t mask = std::uint32_t{1} << (static_cast<std::uint32_t>(Bit) % 32u);
        std::uint32_t state = static_cast<std::uint32_t>(DigOutState[Device]);
        state = On ? (state | mask) : (state & ~mask);
        DigOutState[Device] = static_cast<std::int32_t>(state);
    }
    return WritePortPattern(Device);
}

bool TLabIO::WritePortPattern(int device)
{
    if (!ValidDevice(device)) return false;
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxCreateTask), KESTRAVA_ENTRY(DAQmxClearTask),
                         KESTRAVA_ENTRY(DAQmxCreateDOChan), KESTRAVA_ENTRY(DAQmxWriteDigitalScalarU32)}))
        return false;
    // The static write and a clocked pattern share the device's digital task:
    // the static state wins and the pattern ends.
    StopDIG(static_cast<std::int16_t>(device));
    lastFault_ = {};
    MaskFPUExceptions();
    TaskHandle& task = DIGTask[device];
    // The caller must know a line that was not set: a laser left on.
    if (StepFailed("DAQmxCreateTask", daqmx::DAQmxCreateTask("", &task), task)) return false;
    const std::string port = DeviceName[device] + "/port0";
    if (StepFailed("DAQmxCreateDOChan", daqmx::DAQmxCreateDOChan(task, port.c_str(), "", DAQmx_Val_ChanForAllLines),
                   task))
        return false;
    if (StepFailed("DAQmxWriteDigitalScalarU32",
                   daqmx::DAQmxWriteDigitalScalarU32(task, 1, SingleWriteTimeout,
                                                     static_cast<uInt32>(DigOutState[device]), nullptr),
                   task))
        return false;
    ClearTaskAndReport(task);
    RestoreFPUExceptions();
    return true;
}

bool TLabIO::MemoryToDIG(std::int16_t Device, const std::int32_t* DIGBuf, std::int32_t NumPoints, double UpdateInterval,
                         bool CircularBufferMode, bool /*ExternalTrigger*/, std::int16_t TimingDevice)
{
    if (!ValidDevice(Device)) return false;
    if (!CheckTimingDevice(Device, TimingDevice) || !ValidDevice(TimingDevice)) return false;
    if (DIGBuf == nullptr || NumPoints < 1 || !(UpdateInterval > 0.0)) return false;
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxCreateTask), KESTRAVA_ENTRY(DAQmxClearTask),
                         KESTRAVA_ENTRY(DAQmxCreateDOChan), KESTRAVA_ENTRY(DAQmxCfgSampClkTiming),
                         KESTRAVA_ENTRY(DAQmxCfgOutputBuffer), KESTRAVA_ENTRY(DAQmxWriteDigitalU32),
                         KESTRAVA_ENTRY(DAQmxStartTask)}))
        return false;
    StopDIG(Device);
    MaskFPUExceptions();
    TaskHandle& task = DIGTask[Device];
    CheckError(daqmx::DAQmxCreateTask("", &task));
    const std::string port = DeviceName[Device] + "/port0";
    CheckError(daqmx::DAQmxCreateDOChan(task, port.c_str(), "", DAQmx_Val_ChanForAllLines));
    const std::string clock = SampleClockOf(DeviceName[TimingDevice]);
    CheckError(daqmx::DAQmxCfgSampClkTiming(task, clock.c_str(), 1.0 / UpdateInterval, DAQmx_Val_Falling,
                                            CircularBufferMode ? DAQmx_Val_ContSamps : DAQmx_Val_FiniteSamps,
                                            static_cast<uInt64>(NumPoints)));
    CheckError(daqmx::DAQmxCfgOutputBuffer(task, static_cast<uInt32>(NumPoints)));
    int32 written = 0;
    CheckError(daqmx::DAQmxWriteDigitalU32(task, NumPoints, 0, SingleWriteTimeout, DAQmx_Val_GroupByScanNumber,
                                           reinterpret_cast<const uInt32*>(DIGBuf), &written, nullptr));
    CheckError(daqmx::DAQmxStartTask(task));
    RestoreFPUExceptions();
    DIGActive[Device] = true;
    return true;
}

void TLabIO::UpdateDIGBuffer(std::int16_t Device, const std::int32_t* DIGBuf, std::int32_t NumPoints)
{
    if (!ValidDevice(Device) || !DIGActive[Device] || DIGBuf == nullptr || NumPoints < 1) return;
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxSetWriteRelativeTo), KESTRAVA_ENTRY(DAQmxSetWriteOffset),
                         KESTRAVA_ENTRY(DAQmxWriteDigitalU32)}))
        return;
    MaskFPUExceptions();
    TaskHandle task = DIGTask[Device];
    CheckError(daqmx::DAQmxSetWriteRelativeTo(task, DAQmx_Val_FirstSample));
    CheckError(daqmx::DAQmxSetWriteOffset(task, 0));
    int32 written = 0;
    CheckError(daqmx::DAQmxWriteDigitalU32(task, NumPoints, 0, SingleWriteTimeout, DAQmx_Val_GroupByScanNumber,
                                           reinterpret_cast<const uInt32*>(DIGBuf), &written, nullptr));
    RestoreFPUExceptions();
}

bool TLabIO::StopDIG(std::int16_t Device)
{
    if (ValidDevice(Device) && DIGActive[Device] && daqmx::DAQmxClearTask != nullptr) {
        MaskFPUExceptions();
        ClearTaskAndReport(DIGTask[Device]);
        RestoreFPUExceptions();
        DIGActive[Device] = false;
    }
    return false;
}
