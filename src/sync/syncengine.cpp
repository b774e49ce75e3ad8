#include "syncengine.h"

#include "cardtext.h"
#include "synclock.h"
#include "syncplan.h"
#include "syncrun.h"
#include "syncstate.h"

#include "storage/bookmodule.h"

#include <QFileInfo>

namespace {

// The keys the book holds, or none when it cannot be read (the sync itself tells why).
std::optional<QSet<QString>> bookKeys(const QString &bookPath)
{
    if (!QFileInfo::exists(bookPath))
        return QSet<QString>();
    BookModule book;
    book.BookPath = bookPath;
    QStringList keys;
    if (book.LoadHeader() || book.ReadKeys(keys))
        return std::nullopt;
    return QSet<QString>(keys.cbegin(), keys.cend());
}

// The keys of the state's persons that the book's history shows left the book by a command
// since the state's sync: removed, or renamed.
QSet<QString> leftByCommand(const QString &bookPath, const SyncState &state)
{
    if (!state.historySequence)
        return {};
    BookModule book;
    book.BookPath = bookPath;
    QList<HistoryEntry> entries;
    if (book.ReadHistory([&](const HistoryEntry &entry) {
            entries.prepend(entry);
            return true;
        }, *state.historySequence))
        entries.clear();
    const SyncPlan::HistoryFacts facts = SyncPlan::historyFacts(entries, state.clearedHistory);
    QSet<QString> left = facts.removed;
    for (const QString &was : facts.renamedFrom)
        left.insert(was);
    return left;
}

// Whether a state that names the book also holds its persons: a book replaced by another of
// the same name, or another book's state copied beside it, is not paired through it.
bool stateHoldsBook(const QString &bookPath, const SyncState &state)
{
    // A person the user took out of the book is still the book's, so that removing most of it
    // is not taken for another book's state.
    const std::optional<QSet<QString>> keys = bookKeys(bookPath);
    return !keys || SyncFiles::holdsBook(state, *keys, leftByCommand(bookPath, state));
}

// The state beside the book as stored, read without changing anything.
std::optional<SyncState> readState(const QString &bookPath)
{
    QByteArray bytes;
    QString error;
    bool missing = false;
    if (!SyncFiles::readSideFile(SyncFiles::statePath(bookPath), bytes, error, missing))
        return std::nullopt;
    return SyncFiles::parse(QFileInfo(bookPath).fileName(), bytes, error);
}

// The path of a collection as the listing's hrefs have it, with a trailing slash.
QString collectionPath(const QUrl &collection)
{
    QString path = DavClient::normalPath(collection, collection.path(QUrl::FullyEncoded)).value_or(collection.path(QUrl::FullyEncoded));
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// An href of the collection `from` at the same place inside the collection `to`.
QString movedHref(const QUrl &from, const QUrl &to, const QString &href)
{
    const QString path = DavClient::normalPath(from, href).value_or(href);
    const QString fromPath = collectionPath(from);
    return path.startsWith(fromPath) ? collectionPath(to) + path.mid(fromPath.size()) : path;
}

// A state made under another address (another name of the host, another way in) is proven by
// the collection at `to` card by card: a card listed there at the same place inside the
// collection, with the ETag the state knows or (changed since) with the UID it knows, is the
// card the state knows. Most of the state's cards proven, it is the same collection and the
// state is kept whole (the others went since the last sync). Otherwise only the proven cards
// keep their entries and the other persons are paired by key. Either way no field the book
// changed is taken for one the server changed. Answers whether the state was kept whole.
bool readdress(DavClient &client, const QUrl &to, SyncState &state, SyncSummary &summary)
{
    const QUrl from(state.collection);
    DavClient::Listing listing;
    if (MaybeDavError error = client.list(to, QString(), listing)) {
        summary.error = error;
        return false;
    }
    QHash<QString, QString> etags;
    for (const auto &[href, etag] : std::as_const(listing.cards))
        etags.insert(href, etag);
    QHash<QString, QString> uids; // of the cards that changed since: href to the UID known
    for (SyncEntry &entry : state.entries) {
        entry.href = movedHref(from, to, entry.href);
        const auto listed = etags.constFind(entry.href);
        if (listed != etags.cend() && (entry.etag.isEmpty() || *listed != entry.etag) && !entry.uid.isEmpty())
            uids.insert(entry.href, entry.uid);
    }
    DavClient::Fetched fetched;
    if (!uids.isEmpty()) {
        if (MaybeDavError error = client.fetch(to, uids.keys(), fetched)) {
            summary.error = error;
            return false;
        }
    }
    QSet<QString> sameUid;
    for (const DavClient::Card &card : std::as_const(fetched.cards)) {
        if (uids.value(card.href) == CardText::uid(card.text))
            sameUid.insert(card.href);
    }
    QList<SyncEntry> proven;
    for (const SyncEntry &entry : std::as_const(state.entries)) {
        if ((!entry.etag.isEmpty() && etags.value(entry.href) == entry.etag) || sameUid.contains(entry.href))
            proven.append(entry);
    }
    for (PendingCard &pending : state.pending)
        pending.href = movedHref(from, to, pending.href);
    const bool same = proven.size() * 2 > state.entries.size();
    if (!same)
        state.entries = proven;
    // The token was given under the other address: the next listing is a whole one.
    state.token.clear();
    state.collection = to.toString();
    return same;
}

} // namespace

SyncEngine::SyncEngine(Options options)
    : m_options(std::move(options))
{
}

std::optional<SyncEngine::StoredAccount> SyncEngine::storedAccount(const QString &bookPath)
{
    const std::optional<SyncState> state = readState(bookPath);
    if (!state || !stateHoldsBook(bookPath, *state))
        return std::nullopt;
    return StoredAccount{QUrl(state->collection), state->user, state->insecureHttp};
}

// The account of this sync. A user name and password in the address are neither kept nor
// printed; the password is used for this sync where no other was given.
DavClient::Account SyncEngine::accountFor(const SyncState &state)
{
    const QUrl given = m_options.url;
    m_options.url = DavClient::withoutUserInfo(given);
    DavClient::Account account;
    account.url = m_options.url.isEmpty() ? DavClient::withoutUserInfo(QUrl(state.collection)) : m_options.url;
    account.user = !m_options.user.isEmpty() ? m_options.user : !given.userName().isEmpty() ? given.userName() : state.user;
    account.password = m_options.password.isEmpty() ? given.password() : m_options.password;
    account.insecureHttp = m_options.insecureHttp || (state.insecureHttp && m_options.url.isEmpty());
    account.deadline = m_options.requestDeadline;
    return account;
}

// The state beside the book when it is this book's. Nothing of a state kept aside (damaged,
// unproven, or naming persons the book does not hold) is used, not even its collection: the
// sync then needs the address, and pairs the book with the server by key. A dry run moves
// nothing. Answers false with the summary's usage set when the sync cannot start.
bool SyncEngine::loadState(SyncSummary &summary, SyncState &state) const
{
    const QString &bookPath = m_options.bookPath;
    // Why a state is not used, and where it went.
    std::optional<SyncIssue> unused;
    if (m_options.dryRun) {
        state = readState(bookPath).value_or(SyncState());
    } else {
        const SyncFiles::Loaded loaded = SyncFiles::load(bookPath);
        state = loaded.state.value_or(SyncState());
        if (!loaded.error.isEmpty()) {
            unused = loaded.keptAside.isEmpty() ? SyncIssue{SyncIssue::Failed, {}, loaded.error}
                                                : SyncIssue{SyncIssue::StateKeptAside, {}, loaded.error, loaded.keptAside};
            summary.notes.append(*unused);
        }
    }
    if (!state.collection.isEmpty() && !stateHoldsBook(bookPath, state)) {
        unused = SyncIssue{SyncIssue::ForeignState, SyncFiles::statePath(bookPath)};
        if (!m_options.dryRun) {
            unused->place = SyncFiles::keepAside(bookPath, unused->detail);
            if (!unused->place.isEmpty())
                unused->detail.clear();
        }
        summary.notes.append(*unused);
        state = SyncState();
    }
    if (!m_options.url.isEmpty() || !state.collection.isEmpty())
        return true;
    SyncIssue usage{SyncIssue::NeverSynchronized, bookPath};
    if (unused && unused->reason == SyncIssue::ForeignState)
        usage = {SyncIssue::ForeignStateUnused, unused->who, {}, unused->place};
    else if (unused)
        usage = {SyncIssue::StateUnusable, {}, unused->detail, unused->place};
    summary.usage = usage;
    return false;
}

SyncSummary SyncEngine::run()
{
    SyncSummary summary;
    summary.dryRun = m_options.dryRun;
    const QFileInfo book(m_options.bookPath);
    if (book.exists() && !book.isFile()) {
        summary.usage = SyncIssue{SyncIssue::NotAFile, m_options.bookPath};
        return summary;
    }
    // Two syncs at once would both send a new person; a dry run writes nothing.
    std::optional<SyncLock> lock;
    if (!m_options.dryRun) {
        lock.emplace(m_options.bookPath);
        if (lock->outcome() == SyncLock::Busy) {
            summary.usage = SyncIssue{SyncIssue::SyncRunning, m_options.bookPath};
            return summary;
        }
        if (lock->outcome() == SyncLock::Failed)
            summary.notes.append({SyncIssue::Failed, {}, lock->error()});
    }
    SyncState state;
    if (!loadState(summary, state))
        return summary;
    if (!state.collection.isEmpty())
        state.collection = DavClient::withoutUserInfo(QUrl(state.collection)).toString();
    const DavClient::Account account = accountFor(state);
    if (!account.url.isValid() || account.url.host().isEmpty()) {
        summary.usage = SyncIssue{SyncIssue::NoServerAddress, account.url.toString()};
        return summary;
    }
    DavClient client(account);
    client.setCancelFlag(m_cancel);
    client.setAnswerHook(m_hooks.answer);
    if (!m_options.url.isEmpty() && QUrl(state.collection) != m_options.url) {
        QList<AddressBook> books;
        if (MaybeDavError error = client.discover(books)) {
            summary.error = error;
            return summary;
        }
        const auto same = std::find_if(books.cbegin(), books.cend(), [&](const AddressBook &b) { return b.url == QUrl(state.collection); });
        if (same == books.cend()) {
            if (books.isEmpty()) {
                summary.error = DavError{DavError::Unreachable, tr("%1: the server offers no address book").arg(account.url.toDisplayString())};
                return summary;
            }
            if (books.size() > 1) {
                summary.choices = books;
                return summary;
            }
            const QUrl found = books.first().url;
            const QString before = state.collection;
            if (!state.entries.isEmpty() && readdress(client, found, state, summary)) {
                summary.notes.append({SyncIssue::SameCollection, before, {}, found.toString()});
            } else if (summary.error) {
                return summary;
            } else {
                if (!before.isEmpty())
                    summary.notes.append({SyncIssue::PairedAnew, before, {}, found.toString()});
                if (state.entries.isEmpty())
                    state = SyncState();
                state.collection = found.toString();
            }
        }
    }
    state.user = account.user;
    state.insecureHttp = account.insecureHttp;
    // From here on every request stays inside the address book.
    client.setScope(QUrl(state.collection));
    SyncRun run(m_options, client, summary, m_hooks);
    run.go(state);
    return summary;
}
