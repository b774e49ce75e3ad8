#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Prints as usual and keeps each benchmark's real time per iteration, in the unit it reports, so
// that main() can print the ratios against the goals. A run is found by its full name
// ("BM_Paste/100") and, when it has no arguments, by its function's name too.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> millis;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            millis[run.benchmark_name()] = run.GetAdjustedRealTime();
            millis.try_emplace(run.run_name.function_name, run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
