// Opening and closing the acquisition layer, device discovery, the resource
// table, port and input-mode lists, error reports and the floating-point guard.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "daq/LabIOEntryPoints.h"
#include "daq/LabIOUnit.h"

namespace {
// The buffers are declared one byte longer than the size told to the library and start zeroed, so
// the text in them stays terminated.
constexpr std::uint32_t DeviceListBufferSize = 500;
constexpr std::uint32_t ErrorTextBufferSize = 511;
// A library that accepted every channel name would otherwise keep the probe going forever.
constexpr int MaxProbedChannels = 1024;
// Full-scale voltages to try, largest first; the ranges found for a device keep this order.
constexpr double CandidateRanges[] = {10.0, 5.0, 2.5, 1.25, 1.0, 0.5, 0.25, 0.2, 0.1};

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// What the library says a status means, without what failed; empty when it says nothing.
std::string PlainErrorText(std::int32_t status)
{
    if (daqmx::DAQmxGetErrorString == nullptr) return {};
    char text[ErrorTextBufferSize + 1] = {};
    daqmx::DAQmxGetErrorString(status, text, ErrorTextBufferSize);
    return text;
}

std::int32_t RoundToInt(double value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

// The library's text on one line (it may span several: what failed, the
// channel, the task, the status code). The status is said beside it already.
std::string OneLineText(const std::string& text, std::int32_t status)
{
    const std::string statusLine = "Status Code: " + std::to_string(status);
    std::string line;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        while (!part.empty() && (part.back() == '\r' || part.back() == ' ')) part.pop_back();
        const std::size_t first = part.find_first_not_of(' ');
        part = first == std::string::npos ? std::string() : part.substr(first);
        if (!part.empty() && part != statusLine) line += (line.empty() ? "" : " ") + part;
        start = end + 1;
    }
    return line;
}
} // namespace

TLabIO::TLabIO(DaqReportSink sink) : sink_(std::move(sink))
{
    for (auto& states : DACOutState) states.fill(0.0f);
}

TLabIO::~TLabIO() { Close(); }

bool TLabIO::HasEntryPoints(std::initializer_list<EntryPointRef> needed)
{
    bool all = true;
    for (const EntryPointRef& entry : needed) {
        if (entry.pointer != nullptr) continue;
        all = false;
        if (reportedMissingEntryPoints_.insert(entry.name).second) {
            sink_.ShowMessage(NIDAQmxLibraryFileName() + " lacks " + entry.name +
                              ": the operation that needs it was not carried out.");
        }
    }
    return all;
}

// Any value but 0 counts as 1. Close comes first because Open does nothing while the boards are
// initialised.
void TLabIO::SetNIDAQAPI(std::int32_t value)
{
    if (BoardsInitialised) Close();
    FNIDAQAPI = value != 0 ? 1 : 0;
    Open();
}

// False also means "already open", so it does not by itself tell of a failure.
bool TLabIO::Open()
{
    if (BoardsInitialised) return false;
    BoardsInitialised = InitialiseNIBoards();
    ReserveStaging(InitialStagingValues);
    return BoardsInitialised;
}

bool TLabIO::InitialiseNIBoards() { return DiscoverDevices(false); }

// Runs discovery again but leaves the names in the resource table as they are, slot by slot.
bool TLabIO::ResetNIBoards() { return DiscoverDevices(true); }

bool TLabIO::DiscoverDevices(bool keepResourceNames)
{
    NumDevices = 0;
    for (auto& failures : SetupFailures) failures.clear();
    ADCActive.fill(false);
    DACActive.fill(false);
    DIGActive.fill(false);
    if (!LibraryLoaded) {
        LibraryLoaded = LoadNIDAQmxLibrary(LibraryHnd, sink_);
        reportedMissingEntryPoints_.clear();
        loggedHarmlessRefusals_.clear();
    }
    if (!LibraryLoaded) {
        sink_.AddLogLine("NIDAQ-MX library (" + NIDAQmxLibraryFileName() + ") not found!");
        return false;
    }
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxGetSysDevNames), KESTRAVA_ENTRY(DAQmxGetDevProductType)})) return false;
    ReadDeviceList();
    if (NumDevices == 0) return false;
    ReadProductTypes();
    ReadDeviceTerminals();
    BuildResourceTable(keepResourceNames);
    return true;
}

// Devices are numbered from 1, and a name grows in the slot after the last complete one. For
// "Dev1, Dev2" the comma closes slot 1, the space is skipped and the terminating zero closes slot
// 2.
void TLabIO::ReadDeviceList()
{
    char list[DeviceListBufferSize + 1] = {};
    for (auto& name : DeviceName) name.clear();
    // A list the library could not give names no device (not one without a name).
    const std::int32_t status = daqmx::DAQmxGetSysDevNames(list, DeviceListBufferSize);
    CheckError(status);
    // Negative statuses are errors; a positive one is a warning, and the list is still used.
    if (status < 0) return;
    // A comma or the terminating zero closes a name; spaces are skipped, and
    // so is an empty name. At most ten devices are held: the rest of a longer
    // list is ignored.
    for (std::uint32_t i = 0; i < DeviceListBufferSize && NumDevices < MaxDevices; ++i) {
        const char c = list[i];
        if (c == ',' || c == '\0') {
            // An empty slot is not counted, so a doubled comma simply goes on filling the same
            // slot.
            if (!DeviceName[NumDevices + 1].empty()) ++NumDevices;
            if (c == '\0') break;
        } else if (c != ' ') {
            DeviceName[NumDevices + 1] += c;
        }
    }
}

void TLabIO::ReadProductTypes()
{
    for (int i = 1; i <= NumDevices; ++i) {
        char productType[DeviceListBufferSize + 1] = {};
        CheckError(daqmx::DAQmxGetDevProductType(DeviceName[i].c_str(), productType, DeviceListBufferSize));
        DeviceBoardName[i] = productType;
        // A text match anywhere in the product type: one containing 6221 counts through its "622".
        DigitalWaveformCapable[i] = Contains(DeviceBoardName[i], "622") || Contains(DeviceBoardName[i], "625");
    }
}

// With keepName the slot keeps the name it had in the previous table, whatever resource now lands
// in it.
void TLabIO::AddResource(int device, TResourceType type, int first, int last, const std::string& name, bool keepName)
{
    if (NumResources >= MaxResources) return; // the table is full: further resources are not offered
    TResource& entry = Resource[NumResources++];
    entry.Device = device;
    entry.ResourceType = type;
    entry.StartChannel = first;
    entry.EndChannel = last;
    if (!keepName) entry.Name = name;
}

// A resource is known by its index here, so the order counts: for each device the inputs as one
// entry, then one entry per analogue output, then the digital lines. A first device with 16 inputs
// and 2 outputs takes slot 0 for channels 0 to 15, slots 1 and 2 for the outputs and 3 to 10 for
// the lines.
void TLabIO::BuildResourceTable(bool keepResourceNames)
{
    NumResources = 0;
    char name[64];
    for (int i = 1; i <= NumDevices; ++i) {
        GetDeviceADCChannelProperties(i);
        if (NumADCs[i] > 0) {
            std::snprintf(name, sizeof name, "Dev%d:AI0", i);
            AddResource(i, TResourceType::ADCIn, 0, NumADCs[i] - 1, name, keepResourceNames);
        }
        GetDeviceDACChannelProperties(i);
        for (int c = 0; c < NumDACs[i]; ++c) {
            std::snprintf(name, sizeof name, "Dev%d:AO%d", i, c);
            AddResource(i, TResourceType::DACOut, c, c, name, keepResourceNames);
        }
        const float span = DACMaxVolts[i] - DACMinVolts[i];
        // Codes per volt: 16 bits over -10 to 10 V give 65535 / 20 = 3276.75. A device without a
        // voltage span gets 1, which avoids dividing by zero.
        DACScale[i] = span > 0.0f ? static_cast<float>(DACMaxValue[i] - DACMinValue[i]) / span : 1.0f;
        // Eight lines are entered for each device without asking the library.
        for (int b = 0; b < 8; ++b) {
            std::snprintf(name, sizeof name, "Dev%d:PO.%d", i, b);
            AddResource(i, TResourceType::DigOut, b, b, name, keepResourceNames);
        }
    }
}

// Counts inputs by trying channel numbers from 0 until one is refused, so the count is also the
// first refused number. The early returns stand before the masking, so that a masked environment
// is not left behind.
void TLabIO::GetDeviceADCChannelProperties(int DeviceNum)
{
    if (!ValidSlot(DeviceNum)) return;
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxCreateTask), KESTRAVA_ENTRY(DAQmxClearTask),
                         KESTRAVA_ENTRY(DAQmxCreateAIVoltageChan), KESTRAVA_ENTRY(DAQmxGetAIResolution),
                         KESTRAVA_ENTRY(DAQmxGetAIDevScalingCoeff), KESTRAVA_ENTRY(DAQmxGetAIMax)}))
        return;
    MaskFPUExceptions();
    int created = 0;
    while (created < MaxProbedChannels && ProbeADCChannel(DeviceNum, created)) ++created;
    NumADCs[DeviceNum] = static_cast<std::int16_t>(created);
    ProbeADCVoltageRanges(DeviceNum);
    RestoreFPUExceptions();
}

bool TLabIO::ProbeADCChannel(int device, int channel)
{
    TaskHandle& task = ADCTask[device];
    const std::string name = DeviceName[device] + "/ai" + std::to_string(channel);
    // Without a task no channel can be tried: at the first input that is the
    // device's setup failure.
    if (const std::int32_t created = daqmx::DAQmxCreateTask("", &task); created < 0) {
        if (channel == 0)
            CheckSetupCall(device, "DAQmxCreateTask", created);
        else
            CheckError(created);
        task = nullptr;
        return false;
    }
    // Boards whose inputs pair up refuse differential channels but take pseudo-differential ones.
    std::int32_t status =
        daqmx::DAQmxCreateAIVoltageChan(task, name.c_str(), "", DAQmx_Val_Diff, -10.0, 10.0, DAQmx_Val_Volts, nullptr);
    if (status != 0) {
        ClearTaskAndReport(task);
        CheckError(daqmx::DAQmxCreateTask("", &task));
        status = daqmx::DAQmxCreateAIVoltageChan(task, name.c_str(), "", DAQmx_Val_PseudoDiff, -10.0, 10.0,
                                                 DAQmx_Val_Volts, nullptr);
    }
    if (status == 0 && channel == 0) ReadADCChannelZeroProperties(device, name);
    // A device whose first input cannot be made has no input to scan with;
    // the scan says why instead of a scaling that was never read.
    if (status != 0 && channel == 0) NoteFirstChannelRefused(device, "DAQmxCreateAIVoltageChan", name, status);
    ClearTaskAndReport(task);
    return status == 0;
}

void TLabIO::ReadADCChannelZeroProperties(int device, const std::string& channel)
{
    float64 bits = 0.0;
    float64 coefficients[4] = {};
    CheckSetupCall(device, "DAQmxGetAIResolution",
                   daqmx::DAQmxGetAIResolution(ADCTask[device], channel.c_str(), &bits));
    CheckSetupCall(device, "DAQmxGetAIDevScalingCoeff",
                   daqmx::DAQmxGetAIDevScalingCoeff(ADCTask[device], channel.c_str(), coefficients, 4));
    ADCVScale[device] = static_cast<float>(coefficients[1]);
    ADCVOffset[device] = static_cast<float>(coefficients[0]);
    ADCResolution[device] = RoundToInt(bits);
    const int shift = std::clamp(ADCResolution[device] - 1, 0, 30);
    ADCMaxValue[device] = (1 << shift) - 1;
    ADCMinValue[device] = -1 - ADCMaxValue[device];
}

void TLabIO::ProbeADCVoltageRanges(int device)
{
    NumADCVoltageRanges[device] = 0;
    const std::string channel = DeviceName[device] + "/AI0";
    for (double target : CandidateRanges) {
        TaskHandle& task = ADCTask[device];
        CheckError(daqmx::DAQmxCreateTask("", &task));
        const std::int32_t status =
            daqmx::DAQmxCreateAIVoltageChan(task, channel.c_str(), "", ADCInputModeCode(device, 1), -0.9 * target,
                                            0.9 * target, DAQmx_Val_Volts, nullptr);
        if (status == 0) {
            float64 chosenMax = 0.0;
            // Without the range the board chose, a gain would be a guess.
            CheckSetupCall(device, "DAQmxGetAIMax", daqmx::DAQmxGetAIMax(task, channel.c_str(), &chosenMax));
            const bool matches = std::fabs(chosenMax - target) / target < 0.1;
            if (matches && NumADCVoltageRanges[device] < MaxADCVoltageRanges) {
                ADCVoltageRanges[device][NumADCVoltageRanges[device]++] = static_cast<float>(chosenMax);
            }
        }
        ClearTaskAndReport(task);
    }
}

void TLabIO::GetDeviceDACChannelProperties(int DeviceNum)
{
    if (!ValidSlot(DeviceNum)) return;
    if (!HasEntryPoints({KESTRAVA_ENTRY(DAQmxCreateTask), KESTRAVA_ENTRY(DAQmxClearTask),
                         KESTRAVA_ENTRY(DAQmxCreateAOVoltageChan), KESTRAVA_ENTRY(DAQmxGetAODACRngHigh),
                         KESTRAVA_ENTRY(DAQmxGetAODACRngLow), KESTRAVA_ENTRY(DAQmxGetAOResolution)}))
        return;
    MaskFPUExceptions();
    // Boards of the "600" family have unipolar outputs.
    const bool unipolar = Contains(DeviceBoardName[DeviceNum], "600");
    const double low = unipolar ? 0.0 : -10.0;
    const double high = unipolar ? 5.0 : 10.0;
    TaskHandle& task = DACTask[DeviceNum];
    int count = 0;
    while (count < MaxProbedChannels) {
        const std::string name = DeviceName[DeviceNum] + "/ao" + std::to_string(count);
        CheckError(daqmx::DAQmxCreateTask("", &task));
        const std::int32_t status =
            daqmx::DAQmxCreateAOVoltageChan(task, name.c_str(), "", low, high, DAQmx_Val_Volts, nullptr);
        if (status != 0) {
            // Past the last output this ends the probe; at the first, the
            // device has no output to drive the mirrors with, and the scan says why.
            if (count == 0) NoteFirstChannelRefused(DeviceNum, "DAQmxCreateAOVoltageChan", name, status);
            ClearTaskAndReport(task);
            break;
        }
        float64 maxVolts = 0.0, minVolts = 0.0, bits = 0.0;
        CheckSetupCall(DeviceNum, "DAQmxGetAODACRngHigh", daqmx::DAQmxGetAODACRngHigh(task, name.c_str(), &maxVolts));
        CheckSetupCall(DeviceNum, "DAQmxGetAODACRngLow", daqmx::DAQmxGetAODACRngLow(task, name.c_str(), &minVolts));
        CheckSetupCall(DeviceNum, "DAQmxGetAOResolution", daqmx::DAQmxGetAOResolution(task, name.c_str(), &bits));
        DACMaxVolts[DeviceNum] = static_cast<float>(maxVolts);
        DACMinVolts[DeviceNum] = static_cast<float>(minVolts);
        DACResolution[DeviceNum] = RoundToInt(bits);
        const int resolution = std::clamp(DACResolution[DeviceNum], 1, 31);
        if (DACMinVolts[DeviceNum] == 0.0f) {
            DACMaxValue[DeviceNum] = static_cast<std::int32_t>((std::int64_t{1} << resolution) - 1);
            DACMinValue[DeviceNum] = 0;
        } else {
            DACMaxValue[DeviceNum] = (std::int32_t{1} << (resolution - 1)) - 1;
            DACMinValue[DeviceNum] = -1 - DACMaxValue[DeviceNum];
        }
        ClearTaskAndReport(task);
        ++count;
    }
    NumDACs[DeviceNum] = static_cast<std::int16_t>(count);
    RestoreFPUExceptions();
}

void TLabIO::ClearTaskAndReport(TaskHandle& task)
{
    // Every operation clears its tasks: a library that refuses would otherwise
    // say so at every probe and every write. Whatever the leftover task still
    // holds, the next operation that needs it fails with its own cause.
    NoteHarmlessRefusal("DAQmxClearTask", daqmx::DAQmxClearTask(task),
                        "the task may keep its channels until the program ends");
    task = nullptr;
}

bool TLabIO::StepFailed(const char* call, std::int32_t status, TaskHandle& task)
{
    if (status == 0) return false;
    if (status > 0) {
        CheckError(status); // a warning: the step was done
        return false;
    }
    ReportFault(call, status);
    // Every later call on a task that could not be set up fails too: one report
    // says why, instead of one box per remaining step.
    if (task != nullptr) daqmx::DAQmxClearTask(task);
    task = nullptr;
    RestoreFPUExceptions();
    return true;
}

void TLabIO::NoteHarmlessRefusal(const char* call, std::int32_t status, const char* consequence)
{
    if (status > 0) CheckError(status);
    if (status >= 0 || !loggedHarmlessRefusals_.insert(call).second) return;
    const TDaqFault fault = MakeFault(call, status);
    sink_.AddLogLine(fault.Call + " returned " + std::to_string(fault.Status) + " (" + fault.Text + "); " +
                     consequence + " (said once).");
}

TDaqFault TLabIO::MakeFault(const char* call, std::int32_t status)
{
    return {call, status, OneLineText(ErrorText(status), status)};
}

void TLabIO::ReportFault(const char* call, std::int32_t status)
{
    if (lastFault_.Present()) return; // the first failure of an operation is its cause
    lastFault_ = MakeFault(call, status);
    if (!callerTellsFaults_) sink_.ShowMessage(ErrorText(status));
}

void TLabIO::NoteStreamFault(int device, const char* call, std::int32_t status)
{
    if (status < 0 && ValidSlot(device) && !StreamFault[device].Present())
        StreamFault[device] = MakeFault(call, status);
}

// Each entry carries its index in the resource table, which differs from its place in the list.
// "None" comes first, so the list is not empty even without devices.
void TLabIO::FillPortList(TPortList& list, TResourceType type) const
{
    list.clear();
    list.push_back({"None", NoResource});
    for (int i = 0; i < NumResources; ++i) {
        if (Resource[i].ResourceType == type) list.push_back({Resource[i].Name, i});
    }
}

void TLabIO::GetAOPorts(TPortList& List) const { FillPortList(List, TResourceType::DACOut); }
void TLabIO::GetPOPorts(TPortList& List) const { FillPortList(List, TResourceType::DigOut); }

// Modes 1 and 2 are both differential; boards with "61" in their product type get the
// pseudo-differential form. Other modes give non-referenced single-ended.
std::int32_t TLabIO::ADCInputModeCode(int Device, int InputMode) const
{
    if (InputMode == 1 || InputMode == 2) {
        const bool pseudoDifferential = ValidSlot(Device) && Contains(DeviceBoardName[Device], "61");
        return pseudoDifferential ? DAQmx_Val_PseudoDiff : DAQmx_Val_Diff;
    }
    return DAQmx_Val_NRSE;
}

void TLabIO::CheckError(std::int32_t Err)
{
    if (Err != 0) sink_.ShowMessage(ErrorText(Err));
}

std::string TLabIO::ErrorText(std::int32_t status)
{
    if (daqmx::DAQmxGetErrorString == nullptr) return "NI-DAQmx error " + std::to_string(status);
    char text[ErrorTextBufferSize + 1] = {};
    // The extended text of the last error says what failed and why (which
    // call, which device, which file and line); the plain one only what the
    // code means. The extended text is taken only when it is about this status.
    if (daqmx::DAQmxGetExtendedErrorInfo != nullptr &&
        daqmx::DAQmxGetExtendedErrorInfo(text, ErrorTextBufferSize) >= 0 &&
        std::string(text).find("Status Code: " + std::to_string(status)) != std::string::npos) {
        return text;
    }
    const std::string plain = PlainErrorText(status);
    return !plain.empty() ? plain : "NI-DAQmx error " + std::to_string(status);
}

void TLabIO::CheckSetupCall(int device, const char* call, std::int32_t status)
{
    if (status == 0) return;
    CheckError(status);
    if (status > 0 || !ValidSlot(device)) return; // a warning: the value read is usable
    const std::string plain = PlainErrorText(status);
    SetupFailures[device].push_back(std::string(call) +
                                    " failed: " + (!plain.empty() ? plain : std::to_string(status)));
}

void TLabIO::NoteFirstChannelRefused(int device, const char* call, const std::string& channel, std::int32_t status)
{
    SetupFailures[device].push_back(std::string(call) + " failed for " + channel + ": " + MakeFault(call, status).Text);
}

void TLabIO::MaskFPUExceptions() { fpuGuard_.Mask(); }
void TLabIO::RestoreFPUExceptions() { fpuGuard_.Restore(); }

// Tasks are stopped while the device count and the library are still there, then the buffer is
// released and the library unloaded. A second call, such as the destructor's after an explicit
// Close, finds no devices and no library and does nothing more.
void TLabIO::Close()
{
    for (int device = 1; device <= NumDevices; ++device) {
        if (DACActive[device]) StopDAC(static_cast<std::int16_t>(device));
        if (ADCActive[device]) StopADC(static_cast<std::int16_t>(device));
        // A pattern task left running would outlive the library it belongs to.
        if (DIGActive[device]) StopDIG(static_cast<std::int16_t>(device));
    }
    BoardsInitialised = false;
    InBuf.reset();
    InBufValues = 0;
    // With the library unloaded no operation may find a device to call it for.
    NumDevices = 0;
    if (LibraryLoaded) {
        UnloadNIDAQmxLibrary(LibraryHnd);
        LibraryLoaded = false;
    }
}
