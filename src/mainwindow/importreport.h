#pragma once

#include "exchange/bookexchange.h"

#include <QString>

// An import's summary as the windows tell it, in the user's language.
namespace ImportReport {

// A hidden field as the summary names it: its label ("e-mail"), or its caption in quotes.
[[nodiscard]] QString hiddenLabel(const BookExchange::HiddenField &field);

// A note as the summary lists it: whose it is (the person's key or the file's name), then what.
[[nodiscard]] QString noteLine(const ExchangeNote &note);
// The notes as the summary lists them.
[[nodiscard]] QStringList noteLines(const QList<ExchangeNote> &notes);

// The whole summary; each list shows at most `limit` entries (all when negative).
[[nodiscard]] QString text(const BookExchange::Summary &summary, int limit = -1);

} // namespace ImportReport
