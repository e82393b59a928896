/*
 * Shows the quotations or visit reports tied to one project and opens the chosen one in its own
 * module. The base class runs the whole course: the first show event runs the statement, builds
 * the columns and restores the saved layout, and closing saves the layout and frees the window. A
 * derived class supplies only the statement, the columns and the way a row is opened. ProjectID
 * goes into the statement, so it must be set before the window is first shown. Opening a row moves
 * the data module's shared datasets and then hands over to the main window.
 */
#include "client/sales/projects/frm_project_linked_records.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/core/shell/frm_start_screen.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

// Appended straight after the quoted ProjectID, hence the leading space. By the rules of SQL a row
// whose RecordState is null fails this comparison too and is not listed.
constexpr char kNotDeleted[] = " And RecordState <> 'Deleted Record'";

}  // namespace

// ---- The common list ---------------------------------------------------------------------------

TfrmProjectLinkedList::TfrmProjectLinkedList(QWidget* owner, const char* name, const char* caption,
                                             const char* grid_name, const char* layout_name)
    : TQuotePickerForm(owner), layout_name_(layout_name) {
  SetName(name);
  SetCaption(caption);
  SetBorderStyle(TFormBorderStyle::bsSizeable);
  resize(520, 300);
  qryLinked.EditMode = emReadOnly;
  dsLinked.SetDataSet(&qryLinked);
  Grid = NewControl<TDBGrid>(ClientArea(), grid_name);
  Grid->SetReadOnly(true);
  // Marked rows are what cmdSelectClick counts before it opens anything, so this option belongs
  // with that check.
  Grid->SetOptions(Grid->Options() | dgMultiSelect);
  cmdSelect = NewControl<QPushButton>(ClientArea(), "cmdSelect", "Select");
  cmdSelect->setDefault(true);
  cmdClose = NewControl<QPushButton>(ClientArea(), "cmdClose", "Close");
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(Grid, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdSelect);
  buttons->addWidget(cmdClose);
  layout->addLayout(buttons);
  connect(cmdSelect, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { cmdSelectClick(); }); });
  connect(cmdClose, &QPushButton::clicked, this, [this] { Close(); });
  Grid->OnDblClick = [this] { RunGuarded([this] { cmdSelectClick(); }); };
}

void TfrmProjectLinkedList::showEvent(QShowEvent* event) {
  TQuotePickerForm::showEvent(event);
  // Qt sends a show event each time a hidden window is shown again. The flag keeps the list from
  // being run anew then, which would also rebuild the columns and drop widths changed since.
  if (shown_) return;
  shown_ = true;
  RunGuarded([this] { FormShow(); });
}

void TfrmProjectLinkedList::FormShow() {
  // Closing first lets this run again on an open query. The socket is borrowed from cdsLiveQuery,
  // so the statement uses that dataset's connection while the rows stay in this window's own
  // dataset.
  qryLinked.Close();
  qryLinked.SetSocket(dm_.cdsLiveQuery.Socket());
  qryLinked.SetSQL(ListSql());
  qryLinked.Open();
  // The grid is detached while its columns are replaced, so it does not draw from a half-built
  // set. The saved layout comes last because it needs the finished columns to apply to.
  Grid->SetDataSource(nullptr);
  Grid->Columns().Clear();
  AddColumns();
  Grid->SetDataSource(&dsLinked);
  LoadNamedGridLayout(*Grid, layout_name_);
}

void TfrmProjectLinkedList::cmdSelectClick() {
  // The marks only decide whether to go on. With three rows marked, OpenRow still runs once, for
  // the query's current row.
  if (Grid->SelectedRows().Count() == 0) {
    SalesInform("You must select a record from the grid");
    return;
  }
  OpenRow();
}

std::string TfrmProjectLinkedList::Value(const char* field) {
  return CurrentText(qryLinked, field);
}

void TfrmProjectLinkedList::DoClose(TCloseAction& action) {
  TQuotePickerForm::DoClose(action);
  // A layout that cannot be saved must not keep the window from closing, so the failure is
  // dropped. The save comes before the grid is detached, while the columns are still as the user
  // left them.
  try {
    SaveNamedGridLayout(*Grid, layout_name_);
  } catch (const std::exception&) {
  }
  Grid->SetDataSource(nullptr);
  qryLinked.Close();
  // The window is freed on closing, so no pointer to it may be used afterwards.
  action = TCloseAction::caFree;
}

// ---- Linked quotations -------------------------------------------------------------------------

TfrmProjectLinkedQuotes::TfrmProjectLinkedQuotes(QWidget* owner)
    : TfrmProjectLinkedList(owner, "frmProjectLinkedQuotes", "Project Linked Quotes",
                            "dbGrdLinkedQuotes", "ProjectLinkedQuotes") {}

std::string TfrmProjectLinkedQuotes::ListSql() const {
  // For a ProjectID of P7 the condition reads ProjectID = 'P7' And RecordState <> 'Deleted
  // Record'. QuoteNo and AccountNo get no grid column but must stay in the statement, as OpenRow
  // reads them.
  return "Select Reference,QuoteTitle,Date,AccountName,QuoteNo,AccountNo from Quotations Where "
         "ProjectID = " +
         QuotedStr(ProjectID) + kNotDeleted;
}

void TfrmProjectLinkedQuotes::AddColumns() {
  Grid->Columns().Add("Reference", "Reference", 110);
  Grid->Columns().Add("QuoteTitle", "Quotation Title", 170);
  Grid->Columns().Add("Date", "Date", 80);
  Grid->Columns().Add("AccountName", "Account Name", 150);
}

void TfrmProjectLinkedQuotes::OpenRow() {
  const std::string account_no = Value("AccountNo");
  if (account_no.empty()) {
    SalesInform("There is no Account linked to this Quotation so the link may not be made");
    return;
  }
  const std::string quote_no = Value("QuoteNo");
  {
    // The block ends the wait cursor before the quotations window opens. The account's quotations
    // have to be loaded first, since Locate can only find the quotation among them.
    TCursorGuard wait(TCursor::crSQLWait);
    dm_.Navigation().OpenQuotationsOfAccount(account_no);
    dm_.cdsQuotations.Locate("QuoteNo", Variant(quote_no), 0);
  }
  if (TfrmStartScreen* main = frmStartScreen()) main->OpenQuotationForEdit();
}

// ---- Linked visit reports ----------------------------------------------------------------------

TfrmProjectLinkedVisitReports::TfrmProjectLinkedVisitReports(QWidget* owner)
    : TfrmProjectLinkedList(owner, "frmProjectLinkedVisitReports", "Project Linked Visit Reports",
                            "dbGrdLinkedVisitReports", "ProjectLinkedVReps") {}

std::string TfrmProjectLinkedVisitReports::ListSql() const {
  // AccountNo, ContactNo and VisitID are fetched for OpenRow alone and are not shown.
  return "Select Title,DateEntered,AccountName,AccountNo,ContactNo,VisitID from VisitReport Where "
         "ProjectID = " +
         QuotedStr(ProjectID) + kNotDeleted;
}

void TfrmProjectLinkedVisitReports::AddColumns() {
  Grid->Columns().Add("Title", "Title", 200);
  Grid->Columns().Add("DateEntered", "Date Entered", 90);
  Grid->Columns().Add("AccountName", "Account Name", 150);
}

void TfrmProjectLinkedVisitReports::OpenRow() {
  const std::string account_no = Value("AccountNo");
  if (account_no.empty()) {
    SalesInform("There is no Account linked to this Visit Report so the link may not be made");
    return;
  }
  const std::string contact_no = Value("ContactNo");
  const std::string visit_id = Value("VisitID");
  {
    TCursorGuard wait(TCursor::crSQLWait);
    // The account comes first, then its contacts, then the contact within them: each step works on
    // what the one before has loaded.
    dm_.Navigation().GotoAccount(account_no);
    dm_.Navigation().OpenContactsOfAccount(account_no);
    if (dm_.cdsContacts.Active()) dm_.cdsContacts.Locate("ContactNo", Variant(contact_no), 0);
  }
  // A row without a VisitID ends here, with its account and contact already made current but no
  // report opened.
  if (visit_id.empty()) return;
  TRegIniFile settings;
  // The report is passed through the settings and not as an argument, so both values must be
  // written before the action is executed.
  settings.WriteBool("VisitReportOptions", "StartFromAHVisitReport", true);
  settings.WriteString("VisitReportOptions", "AHVisitID", visit_id);
  if (TfrmStartScreen* main = frmStartScreen()) main->actShowVisitReportScreen->Execute();
}

}  // namespace dorvik
