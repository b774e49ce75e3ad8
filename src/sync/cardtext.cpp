/*
 * Edits a vCard's text line by line, so that only the properties the book maps change. lines
 * splits the card into logical lines, joining folded continuations and quoted-printable soft
 * breaks while keeping each line's raw bytes, and describe then fills in its head, value and
 * upper-case name. patch walks the field table and, for each requested mapped field, lets
 * setNames, setPostal or setSingle replace, insert or remove the line that chosen picks. Each new
 * line is built by made with freshly folded raw bytes. The card is written back from the raw
 * bytes, so untouched lines keep their original folding and encoding.
 */
#include "cardtext.h"

#include "exchange/vcard.h"

namespace CardText {

namespace {

// One property of a card: its unfolded text and the bytes it came as, so that an untouched
// property goes back exactly as it came.
struct Line {
    QByteArray raw;      // as in the card, folding included, without the final line break
    QByteArray logical;  // unfolded
    QByteArray name;     // upper case, without group
    QByteArray head;     // everything before the value's colon, group and parameters included
    QByteArray value;    // as written, escapes included
};

// Finds the colon that ends the head. Colons inside a double-quoted parameter value are skipped,
// so in 'ADR;LABEL="a:b":;;x' it returns the colon after the closing quote. Returns -1 when no
// colon stands outside quotes.
qsizetype valueColon(QByteArrayView line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return -1;
}

using VCard::splitOutsideQuotes;

// Splits the logical line at its value colon. A line with no such colon, or one that starts with
// the colon (position 0), keeps an empty head, value and name, so chosen never matches it. The
// name is the first ';' part of the head, upper-cased, with any group prefix up to the last dot
// removed: 'item1.TEL;TYPE=CELL' gives 'TEL'.
void describe(Line &line)
{
    const qsizetype colon = valueColon(line.logical);
    if (colon <= 0)
        return;
    line.head = line.logical.first(colon);
    line.value = line.logical.mid(colon + 1);
    QByteArray name = splitOutsideQuotes(line.head, ';').first().trimmed().toUpper();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    line.name = name;
}

// The card's logical lines, unfolded as the reader unfolds them (quoted-printable soft breaks
// included).
QList<Line> lines(QByteArrayView card)
{
    QList<Line> result;
    qsizetype start = 0;
    bool softBreak = false;
    while (start < card.size()) {
        qsizetype end = card.indexOf('\n', start);
        if (end < 0)
            end = card.size();
        QByteArrayView physical = card.sliced(start, end - start);
        start = end + 1;
        // Each physical line ends at LF. A trailing CR is chopped, so cards with CR LF and cards
        // with bare LF are read alike.
        if (physical.endsWith('\r'))
            physical.chop(1);
        // A physical line that starts with a space or a tab continues the previous logical line.
        const bool folded = !physical.isEmpty() && (physical.front() == ' ' || physical.front() == '\t');
        // The first line never joins anything. A continuation is appended to raw after a CR LF, so
        // an unchanged line goes back byte for byte.
        if (!result.isEmpty() && (softBreak || folded)) {
            Line &last = result.last();
            last.raw += "\r\n";
            last.raw += physical;
            // After a quoted-printable soft break, the trailing '=' is dropped and the next line
            // joins whole, with its first character kept. An ordinary fold drops only its single
            // leading space or tab.
            if (softBreak) {
                last.logical.chop(1);
                last.logical += physical;
            } else {
                last.logical += physical.sliced(1);
            }
        } else {
            result.append({physical.toByteArray(), physical.toByteArray(), {}, {}, {}});
        }
        Line &last = result.last();
        // A soft break counts only when the head so far names QUOTED-PRINTABLE and the logical
        // line ends in '='. The flag is worked out again after each physical line, so a value
        // spread over several soft breaks keeps joining.
        softBreak = last.logical.endsWith('=') && valueColon(last.logical) > 0
                    && last.logical.first(valueColon(last.logical)).toUpper().contains("QUOTED-PRINTABLE");
    }
    // Heads are described only once all joining is done, because a folded head may span several
    // physical lines.
    for (Line &line : result)
        describe(line);
    return result;
}

// A line is preferred when any parameter after the name is a bare PREF, a PREF= with any value, or
// a TYPE list holding PREF. Quotes are stripped from each type first: 'TEL;TYPE="home,pref"'
// upper-cases to TYPE="HOME,PREF", splits into '"HOME' and 'PREF"', and the second becomes PREF.
bool preferred(const Line &line)
{
    const QList<QByteArray> parameters = splitOutsideQuotes(line.head, ';');
    for (qsizetype i = 1; i < parameters.size(); ++i) {
        const QByteArray p = parameters.at(i).trimmed().toUpper();
        const qsizetype equals = p.indexOf('=');
        if (equals < 0 && p == "PREF")
            return true;
        if (equals >= 0 && p.first(equals).trimmed() == "PREF")
            return true;
        if (equals >= 0 && p.first(equals).trimmed() == "TYPE") {
            for (QByteArray type : p.mid(equals + 1).split(',')) {
                type = type.trimmed();
                if (type.startsWith('"'))
                    type = type.mid(1);
                if (type.endsWith('"'))
                    type.chop(1);
                if (type == "PREF")
                    return true;
            }
        }
    }
    return false;
}

// The line the reader maps for `name`: the preferred one, else the first; -1 when none.
qsizetype chosen(const QList<Line> &card, QByteArrayView name)
{
    qsizetype first = -1;
    for (qsizetype i = 0; i < card.size(); ++i) {
        if (card.at(i).name != name)
            continue;
        // A preferred line returns at once, even when an earlier line of the same name has already
        // been seen.
        if (preferred(card.at(i)))
            return i;
        if (first < 0)
            first = i;
    }
    return first;
}

// The head without the parameters that described the old value's encoding.
QByteArray plainHead(const QByteArray &head)
{
    const QList<QByteArray> parts = splitOutsideQuotes(head, ';');
    QByteArray result = parts.first();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts.at(i).trimmed().toUpper();
        // Drops ENCODING= and CHARSET= parameters and the bare markers QUOTED-PRINTABLE, BASE64, B
        // and 8BIT, because the new value is written as escaped UTF-8 text. Every other parameter
        // keeps its original spelling.
        if (p.startsWith("ENCODING=") || p.startsWith("CHARSET=") || p == "QUOTED-PRINTABLE"
            || p == "BASE64" || p == "B" || p == "8BIT")
            continue;
        result += ';' + parts.at(i);
    }
    return result;
}

// Puts a backslash before each backslash, comma and semicolon, and turns each CR LF, lone CR or
// lone LF into the two characters '\n', then encodes as UTF-8. For example, 'a;b' followed by CR
// LF and 'c' becomes 'a\;b\nc'.
QByteArray escaped(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
            result += QLatin1Char('\\');
            result += c;
        } else if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            result += QLatin1String("\\n");
        } else if (c == QLatin1Char('\n')) {
            result += QLatin1String("\\n");
        } else {
            result += c;
        }
    }
    return result.toUtf8();
}

// A structured value's components as written (escapes kept), split at unescaped semicolons.
QList<QByteArray> components(const QByteArray &value)
{
    // An escaped pair is copied whole, so '\;' stays inside its component, and a final lone
    // backslash is copied as it stands. A value with n unescaped semicolons gives n + 1 parts, and
    // an empty value gives one empty part.
    QList<QByteArray> parts;
    QByteArray current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            current += value[i];
            current += value[++i];
        } else if (value[i] == ';') {
            parts.append(current);
            current.clear();
        } else {
            current += value[i];
        }
    }
    parts.append(current);
    return parts;
}

// Drops each backslash and keeps the character after it, except that '\n' or '\N' becomes CR LF. A
// final lone backslash is kept.
QString unescaped(const QByteArray &component)
{
    const QString text = QString::fromUtf8(component);
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[++i];
            result += (next == QLatin1Char('n') || next == QLatin1Char('N')) ? QStringLiteral("\r\n") : QString(next);
        } else {
            result += text[i];
        }
    }
    return result;
}

// Returns raw in the same form that lines() stores it: folded, but without the final line break,
// so that patch adds exactly one CR LF per line.
QByteArray folded(const QByteArray &logical)
{
    QByteArray out;
    VCard::appendFolded(out, logical);
    out.chop(2); // the line's CR LF is the caller's
    return out;
}

// describe works the name out again from the head, so a line made here is found by chosen in later
// passes, as when FN is set right after N.
Line made(const QByteArray &head, const QByteArray &value)
{
    Line line;
    line.head = head;
    line.value = value;
    line.logical = head + ':' + value;
    line.raw = folded(line.logical);
    describe(line);
    return line;
}

// Where a new property goes: before END:VCARD.
qsizetype endOf(const QList<Line> &card)
{
    // Searches from the end, so the last END line is the one that counts. A card without END gets
    // new lines appended after everything else.
    for (qsizetype i = card.size() - 1; i >= 0; --i) {
        if (card.at(i).name == "END")
            return i;
    }
    return card.size();
}

QString text(const PersonRecord &person, Member member)
{
    // Reads the member through its pointer and turns the book's stored text into a QString with
    // exportText.
    return exportText(person.*member);
}

QList<QString> postalLines(const QString &postal)
{
    QString lines = postal;
    // CR LF and lone CR are turned into LF before splitting, so 'a', CR LF, 'b', CR, 'c' gives
    // three lines. An address without breaks gives one line.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines.split(QLatin1Char('\n'));
}

// The street of the address the book shows, keeping its place and country where the book's
// address still ends with them.
// The address in the street part, the place and country parts kept where the address still
// ends in them.
void setPostal(QList<Line> &card, const PersonField &field, const QString &postal)
{
    const QByteArray name = field.vcard.property;
    const qsizetype at = chosen(card, name);
    // An emptied address removes only the chosen line, and nothing is added in its place.
    if (postal.isEmpty()) {
        if (at >= 0)
            card.removeAt(at);
        return;
    }
    QList<QString> lines = postalLines(postal);
    QList<QByteArray> parts(field.vcard.components);
    QByteArray head = name;
    if (at >= 0) {
        const Line &old = card.at(at);
        head = plainHead(old.head);
        // plain is true only when plainHead removed no encoding parameter. Only then are the old
        // components trusted as escaped text and reused.
        const bool plain = head.size() == old.head.size();
        QList<QByteArray> oldParts = components(old.value);
        // Padding to seven components makes indices 3 to 6 exist even for a short old value.
        oldParts.resize(7);
        QList<QString> tail;
        QStringList place;
        // The tail is what the book's address would end with if it came from this card: components
        // 3, 4 and 5 joined by spaces as one line, then component 6 as another. For ';;High
        // St;Town;;12345;UK' the tail is ['Town 12345', 'UK'].
        for (int i : {3, 4, 5}) {
            if (!unescaped(oldParts.at(i)).trimmed().isEmpty())
                place.append(unescaped(oldParts.at(i)).trimmed());
        }
        if (!place.isEmpty())
            tail.append(place.join(QLatin1Char(' ')));
        if (!unescaped(oldParts.at(6)).trimmed().isEmpty())
            tail.append(unescaped(oldParts.at(6)).trimmed());
        // The tail is cut off only if at least one line stays in front of it. With that tail, a
        // book address 'High St / Town 12345 / UK' keeps the old components 3 to 6 and writes only
        // 'High St' into the street part.
        if (plain && !tail.isEmpty() && lines.size() > tail.size() && lines.mid(lines.size() - tail.size()) == tail) {
            lines = lines.first(lines.size() - tail.size());
            for (int i : {3, 4, 5, 6})
                parts[i] = oldParts.at(i);
        }
    }
    // The remaining lines are joined again with CR LF, which escaped turns into '\n' inside the
    // one component.
    parts[field.vcard.component] = escaped(lines.join(QLatin1String("\r\n")));
    QByteArray value = parts.join(';');
    const Line line = made(head, value);
    // An existing line is replaced where it stands, keeping its group and other parameters. A new
    // line goes before END.
    if (at >= 0)
        card[at] = line;
    else
        card.insert(endOf(card), line);
}

// A single-valued property the book maps: its value replaced, or the property added or
// removed.
void setSingle(QList<Line> &card, const QByteArray &name, const QString &value, bool keepWhenEmpty = false)
{
    const qsizetype at = chosen(card, name);
    // keepWhenEmpty writes the property with an empty value instead of removing it. FN uses this,
    // and so does a user field whose line carries a caption.
    if (value.isEmpty() && !keepWhenEmpty) {
        if (at >= 0)
            card.removeAt(at);
        return;
    }
    // An existing line keeps its head, group and parameters, minus the encoding ones. A new line's
    // head is the bare name.
    QByteArray head = at >= 0 ? plainHead(card.at(at).head) : name;
    QByteArray written = escaped(value);
    // A telephone number that the server wrote as a tel: URI (in any case) stays one. The escaped
    // new number is written after a lower-case 'tel:'.
    if (at >= 0 && name == "TEL" && card.at(at).value.toLower().startsWith("tel:"))
        written = "tel:" + written;
    const Line line = made(head, written);
    if (at >= 0)
        card[at] = line;
    else
        card.insert(endOf(card), line);
}

void setNames(QList<Line> &card, const PersonRecord &person)
{
    const QString last = text(person, &PersonRecord::LastName);
    const QString first = text(person, &PersonRecord::FirstName);
    // Only the first two N components are replaced, the last name in 0 and the first name in 1.
    // The others are kept from the old N when its head was plain, and are empty otherwise.
    const qsizetype at = chosen(card, "N");
    QList<QByteArray> parts(5);
    QByteArray head = "N";
    if (at >= 0) {
        head = plainHead(card.at(at).head);
        if (head.size() == card.at(at).head.size()) {
            parts = components(card.at(at).value);
            // Padding to at least five parts lets a short old N such as 'Doe;John' gain its empty
            // remaining components.
            parts.resize(qMax<qsizetype>(parts.size(), 5));
        }
    }
    parts[0] = escaped(last);
    parts[1] = escaped(first);
    const Line line = made(head, parts.join(';'));
    if (at >= 0)
        card[at] = line;
    else
        card.insert(endOf(card), line);
    // FN is the first name, a space and the last name, trimmed: first 'Ann' and an empty last name
    // give 'Ann'. When both names are empty, it falls back to person.key(), and keepWhenEmpty
    // keeps FN present even if that is empty too.
    QString formatted = (first.trimmed() + QLatin1Char(' ') + last.trimmed()).trimmed();
    if (formatted.isEmpty())
        formatted = person.key();
    setSingle(card, "FN", formatted, true);
}

} // namespace

const QList<Member> &mappedFields()
{
    // Built once, on the first call, from the field table's syncMapped entries in table order.
    static const QList<Member> fields = [] {
        QList<Member> mapped;
        for (const PersonField &field : personFields()) {
            if (field.syncMapped)
                mapped.append(field.member);
        }
        return mapped;
    }();
    return fields;
}

QString fieldName(Member member)
{
    // The table's name for the member, or an empty string when the member is not in the table.
    const PersonField *field = fieldOf(member);
    return field ? QString::fromLatin1(field->name) : QString();
}

CardText::Member fieldNamed(const QString &name)
{
    // Looks the name up through the global field-table lookup and returns its member pointer, or
    // nullptr for an unknown name.
    const PersonField *field = ::fieldNamed(name);
    return field ? field->member : nullptr;
}

std::optional<PersonRecord> mapped(QByteArrayView card)
{
    // Only the first card the reader finds is fitted. The list of changes that fitPerson reports
    // is discarded.
    const ExchangeRead read = VCard::read(card);
    if (read.persons.isEmpty())
        return std::nullopt;
    QStringList changes;
    return fitPerson(read.persons.first(), changes);
}

PersonRecord mappedValues(const PersonRecord &person)
{
    // Copies each mapped member. Every other member stays as a default-built PersonRecord holds
    // it.
    PersonRecord values;
    for (Member m : mappedFields())
        values.*m = person.*m;
    return values;
}

QString uid(QByteArrayView card)
{
    // The first UID line wins, unescaped and trimmed. A UID written over folded lines is found,
    // because lines() joins them first.
    for (const Line &line : lines(card)) {
        if (line.name == "UID")
            return unescaped(line.value).trimmed();
    }
    return {};
}

// Fields are visited in field-table order, not in the order of `fields`. An empty `fields` touches
// no property, so the only change left is the UID.
QByteArray patch(QByteArrayView original, const PersonRecord &person, const QList<Member> &fields, const QString &uidIfMissing)
{
    QList<Line> card = lines(original);
    bool names = false;
    for (const PersonField &field : personFields()) {
        if (!field.syncMapped || !fields.contains(field.member))
            continue;
        if (field.personName) {
            // Both names are in N, and FN is made from them: set once.
            if (!names)
                setNames(card, person);
            names = true;
        } else if (field.addressParts) {
            setPostal(card, field, text(person, field.member));
        } else if (field.userIndex >= 0) {
            // The caption rides on the property as a parameter: keep the property when it has one.
            const qsizetype at = chosen(card, field.vcard.property);
            // The caption test compares the head in upper case against the caption parameter.
            const bool captioned = at >= 0 && card.at(at).head.toUpper().contains(VCard::CaptionParameter);
            setSingle(card, field.vcard.property, text(person, field.member), captioned);
        } else {
            setSingle(card, field.vcard.property, text(person, field.member));
        }
    }
    // A missing UID goes right after VERSION when the card has one, and before END otherwise. An
    // empty uidIfMissing adds nothing.
    if (chosen(card, "UID") < 0 && !uidIfMissing.isEmpty()) {
        qsizetype at = chosen(card, "VERSION");
        card.insert(at >= 0 ? at + 1 : endOf(card), made("UID", escaped(uidIfMissing)));
    }
    QByteArray out;
    for (const Line &line : std::as_const(card)) {
        // lines() makes an entry with empty raw bytes for each empty physical line, such as a
        // blank line after END. Skipping these means the output never carries blank lines.
        if (line.raw.isEmpty())
            continue;
        out += line.raw;
        out += "\r\n";
    }
    return out;
}

// Writes a whole version 3 card with the exchange writer, then passes it through patch with no
// fields, which only adds the UID when the written card has none.
QByteArray newCard(const PersonRecord &person, const std::array<QString, 3> &captions, const QString &uid)
{
    QByteArray card;
    VCard::appendCard(card, person, captions, VCard::Version::V3);
    return patch(card, person, {}, uid);
}

} // namespace CardText
