#pragma once

#include <QString>
#include <QStringView>

// Text from other programs meets a book that holds Windows-1252. A letter the code page
// lacks is stored in its nearest Western European spelling rather than as '?':
// "Wiśniewska, Małgorzata" as "Wisniewska, Malgorzata", "Пётр" as "Pëtr". Every character the
// code page has stays as it is (ä, ø, ß, é, Œ); '?' stays only where no Latin spelling exists
// (Chinese, Korean). The spellings are ICU's transliterations.
namespace WesternSpelling {

struct Result {
    QString text;
    bool respelled = false;  // some character was given a Latin spelling
    bool unknown = false;    // some character became '?'
};

// `text` as the code page can hold it; unchanged when it holds it already.
[[nodiscard]] Result spell(QStringView text);

// A text looked for in a book, spelled as the book would have stored it when typed: "Παπα"
// as "Papa". Unchanged when some character has no Latin spelling, since the book holds none.
[[nodiscard]] QString searchText(const QString &text);

} // namespace WesternSpelling
