#pragma once

#include "bookformat.h"
#include "bookrecords.h"
#include "filelayer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// A failure of the file system, worded for the user: it names the file and the reason.
struct BookError {
    QString message;
    // The same failure as one the user was told of earlier in this command.
    bool repeated = false;
};
using MaybeError = std::optional<BookError>;

// The book file itself: opening it by path and locking it, its slots and its header, and the
// header as this program last read or wrote it. It knows nothing of journals or histories;
// the change log opens it through open() and settles what a cut command left.
class BookFile
{
    Q_DECLARE_TR_FUNCTIONS(BookModule)

public:
    using Access = FileLayer::Access;

    // `path` and `waitIndicator` are the owner's, read at each opening.
    BookFile(FileLayer &files, const QString &path, const std::function<void(bool waiting)> &waitIndicator);
    ~BookFile();
    BookFile(const BookFile &) = delete;
    BookFile &operator=(const BookFile &) = delete;

    [[nodiscard]] FileLayer &files() const { return m_files; }
    [[nodiscard]] const QString &path() const { return m_path; }
    [[nodiscard]] FileLayer::Handle handle() const { return m_handle; }
    [[nodiscard]] const FileLayer::Identity &identity() const { return m_identity; }
    // Whether this opening made the book, which has no name yet.
    [[nodiscard]] bool created() const { return m_created; }
    void forgetCreated() { m_created = false; }

    // A command of the windows: see BookModule::Command.
    void beginCommand() { ++m_commandDepth; }
    void endCommand();
    // Marks an opening's failure `repeated` when this command told it already.
    void tellOnce(MaybeError &error);

    // Opens and locks the file the path names. With `changing`, a missing book that may be
    // made is made without a name; `pendingJournal` names the journal the opening is meant to
    // put back, for the words of a failure.
    [[nodiscard]] MaybeError open(Access access, bool changing, const QString &pendingJournal);
    void close();
    // Gives a book made by this opening its name; a failure with code 0 left it named all the same.
    [[nodiscard]] FileLayer::Failure publishCreated();

    [[nodiscard]] BookError failure(const QString &pattern, const QString &reason) const;

    // The header as this program last read or wrote it, and whether a missing book may be made.
    void remember(const QByteArray &headerBytes);
    [[nodiscard]] bool knowsThisBook() const { return m_knownPath == m_path; }
    [[nodiscard]] const QByteArray &knownHeader() const { return m_knownHeader; }
    struct Known {
        QString path;
        QByteArray header;
    };
    [[nodiscard]] Known known() const { return {m_knownPath, m_knownHeader}; }
    void setKnown(const Known &known);

    // On the open book.
    [[nodiscard]] MaybeError readHeaderBytes(QByteArray &bytes);
    [[nodiscard]] MaybeError readPerson(int k, PersonRecord &buffer);
    [[nodiscard]] MaybeError writePerson(int k, const PersonRecord &buffer);
    // Scans slots 1 to `count` for the key `target`; see BookModule::FindPerson.
    [[nodiscard]] MaybeError findPerson(int count, const QString &target, PersonRecord &buffer, int &slot);

    // Reads slots `first` to `last` in order, in large blocks, handing each slot's bytes to
    // `visit` until it returns false.
    template<typename Visit>
    MaybeError scanSlots(int first, int last, Visit visit);

private:
    [[nodiscard]] FileLayer::Failure lock();
    [[nodiscard]] MaybeError openFailed(const FileLayer::Error &failed, bool mayCreate, const QString &pendingJournal);
    [[nodiscard]] BookError readFailure(const FileLayer::Error &failed) const;

    FileLayer &m_files;
    const QString &m_path;
    const std::function<void(bool)> &m_waitIndicator;
    FileLayer::Handle m_handle = -1;
    FileLayer::Identity m_identity;
    bool m_created = false;
    // The header as this program last read or wrote it, and the book it belongs to. A write
    // to another path (a file just chosen by New, which replaces what was there) is not checked.
    QString m_knownPath;
    QByteArray m_knownHeader;
    int m_commandDepth = 0;
    bool m_gaveUpWaiting = false;
    QString m_gaveUpReason;
    QSet<QString> m_toldInCommand;
};

template<typename Visit>
MaybeError BookFile::scanSlots(int first, int last, Visit visit)
{
    using namespace BookFormat;
    // Slots read per block: large enough that reads are cheap, small enough that a scan of
    // the biggest book stays within a few kilobytes of memory.
    constexpr int SlotsPerBlock = 64;
    QByteArray block;
    for (int k = first; k <= last; k += SlotsPerBlock) {
        const int count = std::min(SlotsPerBlock, last - k + 1);
        const qint64 size = qint64(count - 1) * SlotStride + RecordSize;
        if (auto failed = m_files.readAt(m_handle, RecordPosition(k), size, block))
            return readFailure(*failed);
        for (int i = 0; i < count; ++i) {
            const QByteArrayView slot(block.constData() + qint64(i) * SlotStride, RecordSize);
            if (!visit(k + i, slot))
                return std::nullopt;
        }
    }
    return std::nullopt;
}
