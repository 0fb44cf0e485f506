// Interpreting and formatting edit texts against the C library's own
// conversions of the same texts in the same run.
#include "gui/NumericText.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& Texts()
{
    static const std::vector<std::string> texts = {" 500 ms", "-12.5e1 um", "1,5",    " 1000 ", "0.000125",
                                                   "100 %",   "3.14159265", "-0.5 V", "20000",  "1e-6 s"};
    return texts;
}

void BM_ExtractValue(benchmark::State& state)
{
    std::vector<QString> texts;
    for (const auto& text : Texts()) texts.push_back(QString::fromStdString(text));
    for (auto _ : state) {
        for (const auto& text : texts) {
            float value = 0;
            benchmark::DoNotOptimize(ExtractValue(text, value));
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(texts.size()));
}
BENCHMARK(BM_ExtractValue);

// Baseline: strtod on the same texts (it does not skip units before the
// number or accept ",", so it does less work).
void BM_StrtodBaseline(benchmark::State& state)
{
    const auto& texts = Texts();
    for (auto _ : state) {
        for (const auto& text : texts) {
            char* end = nullptr;
            benchmark::DoNotOptimize(std::strtod(text.c_str(), &end));
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(texts.size()));
}
BENCHMARK(BM_StrtodBaseline);

void BM_ReadRangeText(benchmark::State& state)
{
    const QString text = QStringLiteral(" 100 - 2000 ");
    for (auto _ : state) benchmark::DoNotOptimize(ReadRangeText(text, 0, 4095, 1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadRangeText);

void BM_ValidatedEditText(benchmark::State& state)
{
    const QString format = QStringLiteral("%.4g"), units = QStringLiteral("ms");
    for (auto _ : state) benchmark::DoNotOptimize(ValidatedEditText(format, 0.125f, 1000, units, QLatin1Char('.')));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidatedEditText);

// Baseline: snprintf of the same number with the same format.
void BM_SnprintfBaseline(benchmark::State& state)
{
    char buffer[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, " %.4g ms", 0.125 * 1000));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfBaseline);

} // namespace
