// Up to eight lasers: digital on/off lines and analogue intensity outputs of
// the acquisition board, or a serial port.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class TLaser {
public:
    static constexpr int MaxLasers = 8;
    static constexpr int NoLine = 200;

    TLaser();
    virtual ~TLaser();

    int LaserType() const { return FLaserType; }
    virtual void SetLaserType(int value);
    bool LaserActive(int i) const;
    void SetLaserActive(int i, bool value);
    double Intensity(int i) const;
    void SetIntensity(int i, double value);
    double VMaxIntensity(int i) const;
    void SetVMaxIntensity(int i, double value);
    int ActiveControlPort(int i) const;
    void SetActiveControlPort(int i, int value);
    int IntensityControlPort(int i) const;
    void SetIntensityControlPort(int i, int value);
    std::string LaserName(int i) const;
    void SetLaserName(int i, const std::string& value);

    virtual void UpdateLasers();

protected:
    static bool ValidLaser(int i) { return i >= 0 && i < MaxLasers; }

    int FLaserType = 0;
    std::array<std::string, MaxLasers> FName;
    std::array<bool, MaxLasers> FLaserActive{};
    std::array<double, MaxLasers> FIntensity{};
    std::array<double, MaxLasers> FVMaxIntensity{};
    std::array<int, MaxLasers> FActiveControlPort{};
    std::array<int, MaxLasers> FIntensityControlPort{};
};

// The one laser module of the program, created at start-up.
extern TLaser* Laser;
