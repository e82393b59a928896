/*
 * Turns an unmodified Return or Enter into a click on one button, and returns false for a key it
 * leaves to the caller.
 */
#include "alarm/default_button.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace dorvik {

bool PressDefaultButton(QWidget& window, QPushButton& default_button, QKeyEvent& event) {
  if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
  // Keypad Enter arrives with KeypadModifier set, so that bit is masked out first.
  if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  QWidget* focus = window.focusWidget();
  if (qobject_cast<QPlainTextEdit*>(focus) != nullptr) return false;
  QPushButton* button = qobject_cast<QPushButton*>(focus);
  if (button == nullptr) button = &default_button;
  if (!button->isEnabled() || !button->isVisible()) return false;
  button->click();
  return true;
}

}  // namespace dorvik
