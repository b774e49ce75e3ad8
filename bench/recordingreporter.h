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
    // The processor time per iteration, in the same unit, where a busy machine makes the real
    // time say more about the other programs than about this one; with the processor time of
    // the child processes a run started, where it counted them as "child_cpu".
    std::map<std::string, double> cpuMillis;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            millis[run.benchmark_name()] = run.GetAdjustedRealTime();
            millis.try_emplace(run.run_name.function_name, run.GetAdjustedRealTime());
            const auto child = run.counters.find("child_cpu");
            cpuMillis[run.benchmark_name()] = run.GetAdjustedCPUTime() + (child == run.counters.end() ? 0.0 : child->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
