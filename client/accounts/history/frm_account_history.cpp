/*
 * Shows the history of an account, contact or employee on eleven tabs, each with its own grid but
 * all fed by one read-only dataset, so switching tabs reloads the rows. The constructor builds the
 * controls and reads the handed-over scope, and the first show turns that scope into AccountNo,
 * ContactNo and EmployeeName. Selectors, option boxes and tab changes then lead to
 * RefreshHistoryTab, which gathers a HistoryScope, picks the tab's builder and opens the resulting
 * statement. Tabs are identified by their sheet pointer, because their positions can be rearranged
 * from a text file. Closing the window empties the hand-over values in the settings.
 */
#include "client/accounts/history/frm_account_history.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QTabBar>
#include <QVBoxLayout>
#include <fstream>

#include "client/accounts/history/frm_account_history_actions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

namespace {

constexpr char kSection[] = "AccountHistoryInfo";
// ReadHistoryScope uses the two number values, while ClearHistoryScope blanks the four together so
// that no name is left behind without its number.
constexpr std::array<const char*, 4> kHandOverValues = {
    "AccountHistoryAccountNo", "AccountHistoryAccountName", "AccountHistoryContactNo",
    "AccountHistoryContactName"};

// One grid column as SetupColumns reads it. An empty title falls back to the field name, so
// {"Date", "", 100} shows "Date" at width 100.
struct TColumnDef {
  const char* field;
  const char* title;  // empty: the field name
  int width;          // 0: hidden
};

// The columns of each tab, set in code each time its rows load (one list feeds every grid).
const std::vector<TColumnDef>& ColumnsOf(TfrmAccountHistory::TTab tab) {
  using T = TfrmAccountHistory;
  // Indexed directly by TTab, so the order of the lists must follow the enum. A field name has to
  // match a column returned by the statement of the same tab.
  static const std::array<std::vector<TColumnDef>, T::kTabCount> kColumns = {{
      {{"Date", "", 100},
       {"EnteredBy", "Entered By", 120},
       {"Reference", "", 100},
       {"ShortNote", "Short Note", 200},
       {"AccountName", "Account Name", 150},
       {"FullName", "Contact Name", 150}},
      {{"ToDoId", "", 0},
       {"DateEntered", "Date Entered", 90},
       {"CreatedBy", "Created By", 100},
       {"ActionType", "Action Type", 100},
       {"Reference", "", 150},
       {"SendTo", "Send To", 95},
       {"AccountName", "Account Name", 150}},
      {{"QuoteNo", "", 0},
       {"Date", "", 80},
       {"EnteredBy", "Entered By", 120},
       {"QuoteTitle", "Quote Title", 270},
       {"Reference", "", 120},
       {"AccountNo", "", 0},
       {"AccountName", "Account Name", 150}},
      {{"ProjectID", "", 0},
       {"StartDate", "Start Date", 80},
       {"EnteredBy", "Entered By", 150},
       {"ProjectName", "Project Name", 200},
       {"Status", "", 150},
       {"AccountNo", "", 0},
       {"AccountName", "Account Name", 150}},
      {{"ActivityID", "", 0},
       {"ProjectID", "", 0},
       {"DateEntered", "Date Entered", 70},
       {"ByWho", "By Who", 100},
       {"ByWhen", "By When", 70},
       {"ProjectName", "Project Name", 100},
       {"Description", "", 130},
       {"AccountName", "Account Name", 100}},
      {{"Date", "", 100},
       {"EnteredBy", "Entered By", 150},
       {"Type", "", 150},
       {"Name", "", 150},
       {"CampaignID", "", 0}},
      {{"LastVisit", "Last Visit", 100},
       {"MainProductInterestDes", "Main Product Interest", 180},
       {"QuotedPriceValue", "Quoted Price", 100},
       {"AccountName", "Account Name", 180},
       {"OpportunityID", "", 0}},
      {{"DateCreated", "Date", 75},
       {"TimeCreated", "Time", 75},
       {"EnteredBy", "Sent By", 100},
       {"Subject", "", 180},
       {"AccountName", "Account Name", 100},
       {"ContactName", "Contact Name", 100}},
      {{"DateCreated", "Date", 75},
       {"TimeCreated", "Time", 75},
       {"EnteredBy", "Sent To", 100},
       {"Subject", "", 180},
       {"AccountName", "Account Name", 100},
       {"ContactName", "Contact Name", 100}},
      {{"Date", "", 75},
       {"EnteredBy", "Entered By", 100},
       {"Title", "", 150},
       {"FileName", "Template Name", 100},
       {"AccountName", "Account Name", 100},
       {"ContactName", "Contact Name", 100}},
      {{"VisitID", "", 0},
       {"DateEntered", "Date Entered", 80},
       {"Title", "", 150},
       {"EnteredBy", "Entered By", 100},
       {"AccountName", "Account Name", 130},
       {"ContactName", "Contact Name", 130}},
  }};
  return kColumns[tab];
}

using TBuilder = std::string (*)(const HistoryScope&);
// Indexed by TTab like the column lists. A tab added or moved in the enum needs the same change
// here, in ColumnsOf and in HistoryTabOrderNames, or a grid would show the columns of one tab over
// the rows of another.
constexpr std::array<TBuilder, TfrmAccountHistory::kTabCount> kBuilders = {
    BuildActivityLogHistorySql,     BuildToDoHistorySql,
    BuildQuoteHistorySql,           BuildProjectHistorySql,
    BuildProjectActivityHistorySql, BuildCampaignHistorySql,
    BuildOpportunityHistorySql,     BuildSentEmailHistorySql,
    BuildReceivedEmailHistorySql,   BuildWordDocHistorySql,
    BuildVisitReportHistorySql};

// The tabs that offer "Include Subsidiaries".
bool HasSubsidiaries(TfrmAccountHistory::TTab tab) {
  // Relies on enum order: the tabs from Activity Log through Project Activities must stay together
  // at the front of TTab. A tab inserted among them would offer the box too.
  return tab <= TfrmAccountHistory::tabProjectActivities;
}

// Turns a Null key into an empty string, which is how HistoryScope and the statement choice
// express "nothing chosen".
std::string KeyText(const TDBLookupComboBox* box) {
  Variant key = box->KeyValue();
  return key.IsNull() ? std::string() : key.AsString();
}

}  // namespace

// The names that ApplyTabOrder looks for in AHTabOrder.txt, in TTab order. They are matched
// exactly and are not the captions: the file says "Project Activity" and "Received EMails" where
// the tabs show "Project Activities" and "Received Emails". Changing a caption therefore needs no
// change here, while changing a name stops existing order files from matching.
const std::array<const char*, TfrmAccountHistory::kTabCount>& HistoryTabOrderNames() {
  static const std::array<const char*, TfrmAccountHistory::kTabCount> kNames = {
      "Activity Log",     "To Do's",      "Quotes",        "Projects",
      "Project Activity", "Campaigns",    "Opportunities", "Sent EMails",
      "Received EMails",  "MS Word Docs", "Visit Reports"};
  return kNames;
}

void RegisterAccountHistoryWindows() {
  RegisterFormClass("TfrmAccountHistory", [](QWidget* owner) {
    auto* window = new TfrmAccountHistory(owner);
    // The actions are installed before the window is handed out, so they are in place by the time
    // the caller shows it.
    InstallAccountHistoryActions(*window);
    return window;
  });
}

// Builds the window without loading rows; that waits for the first show. BuildControls must run
// before the button loop at the end, which dereferences the Delete buttons it creates.
TfrmAccountHistory::TfrmAccountHistory(QWidget* owner)
    : TForm(owner, TFormStyle::fsMDIChild), dm_(*dmDbiSoloDorvik()) {
  SetName("frmAccountHistory");
  SetCaption("Account History");
  setProperty("HelpContext", 9020);
  // Shares the connection of the data module's history dataset but keeps a dataset of its own, so
  // this window's statement and sort order belong to this window.
  cdsHistory_.SetSocket(dm_.cdsAccountHistory.Socket());
  cdsHistory_.EditMode = emReadOnly;
  dsHistory_.SetDataSet(&cdsHistory_);
  dsAccountList_.SetDataSet(&dm_.AccountList());
  BuildControls();
  setGeometry(0, 0, 662, 478);
  resize(662, 478);

  // Creation: the handed scope, and the right that enables the Delete buttons.
  ReadHistoryScope();
  // With no account handed over, the current row of the open account list supplies one. A failure
  // here leaves the number empty, and FormShow may then fall back to the user's own history.
  if (HandedAccountNo.empty()) {
    try {
      if (dm_.cdsAccounts.Active() && !dm_.cdsAccounts.IsEmpty()) {
        HandedAccountNo = dm_.cdsAccounts.FieldByName("AccountNo").AsString();
      }
    } catch (const std::exception&) {
    }
  }
  // One right governs the five Delete buttons, not just the one on the To Do's tab. It is read
  // once here, so a later change of the right does not reach an open window.
  for (TButton* button : {cmdDeleteActivity, cmdDeleteToDo, cmdDeleteSentEMail,
                          cmdDeleteReceivedEMail, cmdDeleteContactDoc}) {
    button->setEnabled(dm_.DeleteToDoHistory);
  }
}

TfrmAccountHistory::~TfrmAccountHistory() = default;

// Creates the selectors, then the sheets, then the option rows, and connects events last. The
// order matters: the option rows are inserted into layouts made by AddSheet, and adding the first
// tab makes QTabWidget emit currentChanged, which must not reach TabShow while controls it uses
// are still missing.
void TfrmAccountHistory::BuildControls() {
  QWidget* area = ClientArea();
  pnlTop = NewControl<QWidget>(area, "pnlTop");
  pnlTop->setAutoFillBackground(true);
  QPalette navy = pnlTop->palette();
  navy.setColor(QPalette::Window, QColor(0, 0, 128));
  navy.setColor(QPalette::WindowText, Qt::white);
  pnlTop->setPalette(navy);

  lblAccount = NewControl<QLabel>(pnlTop, "lblAccount", "View By &Account");
  lblContact = NewControl<QLabel>(pnlTop, "lblContact", "View By &Contact");
  lblEmployee = NewControl<QLabel>(pnlTop, "lblEmployee", "View By &Employee");
  dbLckupAccountName = NewControl<TDBLookupComboBox>(pnlTop, "dbLckupAccountName");
  dbLckupAccountName->SetListSource(&dsAccountList_);
  dbLckupAccountName->SetKeyField("AccountNo");
  dbLckupAccountName->SetListField("AccountName");
  dbLckUpContactName = NewControl<TDBLookupComboBox>(pnlTop, "dbLckUpContactName");
  dbLckUpContactName->SetListSource(&dm_.dsContacts);
  dbLckUpContactName->SetKeyField("ContactNo");
  dbLckUpContactName->SetListField("FullName");
  dbLckupEmployeeName = NewControl<TDBLookupComboBox>(pnlTop, "dbLckupEmployeeName");
  dbLckupEmployeeName->SetListSource(&dm_.dsEmployees);
  // The key is the full name rather than a number, because HistoryScope selects an employee by
  // FullName.
  dbLckupEmployeeName->SetKeyField("FullName");
  dbLckupEmployeeName->SetListField("FullName");
  lblAccount->setBuddy(dbLckupAccountName);
  lblContact->setBuddy(dbLckUpContactName);
  lblEmployee->setBuddy(dbLckupEmployeeName);
  dbLckupAccountName->installEventFilter(this);
  chkIncludeSubsidiaries =
      NewControl<QCheckBox>(pnlTop, "chkIncludeSubsidiaries", "Include &Subsidiaries");
  chkJustEmployee = NewControl<QCheckBox>(pnlTop, "chkJustEmployee", "A&lone");
  chkJustEmployee->setChecked(true);
  for (QCheckBox* box : {chkIncludeSubsidiaries, chkJustEmployee}) box->setPalette(navy);
  // Hidden on six tabs: the selectors keep their places.
  QSizePolicy keep = chkIncludeSubsidiaries->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  chkIncludeSubsidiaries->setSizePolicy(keep);

  auto* top = new QGridLayout(pnlTop);
  top->setContentsMargins(8, 6, 8, 6);
  top->addWidget(lblAccount, 0, 0);
  top->addWidget(lblContact, 0, 1);
  top->addWidget(lblEmployee, 0, 2);
  top->addWidget(dbLckupAccountName, 1, 0);
  top->addWidget(dbLckUpContactName, 1, 1);
  top->addWidget(dbLckupEmployeeName, 1, 2);
  top->addWidget(chkIncludeSubsidiaries, 0, 3);
  top->addWidget(chkJustEmployee, 1, 3);
  top->setColumnStretch(0, 3);
  top->setColumnStretch(1, 2);
  top->setColumnStretch(2, 2);

  PageControl1 = NewControl<QTabWidget>(area, "PageControl1");
  PageControl1->setTabPosition(QTabWidget::South);
  tsActivityLog = AddSheet(tabActivityLog, "tsActivityLog", "Activity Log", true);
  tsToDos = AddSheet(tabToDos, "tsToDos", "To Do's", true);
  tsQuotes = AddSheet(tabQuotes, "tsQuotes", "Quotes", false);
  tsProjects = AddSheet(tabProjects, "tsProjects", "Projects", false);
  tsProjectActivities =
      AddSheet(tabProjectActivities, "tsProjectActivities", "Project Activities", false);
  tsCampaigns = AddSheet(tabCampaigns, "tsCampaigns", "Campaigns", false);
  tsOpportunities = AddSheet(tabOpportunities, "tsOpportunities", "Opportunities", false);
  tsEMailHistory = AddSheet(tabSentEMails, "tsEMailHistory", "Sent EMails", true);
  tsReceivedEmails = AddSheet(tabReceivedEmails, "tsReceivedEmails", "Received Emails", true);
  tsContactDocs = AddSheet(tabContactDocs, "tsContactDocs", "MS Word Docs", true);
  tsVisitReport = AddSheet(tabVisitReport, "tsVisitReport", "Visit Reports", true);

  // Inserts the row at index 0, above the grid. The cast holds because AddSheet gives every sheet
  // a QVBoxLayout.
  auto options_row = [](QWidget* sheet) {
    auto* row = new QHBoxLayout;
    static_cast<QVBoxLayout*>(sheet->layout())->insertLayout(0, row);
    return row;
  };
  auto delete_button = [&](QWidget* sheet, const char* name) {
    auto* button = NewControl<TButton>(sheet, name, "&Delete");
    button->SetHint("Delete Record");
    button->SetIconName("edit-delete");
    return button;
  };
  cmdDeleteActivity = delete_button(tsActivityLog, "cmdDeleteActivity");
  options_row(tsActivityLog)->addWidget(cmdDeleteActivity);
  // Item 0 is the row that options_row has just inserted; the stretch keeps the button at the
  // left.
  static_cast<QHBoxLayout*>(tsActivityLog->layout()->itemAt(0)->layout())->addStretch(1);

  chkToDo = NewControl<QComboBox>(tsToDos, "chkToDo");
  // The item order must equal THistoryToDoStatus, since Scope() casts the index straight to that
  // enum: index 1, "Completed", becomes kCompleted.
  chkToDo->addItems({"Pending", "Completed", "All"});
  auto legend = [&](const char* name, const char* text, QColor colour) {
    auto* label = NewControl<QLabel>(tsToDos, name, text);
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    if (colour.isValid()) {
      p.setColor(QPalette::Window, colour);
      p.setColor(QPalette::WindowText, Qt::white);
    }
    label->setPalette(p);
    label->setMargin(3);
    return label;
  };
  cmdDeleteToDo = delete_button(tsToDos, "cmdDeleteToDo");
  QHBoxLayout* todo_row = options_row(tsToDos);
  todo_row->addWidget(chkToDo);
  todo_row->addWidget(legend("lblCompleted", "Completed", QColor(Qt::darkGreen)));
  todo_row->addWidget(legend("lblOverdue", "Overdue", QColor(Qt::red)));
  todo_row->addWidget(legend("lblPending", "Pending", QColor()));
  todo_row->addStretch(1);
  todo_row->addWidget(cmdDeleteToDo);

  chkOutstanding =
      NewControl<QCheckBox>(tsProjectActivities, "chkOutstanding", "Outstanding Activities");
  QHBoxLayout* activity_row = options_row(tsProjectActivities);
  activity_row->addWidget(chkOutstanding);
  activity_row->addStretch(1);

  chkLostOpportunities =
      NewControl<QCheckBox>(tsOpportunities, "chkLostOpportunities", "Lost Opportunities");
  chkWonOpportunities =
      NewControl<QCheckBox>(tsOpportunities, "chkWonOpportunities", "Won Opportunities");
  QHBoxLayout* opportunity_row = options_row(tsOpportunities);
  opportunity_row->addWidget(chkLostOpportunities);
  opportunity_row->addWidget(chkWonOpportunities);
  opportunity_row->addStretch(1);

  // Holds the address of the button member, because the loop below creates the button and stores
  // it through that pointer.
  struct DeleteSheet {
    QWidget* sheet;
    TButton** button;
    const char* name;
  };
  for (const DeleteSheet& d :
       {DeleteSheet{tsEMailHistory, &cmdDeleteSentEMail, "cmdDeleteSentEMail"},
        DeleteSheet{tsReceivedEmails, &cmdDeleteReceivedEMail, "cmdDeleteReceivedEMail"},
        DeleteSheet{tsContactDocs, &cmdDeleteContactDoc, "cmdDeleteContactDoc"}}) {
    *d.button = delete_button(d.sheet, d.name);
    QHBoxLayout* row = options_row(d.sheet);
    row->addStretch(1);
    row->addWidget(*d.button);
  }

  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnlTop);
  layout->addWidget(PageControl1, 1);

  // Events.
  dbLckupAccountName->OnChange = [this] { dbLckupAccountNameClick(); };
  dbLckUpContactName->OnChange = [this] { dbLckUpContactNameClick(); };
  dbLckupEmployeeName->OnChange = [this] { dbLckupEmployeeNameClick(); };
  // The boxes use clicked and the combo uses activated, which Qt emits for user action but not for
  // setChecked or setCurrentIndex. Code such as TabShow can therefore reset them without starting
  // a second load.
  connect(chkJustEmployee, &QCheckBox::clicked, this, [this] { chkJustEmployeeClick(); });
  connect(chkIncludeSubsidiaries, &QCheckBox::clicked, this, [this] { RefreshHistoryTab(); });
  connect(chkOutstanding, &QCheckBox::clicked, this, [this] { RefreshHistoryTab(); });
  connect(chkToDo, &QComboBox::activated, this, [this] { RefreshHistoryTab(); });
  // Lost and Won exclude each other, though both may be off. Unticking the other box from code
  // emits no clicked signal, so one click gives one reload.
  connect(chkLostOpportunities, &QCheckBox::clicked, this, [this](bool on) {
    if (on) chkWonOpportunities->setChecked(false);
    RefreshHistoryTab();
  });
  connect(chkWonOpportunities, &QCheckBox::clicked, this, [this](bool on) {
    if (on) chkLostOpportunities->setChecked(false);
    RefreshHistoryTab();
  });
  // The arranging_ flag holds back loads while tabs are being moved at start-up; FormShow then
  // loads the first tab once itself.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
    if (!arranging_) TabShow(PageControl1->widget(index));
  });
  for (int t = 0; t < kTabCount; ++t) {
    TTab tab = static_cast<TTab>(t);
    grids[t]->OnTitleClick = [this](TColumn& column) { TitleClick(column); };
    // The tab is captured by value and the hook is tested at the time of the double-click, so it
    // may be set after construction; with no hook the double-click does nothing.
    grids[t]->OnDblClick = [this, tab] {
      if (OnRowDblClick) OnRowDblClick(*this, tab);
    };
  }
  grids[tabToDos]->OnGetRowStyle = [this](TGridCellStyle& style) { ToDoGetRowStyle(style); };
  struct DeleteOf {
    TButton* button;
    TTab tab;
  };
  for (const DeleteOf& d :
       {DeleteOf{cmdDeleteActivity, tabActivityLog}, DeleteOf{cmdDeleteToDo, tabToDos},
        DeleteOf{cmdDeleteSentEMail, tabSentEMails},
        DeleteOf{cmdDeleteReceivedEMail, tabReceivedEmails},
        DeleteOf{cmdDeleteContactDoc, tabContactDocs}}) {
    // Copied to a local so the lambda keeps its own value; the list element it comes from is gone
    // once the loop ends.
    TTab tab = d.tab;
    d.button->OnClick = [this, tab] {
      if (OnDeleteClick) OnDeleteClick(*this, tab);
    };
  }
}

// Creates a sheet with its grid and records both under the tab's enum value, which is what the
// other methods index by. The sheet's name must begin with a two-character prefix, because the
// grid's name is made from the rest: "tsQuotes" gives "dbGrdQuotes".
QWidget* TfrmAccountHistory::AddSheet(TTab tab, const char* name, const char* caption, bool multi) {
  auto* sheet = NewControl<QWidget>(PageControl1, name);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(4, 4, 4, 4);
  const std::string grid_name = std::string("dbGrd") + (name + 2);
  auto* grid = NewControl<TDBGrid>(sheet, grid_name.c_str());
  grid->SetReadOnly(true);
  TDBGridOptions options = (grid->Options() | dgRowSelect) & ~dgEditing;
  if (multi) options |= dgMultiSelect;
  grid->SetOptions(options);
  QPalette info = grid->palette();
  info.setColor(QPalette::Base, info.color(QPalette::ToolTipBase));
  info.setColor(QPalette::Text, info.color(QPalette::ToolTipText));
  grid->setPalette(info);
  // Every grid is bound to the same source, so a hidden grid has no rows of its own to keep.
  grid->SetDataSource(&dsHistory_);
  layout->addWidget(grid, 1);
  grids[tab] = grid;
  sheets_[tab] = sheet;
  PageControl1->addTab(sheet, QString::fromUtf8(caption));
  return sheet;
}

// Finds the enum value by sheet pointer rather than by position, since ApplyTabOrder may have
// moved the tabs. An unknown or null sheet counts as the Activity Log.
TfrmAccountHistory::TTab TfrmAccountHistory::TabOf(const QWidget* sheet) const {
  for (int t = 0; t < kTabCount; ++t) {
    if (sheets_[t] == sheet) return static_cast<TTab>(t);
  }
  return tabActivityLog;
}

TfrmAccountHistory::TTab TfrmAccountHistory::ActiveTab() const {
  return TabOf(PageControl1->currentWidget());
}

// Takes a snapshot of the selection and options at the moment of the call, so callers must update
// the members and controls before they refresh. The option boxes of the other tabs are included
// whatever tab is active.
HistoryScope TfrmAccountHistory::Scope() const {
  HistoryScope s;
  s.account_no = AccountNo;
  s.contact_no = ContactNo;
  s.employee_name = EmployeeName;
  s.alone = chkJustEmployee->isChecked();
  s.include_subsidiaries = chkIncludeSubsidiaries->isChecked();
  // A combo without a selection reports -1, which max() turns into 0, kPending.
  s.todo_status = static_cast<THistoryToDoStatus>(std::max(0, chkToDo->currentIndex()));
  s.outstanding_only = chkOutstanding->isChecked();
  s.lost_only = chkLostOpportunities->isChecked();
  s.won_only = chkWonOpportunities->isChecked();
  s.today = Date();
  s.sql_date_mask = dm_.SQLDateMask.empty() ? "yyyy-mm-dd" : dm_.SQLDateMask;
  // The contact list (the rows of the contact dataset, in list order) is read only by the
  // combined employee statement without subsidiaries; other scopes leave the contacts alone.
  const bool combined = s.contact_no.empty() && !s.employee_name.empty() && !s.alone &&
                        !s.account_no.empty() && !s.include_subsidiaries;
  TRelayClientDataSet& contacts = dm_.cdsContacts;
  // A closed contact dataset leaves the list empty, and the Activity Log builder then returns an
  // empty text, so nothing is sent.
  if (!combined || !contacts.Active()) return s;
  try {
    // Walking the rows moves the dataset's cursor, which bound controls would otherwise follow.
    // The bookmark puts the cursor back on the row it started from.
    contacts.DisableControls();
    TBookmark kept = contacts.GetBookmark();
    for (contacts.First(); !contacts.Eof(); contacts.Next()) {
      s.contact_list.push_back(contacts.FieldByName("ContactNo").AsString());
    }
    contacts.GotoBookmark(kept);
  } catch (const std::exception&) {
  }
  // Placed after the catch so that the controls are switched on again even when reading a row
  // throws.
  contacts.EnableControls();
  return s;
}

std::string TfrmAccountHistory::StatementOf(TTab tab) const { return kBuilders[tab](Scope()); }

void TfrmAccountHistory::ReadHistoryScope() {
  try {
    TRegIniFile settings;
    HandedAccountNo = settings.ReadString(kSection, "AccountHistoryAccountNo", "");
    HandedContactNo = settings.ReadString(kSection, "AccountHistoryContactNo", "");
  } catch (const std::exception&) {
  }
}

// Writes empty strings, which ReadHistoryScope treats the same as missing values, so the next
// window does not start from this one's scope.
void TfrmAccountHistory::ClearHistoryScope() {
  try {
    TRegIniFile settings;
    for (const char* value : kHandOverValues) settings.WriteString(kSection, value, "");
  } catch (const std::exception&) {
  }
}

// The start-up work runs on the first show alone; hiding and showing the window again keeps the
// user's selection and tab.
void TfrmAccountHistory::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  FormShow();
}

// Applies the handed scope in a fixed order: open the lookup data, set the selectors, arrange the
// tabs, then load the first tab once. With neither an account nor a contact, the window starts on
// the history of the logged-in user.
void TfrmAccountHistory::FormShow() {
  try {
    UserFullName = dm_.GetUserFullName();
    EmployeeName.clear();
    AccountNo = HandedAccountNo;
    ContactNo = HandedContactNo;
    if (!dm_.cdsEmployees.Active()) dm_.cdsEmployees.Open();
    if (!AccountNo.empty() && !ContactNo.empty()) {
      // Loads the account's contacts before ShowSelectors sets the contact key, so that the lookup
      // has a row to match it with.
      dm_.Navigation().OpenContactsOfAccount(AccountNo);
    }
    if (AccountNo.empty() && ContactNo.empty()) {
      dbLckupEmployeeName->SetKeyValue(Variant(UserFullName));
      if (!UserFullName.empty()) EmployeeName = UserFullName;
    }
    ShowSelectors();
    ApplyTabOrder();
    TabShow(PageControl1->currentWidget());
  } catch (const std::exception&) {
    // The window stays open on what it could show.
  }
  // Reached after a failure as well; if the flag stayed set, later tab changes would load nothing.
  arranging_ = false;
}

// Copies the members into the selectors. An empty account or contact clears its box, while an
// empty employee leaves that box as it is.
void TfrmAccountHistory::ShowSelectors() {
  dbLckupAccountName->SetKeyValue(AccountNo.empty() ? Variant::Null() : Variant(AccountNo));
  dbLckUpContactName->SetKeyValue(ContactNo.empty() ? Variant::Null() : Variant(ContactNo));
  if (!EmployeeName.empty()) dbLckupEmployeeName->SetKeyValue(Variant(EmployeeName));
}

// Moves the tabs into the order given by a text file in the program folder, one name per line.
// Without the file the order of creation stands.
void TfrmAccountHistory::ApplyTabOrder() {
  arranging_ = true;
  const std::string path = ProgramFolder() + "AHTabOrder.txt";
  try {
    std::ifstream file(path);
    if (file) {
      const auto& names = HistoryTabOrderNames();
      std::string line;
      // The line number is the target position, and a line that matches no name still uses one up.
      // For example, "Quotes" then "Visit Reports" moves Quotes from 2 to 0 and Visit Reports from
      // 10 to 1, with the remaining tabs following in their former order.
      for (int index = 0; std::getline(file, line); ++index) {
        // A file with Windows line ends may leave a carriage return on the line, which would
        // defeat the exact comparison below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (int t = 0; t < kTabCount; ++t) {
          if (line != names[t]) continue;
          int from = PageControl1->indexOf(sheets_[t]);
          // The current position is looked up again for each line, because earlier moves have
          // shifted the tabs. Lines beyond the number of tabs are ignored.
          if (from >= 0 && index < PageControl1->count()) {
            PageControl1->tabBar()->moveTab(from, index);
          }
          break;
        }
      }
    }
  } catch (const std::exception&) {
  }
  // The current tab travels with its sheet when tabs move, so the leftmost one is selected
  // explicitly.
  PageControl1->setCurrentIndex(0);
}

// Resets the options that do not carry over between visits: the Activity Log starts without
// subsidiaries and To Do's starts on Pending. This has to precede the refresh, because Scope()
// reads these controls. On tabs that hide the subsidiaries box, its tick is kept and still goes
// into the scope.
void TfrmAccountHistory::TabShow(QWidget* sheet) {
  TTab tab = TabOf(sheet);
  chkIncludeSubsidiaries->setVisible(HasSubsidiaries(tab));
  if (tab == tabActivityLog) chkIncludeSubsidiaries->setChecked(false);
  if (tab == tabToDos) chkToDo->setCurrentIndex(0);
  RefreshHistoryTab();
}

void TfrmAccountHistory::SetupColumns(TTab tab) {
  TDBGrid* grid = grids[tab];
  grid->Columns().Clear();
  for (const TColumnDef& c : ColumnsOf(tab)) {
    TColumn& column =
        grid->Columns().Add(c.field, *c.title ? c.title : c.field, c.width > 0 ? c.width : 64);
    column.Visible = c.width > 0;
  }
}

void TfrmAccountHistory::RefreshHistoryTab() {
  TTab tab = ActiveTab();
  SetupColumns(tab);
  OpenHistoryStatement(StatementOf(tab));
}

// Closes the old rows first, so a failed or empty statement leaves an empty list rather than rows
// of the previous scope. An error from the server goes to the application's handler and the window
// stays usable. The text is remembered in last_statement_ even when nothing is sent.
void TfrmAccountHistory::OpenHistoryStatement(const std::string& sql) {
  TCursorGuard wait(TCursor::crSQLWait);
  last_statement_ = sql;
  cdsHistory_.Close();
  // An empty statement (no contacts to look in) shows an empty list; nothing is sent.
  if (sql.empty()) return;
  cdsHistory_.SetSQL(sql);
  try {
    cdsHistory_.Open();
  } catch (const std::exception& error) {
    Application().HandleException(error);
  }
}

// The contact is dropped because it belongs to the previous account, and a contact number left set
// would win over the account in the statement choice. With "Alone" ticked the employee is dropped
// too, giving the account statement; with it off, a chosen employee stays and the combined
// statement results.
void TfrmAccountHistory::dbLckupAccountNameClick() {
  AccountNo = KeyText(dbLckupAccountName);
  dm_.Navigation().OpenContactsOfAccount(AccountNo);
  dbLckUpContactName->SetKeyValue(Variant::Null());
  ContactNo.clear();
  if (chkJustEmployee->isChecked()) {
    dbLckupEmployeeName->SetKeyValue(Variant::Null());
    EmployeeName.clear();
  }
  RefreshHistoryTab();
}

// Keeps the account, since the contact number alone decides the statement. The employee is cleared
// only under "Alone".
void TfrmAccountHistory::dbLckUpContactNameClick() {
  ContactNo = KeyText(dbLckUpContactName);
  if (chkJustEmployee->isChecked()) {
    dbLckupEmployeeName->SetKeyValue(Variant::Null());
    EmployeeName.clear();
  }
  RefreshHistoryTab();
}

// Under "Alone" the account and contact are cleared, giving the employee's history across
// accounts. With it off they stay, and a contact that is still set continues to decide the
// statement.
void TfrmAccountHistory::dbLckupEmployeeNameClick() {
  EmployeeName = KeyText(dbLckupEmployeeName);
  if (chkJustEmployee->isChecked()) {
    dbLckupAccountName->SetKeyValue(Variant::Null());
    dbLckUpContactName->SetKeyValue(Variant::Null());
    AccountNo.clear();
    ContactNo.clear();
  }
  RefreshHistoryTab();
}

// Ticking empties the account and contact members as well as their boxes, so unticking later does
// not bring them back; it merely shows what the members hold by then.
void TfrmAccountHistory::chkJustEmployeeClick() {
  if (chkJustEmployee->isChecked()) {
    dbLckupAccountName->SetKeyValue(Variant::Null());
    dbLckUpContactName->SetKeyValue(Variant::Null());
    AccountNo.clear();
    ContactNo.clear();
  } else {
    ShowSelectors();
  }
  RefreshHistoryTab();
}

void TfrmAccountHistory::TitleClick(TColumn& column) {
  if (column.Title.empty()) return;
  // One flag serves all columns and tabs and flips on each click. Clicking Date and then Reference
  // therefore sorts the two in opposite directions.
  SortDescending = !SortDescending;
  try {
    cdsHistory_.SortOnFields(column.FieldName, SortDescending);
  } catch (const std::exception&) {
  }
}

// Colours To Do's rows: red when DateEntered lies before today and the item is not completed,
// green when completed. Completed is not among the grid's columns, so the statement itself must
// return it; if either field is missing, rows keep their normal look. A Null Completed counts as
// not done.
void TfrmAccountHistory::ToDoGetRowStyle(TGridCellStyle& style) {
  if (style.Selected) return;
  try {
    TField* entered = cdsHistory_.FindField("DateEntered");
    TField* completed = cdsHistory_.FindField("Completed");
    if (entered == nullptr || completed == nullptr) return;
    const bool done = !completed->IsNull() && completed->AsBoolean();
    // The comparison is strict, so an item dated exactly Date() is not yet overdue. A completed
    // item fails this test however old it is and turns green below.
    if (!entered->IsNull() && Date() > entered->AsDateTime() && !done) {
      style.Color = QColor(Qt::red);
      style.FontColor = QColor(Qt::white);
    } else if (done) {
      style.Color = QColor(Qt::darkGreen);
      style.FontColor = QColor(Qt::white);
    }
  } catch (const std::exception&) {
  }
}

// Refreshes the tooltip as the mouse enters, so a name too long for the box can be read in full.
// The event is passed on to the base class, leaving the box's own handling intact.
bool TfrmAccountHistory::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dbLckupAccountName && event->type() == QEvent::Enter) {
    const std::string name = dbLckupAccountName->Text();
    if (!name.empty()) dbLckupAccountName->setToolTip(QString::fromStdString(name));
  }
  return TForm::eventFilter(watched, event);
}

// Clears the hand-over values before the base class handles the close, and asks for the window to
// be freed rather than hidden.
void TfrmAccountHistory::DoClose(TCloseAction& action) {
  ClearHistoryScope();
  action = TCloseAction::caFree;
  TForm::DoClose(action);
}

}  // namespace dorvik
