#pragma once

#include "bookmodule.h"

#include <functional>

// Every person of the open book in slot order, slots 1 to PersonCount, read in one opening of
// the file. `visit` answers false to stop early. Nothing is opened for an empty book, and
// CurrentPerson is left alone.
[[nodiscard]] MaybeError walkPersons(BookModule &book,
                                     const std::function<bool(int slot, const PersonRecord &)> &visit);
