// TfrmFiscalPeriod: asks for the first month of the financial year before the sales forecast
// first opens. OK with a month stores it in RunningOptions\FiscalYearStartMonth and closes the
// dialog with mrOk; OK without one says so and keeps the dialog open. The close box gives
// mrCancel and stores nothing.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmFiscalPeriod : public TForm {
  Q_OBJECT

 public:
  explicit TfrmFiscalPeriod(QWidget* owner = nullptr);

  QLabel* Label1 = nullptr;  // the question
  QLabel* Image1 = nullptr;  // the picture
  QComboBox* cboMonth = nullptr;
  TButton* cmdOK = nullptr;

  // The text of the chosen month; empty while none is chosen.
  std::string SelectedMonth() const;

  void cmdOKClick();
  // Lets the dialog close: the month is checked by OK alone.
  void FormCloseQuery(bool& can_close) { can_close = true; }

 protected:
  void showEvent(QShowEvent* event) override;
};

// Makes TfrmFiscalPeriod and TfrmAboutBox the windows of their class names in the form
// registry, which the main window's forecast and about actions create.
void RegisterCoreDialogs();

}  // namespace dorvik
