#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

// The few file operations a book needs, with nothing buffered in between: when a call reports
// success the system has the bytes, and a failed write is never carried out later behind the
// caller's back. Failures come back as the system's error number and reason; the caller names
// the file. Tests put a recording, failing and crashing medium in its place.
class FileLayer
{
public:
    struct Error {
        int code = 0; // errno
        QString reason;
    };
    using Failure = std::optional<Error>;
    using Handle = int;

    // Which file a path names: its device and inode. A copy, a restored backup or a file made
    // anew under the same name is another file.
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        friend bool operator==(const Identity &, const Identity &) = default;
    };

    // Who owns a file, and its permission bits.
    struct Ownership {
        quint32 owner = 0;
        quint32 mode = 0;
    };

    enum class Access {
        Read,   // an existing file for reading
        Write,  // an existing file for reading and writing; it is never shortened
        Create, // a new file for reading and writing; fails with EEXIST when there is one
    };

    // Files beside a book (journal, sync state) are untrusted input: the name may be a link, a
    // pipe or a folder that somebody else put there.
    enum class SideAccess {
        Read,      // an existing regular file, never through a link, never blocking
        CreateNew, // a new regular file, never through a link, never over an existing one
        Update,    // an existing regular file for reading and writing, never through a link
    };

    FileLayer() = default;
    virtual ~FileLayer() = default;
    FileLayer(const FileLayer &) = delete;
    FileLayer &operator=(const FileLayer &) = delete;

    virtual Failure open(const QString &path, Access access, Handle &handle) = 0;
    virtual Failure openSide(const QString &path, SideAccess access, Handle &handle) = 0;
    // A side file as CreateNew makes it, that nobody may read or write whom `book`'s mode
    // keeps out, and that no one but its owner may write; where this process may give files
    // away (root), it belongs to the book's owner.
    virtual Failure createSide(const QString &path, const Ownership &book, Handle &handle) = 0;
    // A new file in the folder of `path` that has no name yet: a crash leaves nothing of it.
    // publish() gives it the name `path`, which must not exist yet (EEXIST).
    virtual Failure createUnnamed(const QString &path, Handle &handle) = 0;
    virtual Failure publish(Handle handle, const QString &path) = 0;
    // Fills `buffer` with `size` bytes from `offset`; what lies past the end reads as zeros.
    virtual Failure readAt(Handle handle, qint64 offset, qint64 size, QByteArray &buffer) = 0;
    // All of `bytes` at `offset`, or a failure. A gap before `offset` reads as zeros.
    virtual Failure writeAt(Handle handle, qint64 offset, QByteArrayView bytes) = 0;
    virtual Failure size(Handle handle, qint64 &size) = 0;
    virtual Failure truncate(Handle handle, qint64 size) = 0;
    // The file's bytes and length are on the medium when this returns.
    virtual Failure sync(Handle handle) = 0;
    // An exclusive advisory lock against other instances, given up by close(). Waits a little
    // for a lock that another instance holds for its own command, calling `waiting` once when
    // it starts to wait.
    virtual Failure lock(Handle handle, const std::function<void()> &waiting = {}) = 0;
    virtual void close(Handle handle) = 0;

    // The open file, and the file that `path` names now (through links, as the book is opened).
    virtual Failure identity(Handle handle, Identity &identity) = 0;
    virtual Failure identityOf(const QString &path, Identity &identity) = 0;
    virtual Failure ownership(Handle handle, Ownership &ownership) = 0;
    // Takes from the open file every permission that `mode` does not grant.
    virtual Failure restrictMode(Handle handle, quint32 mode) = 0;
    // The user this process acts as.
    [[nodiscard]] virtual quint32 currentUser() = 0;

    // Whether anything at all has this name: a dangling link or a pipe counts.
    [[nodiscard]] virtual bool exists(const QString &path) = 0;
    // A missing file is not an error.
    virtual Failure remove(const QString &path) = 0;
    // Gives `from` the name `to`, which must not exist yet (EEXIST); links are moved, not followed.
    virtual Failure moveAside(const QString &from, const QString &to) = 0;
    // Makes the folder `path` and any missing folder above it, for this user only.
    virtual Failure makeFolder(const QString &path) = 0;
    // Makes the creation or removal of a file in the folder that holds `path` durable.
    virtual Failure syncFolder(const QString &path) = 0;
    // Gives the side file `side` the permissions of the book `book`: a side file holds the
    // book's data and may be read by no one who may not read the book, and written by its
    // owner only, as a journal is made.
    virtual Failure copyMode(Handle book, Handle side)
    {
        Q_UNUSED(book);
        Q_UNUSED(side);
        return std::nullopt;
    }
};

// The real thing: POSIX calls on file descriptors.
class PosixFileLayer : public FileLayer
{
public:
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
    Failure copyMode(Handle book, Handle side) override;

    // A side file as untrusted input, for anyone that keeps one beside a book: opened without
    // following a link, without blocking on a pipe or device, and only when it is a regular
    // file (ENOTSUP names anything else); created only where no file of that name exists.
    [[nodiscard]] static Failure openUntrusted(const QString &path, SideAccess access, int &fd, quint32 mode = 0666);
    // The whole of a small side file, refused unread (EFBIG) when it is longer than `limit`.
    [[nodiscard]] static Failure readUntrusted(const QString &path, qint64 limit, QByteArray &bytes);

private:
    // Files made without a name where the file system cannot do that: the name they wait under.
    QHash<Handle, QString> m_waitingNames;
};
