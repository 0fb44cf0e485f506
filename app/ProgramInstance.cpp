#include "app/ProgramInstance.h"

#include "gui/MainUnit.h"
#include "gui/SettingsUnit.h"
#include "core/ScanSession.h"
#include "hw/Instrument.h"
#include "gui/LogUnit.h"
#include "gui/QtUserPrompts.h"
#include "app/WindowRemoteEngine.h"
#include "core/ScanObserverFanOut.h"

ProgramInstance::ProgramInstance(ProgramOptions options)
{
    if (options.prompts == nullptr) ownPrompts_ = std::make_unique<QtUserPrompts>();
    prompts_ = options.prompts != nullptr ? options.prompts : ownPrompts_.get();
    // The log window exists before the acquisition layer can report to it.
    log_ = std::make_unique<TLogFrm>(*prompts_);
    // Closing the main window ends the program, the log window open or not.
    log_->setAttribute(Qt::WA_QuitOnClose, false);
    instrument_ = std::make_unique<Instrument>(
        DaqReportSink{[this](const std::string& text) { prompts_->ShowMessage(QString::fromStdString(text)); },
                      [this](const std::string& text) { log_->AddLine(QString::fromStdString(text)); }});
    // Serial ports that cannot be opened and stage replies that make no sense go
    // to the log window, as the acquisition layer's reports do.
    const auto toLog = [this](const std::string& text) { log_->AddLine(QString::fromStdString(text)); };
    ZStage().SetLog(toLog);
    Laser().SetLog(toLog);
    instrument_->XYStageUnit.SetLog(toLog);
    // The scan engine drives the instrument; the window is its face.
    session_ = std::make_unique<ScanSession>(instrument_->Parts(), std::string());
    mainWindow_ = std::make_unique<TMainFrm>(*session_, LabIO(), ZStage(), Laser(), *prompts_);
    mainWindow_->SimulatedMicroscope = options.simulatedMicroscope;
    mainWindow_->SettingsReadOnly = options.settingsReadOnly;
    mainWindow_->LogFrm = log_.get();
    settingsDialog_ = std::make_unique<TSettingsFrm>(*mainWindow_, ZStage(), Laser(), LabIO(), *prompts_);
    mainWindow_->SetSettingsDialog(settingsDialog_.get());
    mainWindow_->StartServing = [this](std::string& said) { return ServeAsSettingsSay(said); };
    // The settings file was read while the window was made: the XY stage gets
    // them now, and again whenever they change.
    mainWindow_->ApplyXYStageSettings = [this, toLog](const StoredXYStageSettings& settings) {
        std::string error;
        if (!ConfigureXYStage(instrument_->XYStageUnit, settings, error)) toLog(error);
    };
    mainWindow_->ApplyXYStageSettings(mainWindow_->Settings.StoredXYStage);
}

ProgramInstance::~ProgramInstance()
{
    // The window's close parks the mirrors, switches the lasers off and saves the
    // settings, so it goes first, while everything it uses is still there.
    mainWindow_->FormClose();
    if (server_) {
        server_->Close();
        session_->SetObserver(mainWindow_->Observer());
        server_.reset();
    }
    mainWindow_->SetSettingsDialog(nullptr);
    settingsDialog_.reset();
    mainWindow_.reset();
    session_.reset();
    instrument_.reset();
    log_.reset();
}

bool ProgramInstance::Serve(const ApiEndpoint& endpoint, std::string& error)
{
    if (server_) return true;
    remoteEngine_ = std::make_unique<WindowRemoteEngine>(*mainWindow_, *instrument_, *session_);
    auto server = std::make_unique<ApiServer>(*remoteEngine_);
    if (!server->Listen(endpoint, error)) return false;
    server_ = std::move(server);
    servedSocket_ = endpoint.SocketPath;
    observers_ = std::make_unique<ScanObserverFanOut>();
    observers_->Add(mainWindow_->Observer());
    observers_->Add(*server_);
    session_->SetObserver(*observers_);
    return true;
}

bool ProgramInstance::ServeAsSettingsSay(std::string& said)
{
    if (!server_) {
        ApiEndpoint endpoint = DefaultApiEndpoint(mainWindow_->SettingsDirectory);
        const int port = mainWindow_->CurrentSettings().RemoteApiTcpPort;
        if (port > 0) endpoint.TcpPort = port;
        if (!Serve(endpoint, said)) return false;
    }
    said = "Remote API served on " + servedSocket_;
    if (server_->TcpPort() > 0) said += " and 127.0.0.1:" + std::to_string(server_->TcpPort());
    return true;
}

TLabIO& ProgramInstance::LabIO() { return instrument_->LabIO; }
TZStage& ProgramInstance::ZStage() { return instrument_->ZStage; }
TLaser& ProgramInstance::Laser() { return instrument_->Laser; }
PriorXYStage& ProgramInstance::XYStage() { return instrument_->XYStageUnit; }
