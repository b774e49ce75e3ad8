#include "hostilejournals.h"

#include "bookbytes.h"
#include "storage/bookjournal.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HostileJournals {

namespace {

using HandBuilt::Person;

QByteArray headerOf(int count)
{
    HandBuilt::Header h;
    h.count = count;
    h.flags = {1, 1, 0, 0, 0, 0};
    return HandBuilt::header(h);
}

const QList<Person> Persons = {{"Smith", "Anna"}, {"Adams", "Zed"}, {"Brown", "Bob"},
                               {"Evans", "Eve"}, {"Later", "Lou"}};

QByteArray bookOf(int count)
{
    QList<QByteArray> records;
    for (int i = 0; i < count; ++i)
        records.append(HandBuilt::slot(Persons.at(i)));
    return HandBuilt::book(headerOf(count), records);
}

void ensure(bool done, const char *what)
{
    if (!done)
        qFatal("cannot set up the journal: %s", what);
}

FileLayer::Identity identityOf(const QString &path)
{
    PosixFileLayer files;
    FileLayer::Identity identity;
    if (files.identityOf(path, identity))
        qFatal("no identity for %s", qPrintable(path));
    return identity;
}

BookJournal::Range range(qint64 offset, const QByteArray &before, const QByteArray &after)
{
    return {offset, after.size(), before, [after](const auto &write) { return write(after); }};
}

// A journal as the program writes it, of `book` (by identity) changing `from`.
void writeJournal(const QString &journalPath, const FileLayer::Identity &book, const QByteArray &from,
                  const QList<BookJournal::Range> &ranges, qint64 bookSize = -1)
{
    PosixFileLayer files;
    QFile::remove(journalPath);
    FileLayer::Handle handle = -1;
    if (files.openSide(journalPath, FileLayer::SideAccess::CreateNew, handle))
        qFatal("cannot make %s", qPrintable(journalPath));
    const auto failed = BookJournal::write(files, handle, book, bookSize < 0 ? from.size() : bookSize,
                                           from.left(HandBuilt::HeaderSize), ranges);
    files.close(handle);
    if (failed)
        qFatal("cannot write %s", qPrintable(journalPath));
}

// The journal of adding the fourth person to the three-person book.
QList<BookJournal::Range> addingTheFourth()
{
    const QByteArray three = bookOf(3);
    const QByteArray four = bookOf(4);
    const qint64 slot = HandBuilt::HeaderSize + 3 * HandBuilt::Stride;
    return {range(slot, {}, four.mid(slot)), range(0, three.left(HandBuilt::HeaderSize), four.left(HandBuilt::HeaderSize))};
}

} // namespace

QList<Case> all()
{
    return {{"its own, cut short", Kind::Own},
            {"another book's", Kind::AnotherBooks},
            {"stale", Kind::Stale},
            {"a restored backup's", Kind::RestoredBackup},
            {"forged: cut to nothing", Kind::ForgedCutToNothing},
            {"forged: count 32767", Kind::ForgedCount},
            {"a named pipe", Kind::Pipe},
            {"a dangling link", Kind::DanglingLink},
            {"6 GB", Kind::Oversized}};
}

Left leave(const QString &bookPath, Kind kind)
{
    const QString journal = BookJournal::pathFor(bookPath);
    const QString folder = QFileInfo(bookPath).absolutePath();
    const QByteArray three = bookOf(3);
    const QByteArray four = bookOf(4);
    QFile::remove(journal);
    writeFile(bookPath, four);
    Left left{four, false, {}};
    switch (kind) {
    case Kind::Own:
        // The fourth person's slot and count are down; the command was killed before its end.
        writeJournal(journal, identityOf(bookPath), three, addingTheFourth());
        left = {three, true, {}};
        break;
    case Kind::AnotherBooks: {
        // A copy of the book, whose journal was copied beside it too.
        const QString original = folder + "/ORIGINAL.TLM";
        writeFile(original, four);
        writeJournal(journal, identityOf(original), three, addingTheFourth());
        break;
    }
    case Kind::Stale:
        // Another program added a person after the crash, before anyone opened the book.
        writeJournal(journal, identityOf(bookPath), three, addingTheFourth());
        writeFile(bookPath, bookOf(5));
        left.bookAfter = bookOf(5);
        break;
    case Kind::RestoredBackup: {
        writeJournal(journal, identityOf(bookPath), three, addingTheFourth());
        const QString backup = folder + "/BACKUP.TLM";
        writeFile(backup, bookOf(5));
        ensure(::rename(qPrintable(backup), qPrintable(bookPath)) == 0, "rename");
        left.bookAfter = bookOf(5);
        break;
    }
    case Kind::ForgedCutToNothing:
        writeJournal(journal, identityOf(bookPath), {}, {}, 0);
        break;
    case Kind::ForgedCount: {
        const QByteArray huge = headerOf(32767);
        writeJournal(journal, identityOf(bookPath), four, {range(0, huge, huge)});
        break;
    }
    case Kind::Pipe:
        ensure(::mkfifo(qPrintable(journal), 0600) == 0, "mkfifo");
        break;
    case Kind::DanglingLink:
        left.linkTarget = folder + "/elsewhere/BOOK.TLM-journal";
        ensure(::symlink(qPrintable(left.linkTarget), qPrintable(journal)) == 0, "symlink");
        ensure(QDir().mkpath(folder + "/elsewhere"), "mkpath");
        break;
    case Kind::Oversized: {
        const int fd = ::open(qPrintable(journal), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ensure(fd >= 0, "fd >= 0");
        ensure(::ftruncate(fd, off_t(6) << 30) == 0, "ftruncate");
        ::close(fd);
        break;
    }
    }
    return left;
}

QStringList keysIn(const QByteArray &book)
{
    const int count = decodeHeader(book).PersonCount;
    QStringList keys;
    for (int k = 1; k <= count; ++k)
        keys.append(decodeKey(book.mid(BookFormat::RecordPosition(k), BookFormat::RecordSize).leftJustified(BookFormat::RecordSize, '\0')));
    keys.sort();
    return keys;
}

} // namespace HostileJournals
