// Conversion of the board's raw input samples into the program's codes: units
// of 10 V / ADCMaxValue whatever range the input runs at, so images from
// different gains compare directly. Plain functions over plain data, so the
// drain of every timer tick and its benchmark share one definition.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

struct SampleScaling {
    double offsetVolts = 0.0;     // c0: volts = c0 + c1 x raw
    double voltsPerRaw = 1.0;     // c1
    float codesPerVolt = 3276.7f; // float32 of ADCMaxValue / 10
    float maxCode = 32766.0f;     // ADCMaxValue - 1
    float minCode = -32767.0f;    // ADCMinValue + 1
};

// The codes are stored as 16-bit values: a board with more than 16 bits would
// otherwise produce codes that wrap round to the opposite sign.
inline SampleScaling MakeSampleScaling(float c0, float c1, std::int32_t adcMaxValue, std::int32_t adcMinValue)
{
    SampleScaling s;
    s.offsetVolts = c0;
    s.voltsPerRaw = c1;
    s.codesPerVolt = static_cast<float>(adcMaxValue / 10.0);
    s.maxCode = static_cast<float>(
        std::min<std::int64_t>(std::int64_t{adcMaxValue} - 1, std::numeric_limits<std::int16_t>::max()));
    s.minCode = static_cast<float>(
        std::max<std::int64_t>(std::int64_t{adcMinValue} + 1, std::numeric_limits<std::int16_t>::min()));
    return s;
}

// Rounds half to even a float that already lies within the 16-bit range.
// Adding and taking away 1.5 x 2^23 leaves it rounded by the floating-point
// unit's nearest-even mode; unlike a call to nearbyint, the compiler can turn
// this into vector code, which the drain of a 4 MS/s stream needs.
inline float RoundHalfToEven(float v)
{
    constexpr float shifter = 12582912.0f; // 1.5 x 2^23
    return (v + shifter) - shifter;
}

// Formed in double, held as float32, limited, then rounded half to even, as
// the codes have always been made.
inline std::int16_t RawSampleToCode(std::int16_t raw, const SampleScaling& s)
{
    float v = static_cast<float>((s.offsetVolts + s.voltsPerRaw * raw) * static_cast<double>(s.codesPerVolt));
    v = v <= s.maxCode ? v : s.maxCode; // also catches NaN from a broken coefficient
    v = v < s.minCode ? s.minCode : v;
    return static_cast<std::int16_t>(RoundHalfToEven(v));
}

// Blocks of a fixed length let the compiler turn the conversion into vector
// code at the project's optimisation level; the few values left over are
// converted one by one.
inline void ConvertRawSamples(const std::int16_t* __restrict raw, std::int16_t* __restrict codes, std::size_t count,
                              const SampleScaling& scaling)
{
    const SampleScaling s = scaling;
    constexpr std::size_t Block = 64;
    const std::size_t whole = count - count % Block;
    for (std::size_t i = 0; i < whole; i += Block)
        for (std::size_t k = 0; k < Block; ++k) codes[i + k] = RawSampleToCode(raw[i + k], s);
    for (std::size_t i = whole; i < count; ++i) codes[i] = RawSampleToCode(raw[i], s);
}

// Where the caller's sample buffer stands: the index of the next value, its
// last index, and whether it wraps round when full.
struct SampleBufferCursor {
    std::int64_t next = 0;
    std::int64_t last = -1;
    bool circular = false;
};

// Stores `count` raw values as codes from cursor.next on. A circular buffer
// wraps to index 0 after its last index; any other buffer stops storing once
// full and the rest of the values are dropped. Runs up to the end of the buffer
// are converted in one pass.
inline void StoreSamples(const std::int16_t* raw, std::int64_t count, std::int16_t* buffer, SampleBufferCursor& cursor,
                         const SampleScaling& s)
{
    while (count > 0 && cursor.next <= cursor.last) {
        const std::int64_t run = std::min(count, cursor.last + 1 - cursor.next);
        ConvertRawSamples(raw, buffer + cursor.next, static_cast<std::size_t>(run), s);
        raw += run;
        count -= run;
        cursor.next += run;
        if (cursor.next > cursor.last && cursor.circular) cursor.next = 0;
    }
}
