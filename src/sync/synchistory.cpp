#include "synchistory.h"

#include "syncplan.h"
#include "syncstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace SyncHistory {

namespace {

// Takes into the state what the history's entries after its sequence tell. A book without a
// state, or with one the next sync would not use as it is, has nothing to keep.
MaybeError takeIn(BookModule &book)
{
    const QString &bookPath = book.BookPath;
    QByteArray bytes;
    QString why;
    bool missing = false;
    if (!SyncFiles::readSideFile(SyncFiles::statePath(bookPath), bytes, why, missing))
        return std::nullopt;
    std::optional<SyncState> state = SyncFiles::parse(QFileInfo(bookPath).fileName(), bytes, why);
    if (!state || !state->historySequence)
        return std::nullopt;
    QList<HistoryEntry> entries;
    if (MaybeError error = book.ReadHistory([&](const HistoryEntry &entry) {
            entries.append(entry);
            return true;
        }, *state->historySequence))
        return error;
    if (entries.isEmpty())
        return std::nullopt;
    std::reverse(entries.begin(), entries.end());
    state->clearedHistory = SyncPlan::historyFacts(entries, state->clearedHistory);
    state->historySequence = entries.constLast().sequence;
    const QString failed = SyncFiles::save(bookPath, *state);
    if (failed.isEmpty())
        return std::nullopt;
    return BookError{QCoreApplication::translate("SyncHistory", "The history of the book file \"%1\" was not cleared: "
                                                                "the changes the next sync has to send could not be "
                                                                "kept beside it:\n%2")
                         .arg(QDir::toNativeSeparators(bookPath), failed)};
}

} // namespace

MaybeError clear(BookModule &book)
{
    if (MaybeError error = takeIn(book))
        return error;
    return book.ClearHistory();
}

} // namespace SyncHistory
