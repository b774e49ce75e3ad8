/*
 * Keeps files in memory, keyed by path, under the file layer: MemoryFiles turns handles into paths
 * and works on the entries that MemoryDisk holds. Each operation except close first passes through
 * MemoryDisk::step, which counts it, logs it, and either throws Crash or says whether it fails.
 * Writes and truncations change a file's current bytes and are also queued as unsynced changes.
 * sync makes a file's bytes durable; syncFolder does the same for creations and removals in a
 * folder. restart rebuilds every file from its durable state plus whatever part of the queue the
 * chosen kind of crash lets through.
 */
#include "memoryfiles.h"

#include <QFileInfo>

#include <cerrno>

namespace {

// The unit in which restart tears an unsynced write.
constexpr qint64 Sector = 512;

FileLayer::Error ioError()
{
    return {EIO, QStringLiteral("Input/output error")};
}

FileLayer::Error noSpace()
{
    return {ENOSPC, QStringLiteral("No space left on device")};
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// An absent entry is created by operator[] with exists false, so it takes a fresh inode. The file
// counts as existing and durable at once, with nothing unsynced.
void MemoryDisk::put(const QString &path, const QByteArray &bytes)
{
    File &file = m_files[path];
    const quint64 inode = file.exists ? file.inode : m_nextInode++;
    file = File{true, true, bytes, bytes, {}, inode};
}

// A removed file reads as empty here even though its entry stays in the map until syncFolder or
// restart drops it.
QByteArray MemoryDisk::bytes(const QString &path) const
{
    const auto it = m_files.constFind(path);
    return it != m_files.cend() && it->exists ? it->current : QByteArray();
}

bool MemoryDisk::contains(const QString &path) const
{
    const auto it = m_files.constFind(path);
    return it != m_files.cend() && it->exists;
}

QStringList MemoryDisk::paths() const
{
    QStringList paths;
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        if (it->exists)
            paths.append(it.key());
    }
    return paths;
}

// Only the fault is set; a crash point set earlier stays armed.
void MemoryDisk::arm(Fault fault, int at)
{
    operations = 0;
    log.clear();
    m_fault = fault;
    m_at = at;
}

void MemoryDisk::armCrash(int at)
{
    operations = 0;
    log.clear();
    m_crashAt = at;
}

// Leaves the counter and log as they are.
void MemoryDisk::disarm()
{
    m_fault = Fault::None;
    m_crashAt = 0;
}

// Once one step has crashed, every later step throws too, until restart clears the flag. A crash
// point of 0 never fires, since the counter is at least 1 here. With arm(FromThenOn, 3),
// operations 1 and 2 succeed and every one from 3 on fails; with Once, only operation 3 fails.
bool MemoryDisk::step(const QString &what)
{
    ++operations;
    log.append(QStringLiteral("%1 %2").arg(operations).arg(what));
    if (m_crashed || operations == m_crashAt) {
        m_crashed = true;
        throw Crash{};
    }
    switch (m_fault) {
    case Fault::None:
        return false;
    case Fault::Once:
    case Fault::ShortWrite:
        return operations == m_at;
    case Fault::FromThenOn:
        return operations >= m_at;
    }
    return false;
}

// A truncation ignores the offset and zero-fills when it grows the file. A write past the end
// zero-fills the gap: 10 bytes written with 4 at offset 12 become 16 bytes, and bytes 10 and 11
// are zero.
void MemoryDisk::apply(QByteArray &content, const Change &change)
{
    if (change.truncateTo >= 0) {
        content.resize(change.truncateTo, '\0');
        return;
    }
    const qint64 end = change.offset + change.bytes.size();
    if (content.size() < end)
        content.resize(end, '\0');
    content.replace(change.offset, change.bytes.size(), change.bytes);
}

// AfterKill keeps current bytes and entries as they are. NothingUnsynced goes back to the durable
// bytes and entries. The sector cases replay part of the queue, and only EvenSectors replays
// truncations. Afterwards, whatever survives becomes durable, every handle is dropped, and faults
// and the crash point are cleared.
void MemoryDisk::restart(Restart how)
{
    for (auto it = m_files.begin(); it != m_files.end();) {
        File &file = *it;
        if (how != Restart::AfterKill) {
            QByteArray content = file.durable;
            if (how != Restart::NothingUnsynced) {
                const bool even = how == Restart::EvenSectors;
                for (const Change &change : std::as_const(file.unsynced)) {
                    if (change.truncateTo >= 0) {
                        if (even)
                            apply(content, change);
                        continue;
                    }
                    // Each sector of the write lands or not, by the parity of its number.
                    const qint64 end = change.offset + change.bytes.size();
                    for (qint64 at = change.offset; at < end;) {
                        // A write of 1024 bytes at offset 500 ends at 1524 and splits into 500–512
                        // (sector 0), 512–1024 (sector 1) and 1024–1524 (sector 2). EvenSectors
                        // keeps the first and last pieces; OddSectors keeps the middle one.
                        const qint64 sectorEnd = qMin(end, (at / Sector + 1) * Sector);
                        if (((at / Sector) % 2 == 0) == even)
                            apply(content, {at, change.bytes.mid(at - change.offset, sectorEnd - at)});
                        at = sectorEnd;
                    }
                }
            }
            // Folder entries not synced yet survive in one of the torn cases, not in the others.
            file.exists = how == Restart::EvenSectors ? file.exists : file.existsDurably;
            file.current = content;
        }
        if (!file.exists) {
            it = m_files.erase(it);
            continue;
        }
        file.durable = file.current;
        file.existsDurably = true;
        file.unsynced.clear();
        ++it;
    }
    m_handles.clear();
    m_crashed = false;
    disarm();
}

MemoryFiles::MemoryFiles(std::shared_ptr<MemoryDisk> disk)
    : m_disk(std::move(disk))
{
}

// Gives null for a handle that was never opened or has been closed.
MemoryDisk::File *MemoryFiles::fileOf(Handle handle)
{
    const auto it = m_disk->m_handles.constFind(handle);
    return it == m_disk->m_handles.cend() ? nullptr : &m_disk->m_files[*it];
}

// The step comes first, so a failed open leaves the entry untouched. A created file gets a new
// inode, but its folder entry stays undurable until syncFolder. If the entry still holds bytes
// from a removed file, a truncation to zero is queued, so that a restart replaying the queue can
// empty it. Handles start at 3 and are never reused.
FileLayer::Failure MemoryFiles::open(const QString &path, Access access, Handle &handle)
{
    handle = -1;
    if (m_disk->step(QStringLiteral("open %1").arg(nameOf(path))))
        return ioError();
    MemoryDisk::File &file = m_disk->m_files[path];
    if (access == Access::Create) {
        if (file.exists)
            return Error{EEXIST, QStringLiteral("File exists")};
        if (m_disk->refusedFolders.contains(folderOf(path)))
            return Error{EACCES, QStringLiteral("Permission denied")};
        file.exists = true;
        file.inode = m_disk->m_nextInode++;
        if (!file.current.isEmpty())
            file.unsynced.append({0, {}, 0});
        file.current.clear();
    } else if (!file.exists) {
        return Error{ENOENT, QStringLiteral("No such file or directory")};
    }
    handle = m_disk->m_nextHandle++;
    m_disk->m_handles.insert(handle, path);
    return std::nullopt;
}

FileLayer::Failure MemoryFiles::openSide(const QString &path, SideAccess access, Handle &handle)
{
    // Every file of this medium is a regular one; links and pipes are tried on real files.
    const Access plain = access == SideAccess::Read     ? Access::Read
                         : access == SideAccess::Update ? Access::Write
                                                        : Access::Create;
    return open(path, plain, handle);
}

// Bytes past the end read as zeros: reading 20 bytes at offset 90 of a 100-byte file gives 10
// bytes of data and then 10 zeros.
FileLayer::Failure MemoryFiles::readAt(Handle handle, qint64 offset, qint64 size, QByteArray &buffer)
{
    const bool fail = m_disk->step(QStringLiteral("read %1 %2+%3").arg(nameOf(m_disk->m_handles.value(handle))).arg(offset).arg(size));
    MemoryDisk::File *file = fileOf(handle);
    if (fail || !file)
        return ioError();
    buffer = file->current.mid(offset, size);
    buffer.resize(size, '\0');
    return std::nullopt;
}

// An unknown handle fails with EIO even with no fault armed. Once and FromThenOn fail with ENOSPC
// before any byte changes.
FileLayer::Failure MemoryFiles::writeAt(Handle handle, qint64 offset, QByteArrayView bytes)
{
    // The bytes' hash tells a write that is tried again from one that puts old bytes back.
    const bool fail = m_disk->step(QStringLiteral("write %1 %2+%3 #%4")
                                       .arg(nameOf(m_disk->m_handles.value(handle)))
                                       .arg(offset)
                                       .arg(bytes.size())
                                       .arg(qHash(bytes), 0, 16));
    MemoryDisk::File *file = fileOf(handle);
    if (!file)
        return ioError();
    if (fail && !m_disk->shortWriteNow())
        return noSpace();
    // A write that stops half way has put its first part on the medium.
    const qint64 landed = fail ? bytes.size() / 2 : bytes.size();
    const MemoryDisk::Change change{offset, bytes.first(landed).toByteArray()};
    MemoryDisk::apply(file->current, change);
    file->unsynced.append(change);
    if (fail)
        return noSpace();
    return std::nullopt;
}

// Counts unsynced writes, since it reads the current bytes.
FileLayer::Failure MemoryFiles::size(Handle handle, qint64 &size)
{
    const bool fail = m_disk->step(QStringLiteral("size %1").arg(nameOf(m_disk->m_handles.value(handle))));
    MemoryDisk::File *file = fileOf(handle);
    if (fail || !file)
        return ioError();
    size = file->current.size();
    return std::nullopt;
}

FileLayer::Failure MemoryFiles::truncate(Handle handle, qint64 size)
{
    const bool fail = m_disk->step(QStringLiteral("truncate %1 %2").arg(nameOf(m_disk->m_handles.value(handle))).arg(size));
    MemoryDisk::File *file = fileOf(handle);
    if (fail || !file)
        return ioError();
    const MemoryDisk::Change change{0, {}, size};
    MemoryDisk::apply(file->current, change);
    file->unsynced.append(change);
    return std::nullopt;
}

// Makes the bytes durable but not the folder entry, so a newly created file can still vanish in a
// power-cut restart.
FileLayer::Failure MemoryFiles::sync(Handle handle)
{
    const bool fail = m_disk->step(QStringLiteral("sync %1").arg(nameOf(m_disk->m_handles.value(handle))));
    MemoryDisk::File *file = fileOf(handle);
    if (fail || !file)
        return ioError();
    file->durable = file->current;
    file->unsynced.clear();
    return std::nullopt;
}

// Only counts the operation: the waiting callback is never called, and there is no exclusion
// between handles.
FileLayer::Failure MemoryFiles::lock(Handle handle, const std::function<void()> &)
{
    if (m_disk->step(QStringLiteral("lock %1").arg(nameOf(m_disk->m_handles.value(handle)))) || !fileOf(handle))
        return ioError();
    return std::nullopt;
}

void MemoryFiles::close(Handle handle)
{
    // Never a crash point: closing runs while a crash unwinds.
    m_disk->log.append(QStringLiteral("- close %1").arg(nameOf(m_disk->m_handles.value(handle))));
    // Later operations on this handle fail with EIO.
    m_disk->m_handles.remove(handle);
}

FileLayer::Failure MemoryFiles::identity(Handle handle, Identity &identity)
{
    const bool fail = m_disk->step(QStringLiteral("identity %1").arg(nameOf(m_disk->m_handles.value(handle))));
    MemoryDisk::File *file = fileOf(handle);
    if (fail || !file)
        return ioError();
    // The device number is always 1, so identities differ by inode alone.
    identity = {1, file->inode};
    return std::nullopt;
}

FileLayer::Failure MemoryFiles::identityOf(const QString &path, Identity &identity)
{
    if (m_disk->step(QStringLiteral("identityof %1").arg(nameOf(path))))
        return ioError();
    if (!m_disk->contains(path))
        return Error{ENOENT, QStringLiteral("No such file or directory")};
    identity = {1, m_disk->m_files.value(path).inode};
    return std::nullopt;
}

// An armed fault has no effect here, but a crash point still throws.
bool MemoryFiles::exists(const QString &path)
{
    (void)m_disk->step(QStringLiteral("exists %1").arg(nameOf(path)));
    return m_disk->contains(path);
}

// A missing path is not an error. The entry keeps its durable state, so a restart other than
// EvenSectors can bring the file back until its folder is synced.
FileLayer::Failure MemoryFiles::remove(const QString &path)
{
    if (m_disk->step(QStringLiteral("remove %1").arg(nameOf(path))))
        return ioError();
    const auto it = m_disk->m_files.find(path);
    if (it != m_disk->m_files.end())
        it->exists = false;
    return std::nullopt;
}

FileLayer::Failure MemoryFiles::moveAside(const QString &from, const QString &to)
{
    if (m_disk->step(QStringLiteral("move %1 %2").arg(nameOf(from), nameOf(to))))
        return ioError();
    if (m_disk->contains(to))
        return Error{EEXIST, QStringLiteral("File exists")};
    if (!m_disk->contains(from))
        return Error{ENOENT, QStringLiteral("No such file or directory")};
    // The copy keeps its inode and bytes, but its new name is not durable and the old name is
    // still durable. A restart before syncFolder can therefore undo the move.
    MemoryDisk::File moved = m_disk->m_files.value(from);
    moved.existsDurably = false;
    m_disk->m_files[from].exists = false;
    m_disk->m_files[to] = moved;
    return std::nullopt;
}

// Folders are not modelled; paths alone decide where a file lives.
FileLayer::Failure MemoryFiles::makeFolder(const QString &path)
{
    if (m_disk->step(QStringLiteral("makefolder %1").arg(nameOf(path))))
        return ioError();
    return std::nullopt;
}

// The folder synced is the one that holds path, as QFileInfo::absolutePath gives it, not path
// itself. Entries removed there are erased for good.
FileLayer::Failure MemoryFiles::syncFolder(const QString &path)
{
    if (m_disk->step(QStringLiteral("syncfolder %1").arg(nameOf(path))))
        return ioError();
    const QString folder = folderOf(path);
    for (auto it = m_disk->m_files.begin(); it != m_disk->m_files.end();) {
        if (folderOf(it.key()) == folder) {
            it->existsDurably = it->exists;
            if (!it->exists) {
                it = m_disk->m_files.erase(it);
                continue;
            }
        }
        ++it;
    }
    return std::nullopt;
}
