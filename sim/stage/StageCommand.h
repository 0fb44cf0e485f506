// The command lines the simulated Prior controller understands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class StageCommandKind {
    Empty,          // a blank line, as left by a CR LF line end: ignored
    QueryZ,         // "PZ": answer the Z position in steps
    MoveZRelative,  // "U n": move n steps (negative: down), answer "R" when there
    TriggerSetup,   // the ProScan III trigger set-up commands: answer "0"
    QueryXY,        // "PS": answer the X and Y positions in steps, "x,y"
    QueryAll,       // "P": answer "x,y,z"
    MoveXYAbsolute, // "G x,y": move X and Y to these steps, answer "R" when there
    SetSpeed,       // "SMS n": the XY speed in percent of the top speed (1 to 100), answer "0"
    QuerySpeed,     // "SMS": answer the XY speed in percent
    BadArguments,   // a known command with arguments it cannot take
    Unknown,
};

struct StageCommand {
    StageCommandKind Kind = StageCommandKind::Empty;
    std::int64_t Steps = 0;    // MoveZRelative; the speed of SetSpeed
    std::int64_t X = 0, Y = 0; // MoveXYAbsolute
};

// Names are matched without regard to case; arguments follow a space or a comma.
StageCommand ParseStageCommand(std::string_view line);

// The reply lines for errors, in the controller's "E,<code>" form. The codes are this
// simulator's own: 1 for a command it does not know, 2 for unusable arguments.
inline const std::string UnknownCommandReply = "E,1";
inline const std::string BadArgumentsReply = "E,2";
// What a controller that is not well answers a position query with (a fault the
// simulator can be started with): a line that is not a number.
inline const std::string NotAPositionReply = "?";
