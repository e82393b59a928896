// Emptying a table and sorting a result table's records.
#include "engine/storage/maintenance/table_contents.h"

#include "engine/base/errors.h"
#include "engine/storage/tables/open_table.h"

namespace dorvik::marl {

void EmptyTable(TDataCursor& cursor) {
  if (TServerTableWork* server = cursor.ServerTableWork()) {
    server->EmptyTable();
    return;
  }
  cursor.CheckExclusive();
  cursor.CheckWritable();
  const bool was_open = cursor.IsOpen();
  if (!was_open) cursor.Open();
  try {
    cursor.LoadTextIndexParams();
    cursor.TruncateTableFiles();
  } catch (...) {
    if (!was_open) {
      try {
        cursor.Close(true);
      } catch (...) {
        // The emptying's own error is the one to report.
      }
    }
    throw;
  }
  if (!was_open) cursor.Close(true);
}

void SortRecords(TDataCursor& cursor, const TSortRequest& request) {
  cursor.CheckExclusive();
  if (!cursor.IsOpen()) cursor.CheckError(MARL_NOTINITIALIZED);
  TDataTable& table = *cursor.Table();
  if (!table.NoPrimaryKey() || table.Index().GetIndexCount() > 0) return;
  table.Data().SortRecords(request);
}

}  // namespace dorvik::marl
