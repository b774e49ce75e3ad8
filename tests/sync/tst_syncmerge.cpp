// Two synced persons merged into one: the next sync updates the kept person's card and removes
// the other's on the server, with no conflict, and neither this book nor another device's gets
// the merged-away person back. Real Radicale on 127.0.0.1; the server's cards are read by plain
// HTTP, as another device reads them.

#include "davservers.h"
#include "syncbooks.h"

#include "storage/bookmodule.h"

#include <QProcess>
#include <QtTest>

class TestSyncMerge : public QObject
{
    Q_OBJECT

private slots:
    void aMergeReachesTheServerAndTheOtherDevice();

private:
    struct Run {
        int status = -1;
        QString out;
    };
    [[nodiscard]] static Run sync(const DavServer &server, const QString &book);
};

TestSyncMerge::Run TestSyncMerge::sync(const DavServer &server, const QString &book)
{
    QProcess process;
    process.start(QStringLiteral(SYNCRUNNER_PATH), {book, server.collection().toString(), QStringLiteral("--user"), server.user(),
                                                     QStringLiteral("--password"), server.password()});
    if (!process.waitForFinished(300000))
        return {-2, QStringLiteral("the sync did not finish within 5 minutes")};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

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
    Run run = sync(server, book);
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
