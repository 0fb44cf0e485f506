/*
 * Keeps the settings of the lasers and carries them to the board's outputs, or holds a serial port
 * open for the serial type. Setters that affect an output store the value and run UpdateLasers,
 * which plans the writes for all lasers and either performs them through WriteLines or marks them
 * pending. WritePendingUpdate later repeats the whole pass from the settings as they then stand.
 */
#include "devices/LaserUnit.h"

#include <algorithm>

#include "devices/LaserLineWrites.h"
#include "devices/SerialPortName.h"

namespace {
constexpr std::uint32_t NumLaserComPorts = 8;
}

TLaser::TLaser(TLabIO* labIO)
    : LabIO(labIO), Link([this](const std::string& line) {
          // Log is tested at each call, since it stays empty until SetLog is called.
          if (Log) Log("Laser: " + line);
      })
{
    for (int i = 0; i < MaxLasers; ++i) FName[i] = "Laser " + std::to_string(i) + ".";
    FVMaxIntensity.fill(5.0);
    // Zero is a valid resource index, so the ports must start at NoLine or every laser would claim
    // entry 0.
    FActiveControlPort.fill(NoLine);
    FIntensityControlPort.fill(NoLine);
}

TLaser::~TLaser() = default;

void TLaser::GetLaserTypes(std::vector<std::string>& List)
{
    List = {"None", "External Analogue/Digital", "Coherent OBIS"};
}

void TLaser::GetActiveControlLines(TPortList& List) const
{
    List.clear();
    if (LabIO != nullptr) LabIO->GetPOPorts(List);
}

void TLaser::GetIntensityControlLines(TPortList& List) const
{
    List.clear();
    if (LabIO != nullptr) LabIO->GetAOPorts(List);
}

void TLaser::GetCOMPorts(std::vector<std::string>& List)
{
    // "None" takes index 0, so port p stands at index p + 1.
    List = {"None"};
    for (std::uint32_t port = 0; port < NumLaserComPorts; ++port) List.push_back(ComPortName(port));
}

void TLaser::SetLaserType(int value)
{
    // Any open port is closed first; Open then opens one only if the new type is the serial one.
    Close();
    FLaserType = value;
    Open();
}

void TLaser::SetControlPort(std::uint32_t value)
{
    FControlPort = value;
    ResetComPort();
}

void TLaser::SetBaudRate(std::uint32_t value)
{
    if (value == 0) return;
    FBaudRate = value;
    ResetComPort();
}

bool TLaser::LaserActive(int i) const { return ValidLaser(i) && FLaserActive[i]; }
double TLaser::Intensity(int i) const { return ValidLaser(i) ? FIntensity[i] : 0.0; }
double TLaser::VMaxIntensity(int i) const { return ValidLaser(i) ? FVMaxIntensity[i] : 0.0; }
int TLaser::ActiveControlPort(int i) const { return ValidLaser(i) ? FActiveControlPort[i] : NoLine; }
int TLaser::IntensityControlPort(int i) const { return ValidLaser(i) ? FIntensityControlPort[i] : NoLine; }
std::string TLaser::LaserName(int i) const { return ValidLaser(i) ? FName[i] : "Error"; }

void TLaser::SetLaserName(int i, const std::string& value)
{
    if (ValidLaser(i)) FName[i] = value;
}

#define KESTRAVA_LASER_SETTER(Name, Field, Type)                                                                       \
    void TLaser::Set##Name(int i, Type value)                                                                          \
    {                                                                                                                  \
        if (!ValidLaser(i)) return;                                                                                    \
        Field[i] = value;                                                                                              \
        UpdateLasers();                                                                                                \
    }
KESTRAVA_LASER_SETTER(LaserActive, FLaserActive, bool)
KESTRAVA_LASER_SETTER(Intensity, FIntensity, double)
KESTRAVA_LASER_SETTER(VMaxIntensity, FVMaxIntensity, double)
KESTRAVA_LASER_SETTER(ActiveControlPort, FActiveControlPort, int)
KESTRAVA_LASER_SETTER(IntensityControlPort, FIntensityControlPort, int)
#undef KESTRAVA_LASER_SETTER

void TLaser::Open()
{
    if (Link.ComPortOpen()) CloseComPort();
    if (FLaserType == ltCoherentOBIS) OpenComPort();
}

void TLaser::Close()
{
    if (Link.ComPortOpen()) CloseComPort();
}

void TLaser::OpenComPort() { Link.OpenComPort(FControlPort); }
void TLaser::CloseComPort() { Link.CloseComPort(); }

void TLaser::ResetComPort()
{
    // With the port closed, a changed setting is only stored; the port is not opened here.
    if (FLaserType != ltCoherentOBIS || !Link.ComPortOpen()) return;
    CloseComPort();
    OpenComPort();
}

void TLaser::UpdateLasers()
{
    // Cleared before the early return, so an update for a type without board lines leaves nothing
    // pending.
    FUpdatePending = false;
    if (FLaserType != ltExternal || LabIO == nullptr) return;
    std::vector<LaserLineSettings> lasers(MaxLasers);
    for (int i = 0; i < MaxLasers; ++i) {
        lasers[i] = {FLaserActive[i], FIntensity[i], FVMaxIntensity[i], FActiveControlPort[i],
                     FIntensityControlPort[i]};
    }
    const std::vector<LaserLineWrite> writes = PlanLaserLineWrites(lasers, LabIO->Resource.data(), LabIO->NumResources);
    for (const LaserLineWrite& write : writes) {
        // The device range is tested first because the number indexes DACActive.
        const bool streaming =
            write.Device >= 1 && write.Device <= TLabIO::MaxDevices && LabIO->DACActive[write.Device];
        // One analogue output on a streaming device holds back the whole plan, including digital
        // lines and other devices, so nothing is written half way. The plan itself is dropped, and
        // the reported volts and refusal flag still describe the previous pass.
        if (write.Output == LaserLineWrite::AnalogueOutput && streaming) {
            FUpdatePending = true;
            return;
        }
    }
    WriteLines(writes);
}

void TLaser::WriteLines(const std::vector<LaserLineWrite>& writes)
{
    // Collected afresh and stored whole at the end, so a laser whose output was refused or not
    // planned reads as none instead of keeping an old voltage.
    std::array<std::optional<double>, MaxLasers> given{};
    FOutputsRefused = false;
    for (const LaserLineWrite& write : writes) {
        // WriteBit stands first in the expression below: after an earlier refusal, the
        // short-circuit would otherwise skip the write.
        if (write.Output == LaserLineWrite::DigitalLine) {
            // A line left on keeps the laser on, whatever its intensity output says.
            FOutputsRefused = !LabIO->WriteBit(write.Device, write.On, write.Channel) || FOutputsRefused;
            continue;
        }
        // The board holds an output to its range; what is written, and
        // reported, is what it takes.
        float volts = write.Volts;
        // On an output ranged -5 to 5 V, a planned 7 V is written and reported as 5 V.
        if (write.Device >= 1 && write.Device <= TLabIO::MaxDevices)
            volts = std::clamp(volts, LabIO->DACMinVolts[write.Device], LabIO->DACMaxVolts[write.Device]);
        // A refusal is noted but does not stop the loop, so the remaining lasers still get their
        // writes.
        const bool written = LabIO->WriteDAC(write.Device, volts, write.Channel);
        if (written && ValidLaser(write.Laser)) given[write.Laser] = volts;
        FOutputsRefused = FOutputsRefused || !written;
    }
    FOutputVolts = given;
}

std::optional<double> TLaser::IntensityOutputVolts(int i) const
{
    return ValidLaser(i) ? FOutputVolts[i] : std::nullopt;
}

void TLaser::WritePendingUpdate()
{
    // If a planned output's device is still streaming, UpdateLasers sets the flag again and the
    // writes go on waiting.
    if (FUpdatePending) UpdateLasers();
}
