// The program's objects, created once in the order the start-up relies on: the
// log window that the acquisition layer reports to, the acquisition layer, the
// Z stage, the XY stage and the lasers that use it, the main window that drives all three and
// the settings dialog that edits them. Each object is handed what it uses; the
// window, the batch mode and the tests all start the program through this one class.
#pragma once

#include <memory>
#include <string>

#include "remote/ApiServer.h"

struct Instrument;
class ScanSession;
class TLabIO;
class TLaser;
class TLogFrm;
class TMainFrm;
class TSettingsFrm;
class TZStage;
class PriorXYStage;
class UserPrompts;
class ScanObserverFanOut;
class WindowRemoteEngine;

struct ProgramOptions {
    // The simulated microscope is bound: a first start without a settings
    // file gets settings that show its specimen at once.
    bool simulatedMicroscope = false;
    // Batch runs read the settings but never write them back.
    bool settingsReadOnly = false;
    // Every message, question and file choice goes through these (tests and
    // batch runs script them); null: the platform's message boxes and dialogs.
    UserPrompts* prompts = nullptr;
};

class ProgramInstance {
public:
    explicit ProgramInstance(ProgramOptions options = {});
    ~ProgramInstance();
    ProgramInstance(const ProgramInstance&) = delete;
    ProgramInstance& operator=(const ProgramInstance&) = delete;

    TMainFrm& MainWindow() { return *mainWindow_; }
    TLabIO& LabIO();
    TZStage& ZStage();
    TLaser& Laser();
    PriorXYStage& XYStage();
    TLogFrm& Log() { return *log_; }
    TSettingsFrm& SettingsDialog() { return *settingsDialog_; }
    ScanSession& Session() { return *session_; }
    // Serves the local API on the window's engine; false with the reason when
    // it cannot listen. Clients see the window's scans and theirs show in it.
    bool Serve(const ApiEndpoint& endpoint, std::string& error);
    ApiServer* Server() { return server_.get(); }

private:
    // Serves on the settings folder's socket (and the TCP port the settings
    // give); `said` tells where, or why not.
    bool ServeAsSettingsSay(std::string& said);

    std::unique_ptr<UserPrompts> ownPrompts_; // the message boxes, unless others were given
    UserPrompts* prompts_ = nullptr;
    std::unique_ptr<TLogFrm> log_;
    std::unique_ptr<Instrument> instrument_;
    std::unique_ptr<ScanSession> session_;
    std::unique_ptr<TMainFrm> mainWindow_;
    std::unique_ptr<TSettingsFrm> settingsDialog_;
    std::unique_ptr<ScanObserverFanOut> observers_;
    std::unique_ptr<WindowRemoteEngine> remoteEngine_;
    std::unique_ptr<ApiServer> server_;
    std::string servedSocket_;
};
