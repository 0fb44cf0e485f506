#include "sim/board/SimErrors.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace simboard {
namespace {

struct StatusEntry {
    std::int32_t status;
    const char* text;
};

constexpr StatusEntry kTexts[] = {
    {Ok, "No error."},
    {ErrInvalidTask, "Task handle is invalid: the task does not exist or has been cleared."},
    {ErrDeviceNotFound, "Device name is not known to the simulated board."},
    {ErrChannelNotFound, "Physical channel does not exist on this device."},
    {ErrTerminalConfig, "Requested input terminal configuration is not supported by this channel."},
    {ErrRangeUnsupported, "Requested voltage range is beyond what the channel supports."},
    {ErrRateTooHigh, "Sample clock rate is above the maximum this device supports for the task."},
    {ErrRateTooLow, "Sample clock rate is below the minimum the timebase can divide down to."},
    {ErrInvalidTerminal, "The terminal is not valid on this device."},
    {ErrOutputUnderflow, "Output underflow: the generation reached samples that had not been written yet, because the "
                         "program did not write new data fast enough. The task has stopped."},
    {ErrInputOverflow, "Input buffer overflow: samples were acquired faster than they were read and some were lost. "
                       "The task has stopped acquiring."},
    {ErrWriteBufferFull, "Not all samples could be written: the output buffer has no more free space."},
    {ErrReadTimeout, "The requested number of samples did not arrive before the timeout."},
    {ErrNotSupported, "This operation is not supported by the simulated board."},
    {ErrInjectedFault, "Simulated failure: this call was told to fail by fault injection."},
    {ErrInvalidArgument, "An argument is missing or invalid."},
    {ErrBufferTooSmall, "The buffer is too small for the text; it was truncated."},
    {ErrChannelKind, "The property or operation does not apply to the kind of channel in this task."},
    {ErrResourceReserved, "The resource is in use by another running task."},
    {ErrNoChannels, "The task has no channels."},
    {ErrNoDataWritten, "Generation cannot start: no data has been written to the output buffer."},
    {ErrValueOutOfRange, "A value to write lies outside the channel's range."},
    {ErrProfile, "The simulated board profile could not be loaded."},
    {ErrTaskRunning, "The setting cannot be changed while the task runs."},
    {ErrInternal, "Internal error in the simulated board."},
};

// Not recursive: code that holds it must not call Fail, LastErrorText or ClearLastError.
// StatusText takes no lock, so Fail can call it while holding this.
std::mutex lastErrorMutex;
std::string lastError;

} // namespace

std::string StatusText(std::int32_t status)
{
    for (const auto& entry : kTexts)
        if (entry.status == status) return entry.text;
    if (status > 0) return "Warning " + std::to_string(status) + " from the simulated board.";
    return "Unknown error code " + std::to_string(status) + " from the simulated board.";
}

// With ErrChannelNotFound and "Dev1/ai9" the stored text has three lines: the fixed text,
// "Dev1/ai9" and "Status Code: -209003". An empty detail leaves out the middle line.
std::int32_t Fail(std::int32_t status, const std::string& detail)
{
    std::lock_guard lock(lastErrorMutex);
    lastError = StatusText(status);
    if (!detail.empty()) lastError += "\n" + detail;
    lastError += "\nStatus Code: " + std::to_string(status);
    return status;
}

std::string LastErrorText()
{
    std::lock_guard lock(lastErrorMutex);
    return lastError;
}

void ClearLastError()
{
    std::lock_guard lock(lastErrorMutex);
    lastError.clear();
}

std::int32_t CopyText(const std::string& text, char* buffer, std::uint32_t bufferSize)
{
    const auto needed = static_cast<std::int32_t>(text.size() + 1);
    // Comes before the null check so a size query may pass a null buffer, and before bufferSize -
    // 1, which would wrap around at 0.
    if (bufferSize == 0) return needed;
    if (buffer == nullptr) return Fail(ErrInvalidArgument, "null text buffer");
    const std::size_t n = std::min<std::size_t>(text.size(), bufferSize - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    // For "abc", size 4 fits and gives Ok; size 3 stores "ab" plus the terminator and gives
    // ErrBufferTooSmall. That status bypasses Fail, so the stored error text survives a short
    // buffer.
    return n < text.size() ? ErrBufferTooSmall : Ok;
}

} // namespace simboard
