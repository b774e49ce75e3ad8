#pragma once

#include "sync/syncengine.h"

#include <QDateTime>
#include <QObject>
#include <QSemaphore>
#include <QTimer>

#include <atomic>
#include <functional>

class QThread;

// What the window keeps of its syncs between commands: what the user typed for an account
// not yet working, and the sync in the background. That sync runs in a thread of its own,
// holds the book's lock only while it writes, and writes only when `mayWrite` says so (no
// person dialog open); its result comes back to the window's thread.
class SyncSession : public QObject
{
    Q_OBJECT

public:
    static constexpr int IntervalMs = 30 * 60 * 1000;

    explicit SyncSession(QObject *parent = nullptr);
    ~SyncSession() override;

    struct Typed {
        QString server;
        QString user;
        QString password;
        bool insecureHttp = false;
    };
    Typed typed;

    // Asked in the window's thread whether the book may be written now.
    std::function<bool()> mayWrite;
    // Called in the window's thread with each background sync's summary.
    std::function<void(const SyncSummary &)> finished;
    // Called when the interval is up.
    std::function<void()> due;

    [[nodiscard]] bool running() const { return m_thread != nullptr; }
    // The book the last sync started on was synchronized.
    [[nodiscard]] QString syncedBook() const { return m_bookPath; }
    // False when a sync is running already.
    bool start(const SyncEngine::Options &options);
    // The interval timer runs while `on`.
    void schedule(bool on, int intervalMs = IntervalMs);
    [[nodiscard]] bool scheduled() const { return m_timer.isActive(); }
    // The running sync waits for the book to be free of dialogs.
    [[nodiscard]] bool waitingToWrite() const { return m_waiting; }
    // Stops a running sync and waits for its thread.
    void stop();

    // When the running sync started, foreground or background.
    QDateTime startedAt;
    // A sync the user started runs under its progress window.
    bool inForeground = false;
    // The user asked for a sync while one ran in the background: its result is shown.
    bool resultWanted = false;
    // When the last sync of `lastBook` ended, and its result in words.
    QDateTime lastTime;
    QString lastBook;
    QString lastResult;
    bool lastFailed = false;
    // The last error told to the user, so that it is not told again at every interval.
    QString lastError;

private:
    void pollGate();
    void done(const SyncSummary &summary);

    QTimer m_timer{this};
    QTimer m_gatePoll{this};
    QThread *m_thread = nullptr;
    QString m_bookPath;
    std::atomic_bool m_cancel = false;
    std::atomic_bool m_waiting = false;
    QSemaphore m_gate;
};
