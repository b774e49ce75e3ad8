#include "syncengine.h"

#include "cardtext.h"
#include "syncconflicts.h"
#include "syncstate.h"

#include "exchange/vcard.h"
#include "storage/bookhistory.h"
#include "storage/bookmodule.h"
#include "storage/filelayer.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <cerrno>
#include <cstdio>

namespace {

// How often a card that another device keeps changing is fetched and merged again.
constexpr int MaxAttempts = 3;
// Acknowledged cards between two writes of the state: enough to keep a cut first upload
// from sending them again, few enough writes of a large state.
constexpr int SaveEvery = 250;
constexpr int WriteBatch = 64;

QString newUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A book nobody has configured shows what a sync fills, as an import does.
bool unconfigured(const BookHeader &header)
{
    return header.ShowPostal == 0 && header.ShowEmail == 0 && header.ShowTelephone == 0 && header.ShowUserDef1 == 0
           && header.ShowUserDef2 == 0 && header.ShowUserDef3 == 0;
}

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

// Whether a state that names the book also holds its persons: a book replaced by another of
// the same name, or another book's state copied beside it, is not paired through it.
bool stateHoldsBook(const QString &bookPath, const SyncState &state)
{
    const std::optional<QSet<QString>> keys = bookKeys(bookPath);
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

class Run
{
    Q_DECLARE_TR_FUNCTIONS(SyncEngine)

public:
    Run(const SyncEngine::Options &options, DavClient &client, SyncSummary &summary, const SyncEngine::Hooks &hooks)
        : m_options(options), m_client(client), m_summary(summary), m_hooks(hooks)
    {
        m_book.BookPath = options.bookPath;
    }

    void go(SyncState state);

private:
    bool readBook(QList<SyncPlan::BookPerson> &persons);
    void readHistory();
    bool listChanges(DavClient::Listing &listing);
    bool fetchChanges(const DavClient::Listing &listing);
    std::optional<SyncPlan::Plan> makePlan();
    bool fetchToChange(const QStringList &hrefs);
    void tellDryRun(const SyncPlan::Plan &plan);
    bool tooManyRemovals(const SyncPlan::Plan &plan);
    [[nodiscard]] bool nothingToDo(const SyncPlan::Plan &plan, const DavClient::Listing &listing) const;
    QList<bool> recordUnchanged(const QList<SyncPlan::Step> &steps);
    bool applyBook(QList<SyncPlan::Step> &steps, QList<bool> &done);
    QSet<qsizetype> addAll(const QList<SyncPlan::Step> &steps);
    bool bookChange(SyncPlan::Step &step);
    void counted(const SyncPlan::Step &step);
    void sendAll(QList<SyncPlan::Step> &steps, QList<bool> &done);
    [[nodiscard]] DavRequest requestFor(const SyncPlan::ServerChange &change) const;
    bool retry(SyncPlan::Step &step, int attempt);
    std::optional<SyncPlan::Step> mergeAgain(const SyncPlan::Step &step, bool &stop);
    void leave(const SyncPlan::Step &step);
    void acknowledged(SyncPlan::Step &step, const DavReply &reply);
    void record(const SyncPlan::Step &step);
    void nameBookSide(const SyncPlan::Step &step);
    void nameServerSide(const SyncPlan::Step &step);
    void keep(const SyncPlan::Step &step);
    void keepUnfinished(const QList<SyncPlan::Step> &steps, const QList<bool> &done);
    void updateSlots();
    [[nodiscard]] bool finished(const QList<bool> &done) const;
    [[nodiscard]] QString nextToken(const DavClient::Listing &listing, const QList<bool> &done);
    void keepHistory(const QList<bool> &done);
    bool save();
    void wrote();
    bool keepConflicts(QList<SyncPlan::Step> &steps, QList<bool> &done);
    QString writeConflicts(const QList<SyncPlan::Conflict> &conflicts);
    static void normalizeHrefs(const QUrl &collection, SyncState &state);
    void takeCards(const QHash<QString, QString> &etags, const QHash<QString, const SyncEntry *> &known,
                   const QSet<QString> &wanted, const DavClient::Fetched &fetched);
    void learnEtags();

    const SyncEngine::Options &m_options;
    DavClient &m_client;
    SyncSummary &m_summary;
    const SyncEngine::Hooks &m_hooks;
    BookModule m_book;
    SyncState m_state;
    QString m_startToken;
    QUrl m_collection;
    SyncPlan::Input m_input;
    // The state as the run goes: by href, what is known acknowledged.
    QHash<QString, SyncEntry> m_entries;
    QSet<QString> m_keys;
    // This sync's own writes as the server answered them: href to the ETag it gave, and the
    // cards it removed, to tell them from other devices' changes.
    QHash<QString, QString> m_written;
    QSet<QString> m_deleted;
    // The cards this sync asked the server for, by href: none is asked for twice.
    QSet<QString> m_asked;
    // The cards this sync created, by href, until the state is saved: no longer pending.
    QSet<QString> m_created;
    // The newest entry of the book's history when the sync read the book.
    std::optional<quint64> m_historyRead;
    int m_sinceSave = 0;
    int m_writes = 0;
    bool m_holdToken = false;
    QStringList m_unknownEtags; // cards written here whose ETag the server did not give
};

bool Run::readBook(QList<SyncPlan::BookPerson> &persons)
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

void Run::keep(const SyncPlan::Step &step)
{
    if (step.before)
        m_entries.insert(step.before->href, *step.before);
}

void Run::record(const SyncPlan::Step &step)
{
    if (step.before)
        m_entries.remove(step.before->href);
    if (step.entry)
        m_entries.insert(step.entry->href, *step.entry);
    // A card written here whose ETag the server did not give is read back after the writes.
    if (step.server && step.server->kind != SyncPlan::ServerChange::Delete && step.entry && step.entry->etag.isEmpty())
        m_unknownEtags.append(step.entry->href);
}

// Who the server's change reached in the book, by name.
void Run::nameBookSide(const SyncPlan::Step &step)
{
    const SyncPlan::BookChange &change = *step.book;
    if (change.kind == SyncPlan::BookChange::Remove) {
        m_summary.removedHere.append(change.key);
        return;
    }
    (change.kind == SyncPlan::BookChange::Add ? m_summary.cameIn : m_summary.changedHere).append(change.after.key());
    m_summary.intoBook.append(change.after);
}

// Who the book's change reached on the server, by name.
void Run::nameServerSide(const SyncPlan::Step &step)
{
    const auto kind = step.server->kind;
    const QString who = step.entry ? step.entry->key : step.before ? step.before->key : step.server->href;
    if (kind == SyncPlan::ServerChange::Delete)
        m_summary.removedThere.append(step.before ? step.before->key : who);
    else
        (kind == SyncPlan::ServerChange::Create ? m_summary.sentNew : m_summary.changedThere).append(who);
}

bool Run::save()
{
    m_sinceSave = 0;
    if (!m_created.isEmpty()) {
        m_state.pending.removeIf([&](const PendingCard &p) { return m_created.contains(p.href); });
        m_created.clear();
    }
    SyncState state = m_state;
    state.entries = m_entries.values();
    // A card created by a cut sync and found again, at its href or by its UID elsewhere, is no
    // longer pending.
    QSet<QString> uids;
    for (const SyncEntry &entry : std::as_const(m_entries))
        uids.insert(entry.uid);
    state.pending.removeIf([&](const PendingCard &p) { return m_entries.contains(p.href) || (!p.uid.isEmpty() && uids.contains(p.uid)); });
    std::sort(state.entries.begin(), state.entries.end(), [](const SyncEntry &a, const SyncEntry &b) { return a.slot < b.slot || (a.slot == b.slot && a.href < b.href); });
    const QString error = SyncFiles::save(m_options.bookPath, state);
    if (!error.isEmpty())
        m_summary.refusals.append({SyncIssue::Failed, {}, error});
    else
        wrote();
    return error.isEmpty();
}

// Each of the sync's own file writes, counted: the seam for tests that cut the sync there.
void Run::wrote()
{
    ++m_writes;
    if (m_hooks.write)
        m_hooks.write(m_writes);
}

// The persons the server brought, appended as one command; a key another program added
// meanwhile is left for the next sync to pair. Answers the steps that were written.
QSet<qsizetype> Run::addAll(const QList<SyncPlan::Step> &steps)
{
    QList<qsizetype> wanted;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (steps[i].book && steps[i].book->kind == SyncPlan::BookChange::Add)
            wanted.append(i);
    }
    if (wanted.isEmpty())
        return {};
    QList<qsizetype> chosen;
    m_book.setNextCommandLabel(QStringLiteral("Sync"), tr("Synchronize: %n person(s) from the server", nullptr, int(wanted.size())));
    const BookOutcome outcome = m_book.AddBatch([&](const QSet<QByteArray> &stored, PersonBatch &batch, BookHeader &next)
                                                    -> std::optional<BookOutcome> {
        chosen.clear();
        for (qsizetype i : std::as_const(wanted)) {
            const PersonRecord &person = steps[i].book->after;
            if (stored.contains(keyBytes(encodePerson(person)).toByteArray()))
                m_summary.refusals.append({SyncIssue::AddedMeanwhile, person.key()});
            else
                chosen.append(i);
        }
        if (unconfigured(next)) {
            const qint16 count = next.PersonCount;
            next = BookHeader::newBook();
            next.PersonCount = count;
            next.ShowTelephone = 1;
        }
        batch.size = int(chosen.size());
        batch.encode = [&](int index, char *slot) { encodePersonInto(steps[chosen.at(index)].book->after, slot); };
        return std::nullopt;
    });
    if (outcome.kind != BookOutcome::Done) {
        m_summary.refusals.append({SyncIssue::NotAdded, {}, outcome.kind == BookOutcome::Full ? QString() : outcome.error.message,
                                   {}, int(wanted.size())});
        return {};
    }
    wrote();
    return QSet<qsizetype>(chosen.cbegin(), chosen.cend());
}

// One change of the book, checked against what the plan saw: another program may have
// changed the person since, and then the book is left alone until the next sync.
bool Run::bookChange(SyncPlan::Step &step)
{
    const SyncPlan::BookChange &change = *step.book;
    if (change.kind == SyncPlan::BookChange::Add) {
        QList<SyncPlan::Step> one{step};
        return !addAll(one).isEmpty();
    }
    const SyncIssue changedMeanwhile{SyncIssue::ChangedMeanwhile, change.key};
    const bool update = change.kind == SyncPlan::BookChange::Update;
    if (!update) {
        PersonRecord now;
        int slot = 0;
        if (MaybeError error = m_book.LocatePerson(change.key, now, slot)) {
            m_summary.refusals.append({SyncIssue::Failed, {}, error->message});
            return false;
        }
        if (slot == 0 || now != change.before) {
            m_summary.refusals.append(changedMeanwhile);
            return false;
        }
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        // An update checks under the book's lock that the slot still holds what the plan saw.
        m_book.setNextCommandLabel(QStringLiteral("Sync"), update ? tr("Synchronize: %1 from the server").arg(change.key)
                                                                  : tr("Synchronize: remove %1").arg(change.key));
        const BookOutcome outcome = update ? m_book.UpdatePerson(change.key, change.after, &change.before)
                                           : m_book.RemovePerson(change.key);
        if (outcome.kind == BookOutcome::Done) {
            wrote();
            return true;
        }
        if (outcome.kind == BookOutcome::NotFound || (outcome.kind == BookOutcome::Changed && !outcome.key.isEmpty())) {
            m_summary.refusals.append(changedMeanwhile);
            return false;
        }
        if (outcome.kind == BookOutcome::Changed && attempt == 0 && !m_book.LoadHeader())
            continue;
        m_summary.refusals.append({SyncIssue::BookRefused, change.key, outcome.error.message});
        return false;
    }
    return false;
}

void Run::counted(const SyncPlan::Step &step)
{
    if (step.book->kind == SyncPlan::BookChange::Remove)
        ++m_summary.removed;
    else
        ++m_summary.received;
    if (step.conflict)
        m_summary.conflicts.append({step.book->after.key(), step.conflict->book, step.book->after, step.conflict->fields});
    nameBookSide(step);
}

bool Run::applyBook(QList<SyncPlan::Step> &steps, QList<bool> &done)
{
    const QSet<qsizetype> added = addAll(steps);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SyncPlan::Step &step = steps[i];
        if (!step.book || done[i])
            continue;
        const bool isAdd = step.book->kind == SyncPlan::BookChange::Add;
        if (isAdd ? !added.contains(i) : !bookChange(step)) {
            done[i] = true; // nothing more for this person in this sync
            keep(step);
            m_holdToken = true;
            continue;
        }
        counted(step);
        // Recorded now unless the server still has to hear of it.
        if (!step.server) {
            record(step);
            done[i] = true;
        } else {
            keep(step);
        }
    }
    return true;
}

// The server took a write: the entry gets the ETag it answered, and the answer is noted so
// that the listing after the writes tells it from other devices' changes.
void Run::acknowledged(SyncPlan::Step &step, const DavReply &reply)
{
    const SyncPlan::ServerChange &change = *step.server;
    if (step.entry)
        step.entry->etag = reply.etag;
    if (change.kind == SyncPlan::ServerChange::Delete) {
        ++m_summary.removed;
        m_written.insert(change.href, QString());
    } else {
        ++m_summary.sent;
        m_written.insert(change.href, reply.etag.isEmpty() ? QStringLiteral("\n") : reply.etag);
    }
    nameServerSide(step);
    record(step);
    // Taken out of the pending cards in one pass when the state is saved next: a first upload
    // acknowledges every person of the book.
    if (change.kind == SyncPlan::ServerChange::Create)
        m_created.insert(change.href);
}

DavRequest Run::requestFor(const SyncPlan::ServerChange &change) const
{
    const QUrl url = m_client.resolve(change.href);
    if (change.kind == SyncPlan::ServerChange::Delete)
        return {"DELETE", url, {}, {{"If-Match", change.etag.toUtf8()}}};
    DavRequest request{"PUT", url, change.card, {{"Content-Type", "text/vcard; charset=utf-8"}}};
    if (change.kind == SyncPlan::ServerChange::Create)
        request.headers.append(qMakePair(QByteArray("If-None-Match"), QByteArray("*")));
    else
        request.headers.append(qMakePair(QByteArray("If-Match"), change.etag.toUtf8()));
    return request;
}

// A step whose person is left for the next sync: its entry stays as it was, and the token
// does not move past what it was planned from.
void Run::leave(const SyncPlan::Step &step)
{
    keep(step);
    m_holdToken = true;
}

// Another device wrote first: the card fetched again and merged with what the book holds now.
// None when the person is left for the next sync (or `stop` when the server failed).
std::optional<SyncPlan::Step> Run::mergeAgain(const SyncPlan::Step &step, bool &stop)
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
        keep(step);
        return std::nullopt;
    }
    const SyncPlan::ServerCard card{href, reply.etag, reply.body};
    const bool gone = reply.status == 404;
    if (!gone && reply.status != 200) {
        m_summary.refusals.append({SyncIssue::ServerAnswered, href, DavClient::describe(reply)});
        leave(step);
        return std::nullopt;
    }
    // An empty card would read as one unchanged since the last sync, whose text is not kept.
    if (!gone && reply.body.isEmpty()) {
        m_summary.refusals.append({SyncIssue::AnsweredWithoutCard, href});
        leave(step);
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
            leave(step);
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

bool Run::retry(SyncPlan::Step &step, int attempt)
{
    bool stop = false;
    std::optional<SyncPlan::Step> again = mergeAgain(step, stop);
    if (!again)
        return !stop;
    // The book's value is safe on disk before the server's replaces it.
    if (again->conflict) {
        if (const QString why = writeConflicts({*again->conflict}); !why.isEmpty()) {
            m_summary.refusals.append({SyncIssue::ConflictNotKept, again->conflict->key, why});
            leave(step);
            return true;
        }
    }
    // Sending may have taken a while: a sync in the background waits again for the book to be
    // free before this late write.
    if (again->book && m_hooks.gate)
        m_hooks.gate();
    if (again->book && !bookChange(*again)) {
        leave(step);
        return true;
    }
    if (again->book)
        counted(*again);
    if (!again->server) {
        record(*again);
        return true;
    }
    if (attempt >= MaxAttempts) {
        m_summary.refusals.append({SyncIssue::KeepsChanging, again->server->href});
        leave(step);
        return true;
    }
    // Sent on its own, with the attempts counted.
    DavReply reply;
    if (MaybeDavError error = m_client.send(requestFor(*again->server), reply)) {
        m_summary.error = error;
        return false;
    }
    if (reply.status == 412)
        return retry(*again, attempt + 1);
    if (reply.status / 100 == 2 || (again->server->kind == SyncPlan::ServerChange::Delete && reply.status == 404)) {
        acknowledged(*again, reply);
        return true;
    }
    m_summary.refusals.append({SyncIssue::CardRefused, again->server->href, DavClient::describe(reply)});
    keep(step);
    return true;
}

void Run::sendAll(QList<SyncPlan::Step> &steps, QList<bool> &done)
{
    QList<qsizetype> waiting;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (!done[i] && steps[i].server)
            waiting.append(i);
    }
    const int total = int(waiting.size());
    int finished = 0;
    for (qsizetype from = 0; from < waiting.size(); from += WriteBatch) {
        const QList<qsizetype> batch = waiting.mid(from, WriteBatch);
        QList<DavRequest> requests;
        for (qsizetype i : batch)
            requests.append(requestFor(*steps[i].server));
        QList<DavReply> replies;
        const MaybeDavError error = m_client.sendAll(requests, replies);
        for (qsizetype n = 0; n < batch.size(); ++n) {
            SyncPlan::Step &step = steps[batch.at(n)];
            const DavReply &reply = replies.at(n);
            if (reply.status == 0)
                continue; // not answered: not known to have happened
            done[batch.at(n)] = true;
            const auto kind = step.server->kind;
            if (reply.status / 100 == 2 || (kind == SyncPlan::ServerChange::Delete && reply.status == 404)) {
                acknowledged(step, reply);
                if (++m_sinceSave >= SaveEvery)
                    save();
            } else if (reply.status == 412) {
                if (!retry(step, 1))
                    return;
            } else if (reply.status >= 500) {
                // The server is in trouble: stop, and leave the rest for the next sync.
                if (!m_summary.error)
                    m_summary.error = DavError{DavError::Unreachable, tr("%1: the server answered %2")
                                                                          .arg(step.server->href, DavClient::describe(reply))};
                keep(step);
            } else {
                const QString who = step.entry ? step.entry->key : step.before ? step.before->key : step.server->href;
                m_summary.refusals.append({SyncIssue::ChangeRefused, who, DavClient::describe(reply)});
                keep(step);
            }
            if (m_hooks.progress)
                m_hooks.progress(++finished, total, tr("Sending changes"));
        }
        if (error && !m_summary.error)
            m_summary.error = error;
        if (m_summary.error)
            return;
    }
}

// Appends the book's values of `conflicts` to the conflicts file, whole or not at all. The file
// is untrusted: a link, a folder, a pipe or a file too large to be ours is never written
// through. Answers why it could not be written, or an empty string.
QString Run::writeConflicts(const QList<SyncPlan::Conflict> &conflicts)
{
    const QString path = SyncFiles::conflictsPath(m_options.bookPath);
    QByteArray bytes;
    if (const FileLayer::Failure failure = PosixFileLayer::readUntrusted(path, SyncFiles::MaxConflictsSize, bytes);
        failure && failure->code != ENOENT) {
        const QString reason = failure->code == EFBIG ? tr("larger than %1 bytes").arg(SyncFiles::MaxConflictsSize)
                               : failure->code == ELOOP ? tr("it is a symbolic link")
                                                        : failure->reason;
        return tr("%1: %2").arg(path, reason);
    }
    const QDateTime when = QDateTime::currentDateTimeUtc();
    for (const SyncPlan::Conflict &conflict : conflicts)
        bytes += SyncConflicts::card(conflict.book, conflict.fields, when, exportCaptions(m_book.Header));
    const QString error = SyncFiles::writeSideFile(path, bytes);
    if (!error.isEmpty())
        return error;
    wrote();
    m_summary.conflictsFile = path;
    return {};
}

// The state's hrefs in the one spelling the listing's have: a server may write an href
// encoded in one answer and not in another.
void Run::normalizeHrefs(const QUrl &collection, SyncState &state)
{
    for (SyncEntry &entry : state.entries)
        entry.href = DavClient::normalPath(collection, entry.href).value_or(entry.href);
    for (PendingCard &pending : state.pending)
        pending.href = DavClient::normalPath(collection, pending.href).value_or(pending.href);
}

// The server's cards for the plan. A listed card that could not be fetched is reported, kept
// as the state knows it, and the token stays where it was, so that the next sync asks again.
void Run::takeCards(const QHash<QString, QString> &etags, const QHash<QString, const SyncEntry *> &known,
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

// The ETags a server did not give with its answers to our writes: without them the next
// sync would take every card written here for a change made elsewhere. Each card is read
// back, and its ETag kept only where the server holds what was sent; a card another device
// changed meanwhile keeps no ETag and is merged next time.
void Run::learnEtags()
{
    if (m_unknownEtags.isEmpty() || m_summary.error)
        return;
    QStringList hrefs;
    for (const QString &href : std::as_const(m_unknownEtags)) {
        const auto entry = m_entries.constFind(href);
        if (entry != m_entries.cend() && entry->etag.isEmpty())
            hrefs.append(href);
    }
    DavClient::Fetched fetched;
    if (hrefs.isEmpty() || m_client.fetch(m_collection, hrefs, fetched))
        return; // the next sync fetches them
    for (const DavClient::Card &card : std::as_const(fetched.cards)) {
        const auto entry = m_entries.find(card.href);
        if (entry == m_entries.end() || card.etag.isEmpty())
            continue;
        const std::optional<PersonRecord> held = CardText::mapped(card.text);
        if (entry->base && held && *entry->base == CardText::mappedValues(*held)) {
            entry->etag = card.etag;
            m_written.insert(card.href, card.etag);
        }
    }
}

// The book's values of the conflicts are kept on disk before any of them is replaced; where
// they cannot be, those persons are left as they are on both sides, and tried again next time.
bool Run::keepConflicts(QList<SyncPlan::Step> &steps, QList<bool> &done)
{
    QList<SyncPlan::Conflict> conflicts;
    for (const SyncPlan::Step &step : std::as_const(steps)) {
        if (step.conflict)
            conflicts.append(*step.conflict);
    }
    if (conflicts.isEmpty())
        return true;
    const QString why = writeConflicts(conflicts);
    if (why.isEmpty())
        return true;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (!steps[i].conflict)
            continue;
        m_summary.refusals.append({SyncIssue::ConflictNotKept, steps[i].conflict->key, why});
        keep(steps[i]);
        done[i] = true;
        m_holdToken = true;
    }
    return false;
}

bool Run::listChanges(DavClient::Listing &listing)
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
bool Run::fetchChanges(const DavClient::Listing &listing)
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
bool Run::fetchToChange(const QStringList &hrefs)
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

std::optional<SyncPlan::Plan> Run::makePlan()
{
    m_input.state = m_state;
    m_input.captions = exportCaptions(m_book.Header);
    m_input.collectionPath = DavClient::normalPath(m_collection, m_collection.path(QUrl::FullyEncoded))
                                 .value_or(m_collection.path(QUrl::FullyEncoded));
    if (!m_input.collectionPath.endsWith(QLatin1Char('/')))
        m_input.collectionPath += QLatin1Char('/');
    m_input.newUid = newUid;
    SyncPlan::Plan plan = SyncPlan::make(m_input);
    if (fetchToChange(plan.fetch))
        plan = SyncPlan::make(m_input);
    if (m_summary.error)
        return std::nullopt;
    m_summary.unchanged = plan.unchanged;
    for (const SyncPlan::Step &step : std::as_const(plan.steps)) {
        if (!step.note.isEmpty())
            m_summary.notes.append({SyncIssue::Told, {}, step.note});
        if (step.entry)
            m_keys.insert(step.entry->key);
    }
    return plan;
}

void Run::tellDryRun(const SyncPlan::Plan &plan)
{
    for (const SyncPlan::Step &step : plan.steps) {
        if (step.book)
            ++(step.book->kind == SyncPlan::BookChange::Remove ? m_summary.removed : m_summary.received);
        if (step.server)
            ++(step.server->kind == SyncPlan::ServerChange::Delete ? m_summary.removed : m_summary.sent);
        if (step.conflict)
            m_summary.conflicts.append({step.conflict->key, step.conflict->book, step.book ? step.book->after : step.conflict->book,
                                        step.conflict->fields});
    }
}

// A server that lost its cards (or answered writes it never kept) looks like a user who
// removed them all: a sync that would remove from the book most of what it synchronized
// before stops unless the user allowed it.
bool Run::tooManyRemovals(const SyncPlan::Plan &plan)
{
    const qsizetype removals = std::count_if(plan.steps.cbegin(), plan.steps.cend(), [](const SyncPlan::Step &s) {
        return s.book && s.book->kind == SyncPlan::BookChange::Remove;
    });
    if (!SyncPlan::isMassRemoval(removals, m_state.entries.size()) || m_options.allowMassRemoval)
        return false;
    m_summary.massRemoval = int(removals);
    m_summary.synchronizedBefore = int(m_state.entries.size());
    return true;
}

bool Run::nothingToDo(const SyncPlan::Plan &plan, const DavClient::Listing &listing) const
{
    const bool nothing = std::all_of(plan.steps.cbegin(), plan.steps.cend(), [](const SyncPlan::Step &s) {
        return !s.book && !s.server && s.entry && s.before && *s.entry == *s.before;
    });
    return nothing && plan.pending.isEmpty() && listing.token == m_state.token && m_state.entries.size() == plan.steps.size()
           && (!m_historyRead || m_historyRead == m_state.historySequence);
}

// Steps that change nothing are recorded at once; answers which steps are done.
QList<bool> Run::recordUnchanged(const QList<SyncPlan::Step> &steps)
{
    QList<bool> done(steps.size(), false);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (!steps[i].book && !steps[i].server) {
            record(steps[i]);
            done[i] = true;
        }
    }
    return done;
}

// A person whose change is still to be sent keeps the entry it had, so that a sync cut before
// the server answered finds it as the last sync left it, not as a stranger to pair by key.
void Run::keepUnfinished(const QList<SyncPlan::Step> &steps, const QList<bool> &done)
{
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (!done[i])
            keep(steps[i]);
    }
}

// The slots as the book holds them now, so that a rename is found by its slot.
void Run::updateSlots()
{
    QStringList keys;
    if (!QFileInfo::exists(m_book.BookPath) || m_book.ReadKeys(keys))
        return;
    QHash<QString, int> slotOf;
    for (qsizetype i = 0; i < keys.size(); ++i)
        slotOf.insert(keys.at(i), int(i + 1));
    for (SyncEntry &entry : m_entries)
        entry.slot = slotOf.value(entry.key);
}

// The token the next sync lists from. A server may leave out of a later listing a card that
// was created and removed after a token (RFC 6578 allows it), so after writes of its own the
// sync must hold a token that comes after them: it lists once more, and takes the new token
// when every change listed is one of its own writes, by href and ETag. Otherwise, or when this
// sync left something undone after writing, the next sync lists the whole collection.
QString Run::nextToken(const DavClient::Listing &listing, const QList<bool> &done)
{
    const bool wroteServer = !m_written.isEmpty() || !m_deleted.isEmpty();
    if (!wroteServer)
        return finished(done) ? listing.token : m_startToken;
    if (!finished(done) || listing.token.isEmpty())
        return {};
    DavClient::Listing after;
    if (m_client.list(m_collection, listing.token, after) || after.whole)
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
bool Run::finished(const QList<bool> &done) const
{
    return !m_summary.error && !m_holdToken && std::all_of(done.cbegin(), done.cend(), [](bool d) { return d; });
}

// What the book's history tells since the last sync. A state from before the history leaves the
// plan to its older rules; a history that cannot be read proves nothing, so that no person
// leaves the server and no field is sent that the history does not show the user changed.
void Run::readHistory()
{
    if (!m_state.historySequence)
        return;
    const quint64 since = *m_state.historySequence;
    QList<HistoryEntry> entries;
    if (MaybeError error = m_book.ReadHistory([&](const HistoryEntry &entry) {
            entries.append(entry);
            return true;
        }, since)) {
        m_summary.notes.append({SyncIssue::HistoryUnreadable, {}, error->message});
        entries.clear();
    }
    std::reverse(entries.begin(), entries.end());
    m_input.history = SyncPlan::historyFacts(entries);
}

// A finished sync took the history up to what it read into account; the history keeps what
// came after for the next sync.
void Run::keepHistory(const QList<bool> &done)
{
    if (!m_historyRead || !finished(done))
        return;
    m_state.historySequence = m_historyRead;
}

void Run::go(SyncState state)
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
    QList<bool> done = recordUnchanged(plan.steps);
    keepConflicts(plan.steps, done);
    if (m_hooks.gate)
        m_hooks.gate();
    applyBook(plan.steps, done);
    // Looked up by a set: a first upload makes every person of a large book a pending card.
    const auto idOf = [](const PendingCard &pending) { return QStringList{pending.key, pending.href, pending.uid}; };
    QSet<QStringList> known;
    for (const PendingCard &pending : std::as_const(m_state.pending))
        known.insert(idOf(pending));
    for (const PendingCard &pending : std::as_const(plan.pending)) {
        if (!known.contains(idOf(pending)))
            m_state.pending.append(pending);
    }
    keepUnfinished(plan.steps, done);
    if (!save())
        return;
    sendAll(plan.steps, done);
    learnEtags();
    keepUnfinished(plan.steps, done);
    m_summary.left = int(std::count(done.cbegin(), done.cend(), false));
    updateSlots();
    m_state.token = nextToken(listing, done);
    keepHistory(done);
    if (save() && m_state.historySequence && m_state.historySequence == m_historyRead) {
        if (MaybeError error = m_book.KeepHistoryFrom(*m_historyRead))
            m_summary.notes.append({SyncIssue::Failed, {}, error->message});
    }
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
    Run run(m_options, client, summary, m_hooks);
    run.go(state);
    return summary;
}
