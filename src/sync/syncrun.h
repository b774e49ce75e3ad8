#pragma once

#include "syncaction.h"
#include "syncengine.h"
#include "syncsteps.h"

#include "storage/bookmodule.h"

#include <QHash>
#include <QSet>

// One sync, once its account is known: read the book and the server's changes, plan, then run
// the plan's actions, the book's side of all of them first and then the server's. What each
// action leaves in the state is its own (SyncAction), and so is what each kind writes
// (SyncSteps); the run keeps their order and saves the state from them.
class SyncRun : private SyncRunContext
{
    Q_DECLARE_TR_FUNCTIONS(SyncEngine)

public:
    SyncRun(const SyncEngine::Options &options, DavClient &client, SyncSummary &summary, const SyncEngine::Hooks &hooks);

    void go(SyncState state);

private:
    // Reading and planning.
    bool readBook(QList<SyncPlan::BookPerson> &persons);
    void readHistory();
    bool listChanges(DavClient::Listing &listing);
    bool fetchChanges(const DavClient::Listing &listing);
    void takeCards(const QHash<QString, QString> &etags, const QHash<QString, const SyncEntry *> &known,
                   const QSet<QString> &wanted, const DavClient::Fetched &fetched);
    bool fetchToChange(const QStringList &hrefs);
    std::optional<SyncPlan::Plan> makePlan();
    void tellDryRun(const SyncPlan::Plan &plan);
    bool tooManyRemovals(const SyncPlan::Plan &plan);
    void forgetLostCards();
    [[nodiscard]] bool nothingToDo(const SyncPlan::Plan &plan, const DavClient::Listing &listing) const;
    static void normalizeHrefs(const QUrl &collection, SyncState &state);

    // The book's side (syncbookside.cpp).
    void keepConflicts();
    QString writeConflicts(const QList<SyncPlan::Conflict> &conflicts);
    void applyBook();
    QSet<qsizetype> addAll(const QList<const SyncPlan::Step *> &adds);

    // The server's side (syncserverside.cpp).
    void sendAll();
    bool answered(SyncAction &action, const DavReply &reply);
    bool retry(SyncAction &action, const SyncPlan::Step &from, int attempt);
    std::optional<SyncPlan::Step> mergeAgain(SyncAction &action, const SyncPlan::Step &from, bool &stop);
    void learnEtags();
    void notKept(const DavClient::Listing &after);

    // What the run leaves.
    void leave(SyncAction &action);
    void addPending(const QList<PendingCard> &planned);
    bool save();
    void updateSlots();
    [[nodiscard]] bool finished() const;
    [[nodiscard]] QString nextToken(const DavClient::Listing &listing);
    void keepHistory();

    // What the actions' steps ask of the run.
    BookModule &book() override { return m_book; }
    SyncSummary &summary() override { return m_summary; }
    void wrote() override;
    bool added(const SyncPlan::Step &step) override;
    void written(SyncAction &action, const QString &etag) override;
    void deleted(const QString &href) override { m_deleted.insert(href); }
    void created(const QString &href) override { m_created.insert(href); }

    const SyncEngine::Options &m_options;
    DavClient &m_client;
    SyncSummary &m_summary;
    const SyncEngine::Hooks &m_hooks;
    BookModule m_book;
    SyncState m_state;
    QString m_startToken;
    QUrl m_collection;
    SyncPlan::Input m_input;
    QList<SyncAction> m_actions;
    // While the book's side runs: the persons the server brought, in the one command that adds
    // them, and those of them it wrote.
    QSet<const SyncPlan::Step *> m_adding;
    QSet<const SyncPlan::Step *> m_added;
    // The keys the persons will have once synchronized: a person merged again takes none.
    QSet<QString> m_keys;
    // This sync's own writes as the server answered them: href to the ETag it gave, and the
    // cards it removed, to tell them from other devices' changes.
    QHash<QString, QString> m_written;
    QSet<QString> m_deleted;
    // The cards this sync asked the server for, by href: none is asked for twice.
    QSet<QString> m_asked;
    // The cards this sync created, by href, until the state is saved: no longer pending.
    QSet<QString> m_created;
    // The actions whose card the server took without giving its ETag.
    QList<SyncAction *> m_unknownEtags;
    // The newest entry of the book's history when the sync read the book.
    std::optional<quint64> m_historyRead;
    int m_sinceSave = 0;
    int m_writes = 0;
    bool m_holdToken = false;
};
