// Which persons the finder proposes as one, and why: a row for each reason and for each near
// miss that must stay apart.

#include "storage/duplicatefinder.h"
#include "storage/keyorder.h"

#include <QtTest>

using DuplicateFinder::Person;

// Lets QTest carry a list of persons as a data column.
Q_DECLARE_METATYPE(QList<Person>)

namespace {

Person person(const QString &last, const QString &first, const QString &email = {}, const QString &telephone = {})
{
    // The key joins last and first with ", " even when either is empty, so a person without a
    // first name has the key "Weber, " and one with no name has ", ".
    return {last + QStringLiteral(", ") + first, last, first, email, telephone};
}

// The groups as text: "key|key: reasons" a group, in the finder's order.
QStringList described(const QList<Person> &persons)
{
    QStringList groups;
    // Each group holds indexes into persons, which are turned back into keys so that each row can
    // name the members.
    for (const DuplicateFinder::Group &group : DuplicateFinder::find(persons, KeyOrder::addressBookCollator())) {
        QStringList keys;
        for (const qsizetype member : group.members)
            keys.append(persons.at(member).key);
        QStringList why;
        if (group.reasons & DuplicateFinder::SameEmail)
            why.append(QStringLiteral("email"));
        if (group.reasons & DuplicateFinder::SameTelephone)
            why.append(QStringLiteral("telephone"));
        if (group.reasons & DuplicateFinder::NamesAlike)
            why.append(QStringLiteral("names"));
        // Members appear in the finder's order, which the rows expect by collation rather than by
        // input: Jones comes before Smith though Smith was given first.
        groups.append(keys.join(u'|') + QStringLiteral(": ") + why.join(u' '));
    }
    return groups;
}

} // namespace

class TestDuplicateFinder : public QObject
{
    Q_OBJECT

private slots:
    void groups_data();
    void groups();
    void telephoneKeys_data();
    void telephoneKeys();
    void theLargestBookIsSearchedByKeys();
};

void TestDuplicateFinder::groups_data()
{
    QTest::addColumn<QList<Person>>("persons");
    QTest::addColumn<QStringList>("expected");

    // E-mail addresses match regardless of case and of surrounding spaces.
    QTest::newRow("same e-mail, case aside")
        << QList<Person>{person("Smith", "John", "John.Smith@Example.org"), person("Jones", "Bob", " john.smith@example.org ")}
        << QStringList{"Jones, Bob|Smith, John: email"};
    // Both telephones give the key 307654321, and an empty first name does not keep the two apart.
    QTest::newRow("same telephone however written")
        << QList<Person>{person("Weber", "Jan", {}, "+49 30 7654321"), person("Weber", {}, {}, "(030) 765-43-21")}
        << QStringList{"Weber, |Weber, Jan: telephone"};
    // A shared telephone alone does not join two persons whose names differ.
    QTest::newRow("a company's telephone, names differ")
        << QList<Person>{person("Weber", "Jan", {}, "+49 30 7654321"), person("Roth", "Eva", {}, "030 7654321")}
        << QStringList{};
    // Nor does it join them when only their last names agree.
    QTest::newRow("a household's telephone, first names differ")
        << QList<Person>{person("Weber", "Jan", {}, "030 7654321"), person("Weber", "Eva", {}, "030 7654321")}
        << QStringList{};
    // A person with no name at all does join on the telephone.
    QTest::newRow("a telephone beside a person without a name")
        << QList<Person>{person("Weber", "Jan", {}, "030 7654321"), person({}, {}, {}, "+49 30 7654321")}
        << QStringList{", |Weber, Jan: telephone"};
    // 123 has too few digits for a key, and Jan and Jan B are not alike, so nothing joins.
    QTest::newRow("an extension is no number")
        << QList<Person>{person("Weber", "Jan", {}, "123"), person("Weber", "Jan B", {}, "123")}
        << QStringList{};
    QTest::newRow("case and accents aside")
        << QList<Person>{person("Lefevre", "Helene"), person("LEF\u00c8VRE", "H\u00e9l\u00e8ne")}
        << QStringList{"Lefevre, Helene|LEF\u00c8VRE, H\u00e9l\u00e8ne: names"};
    QTest::newRow("German letters spelled out")
        << QList<Person>{person("M\u00fcller", "J\u00fcrgen"), person("Mueller", "Juergen")}
        << QStringList{"Mueller, Juergen|M\u00fcller, J\u00fcrgen: names"};
    QTest::newRow("first and last swapped")
        << QList<Person>{person("Smith", "Anna"), person("Anna", "Smith")}
        << QStringList{"Anna, Smith|Smith, Anna: names"};
    // An initial joins a first name it begins only when no other first name under that last name
    // begins with it; with both John and Jane, the initial J. joins neither.
    QTest::newRow("an initial against the only first name it begins")
        << QList<Person>{person("Smith", "J."), person("Smith", "John"), person("Smith", "Anna")}
        << QStringList{"Smith, J.|Smith, John: names"};
    QTest::newRow("an initial against two first names it begins")
        << QList<Person>{person("Smith", "J."), person("Smith", "John"), person("Smith", "Jane")}
        << QStringList{};
    // A number in parentheses after the first name is set aside when comparing names.
    QTest::newRow("a namesake's number aside")
        << QList<Person>{person("Smith", "Anna"), person("Smith", "Anna (2)")}
        << QStringList{"Smith, Anna|Smith, Anna (2): names"};
    QTest::newRow("two people of one last name")
        << QList<Person>{person("Smith", "John"), person("Smith", "Joan")}
        << QStringList{};
    // Unlike an initial, a first name that merely begins another does not match it.
    QTest::newRow("a longer first name is another name")
        << QList<Person>{person("Smith", "Jo"), person("Smith", "John")}
        << QStringList{};
    // Groups join through shared members: the first two match by names, the third joins the first
    // by e-mail and the second by telephone, and the group's reasons are the union of all three.
    QTest::newRow("reasons add up, groups join")
        << QList<Person>{person("Smith", "John", "js@example.org"), person("Smith", "John", {}, "555 0100 200"),
                         person("Smith", {}, "JS@example.org", "+1 555 0100 200")}
        << QStringList{"Smith, |Smith, John|Smith, John: email telephone names"};
    // Smyth, Jon shares the telephone with the last Smith, but their names differ, so only the two
    // Smiths form a group, by names; the e-mail is held by one person only.
    QTest::newRow("a shared telephone does not join other names")
        << QList<Person>{person("Smith", "John", "js@example.org"), person("Smyth", "Jon", {}, "555 0100 200"),
                         person("Smith", "John", {}, "+1 555 0100 200")}
        << QStringList{"Smith, John|Smith, John: names"};
    // Groups come in collation order of their first member, and members within a group too, so
    // Aberg sorts before Åberg.
    QTest::newRow("groups in the list's order")
        << QList<Person>{person("Zorn", "Eva"), person("\u00c5berg", "Lars"), person("Zorn", "\u00c9va"), person("Aberg", "Lars")}
        << QStringList{"Aberg, Lars|\u00c5berg, Lars: names", "Zorn, Eva|Zorn, \u00c9va: names"};
}

void TestDuplicateFinder::groups()
{
    QFETCH(QList<Person>, persons);
    QFETCH(QStringList, expected);
    QCOMPARE(described(persons), expected);
}

void TestDuplicateFinder::telephoneKeys_data()
{
    QTest::addColumn<QString>("telephone");
    QTest::addColumn<QString>("key");
    // Every row fits a key made of the last nine digits, which drops country codes and trunk
    // prefixes alike: 442079460018, 02079460018 and 00442079460018 all end in 079460018.
    QTest::newRow("international") << "+44 20 7946 0018" << "079460018";
    QTest::newRow("national, trunk prefix") << "020 7946 0018" << "079460018";
    QTest::newRow("international with 00") << "0044 (20) 7946-0018" << "079460018";
    // Seven digits are fewer than nine, so the key is empty, and an empty key matches nothing.
    QTest::newRow("short") << "0 12 34 56" << "";
    QTest::newRow("letters only") << "ask reception" << "";
}

void TestDuplicateFinder::telephoneKeys()
{
    QFETCH(QString, telephone);
    QFETCH(QString, key);
    QCOMPARE(DuplicateFinder::telephoneKey(telephone), key);
}

// The largest book, in which everyone shares the same switchboard and half share a name with
// one other: found by keys, not by pairing everyone (which would not finish in a test's time).
void TestDuplicateFinder::theLargestBookIsSearchedByKeys()
{
    QList<Person> persons;
    // Names repeat in pairs through i / 2, so indexes 0 to 32765 form 16383 pairs and 32766 stays
    // alone, while every person has the same telephone.
    for (int i = 0; i < 32767; ++i)
        persons.append(person(QStringLiteral("Name%1").arg(i / 2), QStringLiteral("First"), {}, QStringLiteral("+1 800 555 0000")));
    const QList<DuplicateFinder::Group> groups = DuplicateFinder::find(persons, KeyOrder::addressBookCollator());
    // There is one group per pair, because the telephone everyone shares joins no differing names.
    QCOMPARE(groups.size(), 16383);
    // The pair's only reason is its names, though its two members also share the telephone.
    QCOMPARE(groups.first().reasons, DuplicateFinder::Reasons(DuplicateFinder::NamesAlike));
}

QTEST_GUILESS_MAIN(TestDuplicateFinder)
#include "tst_duplicatefinder.moc"
