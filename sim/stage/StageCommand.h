// The command lines the simulated Prior controller understands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class StageCommandKind {
    Empty,         // a blank line, as left by a CR LF line end: ignored
    QueryZ,        // "PZ": answer the Z position in steps
    MoveZRelative, // "U n": move n steps (negative: down), answer "R" when there
    TriggerSetup,  // the ProScan III trigger set-up commands: answer "0"
    BadArguments,  // a known command with arguments it cannot take
    Unknown,
};

struct StageCommand {
    StageCommandKind Kind = StageCommandKind::Empty;
    std::int64_t Steps = 0; // MoveZRelative only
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
