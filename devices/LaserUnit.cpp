#include "devices/LaserUnit.h"

#include "daq/LabIOUnit.h"

TLaser* Laser = nullptr;

TLaser::TLaser()
{
    for (int i = 0; i < MaxLasers; ++i) FName[i] = "Laser " + std::to_string(i) + ".";
    FVMaxIntensity.fill(5.0);
    FActiveControlPort.fill(NoLine);
    FIntensityControlPort.fill(NoLine);
}

TLaser::~TLaser() = default;

void TLaser::SetLaserType(int value) { FLaserType = value; }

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

#define KESTRAVA_LASER_SETTER(Name, Field, Type) \
    void TLaser::Set##Name(int i, Type value)    \
    {                                            \
        if (!ValidLaser(i)) return;              \
        Field[i] = value;                        \
        UpdateLasers();                          \
    }
KESTRAVA_LASER_SETTER(LaserActive, FLaserActive, bool)
KESTRAVA_LASER_SETTER(Intensity, FIntensity, double)
KESTRAVA_LASER_SETTER(VMaxIntensity, FVMaxIntensity, double)
KESTRAVA_LASER_SETTER(ActiveControlPort, FActiveControlPort, int)
KESTRAVA_LASER_SETTER(IntensityControlPort, FIntensityControlPort, int)
#undef KESTRAVA_LASER_SETTER

void TLaser::UpdateLasers() {}
