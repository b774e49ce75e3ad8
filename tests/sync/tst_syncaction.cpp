// What a sync cut anywhere leaves of each action in the state: the entry the plan made once
// every side is done, and until then, or when the action is left, the entry the last sync left.

#include "sync/syncaction.h"
#include "sync/syncsteps.h"

#include "storage/bookmodule.h"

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

// A step of one kind, by the kind's name; the card's person is new to the server for an upload.
Step stepOfKind(const QString &kind)
{
    Step step = stepFor(QStringLiteral("server"));
    if (kind == QLatin1String("upload")) {
        step.before.reset();
        step.server->kind = ServerChange::Create;
    } else if (kind == QLatin1String("delete")) {
        step.entry.reset();
        step.server->kind = ServerChange::Delete;
    }
    return step;
}

// The run a step meets: what it was told of the server's answers, and a book it never reaches.
class FakeRun : public SyncRunContext
{
public:
    BookModule &book() override { return m_book; }
    SyncSummary &summary() override { return m_summary; }
    void wrote() override {}
    bool added(const Step &) override { return false; }
    void written(SyncAction &action, const QString &etag) override { told.append("written " + action.step().server->href + ' ' + etag); }
    void deleted(const QString &href) override { told.append("deleted " + href); }
    void created(const QString &href) override { told.append("created " + href); }

    QStringList told;
    BookModule m_book;
    SyncSummary m_summary;
};

} // namespace

class TestSyncAction : public QObject
{
    Q_OBJECT

private slots:
    void keptEntry_data();
    void keptEntry();
    void answer_data();
    void answer();
    void taken_data();
    void taken();
    void addRefused();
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

void TestSyncAction::answer_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("answer");
    const int upload = SyncAction::Upload, update = SyncAction::UpdateThere, remove = SyncAction::DeleteThere;
    QTest::newRow("upload created") << upload << 201 << int(SyncSteps::Taken);
    QTest::newRow("update without content") << update << 204 << int(SyncSteps::Taken);
    QTest::newRow("delete without content") << remove << 204 << int(SyncSteps::Taken);
    QTest::newRow("delete of a card already gone") << remove << 404 << int(SyncSteps::Taken);
    QTest::newRow("update of a card gone") << update << 404 << int(SyncSteps::Refused);
    QTest::newRow("upload not found") << upload << 404 << int(SyncSteps::Refused);
    QTest::newRow("upload over a card there") << upload << 412 << int(SyncSteps::Changed);
    QTest::newRow("update after another device") << update << 412 << int(SyncSteps::Changed);
    QTest::newRow("delete after another device") << remove << 412 << int(SyncSteps::Changed);
    QTest::newRow("update forbidden") << update << 403 << int(SyncSteps::Refused);
    QTest::newRow("delete forbidden") << remove << 403 << int(SyncSteps::Refused);
    QTest::newRow("upload, server failing") << upload << 500 << int(SyncSteps::Trouble);
    QTest::newRow("delete, server unavailable") << remove << 503 << int(SyncSteps::Trouble);
}

void TestSyncAction::answer()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(int, answer);
    QCOMPARE(int(SyncSteps::answer(SyncAction::Kind(kind), status)), answer);
}

void TestSyncAction::taken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("etag"); // the server's answer
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QString>("named"); // the summary's list that names the person
    QTest::addColumn<bool>("entry");    // whether the person keeps an entry
    QTest::newRow("upload") << "upload" << "\"2\"" << QStringList{"written /c/a.vcf \"2\"", "created /c/a.vcf"} << "sentNew" << true;
    QTest::newRow("upload, no ETag") << "upload" << "" << QStringList{"written /c/a.vcf ", "created /c/a.vcf"} << "sentNew" << true;
    QTest::newRow("update") << "update" << "\"2\"" << QStringList{"written /c/a.vcf \"2\""} << "changedThere" << true;
    QTest::newRow("delete") << "delete" << "" << QStringList{"deleted /c/a.vcf"} << "removedThere" << false;
}

void TestSyncAction::taken()
{
    QFETCH(QString, kind);
    QFETCH(QString, etag);
    QFETCH(QStringList, told);
    QFETCH(QString, named);
    QFETCH(bool, entry);
    SyncAction action(stepOfKind(kind));
    FakeRun run;
    DavReply reply;
    reply.status = 201;
    reply.etag = etag;
    SyncSteps::taken(action, action.step(), reply, run);
    QCOMPARE(run.told, told);
    QVERIFY(action.over());
    QCOMPARE(bool(action.kept()), entry);
    if (entry)
        QCOMPARE(action.kept()->etag, etag);
    const SyncSummary &summary = run.m_summary;
    QCOMPARE(summary.sent, kind == QLatin1String("delete") ? 0 : 1);
    QCOMPARE(summary.removed, kind == QLatin1String("delete") ? 1 : 0);
    const QStringList ada{QStringLiteral("Lovelace, Ada")};
    QCOMPARE(summary.sentNew, named == QLatin1String("sentNew") ? ada : QStringList());
    QCOMPARE(summary.changedThere, named == QLatin1String("changedThere") ? ada : QStringList());
    QCOMPARE(summary.removedThere, named == QLatin1String("removedThere") ? ada : QStringList());
    // A card the server did not keep after all is no longer counted as sent; a removal keeps no card.
    QCOMPARE(SyncSteps::untaken(action, run.m_summary), entry);
    QCOMPARE(summary.sent, 0);
    QVERIFY(summary.sentNew.isEmpty());
    QVERIFY(summary.changedThere.isEmpty());
}

// A person the server brought that the book did not take stays as the last sync left it.
void TestSyncAction::addRefused()
{
    Step step;
    step.entry = entry(QStringLiteral("/c/a.vcf"), QStringLiteral("\"1\""));
    step.book = BookChange{BookChange::Add, QStringLiteral("Lovelace, Ada"), {}, {}};
    SyncAction action(step);
    FakeRun run;
    QVERIFY(!SyncSteps::runInBook(action, run));
    QVERIFY(!action.over());
    QVERIFY(!action.kept());
    QCOMPARE(run.m_summary.received, 0);
    QVERIFY(run.m_summary.cameIn.isEmpty());
}

QTEST_GUILESS_MAIN(TestSyncAction)
#include "tst_syncaction.moc"
