// File › Synchronize against a real Radicale started for the test on 127.0.0.1: the account
// dialog the first time, the password asked where no keyring answers (and again when the
// server refuses it), the list refreshed and the summary naming who came and went; the account
// window's Check and Disconnect; the conflicts window taking either side.

#include "dialogs/syncaccountform.h"
#include "dialogs/syncconflictsform.h"
#include "dialogs/syncsettingsform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "sync/davservers.h"
#include "sync/syncbooks.h"
#include "sync/syncengine.h"
#include "sync/syncreport.h"
#include "sync/syncstate.h"
#include "testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QtTest>

namespace {

// A book of `count` persons "Person<number>, Some", numbered from `first`, its address, e-mail
// and telephone shown.
QString numberedBook(TestDesktop &desktop, int count, int first)
{
    // The header's six flags are set as the comment above describes; the person count is never set
    // here, so the header takes its count from the list passed to book() below.
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 0, 0, 0};
    QList<HandBuilt::Person> persons;
    // Numbers run from `first` to first+count-1. For example, count 14 and first 10 give Person10
    // to Person23, all with the first name "Some".
    for (int i = 0; i < count; ++i)
        persons.append({QByteArray("Person") + QByteArray::number(first + i), "Some"});
    // firstBook writes the bytes into the desktop's folder and returns that file's path, which the
    // tests then open or sync.
    return desktop.firstBook(HandBuilt::book(h, persons));
}

// Answers the dialogs a command opens, in turn, each by its object name; the progress window
// between them is left alone.
class DialogChain
{
public:
    // Order matters: only the head of the queue is tried, so a later entry waits until every
    // earlier one has been answered.
    void add(const QString &name, std::function<void(QWidget *)> answer) { m_queue.append({name, std::move(answer)}); }
    [[nodiscard]] int answered() const { return m_answered; }
    [[nodiscard]] bool done() const { return m_queue.isEmpty(); }

    // A 5 ms timer polls for the active modal widget. It can only fire while an event loop runs,
    // such as the loop inside a dialog's exec or a QTRY wait, so answers come from within the
    // command that opened the dialog.
    DialogChain()
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // A modal whose object name differs from the head entry is skipped. This is how a
            // progress window passes unanswered unless it is queued by its own name. An entry
            // added with an empty name matches only a modal whose objectName is empty, such as the
            // message boxes here. The m_last check stops a dialog that is still closing from
            // taking a second answer.
            if (m_queue.isEmpty() || !modal || !modal->isVisible() || modal == m_last
                || modal->objectName() != m_queue.first().first)
                return;
            // m_last is recorded, and the entry removed, before anything can spin the event loop.
            // The wait for activation just below runs the timer again, and without this it would
            // answer the same dialog twice.
            m_last = modal;
            const auto answer = m_queue.takeFirst().second;
            modal->activateWindow();
            // Key clicks go to the active window, so activation is forced when the window manager
            // has not made the modal active in time.
            if (!QTest::qWaitForWindowActive(modal) || !modal->isActiveWindow())
                QApplication::setActiveWindow(modal);
            ++m_answered;
            // The answer runs inside the timer slot. The dialog's exec, and the command behind it,
            // resume only after the answer returns.
            answer(modal);
        });
        // The timer lives and dies with the chain, so a chain declared in a test stops answering
        // when that test's scope ends.
        m_timer.start(5);
    }

private:
    // Each entry pairs the expected object name with the function that answers it; entries are
    // consumed strictly from the front.
    QList<QPair<QString, std::function<void(QWidget *)>>> m_queue;
    // m_last is a QPointer, so it becomes null once the answered dialog is deleted, and the next
    // dialog never compares equal to a dangling address.
    QPointer<QWidget> m_last;
    QTimer m_timer;
    int m_answered = 0;
};

// Replaces a field's text the way a user would, which also exercises the field's own key handling.
void typeInto(QWidget *dialog, const char *name, const QString &text)
{
    auto *box = dialog->findChild<QLineEdit *>(QLatin1String(name));
    // On failure QVERIFY returns from this helper only. The calling test goes on, but the failure
    // has already been recorded.
    QVERIFY(box);
    box->setFocus();
    // Select all, then Backspace, clears whatever the dialog filled in. This covers the refused
    // password that the account window brings back.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// Types the server's address, user and password into the account window and presses Enter.
std::function<void(QWidget *)> giveAccount(const DavServer &server)
{
    // The server is captured by reference, so it must outlive the chain that holds this answer.
    // Every caller keeps it alive for the rest of the test.
    return [&server](QWidget *dialog) {
        typeInto(dialog, "ServerText", server.collection().toString());
        typeInto(dialog, "UserText", server.user());
        typeInto(dialog, "PasswordText", server.password());
        QTest::keyClick(dialog, Qt::Key_Return);
    };
}

} // namespace

// Qt Test runs the private slots one after another in the order declared. A slot with a _data
// partner runs once per row, with initTestCase first.
class TestSyncCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstSyncAsksTheAccountThenOnlyThePassword();
    void insecureHttpWarnsWhenChecked();
    void aServerThatLostItsCardsAsksBeforeEmptyingTheBook_data();
    void aServerThatLostItsCardsAsksBeforeEmptyingTheBook();
    void theUsersRemovalsAreSentAfterOneQuestion();
    void conflictsReopenFromTheFileMenu();
    void summaryNamesInTheListsOrder();
    void refusedLoginAsksAgainKeepingWhatWasTyped();
    void summaryNamesRemovalsFirstWithTheWayBack();
    void settingsCheckListsAddressBooksAndDisconnectForgets();
    void cancelIsNoErrorAndTheNextSyncFinishes();
    void conflictsWindowTakesEitherSide_data();
    void conflictsWindowTakesEitherSide();

private:
    // The window on `path` with the desktop's own message boxes, which keys answer.
    struct RealBoxesWindow {
        QtMessageBoxes boxes;
        // Declared before the form, so the form is destroyed first and never outlives the book it
        // shows.
        BookModule book;
        std::unique_ptr<MainForm> form;
    };
    static void startWithRealBoxes(RealBoxesWindow &window, TestDesktop &desktop, const QString &path);
    // F5 asks for nothing but the password and finds nothing to do.
    static void syncAsksNothing(RealBoxesWindow &window, const QString &password);
    // A book of Ada Lovelace (e-mail `email`) synchronized once with the server.
    QString syncedBook(TestDesktop &desktop, const QByteArray &email);
    // Shared only by tests that call syncedBook, which reads it. Each such test creates it first
    // and resets it at the end, so the next test starts against a fresh server.
    std::unique_ptr<DavServer> m_server;
};

void TestSyncCommands::initTestCase()
{
    // Test mode points QStandardPaths at separate test locations, so settings and state written by
    // the sync stay apart from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    // No desktop keyring in the tests: the password is asked each time.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void TestSyncCommands::firstSyncAsksTheAccountThenOnlyThePassword()
{
    m_server = std::make_unique<DavServer>(DavServer::Radicale);
    QVERIFY(m_server->start());
    // The phone plays a second client, writing and reading cards on the same collection behind the
    // desktop's back.
    OtherDevice phone(*m_server);
    // 201 is HTTP Created, which proves the card was new on the server.
    QCOMPARE(phone.put("g", card("UID:g\nFN:Grace Hopper\nN:Hopper;Grace;;;\nTEL:555\n")), 201);

    TestDesktop desktop;
    HandBuilt::Header h;
    h.count = 1;
    h.flags = {1, 1, 1, 0, 0, 0};
    // This book is built from an explicit header with count 1 and a single slot, unlike the person
    // lists used elsewhere.
    const QString path = desktop.firstBook(HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"Lovelace", "Ada"})}));
    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);
    QAction *item = form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"));
    // The item is found by object name and must be enabled while a book is open, otherwise F5 and
    // trigger() would do nothing.
    QVERIFY(item && item->isEnabled());

    // F5 is the keyboard route to Synchronize; the second run below uses the menu item, so both
    // routes are covered.
    runDialog<SyncAccountForm>([&] { QTest::keyClick(form.get(), Qt::Key_F5); }, [&](SyncAccountForm *dialog) {
        auto *server = dialog->findChild<QLineEdit *>(QStringLiteral("ServerText"));
        // The label's buddy means its mnemonic puts focus in the server box.
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("ServerLabel"))->buddy(), server);
        QTest::keyClicks(server, m_server->collection().toString());
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("UserText")), QStringLiteral("anna"));
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("PasswordText")), QStringLiteral("secret"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // The desktop records message boxes instead of showing them. The 30-second wait covers the
    // network round trips to Radicale.
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 1, 30000);
    QCOMPARE(desktop.messages.shown.first().title, QStringLiteral("Synchronize"));
    // One sent (Ada, to the server) and one received (Grace, from the phone) on this first run.
    QVERIFY2(desktop.messages.shown.first().text.startsWith(QLatin1String("Sent: 1, received: 1, removed: 0, conflicts: 0")),
             qPrintable(desktop.messages.shown.first().text));
    // The list is sorted by last name, so Hopper comes before Lovelace whichever side each came
    // from.
    QCOMPARE(form->listbox()->items(), (QStringList{"Hopper, Grace", "Lovelace, Ada"}));
    // find returns the href and the card text; a non-empty href shows that Ada's card reached the
    // server.
    QVERIFY(!phone.find("N:Lovelace;Ada").first.isEmpty());

    // The second time the account is the book's; only the password is asked.
    runDialog<SyncAccountForm>([&] { item->trigger(); }, [&](SyncAccountForm *dialog) {
        auto *server = dialog->findChild<QLineEdit *>(QStringLiteral("ServerText"));
        // Read-only because the book now stores its account; only the password is left to type.
        QVERIFY(server->isReadOnly());
        QCOMPARE(server->text(), m_server->collection().toString());
        // Focus starts in the password field, so typing goes straight there without a click.
        QVERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("PasswordText"))->hasFocus());
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("PasswordText")), QStringLiteral("secret"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 2, 30000);
    // Nothing changed on either side, so both persons count as unchanged: 2.
    QVERIFY2(desktop.messages.shown.last().text.startsWith(QLatin1String("Sent: 0, received: 0, removed: 0, conflicts: 0, unchanged: 2")),
             qPrintable(desktop.messages.shown.last().text));
    // Reset destroys the server object here, within the test that made it.
    m_server.reset();
}

void TestSyncCommands::insecureHttpWarnsWhenChecked()
{
    // The account window is built on its own, without a main window, to test only its checkbox and
    // warning.
    SyncAccountForm form(QString(), QString(), false, true);
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *box = form.findChild<QCheckBox *>(QStringLiteral("InsecureHttpCheckbox"));
    auto *warning = form.findChild<QLabel *>(QStringLiteral("InsecureHttpWarning"));
    QVERIFY(box && warning);
    // The warning stays hidden until the box is checked.
    QVERIFY(!warning->isVisible());
    box->setFocus();
    // Space on the focused checkbox toggles it, as a keyboard user would.
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(box->isChecked());
    QVERIFY(warning->isVisible());
    // The form's getter reports the checked state.
    QVERIFY(form.insecureHttp());
    // Shown whole: the dialog grew to hold every line of it.
    QVERIFY2(warning->height() >= warning->heightForWidth(warning->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(warning->height()).arg(warning->heightForWidth(warning->width()))));
}

void TestSyncCommands::refusedLoginAsksAgainKeepingWhatWasTyped()
{
    DavServer server(DavServer::Radicale);
    // On a failed start, the server's log is printed with the failure.
    QVERIFY2(server.start(), qPrintable(server.log()));
    OtherDevice phone(server);
    QCOMPARE(phone.put("g", card("UID:g\nFN:Grace Hopper\nN:Hopper;Grace;;;\n")), 201);
    TestDesktop desktop;
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 0, 0, 0};
    // One person on this computer; Grace is only on the server.
    const QString path = desktop.firstBook(HandBuilt::book(h, {{"Lovelace", "Ada"}}));
    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);

    // A wrong password: the account window comes back with what was typed and says why;
    // Cancel there ends the command without a word.
    DialogChain first;
    // The first showing gets the whole account, with a wrong password.
    first.add(QStringLiteral("SyncAccountForm"), [&](QWidget *dialog) {
        typeInto(dialog, "ServerText", server.collection().toString());
        typeInto(dialog, "UserText", QStringLiteral("anna"));
        typeInto(dialog, "PasswordText", QStringLiteral("wrong"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // A second entry with the same name is answered only by a modal other than the one just
    // answered, so this waits for the window reopened after the refusal.
    first.add(QStringLiteral("SyncAccountForm"), [&](QWidget *dialog) {
        auto *note = dialog->findChild<QLabel *>(QStringLiteral("SyncNoteLabel"));
        QVERIFY(note && note->isVisible());
        // The note names the user the server turned away.
        QVERIFY2(note->text().contains(QLatin1String("refused the login of \"anna\"")), qPrintable(note->text()));
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("ServerText"))->text(), server.collection().toString());
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("UserText"))->text(), QStringLiteral("anna"));
        // The typing goes over the refused password, not into the server's address.
        auto *password = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(password);
        QCOMPARE(password->objectName(), QStringLiteral("PasswordText"));
        // The whole refused password is selected, so the next keys replace it.
        QCOMPARE(password->selectedText(), QStringLiteral("wrong"));
        // Escape cancels the reopened window, and with it the command.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::keyClick(form.get(), Qt::Key_F5);
    // Waits until both answers have been given.
    QTRY_VERIFY_WITH_TIMEOUT(first.done(), 30000);
    // A cancelled sync leaves no message at all.
    QVERIFY(desktop.messages.shown.isEmpty());

    // The next sync offers the typing again; the right password syncs.
    DialogChain second;
    // Server and user come back filled even though the earlier attempt was cancelled.
    second.add(QStringLiteral("SyncAccountForm"), [&](QWidget *dialog) {
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("ServerText"))->text(), server.collection().toString());
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("UserText"))->text(), QStringLiteral("anna"));
        // typeInto clears the field first, in case anything was left in it.
        typeInto(dialog, "PasswordText", server.password());
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 1, 30000);
    const QString text = desktop.messages.shown.first().text;
    // A summary with nothing to ask is Plain; the summaries in the Question style appear in other
    // tests.
    QCOMPARE(desktop.messages.shown.first().style, MessageBoxes::Plain);
    // "New in this book" lists what was received (Grace). "New on the server" lists what was sent
    // (Ada).
    QVERIFY2(text.contains(QLatin1String("New in this book (1):\n  Hopper, Grace\n")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("New on the server (1):\n  Lovelace, Ada\n")), qPrintable(text));
    QCOMPARE(form->listbox()->items(), (QStringList{"Hopper, Grace", "Lovelace, Ada"}));
}

void TestSyncCommands::summaryNamesRemovalsFirstWithTheWayBack()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    TestDesktop desktop;
    // 14 persons, Person10 to Person23.
    const QString path = numberedBook(desktop, 14, 10);
    SyncEngine::Options options{path, server.collection(), server.user(), server.password()};
    // The first sync runs through the engine alone, without any window. Later the account window
    // only needs the password, so the server address and user are kept from this run.
    QVERIFY(!SyncEngine(options).run().error);
    // The phone removes twelve of them; the summary names ten, then counts the rest.
    OtherDevice phone(server);
    // The keys of the phone's map are the cards' hrefs.
    const QStringList hrefs = phone.cards().keys();
    QCOMPARE(hrefs.size(), 14);
    // The first 12 hrefs in the map's key order are removed; which persons they hold does not
    // matter to the counts.
    for (const QString &href : hrefs.mid(0, 12))
        QCOMPARE(phone.remove(href) / 100, 2);
    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);
    DialogChain chain;
    chain.add(QStringLiteral("SyncAccountForm"), [&](QWidget *dialog) {
        typeInto(dialog, "PasswordText", server.password());
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // Twelve of fourteen gone: the sync first asks whether the server lost them.
    desktop.messages.answers = {true};
    QTest::keyClick(form.get(), Qt::Key_F5);
    // Two messages: the question, then the summary.
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 2, 30000);
    QCOMPARE(desktop.messages.shown.first().style, MessageBoxes::Question);
    const QStringList lines = desktop.messages.shown.last().text.split(QLatin1Char('\n'));
    QVERIFY2(lines.value(1) == QLatin1String("Removed from this book, as on the server (12):"), qPrintable(lines.join('\n')));
    QVERIFY2(lines.value(12) == QLatin1String("  and 2 more"), qPrintable(lines.join('\n')));
    QVERIFY2(lines.value(0).startsWith(QLatin1String("Sent: 0, received: 0, removed: 12,")), qPrintable(lines.join('\n')));
    QVERIFY2(lines.value(13).startsWith(QStringLiteral("Undo in the Edit menu, or File › Recently Removed...")), qPrintable(lines.join('\n')));
    // 14 − 12 leaves 2 persons in the list.
    QCOMPARE(form->listbox()->count(), 2);
}

// Needs m_server started; each caller creates it first.
QString TestSyncCommands::syncedBook(TestDesktop &desktop, const QByteArray &email)
{
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 0, 0, 0};
    // One person, Ada, with `email` in the e-mail position and the field before it left empty.
    const QString path = desktop.firstBook(HandBuilt::book(h, {{"Lovelace", "Ada", {}, email}}));
    SyncEngine::Options options{path, m_server->collection(), m_server->user(), m_server->password()};
    const SyncSummary summary = SyncEngine(options).run();
    // A failed first sync only prints the report and still returns the path. The caller's own
    // checks then fail with that report in the log.
    if (summary.error || summary.sent != 1)
        qWarning("%s", qPrintable(SyncReport(QStringLiteral("--insecure-http")).text(summary)));
    return path;
}

void TestSyncCommands::settingsCheckListsAddressBooksAndDisconnectForgets()
{
    m_server = std::make_unique<DavServer>(DavServer::Radicale);
    QVERIFY2(m_server->start(), qPrintable(m_server->log()));
    TestDesktop desktop;
    // After this call the book has a state file and a stored account from one real sync.
    const QString path = syncedBook(desktop, "ada@example.org");
    QVERIFY(QFileInfo::exists(SyncFiles::statePath(path)));
    // Snapshots of the book and of the server, compared after Disconnect to show that neither was
    // touched.
    const QByteArray bookBefore = readFile(path);
    OtherDevice phone(*m_server);
    const QMap<QString, QByteArray> cardsBefore = phone.cards();
    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);
    // The settings window is a separate menu item, enabled while a book is open.
    QAction *item = form->findChild<QAction *>(QStringLiteral("SyncSettingsMenuItem"));
    QVERIFY(item && item->isEnabled());

    // Yes to the question that comes after Disconnect.
    desktop.messages.answers = {true};
    DialogChain chain;
    chain.add(QStringLiteral("SyncSettingsForm"), [&](QWidget *dialog) {
        // The user name comes from the stored account.
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("UserText"))->text(), QStringLiteral("anna"));
        auto *books = dialog->findChild<QComboBox *>(QStringLiteral("AddressBookCombo"));
        // The label's buddy means its mnemonic focuses the combo.
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("AddressBookLabel"))->buddy(), books);
        // Check with a wrong password says so and saves nothing.
        typeInto(dialog, "PasswordText", QStringLiteral("wrong"));
        auto *check = dialog->findChild<QPushButton *>(QStringLiteral("CheckButton"));
        auto *status = dialog->findChild<QLabel *>(QStringLiteral("CheckStatusLabel"));
        QTest::mouseClick(check, Qt::LeftButton);
        // The status is read right after the click, so Check has set it by the time the click
        // returns.
        QVERIFY2(status->text().contains(QLatin1String("refused the login")), qPrintable(status->text()));
        typeInto(dialog, "PasswordText", m_server->password());
        QTest::mouseClick(check, Qt::LeftButton);
        // With the right password the same button now reports a login.
        QVERIFY2(status->text().startsWith(QLatin1String("Logged in")), qPrintable(status->text()));
        QVERIFY(books->count() >= 1);
        // The collection in use appears among the combo's item data.
        QVERIFY(books->findData(m_server->collection()) >= 0);
        // Disconnect closes this answer; its question and notes are recorded by the desktop, not
        // shown here.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("DisconnectButton")), Qt::LeftButton);
    });
    item->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(chain.done(), 30000);
    // The boxes arrive after the settings window closes, so they are awaited separately.
    QTRY_VERIFY_WITH_TIMEOUT(!desktop.messages.shown.isEmpty(), 30000);
    QCOMPARE(desktop.messages.shown.first().style, MessageBoxes::Question);
    // Forgetting cannot be taken back: Enter answers Cancel.
    QCOMPARE(desktop.messages.defaultButtons.value(0), QStringLiteral("Cancel"));
    // No keyring in this test: the window says it could not ask one to forget the password.
    QCOMPARE(desktop.messages.shown.size(), 2);
    QVERIFY2(desktop.messages.shown.last().text.startsWith(QLatin1String("The keyring could not be asked")),
             qPrintable(desktop.messages.shown.last().text));
    // The account and the state are forgotten; the book and the server are as they were.
    QVERIFY(!QFileInfo::exists(SyncFiles::statePath(path)));
    // No account stored, so the next sync must ask for it whole.
    QVERIFY(!SyncEngine::storedAccount(path));
    QCOMPARE(readFile(path), bookBefore);
    QCOMPARE(phone.cards(), cardsBefore);
    // The next F5 asks the whole account again.
    DialogChain again;
    again.add(QStringLiteral("SyncAccountForm"), [&](QWidget *dialog) {
        QVERIFY(!dialog->findChild<QLineEdit *>(QStringLiteral("ServerText"))->isReadOnly());
        // Escape cancels the account window, and with it the sync, before anything is sent.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(again.done(), 30000);
    m_server.reset();
}

void TestSyncCommands::cancelIsNoErrorAndTheNextSyncFinishes()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    TestDesktop desktop;
    // 500 persons, Person1000 to Person1499, enough for the sending phase to be interrupted
    // partway.
    const QString path = numberedBook(desktop, 500, 1000);
    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);
    QString label;
    DialogChain chain;
    // No account is stored yet, so the first window needs the address, user and password.
    chain.add(QStringLiteral("SyncAccountForm"), giveAccount(server));
    // Queued by name, the progress window is answered once. The answer only starts a watch and
    // returns at once.
    chain.add(QStringLiteral("SyncProgress"), [&](QWidget *dialog) {
        auto *progress = qobject_cast<QProgressDialog *>(dialog);
        QVERIFY(progress);
        // Watched without waiting here: the sync goes on only once this answer returns.
        auto *watch = new QTimer(progress);
        // Parented to the progress window, the watch is deleted with it. It captures `label` by
        // reference, which lives until the test ends.
        QObject::connect(watch, &QTimer::timeout, progress, [progress, watch, &label] {
            // Waits until sending has begun: some progress made, and a maximum equal to the 500
            // persons.
            if (progress->value() <= 0 || progress->maximum() != 500)
                return;
            // Stopped first, so Cancel is clicked only once even if the timer fires again during
            // the click.
            watch->stop();
            // The label is read before Cancel, while it still shows the sending count.
            label = progress->findChild<QLabel *>()->text();
            // The only push button in the progress window is its Cancel.
            QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
        });
        watch->start(5);
    });
    QTest::keyClick(form.get(), Qt::Key_F5);
    // 60 seconds, since 500 cards take longer than the other tests.
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 1, 60000);
    QVERIFY2(QRegularExpression(QStringLiteral("^Sending changes: \\d+ of 500$")).match(label).hasMatch(), qPrintable(label));
    const auto &stopped = desktop.messages.shown.first();
    QCOMPARE(stopped.style, MessageBoxes::Plain);
    QVERIFY2(stopped.text.startsWith(QLatin1String("Stopped; the next sync finishes it.\n")), qPrintable(stopped.text));
    // What was sent and what was left add up to the 500.
    const QRegularExpressionMatch sent = QRegularExpression(QStringLiteral("Sent: (\\d+),")).match(stopped.text);
    const QRegularExpressionMatch left = QRegularExpression(QStringLiteral("Left for the next sync: (\\d+)")).match(stopped.text);
    QVERIFY2(sent.hasMatch() && left.hasMatch(), qPrintable(stopped.text));
    QCOMPARE(sent.captured(1).toInt() + left.captured(1).toInt(), 500);

    DialogChain next;
    // The account is stored by now, so the next run asks only for the password.
    next.add(QStringLiteral("SyncAccountForm"), [&](QWidget *dialog) {
        typeInto(dialog, "PasswordText", server.password());
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 2, 60000);
    // A finished run no longer mentions leftovers.
    QVERIFY2(!desktop.messages.shown.last().text.contains(QLatin1String("Left for the next sync")),
             qPrintable(desktop.messages.shown.last().text));
    OtherDevice phone(server);
    // All 500 reached the server across the two runs.
    QCOMPARE(phone.cards().size(), 500);
}

void TestSyncCommands::conflictsWindowTakesEitherSide_data()
{
    // True takes this computer's e-mail in the conflicts window; false keeps the server's, which
    // starts out selected.
    QTest::addColumn<bool>("mine");
    QTest::newRow("on this computer") << true;
    QTest::newRow("on the server") << false;
}

void TestSyncCommands::conflictsWindowTakesEitherSide()
{
    QFETCH(bool, mine);
    m_server = std::make_unique<DavServer>(DavServer::Radicale);
    QVERIFY2(m_server->start(), qPrintable(m_server->log()));
    TestDesktop desktop;
    const QString path = syncedBook(desktop, "ada@example.org");
    // Both sides change the e-mail.
    OtherDevice phone(*m_server);
    // The pair holds Ada's href and her current card text on the server.
    const auto [href, text] = phone.find("N:Lovelace;Ada");
    QVERIFY(!href.isEmpty());
    QByteArray changed = text;
    changed.replace("ada@example.org", "ada@server.example.org");
    // completeBaseName drops the folder and the extension from the href to name the card for put.
    // The card's current etag goes with the write.
    QCOMPARE(phone.put(QFileInfo(href).completeBaseName(), changed, phone.etag(href)) / 100, 2);
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 0, 0, 0};
    // The book is rewritten with a third address. Both sides have now changed the e-mail since the
    // last sync, which makes the conflict.
    writeFile(path, HandBuilt::book(h, {{"Lovelace", "Ada", {}, "ada@mine.example.org"}}));

    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);
    DialogChain chain;
    chain.add(QStringLiteral("SyncAccountForm"), [&](QWidget *dialog) {
        typeInto(dialog, "PasswordText", m_server->password());
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    chain.add(QStringLiteral("SyncConflictsForm"), [&](QWidget *dialog) {
        // The two radio buttons for the e-mail conflict are found by their object names.
        auto *computer = dialog->findChild<QRadioButton *>(QStringLiteral("Conflict0_0_Mine"));
        auto *server = dialog->findChild<QRadioButton *>(QStringLiteral("Conflict0_0_Server"));
        QVERIFY(computer && server);
        QCOMPARE(computer->text(), QStringLiteral("On this computer: ada@mine.example.org"));
        QCOMPARE(server->text(), QStringLiteral("On the server: ada@server.example.org"));
        // The server's side starts selected, so OK alone keeps it.
        QVERIFY(server->isChecked());
        if (mine) {
            computer->setFocus();
            QTest::keyClick(computer, Qt::Key_Space);
            QVERIFY(computer->isChecked());
        }
        // OK applies the choice and lets the sync finish.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("OkButton")), Qt::LeftButton);
    });
    QTest::keyClick(form.get(), Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(chain.done(), 30000);
    // Only the summary is shown; the conflict was settled in the window, not by a box.
    QCOMPARE(desktop.messages.shown.size(), 1);
    QVERIFY2(desktop.messages.shown.first().text.contains(QLatin1String("Conflict: Lovelace, Ada: e-mail")),
             qPrintable(desktop.messages.shown.first().text));
    const QByteArray chosen = mine ? "ada@mine.example.org" : "ada@server.example.org";
    // The book holds exactly the chosen address and is otherwise as written above.
    QCOMPARE(readFile(path), HandBuilt::book(h, {{"Lovelace", "Ada", {}, chosen}}));
    // The conflicts file stays as the record.
    QVERIFY(readFile(SyncFiles::conflictsPath(path)).contains("ada@mine.example.org"));

    // The next sync takes the choice to the server.
    DialogChain next;
    next.add(QStringLiteral("SyncAccountForm"), [&](QWidget *dialog) {
        typeInto(dialog, "PasswordText", m_server->password());
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    form->findChild<QAction *>(QStringLiteral("SynchronizeMenuItem"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 2, 30000);
    // Read back after the second sync, to see what the server now holds.
    const QByteArray onServer = phone.find("N:Lovelace;Ada").second;
    // The chosen address is on the server and the other is gone.
    QVERIFY2(onServer.contains(chosen) && !onServer.contains(mine ? "ada@server.example.org" : "ada@mine.example.org"),
             onServer.constData());
    // The second sync leaves the book as the choice made it.
    QCOMPARE(readFile(path), HandBuilt::book(h, {{"Lovelace", "Ada", {}, chosen}}));
    m_server.reset();
}

void TestSyncCommands::startWithRealBoxes(RealBoxesWindow &window, TestDesktop &desktop, const QString &path)
{
    // The window gets the desktop's files, settings and documents, but the real QtMessageBoxes in
    // place of the recording ones. Its boxes are then real QMessageBox modals, answered through a
    // DialogChain entry with an empty name.
    window.form = std::make_unique<MainForm>(window.book, Platform{window.boxes, desktop.files, desktop.settings, desktop.documents, [] {}}, path);
    window.form->show();
    window.form->activateWindow();
    // F5 is sent to the window, so it must be active first.
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
}

namespace {

// Types the password into the account window and presses Enter.
std::function<void(QWidget *)> givePassword(const QString &password)
{
    // The password is copied into the answer, so the caller's string need not outlive it.
    return [password](QWidget *dialog) {
        typeInto(dialog, "PasswordText", password);
        QTest::keyClick(dialog, Qt::Key_Return);
    };
}

// Answers a message box with `key`, noting its text and its default button's caption.
std::function<void(QWidget *)> answerBox(QStringList &texts, QStringList &defaults, int key,
                                         Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // texts and defaults are captured by reference, so the caller's lists must outlive the chain.
    return [&texts, &defaults, key, modifiers](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        texts.append(box->text());
        // An empty caption is recorded when the box has no default button.
        defaults.append(box->defaultButton() ? box->defaultButton()->text() : QString());
        // With Qt::AltModifier, a key presses the button whose caption marks that letter with &,
        // as Alt+R does below.
        QTest::keyClick(box, Qt::Key(key), modifiers);
    };
}

} // namespace

void TestSyncCommands::syncAsksNothing(RealBoxesWindow &window, const QString &password)
{
    QStringList texts, defaults;
    DialogChain next;
    // Only the password is typed, since the account is stored.
    next.add(QStringLiteral("SyncAccountForm"), givePassword(password));
    // Exactly one box is expected. Had the sync asked a question first, its text would be texts[0]
    // and the check below would fail.
    next.add({}, answerBox(texts, defaults, Qt::Key_Return));
    // F5 is the window's key once the boxes have gone.
    window.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
    QTest::keyClick(window.form.get(), Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(next.done(), 30000);
    // All zeros show that the earlier answer was kept and nothing was left to do.
    QVERIFY2(texts.value(0).startsWith(QLatin1String("Sent: 0, received: 0, removed: 0, conflicts: 0")), qPrintable(texts.join('\n')));
}

void TestSyncCommands::aServerThatLostItsCardsAsksBeforeEmptyingTheBook_data()
{
    QTest::addColumn<bool>("remove");
    QTest::newRow("Enter keeps them and sends them back") << false;
    QTest::newRow("Alt+R removes them") << true;
}

void TestSyncCommands::aServerThatLostItsCardsAsksBeforeEmptyingTheBook()
{
    QFETCH(bool, remove);
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    TestDesktop desktop;
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 0, 0, 0};
    // Three persons, synced once so the state knows all three.
    const QString path = desktop.firstBook(HandBuilt::book(h, {{"Lovelace", "Ada"}, {"Hopper", "Grace"}, {"Turing", "Alan"}}));
    QVERIFY(!SyncEngine({path, server.collection(), server.user(), server.password()}).run().error);
    // The address book is made anew on the server.
    OtherDevice phone(server);
    // Every card is removed, so the server looks like an address book made anew.
    for (const QString &href : phone.cards().keys())
        QCOMPARE(phone.remove(href) / 100, 2);
    RealBoxesWindow window;
    startWithRealBoxes(window, desktop, path);

    QStringList texts, defaults;
    DialogChain chain;
    chain.add(QStringLiteral("SyncAccountForm"), givePassword(server.password()));
    // The first box asks about the lost cards. Alt+R removes them from the book; Return takes the
    // default, &Keep Them.
    chain.add({}, remove ? answerBox(texts, defaults, Qt::Key_R, Qt::AltModifier) : answerBox(texts, defaults, Qt::Key_Return));
    // Keeping them brings one more box, asking to send them again. Return takes its default, &Send
    // Them.
    if (!remove)
        chain.add({}, answerBox(texts, defaults, Qt::Key_Return));
    // The last box is the summary in either row.
    chain.add({}, answerBox(texts, defaults, Qt::Key_Return));
    QTest::keyClick(window.form.get(), Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(chain.done(), 30000);
    // Waits until the last box has closed before reading the list.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 30000);
    // Worked numbers: 3 persons synced, all 3 missing on the server.
    QVERIFY2(texts.value(0).contains(QLatin1String("no longer has 3 of the 3 persons")), qPrintable(texts.join('\n')));
    QCOMPARE(defaults.value(0), QStringLiteral("&Keep Them"));
    if (remove) {
        // Removing reports all three as removed and empties the list.
        QVERIFY2(texts.value(1).contains(QLatin1String("removed: 3")), qPrintable(texts.join('\n')));
        QCOMPARE(window.form->listbox()->items(), QStringList());
        return;
    }
    // The second question only comes on the keep path.
    QVERIFY2(texts.value(1).contains(QLatin1String("Send them to the server again")), qPrintable(texts.join('\n')));
    QCOMPARE(defaults.value(1), QStringLiteral("&Send Them"));
    // The three kept persons are sent back and listed in the list's order.
    QVERIFY2(texts.value(2).contains(QLatin1String("New on the server (3):\n  Hopper, Grace\n  Lovelace, Ada\n  Turing, Alan\n")),
             qPrintable(texts.join('\n')));
    QCOMPARE(window.form->listbox()->items(), (QStringList{"Hopper, Grace", "Lovelace, Ada", "Turing, Alan"}));
    QCOMPARE(phone.cards().size(), 3);

    // Answered once: the next sync has nothing to ask.
    syncAsksNothing(window, server.password());
}

// Most of the book taken back by Undo of an import: the window asks once, Not Now being the
// default, and the removals reach the server; nothing comes back later.
void TestSyncCommands::theUsersRemovalsAreSentAfterOneQuestion()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    TestDesktop desktop;
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 0, 0, 0};
    // Two persons, Adams and Brown, synced first so the server holds 2.
    const QString path = desktop.firstBook(HandBuilt::book(h, {{"Adams", "Pat"}, {"Brown", "Pat"}}));
    const SyncEngine::Options options{path, server.collection(), server.user(), server.password()};
    QVERIFY(!SyncEngine(options).run().error);
    {
        // A second module opens the same file in its own scope, away from the window below, to
        // import and then undo.
        BookModule imported;
        imported.BookPath = path;
        // LoadHeader reports failure by a true value, so success is its negation.
        QVERIFY(!imported.LoadHeader());
        QList<PersonRecord> persons;
        for (const char *last : {"Clark", "Davis", "Evans", "Fox", "Green", "Hill", "Irwin", "Jones"})
            persons.append(syncPerson(QString::fromLatin1(last), QStringLiteral("Pat"), {}));
        // Eight persons are added, making 10 in the book.
        QCOMPARE(imported.AddPersons(persons).kind, BookOutcome::Done);
        // This sync puts all 10 on the server.
        QVERIFY(!SyncEngine(options).run().error);
        // Undo takes the eight back out of the book; the sync state still records 10.
        QCOMPARE(imported.Undo().kind, BookOutcome::Done);
    }
    OtherDevice phone(server);
    QCOMPARE(phone.cards().size(), 10);
    RealBoxesWindow window;
    startWithRealBoxes(window, desktop, path);

    QStringList texts, defaults;
    DialogChain chain;
    chain.add(QStringLiteral("SyncAccountForm"), givePassword(server.password()));
    // Alt+R answers the question by sending the removals; its default, checked below, is &Not Now.
    chain.add({}, answerBox(texts, defaults, Qt::Key_R, Qt::AltModifier));
    chain.add({}, answerBox(texts, defaults, Qt::Key_Return));
    QTest::keyClick(window.form.get(), Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(chain.done(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 30000);
    // Worked numbers: 8 of the 10 synced persons are gone from the book.
    QVERIFY2(texts.value(0).startsWith(QLatin1String("8 of the 10 persons this book synchronized with the server were removed")),
             qPrintable(texts.join('\n')));
    QCOMPARE(defaults.value(0), QStringLiteral("&Not Now"));
    QVERIFY2(texts.value(1).startsWith(QLatin1String("Sent: 0, received: 0, removed: 8,")), qPrintable(texts.join('\n')));
    // 10 − 8 leaves 2 cards on the server.
    QCOMPARE(phone.cards().size(), 2);

    syncAsksNothing(window, server.password());
    // The later sync brings nothing back: the list is still the two.
    QCOMPARE(window.form->listbox()->items(), (QStringList{"Adams, Pat", "Brown, Pat"}));
}

// Conflicts left with Cancel are there in File › Conflicts... until settled there.
void TestSyncCommands::conflictsReopenFromTheFileMenu()
{
    m_server = std::make_unique<DavServer>(DavServer::Radicale);
    QVERIFY2(m_server->start(), qPrintable(m_server->log()));
    TestDesktop desktop;
    // Same set-up as the either-side test: Ada synced once, then her e-mail changed on both sides.
    const QString path = syncedBook(desktop, "ada@example.org");
    OtherDevice phone(*m_server);
    const auto [href, text] = phone.find("N:Lovelace;Ada");
    QByteArray changed = text;
    changed.replace("ada@example.org", "ada@server.example.org");
    QCOMPARE(phone.put(QFileInfo(href).completeBaseName(), changed, phone.etag(href)) / 100, 2);
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 0, 0, 0};
    writeFile(path, HandBuilt::book(h, {{"Lovelace", "Ada", {}, "ada@mine.example.org"}}));
    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);
    QAction *conflicts = form->findChild<QAction *>(QStringLiteral("ConflictsMenuItem"));
    auto *file = form->findChild<QMenu *>(QStringLiteral("FileMenuItem"));
    // Before any conflict, the item exists but is not in the File menu.
    QVERIFY(conflicts && !file->actions().contains(conflicts));

    DialogChain chain;
    chain.add(QStringLiteral("SyncAccountForm"), givePassword(m_server->password()));
    // Escape cancels the conflicts window and leaves the conflict unsettled.
    chain.add(QStringLiteral("SyncConflictsForm"), [](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    QTest::keyClick(form.get(), Qt::Key_F5);
    // Both conditions are waited for together, so the menu is read only after every modal has
    // closed.
    QTRY_VERIFY_WITH_TIMEOUT(chain.done() && !QApplication::activeModalWidget(), 30000);
    // Beside Synchronize.
    QCOMPARE(file->actions().value(file->actions().indexOf(conflicts) - 1)->objectName(), QStringLiteral("SynchronizeMenuItem"));
    QVERIFY(conflicts->isEnabled());
    QCOMPARE(conflicts->text(), QStringLiteral("Con&flicts..."));

    // runDialog opens the window from the menu and answers it directly, without a chain.
    runDialog<SyncConflictsForm>([&] { conflicts->trigger(); }, [](SyncConflictsForm *dialog) {
        auto *computer = dialog->findChild<QRadioButton *>(QStringLiteral("Conflict0_0_Mine"));
        QVERIFY(computer);
        QCOMPARE(computer->text(), QStringLiteral("On this computer: ada@mine.example.org"));
        QCOMPARE(dialog->findChild<QRadioButton *>(QStringLiteral("Conflict0_0_Server"))->text(),
                 QStringLiteral("On the server: ada@server.example.org"));
        computer->setFocus();
        // Space selects this computer's side, then OK settles the conflict.
        QTest::keyClick(computer, Qt::Key_Space);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("OkButton")), Qt::LeftButton);
    });
    // The book keeps this computer's address.
    QCOMPARE(readFile(path), HandBuilt::book(h, {{"Lovelace", "Ada", {}, "ada@mine.example.org"}}));
    // With nothing left to settle, the item leaves the File menu again.
    QVERIFY(!file->actions().contains(conflicts));
    m_server.reset();
}

// The summary's lists in the order of the list (Åberg first), persons found on both sides
// counted as paired, the progress window named for its work, and a hidden field that came
// named with its caption.
void TestSyncCommands::summaryNamesInTheListsOrder()
{
    DavServer server(DavServer::Radicale);
    QVERIFY2(server.start(), qPrintable(server.log()));
    OtherDevice phone(server);
    // A card carrying a user-defined property, which arrives in the book's first user-defined
    // field.
    QCOMPARE(phone.put("z", card("UID:z\nFN:Zoe Zander\nN:Zander;Zoe;;;\nX-TOLLIMER-USERDEF1:1 May\n")), 201);
    // Ulf Åberg's name is written as UTF-8 bytes, to test where Å sorts.
    QCOMPARE(phone.put("a", card("UID:a\nFN:Ulf \xc3\x85" "berg\nN:\xc3\x85" "berg;Ulf;;;\n")), 201);
    QCOMPARE(phone.put("b", card("UID:b\nFN:Bo Baker\nN:Baker;Bo;;;\nTEL:555-0100\n")), 201);
    // Ada exists on both sides, so the sync pairs her instead of sending or receiving her.
    QCOMPARE(phone.put("l", card("UID:l\nFN:Ada Lovelace\nN:Lovelace;Ada;;;\n")), 201);
    TestDesktop desktop;
    HandBuilt::Header h;
    // The third flag is off here, unlike the other books. Bo Baker's TEL then shows up in the
    // hidden-fields line of the summary.
    h.flags = {1, 1, 0, 0, 0, 0};
    // This caption is the name the summary gives user-defined field 1.
    h.captions[0] = "Birthday";
    const QString path = desktop.firstBook(HandBuilt::book(h, {{"Lovelace", "Ada"}}));
    BookModule book;
    std::unique_ptr<MainForm> form;
    desktop.startMainForm(book, path, form);
    QString title;
    DialogChain chain;
    chain.add(QStringLiteral("SyncAccountForm"), giveAccount(server));
    // The progress window's title is recorded, and it is otherwise left alone.
    chain.add(QStringLiteral("SyncProgress"), [&](QWidget *dialog) { title = dialog->windowTitle(); });
    QTest::keyClick(form.get(), Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.shown.size(), 1, 30000);
    // FIRST.TLM is the name of the file written by firstBook.
    QCOMPARE(title, QStringLiteral("Synchronizing FIRST.TLM"));
    const QString text = desktop.messages.shown.first().text;
    // Worked numbers: 4 cards on the server; Ada paired (1) and the other 3 received. Nothing is
    // sent because Ada already matched.
    QVERIFY2(text.startsWith(QLatin1String("Sent: 0, received: 3, removed: 0, conflicts: 0, unchanged: 0, paired: 1\n")), qPrintable(text));
    // Åberg is listed before Baker and Zander.
    QVERIFY2(text.contains(QStringLiteral("New in this book (3):\n  \u00c5berg, Ulf\n  Baker, Bo\n  Zander, Zoe\n")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("Filled, but hidden in this book: telephone, user-defined field 1 \"Birthday\"\n")),
             qPrintable(text));
    QCOMPARE(desktop.messages.shown.first().style, MessageBoxes::Question);
}

// QTEST_MAIN creates the application object that the widgets need and runs the slots of
// TestSyncCommands.
QTEST_MAIN(TestSyncCommands)
#include "tst_synccommands.moc"
