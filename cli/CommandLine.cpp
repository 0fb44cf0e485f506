/*
 * Turns the argument list into either one CommandLineOptions or one error text. The first word may
 * pick the command; a single loop then takes the arguments through a cursor, and the helpers for
 * options with a value take that value from the same cursor. A helper reports failure by filling
 * `error`, which stops the loop, so the first problem met is the one returned. Rules that join
 * several options wait until the loop ends, since the partner may come later on the line.
 */
#include "cli/CommandLine.h"

#include "core/ExportFileNames.h"
#include "core/ScanModes.h"
#include "core/SettingKeys.h"
#include "core/ZStep.h"
#include "files/FileFormats.h"

#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <set>

namespace {

// Refers to the caller's vector and so must not outlive it. Take does not check for the end: test
// AtEnd first, as TakeValue and the main loop do.
struct ArgumentCursor {
    const std::vector<std::string>& arguments;
    size_t next = 0;
    bool AtEnd() const { return next >= arguments.size(); }
    const std::string& Take() { return arguments[next++]; }
};

// from_chars accepts no leading space or plus sign and fails on an empty text. Comparing ptr with
// the end refuses trailing text: "12x" stops at the x. A number too large for an int is refused
// and leaves `value` as it was.
bool ParseInt(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// strtod stops at the first character it cannot use, so the end pointer must have reached the end
// of the text: "5s" is refused. NaN is refused as well, since it is not above 0. `value` is
// overwritten even when the result is false.
bool ParsePositiveDouble(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && value > 0.0;
}

// Zero and negative numbers pass, and the caller applies its own range. isfinite keeps out "inf"
// and "nan", which strtod reads as numbers.
bool ParseDouble(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

// A Z step in micrometres: downwards too, never finer than the finest step
// (the key's limits bound it from above).
bool ParseZStep(const std::string& text, std::optional<double>& step)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const SettingKey& key = *FindSettingKey("ZSTACK", "ZSTEPMICRONS");
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) return false;
    // The finest step is compared without the sign, the key's limits with it: -0.5 counts as 0.5
    // in the first test and as -0.5 in the other two. A refused value leaves `step` unset or as it
    // was.
    if (std::abs(value) < MinZStepMicrons || value < key.Min || value > key.Max) return false;
    step = UsableZStep(value);
    return true;
}

bool ParseZoom(const std::string& text, ZoomRectangle& zoom)
{
    int values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == 3;
        // The first three parts must be followed by a comma and the fourth must not, so three
        // numbers and five numbers both fail here.
        if (last != (comma == std::string::npos)) return false;
        const std::string part = text.substr(start, last ? std::string::npos : comma - start);
        if (!ParseInt(part, values[i])) return false;
        // After the fourth part `comma` is npos and this wraps round to 0, but the loop ends
        // before `start` is read again.
        start = comma + 1;
    }
    // Top and bottom may be equal because the edges are inclusive: 100,50,300,50 is a region one
    // line high.
    zoom = {values[0], values[1], values[2], values[3]};
    // A region one pixel wide has no width to scan.
    return zoom.right > zoom.left && zoom.bottom >= zoom.top && zoom.left >= 0 && zoom.top >= 0;
}

// Takes the value of an option that needs one; sets `error` when it is missing.
bool TakeValue(ArgumentCursor& cursor, const std::string& option, std::string& value, std::string& error)
{
    if (cursor.AtEnd()) {
        error = option + " needs a value";
        return false;
    }
    value = cursor.Take();
    return true;
}

// A whole-number option and the setting whose limits it must respect.
struct NumberOption {
    const char* name;
    const char* group;
    const char* element;
    // The AcquireOptions member to fill, so that one parser serves every row of the table.
    std::optional<int> AcquireOptions::*field;
};

// TakesValue and ParseValueOption both search this table, so a new row is enough to have a
// whole-number option parsed. Its group and element must name an existing setting key, because
// ParseNumberOption dereferences the lookup directly. The usage text and the list of options that
// --plan excludes are kept separately.
constexpr NumberOption NumberOptions[] = {
    {"--averages", "", "NUMAVERAGES", &AcquireOptions::averages},
    {"--zarr-version", "", "ZARRVERSION", &AcquireOptions::zarrVersion},
    {"--sections", "ZSTACK", "NUMZSECTIONS", &AcquireOptions::sections},
    {"--step-pixels", "ZSTACK", "NUMPIXELSPERZSTEP", &AcquireOptions::stepPixels},
    {"--lines", "", "LINESCANFRAMEHEIGHT", &AcquireOptions::lines},
};

bool ParseNumberOption(const NumberOption& option, const std::string& value, AcquireOptions& acquire,
                       std::string& error)
{
    // The same key gives the limits for the test and for the message, so the two cannot drift
    // apart.
    const SettingKey& key = *FindSettingKey(option.group, option.element);
    const std::string range =
        std::to_string(static_cast<long long>(key.Min)) + " to " + std::to_string(static_cast<long long>(key.Max));
    int number = 0;
    if (!ParseInt(value, number) || number < key.Min || number > key.Max) {
        error = std::string(option.name) + " " + value + ": a whole number from " + range + " is needed";
        return false;
    }
    acquire.*option.field = number;
    return true;
}

// "PFI0", "PFI0:rising", "pfi3:falling".
bool ParseTrigger(const std::string& value, AcquireOptions& acquire)
{
    // Without a colon, find returns npos: the whole value is then the terminal and the edge is
    // rising. "PFI0:" has a colon but an empty edge, which is refused below.
    const std::size_t colon = value.find(':');
    std::string terminal = value.substr(0, colon);
    const std::string edge = colon == std::string::npos ? "rising" : value.substr(colon + 1);
    for (char& c : terminal) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Four or five characters in all, which means one or two digits after PFI. Only the terminal
    // was put in upper case, so "pfi3:falling" gives PFI3 with a falling edge, while
    // "PFI3:Falling" is refused.
    const bool pfi = terminal.size() > 3 && terminal.size() <= 5 && terminal.compare(0, 3, "PFI") == 0 &&
                     terminal.find_first_not_of("0123456789", 3) == std::string::npos;
    if (!pfi || (edge != "rising" && edge != "falling")) return false;
    acquire.triggerTerminal = terminal;
    acquire.triggerFalling = edge == "falling";
    return true;
}

// "3" or "port0/line3": a line of port 0 within the clock keys' limits.
bool ParsePortLine(const std::string& value, int& line)
{
    const std::string prefix = "port0/line";
    // Only this exact prefix is cut off. Anything else must be a bare number, so "port1/line3"
    // fails in ParseInt.
    const std::string number = value.rfind(prefix, 0) == 0 ? value.substr(prefix.size()) : value;
    // The frame clock's key sets the highest line for the line clock and the auxiliary inputs too,
    // as they all come through here.
    const SettingKey& key = *FindSettingKey("CLOCKS", "FRAMELINE");
    return ParseInt(number, line) && line >= 0 && line <= key.Max;
}

// "5" or "2,port0/line5": one to four port-0 lines.
bool ParsePortLines(const std::string& value, std::array<int, 4>& lines)
{
    lines.fill(-1);
    std::size_t count = 0, from = 0;
    for (;;) {
        const std::size_t comma = value.find(',', from);
        // The count is tested before lines[count++] is evaluated, so a fifth line is refused
        // without writing past the array. For the last part `comma` is npos, and substr shortens
        // the huge length to what is left. "2,port0/line5" gives 2, 5, -1, -1; "5," fails on its
        // empty second part.
        if (count == lines.size() || !ParsePortLine(value.substr(from, comma - from), lines[count++])) return false;
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

// Checks and stores the value of an option that TakesValue has accepted. Every branch that returns
// false must fill `error`, because ParseCommandLine ignores the result and looks only at the text.
bool ParseValueOption(const std::string& option, const std::string& value, AcquireOptions& acquire, std::string& error)
{
    for (const NumberOption& number : NumberOptions) {
        if (option == number.name) return ParseNumberOption(number, value, acquire, error);
    }
    if (option == "--out") {
        // Tested before the file type, whose message repeats the name: a newline in it would break
        // that message up.
        if (HasControlCharacter(value)) {
            error = "--out: the name holds a control character (a newline, a tab, ...); give a name without one";
            return false;
        }
        if (!kestrava::SavesAcquisition(value)) {
            error = "--out " + value + ": a TIFF file name is needed (" + kestrava::AcquisitionNamesList(false) +
                    "), or an OME-Zarr store's (" + kestrava::AcquisitionNamesList(true) + ")";
            return false;
        }
        acquire.outputFile = value;
    } else if (option == "--plan") {
        if (value.empty() || HasControlCharacter(value)) {
            error = "--plan: the name of a plan file (JSON) is needed";
            return false;
        }
        acquire.planFile = value;
    } else if (option == "--mode") {
        if (!ScanModeNamed(value)) {
            error = "--mode " + value + ": one of " + ScanModeCommandNames(", ") + " is needed";
            return false;
        }
        acquire.mode = value;
        // Tells a typed --mode xy from the default xy. CheckFreeScanMode may replace the default
        // but must refuse the typed one.
        acquire.modeGiven = true;
    } else if (option == "--path") {
        std::string why;
        // The file is read during parsing, so a bad path file is reported like any other wrong
        // option value, before a command starts. --points does the same.
        if (!ReadScanPathFile(value, acquire.path, why)) {
            error = "--path " + value + ": " + why;
            return false;
        }
        acquire.pathFile = value;
    } else if (option == "--points") {
        std::string why;
        if (!ReadScanPointsFile(value, acquire.points, why)) {
            error = "--points " + value + ": " + why;
            return false;
        }
        acquire.pointsFile = value;
    } else if (option == "--layout") {
        if (value != "ome" && value != "imagej") {
            error = "--layout " + value + ": ome or imagej is needed";
            return false;
        }
        // Both names set the optional, so --layout ome differs from giving no --layout at all.
        acquire.imageJLayout = value == "imagej";
    } else if (option == "--step-um") {
        // The limits in the message are written out by hand, while ParseZStep takes them from
        // MinZStepMicrons and the setting key. Change them together.
        if (!ParseZStep(value, acquire.stepMicrons)) {
            error =
                "--step-um " + value + ": a step in micrometres is needed, at least 0.01 and at most 1000 either way";
            return false;
        }
    } else if (option == "--trigger") {
        if (!ParseTrigger(value, acquire)) {
            error = "--trigger " + value + ": a PFI terminal is needed, with :rising or :falling if you like, for "
                                           "example --trigger PFI0:falling";
            return false;
        }
    } else if (option == "--frame-clock" || option == "--line-clock") {
        // Parsed into a local first, so the clock's optional is set only by a valid line. The "0
        // to 31" in the message is fixed text, whereas the test uses the key's maximum.
        int line = -1;
        if (!ParsePortLine(value, line)) {
            error = option + " " + value + ": a line of port 0 is needed, 0 to 31 (3 or port0/line3)";
            return false;
        }
        (option == "--frame-clock" ? acquire.frameClockLine : acquire.lineClockLine) = line;
    } else if (option == "--aux-inputs") {
        std::array<int, 4> lines{};
        if (!ParsePortLines(value, lines)) {
            error = option + " " + value + ": one to four lines of port 0 are needed, 0 to 31 (5 or 2,port0/line5)";
            return false;
        }
        acquire.auxInputLines = lines;
    } else if (option == "--trigger-timeout") {
        const SettingKey& key = *FindSettingKey("TRIGGER", "TIMEOUT");
        // ParseDouble rather than ParsePositiveDouble, because 0 is a valid answer here and means
        // to wait without a limit.
        double seconds = 0;
        if (!ParseDouble(value, seconds) || !(seconds >= key.Min && seconds <= key.Max)) {
            error = "--trigger-timeout " + value + ": a number of seconds from " + SettingLimitsText(key) +
                    " is needed (0: wait until stopped)";
            return false;
        }
        acquire.triggerTimeoutSeconds = seconds;
    } else if (option == "--timeout") {
        if (!ParsePositiveDouble(value, acquire.timeoutSeconds)) {
            error = "--timeout " + value + ": a number of seconds above 0 is needed";
            return false;
        }
    } else {
        // Reached for --zoom only because TakesValue lets no other name through. An option added
        // there without a branch of its own above would be read as a zoom region.
        ZoomRectangle zoom;
        if (!ParseZoom(value, zoom)) {
            error = "--zoom " + value +
                    ": L,T,R,B is needed with 0<=L<R and 0<=T<=B, for example --zoom "
                    "100,100,300,300";
            return false;
        }
        // Repeating --zoom adds a region each time. Repeating an option that stores a single value
        // keeps the last one.
        acquire.zooms.push_back(zoom);
    }
    return true;
}

// --path asks for a path line scan, --points for a point scan; the mode, when
// given, must be that one.
std::string CheckFreeScanMode(AcquireOptions& acquire)
{
    // Looked up once, before the mode can change. The flags below describe the mode as typed or
    // defaulted, and they stay true because the function returns as soon as it assigns a new mode.
    const ScanModeTraits* mode = ScanModeNamed(acquire.mode);
    const struct {
        const std::string& file;
        bool modeIsIt;
        const char* option;
        const char* modeName;
        const char* what;
    } choices[] = {{acquire.pathFile, mode && mode->FollowsPath, "--path", "path", "the path's points"},
                   {acquire.pointsFile, mode && mode->VisitsPoints, "--points", "points", "the points and dwells"}};
    if (!acquire.pathFile.empty() && !acquire.pointsFile.empty()) return "--path and --points: give one of them";
    for (const auto& c : choices) {
        // What remains is a file whose mode is not the current one. With --path alone the mode is
        // the default xy and becomes "path"; with --mode xy --path FILE the user typed a
        // conflicting mode and gets an error.
        if (c.file.empty() || c.modeIsIt) continue;
        if (acquire.modeGiven) return std::string(c.option) + " is for --mode " + c.modeName + ", not --mode " + acquire.mode;
        acquire.mode = c.modeName;
        return {};
    }
    // The opposite case: the mode was chosen but its file is missing, as in --mode points without
    // --points.
    for (const auto& c : choices)
        if (c.file.empty() && c.modeIsIt)
            return std::string("--mode ") + c.modeName + " needs " + c.option + " FILE, " + c.what;
    return {};
}

// Separates options that consume the next argument from unknown ones, before anything is taken
// from the cursor. A name missing here is reported as unknown even if ParseValueOption has a
// branch for it.
bool TakesValue(const std::string& option)
{
    for (const NumberOption& number : NumberOptions) {
        if (option == number.name) return true;
    }
    return option == "--out" || option == "--plan" || option == "--mode" || option == "--layout" || option == "--timeout" ||
           option == "--zoom" || option == "--step-um" || option == "--trigger" || option == "--trigger-timeout" ||
           option == "--frame-clock" || option == "--line-clock" || option == "--path" ||
           option == "--points" || option == "--aux-inputs";
}

// --socket PATH and --port N of serve (and of the window with --serve).
bool ParseServeOption(const std::string& option, ArgumentCursor& cursor, ServeOptions& serve, std::string& error)
{
    std::string value;
    // `error` must be empty on entry, since the result at the end is read from it. The main loop
    // ensures this by stopping at the first error.
    if (!TakeValue(cursor, option, value, error)) return false;
    if (option == "--socket") {
        if (value.empty()) error = "--socket needs a path";
        serve.socketPath = value;
    } else if (!ParseInt(value, serve.port) || serve.port < 1 || serve.port > 65535) {
        error = "--port " + value + ": a port number from 1 to 65535 is needed";
    }
    return error.empty();
}

bool IsServeOption(const std::string& argument) { return argument == "--socket" || argument == "--port"; }

// The flags assign and return true in one statement. An unknown name is refused before TakeValue
// runs, so "--foo" at the end of the line is called unknown and not short of a value.
bool ParseAcquireOption(const std::string& option, ArgumentCursor& cursor, AcquireOptions& acquire, std::string& error)
{
    if (option == "--hires") return acquire.hiRes = true;
    if (option == "--overwrite") return acquire.overwrite = true;
    if (option == "--auto-phase") return acquire.autoPhase = true;
    if (!TakesValue(option)) {
        error = "unknown option: " + option;
        return false;
    }
    std::string value;
    return TakeValue(cursor, option, value, error) && ParseValueOption(option, value, acquire, error);
}

// The version for convert goes into CommandLineOptions itself. The acquire option of the same name
// goes through NumberOptions into AcquireOptions, where it can stay unset.
void ParseConvertZarrVersion(ArgumentCursor& cursor, CommandLineOptions& options, std::string& error)
{
    std::string value;
    if (!TakeValue(cursor, "--zarr-version", value, error)) return;
    if (value != "2" && value != "3") {
        error = "--zarr-version " + value + ": 2 (NGFF 0.4) or 3 (NGFF 0.5, sharded) is needed";
        return;
    }
    options.zarrVersion = value == "2" ? 2 : 3;
}

// `isCommand` is needed because Window is also the answer for a word that names no command. The
// caller must know whether the word was used up.
ProgramCommand CommandOf(const std::string& word, bool& isCommand)
{
    isCommand = true;
    if (word == "acquire") return ProgramCommand::Acquire;
    if (word == "serve") return ProgramCommand::Serve;
    if (word == "info") return ProgramCommand::Info;
    if (word == "convert") return ProgramCommand::Convert;
    isCommand = false;
    return ProgramCommand::Window;
}

// Checks what a single argument cannot show: missing files and options that exclude each other.
// Returns an empty text when all is well. Help needs none of it, so "acquire --help" is accepted
// without --out.
std::string CheckFileCount(const CommandLineOptions& options)
{
    if (options.command == ProgramCommand::Help) return {};
    if (options.command == ProgramCommand::Info && options.files.size() != 1) return "info needs exactly one FILE";
    if (options.command == ProgramCommand::Convert && options.files.size() != 2)
        return "convert needs INPUT and OUTPUT";
    if (options.command == ProgramCommand::Acquire && options.acquire.outputFile.empty())
        return "acquire needs --out NAME.tif";
    if (options.acquire.stepPixels && options.acquire.stepMicrons)
        return "--step-pixels and --step-um both set the Z step: give one of them";
    const AcquireOptions& a = options.acquire;
    // The optionals are tested for being set, not for their value, so even --averages 1 conflicts
    // with a plan. A new option that describes the scan itself belongs both in this test and in
    // the message.
    if (!a.planFile.empty() && (a.mode != "xy" || a.hiRes || a.averages || a.sections || a.stepPixels ||
                                a.stepMicrons || a.lines || !a.zooms.empty() || a.autoPhase))
        return "--plan: the plan says what each scan is (its metadata.kestrava); leave out --mode, --hires, "
               "--averages, --sections, --step-pixels, --step-um, --lines, --zoom and --auto-phase";
    return {};
}

} // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLineOptions options;
    ArgumentCursor cursor{arguments};
    std::string error;
    if (!cursor.AtEnd()) {
        bool isCommand = false;
        // Only the first argument can name a command. "--simulate acquire" stays with the window
        // and ends in "unknown argument: acquire". The word is taken off the cursor only if it was
        // a command; otherwise the loop reads it as an ordinary argument.
        const ProgramCommand command = CommandOf(arguments[0], isCommand);
        if (isCommand) {
            options.command = command;
            cursor.Take();
        }
    }
    // Some arguments change the command, and those after them are judged by the new one: after
    // --list-devices, --serve is an unknown option. The order of the tests matters as well. The
    // acquire branch takes whatever reaches it, so options shared with other commands must be
    // tested above it.
    while (!cursor.AtEnd() && error.empty()) {
        const std::string argument = cursor.Take();
        const bool fileCommand = options.command == ProgramCommand::Info || options.command == ProgramCommand::Convert;
        // Names are kept in the order given, which is how convert tells INPUT, files[0], from
        // OUTPUT, files[1].
        if (fileCommand && argument.rfind("--", 0) != 0)
            options.files.push_back(argument);
        else if (argument == "--simulate")
            options.simulate = true;
        else if (argument == "--daq-library")
            TakeValue(cursor, argument, options.daqLibraryPath, error);
        else if (argument == "--version")
            options.command = ProgramCommand::Version;
        else if (argument == "--help" || argument == "-h")
            options.command = ProgramCommand::Help;
        else if (argument == "--list-devices" && options.command == ProgramCommand::Window)
            options.command = ProgramCommand::ListDevices;
        else if (argument == "--serve" && options.command == ProgramCommand::Window)
            options.serve.enabled = true;
        else if (IsServeOption(argument) &&
                 (options.command == ProgramCommand::Serve || options.command == ProgramCommand::Window))
            ParseServeOption(argument, cursor, options.serve, error);
        else if (argument == "--defaults" &&
                 (options.command == ProgramCommand::Acquire || options.command == ProgramCommand::Serve))
            options.defaults = true;
        else if (options.command == ProgramCommand::Acquire)
            ParseAcquireOption(argument, cursor, options.acquire, error);
        else if (fileCommand && argument == "--overwrite")
            options.overwrite = true;
        else if (options.command == ProgramCommand::Convert && argument == "--zarr-version")
            ParseConvertZarrVersion(cursor, options, error);
        else
            error = (argument.rfind("-", 0) == 0 ? "unknown option: " : "unknown argument: ") + argument;
    }
    if (error.empty()) error = CheckFileCount(options);
    if (error.empty() && options.command == ProgramCommand::Acquire) error = CheckFreeScanMode(options.acquire);
    // An empty path and a port of -1 mean that the option was not given. Testing after the loop
    // allows --socket to stand before --serve.
    if (error.empty() && options.command == ProgramCommand::Window && !options.serve.enabled &&
        (!options.serve.socketPath.empty() || options.serve.port >= 0))
        error = "--socket and --port need --serve";
    // Set whatever the user typed, so later code can look at `enabled` alone for both the serve
    // command and the window.
    if (options.command == ProgramCommand::Serve) options.serve.enabled = true;
    if (!error.empty()) return {std::nullopt, error};
    return {options, {}};
}

std::string UsageText()
{
    // Only the mode names are generated, from the same list that the --mode error uses. The other
    // options are plain text and must be edited here when the parser changes.
    return "usage:\n"
           "  kestrava [--simulate] [--daq-library PATH] [--serve [--socket PATH] [--port N]]\n"
           "  kestrava --list-devices [--simulate] [--daq-library PATH]\n"
           "  kestrava acquire [--simulate] [--daq-library PATH] --out NAME.tif|NAME.ome.zarr\n"
           "                   [--layout ome|imagej] [--mode " +
           ScanModeCommandNames("|") +
           "] [--hires] [--averages N] [--sections N]\n"
           "                   [--step-pixels N | --step-um X] [--lines N] [--zoom L,T,R,B]... [--overwrite]\n"
           "                   [--zarr-version 2|3]\n"
           "                   [--defaults] [--auto-phase] [--timeout SECONDS]\n"
           "                   [--trigger PFIn[:rising|falling]] [--trigger-timeout SECONDS]\n"
           "                   [--frame-clock LINE] [--line-clock LINE] [--aux-inputs LINE[,LINE...]]\n"
           "                   [--path FILE | --points FILE]\n"
           "  kestrava acquire [--simulate] [--daq-library PATH] --plan PLAN.json --out NAME.ome.zarr|NAME.tif\n"
           "                   [--layout ome|imagej] [--overwrite] [--defaults] [--timeout SECONDS]\n"
           "  kestrava serve [--simulate] [--daq-library PATH] [--socket PATH] [--port N] [--defaults]\n"
           "  kestrava info FILE\n"
           "  kestrava convert INPUT OUTPUT [--overwrite] [--zarr-version 2|3]\n"
           "  kestrava --help | --version\n";
}
