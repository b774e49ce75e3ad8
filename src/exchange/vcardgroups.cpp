/*
 * Collects group cards while a file is read and turns their member lists into indices of the
 * persons read. addGroup and addPerson fill two tables keyed the same way, by "uid:" and "mailto:"
 * references, so resolve must run only after every card has been added, because a group card may
 * come before its members. resolve reads m_members at each group's index, so m_members and the
 * groups list must stay the same length and in the same order. keepGroups then writes the group
 * names into the persons' user-defined field, or reports the groups as not kept.
 */
#include "vcardgroups.h"

#include <QSet>

#include <algorithm>

namespace VCard {

namespace {

bool namedGroup(const Property &p)
{
    // The value is trimmed and lower-cased before the comparison, so "GROUP" and " Group " both
    // count.
    return (p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") && p.value.trimmed().toLower() == "group";
}

// A reference to a card as a group lists it ("urn:uuid:1234", "mailto:a@example.org") or as a
// card's UID gives it: "uid:" and the UID without its URN prefix, or "mailto:" and the address,
// in lower case.
QString reference(const QByteArray &value)
{
    // "urn:uuid:AB-12" and a bare "AB-12" both become "uid:ab-12", so a group listing by URN
    // matches a card whose UID has no prefix.
    QString text = QString::fromUtf8(value).trimmed().toLower();
    if (text.startsWith(QLatin1String("mailto:")))
        return text;
    if (text.startsWith(QLatin1String("urn:uuid:")))
        text = text.mid(9);
    return QLatin1String("uid:") + text;
}

// The caption of a user-defined field that keeps the groups a person belongs to, normalised
// (normalizedName), in the languages whose headers the import reads.
bool groupCaption(const QString &caption)
{
    static const QSet<QString> captions = {
        "group", "groups", "groupmembership", "category", "categories", "gruppe", "gruppen", "kategorie",
        "kategorien", "groupe", "groupes", "catégorie", "catégories", "grupo", "grupos", "categoría", "categorías",
        "gruppo", "gruppi", "categoria", "categorie", "groep", "groepen", "categorieën",
    };
    // Only the caption is normalised; the set's entries are compared as they are written.
    return captions.contains(normalizedName(caption));
}

// `value` with those of `names` that it does not list yet (its names separated by commas).
QString withNames(const QString &value, const QStringList &names)
{
    // The names already in the value are compared after trimming, so " B" in the value keeps "B"
    // from being added again.
    QStringList listed;
    for (const QString &name : value.split(QLatin1Char(',')))
        listed.append(name.trimmed());
    QString result = value;
    for (const QString &name : names) {
        if (listed.contains(name))
            continue;
        listed.append(name);
        // With value "A, B" and names {"B", "C"}, the result is "A, B, C". A blank value takes the
        // first name without a comma, so "" with {"X", "Y"} gives "X, Y".
        result += result.trimmed().isEmpty() ? name : QLatin1String(", ") + name;
    }
    return result;
}

} // namespace

bool groupProperty(const QByteArray &name)
{
    return name == "UID" || name == "MEMBER" || name == "X-ADDRESSBOOKSERVER-KIND" || name == "X-ADDRESSBOOKSERVER-MEMBER";
}

bool CardGroups::isGroup(const QList<Property> &properties)
{
    return std::any_of(properties.begin(), properties.end(), namedGroup);
}

void CardGroups::addGroup(const QString &name, int line, const QList<Property> &properties, QList<ExchangeGroup> &groups)
{
    QStringList members;
    for (const Property &p : properties) {
        // Blank MEMBER values are skipped, so an empty reference never reaches the table.
        if ((p.name == "MEMBER" || p.name == "X-ADDRESSBOOKSERVER-MEMBER") && !p.value.trimmed().isEmpty())
            members.append(reference(p.value));
    }
    // The group and its member list are appended together; resolve relies on both lists sharing
    // each index.
    groups.append({name, line, {}});
    m_members.append(members);
}

void CardGroups::addPerson(qsizetype index, const QList<Property> &properties)
{
    for (const Property &p : properties) {
        // A card with several UID or EMAIL properties can be found by each of them. Where two
        // cards give the same reference, insert keeps the later index.
        if (p.name == "UID")
            m_persons.insert(reference(p.value), index);
        else if (p.name == "EMAIL")
            m_persons.insert(QLatin1String("mailto:") + QString::fromUtf8(p.value).trimmed().toLower(), index);
    }
}

void CardGroups::resolve(QList<ExchangeGroup> &groups, const std::function<void(const ExchangeNote &)> &problem) const
{
    for (qsizetype g = 0; g < groups.size(); ++g) {
        ExchangeGroup &group = groups[g];
        // Counts the references that match no person read. A reference that is listed twice counts
        // twice, but a person is added as a member only once.
        int elsewhere = 0;
        for (const QString &member : m_members.at(g)) {
            const auto person = m_persons.constFind(member);
            if (person == m_persons.cend())
                ++elsewhere;
            else if (!group.members.contains(*person))
                group.members.append(*person);
        }
        // One note per group gives the count of its members that are not in the file.
        if (elsewhere > 0) {
            ExchangeNote note = readerNote(ExchangeNote::What::GroupMembersMissing, group.line, group.name);
            note.count = elsewhere;
            problem(note);
        }
    }
}

void keepGroups(ExchangeRead &read, const std::array<QString, 3> &captions)
{
    // The first caption that names groups wins; a later group caption's field is left as it is.
    const auto caption = std::find_if(captions.begin(), captions.end(), groupCaption);
    if (caption == captions.end()) {
        QStringList lost;
        for (const ExchangeGroup &group : std::as_const(read.groups)) {
            // Only groups that have a name and at least one resolved member are reported, because
            // the others lose nothing.
            if (!group.members.isEmpty() && !group.name.isEmpty())
                lost.append(group.name);
        }
        if (!lost.isEmpty()) {
            ExchangeNote note = readerNote(ExchangeNote::What::GroupsNotKept);
            note.items = lost;
            read.problems.append(note);
        }
        return;
    }
    // Assumes that userFields lists the user-defined fields in the same order as captions.
    QString PersonRecord::*member = userFields()[size_t(caption - captions.begin())].member;
    // Each member's groups in the file's order.
    QList<QStringList> names(read.persons.size());
    for (const ExchangeGroup &group : std::as_const(read.groups)) {
        for (const qsizetype person : group.members) {
            if (!group.name.isEmpty())
                names[person].append(group.name);
        }
    }
    for (qsizetype person = 0; person < names.size(); ++person) {
        if (!names.at(person).isEmpty()) {
            QString &value = read.persons[person].values.*member;
            // The field's existing text is kept, and the group names follow it.
            value = withNames(value, names.at(person));
        }
    }
}

} // namespace VCard
