// The main window: one face of the scan engine. It binds its controls to the
// scan settings, starts and stops the engine's scans, shows the engine's
// channel images with their contrast, palette and region overlay, and its
// 100 ms timer drives the engine's ticks. The scan itself (waveform, sample
// placement, raw section store, focus steps) lives in the engine.
#pragma once

#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QMainWindow>
#include <QRect>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/BandedImageCounts.h"
#include "core/DisplayMapping.h"
#include "core/DisplayRedraw.h"
#include "core/IntensityHistogram.h"
#include "core/ScanLimits.h"
#include "core/ScanLine.h"
#include "core/ScanSession.h"
#include "core/ScanSettings.h"
#include "core/ScanWaveformTypes.h"
#include "gui/SettingBindings.h"

class QAction;
class QCheckBox;
class QColor;
class QPainter;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScreen;
class QScrollArea;
class QScrollBar;
class QSlider;
class QTabWidget;
class QTimer;
class QWidget;
class THistogramView;
class TImageControl;
class TRangeEdit;
class TUpDownButtons;
class TValidatedEdit;
class TLabIO;
class TLaserPanel;
class TPMTPanel;
class TScanProgressBar;
class TLaser;
class TLogFrm;
class QProgressBar;
class TSettingsFrm;
class TZStage;
class TZPositionPanel;
class TPlanPanel;
class TPositionsPanel;
class TXYStagePanel;
class UserPrompts;
struct ExportLayout;

class TMainFrm : public QMainWindow, private ScanObserver {
    Q_OBJECT
public:
    static constexpr int TimerIntervalMs = 100;
    // Display zoom steps double the size: X1, X2, X4 ... up to this.
    static constexpr int MaxMagnification = 64;

    // The window drives the scan engine, the acquisition layer, the Z stage and
    // the lasers it is given; they must outlive it.
    TMainFrm(ScanSession& session, TLabIO& labIO, TZStage& zStage, TLaser& laser, UserPrompts& prompts,
             QWidget* parent = nullptr);
    // Every message, question and file choice of the window goes through these.
    UserPrompts& Prompts() const { return prompts_; }
    ~TMainFrm() override;
    // The dialog of menu "Setup"; it reads and writes this window, so it is made
    // after it and handed over before the window is shown. Without one the menu does nothing.
    void SetSettingsDialog(TSettingsFrm* dialog) { SettingsFrm = dialog; }

    // Lifecycle
    void FormShow();
    void FormClose();
    // Closing the window asks first when it would end a repeating scan or lose
    // an unsaved image; a close the user did not ask for (a signal) does not.
    bool UserAgreesToExit();
    void CloseWithoutAsking();

    // Scan area, zoom and frame geometry
    void StartNewScan(ZoomAction zoom);
    // A scan asked for elsewhere (a remote client): the controls show it and it
    // starts as the window's own would, without questions; refused with the reason.
    bool StartRequestedScan(const ScanRequest& request, std::string& refusal);
    // The engine's reports, for a composition root that shares them with other faces.
    ScanObserver& Observer() { return *this; }
    void bScanFullClick();
    void bScanImageClick();
    void bScanZoomInClick();
    void bScanZoomOutClick();
    void SetScanZoomToFullField();
    void cbImageModeChange();
    void rbFastScanClick();
    void rbHRScanClick();
    void ConvertZSpacingFromPixels();
    void ConvertZSpacingFromMicrons();
    void ShowZSpacing(double microns);
    void RefreshZSpacingInPixels();
    double MicronsPerHiResPixel() const;
    TImageMode ImageMode() const;

    // Run control
    void TimerTimer();
    // With the timer running, the next tick runs as soon as the event loop
    // turns, and the interval starts again from it.
    void TickNow();
    void bStopScanClick();
    // Measures the phase delay from the last frame and takes it for the next scan.
    void bAlignClick();
    ScanSession& Session() { return session_; }

    // PMT channels
    void UpdatePMTSettings();
    void SetPMTVoltage(int PMTNum, double PercentMax);

    // A stored section of the last scan into the channel images.
    bool LoadRawImage(int iSection);

    // Image export (File menu). SaveImage returns true when every file was
    // written; ExportedFiles then names them in order.
    bool SaveImage(bool OpenImageJ);
    std::string SectionFileName(const std::string& FileName, int iChannel, int iSection) const;
    void mnSaveImageClick();
    void SavetoImageJ1Click();

    // Display
    void SetImagePanels();
    void InitialiseImage();
    void UpdateImage();
    void UpdateLUT(int ch, int GreyMax);
    void SetDisplayIntensityRange(int LoValue, int HiValue);
    void bFullScaleClick();
    void bMaxContrastClick();
    // "Auto adjust": each channel's range fitted to the frame just completed.
    void AutoAdjustDisplayRanges();
    void cbPaletteChange();
    void edDisplayIntensityRangeKeyPress();
    void sbContrastChange();
    void bZoomInClick();
    void bZoomOutClick();
    // The view's magnification and the part of the image in view, shown.
    void ShowViewMagnification();
    void sbViewChange();
    void FormResize();
    void scZSectionChange();
    int ActiveChannel() const;
    // Gives a bitmap the 8-bit indexed format and the palette; a null bitmap stays null.
    static void SetPalette(QImage& BitMap, TPaletteType PaletteType);
    // Display aids: the "Auto" range (a settable fraction saturated), the
    // histogram's dragged range, the levels marked as saturated.
    void bAutoContrastClick();
    void pbHistogramRangeDragged(int lo, int hi);
    SaturationLevels CurrentSaturationLevels() const;
    bool MergedViewOnShow() const;

    // The line the next XT or XZ scan runs along (the settings' line, or the
    // current area's centre line), and where it lies on the bitmaps.
    ScanLine LineOfNextScan() const;
    QLineF ScanLineOnBitmap() const;
    QPointF BitmapToMicrons(QPointF bitmap) const;
    QPointF MicronsToBitmap(QPointF microns) const;
    // The overlay's labels of the view's top-left and bottom-right corners.
    QStringList CornerLabels(QSize picture) const;

    // Pointer on the channel images, shared by the four image controls (Tag = channel)
    void Image0MouseDown(int Tag, QPoint Position);
    void Image0MouseMove(int Tag, QPoint Position, bool ButtonDown);
    void Image0MouseUp(int Tag, QPoint Position);
    void Image0DblClick(int Tag, QPoint Position);

    // After a scan that stepped the focus, the Go To field shows where the scan left it.
    void ShowFocusWhereTheScanLeftIt();


    // The settings as the window holds them (fields and controls), and shown again.
    ScanSettings CurrentSettings() const;
    void ShowSettings(const ScanSettings& settings);
    // Settings file (loaded once at start-up, saved once at close)
    bool SaveSettingsToXMLFile(const std::string& FileName);
    bool LoadSettingsFromXMLFile(const std::string& FileName);
    // One line to the log window (set by the program's owner), else to the debug output.
    void WriteToLog(const QString& text);
    TLogFrm* LogFrm = nullptr;

    // Scan settings dialog (menu "Setup")
    void mnScanSettingsClick();


    // ---- Devices (owned by the program, not by the window) ----
    TLabIO* const LabIO;
    TZStage* const ZStage;
    TLaser* const Laser;
    TSettingsFrm* SettingsFrm = nullptr;

    // ---- The settings the window keeps outside its controls; those a control
    // holds (frame heights, Z sections, PMT gains, palette, repeat) are read from
    // the control (see CurrentSettings). ----
    ScanSettings Settings = DefaultScanSettings();

    // ---- What the window shows of the engine's last scan (see ShowScanState) ----
    int DeviceNum = 1;
    int ADCMaxValue = 0;
    std::array<TScanArea, kNumScanAreaLevels> ScanArea{};
    int iScanZoom = 0;
    // What the frame on show spans (its left edge and first row): the area it
    // was scanned of, or the line of a line scan; the full field before any scan.
    TScanArea ShownArea{};
    double PixelsToMicronsX = 1.0;
    double PixelsToMicronsY = 1.0;
    int LinesAvailableForDisplay = 0;
    QRect SelectedRect;                 // image pixels, inclusive (left, top, right, bottom)
    QRect SelectedRectBM;               // bitmap pixels
    std::array<bool, 4> SelectedEdge{}; // left, top, right, bottom
    bool MouseDown = false;
    QPoint CursorPos, TopLeftDown, MouseDownAt;
    Qt::CursorShape MouseUpCursor = Qt::CrossCursor;
    bool ROIMode = false;
    int FrameWidth = 500;
    int FrameHeight = 500;
    int FullFieldWidth = 500;
    double FrameHeightScale = 1.0;
    std::array<std::string, MaxChannels> ImageNames;
    std::array<std::int32_t, MaxChannels> PMTList{};
    int NumPMTChannels = 0;
    // The lasers' serial port is left closed (port "None" in the settings dialog).
    bool LaserComPortNone = false;
    int ZSection = 0;
    double ZStep = 0.0;
    int NumZSections = 1;
    int NumZSectionsAvailable = 0;
    bool UpdateDisplay = false;
    int DisplayMaxWidth = 0, DisplayMaxHeight = 0;
    int XLeft = 0, YTop = 0;
    double XScaleToBM = 1.0, YScaleToBM = 1.0;
    int Magnification = 1;
    std::array<int, MaxChannels> GreyLo{}, GreyHi{};
    std::vector<TLUT> LUT = std::vector<TLUT>(MaxChannels);
    // The tables the redraw uses: LUT with the saturated levels marked.
    std::vector<TLUT> DrawnLUT = std::vector<TLUT>(MaxChannels);
    // Pixels of the active channel's frame at a saturated level, at the last redraw.
    std::int64_t NumSaturatedPixels = 0;
    TPaletteType PaletteType = palGrey;
    // The engine's channel images.
    std::array<std::vector<std::int16_t>, MaxChannels>& pImageBuf;
    std::array<QImage, MaxChannels> BitMap;
    // The image rows the last redraw drew again (all of them after a change
    // of view): a tick of a scan draws only the rows it acquired.
    RowBand LastRedrawnRows;
    std::string INIFileName;
    std::string SettingsDirectory;
    bool UnsavedRawImage = false;
    std::vector<std::string> ExportedFiles;
    // Why the last scan ended before its end (a board or stage fault); empty when it
    // ran to its end or was stopped by hand. What it kept is whole and can be saved.
    QString ScanFault;
    // The simulated microscope is bound (first-start settings that show its specimen).
    bool SimulatedMicroscope = false;
    // The settings file is read at start-up but not written at close (batch runs).
    bool SettingsReadOnly = false;
    // The caption: the program, "simulated microscope" when the board is, and the settings file.
    void ShowCaption();
    // How the pointer draws, resizes and pans (shown in the status line).
    static QString PointerHint();
    bool BoardIsSimulated() const;
    // Starts serving the remote API (true when it serves, already or now);
    // `said` tells where, or why not. Set by the program's composition root.
    std::function<bool(std::string& said)> StartServing;
    // Hands the XY stage its settings whenever the window's settings are shown
    // anew (read from the file, confirmed in the dialog). Set by the program's
    // composition root.
    std::function<void(const StoredXYStageSettings&)> ApplyXYStageSettings;

    // ---- Controls (objectName = field name) ----
    QScrollArea* ControlArea = nullptr; // the control groups, scrolled on a screen too small for them
    QPlainTextEdit* meStatus = nullptr;
    QTimer* Timer = nullptr;
    QGroupBox* ScanGrp = nullptr;
    QPushButton* bScanImage = nullptr;
    QPushButton* bScanFull = nullptr;
    QPushButton* bScanZoomIn = nullptr;
    QPushButton* bScanZoomOut = nullptr;
    QPushButton* bStopScan = nullptr;
    QRadioButton* rbFastScan = nullptr;
    QRadioButton* rbHRScan = nullptr;
    QComboBox* cbImageMode = nullptr;
    TValidatedEdit* edNumAverages = nullptr;
    QCheckBox* ckRepeat = nullptr;
    QPushButton* bAlign = nullptr;
    QCheckBox* ckAutoAlign = nullptr;
    QGroupBox* ZStackGrp = nullptr;
    TValidatedEdit* edNumZSections = nullptr;
    TValidatedEdit* edNumPixelsPerZStep = nullptr;
    TValidatedEdit* edMicronsPerZStep = nullptr;
    QGroupBox* LineScanGrp = nullptr;
    TValidatedEdit* edLineScanFrameHeight = nullptr;
    TPMTPanel* PMTGrp = nullptr; // its controls below are the panel's own
    std::array<QWidget*, MaxChannels> PanelPMT{};
    std::array<QCheckBox*, MaxChannels> ckEnablePMT{};
    std::array<QComboBox*, MaxChannels> cbPMTGain{};
    std::array<TValidatedEdit*, MaxChannels> edPMTVolts{};
    std::array<TUpDownButtons*, MaxChannels> udPMTVolts{};
    TLaserPanel* LaserGrp = nullptr; // its controls below are the panel's own
    TValidatedEdit* edLaserIntensity = nullptr;
    QSlider* tbLaserIntensity = nullptr;
    QRadioButton* rbLaserOn = nullptr;
    QRadioButton* rbLaserOff = nullptr;
    QGroupBox* DisplayGrp = nullptr;
    QComboBox* cbPalette = nullptr;
    QTabWidget* ContrastPage = nullptr;
    QPushButton* bFullScale = nullptr;
    QPushButton* bMaxContrast = nullptr;
    TRangeEdit* edDisplayIntensityRange = nullptr;
    QCheckBox* ckAutoOptimise = nullptr;
    QCheckBox* ckContrast6SDOnly = nullptr;
    QScrollBar* sbContrast = nullptr;
    QScrollBar* sbBrightness = nullptr;
    QPushButton* bAutoContrast = nullptr;
    TValidatedEdit* edAutoSaturated = nullptr; // percent of pixels "Auto" lets saturate
    THistogramView* pbHistogram = nullptr;
    QCheckBox* ckScaleBar = nullptr;
    QLabel* lbSaturated = nullptr;
    QWidget* tsMerged = nullptr; // the merged view's tab, after the channel tabs
    TImageControl* ImageMerged = nullptr;
    TZPositionPanel* ZPositionGrp = nullptr; // its controls below are the panel's own
    QLabel* edZTop = nullptr;
    TValidatedEdit* edGotoZPosition = nullptr;
    QPushButton* bGotoZPosition = nullptr;
    // Pages beside the scan controls: the time-lapse, the positions and tiles, the XY stage.
    QTabWidget* ExperimentPages = nullptr;
    TPlanPanel* TimeLapseGrp = nullptr; // time-lapse, the stack's range and plan files (its own controls)
    QAction* mnRunPlan = nullptr;       // File menu: "Run Plan..."
    TXYStagePanel* XYStageGrp = nullptr;    // the XY stage's readout and Go To (its own controls)
    TPositionsPanel* PositionsGrp = nullptr; // the list of positions and the tiles (its own controls)
    QGroupBox* ImageGrp = nullptr;
    QTabWidget* ImagePage = nullptr;
    std::array<QWidget*, MaxChannels> TabImage{};
    std::array<TImageControl*, MaxChannels> Image{};
    QLabel* lbReadout = nullptr;
    QWidget* ZoomPanel = nullptr;
    QLabel* lbZoom = nullptr;
    QPushButton* bZoomIn = nullptr;
    QPushButton* bZoomOut = nullptr;
    QScrollBar* sbViewX = nullptr; // which columns of a magnified image are in view
    QScrollBar* sbViewY = nullptr; // and which rows
    QWidget* ZSectionPanel = nullptr;
    QScrollBar* scZSection = nullptr;
    QLabel* lbZSection = nullptr;
    QAction* mnImageJHyperstack = nullptr; // File menu: export layout
    QAction* mnServeRemoteApi = nullptr;   // Setup menu: serve the remote API at each start
    QAction* mnSaveImage = nullptr;        // File menu, Ctrl+S
    QAction* mnScanImage = nullptr;        // Scan menu: "Scan Image", F5
    QAction* mnStopScan = nullptr;         // Scan menu: "Stop", Escape
    QAction* mnViewLog = nullptr;          // View menu: brings up the log window
    // Lines, averages and sections of the scan under way, with the time they take yet.
    TScanProgressBar* pbScanProgress = nullptr;
    QLabel* lbPointerHint = nullptr; // the status line when it tells nothing else

    QTimer* TimerForTests() const { return Timer; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    // The controls that show a setting, bound to the key table as the dialog's are.
    void BindWindowSettings();
    SettingBindings bindings_;
    // The Scan and View menus and the keys of the actions they hold.
    void CreateScanAndViewMenus();
    void mnViewLogClick();
    // Opens the window inside its screen's available area (where it was last
    // when that still fits); CurrentPlacement is what the settings keep of it.
    void PlaceOnScreen();
    QScreen* ScreenForPlacement() const;
    WindowPlacement CurrentPlacement() const;
    void CreateScanControls(QWidget* parent);
    void CreatePMTControls(QWidget* parent);
    // The channel tabs of the PMTs in use (the panel says when they change).
    void ShowChannelTabs();
    void CreateDisplayControls(QWidget* parent);
    // The plans' panel and its menu entry (MainPlans.cpp).
    void CreatePlanControls(QWidget* parent);
    void ShowPlanProgress(int eventsDone, int events, const QString& line);
    // Asks before the last scan's unsaved or unexported sections are replaced;
    // `holdsUnexported` says the raw file holds a failed export's only copy.
    bool UserAgreesToReplaceLastScan(bool& holdsUnexported);
    void CreateImageArea(QWidget* parent);
    void CreateMenu();
    void ConnectHandlers();
    void ListDevicesInStatus();
    void SetDefaults();
    void ApplySimulatedMicroscopeDefaults();
    void mnServeRemoteApiClick(bool serve);
    void ServeRemoteApi();
    void CreateSettingsFolder();
    void AllocateChannelImages();
    void SetScanButtonsIdle(bool idle);
    bool BeginScan(const ScanRequest& request, std::string& refusal);
    void ShowRequest(const ScanRequest& request);
    // The pixel size of the frame shown (its width over its area's, rows at their pitch).
    void RefreshPixelSize();
    // Copies what the window shows of the engine's scan (frame, zoom stack,
    // channels, sections) into its own fields.
    void ShowScanState();
    // The engine's reports (ScanObserver).
    void Status(const std::vector<std::string>& lines) override;
    void Progress(const ScanProgress& progress) override;
    void BuildingWaveform(const std::string& line) override;
    void StatusLine(const std::string& line) override;
    void Alert(const std::string& text) override;
    void ImageChanged() override;
    void SectionStored(int section, int sectionsAvailable) override;
    void PhaseDelayChanged(double delaySeconds, const std::string& byLineTime) override;
    void Ended(const ScanOutcome& outcome) override;
    void OutcomeAmended(const ScanOutcome& outcome) override;
    void StoreDisplayRange(int lo, int hi);
    void CreateDisplayAidControls();
    void ConnectDisplayAidHandlers();
    void ShowMergedTab();
    void DrawMergedView(bool overlay);
    void DrawScaleBar(QImage& picture) const;
    // `changed`: the image rows that changed since the last call.
    void ShowHistogramAndSaturation(int rowLimit, RowBands changed);
    void FitDisplayRangeToImage(int ch);
    void DrawOverlay(QImage& picture) const;
    void DrawRegion(QPainter& painter, const QColor& colour) const;
    QRect RegionOnBitmap() const;
    void ShowSectionPanel();
    void ConnectPointerHandlers();
    void ShowPointerReadout(int ch, QPoint position);
    QString RowReadout(int iy) const;
    void DragRegionOrView(QPoint position);
    ExportLayout CurrentExportLayout() const;

    ScanSession& session_;
    UserPrompts& prompts_;
    bool shown_ = false;
    bool placed_ = false;
    bool askBeforeClosing_ = true;
    bool closed_ = false;
    bool pointerScreenCursor_ = false; // the pointing hand set on the whole screen by a press
    int narrowestControlArea_ = 0; // one control column in view, the other scrolled to
    bool pressPans_ = false;           // the press under way pans (Ctrl or the middle button)
    QPoint regionAnchor_;              // where the region being drawn began (bitmap pixels)
    bool regionClamped_ = false;       // the region being drawn met the edge of the image
    QRect regionBeforeDraw_, regionBMBeforeDraw_; // kept when a click draws no region
    void FitControlColumns(int roomWidth);
    // A line the user must see: status box, status line until the next scan, log.
    void TellUntilNextScan(const QString& line);
    void ReportScanEnd(const ScanOutcome& outcome);
    void ReportSaved(const std::vector<std::string>& files);
    bool remoteScan_ = false; // the scan under way (or last) was started by a remote client
    // Dragging the scan line (MainScanLine.cpp).
    enum class LineGrab { None, Whole, LeftEnd, RightEnd };
    bool PlaneOnShow() const;
    LineGrab LineGrabUnder(QPoint position) const;
    static Qt::CursorShape LineCursor(LineGrab grab);
    void StartLineDrag(LineGrab grab, QPoint position);
    void DragScanLine(QPoint position);
    void FinishLineDrag();
    void DrawScanLine(QPainter& painter) const;
    void KeepScanLineOnShow();
    LineGrab lineGrab_ = LineGrab::None;
    ScanLine lineAtPress_;
    QPointF micronsAtPress_;
    bool lineClamped_ = false; // the drag under way met the edge of the image
    int ImageColumnAt(int bitmapX) const;
    int ImageRowAt(int bitmapY) const;
    void StartRegion(QPoint position);
    void DrawRegionTo(QPoint position);
    void FinishRegion();
    int lastChannelTab_ = 0;           // the channel the contrast controls act on while the merged view shows
    SaturationLevels drawnSaturation_; // the levels DrawnLUT marks
    BandedImageCounts shownCounts_;    // the histogram and saturated pixels of the active channel
    // What each channel bitmap was last drawn from, and whether new bitmaps
    // (laid out afresh) need every row whatever the view.
    std::vector<DrawnDisplay> drawnDisplay_ = std::vector<DrawnDisplay>(MaxChannels);
    bool bitmapsRenewed_ = true;
};
