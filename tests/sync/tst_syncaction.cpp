// What a sync cut anywhere leaves of each action in the state: the entry the plan made once
// every side is done, and until then, or when the action is left, the entry the last sync left.

#include "sync/syncaction.h"

#include <QtTest>

using namespace SyncPlan;

namespace {

SyncEntry entry(const QString &href, const QString &etag)
{
    SyncEntry e;
    e.key = QStringLiteral("Lovelace, Ada");
    e.href = href;
    e.etag = etag;
    return e;
}

// The steps by what they change: "book" a book update, "server" a card update, "both" the two.
Step stepFor(const QString &sides)
{
    Step step;
    step.before = entry(QStringLiteral("/c/a.vcf"), QStringLiteral("\"1\""));
    step.entry = entry(QStringLiteral("/c/a.vcf"), QStringLiteral("\"1\""));
    step.entry->slot = 2;
    if (sides == QLatin1String("book") || sides == QLatin1String("both"))
        step.book = BookChange{BookChange::Update, QStringLiteral("Lovelace, Ada"), {}, {}};
    if (sides == QLatin1String("server") || sides == QLatin1String("both"))
        step.server = ServerChange{ServerChange::Update, QStringLiteral("/c/a.vcf"), QStringLiteral("\"1\""), "card"};
    return step;
}

} // namespace

class TestSyncAction : public QObject
{
    Q_OBJECT

private slots:
    void keptEntry_data();
    void keptEntry();
};

void TestSyncAction::keptEntry_data()
{
    QTest::addColumn<QString>("sides");
    QTest::addColumn<QString>("done"); // what the sync got to, in turn: "book", "sent", "left"
    QTest::addColumn<int>("slot");     // of the entry kept: 2 the plan's, 0 the last sync's
    QTest::addColumn<QString>("etag");
    QTest::newRow("book only, not reached") << "book" << "" << 0 << "\"1\"";
    QTest::newRow("book only, written") << "book" << "book" << 2 << "\"1\"";
    QTest::newRow("both, book written, cut before sending") << "both" << "book" << 0 << "\"1\"";
    QTest::newRow("both, sent") << "both" << "book sent" << 2 << "\"2\"";
    QTest::newRow("both, refused by the server") << "both" << "book left" << 0 << "\"1\"";
    QTest::newRow("server only, sent") << "server" << "sent" << 2 << "\"2\"";
    QTest::newRow("server only, left") << "server" << "left" << 0 << "\"1\"";
}

void TestSyncAction::keptEntry()
{
    QFETCH(QString, sides);
    QFETCH(QString, done);
    QFETCH(int, slot);
    QFETCH(QString, etag);
    SyncAction action(stepFor(sides));
    for (const QString &what : done.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (what == QLatin1String("book"))
            action.doneInBook();
        else if (what == QLatin1String("sent"))
            action.acknowledge(QStringLiteral("\"2\""));
        else
            action.leave();
    }
    QVERIFY(action.kept());
    QCOMPARE(action.kept()->slot, slot);
    QCOMPARE(action.kept()->etag, etag);
    QCOMPARE(action.over(), done.contains(QLatin1String("left")) || done.contains(QLatin1String("sent"))
                                || (sides == QLatin1String("book") && !done.isEmpty()));
}

QTEST_GUILESS_MAIN(TestSyncAction)
#include "tst_syncaction.moc"
