#pragma once

#include "syncruncontext.h"

#include <QCoreApplication>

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
