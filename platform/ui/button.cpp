/*
 * Every click, whether by mouse, Enter, Space or code, arrives in Clicked(), which passes the
 * modal result and OnClick to the parent form, or runs OnClick itself under RunGuarded when there
 * is no form. The other constructors all end in the first one, so the signal is connected exactly
 * once.
 */
#include "platform/ui/button.h"

#include <QKeyEvent>

#include "platform/ui/application.h"
#include "platform/ui/icons.h"

namespace dorvik {

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  // Outside a QDialog, Qt gives no button the Enter key; the form decides.
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, [this] { Clicked(); });
}

TButton::TButton(const QString& caption, QWidget* parent) : TButton(parent) { setText(caption); }

TButton::TButton(const std::string& caption, QWidget* parent)
    : TButton(QString::fromStdString(caption), parent) {}

TButton::TButton(const char* caption, QWidget* parent)
    : TButton(QString::fromUtf8(caption), parent) {}

void TButton::SetHint(const std::string& hint) {
  setToolTip(QString::fromStdString(GetShortHint(hint)));
  setStatusTip(QString::fromStdString(GetLongHint(hint)));
}

void TButton::SetIconName(const std::string& name) { setIcon(ThemeIcon(name)); }

void TButton::Clicked() {
  TForm* form = ParentForm(this);
  if (form != nullptr) {
    form->ButtonClicked(modal_result_, OnClick);
  } else if (OnClick) {
    RunGuarded(OnClick);
  }
}

void TButton::keyPressEvent(QKeyEvent* event) {
  // Enter on a focused button clicks it, as Space does.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Accepted and not passed on, so the parent widget does not see this Enter too. Enter with
    // Ctrl, Shift or Alt falls through to QPushButton.
    event->accept();
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

}  // namespace dorvik
