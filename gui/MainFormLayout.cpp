// Builds the main window's controls. Every control that the program or a test
// refers to carries its field name as objectName.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/ImageControl.h"
#include "gui/LaserPanel.h"
#include "gui/PMTPanel.h"
#include "gui/ScanProgressBar.h"
#include "gui/ZPositionPanel.h"
#include "gui/MainUnit.h"
#include "gui/PlanPanel.h"
#include "gui/PositionsPanel.h"
#include "gui/XYStagePanel.h"
#include "gui/NamedWidget.h"
#include "gui/UpDownButtons.h"
#include "gui/RangeEdit.h"
#include "gui/ValidatedEdit.h"

namespace {

// An empty hint leaves the tooltip unset. The button is made without a parent; it gets one when it
// goes into a layout installed on a widget.
QPushButton* Button(const QString& name, const QString& caption, const QString& hint = {})
{
    auto* button = Named<QPushButton>(name, caption);
    if (!hint.isEmpty()) button->setToolTip(hint);
    return button;
}

// The format is in printf style, so "%.2f" shows 1 as 1.00. The limits go in before the value, so
// the start value meets the limits meant for it; callers must pass one that lies between them.
TValidatedEdit* NumberEdit(const QString& name, const QString& format, const QString& units, float lo, float hi,
                           float value)
{
    auto* edit = Named<TValidatedEdit>(name);
    edit->SetNumberFormat(format);
    edit->SetUnits(units);
    edit->SetLoLimit(lo);
    edit->SetHiLimit(hi);
    edit->SetValue(value);
    return edit;
}

// Takes columns 0 and 1 of the given row. The caller keeps count of the rows: a grid does not move
// a widget already in a cell, so a row used twice would show two fields on top of each other.
void AddLabelled(QGridLayout* grid, int row, const QString& label, QWidget* field)
{
    grid->addWidget(new QLabel(label), row, 0);
    grid->addWidget(field, row, 1);
}

// Every control group keeps this width; two columns of them beside the image.
constexpr int ControlColumnWidth = 260;

// Stacks the groups from the top in the order of the list. Spare height goes to the stretching
// widget or, without one, to blank space at the bottom, so the groups are not pulled apart.
QWidget* ControlColumn(std::initializer_list<QWidget*> groups, QWidget* stretching = nullptr)
{
    auto* column = new QWidget;
    column->setFixedWidth(ControlColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* group : groups) layout->addWidget(group);
    if (stretching != nullptr)
        layout->addWidget(stretching, 1);
    else
        layout->addStretch(1);
    return column;
}

} // namespace

// The order of the calls matters. The groups must exist before ControlColumn places them, and
// CreateDisplayControls must run before CreateImageArea, which uses the merged tab and the
// saturation label made on its behalf. Handlers and settings are bound at the end, when the
// controls they refer to are there.
void TMainFrm::FormCreate()
{
    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    CreateScanControls(central);
    CreatePMTControls(central);
    CreateDisplayControls(central);
    CreatePlanControls(central);
    meStatus = Named<QPlainTextEdit>("meStatus");
    meStatus->setReadOnly(true);
    // Keeps a few lines of status readable: when height runs short, the column scrolls instead of
    // squeezing this field to nothing.
    meStatus->setMinimumHeight(80);
    // Two columns of controls fit a 720-pixel-high screen; on a smaller one
    // (or with larger fonts) they scroll rather than leave the screen.
    auto* controls = new QWidget;
    auto* controlColumns = new QHBoxLayout(controls);
    controlColumns->setContentsMargins(0, 0, 0, 0);
    controlColumns->addWidget(ControlColumn({ScanGrp, ExperimentPages, PMTGrp}));
    controlColumns->addWidget(ControlColumn({LaserGrp, DisplayGrp, ZPositionGrp}, meStatus));
    ControlArea = Named<QScrollArea>("ControlArea");
    // QScrollArea needs the widget's layout to be in place by now; a layout set afterwards would
    // leave the widget invisible.
    ControlArea->setWidget(controls);
    // Lets the columns grow with the height of the area, which is what gives meStatus its spare
    // room.
    ControlArea->setWidgetResizable(true);
    ControlArea->setFrameShape(QFrame::NoFrame);
    // Room for both columns and a scroll bar beside them, shown or not. On a
    // screen too narrow for both (a small one, or large desktop scaling) the
    // columns scroll sideways too, down to one column in view, rather than
    // push the window off the screen.
    const int scrollBar = ControlArea->verticalScrollBar()->sizeHint().width();
    // Replaces the zero margins set above and must come before the size hint is read, or the fixed
    // width would lack the room for the scroll bar.
    controlColumns->setContentsMargins(0, 0, scrollBar, 0);
    controls->setFixedWidth(controls->sizeHint().width());
    // With minimum and maximum alike, the area has one fixed width for now. Lowering the minimum
    // later is enough to make it scroll sideways.
    ControlArea->setMaximumWidth(controls->width());
    ControlArea->setMinimumWidth(controls->width()); // until placing finds the screen too narrow
    // One column and the scroll bar: with a bar 16 pixels wide this is 260 + 16 = 276.
    narrowestControlArea_ = ControlColumnWidth + scrollBar;
    ControlArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    columns->addWidget(ControlArea);
    CreateImageArea(central);
    // The stretch of 1 against 0 for the controls hands extra window width to the image.
    columns->addWidget(ImageGrp, 1);
    setCentralWidget(central);
    central->installEventFilter(this); // its resizes fit the control columns
    CreateMenu();
    lbPointerHint = Named<QLabel>("lbPointerHint", PointerHint());
    // It never widens the window: a narrow one shows what fits.
    lbPointerHint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lbPointerHint->setToolTip(PointerHint());
    statusBar()->addWidget(lbPointerHint, 1); // hidden while a message is shown
    Timer = Named<QTimer>("Timer", this);
    // Sets the interval but does not start the timer, so no tick comes while the window is still
    // being built.
    Timer->setInterval(TimerIntervalMs);
    ConnectHandlers();
    BindWindowSettings();
}

// Lays the group out on a grid of four columns: wide buttons span two, the zoom buttons take one
// each, and the inner groups span all four. A new row must be given a free number, since rows are
// numbered by hand up to the progress bar in row 7.
void TMainFrm::CreateScanControls(QWidget* parent)
{
    ScanGrp = Named<QGroupBox>("ScanGrp", QStringLiteral(" Scan Control "), parent);
    auto* layout = new QGridLayout(ScanGrp);
    bScanImage = Button("bScanImage", "Scan Image");
    bScanFull = Button("bScanFull", "Scan Full Field");
    bScanZoomIn = Button("bScanZoomIn", "+", "Zoom In: Scan image within user selected region of interest.");
    bScanZoomOut = Button("bScanZoomOut", "-", "Zoom Out: Scan Image using previous ROI ");
    bStopScan = Button("bStopScan", "Stop");
    layout->addWidget(bScanImage, 0, 0, 1, 2);
    layout->addWidget(bScanFull, 0, 2, 1, 2);
    layout->addWidget(bScanZoomIn, 1, 0);
    layout->addWidget(bScanZoomOut, 1, 1);
    layout->addWidget(bStopScan, 1, 2, 1, 2);
    rbFastScan = Named<QRadioButton>("rbFastScan", "Fast ");
    rbHRScan = Named<QRadioButton>("rbHRScan", "Hi Res.");
    // Radio buttons under one parent exclude each other, so ticking rbHRScan unticks this one. A
    // further radio button placed directly in ScanGrp would join the same choice.
    rbFastScan->setChecked(true);
    ckRepeat = Named<QCheckBox>("ckRepeat", "Repeat");
    layout->addWidget(rbFastScan, 2, 0, 1, 2);
    layout->addWidget(rbHRScan, 2, 2, 1, 2);
    // Gets no entries here. Until it is filled, its current index is -1, which must not be used to
    // look up a mode.
    cbImageMode = Named<QComboBox>("cbImageMode");
    bAlign = Button("bAlign", "Align", "Align forward and return lines: measures the phase delay from the last frame");
    layout->addWidget(cbImageMode, 3, 0, 1, 3);
    layout->addWidget(bAlign, 3, 3);
    // A grid of its own, so the long label does not widen the columns of the scan buttons above.
    auto* averages = new QGridLayout;
    edNumAverages = NumberEdit("edNumAverages", "%.0f", "", 1, 20000, 1);
    AddLabelled(averages, 0, "No. averages / image", edNumAverages);
    averages->addWidget(ckRepeat, 1, 0);
    layout->addLayout(averages, 4, 0, 1, 4);
    ckAutoAlign = Named<QCheckBox>("ckAutoAlign", "Auto align");
    ckAutoAlign->setToolTip("Measure the phase delay again after each frame of a repeated scan and follow it");
    averages->addWidget(ckAutoAlign, 1, 1);

    ZStackGrp = Named<QGroupBox>("ZStackGrp", QString());
    auto* zGrid = new QGridLayout(ZStackGrp);
    edNumZSections = NumberEdit("edNumZSections", "%.0f", "", 1, 20000, 10);
    // Both spacing fields accept 0 and negative numbers, so code that reads them has to cope with
    // a stack that runs the other way or stands still. Nothing here ties the two together.
    edNumPixelsPerZStep = NumberEdit("edNumPixelsPerZStep", "%.2f", "", -100, 100, 1);
    edMicronsPerZStep = NumberEdit("edMicronsPerZStep", "%.2f", "um", -100, 100, 1);
    AddLabelled(zGrid, 0, "No. sections", edNumZSections);
    AddLabelled(zGrid, 1, "Section spacing (pixels)", edNumPixelsPerZStep);
    AddLabelled(zGrid, 2, "Section spacing (um)", edMicronsPerZStep);
    layout->addWidget(ZStackGrp, 5, 0, 1, 4);

    LineScanGrp = Named<QGroupBox>("LineScanGrp", QString());
    auto* lineGrid = new QGridLayout(LineScanGrp);
    edLineScanFrameHeight = NumberEdit("edLineScanFrameHeight", "%.0f", "", 10, 30000, 1000);
    AddLabelled(lineGrid, 0, "No. lines", edLineScanFrameHeight);
    layout->addWidget(LineScanGrp, 6, 0, 1, 4);

    pbScanProgress = new TScanProgressBar;
    layout->addWidget(pbScanProgress, 7, 0, 1, 4);
}

// Each panel builds its own controls, and the form keeps copies of the pointers so its other code
// can reach them directly. Laser and ZStage are dereferenced here, so both must be set before
// FormCreate runs.
void TMainFrm::CreatePMTControls(QWidget* parent)
{
    // Passed as a function, not as a number, so the panel reads the count in force whenever it
    // asks.
    PMTGrp = new TPMTPanel([this] { return Settings.NumPMTs; }, parent);
    // These copies are taken once. If the panel ever replaced one of its controls, the form would
    // still point to the old one.
    PanelPMT = PMTGrp->PanelPMT;
    ckEnablePMT = PMTGrp->ckEnablePMT;
    cbPMTGain = PMTGrp->cbPMTGain;
    edPMTVolts = PMTGrp->edPMTVolts;
    udPMTVolts = PMTGrp->udPMTVolts;
    connect(PMTGrp, &TPMTPanel::ChannelsChanged, this, &TMainFrm::ShowChannelTabs);

    LaserGrp = new TLaserPanel(*Laser, parent);
    edLaserIntensity = LaserGrp->edLaserIntensity;
    tbLaserIntensity = LaserGrp->tbLaserIntensity;
    rbLaserOn = LaserGrp->rbLaserOn;
    rbLaserOff = LaserGrp->rbLaserOff;
    // Records the new intensity in the settings and sets the display flag; no command to the laser
    // is given in this handler.
    connect(LaserGrp, &TLaserPanel::IntensityChanged, this, [this](double percent) {
        Settings.LaserIntensity = percent; // kept in the settings file
        UpdateDisplay = true;
    });

    // The panel asks for the settings and writes status lines through callbacks that hold this
    // form's pointer, so it must not outlive the form. CurrentSettings() is evaluated at each
    // request, not frozen when the panel is built.
    ZPositionGrp = new TZPositionPanel(
        session_, *ZStage, Prompts(), [this] { return CurrentSettings(); },
        [this](const std::string& line) { StatusLine(line); }, parent);
    edZTop = ZPositionGrp->edZTop;
    edGotoZPosition = ZPositionGrp->edGotoZPosition;
    bGotoZPosition = ZPositionGrp->bGotoZPosition;
}

// Begins with the display aids because bAutoContrast, edAutoSaturated, pbHistogram and ckScaleBar
// are placed in the layouts below.
void TMainFrm::CreateDisplayControls(QWidget* parent)
{
    CreateDisplayAidControls();
    DisplayGrp = Named<QGroupBox>("DisplayGrp", QStringLiteral(" Contrast "), parent);
    auto* layout = new QVBoxLayout(DisplayGrp);
    ContrastPage = Named<QTabWidget>("ContrastPage");
    auto* rangeTab = Named<QWidget>("RangeTab");
    auto* rangeGrid = new QGridLayout(rangeTab);
    bFullScale = Button("bFullScale", "Full Range", "Set display intensity range to cover full camera range");
    bMaxContrast = Button("bMaxContrast", "Best", "Set display range to min. - max.  intensities within image");
    edDisplayIntensityRange = Named<TRangeEdit>("edDisplayIntensityRange");
    // Two numbers in one field, lower limit first: 0 and 4095 read "0 - 4095".
    edDisplayIntensityRange->SetNumberFormat("%.0f - %.0f");
    ckAutoOptimise = Named<QCheckBox>("ckAutoOptimise", "Auto adjust");
    ckContrast6SDOnly = Named<QCheckBox>("ckContrast6SDOnly", "6 x s.d. only");
    ckContrast6SDOnly->setToolTip("Set maximum contrast range to 6 standard deviations rather than min-max range");
    // Spans the three columns that the three range buttons fill in the next row.
    rangeGrid->addWidget(edDisplayIntensityRange, 0, 0, 1, 3);
    rangeGrid->addWidget(bFullScale, 1, 0);
    rangeGrid->addWidget(bMaxContrast, 1, 1);
    rangeGrid->addWidget(bAutoContrast, 1, 2);
    auto* optionRow = new QHBoxLayout;
    optionRow->addWidget(ckAutoOptimise);
    optionRow->addWidget(ckContrast6SDOnly);
    rangeGrid->addLayout(optionRow, 2, 0, 1, 3);
    auto* autoRow = new QHBoxLayout;
    autoRow->addWidget(new QLabel("Auto saturates"));
    autoRow->addWidget(edAutoSaturated);
    rangeGrid->addLayout(autoRow, 3, 0, 1, 3);
    auto* slidersTab = Named<QWidget>("SlidersTab");
    auto* sliderGrid = new QGridLayout(slidersTab);
    sbContrast = Named<QScrollBar>("sbContrast", Qt::Horizontal);
    sbBrightness = Named<QScrollBar>("sbBrightness", Qt::Horizontal);
    // A click beside the slider moves it by 10. No range is set here, so Qt's default of 0 to 99
    // holds until other code sets one.
    for (QScrollBar* bar : {sbContrast, sbBrightness}) bar->setPageStep(10);
    sbBrightness->setToolTip("Brightness: right is brighter");
    AddLabelled(sliderGrid, 0, "Contrast", sbContrast);
    AddLabelled(sliderGrid, 1, "Brightness", sbBrightness);
    ContrastPage->addTab(rangeTab, "Display Contrast");
    ContrastPage->addTab(slidersTab, "Sliders");
    // Left without entries here, like cbImageMode.
    cbPalette = Named<QComboBox>("cbPalette");
    layout->addWidget(ContrastPage);
    // Placed below the tabs, not inside one, so the histogram stays in view with the range fields
    // and with the sliders.
    layout->addWidget(pbHistogram);
    auto* paletteRow = new QHBoxLayout;
    paletteRow->addWidget(cbPalette, 1);
    paletteRow->addWidget(ckScaleBar);
    layout->addLayout(paletteRow);
}

// Builds the tabs with the picture, the view's scroll bars and the row beneath. All MaxChannels
// tabs are made at once, whatever number is in use, so a channel's number is also its tab index.
void TMainFrm::CreateImageArea(QWidget* parent)
{
    ImageGrp = Named<QGroupBox>("ImageGrp", QString(), parent);
    auto* layout = new QVBoxLayout(ImageGrp);
    ImagePage = Named<QTabWidget>("ImagePage");
    for (int ch = 0; ch < MaxChannels; ++ch) {
        TabImage[ch] = Named<QWidget>(QStringLiteral("TabImage%1").arg(ch));
        Image[ch] = new TImageControl(ch, TabImage[ch]);
        ImagePage->addTab(TabImage[ch], QString());
    }
    // Must follow the loop. If MaxChannels were 4, the channels would hold tabs 0 to 3 and this
    // one tab 4, which the tab handler in ConnectDisplayAidHandlers takes as no channel.
    ImagePage->addTab(tsMerged, "Merged");
    // Always there (disabled while the whole image is in view), so a change
    // of magnification never changes the room the picture has.
    sbViewX = Named<QScrollBar>("sbViewX", Qt::Horizontal);
    sbViewY = Named<QScrollBar>("sbViewY", Qt::Vertical);
    sbViewX->setToolTip("The columns of the magnified image in view");
    sbViewY->setToolTip("The rows of the magnified image in view");
    auto* view = new QGridLayout;
    // Without spacing the scroll bars touch the picture. The corner cell, where the two bars would
    // meet, stays empty.
    view->setSpacing(0);
    view->addWidget(ImagePage, 0, 0);
    view->addWidget(sbViewY, 0, 1);
    view->addWidget(sbViewX, 1, 0);
    // The view takes the spare height; the row below keeps its own.
    layout->addLayout(view, 1);
    auto* bottom = new QHBoxLayout;
    // A widget around the row, not a bare layout, so its label and buttons can be hidden or
    // disabled in one call. ZSectionPanel is built the same way.
    ZoomPanel = Named<QWidget>("ZoomPanel");
    auto* zoomRow = new QHBoxLayout(ZoomPanel);
    zoomRow->setContentsMargins(0, 0, 0, 0);
    lbZoom = Named<QLabel>("lbZoom", "View X1");
    // The view's magnification, told apart from the scan zoom (+ and - of
    // Scan Control, which scan a smaller or larger area) by its words.
    lbZoom->setToolTip("The picture's magnification; the scan zoom (+ and - in Scan Control) changes the area "
                       "scanned");
    bZoomIn = Button("bZoomIn", "Magnify", "Magnify the picture twice (the view only, not the area scanned)");
    bZoomOut = Button("bZoomOut", "Reduce", "Halve the picture's magnification (the view only)");
    zoomRow->addWidget(lbZoom);
    zoomRow->addWidget(bZoomIn);
    zoomRow->addWidget(bZoomOut);
    lbReadout = Named<QLabel>("lbReadout");
    lbReadout->setStyleSheet("color: blue; font-weight: bold; font-family: Arial;");
    ZSectionPanel = Named<QWidget>("ZSectionPanel");
    auto* sectionRow = new QHBoxLayout(ZSectionPanel);
    sectionRow->setContentsMargins(0, 0, 0, 0);
    scZSection = Named<QScrollBar>("scZSection", Qt::Horizontal);
    // The readout beside it stretches, so without a minimum the slider could become too short to
    // pick a section.
    scZSection->setMinimumWidth(200);
    lbZSection = Named<QLabel>("lbZSection");
    sectionRow->addWidget(scZSection);
    sectionRow->addWidget(lbZSection);
    bottom->addWidget(ZoomPanel);
    // The readout takes the slack, which holds the saturation label and the section slider at the
    // right.
    bottom->addWidget(lbReadout, 1);
    bottom->addWidget(lbSaturated);
    bottom->addWidget(ZSectionPanel);
    layout->addLayout(bottom);
}

// Builds the File and Setup menus and leaves the rest to CreateScanAndViewMenus. Actions made from
// text alone have no object name, so each gets one by hand.
void TMainFrm::CreateMenu()
{
    QMenu* fileMenu = menuBar()->addMenu("&File");
    mnSaveImage = fileMenu->addAction("&Save Image To File");
    mnSaveImage->setObjectName("mnSaveImage");
    // The platform's own save shortcut, Ctrl+S on Windows.
    mnSaveImage->setShortcut(QKeySequence::Save);
    connect(mnSaveImage, &QAction::triggered, this, &TMainFrm::mnSaveImageClick);
    QAction* imageJAction = fileMenu->addAction("Save to Image-&J");
    imageJAction->setObjectName("SavetoImageJ1");
    connect(imageJAction, &QAction::triggered, this, &TMainFrm::SavetoImageJ1Click);
    mnRunPlan = fileMenu->addAction("Run &Plan...");
    mnRunPlan->setObjectName("mnRunPlan");
    // TimeLapseGrp is looked up when the action fires, not now, so it need not exist while the
    // menu is built.
    connect(mnRunPlan, &QAction::triggered, this, [this] { TimeLapseGrp->mnRunPlanClick(); });
    fileMenu->addSeparator();
    // The export layout: OME-TIFF per channel (unticked) or one ImageJ file.
    mnImageJHyperstack = fileMenu->addAction("ImageJ hyperstack (all channels, one file)");
    mnImageJHyperstack->setObjectName("mnImageJHyperstack");
    // Has no handler here: the tick itself is the state, to be read when an image is exported.
    mnImageJHyperstack->setCheckable(true);
    fileMenu->addSeparator();
    QAction* exitAction = fileMenu->addAction("&Exit");
    exitAction->setObjectName("mnExit");
    // Goes through close(), so the window's close event runs just as it does for the title bar's
    // button.
    connect(exitAction, &QAction::triggered, this, &QWidget::close);
    QMenu* setupMenu = menuBar()->addMenu("Setup");
    QAction* scanSettingsAction = setupMenu->addAction("&Scan Settings");
    scanSettingsAction->setObjectName("mnScanSettings");
    connect(scanSettingsAction, &QAction::triggered, this, &TMainFrm::mnScanSettingsClick);
    mnServeRemoteApi = setupMenu->addAction("Serve the &Remote API");
    mnServeRemoteApi->setObjectName("mnServeRemoteApi");
    mnServeRemoteApi->setCheckable(true);
    mnServeRemoteApi->setToolTip("Serve scripts and viewers from now on and at every start");
    // Qt flips the tick before it sends triggered, so the handler finds the new state. Unlike
    // toggled, this signal is not sent by setChecked, so code can set the tick without running the
    // handler.
    connect(mnServeRemoteApi, &QAction::triggered, this, &TMainFrm::mnServeRemoteApiClick);
    // Called last, so menus added there stand to the right of File and Setup.
    CreateScanAndViewMenus();
}
