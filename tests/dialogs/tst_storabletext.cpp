// Every box takes only what its field can store: characters of the book's code page, and no
// more of them than the field holds. Driven as a user types and pastes.

#include "dialogs/editform.h"
#include "dialogs/optionsform.h"
#include "dialogs/storabletext.h"
#include "storage/bookmodule.h"
#include "testsupport.h"

#include <QClipboard>
#include <QLineEdit>
#include <QToolTip>
#include <QtTest>

namespace {

QString textOf(QWidget *box)
{
    if (auto *line = qobject_cast<QLineEdit *>(box))
        return line->text();
    return static_cast<PostalTextBox *>(box)->storedText();
}

void typeCharacter(QWidget *box, const QString &character)
{
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, character, Qt::NoModifier);
}

void paste(QWidget *box, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

} // namespace

class TestStorableText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void boxesRefuseWhatCannotBeStored_data();
    void boxesRefuseWhatCannotBeStored();
    void addressWithALoneBreakStaysEditable();
    void otherScriptsGoInAsTheirLatinSpelling_data();
    void otherScriptsGoInAsTheirLatinSpelling();

private:
    QWidget *boxNamed(const QString &name);

    BookModule m_book;
    FakeMessageBoxes m_messages;
    std::unique_ptr<EditForm> m_add;
    std::unique_ptr<OptionsForm> m_options;
};

void TestStorableText::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestStorableText::init()
{
    // Captions never configured, so their boxes start empty.
    m_book.Header = BookHeader();
    m_book.Header.ShowPostal = 1;
    m_book.Header.ShowTelephone = 1;
    m_add = std::make_unique<EditForm>(m_book, m_messages);
    m_options = std::make_unique<OptionsForm>(m_book, m_messages, QPoint());
    for (QWidget *window : {static_cast<QWidget *>(m_add.get()), static_cast<QWidget *>(m_options.get())}) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
}

void TestStorableText::cleanup()
{
    QToolTip::hideText();
    m_add.reset();
    m_options.reset();
}

QWidget *TestStorableText::boxNamed(const QString &name)
{
    if (name.startsWith("UserDef"))
        return m_options->findChild<QWidget *>(name);
    return m_add->findChild<QWidget *>(name);
}

void TestStorableText::boxesRefuseWhatCannotBeStored_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("limit");
    // The names each fill the 240 characters of the full name but for ", ".
    const QList<std::pair<QString, int>> boxes = {{"LastNameText", 238}, {"FirstNameText", 238},
                                                  {"PostalText", 240},   {"DynamicText0", 120},
                                                  {"UserDef1Text", 60}};
    for (const auto &[name, limit] : boxes)
        QTest::newRow(qPrintable(name)) << name << limit;
}

void TestStorableText::boxesRefuseWhatCannotBeStored()
{
    QFETCH(QString, box);
    QFETCH(int, limit);
    QWidget *widget = boxNamed(box);
    QVERIFY(widget);
    widget->activateWindow();
    widget->setFocus();

    // Western European text goes in, typed or pasted.
    typeCharacter(widget, QString::fromUtf8("\u00e9"));
    paste(widget, QString::fromUtf8("M\u00fcller \u20ac5"));
    const QString accepted = QString::fromUtf8("\u00e9M\u00fcller \u20ac5");
    QCOMPARE(textOf(widget), accepted);
    QVERIFY(!QToolTip::isVisible());

    // A character with no Latin spelling is refused where it is typed, and the tip says which.
    typeCharacter(widget, QString::fromUtf8("\u4e2d"));
    QCOMPARE(textOf(widget), accepted);
    QVERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(QString::fromUtf8("\u4e2d")) && QToolTip::text().contains("U+4E2D"),
             qPrintable(QToolTip::text()));
    QToolTip::hideText();

    // A paste with one such character is refused whole rather than stored with a '?'.
    paste(widget, QString::fromUtf8("\u0141ukasz \u4e2d"));
    QCOMPARE(textOf(widget), accepted);
    QVERIFY(QToolTip::text().contains(QString::fromUtf8("\u4e2d")));
    QToolTip::hideText();

    // More than the field holds is refused with the field's size, however long the paste:
    // the boxes look at no more than what they could hold, so the window stays responsive.
    for (const qsizetype size : {qsizetype(limit - accepted.size() + 1), qsizetype(1'000'000)}) {
        paste(widget, QString(size, QLatin1Char('x')));
        QCOMPARE(textOf(widget), accepted);
        QVERIFY2(QToolTip::text().contains(QString::number(limit)), qPrintable(QToolTip::text()));
        QToolTip::hideText();
    }
    // What still fits goes in.
    paste(widget, QString(limit - accepted.size(), QLatin1Char('x')));
    QCOMPARE(textOf(widget).size(), limit);
}

void TestStorableText::addressWithALoneBreakStaysEditable()
{
    // An address read from a book may hold a CR or an LF on its own; the box shows each as a
    // picture of its byte, in the windows' own font, and that must not stop the user editing
    // the rest.
    auto *postal = static_cast<PostalTextBox *>(boxNamed("PostalText"));
    postal->activateWindow();
    postal->setFocus();
    postal->setStoredText("1 Main St\rTown\nShire");
    postal->moveCursor(QTextCursor::End);
    QTest::keyClicks(postal, "xyz");
    QTest::keyClick(postal, Qt::Key_Return);
    paste(postal, "Land");
    QCOMPARE(postal->storedText(), QString("1 Main St\rTown\nShirexyz\r\nLand"));
    QVERIFY(!QToolTip::isVisible());

    // The pictures themselves, typed or pasted, are characters the book cannot hold.
    for (const QChar picture : {PostalTextBox::LoneCr, PostalTextBox::LoneLf}) {
        typeCharacter(postal, picture);
        QVERIFY(QToolTip::text().contains(picture));
        QToolTip::hideText();
        paste(postal, QString("a") + picture);
        QCOMPARE(postal->storedText(), QString("1 Main St\rTown\nShirexyz\r\nLand"));
        QToolTip::hideText();
    }
}

void TestStorableText::otherScriptsGoInAsTheirLatinSpelling_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("stored");  // null: refused, the box as it was
    QTest::addColumn<QString>("tip");     // what the tip beside the box holds
    for (const QString box : {"LastNameText", "FirstNameText", "PostalText", "DynamicText0"}) {
        // Typed a letter at a time, as a keyboard of the script sends them.
        QTest::addRow("%s, Greek typed", qPrintable(box)) << box << false << QString::fromUtf8("\u03a0\u03b1\u03c0\u03ac")
                                                         << QString::fromUtf8("Pap\u00e1")
                                                         << QString::fromUtf8("\u201c\u03a0\u03b1\u03c0\u03ac\u201d is stored as \u201cPap\u00e1\u201d");
        // Each letter spells the whole word again: "\u03bf\u03c5" is "ou", as pasted.
        QTest::addRow("%s, Greek name typed", qPrintable(box)) << box << false
            << QString::fromUtf8("\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2")
            << QString::fromUtf8("Papad\u00f3poulos")
            << QString::fromUtf8("\u201c\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2\u201d is stored as \u201cPapad\u00f3poulos\u201d");
        QTest::addRow("%s, Cyrillic typed", qPrintable(box)) << box << false << QString::fromUtf8("\u041f\u0451\u0442\u0440")
                                                            << QString::fromUtf8("P\u00ebtr")
                                                            << QString::fromUtf8("\u201c\u041f\u0451\u0442\u0440\u201d is stored as \u201cP\u00ebtr\u201d");
        QTest::addRow("%s, Chinese typed", qPrintable(box)) << box << false << QString::fromUtf8("\u674e")
                                                           << QString() << QString::fromUtf8("U+674E");
        QTest::addRow("%s, mixed Greek pasted", qPrintable(box)) << box << true
            << QString::fromUtf8("N\u00edkos \u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2")
            << QString::fromUtf8("N\u00edkos Papad\u00f3poulos")
            << QString::fromUtf8("\u201c\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2\u201d is stored as \u201cPapad\u00f3poulos\u201d");
        QTest::addRow("%s, Cyrillic pasted", qPrintable(box)) << box << true
            << QString::fromUtf8("\u041c\u0430\u0440\u0438\u044f \u0418\u0432\u0430\u043d\u043e\u0432\u0430")
            << QString::fromUtf8("Mari\u00e2 Ivanova")
            << QString::fromUtf8("\u201c\u041c\u0430\u0440\u0438\u044f \u0418\u0432\u0430\u043d\u043e\u0432\u0430\u201d is stored as \u201cMari\u00e2 Ivanova\u201d");
        QTest::addRow("%s, Chinese pasted", qPrintable(box)) << box << true << QString::fromUtf8("\u674e\u5c0f\u9f99")
                                                            << QString() << QString::fromUtf8("U+674E");
        // A byte Windows-1252 leaves undefined, as a control character of its code: no character.
        QTest::addRow("%s, undefined byte pasted", qPrintable(box)) << box << true << QStringLiteral("Ren\u008De")
                                                                   << QString() << QStringLiteral("U+008D");
    }
}

// A Greek or Russian user types or pastes a name in their own script: the box stores the Latin
// spelling that the import gives, and the tip says what was stored. Chinese has no spelling a
// reader would know, and is refused as before.
void TestStorableText::otherScriptsGoInAsTheirLatinSpelling()
{
    QFETCH(QString, box);
    QFETCH(bool, pasted);
    QFETCH(QString, input);
    QFETCH(QString, stored);
    QFETCH(QString, tip);
    QWidget *widget = boxNamed(box);
    QVERIFY(widget);
    widget->activateWindow();
    widget->setFocus();
    if (pasted) {
        paste(widget, input);
    } else {
        for (const QChar c : input)
            typeCharacter(widget, QString(c));
    }
    QCOMPARE(textOf(widget), stored.isNull() ? QString() : stored);
    QVERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(tip), qPrintable(QToolTip::text()));
}

QTEST_MAIN(TestStorableText)
#include "tst_storabletext.moc"
