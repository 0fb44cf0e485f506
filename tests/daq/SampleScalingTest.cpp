// Raw samples to codes, and their placement in the caller's sample buffer:
// plain functions, checked against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "daq/SampleScaling.h"

namespace {

// volts = raw, one code per volt: the code is the raw value, limited and rounded.
SampleScaling Identity(std::int32_t adcMax, std::int32_t adcMin)
{
    SampleScaling s = MakeSampleScaling(0.0f, 1.0f, adcMax, adcMin);
    s.codesPerVolt = 1.0f;
    return s;
}

TEST(SampleScaling, RoundsHalvesToEven)
{
    SampleScaling s = Identity(32767, -32768);
    s.codesPerVolt = 0.5f;
    const struct {
        std::int16_t raw, code;
    } cases[] = {{1, 0}, {3, 2}, {5, 2}, {7, 4}, {-1, 0}, {-3, -2}, {-5, -2}, {2, 1}};
    for (const auto& c : cases) EXPECT_EQ(RawSampleToCode(c.raw, s), c.code) << "raw " << c.raw;
}

TEST(SampleScaling, LimitsCodesOneShortOfTheDeviceLimits)
{
    const SampleScaling s = Identity(10, -11);
    const struct {
        std::int16_t raw, code;
    } cases[] = {{8, 8}, {9, 9}, {10, 9}, {30000, 9}, {-10, -10}, {-11, -10}, {-32768, -10}};
    for (const auto& c : cases) EXPECT_EQ(RawSampleToCode(c.raw, s), c.code) << "raw " << c.raw;
}

TEST(SampleScaling, SixteenBitBoardGivesCodesOfTenVoltsOverMaxValue)
{
    const SampleScaling s = MakeSampleScaling(0.0f, 10.0f / 32768, 32767, -32768);
    EXPECT_EQ(s.codesPerVolt, static_cast<float>(3276.7));
    const struct {
        std::int16_t raw, code;
    } cases[] = {
        {32767, 32766},   // 32765.99...: the largest code is ADCMaxValue - 1
        {-32768, -32767}, // -32767.0 exactly, at the lower limit
        {16384, 16384},   // 16383.4998 held as float32 is 16383.5, a tie, rounded to even
        {0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(RawSampleToCode(c.raw, s), c.code) << "raw " << c.raw;
    // The offset coefficient is added before scaling: 0.5 V is 1638.35 codes.
    EXPECT_EQ(RawSampleToCode(0, MakeSampleScaling(0.5f, 0.0f, 32767, -32768)), 1638);
}

TEST(SampleScaling, WiderBoardsSaturateInsteadOfWrappingRound)
{
    // An 18-bit board with a small offset: 2.6 V is 34077 codes, beyond what 16 bits hold.
    const float voltsPerRaw = 10.0f / 131072;
    EXPECT_EQ(RawSampleToCode(32767, MakeSampleScaling(0.1f, voltsPerRaw, 131071, -131072)),
              std::numeric_limits<std::int16_t>::max());
    EXPECT_EQ(RawSampleToCode(-32768, MakeSampleScaling(-0.1f, voltsPerRaw, 131071, -131072)),
              std::numeric_limits<std::int16_t>::min());
}

TEST(SampleScaling, BrokenCoefficientGivesTheUpperLimit)
{
    const SampleScaling s = MakeSampleScaling(std::nanf(""), 1.0f, 32767, -32768);
    EXPECT_EQ(RawSampleToCode(5, s), 32766);
}

struct StoreCase {
    const char* name;
    std::int64_t bufferValues;
    bool circular;
    std::int64_t next;
    std::int64_t count;
    std::int64_t nextAfter;
    std::vector<std::int16_t> buffer; // raw values are 1, 2, 3, ...; 0 marks an untouched entry
};

TEST(SampleStore, PlacesValuesByCursor)
{
    const StoreCase cases[] = {
        {"fits", 6, false, 1, 3, 4, {0, 1, 2, 3, 0, 0}},
        {"fills exactly", 4, false, 2, 2, 4, {0, 0, 1, 2}},
        {"full buffer drops the rest", 4, false, 0, 6, 4, {1, 2, 3, 4}},
        {"already full stores nothing", 4, false, 4, 3, 4, {0, 0, 0, 0}},
        {"circular wraps", 4, true, 2, 4, 2, {3, 4, 1, 2}},
        {"circular ends on the wrap", 4, true, 2, 2, 0, {0, 0, 1, 2}},
        {"circular laps more than once", 3, true, 1, 7, 2, {6, 7, 5}},
        {"no buffer", 0, true, 0, 3, 0, {}},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> raw(static_cast<std::size_t>(c.count));
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::int16_t>(i + 1);
        std::vector<std::int16_t> buffer(static_cast<std::size_t>(c.bufferValues), 0);
        SampleBufferCursor cursor{c.next, c.bufferValues - 1, c.circular};
        StoreSamples(raw.data(), c.count, buffer.data(), cursor, Identity(32767, -32768));
        EXPECT_EQ(cursor.next, c.nextAfter);
        EXPECT_EQ(buffer, c.buffer);
    }
}

} // namespace
