// A server's card patched with one field edited in the book: the bytes that go back, compared
// with a card written out by hand.

#include "sync/cardtext.h"

#include "exchange/exchangeperson.h"

#include <QtTest>

// Each data row gives a server's card, one field name and its new value, and the exact bytes that
// patching must produce.
class TestCardText : public QObject
{
    Q_OBJECT

private slots:
    void patchedCard_data();
    void patchedCard();
    void aServersNamesCarryNoControls_data();
    void aServersNamesCarryNoControls();
};

namespace {

// Rows are written with bare LF and turned into CR LF here; input must not already hold CR, or it
// would be doubled.
QByteArray lines(const QByteArray &text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

} // namespace

void TestCardText::patchedCard_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");

    // Shared start for the vCard 3.0 rows; the first row uses its own 2.1 card.
    const QByteArray head = "BEGIN:VCARD\nVERSION:3.0\nUID:u1\nFN:Anna Smith\nN:Smith;Anna;;;\n";
    // The quoted-printable value is joined across its soft line breaks and replaced whole, and the
    // ENCODING parameter goes since the new value is written plain.
    QTest::newRow("quoted-printable with soft line breaks")
        << lines("BEGIN:VCARD\nVERSION:2.1\nUID:u1\nN:Smith;Anna\nEMAIL;INTERNET;ENCODING=QUOTED-PRINTABLE:anna.with.a.very.long=\n"
                 ".address=\n@example.org\nTEL:1\nEND:VCARD\n")
        << "Email" << "anna@new.example"
        << lines("BEGIN:VCARD\nVERSION:2.1\nUID:u1\nN:Smith;Anna\nEMAIL;INTERNET:anna@new.example\nTEL:1\nEND:VCARD\n");
    // The EMAIL with PREF among its TYPE values is the one changed; the first EMAIL stays as it
    // was.
    QTest::newRow("the preferred e-mail, not the first")
        << lines(head + "EMAIL;TYPE=WORK:anna@work.example\nEMAIL;TYPE=HOME,PREF:anna@home.example\nEND:VCARD\n")
        << "Email" << "anna@new.example"
        << lines(head + "EMAIL;TYPE=WORK:anna@work.example\nEMAIL;TYPE=HOME,PREF:anna@new.example\nEND:VCARD\n");
    // Same rule for TEL with a PREF=1 parameter instead of a PREF type.
    QTest::newRow("the preferred telephone, not the first")
        << lines(head + "TEL;TYPE=WORK:111\nTEL;PREF=1;TYPE=CELL:222\nEND:VCARD\n")
        << "Telephone" << "333"
        << lines(head + "TEL;TYPE=WORK:111\nTEL;PREF=1;TYPE=CELL:333\nEND:VCARD\n");
    // A value=uri telephone keeps its "tel:" prefix and only the number changes.
    QTest::newRow("a telephone as a tel: URI")
        << lines(head + "TEL;VALUE=uri;TYPE=cell:tel:+44-20-7946-0000\nEND:VCARD\n")
        << "Telephone" << "+44-20-7946-0999"
        << lines(head + "TEL;VALUE=uri;TYPE=cell:tel:+44-20-7946-0999\nEND:VCARD\n");
    // Emptying the field keeps the line and its X-CAPTION parameter, with an empty value.
    QTest::newRow("an emptied captioned user field keeps its caption")
        << lines(head + "X-TOLLIMER-USERDEF1;X-CAPTION=Birthday:1 May\nEND:VCARD\n")
        << "UserDef1" << ""
        << lines(head + "X-TOLLIMER-USERDEF1;X-CAPTION=Birthday:\nEND:VCARD\n");
}

void TestCardText::patchedCard()
{
    QFETCH(QByteArray, card);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    // A pointer to a PersonRecord member, null for an unknown field name, so QVERIFY catches a
    // misspelt row.
    const CardText::Member member = CardText::fieldNamed(field);
    QVERIFY(member);
    std::optional<PersonRecord> person = CardText::mapped(card);
    QVERIFY(person);
    // The new value is padded to the width the mapped field already has, as stored fields are
    // fixed width.
    const qsizetype width = (person.value().*member).size();
    person.value().*member = fixedWidth(value, int(width));
    // Only the one changed member is listed, so every other line of the card must come back byte
    // for byte.
    QCOMPARE(CardText::patch(card, *person, {member}, QString()), expected);
}

void TestCardText::aServersNamesCarryNoControls_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("email");
    const QByteArray head = "BEGIN:VCARD\nVERSION:3.0\nUID:u1\n";
    // ESC and BEL are dropped and the printable rest kept, giving "Ev[31mil"; the key is "Last,
    // First".
    QTest::newRow("a terminal escape and a bell in the names")
        << lines(head + "N:Ev\x1b[31mil\x07;Bob;;;\nEMAIL:bob@example.org\nEND:VCARD\n") << "Ev[31mil, Bob"
        << "bob@example.org";
    // The escaped "\n" inside N becomes a space rather than a line break.
    QTest::newRow("a line break in a name")
        << lines(head + "N:Smith\\nJones;Anna;;;\nEMAIL:anna@example.org\nEND:VCARD\n") << "Smith Jones, Anna"
        << "anna@example.org";
    // NUL and BEL vanish from the address, which then reads as a plain e-mail.
    QTest::newRow("a NUL and a bell in the e-mail")
        << lines(head + "N:Smith;Anna;;;\nEMAIL:an" + QByteArray(1, '\0') + "na@exam\x07ple.org\nEND:VCARD\n")
        << "Smith, Anna" << "anna@example.org";
}

// What a server's card names goes into single-line fields without a control character: the
// list and the tool print one person a line, and no escape reaches a terminal.
void TestCardText::aServersNamesCarryNoControls()
{
    QFETCH(QByteArray, card);
    QFETCH(QString, key);
    QFETCH(QString, email);
    const std::optional<PersonRecord> person = CardText::mapped(card);
    QVERIFY(person);
    QCOMPARE(person->key(), key);
    // Compared trimmed, so spaces padding the stored field don't count.
    QCOMPARE(person->Email.trimmed(), email);
    for (const QString &field : {person->FullName, person->LastName, person->FirstName, person->Email}) {
        for (const QChar c : field)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(field));
    }
}

QTEST_GUILESS_MAIN(TestCardText)
#include "tst_cardtext.moc"
