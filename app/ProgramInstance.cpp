#include "app/ProgramInstance.h"

#include "app/MainUnit.h"
#include "app/SettingsUnit.h"
#include "daq/DaqReports.h"
#include "daq/LabIOUnit.h"
#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "ui/LogUnit.h"
#include "ui/UserPrompts.h"

ProgramInstance::ProgramInstance(ProgramOptions options)
{
    // The log window exists before the acquisition layer can report to it.
    log_ = std::make_unique<TLogFrm>();
    SetDaqReportHandlers({[](const std::string& text) { Prompts().ShowMessage(QString::fromStdString(text)); },
                          [this](const std::string& text) { log_->AddLine(QString::fromStdString(text)); }});
    mainWindow_ = std::make_unique<TMainFrm>();
    mainWindow_->SimulatedMicroscope = options.simulatedMicroscope;
    mainWindow_->SettingsReadOnly = options.settingsReadOnly;
    mainWindow_->LogFrm = log_.get();
    MainFrm = mainWindow_.get();
    labIO_ = std::make_unique<TLabIO>();
    ::LabIO = labIO_.get();
    settingsDialog_ = std::make_unique<TSettingsFrm>();
    ::SettingsFrm = settingsDialog_.get();
    zStage_ = std::make_unique<TZStage>();
    ::ZStage = zStage_.get();
    laser_ = std::make_unique<TLaser>();
    ::Laser = laser_.get();
    // Serial ports that cannot be opened and stage replies that make no sense go
    // to the log window, as the acquisition layer's reports do.
    const auto toLog = [this](const std::string& text) { log_->AddLine(QString::fromStdString(text)); };
    zStage_->SetLog(toLog);
    laser_->SetLog(toLog);
}

ProgramInstance::~ProgramInstance()
{
    mainWindow_->FormClose();
    mainWindow_.reset();
    MainFrm = nullptr;
    settingsDialog_.reset();
    ::SettingsFrm = nullptr;
    laser_.reset();
    ::Laser = nullptr;
    zStage_.reset();
    ::ZStage = nullptr;
    labIO_.reset();
    ::LabIO = nullptr;
    SetDaqReportHandlers({});
    log_.reset();
}
