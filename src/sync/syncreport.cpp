/*
 * Turns the outcome of a sync into text for the user. SyncReport::text builds the whole report
 * from a SyncSummary: a usage issue or a list of address books to choose from ends it early;
 * otherwise come the lines on why it stopped, a counts line, the named persons from namedPersons,
 * one line per conflict from conflict, then notes and refusals worded by issue. The helpers in the
 * anonymous namespace print lists with an optional limit and a closing "and N more" line. Only
 * error reads state of the object: the text given to the constructor.
 */
#include "syncreport.h"

#include "exchange/exchangeperson.h"
#include "storage/keyorder.h"

#include <algorithm>

namespace {

// Puts each item on its own line after `title`. A negative limit shows all items; otherwise at
// most `limit` are shown and a line counts the rest. For example, 5 items with limit 3 give three
// lines and then "and 2 more".
QString list(const QString &title, const QStringList &items, int limit = -1)
{
    QString text;
    const qsizetype shown = limit < 0 ? items.size() : qMin<qsizetype>(limit, items.size());
    for (qsizetype i = 0; i < shown; ++i)
        text += title + items.at(i) + QLatin1Char('\n');
    if (shown < items.size())
        text += SyncReport::tr("and %1 more\n").arg(items.size() - shown);
    return text;
}

// A heading with the count, then the persons one a line.
QString named(const QString &heading, const QStringList &keys, int limit)
{
    if (keys.isEmpty())
        return {};
    const QString indent = QStringLiteral("  ");
    // The heading's %1 gets the count of all keys, not just of those shown.
    QString text = heading.arg(keys.size()) + QLatin1Char('\n');
    // In the order of the list, not of the server's answers.
    QStringList sorted = keys;
    // Sorts a copy, so the caller's list keeps its order.
    KeyOrder::sortKeys(sorted, KeyOrder::addressBookCollator());
    // Same limit rule as in list, but every line, the "more" line included, is indented by two
    // spaces.
    const qsizetype shown = limit < 0 ? keys.size() : qMin<qsizetype>(limit, keys.size());
    for (qsizetype i = 0; i < shown; ++i)
        text += indent + sorted.at(i) + QLatin1Char('\n');
    if (shown < keys.size())
        text += indent + SyncReport::tr("and %1 more\n").arg(keys.size() - shown);
    return text;
}

// Words each issue with SyncReport::issue, keeping the order of the list.
QStringList issues(const QList<SyncIssue> &issues)
{
    QStringList words;
    for (const SyncIssue &issue : issues)
        words.append(SyncReport::issue(issue));
    return words;
}

// Why a state beside the book was not used, as the usage says it.
QString unusedState(const SyncIssue &issue)
{
    // StateUnusable carries its reason in `detail`; any other reason is worded from `who`.
    const QString why = issue.reason == SyncIssue::StateUnusable
                            ? issue.detail
                            : SyncReport::tr("%1: most persons it names are not in the book").arg(issue.who);
    // A non-empty `place` is where the state was moved; when it is empty, only the reason is
    // given.
    return issue.place.isEmpty() ? why : SyncReport::tr("%1; kept aside as %2").arg(why, issue.place);
}

} // namespace

SyncReport::SyncReport(QString allowPlainHttp)
    : m_allowPlainHttp(std::move(allowPlainHttp))
{
}

QString SyncReport::error(const DavError &error) const
{
    // The constructor's text is added in parentheses only for errors whose remedy is
    // AllowPlainHttp.
    if (error.remedy == DavError::AllowPlainHttp)
        return QStringLiteral("%1 (%2)").arg(error.message, m_allowPlainHttp);
    return error.message;
}

// Gives one sentence for each reason. Failed and Told pass their detail through unchanged, and a
// value the switch does not list falls through to the detail at the end.
QString SyncReport::issue(const SyncIssue &issue)
{
    const QString &who = issue.who;
    switch (issue.reason) {
    case SyncIssue::Failed:
    case SyncIssue::Told:
        return issue.detail;
    case SyncIssue::AddedMeanwhile:
        return tr("%1: added to the book by another program meanwhile; paired next time").arg(who);
    case SyncIssue::NotAdded:
        // With a count of 1 the singular wording is used. Otherwise the first arg fills %1 with
        // the count and the second arg fills the remaining %2. An empty detail is worded as the
        // book's limit of BookFormat::MaxPersons.
        return (issue.count == 1 ? tr("one person from the server not added to the book: %1")
                                 : tr("%1 persons from the server not added to the book: %2").arg(issue.count))
            .arg(issue.detail.isEmpty() ? tr("the book would hold more than %1").arg(BookFormat::MaxPersons) : issue.detail);
    case SyncIssue::ChangedMeanwhile:
        return tr("%1: changed in the book by another program meanwhile; synchronized next time").arg(who);
    case SyncIssue::BookRefused:
        return tr("%1: %2").arg(who, issue.detail.isEmpty() ? tr("not found in the book") : issue.detail);
    case SyncIssue::CardTooLarge:
        // Shifting by 20 divides the byte limit by 1048576, rounding down to whole megabytes.
        return tr("%1: the card is larger than %2 MB; not synchronized").arg(who).arg(DavClient::MaxCard >> 20);
    case SyncIssue::ServerAnswered:
        return tr("%1: the server answered %2").arg(who, issue.detail);
    case SyncIssue::AnsweredWithoutCard:
        return tr("%1: the server answered without the card; synchronized next time").arg(who);
    case SyncIssue::ConflictNotKept:
        return tr("%1: left as it is, since the book's values could not be kept: %2").arg(who, issue.detail);
    case SyncIssue::KeepsChanging:
        return tr("%1: another device keeps changing it; synchronized next time").arg(who);
    case SyncIssue::CardRefused:
        return tr("%1: the server refused the card: %2").arg(who, issue.detail);
    case SyncIssue::ChangeRefused:
        return tr("%1: the server refused the change: %2").arg(who, issue.detail);
    case SyncIssue::ListedNotReceived:
        return tr("%1: listed by the server but not received; tried again next time").arg(who);
    case SyncIssue::NotKept:
        return tr("%1: the server said it took the card, but does not list it; sent again next time").arg(who);
    case SyncIssue::NotReceived:
        return tr("%1: not received from the server; tried again next time").arg(who);
    case SyncIssue::OutsideBook:
        return tr("%1: the server lists it outside the address book; not synchronized").arg(who);
    case SyncIssue::HistoryUnreadable:
        return tr("%1\nPersons missing from the book come back from the server, and fields it holds "
                  "differently from the last sync are kept as conflicts.").arg(issue.detail);
    case SyncIssue::StateKeptAside:
        return tr("%1; kept aside as %2, and the book is paired with the server by key").arg(issue.detail, issue.place);
    // A set `place` means the state was moved aside. Otherwise a set `detail` is why it could not
    // be moved. With neither set, the text only says it would be moved aside.
    case SyncIssue::ForeignState: {
        const QString why = tr("%1: most persons it names are not in the book").arg(who);
        if (!issue.place.isEmpty())
            return tr("%1; kept aside as %2, and the book is paired with the server by key").arg(why, issue.place);
        if (!issue.detail.isEmpty())
            return tr("%1; it could not be moved aside: %2").arg(why, issue.detail);
        return tr("%1; it would be kept aside, and the book paired with the server by key").arg(why);
    }
    case SyncIssue::PairedAnew:
        return tr("the book was synchronized with %1; it is now paired by key with %2").arg(who, issue.place);
    case SyncIssue::SameCollection:
        return tr("%1 is the address book synchronized before as %2; the book stays paired with it").arg(issue.place, who);
    case SyncIssue::KeyringRefused:
        return tr("the password was not remembered, because the keyring answered \"%1\"; it is asked at each sync")
            .arg(issue.detail);
    case SyncIssue::NotAFile:
        return tr("%1: not a file").arg(who);
    case SyncIssue::NeverSynchronized:
        return tr("%1 has not been synchronized yet: give the address of the server or of the address book").arg(who);
    case SyncIssue::StateUnusable:
    case SyncIssue::ForeignStateUnused:
        return tr("%1; its address is not used: give the address of the server or of the address book").arg(unusedState(issue));
    case SyncIssue::NoServerAddress:
        return tr("\"%1\" is no server address").arg(who);
    case SyncIssue::SyncRunning:
        return tr("%1: another sync of this book is running; try again when it has finished").arg(who);
    }
    return issue.detail;
}

QString SyncReport::conflict(const SyncConflict &conflict)
{
    QStringList both, outside;
    // Each field also listed in `outside` goes to the changed-outside part; all other fields were
    // changed on both sides. For example, fields Name, Phone and Email with Email outside give
    // "key: Name, Phone; Email changed outside ...".
    for (QString PersonRecord::*m : conflict.fields)
        (conflict.outside.contains(m) ? outside : both).append(fieldLabel(m));
    QStringList parts;
    if (!both.isEmpty())
        parts.append(both.join(QLatin1String(", ")));
    if (!outside.isEmpty())
        parts.append(changedOutside(outside.join(QLatin1String(", "))));
    return tr("%1: %2").arg(conflict.mine.key(), parts.join(QLatin1String("; ")));
}

QString SyncReport::changedOutside(const QString &fields)
{
    return tr("%1 changed outside Tollimer; the server's value is back in the book, yours is kept: choose it in Conflicts")
        .arg(fields);
}

QString SyncReport::text(const SyncSummary &summary, int limit) const
{
    // A usage issue replaces the whole report.
    if (summary.usage)
        return issue(*summary.usage) + QLatin1Char('\n');
    QString text;
    // A choice of address books also ends the report, with one line giving each book's URL and
    // name.
    if (!summary.choices.isEmpty()) {
        text = tr("The server offers several address books; give the one to synchronize:\n");
        for (const AddressBook &book : summary.choices)
            text += QStringLiteral("  %1  %2\n").arg(book.url.toString(), book.name);
        return text;
    }
    if (summary.dryRun)
        text += tr("Dry run, nothing written.\n");
    // Cancellation is checked first, so a cancelled sync shows no error line even when an error is
    // set.
    if (summary.cancelled())
        text += tr("Stopped; the next sync finishes it.\n");
    else if (summary.error)
        text += tr("The sync stopped: %1\n").arg(error(*summary.error));
    if (summary.massRemoval > 0)
        text += tr("The sync stopped: it would remove %1 of the %2 persons it synchronized before from the book, as if the "
                   "server had lost them; nothing was changed.\n").arg(summary.massRemoval).arg(summary.synchronizedBefore);
    if (summary.massRemovalThere > 0)
        text += tr("The sync stopped: it would remove from the server %1 of the %2 persons it synchronized before, as they "
                   "were removed from this book; nothing was changed.\n").arg(summary.massRemovalThere).arg(summary.synchronizedBefore);
    const qsizetype conflicts = summary.conflicts.size();
    // A sync that stopped before anything happened has no counts worth a line.
    const bool happened = summary.sent + summary.received + summary.removed + summary.unchanged + summary.left > 0 || conflicts > 0;
    // The counts line is left out only when the sync stopped on an error before anything was
    // counted or conflicted.
    if (!summary.error || happened) {
        QString counts = tr("Sent: %1, received: %2, removed: %3, conflicts: %4, unchanged: %5\n")
                             .arg(summary.sent).arg(summary.received).arg(summary.removed).arg(conflicts).arg(summary.unchanged);
        // Persons of the book found on the server for the first time are neither sent nor received.
        if (summary.paired > 0 && counts.endsWith(QLatin1Char('\n')))
            counts.insert(counts.size() - 1, tr(", paired: %1").arg(summary.paired));
        text += counts;
    }
    if (summary.left > 0)
        text += tr("Left for the next sync: %1\n").arg(summary.left);
    text += namedPersons(summary, limit);
    QStringList conflictLines;
    for (const SyncConflict &c : summary.conflicts)
        conflictLines.append(conflict(c));
    text += list(tr("Conflict: "), conflictLines, limit);
    // This compares counts: a conflict with 3 fields of which 1 was changed outside counts as
    // changed on both sides. A conflict whose fields were all changed outside does not.
    const bool bothChanged = std::any_of(summary.conflicts.cbegin(), summary.conflicts.cend(),
                                         [](const SyncConflict &c) { return c.fields.size() > c.outside.size(); });
    if (bothChanged)
        text += tr("Where both sides changed a field, the server's value went into the book.\n");
    // The file is named only when there are conflicts and a file name was given.
    if (conflicts > 0 && !summary.conflictsFile.isEmpty())
        text += tr("The book's values of the conflicts are kept in %1\n").arg(summary.conflictsFile);
    // Notes and refusals are listed in full; the limit applies only to persons and conflicts.
    text += list(tr("Note: "), issues(summary.notes));
    text += list(tr("Not done: "), issues(summary.refusals));
    return text;
}

QString SyncReport::namedPersons(const SyncSummary &summary, int limit)
{
    // Removals first, with the way back: a person removed by mistake on the phone is not lost.
    const QString back = tr("Undo in the Edit menu, or File › Recently Removed..., brings them back.");
    QString text;
    text += named(tr("Removed from this book, as on the server (%1):"), summary.removedHere, limit);
    text += named(tr("Removed from the server, as in this book (%1):"), summary.removedThere, limit);
    // The hint on how to bring persons back follows both removal lists, once, and only when one of
    // them names someone.
    if (!summary.removedHere.isEmpty() || !summary.removedThere.isEmpty())
        text += back + QLatin1Char('\n');
    text += named(tr("New in this book (%1):"), summary.cameIn, limit);
    text += named(tr("Changed in this book (%1):"), summary.changedHere, limit);
    text += named(tr("New on the server (%1):"), summary.sentNew, limit);
    text += named(tr("Changed on the server (%1):"), summary.changedThere, limit);
    return text;
}
