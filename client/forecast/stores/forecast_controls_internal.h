// Controls the forecast's windows and dialogs build alike.
#pragma once

#include <QComboBox>
#include <QString>
#include <algorithm>
#include <functional>

#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik::forecast::internal {

// An editable year box listing 2002 to ten years ahead (at least to 2015), so that the current
// year is always one to choose; typed text is not added to the list.
inline QComboBox* NewYearBox(QWidget* parent, const char* name) {
  auto* box = NewControl<QComboBox>(parent, name);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  const int last_year = std::max(YearOf(Date()) + 10, 2015);
  for (int year = 2002; year <= last_year; ++year) box->addItem(QString::number(year));
  return box;
}

// A dialog's button closing it with `result`: OK is the default, Cancel answers Escape.
inline TButton* NewDialogButton(QWidget* parent, const char* name, const char* caption,
                                TModalResult result) {
  auto* button = NewControl<TButton>(parent, name, caption);
  button->SetModalResult(result);
  if (result == mrOk) button->SetDefault(true);
  if (result == mrCancel) button->SetCancel(true);
  return button;
}

// An editable box that refills its list when it drops down (the project name boxes).
class TDropDownBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override {
    if (OnDropDown) RunGuarded(OnDropDown);
    QComboBox::showPopup();
  }
};

}  // namespace dorvik::forecast::internal
