#include "cli/CommandLine.h"

#include "core/ScanModes.h"

#include <charconv>
#include <cstdlib>
#include <set>

namespace {

struct ArgumentCursor {
    const std::vector<std::string>& arguments;
    size_t next = 0;
    bool AtEnd() const { return next >= arguments.size(); }
    const std::string& Take() { return arguments[next++]; }
};

bool ParseInt(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool ParsePositiveDouble(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && value > 0.0;
}

bool ParseZoom(const std::string& text, ZoomRectangle& zoom)
{
    int values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == 3;
        if (last != (comma == std::string::npos)) return false;
        const std::string part = text.substr(start, last ? std::string::npos : comma - start);
        if (!ParseInt(part, values[i])) return false;
        start = comma + 1;
    }
    zoom = {values[0], values[1], values[2], values[3]};
    return zoom.right >= zoom.left && zoom.bottom >= zoom.top && zoom.left >= 0 && zoom.top >= 0;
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

bool ParseAcquireOption(const std::string& option, ArgumentCursor& cursor, AcquireOptions& acquire, std::string& error)
{
    if (option == "--hires") return acquire.hiRes = true;
    if (option == "--overwrite") return acquire.overwrite = true;
    std::string value;
    if (!TakeValue(cursor, option, value, error)) return false;
    int number = 0;
    if (option == "--out")
        acquire.outputFile = value;
    else if (option == "--mode" && ScanModeNamed(value))
        acquire.mode = value;
    else if (option == "--layout" && (value == "ome" || value == "imagej"))
        acquire.imageJLayout = value == "imagej";
    else if (option == "--averages" && ParseInt(value, number) && number >= 1)
        acquire.averages = number;
    else if (option == "--sections" && ParseInt(value, number) && number >= 1)
        acquire.sections = number;
    else if (option == "--step-pixels" && ParseInt(value, number) && number >= 1)
        acquire.stepPixels = number;
    else if (option == "--lines" && ParseInt(value, number) && number >= 1)
        acquire.lines = number;
    else if (option == "--timeout" && ParsePositiveDouble(value, acquire.timeoutSeconds)) {
    } else if (option == "--zoom") {
        ZoomRectangle zoom;
        if (!ParseZoom(value, zoom)) {
            error = "--zoom needs L,T,R,B with L<=R and T<=B, for example --zoom 100,100,300,300";
            return false;
        }
        acquire.zooms.push_back(zoom);
    } else {
        error = "unknown option or bad value: " + option + " " + value;
        return false;
    }
    return true;
}

ProgramCommand CommandOf(const std::string& word, bool& isCommand)
{
    isCommand = true;
    if (word == "acquire") return ProgramCommand::Acquire;
    if (word == "info") return ProgramCommand::Info;
    if (word == "convert") return ProgramCommand::Convert;
    isCommand = false;
    return ProgramCommand::Window;
}

std::string CheckFileCount(const CommandLineOptions& options)
{
    if (options.command == ProgramCommand::Info && options.files.size() != 1) return "info needs exactly one FILE";
    if (options.command == ProgramCommand::Convert && options.files.size() != 2)
        return "convert needs INPUT and OUTPUT";
    if (options.command == ProgramCommand::Acquire && options.acquire.outputFile.empty())
        return "acquire needs --out NAME.tif";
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
        const ProgramCommand command = CommandOf(arguments[0], isCommand);
        if (isCommand) {
            options.command = command;
            cursor.Take();
        }
    }
    while (!cursor.AtEnd() && error.empty()) {
        const std::string argument = cursor.Take();
        const bool fileCommand = options.command == ProgramCommand::Info || options.command == ProgramCommand::Convert;
        if (fileCommand && argument.rfind("--", 0) != 0)
            options.files.push_back(argument);
        else if (argument == "--simulate")
            options.simulate = true;
        else if (argument == "--daq-library")
            TakeValue(cursor, argument, options.daqLibraryPath, error);
        else if (argument == "--version")
            options.command = ProgramCommand::Version;
        else if (argument == "--list-devices" && options.command == ProgramCommand::Window)
            options.command = ProgramCommand::ListDevices;
        else if (options.command == ProgramCommand::Acquire)
            ParseAcquireOption(argument, cursor, options.acquire, error);
        else
            error = "unknown argument: " + argument;
    }
    if (error.empty()) error = CheckFileCount(options);
    if (!error.empty()) return {std::nullopt, error};
    return {options, {}};
}

std::string UsageText()
{
    return "usage:\n"
           "  kestrava [--simulate] [--daq-library PATH]\n"
           "  kestrava --list-devices [--simulate] [--daq-library PATH]\n"
           "  kestrava acquire [--simulate] [--daq-library PATH] --out NAME.tif\n"
           "                   [--layout ome|imagej] [--mode xy|xyz|xt|xz] [--hires] [--averages N] [--sections N]\n"
           "                   [--step-pixels N] [--lines N] [--zoom L,T,R,B]... [--overwrite]\n"
           "                   [--timeout SECONDS]\n"
           "  kestrava info FILE\n"
           "  kestrava convert INPUT OUTPUT\n"
           "  kestrava --version\n";
}
