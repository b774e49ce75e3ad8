#include "syncengine.h"

#include "cardtext.h"
#include "syncstate.h"

#include "exchange/vcard.h"
#include "storage/bookmodule.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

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

QString list(const QString &title, const QStringList &items, int limit = -1)
{
    QString text;
    const qsizetype shown = limit < 0 ? items.size() : qMin<qsizetype>(limit, items.size());
    for (qsizetype i = 0; i < shown; ++i)
        text += title + items.at(i) + QLatin1Char('\n');
    if (shown < items.size())
        text += QCoreApplication::translate("SyncSummary", "and %1 more\n").arg(items.size() - shown);
    return text;
}

// A heading with the count, then the persons one a line.
QString named(const QString &heading, const QStringList &keys, int limit)
{
    if (keys.isEmpty())
        return {};
    const QString indent = QStringLiteral("  ");
    QString text = heading.arg(keys.size()) + QLatin1Char('\n');
    // In the order of the list, not of the server's answers.
    QStringList sorted = keys;
    sorted.sort(Qt::CaseInsensitive);
    const qsizetype shown = limit < 0 ? keys.size() : qMin<qsizetype>(limit, keys.size());
    for (qsizetype i = 0; i < shown; ++i)
        text += indent + sorted.at(i) + QLatin1Char('\n');
    if (shown < keys.size())
        text += indent + QCoreApplication::translate("SyncSummary", "and %1 more\n").arg(keys.size() - shown);
    return text;
}

// A book nobody has configured shows what a sync fills, as an import does.
bool unconfigured(const BookHeader &header)
{
    return header.ShowPostal == 0 && header.ShowEmail == 0 && header.ShowTelephone == 0 && header.ShowUserDef1 == 0
           && header.ShowUserDef2 == 0 && header.ShowUserDef3 == 0;
}

class Run
{
    Q_DECLARE_TR_FUNCTIONS(SyncEngine)

public:
    Run(const SyncEngine::Options &options, DavClient &client, SyncSummary &summary, const SyncEngine::Progress &progress,
        const std::function<void()> &gate)
        : m_options(options), m_client(client), m_summary(summary), m_progress(progress), m_gate(gate)
    {
        m_book.BookPath = options.bookPath;
    }

    void go(SyncState state);

private:
    bool readBook(QList<SyncPlan::BookPerson> &persons);
    bool applyBook(QList<SyncPlan::Step> &steps, QList<bool> &done);
    QSet<qsizetype> addAll(const QList<SyncPlan::Step> &steps);
    bool bookChange(SyncPlan::Step &step);
    void sendAll(QList<SyncPlan::Step> &steps, QList<bool> &done);
    bool retry(SyncPlan::Step &step, int attempt);
    void record(const SyncPlan::Step &step);
    void nameBookSide(const SyncPlan::Step &step);
    void nameServerSide(const SyncPlan::Step &step);
    void keep(const SyncPlan::Step &step);
    bool save();
    void writeConflicts();

    const SyncEngine::Options &m_options;
    DavClient &m_client;
    SyncSummary &m_summary;
    const SyncEngine::Progress &m_progress;
    const std::function<void()> &m_gate;
    BookModule m_book;
    SyncState m_state;
    SyncPlan::Input m_input;
    // The state as the run goes: by href, what is known acknowledged.
    QHash<QString, SyncEntry> m_entries;
    QList<SyncPlan::Conflict> m_conflicts;
    QSet<QString> m_keys;
    int m_sinceSave = 0;
    bool m_holdToken = false;
};

bool Run::readBook(QList<SyncPlan::BookPerson> &persons)
{
    persons.clear();
    if (!QFileInfo::exists(m_book.BookPath))
        return true;
    if (MaybeError error = m_book.LoadHeader()) {
        m_summary.refusals.append(error->message);
        return false;
    }
    if (MaybeError error = m_book.ReadPersons([&](int slot, const PersonRecord &person) {
            persons.append({slot, person});
            return true;
        })) {
        m_summary.refusals.append(error->message);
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
    if (step.conflict) {
        m_conflicts.append(*step.conflict);
        const PersonRecord &now = step.book ? step.book->after : step.conflict->book;
        m_summary.conflictDetails.append({now.key(), step.conflict->book, now, step.conflict->fields});
    }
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
    SyncState state = m_state;
    state.entries = m_entries.values();
    // A card created by a cut sync and found again is no longer pending.
    state.pending.removeIf([this](const PendingCard &p) { return m_entries.contains(p.href); });
    std::sort(state.entries.begin(), state.entries.end(), [](const SyncEntry &a, const SyncEntry &b) { return a.slot < b.slot || (a.slot == b.slot && a.href < b.href); });
    const QString error = SyncFiles::save(m_options.bookPath, state);
    if (!error.isEmpty())
        m_summary.refusals.append(error);
    return error.isEmpty();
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
    const BookOutcome outcome = m_book.AddBatch([&](const QSet<QByteArray> &stored, PersonBatch &batch, BookHeader &next)
                                                    -> std::optional<BookOutcome> {
        chosen.clear();
        for (qsizetype i : std::as_const(wanted)) {
            const PersonRecord &person = steps[i].book->after;
            if (stored.contains(keyBytes(encodePerson(person)).toByteArray()))
                m_summary.refusals.append(tr("%1: added to the book by another program meanwhile; paired next time").arg(person.key()));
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
        m_summary.refusals.append(tr("%n person(s) from the server not added to the book: %1", nullptr, int(wanted.size()))
                                      .arg(outcome.kind == BookOutcome::Full ? tr("the book would hold more than %1").arg(BookFormat::MaxPersons)
                                                                             : outcome.error.message));
        return {};
    }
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
    const QString changedMeanwhile = tr("%1: changed in the book by another program meanwhile; synchronized next time")
                                         .arg(change.key);
    const bool update = change.kind == SyncPlan::BookChange::Update;
    if (!update) {
        PersonRecord now;
        int slot = 0;
        if (MaybeError error = m_book.LocatePerson(change.key, now, slot)) {
            m_summary.refusals.append(error->message);
            return false;
        }
        if (slot == 0 || now != change.before) {
            m_summary.refusals.append(changedMeanwhile);
            return false;
        }
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        // An update checks under the book's lock that the slot still holds what the plan saw.
        const BookOutcome outcome = update ? m_book.UpdatePerson(change.key, change.after, &change.before)
                                           : m_book.RemovePerson(change.key);
        if (outcome.kind == BookOutcome::Done)
            return true;
        if (outcome.kind == BookOutcome::NotFound || (outcome.kind == BookOutcome::Changed && !outcome.key.isEmpty())) {
            m_summary.refusals.append(changedMeanwhile);
            return false;
        }
        if (outcome.kind == BookOutcome::Changed && attempt == 0 && !m_book.LoadHeader())
            continue;
        m_summary.refusals.append(tr("%1: %2").arg(change.key, outcome.error.message.isEmpty() ? tr("not found in the book") : outcome.error.message));
        return false;
    }
    return false;
}

bool Run::applyBook(QList<SyncPlan::Step> &steps, QList<bool> &done)
{
    const QSet<qsizetype> added = addAll(steps);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SyncPlan::Step &step = steps[i];
        if (!step.book)
            continue;
        const bool isAdd = step.book->kind == SyncPlan::BookChange::Add;
        if (isAdd ? !added.contains(i) : !bookChange(step)) {
            done[i] = true; // nothing more for this person in this sync
            keep(step);
            m_holdToken = true;
            continue;
        }
        if (step.book->kind == SyncPlan::BookChange::Remove)
            ++m_summary.removed;
        else
            ++m_summary.received;
        nameBookSide(step);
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

bool Run::retry(SyncPlan::Step &step, int attempt)
{
    // Another device wrote first: fetch the card again and merge with what the book holds.
    const QString href = step.server->href;
    DavReply reply;
    if (MaybeDavError error = m_client.send({"GET", m_client.resolve(href), {}, {}}, reply)) {
        m_summary.error = error;
        return false;
    }
    SyncPlan::ServerCard card{href, reply.etag, reply.body};
    const bool gone = reply.status == 404;
    if (!gone && reply.status != 200) {
        m_summary.refusals.append(tr("%1: the server answered %2").arg(href, DavClient::describe(reply)));
        return true;
    }
    std::optional<SyncPlan::BookPerson> book;
    if (step.entry || step.before) {
        const QString key = step.book && step.book->kind != SyncPlan::BookChange::Remove ? step.book->after.key()
                            : step.entry ? step.entry->key : step.before->key;
        PersonRecord person;
        int slot = 0;
        if (MaybeError error = m_book.LocatePerson(key, person, slot)) {
            m_summary.refusals.append(error->message);
            return true;
        }
        if (slot > 0)
            book = SyncPlan::BookPerson{slot, person};
    }
    QSet<QString> taken = m_keys;
    if (book)
        taken.remove(book->record.key());
    const SyncEntry *base = step.before ? &*step.before : nullptr;
    SyncPlan::Step again = SyncPlan::merge(base, book ? &*book : nullptr, gone ? nullptr : &card, taken, m_input);
    if (again.book && !bookChange(again)) {
        keep(step);
        return true;
    }
    if (again.book) {
        ++m_summary.received;
        nameBookSide(again);
    }
    if (!again.server) {
        record(again);
        return true;
    }
    if (attempt >= MaxAttempts) {
        m_summary.refusals.append(tr("%1: another device keeps changing it; synchronized next time").arg(href));
        keep(step);
        return true;
    }
    // Sent on its own, with the attempts counted.
    const auto &change = *again.server;
    QList<QPair<QByteArray, QByteArray>> headers;
    if (change.kind == SyncPlan::ServerChange::Create)
        headers = {{"If-None-Match", "*"}, {"Content-Type", "text/vcard; charset=utf-8"}};
    else if (change.kind == SyncPlan::ServerChange::Update)
        headers = {{"If-Match", change.etag.toUtf8()}, {"Content-Type", "text/vcard; charset=utf-8"}};
    else
        headers = {{"If-Match", change.etag.toUtf8()}};
    const QByteArray method = change.kind == SyncPlan::ServerChange::Delete ? "DELETE" : "PUT";
    if (MaybeDavError error = m_client.send({method, m_client.resolve(change.href), change.card, headers}, reply)) {
        m_summary.error = error;
        return false;
    }
    if (reply.status == 412)
        return retry(again, attempt + 1);
    if (reply.status / 100 == 2 || (change.kind == SyncPlan::ServerChange::Delete && reply.status == 404)) {
        if (again.entry)
            again.entry->etag = reply.etag;
        if (change.kind == SyncPlan::ServerChange::Delete)
            ++m_summary.removed;
        else
            ++m_summary.sent;
        nameServerSide(again);
        record(again);
        return true;
    }
    m_summary.refusals.append(tr("%1: the server refused the card: %2").arg(href, DavClient::describe(reply)));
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
        for (qsizetype i : batch) {
            const SyncPlan::ServerChange &change = *steps[i].server;
            DavRequest request{"PUT", m_client.resolve(change.href), change.card, {{"Content-Type", "text/vcard; charset=utf-8"}}};
            if (change.kind == SyncPlan::ServerChange::Create)
                request.headers.append(qMakePair(QByteArray("If-None-Match"), QByteArray("*")));
            else
                request.headers.append(qMakePair(QByteArray("If-Match"), change.etag.toUtf8()));
            if (change.kind == SyncPlan::ServerChange::Delete)
                request = {"DELETE", m_client.resolve(change.href), {}, {{"If-Match", change.etag.toUtf8()}}};
            requests.append(request);
        }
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
                if (step.entry)
                    step.entry->etag = reply.etag;
                if (kind == SyncPlan::ServerChange::Delete)
                    ++m_summary.removed;
                else
                    ++m_summary.sent;
                nameServerSide(step);
                record(step);
                if (kind == SyncPlan::ServerChange::Create)
                    m_state.pending.removeIf([&](const PendingCard &p) { return p.href == step.server->href; });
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
                m_summary.refusals.append(tr("%1: the server refused the change: %2").arg(who, DavClient::describe(reply)));
                keep(step);
            }
            if (m_progress)
                m_progress(++finished, total, tr("Sending changes"));
        }
        if (error && !m_summary.error)
            m_summary.error = error;
        if (m_summary.error)
            return;
    }
}

void Run::writeConflicts()
{
    if (m_conflicts.isEmpty())
        return;
    const QString path = SyncFiles::conflictsPath(m_options.bookPath);
    QByteArray bytes;
    QString error;
    bool missing = false;
    if (!SyncFiles::readSideFile(path, bytes, error, missing) && !missing) {
        m_summary.refusals.append(error);
        return;
    }
    const QString when = QDateTime::currentDateTime().toString(Qt::ISODate);
    for (const SyncPlan::Conflict &conflict : std::as_const(m_conflicts)) {
        QByteArray card;
        VCard::appendCard(card, conflict.book, exportCaptions(m_book.Header), VCard::Version::V4);
        const QString note = tr("The book's values on %1, when the server's went into the book for: %2")
                                 .arg(when, conflict.fields.join(QLatin1String(", ")));
        QString escaped = note;
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char(','), QLatin1String("\\,")).replace(QLatin1Char(';'), QLatin1String("\\;"));
        card.insert(card.lastIndexOf("END:VCARD"), "NOTE:" + escaped.toUtf8() + "\r\n");
        bytes += card;
        m_summary.conflicts.append(tr("%1: %2").arg(conflict.key, conflict.fields.join(QLatin1String(", "))));
    }
    error = SyncFiles::writeSideFile(path, bytes);
    if (!error.isEmpty())
        m_summary.refusals.append(error);
    m_summary.conflictsFile = path;
}

void Run::go(SyncState state)
{
    if (!readBook(m_input.book))
        return;
    QSet<QString> bookKeys;
    for (const SyncPlan::BookPerson &person : std::as_const(m_input.book))
        bookKeys.insert(person.record.key());
    if (!SyncFiles::holdsBook(state, bookKeys)) {
        // Not this book's state: kept aside, and the book paired with the server by key, which
        // removes nothing on either side.
        QString why;
        const QString aside = m_options.dryRun ? QString() : SyncFiles::keepAside(m_options.bookPath, why);
        m_summary.notes.append(tr("%1: most persons it names are not in the book; kept aside as %2, and the book is "
                                  "paired with the server by key").arg(SyncFiles::statePath(m_options.bookPath), aside));
        SyncState fresh;
        fresh.collection = state.collection;
        fresh.user = state.user;
        fresh.insecureHttp = state.insecureHttp;
        state = fresh;
    }
    m_state = state;
    const QUrl collection(state.collection);
    DavClient::Listing listing;
    if (m_progress)
        m_progress(0, 0, tr("Looking for changes"));
    if (MaybeDavError error = m_client.list(collection, state.token, listing)) {
        m_summary.error = error;
        return;
    }
    // The collection as it is now: the state's cards with the changes applied.
    QHash<QString, QString> etags;
    QHash<QString, const SyncEntry *> known;
    for (const SyncEntry &entry : std::as_const(state.entries))
        known.insert(entry.href, &entry);
    if (!listing.whole) {
        for (const SyncEntry &entry : std::as_const(state.entries))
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
    QList<DavClient::Card> cards;
    if (!wanted.isEmpty()) {
        if (m_progress)
            m_progress(0, int(wanted.size()), tr("Fetching changed cards"));
        if (MaybeDavError error = m_client.fetch(collection, wanted, cards)) {
            m_summary.error = error;
            return;
        }
    }
    QHash<QString, DavClient::Card> fetched;
    for (const DavClient::Card &card : std::as_const(cards))
        fetched.insert(card.href, card);
    m_input.state = state;
    for (auto it = etags.cbegin(); it != etags.cend(); ++it) {
        if (const auto card = fetched.find(it.key()); card != fetched.end())
            m_input.server.append({it.key(), card->etag.isEmpty() ? it.value() : card->etag, card->text});
        else if (!wanted.contains(it.key()))
            m_input.server.append({it.key(), it.value(), {}});
        // A card listed but gone before it was fetched is gone.
    }
    m_input.captions = exportCaptions(m_book.Header);
    m_input.collectionPath = collection.path(QUrl::FullyEncoded);
    if (!m_input.collectionPath.endsWith(QLatin1Char('/')))
        m_input.collectionPath += QLatin1Char('/');
    m_input.newUid = newUid;
    SyncPlan::Plan plan = SyncPlan::make(m_input);
    m_summary.unchanged = plan.unchanged;
    for (const SyncPlan::Step &step : std::as_const(plan.steps)) {
        if (!step.note.isEmpty())
            m_summary.notes.append(step.note);
        if (step.entry)
            m_keys.insert(step.entry->key);
    }
    if (m_options.dryRun) {
        for (const SyncPlan::Step &step : std::as_const(plan.steps)) {
            if (step.book)
                ++(step.book->kind == SyncPlan::BookChange::Remove ? m_summary.removed : m_summary.received);
            if (step.server)
                ++(step.server->kind == SyncPlan::ServerChange::Delete ? m_summary.removed : m_summary.sent);
            if (step.conflict)
                m_summary.conflicts.append(tr("%1: %2").arg(step.conflict->key, step.conflict->fields.join(QLatin1String(", "))));
            if (step.book)
                nameBookSide(step);
            if (step.server)
                nameServerSide(step);
        }
        return;
    }
    const bool nothing = std::all_of(plan.steps.cbegin(), plan.steps.cend(), [](const SyncPlan::Step &s) {
        return !s.book && !s.server && s.entry && s.before && *s.entry == *s.before;
    });
    if (nothing && plan.pending.isEmpty() && listing.token == state.token && state.entries.size() == plan.steps.size())
        return; // a sync with nothing to do writes nothing

    for (const SyncPlan::Step &step : std::as_const(plan.steps)) {
        if (!step.book && !step.server)
            record(step);
    }
    QList<bool> done(plan.steps.size(), false);
    for (qsizetype i = 0; i < plan.steps.size(); ++i) {
        if (!plan.steps[i].book && !plan.steps[i].server)
            done[i] = true;
    }
    if (m_gate)
        m_gate();
    applyBook(plan.steps, done);
    for (const PendingCard &pending : std::as_const(plan.pending)) {
        if (!m_state.pending.contains(pending))
            m_state.pending.append(pending);
    }
    if (!save())
        return;
    sendAll(plan.steps, done);
    for (qsizetype i = 0; i < plan.steps.size(); ++i) {
        if (!done[i]) {
            keep(plan.steps[i]);
            ++m_summary.left;
        }
    }
    // The slots as the book holds them now, so that a rename is found by its slot.
    QStringList keys;
    if (QFileInfo::exists(m_book.BookPath) && !m_book.ReadKeys(keys)) {
        QHash<QString, int> slotOf;
        for (qsizetype i = 0; i < keys.size(); ++i)
            slotOf.insert(keys.at(i), int(i + 1));
        for (SyncEntry &entry : m_entries)
            entry.slot = slotOf.value(entry.key);
    }
    const bool finished = !m_summary.error && std::all_of(done.cbegin(), done.cend(), [](bool d) { return d; });
    if (finished && !m_holdToken)
        m_state.token = listing.token;
    writeConflicts();
    save();
}

} // namespace

QString SyncSummary::text(int limit) const
{
    QString text;
    if (!usage.isEmpty())
        return usage + QLatin1Char('\n');
    if (!choices.isEmpty()) {
        text = tr("The server offers several address books; give the one to synchronize:\n");
        for (const AddressBook &book : choices)
            text += QStringLiteral("  %1  %2\n").arg(book.url.toString(), book.name);
        return text;
    }
    if (dryRun)
        text += tr("Dry run, nothing written.\n");
    if (cancelled())
        text += tr("Stopped; the next sync finishes it.\n");
    else if (error)
        text += tr("The sync stopped: %1\n").arg(error->message);
    // A sync that stopped before anything happened has no counts worth a line.
    const bool happened = sent + received + removed + unchanged + left > 0 || !conflicts.isEmpty();
    if (!error || happened)
        text += tr("Sent: %1, received: %2, removed: %3, conflicts: %4, unchanged: %5\n")
                    .arg(sent).arg(received).arg(removed).arg(conflicts.size()).arg(unchanged);
    if (left > 0)
        text += tr("Left for the next sync: %1\n").arg(left);
    text += namedPersons(limit);
    text += list(tr("Conflict: "), conflicts, limit);
    if (!conflicts.isEmpty())
        text += tr("Where both sides changed a field, the server's value went into the book.\n");
    if (!conflicts.isEmpty() && !conflictsFile.isEmpty())
        text += tr("The book's values of the conflicts are kept in %1\n").arg(conflictsFile);
    text += list(tr("Note: "), notes);
    text += list(tr("Not done: "), refusals);
    return text;
}

QString SyncSummary::namedPersons(int limit) const
{
    // Removals first, with the way back: a person removed by mistake on the phone is not lost.
    const QString back = tr("Undo in the Edit menu, or File › Recently Removed..., brings them back.");
    QString text;
    text += named(tr("Removed from this book, as on the server (%1):"), removedHere, limit);
    text += named(tr("Removed from the server, as in this book (%1):"), removedThere, limit);
    if (!removedHere.isEmpty() || !removedThere.isEmpty())
        text += back + QLatin1Char('\n');
    text += named(tr("New in this book (%1):"), cameIn, limit);
    text += named(tr("Changed in this book (%1):"), changedHere, limit);
    text += named(tr("New on the server (%1):"), sentNew, limit);
    text += named(tr("Changed on the server (%1):"), changedThere, limit);
    return text;
}

int SyncSummary::exitStatus() const
{
    if (!usage.isEmpty() || !choices.isEmpty() || error)
        return 2;
    return conflicts.isEmpty() && refusals.isEmpty() ? 0 : 1;
}

SyncEngine::SyncEngine(Options options)
    : m_options(std::move(options))
{
}

std::optional<SyncEngine::StoredAccount> SyncEngine::storedAccount(const QString &bookPath)
{
    QByteArray bytes;
    QString error;
    bool missing = false;
    if (!SyncFiles::readSideFile(SyncFiles::statePath(bookPath), bytes, error, missing))
        return std::nullopt;
    const std::optional<SyncState> state = SyncFiles::parse(QFileInfo(bookPath).fileName(), bytes, error);
    if (!state)
        return std::nullopt;
    return StoredAccount{QUrl(state->collection), state->user, state->insecureHttp};
}

SyncSummary SyncEngine::run()
{
    SyncSummary summary;
    summary.dryRun = m_options.dryRun;
    const QFileInfo book(m_options.bookPath);
    if (book.exists() && !book.isFile()) {
        summary.usage = tr("%1: not a file").arg(m_options.bookPath);
        return summary;
    }
    SyncFiles::Loaded loaded;
    if (!m_options.dryRun) {
        loaded = SyncFiles::load(m_options.bookPath);
        if (!loaded.error.isEmpty())
            summary.notes.append(loaded.keptAside.isEmpty()
                                     ? loaded.error
                                     : tr("%1; kept aside as %2, and the book is paired with the server by key").arg(loaded.error, loaded.keptAside));
    } else if (const auto stored = storedAccount(m_options.bookPath)) {
        loaded = SyncFiles::load(m_options.bookPath); // readable and proven: nothing is moved
    }
    SyncState state = loaded.state.value_or(SyncState());
    if (m_options.url.isEmpty() && state.collection.isEmpty()) {
        summary.usage = tr("%1 has not been synchronized yet: give the address of the server or of the address book").arg(m_options.bookPath);
        return summary;
    }
    DavClient::Account account;
    account.url = m_options.url.isEmpty() ? QUrl(state.collection) : m_options.url;
    account.user = m_options.user.isEmpty() ? state.user : m_options.user;
    account.password = m_options.password;
    account.insecureHttp = m_options.insecureHttp || (state.insecureHttp && m_options.url.isEmpty());
    if (!account.url.isValid() || account.url.host().isEmpty()) {
        summary.usage = tr("\"%1\" is no server address").arg(account.url.toString());
        return summary;
    }
    DavClient client(account);
    client.setCancelFlag(m_cancel);
    client.setAnswerHook(m_hook);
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
                summary.notes.append(tr("the book was synchronized with %1; it is now paired by key with %2")
                                         .arg(state.collection, books.first().url.toString()));
            state = SyncState();
            state.collection = books.first().url.toString();
        }
    }
    state.user = account.user;
    state.insecureHttp = account.insecureHttp;
    Run run(m_options, client, summary, m_progress, m_gate);
    run.go(state);
    return summary;
}
