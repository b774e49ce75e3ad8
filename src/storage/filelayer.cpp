#include "filelayer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <cstdio>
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
    // Never blocking: a named pipe chosen as a book must not hang the window.
    int flags = access == Access::Read ? O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                                       : O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (access == Access::Create)
        flags |= O_CREAT | O_EXCL;
    int fd;
    do {
        fd = ::open(name.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return lastError();
    struct stat info {};
    if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode))
            return systemError(EISDIR);
        return Error{ENOTSUP, QCoreApplication::translate("FileLayer", "It is not a regular file.")};
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle = fd;
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::openUntrusted(const QString &path, SideAccess access, int &fd, quint32 mode)
{
    fd = -1;
    const QByteArray name = nativePath(path);
    const int flags = access == SideAccess::Read     ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                      : access == SideAccess::Update ? O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                                                     : O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int opened;
    do {
        opened = ::open(name.constData(), flags, mode_t(mode));
    } while (opened < 0 && errno == EINTR);
    if (opened < 0)
        return lastError();
    struct stat info {};
    if (::fstat(opened, &info) != 0) {
        const Failure failure = lastError();
        ::close(opened);
        return failure;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(opened);
        return Error{ENOTSUP, QCoreApplication::translate("FileLayer", "It is not a regular file.")};
    }
    // Reads of a regular file never block; later reads need no special flag.
    if (access != SideAccess::CreateNew)
        (void)::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    fd = opened;
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::readUntrusted(const QString &path, qint64 limit, QByteArray &bytes)
{
    bytes.clear();
    int fd = -1;
    if (auto failure = openUntrusted(path, SideAccess::Read, fd))
        return failure;
    struct stat info {};
    Failure failure;
    if (::fstat(fd, &info) != 0)
        failure = lastError();
    else if (info.st_size > limit)
        failure = systemError(EFBIG);
    else {
        // Read up to one byte past the limit: a file that grew meanwhile is refused too.
        bytes.resize(qsizetype(info.st_size));
        qint64 done = 0;
        char extra = 0;
        for (;;) {
            char *into = done < bytes.size() ? bytes.data() + done : &extra;
            const size_t want = done < bytes.size() ? size_t(bytes.size() - done) : 1;
            const ssize_t n = ::read(fd, into, want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failure = lastError();
                break;
            }
            if (n == 0) {
                bytes.truncate(done);
                break;
            }
            if (into == &extra) {
                failure = systemError(EFBIG);
                break;
            }
            done += n;
        }
    }
    ::close(fd);
    if (failure)
        bytes.clear();
    return failure;
}

FileLayer::Failure PosixFileLayer::openSide(const QString &path, SideAccess access, Handle &handle)
{
    return openUntrusted(path, access, handle);
}

FileLayer::Failure PosixFileLayer::createSide(const QString &path, const Ownership &book, Handle &handle)
{
    // Read by whom the book lets read it, written by the owner only: whoever else may write
    // the book must not be able to forge its journal. The umask may take more away.
    const quint32 mode = (book.mode & 0644) | 0600;
    if (auto failure = openUntrusted(path, SideAccess::CreateNew, handle, mode))
        return failure;
    // A command run as root on a user's book leaves a journal that user's next command trusts.
    if (::geteuid() == 0 && book.owner != 0)
        (void)::fchown(handle, uid_t(book.owner), gid_t(-1));
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::createUnnamed(const QString &path, Handle &handle)
{
    handle = -1;
    const QFileInfo info(path);
    const QByteArray folder = nativePath(info.absolutePath());
    int fd;
    do {
        fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        handle = fd;
        return std::nullopt;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return lastError();
    // A file system without unnamed files: a hidden name of its own waits for publish(), and a
    // crash can leave it behind, never the book's name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString waiting = QStringLiteral("%1/.%2-new-%3")
                                    .arg(info.absolutePath(), info.fileName())
                                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QByteArray name = nativePath(waiting);
        do {
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            handle = fd;
            m_waitingNames.insert(fd, waiting);
            return std::nullopt;
        }
        if (errno != EEXIST)
            return lastError();
    }
    return systemError(EEXIST);
}

FileLayer::Failure PosixFileLayer::publish(Handle handle, const QString &path)
{
    const QByteArray target = nativePath(path);
    const auto waiting = m_waitingNames.constFind(handle);
    if (waiting != m_waitingNames.cend()) {
        if (auto failure = moveAside(*waiting, path))
            return failure;
        m_waitingNames.erase(waiting);
        return std::nullopt;
    }
    // A link never replaces a file of that name: a book another program made meanwhile stays.
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(handle);
    if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0)
        return std::nullopt;
    if (errno != ENOENT)
        return lastError();
    // No /proc: the descriptor itself, which needs a privilege most users lack.
    if (::linkat(handle, "", AT_FDCWD, target.constData(), AT_EMPTY_PATH) != 0)
        return lastError();
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::readAt(Handle handle, qint64 offset, qint64 size, QByteArray &buffer)
{
    buffer.resize(size);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(handle, buffer.data() + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lastError();
        if (n == 0)
            break;
        done += n;
    }
    // Past the end of the file the buffer holds zeros; only that part is cleared, so that a
    // scan of the largest book does not write every byte twice.
    std::memset(buffer.data() + done, 0, size_t(size - done));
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

FileLayer::Failure PosixFileLayer::lock(Handle handle, const std::function<void()> &waiting)
{
    const QDeadlineTimer deadline(LockWaitMs);
    bool told = false;
    while (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // A file system without locks (some network shares) works as it did before locking.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
            return std::nullopt;
        if (errno != EWOULDBLOCK)
            return lastError();
        if (!told && waiting) {
            told = true;
            waiting();
        }
        if (deadline.hasExpired())
            return Error{EWOULDBLOCK, QCoreApplication::translate("FileLayer", "Another program is using the book.")};
        QThread::msleep(2);
    }
    return std::nullopt;
}

void PosixFileLayer::close(Handle handle)
{
    // Everything that matters was synced before; closing gives up the lock.
    if (handle < 0)
        return;
    // A file made without a name and never published goes with its last descriptor.
    const auto waiting = m_waitingNames.constFind(handle);
    if (waiting != m_waitingNames.cend()) {
        (void)::unlink(nativePath(*waiting).constData());
        m_waitingNames.erase(waiting);
    }
    ::close(handle);
}

namespace {

FileLayer::Identity identityFrom(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

} // namespace

FileLayer::Failure PosixFileLayer::identity(Handle handle, Identity &identity)
{
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return lastError();
    identity = identityFrom(info);
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::identityOf(const QString &path, Identity &identity)
{
    struct stat info {};
    if (::stat(nativePath(path).constData(), &info) != 0)
        return lastError();
    identity = identityFrom(info);
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::ownership(Handle handle, Ownership &ownership)
{
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return lastError();
    ownership = {quint32(info.st_uid), quint32(info.st_mode & 07777)};
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::restrictMode(Handle handle, quint32 mode)
{
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return lastError();
    const mode_t restricted = info.st_mode & mode_t(mode) & 07777;
    if (restricted != (info.st_mode & 07777) && ::fchmod(handle, restricted) != 0)
        return lastError();
    return std::nullopt;
}

quint32 PosixFileLayer::currentUser()
{
    return quint32(::geteuid());
}

bool PosixFileLayer::exists(const QString &path)
{
    struct stat info {};
    return ::lstat(nativePath(path).constData(), &info) == 0;
}

FileLayer::Failure PosixFileLayer::remove(const QString &path)
{
    if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT)
        return lastError();
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::moveAside(const QString &from, const QString &to)
{
    const QByteArray source = nativePath(from);
    const QByteArray target = nativePath(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    if (errno != EINVAL && errno != ENOSYS)
        return lastError();
    // A file system that cannot rename without replacing: a second name, then the first goes.
    if (::link(source.constData(), target.constData()) != 0)
        return lastError();
    if (::unlink(source.constData()) != 0)
        return lastError();
    return std::nullopt;
}

FileLayer::Failure PosixFileLayer::makeFolder(const QString &path)
{
    const QStringList parts = QDir::cleanPath(QDir(path).absolutePath()).split(QLatin1Char('/'));
    QString made;
    for (const QString &part : parts) {
        if (part.isEmpty() && made.isEmpty()) {
            made = QStringLiteral("/");
            continue;
        }
        made = made.endsWith(QLatin1Char('/')) ? made + part : made + QLatin1Char('/') + part;
        if (::mkdir(nativePath(made).constData(), 0700) != 0 && errno != EEXIST)
            return lastError();
    }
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

FileLayer::Failure PosixFileLayer::copyMode(Handle book, Handle side)
{
    struct stat info {};
    if (::fstat(book, &info) != 0)
        return lastError();
    // Read and write bits only: a side file is never run, and written by its owner only.
    if (::fchmod(side, (info.st_mode & 0644) | 0600) != 0)
        return lastError();
    return std::nullopt;
}
