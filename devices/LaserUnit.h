// Up to eight lasers: digital on/off lines and analogue intensity outputs of
// the acquisition board, or a serial port.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "daq/LabIOUnit.h"
#include "devices/SerialLink.h"

struct LaserLineWrite;

class TLaser {
public:
    static constexpr int MaxLasers = 8;
    static constexpr int NoLine = 200;
    enum Type { ltNone = 0, ltExternal = 1, ltCoherentOBIS = 2 };
    using LogFunction = std::function<void(const std::string&)>;

    // The lines and outputs are those of labIO; a laser module without a board
    // (null) offers none and writes nothing.
    explicit TLaser(TLabIO* labIO);
    virtual ~TLaser();
    TLaser(const TLaser&) = delete;
    TLaser& operator=(const TLaser&) = delete;

    // Where a serial port that cannot be opened is reported; the owner wires it to
    // the log window.
    void SetLog(LogFunction log) { Log = std::move(log); }

    static void GetLaserTypes(std::vector<std::string>& List);
    // The digital output lines ("None" and "Dev%d:PO.%d") and analogue outputs
    // ("None" and "Dev%d:AO%d") a laser can use; an entry's value is what the
    // laser's ActiveControlPort / IntensityControlPort store.
    void GetActiveControlLines(TPortList& List) const;
    void GetIntensityControlLines(TPortList& List) const;
    static void GetCOMPorts(std::vector<std::string>& List);

    int LaserType() const { return FLaserType; }
    virtual void SetLaserType(int value);
    std::uint32_t ControlPort() const { return FControlPort; }
    void SetControlPort(std::uint32_t value);
    std::uint32_t BaudRate() const { return FBaudRate; }
    void SetBaudRate(std::uint32_t value);
    double ShutterChangeTime() const { return FShutterChangeTime; }
    void SetShutterChangeTime(double value) { FShutterChangeTime = value; }
    bool ComPortOpen() const { return Link.ComPortOpen(); }

    // Indexed properties; an index outside 0 to 7 reads "Error", false, 0, 0,
    // 200, 200 and is ignored by the setters.
    bool LaserActive(int i) const;
    void SetLaserActive(int i, bool value);
    // The intensity as a fraction of full (1 = 100 %).
    double Intensity(int i) const;
    void SetIntensity(int i, double value);
    // The same intensity in percent of full, as the window, the remote API and
    // the acquisition record give it: the one place a percent meets the
    // module, whose outputs turn the fraction into volts.
    double IntensityPercent(int i) const { return Intensity(i) * 100.0; }
    void SetIntensityPercent(int i, double percent) { SetIntensity(i, percent / 100.0); }
    double VMaxIntensity(int i) const;
    void SetVMaxIntensity(int i, double value);
    int ActiveControlPort(int i) const;
    void SetActiveControlPort(int i, int value);
    int IntensityControlPort(int i) const;
    void SetIntensityControlPort(int i, int value);
    std::string LaserName(int i) const;
    void SetLaserName(int i, const std::string& value);

    void Open();
    void Close();

    // Writes every configured line of all eight lasers (external type only).
    // While a device streams the mirror waveform, an output of that device cannot
    // be set without ending the stream, so the writes wait (all of them, in their
    // order) until WritePendingUpdate is called between frames or after the scan.
    virtual void UpdateLasers();
    bool UpdatePending() const { return FUpdatePending; }
    // Whether the board refused an intensity output of the last writes.
    bool OutputsRefused() const { return FOutputsRefused; }
    // Called by the scan whenever its output stream has just stopped.
    void WritePendingUpdate();
    // The volts the board last took on laser i's intensity output (within the
    // output's range); none when the laser has no output, the last write was
    // refused, or its output has not been written since it was chosen.
    std::optional<double> IntensityOutputVolts(int i) const;

protected:
    static bool ValidLaser(int i) { return i >= 0 && i < MaxLasers; }
    void OpenComPort();
    void CloseComPort();
    void ResetComPort();

    int FLaserType = ltNone;
    std::uint32_t FControlPort = 0;
    std::uint32_t FBaudRate = 0;
    double FShutterChangeTime = 0.5;
    std::array<std::string, MaxLasers> FName;
    std::array<bool, MaxLasers> FLaserActive{};
    std::array<double, MaxLasers> FIntensity{};
    std::array<double, MaxLasers> FVMaxIntensity{};
    std::array<int, MaxLasers> FActiveControlPort{};
    std::array<int, MaxLasers> FIntensityControlPort{};
    bool FUpdatePending = false;
    bool FOutputsRefused = false;
    std::array<std::optional<double>, MaxLasers> FOutputVolts{};

private:
    void WriteLines(const std::vector<LaserLineWrite>& writes);

    TLabIO* LabIO;
    LogFunction Log;
    SerialLink Link;
};
