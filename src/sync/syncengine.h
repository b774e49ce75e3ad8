#pragma once

#include "davclient.h"
#include "syncplan.h"
#include "syncstate.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

// A field both sides changed: the server's value went into the book; the book's is kept.
struct SyncConflict {
    QString key;            // the person's key in the book now
    PersonRecord mine;      // as the book held it before the sync
    PersonRecord theirs;    // as the book holds it now, with the server's values
    QList<QString PersonRecord::*> fields;
    // Of `fields`, those the book held differently from the last sync with no command of this
    // program behind it: changed outside it, and no change of the user's to send.
    QList<QString PersonRecord::*> outside;
};

// Something of a sync not done, or worth telling, by its reason; the words are the reader's.
struct SyncIssue {
    enum Reason {
        Failed,              // `detail`: a file's or the book's error, as that layer worded it
        Told,                // `detail`: worth telling, as the plan worded it
        AddedMeanwhile,      // `who` added to the book by another program meanwhile
        NotAdded,            // `count` persons not added: `detail` the book's error, or none: full
        ChangedMeanwhile,    // `who` changed in the book by another program meanwhile
        BookRefused,         // `who`: the book's error `detail`, or none: not found
        CardTooLarge,        // `who`: a card's href
        ServerAnswered,      // `who`: the server's answer `detail` to a card's fetch
        AnsweredWithoutCard, // `who`
        ConflictNotKept,     // `who` left alone: the conflicts file failed with `detail`
        KeepsChanging,       // `who`: another device keeps changing the card
        CardRefused,         // `who`: the server refused the card with `detail`
        ChangeRefused,       // `who`: the server refused the change with `detail`
        ListedNotReceived,   // `who`
        NotKept,             // `who`: the server took the card, but its next listing lacks it
        NotReceived,         // `who`
        OutsideBook,         // `who`: listed outside the address book
        HistoryUnreadable,   // `detail`: the history's error
        StateKeptAside,      // `detail` why; kept aside as `place`
        ForeignState,        // the state `who` names persons the book lacks; kept aside as
                             // `place`, or not moved for `detail`, or neither in a dry run
        PairedAnew,          // synchronized with `who` before, now paired by key with `place`
        SameCollection,      // synchronized with `who` before: `place` is the same address book
        KeyringRefused,      // the password was not remembered: the keyring said `detail`
        NotAFile,            // usage: the book `who` is no file
        NeverSynchronized,   // usage: the book `who` needs an address
        StateUnusable,       // usage: the state failed with `detail`, kept aside as `place`
        ForeignStateUnused,  // usage: the state `who` was not the book's, kept aside as `place`
        NoServerAddress,     // usage: `who` is no server address
        SyncRunning,         // usage: another sync of the book `who` is running
    };
    SyncIssue(Reason reason = Failed, QString who = {}, QString detail = {}, QString place = {}, int count = 0)
        : reason(reason), who(std::move(who)), detail(std::move(detail)), place(std::move(place)), count(count)
    {
    }

    Reason reason;
    QString who;
    QString detail;
    QString place;
    int count;
};

// What a sync did: the counts, the persons, the reasons. The window and the tool word it.
struct SyncSummary {
    int sent = 0;
    int received = 0;
    int removed = 0;
    int unchanged = 0;
    int paired = 0;  // persons of the book found on the server for the first time, by key
    QList<SyncConflict> conflicts;
    QList<SyncIssue> notes;     // worth telling, but nothing was refused
    QList<SyncIssue> refusals;  // what could not be done; it is tried again next time
    QString conflictsFile;      // where the book's values of the conflicts are kept
    std::optional<DavError> error;  // the sync stopped: the server could not be reached or refused
    std::optional<SyncIssue> usage; // the sync could not start: what is missing
    QList<AddressBook> choices;     // the server offers several address books: choose one
    // The sync stopped before changing anything: it would have removed this many persons from
    // the book, of the `synchronizedBefore` it had synchronized, and nobody allowed that.
    int massRemoval = 0;
    int synchronizedBefore = 0;
    // The same for the server: the book's history shows that its commands removed this many
    // of the persons synchronized before, and nobody allowed removing them from the server.
    int massRemovalThere = 0;
    bool dryRun = false;

    // Who, by key, for the lists of the summary.
    QStringList cameIn;        // new in the book, from the server
    QStringList changedHere;   // changed in the book by the server's changes
    QStringList removedHere;   // removed from the book, as on the server
    QStringList sentNew;       // new on the server, from the book
    QStringList changedThere;  // changed on the server by the book's changes
    QStringList removedThere;  // removed from the server, as in the book
    QList<PersonRecord> intoBook; // what the server's changes wrote into the book
    int left = 0;                 // planned changes not done: the next sync does them

    [[nodiscard]] bool cancelled() const { return error && error->kind == DavError::Cancelled; }
};

// One sync of a book with an address book on a CardDAV server: list what changed there,
// fetch it, plan, write the book through its journaled commands (the book is locked only
// while it is written), then send the book's changes, recording each card in the state only
// once the server acknowledged it. A sync cut anywhere is finished by the next one.
class SyncEngine
{
    Q_DECLARE_TR_FUNCTIONS(SyncEngine)

public:
    struct Options {
        QString bookPath;
        QUrl url;            // the server or the address book; needed the first time. A user
                             // name and password in it are used, never kept nor printed
        QString user;        // the one the state names when empty
        QString password;
        bool insecureHttp = false;
        bool dryRun = false;
        int requestDeadline = 0; // milliseconds a request may take in all; 0: the client's own
        bool allowMassRemoval = false; // a sync may remove most of the persons it synchronized
        bool sendBack = false; // the persons whose cards the server lost are sent to it again
    };
    using Progress = std::function<void(int done, int total, const QString &what)>;
    // What the sync tells as it goes, and the seams for the tests that cut it short.
    struct Hooks {
        Progress progress;
        std::function<void(int)> answer; // after each answer of the server, with how many came
        std::function<void(int)> write;  // after each of the sync's own file writes, counted
        std::function<void()> gate;      // before the server's changes are written into the book
    };

    explicit SyncEngine(Options options);

    void setProgress(Progress progress) { m_hooks.progress = std::move(progress); }
    // A flag the window sets from its Cancel button; the sync stops at the next answer.
    void setCancelFlag(const std::atomic_bool *cancel) { m_cancel = cancel; }
    void setAnswerHook(std::function<void(int)> hook) { m_hooks.answer = std::move(hook); }
    void setWriteHook(std::function<void(int)> hook) { m_hooks.write = std::move(hook); }
    // Called before the server's changes are written into the book; it may wait (a sync in
    // the background waits while the user has a person open).
    void setBeforeBookWrite(std::function<void()> gate) { m_hooks.gate = std::move(gate); }

    [[nodiscard]] SyncSummary run();

    // The account a book's state names, read without changing anything: for the password.
    struct StoredAccount {
        QUrl collection;
        QString user;
        bool insecureHttp = false;
    };
    [[nodiscard]] static std::optional<StoredAccount> storedAccount(const QString &bookPath);

private:
    [[nodiscard]] DavClient::Account accountFor(const SyncState &state);
    [[nodiscard]] bool loadState(SyncSummary &summary, SyncState &state) const;

    Options m_options;
    Hooks m_hooks;
    const std::atomic_bool *m_cancel = nullptr;
};
