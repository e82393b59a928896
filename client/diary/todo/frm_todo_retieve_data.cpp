/*
 * Completes the cdsToDo row started by the main window and, once it is stored, adds its diary
 * entry and its recurring copies. The check boxes mostly show, hide or enable controls; the values
 * are read when OK runs SaveToDoItem. That method first makes checks that can refuse and keep the
 * dialog open, then posts the row, then writes entries and copies, whose failure does not undo the
 * item. RecurringEvent keeps the posted values, because each copy is a new row in the same
 * dataset. A small calendar dialog supplies the end date, and without one no copies are made.
 */
#include "client/diary/todo/frm_todo_retieve_data.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/posts_held.h"
#include "client/diary/todo/todo_diary_entry.h"
#include "client/diary/todo/todo_rules.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

void Say(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

QDate ToQDate(TDateTime value) {
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  return QDate(y, m, d);
}
TDateTime FromQDate(const QDate& date) { return EncodeDate(date.year(), date.month(), date.day()); }
// Takes the fraction of the day and cuts it to whole minutes. The tiny addition guards against
// rounding: 09:35 is 575/1440, and if the product came out as 574.9999999, floor alone would give
// 09:34. A fraction just below 1 can reach 1440 minutes, which the % 24 turns into 00:00 instead
// of an invalid hour 24.
QTime ToQTime(TDateTime value) {
  const double fraction = value - std::floor(value);
  const int minutes = static_cast<int>(std::floor(fraction * 1440.0 + 1e-6));
  return QTime(minutes / 60 % 24, minutes % 60);
}
// Gives the part of a day without a date, so it can be added to a whole day: 14:30 is 870 minutes,
// 870/1440, about 0.604.
TDateTime FromQTime(const QTime& time) { return (time.hour() * 60 + time.minute()) / 1440.0; }

QLabel* LabelFor(QWidget* parent, const char* name, const char* text, QWidget* buddy) {
  auto* label = NewControl<QLabel>(parent, name, text);
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

// A text cut to a field's length without splitting a character.
std::string Cut(const std::string& text, std::size_t length) {
  if (text.size() <= length) return text;
  // The length counts bytes of UTF-8. If a two-byte character sits at bytes 49 and 50 and the
  // limit is 50, byte 50 is a continuation byte, so the end steps back to 49 and the whole
  // character is dropped.
  std::size_t end = length;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

// ---- TfrmToDoEndDate --------------------------------------------------------------------------

TfrmToDoEndDate::TfrmToDoEndDate(QWidget* owner) : TForm(owner) {
  SetName("frmToDoEndDate");
  SetCaption("Recurring End Date ");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // Removes the close button from the title bar; CloseQuery below also refuses other ways of
  // closing, so the caller gets a clear OK or Cancel.
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  auto* column = new QVBoxLayout(ClientArea());
  calEndDate = NewControl<QCalendarWidget>(ClientArea(), "calEndDate");
  calEndDate->setSelectedDate(ToQDate(Today()));
  calEndDate->setGridVisible(true);
  column->addWidget(calEndDate);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdOK = NewControl<TButton>(ClientArea(), "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetModalResult(mrOk);
  cmdOK->SetIconName("dialog-ok");
  cmdCancel = NewControl<TButton>(ClientArea(), "cmdCancel", "Cancel");
  cmdCancel->SetModalResult(mrCancel);
  cmdCancel->SetIconName("dialog-cancel");
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  column->addLayout(buttons);
}

TDateTime TfrmToDoEndDate::ChosenDate() const { return FromQDate(calEndDate->selectedDate()); }

bool TfrmToDoEndDate::CloseQuery() {
  // Only the two buttons set these results. Any other attempt to close gets the message and leaves
  // the dialog open.
  if (ModalResult() == mrOk || ModalResult() == mrCancel) return TForm::CloseQuery();
  Say("You must select either OK or Cancel");
  return false;
}

// ---- TfrmToDoRetieveData ----------------------------------------------------------------------

TfrmToDoRetieveData::TfrmToDoRetieveData(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmToDoRetieveData");
  SetCaption("Collate To Do Data");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // The dialog has its own suspend and resume pair, besides the one of the window that opened it.
  // DoClose normally resumes and sets the flag; the destructor steps in when DoClose did not run.
  dm_.SuspendTimers();
  dsToDo.SetDataSet(&dm_.cdsToDo);
  SetupControls();
  OnShow = [this] { FormShow(); };
}

TfrmToDoRetieveData::~TfrmToDoRetieveData() {
  if (!timers_resumed_ && dmDbiSoloDorvik() == &dm_) dm_.ResumeTimers();
}

void TfrmToDoRetieveData::DoClose(TCloseAction& action) {
  TForm::DoClose(action);
  timers_resumed_ = true;
  dm_.ResumeTimers();
}

void TfrmToDoRetieveData::SetupControls() {
  QWidget* area = ClientArea();
  auto* grid = new QGridLayout(area);
  // The counter moves on only with the last widget placed on a line, the one added with row++; the
  // widgets before it use plain row. A new control on an existing line must keep to this.
  int row = 0;

  // Who and when, as the item was started.
  auto* header = new QHBoxLayout;
  lblEnteredBy = NewControl<QLabel>(area, "lblEnteredBy");
  lblEnteredFor = NewControl<QLabel>(area, "lblEnteredFor");
  lblDate = NewControl<QLabel>(area, "lblDate");
  lblTime = NewControl<QLabel>(area, "lblTime");
  header->addWidget(new QLabel("Entered by ", area));
  header->addWidget(lblEnteredBy);
  header->addWidget(new QLabel("for", area));
  header->addWidget(lblEnteredFor);
  header->addWidget(new QLabel("On", area));
  header->addWidget(lblDate);
  header->addWidget(new QLabel("At", area));
  header->addWidget(lblTime);
  header->addStretch();
  for (QLabel* l : {lblEnteredBy, lblEnteredFor, lblDate, lblTime}) {
    QFont bold = l->font();
    bold.setBold(true);
    l->setFont(bold);
  }
  grid->addLayout(header, row++, 0, 1, 4);

  pckReference = new TLocalPicklist("pckReference", area);
  pckReference->cboItemList->SetDataSource(&dsToDo);
  pckReference->cboItemList->SetDataField("Reference");
  grid->addWidget(LabelFor(area, "lblReference", "Reference", pckReference->cboItemList), row, 0);
  grid->addWidget(pckReference, row++, 1, 1, 3);

  memNotes = NewControl<TDBMemo>(area, "memNotes");
  memNotes->SetDataSource(&dsToDo);
  memNotes->SetDataField("Notes");
  memNotes->setMinimumHeight(90);
  grid->addWidget(LabelFor(area, "lblNotes", "Notes", memNotes), row, 0, Qt::AlignTop);
  grid->addWidget(memNotes, row, 1, 1, 2);
  cmdAddTimeStamp = NewControl<TButton>(area, "cmdAddTimeStamp", "Date/Time Stamp");
  grid->addWidget(cmdAddTimeStamp, row++, 3, Qt::AlignTop);

  DtpToDoDate = NewControl<QDateEdit>(area, "DtpToDoDate");
  DtpToDoDate->setCalendarPopup(true);
  lblToDoDate = LabelFor(area, "lblToDoDate", "Date For Required Action", DtpToDoDate);
  grid->addWidget(lblToDoDate, row, 0);
  grid->addWidget(DtpToDoDate, row, 1);
  dtpToDoTime = NewControl<QTimeEdit>(area, "dtpToDoTime");
  lblToDoTime = LabelFor(area, "lblToDoTime", "Time For Required Action", dtpToDoTime);
  grid->addWidget(lblToDoTime, row, 2);
  grid->addWidget(dtpToDoTime, row++, 3);

  auto* checks = new QHBoxLayout;
  chkNoCompellingDate = NewControl<QCheckBox>(area, "chkNoCompellingDate", "No Compelling Date");
  chkAddTIme = NewControl<QCheckBox>(area, "chkAddTIme", "Add a Time For Action");
  chkCommitToDiary = NewControl<QCheckBox>(area, "chkCommitToDiary", "Commit To Diary");
  checks->addWidget(chkNoCompellingDate);
  checks->addWidget(chkAddTIme);
  checks->addWidget(chkCommitToDiary);
  checks->addStretch();
  grid->addLayout(checks, row++, 0, 1, 4);

  grpDuration = NewControl<QGroupBox>(area, "grpDuration", "Event Duration");
  auto* duration = new QHBoxLayout(grpDuration);
  txtHours = new TUpDownEdit(0, 12, 1, grpDuration);
  txtHours->Edit()->setObjectName("txtHours");
  txtMins = new TUpDownEdit(0, 59, 1, grpDuration);
  txtMins->Edit()->setObjectName("txtMins");
  lblHours = LabelFor(grpDuration, "lblHours", "Hours", txtHours->Edit());
  lblMins = LabelFor(grpDuration, "lblMins", "Minutes", txtMins->Edit());
  duration->addWidget(lblHours);
  duration->addWidget(txtHours);
  duration->addWidget(lblMins);
  duration->addWidget(txtMins);
  grid->addWidget(grpDuration, row, 0, 1, 2);

  grpPriority = NewControl<QGroupBox>(area, "grpPriority", "Priority");
  auto* priority = new QHBoxLayout(grpPriority);
  // Qt makes radio buttons exclusive among those with the same parent. Each set has its own group
  // box as parent, so choosing a priority does not clear the recurrence.
  rdoHigh = NewControl<QRadioButton>(grpPriority, "rdoHigh", "High");
  rdoMedium = NewControl<QRadioButton>(grpPriority, "rdoMedium", "Medium");
  rdoLow = NewControl<QRadioButton>(grpPriority, "rdoLow", "Low");
  for (QRadioButton* b : {rdoHigh, rdoMedium, rdoLow}) priority->addWidget(b);
  grid->addWidget(grpPriority, row++, 2, 1, 2);

  grpRecurring = NewControl<QGroupBox>(area, "grpRecurring", "Recuring");
  auto* recurring = new QHBoxLayout(grpRecurring);
  rdoOnce = NewControl<QRadioButton>(grpRecurring, "rdoOnce", "Once");
  rdoDaily = NewControl<QRadioButton>(grpRecurring, "rdoDaily", "Daily");
  rdoWeekly = NewControl<QRadioButton>(grpRecurring, "rdoWeekly", "Weekly");
  rdoMonthly = NewControl<QRadioButton>(grpRecurring, "rdoMonthly", "Monthly");
  rdoQuarterly = NewControl<QRadioButton>(grpRecurring, "rdoQuarterly", "Quarterly");
  rdoYearly = NewControl<QRadioButton>(grpRecurring, "rdoYearly", "Yearly");
  for (QRadioButton* b : {rdoOnce, rdoDaily, rdoWeekly, rdoMonthly, rdoQuarterly, rdoYearly}) {
    recurring->addWidget(b);
  }
  // Once is left out because it needs no end date. Going back to Once leaves an end date chosen
  // earlier in RecurrenceEndDate, but Frequency then gives 'O'.
  for (QRadioButton* b : {rdoDaily, rdoWeekly, rdoMonthly, rdoQuarterly, rdoYearly}) {
    // A click, not a programmatic check, asks for the end date.
    connect(b, &QRadioButton::clicked, this, [this] { AskRecurrenceEndDate(); });
  }
  grid->addWidget(grpRecurring, row++, 0, 1, 4);

  grpLeadTime = NewControl<QGroupBox>(area, "grpLeadTime", "Lead Time");
  auto* lead = new QHBoxLayout(grpLeadTime);
  chkAlarm = NewControl<QCheckBox>(grpLeadTime, "chkAlarm", "Alarm Required");
  txtLeadTime = new TUpDownEdit(0, 10000, 1, grpLeadTime);
  txtLeadTime->Edit()->setObjectName("txtLeadTime");
  cboLeadTimeUnits = NewControl<QComboBox>(grpLeadTime, "cboLeadTimeUnits");
  cboLeadTimeUnits->addItems({"Minutes", "Hours", "Days"});
  lead->addWidget(chkAlarm);
  lead->addWidget(LabelFor(grpLeadTime, "lblLeadValue", "Value", txtLeadTime->Edit()));
  lead->addWidget(txtLeadTime);
  lead->addWidget(LabelFor(grpLeadTime, "lblLeadUnits", "Units", cboLeadTimeUnits));
  lead->addWidget(cboLeadTimeUnits);
  lead->addStretch();
  grid->addWidget(grpLeadTime, row++, 0, 1, 4);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdOk = NewControl<TButton>(area, "cmdOk", "OK");
  cmdOk->SetDefault(true);
  cmdOk->SetModalResult(mrOk);
  cmdOk->SetIconName("dialog-ok");
  cmdOk->OnClick = [this] { SaveToDoItem(); };
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  cmdCancel->SetIconName("dialog-cancel");
  buttons->addWidget(cmdOk);
  buttons->addWidget(cmdCancel);
  grid->addLayout(buttons, row, 0, 1, 4);

  // Start values.
  const TDateTime now = Now();
  lblDate->setText(QString::fromStdString(FormatDateTime("ddddd", now)));
  lblTime->setText(QString::fromStdString(FormatDateTime("tt", now)));
  DtpToDoDate->setDate(ToQDate(now));
  dtpToDoTime->setTime(ToQTime(now));
  lblToDoTime->setVisible(false);
  dtpToDoTime->setVisible(false);
  txtHours->SetText("0");
  txtMins->SetText("15");
  // The duration matters only for a diary entry, so the group stays out of sight until
  // chkCommitToDiaryClick brings it up, with 0 hours and 15 minutes already filled in.
  grpDuration->setVisible(false);
  grpDuration->setEnabled(false);
  rdoOnce->setChecked(true);
  rdoLow->setChecked(true);
  txtLeadTime->SetText("0");
  // A combo box selects its first item when items are added, so the selection is removed here.
  // LeadUnit turns this state into an empty string.
  cboLeadTimeUnits->setCurrentIndex(-1);
  txtLeadTime->setEnabled(false);
  cboLeadTimeUnits->setEnabled(false);

  connect(chkNoCompellingDate, &QCheckBox::clicked, this, [this] { chkNoCompellingDateClick(); });
  connect(chkAddTIme, &QCheckBox::clicked, this, [this] { chkAddTImeClick(); });
  connect(chkAlarm, &QCheckBox::clicked, this, [this] { chkAlarmClick(); });
  connect(chkCommitToDiary, &QCheckBox::clicked, this, [this] { chkCommitToDiaryClick(); });
  cmdAddTimeStamp->OnClick = [this] { cmdAddTimeStampClick(); };
  resize(600, 470);
}

void TfrmToDoRetieveData::FormShow() {
  SetCaption(ActionTypeDialogCaption(ActionType));
  TDataSet& todo = dm_.cdsToDo;
  if (todo.Active()) {
    // The main window has put CreatedBy and SendTo into the row before showing this dialog; the
    // header labels only repeat them.
    lblEnteredBy->setText(QString::fromStdString(todo.FieldByName("CreatedBy").AsString()));
    lblEnteredFor->setText(QString::fromStdString(todo.FieldByName("SendTo").AsString()));
  }
  pckReference->cboItemList->setFocus();
}

// Switches everything that depends on a date. Turning it back on enables the lead time controls
// along with the rest, so these two are then corrected to match the alarm box; otherwise a value
// could be typed for an alarm that is not set.
void TfrmToDoRetieveData::SetDetailsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           grpDuration, lblToDoDate, DtpToDoDate, lblToDoTime, dtpToDoTime, grpLeadTime,
           txtLeadTime, cboLeadTimeUnits, chkAlarm, grpRecurring}) {
    w->setEnabled(enabled);
  }
  if (enabled) {
    // The lead time's own controls follow the alarm box.
    txtLeadTime->setEnabled(chkAlarm->isChecked());
    cboLeadTimeUnits->setEnabled(chkAlarm->isChecked());
  }
}

void TfrmToDoRetieveData::chkNoCompellingDateClick() {
  SetDetailsEnabled(!chkNoCompellingDate->isChecked());
}

void TfrmToDoRetieveData::chkAddTImeClick() {
  lblToDoTime->setVisible(chkAddTIme->isChecked());
  dtpToDoTime->setVisible(chkAddTIme->isChecked());
}

void TfrmToDoRetieveData::chkAlarmClick() {
  if (chkAlarm->isChecked()) {
    // An alarm is counted from the action's date and time, so ticking it also turns on the time
    // field and proposes 15 with the first unit, Minutes. Unticking empties the lead time, puts
    // the time back to the present and hides the field.
    txtLeadTime->setEnabled(true);
    txtLeadTime->SetText("15");
    cboLeadTimeUnits->setEnabled(true);
    cboLeadTimeUnits->setCurrentIndex(0);
    chkAddTIme->setChecked(true);
  } else {
    txtLeadTime->SetText("");
    cboLeadTimeUnits->setCurrentIndex(-1);
    txtLeadTime->setEnabled(false);
    cboLeadTimeUnits->setEnabled(false);
    dtpToDoTime->setTime(ToQTime(Now()));
    chkAddTIme->setChecked(false);
  }
  // setChecked does not emit clicked, so the handler that shows or hides the time field has to be
  // called by hand.
  chkAddTImeClick();
}

void TfrmToDoRetieveData::chkCommitToDiaryClick() {
  if (chkCommitToDiary->isChecked()) {
    grpDuration->setVisible(true);
    grpDuration->setEnabled(true);
    // A diary entry needs a time, so the field is shown without ticking "Add a Time For Action".
    // This is why SaveToDoItem looks at the field's visibility and not at that box.
    lblToDoTime->setVisible(true);
    dtpToDoTime->setVisible(true);
  } else {
    grpDuration->setEnabled(false);
  }
}

void TfrmToDoRetieveData::cmdAddTimeStampClick() {
  StampNote(dm_.cdsToDo, *memNotes, dm_.GetUserFullName());
}

void TfrmToDoRetieveData::AskRecurrenceEndDate() {
  TfrmToDoEndDate dialog(this);
  // Cancelling keeps the end date chosen before, if there was one.
  if (dialog.ShowModal() != mrOk) return;
  RecurrenceEndDate = dialog.ChosenDate();
  // Both values are whole days made from a QDate, so the comparison is by calendar day: with an
  // action on 10 March, an end on 10 March brings the message and 11 March does not.
  if (ActionDate() >= *RecurrenceEndDate) {
    Say("The recurring end date is the same or earlier than the actual event date\rPlease select "
        "an ending date which is greater than the event date");
  }
}

std::optional<int> TfrmToDoRetieveData::ReadDiaryDuration() const {
  return DiaryDurationOf(txtHours->Text(), txtMins->Text());
}

std::string TfrmToDoRetieveData::LeadUnit() const {
  return cboLeadTimeUnits->currentIndex() < 0 ? std::string()
                                              : cboLeadTimeUnits->currentText().toStdString();
}

std::string TfrmToDoRetieveData::CheckLeadTime() const {
  return LeadTimeRefusal(LeadUnit(), txtLeadTime->Text());
}

TDateTime TfrmToDoRetieveData::AlarmTimeFromLeadTime(const std::string& unit, int value,
                                                     TDateTime moment) {
  // The namespace must be written out. Inside the class the bare name means this member, which
  // would call itself without end.
  return dorvik::AlarmTimeFromLeadTime(unit, value, moment);
}

TDateTime TfrmToDoRetieveData::ActionDate() const { return FromQDate(DtpToDoDate->date()); }
TDateTime TfrmToDoRetieveData::ActionTime() const { return FromQTime(dtpToDoTime->time()); }

// The letter tells RecurrenceDays how to space the copies. 'O' covers Once and also the case where
// no button is checked.
char TfrmToDoRetieveData::Frequency() const {
  if (rdoDaily->isChecked()) return 'D';
  if (rdoWeekly->isChecked()) return 'W';
  if (rdoMonthly->isChecked()) return 'M';
  if (rdoQuarterly->isChecked()) return 'Q';
  if (rdoYearly->isChecked()) return 'Y';
  return 'O';
}

// Runs from the OK button, whose modal result is mrOk. Nothing here sets mrOk; a failed check or a
// failed post sets mrNone so that the dialog stays open with the user's input.
void TfrmToDoRetieveData::SaveToDoItem() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  TRelayClientDataSet& todo = dm_.cdsToDo;
  auto refuse = [this](const std::string& text) {
    Say(text);
    SetModalResult(mrNone);
  };
  // A save whose apply failed earlier left the row posted in the cache: it is edited again.
  if (todo.State() == dsBrowse) todo.Edit();
  // Text still held by the two bound editors is moved into the row first, because the check below
  // reads Reference from the row, and Notes is later copied from it into RecurringEvent.
  pckReference->cboItemList->UpdateRecord();
  memNotes->UpdateRecord();
  if (Trim(todo.FieldByName("Reference").AsString()).empty()) {
    return refuse("You must enter a reference for this action");
  }
  const bool dated = !chkNoCompellingDate->isChecked();
  // Read before the post, since Post ends the insert state and the diary step after it still needs
  // to know that the row was new.
  const bool new_row = todo.State() == dsInsert;
  std::optional<int> duration;
  if (new_row && dated) {
    // Only earlier days are refused: on 15 March an action dated 14 March is turned down, while
    // one for 15 March passes even if its time has gone by.
    if (ActionDate() < std::floor(Today())) {
      return refuse("You can not create a To Do event in the past");
    }
    if (chkCommitToDiary->isChecked()) {
      // An empty result means that the hours and minutes make no usable duration. The accepted
      // value goes into DiaryDuration, which serves both the item's own entry and those of its
      // copies.
      duration = ReadDiaryDuration();
      if (!duration) {
        return refuse(
            "You can not commit this event to the Users Diary with an invalid duration\rPlease "
            "put in a valid duration before trying to commit this To Do item");
      }
      DiaryDuration = *duration;
    }
    if (chkAlarm->isChecked()) {
      const std::string refusal = CheckLeadTime();
      if (!refusal.empty()) return refuse(refusal);
    }
  }

  // Every check has passed: the writes. The item is posted before its diary entry and its
  // copies, so that a refused item leaves nothing behind in anyone's diary.
  const TDateTime date = ActionDate();
  const TDateTime time = ActionTime();
  const std::string unit = LeadUnit();
  // The field is empty when the alarm box has been unticked, and the default of 0 keeps that from
  // raising an error. The number is used only when an alarm is set.
  const int lead = StrToIntDef(txtLeadTime->Text(), 0);
  try {
    if (new_row && dated) {
      todo.FieldByName("DateEntered").SetAsDateTime(date);
      // isHidden tells whether the field itself was hidden, whatever the state of its parents. A
      // hidden time field leaves TimeEntered unset.
      if (!dtpToDoTime->isHidden()) {
        todo.FieldByName("TimeEntered").SetAsDateTime(time);
      }
      if (chkAlarm->isChecked()) {
        todo.FieldByName("Alarm").SetAsBoolean(true);
        // A date-time is whole days plus a fraction of a day, so the sum is the moment of the
        // action: a date with 09:30 adds 570/1440, about 0.396.
        todo.FieldByName("AlarmDateTime")
            .SetAsDateTime(AlarmTimeFromLeadTime(unit, lead, date + time));
      } else {
        todo.FieldByName("Alarm").SetAsBoolean(false);
      }
    } else if (!dated) {
      // No Compelling Date empties all four fields, on a new row and on one edited again, so that
      // no earlier date or alarm stays behind.
      for (const char* field : {"DateEntered", "TimeEntered", "Alarm", "AlarmDateTime"}) {
        todo.FieldByName(field).Clear();
      }
    }
    todo.FieldByName("PriorityUnit")
        .SetAsString(rdoHigh->isChecked()     ? "H"
                     : rdoMedium->isChecked() ? "M"
                                              : "L");
    // Takes a snapshot while the cursor is still on this row. AddRecurringToDoCopy inserts into
    // the same dataset, after which the fields belong to the copy and no longer to the original.
    TRecurringEvent& r = RecurringEvent;
    r.EventDate = date;
    r.EventTime = time;
    // Short texts are cut to 50 bytes for the copies; Notes is taken over at full length. The
    // original row keeps its own values.
    auto text = [&todo](const char* field) { return Cut(todo.FieldByName(field).AsString(), 50); };
    r.AccountNo = text("AccountNo");
    r.AccountName = text("AccountName");
    r.ContactNo = text("ContactNo");
    r.ContactName = text("ContactName");
    r.ActionFor = text("ActionFor");
    r.ActionType = text("ActionType");
    r.CreatedBy = text("CreatedBy");
    r.SendTo = text("SendTo");
    r.Reference = text("Reference");
    r.Notes = todo.FieldByName("Notes").AsString();
    r.PriorityUnit = Cut(todo.FieldByName("PriorityUnit").AsString(), 1);
    r.Alarm = todo.FieldByName("Alarm").AsBoolean();
    r.AlarmDateTime = todo.FieldByName("AlarmDateTime").AsDateTime();
    todo.Post();
    // Post can return while the change is still waiting in the cache. That counts as a failure,
    // and throwing sends it down the same path as an error from Post itself.
    if (todo.UpdatesPending()) throw Exception("The server did not accept the item");
  } catch (const std::exception& error) {
    Say(std::string("Unable to save this item in the To Do table\r") + error.what());
    SetModalResult(mrNone);
    return;
  }

  // From here on an error no longer sets mrNone: the item is stored, and another OK would only
  // save it again. The item's own diary entry comes before the copies, so a failure among the
  // copies does not prevent it.
  try {
    if (new_row && dated && chkCommitToDiary->isChecked()) {
      WriteToDoDiaryEntry(dm_, date, time, DiaryDuration, false);
    }
    if (dated) ExpandRecurringToDo(Frequency());
  } catch (const std::exception& error) {
    // The item itself is saved: the dialog ends as after a save, with the error shown.
    Say(std::string("Unable to complete the diary entries and copies of this item\r") +
        error.what());
  }
}

void TfrmToDoRetieveData::ExpandRecurringToDo(char frequency) {
  // The end date is set only through AskRecurrenceEndDate, so an item for which it was never
  // chosen gets no copies.
  if (!RecurrenceEndDate) return;
  const std::vector<TDateTime> days =
      RecurrenceDays(frequency, RecurringEvent.EventDate, *RecurrenceEndDate, Today());
  if (days.empty()) return;
  // A copy and its diary entry were three round trips each (the entry's starts, two applies): a
  // year of daily copies kept the user waiting for seconds. The diary's starts are read once for
  // all the days, the copies sent in one transaction, then their entries in one.
  TRelayClientDataSet& todo = dm_.cdsToDo;
  TRelayClientDataSet& diary = dm_.cdsDiary;
  std::optional<TDiaryStarts> starts;
  // Without Commit To Diary or a usable duration, starts stays empty and the copies are made
  // without entries. The range runs from the first day to the last and so relies on the days being
  // in ascending order; the return above guarantees that there is at least one.
  if (chkCommitToDiary->isChecked() && ReadDiaryDuration()) {
    starts = ReadDiaryStarts(dm_, days.front(), days.back());
  }
  try {
    {
      // The two guards last only for the inner block, so the posts made in the loop are held and
      // the hold ends before ApplyUpdates sends them. If a copy throws, the guards are released
      // before the handler cancels what is pending.
      const TPostsHeld held_copies(todo);
      const TPostsHeld held_entries(diary);
      for (TDateTime day : days) AddRecurringToDoCopy(day, starts ? &*starts : nullptr);
    }
    // The copies go first. If sending them fails, the entries are not sent at all, so the diary
    // gets no entry for a missing copy. If only the entries fail, the copies are already stored
    // and just the entries are cancelled. The diary is tested for being open because it may not
    // have been needed.
    todo.ApplyUpdates();
    if (diary.Active() && diary.UpdatesPending()) diary.ApplyUpdates();
  } catch (...) {
    // What was not sent is not kept for a later post: the caller says the copies are incomplete,
    // and the item's window goes on to its next item.
    if (todo.UpdatesPending()) todo.CancelUpdates();
    if (diary.Active() && diary.UpdatesPending()) diary.CancelUpdates();
    throw;
  }
}

void TfrmToDoRetieveData::AddRecurringToDoCopy(TDateTime day, TDiaryStarts* starts) {
  // The data module's keys grow strictly: no wait is needed to keep the copies apart.
  TRelayClientDataSet& todo = dm_.cdsToDo;
  const TRecurringEvent& r = RecurringEvent;
  // Every value comes from RecurringEvent except the date, which is the copy's own day, and the
  // alarm, which is worked out again below.
  todo.Insert();
  try {
    todo.FieldByName("DateEntered").SetAsDateTime(day);
    todo.FieldByName("TimeEntered").SetAsDateTime(r.EventTime);
    const struct {
      const char* field;
      const std::string& value;
    } texts[] = {{"AccountNo", r.AccountNo},
                 {"AccountName", r.AccountName},
                 {"ContactNo", r.ContactNo},
                 {"ContactName", r.ContactName},
                 {"ActionFor", r.ActionFor},
                 {"ActionType", r.ActionType},
                 {"CreatedBy", r.CreatedBy},
                 {"Notes", r.Notes},
                 {"PriorityUnit", r.PriorityUnit},
                 {"Reference", r.Reference},
                 {"SendTo", r.SendTo}};
    for (const auto& t : texts) todo.FieldByName(t.field).SetAsString(t.value);
    todo.FieldByName("Alarm").SetAsBoolean(r.Alarm);
    // The alarm must move with the copy, so it is calculated from this day and the event's time
    // and not taken from the original: for a copy on 11 March of a 09:30 event, the starting
    // moment is 11 March 09:30.
    if (r.Alarm) {
      todo.FieldByName("AlarmDateTime")
          .SetAsDateTime(AlarmTimeFromLeadTime(LeadUnit(), StrToIntDef(txtLeadTime->Text(), 0),
                                               day + r.EventTime));
    }
    todo.Post();
  } catch (...) {
    // Drops only the unfinished row. Copies already posted in this run are still held in the
    // cache, and ExpandRecurringToDo cancels them when the error reaches it.
    if (todo.State() == dsInsert) todo.Cancel();
    throw;
  }
  // All the copies share one starts object, so the diary is not read again for each day; a null
  // pointer means that no entry is wanted.
  if (starts != nullptr)
    WriteToDoDiaryEntry(dm_, day, r.EventTime, DiaryDuration, true, nullptr, starts);
}

}  // namespace dorvik
