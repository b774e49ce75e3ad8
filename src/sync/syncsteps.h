#pragma once

#include "syncaction.h"
#include "syncengine.h"

#include <QCoreApplication>

class BookModule;

// What an action's run step needs of the sync it runs in: the book, the summary, and the
// sync's own account of its writes, which its order (the follow-up listing, the token) reads.
class SyncRunContext
{
public:
    virtual ~SyncRunContext() = default;
    [[nodiscard]] virtual BookModule &book() = 0;
    [[nodiscard]] virtual SyncSummary &summary() = 0;
    // One of the sync's own file writes.
    virtual void wrote() = 0;
    // Whether the person the server brought is in the book: the persons the server brought go
    // in as one command, and one merged again later goes in alone.
    virtual bool added(const SyncPlan::Step &step) = 0;
    // The server took a card this sync wrote, and answered `etag` (empty where it gave none).
    virtual void written(SyncAction &action, const QString &etag) = 0;
    virtual void deleted(const QString &href) = 0;
    // A card this sync created, no longer pending once the state is saved.
    virtual void created(const QString &href) = 0;
};

// Each kind of action as it runs: its own write, what the summary counts and names of it, and
// its state entry through the action's phases. An action that changes both sides runs the step
// of each side's kind: the book's first, then the server's.
class SyncSteps
{
    Q_DECLARE_TR_FUNCTIONS(SyncEngine)

public:
    // What the server's answer to an action's write means.
    enum Answer {
        Taken,     // done
        Changed,   // another device wrote first: merged again
        Trouble,   // the server is in trouble: the sync stops
        Refused,   // this card is left for the next sync
    };

    // The book's side of `step`, written and counted. False where the book refused it or
    // another program changed the person meanwhile, and the person is left for the next sync.
    [[nodiscard]] static bool intoBook(const SyncPlan::Step &step, SyncRunContext &context);
    // The book's side of `action`: done in the book, or false where it must be left.
    [[nodiscard]] static bool runInBook(SyncAction &action, SyncRunContext &context);
    [[nodiscard]] static Answer answer(SyncAction::Kind kind, int status);
    // The server took the write of `step` (the action's own, or the one merged again after
    // another device's change): the action recorded with the ETag answered, counted and named.
    static void taken(SyncAction &action, const SyncPlan::Step &step, const DavReply &reply, SyncRunContext &context);
    // The server took the write of `action` but did not keep the card: the summary no longer
    // counts it as sent. False for a kind whose write leaves no card to keep.
    [[nodiscard]] static bool untaken(const SyncAction &action, SyncSummary &summary);
};
