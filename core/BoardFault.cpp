/*
 * Builds the fault wording in layers: the parking warning uses WithCause, which appends Describe's
 * text only for a nonzero status.
 */
#include "core/BoardFault.h"

std::string BoardFault::Describe() const
{
    // An empty Call with status -5 reads "a board call returned status -5".
    std::string said =
        (Call.empty() ? std::string("a board call") : Call) + " returned status " + std::to_string(Status);
    if (!Text.empty()) said += ": " + Text;
    return said;
}

std::string WithCause(const std::string& what, const BoardFault& fault)
{
    return fault.Present() ? what + " (" + fault.Describe() + ")" : what;
}

std::string MirrorsNotParkedAtStart(const BoardFault& fault)
{
    return "Warning: the mirrors could not be parked at start: " +
           WithCause("the board refused the output write", fault) + ".";
}
