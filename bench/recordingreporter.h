#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The console report, keeping each benchmark's real time in milliseconds for the ratios the
// benchmarks print at the end.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> millis;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            millis[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};
