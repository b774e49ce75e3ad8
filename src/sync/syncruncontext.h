#pragma once

#include "syncaction.h"
#include "syncengine.h"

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
