// The stage controller's position replies: any text is either a step count or refused.
#include <cstdint>
#include <string_view>

#include "devices/StagePositionReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ParseStepPosition(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
