// The contract of the account report window "TfrmRepCurAccount", which the account and
// contact windows make through the window registry: the caller sets the report's device and
// prints it, or shows its designer. A program without a report window registered has no
// account report (making the window raises).
#pragma once

#include <memory>
#include <string>

#include "platform/office/reports/report.h"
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

// The account report: RepCurAccount (A4, preview maximised at 100 %) over the data module's
// current account (pipeline Accounts, current record only), its contacts (Contacts) and its
// install base (InstallBase), laid out by Data/Reports/Templates/Accounts.rtm when that loads
// (its errors go to event.report.log), else by the built-in layout. Never shown itself.
class TfrmRepCurAccount : public TRepCurAccountWindow {
  Q_OBJECT

 public:
  explicit TfrmRepCurAccount(QWidget* owner = nullptr);

  TReport RepCurAccount{"RepCurAccount"};

  // Registers the template error dialog and loads the template.
  void FormCreate();
  void RepCurAccountPreviewFormCreate(TReportPreview& preview);
  void Print() override;
  // The designer, caption "Dorvik"; Save writes Accounts.rtm.
  void ShowDesigner() override;
};

// Accounts with their contacts: the report Report (Letter) on ppAccounts (the data module's
// accounts) with a sub-report on ppContacts (the contacts of each account). Nothing in the
// program opens it; it is registered for the accounts window's use.
class TfrmRepCurAccountContacts : public TForm {
  Q_OBJECT

 public:
  explicit TfrmRepCurAccountContacts(QWidget* owner = nullptr);

  TReport Report{"Report"};
  // The designer, caption "ReportBuilder".
  void ShowDesigner();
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
