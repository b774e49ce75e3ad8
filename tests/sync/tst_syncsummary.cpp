// What the tool tells of a sync against a real Radicale on 127.0.0.1: the persons by name (a
// screenful, all with -v), and the conflicts it kept, with the way to take the book's side.

#include "davservers.h"
#include "bookbytes.h"

#include "exchange/exchangeperson.h"
#include "storage/bookmodule.h"
#include "sync/syncstate.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

class TestSyncSummary : public QObject
{
    Q_OBJECT

private slots:
    void namesAScreenfulAndAllWithVerbose();
    void conflictsAreListedAndTheBookSideTaken();
    void httpsToAPlainServerSaysSo();

private:
    // The result of one run of the tool: its exit status, which stays -1 until a run sets it, and
    // the text runTool collected from it.
    struct Run {
        int status = -1;
        QString out;
    };
    // Runs the binary at TOOL_PATH through runTool and keeps only the status and the output, so
    // each test compares one text for everything the tool printed.
    Run tool(const QStringList &arguments);
    // Builds "sync BOOK COLLECTION --user USER" from the server's collection URL and user, then
    // appends `more`, so options such as -v always come after the positional arguments.
    Run sync(const QString &book, const DavServer &server, const QStringList &more = {});
};

TestSyncSummary::Run TestSyncSummary::tool(const QStringList &arguments)
{
    const RunnerRun run = runTool(QStringLiteral(TOOL_PATH), arguments);
    return {run.status, run.out};
}

TestSyncSummary::Run TestSyncSummary::sync(const QString &book, const DavServer &server, const QStringList &more)
{
    return tool(QStringList{QStringLiteral("sync"), book, server.collection().toString(), QStringLiteral("--user"), server.user()} + more);
}

// The other device puts twelve cards. That is more than the summary names without -v, so the first
// sync has to cut its list short, and the second, run with -v, has to name everyone.
void TestSyncSummary::namesAScreenfulAndAllWithVerbose()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    OtherDevice phone(server);
    // Keys p10 to p21 and last names Person10 to Person21, so the keys sort in the same order as
    // the numbers.
    for (int i = 0; i < 12; ++i) {
        const QByteArray n = QByteArray::number(10 + i);
        QCOMPARE(phone.put("p" + n, card("UID:p" + n + "\nFN:Some Person" + n + "\nN:Person" + n + ";Some;;;\n")), 201);
    }
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("NAMES.TLM"));
    // The book file does not exist yet, so every card on the server arrives in it as new.
    const Run first = sync(book, server);
    QCOMPARE(first.status, 0);
    QVERIFY2(first.out.contains(QLatin1String("New in this book (12):\n  Person10, Some\n")), qPrintable(first.out));
    // Ten names are shown, Person10 through Person19, and the rest are counted: 12 - 10 = 2 gives
    // "and 2 more".
    QVERIFY2(first.out.contains(QLatin1String("  Person19, Some\n  and 2 more\n")), qPrintable(first.out));

    // Each card is removed on the other device. Dividing the status by 100 accepts any 2xx answer
    // to the removal.
    for (const QString &href : phone.cards().keys())
        QCOMPARE(phone.remove(href) / 100, 2);
    // All twelve persons go at once, so --allow-mass-removal comes with -v; without -v the list
    // would again stop after ten names.
    const Run second = sync(book, server, {QStringLiteral("-v"), QStringLiteral("--allow-mass-removal")});
    QCOMPARE(second.status, 0);
    QVERIFY2(second.out.contains(QLatin1String("Removed from this book, as on the server (12):\n")), qPrintable(second.out));
    // With -v the last key, Person21, is listed and followed directly by the undo hint. No "and N
    // more" line may appear.
    QVERIFY2(second.out.contains(QLatin1String("  Person21, Some\nUndo in the Edit menu")), qPrintable(second.out));
    QVERIFY2(!second.out.contains(QLatin1String("more\n")), qPrintable(second.out));
}

// Both sides change one person's e-mail. The server's value goes into the book, the book's value
// is kept as a conflict, and the conflicts command can then put the book's value back and send it
// on.
void TestSyncSummary::conflictsAreListedAndTheBookSideTaken()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    OtherDevice phone(server);
    QCOMPARE(phone.put("ada", card("UID:ada\nFN:Ada Lovelace\nN:Lovelace;Ada;;;\nEMAIL:ada@example.org\n")), 201);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CONFLICT.TLM"));
    // The first sync brings the single card into the new book. It has to take slot 1, which the
    // locate check below relies on.
    QCOMPARE(sync(path, server).status, 0);
    // Both sides change the e-mail; the server's wins, the book's is kept.
    BookModule book;
    book.BookPath = path;
    // LoadHeader and LocatePerson are checked with `!`: a false return is what these checks expect
    // on success.
    QVERIFY(!book.LoadHeader());
    PersonRecord ada;
    int slot = 0;
    QVERIFY(!book.LocatePerson(QStringLiteral("Lovelace, Ada"), ada, slot) && slot == 1);
    // fixedWidth sizes the new address to the width of the e-mail field before UpdatePerson writes
    // the record.
    ada.Email = fixedWidth(QStringLiteral("ada@book.example"), BookFormat::Email.size);
    QCOMPARE(book.UpdatePerson(QStringLiteral("Lovelace, Ada"), ada).kind, BookOutcome::Done);
    // Finds the card that still holds the old address and returns its href and text, so the same
    // card can be changed on the server.
    const auto [href, text] = phone.find("ada@example.org");
    // The put carries the card's current etag, so the server takes it as a change to that card.
    // Any 2xx status is accepted.
    QCOMPARE(phone.put(href, QByteArray(text).replace("ada@example.org", "ada@phone.example"), phone.etag(href)) / 100, 2);
    // Both sides changed the same field since the last sync, so the sync ends with status 1 and
    // says the server's value won.
    const Run conflicted = sync(path, server);
    QCOMPARE(conflicted.status, 1);
    QVERIFY2(conflicted.out.contains(QLatin1String("the server's value went into the book")), qPrintable(conflicted.out));

    // The conflicts command names the key, then the field, then both values: the one this computer
    // had and the one the book holds now.
    const Run listed = tool({QStringLiteral("conflicts"), path});
    QCOMPARE(listed.status, 0);
    QVERIFY2(listed.out.contains(QLatin1String("Lovelace, Ada (")) && listed.out.contains(QLatin1String("): e-mail\n"))
                 && listed.out.contains(QLatin1String("  e-mail, on this computer: ada@book.example\n"))
                 && listed.out.contains(QLatin1String("  e-mail, in the book now: ada@phone.example\n")),
             qPrintable(listed.out));

    // The record is read before --keep-mine so it can be compared afterwards: taking the book's
    // side must leave the conflicts file byte for byte as it was.
    const QByteArray record = readFile(SyncFiles::conflictsPath(path));
    const Run kept = tool({QStringLiteral("conflicts"), path, QStringLiteral("--keep-mine"), QStringLiteral("Lovelace, Ada")});
    QCOMPARE(kept.status, 0);
    // The BookModule made above reads the book again after the tool, another process, wrote it.
    // The person must still be in slot 1, now holding the book-side address.
    QVERIFY(!book.LocatePerson(QStringLiteral("Lovelace, Ada"), ada, slot) && slot == 1);
    QCOMPARE(exportText(ada.Email), QStringLiteral("ada@book.example"));
    QCOMPARE(readFile(SyncFiles::conflictsPath(path)), record);
    // The next sync takes it to the server.
    QCOMPARE(sync(path, server).status, 0);
    // The next sync sends the book's value: the server now has the book's address and no longer
    // has the phone's.
    QVERIFY(!phone.find("ada@book.example").first.isEmpty());
    QVERIFY(phone.find("ada@phone.example").first.isEmpty());

    // A key with no kept conflict is refused with status 1, and the message names the key.
    const Run unknown = tool({QStringLiteral("conflicts"), path, QStringLiteral("--keep-mine"), QStringLiteral("Hopper, Grace")});
    QCOMPARE(unknown.status, 1);
    QVERIFY2(unknown.out.contains(QLatin1String("no conflict kept for \"Hopper, Grace\"")), qPrintable(unknown.out));
}

// A TLS sync against a port that only speaks plain HTTP has to end with status 2 and a message
// saying so. It must not show a certificate error or the sync counts.
void TestSyncSummary::httpsToAPlainServerSaysSo()
{
    // A server of the test's own that answers every connection in plain http.
    QTcpServer plain;
    // Listens on a free localhost port; the tool is pointed at it through serverPort().
    QVERIFY(plain.listen(QHostAddress::LocalHost));
    connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        QTcpSocket *socket = plain.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // Whatever arrives, including a TLS handshake, is read and answered with a plain HTTP
            // 400, and the connection is then closed.
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
        // Each socket deletes itself once the peer has gone, so closed connections do not pile up
        // during the run.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    QTemporaryDir dir;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLLIMER_PASSWORD"), QStringLiteral("secret"));
    process.setProcessEnvironment(environment);
    // The URL asks for https from a port where only the plain server above listens.
    process.start(QStringLiteral(TOOL_PATH), {QStringLiteral("sync"), dir.filePath(QStringLiteral("PLAIN.TLM")),
                                              QStringLiteral("https://127.0.0.1:%1/").arg(plain.serverPort()),
                                              QStringLiteral("--user"), QStringLiteral("anna")});
    // The wait polls with QTRY, so the event loop keeps running and the in-process server can
    // accept and answer. A blocking waitForFinished would stop the loop, and the connection would
    // not be served.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 60000);
    // Both streams are joined, so the check does not depend on which stream the tool writes its
    // error to.
    const QString out = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // On failure the message shows the exit code and everything the tool printed.
    QVERIFY2(process.exitCode() == 2, qPrintable(QStringLiteral("exit %1: %2").arg(process.exitCode()).arg(out)));
    QVERIFY2(out.contains(QLatin1String("does not speak TLS")), qPrintable(out));
    QVERIFY2(!out.contains(QLatin1String("certificate")), qPrintable(out));
    // Nothing happened, so no counts.
    QVERIFY2(!out.contains(QLatin1String("Sent: ")), qPrintable(out));
}

QTEST_GUILESS_MAIN(TestSyncSummary)
#include "tst_syncsummary.moc"
