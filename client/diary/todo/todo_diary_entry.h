// The entry a to-do item leaves in its assignee's diary, written alike by the details dialog of a
// new item and by the edit of an open one.
#pragma once

#include "platform/rtl/date_time.h"

namespace dorvik {

class TDataSet;
class TdmDbiSoloDorvik;

// Inserts into dm.cdsDiary (opened when closed) the entry of the current item of `item` (by
// default cdsToDo): owned by
// the user whose full name is the item's SendTo (in capitals outside personal mode), starting on
// `day` at the time of day of `time` (moved on a minute at a time past the starts the owner's
// diary already holds, so that each start names one event), lasting `duration_minutes`, with its
// account, contact, reference (the title) and notes, created by the current user, reminding 5
// minutes before when `reminder`. False, with nothing written, when SendTo names no user. The
// server's and the dataset's errors pass to the caller, the diary's insert cancelled.
bool WriteToDoDiaryEntry(TdmDbiSoloDorvik& dm, TDateTime day, TDateTime time,
                         int duration_minutes, bool reminder, TDataSet* item = nullptr);

}  // namespace dorvik
