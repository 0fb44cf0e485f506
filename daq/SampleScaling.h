// Conversion of the board's raw input samples into the program's codes: units
// of 10 V / ADCMaxValue whatever range the input runs at, so images from
// different gains compare directly.
#pragma once

#include <cmath>
#include <cstdint>

struct SampleScaling {
    double offsetVolts = 0.0;    // c0: volts = c0 + c1 x raw
    double voltsPerRaw = 1.0;    // c1
    float codesPerVolt = 3276.7f; // float32 of ADCMaxValue / 10
    float maxCode = 32766.0f;    // ADCMaxValue - 1
    float minCode = -32767.0f;   // ADCMinValue + 1
};

inline SampleScaling MakeSampleScaling(float c0, float c1, std::int32_t adcMaxValue, std::int32_t adcMinValue)
{
    SampleScaling s;
    s.offsetVolts = c0;
    s.voltsPerRaw = c1;
    s.codesPerVolt = static_cast<float>(adcMaxValue / 10.0);
    s.maxCode = static_cast<float>(adcMaxValue - 1);
    s.minCode = static_cast<float>(adcMinValue + 1);
    return s;
}

// Formed in double, held as float32, limited, then rounded half to even (the
// default rounding mode), as the codes have always been made.
inline std::int16_t RawSampleToCode(std::int16_t raw, const SampleScaling& s)
{
    float v = static_cast<float>((s.offsetVolts + s.voltsPerRaw * raw) * static_cast<double>(s.codesPerVolt));
    if (!(v <= s.maxCode)) v = s.maxCode; // also catches NaN from a broken coefficient
    if (v < s.minCode) v = s.minCode;
    return static_cast<std::int16_t>(std::nearbyint(v));
}
