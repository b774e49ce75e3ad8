// The server's side of a sync's actions: the book's changes sent in batches, and a card
// another device changed first merged again and sent once more.

#include "syncrun.h"

#include "cardtext.h"

namespace {

// How often a card that another device keeps changing is fetched and merged again.
constexpr int MaxAttempts = 3;
// Acknowledged cards between two writes of the state: enough to keep a cut first upload
// from sending them again, few enough writes of a large state.
constexpr int SaveEvery = 250;
constexpr int WriteBatch = 64;

} // namespace

// The server took a card this sync wrote: the answer is noted, so that the listing after the
// writes tells it from other devices' changes.
void SyncRun::written(SyncAction &action, const QString &etag)
{
    m_written.insert(action.step().server->href, etag.isEmpty() ? QStringLiteral("\n") : etag);
    // Read back after the writes.
    if (etag.isEmpty() && action.step().entry)
        m_unknownEtags.append(&action);
}

// Another device wrote first: the card fetched again and merged with what the book holds now.
// None when the person is left for the next sync (or `stop` when the server failed).
std::optional<SyncPlan::Step> SyncRun::mergeAgain(SyncAction &action, const SyncPlan::Step &step, bool &stop)
{
    const QString href = step.server->href;
    DavReply reply;
    if (MaybeDavError error = m_client.send({"GET", m_client.resolve(href), {}, {}}, reply)) {
        m_summary.error = error;
        stop = true;
        return std::nullopt;
    }
    if (reply.tooLarge || reply.body.size() > DavClient::MaxCard) {
        m_summary.refusals.append({SyncIssue::CardTooLarge, href});
        action.leave();
        return std::nullopt;
    }
    const SyncPlan::ServerCard card{href, reply.etag, reply.body};
    const bool gone = reply.status == 404;
    if (!gone && reply.status != 200) {
        m_summary.refusals.append({SyncIssue::ServerAnswered, href, DavClient::describe(reply)});
        leave(action);
        return std::nullopt;
    }
    // An empty card would read as one unchanged since the last sync, whose text is not kept.
    if (!gone && reply.body.isEmpty()) {
        m_summary.refusals.append({SyncIssue::AnsweredWithoutCard, href});
        leave(action);
        return std::nullopt;
    }
    std::optional<SyncPlan::BookPerson> book;
    if (step.entry || step.before) {
        const QString key = step.book && step.book->kind != SyncPlan::BookChange::Remove ? step.book->after.key()
                            : step.entry ? step.entry->key : step.before->key;
        PersonRecord person;
        int slot = 0;
        if (MaybeError error = m_book.LocatePerson(key, person, slot)) {
            m_summary.refusals.append({SyncIssue::Failed, {}, error->message});
            leave(action);
            return std::nullopt;
        }
        if (slot > 0)
            book = SyncPlan::BookPerson{slot, person};
    }
    QSet<QString> taken = m_keys;
    if (book)
        taken.remove(book->record.key());
    const SyncEntry *base = step.before ? &*step.before : nullptr;
    return SyncPlan::merge(base, book ? &*book : nullptr, gone ? nullptr : &card, taken, m_input);
}

// Another device changed the card first (412): it is merged again from `step` and sent once
// more, `attempt` times at most. False where the server failed.
bool SyncRun::retry(SyncAction &action, const SyncPlan::Step &step, int attempt)
{
    bool stop = false;
    std::optional<SyncPlan::Step> again = mergeAgain(action, step, stop);
    if (!again)
        return !stop;
    // The book's value is safe on disk before the server's replaces it.
    if (again->conflict) {
        if (const QString why = writeConflicts({*again->conflict}); !why.isEmpty()) {
            m_summary.refusals.append({SyncIssue::ConflictNotKept, again->conflict->key, why});
            leave(action);
            return true;
        }
    }
    // Sending may have taken a while: a sync in the background waits again for the book to be
    // free before this late write.
    if (again->book && m_hooks.gate)
        m_hooks.gate();
    if (again->book && !SyncSteps::intoBook(*again, *this)) {
        leave(action);
        return true;
    }
    if (!again->server) {
        action.record(*again);
        return true;
    }
    if (attempt >= MaxAttempts) {
        m_summary.refusals.append({SyncIssue::KeepsChanging, again->server->href});
        leave(action);
        return true;
    }
    // Sent on its own, with the attempts counted.
    DavReply reply;
    if (MaybeDavError error = m_client.send(SyncAction(*again).request(m_client), reply)) {
        m_summary.error = error;
        return false;
    }
    const SyncSteps::Answer answer = SyncSteps::answer(SyncAction::serverKind(*again), reply.status);
    if (answer == SyncSteps::Changed)
        return retry(action, *again, attempt + 1);
    if (answer == SyncSteps::Taken) {
        SyncSteps::taken(action, *again, reply, *this);
        return true;
    }
    m_summary.refusals.append({SyncIssue::CardRefused, again->server->href, DavClient::describe(reply)});
    action.leave();
    return true;
}

// The server's side of every action still planned, in batches; each answered action is over,
// done or left for the next sync.
void SyncRun::sendAll()
{
    QList<SyncAction *> waiting;
    for (SyncAction &action : m_actions) {
        if (!action.over() && action.changesServer())
            waiting.append(&action);
    }
    const int total = int(waiting.size());
    int finished = 0;
    for (qsizetype from = 0; from < waiting.size(); from += WriteBatch) {
        const QList<SyncAction *> batch = waiting.mid(from, WriteBatch);
        QList<DavRequest> requests;
        for (const SyncAction *action : batch)
            requests.append(action->request(m_client));
        QList<DavReply> replies;
        const MaybeDavError error = m_client.sendAll(requests, replies);
        for (qsizetype n = 0; n < batch.size(); ++n) {
            if (replies.at(n).status == 0)
                continue; // not answered: not known to have happened
            if (!answered(*batch.at(n), replies.at(n)))
                return;
            if (m_hooks.progress)
                m_hooks.progress(++finished, total, tr("Sending changes"));
        }
        if (error && !m_summary.error)
            m_summary.error = error;
        if (m_summary.error)
            return;
    }
}

// One answer of the server to an action's write. False where the sync must stop at once.
bool SyncRun::answered(SyncAction &action, const DavReply &reply)
{
    const SyncPlan::Step &step = action.step();
    switch (SyncSteps::answer(SyncAction::serverKind(step), reply.status)) {
    case SyncSteps::Taken:
        SyncSteps::taken(action, step, reply, *this);
        if (++m_sinceSave >= SaveEvery)
            save();
        return true;
    case SyncSteps::Changed: {
        const bool going = retry(action, step, 1);
        if (!action.over())
            action.leave();
        return going;
    }
    case SyncSteps::Trouble:
        // The server is in trouble: stop, and leave the rest for the next sync.
        if (!m_summary.error)
            m_summary.error = DavError{DavError::Unreachable, tr("%1: the server answered %2")
                                                                  .arg(step.server->href, DavClient::describe(reply))};
        break;
    case SyncSteps::Refused:
        m_summary.refusals.append({SyncIssue::ChangeRefused, action.who(), DavClient::describe(reply)});
        break;
    }
    action.leave();
    return true;
}

// The ETags a server did not give with its answers to our writes: without them the next
// sync would take every card written here for a change made elsewhere. Each card is read
// back, and its ETag kept only where the server holds what was sent; a card another device
// changed meanwhile keeps no ETag and is merged next time.
void SyncRun::learnEtags()
{
    if (m_unknownEtags.isEmpty() || m_summary.error)
        return;
    QHash<QString, SyncEntry *> unknown;
    for (SyncAction *action : std::as_const(m_unknownEtags)) {
        std::optional<SyncEntry> &entry = action->kept();
        if (action->phase() == SyncAction::Recorded && entry && entry->etag.isEmpty())
            unknown.insert(entry->href, &*entry);
    }
    DavClient::Fetched fetched;
    if (unknown.isEmpty() || m_client.fetch(m_collection, unknown.keys(), fetched))
        return; // the next sync fetches them
    for (const DavClient::Card &card : std::as_const(fetched.cards)) {
        SyncEntry *entry = unknown.value(card.href);
        if (!entry || card.etag.isEmpty())
            continue;
        const std::optional<PersonRecord> held = CardText::mapped(card.text);
        if (entry->base && held && *entry->base == CardText::mappedValues(*held)) {
            entry->etag = card.etag;
            m_written.insert(card.href, card.etag);
        }
    }
}

// A server may answer a write with success and keep nothing. A card this sync wrote that the
// listing after its writes neither holds nor calls removed is not synchronized: its person is
// left for the next sync, which sends it again, and the user is told.
void SyncRun::notKept(const DavClient::Listing &after)
{
    QSet<QString> listed(after.removed.cbegin(), after.removed.cend());
    for (const auto &[href, etag] : std::as_const(after.cards))
        listed.insert(href);
    for (SyncAction &action : m_actions) {
        const std::optional<SyncPlan::ServerChange> &change = action.step().server;
        if (action.phase() != SyncAction::Recorded || !change || !m_written.contains(change->href)
            || listed.contains(change->href) || !SyncSteps::untaken(action, m_summary))
            continue;
        m_summary.refusals.append({SyncIssue::NotKept, action.who()});
        ++m_summary.left;
        m_created.remove(change->href);
        m_written.remove(change->href);
        leave(action);
    }
}
