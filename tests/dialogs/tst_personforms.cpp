/*
 * Checks the add, change and view person dialogs built over a BookModule whose header flags decide
 * which optional rows appear. A data-driven test runs each flag case through all three form kinds
 * and checks the rows shown, their captions and positions, and how far the dialog grew. Further
 * tests check three things: the change and view forms show CurrentPerson's values trimmed while
 * the add form starts empty, the view form refuses typing and closes on Escape or Return, and each
 * new dialog is laid out from the header again, whatever an earlier one held.
 */
#include "dialogs/changeform.h"
#include "dialogs/editform.h"
#include "dialogs/viewpersonform.h"
#include "storage/bookmodule.h"
#include "testsupport.h"
#include "ui/twips.h"

#include <QLabel>
#include <QLineEdit>
#include "dialogs/storabletext.h"
#include <QPushButton>
#include <QtTest>

namespace {

// Flags in the order the header stores them: postal, e-mail, telephone, user 1, user 2, user 3.
using Flags = QList<int>;

// Reads six entries of flags by index, so the list must hold at least six. Every caption is padded
// to 60 characters with fixedWidth. The leading spaces of the second caption stay in the text the
// dialogs show, as the data rows expect.
BookHeader headerWith(const Flags &flags)
{
    BookHeader h;
    h.ShowPostal = qint16(flags[0]);
    h.ShowEmail = qint16(flags[1]);
    h.ShowTelephone = qint16(flags[2]);
    h.ShowUserDef1 = qint16(flags[3]);
    h.ShowUserDef2 = qint16(flags[4]);
    h.ShowUserDef3 = qint16(flags[5]);
    h.UserDef1Caption = fixedWidth("Birthday", 60);
    h.UserDef2Caption = fixedWidth("  Nickname", 60);
    h.UserDef3Caption = fixedWidth("", 60);
    return h;
}

// Leading spaces in the last name, full name, postal address and telephone, together with the
// fixedWidth padding, let changeAndViewFillTrimmedValues require trimmed values. The address holds
// a CRLF between its two lines.
PersonRecord samplePerson()
{
    PersonRecord p;
    p.LastName = fixedWidth("  Smith", 120);
    p.FirstName = fixedWidth("Anna", 120);
    p.FullName = fixedWidth("  Smith, Anna", 240);
    p.Postal = fixedWidth("  1 Road\r\nTown", 240);
    p.Email = fixedWidth("anna@example.org", 120);
    p.Telephone = fixedWidth(" 555-1", 120);
    p.UserDef1 = fixedWidth("1 May", 120);
    p.UserDef2 = fixedWidth("Annie", 120);
    p.UserDef3 = fixedWidth("Sister", 120);
    return p;
}

// Any kind other than the two named gives a ViewPersonForm, the one kind built without message
// boxes.
std::unique_ptr<PersonForm> makeForm(const QString &kind, BookModule &book, MessageBoxes &messages)
{
    if (kind == "EditForm")
        return std::make_unique<EditForm>(book, messages);
    if (kind == "ChangeForm")
        return std::make_unique<ChangeForm>(book, messages);
    return std::make_unique<ViewPersonForm>(book);
}

const QStringList AllForms = {"EditForm", "ChangeForm", "ViewPersonForm"};
// Each form's width in twips; the size check expects it unchanged however many rows are shown.
const QMap<QString, int> DesignWidth = {{"EditForm", 5760}, {"ChangeForm", 5775}, {"ViewPersonForm", 5385}};

} // namespace

class TestPersonForms : public QObject
{
    Q_OBJECT

private slots:
    void optionalRowsFollowTheHeader_data();
    void optionalRowsFollowTheHeader();
    void changeAndViewFillTrimmedValues();
    void viewIsReadOnly();
    void eachOpeningStartsFromTheDesign();
};

// Captions are listed in row order: telephone, then e-mail, then the user fields, even though the
// flags come as postal, e-mail, telephone. Postal never takes a row of its own and is checked
// through the last column.
void TestPersonForms::optionalRowsFollowTheHeader_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<Flags>("flags");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<bool>("postal");

    const QString birthday = fixedWidth("Birthday", 60);
    const QString nickname = fixedWidth("  Nickname", 60);
    const QString blank = QString(60, ' ');
    for (const QString &form : AllForms) {
        // Names each row after the form and the case and streams the form into the first column;
        // the returned QTestData takes the remaining columns.
        auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", qPrintable(form), name) << form; };
        row("no field") << Flags{0, 0, 0, 0, 0, 0} << QStringList() << false;
        row("telephone only") << Flags{0, 0, 1, 0, 0, 0} << QStringList{"Telephone:"} << false;
        row("e-mail only") << Flags{0, 1, 0, 0, 0, 0} << QStringList{"EMail Address:"} << false;
        row("user 1 only") << Flags{0, 0, 0, 1, 0, 0} << QStringList{birthday} << false;
        row("user 2 only") << Flags{0, 0, 0, 0, 1, 0} << QStringList{nickname} << false;
        row("user 3 only, blank caption") << Flags{0, 0, 0, 0, 0, 1} << QStringList{blank} << false;
        row("all five and postal") << Flags{1, 1, 1, 1, 1, 1}
                                   << QStringList{"Telephone:", "EMail Address:", birthday, nickname, blank}
                                   << true;
        row("user 2 and 3") << Flags{0, 0, 0, 0, 1, 1} << QStringList{nickname, blank} << false;
        row("postal hidden, telephone shown") << Flags{0, 0, 1, 0, 0, 0} << QStringList{"Telephone:"} << false;
        // Any nonzero flag counts as shown: 7 shows the postal box and -1 shows user field 1.
        row("a flag of 7 shows") << Flags{7, 0, 0, -1, 0, 0} << QStringList{birthday} << true;
    }
}

void TestPersonForms::optionalRowsFollowTheHeader()
{
    QFETCH(QString, form);
    QFETCH(Flags, flags);
    QFETCH(QStringList, captions);
    QFETCH(bool, postal);

    BookModule book;
    book.Header = headerWith(flags);
    FakeMessageBoxes messages;
    const auto dialog = makeForm(form, book, messages);

    // rowCount counts only the shown optional rows; the postal box is checked apart, hidden or
    // not.
    QCOMPARE(dialog->rowCount(), captions.size());
    QCOMPARE(dialog->PostalText()->isHidden(), !postal);
    QCOMPARE(dialog->PostalCaption()->isHidden(), !postal);
    for (int n = 0; n < captions.size(); ++n) {
        QCOMPARE(dialog->DynamicCaption(n)->text(), captions[n]);
        QVERIFY(!dialog->DynamicCaption(n)->isHidden());
        QVERIFY(!dialog->DynamicText(n)->isHidden());
        // Row n sits 1800 + 350·n twips from the top, caption and box alike: row 2 is at 2500
        // twips.
        QCOMPARE(dialog->DynamicText(n)->y(), Twips::toPixels(1800 + 350 * n));
        QCOMPARE(dialog->DynamicCaption(n)->y(), Twips::toPixels(1800 + 350 * n));
        QCOMPARE(dialog->DynamicText(n)->objectName(), QStringLiteral("DynamicText%1").arg(n));
    }
    // Only as many boxes exist as rows, with at least one. For three rows box 3 is null; with no
    // rows box 0 still exists but is hidden.
    QCOMPARE(dialog->DynamicText(qMax(1, int(captions.size()))), nullptr);
    if (captions.isEmpty())
        QVERIFY(dialog->DynamicText(0)->isHidden());
    // The height grows 350 twips for each row past the first: 2175 for none or one row, and 2175 +
    // 700 = 2875 for three.
    const int grown = 350 * qMax(0, int(captions.size()) - 1);
    QCOMPARE(dialog->size(), Twips::size(DesignWidth[form], 2175 + grown));
}

void TestPersonForms::changeAndViewFillTrimmedValues()
{
    BookModule book;
    // Shows postal, e-mail, telephone and user 2, so the rows below are telephone, e-mail and user
    // 2 in that order.
    book.Header = headerWith({1, 1, 1, 0, 1, 0});
    book.CurrentPerson = samplePerson();
    FakeMessageBoxes messages;
    for (const QString &form : {QString("ChangeForm"), QString("ViewPersonForm")}) {
        const auto dialog = makeForm(form, book, messages);
        QCOMPARE(dialog->LastNameText()->text(), QString("Smith"));
        QCOMPARE(dialog->FirstNameText()->text(), QString("Anna"));
        // Shown with the text box's own line breaks.
        QCOMPARE(dialog->PostalText()->toPlainText(), QString("1 Road\nTown"));
        QCOMPARE(dialog->DynamicText(0)->text(), QString("555-1"));
        QCOMPARE(dialog->DynamicText(1)->text(), QString("anna@example.org"));
        QCOMPARE(dialog->DynamicText(2)->text(), QString("Annie"));
    }
    // The add dialog starts empty whatever CurrentPerson holds.
    EditForm add(book, messages);
    QVERIFY(add.LastNameText()->text().isEmpty());
    QVERIFY(add.PostalText()->toPlainText().isEmpty());
    QVERIFY(add.DynamicText(0)->text().isEmpty());
}

void TestPersonForms::viewIsReadOnly()
{
    BookModule book;
    book.Header = headerWith({1, 1, 1, 1, 1, 1});
    book.CurrentPerson = samplePerson();
    ViewPersonForm view(book);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QList<QLineEdit *> boxes{view.LastNameText(), view.FirstNameText()};
    for (int n = 0; n < view.rowCount(); ++n)
        boxes.append(view.DynamicText(n));
    for (QLineEdit *box : boxes) {
        const QString before = box->text();
        QTest::keyClicks(box, "typed");
        QCOMPARE(box->text(), before);
        // Typing leaves each read-only box as it was, and no box has a frame.
        QVERIFY(!box->hasFrame());
    }
    QTest::keyClicks(view.PostalText(), "typed");
    QCOMPARE(view.PostalText()->toPlainText(), QString("1 Road\nTown"));
    // Enter and Escape both close the box.
    QTest::keyClick(&view, Qt::Key_Escape);
    QVERIFY(!view.isVisible());
    // Escape hid the dialog, so it is shown again before Return is tried. In the postal box Return
    // closes the dialog instead of breaking the line.
    view.show();
    QTest::keyClick(view.PostalText(), Qt::Key_Return);
    QVERIFY(!view.isVisible());
}

void TestPersonForms::eachOpeningStartsFromTheDesign()
{
    BookModule book;
    book.Header = headerWith({0, 1, 1, 1, 0, 0});
    FakeMessageBoxes messages;
    {
        EditForm first(book, messages);
        // The flags for e-mail, telephone and user 1 give three rows.
        QCOMPARE(first.rowCount(), 3);
        QTest::keyClicks(first.LastNameText(), "Typed");
    }
    // Only user 3 is shown here. The second dialog must have one row, no box 1 left over from the
    // first dialog's three, and an empty last name despite the typing above. Its size must be the
    // design size, 5760 by 2175 twips.
    book.Header = headerWith({0, 0, 0, 0, 0, 1});
    EditForm second(book, messages);
    QCOMPARE(second.rowCount(), 1);
    QCOMPARE(second.DynamicText(1), nullptr);
    QVERIFY(second.LastNameText()->text().isEmpty());
    QCOMPARE(second.size(), Twips::size(5760, 2175));
}

QTEST_MAIN(TestPersonForms)
#include "tst_personforms.moc"
