// The In Tray's "Project Activities" page: the activities of projects for a chosen account, contact
// or employee, and the hand-over of one to the projects window.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/core/shell/frm_start_screen.h"
#include "client/diary/calendar/todo_controls.h"
#include "client/diary/intray/frm_todo_pending2.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// Settings section that grdProjectActivitiesDblClick fills just before it opens the projects
// window and blanks straight afterwards.
constexpr char kScreenSection[] = "ProjectsScreen";
// The text stops at the bare table name on purpose: kJoinProjects begins with the alias PA, so it
// has to be appended next, before any other piece.
constexpr char kColumns[] =
    "Select PA.ActivityID,P.AccountNo,PA.DateEntered,PA.ByWho,PA.ByWhen,PA.ProjectName,"
    "PA.Description,P.AccountName From ProjectActivities";
constexpr char kJoinProjects[] = " PA Join Projects P On PA.ProjectID = P.ProjectID ";
constexpr char kJoinAccounts[] = " Join Accounts A On P.AccountNo = A.AccountNo ";
// This and kLiveProject begin with AND, so they can only follow a Where that already holds a
// condition.
constexpr char kLiveActivity[] = " AND PA.RecordState <> 'Deleted Record'";
constexpr char kLiveProject[] = " AND P.RecordState <> 'Deleted Record'";

}  // namespace

// ---- The statement -----------------------------------------------------------------------------

std::string TfrmToDoPending2::BuildProjectActivitiesSql(const TProjectActivityChoice& c) {
  // A chosen contact forces the account case even when an employee is chosen too. The handlers
  // therefore have to empty the contact member, not just its box, before an employee's own list
  // can appear.
  const bool account_case = c.employee.empty() || !c.contact.empty();
  // With "Alone" clear an employee alone has no account to combine with: that employee's list.
  const bool by_employee_alone = !account_case && (c.alone || c.account.empty());
  // Example: account 'A1', employee 'Jo', no contact, "Alone" clear. account_case and
  // by_employee_alone are both false, so the list is restricted to P.AccountNo = 'A1' and then to
  // PA.ByWho = 'Jo'. With "Alone" ticked, by_employee_alone is true: the account and the
  // subsidiaries tick are ignored and only PA.ByWho = 'Jo' remains.
  const bool subsidiaries = !by_employee_alone && c.include_subsidiaries;
  const bool with_employee = !by_employee_alone && !c.alone;

  std::string sql = std::string(kColumns) + kJoinProjects;
  // The Accounts join is added only here because MasterAccountNo, tested below, is read through
  // its alias A.
  if (subsidiaries) sql += kJoinAccounts;
  if (by_employee_alone) {
    sql += " Where PA.ByWho = " + QuotedStr(c.employee) + kLiveActivity;
  } else {
    sql += subsidiaries ? " Where A.MasterAccountNo = " + QuotedStr(c.account)
                        : " Where P.AccountNo = " + QuotedStr(c.account);
    if (with_employee) sql += " AND PA.ByWho = " + QuotedStr(c.employee);
    // A live project can hold deleted activities: the subsidiary lists test both.
    sql += subsidiaries ? std::string(kLiveProject) + kLiveActivity : std::string(kLiveActivity);
  }
  // The comparison is strict and uses the day without its time: on 10 May with the default mask
  // the text is '...-05-10', so an activity due on the 9th is listed and one due on the 10th is
  // not.
  if (c.outstanding) {
    sql += " AND PA.ByWhen < " + QuotedStr(FormatDateTime(c.date_mask, std::floor(c.today))) +
           " AND Completed <> TRUE ";
  }
  // An exact match on the whole description; part of a description typed into the combo finds only
  // rows that equal that part.
  if (!c.description.empty()) sql += " AND PA.Description = " + QuotedStr(c.description);
  sql += " Order By PA.ByWhen Descending";
  return sql;
}

// The account, contact and employee come from the members, not from the boxes, because the
// handlers decide which of them still count. The ticks and the description are read from the
// controls, so SetupProjectActivities must have created those before this is called.
TfrmToDoPending2::TProjectActivityChoice TfrmToDoPending2::ProjectActivityChoice() const {
  TProjectActivityChoice choice;
  choice.account = chosen_account_pa_;
  choice.contact = chosen_contact_pa_;
  choice.employee = chosen_employee_pa_;
  choice.include_subsidiaries = chkIncludeSubsidiariesPA->isChecked();
  choice.alone = chkJustEmployeePA->isChecked();
  choice.outstanding = chkOutstandingActivities->isChecked();
  // With the box clear, the description stays empty whatever the combo shows, and the statement
  // gets no description condition.
  if (chkPADescription->isChecked()) {
    choice.description = cboFilterByDescription->currentText().toStdString();
  }
  choice.today = Today();
  // An empty mask in the data module leaves the default of the choice in force; the due-date
  // condition needs a mask to format today's date.
  if (!dm_.SQLDateMask.empty()) choice.date_mask = dm_.SQLDateMask;
  return choice;
}

// ---- Controls ----------------------------------------------------------------------------------

void TfrmToDoPending2::SetupProjectActivities() {
  QWidget* page = tsProjectActivities;
  qryProjectActivities.EditMode = emReadOnly;
  dsProjectActivities.SetDataSet(&qryProjectActivities);

  dbLckupAccountNamePA = NewControl<TDBLookupComboBox>(page, "dbLckupAccountNamePA");
  dbLckupAccountNamePA->SetListSource(&dsAccountList);
  dbLckupAccountNamePA->SetKeyField("AccountNo");
  dbLckupAccountNamePA->SetListField("AccountName");
  // Qt sends mouse moves without a pressed button only to widgets that track the mouse, so the
  // event filter installed next would otherwise miss plain hovering.
  dbLckupAccountNamePA->setMouseTracking(true);
  dbLckupAccountNamePA->installEventFilter(this);
  dbLckUpContactNamePA = NewControl<TDBLookupComboBox>(page, "dbLckUpContactNamePA");
  // This is the data module's own contacts source, not a copy. The account handler reopens it for
  // the chosen account, and the box then has to be refreshed.
  dbLckUpContactNamePA->SetListSource(&dm_.dsContacts);
  dbLckUpContactNamePA->SetKeyField("ContactNo");
  dbLckUpContactNamePA->SetListField("FullName");
  dbLckupEmployeeNamePA = NewControl<TDBLookupComboBox>(page, "dbLckupEmployeeNamePA");
  dbLckupEmployeeNamePA->SetListSource(&dm_.dsEmployees);
  // The full name is the key as well as the shown text, because the statement compares it with
  // PA.ByWho.
  dbLckupEmployeeNamePA->SetKeyField("FullName");
  dbLckupEmployeeNamePA->SetListField("FullName");
  chkIncludeSubsidiariesPA = NewControl<QCheckBox>(page, "chkIncludeSubsidiariesPA",
                                                   QStringLiteral("Include Subsidiaries"));
  chkJustEmployeePA = NewControl<QCheckBox>(page, "chkJustEmployeePA", QStringLiteral("Alone"));
  chkJustEmployeePA->setChecked(true);
  grdProjectActivities = NewListGrid(page, "grdProjectActivities", &dsProjectActivities);
  grdProjectActivities->SetOptions(grdProjectActivities->Options() | dgRowSelect);
  SetProjectActivityColumns();
  chkOutstandingActivities = NewControl<QCheckBox>(page, "chkOutstandingActivities",
                                                   QStringLiteral("Outstanding Activities"));
  chkOutstandingActivities->setChecked(true);
  chkPADescription =
      NewControl<QCheckBox>(page, "chkPADescription", QStringLiteral("Filter By Description >>"));
  cboFilterByDescription = NewControl<QComboBox>(page, "cboFilterByDescription");
  // Text that is not in the list can be typed as well. Each change of the text reaches the
  // currentTextChanged handler below.
  cboFilterByDescription->setEditable(true);

  // The page must not widen the window beyond the module area: the lists shrink to a few
  // characters and the check boxes take a row of their own.
  for (QComboBox* box :
       std::initializer_list<QComboBox*>{dbLckupAccountNamePA, dbLckUpContactNamePA,
                                         dbLckupEmployeeNamePA, cboFilterByDescription}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(6);
  }
  auto* selection = new QGridLayout;
  const struct {
    const char* name;
    const char* caption;
    QWidget* control;
  } rows[] = {{"lblViewByAccountPA", "View By Account", dbLckupAccountNamePA},
              {"lblViewByContactPA", "View By Contact", dbLckUpContactNamePA},
              {"lblViewByEmployeePA", "View By Employee", dbLckupEmployeeNamePA}};
  // Counts the label and box pairs as they are placed; it ends at 3 and then serves as the column
  // span of the check box row.
  int column = 0;
  for (const auto& r : rows) {
    auto* label = NewControl<QLabel>(page, r.name, QString::fromUtf8(r.caption));
    label->setBuddy(r.control);
    selection->addWidget(label, 0, column);
    selection->addWidget(r.control, 1, column);
    selection->setColumnStretch(column, 1);
    ++column;
  }
  auto* choices = new QHBoxLayout;
  choices->addWidget(chkIncludeSubsidiariesPA);
  choices->addWidget(chkJustEmployeePA);
  choices->addStretch(1);
  selection->addLayout(choices, 2, 0, 1, column);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chkOutstandingActivities);
  bottom->addStretch(1);
  bottom->addWidget(chkPADescription);
  bottom->addWidget(cboFilterByDescription, 1);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(selection);
  layout->addWidget(grdProjectActivities, 1);
  layout->addLayout(bottom);

  dbLckupAccountNamePA->OnChange = [this] { dbLckupAccountNamePAClick(); };
  dbLckUpContactNamePA->OnChange = [this] { dbLckUpContactNamePAClick(); };
  dbLckupEmployeeNamePA->OnChange = [this] { dbLckupEmployeeNamePAClick(); };
  // Qt emits clicked for the user's action and not for setChecked, so ticks set in code do not run
  // the list.
  connect(chkJustEmployeePA, &QCheckBox::clicked, this,
          Guarded([this](bool) { chkJustEmployeePAClick(); }));
  for (QCheckBox* box : {chkIncludeSubsidiariesPA, chkOutstandingActivities, chkPADescription}) {
    connect(box, &QCheckBox::clicked, this, Guarded([this](bool) { RefreshProjectActivities(); }));
  }
  // Filling the combo changes its text too; updating_ keeps those changes from running the query.
  connect(cboFilterByDescription, &QComboBox::currentTextChanged, this,
          Guarded([this](const QString&) {
            if (!updating_) RefreshProjectActivities();
          }));
  grdProjectActivities->OnDblClick = [this] { grdProjectActivitiesDblClick(); };
  // Runs on every switch to this page, not just the first, so the employee choice and the
  // description list are renewed each time.
  connect(BasePgeCtrl, &QTabWidget::currentChanged, this, [this](int index) {
    if (BasePgeCtrl->widget(index) != tsProjectActivities) return;
    RunGuarded([this] { tsProjectActivitiesShow(); });
  });
}

// RefreshProjectActivities calls this before each query, hence the Clear: without it the columns
// would be added again every time. AccountNo has no column; the double-click reads it from the
// dataset.
void TfrmToDoPending2::SetProjectActivityColumns() {
  TDBGrid& grid = *grdProjectActivities;
  grid.Columns().Clear();
  grid.Columns().Add("ActivityID", "", 0).Visible = false;
  grid.Columns().Add("ProjectID", "", 0).Visible = false;
  grid.Columns().Add("DateEntered", "Date Entered", 80);
  grid.Columns().Add("ByWho", "By Who", 110);
  grid.Columns().Add("ByWhen", "By When", 80);
  grid.Columns().Add("ProjectName", "Project Name", 140);
  grid.Columns().Add("Description", "Description", 150);
  grid.Columns().Add("AccountName", "Account Name", 150);
}

// ---- Choices -----------------------------------------------------------------------------------

void TfrmToDoPending2::tsProjectActivitiesShow() {
  FillDescriptionFilter();
  try {
    ReadUserFullName();
    // While this is set, the three lookup handlers return at once. The employee handler would
    // otherwise treat this as a user's choice and, with "Alone" ticked, clear the account and
    // contact.
    updating_ = true;
    dbLckupEmployeeNamePA->SetKeyValue(Variant(user_full_name_));
    updating_ = false;
    // With no name known, the employee chosen earlier stays in force for the statement.
    if (!user_full_name_.empty()) chosen_employee_pa_ = user_full_name_;
    RefreshProjectActivities();
  } catch (const std::exception&) {
    // The exception may have come between setting and clearing the flag; left set, it would keep
    // the lookup boxes dead.
    updating_ = false;
    // The page shows what its list holds.
  }
}

// With "Alone" ticked an account and an employee exclude each other, so the employee is dropped.
// With it clear the employee stays and narrows the account's list.
void TfrmToDoPending2::dbLckupAccountNamePAClick() {
  if (updating_) return;
  const Variant key = dbLckupAccountNamePA->KeyValue();
  chosen_account_pa_ = key.IsNull() ? std::string() : key.AsString();
  // Must come before RefreshList below, which fills the contact box from the contacts opened here.
  dm_.Navigation().OpenContactsOfAccount(chosen_account_pa_);
  if (chkJustEmployeePA->isChecked()) {
    ClearChoice(dbLckupEmployeeNamePA);
    chosen_employee_pa_.clear();
  }
  // The contact chosen before belonged to the former account, so both the box and the member are
  // emptied.
  ClearChoice(dbLckUpContactNamePA);
  dbLckUpContactNamePA->RefreshList();
  chosen_contact_pa_.clear();
  RefreshProjectActivities();
}

// The contact itself adds no condition; its effect is to turn the statement to the account case,
// with the account chosen before. The employee is kept only while "Alone" is clear.
void TfrmToDoPending2::dbLckUpContactNamePAClick() {
  if (updating_) return;
  const Variant key = dbLckUpContactNamePA->KeyValue();
  chosen_contact_pa_ = key.IsNull() ? std::string() : key.AsString();
  if (chkJustEmployeePA->isChecked()) {
    ClearChoice(dbLckupEmployeeNamePA);
    chosen_employee_pa_.clear();
  }
  RefreshProjectActivities();
}

void TfrmToDoPending2::dbLckupEmployeeNamePAClick() {
  if (updating_) return;
  const Variant key = dbLckupEmployeeNamePA->KeyValue();
  chosen_employee_pa_ = key.IsNull() ? std::string() : key.AsString();
  // The members have to be emptied along with the boxes: a contact left in chosen_contact_pa_
  // would keep BuildProjectActivitiesSql in the account case and the employee's own list would not
  // come up.
  if (chkJustEmployeePA->isChecked()) {
    ClearChoice(dbLckupAccountNamePA);
    ClearChoice(dbLckUpContactNamePA);
    chosen_account_pa_.clear();
    chosen_contact_pa_.clear();
  }
  RefreshProjectActivities();
}

// Ticking drops the account and contact and leaves the employee. Clearing the tick drops nothing:
// it writes the remembered account and contact back into their boxes, an empty member as a null
// key.
void TfrmToDoPending2::chkJustEmployeePAClick() {
  if (chkJustEmployeePA->isChecked()) {
    ClearChoice(dbLckupAccountNamePA);
    ClearChoice(dbLckUpContactNamePA);
    chosen_account_pa_.clear();
    chosen_contact_pa_.clear();
  } else {
    // Were the account handler to run on the first SetKeyValue, it would empty chosen_contact_pa_
    // before the contact box is restored from it.
    updating_ = true;
    dbLckupAccountNamePA->SetKeyValue(chosen_account_pa_.empty() ? Variant()
                                                                 : Variant(chosen_account_pa_));
    dbLckUpContactNamePA->SetKeyValue(chosen_contact_pa_.empty() ? Variant()
                                                                 : Variant(chosen_contact_pa_));
    updating_ = false;
  }
  RefreshProjectActivities();
}

// ---- The list ----------------------------------------------------------------------------------

void TfrmToDoPending2::RefreshProjectActivities() {
  SetProjectActivityColumns();
  RunLiveQuery(BuildProjectActivitiesSql(ProjectActivityChoice()));
}

void TfrmToDoPending2::RunLiveQuery(const std::string& sql) {
  TCursorGuard hourglass(TCursor::crHourGlass);
  // The old rows go before the new statement is set, so after a failed Open the grid does not keep
  // showing a list that no longer fits the choices.
  qryProjectActivities.Close();
  // The connection is taken from the data module before each run, not once at setup, so the query
  // uses the one in force now.
  qryProjectActivities.SetSocket(dm_.cdsLiveQuery.Socket());
  qryProjectActivities.SetSQL(sql);
  qryProjectActivities.Open();
}

void TfrmToDoPending2::FillDescriptionFilter() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  // A local dataset of its own, so that reading the descriptions leaves the activity list and its
  // current row alone.
  TRelayClientDataSet descriptions;
  descriptions.SetSocket(dm_.cdsLiveQuery.Socket());
  descriptions.EditMode = emReadOnly;
  descriptions.SetSQL("Select Distinct Description From ProjectActivities");
  descriptions.Open();
  if (descriptions.IsEmpty()) return;
  QStringList items;
  for (descriptions.First(); !descriptions.Eof(); descriptions.Next()) {
    items << QString::fromStdString(descriptions.FieldByName("Description").AsString());
  }
  // In Qt, clear and addItems both change the text of an editable combo: the first empties it, the
  // second shows the first item. The flag keeps these steps from re-running the list, and the
  // saved text is put back last, so a filter the user typed survives the refill.
  updating_ = true;
  const QString typed = cboFilterByDescription->currentText();
  cboFilterByDescription->clear();
  cboFilterByDescription->addItems(items);
  cboFilterByDescription->setEditText(typed);
  updating_ = false;
}

void TfrmToDoPending2::grdProjectActivitiesDblClick() {
  TRelayClientDataSet& list = qryProjectActivities;
  // The list is closed before the first query and after one that failed, and reading fields needs
  // a current row.
  if (!list.Active() || list.IsEmpty()) return;
  try {
    const std::string account_no = list.FieldByName("AccountNo").AsString();
    // Values written for a row that opens nothing would choose a project and activity at a
    // later opening of the projects window.
    if (account_no.empty()) return;
    TRegIniFile settings;
    // The order matters: the two values must be in the settings and the account current before the
    // projects window opens, and they are blanked only after that call returns.
    settings.WriteString(kScreenSection, "ProjectName", list.FieldByName("ProjectName").AsString());
    settings.WriteString(kScreenSection, "ProjectActivityID",
                         list.FieldByName("ActivityID").AsString());
    dm_.Navigation().GotoAccount(account_no);
    if (TfrmStartScreen* main = frmStartScreen()) main->OpenProjects(false, false);
    settings.WriteString(kScreenSection, "ProjectName", "");
    settings.WriteString(kScreenSection, "ProjectActivityID", "");
  } catch (const std::exception&) {
    MessageBox("Unable to show the selected Project details", kDorvik, TMsgIcon::Information);
    return;
  }
  // Reached only when nothing above failed; the return in the handler keeps the In Tray open after
  // the message.
  Close();
}

}  // namespace dorvik
