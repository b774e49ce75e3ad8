// The sync's decisions as a table: the book, the state and the server's listing in, what
// changes on each side out. No network.

#include "sync/cardtext.h"
#include "sync/syncplan.h"

#include "exchange/exchangeperson.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace SyncPlan;

namespace {

// Builds the record by passing an ExchangePerson through fitPerson, the same way an imported
// person is built, rather than filling a PersonRecord directly. The list of changes that fitPerson
// reports is thrown away.
PersonRecord rec(const QString &last, const QString &first, const QString &email = {}, const QString &telephone = {})
{
    ExchangePerson p;
    p.values.LastName = last;
    p.values.FirstName = first;
    p.values.Email = email;
    p.values.Telephone = telephone;
    QStringList changes;
    return fitPerson(p, changes);
}

// The UID is "uid-" followed by the lower-cased last name, so Lovelace gives "uid-lovelace", the
// UID the pending rows name. Every card of one last name therefore carries the same UID.
QByteArray cardOf(const PersonRecord &person, const QByteArray &extra = {})
{
    QByteArray text = CardText::newCard(person, {}, QStringLiteral("uid-") + QString(exportText(person.LastName)).toLower());
    // Puts `extra` just before the last END:VCARD, so it must be made of whole property lines,
    // each ending in CRLF, such as "ORG:Engines\r\n".
    text.insert(text.lastIndexOf("END:VCARD"), extra);
    return text;
}

// The cards the server holds unchanged since the last sync, by UID: what the sync fetches
// where the plan needs a card's text, with a property of its own that shows the text sent was
// the one fetched.
QHash<QString, QByteArray> &unchangedCards()
{
    // A function-local static, so it is shared by every row and every test in the process. Each
    // call to agreed() adds or replaces the entry for one UID, and nothing ever clears it.
    static QHash<QString, QByteArray> cards;
    return cards;
}

// The state of two sides that agreed on `person` with card `card` at a.vcf, etag "1".
SyncEntry agreed(const PersonRecord &person, const QByteArray &card, const QString &href = QStringLiteral("/c/a.vcf"), int slot = 1)
{
    // Stores a copy of the card with an X-FETCHED:yes line added. When planned() hands this copy
    // to the plan, a server update whose text holds that line shows that the patch was built on
    // the fetched card.
    unchangedCards().insert(CardText::uid(card), QByteArray(card).replace("END:VCARD", "X-FETCHED:yes\r\nEND:VCARD"));
    // The fields are the person's key, the href, etag "1", the card's UID, the slot hash of the
    // person and the mapped values as the base. The card must map, because mapped() is
    // dereferenced without a check.
    return {person.key(), href, QStringLiteral("\"1\""), CardText::uid(card), slotHash(person),
            CardText::mappedValues(*CardText::mapped(card)), slot, {}};
}

// Turns each step into at most three lines, in the order book change, server change, conflict. The
// rows' expected lists compare against this order.
QStringList describe(const Plan &plan)
{
    QStringList lines;
    for (const Step &step : plan.steps) {
        // Both arrays are indexed by the change's kind, so they depend on the enum values running
        // Add/Create, Update, then Remove/Delete from zero.
        static const char *const bookKinds[] = {"Add", "Update", "Remove"};
        static const char *const serverKinds[] = {"Create", "Update", "Delete"};
        if (step.book)
            lines.append(QStringLiteral("book %1 %2").arg(QLatin1String(bookKinds[step.book->kind]),
                                                          step.book->kind == BookChange::Remove ? step.book->key : step.book->after.key()));
        if (step.server)
            lines.append(QStringLiteral("server %1 %2").arg(QLatin1String(serverKinds[step.server->kind]),
                                                            step.server->kind == ServerChange::Create && step.entry ? step.entry->key : step.server->href));
        if (step.conflict) {
            QStringList fields;
            for (CardText::Member m : step.conflict->fields)
                fields.append(fieldLabel(m));
            lines.append(QStringLiteral("conflict %1: %2").arg(step.conflict->key, fields.join(QLatin1String(", "))));
        }
    }
    // The count is left out at zero. That is why the "removed on both" row expects an empty list.
    if (plan.unchanged > 0)
        lines.append(QStringLiteral("unchanged %1").arg(plan.unchanged));
    return lines;
}

// The plan as the sync makes it: where it needs the text of a card unchanged on the server
// (the state keeps none), the card is fetched and the plan made again. The fetches come
// first in the description.
QStringList planned(Input input, Plan *result = nullptr)
{
    // Makes a plan once. If that plan asks for cards, the fetched text is filled into the input
    // and the plan is made again, so the second plan is the one described.
    Plan plan = make(input);
    QStringList lines;
    if (!plan.fetch.isEmpty()) {
        for (const QString &href : std::as_const(plan.fetch)) {
            lines.append(QStringLiteral("fetch %1").arg(href));
            // The state entry with the fetched href gives the UID under which agreed() stored the
            // card's text.
            const auto entry = std::find_if(input.state.entries.cbegin(), input.state.entries.cend(),
                                            [&](const SyncEntry &e) { return e.href == href; });
            // A listing at that href gets text only when the state has an entry for it; otherwise
            // its text stays empty.
            for (ServerCard &card : input.server) {
                if (card.href == href && entry != input.state.entries.cend())
                    card.card = unchangedCards().value(entry->uid);
            }
        }
        // The second plan works from the fetched text, so a server update can patch that text
        // instead of building a new card.
        plan = make(input);
        for (const Step &step : std::as_const(plan.steps)) {
            // Records for each server update whether it was patched from the fetched card. A card
            // built any other way shows up as "ANOTHER CARD PATCHED" and fails the row.
            if (step.server && step.server->kind == ServerChange::Update)
                lines.append(step.server->card.contains("X-FETCHED:yes") ? QStringLiteral("the fetched card patched")
                                                                         : QStringLiteral("ANOTHER CARD PATCHED"));
        }
        // A plan that still asks for cards after they were supplied would fetch in a loop, so this
        // adds a line that no expected list holds.
        if (!plan.fetch.isEmpty())
            lines.append(QStringLiteral("FETCHED TWICE"));
    }
    if (result)
        *result = plan;
    // Fetch lines and patch checks come before the steps. For example, "changed in the book" gives
    // fetch, then the fetched card patched, then server Update.
    return lines + describe(plan);
}

} // namespace

// These declarations let the list and struct types serve as QTest data columns read back with
// QFETCH.
Q_DECLARE_METATYPE(QList<BookPerson>)
Q_DECLARE_METATYPE(QList<SyncEntry>)
Q_DECLARE_METATYPE(QList<PendingCard>)
Q_DECLARE_METATYPE(QList<ServerCard>)
Q_DECLARE_METATYPE(HistoryFacts)

class TestSyncPlan : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot fills the rows that the slot of the same name reads with QFETCH.
    void decides_data();
    void decides();
    void decidesFromTheHistory_data();
    void decidesFromTheHistory();
    void historyFactsFollowTheCommands();
    void massRemoval_data();
    void massRemoval();
    void mergedCardKeepsWhatTheBookCannotHold();
    void sameFieldConflictKeepsTheServersValue();
    void unspelledNamesAreToldApart_data();
    void unspelledNamesAreToldApart();
    void aToldApartNameStaysAtTheNextSync();
    void slotHashIsTheOneEarlierStatesHold();
};

void TestSyncPlan::decides_data()
{
    QTest::addColumn<QList<BookPerson>>("book");
    QTest::addColumn<QList<SyncEntry>>("state");
    QTest::addColumn<QList<PendingCard>>("pending");
    QTest::addColumn<QList<ServerCard>>("server");
    QTest::addColumn<QStringList>("expected");

    const PersonRecord ada = rec("Lovelace", "Ada", "ada@example.org", "111");
    // The ORG line makes the agreed card differ from a plain cardOf(ada). The rows that patch it
    // show that such a line survives in the fetched text.
    const QByteArray adaCard = cardOf(ada, "ORG:Engines\r\n");
    // Also registers adaCard, with its X-FETCHED line, under "uid-lovelace" for planned() to hand
    // out.
    const SyncEntry adaSynced = agreed(ada, adaCard);
    const PersonRecord adaNewMail = rec("Lovelace", "Ada", "ada@new.example", "111");
    const PersonRecord adaNewPhone = rec("Lovelace", "Ada", "ada@example.org", "999");
    const QByteArray phoneChanged = QByteArray(adaCard).replace("TEL:111", "TEL:999");
    const QByteArray mailChangedThere = QByteArray(adaCard).replace("ada@example.org", "ada@phone.example");
    const PersonRecord grace = rec("Hopper", "Grace");
    const QByteArray graceCard = cardOf(grace);
    const QString a = QStringLiteral("/c/a.vcf");
    // Etag "1" matches the state's, and the listing carries no text, as the server looks when a
    // card has not changed since the last sync.
    const auto unchangedThere = QList<ServerCard>{{a, "\"1\"", {}}};
    // Etag "2" differs from the state's, so the card counts as changed on the server and its text
    // comes with the listing.
    const auto changedThere = [&](const QByteArray &text) { return QList<ServerCard>{{a, "\"2\"", text}}; };

    QTest::newRow("nothing changed") << QList<BookPerson>{{1, ada}} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{}
                                     << unchangedThere << QStringList{"unchanged 1"};
    QTest::newRow("new in the book") << QList<BookPerson>{{1, ada}} << QList<SyncEntry>{} << QList<PendingCard>{}
                                     << QList<ServerCard>{} << QStringList{"server Create Lovelace, Ada"};
    QTest::newRow("new on the server") << QList<BookPerson>{} << QList<SyncEntry>{} << QList<PendingCard>{}
                                       << QList<ServerCard>{{"/c/g.vcf", "\"1\"", graceCard}} << QStringList{"book Add Hopper, Grace"};
    // The state keeps no card text, so patching a change made in the book first needs the card to
    // be fetched.
    QTest::newRow("changed in the book") << QList<BookPerson>{{1, adaNewMail}} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{}
                                         << unchangedThere
                                         << QStringList{"fetch /c/a.vcf", "the fetched card patched", "server Update /c/a.vcf"};
    // A state whose card could not be read has no base: the card is fetched, and the two sides
    // meet as on a first sync.
    SyncEntry adaWithoutBase = adaSynced;
    // With no base, neither side can be told apart as the changed one. The e-mail then differs as
    // on a first sync, so it becomes a conflict and the book takes the server's value.
    adaWithoutBase.base.reset();
    QTest::newRow("changed in the book, no base kept")
        << QList<BookPerson>{{1, adaNewMail}} << QList<SyncEntry>{adaWithoutBase} << QList<PendingCard>{} << unchangedThere
        << QStringList{"fetch /c/a.vcf", "book Update Lovelace, Ada", "conflict Lovelace, Ada: e-mail"};
    QTest::newRow("changed on the server") << QList<BookPerson>{{1, ada}} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{}
                                           << changedThere(phoneChanged) << QStringList{"book Update Lovelace, Ada"};
    QTest::newRow("different fields changed on both")
        << QList<BookPerson>{{1, adaNewMail}} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{}
        << changedThere(phoneChanged) << QStringList{"book Update Lovelace, Ada", "server Update /c/a.vcf"};
    QTest::newRow("same field changed on both")
        << QList<BookPerson>{{1, adaNewMail}} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{}
        << changedThere(mailChangedThere) << QStringList{"book Update Lovelace, Ada", "conflict Lovelace, Ada: e-mail"};
    // Both sides reached the same telephone, so nothing is sent and there is no conflict.
    QTest::newRow("same change on both") << QList<BookPerson>{{1, adaNewPhone}} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{}
                                         << changedThere(phoneChanged) << QStringList{"unchanged 1"};
    QTest::newRow("removed in the book") << QList<BookPerson>{} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{}
                                         << unchangedThere << QStringList{"server Delete /c/a.vcf"};
    // A change on the server wins over a removal in the book: the person is added back into the
    // book.
    QTest::newRow("removed in the book, changed on the server")
        << QList<BookPerson>{} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{} << changedThere(phoneChanged)
        << QStringList{"book Add Lovelace, Ada"};
    QTest::newRow("removed on the server") << QList<BookPerson>{{1, ada}} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{}
                                           << QList<ServerCard>{} << QStringList{"book Remove Lovelace, Ada"};
    // A change in the book wins over a removal on the server: the card is created again.
    QTest::newRow("removed on the server, changed in the book")
        << QList<BookPerson>{{1, adaNewMail}} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{} << QList<ServerCard>{}
        << QStringList{"server Create Lovelace, Ada"};
    QTest::newRow("removed on both") << QList<BookPerson>{} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{}
                                     << QList<ServerCard>{} << QStringList{};
    // With no state, the server card that has Ada's key is paired with her, and the e-mail it
    // lacks is sent. Grace has no card, so one is created for her.
    QTest::newRow("first sync pairs by key")
        << QList<BookPerson>{{1, ada}, {2, grace}} << QList<SyncEntry>{} << QList<PendingCard>{}
        << QList<ServerCard>{{a, "\"1\"", cardOf(rec("Lovelace", "Ada", {}, "111"))}}
        << QStringList{"server Update /c/a.vcf", "server Create Hopper, Grace"};
    QTest::newRow("first sync, same field different")
        << QList<BookPerson>{{1, ada}} << QList<SyncEntry>{} << QList<PendingCard>{} << QList<ServerCard>{{a, "\"1\"", mailChangedThere}}
        << QStringList{"book Update Lovelace, Ada", "conflict Lovelace, Ada: e-mail"};
    // A second server card with a key the book already holds is added with " (2)" after it, so
    // each key stays unique in the book.
    QTest::newRow("key taken twice") << QList<BookPerson>{{1, ada}} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{}
                                     << QList<ServerCard>{unchangedThere.first(), {"/c/b.vcf", "\"1\"", cardOf(rec("Lovelace", "Ada", "other@example.org"))}}
                                     << QStringList{"book Add Lovelace, Ada (2)", "unchanged 1"};
    QTest::newRow("renamed in the book keeps its card")
        << QList<BookPerson>{{1, rec("Lovelace", "Augusta Ada", "ada@example.org", "111")}} << QList<SyncEntry>{adaSynced}
        << QList<PendingCard>{} << unchangedThere
        << QStringList{"fetch /c/a.vcf", "the fetched card patched", "server Update /c/a.vcf"};
    const PersonRecord zoe = rec(QStringLiteral("Παπαδοπούλου"), QStringLiteral("Ζωή"));
    const QByteArray zoeCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:z\r\nFN:Ζωή\r\nN:Παπαδοπούλου;Ζωή;;;\r\nEND:VCARD\r\n";
    // Expects no step. The book's record of this name is not sent over the card that the state
    // agreed on.
    QTest::newRow("a shortened copy is not sent")
        << QList<BookPerson>{{1, zoe}} << QList<SyncEntry>{agreed(zoe, zoeCard)} << QList<PendingCard>{} << unchangedThere
        << QStringList{"unchanged 1"};
    // The pending card names "/c/x.vcf", but the server holds it at "/c/y.vcf". The matching UID
    // "uid-lovelace" pairs it with Ada, and since both sides agree, nothing is planned.
    QTest::newRow("a card a cut sync created is found by its UID")
        << QList<BookPerson>{{1, ada}} << QList<SyncEntry>{} << QList<PendingCard>{{ada.key(), "/c/x.vcf", "uid-lovelace"}}
        << QList<ServerCard>{{"/c/y.vcf", "\"1\"", cardOf(ada)}} << QStringList{};
    // The other device renamed Grace's card to a name the book holds: two persons of one key
    // would make both unreachable by key.
    const QString g = QStringLiteral("/c/g.vcf");
    // Grace sits in slot 2, so that Ada keeps slot 1 and each state entry matches its own book
    // slot.
    const SyncEntry graceSynced = agreed(grace, graceCard, g, 2);
    // Grace's card now has Ada's key, so the book updates Grace's slot under "Lovelace, Ada (2)"
    // and Ada stays unchanged.
    QTest::newRow("the server renames a card to a key the book holds")
        << QList<BookPerson>{{1, ada}, {2, grace}} << QList<SyncEntry>{adaSynced, graceSynced} << QList<PendingCard>{}
        << QList<ServerCard>{unchangedThere.first(), {g, "\"2\"", QByteArray(graceCard).replace("N:Hopper;Grace;", "N:Lovelace;Ada;").replace("FN:Grace Hopper", "FN:Ada Lovelace")}}
        << QStringList{"book Update Lovelace, Ada (2)", "unchanged 1"};
    // Ada removed, and a new person of her household added into her slot: not a rename, or
    // Alan would go out under Ada's UID with her photo and notes.
    QTest::newRow("a person removed and a new one added into its slot")
        << QList<BookPerson>{{1, rec("Turing", "Alan", {}, "111")}} << QList<SyncEntry>{adaSynced} << QList<PendingCard>{}
        << unchangedThere << QStringList{"server Delete /c/a.vcf", "server Create Turing, Alan"};
    // The server stored a card a cut sync created under another href, and its name differs
    // there: only its UID tells it is Ada's.
    QTest::newRow("a card a cut sync created, stored elsewhere and renamed, is found by its UID")
        << QList<BookPerson>{{1, ada}} << QList<SyncEntry>{} << QList<PendingCard>{{ada.key(), "/c/x.vcf", "uid-lovelace"}}
        << QList<ServerCard>{{"/c/y.vcf", "\"1\"", cardOf(rec("Lovelace", "Augusta Ada", "ada@example.org", "111"))}}
        << QStringList{"book Update Lovelace, Augusta Ada", "conflict Lovelace, Ada: first name"};
    // A pending create with no card on the server is sent again. The decides() slot checks that it
    // goes to the pending href "/c/x.vcf".
    QTest::newRow("a cut create is sent again where it was meant to go")
        << QList<BookPerson>{{1, ada}} << QList<SyncEntry>{} << QList<PendingCard>{{ada.key(), "/c/x.vcf", "u"}}
        << QList<ServerCard>{} << QStringList{"server Create Lovelace, Ada"};
}

void TestSyncPlan::decides()
{
    QFETCH(QList<BookPerson>, book);
    QFETCH(QList<SyncEntry>, state);
    QFETCH(QList<PendingCard>, pending);
    QFETCH(QList<ServerCard>, server);
    QFETCH(QStringList, expected);
    Input input;
    input.book = book;
    input.state.entries = state;
    input.state.pending = pending;
    input.server = server;
    // New cards are placed under this collection path; the pending row expects "/c/x.vcf" to be
    // reused instead.
    input.collectionPath = QStringLiteral("/c/");
    int uids = 0;
    // A counter gives "new-1", "new-2" and so on, so the UIDs of new cards are the same on every
    // run.
    input.newUid = [&uids] { return QStringLiteral("new-%1").arg(++uids); };
    Plan plan;
    QCOMPARE(planned(input, &plan), expected);
    // Only this row carries an href check, because describe() shows a create by key and not by
    // href.
    if (QByteArray(QTest::currentDataTag()) == "a cut create is sent again where it was meant to go")
        QCOMPARE(plan.steps.first().server->href, QStringLiteral("/c/x.vcf"));
}

void TestSyncPlan::decidesFromTheHistory_data()
{
    QTest::addColumn<QList<BookPerson>>("book");
    QTest::addColumn<QList<ServerCard>>("server");
    QTest::addColumn<HistoryFacts>("history");
    QTest::addColumn<QStringList>("expected");

    // Ada was synced; since then the book holds what `book` says, and its history what
    // `history` says.
    const PersonRecord ada = rec("Lovelace", "Ada", "ada@example.org", "111");
    const PersonRecord adaNewMail = rec("Lovelace", "Ada", "ada@new.example", "111");
    const PersonRecord augusta = rec("Lovelace", "Augusta Ada", "ada@example.org", "111");
    const QByteArray adaCard = cardOf(ada);
    const QString a = QStringLiteral("/c/a.vcf");
    const auto unchangedThere = QList<ServerCard>{{a, "\"1\"", {}}};
    // The history names changed fields by these strings, so the rows take them from CardText
    // rather than spelling them out.
    const QString email = CardText::fieldName(&PersonRecord::Email);
    const QString first = CardText::fieldName(&PersonRecord::FirstName);

    // A person missing from the book with no removal in the history is taken back from the server.
    // The card is fetched first because adding Ada needs its text.
    QTest::newRow("missing without a removal: comes back")
        << QList<BookPerson>{} << unchangedThere << HistoryFacts{} << QStringList{"fetch /c/a.vcf", "book Add Lovelace, Ada"};
    // The three braces fill removed, renamedFrom and changed, in the order the rows use them. A
    // removal made by a command deletes the card.
    QTest::newRow("removed by a command: deleted on the server")
        << QList<BookPerson>{} << unchangedThere << HistoryFacts{{ada.key()}, {}, {}} << QStringList{"server Delete /c/a.vcf"};
    QTest::newRow("removed by a command, changed on the server: comes back")
        << QList<BookPerson>{} << QList<ServerCard>{{a, "\"2\"", QByteArray(adaCard).replace("TEL:111", "TEL:999")}}
        << HistoryFacts{{ada.key()}, {}, {}} << QStringList{"book Add Lovelace, Ada"};
    // A field that differs with no command behind it is not trusted as a change in the book. It
    // becomes a conflict, and the server's value is kept.
    QTest::newRow("a field different without a command: a conflict, not sent")
        << QList<BookPerson>{{1, adaNewMail}} << unchangedThere << HistoryFacts{}
        << QStringList{"book Update Lovelace, Ada", "conflict Lovelace, Ada: e-mail"};
    QTest::newRow("a field changed by a command: sent")
        << QList<BookPerson>{{1, adaNewMail}} << unchangedThere << HistoryFacts{{}, {}, {{ada.key(), {email}}}}
        << QStringList{"fetch /c/a.vcf", "the fetched card patched", "server Update /c/a.vcf"};
    // The history names only the telephone, so the different e-mail still counts as a conflict.
    QTest::newRow("another field changed by a command: that one only is sent")
        << QList<BookPerson>{{1, adaNewMail}} << unchangedThere
        << HistoryFacts{{}, {}, {{ada.key(), {CardText::fieldName(&PersonRecord::Telephone)}}}}
        << QStringList{"book Update Lovelace, Ada", "conflict Lovelace, Ada: e-mail"};
    // renamedFrom maps the new key to the old one. Together with the first-name change, this lets
    // Augusta keep Ada's card, which is patched.
    QTest::newRow("renamed by a command: keeps its card")
        << QList<BookPerson>{{1, augusta}} << unchangedThere << HistoryFacts{{}, {{augusta.key(), ada.key()}}, {{augusta.key(), {first}}}}
        << QStringList{"fetch /c/a.vcf", "the fetched card patched", "server Update /c/a.vcf"};
    // With no rename in the history, Ada counts as missing without a removal, so she comes back,
    // and Augusta gets a card of her own.
    QTest::newRow("a new key without a command: not taken for a rename")
        << QList<BookPerson>{{1, augusta}} << unchangedThere << HistoryFacts{}
        << QStringList{"fetch /c/a.vcf", "book Add Lovelace, Ada", "server Create Lovelace, Augusta Ada"};
}

// Every row starts from Ada synced at "/c/a.vcf" in slot 1, so only the book, the listing and the
// history change from row to row.
void TestSyncPlan::decidesFromTheHistory()
{
    QFETCH(QList<BookPerson>, book);
    QFETCH(QList<ServerCard>, server);
    QFETCH(HistoryFacts, history);
    QFETCH(QStringList, expected);
    const PersonRecord ada = rec("Lovelace", "Ada", "ada@example.org", "111");
    Input input;
    input.book = book;
    input.state.entries = {agreed(ada, cardOf(ada))};
    input.server = server;
    input.history = history;
    input.collectionPath = QStringLiteral("/c/");
    int uids = 0;
    input.newUid = [&uids] { return QStringLiteral("new-%1").arg(++uids); };
    QCOMPARE(planned(input), expected);
}

void TestSyncPlan::historyFactsFollowTheCommands()
{
    const PersonRecord ada = rec("Lovelace", "Ada", "ada@example.org");
    const PersonRecord augusta = rec("Lovelace", "Augusta Ada", "ada@example.org");
    const PersonRecord grace = rec("Hopper", "Grace", "grace@example.org");
    const PersonRecord graceNew = rec("Hopper", "Grace", "grace@new.example");
    const PersonRecord alan = rec("Turing", "Alan");
    const PersonRecord zoe = rec("Zuse", "Zoe");
    const PersonRecord ben = rec("Babbage", "Ben");
    // Builds one history entry, taking its kind from the command name through historyCommand().
    const auto entry = [](const char *command, const QList<PersonRecord> &before, const QList<PersonRecord> &after) {
        HistoryEntry e;
        e.command = QString::fromLatin1(command);
        e.kind = historyCommand(e.command);
        e.before = before;
        e.after = after;
        return e;
    };
    const HistoryFacts facts = historyFacts({
        entry("Edit", {ada}, {augusta}),            // a rename
        entry("Edit", {grace}, {graceNew}),         // one field
        entry("Remove", {alan, zoe}, {zoe}),        // the last slot moved into the removed one
        entry("Sync", {zoe}, {}),                   // the sync's own: left out
        entry("Remove", {ben}, {}),
        entry("Undo", {}, {ben}),                   // put back
        entry("Edit", {augusta}, {augusta}),        // written unchanged
    });
    // Only Alan counts as removed. Zoe only moved slot, the "Sync" entry is left out, and Ben's
    // removal was undone.
    QCOMPARE(facts.removed, QSet<QString>({alan.key()}));
    // The rename maps the new key to the old one: Augusta back to Ada.
    QCOMPARE(facts.renamedFrom, (QHash<QString, QString>{{augusta.key(), ada.key()}}));
    // The last "Edit" writes Augusta unchanged and adds no field, so only the first name is
    // recorded as changed.
    QCOMPARE(facts.changed.value(augusta.key()), QSet<QString>({CardText::fieldName(&PersonRecord::FirstName)}));
    QCOMPARE(facts.changed.value(grace.key()), QSet<QString>({CardText::fieldName(&PersonRecord::Email)}));
    // A person put back by Undo has every mapped field counted as changed.
    QCOMPARE(facts.changed.value(ben.key()).size(), qsizetype(CardText::mappedFields().size()));
    // Zoe may be absent from `changed` or present with no fields; both pass.
    QVERIFY(!facts.changed.contains(zoe.key()) || facts.changed.value(zoe.key()).isEmpty());
}

// A removal stops the sync only when it takes more than half of the synced persons: 3 of 5 stops,
// 2 of 4 does not. Removing the only person (1 of 1) does not stop it either.
void TestSyncPlan::massRemoval_data()
{
    QTest::addColumn<int>("removals");
    QTest::addColumn<int>("synchronized");
    QTest::addColumn<bool>("stops");
    QTest::newRow("none") << 0 << 5 << false;
    QTest::newRow("the only person") << 1 << 1 << false;
    QTest::newRow("half") << 2 << 4 << false;
    QTest::newRow("more than half") << 3 << 5 << true;
    QTest::newRow("all") << 5 << 5 << true;
    QTest::newRow("few of many") << 10 << 100 << false;
}

void TestSyncPlan::massRemoval()
{
    QFETCH(int, removals);
    QFETCH(int, synchronized);
    QFETCH(bool, stops);
    QCOMPARE(isMassRemoval(removals, synchronized), stops);
}

void TestSyncPlan::mergedCardKeepsWhatTheBookCannotHold()
{
    // The server card holds what the book has no field for: a second TEL, an X- property with a
    // quoted colon in its parameter, a folded PHOTO line and an escaped comma in NOTE.
    const QByteArray server = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:p-1\r\nFN:Ada Lovelace\r\nN:Lovelace;Ada;;Lady;\r\n"
                              "ORG:Engines\r\nTEL;TYPE=cell:111\r\nTEL;TYPE=work:222\r\nEMAIL;TYPE=home:ada@example.org\r\n"
                              "ADR;TYPE=home:;;12 High St;London;;NW1;UK\r\nX-ODD;X-P=\"a:b\":keep\r\nPHOTO:data:image/png;base64,iVBO\r\n"
                              " Rw0K\r\nNOTE:first\\, second\r\nEND:VCARD\r\n";
    PersonRecord book = *CardText::mapped(server);
    // Each value is padded or cut to the width that BookFormat gives its field, as the book stores
    // it.
    book.Email = fixedWidth(QStringLiteral("ada@new.example"), BookFormat::Email.size);
    book.Postal = fixedWidth(QStringLiteral("14 High St\r\nFlat 2\r\nLondon NW1\r\nUK"), BookFormat::Postal.size);
    book.FirstName = fixedWidth(QStringLiteral("Augusta"), BookFormat::FirstName.size);
    // Only the three listed members are patched. The other lines of the card are expected to come
    // back byte for byte.
    const QByteArray patched = CardText::patch(server, book, {&PersonRecord::Email, &PersonRecord::Postal, &PersonRecord::FirstName},
                                               QStringLiteral("unused"));
    // FN and the given name in N follow "Augusta", while "Lady" is kept. The first two postal
    // lines become the ADR street, joined by an escaped newline, and locality, code and country
    // stay as they were.
    QCOMPARE(patched, QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:p-1\r\nFN:Augusta Lovelace\r\nN:Lovelace;Augusta;;Lady;\r\n"
                                 "ORG:Engines\r\nTEL;TYPE=cell:111\r\nTEL;TYPE=work:222\r\nEMAIL;TYPE=home:ada@new.example\r\n"
                                 "ADR;TYPE=home:;;14 High St\\nFlat 2;London;;NW1;UK\r\nX-ODD;X-P=\"a:b\":keep\r\n"
                                 "PHOTO:data:image/png;base64,iVBO\r\n Rw0K\r\nNOTE:first\\, second\r\nEND:VCARD\r\n"));
    // What the book reads back from it is what it holds.
    const PersonRecord back = *CardText::mapped(patched);
    // Mapping the patched card back must give the book's values for every mapped field, so the
    // next sync sees no difference.
    for (CardText::Member m : CardText::mappedFields())
        QCOMPARE(back.*m, book.*m);
}

void TestSyncPlan::sameFieldConflictKeepsTheServersValue()
{
    const PersonRecord ada = rec("Lovelace", "Ada", "ada@example.org");
    const QByteArray card = cardOf(ada);
    Input input;
    // The book changed the e-mail and added the telephone 555, while the server changed the e-mail
    // to another value.
    input.book = {{1, rec("Lovelace", "Ada", "ada@book.example", "555")}};
    input.state.entries = {agreed(ada, card)};
    input.server = {{QStringLiteral("/c/a.vcf"), "\"2\"", QByteArray(card).replace("ada@example.org", "ada@phone.example")}};
    input.newUid = [] { return QStringLiteral("u"); };
    // The server listing already carries the card's text, so no fetch is needed and make() is
    // called directly.
    const Plan plan = make(input);
    // One step carries the book update, the server update and the conflict together.
    QCOMPARE(plan.steps.size(), 1);
    const Step &step = plan.steps.first();
    // On the field both sides changed, the book takes the server's value, while the telephone only
    // the book changed stays as it is.
    QCOMPARE(exportText(step.book->after.Email), QStringLiteral("ada@phone.example"));
    QCOMPARE(exportText(step.book->after.Telephone), QStringLiteral("555"));
    // The book's own e-mail is kept in the conflict record.
    QCOMPARE(exportText(step.conflict->book.Email), QStringLiteral("ada@book.example"));
    // The server gets the telephone from the book while keeping its own e-mail.
    QVERIFY(step.server->card.contains("TEL:555"));
    QVERIFY(step.server->card.contains("ada@phone.example"));
}

namespace {

// A card of a person named in a script with no Latin spelling, as a phone stores it.
QByteArray unspelledCard(const QByteArray &uid, const QByteArray &names, const QByteArray &extra)
{
    // FN is the names with ';' turned into spaces, and N is the names followed by ";;;". For
    // example, "a;b" gives "FN:a b" and "N:a;b;;;".
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + QByteArray(names).replace(';', ' ') + "\r\nN:" + names
        + ";;;\r\n" + extra + "END:VCARD\r\n";
}

// Each card is listed at "/c/<index>.vcf" with etag "1", and the book and state are empty, so
// every card is new, as on a first sync.
Plan planOfNewCards(const QList<QByteArray> &cards)
{
    Input input;
    for (qsizetype i = 0; i < cards.size(); ++i)
        input.server.append({QStringLiteral("/c/%1.vcf").arg(i), QStringLiteral("\"1\""), cards.at(i)});
    input.collectionPath = QStringLiteral("/c/");
    input.newUid = [] { return QStringLiteral("u"); };
    return make(input);
}

} // namespace

void TestSyncPlan::unspelledNamesAreToldApart_data()
{
    QTest::addColumn<QList<QByteArray>>("cards");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("notes");

    const QByteArray wang = "\xe7\x8e\x8b;\xe5\xb0\x8f\xe6\x98\x8e"; // Wang Xiaoming, in Chinese
    const QByteArray mail = "EMAIL:xm@example.org\r\n";
    const QByteArray phone = "TEL:+86 10 1234\r\n";
    // A note names the key the name reduced to and the key it was kept as.
    const QString told = QStringLiteral("?, ??: the name has no Latin spelling; kept as \"%1\"");
    QTest::newRow("the e-mail") << QList<QByteArray>{unspelledCard("w", wang, mail + phone)}
                                << QStringList{"book Add ?, ?? (xm@example.org)"} << QStringList{told.arg("?, ?? (xm@example.org)")};
    QTest::newRow("no e-mail: the telephone") << QList<QByteArray>{unspelledCard("w", wang, phone)}
                                              << QStringList{"book Add ?, ?? (+86 10 1234)"} << QStringList{told.arg("?, ?? (+86 10 1234)")};
    QTest::newRow("neither: the key as it is") << QList<QByteArray>{unspelledCard("w", wang, {})} << QStringList{"book Add ?, ??"}
                                               << QStringList{QString()};
    // A Latin letter in the name keeps it apart from others, so nothing is added and no note is
    // given.
    QTest::newRow("a Latin letter tells enough") << QList<QByteArray>{unspelledCard("w", wang + " Li", mail)}
                                                 << QStringList{"book Add ?, ?? Li"} << QStringList{QString()};
    QTest::newRow("a last name only") << QList<QByteArray>{unspelledCard("w", "\xe7\x8e\x8b;", mail)}
                                      << QStringList{"book Add ?, (xm@example.org)"}
                                      << QStringList{QStringLiteral("?,: the name has no Latin spelling; kept as \"?, (xm@example.org)\"")};
    // The first name holds 120: the address keeps its closing bracket, the question marks go.
    const QByteArray longMail = QByteArray(110, 'x') + "@example.org";
    // The address is 122 characters. It is cut to 118 so that, with its two brackets, it fills the
    // 120 that the first name holds.
    const QString longShown = QStringLiteral("(%1)").arg(QString::fromLatin1(longMail.left(118)));
    QTest::newRow("an address that fills the first name") << QList<QByteArray>{unspelledCard("w", wang, "EMAIL:" + longMail + "\r\n")}
                                                          << QStringList{"book Add ?, " + longShown} << QStringList{told.arg("?, " + longShown)};
    QTest::newRow("two namesakes told apart by their e-mail")
        << QList<QByteArray>{unspelledCard("w", wang, mail), unspelledCard("v", wang, "EMAIL:wang@example.org\r\n")}
        << QStringList{"book Add ?, ?? (xm@example.org)", "book Add ?, ?? (wang@example.org)"}
        << QStringList{told.arg("?, ?? (xm@example.org)"), told.arg("?, ?? (wang@example.org)")};
    // When the e-mail cannot tell the two apart either, the second card gets " (2)" and a note of
    // its own.
    QTest::newRow("two namesakes of one e-mail get a number")
        << QList<QByteArray>{unspelledCard("w", wang, mail), unspelledCard("v", wang, mail)}
        << QStringList{"book Add ?, ?? (xm@example.org)", "book Add ?, ?? (xm@example.org) (2)"}
        << QStringList{told.arg("?, ?? (xm@example.org)"),
                       "?, ?? (xm@example.org): the book holds this key already; the server's card was added as \"?, ?? (xm@example.org) (2)\""};
}

void TestSyncPlan::unspelledNamesAreToldApart()
{
    QFETCH(QList<QByteArray>, cards);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, notes);
    const Plan plan = planOfNewCards(cards);
    QCOMPARE(describe(plan), expected);
    QStringList told;
    // Each step gives one note, including empty ones, so the notes list lines up with the steps.
    for (const Step &step : plan.steps)
        told.append(step.note);
    QCOMPARE(told, notes);
}

// The name the book was given stays its own: the server's card keeps its name, and a change
// there to another field does not rename the person or count as a conflict.
void TestSyncPlan::aToldApartNameStaysAtTheNextSync()
{
    const QByteArray card = unspelledCard("w", "\xe7\x8e\x8b;\xe5\xb0\x8f\xe6\x98\x8e", "EMAIL:xm@example.org\r\nTEL:111\r\n");
    const Plan first = planOfNewCards({card});
    QCOMPARE(first.steps.size(), 1);
    // The record and entry come from the first plan, as the sync would store them.
    const PersonRecord person = first.steps.first().book->after;
    SyncEntry entry = *first.steps.first().entry;
    // Set to 1 so that the entry matches the book slot the person is placed in.
    entry.slot = 1;
    Input input;
    input.book = {{1, person}};
    input.state.entries = {entry};
    // Etag "1" matches the entry's, so the card counts as unchanged on the server.
    input.server = {{entry.href, QStringLiteral("\"1\""), {}}};
    input.collectionPath = QStringLiteral("/c/");
    input.newUid = [] { return QStringLiteral("u"); };
    QCOMPARE(describe(make(input)), QStringList{"unchanged 1"});
    input.server = {{entry.href, QStringLiteral("\"2\""), QByteArray(card).replace("TEL:111", "TEL:999")}};
    const Plan second = make(input);
    // The change on the server updates the book under the key it was given, with no rename and no
    // conflict.
    QCOMPARE(describe(second), QStringList{"book Update ?, ?? (xm@example.org)"});
    QCOMPARE(exportText(second.steps.first().book->after.Telephone), QStringLiteral("999"));
    // No server step: the given name is not sent back over the card's own name.
    QVERIFY(!second.steps.first().server);
}

// States written before hold the SHA-256 of each slot as Qt computed it: the same person must
// give the same hash, or every person would look changed in the book at the next sync.
void TestSyncPlan::slotHashIsTheOneEarlierStatesHold()
{
    for (const PersonRecord &person : {rec("Smith", "Anna", "anna@example.org", "+44 1"),
                                       rec(QStringLiteral("Wei\u00df"), QStringLiteral("\u00c5sa"))}) {
        // The expected value is the hex SHA-256 of the person's encoding, worked out here
        // independently of slotHash().
        const QByteArray earlier = QCryptographicHash::hash(encodePerson(person), QCryptographicHash::Sha256).toHex();
        QCOMPARE(slotHash(person), earlier);
    }
}

QTEST_GUILESS_MAIN(TestSyncPlan)
#include "tst_syncplan.moc"
