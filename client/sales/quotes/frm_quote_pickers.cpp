/*
 * Lets the user pick a quotation, an account, a contact or a project from datasets of the shared
 * data module and hands the choice back as strings. The constructors build the controls and wire
 * them; the contact and project dialogs load their rows when shown, so their input fields must be
 * set before that. The OK or Select handler copies the dataset's current row into public members,
 * and CloseWithOk repeats these as Qt properties before it sets mrOk. Since the datasets are
 * shared, opening, moving or sorting them here changes them for their other users too.
 */
#include "client/sales/quotes/frm_quote_pickers.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

// The stretch comes first and takes the spare width, which pushes the buttons to the right edge.
// The row has no parent until the caller adds it to a layout, which then owns it.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* button : buttons) row->addWidget(button);
  return row;
}

// Reads the dataset's current row. An unknown field and a closed dataset both give an empty
// string, so a caller cannot tell either from a blank value.
std::string Text(TDataSet& dataset, const char* field) {
  TField* f = dataset.FindField(field);
  return f != nullptr && dataset.Active() ? f->AsString() : std::string();
}

}  // namespace

// ---- The common base ---------------------------------------------------------------------------

TQuotePickerForm::TQuotePickerForm(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  // By now dm_ is bound by dereferencing dmDbiSoloDorvik(), so the data module must exist before a
  // picker is created and must outlive it.
  SetBorderStyle(TFormBorderStyle::bsDialog);
}

// Centring is done at showing rather than in the constructor, because the derived constructors set
// the size after this base is built.
void TQuotePickerForm::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  if (TApplication* app = ApplicationOrNull()) {
    // The comparison with `this` keeps a form from centring on itself. Without an application or a
    // main form the dialog stays where the window system puts it.
    if (TForm* main = app->MainForm(); main != nullptr && main != this) {
      // move() takes the top-left corner, so half the dialog's own size is subtracted. With the
      // main window centred at (800, 500), a 520 by 300 dialog has its rect centre at (259, 149)
      // and goes to (541, 351).
      move(main->frameGeometry().center() - rect().center());
    }
  }
}

// Each pair names a property and points at the member holding its value; the pointers are used
// only during the call. The properties are set before the modal result, so a caller that sees mrOk
// finds them filled.
void TQuotePickerForm::CloseWithOk(
    std::initializer_list<std::pair<const char*, const std::string*>> results) {
  for (const auto& [name, value] : results) setProperty(name, QString::fromStdString(*value));
  SetModalResult(mrOk);
}

// ---- TfrmViewQuotes ----------------------------------------------------------------------------

TfrmViewQuotes::TfrmViewQuotes(QWidget* owner) : TQuotePickerForm(owner) {
  SetName("frmViewQuotes");
  resize(520, 300);
  dbGrdViewOptions = NewControl<TDBGrid>(ClientArea(), "dbGrdViewOptions");
  dbGrdViewOptions->SetReadOnly(true);
  for (const auto& [field, title, width] :
       {std::tuple{"Date", "Date", 80}, std::tuple{"Reference", "Quote Reference", 110},
        std::tuple{"QuoteTitle", "Quote Title", 150}, std::tuple{"ContactName", "Contact", 110},
        std::tuple{"GrandTotal", "Grand Total", 80}}) {
    dbGrdViewOptions->Columns().Add(field, title, width);
  }
  DBNavigator1 = NewControl<TDBNavigator>(ClientArea(), "DBNavigator1");
  // Only the movement buttons are shown, so the navigator offers no way to insert, edit or delete
  // in the caller's dataset.
  DBNavigator1->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast});
  cmdSelect = NewControl<QPushButton>(ClientArea(), "cmdSelect", "Select");
  cmdSelect->setDefault(true);
  cmdClose = NewControl<QPushButton>(ClientArea(), "cmdClose", "Close");
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(dbGrdViewOptions, 1);
  auto* bottom = ButtonRow({cmdSelect, cmdClose});
  // Index 0 lies before the stretch that ButtonRow put in, so the navigator sits at the left while
  // the buttons stay at the right.
  bottom->insertWidget(0, DBNavigator1);
  layout->addLayout(bottom);

  connect(cmdSelect, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { cmdSelectClick(); }); });
  connect(cmdClose, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  dbGrdViewOptions->OnDblClick = [this] { cmdSelectClick(); };
  dbGrdViewOptions->OnTitleClick = [this](TColumn& column) { dbGrdViewOptionsTitleClick(column); };

  // The stored layout is loaded after the columns have been added; DoClose saves it under the same
  // name.
  LoadNamedGridLayout(*dbGrdViewOptions, "frmViewQuotes");
  // The order is a convenience: if sorting fails, the list is still usable as it stands, so the
  // dialog opens anyway. The sort goes to cdsQuotations itself, whichever source SetDataSource
  // attaches later.
  try {
    if (dm_.cdsQuotations.Active()) dm_.cdsQuotations.SortOnFields("Date", true);
  } catch (const std::exception&) {
  }
}

// Grid and navigator must share one source, otherwise the navigator would move a different row
// from the one cmdSelectClick reads. The dialog keeps no ownership of it.
void TfrmViewQuotes::SetDataSource(TDataSource* source) {
  dbGrdViewOptions->SetDataSource(source);
  DBNavigator1->SetDataSource(source);
}

// With no row to choose it returns without closing, so the dialog stays open and mrOk implies that
// a row was there.
void TfrmViewQuotes::cmdSelectClick() {
  TDataSet* list = dbGrdViewOptions->DataSet();
  // Counted through the list's filter: a filtered-out row is not there to choose.
  if (list == nullptr || !list->Active() || list->IsEmpty()) return;
  QuoteNo = Text(*list, "QuoteNo");
  CloseWithOk({{"QuoteNo", &QuoteNo}});
}

void TfrmViewQuotes::dbGrdViewOptionsTitleClick(TColumn& column) {
  // Leaves before the flag is flipped, so a click on an untitled column does not disturb the
  // alternation.
  if (column.Title.empty()) return;
  // One flag serves all columns: a first click on Date sorts descending, and a following click on
  // Reference sorts ascending.
  sort_descending_ = !sort_descending_;
  SortGridColumn(*dbGrdViewOptions, column, sort_descending_);
}

void TfrmViewQuotes::DoClose(TCloseAction& action) {
  TForm::DoClose(action);
  // The modal result is not looked at, so column changes are kept after Close as well as after
  // Select.
  SaveNamedGridLayout(*dbGrdViewOptions, "frmViewQuotes");
}

// ---- TfrmQuotesAccountSelection ----------------------------------------------------------------

TfrmQuotesAccountSelection::TfrmQuotesAccountSelection(QWidget* owner) : TQuotePickerForm(owner) {
  SetName("frmQuotesAccountSelection");
  SetCaption("Account Selection");
  resize(420, 320);
  lblSelect =
      NewControl<QLabel>(ClientArea(), "lblSelect", QStringLiteral("Please Select An Account"));
  dbGrdAccountList = NewControl<TDBGrid>(ClientArea(), "dbGrdAccountList");
  dbGrdAccountList->SetReadOnly(true);
  // The account list needs no input from the caller, so it is bound here and not at showing.
  ds_accounts_.SetDataSet(&dm_.AccountList());
  dbGrdAccountList->SetDataSource(&ds_accounts_);
  // The number is hidden from the user. cmdOKClick reads it from the dataset by field name, so the
  // result does not depend on the grid's columns.
  dbGrdAccountList->Columns().Add("AccountNo", "", 0).Visible = false;
  dbGrdAccountList->Columns().Add("AccountName", "Account Name", 140);
  dbGrdAccountList->Columns().Add("Address1", "Address 1", 100);
  dbGrdAccountList->Columns().Add("City", "City", 100);
  cmdOK = NewControl<QPushButton>(ClientArea(), "cmdOK", "OK");
  cmdOK->setDefault(true);
  cmdCancel = NewControl<QPushButton>(ClientArea(), "cmdCancel", "Cancel");
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(lblSelect);
  layout->addWidget(dbGrdAccountList, 1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  lblSelect->setBuddy(dbGrdAccountList);

  connect(cmdOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { cmdOKClick(); }); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  dbGrdAccountList->OnDblClick = [this] { cmdOKClick(); };
  dbGrdAccountList->OnTitleClick = [this](TColumn& column) { dbGrdAccountListTitleClick(column); };
}

// Takes the row the shared account list stands on. There is no check for a row: a closed list
// gives two empty strings and still mrOk, so callers must test AccountNo.
void TfrmQuotesAccountSelection::cmdOKClick() {
  AccountName = Text(dm_.AccountList(), "AccountName");
  AccountNo = Text(dm_.AccountList(), "AccountNo");
  CloseWithOk({{"AccountName", &AccountName}, {"AccountNo", &AccountNo}});
}

void TfrmQuotesAccountSelection::dbGrdAccountListTitleClick(TColumn& column) {
  // The flag starts as true and is flipped before use, which makes the first sort ascending.
  sort_descending_ = !sort_descending_;
  SortGridColumn(*dbGrdAccountList, column, sort_descending_);
}

// ---- TfrmQuotesContactSelection ----------------------------------------------------------------

TfrmQuotesContactSelection::TfrmQuotesContactSelection(QWidget* owner) : TQuotePickerForm(owner) {
  SetName("frmQuotesContactSelection");
  SetCaption("Available Account Contacts");
  resize(360, 340);
  lblAccounts =
      NewControl<QLabel>(ClientArea(), "lblAccounts", QStringLiteral("Select An Account"));
  dbcboAccounts = NewControl<TDBLookupComboBox>(ClientArea(), "dbcboAccounts");
  ds_accounts_.SetDataSet(&dm_.AccountList());
  dbcboAccounts->SetListSource(&ds_accounts_);
  // The combo shows names but is keyed by number, so accounts that share a name remain distinct.
  dbcboAccounts->SetKeyField("AccountNo");
  dbcboAccounts->SetListField("AccountName");
  dbcboAccounts->setMaxVisibleItems(20);
  lblAccounts->setBuddy(dbcboAccounts);
  lblContacts = NewControl<QLabel>(ClientArea(), "lblContacts", QStringLiteral("Select Contacts"));
  dbGrdContacts = NewControl<TDBGrid>(ClientArea(), "dbGrdContacts");
  dbGrdContacts->SetReadOnly(true);
  // The option is added to those already set, not put in their place. cmdOKClick depends on it, as
  // it works through SelectedRows.
  dbGrdContacts->SetOptions(dbGrdContacts->Options() | dgMultiSelect);
  dbGrdContacts->Columns().Add("FullName", "Full Name", 200);
  lblContacts->setBuddy(dbGrdContacts);
  cmdOK = NewControl<QPushButton>(ClientArea(), "cmdOK", "OK");
  cmdOK->setDefault(true);
  cmdCancel = NewControl<QPushButton>(ClientArea(), "cmdCancel", "Cancel");
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(lblAccounts);
  layout->addWidget(dbcboAccounts);
  layout->addWidget(lblContacts);
  layout->addWidget(dbGrdContacts, 1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));

  connect(cmdOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { cmdOKClick(); }); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  dbcboAccounts->OnChange = [this] { RunGuarded([this] { dbcboAccountsClick(); }); };
  dbGrdContacts->OnDblClick = [this] { cmdOKClick(); };
}

// The base places the dialog first, then the contacts are loaded. Each further show event runs
// FormShow again.
void TfrmQuotesContactSelection::showEvent(QShowEvent* event) {
  TQuotePickerForm::showEvent(event);
  RunGuarded([this] { FormShow(); });
}

// The grid is bound here and not in the constructor, so it stays empty until an account is known
// instead of showing contacts that another window left in cdsContacts.
void TfrmQuotesContactSelection::ShowContactsOf(const std::string& account_no) {
  dm_.Navigation().OpenContactsOfAccount(account_no);
  dm_.Navigation().GotoAccount(account_no);
  ds_contacts_.SetDataSet(&dm_.cdsContacts);
  dbGrdContacts->SetDataSource(&ds_contacts_);
}

void TfrmQuotesContactSelection::FormShow() {
  // Without an account the grid stays unbound until the user picks one in the combo.
  if (InAccountNo.empty()) return;
  ShowContactsOf(InAccountNo);
  dbcboAccounts->SetKeyValue(Variant(InAccountNo));
  // An empty text means the key found no name in the list. The handed name is then shown as free
  // text, and the combo must be made editable first because Qt ignores setEditText on one that is
  // not.
  if (dbcboAccounts->Text().empty()) {
    dbcboAccounts->setEditable(true);
    dbcboAccounts->setEditText(QString::fromStdString(InAccountName));
  }
}

void TfrmQuotesContactSelection::dbcboAccountsClick() {
  // The account comes from the account list's current row, whereas TfrmLinkToProject asks its
  // combo for the key.
  ShowContactsOf(Text(dm_.AccountList(), "AccountNo"));
}

void TfrmQuotesContactSelection::cmdOKClick() {
  // The row the grid shows highlighted is the chosen one when the user selected none, as the
  // grid's own Enter takes it: OK and Enter from the account list must not drop it.
  TDataSet* listed = dbGrdContacts->DataSet();
  if (dbGrdContacts->SelectedRows().Count() == 0 && listed != nullptr && listed->Active() &&
      !listed->IsEmpty()) {
    dbGrdContacts->SelectedRows().SetCurrentRowSelected(true);
  }
  // With no selected row the four results keep their earlier values, which are empty in a new
  // dialog, and the dialog still closes with mrOk.
  if (dbGrdContacts->SelectedRows().Count() > 0) {
    // The values are read from the row cdsContacts stands on, so one contact is returned however
    // many are marked.
    TDataSet& contacts = dm_.cdsContacts;
    ContactName = Text(contacts, "FullName");
    ContactNo = Text(contacts, "ContactNo");
    AccountName = Text(contacts, "AccountName");
    AccountNo = Text(contacts, "AccountNo");
  }
  CloseWithOk({{"ContactName", &ContactName},
               {"ContactNo", &ContactNo},
               {"AccountName", &AccountName},
               {"AccountNo", &AccountNo}});
}

// ---- TfrmLinkToProject -------------------------------------------------------------------------

TfrmLinkToProject::TfrmLinkToProject(QWidget* owner) : TQuotePickerForm(owner) {
  SetName("frmLinkToProject");
  SetCaption("Link To Project");
  resize(560, 320);
  auto* account_label =
      NewControl<QLabel>(ClientArea(), "lblAccountName", QStringLiteral("Account Name"));
  dbLckAccountName = NewControl<TDBLookupComboBox>(ClientArea(), "dbLckAccountName");
  ds_accounts_.SetDataSet(&dm_.AccountList());
  dbLckAccountName->SetListSource(&ds_accounts_);
  dbLckAccountName->SetKeyField("AccountNo");
  dbLckAccountName->SetListField("AccountName");
  account_label->setBuddy(dbLckAccountName);
  lblProjects =
      NewControl<QLabel>(ClientArea(), "lblProjects", QStringLiteral("     Exisiting Projects"));
  dbGrdProjects = NewControl<TDBGrid>(ClientArea(), "dbGrdProjects");
  dbGrdProjects->SetReadOnly(true);
  for (const auto& [field, title, width] :
       {std::tuple{"ProjectName", "Project Name", 150},
        std::tuple{"Description", "Description", 170}, std::tuple{"StartDate", "Start Date", 80},
        std::tuple{"AccountName", "Account Name", 130}}) {
    dbGrdProjects->Columns().Add(field, title, width);
  }
  cmdSelect = NewControl<QPushButton>(ClientArea(), "cmdSelect", "Select");
  cmdSelect->setDefault(true);
  cmdCancel = NewControl<QPushButton>(ClientArea(), "cmdCancel", "Cancel");
  auto* top = new QHBoxLayout;
  top->addWidget(account_label);
  top->addWidget(dbLckAccountName, 1);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addLayout(top);
  layout->addWidget(lblProjects);
  layout->addWidget(dbGrdProjects, 1);
  layout->addLayout(ButtonRow({cmdSelect, cmdCancel}));

  connect(cmdSelect, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { cmdSelectClick(); }); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  dbLckAccountName->OnChange = [this] { RunGuarded([this] { dbLckAccountNameClick(); }); };
  dbGrdProjects->OnDblClick = [this] { cmdSelectClick(); };
}

// Reuses the general query dataset, so whatever it held before is lost.
void TfrmLinkToProject::ListProjectsOf(const std::string& account_no) {
  try {
    TRelayClientDataSet& query = dm_.cdsLiveQuery;
    // Closing first drops the previous account's rows. If opening then fails, the query stays
    // closed and cmdSelectClick returns empty strings.
    query.Close();
    // ProjectID has no grid column but must be selected, because cmdSelectClick returns it. For
    // account A12 the condition reads AccountNo = 'A12' And RecordState <> 'Deleted Record'; by
    // SQL's rules a row whose RecordState is null is left out as well.
    query.SetSQL(
        "Select ProjectName,Description,StartDate,AccountName,ProjectID from Projects "
        "Where AccountNo = " +
        QuotedStr(account_no) + " And RecordState <> " + QuotedStr("Deleted Record"));
    {
      // The inner block limits the wait cursor to the opening, and the guard's destructor ends it
      // even when Open throws.
      TCursorGuard wait(TCursor::crSQLWait);
      query.Open();
    }
    ds_projects_.SetDataSet(&query);
    dbGrdProjects->SetDataSource(&ds_projects_);
  } catch (const std::exception&) {
    // An account whose projects cannot be read shows none.
  }
}

void TfrmLinkToProject::showEvent(QShowEvent* event) {
  TQuotePickerForm::showEvent(event);
  RunGuarded([this] { FormShow(); });
}

void TfrmLinkToProject::FormShow() {
  // An empty layout name means no stored layout. DoClose makes the same test, so loading and
  // saving stay paired.
  if (!GridLayoutName.empty()) LoadNamedGridLayout(*dbGrdProjects, GridLayoutName);
  dbLckAccountName->SetKeyValue(Variant(InAccountNo));
  ListProjectsOf(InAccountNo);
}

void TfrmLinkToProject::dbLckAccountNameClick() {
  const Variant key = dbLckAccountName->KeyValue();
  // A null key becomes an empty account number, so the query still runs and replaces the former
  // account's projects.
  ListProjectsOf(key.IsNull() ? std::string() : key.AsString());
}

// Without a row the dialog still closes with mrOk and both results are cleared, so the caller must
// take an empty ProjectID as no project chosen.
void TfrmLinkToProject::cmdSelectClick() {
  TDataSet& query = dm_.cdsLiveQuery;
  ProjectName = query.Active() && !query.IsEmpty() ? Text(query, "ProjectName") : std::string();
  ProjectID = query.Active() && !query.IsEmpty() ? Text(query, "ProjectID") : std::string();
  CloseWithOk({{"ProjectName", &ProjectName}, {"ProjectID", &ProjectID}});
}

void TfrmLinkToProject::DoClose(TCloseAction& action) {
  TForm::DoClose(action);
  if (!GridLayoutName.empty()) SaveNamedGridLayout(*dbGrdProjects, GridLayoutName);
}

}  // namespace dorvik
