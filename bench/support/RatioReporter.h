// Benchmark output plus ratios: each program measures its baseline (memcpy,
// libtiff, plain file I/O) in the same run and prints how the component
// compares, since absolute times on a shared machine say little.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& function = run.run_name.function_name;
            // With repetitions the median stands for the function (aggregates are
            // reported after the repetitions, so it is the last one kept); without, its one run does.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.iterations > 0;
            if (!median && !single) continue;
            // A benchmark with arguments is also found by "function/args".
            for (const std::string& name : {function, function + "/" + run.run_name.args}) {
                seconds_[name] = run.GetAdjustedRealTime();
                for (const auto& [counter, value] : run.counters) counters_[name + " " + counter] = value.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Time per iteration of the benchmark function, in the reported unit; 0 when it did not run.
    double Time(const std::string& function) const
    {
        const auto it = seconds_.find(function);
        return it == seconds_.end() ? 0.0 : it->second;
    }

    // The value of a benchmark's counter (a rate already divided by the time); 0 when it did not run.
    double CounterValue(const std::string& function, const std::string& counter) const
    {
        const auto it = counters_.find(function + " " + counter);
        return it == counters_.end() ? 0.0 : it->second;
    }

    // "component / baseline" of two functions that both ran, else 0.
    double Ratio(const std::string& component, const std::string& baseline) const
    {
        const double top = Time(component), bottom = Time(baseline);
        return top > 0 && bottom > 0 ? top / bottom : 0.0;
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, double> counters_;
};

// Runs the benchmarks chosen on the command line, then `printRatios(reporter)`.
template <typename PrintRatios>
int RunBenchmarksWithRatios(int argc, char** argv, PrintRatios printRatios)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
