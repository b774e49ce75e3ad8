#include "exchangeperson.h"

#include "storage/codepage.h"
#include "westernspelling.h"

#include <QCoreApplication>

#include <algorithm>

PersonRecord ExchangePerson::blankValues()
{
    // Copied rather than built: a default record allocates its zero-filled fields, and an
    // import makes one for every person it reads.
    static const PersonRecord blank = [] {
        PersonRecord values;
        for (const PersonField &field : personFields())
            values.*field.member = QString();
        return values;
    }();
    return blank;
}

bool blankName(QStringView name)
{
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c == QLatin1Char(' '); });
}

void appendNamingSteps(QList<NameSource> &steps, const std::function<QString(const PersonField &)> &value)
{
    for (const PersonField *field : namingFields())
        steps.append({value(*field), NameSource::Whole, ExchangeNote::What::NamedFromField, field->id});
}

bool nameFromFallbacks(ExchangePerson &person, const QList<NameSource> &steps)
{
    PersonRecord &v = person.values;
    if (!blankName(v.LastName) || !blankName(v.FirstName))
        return true;
    for (const NameSource &step : steps) {
        const QString text = step.text.simplified();
        if (text.isEmpty())
            continue;
        const qsizetype space = step.use == NameSource::Split ? text.lastIndexOf(QLatin1Char(' ')) : -1;
        v.LastName = space < 0 ? text : text.mid(space + 1);
        v.FirstName = space < 0 ? QString() : text.left(space);
        ExchangeNote note;
        note.what = step.from;
        note.field = step.field;
        person.dropped.prepend(note);
        return true;
    }
    return false;
}

const PersonField &kindedField()
{
    static const PersonField &kinded = *std::find_if(personFields().begin(), personFields().end(),
                                                     [](const PersonField &field) { return field.kinded; });
    return kinded;
}

void settleKinds(ExchangePerson &person, const std::array<QString, 3> &captions)
{
    QList<ExchangePerson::KindedValue> &values = person.kindedValues;
    for (const PersonField &field : personFields()) {
        if (field.userIndex < 0 || !(person.values.*field.member).isEmpty())
            continue;
        const int kind = kindNamedBy(normalizedName(captions[size_t(field.userIndex)]));
        const auto value = std::find_if(values.begin(), values.end(), [kind](const ExchangePerson::KindedValue &v) {
            return kind >= 0 && v.kind == kind;
        });
        if (value == values.end())
            continue;
        person.values.*field.member = value->value;
        person.userKinds[size_t(field.userIndex)] = kind;
        values.erase(value);
        person.values.*kindedField().member = values.value(0).value;
    }
}

QStringView exportView(const QString &stored)
{
    QStringView text(stored);
    if (const qsizetype zero = text.indexOf(QChar(0)); zero >= 0)
        text = text.first(zero);
    while (!text.isEmpty() && text.back() == QLatin1Char(' '))
        text.chop(1);
    return text;
}

QString exportText(const QString &stored)
{
    return exportView(stored).toString();
}

QString normalizedName(const QString &name)
{
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            result.append(c.toLower());
    }
    return result;
}

std::array<QString, 3> exportCaptions(const BookHeader &header)
{
    std::array<QString, 3> captions;
    for (int i = 0; i < 3; ++i)
        captions[i] = exportText(header.*userFields()[i].caption);
    return captions;
}

namespace {

// A note of `what` about the value or caption that `about` names.
ExchangeNote noted(const ExchangeNote &about, ExchangeNote::What what)
{
    ExchangeNote note = about;
    note.what = what;
    return note;
}

ExchangeNote aboutField(FieldId field)
{
    ExchangeNote about;
    about.field = field;
    return about;
}

void reportCut(qsizetype size, int width, const ExchangeNote &about, QList<ExchangeNote> &notes)
{
    if (size <= width)
        return;
    ExchangeNote note = noted(about, ExchangeNote::What::Cut);
    note.count = int(size);
    note.width = width;
    notes.append(note);
}

// A value that Windows-1252 cannot hold whole, in the spelling it can. Only as much as the
// field can keep is spelled: a word never shrinks to less than half its length.
WesternSpelling::Result spelled(QStringView value, int width)
{
    return WesternSpelling::spell(value.first(qMin<qsizetype>(value.size(), 2 * qsizetype(width))));
}

void reportSpelling(const ExchangeNote &about, QStringView value, const WesternSpelling::Result &spelling, QList<ExchangeNote> &notes)
{
    using What = ExchangeNote::What;
    if (spelling.respelled) {
        ExchangeNote note = noted(about, spelling.unknown ? What::RespelledUnknown : What::Respelled);
        note.value = value.toString();
        note.stored = spelling.text;
        notes.append(note);
    } else if (spelling.unknown) {
        notes.append(noted(about, What::Replaced));
    }
}

// The value cut to `width`, in the code page's spelling, padded to `width` with spaces when
// `pad`.
QString fitted(QStringView value, int width, bool pad, const ExchangeNote &about, QList<ExchangeNote> &notes)
{
    const qsizetype kept = qMin<qsizetype>(value.size(), width);
    const bool held = std::all_of(value.begin(), value.begin() + kept, [](QChar c) { return c.unicode() < 0x80 || CodePage::holds(c); });
    reportCut(value.size(), width, about, notes);
    WesternSpelling::Result spelling;
    if (!held) {
        spelling = spelled(value, width);
        reportSpelling(about, value, spelling, notes);
    }
    const QStringView text = held ? value : QStringView(spelling.text);
    QString result = text.first(qMin<qsizetype>(text.size(), width)).toString();
    if (pad && result.size() < width)
        result += QString(width - result.size(), QLatin1Char(' '));
    return result;
}

} // namespace

// Enough of a value to recognise it in a report, on one line: an address's breaks as " / ".
QString excerpt(QStringView text)
{
    constexpr qsizetype Shown = 60;
    QString shown = text.size() <= Shown ? text.toString() : text.first(Shown).toString() + QStringLiteral("\u2026");
    shown.replace(QLatin1String("\r\n"), QLatin1String(" / ")).replace(QLatin1Char('\r'), QLatin1String(" / ")).replace(QLatin1Char('\n'), QLatin1String(" / "));
    return shown;
}

QString listed(const QStringList &items)
{
    const qsizetype shown = qMin<qsizetype>(items.size(), ExchangePerson::MaxReported);
    QString text = items.first(shown).join(QLatin1String(", "));
    if (shown < items.size())
        text += QCoreApplication::translate("ExchangePerson", " and %1 more").arg(items.size() - shown);
    return text;
}

QString fitText(const QString &value, int width, const ExchangeNote &about, QList<ExchangeNote> &notes)
{
    return fitted(value, width, false, about, notes);
}

QString bookLineBreaks(const QString &postal)
{
    if (!postal.contains(QLatin1Char('\r')) && !postal.contains(QLatin1Char('\n')))
        return postal;
    // CR CR LF is one break that went through a text-mode writer twice.
    QString lines = postal;
    lines.replace(QLatin1String("\r\r\n"), QLatin1String("\n")).replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

bool lineControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

QString withoutControls(const QString &value)
{
    if (std::none_of(value.begin(), value.end(), lineControl))
        return value;
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (!lineControl(c))
            result += c;
        else if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\v') || c == QLatin1Char('\f'))
            result += QLatin1Char(' ');
        // CR LF is one break, one space.
        if (c == QLatin1Char('\r') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n'))
            ++i;
    }
    return result;
}

namespace {

// A single-line field's value as the person mapping stores it: without control characters,
// whatever file or server card it came from; the report says so.
QString singleLineValue(const PersonField &field, const QString &value, QList<ExchangeNote> &notes)
{
    if (!field.singleLine)
        return value;
    QString clean = withoutControls(value);
    if (clean != value)
        notes.append(noted(aboutField(field.id), ExchangeNote::What::ControlsRemoved));
    return clean;
}

// The full name as Add builds it: "Last, First" from the names as given, not cut to their own
// fields' width. What the code page lacks in them is reported with the names already. A name's
// trailing spaces are left out: its own field cannot tell them from its padding, so a key
// "Smith , Anna" would come back from our own export as "Smith, Anna".
void writeFullName(QStringView last, QStringView first, char *slot, QList<ExchangeNote> &notes)
{
    char *out = slot + BookFormat::FullName.offset;
    qsizetype room = BookFormat::FullName.size;
    const auto withoutTrailingSpaces = [](QStringView name) {
        while (!name.isEmpty() && name.back() == QLatin1Char(' '))
            name.chop(1);
        return name;
    };
    const QStringView parts[] = {withoutTrailingSpaces(last), u", ", withoutTrailingSpaces(first)};
    qsizetype size = 0;
    for (const QStringView part : parts) {
        size += part.size();
        const qsizetype n = qMin(part.size(), room);
        CodePage::encodeInto(part.first(n), out, n);
        out += n;
        room -= n;
    }
    std::fill(out, out + room, ' ');
    reportCut(size, BookFormat::FullName.size, aboutField(FieldId::FullName), notes);
}

// A key of question marks, spaces and commas only: names whose every letter had no Latin
// spelling.
bool unspelledKey(QByteArrayView key)
{
    return key.contains('?') && std::all_of(key.begin(), key.end(), [](char c) { return c == '?' || c == ' ' || c == ','; });
}

// The values that the person's file held and the book has no place for.
void noteDropped(const ExchangePerson &person, QList<ExchangeNote> &notes)
{
    using What = ExchangeNote::What;
    ExchangeNote about;
    about.line = person.line;
    for (ExchangeNote note : person.dropped) {
        note.line = person.line;
        notes.append(note);
    }
    // The kinded field's further values, which no user field took, within the same screenful.
    int unreported = person.unreported;
    qsizetype room = ExchangePerson::MaxReported - person.dropped.size();
    about.field = kindedField().id;
    for (qsizetype i = 1; i < person.kindedValues.size(); ++i) {
        if (room-- > 0) {
            ExchangeNote note = noted(about, What::FurtherDropped);
            note.value = person.kindedValues.at(i).value;
            notes.append(note);
        } else {
            ++unreported;
        }
    }
    if (unreported > 0) {
        ExchangeNote note = noted(about, What::MoreDropped);
        note.count = unreported;
        notes.append(note);
    }
}

} // namespace

void fitPersonInto(const ExchangePerson &person, char *slot, QList<ExchangeNote> &notes)
{
    const qsizetype first = notes.size();
    // The names again below for the full name: spelled once.
    QString names[2];
    for (const PersonField &field : personFields()) {
        if (field.id == FieldId::FullName)
            continue;
        const QString value = singleLineValue(field, person.values.*field.member, notes);
        const int width = field.width();
        const bool held = CodePage::encodeInto(value, slot + field.layout.offset, width);
        QString *name = field.id == FieldId::LastName ? &names[0] : field.id == FieldId::FirstName ? &names[1] : nullptr;
        if (held && value.size() <= width) {
            if (name)
                *name = value;
            continue;
        }
        const ExchangeNote about = aboutField(field.id);
        reportCut(value.size(), width, about, notes);
        if (!held) {
            const WesternSpelling::Result spelling = spelled(value, width);
            CodePage::encodeInto(spelling.text, slot + field.layout.offset, width);
            reportSpelling(about, value, spelling, notes);
            if (name)
                *name = spelling.text;
        } else if (name) {
            *name = value;
        }
    }
    writeFullName(names[0], names[1], slot, notes);
    noteDropped(person, notes);
    for (qsizetype i = first; i < notes.size(); ++i)
        notes[i].line = person.line;
}

bool tellApart(char *slot, QList<ExchangeNote> &notes)
{
    const QByteArrayView bytes(slot, BookFormat::RecordSize);
    if (!unspelledKey(keyBytes(bytes)))
        return false;
    const auto text = [&bytes](BookFormat::Field field) {
        return CodePage::decode(shownBytes(bytes, field)).trimmed();
    };
    QString contact;
    for (const PersonField *field : namingFields()) {
        if (field->singleLine && contact.isEmpty())
            contact = text(field->layout);
    }
    if (contact.isEmpty())
        return false;
    // In the first name, in brackets as " (2)" tells namesakes apart, so the last name still
    // sorts the list. The field is only 120 wide and an address may fill it: the address keeps
    // its room and its closing bracket, and the question marks, which tell nothing, give way.
    const int width = BookFormat::FirstName.size;
    const QString shown = contact.left(width - 2);
    const QString first = text(BookFormat::FirstName).left(qMax(0, width - 3 - int(shown.size()))).trimmed();
    const QString apart = (first.isEmpty() ? QString() : first + QLatin1Char(' ')) + QLatin1Char('(') + shown + QLatin1Char(')');
    CodePage::encodeInto(apart, slot + BookFormat::FirstName.offset, width);
    QList<ExchangeNote> cut;
    writeFullName(text(BookFormat::LastName), apart, slot, cut);
    ExchangeNote note = noted(aboutField(FieldId::FullName), ExchangeNote::What::KeptApart);
    note.stored = decodeKey(bytes);
    notes.append(note);
    return true;
}

bool tellApart(PersonRecord &person, QList<ExchangeNote> &notes)
{
    QByteArray slot = encodePerson(person);
    if (!tellApart(slot.data(), notes))
        return false;
    person = decodePerson(slot);
    return true;
}

bool tellApart(PersonRecord &person, QStringList &changes)
{
    QList<ExchangeNote> notes;
    const bool told = tellApart(person, notes);
    changes.append(notesText(notes));
    return told;
}

PersonRecord fitPerson(const ExchangePerson &person, QList<ExchangeNote> &notes)
{
    QByteArray slot(BookFormat::RecordSize, '\0');
    fitPersonInto(person, slot.data(), notes);
    return decodePerson(slot);
}

PersonRecord fitPerson(const ExchangePerson &person, QStringList &changes)
{
    QList<ExchangeNote> notes;
    const PersonRecord record = fitPerson(person, notes);
    changes.append(notesText(notes));
    return record;
}
