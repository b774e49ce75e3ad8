// The run step of each kind of action: the book's changes the server brought, and what the
// server's answers to the book's changes leave.

#include "syncsteps.h"

#include "storage/bookmodule.h"

#include <array>
#include <functional>

namespace {

using Step = SyncPlan::Step;

// One attempt more where another program wrote the book's header meanwhile.
bool writeBook(const SyncPlan::BookChange &change, const QString &command, SyncRunContext &context,
               const std::function<BookOutcome()> &write)
{
    BookModule &book = context.book();
    // At most two passes: a retry happens only after the first pass.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The command is named before each attempt, the retry included.
        book.setNextCommand(HistoryCommand::Sync, command);
        const BookOutcome outcome = write();
        if (outcome.kind == BookOutcome::Done) {
            context.wrote();
            return true;
        }
        // When the person is gone, or a Changed outcome names a key, the write is refused as
        // changed meanwhile, with no retry.
        if (outcome.kind == BookOutcome::NotFound || (outcome.kind == BookOutcome::Changed && !outcome.key.isEmpty())) {
            context.summary().refusals.append({SyncIssue::ChangedMeanwhile, change.key});
            return false;
        }
        // A Changed outcome without a key is retried once after LoadHeader, when that call answers
        // false. Any other outcome is refused with the book's own message.
        if (outcome.kind == BookOutcome::Changed && attempt == 0 && !book.LoadHeader())
            continue;
        context.summary().refusals.append({SyncIssue::BookRefused, change.key, outcome.error.message});
        return false;
    }
    return false;
}

bool addHere(const Step &step, SyncRunContext &context)
{
    // The adding itself, with its count, is left to the context.
    return context.added(step);
}

// An update checks under the book's lock that the slot still holds what the plan saw.
bool updateHere(const Step &step, SyncRunContext &context)
{
    const SyncPlan::BookChange &change = *step.book;
    // The command text names the person, for example "Synchronize: Ann from the server".
    return writeBook(change, SyncSteps::tr("Synchronize: %1 from the server").arg(change.key), context,
                     [&] { return context.book().UpdatePerson(change.key, change.after, &change.before); });
}

// Another program may have changed the person since the plan saw it: then it stays.
bool removeHere(const Step &step, SyncRunContext &context)
{
    const SyncPlan::BookChange &change = *step.book;
    PersonRecord now;
    int slot = 0;
    // A failed lookup is reported without a key, as a plain failure.
    if (MaybeError error = context.book().LocatePerson(change.key, now, slot)) {
        context.summary().refusals.append({SyncIssue::Failed, {}, error->message});
        return false;
    }
    // A slot of 0 is taken as the person being absent; that, or a record that differs from the one
    // the plan saw, keeps the person.
    if (slot == 0 || now != change.before) {
        context.summary().refusals.append({SyncIssue::ChangedMeanwhile, change.key});
        return false;
    }
    return writeBook(change, SyncSteps::tr("Synchronize: remove %1").arg(change.key), context,
                     [&] { return context.book().RemovePerson(change.key); });
}

// The book's kinds count received or removed persons and name them; received ones also keep the
// record written.
void cameIn(const Step &step, SyncSummary &summary)
{
    ++summary.received;
    summary.cameIn.append(step.book->after.key());
    summary.intoBook.append(step.book->after);
}

void changedHere(const Step &step, SyncSummary &summary)
{
    ++summary.received;
    summary.changedHere.append(step.book->after.key());
    summary.intoBook.append(step.book->after);
}

void removedHere(const Step &step, SyncSummary &summary)
{
    ++summary.removed;
    summary.removedHere.append(step.book->key);
}

// Counts and names the card, and tells the context about its etag and its new href.
void sentNew(SyncAction &action, const QString &etag, SyncRunContext &context)
{
    ++context.summary().sent;
    context.written(action, etag);
    context.summary().sentNew.append(action.who());
    context.created(action.step().server->href);
}

void changedThere(SyncAction &action, const QString &etag, SyncRunContext &context)
{
    ++context.summary().sent;
    context.written(action, etag);
    context.summary().changedThere.append(action.who());
}

void removedThere(SyncAction &action, const QString &, SyncRunContext &context)
{
    ++context.summary().removed;
    context.deleted(action.step().server->href);
    const Step &step = action.step();
    // Named by the key the step had before, when it has one, otherwise by who().
    context.summary().removedThere.append(step.before ? step.before->key : action.who());
}

void notSentNew(const SyncAction &action, SyncSummary &summary)
{
    // Takes back only the count and the name that sentNew added.
    --summary.sent;
    summary.sentNew.removeOne(action.who());
}

void notChangedThere(const SyncAction &action, SyncSummary &summary)
{
    --summary.sent;
    summary.changedThere.removeOne(action.who());
}

// The book's kinds: the write, and what the summary counts and names once it is done.
struct BookStep {
    SyncAction::Kind kind;
    bool (*write)(const Step &, SyncRunContext &);
    void (*done)(const Step &, SyncSummary &);
};
// Looked up by kind with rowOf; a kind found in neither table gives no row.
constexpr std::array<BookStep, 3> BookSteps{{
    {SyncAction::AddHere, addHere, cameIn},
    {SyncAction::UpdateHere, updateHere, changedHere},
    {SyncAction::RemoveHere, removeHere, removedHere},
}};

// The server's kinds: whether a card already gone is done, what the server's taking the write
// leaves beside the action's entry, and how that is taken back where the card was not kept.
struct ServerStep {
    SyncAction::Kind kind;
    bool goneIsDone;
    void (*taken)(SyncAction &, const QString &, SyncRunContext &);
    void (*untaken)(const SyncAction &, SyncSummary &);
};
// Only DeleteThere takes 404 as done. It has no untaken, so untaken answers false for it.
constexpr std::array<ServerStep, 3> ServerSteps{{
    {SyncAction::Upload, false, sentNew, notSentNew},
    {SyncAction::UpdateThere, false, changedThere, notChangedThere},
    {SyncAction::DeleteThere, true, removedThere, nullptr},
}};

template<typename Row, std::size_t N>
const Row *rowOf(const std::array<Row, N> &rows, SyncAction::Kind kind)
{
    // A linear search that answers the first row of that kind.
    const auto it = std::find_if(rows.cbegin(), rows.cend(), [kind](const Row &row) { return row.kind == kind; });
    return it == rows.cend() ? nullptr : &*it;
}

} // namespace

bool SyncSteps::intoBook(const SyncPlan::Step &step, SyncRunContext &context)
{
    // A kind without a row, or a write that fails, leaves the summary as it was.
    const BookStep *row = rowOf(BookSteps, SyncAction::bookKind(step));
    if (!row || !row->write(step, context))
        return false;
    SyncSummary &summary = context.summary();
    // A conflict is recorded only once its write has succeeded.
    if (step.conflict)
        summary.conflicts.append({step.book->after.key(), step.conflict->book, step.book->after, step.conflict->fields,
                                  step.conflict->outside});
    row->done(step, summary);
    return true;
}

bool SyncSteps::runInBook(SyncAction &action, SyncRunContext &context)
{
    if (!intoBook(action.step(), context))
        return false;
    // Marked done only after the book took the change.
    action.doneInBook();
    return true;
}

SyncSteps::Answer SyncSteps::answer(SyncAction::Kind kind, int status)
{
    const ServerStep *row = rowOf(ServerSteps, kind);
    // 204 gives Taken. 404 gives Taken for DeleteThere but Refused for Upload. 412 gives Changed,
    // 503 gives Trouble and 403 gives Refused.
    if (status / 100 == 2 || (row && row->goneIsDone && status == 404))
        return Taken;
    if (status == 412)
        return Changed;
    return status >= 500 ? Trouble : Refused;
}

void SyncSteps::taken(SyncAction &action, const SyncPlan::Step &step, const DavReply &reply, SyncRunContext &context)
{
    // record and acknowledge run first: the row's taken then reads the action's step and passes
    // the reply's etag on to written.
    action.record(step);
    action.acknowledge(reply.etag);
    if (const ServerStep *row = rowOf(ServerSteps, SyncAction::serverKind(action.step())))
        row->taken(action, reply.etag, context);
}

bool SyncSteps::untaken(const SyncAction &action, SyncSummary &summary)
{
    const ServerStep *row = rowOf(ServerSteps, SyncAction::serverKind(action.step()));
    // Answers whether there was anything to take back.
    if (!row || !row->untaken)
        return false;
    row->untaken(action, summary);
    return true;
}
