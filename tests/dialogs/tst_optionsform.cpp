/*
 * These tests drive the options dialog against a book file built byte by byte, then read the file
 * back to check what OK wrote. The file starts with a two-byte count, then six two-byte show flags
 * from offset 2 (postal, email, telephone, then user fields 1 to 3, as the checkbox tests bear
 * out). Three 60-byte captions follow at offsets 14, 74 and 134, ending the header at 194 bytes,
 * and one slot comes after that. Each test gets a fresh desktop and book from init and loads a
 * header through openBook before building the dialog, which reads the book's header when
 * constructed. OK changes both file and in-memory header, and every other way out leaves both
 * untouched.
 */
#include "dialogs/optionsform.h"
#include "storage/bookmodule.h"
#include "testsupport.h"
#include "ui/twips.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// These flags show postal and telephone and hide email, and a 7 for user field 2 must still count
// as shown. Caption 2 keeps two leading spaces as the user's own.
QByteArray configuredHeader()
{
    HandBuilt::Header h;
    h.count = 2;
    h.flags = {1, 0, 1, 0, 7, 0};
    h.captions[0] = "Birthday";
    h.captions[1] = "  Nickname";
    h.captions[2] = ""; // 60 spaces
    return HandBuilt::header(h);
}

} // namespace

class TestOptionsForm : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void showsTheHeader();
    void captionsAreStoredAtTheirWidth_data();
    void captionsAreStoredAtTheirWidth();
    void typingBeyondTheWidthIsRefused();
    void okWithoutChangeRewritesTheSameBytes();
    void okKeepsStoredLeadingSpaces();
    void okWithoutChangeKeepsEveryByteOfTheCaptions_data();
    void okWithoutChangeKeepsEveryByteOfTheCaptions();
    void flagsAreStoredAsZeroOrOne();
    void closingWithoutOkChangesNothing_data();
    void closingWithoutOkChangesNothing();
    void okCreatesAMissingFile();
    void enterPressesOk();
    void failedWriteKeepsTheHeader();

private:
    void openBook(const QByteArray &bytes);

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<BookModule> m_book;
};

void TestOptionsForm::init()
{
    m_desktop = std::make_unique<TestDesktop>();
    m_book = std::make_unique<BookModule>();
}

void TestOptionsForm::openBook(const QByteArray &bytes)
{
    // LoadHeader returns false on success, as asserted here. A failure stops the test before any
    // dialog is built.
    m_book->BookPath = m_desktop->dir.filePath("BOOK.TLM");
    writeFile(m_book->BookPath, bytes + HandBuilt::slot({"A", "B"}));
    QVERIFY(!m_book->LoadHeader());
}

void TestOptionsForm::showsTheHeader()
{
    openBook(configuredHeader());
    OptionsForm dialog(*m_book, m_desktop->messages, QPoint(3000, 1500));
    // The dialog is placed 175 twips right of and below the point it is given, so 3000, 1500
    // becomes 3175, 1675.
    QCOMPARE(dialog.pos(), Twips::toPixels(QPoint(3175, 1675)));
    QVERIFY(dialog.PostalCheckBox()->isChecked());
    QVERIFY(!dialog.EmailCheckbox()->isChecked());
    QVERIFY(dialog.TelephoneCheckBox()->isChecked());
    QVERIFY(!dialog.UserDef1Checkbox()->isChecked());
    QVERIFY(dialog.UserDef2CheckBox()->isChecked()); // a stored 7 shows the field
    QVERIFY(!dialog.UserDef3Checkbox()->isChecked());
    // Captions as stored without the spaces that pad them to 60 characters; those before a
    // caption are the user's.
    QCOMPARE(dialog.UserDef1Text()->text(), QString("Birthday"));
    QCOMPARE(dialog.UserDef2Text()->text(), QString("  Nickname"));
    QCOMPARE(dialog.UserDef3Text()->text(), QString());

    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.PostalCheckBox());
}

void TestOptionsForm::captionsAreStoredAtTheirWidth_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("59 characters") << QString(59, 'x') << QByteArray(59, 'x') + ' ';
    QTest::newRow("60 characters") << QString(60, 'x') << QByteArray(60, 'x');
    QTest::newRow("61 loses the last") << QString(60, 'x') + 'y' << QByteArray(60, 'x');
    QTest::newRow("leading spaces kept as typed") << "  Pet" << HandBuilt::padded("  Pet", 60);
    QTest::newRow("typed where the click puts the caret") << "Spouse" << HandBuilt::padded("Spouse", 60);
    QTest::newRow("spaces between words kept") << "Pet  name " << HandBuilt::padded("Pet  name", 60);
}

void TestOptionsForm::captionsAreStoredAtTheirWidth()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    HandBuilt::Header h; // captions 2 and 3 never set: zeros
    h.count = 1;
    h.captions[0] = ""; // a new book's caption: 60 spaces
    openBook(HandBuilt::header(h));
    OptionsForm dialog(*m_book, m_desktop->messages, QPoint(25, 25));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Neither the padding nor a caption of zeros shows.
    QCOMPARE(dialog.UserDef1Text()->text(), QString());
    QCOMPARE(dialog.UserDef3Text()->text(), QString());

    // Box 1 is typed into; box 2 and 3 stay as shown, empty.
    if (typed.size() > 32) {
        // Strings over 32 characters are set directly instead of being typed key by key. The
        // 61-character row then expects only its first 60 characters in the file.
        dialog.UserDef1Text()->setText(typed);
    } else {
        QLineEdit *box = dialog.UserDef1Text();
        // Clicking three quarters of the way across the empty box must leave the caret where
        // typing reads back exactly as typed, with no padding before or after it.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() * 3 / 4, box->height() / 2));
        QTest::keyClicks(box, typed);
        QCOMPARE(box->text(), typed);
    }
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);

    const QByteArray bytes = readFile(m_book->BookPath);
    // Caption 1 lies at bytes 14 to 73, padded with spaces to 60. Fifty-nine x's gain one space,
    // and 60 fit exactly.
    QCOMPARE(bytes.mid(14, 60), stored);
    // Never assigned, they are stored as their empty boxes show them.
    QCOMPARE(bytes.mid(74, 60), QByteArray(60, ' '));
    QCOMPARE(bytes.mid(134, 60), QByteArray(60, ' '));
    QCOMPARE(bytes.left(2), QByteArray("\x01\x00", 2)); // the count is written back unchanged
    // The in-memory header encodes to the same first 194 bytes as the file, so OK updated both
    // alike.
    QCOMPARE(encodeHeader(m_book->Header), bytes.left(194));
}

void TestOptionsForm::typingBeyondTheWidthIsRefused()
{
    HandBuilt::Header h;
    h.count = 1;
    h.captions[0] = QByteArray(58, 'x');
    openBook(HandBuilt::header(h));
    OptionsForm dialog(*m_book, m_desktop->messages, QPoint(25, 25));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QLineEdit *box = dialog.UserDef1Text();
    box->setFocus();
    box->end(false);
    QTest::keyClicks(box, "abc");
    // Fifty-eight characters leave room for two more: a and b are accepted, and c is refused at
    // the 60-character limit.
    QCOMPARE(box->text(), QString(58, 'x') + "ab");
}

void TestOptionsForm::okWithoutChangeRewritesTheSameBytes()
{
    HandBuilt::Header h;
    h.count = 2;
    h.flags = {1, 1, 0, 1, 0, 1};
    h.captions[0] = "Birthday";
    h.captions[1] = "";
    h.captions[2] = QByteArray(60, 'z');
    openBook(HandBuilt::header(h));
    const QByteArray before = readFile(m_book->BookPath);
    OptionsForm dialog(*m_book, m_desktop->messages, QPoint(25, 25));
    // The dialog is never shown. A click on OK alone must still accept and write every flag and
    // caption back unchanged, including a caption of 60 z's with no padding.
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(readFile(m_book->BookPath), before);
}

// Spaces before a caption, typed so or written by an earlier version, are the caption's: an
// unchanged OK writes back what it read, and an edit keeps them.
void TestOptionsForm::okKeepsStoredLeadingSpaces()
{
    openBook(configuredHeader());
    const QByteArray before = readFile(m_book->BookPath);
    OptionsForm dialog(*m_book, m_desktop->messages, QPoint(25, 25));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QLineEdit *box = dialog.UserDef2Text();
    QCOMPARE(box->text(), QString("  Nickname"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QByteArray expected = before;
    // Byte 10 is the low byte of the fifth flag (2 + 4 × 2), user field 2. The rest of the file,
    // including caption 2's leading spaces, must match byte for byte.
    expected[10] = 1; // the stored 7 of user-defined field 2 is written as 1
    QCOMPARE(readFile(m_book->BookPath), expected);

    OptionsForm again(*m_book, m_desktop->messages, QPoint(25, 25));
    again.show();
    QVERIFY(QTest::qWaitForWindowActive(&again));
    again.UserDef2Text()->setFocus();
    QTest::keyClick(again.UserDef2Text(), Qt::Key_End);
    QTest::keyClicks(again.UserDef2Text(), "s");
    QTest::mouseClick(again.OkButton(), Qt::LeftButton);
    // Caption 2 sits at bytes 74 to 133. End and then s appends after the visible text, and the
    // two leading spaces stay.
    expected.replace(74, 60, HandBuilt::padded("  Nicknames", 60));
    QCOMPARE(readFile(m_book->BookPath), expected);
}

void TestOptionsForm::okWithoutChangeKeepsEveryByteOfTheCaptions_data()
{
    // Two headers whose three captions, between them, hold every byte from 0x01 to 0xFF.
    QByteArray cycle;
    for (int b = 1; b < 256; ++b)
        cycle += char(b);
    // The 255 values are doubled so that a 180-byte window starting at 180 wraps past 0xFF back to
    // 0x01. Together, the two windows cover every value.
    cycle += cycle;
    QTest::addColumn<QByteArray>("captions");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("0x01 to 0xB4") << cycle.mid(0, 180) << cycle.mid(0, 180);
    QTest::newRow("0xB5 to 0x68") << cycle.mid(180, 180) << cycle.mid(180, 180);
    const QByteArray spacesAndText = HandBuilt::padded("  Pet", 60) + HandBuilt::padded(QByteArray("   Car\0zz", 9), 60);
    // A caption of zeros only was never assigned: it is stored as its empty box shows it.
    QTest::newRow("leading spaces, a zero and what follows it, zeros only")
        << spacesAndText + QByteArray(60, '\0') << spacesAndText + QByteArray(60, ' ');
    QTest::newRow("zeros only, text after a zero, spaces")
        << QByteArray(60, '\0') + HandBuilt::padded(QByteArray("\0Pet", 4), 60) + QByteArray(60, ' ')
        << QByteArray(60, ' ') + HandBuilt::padded(QByteArray("\0Pet", 4), 60) + QByteArray(60, ' ');
    // A single space among zeros makes the first caption a real one, kept byte for byte, while the
    // two zero-only captions after it become 60 spaces.
    QTest::newRow("a space among zeros") << QByteArray(59, '\0') + ' ' + QByteArray(120, '\0')
                                         << QByteArray(59, '\0') + ' ' + QByteArray(120, ' ');
}

void TestOptionsForm::okWithoutChangeKeepsEveryByteOfTheCaptions()
{
    QFETCH(QByteArray, captions);
    QFETCH(QByteArray, written);
    HandBuilt::Header h;
    h.count = 1;
    h.flags = {1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 3; ++i)
        h.captions[i] = captions.mid(60 * i, 60);
    openBook(HandBuilt::header(h));
    QByteArray expected = readFile(m_book->BookPath);
    // Only the 180 caption bytes from offset 14 may differ from what was read, and only where a
    // caption was all zeros.
    expected.replace(14, 180, written);
    OptionsForm dialog(*m_book, m_desktop->messages, QPoint(25, 25));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(readFile(m_book->BookPath), expected);
}

void TestOptionsForm::flagsAreStoredAsZeroOrOne()
{
    openBook(configuredHeader());
    OptionsForm dialog(*m_book, m_desktop->messages, QPoint(25, 25));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::mouseClick(dialog.EmailCheckbox(), Qt::LeftButton);   // 0 -> 1
    QTest::keyClick(dialog.PostalCheckBox(), Qt::Key_Space);      // 1 -> 0
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    const QByteArray bytes = readFile(m_book->BookPath);
    // After the email click and the postal Space, the six little-endian flags read 0, 1, 1, 0, 1,
    // 0. The stored 7 for user field 2 is written as 1, and the header in memory holds 1 too.
    QCOMPARE(bytes.mid(2, 12), QByteArray("\x00\x00\x01\x00\x01\x00\x00\x00\x01\x00\x00\x00", 12));
    QCOMPARE(m_book->Header.ShowUserDef2, qint16(1));
}

void TestOptionsForm::closingWithoutOkChangesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close button") << "close";
}

void TestOptionsForm::closingWithoutOkChangesNothing()
{
    QFETCH(QString, how);
    openBook(configuredHeader());
    const QByteArray before = readFile(m_book->BookPath);
    const BookHeader header = m_book->Header;
    OptionsForm dialog(*m_book, m_desktop->messages, QPoint(25, 25));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // A checkbox and a caption are changed first, so that a close path that kept either edit would
    // show it in the file or the header.
    QTest::mouseClick(dialog.UserDef1Checkbox(), Qt::LeftButton);
    dialog.UserDef2Text()->setText("Changed");
    if (how == "cancel")
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(dialog.UserDef2Text(), Qt::Key_Escape);
    else
        QVERIFY(dialog.close());
    // Each way of closing must hide the dialog with Rejected and leave both the file bytes and the
    // loaded header as they were.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(readFile(m_book->BookPath), before);
    QCOMPARE(m_book->Header, header);
}

void TestOptionsForm::okCreatesAMissingFile()
{
    m_book->BookPath = m_desktop->dir.filePath("NEW.TLM");
    // No file exists at this path yet. OK must create it holding exactly a new book's 194-byte
    // header, with postal and email shown and the captions as spaces.
    m_book->Header = BookHeader::newBook();
    OptionsForm dialog(*m_book, m_desktop->messages, QPoint(25, 25));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    HandBuilt::Header h;
    h.flags = {1, 1, 0, 0, 0, 0};
    h.captions[0] = h.captions[1] = h.captions[2] = "";
    QCOMPARE(readFile(m_book->BookPath), HandBuilt::header(h));
}

void TestOptionsForm::enterPressesOk()
{
    openBook(configuredHeader());
    // Return accepts from a text box and from a checkbox alike. Each pass builds a new dialog on
    // the same book.
    for (const char *where : {"UserDef1Text", "UserDef3Checkbox"}) {
        OptionsForm dialog(*m_book, m_desktop->messages, QPoint(25, 25));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QWidget *control = dialog.findChild<QWidget *>(where);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Return);
        QVERIFY2(!dialog.isVisible(), where);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
}

void TestOptionsForm::failedWriteKeepsTheHeader()
{
    // The book is rebuilt on files that refuse write access before openBook runs, so the header is
    // loaded through the same files that OK then fails to write with.
    auto file = std::make_unique<FailingFiles>();
    file->refuseWriteAccess = true;
    m_book = std::make_unique<BookModule>(std::move(file));
    openBook(configuredHeader());
    const BookHeader header = m_book->Header;
    OptionsForm dialog(*m_book, m_desktop->messages, QPoint(25, 25));
    QTest::mouseClick(dialog.EmailCheckbox(), Qt::LeftButton);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    // A refused write leaves the header in memory unchanged and shows exactly one message naming
    // the file and the system's reason.
    QCOMPARE(m_book->Header, header);
    QCOMPARE(m_desktop->messages.shown.size(), 1);
    QVERIFY(m_desktop->messages.shown[0].text.contains("BOOK.TLM"));
    QVERIFY(m_desktop->messages.shown[0].text.contains("Permission denied"));
}

QTEST_MAIN(TestOptionsForm)
#include "tst_optionsform.moc"
