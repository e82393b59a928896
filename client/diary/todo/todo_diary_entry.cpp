/*
 * Puts a to-do item into its assignee's diary. The item's SendTo is resolved to a diary owner, the
 * minutes that owner's diary already uses are read from the server, and a row is posted under an
 * identity made from the owner and the first free minute. A caller writing several entries can
 * read the starts once for the whole span and pass them to each write, which adds its own minute
 * to them. Rows are posted to cdsDiary but no apply is called here.
 */
#include "client/diary/todo/todo_diary_entry.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/lookups.h"
#include "client/diary/calendar/diary_identity.h"
#include "client/diary/todo/todo_rules.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

constexpr const char* kNoUser = "UnableToGetUsersFullName";

// The owner of the diary the item goes to (in capitals outside personal mode, as the diary keys
// and loads its owners); empty when SendTo names no user.
std::string DiaryOwnerOf(TdmDbiSoloDorvik& dm, TDataSet& todo) {
  std::string owner = dm.Lookups().UserNameOfFullName(todo.FieldByName("SendTo").AsString());
  // The lookup's not-found text becomes an empty owner, so callers need only one test and it can
  // never end up as a diary's UserName.
  if (owner == kNoUser) return "";
  return dm.PersonalMode ? owner : AnsiUpperCase(owner);
}

// Adds to `minutes` without clearing it. It reuses the data module's cdsLiveQuery, so any result a
// caller still has open there is lost.
void ReadStarts(TdmDbiSoloDorvik& dm, const std::string& owner, TDateTime first_day,
                TDateTime last_day, std::set<std::int64_t>& minutes) {
  dm.cdsLiveQuery.Close();
  // The span is a day wider at each end because an identity can move past midnight while its
  // StartDate stays put: an item at 23:59 on a taken minute gets 00:00 of the next day.
  dm.cdsLiveQuery.SetSQL(
      "Select ReminderID From Diary Where UserName = " + QuotedStr(owner) +
      " And StartDate >= " + QuotedStr(marl::DateToSqlStr(std::floor(first_day) - 1)) +
      " And StartDate <= " + QuotedStr(marl::DateToSqlStr(std::floor(last_day) + 1)) +
      " And RecordState <> " + QuotedStr("Deleted Record"));
  dm.cdsLiveQuery.Open();
  for (dm.cdsLiveQuery.First(); !dm.cdsLiveQuery.Eof(); dm.cdsLiveQuery.Next()) {
    const std::string id = dm.cdsLiveQuery.FieldByName("ReminderID").AsString();
    const TDateTime start = StartFromReminderID(owner, id);
    if (start != 0) minutes.insert(MinuteIndex(start));
  }
  dm.cdsLiveQuery.Close();
}

}  // namespace

TDiaryStarts ReadDiaryStarts(TdmDbiSoloDorvik& dm, TDateTime first_day, TDateTime last_day,
                             TDataSet* item) {
  TDiaryStarts starts;
  starts.owner = DiaryOwnerOf(dm, item != nullptr ? *item : dm.cdsToDo);
  starts.first_day = std::floor(first_day);
  starts.last_day = std::floor(last_day);
  if (!starts.owner.empty()) ReadStarts(dm, starts.owner, first_day, last_day, starts.minutes);
  return starts;
}

bool WriteToDoDiaryEntry(TdmDbiSoloDorvik& dm, TDateTime day, TDateTime time, int duration_minutes,
                         bool reminder, TDataSet* item, TDiaryStarts* starts) {
  TDataSet& todo = item != nullptr ? *item : dm.cdsToDo;
  const std::string owner = DiaryOwnerOf(dm, todo);
  if (owner.empty()) return false;
  const TDateTime time_of_day = time - std::floor(time);
  // One start per minute in the owner's diary: a taken minute moves the identity's start on.
  std::set<std::int64_t> read_here;
  // The span is checked against the days asked for, not the wider ones queried, so the day's
  // neighbours are sure to have been read too.
  const bool known = starts != nullptr && starts->owner == owner &&
                     std::floor(day) >= starts->first_day && std::floor(day) <= starts->last_day;
  // A reference, so the minute inserted after posting reaches the caller's set and the next copy
  // avoids it.
  std::set<std::int64_t>& taken = known ? starts->minutes : read_here;
  if (!known) ReadStarts(dm, owner, day, day, taken);
  std::int64_t minute = MinuteIndex(std::floor(day) + time_of_day);
  while (taken.count(minute) > 0) ++minute;

  TRelayClientDataSet& diary = dm.cdsDiary;
  if (!diary.Active()) diary.Open();
  diary.Insert();
  try {
    diary.FieldByName("ReminderID").SetAsString(owner + MachineNumberText(MomentOfMinute(minute)));
    diary.FieldByName("UserName").SetAsString(owner);
    diary.FieldByName("StartDate").SetAsDateTime(std::floor(day));
    // Keeps the requested time even when the identity moved: with 09:00 and 09:01 taken, the
    // identity says 09:02 and StartTime 09:00.
    diary.FieldByName("StartTime").SetAsDateTime(time_of_day);
    for (const char* field : {"AccountNo", "AccountName", "ContactNo", "ContactName", "Notes"}) {
      diary.FieldByName(field).SetAsString(todo.FieldByName(field).AsString());
    }
    diary.FieldByName("CreatedBy").SetAsString(dm.GetUserFullName());
    diary.FieldByName("Duration").SetAsInteger(duration_minutes);
    diary.FieldByName("ImageIndex").SetAsInteger(0);
    diary.FieldByName("Title").SetAsString(todo.FieldByName("Reference").AsString());
    diary.FieldByName("Reminder").SetAsBoolean(reminder);
    diary.FieldByName("ReminderMinutes").SetAsInteger(5);
    // Must use the same 5 minutes as ReminderMinutes; both are filled even when `reminder` is
    // false.
    diary.FieldByName("BeforeTime").SetAsDateTime(ReminderTimeBefore(time_of_day, 5));
    diary.Post();
  } catch (...) {
    // Cancels only a row still being inserted, so cdsDiary isn't left in insert state for its next
    // user.
    if (diary.State() == dsInsert) diary.Cancel();
    throw;
  }
  taken.insert(minute);
  return true;
}

}  // namespace dorvik
