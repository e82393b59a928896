/*
 * Turns a store's name into a folder below the local data folder, judges names and paths before
 * disk work relies on them, and builds tables from schema descriptions. Every path check runs both
 * sides through Normal and compares the results, so spelling differences such as a trailing slash
 * don't matter. The functions keep no state between calls; a caller first opens an engine database
 * on the store's folder and then passes its name to CreateStoreTable.
 */
#include "client/forecast/stores/forecast_stores.h"

#include <filesystem>
#include <memory>

#include "client/core/base/cde_definitions.h"
#include "engine/include/marl/sql_literals.h"
#include "engine/include/marl/table.h"
#include "platform/os/paths.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "schema/table_schema.h"

namespace dorvik::forecast {

namespace {

constexpr char kDeletedItemField[] = "DeletedItem";

// The folder without its trailing separators, "." and ".." taken out (links are not followed).
std::filesystem::path Normal(std::string_view path) {
  std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
  // After lexically_normal, "/a/b/../c/" is "/a/c/", whose filename is empty; the parent step
  // makes it "/a/c". Without it the same folder with and without the slash would compare unequal.
  if (!normal.has_filename()) normal = normal.parent_path();
  return normal;
}

}  // namespace

// The positions matter: the store dialog picks its tables by index 0 to 4, so reordering the rows
// changes which table each of its methods makes.
const std::array<TStoreTable, 5>& StoreTables() {
  static const std::array<TStoreTable, 5> tables = {{
      {"Forecast", "Forecast.dat"},
      {"PlanForecast", "PlanForecast.dat"},
      {"DateTracker", "DateTracker.dat"},
      {"PlanInfo", "PlanInfo.dat"},
      {"BusinessLost", "BusinessLost.dat"},
  }};
  return tables;
}

TStoreNameFault CheckStoreName(std::string_view name) {
  if (name.empty()) return TStoreNameFault::kEmpty;
  // Bytes, as the list's DBName column keeps them: a longer name would be cut there and no
  // longer name its folder.
  if (name.size() > kMaxStoreNameLength) return TStoreNameFault::kTooLong;
  const char first = name.front();
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
    return TStoreNameFault::kFirstNotLetter;
  }
  return TStoreNameFault::kNone;
}

std::string_view StoreNameFaultMessage(TStoreNameFault fault) {
  switch (fault) {
    case TStoreNameFault::kNone:
      return {};
    case TStoreNameFault::kEmpty:
      return "You must put in a name for this new forecast";
    case TStoreNameFault::kTooLong:
      return "The forecast name you typed in is too long\rPlease make sure the forecast name is "
             "less than 30 characters";
    case TStoreNameFault::kFirstNotLetter:
      return "The first character of a new forecast name must start with a letter";
  }
  return {};
}

bool IsStoreFolderName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
    // cast keeps UTF-8 letters allowed.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
  }
  const std::filesystem::path local_data = Normal(GetForecastLocalDataFolder());
  const std::filesystem::path folder = Normal(StoreFolder(name));
  // This catches the dot names that pass the loop: "." normalizes to the local data folder itself
  // and ".." to the one above, and neither has local data as its parent.
  return folder.parent_path() == local_data && folder.filename() == std::string(name);
}

// Pure concatenation: it counts on the local data folder ending in a separator and checks nothing,
// so a new name goes through IsStoreFolderName first.
std::string StoreFolder(std::string_view name) {
  return GetForecastLocalDataFolder() + std::string(name) + "/";
}

bool IsOwnStoreFolder(std::string_view path, std::string_view name) {
  if (path.empty() || !IsStoreFolderName(name)) return false;
  // A relative path would depend on the process's current directory, so it is refused before the
  // comparison.
  if (!std::filesystem::path(path).is_absolute()) return false;
  return Normal(path) == Normal(StoreFolder(name));
}

void EnsureStoreList() {
  const TableSchema* schema = FindTableSchema(kStoreListTable);
  if (schema == nullptr) throw Exception("The store list has no description");
  CreateTableFromSchema(*schema, GetForecastLocalDataFolder());
}

bool CreateStoreTable(const std::string& database_name, const TStoreTable& store_table) {
  try {
    const TableSchema* schema = FindTableSchema(store_table.name);
    if (schema == nullptr) return false;
    const TableSchema layout = WithoutServerOnly(*schema);
    auto table = std::make_unique<marl::TMarlTable>();
    table->SetDatabaseName(database_name);
    table->SetTableName(store_table.file_name);
    table->SetExclusive(true);
    for (const FieldSchema& field : layout.fields) {
      table->FieldDefs().Add(field.name, field.type, field.size, field.required);
    }
    for (const IndexSchema& index : layout.indexes) {
      table->IndexDefs().Add(index.name, index.FieldList(), index.options);
    }
    // A table of a store that is there already keeps its rows and its layout.
    if (table->Exists()) return true;
    // The field definitions used here carry no default values. The restructure below repeats the
    // same columns and indexes and adds the default for DeletedItem.
    table->CreateTable();
    table->RestructureFieldDefs().Clear();
    std::uint16_t position = 0;
    for (const FieldSchema& field : layout.fields) {
      const bool deleted_item = field.name == kDeletedItemField;
      // FieldNo comes from the pre-increment, so the columns are numbered from 1 in the order of
      // the description.
      table->RestructureFieldDefs().Add({.Name = field.name,
                                         .DataType = field.type,
                                         .Size = static_cast<std::uint16_t>(field.size),
                                         .Required = field.required,
                                         .DefaultValue = deleted_item ? "FALSE" : "",
                                         .FieldNo = ++position});
    }
    table->RestructureIndexDefs().Clear();
    for (const IndexSchema& index : layout.indexes) {
      table->RestructureIndexDefs().Add(index.name, index.FieldList(), index.options, 0);
    }
    marl::TRestructureOptions options;
    options.LanguageId = 0;
    options.SortId = 0;
    options.UserMajorVersion = 1;
    options.UserMinorVersion = 0;
    options.Encrypted = false;
    options.BlobBlockSize = 512;
    options.LastAutoIncValue = -1;
    options.NoBackup = true;
    table->RestructureTable(options);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Both ends belong to the range. With engine dates, 1 January to 31 March 2026 gives Date >=
// '2026-01-01' AND Date <= '2026-03-31', and fs plays no part.
std::string DateRangeFilterText(TDateTime start, TDateTime end, bool engine_dates,
                                const FormatSettings& fs) {
  auto date = [&](TDateTime value) {
    return QuotedStr(engine_dates ? marl::DateToSqlStr(value) : DateToStr(value, fs));
  };
  return "Date >= " + date(start) + " AND Date <= " + date(end);
}

}  // namespace dorvik::forecast
