// TfrmContactSelection: "Contact Selection", the recipients of a mail merge picked among the
// contacts of one account, then one of three outputs: a merge letter through the report engine
// (TfrmMailMergeLetter, opened through the window registry), an e-mail merge or a Word mail
// merge (cde_mail_merge.h), each of the last two recorded as a campaign.
//
// The launcher (TfrmMailMerge) creates it as its own child window at each OK, hands over
// LetterFile and EMailOrWordMerge (members, or the Qt properties of the same names), and shows
// it without waiting; it is usable beside the modal launcher, "Close" hides it, and it goes
// with the launcher. Each window merges its own selected contacts: the selection's rows are
// kept in a dataset of its own (cdsSelectedContacts), never in the shared cdsLiveQuery, and
// each listed name keeps the contact number it was picked with.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/accounts/merge/cde_mail_merge.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// The account list: says when it drops down.
class TAccountListComboBox : public TDBLookupComboBox {
  Q_OBJECT

 public:
  using TDBLookupComboBox::TDBLookupComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override;
};

class TfrmContactSelection : public TForm {
  Q_OBJECT
  Q_PROPERTY(QString LetterFile READ LetterFileText WRITE SetLetterFileText)
  Q_PROPERTY(bool EMailOrWordMerge MEMBER EMailOrWordMerge)

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmContactSelection(QWidget* owner = nullptr);
  ~TfrmContactSelection() override;

  QLabel* lblAccount = nullptr;  // "Select an Account"
  TAccountListComboBox* DBLookupComboBox1 = nullptr;
  QLabel* lblContacts = nullptr;       // "Select Contacts"
  TDBGrid* dbGrdContacts = nullptr;    // FullName, several rows selectable
  QListWidget* lstContacts = nullptr;  // the selected names, sorted
  QLabel* lblSelected = nullptr;       // "Contacts Selected For Mail Merge", hidden until shown
  TButton* cmdAdd = nullptr;           // ">>"
  TButton* cmdRemove = nullptr;        // "<<"
  TButton* cmdAddAll = nullptr;        // "Add All"
  TButton* cmdClearAll = nullptr;      // "Clear All >>"
  TButton* cmdMailMerge = nullptr;     // "Mail Merge"
  TButton* cmdEMail = nullptr;         // "EMail"
  TButton* cmdSendToWord = nullptr;    // "Send To Word"
  TButton* cmdPrevious = nullptr;      // "Close": hides the window
  // The merged rows of this window's last selection.
  TRelayClientDataSet cdsSelectedContacts;

  // From the launcher: the letter (basic mail merge) or attachment (e-mail merge), and whether
  // an e-mail merge or Word mail merge was asked for.
  std::string LetterFile;
  bool EMailOrWordMerge = false;

  // "EMail" only in e-mail or Word mode, "Mail Merge" only in basic mode.
  void FormShow();
  // The chosen account becomes current, its contacts are listed and the list buttons enabled.
  void DBLookupComboBox1Click();
  // The selection belongs to one account: it is emptied.
  void DBLookupComboBox1DropDown();
  // Each selected grid row's contact, unless it is listed already.
  void cmdAddClick();
  // Every contact of the grid, the list emptied first.
  void cmdAddAllClick();
  void cmdRemoveClick();
  void cmdClearAllClick();
  // "You have not selected any contacts" and false when the list is empty; else the entries are
  // taken for the action.
  bool CheckSelection();
  // The contact numbers of the entries taken.
  void ResolveSelectedContacts();
  const std::vector<std::string>& ResolvedContacts() const { return contact_nos_; }
  // The selection's statement over the resolved contacts, each number quoted.
  std::string BuildSelectionSql() const;
  // Runs it into cdsSelectedContacts; false on any error (no message).
  bool OpenSelectionQuery();
  void cmdMailMergeClick();
  void cmdEMailClick();
  void cmdSendToWordClick();

  TMailMergeOutputs& Outputs() { return outputs_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  struct Entry {
    std::string name;
    std::string contact_no;
  };
  bool GridBound() const { return dbGrdContacts->DataSource() != nullptr; }
  // Lists a contact (sorted by name); false when its number is listed already.
  bool AddEntry(const std::string& name, const std::string& contact_no);
  void ClearEntries();
  void EnableListButtons(bool enabled);

  QString LetterFileText() const { return QString::fromStdString(LetterFile); }
  void SetLetterFileText(const QString& v) { LetterFile = v.toStdString(); }

  TdmDbiSoloDorvik& dm_;
  TDataSource ds_accounts_;
  TDataSource ds_contacts_;
  std::set<std::string> listed_;  // the contact numbers of lstContacts
  std::vector<Entry> taken_;
  std::vector<std::string> contact_nos_;
  TMailMergeOutputs outputs_;
};

}  // namespace dorvik
