/*
 * Turns a plan step into the kind shown for it and moves its phase as each side is done. kind
 * checks the conflict first, then the book's change, then the server's. doneInBook, record and
 * acknowledge move the phase that kept() reads, so the state's entry switches from the step's
 * before to its planned entry only once the phase is Recorded. request builds the DELETE or PUT
 * for the server's side.
 */
#include "syncaction.h"

SyncAction::Kind SyncAction::kind() const
{
    if (m_step.conflict)
        return Conflict;
    if (m_step.book)
        return bookKind(m_step);
    return serverKind(m_step);
}

SyncAction::Kind SyncAction::bookKind(const SyncPlan::Step &step)
{
    if (!step.book)
        return Unchanged;
    switch (step.book->kind) {
    case SyncPlan::BookChange::Add:
        return AddHere;
    case SyncPlan::BookChange::Update:
        return UpdateHere;
    case SyncPlan::BookChange::Remove:
        return RemoveHere;
    }
    return Unchanged;
}

SyncAction::Kind SyncAction::serverKind(const SyncPlan::Step &step)
{
    if (!step.server)
        return Unchanged;
    switch (step.server->kind) {
    case SyncPlan::ServerChange::Create:
        return Upload;
    case SyncPlan::ServerChange::Update:
        return UpdateThere;
    case SyncPlan::ServerChange::Delete:
        return DeleteThere;
    }
    return Unchanged;
}

void SyncAction::doneInBook()
{
    // When a server change is still to be sent, the action waits in InBook; otherwise nothing is
    // left to do and it counts as recorded.
    m_phase = m_step.server ? InBook : Recorded;
}

void SyncAction::record(std::optional<SyncPlan::Step> as)
{
    if (as)
        m_step = std::move(*as);
    m_phase = Recorded;
}

void SyncAction::acknowledge(const QString &etag)
{
    if (m_step.entry)
        m_step.entry->etag = etag;
    m_phase = Recorded;
}

DavRequest SyncAction::request(const DavClient &client) const
{
    const SyncPlan::ServerChange &change = *m_step.server;
    const QUrl url = client.resolve(change.href);
    if (change.kind == SyncPlan::ServerChange::Delete)
        return {"DELETE", url, {}, {{"If-Match", change.etag.toUtf8()}}};
    DavRequest request{"PUT", url, change.card, {{"Content-Type", "text/vcard; charset=utf-8"}}};
    // A create sends If-None-Match: * so that it never overwrites a card already at the href. An
    // update sends If-Match with the ETag the plan knew, as the delete above does.
    if (change.kind == SyncPlan::ServerChange::Create)
        request.headers.append(qMakePair(QByteArray("If-None-Match"), QByteArray("*")));
    else
        request.headers.append(qMakePair(QByteArray("If-Match"), change.etag.toUtf8()));
    return request;
}

QString SyncAction::who() const
{
    return m_step.entry ? m_step.entry->key : m_step.before ? m_step.before->key : m_step.server->href;
}

QList<SyncAction> actionsOf(QList<SyncPlan::Step> steps)
{
    QList<SyncAction> actions;
    actions.reserve(steps.size());
    for (SyncPlan::Step &step : steps)
        actions.append(SyncAction(std::move(step)));
    return actions;
}
