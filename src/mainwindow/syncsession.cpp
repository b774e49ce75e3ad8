/*
 * Runs one sync engine at a time on a thread of its own and hands its summary back to the window's
 * thread. start builds the engine inside the thread, and the engine's hook before a book write
 * sets m_waiting and blocks on m_gate. The m_gatePoll timer checks every 100 ms and releases the
 * gate once mayWrite allows. done, queued back to the window's thread, joins and deletes the
 * thread before calling finished. stop cancels and keeps releasing the gate until the thread ends.
 * m_timer only calls due.
 */
#include "syncsession.h"

#include <QThread>

SyncSession::SyncSession(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("SyncSession"));
    m_timer.setObjectName(QStringLiteral("BackgroundSyncTimer"));
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (due)
            due();
    });
    m_gatePoll.setInterval(100);
    connect(&m_gatePoll, &QTimer::timeout, this, &SyncSession::pollGate);
}

SyncSession::~SyncSession()
{
    stop();
}

bool SyncSession::start(const SyncEngine::Options &options)
{
    if (m_thread)
        return false;
    m_cancel = false;
    m_waiting = false;
    m_bookPath = options.bookPath;
    startedAt = QDateTime::currentDateTime();
    // Everything the engine makes (its network access among it) lives in the thread.
    m_thread = QThread::create([this, options] {
        SyncEngine engine(options);
        engine.setCancelFlag(&m_cancel);
        engine.setBeforeBookWrite([this] {
            m_waiting = true;
            m_gate.acquire();
        });
        const SyncSummary summary = engine.run();
        QMetaObject::invokeMethod(this, [this, summary] { done(summary); }, Qt::QueuedConnection);
    });
    m_gatePoll.start();
    m_thread->start();
    return true;
}

void SyncSession::pollGate()
{
    // exchange(false) lets only one caller release per wait, so this poll and stop never both
    // release for the same write.
    if (m_waiting && (!mayWrite || mayWrite()) && m_waiting.exchange(false))
        m_gate.release();
}

void SyncSession::done(const SyncSummary &summary)
{
    // stop may already have joined and deleted the thread before this queued call runs; then
    // nothing is reported and finished is not called.
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_gatePoll.stop();
    lastTime = QDateTime::currentDateTime();
    if (finished)
        finished(summary);
}

void SyncSession::schedule(bool on, int intervalMs)
{
    if (on)
        m_timer.start(intervalMs);
    else
        m_timer.stop();
}

void SyncSession::stop()
{
    m_timer.stop();
    if (!m_thread)
        return;
    m_cancel = true;
    // A sync waiting to write may: nothing else is open once the window goes.
    while (!m_thread->wait(50)) {
        if (m_waiting.exchange(false))
            m_gate.release();
    }
    delete m_thread;
    m_thread = nullptr;
    m_gatePoll.stop();
}
