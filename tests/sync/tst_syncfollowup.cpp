// The token a sync keeps after writing to the server. It lists once more after its own writes;
// a card another device changes or removes between those writes and that listing must still
// reach the book at the next sync. Real Radicale on 127.0.0.1; the other device acts from the
// sync's answer hook (syncrunner), right after the sync's own PUT was answered.

#include "davservers.h"
#include "syncbooks.h"

#include "exchange/exchangeperson.h"
#include "storage/bookmodule.h"

#include <QProcess>
#include <QtTest>


namespace {

struct Run {
    int status = -1;
    QString out;
};

} // namespace

class TestSyncFollowUp : public QObject
{
    Q_OBJECT

private slots:
    void changeAfterOurWrites_data();
    void changeAfterOurWrites();

private:
    [[nodiscard]] Run runner(const DavServer &server, const QString &book, const QStringList &extra);
    [[nodiscard]] static QString email(const QString &book, const QString &key);
};

Run TestSyncFollowUp::runner(const DavServer &server, const QString &book, const QStringList &extra)
{
    const RunnerRun run = runSyncRunner(QStringLiteral(SYNCRUNNER_PATH), server, book, extra);
    return {run.status, run.out};
}

QString TestSyncFollowUp::email(const QString &path, const QString &key)
{
    const std::optional<PersonRecord> person = storedPerson(path, key);
    return person ? exportText(person->Email) : QString();
}

void TestSyncFollowUp::changeAfterOurWrites_data()
{
    QTest::addColumn<QStringList>("elsewhere"); // what the other device does to Grace's card
    QTest::addColumn<QStringList>("after");     // the book's keys after the next sync
    QTest::addColumn<QString>("graceEmail");    // hers after the next sync

    QTest::newRow("changed") << QStringList{"--replace-after", "3", "HREF", "grace@example.org", "grace@phone.example"}
                             << QStringList{"Hopper, Grace", "Lovelace, Ada"} << "grace@phone.example";
    QTest::newRow("removed") << QStringList{"--remove-after", "3", "HREF"} << QStringList{"Lovelace, Ada"} << "";
}

void TestSyncFollowUp::changeAfterOurWrites()
{
    QFETCH(QStringList, elsewhere);
    QFETCH(QStringList, after);
    QFETCH(QString, graceEmail);

    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    OtherDevice device(server);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString book = dir.filePath(QStringLiteral("Friends.TLM"));
    {
        BookModule module;
        module.BookPath = book;
        QCOMPARE(module.SaveHeader(BookHeader::newBook()).kind, BookOutcome::Done);
        QCOMPARE(module.AddPersons({syncPerson(QStringLiteral("Lovelace"), QStringLiteral("Ada"), QStringLiteral("ada@example.org")),
                                    syncPerson(QStringLiteral("Hopper"), QStringLiteral("Grace"), QStringLiteral("grace@example.org"))})
                     .kind,
                 BookOutcome::Done);
    }
    const Run first = runner(server, book, {});
    QVERIFY2(first.status == 0, qPrintable(first.out));

    // The book changes Ada, so the sync writes her card: listing, fetch of her card, PUT (the
    // third answer), then the listing after its writes.
    QVERIFY(changePerson(book, QStringLiteral("Lovelace, Ada"), [](PersonRecord &ada) {
        ada.Email = fixedWidth(QStringLiteral("ada@new.example"), BookFormat::Email.size);
    }));
    elsewhere.replace(2, device.find("grace@example.org").first);
    const Run writing = runner(server, book, elsewhere);
    QVERIFY2(writing.status == 0 && writing.out.contains(QLatin1String(": 20")), qPrintable(writing.out));
    QVERIFY2(writing.out.startsWith(QLatin1String("Sent: 1, received: 0")), qPrintable(writing.out));
    // Grace's change came after the sync's first listing: not in the book yet.
    QCOMPARE(email(book, QStringLiteral("Hopper, Grace")), QStringLiteral("grace@example.org"));

    const Run next = runner(server, book, {});
    QVERIFY2(next.status == 0, qPrintable(next.out));
    QCOMPARE(bookKeys(book), after);
    QCOMPARE(email(book, QStringLiteral("Hopper, Grace")), graceEmail);
    QVERIFY(device.find("ada@new.example").second.contains("ada@new.example"));
}

QTEST_GUILESS_MAIN(TestSyncFollowUp)
#include "tst_syncfollowup.moc"
