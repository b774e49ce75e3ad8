// The sync against quirky and hostile servers: the test's own small server (quirkserver.py)
// on 127.0.0.1, and a second one that stands for another server and records what reaches it:
// on 127.0.0.2, or on another port of 127.0.0.1 where the mode says "@127.0.0.1". One table:
// what the server does, what the sync must do, and the book after.

#include "syncbooks.h"

#include "storage/bookmodule.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

int freePort(const QHostAddress &address)
{
    QTcpServer probe;
    if (!probe.listen(address, 0))
        return 0;
    return probe.serverPort();
}

// An unreadable or missing file reads as an empty array. A log that the other server never wrote
// therefore counts as empty, which is what the final check on the other host expects.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Owns one quirk-server process. The destructor kills it and waits for it, so both servers are
// gone when a row ends, even when a QVERIFY returns early.
struct Server {
    QProcess process;
    ~Server()
    {
        process.kill();
        process.waitForFinished();
    }
    // Passes the script, host, port, mode, log path and the other server's "host:port" as
    // arguments. The first output on stdout within ten seconds is taken as the sign that the
    // server is ready; with no output in that time it returns false.
    [[nodiscard]] bool start(const QString &host, int port, const QString &mode, const QString &log, const QString &other)
    {
        process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUIRK_SERVER), host, QString::number(port), mode, log, other});
        return process.waitForReadyRead(10000);
    }
};

} // namespace

class TestSyncQuirks : public QObject
{
    Q_OBJECT

private slots:
    void serversThatMisbehave_data();
    void serversThatMisbehave();
};

// Each row gives the mode, the address, the number of runs, and the exit status, output text, book
// and log patterns expected of the last run. In this table status 1 goes with cards skipped while
// the rest sync, and status 2 with the whole sync stopping.
void TestSyncQuirks::serversThatMisbehave_data()
{
    QTest::addColumn<QString>("modeAndOther"); // the server's mode, and "@HOST" where another server stands
    QTest::addColumn<QString>("address");   // a path on the server, or a whole URL
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("status");        // of the last run
    QTest::addColumn<QString>("says");      // in the last run's output
    QTest::addColumn<QStringList>("book");  // the keys after; empty: the book's bytes unchanged
    QTest::addColumn<QString>("forbidden"); // never in the last run's log
    QTest::addColumn<QString>("required");  // in the last run's log

    // The sorted keys once the book's Ada and the server's Grace are both in the book.
    const QStringList both{"Hopper, Grace", "Lovelace, Ada"};
    // Being empty, it leaves the forbidden pattern unchecked in those rows, which rest on the
    // other server's log instead.
    const QString nothingElsewhere; // checked for every row below
    // A '%' followed by hex digits may be an escape or a character of the name: the card is
    // said not to be received, never taken for removed.
    QTest::newRow("raw '?', '#' and '%' in a listing") << "rawhrefs" << "/book/" << 1 << 1
                                                       << "/book/p%25x.vcf: listed by the server but not received"
                                                       << QStringList{"Hash, Harriet", "Lovelace, Ada", "Percent, Pia", "Query, Quinn"}
                                                       << "" << "";
    QTest::newRow("listing writes hrefs plain, multiget encoded") << "encoded" << "/book/" << 1 << 0 << "Sent: 1, received: 1" << both << "" << "";
    // Two runs: the second run's log must show a sync-collection request and must never contain
    // token-1.
    QTest::newRow("a listed card is never returned") << "unfetchable" << "/book/" << 2 << 1 << "listed by the server but not received"
                                                     << QStringList() << "token-1" << "sync-collection";
    QTest::newRow("an href on another host") << "otherhost" << "/book/" << 1 << 1 << "outside the address book" << QStringList()
                                             << nothingElsewhere << "";
    // The forbidden pattern is a regular expression, hence the escaped dot: the card outside the
    // collection must never be requested.
    QTest::newRow("an href outside the collection") << "outside" << "/book/" << 1 << 1 << "outside the address book" << QStringList()
                                                    << "other/a\\.vcf" << "";
    QTest::newRow("an href on another port") << "otherhost@127.0.0.1" << "/book/" << 1 << 1 << "outside the address book"
                                             << QStringList() << nothingElsewhere << "";
    // The collection beside ours whose name starts as ours does.
    QTest::newRow("an href in a sibling collection") << "sibling" << "/book/" << 1 << 1
                                                     << "/book-work/b.vcf: the server lists it outside the address book" << both
                                                     << "book-work" << "";
    // Starting from the root makes the sync discover the principal, which here points at the other
    // server.
    QTest::newRow("a principal on another host") << "principal" << "/" << 1 << 2 << "on another server" << QStringList()
                                                 << nothingElsewhere << "";
    QTest::newRow("a principal on another port") << "principal@127.0.0.1" << "/" << 1 << 2 << "on another server" << QStringList()
                                                 << nothingElsewhere << "";
    QTest::newRow("a home on another host") << "homeother" << "/" << 1 << 2 << "on another server" << QStringList()
                                            << nothingElsewhere << "";
    QTest::newRow("a home on another port") << "homeother@127.0.0.1" << "/" << 1 << 2 << "on another server" << QStringList()
                                            << nothingElsewhere << "";
    QTest::newRow("a redirect to another host") << "redirectother" << "/book/" << 1 << 2 << "redirected to another server"
                                                << QStringList() << nothingElsewhere << "";
    QTest::newRow("a redirect to another port") << "redirectother@127.0.0.1" << "/book/" << 1 << 2 << "redirected to another server"
                                                << QStringList() << nothingElsewhere << "";
    // Starts at /r5/; the required pattern shows the last run really went through the redirect
    // chain from /r1/.
    QTest::newRow("five redirects") << "plain" << "/r5/" << 1 << 0 << "Sent: 1, received: 1" << both << "" << "PROPFIND /r1/";
    // One redirect more than the row above; the forbidden "/book/" proves the collection was never
    // reached.
    QTest::newRow("six redirects") << "plain" << "/r6/" << 1 << 2 << "too many redirects" << QStringList() << "/book/" << "PROPFIND /r1/";
    QTest::newRow("a redirect that changes the scheme") << "upgrade" << "/book/" << 1 << 2 << "redirected to another server or scheme"
                                                        << QStringList() << "" << "";
    QTest::newRow("a relative redirect") << "relative" << "/old/" << 1 << 0 << "Sent: 1, received: 1" << both << "" << "";
    // Refused before any connection, by the name alone; a short deadline ends the row should the
    // refusal ever be missing.
    QTest::newRow("plain http to another machine") << "plain" << "http://dav.example.org/book/" << 1 << 2 << "plain http"
                                                   << QStringList() << "." << "";
    // The forbidden "." matches any character, so the server's log for the run must be wholly
    // empty: no request reached it at all.
    QTest::newRow("plain http to another machine's IPv4 address") << "plain" << "http://192.0.2.1/book/" << 1 << 2 << "plain http"
                                                                  << QStringList() << "." << "";
    QTest::newRow("plain http to another machine's IPv6 address") << "plain" << "http://[2001:db8::1]/book/" << 1 << 2 << "plain http"
                                                                  << QStringList() << "." << "";
    // The name begins like the loopback address but belongs to another domain, so it must be
    // treated as another machine.
    QTest::newRow("plain http to a name that only looks local") << "plain" << "http://127.0.0.1.example.org/book/" << 1 << 2
                                                                << "plain http" << QStringList() << "." << "";
    // Runs the tool rather than the runner, with the password in the address. The tool must point
    // to --password-file and send nothing.
    QTest::newRow("a password in the address, tool") << "plain" << "tool:anna:secret@" << 1 << 2 << "--password-file" << QStringList()
                                                     << "." << "";
    // The runner takes credentials from the address; the required pattern shows they were sent as
    // Basic.
    QTest::newRow("a password in the address, used once") << "plain" << "anna:secret@" << 1 << 0 << "Sent: 1, received: 1" << both
                                                           << "" << "auth=Basic YW5uYTpzZWNyZXQ=";
    // The forbidden pattern rules out both REPORT and PUT in the last run.
    QTest::newRow("an address-book type under 404") << "typeunder404" << "/book/" << 1 << 2 << "no address books found"
                                                    << QStringList() << "REPORT|PUT" << "";
    QTest::newRow("60,000 nested elements") << "deepxml" << "/book/" << 1 << 2 << "nested more than" << QStringList() << "" << "";
    // This mode gets the three-second deadline further down.
    QTest::newRow("an answer one byte a second") << "slow" << "/book/" << 1 << 2 << "timed out" << QStringList() << "" << "";
    QTest::newRow("a card of 5 MB") << "bigcard" << "/book/" << 1 << 1 << "larger than 4 MB" << QStringList() << "" << "";
    QTest::newRow("a card of 5 MB beside another") << "bigandsmall" << "/book/" << 1 << 1 << "big.vcf: the card is larger than 4 MB"
                                                   << both << "" << "";
    QTest::newRow("a card of 65 MB beside another") << "hugeandsmall" << "/book/" << 1 << 1 << "big.vcf: the card is larger than 4 MB"
                                                    << both << "" << "";
    QTest::newRow("a listing of 65 MB") << "hugelisting" << "/book/" << 1 << 2 << "larger than 64 MB" << QStringList() << "" << "";
    // The address is the root, which refuses PROPFIND, yet the sync still finds the book.
    QTest::newRow("the root refuses PROPFIND") << "wellknown" << "/" << 1 << 0 << "Sent: 1, received: 1" << both << "" << "";
    // Over plain http the password goes only where the server asks for it, as it asks.
    QTest::newRow("Basic only when asked") << "plain" << "/book/" << 1 << 0 << "Sent: 1, received: 1" << both << ""
                                           << "\\A\\S+ \\S+ auth=- (?s).*auth=Basic YW5uYTpzZWNyZXQ=";
    // The server offers only Digest, so Basic must never appear in the log.
    QTest::newRow("Digest only") << "digest" << "/book/" << 1 << 0 << "Sent: 1, received: 1" << both << "auth=Basic" << "auth=Digest";
    QTest::newRow("Digest refusing the password") << "digestwrong" << "/book/" << 1 << 2 << "refused the login of \"anna\""
                                                  << QStringList() << "" << "auth=Digest";
    // The pattern requires a PUT with no if-match and with if-none-match set to "*".
    QTest::newRow("a create asks that no card be there") << "plain" << "/book/" << 1 << 0 << "Sent: 1, received: 1" << both << ""
                                                         << "PUT /book/\\S+ auth=Basic \\S+ if-match=- if-none-match=\\* ";
    // Between the runs the book removes Grace; another device changes her card just before
    // the DELETE, which names the ETag the sync knew: refused, and her new card comes back.
    QTest::newRow("a removal meets a change elsewhere") << "deleterace" << "/book/" << 2 << 0 << "Sent: 0, received: 1" << both << ""
                                                        << "DELETE /book/a\\.vcf auth=Basic \\S+ if-match=\"1\" ";
    // The second run must not ask for the cards again with addressbook-multiget.
    QTest::newRow("no ETag on PUT") << "noetag" << "/book/" << 2 << 0 << "Sent: 0, received: 0, removed: 0" << both
                                    << "addressbook-multiget" << "";
    // Neither a PUT nor a multiget may appear in the second run.
    QTest::newRow("absolute URLs in hrefs") << "absolute" << "/book/" << 2 << 0 << "Sent: 0, received: 0, removed: 0" << both
                                            << "PUT|addressbook-multiget" << "";
    // Each run sends Ada again and says that the server does not hold her card.
    QTest::newRow("a server that keeps nothing it takes") << "forgetful" << "/book/" << 2 << 1
                                                         << "Lovelace, Ada: the server said it took the card, but does not list it"
                                                         << both << "" << "PUT /book/";
    // Between the runs the book changes Grace's telephone and the server her e-mail: both kept.
    QTest::newRow("a listing without ETags") << "noetaglisting" << "/book/" << 2 << 0 << "Sent: 1, received: 1" << both << ""
                                             << "PUT /book/a\\.vcf .*grace@phone\\.example.*TEL:999";
}

// Starts both servers, creates a book holding Ada, runs the sync the number of times given, then
// checks the last run's exit status, output, book and logs.
void TestSyncQuirks::serversThatMisbehave()
{
    QFETCH(QString, modeAndOther);
    QFETCH(QString, address);
    QFETCH(int, runs);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(QStringList, book);
    QFETCH(QString, forbidden);
    QFETCH(QString, required);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("server.log"));
    const QString otherLog = dir.filePath(QStringLiteral("other.log"));
    // section() returns the whole string when there is no '@', so "rawhrefs" gives the mode
    // "rawhrefs".
    const QString mode = modeAndOther.section(QLatin1Char('@'), 0, 0);
    const QString otherHost = modeAndOther.contains(QLatin1Char('@')) ? modeAndOther.section(QLatin1Char('@'), 1) : QStringLiteral("127.0.0.2");
    const int port = freePort(QHostAddress::LocalHost);
    const int otherPort = freePort(QHostAddress(otherHost));
    // Each probe frees its port before the next one, so on the same address both probes may return
    // the same port; this check excludes that.
    QVERIFY(port > 0 && otherPort > 0 && otherPort != port);
    Server server, other;
    // The main server learns where the other one listens, as "host:port", so that it can point
    // hrefs, principals and redirects there.
    QVERIFY(server.start(QStringLiteral("127.0.0.1"), port, mode, log, QStringLiteral("%1:%2").arg(otherHost).arg(otherPort)));
    QVERIFY(other.start(otherHost, otherPort, QStringLiteral("other"), otherLog, QString()));

    // The module lives only in this block, so the book is written and released before its bytes
    // are read.
    const QString path = dir.filePath(QStringLiteral("Friends.TLM"));
    {
        BookModule module;
        module.BookPath = path;
        QCOMPARE(module.SaveHeader(BookHeader::newBook()).kind, BookOutcome::Done);
        QCOMPARE(module.AddPersons({syncPerson(QStringLiteral("Lovelace"), QStringLiteral("Ada"), QStringLiteral("ada@example.org"))}).kind,
                 BookOutcome::Done);
    }
    // Rows with an empty book column compare the book against these bytes at the end.
    const QByteArray before = contents(path);

    const bool tool = address.startsWith(QLatin1String("tool:"));
    const QString userInfo = tool ? address.mid(5) : address.endsWith(QLatin1Char('@')) ? address : QString();
    const QString url = address.startsWith(QLatin1String("http"))
                            ? address
                            : QLatin1String("http://") + userInfo + QStringLiteral("127.0.0.1:%1").arg(port)
                                  + (userInfo.isEmpty() ? address : QStringLiteral("/book/"));
    QString out;
    // Stays -1 unless a run ends normally, so a crash never matches any expected status.
    int exit = -1;
    for (int run = 1; run <= runs; ++run) {
        // The server appends to the same log; this marker lets the split below keep only the last
        // run's requests.
        if (run > 1) {
            QFile marker(log);
            QVERIFY(marker.open(QIODevice::Append));
            marker.write("--- next run\n");
        }
        // The book changes Grace's telephone between the runs, while the server changes her
        // e-mail.
        if (run == 2 && mode == QLatin1String("noetaglisting")) {
            QVERIFY(changePerson(path, QStringLiteral("Hopper, Grace"), [](PersonRecord &grace) {
                grace.Telephone = fixedWidth(QStringLiteral("999"), BookFormat::Telephone.size);
            }));
        }
        // The book removes Grace between the runs; LoadHeader returns a falsy value when it
        // succeeds.
        if (run == 2 && mode == QLatin1String("deleterace")) {
            BookModule module;
            module.BookPath = path;
            QVERIFY(!module.LoadHeader());
            QCOMPARE(module.RemovePerson(QStringLiteral("Hopper, Grace")).kind, BookOutcome::Done);
        }
        // Started anew for each run, so each run's output replaces the last one.
        QProcess sync;
        if (tool) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // The tool is given a password through the environment that differs from the one in
            // the address.
            environment.insert(QStringLiteral("TOLLIMER_PASSWORD"), QStringLiteral("other"));
            sync.setProcessEnvironment(environment);
            sync.start(QStringLiteral(TOOL_PATH), {QStringLiteral("sync"), path, url});
        } else {
            // A whole URL names another host, which the sync must refuse before connecting.
            const bool elsewhereHost = address.startsWith(QLatin1String("http"));
            // A short deadline ends the slow row quickly, and it also ends the refused-host rows
            // should they ever try to connect.
            const bool shortDeadline = mode == QLatin1String("slow") || elsewhereHost;
            QStringList arguments{path, url, QStringLiteral("--deadline"), shortDeadline ? QStringLiteral("3000") : QStringLiteral("60000")};
            // Rows with credentials in the address pass no --user or --password.
            if (userInfo.isEmpty())
                arguments << QStringLiteral("--user") << QStringLiteral("anna") << QStringLiteral("--password") << QStringLiteral("secret");
            // In a network of its own, with no way out, so that a refusal gone missing fails the
            // row without a lookup or a packet leaving this machine.
            if (elsewhereHost)
                sync.start(QStringLiteral("unshare"), QStringList{QStringLiteral("--map-root-user"), QStringLiteral("--net"),
                                                                  QStringLiteral(SYNCRUNNER_PATH)} + arguments);
            else
                sync.start(QStringLiteral(SYNCRUNNER_PATH), arguments);
        }
        // A run that does not end within a minute fails the row.
        QVERIFY2(sync.waitForFinished(60000), "the sync did not end within a minute");
        // stdout and stderr are joined, so the expected text may appear in either.
        out = QString::fromUtf8(sync.readAllStandardOutput() + sync.readAllStandardError());
        exit = sync.exitStatus() == QProcess::NormalExit ? sync.exitCode() : -1;
    }
    // Without a marker the split yields one piece, the whole log.
    const QString lastRun = QString::fromUtf8(contents(log)).split(QStringLiteral("--- next run\n")).last();
    const QString elsewhere = QString::fromUtf8(contents(otherLog));
    // The failure message carries the output and the start of both logs, truncated to keep it
    // readable.
    const QString why = QStringLiteral("%1\nserver:\n%2\nother host:\n%3").arg(out, lastRun.left(3000), elsewhere.left(1000));
    QVERIFY2(exit == status, qPrintable(why));
    QVERIFY2(out.contains(says), qPrintable(why));
    // An empty key list means the book's bytes must be unchanged, not that the book must be empty.
    if (book.isEmpty())
        QCOMPARE(contents(path), before);
    else
        QCOMPARE(bookKeys(path), book);
    if (!forbidden.isEmpty()) {
        // The forbidden text is a regular expression, so a pattern such as "." or "REPORT|PUT"
        // keeps its meaning.
        const QRegularExpression pattern(forbidden);
        QVERIFY2(!pattern.match(lastRun).hasMatch(), qPrintable(why));
    }
    if (!required.isEmpty())
        QVERIFY2(QRegularExpression(required).match(lastRun).hasMatch(), qPrintable(why));
    // Nothing anywhere reached the other host, and no password is kept or printed.
    QVERIFY2(elsewhere.isEmpty(), qPrintable(why));
    // The sync's state file beside the book must not contain the password.
    QVERIFY2(!contents(path + QLatin1String("-sync")).contains("secret"), qPrintable(why));
    QVERIFY2(!out.contains(QLatin1String("secret")), qPrintable(why));
}

// The test needs no GUI, only an event loop for the processes.
QTEST_GUILESS_MAIN(TestSyncQuirks)
#include "tst_syncquirks.moc"
