// Interprets any text as the numeric edit controls do. Whatever is typed, a
// value is never infinite or NaN and lies within the control's limits, a
// range keeps low <= high, and the text a control shows for a value reads
// back as (nearly) the same value, so Enter on an untouched field changes
// nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzCheck.h"
#include "gui/NumericText.h"

namespace {

// The settings of the program's own controls: format, scale, units.
struct Control {
    const char* format;
    // The shown number is the value times this: at 1000 with "ms", 0.005 shows as 5.
    float scale;
    const char* units;
};
constexpr std::array<Control, 8> Controls{{
    {"%.0f", 1, ""},
    {"%.2f", 1, "um"},
    {"%.0f", 1, "%"},
    {"%.4g", 1000, "ms"},
    {"%.4g", 1e6f, "us"},
    {"%.3g", 100, "%"},
    {"%.4g", 1, "V/um"},
    {"%.4g", 1, ""},
}};

float PickFloat(FuzzedDataProvider& input)
{
    // Selectors 2 and 3 both reach the default, so half of the selector range leads to arbitrary
    // floats.
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: return input.PickValueInArray({0.0f, 1.0f, -1.0f, 10.0f, 100.0f, 4095.0f, 20000.0f, 1e6f, -1e30f, 1e30f});
    case 1: return float(input.ConsumeIntegralInRange(-100000, 100000));
    default: return input.ConsumeFloatingPoint<float>();
    }
}

// The two limits are drawn independently, so lo may exceed hi; CheckWithinLimits allows for that.
EditLimits PickLimits(FuzzedDataProvider& input)
{
    EditLimits limits;
    limits.loSet = input.ConsumeBool();
    if (limits.loSet) limits.lo = PickFloat(input);
    limits.hiSet = input.ConsumeBool();
    if (limits.hiSet) limits.hi = PickFloat(input);
    return limits;
}

void CheckWithinLimits(float value, const EditLimits& limits)
{
    FUZZ_CHECK(std::isfinite(value));
    if (limits.hiSet) FUZZ_CHECK(value <= limits.hi);
    // With crossed limits no value can meet both, and the upper one decides: for lo 10 and hi 5
    // only value <= 5 is required.
    if (limits.loSet && (!limits.hiSet || limits.lo <= limits.hi)) FUZZ_CHECK(value >= limits.lo);
}

void CheckTypedText(QStringView text, float held, float scale, const EditLimits& limits)
{
    if (const auto number = ParseDecimalNumber(FirstNumberRun(text))) FUZZ_CHECK(std::isfinite(*number));
    // Starts from the held value, so there is a defined number to test even if ExtractValue stores
    // nothing.
    float extracted = held;
    ExtractValue(text, extracted);
    FUZZ_CHECK(std::isfinite(extracted));
    for (float n : ExtractNumbers(text, 2)) FUZZ_CHECK(std::isfinite(n));
    FUZZ_CHECK(ExtractNumbers(text, 2).size() <= 2);
    CheckWithinLimits(ReadValidatedText(text, held, scale, limits), limits);
}

void CheckTypedRange(QStringView text, float loLimit, float hiLimit, float scale)
{
    const auto [lo, hi] = ReadRangeText(text, loLimit, hiLimit, scale);
    FUZZ_CHECK(std::isfinite(lo) && std::isfinite(hi));
    // Crossed limits leave no valid range, so then only finiteness is required.
    if (loLimit <= hiLimit) {
        FUZZ_CHECK(lo <= hi);
        FUZZ_CHECK(lo >= loLimit && hi <= hiLimit);
    }
}

// Allowed difference between a value and the number its text shows.
double ShownPrecision(const char* format, double shown)
{
    // A std::string makes the comparisons below test the characters, not the pointers.
    const std::string f(format);
    const double digits = std::abs(shown) * 1e-6 + 1e-37; // float rounding, also below its normal range
    // Rounding to whole numbers moves a value by at most half: 12.4 shows as 12.
    if (f == "%.0f") return 0.5 + digits;
    if (f == "%.2f") return 0.005 + digits;
    // Significant digits give a relative error, largest just above a power of ten. With "%.3g",
    // 1004 shows as 1e+03, off by 4 where 5.02 is allowed; "%.4g" keeps one digit more, so its
    // bound is ten times tighter.
    return std::abs(shown) * (f == "%.3g" ? 5e-3 : 5e-4) + digits;
}

void CheckShownTextReadsBack(const Control& control, float value, QChar separator)
{
    const EditLimits none;
    const QString shown = ValidatedEditText(control.format, value, control.scale, control.units, separator);
    // The held value is 1 for a zero value and 0 otherwise, so handing it back unread differs from
    // the value and fails unless the difference is within the tolerance.
    const float back = ReadValidatedText(shown, value == 0 ? 1.0f : 0.0f, control.scale, none);
    // The comparison is made in shown units because the format rounds the scaled number: 0.012344
    // at scale 1000 shows as 12.34, off by 0.004 where about 0.006 is allowed.
    const double shownNumber = double(value) * control.scale;
    if (std::abs(shownNumber) < 1e30) // a field shows at most this much
        FUZZ_CHECK(std::abs(double(back) * control.scale - shownNumber) <= ShownPrecision(control.format, shownNumber));
}

// Needs 0 <= lo <= hi <= hiLimit, as the text is read back with the limits 0 and hiLimit. Each end
// may move by 0.5, the rounding of "%.0f".
void CheckShownRangeReadsBack(float lo, float hi, float hiLimit, QChar separator)
{
    const QString shown = RangeEditText("%.0f - %.0f", lo, hi, 1, "", separator);
    const auto [backLo, backHi] = ReadRangeText(shown, 0, hiLimit, 1);
    FUZZ_CHECK(std::abs(backLo - lo) <= 0.5 && std::abs(backHi - hi) <= 0.5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The order of the Consume calls decides which input bytes become which setting, so changing
    // it gives saved inputs another meaning. The typed text takes all that remains and must come
    // last.
    FuzzedDataProvider input(data, size);
    const Control& control = Controls[input.ConsumeIntegralInRange<std::size_t>(0, Controls.size() - 1)];
    const QChar separator = input.ConsumeBool() ? QLatin1Char(',') : QLatin1Char('.');
    const EditLimits limits = PickLimits(input);
    // Brought within the limits first, so that a read which returns the held value unchanged can
    // still pass CheckWithinLimits.
    const float held = LimitValue(PickFloat(input), limits);
    float scale = input.ConsumeBool() ? PickFloat(input) : control.scale;
    // Only a non-finite scale is replaced; zero and negative scales go through to the checks.
    if (!std::isfinite(scale)) scale = control.scale;
    // Made non-negative but not put in order: CheckTypedRange also takes crossed limits, while the
    // read-back check below gets them sorted.
    float loLimit = std::abs(PickFloat(input)), hiLimit = std::abs(PickFloat(input));
    if (!std::isfinite(loLimit)) loLimit = 0;
    if (!std::isfinite(hiLimit)) hiLimit = 4095;
    const float shownValue = PickFloat(input);
    const std::string format = input.ConsumeRandomLengthString(32);
    const std::string typed = input.ConsumeRemainingBytesAsString();
    const QString text = QString::fromUtf8(typed.data(), qsizetype(typed.size()));

    CheckTypedText(text, held, scale, limits);
    CheckTypedRange(text, loLimit, hiLimit, scale);
    if (std::isfinite(shownValue)) {
        CheckShownTextReadsBack(control, shownValue, separator);
        const float lo = std::min(loLimit, hiLimit), hi = std::max(loLimit, hiLimit);
        // At or above 1e30 the upper end would meet the read-back limit itself, and a larger value
        // could not return unchanged.
        if (hi < 1e30f) CheckShownRangeReadsBack(lo, hi, 1e30f, separator);
    }
    // Any format the program might be given formats safely or is refused.
    const std::array<double, 2> args{double(shownValue), double(held)};
    if (const auto formatted =
            FormatFloats(QString::fromUtf8(format.data(), qsizetype(format.size())), args, separator))
        FUZZ_CHECK(formatted->size() < 32 * 2 * 512);
    // The result is not compared with anything: an arbitrary format only has to get through the
    // call.
    ValidatedEditText(QString::fromStdString(format), shownValue, scale, control.units, separator);
    return 0;
}
