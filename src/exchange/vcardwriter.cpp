#include "vcard.h"

#include <QSet>

#include <span>

// Writing: a person's card, its lines escaped and folded.
namespace VCard {

namespace {

constexpr int FoldWidth = 75;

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
void appendProperty(QByteArray &out, QByteArray &line, std::span<const QStringView> components)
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

void appendProperty(QByteArray &out, QByteArray &line, std::initializer_list<QStringView> components)
{
    appendProperty(out, line, std::span<const QStringView>(components.begin(), components.size()));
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

namespace {

// The property of `field` with the value of every field the property holds; nothing where
// all are empty, but for the name, which every card has. A user-defined field's caption rides
// on its value: a card carries no property without one.
void appendFieldProperty(QByteArray &out, QByteArray &line, const PersonField &field, const PersonRecord &person,
                         const std::array<QString, 3> &captions)
{
    std::array<QStringView, 8> components{};
    Q_ASSERT(field.vcard.components <= int(components.size()));
    bool empty = !field.personName;
    for (const PersonField &part : personFields()) {
        if (part.vcard.property && qstrcmp(part.vcard.property, field.vcard.property) == 0) {
            components[part.vcard.component] = exportView(person.*part.member);
            empty = empty && components[part.vcard.component].isEmpty();
        }
    }
    if (empty)
        return;
    const QString caption = field.userIndex >= 0 ? captions[size_t(field.userIndex)] : QString();
    line += field.vcard.property;
    if (!caption.isEmpty()) {
        line += ';';
        line += CaptionParameter;
        line += '=';
        appendQuotedParameter(line, caption);
    }
    appendProperty(out, line, std::span<const QStringView>(components.data(), size_t(field.vcard.components)));
}

} // namespace

void appendCard(QByteArray &out, const PersonRecord &person, const std::array<QString, 3> &captions,
                Version version)
{
    // One buffer for every line, so that a large export does not allocate per line.
    static thread_local QByteArray line;
    line.clear();
    out.append("BEGIN:VCARD\r\n");
    out.append(version == Version::V4 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n");
    const QStringView last = exportView(person.LastName);
    const QStringView first = exportView(person.FirstName);
    QString formatted = (first.trimmed().toString() + QLatin1Char(' ') + last.trimmed().toString()).trimmed();
    if (formatted.isEmpty())
        formatted = person.key();
    line += "FN";
    appendProperty(out, line, {formatted});
    // Each property once, where its first field stands.
    QSet<QByteArrayView> written;
    for (const PersonField &field : personFields()) {
        if (field.vcard.property && !written.contains(field.vcard.property)) {
            written.insert(field.vcard.property);
            appendFieldProperty(out, line, field, person, captions);
        }
    }
    for (const PersonField &field : personFields()) {
        if (field.trimmedOnImport)
            appendSpaced(out, line, field.name, exportView(person.*field.member));
    }
    for (const PersonField &field : personFields()) {
        if (!field.vcard.property)
            continue;
        const QStringView value = exportView(person.*field.member);
        appendBreaks(out, line, field.name, value);
        if (field.userIndex >= 0 && !value.isEmpty() && !captions[size_t(field.userIndex)].isEmpty())
            appendBreaks(out, line, (QByteArray(field.name) + "Caption").constData(), captions[size_t(field.userIndex)]);
    }
    out.append("END:VCARD\r\n");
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
