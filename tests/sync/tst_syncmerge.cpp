// Two synced persons merged into one: the next sync updates the kept person's card and removes
// the other's on the server, with no conflict, and neither this book nor another device's gets
// the merged-away person back. Real Radicale on 127.0.0.1; the server's cards are read by plain
// HTTP, as another device reads them.

#include "davservers.h"
#include "syncbooks.h"

#include "storage/bookmodule.h"

#include <QtTest>

class TestSyncMerge : public QObject
{
    Q_OBJECT

private slots:
    void aMergeReachesTheServerAndTheOtherDevice();

};

namespace {

RunnerRun sync(const DavServer &server, const QString &book)
{
    return runSyncRunner(QStringLiteral(SYNCRUNNER_PATH), server, book);
}

} // namespace

void TestSyncMerge::aMergeReachesTheServerAndTheOtherDevice()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    OtherDevice device(server);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString book = dir.filePath(QStringLiteral("Friends.TLM"));
    BookModule module;
    module.BookPath = book;
    QCOMPARE(module.SaveHeader(BookHeader::newBook()).kind, BookOutcome::Done);
    const PersonRecord ada = syncPerson(QStringLiteral("Lovelace"), QStringLiteral("Ada"), QStringLiteral("ada@example.org"));
    const PersonRecord initial = syncPerson(QStringLiteral("Lovelace"), QStringLiteral("A."), QStringLiteral("countess@example.org"));
    QCOMPARE(module.AddPersons({ada, initial, syncPerson(QStringLiteral("Hopper"), QStringLiteral("Grace"), QStringLiteral("grace@example.org"))})
                 .kind,
             BookOutcome::Done);
    RunnerRun run = sync(server, book);
    QVERIFY2(run.status == 0, qPrintable(run.out));
    QCOMPARE(device.cards().size(), 3);

    // Ada's names, the initial's e-mail.
    PersonRecord merged = ada;
    merged.Email = initial.Email;
    QVERIFY(!module.LoadHeader());
    QCOMPARE(module.MergePersons({QStringLiteral("Lovelace, Ada"), QStringLiteral("Lovelace, A.")}, merged).kind, BookOutcome::Done);
    run = sync(server, book);
    QVERIFY2(run.status == 0 && run.out.startsWith(QLatin1String("Sent: 1, received: 0, removed: 1, conflicts: 0")), qPrintable(run.out));
    const QMap<QString, QByteArray> cards = device.cards();
    QCOMPARE(cards.size(), 2);
    QVERIFY(device.find("countess@example.org").second.contains("N:Lovelace;Ada"));
    QVERIFY(device.find("ada@example.org").first.isEmpty());

    // Nothing comes back, here or on another device of the same account.
    run = sync(server, book);
    QVERIFY2(run.status == 0, qPrintable(run.out));
    const QStringList keys{QStringLiteral("Hopper, Grace"), QStringLiteral("Lovelace, Ada")};
    QCOMPARE(bookKeys(book), keys);
    const QString other = dir.filePath(QStringLiteral("Laptop.TLM"));
    run = sync(server, other);
    QVERIFY2(run.status == 0, qPrintable(run.out));
    QCOMPARE(bookKeys(other), keys);
}

QTEST_GUILESS_MAIN(TestSyncMerge)
#include "tst_syncmerge.moc"
