/*
 * Builds the group of PMT rows, each with an enable box, a gain list, a voltage edit and step
 * buttons, and keeps their state consistent. A toggled box runs Update, which shows the rows
 * fitted, keeps at least one channel ticked and then emits ChannelsChanged. The constructor
 * neither runs Update nor fills the gain lists, so the owner has to call Update and FillGainLists
 * before the panel is right.
 */
#include "gui/PMTPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "daq/LabIOUnit.h"
#include "gui/NamedWidget.h"
#include "gui/UpDownButtons.h"
#include "gui/ValidatedEdit.h"

TPMTPanel::TPMTPanel(std::function<int()> numPMTsFitted, QWidget* parent)
    : QGroupBox(QStringLiteral(" PMT Channels  "), parent), numPMTsFitted_(std::move(numPMTsFitted))
{
    setObjectName("PMTGrp");
    auto* rows = new QVBoxLayout(this);
    // Each column has one width in the heading and in every row, so a heading
    // stands over its own controls whatever the font.
    enum Column { Enable, Gain, Volts, Steps, NumColumns };
    constexpr int ColumnWidth[NumColumns] = {60, 70, 64, 24};
    // Cells are given in column order and may be fewer than the columns, but not more, as each
    // takes the next width from the array.
    const auto row = [&](std::initializer_list<QWidget*> cells) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        int column = 0;
        for (QWidget* cell : cells) {
            cell->setFixedWidth(ColumnWidth[column++]);
            line->addWidget(cell);
        }
        line->addStretch(1);
        return line;
    };
    const auto heading = [](const char* text) {
        auto* label = new QLabel(text);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    // The empty widget holds the place of the enable column, so "Gain" stands over the gain lists.
    rows->addLayout(row({new QWidget, heading("Gain"), heading("Volts")}));
    for (int n = 0; n < MaxChannels; ++n) {
        PanelPMT[n] = Named<QWidget>(QStringLiteral("PanelPMT%1").arg(n));
        ckEnablePMT[n] = Named<QCheckBox>(QStringLiteral("ckEnablePMT%1").arg(n), QStringLiteral("Ch.%1").arg(n));
        cbPMTGain[n] = Named<QComboBox>(QStringLiteral("cbPMTGain%1").arg(n));
        cbPMTGain[n]->setToolTip("PMT amplifier gain");
        edPMTVolts[n] = Named<TValidatedEdit>(QStringLiteral("edPMTVolts%1").arg(n));
        edPMTVolts[n]->SetNumberFormat("%.0f");
        edPMTVolts[n]->SetUnits("%");
        edPMTVolts[n]->SetLoLimit(-1e30f);
        edPMTVolts[n]->SetHiLimit(100);
        edPMTVolts[n]->SetValue(1);
        edPMTVolts[n]->setToolTip("PMT voltage (% of maximum)");
        udPMTVolts[n] = Named<TUpDownButtons>(QStringLiteral("udPMTVolts%1").arg(n));
        PanelPMT[n]->setLayout(row({ckEnablePMT[n], cbPMTGain[n], edPMTVolts[n], udPMTVolts[n]}));
        rows->addWidget(PanelPMT[n]);
        // The signal also fires when code changes the box, which is why Update guards against
        // running inside itself.
        connect(ckEnablePMT[n], &QCheckBox::toggled, this, [this] { Update(); });
        connect(udPMTVolts[n], &TUpDownButtons::Changing, this, [this, n](bool up) { udPMTVoltsChangingEx(n, up); });
    }
}

void TPMTPanel::FillGainLists(const TLabIO& labIO, int device)
{
    // Entry i belongs to voltage range i, so a list's index is also the range's index. Gain is
    // relative to the first range: ranges of 10, 5 and 1 V read X1, X2 and X10.
    QStringList gains;
    const int numRanges = labIO.NumADCVoltageRanges[device];
    for (int i = 0; i < numRanges; ++i) {
        const double gain = labIO.ADCVoltageRanges[device][0] / labIO.ADCVoltageRanges[device][i];
        gains << QString::asprintf("X%.4g", gain);
    }
    if (gains.isEmpty()) gains << "n/a";
    for (QComboBox* list : cbPMTGain) {
        // Refilling drops the earlier choice and goes back to the first entry.
        list->clear();
        list->addItems(gains);
        list->setCurrentIndex(0);
    }
}

// isHidden tells whether the row itself was hidden; isVisible would also be false while the window
// is not yet shown.
bool TPMTPanel::InUse(int pmt) const { return ckEnablePMT[pmt]->isChecked() && !PanelPMT[pmt]->isHidden(); }

void TPMTPanel::Update()
{
    // Changing a box below fires this again; the nested runs would reach the
    // same end state, so they are skipped and one pass decides.
    if (updateDepth_ > 0) return;
    ++updateDepth_;
    // Asked for on each pass, so a changed number of PMTs takes effect at the next Update.
    const int numPMTsFitted = numPMTsFitted_();
    for (int n = 1; n < MaxChannels; ++n) PanelPMT[n]->setVisible(numPMTsFitted > n);
    PanelPMT[0]->setVisible(true);
    // Hidden rows are unticked before the check for a ticked box. If only Ch.3 was ticked and two
    // PMTs are fitted, Ch.3 is cleared and Ch.0, whose row is always shown, takes over.
    for (int n = 0; n < MaxChannels; ++n) {
        if (PanelPMT[n]->isHidden()) ckEnablePMT[n]->setChecked(false);
    }
    bool anyChecked = false;
    for (QCheckBox* box : ckEnablePMT) anyChecked = anyChecked || box->isChecked();
    if (!anyChecked) ckEnablePMT[0]->setChecked(true);
    for (int n = 0; n < MaxChannels; ++n) {
        const bool enabled = ckEnablePMT[n]->isChecked();
        cbPMTGain[n]->setEnabled(enabled);
        edPMTVolts[n]->setEnabled(enabled);
        udPMTVolts[n]->setEnabled(enabled);
    }
    // Released before the signal, so a slot that changes a box gets a full pass of its own.
    --updateDepth_;
    emit ChannelsChanged();
}

std::array<std::string, MaxChannels> TPMTPanel::ChannelNames() const
{
    std::array<std::string, MaxChannels> names;
    // Names are packed from the front: with PMT 0 and 2 in use, entries 0 and 1 are "PMT0" and
    // "PMT2" and the rest stay empty. The index is therefore not the PMT number.
    int channels = 0;
    for (int n = 0; n < MaxChannels; ++n) {
        if (InUse(n)) names[channels++] = "PMT" + std::to_string(n);
    }
    return names;
}

void TPMTPanel::udPMTVoltsChangingEx(int pmt, bool up)
{
    TValidatedEdit* edit = edPMTVolts[pmt];
    edit->SetValue(edit->GetValue() + (up ? 1.0f : -1.0f));
}
