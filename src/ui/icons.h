#pragma once

#include <QIcon>
#include <QPixmap>

// The four window pictures, each drawn at 32 x 32 and 16 x 16 in at most 16 colours.
namespace Icons {

[[nodiscard]] QIcon mainWindow(); // a box of index cards
[[nodiscard]] QIcon person();     // a person's silhouette
[[nodiscard]] QIcon options();    // a spanner
[[nodiscard]] QIcon about();      // a speech bubble with a question mark

// The main window's picture at its natural 32 x 32, as the About box shows it.
[[nodiscard]] QPixmap mainWindowPicture();

} // namespace Icons
