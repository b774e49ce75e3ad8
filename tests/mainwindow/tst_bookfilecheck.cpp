#include "mainwindow/mainform.h"
#include "mainwindow/sortedlistbox.h"
#include "storage/bookmodule.h"
#include "testsupport.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

namespace {

QByteArray bookOf(const QList<HandBuilt::Person> &persons)
{
    HandBuilt::Header h;
    h.flags = {1, 1, 0, 0, 0, 0};
    return HandBuilt::book(h, persons);
}

const QByteArray Cards = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Anna\r\nEMAIL:anna@example.org\r\nEND:VCARD\r\n"
                         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Adams;Zed\r\nEND:VCARD\r\n";
const QByteArray Table = "First Name,Last Name,E-mail Address\r\nAnna,Smith,anna@example.org\r\nZed,Adams,\r\n";

// `text` as a desktop address book's UTF-16 export writes it: little-endian, with a byte-order mark.
QByteArray utf16WithMark(const QByteArray &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const char c : text)
        bytes += QByteArray(1, c) + '\0';
    return bytes;
}

} // namespace

// Opening a file that is not a book: an address file of another program is offered for
// import, and a count the file cannot hold is told before the list shows.
class TestBookFileCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void addressFileIsOfferedForImport_data();
    void addressFileIsOfferedForImport();
    void addressFileOnTheCommandLineIsOfferedToo();
    void countTheFileCannotHoldIsToldOnce_data();
    void countTheFileCannotHoldIsToldOnce();

private:
    // Starts on a book of one person and opens `path` through File > Open.
    void openThroughTheMenu(const QString &path);

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<BookModule> m_book;
    std::unique_ptr<MainForm> m_form;
    QString m_first;
};

void TestBookFileCheck::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestBookFileCheck::cleanup()
{
    m_form.reset();
    m_book.reset();
    m_desktop.reset();
}

void TestBookFileCheck::openThroughTheMenu(const QString &path)
{
    m_first = m_desktop->firstBook(bookOf({{"First", "Person"}}));
    m_book = std::make_unique<BookModule>();
    m_desktop->startMainForm(*m_book, m_first, m_form);
    m_desktop->files.openAnswers = {path};
    QTest::keyClick(m_form.get(), Qt::Key_O, Qt::ControlModifier);
}

void TestBookFileCheck::addressFileIsOfferedForImport_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("import");
    QTest::addColumn<QString>("book");
    QTest::newRow("vCard, imported") << "contacts.vcf" << Cards << "a vCard file" << true << "contacts.TLM";
    QTest::newRow("vCard, declined") << "contacts.vcf" << Cards << "a vCard file" << false << "contacts.TLM";
    QTest::newRow("CSV, imported") << "people.csv" << Table << "a CSV file" << true << "people.TLM";
    // Named like a book: the new book takes a name of its own beside it.
    QTest::newRow("vCard named as a book") << "phone.TLM" << Cards << "a vCard file" << true << "phone (2).TLM";
    // Its first two bytes read as a count below zero: it is still no book.
    QTest::newRow("UTF-16 vCard") << "export.vcf" << utf16WithMark(Cards) << "a vCard file" << true << "export.TLM";
}

void TestBookFileCheck::addressFileIsOfferedForImport()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    QFETCH(bool, import);
    QFETCH(QString, book);
    m_desktop = std::make_unique<TestDesktop>();
    const QString path = m_desktop->dir.filePath(name);
    writeFile(path, bytes);
    m_desktop->messages.answers = {import};
    openThroughTheMenu(path);

    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->messages.shown.isEmpty(), 30000);
    const auto &question = m_desktop->messages.shown.first();
    QCOMPARE(question.style, MessageBoxes::Question);
    QCOMPARE(question.text, QStringLiteral("\"%1\" is %2, not a Tollimer book, so it was not opened.\n\n"
                                           "Import its persons into a new book \"%3\" beside it?")
                                .arg(QDir::toNativeSeparators(path), kind, book));
    QCOMPARE(m_desktop->messages.buttons.first(), (QStringList{"&Import", "&Cancel"}));
    QCOMPARE(readFile(path), bytes); // the file itself is never written

    const QString newBook = m_desktop->dir.filePath(book);
    if (!import) {
        // The book that was open stays open, as it was.
        QCOMPARE(m_desktop->messages.shown.size(), 1);
        QCOMPARE(m_book->BookPath, m_first);
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Tollimer (FIRST.TLM)"));
        QCOMPARE(m_form->listbox()->items(), QStringList{"First, Person"});
        QVERIFY(!QFileInfo::exists(newBook));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->messages.shown.size(), 2, 30000);
    const auto &summary = m_desktop->messages.shown.last();
    QCOMPARE(summary.title, QStringLiteral("Import"));
    QVERIFY2(summary.text.startsWith("Added: 2\n"), qPrintable(summary.text));
    QCOMPARE(m_book->BookPath, newBook);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Tollimer (%1)").arg(book.toUpper()));
    QCOMPARE(m_form->listbox()->items(), (QStringList{"Adams, Zed", "Smith, Anna"}));
    QCOMPARE(m_form->listbox()->selectedIndex(), 0);
    // A new book's options, showing what the file filled.
    const QByteArray stored = readFile(newBook);
    QCOMPARE(stored.left(2), HandBuilt::int16(2));
    QCOMPARE(stored.mid(4, 2), HandBuilt::int16(1)); // e-mail shown
    QCOMPARE(m_book->Header.ShowEmail, qint16(1));
    QCOMPARE(readFile(m_first), bookOf({{"First", "Person"}}));
}

void TestBookFileCheck::addressFileOnTheCommandLineIsOfferedToo()
{
    m_desktop = std::make_unique<TestDesktop>();
    const QString path = m_desktop->dir.filePath("contacts.vcf");
    writeFile(path, Cards);
    m_book = std::make_unique<BookModule>();
    m_desktop->startMainForm(*m_book, path, m_form);
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QCOMPARE(m_desktop->messages.shown.first().style, MessageBoxes::Question);
    // Declined: no book is open, and nothing was written.
    QVERIFY(m_book->BookPath.isEmpty());
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Tollimer"));
    QCOMPARE(m_form->listbox()->count(), 0);
    QCOMPARE(QDir(m_desktop->dir.path()).entryList({"*.TLM"}), QStringList());
}

void TestBookFileCheck::countTheFileCannotHoldIsToldOnce_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("listed");
    QTest::newRow("count beyond the slots") << "overcount.tlm"
        << "says it holds 5 persons, but its length of %1 bytes holds only 1. It may be damaged, or not a Tollimer book." << 5;
    QTest::newRow("three bytes") << "short.tlm"
        << "says it holds 2 persons, but its length of %1 bytes holds only 0. It may be damaged, or not a Tollimer book." << 2;
    QTest::newRow("count below zero") << "negative.tlm"
        << "gives its person count as -3, below zero, so it lists nobody. It may be damaged, or not a Tollimer book." << 0;
    QTest::newRow("a sound book") << "thirty.tlm" << QString() << 30;
}

void TestBookFileCheck::countTheFileCannotHoldIsToldOnce()
{
    QFETCH(QString, fixture);
    QFETCH(QString, message);
    QFETCH(int, listed);
    m_desktop = std::make_unique<TestDesktop>();
    const QString path = copyFixture(m_desktop->dir, fixture);
    QStringList titleWhenShown;
    m_desktop->messages.onShow = [&] { titleWhenShown.append(m_form->windowTitle()); };
    openThroughTheMenu(path);

    // The book opens as the format says, as it always has.
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Tollimer (%1)").arg(fixture.toUpper()), 30000);
    QCOMPARE(m_form->listbox()->count(), listed);
    if (message.isEmpty()) {
        QCOMPARE(m_desktop->messages.shown.size(), 0);
        return;
    }
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QCOMPARE(m_desktop->messages.shown.first().text,
             QStringLiteral("\"%1\" ").arg(QDir::toNativeSeparators(path)) + message.arg(QFileInfo(path).size()));
    // Told before the list shows the book.
    QCOMPARE(titleWhenShown, QStringList{"Tollimer (FIRST.TLM)"});
    // Later refreshes do not tell it again.
    m_form->BuildListbox();
    QCOMPARE(m_desktop->messages.shown.size(), 1);
}

QTEST_MAIN(TestBookFileCheck)
#include "tst_bookfilecheck.moc"
