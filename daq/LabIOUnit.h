// The acquisition layer: the program's only road to the acquisition boards.
// It finds the devices, measures their channels and ranges, publishes named
// input/output resources, streams the mirror waveform out and the PMT samples
// in, sets single outputs and digital lines, and reports library errors.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "daq/DaqReports.h"
#include "daq/DynamicLibrary.h"
#include "daq/FPUGuard.h"
#include "daq/nidaqmx_prototypes.h"
#include "daq/WaveformRefill.h"

enum class TResourceType : std::uint8_t { ADCIn = 0, DACOut = 1, DigOut = 2, None = 3 };

struct TResource {
    std::int32_t Device = 0;
    TResourceType ResourceType = TResourceType::None;
    std::int32_t StartChannel = 0;
    std::int32_t EndChannel = 0;
    std::string Name;
};

// A choice list for a drop-down: display text and the value attached to it.
struct TPortEntry {
    std::string Name;
    std::int32_t Value = 0;
};
using TPortList = std::vector<TPortEntry>;

// A digital edge on a terminal of the device ("PFI0") that starts its next
// output stream, and with it the inputs and digital outputs on that stream's
// sample clock. No terminal: the stream starts at once.
struct TStartTrigger {
    std::string Terminal;
    bool Rising = true;
    bool Present() const { return !Terminal.empty(); }
};

class TLabIO {
public:
    static constexpr int MaxDevices = 10;
    static constexpr int MaxResources = 200;
    static constexpr int NoResource = 200;
    static constexpr int MaxADCVoltageRanges = 17;
    static constexpr int MaxDACOutChannels = 16;
    static constexpr int MaxStreamChannels = 4;
    static constexpr std::int64_t MaxScansPerTransfer = 10'000'000;
    // What the board holds ahead of an output stream: the refill comes every
    // timer tick (0.1 s), so two seconds of scans ride out twenty late ticks.
    static constexpr double OutputLeadSeconds = 2.0;
    static constexpr std::int64_t MinOutputBufferScans = 65'536;
    // Staging values from the opening of the layer on (an output stream start grows it to its need).
    static constexpr std::int64_t InitialStagingValues = 65'536;
    static constexpr double NominalADCRate = 1'100'000.0;

    template <typename T>
    using PerDevice = std::array<T, MaxDevices + 1>; // index 1..10

    // What the layer tells the user goes to `sink` (an empty one writes to standard error).
    explicit TLabIO(DaqReportSink sink = {});
    ~TLabIO();
    TLabIO(const TLabIO&) = delete;
    TLabIO& operator=(const TLabIO&) = delete;

    // Opening, discovery, closing
    std::int32_t NIDAQAPI() const { return FNIDAQAPI; }
    void SetNIDAQAPI(std::int32_t value);
    bool Open();
    bool InitialiseNIBoards();
    bool ResetNIBoards();
    void GetDeviceADCChannelProperties(int DeviceNum);
    void GetDeviceDACChannelProperties(int DeviceNum);
    void Close();

    void GetAOPorts(TPortList& List) const;
    void GetPOPorts(TPortList& List) const;
    std::int32_t ADCInputModeCode(int Device, int InputMode) const;

    void CheckError(std::int32_t Err);
    // The library's own text for a status (the extended text of the last
    // error when it is about this status), as the library gives it.
    std::string ErrorText(std::int32_t status);

    // The fault that made the last stream start or output write fail; none
    // when it succeeded (each clears it as it begins).
    const TDaqFault& LastFault() const { return lastFault_; }
    // While one of these lives, the fault of a failed stream start or output
    // write is its caller's to tell (the caller reads LastFault and says what
    // failed in its own words): the layer shows nothing of it. It starts with
    // no fault, so one left from before is never taken for the cause.
    class CallerTellsFaults {
    public:
        explicit CallerTellsFaults(TLabIO& labIO) : labIO_(labIO), before_(labIO.callerTellsFaults_)
        {
            labIO.callerTellsFaults_ = true;
            labIO.lastFault_ = {};
        }
        ~CallerTellsFaults() { labIO_.callerTellsFaults_ = before_; }
        CallerTellsFaults(const CallerTellsFaults&) = delete;
        CallerTellsFaults& operator=(const CallerTellsFaults&) = delete;

    private:
        TLabIO& labIO_;
        bool before_;
    };
    // The calls of opening a device that failed ("DAQmxGetAOResolution
    // failed: <the library's text>"): its first input or output that could
    // not be made, property reads. A device with any cannot be scanned with:
    // its codes, ranges or scaling would be made up.
    PerDevice<std::vector<std::string>> SetupFailures;
    void MaskFPUExceptions();
    void RestoreFPUExceptions();

    // Analogue input streaming
    bool ADCToMemoryExtScan(std::int16_t Device, const bool* ChannelInUse, const std::int32_t* ChannelRange,
                            std::int32_t* ChannelList, std::int32_t& NumChannels, std::int32_t NumSamples,
                            bool CircularBuffer, std::int16_t TimingDevice);
    bool GetADCSamples(std::int32_t Device, std::int16_t* ADCBuf, std::int64_t& FirstSample, std::int64_t& LastSample);
    void CheckSamplingInterval(std::int32_t DeviceNum, double& SamplingInterval, std::int32_t NumADCChannels);
    bool StopADC(std::int16_t Device);
    std::int32_t ReadADC(std::int32_t Device, std::int32_t Channel, float ADCVoltageRange);

    // Scans of the library's output buffer for a stream at this update
    // interval: OutputLeadSeconds of scans, within MinOutputBufferScans and
    // MaxScansPerTransfer.
    static std::uint32_t OutputBufferScans(double UpdateInterval);
    // The staging a stream at this interval needs: a board buffer's worth of
    // the wider of its output and input streams.
    static std::int64_t StreamStagingValues(double UpdateInterval, int outputChannels, int inputChannels);
    static std::int64_t StreamStagingBytes(double UpdateInterval, int outputChannels, int inputChannels);
    // Makes the staging hold at least `values` values (their contents
    // undefined); false, with the staging as it was, when the memory cannot be had.
    bool ReserveStaging(std::int64_t values);

    // Analogue and digital output. The stream drives AO0 to AO(nChannels - 1),
    // or the nChannels outputs OutputChannels names (the mirrors and a piezo
    // that need not sit next to them).
    bool MemoryToDAC(std::int16_t Device, std::int16_t* DACBufIn, std::int16_t nChannels, std::uint32_t nPoints,
                     std::uint32_t nPointsInDACBuffer, double UpdateInterval, bool CircularBufferMode,
                     bool ExternalTrigger, std::int16_t TimingDevice, const std::int16_t* OutputChannels = nullptr);
    // The same stream, its scans made by `source` as the board takes them, so
    // a stream of any length holds no more than the staging.
    bool StreamToDAC(std::int16_t Device, OutputScanSource source, std::int16_t nChannels, double UpdateInterval,
                     bool ExternalTrigger, std::int16_t TimingDevice, const std::int16_t* OutputChannels = nullptr);
    bool StopDAC(std::int16_t Device);
    // False when the outputs were not set (the library's reason is reported).
    bool WriteDACs(std::int32_t Device, const float* DACVolts, std::int32_t nChannels);
    bool WriteDAC(std::int32_t Device, float DACVolts, std::int32_t iChannel);
    void WriteToDigitalOutPutPort(std::int32_t Device, std::int32_t Pattern);
    // False when the line was not set (the library's reason is reported, as
    // for the analogue writes).
    bool WriteBit(std::int32_t Device, bool On, std::int32_t Bit);
    bool MemoryToDIG(std::int16_t Device, const std::int32_t* DIGBuf, std::int32_t NumPoints, double UpdateInterval,
                     bool CircularBufferMode, bool ExternalTrigger, std::int16_t TimingDevice);
    void UpdateDIGBuffer(std::int16_t Device, const std::int32_t* DIGBuf, std::int32_t NumPoints);
    // Port 0 of the device plays `pattern` once (one value per sample) on the
    // device's own output sample clock, started before that output so both
    // begin together. A failed step is the operation's fault (LastFault), as
    // for the output stream. StopDIG ends it.
    bool StartClockPattern(int device, const std::vector<std::uint32_t>& pattern, double interval);
    bool StopDIG(std::int16_t Device);
    // The port-0 lines in `mask` sampled with the inputs, on the device's
    // output sample clock that the inputs take, started before that output so
    // sample k of each is taken together (LabIOAuxInputs.cpp). A failed step
    // is the operation's fault (LastFault).
    bool StartAuxInputs(int device, std::uint32_t mask, double interval);
    // Appends the port values sampled since the last read; a library error is
    // the stream's fault (StreamFault) and reads nothing.
    bool ReadAuxInputs(int device, std::vector<std::uint32_t>& values);
    void StopAuxInputs(int device);

    // The terminals the library lists for a device, without the device part
    // ("PFI0", "ao/SampleClock"); empty when it lists none or cannot.
    PerDevice<std::vector<std::string>> DeviceTerminals;
    bool HasTerminal(int device, const std::string& terminal) const;
    // The edge that the device's next output stream started with ExternalTrigger waits for.
    PerDevice<TStartTrigger> StartTrigger;

    // Device state (read by the rest of the program)
    LibraryHandle LibraryHnd = nullptr;
    bool LibraryLoaded = false;
    bool BoardsInitialised = false;
    // Staging between the library and the program: input reads land here and
    // output refills are put together here. Sized by the running stream, never
    // zero-filled (every read and refill writes what it hands on).
    std::unique_ptr<std::int16_t[]> InBuf;
    std::int64_t InBufValues = 0;
    std::int32_t NumDevices = 0;
    PerDevice<std::string> DeviceName;
    PerDevice<std::string> DeviceBoardName;
    PerDevice<bool> DigitalWaveformCapable{};
    PerDevice<std::int16_t> NumADCs{};
    PerDevice<std::int16_t> NumDACs{};
    PerDevice<std::int32_t> ADCResolution{};
    PerDevice<std::int32_t> ADCMaxValue{};
    PerDevice<std::int32_t> ADCMinValue{};
    PerDevice<float> ADCVScale{};
    PerDevice<float> ADCVOffset{};
    PerDevice<std::array<float, MaxADCVoltageRanges>> ADCVoltageRanges{};
    PerDevice<std::int32_t> NumADCVoltageRanges{};
    PerDevice<std::int32_t> DACResolution{};
    PerDevice<std::int32_t> DACMaxValue{};
    PerDevice<std::int32_t> DACMinValue{};
    PerDevice<float> DACMaxVolts{};
    PerDevice<float> DACMinVolts{};
    PerDevice<float> DACScale{};
    std::int32_t ADCInputMode = 1;
    PerDevice<TaskHandle> ADCTask{};
    PerDevice<TaskHandle> DACTask{};
    PerDevice<TaskHandle> DIGTask{};
    PerDevice<bool> ADCActive{};
    PerDevice<bool> DACActive{};
    PerDevice<bool> DIGActive{};
    PerDevice<TaskHandle> AuxTask{};
    PerDevice<bool> AuxActive{};
    // First library error of a device's running streams (the periodic read or
    // the output refill), none while they run clean. Those calls report nothing
    // themselves, as they run every tick; the scan reads this to end the scan
    // and tell the user once. A stream start clears it.
    PerDevice<TDaqFault> StreamFault{};
    std::array<TResource, MaxResources> Resource;
    std::int32_t NumResources = 0;

    // Input stream
    bool FADCCircularBuffer = false;
    std::int64_t FADCPointer = 0;
    std::int64_t FADCPointerMax = -1;
    std::int64_t FADCNumChannels = 0;
    std::int64_t FADCNumSamples = 0;
    bool GetADCSamplesInUse = false;

    // Output stream and output states
    std::int16_t* DACBuf = nullptr;
    std::int32_t DACNumChannels = 0;
    std::uint32_t DACNumSamplesToWrite = 0;
    std::uint32_t DACNumSamplesWRitten = 0;
    std::uint32_t DACPointer = 0;
    bool DACCircularBuffer = false;
    OutputScanSource DACSource;          // empty: the scans come from DACBuf
    std::uint64_t DACScansHandedOver = 0; // since the stream's start
    PerDevice<std::array<float, MaxDACOutChannels>> DACOutState{};
    PerDevice<std::int32_t> DigOutState{};

private:
    struct EntryPointRef {
        const void* pointer;
        const char* name;
    };
    // True when every entry point an operation needs is bound; otherwise says
    // (once per name and binding) which one the library lacks.
    bool HasEntryPoints(std::initializer_list<EntryPointRef> needed);
    bool DiscoverDevices(bool keepResourceNames);
    void ReadDeviceList();
    void ReadProductTypes();
    void ReadDeviceTerminals();
    // Arms the stream's start on the device's trigger, or starts it without
    // one; true when the step failed (as StepFailed).
    bool ArmStartTrigger(int device, bool external, TaskHandle& task);
    void BuildResourceTable(bool keepResourceNames);
    void AddResource(int device, TResourceType type, int first, int last, const std::string& name, bool keepName);
    bool ProbeADCChannel(int device, int channel);
    void ReadADCChannelZeroProperties(int device, const std::string& channel);
    void ProbeADCVoltageRanges(int device);
    void FillPortList(TPortList& list, TResourceType type) const;
    bool ValidDevice(int device) const { return device >= 1 && device <= NumDevices; }
    static bool ValidSlot(int device) { return device >= 1 && device <= MaxDevices; }
    bool CheckTimingDevice(int device, int timingDevice);
    void RefillOutputStream(int device);
    void ClearTaskAndReport(TaskHandle& task);
    // A property read while opening a device: reported, and kept in SetupFailures when it failed.
    void CheckSetupCall(int device, const char* call, std::int32_t status);
    // A device's first input or output that could not be made: kept first in
    // SetupFailures, since nothing else of the device could be measured.
    void NoteFirstChannelRefused(int device, const char* call, const std::string& channel, std::int32_t status);
    // Inside the floating-point guard: a failed step that leaves the task
    // useless, or would make the stream give other data than asked (an error,
    // not a warning), is reported once as the operation's fault, the task is
    // cleared without a further report and the guard restored; true then, and
    // the caller gives up. Warnings are reported and the caller goes on.
    bool StepFailed(const char* call, std::int32_t status, TaskHandle& task);
    // A step whose refusal changes nothing the stream gives: said once in the
    // log (per call and opening of the layer), and the operation goes on.
    void NoteHarmlessRefusal(const char* call, std::int32_t status,
                             const char* consequence = "this changes nothing that is acquired, so scans go on");
    // Makes `call`'s failure the operation's fault: kept as LastFault and shown
    // unless the caller tells faults itself.
    void ReportFault(const char* call, std::int32_t status);
    TDaqFault MakeFault(const char* call, std::int32_t status);
    void NoteStreamFault(int device, const char* call, std::int32_t status);
    bool StartOutputStream(std::int16_t Device, std::int16_t nChannels, double UpdateInterval, bool ExternalTrigger,
                           std::int16_t TimingDevice, const std::int16_t* OutputChannels, std::uint64_t givenScans);
    // The next `scans` scans of the running output stream, into the staging;
    // for a held waveform, the index its next refill starts from.
    std::uint64_t StageOutputScans(std::uint32_t scans);
    bool WritePortPattern(int device);
    bool WriteOneScan(int device, const std::string& channels, const float* volts, int count);

    std::int32_t FNIDAQAPI = 0;
    FPUGuardState fpuGuard_;
    DaqReportSink sink_;
    std::set<std::string> reportedMissingEntryPoints_;
    std::set<std::string> loggedHarmlessRefusals_;
    TDaqFault lastFault_;
    bool callerTellsFaults_ = false;
};
