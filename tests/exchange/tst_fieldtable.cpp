/*
 * Puts a value into one person field at a time and checks that it comes back unchanged through
 * vCard 4 and 3, a vCard 2.1 rewrite, CSV, and the sync card text, both as a new card and as a
 * patch over another card. It also checks that a search finds the value only while the header
 * shows that field. personWith builds the record every path must reproduce, and backIntoBook
 * refits what a reader returns so the two can be compared. A second data-driven test checks which
 * value kind a header caption names.
 */
#include "exchange/csvformat.h"
#include "exchange/vcard.h"
#include "storage/fieldtable.h"
#include "storage/keyorder.h"
#include "storage/personsearch.h"
#include "sync/cardtext.h"

#include <QtTest>

namespace {

// A person whose only value, besides a name, is in `field`: what each path must bring back.
PersonRecord personWith(const PersonField &field, const QString &value)
{
    PersonRecord p;
    // Every field is first blanked to its width, so the result differs from an empty record only
    // in the tested field and the name.
    for (const PersonField &f : personFields())
        p.*f.member = fixedWidth(QString(), f.width());
    QString last = QStringLiteral("Base");
    QString first = QStringLiteral("Person");
    if (field.id == FieldId::FullName) {
        // The value is split at its first space: "Quirinus Ölmann" gives last "Quirinus" and first
        // "Ölmann", so the full name is rebuilt as "Quirinus, Ölmann".
        last = value.section(QLatin1Char(' '), 0, 0);
        first = value.section(QLatin1Char(' '), 1);
    } else if (field.id == FieldId::LastName) {
        last = value;
    } else if (field.id == FieldId::FirstName) {
        first = value;
    } else {
        p.*field.member = fixedWidth(value, field.width());
    }
    // The name fields are written for every field tested, keeping the three of them consistent
    // with each other.
    p.LastName = fixedWidth(last, BookFormat::LastName.size);
    p.FirstName = fixedWidth(first, BookFormat::FirstName.size);
    p.FullName = fixedWidth(last + QStringLiteral(", ") + first, BookFormat::FullName.size);
    return p;
}

PersonRecord backIntoBook(const ExchangeRead &read)
{
    // A read that yields no person or several gives an empty record, which then fails the
    // comparison.
    if (read.persons.size() != 1)
        return {};
    QStringList changes;
    // Only the fitted record matters here; the list of changes fitPerson reports is dropped.
    return fitPerson(read.persons.first(), changes);
}

// vCard 2.1 as older phones write it: every value quoted-printable in UTF-8.
QByteArray asVCard21(const QByteArray &card30)
{
    QByteArray unfolded = card30;
    // Removing CRLF plus a space joins folded continuation lines, so each property sits on one
    // line before it is re-encoded.
    unfolded.replace("\r\n ", "");
    QByteArray out;
    for (const QByteArray &line : unfolded.split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.isEmpty())
            continue;
        // The first colon separates the property name and parameters from the value; BEGIN, END
        // and VERSION lines never use it.
        const qsizetype colon = text.indexOf(':');
        if (text.startsWith("BEGIN") || text.startsWith("END")) {
            out += text + "\r\n";
        } else if (text.startsWith("VERSION")) {
            out += "VERSION:2.1\r\n";
        } else {
            out += text.first(colon) + ";ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:";
            for (const char c : text.mid(colon + 1))
                out += "=" + QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0');
            out += "\r\n";
        }
    }
    return out;
}

} // namespace

class TestFieldTable : public QObject
{
    Q_OBJECT

private slots:
    void valueSurvivesEveryPath_data();
    void valueSurvivesEveryPath();
    void captionsNameKinds_data();
    void captionsNameKinds();
};

void TestFieldTable::valueSurvivesEveryPath_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    for (const PersonField &field : personFields()) {
        // Multi-line fields get a CRLF inside the value, so line breaks must survive every path.
        const QString value = field.singleLine ? QStringLiteral("Quirinus \u00d6lmann")
                                               : QStringLiteral("Quirinus \u00d6lmann 4\r\nK\u00f8benhavn");
        QTest::newRow(field.name) << int(field.id) << value;
    }
}

void TestFieldTable::valueSurvivesEveryPath()
{
    QFETCH(int, field);
    QFETCH(QString, value);
    const PersonField &row = fieldOf(FieldId(field));
    const PersonRecord person = personWith(row, value);
    // All three captions are empty and shared by every path.
    const std::array<QString, 3> captions;

    for (const VCard::Version version : {VCard::Version::V4, VCard::Version::V3}) {
        QByteArray card;
        VCard::appendCard(card, person, captions, version);
        QCOMPARE(backIntoBook(VCard::read(card)), person);
        // The 2.1 rewrite is made only from the version 3 card.
        if (version == VCard::Version::V3)
            QCOMPARE(backIntoBook(VCard::read(asVCard21(card))), person);
    }

    QByteArray table;
    CsvFormat::appendHeader(table, captions);
    CsvFormat::appendPerson(table, person);
    QCOMPARE(backIntoBook(CsvFormat::read(table, captions)), person);

    // A new card, and a card of someone else's values patched with the mapped fields.
    const QByteArray card = CardText::newCard(person, captions, QStringLiteral("uid-1"));
    // value_or makes a card that fails to map compare as an empty record.
    QCOMPARE(CardText::mapped(card).value_or(PersonRecord()), person);
    const QByteArray other = CardText::newCard(personWith(fieldOf(FieldId::Postal), QStringLiteral("Elsewhere")), captions,
                                               QStringLiteral("uid-2"));
    // Patching every mapped field must overwrite the other card's "Elsewhere" postal value, so the
    // patched card maps back to person.
    const QList<CardText::Member> mapped(CardText::mappedFields().begin(), CardText::mappedFields().end());
    QCOMPARE(CardText::mapped(CardText::patch(other, person, mapped, {})).value_or(PersonRecord()), person);

    // Found while the header shows the field; a field without a flag is always shown.
    BookHeader shown = BookHeader::newBook();
    for (const PersonField &f : personFields()) {
        if (f.show)
            shown.*f.show = 1;
    }
    // Only the tested field's flag is cleared; a field with no flag has nothing to clear.
    BookHeader hidden = shown;
    if (row.show)
        hidden.*row.show = 0;
    const QByteArray slot = encodePerson(person);
    // The search text is the field's first line, for example "Quirinus Ölmann 4" for a multi-line
    // value.
    const QString text = fieldText(person.*row.member).section(QLatin1Char('\r'), 0, 0);
    const QCollator collator = KeyOrder::addressBookCollator();
    QVERIFY(PersonSearch(text, PersonSearch::shownFields(shown), collator).matches(slot));
    QCOMPARE(PersonSearch(text, PersonSearch::shownFields(hidden), collator).matches(slot), row.show == nullptr);
}

QTEST_GUILESS_MAIN(TestFieldTable)
// A caption names the kind of value its field takes, in the languages headers are read in; one
// that names another field, or a web page, names none.
void TestFieldTable::captionsNameKinds_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("kind");  // empty: none
    QTest::newRow("Mobile") << "Mobile" << "mobile";
    QTest::newRow("Handy") << "Handy" << "mobile";
    QTest::newRow("Cell phone") << "Cell phone" << "mobile";
    QTest::newRow("Russian mobile") << QStringLiteral("\u041C\u043E\u0431\u0438\u043B\u044C\u043D\u044B\u0439") << "mobile";
    QTest::newRow("a work fax is a fax") << "Work fax" << "fax";
    QTest::newRow("Pager") << "Pager" << "pager";
    QTest::newRow("Work") << "Work" << "work";
    QTest::newRow("Telefon privat") << "Telefon privat" << "home";
    QTest::newRow("Firma") << "Firma" << "company";
    QTest::newRow("Geburtstag") << "Geburtstag" << "birthday";
    QTest::newRow("a work e-mail") << "Work e-mail" << "";
    QTest::newRow("a home page") << "Homepage" << "";
    QTest::newRow("a private address") << "Privatadresse" << "";
    QTest::newRow("blank") << "   " << "";
    QTest::newRow("no kind") << "Notes" << "";
}

void TestFieldTable::captionsNameKinds()
{
    QFETCH(QString, caption);
    QFETCH(QString, kind);
    // A negative result means the caption names no kind, which is compared as the empty string of
    // the data rows.
    const int found = kindNamedBy(normalizedName(caption));
    QCOMPARE(found < 0 ? QString() : QString::fromLatin1(valueKinds().at(found).name), kind);
}

#include "tst_fieldtable.moc"
