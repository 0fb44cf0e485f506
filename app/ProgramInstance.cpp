#include "app/ProgramInstance.h"

#include "app/MainUnit.h"
#include "app/SettingsUnit.h"
#include "daq/DaqReports.h"
#include "daq/LabIOUnit.h"
#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "core/ScanSession.h"
#include "hw/InstrumentAdapters.h"
#include "hw/LabIOScanBoard.h"
#include "ui/LogUnit.h"
#include "ui/UserPrompts.h"

ProgramInstance::ProgramInstance(ProgramOptions options)
{
    // The log window exists before the acquisition layer can report to it.
    log_ = std::make_unique<TLogFrm>();
    SetDaqReportHandlers({[](const std::string& text) { Prompts().ShowMessage(QString::fromStdString(text)); },
                          [this](const std::string& text) { log_->AddLine(QString::fromStdString(text)); }});
    labIO_ = std::make_unique<TLabIO>();
    zStage_ = std::make_unique<TZStage>(labIO_.get());
    laser_ = std::make_unique<TLaser>(labIO_.get());
    // Serial ports that cannot be opened and stage replies that make no sense go
    // to the log window, as the acquisition layer's reports do.
    const auto toLog = [this](const std::string& text) { log_->AddLine(QString::fromStdString(text)); };
    zStage_->SetLog(toLog);
    laser_->SetLog(toLog);
    // The scan engine drives the board's first device, the stage and the lasers;
    // the window is its face.
    board_ = std::make_unique<LabIOScanBoard>(*labIO_, ScanDevice);
    focus_ = std::make_unique<ZStageFocusDrive>(*zStage_);
    laserOutputs_ = std::make_unique<LaserModuleOutputs>(*laser_);
    session_ = std::make_unique<ScanSession>(ScanInstrument{*board_, *focus_, *laserOutputs_, ScanDevice},
                                             std::string());
    mainWindow_ = std::make_unique<TMainFrm>(*session_, *labIO_, *zStage_, *laser_);
    mainWindow_->SimulatedMicroscope = options.simulatedMicroscope;
    mainWindow_->SettingsReadOnly = options.settingsReadOnly;
    mainWindow_->LogFrm = log_.get();
    settingsDialog_ = std::make_unique<TSettingsFrm>(*mainWindow_, *zStage_, *laser_, *labIO_);
    mainWindow_->SetSettingsDialog(settingsDialog_.get());
}

ProgramInstance::~ProgramInstance()
{
    // The window's close parks the mirrors, switches the lasers off and saves the
    // settings, so it goes first, while everything it uses is still there.
    mainWindow_->FormClose();
    mainWindow_->SetSettingsDialog(nullptr);
    settingsDialog_.reset();
    mainWindow_.reset();
    session_.reset();
    laserOutputs_.reset();
    focus_.reset();
    board_.reset();
    laser_.reset();
    zStage_.reset();
    labIO_.reset();
    SetDaqReportHandlers({});
    log_.reset();
}
