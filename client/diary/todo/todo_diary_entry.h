// The entry a to-do item leaves in its assignee's diary, written alike by the details dialog of a
// new item and by the edit of an open one.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/rtl/date_time.h"

namespace dorvik {

class TDataSet;
class TdmDbiSoloDorvik;

// The starts (minute indexes) one owner's diary holds over a span of days, read once: the
// entries of a recurring item's copies ask the server once, not once a day. The entries written
// with it are added to it.
struct TDiaryStarts {
  std::string owner;
  TDateTime first_day = 0;
  TDateTime last_day = 0;
  std::set<std::int64_t> minutes;
};

// The starts of the diary the current item of `item` (by default cdsToDo) goes to, from the day
// before `first_day` to the day after `last_day`; an empty owner when SendTo names no user.
TDiaryStarts ReadDiaryStarts(TdmDbiSoloDorvik& dm, TDateTime first_day, TDateTime last_day,
                             TDataSet* item = nullptr);

// Inserts into dm.cdsDiary (opened when closed) the entry of the current item of `item` (by
// default cdsToDo): owned by
// the user whose full name is the item's SendTo (in capitals outside personal mode), starting on
// `day` at the time of day of `time` (moved on a minute at a time past the starts the owner's
// diary already holds, so that each start names one event), lasting `duration_minutes`, with its
// account, contact, reference (the title) and notes, created by the current user, reminding 5
// minutes before when `reminder`. False, with nothing written, when SendTo names no user. The
// server's and the dataset's errors pass to the caller, the diary's insert cancelled. With
// `starts` of that owner and a span holding `day`, the starts come from there instead of the
// server.
bool WriteToDoDiaryEntry(TdmDbiSoloDorvik& dm, TDateTime day, TDateTime time, int duration_minutes,
                         bool reminder, TDataSet* item = nullptr, TDiaryStarts* starts = nullptr);

}  // namespace dorvik
