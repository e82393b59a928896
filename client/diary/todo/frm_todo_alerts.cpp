/*
 * Builds three dialogs over the datasets of the shared data module: one for due alarms, one for
 * items received from others and one that shows counts of open work. The first two bind their
 * controls to a dataset through a TDataSource, change a flag on the current row, then close and
 * reopen the dataset to see whether rows remain. The third binds nothing; it borrows the filter of
 * cdsToDo to count rows and must put that filter back, because the dataset is shared. Work starts
 * from button handlers, a show event and an event filter.
 */
#include "client/diary/todo/frm_todo_alerts.h"

#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/diary/calendar/todo_controls.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// TDateTime counts in days, so one second is 1/86400 of a day; 270 of them make 0.003125 day.
constexpr double kSecond = 1.0 / 86400.0;

// Serves both row-based windows, which each have a Notes field. The buddy link ties the label to
// the memo for keyboard access.
TDBMemo* ShownMemo(QWidget* parent, QFormLayout* form, const char* label, TDataSource* source) {
  auto* memo = NewBoundMemo(parent, "memNotes", source, "Notes");
  memo->setMinimumHeight(70);
  auto* text = new QLabel(label, parent);
  text->setBuddy(memo);
  form->addRow(text, memo);
  return memo;
}

}  // namespace

// ---- TfrmToDoPendingAlarm ---------------------------------------------------------------------

TfrmToDoPendingAlarm::TfrmToDoPendingAlarm(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmToDoPendingAlarm");
  SetCaption("Pending Alarm");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dsToDoAlarmTable.SetDataSet(&dm_.cdsToDoAlarmTable);
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  auto* form = new QFormLayout;
  TDataSource* s = &dsToDoAlarmTable;
  txtReference = AddShownEdit(area, form, "Reference", "txtReference", s, "Reference");
  txtAccountName = AddShownEdit(area, form, "Account", "txtAccountName", s, "AccountName");
  txtContactName = AddShownEdit(area, form, "Contact", "txtContactName", s, "ContactName");
  txtTimeEntered = AddShownEdit(area, form, "Event Time", "txtTimeEntered", s, "TimeEntered");
  memNotes = ShownMemo(area, form, "Notes", s);
  column->addLayout(form);
  auto* buttons = new QHBoxLayout;
  DBNavigator1 = NewControl<TDBNavigator>(area, "DBNavigator1");
  DBNavigator1->SetDataSource(s);
  // Only moving between rows is offered, since the buttons of this window act on whichever row is
  // current.
  DBNavigator1->SetVisibleButtons({nbPrior, nbNext});
  DBNavigator1->setToolTip("Scroll through Alarm events if more than one exists");
  DBNavigator1->SetHints({"", "Scroll through Alarm events if more than one exists",
                          "Scroll through Alarm events if more than one exists"});
  buttons->addWidget(DBNavigator1);
  buttons->addStretch();
  cmdViewEvent = NewControl<TButton>(area, "cmdViewEvent", "View Event");
  cmdViewEvent->SetIconName("document-open");
  cmdViewEvent->OnClick = [this] { ViewEvent(); };
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  // Enter therefore dismisses the current alarm, just as a click on Close does.
  cmdClose->SetDefault(true);
  cmdClose->SetIconName("window-close");
  cmdClose->OnClick = [this] { DismissAlarm(); };
  buttons->addWidget(cmdViewEvent);
  buttons->addWidget(cmdClose);
  column->addLayout(buttons);
  resize(420, 300);
}

TfrmToDoPendingAlarm::~TfrmToDoPendingAlarm() = default;

void TfrmToDoPendingAlarm::ViewEvent() {
  TRelayClientDataSet& alarms = dm_.cdsToDoAlarmTable;
  // An inactive or empty alarm set gives an empty id, which the test below treats like an item
  // that can't be located.
  const std::string id =
      alarms.Active() && !alarms.IsEmpty() ? alarms.FieldByName("ToDoId").AsString() : "";
  TRelayClientDataSet& todo = dm_.cdsToDo;
  if (id.empty() || !todo.Active() || !todo.Locate("ToDoId", Variant(id), 0)) {
    MessageBox("Unable to locate this record in the To Do table", kDorvik, TMsgIcon::Information);
  } else if (TForm* open = FindFormOfClass("TfrmToDoPendingDetails")) {
    // A details window that already exists is brought to the front rather than doubled. This path
    // does not wait for the user, whereas the modal one below does.
    open->Show();
    open->raise();
    open->activateWindow();
  } else {
    std::unique_ptr<TForm> details(CreateFormOfClass("TfrmToDoPendingDetails", nullptr));
    details->ShowModal();
  }
  // Created only after the modal window has returned, so the hourglass covers just the dismissal
  // and its query.
  TCursorGuard hourglass(TCursor::crHourGlass);
  DismissAlarm();
}

// Clears the flag on the current row, then runs the query again with new times. rows_left is
// assigned last, so an exception at an earlier step leaves it false and the window closes.
void TfrmToDoPendingAlarm::DismissAlarm() {
  TRelayClientDataSet& alarms = dm_.cdsToDoAlarmTable;
  bool rows_left = false;
  try {
    if (alarms.Active() && !alarms.IsEmpty()) {
      alarms.Edit();
      alarms.FieldByName("Alarm").SetAsBoolean(false);
      alarms.Post();
    }
    alarms.Close();
    const TDateTime now = Now();
    // The parameters are set while the dataset is closed, so that Open runs with the new window.
    // At 10:00:00 it reaches to 10:04:30.
    alarms.Params().ParamByName("CurrentDateTime").SetAsDateTime(now);
    alarms.Params().ParamByName("BeforeTime").SetAsDateTime(now + 270 * kSecond);
    alarms.Open();
    rows_left = !alarms.IsEmpty();
  } catch (const std::exception&) {
    // A dismissal that fails leaves the alarm for the next check.
    if (alarms.State() == dsEdit) alarms.Cancel();
  }
  if (!rows_left) {
    SetModalResult(mrOk);
    Close();
  }
}

// ---- TfrmToDoIncoming -------------------------------------------------------------------------

TfrmToDoIncoming::TfrmToDoIncoming(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmToDoIncoming");
  SetCaption("Incoming To Do Alert");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // Removes the title bar's close button, to match CloseQuery, which refuses to close before done_
  // is set.
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  dsToDoIncoming.SetDataSet(&dm_.cdsToDoIncoming);
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  lblMessage = NewControl<QLabel>(
      area, "lblMessage",
      "The following item has been sent to you, and is now accessable from your Pending Tray. "
      "Please press the OK button to accept receipt and to close the Alert.");
  lblMessage->setWordWrap(true);
  column->addWidget(lblMessage);
  auto* form = new QFormLayout;
  TDataSource* s = &dsToDoIncoming;
  txtCreatedBy = AddShownEdit(area, form, "Senders Name", "txtCreatedBy", s, "CreatedBy");
  txtReference = AddShownEdit(area, form, "Reference", "txtReference", s, "Reference");
  memNotes = ShownMemo(area, form, "Notes", s);
  column->addLayout(form);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetIconName("dialog-ok");
  cmdOK->OnClick = [this] { AcknowledgeIncoming(); };
  buttons->addWidget(cmdOK);
  column->addLayout(buttons);
  resize(420, 300);
}

TfrmToDoIncoming::~TfrmToDoIncoming() = default;

// Handles one item for each press of OK. With three items waiting, the first two presses leave the
// window open on what remains and the third closes it, provided nothing new has arrived.
void TfrmToDoIncoming::AcknowledgeIncoming() {
  TRelayClientDataSet& incoming = dm_.cdsToDoIncoming;
  if (incoming.Active() && !incoming.IsEmpty()) {
    incoming.Edit();
    incoming.FieldByName("Received").SetAsBoolean(true);
    incoming.Post();
    // The change is sent before the dataset is closed and queried again, so that the new result
    // can leave out the acknowledged item.
    incoming.ApplyUpdates();
  }
  incoming.Close();
  incoming.Open();
  if (incoming.IsEmpty()) {
    // Must be set before Close, because CloseQuery turns the request down while it is false.
    done_ = true;
    SetModalResult(mrOk);
    Close();
  }
}

bool TfrmToDoIncoming::CloseQuery() {
  // Only OK ends the alert: an unacknowledged item would come back at once.
  if (!done_) return false;
  return TForm::CloseQuery();
}

// ---- TfrmActionsOutstanding -------------------------------------------------------------------

TfrmActionsOutstanding::TfrmActionsOutstanding(QWidget* owner)
    : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmActionsOutstanding");
  SetCaption("Outstanding Actions/Activities");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // Remembered before any count touches the filter. Both the text and the on/off state are kept,
  // since counting overwrites both.
  kept_filter_ = dm_.cdsToDo.Filter();
  kept_filtered_ = dm_.cdsToDo.Filtered();
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  auto* grid = new QGridLayout;
  int row = 0;
  // Adds one caption and value pair to the grid. Both widgets go in the same row, as row is
  // advanced only by the second addWidget. Passing caption_label also makes the caption clickable
  // through eventFilter.
  auto line = [&](const char* caption, const char* name, QLabel** caption_label = nullptr) {
    auto* text = new QLabel(caption, area);
    auto* value = NewControl<QLabel>(area, name, "0");
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setMinimumWidth(50);
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
    grid->addWidget(text, row, 0);
    grid->addWidget(value, row++, 1);
    if (caption_label != nullptr) {
      *caption_label = text;
      text->setCursor(Qt::PointingHandCursor);
      text->installEventFilter(this);
    }
    return value;
  };
  lblTotalActions = line("Total Actions Outstanding", "lblTotalActions", &lblTotalActionsCaption);
  lblTotalActionsCaption->setObjectName("lblTotalActionsCaption");
  lblPhoneCalls = line("Total Telephone Call Actions", "lblPhoneCalls");
  lblMeetings = line("Total Meeting Actions", "lblMeetings");
  lblCollateral = line("Total Collateral Actions", "lblCollateral");
  lblQuotations = line("Total Quotation Actions", "lblQuotations");
  lblSalesLeads = line("Total Sales Lead Actions", "lblSalesLeads");
  lblOtherActions = line("Total Other Actions", "lblOtherActions");
  lblTotalActivities =
      line("Total Activities Outstanding", "lblTotalActivities", &lblTotalActivitiesCaption);
  lblTotalActivitiesCaption->setObjectName("lblTotalActivitiesCaption");
  column->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  // Escape takes the same route as OK, so the filter is restored there too.
  cmdOK->SetCancel(true);
  cmdOK->SetIconName("dialog-ok");
  cmdOK->OnClick = [this] { RestoreAndClose(); };
  buttons->addWidget(cmdOK);
  column->addLayout(buttons);
  resize(330, 260);
}

// Covers a window that ends without OK, such as one closed from its title bar.
TfrmActionsOutstanding::~TfrmActionsOutstanding() { Restore(); }

// Leaves its filter in place on cdsToDo, so the caller has to restore afterwards. A closed dataset
// or a rejected filter counts as 0.
int TfrmActionsOutstanding::CountUnder(const std::string& filter) {
  TRelayClientDataSet& todo = dm_.cdsToDo;
  try {
    todo.SetFilter(filter);
    todo.SetFiltered(true);
    return todo.Active() ? todo.RecordCount() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

void TfrmActionsOutstanding::FillCounts() {
  // Read at show time because the property can only be set once the window exists. Without it,
  // ActivityCount keeps its present value.
  const QVariant handed = property("ProjectActivityCount");
  if (handed.isValid()) ActivityCount = handed.toInt();
  const int total = CountUnder(kept_filter_);
  int typed = 0;
  const struct {
    QLabel* label;
    const char* code;
  } kinds[] = {{lblPhoneCalls, "PhoneCall"},
               {lblMeetings, "Meeting"},
               {lblCollateral, "Collateral"},
               {lblQuotations, "Quotation"},
               {lblSalesLeads, "SalesLead"}};
  for (const auto& kind : kinds) {
    const std::string type = "ActionType = " + QuotedStr(kind.code);
    // With no remembered filter the type condition stands alone, for example ActionType =
    // 'Meeting', as a leading AND would not parse.
    const int count = CountUnder(kept_filter_.empty() ? type : kept_filter_ + " AND " + type);
    typed += count;
    kind.label->setNum(count);
  }
  lblTotalActions->setNum(total);
  // Other is what the five listed types leave over: with a total of 12 and typed counts of 3, 2,
  // 1, 0 and 1, it shows 5.
  lblOtherActions->setNum(total - typed);
  lblTotalActivities->setNum(ActivityCount);
  Restore();
  // Restore has just set the flag; clearing it lets the later call from OK or the destructor run
  // again.
  restored_ = false;
}

void TfrmActionsOutstanding::Restore() {
  // The destructor can run after the data module has gone or been replaced, and dm_ must not be
  // touched then.
  if (restored_ || dmDbiSoloDorvik() != &dm_) return;
  restored_ = true;
  try {
    dm_.cdsToDo.SetFilter(kept_filter_);
    // Exceptions are swallowed because this also runs from the destructor, where one that escaped
    // would end the program.
    dm_.cdsToDo.SetFiltered(kept_filtered_);
  } catch (const std::exception&) {
  }
}

void TfrmActionsOutstanding::RestoreAndClose() {
  Restore();
  SetModalResult(mrOk);
  Close();
}

void TfrmActionsOutstanding::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  FillCounts();
}

bool TfrmActionsOutstanding::eventFilter(QObject* watched, QEvent* event) {
  // QLabel has no click signal, so the release of a mouse button on either total's caption stands
  // in for one and acts like OK.
  if (event->type() == QEvent::MouseButtonRelease &&
      (watched == lblTotalActionsCaption || watched == lblTotalActivitiesCaption)) {
    RestoreAndClose();
    return true;
  }
  return TForm::eventFilter(watched, event);
}

}  // namespace dorvik
