#include "bookfile.h"

#include "codepage.h"

#include <QDir>

#include <cerrno>

using namespace BookFormat;

namespace {

// The folder will not take a new file, although the book in it may be writable.
bool folderRefuses(int code)
{
    return code == EACCES || code == EPERM || code == EROFS;
}

} // namespace

BookFile::BookFile(FileLayer &files, const QString &path, const std::function<void(bool)> &waitIndicator)
    : m_files(files)
    , m_path(path)
    , m_waitIndicator(waitIndicator)
{
}

BookFile::~BookFile()
{
    close();
}

BookError BookFile::failure(const QString &pattern, const QString &reason) const
{
    return {QString(pattern).arg(QDir::toNativeSeparators(m_path), reason)};
}

BookError BookFile::readFailure(const FileLayer::Error &failed) const
{
    return failure(tr("Could not read the book file \"%1\":\n%2"), failed.reason);
}

void BookFile::endCommand()
{
    if (--m_commandDepth == 0) {
        m_gaveUpWaiting = false;
        m_toldInCommand.clear();
    }
}

void BookFile::tellOnce(MaybeError &error)
{
    // Within one command the same failure is told once: a vanished book or a stuck instance
    // stops the command, and the list refresh after it keeps the window as it was.
    if (error && m_commandDepth > 0) {
        error->repeated = m_toldInCommand.contains(error->message);
        m_toldInCommand.insert(error->message);
    }
}

FileLayer::Failure BookFile::lock()
{
    if (m_gaveUpWaiting)
        return FileLayer::Error{EWOULDBLOCK, m_gaveUpReason};
    bool waited = false;
    const FileLayer::Failure failed = m_files.lock(m_handle, [this, &waited] {
        waited = true;
        if (m_waitIndicator)
            m_waitIndicator(true);
    });
    if (waited && m_waitIndicator)
        m_waitIndicator(false);
    if (failed && failed->code == EWOULDBLOCK && m_commandDepth > 0) {
        // Reported once: the rest of this command gives up at once and leaves the window alone.
        m_gaveUpWaiting = true;
        m_gaveUpReason = failed->reason;
    }
    return failed;
}

MaybeError BookFile::openFailed(const FileLayer::Error &failed, bool mayCreate, const QString &pendingJournal)
{
    m_handle = -1;
    if (failed.code == ENOENT && !mayCreate)
        return BookError{tr("The book file \"%1\" is no longer there: it was moved, renamed or deleted "
                            "since it was opened. Nothing was written, and no new book was made in its place.")
                             .arg(QDir::toNativeSeparators(m_path))};
    if (!pendingJournal.isEmpty() && folderRefuses(failed.code))
        return BookError{tr("An earlier change to the book file \"%1\" was cut short. Putting the book back "
                            "as it was needs write access to it:\n%2\nThe journal \"%3\" is kept until "
                            "the book can be written; nothing else was changed.")
                             .arg(QDir::toNativeSeparators(m_path), failed.reason,
                                  QDir::toNativeSeparators(pendingJournal))};
    return failure(tr("Could not open the book file \"%1\":\n%2"), failed.reason);
}

MaybeError BookFile::open(Access access, bool changing, const QString &pendingJournal)
{
    close();
    // Only a book this program has not read or written yet, or found missing, may be made: the
    // command line's missing file, or New's choice. A book that vanished since is reported,
    // never remade.
    const bool mayCreate = m_knownPath != m_path || m_knownHeader.isEmpty();
    for (int attempt = 1;; ++attempt) {
        m_created = false;
        FileLayer::Failure failed = m_files.open(m_path, access, m_handle);
        if (failed && failed->code == ENOENT && mayCreate && changing) {
            // A book that a change makes gets its name only once the change is on disk
            // (publishCreated): a crash before leaves nothing, never an empty or partial book.
            failed = m_files.createUnnamed(m_path, m_handle);
            m_created = !failed;
        } else if (failed && failed->code == ENOENT && mayCreate) {
            // Opened to be read (the command line's book at start), it is made empty.
            failed = m_files.open(m_path, Access::Create, m_handle);
            if (failed && failed->code == EEXIST && attempt < 3)
                continue; // made by another instance meanwhile
        }
        if (failed)
            return openFailed(*failed, mayCreate, pendingJournal);
        if (auto failedLock = lock()) {
            close();
            return failure(tr("Could not lock the book file \"%1\":\n%2"), failedLock->reason);
        }
        // While this instance waited for the lock, another may have removed or replaced the
        // file: the lock counts only on the file that the path still names.
        FileLayer::Identity named;
        if (auto failedIdentity = m_files.identity(m_handle, m_identity)) {
            close();
            return failure(tr("Could not open the book file \"%1\":\n%2"), failedIdentity->reason);
        }
        if (m_created)
            return std::nullopt; // nothing has its name yet
        const FileLayer::Failure failedName = m_files.identityOf(m_path, named);
        if (!failedName && named == m_identity)
            return std::nullopt;
        close();
        if (failedName && failedName->code != ENOENT)
            return failure(tr("Could not open the book file \"%1\":\n%2"), failedName->reason);
        if (attempt >= 3)
            return failure(tr("Could not open the book file \"%1\":\n%2"),
                           tr("Another program keeps replacing the file."));
    }
}

void BookFile::close()
{
    if (m_handle >= 0)
        m_files.close(m_handle);
    m_handle = -1;
}

FileLayer::Failure BookFile::publishCreated()
{
    if (auto failed = m_files.publish(m_handle, m_path)) {
        if (failed->code == EEXIST)
            failed->reason = tr("Another program made a file of this name meanwhile.");
        return failed;
    }
    m_created = false;
    FileLayer::Failure failed = m_files.syncFolder(m_path);
    if (!failed)
        return std::nullopt;
    // Unsure to keep its name, the book goes again: it appears whole or not at all.
    FileLayer::Identity named;
    if (!m_files.identityOf(m_path, named) && named == m_identity && !m_files.remove(m_path)
        && !m_files.syncFolder(m_path))
        return failed;
    failed->code = 0; // the book may keep its name
    return failed;
}

void BookFile::remember(const QByteArray &headerBytes)
{
    m_knownPath = m_path;
    m_knownHeader = headerBytes;
}

void BookFile::setKnown(const Known &known)
{
    m_knownPath = known.path;
    m_knownHeader = known.header;
}

MaybeError BookFile::readHeaderBytes(QByteArray &bytes)
{
    if (auto failed = m_files.readAt(m_handle, 0, HeaderSize, bytes))
        return readFailure(*failed);
    return std::nullopt;
}

MaybeError BookFile::readPerson(int k, PersonRecord &buffer)
{
    QByteArray bytes;
    if (auto failed = m_files.readAt(m_handle, RecordPosition(k), RecordSize, bytes))
        return readFailure(*failed);
    buffer = decodePerson(bytes);
    return std::nullopt;
}

MaybeError BookFile::writePerson(int k, const PersonRecord &buffer)
{
    if (auto failed = m_files.writeAt(m_handle, RecordPosition(k), encodePerson(buffer)))
        return failure(tr("Could not write the book file \"%1\":\n%2"), failed->reason);
    return std::nullopt;
}

MaybeError BookFile::findPerson(int count, const QString &target, PersonRecord &buffer, int &slot)
{
    slot = 0;
    if (count < 1)
        return std::nullopt;
    // Compare in the file's bytes. A target the code page cannot hold matches no stored key.
    const QByteArray wanted = CodePage::encode(target);
    const bool matchable = CodePage::decode(wanted) == target;
    QByteArray lastRead;
    auto error = scanSlots(1, count, [&](int k, QByteArrayView bytes) {
        const bool found = matchable && keyBytes(bytes) == wanted;
        if (found)
            slot = k;
        if (found || k == count)
            lastRead = bytes.toByteArray();
        return !found;
    });
    if (error)
        return error;
    buffer = decodePerson(lastRead);
    return std::nullopt;
}
