#include "keyorder.h"

#include <QLocale>

#include <algorithm>
#include <numeric>
#include <vector>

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
    std::vector<QCollatorSortKey> keys;
    keys.reserve(items.size());
    for (const QString &item : std::as_const(items))
        keys.push_back(collator.sortKey(item));
    std::vector<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byCollation = keys[a].compare(keys[b]);
        if (byCollation != 0)
            return byCollation < 0;
        return items.at(a) < items.at(b);
    });
    QStringList sorted;
    sorted.reserve(items.size());
    for (qsizetype i : order)
        sorted.append(items.at(i));
    items = std::move(sorted);
}

} // namespace KeyOrder
