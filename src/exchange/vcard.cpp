#include "vcard.h"

#include "filetext.h"
#include "postaladdress.h"
#include "vcardgroups.h"
#include "vcardproperty.h"
#include "storage/codepage.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <functional>
#include <optional>

// Reading: cards taken apart into properties, and the properties as persons.
namespace VCard {

namespace {

using What = ExchangeNote::What;

// A note listing `items`: the units or name parts dropped, the properties a card held.
ExchangeNote listing(What what, const QStringList &items)
{
    ExchangeNote note = readerNote(what);
    note.items = items;
    return note;
}

// Enough to say what is wrong with a file without burying the summary.
constexpr int MaxProblems = 50;

// The properties a person is built from; ORG only names a person that has no other name.
bool usedProperty(const QByteArray &name)
{
    static const QSet<QByteArray> used = [] {
        // X-ABLABEL: the kind of the value its group holds.
        QSet<QByteArray> names = {"FN", "ORG", "BDAY", "KIND", "X-ABSHOWAS", "LANG", "X-ABLABEL", BreaksProperty, SpacedProperty};
        for (const PersonField &field : personFields()) {
            if (field.vcard.property)
                names.insert(field.vcard.property);
        }
        return names;
    }();
    return used.contains(name) || groupProperty(name);
}

// The field a property holds alone (not the names, which share N), or nullptr.
const PersonField *fieldOfProperty(const QByteArray &name)
{
    for (const PersonField &field : personFields()) {
        if (!field.personName && field.vcard.property && name == field.vcard.property)
            return &field;
    }
    return nullptr;
}

// Properties about the card rather than the person: nothing the user would miss.
bool silentProperty(const QByteArray &name)
{
    static const QSet<QByteArray> silent = {"VERSION", "PRODID", "UID", "REV", "SOURCE", "X-ABLABEL", "X-ABADR"};
    return silent.contains(name);
}

struct CardParts;

class Reader
{
public:
    ExchangeRead result;
    // What a value that is no UTF-8 and names no character set is read in; guessed from the
    // value itself, and told, when the caller knows none.
    QByteArray encoding;
    // The book's captions, whose kinds take a card's birthday or organisation.
    std::array<QString, 3> captions;

    // A problem at a line, or of the whole file where the note has no line.
    void problem(const ExchangeNote &note)
    {
        if (++m_problemCount <= MaxProblems)
            result.problems.append(note);
    }
    void problem(What what, int line, const QString &value = {}) { problem(readerNote(what, line, value)); }

    void finish()
    {
        if (m_open)
            problem(What::CardNotEnded, m_cardLine);
        m_groups.resolve(result.groups, [this](const ExchangeNote &note) { problem(note); });
        if (m_problemCount > MaxProblems) {
            ExchangeNote more = readerNote(What::CardMoreProblems);
            more.count = m_problemCount - MaxProblems;
            result.problems.append(more);
        }
        if (result.persons.isEmpty() && m_cards == 0)
            result.problems.append(readerNote(What::NoCard));
    }

    void take(QByteArrayView line, int number)
    {
        const std::optional<Property> property = parseProperty(line, number);
        if (!property) {
            if (m_open || !line.trimmed().isEmpty())
                problem(What::NotCardLine, number);
            return;
        }
        const bool structural = property->name == "BEGIN" || property->name == "END";
        const QByteArray value = structural ? property->value.trimmed().toUpper() : QByteArray();
        if (property->name == "BEGIN" && value == "VCARD") {
            if (m_open) {
                ExchangeNote note = readerNote(What::CardInsideCard, number);
                note.count = m_cardLine;
                problem(note);
            }
            m_open = true;
            m_cardLine = number;
            m_properties.clear();
            m_otherNames.clear();
            m_otherSeen.clear();
            m_otherMore = 0;
            return;
        }
        // A phone wrote "END:VCARD." : the card ends there all the same.
        const bool end = property->name == "END" && value.startsWith("VCARD");
        if (end && value != "VCARD" && m_open)
            problem(What::EndFollowedBy, number, QString::fromUtf8(property->value.trimmed().mid(5)));
        if (end) {
            if (!m_open) {
                problem(What::EndWithoutBegin, number);
                return;
            }
            m_open = false;
            ++m_cards;
            buildPerson();
            return;
        }
        if (!m_open) {
            problem(What::TextOutsideCard, number);
            return;
        }
        // What the book has no place for is only named, once a name, and only as many names
        // as a report shows; the rest are counted. A card of many properties nobody reads
        // costs no more than its size.
        const bool used = usedProperty(property->name);
        // An empty property holds nothing that could be dropped.
        if (!used && property->value.trimmed().isEmpty())
            return;
        // The organisation and the birthday are dropped unless they name the person or a user
        // field takes them by kind.
        const bool kindOnly = (property->name == "ORG" || property->name == "BDAY")
                              && !QByteArray(property->value).replace(';', ' ').trimmed().isEmpty();
        if ((!used || kindOnly) && !silentProperty(property->name) && !m_otherSeen.contains(property->name)) {
            if (m_otherNames.size() <= ExchangePerson::MaxReported) {
                m_otherSeen.insert(property->name);
                m_otherNames.append(property->name);
            } else {
                ++m_otherMore;
            }
        }
        if (used)
            m_properties.append(std::move(*property));
    }

private:
    QString text(const Property &property)
    {
        if (!property.decoded)
            property.decoded = decode(property);
        return *property.decoded;
    }

    QString decode(const Property &property)
    {
        if (property.parameters.isEmpty()) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            QString decoded = utf8.decode(property.value);
            if (!utf8.hasError())
                return decoded;
        }
        QByteArray bytes = property.value;
        // vCard 2.1 also allows the encoding as a bare parameter: "N;QUOTED-PRINTABLE:".
        if (property.hasParameterValue("ENCODING", "QUOTED-PRINTABLE") || property.hasType("QUOTED-PRINTABLE")) {
            QByteArray broken;
            bytes = decodeQuotedPrintable(bytes, broken);
            if (!broken.isEmpty())
                problem(What::BrokenQuotedPrintable, property.line, QString::fromLatin1(broken));
        }
        const QList<QByteArray> charsets = property.parameter("CHARSET");
        if (!charsets.isEmpty()) {
            QStringDecoder decoder(charsets.first().trimmed().constData());
            if (decoder.isValid()) {
                const QString decoded = decoder.decode(bytes);
                if (!decoder.hasError())
                    return decoded;
            }
            problem(What::UnknownCharset, property.line, QString::fromLatin1(charsets.first()));
        }
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8.decode(bytes);
        if (!utf8.hasError())
            return decoded;
        if (!encoding.isEmpty())
            return FileText::decode(bytes, encoding);
        const FileText::Encoding guess = FileText::detect(bytes);
        problem(What::PropertyNotUtf8, property.line, guess.shownName());
        return FileText::decode(bytes, guess.name);
    }

    QString plain(const Property &p) { return components(text(p)).join(QLatin1Char(' ')).trimmed(); }

    void buildPerson();
    QString groupName();
    CardParts collect(ExchangePerson &person);
    void takeUserField(ExchangePerson &person, const Property &p, const PersonField &field);
    bool takeName(ExchangePerson &person, const CardParts &card);
    QString preferredValue(const QList<const Property *> &list);
    bool nameByFallbacks(ExchangePerson &person, const CardParts &card, bool unnamed, bool &orgNamed);
    void takeAddress(ExchangePerson &person, const CardParts &card, const PersonField &field);
    void takeValue(ExchangePerson &person, const CardParts &card, const PersonField &field);
    void restoreBreaksOf(ExchangePerson &person, const Property &p);
    void restoreSpaces(ExchangePerson &person, const Property &p);
    QSet<QByteArray> takeByKind(ExchangePerson &person, const CardParts &card);
    QStringList reportOthers(ExchangePerson &person, const QSet<QByteArray> &kept);

    const std::function<QString(const Property &)> m_plain = [this](const Property &p) { return plain(p); };

    QList<Property> m_properties;
    // The names of the card's properties that a book keeps nothing of, in the file's order.
    QList<QByteArray> m_otherNames;
    QSet<QByteArray> m_otherSeen;
    int m_otherMore = 0;
    bool m_open = false;
    int m_cardLine = 0;
    int m_cards = 0;
    int m_problemCount = 0;
    CardGroups m_groups;
};

const Property *preferredOf(const QList<const Property *> &candidates)
{
    for (const Property *p : candidates) {
        if (p->preferred())
            return p;
    }
    return candidates.value(0);
}

// The preferred one of several, else the first; the others are reported as dropped.
const Property *choose(const QList<const Property *> &candidates, const ExchangeNote &about,
                       ExchangePerson &person, const std::function<QString(const Property &)> &show)
{
    if (candidates.isEmpty())
        return nullptr;
    const Property *chosen = preferredOf(candidates);
    for (const Property *p : candidates) {
        if (p == chosen)
            continue;
        if (person.reportFull())
            ++person.unreported;
        else {
            ExchangeNote note = about;
            note.value = show(*p);
            person.dropped.append(note);
        }
    }
    return chosen;
}

// Puts back the kinds of line break that `kinds` lists, in order, where the value has CR LF.
// A list that does not match the value's breaks is not ours to apply, and is left alone.
void restoreBreaks(QString &value, QByteArrayView kinds)
{
    const QList<QByteArray> list = kinds.toByteArray().simplified().split(' ');
    if (value.count(QLatin1String("\r\n")) != list.size())
        return;
    QString result;
    result.reserve(value.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\r') && i + 1 < value.size() && value[i + 1] == QLatin1Char('\n')) {
            const QByteArray &kind = list.at(next++);
            result += kind == "CR" ? QStringLiteral("\r") : kind == "LF" ? QStringLiteral("\n") : QStringLiteral("\r\n");
            ++i;
        } else {
            result += value[i];
        }
    }
    value = result;
}

// What a card gives a person, by property, empty values left out: a phone's empty
// "EMAIL;INTERNET:" is nothing the user would miss.
struct CardParts {
    QList<const Property *> names, formatted, organisations, breaks, spaced;
    // By property name, those of the fields that a property holds alone.
    QHash<QByteArray, QList<const Property *>> fields;
    bool company = false;
    QString fn;
    QStringList organisation;
};

// A group's name: its FN, else its N.
QString Reader::groupName()
{
    for (const QByteArray &name : {QByteArray("FN"), QByteArray("N")}) {
        for (const Property &p : std::as_const(m_properties)) {
            if (p.name == name && !plain(p).isEmpty())
                return plain(p);
        }
    }
    return {};
}

// The units after the organisation's name, which the book keeps nowhere.
void reportUnits(ExchangePerson &person, const CardParts &card)
{
    QStringList units;
    for (qsizetype i = 1; i < card.organisation.size(); ++i) {
        if (!card.organisation.at(i).trimmed().isEmpty())
            units.append(card.organisation.at(i).trimmed());
    }
    if (!units.isEmpty())
        person.dropped.append(listing(What::UnitsDropped, units));
}

void Reader::buildPerson()
{
    // A group is no person; its name goes to its members once all cards are read.
    if (CardGroups::isGroup(m_properties)) {
        m_groups.addGroup(groupName(), m_cardLine, m_properties, result.groups);
        return;
    }
    ExchangePerson person;
    person.line = m_cardLine;
    const CardParts card = collect(person);
    const bool unnamed = takeName(person, card);
    bool orgNamed = false;
    const bool named = nameByFallbacks(person, card, unnamed, orgNamed);
    for (const PersonField &field : personFields()) {
        if (!field.vcard.property || field.personName || field.userIndex >= 0)
            continue;
        if (field.addressParts)
            takeAddress(person, card, field);
        else
            takeValue(person, card, field);
    }
    for (const Property *p : card.spaced)
        restoreSpaces(person, *p);
    for (const Property *p : card.breaks)
        restoreBreaksOf(person, *p);
    QSet<QByteArray> kept = takeByKind(person, card);
    if (kept.contains("ORG") && !orgNamed)
        reportUnits(person, card);
    // A company's ORG that its FN repeats is in the key already.
    if (orgNamed || (card.company && !card.fn.isEmpty() && card.organisation.value(0).simplified() == card.fn.simplified()))
        kept.insert("ORG");
    const QStringList otherDropped = reportOthers(person, kept);
    const bool userValues = std::any_of(userFields().begin(), userFields().end(), [&](const UserField &field) {
        return !(person.values.*field.member).isEmpty();
    });
    if (!named && !userValues) {
        ExchangeNote note = listing(What::CardWithoutName, otherDropped);
        note.line = m_cardLine;
        problem(note);
        return;
    }
    m_groups.addPerson(result.persons.size(), m_properties);
    result.persons.append(std::move(person));
}

CardParts Reader::collect(ExchangePerson &person)
{
    CardParts card;
    for (const Property &p : std::as_const(m_properties)) {
        const bool empty = plain(p).isEmpty();
        if (p.name == "ORG" && !empty)
            card.organisations.append(&p);
        else if (p.name == "N" && !empty)
            card.names.append(&p);
        else if (p.name == "FN")
            card.formatted.append(&p);
        else if (p.name == BreaksProperty)
            card.breaks.append(&p);
        else if (p.name == SpacedProperty)
            card.spaced.append(&p);
        else if (const PersonField *field = fieldOfProperty(p.name); field && field->userIndex >= 0)
            takeUserField(person, p, *field);
        else if (field && !empty)
            card.fields[p.name].append(&p);
    }
    // A company's card names the company in FN or ORG; its N, if any, is not a person's name.
    // vCard 4.0 says so with KIND:org, a Mac's address book with X-ABShowAs:COMPANY.
    card.company = std::any_of(m_properties.begin(), m_properties.end(), [](const Property &p) {
        return (p.name == "KIND" && p.value.trimmed().toUpper() == "ORG")
               || (p.name == "X-ABSHOWAS" && p.value.trimmed().toUpper() == "COMPANY");
    });
    card.fn = card.formatted.isEmpty() ? QString() : components(text(*card.formatted.first())).join(QLatin1Char(';')).trimmed();
    if (!card.organisations.isEmpty())
        card.organisation = components(text(*card.organisations.first()));
    return card;
}

void Reader::takeUserField(ExchangePerson &person, const Property &p, const PersonField &field)
{
    person.values.*field.member = components(text(p)).join(QLatin1Char(';'));
    for (const auto &[key, caption] : p.parameters) {
        if (key == CaptionParameter)
            person.captions[size_t(field.userIndex)] = decodeCaret(QString::fromUtf8(caption));
    }
}

// The names from N, without the spaces around them; whether the person is still unnamed.
bool Reader::takeName(ExchangePerson &person, const CardParts &card)
{
    const Property *n = choose(card.names, readerNote(What::FurtherNameDropped), person, m_plain);
    if (n && !card.company) {
        const QStringList parts = components(text(*n));
        person.values.LastName = parts.value(0).trimmed();
        person.values.FirstName = parts.value(1).trimmed();
        QStringList extra;
        for (int i = 2; i < parts.size(); ++i) {
            if (!parts.at(i).trimmed().isEmpty())
                extra.append(parts.at(i));
        }
        if (!extra.isEmpty())
            person.dropped.append(listing(What::NamePartsDropped, extra));
    }
    return blankName(person.values.LastName) && blankName(person.values.FirstName);
}

// The value of the preferred of several properties, else of the first.
QString Reader::preferredValue(const QList<const Property *> &list)
{
    return list.isEmpty() ? QString() : components(text(*preferredOf(list))).join(QLatin1Char(';'));
}

// A person without a name in N takes one from FN, else from ORG, else from what the card
// holds; ORG that named the person is not dropped, only its units are.
bool Reader::nameByFallbacks(ExchangePerson &person, const CardParts &card, bool unnamed, bool &orgNamed)
{
    const NameSource::Use personal = card.company ? NameSource::Whole : NameSource::Split;
    const QString companyN = card.company && !card.names.isEmpty() ? plain(*card.names.first()) : QString();
    QList<NameSource> steps = {
        {card.fn, personal, What::NamedFromFormattedName},
        {card.organisation.value(0), NameSource::Whole, What::NamedFromCardOrganisation},
        {companyN, NameSource::Whole, What::NamedFromCompanyName},
    };
    // A structured value (an address) names a person by its components in one line.
    appendNamingSteps(steps, [this, &card](const PersonField &field) {
        QString value = preferredValue(card.fields.value(field.vcard.property));
        return field.vcard.components > 1 ? value.replace(QLatin1Char(';'), QLatin1Char(' ')) : value.trimmed();
    });
    // Our own export gives a person without names the formatted name ",", the key such a
    // person has: the card says that the names are empty.
    const bool ownUnnamed = card.fn == QLatin1String(",");
    const bool named = ownUnnamed || nameFromFallbacks(person, steps);
    if (!companyN.isEmpty() && !(unnamed && card.fn.simplified().isEmpty() && card.organisation.value(0).simplified().isEmpty()))
        person.dropped.append(readerNote(What::CompanyNameDropped, 0, companyN));
    if (unnamed && card.fn.simplified().isEmpty() && !ownUnnamed && !card.organisation.value(0).simplified().isEmpty()) {
        orgNamed = true;
        reportUnits(person, card);
    }
    return named;
}

void Reader::takeAddress(ExchangePerson &person, const CardParts &card, const PersonField &field)
{
    const Property *adr = choose(card.fields.value(field.vcard.property), readerNote(What::FurtherAddressDropped), person, m_plain);
    if (!adr)
        return;
    const QStringList parts = components(text(*adr));
    // The postcode's place follows the country; where the card names none, the address's
    // or the card's language tells.
    QString language = adr->parameter("LANGUAGE").value(0);
    for (qsizetype i = 0; i < m_properties.size() && language.isEmpty(); ++i) {
        if (m_properties.at(i).name == "LANG")
            language = QString::fromLatin1(m_properties.at(i).value.trimmed());
    }
    const PostalAddress::Parts address{{parts.value(0), parts.value(1), parts.value(2)},
                                       parts.value(3), parts.value(4), parts.value(5), parts.value(6)};
    // Quoted-printable and 2.1 values may carry bare line feeds; the book breaks with CR LF.
    person.values.*field.member = bookLineBreaks(PostalAddress::join(address, language));
}

// The preferred of the field's values, without the spaces around it where the field says so
// ("EMAIL: anna@example.org"), and without the URI scheme some programs write ("tel:").
void Reader::takeValue(ExchangePerson &person, const CardParts &card, const PersonField &field)
{
    ExchangeNote what = readerNote(What::FurtherCardValueDropped);
    what.field = field.id;
    const QList<const Property *> candidates = card.fields.value(field.vcard.property);
    // A kinded field's further values wait for the user fields that may take them by kind.
    const Property *p = field.kinded ? preferredOf(candidates) : choose(candidates, what, person, m_plain);
    if (!p)
        return;
    const auto valueOf = [this, &field](const Property &q) {
        QString value = components(text(q)).join(QLatin1Char(';'));
        if (field.trimmedOnImport)
            value = value.trimmed();
        if (field.vcard.scheme && value.startsWith(QLatin1String(field.vcard.scheme), Qt::CaseInsensitive))
            value = value.mid(qsizetype(qstrlen(field.vcard.scheme))).trimmed();
        return value;
    };
    person.values.*field.member = valueOf(*p);
    if (!field.kinded)
        return;
    // Its kind from a TYPE, else from the label a Mac's address book gives the property's group.
    const auto kindOf = [this](const Property &q) {
        for (const QByteArray &type : q.parameter("TYPE")) {
            if (const int kind = kindOfVCardType(type); kind >= 0)
                return kind;
        }
        for (const Property &label : std::as_const(m_properties)) {
            if (!q.group.isEmpty() && label.group == q.group && label.name == "X-ABLABEL")
                return kindNamedBy(normalizedName(plain(label)));
        }
        return -1;
    };
    person.kindedValues = {{person.values.*field.member, kindOf(*p)}};
    for (const Property *q : candidates) {
        if (q != p)
            person.kindedValues.append({valueOf(*q), kindOf(*q)});
    }
}

// The field `p` names in its X-FIELD parameter: a value, or a user-defined field's caption.
QString *namedValue(ExchangePerson &person, const Property &p, bool spacedOnly)
{
    const QByteArray name = p.parameter(FieldParameter).value(0);
    for (const PersonField &field : personFields()) {
        if (!field.vcard.property || (spacedOnly && !field.trimmedOnImport))
            continue;
        if (name == field.name)
            return &(person.values.*field.member);
        if (!spacedOnly && field.userIndex >= 0 && name == QByteArray(field.name) + "Caption"
            && !person.captions[size_t(field.userIndex)].isNull())
            return &person.captions[size_t(field.userIndex)];
    }
    return nullptr;
}

void Reader::restoreBreaksOf(ExchangePerson &person, const Property &p)
{
    if (QString *value = namedValue(person, p, false))
        restoreBreaks(*value, p.value);
}

// Our own card's value with the spaces a user typed before it; only where it is the value the
// card holds, so that a property another program kept beside a changed value is not applied.
void Reader::restoreSpaces(ExchangePerson &person, const Property &p)
{
    QString *value = namedValue(person, p, true);
    const QString spaced = components(text(p)).join(QLatin1Char(';'));
    if (value && spaced.trimmed() == *value)
        *value = spaced;
}

// Each empty user field whose caption names a kind that no field sorts takes the card's value
// of that kind: the properties taken.
QSet<QByteArray> Reader::takeByKind(ExchangePerson &person, const CardParts &card)
{
    QSet<QByteArray> taken;
    for (const PersonField &field : personFields()) {
        if (field.userIndex < 0 || !(person.values.*field.member).isEmpty())
            continue;
        const int kind = kindNamedBy(normalizedName(captions[size_t(field.userIndex)]));
        const char *property = kind < 0 ? nullptr : valueKinds().at(kind).vcardProperty;
        if (!property)
            continue;
        const auto of = std::find_if(m_properties.cbegin(), m_properties.cend(), [property](const Property &p) { return p.name == property; });
        const QString value = of == m_properties.cend() ? QString() : of->name == "ORG" ? card.organisation.value(0).trimmed() : plain(*of);
        if (value.isEmpty())
            continue;
        person.values.*field.member = value;
        person.userKinds[size_t(field.userIndex)] = kind;
        taken.insert(property);
    }
    return taken;
}

// What the book keeps nothing of, noted only while the report has room; the rest are counted.
// Gives the names of the properties noted.
QStringList Reader::reportOthers(ExchangePerson &person, const QSet<QByteArray> &kept)
{
    QStringList otherDropped;
    for (qsizetype i = 0; i < m_otherNames.size(); ++i) {
        if (kept.contains(m_otherNames.at(i)))
            continue;
        if (person.reportFull() || otherDropped.size() >= ExchangePerson::MaxReported) {
            person.unreported += int(m_otherNames.size() - i);
            break;
        }
        otherDropped.append(QString::fromLatin1(m_otherNames.at(i)));
        person.report(readerNote(What::PropertyDropped, 0, otherDropped.constLast()));
    }
    person.unreported += m_otherMore;
    return otherDropped;
}

} // namespace

ExchangeRead read(QByteArrayView bytes, const QByteArray &encoding, const std::array<QString, 3> &captions)
{
    Reader reader;
    reader.encoding = encoding;
    reader.captions = captions;
    QByteArray converted;
    bool broken = false;
    bytes = FileText::utf8(bytes, converted, &broken);
    if (broken)
        reader.problem(readerNote(ExchangeNote::What::Utf16Broken));
    QByteArray logical;
    int logicalLine = 0;
    bool softBreak = false;
    // The logical line's first colon, looked for only in what was appended since: a line
    // folded many times must not be searched again from its start each time.
    qsizetype colon = -1;
    qsizetype searched = 0;
    bool quotedPrintable = false;
    const auto flush = [&] {
        if (logicalLine > 0 && !logical.isEmpty())
            reader.take(logical, logicalLine);
        logical.clear();
        logicalLine = 0;
        colon = -1;
        searched = 0;
        quotedPrintable = false;
    };
    // Lines end at LF, CR LF, or CR CR LF (a CR LF file that went once more through a
    // text-mode writer); a file without any LF breaks its lines with CR alone. Values are
    // escaped or encoded, so no CR at a line's end is ever part of one.
    const char lineEnd = bytes.contains('\n') ? '\n' : '\r';
    int number = 0;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf(lineEnd, start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(start, end - start);
        start = end + 1;
        ++number;
        while (line.endsWith('\r'))
            line.chop(1);
        if (softBreak) {
            // A quoted-printable value that ended in "=" goes on in this line, as it stands.
            logical.chop(1);
            logical.append(line);
        } else if (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t') && logicalLine > 0) {
            logical.append(line.sliced(1));
        } else {
            flush();
            if (line.trimmed().isEmpty())
                continue;
            logical = line.toByteArray();
            logicalLine = number;
        }
        softBreak = false;
        if (logical.endsWith('=')) {
            if (colon < 0) {
                colon = logical.indexOf(':', searched);
                searched = logical.size();
                quotedPrintable = colon > 0 && QByteArrayView(logical).first(colon).toByteArray().toUpper().contains("QUOTED-PRINTABLE");
            }
            softBreak = quotedPrintable;
        }
    }
    flush();
    reader.finish();
    return reader.result;
}

} // namespace VCard
