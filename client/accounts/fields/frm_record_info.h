// TfrmRecordInfo: "Record Information", the modal dialog that counts the accounts and contacts
// the database holds, in all and in the user's regions, and lists those regions. The counts run
// through the data module's cdsLiveQuery, one statement after the other, each shown as it
// arrives; soft-deleted accounts and contacts are not counted. A failing statement passes to the
// program's unhandled-error handling, leaving later labels at "Processing...".
#pragma once

#include <QLabel>
#include <QListWidget>
#include <array>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// The five statements of the dialog for the user `user_name` (quoted into the texts as an SQL
// string literal): all accounts, accounts in the user's regions, all contacts, contacts in the
// user's regions, the user's regions.
std::array<std::string, 5> RecordInfoStatements(const std::string& user_name);

class TfrmRecordInfo : public TForm {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the dialog.
  explicit TfrmRecordInfo(QWidget* owner = nullptr);
  ~TfrmRecordInfo() override;

  QLabel *lblAllAccounts = nullptr, *lblAccountsInRegions = nullptr, *lblAllContacts = nullptr,
         *lblContactsInRegions = nullptr;
  QListWidget* lstRegions = nullptr;  // sorted
  TButton* Button2 = nullptr;         // "Get Data...", default
  TButton* cmdClose = nullptr;        // "Close", OK result, also Escape

  static constexpr int kHelpContext = 1072;

  void FormCreate();
  // "Get Data...": the four labels show "Processing...", then the five statements run in order.
  void Button2Click();

 private:
  int CountAllAccounts();
  int CountAccountsInRegions();
  int CountAllContacts();
  int CountContactsInRegions();
  void FillUserRegions();
  // Runs one statement in cdsLiveQuery; the first column of its first row as an integer.
  int CountOf(const std::string& sql);
  void ShowNow();

  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
