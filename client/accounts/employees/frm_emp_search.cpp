/*
 * Shows the shared employee dataset in a read-only grid and turns its current row into the
 * dialog's result. The Select button, a double click and Enter in the grid all end in
 * cmdSelectClick, which alone decides whether the dialog may close with OK. Title clicks sort the
 * dataset itself, not a copy held by the grid.
 */
#include "client/accounts/employees/frm_emp_search.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

TfrmEmpSearch::TfrmEmpSearch(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmEmpSearch");
  SetCaption("Search for Employee");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  QWidget* area = ClientArea();
  DbGrdEmp = NewControl<TDBGrid>(area, "DbGrdEmp");
  DbGrdEmp->SetDataSource(&dm_.dsEmployees);
  DbGrdEmp->SetReadOnly(true);
  // Adds whole-row selection and takes away in-cell editing, leaving the grid's other options as
  // they were.
  DbGrdEmp->SetOptions((DbGrdEmp->Options() | dgRowSelect) & ~dgEditing);
  struct Column {
    const char* field;
    const char* title;
    int width;
  };
  for (const Column& c :
       {Column{"FullName", "Full Name", 130}, Column{"JobTitle", "Job Title", 120},
        Column{"Department", "Department", 100}, Column{"OfficeLocation", "Office Location", 100},
        Column{"DirectDial", "Direct Dial", 90}, Column{"Mobile", "Mobile", 90},
        Column{"Fax", "Fax", 90}, Column{"EMail", "EMail", 160}}) {
    DbGrdEmp->Columns().Add(c.field, c.title, c.width);
  }
  cmdSelect = NewControl<TButton>(area, "cmdSelect", "Select");
  cmdSelect->SetDefault(true);
  cmdSelect->SetModalResult(mrOk);
  Button3 = NewControl<TButton>(area, "Button3", "Cancel");
  Button3->SetCancel(true);
  Button3->SetModalResult(mrCancel);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdSelect);
  buttons->addWidget(Button3);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(DbGrdEmp, 1);
  layout->addLayout(buttons);
  resize(640, 320);

  cmdSelect->OnClick = [this] { cmdSelectClick(); };
  DbGrdEmp->OnDblClick = [this] {
    // cmdSelectClick sets the same result and may then withdraw it, so a double click on an empty
    // list does not close the dialog.
    SetModalResult(mrOk);
    cmdSelectClick();
  };
  DbGrdEmp->OnKeyPress = [this](char& key) { DbGrdEmpKeyPress(key); };
  DbGrdEmp->OnTitleClick = [this](TColumn& column) { DbGrdEmpTitleClick(column); };
  FormCreate();
}

TfrmEmpSearch::~TfrmEmpSearch() = default;

void TfrmEmpSearch::FormCreate() {
  // A dataset that is already open is used as it stands, without being reopened.
  if (!dm_.cdsEmployees.Active()) dm_.cdsEmployees.Open();
}

void TfrmEmpSearch::cmdSelectClick() {
  // Set here because Enter and the double click arrive without the button's own modal result. It
  // is provisional: the end of the method puts back mrNone when there is no pick.
  SetModalResult(mrOk);
  try {
    TDataSet& employees = dm_.cdsEmployees;
    // A closed or empty dataset yields an empty ID, which is the mark for no pick from here on.
    EmployeeID = employees.Active() && !employees.IsEmpty()
                     ? employees.FieldByName("EmployeeID").AsString()
                     : std::string();
    if (!EmployeeID.empty()) EmployeeName = employees.FieldByName("FullName").AsString();
  } catch (const std::exception&) {
    // This also covers a failure while reading FullName: the ID already read is dropped, so OK
    // never goes with half a pick.
    EmployeeID.clear();
  }
  // Written before the check, so a refused pick also overwrites an ID left in the property by an
  // earlier one.
  setProperty("EmployeeID", QString::fromStdString(EmployeeID));
  if (EmployeeID.empty()) {
    MessageBox("You have not selected an Employee", kDorvik, TMsgIcon::Information);
    SetModalResult(mrNone);
  }
}

void TfrmEmpSearch::DbGrdEmpKeyPress(char& key) {
  if (key != '\r') return;
  cmdSelectClick();
}

void TfrmEmpSearch::DbGrdEmpTitleClick(TColumn& column) {
  // SortField starts empty, so the first click counts as a new column. Clicking FullName twice and
  // then Mobile sorts by FullName ascending, FullName descending, Mobile ascending.
  if (column.FieldName != SortField) {
    SortField = column.FieldName;
    SortDescending = false;
  } else {
    SortDescending = !SortDescending;
  }
  try {
    dm_.cdsEmployees.SortOnFields(SortField, SortDescending);
  } catch (const std::exception&) {
  }
}

}  // namespace dorvik
