// The account window's "Master/Subsidiary Account" group: choosing the master of the current
// account with the account picker, and the contacts of the whole group.
#include <QCheckBox>
#include <memory>

#include "client/accounts/accounts/frm_accounts.h"
#include "client/accounts/accounts/frm_all_contacts_for_master_account.h"
#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kInvalidMaster[] =
    "You have not selected a valid Account to be used as the Master\rPlease re-select a valid "
    "Account";
constexpr char kNoMaster[] =
    "There is no Master Account set for this Account\rMake sure you have saved the Account "
    "before using this function";

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

}  // namespace

void TfrmAccounts::ConnectMasterAccounts() {
  cmdMasterAccountName->OnClick = [this] { cmdMasterAccountNameClick(); };
  cmdAllContactsForMaste->OnClick = [this] { cmdAllContactsForMasteClick(); };
}

void TfrmAccounts::cmdMasterAccountNameClick() {
  // The picker is created by its registered class name, and its choice comes back through two Qt
  // properties. The unique_ptr destroys it on every return; with only the window as its owner,
  // each click would leave another dialog behind until the window closes.
  std::unique_ptr<TForm> picker(CreateFormOfClass("TfrmQuotesAccountSelection", this));
  if (picker->ShowModal() != mrOk) return;
  const std::string name = picker->property("AccountName").toString().toStdString();
  const std::string number = picker->property("AccountNo").toString().toStdString();
  // A property the picker does not have reads as an empty string, so it ends in the same message
  // as an incomplete choice, before the account is touched.
  if (name.empty() || number.empty()) {
    Inform(kInvalidMaster);
    return;
  }
  TRelayClientDataSet& accounts = dm_.cdsAccounts;
  const TDataSetState state = accounts.State();
  // Fields can be assigned only while the dataset is editing or inserting. A change already under
  // way is continued; otherwise an account with a number is edited and, without one, a new record
  // is begun.
  if (state != dsEdit && state != dsInsert) {
    if (!CurrentAccountNo().empty()) {
      accounts.Edit();
    } else {
      accounts.Insert();
    }
  }
  // The two flags are set as opposites: choosing M7 as master makes this account a subsidiary, not
  // a master, with MasterAccountNo M7. Nothing is posted here, so the four values stay pending
  // until the account is saved.
  accounts.FieldByName("MasterAccountYN").SetAsBoolean(false);
  accounts.FieldByName("SubsidaryYN").SetAsBoolean(true);
  accounts.FieldByName("MasterAccountName").SetAsString(name);
  accounts.FieldByName("MasterAccountNo").SetAsString(number);
  dm_.ShowDataSetState(accounts);
}

void TfrmAccounts::cmdAllContactsForMasteClick() {
  TRelayClientDataSet& accounts = dm_.cdsAccounts;
  // This is the master's number stored in the current row, not the account's own. A closed or
  // empty dataset counts as having no master.
  const std::string master_no = accounts.Active() && !accounts.IsEmpty()
                                    ? accounts.FieldByName("MasterAccountNo").AsString()
                                    : std::string();
  if (master_no.empty()) {
    Inform(kNoMaster);
    return;
  }
  TCursorGuard hourglass(TCursor::crHourGlass);
  dm_.SuspendTimers();
  // The timers run again and the dialog goes whichever way this ends.
  struct Resume {
    TdmDbiSoloDorvik& dm;
    ~Resume() { dm.ResumeTimers(); }
  } resume{dm_};
  // Declared after the timer guard, so the dialog is destroyed first and the timers resume only
  // afterwards. Living on the stack, it also keeps its selection readable after ShowModal has
  // returned.
  TfrmAllContactsForMasterAccount dialog(this);
  dialog.MasterAccountNo = master_no;
  if (dialog.ShowModal() != mrOk) return;
  TApplication::ProcessMessages();
  // The account is opened before its contacts, and both before the page changes.
  dm_.Navigation().OpenAccountOfContact(dialog.SelectedAccountNo);
  dm_.Navigation().OpenContactsOfAccount(dialog.SelectedAccountNo);
  TApplication::ProcessMessages();
  // The detail page opens the account's contacts again when it is entered: the contact is
  // found once the page shows.
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  PageControl1->setCurrentWidget(tsAccount1);
  // Has to stay behind the page switch: a position set earlier would be lost when the contacts are
  // opened again.
  dm_.cdsContacts.Locate("ContactNo", Variant(dialog.SelectedContactNo), 0);
}

void TfrmAccounts::chkMasterAccountClick() {}
void TfrmAccounts::chkSubsidaryAccountClick() {}

}  // namespace dorvik
