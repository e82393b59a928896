/*
 * Builds the two dialogs that fill one role of a project's team, the first offering contacts and
 * the second employees. Choosing in the lookup box moves the data module's shared dataset to that
 * record, and an accepted OK copies the key into the dialog's output string. So after OK the
 * choice is available twice: as the string and as the current row. Both dialogs share one button
 * setup, whose preset modal results close them unless the OK handler refuses.
 */
#include "client/sales/projects/dlg_project_team_contacts.h"

#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/shared/cde_sales_forms.h"

namespace dorvik {

namespace {

// OK and Cancel as the role dialogs have them; OK's own handler decides whether it closes.
void MakeButtons(QWidget* area, TButton*& ok, TButton*& cancel) {
  // Both buttons are handed back through the reference parameters, so a dialog's cmdOK and
  // cmdCancel are null until this has run and their handlers must be attached afterwards. The
  // preset mrOk lets an accepted choice close the dialog without further code.
  ok = NewControl<TButton>(area, "cmdOK", "OK");
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  cancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
}

}  // namespace

TfrmProjectsTeamContact::TfrmProjectsTeamContact(const std::string& role, QWidget* owner)
    : TQuotePickerForm(owner), ContactType(role) {
  SetName("frmProjectsTeamContact");
  SetCaption("New Team Contact");
  QWidget* area = ClientArea();
  lblContactType = NewControl<QLabel>(area, "lblContactType",
                                      QString::fromStdString("This Contact Will Be The " + role));
  dbLckUpProjectTeamMemberContacts =
      NewControl<TDBLookupComboBox>(area, "dbLckUpProjectTeamMemberContacts");
  dbLckUpProjectTeamMemberContacts->SetListSource(&dm_.dsContacts);
  dbLckUpProjectTeamMemberContacts->SetKeyField("ContactNo");
  dbLckUpProjectTeamMemberContacts->SetListField("FullName");
  // Choosing a contact makes it the current contact: the caller reads its name and job title.
  dbLckUpProjectTeamMemberContacts->OnChange = [this] {
    // A null key means nothing is chosen, and a closed dataset cannot be searched; in both cases
    // the current contact stays where it was. The move happens as soon as the choice changes,
    // before OK is pressed.
    const Variant key = dbLckUpProjectTeamMemberContacts->KeyValue();
    if (!key.IsNull() && dm_.cdsContacts.Active()) dm_.cdsContacts.Locate("ContactNo", key, 0);
  };
  pckTeamRelationship = new TLocalPicklist("pckTeamRelationship", area);
  // The pick list is bound through the dialog's own data source to the current row of
  // cdsProjectTeam, so the relationship goes into that row and has no output member.
  ds_team_.SetDataSet(&dm_.cdsProjectTeam);
  pckTeamRelationship->cboItemList->SetDataSource(&ds_team_);
  pckTeamRelationship->cboItemList->SetDataField("Relationship");
  MakeButtons(area, cmdOK, cmdCancel);
  cmdOK->OnClick = [this] { cmdOKClick(); };
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblContactType);
  layout->addWidget(BuddyLabel(area, "lblSelectContact", "Select Contact From The List Below",
                               dbLckUpProjectTeamMemberContacts));
  layout->addWidget(dbLckUpProjectTeamMemberContacts);
  layout->addWidget(
      BuddyLabel(area, "lblRelationship", "Relationship", pckTeamRelationship->cboItemList));
  layout->addWidget(pckTeamRelationship);
  layout->addStretch(1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(360, 190);
}

void TfrmProjectsTeamContact::cmdOKClick() {
  const Variant key = dbLckUpProjectTeamMemberContacts->KeyValue();
  if (key.IsNull() || key.AsString().empty()) {
    SalesInform("You have not selected a Contact from the list");
    // mrNone withdraws the button's mrOk, which keeps the dialog open, and the return leaves
    // ChosenContactNo as it was.
    SetModalResult(mrNone);
    return;
  }
  ChosenContactNo = key.AsString();
}

TfrmProjectSalesTeamContact::TfrmProjectSalesTeamContact(const std::string& role, QWidget* owner)
    : TQuotePickerForm(owner), EmployeeType(role) {
  SetName("frmProjectSalesTeamContact");
  SetCaption("Sales Team Contact");
  QWidget* area = ClientArea();
  lblContactType = NewControl<QLabel>(area, "lblContactType",
                                      QString::fromStdString("This Contact Will Be The " + role));
  dbLckUpEmployees = NewControl<TDBLookupComboBox>(area, "dbLckUpEmployees");
  dbLckUpEmployees->SetListSource(&dm_.dsEmployees);
  dbLckUpEmployees->SetKeyField("EmployeeID");
  dbLckUpEmployees->SetListField("FullName");
  dbLckUpEmployees->OnChange = [this] {
    const Variant key = dbLckUpEmployees->KeyValue();
    // The same rule as for contacts: the employee becomes current at the moment of choosing, so
    // the full row can be read and not just the key.
    if (!key.IsNull() && dm_.cdsEmployees.Active()) dm_.cdsEmployees.Locate("EmployeeID", key, 0);
  };
  MakeButtons(area, cmdOK, cmdCancel);
  cmdOK->OnClick = [this] { cmdOKClick(); };
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblContactType);
  layout->addWidget(BuddyLabel(area, "lblSelectEmployee", "Select Employee From The List Below",
                               dbLckUpEmployees));
  layout->addWidget(dbLckUpEmployees);
  layout->addStretch(1);
  layout->addLayout(ButtonRow({cmdOK, cmdCancel}));
  resize(360, 150);
}

void TfrmProjectSalesTeamContact::cmdOKClick() {
  const Variant key = dbLckUpEmployees->KeyValue();
  if (key.IsNull() || key.AsString().empty()) {
    SalesInform("You have not selected an Employee from the list");
    // Without this the preset mrOk would close the dialog with ChosenEmployeeID still empty.
    SetModalResult(mrNone);
    return;
  }
  ChosenEmployeeID = key.AsString();
}

}  // namespace dorvik
