#pragma once

#include "storage/filelayer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// A medium in memory under the file layer. It records every operation, fails the N-th one
// (once, from then on, or as a write that stops half way), and crashes before the N-th one.
// After a crash it comes back as a kill leaves a disk (everything written is there) or as a
// power cut does: only what was synced is sure; writes since the last sync land in part, torn
// at 512-byte sectors, and creating or removing a file counts only once its folder was synced.
class MemoryDisk
{
public:
    enum class Fault { None, Once, FromThenOn, ShortWrite };
    enum class Restart { AfterKill, NothingUnsynced, EvenSectors, OddSectors };
    // Thrown by the operation at which the medium crashes.
    struct Crash {};

    // Puts a file on the medium as if written and synced long ago; a file already there keeps
    // its identity, as when a program writes over it.
    void put(const QString &path, const QByteArray &bytes);
    // Folders where no new file may be made (EACCES), as a folder the user may not write to.
    QStringList refusedFolders;
    // Files that cannot be moved (EPERM), as another user's file in a folder with the sticky bit.
    QStringList unmovable;
    // Files that cannot be opened for reading (EACCES).
    QStringList unreadable;
    // The user the program runs as; files it makes are this user's.
    quint32 user = 1000;
    // Who owns a file and its mode; a file put on the medium is the user's, 0600.
    void setOwnership(const QString &path, quint32 owner, quint32 mode);
    [[nodiscard]] FileLayer::Ownership ownershipOf(const QString &path) const;
    [[nodiscard]] QByteArray bytes(const QString &path) const;
    [[nodiscard]] bool contains(const QString &path) const;
    [[nodiscard]] QStringList paths() const;

    // The inode the next new file gets, as a file system gives a freed one again.
    void reuseInode(quint64 inode) { m_nextInode = inode; }

    // Counting starts again from here: the next operation is number 1.
    void arm(Fault fault, int at);
    void armCrash(int at);
    void disarm();
    void restart(Restart how);

    int operations = 0;
    QStringList log; // "3 write BOOK.TLM 194+1320", one line per operation

private:
    friend class MemoryFiles;
    struct Change {
        qint64 offset = 0;
        QByteArray bytes;
        qint64 truncateTo = -1;
    };
    struct File {
        bool exists = false;
        bool existsDurably = false;
        QByteArray current;
        QByteArray durable;
        QList<Change> unsynced;
        quint64 inode = 0;
        quint32 owner = 0;
        quint32 mode = 0600;
        bool unnamed = false; // made by createUnnamed and not published yet
    };

    // Counts and logs an operation; true when it is to fail. Throws Crash at the crash point.
    bool step(const QString &what);
    [[nodiscard]] bool shortWriteNow() const { return m_fault == Fault::ShortWrite && operations == m_at; }
    static void apply(QByteArray &content, const Change &change);

    QMap<QString, File> m_files;
    QHash<int, QString> m_handles;
    int m_nextHandle = 3;
    int m_nextUnnamed = 1;
    quint64 m_nextInode = 1;
    Fault m_fault = Fault::None;
    int m_at = 0;
    int m_crashAt = 0;
    bool m_crashed = false;
};

class MemoryFiles final : public FileLayer
{
public:
    explicit MemoryFiles(std::shared_ptr<MemoryDisk> disk);

    Failure open(const QString &path, Access access, Handle &handle) override;
    Failure openSide(const QString &path, SideAccess access, Handle &handle) override;
    Failure createSide(const QString &path, const Ownership &book, Handle &handle) override;
    Failure createUnnamed(const QString &path, Handle &handle) override;
    Failure publish(Handle handle, const QString &path) override;
    Failure readAt(Handle handle, qint64 offset, qint64 size, QByteArray &buffer) override;
    Failure writeAt(Handle handle, qint64 offset, QByteArrayView bytes) override;
    Failure size(Handle handle, qint64 &size) override;
    Failure truncate(Handle handle, qint64 size) override;
    Failure sync(Handle handle) override;
    Failure lock(Handle handle, const std::function<void()> &waiting = {}) override;
    void close(Handle handle) override;
    Failure identity(Handle handle, Identity &identity) override;
    Failure identityOf(const QString &path, Identity &identity) override;
    Failure ownership(Handle handle, Ownership &ownership) override;
    Failure restrictMode(Handle handle, quint32 mode) override;
    [[nodiscard]] quint32 currentUser() override;
    [[nodiscard]] bool exists(const QString &path) override;
    Failure remove(const QString &path) override;
    Failure moveAside(const QString &from, const QString &to) override;
    Failure makeFolder(const QString &path) override;
    Failure syncFolder(const QString &path) override;

private:
    MemoryDisk::File *fileOf(Handle handle);
    std::shared_ptr<MemoryDisk> m_disk;
};
