/*
 * Checks that the sync tool finds an account's password in the keyring, under the entry
 * Keyring::entryName derives from the server's user and host. Each sync runs the tool as a child
 * process against a Radicale server, with TOLLIMER_PASSWORD removed, so a successful run got its
 * password only from the keyring. A correct entry must sync with status 0 and a wrong one must end
 * with status 2. After a keyring write, no file under KEYRING_TEST_HOME may contain the secret's
 * bytes.
 */
#include "davservers.h"
#include "sync/keyring.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The password of a sync account lives in the desktop's keyring: what the window stores there
// after a sync is what the tool finds, and it is nowhere on disk in the clear.
class TestKeyring : public QObject
{
    Q_OBJECT

private slots:
    void toolTakesThePasswordTheKeyringHolds();
    void aWrongPasswordInTheKeyringIsALoginError();
    void noFileHoldsThePasswordInTheClear();

private:
    // The status is the exit code after a normal exit, -1 after a crash, or -2 when the tool is
    // still running at the timeout; the output is standard output followed by standard error.
    struct Run {
        int status = -1;
        QString output;
    };
    Run sync(const DavServer &server, const QString &book);
    [[nodiscard]] static QString entry(const DavServer &server)
    {
        return Keyring::entryName(server.user(), server.collection().host());
    }
};

TestKeyring::Run TestKeyring::sync(const DavServer &server, const QString &book)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TOLLIMER_PASSWORD"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TOOL_PATH), {QStringLiteral("sync"), book, server.collection().toString(),
                                              QStringLiteral("--user"), server.user()});
    // The test waits at most 120000 ms, which is two minutes.
    if (!process.waitForFinished(120000))
        return {-2, QStringLiteral("the sync did not finish")};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

void TestKeyring::toolTakesThePasswordTheKeyringHolds()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    QString error;
    QVERIFY2(Keyring::write(entry(server), server.password(), error), qPrintable(error));
    // Reading the entry back first shows that the keyring holds the value, so a failed sync below
    // points at the tool and not at the store.
    QString back;
    QVERIFY2(Keyring::read(entry(server), back, error), qPrintable(error));
    QCOMPARE(back, server.password());

    QTemporaryDir dir;
    const Run run = sync(server, dir.filePath(QStringLiteral("KEYRING.TLM")));
    QVERIFY2(run.status == 0, qPrintable(run.output));
}

void TestKeyring::aWrongPasswordInTheKeyringIsALoginError()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    QString error;
    QVERIFY2(Keyring::write(entry(server), QStringLiteral("not-the-password"), error), qPrintable(error));
    QTemporaryDir dir;
    const Run run = sync(server, dir.filePath(QStringLiteral("WRONG.TLM")));
    // A wrong stored password must end the run with status 2, not with success and not with a
    // crash (-1).
    QCOMPARE(run.status, 2);
    QVERIFY2(run.output.contains(QLatin1String("anna")), qPrintable(run.output));
}

void TestKeyring::noFileHoldsThePasswordInTheClear()
{
    const QByteArray secret = "a-password-nobody-may-read-7351";
    QString error;
    QVERIFY2(Keyring::write(QStringLiteral("reader@127.0.0.1"), QString::fromLatin1(secret), error), qPrintable(error));
    const QString home = qEnvironmentVariable("KEYRING_TEST_HOME");
    QVERIFY(!home.isEmpty());
    int files = 0;
    // Hidden and Subdirectories let the scan reach dot-folders; a file that cannot be opened is
    // skipped and is not counted.
    for (QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++files;
        QVERIFY2(!file.readAll().contains(secret), qPrintable(file.fileName()));
    }
    // The keyring did write its file: the look above saw something.
    QVERIFY(files > 0);
}

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
