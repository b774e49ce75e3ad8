// The sync's state of 5,000 persons whose cards carry 100 KB photos, written and read back: as
// it is kept now (each person's fields as last synced) and as the first version kept it (each
// card's whole text). Goal: the state no larger than the book's own fields need, whatever the
// cards hold; the sizes and times are printed with their ratios.

#include "recordingreporter.h"
#include "syncperson.h"

#include "sync/cardtext.h"
#include "sync/syncplan.h"
#include "sync/syncstate.h"

#include "exchange/exchangeperson.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

constexpr int Persons = 5000;
constexpr int PhotoBytes = 100 * 1024;
const QString Book = QStringLiteral("Bench.TLM");

struct States {
    QByteArray now;        // as the sync writes it
    QByteArray withCards;  // as the first version wrote it
};

// Both forms of one state. The first version's is built by hand, as it was written: the same
// fields with the card's text in place of its values.
States states()
{
    const QByteArray photo = QByteArray(PhotoBytes, '\x5a').toBase64();
    SyncState state;
    state.collection = QStringLiteral("https://dav.example.org/anna/contacts/");
    state.user = QStringLiteral("anna");
    state.token = QStringLiteral("http://example.org/ns/sync/1");
    state.historySequence = 1;
    QJsonArray persons;
    for (int i = 0; i < Persons; ++i) {
        const PersonRecord p = syncBenchPerson(i);
        const QString uid = QStringLiteral("u%1").arg(i);
        QByteArray card = CardText::newCard(p, {}, uid);
        const std::optional<PersonRecord> mapped = CardText::mapped(card);
        card.insert(card.lastIndexOf("END:VCARD"), "PHOTO;ENCODING=b;TYPE=JPEG:" + photo + "\r\n");
        const SyncEntry entry{p.key(), QStringLiteral("/anna/contacts/%1.vcf").arg(uid), QStringLiteral("\"1\""), uid,
                              SyncPlan::slotHash(p), CardText::mappedValues(*mapped), i + 1, {}};
        state.entries.append(entry);
        persons.append(QJsonObject{{"key", entry.key}, {"href", entry.href}, {"etag", entry.etag}, {"uid", entry.uid},
                                   {"hash", QString::fromLatin1(entry.hash)}, {"slot", entry.slot},
                                   {"card", QString::fromUtf8(card)}, {"deviations", QJsonObject()}});
    }
    const QJsonObject root{{"book", Book}, {"collection", state.collection}, {"user", state.user}, {"insecureHttp", false},
                           {"token", state.token}, {"persons", persons}, {"pending", QJsonArray()}, {"historySequence", "1"}};
    const QByteArray body = QJsonDocument(root).toJson(QJsonDocument::Indented);
    return {SyncFiles::serialize(Book, state),
            "TOLLIMER-SYNC 1 " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n' + body};
}

const States &fixture()
{
    static const States both = states();
    return both;
}

// Read back and written again: what every sync does with its state.
void readAndWrite(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state) {
        QString why;
        const std::optional<SyncState> read = SyncFiles::parse(Book, bytes, why);
        if (!read || read->entries.size() != Persons) {
            state.SkipWithError(qPrintable(why));
            break;
        }
        benchmark::DoNotOptimize(SyncFiles::serialize(Book, *read).size());
    }
}

void BM_StateNow(benchmark::State &state) { readAndWrite(state, fixture().now); }
void BM_StateWithCards(benchmark::State &state) { readAndWrite(state, fixture().withCards); }

BENCHMARK(BM_StateNow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StateWithCards)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double now = double(fixture().now.size());
    const double withCards = double(fixture().withCards.size());
    std::printf("state of %d persons with 100 KB photos: %.1f MB with the cards' text, %.2f MB with their values: 1/%.0f "
                "(goal under 1 KB a person: %s)\n",
                Persons, withCards / 1e6, now / 1e6, withCards / now, now / Persons < 1024 ? "met" : "MISSED");
    const double readNow = reporter.millis["BM_StateNow"];
    const double readWithCards = reporter.millis["BM_StateWithCards"];
    if (readNow > 0)
        std::printf("read and written again: %.0f ms with the cards' text (read once more, each card mapped), %.0f ms with "
                    "their values: 1/%.0f\n", readWithCards, readNow, readWithCards / readNow);
    benchmark::Shutdown();
    return 0;
}
