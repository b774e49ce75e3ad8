#include "hostilejournals.h"

#include "bookbytes.h"
#include "storage/bookjournal.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

QByteArray slotBytes(const QByteArray &book, int k)
{
    return book.mid(BookFormat::RecordPosition(k), BookFormat::RecordSize);
}

// The four-person book with its second person's telephone changed, as an edit writes it.
QByteArray edited(const QByteArray &four)
{
    QByteArray after = four;
    after.replace(BookFormat::RecordPosition(2), BookFormat::RecordSize,
                  HandBuilt::slot({"Adams", "Zed", "", "", "555-0100"}));
    return after;
}

// The journal of that edit, cut short after its slot was written.
void leaveEdit(const QString &journal, const QString &bookPath, const QByteArray &four)
{
    const qint64 at = BookFormat::RecordPosition(2);
    writeJournal(journal, identityOf(bookPath), four, {range(at, slotBytes(four, 2), slotBytes(edited(four), 2))});
}

constexpr quint32 CapabilitiesToDrop = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

} // namespace

ReadingAsOwner::ReadingAsOwner()
{
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    ensure(::syscall(SYS_capget, &head, data) == 0, "capget");
    m_effective = data[0].effective;
    data[0].effective &= ~CapabilitiesToDrop;
    ensure(::syscall(SYS_capset, &head, data) == 0, "capset");
}

ReadingAsOwner::~ReadingAsOwner()
{
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &head, data) == 0) {
        data[0].effective = m_effective;
        (void)::syscall(SYS_capset, &head, data);
    }
}

void dropReadingEverything()
{
    // Runs between fork and exec: only calls that are safe there. A user without the
    // privilege has nothing to drop.
    (void)::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    (void)::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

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
            {"6 GB", Kind::Oversized},
            {"forged: the book grows past its old length by nothing", Kind::ForgedGrowthByNothing},
            {"forged: the book grows past its old length by one byte", Kind::ForgedGrowthByOneByte},
            {"its own, but another user's, in a folder everyone may write", Kind::AnotherUsers},
            {"its own, but its group may write it", Kind::GroupMayWrite},
            {"forged: ranges that overlap", Kind::ForgedOverlap},
            {"forged: a range past the largest book", Kind::ForgedPastLargestBook},
            {"its own, unreadable", Kind::Unreadable},
            {"an edit's, the book made longer since", Kind::LongerSinceTheCrash},
            {"an edit's, the header changed since", Kind::HeaderChangedSinceAnEdit},
            {"never whole, the header changed since", Kind::NeverWholeHeaderChanged}};
}

Left leave(const QString &bookPath, Kind kind)
{
    const QString journal = BookJournal::pathFor(bookPath);
    const QString folder = QFileInfo(bookPath).absolutePath();
    const QByteArray three = bookOf(3);
    const QByteArray four = bookOf(4);
    QFile::remove(journal);
    // What an earlier row kept aside beside the same book.
    const QString journalName = QFileInfo(journal).fileName();
    for (const QString &kept : QDir(folder).entryList({journalName + ".unapplied*"}, QDir::Files | QDir::System | QDir::Hidden))
        QFile::remove(folder + "/" + kept);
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
    case Kind::ForgedGrowthByNothing:
    case Kind::ForgedGrowthByOneByte: {
        // It claims that the book was only its header, and that a range at its end is all the
        // change wrote: cutting the book back to its header would lose every person.
        const QByteArray tail(kind == Kind::ForgedGrowthByNothing ? 0 : 1, '\0');
        writeJournal(journal, identityOf(bookPath), four.left(HandBuilt::HeaderSize), {range(four.size(), {}, tail)});
        break;
    }
    case Kind::AnotherUsers:
        // Planted by someone else where everyone may make files: it would apply, were it trusted.
        writeJournal(journal, identityOf(bookPath), three, addingTheFourth());
        ensure(::chown(qPrintable(journal), 65534, 65534) == 0, "chown");
        ensure(::chmod(qPrintable(folder), 01777) == 0, "chmod");
        break;
    case Kind::GroupMayWrite:
        writeJournal(journal, identityOf(bookPath), three, addingTheFourth());
        ensure(::chmod(qPrintable(journal), 0664) == 0, "chmod");
        break;
    case Kind::ForgedOverlap: {
        // Whole and summed, with the book as it says the book was, yet no change writes a byte twice.
        const qint64 at = BookFormat::RecordPosition(1);
        writeJournal(journal, identityOf(bookPath), four,
                     {range(at, four.mid(at, 100), four.mid(at, 100)), range(at + 50, four.mid(at + 50, 100), four.mid(at + 50, 100))});
        break;
    }
    case Kind::ForgedPastLargestBook:
        writeJournal(journal, identityOf(bookPath), four, {range(BookJournal::maxBookEnd() + 512, {}, "x")});
        break;
    case Kind::Unreadable:
        // Its own, but its mode lets nobody read it: the fourth person's add may be in the book.
        writeJournal(journal, identityOf(bookPath), three, addingTheFourth());
        ensure(::chmod(qPrintable(journal), 0) == 0, "chmod");
        left.inTheWay = true;
        break;
    case Kind::LongerSinceTheCrash:
        // Another program added a slot's bytes after the crash, and left the header alone.
        writeFile(bookPath, edited(four));
        leaveEdit(journal, bookPath, four);
        left.bookAfter = edited(four) + QByteArray(HandBuilt::Stride, 'S');
        writeFile(bookPath, left.bookAfter);
        break;
    case Kind::HeaderChangedSinceAnEdit: {
        // Another program changed the options after the crash: what the list shows.
        writeFile(bookPath, edited(four));
        leaveEdit(journal, bookPath, four);
        HandBuilt::Header h;
        h.count = 4;
        h.flags = {1, 1, 1, 0, 0, 0};
        left.bookAfter = edited(four).replace(0, HandBuilt::HeaderSize, HandBuilt::header(h));
        writeFile(bookPath, left.bookAfter);
        break;
    }
    case Kind::NeverWholeHeaderChanged: {
        // The journal of adding the fourth was never finished, yet the header is not the one it
        // records: something else changed the book.
        writeFile(bookPath, three);
        writeJournal(journal, identityOf(bookPath), three, addingTheFourth());
        ensure(::truncate(qPrintable(journal), QFileInfo(journal).size() - 9) == 0, "truncate");
        HandBuilt::Header h;
        h.count = 3;
        h.flags = {0, 1, 0, 0, 0, 0};
        left.bookAfter = QByteArray(three).replace(0, HandBuilt::HeaderSize, HandBuilt::header(h));
        writeFile(bookPath, left.bookAfter);
        break;
    }
    }
    return left;
}

QStringList keysIn(const QByteArray &book)
{
    if (book.isEmpty())
        return {};
    const int count = decodeHeader(book).PersonCount;
    QStringList keys;
    for (int k = 1; k <= count; ++k)
        keys.append(decodeKey(book.mid(BookFormat::RecordPosition(k), BookFormat::RecordSize).leftJustified(BookFormat::RecordSize, '\0')));
    keys.sort();
    return keys;
}

} // namespace HostileJournals
