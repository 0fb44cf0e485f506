// A call of the acquisition board's library that failed, as the engine keeps
// it in a scan's outcome: the entry point, its status code and the library's
// own text. Every face says it the same way (Describe).
#pragma once

#include <cstdint>
#include <string>

struct BoardFault {
    std::string Call;
    std::int32_t Status = 0;
    std::string Text;

    bool Present() const { return Status != 0; }
    // "DAQmxWriteBinaryI16 returned status -200290: The generation has stopped ...".
    std::string Describe() const;
};

// `what` followed by the fault's cause in parentheses, when there is one:
// "the board refused the mirror output (DAQmxWriteBinaryI16 returned ...)".
std::string WithCause(const std::string& what, const BoardFault& fault);

// What every face says when the mirrors could not be parked as the program starts.
std::string MirrorsNotParkedAtStart(const BoardFault& fault);
