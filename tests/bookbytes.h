#pragma once

// What the storage tests share; Qt Core and Qt Test only.

#include "storage/bookrecords.h"
#include "storage/filelayer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// Book bytes spelled out by hand, independently of the storage code: ASCII text padded with
// spaces, little-endian counts, records at their offsets with zero gaps.
namespace HandBuilt {

constexpr int HeaderSize = 194;
constexpr int RecordSize = 1320;
constexpr int Stride = 1325;

QByteArray padded(const QByteArray &text, int width);
QByteArray int16(int value);

struct Header {
    int count = 0;
    // postal, e-mail, telephone, user 1, user 2, user 3, in the order they are stored
    QList<int> flags = {0, 0, 0, 0, 0, 0};
    // A null caption is left as zero bytes, as in a header nobody has configured.
    QByteArray captions[3];
};
QByteArray header(const Header &h);

struct Person {
    QByteArray last = {};
    QByteArray first = {};
    QByteArray postal = {};
    QByteArray email = {};
    QByteArray telephone = {};
    QByteArray user1 = {};
    QByteArray user2 = {};
    QByteArray user3 = {};
    // Defaults to "last, first".
    QByteArray full = {};
};
QByteArray slot(const Person &p);

// The header followed by each slot at its offset; the five bytes after a slot are zeros.
QByteArray book(const QByteArray &header, const QList<QByteArray> &records);
// A book of `persons` in slots 1 on, under `h` with its count set to theirs.
QByteArray book(Header h, const QList<Person> &persons);

} // namespace HandBuilt

// A person as the add dialog would build it from the two names (and a telephone number).
PersonRecord personRecord(const QString &last, const QString &first, const QString &telephone = {});

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
// A copy of a test book in `dir`, free to change.
QString copyFixture(const QTemporaryDir &dir, const QString &name);

// Real files, but a book that refuses write access, one write of which fails once a number of
// them have gone through, or whose reads fail. The journal beside the book is left alone.
class FailingFiles final : public PosixFileLayer
{
public:
    bool refuseWriteAccess = false;
    int writesBeforeFailure = -1;
    // Every read of the book fails while this is set.
    bool failReads = false;

    Failure open(const QString &path, Access access, Handle &handle) override;
    Failure openSide(const QString &path, SideAccess access, Handle &handle) override;
    Failure createSide(const QString &path, const Ownership &book, Handle &handle) override;
    Failure writeAt(Handle handle, qint64 offset, QByteArrayView bytes) override;
    Failure readAt(Handle handle, qint64 offset, qint64 size, QByteArray &buffer) override;
    void close(Handle handle) override;

private:
    QList<Handle> m_sideFiles;
};

