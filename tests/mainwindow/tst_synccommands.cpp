// File › Synchronize against a real Radicale started for the test on 127.0.0.1: the account
// dialog the first time, the password asked where no keyring answers, the list refreshed and
// the summary shown.

#include "dialogs/syncaccountform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "sync/davservers.h"
#include "testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

class TestSyncCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstSyncAsksTheAccountThenOnlyThePassword();
    void insecureHttpWarnsWhenChecked();
    void aServerThatLostItsCardsAsksBeforeEmptyingTheBook();

private:
    std::unique_ptr<DavServer> m_server;
};

void TestSyncCommands::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // No desktop keyring in the tests: the password is asked each time.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void TestSyncCommands::firstSyncAsksTheAccountThenOnlyThePassword()
{
    m_server = std::make_unique<DavServer>(DavServer::Radicale);
    QVERIFY(m_server->start());
    OtherDevice phone(*m_server);
    QCOMPARE(phone.put("g", card("UID:g\nFN:Grace Hopper\nN:Hopper;Grace;;;\nTEL:555\n")), 201);

    TestDesktop desktop;
    HandBuilt::Header h;
    h.count = 1;
    h.flags = {1, 1, 1, 0, 0, 0};
    const QString path = desktop.firstBook(HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"Lovelace", "Ada"})}));
    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);
    QAction *item = form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"));
    QVERIFY(item && item->isEnabled());

    runDialog<SyncAccountForm>([&] { QTest::keyClick(form.get(), Qt::Key_F5); }, [&](SyncAccountForm *dialog) {
        auto *server = dialog->findChild<QLineEdit *>(QStringLiteral("ServerText"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("ServerLabel"))->buddy(), server);
        QTest::keyClicks(server, m_server->collection().toString());
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("UserText")), QStringLiteral("anna"));
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("PasswordText")), QStringLiteral("secret"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 1, 30000);
    QCOMPARE(desktop.messages.shown.first().title, QStringLiteral("Synchronize"));
    QVERIFY2(desktop.messages.shown.first().text.startsWith(QLatin1String("Sent: 1, received: 1, removed: 0, conflicts: 0")),
             qPrintable(desktop.messages.shown.first().text));
    QCOMPARE(form->listbox()->items(), (QStringList{"Hopper, Grace", "Lovelace, Ada"}));
    QVERIFY(!phone.find("N:Lovelace;Ada").first.isEmpty());

    // The second time the account is the book's; only the password is asked.
    runDialog<SyncAccountForm>([&] { item->trigger(); }, [&](SyncAccountForm *dialog) {
        auto *server = dialog->findChild<QLineEdit *>(QStringLiteral("ServerText"));
        QVERIFY(server->isReadOnly());
        QCOMPARE(server->text(), m_server->collection().toString());
        QVERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("PasswordText"))->hasFocus());
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("PasswordText")), QStringLiteral("secret"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 2, 30000);
    QVERIFY2(desktop.messages.shown.last().text.startsWith(QLatin1String("Sent: 0, received: 0, removed: 0, conflicts: 0, unchanged: 2")),
             qPrintable(desktop.messages.shown.last().text));
    m_server.reset();
}

void TestSyncCommands::insecureHttpWarnsWhenChecked()
{
    SyncAccountForm form(QString(), QString(), false, true);
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *box = form.findChild<QCheckBox *>(QStringLiteral("InsecureHttpCheckbox"));
    auto *warning = form.findChild<QLabel *>(QStringLiteral("InsecureHttpWarning"));
    QVERIFY(box && warning);
    QVERIFY(!warning->isVisible());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(box->isChecked());
    QVERIFY(warning->isVisible());
    QVERIFY(form.insecureHttp());
}

void TestSyncCommands::aServerThatLostItsCardsAsksBeforeEmptyingTheBook()
{
    m_server = std::make_unique<DavServer>(DavServer::Radicale);
    QVERIFY(m_server->start());
    OtherDevice phone(*m_server);
    TestDesktop desktop;
    HandBuilt::Header h;
    h.count = 3;
    h.flags = {1, 1, 1, 0, 0, 0};
    const QString path = desktop.firstBook(HandBuilt::book(
        HandBuilt::header(h), {HandBuilt::slot({"Lovelace", "Ada"}), HandBuilt::slot({"Hopper", "Grace"}), HandBuilt::slot({"Turing", "Alan"})}));
    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);
    QAction *item = form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"));
    const auto password = [&](SyncAccountForm *dialog) {
        auto *server = dialog->findChild<QLineEdit *>(QStringLiteral("ServerText"));
        if (server->text().isEmpty()) {
            QTest::keyClicks(server, m_server->collection().toString());
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("UserText")), QStringLiteral("anna"));
        }
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("PasswordText")), QStringLiteral("secret"));
        QTest::keyClick(dialog, Qt::Key_Return);
    };
    runDialog<SyncAccountForm>([&] { QTest::keyClick(form.get(), Qt::Key_F5); }, password);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 1, 30000);
    QCOMPARE(phone.cards().size(), 3);
    for (const QString &href : phone.cards().keys())
        QCOMPARE(phone.remove(href) / 100, 2);

    // Kept: nothing changes, and nothing more is said.
    desktop.messages.answers = {false};
    runDialog<SyncAccountForm>([&] { item->trigger(); }, password);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 2, 30000);
    QCOMPARE(desktop.messages.shown.last().style, MessageBoxes::Question);
    QVERIFY2(desktop.messages.shown.last().text.contains(QLatin1String("3 of the 3 persons")), qPrintable(desktop.messages.shown.last().text));
    QCOMPARE(desktop.messages.buttons.last(), (QStringList{"&Remove Them", "&Keep Them"}));
    QTest::qWait(200);
    QCOMPARE(desktop.messages.shown.size(), 2);
    QCOMPARE(form->listbox()->items(), (QStringList{"Hopper, Grace", "Lovelace, Ada", "Turing, Alan"}));

    // Removed: the sync goes on and says so.
    desktop.messages.answers = {true};
    runDialog<SyncAccountForm>([&] { item->trigger(); }, password);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 4, 30000);
    QVERIFY2(desktop.messages.shown.last().text.contains(QLatin1String("removed: 3")), qPrintable(desktop.messages.shown.last().text));
    QCOMPARE(form->listbox()->items(), QStringList());
    m_server.reset();
}

QTEST_MAIN(TestSyncCommands)
#include "tst_synccommands.moc"
