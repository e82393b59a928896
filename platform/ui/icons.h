// Icons by their freedesktop names ("document-new", "go-next", ...): the
// desktop's theme icon when the theme has one, else a drawn glyph of our own
// for the names the layer's controls use, else the style's nearest standard
// icon, else a null icon.
#pragma once

#include <QIcon>
#include <string>

namespace dorvik {

QIcon ThemeIcon(const std::string& name);
// Our own drawn glyph for `name` (no theme asked), or a null icon when there is
// none. "dorvik" is the programs' own icon.
QIcon GlyphIcon(const std::string& name);

}  // namespace dorvik
