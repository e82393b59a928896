// Where the client's dialogs appear (centred on the desktop or on the main form) and the
// desktop theme's pictures they show.
#pragma once

#include <QPixmap>
#include <QStyle>

#include "platform/ui/form.h"

namespace dorvik {

// Centres `form` on the screen it is on (the primary screen before it is shown).
void CentreOnDesktop(TForm& form);
// Centres `form` on the application's main form; on the desktop when there is none or the
// form is the main form itself.
void CentreOnMainForm(TForm& form);

// The desktop theme's icon `theme_name` as a picture of `size` pixels (Adwaita stands in where no
// desktop theme is set); the style's `fallback` icon when the theme has none.
QPixmap ThemePicture(const char* theme_name, QStyle::StandardPixmap fallback, int size,
                     const QWidget& widget);

}  // namespace dorvik
