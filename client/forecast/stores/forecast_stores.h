// The private forecast stores on disk: Forecast/LocalData/ holds the store list DBNames.DAT
// (DBName, Path) and one folder of five engine tables per store. This unit knows their names and
// folders, checks a new store's name, makes the list and a store's tables from the tables'
// descriptions (schema/tables/, less what only the server keeps), and says when a listed folder
// may be deleted. No windows: the store dialog (frm_db_selection.h) calls these.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace dorvik::forecast {

// The five tables of a forecast in the order a store makes them, with the file names the store
// dialog gives them.
struct TStoreTable {
  const char* name;
  const char* file_name;
};
const std::array<TStoreTable, 5>& StoreTables();

// The store list's table name and its longest store name.
inline constexpr char kStoreListTable[] = "DBNames";
inline constexpr std::size_t kMaxStoreNameLength = 30;

// Why a new store's name is refused, checked in this order (a name already listed is the
// dialog's check, after these but before the folder's).
enum class TStoreNameFault {
  kNone,
  kEmpty,
  kTooLong,         // more than 30 characters
  kFirstNotLetter,  // the first character is no letter A-Z or a-z
};
TStoreNameFault CheckStoreName(std::string_view name);
// The message of a refused name (empty for kNone).
std::string_view StoreNameFaultMessage(TStoreNameFault fault);

// Whether `name` names a folder that is a direct child of Forecast/LocalData/: no "/", "\" or
// control character in it, and the folder it gives lies there. A name that is not would make
// or delete folders elsewhere.
bool IsStoreFolderName(std::string_view name);
// Forecast/LocalData/<name>/ under the program folder (full path, trailing '/').
std::string StoreFolder(std::string_view name);
// Whether the folder `path` (as the list holds it) is Forecast/LocalData/<name> of this program
// folder, compared after resolving "." and ".." without following links.
bool IsOwnStoreFolder(std::string_view path, std::string_view name);

// Makes the store list DBNames.DAT in Forecast/LocalData/ from its description when no file of
// that name is there (any spelling). Raises the engine's error when it cannot be made.
void EnsureStoreList();

// Makes the table `table` (one of StoreTables) on the open engine database named
// `database_name` unless it exists there: the description's columns and indexes less the
// server's own, then restructured once to the same layout with DeletedItem defaulting to FALSE.
// True when the table is there afterwards; any error gives false.
bool CreateStoreTable(const std::string& database_name, const TStoreTable& table);

// "Date >= '<start>' AND Date <= '<end>'": the dates in the short date format of `fs` for a client
// dataset (the public store), as the engine's "yyyy-mm-dd" for an engine table (a private store:
// `engine_dates`).
std::string DateRangeFilterText(TDateTime start, TDateTime end, bool engine_dates,
                                const FormatSettings& fs = DefaultFormatSettings());

}  // namespace dorvik::forecast
