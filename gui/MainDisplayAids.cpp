// What helps the eye judge an image: the live histogram of the channel on
// show with its draggable display range, the saturated pixels marked on the
// image and counted, the percentile "Auto" range, the merged view of the
// channels and the scale bar. The arithmetic is the engine's plain functions;
// here it is bound to the controls.
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>

#include "core/ChannelMerge.h"
#include "core/ScaleBar.h"
#include "core/SettingKeys.h"
#include "gui/HistogramView.h"
#include "gui/ImageControl.h"
#include "gui/MainUnit.h"
#include "gui/NamedWidget.h"
#include "gui/ValidatedEdit.h"

namespace {
// Bins of the live histogram: one per display level, so a bin is what the eye can tell apart.
constexpr int kHistogramBins = 256;
} // namespace

// Makes the controls but lays none of them out. CreateDisplayControls calls this before anything
// else, because it and later CreateImageArea place these widgets in their layouts and need the
// pointers set.
void TMainFrm::CreateDisplayAidControls()
{
    bAutoContrast = Named<QPushButton>("bAutoContrast", "Auto");
    bAutoContrast->setToolTip("Set display range so that the given fraction of pixels saturates (half at each end)");
    edAutoSaturated = Named<TValidatedEdit>("edAutoSaturated");
    edAutoSaturated->SetNumberFormat("%.2f");
    edAutoSaturated->SetUnits("%");
    // Limits and default from the settings file's key.
    const SettingKey* saturated = FindSettingKey("", "AUTOCONTRASTSATURATED");
    // The key has to be in the settings table with a double as its default: the pointer is used
    // without a test, and std::get throws when the default holds another type.
    edAutoSaturated->SetLoLimit(static_cast<float>(saturated->Min));
    edAutoSaturated->SetHiLimit(static_cast<float>(saturated->Max));
    edAutoSaturated->SetValue(static_cast<float>(std::get<double>(saturated->Default)));
    edAutoSaturated->setToolTip(QString::fromStdString("Percentage of pixels that \"Auto\" lets saturate, half at each "
                                                       "end (" + SettingLimitsText(*saturated) + ")"));
    pbHistogram = Named<THistogramView>("pbHistogram");
    ckScaleBar = Named<QCheckBox>("ckScaleBar", "Scale bar");
    ckScaleBar->setChecked(std::get<bool>(FindSettingKey("", "SHOWSCALEBAR")->Default));
    ckScaleBar->setToolTip("Show a scale bar of a round length in um on the image");
    lbSaturated = Named<QLabel>("lbSaturated", "Saturated: none");
    lbSaturated->setToolTip("Pixels of the channel on show at the top of the input range (and at 0 when inverted), "
                            "marked in magenta on the image");
    tsMerged = Named<QWidget>("tsMerged");
    // Channels count from 0 to MaxChannels - 1, so MaxChannels is an index no channel's picture
    // has.
    ImageMerged = new TImageControl(MaxChannels, tsMerged);
    ImageMerged->setObjectName("ImageMerged");
}

// Also uses lbReadout and ImagePage, which CreateImageArea makes, so it can run only after that
// method.
void TMainFrm::ConnectDisplayAidHandlers()
{
    connect(bAutoContrast, &QPushButton::clicked, this, &TMainFrm::bAutoContrastClick);
    connect(pbHistogram, &THistogramView::RangeDragged, this, &TMainFrm::pbHistogramRangeDragged);
    connect(pbHistogram, &THistogramView::RangeStopped, lbReadout, &QLabel::setText);
    connect(ckScaleBar, &QCheckBox::toggled, this, [this] { UpdateDisplay = true; });
    // The merged tab sits at index MaxChannels, behind the channel tabs, so choosing it leaves
    // lastChannelTab_ at the channel seen before. Qt sends -1 when no tab is current, which the
    // lower bound keeps out.
    connect(ImagePage, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < MaxChannels) lastChannelTab_ = index;
        UpdateDisplay = true;
    });
}

SaturationLevels TMainFrm::CurrentSaturationLevels() const
{
    // The top level is held at 1 or more. With ADCMaxValue at 0 it would otherwise fall together
    // with the zero level, and black pixels would match the top.
    return {std::max(ADCMaxValue, 1), Settings.InvertPMTSignal};
}

bool TMainFrm::MergedViewOnShow() const { return ImagePage->currentWidget() == tsMerged; }

// The tab is hidden, not removed, so the indices of the other tabs stay as they are. With one
// channel there is nothing to merge.
void TMainFrm::ShowMergedTab()
{
    const int index = ImagePage->indexOf(tsMerged);
    const bool shown = NumPMTChannels >= 2;
    ImagePage->setTabVisible(index, shown);
    ImagePage->setTabEnabled(index, shown);
}

// Works on the whole frame of the active channel. An entry of 1.00 % becomes a fraction of 0.01,
// meant as 0.005 at each end. With an empty frame, a buffer shorter than the frame or no range
// found, the stored range stays as it was.
void TMainFrm::bAutoContrastClick()
{
    const int ch = ActiveChannel();
    // Negative sizes become 0 before the conversion, as -1 would turn into a huge unsigned number.
    // The product is formed in size_t, not in int.
    const std::size_t framePixels = static_cast<std::size_t>(std::max(FrameWidth, 0)) * std::max(FrameHeight, 0);
    if (pImageBuf[ch].size() < framePixels || framePixels == 0) return;
    DisplayRange range{GreyLo[ch], GreyHi[ch]};
    const double fraction = edAutoSaturated->GetValue() / 100.0;
    if (!PercentileRange(pImageBuf[ch].data(), framePixels, ADCMaxValue, fraction, range)) return;
    StoreDisplayRange(range.Lo, range.Hi);
}

void TMainFrm::pbHistogramRangeDragged(int lo, int hi) { StoreDisplayRange(lo, hi); }

// Counts only the first rowLimit rows, so a frame still being scanned is judged by what it has.
// Without an image it passes a null pointer and 0 rows, and the controls are still updated.
void TMainFrm::ShowHistogramAndSaturation(int rowLimit, RowBands changed)
{
    const int ch = ActiveChannel();
    // The inner max keeps the upper bound from falling below 0, where std::clamp would be
    // undefined.
    const int rows = std::clamp(rowLimit, 0, std::max(FrameHeight, 0));
    const std::size_t pixels = static_cast<std::size_t>(rows) * static_cast<std::size_t>(std::max(FrameWidth, 0));
    const bool haveImage = ch < NumPMTChannels && pImageBuf[ch].size() >= pixels;
    const std::int16_t* image = haveImage ? pImageBuf[ch].data() : nullptr;
    // The top and, with an inverted signal, 0 apart: the histogram shows each end.
    const SaturationLevels levels = CurrentSaturationLevels();
    // Only the rows the scan changed are counted again.
    shownCounts_.Update(image, FrameWidth, haveImage ? rows : 0, changed, ADCMaxValue, kHistogramBins, levels);
    pbHistogram->SetHistogram(shownCounts_.Histogram(), ADCMaxValue);
    pbHistogram->SetRange(GreyLo[ch], GreyHi[ch]);
    const SaturatedEnds ends = shownCounts_.Saturated();
    NumSaturatedPixels = ends.AtTop + ends.AtZero;
    pbHistogram->SetSaturated(ends.AtZero, ends.AtTop);
    if (NumSaturatedPixels == 0) {
        // Clears the magenta left by an earlier frame that had saturated pixels.
        lbSaturated->setStyleSheet(QString());
        lbSaturated->setText("Saturated: none");
        return;
    }
    lbSaturated->setStyleSheet("color: magenta; font-weight: bold;");
    // The share is of the rows counted, not of the full frame: 512 saturated pixels in 100 rows of
    // 512 give 1.00 %.
    lbSaturated->setText(QString::asprintf("Saturated: %lld pixels (%.2f %%)",
                                           static_cast<long long>(NumSaturatedPixels),
                                           100.0 * static_cast<double>(NumSaturatedPixels) / std::max<double>(pixels, 1)));
}

void TMainFrm::DrawMergedView(bool overlay)
{
    std::vector<MergeLayer> layers;
    for (int ch = 0; ch < NumPMTChannels; ++ch) {
        // Channel 0 sets the size. If its bitmap is null, no other matches it, the list stays
        // empty and the picture shown before remains.
        if (BitMap[ch].isNull() || BitMap[ch].size() != BitMap[0].size()) continue;
        // The layer holds a bare pointer into the bitmap, so BitMap must stay unchanged until
        // MergeChannels returns.
        layers.push_back({BitMap[ch].constBits(), BitMap[ch].bytesPerLine(), MergeColourOfChannel(ch)});
    }
    if (layers.empty()) return;
    QImage picture(BitMap[0].size(), QImage::Format_RGB32);
    MergeChannels(layers, picture.width(), picture.height(), reinterpret_cast<uint32_t*>(picture.bits()),
                  picture.bytesPerLine());
    if (overlay) {
        SelectedRectBM = RegionOnBitmap();
        DrawOverlay(picture);
    }
    // Drawn last, so the bar lies over the overlay, and drawn whether or not the overlay is
    // wanted.
    DrawScaleBar(picture);
    ImageMerged->SetPicture(picture);
}

void TMainFrm::DrawScaleBar(QImage& picture) const
{
    // Written as a negated comparison, this turns away NaN as well as 0 and negative scales,
    // before the division below.
    if (!ckScaleBar->isChecked() || !(XScaleToBM > 0.0)) return;
    // Gives the microns per bitmap pixel: 0.5 um per image pixel at a scale of 2 makes 0.25, so a
    // bar of 50 um would be 200 pixels long.
    const ScaleBar bar = ChooseScaleBar(PixelsToMicronsX / XScaleToBM, picture.width());
    if (bar.Pixels < 1) return;
    QPainter painter(&picture);
    const QString label = QString::asprintf("%g um", bar.Microns);
    painter.setFont(QFont("Arial", 9, QFont::Bold));
    const int textHeight = painter.fontMetrics().height();
    // Bottom left, clear of the corner coordinates at the bottom right; a dark
    // edge keeps the white bar visible on a bright specimen.
    const int margin = 8;
    // In a picture 512 high the bar starts at row 500 and covers four rows, leaving eight below
    // it.
    const QRect barRect(margin, picture.height() - margin - 4, bar.Pixels, 4);
    painter.fillRect(barRect.adjusted(-1, -1, 1, 1), Qt::black);
    painter.fillRect(barRect, Qt::white);
    // At least 80 wide, so that a short bar does not cut off its label.
    const QRect textRect(margin, barRect.top() - textHeight - 2, std::max(bar.Pixels, 80), textHeight);
    // The black copy, one pixel right and down, has to come first: the white text then covers it
    // but for a thin shadow.
    painter.setPen(Qt::black);
    painter.drawText(textRect.translated(1, 1), Qt::AlignLeft | Qt::AlignBottom, label);
    painter.setPen(Qt::white);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignBottom, label);
}
