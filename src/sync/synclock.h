#pragma once

#include <QString>

// One sync of a book at a time, across processes: an exclusive lock on a file in the user's own
// state folder, named after the book. No other account can create, hold or replace that file,
// and the system gives the lock up when the process ends, however it ends.
class SyncLock
{
public:
    enum Outcome {
        Taken,  // this process syncs the book
        Busy,   // another sync of the book is running
        Failed, // the lock could not be made (`error`); the sync runs without it
    };

    explicit SyncLock(const QString &bookPath);
    ~SyncLock();
    SyncLock(const SyncLock &) = delete;
    SyncLock &operator=(const SyncLock &) = delete;

    [[nodiscard]] Outcome outcome() const { return m_outcome; }
    [[nodiscard]] const QString &error() const { return m_error; }
    // The lock file of the book at `bookPath`.
    [[nodiscard]] static QString pathFor(const QString &bookPath);

private:
    Outcome m_outcome = Failed;
    QString m_error;
    int m_fd = -1;
};
