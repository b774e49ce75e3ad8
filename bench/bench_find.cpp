// Finding a person on the largest possible book: Person › Find in the window (goal: one search
// under 50 ms) and "tollimer-tool query" run as a mail program runs it, process and all (goal:
// under 100 ms). Every person has an e-mail address and a telephone number. Run it from a
// Release build.

#include "bigbook.h"
#include "dialogs/findform.h"
#include "mainwindow/mainform.h"
#include "storage/bookmodule.h"
#include "storage/keyorder.h"
#include "ui/documentopener.h"
#include "ui/filechooser.h"
#include "ui/messageboxes.h"
#include "ui/startupsettings.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "recordingreporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include <sys/resource.h>

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString bigBook = dir.filePath(QStringLiteral("BIG.TLM"));
    QtMessageBoxes messages;
    QtFileChooser files;
    QtDocumentOpener documents;
    StartupSettings settings{dir.filePath(QStringLiteral("settings.ini"))};

    Fixture() { BigBook::write(bigBook, true); }

    Platform platform() { return Platform{messages, files, settings, documents, [] {}}; }
};

Fixture *fixture = nullptr;

// Presses Find Next in the dialog of the window on the big book, `text` typed, once per
// iteration; the dialog stays open throughout, as it does for the user.
void findInWindow(benchmark::State &state, const char *text)
{
    BookModule book;
    MainForm form(book, fixture->platform(), fixture->bigBook);
    form.show();
    bool ran = false;
    QTimer::singleShot(0, &form, [&] {
        auto *dialog = qobject_cast<FindForm *>(QApplication::activeModalWidget());
        if (!dialog) {
            state.SkipWithError("the find dialog did not open");
            return;
        }
        dialog->findChild<QLineEdit *>(QStringLiteral("FindText"))->setText(QString::fromUtf8(text));
        auto *next = dialog->findChild<QPushButton *>(QStringLiteral("FindNextButton"));
        for (auto _ : state)
            next->click();
        ran = true;
        dialog->reject();
    });
    form.findChild<QAction *>(QStringLiteral("FindMenuItem"))->trigger();
    if (!ran)
        state.SkipWithError("the search did not run");
}

// The storage's part alone: one read-only scan of every slot.
void scanBook(benchmark::State &state, const char *text)
{
    BookModule book;
    book.BookPath = fixture->bigBook;
    if (book.LoadHeader())
        state.SkipWithError("cannot load");
    const PersonSearch search(QString::fromUtf8(text), PersonSearch::shownFields(book.Header),
                              KeyOrder::addressBookCollator());
    for (auto _ : state) {
        int found = 0;
        if (book.SearchPersons(search, [&found](int, QByteArrayView) { ++found; }))
            state.SkipWithError("cannot read");
        benchmark::DoNotOptimize(found);
    }
}

// The tool as a mail program starts it for each completion.
double childMillis()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto millis = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return millis(usage.ru_utime) + millis(usage.ru_stime);
}

// The tool as a mail program starts it for each completion. Its processor time is counted as
// "child_cpu", in milliseconds a run.
void queryProcess(benchmark::State &state, const char *text, int expectedStatus)
{
    const double before = childMillis();
    for (auto _ : state) {
        QProcess tool;
        tool.start(QStringLiteral(TOOL_PATH), {QStringLiteral("query"), fixture->bigBook, QString::fromUtf8(text)});
        if (!tool.waitForFinished(60000) || tool.exitCode() != expectedStatus)
            state.SkipWithError("the query failed");
        benchmark::DoNotOptimize(tool.readAllStandardOutput());
    }
    state.counters["child_cpu"] = benchmark::Counter(childMillis() - before, benchmark::Counter::kAvgIterations);
}

// One holder; every person holds it; nobody holds it (one of them typed without its accent).
BENCHMARK_CAPTURE(findInWindow, one, "first20000@")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findInWindow, everyone, "example.org")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findInWindow, nobody, "elise nobody")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanBook, one, "first20000@")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanBook, everyone, "example.org")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(queryProcess, one, "first20000@", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(queryProcess, few, "first1234", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(queryProcess, nobody, "nobody", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(queryProcess, everyone, "example.org", 0)->Unit(benchmark::kMillisecond);

void printGoal(const RecordingReporter &reporter, const char *name, const char *what, double goal)
{
    const auto time = reporter.millis.find(name);
    if (time == reporter.millis.end())
        return;
    const double ratio = time->second / goal;
    const double cpu = reporter.cpuMillis.at(name);
    std::printf("%s: %.1f ms, %.2f of the goal of %.0f ms: %s (processor time %.1f ms, %.2f of the goal)\n", what,
                time->second, ratio, goal, ratio <= 1.0 ? "met" : "MISSED", cpu, cpu / goal);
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

    printGoal(reporter, "findInWindow/one", "Find in the window, one holder", 50);
    printGoal(reporter, "findInWindow/everyone", "Find in the window, every person a holder", 50);
    printGoal(reporter, "findInWindow/nobody", "Find in the window, nobody a holder", 50);
    printGoal(reporter, "queryProcess/one", "tollimer-tool query, one holder, process included", 100);
    printGoal(reporter, "queryProcess/few", "tollimer-tool query, a few holders, process included", 100);
    printGoal(reporter, "queryProcess/nobody", "tollimer-tool query, nobody a holder, process included", 100);
    printGoal(reporter, "queryProcess/everyone", "tollimer-tool query, every address, process included", 100);
    benchmark::Shutdown();
    return 0;
}
