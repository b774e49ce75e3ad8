#include "filelayer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a command waits for another instance to finish its own: longer than any command
// takes, short enough that a stuck instance is reported rather than freezing this one.
constexpr int LockWaitMs = 5000;

FileLayer::Error systemError(int code)
{
    return {code, QString::fromLocal8Bit(std::strerror(code))};
}

FileLayer::Failure lastError()
{
    return systemError(errno);
}

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

FileLayer::Failure PosixFileLayer::open(const QString &path, Access access, Handle &handle)
{
    handle = -1;
    const QByteArray name = nativePath(path);
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    if (access == Access::Replace)
        flags |= O_TRUNC;
    else if (access == Access::Read && ::access(name.constData(), F_OK) == 0)
        flags = O_RDONLY | O_CLOEXEC; // a read-only book still opens for reading
    int fd;
    do {
        fd = ::open(name.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return lastError();
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return systemError(EISDIR);
    }
    handle = fd;
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::readAt(Handle handle, qint64 offset, qint64 size, QByteArray &buffer)
{
    buffer.resize(size);
    buffer.fill('\0');
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(handle, buffer.data() + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lastError();
        if (n == 0)
            break; // the end of the file: the rest stays zeros
        done += n;
    }
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::writeAt(Handle handle, qint64 offset, QByteArrayView bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(handle, bytes.data() + done, size_t(bytes.size() - done),
                                   off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lastError();
        // A short write: the next call either takes the rest or says why it cannot.
        if (n == 0)
            return systemError(ENOSPC);
        done += n;
    }
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::size(Handle handle, qint64 &size)
{
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return lastError();
    size = info.st_size;
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::truncate(Handle handle, qint64 size)
{
    int result;
    do {
        result = ::ftruncate(handle, off_t(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? std::nullopt : lastError();
}

FileLayer::Failure PosixFileLayer::sync(Handle handle)
{
    int result;
    do {
        result = ::fdatasync(handle);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? std::nullopt : lastError();
}

FileLayer::Failure PosixFileLayer::lock(Handle handle)
{
    const QDeadlineTimer deadline(LockWaitMs);
    while (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // A file system without locks (some network shares) works as it did before locking.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
            return std::nullopt;
        if (errno != EWOULDBLOCK)
            return lastError();
        if (deadline.hasExpired())
            return Error{EWOULDBLOCK, QCoreApplication::translate("FileLayer", "Another program is using the book.")};
        QThread::msleep(2);
    }
    return std::nullopt;
}

void PosixFileLayer::close(Handle handle)
{
    // Everything that matters was synced before; closing gives up the lock.
    if (handle >= 0)
        ::close(handle);
}

bool PosixFileLayer::exists(const QString &path)
{
    return ::access(nativePath(path).constData(), F_OK) == 0;
}

FileLayer::Failure PosixFileLayer::remove(const QString &path)
{
    if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT)
        return lastError();
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::syncFolder(const QString &path)
{
    const QByteArray folder = nativePath(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // A file system that cannot sync folders (EINVAL) keeps its entries as well as it can.
    const Failure failure = result == 0 || errno == EINVAL ? std::nullopt : lastError();
    ::close(fd);
    return failure;
}
