// The sync in the background, on a session bus and keyring of the test's own and a real
// Radicale on 127.0.0.1: it runs when the book opens and at each interval, writes nothing while
// a person dialog is open, refreshes the list when done, and tells an error once. The window's
// first sync leaves the password in the keyring once the sync is over, or, where the keyring
// cannot keep it, says why.

#include "dialogs/syncaccountform.h"
#include "dialogs/syncsettingsform.h"
#include "dialogs/viewpersonform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "mainwindow/syncsession.h"
#include "storage/bookmodule.h"
#include "sync/davservers.h"
#include "sync/keyring.h"
#include "sync/synclock.h"
#include "sync/syncengine.h"
#include "sync/syncreport.h"
#include "testsupport.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

class TestSyncBackground : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstSyncAndTheKeyring();
    void waitsForAnOpenPersonDialogThenRefreshes();
    void aLateWriteAfterAnotherDeviceWroteFirstWaitsToo();
    void aBookOpenedDuringAnotherBooksSyncIsSynchronizedNext();
    void anErrorIsToldOnce();
    void whereSyncsStandIsShownInWords();
    void waitsWhileAnotherSyncRuns();

private:
    // A book of Ada Lovelace synchronized once with `server`, its password in the keyring.
    static QString syncedBook(TestDesktop &desktop, const DavServer &server);
    // A window on a book synchronized once with a real Radicale.
    struct SyncedWindow {
        DavServer server{DavServer::Radicale};
        TestDesktop desktop;
        QString path;
        BookModule book;
        std::unique_ptr<MainForm> form;
        SyncSession *session = nullptr;
    };
    // Starts the server, makes the book and starts the window on it, and waits until its sync
    // at opening is over.
    static void openAfterItsSync(SyncedWindow &window);
    // Lets the sync in the background run once, and waits until it is over.
    static void oneTurn(SyncedWindow &window);
};

void TestSyncBackground::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY2(qEnvironmentVariableIsSet("KEYRING_TEST_HOME"), "run under with-keyring.sh");
}

QString TestSyncBackground::syncedBook(TestDesktop &desktop, const DavServer &server)
{
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 0, 0, 0};
    const QString path = desktop.firstBook(HandBuilt::book(h, {{"Lovelace", "Ada"}}));
    SyncEngine::Options options{path, server.collection(), server.user(), server.password()};
    const SyncSummary summary = SyncEngine(options).run();
    if (summary.error)
        qWarning("%s", qPrintable(SyncReport(QStringLiteral("--insecure-http")).text(summary)));
    QString error;
    if (!Keyring::write(Keyring::entryName(server.user(), server.collection().host()), server.password(), error))
        qWarning("%s", qPrintable(error));
    return path;
}

void TestSyncBackground::openAfterItsSync(SyncedWindow &window)
{
    QVERIFY2(window.server.start(), qPrintable(window.server.log()));
    window.path = syncedBook(window.desktop, window.server);
    window.desktop.startMainForm(window.book, window.path, window.form);
    window.session = window.form->findChild<SyncSession *>(QStringLiteral("SyncSession"));
    QAction *item = window.form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"));
    QTRY_VERIFY_WITH_TIMEOUT(item->statusTip().startsWith(QLatin1String("Last synchronized")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.session->running(), 30000);
}

void TestSyncBackground::oneTurn(SyncedWindow &window)
{
    auto *timer = window.form->findChild<QTimer *>(QStringLiteral("BackgroundSyncTimer"));
    const QDateTime last = window.session->lastTime;
    timer->start(20);
    QTRY_VERIFY_WITH_TIMEOUT(window.session->lastTime != last && !window.session->running(), 30000);
    timer->stop();
}

// With a keyring that has a collection the password is remembered and the next F5 asks nothing.
// With a fresh keyring that has none yet (with-keyring.sh --no-collection), storing it needs a
// prompt that no one here can answer: the sync still finishes and its summary comes, saying
// that the password was not remembered and why, and the next F5 asks for it with the reason.
void TestSyncBackground::firstSyncAndTheKeyring()
{
    const bool collection = qEnvironmentVariable("KEYRING_TEST_COLLECTION") != QLatin1String("none");
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    TestDesktop desktop;
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 0, 0, 0};
    const QString path = desktop.firstBook(HandBuilt::book(h, {{"Lovelace", "Ada"}}));
    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);
    runDialog<SyncAccountForm>([&] { QTest::keyClick(form.get(), Qt::Key_F5); }, [&](SyncAccountForm *dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("ServerText")), server.collection().toString());
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("UserText")), server.user());
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("PasswordText")), server.password());
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 1, 30000);
    const QString summary = desktop.messages.shown.first().text;
    OtherDevice phone(server);
    QCOMPARE(phone.cards().size(), 1);
    QString password, error;
    const QString entry = Keyring::entryName(server.user(), server.collection().host());
    if (collection) {
        QVERIFY2(!summary.contains(QLatin1String("not remembered")), qPrintable(summary));
        QVERIFY2(Keyring::read(entry, password, error), qPrintable(error));
        QCOMPARE(password, server.password());
        // The next F5 asks nothing.
        form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"))->trigger();
    } else {
        QVERIFY2(summary.contains(QLatin1String("the password was not remembered, because the keyring answered \"")), qPrintable(summary));
        QVERIFY2(summary.contains(QLatin1String("it is asked at each sync")), qPrintable(summary));
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!Keyring::read(entry, password, error));
        // The next F5 asks, and says why.
        runDialog<SyncAccountForm>([&] { form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"))->trigger(); },
                                   [&](SyncAccountForm *dialog) {
                                       const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
                                       QVERIFY(std::any_of(labels.begin(), labels.end(), [&entry](const QLabel *label) {
                                           return label->text().startsWith(QStringLiteral("The keyring holds no password for %1").arg(entry));
                                       }));
                                       QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("PasswordText")), server.password());
                                       QTest::keyClick(dialog, Qt::Key_Return);
                                   });
    }
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 2, 30000);
    QVERIFY2(desktop.messages.shown.last().text.startsWith(QLatin1String("Sent: 0, received: 0, removed: 0")),
             qPrintable(desktop.messages.shown.last().text));
    QCOMPARE(phone.cards().size(), 1);
}

void TestSyncBackground::waitsForAnOpenPersonDialogThenRefreshes()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    TestDesktop desktop;
    const QString path = syncedBook(desktop, server);
    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);
    // The sync when the book opened tells its time on the Synchronize item.
    QAction *item = form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"));
    QTRY_VERIFY_WITH_TIMEOUT(item->statusTip().startsWith(QLatin1String("Last synchronized")), 30000);
    QVERIFY2(desktop.messages.shown.isEmpty(), qPrintable(desktop.messages.shown.value(0).text));

    OtherDevice phone(server);
    QCOMPARE(phone.put("g", card("UID:g\nFN:Grace Hopper\nN:Hopper;Grace;;;\n")), 201);
    const QByteArray before = readFile(path);
    auto *session = form->findChild<SyncSession *>(QStringLiteral("SyncSession"));
    auto *timer = form->findChild<QTimer *>(QStringLiteral("BackgroundSyncTimer"));
    QVERIFY(session && timer && timer->isActive());
    QCOMPARE(timer->interval(), SyncSession::IntervalMs);
    runDialog<ViewPersonForm>([&] { QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("ViewButton")), Qt::LeftButton); },
                              [&](ViewPersonForm *) {
                                  // The interval comes while the user looks at Ada.
                                  timer->start(20);
                                  QTRY_VERIFY_WITH_TIMEOUT(session->waitingToWrite(), 30000);
                                  timer->stop();
                                  QTest::qWait(300);
                                  QCOMPARE(readFile(path), before);
                                  QCOMPARE(form->listbox()->items(), QStringList{"Lovelace, Ada"});
                              });
    // Once the dialog is closed the sync writes, and the list shows what came.
    QTRY_COMPARE_WITH_TIMEOUT(form->listbox()->items(), (QStringList{"Hopper, Grace", "Lovelace, Ada"}), 30000);
    QVERIFY(readFile(path).contains("Hopper, Grace"));
    QVERIFY(!session->running());
    QVERIFY2(desktop.messages.shown.isEmpty(), qPrintable(desktop.messages.shown.value(0).text));
}

// The sync sends the book's change, but another device wrote the card first: the server's
// value comes into the book after the sending, and that late write waits for the dialog the
// user opened meanwhile as the first write did.
void TestSyncBackground::aLateWriteAfterAnotherDeviceWroteFirstWaitsToo()
{
    SyncedWindow window;
    openAfterItsSync(window);
    if (QTest::currentTestFailed())
        return;
    auto &[server, desktop, path, book, form, session] = window;

    // Another window gives Ada an e-mail address; the phone will give her a telephone.
    {
        BookModule other;
        other.BookPath = path;
        QVERIFY(!other.LoadHeader());
        PersonRecord ada = personRecord("Lovelace", "Ada");
        ada.Email = fixedWidth("ada@example.org", BookFormat::Email.size);
        QCOMPARE(other.UpdatePerson("Lovelace, Ada", ada).kind, BookOutcome::Done);
    }
    const QByteArray edited = readFile(path);
    OtherDevice phone(server);
    const auto [href, text] = phone.find("Lovelace");
    QVERIFY(!href.isEmpty());

    const std::function<bool()> noDialog = session->mayWrite;
    bool firstWritePassed = false;
    bool phoneWrote = false;
    auto *timer = form->findChild<QTimer *>(QStringLiteral("BackgroundSyncTimer"));
    runDialog<ViewPersonForm>(
        [&] { QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("ViewButton")), Qt::LeftButton); },
        [&](ViewPersonForm *) {
            // As if the user opened Ada only once the sync had passed its first write.
            session->mayWrite = [&] {
                if (phoneWrote && !firstWritePassed)
                    return firstWritePassed = true;
                return noDialog();
            };
            timer->start(20);
            QTRY_VERIFY_WITH_TIMEOUT(session->waitingToWrite(), 30000);
            timer->stop();
            QByteArray changed = text;
            changed.replace("END:VCARD", "TEL:555-0100\r\nEND:VCARD");
            const auto answer = phone.request("PUT", server.collection().resolved(QUrl(href)), changed,
                                              {{"Content-Type", "text/vcard; charset=utf-8"}});
            QVERIFY2(answer.status / 100 == 2, qPrintable(QString::number(answer.status)));
            phoneWrote = true;
            // The sync sends Ada, is refused since the phone wrote first, fetches the card again
            // and waits before it writes the phone's telephone into the book.
            QTRY_VERIFY_WITH_TIMEOUT(firstWritePassed && session->waitingToWrite(), 30000);
            QTest::qWait(300);
            QCOMPARE(readFile(path), edited);
        });
    session->mayWrite = noDialog;
    QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 30000);
    QVERIFY(readFile(path).contains("555-0100"));
    const QByteArray onServer = phone.find("Lovelace").second;
    QVERIFY2(onServer.contains("ada@example.org") && onServer.contains("555-0100"), onServer.constData());
    QVERIFY2(desktop.messages.shown.isEmpty(), qPrintable(desktop.messages.shown.value(0).text));
}

// The user opens a second book while the first one's sync is still running: the second
// book's sync at opening comes once the first one's is over, not half an hour later.
void TestSyncBackground::aBookOpenedDuringAnotherBooksSyncIsSynchronizedNext()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    TestDesktop desktop;
    const QString first = syncedBook(desktop, server);
    const QString second = desktop.dir.filePath(QStringLiteral("SECOND.TLM"));
    QVERIFY(QFile::copy(first, second));
    const SyncSummary secondSynced =
        SyncEngine({second, server.collection(), server.user(), server.password()}).run();
    QVERIFY2(!secondSynced.error, qPrintable(SyncReport(QStringLiteral("--insecure-http")).text(secondSynced)));
    OtherDevice phone(server);
    QCOMPARE(phone.put("g", card("UID:g\nFN:Grace Hopper\nN:Hopper;Grace;;;\n")), 201);

    BookModule book;
    std::unique_ptr<MainForm> form = std::make_unique<MainForm>(book, desktop.platform(), first);
    auto *session = form->findChild<SyncSession *>(QStringLiteral("SyncSession"));
    // The first book's sync holds on before its write until the second book is open.
    bool secondOpen = false;
    session->mayWrite = [&] { return secondOpen; };
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTRY_VERIFY_WITH_TIMEOUT(session->waitingToWrite(), 30000);
    desktop.files.openAnswers = {second};
    form->findChild<QAction *>(QStringLiteral("OpenMenuItem"))->trigger();
    QCOMPARE(book.BookPath, second);
    QCOMPARE(form->listbox()->items(), QStringList{"Lovelace, Ada"});
    secondOpen = true;

    QTRY_COMPARE_WITH_TIMEOUT(form->listbox()->items(), (QStringList{"Hopper, Grace", "Lovelace, Ada"}), 30000);
    QVERIFY(readFile(second).contains("Hopper, Grace"));
    QVERIFY(readFile(first).contains("Hopper, Grace"));
    QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 30000);
    QVERIFY2(desktop.messages.shown.isEmpty(), qPrintable(desktop.messages.shown.value(0).text));
}

namespace {

// The notices the window put up beside it, open or not yet closed.
QList<QMessageBox *> notices(QWidget *window)
{
    return window->findChildren<QMessageBox *>(QStringLiteral("SyncNotice"));
}

} // namespace

// The server is down when the book opens: the book opens as usual, and the failure is told
// once beside the window, without a box that stops the user, with what it means and what to do.
void TestSyncBackground::anErrorIsToldOnce()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    TestDesktop desktop;
    const QString path = syncedBook(desktop, server);
    server.stop();
    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);
    auto *session = form->findChild<SyncSession *>(QStringLiteral("SyncSession"));
    QAction *item = form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"));
    QTRY_VERIFY_WITH_TIMEOUT(item->text().startsWith(QLatin1String("&Synchronize... (failed ")), 30000);
    QCOMPARE(form->listbox()->items(), QStringList{"Lovelace, Ada"});
    QCOMPARE(notices(form.get()).size(), 1);
    QMessageBox *notice = notices(form.get()).first();
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY2(notice->text().contains(QLatin1String("The server did not answer; the book works as usual, and the sync tries "
                                                   "again in 30 minutes. To try now, press F5")),
             qPrintable(notice->text()));
    QVERIFY(desktop.messages.shown.isEmpty());
    // The list takes keys as before.
    QTest::keyClick(form.get(), Qt::Key_Down);
    QVERIFY(!QApplication::activeModalWidget());

    auto *timer = form->findChild<QTimer *>(QStringLiteral("BackgroundSyncTimer"));
    for (int round = 0; round < 2; ++round) {
        const QDateTime last = session->lastTime;
        timer->start(20);
        QTRY_VERIFY_WITH_TIMEOUT(session->lastTime != last && !session->running(), 30000);
        timer->stop();
        QCOMPARE(notices(form.get()).size(), 1);
    }
    QVERIFY(desktop.messages.shown.isEmpty());
    QVERIFY2(item->statusTip().startsWith(QLatin1String("Last synchronized")), qPrintable(item->statusTip()));
}

// The Synchronize item and Synchronize Settings say in words that a sync runs and when the last
// one ended; F5 during a sync in the background shows that sync's result once it is over.
void TestSyncBackground::whereSyncsStandIsShownInWords()
{
    SyncedWindow window;
    openAfterItsSync(window);
    if (QTest::currentTestFailed())
        return;
    auto &[server, desktop, path, book, form, session] = window;
    QAction *item = form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"));
    QVERIFY2(item->text().startsWith(QLatin1String("&Synchronize... (last ")), qPrintable(item->text()));
    const auto settingsStatus = [&] {
        QString status;
        runDialog<SyncSettingsForm>([&] { form->findChild<QAction *>(QStringLiteral("SyncSettingsMenuItem"))->trigger(); },
                                    [&](SyncSettingsForm *dialog) {
                                        auto *label = dialog->findChild<QLabel *>(QStringLiteral("SyncStatusLabel"));
                                        QVERIFY(label && label->isVisible());
                                        status = label->accessibleName();
                                        QCOMPARE(status, label->text());
                                        QTest::keyClick(dialog, Qt::Key_Escape);
                                    });
        return status;
    };
    QVERIFY2(settingsStatus().startsWith(QLatin1String("Last synchronized ")), qPrintable(settingsStatus()));

    OtherDevice phone(server);
    QCOMPARE(phone.put("g", card("UID:g\nFN:Grace Hopper\nN:Hopper;Grace;;;\n")), 201);
    const std::function<bool()> noDialog = session->mayWrite;
    session->mayWrite = [] { return false; };
    auto *timer = form->findChild<QTimer *>(QStringLiteral("BackgroundSyncTimer"));
    timer->start(20);
    QTRY_VERIFY_WITH_TIMEOUT(session->waitingToWrite(), 30000);
    timer->stop();
    QCOMPARE(item->text(), QStringLiteral("&Synchronize... (running now)"));
    QVERIFY2(settingsStatus().startsWith(QLatin1String("Synchronizing in the background since ")), qPrintable(item->statusTip()));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F5);
    QCOMPARE(desktop.messages.shown.size(), 1);
    QCOMPARE(desktop.messages.shown.first().text, QStringLiteral("A sync runs in the background; its result shows when it is done."));

    session->mayWrite = noDialog;
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 2, 30000);
    QVERIFY2(desktop.messages.shown.last().text.startsWith(QLatin1String("Sent: 0, received: 1, removed: 0")),
             qPrintable(desktop.messages.shown.last().text));
    QCOMPARE(form->listbox()->items(), (QStringList{"Hopper, Grace", "Lovelace, Ada"}));
    QVERIFY2(item->text().startsWith(QLatin1String("&Synchronize... (last ")), qPrintable(item->text()));
    const QString after = settingsStatus();
    QVERIFY2(after.startsWith(QLatin1String("Last synchronized ")) && after.endsWith(QLatin1String(": 1 in, 0 out")), qPrintable(after));
}

// The tool syncs the book just now: the sync in the background says so on the Synchronize item,
// shows no message, and syncs at its next turn.
void TestSyncBackground::waitsWhileAnotherSyncRuns()
{
    SyncedWindow window;
    openAfterItsSync(window);
    if (QTest::currentTestFailed())
        return;
    auto &[server, desktop, path, book, form, session] = window;
    QAction *item = form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"));
    {
        const SyncLock other(path);
        QCOMPARE(other.outcome(), SyncLock::Taken);
        oneTurn(window);
        QCOMPARE(item->statusTip(), QStringLiteral("Not synchronized in the background: another sync of the book is running"));
    }
    oneTurn(window);
    QVERIFY2(item->statusTip().startsWith(QLatin1String("Last synchronized")), qPrintable(item->statusTip()));
    QVERIFY(desktop.messages.shown.isEmpty());
    QVERIFY(notices(form.get()).isEmpty());
}

QTEST_MAIN(TestSyncBackground)
#include "tst_syncbackground.moc"
