// TfrmAllContactsForMasterAccount: "All Contacts For Master Account", the modal list of the
// contacts of a group of accounts (every account whose master is MasterAccountNo, the master
// itself included), through the data module's free query cdsLiveQuery. Select (or a double
// click on the list) takes the current row's contact and account; Close ends without a choice.
// Centred on the main window.
#pragma once

#include <string>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmAllContactsForMasterAccount : public TForm {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the dialog.
  explicit TfrmAllContactsForMasterAccount(QWidget* owner = nullptr);
  ~TfrmAllContactsForMasterAccount() override;

  TDBGrid* DBGrid1 = nullptr;
  TButton* Button1 = nullptr;  // "Close", Cancel
  TButton* Button2 = nullptr;  // "Select"

  // Set by the caller before showing.
  std::string MasterAccountNo;
  // Set by Select.
  std::string SelectedContactNo, SelectedAccountNo;

  // Every showing: an empty list, then the group's contacts.
  void FormShow();
  // Takes the current row when the list has a ContactNo column and the row's ContactNo is not
  // empty, and ends with OK; otherwise the dialog stays open.
  void Button2Click();
  // cdsLiveQuery on an empty result.
  void ClearList();
  // cdsLiveQuery on the contacts of every account whose master is MasterAccountNo; soft-deleted
  // contacts and accounts are left out.
  void ListContacts();
  // The statement ListContacts runs for `master_account_no`.
  static std::string ContactsSql(const std::string& master_account_no);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TdmDbiSoloDorvik& dm_;
  TDataSource ds_live_query_;
};

}  // namespace dorvik
