#pragma once

#include <QString>

namespace DisplayCheck {

// Empty when the windowing system can be reached; otherwise one plain sentence saying why
// not, for a start where there is no display rather than the toolkit's abort.
[[nodiscard]] QString missingDisplayReason();

} // namespace DisplayCheck
