// What the sync remembers of the user's changes, against real servers (Radicale and Xandikos on
// 127.0.0.1): across Clear History, beside a state of the first format and an older copy of the
// book, with another book's small state beside it, and what it says of a change made outside
// the program. The book is changed by the tool and by the storage, as the user's commands do.

#include "davservers.h"
#include "syncbooks.h"

#include "exchange/exchangeperson.h"
#include "storage/bookmodule.h"
#include "sync/sha256.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

class TestSyncMemory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void clearHistoryKeepsWhatTheNextSyncSends_data();
    void clearHistoryKeepsWhatTheNextSyncSends();
    void firstFormatStateAndAnOlderCopyRemoveNothing_data();
    void firstFormatStateAndAnOlderCopyRemoveNothing();
    void aSmallStateProvesItsBookAsALargeOne_data();
    void aSmallStateProvesItsBookAsALargeOne();
    void aChangeMadeOutsideIsSaidPlainly_data() { servers(); }
    void aChangeMadeOutsideIsSaidPlainly();

private:
    static void servers();
    [[nodiscard]] bool startServer();
    [[nodiscard]] RunnerRun sync(const QStringList &extra = {});
    [[nodiscard]] RunnerRun tool(const QStringList &arguments) { return runTool(QStringLiteral(TOOL_PATH), arguments); }
    void makeBook(const QString &path, const QList<PersonRecord> &persons);
    [[nodiscard]] QStringList serverNames() { return m_device->names(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DavServer> m_server;
    std::unique_ptr<OtherDevice> m_device;
    QString m_book;
};

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool putBytes(const QString &path, const QByteArray &bytes)
{
    // In place, as cp writes over a file: the inode stays.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A row of a table that runs on each server: its name begins with the server's.
QTestData &serverRow(int kind, const char *row)
{
    return QTest::addRow("%s-%s", kind == DavServer::Radicale ? "radicale" : "xandikos", row) << kind;
}

const int Servers[] = {DavServer::Radicale, DavServer::Xandikos};

PersonRecord pat(const char *last)
{
    const QString name = QString::fromLatin1(last);
    return syncPerson(name, QStringLiteral("Pat"), name.toLower() + QLatin1String("@example.org"));
}

} // namespace

void TestSyncMemory::servers()
{
    QTest::addColumn<int>("server");
    for (int kind : Servers)
        QTest::newRow(kind == DavServer::Radicale ? "radicale" : "xandikos") << kind;
}

void TestSyncMemory::init()
{
    m_device.reset();
    m_server.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    m_book = m_dir->filePath(QStringLiteral("Friends.TLM"));
}

bool TestSyncMemory::startServer()
{
    QFETCH(int, server);
    m_server = std::make_unique<DavServer>(DavServer::Kind(server));
    m_device = std::make_unique<OtherDevice>(*m_server);
    const bool started = m_dir->isValid() && m_server->start();
    if (!started)
        qWarning() << m_server->log();
    return started;
}

RunnerRun TestSyncMemory::sync(const QStringList &extra)
{
    QStringList arguments{QStringLiteral("sync"), m_book};
    if (!QFile::exists(m_book + QLatin1String("-sync"))) {
        arguments.append(m_server->collection().toString());
        if (!m_server->user().isEmpty())
            arguments << QStringLiteral("--user") << m_server->user();
    }
    return tool(arguments + extra);
}

void TestSyncMemory::makeBook(const QString &path, const QList<PersonRecord> &persons)
{
    BookModule book;
    book.BookPath = path;
    QCOMPARE(book.SaveHeader(BookHeader::newBook()).kind, BookOutcome::Done);
    QCOMPARE(book.AddPersons(persons).kind, BookOutcome::Done);
}

void TestSyncMemory::clearHistoryKeepsWhatTheNextSyncSends_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<bool>("edit"); // else an import taken back by Undo
    for (int kind : Servers) {
        serverRow(kind, "undone import") << false;
        serverRow(kind, "edit") << true;
    }
}

// Clear History forgets the removed persons' data, not what the next sync has to send: the
// person taken out of the book leaves the server, and the edit reaches it, with no conflict.
void TestSyncMemory::clearHistoryKeepsWhatTheNextSyncSends()
{
    QFETCH(bool, edit);
    QVERIFY(startServer());
    makeBook(m_book, {pat("Adams"), pat("Brown")});
    QCOMPARE(sync().status, 0);
    const QString csv = m_dir->filePath(QStringLiteral("new.csv"));
    QVERIFY(putBytes(csv, "Last Name,First Name,E-mail Address\r\nClark,Pat,clark@example.org\r\n"));
    QCOMPARE(tool({QStringLiteral("import"), m_book, csv}).status, 0);
    QCOMPARE(sync().status, 0);
    QCOMPARE(serverNames().size(), 3);

    if (edit) {
        QVERIFY(changePerson(m_book, QStringLiteral("Adams, Pat"), [](PersonRecord &p) {
            p.Email = fixedWidth(QStringLiteral("adams@new.example"), BookFormat::Email.size);
        }));
    } else {
        QCOMPARE(tool({QStringLiteral("undo"), m_book}).status, 0);
    }
    const RunnerRun cleared = tool({QStringLiteral("history"), m_book, QStringLiteral("--clear")});
    QVERIFY2(cleared.status == 0, qPrintable(cleared.out));
    QCOMPARE(tool({QStringLiteral("history"), m_book}).out, QString());

    const RunnerRun run = sync();
    QVERIFY2(run.status == 0 && run.out.contains(QLatin1String("conflicts: 0")), qPrintable(run.out));
    QVERIFY2(!run.out.contains(QLatin1String("brought back")), qPrintable(run.out));
    if (edit) {
        QVERIFY2(run.out.startsWith(QLatin1String("Sent: 1, received: 0, removed: 0,")), qPrintable(run.out));
        QCOMPARE(exportText(storedPerson(m_book, QStringLiteral("Adams, Pat"))->Email), QStringLiteral("adams@new.example"));
        QVERIFY(m_device->find("adams@example.org").first.isEmpty());
        QVERIFY(!m_device->find("adams@new.example").first.isEmpty());
    } else {
        QVERIFY2(run.out.startsWith(QLatin1String("Sent: 0, received: 0, removed: 1,")), qPrintable(run.out));
    }
    const QStringList everybody = edit ? QStringList{"Adams, Pat", "Brown, Pat", "Clark, Pat"} : QStringList{"Adams, Pat", "Brown, Pat"};
    QCOMPARE(bookKeys(m_book), everybody);
    QCOMPARE(serverNames(), everybody);
    // Sent once: the next sync has nothing to do.
    const RunnerRun again = sync();
    QVERIFY2(again.status == 0 && again.out.startsWith(QLatin1String("Sent: 0, received: 0, removed: 0, conflicts: 0")),
             qPrintable(again.out));
}

void TestSyncMemory::firstFormatStateAndAnOlderCopyRemoveNothing_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<bool>("withSequence"); // the state names a point in the book's history
    for (int kind : Servers) {
        serverRow(kind, "before the history") << false;
        serverRow(kind, "with the history") << true;
    }
}

// A state of the first format (each card's text) and yesterday's copy of the book put back:
// the persons added since are missing from the book with no command that removed them, so they
// come back from the server, as they do beside a state of the second format.
void TestSyncMemory::firstFormatStateAndAnOlderCopyRemoveNothing()
{
    QFETCH(bool, withSequence);
    QVERIFY(startServer());
    makeBook(m_book, {pat("Adams"), pat("Brown"), pat("Clark"), pat("Davis")});
    QCOMPARE(sync().status, 0);
    const QByteArray yesterday = fileBytes(m_book);
    {
        BookModule book;
        book.BookPath = m_book;
        QVERIFY(!book.LoadHeader());
        QCOMPARE(book.AddPersons({pat("Evans"), pat("Ford"), pat("Green"), pat("Hill")}).kind, BookOutcome::Done);
    }
    QCOMPARE(sync().status, 0);
    const QStringList everybody{"Adams, Pat", "Brown, Pat", "Clark, Pat", "Davis, Pat",
                                "Evans, Pat", "Ford, Pat", "Green, Pat", "Hill, Pat"};
    QCOMPARE(serverNames(), everybody);

    // The state as the first format wrote it: each person with its card's text, no values.
    const QString statePath = m_book + QLatin1String("-sync");
    const QByteArray stored = fileBytes(statePath);
    QJsonObject root = QJsonDocument::fromJson(stored.mid(stored.indexOf('\n') + 1)).object();
    const QMap<QString, QByteArray> cards = m_device->cards();
    QJsonArray persons;
    for (const QJsonValue &value : root.value(QLatin1String("persons")).toArray()) {
        QJsonObject person = value.toObject();
        person.remove(QLatin1String("base"));
        const QString href = person.value(QLatin1String("href")).toString();
        QVERIFY2(cards.contains(href), qPrintable(href));
        person.insert(QLatin1String("card"), QString::fromUtf8(cards.value(href)));
        persons.append(person);
    }
    QCOMPARE(persons.size(), 8);
    root.insert(QLatin1String("persons"), persons);
    if (!withSequence)
        root.remove(QLatin1String("historySequence"));
    const QByteArray body = QJsonDocument(root).toJson(QJsonDocument::Indented);
    QVERIFY(putBytes(statePath, "TOLLIMER-SYNC 1 " + Sha256::hex(body) + '\n' + body));

    QVERIFY(putBytes(m_book, yesterday));
    const RunnerRun run = sync();
    QVERIFY2(run.out.contains(QLatin1String("removed: 0")) && run.out.contains(QLatin1String("received: 4")),
             qPrintable(run.out));
    QVERIFY2(run.out.contains(QLatin1String("Evans, Pat: missing from the book, though no command removed it")), qPrintable(run.out));
    QCOMPARE(serverNames(), everybody);
    QCOMPARE(bookKeys(m_book), everybody);
    const RunnerRun again = sync();
    QVERIFY2(again.status == 0 && again.out.startsWith(QLatin1String("Sent: 0, received: 0, removed: 0, conflicts: 0")),
             qPrintable(again.out));
}

void TestSyncMemory::aSmallStateProvesItsBookAsALargeOne_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("theirs");  // persons of the book whose state is copied
    QTest::addColumn<bool>("foreign"); // the state is another book's; else it is this book's own
    for (int kind : Servers) {
        serverRow(kind, "another book of 2") << 2 << true;
        serverRow(kind, "another book of 3") << 3 << true;
        // Its own state, after the user removed one of its two persons: the history proves it.
        serverRow(kind, "own book of 2, one removed") << 2 << false;
    }
}

// Whether a state beside a book is that book's does not depend on how many persons it names:
// another folder's state of two or three persons is kept aside as one of four or more is.
void TestSyncMemory::aSmallStateProvesItsBookAsALargeOne()
{
    QFETCH(int, theirs);
    QFETCH(bool, foreign);
    QVERIFY(startServer());
    const QString mine = m_book;
    if (foreign) {
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("other")));
        m_book = m_dir->filePath(QStringLiteral("other/Friends.TLM"));
    }
    const QList<PersonRecord> all{pat("Adams"), pat("Brown"), pat("Clark")};
    makeBook(m_book, all.mid(0, theirs));
    QCOMPARE(sync().status, 0);
    const QMap<QString, QByteArray> cards = m_device->cards();
    if (foreign) {
        m_book = mine;
        makeBook(m_book, {syncPerson(QStringLiteral("Lovelace"), QStringLiteral("Ada"), {}),
                          syncPerson(QStringLiteral("Hopper"), QStringLiteral("Grace"), {})});
        QVERIFY(QFile::copy(m_dir->filePath(QStringLiteral("other/Friends.TLM-sync")), m_book + QLatin1String("-sync")));
    } else {
        BookModule book;
        book.BookPath = m_book;
        QVERIFY(!book.LoadHeader());
        QCOMPARE(book.RemovePerson(QStringLiteral("Brown, Pat")).kind, BookOutcome::Done);
    }
    const QByteArray before = fileBytes(m_book);

    const RunnerRun run = tool({QStringLiteral("sync"), m_book});
    if (foreign) {
        QVERIFY2(run.status == 2 && run.out.contains(QLatin1String("give the address")), qPrintable(run.out));
        QCOMPARE(m_device->cards(), cards);
        QCOMPARE(fileBytes(m_book), before);
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.unproven-*")}).size(), 1);
    } else {
        QVERIFY2(run.status == 0 && run.out.startsWith(QLatin1String("Sent: 0, received: 0, removed: 1,")), qPrintable(run.out));
        QCOMPARE(serverNames(), QStringList{"Adams, Pat"});
    }
}

// A field the book holds differently from the last sync with no command behind it (an older
// copy put back) stays a conflict, and the summary says what happened.
void TestSyncMemory::aChangeMadeOutsideIsSaidPlainly()
{
    QVERIFY(startServer());
    makeBook(m_book, {pat("Adams"), pat("Brown")});
    QCOMPARE(sync().status, 0);
    const QByteArray yesterday = fileBytes(m_book);
    QVERIFY(changePerson(m_book, QStringLiteral("Adams, Pat"), [](PersonRecord &p) {
        p.Email = fixedWidth(QStringLiteral("adams@new.example"), BookFormat::Email.size);
    }));
    QCOMPARE(sync().status, 0);
    QVERIFY(putBytes(m_book, yesterday));

    const RunnerRun run = sync();
    QVERIFY2(run.status == 1 && run.out.contains(QLatin1String("conflicts: 1")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QLatin1String("Conflict: Adams, Pat: e-mail changed outside Tollimer; the server's value is "
                                            "back in the book, yours is kept: choose it in Conflicts\n")),
             qPrintable(run.out));
    QVERIFY2(!run.out.contains(QLatin1String("both sides changed")), qPrintable(run.out));
    QCOMPARE(exportText(storedPerson(m_book, QStringLiteral("Adams, Pat"))->Email), QStringLiteral("adams@new.example"));
    QVERIFY(fileBytes(m_book + QLatin1String("-conflicts.vcf")).contains("EMAIL:adams@example.org"));
}

QTEST_GUILESS_MAIN(TestSyncMemory)
#include "tst_syncmemory.moc"
