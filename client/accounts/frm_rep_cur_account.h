// The contract of the account report window "TfrmRepCurAccount", which the account and
// contact windows make through the window registry: the caller sets the report's device and
// prints it, or shows its designer. A program without a report window registered has no
// account report (making the window raises).
#pragma once

#include <string>

#include "platform/ui/form.h"

namespace dorvik {

class TRepCurAccountWindow : public TForm {
 public:
  using TForm::TForm;
  // "Screen" (preview and design) or "Printer".
  std::string DeviceType = "Screen";
  // Prints the report RepCurAccount (template Data/Reports/Templates/Accounts.rtm) on the device.
  virtual void Print() = 0;
  // Shows the report's designer modally.
  virtual void ShowDesigner() = 0;
};

}  // namespace dorvik
