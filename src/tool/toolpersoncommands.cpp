// The commands that change one person as the window's Add, Edit and Remove do.
#include "toolsupport.h"

#include "exchange/exchangeperson.h"
#include "exchange/storablevalue.h"
#include "storage/duplicatefinder.h"
#include "storage/fieldtable.h"
#include "storage/keyorder.h"
#include "storage/personmerge.h"
#include "storage/personsearch.h"

#include <QFileInfo>

namespace ToolCommands {

namespace {

// The same words as the window's refusals, so that a script's user meets what the window says.
const QString DuplicateMessage = QStringLiteral("You cannot have duplicate entries in the Tollimer!");

// A field's option: its name in the book without "Name", "UserDef" shortened to "user"
// ("LastName" is --last, "UserDef2" --user2). The full name is made from the two names.
QString optionOf(const PersonField &field)
{
    // Worked examples: "LastName" becomes "lastname", then "last" once "name" is removed, so the
    // option is "--last". "UserDef2" becomes "userdef2", then "user2", so the option is "--user2".
    // The lowering comes first so that the case-sensitive remove and replace find their words.
    return QStringLiteral("--") + QString::fromLatin1(field.name).toLower().remove(QLatin1String("name")).replace(
                                      QLatin1String("userdef"), QLatin1String("user"));
}

// The full name is made from the last and first names, so it gets no option of its own and is
// skipped wherever options are listed or assigned.
bool isFullName(const PersonField &field)
{
    return field.id == FieldId::FullName;
}

// Maps each option to the field's name in the book, for example "--last" to "LastName". assign and
// addCommand then look up the given values under that name in a.values.
std::map<QString, QString> fieldOptions()
{
    std::map<QString, QString> options;
    for (const PersonField &field : personFields()) {
        if (!isFullName(field))
            options[optionOf(field)] = QString::fromLatin1(field.name);
    }
    return options;
}

// "\n" in a value stands for a line break, "\\" for a backslash, as shells pass them on.
QString unescaped(const QString &value)
{
    // Worked example: the typed value 1 High Street\nLondon becomes two lines. A backslash
    // followed by any other character, or at the end of the value, is kept as it is.
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size() && (value.at(i + 1) == QLatin1Char('n') || value.at(i + 1) == QLatin1Char('\\'))) {
            // ++i consumes the escaped character. So the typed \\n gives a backslash followed by
            // the letter n, not a line break.
            text += value.at(++i) == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : QChar(QLatin1Char('\\'));
            continue;
        }
        text += c;
    }
    return text;
}

// Puts the options' values into `person` as typing them into the window would: spelled in
// Latin letters where the code page lacks a letter, refused where that cannot be or the text
// is too long, on one line but for the postal address. Says what was spelled on standard
// error; answers the refusal, or nothing.
std::optional<QString> assign(const Arguments &a, const BookHeader &header, PersonRecord &person)
{
    // A name not given reads as its box would show it; a given one counts as typed.
    QString last = fieldText(person.LastName);
    // last and first start as the stored names, so that the full name can be rebuilt when only one
    // of them is given.
    QString first = fieldText(person.FirstName);
    for (const PersonField &field : personFields()) {
        const auto given = a.values.find(QString::fromLatin1(field.name));
        // Only the fields whose options were given are touched; every other field keeps what
        // person already holds.
        if (isFullName(field) || given == a.values.end())
            continue;
        const QString what = fieldLabel(field.member);
        // A hidden field is refused even when its value is empty. assign stops at the first
        // refusal, and fields assigned before it stay changed in person, but both callers then
        // fail without writing.
        if (!field.shownBy(header))
            return QStringLiteral("the book hides the %1 field; show it with the window's Configure first").arg(what);
        QString typed = unescaped(given->second);
        // Single-line fields refuse any character that lineControl flags. The postal field instead
        // takes line breaks and is converted from its shown form by postalFromDisplay.
        if (field.singleLine) {
            if (std::any_of(typed.cbegin(), typed.cend(), lineControl))
                return QStringLiteral("%1: a control character or line break cannot be stored in this field").arg(what);
        } else {
            typed = postalFromDisplay(typed);
        }
        const QString stored = StorableValue::latinSpelling(typed);
        // When latinSpelling answers a null string, the refusal judges the typed text itself
        // against the field's width.
        const QString refusal = StorableValue::refusal(stored.isNull() ? typed : stored, field.width());
        if (!refusal.isEmpty())
            return QStringLiteral("%1: %2").arg(what, refusal);
        // Only a changed spelling is reported, as "tool: caption: ..." on standard error. The
        // value is still stored.
        if (stored != typed)
            print(stderr, QStringLiteral("%1: %2: %3\n").arg(Name, what, StorableValue::storedAs(typed, stored)));
        person.*field.member = fixedWidth(stored, field.width());
        if (field.id == FieldId::LastName)
            last = stored;
        else if (field.id == FieldId::FirstName)
            first = stored;
    }
    // The full name is rebuilt as "Last, First", for example "Smith" and "Anna" give "Smith,
    // Anna", and it is cut or padded to the stored FullName width.
    person.FullName = fixedWidth(last + QStringLiteral(", ") + first, BookFormat::FullName.size);
    return std::nullopt;
}

// Turns an outcome that is not Done into the message and status of fail. Duplicate uses the
// window's wording, Full names the book's limit, and any other kind uses the outcome's own message
// or a generic one when that message is empty.
int refused(const BookModule &book, const BookOutcome &outcome)
{
    switch (outcome.kind) {
    case BookOutcome::Duplicate:
        return fail(QStringLiteral("%1: %2").arg(book.BookPath, DuplicateMessage));
    case BookOutcome::Full:
        return fail(QStringLiteral("%1: this book is full: it already holds %2 persons, the most a book can hold")
                        .arg(book.BookPath)
                        .arg(BookFormat::MaxPersons));
    default:
        return fail(outcome.error.message.isEmpty() ? QStringLiteral("%1: nothing was written").arg(book.BookPath)
                                                    : outcome.error.message);
    }
}

// Answers a status only when the lookup fails or nothing matches, and nullopt when person was
// filled. A slot of 0 from LocatePerson is taken to mean that no person has the key.
std::optional<int> located(BookModule &book, const QString &key, PersonRecord &person)
{
    int slot = 0;
    if (const MaybeError failure = book.LocatePerson(key, person, slot))
        return fail(failure->message);
    if (slot == 0)
        return fail(QStringLiteral("%1: no person has the key \"%2\"").arg(book.BookPath, key));
    return std::nullopt;
}

// The reasons are listed in a fixed order, so SameEmail together with NamesAlike reads "same
// e-mail, names alike". No reason bit gives an empty string.
QString why(DuplicateFinder::Reasons reasons)
{
    QStringList words;
    if (reasons & DuplicateFinder::SameEmail)
        words.append(QStringLiteral("same e-mail"));
    if (reasons & DuplicateFinder::SameTelephone)
        words.append(QStringLiteral("same telephone"));
    if (reasons & DuplicateFinder::NamesAlike)
        words.append(QStringLiteral("names alike"));
    return words.join(QLatin1String(", "));
}

// A field as --keep-from names it: the names as "name", the others as their options do.
const PersonField *fieldNamed(const QString &name)
{
    for (const PersonField *field : PersonMerge::choices()) {
        // FullName answers to "name"; every other field answers to its option without the leading
        // dashes, so "--user2" is matched as "user2". Only PersonMerge's choices can match, and
        // anything else gives nullptr.
        const QString option = isFullName(*field) ? QStringLiteral("name") : optionOf(*field).mid(2);
        if (option == name)
            return field;
    }
    return nullptr;
}

// One --keep-from choice. The key is trimmed but not yet checked against the merged persons, and
// field points into PersonMerge's choices.
struct KeepFrom {
    QString key;
    const PersonField *field;
};

// Takes every "--keep-from KEY FIELD" out of `arguments`; answers the usage error, if any.
std::optional<int> takeKeepFrom(QStringList &arguments, QList<KeepFrom> &keep)
{
    // After the three items are removed at i, the next search starts at that same i, which now
    // holds whatever followed them. A flag given as the last or next-to-last argument lacks its
    // key or field and is a usage error.
    for (qsizetype i = arguments.indexOf(QStringLiteral("--keep-from")); i >= 0; i = arguments.indexOf(QStringLiteral("--keep-from"), i)) {
        if (i + 2 >= arguments.size())
            return usage(QStringLiteral("merge"), QStringLiteral("--keep-from takes a key and a field"));
        const PersonField *field = fieldNamed(arguments.at(i + 2));
        if (!field)
            return usage(QStringLiteral("merge"), QStringLiteral("\"%1\" is no field; the fields are name, postal, email, "
                                                               "telephone, user1, user2, user3").arg(arguments.at(i + 2)));
        keep.append({arguments.at(i + 1).trimmed(), field});
        // The flag and its two values are taken out before Arguments parses the rest, so only the
        // book and the keys stay positional.
        arguments.remove(i, 3);
    }
    return std::nullopt;
}

// Names each value that differs from what the merge keeps: it stays in the history, and in
// Recently Removed with its person.
void tellNotKept(const QList<PersonRecord> &persons, const PersonRecord &merged)
{
    // Each dispute names a field whose values differ and the indices in persons of those who hold
    // a value for it. Only the holders whose text differs from the merged value are named.
    for (const PersonMerge::Dispute &dispute : PersonMerge::disputes(persons)) {
        const PersonField &field = *dispute.field;
        const QString kept = fieldText(merged.*field.member);
        for (const qsizetype holder : dispute.holders) {
            const QString value = fieldText(persons.at(holder).*field.member);
            if (value != kept)
                print(stderr, QStringLiteral("%1: %2 of %3 not kept: \"%4\" (it stays in the history)\n")
                                  .arg(Name, isFullName(field) ? QStringLiteral("name") : fieldLabel(field.member),
                                       persons.at(holder).key(), shownText(persons.at(holder).*field.member)));
        }
    }
}

} // namespace

int mergeCommand(const QStringList &given)
{
    QStringList arguments = given;
    QList<KeepFrom> keep;
    // --keep-from is taken out first, because its two values would otherwise be read as extra
    // keys.
    if (auto status = takeKeepFrom(arguments, keep))
        return *status;
    const Arguments a(arguments, {}, {});
    // At least a book and two keys are needed, with no upper limit, so the maximum is the argument
    // count.
    if (auto status = misused(QStringLiteral("merge"), a, 3, arguments.size(), QStringLiteral("a book and at least two keys")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    QList<PersonRecord> persons;
    QStringList keys;
    for (qsizetype i = 1; i < a.positional.size(); ++i) {
        PersonRecord person;
        if (auto status = located(book, a.positional.at(i).trimmed(), person))
            return *status;
        // Keys are resolved to the book's own keys, and a person named twice is kept once. So
        // "Smith, Anna" given twice leaves one person, and the check below then refuses the merge.
        if (!keys.contains(person.key())) {
            keys.append(person.key());
            persons.append(person);
        }
    }
    if (persons.size() < 2)
        return usage(QStringLiteral("merge"), QStringLiteral("merge takes at least two different keys"));
    // PersonMerge proposes the merged record first, and each --keep-from is then applied in the
    // order given.
    PersonRecord merged = PersonMerge::proposal(persons);
    for (const KeepFrom &choice : std::as_const(keep)) {
        // A --keep-from key must equal a resolved key exactly, as person.key() gives it, not
        // merely as it was typed.
        const qsizetype from = keys.indexOf(choice.key);
        if (from < 0)
            return usage(QStringLiteral("merge"), QStringLiteral("--keep-from names \"%1\", who is not merged").arg(choice.key));
        PersonMerge::take(merged, persons.at(from), *choice.field);
    }
    const BookOutcome outcome = book.MergePersons(keys, merged);
    // Notices are told before the outcome is checked, so they appear even when the merge is
    // refused.
    tellNotices(book);
    if (outcome.kind == BookOutcome::NotFound)
        return fail(QStringLiteral("%1: no person has the key \"%2\"").arg(book.BookPath, outcome.key));
    if (outcome.kind != BookOutcome::Done)
        return refused(book, outcome);
    // Values that were not kept are reported only after the merge succeeded.
    tellNotKept(persons, merged);
    print(stdout, QStringLiteral("Merged %1 into %2\n").arg(keys.join(QLatin1String("; ")), merged.key()));
    return Success;
}

int duplicatesCommand(const QStringList &arguments)
{
    const Arguments a(arguments, {}, {});
    if (auto status = misused(QStringLiteral("duplicates"), a, 1, 1, QStringLiteral("one book")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    // The same collator orders the search by key and decides, inside DuplicateFinder, which names
    // are alike.
    const QCollator collator = KeyOrder::addressBookCollator();
    QList<DuplicateFinder::Person> persons;
    // qMax guards the reserve against a negative count in the header.
    persons.reserve(qMax(0, int(book.Header.PersonCount)));
    // Every record the search visits is turned into a DuplicateFinder::Person, using the header to
    // decide which fields count, in the order the search visits them.
    const MaybeError failure = book.SearchPersons(PersonSearch({}, PersonSearch::Key, collator), [&](int, QByteArrayView record) {
        persons.append(DuplicateFinder::personOf(record, book.Header));
    });
    tellNotices(book);
    if (failure)
        return fail(failure->message);
    QString text;
    // Members are indices into persons, so each line lists keys in search order and then the
    // reasons, for example "Smith, Anna<TAB>Smith, A.<TAB>names alike". No groups prints nothing
    // and still succeeds.
    for (const DuplicateFinder::Group &group : DuplicateFinder::find(persons, collator)) {
        for (const qsizetype member : group.members)
            text += persons.at(member).key + QLatin1Char('\t');
        text += why(group.reasons) + QLatin1Char('\n');
    }
    print(stdout, text);
    return Success;
}

int addCommand(const QStringList &arguments)
{
    const Arguments a(arguments, fieldOptions(), {});
    if (auto status = misused(QStringLiteral("add"), a, 1, 1, QStringLiteral("one book and the fields as options")))
        return *status;
    // One name alone is enough; the other is left empty.
    if (!a.values.count(QStringLiteral("LastName")) && !a.values.count(QStringLiteral("FirstName")))
        return usage(QStringLiteral("add"), QStringLiteral("add needs --last or --first"));
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    // A full book is refused before the record is built, using the count in the header.
    if (book.Header.PersonCount >= BookFormat::MaxPersons)
        return refused(book, {BookOutcome::Full});
    PersonRecord person;
    // Every field starts empty at its stored width, so the fields with no option are stored blank.
    for (const PersonField &field : personFields())
        person.*field.member = fixedWidth(QString(), field.width());
    if (const auto refusal = assign(a, book.Header, person))
        return fail(*refusal);
    const BookOutcome outcome = book.AddPerson(person);
    tellNotices(book);
    if (outcome.kind != BookOutcome::Done)
        return refused(book, outcome);
    print(stdout, QStringLiteral("Added %1\n").arg(person.key()));
    return Success;
}

int editCommand(const QStringList &arguments)
{
    const Arguments a(arguments, fieldOptions(), {});
    if (auto status = misused(QStringLiteral("edit"), a, 2, 2, QStringLiteral("a book, a key and the fields as options")))
        return *status;
    // An edit with no field option would change nothing and is refused as bad usage.
    if (a.values.empty())
        return usage(QStringLiteral("edit"), QStringLiteral("edit needs at least one field to change"));
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    const QString key = a.positional.at(1).trimmed();
    PersonRecord found;
    if (auto status = located(book, key, found))
        return *status;
    // edited is built from a copy; found stays as it was read and goes to UpdatePerson with the
    // key that was looked up.
    PersonRecord edited = found;
    if (const auto refusal = assign(a, book.Header, edited))
        return fail(*refusal);
    // Names that give the same key keep their stored bytes, as the window keeps them.
    if (edited.key() == key) {
        // When the names give the same key, the stored name bytes are kept as they were.
        edited.FullName = found.FullName;
    } else {
        PersonRecord other;
        int slot = 0;
        // A changed key must not belong to another person; this is checked before UpdatePerson is
        // called. For example, renaming "Smith, Anna" to "Jones, Bob" while "Jones, Bob" exists is
        // refused as a duplicate.
        if (const MaybeError failure = book.LocatePerson(edited.key(), other, slot))
            return fail(failure->message);
        if (slot != 0)
            return refused(book, {BookOutcome::Duplicate});
    }
    const BookOutcome outcome = book.UpdatePerson(key, edited, &found);
    tellNotices(book);
    if (outcome.kind != BookOutcome::Done)
        return refused(book, outcome);
    print(stdout, edited.key() == key ? QStringLiteral("Changed %1\n").arg(key)
                                      : QStringLiteral("Changed %1, now %2\n").arg(key, edited.key()));
    return Success;
}

int removeCommand(const QStringList &arguments)
{
    const Arguments a(arguments, {}, {});
    // At least a book and one key are needed, with no upper limit.
    if (auto status = misused(QStringLiteral("remove"), a, 2, arguments.size(), QStringLiteral("a book and at least one key")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    // Every key is looked for first, so that a typing error removes nobody.
    QStringList keys;
    for (qsizetype i = 1; i < a.positional.size(); ++i) {
        PersonRecord person;
        if (auto status = located(book, a.positional.at(i).trimmed(), person))
            return *status;
        keys.append(person.key());
    }
    // The keys are the book's resolved keys, so a person named twice is removed once.
    keys.removeDuplicates();
    // Each removal is its own change. A refusal stops the loop, and the removals made before it
    // stay done.
    for (const QString &key : std::as_const(keys)) {
        const BookOutcome outcome = book.RemovePerson(key);
        tellNotices(book);
        if (outcome.kind != BookOutcome::Done)
            return refused(book, outcome);
        print(stdout, QStringLiteral("Removed %1\n").arg(key));
    }
    return Success;
}

} // namespace ToolCommands
