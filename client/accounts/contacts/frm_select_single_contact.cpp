/*
 * Lets the user choose an account and one of its contacts through two lookup combos that list rows
 * of the data module's datasets. The constructor builds the controls and binds both combos,
 * showing the form applies a preset and loads contacts, and picking another account moves the
 * account list and reloads them. OK copies the choice into plain strings first and checks it
 * afterwards, so those strings count only when the dialog closed with OK. The datasets belong to
 * the data module, so rows moved here stay moved after the dialog is gone.
 */
#include "client/accounts/contacts/frm_select_single_contact.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolTip>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

std::string CurrentText(TDataSet& dataset, const char* field) {
  // A closed or empty dataset gives an empty string, so callers treat "no row" and "blank value"
  // alike.
  if (!dataset.Active() || dataset.IsEmpty()) return {};
  return dataset.FieldByName(field).AsString();
}

}  // namespace

TfrmSelectSingleContact::TfrmSelectSingleContact(QWidget* owner)
    : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmSelectSingleContact");
  dsAccountList.SetName("dsAccountList");
  dsAccountList.SetDataSet(&dm_.AccountList());
  SetCaption("Select Contact Dialog");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  DbLckComboAccounts = NewControl<TDBLookupComboBox>(area, "DbLckComboAccounts");
  DbLckComboContacts = NewControl<TDBLookupComboBox>(area, "DbLckComboContacts");
  auto* accounts_label = NewControl<QLabel>(area, "lblAccounts", QStringLiteral("Accounts"));
  auto* contacts_label = NewControl<QLabel>(area, "lblContacts", QStringLiteral("Contacts"));
  accounts_label->setBuddy(DbLckComboAccounts);
  contacts_label->setBuddy(DbLckComboContacts);
  cmdOk = NewControl<TButton>(area, "cmdOk", "OK");
  cmdOk->SetDefault(true);
  cmdOk->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);

  auto* grid = new QGridLayout;
  grid->addWidget(accounts_label, 0, 0);
  grid->addWidget(DbLckComboAccounts, 0, 1);
  grid->addWidget(contacts_label, 1, 0);
  grid->addWidget(DbLckComboContacts, 1, 1);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOk);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(12, 12, 12, 10);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addLayout(buttons);
  resize(380, 140);

  DbLckComboAccounts->OnChange = [this] { DbLckComboAccountsClick(); };
  // Without mouse tracking Qt sends move events only while a button is held, and the event filter
  // would miss plain hovering.
  DbLckComboAccounts->setMouseTracking(true);
  DbLckComboAccounts->installEventFilter(this);
  cmdOk->OnClick = [this] { cmdOkClick(); };
  OnShow = [this] { FormShow(); };
  FormCreate();
}

TfrmSelectSingleContact::~TfrmSelectSingleContact() {
  // The combos (child widgets) go after this form's members; the data module's sources stay.
  DbLckComboAccounts->SetListSource(nullptr);
  DbLckComboContacts->SetListSource(nullptr);
}

void TfrmSelectSingleContact::FormCreate() {
  DbLckComboAccounts->SetListField("AccountName");
  DbLckComboAccounts->SetKeyField("AccountNo");
  DbLckComboAccounts->SetListSource(&dsAccountList);
  DbLckComboContacts->SetListField("FullName");
  DbLckComboContacts->SetKeyField("ContactNo");
  DbLckComboContacts->SetListSource(&dm_.dsContacts);
  ShowCurrentAccount();
}

void TfrmSelectSingleContact::ShowCurrentAccount() {
  const std::string account_no = CurrentText(dm_.AccountList(), "AccountNo");
  if (!account_no.empty()) DbLckComboAccounts->SetKeyValue(Variant(account_no));
}

void TfrmSelectSingleContact::FormShow() {
  if (Preset) {
    // A preset name that is not found leaves the list on its current row, and that account's
    // contacts are loaded below.
    if (dm_.AccountList().Active() &&
        dm_.AccountList().Locate("AccountName", Variant(PresetAccountName), 0)) {
      ShowCurrentAccount();
    }
  }
  dm_.Navigation().OpenContactsOfAccount(CurrentText(dm_.AccountList(), "AccountNo"));
  DbLckComboContacts->RefreshList();
  // Set after the contacts are loaded and the list refreshed, so that the preset number meets the
  // rows of its own account.
  if (Preset) DbLckComboContacts->SetKeyValue(Variant(PresetContactNo));
}

void TfrmSelectSingleContact::DbLckComboAccountsClick() {
  const Variant key = DbLckComboAccounts->KeyValue();
  std::string account_no = key.IsNull() ? std::string() : key.AsString();
  if (!account_no.empty() && dm_.AccountList().Active()) {
    dm_.AccountList().Locate("AccountNo", Variant(account_no), 0);
  }
  // The old contact's key is dropped while the combo has no list. cmdOkClick takes the contact
  // from this key, so one left over from the previous account would be returned as the pick.
  DbLckComboContacts->SetListSource(nullptr);
  DbLckComboContacts->SetKeyValue(Variant());
  DbLckComboContacts->SetListSource(&dm_.dsContacts);
  dm_.Navigation().OpenContactsOfAccount(account_no);
  DbLckComboContacts->RefreshList();
}

void TfrmSelectSingleContact::DbLckComboAccountsMouseMove() {
  // Refreshed on the move itself, so the tip follows the account shown now and a name too wide for
  // the combo can still be read.
  DbLckComboAccounts->setToolTip(DbLckComboAccounts->currentText());
}

bool TfrmSelectSingleContact::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DbLckComboAccounts && event->type() == QEvent::MouseMove) {
    DbLckComboAccountsMouseMove();
  }
  return TForm::eventFilter(watched, event);
}

void TfrmSelectSingleContact::cmdOkClick() {
  AccountNo = CurrentText(dm_.AccountList(), "AccountNo");
  AccountName = CurrentText(dm_.AccountList(), "AccountName");
  // The contact is the one the combo shows: the list's current row may be one never chosen.
  const Variant contact_key = DbLckComboContacts->KeyValue();
  ContactNo = contact_key.IsNull() ? std::string() : contact_key.AsString();
  ContactName.clear();
  // The name stays empty when the contact is not in the loaded list. A successful Locate also
  // moves the contact list to the picked row.
  if (!ContactNo.empty() && dm_.cdsContacts.Active() &&
      dm_.cdsContacts.Locate("ContactNo", Variant(ContactNo), 0)) {
    ContactName = dm_.cdsContacts.FieldByName("FullName").AsString();
  }
  dm_.Navigation().GotoAccount(AccountNo);
  // Tested before ContactOptional, so AccountOnly wins when both are set.
  if (AccountOnly) {
    if (AccountNo.empty()) {
      MessageBox("You Must Select An Account", kDorvik, TMsgIcon::Information);
      // mrNone takes back the mrOk that the button carries, which keeps the dialog open for
      // another try.
      SetModalResult(mrNone);
    }
    return;
  }
  if (ContactOptional) {
    if (DbLckComboContacts->currentText().isEmpty()) ContactNo.clear();
    return;
  }
  if (AccountNo.empty() || ContactNo.empty()) {
    MessageBox("You Must Select Both A Contact And An Account", kDorvik, TMsgIcon::Information);
    SetModalResult(mrNone);
  }
}

}  // namespace dorvik
