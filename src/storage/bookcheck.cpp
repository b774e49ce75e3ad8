#include "bookcheck.h"

#include "bookrecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

using namespace BookFormat;

BookCheck BookCheck::run(const QString &path)
{
    BookCheck check;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        check.error = QStringLiteral("Could not open the book file \"%1\":\n%2")
                          .arg(QDir::toNativeSeparators(path), file.errorString());
        return check;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        check.error = QStringLiteral("Could not read the book file \"%1\":\n%2")
                          .arg(QDir::toNativeSeparators(path), file.errorString());
        return check;
    }
    const BookHeader header = decodeHeader(bytes);
    check.persons = header.PersonCount;
    if (bytes.size() < HeaderSize)
        check.notes.append(QStringLiteral("the file is %1 bytes long, shorter than a header (%2); "
                                          "the rest reads as zeros").arg(bytes.size()).arg(HeaderSize));
    if (header.PersonCount < 0)
        check.problems.append(QStringLiteral("the person count is %1, below zero: the book lists nobody")
                                  .arg(header.PersonCount));
    const int count = qMax<int>(header.PersonCount, 0);
    const qint64 needed = count == 0 ? HeaderSize : RecordPosition(count) + RecordSize;
    if (bytes.size() < needed) {
        const qint64 complete = SlotsHeld(bytes.size());
        check.problems.append(QStringLiteral("the count says %1 persons, but the file (%2 bytes) holds %3 "
                                             "complete slots; the missing ones read as zeros")
                                  .arg(count).arg(bytes.size()).arg(complete));
    }
    QHash<QByteArray, int> seen;
    qint64 gaps = 0;
    for (int k = 1; k <= count; ++k) {
        const qint64 at = RecordPosition(k);
        const QByteArray slot = bytes.mid(at, RecordSize).leftJustified(RecordSize, '\0');
        const QByteArrayView key = keyBytes(slot);
        bool blank = true;
        for (const char c : key)
            blank = blank && (c == '\0' || c == ' ');
        if (blank)
            check.problems.append(QStringLiteral("slot %1: the key is empty").arg(k));
        else if (const auto first = seen.constFind(key.toByteArray()); first != seen.cend())
            check.problems.append(QStringLiteral("slot %1: the key \"%2\" is also in slot %3")
                                      .arg(k).arg(decodeKey(slot)).arg(*first));
        else
            seen.insert(key.toByteArray(), k);
        for (qint64 g = at + RecordSize; k < count && g < at + SlotStride && g < bytes.size(); ++g)
            gaps += bytes.at(g) != '\0';
    }
    if (gaps > 0)
        check.notes.append(QStringLiteral("%1 bytes between slots are not zero; nothing reads them").arg(gaps));
    if (bytes.size() > needed)
        check.notes.append(QStringLiteral("%1 bytes after the last person belong to no one (left by removed persons)")
                               .arg(bytes.size() - needed));
    // Kept aside because it was not this book's: the user may want to look at it, or remove it.
    const QFileInfo kept(path + QStringLiteral("-journal.unapplied"));
    if (kept.exists() || kept.isSymLink())
        check.notes.append(QStringLiteral("a journal that was not this book's is kept beside it as \"%1\"; it was not applied")
                               .arg(QDir::toNativeSeparators(kept.filePath())));
    return check;
}
