// Program entry: parses the command line, binds the acquisition library the
// user asked for, and runs the window, the device listing or a file tool.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <iostream>

#include "cli/AcquireCommand.h"
#include "cli/CommandLine.h"
#include "cli/DeviceListing.h"
#include "cli/ServeCommand.h"
#include "cli/TerminationSignals.h"
#include "gui/MainUnit.h"
#include "app/PlatformNotes.h"
#include "app/ProgramInstance.h"
#include "app/SimulatorLocation.h"
#include "core/SettingsFolder.h"
#include "daq/LabIOUnit.h"
#include "daq/nidaqmxlib.h"
#include "files/ImageFileCommands.h"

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
    if (!labIO.LibraryLoaded) {
        // Without the library no board could be seen: that is not "no device".
        const std::string path = NIDAQmxLibraryPath();
        std::cerr << "kestrava: the acquisition library " << (path.empty() ? NIDAQmxLibraryFileName() : path)
                  << " could not be loaded; no device can be listed\n";
        return 1;
    }
    std::cout << DescribeDevices(labIO);
    return 0;
}

int RunWindow(int argc, char** argv, const CommandLineOptions& options)
{
    DropPlatformPluginNotes();
    QApplication application(argc, argv);
    ProgramInstance program(ProgramOptions{options.simulate});
    if (options.serve.enabled) {
        const std::string folder = SettingsFolderPath();
        QDir().mkpath(QString::fromStdString(folder));
        ApiEndpoint endpoint = DefaultApiEndpoint(folder);
        if (!options.serve.socketPath.empty()) endpoint.SocketPath = options.serve.socketPath;
        endpoint.TcpPort = options.serve.port;
        std::string error;
        if (!program.Serve(endpoint, error)) {
            std::cerr << "kestrava: " << error << "\n";
            return 1;
        }
        std::cout << "serving: " << endpoint.SocketPath << "\ntoken: " << endpoint.TokenPath << std::endl;
    }
    // A signal closes the window as the user would: the scan stops as Stop
    // does, the lasers go off and the settings are kept; the exit says why.
    TerminationSignals stopSignals([&](int signal) {
        std::cerr << "kestrava: stopped by " << TerminationSignals::Name(signal) << "\n";
        program.MainWindow().CloseWithoutAsking();
        QCoreApplication::exit(1);
    });
    program.MainWindow().show();
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // A write past a file-size limit then fails with its reason (EFBIG), which
    // every writer reports, instead of ending the program on the spot.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const CommandLineResult parsed = ParseCommandLine(arguments);
    if (!parsed.options) {
        std::cerr << "kestrava: " << parsed.error << "\n" << UsageText();
        return 2;
    }
    const CommandLineOptions& options = *parsed.options;
    if (options.command == ProgramCommand::Help) {
        std::cout << UsageText();
        return 0;
    }
    if (options.command == ProgramCommand::Version) {
        std::cout << "kestrava " << KESTRAVA_VERSION << "\n";
        return 0;
    }
    if (options.command == ProgramCommand::Info)
        return kestrava::RunInfoCommand(options.files[0], std::cout, std::cerr);
    if (options.command == ProgramCommand::Convert)
        return kestrava::RunConvertCommand(options.files[0], options.files[1], options.overwrite, std::cout, std::cerr,
                                           {options.zarrVersion, kestrava::zarr::kDefaultShardSections});
    if (!SelectAcquisitionLibrary(options)) return 1;
    switch (options.command) {
    case ProgramCommand::ListDevices: return ListDevices();
    case ProgramCommand::Window: return RunWindow(argc, argv, options);
    case ProgramCommand::Acquire: return RunAcquireCommand(options, argc, argv);
    case ProgramCommand::Serve: return RunServeCommand(options, argc, argv);
    default: std::cerr << "kestrava: this command is not available in this build yet\n"; return 1;
    }
}
