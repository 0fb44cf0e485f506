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

#include "core/ScanSession.h"
#include "core/SectionExport.h"
#include "core/SettingsFile.h"
#include "core/SettingsFolder.h"
#include "daq/DaqReports.h"
#include "hw/DeviceSettingsGroups.h"
#include "hw/FirstStartSettings.h"
#include "hw/Instrument.h"

namespace {

void PrintLine(std::FILE* stream, const std::string& line)
{
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

// Status lines to standard output (each text once, as it changes), messages
// to standard error; the last message is kept as the detail of a failure.
class ConsoleObserver : public ScanObserver {
public:
    void Status(const std::vector<std::string>& lines) override
    {
        std::string text;
        for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
        if (text == status_) return;
        status_ = text;
        if (!text.empty()) PrintLine(stdout, text);
    }
    void StatusLine(const std::string& line) override
    {
        status_ += "\n" + line;
        PrintLine(stdout, line);
    }
    void Alert(const std::string& text) override { Message(text); }
    void Message(const std::string& text)
    {
        lastMessage_ = text;
        PrintLine(stderr, text);
    }
    const std::string& LastMessage() const { return lastMessage_; }

private:
    std::string status_;
    std::string lastMessage_;
};

// The instrument as the command builds it, with the lasers' serial port
// setting that the settings file keeps beside it.
struct BatchInstrument : Instrument {
    bool LaserComPortNone = false;
};

bool ExistingPath(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

int GainCount(const TLabIO& labIO) { return std::max(labIO.NumADCVoltageRanges[Instrument::ScanDevice], 1); }

ScanSettings LoadSettings(BatchInstrument& instrument, const std::string& folder, bool simulated,
                          ConsoleObserver& console)
{
    ScanSettings settings = DefaultScanSettings();
    const DeviceSettingsGroups groups =
        DeviceGroupsOf(instrument.Laser, instrument.LaserComPortNone, instrument.ZStage);
    std::string message;
    const SettingsLoad load = LoadSettingsFile(folder + "kestrava settings.xml", settings, groups, message);
    if (load == SettingsLoad::Unreadable) console.Message(message);
    if (load == SettingsLoad::NoFile && simulated)
        ApplySimulatedMicroscopeDefaults(instrument.LabIO, settings, instrument.ZStage);
    if (settings.FullFieldWidthMicrons <= 0.0) settings.FullFieldWidthMicrons = 10000.0;
    for (PMTChannelSettings& pmt : settings.PMT)
        pmt.GainIndex = std::clamp(pmt.GainIndex, 0, GainCount(instrument.LabIO) - 1);
    NormalisePMTSelection(settings);
    return settings;
}

void ApplyOptions(const AcquireOptions& acquire, ScanSettings& settings, ScanRequest& request)
{
    request.Mode = ScanModeNamed(acquire.mode) ? ScanModeNamed(acquire.mode)->Mode : imXY;
    request.HiRes = acquire.hiRes;
    request.Repeat = false;
    if (acquire.averages) request.NumAverages = *acquire.averages;
    if (acquire.sections) settings.NumZSections = std::clamp(*acquire.sections, 1, 20000);
    if (acquire.stepPixels) settings.NumPixelsPerZStep = std::clamp(*acquire.stepPixels, -100, 100);
    if (acquire.lines) settings.LineScanFrameHeight = std::clamp(*acquire.lines, 10, 30000);
    if (acquire.imageJLayout) settings.SaveAsImageJHyperstack = *acquire.imageJLayout;
}

// Runs the steps of one acquisition in order, each either an action (done at
// once) or a wait (polled at every tick until it says it is over).
class AcquireRun {
public:
    AcquireRun(const CommandLineOptions& options, BatchInstrument& instrument, ScanSettings settings,
               ConsoleObserver& console, const std::string& folder)
        : acquire_(options.acquire), instrument_(instrument), settings_(std::move(settings)), console_(console),
          session_(instrument.Parts(), folder + "kestrava.raw", console)
    {
        request_.NumAverages = 1;
        ApplyOptions(acquire_, settings_, request_);
    }

    int Run()
    {
        PlanSteps();
        QTimer tick;
        tick.setInterval(ScanSession::TickIntervalMs);
        QObject::connect(&tick, &QTimer::timeout, [this] { Step(); });
        clock_.start();
        tick.start();
        QTimer::singleShot(0, [this] { Step(); });
        const int status = QCoreApplication::exec();
        session_.Shutdown(settings_);
        return status;
    }

private:
    void PlanSteps()
    {
        steps_.push_back([this] { return RequireDevice(); });
        if (!acquire_.zooms.empty()) {
            Scan(ZoomAction::FullField, {});
            for (const ZoomRectangle& zoom : acquire_.zooms)
                Scan(ZoomAction::ZoomIn, {zoom.left, zoom.top, zoom.right, zoom.bottom});
        }
        Scan(ZoomAction::SameArea, {});
        steps_.push_back([this] { return RequireImage(); });
        steps_.push_back([this] { return ExportImages(); });
        steps_.push_back([this] { return !instrument_.ZStage.Busy(); });
        steps_.push_back([this] { return RequireWholeScan(); });
        steps_.push_back([this] {
            Finish(0);
            return true;
        });
    }

    // A scan started, then the wait for it to end.
    void Scan(ZoomAction zoom, ImageSelection selection)
    {
        steps_.push_back([this, zoom, selection] {
            ScanRequest request = request_;
            request.Zoom = zoom;
            request.Selection = selection;
            std::string refusal;
            if (!session_.Start(settings_, request, refusal)) {
                console_.Message(refusal);
                return Fail("the scan could not be started");
            }
            return true;
        });
        steps_.push_back([this] {
            session_.Tick();
            return !session_.Active();
        });
    }

    bool RequireDevice()
    {
        if (instrument_.LabIO.NumDevices < 1) return Fail("no acquisition device was found");
        return true;
    }

    bool RequireImage()
    {
        if (session_.SectionsAvailable() < 1) return Fail("no image was acquired");
        return true;
    }

    // A scan cut short by a fault has had what it kept saved, but it is not what was asked for.
    bool RequireWholeScan()
    {
        if (session_.Outcome().End != ScanEnd::Fault) return true;
        PrintLine(stderr, "kestrava: the scan ended early: " + session_.Outcome().Reason);
        Finish(1);
        return false;
    }

    bool ExportImages()
    {
        SectionExportJob job;
        job.RawFileName = session_.RawFileName();
        job.BaseName = ExportBaseName(acquire_.outputFile);
        for (int ch = 0; ch < session_.NumChannels(); ++ch) job.Layout.ChannelNames.push_back(session_.ChannelName(ch));
        job.Layout.NumSections = session_.SectionsAvailable();
        job.Layout.MultiPage = settings_.SaveAsMultipageTIFF;
        job.Layout.ImageJHyperstack = settings_.SaveAsImageJHyperstack;
        job.Progress = [this](const std::string& line) { console_.Status({line}); };
        const std::vector<std::string> files = ExportFiles(job.BaseName, job.Layout);
        if (!MayWrite(files)) return Fail("the images were not saved");
        std::string error;
        if (!ExportSections(job, error)) {
            console_.StatusLine(error);
            console_.Message(error);
            return Fail("the images were not saved");
        }
        console_.StatusLine("File saved");
        for (const std::string& file : files) PrintLine(stdout, "saved: " + file);
        return true;
    }

    // An existing file is replaced only when the user allowed it (--overwrite).
    bool MayWrite(const std::vector<std::string>& files)
    {
        const auto existing = std::find_if(files.begin(), files.end(), ExistingPath);
        if (existing == files.end()) return true;
        console_.Message("File " + *existing + " already exists! Do you want to overwrite it?  " +
                         (acquire_.overwrite ? "yes" : "no"));
        return acquire_.overwrite;
    }

    bool Fail(const std::string& reason)
    {
        const std::string& detail = console_.LastMessage();
        PrintLine(stderr, "kestrava: " + reason + (detail.empty() ? "" : " (" + detail + ")"));
        Finish(1);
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
            Fail("the scan did not end before the time-out");
            return;
        }
        // While a scan runs the engine polls the stage at its own tick.
        if (!session_.Active() && instrument_.ZStage.Enabled()) instrument_.ZStage.UpdateZPosition();
        while (!steps_.empty() && !finished_) {
            if (!steps_.front()()) return; // waiting, or failed
            steps_.pop_front();
        }
    }

    const AcquireOptions& acquire_;
    BatchInstrument& instrument_;
    ScanSettings settings_;
    ConsoleObserver& console_;
    ScanSession session_;
    ScanRequest request_;
    std::deque<std::function<bool()>> steps_;
    QElapsedTimer clock_;
    bool finished_ = false;
};

} // namespace

int RunAcquireCommand(const CommandLineOptions& options, int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ConsoleObserver console;
    SetDaqReportHandlers({[&console](const std::string& text) { console.Message(text); },
                          [](const std::string& text) { PrintLine(stderr, text); }});
    const std::string folder = SettingsFolderPath();
    if (!QDir().mkpath(QString::fromStdString(folder))) console.Message("Unable to create settings folder" + folder);
    int status = 1;
    {
        BatchInstrument instrument;
        instrument.LabIO.SetNIDAQAPI(1);
        instrument.LabIO.ADCInputMode = 1;
        instrument.Board.ParkMirrors();
        ScanSettings settings = LoadSettings(instrument, folder, options.simulate, console);
        status = AcquireRun(options, instrument, std::move(settings), console, folder).Run();
        instrument.LabIO.Close();
    }
    SetDaqReportHandlers({});
    return status;
}
