#include "personwalker.h"

#include <QDir>

using namespace BookFormat;

namespace {

// Slots read at once: a few hundred kilobytes, so that the largest book takes some hundred
// reads rather than one per person.
constexpr int SlotsPerBlock = 256;

} // namespace

MaybeError walkPersons(BookModule &book,
                       const std::function<bool(int slot, const PersonRecord &)> &visit)
{
    const int count = book.Header.PersonCount;
    if (count < 1)
        return std::nullopt;
    const auto failure = [&book](const QString &what, const QString &reason) {
        return BookError{QStringLiteral("Could not %1 the book file \"%2\":\n%3")
                             .arg(what, QDir::toNativeSeparators(book.BookPath), reason)};
    };
    // An opening of its own that only reads: a walk never creates or changes the file.
    BookFile file;
    if (auto reason = file.open(book.BookPath, BookFile::Access::Read))
        return failure(QStringLiteral("open"), *reason);
    QByteArray block;
    for (int k = 1; k <= count; k += SlotsPerBlock) {
        const int inBlock = std::min(SlotsPerBlock, count - k + 1);
        if (auto reason = file.read(RecordPosition(k), qint64(inBlock - 1) * SlotStride + RecordSize, block))
            return failure(QStringLiteral("read"), *reason);
        for (int i = 0; i < inBlock; ++i) {
            if (!visit(k + i, decodePerson(QByteArrayView(block).sliced(qint64(i) * SlotStride, RecordSize))))
                return std::nullopt;
        }
    }
    return std::nullopt;
}
