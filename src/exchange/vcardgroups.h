#pragma once

#include "exchangeperson.h"
#include "vcardproperty.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <array>
#include <functional>

// Group cards: vCard 4.0's KIND:group, or a Mac address book's X-ADDRESSBOOKSERVER-KIND:group,
// names a group and lists its members by their cards' UID (or, in 4.0, a "mailto:" address).
// A group is no person: the reader skips its card and gives its name to the members it lists.
namespace VCard {

// The properties a group card is read from, besides FN and N, and the persons' UID by which
// it lists them.
[[nodiscard]] bool groupProperty(const QByteArray &name);

class CardGroups
{
public:
    // Whether the card of `properties` is a group's.
    [[nodiscard]] static bool isGroup(const QList<Property> &properties);

    // A group card named `name` that began at `line`.
    void addGroup(const QString &name, int line, const QList<Property> &properties, QList<ExchangeGroup> &groups);
    // The person at `index` of the persons read, by the UID and the e-mail addresses of its card.
    void addPerson(qsizetype index, const QList<Property> &properties);
    // The members of each group among the persons read; `problem` tells those not in the file.
    void resolve(QList<ExchangeGroup> &groups, const std::function<void(const ExchangeNote &)> &problem) const;

private:
    // The persons, by "uid:" and "mailto:" references.
    QHash<QString, qsizetype> m_persons;
    // Each group's members as its card lists them.
    QList<QStringList> m_members;
};

// Gives each member of `read`'s groups the group's name in the user-defined field whose caption
// (of `captions`, the book's) says it holds groups: "Groups", "Gruppe", "Category", .... Where
// no caption does, the problems name the groups that are not kept.
void keepGroups(ExchangeRead &read, const std::array<QString, 3> &captions);

} // namespace VCard
