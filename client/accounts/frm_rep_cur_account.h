// The contract of the account report window "TfrmRepCurAccount", which the account and
// contact windows make through the window registry: the caller sets the report's device and
// prints it, or shows its designer. A program without a report window registered has no
// account report (making the window raises).
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/ui/form.h"
#include "platform/ui/form_registry.h"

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

// Makes the report window (owned by `owner` until it is freed here), sets its device and
// prints the report, or shows its designer when `design`. Raises Exception when no report
// window is registered.
inline void RunRepCurAccount(QWidget* owner, const char* device_type, bool design) {
  std::unique_ptr<TForm> window(CreateFormOfClass("TfrmRepCurAccount", owner));
  auto* report = dynamic_cast<TRepCurAccountWindow*>(window.get());
  if (report == nullptr) throw Exception("Class TfrmRepCurAccount not found");
  report->DeviceType = device_type;
  if (design) {
    report->ShowDesigner();
  } else {
    report->Print();
  }
}

}  // namespace dorvik
