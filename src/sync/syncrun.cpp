// One sync's course: read the book, its history and the server's changes, plan, then run the
// plan's actions and save what they leave.

#include "syncrun.h"

#include "cardtext.h"
#include "syncstate.h"

#include "exchange/exchangeperson.h"
#include "storage/bookhistory.h"

#include <QFileInfo>
#include <QUuid>

namespace {

QString newUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

SyncRun::SyncRun(const SyncEngine::Options &options, DavClient &client, SyncSummary &summary, const SyncEngine::Hooks &hooks)
    : m_options(options), m_client(client), m_summary(summary), m_hooks(hooks)
{
    m_book.BookPath = options.bookPath;
}

bool SyncRun::readBook(QList<SyncPlan::BookPerson> &persons)
{
    persons.clear();
    if (!QFileInfo::exists(m_book.BookPath))
        return true;
    if (MaybeError error = m_book.LoadHeader()) {
        m_summary.refusals.append({SyncIssue::Failed, {}, error->message});
        return false;
    }
    if (MaybeError error = m_book.ReadPersons([&](int slot, const PersonRecord &person) {
            persons.append({slot, person});
            return true;
        })) {
        m_summary.refusals.append({SyncIssue::Failed, {}, error->message});
        return false;
    }
    return true;
}

bool SyncRun::save()
{
    m_sinceSave = 0;
    if (!m_created.isEmpty()) {
        m_state.pending.removeIf([&](const PendingCard &p) { return m_created.contains(p.href); });
        m_created.clear();
    }
    SyncState state = m_state;
    QHash<QString, SyncEntry> entries;
    for (const SyncAction &action : std::as_const(m_actions)) {
        if (const std::optional<SyncEntry> &entry = action.kept())
            entries.insert(entry->href, *entry);
    }
    state.entries = entries.values();
    // A card created by a cut sync and found again, at its href or by its UID elsewhere, is no
    // longer pending.
    QSet<QString> uids;
    for (const SyncEntry &entry : std::as_const(entries))
        uids.insert(entry.uid);
    state.pending.removeIf([&](const PendingCard &p) { return entries.contains(p.href) || (!p.uid.isEmpty() && uids.contains(p.uid)); });
    std::sort(state.entries.begin(), state.entries.end(), [](const SyncEntry &a, const SyncEntry &b) { return a.slot < b.slot || (a.slot == b.slot && a.href < b.href); });
    const QString error = SyncFiles::save(m_options.bookPath, state);
    if (!error.isEmpty())
        m_summary.refusals.append({SyncIssue::Failed, {}, error});
    else
        wrote();
    return error.isEmpty();
}

// Each of the sync's own file writes, counted: the seam for tests that cut the sync there.
void SyncRun::wrote()
{
    ++m_writes;
    if (m_hooks.write)
        m_hooks.write(m_writes);
}

// The state's hrefs in the one spelling the listing's have: a server may write an href
// encoded in one answer and not in another.
void SyncRun::normalizeHrefs(const QUrl &collection, SyncState &state)
{
    for (SyncEntry &entry : state.entries)
        entry.href = DavClient::normalPath(collection, entry.href).value_or(entry.href);
    for (PendingCard &pending : state.pending)
        pending.href = DavClient::normalPath(collection, pending.href).value_or(pending.href);
}

// The server's cards for the plan. A listed card that could not be fetched is reported, kept
// as the state knows it, and the token stays where it was, so that the next sync asks again.
void SyncRun::takeCards(const QHash<QString, QString> &etags, const QHash<QString, const SyncEntry *> &known,
                    const QSet<QString> &wanted, const DavClient::Fetched &fetched)
{
    QHash<QString, const DavClient::Card *> cards;
    for (const DavClient::Card &card : fetched.cards)
        cards.insert(card.href, &card);
    const QSet<QString> gone(fetched.gone.cbegin(), fetched.gone.cend());
    const QSet<QString> tooLarge(fetched.tooLarge.cbegin(), fetched.tooLarge.cend());
    for (auto it = etags.cbegin(); it != etags.cend(); ++it) {
        if (const DavClient::Card *card = cards.value(it.key())) {
            m_input.server.append({it.key(), card->etag.isEmpty() ? it.value() : card->etag, card->text});
        } else if (!wanted.contains(it.key())) {
            m_input.server.append({it.key(), it.value(), {}});
        } else if (!gone.contains(it.key())) {
            m_summary.refusals.append({tooLarge.contains(it.key()) ? SyncIssue::CardTooLarge : SyncIssue::ListedNotReceived, it.key()});
            if (const SyncEntry *entry = known.value(it.key()))
                m_input.server.append({it.key(), entry->etag, {}});
            m_holdToken = true;
        }
        // A card the server said it no longer has is gone.
    }
}

bool SyncRun::listChanges(DavClient::Listing &listing)
{
    if (m_hooks.progress)
        m_hooks.progress(0, 0, tr("Looking for changes"));
    if (MaybeDavError error = m_client.list(m_collection, m_state.token, listing)) {
        m_summary.error = error;
        return false;
    }
    for (const QString &href : std::as_const(listing.outside))
        m_summary.refusals.append({SyncIssue::OutsideBook, href});
    return true;
}

// The collection as it is now, the state's cards with the listed changes applied; what changed
// is fetched.
bool SyncRun::fetchChanges(const DavClient::Listing &listing)
{
    QHash<QString, QString> etags;
    QHash<QString, const SyncEntry *> known;
    etags.reserve(m_state.entries.size() + listing.cards.size());
    known.reserve(m_state.entries.size());
    for (const SyncEntry &entry : std::as_const(m_state.entries))
        known.insert(entry.href, &entry);
    if (!listing.whole) {
        for (const SyncEntry &entry : std::as_const(m_state.entries))
            etags.insert(entry.href, entry.etag);
    }
    for (const QString &href : std::as_const(listing.removed))
        etags.remove(href);
    for (const auto &[href, etag] : std::as_const(listing.cards))
        etags.insert(href, etag);
    QStringList wanted;
    for (auto it = etags.cbegin(); it != etags.cend(); ++it) {
        const SyncEntry *entry = known.value(it.key());
        if (!entry || entry->etag != it.value() || it.value().isEmpty())
            wanted.append(it.key());
    }
    DavClient::Fetched fetched;
    if (!wanted.isEmpty()) {
        if (m_hooks.progress)
            m_hooks.progress(0, int(wanted.size()), tr("Fetching changed cards"));
        if (MaybeDavError error = m_client.fetch(m_collection, wanted, fetched)) {
            m_summary.error = error;
            return false;
        }
    }
    m_asked = QSet<QString>(wanted.cbegin(), wanted.cend());
    takeCards(etags, known, m_asked, fetched);
    return true;
}

// The cards the plan must change though they did not change on the server: the state keeps
// no card's text, and the fresh text keeps what other programs put on the card. Fetched as
// every card is; a card gone meanwhile is one removed on the server, and one that cannot be
// fetched leaves its person as it is until the next sync. Answers whether any was asked for
// (false with the summary's error set where the server failed).
bool SyncRun::fetchToChange(const QStringList &hrefs)
{
    QStringList wanted;
    for (const QString &href : hrefs) {
        if (!m_asked.contains(href))
            wanted.append(href);
    }
    if (wanted.isEmpty())
        return false;
    m_asked.unite(QSet<QString>(wanted.cbegin(), wanted.cend()));
    if (m_hooks.progress)
        m_hooks.progress(0, int(wanted.size()), tr("Fetching changed cards"));
    DavClient::Fetched fetched;
    if (MaybeDavError error = m_client.fetch(m_collection, wanted, fetched)) {
        m_summary.error = error;
        return false;
    }
    QHash<QString, const DavClient::Card *> cards;
    for (const DavClient::Card &card : std::as_const(fetched.cards))
        cards.insert(card.href, &card);
    const QSet<QString> gone(fetched.gone.cbegin(), fetched.gone.cend());
    const QSet<QString> tooLarge(fetched.tooLarge.cbegin(), fetched.tooLarge.cend());
    const QSet<QString> asked(wanted.cbegin(), wanted.cend());
    for (SyncPlan::ServerCard &server : m_input.server) {
        if (!asked.contains(server.href) || gone.contains(server.href))
            continue;
        const DavClient::Card *card = cards.value(server.href);
        if (card && !card->text.isEmpty()) {
            server.card = card->text;
            if (!card->etag.isEmpty())
                server.etag = card->etag;
            continue;
        }
        m_summary.refusals.append({tooLarge.contains(server.href) ? SyncIssue::CardTooLarge : SyncIssue::NotReceived, server.href});
        m_holdToken = true;
    }
    m_input.server.removeIf([&](const SyncPlan::ServerCard &server) { return gone.contains(server.href); });
    return true;
}

std::optional<SyncPlan::Plan> SyncRun::makePlan()
{
    m_input.state = m_state;
    m_input.captions = exportCaptions(m_book.Header);
    m_input.collectionPath = DavClient::normalPath(m_collection, m_collection.path(QUrl::FullyEncoded))
                                 .value_or(m_collection.path(QUrl::FullyEncoded));
    if (!m_input.collectionPath.endsWith(QLatin1Char('/')))
        m_input.collectionPath += QLatin1Char('/');
    m_input.newUid = newUid;
    if (m_options.sendBack)
        forgetLostCards();
    SyncPlan::Plan plan = SyncPlan::make(m_input);
    if (fetchToChange(plan.fetch))
        plan = SyncPlan::make(m_input);
    if (m_summary.error)
        return std::nullopt;
    m_summary.unchanged = plan.unchanged;
    // A person of the book and a card met for the first time: neither is new to the other.
    m_summary.paired = int(std::count_if(plan.steps.cbegin(), plan.steps.cend(), [](const SyncPlan::Step &s) {
        return !s.before && s.entry && !(s.book && s.book->kind == SyncPlan::BookChange::Add)
               && !(s.server && s.server->kind == SyncPlan::ServerChange::Create);
    }));
    for (const SyncPlan::Step &step : std::as_const(plan.steps)) {
        if (!step.note.isEmpty())
            m_summary.notes.append({SyncIssue::Told, {}, step.note});
        if (step.entry)
            m_keys.insert(step.entry->key);
    }
    return plan;
}

void SyncRun::tellDryRun(const SyncPlan::Plan &plan)
{
    for (const SyncPlan::Step &step : plan.steps) {
        if (step.book)
            ++(step.book->kind == SyncPlan::BookChange::Remove ? m_summary.removed : m_summary.received);
        if (step.server)
            ++(step.server->kind == SyncPlan::ServerChange::Delete ? m_summary.removed : m_summary.sent);
        if (step.conflict)
            m_summary.conflicts.append({step.conflict->key, step.conflict->book, step.book ? step.book->after : step.conflict->book,
                                        step.conflict->fields, step.conflict->outside});
    }
}

// A server that lost its cards (or answered writes it never kept) looks like a user who
// removed them all: a sync that would remove from the book most of what it synchronized
// before stops unless the user allowed it. Most of the book removed by the user's own
// commands (an import taken back) is sent only when allowed too, so that it is asked once.
bool SyncRun::tooManyRemovals(const SyncPlan::Plan &plan)
{
    const qsizetype here = std::count_if(plan.steps.cbegin(), plan.steps.cend(), [](const SyncPlan::Step &s) {
        return s.book && s.book->kind == SyncPlan::BookChange::Remove;
    });
    const qsizetype there = std::count_if(plan.steps.cbegin(), plan.steps.cend(), [](const SyncPlan::Step &s) {
        return s.server && s.server->kind == SyncPlan::ServerChange::Delete;
    });
    const qsizetype before = m_state.entries.size();
    if (m_options.allowMassRemoval || (!SyncPlan::isMassRemoval(here, before) && !SyncPlan::isMassRemoval(there, before)))
        return false;
    m_summary.massRemoval = SyncPlan::isMassRemoval(here, before) ? int(here) : 0;
    m_summary.massRemovalThere = SyncPlan::isMassRemoval(there, before) ? int(there) : 0;
    m_summary.synchronizedBefore = int(before);
    return true;
}

// The persons whose cards the server no longer has are forgotten by the plan's state, so that
// it sends them as new cards instead of removing them from the book.
void SyncRun::forgetLostCards()
{
    QSet<QString> listed;
    for (const SyncPlan::ServerCard &card : std::as_const(m_input.server))
        listed.insert(card.href);
    m_input.state.entries.removeIf([&](const SyncEntry &entry) { return !listed.contains(entry.href); });
}

bool SyncRun::nothingToDo(const SyncPlan::Plan &plan, const DavClient::Listing &listing) const
{
    const bool nothing = std::all_of(plan.steps.cbegin(), plan.steps.cend(), [](const SyncPlan::Step &s) {
        return !s.book && !s.server && s.entry && s.before && *s.entry == *s.before;
    });
    return nothing && plan.pending.isEmpty() && listing.token == m_state.token && m_state.entries.size() == plan.steps.size()
           && (!m_historyRead || m_historyRead == m_state.historySequence) && m_state.clearedHistory.isEmpty();
}

// The slots as the book holds them now, so that a rename is found by its slot.
void SyncRun::updateSlots()
{
    QStringList keys;
    if (!QFileInfo::exists(m_book.BookPath) || m_book.ReadKeys(keys))
        return;
    QHash<QString, int> slotOf;
    for (qsizetype i = 0; i < keys.size(); ++i)
        slotOf.insert(keys.at(i), int(i + 1));
    for (SyncAction &action : m_actions) {
        if (std::optional<SyncEntry> &entry = action.kept())
            entry->slot = slotOf.value(entry->key);
    }
}

// The token the next sync lists from. A server may leave out of a later listing a card that
// was created and removed after a token (RFC 6578 allows it), so after writes of its own the
// sync must hold a token that comes after them: it lists once more, and takes the new token
// when every change listed is one of its own writes, by href and ETag. Otherwise, or when this
// sync left something undone after writing, the next sync lists the whole collection.
QString SyncRun::nextToken(const DavClient::Listing &listing)
{
    const bool wroteServer = !m_written.isEmpty() || !m_deleted.isEmpty();
    if (!wroteServer)
        return finished() ? listing.token : m_startToken;
    if (!finished() || listing.token.isEmpty())
        return {};
    DavClient::Listing after;
    if (m_client.list(m_collection, listing.token, after))
        return {};
    notKept(after);
    if (after.whole || !finished())
        return {};
    for (const auto &[href, etag] : std::as_const(after.cards)) {
        const auto ours = m_written.constFind(href);
        if (ours == m_written.cend() || ours->isEmpty() || *ours != etag)
            return {};
    }
    for (const QString &href : std::as_const(after.removed)) {
        if (!m_deleted.contains(href))
            return {};
    }
    return after.token;
}

// Whether this sync did all it planned: nothing refused, nothing left unsent.
bool SyncRun::finished() const
{
    return !m_summary.error && !m_holdToken
           && std::all_of(m_actions.cbegin(), m_actions.cend(), [](const SyncAction &a) { return a.over(); });
}

// What the book's history tells since the last sync. A history that cannot be read proves
// nothing, so that no person leaves the server and no field is sent that the history does not
// show the user changed. Nor does a state that names no point in the history (one of an
// earlier version, or written while the history could not be read): an older copy of the book
// put back beside it must not remove from the server the persons added since.
void SyncRun::readHistory()
{
    if (!m_state.historySequence) {
        if (!m_state.entries.isEmpty())
            m_input.history = SyncPlan::HistoryFacts{};
        return;
    }
    const quint64 since = *m_state.historySequence;
    QList<HistoryEntry> entries;
    // The sync's own writes tell the plan nothing: a first sync that received a large book
    // wrote it all in one entry, which is not kept in memory for nothing.
    if (MaybeError error = m_book.ReadHistory([&](const HistoryEntry &entry) {
            if (entry.kind != HistoryCommand::Sync)
                entries.append(entry);
            return true;
        }, since)) {
        m_summary.notes.append({SyncIssue::HistoryUnreadable, {}, error->message});
        entries.clear();
    }
    std::reverse(entries.begin(), entries.end());
    // What a cleared history told is in the state; what came after, in the history.
    m_input.history = SyncPlan::historyFacts(entries, m_state.clearedHistory);
}

// A finished sync took the history up to what it read into account; the history keeps what
// came after for the next sync.
void SyncRun::keepHistory()
{
    if (!m_historyRead || !finished())
        return;
    m_state.historySequence = m_historyRead;
    m_state.clearedHistory = {};
}

// A person left for the next sync: its entry stays as it was, and the token does not move past
// what it was planned from.
void SyncRun::leave(SyncAction &action)
{
    action.leave();
    m_holdToken = true;
}

// The cards about to be created, as the plan names them, beside those a cut sync left.
void SyncRun::addPending(const QList<PendingCard> &planned)
{
    // Looked up by a set: a first upload makes every person of a large book a pending card.
    const auto idOf = [](const PendingCard &pending) { return QStringList{pending.key, pending.href, pending.uid}; };
    QSet<QStringList> known;
    for (const PendingCard &pending : std::as_const(m_state.pending))
        known.insert(idOf(pending));
    for (const PendingCard &pending : planned) {
        if (!known.contains(idOf(pending)))
            m_state.pending.append(pending);
    }
}

void SyncRun::go(SyncState state)
{
    m_collection = QUrl(state.collection);
    normalizeHrefs(m_collection, state);
    m_state = state;
    m_startToken = state.token;
    DavClient::Listing listing;
    m_historyRead = m_book.NewestHistorySequence();
    if (!readBook(m_input.book))
        return;
    readHistory();
    if (!listChanges(listing) || !fetchChanges(listing))
        return;
    std::optional<SyncPlan::Plan> planned = makePlan();
    if (!planned)
        return;
    SyncPlan::Plan &plan = *planned;
    if (m_options.dryRun)
        return tellDryRun(plan);
    if (tooManyRemovals(plan) || nothingToDo(plan, listing))
        return;
    m_actions = actionsOf(std::move(plan.steps));
    // Actions that change nothing are done at once.
    for (SyncAction &action : m_actions) {
        if (!action.changesBook() && !action.changesServer())
            action.record();
    }
    keepConflicts();
    if (m_hooks.gate)
        m_hooks.gate();
    applyBook();
    addPending(plan.pending);
    if (!save())
        return;
    sendAll();
    learnEtags();
    m_summary.left = int(std::count_if(m_actions.cbegin(), m_actions.cend(), [](const SyncAction &a) { return !a.over(); }));
    updateSlots();
    m_state.token = nextToken(listing);
    keepHistory();
    if (save() && m_state.historySequence && m_state.historySequence == m_historyRead) {
        if (MaybeError error = m_book.KeepHistoryFrom(*m_historyRead))
            m_summary.notes.append({SyncIssue::Failed, {}, error->message});
    }
}

