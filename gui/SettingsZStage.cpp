// The scan settings dialog's Z stage page: each stage type keeps its own port
// and scale while the dialog is open, and nothing reaches the stage (no port is
// opened) before "OK".
#include <QCheckBox>
#include <QComboBox>

#include "daq/LabIOUnit.h"
#include "devices/ZStageUnit.h"
#include "gui/SettingsUnit.h"
#include "gui/ValidatedEdit.h"

TSettingsFrm::ZStageChoice& TSettingsFrm::ZStageChoiceOf(int type)
{
    // A type first chosen in this showing starts from its own defaults, never
    // from the port and scale of the type it replaces.
    const auto [entry, added] = zStageChoices_.try_emplace(type);
    if (added) entry->second = {ZStage->DefaultControlPort(type), TZStage::DefaultZScaleFactor(type)};
    return entry->second;
}

void TSettingsFrm::ShowZStageSettings()
{
    zStageChoices_.clear();
    shownZStageType_ = ZStage->StageType();
    zStageChoices_[shownZStageType_] = {ZStage->ControlPort(), ZStage->ZScaleFactor};

    std::vector<std::string> types;
    TZStage::GetZStageTypes(types);
    cbZStageType->blockSignals(true); // filling is not a choice of the user
    cbZStageType->clear();
    for (const std::string& type : types) cbZStageType->addItem(QString::fromStdString(type));
    cbZStageType->setCurrentIndex(shownZStageType_ < cbZStageType->count() ? shownZStageType_ : -1);
    cbZStageType->blockSignals(false);
    priorEnabledChoice_ = ZStage->Enabled();
    ShowZStagePortsAndScale();
    edZStepTime->SetValue(ZStage->ZStepTime);
}

void TSettingsFrm::ShowZStagePortsAndScale()
{
    const ZStageChoice& choice = ZStageChoiceOf(shownZStageType_);
    TPortList ports;
    ZStage->GetControlPorts(shownZStageType_, choice.Port, ports);
    cbZStagePort->clear();
    for (const TPortEntry& port : ports) cbZStagePort->addItem(QString::fromStdString(port.Name), port.Value);
    cbZStagePort->setCurrentIndex(cbZStagePort->findData(static_cast<int>(choice.Port)));
    edZScaleFactor->SetUnits(QString::fromStdString(TZStage::ZScaleFactorUnitsOf(shownZStageType_)));
    edZScaleFactor->SetValue(choice.ScaleFactor);
    ShowZStageEnabled();
}

namespace {

bool IsPriorController(int type) { return type == TZStage::stOptiscanII || type == TZStage::stProscanIII; }

} // namespace

// "Enabled" switches a Prior controller's port; the piezo is driven whenever
// it has an output, so for it the box shows ticked and cannot be changed.
void TSettingsFrm::ShowZStageEnabled()
{
    const bool prior = IsPriorController(shownZStageType_);
    ckZControlEnabled->setEnabled(prior);
    ckZControlEnabled->setChecked(prior ? priorEnabledChoice_ : shownZStageType_ == TZStage::stPiezo);
    if (prior)
        ckZControlEnabled->setToolTip("Commands go to the stage controller only while this is ticked");
    else if (shownZStageType_ == TZStage::stPiezo)
        ckZControlEnabled->setToolTip("The piezo is always driven through its output; this applies to the Prior "
                                      "controllers");
    else
        ckZControlEnabled->setToolTip("No focus drive is chosen");
}

void TSettingsFrm::KeepZStageChoice()
{
    ZStageChoice& choice = ZStageChoiceOf(shownZStageType_);
    if (cbZStagePort->currentIndex() >= 0) choice.Port = cbZStagePort->currentData().toUInt();
    choice.ScaleFactor = edZScaleFactor->GetValue();
    if (IsPriorController(shownZStageType_)) priorEnabledChoice_ = ckZControlEnabled->isChecked();
}

void TSettingsFrm::cbZStageTypeChange()
{
    if (cbZStageType->currentIndex() < 0) return;
    KeepZStageChoice();
    shownZStageType_ = cbZStageType->currentIndex();
    ShowZStagePortsAndScale();
}

void TSettingsFrm::ApplyZStageSettings()
{
    KeepZStageChoice();
    const ZStageChoice& choice = ZStageChoiceOf(shownZStageType_);
    if (shownZStageType_ != ZStage->StageType())
        ZStage->SetStageTypeAndPort(shownZStageType_, choice.Port);
    else if (choice.Port != ZStage->ControlPort())
        ZStage->SetControlPort(choice.Port); // an open port is reopened on the new one
    ZStage->SetEnabled(priorEnabledChoice_);
    ZStage->ZScaleFactor = choice.ScaleFactor;
    ZStage->ZStepTime = edZStepTime->GetValue();
}
