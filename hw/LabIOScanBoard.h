// The scanning board over the acquisition layer: one device streams the
// mirror waveform out and clocks the PMT inputs.
#pragma once

#include "core/ScanHardware.h"

class TLabIO;

// Fills the engine's ScanBoard role with one device of a TLabIO layer. The queries that leave this
// object unchanged are const; the calls that start, read or stop streams are not, since they may
// touch the fault and the two flags kept below.
class LabIOScanBoard : public ScanBoard {
public:
    // Only binds the layer and the device index and makes no call to the layer. The layer is
    // borrowed, so it must outlive this object.
    LabIOScanBoard(TLabIO& labIO, int device) : labIO_(labIO), device_(device) {}

    bool Present() const override;
    bool CanScan(std::string& reason) const override;
    std::string DeviceName() const override;
    std::string ProductType() const override;
    double InputRangeVolts(int gainIndex) const override;
    int ADCMaxValue() const override;
    int DACMaxValue() const override;
    double CheckSamplingInterval(double interval) override;
    // numChannels is passed by reference, so the call can change the caller's count. The default
    // for circular follows the static type of the caller's pointer: a call through ScanBoard takes
    // the default declared there, not this one.
    bool StartInputs(const std::array<bool, MaxChannels>& inUse, const std::array<int, MaxChannels>& gain,
                     int& numChannels, int numSamples, bool circular = false) override;
    std::int64_t StreamStagingBytes(double interval, int outputChannels, int inputChannels) const override;
    bool ReserveStreamStaging(double interval, int outputChannels, int inputChannels) override;
    std::vector<std::string> Terminals() const override;
    void ArmStartTrigger(const std::string& terminal, bool falling) override;
    int PortLines() const override;
    int PortLineOfEntry(int entry) const override;
    bool StartClockOutputs(const std::vector<std::uint32_t>& pattern, std::uint32_t mask, double interval) override;
    bool StartAuxInputs(std::uint32_t mask, double interval) override;
    bool ReadAuxInputs(std::vector<std::uint32_t>& values) override;
    bool StartMirrors(std::int16_t* codes, std::uint32_t numScans, std::uint32_t scansInBuffer, double interval,
                      int focusOutput) override;
    bool StartMirrorStream(MirrorScanSource source, double interval, int focusOutput) override;
    bool ReadSamples(std::int16_t* buffer, std::int64_t& first, std::int64_t& last) override;
    BoardFault StreamFault() const override;
    // Hands back a copy of the stored fault without asking the board again.
    BoardFault LastFault() const override { return lastFault_; }
    void StopStreams() override;
    bool ParkMirrors() override;
    bool SetNumberedOutput(int output, float volts) override;

private:
    // Runs one operation of the layer whose fault, if it fails, is the
    // engine's to tell: kept in lastFault_.
    template <typename Operation>
    bool Telling(Operation operation);

    // A reference cannot be rebound, so one board object stays with one layer for its whole life.
    TLabIO& labIO_;
    int device_;
    BoardFault lastFault_;
    bool triggerArmed_ = false;
    bool clocksRunning_ = false;
};
