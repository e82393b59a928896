#include "engine/include/marl/table_tools.h"

#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "engine/storage/tables/table_restructure.h"
#include "engine/storage/tables/table_verify.h"

namespace dorvik::marl {

namespace {

// Runs `tool` on an exclusive cursor on the table in a session and directory of its own, which
// are closed again whatever the tool does.
template <typename Tool>
auto WithExclusiveCursor(std::string_view directory, std::string_view table_name,
                         const TTableToolLog& log, Tool&& tool) {
  TDataSession engine;
  TDataDirectory* handle = OpenDataDirectory(engine, "", directory);
  // The table is one of the folder's own.
  handle->SetRestrictTableNames(true);
  try {
    // The cursor goes before its directory closes.
    auto result = [&] {
      TDataCursor cursor(handle);
      cursor.SetTableName(table_name);
      cursor.SetExclusive(true);
      if (log) cursor.SetLogHandler([&log](TDataCursor&, const std::string& line) { log(line); });
      return tool(cursor);
    }();
    CloseDataDirectory(engine, handle);
    return result;
  } catch (...) {
    CloseDataDirectory(engine, handle);
    throw;
  }
}

}  // namespace

bool VerifyRepairTable(std::string_view directory, std::string_view table_name,
                       const TVerifyOptions& options, const TTableToolLog& log) {
  return WithExclusiveCursor(directory, table_name, log, [&options](TDataCursor& cursor) {
    return VerifyRepairTable(cursor, !options.Repair, options.FixBlobRevisions,
                             options.ForceIndexRebuild);
  });
}

void UpgradeTable(std::string_view directory, std::string_view table_name,
                  const TTableToolLog& log) {
  WithExclusiveCursor(directory, table_name, log, [](TDataCursor& cursor) {
    UpgradeTable(cursor);
    return true;
  });
}

}  // namespace dorvik::marl
