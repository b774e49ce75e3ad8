#include "duplicatefinder.h"

#include "fieldtable.h"
#include "keyorder.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>
#include <vector>

namespace DuplicateFinder {

namespace {

// A bucket larger than this is a switchboard or a placeholder shared by many, not evidence
// that two of them are one; comparing within it would cost the square of its size.
constexpr qsizetype LargestBucket = 256;

// Letters that no decomposition takes apart, and the German ones that are also written out.
QString spelledOut(QChar c, bool german)
{
    switch (c.unicode()) {
    case 0x00E4: return german ? QStringLiteral("ae") : QStringLiteral("a"); // ä
    case 0x00F6: return german ? QStringLiteral("oe") : QStringLiteral("o"); // ö
    case 0x00FC: return german ? QStringLiteral("ue") : QStringLiteral("u"); // ü
    case 0x00DF: return QStringLiteral("ss"); // ß
    case 0x00E6: return QStringLiteral("ae"); // æ
    case 0x0153: return QStringLiteral("oe"); // œ
    case 0x00F8: return QStringLiteral("o");  // ø
    case 0x00F0: return QStringLiteral("d");  // ð
    case 0x00FE: return QStringLiteral("th"); // þ
    default: return {};
    }
}

QString folded(QStringView name, bool german)
{
    QString out;
    out.reserve(name.size());
    const QString lower = name.toString().toLower();
    for (const QChar c : lower) {
        // Most names are ASCII: only the other letters need a decomposition, which costs.
        if (c.unicode() < 0x80) {
            if (c.isLetterOrNumber())
                out += c;
            continue;
        }
        if (const QString spelled = spelledOut(c, german); !spelled.isEmpty()) {
            out += spelled;
            continue;
        }
        for (const QChar part : QString(c).normalized(QString::NormalizationForm_D)) {
            if (part.isLetterOrNumber())
                out += part;
        }
    }
    return out;
}

// Union of persons found to be one, with the reasons that joined them.
class Links
{
public:
    explicit Links(qsizetype count) : m_parent(size_t(count)), m_reasons(size_t(count))
    {
        std::iota(m_parent.begin(), m_parent.end(), 0);
    }

    qsizetype root(qsizetype i)
    {
        while (m_parent[size_t(i)] != i) {
            m_parent[size_t(i)] = m_parent[size_t(m_parent[size_t(i)])];
            i = m_parent[size_t(i)];
        }
        return i;
    }

    void join(qsizetype a, qsizetype b, Reason reason)
    {
        const qsizetype ra = root(a);
        const qsizetype rb = root(b);
        m_parent[size_t(rb)] = ra;
        m_reasons[size_t(ra)] |= m_reasons[size_t(rb)] | reason;
    }

    [[nodiscard]] Reasons reasons(qsizetype rootIndex) const { return m_reasons[size_t(rootIndex)]; }

private:
    std::vector<qsizetype> m_parent;
    std::vector<Reasons> m_reasons;
};

struct Names {
    QStringList last;
    QStringList first;
    bool firstIsInitial = false;
};

bool share(const QStringList &a, const QStringList &b)
{
    return std::any_of(a.cbegin(), a.cend(), [&b](const QString &form) { return b.contains(form); });
}

// One name against another: either blank, spelled alike, or an initial against a name it begins.
bool alike(const QStringList &a, bool aInitial, const QStringList &b, bool bInitial)
{
    if (a.isEmpty() || b.isEmpty() || share(a, b))
        return true;
    if (aInitial != bInitial)
        return (aInitial ? b : a).first().startsWith((aInitial ? a : b).first());
    return false;
}

// Whether the names leave room for one person: alike in order, or first and last swapped.
bool compatible(const Names &a, const Names &b)
{
    if (alike(a.last, false, b.last, false) && alike(a.first, a.firstIsInitial, b.first, b.firstIsInitial))
        return true;
    return share(a.last, b.first) && share(a.first, b.last);
}

// Links the persons of each bucket; `guard` may refuse a pair.
template<typename Guard>
void linkBuckets(const QHash<QString, QList<qsizetype>> &buckets, Reason reason, Links &links, Guard guard)
{
    for (const QList<qsizetype> &members : buckets) {
        if (members.size() < 2 || members.size() > LargestBucket)
            continue;
        for (qsizetype i = 1; i < members.size(); ++i) {
            for (qsizetype j = 0; j < i; ++j) {
                if (guard(members.at(i), members.at(j))) {
                    links.join(members.at(j), members.at(i), reason);
                    break;
                }
            }
        }
    }
}

// The names' keys: every pairing of a last and a first name's forms, in either order, so that
// a swapped name meets its own key. An initial gives no such key; linkInitials takes it.
void nameBuckets(const std::vector<Names> &names, QHash<QString, QList<qsizetype>> &buckets)
{
    for (size_t i = 0; i < names.size(); ++i) {
        const Names &n = names[i];
        if (n.firstIsInitial || (n.last.isEmpty() && n.first.isEmpty()))
            continue;
        QStringList keys;
        for (const QString &last : n.last.isEmpty() ? QStringList{QString()} : n.last) {
            for (const QString &first : n.first.isEmpty() ? QStringList{QString()} : n.first)
                keys.append(last < first ? last + u'|' + first : first + u'|' + last);
        }
        keys.removeDuplicates();
        for (const QString &key : std::as_const(keys))
            buckets[key].append(qsizetype(i));
    }
}

// "Smith, J." joins "Smith, John" when John is the only first name with that initial beside
// that last name: against John and Jane it would be a guess.
void linkInitials(const std::vector<Names> &names, Links &links)
{
    QHash<QString, QList<qsizetype>> full;
    for (size_t i = 0; i < names.size(); ++i) {
        const Names &n = names[i];
        if (!n.firstIsInitial && !n.first.isEmpty() && !n.last.isEmpty())
            full[n.last.first() + u'|' + n.first.first().left(1)].append(qsizetype(i));
    }
    QHash<QString, QList<qsizetype>> initials;
    for (size_t i = 0; i < names.size(); ++i) {
        const Names &n = names[i];
        if (n.firstIsInitial && !n.last.isEmpty())
            initials[n.last.first() + u'|' + n.first.first()].append(qsizetype(i));
    }
    for (auto it = initials.cbegin(); it != initials.cend(); ++it) {
        const QList<qsizetype> candidates = full.value(it.key());
        const bool oneName = !candidates.isEmpty()
                             && std::all_of(candidates.cbegin(), candidates.cend(), [&](qsizetype c) {
                                    return share(names[size_t(c)].first, names[size_t(candidates.first())].first);
                                });
        for (qsizetype initial : it.value()) {
            if (oneName)
                links.join(candidates.first(), initial, NamesAlike);
            else if (it.value().size() > 1 && initial != it.value().first())
                links.join(it.value().first(), initial, NamesAlike);
        }
    }
}

template<typename KeyOf>
QHash<QString, QList<qsizetype>> bucketsOf(const QList<Person> &persons, KeyOf keyOf)
{
    QHash<QString, QList<qsizetype>> buckets;
    buckets.reserve(persons.size());
    for (qsizetype i = 0; i < persons.size(); ++i) {
        if (const QString key = keyOf(persons.at(i)); !key.isEmpty())
            buckets[key].append(i);
    }
    return buckets;
}

QList<Group> groupsOf(Links &links, const QList<Person> &persons, const QCollator &collator)
{
    QStringList keys;
    keys.reserve(persons.size());
    for (const Person &person : persons)
        keys.append(person.key);
    QHash<qsizetype, qsizetype> groupOfRoot;
    QList<Group> groups;
    for (const qsizetype i : KeyOrder::sortedOrder(keys, collator)) {
        const qsizetype r = links.root(i);
        const auto found = groupOfRoot.constFind(r);
        if (found != groupOfRoot.cend()) {
            groups[*found].members.append(i);
            continue;
        }
        groupOfRoot.insert(r, groups.size());
        groups.append({{i}, links.reasons(r)});
    }
    groups.removeIf([](const Group &group) { return group.members.size() < 2; });
    return groups;
}

} // namespace

Person personOf(QByteArrayView slot, const BookHeader &header)
{
    Person person{decodeKey(slot), {}, {}, {}, {}};
    for (const PersonField &field : personFields()) {
        if (field.duplicates == DuplicateRule::None || !field.shownBy(header))
            continue;
        const QString value = decodeShown(slot, field.layout);
        switch (field.duplicates) {
        case DuplicateRule::NameAlike:
            (field.id == FieldId::LastName ? person.last : person.first) = value;
            break;
        case DuplicateRule::SameText:
            person.email = value;
            break;
        case DuplicateRule::SameDigits:
            person.telephone = value;
            break;
        case DuplicateRule::None:
            break;
        }
    }
    return person;
}

QString emailKey(QStringView email)
{
    return email.trimmed().toString().toCaseFolded();
}

QString telephoneKey(QStringView telephone)
{
    QString digits;
    for (const QChar c : telephone) {
        if (c.isDigit())
            digits += QChar(u'0' + c.digitValue());
    }
    qsizetype start = 0;
    while (start < digits.size() && digits.at(start) == u'0')
        ++start;
    digits.remove(0, start);
    if (digits.size() < 7)
        return {};
    return digits.right(9);
}

QStringList nameForms(QStringView name)
{
    // " (2)" after a first name is how this program tells namesakes apart, not part of a name.
    static const QRegularExpression namesakeNumber(QStringLiteral("\\s*\\(\\d+\\)\\s*$"));
    const QString withoutNumber = name.toString().remove(namesakeNumber);
    name = withoutNumber;
    QStringList forms;
    for (const bool german : {false, true}) {
        if (const QString form = folded(name, german); !form.isEmpty() && !forms.contains(form))
            forms.append(form);
    }
    return forms;
}

bool isInitial(QStringView first)
{
    const QStringView trimmed = first.trimmed();
    const QStringView letter = trimmed.endsWith(u'.') ? trimmed.chopped(1) : trimmed;
    return letter.size() == 1 && letter.front().isLetter();
}

QList<Group> find(const QList<Person> &persons, const QCollator &collator)
{
    std::vector<Names> names;
    names.reserve(size_t(persons.size()));
    for (const Person &person : persons)
        names.push_back({nameForms(person.last), nameForms(person.first), isInitial(person.first)});
    Links links(persons.size());
    const auto always = [](qsizetype, qsizetype) { return true; };
    linkBuckets(bucketsOf(persons, [](const Person &p) { return emailKey(p.email); }), SameEmail, links, always);
    // A shared number is no evidence where the names say that these are two people.
    linkBuckets(bucketsOf(persons, [](const Person &p) { return telephoneKey(p.telephone); }), SameTelephone, links,
                [&names](qsizetype a, qsizetype b) { return compatible(names[size_t(a)], names[size_t(b)]); });
    QHash<QString, QList<qsizetype>> byName;
    nameBuckets(names, byName);
    linkBuckets(byName, NamesAlike, links, always);
    linkInitials(names, links);
    return groupsOf(links, persons, collator);
}

} // namespace DuplicateFinder
