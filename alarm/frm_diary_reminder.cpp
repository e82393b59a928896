#include "alarm/frm_diary_reminder.h"

#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include "platform/os/paths.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/formatting.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr int kLowestMinutes = 1;
constexpr int kHighestMinutes = 59;

// The time of day of a time field's value in whole milliseconds.
std::int64_t TimeOfDayMSecs(TDateTime value) {
  return std::llround(TimeOf(value) * static_cast<double>(kMSecsPerDay));
}

TDateTime MSecsToTimeOfDay(std::int64_t msecs) {
  return static_cast<double>(msecs) / static_cast<double>(kMSecsPerDay);
}

bool Editing(const TDataSet& table) { return table.State() == dsEdit || table.State() == dsInsert; }

// The application's standard error box.
void ReportError(const std::exception& error) {
  if (TApplication* application = ApplicationOrNull()) {
    application->HandleException(error);
  } else {
    MessageBox(error.what(), std::string(), TMsgIcon::Error, TMsgButtons::Ok);
  }
}

}  // namespace

TfrmDiaryReminder::TfrmDiaryReminder(marl::TMarlTable& table, QWidget* owner)
    : TForm(owner), table_(table) {
  SetName("frmDiaryReminder");
  SetCaption("Diary Reminder");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  // Raised by the reminder timer while the user works in other programs.
  SetInterruption(true);
  dtaReminders.SetDataSet(&table_);
  SetupControls();
  // FormCreate
  txtTime->SetDataField("StartTime");
  txtTitle->SetDataField("Title");
  memNotes->SetDataField("Notes");
  sound_file_ = ProgramFolder() + kSoundFile;
}

TfrmDiaryReminder::~TfrmDiaryReminder() {
  PlaySound.Stop();
  // The controls let go of the table before the data source goes.
  txtTime->SetDataSource(nullptr);
  txtTitle->SetDataSource(nullptr);
  memNotes->SetDataSource(nullptr);
}

void TfrmDiaryReminder::SetupControls() {
  // The desktop's font, as every other window of the programs uses.
  auto label = [this](const char* name, const char* text) {
    return NewControl<QLabel>(ClientArea(), name, QString::fromUtf8(text));
  };

  Label1 = label("Label1", "Time event due");
  txtTime = NewControl<TDBEdit>(ClientArea(), "txtTime");
  Label2 = label("Label2", "Title of event");
  txtTitle = NewControl<TDBEdit>(ClientArea(), "txtTitle");
  Label5 = label("Label5", "Notes for event");
  memNotes = NewControl<TDBMemo>(ClientArea(), "memNotes");
  for (TDBControlLink* control :
       {static_cast<TDBControlLink*>(txtTime), static_cast<TDBControlLink*>(txtTitle),
        static_cast<TDBControlLink*>(memNotes)}) {
    control->SetDataSource(&dtaReminders);
  }
  txtTime->SetReadOnly(true);
  QPalette yellow = txtTime->palette();
  yellow.setColor(QPalette::Base, QColor(0xff, 0xff, 0x00));
  yellow.setColor(QPalette::Text, QColor(0x00, 0x00, 0x00));
  txtTime->setPalette(yellow);
  txtTime->setMaximumWidth(90);
  txtTitle->SetReadOnly(true);
  memNotes->SetReadOnly(true);
  memNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memNotes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memNotes->setTabChangesFocus(true);

  auto* bevel = NewControl<QFrame>(ClientArea(), "Bevel1");
  bevel->setFrameShape(QFrame::StyledPanel);
  bevel->setFrameShadow(QFrame::Sunken);
  Label4 = NewControl<QLabel>(
      bevel, "Label4",
      "You can postpone this reminder by selecting extra minutes and pressing the postpone "
      "button");
  Label4->setWordWrap(true);
  txtPostpone = NewControl<QSpinBox>(bevel, "txtPostpone");
  txtPostpone->setRange(kLowestMinutes, kHighestMinutes);
  txtPostpone->setValue(kLowestMinutes);
  Label4->setBuddy(txtPostpone);
  auto* bevel_layout = new QHBoxLayout(bevel);
  bevel_layout->setContentsMargins(6, 4, 6, 4);
  bevel_layout->addWidget(Label4, 1);
  bevel_layout->addWidget(txtPostpone);

  cmdDelete = NewControl<TButton>(ClientArea(), "cmdDelete", "Reminder Off");
  cmdDelete->SetDefault(true);
  cmdDelete->setToolTip(QStringLiteral("Delete current event"));
  Button1 = NewControl<QPushButton>(ClientArea(), "Button1", "Postpone");
  cmdClose = NewControl<TButton>(ClientArea(), "cmdClose", "Close");
  cmdClose->SetCancel(true);

  auto* fields = new QFormLayout;
  fields->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  fields->addRow(Label1, txtTime);
  fields->addRow(Label2, txtTitle);
  fields->addRow(Label5, memNotes);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdDelete);
  buttons->addWidget(Button1);
  buttons->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(ClientArea());
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(fields, 1);
  layout->addWidget(bevel);
  layout->addLayout(buttons);
  setFixedSize(358, 260);

  connect(cmdDelete, &QPushButton::clicked, this, &TfrmDiaryReminder::cmdDeleteClick);
  connect(Button1, &QPushButton::clicked, this, &TfrmDiaryReminder::Button1Click);
  connect(cmdClose, &QPushButton::clicked, this, &TfrmDiaryReminder::cmdCloseClick);
}

void TfrmDiaryReminder::showEvent(QShowEvent* event) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  TForm::showEvent(event);
  FormShow();
}

void TfrmDiaryReminder::FormShow() {
  sound_file_ = ProgramFolder() + kSoundFile;
  // No file or no sound device: the reminder shows without sound.
  try {
    sound_playing_ = PlaySound.Play(sound_file_);
  } catch (const std::exception&) {
    sound_playing_ = false;
  }
}

void TfrmDiaryReminder::Button1Click() {
  int minutes = 0;
  if (!TryStrToInt(txtPostpone->text().toStdString(), minutes)) {
    ShowMessage("You must put in a valid number");
    return;
  }
  // The spin box brings a typed number back into its range when it loses the focus; a click
  // that did not take the focus must not postpone by more.
  minutes = std::clamp(minutes, kLowestMinutes, kHighestMinutes);
  try {
    PostponeReminder(minutes);
  } catch (const std::exception& error) {
    ReportError(error);
  }
  Close();
}

void TfrmDiaryReminder::PostponeReminder(int minutes) {
  TField& start_time = table_.FieldByName("StartTime");
  TField& before_time = table_.FieldByName("BeforeTime");
  TField& start_date = table_.FieldByName("StartDate");
  const std::int64_t shift = static_cast<std::int64_t>(minutes) * 60 * 1000;
  std::int64_t start = TimeOfDayMSecs(start_time.AsDateTime()) + shift;
  std::int64_t before = TimeOfDayMSecs(before_time.AsDateTime()) + shift;
  table_.Edit();
  try {
    // A time field keeps only the time of day: a reminder moved past midnight would fall back
    // to the start of its own, already finished day and never come again. It moves to the day
    // its new BeforeTime lies in instead, and its StartTime does not leave that day.
    const std::int64_t days =
        before >= 0 ? before / kMSecsPerDay : -((kMSecsPerDay - 1 - before) / kMSecsPerDay);
    if (days != 0 && !start_date.IsNull()) {
      start_date.SetAsDateTime(IncDay(start_date.AsDateTime(), days));
    }
    before -= days * kMSecsPerDay;
    start -= days * kMSecsPerDay;
    if (start >= kMSecsPerDay) start = kMSecsPerDay - 1000;
    if (start < 0) start = 0;
    start_time.SetAsDateTime(MSecsToTimeOfDay(start));
    before_time.SetAsDateTime(MSecsToTimeOfDay(before));
    table_.Post();
  } catch (...) {
    if (Editing(table_)) table_.Cancel();
    throw;
  }
}

void TfrmDiaryReminder::cmdDeleteClick() {
  try {
    if (!Editing(table_)) table_.Edit();
    table_.FieldByName("Reminder").SetAsBoolean(false);
    table_.Post();
    TRegIniFile settings;
    settings.WriteBool("RunningOptions", "EventReminderChanged", true);
  } catch (const std::exception& error) {
    // Left in edit state, the row would make the next check's refresh fail and end the program.
    if (Editing(table_)) table_.Cancel();
    ReportError(error);
  }
  SetModalResult(mrOk);
}

void TfrmDiaryReminder::cmdCloseClick() { Close(); }

}  // namespace dorvik
