// The engine as `kestrava serve` gives it to remote clients: the instrument
// built as the acquire command builds it, the settings folder's settings (used,
// changed by clients, never written back) and one scan session, ticked by the
// command's timer.
#pragma once

#include "cli/BatchInstrument.h"
#include "core/ScanSession.h"
#include "remote/RemoteEngine.h"

class ServeEngine : public RemoteEngine {
public:
    ServeEngine(BatchInstrument& instrument, ScanSettings settings, const std::string& rawFileName,
                ScanObserver& observer);

    // The timer's work: the scan's tick, or the stage's poll between scans.
    void Tick();
    // The state the instrument is left in when the command ends.
    void Shutdown() { session_.Shutdown(settings_); }

    ScanSession& Session() override { return session_; }
    ScanInstrument Parts() override { return instrument_.Parts(); }
    const ScanSettings& Settings() const override { return settings_; }
    void ApplySettings(const ScanSettings& settings) override { settings_ = settings; }
    bool StartScan(const ScanRequest& request, std::string& refusal) override;
    void StopScan() override { session_.Stop(settings_); }
    std::string DeviceListing() const override;
    std::vector<LaserState> Lasers() const override;
    bool ChangeLaser(const LaserChange& change, std::string& error) override;
    ExportOutcome Export(const std::string& outputFile, bool overwrite, std::vector<std::string>& files,
                std::string& error) override;

private:
    BatchInstrument& instrument_;
    ScanSettings settings_;
    ScanSession session_;
};
