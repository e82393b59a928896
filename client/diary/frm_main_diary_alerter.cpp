// The diary's side of the reminder table DiaryAlerter.dat: making it when missing, keeping its
// rows in step with the own diary's events, registering and starting the alarm program.
//
// Field layout of the table (numbers 1 to 17), the ten the client writes marked *:
//   1 ReminderID* string 50   2 StartDate* date     3 StartTime* time      4 Title* string 50
//   5 UserName* string 30     6 Reminder* Boolean   7 Notes* memo          8 Duration* integer
//   9 ImageIndex integer     10 BeforeTime* time   11 ReminderMinutes* int 12 AccountNo string 50
//  13 ContactNo string 50    14 ContactName str 50 15 AccountName str 50   16 CreatedBy string 50
//  17 Location string 100
// Indexes: the unnamed primary on ReminderID; "DateAndTime" on StartDate;StartTime, any case;
// both with full key compression.
#include <array>

#include "client/core/cde_definitions.h"
#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/diary/frm_main_diary.h"
#include "platform/os/autostart.h"
#include "platform/os/processes.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

// The engine's "full" key compression (leading and trailing).
constexpr std::uint8_t kFullKeyCompression = 3;

struct TAlerterField {
  const char* name;
  TFieldType type;
  std::uint16_t size;
};

constexpr std::array<TAlerterField, 17> kAlerterFields = {{
    {"ReminderID", ftString, 50},  {"StartDate", ftDate, 0},       {"StartTime", ftTime, 0},
    {"Title", ftString, 50},       {"UserName", ftString, 30},     {"Reminder", ftBoolean, 0},
    {"Notes", ftMemo, 0},          {"Duration", ftInteger, 0},     {"ImageIndex", ftInteger, 0},
    {"BeforeTime", ftTime, 0},     {"ReminderMinutes", ftInteger, 0},
    {"AccountNo", ftString, 50},   {"ContactNo", ftString, 50},    {"ContactName", ftString, 50},
    {"AccountName", ftString, 50}, {"CreatedBy", ftString, 50},    {"Location", ftString, 100},
}};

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
    marl::TMarlTable maker;
    maker.SetDatabaseName(GetMarlFolder());
    maker.SetTableName(kAlerterTableName);
    maker.SetExclusive(true);
    maker.FieldDefs().Clear();
    for (const TAlerterField& f : kAlerterFields) maker.FieldDefs().Add(f.name, f.type, f.size);
    maker.IndexDefs().Clear();
    maker.IndexDefs().Add("", "ReminderID", ixPrimary | ixUnique);
    maker.IndexDefs().Add("DateAndTime", "StartDate;StartTime", ixCaseInsensitive);
    if (!maker.Exists()) {
      maker.CreateTable();
      maker.RestructureFieldDefs().Clear();
      std::uint16_t number = 0;
      for (const TAlerterField& f : kAlerterFields) {
        maker.RestructureFieldDefs().Add(f.name, f.type, f.size, false, "", "", "", "", 0,
                                         ++number);
      }
      maker.RestructureIndexDefs().Clear();
      maker.RestructureIndexDefs().Add("", "ReminderID", ixPrimary | ixUnique, kFullKeyCompression);
      maker.RestructureIndexDefs().Add("DateAndTime", "StartDate;StartTime", ixCaseInsensitive,
                                       kFullKeyCompression);
      marl::TRestructureOptions options;
      options.BlobBlockSize = 512;
      options.NoBackup = true;
      maker.RestructureTable(options);
    }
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
