// TDBTimeEdit: a data-aware time-of-day picker (hours and minutes). A null field shows an empty
// box and Delete empties it; the field gets the time of day alone.
#pragma once

#include <QTimeEdit>

#include "platform/ui/db_controls.h"

namespace dorvik {

class TDBTimeEdit : public QTimeEdit, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBTimeEdit(QWidget* parent = nullptr);
  bool IsEmpty() const { return empty_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowField();
  void UserChanged();
  bool showing_ = false;
  bool empty_ = true;
};

}  // namespace dorvik
