#include "cli/AcquireCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

#include "core/Formatted.h"
#include "cli/AcquireOutputs.h"
#include "cli/AcquirePlanRun.h"
#include "core/PlanModel.h"
#include "cli/BatchInstrument.h"
#include "cli/TerminationSignals.h"
#include "core/PartialResult.h"
#include "core/ScanSession.h"
#include "core/SectionExport.h"
#include "core/SettingsFile.h"
#include "core/SettingsFolder.h"
#include "core/UnexportedSections.h"
#include "files/SafeFileWrite.h"
#include "files/ZarrStoreFolder.h"
#include "cli/AcquireStoreOutput.h"
#include "cli/ConsoleLines.h"
#include "cli/ConsoleObserver.h"
#include "hw/DeviceSettingsGroups.h"
#include "hw/FirstStartSettings.h"
#include "hw/Instrument.h"
#include "hw/LaserLines.h"

namespace {

// The command's exit statuses.
constexpr int Acquired = 0;
constexpr int NotAcquired = 1;
constexpr int UsageError = 2;
// Acquired and saved, but the mirrors were not parked or the PMT control
// voltages not confirmed at 0: the files are good, the instrument needs a look.
constexpr int AcquiredButUnsafe = 3;

// The store the sections stream into, when --out names one.
std::unique_ptr<AcquireStoreOutput> StoreOutput(const AcquireOptions& acquire, const std::string& rawFileName,
                                                ScanObserver& console)
{
    if (!kestrava::zarr::IsStoreName(acquire.outputFile)) return nullptr;
    return std::make_unique<AcquireStoreOutput>(
        acquire.outputFile, acquire.overwrite, rawFileName, console,
        [](bool toStandardOutput, const std::string& line) { PrintLine(toStandardOutput ? stdout : stderr, line); });
}

bool LoadSettings(BatchInstrument& instrument, const std::string& folder, const CommandLineOptions& options,
                  ConsoleObserver& console, ScanSettings& settings)
{
    return LoadBatchSettings(
        instrument, folder, options, [&console](const std::string& text) { console.Message(text); }, settings);
}

void ApplyOptions(const AcquireOptions& acquire, ScanSettings& settings, ScanRequest& request)
{
    request.Mode = ScanModeNamed(acquire.mode) ? ScanModeNamed(acquire.mode)->Mode : imXY;
    request.HiRes = acquire.hiRes;
    request.Repeat = false;
    request.ReplaceUnexported = acquire.overwrite;
    if (acquire.averages) request.NumAverages = *acquire.averages;
    // The parser has checked each value against its setting's limits.
    if (acquire.sections) settings.NumZSections = *acquire.sections;
    if (acquire.stepMicrons) settings.ZStepMicrons = *acquire.stepMicrons;
    if (acquire.stepPixels) {
        // Pixels given on the command line win over a step in micrometres from the settings file.
        settings.NumPixelsPerZStep = *acquire.stepPixels;
        settings.ZStepMicrons = 0.0;
    }
    if (acquire.lines) settings.LineScanFrameHeight = *acquire.lines;
    if (acquire.triggerTerminal) settings.Trigger.Terminal = *acquire.triggerTerminal;
    if (acquire.triggerFalling) settings.Trigger.FallingEdge = *acquire.triggerFalling;
    if (acquire.triggerTimeoutSeconds) settings.Trigger.TimeoutSeconds = *acquire.triggerTimeoutSeconds;
    if (acquire.frameClockLine) settings.Clocks.FrameLine = *acquire.frameClockLine;
    if (acquire.lineClockLine) settings.Clocks.LineLine = *acquire.lineClockLine;
    if (acquire.auxInputLines) settings.AuxInputs.Lines = *acquire.auxInputLines;
    if (acquire.imageJLayout) settings.SaveAsImageJHyperstack = *acquire.imageJLayout;
    if (acquire.zarrVersion) settings.ZarrVersion = *acquire.zarrVersion;
    request.Path = acquire.path.Points;
    request.PathPixelMicrons = acquire.path.PixelMicrons;
    for (std::size_t i = 0; i < acquire.points.Places.size(); ++i)
        request.Points.push_back({acquire.points.Places[i], acquire.points.DwellSeconds[i]});
}

// Runs the steps of one acquisition in order, each either an action (done at
// once) or a wait (polled at every tick until it says it is over).
class AcquireRun {
public:
    AcquireRun(const CommandLineOptions& options, BatchInstrument& instrument, ScanSettings settings,
               ConsoleObserver& console, const std::string& folder)
        : acquire_(options.acquire), instrument_(instrument), settings_(std::move(settings)), console_(console),
          store_(StoreOutput(acquire_, folder + "kestrava.raw", console)),
          session_(instrument.Parts(), folder + "kestrava.raw", store_ ? store_->Observer() : console)
    {
        request_.NumAverages = 1;
        ApplyOptions(acquire_, settings_, request_);
        if (store_) store_->SetPalette(static_cast<TPaletteType>(settings_.Palette));
        if (store_) store_->SetFormat({settings_.ZarrVersion, settings_.ZarrShardSections});
    }

    int Run()
    {
        PlanSteps();
        QTimer tick;
        tick.setInterval(ScanSession::TickIntervalMs);
        QObject::connect(&tick, &QTimer::timeout, [this] { Step(); });
        TerminationSignals stopSignals([this](int signal) { Interrupted(signal); });
        clock_.start();
        tick.start();
        QTimer::singleShot(0, [this] { Step(); });
        const int status = QCoreApplication::exec();
        session_.Shutdown(settings_);
        if (store_) store_->KeepUnsaved();
        // The outputs are made safe once more at the shutdown: a refusal then counts too.
        if (status != Acquired || session_.SafetyFault().empty()) return status;
        PrintLine(stderr, "kestrava: acquired and saved, but the instrument could not be made safe");
        return AcquiredButUnsafe;
    }

private:
    void PlanSteps()
    {
        steps_.push_back([this] { return RequireDevice(); });
        steps_.push_back([this] { return RequireRawFileFree(); });
        steps_.push_back([this] { return RequireWritableOutputs(); });
        if (!acquire_.zooms.empty()) {
            Scan(ZoomAction::FullField, {});
            for (const ZoomRectangle& zoom : acquire_.zooms)
                Scan(ZoomAction::ZoomIn, {zoom.left, zoom.top, zoom.right, zoom.bottom});
        }
        if (acquire_.autoPhase) AlignPhase();
        Scan(ZoomAction::SameArea, {});
        steps_.push_back([this] { return RequireImage(); });
        steps_.push_back([this] { return ExportImages(); });
        steps_.push_back([this] { return !instrument_.ZStage.Busy(); });
        steps_.push_back([this] {
            // The focus left away from the start harms nothing and the files are
            // good: the command succeeds, and says where it fell short.
            if (!session_.Outcome().FocusNotReturned.empty())
                PrintLine(stderr, "kestrava: warning: acquired and saved, but the focus was not returned to the "
                                  "start (see the warning above)");
            Finish(Acquired);
            return true;
        });
    }

    // A scan started, then the wait for it to end.
    void Scan(ZoomAction zoom, ImageSelection selection)
    {
        steps_.push_back([this, zoom, selection] {
            if (ScanEndedEarly()) return false;
            std::string outside;
            if (zoom == ZoomAction::ZoomIn &&
                !RegionInsideFrame(selection, session_.FrameWidth(), session_.FrameHeight(), outside)) {
                PrintLine(stderr, "kestrava: " + outside);
                Finish(UsageError);
                return false;
            }
            ScanRequest request = request_;
            request.Zoom = zoom;
            request.Selection = selection;
            std::string refusal;
            scanStarted_ = true;
            // Only the last scan's sections are the result; a zoom's full-field scan is not.
            if (store_) store_->StreamScan(zoom == ZoomAction::SameArea);
            if (!session_.Start(WithLaserLinesOf(settings_, instrument_.Laser), request, refusal)) {
                console_.Message(refusal);
                return Fail("the scan could not be started");
            }
            return RequireRoom();
        });
        steps_.push_back([this] {
            session_.Tick();
            if (store_ && !store_->StreamError().empty()) return StoreFailed();
            return !session_.Active();
        });
    }

    // One frame of the area and resolution asked (a line scan for an XT
    // image), measured for the phase delay that the acquisition then uses.
    // A frame that cannot be measured leaves the delay as it was.
    void AlignPhase()
    {
        const ScanRequest asked = request_;
        steps_.push_back([this] {
            request_.Mode = TraitsOf(request_.Mode).ScansOneLine ? request_.Mode : imXY;
            request_.NumAverages = 1;
            return true;
        });
        Scan(ZoomAction::SameArea, {});
        steps_.push_back([this, asked] {
            request_ = asked;
            if (ScanEndedEarly()) return false;
            const double before = settings_.PhaseShift;
            const PhaseEstimate estimate = session_.Align(0);
            if (!estimate.Measured) {
                console_.Message("Align: phase delay unchanged, " + estimate.Refusal);
                return true;
            }
            settings_.PhaseShift = session_.PhaseDelay();
            settings_.PhaseShiftsByLineTime = session_.PhaseDelaysByLineTime();
            PrintLine(stdout,
                      Formatted("Align: phase delay %.2f us (changed by %+.2f us, match %.3f)",
                                settings_.PhaseShift * 1e6, (settings_.PhaseShift - before) * 1e6, estimate.Quality));
            return true;
        });
    }

    // The raw file may hold the only copy of an earlier acquisition whose
    // export failed: the scans overwrite it only when the user says so.
    bool RequireRawFileFree()
    {
        std::string what;
        if (acquire_.overwrite || !HoldsUnexported(session_.RawFileName(), what)) return true;
        console_.Message(UnexportedWarning(session_.RawFileName(), what) +
                         ": copy it elsewhere to keep it, then add --overwrite");
        return Fail("the scan was not started");
    }

    // Once the scan's frame is known, and before anything moves: the disks
    // must take at least its sections' pixels, in the raw file and the export.
    bool RequireRoom()
    {
        const bool stack = TraitsOf(session_.Mode()).SectionPerFrame;
        const std::uint64_t bytes = std::uint64_t(session_.FrameWidth()) * std::uint64_t(session_.FrameHeight()) *
                                    std::uint64_t(session_.NumChannels()) * sizeof(std::int16_t) *
                                    std::uint64_t(stack ? std::max(session_.NumSections(), 1) : 1);
        std::string reason;
        if (RoomForSections(acquire_.outputFile, session_.RawFileName(), bytes, !store_, reason)) return true;
        console_.Message(reason);
        return Fail("the scan was not started");
    }

    bool RequireDevice()
    {
        if (instrument_.LabIO.NumDevices < 1) return Fail("no acquisition device was found");
        return true;
    }

    // Checked before any scan, so a long scan is never thrown away at the end.
    bool RequireWritableOutputs()
    {
        if (store_) return RequireWritableStore();
        const std::vector<std::string> files =
            ExportFiles(ExportBaseName(acquire_.outputFile), PlannedExportLayout(settings_, request_.Mode));
        for (const std::string& file : files) RemoveStaleTemporaries(file);
        std::string reason;
        const OutputCheck check = CheckOutputs(acquire_.outputFile, files, acquire_.overwrite, reason);
        if (check == OutputCheck::Writable) return true;
        if (check == OutputCheck::UsageError) {
            PrintLine(stderr, "kestrava: " + reason);
            Finish(UsageError);
            return false;
        }
        console_.Message(reason);
        return Fail("the images were not saved");
    }

    bool RequireWritableStore()
    {
        std::string reason;
        if (store_->MayWrite(reason)) return true;
        console_.Message(reason);
        return Fail("the images were not saved");
    }

    bool ExportStore()
    {
        std::string reason;
        exported_ = store_->Save(session_.SectionsAvailable(), reason);
        if (!exported_) console_.Message(reason);
        return exported_ || Fail("the images were not saved");
    }

    // The store could not take a section (a full disk): the scan stops, and
    // what the store holds is kept as a partial result.
    bool StoreFailed()
    {
        PrintLine(stderr, "kestrava: the scan ended early: " + store_->StreamError());
        session_.Stop();
        SavePartialResult();
        Finish(NotAcquired);
        return false;
    }

    bool RequireImage()
    {
        if (ScanEndedEarly()) return false;
        if (session_.SectionsAvailable() < 1) return Fail("no image was acquired");
        return true;
    }

    // A scan cut short (a fault, a signal) is not what was asked for: the whole
    // sections it kept are saved under a partial name, and the command fails.
    bool ScanEndedEarly()
    {
        const ScanOutcome& outcome = session_.Outcome();
        if (outcome.End != ScanEnd::Fault && !interrupted_) return false;
        const std::string why =
            interrupted_ ? std::string("stopped by ") + TerminationSignals::Name(interrupted_) : outcome.Reason;
        PrintLine(stderr, "kestrava: the scan ended early: " + why);
        SavePartialResult();
        Finish(NotAcquired);
        return true;
    }

    void SavePartialResult()
    {
        if (exported_) return; // the whole result is saved already
        if (store_) return store_->SavePartial(session_.SectionsAvailable());
        if (session_.SectionsAvailable() < 1) {
            PrintLine(stderr, "kestrava: no whole section was acquired; nothing was saved");
            return;
        }
        MarkSectionsUnexported();
        PrintLine(stderr, Formatted("kestrava: the %d whole section(s) kept are saved as a partial result, not "
                                    "under the name asked for",
                                    session_.SectionsAvailable()));
        KeepSections(ExportedLayout());
    }

    // Written before any export: if the sections reach no file (or the process
    // dies on the way), the next scan will not overwrite the raw file unasked.
    void MarkSectionsUnexported()
    {
        std::string error;
        if (!MarkUnexported(session_.RawFileName(), "acquire --out " + acquire_.outputFile, error))
            console_.Message(error);
    }

    // The sections as a partial result: beside the asked name, or, where that
    // folder takes nothing (a full disk, a folder gone), in the settings folder.
    // When neither takes them the raw file keeps the only copy, and its mark stays.
    void KeepSections(const ExportLayout& layout)
    {
        std::vector<std::string> files;
        if (KeepAsPartialResult(ExportJob(acquire_.outputFile, layout), ExistingPath,
                                [this](const std::string& error) { ExportFailed(error); }, files)) {
            ExportDone(files, "Partial result saved");
            std::string names;
            for (const std::string& file : files) names += (names.empty() ? "" : ", ") + file;
            PrintLine(stderr, "kestrava: the partial result is saved as " + names);
            return;
        }
        PrintLine(stderr, "kestrava: the sections are kept only in the raw section file " + session_.RawFileName() +
                              " (copy it elsewhere to keep them); the next acquire will not overwrite it unless "
                              "--overwrite is given");
    }

    ExportLayout ExportedLayout() const { return LastScanLayout(session_, settings_); }

    bool ExportImages()
    {
        if (store_) return ExportStore();
        const std::string base = ExportBaseName(acquire_.outputFile);
        const ExportLayout layout = ExportedLayout();
        MarkSectionsUnexported();
        // The settings checked before the scan may differ from what the board
        // gave, and the folder may have changed while the scan ran.
        std::string reason;
        if (CheckOutputs(acquire_.outputFile, ExportFiles(base, layout), acquire_.overwrite, reason) !=
            OutputCheck::Writable)
            console_.Message(reason);
        else
            exported_ = Export(base, layout, "File saved");
        if (exported_) {
            ClearUnexported(session_.RawFileName());
            return true;
        }
        Fail("the images were not saved");
        KeepSections(layout);
        return false;
    }

    SectionExportJob ExportJob(const std::string& base, const ExportLayout& layout)
    {
        SectionExportJob job{session_.RawFileName(), base, layout,
                             [this](const std::string& line) { console_.Status({line}); },
                             [](const std::string& line) { PrintLine(stderr, "kestrava: " + line); }};
        job.Palette = static_cast<TPaletteType>(settings_.Palette); // the channels' colours, as the store has them
        return job;
    }

    bool Export(const std::string& base, const ExportLayout& layout, const std::string& doneLine)
    {
        std::string error;
        if (!ExportSections(ExportJob(base, layout), error)) {
            ExportFailed(error);
            return false;
        }
        ExportDone(ExportFiles(base, layout), doneLine);
        return true;
    }

    void ExportFailed(const std::string& error)
    {
        console_.StatusLine(error);
        console_.Message(error);
    }

    void ExportDone(const std::vector<std::string>& files, const std::string& doneLine)
    {
        console_.StatusLine(doneLine);
        for (const std::string& file : files) PrintLine(stdout, "saved: " + file);
    }

    // A signal stops the scan as Stop does (mirrors parked, PMT voltages 0),
    // switches the lasers off and saves what was kept as a partial result.
    void Interrupted(int signal)
    {
        if (finished_) return;
        interrupted_ = signal;
        session_.Shutdown(settings_);
        if (!scanStarted_ || exported_) {
            PrintLine(stderr, std::string("kestrava: stopped by ") + TerminationSignals::Name(signal));
            Finish(NotAcquired);
            return;
        }
        ScanEndedEarly();
    }

    bool Fail(const std::string& reason)
    {
        const std::string& detail = console_.LastMessage();
        PrintLine(stderr, "kestrava: " + reason + (detail.empty() ? "" : " (" + detail + ")"));
        Finish(NotAcquired);
        return false;
    }

    void Finish(int status)
    {
        finished_ = true;
        if (session_.Active()) session_.Stop();
        QCoreApplication::exit(status);
    }

    void Step()
    {
        if (finished_) return;
        if (clock_.elapsed() > acquire_.timeoutSeconds * 1000.0) {
            session_.Stop();
            PrintLine(stderr, "kestrava: the scan did not end before the time-out");
            SavePartialResult();
            Finish(NotAcquired);
            return;
        }
        // While a scan runs the engine is ticked by the step that waits for it;
        // between scans the tick polls the stage and follows the focus's way back.
        if (!session_.Active()) session_.Tick();
        while (!steps_.empty() && !finished_) {
            if (!steps_.front()()) return LookAgainAtFrameEnd(); // waiting, or failed
            steps_.pop_front();
        }
    }

    // A frame that ends before the next tick is taken in when it ends, not up
    // to a tick later: a whole-process acquisition then takes its scan time.
    void LookAgainAtFrameEnd()
    {
        const double left = session_.SecondsLeftInFrame();
        constexpr double tick = ScanSession::TickIntervalMs / 1000.0;
        if (finished_ || left <= 0.0 || left >= tick || frameEndLookPending_) return;
        frameEndLookPending_ = true;
        QTimer::singleShot(static_cast<int>(left * 1000.0) + 2, [this] {
            frameEndLookPending_ = false;
            Step();
        });
    }

    const AcquireOptions& acquire_;
    BatchInstrument& instrument_;
    ScanSettings settings_;
    ConsoleObserver& console_;
    std::unique_ptr<AcquireStoreOutput> store_; // when --out names an OME-Zarr store
    ScanSession session_;
    ScanRequest request_;
    std::deque<std::function<bool()>> steps_;
    bool frameEndLookPending_ = false;
    QElapsedTimer clock_;
    bool finished_ = false;
    bool scanStarted_ = false;
    bool exported_ = false;
    int interrupted_ = 0; // the signal that stopped the command
};

} // namespace

int RunAcquireCommand(const CommandLineOptions& options, int argc, char** argv)
{
    ExperimentPlan plan;
    const bool planned = !options.acquire.planFile.empty();
    if (planned && !LoadPlanFile(options.acquire.planFile, plan)) return UsageError;
    QCoreApplication application(argc, argv);
    ConsoleObserver console;
    const std::string folder = SettingsFolderPath();
    if (!QDir().mkpath(QString::fromStdString(folder))) console.Message("Unable to create settings folder" + folder);
    int status = 1;
    {
        const auto toStandardError = [](const std::string& text) { PrintLine(stderr, text); };
        BatchInstrument instrument(
            DaqReportSink{[&console](const std::string& text) { console.Message(text); }, toStandardError},
            toStandardError);
        instrument.LabIO.SetNIDAQAPI(1);
        instrument.LabIO.ADCInputMode = 1;
        if (!instrument.Board.ParkMirrors()) console.Message(MirrorsNotParkedAtStart(instrument.Board.LastFault()));
        ScanSettings settings;
        if (LoadSettings(instrument, folder, options, console, settings))
            status = planned ? RunAcquirePlan(options.acquire, plan, instrument, settings, console, folder)
                             : AcquireRun(options, instrument, std::move(settings), console, folder).Run();
        instrument.LabIO.Close();
    }
    return status;
}
