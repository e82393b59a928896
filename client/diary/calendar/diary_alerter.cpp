/*
 * Keeps the alarm program's reminder table in step with the diary, one row per ReminderID.
 * OpenDiaryAlerter points the table at its place and lets errors through. The add, update and
 * delete functions reopen a closed table themselves, swallow failures and, where a row was being
 * written, drop the half-written row.
 */
#include "client/diary/calendar/diary_alerter.h"

#include <array>

#include "client/core/base/cde_definitions.h"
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

// Runs inside the callers' catch blocks, so it swallows its own errors too: one thrown by Cancel
// would otherwise reach the diary. Only a pending insert or edit is cancelled.
void CancelPending(marl::TMarlTable& table) {
  try {
    if (table.Active() && table.State() != dsBrowse) table.Cancel();
  } catch (const std::exception&) {
  }
}

}  // namespace

void OpenDiaryAlerter(marl::TMarlTable& table) {
  table.Close();
  table.SetDatabaseName("TempTables");
  table.SetTableName(kDiaryAlerterTable);
  if (!table.Exists()) {
    CreateTableFromSchema(*FindTableSchema(kDiaryAlerterTable), GetMarlFolder());
  }
  table.Open();
}

void AddAlerterRow(marl::TMarlTable& table, TDataSet& diary) {
  try {
    if (!table.Active()) table.Open();
    table.Insert();
    CopyDiaryRow(diary, table);
    table.Post();
  } catch (const std::exception&) {
    CancelPending(table);
  }
}

void UpdateAlerterRow(marl::TMarlTable& table, TDataSet& diary, const std::string& identity) {
  try {
    if (!table.Active()) table.Open();
    table.Refresh();
    // The row is sought by the identity passed in, not by the diary row's own ReminderID, which
    // CopyDiaryRow then writes over it.
    if (table.Locate("ReminderID", Variant(identity), 0)) {
      table.Edit();
      CopyDiaryRow(diary, table);
      table.Post();
    } else if (diary.FieldByName("Reminder").AsBoolean()) {
      table.Insert();
      CopyDiaryRow(diary, table);
      table.Post();
    }
  } catch (const std::exception&) {
    CancelPending(table);
  }
}

void DeleteAlerterRow(marl::TMarlTable& table, const std::string& identity) {
  try {
    if (!table.Active()) table.Open();
    if (table.Locate("ReminderID", Variant(identity), 0)) table.Delete();
  } catch (const std::exception&) {
  }
}

}  // namespace dorvik
