/*
 * Shows the contacts of all accounts that share one master and hands the chosen contact and
 * account back to the caller. Each showing first puts the shared query dataset cdsLiveQuery on an
 * empty result and then on the group's contacts, which the grid displays through the dialog's own
 * data source. The caller sets the master number before showing and reads the selection only after
 * an OK result. Because the dataset belongs to the data module, its previous statement and rows
 * are replaced.
 */
#include "client/accounts/accounts/frm_all_contacts_for_master_account.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"

namespace dorvik {

namespace {

// The condition is false for every row, so the query opens normally but returns no records.
constexpr char kEmptyList[] = "Select * from Accounts Where 1 <> 1";

}  // namespace

TfrmAllContactsForMasterAccount::TfrmAllContactsForMasterAccount(QWidget* owner)
    : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmAllContactsForMasterAccount");
  SetCaption("All Contacts For Master Account");
  QWidget* area = ClientArea();
  ds_live_query_.SetDataSet(&dm_.cdsLiveQuery);
  DBGrid1 = NewControl<TDBGrid>(area, "DBGrid1");
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetDataSource(&ds_live_query_);
  // A double click takes the same path as Select and so passes the same checks.
  DBGrid1->OnDblClick = [this] { Button2Click(); };
  Button1 = NewControl<TButton>(area, "Button1", "Close");
  Button1->SetCancel(true);
  Button1->SetModalResult(mrCancel);
  Button2 = NewControl<TButton>(area, "Button2", "Select");
  Button2->SetDefault(true);
  Button2->OnClick = [this] { Button2Click(); };
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button2);
  buttons->addWidget(Button1);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(DBGrid1, 1);
  layout->addLayout(buttons);
  resize(640, 320);
}

TfrmAllContactsForMasterAccount::~TfrmAllContactsForMasterAccount() {
  // The data source is a member and dies before the base class deletes the child widgets; the grid
  // must let go of it first or it would keep a pointer to a destroyed object.
  DBGrid1->SetDataSource(nullptr);
}

void TfrmAllContactsForMasterAccount::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  if (TApplication* app = ApplicationOrNull()) {
    if (TForm* main = app->MainForm(); main != nullptr && main != this) {
      // Subtracting the dialog's own middle turns a centre into a top-left corner: at 640 by 320
      // the middle is (319, 159), so a main window centred on (960, 540) puts the dialog at (641,
      // 381).
      move(main->frameGeometry().center() - rect().center());
    }
  }
  RunGuarded([this] { FormShow(); });
}

void TfrmAllContactsForMasterAccount::FormShow() {
  ClearList();
  ListContacts();
}

void TfrmAllContactsForMasterAccount::ClearList() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  dm_.cdsLiveQuery.Close();
  dm_.cdsLiveQuery.SetSQL(kEmptyList);
  dm_.cdsLiveQuery.Open();
}

std::string TfrmAllContactsForMasterAccount::ContactsSql(const std::string& master_account_no) {
  // ContactNo and AccountNo keep their plain names because Button2Click looks the columns up by
  // them.
  return "Select C.Salutation,C.FirstName First_Name,C.Surname,C.AccountName Account_Name,"
         "C.JobTitle Job_Title,C.EMail,C.Switchboard,C.DirectDial Direct_Dial,C.Mobile,C.Home,"
         "C.Fax,C.PAName PA_Name,C.PADirectDial PA_Direct_Dial,C.PAEMail PA_EMail,C.ContactNo,"
         "C.AccountNo from Contacts C Join Accounts A on C.AccountNo = A.AccountNo Where "
         "A.MasterAccountNo = " +
         QuotedStr(master_account_no) +
         // Soft-deleted contacts and accounts are gone for the user everywhere else too.
         " AND C.RecordState <> 'Deleted Record' AND A.RecordState <> 'Deleted Record'";
}

void TfrmAllContactsForMasterAccount::ListContacts() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  dm_.cdsLiveQuery.Close();
  dm_.cdsLiveQuery.SetSQL(ContactsSql(MasterAccountNo));
  dm_.cdsLiveQuery.Open();
}

void TfrmAllContactsForMasterAccount::Button2Click() {
  TDataSet& list = dm_.cdsLiveQuery;
  if (!list.Active() || list.IsEmpty()) return;
  TField* contact = list.FindField("ContactNo");
  if (contact == nullptr || contact->AsString().empty()) return;
  // Both numbers are copied before the modal result is set, since the caller reads them once
  // ShowModal returns. A missing AccountNo column leaves that number empty but still ends with OK.
  SelectedContactNo = contact->AsString();
  TField* account = list.FindField("AccountNo");
  SelectedAccountNo = account != nullptr ? account->AsString() : std::string();
  SetModalResult(mrOk);
}

}  // namespace dorvik
