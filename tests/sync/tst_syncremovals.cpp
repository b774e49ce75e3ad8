// Most of the persons gone on one side, by the tool against real servers on 127.0.0.1: a server
// that lost its cards empties nothing and gets them back with --send-back; most of the book
// taken back by the user's Undo leaves the server with --allow-mass-removal, and nothing
// comes back afterwards. Each question is settled once: the next sync has nothing to ask.

#include "bookbytes.h"
#include "davservers.h"
#include "syncbooks.h"

#include "storage/bookmodule.h"

#include <QTemporaryDir>
#include <QtTest>

class TestSyncRemovals : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void lostCardsAreSentBack_data() { addServerRows(); }
    void lostCardsAreSentBack();
    void theUsersRemovalsLeaveTheServer_data() { addServerRows(); }
    void theUsersRemovalsLeaveTheServer();

private:
    bool startServer();
    RunnerRun sync(const QStringList &extra = {});
    void addPersons(const QStringList &lastNames);
    // Synchronizes once more and finds nothing to do on either side.
    void verifySettled(int persons);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DavServer> m_server;
    std::unique_ptr<OtherDevice> m_device;
    QString m_book;
};

void TestSyncRemovals::init()
{
    m_device.reset();
    m_server.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_book = m_dir->filePath(QStringLiteral("Friends.TLM"));
}

bool TestSyncRemovals::startServer()
{
    QFETCH(int, server);
    m_server = std::make_unique<DavServer>(DavServer::Kind(server));
    if (!m_server->start()) {
        qWarning() << m_server->log();
        return false;
    }
    m_device = std::make_unique<OtherDevice>(*m_server);
    return true;
}

RunnerRun TestSyncRemovals::sync(const QStringList &extra)
{
    return syncByTool(QStringLiteral(TOOL_PATH), *m_server, m_book, extra);
}

// As one import: one command in the book's history, which one Undo takes back.
void TestSyncRemovals::addPersons(const QStringList &lastNames)
{
    BookModule book;
    book.BookPath = m_book;
    if (QFile::exists(m_book))
        QVERIFY(!book.LoadHeader());
    else
        QCOMPARE(book.SaveHeader(BookHeader::newBook()).kind, BookOutcome::Done);
    QList<PersonRecord> persons;
    for (const QString &last : lastNames)
        persons.append(syncPerson(last, QStringLiteral("Pat"), {}));
    QCOMPARE(book.AddPersons(persons).kind, BookOutcome::Done);
}

void TestSyncRemovals::verifySettled(int persons)
{
    const QByteArray before = readFile(m_book);
    const RunnerRun again = sync();
    QVERIFY2(again.status == 0 && again.out.startsWith(QLatin1String("Sent: 0, received: 0, removed: 0, conflicts: 0")),
             qPrintable(again.out));
    QCOMPARE(readFile(m_book), before);
    QCOMPARE(m_device->cards().size(), persons);
}

void TestSyncRemovals::lostCardsAreSentBack()
{
    QVERIFY(startServer());
    addPersons({"Adams", "Brown", "Clark", "Davis", "Evans"});
    QCOMPARE(sync().status, 0);
    // The address book is made anew on the server: every card is gone.
    for (const QString &href : m_device->cards().keys())
        QCOMPARE(m_device->remove(href) / 100, 2);
    const QByteArray before = readFile(m_book);

    const RunnerRun refused = sync();
    QCOMPARE(refused.status, 2);
    QVERIFY2(refused.out.contains(QLatin1String("would remove 5 of the 5 persons")), qPrintable(refused.out));
    QVERIFY2(refused.out.contains(QLatin1String("to keep them and send them to the server again, with --send-back")),
             qPrintable(refused.out));
    QCOMPARE(readFile(m_book), before);

    const RunnerRun sent = sync({QStringLiteral("--send-back")});
    QVERIFY2(sent.status == 0 && sent.out.startsWith(QLatin1String("Sent: 5, received: 0, removed: 0, conflicts: 0")),
             qPrintable(sent.out));
    QCOMPARE(readFile(m_book), before);
    QCOMPARE(m_device->cards().size(), 5);
    verifySettled(5);
}

void TestSyncRemovals::theUsersRemovalsLeaveTheServer()
{
    QVERIFY(startServer());
    addPersons({"Adams", "Brown"});
    QCOMPARE(sync().status, 0);
    addPersons({"Clark", "Davis", "Evans", "Fox", "Green", "Hill", "Irwin", "Jones"});
    QCOMPARE(sync().status, 0);
    QCOMPARE(m_device->cards().size(), 10);
    // The import is taken back: eight of the ten leave the book by the user's command.
    {
        BookModule book;
        book.BookPath = m_book;
        QVERIFY(!book.LoadHeader());
        QCOMPARE(book.Undo().kind, BookOutcome::Done);
    }
    const QByteArray before = readFile(m_book);

    const RunnerRun asked = sync();
    QCOMPARE(asked.status, 2);
    QVERIFY2(asked.out.contains(QLatin1String("would remove from the server 8 of the 10 persons")), qPrintable(asked.out));
    QVERIFY2(asked.out.contains(QLatin1String("synchronize again with --allow-mass-removal")), qPrintable(asked.out));
    QCOMPARE(readFile(m_book), before);
    QCOMPARE(m_device->cards().size(), 10);
    QVERIFY(QFile::exists(m_book + QLatin1String("-sync")));

    const RunnerRun sent = sync({QStringLiteral("--allow-mass-removal")});
    QVERIFY2(sent.status == 0 && sent.out.startsWith(QLatin1String("Sent: 0, received: 0, removed: 8, conflicts: 0")),
             qPrintable(sent.out));
    QCOMPARE(bookKeys(m_book), (QStringList{"Adams, Pat", "Brown, Pat"}));
    verifySettled(2);
    QCOMPARE(bookKeys(m_book), (QStringList{"Adams, Pat", "Brown, Pat"}));
}

QTEST_MAIN(TestSyncRemovals)
#include "tst_syncremovals.moc"
