// TdlgEventOptions: "Event Options", the small modal dialog from which a user starts new work for
// one account: a quotation, a diary event, a to-do item, a project, a small project, a visit
// report, an opportunity, or a look at the account's history. It creates nothing itself: each
// choice hands the account over (the main window's operations, or a settings section such as
// OpportunityInfo or AccountHistoryInfo) and lets that module's window open.
//
// The opener sets AccountNo and AccountName (of cdsAccounts' current row), hides the choices of
// switched-off modules, shows the dialog modally and frees it (RunEventOptions does all four).
// Showing locates the account in cdsAccounts: found, the caption names it; not found, the dialog
// closes as cancelled and nothing runs. OK runs the one checked choice; a double click on the
// quotation or diary choice runs it and closes with OK. Errors of the main window's operations
// are not caught here.
#pragma once

#include <QLabel>
#include <QRadioButton>
#include <array>
#include <string>

#include "client/core/shell/frm_start_screen.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TdlgEventOptions : public TForm {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists; the main window is the application's main form (or
  // StartScreen is set) while a choice runs.
  explicit TdlgEventOptions(QWidget* owner = nullptr);
  ~TdlgEventOptions() override;

  QLabel* imgEvent = nullptr;
  QWidget* grpSelections = nullptr;  // "Selections Available"
  QRadioButton *rdoQuotation = nullptr, *rdoDiaryEvent = nullptr, *rdoToDo = nullptr,
               *rdoProject = nullptr, *rdoSmallProject = nullptr, *rdoVisitReport = nullptr,
               *rdoViewAccountHistory = nullptr, *rdoOpportunity = nullptr;
  TButton *cmdOK = nullptr, *cmdCancel = nullptr;

  // Inputs.
  std::string AccountNo;
  std::string AccountName;
  std::string LaunchingModule;
  // The main window the choices act through; null: the application's main form.
  TfrmStartScreen* StartScreen = nullptr;

  // Hides (and unchecks) each choice whose module the main window has switched off.
  void HideSwitchedOffChoices(const std::array<bool, TfrmStartScreen::kModuleCount>& enabled);
  // Locates the account; sets the caption or closes as cancelled.
  void FormShow();
  void cmdOKClick();
  // True once the account was not found: OK then only closes as cancelled.
  bool AccountMissing() const { return account_missing_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TfrmStartScreen& Main() const;
  void RunCheckedChoice();

  TdmDbiSoloDorvik& dm_;
  bool account_missing_ = false;
};

// The accounts window's launcher: the dialog for that account, with the choices of switched-off
// modules hidden, shown modally and freed. Returns its modal result.
TModalResult RunEventOptions(const std::string& account_no, const std::string& account_name,
                             const std::string& launching_module = "Accounts");

// Registers TdlgEventOptions in the window registry.
void RegisterEventOptionsDialog();

}  // namespace dorvik
