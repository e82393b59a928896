// Recording a sold product in an account's install base, one flow for the three places that sell:
// a quotation line, a won opportunity and a booked forecast item. The account's rows of that
// product are looked up first (by account number or by account name, as the caller holds it);
// when there are some they are shown and the user says whether to add the product again. Then
// the purchase-order date and number are asked for and one InstallBase row is appended, its
// other columns written by the caller's column map.
//
// The look-up runs on the data module's cdsInstallBase with a query of its own; whatever
// happens, a half-made row is cancelled, the dataset's query text put back and the dataset left
// closed (its users open it again with their own parameters). Dialogs go through the UiDriver.
#pragma once

#include <functional>
#include <string>

#include "platform/db/dataset.h"
#include "platform/rtl/date_time.h"

class QWidget;

namespace dorvik {

class TdmDbiSoloDorvik;

struct TInstallBaseCapture {
  // The InstallBase column the account is looked up by ("AccountNo" or "AccountName") and its
  // value; the product is looked up by ProductNo.
  std::string account_column;
  std::string account;
  std::string product_no;
  // The purchase-order dialog's starting date; 1 January 2000 or earlier starts without one.
  TDateTime preset_date = 0;
  // A purchase-order date not after 1 January 2000: true leaves PODate empty, false keeps the
  // new row's default (today).
  bool no_date_clears = false;
  // Writes the sold item's columns into the new row, after PODate and PONumber.
  std::function<void(TDataSet& row)> fill;
};

// Runs the capture. True when a row was added; false when the user said No or cancelled.
// Errors of the look-up, the dialogs, the column map or the post pass on after the clean-up.
bool CaptureInstallBase(TdmDbiSoloDorvik& dm, const TInstallBaseCapture& capture, QWidget* owner);

}  // namespace dorvik
