#include "keyorder.h"

#include "icucollator.h"

#include <QHash>
#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The last and the first name of a key "last, first". A key without ", " is all last name;
// "Meier," is a person without a first name.
std::pair<QStringView, QStringView> namesOf(QStringView key)
{
    const qsizetype comma = key.indexOf(u", ");
    if (comma >= 0)
        return {key.left(comma), key.mid(comma + 2)};
    if (key.endsWith(u','))
        return {key.chopped(1), {}};
    return {key, {}};
}

// One person's place in the buffer of keys. The key's first eight bytes ride along, so that
// most comparisons are decided without a look into the buffer.
struct Entry {
    quint64 prefix;
    quint32 offset;
    quint32 item;
};

// What ICU puts between two merged keys' parts: below every weight, above the end of a key.
constexpr uint8_t MergeSeparator = 2;

// The first-level weights of a sort key `length` bytes long with its closing zero: the bytes
// before its first level separator.
std::string_view primaryOf(const uint8_t *key, int32_t length)
{
    const auto *chars = reinterpret_cast<const char *>(key);
    const size_t weights = length > 0 ? size_t(length) - 1 : 0;
    const void *separator = std::memchr(chars, 1, weights);
    return {chars, separator ? size_t(static_cast<const char *>(separator) - chars) : weights};
}

// Each person's key is the last name's collation key and the first name's, merged by ICU
// level by level with a separator below every weight between them. All keys lie in one
// buffer, each closed by its zero byte. A last name whose first-level weights no other person
// shares decides its person's place on its own: its key is those weights and the separator,
// and the rest of the key, which costs more to make than those weights, is not made.
void collationKeys(const QStringList &items, const IcuCollator &icu, std::vector<uint8_t> &keys,
                   std::vector<Entry> &entries)
{
    std::vector<uint8_t> primaries;
    primaries.reserve(size_t(items.size()) * 16);
    std::vector<std::pair<size_t, size_t>> primaryOfItem;
    primaryOfItem.reserve(size_t(items.size()));
    std::vector<uint8_t> last(128);
    for (const QString &item : items) {
        const int32_t length = icu.primaryKey(namesOf(item).first, last);
        const std::string_view primary = primaryOf(last.data(), length);
        primaryOfItem.emplace_back(primaries.size(), primary.size());
        primaries.insert(primaries.end(), primary.begin(), primary.end());
    }
    const auto primaryAt = [&](qsizetype i) {
        const auto [offset, length] = primaryOfItem[size_t(i)];
        return QByteArrayView(primaries.data() + offset, qsizetype(length));
    };
    QHash<QByteArrayView, int> sharing;
    sharing.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        ++sharing[primaryAt(i)];

    keys.reserve(size_t(items.size()) * 24);
    entries.reserve(size_t(items.size()));
    std::vector<uint8_t> first(128);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const size_t at = keys.size();
        const QByteArrayView primary = primaryAt(i);
        if (sharing.value(primary) == 1) {
            keys.insert(keys.end(), primary.begin(), primary.end());
            keys.push_back(MergeSeparator);
            keys.push_back(0);
        } else {
            const auto [lastName, firstName] = namesOf(items.at(i));
            const int32_t lastLength = icu.sortKey(lastName, last);
            const int32_t firstLength = icu.sortKey(firstName, first);
            keys.resize(at + size_t(lastLength) + size_t(firstLength));
            const int32_t merged = ucol_mergeSortkeys(last.data(), lastLength, first.data(), firstLength,
                                                      keys.data() + at, lastLength + firstLength);
            keys.resize(at + size_t(merged));
        }
        entries.push_back({0, quint32(at), quint32(i)});
    }
}

} // namespace

namespace KeyOrder {

QCollator addressBookCollator()
{
    QLocale locale;
    // The C locale collates by code point; the root order of the language-neutral English
    // collation is what people expect instead.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    return collator;
}

void sortKeys(QStringList &items, const QCollator &collator)
{
    if (items.size() < 2)
        return;
    QStringList sorted;
    sorted.reserve(items.size());
    for (const qsizetype item : sortedOrder(items, collator))
        sorted.append(items.at(item));
    items = std::move(sorted);
}

QList<qsizetype> sortedOrder(const QStringList &items, const QCollator &collator)
{
    QList<qsizetype> order;
    order.reserve(items.size());
    if (items.size() < 2) {
        for (qsizetype i = 0; i < items.size(); ++i)
            order.append(i);
        return order;
    }
    const IcuCollator icu(collator);
    std::vector<uint8_t> keys;
    std::vector<Entry> entries;
    collationKeys(items, icu, keys, entries);
    keys.resize(keys.size() + sizeof(quint64), 0);
    for (Entry &entry : entries) {
        // A key shorter than eight bytes ends in its zero byte; the zeros after it change nothing.
        entry.prefix = qFromBigEndian<quint64>(keys.data() + entry.offset);
        const void *end = std::memchr(keys.data() + entry.offset, 0, sizeof(quint64));
        if (end) {
            const size_t used = static_cast<const uint8_t *>(end) - (keys.data() + entry.offset);
            entry.prefix &= used == 0 ? 0 : ~quint64(0) << (8 * (sizeof(quint64) - used));
        }
    }

    const auto *base = reinterpret_cast<const char *>(keys.data());
    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        int byCollation = 0;
        if (a.prefix != b.prefix)
            byCollation = a.prefix < b.prefix ? -1 : 1;
        else if ((a.prefix & 0xFF) != 0) // neither key ended within the prefix
            byCollation = std::strcmp(base + a.offset + sizeof(quint64), base + b.offset + sizeof(quint64));
        if (byCollation != 0)
            return byCollation < 0;
        const int byCodePoints = items.at(a.item).compare(items.at(b.item));
        return byCodePoints != 0 ? byCodePoints < 0 : a.item < b.item;
    });
    for (const Entry &entry : entries)
        order.append(entry.item);
    return order;
}

} // namespace KeyOrder
