#pragma once

#include <QFont>

// The window designs were measured with an 8-point sans serif that is narrower than the
// default fonts of today's desktops, so their captions would be cut. Every window uses a
// condensed sans serif at that size instead, which shows each caption whole in its designed
// place. dev.sh installs it (fonts-dejavu-extra); without it the nearest sans serif is used.
namespace DesignFont {

[[nodiscard]] QFont font();

// Makes it the application's font; call once the application object exists.
void apply();

} // namespace DesignFont
