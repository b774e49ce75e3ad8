/*
 * Helpers for the storage tests: HandBuilt spells out book bytes directly, a header then records
 * on a 1325-byte stride, and FailingFiles wraps the POSIX file layer to fail the book's own file
 * on request. Handles from openSide and createSide are remembered as side files until closed, and
 * writeAt and readAt pass them through untouched.
 */
#include "bookbytes.h"

#include <cerrno>

#include <QFile>
#include <QtTest>

namespace HandBuilt {

QByteArray padded(const QByteArray &text, int width)
{
    // Cuts to `width` or pads with spaces: "Ann" at 5 gives "Ann  ", "Annabel" gives "Annab".
    return text.left(width) + QByteArray(qMax(0, width - int(text.size())), ' ');
}

QByteArray int16(int value)
{
    // Cast to 16 bits, low byte first: 300 gives 0x2C 0x01, and -1 wraps to 0xFF 0xFF.
    const auto v = static_cast<quint16>(value);
    return QByteArray() + char(v & 0xff) + char(v >> 8);
}

QByteArray header(const Header &h)
{
    // 2 bytes of count, 6 flags of 2, and 3 captions of 60 make the 194 the assert checks.
    QByteArray bytes = int16(h.count);
    for (int flag : h.flags)
        bytes += int16(flag);
    for (const QByteArray &caption : h.captions)
        bytes += caption.isNull() ? QByteArray(60, '\0') : padded(caption, 60);
    Q_ASSERT(bytes.size() == HeaderSize);
    return bytes;
}

QByteArray slot(const Person &p)
{
    // Last "Smith" and first "Ann" give "Smith, Ann".
    const QByteArray full = p.full.isNull() ? p.last + ", " + p.first : p.full;
    // Widths 240+120+120+240 plus five of 120 make 1320.
    QByteArray bytes = padded(full, 240) + padded(p.last, 120) + padded(p.first, 120)
                       + padded(p.postal, 240) + padded(p.email, 120) + padded(p.telephone, 120)
                       + padded(p.user1, 120) + padded(p.user2, 120) + padded(p.user3, 120);
    Q_ASSERT(bytes.size() == RecordSize);
    return bytes;
}

QByteArray book(const QByteArray &header, const QList<QByteArray> &records)
{
    QByteArray bytes = header;
    for (const QByteArray &s : records) {
        // The gap goes before every record but the first, so record n starts at 194 + (n-1)·1325.
        if (bytes.size() > HeaderSize)
            bytes += QByteArray(Stride - RecordSize, '\0');
        bytes += s;
    }
    return bytes;
}

QByteArray book(Header h, const QList<Person> &persons)
{
    // Overwrites whatever count `h` held.
    h.count = int(persons.size());
    QList<QByteArray> records;
    for (const Person &p : persons)
        records.append(slot(p));
    return book(header(h), records);
}

} // namespace HandBuilt

PersonRecord personRecord(const QString &last, const QString &first, const QString &telephone)
{
    PersonRecord p;
    p.LastName = fixedWidth(last, 120);
    p.FirstName = fixedWidth(first, 120);
    // Built as "last, first", the same form HandBuilt::slot defaults to.
    p.FullName = fixedWidth(last + QStringLiteral(", ") + first, 240);
    p.Telephone = fixedWidth(telephone, 120);
    return p;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, just like an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed check records the failure and returns from this helper only; the calling test goes
    // on unless it checks.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QString copyFixture(const QTemporaryDir &dir, const QString &name)
{
    const QString target = dir.filePath(name);
    // QFile::copy will not overwrite an existing file and copies the source's permissions, so the
    // target is removed first and then made owner read-write.
    QFile::remove(target);
    QFile::copy(QStringLiteral(TEST_DATA_DIR "/") + name, target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

FileLayer::Failure FailingFiles::open(const QString &path, Access access, Handle &handle)
{
    // While the flag is set, any access other than read fails with EACCES.
    if (refuseWriteAccess && access != Access::Read)
        return Error{EACCES, QStringLiteral("Permission denied")};
    return PosixFileLayer::open(path, access, handle);
}

FileLayer::Failure FailingFiles::openSide(const QString &path, SideAccess access, Handle &handle)
{
    auto failure = PosixFileLayer::openSide(path, access, handle);
    // Only a side file that opened is tracked.
    if (!failure)
        m_sideFiles.append(handle);
    return failure;
}

FileLayer::Failure FailingFiles::createSide(const QString &path, const Ownership &book, Handle &handle)
{
    auto failure = PosixFileLayer::createSide(path, book, handle);
    if (!failure)
        m_sideFiles.append(handle);
    return failure;
}

FileLayer::Failure FailingFiles::writeAt(Handle handle, qint64 offset, QByteArrayView bytes)
{
    // A countdown: n lets n book writes through, fails the next with ENOSPC, then becomes -1 so
    // later writes succeed; with 1, the first write passes, the second fails and the third passes.
    // Negative never fails.
    if (!m_sideFiles.contains(handle)) {
        if (writesBeforeFailure == 0) {
            writesBeforeFailure = -1;
            return Error{ENOSPC, QStringLiteral("No space left on device")};
        }
        if (writesBeforeFailure > 0)
            --writesBeforeFailure;
    }
    return PosixFileLayer::writeAt(handle, offset, bytes);
}

FileLayer::Failure FailingFiles::readAt(Handle handle, qint64 offset, qint64 size, QByteArray &buffer)
{
    // Side-file reads still succeed, so the journal stays readable while the book is not.
    if (failReads && !m_sideFiles.contains(handle))
        return Error{EIO, QStringLiteral("Input/output error")};
    return PosixFileLayer::readAt(handle, offset, size, buffer);
}

void FailingFiles::close(Handle handle)
{
    // The list keeps only side files that are still open.
    m_sideFiles.removeAll(handle);
    PosixFileLayer::close(handle);
}

