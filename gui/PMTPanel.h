// The PMT channels group of the main window: which of the fitted PMTs are
// acquired (at least one always is), each one's gain choice and control
// voltage. The PMTs in use, in ascending order, are the scan's channels.
#pragma once

#include <QGroupBox>
#include <array>
#include <functional>
#include <string>

#include "core/ScanLimits.h"

class QCheckBox;
class QComboBox;
class TLabIO;
class TUpDownButtons;
class TValidatedEdit;

class TPMTPanel : public QGroupBox {
    Q_OBJECT
public:
    // `numPMTsFitted` tells how many PMTs the instrument has (rows shown).
    explicit TPMTPanel(std::function<int()> numPMTsFitted, QWidget* parent = nullptr);

    // The gains the device's input ranges give ("X1" for the widest), in every list.
    void FillGainLists(const TLabIO& labIO, int device);
    // Shows the rows of the fitted PMTs, keeps one ticked, enables the
    // controls of those ticked and tells which channels that makes.
    void Update();
    bool InUse(int pmt) const;
    // "PMT0", "PMT2", ...: the channels' names, empty after the last.
    std::array<std::string, MaxChannels> ChannelNames() const;

    std::array<QWidget*, MaxChannels> PanelPMT{};
    std::array<QCheckBox*, MaxChannels> ckEnablePMT{};
    std::array<QComboBox*, MaxChannels> cbPMTGain{};
    std::array<TValidatedEdit*, MaxChannels> edPMTVolts{};
    std::array<TUpDownButtons*, MaxChannels> udPMTVolts{};

signals:
    // The PMTs in use changed (a box was ticked, or the fitted count changed).
    void ChannelsChanged();

private:
    void udPMTVoltsChangingEx(int pmt, bool up);

    std::function<int()> numPMTsFitted_;
    int updateDepth_ = 0;
};
