// The engine as the window shares it with remote clients: the window's own
// scan session, settings and controls, so a remote scan shows in the window
// and a scan started in the window is the one clients see.
#pragma once

#include "remote/RemoteEngine.h"

struct Instrument;
class TMainFrm;

class WindowRemoteEngine : public RemoteEngine {
public:
    WindowRemoteEngine(TMainFrm& window, Instrument& instrument, ScanSession& session)
        : window_(window), instrument_(instrument), session_(session)
    {
    }

    ScanSession& Session() override { return session_; }
    ScanInstrument Parts() override;
    // The settings the window's controls show now.
    const ScanSettings& Settings() const override;
    void ApplySettings(const ScanSettings& settings) override;
    bool StartScan(const ScanRequest& request, std::string& refusal) override;
    void StopScan() override;
    std::string DeviceListing() const override;
    std::vector<LaserState> Lasers() const override;
    bool ChangeLaser(const LaserChange& change, std::string& error) override;
    ExportOutcome Export(const std::string& outputFile, bool overwrite, std::vector<std::string>& files,
                std::string& error) override;

private:
    TMainFrm& window_;
    Instrument& instrument_;
    ScanSession& session_;
    mutable ScanSettings shown_;
};
