#pragma once

#include <QString>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The largest possible book, written once for a benchmark run, the plain reference read loop
// the benchmarks measure themselves against, and the reporter that keeps their times.
namespace BigBook {

constexpr int Persons = 32767;

// Writes the book to `path`; answers the key of its last slot.
QString write(const QString &path);

// One read per slot at its offset, trim, bytewise sort: answers the number of keys.
int referenceLoop(const QString &path);

// Prints as the console does and keeps each benchmark's time, for the ratios.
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

} // namespace BigBook
