/*
 * Lets the user search contacts and gather their e-mail addresses in a list of CC recipients. A
 * search reopens the shared query cdsLiveQuery and binds the grid to it; Add copies the current
 * row's address into the list as plain text. The chosen addresses therefore survive further
 * searches, although each search replaces the rows. Only OK writes the list to the data module.
 */
#include "client/accounts/mail/frm_email_cc_selection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

TfrmEMailCCSelection::TfrmEMailCCSelection(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmEMailCCSelection");
  SetCaption("EMail Selection Dialog");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dsLiveQuery.SetName("dsLiveQuery");
  QWidget* area = ClientArea();
  txtSearch = NewControl<QLineEdit>(area, "txtSearch");
  cmdSearch = NewControl<TButton>(area, "cmdSearch", "...");
  grdContacts = NewControl<TDBGrid>(area, "grdContacts");
  grdContacts->SetReadOnly(true);
  cmdAdd = NewControl<TButton>(area, "cmdAdd", "Add >>");
  cmdRemove = NewControl<TButton>(area, "cmdRemove", "<< Remove");
  lstSendTo = NewControl<QListWidget>(area, "lstSendTo");
  // Sorting is done by the list widget itself, so the chosen addresses come out in sorted order
  // and not in the order they were added.
  lstSendTo->setSortingEnabled(true);
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  auto* search = new QHBoxLayout;
  search->addWidget(NewControl<QLabel>(area, "lblSearch", QStringLiteral("Surname")));
  search->addWidget(txtSearch, 1);
  search->addWidget(cmdSearch);
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  middle->addWidget(cmdAdd);
  middle->addWidget(cmdRemove);
  middle->addStretch(1);
  auto* lists = new QHBoxLayout;
  lists->addWidget(grdContacts, 3);
  lists->addLayout(middle);
  lists->addWidget(lstSendTo, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(search);
  layout->addLayout(lists, 1);
  layout->addLayout(buttons);
  resize(760, 420);

  cmdSearch->OnClick = [this] { cmdSearchClick(); };
  connect(txtSearch, &QLineEdit::returnPressed, this, [this] { cmdSearchClick(); });
  cmdAdd->OnClick = [this] { cmdAddClick(); };
  grdContacts->OnDblClick = [this] { cmdAddClick(); };
  cmdRemove->OnClick = [this] { cmdRemoveClick(); };
  connect(lstSendTo, &QListWidget::itemDoubleClicked, this, [this] { cmdRemoveClick(); });
  cmdOK->OnClick = [this] { cmdOKClick(); };
}

// dsLiveQuery is a member and is destroyed before the base class deletes the child controls. The
// grid is detached first so that it does not point at a data source that is gone.
TfrmEMailCCSelection::~TfrmEMailCCSelection() { grdContacts->SetDataSource(nullptr); }

// The text matches the start of the surname, in upper case: "smi" gives Surname Like 'SMI%'.
// QuotedStr doubles a quote inside the text, so "O'Brien" becomes 'O''BRIEN%' and stays one
// literal. The join drops contacts without a matching account, and the test on EMail drops null
// addresses as well as empty ones. ContactNo, AccountNo and FullName are fetched though the grid
// does not show them, and the mail log's TMarkedContact has fields for such values.
std::string TfrmEMailCCSelection::SearchStatement(const std::string& search_text) {
  std::string sql =
      "Select C.Salutation,C.FirstName,C.Surname,C.FullName,C.ContactNo,C.EMail,C.JobTitle,"
      "A.AccountNo,A.AccountName,A.Address1,A.City From Contacts C ";
  if (search_text.empty()) {
    sql += "JOIN Accounts A On C.AccountNo = A.AccountNo Where C.EMail <> ''";
  } else {
    sql += "JOIN Accounts A On C.AccountNo = A.AccountNo Where Surname Like " +
           QuotedStr(AnsiUpperCase(search_text) + "%") + " And C.EMail <> ''";
  }
  return sql;
}

// The query is shared, so whatever another window had open in it is lost here.
void TfrmEMailCCSelection::cmdSearchClick() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  TRelayClientDataSet& query = dm_.cdsLiveQuery;
  query.Close();
  // The grid is detached while the statement changes and is bound again once the new result is
  // open. If Open throws, the grid stays empty and detached, and the guard still restores the
  // cursor.
  grdContacts->SetDataSource(nullptr);
  query.SetSQL(SearchStatement(txtSearch->text().toStdString()));
  query.Open();
  dsLiveQuery.SetDataSet(&query);
  grdContacts->SetDataSource(&dsLiveQuery);
  TDBGridColumns& columns = grdContacts->Columns();
  // The columns are cleared and added anew on each search; without the clearing, a second search
  // would show them twice.
  columns.Clear();
  columns.Add("Salutation", "Title");
  columns.Add("FirstName", "First Name");
  columns.Add("Surname", "Surname");
  columns.Add("EMail", "EMail Address", 160);
  columns.Add("JobTitle", "Job Title");
  columns.Add("AccountName", "Account Name", 140);
  columns.Add("Address1", "Address 1");
  columns.Add("City", "City");
}

void TfrmEMailCCSelection::cmdAddClick() {
  TRelayClientDataSet& query = dm_.cdsLiveQuery;
  // A double click on the grid also ends up here, possibly before the first search or after one
  // that found nothing, when there is no current row to read.
  if (!query.Active() || query.IsEmpty()) return;
  const std::string address = query.FieldByName("EMail").AsString();
  if (address.empty()) {
    MessageBox("This Contact does not have an EMail address", kDorvik, TMsgIcon::Information);
    return;
  }
  const QString text = QString::fromStdString(address);
  // The exact match keeps an address from being listed twice, even when two contacts share it.
  // Addresses that differ only in letter case are both kept.
  if (lstSendTo->findItems(text, Qt::MatchExactly).isEmpty()) lstSendTo->addItem(text);
}

// Deleting a list item also takes it out of the widget. With nothing selected the pointer is null
// and the delete does nothing.
void TfrmEMailCCSelection::cmdRemoveClick() { delete lstSendTo->currentItem(); }

std::vector<std::string> TfrmEMailCCSelection::ChosenAddresses() const {
  std::vector<std::string> chosen;
  for (int i = 0; i < lstSendTo->count(); ++i)
    chosen.push_back(lstSendTo->item(i)->text().toStdString());
  return chosen;
}

void TfrmEMailCCSelection::cmdOKClick() {
  try {
    // The new list is built completely before it is assigned, so an error while collecting cannot
    // leave EMailCCList half filled.
    dm_.EMailCCList = ChosenAddresses();
  } catch (const std::exception&) {
    // The list stays as it was.
  }
}

}  // namespace dorvik
