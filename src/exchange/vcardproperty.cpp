/*
 * Takes one unfolded vCard line apart into a Property and decodes the pieces of its value and
 * parameters. parseProperty finds the value, splits the head with splitOutsideQuotes and puts
 * names into upper case. It leaves the value as raw bytes, so quoted-printable, caret and
 * backslash decoding happen later, in the caller, through the functions below. Both scanners
 * switch a single flag at each double quote, so separators inside a quoted parameter value are
 * ignored.
 */
#include "vcardproperty.h"

#include "vcard.h"

namespace VCard {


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
    // A line with no colon, or with a colon at its start (an empty head), gives no property.
    if (colon <= 0)
        return std::nullopt;
    Property property;
    property.line = number;
    // The value is taken verbatim, with no trimming and no decoding.
    property.value = line.sliced(colon + 1).toByteArray();
    const QList<QByteArray> head = splitOutsideQuotes(line.first(colon), ';');
    // splitOutsideQuotes always returns at least one element, even for empty text.
    QByteArray name = head.first().trimmed().toUpper();
    // "item1.TEL" gives the group "ITEM1" and the name "TEL". A head ending in a dot leaves an
    // empty name, which is rejected.
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0) {
        property.group = name.left(dot);
        name = name.mid(dot + 1);
    }
    if (name.isEmpty())
        return std::nullopt;
    property.name = name;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArray &parameter = head.at(i);
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0) {
            // A bare 2.1 parameter such as "TEL;HOME;VOICE" becomes the two pairs TYPE=HOME and
            // TYPE=VOICE.
            property.parameters.append({"TYPE", parameter.trimmed()});
            continue;
        }
        QByteArray value = parameter.mid(equals + 1).trimmed();
        // Only one pair of surrounding quotes is removed. Caret escapes stay for decodeCaret.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        // The parameter name is trimmed and upper-cased; its value keeps its case.
        property.parameters.append({parameter.first(equals).trimmed().toUpper(), value});
    }
    return property;
}

namespace {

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

} // namespace

// "=" and two hexadecimal digits are a byte; anything else after "=" stays as written, and the
// first such is named in `broken`.
QByteArray decodeQuotedPrintable(QByteArrayView text, QByteArray &broken)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Both digits must be present and may be of either case, so "=C3=A9" gives the bytes 0xC3
        // 0xA9. A trailing "=" or "=G1" is copied as written.
        if (text[i] == '=' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            bytes.append(char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 2;
        } else {
            // Only the first such sequence is recorded, and only if `broken` was empty on entry.
            // At the end of the text it is cut short, for example to "=".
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
        // A "^" that is last or is followed by another character stays as written. "a^'b^'" gives
        // a"b", and "^n" gives CR LF.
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
    // A value with no backslash and no semicolon is returned whole as its single component.
    if (!value.contains(QLatin1Char('\\')) && !value.contains(QLatin1Char(';')))
        return {value};
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash that ends the value is kept. "Doe;John\;Jr" splits into "Doe" and "John;Jr".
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
    // The last component is always appended, so "a;" gives "a" and an empty string. There is one
    // more part than there are unescaped semicolons.
    parts.append(current);
    return parts;
}

QList<QByteArray> splitOutsideQuotes(QByteArrayView text, char separator)
{
    QList<QByteArray> parts;
    bool quoted = false;
    qsizetype start = 0;
    // "A;B="x;y";C" splits at ';' into A, B="x;y" and C. The quotes stay in the parts, and empty
    // text gives one empty part.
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

} // namespace VCard
