// The main window's lifecycle: creation, the start-up work of the first show,
// and the shutdown order.
#include "gui/MainUnit.h"
#include "gui/PlanPanel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>

#include "gui/ImageControl.h"
#include "gui/LaserPanel.h"
#include "gui/PMTPanel.h"
#include "gui/ScanProgressBar.h"
#include "gui/UpDownButtons.h"
#include "daq/DynamicLibrary.h"
#include "daq/LabIOUnit.h"
#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "gui/RangeEdit.h"
#include "gui/UserPrompts.h"
#include "gui/ValidatedEdit.h"
#include "core/SettingsFolder.h"
#include "hw/FirstStartSettings.h"

// The window takes no ownership of the engine or devices it is given. pImageBuf is bound as a
// reference to the session's own images, so sizing those vectors here sizes the engine's buffers
// too.
TMainFrm::TMainFrm(ScanSession& session, TLabIO& labIO, TZStage& zStage, TLaser& laser, UserPrompts& prompts,
                   QWidget* parent)
    : QMainWindow(parent), LabIO(&labIO), ZStage(&zStage), Laser(&laser), pImageBuf(session.Images()),
      session_(session), prompts_(prompts)
{
    // The engine can report to this window from here on, before FormCreate has run and while the
    // control pointers are still null.
    session_.SetObserver(*this);
    setObjectName("MainFrm");
    FormCreate();
}

// Covers a window destroyed without a close event; after a normal close FormClose returns at once.
TMainFrm::~TMainFrm() { FormClose(); }

// connect takes the pointers as they are at the call, so the timer and every control named here
// must already exist.
void TMainFrm::ConnectHandlers()
{
    connect(Timer, &QTimer::timeout, this, &TMainFrm::TimerTimer);
    connect(bScanImage, &QPushButton::clicked, this, &TMainFrm::bScanImageClick);
    connect(bScanFull, &QPushButton::clicked, this, &TMainFrm::bScanFullClick);
    connect(bScanZoomIn, &QPushButton::clicked, this, &TMainFrm::bScanZoomInClick);
    connect(bScanZoomOut, &QPushButton::clicked, this, &TMainFrm::bScanZoomOutClick);
    connect(bStopScan, &QPushButton::clicked, this, &TMainFrm::bStopScanClick);
    connect(bAlign, &QPushButton::clicked, this, &TMainFrm::bAlignClick);
    // toggled also fires when code changes the box, so showing loaded settings reaches the session
    // as a user's click does. The radio buttons below use clicked, which setChecked does not
    // raise.
    connect(ckAutoAlign, &QCheckBox::toggled, this, [this](bool on) { session_.SetAutoAlign(on, ActiveChannel()); });
    connect(rbFastScan, &QRadioButton::clicked, this, &TMainFrm::rbFastScanClick);
    connect(rbHRScan, &QRadioButton::clicked, this, &TMainFrm::rbHRScanClick);
    connect(cbImageMode, &QComboBox::currentIndexChanged, this, &TMainFrm::cbImageModeChange);
    connect(ckRepeat, &QCheckBox::toggled, this, [this](bool repeat) { session_.SetRepeat(repeat); });
    // Return, Tab and a click elsewhere all confirm a spacing.
    connect(edNumPixelsPerZStep, &QLineEdit::editingFinished, this, &TMainFrm::ConvertZSpacingFromPixels);
    connect(edMicronsPerZStep, &QLineEdit::editingFinished, this, &TMainFrm::ConvertZSpacingFromMicrons);
    connect(bFullScale, &QPushButton::clicked, this, &TMainFrm::bFullScaleClick);
    connect(bMaxContrast, &QPushButton::clicked, this, &TMainFrm::bMaxContrastClick);
    connect(cbPalette, &QComboBox::currentIndexChanged, this, &TMainFrm::cbPaletteChange);
    connect(edDisplayIntensityRange, &QLineEdit::returnPressed, this, &TMainFrm::edDisplayIntensityRangeKeyPress);
    // Contrast and brightness share one handler, so moving either bar has the same handler run.
    connect(sbContrast, &QScrollBar::valueChanged, this, &TMainFrm::sbContrastChange);
    connect(sbBrightness, &QScrollBar::valueChanged, this, &TMainFrm::sbContrastChange);
    connect(bZoomIn, &QPushButton::clicked, this, &TMainFrm::bZoomInClick);
    connect(bZoomOut, &QPushButton::clicked, this, &TMainFrm::bZoomOutClick);
    for (QScrollBar* bar : {sbViewX, sbViewY}) connect(bar, &QScrollBar::valueChanged, this, &TMainFrm::sbViewChange);
    connect(scZSection, &QScrollBar::valueChanged, this, &TMainFrm::scZSectionChange);
    ConnectPointerHandlers();
    // Display ranges are kept per channel; turning the page applies the range stored for the
    // channel that is now active.
    connect(ImagePage, &QTabWidget::currentChanged, this,
            [this] { SetDisplayIntensityRange(GreyLo[ActiveChannel()], GreyHi[ActiveChannel()]); });
    ConnectDisplayAidHandlers();
}

// Qt sends a show event each time the window is shown again, but the start-up work may run only
// once. shown_ is set before FormShow so that a show event arriving during it, for instance while
// a message is open, cannot start it again.
void TMainFrm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// The checks run left to right: the library handle is used only once LibraryLoaded says that it is
// valid.
bool TMainFrm::BoardIsSimulated() const
{
    // The simulated board exports its own control entry point beside DAQmx's,
    // however it was bound (--simulate or a library path).
    return SimulatedMicroscope ||
           (LabIO->LibraryLoaded && LookUpLibrarySymbol(LabIO->LibraryHnd, "KestravaSim_Reset") != nullptr);
}

// Reads INIFileName, so FormShow calls it only after the settings path is built. The parts come in
// a fixed order: program and version, the simulated mark, the settings file, then "(read only)".
void TMainFrm::ShowCaption()
{
    QString caption = QStringLiteral("Kestrava " KESTRAVA_VERSION);
    if (BoardIsSimulated()) caption += QStringLiteral(" - simulated microscope");
    caption += QStringLiteral(" - ") + QString::fromStdString(INIFileName);
    if (SettingsReadOnly) caption += QStringLiteral(" (read only)");
    setWindowTitle(caption);
}

void TMainFrm::FormShow()
{
    // A short title for the time before the settings file is known; ShowCaption replaces it
    // further down.
    setWindowTitle(QStringLiteral("Kestrava " KESTRAVA_VERSION));
    DeviceNum = 1;
    LabIO->SetNIDAQAPI(1);
    ListDevicesInStatus();
    LabIO->ADCInputMode = 1;
    // Read before the grey ranges and the range field's limits are set, since both take their
    // upper end from it.
    ADCMaxValue = LabIO->ADCMaxValue[DeviceNum];
    // Told once, with the call the board refused; the status box and the log keep it.
    if (!session_.ParkMirrors()) {
        const std::string warning = MirrorsNotParkedAtStart(session_.BoardRefusal());
        StatusLine(warning);
        WriteToLog(QString::fromStdString(warning));
        Alert(warning);
    }
    GreyLo.fill(0);
    GreyHi.fill(ADCMaxValue);

    // Clearing and filling a combo box changes its current index, which would run
    // cbImageModeChange before any settings are loaded. Signals stay blocked until the list is
    // complete.
    cbImageMode->blockSignals(true);
    cbImageMode->clear();
    for (const ScanModeTraits& mode : AllScanModes()) cbImageMode->addItem(mode.Name);
    cbImageMode->setCurrentIndex(0);
    cbImageMode->blockSignals(false);
    LineScanGrp->hide();
    ZStackGrp->hide();

    cbPalette->blockSignals(true);
    cbPalette->clear();
    cbPalette->addItem(" Grey scale", palGrey);
    cbPalette->addItem(" False colour", palFalseColor);
    cbPalette->addItem(" Red scale", palRed);
    cbPalette->addItem(" Green scale", palGreen);
    cbPalette->addItem(" Blue scale", palBlue);
    // The entry is found by its stored palette value, not its position, so the list can be
    // reordered freely. A value not in the list gives -1, which selects nothing.
    cbPalette->setCurrentIndex(cbPalette->findData(PaletteType));
    cbPalette->blockSignals(false);

    PMTGrp->FillGainLists(*LabIO, DeviceNum);

    edDisplayIntensityRange->SetLoLimit(0);
    edDisplayIntensityRange->SetHiLimit(static_cast<float>(ADCMaxValue));
    bFullScaleClick();

    // Defaults go in first: with no settings file and no simulated microscope, they are what the
    // window starts with.
    SetDefaults();
    CreateSettingsFolder();
    // CreateSettingsFolder has just set SettingsDirectory. The name is appended without a
    // separator, so the directory string must bring its own.
    INIFileName = SettingsDirectory + "kestrava settings.xml";
    if (QFile::exists(QString::fromStdString(INIFileName)))
        LoadSettingsFromXMLFile(INIFileName);
    else if (SimulatedMicroscope)
        ApplySimulatedMicroscopeDefaults();
    session_.SetRawFileName(SettingsDirectory + "kestrava.raw");
    // Zero or a negative width is replaced by 10000 microns; any positive value from the file is
    // kept.
    if (Settings.FullFieldWidthMicrons <= 0.0) Settings.FullFieldWidthMicrons = 10000.0;
    ShowCaption();
    for (int line = 0; line < TLaser::MaxLasers; ++line) Laser->SetLaserActive(line, false);

    // Display updates are held off while the frame size, buffers and zoom are changed together.
    // The timer is started before the flag returns to true, but its timeout needs the event loop.
    UpdateDisplay = false;
    iScanZoom = 0;
    FrameWidth = Settings.FastFrameWidth;
    // The height is taken from the fast frame width too, so the first frame is square: a width of
    // 500 gives 500 x 500.
    FrameHeight = Settings.FastFrameWidth;
    UpdatePMTSettings();
    AllocateChannelImages();
    InitialiseImage();
    MouseUpCursor = Qt::CrossCursor;
    SetScanZoomToFullField();
    Timer->start();
    UpdateDisplay = true;
    bStopScan->setEnabled(false);
    pbScanProgress->ShowIdle();

    LaserGrp->ShowAvailable();
    PlaceOnScreen();
    if (Settings.ServeRemoteApi) ServeRemoteApi();
}

// Device entries count from 1, so the loop includes NumDevices; with no devices the box is left
// empty.
void TMainFrm::ListDevicesInStatus()
{
    meStatus->clear();
    for (int i = 1; i <= LabIO->NumDevices; ++i) {
        meStatus->appendPlainText(QString::fromStdString(LabIO->DeviceName[i] + ": " + LabIO->DeviceBoardName[i]));
    }
}

void TMainFrm::SetDefaults()
{
    // Every setting at its default from the key table, then the view's own state.
    ShowSettings(DefaultScanSettings());
    // Starting sizes only; FormShow sets the frame width and height again from the settings once
    // these are loaded.
    FullFieldWidth = 500;
    FrameWidth = 500;
    FrameHeight = 500;
    Magnification = 1;
    for (QImage& bitmap : BitMap) bitmap = QImage(500, 500, QImage::Format_Indexed8);
    LinesAvailableForDisplay = 0;
    FrameHeightScale = 1;
}

void TMainFrm::ApplySimulatedMicroscopeDefaults()
{
    // Works on a copy of the current settings: the global function of the same name and the view
    // defaults both amend it, then ShowSettings puts the result on the controls.
    ScanSettings settings = CurrentSettings();
    ::ApplySimulatedMicroscopeDefaults(*LabIO, settings, *ZStage);
    ApplySimulatedMicroscopeViewDefaults(settings);
    ShowSettings(settings);
}

void TMainFrm::CreateSettingsFolder()
{
    SettingsDirectory = SettingsFolderPath();
    const QString folder = QString::fromStdString(SettingsDirectory);
    // mkpath also succeeds when the folder already exists. A failure is only reported, and
    // start-up carries on.
    if (!QDir().mkpath(folder)) Prompts().ShowMessage("Unable to create settings folder" + folder);
}

void TMainFrm::AllocateChannelImages()
{
    // Widened before multiplying, so a large frame cannot overflow int; 500 x 500 gives 250000
    // pixels per channel.
    const std::size_t pixels = static_cast<std::size_t>(FrameWidth) * FrameHeight;
    // Every channel's old buffer is dropped, then only the first NumPMTChannels get a zeroed
    // frame. With two in use, channels 0 and 1 are filled and the rest stay empty, so check for an
    // empty buffer before indexing.
    for (int ch = 0; ch < MaxChannels; ++ch) {
        pImageBuf[ch].clear();
        pImageBuf[ch].shrink_to_fit();
        if (ch < NumPMTChannels) pImageBuf[ch].assign(pixels, 0);
    }
}

// Ignoring the event keeps the window open and everything running. Once FormClose has run, a
// further close asks nothing.
void TMainFrm::closeEvent(QCloseEvent* event)
{
    if (askBeforeClosing_ && !closed_ && !UserAgreesToExit()) {
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

// The questions come one at a time and the first "no" ends them, so nothing is stopped here; that
// is left to FormClose.
bool TMainFrm::UserAgreesToExit()
{
    // The same questions as before a new scan replaces what is on show.
    if (session_.Repeating() && !Prompts().AskYesNo("A scan is repeating! Do you want to stop it and exit?"))
        return false;
    if (TimeLapseGrp->Running() &&
        !Prompts().AskYesNo("A plan is running! Do you want to stop it and exit? Its whole time points are kept."))
        return false;
    return !UnsavedRawImage || Prompts().AskYesNo("Current Image not saved! Do you want to exit?");
}

// close() delivers the close event before it returns, so the shutdown has been run by then.
void TMainFrm::CloseWithoutAsking()
{
    askBeforeClosing_ = false;
    close();
}

// Reached from both closeEvent and the destructor; closed_ lets only the first call through. A
// window never shown has loaded no settings, so it leaves without saving over the file.
void TMainFrm::FormClose()
{
    if (closed_ || !shown_) return;
    closed_ = true;
    // Nothing the timer reads may be released while it can still fire.
    Timer->stop();
    // A plan under way ends keeping its whole time points in its dataset.
    TimeLapseGrp->Stop();
    // A frame still running ends here, so the lasers' switch-off goes out at once
    // instead of waiting for the mirror stream; the instrument is left as Stop
    // leaves it: mirrors parked and no high voltage on the PMTs after the program has gone.
    session_.Shutdown(CurrentSettings());
    // The board is closed only after Shutdown, which still needs it to park the mirrors and switch
    // off outputs.
    LabIO->Close();
    if (!SettingsReadOnly) SaveSettingsToXMLFile(INIFileName);
}
