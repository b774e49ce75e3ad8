#include "syncengine.h"

#include "syncrun.h"
#include "syncstate.h"

#include "storage/bookmodule.h"

#include <QFileInfo>

namespace {

// The keys the book holds, or none when it cannot be read (the sync itself tells why), with
// those its history shows a command removed since the state's sync: a person the user took
// out of the book is still the book's, so that removing most of it is not taken for another
// book's state.
std::optional<QSet<QString>> bookKeys(const QString &bookPath, const SyncState &state)
{
    if (!QFileInfo::exists(bookPath))
        return QSet<QString>();
    BookModule book;
    book.BookPath = bookPath;
    QStringList keys;
    if (book.LoadHeader() || book.ReadKeys(keys))
        return std::nullopt;
    QSet<QString> known(keys.cbegin(), keys.cend());
    if (!state.historySequence)
        return known;
    QList<HistoryEntry> entries;
    if (book.ReadHistory([&](const HistoryEntry &entry) {
            entries.prepend(entry);
            return true;
        }, *state.historySequence))
        return known;
    return known | SyncPlan::historyFacts(entries).removed;
}

// Whether a state that names the book also holds its persons: a book replaced by another of
// the same name, or another book's state copied beside it, is not paired through it.
bool stateHoldsBook(const QString &bookPath, const SyncState &state)
{
    const std::optional<QSet<QString>> keys = bookKeys(bookPath, state);
    return !keys || SyncFiles::holdsBook(state, *keys);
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
            if (!state.collection.isEmpty())
                summary.notes.append({SyncIssue::PairedAnew, state.collection, {}, books.first().url.toString()});
            state = SyncState();
            state.collection = books.first().url.toString();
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
