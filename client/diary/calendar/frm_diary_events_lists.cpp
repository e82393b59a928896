/*
 * Builds three small windows over diary rows, the first and last of them bound to the data
 * module's one shared cdsDiary. The constructors lay out the controls. What depends on the
 * opener's values or on the current row waits for FormShow, which runs when the window is shown.
 * The day list filters that shared dataset while it is open and removes the filter on closing, and
 * passes edits and deletions to the diary window. The chooser hands back a ReminderID, and the
 * event view only displays.
 */
#include "client/diary/calendar/frm_diary_events_lists.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_form_helpers.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/diary/calendar/diary_identity.h"
#include "client/diary/calendar/frm_main_diary.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// The constructor loads the grid's columns under this name and DoClose saves them under it, so the
// two must stay the same or the user's layout is not found again.
constexpr const char* kViewDiaryEventsLayout = "frmViewDiaryEvents";

// Filtering goes off before the text is cleared, so the text never changes while it is in force.
// Afterwards cdsDiary is unfiltered, whatever filter it had before this window opened.
void SwitchFilterOff(TDataSet& diary) {
  diary.SetFiltered(false);
  diary.SetFilter("");
}

}  // namespace

// ---- TfrmDiaryDaysEvents --------------------------------------------------------------------

TfrmDiaryDaysEvents::TfrmDiaryDaysEvents(QWidget* owner)
    : TDiaryDaysEventsWindow(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmDiaryDaysEvents");
  SetCaption("Days Events");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dsDiary.SetDataSet(&dm_.cdsDiary);
  DbGrdDaysEvents = NewControl<TDBGrid>(ClientArea(), "DbGrdDaysEvents");
  // Several rows can be marked here, which is why cmdDeleteClick has to check that exactly one is.
  DbGrdDaysEvents->SetOptions(
      (DbGrdDaysEvents->Options() | dgRowSelect | dgMultiSelect | dgAlwaysShowSelection) &
      ~dgEditing);
  DbGrdDaysEvents->SetReadOnly(true);
  const struct {
    const char* field;
    const char* title;
    int width;
  } columns[] = {{"StartDate", "Start Date", 80},
                 {"StartTime", "Start Time", 64},
                 {"Title", "Title", 230},
                 {"Reminder", "Reminder", 54},
                 {"Duration", "Duration", 64}};
  for (const auto& c : columns) DbGrdDaysEvents->Columns().Add(c.field, c.title, c.width);
  DbGrdDaysEvents->SetDataSource(&dsDiary);
  cmdViewEvent = NewControl<TButton>(ClientArea(), "cmdViewEvent", "View event...");
  cmdViewEvent->SetDefault(true);
  cmdClose = NewControl<TButton>(ClientArea(), "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);
  cmdDelete = NewControl<TButton>(ClientArea(), "cmdDelete", "Delete Event");
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(DbGrdDaysEvents, 1);
  layout->addLayout(ButtonRow({cmdViewEvent, cmdDelete, cmdClose}));
  cmdViewEvent->OnClick = [this] { EditSelectedEvent(); };
  DbGrdDaysEvents->OnDblClick = [this] { EditSelectedEvent(); };
  cmdDelete->OnClick = [this] { cmdDeleteClick(); };
  // Filtering waits for the show event because the opener sets SelectedDate, AllFromDate,
  // DeleteDisabled and Diary only after the constructor has run.
  OnShow = [this] { FormShow(); };
  resize(560, 320);
}

void TfrmDiaryDaysEvents::FormShow() {
  if (DeleteDisabled) cmdDelete->setEnabled(false);
  TRelayClientDataSet& diary = dm_.cdsDiary;
  try {
    SwitchFilterOff(diary);
    // With AllFromDate and a day-first short date this gives, for example, RecordState <> 'Deleted
    // Record' AND StartDate >= '17/05/2004'; without it the comparison is "=" and one day is
    // listed. Rows marked as deleted stay in the dataset, so they have to be filtered out here.
    diary.SetFilter("RecordState <> " + QuotedStr("Deleted Record") + " AND StartDate " +
                    (AllFromDate ? ">= " : "= ") + QuotedStr(DateToStr(SelectedDate)));
    diary.SetFiltered(true);
    diary.SortOnFields("StartDate;StartTime");
  } catch (const std::exception&) {
    // The list then shows what the dataset holds; nothing is changed by showing it.
  }
}

// cdsDiary is shared, so the filter must not outlive this window: the diary window would otherwise
// reload from the listed days only and lose sight of the rest.
void TfrmDiaryDaysEvents::DoClose(TCloseAction& action) {
  SwitchFilterOff(dm_.cdsDiary);
  TForm::DoClose(action);
}

void TfrmDiaryDaysEvents::EditSelectedEvent() {
  TDataSet& diary = dm_.cdsDiary;
  if (Diary == nullptr || !diary.Active() || diary.IsEmpty()) return;
  const std::string identity = diary.FieldByName("ReminderID").AsString();
  // The editor is opened by an index into the diary window's AppointmentList, not by dataset row.
  // The row's ReminderID is therefore turned into its start, and the start into the index.
  const int appointment = Diary->AppointmentList.IndexOfStart(Diary->StartFromReminderID(identity));
  // The window reloads after the list has closed: a reload now would read the filtered rows.
  Diary->EditDiaryRow(appointment, false);
}

void TfrmDiaryDaysEvents::cmdDeleteClick() {
  if (DeleteDisabled || Diary == nullptr) return;
  TDataSet* diary = DbGrdDaysEvents->DataSet();
  TBookmarkList& selected = DbGrdDaysEvents->SelectedRows();
  // With no row or several rows marked, the list closes without asking and nothing is deleted.
  if (diary == nullptr || selected.Count() != 1) {
    SetModalResult(mrCancel);
    return;
  }
  if (MessageBox("Are you sure you want to delete this record ?", kDorvik, TMsgIcon::Question,
                 TMsgButtons::YesNoCancel) == mrYes) {
    try {
      // DeleteDiaryRow takes no argument, so the marked row has to be made the current one first.
      // EventDeleted is set only when the call reports success; a thrown error is shown and leaves
      // it unchanged.
      diary->GotoBookmark(selected[0]);
      if (Diary->DeleteDiaryRow()) EventDeleted = true;
    } catch (const std::exception& error) {
      MessageBox(error.what(), kDorvik, TMsgIcon::Information);
    }
  }
  // The list closes after any answer, and with mrCancel even when a row was deleted. The opener
  // must look at EventDeleted, not at the modal result, to learn whether the diary changed.
  SetModalResult(mrCancel);
}

// ---- TfrmViewDiaryEvents --------------------------------------------------------------------

TfrmViewDiaryEvents::TfrmViewDiaryEvents(QWidget* owner) : TForm(owner) {
  SetName("frmViewDiaryEvents");
  SetCaption("Diary Events");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dbGrdDiaryEvents = NewControl<TDBGrid>(ClientArea(), "dbGrdDiaryEvents");
  dbGrdDiaryEvents->SetOptions((dbGrdDiaryEvents->Options() | dgRowSelect) & ~dgEditing);
  dbGrdDiaryEvents->SetReadOnly(true);
  const struct {
    const char* field;
    const char* title;
    int width;
  } columns[] = {{"StartDate", "Start Date", 80}, {"StartTime", "Start Time", 64},
                 {"Title", "Title", 200},         {"AccountName", "Account", 140},
                 {"ContactName", "Contact", 120}, {"Duration", "Duration", 64}};
  for (const auto& c : columns) dbGrdDiaryEvents->Columns().Add(c.field, c.title, c.width);
  dbNavDiaryEvents = NewControl<TDBNavigator>(ClientArea(), "dbNavDiaryEvents");
  dbNavDiaryEvents->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast});
  cmdSelect = NewControl<TButton>(ClientArea(), "cmdSelect", "Select");
  cmdSelect->SetDefault(true);
  cmdClose = NewControl<TButton>(ClientArea(), "cmdClose", "Close");
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->addWidget(dbGrdDiaryEvents, 1);
  QHBoxLayout* bottom = ButtonRow({cmdSelect, cmdClose});
  bottom->insertWidget(0, dbNavDiaryEvents);
  layout->addLayout(bottom);
  cmdSelect->OnClick = [this] { cmdSelectClick(); };
  dbGrdDiaryEvents->OnDblClick = [this] { cmdSelectClick(); };
  // Loaded after the columns have been added, so that the saved layout finds columns to apply to.
  LoadNamedGridLayout(*dbGrdDiaryEvents, kViewDiaryEventsLayout);
  resize(640, 320);
}

void TfrmViewDiaryEvents::cmdSelectClick() {
  TDataSet* list = dbGrdDiaryEvents->DataSet();
  // Counted through the caller's filter: a filtered-out row is not there to choose.
  if (list == nullptr || !list->Active() || list->IsEmpty()) return;
  // The identity is handed back twice, as a member and as a dynamic property, so an opener that
  // made the window by name can read it without knowing this class. Both are set before mrOk ends
  // the dialog.
  ReminderID = list->FieldByName("ReminderID").AsString();
  setProperty("ReminderID", QString::fromStdString(ReminderID));
  SetModalResult(mrOk);
}

// The columns are saved on every close through here, whether a row was chosen or not.
void TfrmViewDiaryEvents::DoClose(TCloseAction& action) {
  TForm::DoClose(action);
  SaveNamedGridLayout(*dbGrdDiaryEvents, kViewDiaryEventsLayout);
}

// ---- TfrmViewDiaryEventMainProg -------------------------------------------------------------

TfrmViewDiaryEventMainProg::TfrmViewDiaryEventMainProg(QWidget* owner) : TForm(owner) {
  SetName("frmViewDiaryEventMainProg");
  SetCaption("Diary Event");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  dsDiary.SetDataSet(&dmDbiSoloDorvik()->cdsDiary);
  QWidget* area = ClientArea();
  // Makes a read-only edit bound to one field of the current row. The account and contact boxes
  // are made this way as well, so they are plain edits despite the "cbo" in their names.
  auto bound = [this, area](const char* name, const char* field) {
    auto* edit = NewControl<TDBEdit>(area, name);
    edit->SetDataSource(&dsDiary);
    edit->SetDataField(field);
    edit->SetReadOnly(true);
    return edit;
  };
  txtTitle = bound("txtTitle", "Title");
  txtStartDate = bound("txtStartDate", "StartDate");
  txtStartTime = bound("txtStartTime", "StartTime");
  cboDBAccountName = bound("cboDBAccountName", "AccountName");
  cboDBContactName = bound("cboDBContactName", "ContactName");
  memNotes = NewControl<TDBMemo>(area, "memNotes");
  memNotes->SetDataSource(&dsDiary);
  memNotes->SetDataField("Notes");
  memNotes->SetReadOnly(true);
  chkReminder = NewControl<TDBCheckBox>(area, "chkReminder");
  chkReminder->setText("Activate Reminder");
  chkReminder->SetDataSource(&dsDiary);
  chkReminder->SetDataField("Reminder");
  chkReminder->setEnabled(false);
  txtReminderMinutes = NewControl<QLineEdit>(area, "txtReminderMinutes");
  txtReminderMinutes->setReadOnly(true);
  auto* types = NewControl<QGroupBox>(area, "grpEventType", "Event Type");
  auto* type_row = new QHBoxLayout(types);
  rdoAlarm = NewControl<QRadioButton>(types, "rdoAlarm", "Activity");
  rdoMeeting = NewControl<QRadioButton>(types, "rdoMeeting", "Meeting");
  rdoMailReminder = NewControl<QRadioButton>(types, "rdoMailReminder", "Post / EMail");
  for (QRadioButton* b : {rdoAlarm, rdoMeeting, rdoMailReminder}) type_row->addWidget(b);
  // Disabling the group box disables its three buttons with it, so the user cannot change the
  // type, while FormShow can still check one from code.
  types->setEnabled(false);
  auto* duration = NewControl<QGroupBox>(area, "grpDuration", "Event Duration");
  auto* duration_row = new QHBoxLayout(duration);
  txtHours = NewControl<QLineEdit>(duration, "txtHours");
  txtMins = NewControl<QLineEdit>(duration, "txtMins");
  for (QLineEdit* e : {txtHours, txtMins}) e->setReadOnly(true);
  duration_row->addWidget(NewControl<QLabel>(duration, "lblHours", "Hours"));
  duration_row->addWidget(txtHours);
  duration_row->addWidget(NewControl<QLabel>(duration, "lblMins", "Mins"));
  duration_row->addWidget(txtMins);
  cmdOk = NewControl<TButton>(area, "cmdOk", "Ok");
  cmdOk->setVisible(false);
  cmdClose = NewControl<TButton>(area, "cmdClose", "Close");
  cmdClose->SetDefault(true);
  cmdClose->SetCancel(true);
  cmdClose->SetModalResult(mrCancel);

  auto* grid = new QGridLayout(area);
  int row = 0;
  // Puts a label and its control on the current grid row and moves `row` on by one. The counter is
  // captured by reference, so these calls and the direct addWidget calls below share it, and their
  // order is the order on screen.
  auto labelled = [&](const char* name, const char* text, QWidget* w) {
    auto* label = NewControl<QLabel>(area, name, text);
    label->setBuddy(w);
    grid->addWidget(label, row, 0);
    grid->addWidget(w, row++, 1, 1, 3);
  };
  labelled("lblTitle", "Event Title", txtTitle);
  labelled("lblStartDate", "Event Start Date", txtStartDate);
  labelled("lblStartTime", "Event Start Time", txtStartTime);
  labelled("lblAccountName", "Account Name", cboDBAccountName);
  labelled("lblContactName", "Contact Name", cboDBContactName);
  grid->addWidget(types, row++, 0, 1, 4);
  // `row` is not advanced here because the reminder block goes beside the duration: the five
  // labelled fields take rows 0 to 4, the event type 5, duration and reminder 6, the notes 7 and
  // the buttons 8.
  grid->addWidget(duration, row, 0, 1, 2);
  auto* reminder = new QVBoxLayout;
  reminder->addWidget(chkReminder);
  reminder->addWidget(
      NewControl<QLabel>(area, "lblReminderMinutes", "Time In Minutes Before Reminder Is Shown"));
  reminder->addWidget(txtReminderMinutes);
  grid->addLayout(reminder, row++, 2, 1, 2);
  labelled("lblNotes", "Notes", memNotes);
  grid->addLayout(ButtonRow({cmdOk, cmdClose}), row, 0, 1, 4);
  OnShow = [this] { FormShow(); };
  resize(480, 480);
}

// Fills the controls that are not bound to a field. They are set once, when the window is shown,
// and do not follow a later move to another row as the bound ones do. With no current row they
// stay blank and no event type is checked.
void TfrmViewDiaryEventMainProg::FormShow() {
  TDataSet& diary = *dsDiary.DataSet();
  if (!diary.Active() || diary.IsEmpty()) return;
  const int duration = diary.FieldByName("Duration").AsInteger();
  // Duration is held in minutes: 150 shows as 2 hours and 30 minutes.
  txtHours->setText(QString::number(duration / 60));
  txtMins->setText(QString::number(duration % 60));
  // 1 is a meeting and 2 is post or e-mail; any other value, 0 included, shows as an activity.
  const int type = diary.FieldByName("ImageIndex").AsInteger();
  (type == 1 ? rdoMeeting : type == 2 ? rdoMailReminder : rdoAlarm)->setChecked(true);
  txtReminderMinutes->setText(
      QString::fromStdString(diary.FieldByName("ReminderMinutes").AsString()));
}

}  // namespace dorvik
