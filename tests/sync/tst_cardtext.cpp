// A server's card patched with one field edited in the book: the bytes that go back, compared
// with a card written out by hand.

#include "sync/cardtext.h"

#include "exchange/exchangeperson.h"

#include <QtTest>

class TestCardText : public QObject
{
    Q_OBJECT

private slots:
    void patchedCard_data();
    void patchedCard();
};

namespace {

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

    const QByteArray head = "BEGIN:VCARD\nVERSION:3.0\nUID:u1\nFN:Anna Smith\nN:Smith;Anna;;;\n";
    QTest::newRow("quoted-printable with soft line breaks")
        << lines("BEGIN:VCARD\nVERSION:2.1\nUID:u1\nN:Smith;Anna\nEMAIL;INTERNET;ENCODING=QUOTED-PRINTABLE:anna.with.a.very.long=\n"
                 ".address=\n@example.org\nTEL:1\nEND:VCARD\n")
        << "Email" << "anna@new.example"
        << lines("BEGIN:VCARD\nVERSION:2.1\nUID:u1\nN:Smith;Anna\nEMAIL;INTERNET:anna@new.example\nTEL:1\nEND:VCARD\n");
    QTest::newRow("the preferred e-mail, not the first")
        << lines(head + "EMAIL;TYPE=WORK:anna@work.example\nEMAIL;TYPE=HOME,PREF:anna@home.example\nEND:VCARD\n")
        << "Email" << "anna@new.example"
        << lines(head + "EMAIL;TYPE=WORK:anna@work.example\nEMAIL;TYPE=HOME,PREF:anna@new.example\nEND:VCARD\n");
    QTest::newRow("the preferred telephone, not the first")
        << lines(head + "TEL;TYPE=WORK:111\nTEL;PREF=1;TYPE=CELL:222\nEND:VCARD\n")
        << "Telephone" << "333"
        << lines(head + "TEL;TYPE=WORK:111\nTEL;PREF=1;TYPE=CELL:333\nEND:VCARD\n");
    QTest::newRow("a telephone as a tel: URI")
        << lines(head + "TEL;VALUE=uri;TYPE=cell:tel:+44-20-7946-0000\nEND:VCARD\n")
        << "Telephone" << "+44-20-7946-0999"
        << lines(head + "TEL;VALUE=uri;TYPE=cell:tel:+44-20-7946-0999\nEND:VCARD\n");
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
    const CardText::Member member = CardText::fieldNamed(field);
    QVERIFY(member);
    std::optional<PersonRecord> person = CardText::mapped(card);
    QVERIFY(person);
    const qsizetype width = (person.value().*member).size();
    person.value().*member = fixedWidth(value, int(width));
    QCOMPARE(CardText::patch(card, *person, {member}, QString()), expected);
}

QTEST_GUILESS_MAIN(TestCardText)
#include "tst_cardtext.moc"
