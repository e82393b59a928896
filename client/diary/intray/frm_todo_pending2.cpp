/*
 * Runs the In Tray window, which lists open to-do items from the data module's shared cdsToDo and
 * opens the details of one. A choice of account, contact or employee runs a new query through
 * Reload; the tab and the period then narrow the loaded rows with a filter built in layers:
 * base_filter_, then type_filter_, then the date condition. Reload switches the filter off, so a
 * caller that wants the layers has to apply them again. As cdsToDo is shared, FormClose loads the
 * user's own items again when another list was chosen, and gives the pending timer back its
 * earlier state.
 */
#include "client/diary/intray/frm_todo_pending2.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/core/data/periodic_checks.h"
#include "client/core/data/record_rules.h"
#include "client/diary/calendar/todo_controls.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// Used both inside the queries and as the dataset's own filter, so it has to be valid in both.
// Further conditions are joined on with And and no brackets: an Or in here would change what they
// mean.
constexpr char kOpenItems[] = "Completed <> TRUE AND Declined <> TRUE";
constexpr char kNotDeleted[] = " AND RecordState <> 'Deleted Record'";
constexpr char kLastTabSection[] = "ProjectsScreen";
constexpr char kLastTabValue[] = "LastUsedPATab";

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

}  // namespace

const std::array<const char*, 7>& TfrmToDoPending2::TabActionTypes() {
  static const std::array<const char*, 7> types = {
      "All", "PhoneCall", "Meeting", "Collateral", "Quotation", "SalesLead", "ToDo"};
  return types;
}

// Gives the two Sundays around the current Monday-to-Sunday week; ApplyPeriodFilter leaves the
// first out and takes the second in. For Wednesday the 10th DayOfWeek is 4, so back is (4 + 5) % 7
// + 1 = 3: start is Sunday the 7th, the end is Sunday the 14th, and the filter lets through the
// 8th to the 14th.
std::pair<TDateTime, TDateTime> TfrmToDoPending2::WeekBounds(TDateTime today) {
  const TDateTime day = std::floor(today);
  // DayOfWeek counts Sunday 1 .. Saturday 7: Monday steps back one day, Sunday a whole week.
  const int back = (DayOfWeek(day) + 5) % 7 + 1;
  const TDateTime start = day - back;
  return {start, start + 7};
}

TfrmToDoPending2::TfrmToDoPending2(QWidget* owner) : TfrmBaseForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmToDoPending2");
  SetCaption("In Tray");
  dsToDo.SetDataSet(&dm_.cdsToDo);
  dsAccountList.SetDataSet(&dm_.AccountList());
  SetupControls();
  OnActivate = [this] { FormActivate(); };
  FormCreate();
}

TfrmToDoPending2::~TfrmToDoPending2() = default;

// ---- Controls ----------------------------------------------------------------------------------

TDBGrid* TfrmToDoPending2::MakeGrid(QWidget* page, const char* name) {
  // Only the shown tab's grid is bound (ShowTabGrid): each bound grid reads the list again
  // whenever its filter changes.
  auto* grid = NewListGrid(page, name, nullptr);
  struct Column {
    const char* field;
    const char* title;
    int width;
  };
  // AllGridsDrawColumnCell finds the priority by its position, index 4 here, so a column put in
  // front of it means changing that number too. The hidden columns are added after these and leave
  // the positions alone.
  for (const Column& c :
       {Column{"DateEntered", "Date", 80}, Column{"AccountName", "Account Name", 150},
        Column{"ContactName", "Contact Name", 130}, Column{"Reference", "Reference", 170},
        Column{"PriorityUnit", "Priority", 50}}) {
    grid->Columns().Add(c.field, c.title, c.width);
  }
  AddHiddenColumns(
      *grid, {"ToDoId", "AccountNo", "ContactNo", "ActionFor", "ActionType", "TimeEntered",
              "SendTo", "Notes", "Alarm", "CreatedBy", "AlarmDateTime", "Declined", "Completed"});
  grid->OnDblClick = [this] { AllGridsDoubleClick(); };
  grid->OnKeyPress = [this](char& key) {
    if (key == '\r') AllGridsDoubleClick();
  };
  grid->OnDrawColumnCell = [this](TDrawColumnCellArgs& cell) { AllGridsDrawColumnCell(cell); };
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  // The grid has to be a direct child of its page: ShowTabGrid recognises it by its parent.
  layout->addWidget(grid);
  return grid;
}

void TfrmToDoPending2::SetupControls() {
  DBNavigator1->hide();
  BasePgeCtrl->setTabText(BasePgeCtrl->indexOf(BaseTsDetail), QStringLiteral("To Do Details"));
  tsProjectActivities = NewControl<QWidget>(nullptr, "tsProjectActivities");
  BasePgeCtrl->addTab(tsProjectActivities, QStringLiteral("Project Activities"));

  // The selection panel above the grids.
  QWidget* selection = NewControl<QWidget>(BaseTsDetail, "pnlSelection");
  dbLckupAccountName = NewControl<TDBLookupComboBox>(selection, "dbLckupAccountName");
  dbLckupAccountName->SetListSource(&dsAccountList);
  dbLckupAccountName->SetKeyField("AccountNo");
  dbLckupAccountName->SetListField("AccountName");
  dbLckupAccountName->OnChange = [this] { dbLckupAccountNameClick(); };
  // Without mouse tracking Qt sends move events only while a button is held, and a plain hover
  // would not set the tool tip in eventFilter.
  dbLckupAccountName->setMouseTracking(true);
  dbLckupAccountName->installEventFilter(this);
  dbLckUpContactName = NewControl<TDBLookupComboBox>(selection, "dbLckUpContactName");
  dbLckUpContactName->SetListSource(&dm_.dsContacts);
  dbLckUpContactName->SetKeyField("ContactNo");
  dbLckUpContactName->SetListField("FullName");
  dbLckUpContactName->OnChange = [this] { dbLckUpContactNameClick(); };
  dbLckUpEmployeeName = NewControl<TDBLookupComboBox>(selection, "dbLckUpEmployeeName");
  dbLckUpEmployeeName->SetListSource(&dm_.dsEmployees);
  dbLckUpEmployeeName->SetKeyField("FullName");
  dbLckUpEmployeeName->SetListField("FullName");
  dbLckUpEmployeeName->OnChange = [this] { dbLckUpEmployeeNameClick(); };
  dbLckUpEmployeeName->setMouseTracking(true);
  dbLckUpEmployeeName->installEventFilter(this);
  cboPeriod = NewControl<QComboBox>(selection, "cboPeriod");
  cboPeriod->setEditable(true);
  cboPeriod->addItems({QStringLiteral("All"), QStringLiteral("Today"), QStringLiteral("Week")});
  cboPeriod->setCurrentIndex(-1);
  cboPeriod->setEditText(QStringLiteral("All"));
  // activated comes from the user's choice in the list and not from setEditText, so
  // ApplySelectedPeriod can reset the text without being called again.
  connect(cboPeriod, QOverload<int>::of(&QComboBox::activated), this,
          Guarded([this](int) { cboPeriodChange(); }));
  auto* grid = new QGridLayout(selection);
  grid->setContentsMargins(0, 0, 0, 0);
  const struct {
    const char* name;
    const char* caption;
    QWidget* control;
  } rows[] = {{"lblViewByAccount", "View By Account", dbLckupAccountName},
              {"lblViewByContact", "View By Contact", dbLckUpContactName},
              {"lblViewByEmployee", "View By Employee", dbLckUpEmployeeName},
              {"lblViewByPeriod", "View By Period", cboPeriod}};
  int column = 0;
  for (const auto& r : rows) {
    auto* label = NewControl<QLabel>(selection, r.name, QString::fromUtf8(r.caption));
    label->setBuddy(r.control);
    grid->addWidget(label, 0, column);
    grid->addWidget(r.control, 1, column);
    grid->setColumnStretch(column, r.control == cboPeriod ? 0 : 1);
    ++column;
  }

  // The priority key.
  auto* key = new QHBoxLayout;
  key->addWidget(
      NewControl<QLabel>(BaseTsDetail, "lblPriorityKey", QStringLiteral("Priority Key : ")));
  const struct {
    const char* letter;
    const char* word;
    const char* colour;
  } keys[] = {{"H =", "High", "red"}, {"M =", "Medium", "navy"}, {"L  = ", "Low", "teal"}};
  // The words use the colours of the priority cells: navy is the 0, 0, 0x80 and teal the 0, 0x80,
  // 0x80 of AllGridsDrawColumnCell, so a change belongs in both places.
  for (const auto& k : keys) {
    key->addWidget(new QLabel(QString::fromUtf8(k.letter), BaseTsDetail));
    auto* word = new QLabel(QString::fromUtf8(k.word), BaseTsDetail);
    word->setStyleSheet(QStringLiteral("color: %1").arg(QString::fromUtf8(k.colour)));
    key->addWidget(word);
  }
  key->addStretch(1);

  PageControl1 = NewControl<QTabWidget>(BaseTsDetail, "PageControl1");
  const struct {
    QWidget* TfrmToDoPending2::*page;
    const char* page_name;
    const char* caption;
    TDBGrid* TfrmToDoPending2::*grid;
    const char* grid_name;
  } tabs[] = {
      {&TfrmToDoPending2::tsAll, "tsAll", "All", &TfrmToDoPending2::GrdToDoPending,
       "GrdToDoPending"},
      {&TfrmToDoPending2::tsPhoneCalls, "tsPhoneCalls", "Phone Calls", &TfrmToDoPending2::DBGrid1,
       "DBGrid1"},
      {&TfrmToDoPending2::tsMeetings, "tsMeetings", "Meetings", &TfrmToDoPending2::DBGrid2,
       "DBGrid2"},
      {&TfrmToDoPending2::tsCollateral, "tsCollateral", "Sales Collateral",
       &TfrmToDoPending2::DBGrid3, "DBGrid3"},
      {&TfrmToDoPending2::tsQuotations, "tsQuotations", "Quotations", &TfrmToDoPending2::DBGrid4,
       "DBGrid4"},
      {&TfrmToDoPending2::tsSalesLeads, "tsSalesLeads", "Sales Leads", &TfrmToDoPending2::DBGrid5,
       "DBGrid5"},
      {&TfrmToDoPending2::tsOther, "tsOther", "Other", &TfrmToDoPending2::DBGrid6, "DBGrid6"}};
  for (const auto& t : tabs) {
    QWidget* page = NewControl<QWidget>(nullptr, t.page_name);
    this->*t.page = page;
    this->*t.grid = MakeGrid(page, t.grid_name);
    PageControl1->addTab(page, QString::fromUtf8(t.caption));
  }
  ShowTabGrid(tsAll);
  // Connected after the pages are added, because QTabWidget also emits currentChanged for the
  // first page; TabShown would then run before FormCreate has set the filters.
  connect(PageControl1, &QTabWidget::currentChanged, this,
          Guarded([this](int index) { TabShown(PageControl1->widget(index)); }));
  connect(BasePgeCtrl, &QTabWidget::currentChanged, this, Guarded([this](int index) {
            if (BasePgeCtrl->widget(index) == BaseTsDetail) BaseTsDetailShow();
          }));

  // The detail page: the selection, the key and the tabs in place of the base form's panel.
  auto* detail = static_cast<QVBoxLayout*>(BaseTsDetail->layout());
  pnlSubForm->hide();
  delete detail->takeAt(detail->count() - 1);  // the base page's closing stretch
  detail->addWidget(selection);
  detail->addLayout(key);
  detail->addWidget(PageControl1, 1);
  SetupProjectActivities();
}

// ---- Life cycle --------------------------------------------------------------------------------

void TfrmToDoPending2::SetupWindow() { resize(609, 375); }

void TfrmToDoPending2::FormCreate() {
  setProperty("HelpContext", 7000);
  resize(662, 478);
  // Until the first Reload the filter layers start from the data module's own text. Reload later
  // sets base_filter_ to kOpenItems, while detail_page_filter_ keeps this text for
  // BaseTsDetailShow.
  const std::string open_items = dm_.Checks().GetOpenToDoFilter();
  base_filter_ = open_items;
  type_filter_ = open_items;
  detail_page_filter_ = open_items;
  // The pending refresh would replace the list under the user while the window is open.
  pending_timer_was_enabled_ = dm_.PendingTimer.Enabled();
  dm_.PendingTimer.SetEnabled(false);
}

void TfrmToDoPending2::FormShow() {
  try {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->move(0, 0);
    ReadUserFullName();
    ChooseEmployee(user_full_name_);
    const int summary = BasePgeCtrl->indexOf(BaseTsSummary);
    if (summary >= 0) BasePgeCtrl->removeTab(summary);
    const std::string last =
        TRegIniFile().ReadString(kLastTabSection, kLastTabValue, "BaseTsDetail");
    // Stored text other than "ProjectActivities", and the default when nothing is stored, opens
    // the details page. FormClose writes the same two words.
    BasePgeCtrl->setCurrentWidget(last == "ProjectActivities" ? tsProjectActivities : BaseTsDetail);
  } catch (const std::exception&) {
    // The window shows all the same; the next activation fills it.
  }
}

void TfrmToDoPending2::FormActivate() {
  // A modal window over the In Tray (its item's details) and a dataset event waiting for the
  // server let the MDI area report activations: reloading cdsToDo then would pull the item from
  // under the dialog that is posting it.
  const TDataSetState state = dm_.cdsToDo.State();
  if (TdmDbiSoloDorvik::IsModalFormActive() || dm_.Rules().InDataSetEvent() || state == dsEdit ||
      state == dsInsert) {
    return;
  }
  try {
    ReadUserFullName();
    ChooseEmployee(user_full_name_);
    // Reload inside this call drops the filter, so TabShown at the end is needed to put the shown
    // tab's type and the period back.
    LoadEmployeeToDos(user_full_name_);
    ClearChoice(dbLckupAccountName);
    ClearChoice(dbLckUpContactName);
    TabShown(PageControl1->currentWidget());
  } catch (const std::exception&) {
    // The list keeps what it held.
  }
}

void TfrmToDoPending2::FormClose(TCloseAction& action) {
  // Another list in cdsToDo would stand for the user's own items elsewhere in the client.
  const Variant chosen = dbLckUpEmployeeName->KeyValue();
  // The employee key is null after an account or contact was picked, because those handlers clear
  // the box. In that case, or with another person chosen, the user's list is loaded again.
  if (chosen.IsNull() || chosen.AsString() != user_full_name_) LoadEmployeeToDos(user_full_name_);
  dm_.PendingTimer.SetEnabled(pending_timer_was_enabled_);
  TRegIniFile().WriteString(
      kLastTabSection, kLastTabValue,
      BasePgeCtrl->currentWidget() == tsProjectActivities ? "ProjectActivities" : "BaseTsDetail");
  TfrmBaseForm::FormClose(action);
}

void TfrmToDoPending2::BaseTsDetailShow() { ApplyFilter(detail_page_filter_); }

void TfrmToDoPending2::ReadUserFullName() { user_full_name_ = dm_.GetUserFullName(); }

// updating_ makes the box's own handler return at once, so marking a name does not reload the list
// and clear the other boxes. The flag is plain, not counted: such calls must not be nested.
void TfrmToDoPending2::ChooseEmployee(const std::string& full_name) {
  updating_ = true;
  dbLckUpEmployeeName->SetKeyValue(Variant(full_name));
  updating_ = false;
}

// Sets a null key under the same flag. For the employee box that null is what tells FormClose that
// cdsToDo may hold another list.
void TfrmToDoPending2::ClearChoice(TDBLookupComboBox* box) {
  updating_ = true;
  box->SetKeyValue(Variant());
  updating_ = false;
}

// ---- Lists and filters -------------------------------------------------------------------------

void TfrmToDoPending2::Reload(const std::string& sql) {
  // The old filter goes first, so that it cannot narrow the rows of the new query. type_filter_ is
  // left as it was, which dbLckUpEmployeeNameClick relies on to keep the tab's type.
  TRelayClientDataSet& todo = dm_.cdsToDo;
  todo.SetFiltered(false);
  todo.SetFilter("");
  base_filter_ = kOpenItems;
  if (todo.Active()) todo.Close();
  todo.SetSQL(sql);
  todo.Open();
}

// Ends with the filter in place, unlike the loads by contact and by employee, which leave the rows
// unfiltered for the caller.
void TfrmToDoPending2::LoadAccountToDos(const std::string& account_no) {
  Reload("Select * from ToDo where AccountNo = " + QuotedStr(account_no) + " And " + kOpenItems +
         kNotDeleted);
  ApplyActionTypeFilter("All");
}

void TfrmToDoPending2::LoadContactToDos(const std::string& contact_no) {
  Reload("Select * from ToDo where ContactNo = " + QuotedStr(contact_no) + " AND " + kOpenItems +
         kNotDeleted);
}

// QuotedStr doubles a quote inside the name, so O'Brien goes in as 'O''Brien' and the query stays
// whole.
void TfrmToDoPending2::LoadEmployeeToDos(const std::string& full_name) {
  Reload("Select * from ToDo where SendTo = " + QuotedStr(full_name) + " And " + kOpenItems +
         kNotDeleted);
}

void TfrmToDoPending2::ApplyFilter(const std::string& filter) {
  TRelayClientDataSet& todo = dm_.cdsToDo;
  // The grid reads the list once, when the new filter is in place.
  todo.DisableControls();
  try {
    todo.SetFiltered(false);
    todo.SetFilter(filter);
    todo.SetFiltered(true);
  } catch (const std::exception&) {
    // A filter the dataset cannot apply leaves the list as it is.
  }
  todo.EnableControls();
}

void TfrmToDoPending2::ShowTabGrid(QWidget* tab) {
  for (TDBGrid* grid : {GrdToDoPending, DBGrid1, DBGrid2, DBGrid3, DBGrid4, DBGrid5, DBGrid6}) {
    const bool shown = grid->parentWidget() == tab;
    if ((grid->DataSource() != nullptr) != shown) grid->SetDataSource(shown ? &dsToDo : nullptr);
  }
}

// Rebuilds type_filter_ from base_filter_, so types replace each other instead of adding up. On
// Meetings with Today the result is the open-items condition, then And ActionType = 'Meeting',
// then the date condition from ApplyPeriodFilter, which is not stored in type_filter_ and so can
// be changed on its own.
void TfrmToDoPending2::ApplyActionTypeFilter(const std::string& action_type) {
  type_filter_ = base_filter_;
  if (action_type != "All") type_filter_ += " And ActionType = " + QuotedStr(action_type);
  // Needed although the next call usually sets a filter again: the period box is editable, and
  // ApplyPeriodFilter returns early for text it does not know, which leaves this filter in force.
  ApplyFilter(type_filter_);
  ApplySelectedPeriod();
}

void TfrmToDoPending2::ApplySelectedPeriod() {
  std::string period = "All";
  if (cboPeriod->currentIndex() >= 0) {
    period = cboPeriod->currentText().toStdString();
  } else {
    cboPeriod->setEditText(QStringLiteral("All"));
  }
  ApplyPeriodFilter(period);
}

void TfrmToDoPending2::ApplyPeriodFilter(const std::string& period) {
  std::string condition;
  if (period == "All") {
    condition = "";
  } else if (period == "Today") {
    condition = " And DateEntered = " + QuotedStr(DateToStr(std::floor(Today())));
  } else if (period == "Week") {
    const auto [start, end] = WeekBounds(Today());
    condition = " And DateEntered > " + QuotedStr(DateToStr(start)) +
                " And DateEntered <= " + QuotedStr(DateToStr(end));
  } else {
    return;
  }
  ApplyFilter(type_filter_ + condition);
}

void TfrmToDoPending2::TabShown(QWidget* tab) {
  const int index = PageControl1->indexOf(tab);
  if (index < 0) return;
  ShowTabGrid(tab);
  ApplyActionTypeFilter(TabActionTypes()[static_cast<std::size_t>(index)]);
}

// ---- List choices ------------------------------------------------------------------------------

void TfrmToDoPending2::dbLckupAccountNameClick() {
  if (updating_) return;
  const Variant key = dbLckupAccountName->KeyValue();
  const std::string account_no = key.IsNull() ? std::string() : key.AsString();
  // The account's contacts are opened before the contact box refreshes its list below, so that it
  // offers the contacts of the picked account.
  dm_.Navigation().OpenContactsOfAccount(account_no);
  LoadAccountToDos(account_no);
  ClearChoice(dbLckUpEmployeeName);
  ClearChoice(dbLckUpContactName);
  dbLckUpContactName->RefreshList();
  ApplySelectedPeriod();
}

void TfrmToDoPending2::dbLckUpContactNameClick() {
  if (updating_) return;
  const Variant key = dbLckUpContactName->KeyValue();
  const std::string contact_no = key.IsNull() ? std::string() : key.AsString();
  TRelayClientDataSet& contacts = dm_.cdsContacts;
  std::string account_no;
  // The account number comes from the contact's own row; with the contacts closed or no match it
  // stays empty and is passed on like that.
  if (contacts.Active() && contacts.Locate("ContactNo", Variant(contact_no), 0)) {
    account_no = contacts.FieldByName("AccountNo").AsString();
  }
  dm_.Navigation().OpenAccountOfContact(account_no);
  LoadContactToDos(contact_no);
  ClearChoice(dbLckUpEmployeeName);
  // LoadContactToDos leaves the rows unfiltered, so the type and period layers are applied here.
  ApplyActionTypeFilter("All");
}

void TfrmToDoPending2::dbLckUpEmployeeNameClick() {
  if (updating_) return;
  const Variant key = dbLckUpEmployeeName->KeyValue();
  LoadEmployeeToDos(key.IsNull() ? std::string() : key.AsString());
  ClearChoice(dbLckupAccountName);
  ClearChoice(dbLckUpContactName);
  // The last shown tab's type stays in force on the new list.
  ApplyFilter(type_filter_);
  ApplySelectedPeriod();
}

void TfrmToDoPending2::cboPeriodChange() { ApplySelectedPeriod(); }

bool TfrmToDoPending2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    if (auto* box = qobject_cast<TDBLookupComboBox*>(watched)) {
      // Gives the whole name as a tool tip, for a box too narrow to show it. The event still goes
      // on to the base filter, so the box works as usual.
      if (!box->currentText().isEmpty()) box->setToolTip(box->currentText());
    }
  }
  return TfrmBaseForm::eventFilter(watched, event);
}

// ---- Items -------------------------------------------------------------------------------------

void TfrmToDoPending2::AllGridsDoubleClick() {
  TRelayClientDataSet& todo = dm_.cdsToDo;
  if (!todo.Active() || todo.IsEmpty()) return;
  ShowPendingDetails();
}

void TfrmToDoPending2::ShowPendingDetails() {
  // The dialog is freed when this returns, ahead of its owner. While it is modal, FormActivate
  // does not reload the list under it.
  std::unique_ptr<TForm> details(CreateFormOfClass("TfrmToDoPendingDetails", this));
  details->ShowModal();
}

void TfrmToDoPending2::AllGridsDrawColumnCell(TDrawColumnCellArgs& cell) {
  if ((cell.State & gdSelected) != 0) return;
  TDataSet* dataset = dsToDo.DataSet();
  if (dataset == nullptr || !dataset->Active() || dataset->IsEmpty()) return;
  TField* date = dataset->FindField("DateEntered");
  // Overdue means dated before today: an item of yesterday turns red, one dated today does not.
  if (date != nullptr && !date->IsNull() && date->AsDateTime() < std::floor(Today())) {
    cell.Style.Color = QColor(Qt::red);
    cell.Style.FontColor = QColor(Qt::white);
  }
  // Column 4 is Priority, by the order in MakeGrid. Its colour is set after the overdue red and so
  // replaces it there: an overdue M item has a navy priority cell in a red row.
  if (cell.DataCol != 4) return;
  TField* priority = dataset->FindField("PriorityUnit");
  const std::string value = priority != nullptr ? priority->AsString() : std::string();
  if (value == "H") {
    cell.Style.Color = QColor(Qt::red);
  } else if (value == "M") {
    cell.Style.Color = QColor(0, 0, 0x80);
  } else if (value == "L") {
    cell.Style.Color = QColor(0, 0x80, 0x80);
  }
  cell.Style.FontColor = QColor(Qt::white);
}

// ---- Base-form operations ----------------------------------------------------------------------

void TfrmToDoPending2::ExportUploadHtml() { HtmlUploadNotAvailable(); }

// This window lists and opens items but creates none, so the request is answered with a message
// and false.
bool TfrmToDoPending2::NewRecord() {
  Inform("To add another item you must use the ToDo module");
  return false;
}

// Items are edited in their own dialogs and not in this window, so there is nothing to drop here;
// SaveRecord answers true for the same reason.
bool TfrmToDoPending2::CancelEdit() { return true; }

bool TfrmToDoPending2::DeleteRecord() {
  dm_.Deletions().DeleteCurrentToDo();
  return true;
}

bool TfrmToDoPending2::SaveRecord() { return true; }

}  // namespace dorvik
