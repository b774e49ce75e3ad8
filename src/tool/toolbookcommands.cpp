// The commands that read a book or walk its history: list, show, check, query, history, undo, redo, restore.
#include "toolsupport.h"

#include "exchange/westernspelling.h"
#include "storage/bookcheck.h"
#include "storage/keyorder.h"
#include "storage/personsearch.h"
#include "sync/synchistory.h"

#include <QFileInfo>
#include <QStringEncoder>

namespace ToolCommands {

// Prints the book's keys one per line, sorted by the same address-book collator that query uses
// rather than in slot order. The exit status is Success even when the header counts more persons
// than the file holds; that case only adds a note on standard error.
int list(const QStringList &arguments)
{
    // No options or flags are accepted. misused returns an exit status when the positionals fall
    // outside its two bounds, which here is exactly one, the book.
    const Arguments a(arguments, {}, {});
    if (auto status = misused(QStringLiteral("list"), a, 1, 1, QStringLiteral("one book")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    QStringList keys;
    if (auto failure = book.ReadKeys(keys))
        return fail(failure->message);
    KeyOrder::sortKeys(keys, KeyOrder::addressBookCollator());
    QString text;
    for (const QString &key : std::as_const(keys))
        text += key + QLatin1Char('\n');
    print(stdout, text);
    // The slots the file lacks read as zeros and list as empty keys, as the window lists them;
    // say why, as the window does.
    const qint64 held = BookFormat::SlotsHeld(QFileInfo(book.BookPath).size());
    // The note goes to standard error so that standard output stays a plain key list. For example,
    // a count of 120 over a file holding 100 slots lists 20 empty lines and says 120 and 100.
    if (book.Header.PersonCount > held)
        print(stderr, QStringLiteral("%1: note: the count says %2 persons, but the file holds only %3; "
                                     "the rest list as empty keys (\"tollimer-tool check\" tells more)\n")
                          .arg(book.BookPath).arg(book.Header.PersonCount).arg(held));
    return Success;
}

// Prints one person's fields in the order the dialogs use, skipping every field the book's header
// hides.
int show(const QStringList &arguments)
{
    const Arguments a(arguments, {}, {});
    if (auto status = misused(QStringLiteral("show"), a, 2, 2, QStringLiteral("a book and a key")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    PersonRecord person;
    int slot = 0;
    // The key is trimmed before lookup, but the error below quotes it as typed. A slot of 0 with
    // no failure means that no person has the key.
    if (auto failure = book.LocatePerson(a.positional.at(1).trimmed(), person, slot))
        return fail(failure->message);
    if (slot == 0)
        return fail(QStringLiteral("%1: no person has the key \"%2\"").arg(book.BookPath, a.positional.at(1)));
    // The fields the person dialogs show, captioned as they are; the tool speaks English only.
    const BookHeader &h = book.Header;
    QString text;
    for (const PersonField *field : dialogOrder()) {
        // show points at a header member. A zero there means the book hides this field, and a
        // field with no show member is always printed.
        if (field->show && h.*field->show == 0)
            continue;
        // A field whose caption lives in the header shows the book's own caption; any other field
        // shows its fixed dialog caption.
        const QString caption = field->caption ? fieldText(h.*field->caption) : QString::fromLatin1(field->dialogCaption);
        // A value that runs over several lines continues with four-space indents, so "a\nb" prints
        // as "a", then "    b" under the caption line.
        const QString value = shownText(person.*field->member).replace(QLatin1Char('\n'), QLatin1String("\n    "));
        // An empty value prints its caption alone, with no trailing space.
        text += value.isEmpty() ? caption + QLatin1Char('\n') : caption + QLatin1Char(' ') + value + QLatin1Char('\n');
    }
    print(stdout, text);
    return Success;
}

int check(const QStringList &arguments)
{
    const Arguments a(arguments, {}, {});
    if (auto status = misused(QStringLiteral("check"), a, 1, 1, QStringLiteral("one book")))
        return *status;
    const QString path = a.positional.first();
    BookModule book;
    // The book is opened first so that a missing or unreadable book is reported the way the other
    // commands report it. The check itself then reads the file again from its path.
    if (auto status = openExisting(book, path))
        return *status;
    const BookCheck result = BookCheck::run(path);
    if (!result.error.isEmpty())
        return fail(result.error);
    QString text = QStringLiteral("%1: %2 persons, %3 problems\n").arg(path).arg(result.persons).arg(result.problems.size());
    for (const QString &problem : result.problems)
        text += QStringLiteral("problem: %1\n").arg(problem);
    for (const QString &note : result.notes)
        text += QStringLiteral("note: %1\n").arg(note);
    print(stdout, text);
    // Only problems make the exit status Problems; notes are printed but never change it.
    return result.problems.isEmpty() ? Success : Problems;
}

namespace {

// One line of a query's answer: the fields separated by tabs, so none may hold a tab or a line
// break.
QString queryField(QString field)
{
    // Tabs and line breaks become spaces, then simplified collapses each run of spaces and trims
    // both ends, so "a\t\tb\n" becomes "a b".
    for (QChar &c : field) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return std::move(field).simplified();
}

// The name a mail program shows beside the address: "First Last", or the key when both are blank.
QString queryName(QByteArrayView record)
{
    const QString first = queryField(decodeShown(record, BookFormat::FirstName));
    const QString last = queryField(decodeShown(record, BookFormat::LastName));
    // When only one of the two names is filled, that one is returned alone, with no extra space.
    if (!first.isEmpty() && !last.isEmpty())
        return first + QLatin1Char(' ') + last;
    if (first.isEmpty() && last.isEmpty())
        return queryField(decodeShown(record, BookFormat::FullName));
    return first.isEmpty() ? last : first;
}

} // namespace

// Answers a mail program's completion request with one line per matching person who has an e-mail
// address. The exit status is Problems when the book hides addresses or nothing is found.
int query(const QStringList &arguments)
{
    // The text is what the user typed into the mail program, whatever it looks like: no options.
    if (arguments.size() != 2)
        return usage(QStringLiteral("query"), QStringLiteral("query takes a book and a text"));
    BookModule book;
    if (auto status = openExisting(book, arguments.first()))
        return *status;
    const QString text = arguments.at(1);
    const QString bookName = QFileInfo(book.BookPath).fileName();
    // The mail program shows the first line as a message and reads the rest.
    if (book.Header.ShowEmail == 0) {
        print(stdout, QStringLiteral("%1 hides its e-mail addresses; none to offer\n").arg(bookName));
        return Problems;
    }
    const QCollator collator = KeyOrder::addressBookCollator();
    // Typed in another script, the text is looked for as the book stores such typing.
    const PersonSearch search(WesternSpelling::searchText(text), PersonSearch::Key | PersonSearch::Email, collator);
    // The first keystroke of a completion finds most of a large book: the lines are made in
    // UTF-8 as they are found and put in list order once.
    QStringList keys;
    QByteArray lines;
    QList<qsizetype> ends;
    // Room for every person at once: pages that are reserved but never written cost nothing,
    // while growing would copy what was found so far again and again.
    const qsizetype persons = qMax(0, int(book.Header.PersonCount));
    keys.reserve(persons);
    ends.reserve(persons);
    lines.reserve(persons * 64);
    QStringEncoder utf8(QStringEncoder::Utf8);
    QString line;
    // The slot number is ignored. A person without an address adds nothing to either list, so
    // entry i of keys always belongs to the line that ends at ends[i].
    const MaybeError failure = book.SearchPersons(search, [&](int, QByteArrayView record) {
        const QString email = queryField(decodeShown(record, BookFormat::Email));
        if (email.isEmpty())
            return;
        keys.append(decodeShown(record, BookFormat::FullName));
        line.resize(0); // keeps its room for the next line
        // Each line has three tab-separated fields: the address, the name, and an empty third
        // field.
        line.append(email).append(QLatin1Char('\t')).append(queryName(record)).append(u"\t\n");
        const qsizetype at = lines.size();
        // The buffer first grows by the encoder's worst case. appendToBuffer then writes straight
        // into it and returns a pointer just past the last byte written, and the second resize
        // cuts the buffer back to what was written.
        lines.resize(at + utf8.requiredSpace(line.size()));
        lines.resize(utf8.appendToBuffer(lines.data() + at, line) - lines.constData());
        // ends records where each line stops. Line i runs from ends[i-1], or from 0 for the first
        // line, up to ends[i]: lines of 20 and 15 bytes give ends of 20 and 35.
        ends.append(lines.size());
    });
    // Notices are reported before the failure check so that they appear even when the search
    // failed.
    tellNotices(book);
    if (failure)
        return fail(failure->message);
    const qsizetype found = ends.size();
    const QString count = found == 0   ? QStringLiteral("No address")
                          : found == 1 ? QStringLiteral("1 address")
                                       : QStringLiteral("%1 addresses").arg(found);
    // The typed text passes through queryField so that the heading stays a single line.
    print(stdout, QStringLiteral("%1 in %2 for \"%3\"\n").arg(count, bookName, queryField(text)));
    // sortedOrder gives the indices of keys in collation order. Each line is then written as the
    // UTF-8 bytes already made, with no second encoding.
    for (const qsizetype line : KeyOrder::sortedOrder(keys, collator)) {
        const qsizetype from = line == 0 ? 0 : ends.at(line - 1);
        std::fwrite(lines.constData() + from, 1, size_t(ends.at(line) - from), stdout);
    }
    return found == 0 ? Problems : Success;
}

namespace {

QString whenText(const QDateTime &when)
{
    // Times are shown in UTC, so the output does not depend on the machine's time zone.
    return when.toUTC().toString(Qt::ISODate);
}

} // namespace

// Has three modes: the command history by default, the removed persons with --removed, or erasing
// the sync history with --clear. --clear prints nothing on success.
int historyCommand(const QStringList &arguments)
{
    const Arguments a(arguments, {}, {{"-r", "removed"}, {"--removed", "removed"}, {"--clear", "clear"}});
    if (auto status = misused(QStringLiteral("history"), a, 1, 1, QStringLiteral("one book")))
        return *status;
    // The two flags choose different modes, so giving both is a usage error rather than one mode
    // silently winning.
    if (a.flags.contains(QStringLiteral("removed")) && a.flags.contains(QStringLiteral("clear")))
        return usage(QStringLiteral("history"), QStringLiteral("--removed and --clear do not go together"));
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    if (a.flags.contains(QStringLiteral("clear"))) {
        const MaybeError failure = SyncHistory::clear(book);
        tellNotices(book);
        return failure ? fail(failure->message) : Success;
    }
    QString text;
    MaybeError failure;
    if (a.flags.contains(QStringLiteral("removed"))) {
        QList<BookModule::RemovedPerson> removed;
        failure = book.ReadRemoved(removed);
        for (const BookModule::RemovedPerson &gone : std::as_const(removed))
            text += QStringLiteral("%1\t%2\t%3\n").arg(whenText(gone.when), gone.command, gone.person.key());
    } else {
        failure = book.ReadHistory([&](const HistoryEntry &entry) {
            // An undo or redo entry puts its command's name before its label; every other entry
            // shows only its label.
            const QString what = entry.kind == HistoryCommand::Undo || entry.kind == HistoryCommand::Redo
                                     ? QStringLiteral("%1 %2").arg(entry.command, entry.label)
                                     : entry.label;
            text += QStringLiteral("%1\t%2\t%3\n").arg(whenText(entry.when), what, entry.keys.join(QStringLiteral("; ")));
            return true;
        });
    }
    tellNotices(book);
    // Whatever text was gathered is printed first, and only then is a read failure reported with
    // its exit status.
    print(stdout, text);
    return failure ? fail(failure->message) : Success;
}

// Runs both undo and redo; redo picks which step the book takes back and which words are printed.
// NotFound means there is nothing to take back, and it is reported as a failure.
int takeBackCommand(const QStringList &arguments, bool redo)
{
    const QString command = redo ? QStringLiteral("redo") : QStringLiteral("undo");
    const Arguments a(arguments, {}, {});
    if (auto status = misused(command, a, 1, 1, QStringLiteral("one book")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    QString label;
    const BookOutcome outcome = redo ? book.Redo(&label) : book.Undo(&label);
    tellNotices(book);
    if (outcome.kind == BookOutcome::NotFound)
        return fail(QStringLiteral("%1: nothing to %2").arg(book.BookPath, command));
    if (outcome.kind != BookOutcome::Done)
        return fail(outcome.error.message);
    // The label is the one the book filled in for the step it undid or redid.
    print(stdout, QStringLiteral("%1 %2\n").arg(redo ? QStringLiteral("Redid") : QStringLiteral("Undid"), label));
    return Success;
}

int restoreCommand(const QStringList &arguments)
{
    const Arguments a(arguments, {}, {});
    if (auto status = misused(QStringLiteral("restore"), a, 2, 2, QStringLiteral("a book and a key")))
        return *status;
    BookModule book;
    if (auto status = openExisting(book, a.positional.first()))
        return *status;
    const QString key = a.positional.at(1).trimmed();
    QList<BookModule::RemovedPerson> removed;
    if (auto failure = book.ReadRemoved(removed))
        return fail(failure->message);
    // find_if takes the first removed entry in the list that has the key. That entry's sequence
    // number, not the key, decides which person comes back.
    const auto found = std::find_if(removed.cbegin(), removed.cend(),
                                    [&](const BookModule::RemovedPerson &gone) { return gone.person.key() == key; });
    if (found == removed.cend())
        return fail(QStringLiteral("%1: no removed person has the key \"%2\" (\"tollimer-tool history %1 --removed\" "
                                   "lists them)").arg(book.BookPath, key));
    QString restoredAs;
    const BookOutcome outcome = book.RestorePerson(found->sequence, key, &restoredAs);
    tellNotices(book);
    if (outcome.kind == BookOutcome::Full)
        return fail(QStringLiteral("%1: the book is full").arg(book.BookPath));
    // A book that fails without a message still gets a message naming the key.
    if (outcome.kind != BookOutcome::Done)
        return fail(outcome.error.message.isEmpty() ? QStringLiteral("%1: \"%2\" could not be put back").arg(book.BookPath, key)
                                                    : outcome.error.message);
    // The printed name is restoredAs, which the book fills in and which may differ from the key
    // asked for.
    print(stdout, QStringLiteral("Restored %1\n").arg(restoredAs));
    return Success;
}

} // namespace ToolCommands
