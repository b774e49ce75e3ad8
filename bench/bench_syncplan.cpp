// Planning a sync of a large listing, without a network: a book of 25,000 synced persons
// whose cards are unchanged, 25,000 cards new on the server, and the pending cards of a cut
// first upload. Goal: 50,000 hrefs planned in seconds, and the time linear in the listing
// (a fourfold listing takes about four times as long).

#include "recordingreporter.h"

#include "sync/cardtext.h"
#include "sync/syncplan.h"

#include "exchange/exchangeperson.h"

#include <QCoreApplication>
#include <QUuid>

#include <cstdio>

namespace {

PersonRecord person(int i)
{
    ExchangePerson p;
    p.values.LastName = QStringLiteral("Person%1").arg(i, 6, 10, QLatin1Char('0'));
    p.values.FirstName = QStringLiteral("Test");
    p.values.Email = QStringLiteral("p%1@example.org").arg(i);
    QStringList changes;
    return fitPerson(p, changes);
}

// `hrefs` cards on the server: the first half synced before and unchanged, the second half
// new there; a pending card for every tenth synced person, as a cut upload leaves them.
SyncPlan::Input listing(int hrefs)
{
    SyncPlan::Input input;
    input.collectionPath = QStringLiteral("/book/");
    input.newUid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
    const int known = hrefs / 2;
    for (int i = 0; i < known; ++i) {
        const PersonRecord p = person(i);
        const QString href = QStringLiteral("/book/k%1.vcf").arg(i);
        const QByteArray card = CardText::newCard(p, {}, QStringLiteral("k%1").arg(i));
        input.book.append({i + 1, p});
        input.state.entries.append({p.key(), href, QStringLiteral("\"1\""), QStringLiteral("k%1").arg(i), SyncPlan::slotHash(p),
                                      CardText::mappedValues(*CardText::mapped(card)), i + 1, {}});
        input.server.append({href, QStringLiteral("\"1\""), {}});
        if (i % 10 == 0)
            input.state.pending.append({p.key() + QLatin1String("x"), QStringLiteral("/book/p%1.vcf").arg(i), QStringLiteral("p%1").arg(i)});
    }
    for (int i = known; i < hrefs; ++i)
        input.server.append({QStringLiteral("/book/n%1.vcf").arg(i), QStringLiteral("\"1\""),
                             CardText::newCard(person(i), {}, QStringLiteral("n%1").arg(i))});
    return input;
}

void BM_PlanListing(benchmark::State &state)
{
    const SyncPlan::Input input = listing(int(state.range(0)));
    for (auto _ : state) {
        const SyncPlan::Plan plan = SyncPlan::make(input);
        benchmark::DoNotOptimize(plan.steps.size());
    }
}

BENCHMARK(BM_PlanListing)->Arg(12'500)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double small = reporter.millis["BM_PlanListing/12500/iterations:1"];
    const double large = reporter.millis["BM_PlanListing/50000/iterations:1"];
    if (small > 0)
        std::printf("plan of 50,000 hrefs / 12,500: %.1f (linear: 4); %.0f ms (goal under 10 s): %s\n", large / small, large,
                    large < 10000.0 && large / small < 6.0 ? "met" : "MISSED");
    benchmark::Shutdown();
    return 0;
}
