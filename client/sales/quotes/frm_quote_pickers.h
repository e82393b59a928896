// The four small pickers of the sales records: a quotation of a list (TfrmViewQuotes), an
// account (TfrmQuotesAccountSelection), contacts of an account (TfrmQuotesContactSelection) and a
// project of an account (TfrmLinkToProject). Each is created by its caller, given its inputs
// through public fields, shown modally (through the UiDriver), read after OK and freed by the
// caller; each is centred on the main window. They are registered in the window registry, and
// a caller that opens one through it reads the results from the dialog's properties of the same
// names ("QuoteNo", "AccountName", "AccountNo", "ContactName", "ContactNo", "ProjectName",
// "ProjectID").
//
// They work on the running data module's lists: cdsAccountList, cdsContacts and cdsLiveQuery.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <string>

#include "platform/db/data_source.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// The common base: centring on the main window and the results as properties.
class TQuotePickerForm : public TForm {
  Q_OBJECT

 public:
  explicit TQuotePickerForm(QWidget* owner);

 protected:
  void showEvent(QShowEvent* event) override;
  // Closes with OK after copying `results` into the dialog's properties.
  void CloseWithOk(std::initializer_list<std::pair<const char*, const std::string*>> results);
  TdmDbiSoloDorvik& dm_;
};

class TfrmViewQuotes : public TQuotePickerForm {
  Q_OBJECT

 public:
  // Loads Data/DBGrids/frmViewQuotes.grd (errors ignored) and sorts the data module's quotation
  // list by Date descending. The caller sets the caption and the list's data source.
  explicit TfrmViewQuotes(QWidget* owner = nullptr);

  TDBGrid* dbGrdViewOptions = nullptr;
  TDBNavigator* DBNavigator1 = nullptr;
  QPushButton* cmdSelect = nullptr;  // "Select", the default
  QPushButton* cmdClose = nullptr;   // "Close"

  // The list shown (grid and navigator).
  void SetDataSource(TDataSource* source);

  std::string QuoteNo;  // after OK

  // "Select" and a double-click: the current row's QuoteNo when the list shows a row.
  void cmdSelectClick();
  // Sorts by the column's field; the first click descending, then alternating.
  void dbGrdViewOptionsTitleClick(TColumn& column);

 protected:
  void DoClose(TCloseAction& action) override;

 private:
  bool sort_descending_ = false;
};

class TfrmQuotesAccountSelection : public TQuotePickerForm {
  Q_OBJECT

 public:
  explicit TfrmQuotesAccountSelection(QWidget* owner = nullptr);

  QLabel* lblSelect = nullptr;  // "Please Select An Account"
  TDBGrid* dbGrdAccountList = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCancel = nullptr;

  std::string AccountName, AccountNo;  // after OK

  void cmdOKClick();
  // Sorts the account list by the column; the first click ascending, then alternating.
  void dbGrdAccountListTitleClick(TColumn& column);

 private:
  TDataSource ds_accounts_;
  bool sort_descending_ = true;
};

class TfrmQuotesContactSelection : public TQuotePickerForm {
  Q_OBJECT

 public:
  explicit TfrmQuotesContactSelection(QWidget* owner = nullptr);

  QLabel* lblAccounts = nullptr;  // "Select An Account"
  TDBLookupComboBox* dbcboAccounts = nullptr;
  QLabel* lblContacts = nullptr;  // "Select Contacts"
  TDBGrid* dbGrdContacts = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCancel = nullptr;

  // Inputs: the account to open on (optional).
  std::string InAccountName, InAccountNo;
  // After OK; empty when no contact was selected.
  std::string ContactName, ContactNo, AccountName, AccountNo;

  // Opens the handed account's contacts and shows them (the dialog's showing runs it).
  void FormShow();
  // An account chosen in the list: its contacts.
  void dbcboAccountsClick();
  // OK in every case; the results only with a selected row, the highlighted one when none is.
  void cmdOKClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowContactsOf(const std::string& account_no);
  TDataSource ds_accounts_;
  TDataSource ds_contacts_;
};

class TfrmLinkToProject : public TQuotePickerForm {
  Q_OBJECT

 public:
  explicit TfrmLinkToProject(QWidget* owner = nullptr);

  QLabel* lblProjects = nullptr;  // "     Exisiting Projects"
  TDBLookupComboBox* dbLckAccountName = nullptr;
  TDBGrid* dbGrdProjects = nullptr;
  QPushButton* cmdSelect = nullptr;
  QPushButton* cmdCancel = nullptr;

  // Inputs.
  std::string InAccountNo;
  std::string GridLayoutName;
  // After OK.
  std::string ProjectName, ProjectID;

  // The projects of an account into the general query dataset; errors are ignored.
  void ListProjectsOf(const std::string& account_no);
  void FormShow();
  void dbLckAccountNameClick();
  void cmdSelectClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  TDataSource ds_accounts_;
  TDataSource ds_projects_;
};

}  // namespace dorvik
