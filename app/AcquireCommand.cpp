/*
 * Runs one scan unattended by queuing steps that a 20 ms timer works through inside the Qt event
 * loop. A step returns true when it is done and false to be called again at the next tick; a
 * failing step also returns false, but has first called Finish, which ends the loop with the exit
 * status. Waiting between ticks instead of blocking lets the window's own events run, and the scan
 * depends on them.
 */
#include "app/AcquireCommand.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <functional>

#include "app/BatchPrompts.h"
#include "app/MainUnit.h"
#include "app/ProgramInstance.h"
#include "daq/LabIOUnit.h"
#include "devices/ZStageUnit.h"
#include "ui/ValidatedEdit.h"

namespace {

// The result is used as an index into cbImageMode, so the entries there must stand in the order of
// the enumeration. Unmatched text gives imXY.
int ModeIndex(const std::string& mode)
{
    if (mode == "xyz") return imXYZStack;
    if (mode == "xt") return imXTLineScan;
    if (mode == "xz") return imXZ;
    return imXY;
}

// An option that was not given leaves its control at the value the window started with.
void ApplyOptions(TMainFrm& main, const AcquireOptions& acquire)
{
    main.cbImageMode->setCurrentIndex(ModeIndex(acquire.mode));
    (acquire.hiRes ? main.rbHRScan : main.rbFastScan)->click();
    if (acquire.averages) main.edNumAverages->SetValue(static_cast<float>(*acquire.averages));
    if (acquire.sections) main.edNumZSections->SetValue(static_cast<float>(*acquire.sections));
    if (acquire.stepPixels) {
        main.edNumPixelsPerZStep->SetValue(static_cast<float>(*acquire.stepPixels));
        main.ConvertZSpacingFromPixels();
    }
    if (acquire.lines) main.edLineScanFrameHeight->SetValue(static_cast<float>(*acquire.lines));
}

// Runs the steps of one acquisition in order, each either an action (done
// at once) or a wait (polled until it says it is over).
class AcquireSession {
public:
    AcquireSession(TMainFrm& main, const AcquireOptions& acquire, BatchPrompts& prompts)
        : main_(main), acquire_(acquire), prompts_(prompts)
    {
    }

    int Run()
    {
        PlanSteps();
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [this] { Step(); });
        clock_.start();
        poll.start();
        return QApplication::exec();
    }

private:
    void PlanSteps()
    {
        steps_.push_back([this] { return RequireDevice(); });
        steps_.push_back([this] { ApplyOptions(main_, acquire_); return true; });
        // The full field is scanned first, then each zoom in turn. With two zooms the queue holds
        // 17 steps: 2 + 2 + 2 x 3 + 2 + 5.
        if (!acquire_.zooms.empty()) {
            Press(main_.bScanFull);
            for (const ZoomRectangle& zoom : acquire_.zooms) {
                steps_.push_back([this, zoom] {
                    // Both corners belong to the rectangle: left 10 and right 19 make it 10 pixels
                    // wide.
                    main_.SelectedRect = QRect(QPoint(zoom.left, zoom.top), QPoint(zoom.right, zoom.bottom));
                    return true;
                });
                Press(main_.bScanZoomIn);
            }
        }
        Press(main_.bScanImage);
        steps_.push_back([this] { return RequireImage(); });
        steps_.push_back([this] { return ExportImages(); });
        steps_.push_back([this] { return main_.ZStage->Busy() ? false : true; });
        // Checked after the export, so a scan that ended early still has its images saved before
        // the exit status becomes 1.
        steps_.push_back([this] { return RequireWholeScan(); });
        steps_.push_back([this] { Finish(0); return true; });
    }

    // A button press followed by the wait for the scan it starts to end.
    void Press(QPushButton* button)
    {
        steps_.push_back([this, button] {
            // click() does nothing on a disabled button, and the wait that follows could then take
            // the idle state for a finished scan.
            if (!button->isEnabled()) return Fail("the scan could not be started");
            button->click();
            return true;
        });
        steps_.push_back([this] { return ScanIdle(); });
    }

    bool ScanIdle() const
    {
        // First asked in the same tick as the click, straight after it, so the click must already
        // have made one of these conditions false.
        return !main_.ScanningInProgress && main_.ScanRequested == 0 && main_.bScanImage->isEnabled();
    }

    bool RequireDevice()
    {
        if (main_.LabIO->NumDevices < 1) return Fail("no acquisition device was found");
        return true;
    }

    bool RequireImage()
    {
        if (main_.NumZSectionsAvailable < 1) return Fail("no image was acquired");
        return true;
    }

    // A scan cut short by a fault has had what it kept saved, but it is not what was asked for.
    bool RequireWholeScan()
    {
        if (main_.ScanFault.isEmpty()) return true;
        std::fprintf(stderr, "kestrava: the scan ended early: %s\n", main_.ScanFault.toLocal8Bit().constData());
        Finish(1);
        return false;
    }

    // The same export as the File menu, the file named on the command line
    // taking the place of the dialog's choice.
    bool ExportImages()
    {
        const bool saved = main_.SaveImage(false);
        // Step echoes only at the start of a tick, and the steps left may all run in this one, so
        // the export's last status is printed here.
        EchoStatus();
        if (!saved) return Fail("the images were not saved");
        for (const std::string& file : main_.ExportedFiles) std::printf("saved: %s\n", file.c_str());
        std::fflush(stdout);
        return true;
    }

    bool Fail(const char* reason)
    {
        const QString detail = prompts_.LastMessage().isEmpty() ? QString() : " (" + prompts_.LastMessage() + ")";
        std::fprintf(stderr, "kestrava: %s%s\n", reason, detail.toLocal8Bit().constData());
        Finish(1);
        return false;
    }

    void Finish(int status)
    {
        // exit() only asks the event loop to end; the flag keeps the remaining steps from running
        // until it does.
        finished_ = true;
        QApplication::exit(status);
    }

    void Step()
    {
        if (finished_) return;
        EchoStatus();
        // The clock starts in Run, so the limit covers the whole session: 90 seconds allow 90000
        // ms. A step already running is not interrupted.
        if (clock_.elapsed() > acquire_.timeoutSeconds * 1000.0) {
            Fail("the scan did not end before the time-out");
            return;
        }
        while (!steps_.empty() && !finished_) {
            // A step stays at the front until it returns true, and is removed only after its call,
            // because removal destroys the function object.
            if (!steps_.front()()) return; // waiting, or failed
            steps_.pop_front();
        }
    }

    void EchoStatus()
    {
        const QString status = main_.meStatus->toPlainText();
        if (status == lastStatus_) return;
        lastStatus_ = status;
        if (!status.isEmpty()) std::printf("%s\n", status.toLocal8Bit().constData());
        std::fflush(stdout);
    }

    TMainFrm& main_;
    const AcquireOptions& acquire_;
    BatchPrompts& prompts_;
    std::deque<std::function<bool()>> steps_;
    QElapsedTimer clock_;
    QString lastStatus_;
    bool finished_ = false;
};

} // namespace

int RunAcquireCommand(const CommandLineOptions& options, int argc, char** argv)
{
    // Qt chooses its platform plugin while QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    BatchPrompts prompts(QString::fromStdString(options.acquire.outputFile), options.acquire.overwrite);
    // Installed before the program is built and removed after it is destroyed, so prompts raised
    // at start-up or shutdown are answered too.
    ScopedPrompts installed(prompts);
    ProgramInstance program(ProgramOptions{options.simulate, true});
    program.MainWindow().show();
    AcquireSession session(program.MainWindow(), options.acquire, prompts);
    return session.Run();
}
