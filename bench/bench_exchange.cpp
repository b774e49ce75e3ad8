// Export of the largest possible book, import of that export into an empty book, and the
// reference read loop of the list benchmark. Goals: export at most twice the reference loop,
// import at most three times the export. Hostile vCards (one card of many distinct unknown
// properties, one line folded many times) are read in time linear in their size: four times
// the input takes at most five times as long, and the larger of each within a second. Run it
// from a Release build.

#include "bigbook.h"
#include "recordingreporter.h"
#include "exchange/bookexchange.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString bigBook = dir.filePath(QStringLiteral("BIG.TLM"));
    QString target = dir.filePath(QStringLiteral("IMPORTED.TLM"));
    QByteArray cards;
    QByteArray table;

    Fixture()
    {
        BigBook::write(bigBook);
        cards = exportAs(BookExchange::Format::VCard);
        table = exportAs(BookExchange::Format::Csv);
    }

    QByteArray exportAs(BookExchange::Format format) const
    {
        BookModule book;
        book.BookPath = bigBook;
        QByteArray out;
        int count = 0;
        if (book.LoadHeader() || BookExchange::exportPersons(book, {format, VCard::Version::V4, {}}, out, count)
            || count != BigBook::Persons)
            qFatal("cannot export the benchmark book");
        return out;
    }
};

Fixture *fixture = nullptr;

void BM_ReferenceLoop(benchmark::State &state)
{
    for (auto _ : state) {
        if (BigBook::referenceLoop(fixture->bigBook) != BigBook::Persons)
            state.SkipWithError("cannot read");
    }
}

void exportBook(benchmark::State &state, BookExchange::Format format)
{
    for (auto _ : state) {
        BookModule book;
        book.BookPath = fixture->bigBook;
        QByteArray out;
        int count = 0;
        if (book.LoadHeader() || BookExchange::exportPersons(book, {format, VCard::Version::V4, {}}, out, count))
            state.SkipWithError("cannot export");
        benchmark::DoNotOptimize(out.data());
    }
}

void importBook(benchmark::State &state, BookExchange::Format format)
{
    const QByteArray &bytes = format == BookExchange::Format::VCard ? fixture->cards : fixture->table;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(fixture->target);
        // A new book each time: the history of the one removed goes with it.
        QFile::remove(fixture->target + QStringLiteral("-history"));
        state.ResumeTiming();
        BookModule book;
        book.BookPath = fixture->target;
        const auto summary = BookExchange::importPersons(book, {{QStringLiteral("big"), bytes, format}}, false);
        if (summary.added != BigBook::Persons)
            state.SkipWithError("the import did not add everybody");
    }
}

// What an import does with a file short of writing it: read it and fit every person.
void readAndFit(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state) {
        const ExchangeRead read = VCard::read(bytes);
        QStringList changes;
        for (const ExchangePerson &person : read.persons)
            benchmark::DoNotOptimize(fitPerson(person, changes));
        if (read.persons.size() != 1 || changes.size() > ExchangePerson::MaxReported + 2)
            state.SkipWithError("not one person, or a report beyond its bound");
    }
}

// One card of `count` distinct properties nobody knows, each to be reported as dropped.
void BM_UnknownProperties(benchmark::State &state)
{
    QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jo;;;\r\n";
    for (int i = 0; i < state.range(0); ++i)
        card += "X-UNKNOWN-" + QByteArray::number(i) + ":value\r\n";
    card += "END:VCARD\r\n";
    readAndFit(state, card);
}

// One logical line folded `count` times, each piece ending in "=", with no colon to end the
// property's name: every fold asks whether a quoted-printable value goes on.
void BM_FoldedEquals(benchmark::State &state)
{
    QByteArray card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jo\r\nX-NOTE=\r\n";
    for (int i = 0; i < state.range(0); ++i)
        card += " =\r\n";
    card += "NOTE;ENCODING=QUOTED-PRINTABLE:=\r\n";
    for (int i = 0; i < state.range(0); ++i)
        card += "=\r\n";
    card += "\r\nEND:VCARD\r\n";
    readAndFit(state, card);
}

void BM_ExportVCard(benchmark::State &state) { exportBook(state, BookExchange::Format::VCard); }
void BM_ExportCsv(benchmark::State &state) { exportBook(state, BookExchange::Format::Csv); }
void BM_ImportVCard(benchmark::State &state) { importBook(state, BookExchange::Format::VCard); }
void BM_ImportCsv(benchmark::State &state) { importBook(state, BookExchange::Format::Csv); }

BENCHMARK(BM_ReferenceLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportVCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportVCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnknownProperties)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldedEquals)->Arg(80000)->Arg(320000)->Unit(benchmark::kMillisecond);

void ratio(const RecordingReporter &reporter, const char *what, const char *of, double goal)
{
    const auto a = reporter.millis.find(what);
    const auto b = reporter.millis.find(of);
    if (a == reporter.millis.end() || b == reporter.millis.end())
        return;
    const double r = a->second / b->second;
    std::printf("%s / %s: %.2f (goal at most %.1f): %s\n", what, of, r, goal, r <= goal ? "met" : "MISSED");
}

// Milliseconds for an import of the largest book just before every change left an entry in the
// book's history: the same benchmark built from that commit in Release, mean of three runs taken
// in turn with runs of this one on an idle machine of this class (2 shared cores, virtual disk).
// The history may cost at most half as much again.
void againstWithoutHistory(const RecordingReporter &reporter, const char *what, double without)
{
    const auto a = reporter.millis.find(what);
    if (a == reporter.millis.end())
        return;
    const double r = a->second / without;
    std::printf("%s with history / without (%.0f ms): %.2f (goal at most 1.5): %s\n", what, without, r,
                r <= 1.5 ? "met" : "MISSED");
}

void within(const RecordingReporter &reporter, const char *what, double millis)
{
    const auto a = reporter.millis.find(what);
    if (a == reporter.millis.end())
        return;
    std::printf("%s: %.0f ms (goal at most %.0f ms): %s\n", what, a->second, millis, a->second <= millis ? "met" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Fixture data;
    fixture = &data;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ratio(reporter, "BM_ExportVCard", "BM_ReferenceLoop", 2.0);
    ratio(reporter, "BM_ImportVCard", "BM_ExportVCard", 3.0);
    ratio(reporter, "BM_ExportCsv", "BM_ReferenceLoop", 2.0);
    ratio(reporter, "BM_ImportCsv", "BM_ExportCsv", 3.0);
    againstWithoutHistory(reporter, "BM_ImportVCard", 343.0);
    againstWithoutHistory(reporter, "BM_ImportCsv", 224.0);
    ratio(reporter, "BM_UnknownProperties/200000", "BM_UnknownProperties/50000", 5.0);
    ratio(reporter, "BM_FoldedEquals/320000", "BM_FoldedEquals/80000", 5.0);
    within(reporter, "BM_UnknownProperties/200000", 1000.0);
    within(reporter, "BM_FoldedEquals/320000", 1000.0);
    benchmark::Shutdown();
    return 0;
}
