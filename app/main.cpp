// Program entry: parses the command line, binds the acquisition library the
// user asked for, and runs the window, the device listing or a file tool.
#include <QApplication>
#include <QCoreApplication>
#include <iostream>
#include <memory>

#include "app/CommandLine.h"
#include "app/DeviceListing.h"
#include "app/MainUnit.h"
#include "app/SimulatorLocation.h"
#include "daq/DaqReports.h"
#include "daq/LabIOUnit.h"
#include "daq/nidaqmxlib.h"
#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "ui/UserPrompts.h"

namespace {

// Chooses the DAQmx library for this run; false when the simulator was asked
// for but is not installed.
bool SelectAcquisitionLibrary(const CommandLineOptions& options)
{
    if (options.simulate) {
        const std::string simulator = SimulatedBoardLibraryPath();
        if (simulator.empty()) {
            std::cerr << "kestrava: the simulated board library (libkestrava_simdaq.so) was not found beside "
                      << ExecutableFolder() << "\n";
            return false;
        }
        SetNIDAQmxLibraryPath(simulator);
    }
    if (!options.daqLibraryPath.empty()) SetNIDAQmxLibraryPath(options.daqLibraryPath);
    return true;
}

int ListDevices()
{
    TLabIO labIO;
    labIO.SetNIDAQAPI(1);
    std::cout << DescribeDevices(labIO);
    return 0;
}

int RunWindow(int argc, char** argv)
{
    QApplication application(argc, argv);
    SetDaqReportHandlers({[](const std::string& text) { Prompts().ShowMessage(QString::fromStdString(text)); },
                          [](const std::string& text) { std::cerr << text << "\n"; }});
    TMainFrm mainWindow;
    MainFrm = &mainWindow;
    auto labIO = std::make_unique<TLabIO>();
    LabIO = labIO.get();
    auto zStage = std::make_unique<TZStage>();
    ZStage = zStage.get();
    auto laser = std::make_unique<TLaser>();
    Laser = laser.get();
    mainWindow.show();
    const int status = application.exec();
    mainWindow.FormClose();
    Laser = nullptr;
    ZStage = nullptr;
    LabIO = nullptr;
    MainFrm = nullptr;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const CommandLineResult parsed = ParseCommandLine(arguments);
    if (!parsed.options) {
        std::cerr << "kestrava: " << parsed.error << "\n" << UsageText();
        return 2;
    }
    const CommandLineOptions& options = *parsed.options;
    if (options.command == ProgramCommand::Version) {
        std::cout << "kestrava " << KESTRAVA_VERSION << "\n";
        return 0;
    }
    if (!SelectAcquisitionLibrary(options)) return 1;
    switch (options.command) {
    case ProgramCommand::ListDevices: return ListDevices();
    case ProgramCommand::Window: return RunWindow(argc, argv);
    default:
        std::cerr << "kestrava: this command is not available in this build yet\n";
        return 1;
    }
}
