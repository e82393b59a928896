// TfrmImport: "Import Tool", delimited text imported through the import wizard into three local
// tables of Data/Marl/: accounts, contacts (tied to their accounts by name) and the price list
// (with its product groups). The window chooses the table, sets the wizard up and completes each
// row before it is stored: keys, creation stamps, master-account fields, the contact's account,
// the split of a contact's full name and missing product groups.
//
// Outside personal mode the table choice is guarded by the import password, kept as a salted
// hash in ImportOptions\PasswordHash (the built-in password's hash without the setting).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <map>
#include <set>
#include <string>

#include "engine/include/marl/table.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;
class TImportWizard;

// A contact's full name split into its salutation, first name and last name.
struct TSplitName {
  std::string salutation, first_name, last_name;
  bool operator==(const TSplitName&) const = default;
};
// The salutation ("Mr", "Mrs", "Miss", "Ms", "Sir", "Dr") counts only as a whole word at the
// start, followed by a blank or "."; the rest splits at the first blank, else at the first ".".
TSplitName SplitFullName(const std::string& full_name);

class TfrmImport : public TForm {
  Q_OBJECT

 public:
  // Runs FormCreate. Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmImport(QWidget* owner = nullptr);
  ~TfrmImport() override;

  QComboBox* cboTables = nullptr;  // "Accounts", "Contacts", "Price List"
  QRadioButton* rdoGoldmine = nullptr;
  QRadioButton* rdoAct = nullptr;
  QCheckBox* chkContactsForAccount = nullptr;  // "Import Contacts For Selected Account"
  QComboBox* dbLckAccounts = nullptr;          // account names, keyed by AccountNo
  QCheckBox* chkIncludeRegion = nullptr;       // "Include Region Field"
  QLineEdit* txtRegion = nullptr;
  TButton* Button1 = nullptr;  // "Start Wizard ..."
  TButton* Button2 = nullptr;  // "Close"

  // The local tables of Data/Marl/ the wizard writes.
  marl::TMarlTable tblAccounts, tblContacts, tblPriceList, tblProductGroups;

  // ---- Window state ---------------------------------------------------------------------------
  bool PasswordGiven = false;
  bool AccountsImported = false;
  bool ContactsForAccount = false;
  std::string ChosenAccountNo, ChosenAccountName;
  std::string LastSourceFile;

  void FormCreate();
  // The password guard outside personal mode, then the region controls for "Accounts".
  void cboTablesChange();
  void chkContactsForAccountClick();
  // Sets the wizard up for the chosen table and runs it.
  void Button1Click();

  // The key of an imported row: `prefix` and the date-time number, rising with every key.
  std::string ImportKey(const std::string& prefix);
  // Now, moved by the server time difference of the settings.
  TDateTime ServerAdjustedNow();

  // ---- Row rules --------------------------------------------------------------------------------
  void tblAccountsBeforePost(TDataSet& row);
  void tblContactsNewRecord(TDataSet& row);
  void tblContactsBeforePost(TDataSet& row);
  void tblPriceListBeforePost(TDataSet& row);
  // Stores a product group of that name once (key "ADMIN..."); failures are ignored.
  void EnsureProductGroup(const std::string& group_name);

  // The wizard of the last start (kept for the tests until the next start).
  TImportWizard* Wizard() const { return wizard_; }

 private:
  void SetUpControls();
  void ShowRegion(bool shown);
  // The local table `name` of Data/Marl/ opened on `table`.
  void OpenLocal(marl::TMarlTable& table, const std::string& name);
  // The live accounts of the local table by name (the first of a name wins).
  void LoadAccountNames();
  bool RunWizard(marl::TMarlTable& table, const std::string& key_field);

  TdmDbiSoloDorvik& dm_;
  std::string table_choice_;  // the accepted choice
  TImportWizard* wizard_ = nullptr;
  std::map<std::string, std::string> account_by_name_;
  std::set<std::string> product_groups_;
  bool product_groups_loaded_ = false;
};

}  // namespace dorvik
