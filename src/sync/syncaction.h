#pragma once

#include "davclient.h"
#include "syncplan.h"

#include <optional>

// One person's part of a sync as the plan decided it, and how far this sync took it. Its entry
// in the state follows one rule, wherever the sync is cut short: the entry the plan made once
// every side of the action is done; until then, and when the action is left for the next sync,
// the entry the last sync left, so that the next sync finds the person as before and does the
// action again rather than pairing a stranger by key.
class SyncAction
{
public:
    enum Kind {
        Unchanged,   // nothing changes; the entry as planned (a new slot, a newer base)
        Conflict,    // both sides changed a field: the book's value kept aside, the server's in
        AddHere,
        UpdateHere,
        RemoveHere,
        Upload,
        UpdateThere,
        DeleteThere,
    };
    enum Phase {
        Planned,
        InBook,    // the book's side is done; the server has yet to hear of it
        Recorded,  // done on every side
        Left,      // nothing more in this sync
    };

    explicit SyncAction(SyncPlan::Step step)
        : m_step(std::move(step))
    {
    }

    [[nodiscard]] Kind kind() const;
    // The kind of each side's change (Unchanged where that side has none): an action that
    // changes both sides runs the step of each.
    [[nodiscard]] static Kind bookKind(const SyncPlan::Step &step);
    [[nodiscard]] static Kind serverKind(const SyncPlan::Step &step);
    [[nodiscard]] const SyncPlan::Step &step() const { return m_step; }
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] bool over() const { return m_phase == Recorded || m_phase == Left; }
    [[nodiscard]] bool changesBook() const { return m_step.book.has_value(); }
    [[nodiscard]] bool changesServer() const { return m_step.server.has_value(); }

    // The book's side is done: recorded at once where the server has nothing to hear.
    void doneInBook();
    // Done on every side; `as` is the step finally done where another device's change made
    // the sync merge the person again.
    void record(std::optional<SyncPlan::Step> as = std::nullopt);
    void leave() { m_phase = Left; }
    // The server took the card with `etag` (empty where it gave none).
    void acknowledge(const QString &etag);

    // The state's entry the action leaves now; none: the person is forgotten.
    [[nodiscard]] std::optional<SyncEntry> &kept() { return m_phase == Recorded ? m_step.entry : m_step.before; }
    [[nodiscard]] const std::optional<SyncEntry> &kept() const { return m_phase == Recorded ? m_step.entry : m_step.before; }

    // The request that makes the server's side.
    [[nodiscard]] DavRequest request(const DavClient &client) const;
    // The person, by key, that the server's side reaches.
    [[nodiscard]] QString who() const;

private:
    SyncPlan::Step m_step;
    Phase m_phase = Planned;
};

// The plan's steps as actions, in the plan's order.
[[nodiscard]] QList<SyncAction> actionsOf(QList<SyncPlan::Step> steps);
