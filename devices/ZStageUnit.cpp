/*
 * Forwards requests on the focus axis to one of four drive objects, built with the axis and picked
 * by FStageType on each call. All but the "None" drive are given references to the axis's
 * position, scale, enabled flag, port and time-outs, so they work on the axis's own values. A
 * change of type therefore runs as Close, new values, Open.
 */
#include "devices/ZStageUnit.h"

// Members are initialised in declaration order, so Optiscan copies timing before Proscan moves it
// away.
TZStage::TZStage(TLabIO* labIO, SerialLinkTiming timing)
    : Optiscan(AxisValues(), false, [this](const std::string& line) { WriteLog(line); }, timing),
      Proscan(AxisValues(), true, [this](const std::string& line) { WriteLog(line); }, std::move(timing)),
      Piezo(labIO, AxisValues())
{
}

// A virtual call in a destructor runs this class's own Close, not an override.
TZStage::~TZStage() { Close(); }

ZAxisValues TZStage::AxisValues()
{
    return {ZPosition, ZScaleFactor, FEnabled, FControlPort, PositionReplyTimeoutMs, MoveReplyTimeoutMs};
}

ZDrive& TZStage::DriveOf(int type)
{
    // Casting const away is valid here because this overload is only reached through a non-const
    // axis.
    return const_cast<ZDrive&>(static_cast<const TZStage&>(*this).DriveOf(type));
}

const ZDrive& TZStage::DriveOf(int type) const
{
    switch (type) {
    case stOptiscanII: return Optiscan;
    case stProscanIII: return Proscan;
    case stPiezo: return Piezo;
    default: return None;
    }
}

PriorZDrive* TZStage::Prior()
{
    if (FStageType == stOptiscanII) return &Optiscan;
    if (FStageType == stProscanIII) return &Proscan;
    return nullptr;
}

void TZStage::GetZStageTypes(std::vector<std::string>& List)
{
    List = {"None", "Prior Optiscan II", "Prior Proscan III", "Piezo (Voltage Controlled)"};
}

void TZStage::GetControlPorts(int stageType, std::optional<std::uint32_t> keptPort, TPortList& List) const
{
    DriveOf(stageType).GetControlPorts(keptPort, List);
}

std::uint32_t TZStage::DefaultControlPort(int stageType) const { return DriveOf(stageType).DefaultControlPort(); }

double TZStage::DefaultZScaleFactor(int stageType)
{
    // The piezo: 0.01 V/um, as the simulated microscope's; others: one step per um.
    return stageType == stPiezo ? 0.01 : 1.0;
}

void TZStage::SetStageType(int value)
{
    // Close has to come first: Drive() follows FStageType, so after the change it would close the
    // new drive and leave the old one open.
    Close();
    FStageType = value;
    Open();
}

void TZStage::SetStageTypeAndPort(int type, std::uint32_t port)
{
    Close();
    FStageType = type;
    FControlPort = port;
    Open();
}

void TZStage::SetEnabled(bool value)
{
    FEnabled = value;
    Drive().EnabledChanged();
}

void TZStage::SetControlPort(std::uint32_t value)
{
    FControlPort = value;
    Drive().PortChanged();
}

void TZStage::SetBaudRate(std::uint32_t value)
{
    // A rate of 0 is ignored: the old rate stays and the drive is not told.
    if (value == 0) return;
    FBaudRate = value;
    Drive().PortChanged();
}

std::string TZStage::ZScaleFactorUnits() const { return ZScaleFactorUnitsOf(FStageType); }

std::string TZStage::ZScaleFactorUnitsOf(int stageType)
{
    if (IsPriorType(stageType)) return "steps/um";
    if (stageType == stPiezo) return "V/um";
    return "";
}

void TZStage::Open() { Drive().Open(); }

void TZStage::Close() { Drive().Close(); }

void TZStage::UpdateZPosition() { Drive().Update(); }

bool TZStage::MoveTo(double Position) { return Drive().MoveTo(Position); }

bool TZStage::Busy() const { return Drive().Busy(); }

void TZStage::WriteLog(const std::string& line) const
{
    if (Log) Log(line);
}
