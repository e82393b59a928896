/*
 * Asks for a start date and hands back that date with a list of table names; the emptying and
 * refilling of tables happens elsewhere. The constructor fills the list from Tables(), and
 * Button1Click turns the ticked rows into ChosenTables. The two results are meaningful only after
 * Start has been accepted, since a refused or cancelled dialog leaves them as they were.
 */
#include "client/core/data/dialogs/frm_re_synchronise.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_form_helpers.h"
#include "platform/rtl/clock.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

// The list is built on the first call and shared from then on, so the returned reference stays
// valid. Its order becomes the order of the rows and of ChosenTables.
const std::vector<std::string>& TfrmReSynchronise::Tables() {
  static const std::vector<std::string> tables = {
      "Accounts",          "Contacts",          "Diary",           "DiaryInvitations",
      "Picklist",          "Employees",         "Products",        "ProductGroups",
      "Quotations",        "QuotationDetails",  "Currency",        "ToDo",
      "Projects",          "ProjectParts",      "ProjectTeam",     "ProjectSalesTeam",
      "ProjectMilestones", "ProjectActivities", "Forecast",        "PlanForecast",
      "DateTracker",       "PlanInfo",          "BusinessLost",    "ActivityLog",
      "Documents",         "SmallProjects",     "InstallBase",     "VisitReport",
      "Campaigns",         "CampaignDetails",   "Opportunities",   "EMailHistory",
      "EMailAttachments",  "AccountsNotePad",   "ContactsNotePad", "ContactDocs"};
  return tables;
}

TfrmReSynchronise::TfrmReSynchronise(QWidget* owner) : TForm(owner) {
  SetName("frmReSynchronise");
  SetCaption("Resynchronise Tables");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  QWidget* area = ClientArea();
  lblTables = NewControl<QLabel>(area, "lblTables", "The Following Tables Will Be Re-synchronised");
  lblStartDate = NewControl<QLabel>(area, "lblStartDate", "Start Re-synchronise From");
  dtpStartDate = NewControl<QDateEdit>(area, "dtpStartDate");
  dtpStartDate->setCalendarPopup(true);
  // Today is itself refused by Button1Click, so the user has to pick an earlier date before Start
  // works.
  dtpStartDate->setDate(ToQDate(Today()));
  lblStartDate->setBuddy(dtpStartDate);
  lstTables = NewControl<QListWidget>(area, "lstTables");
  for (const std::string& table : Tables()) {
    // Passing the list as parent appends the item and gives the list ownership of it.
    auto* item = new QListWidgetItem(QString::fromStdString(table), lstTables);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(Qt::Checked);
  }
  // The user can't alter the ticks while the list is disabled, so an accepted Start returns all
  // the tables.
  lstTables->setEnabled(false);
  chkSelectAll = NewControl<QCheckBox>(area, "chkSelectAll", "Select All");
  chkSelectAll->hide();
  Button1 = NewControl<TButton>(area, "Button1", "Start");
  Button1->SetModalResult(mrOk);
  Button2 = NewControl<TButton>(area, "Button2", "Cancel");
  Button2->SetModalResult(mrCancel);
  Button2->SetCancel(true);

  auto* date = new QHBoxLayout;
  date->addWidget(lblStartDate);
  date->addWidget(dtpStartDate, 1);
  auto* layout = new QVBoxLayout(area);
  layout->addWidget(lblTables);
  layout->addWidget(lstTables, 1);
  layout->addLayout(date);
  layout->addLayout(ButtonRow({Button1, Button2}));
  resize(340, 460);

  Button1->OnClick = [this] { Button1Click(); };
}

void TfrmReSynchronise::Button1Click() {
  TDateTime date = FromQDate(dtpStartDate->date());
  // Today is read afresh at each click. On 10 June, 10 June is refused and 9 June is accepted.
  if (date >= Today()) {
    MessageBox("You must select a Date in the past to perform a Resynchronisation", kDorvik,
               TMsgIcon::Information);
    SetModalResult(mrNone);
    return;
  }
  StartDate = date;
  // Cleared first so that a second accepted Start on the same form does not list the tables twice.
  ChosenTables.clear();
  for (int i = 0; i < lstTables->count(); ++i) {
    QListWidgetItem* item = lstTables->item(i);
    if (item->checkState() == Qt::Checked) ChosenTables.push_back(item->text().toStdString());
  }
}

void TfrmReSynchronise::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnMainForm(*this);
}

}  // namespace dorvik
