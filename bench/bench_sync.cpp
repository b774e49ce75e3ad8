// Sync against a local Radicale: the first upload of a 5,000-person book, a sync with nothing
// changed, and a sync after 100 persons changed on the server; the first sync of an empty book
// that receives all those cards, and the sync with nothing to do after it, each with the most
// memory its sync held beyond what the process held before. Goals: nothing changed costs
// one request and at most 100 ms of the program's own time (all its threads); the first upload
// is no slower than vdirsyncer sending the same cards to the same server in the same run.

#include "recordingreporter.h"
#include "syncperson.h"
#include "sync/davservers.h"

#include "sync/cardtext.h"
#include "sync/syncengine.h"
#include "sync/syncreport.h"
#include "exchange/exchangeperson.h"
#include "storage/bookmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>

namespace {

// TOLLIMER_BENCH_SYNC_PERSONS sets another size (32767 for the longer run); Radicale's own
// time grows with the collection, so large runs take long on both sides of the ratio.
const int Persons = qEnvironmentVariableIntValue("TOLLIMER_BENCH_SYNC_PERSONS") > 0
                        ? qEnvironmentVariableIntValue("TOLLIMER_BENCH_SYNC_PERSONS") : 5000;
constexpr int ServerChanges = 100;

struct Fixture {
    QTemporaryDir dir;
    DavServer server{DavServer::Radicale};
    std::unique_ptr<OtherDevice> device;
    QString book = dir.filePath(QStringLiteral("Bench.TLM"));
    // An empty book that receives the cards the first upload sent.
    QString receiver = dir.filePath(QStringLiteral("Receiver.TLM"));
    int collections = 0;
    double vdirsyncerMillis = 0;

    Fixture()
    {
        if (!server.start())
            qFatal("cannot start radicale");
        device = std::make_unique<OtherDevice>(server);
        BookModule module;
        module.BookPath = book;
        QList<PersonRecord> persons;
        for (int i = 0; i < Persons; ++i)
            persons.append(syncBenchPerson(i));
        if (module.SaveHeader(BookHeader::newBook()).kind != BookOutcome::Done || module.AddPersons(persons).kind != BookOutcome::Done)
            qFatal("cannot write the benchmark book");
    }

    // A fresh, empty address book on the server.
    QUrl newCollection()
    {
        const QUrl url = server.root().resolved(QUrl(QStringLiteral("/anna/bench%1/").arg(++collections)));
        const int status = device->request("MKCOL", url,
            R"(<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><set><prop>)"
            R"(<resourcetype><collection/><C:addressbook/></resourcetype></prop></set></mkcol>)",
            {{"Content-Type", "application/xml"}}).status;
        if (status != 201)
            qFatal("cannot make a collection: %d", status);
        return url;
    }

    SyncSummary sync(const QUrl &url, int *requests = nullptr) { return syncBook(book, url, requests); }

    SyncSummary syncBook(const QString &path, const QUrl &url, int *requests = nullptr)
    {
        SyncEngine::Options options{path, url, server.user(), server.password(), false, false};
        SyncEngine engine(options);
        int answers = 0;
        engine.setAnswerHook([&answers](int n) { answers = n; });
        const SyncSummary summary = engine.run();
        if (requests)
            *requests = answers;
        return summary;
    }

    // vdirsyncer sends the same cards, one .vcf file each, to a collection of its own.
    void runVdirsyncer()
    {
        const QString cards = dir.filePath(QStringLiteral("vdir"));
        QDir().mkpath(cards);
        for (int i = 0; i < Persons; ++i) {
            QFile file(cards + QStringLiteral("/%1.vcf").arg(i));
            const QByteArray card = CardText::newCard(syncBenchPerson(i), {}, QStringLiteral("v-%1").arg(i));
            if (!file.open(QIODevice::WriteOnly) || file.write(card) < 0)
                qFatal("cannot write the vdir");
        }
        const QUrl url = newCollection();
        const QString config = dir.filePath(QStringLiteral("vdirsyncer.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the vdirsyncer configuration");
        file.write(QStringLiteral("[general]\nstatus_path = \"%1\"\n\n[pair bench]\na = \"local\"\nb = \"server\"\n"
                                  "collections = null\nconflict_resolution = \"a wins\"\n\n"
                                  "[storage local]\ntype = \"filesystem\"\npath = \"%2\"\nfileext = \".vcf\"\n\n"
                                  "[storage server]\ntype = \"carddav\"\nurl = \"%3\"\nusername = \"%4\"\npassword = \"%5\"\n")
                       .arg(dir.filePath(QStringLiteral("status")), cards, url.toString(), server.user(), server.password())
                       .toUtf8());
        file.close();
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("vdirsyncer"), {QStringLiteral("-c"), config, QStringLiteral("discover"), QStringLiteral("bench")});
        process.waitForFinished(-1);
        if (process.exitCode() != 0)
            qFatal("vdirsyncer discover failed: %s", process.readAll().constData());
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral("vdirsyncer"), {QStringLiteral("-c"), config, QStringLiteral("sync")});
        process.waitForFinished(-1);
        vdirsyncerMillis = double(timer.nsecsElapsed()) / 1e6;
        if (process.exitCode() != 0)
            qFatal("vdirsyncer failed: %s", process.readAll().constData());
        std::printf("vdirsyncer uploading the same %d cards: %.0f ms\n", Persons, vdirsyncerMillis);
    }
};

Fixture *fixture = nullptr;
QUrl synced;

// The collection the later rows sync with: the first upload's, or one uploaded here when that
// row was filtered out, so that each row can run alone.
bool ensureSynced(benchmark::State &state)
{
    if (!synced.isEmpty())
        return true;
    QFile::remove(fixture->book + QLatin1String("-sync"));
    const QUrl url = fixture->newCollection();
    const SyncSummary summary = fixture->sync(url);
    if (summary.sent != Persons) {
        state.SkipWithError(qPrintable(SyncReport(QStringLiteral("--insecure-http")).text(summary)));
        return false;
    }
    synced = url;
    return true;
}

void BM_FirstUpload(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(fixture->book + QLatin1String("-sync"));
        const QUrl url = fixture->newCollection();
        state.ResumeTiming();
        const SyncSummary summary = fixture->sync(url);
        if (summary.sent != Persons) {
            state.SkipWithError(qPrintable(SyncReport(QStringLiteral("--insecure-http")).text(summary)));
            break;
        }
        synced = url;
    }
}

void BM_NothingChanged(benchmark::State &state)
{
    if (!ensureSynced(state))
        return;
    int requests = 0;
    for (auto _ : state) {
        const SyncSummary summary = fixture->sync(QUrl(), &requests);
        if (summary.unchanged != Persons || summary.sent + summary.received != 0) {
            state.SkipWithError(qPrintable(SyncReport(QStringLiteral("--insecure-http")).text(summary)));
            break;
        }
    }
    state.counters["requests"] = requests;
}

void BM_After100ServerChanges(benchmark::State &state)
{
    if (!ensureSynced(state))
        return;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        const QMap<QString, QByteArray> cards = fixture->device->cards(synced);
        int changed = 0;
        for (auto it = cards.cbegin(); it != cards.cend() && changed < ServerChanges; ++it, ++changed) {
            QByteArray text = it.value();
            text.replace("END:VCARD", QStringLiteral("NOTE:round %1\r\nEND:VCARD").arg(round).toUtf8());
            text.replace("TEL:", QStringLiteral("TEL:%1").arg(round).toUtf8());
            fixture->device->put(it.key(), text);
        }
        state.ResumeTiming();
        const SyncSummary summary = fixture->sync(QUrl());
        if (summary.received != ServerChanges) {
            state.SkipWithError(qPrintable(SyncReport(QStringLiteral("--insecure-http")).text(summary)));
            break;
        }
    }
}

// A line of /proc/self/status in MiB ("VmHWM", "VmRSS").
double statusMiB(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name) && line.indexOf(':') == qsizetype(std::strlen(name)))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The most memory a row's sync held beyond what the process held before it: the heap freed by
// earlier rows is given back first, and the kernel's peak is reset to what is resident then.
// Answers the resident memory at the start.
double resetPeakMemory()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusMiB("VmRSS");
}

double peakMemoryMiB(double start)
{
    return statusMiB("VmHWM") - start;
}

void removeBook(const QString &path)
{
    const QDir folder = QFileInfo(path).dir();
    for (const QString &name : folder.entryList({QFileInfo(path).fileName() + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
}

bool receiveAll(benchmark::State &state)
{
    removeBook(fixture->receiver);
    const SyncSummary summary = fixture->syncBook(fixture->receiver, synced);
    if (summary.received != Persons) {
        state.SkipWithError(qPrintable(SyncReport(QStringLiteral("--insecure-http")).text(summary)));
        return false;
    }
    return true;
}

// An empty book's first sync with the collection the upload filled: every card comes in.
void BM_FirstReceive(benchmark::State &state)
{
    if (!ensureSynced(state))
        return;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeBook(fixture->receiver);
        const double start = resetPeakMemory();
        state.ResumeTiming();
        if (!receiveAll(state))
            break;
        peak = std::max(peak, peakMemoryMiB(start));
    }
    state.counters["peak_MiB"] = peak;
}

// The sync after that, with nothing to do.
void BM_NothingToDoAfterReceive(benchmark::State &state)
{
    if (!ensureSynced(state) || !receiveAll(state))
        return;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double start = resetPeakMemory();
        state.ResumeTiming();
        const SyncSummary summary = fixture->syncBook(fixture->receiver, QUrl());
        if (summary.unchanged != Persons || summary.sent + summary.received != 0) {
            state.SkipWithError(qPrintable(SyncReport(QStringLiteral("--insecure-http")).text(summary)));
            break;
        }
        peak = std::max(peak, peakMemoryMiB(start));
    }
    state.counters["peak_MiB"] = peak;
}

BENCHMARK(BM_FirstUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NothingChanged)->Unit(benchmark::kMillisecond)->Iterations(10)->MeasureProcessCPUTime();
BENCHMARK(BM_After100ServerChanges)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FirstReceive)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_NothingToDoAfterReceive)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

// For the goal of a sync with nothing changed: the program's own time, not the server's.
class SyncReporter : public RecordingReporter
{
public:
    double nothingChangedCpu = 0;
    double nothingChangedRequests = 0;
    std::map<std::string, double> peakMiB;
    std::map<std::string, double> ownCpu;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_name.function_name == "BM_NothingChanged") {
                nothingChangedCpu = run.GetAdjustedCPUTime();
                nothingChangedRequests = run.counters.count("requests") ? double(run.counters.at("requests")) : 0;
            }
            if (run.counters.count("peak_MiB")) {
                peakMiB[run.run_name.function_name] = double(run.counters.at("peak_MiB"));
                ownCpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        RecordingReporter::ReportRuns(runs);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Fixture data;
    fixture = &data;
    SyncReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The comparison is worth its minutes only beside the row it compares with.
    if (reporter.millis.count("BM_FirstUpload"))
        data.runVdirsyncer();
    if (reporter.millis.count("BM_FirstUpload") && data.vdirsyncerMillis > 0) {
        const double r = reporter.millis.at("BM_FirstUpload") / data.vdirsyncerMillis;
        std::printf("first upload / vdirsyncer: %.2f (goal at most 1.0): %s\n", r, r <= 1.0 ? "met" : "MISSED");
    }
    if (reporter.millis.count("BM_NothingChanged"))
        std::printf("nothing changed: %.0f request(s), %.1f ms own CPU time (goal 1 request, at most 100 ms): %s\n",
                    reporter.nothingChangedRequests, reporter.nothingChangedCpu,
                    reporter.nothingChangedRequests == 1 && reporter.nothingChangedCpu <= 100 ? "met" : "MISSED");
    // Linear in the cards and bounded in memory: the figures a card, to compare across sizes.
    for (const char *row : {"BM_FirstReceive", "BM_NothingToDoAfterReceive"}) {
        if (reporter.peakMiB.count(row))
            std::printf("%s: %.1f ms own CPU time (%.1f us a card), at most %.0f MiB held beyond the start (%.1f KiB a card)\n", row,
                        reporter.ownCpu.at(row), reporter.ownCpu.at(row) * 1000.0 / Persons, reporter.peakMiB.at(row),
                        reporter.peakMiB.at(row) * 1024.0 / Persons);
    }
    benchmark::Shutdown();
    return 0;
}
