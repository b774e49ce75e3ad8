/*
 * Writes the benchmark book as one buffer in a single write: the encoded header, then each
 * person's record, with zero padding before every record after the first so that each slot fills
 * its stride. The reference loop reads each slot back at its offset, trims the 240 bytes read
 * there and sorts them as keys.
 */
#include "bigbook.h"

#include "storage/bookrecords.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <string>
#include <vector>

namespace BigBook {

QString write(const QString &path, bool contacts)
{
    static const char *const lastNames[] = {"Smith", "Jones", "Brown", "Taylor", "Wilson",
                                            "Davies", "Evans", "Thomas", "Johnson", "Roberts",
                                            "\xc9lise", "M\xfcller", "O'Neil", "de la Cruz"};
    // A fixed seed makes every run write the same names, so timings compare across runs.
    QRandomGenerator random(20261213);
    BookHeader header = BookHeader::newBook();
    header.PersonCount = Persons;
    QByteArray bytes = encodeHeader(header);
    QString lastKey;
    for (int k = 1; k <= Persons; ++k) {
        PersonRecord p;
        // bounded(14) picks one of the 14 last names; the number 0 to 99999 appended keeps most of
        // them apart.
        const QString last = QString::fromLatin1(lastNames[random.bounded(14)])
                             + QString::number(random.bounded(100000));
        const QString first = QStringLiteral("First%1").arg(k);
        p.LastName = fixedWidth(last, 120);
        p.FirstName = fixedWidth(first, 120);
        p.FullName = fixedWidth(last + QStringLiteral(", ") + first, 240);
        p.Postal = fixedWidth(QStringLiteral("%1 High Street\r\nTown").arg(k), 240);
        if (contacts) {
            p.Email = fixedWidth(QStringLiteral("first%1@example.org").arg(k), 120);
            p.Telephone = fixedWidth(QStringLiteral("+44 20 7946 %1").arg(k, 5, 10, QLatin1Char('0')), 120);
        }
        // The padding plus a record makes one stride, so no padding trails the last record.
        if (k > 1)
            bytes += QByteArray(BookFormat::SlotStride - BookFormat::RecordSize, '\0');
        bytes += encodePerson(p);
        if (k == Persons)
            lastKey = p.key();
    }
    QFile big(path);
    if (!big.open(QIODevice::WriteOnly) || big.write(bytes) != bytes.size())
        qFatal("cannot write the benchmark book");
    return lastKey;
}

int referenceLoop(const QString &path)
{
    QFile file(path);
    // Answers -1 when the file cannot be opened, which no count of keys can be.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    std::vector<std::string> keys;
    keys.reserve(Persons);
    char name[240];
    for (int k = 1; k <= Persons; ++k) {
        file.seek(BookFormat::RecordPosition(k));
        file.read(name, sizeof name);
        std::string_view key(name, sizeof name);
        // A field of only spaces leaves an empty key: find_first_not_of answers npos, clamped to
        // the size, so every byte goes, and the suffix step then removes nothing.
        key.remove_prefix(std::min(key.find_first_not_of(' '), key.size()));
        key.remove_suffix(key.size() - std::min(key.find_last_not_of(' ') + 1, key.size()));
        keys.emplace_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return int(keys.size());
}

} // namespace BigBook
