#include "vcard.h"

#include "filetext.h"
#include "postaladdress.h"
#include "storage/codepage.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <functional>
#include <optional>

namespace VCard {

namespace {

constexpr int FoldWidth = 75;
// Enough to say what is wrong with a file without burying the summary.
constexpr int MaxProblems = 50;

void appendUtf8(QByteArray &line, char16_t c)
{
    if (c < 0x80) {
        line += char(c);
    } else if (c < 0x800) {
        line += char(0xC0 | (c >> 6));
        line += char(0x80 | (c & 0x3F));
    } else {
        // Book text comes from an 8-bit code page and never holds a surrogate.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        line += char(0xE0 | (c >> 12));
        line += char(0x80 | ((c >> 6) & 0x3F));
        line += char(0x80 | (c & 0x3F));
    }
}

// Text values escape backslash, comma, semicolon and line breaks. A book's line break is CR LF;
// a lone CR or LF is a line break too.
void appendEscaped(QByteArray &line, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case '\\': line += "\\\\"; break;
        case ',': line += "\\,"; break;
        case ';': line += "\\;"; break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            line += "\\n";
            break;
        case '\n': line += "\\n"; break;
        default: appendUtf8(line, c);
        }
    }
}

// Parameter values are quoted; RFC 6868 spells the characters a quoted value cannot hold.
void appendQuotedParameter(QByteArray &line, QStringView value)
{
    line += '"';
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c == '^') {
            line += "^^";
        } else if (c == '"') {
            line += "^'";
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == QLatin1Char('\n'))
                ++i;
            line += "^n";
        } else {
            appendUtf8(line, c);
        }
    }
    line += '"';
}


// `line` holds the property's name and parameters; the value's components follow it.
void appendProperty(QByteArray &out, QByteArray &line, std::initializer_list<QStringView> components)
{
    line += ':';
    bool first = true;
    for (QStringView component : components) {
        if (!first)
            line += ';';
        first = false;
        appendEscaped(line, component);
    }
    appendFolded(out, line);
    line.clear();
}

// The kinds of a value's line breaks in order, or nothing when each is a CR LF (or there is none):
// only a lone CR or LF needs telling.
QByteArray breakKinds(QStringView text)
{
    QByteArray kinds;
    bool lone = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        if (!kinds.isEmpty())
            kinds += ' ';
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            kinds += "CRLF";
            ++i;
        } else {
            kinds += c == QLatin1Char('\r') ? "CR" : "LF";
            lone = true;
        }
    }
    return lone ? kinds : QByteArray();
}

void appendBreaks(QByteArray &out, QByteArray &line, const char *field, QStringView text)
{
    const QByteArray kinds = breakKinds(text);
    if (kinds.isEmpty())
        return;
    line += BreaksProperty;
    line += ';';
    line += FieldParameter;
    line += '=';
    line += field;
    line += ':';
    line += kinds;
    appendFolded(out, line);
    line.clear();
}

void appendSpaced(QByteArray &out, QByteArray &line, const char *field, QStringView text)
{
    if (!text.startsWith(QLatin1Char(' ')))
        return;
    line += SpacedProperty;
    line += ';';
    line += FieldParameter;
    line += '=';
    line += field;
    appendProperty(out, line, {text});
}

} // namespace

void appendCard(QByteArray &out, const PersonRecord &person, const std::array<QString, 3> &captions,
                Version version)
{
    // One buffer for every line, so that a large export does not allocate per line.
    static thread_local QByteArray line;
    line.clear();
    const QStringView last = exportView(person.LastName);
    const QStringView first = exportView(person.FirstName);
    out.append("BEGIN:VCARD\r\n");
    out.append(version == Version::V4 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n");
    QString formatted = (first.trimmed().toString() + QLatin1Char(' ') + last.trimmed().toString()).trimmed();
    if (formatted.isEmpty())
        formatted = person.key();
    line += "FN";
    appendProperty(out, line, {formatted});
    line += "N";
    appendProperty(out, line, {last, first, {}, {}, {}});
    // The whole address in the street part keeps its lines as the user typed them.
    if (const QStringView postal = exportView(person.Postal); !postal.isEmpty()) {
        line += "ADR";
        appendProperty(out, line, {{}, {}, postal, {}, {}, {}, {}});
    }
    if (const QStringView email = exportView(person.Email); !email.isEmpty()) {
        line += "EMAIL";
        appendProperty(out, line, {email});
    }
    if (const QStringView telephone = exportView(person.Telephone); !telephone.isEmpty()) {
        line += "TEL";
        appendProperty(out, line, {telephone});
    }
    for (int i = 0; i < 3; ++i) {
        const QStringView value = exportView(person.*userFields()[i].member);
        if (value.isEmpty() && captions[i].isEmpty())
            continue;
        line += UserDefProperty;
        line += char('1' + i);
        if (!captions[i].isEmpty()) {
            line += ';';
            line += CaptionParameter;
            line += '=';
            appendQuotedParameter(line, captions[i]);
        }
        appendProperty(out, line, {value});
    }
    appendSpaced(out, line, "LastName", last);
    appendSpaced(out, line, "FirstName", first);
    appendSpaced(out, line, "Email", exportView(person.Email));
    appendSpaced(out, line, "Telephone", exportView(person.Telephone));
    appendBreaks(out, line, "LastName", last);
    appendBreaks(out, line, "FirstName", first);
    appendBreaks(out, line, "Postal", exportView(person.Postal));
    appendBreaks(out, line, "Email", exportView(person.Email));
    appendBreaks(out, line, "Telephone", exportView(person.Telephone));
    for (int i = 0; i < 3; ++i) {
        const QByteArray field = "UserDef" + QByteArray::number(i + 1);
        appendBreaks(out, line, field.constData(), exportView(person.*userFields()[i].member));
        if (!captions[i].isEmpty())
            appendBreaks(out, line, (field + "Caption").constData(), captions[i]);
    }
    out.append("END:VCARD\r\n");
}

namespace {

struct Property {
    QByteArray name;  // upper case, group removed
    QList<QPair<QByteArray, QByteArray>> parameters;  // names upper case; bare 2.1 types as TYPE
    QByteArray value;
    int line = 0;
    // The value as text, once decoded: decoding reports its problems only once.
    mutable std::optional<QString> decoded;

    [[nodiscard]] QList<QByteArray> parameter(const QByteArray &key) const
    {
        QList<QByteArray> values;
        for (const auto &[k, v] : parameters) {
            if (k == key) {
                for (const QByteArray &part : v.split(','))
                    values.append(part);
            }
        }
        return values;
    }
    [[nodiscard]] bool hasParameterValue(const QByteArray &key, const QByteArray &value) const
    {
        for (const QByteArray &t : parameter(key)) {
            if (t.trimmed().toUpper() == value)
                return true;
        }
        return false;
    }
    [[nodiscard]] bool hasType(const QByteArray &type) const { return hasParameterValue("TYPE", type); }
    [[nodiscard]] bool preferred() const { return hasType("PREF") || !parameter("PREF").isEmpty(); }
};

std::optional<Property> parseProperty(QByteArrayView line, int number)
{
    // The value starts after the first colon outside a quoted parameter value.
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return std::nullopt;
    Property property;
    property.line = number;
    property.value = line.sliced(colon + 1).toByteArray();
    const QList<QByteArray> head = splitOutsideQuotes(line.first(colon), ';');
    QByteArray name = head.first().trimmed().toUpper();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    if (name.isEmpty())
        return std::nullopt;
    property.name = name;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArray &parameter = head.at(i);
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0) {
            property.parameters.append({"TYPE", parameter.trimmed()});
            continue;
        }
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        property.parameters.append({parameter.first(equals).trimmed().toUpper(), value});
    }
    return property;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "=" and two hexadecimal digits are a byte; anything else after "=" stays as written, and the
// first such is named in `broken`.
QByteArray decodeQuotedPrintable(QByteArrayView text, QByteArray &broken)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            bytes.append(char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 2;
        } else {
            if (text[i] == '=' && broken.isEmpty())
                broken = text.sliced(i, qMin<qsizetype>(3, text.size() - i)).toByteArray();
            bytes.append(text[i]);
        }
    }
    return bytes;
}

// RFC 6868 in parameter values.
QString decodeCaret(const QString &text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('^') && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if (next == QLatin1Char('^') || next == QLatin1Char('\'') || next == QLatin1Char('n')) {
                result += next == QLatin1Char('^') ? QStringLiteral("^")
                          : next == QLatin1Char('\'') ? QStringLiteral("\"") : QStringLiteral("\r\n");
                ++i;
                continue;
            }
        }
        result += text.at(i);
    }
    return result;
}

// Splits a structured value at unescaped semicolons and undoes the escapes; line breaks become
// the book's CR LF.
QStringList components(const QString &value)
{
    if (!value.contains(QLatin1Char('\\')) && !value.contains(QLatin1Char(';')))
        return {value};
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            if (next == QLatin1Char('n') || next == QLatin1Char('N'))
                current += QLatin1String("\r\n");
            else
                current += next;
        } else if (c == QLatin1Char(';')) {
            parts.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.append(current);
    return parts;
}

// The properties a person is built from; ORG only names a person that has no other name.
bool usedProperty(const QByteArray &name)
{
    static const QSet<QByteArray> used = {"N", "FN", "ORG", "ADR", "EMAIL", "TEL", "KIND", "X-ABSHOWAS", "LANG", BreaksProperty, SpacedProperty,
                                          QByteArray(UserDefProperty) + '1', QByteArray(UserDefProperty) + '2',
                                          QByteArray(UserDefProperty) + '3'};
    return used.contains(name);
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

    void problem(int line, const QString &text)
    {
        if (++m_problemCount <= MaxProblems)
            result.problems.append(QCoreApplication::translate("VCard", "line %1: %2").arg(line).arg(text));
    }

    // A problem of the whole file rather than of a line.
    void fileProblem(const QString &text)
    {
        if (++m_problemCount <= MaxProblems)
            result.problems.append(text);
    }

    void finish()
    {
        if (m_open)
            problem(m_cardLine, QCoreApplication::translate("VCard", "the card that begins here has no END:VCARD; it was not read"));
        if (m_problemCount > MaxProblems)
            result.problems.append(QCoreApplication::translate("VCard", "%1 more problems").arg(m_problemCount - MaxProblems));
        if (result.persons.isEmpty() && m_cards == 0)
            result.problems.append(QCoreApplication::translate("VCard", "no vCard found"));
    }

    void take(QByteArrayView line, int number)
    {
        const std::optional<Property> property = parseProperty(line, number);
        if (!property) {
            if (m_open || !line.trimmed().isEmpty())
                problem(number, QCoreApplication::translate("VCard", "not a vCard line; skipped"));
            return;
        }
        const bool structural = property->name == "BEGIN" || property->name == "END";
        const QByteArray value = structural ? property->value.trimmed().toUpper() : QByteArray();
        if (property->name == "BEGIN" && value == "VCARD") {
            if (m_open)
                problem(number, QCoreApplication::translate("VCard", "BEGIN:VCARD inside the card that began at line %1; "
                                                                    "that card was not read").arg(m_cardLine));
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
            problem(number, QCoreApplication::translate("VCard", "END:VCARD followed by \"%1\"; taken as the card's end")
                                .arg(QString::fromUtf8(property->value.trimmed().mid(5))));
        if (end) {
            if (!m_open) {
                problem(number, QCoreApplication::translate("VCard", "END:VCARD without BEGIN:VCARD"));
                return;
            }
            m_open = false;
            ++m_cards;
            buildPerson();
            return;
        }
        if (!m_open) {
            problem(number, QCoreApplication::translate("VCard", "text outside a card; skipped"));
            return;
        }
        // What the book has no place for is only named, once a name, and only as many names
        // as a report shows; the rest are counted. A card of many properties nobody reads
        // costs no more than its size.
        const bool used = usedProperty(property->name);
        // An empty property holds nothing that could be dropped.
        if (!used && property->value.trimmed().isEmpty())
            return;
        const bool organisation = property->name == "ORG" && !QByteArray(property->value).replace(';', ' ').trimmed().isEmpty();
        if ((!used || organisation) && !silentProperty(property->name) && !m_otherSeen.contains(property->name)) {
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
                problem(property.line, QCoreApplication::translate("VCard", "quoted-printable value with \"%1\", which is no "
                                                                           "encoded byte; kept as written").arg(QString::fromLatin1(broken)));
        }
        const QList<QByteArray> charsets = property.parameter("CHARSET");
        if (!charsets.isEmpty()) {
            QStringDecoder decoder(charsets.first().trimmed().constData());
            if (decoder.isValid()) {
                const QString decoded = decoder.decode(bytes);
                if (!decoder.hasError())
                    return decoded;
            }
            problem(property.line, QCoreApplication::translate("VCard", "character set \"%1\" unknown or wrong; read as UTF-8")
                                       .arg(QString::fromLatin1(charsets.first())));
        }
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8.decode(bytes);
        if (!utf8.hasError())
            return decoded;
        if (!encoding.isEmpty())
            return FileText::decode(bytes, encoding);
        const FileText::Encoding guess = FileText::detect(bytes);
        problem(property.line, QCoreApplication::translate("VCard", "not UTF-8; read as %1").arg(guess.shownName()));
        return FileText::decode(bytes, guess.name);
    }

    QString plain(const Property &p) { return components(text(p)).join(QLatin1Char(' ')).trimmed(); }

    void buildPerson();
    CardParts collect(ExchangePerson &person);
    void takeUserField(ExchangePerson &person, const Property &p);
    bool takeName(ExchangePerson &person, const CardParts &card);
    QString preferredValue(const QList<const Property *> &list);
    bool nameByFallbacks(ExchangePerson &person, const CardParts &card, bool unnamed, bool &orgNamed);
    void takeAddress(ExchangePerson &person, const CardParts &card);
    void takeContacts(ExchangePerson &person, const CardParts &card);
    void restoreBreaksOf(ExchangePerson &person, const Property &p);
    void restoreSpaces(ExchangePerson &person, const Property &p);
    QStringList reportOthers(ExchangePerson &person, bool orgNamed);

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
};

QString describe(const QByteArray &name)
{
    static const QList<QPair<QByteArray, const char *>> known = {
        {"PHOTO", QT_TRANSLATE_NOOP("VCard", "a photo")}, {"LOGO", QT_TRANSLATE_NOOP("VCard", "a logo")},
        {"NOTE", QT_TRANSLATE_NOOP("VCard", "a note")}, {"ORG", QT_TRANSLATE_NOOP("VCard", "the organisation")},
        {"TITLE", QT_TRANSLATE_NOOP("VCard", "the title")}, {"ROLE", QT_TRANSLATE_NOOP("VCard", "the role")},
        {"BDAY", QT_TRANSLATE_NOOP("VCard", "the birthday")},
        {"ANNIVERSARY", QT_TRANSLATE_NOOP("VCard", "the anniversary")}, {"URL", QT_TRANSLATE_NOOP("VCard", "a web address")},
        {"NICKNAME", QT_TRANSLATE_NOOP("VCard", "the nickname")},
        {"IMPP", QT_TRANSLATE_NOOP("VCard", "an instant-messaging address")}, {"GEO", QT_TRANSLATE_NOOP("VCard", "a position")},
        {"CATEGORIES", QT_TRANSLATE_NOOP("VCard", "the categories")},
        {"SOUND", QT_TRANSLATE_NOOP("VCard", "a sound")}, {"KEY", QT_TRANSLATE_NOOP("VCard", "a key")},
        {"LABEL", QT_TRANSLATE_NOOP("VCard", "an address label")}, {"GENDER", QT_TRANSLATE_NOOP("VCard", "the gender")},
    };
    for (const auto &[property, words] : known) {
        if (property == name)
            return QCoreApplication::translate("VCard", words);
    }
    return QCoreApplication::translate("VCard", "the %1 property").arg(QString::fromLatin1(name));
}

const Property *preferredOf(const QList<const Property *> &candidates)
{
    for (const Property *p : candidates) {
        if (p->preferred())
            return p;
    }
    return candidates.value(0);
}

// The preferred one of several, else the first; the others are reported as dropped.
const Property *choose(const QList<const Property *> &candidates, const QString &what,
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
        else
            person.dropped.append(QCoreApplication::translate("VCard", "a further %1 (%2) dropped").arg(what, excerpt(show(*p))));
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
    QList<const Property *> names, formatted, organisations, addresses, emails, telephones, breaks, spaced;
    bool company = false;
    QString fn;
    QStringList organisation;
};

void Reader::buildPerson()
{
    ExchangePerson person;
    person.line = m_cardLine;
    const CardParts card = collect(person);
    const bool unnamed = takeName(person, card);
    bool orgNamed = false;
    const bool named = nameByFallbacks(person, card, unnamed, orgNamed);
    takeAddress(person, card);
    takeContacts(person, card);
    for (const Property *p : card.spaced)
        restoreSpaces(person, *p);
    for (const Property *p : card.breaks)
        restoreBreaksOf(person, *p);
    // A company's ORG that its FN repeats is in the key already.
    const bool orgInKey = orgNamed || (card.company && !card.fn.isEmpty() && card.organisation.value(0).simplified() == card.fn.simplified());
    const QStringList otherDropped = reportOthers(person, orgInKey);
    const bool userValues = std::any_of(userFields().begin(), userFields().end(), [&](const UserField &field) {
        return !(person.values.*field.member).isEmpty();
    });
    if (!named && !userValues) {
        problem(m_cardLine, otherDropped.isEmpty()
                                ? QCoreApplication::translate("VCard", "the card that begins here holds no name, e-mail address, "
                                                                      "telephone number or address; skipped")
                                : QCoreApplication::translate("VCard", "the card that begins here holds no name, e-mail address, "
                                                                      "telephone number or address, only %1; skipped")
                                      .arg(otherDropped.join(QLatin1String(", "))));
        return;
    }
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
        else if (p.name == "ADR" && !empty)
            card.addresses.append(&p);
        else if (p.name == "EMAIL" && !empty)
            card.emails.append(&p);
        else if (p.name == "TEL" && !empty)
            card.telephones.append(&p);
        else if (p.name == BreaksProperty)
            card.breaks.append(&p);
        else if (p.name == SpacedProperty)
            card.spaced.append(&p);
        else if (p.name.startsWith(UserDefProperty) && p.name.size() == qsizetype(sizeof UserDefProperty)
                 && p.name.back() >= '1' && p.name.back() <= '3')
            takeUserField(person, p);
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

void Reader::takeUserField(ExchangePerson &person, const Property &p)
{
    const int i = p.name.back() - '1';
    person.values.*userFields()[i].member = components(text(p)).join(QLatin1Char(';'));
    for (const auto &[key, caption] : p.parameters) {
        if (key == CaptionParameter)
            person.captions[i] = decodeCaret(QString::fromUtf8(caption));
    }
}

// The names from N, without the spaces around them; whether the person is still unnamed.
bool Reader::takeName(ExchangePerson &person, const CardParts &card)
{
    const Property *n = choose(card.names, QCoreApplication::translate("VCard", "name"), person, m_plain);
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
            person.dropped.append(QCoreApplication::translate("VCard", "the name's further parts (%1) dropped").arg(excerpt(listed(extra))));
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
    QString postalStart = preferredValue(card.addresses);
    postalStart.replace(QLatin1Char(';'), QLatin1Char(' '));
    const NameSource::Use personal = card.company ? NameSource::Whole : NameSource::Split;
    const QString companyN = card.company && !card.names.isEmpty() ? plain(*card.names.first()) : QString();
    const QList<NameSource> steps = {
        {card.fn, personal, QCoreApplication::translate("VCard", "the formatted name (FN)")},
        {card.organisation.value(0), NameSource::Whole, QCoreApplication::translate("VCard", "the organisation (ORG)")},
        {companyN, NameSource::Whole, QCoreApplication::translate("VCard", "the name (N)")},
        {preferredValue(card.emails).trimmed(), NameSource::Whole, QCoreApplication::translate("VCard", "the e-mail address")},
        {preferredValue(card.telephones).trimmed(), NameSource::Whole, QCoreApplication::translate("VCard", "the telephone number")},
        {postalStart, NameSource::Whole, QCoreApplication::translate("VCard", "the address")},
    };
    // Our own export gives a person without names the formatted name ",", the key such a
    // person has: the card says that the names are empty.
    const bool ownUnnamed = card.fn == QLatin1String(",");
    const bool named = ownUnnamed || nameFromFallbacks(person, steps);
    if (!companyN.isEmpty() && !(unnamed && card.fn.simplified().isEmpty() && card.organisation.value(0).simplified().isEmpty()))
        person.dropped.append(QCoreApplication::translate("VCard", "the card is a company's; its N (%1) dropped").arg(excerpt(companyN)));
    if (unnamed && card.fn.simplified().isEmpty() && !ownUnnamed && !card.organisation.value(0).simplified().isEmpty()) {
        orgNamed = true;
        QStringList units;
        for (qsizetype i = 1; i < card.organisation.size(); ++i) {
            if (!card.organisation.at(i).trimmed().isEmpty())
                units.append(card.organisation.at(i).trimmed());
        }
        if (!units.isEmpty())
            person.dropped.append(QCoreApplication::translate("VCard", "the organisation's units (%1) dropped").arg(excerpt(listed(units))));
    }
    return named;
}

void Reader::takeAddress(ExchangePerson &person, const CardParts &card)
{
    const Property *adr = choose(card.addresses, QCoreApplication::translate("VCard", "address"), person, m_plain);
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
    person.values.Postal = bookLineBreaks(PostalAddress::join(address, language));
}

// E-mail and telephone without the spaces around them ("EMAIL: anna@example.org").
void Reader::takeContacts(ExchangePerson &person, const CardParts &card)
{
    if (const Property *email = choose(card.emails, QCoreApplication::translate("VCard", "e-mail address"), person, m_plain))
        person.values.Email = components(text(*email)).join(QLatin1Char(';')).trimmed();
    if (const Property *tel = choose(card.telephones, QCoreApplication::translate("VCard", "telephone number"), person, m_plain)) {
        QString number = components(text(*tel)).join(QLatin1Char(';')).trimmed();
        if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            number = number.mid(4).trimmed();
        person.values.Telephone = number;
    }
}

void Reader::restoreBreaksOf(ExchangePerson &person, const Property &p)
{
    PersonRecord &v = person.values;
    const QByteArray field = p.parameter(FieldParameter).value(0);
    QString *value = field == "LastName" ? &v.LastName : field == "FirstName" ? &v.FirstName
                     : field == "Postal" ? &v.Postal : field == "Email" ? &v.Email
                     : field == "Telephone" ? &v.Telephone : nullptr;
    for (int i = 0; i < 3 && !value; ++i) {
        const QByteArray user = "UserDef" + QByteArray::number(i + 1);
        if (field == user)
            value = &(v.*userFields()[i].member);
        else if (field == user + "Caption" && !person.captions[i].isNull())
            value = &person.captions[i];
    }
    if (value)
        restoreBreaks(*value, p.value);
}

// Our own card's value with the spaces a user typed before it; only where it is the value the
// card holds, so that a property another program kept beside a changed value is not applied.
void Reader::restoreSpaces(ExchangePerson &person, const Property &p)
{
    PersonRecord &v = person.values;
    const QByteArray field = p.parameter(FieldParameter).value(0);
    QString *value = field == "LastName" ? &v.LastName : field == "FirstName" ? &v.FirstName
                     : field == "Email" ? &v.Email : field == "Telephone" ? &v.Telephone : nullptr;
    const QString spaced = components(text(p)).join(QLatin1Char(';'));
    if (value && spaced.trimmed() == *value)
        *value = spaced;
}

// What the book keeps nothing of, worded only while the report has room; the rest are counted.
QStringList Reader::reportOthers(ExchangePerson &person, bool orgNamed)
{
    QStringList otherDropped;
    for (qsizetype i = 0; i < m_otherNames.size(); ++i) {
        if (orgNamed && m_otherNames.at(i) == "ORG")
            continue;
        if (person.reportFull() || otherDropped.size() >= ExchangePerson::MaxReported) {
            person.unreported += int(m_otherNames.size() - i);
            break;
        }
        otherDropped.append(describe(m_otherNames.at(i)));
        person.report(QCoreApplication::translate("VCard", "%1 dropped").arg(otherDropped.constLast()));
    }
    person.unreported += m_otherMore;
    return otherDropped;
}

} // namespace

ExchangeRead read(QByteArrayView bytes, const QByteArray &encoding)
{
    Reader reader;
    reader.encoding = encoding;
    QByteArray converted;
    QString encodingProblem;
    bytes = FileText::utf8(bytes, converted, &encodingProblem);
    if (!encodingProblem.isEmpty())
        reader.fileProblem(encodingProblem);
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

QList<QByteArray> splitOutsideQuotes(QByteArrayView text, char separator)
{
    QList<QByteArray> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == separator && !quoted) {
            parts.append(text.sliced(start, i - start).toByteArray());
            start = i + 1;
        }
    }
    parts.append(text.sliced(start).toByteArray());
    return parts;
}

void appendFolded(QByteArray &out, QByteArrayView bytes)
{
    qsizetype start = 0;
    int limit = FoldWidth;
    while (bytes.size() - start > limit) {
        qsizetype cut = start + limit;
        while (cut > start && (uchar(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(bytes.data() + start, cut - start);
        out.append("\r\n ");
        start = cut;
        limit = FoldWidth - 1;
    }
    out.append(bytes.data() + start, bytes.size() - start);
    out.append("\r\n");
}

} // namespace VCard
