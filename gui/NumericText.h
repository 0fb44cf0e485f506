// Text forms of the numeric edit controls, as plain functions over text so
// they can be tested, benchmarked and fuzzed without a widget.
//
// Typed numbers accept "." or "," as the decimal separator whatever the
// locale, and never produce infinity or NaN: anything beyond the float range
// saturates at the float maximum of that sign.
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>
#include <utility>
#include <vector>

// Which of a single-value edit's limits apply; a limit never set does not.
struct EditLimits {
    bool loSet = false;
    float lo = -1e30f;
    bool hiSet = false;
    float hi = 1e30f;
};

// Converts one whole number token: optional sign, digits with at most one
// "." or "," as decimal separator, optional exponent. No blanks, no "inf" or
// "nan". Beyond the double range it saturates at the double maximum, below it
// it gives zero of the same sign. nullopt when the token is not a number.
std::optional<double> ParseDecimalNumber(QStringView token);

// The double as a float, saturated at the float maximum; NaN stays NaN so the
// limits can deal with it.
float ToFloatSaturated(double x);

// The first run of number characters ("+-,.0123456789Ee") in typed text;
// characters before it are skipped, everything after it is ignored.
QStringView FirstNumberRun(QStringView text);

// Reads the first number of the text into value; false leaves value as it was.
bool ExtractValue(QStringView text, float& value);

// The range edit's numbers: runs of ",.0123456789Ee" (signs separate them).
// Runs that do not convert are dropped; at most maxCount numbers are taken.
std::vector<float> ExtractNumbers(QStringView text, int maxCount);

// Applies the limits that are set, lower first. Compared in double precision;
// a NaN becomes the limit it is compared with.
float LimitValue(double x, const EditLimits& limits);

// The value a single-value edit holds after interpreting its text: the shown
// number (value x scale) unless the text yields one, divided by the scale,
// limited. A zero scale shows nothing to interpret, so the value stays.
float ReadValidatedText(QStringView text, float value, float scale, const EditLimits& limits);

// The number typed, in program units (divided by a non-zero scale) and before
// any limit; nullopt when the text holds none (or the scale is zero).
std::optional<float> TypedValue(QStringView text, float scale);

// A limit as shown beside the edit: limit x scale, up to seven significant
// digits, with the given decimal separator.
QString ShownLimit(float limit, float scale, QChar decimalSeparator);

// The limits that apply, as shown ("100 to 30000", "at most 20 ms",
// "at least 1 V"); empty when none applies.
QString LimitsText(const EditLimits& limits, float scale, const QString& units, QChar decimalSeparator);

// Why the typed text cannot be taken as it stands: its number lies outside
// the limits ("100000 is above the upper limit 30000"). Empty when it lies
// within them or the text holds no number (the edit then keeps its value).
QString OutOfLimitsReason(QStringView text, float scale, const QString& units, const EditLimits& limits,
                          QChar decimalSeparator);

// The low and high values a range edit holds after interpreting its text:
// one number sets both, two set low and high (swapped when reversed), none
// fall back to the limits; typed numbers are divided by a non-zero scale and
// both values are kept within the limits.
std::pair<float, float> ReadRangeText(QStringView text, float loLimit, float hiLimit, float scale);

// A printf-style format applied to the arguments. Only floating-point
// conversions (f, e, g, E, G, an ignored "l" allowed) with flags "-+ 0",
// width and precision, and "%%" are accepted; a format with any other
// conversion, or with more conversions than arguments, gives nullopt rather
// than reading arguments that are not there. The decimal point of each
// number is written as decimalSeparator.
std::optional<QString> FormatFloats(QStringView format, std::span<const double> args, QChar decimalSeparator);

// The decimal separator of the current (default) locale, used for shown text.
QChar LocaleDecimalSeparator();

inline constexpr const char* DefaultValidatedEditFormat = "%.4g";
inline constexpr const char* DefaultRangeEditFormat = "%.f - %.f";

// " " + format(value x scale) + " " + units; an unusable format falls back
// to the default one.
QString ValidatedEditText(const QString& format, float value, float scale, const QString& units,
                          QChar decimalSeparator);

// " " + format(lo x scale, hi x scale) + " " + units, same fallback.
QString RangeEditText(const QString& format, float lo, float hi, float scale, const QString& units,
                      QChar decimalSeparator);
