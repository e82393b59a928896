/*
 * Builds the employee window on top of the base form and carries out its record commands on the
 * data module's shared cdsEmployees. The grid, the navigator and the edits all hang on
 * dsEmployees, so they follow one current row. The record commands catch exceptions and answer
 * with true or false, and SaveRecord also shows the reason when no rule has done so. Creation runs
 * in a fixed order: controls first, then data sources and handlers, and FormCreate last.
 */
#include "client/accounts/employees/frm_employees.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kOpenFailed[] = "An error occurred while opening the Employee table";
constexpr char kUploadQuestion[] =
    "Are you sure you want to export the Employees data in the summary grid to a HTML page ?";
constexpr char kUploadFailed[] = "The file could not be uploaded";
constexpr char kUploadDone[] = "File uploaded successfully";

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// Pairs a pointer to member with a field name, so the table can be a compile-time constant that
// belongs to no window; BindEmployeeFields resolves each entry against its own instance. Member
// and field names may differ: txtLocation shows OfficeLocation.
struct Binding {
  TDBEdit* TfrmEmployees::*edit;
  const char* field;
};

// Each edit with the field it shows, in the order of the detail page.
constexpr Binding kBindings[] = {
    {&TfrmEmployees::txtFirstName, "FirstName"},     {&TfrmEmployees::txtSurname, "Surname"},
    {&TfrmEmployees::txtFullName, "FullName"},       {&TfrmEmployees::txtDirectDial, "DirectDial"},
    {&TfrmEmployees::txtMobile, "Mobile"},           {&TfrmEmployees::txtFax, "Fax"},
    {&TfrmEmployees::txtJobTitle, "JobTitle"},       {&TfrmEmployees::txtDepartment, "Department"},
    {&TfrmEmployees::txtLocation, "OfficeLocation"}, {&TfrmEmployees::txtEMail, "EMail"},
};

}  // namespace

TfrmEmployees::TfrmEmployees(QWidget* owner) : TfrmSubForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmEmployees");
  SetupDetailPage();
  SetupSummaryColumns();
  DbiMainGrid->SetDataSource(&dm_.dsEmployees);
  DBNavigator1->SetDataSource(&dm_.dsEmployees);
  DbiMainGrid->OnDblClick = [this] { DbiMainGridDblClick(); };
  DbiMainGrid->OnKeyPress = [this](char& key) { DbiMainGridKeyPress(key); };
  DbiMainGrid->OnTitleClick = [this](TColumn& column) { DbiMainGridTitleClick(column); };
  NMFTP1.OnFailure = [this] { NMFTP1Failure(); };
  NMFTP1.OnSuccess = [this] { NMFTP1Success(); };
  OnActivate = [this] { FormActivate(); };
  // Runs last because it binds the edits, which are null until SetupDetailPage has made them.
  FormCreate();
}

TfrmEmployees::~TfrmEmployees() = default;

void TfrmEmployees::SetupDetailPage() {
  // Makes an edit that accepts at most max_length characters. The full name is made without it,
  // since nobody types there.
  auto edit = [](QWidget* parent, const char* name, int max_length) {
    auto* box = NewControl<TDBEdit>(parent, name);
    box->setMaxLength(max_length);
    return box;
  };
  // The header panel: who the row is.
  txtFullName = NewControl<TDBEdit>(pnlSubForm, "txtFullName");
  txtFullName->SetReadOnly(true);
  // Keeps the read-only name out of the tab order and stops a click from giving it the focus.
  txtFullName->setFocusPolicy(Qt::NoFocus);
  QFont bold = txtFullName->font();
  bold.setBold(true);
  txtFullName->setFont(bold);
  auto* header = new QHBoxLayout(pnlSubForm);
  header->setContentsMargins(6, 2, 6, 2);
  auto* full_name_label =
      NewControl<QLabel>(pnlSubForm, "lblFullName", QStringLiteral("Full Name"));
  full_name_label->setBuddy(txtFullName);
  header->addWidget(full_name_label);
  header->addWidget(txtFullName, 1);

  QWidget* page = NewControl<QWidget>(BaseTsDetail, "pnlEmployee");
  txtFirstName = edit(page, "txtFirstName", 20);
  txtSurname = edit(page, "txtSurname", 20);
  txtJobTitle = edit(page, "txtJobTitle", 50);
  txtDepartment = edit(page, "txtDepartment", 30);
  txtLocation = edit(page, "txtLocation", 30);
  txtDirectDial = edit(page, "txtDirectDial", 20);
  txtMobile = edit(page, "txtMobile", 20);
  txtFax = edit(page, "txtFax", 20);
  txtEMail = edit(page, "txtEMail", 100);
  struct Row {
    const char* label_name;
    const char* caption;
    TDBEdit* edit;
  };
  const Row rows[] = {
      {"lblFirstName", "&First Name", txtFirstName},
      {"lblSurname", "&Surname", txtSurname},
      {"lblJobTitle", "&Job Title", txtJobTitle},
      {"lblDepartment", "&Department", txtDepartment},
      {"lblLocation", "Office &Location/Region", txtLocation},
      {"lblDirectDial", "Direct D&ial", txtDirectDial},
      {"lblMobile", "&Mobile", txtMobile},
      {"lblFax", "F&ax", txtFax},
      {"lblEMail", "&EMail", txtEMail},
  };
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  int row = 0;
  for (const Row& r : rows) {
    auto* label = NewControl<QLabel>(page, r.label_name, QString::fromUtf8(r.caption));
    // The buddy is what makes the ampersand in a caption work: Alt+F, from "&First Name", puts the
    // focus in txtFirstName. A new caption therefore needs a letter that no other row uses.
    label->setBuddy(r.edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(r.edit, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  // After the loop row is 9, one past the last edit. Giving that empty row the stretch keeps the
  // nine edits together at the top of the page.
  grid->setRowStretch(row, 1);

  // Between the header panel and the navigator; the fields take the page's spare height.
  auto* detail = static_cast<QVBoxLayout*>(BaseTsDetail->layout());
  // takeAt removes the item from the layout and hands over its ownership, hence the delete. It has
  // to happen before the insert and while the stretch is still the last item; if it stayed, it
  // could compete with the page for the spare height.
  delete detail->takeAt(detail->count() - 1);  // the base page's closing stretch
  detail->insertWidget(1, page, 1);
}

void TfrmEmployees::SetupSummaryColumns() {
  struct Column {
    const char* field;
    const char* title;
    int width;
  };
  for (const Column& c :
       {Column{"Surname", "Surname", 100}, Column{"FirstName", "First Name", 90},
        Column{"JobTitle", "Job Title", 130}, Column{"Department", "Department", 100},
        Column{"OfficeLocation", "Office Location/Region", 130},
        Column{"DirectDial", "Direct Dial", 100}, Column{"Mobile", "Mobile", 100},
        Column{"Fax", "Fax", 100}, Column{"EMail", "EMail", 180}}) {
    DbiMainGrid->Columns().Add(c.field, c.title, c.width);
  }
}

void TfrmEmployees::SetupWindow() {
  resize(412, 328);
  // As an MDI child the form sits inside a subwindow, and it is this frame that has a position in
  // the main window. Without a frame the cast gives null and the step is skipped.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->move(0, 0);
  move(0, 0);
}

void TfrmEmployees::FormCreate() {
  TfrmSubForm::FormCreate();
  // The dataset is shared and may already be open. When opening fails, the user is told and the
  // window is still built; NewRecord tries to open it again.
  if (!dm_.cdsEmployees.Active()) {
    try {
      dm_.OpenEmployees();
    } catch (const std::exception&) {
      Inform(kOpenFailed);
    }
  }
  SetCaption("Internal Employees");
  BindEmployeeFields();
}

void TfrmEmployees::BindEmployeeFields() {
  for (const Binding& b : kBindings) {
    // Applies the member pointer to this window; for the first entry the result is txtFirstName.
    TDBEdit* edit = this->*b.edit;
    edit->SetDataSource(&dm_.dsEmployees);
    edit->SetDataField(b.field);
  }
}

// Runs on each activation and passes this window's dataset to the data module, which other windows
// use too.
void TfrmEmployees::FormActivate() { dm_.ShowDataSetState(dm_.cdsEmployees); }

void TfrmEmployees::CommitFocusedControl() {
  QWidget* focused = QApplication::focusWidget();
  // Does nothing when no widget has the focus or when the focus lies outside this form, so a save
  // here does not push text from another window's control.
  if (focused == nullptr || !ClientArea()->isAncestorOf(focused)) return;
  // The cast goes sideways from QWidget to the data-link base. A focused control that is not
  // data-aware gives null and is passed over.
  if (auto* control = dynamic_cast<TDBControlLink*>(focused)) control->DataLink().UpdateRecord();
}

// ---- Record operations --------------------------------------------------------------------------

bool TfrmEmployees::NewRecord() {
  try {
    if (!dm_.cdsEmployees.Active()) dm_.OpenEmployees();
    dm_.cdsEmployees.Insert();
    // Reached only when Insert did not raise, so a refused insert leaves the user on the page they
    // were on. The page is switched before the focus is set, so that the edit is on the visible
    // page when it receives it.
    BasePgeCtrl->setCurrentWidget(BaseTsDetail);
    txtFirstName->setFocus();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TfrmEmployees::CancelEdit() {
  try {
    dm_.cdsEmployees.Cancel();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TfrmEmployees::DeleteRecord() {
  try {
    // Nothing to delete is reported as false without a message and without calling the deletion
    // code.
    if (!dm_.cdsEmployees.Active() || dm_.cdsEmployees.IsEmpty()) return false;
    // Goes through the data module's deletions, not the dataset's own Delete, because employees
    // are only marked as deleted.
    dm_.Deletions().DeleteCurrentEmployee();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Writes the text being typed to its field, then posts. EAbort is caught ahead of the general
// handler, so a refusal that a rule has already explained brings no second message; any other
// exception shows its own text.
bool TfrmEmployees::SaveRecord() {
  try {
    // What is being typed reaches its field whatever focus events the platform sends.
    CommitFocusedControl();
    // The guard lives only as long as the try block, so it is destroyed before a handler runs and
    // shows its message.
    TCursorGuard hourglass(TCursor::crHourGlass);
    dm_.cdsEmployees.Post();
    return true;
  } catch (const EAbort&) {
    return false;  // a rule has said why
  } catch (const std::exception& error) {
    Inform(error.what());
    return false;
  }
}

// ---- The HTML page ------------------------------------------------------------------------------

void TfrmEmployees::ExportUploadHtml() { UploadHtmlPage(kUploadQuestion, "Employees.html"); }

// Both outcomes arrive through the NMFTP1 handlers set in the constructor; ExportUploadHtml itself
// returns nothing.
void TfrmEmployees::NMFTP1Failure() { Inform(kUploadFailed); }
void TfrmEmployees::NMFTP1Success() { Inform(kUploadDone); }

}  // namespace dorvik
