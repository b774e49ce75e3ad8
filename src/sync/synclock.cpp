/*
 * Derives one lock file per book from a hash of the book's resolved path, under the user's state
 * folder, then tries to take an exclusive, non-blocking flock on it. The outcome stays Failed,
 * with an error message, unless the lock is taken or held elsewhere. The destructor closes the
 * descriptor, which releases the lock.
 */
#include "synclock.h"

#include "sha256.h"

#include "storage/filelayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The book as one name, whichever link or relative path led to it.
QString bookName(const QString &bookPath)
{
    const QFileInfo book(bookPath);
    const QString canonical = book.canonicalFilePath();
    // The canonical path is empty when the book does not exist yet, so the resolved folder plus
    // the file name still gives a stable name.
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(book.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? book.absolutePath() : folder) + QLatin1Char('/') + book.fileName();
}

QString failure(const QString &path, int error)
{
    return QCoreApplication::translate("SyncLock", "%1: could not make sure that no other sync of the book runs: %2")
        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

QString SyncLock::pathFor(const QString &bookPath)
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, and the home fallback is used instead.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    // The first 32 hex characters of the SHA-256, which is 128 bits, name the lock file.
    const QByteArray name = Sha256::hex(bookName(bookPath).toUtf8()).left(32);
    return QStringLiteral("%1/tollimer/sync-locks/%2.lock").arg(state, QString::fromLatin1(name));
}

SyncLock::SyncLock(const QString &bookPath)
{
    const QString path = pathFor(bookPath);
    if (auto error = PosixFileLayer().makeFolder(QFileInfo(path).absolutePath())) {
        m_error = failure(path, error->code);
        return;
    }
    do {
        // O_NOFOLLOW makes the open fail if a symbolic link sits at the lock path.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        m_error = failure(path, errno);
        return;
    }
    int result;
    do {
        // LOCK_NB returns EWOULDBLOCK at once when another process holds the lock, instead of
        // waiting for it.
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // A file system without locks works as it did before locking, as the book's own lock does.
    if (result == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
        m_outcome = Taken;
    else if (errno == EWOULDBLOCK)
        m_outcome = Busy;
    else
        m_error = failure(path, errno);
}

SyncLock::~SyncLock()
{
    // Closing gives the lock up; the file stays for the next sync.
    if (m_fd >= 0)
        ::close(m_fd);
}
