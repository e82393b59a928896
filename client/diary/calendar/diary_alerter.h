// The reminder table DiaryAlerter.dat that the alarm program Ombrel watches, as the diary keeps
// it: one row per event of the user's own diary, copied from the diary row (ReminderID,
// StartDate, StartTime, Title, UserName, Reminder, Notes, Duration, BeforeTime, ReminderMinutes).
// The diary window and the meeting invitation window both write it through these.
//
// The table is the alarm program's convenience: the writers swallow their failures, so that a
// locked or damaged reminder table never stops a diary event.
#pragma once

#include <string>

#include "engine/include/marl/table.h"
#include "platform/db/dataset.h"

namespace dorvik {

inline constexpr char kDiaryAlerterTable[] = "DiaryAlerter.dat";

// Points `table` at DiaryAlerter.dat of the local database TempTables, makes the table from its
// description (schema/tables/DiaryAlerter.table) when it is missing, and opens it. Engine errors
// pass to the caller.
void OpenDiaryAlerter(marl::TMarlTable& table);

// Appends a row copied from the current row of `diary` and posts it.
void AddAlerterRow(marl::TMarlTable& table, TDataSet& diary);
// Rewrites the row of `identity` from the current row of `diary`, after reading the table again
// (the alarm program may have postponed or switched off the reminder meanwhile); without such a
// row one is added when the diary row's reminder is on.
void UpdateAlerterRow(marl::TMarlTable& table, TDataSet& diary, const std::string& identity);
// Deletes the row of `identity` when there is one.
void DeleteAlerterRow(marl::TMarlTable& table, const std::string& identity);

}  // namespace dorvik
