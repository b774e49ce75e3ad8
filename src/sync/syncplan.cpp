#include "syncplan.h"

#include "cardtext.h"
#include "sha256.h"

#include "exchange/exchangeperson.h"

#include <algorithm>

#include <QCoreApplication>
#include <QHash>
#include <QSet>

namespace SyncPlan {

namespace {

using CardText::Member;


bool sameFields(const PersonRecord &a, const PersonRecord &b)
{
    for (Member m : CardText::mappedFields()) {
        if (a.*m != b.*m)
            return false;
    }
    return true;
}

// A book record from merged field values: the key built from the names as Add builds it.
PersonRecord recordFrom(const PersonRecord &fields)
{
    ExchangePerson person;
    for (Member m : CardText::mappedFields())
        person.values.*m = exportText(fields.*m);
    QStringList changes;
    return fitPerson(person, changes);
}

QMap<QString, QString> deviations(const PersonRecord &book, const std::optional<PersonRecord> &base)
{
    QMap<QString, QString> result;
    for (Member m : CardText::mappedFields()) {
        if (!base || base.value().*m != book.*m)
            result.insert(CardText::fieldName(m), book.*m);
    }
    return result;
}

std::optional<PersonRecord> valuesOf(const std::optional<PersonRecord> &mapped)
{
    return mapped ? std::optional<PersonRecord>(CardText::mappedValues(*mapped)) : std::nullopt;
}

// What the book held when it last agreed with the card.
PersonRecord bookBase(const SyncEntry &entry, const PersonRecord &cardBase)
{
    PersonRecord base = cardBase;
    for (auto it = entry.deviations.cbegin(); it != entry.deviations.cend(); ++it) {
        if (const Member m = CardText::fieldNamed(it.key()))
            base.*m = it.value();
    }
    return base;
}

// The key made unique the way a user tells two namesakes apart: " (2)", " (3)" after the
// first name, within the field's width. A key of question marks only first gets what tells
// the person apart (the e-mail), which says more than a number.
PersonRecord madeUnique(const PersonRecord &person, const QSet<QString> &taken)
{
    PersonRecord apart = person;
    QStringList told;
    if (tellApart(apart, told) && !taken.contains(apart.key()))
        return apart;
    for (int n = 2;; ++n) {
        PersonRecord fields = apart;
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        QString first = exportText(apart.FirstName);
        first = first.left(qMax<qsizetype>(0, BookFormat::FirstName.size - suffix.size())) + suffix;
        fields.FirstName = first;
        const PersonRecord candidate = recordFrom(fields);
        if (!taken.contains(candidate.key()))
            return candidate;
    }
}

SyncEntry entryFor(const PersonRecord &book, const QString &href, const QString &etag, const std::optional<PersonRecord> &base,
                   const QString &uid, int slot)
{
    return {book.key(), href, etag, uid, slotHash(book), base, slot, deviations(book, base)};
}

SyncEntry entryFor(const PersonRecord &book, const QString &href, const QString &etag, const QByteArray &card, int slot)
{
    return entryFor(book, href, etag, valuesOf(CardText::mapped(card)), CardText::uid(card), slot);
}

// The person left as it is until its card, unchanged on the server, is fetched: the state
// keeps no card's text.
Step awaitingCard(const SyncEntry &entry)
{
    Step step{{}, {}, entry, entry, {}, {}};
    step.needsCard = true;
    return step;
}

Step newInBook(const ServerCard &server, int slot)
{
    Step step;
    const std::optional<PersonRecord> mapped = CardText::mapped(server.card);
    if (!mapped) {
        step.note = QCoreApplication::translate("SyncPlan", "%1: the server's card could not be read; left alone").arg(server.href);
        return step;
    }
    PersonRecord person = *mapped;
    // The state keeps the book's first name as a deviation: the server's card keeps its name.
    QStringList told;
    if (tellApart(person, told))
        step.note = QStringLiteral("%1: %2").arg(mapped->key(), told.join(QLatin1String("; ")));
    step.book = BookChange{BookChange::Add, {}, {}, person};
    step.entry = entryFor(person, server.href, server.etag, valuesOf(mapped), CardText::uid(server.card), slot);
    return step;
}

Step newOnServer(const BookPerson &book, const QString &href, const QString &uid, const Input &input)
{
    Step step;
    const QByteArray card = CardText::newCard(book.record, input.captions, uid);
    step.server = ServerChange{ServerChange::Create, href, {}, card};
    step.entry = entryFor(book.record, href, {}, card, book.slot);
    return step;
}

// Whether the book's history shows that a command of this program changed `field` of the
// person now keyed `key` (any difference counts for a book whose history is not known).
bool changedByCommand(const Input &input, const QString &key, Member field)
{
    return !input.history || input.history->changed.value(key).contains(CardText::fieldName(field));
}

bool removedByCommand(const Input &input, const QString &key)
{
    return !input.history || input.history->removed.contains(key);
}

// Missing from the book. Removed there by a command and unchanged on the server: the card is
// deleted. Changed on the server, or missing without a removal (an older copy of the book put
// back): the card comes back into the book.
Step missingInBook(const SyncEntry *entry, const ServerCard &server, const Input &input, bool serverChanged)
{
    if (entry && !serverChanged && removedByCommand(input, entry->key))
        return Step{{}, ServerChange{ServerChange::Delete, server.href, server.etag, {}}, {}, *entry, {}, {}};
    if (server.card.isEmpty() && entry)
        return awaitingCard(*entry);
    Step back = newInBook(server, 0);
    if (entry)
        back.before = *entry;
    if (entry && back.book)
        back.note = serverChanged ? QCoreApplication::translate("SyncPlan", "%1: removed in the book but changed on the server; kept").arg(back.book->after.key())
                                  : QCoreApplication::translate("SyncPlan", "%1: missing from the book, though no command removed it; brought back from the server")
                                        .arg(back.book->after.key());
    return back;
}

// Gone from the server. Unchanged in the book: removed there too. Changed in the book: sent
// again, as the book has it (what else the card held went with it).
Step missingOnServer(const SyncEntry *entry, const BookPerson &book, const Input &input, bool bookChanged)
{
    if (!entry)
        return newOnServer(book, input.collectionPath + input.newUid() + QLatin1String(".vcf"), {}, input);
    Step step;
    step.before = *entry;
    if (!bookChanged) {
        step.book = BookChange{BookChange::Remove, book.record.key(), book.record, {}};
        return step;
    }
    const QString uid = entry->uid.isEmpty() ? input.newUid() : entry->uid;
    const QByteArray card = CardText::newCard(book.record, input.captions, uid);
    step.server = ServerChange{ServerChange::Create, entry->href, {}, card};
    step.entry = entryFor(book.record, entry->href, {}, card, book.slot);
    step.note = QCoreApplication::translate("SyncPlan", "%1: removed on the server but changed in the book; sent again").arg(book.record.key());
    return step;
}

// The fields of one person merged: what the book is to hold, what goes to the server, and the
// fields both changed differently (the server's value wins, the book's is kept aside).
struct FieldMerge {
    PersonRecord merged;
    QList<Member> send;
    QList<Member> conflicts;
    QList<Member> outside; // of `conflicts`: held differently in the book with no command behind it
};

FieldMerge mergeFields(const SyncEntry *entry, const PersonRecord &local, const PersonRecord &theirsAll, bool bookChanged,
                       const Input &input)
{
    const std::optional<PersonRecord> cardBase = entry ? entry->base : std::nullopt;
    const PersonRecord localBase = cardBase ? bookBase(*entry, *cardBase) : PersonRecord();
    FieldMerge result{local, {}, {}};
    for (Member m : CardText::mappedFields()) {
        const QString &mine = local.*m;
        const QString &theirs = theirsAll.*m;
        bool mineChanged, theirsChanged;
        if (cardBase) {
            const bool differs = bookChanged && mine != localBase.*m;
            mineChanged = differs && changedByCommand(input, local.key(), m);
            // Held differently with no command that changed it (an older copy put back): the
            // book's value is no change to send, and is kept aside as a conflict.
            theirsChanged = theirs != cardBase.value().*m || (differs && !mineChanged);
            if (differs && !mineChanged && mine != theirs) {
                result.merged.*m = theirs;
                result.conflicts.append(m);
                result.outside.append(m);
                continue;
            }
        } else {
            // Two sides met for the first time: an empty field takes the other side's value.
            mineChanged = exportText(theirs).isEmpty() && mine != theirs;
            theirsChanged = !mineChanged && mine != theirs;
            if (theirsChanged && !exportText(mine).isEmpty() && !exportText(theirs).isEmpty())
                mineChanged = true;
        }
        if (mineChanged && theirsChanged && mine != theirs) {
            result.merged.*m = theirs;
            result.conflicts.append(m);
        } else if (mineChanged) {
            result.merged.*m = mine;
            if (mine != theirs)
                result.send.append(m);
        } else if (theirsChanged) {
            result.merged.*m = theirs;
        }
    }
    return result;
}

// Both sides hold the person: the merged fields into the book (under a key no other person
// holds) and onto the server. A card not fetched (unchanged on the server) holds the state's
// base values; its text is fetched only where the book's changes are to be sent.
Step mergeBoth(const SyncEntry *entry, const BookPerson &book, const ServerCard &server, bool bookChanged,
               const QSet<QString> &takenKeys, const Input &input)
{
    Step step;
    if (entry)
        step.before = *entry;
    const PersonRecord &local = book.record;
    const bool fetched = !server.card.isEmpty();
    if (!fetched && entry && !entry->base)
        return awaitingCard(*entry);
    const std::optional<PersonRecord> serverMapped = fetched ? CardText::mapped(server.card) : entry ? entry->base : std::nullopt;
    if (!serverMapped) {
        step.entry = step.before;
        step.note = QCoreApplication::translate("SyncPlan", "%1: the server's card could not be read; left alone").arg(server.href);
        return step;
    }
    const FieldMerge fields = mergeFields(entry, local, *serverMapped, bookChanged, input);
    if (!fetched && !fields.send.isEmpty())
        return awaitingCard(*entry);
    const bool bookMoves = !sameFields(fields.merged, local);
    PersonRecord target = bookMoves ? recordFrom(fields.merged) : local;
    if (bookMoves && target.key() != local.key() && takenKeys.contains(target.key())) {
        target = madeUnique(target, takenKeys);
        step.note = QCoreApplication::translate("SyncPlan", "%1: the server's name is taken in the book; kept as \"%2\"").arg(local.key(), target.key());
    }
    if (!sameFields(target, local) || target.FullName != local.FullName)
        step.book = BookChange{BookChange::Update, local.key(), local, target};
    if (!fields.send.isEmpty()) {
        const QByteArray card = CardText::patch(server.card, fields.merged, fields.send, input.newUid());
        step.server = ServerChange{ServerChange::Update, server.href, server.etag, card};
        step.entry = entryFor(target, server.href, server.etag, card, book.slot);
    } else {
        step.entry = entryFor(target, server.href, server.etag, valuesOf(serverMapped),
                              fetched ? CardText::uid(server.card) : entry->uid, book.slot);
    }
    if (!fields.conflicts.isEmpty())
        step.conflict = Conflict{local.key(), local, fields.conflicts, fields.outside};
    return step;
}

// A person of the book and a card of the server that became one: the book's persons by key,
// the server's cards by href.
struct Pairing {
    const SyncEntry *entry = nullptr;
    const BookPerson *book = nullptr;
    const ServerCard *server = nullptr;
};

class Pairer
{
public:
    explicit Pairer(const Input &in);
    void pairKnown();
    void pairRenamed();
    void pairUnknownCards();
    void pairNewInBook();
    [[nodiscard]] const QList<Pairing> &pairings() const { return m_pairings; }
    [[nodiscard]] Step decide(const Pairing &p, const QSet<QString> &taken, Plan &plan) const;

private:
    [[nodiscard]] const BookPerson *renamedInSlot(const SyncEntry &entry) const;
    [[nodiscard]] const BookPerson *bookFor(const ServerCard &card) const;

    const Input &m_input;
    QHash<QString, const BookPerson *> m_bookByKey;
    QHash<int, const BookPerson *> m_bookBySlot;
    QHash<QString, const ServerCard *> m_serverByHref;
    // The pending cards by href, UID and key, and the keys the history renamed by their old key,
    // so that a large listing finds each card's own without a search through all of them.
    QMultiHash<QString, qsizetype> m_pendingByHref, m_pendingByUid, m_pendingByKey;
    QMultiHash<QString, QString> m_renamedTo;
    QSet<QString> m_usedKeys, m_usedHrefs;
    QList<Pairing> m_pairings;
};

Pairer::Pairer(const Input &in)
    : m_input(in)
{
    m_bookByKey.reserve(m_input.book.size());
    m_bookBySlot.reserve(m_input.book.size());
    m_serverByHref.reserve(m_input.server.size());
    m_usedKeys.reserve(m_input.book.size());
    m_usedHrefs.reserve(m_input.server.size() + m_input.state.entries.size());
    m_pairings.reserve(m_input.state.entries.size() + m_input.server.size() + m_input.book.size());
    for (const BookPerson &person : m_input.book) {
        m_bookByKey.insert(person.record.key(), &person);
        if (!m_bookBySlot.contains(person.slot))
            m_bookBySlot.insert(person.slot, &person);
    }
    for (const ServerCard &card : m_input.server)
        m_serverByHref.insert(card.href, &card);
    for (qsizetype i = 0; i < m_input.state.pending.size(); ++i) {
        const PendingCard &pending = m_input.state.pending.at(i);
        m_pendingByHref.insert(pending.href, i);
        if (!pending.uid.isEmpty())
            m_pendingByUid.insert(pending.uid, i);
        m_pendingByKey.insert(pending.key, i);
    }
    if (m_input.history) {
        for (auto it = m_input.history->renamedFrom.cbegin(); it != m_input.history->renamedFrom.cend(); ++it)
            m_renamedTo.insert(it.value(), it.key());
    }
    for (const SyncEntry &entry : m_input.state.entries) {
        if (m_bookByKey.contains(entry.key))
            m_usedKeys.insert(entry.key);
    }
}

// Persons synced before, found again by key and href.
void Pairer::pairKnown()
{
    for (const SyncEntry &entry : m_input.state.entries) {
        Pairing p{&entry, m_bookByKey.value(entry.key), m_serverByHref.value(entry.href)};
        if (p.server)
            m_usedHrefs.insert(entry.href);
        m_pairings.append(p);
    }
}

// A person renamed in the book: the history names the key it had. A book without a known
// history: a new key in the slot the lost key had, sharing a name and another field with it,
// so that a person removed and a new one added in its place is not taken for a rename (which
// would give the new person the old one's card). Without this a rename would delete the card,
// and all the book does not hold.
const BookPerson *Pairer::renamedInSlot(const SyncEntry &entry) const
{
    if (m_input.history) {
        for (const QString &key : m_renamedTo.values(entry.key)) {
            if (m_bookByKey.contains(key) && !m_usedKeys.contains(key))
                return m_bookByKey.value(key);
        }
        return nullptr;
    }
    const BookPerson *person = m_bookBySlot.value(entry.slot);
    if (!person || m_usedKeys.contains(person->record.key()))
        return nullptr;
    const std::optional<PersonRecord> &base = entry.base;
    if (!base)
        return nullptr;
    bool name = false, other = false;
    for (Member m : CardText::mappedFields()) {
        const bool shared = !exportText(person->record.*m).isEmpty() && base.value().*m == person->record.*m;
        (m == &PersonRecord::LastName || m == &PersonRecord::FirstName ? name : other) |= shared;
    }
    return name && other ? person : nullptr;
}

void Pairer::pairRenamed()
{
    for (Pairing &p : m_pairings) {
        if (p.book)
            continue;
        p.book = renamedInSlot(*p.entry);
        if (p.book)
            m_usedKeys.insert(p.book->record.key());
    }
}

// A card the state does not know: created by a cut sync (found by its href or UID, wherever
// the server stored it), else a person of the same key.
const BookPerson *Pairer::bookFor(const ServerCard &card) const
{
    const QString cardUid = CardText::uid(card.card);
    QList<qsizetype> candidates = m_pendingByHref.values(card.href);
    if (!cardUid.isEmpty())
        candidates += m_pendingByUid.values(cardUid);
    std::sort(candidates.begin(), candidates.end());
    for (qsizetype i : std::as_const(candidates)) {
        const PendingCard &pending = m_input.state.pending.at(i);
        if (m_bookByKey.contains(pending.key) && !m_usedKeys.contains(pending.key))
            return m_bookByKey.value(pending.key);
    }
    const std::optional<PersonRecord> mapped = CardText::mapped(card.card);
    const QString key = mapped ? mapped->key() : QString();
    return mapped && m_bookByKey.contains(key) && !m_usedKeys.contains(key) ? m_bookByKey.value(key) : nullptr;
}

void Pairer::pairUnknownCards()
{
    QList<const ServerCard *> newCards;
    for (const ServerCard &card : m_input.server) {
        if (m_usedHrefs.contains(card.href))
            continue;
        m_usedHrefs.insert(card.href);
        if (const BookPerson *book = bookFor(card)) {
            m_usedKeys.insert(book->record.key());
            m_pairings.append({nullptr, book, &card});
        } else {
            newCards.append(&card);
        }
    }
    for (const ServerCard *card : std::as_const(newCards))
        m_pairings.append({nullptr, nullptr, card});
}

// Persons of the book the server has no card for.
void Pairer::pairNewInBook()
{
    for (const BookPerson &person : m_input.book) {
        if (m_usedKeys.contains(person.record.key()))
            continue;
        m_usedKeys.insert(person.record.key());
        m_pairings.append({nullptr, &person, nullptr});
    }
}

Step Pairer::decide(const Pairing &p, const QSet<QString> &taken, Plan &plan) const
{
    if (!p.book && p.server && !p.entry)
        return newInBook(*p.server, 0);
    if (p.book && !p.server && !p.entry) {
        // A create a cut sync began goes where it was meant to go.
        QString href, uid;
        QList<qsizetype> mine = m_pendingByKey.values(p.book->record.key());
        std::sort(mine.begin(), mine.end());
        for (qsizetype i : std::as_const(mine)) {
            const PendingCard &pending = m_input.state.pending.at(i);
            if (!m_serverByHref.contains(pending.href)) {
                href = pending.href;
                uid = pending.uid;
            }
        }
        if (uid.isEmpty()) {
            uid = m_input.newUid();
            href = m_input.collectionPath + uid + QLatin1String(".vcf");
        }
        plan.pending.append({p.book->record.key(), href, uid});
        return newOnServer(*p.book, href, uid, m_input);
    }
    return merge(p.entry, p.book, p.server, taken, m_input);
}

// Keys the book keeps: those of persons whose key no step changes.
QSet<QString> keptKeys(const QList<Pairing> &pairings)
{
    QSet<QString> taken;
    taken.reserve(pairings.size());
    for (const Pairing &p : pairings) {
        if (p.book)
            taken.insert(p.book->record.key());
    }
    return taken;
}

// A card coming into the book under a key it already holds is kept beside it.
void keepKeyUnique(Step &step, const QSet<QString> &taken)
{
    if (!step.book || step.book->kind != BookChange::Add || !taken.contains(step.book->after.key()))
        return;
    const QString key = step.book->after.key();
    step.book->after = madeUnique(step.book->after, taken);
    const SyncEntry &e = *step.entry;
    step.entry = entryFor(step.book->after, e.href, e.etag, e.base, e.uid, 0);
    step.note = QCoreApplication::translate("SyncPlan", "%1: the book holds this key already; the server's card was added as \"%2\"")
                    .arg(key, step.book->after.key());
}

void takeKeys(const Step &step, QSet<QString> &taken)
{
    if (!step.book)
        return;
    taken.remove(step.book->key);
    if (step.book->kind != BookChange::Remove)
        taken.insert(step.book->after.key());
}

// The history's entries since the last sync, oldest first, as the plan reads them: each key
// followed through renames to the key it had at the last sync.
class FactsBuilder
{
public:
    explicit FactsBuilder(const HistoryFacts &earlier)
        : m_facts(earlier)
    {
    }

    void apply(const HistoryEntry &entry)
    {
        // One slot written, its key changed: a rename (an Edit, or the Undo of one).
        if (entry.before.size() == 1 && entry.after.size() == 1 && entry.before.first().key() != entry.after.first().key()) {
            renamed(entry.before.first(), entry.after.first());
            return;
        }
        QHash<QString, const PersonRecord *> beforeByKey, afterByKey;
        for (const PersonRecord &person : entry.before)
            beforeByKey.insert(person.key(), &person);
        for (const PersonRecord &person : entry.after)
            afterByKey.insert(person.key(), &person);
        for (const PersonRecord &person : entry.before) {
            if (const PersonRecord *now = afterByKey.value(person.key()))
                m_facts.changed[now->key()] |= changedFields(person, *now);
            else
                removed(person.key());
        }
        for (const PersonRecord &person : entry.after) {
            if (!beforeByKey.contains(person.key()))
                added(person.key());
        }
    }

    [[nodiscard]] const HistoryFacts &facts() const { return m_facts; }

private:
    static QSet<QString> changedFields(const PersonRecord &a, const PersonRecord &b)
    {
        QSet<QString> fields;
        for (Member m : CardText::mappedFields()) {
            if (a.*m != b.*m)
                fields.insert(CardText::fieldName(m));
        }
        return fields;
    }

    [[nodiscard]] QString original(const QString &key) const { return m_facts.renamedFrom.value(key, key); }

    void renamed(const PersonRecord &from, const PersonRecord &to)
    {
        const QString was = original(from.key());
        m_facts.renamedFrom.remove(from.key());
        const QSet<QString> fields = m_facts.changed.take(from.key()) | changedFields(from, to);
        m_facts.changed.insert(to.key(), fields);
        if (was != to.key())
            m_facts.renamedFrom.insert(to.key(), was);
    }

    void removed(const QString &key)
    {
        m_facts.removed.insert(original(key));
        m_facts.renamedFrom.remove(key);
        m_facts.changed.remove(key);
    }

    // Added, or put back: every field it holds is the user's.
    void added(const QString &key)
    {
        m_facts.removed.remove(key);
        QSet<QString> &fields = m_facts.changed[key];
        for (Member m : CardText::mappedFields())
            fields.insert(CardText::fieldName(m));
    }

    HistoryFacts m_facts;
};

} // namespace

HistoryFacts historyFacts(const QList<HistoryEntry> &entries, const HistoryFacts &earlier)
{
    FactsBuilder builder(earlier);
    for (const HistoryEntry &entry : entries) {
        if (entry.kind != HistoryCommand::Sync)
            builder.apply(entry);
    }
    return builder.facts();
}

bool isMassRemoval(qsizetype removals, qsizetype synchronized)
{
    return removals > 1 && removals * 2 > synchronized;
}

QByteArray slotHash(const PersonRecord &person)
{
    return Sha256::hex(encodePerson(person));
}

Step merge(const SyncEntry *entry, const BookPerson *book, const ServerCard *server, const QSet<QString> &takenKeys,
           const Input &input)
{
    const bool serverChanged = server && entry && server->etag != entry->etag && !server->card.isEmpty();
    const bool bookChanged = book && entry && slotHash(book->record) != entry->hash;
    if (!book && !server)
        return Step{{}, {}, {}, entry ? std::optional<SyncEntry>(*entry) : std::nullopt, {}, {}}; // gone on both sides: forgotten
    if (!book)
        return missingInBook(entry, *server, input, serverChanged);
    if (!server)
        return missingOnServer(entry, *book, input, bookChanged);
    if (entry && !bookChanged && !serverChanged) {
        // The common case, decided without reading a card.
        Step step{{}, {}, *entry, *entry, {}, {}};
        step.entry->etag = server->etag;
        step.entry->slot = book->slot;
        return step;
    }
    return mergeBoth(entry, *book, *server, bookChanged, takenKeys, input);
}

Plan make(const Input &input)
{
    Plan plan;
    Pairer pairer(input);
    pairer.pairKnown();
    pairer.pairRenamed();
    pairer.pairUnknownCards();
    pairer.pairNewInBook();
    QSet<QString> taken = keptKeys(pairer.pairings());
    plan.steps.reserve(pairer.pairings().size());
    for (const Pairing &p : pairer.pairings()) {
        Step step = pairer.decide(p, taken, plan);
        keepKeyUnique(step, taken);
        takeKeys(step, taken);
        if (step.needsCard)
            plan.fetch.append(step.entry->href);
        else if (!step.book && !step.server && step.entry && step.before && step.note.isEmpty() && !step.conflict)
            ++plan.unchanged;
        plan.steps.append(std::move(step));
    }
    return plan;
}

} // namespace SyncPlan
