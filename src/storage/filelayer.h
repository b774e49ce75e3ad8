#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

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

    enum class Access {
        Read,    // an existing file for reading; a missing one is created empty
        Write,   // reading and writing; a missing file is created, none is ever shortened
        Replace, // reading and writing, emptied first (the side files)
    };

    FileLayer() = default;
    virtual ~FileLayer() = default;
    FileLayer(const FileLayer &) = delete;
    FileLayer &operator=(const FileLayer &) = delete;

    virtual Failure open(const QString &path, Access access, Handle &handle) = 0;
    // Fills `buffer` with `size` bytes from `offset`; what lies past the end reads as zeros.
    virtual Failure readAt(Handle handle, qint64 offset, qint64 size, QByteArray &buffer) = 0;
    // All of `bytes` at `offset`, or a failure. A gap before `offset` reads as zeros.
    virtual Failure writeAt(Handle handle, qint64 offset, QByteArrayView bytes) = 0;
    virtual Failure size(Handle handle, qint64 &size) = 0;
    virtual Failure truncate(Handle handle, qint64 size) = 0;
    // The file's bytes and length are on the medium when this returns.
    virtual Failure sync(Handle handle) = 0;
    // An exclusive advisory lock against other instances, given up by close(). Waits a little
    // for a lock that another instance holds for its own command.
    virtual Failure lock(Handle handle) = 0;
    virtual void close(Handle handle) = 0;

    [[nodiscard]] virtual bool exists(const QString &path) = 0;
    // A missing file is not an error.
    virtual Failure remove(const QString &path) = 0;
    // Makes the creation or removal of a file in the folder that holds `path` durable.
    virtual Failure syncFolder(const QString &path) = 0;
};

// The real thing: POSIX calls on file descriptors.
class PosixFileLayer : public FileLayer
{
public:
    Failure open(const QString &path, Access access, Handle &handle) override;
    Failure readAt(Handle handle, qint64 offset, qint64 size, QByteArray &buffer) override;
    Failure writeAt(Handle handle, qint64 offset, QByteArrayView bytes) override;
    Failure size(Handle handle, qint64 &size) override;
    Failure truncate(Handle handle, qint64 size) override;
    Failure sync(Handle handle) override;
    Failure lock(Handle handle) override;
    void close(Handle handle) override;
    [[nodiscard]] bool exists(const QString &path) override;
    Failure remove(const QString &path) override;
    Failure syncFolder(const QString &path) override;
};
