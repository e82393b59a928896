// The diary window's operations on single events: create at the selected slot, open in the
// event editor, delete, and the organiser's withdrawal of a deleted meeting from the attendees'
// diaries. The identity texts are built by a formatter that ignores the user's regional
// settings (diary_identity.h), so nothing process-wide is switched while these run.
#include <cmath>

#include "client/core/base/cde_captions.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/record_rules.h"
#include "client/diary/calendar/diary_identity.h"
#include "client/diary/calendar/diary_seams.h"
#include "client/diary/calendar/frm_main_diary.h"
#include "client/diary/calendar/frm_set_diary_event.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

void Say(const std::string& text) { MessageBox(text, kDorvikDiary, TMsgIcon::Information); }

TRegIniFile DiaryKey() { return TRegIniFile(std::string(kDorvikTesselKey) + "\\Diary"); }

// Joins the whole-day part of StartDate with the time-of-day part of StartTime, so a stray time in
// the first or a stray date in the second cannot shift the result. A StartDate of 45000.0 and a
// StartTime of 0.375 (09:00) give 45000.375.
TDateTime StartOfRow(TDataSet& diary) {
  const TDateTime date = diary.FieldByName("StartDate").AsDateTime();
  const TDateTime time = diary.FieldByName("StartTime").AsDateTime();
  return std::floor(date) + (time - std::floor(time));
}

}  // namespace

// Shared by creating and editing, so that both hide the creator in personal mode. The caller still
// sets the duration and reminder minutes to show before running the editor.
std::unique_ptr<TfrmSetDiaryEvent> TfrmMainDiary::MakeEditor(bool new_event) {
  auto editor = std::make_unique<TfrmSetDiaryEvent>(this);
  if (PersonalMode) {
    editor->lblCreatedBy->setVisible(false);
    editor->txtCreatedBy->setVisible(false);
  }
  editor->NewEvent = new_event;
  return editor;
}

// Leaves cdsDiary in insert state with nothing posted: the caller has to end it with Post or
// Cancel. CreatedBy matters beyond display, because CancelMeetingForAttendees matches the
// attendees' rows by that name.
void TfrmMainDiary::InsertNewEventRow(TDateTime date, TDateTime time, bool meeting) {
  TRelayClientDataSet& diary = dm_.cdsDiary;
  diary.Insert();
  // The import values are read through a default-constructed settings object, the reminder
  // preference further down through DiaryKey(). The two are not interchangeable.
  TRegIniFile settings;
  const struct {
    const char* value;
    const char* field;
  } imports[] = {{"AccName", "AccountName"},
                 {"AccNo", "AccountNo"},
                 {"ConName", "ContactName"},
                 {"ConNo", "ContactNo"}};
  for (const auto& import : imports) {
    const std::string value = settings.ReadString("DiaryImports", import.value, "");
    // A blank import value is skipped, so the field stays unset instead of being given an empty
    // text.
    if (!value.empty()) diary.FieldByName(import.field).SetAsString(value);
  }
  if (meeting) diary.FieldByName("ImageIndex").SetAsInteger(1);
  diary.FieldByName("Reminder")
      .SetAsBoolean(DiaryKey().ReadBool("Preferences", "ShowReminders", true));
  diary.FieldByName("StartDate").SetAsDateTime(date);
  diary.FieldByName("StartTime").SetAsDateTime(time);
  diary.FieldByName("CreatedBy").SetAsString(CreatorFullName);
}

// Runs while the new row is still unposted, which is why the dialog is handed the values from the
// dataset's edit buffer. The identity passed along is the key by which CancelMeetingForAttendees
// later looks up the meeting's invitations.
bool TfrmMainDiary::InviteToNewMeeting(const std::string& identity) {
  TRelayClientDataSet& diary = dm_.cdsDiary;
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmNewMeeting", this));
  if (auto* invitation = dynamic_cast<TNewMeetingWindow*>(form.get())) {
    invitation->UniqueDiaryID = identity;
    invitation->DiaryOwner = ShownOwner;
    invitation->CreatorFullName = CreatorFullName;
    invitation->MeetingDate = diary.FieldByName("StartDate").AsDateTime();
    invitation->Duration = diary.FieldByName("Duration").AsInteger();
    invitation->Title = diary.FieldByName("Title").AsString();
    // This is the time as entered, not the free minute in the identity. If 09:00 was taken, the
    // identity may say 09:01 while the dialog still gets 09:00.
    invitation->MeetingTime = diary.FieldByName("StartTime").AsDateTime();
    invitation->Notes = diary.FieldByName("Notes").AsString();
    invitation->Location = diary.FieldByName("Location").AsString();
    invitation->NewDiaryEvent = true;
  }
  return form->ShowModal() == mrOk;
}

// Inserts a row, lets the editor fill it, then keys it, writes the alarm row and leaves inviting
// and posting to FinishNewEvent. The row stays unposted throughout, so cancelling the editor needs
// no more than Cancel on the dataset.
void TfrmMainDiary::CreateDiaryEvent() {
  if (Access == "Part") {
    Say("You only have rights to view this diary.\rYou cannot make any changes to it");
    return;
  }
  TRelayClientDataSet& diary = dm_.cdsDiary;
  const TDateTime slot_time = MainDayView->SelectedTime();
  std::unique_ptr<TfrmSetDiaryEvent> editor = MakeEditor(true);
  // The row starts out marked as a meeting. FinishNewEvent reads ImageIndex again after the editor
  // has closed and goes by the value it finds then.
  InsertNewEventRow(CalendarDate(), slot_time, true);
  TRegIniFile preferences = DiaryKey();
  editor->DurationToShow = MainDayView->Interval();
  editor->ReminderMinutesToShow = preferences.ReadInteger("Preferences", "ReminderMinutes", 5);

  if (editor->ShowModal() != mrOk) {
    diary.Cancel();
    editor.reset();
    LoadDiaryAppointments();
    return;
  }
  // The new event is not in the appointment list yet, so there is nothing to exempt from the
  // search. With 09:00 and 09:01 taken, an event entered for 09:00 gets 09:02. Only the identity
  // and the list entry take the moved minute; StartDate and StartTime keep what was entered.
  const TDateTime start = FreeStart(StartOfRow(diary));
  const std::string identity = ReminderIDOf(KeyOwner(), start);
  diary.FieldByName("ReminderID").SetAsString(identity);
  diary.FieldByName("UserName").SetAsString(ShownOwner);
  ReminderChosen = editor->chkReminder->isChecked();
  // InsertAlerterRow checks for another user's diary itself, but the flag is also needed to decide
  // whether to start the alarm program and whether FinishNewEvent has an alarm row to update or
  // remove.
  const bool alarm_row = !OtherDiaryShown && ReminderChosen;
  if (alarm_row) {
    // Copies the current cdsDiary row, so ReminderID has to be set before this call; otherwise the
    // alarm row could not be found by its identity later.
    InsertAlerterRow();
    StartAlarmProgram();
  }
  TApplication::ProcessMessages();

  // The editor must still exist here because InvitationWanted is read from it. On false the
  // appointments are not reloaded.
  if (!FinishNewEvent(identity, start, alarm_row, editor->InvitationWanted)) return;
  editor.reset();
  LoadDiaryAppointments();
}

// Invitations come before the post, so that cancelling their dialog can still drop the whole
// event. The alarm row was already written by the caller and is not covered by the dataset's
// Cancel, hence its separate deletion.
bool TfrmMainDiary::FinishNewEvent(const std::string& identity, TDateTime start, bool alarm_row,
                                   bool invitation_wanted) {
  TRelayClientDataSet& diary = dm_.cdsDiary;
  const bool meeting = diary.FieldByName("ImageIndex").AsInteger() == 1;
  if (!PersonalMode && meeting && invitation_wanted) {
    if (!InviteToNewMeeting(identity)) {
      diary.Cancel();
      if (alarm_row) DeleteAlerterRow(identity);
      return false;
    }
    // The dialog may have changed the title and notes the reminder row was copied with.
    if (alarm_row) UpdateAlerterRow(identity);
  }
  TAppointment appointment;
  // The moved start is used, not the row's StartTime: EditDiaryEvent and DeleteDiaryEvent rebuild
  // the identity from this value to find the row again.
  appointment.start = start;
  appointment.duration = diary.FieldByName("Duration").AsInteger();
  appointment.caption = diary.FieldByName("Title").AsString();
  appointment.icon = diary.FieldByName("ImageIndex").AsInteger();
  AppointmentList.Add(appointment);
  try {
    diary.Post();
    return true;
  } catch (const std::exception&) {
    // What went wrong was the data module's to report; the row stays for the user to retry.
    return false;
  }
}

// Turns a list index into a dataset position for EditDiaryRow, which works on the current row. An
// index out of range or an identity without a row ends it silently.
void TfrmMainDiary::EditDiaryEvent(int index) {
  if (index < 0 || index >= AppointmentList.Count()) return;
  const std::string identity = ReminderIDOf(ShownOwner, AppointmentList[index].start);
  if (!dm_.cdsDiary.Locate("ReminderID", Variant(identity), 0)) return;
  EditDiaryRow(index, true);
}

bool TfrmMainDiary::EditDiaryRow(int appointment, bool reload_after) {
  TRelayClientDataSet& diary = dm_.cdsDiary;
  // Read before the edit changes it, since the alarm row is still filed under the old identity.
  // When an event moves from 09:00 to 10:00, UpdateAlerterRow has to look for the 09:00 key.
  const std::string identity = diary.FieldByName("ReminderID").AsString();
  std::unique_ptr<TfrmSetDiaryEvent> editor = MakeEditor(false);
  // With view-only access the event can still be opened and read; closing the editor then ends in
  // the Cancel below.
  if (Access == "Part") editor->cmdOK->setEnabled(false);
  diary.Edit();
  editor->ReminderMinutesToShow = diary.FieldByName("ReminderMinutes").AsInteger();
  editor->DurationToShow = diary.FieldByName("Duration").AsInteger();
  const bool meeting = diary.FieldByName("ImageIndex").AsInteger() == 1;
  if (!PersonalMode && meeting) editor->LockForMeeting();
  if (editor->ShowModal() != mrOk) {
    diary.Cancel();
    return false;
  }
  try {
    // The event's own entry is exempt from the search. Without that, confirming an unchanged 09:00
    // event would find 09:00 taken by itself and re-key it to 09:01.
    const TDateTime start = FreeStart(StartOfRow(diary), appointment);
    diary.FieldByName("ReminderID").SetAsString(ReminderIDOf(KeyOwner(), start));
    UpdateAlerterRow(identity);
    diary.Post();
    // The flag is cleared here once the reload has been done. A caller that passes reload_after as
    // false leaves it untouched and has to refresh the view itself.
    if (reload_after && dm_.DiaryEditPosted) {
      LoadDiaryAppointments();
      dm_.DiaryEditPosted = false;
    }
    return true;
  } catch (const std::exception&) {
    Say("An error occured while editing this event");
    return false;
  }
}

bool TfrmMainDiary::WithdrawMeeting(const std::string& identity, TDateTime date, TDateTime time) {
  if (!dm_.IsOnline()) {
    MessageBox(
        "You can not delete a meeting when you are working offline\rPlease connect to "
        "the Server if you need to delete this meeting",
        kDorvik, TMsgIcon::Information);
    return false;
  }
  // The order of the arguments changes here: this method takes date then time, the called one time
  // then date. Both are TDateTime, so the compiler will not notice a mix-up.
  return CancelMeetingForAttendees(identity, time, date);
}

// The withdrawal comes first so that a refusal or failure leaves the organiser's event in place.
// Unlike DeleteDiaryEvent, this neither asks for confirmation nor reloads anything.
bool TfrmMainDiary::DeleteDiaryRow() {
  TRelayClientDataSet& diary = dm_.cdsDiary;
  const std::string identity = diary.FieldByName("ReminderID").AsString();
  if (!PersonalMode && diary.FieldByName("ImageIndex").AsInteger() == 1 &&
      !WithdrawMeeting(identity, diary.FieldByName("StartDate").AsDateTime(),
                       diary.FieldByName("StartTime").AsDateTime())) {
    return false;
  }
  dm_.Deletions().DeleteCurrentDiaryEvent();
  DeleteAlerterRow(identity);
  return true;
}

void TfrmMainDiary::DeleteDiaryEvent() {
  if (Access == "Part") return;
  const int selected = MainDayView->SelectedAppointment();
  if (selected < 0) {
    Say("No event has been selected");
    return;
  }
  if (MessageBox("Are you sure you want to delete the current event ?", kDorvikDiary,
                 TMsgIcon::Question, TMsgButtons::YesNoCancel) != mrYes) {
    return;
  }
  TRelayClientDataSet& diary = dm_.cdsDiary;
  // Taken as a copy because the entry is removed from the list below. Its icon holds the row's
  // ImageIndex, so 1 means a meeting.
  const TAppointment appointment = AppointmentList[selected];
  const std::string identity = ReminderIDOf(ShownOwner, appointment.start);
  if (!PersonalMode && appointment.icon == 1) {
    // The attendees' rows carry the time the organiser entered, not the minute the identity
    // may have been moved to.
    TDateTime date = std::floor(appointment.start);
    // The list's start serves as the fallback when the row cannot be located.
    TDateTime time = appointment.start - date;
    if (diary.Locate("ReminderID", Variant(identity), 0)) {
      date = diary.FieldByName("StartDate").AsDateTime();
      time = diary.FieldByName("StartTime").AsDateTime();
    }
    if (!WithdrawMeeting(identity, date, time)) return;
  }
  try {
    AppointmentList.Remove(selected);
    MainDayView->SelectAppointment(-1);
    // The deletion acts on the current row, so it must not run when Locate fails, or a different
    // event would go. The alarm row is removed either way.
    if (diary.Locate("ReminderID", Variant(identity), 0)) dm_.Deletions().DeleteCurrentDiaryEvent();
    DeleteAlerterRow(identity);
  } catch (const std::exception&) {
  }
  try {
    // The deletion is soft, so the rows are read afresh before the appointments are rebuilt from
    // them.
    diary.Close();
    diary.Open();
  } catch (const std::exception&) {
  }
  LoadDiaryAppointments();
}

// Collects the invited users from the invitations, marks their diary rows as deleted and sets the
// invitations' status. A true answer lets the caller delete the organiser's own event, so an error
// has to answer false.
bool TfrmMainDiary::CancelMeetingForAttendees(const std::string& identity, TDateTime time,
                                              TDateTime date) {
  try {
    // The invitations of this meeting are those tied to its identity; matching by the minute
    // alone would reach every meeting that starts then.
    TRelayClientDataSet& invites = dm_.cdsGetDiaryInvites;
    invites.Close();
    invites.SetSQL("Select * from DiaryInvitations where UniqueDiaryID = " + QuotedStr(identity) +
                   " AND RecordState <> " + QuotedStr("Deleted Record"));
    invites.Open();
    invites.SortOnFields("TimeOfMeeting");
    std::string condition;
    std::vector<std::string> names;
    for (invites.First(); !invites.Eof(); invites.Next()) {
      const std::string user = invites.FieldByName("UserName").AsString();
      if (user == dm_.CurrentUserName) return true;  // an attendee's copy: only it goes
      condition += "UserName = " + QuotedStr(user) + " or ";
      // The full names are for the list shown at the end; the SQL condition uses the user names.
      names.push_back(dm_.FullNameOfUserName(user));
    }
    // Has to come before the trimming: on an empty condition, size() - 3 would wrap round and
    // erase would throw, turning a meeting without invitations into a reported failure.
    if (names.empty()) return true;
    // For users ann and bob this leaves UserName = 'ann' or UserName = 'bob'. The statement below
    // puts it in brackets because AND binds tighter than OR; without them bob's rows would match
    // whatever their date.
    condition.erase(condition.size() - 3);  // the last " or" goes, its blank stays
    const std::string stamp = marl::DateTimeToSqlStr(true, dm_.Rules().ServerAdjustedNow(Now()));
    // Only the attendees' copies of this meeting: a meeting row at that minute that this
    // organiser created for them.
    const std::vector<std::string> statements = {
        "Update Diary Set RecordState = " + QuotedStr("Deleted Record") + " , " + "Update_Date = " +
            QuotedStr(stamp) + " Where StartDate = " + QuotedStr(marl::DateToSqlStr(date)) +
            " And StartTime = " + QuotedStr(marl::TimeToSqlStr(true, time - std::floor(time))) +
            " And ImageIndex = 1 And CreatedBy = " + QuotedStr(CreatorFullName) + " And (" +
            condition + ")",
        "Update DiaryInvitations Set Status = " + QuotedStr("DeletedByUser") +
            " Where UniqueDiaryID = " + QuotedStr(identity)};
    dm_.cdsAuditDeletesUpdates.Close();
    dm_.cdsAuditDeletesUpdates.ExecSQLList("Diary Meeting Deletes", statements);
    // Has its own handler because the updates have already run. Letting an error reach the outer
    // one would answer false, and the organiser would keep a meeting already withdrawn from the
    // others.
    try {
      std::unique_ptr<TForm> form(CreateFormOfClass("TfrmMeetingAttendees", this));
      if (auto* attendees = dynamic_cast<TMeetingAttendeesWindow*>(form.get())) {
        attendees->Names = names;
      }
      form->ShowModal();
    } catch (const std::exception&) {
      // The withdrawal is done; only the list of those it reached could not be shown.
    }
    return true;
  } catch (const std::exception& error) {
    // Deleting the organiser's event without reaching the attendees would leave meetings in
    // their diaries that nobody can withdraw any more.
    Say("This meeting could not be deleted for its attendees\r" + std::string(error.what()));
    return false;
  }
}

}  // namespace dorvik
