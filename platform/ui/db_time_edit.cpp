/*
 * Carries a time of day between a dataset field and the picker, with `empty_` standing for null,
 * since a QTimeEdit holds a time even when its text is cleared. ShowField raises `showing_` so
 * that the timeChanged it causes does not pass for user input. User changes set `empty_` before
 * UpdateRecord, because the OnUpdateData handler reads it.
 */
#include "platform/ui/db_time_edit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <cmath>

#include "platform/rtl/date_time.h"
#include "platform/ui/application.h"

namespace dorvik {

TDBTimeEdit::TDBTimeEdit(QWidget* parent) : QTimeEdit(parent) {
  setDisplayFormat(QStringLiteral("HH:mm"));
  link_.SetControl(this);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    if (empty_) {
      Field()->Clear();
    } else {
      const QTime t = time();
      Field()->SetAsDateTime(EncodeTime(t.hour(), t.minute(), 0, 0));
    }
  };
  connect(this, &QTimeEdit::timeChanged, this, Guarded([this] { UserChanged(); }));
}

void TDBTimeEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    if (!isReadOnly() && !empty_ && BeginUserChange()) {
      empty_ = true;
      lineEdit()->clear();
      link_.UpdateRecord();
    }
    return;
  }
  QTimeEdit::keyPressEvent(event);
}

void TDBTimeEdit::ShowField() {
  if (StartingEdit()) return;
  showing_ = true;
  TField* field = Field();
  empty_ = field == nullptr || field->IsNull();
  if (empty_) {
    setTime(QTime(0, 0));
    lineEdit()->clear();
  } else {
    const double value = field->AsDateTime();
    // The fraction is the part of the day gone: 0.75 gives 1080 minutes, 18:00. The small addend
    // keeps a product such as 499.9999999 from being cut to the minute before.
    const int minutes = static_cast<int>(std::floor((value - std::floor(value)) * 1440.0 + 1e-6));
    setTime(QTime(minutes / 60 % 24, minutes % 60));
  }
  setReadOnly(!link_.CanModify());
  showing_ = false;
}

void TDBTimeEdit::UserChanged() {
  if (showing_ || !BeginUserChange()) return;
  empty_ = false;
  link_.UpdateRecord();
}

}  // namespace dorvik
