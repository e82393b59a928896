/*
 * Edits the diary's preferences in a two-tab modal dialog. Construction builds the controls and
 * then fills them from the stored settings, so the controls hold the working copy and nothing is
 * stored until OK is pressed. The OK handler converts the reminder minutes first and writes the
 * settings only if that succeeds; Cancel closes without writing. The diary window reads the same
 * section and value names on its own, so a renamed setting or a changed default has to be altered
 * in both places.
 */
#include "client/diary/calendar/frm_diary_preferences.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/base/cde_form_helpers.h"
#include "platform/rtl/formatting.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

// The diary window spells this section name as a literal in its own reads, so the two must stay
// equal.
constexpr const char* kSection = "Preferences";
// The order here is the order in the drop-down list. The texts are also what gets stored, and the
// diary window compares the stored text with the same constants to pick its first tab.
constexpr const char* kViews[] = {kDayView, kWeekView, kMonthView};

TRegIniFile DiaryKey() { return TRegIniFile(std::string(kDorvikTesselKey) + "\\Diary"); }

QLabel* Note(QWidget* parent, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// SetupControls has to run before FormCreate, which writes into the controls through pointers that
// are null until then.
TfrmDiaryPreferences::TfrmDiaryPreferences(QWidget* owner) : TForm(owner) {
  SetName("frmDiaryPreferences");
  SetCaption("Preferences");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetupControls();
  FormCreate();
}

void TfrmDiaryPreferences::SetupControls() {
  QWidget* area = ClientArea();
  PageControl1 = NewControl<QTabWidget>(area, "PageControl1");
  auto* main = NewControl<QWidget>(PageControl1, "tsMainDiary");
  auto* main_column = new QVBoxLayout(main);
  txtDayViewInterval = NewControl<QLineEdit>(main, "txtDayViewInterval");
  main_column->addWidget(Note(main,
                              "Choose the number of minutes to show between events in the Day "
                              "view. The default setting is 15 minute sections between events."));
  main_column->addWidget(txtDayViewInterval);
  main_column->addWidget(Note(main, "(Min 1 Max 60)"));
  cboScreen = NewControl<QComboBox>(main, "cboScreen");
  for (const char* view : kViews) cboScreen->addItem(view);
  main_column->addWidget(
      Note(main, "Choose which Calendar view you want to show when the Diary is first started"));
  main_column->addWidget(cboScreen);
  auto* captions = NewControl<QGroupBox>(
      main, "grpCaptions", "Choose which field you want to display in the Main Dairy Day View");
  auto* caption_column = new QVBoxLayout(captions);
  chkContactName = NewControl<QCheckBox>(captions, "chkContactName", "Contact Name");
  chkAccountName = NewControl<QCheckBox>(captions, "chkAccountName", "Account Name");
  chkEventTitle = NewControl<QCheckBox>(captions, "chkEventTitle", "Event Title");
  for (QCheckBox* box : {chkContactName, chkAccountName, chkEventTitle}) {
    caption_column->addWidget(box);
  }
  main_column->addWidget(captions);
  cboDiaryHourlyDisplay = NewControl<QComboBox>(main, "cboDiaryHourlyDisplay");
  // An editable box accepts typed text beyond the two entries, which is why cmdOKClick checks the
  // value before storing it.
  cboDiaryHourlyDisplay->setEditable(true);
  cboDiaryHourlyDisplay->addItems({"12", "24"});
  main_column->addWidget(Note(main, "12 or 24 Hour Display"));
  main_column->addWidget(cboDiaryHourlyDisplay);
  main_column->addWidget(Note(main, "(Restart Diary Needed)"));
  PageControl1->addTab(main, "Main Diary");

  auto* event = NewControl<QWidget>(PageControl1, "tsDiaryEvent");
  auto* event_column = new QVBoxLayout(event);
  auto* minutes = NewControl<QGroupBox>(event, "grpReminderMinutes", " Reminder Minutes");
  auto* minutes_column = new QVBoxLayout(minutes);
  minutes_column->addWidget(Note(minutes,
                                 "Set the default value to use as reminder minutes when you "
                                 "create a new event. You must enter a whole number."));
  txtReminderMinutes = NewControl<QLineEdit>(minutes, "txtReminderMinutes");
  minutes_column->addWidget(txtReminderMinutes);
  minutes_column->addWidget(Note(minutes, "(Min 1)"));
  minutes_column->addWidget(Note(minutes, "(Max 59)"));
  event_column->addWidget(minutes);
  auto* reminder = NewControl<QGroupBox>(event, "grpShowReminder", "Show Reminder");
  auto* reminder_column = new QVBoxLayout(reminder);
  chkReminder = NewControl<QCheckBox>(
      reminder, "chkReminder",
      "Set whether or not to automatically check the Reminder box, when a new event is created.");
  reminder_column->addWidget(chkReminder);
  event_column->addWidget(reminder);
  event_column->addStretch();
  PageControl1->addTab(event, "Diary Event");

  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  // OK gets no modal result of its own, unlike Cancel: cmdOKClick decides whether the dialog
  // closes, so that bad input can keep it open.
  cmdOK->OnClick = [this] { cmdOKClick(); };
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  auto* column = new QVBoxLayout(area);
  column->addWidget(PageControl1, 1);
  column->addLayout(ButtonRow({cmdOK, cmdCancel}));
}

// Each read names the default shown when the value has never been stored. The diary window repeats
// these defaults, for example ShowAccount false and DayViewIntervals "15", so dialog and diary
// agree on a fresh installation.
void TfrmDiaryPreferences::FormCreate() {
  TRegIniFile key = DiaryKey();
  txtDayViewInterval->setText(
      QString::fromStdString(key.ReadString(kSection, "DayViewIntervals", "15")));
  chkContactName->setChecked(key.ReadBool(kSection, "ShowContact", true));
  chkAccountName->setChecked(key.ReadBool(kSection, "ShowAccount", false));
  chkEventTitle->setChecked(key.ReadBool(kSection, "ShowTitle", true));
  chkReminder->setChecked(key.ReadBool(kSection, "ShowReminders", true));
  txtReminderMinutes->setText(
      QString::fromStdString(key.ReadString(kSection, "ReminderMinutes", "5")));
  // The box is not editable, so a stored text outside its list changes nothing and the first
  // entry, Day View, stays selected. The diary window falls back to the same view.
  cboScreen->setCurrentText(
      QString::fromStdString(key.ReadString(kSection, "StartupScreen", "Day View")));
  cboDiaryHourlyDisplay->setCurrentText(
      QString::fromStdString(key.ReadString(kSection, "DayViewHourlyDisplay", "12")));
}

void TfrmDiaryPreferences::cmdOKClick() {
  int reminder_minutes = 0;
  try {
    // Checked before anything is written: a failure half-way left the start-up view empty.
    reminder_minutes = StrToInt(txtReminderMinutes->text().toStdString());
  } catch (const std::exception& error) {
    // The handler ends here with the modal result at mrNone, which leaves the dialog open, and the
    // focus goes to the field that has to be corrected.
    Application().ShowException(error);
    txtReminderMinutes->setFocus();
    SetModalResult(mrNone);
    return;
  }
  TRegIniFile key = DiaryKey();
  // Text that is not a number is stored as 15, but the range is not checked: "abc" becomes "15"
  // while "90" stays "90". The diary window tests the value again when it applies it.
  key.WriteString(kSection, "DayViewIntervals",
                  std::to_string(StrToIntDef(txtDayViewInterval->text().toStdString(), 15)));
  key.WriteBool(kSection, "ShowContact", chkContactName->isChecked());
  key.WriteBool(kSection, "ShowAccount", chkAccountName->isChecked());
  key.WriteBool(kSection, "ShowTitle", chkEventTitle->isChecked());
  key.WriteBool(kSection, "ShowReminders", chkReminder->isChecked());
  key.WriteString(kSection, "StartupScreen", "");
  key.WriteString(kSection, "ReminderMinutes", std::to_string(reminder_minutes));
  key.WriteString(kSection, "StartupScreen", cboScreen->currentText().toStdString());
  const std::string hours = cboDiaryHourlyDisplay->currentText().toStdString();
  // Any other typed text is dropped and the value stored earlier stays in force.
  if (hours == "12" || hours == "24") key.WriteString(kSection, "DayViewHourlyDisplay", hours);
  // Set after the last write, because mrOk tells the diary window to read the settings again.
  SetModalResult(mrOk);
}

}  // namespace dorvik
