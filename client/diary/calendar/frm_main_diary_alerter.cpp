// The diary window's side of the reminder table DiaryAlerter.dat (diary_alerter.h): its rows
// follow the own diary's events, never another user's diary shown; and the alarm program,
// registered at log-on and started when an event needs it.
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/diary/calendar/diary_alerter.h"
#include "client/diary/calendar/frm_main_diary.h"
#include "platform/os/autostart.h"
#include "platform/os/processes.h"
#include "platform/ui/application.h"

namespace dorvik {

void TfrmMainDiary::OpenDiaryAlerterTable() { OpenDiaryAlerter(tblDiaryAlerter); }

bool TfrmMainDiary::AlerterWritable() const { return !OtherDiaryShown; }

void TfrmMainDiary::InsertAlerterRow() {
  if (AlerterWritable()) AddAlerterRow(tblDiaryAlerter, dm_.cdsDiary);
}

void TfrmMainDiary::UpdateAlerterRow(const std::string& identity) {
  if (AlerterWritable()) dorvik::UpdateAlerterRow(tblDiaryAlerter, dm_.cdsDiary, identity);
}

void TfrmMainDiary::DeleteAlerterRow(const std::string& identity) {
  if (AlerterWritable()) dorvik::DeleteAlerterRow(tblDiaryAlerter, identity);
}

void TfrmMainDiary::RegisterAlarmProgramAtStartup() {
  // The user's own autostart entry only: nothing is written for every user of the machine.
  try {
    AddProgramToAutostart("Ombrel");
  } catch (const std::exception&) {
  }
}

void TfrmMainDiary::StartAlarmProgram() {
  try {
    if (IsProgramRunning(AlarmProgramPath, true)) return;
    TApplication::ProcessMessages();
    ChildProcess started = StartProgram(AlarmProgramPath, {});
    (void)started;  // it runs on its own; its end is collected in the background
  } catch (const std::exception&) {
  }
}

}  // namespace dorvik
