#include "syncplan.h"

#include "cardtext.h"

#include "exchange/exchangeperson.h"

#include <QCoreApplication>
#include <QCryptographicHash>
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

QMap<QString, QString> deviations(const PersonRecord &book, const QByteArray &card)
{
    QMap<QString, QString> result;
    const std::optional<PersonRecord> mapped = CardText::mapped(card);
    for (Member m : CardText::mappedFields()) {
        if (!mapped || mapped.value().*m != book.*m)
            result.insert(CardText::fieldName(m), book.*m);
    }
    return result;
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
// first name, within the field's width.
PersonRecord madeUnique(const PersonRecord &person, const QSet<QString> &taken)
{
    for (int n = 2;; ++n) {
        PersonRecord fields = person;
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        QString first = exportText(person.FirstName);
        first = first.left(qMax<qsizetype>(0, BookFormat::FirstName.size - suffix.size())) + suffix;
        fields.FirstName = first;
        const PersonRecord candidate = recordFrom(fields);
        if (!taken.contains(candidate.key()))
            return candidate;
    }
}

SyncEntry entryFor(const PersonRecord &book, const QString &href, const QString &etag, const QByteArray &card, int slot)
{
    return {book.key(), href, etag, CardText::uid(card), slotHash(book), card, slot, deviations(book, card)};
}

Step newInBook(const ServerCard &server, int slot)
{
    Step step;
    const std::optional<PersonRecord> mapped = CardText::mapped(server.card);
    if (!mapped) {
        step.note = QCoreApplication::translate("SyncPlan", "%1: the server's card could not be read; left alone").arg(server.href);
        return step;
    }
    step.book = BookChange{BookChange::Add, {}, {}, *mapped};
    step.entry = entryFor(*mapped, server.href, server.etag, server.card, slot);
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

} // namespace

QByteArray slotHash(const PersonRecord &person)
{
    return QCryptographicHash::hash(encodePerson(person), QCryptographicHash::Sha256).toHex();
}

Step merge(const SyncEntry *entry, const BookPerson *book, const ServerCard *server, const QSet<QString> &takenKeys,
           const Input &input)
{
    Step step;
    if (entry)
        step.before = *entry;
    const QByteArray serverText = server ? (server->card.isEmpty() && entry ? entry->card : server->card) : QByteArray();
    const bool serverChanged = server && entry && server->etag != entry->etag && !server->card.isEmpty();
    const bool bookChanged = book && entry && slotHash(book->record) != entry->hash;

    if (!book && !server)
        return step; // gone on both sides: forgotten
    if (!book) {
        if (entry && !serverChanged) {
            step.server = ServerChange{ServerChange::Delete, server->href, server->etag, {}};
            return step;
        }
        // Removed in the book but changed on the server (or never seen): the card comes back.
        Step back = newInBook(*server, 0);
        back.before = step.before;
        if (entry && back.book)
            back.note = QCoreApplication::translate("SyncPlan", "%1: removed in the book but changed on the server; kept").arg(back.book->after.key());
        return back;
    }
    if (!server) {
        if (!entry)
            return newOnServer(*book, input.collectionPath + input.newUid() + QLatin1String(".vcf"), {}, input);
        if (!bookChanged) {
            step.book = BookChange{BookChange::Remove, book->record.key(), book->record, {}};
            return step;
        }
        // Removed on the server but changed in the book: sent again, as the book has it.
        const std::optional<PersonRecord> base = CardText::mapped(entry->card);
        QList<Member> fields;
        for (Member m : CardText::mappedFields()) {
            if (!base || base.value().*m != book->record.*m)
                fields.append(m);
        }
        const QString uid = entry->uid.isEmpty() ? input.newUid() : entry->uid;
        const QByteArray card = CardText::patch(entry->card, book->record, fields, uid);
        step.server = ServerChange{ServerChange::Create, entry->href, {}, card};
        step.entry = entryFor(book->record, entry->href, {}, card, book->slot);
        step.note = QCoreApplication::translate("SyncPlan", "%1: removed on the server but changed in the book; sent again").arg(book->record.key());
        return step;
    }

    // The common case, decided without reading a card.
    if (entry && !bookChanged && !serverChanged) {
        step.entry = *entry;
        step.entry->etag = server->etag;
        step.entry->slot = book->slot;
        return step;
    }
    const PersonRecord &local = book->record;
    const std::optional<PersonRecord> serverMapped = CardText::mapped(serverText);
    if (!serverMapped) {
        step.entry = entry ? std::optional<SyncEntry>(*entry) : std::nullopt;
        step.note = QCoreApplication::translate("SyncPlan", "%1: the server's card could not be read; left alone").arg(server->href);
        return step;
    }
    const std::optional<PersonRecord> cardBase = entry ? CardText::mapped(entry->card) : std::nullopt;
    const PersonRecord localBase = cardBase ? bookBase(*entry, *cardBase) : PersonRecord();
    PersonRecord merged = local;
    QList<Member> send;
    QStringList conflicts;
    for (Member m : CardText::mappedFields()) {
        const QString &mine = local.*m;
        const QString &theirs = serverMapped.value().*m;
        bool mineChanged, theirsChanged;
        if (cardBase) {
            mineChanged = bookChanged && mine != localBase.*m;
            theirsChanged = theirs != cardBase.value().*m;
        } else {
            // Two sides met for the first time: an empty field takes the other side's value.
            mineChanged = exportText(theirs).isEmpty() && mine != theirs;
            theirsChanged = !mineChanged && mine != theirs;
            if (theirsChanged && !exportText(mine).isEmpty() && !exportText(theirs).isEmpty()) {
                mineChanged = true;
            }
        }
        if (mineChanged && theirsChanged && mine != theirs) {
            merged.*m = theirs;
            conflicts.append(fieldLabel(m));
        } else if (mineChanged) {
            merged.*m = mine;
            if (mine != theirs)
                send.append(m);
        } else if (theirsChanged) {
            merged.*m = theirs;
        }
    }
    const bool bookMoves = !sameFields(merged, local);
    PersonRecord target = bookMoves ? recordFrom(merged) : local;
    if (bookMoves && target.key() != local.key() && takenKeys.contains(target.key())) {
        target = madeUnique(target, takenKeys);
        step.note = QCoreApplication::translate("SyncPlan", "%1: the server's name is taken in the book; kept as \"%2\"").arg(local.key(), target.key());
    }
    if (!sameFields(target, local) || target.FullName != local.FullName)
        step.book = BookChange{BookChange::Update, local.key(), local, target};
    QByteArray card = serverText;
    if (!send.isEmpty()) {
        card = CardText::patch(serverText, merged, send, input.newUid());
        step.server = ServerChange{ServerChange::Update, server->href, server->etag, card};
    }
    step.entry = entryFor(target, server->href, server->etag, card, book->slot);
    if (!conflicts.isEmpty())
        step.conflict = Conflict{local.key(), local, conflicts};
    return step;
}

Plan make(const Input &input)
{
    Plan plan;
    QHash<QString, const BookPerson *> bookByKey;
    for (const BookPerson &person : input.book)
        bookByKey.insert(person.record.key(), &person);
    QHash<QString, const ServerCard *> serverByHref;
    for (const ServerCard &card : input.server)
        serverByHref.insert(card.href, &card);
    QSet<QString> usedKeys, usedHrefs;
    for (const SyncEntry &entry : input.state.entries) {
        if (bookByKey.contains(entry.key))
            usedKeys.insert(entry.key);
    }

    struct Pairing {
        const SyncEntry *entry = nullptr;
        const BookPerson *book = nullptr;
        const ServerCard *server = nullptr;
    };
    QList<Pairing> pairings;
    // Persons synced before, found again by key and href.
    for (const SyncEntry &entry : input.state.entries) {
        Pairing p{&entry, bookByKey.value(entry.key), serverByHref.value(entry.href)};
        if (p.server)
            usedHrefs.insert(entry.href);
        pairings.append(p);
    }
    // A person renamed in the book: a new key in the slot the lost key had, sharing a field
    // with it. Without this a rename would delete the card, and all the book does not hold.
    QHash<int, const BookPerson *> bookBySlot;
    for (const BookPerson &person : input.book)
        bookBySlot.insert(person.slot, &person);
    for (Pairing &p : pairings) {
        if (p.book)
            continue;
        const BookPerson *found = bookBySlot.value(p.entry->slot);
        if (!found || usedKeys.contains(found->record.key()))
            continue;
        const BookPerson &person = *found;
        const std::optional<PersonRecord> base = CardText::mapped(p.entry->card);
        bool shares = false;
        for (Member m : CardText::mappedFields())
            shares = shares || (base && !exportText(person.record.*m).isEmpty() && base.value().*m == person.record.*m);
        if (shares) {
            p.book = &person;
            usedKeys.insert(person.record.key());
        }
    }
    // Cards the server lists that the state does not know: a card created by a cut sync
    // (found by its href or UID), else a person of the same key, else a new person.
    QHash<QString, const ServerCard *> unpairedByKey;
    QList<const ServerCard *> newCards;
    // The pending cards by href, UID and key, so that each card and person finds its own
    // without a search through all of them.
    QMultiHash<QString, qsizetype> pendingByHref, pendingByUid, pendingByKey;
    for (qsizetype i = 0; i < input.state.pending.size(); ++i) {
        const PendingCard &pending = input.state.pending.at(i);
        pendingByHref.insert(pending.href, i);
        if (!pending.uid.isEmpty())
            pendingByUid.insert(pending.uid, i);
        pendingByKey.insert(pending.key, i);
    }
    for (const ServerCard &card : input.server) {
        if (usedHrefs.contains(card.href))
            continue;
        const QString cardUid = CardText::uid(card.card);
        const BookPerson *book = nullptr;
        QList<qsizetype> candidates = pendingByHref.values(card.href);
        if (!cardUid.isEmpty())
            candidates += pendingByUid.values(cardUid);
        std::sort(candidates.begin(), candidates.end());
        for (qsizetype i : std::as_const(candidates)) {
            const PendingCard &pending = input.state.pending.at(i);
            if (bookByKey.contains(pending.key) && !usedKeys.contains(pending.key))
                book = bookByKey.value(pending.key);
        }
        if (!book) {
            const std::optional<PersonRecord> mapped = CardText::mapped(card.card);
            const QString key = mapped ? mapped->key() : QString();
            if (mapped && bookByKey.contains(key) && !usedKeys.contains(key))
                book = bookByKey.value(key);
        }
        usedHrefs.insert(card.href);
        if (book) {
            usedKeys.insert(book->record.key());
            pairings.append({nullptr, book, &card});
        } else {
            newCards.append(&card);
        }
    }
    for (const ServerCard *card : std::as_const(newCards))
        pairings.append({nullptr, nullptr, card});
    // Persons of the book the server has no card for.
    for (const BookPerson &person : input.book) {
        if (usedKeys.contains(person.record.key()))
            continue;
        usedKeys.insert(person.record.key());
        pairings.append({nullptr, &person, nullptr});
    }

    // Keys the book keeps: those of persons whose key no step changes.
    QSet<QString> taken;
    for (const Pairing &p : std::as_const(pairings)) {
        if (p.book)
            taken.insert(p.book->record.key());
    }
    for (const Pairing &p : std::as_const(pairings)) {
        // The other persons' keys: this person's own is taken out for the merge only.
        const bool own = p.book && taken.remove(p.book->record.key());
        Step step;
        if (!p.book && p.server && !p.entry) {
            step = newInBook(*p.server, 0);
        } else if (p.book && !p.server && !p.entry) {
            QString href, uid;
            QList<qsizetype> mine = pendingByKey.values(p.book->record.key());
            std::sort(mine.begin(), mine.end());
            for (qsizetype i : std::as_const(mine)) {
                const PendingCard &pending = input.state.pending.at(i);
                if (!serverByHref.contains(pending.href)) {
                    href = pending.href;
                    uid = pending.uid;
                }
            }
            if (uid.isEmpty()) {
                uid = input.newUid();
                href = input.collectionPath + uid + QLatin1String(".vcf");
            }
            step = newOnServer(*p.book, href, uid, input);
            plan.pending.append({p.book->record.key(), href, uid});
        } else {
            step = merge(p.entry, p.book, p.server, taken, input);
        }
        if (own)
            taken.insert(p.book->record.key());
        // A card coming into the book under a key it already holds is kept beside it.
        if (step.book && step.book->kind == BookChange::Add && taken.contains(step.book->after.key())) {
            const QString key = step.book->after.key();
            step.book->after = madeUnique(step.book->after, taken);
            const SyncEntry &e = *step.entry;
            step.entry = entryFor(step.book->after, e.href, e.etag, e.card, 0);
            step.note = QCoreApplication::translate("SyncPlan", "%1: the book holds this key already; the server's card was added as \"%2\"")
                            .arg(key, step.book->after.key());
        }
        if (step.book && step.book->kind != BookChange::Remove) {
            taken.remove(step.book->key);
            taken.insert(step.book->after.key());
        } else if (step.book) {
            taken.remove(step.book->key);
        }
        if (!step.book && !step.server && step.entry && step.before && step.note.isEmpty() && !step.conflict)
            ++plan.unchanged;
        plan.steps.append(step);
    }
    return plan;
}

} // namespace SyncPlan
