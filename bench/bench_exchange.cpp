// Export of the largest possible book, import of that export into an empty book, and the
// reference read loop of the list benchmark. Goals: export at most twice the reference loop,
// import at most three times the export. Run it from a Release build.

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
        state.ResumeTiming();
        BookModule book;
        book.BookPath = fixture->target;
        const auto summary = BookExchange::importPersons(book, {{QStringLiteral("big"), bytes, format}}, false);
        if (summary.added != BigBook::Persons)
            state.SkipWithError("the import did not add everybody");
    }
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

void ratio(const RecordingReporter &reporter, const char *what, const char *of, double goal)
{
    const auto a = reporter.millis.find(what);
    const auto b = reporter.millis.find(of);
    if (a == reporter.millis.end() || b == reporter.millis.end())
        return;
    const double r = a->second / b->second;
    std::printf("%s / %s: %.2f (goal at most %.1f): %s\n", what, of, r, goal, r <= goal ? "met" : "MISSED");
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
    benchmark::Shutdown();
    return 0;
}
