// The diary's side of the reminder table DiaryAlerter.dat: making it from its description
// (schema/tables/DiaryAlerter.table) when missing, keeping its rows in step with the own diary's
// events, registering and starting the alarm program.
#include <array>

#include "client/core/cde_definitions.h"
#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/diary/frm_main_diary.h"
#include "platform/os/autostart.h"
#include "platform/os/processes.h"
#include "platform/ui/application.h"
#include "schema/table_schema.h"

namespace dorvik {

namespace {

// The fields the client copies from the diary row into the alarm row.
constexpr std::array<const char*, 10> kCopiedFields = {
    "ReminderID", "StartDate", "StartTime", "Title",      "UserName",
    "Reminder",   "Notes",     "Duration",  "BeforeTime", "ReminderMinutes"};

void CopyDiaryRow(TDataSet& diary, TDataSet& alerter) {
  for (const char* name : kCopiedFields) {
    alerter.FieldByName(name).SetAsVariant(diary.FieldByName(name).AsVariant());
  }
}

}  // namespace

void TfrmMainDiary::OpenDiaryAlerterTable() {
  tblDiaryAlerter.Close();
  tblDiaryAlerter.SetDatabaseName("TempTables");
  tblDiaryAlerter.SetTableName(kAlerterTableName);
  if (!tblDiaryAlerter.Exists()) {
    CreateTableFromSchema(*FindTableSchema(kAlerterTableName), GetMarlFolder());
  }
  tblDiaryAlerter.Open();
}

bool TfrmMainDiary::AlerterWritable() const { return !OtherDiaryShown; }

void TfrmMainDiary::InsertAlerterRow() {
  if (!AlerterWritable()) return;
  try {
    if (!tblDiaryAlerter.Active()) tblDiaryAlerter.Open();
    tblDiaryAlerter.Insert();
    CopyDiaryRow(dm_.cdsDiary, tblDiaryAlerter);
    tblDiaryAlerter.Post();
  } catch (const std::exception&) {
    if (tblDiaryAlerter.Active() && tblDiaryAlerter.State() != dsBrowse) tblDiaryAlerter.Cancel();
  }
}

void TfrmMainDiary::UpdateAlerterRow(const std::string& identity) {
  if (!AlerterWritable()) return;
  try {
    if (!tblDiaryAlerter.Active()) tblDiaryAlerter.Open();
    // The alarm program may have postponed or switched off a reminder meanwhile.
    tblDiaryAlerter.Refresh();
    if (tblDiaryAlerter.Locate("ReminderID", Variant(identity), 0)) {
      tblDiaryAlerter.Edit();
      CopyDiaryRow(dm_.cdsDiary, tblDiaryAlerter);
      tblDiaryAlerter.Post();
    } else if (dm_.cdsDiary.FieldByName("Reminder").AsBoolean()) {
      tblDiaryAlerter.Insert();
      CopyDiaryRow(dm_.cdsDiary, tblDiaryAlerter);
      tblDiaryAlerter.Post();
    }
  } catch (const std::exception&) {
    if (tblDiaryAlerter.Active() && tblDiaryAlerter.State() != dsBrowse) tblDiaryAlerter.Cancel();
  }
}

void TfrmMainDiary::DeleteAlerterRow(const std::string& identity) {
  if (!AlerterWritable()) return;
  try {
    if (!tblDiaryAlerter.Active()) tblDiaryAlerter.Open();
    if (tblDiaryAlerter.Locate("ReminderID", Variant(identity), 0)) tblDiaryAlerter.Delete();
  } catch (const std::exception&) {
  }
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
