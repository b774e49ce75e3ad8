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
    QStringList fields;     // "e-mail"
};

// What a sync did, for the user.
struct SyncSummary {
    Q_DECLARE_TR_FUNCTIONS(SyncSummary)

public:
    int sent = 0;
    int received = 0;
    int removed = 0;
    int unchanged = 0;
    QStringList conflicts;   // "Smith, Anna: e-mail"
    QStringList notes;       // worth telling, but nothing was refused
    QStringList refusals;    // what could not be done; it is tried again next time
    QString conflictsFile;   // where the book's values of the conflicts are kept
    std::optional<DavError> error; // the sync stopped: the server could not be reached or refused
    QString usage;                  // the sync could not start: what is missing
    QList<AddressBook> choices;     // the server offers several address books: choose one
    // The sync stopped before changing anything: it would have removed this many persons from
    // the book, of the `synchronizedBefore` it had synchronized, and nobody allowed that.
    int massRemoval = 0;
    int synchronizedBefore = 0;
    bool dryRun = false;

    // Who, by key, for the lists of the summary.
    QStringList cameIn;        // new in the book, from the server
    QStringList changedHere;   // changed in the book by the server's changes
    QStringList removedHere;   // removed from the book, as on the server
    QStringList sentNew;       // new on the server, from the book
    QStringList changedThere;  // changed on the server by the book's changes
    QStringList removedThere;  // removed from the server, as in the book
    QList<SyncConflict> conflictDetails;
    QList<PersonRecord> intoBook; // what the server's changes wrote into the book
    int left = 0;                 // planned changes not done: the next sync does them

    [[nodiscard]] bool cancelled() const { return error && error->kind == DavError::Cancelled; }
    // For the user; each list names at most `limit` persons (all when negative).
    [[nodiscard]] QString text(int limit = -1) const;
    // The persons each side's changes reached, removals first.
    [[nodiscard]] QString namedPersons(int limit = -1) const;
    // 0 all done, 1 conflicts or refusals reported, 2 no sync (usage, server, login, a removal
    // of most persons not allowed).
    [[nodiscard]] int exitStatus() const;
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
