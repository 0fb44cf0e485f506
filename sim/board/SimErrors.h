// Status codes of the simulated board and their texts. The board answers every
// failure with a negative status, like the vendor library, and keeps the detail
// of the last one (which channel, which rate) for DAQmxGetExtendedErrorInfo.
#pragma once

#include <cstdint>
#include <string>

namespace simboard {

enum SimStatus : std::int32_t {
    Ok = 0,
    ErrInvalidTask = -209001,
    ErrDeviceNotFound = -209002,
    ErrChannelNotFound = -209003,
    ErrTerminalConfig = -209004,
    ErrRangeUnsupported = -209005,
    ErrRateTooHigh = -209006,
    ErrRateTooLow = -209007,
    ErrInvalidTerminal = -209008,
    ErrOutputUnderflow = -209009,
    ErrInputOverflow = -209010,
    ErrWriteBufferFull = -209011,
    ErrReadTimeout = -209012,
    ErrNotSupported = -209013,
    ErrInjectedFault = -209014,
    ErrInvalidArgument = -209015,
    ErrBufferTooSmall = -209016,
    ErrChannelKind = -209017,
    ErrResourceReserved = -209018,
    ErrNoChannels = -209019,
    ErrNoDataWritten = -209020,
    ErrValueOutOfRange = -209021,
    ErrProfile = -209022,
    ErrTaskRunning = -209023,
    ErrInternal = -209024,
};

// The fixed text of a status: every value gives a text, unknown ones a generic one.
std::string StatusText(std::int32_t status);

// Records a failure with its detail and returns the status, so callers can write
// `return Fail(ErrChannelNotFound, "Dev1/ai9")`.
std::int32_t Fail(std::int32_t status, const std::string& detail = {});

// Text of the last failure: its fixed text and the detail on a second line.
std::string LastErrorText();
void ClearLastError();

// Copies text into a caller's C string buffer the way the library does: size 0
// asks for the size needed (returned as a positive value); a short buffer gets
// the truncated text and an error.
std::int32_t CopyText(const std::string& text, char* buffer, std::uint32_t bufferSize);

} // namespace simboard
