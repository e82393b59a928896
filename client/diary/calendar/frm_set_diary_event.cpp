/*
 * Edits the current row of the shared diary dataset in a modal dialog. Most fields are bound
 * straight to the row, while the duration, the reminder minutes and the event type are plain
 * controls, loaded when the form is shown and written back on OK. The caller brings the dataset to
 * the right row and sets the values to show before opening the form. OK leaves the changes in the
 * row without posting, so the caller must post or cancel afterwards. The small number field with
 * arrows defined here also serves the dialog for ongoing events.
 */
#include "client/diary/calendar/frm_set_diary_event.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_picks.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/diary/calendar/diary_identity.h"
#include "client/diary/calendar/todo_controls.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

void Say(const std::string& text) { MessageBox(text, kDorvikDiary, TMsgIcon::Information); }

bool IsWhole(const std::string& text, int& value) { return TryStrToInt(text, value); }

QLabel* LabelFor(QWidget* parent, const char* name, const char* text, QWidget* buddy) {
  auto* label = NewControl<QLabel>(parent, name, text);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

// ---- TUpDownEdit ----------------------------------------------------------------------------

TUpDownEdit::TUpDownEdit(int min, int max, int step, QWidget* parent)
    : QWidget(parent), min_(min), max_(max), step_(step) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  edit_ = new QLineEdit(this);
  edit_->setMaximumWidth(60);
  // Key presses in the inner edit pass through this widget's eventFilter first, which is how the
  // Up and Down keys come to work like the buttons.
  edit_->installEventFilter(this);
  auto* up = new QToolButton(this);
  up->setArrowType(Qt::UpArrow);
  auto* down = new QToolButton(this);
  down->setArrowType(Qt::DownArrow);
  row->addWidget(edit_);
  row->addWidget(up);
  row->addWidget(down);
  // Takes up the spare width, so the arrows stay next to the edit.
  row->addStretch();
  connect(up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
}

// Moves the number by one step and keeps it within the limits. Text that is not a number counts as
// 0. With limits 0 to 60 and a step of 15, 50 goes up to 60 rather than 65. Typed text is not
// limited until a step is made.
void TUpDownEdit::Step(int direction) {
  int value = StrToIntDef(Text(), 0);
  value = std::clamp(value + direction * step_, min_, max_);
  SetText(std::to_string(value));
}

bool TUpDownEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? 1 : -1);
      // Reports the key as handled, so the line edit does not act on it as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- TfrmSetDiaryEvent ----------------------------------------------------------------------

TfrmSetDiaryEvent::TfrmSetDiaryEvent(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmSetDiaryEvent");
  SetCaption("Diary Event");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // Every bound control created in SetupControls refers to this source.
  dsDiary.SetDataSet(&dm_.cdsDiary);
  SetupControls();
  // Stays true until LockForMeeting is called; cmdOKClick and the date field's key check both
  // depend on it.
  ChangesAllowed = true;
  // The values to show are read at this point and not in the constructor, so the caller can set
  // DurationToShow and ReminderMinutesToShow between creating the form and showing it.
  OnShow = [this] { FormShow(); };
}

TfrmSetDiaryEvent::~TfrmSetDiaryEvent() = default;

// Builds the form from top to bottom on a four-column grid and binds controls to the diary row.
// The duration, reminder minutes and event type have no binding, so a change to them must be
// matched in FormShow and cmdOKClick.
void TfrmSetDiaryEvent::SetupControls() {
  QWidget* area = ClientArea();
  auto* grid = new QGridLayout(area);
  int row = 0;

  pckDiaryTitle = new TLocalPicklist("pckDiaryTitle", area);
  pckDiaryTitle->cboItemList->SetDataSource(&dsDiary);
  pckDiaryTitle->cboItemList->SetDataField("Title");
  grid->addWidget(LabelFor(area, "lblTitle", "Event Title", pckDiaryTitle->cboItemList), row, 0);
  grid->addWidget(pckDiaryTitle, row++, 1, 1, 3);

  pckDiaryLocation = new TLocalPicklist("pckDiaryLocation", area);
  pckDiaryLocation->cboItemList->SetDataSource(&dsDiary);
  pckDiaryLocation->cboItemList->SetDataField("Location");
  lblLocation = LabelFor(area, "lblLocation", "Location", pckDiaryLocation->cboItemList);
  grid->addWidget(lblLocation, row, 0);
  grid->addWidget(pckDiaryLocation, row++, 1, 1, 3);

  txtStartDate = NewControl<TDBDateEdit>(area, "txtStartDate");
  txtStartDate->SetDataSource(&dsDiary);
  txtStartDate->SetDataField("StartDate");
  // Lets txtStartDateKeyDown stop typing in the date of a locked meeting.
  txtStartDate->installEventFilter(this);
  grid->addWidget(LabelFor(area, "lblStartDate", "Event Start Date", txtStartDate), row, 0);
  grid->addWidget(txtStartDate, row, 1);
  txtStartTime = NewControl<TDBEdit>(area, "txtStartTime");
  txtStartTime->SetDataSource(&dsDiary);
  txtStartTime->SetDataField("StartTime");
  grid->addWidget(LabelFor(area, "lblStartTime", "Event Start Time", txtStartTime), row, 2);
  grid->addWidget(txtStartTime, row++, 3);

  txtCreatedBy = NewControl<TDBEdit>(area, "txtCreatedBy");
  txtCreatedBy->SetDataSource(&dsDiary);
  txtCreatedBy->SetDataField("CreatedBy");
  lblCreatedBy = LabelFor(area, "lblCreatedBy", "Event Created By", txtCreatedBy);
  grid->addWidget(lblCreatedBy, row, 0);
  grid->addWidget(txtCreatedBy, row++, 1, 1, 3);

  txtAccountName = NewControl<TDBEdit>(area, "txtAccountName");
  txtAccountName->SetDataSource(&dsDiary);
  txtAccountName->SetDataField("AccountName");
  // The name cannot be typed, because it must stay in step with AccountNo; cmdGetContactClick sets
  // both together. The contact name below follows the same rule.
  txtAccountName->SetReadOnly(true);
  cmdGetAccount = NewControl<QToolButton>(area, "cmdGetAccount");
  cmdGetAccount->setText("...");
  cmdGetAccount->setToolTip("Choose an Account");
  cmdGetAccountDetails = NewControl<TButton>(area, "cmdGetAccountDetails", "Account Name");
  grid->addWidget(cmdGetAccountDetails, row, 0);
  grid->addWidget(txtAccountName, row, 1, 1, 2);
  grid->addWidget(cmdGetAccount, row++, 3, Qt::AlignLeft);

  txtContactName = NewControl<TDBEdit>(area, "txtContactName");
  txtContactName->SetDataSource(&dsDiary);
  txtContactName->SetDataField("ContactName");
  txtContactName->SetReadOnly(true);
  cmdGetContact = NewControl<QToolButton>(area, "cmdGetContact");
  cmdGetContact->setText("...");
  cmdGetContact->setToolTip("Choose a Contact");
  cmdGetContactDetails = NewControl<TButton>(area, "cmdGetContactDetails", "Contact Name");
  grid->addWidget(cmdGetContactDetails, row, 0);
  grid->addWidget(txtContactName, row, 1, 1, 2);
  grid->addWidget(cmdGetContact, row++, 3, Qt::AlignLeft);

  grpEventType = NewControl<QGroupBox>(area, "grpEventType", "Event Type");
  grpEventType->setToolTip("Click one of these to associate that icon with the event");
  auto* types = new QHBoxLayout(grpEventType);
  rdoAlarm = NewControl<QRadioButton>(grpEventType, "rdoAlarm", "Activity");
  rdoMeeting = NewControl<QRadioButton>(grpEventType, "rdoMeeting", "Meeting");
  rdoMailReminder = NewControl<QRadioButton>(grpEventType, "rdoMailReminder", "Post / EMail");
  for (QRadioButton* b : {rdoAlarm, rdoMeeting, rdoMailReminder}) {
    types->addWidget(b);
    // toggled fires for the button switched off as well as for the one switched on, so one change
    // runs the handler twice. That does no harm, as it only sets visibility from the current
    // state.
    connect(b, &QRadioButton::toggled, this, [this] { EventTypeClick(); });
  }
  grid->addWidget(grpEventType, row++, 0, 1, 4);

  grpDuration = NewControl<QGroupBox>(area, "grpDuration", "Event Duration");
  auto* duration = new QHBoxLayout(grpDuration);
  // Arrow steps go up to 10 hours, and the minutes move by quarter hours up to 60.
  txtHours = new TUpDownEdit(0, 10, 1, grpDuration);
  txtHours->Edit()->setObjectName("txtHours");
  txtMins = new TUpDownEdit(0, 60, 15, grpDuration);
  txtMins->Edit()->setObjectName("txtMins");
  duration->addWidget(LabelFor(grpDuration, "lblHours", "Hours", txtHours->Edit()));
  duration->addWidget(txtHours);
  duration->addWidget(LabelFor(grpDuration, "lblMins", "Mins", txtMins->Edit()));
  duration->addWidget(txtMins);
  grid->addWidget(grpDuration, row, 0, 1, 2);

  grpReminder = NewControl<QGroupBox>(area, "grpReminder", "Reminder");
  auto* reminder = new QVBoxLayout(grpReminder);
  chkReminder = NewControl<TDBCheckBox>(grpReminder, "chkReminder");
  chkReminder->setText("Activate Reminder");
  chkReminder->SetDataSource(&dsDiary);
  chkReminder->SetDataField("Reminder");
  txtReminderMinutes = NewControl<QLineEdit>(grpReminder, "txtReminderMinutes");
  txtReminderMinutes->setMaximumWidth(60);
  connect(txtReminderMinutes, &QLineEdit::textChanged, this,
          [this] { txtReminderMinutesChange(); });
  reminder->addWidget(chkReminder);
  reminder->addWidget(LabelFor(grpReminder, "lblReminderMinutes",
                               "Time in minutes before reminder is shown", txtReminderMinutes));
  reminder->addWidget(txtReminderMinutes);
  grid->addWidget(grpReminder, row++, 2, 1, 2);

  memNotes = NewControl<TDBMemo>(area, "memNotes");
  memNotes->SetDataSource(&dsDiary);
  memNotes->SetDataField("Notes");
  grid->addWidget(LabelFor(area, "lblNotes", "Notes for Event", memNotes), row++, 0, 1, 4);
  grid->addWidget(memNotes, row++, 0, 1, 4);

  // This call supplies the two buttons, so the OK handler can be attached only after it.
  grid->addLayout(AddOkCancel(area, cmdOK, cmdCancel), row, 0, 1, 4);
  cmdOK->OnClick = [this] { cmdOKClick(); };

  // Both buttons open the same picker, since one choice fills the account and the contact
  // together.
  connect(cmdGetAccount, &QToolButton::clicked, this, [this] { cmdGetContactClick(); });
  connect(cmdGetContact, &QToolButton::clicked, this, [this] { cmdGetContactClick(); });
  cmdGetAccountDetails->OnClick = [this] { cmdGetAccountDetailsClick(); };
  cmdGetContactDetails->OnClick = [this] { cmdGetContactDetailsClick(); };
  resize(520, 560);
}

// Loads the controls that are not bound to the row. The duration is split into hours and minutes:
// 540 shows as 9 and 0, 90 as 1 and 30.
void TfrmSetDiaryEvent::FormShow() {
  if (DurationToShow % 60 == 0) {
    txtHours->SetText(std::to_string(DurationToShow / 60));
    txtMins->SetText("0");
  } else {
    txtHours->SetText(std::to_string(DurationToShow / 60));
    txtMins->SetText(std::to_string(DurationToShow % 60));
  }
  TField* image = dm_.cdsDiary.Active() ? dm_.cdsDiary.FindField("ImageIndex") : nullptr;
  // A closed dataset, a missing field or a null value all count as 0, which selects the Activity
  // type. The numbers must match those that cmdOKClick stores.
  const int type = image != nullptr && !image->IsNull() ? image->AsInteger() : 0;
  if (type == 1) {
    rdoMeeting->setChecked(true);
  } else if (type == 2) {
    rdoMailReminder->setChecked(true);
  } else {
    rdoAlarm->setChecked(true);
  }
  // Called directly because selecting a button that is already selected fires no toggled signal,
  // and the location would then keep its old visibility.
  EventTypeClick();
  txtReminderMinutes->setText(QString::number(ReminderMinutesToShow));
  // Outside personal mode, an existing event of another type cannot be turned into a meeting. One
  // that already is a meeting keeps its selection.
  if (!dm_.PersonalMode && !NewEvent) rdoMeeting->setEnabled(false);
}

void TfrmSetDiaryEvent::EventTypeClick() {
  const bool meeting = rdoMeeting->isChecked();
  lblLocation->setVisible(meeting);
  pckDiaryLocation->setVisible(meeting);
}

// One character that breaks the number empties the whole field, so "12a" leaves nothing. Clearing
// fires textChanged again, but the second call clears an already empty field, which fires no
// further signal, so it stops there. An empty field is refused later by cmdOKClick.
void TfrmSetDiaryEvent::txtReminderMinutesChange() {
  int value = 0;
  if (!IsWhole(txtReminderMinutes->text().toStdString(), value)) txtReminderMinutes->clear();
}

// Returns true when the key must be swallowed, which is the case once the meeting is locked; the
// user is then told how to move a meeting.
bool TfrmSetDiaryEvent::txtStartDateKeyDown() {
  if (ChangesAllowed) return false;
  MessageBox(
      "If you need to change this meeting date or time you will need to delete it first and "
      "create a new meeting\rYou can only do this if you were the person who first created the "
      "meeting",
      kDorvikDiary, TMsgIcon::Information);
  return true;
}

bool TfrmSetDiaryEvent::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtStartDate && event->type() == QEvent::KeyPress && txtStartDateKeyDown()) {
    return true;  // the key never reaches the field, so its text stays
  }
  return TForm::eventFilter(watched, event);
}

// Makes the form read-only for a meeting. Together with ChangesAllowed being false, this makes OK
// act as Cancel outside personal mode.
void TfrmSetDiaryEvent::LockForMeeting() {
  ChangesAllowed = false;
  pckDiaryLocation->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{
           pckDiaryTitle, cmdGetAccount, cmdGetContact, txtCreatedBy, memNotes, txtAccountName,
           txtContactName, grpEventType, grpDuration, grpReminder, cmdGetAccountDetails,
           cmdGetContactDetails}) {
    w->setEnabled(false);
  }
  // The date stays enabled because a disabled field gets no key presses, and the explanation in
  // txtStartDateKeyDown would never appear.
  txtStartDate->setEnabled(true);
  txtStartTime->setEnabled(true);
}

// Pushes text that is still only in the bound controls into the row. OK can be triggered from the
// keyboard while the focus is still in a field, so its last edit may not have reached the row yet.
void TfrmSetDiaryEvent::WritePendingEdits() {
  for (TDBEdit* edit :
       {txtStartTime, txtCreatedBy, pckDiaryTitle->cboItemList, pckDiaryLocation->cboItemList}) {
    edit->UpdateRecord();
  }
  memNotes->UpdateRecord();
}

// Checks the unbound entries, then writes them to the row without posting. Each refusal sets
// mrNone, which keeps the form open. On success no result is set here, so closing with OK is left
// to the button.
void TfrmSetDiaryEvent::cmdOKClick() {
  const bool meeting = rdoMeeting->isChecked();
  // A locked meeting has nothing to save, so the form closes as cancelled before any check or
  // write.
  if (meeting && !dm_.PersonalMode && !ChangesAllowed) {
    SetModalResult(mrCancel);
    return;
  }
  // A blank part of the duration counts as 0, so 2 hours with empty minutes is accepted. The later
  // test refuses the entry when both parts are 0.
  if (txtHours->Text().empty()) txtHours->SetText("0");
  if (txtMins->Text().empty()) txtMins->SetText("0");
  int hours = 0, minutes = 0;
  if (!IsWhole(txtHours->Text(), hours)) {
    Say("The duration hours are invalid");
    SetModalResult(mrNone);
    return;
  }
  if (!IsWhole(txtMins->Text(), minutes)) {
    Say("The duration minutes are invalid");
    SetModalResult(mrNone);
    return;
  }
  if (txtHours->Text() == "0" && txtMins->Text() == "0") {
    Say("Duration not valid");
    SetModalResult(mrNone);
    return;
  }
  int reminder_minutes = 0;
  // Checked even when the reminder is off, because the minutes and the reminder time are stored in
  // either case.
  if (!IsWhole(txtReminderMinutes->text().toStdString(), reminder_minutes)) {
    Say("You have entered an invalid amount for your event reminder minutes");
    SetModalResult(mrNone);
    return;
  }
  // Asked only after all entries have passed, so a refused form does not raise the question. The
  // answer is kept in InvitationWanted for the caller to act on.
  if (meeting && !dm_.PersonalMode) {
    InvitationWanted =
        MessageBox("Do you want to invite other internal employees to this meeting ?", kDorvikDiary,
                   TMsgIcon::Question, TMsgButtons::YesNo) == mrYes;
  }
  try {
    // Must come before the writes below, as the reminder time is worked out from the StartTime
    // field and would otherwise use the old start.
    WritePendingEdits();
    TDataSet& diary = dm_.cdsDiary;
    // A new row is already in insert state and stays there; only a row that is merely being viewed
    // has to be switched to editing.
    if (diary.State() == dsBrowse) diary.Edit();
    diary.FieldByName("Reminder").SetAsBoolean(chkReminder->isChecked());
    // 1 hour and 30 minutes are stored as 90.
    diary.FieldByName("Duration")
        .SetAsInteger(txtHours->Text() == "0" ? minutes : hours * 60 + minutes);
    // FormShow reads these same numbers back to select the event type, so both places have to
    // change together.
    diary.FieldByName("ImageIndex")
        .SetAsInteger(meeting                        ? 1
                      : rdoMailReminder->isChecked() ? 2
                                                     : 0);
    diary.FieldByName("BeforeTime")
        .SetAsDateTime(
            ReminderTimeBefore(diary.FieldByName("StartTime").AsDateTime(), reminder_minutes));
    diary.FieldByName("ReminderMinutes").SetAsInteger(reminder_minutes);
  } catch (const std::exception&) {
    Say("Can't update the diary request");
    SetModalResult(mrNone);
  }
}

// Lets the user pick an account and a contact, and copies numbers and names into the diary row.
// The row is left unposted for the caller, and cancelling the picker leaves it unchanged.
void TfrmSetDiaryEvent::cmdGetContactClick() {
  TDataSet& diary = dm_.cdsDiary;
  const std::string account_no = diary.FieldByName("AccountNo").AsString();
  // When the event already has an account that is in the open list, its contacts are opened first,
  // before the picker is created.
  if (dm_.AccountList().Active() && dm_.AccountList().Locate("AccountNo", Variant(account_no), 0)) {
    dm_.Navigation().OpenContactsOfAccount(account_no);
  }
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmSelectSingleContact", this));
  // The form is created by class name, so its picking side is reached through the TContactPick
  // interface. A null form or one without that interface ends the command quietly.
  auto* picker = dynamic_cast<TContactPick*>(form.get());
  if (picker == nullptr) return;
  picker->SetContactOptional(true);
  if (form->ShowModal() != mrOk) return;
  // Assigning fields needs a row in edit or insert state; calling Edit only otherwise leaves a new
  // row as an insert.
  if (diary.State() != dsEdit && diary.State() != dsInsert) diary.Edit();
  diary.FieldByName("AccountNo").SetAsString(picker->PickedAccountNo());
  diary.FieldByName("AccountName").SetAsString(picker->PickedAccountName());
  diary.FieldByName("ContactNo").SetAsString(picker->PickedContactNo());
  diary.FieldByName("ContactName").SetAsString(picker->PickedContactName());
}

void TfrmSetDiaryEvent::cmdGetAccountDetailsClick() {
  TDataSet& diary = dm_.cdsDiary;
  // Without an account on the event there is nothing to show, so the click does nothing.
  if (diary.FieldByName("AccountName").AsString().empty()) return;
  const std::string account_no = diary.FieldByName("AccountNo").AsString();
  // The view is given no account number, so the navigation has to be moved to the account before
  // the form is created.
  dm_.Navigation().GotoAccount(account_no);
  dm_.Navigation().OpenContactsOfAccount(account_no);
  std::unique_ptr<TForm> view(CreateFormOfClass("TfrmAccountDetails", this));
  view->ShowModal();
}

void TfrmSetDiaryEvent::cmdGetContactDetailsClick() {
  TDataSet& diary = dm_.cdsDiary;
  if (diary.FieldByName("ContactName").AsString().empty()) return;
  try {
    const std::string account_no = diary.FieldByName("AccountNo").AsString();
    // The contacts of the account have to be opened before the search below, which looks for the
    // contact in that dataset. If it is not found, no form opens.
    dm_.Navigation().OpenAccountOfContact(account_no);
    dm_.Navigation().OpenContactsOfAccount(account_no);
    if (!dm_.cdsContacts.Locate("ContactNo", Variant(diary.FieldByName("ContactNo").AsString()),
                                0)) {
      return;
    }
    std::unique_ptr<TForm> view(CreateFormOfClass("TfrmContactDetails", this));
    view->ShowModal();
  } catch (const std::exception&) {
    // The contact's details are a look only: a failure to reach them changes nothing.
  }
}

}  // namespace dorvik
