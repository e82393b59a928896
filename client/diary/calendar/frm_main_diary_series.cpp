// The diary window's commands that create several events or a day-long one: the ongoing daily
// and weekly series collected by TfrmOnGoingDailyEvent and written here row by row, and the
// all-day event made through the event editor.
#include <cmath>
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/diary/calendar/diary_identity.h"
#include "client/diary/calendar/frm_main_diary.h"
#include "client/diary/calendar/frm_ongoing_daily_event.h"
#include "client/diary/calendar/frm_set_diary_event.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

void Say(const std::string& text) { MessageBox(text, kDorvikDiary, TMsgIcon::Information); }

// Thaws the diary's bound controls and restores the cursor however the expansion ends.
struct FrozenControls {
  TDataSet& diary;
  // The guard is a member, so the cursor changes before the constructor body freezes the controls,
  // and on the way out the controls are thawed before the cursor goes back.
  TCursorGuard hourglass{TCursor::crHourGlass};
  explicit FrozenControls(TDataSet& d) : diary(d) { diary.DisableControls(); }
  ~FrozenControls() { diary.EnableControls(); }
};

}  // namespace

void TfrmMainDiary::CreateOngoingDailyEvents() { CreateOngoingEvents(false); }

void TfrmMainDiary::CreateOngoingWeeklyEvents() { CreateOngoingEvents(true); }

// Collects the values, asks for confirmation and only then writes. Leaving the dialog other than
// by OK, or answering No or Cancel to the question, ends the command with no row touched.
void TfrmMainDiary::CreateOngoingEvents(bool weekly) {
  TOngoingEventValues values;
  {
    // The inner block destroys the dialog before the question appears, so its values have to be
    // copied out while it still exists.
    TfrmOnGoingDailyEvent dialog(weekly, this);
    if (dialog.ShowModal() != mrOk) return;
    values = dialog.Values;
  }
  std::string question = "On Going Event from " + DateToStr(values.start_date) + " to " +
                         DateToStr(values.finish_date) + " at " +
                         FormatDateTime("hh:mm", values.time_of_day);
  if (values.reminder) {
    question += " .A reminder will come up at " + FormatDateTime("hh:mm", values.before_time) +
                ". Please Confirm";
  }
  if (MessageBox(question, kDorvikDiary, TMsgIcon::Question, TMsgButtons::YesNoCancel) != mrYes) {
    return;
  }
  WriteOngoingEvents(values, OngoingEventDays(values, weekly));
}

// Writes one diary row, one calendar appointment and one alerter update per day, and returns how
// many days went through completely. An empty day list writes nothing and returns 0. The first
// failure ends the series, but rows posted before it stay.
int TfrmMainDiary::WriteOngoingEvents(const TOngoingEventValues& values,
                                      const std::vector<TDateTime>& days) {
  TRelayClientDataSet& diary = dm_.cdsDiary;
  int written = 0;
  {
    // This block ends before GoToToday, so the bound controls are live again by the time the
    // calendar moves.
    FrozenControls frozen(diary);
    // No pause between the rows: the data module's new keys are strictly increasing already.
    for (const TDateTime day : days) {
      try {
        // A TDateTime counts days, with the time as the fraction, so adding the two gives the
        // moment of the event: 09:00 is 0.375. The identity and the appointment take the start
        // that FreeStart returns, while StartDate and StartTime keep the day and time that were
        // asked for.
        const TDateTime start = FreeStart(day + values.time_of_day);
        const std::string identity = ReminderIDOf(KeyOwner(), start);
        diary.Insert();
        diary.FieldByName("ReminderID").SetAsString(identity);
        diary.FieldByName("UserName").SetAsString(ShownOwner);
        diary.FieldByName("CreatedBy").SetAsString(CreatorFullName);
        diary.FieldByName("Title").SetAsString(values.title);
        diary.FieldByName("StartDate").SetAsDateTime(day);
        diary.FieldByName("StartTime").SetAsDateTime(values.time_of_day);
        diary.FieldByName("ImageIndex").SetAsInteger(0);
        diary.FieldByName("Duration").SetAsInteger(values.duration);
        diary.FieldByName("Reminder").SetAsBoolean(values.reminder);
        diary.FieldByName("BeforeTime").SetAsDateTime(values.before_time);
        diary.FieldByName("ReminderMinutes").SetAsInteger(values.reminder_minutes);
        // The appointment is added only after the post has succeeded, so a rejected row never
        // shows up in the calendar.
        diary.Post();
        TAppointment appointment;
        appointment.start = start;
        appointment.duration = values.duration;
        appointment.caption = values.title;
        appointment.icon = 0;
        AppointmentList.Add(appointment);
        UpdateAlerterRow(identity);
        ++written;
      } catch (const std::exception&) {
        // Only a row still being inserted is dropped. If the failure came after Post, there is
        // nothing left to cancel and the posted row remains.
        if (diary.State() == dsInsert) diary.Cancel();
        MessageBox(
            "An error ocurred while setting these events\rPlease re-check that the events "
            "were added correctly",
            kDorvikDiary, TMsgIcon::Information);
        break;
      }
    }
  }
  GoToToday();
  return written;
}

void TfrmMainDiary::actAllDayEventExecute() {
  if (Access == "Part") {
    Say("You only have rights to view this diary.\rYou cannot make any changes to it");
    return;
  }
  // Cuts the time off the calendar's date, so that 08:30 can be added to a whole day. Only days
  // are compared below, so today is accepted at any hour.
  const TDateTime date = std::floor(CalendarDate());
  if (date < std::floor(Today())) {
    Say("You cannot create an event for a date or time in the past.");
    return;
  }
  const TDateTime half_past_eight = EncodeTime(8, 30, 0, 0);
  const TDateTime start = FreeStart(date + half_past_eight);
  TRelayClientDataSet& diary = dm_.cdsDiary;
  std::unique_ptr<TfrmSetDiaryEvent> editor = MakeEditor(true);
  // The start was settled above and the identity is built from it after the dialog closes, so date
  // and time must not change in the editor.
  editor->txtStartDate->setEnabled(false);
  editor->txtStartTime->setEnabled(false);
  InsertNewEventRow(date, half_past_eight, false);
  // 540 minutes from 08:30 reaches 17:30; the editor shows it as 9 hours and 0 minutes.
  editor->DurationToShow = 540;
  editor->ReminderMinutesToShow = TRegIniFile(std::string(kDorvikTesselKey) + "\\Diary")
                                      .ReadInteger("Preferences", "ReminderMinutes", 5);
  // OK leaves the values in the open row without posting it, which is why the identity and the
  // owner can still be added below. Any other result throws the inserted row away.
  if (editor->ShowModal() != mrOk) {
    diary.Cancel();
    return;
  }
  const std::string identity = ReminderIDOf(KeyOwner(), start);
  diary.FieldByName("ReminderID").SetAsString(identity);
  diary.FieldByName("UserName").SetAsString(ShownOwner);
  const bool alarm_row = editor->chkReminder->isChecked();
  if (alarm_row) {
    StartAlarmProgram();
    UpdateAlerterRow(identity);
  }
  TApplication::ProcessMessages();

  // The appointments are not reloaded: the new one is added as it is.
  FinishNewEvent(identity, start, alarm_row, editor->InvitationWanted);
}

}  // namespace dorvik
