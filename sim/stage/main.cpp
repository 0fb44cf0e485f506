// kestrava-simstage: a simulated Prior stage controller (focus drive, XY stage or both) for trying the program without
// hardware. It prints the path of its terminal, which the program is given as a COM port:
//   KESTRAVA_COM1=$(kestrava-simstage ...) ...
// and serves until it is stopped. SIGUSR1 turns the silent fault on and off, SIGUSR2
// closes the terminal as if the cable were pulled.
#include "sim/stage/SimulatedStageController.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace {

const char* const Usage = "usage: kestrava-simstage [--axes z|xy|xyz] [--steps-per-um N] [--speed STEPS_PER_S]\n"
                          "                         [--position STEPS] [--x-steps-per-um N] [--y-steps-per-um N]\n"
                          "                         [--state-file PATH] [--silent] [--non-numeric N]\n"
                          "                         [--ignore-moves] [--reply-delay MS] [--silent-after-moves N]\n"
                          "The state file (default: $KESTRAVA_SIM_STAGE_FILE) receives the Z (and X, Y)\n"
                          "position in micrometres as little-endian doubles for the simulated acquisition board.\n";

// The name is checked before anything is assigned, so an unknown one leaves the options as they
// were. "xy" turns Z off and XY on; "xyz" turns both on.
bool ParseAxes(std::string_view axes, SimulatedStageOptions& options)
{
    if (axes != "z" && axes != "xy" && axes != "xyz") return false;
    options.ZAxis = axes != "xy";
    options.XYAxes = axes != "z";
    return true;
}

// Accepts the text only if strtod consumed all of it: "1.5" passes, "1.5x" and an empty argument
// do not. The sign and range are not checked here; the controller's constructor throws for a speed
// or scale that is not positive.
bool ParseNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

bool ParseInteger(const char* text, long long& value)
{
    char* end = nullptr;
    // strtoll clamps an overflowing value and reports it only through errno, which it does not
    // reset on success, so an old error must be cleared first.
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && errno == 0;
}

// The two flags are handled first because they take no value; any other option consumes the next
// argument. An unknown name or a rejected value matches none of the tests and reaches the final
// return false. By then earlier options are already stored, so the caller must not use them after
// a failure. A repeated option overrides the earlier one.
bool ParseArguments(int argc, char** argv, SimulatedStageOptions& options, bool& silent)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--silent") {
            silent = true;
            continue;
        }
        if (option == "--ignore-moves") {
            options.IgnoreMoves = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        long long steps = 0;
        if (option == "--axes" && ParseAxes(value, options)) continue;
        if (option == "--steps-per-um" && ParseNumber(value, options.StepsPerMicron)) continue;
        if (option == "--x-steps-per-um" && ParseNumber(value, options.XStepsPerMicron)) continue;
        if (option == "--y-steps-per-um" && ParseNumber(value, options.YStepsPerMicron)) continue;
        // The upper bound keeps the cast to int from changing the value. Zero is accepted, but -1
        // (never) is not, being the default already.
        if (option == "--silent-after-moves" && ParseInteger(value, steps) && steps >= 0 && steps <= INT_MAX) {
            options.SilentAfterMoves = static_cast<int>(steps);
            continue;
        }
        if (option == "--speed" && ParseNumber(value, options.StepsPerSecond)) continue;
        if (option == "--position" && ParseInteger(value, steps)) {
            options.InitialSteps = steps;
            continue;
        }
        // Unlike the move count above, -1 is allowed here and means every position query.
        if (option == "--non-numeric" && ParseInteger(value, steps) && steps >= -1 && steps <= INT_MAX) {
            options.NonNumericPositionReplies = static_cast<int>(steps);
            continue;
        }
        if (option == "--reply-delay" && ParseInteger(value, steps) && steps >= 0) {
            options.ReplyDelay = std::chrono::milliseconds(steps);
            continue;
        }
        if (option == "--state-file") {
            options.StateFilePath = value;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Environment defaults come first so that command line options replace them.
    SimulatedStageOptions options = SimulatedStageOptions::FromEnvironment();
    bool silent = false;
    if (!ParseArguments(argc, argv, options, silent)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // Signals are taken one at a time below; blocked before the serving thread starts
    // so that it never receives them.
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&signals, signal);
    // sigwait needs these signals blocked; unblocked, their default action would end the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        SimulatedStageController controller(options);
        // Set before the path is printed, so a program that waits for the path meets the
        // controller already silent.
        controller.SetSilent(silent);
        std::printf("%s\n", controller.SlavePath().c_str());
        // Output to a pipe or $(...) is buffered, and the loop below does not end by itself, so
        // without the flush the reader would not get the path.
        std::fflush(stdout);
        for (;;) {
            int signal = 0;
            sigwait(&signals, &signal);
            if (signal == SIGUSR1) {
                // The local flag starts from --silent, so with that option the first SIGUSR1
                // passes false.
                silent = !silent;
                controller.SetSilent(silent);
            } else if (signal == SIGUSR2) {
                // The loop goes on after this; the process still waits for a stopping signal.
                controller.CloseTerminal();
            } else {
                // SIGINT, SIGTERM and SIGHUP end here, and returning runs the controller's
                // destructor, which the signals' default action would skip.
                return 0;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrava-simstage: %s\n", error.what());
        return 1;
    }
}
