// The same fifty people from three places, as a user's book holds them after importing a phone's
// cards and a mail program's CSV and syncing with a server another device filled: every one of
// them is found as one group of three, and no two of them are proposed as one.

#include "bookbytes.h"
#include "exchange/bookexchange.h"
#include "storage/bookmodule.h"
#include "storage/duplicatefinder.h"
#include "storage/keyorder.h"
#include "storage/personsearch.h"

#include <QHash>
#include <QtTest>

namespace {

struct Someone {
    QString last;
    QString first;
};

// Fifty people, among them namesakes' relatives (two Smiths, two Webers) and names with
// letters other programs spell differently.
QList<Someone> people()
{
    const QStringList lasts = {"M\u00fcller", "Lef\u00e8vre", "Smith", "Smith", "Wei\u00df", "Jones", "\u00d8stergaard",
                               "Brown", "Weber", "Weber", "Garc\u00eda", "Nowak", "Rossi", "Dubois", "Jensen",
                               "Nieminen", "Kov\u00e1cs", "Horvat", "Popescu", "Novak", "Papadopoulos", "Silva",
                               "Santos", "Fischer", "Schr\u00f6der", "Becker", "Hoffmann", "Sch\u00e4fer", "Koch",
                               "Richter", "Klein", "Wolf", "Neumann", "Schwarz", "Zimmermann", "Braun", "Kr\u00fcger",
                               "Hofmann", "Hartmann", "Lange", "Schmitt", "Werner", "Krause", "Meier", "Lehmann",
                               "Schmid", "Schulze", "Maier", "K\u00f6hler", "Herrmann"};
    const QStringList firsts = {"J\u00fcrgen", "H\u00e9l\u00e8ne", "John", "Jane", "Ute", "Bob", "S\u00f8ren", "Amy",
                                "Jan", "Eva", "Luc\u00eda", "Piotr", "Giulia", "Chlo\u00e9", "Mette", "Aino", "Zolt\u00e1n",
                                "Ivana", "Andrei", "Petra", "Nikos", "Ana", "Jo\u00e3o", "Lena", "Bj\u00f6rn", "Tim",
                                "Marie", "Jens", "Anke", "Ralf", "Sina", "Olaf", "Nina", "Kai", "Tom", "Ida", "G\u00fcnter",
                                "Lea", "Uwe", "Paul", "Emma", "Max", "Lina", "Finn", "Mia", "Noah", "Leni", "Ben",
                                "J\u00f6rg", "Rosa"};
    QList<Someone> all;
    for (qsizetype i = 0; i < lasts.size(); ++i)
        all.append({lasts.at(i), firsts.at(i)});
    return all;
}

QString email(int i)
{
    return QStringLiteral("person%1@mail.example").arg(i);
}

QString mobile(int i)
{
    return QStringLiteral("+49 171 %1").arg(5550000 + i);
}

// A name as a mail program's export of a typist's list spells it: German letters written out,
// accents dropped, initials, first and last swapped, capitals.
QString spelledOut(const QString &name)
{
    QString out = name;
    out.replace(u'\u00fc', QLatin1String("ue")).replace(u'\u00f6', QLatin1String("oe")).replace(u'\u00e4', QLatin1String("ae"));
    out.replace(u'\u00df', QLatin1String("ss"));
    QString plain;
    for (const QChar c : out.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing)
            plain += c;
    }
    return plain == name ? name.toUpper() : plain;
}

QByteArray phoneCards()
{
    QByteArray cards;
    const QList<Someone> all = people();
    for (int i = 0; i < all.size(); ++i) {
        cards += QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:%1;%2;;;\r\nFN:%2 %1\r\nTEL;TYPE=CELL:%3\r\nEND:VCARD\r\n")
                     .arg(all.at(i).last, all.at(i).first, mobile(i))
                     .toUtf8();
    }
    return cards;
}

// The mail program's CSV; five of them share the switchboard's number.
QByteArray mailProgramCsv()
{
    QByteArray csv = "First Name,Last Name,E-mail Address,Business Phone\r\n";
    const QList<Someone> all = people();
    for (int i = 0; i < all.size(); ++i) {
        QString last = all.at(i).last;
        QString first = all.at(i).first;
        switch (i % 4) {
        case 0: last = spelledOut(last); first = spelledOut(first); break;
        case 1: first = first.left(1) + u'.'; break;
        case 2: std::swap(last, first); break;
        default: last = spelledOut(last); break;
        }
        const QString phone = i >= 10 && i < 15 ? QStringLiteral("+49 30 9999000") : QString();
        csv += QStringLiteral("%1,%2,%3,%4\r\n").arg(first, last, email(i).toUpper(), phone).toUtf8();
    }
    return csv;
}

// The server's cards, as the sync brings them in beside the phone's: " (2)" tells the keys apart.
QList<PersonRecord> serverCards()
{
    QList<PersonRecord> cards;
    const QList<Someone> all = people();
    for (int i = 0; i < all.size(); ++i) {
        PersonRecord card = personRecord(all.at(i).last, all.at(i).first + QStringLiteral(" (2)"),
                                         QStringLiteral("0171 %1").arg(5550000 + i));
        card.Email = fixedWidth(email(i), BookFormat::Email.size);
        cards.append(card);
    }
    return cards;
}

} // namespace

class TestDuplicateSources : public QObject
{
    Q_OBJECT

private slots:
    void everyPersonIsOneGroupOfThree();
};

void TestDuplicateSources::everyPersonIsOneGroupOfThree()
{
    QTemporaryDir dir;
    BookModule book;
    book.BookPath = dir.filePath(QStringLiteral("Friends.TLM"));
    QCOMPARE(book.SaveHeader(BookHeader::newBook()).kind, BookOutcome::Done);
    QVERIFY(!book.LoadHeader());
    BookHeader header = book.Header;
    header.ShowTelephone = 1;
    QCOMPARE(book.SaveHeader(header).kind, BookOutcome::Done);
    const BookExchange::Summary summary = BookExchange::importPersons(
        book, {{"phone.vcf", phoneCards(), BookExchange::Format::VCard, {}}, {"mail.csv", mailProgramCsv(), BookExchange::Format::Csv, {}}}, false);
    QCOMPARE(summary.added, 100);
    QCOMPARE(book.AddPersons(serverCards()).kind, BookOutcome::Done);

    const QCollator collator = KeyOrder::addressBookCollator();
    QList<DuplicateFinder::Person> persons;
    QVERIFY(!book.SearchPersons(PersonSearch({}, PersonSearch::Key, collator), [&](int, QByteArrayView record) {
        persons.append(DuplicateFinder::personOf(record, book.Header));
    }));
    QCOMPARE(persons.size(), 150);
    // Whose record each is: the e-mail says, or the phone's number where there is none.
    const auto owner = [](const DuplicateFinder::Person &p) {
        static const QRegularExpression person(QStringLiteral("person(\\d+)@"), QRegularExpression::CaseInsensitiveOption);
        if (!p.email.isEmpty())
            return person.match(p.email).captured(1).toInt();
        return QString(p.telephone).remove(u' ').right(7).toInt() - 5550000;
    };
    const QList<DuplicateFinder::Group> groups = DuplicateFinder::find(persons, collator);
    QStringList wrong;
    for (const DuplicateFinder::Group &group : groups) {
        QStringList keys;
        for (const qsizetype member : group.members)
            keys.append(persons.at(member).key);
        const bool one = std::all_of(group.members.cbegin(), group.members.cend(),
                                     [&](qsizetype m) { return owner(persons.at(m)) == owner(persons.at(group.members.first())); });
        if (group.members.size() != 3 || !one)
            wrong.append(keys.join(QLatin1String("; ")));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QCOMPARE(groups.size(), 50);
}

QTEST_GUILESS_MAIN(TestDuplicateSources)
#include "tst_duplicatesources.moc"
