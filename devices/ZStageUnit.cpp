#include "devices/ZStageUnit.h"

#include "daq/LabIOUnit.h"

TZStage* ZStage = nullptr;

TZStage::TZStage() = default;
TZStage::~TZStage() { Close(); }

void TZStage::GetZStageTypes(std::vector<std::string>& List)
{
    List = {"None", "Prior Optiscan II", "Prior Proscan III", "Piezo (Voltage Controlled)"};
}

void TZStage::SetStageType(int value)
{
    Close();
    FStageType = value;
    Open();
}

void TZStage::SetEnabled(bool value) { FEnabled = value; }
void TZStage::SetControlPort(std::uint32_t value) { FControlPort = value; }

void TZStage::SetBaudRate(std::uint32_t value)
{
    if (value != 0) FBaudRate = value;
}

std::string TZStage::ZScaleFactorUnits() const
{
    if (FStageType == stOptiscanII || FStageType == stProscanIII) return "steps/um";
    if (FStageType == stPiezo) return "V/um";
    return "";
}

void TZStage::Open() {}
void TZStage::Close() {}
void TZStage::UpdateZPosition() {}

void TZStage::MoveTo(double Position)
{
    if (FStageType == stPiezo) PiezoMoveTo(Position);
}

void TZStage::PiezoMoveTo(double Position)
{
    ZPosition = Position;
    if (LabIO == nullptr || FControlPort == 0) return;
    const float volts = static_cast<float>(Position * ZScaleFactor);
    // Port entry k (k >= 1) is the (k-1)-th analogue output counted over all devices.
    int channelNumber = 0;
    for (int device = 1; device <= LabIO->NumDevices; ++device) {
        for (int channel = 0; channel < LabIO->NumDACs[device]; ++channel) {
            if (channelNumber++ == static_cast<int>(FControlPort) - 1) {
                LabIO->WriteDAC(device, volts, channel);
                return;
            }
        }
    }
}
