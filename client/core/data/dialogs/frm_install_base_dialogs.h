// The two modal dialogs of capturing a sold product into an account's install base (from a
// quotation line here, from a won opportunity or a booked forecast item elsewhere):
//  - TfrmInstallBasePOInfo ("Purchase Order Information") asks the purchase-order date and number.
//    PODate starts at 1 January 2000, the value that stands for "no date"; the date is changed
//    only through the calendar button, whose cancel puts that value back.
//  - TfrmExistingInstallBaseItems ("Existing Items") lists the rows the data module's
//    install-base dataset holds and asks whether to save the product again: "Yes" is OK.
// Both are centred on the main window and have fixed dialog borders.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <string>

#include "platform/db/data_source.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmInstallBasePOInfo : public TForm {
  Q_OBJECT

 public:
  explicit TfrmInstallBasePOInfo(QWidget* owner = nullptr);

  QLineEdit* txtPODate = nullptr;    // shows the date only
  QToolButton* cmdPODate = nullptr;  // "Select a Date"
  QLineEdit* txtPONumber = nullptr;
  TButton* cmdOK = nullptr;      // "OK"
  TButton* cmdCancel = nullptr;  // "Cancel"

  // The purchase-order date (1 January 2000: none) and number (taken when OK is pressed).
  TDateTime PODate = 0;
  std::string PONumber;

  // 1 January 2000, read from "2000-01-01" as the engine reads SQL dates.
  static TDateTime NoDate();

  // PODate := NoDate().
  void FormCreate();
  // The date dialog: OK sets PODate and shows it in the short date format; anything else puts
  // back NoDate() and empties the box.
  void cmdPODateClick();
  void cmdOKClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

class TfrmExistingInstallBaseItems : public TForm {
  Q_OBJECT

 public:
  // Lists the data module's dsInstallBase.
  // Requires: dmDbiSoloDorvik() exists and outlives the dialog.
  explicit TfrmExistingInstallBaseItems(QWidget* owner = nullptr);

  QLabel* lblMessage = nullptr;
  TDBGrid* DbGrdExistingItems = nullptr;
  TButton* cmdYes = nullptr;  // "Yes": OK
  TButton* cmdNo = nullptr;   // "No": Cancel

 protected:
  void showEvent(QShowEvent* event) override;
};

// Registers both dialogs by their class names.
void RegisterInstallBaseDialogs();

}  // namespace dorvik
