// TfrmSelectSingleContact: "Select Contact Dialog", the modal picker of an account of the
// user's regions (the data module's cdsAccountList) and one of its contacts (cdsContacts, which
// it reloads for the chosen account). OK makes the picked account the data module's current
// one and, when the options are met, closes with AccountNo, AccountName, ContactNo and
// ContactName set.
//
// The account list is keyed by AccountNo, so that of two accounts of one name the chosen one
// is the one picked; a preset still names the account by its name.
#pragma once

#include <string>

#include "client/core/base/cde_picks.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmSelectSingleContact : public TForm, public TContactPick {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the dialog.
  explicit TfrmSelectSingleContact(QWidget* owner = nullptr);
  ~TfrmSelectSingleContact() override;

  TDBLookupComboBox* DbLckComboAccounts = nullptr;  // "Accounts"
  TDBLookupComboBox* DbLckComboContacts = nullptr;  // "Contacts"
  TButton* cmdOk = nullptr;
  TButton* cmdCancel = nullptr;
  TDataSource dsAccountList;  // on the data module's cdsAccountList

  // Set by the caller before showing.
  bool AccountOnly = false;
  bool ContactOptional = false;
  bool Preset = false;
  std::string PresetAccountName;
  std::string PresetContactNo;

  // The pick, after OK.
  std::string AccountNo;
  std::string AccountName;
  std::string ContactNo;
  std::string ContactName;

  // Sets the combos' fields and shows the account current in cdsAccountList.
  void SetContactOptional(bool optional) override { ContactOptional = optional; }
  void SetAccountOnly(bool account_only) override { AccountOnly = account_only; }
  void SetPreset(const std::string& account_name, const std::string& contact_no) override {
    Preset = true;
    PresetAccountName = account_name;
    PresetContactNo = contact_no;
  }
  std::string PickedAccountNo() const override { return AccountNo; }
  std::string PickedAccountName() const override { return AccountName; }
  std::string PickedContactNo() const override { return ContactNo; }
  std::string PickedContactName() const override { return ContactName; }

  void FormCreate();
  // The preset, then the contacts of the account current in cdsAccountList.
  void FormShow();
  // The chosen account becomes current in cdsAccountList; its contacts are loaded.
  void DbLckComboAccountsClick();
  void DbLckComboAccountsMouseMove();
  // Reads the pick, goes to its account, then checks the options (messages, caption "Dorvik",
  // keep the dialog open).
  void cmdOkClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The account list's current row shown in the account combo.
  void ShowCurrentAccount();

  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
