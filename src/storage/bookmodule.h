#pragma once

#include "bookfile.h"
#include "bookrecords.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A failure of the file system, worded for the user: it names the file and the reason.
struct BookError {
    QString message;
};
using MaybeError = std::optional<BookError>;

// How a command that changes persons ended. Anything but Done wrote nothing that the header
// counts, and left `Header` as the file has it.
struct BookOutcome {
    enum Kind { Done, Duplicate, Full, NotFound, Failed };
    Kind kind = Done;
    BookError error = {};
};

// The one open book: its path, its header and the shared person buffer, with the record
// operations on the book file. The file is open only between OpenBook and CloseBook, within
// one step of a command. On any failure `Header` keeps what the file holds.
class BookModule
{
public:
    using Access = BookFile::Access;

    explicit BookModule(std::unique_ptr<BookFile> file = std::make_unique<BookFile>());

    QString BookPath;
    BookHeader Header;
    PersonRecord CurrentPerson;

    [[nodiscard]] bool isOpen() const { return !BookPath.isEmpty(); }

    [[nodiscard]] MaybeError LoadHeader();
    [[nodiscard]] MaybeError SaveHeader();
    // Writes `header`; only once it is on disk does it become `Header`.
    [[nodiscard]] MaybeError SaveHeader(const BookHeader &header);

    [[nodiscard]] static qint64 RecordPosition(int k) { return BookFormat::RecordPosition(k); }

    [[nodiscard]] MaybeError OpenBook(Access access);
    void CloseBook();

    // On the open book.
    [[nodiscard]] MaybeError ReadPerson(int k, PersonRecord &buffer);
    [[nodiscard]] MaybeError WritePerson(int k, const PersonRecord &buffer);
    // Scans from slot 1 for the person whose key is `target`; `slot` is 0 when none matches,
    // and `buffer` then holds the last slot read.
    [[nodiscard]] MaybeError FindPerson(const QString &target, PersonRecord &buffer, int &slot);

    // The reads of a list refresh, in one opening: the key of every slot up to PersonCount,
    // in slot order, leaving the last slot in CurrentPerson. Nothing is opened for an empty
    // book.
    [[nodiscard]] MaybeError ReadKeys(QStringList &keys);

    // FindPerson in an opening of its own.
    [[nodiscard]] MaybeError LocatePerson(const QString &target, PersonRecord &buffer, int &slot);

    // Appends `person` as slot PersonCount + 1 unless its key is taken or the book is full.
    // The count grows only once the slot and then the header are on disk.
    [[nodiscard]] BookOutcome AddPerson(const PersonRecord &person);
    // Writes `person` into the slot whose key is `key`; nothing when no slot has that key.
    [[nodiscard]] BookOutcome UpdatePerson(const QString &key, const PersonRecord &person);
    // Moves the last slot into the slot whose key is `key` and lowers the count. The only
    // person of a book goes without a scan; otherwise nothing changes when no slot has that key.
    [[nodiscard]] BookOutcome RemovePerson(const QString &key);

    // Appends `persons` as one command: all of them, then one header write, or nothing when a
    // key is taken (in the book or twice in `persons`) or they do not fit.
    [[nodiscard]] BookOutcome AddPersons(const QList<PersonRecord> &persons);

private:
    [[nodiscard]] BookError failure(const QString &what, const QString &reason) const;

    // Reads slots `first` to `last` in order, in large blocks, handing each slot's bytes to
    // `visit` until it returns false.
    template<typename Visit>
    MaybeError scanSlots(int first, int last, Visit visit);

    std::unique_ptr<BookFile> m_file;
};
