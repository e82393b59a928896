#include "client/accounts/cde_field_states.h"

#include <QPalette>

namespace dorvik {

void SetStateBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, colour);
  palette.setColor(QPalette::Button, colour);
  // A disabled control keeps its value readable on the grey.
  palette.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
  palette.setColor(QPalette::Disabled, QPalette::Base, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

void MaskStateEdit(TDBEdit* edit) {
  SetStateBackground(edit, Qt::black);
  edit->setEchoMode(QLineEdit::Password);
  edit->setStyleSheet(QStringLiteral(
      "QLineEdit { background: black; color: white; lineedit-password-character: 42; }"));
}

}  // namespace dorvik
