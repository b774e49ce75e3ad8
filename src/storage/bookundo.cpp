/*
 * Works out and carries out Undo and Redo from the book's history, and lists and puts back persons
 * who left the book. findSteps reads the history summaries to choose the entry Undo would take
 * back and the Undo that Redo would make again; nextSteps reports that choice, and takeBack
 * applies it. takeBack runs between ChangeLog's begin and finish: it checks with
 * BookHistory::holds that the book still holds what the entry left, then commits the entry's
 * before bytes and header as a new Undo or Redo entry. readRemoved and restorePerson read the
 * whole history and turn to BookModule for the persons now in the book and for the AddPerson that
 * puts one back.
 */
#include "bookundo.h"

#include "bookmodule.h"
#include "codepage.h"

#include <QScopeGuard>
#include <QSet>

using namespace BookFormat;

BookUndo::BookUndo(BookModule &book, BookFile &file, ChangeLog &log)
    : m_book(book)
    , m_file(file)
    , m_log(log)
{
}

void BookUndo::findSteps(const QList<BookHistory::Summary> &entries, int &undo, int &redo)
{
    undo = -1;
    redo = -1;
    QSet<quint64> undone;
    // The Undo entries at the history's end can be made again, less those a Redo made already;
    // any other command ends them.
    int redone = 0;
    bool redoOpen = true;
    // The loop stops once Undo's entry is found and Redo's is found or can no longer be. Example,
    // newest first: [Undo of 5, Edit 5, Add 4]. The Undo at 0 becomes Redo's step; Edit 5 closes
    // the Redo run and is skipped as undone; Add 4 becomes Undo's step.
    for (qsizetype i = 0; i < entries.size() && (undo < 0 || (redo < 0 && redoOpen)); ++i) {
        const BookHistory::Summary &entry = entries.at(i);
        const HistoryCommand command = historyCommand(entry.command);
        if (command == HistoryCommand::Undo) {
            undone.insert(entry.undoes);
            // Each Redo seen earlier in the run uses up one Undo. Example: [Redo, Undo, Undo]: the
            // Redo is itself Undo's step, the first Undo is used up, and the second Undo becomes
            // Redo's step.
            if (redoOpen && redone > 0)
                --redone;
            else if (redoOpen && redo < 0)
                redo = int(i);
            // An Undo entry is never itself what Undo takes back.
            continue;
        }
        if (command == HistoryCommand::Redo && redoOpen)
            ++redone;
        else
            redoOpen = false;
        if (undo < 0 && !undone.contains(entry.sequence))
            undo = int(i);
    }
}

MaybeError BookUndo::nextSteps(Step &undo, Step &redo)
{
    undo = {};
    redo = {};
    QList<BookHistory::Summary> entries;
    if (auto error = m_log.readSummaries(entries))
        return error;
    int undoAt = -1;
    int redoAt = -1;
    findSteps(entries, undoAt, redoAt);
    // An index of -1 leaves the Step empty, with sequence 0 meaning there is nothing.
    if (undoAt >= 0)
        undo = {entries.at(undoAt).sequence, entries.at(undoAt).label};
    if (redoAt >= 0)
        redo = {entries.at(redoAt).sequence, entries.at(redoAt).label};
    return std::nullopt;
}

QString BookUndo::standingInTheWay(const BookHistory::Record &record, qint64 at)
{
    if (at < HeaderSize)
        return tr("The book's options or its number of persons were changed since, by another program or window.");
    // Example: at = HeaderSize + 2 * SlotStride + 10 gives slot 3.
    const int slot = int((at - HeaderSize) / SlotStride) + 1;
    QString key;
    for (const BookHistory::Record::Bytes &range : record.ranges) {
        // `within` is where the slot starts inside this range's after bytes; only a range that
        // holds the whole record yields a key, and the last such range wins.
        const qint64 within = RecordPosition(slot) - range.offset;
        if (within >= 0 && within + RecordSize <= range.after.size())
            key = decodeKey(QByteArrayView(range.after).sliced(within, RecordSize));
    }
    PersonRecord now;
    // An empty MaybeError from readPerson means the read succeeded, so the key then comes from the
    // book as it is now.
    if (key.isEmpty() && !m_file.readPerson(slot, now))
        key = now.key();
    if (key.isEmpty())
        return tr("The book was changed there since, by another program or window.");
    return tr("\"%1\" was changed since, by another program or window.").arg(key);
}

BookOutcome BookUndo::takeBack(bool redo, QString *label)
{
    // A value from begin stops the command with that outcome; once begin succeeds, the guard
    // finishes the log on every return.
    if (auto stop = m_log.begin(m_book.Header))
        return *stop;
    const auto closer = qScopeGuard([this] { m_log.finish(); });
    std::optional<BookHistory::Record> record;
    // The entry is chosen by the same findSteps as nextSteps, now under the command's lock.
    if (auto error = m_log.readPicked(
            [redo](const QList<BookHistory::Summary> &entries) {
                int undoAt = -1;
                int redoAt = -1;
                findSteps(entries, undoAt, redoAt);
                return redo ? redoAt : undoAt;
            },
            record))
        return {BookOutcome::Failed, *error};
    if (!record)
        return {BookOutcome::NotFound};
    if (label)
        *label = record->label;

    // Only where the book still holds what the change left: anything else is another's change.
    bool held = false;
    qint64 difference = 0;
    if (auto failed = BookHistory::holds(m_file.files(), m_file.handle(), *record, true, held, difference))
        return {BookOutcome::Failed, m_file.failure(tr("Could not read the book file \"%1\":\n%2"), failed->reason)};
    if (!held) {
        const QString what = redo ? tr("Could not redo \"%1\".") : tr("Could not undo \"%1\".");
        return {BookOutcome::Changed,
                {tr("%1 %2 Nothing was changed.").arg(what.arg(record->label), standingInTheWay(*record, difference))}};
    }
    ChangeLog::Change change;
    change.next = decodeHeader(record->headerBefore);
    for (const BookHistory::Record::Bytes &range : std::as_const(record->ranges)) {
        // A range with no before bytes is not written back.
        if (!range.before.isEmpty())
            change.regions.append({range.offset, range.before});
    }
    // endsAt carries the size the book had before the change.
    change.endsAt = record->sizeBefore;
    // A size below HeaderSize means the book had no header before this change.
    if (record->sizeBefore < HeaderSize) {
        // The change made the book: taken back, the book is an empty one with the options it
        // was made with, and what the change wrote stays past its count, as an Undo of an
        // import leaves it.
        change.next = decodeHeader(record->headerAfter);
        change.next.PersonCount = 0;
        change.regions.append({0, encodeHeader(change.next)});
        change.endsAt = HeaderSize;
    }
    change.command = redo ? HistoryCommand::Redo : HistoryCommand::Undo;
    change.label = record->label;
    // Recording which entry this one undoes is what findSteps reads back into its undone set.
    change.undoes = record->sequence;
    return m_log.commit(std::move(change), m_book.Header);
}

MaybeError BookUndo::readRemoved(QList<RemovedPerson> &removed)
{
    removed.clear();
    MaybeError error = m_log.read(
        [&](const HistoryEntry &entry) {
            if (!historyCommandRemoves(entry.kind))
                return true;
            QSet<QString> stayed;
            // A person counts as removed by an entry only if its key appears before it and not
            // after it, so an edit that keeps the key is not listed.
            for (const PersonRecord &person : entry.after)
                stayed.insert(person.key());
            for (const PersonRecord &person : entry.before) {
                if (!stayed.contains(person.key()))
                    removed.append({entry.sequence, entry.when, entry.kind, entry.command, entry.label, person});
            }
            return true;
        },
        0);
    if (error || removed.isEmpty())
        return error;
    // Those back in the book as they were are not missing any more, also when put back under
    // a free key ("Smith, Anna (2)"): all but the key is compared.
    const auto unkeyed = [](PersonRecord person) {
        person.FullName = zeroText(BookFormat::FullName.size);
        return encodePerson(person);
    };
    QSet<QByteArray> inBook;
    // The list is filtered by whatever ReadPersons delivered, also when it returns an error, and
    // that error is returned.
    error = m_book.ReadPersons([&](int, const PersonRecord &person) {
        inBook.insert(unkeyed(person));
        return true;
    });
    removed.removeIf([&](const RemovedPerson &gone) { return inBook.contains(unkeyed(gone.person)); });
    return error;
}

BookOutcome BookUndo::restorePerson(quint64 sequence, const QString &key, QString *restoredAs)
{
    std::optional<PersonRecord> found;
    if (auto error = m_log.read(
            [&](const HistoryEntry &entry) {
                if (entry.sequence != sequence)
                    return true;
                for (const PersonRecord &person : entry.before) {
                    if (person.key() == key)
                        found = person;
                }
                // Returning false at the matching entry stops the read; if that entry holds the
                // key twice, the later person wins.
                return false;
            },
            0))
        return {BookOutcome::Failed, *error};
    if (!found)
        return {BookOutcome::NotFound};
    QStringList keys;
    if (auto error = m_book.ReadKeys(keys))
        return {BookOutcome::Failed, *error};
    const QSet<QString> taken(keys.cbegin(), keys.cend());
    QString name = key;
    // Example: with "Smith" and "Smith (2)" taken, the person comes back as "Smith (3)".
    for (int n = 2; taken.contains(name) && n < 100000; ++n)
        name = QStringLiteral("%1 (%2)").arg(key).arg(n);
    PersonRecord person = *found;
    if (name != key)
        person.FullName = fixedWidth(name, BookFormat::FullName.size);
    m_book.setNextCommand(HistoryCommand::Restore, tr("Restore %1").arg(name));
    const BookOutcome outcome = m_book.AddPerson(person);
    // Clearing the label keeps "Restore …" off whatever command comes next.
    m_log.setNextCommand({}, {});
    if (restoredAs)
        *restoredAs = name;
    return outcome;
}
