/*
 * Gathers contacts from one account after another's choice has emptied the list, then hands them
 * to a letter, an e-mail merge or a Word merge. Choosing an account opens its contacts in the data
 * module's shared dataset for the grid, and the add and remove handlers copy names and numbers
 * from there into the list. Each output first calls CheckSelection, which takes a copy of the
 * list, and then ResolveSelectedContacts, directly or through OpenSelectionQuery, which reduces
 * that copy to contact numbers. The letter gets those numbers, while the other two outputs work
 * from rows queried into this window's own dataset.
 */
#include "client/accounts/merge/frm_contact_selection.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "client/accounts/merge/frm_mail_merge_letter.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// The inner join leaves out a contact whose account row is missing. The trailing space lets
// BuildSelectionSql append its Where clause directly.
constexpr char kSelectionColumns[] =
    "Select C.Salutation,C.FirstName,C.Surname,C.JobTitle,C.EMail,A.AccountName,A.AccountNo,"
    "A.Address1,A.Address2,A.Address3,A.City,A.County,A.Postcode,A.Country,A.Switchboard,"
    "A.Region,C.ContactNo From Contacts C JOIN Accounts A On C.AccountNo = A.AccountNo ";

// The item's contact number is kept beside its name.
constexpr int kContactNoRole = Qt::UserRole;

// A closed or empty dataset gives an empty string, so no field is looked up when there is no row
// to read.
std::string Text(TDataSet& dataset, const char* field) {
  if (!dataset.Active() || dataset.IsEmpty()) return std::string();
  return dataset.FieldByName(field).AsString();
}

}  // namespace

// The handler runs before the list opens, so the old selection is emptied even if the user then
// picks the same account again or dismisses the list. It is guarded here, which is why the
// constructor assigns it without a guard of its own.
void TAccountListComboBox::showPopup() {
  if (OnDropDown) RunGuarded(OnDropDown);
  TDBLookupComboBox::showPopup();
}

// outputs_ is built over cdsSelectedContacts, which is declared before it in the class and so is
// already constructed at this point.
TfrmContactSelection::TfrmContactSelection(QWidget* owner)
    : TForm(owner), dm_(*dmDbiSoloDorvik()), outputs_(dm_, cdsSelectedContacts, this) {
  SetName("frmContactSelection");
  SetCaption("Contact Selection");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  cdsSelectedContacts.EditMode = emReadOnly;

  lblAccount = NewControl<QLabel>(area, "lblAccount", QStringLiteral("Select an Account"));
  DBLookupComboBox1 = NewControl<TAccountListComboBox>(area, "DBLookupComboBox1");
  ds_accounts_.SetDataSet(&dm_.AccountList());
  DBLookupComboBox1->SetListSource(&ds_accounts_);
  // Keyed by number, so that two accounts of one name are each themselves.
  DBLookupComboBox1->SetKeyField("AccountNo");
  DBLookupComboBox1->SetListField("AccountName");
  DBLookupComboBox1->setMaxVisibleItems(20);
  lblAccount->setBuddy(DBLookupComboBox1);
  lblContacts = NewControl<QLabel>(area, "lblContacts", QStringLiteral("Select Contacts"));
  dbGrdContacts = NewControl<TDBGrid>(area, "dbGrdContacts");
  dbGrdContacts->SetReadOnly(true);
  dbGrdContacts->SetOptions(dbGrdContacts->Options() | dgMultiSelect);
  dbGrdContacts->Columns().Add("FullName", "Full Name", 200);
  lblContacts->setBuddy(dbGrdContacts);
  lblSelected =
      NewControl<QLabel>(area, "lblSelected", QStringLiteral("Contacts Selected For Mail Merge"));
  // The launcher finds this label by its object name and makes it visible, so the name must stay
  // as it is.
  lblSelected->setVisible(false);
  lstContacts = NewControl<QListWidget>(area, "lstContacts");
  lstContacts->setSortingEnabled(true);
  lblSelected->setBuddy(lstContacts);

  cmdAdd = NewControl<TButton>(area, "cmdAdd", ">>");
  cmdRemove = NewControl<TButton>(area, "cmdRemove", "<<");
  cmdAddAll = NewControl<TButton>(area, "cmdAddAll", "Add All");
  cmdClearAll = NewControl<TButton>(area, "cmdClearAll", "Clear All >>");
  // Needs all four list buttons to exist, as it goes through their pointers. They stay disabled
  // until an account has been chosen.
  EnableListButtons(false);
  cmdMailMerge = NewControl<TButton>(area, "cmdMailMerge", "Mail Merge");
  cmdEMail = NewControl<TButton>(area, "cmdEMail", "EMail");
  cmdSendToWord = NewControl<TButton>(area, "cmdSendToWord", "Send To Word");
  cmdPrevious = NewControl<TButton>(area, "cmdPrevious", "Close");
  cmdPrevious->SetCancel(true);

  auto* list_buttons = new QVBoxLayout;
  list_buttons->addStretch(1);
  for (TButton* b : {cmdAdd, cmdRemove, cmdAddAll, cmdClearAll}) list_buttons->addWidget(b);
  list_buttons->addStretch(1);
  auto* lists = new QGridLayout;
  lists->addWidget(lblContacts, 0, 0);
  lists->addWidget(lblSelected, 0, 2);
  lists->addWidget(dbGrdContacts, 1, 0);
  lists->addLayout(list_buttons, 1, 1);
  lists->addWidget(lstContacts, 1, 2);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(lblAccount);
  layout->addWidget(DBLookupComboBox1);
  layout->addLayout(lists, 1);
  layout->addLayout(ButtonRow({cmdMailMerge, cmdEMail, cmdSendToWord, cmdPrevious}));
  resize(560, 400);

  DBLookupComboBox1->OnChange = [this] { RunGuarded([this] { DBLookupComboBox1Click(); }); };
  DBLookupComboBox1->OnDropDown = [this] { DBLookupComboBox1DropDown(); };
  dbGrdContacts->OnDblClick = [this] { cmdAddClick(); };
  cmdAdd->OnClick = [this] { cmdAddClick(); };
  cmdRemove->OnClick = [this] { cmdRemoveClick(); };
  cmdAddAll->OnClick = [this] { cmdAddAllClick(); };
  cmdClearAll->OnClick = [this] { cmdClearAllClick(); };
  cmdMailMerge->OnClick = [this] { cmdMailMergeClick(); };
  cmdEMail->OnClick = [this] { cmdEMailClick(); };
  cmdSendToWord->OnClick = [this] { cmdSendToWordClick(); };
  cmdPrevious->OnClick = [this] { Close(); };
}

TfrmContactSelection::~TfrmContactSelection() {
  // The data sources are members and are destroyed before the child controls, which go with the
  // base class. Unbinding first keeps the grid and the combo box from pointing at sources that no
  // longer exist.
  dbGrdContacts->SetDataSource(nullptr);
  DBLookupComboBox1->SetListSource(nullptr);
}

void TfrmContactSelection::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  FormShow();
}

void TfrmContactSelection::DoClose(TCloseAction& action) {
  // Hidden, not freed: the launcher that owns it frees it.
  action = TCloseAction::caHide;
  TForm::DoClose(action);
}

// Runs at every show, so EMailOrWordMerge has to be set before the window is shown. With it true,
// "EMail" is enabled and "Mail Merge" is not; with it false, the reverse. "Send To Word" is
// enabled either way.
void TfrmContactSelection::FormShow() {
  CentreOnMainForm(*this);
  cmdEMail->setEnabled(EMailOrWordMerge);
  cmdMailMerge->setEnabled(!EMailOrWordMerge);
  cmdSendToWord->setEnabled(true);
}

void TfrmContactSelection::EnableListButtons(bool enabled) {
  for (TButton* b : {cmdAdd, cmdRemove, cmdAddAll, cmdClearAll}) b->setEnabled(enabled);
}

// With no key chosen, the grid and the buttons keep their state. Otherwise the contacts are opened
// before the grid is bound to them, and from the first choice on GridBound() holds until the
// destructor.
void TfrmContactSelection::DBLookupComboBox1Click() {
  const Variant key = DBLookupComboBox1->KeyValue();
  if (key.IsNull()) return;
  const std::string account_no = key.AsString();
  dm_.Navigation().GotoAccount(account_no);
  dm_.Navigation().OpenContactsOfAccount(account_no);
  ds_contacts_.SetDataSet(&dm_.cdsContacts);
  dbGrdContacts->SetDataSource(&ds_contacts_);
  EnableListButtons(true);
}

void TfrmContactSelection::DBLookupComboBox1DropDown() { ClearEntries(); }

// The insert doubles as the duplicate test. Adding 101 and then 102, both named "J Smith", gives
// two entries; adding 101 again returns false and leaves the list alone. The number travels on the
// item itself, so sorting the list cannot part it from its name.
bool TfrmContactSelection::AddEntry(const std::string& name, const std::string& contact_no) {
  if (!listed_.insert(contact_no).second) return false;
  auto* item = new QListWidgetItem(QString::fromStdString(name));
  item->setData(kContactNoRole, QString::fromStdString(contact_no));
  lstContacts->addItem(item);
  return true;
}

// The list and the set of numbers must be emptied together: a number left in listed_ would make
// AddEntry refuse that contact from then on.
void TfrmContactSelection::ClearEntries() {
  lstContacts->clear();
  listed_.clear();
}

void TfrmContactSelection::cmdAddClick() {
  TDataSet* contacts = dbGrdContacts->DataSet();
  if (contacts == nullptr || !contacts->Active()) return;
  TBookmarkList& selected = dbGrdContacts->SelectedRows();
  if (selected.Count() == 0) return;
  // Reading the selected rows moves the dataset's cursor, so the current row is remembered here
  // and restored after the loop.
  const TBookmark kept = contacts->GetBookmark();
  for (int i = 0; i < selected.Count(); ++i) {
    contacts->GotoBookmark(selected[i]);
    // Two contacts may share a name: each is listed once, by its own number.
    AddEntry(Text(*contacts, "FullName"), Text(*contacts, "ContactNo"));
  }
  contacts->GotoBookmark(kept);
}

void TfrmContactSelection::cmdAddAllClick() {
  if (!GridBound()) return;
  TDataSet& contacts = *dbGrdContacts->DataSet();
  if (!contacts.Active()) return;
  ClearEntries();
  contacts.DisableControls();
  // Turns the controls back on when the method is left, also when reading a row throws; otherwise
  // the grid would stay frozen.
  struct Enable {
    TDataSet& d;
    ~Enable() { d.EnableControls(); }
  } enable{contacts};
  for (contacts.First(); !contacts.Eof(); contacts.Next()) {
    AddEntry(Text(contacts, "FullName"), Text(contacts, "ContactNo"));
  }
}

void TfrmContactSelection::cmdRemoveClick() {
  QListWidgetItem* item = lstContacts->currentItem();
  if (item == nullptr || !item->isSelected()) return;
  // The number is read from the item, so it is erased before the item is deleted. Deleting a
  // QListWidgetItem also takes it out of its list widget.
  listed_.erase(item->data(kContactNoRole).toString().toStdString());
  delete item;
}

void TfrmContactSelection::cmdClearAllClick() { ClearEntries(); }

bool TfrmContactSelection::CheckSelection() {
  if (lstContacts->count() == 0) {
    MessageBox("You have not selected any contacts", kDorvik, TMsgIcon::Information);
    return false;
  }
  // The copy is made in the list's sorted order, and the action works from it rather than from the
  // widget.
  taken_.clear();
  for (int i = 0; i < lstContacts->count(); ++i) {
    QListWidgetItem* item = lstContacts->item(i);
    taken_.push_back(
        {item->text().toStdString(), item->data(kContactNoRole).toString().toStdString()});
  }
  return true;
}

// Works on taken_, so CheckSelection must have run first. An entry without a number is dropped,
// which can leave contact_nos_ empty although the list was not.
void TfrmContactSelection::ResolveSelectedContacts() {
  contact_nos_.clear();
  for (const Entry& entry : taken_) {
    if (!entry.contact_no.empty()) contact_nos_.push_back(entry.contact_no);
  }
}

// Contacts 101 and 205 give "Where C.ContactNo IN ('101','205')". With no numbers the result would
// be "IN ()", which is not valid SQL; OpenSelectionQuery returns before that can happen.
std::string TfrmContactSelection::BuildSelectionSql() const {
  // One IN list, not a chain of ORs: the engine refuses a condition nested as deeply as a
  // chain of a few hundred contacts, and the selection would then merge nothing.
  std::string sql = std::string(kSelectionColumns) + "Where C.ContactNo IN (";
  for (std::size_t i = 0; i < contact_nos_.size(); ++i) {
    if (i > 0) sql += ",";
    sql += QuotedStr(contact_nos_[i]);
  }
  return sql + ")";
}

bool TfrmContactSelection::OpenSelectionQuery() {
  ResolveSelectedContacts();
  if (contact_nos_.empty()) return false;
  try {
    cdsSelectedContacts.Close();
    // The query goes over the same socket as the shared cdsLiveQuery, but its rows land in this
    // window's dataset.
    cdsSelectedContacts.SetSocket(dm_.cdsLiveQuery.Socket());
    cdsSelectedContacts.SetSQL(BuildSelectionSql());
    cdsSelectedContacts.Open();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TfrmContactSelection::cmdMailMergeClick() {
  // The grid is tested first, so before any account is chosen the click does nothing, without the
  // message about missing contacts.
  if (!GridBound() || !CheckSelection()) return;
  ResolveSelectedContacts();
  // Owned by this window until it goes: each click makes a letter of its own.
  TForm* form = CreateFormOfClass("TfrmMailMergeLetter", this);
  // The registry hands back a plain TForm, so the cast confirms that the class registered under
  // this name really is the letter window before it is used.
  auto* letter = dynamic_cast<TfrmMailMergeLetter*>(form);
  if (letter == nullptr) throw Exception("Class TfrmMailMergeLetter not found");
  letter->PrintContactsLetter(GetReportTemplatesFolder() + "FilteredMailMerge1.rtm", LetterFile,
                              contact_nos_);
}

void TfrmContactSelection::cmdEMailClick() {
  if (!CheckSelection() || !OpenSelectionQuery() || cdsSelectedContacts.IsEmpty()) return;
  // Addresses are looked up by contact number because the query has no ORDER BY. Walking taken_
  // afterwards keeps the recipients in list order and uses the listed names. If 101 and 205 were
  // taken but only 205 came back as a row, 205 is the one recipient.
  std::map<std::string, std::string> addresses;
  TDataSet& rows = cdsSelectedContacts;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    addresses.emplace(rows.FieldByName("ContactNo").AsString(),
                      rows.FieldByName("EMail").AsString());
  }
  std::vector<TMergeRecipient> recipients;
  for (const Entry& entry : taken_) {
    const auto found = addresses.find(entry.contact_no);
    if (found != addresses.end())
      recipients.push_back({entry.contact_no, entry.name, found->second});
  }
  // The launcher's file becomes the attachment and has to be set before the merge runs.
  outputs_.Attachment = LetterFile;
  outputs_.RunEMailMerge(recipients);
}

void TfrmContactSelection::cmdSendToWordClick() {
  if (!CheckSelection() || !OpenSelectionQuery() || cdsSelectedContacts.IsEmpty()) return;
  // The campaign is recorded before the merge, and a false result stops here with no merge run.
  // LetterFile plays no part: the document comes from MailMergeTemplatePath().
  if (!outputs_.RecordWordCampaign()) return;
  outputs_.RunWordMerge(MailMergeTemplatePath(), "Error Creating Word Quote Details Export");
}

}  // namespace dorvik
