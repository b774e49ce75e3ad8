// The list refresh of the largest possible book, against a plain reference loop that reads each
// slot's key with its own read, trims it and sorts the keys bytewise. Also the scan for the last
// slot, and the memory the full list costs the window. Run it from a Release build.

#include "bigbook.h"
#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "storage/duplicatefinder.h"
#include "storage/keyorder.h"
#include "storage/personsearch.h"
#include "ui/documentopener.h"
#include "ui/filechooser.h"
#include "ui/messageboxes.h"
#include "ui/startupsettings.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "recordingreporter.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int Persons = BigBook::Persons;

struct Fixture {
    QTemporaryDir dir;
    QString bigBook = dir.filePath(QStringLiteral("BIG.TLM"));
    QString emptyBook = dir.filePath(QStringLiteral("EMPTY.TLM"));
    QString noPersonsBook = dir.filePath(QStringLiteral("NOBODY.TLM"));
    QString contactsBook = dir.filePath(QStringLiteral("CONTACTS.TLM"));
    QString lastKey;
    QtMessageBoxes messages;
    QtFileChooser files;
    QtDocumentOpener documents;
    StartupSettings settings{dir.filePath(QStringLiteral("settings.ini"))};

    Fixture()
    {
        lastKey = BigBook::write(bigBook);
        BigBook::write(contactsBook, true);
        QFile empty(emptyBook);
        if (!empty.open(QIODevice::WriteOnly))
            qFatal("cannot write the empty book");
        QFile nobody(noPersonsBook);
        const QByteArray header = encodeHeader(BookHeader::newBook());
        if (!nobody.open(QIODevice::WriteOnly) || nobody.write(header) != header.size())
            qFatal("cannot write the book of no persons");
    }

    Platform platform() { return Platform{messages, files, settings, documents, [] {}}; }
};

Fixture *fixture = nullptr;

void refresh(MainForm &form)
{
    form.BuildListbox();
    form.DisableControls();
    form.EnableControls();
    form.listbox()->select(0);
}

void BM_ListRefresh(benchmark::State &state)
{
    BookModule book;
    MainForm form(book, fixture->platform(), fixture->bigBook);
    form.show();
    for (auto _ : state) {
        refresh(form);
        benchmark::DoNotOptimize(form.listbox()->count());
    }
    if (form.listbox()->count() != Persons)
        state.SkipWithError("the list is not full");
}

void BM_FindLastSlot(benchmark::State &state)
{
    BookModule book;
    book.BookPath = fixture->bigBook;
    if (book.LoadHeader())
        state.SkipWithError("cannot load");
    PersonRecord buffer;
    int slot = 0;
    for (auto _ : state) {
        if (book.OpenBook(BookModule::Access::Read) || book.FindPerson(fixture->lastKey, buffer, slot))
            state.SkipWithError("cannot scan");
        book.CloseBook();
    }
    if (slot != Persons)
        state.SkipWithError("the last person was not found");
}

// The refresh's parts: the reads and decoding of every key, and the collation.
void BM_ReadKeys(benchmark::State &state)
{
    BookModule book;
    book.BookPath = fixture->bigBook;
    if (book.LoadHeader())
        state.SkipWithError("cannot load");
    QStringList keys;
    for (auto _ : state) {
        if (book.ReadKeys(keys))
            state.SkipWithError("cannot read");
    }
}

void BM_SortKeys(benchmark::State &state)
{
    BookModule book;
    book.BookPath = fixture->bigBook;
    QStringList keys;
    if (book.LoadHeader() || book.ReadKeys(keys))
        state.SkipWithError("cannot read");
    const QCollator collator = SortedListBox::addressBookCollator();
    for (auto _ : state) {
        QStringList copy = keys;
        SortedListBox::sortKeys(copy, collator);
        benchmark::DoNotOptimize(copy.data());
    }
}

// The reference: one read per slot at its offset, trim, bytewise sort.
void BM_ReferenceLoop(benchmark::State &state)
{
    for (auto _ : state) {
        if (BigBook::referenceLoop(fixture->bigBook) != Persons)
            state.SkipWithError("cannot read");
    }
}

// Person › Find Duplicates on the same book, every person with an e-mail and a telephone: the
// reads, the keys of every person and the grouping.
void BM_FindDuplicates(benchmark::State &state)
{
    BookModule book;
    book.BookPath = fixture->contactsBook;
    if (book.LoadHeader())
        state.SkipWithError("cannot load");
    const QCollator collator = KeyOrder::addressBookCollator();
    for (auto _ : state) {
        QList<DuplicateFinder::Person> persons;
        persons.reserve(Persons);
        const MaybeError error = book.SearchPersons(PersonSearch({}, PersonSearch::Key, collator), [&](int, QByteArrayView record) {
            persons.append(DuplicateFinder::personOf(record, book.Header));
        });
        if (error)
            state.SkipWithError("cannot read");
        benchmark::DoNotOptimize(DuplicateFinder::find(persons, collator).size());
    }
}

// The processor time of the processes this one started and waited for, in milliseconds.
double childMillis()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto millis = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return millis(usage.ru_utime) + millis(usage.ru_stime);
}

// The program itself started with a book, offscreen, until the list is first painted (the
// program quits there when the benchmark asks it to). The book of no persons costs the launch
// alone; the largest book's cost beyond it is what the open adds, set beside the reference
// loop. The program's processor time is counted as "child_cpu", in milliseconds a run.
void BM_LaunchToFirstPaint(benchmark::State &state)
{
    const QString book = state.range(0) ? fixture->bigBook : fixture->noPersonsBook;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), fixture->dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), fixture->dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), fixture->dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("TOLLIMER_BENCH_QUIT_AT_PAINT"), QStringLiteral("1"));
    const double before = childMillis();
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TOLLIMER_PATH), {book});
        if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
            state.SkipWithError(qPrintable(QStringLiteral("the program did not quit at its first paint: %1")
                                               .arg(QString::fromLocal8Bit(program.readAllStandardError()))));
            break;
        }
    }
    state.counters["child_cpu"] = benchmark::Counter(childMillis() - before, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_ListRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindLastSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaunchToFirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// Heap the window holds for a full list beyond what it holds for an empty book.
double listMemoryMiB()
{
    BookModule book;
    MainForm form(book, fixture->platform(), fixture->emptyBook);
    form.show();
    QApplication::processEvents();
    const size_t empty = heapInUse();
    book.BookPath = fixture->bigBook;
    if (book.LoadHeader())
        return -1;
    refresh(form);
    QApplication::processEvents();
    const size_t full = heapInUse();
    return double(full - empty) / (1024.0 * 1024.0);
}

// What opening the largest book adds to a launch, beside the reference loop: in processor time
// (which other programs on a busy machine do not inflate), and in real time.
void printOpenRatio(const RecordingReporter &reporter)
{
    const char *const empty = "BM_LaunchToFirstPaint/0/iterations:9/real_time";
    const char *const big = "BM_LaunchToFirstPaint/1/iterations:9/real_time";
    if (!reporter.millis.count(empty) || !reporter.millis.count(big) || !reporter.millis.count("BM_ReferenceLoop"))
        return;
    const double cpu = (reporter.cpuMillis.at(big) - reporter.cpuMillis.at(empty)) / reporter.cpuMillis.at("BM_ReferenceLoop");
    const double real = (reporter.millis.at(big) - reporter.millis.at(empty)) / reporter.millis.at("BM_ReferenceLoop");
    std::printf("Open to first paint beyond an empty book / reference loop: %.2f processor time, %.2f real time "
                "(goal at most 1.0): %s\n", cpu, real, cpu <= 1.0 ? "met" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Fixture data;
    fixture = &data;

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto refreshTime = reporter.millis.find("BM_ListRefresh");
    const auto reference = reporter.millis.find("BM_ReferenceLoop");
    if (refreshTime != reporter.millis.end() && reference != reporter.millis.end()) {
        const double ratio = refreshTime->second / reference->second;
        std::printf("List refresh / reference loop: %.2f (goal at most 1.0, stretch 0.5): %s\n",
                    ratio, ratio <= 1.0 ? "met" : "MISSED");
    }
    printOpenRatio(reporter);
    const auto duplicates = reporter.millis.find("BM_FindDuplicates");
    if (refreshTime != reporter.millis.end() && duplicates != reporter.millis.end()) {
        std::printf("Find duplicates: %.0f ms (goal well under 1000 ms): %s; / list refresh: %.2f\n", duplicates->second,
                    duplicates->second < 500 ? "met" : "MISSED", duplicates->second / refreshTime->second);
    }
    const double mib = listMemoryMiB();
    std::printf("Heap for a full list beyond an empty one: %.1f MiB (goal at most 10): %s\n", mib,
                mib <= 10.0 ? "met" : "MISSED");
    benchmark::Shutdown();
    return 0;
}
