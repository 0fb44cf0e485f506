// Symbols the simulated board library exports; everything else is hidden.
#pragma once

#define KESTRAVA_SIM_EXPORT __attribute__((visibility("default")))
