/*
 * Turns typed text into limited float values, and values back into the text that numeric edits
 * show. Reading takes a run of number characters through the token grammar and from_chars to a
 * double, which is saturated to float, divided by the scale and limited. Writing multiplies by the
 * scale and runs a small printf-like formatter that refuses a format it cannot fill, so the caller
 * then falls back to a default one. The functions share no state: scale, limits and separator come
 * with each call.
 */
#include "gui/NumericText.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace {

// ASCII digits only. QChar::isDigit also accepts the digits of other scripts, which the casts to
// char and the subtraction of u'0' below could not handle.
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsSeparator(QChar c) { return c == u'.' || c == u','; }
bool IsSign(QChar c) { return c == u'+' || c == u'-'; }
bool IsExponentMark(QChar c) { return c == u'e' || c == u'E'; }

// The parts of a number token, digits as ASCII, ready for from_chars.
struct NumberParts {
    bool negative = false;
    std::string integerDigits;
    std::string fractionDigits;
    std::string exponent;        // "-12", "34" or empty
    long long exponentValue = 0; // saturated, only to tell overflow from underflow
};

// Splits the token by its grammar; false when it is not a number.
bool SplitNumber(QStringView token, NumberParts& parts)
{
    // One index walks the token and each part must begin where the last one ended. "1,000.5" reads
    // 1 and 000, then meets "." where only an exponent mark may stand, and is refused.
    qsizetype i = 0;
    const qsizetype n = token.size();
    if (i < n && IsSign(token[i])) parts.negative = token[i++] == u'-';
    auto readDigits = [&](std::string& digits) {
        for (; i < n && IsDigit(token[i]); ++i) digits.push_back(char(token[i].unicode()));
    };
    readDigits(parts.integerDigits);
    if (i < n && IsSeparator(token[i])) {
        ++i;
        readDigits(parts.fractionDigits);
    }
    // "5." and ".5" pass, while a lone "." or "e5" has no digits and fails.
    if (parts.integerDigits.empty() && parts.fractionDigits.empty()) return false;
    if (i == n) return true;
    if (!IsExponentMark(token[i++])) return false;
    if (i < n && IsSign(token[i])) {
        if (token[i] == u'-') parts.exponent.push_back('-');
        ++i;
    }
    // A plus sign was dropped and a minus kept, so this length is 1 for a negative exponent and 0
    // otherwise. It also shows below whether any digit followed, which refuses "5e" and "5e-".
    const size_t signLength = parts.exponent.size();
    readDigits(parts.exponent);
    if (parts.exponent.size() == signLength || i != n) return false;
    // The cap keeps a very long exponent from overflowing this number; the digit string itself
    // stays whole for from_chars.
    long long magnitude = 0;
    for (size_t k = signLength; k < parts.exponent.size(); ++k)
        magnitude = std::min<long long>(magnitude * 10 + (parts.exponent[k] - '0'), 1'000'000'000);
    parts.exponentValue = signLength ? -magnitude : magnitude;
    return true;
}

double Saturated(const NumberParts& parts)
{
    // Out of range: too large when the first significant digit lands above
    // the units place once the exponent is applied, else too small.
    const size_t intStart = parts.integerDigits.find_first_not_of('0');
    // Counts the places from the decimal point to the leading digit: "123" gives 3, "0.001" gives
    // -2. So "12e400" comes to 402 and saturates, while "0.5e-400" comes to -400 and gives zero.
    long long position = 0;
    if (intStart != std::string::npos) {
        position = static_cast<long long>(parts.integerDigits.size() - intStart);
    } else {
        const size_t fracStart = parts.fractionDigits.find_first_not_of('0');
        position = fracStart == std::string::npos ? -1 : -static_cast<long long>(fracStart);
    }
    const double magnitude = position + parts.exponentValue > 0 ? std::numeric_limits<double>::max() : 0.0;
    return parts.negative ? -magnitude : magnitude;
}

// One "%[flags][width][.precision][l]type" conversion.
struct Conversion {
    bool leftAlign = false, plusSign = false, spaceSign = false, zeroPad = false;
    int width = 0;
    int precision = 6;
    char type = 'g';
};

constexpr int MaxFieldSize = 99;

// Reads a conversion after its "%"; false for anything it cannot fill safely.
bool ParseConversion(QStringView format, qsizetype& i, Conversion& conv)
{
    // The index is the caller's own and on success ends just past the type letter. "%-8.2lf" sets
    // left alignment, width 8 and precision 2, skips the "l" and takes "f".
    const qsizetype n = format.size();
    for (; i < n; ++i) {
        const QChar c = format[i];
        if (c == u'-')
            conv.leftAlign = true;
        else if (c == u'+')
            conv.plusSign = true;
        else if (c == u' ')
            conv.spaceSign = true;
        else if (c == u'0')
            conv.zeroPad = true;
        else
            break;
    }
    auto readCount = [&](int& count) {
        // Starting from zero makes "%.f" mean precision 0, as in printf, instead of the default 6.
        // The size test inside the loop stops long before an int could overflow.
        count = 0;
        for (; i < n && IsDigit(format[i]); ++i) {
            count = count * 10 + (format[i].unicode() - u'0');
            if (count > MaxFieldSize) return false;
        }
        return true;
    };
    if (!readCount(conv.width)) return false;
    if (i < n && format[i] == u'.') {
        ++i;
        if (!readCount(conv.precision)) return false;
    }
    if (i < n && format[i] == u'l') ++i;
    if (i >= n) return false;
    const char16_t type = format[i].unicode();
    if (std::u16string_view(u"feEgG").find(type) == std::u16string_view::npos) return false;
    conv.type = char(type);
    ++i;
    return true;
}

void AppendConverted(QString& out, double x, const Conversion& conv, QChar decimalSeparator)
{
    std::array<char, 512> buffer;
    // Setting this bit gives the lower-case ASCII letter, so "E" and "G" share a style with "e"
    // and "g"; their capitals are put in after the conversion.
    const auto lower = char(conv.type | 0x20);
    const auto style = lower == 'f'   ? std::chars_format::fixed
                       : lower == 'e' ? std::chars_format::scientific
                                      : std::chars_format::general;
    // Fixed notation of the largest double with the largest precision fits
    // the buffer (309 + 1 + 99 characters).
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, style, conv.precision);
    std::string text(buffer.data(), result.ptr);
    if (conv.type == 'E' || conv.type == 'G')
        std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::toupper(c)); });
    // The sign is kept apart so that zeros can go between it and the digits: -5 with "%06.1f"
    // gives "-005.0".
    std::string sign;
    if (!text.empty() && text.front() == '-') {
        sign = "-";
        text.erase(0, 1);
    } else if (conv.plusSign) {
        sign = "+";
    } else if (conv.spaceSign) {
        sign = " ";
    }
    // Text longer than the width gets no padding and is not cut. Infinity and NaN are padded with
    // blanks even when zeros are asked for.
    const int padding = std::max(0, conv.width - int(sign.size() + text.size()));
    std::string field;
    if (conv.leftAlign)
        field = sign + text + std::string(padding, ' ');
    else if (conv.zeroPad && std::isfinite(x))
        field = sign + std::string(padding, '0') + text;
    else
        field = std::string(padding, ' ') + sign + text;
    for (char c : field) out.append(c == '.' ? decimalSeparator : QChar(c));
}

} // namespace

std::optional<double> ParseDecimalNumber(QStringView token)
{
    NumberParts parts;
    if (!SplitNumber(token, parts)) return std::nullopt;
    // Rebuilt without the sign, since from_chars takes no leading plus, and with "." as separator:
    // "+2,5e+3" becomes "2.5e3". The minus is put back at the end.
    std::string normal = parts.integerDigits + '.' + parts.fractionDigits;
    if (!parts.exponent.empty()) normal += 'e' + parts.exponent;
    double value = 0;
    const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (result.ec == std::errc::result_out_of_range) return Saturated(parts);
    if (result.ec != std::errc() || result.ptr != normal.data() + normal.size()) return std::nullopt;
    return parts.negative ? -value : value;
}

float ToFloatSaturated(double x)
{
    // Converting a double beyond the float range is undefined in C++, so the range is tested
    // first. NaN fails both tests and passes through.
    constexpr double limit = std::numeric_limits<float>::max();
    if (x > limit) return std::numeric_limits<float>::max();
    if (x < -limit) return -std::numeric_limits<float>::max();
    return float(x);
}

QStringView FirstNumberRun(QStringView text)
{
    // Signs belong to the run here, so "-5" keeps its minus, while "10-20" is a single run that
    // ParseDecimalNumber refuses.
    auto inSet = [](QChar c) { return IsDigit(c) || IsSeparator(c) || IsSign(c) || IsExponentMark(c); };
    const auto begin = std::find_if(text.begin(), text.end(), inSet);
    const auto end = std::find_if_not(begin, text.end(), inSet);
    return QStringView(begin, end);
}

bool ExtractValue(QStringView text, float& value)
{
    const QStringView run = FirstNumberRun(text);
    if (run.isEmpty()) return false;
    const auto number = ParseDecimalNumber(run);
    if (!number) return false;
    value = ToFloatSaturated(*number);
    return true;
}

std::vector<float> ExtractNumbers(QStringView text, int maxCount)
{
    std::vector<float> numbers;
    // Signs are left out, so the dash of "10-20" parts two numbers and is not read as the minus of
    // the second.
    auto inToken = [](QChar c) { return IsDigit(c) || IsSeparator(c) || IsExponentMark(c); };
    auto it = text.begin();
    while (it != text.end() && int(numbers.size()) < maxCount) {
        const auto begin = std::find_if(it, text.end(), inToken);
        const auto end = std::find_if_not(begin, text.end(), inToken);
        // An empty run means the end of the text. Otherwise the search moves on past at least one
        // character, so the loop ends.
        if (begin == end) break;
        if (const auto number = ParseDecimalNumber(QStringView(begin, end)))
            numbers.push_back(ToFloatSaturated(*number));
        it = end;
    }
    return numbers;
}

float LimitValue(double x, const EditLimits& limits)
{
    // The negated comparisons are also true for NaN, which a plain "x < lo" would let through. If
    // the limits are reversed, the upper one wins because it comes last.
    if (limits.loSet && !(x >= limits.lo)) x = limits.lo;
    if (limits.hiSet && !(x <= limits.hi)) x = limits.hi;
    return ToFloatSaturated(x);
}

float ReadValidatedText(QStringView text, float value, float scale, const EditLimits& limits)
{
    if (scale == 0) return value;
    // Starts as the held value, so when no number is read the same division and limits still apply
    // to it. At scale 1000 the text " 50 ms" gives 0.05.
    float shown = ToFloatSaturated(double(value) * scale);
    ExtractValue(text, shown);
    return LimitValue(double(shown) / scale, limits);
}

std::optional<float> TypedValue(QStringView text, float scale)
{
    float shown = 0;
    if (scale == 0 || !ExtractValue(text, shown)) return std::nullopt;
    // Rounding to float matters to OutOfLimitsReason: "20" at scale 100 is 0.2 as a double, just
    // below a float limit of 0.2 (about 0.200000003), but equal to it as a float.
    return ToFloatSaturated(double(shown) / scale);
}

QString ShownLimit(float limit, float scale, QChar decimalSeparator)
{
    // Six significant digits: 0.2 at scale 100 reads 20, not 20.0000003; and no
    // exponent between 0.0001 and a thousand million (30000, not 3e+04).
    const double shown = QString::number(double(limit) * scale, 'g', 6).toDouble();
    // Measured after rounding, so 999999.7 counts as 1000000 and gets no decimals. Zero and NaN
    // fail the range test below and never reach log10.
    const double size = std::fabs(shown);
    QString text;
    if (size >= 1e-4 && size < 1e9) {
        // Decimals that make up six significant digits: 30000 has power 4, so it gets one decimal
        // and reads "30000.0" until the tail is cut.
        const int decimals = std::max(0, 5 - static_cast<int>(std::floor(std::log10(size))));
        text = QString::number(shown, 'f', decimals);
        // Zeros may go only after a decimal point; without this test "100000" would shrink to "1".
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0'))) text.chop(1);
            if (text.endsWith(QLatin1Char('.'))) text.chop(1);
        }
    } else {
        text = QString::number(shown, 'g', 6);
    }
    return text.replace(QLatin1Char('.'), decimalSeparator);
}

namespace {

QString WithUnits(const QString& number, const QString& units)
{
    return units.isEmpty() ? number : number + QLatin1Char(' ') + units;
}

} // namespace

QString LimitsText(const EditLimits& limits, float scale, const QString& units, QChar decimalSeparator)
{
    // A negative scale would swap the ends as shown; no edit uses one.
    const QString lo = ShownLimit(limits.lo, scale, decimalSeparator);
    const QString hi = ShownLimit(limits.hi, scale, decimalSeparator);
    // Both limits are tested first, since either one-sided test would also hold then and drop the
    // other end.
    if (limits.loSet && limits.hiSet) return WithUnits(lo + QStringLiteral(" to ") + hi, units);
    if (limits.hiSet) return WithUnits(QStringLiteral("at most ") + hi, units);
    if (limits.loSet) return WithUnits(QStringLiteral("at least ") + lo, units);
    return {};
}

QString OutOfLimitsReason(QStringView text, float scale, const QString& units, const EditLimits& limits,
                          QChar decimalSeparator)
{
    // Taken before any limit, as ReadValidatedText would already have moved the number inside. The
    // tests below match those of LimitValue.
    const std::optional<float> typed = TypedValue(text, scale);
    if (!typed) return {};
    const QString shown = WithUnits(ShownLimit(*typed, scale, decimalSeparator), units);
    if (limits.loSet && !(*typed >= limits.lo))
        return shown + QStringLiteral(" is below the lower limit ") +
               WithUnits(ShownLimit(limits.lo, scale, decimalSeparator), units);
    if (limits.hiSet && !(*typed <= limits.hi))
        return shown + QStringLiteral(" is above the upper limit ") +
               WithUnits(ShownLimit(limits.hi, scale, decimalSeparator), units);
    return {};
}

std::pair<float, float> ReadRangeText(QStringView text, float loLimit, float hiLimit, float scale)
{
    const EditLimits limits{true, loLimit, true, hiLimit};
    const std::vector<float> numbers = ExtractNumbers(text, 2);
    if (numbers.empty()) return {LimitValue(loLimit, limits), LimitValue(hiLimit, limits)};
    // With a single number, front and back are the same element, so it sets both ends.
    double lo = numbers.front();
    double hi = numbers.back();
    if (scale != 0) {
        lo /= scale;
        hi /= scale;
    }
    // Swapped after the division, because a negative scale reverses the order too. "30 - 10" at
    // scale 10 gives 3 and 1, then 1 and 3.
    if (lo > hi) std::swap(lo, hi);
    return {LimitValue(lo, limits), LimitValue(hi, limits)};
}

std::optional<QString> FormatFloats(QStringView format, std::span<const double> args, QChar decimalSeparator)
{
    QString out;
    size_t nextArg = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
        if (format[i] != u'%') {
            out.append(format[i++]);
            continue;
        }
        // A "%" at the very end leaves nothing to parse, and ParseConversion refuses it.
        ++i;
        if (i < n && format[i] == u'%') {
            out.append(u'%');
            ++i;
            continue;
        }
        Conversion conv;
        // Too few arguments refuse the format, but spare ones are ignored: a range format with one
        // conversion shows the low value alone.
        if (!ParseConversion(format, i, conv) || nextArg >= args.size()) return std::nullopt;
        AppendConverted(out, args[nextArg++], conv, decimalSeparator);
    }
    return out;
}

QChar LocaleDecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

namespace {

QString EditText(const QString& format, const char* fallback, std::span<const double> args, const QString& units,
                 QChar decimalSeparator)
{
    auto formatted = FormatFloats(format, args, decimalSeparator);
    // The default formats have no more conversions than their callers pass arguments, so this
    // second try succeeds.
    if (!formatted) formatted = FormatFloats(QString::fromLatin1(fallback), args, decimalSeparator);
    return QLatin1Char(' ') + formatted.value_or(QString()) + QLatin1Char(' ') + units;
}

} // namespace

QString ValidatedEditText(const QString& format, float value, float scale, const QString& units, QChar decimalSeparator)
{
    // Multiplied as double, since a large float times the scale could overflow to infinity.
    const std::array<double, 1> args{double(value) * scale};
    return EditText(format, DefaultValidatedEditFormat, args, units, decimalSeparator);
}

QString RangeEditText(const QString& format, float lo, float hi, float scale, const QString& units,
                      QChar decimalSeparator)
{
    const std::array<double, 2> args{double(lo) * scale, double(hi) * scale};
    return EditText(format, DefaultRangeEditFormat, args, units, decimalSeparator);
}
