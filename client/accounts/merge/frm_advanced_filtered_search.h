// TfrmAdvancedFilteredSearch: "Filtered Search", the recipients of a mail merge chosen by up to
// three filters (accounts, contacts, install base with an optional product group) combined into
// one SELECT over Accounts, Contacts, InstallBase, Products and Regions; then a merge letter
// (TfrmMailMergeLetter), an e-mail merge or a Word mail merge over every row found.
//
// The launcher (TfrmMailMerge) creates it as its own child window for "Filtered Selection",
// hands over LetterFile and EMailOrWordMerge (members, or the Qt properties of the same names),
// and shows it without waiting. The window keeps its rows in a dataset of its own
// (cdsSearchResults) and reads the product groups through a query of its own, so neither the
// shared cdsLiveQuery nor another window's search changes what it merges.
//
// A filter's field is taken only from its list and its option only from the eight options;
// anything else is an invalid filter. Values are quoted as SQL strings.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <string>
#include <vector>

#include "client/accounts/merge/cde_mail_merge.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// The options of a filter, in list order.
extern const char* const kFilterOptions[8];

// What the search is built from (the state of the "Build Search" page).
struct TFilteredSearch {
  struct Filter {
    bool included = false;
    std::string field;   // empty: none chosen
    std::string option;  // empty: none chosen
    std::string text;
  };
  Filter accounts, contacts, install_base;
  bool only_accounts_with_contacts = false;
  bool use_product_groups = false;
  std::string product_group;  // empty: none chosen
  // The fields each filter may name.
  std::vector<std::string> account_fields, contact_fields, install_base_fields;
  bool personal_mode = true;
  std::string user_name;
};

// The search's SELECT; empty when the ticked filters make no search (none, or contacts and
// install base without accounts). Raises Exception for a field or option that is not offered.
// "All" selects every row of its filter: no condition for accounts and install base, the rows
// that have a contact for contacts.
std::string BuildFilteredSearchSql(const TFilteredSearch& search);

class TfrmAdvancedFilteredSearch : public TForm {
  Q_OBJECT
  Q_PROPERTY(QString LetterFile READ LetterFileText WRITE SetLetterFileText)
  Q_PROPERTY(bool EMailOrWordMerge MEMBER EMailOrWordMerge)

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmAdvancedFilteredSearch(QWidget* owner = nullptr);
  ~TfrmAdvancedFilteredSearch() override;

  QTabWidget* PageControl1 = nullptr;
  QWidget* tsBuildSearch = nullptr;
  QWidget* tsSearchResults = nullptr;
  QCheckBox* chkAccounts = nullptr;
  QComboBox* cboAccountFieldNames = nullptr;
  QComboBox* cboAccountSearchOptions = nullptr;
  QLineEdit* txtAccountsSearchText = nullptr;
  QCheckBox* chkOnlyAccountsWithContacts = nullptr;
  QCheckBox* chkContacts = nullptr;
  QComboBox* cboContactFieldNames = nullptr;
  QComboBox* cboContactSearchOptions = nullptr;
  QLineEdit* txtContactSearchText = nullptr;
  QCheckBox* chkInstallBase = nullptr;
  QComboBox* cboInstallBaseFieldNames = nullptr;
  QComboBox* cboInstallBaseSearchOption = nullptr;
  QLineEdit* txtInstallBaseSearchText = nullptr;
  QCheckBox* chkUseProductGroups = nullptr;
  QComboBox* cboProductGroups = nullptr;
  TButton* cmdRunQuery = nullptr;  // "Run Search..."
  TButton* Button1 = nullptr;      // "Close"
  TDBGrid* dbGrdAdvancedSearch = nullptr;
  TButton* cmdMailMerge = nullptr;   // "Mail Merge"
  TButton* cmdEMail = nullptr;       // "EMail"
  TButton* cmdSendToWord = nullptr;  // "Send To Word"
  TButton* cmdPrevious = nullptr;    // "Close"

  // The rows of the last search.
  TRelayClientDataSet cdsSearchResults;
  // The product groups' query.
  TRelayClientDataSet cdsProductGroups;

  std::string LetterFile;
  bool EMailOrWordMerge = false;

  void FormShow();
  void chkAccountsClick();
  void chkContactsClick();
  void chkInstallBaseClick();
  void chkUseProductGroupsClick();
  // The page's state as a search.
  TFilteredSearch CurrentSearch() const;
  // Builds and runs the search; the results page on success, "This is an invalid filter, please
  // try again" on any error. False when nothing ran.
  bool cmdRunQueryClick();
  void cmdMailMergeClick();
  void cmdEMailClick();
  void cmdSendToWordClick();

  TMailMergeOutputs& Outputs() { return outputs_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  void SetUpControls();
  // The table's column names (those holding "U_D" left out), sorted.
  std::vector<std::string> FieldNamesOf(const std::string& table);
  static void FillList(QComboBox* list, const std::vector<std::string>& names);
  bool GridBound() const { return dbGrdAdvancedSearch->DataSource() != nullptr; }

  QString LetterFileText() const { return QString::fromStdString(LetterFile); }
  void SetLetterFileText(const QString& v) { LetterFile = v.toStdString(); }

  TdmDbiSoloDorvik& dm_;
  TDataSource dsSearchResults;
  std::vector<std::string> account_fields_, contact_fields_, install_base_fields_;
  TMailMergeOutputs outputs_;
};

}  // namespace dorvik
