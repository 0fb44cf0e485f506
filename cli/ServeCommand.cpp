/*
 * Runs the scan engine as a server on a Qt event loop until a signal ends it. The settings are
 * loaded first, then the engine and the API server are built around one observer fan-out, and a
 * repeating timer ticks the engine. After each tick a second timer may be armed for a plan's time
 * point that falls between two ticks. When the loop ends, the server closes, the engine shuts down
 * and the instrument is released, in that order.
 */
#include "cli/ServeCommand.h"

#include "cli/ConsoleLines.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "cli/PlanDueTimer.h"
#include "cli/ServeEngine.h"
#include "cli/TerminationSignals.h"
#include "core/ScanObserverFanOut.h"
#include "core/SettingsFolder.h"
#include "remote/ApiServer.h"

namespace {

// What the user must be told at once goes to standard error; the status text
// is for clients (progress events).
class AlertPrinter : public ScanObserver {
public:
    void Alert(const std::string& text) override { PrintLine(stderr, text); }
};

ApiEndpoint EndpointOf(const ServeOptions& serve, const std::string& folder)
{
    ApiEndpoint endpoint = DefaultApiEndpoint(folder);
    // An empty path keeps the default socket of the settings folder, while the port is taken over
    // as given.
    if (!serve.socketPath.empty()) endpoint.SocketPath = serve.socketPath;
    endpoint.TcpPort = serve.port;
    return endpoint;
}

int Serve(const CommandLineOptions& options, BatchInstrument& instrument, const std::string& folder)
{
    ScanSettings settings;
    auto message = [](const std::string& text) { PrintLine(stderr, text); };
    if (!LoadBatchSettings(instrument, folder, options, message, settings)) return 1;
    // The engine needs the fan-out when it is built and the server needs the engine, so the
    // fan-out comes first and is filled afterwards. Being declared first, it is also destroyed
    // after both of them.
    ScanObserverFanOut observers;
    ServeEngine engine(instrument, std::move(settings), folder + "kestrava.raw", observers);
    ApiServer server(engine);
    AlertPrinter alerts;
    observers.Add(alerts);
    observers.Add(server);

    const ApiEndpoint endpoint = EndpointOf(options.serve, folder);
    std::string error;
    if (!server.Listen(endpoint, error)) {
        PrintLine(stderr, "kestrava: " + error);
        return 1;
    }
    // Printed only once listening has succeeded, so a program that reads these lines can connect
    // as soon as it sees them.
    PrintLine(stdout, "serving: " + endpoint.SocketPath);
    if (server.TcpPort() > 0) PrintLine(stdout, "serving: 127.0.0.1:" + std::to_string(server.TcpPort()));
    PrintLine(stdout, "token: " + endpoint.TokenPath);

    QTimer tick;
    tick.setInterval(ScanSession::TickIntervalMs);
    // A plan's time point due before the next tick is woken at its time.
    PlanDueTimer planDue([&engine] { return engine.SecondsUntilPlanDue(); });
    // The function captures itself by reference so that Arm can be handed the same step again. The
    // timer's connection holds a copy that still refers to this variable, so it must stay in scope
    // for as long as the event loop runs.
    std::function<void()> step = [&engine, &planDue, &step] {
        engine.Tick();
        planDue.Arm(step);
    };
    QObject::connect(&tick, &QTimer::timeout, step);
    tick.start();
    // A signal is how the server is ended: the scan stops as Stop does, the
    // lasers go off, the socket and token file are removed.
    TerminationSignals stopSignals([](int signal) {
        PrintLine(stderr, std::string("kestrava: stopped by ") + TerminationSignals::Name(signal));
        QCoreApplication::exit(0);
    });
    const int status = QCoreApplication::exec();
    // Clients are cut off before the instrument is put into its final state, so no request arrives
    // in between.
    server.Close();
    engine.Shutdown();
    return status;
}

} // namespace

int RunServeCommand(const CommandLineOptions& options, int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const std::string folder = SettingsFolderPath();
    if (!QDir().mkpath(QString::fromStdString(folder))) {
        PrintLine(stderr, "kestrava: unable to create settings folder " + folder);
        return 1;
    }
    int status = 1;
    {
        const auto toStandardError = [](const std::string& text) { PrintLine(stderr, text); };
        // The inner block ends the instrument's life before the application object's. Serve has
        // returned by the time LabIO closes, so the engine that refers to the instrument is
        // already gone.
        BatchInstrument instrument(DaqReportSink{toStandardError, toStandardError}, toStandardError);
        instrument.LabIO.SetNIDAQAPI(1);
        instrument.LabIO.ADCInputMode = 1;
        // Mirrors that could not be parked are reported, but serving still starts.
        if (!instrument.Board.ParkMirrors()) PrintLine(stderr, MirrorsNotParkedAtStart(instrument.Board.LastFault()));
        status = Serve(options, instrument, folder);
        instrument.LabIO.Close();
    }
    return status;
}
