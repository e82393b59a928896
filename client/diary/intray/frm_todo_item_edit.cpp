/*
 * Builds the dialog that edits one to-do item in place and saves it on OK. The bound controls
 * reach the item through dsToDo and the handlers through item_, so both have to name the same
 * dataset. The alarm move, the duration and the diary choice sit in unbound controls and take
 * effect in cmdOKClick, which puts the item into edit state, checks the input, posts and then
 * writes the diary entry. Construction suspends the data module's timers; whichever of closing and
 * destruction comes first resumes them.
 */
#include "client/diary/intray/frm_todo_item_edit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_picks.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/diary/calendar/todo_controls.h"
#include "client/diary/todo/todo_diary_entry.h"
#include "client/diary/todo/todo_rules.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr int kShortHeight = 362;
constexpr int kTallHeight = 427;
constexpr char kNoLeadUnit[] = "No Lead Time Set";
constexpr char kInvalidDuration[] =
    "You can not commit this event to the Users Diary with an invalid duration\rPlease put in a "
    "valid duration before trying to commit this To Do item";

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

template <class Control>
Control* Bound(QWidget* parent, const char* name, TDataSource* source, const char* field) {
  auto* control = NewControl<Control>(parent, name);
  control->SetDataSource(source);
  control->SetDataField(field);
  return control;
}

}  // namespace

TfrmToDoItemEdit::TfrmToDoItemEdit(QWidget* owner)
    : TForm(owner), dm_(*dmDbiSoloDorvik()), item_(&dm_.cdsToDo) {
  SetName("frmToDoItemEdit");
  SetCaption("Edit To Do Item");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  setProperty("HelpContext", 7010);
  // Paired with the single resume in ResumeOnce: a suspend without it would leave the timers
  // stopped after the dialog has gone.
  dm_.SuspendTimers();
  dsToDo.SetDataSet(&dm_.cdsToDo);
  SetupControls();
  BindItemEditFields();
  resize(560, kShortHeight);
  SetHeight(kShortHeight);
}

TfrmToDoItemEdit::~TfrmToDoItemEdit() { ResumeOnce(); }

// Moves the dialog to another dataset, which has to outlive it since only the address is kept.
// item_ and dsToDo change together: with one left behind, the controls would show one item while
// OK posted another.
void TfrmToDoItemEdit::SetItemDataSet(TRelayClientDataSet& item) {
  item_ = &item;
  // Through no dataset, so that the bound controls let go of the fields they read.
  dsToDo.SetDataSet(nullptr);
  dsToDo.SetDataSet(&item);
}

void TfrmToDoItemEdit::SetupControls() {
  QWidget* area = ClientArea();
  auto* column = new QVBoxLayout(area);
  auto* grid = new QGridLayout;
  txtActionFor = NewControl<TDBEdit>(area, "txtActionFor");
  txtActionType = NewControl<TDBEdit>(area, "txtActionType");
  cboPriorityUnit = NewControl<TDBComboBox>(area, "cboPriorityUnit");
  cboPriorityUnit->SetItems({"L", "M", "H"});
  txtReference = NewControl<TDBEdit>(area, "txtReference");
  DbCboCreatedBy = NewControl<TDBLookupComboBox>(area, "DbCboCreatedBy");
  DbCboSendTo = NewControl<TDBLookupComboBox>(area, "DbCboSendTo");
  txtAccountName = NewControl<TDBEdit>(area, "txtAccountName");
  cmdAccount = NewControl<TButton>(area, "cmdAccount", "...");
  txtContactName = NewControl<TDBEdit>(area, "txtContactName");
  cmdContact = NewControl<TButton>(area, "cmdContact", "...");
  cmdAccount->OnClick = [this] { cmdAccountClick(); };
  // Both buttons open the same picker, since one pick fills account and contact together.
  cmdContact->OnClick = [this] { cmdAccountClick(); };
  DBdtpDateEntered = NewControl<TDBDateEdit>(area, "DBdtpDateEntered");
  DBdtpTimeEntered = NewControl<TDBTimeEdit>(area, "DBdtpTimeEntered");
  DBdtpAlarmDateTime = NewControl<TDBTimeEdit>(area, "DBdtpAlarmDateTime");
  chkAlarm = NewControl<TDBCheckBox>(area, "chkAlarm");
  chkAlarm->setText(QStringLiteral("Alarm Y/N"));
  auto with_button = [area](QWidget* edit, QWidget* button) {
    auto* box = new QWidget(area);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit, 1);
    row->addWidget(button);
    return box;
  };
  auto* priority = new QWidget(area);
  auto* priority_row = new QHBoxLayout(priority);
  priority_row->setContentsMargins(0, 0, 0, 0);
  priority_row->addWidget(cboPriorityUnit);
  for (const char* text : {"Priority Key : ", "L  = ", "Low", "M =", "Medium", "H =", "High"}) {
    priority_row->addWidget(new QLabel(QString::fromUtf8(text), priority));
  }
  priority_row->addStretch(1);
  const struct {
    const char* label;
    QWidget* control;
  } rows[] = {{"Action For", txtActionFor},
              {"Action Type", txtActionType},
              {"Priority Unit", priority},
              {"Reference", txtReference},
              {"Created By", DbCboCreatedBy},
              {"SendTo", DbCboSendTo},
              {"Account Name", with_button(txtAccountName, cmdAccount)},
              {"Contact Name", with_button(txtContactName, cmdContact)},
              {"Event Date", DBdtpDateEntered},
              {"Event Time", DBdtpTimeEntered},
              {"Current Alarm Time", DBdtpAlarmDateTime}};
  int row = 0;
  for (const auto& r : rows) {
    auto* label = new QLabel(QString::fromUtf8(r.label), area);
    label->setBuddy(r.control);
    grid->addWidget(label, row, 0);
    grid->addWidget(r.control, row++, 1);
  }
  grid->addWidget(chkAlarm, row++, 1);
  grid->setColumnStretch(1, 1);
  memNotes = NewBoundMemo(area, "memNotes", &dsToDo, "Notes", true);
  auto* notes_label = new QLabel(QStringLiteral("Notes"), area);
  notes_label->setBuddy(memNotes);
  auto* top = new QHBoxLayout;
  top->addLayout(grid, 3);
  auto* notes = new QVBoxLayout;
  notes->addWidget(notes_label);
  notes->addWidget(memNotes, 1);
  top->addLayout(notes, 2);
  column->addLayout(top);

  grpAlarmTime = NewControl<QGroupBox>(area, "grpAlarmTime", QStringLiteral("Alarm Time"));
  auto* alarm = new QHBoxLayout(grpAlarmTime);
  chkChangeAlarmTime = NewControl<QCheckBox>(grpAlarmTime, "chkChangeAlarmTime",
                                             QStringLiteral("Change Alarm Time"));
  lblLeadTime = NewControl<QLabel>(grpAlarmTime, "lblLeadTime", QStringLiteral("Value"));
  txtLeadTime = new TUpDownEdit(0, 10000, 1, grpAlarmTime);
  txtLeadTime->setObjectName("txtLeadTime");
  txtLeadTime->SetText("0");
  lblLeadTimeUnits = NewControl<QLabel>(grpAlarmTime, "lblLeadTimeUnits", QStringLiteral("Units"));
  cboLeadTimeUnits = NewControl<QComboBox>(grpAlarmTime, "cboLeadTimeUnits");
  cboLeadTimeUnits->addItems(
      {QStringLiteral("Minutes"), QStringLiteral("Hours"), QStringLiteral("Days")});
  // No unit is preselected, so LeadTimeUnit answers with kNoLeadUnit until the user picks one.
  cboLeadTimeUnits->setCurrentIndex(-1);
  lblLeadTime->setBuddy(txtLeadTime->Edit());
  lblLeadTimeUnits->setBuddy(cboLeadTimeUnits);
  for (QWidget* w : {static_cast<QWidget*>(chkChangeAlarmTime), static_cast<QWidget*>(lblLeadTime),
                     static_cast<QWidget*>(txtLeadTime), static_cast<QWidget*>(lblLeadTimeUnits),
                     static_cast<QWidget*>(cboLeadTimeUnits)}) {
    alarm->addWidget(w);
  }
  alarm->addStretch(1);
  // Qt emits clicked for user clicks but not for setChecked, so code that sets this box has to
  // call the handler itself. The end of SetupControls calls it once to grey the lead-time controls
  // at the start.
  connect(chkChangeAlarmTime, &QCheckBox::clicked, this,
          Guarded([this] { chkChangeAlarmTimeClick(); }));
  column->addWidget(grpAlarmTime);

  chkAddToDiary = NewControl<QCheckBox>(area, "chkAddToDiary", QStringLiteral("Add To Diary"));
  connect(chkAddToDiary, &QCheckBox::clicked, this, Guarded([this] { chkAddToDiaryClick(); }));
  column->addWidget(chkAddToDiary);
  grpDuration = NewControl<QGroupBox>(area, "grpDuration", QStringLiteral("Event Duration"));
  auto* duration = new QHBoxLayout(grpDuration);
  // Left untouched, the two boxes mean 0 hours 15 minutes; their ranges end at 12 hours 59
  // minutes, 779 minutes in all.
  txtHours = new TUpDownEdit(0, 12, 1, grpDuration);
  txtHours->setObjectName("txtHours");
  txtHours->SetText("0");
  txtMins = new TUpDownEdit(0, 59, 1, grpDuration);
  txtMins->setObjectName("txtMins");
  txtMins->SetText("15");
  duration->addWidget(new QLabel(QStringLiteral("Hours"), grpDuration));
  duration->addWidget(txtHours);
  duration->addWidget(new QLabel(QStringLiteral("Minutes"), grpDuration));
  duration->addWidget(txtMins);
  duration->addStretch(1);
  grpDuration->setVisible(false);
  column->addWidget(grpDuration);
  column->addStretch(1);

  column->addLayout(AddOkCancel(area, cmdOK, cmdCancel));
  cmdOK->OnClick = [this] { cmdOKClick(); };
  cmdCancel->OnClick = [this] { cmdCancelClick(); };
  chkChangeAlarmTimeClick();
}

// Attaches the controls to their fields through dsToDo rather than to the dataset, which lets
// SetItemDataSet swap the dataset in one place. memNotes is not in the table because SetupControls
// binds it on creation.
void TfrmToDoItemEdit::BindItemEditFields() {
  const struct {
    TDBControlLink* control;
    const char* field;
  } bindings[] = {{txtActionFor, "ActionFor"},           {txtActionType, "ActionType"},
                  {cboPriorityUnit, "PriorityUnit"},     {txtReference, "Reference"},
                  {DbCboCreatedBy, "CreatedBy"},         {DbCboSendTo, "SendTo"},
                  {txtAccountName, "AccountName"},       {txtContactName, "ContactName"},
                  {DBdtpDateEntered, "DateEntered"},     {DBdtpTimeEntered, "TimeEntered"},
                  {DBdtpAlarmDateTime, "AlarmDateTime"}, {chkAlarm, "Alarm"}};
  for (const auto& b : bindings) {
    b.control->SetDataSource(&dsToDo);
    b.control->SetDataField(b.field);
  }
  for (TDBLookupComboBox* box : {DbCboCreatedBy, DbCboSendTo}) {
    box->SetListSource(&dm_.dsEmployees);
    // Key and list field are both the full name, so the item stores the person's name itself. The
    // In Tray's query on SendTo depends on that same text.
    box->SetKeyField("FullName");
    box->SetListField("FullName");
  }
  DBdtpAlarmDateTime->setReadOnly(true);
  DBdtpAlarmDateTime->setEnabled(false);
  dm_.OpenEmployees();
}

// Resumes the timers at most once, though both DoClose and the destructor call it: a second resume
// would not match the single suspend in the constructor. The module's address is compared first,
// so that dm_ is not used once the data module has gone.
void TfrmToDoItemEdit::ResumeOnce() {
  if (timers_resumed_ || dmDbiSoloDorvik() != &dm_) return;
  timers_resumed_ = true;
  dm_.ResumeTimers();
}

void TfrmToDoItemEdit::DoClose(TCloseAction& action) {
  ResumeOnce();
  TForm::DoClose(action);
}

// ---- Handlers ----------------------------------------------------------------------------------

void TfrmToDoItemEdit::chkChangeAlarmTimeClick() {
  const bool on = chkChangeAlarmTime->isChecked();
  for (QWidget* w :
       {static_cast<QWidget*>(lblLeadTime), static_cast<QWidget*>(txtLeadTime),
        static_cast<QWidget*>(lblLeadTimeUnits), static_cast<QWidget*>(cboLeadTimeUnits)}) {
    w->setEnabled(on);
  }
}

// Shows the duration boxes only while a diary entry is wanted. cmdOKClick reads them under the
// same check box, so hidden values cannot cause a refusal.
void TfrmToDoItemEdit::chkAddToDiaryClick() {
  const bool on = chkAddToDiary->isChecked();
  SetHeight(on ? kTallHeight : kShortHeight);
  grpDuration->setVisible(on);
}

// Writes all four fields from one pick, so that numbers and names stay in step. The item enters
// edit state after the picker's OK, so a cancelled pick leaves it as it was. Nothing is posted
// here: cmdOKClick does that, and cmdCancelClick drops the change.
void TfrmToDoItemEdit::cmdAccountClick() {
  TRelayClientDataSet& todo = *item_;
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmSelectSingleContact", this));
  auto* picker = dynamic_cast<TContactPick*>(form.get());
  if (picker == nullptr) return;
  picker->SetPreset(todo.FieldByName("AccountName").AsString(),
                    todo.FieldByName("ContactNo").AsString());
  picker->SetAccountOnly(true);
  if (form->ShowModal() != mrOk) return;
  if (todo.State() != dsEdit && todo.State() != dsInsert) todo.Edit();
  todo.FieldByName("AccountNo").SetAsString(picker->PickedAccountNo());
  todo.FieldByName("AccountName").SetAsString(picker->PickedAccountName());
  todo.FieldByName("ContactNo").SetAsString(picker->PickedContactNo());
  todo.FieldByName("ContactName").SetAsString(picker->PickedContactName());
}

std::string TfrmToDoItemEdit::LeadTimeUnit() const {
  return cboLeadTimeUnits->currentIndex() < 0 ? std::string(kNoLeadUnit)
                                              : cboLeadTimeUnits->currentText().toStdString();
}

// Text that is not a whole number counts as 0: "30" gives 30, "abc" gives 0.
int TfrmToDoItemEdit::LeadTimeValue() const { return StrToIntDef(txtLeadTime->Text(), 0); }

std::optional<int> TfrmToDoItemEdit::DiaryDurationMinutes() const {
  return DiaryDurationOf(txtHours->Text(), txtMins->Text());
}

// Saves in a fixed order: edit state, pending control text, checks, post, diary. The checks come
// before Post, so a refusal leaves nothing saved and the item stays in edit state with the user's
// entries. A diary failure comes after Post: the item is already saved by then, and pressing OK
// again edits and posts it anew.
void TfrmToDoItemEdit::cmdOKClick() {
  TRelayClientDataSet& todo = *item_;
  auto refuse = [this](const std::string& text) {
    Inform(text);
    SetModalResult(mrNone);
  };
  try {
    if (todo.State() != dsEdit && todo.State() != dsInsert) todo.Edit();
  } catch (const std::exception& error) {
    return refuse(std::string("Unable to edit this item\r") + error.what());
  }
  if (todo.State() != dsEdit && todo.State() != dsInsert) return SetModalResult(mrNone);
  // Moves text still sitting in a bound control into the record; without it the checks and the
  // post below could use the previous values.
  todo.UpdateRecord();

  // Both boxes count: with the item's alarm off, a ticked Change Alarm Time is ignored and its
  // lead time is not even checked.
  const bool move_alarm = todo.FieldByName("Alarm").AsBoolean() && chkChangeAlarmTime->isChecked();
  if (move_alarm) {
    const std::string unit = cboLeadTimeUnits->currentIndex() < 0 ? "" : LeadTimeUnit();
    const std::string refusal = EditLeadTimeRefusal(unit, txtLeadTime->Text());
    if (!refusal.empty()) return refuse(refusal);
  }
  // A diary entry of no length would be stored as -1 minutes: it is refused before anything
  // is written.
  std::optional<int> duration;
  if (chkAddToDiary->isChecked()) {
    duration = DiaryDurationMinutes();
    if (!duration) return refuse(kInvalidDuration);
  }

  // Date and time come from separate fields, and each may carry the other's part. With DateEntered
  // 45000.5 and TimeEntered 2.75, day is 45000 and time_of_day 0.75, so the action is at 45000.75,
  // which is 18:00 on that day.
  const TDateTime day = std::floor(todo.FieldByName("DateEntered").AsDateTime());
  const TDateTime time_value = todo.FieldByName("TimeEntered").AsDateTime();
  const TDateTime time_of_day = time_value - std::floor(time_value);
  try {
    if (move_alarm) {
      // Worked out from the action's time and not from the old alarm, so a second OK after a
      // failure gives the same alarm instead of moving it further.
      todo.FieldByName("AlarmDateTime")
          .SetAsDateTime(AlarmTimeFromLeadTime(LeadTimeUnit(), LeadTimeValue(), day + time_of_day));
    }
    todo.Post();
  } catch (const std::exception& error) {
    return refuse(std::string("Unable to save this item in the To Do table\r") + error.what());
  }
  if (!chkAddToDiary->isChecked()) return;
  try {
    // duration holds a value here because the same check box made the code above fill it or
    // refuse.
    WriteToDoDiaryEntry(dm_, day, time_of_day, *duration, todo.FieldByName("Alarm").AsBoolean(),
                        &todo);
  } catch (const std::exception& error) {
    refuse(std::string("Unable to add this item to the diary\r") + error.what());
  }
}

// Drops an edit that a pick, typing or a refused OK has left open. An item already posted, as
// after a diary failure, is in neither state and stays saved.
void TfrmToDoItemEdit::cmdCancelClick() {
  try {
    TRelayClientDataSet& todo = *item_;
    if (todo.State() == dsEdit || todo.State() == dsInsert) todo.Cancel();
  } catch (const std::exception&) {
    // The dialog closes all the same.
  }
}

}  // namespace dorvik
