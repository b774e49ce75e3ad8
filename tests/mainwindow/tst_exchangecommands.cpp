/*
 * Drives File › Import and File › Export of the main window the way a user does, then checks the
 * book's bytes, the list and the messages that result. Each test builds a book with bookOf or
 * HandBuilt, opens it in a MainForm through start, and queues the file names, export kinds and
 * message answers that the desktop hands back. It then presses keys or triggers menu actions and
 * compares what the desktop recorded, the files written and the list items. Menus, dialogs and
 * summaries appear only once the event loop runs, so most checks wait with a QTRY macro and a
 * 30-second timeout.
 */
#include "dialogs/columnmapform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "testsupport.h"
#include "ui/filechooser.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

namespace {

// Book bytes for the given persons, with the first four header flags set and the first
// user-defined field captioned Birthday; the CSV exports below show that caption in their header
// as UserDef1 (Birthday).
QByteArray bookOf(const QList<HandBuilt::Person> &persons)
{
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 1, 0, 0};
    h.captions[0] = "Birthday";
    return HandBuilt::book(h, persons);
}

} // namespace

// Each slot is one test, and every slot with a _data twin runs once per row that the twin adds,
// reading the row's columns with QFETCH.
class TestExchangeCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fileMenuHasImportAndExportWithTheirOwnKeys();
    void importThroughTheMenuAddsAndSummarises();
    void unreadableImportFileIsReportedAndChangesNothing();
    void exportWritesTheFormatOfTheChosenName_data();
    void exportWritesTheFormatOfTheChosenName();
    void exportWritesTheListsOrder_data();
    void exportWritesTheListsOrder();
    void importSummaryCountsTheGroupsSkipped();
    void exportToAnUnwritablePlaceIsReported();
    void exportOfAnEmptyBookIsRefused();
    void importOffersToShowTheHiddenFieldsItFilled_data();
    void importOffersToShowTheHiddenFieldsItFilled();
    void exchangeDialogsAreSetUpForTheFormats();
    void exportWritesTheFormChosenInTheDialog_data();
    void exportWritesTheFormChosenInTheDialog();
    void unknownColumnsAreMappedByTheUserAndRemembered();
    void fileDialogsStartInTheBooksFolder_data();
    void fileDialogsStartInTheBooksFolder();
    void importAsksForTheEncodingWhenItIsAGuess();
    void columnsAreShownAsTheFilesEncodingReadsThem();
    void halfKnownHeaderAsksForTheColumnsThatWouldBeLost();

private:
    // Makes a fresh desktop on every call, so answers queued on an earlier desktop are gone; the
    // tests queue importAnswers, exportAnswers and message answers only after calling it.
    void start(const QByteArray &bytes);
    QAction *menuItem(const char *name) const { return m_form->findChild<QAction *>(name); }
    // Opens the File menu with Alt+F and presses `key` in it, as a user does.
    void pressInFileMenu(Qt::Key key);

    // Holds the temporary folder, settings and recorded messages the form works with; cleanup
    // resets it last, after the form and book that use it.
    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<BookModule> m_book;
    std::unique_ptr<MainForm> m_form;
    // Path of the book the form opened, set by start; tests read this file back to compare its
    // bytes.
    QString m_path;
};

void TestExchangeCommands::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestExchangeCommands::cleanup()
{
    // Form first, then book, then desktop: the form refers to both, so it is destroyed before
    // either of them.
    m_form.reset();
    m_book.reset();
    m_desktop.reset();
}

void TestExchangeCommands::start(const QByteArray &bytes)
{
    m_desktop = std::make_unique<TestDesktop>();
    // firstBook writes the bytes into the desktop's folder and gives back the path the form is
    // started on.
    m_path = m_desktop->firstBook(bytes);
    m_book = std::make_unique<BookModule>();
    m_desktop->startMainForm(*m_book, m_path, m_form);
}

void TestExchangeCommands::pressInFileMenu(Qt::Key key)
{
    auto *file = m_form->findChild<QMenu *>(QStringLiteral("FileMenuItem"));
    // Alt+F goes to the form, which opens the File menu; the test waits until the menu shows, or
    // the next key would reach the form instead of the menu.
    QTest::keyClick(m_form.get(), Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(file->isVisible(), 30000);
    QTest::keyClick(file, key);
    // Waiting for the menu to close means the chosen command has started before the caller checks
    // its results.
    QTRY_VERIFY_WITH_TIMEOUT(!file->isVisible(), 30000);
}

void TestExchangeCommands::fileMenuHasImportAndExportWithTheirOwnKeys()
{
    // Started on empty bytes; the second start on bookOf({}) gives a book with no persons, so the
    // pair of starts separates having a book from having persons.
    start(QByteArray());
    auto *file = m_form->findChild<QMenu *>(QStringLiteral("FileMenuItem"));
    QStringList texts;
    QString keys;
    for (QAction *action : file->actions()) {
        texts.append(action->text());
        // Only the letter after the first ampersand counts as the access key; separators have
        // empty text and are skipped.
        const qsizetype amp = action->text().indexOf(QLatin1Char('&'));
        if (amp >= 0) {
            QVERIFY2(!keys.contains(action->text().at(amp + 1).toLower()), qPrintable(action->text()));
            keys += action->text().at(amp + 1).toLower();
        }
    }
    // The empty strings in this list are the menu's separators.
    QCOMPARE(texts, (QStringList{"&New Tollimer", "&Open Tollimer", "&Import...", "&Export...", "&Synchronize...",
                                 "Recently Remo&ved...", "Clear &History...", "Synchronize Se&ttings...", "",
                                 "&Configure Tollimer", "", "E&xit"}));
    // Both need a book, not persons.
    QVERIFY(!menuItem("ImportMenuItem")->isEnabled() && !menuItem("ExportMenuItem")->isEnabled());
    // The first form goes away before start replaces the desktop it was built on.
    cleanup();
    start(bookOf({}));
    QVERIFY(menuItem("ImportMenuItem")->isEnabled() && menuItem("ExportMenuItem")->isEnabled());
}

void TestExchangeCommands::importThroughTheMenuAddsAndSummarises()
{
    start(bookOf({{"Smith", "Anna"}}));
    const QString cards = m_desktop->dir.filePath("phone.vcf");
    // The first card matches the book's only person and is refused; the second card's PHOTO line
    // is what the summary reports as dropped.
    writeFile(cards, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Anna\r\nEND:VCARD\r\n"
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Adams;Zed\r\nTEL;TYPE=CELL:555\r\nPHOTO;ENCODING=b:AAAA\r\nEND:VCARD\r\n");
    m_desktop->files.importAnswers = {cards};
    QList<QStringList> listWhenShown;
    // onShow runs while the summary is displayed, so it captures the list as it was at that
    // moment, not after the box closed.
    m_desktop->messages.onShow = [&] { listWhenShown.append(m_form->listbox()->items()); };
    pressInFileMenu(Qt::Key_I);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->messages.shown.size(), 1, 30000);
    const auto &box = m_desktop->messages.shown.first();
    QCOMPARE(box.title, QStringLiteral("Import"));
    QCOMPARE(box.style, MessageBoxes::Plain);
    QCOMPARE(box.text, QStringLiteral("Added: 1\nRefused as duplicates: 1\nDuplicates:\n  Smith, Anna (phone.vcf, line 1)\n"
                                      "Changed on the way:\n  Adams, Zed: a photo dropped\n"));
    // The list is up to date by the time the summary shows, with its first item selected.
    QCOMPARE(listWhenShown.first(), (QStringList{"Adams, Zed", "Smith, Anna"}));
    QCOMPARE(m_form->listbox()->selectedIndex(), 0);
    const QByteArray bytes = readFile(m_path);
    // Zed Adams is written into the second slot, one stride past the header, after the existing
    // Smith; the file keeps adding order while the list sorts him first.
    QCOMPARE(bytes.mid(HandBuilt::HeaderSize + HandBuilt::Stride, 10), QByteArray("Adams, Zed"));
    // The first two bytes hold the person count: 1 before the import, 2 after.
    QCOMPARE(bytes.left(2), HandBuilt::int16(2));
}

void TestExchangeCommands::unreadableImportFileIsReportedAndChangesNothing()
{
    start(bookOf({{"Smith", "Anna"}}));
    const QByteArray before = readFile(m_path);
    const QString missing = m_desktop->dir.filePath("gone.vcf");
    m_desktop->files.importAnswers = {missing};
    // Triggered directly here, so the error comes back before trigger returns and no QTRY wait is
    // needed.
    menuItem("ImportMenuItem")->trigger();
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QCOMPARE(m_desktop->messages.shown.first().style, MessageBoxes::Critical);
    QCOMPARE(m_desktop->messages.shown.first().text,
             QStringLiteral("Could not read \"%1\":\nNo such file or directory").arg(QDir::toNativeSeparators(missing)));
    // A read failure leaves both the file and the list as they were.
    QCOMPARE(readFile(m_path), before);
    QCOMPARE(m_form->listbox()->items(), QStringList{"Smith, Anna"});
}

void TestExchangeCommands::exportWritesTheFormatOfTheChosenName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");
    // The default vCard export is version 4.0; FN puts the first name first, and fields with no
    // value give no line, so only TEL follows N.
    QTest::newRow("vCard") << "out.vcf"
                           << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Anna Smith\r\nN:Smith;Anna;;;\r\n"
                                         "TEL:555\r\nEND:VCARD\r\n");
    // The extension is matched regardless of case; the CSV starts with three fixed bytes, then a
    // header row and one cell per field, with empty fields kept as empty cells.
    QTest::newRow("CSV, any case") << "out.CSV"
                                   << QByteArray("\xEF\xBB\xBF" "LastName,FirstName,Postal,Email,Telephone,UserDef1 (Birthday),UserDef2,UserDef3\r\n"
                                                 "Smith,Anna,,,555,,,\r\n");
}

void TestExchangeCommands::exportWritesTheFormatOfTheChosenName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    // The fifth value is the telephone, as the TEL line and the Telephone column show.
    start(bookOf({{"Smith", "Anna", "", "", "555"}}));
    const QString target = m_desktop->dir.filePath(name);
    // The target already holds longer text, so comparing the whole file shows that export replaces
    // it entirely instead of leaving its tail.
    writeFile(target, "old content that is longer than the export ...............................................................................");
    m_desktop->files.exportAnswers = {target};
    pressInFileMenu(Qt::Key_E);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(target), expected, 30000);
    // A short summary says what was done.
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->messages.shown.size(), 1, 30000);
    const auto &box = m_desktop->messages.shown.first();
    QCOMPARE(box.title, QStringLiteral("Export"));
    QCOMPARE(box.style, MessageBoxes::Plain);
    QCOMPARE(box.text, QStringLiteral("Exported: 1\nFile: %1").arg(QDir::toNativeSeparators(target)));
}

void TestExchangeCommands::exportWritesTheListsOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("vCard") << "out.vcf"
                           << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Zed Adams\r\nN:Adams;Zed;;;\r\nEND:VCARD\r\n"
                                         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:\u00c9va M\u00fcller\r\nN:M\u00fcller;\u00c9va;;;\r\nEND:VCARD\r\n"
                                         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Anna Smith\r\nN:Smith;Anna;;;\r\nEND:VCARD\r\n");
    QTest::newRow("CSV") << "out.csv"
                         << QByteArray("\xEF\xBB\xBF" "LastName,FirstName,Postal,Email,Telephone,UserDef1 (Birthday),UserDef2,UserDef3\r\n"
                                       "Adams,Zed,,,,,,\r\nM\u00fcller,\u00c9va,,,,,,\r\nSmith,Anna,,,,,,\r\n");
}

// Slots in the order Smith, Adams, Müller: the file has them as the list shows them.
void TestExchangeCommands::exportWritesTheListsOrder()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    start(bookOf({{"Smith", "Anna"}, {"Adams", "Zed"}, {"M\xfcller", "\xc9va"}}));
    // The list sorts Müller between Adams and Smith, whereas the slots hold Smith, Adams, Müller;
    // the expected files follow the list.
    QCOMPARE(m_form->listbox()->items(), (QStringList{"Adams, Zed", "M\u00fcller, \u00c9va", "Smith, Anna"}));
    const QString target = m_desktop->dir.filePath(name);
    m_desktop->files.exportAnswers = {target};
    pressInFileMenu(Qt::Key_E);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(target), expected, 30000);
}

// A Mac's export with two group cards, into a book without a field for groups: the summary
// counts the groups and says that their names are not kept.
void TestExchangeCommands::importSummaryCountsTheGroupsSkipped()
{
    start(bookOf({}));
    // A fixture file from the test data folder, read in place; the import only reads it.
    m_desktop->files.importAnswers = {QStringLiteral(TEST_DATA_DIR "/exchange/group-apple.vcf")};
    pressInFileMenu(Qt::Key_I);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->messages.shown.size(), 1, 30000);
    QCOMPARE(m_desktop->messages.shown.first().text,
             QStringLiteral("Added: 2\nRefused as duplicates: 0\nGroups skipped: 2\nProblems:\n"
                            "  group-apple.vcf: line 1: the group \"Staff\": 1 member(s) not in the file\n"
                            "  group-apple.vcf: the group(s) \"Staff\", \"Board\" not kept: no user-defined field of the book "
                            "is captioned \"Groups\"\n"));
    // Only the two person cards become persons; the group cards add nobody.
    QCOMPARE(m_form->listbox()->items(), (QStringList{"Brown, Bob", "Smith, Anna"}));
}

void TestExchangeCommands::exportOfAnEmptyBookIsRefused()
{
    start(bookOf({}));
    const QString target = m_desktop->dir.filePath("out.vcf");
    m_desktop->files.exportAnswers = {target};
    pressInFileMenu(Qt::Key_E);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->messages.shown.size(), 1, 30000);
    QCOMPARE(m_desktop->messages.shown.first().text,
             QStringLiteral("The book holds no persons, so there is nothing to export."));
    QCOMPARE(m_desktop->files.asked, 0); // refused before a file is chosen
    // No file is created at the target either.
    QVERIFY(!QFileInfo::exists(target));
}

void TestExchangeCommands::importOffersToShowTheHiddenFieldsItFilled_data()
{
    QTest::addColumn<bool>("show");
    QTest::newRow("shown") << true;
    QTest::newRow("kept hidden") << false;
}

void TestExchangeCommands::importOffersToShowTheHiddenFieldsItFilled()
{
    QFETCH(bool, show);
    // The book shows the postal address and the telephone; the e-mail is hidden.
    HandBuilt::Header h;
    // The count is set by hand because header(h) is written on its own and followed by exactly one
    // slot.
    h.count = 1;
    h.flags = {1, 0, 1, 0, 0, 0};
    start(HandBuilt::book(HandBuilt::header(h), {HandBuilt::slot({"Smith", "Anna"})}));
    const QString cards = m_desktop->dir.filePath("phone.vcf");
    writeFile(cards, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Adams;Zed\r\nEMAIL:zed@example.org\r\nEND:VCARD\r\n");
    m_desktop->files.importAnswers = {cards};
    // The single answer goes to the Show / Keep Hidden question at the end of the summary.
    m_desktop->messages.answers = {show};
    pressInFileMenu(Qt::Key_I);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->messages.shown.size(), 1, 30000);
    const auto &box = m_desktop->messages.shown.first();
    QCOMPARE(box.style, MessageBoxes::Question);
    QCOMPARE(box.title, QStringLiteral("Import"));
    QCOMPARE(box.text, QStringLiteral("Added: 1\nRefused as duplicates: 0\nFilled, but hidden in this book: e-mail\n\n"
                                      "Show this field in the book?"));
    QCOMPARE(m_desktop->messages.buttons.first(), (QStringList{"&Show", "&Keep Hidden"}));

    // One header write: the e-mail's flag, nothing else.
    QByteArray expected = HandBuilt::header(h);
    // The count in the first two bytes goes from 1 to 2.
    expected.replace(0, 2, HandBuilt::int16(2));
    // The two bytes at offset 4 are the flag this question sets; after Keep Hidden they keep their
    // 0, so every other header byte is expected unchanged.
    if (show)
        expected.replace(4, 2, HandBuilt::int16(1));
    QCOMPARE(readFile(m_path).left(HandBuilt::HeaderSize), expected);
    QCOMPARE(m_book->Header.ShowEmail, qint16(show ? 1 : 0));
    QCOMPARE(m_form->listbox()->items(), (QStringList{"Adams, Zed", "Smith, Anna"}));
}


void TestExchangeCommands::exportToAnUnwritablePlaceIsReported()
{
    start(bookOf({{"Smith", "Anna"}}));
    // The folders on this path do not exist, so the write fails.
    const QString target = m_desktop->dir.filePath("no/such/dir/out.vcf");
    m_desktop->files.exportAnswers = {target};
    menuItem("ExportMenuItem")->trigger();
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY2(m_desktop->messages.shown.first().text.startsWith(
                 QStringLiteral("Could not write \"%1\":\n").arg(QDir::toNativeSeparators(target))),
             qPrintable(m_desktop->messages.shown.first().text));
    QCOMPARE(m_desktop->messages.shown.first().style, MessageBoxes::Critical);

    // Exporting over the open book itself is refused before anything is written.
    const QByteArray book = readFile(m_path);
    // Second attempt, on the same form: the chosen name is the open book's own path.
    m_desktop->files.exportAnswers = {m_path};
    menuItem("ExportMenuItem")->trigger();
    QCOMPARE(m_desktop->messages.shown.size(), 2);
    QVERIFY2(m_desktop->messages.shown.last().text.endsWith("It is the open book."),
             qPrintable(m_desktop->messages.shown.last().text));
    QCOMPARE(readFile(m_path), book);
}

void TestExchangeCommands::exchangeDialogsAreSetUpForTheFormats()
{
    // QtFileChooser::prepare is checked on bare QFileDialog objects, with no form or book
    // involved.
    QFileDialog import;
    QtFileChooser::prepare(import, QtFileChooser::Purpose::Import);
    QCOMPARE(import.windowTitle(), QStringLiteral("Import Persons"));
    // Both formats show at first.
    QCOMPARE(import.nameFilters(), (QStringList{"vCard and CSV Files (*.vcf *.vcard *.csv)", "vCard Files (*.vcf *.vcard)",
                                                "CSV Files (*.csv)", "All Files (*)"}));
    QCOMPARE(import.selectedNameFilter(), QStringLiteral("vCard and CSV Files (*.vcf *.vcard *.csv)"));
    QCOMPARE(import.fileMode(), QFileDialog::ExistingFile);

    QFileDialog exporting;
    QtFileChooser::prepare(exporting, QtFileChooser::Purpose::Export);
    QCOMPARE(exporting.windowTitle(), QStringLiteral("Export Persons"));
    QCOMPARE(exporting.acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(exporting.defaultSuffix(), QStringLiteral("vcf"));
    // Beside vCard 4.0 and CSV with commas, vCard 3.0 for older phones and CSV with semicolons
    // for spreadsheets in languages that write decimals with a comma.
    QCOMPARE(exporting.nameFilters(), (QStringList{"vCard 4.0 Files (*.vcf *.vcard)",
                                                   "vCard 3.0 Files, for older phones (*.vcf *.vcard)", "CSV Files (*.csv)",
                                                   "CSV Files with Semicolons, for spreadsheets that write decimals with a comma (*.csv)"}));
    // The ExportKind each export filter maps to, listed in the filters' order.
    const QList<ExportKind> kinds = {ExportKind::VCard4, ExportKind::VCard3, ExportKind::Csv, ExportKind::CsvSemicolons};
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const QString filter = exporting.nameFilters().at(i);
        QCOMPARE(QtFileChooser::exportKind(filter), kinds.at(i));
        exporting.selectNameFilter(filter);
        // The signal is emitted explicitly so that the dialog reacts as it does to a user's
        // choice: the default suffix becomes vcf for the first two filters and csv for the last
        // two.
        emit exporting.filterSelected(filter);
        QCOMPARE(exporting.defaultSuffix(), i < 2 ? QStringLiteral("vcf") : QStringLiteral("csv"));
    }
}

void TestExchangeCommands::exportWritesTheFormChosenInTheDialog_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");
    // The kind is carried through the row as an int and turned back with ExportKind(kind) in the
    // test.
    QTest::newRow("vCard 3.0") << int(ExportKind::VCard3) << "out.vcf"
                               << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Smith\r\nN:Smith;Anna;;;\r\n"
                                             "TEL:+45 12 34\r\nEND:VCARD\r\n");
    QTest::newRow("CSV with semicolons") << int(ExportKind::CsvSemicolons) << "out.csv"
        << QByteArray("\xEF\xBB\xBF" "LastName;FirstName;Postal;Email;Telephone;UserDef1 (Birthday);UserDef2;UserDef3\r\n"
                      "Smith;Anna;;;+45 12 34;;;\r\n");
    // The name the user typed says the format where it names the other one.
    QTest::newRow("vCard chosen, CSV named") << int(ExportKind::VCard4) << "out.csv"
        << QByteArray("\xEF\xBB\xBF" "LastName,FirstName,Postal,Email,Telephone,UserDef1 (Birthday),UserDef2,UserDef3\r\n"
                      "Smith,Anna,,,+45 12 34,,,\r\n");
}

void TestExchangeCommands::exportWritesTheFormChosenInTheDialog()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    start(bookOf({{"Smith", "Anna", "", "", "+45 12 34"}}));
    const QString target = m_desktop->dir.filePath(name);
    m_desktop->files.exportAnswers = {target};
    // The filter the dialog reports as chosen, given back together with the name; the third row
    // shows that a .csv name still wins over a vCard choice.
    m_desktop->files.exportKinds = {ExportKind(kind)};
    pressInFileMenu(Qt::Key_E);
    QTRY_COMPARE_WITH_TIMEOUT(readFile(target), expected, 30000);
}

// A CSV header the import does not know: the window shows the file's columns with their first
// values, the user picks a field for each with the keyboard, and the choice comes back for the
// next file with the same header.
void TestExchangeCommands::unknownColumnsAreMappedByTheUserAndRemembered()
{
    start(bookOf({}));
    const QString file = m_desktop->dir.filePath("kontakte.csv");
    writeFile(file, readFile(QStringLiteral(TEST_DATA_DIR "/exchange/unknown-header.csv")));
    m_desktop->files.importAnswers = {file};
    QStringList shownColumns;
    QStringList shownValues;
    runDialog<ColumnMapForm>([&] { pressInFileMenu(Qt::Key_I); }, [&](ColumnMapForm *form) {
        // The fixture has four columns, each with a label for the header and a label for its first
        // value.
        for (int c = 0; c < 4; ++c) {
            shownColumns.append(form->findChild<QLabel *>(QStringLiteral("ColumnLabel%1").arg(c))->text());
            shownValues.append(form->findChild<QLabel *>(QStringLiteral("FirstValueLabel%1").arg(c))->text());
            // Each column label's buddy is its field box, so the label's access key moves focus to
            // that box.
            QCOMPARE(form->findChild<QLabel *>(QStringLiteral("ColumnLabel%1").arg(c))->buddy(), form->fieldBox(c));
        }
        // Nothing chosen yet: nothing to import.
        QVERIFY(!form->OkButton()->isEnabled());
        QCOMPARE(QApplication::focusWidget(), form->fieldBox(0));
        // Taufname: First Name, the second field offered; Sippe: Last Name, the first.
        QTest::keyClick(form->fieldBox(0), Qt::Key_Down);
        QTest::keyClick(form->fieldBox(0), Qt::Key_Down);
        // Tab moves focus from box 0 to box 1, which the next line checks.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->fieldBox(1));
        QTest::keyClick(form->fieldBox(1), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Rufnummer: Telephone, chosen by its first letter; Notiz stays out.
        QTest::keyClick(form->fieldBox(2), Qt::Key_T);
        // chosenFields gives field names per column, an empty string where a column goes into no
        // field, as Notiz does here.
        QCOMPARE(form->chosenFields(), (QStringList{"FirstName", "LastName", "Telephone", ""}));
        QVERIFY(form->OkButton()->isEnabled());
        QTest::mouseClick(form->OkButton(), Qt::LeftButton);
    });
    QCOMPARE(shownColumns, (QStringList{"Taufname", "Sippe", "Rufnummer", "Notiz"}));
    QCOMPARE(shownValues, (QStringList{"Heike", "Brandt", "030 555 0123", "Nachbarin"}));
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->messages.shown.size(), 1, 30000);
    QCOMPARE(m_form->listbox()->items(), QStringList{"Brandt, Heike"});

    // The next file with the same header: the choice is offered again; Cancel imports nothing.
    const QString next = m_desktop->dir.filePath("mehr.csv");
    // Same header with semicolons as separators; the saved choice is offered for it as well.
    writeFile(next, "Taufname;Sippe;Rufnummer;Notiz\r\nUwe;Kurz;040 1;\r\n");
    m_desktop->files.importAnswers = {next};
    const QByteArray before = readFile(m_path);
    runDialog<ColumnMapForm>([&] { menuItem("ImportMenuItem")->trigger(); }, [&](ColumnMapForm *form) {
        QCOMPARE(form->chosenFields(), (QStringList{"FirstName", "LastName", "Telephone", ""}));
        QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
    });
    QCOMPARE(readFile(m_path), before);
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    // The choice lives in the settings under a ColumnMaps group, which is why it returns for the
    // next file.
    QVERIFY(m_desktop->settingsText().contains(QLatin1String("[ColumnMaps]")));
}

void TestExchangeCommands::fileDialogsStartInTheBooksFolder_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("title");
    QTest::newRow("New") << "NewMenuItem" << "New Tollimer";
    QTest::newRow("Open") << "OpenMenuItem" << "Open Tollimer";
    QTest::newRow("Import") << "ImportMenuItem" << "Import Persons";
    QTest::newRow("Export") << "ExportMenuItem" << "Export Persons";
}

void TestExchangeCommands::fileDialogsStartInTheBooksFolder()
{
    QFETCH(QString, item);
    QFETCH(QString, title);
    // The book lies in a folder of its own, which is not the working folder.
    m_desktop = std::make_unique<TestDesktop>();
    // The book sits in a subfolder, so a dialog that opened in the working folder would show
    // another folder.
    QVERIFY(QDir(m_desktop->dir.path()).mkdir("books"));
    m_path = m_desktop->dir.filePath("books/FRIENDS.TLM");
    writeFile(m_path, bookOf({{"Smith", "Anna"}}));
    // A QtFileChooser instead of the desktop's queued answers, so real QFileDialogs open for
    // ModalAnswer to inspect.
    QtFileChooser files;
    m_book = std::make_unique<BookModule>();
    m_form = std::make_unique<MainForm>(*m_book, Platform{m_desktop->messages, files, m_desktop->settings, m_desktop->documents, [] {}},
                                        m_path);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    // This makes sure the folder check below tells the two folders apart.
    QVERIFY(QDir::currentPath() != QFileInfo(m_path).absolutePath());

    QString shownTitle;
    QString folder;
    // The callback runs for the modal that appears: it records the dialog's title and folder, then
    // rejects it so nothing is chosen.
    ModalAnswer answering([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY2(dialog, qPrintable(modal->objectName()));
        shownTitle = dialog->windowTitle();
        folder = dialog->directory().absolutePath();
        dialog->reject();
    });
    menuItem(qPrintable(item))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(answering.appeared(), 30000);
    QCOMPARE(shownTitle, title);
    QCOMPARE(folder, QFileInfo(m_path).absolutePath());
}

// Read as well in Windows-1252 as in Windows-1250: the user is asked, one likely encoding after
// the other, each shown with the line it reads; no answer imports nothing.
void TestExchangeCommands::importAsksForTheEncodingWhenItIsAGuess()
{
    start(bookOf({}));
    const QString file = m_desktop->dir.filePath("czech.csv");
    writeFile(file, "Last Name;First Name\r\nDvo\xF8\xE1k;Anton\xEDn\r\n");
    // One path for this import and one for the second import at the end of the test.
    m_desktop->files.importAnswers = {file, file};
    // false declines the first encoding offered and true accepts the second; the third message is
    // the import summary.
    m_desktop->messages.answers = {false, true};
    pressInFileMenu(Qt::Key_I);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->messages.shown.size(), 3, 30000);
    const auto &shown = m_desktop->messages.shown;
    QCOMPARE(shown.at(0).style, MessageBoxes::Question);
    QVERIFY2(shown.at(0).text.contains(QStringLiteral("likely are Windows-1252, Windows-1250")), qPrintable(shown.at(0).text));
    QVERIFY2(shown.at(0).text.contains(QStringLiteral("Read as Windows-1252, it says:\n\nDvo\u00F8\u00E1k;Anton\u00EDn\n")),
             qPrintable(shown.at(0).text));
    QVERIFY2(shown.at(1).text.contains(QStringLiteral("Read as Windows-1250, it says:\n\nDvo\u0159\u00E1k;Anton\u00EDn\n")),
             qPrintable(shown.at(1).text));
    QCOMPARE(m_desktop->messages.buttons.at(0), (QStringList{"&Read as Windows-1252", "&Other Encoding"}));
    QCOMPARE(m_desktop->messages.buttons.at(1), (QStringList{"&Read as Windows-1250", "&Other Encoding"}));
    QVERIFY2(shown.at(2).text.contains(QStringLiteral("Read as Windows-1250: czech.csv\n")), qPrintable(shown.at(2).text));
    QCOMPARE(m_form->listbox()->items(), QStringList{"Dvor\u00E1k, Anton\u00EDn"});

    const QByteArray before = readFile(m_path);
    m_desktop->messages.shown.clear();
    m_desktop->messages.buttons.clear();
    // No answers are queued, so every offer is declined and the questions run on to the one whose
    // last button is Cancel.
    m_desktop->messages.answers = {};
    menuItem("ImportMenuItem")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->messages.buttons.size() >= 3, 30000);
    QCOMPARE(m_desktop->messages.buttons.at(2).last(), QStringLiteral("&Cancel"));
    // Every message shown had buttons, so no summary appeared and nothing was imported.
    QCOMPARE(m_desktop->messages.shown.size(), m_desktop->messages.buttons.size());
    QCOMPARE(readFile(m_path), before);
}

// A Russian mail program's Windows-1251 export: the column-mapping step shows its columns and
// values in Cyrillic letters, without asking for the encoding.
void TestExchangeCommands::columnsAreShownAsTheFilesEncodingReadsThem()
{
    start(bookOf({}));
    m_desktop->files.importAnswers = {QStringLiteral(TEST_DATA_DIR "/exchange/russian-mail-program.csv")};
    QStringList columns;
    QStringList values;
    runDialog<ColumnMapForm>([&] { pressInFileMenu(Qt::Key_I); }, [&](ColumnMapForm *form) {
        for (int c = 0; c < 3; ++c) {
            columns.append(form->findChild<QLabel *>(QStringLiteral("ColumnLabel%1").arg(c))->text());
            values.append(form->findChild<QLabel *>(QStringLiteral("FirstValueLabel%1").arg(c))->text());
        }
        QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
    });
    QCOMPARE(columns, (QStringList{u"\u0418\u043C\u044F"_qs, u"\u041E\u0442\u0447\u0435\u0441\u0442\u0432\u043E"_qs,
                                   u"\u0424\u0430\u043C\u0438\u043B\u0438\u044F"_qs}));
    QCOMPARE(values, (QStringList{u"\u0418\u0432\u0430\u043D"_qs, u"\u0421\u0435\u0440\u0433\u0435\u0435\u0432\u0438\u0447"_qs,
                                  u"\u041F\u0435\u0442\u0440\u043E\u0432"_qs}));
    // The file's encoding is taken without any question, so no message box appears before the
    // mapping step.
    QVERIFY(m_desktop->messages.shown.isEmpty());
}

// A German club list whose birthdays no field would take: the mapping step shows, the columns
// the import knows filled in; the user gives the birthdays a field with the keyboard.
void TestExchangeCommands::halfKnownHeaderAsksForTheColumnsThatWouldBeLost()
{
    HandBuilt::Header h;
    h.flags = {1, 1, 1, 1, 0, 0};
    start(HandBuilt::book(h, {}));
    m_desktop->files.importAnswers = {QStringLiteral(TEST_DATA_DIR "/exchange/club-list-de.csv")};
    QStringList offered;
    QString intro;
    runDialog<ColumnMapForm>([&] { pressInFileMenu(Qt::Key_I); }, [&](ColumnMapForm *form) {
        // Read before any key is pressed: the four columns the import knows come filled in, and
        // the fifth is empty.
        offered = form->chosenFields();
        intro = form->findChild<QLabel *>(QStringLiteral("IntroLabel"))->text();
        form->fieldBox(4)->setFocus();
        // Typing U picks a field by its first letter; the record read back below shows that it was
        // UserDef1.
        QTest::keyClick(form->fieldBox(4), Qt::Key_U);
        // Return accepts the dialog, as its OK button does.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QCOMPARE(offered, (QStringList{"FirstName", "LastName", "Email", "Telephone", ""}));
    QVERIFY2(intro.startsWith(QLatin1String("Some columns of \"club-list-de.csv\" hold values that would go into no field")), qPrintable(intro));
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->messages.shown.size(), 1, 30000);
    QCOMPARE(m_form->listbox()->items(), (QStringList{u"Kr\u00e4mer, Anke"_qs, u"Z\u00f6llner, Jens"_qs}));
    // RecordPosition(1) is where the first record starts; its fields are fixed-width, so they are
    // trimmed before being compared.
    const PersonRecord first = decodePerson(readFile(m_path).mid(BookFormat::RecordPosition(1), BookFormat::RecordSize));
    QCOMPARE((QStringList{first.Email.trimmed(), first.Telephone.trimmed(), first.UserDef1.trimmed()}),
             (QStringList{"anke@example.de", "0170 1234567", "03.04.1981"}));
}

QTEST_MAIN(TestExchangeCommands)
#include "tst_exchangecommands.moc"
