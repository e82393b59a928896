// TdlgDateSelect: the date picker dialog. Callers create it, show it modally
// and, when the result is mrOk, read SelectedDate.
#pragma once

#include <QCalendarWidget>
#include <QPushButton>

#include "platform/rtl/date_time.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdlgDateSelect : public TForm {
  Q_OBJECT

 public:
  // The calendar starts on today (the rtl clock).
  explicit TdlgDateSelect(QWidget* owner = nullptr);

  QCalendarWidget* POCalendar = nullptr;
  QPushButton* cmdOk = nullptr;
  QPushButton* cmdCancel = nullptr;

  // The calendar's date after OK.
  TDateTime SelectedDate = 0;

  void cmdOkClick();
  void cmdCancelClick();
  // A double-click in the calendar acts as OK.
  void POCalendarDblClick() { cmdOkClick(); }

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik
