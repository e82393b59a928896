#pragma once
// The keyboard of the alarm program's windows: Return and Enter press the focused button, or the
// window's default button when the focus is elsewhere (not in a memo), as the user expects of a
// dialog. Plain windows have no default button of their own.

class QKeyEvent;
class QPushButton;
class QWidget;

namespace dorvik {

// Handles a key that reached `window`; true when it pressed a button.
bool PressDefaultButton(QWidget& window, QPushButton& default_button, QKeyEvent& event);

}  // namespace dorvik
