#pragma once

#include <QString>
#include <QStringView>

// What a field of the book can hold of a text: at most so many characters, each one in the
// book's code page. A letter outside the code page goes in as its Latin spelling, the one the
// import gives ("Παπαδόπουλος" as "Papadópoulos"); a text still too long, or holding a
// character with no Latin spelling (Chinese, Korean), is refused with the reason. The window's
// boxes and the tool apply the same rule.
namespace StorableValue {

// `text` in the code page: itself, or its Latin spelling when every character outside the
// code page has one; null when one has none.
[[nodiscard]] QString latinSpelling(const QString &text);

// What to tell when `typed` went in as `stored`.
[[nodiscard]] QString storedAs(const QString &typed, const QString &stored);

// Why `text` cannot go into a field of `limit` characters; empty when it can. `size` is the
// text's length as stored, when that differs from its length as given.
[[nodiscard]] QString refusal(QStringView text, int limit, qsizetype size = -1);

} // namespace StorableValue
