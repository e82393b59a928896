#pragma once
// The alarm program's own images: "ZozaRerir", a golden bell, while reminders are on, and
// "ZozaRerirOff", the bell greyed and struck through, while they are off. Drawn in code at the
// sizes trays and window decorations ask for, so no image file ships with the program.

#include <QIcon>

namespace dorvik {

QIcon ZozaRerirIcon();
QIcon ZozaRerirOffIcon();

}  // namespace dorvik
