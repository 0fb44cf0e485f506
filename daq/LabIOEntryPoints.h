// Shorthand used by the acquisition layer's operations to name the entry
// points they need (checked before any call, so no call goes through null).
#pragma once

#include "daq/nidaqmxlib.h"

#define KESTRAVA_ENTRY(name)                                                                                           \
    EntryPointRef { reinterpret_cast<const void*>(daqmx::name), #name }
