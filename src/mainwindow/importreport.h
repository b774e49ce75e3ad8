#pragma once

#include "exchange/bookexchange.h"

#include <QString>

// An import's summary as the windows tell it, in the user's language.
namespace ImportReport {

// A hidden field as the summary names it: its label ("e-mail"), or its caption in quotes.
[[nodiscard]] QString hiddenLabel(const BookExchange::HiddenField &field);

// The whole summary; each list shows at most `limit` entries (all when negative).
[[nodiscard]] QString text(const BookExchange::Summary &summary, int limit = -1);

} // namespace ImportReport
