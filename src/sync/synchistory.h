#pragma once

#include "storage/bookmodule.h"

// The book's history as the sync relies on it beyond the sync itself.
namespace SyncHistory {

// Clears the book's history once the sync's state beside it holds what the history told since
// the last sync (keys and field names, never values): Clear History forgets the removed
// persons, not what the next sync has to send. Nothing is cleared when that cannot be kept.
[[nodiscard]] MaybeError clear(BookModule &book);

} // namespace SyncHistory
