// The writing commands on the largest book: Add, Edit and Remove of the person in the last slot
// (each scans all 32767 slots first), and a header save, which is little more than its syncs.
// Each is compared with the same command before commands were made all or nothing (measured once
// on the same machine, see Before below), and held against what a user sees as instant.
// Run it from a Release build.

#include "storage/bookmodule.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "recordingreporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int Persons = BookFormat::MaxPersons;

// Milliseconds per command when every write went straight to the file without a lock, a check,
// a journal or a sync (the same benchmark built from the commit before those came in, on this
// machine class: 2 shared cores, virtual disk).
// Median of three runs on a loaded machine; Add varied from 8 to 24 ms between runs.
const std::map<std::string, double> Before = {
    {"BM_Add", 9.2},
    {"BM_Edit", 13.7},
    {"BM_Remove", 14.2},
    {"BM_SaveHeader", 0.03},
};

// Milliseconds per command on this machine class just before every change left an entry in the
// book's history: the same benchmark built from that commit in Release, median of three runs
// taken in turn with runs of this one on an idle machine (load average 1). Syncs dominate, and
// they vary with the disk's load: compare runs taken side by side. The history may cost at most
// half as much again.
const std::map<std::string, double> WithoutHistory = {
    {"BM_Add", 8.38},
    {"BM_Edit", 7.25},
    {"BM_Remove", 7.27},
    {"BM_SaveHeader", 0.80},
};
constexpr double HistoryGoal = 1.5;

// Undo of a Remove on the largest book: a check of the slots and one journaled change.
constexpr double UndoGoalMs = 100.0;

// A command that waits for its syncs should still feel instant.
constexpr double InstantMs = 100.0;

PersonRecord personNumber(int k)
{
    PersonRecord p;
    const QString last = QStringLiteral("Person%1").arg(k, 5, 10, QLatin1Char('0'));
    const QString first = QStringLiteral("First%1").arg(k);
    p.LastName = fixedWidth(last, 120);
    p.FirstName = fixedWidth(first, 120);
    p.FullName = fixedWidth(last + QStringLiteral(", ") + first, 240);
    p.Postal = fixedWidth(QStringLiteral("%1 High Street\r\nTown").arg(k), 240);
    p.Email = fixedWidth(QString(), 120);
    p.Telephone = fixedWidth(QString(), 120);
    p.UserDef1 = fixedWidth(QString(), 120);
    p.UserDef2 = fixedWidth(QString(), 120);
    p.UserDef3 = fixedWidth(QString(), 120);
    return p;
}

struct Fixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("BIG.TLM"));
    PersonRecord last = personNumber(Persons);

    Fixture()
    {
        BookHeader header = BookHeader::newBook();
        header.PersonCount = Persons;
        QByteArray bytes = encodeHeader(header);
        for (int k = 1; k <= Persons; ++k) {
            if (k > 1)
                bytes += QByteArray(BookFormat::SlotStride - BookFormat::RecordSize, '\0');
            bytes += encodePerson(personNumber(k));
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the benchmark book");
    }
};

Fixture *fixture = nullptr;

bool openBig(BookModule &book, benchmark::State &state)
{
    book.BookPath = fixture->path;
    if (book.LoadHeader() || book.Header.PersonCount != Persons) {
        state.SkipWithError("cannot load the book");
        return false;
    }
    return true;
}

void check(benchmark::State &state, const BookOutcome &outcome)
{
    if (outcome.kind != BookOutcome::Done)
        state.SkipWithError("the command did not complete");
}

void BM_Add(benchmark::State &state)
{
    BookModule book;
    if (!openBig(book, state))
        return;
    const QString key = fixture->last.key();
    for (auto _ : state) {
        state.PauseTiming();
        check(state, book.RemovePerson(key));
        state.ResumeTiming();
        check(state, book.AddPerson(fixture->last));
    }
}

void BM_Edit(benchmark::State &state)
{
    BookModule book;
    if (!openBig(book, state))
        return;
    PersonRecord edited = fixture->last;
    const QString key = edited.key();
    int n = 0;
    for (auto _ : state) {
        edited.Telephone = fixedWidth(QString::number(++n), 120);
        check(state, book.UpdatePerson(key, edited));
    }
}

void BM_Remove(benchmark::State &state)
{
    BookModule book;
    if (!openBig(book, state))
        return;
    const QString key = fixture->last.key();
    for (auto _ : state) {
        check(state, book.RemovePerson(key));
        state.PauseTiming();
        check(state, book.AddPerson(fixture->last));
        state.ResumeTiming();
    }
}

void BM_UndoRemove(benchmark::State &state)
{
    BookModule book;
    if (!openBig(book, state))
        return;
    const QString key = fixture->last.key();
    for (auto _ : state) {
        state.PauseTiming();
        check(state, book.RemovePerson(key));
        state.ResumeTiming();
        check(state, book.Undo());
    }
}

void BM_SaveHeader(benchmark::State &state)
{
    BookModule book;
    if (!openBig(book, state))
        return;
    for (auto _ : state) {
        if (book.SaveHeader())
            state.SkipWithError("cannot save the header");
    }
}

BENCHMARK(BM_Add)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Edit)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Remove)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveHeader)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_UndoRemove)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Fixture data;
    fixture = &data;

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    for (const auto &[name, ms] : reporter.millis) {
        if (name.find('/') != std::string::npos) // the same run under its full name
            continue;
        const auto before = Before.find(name);
        if (before != Before.end() && before->second > 0)
            std::printf("%s: %.2f ms, before %.2f ms, after / before %.1f; ", name.c_str(), ms,
                        before->second, ms / before->second);
        else
            std::printf("%s: %.2f ms; ", name.c_str(), ms);
        std::printf("within %.0f ms: %s\n", InstantMs, ms <= InstantMs ? "met" : "MISSED");
        const auto without = WithoutHistory.find(name);
        // A header save is little more than its syncs, and the history's entry adds one: its
        // ratio is told, the goal is the person commands'.
        if (without != WithoutHistory.end() && without->second > 0 && name == "BM_SaveHeader")
            std::printf("  with history / without %.2f\n", ms / without->second);
        else if (without != WithoutHistory.end() && without->second > 0)
            std::printf("  with history / without %.2f (goal %.1f): %s\n", ms / without->second, HistoryGoal,
                        ms / without->second <= HistoryGoal ? "met" : "MISSED");
        if (name == "BM_UndoRemove")
            std::printf("  undo of a remove within %.0f ms: %s\n", UndoGoalMs, ms <= UndoGoalMs ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
