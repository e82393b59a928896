/*
 * Resolves table names as written into a database, a table and an alias, and looks after the state
 * and lifetime of the objects that make up a query block. A source table is named first, then
 * opened through its statement, and only then given a record buffer; while its cursor is open, its
 * names are frozen. Column and index definitions are turned from expression trees into plain
 * descriptors. Because join links hold filters on other tables' cursors, teardown follows a fixed
 * order: links, then cursors, with owned expression trees freed explicitly.
 */
#include "engine/sql/sql_statement.h"

#include <algorithm>
#include <cassert>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/base/text.h"
#include "engine/sql/sql_parser_internal.h"
#include "engine/storage/files/paths.h"

namespace dorvik::marl {

namespace {

std::string Short(std::string_view text) { return CutUtf8(text, kSqlNameMax); }

// A name built just now is kept as it is when it fits, not copied once more.
std::string Short(std::string&& text) {
  if (text.size() <= kSqlNameMax) return std::move(text);
  return CutUtf8(text, kSqlNameMax);
}

}  // namespace

// Splits only at a backslash or a colon, so a caller must convert "/" first. "C:\data\orders.DAT"
// becomes "orders.DAT" at the cut and then "orders".
std::string internal::TableFilePart(std::string_view text) {
  size_t cut = text.find_last_of("\\:");
  std::string name(cut == std::string_view::npos ? text : text.substr(cut + 1));
  // The length test comes first because size() - 4 would wrap around for a shorter name.
  if (name.size() >= 4 && SameName(std::string_view(name).substr(name.size() - 4), ".DAT")) {
    name.resize(name.size() - 4);
  }
  return name;
}

std::string StatementKindName(int kind) {
  switch (kind) {
    case kSqlSelect:
      return "SELECT";
    case kSqlInsert:
      return "INSERT";
    case kSqlUpdate:
      return "UPDATE";
    case kSqlDelete:
      return "DELETE";
    case kSqlCreateTable:
      return "CREATE TABLE";
    case kSqlAlterTable:
      return "ALTER TABLE";
    case kSqlDropTable:
      return "DROP TABLE";
    case kSqlCreateIndex:
      return "CREATE INDEX";
    case kSqlDropIndex:
      return "DROP INDEX";
    case kSqlStartTransaction:
      return "START TRANSACTION";
    case kSqlRollback:
      return "ROLLBACK";
    case kSqlCommit:
      return "COMMIT";
    default:
      return "UNKNOWN";
  }
}

bool TableNameLeavesDirectory(std::string_view name) {
  if (name.find_first_of(":\\/") != std::string_view::npos) return true;
  // Only the exact name ".." needs this test: a longer path that climbs, such as "..\x", holds a
  // separator and was caught above, while "a..b" is an ordinary name.
  return name == "..";
}

void internal::CheckConfinedTableName(const TQueryOwner* owner, std::string_view name) {
  // Without an owner, or with one that does not confine names, every name passes.
  if (owner == nullptr || !owner->ConfineToDatabaseDirectory()) return;
  if (!TableNameLeavesDirectory(name)) return;
  RaiseEngineError(MARL_SQLPARSE, "", "", "", "", "", "",
                   CutUtf8("Table name '" + std::string(name) +
                               "' names a drive or directory outside the database directory",
                           kErrorContextTextMax));
}

// ---- TSourceTable ----

TSourceTable::~TSourceTable() {
  // Links drop their filters from the targets' cursors, so they go before any cursor.
  Joins.clear();
  record_buffer_.clear();
  Cursor.reset();
}

void TSourceTable::SetTableName(std::string_view written) {
  std::string text(written);
  std::replace(text.begin(), text.end(), '/', '\\');
  // TableName holds the resolved name, so this shortcut matches only a plain name given again;
  // "orders.DAT" after "orders" is resolved anew.
  if (Cursor != nullptr || text == TableName) return;
  // The check stands before the first assignment, so a refused name leaves the table as it was. It
  // sees the whole written text, since the directory part is gone once TableFilePart has run, and
  // it applies to MEMORY tables too.
  internal::CheckConfinedTableName(Query != nullptr ? Query->Statement : nullptr, text);
  TableName = Short(internal::TableFilePart(text));
  if (InMemory) {
    DatabaseName = "Memory";
  } else if (text.empty() || text.find_first_of(":\\") != std::string::npos) {
    // For "C:\data\orders" the cut is at 7, the directory is "C:\data\" and the loop trims it to
    // "C:\data". For "D:orders" the colon is kept, giving "D:".
    size_t cut = text.find_last_of("\\:");
    std::string directory = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    while (!directory.empty() && directory.back() == '\\') directory.pop_back();
    DatabaseName = Short(ToNativeDelimiters(directory));
  } else {
    DatabaseName = Query != nullptr && Query->Statement != nullptr
                       ? Short(Query->Statement->DatabaseDirectory())
                       : std::string();
  }
  // Only an empty alias is filled, so a second call with another name changes TableName but keeps
  // the alias of the first.
  if (Alias.empty()) Alias = TableName;
}

void TSourceTable::SetAlias(std::string_view name) {
  if (Cursor != nullptr || name == Alias) return;
  Alias = Short(name);
}

void TSourceTable::Open(bool for_write) {
  assert(Query != nullptr && Query->Statement != nullptr);
  Cursor = Query->Statement->OpenSourceCursor(*this, for_write);
  // The old buffer was sized for the previous cursor's records, so it is dropped;
  // AllocRecordBuffer must be called again before RecordBuffer gives a buffer of the table's own.
  record_buffer_.clear();
  RecordBufferSize = 0;
  AtEnd = false;
}

void TSourceTable::AllocRecordBuffer() {
  assert(Cursor != nullptr);
  RecordBufferSize = Cursor->RecordSize();
  // A negative record size gives an empty buffer, for which RecordBuffer returns null, instead of
  // a huge allocation.
  record_buffer_.assign(static_cast<size_t>(std::max(RecordBufferSize, 0)), 0);
}

uint16_t TSourceTable::FieldNumberOf(std::string_view name) const {
  return Cursor != nullptr ? Cursor->FieldNumberOf(name) : 0;
}

bool TSourceTable::FirstFieldInfo(uint16_t& number, std::string& name) const {
  return Cursor != nullptr && Cursor->FirstFieldInfo(number, name);
}

// ---- Parts ----

void TResultField::SetColumnName(std::string_view name) {
  if (name != ColumnName) ColumnName = Short(name);
  // The first real name sticks as ResultName: after "*", then "Id", then "Name", ColumnName is
  // "Name" and ResultName is still "Id".
  if (ResultName.empty() && name != "*") ResultName = Short(name);
}

void TCreateField::FillDescriptor(uint16_t field_number) {
  if (Definition == nullptr) return;
  const TExpToken& node = *Definition;
  Name = Short(node.ColumnName());
  FieldNumber = field_number;
  DataType = node.DataType();
  SubType = node.SubType();
  if (node.DataType() == kExpTypeString) {
    // A string's DataSize includes the terminator, so 21 becomes a Size of 20; byte columns have
    // none and keep their DataSize.
    Size = node.DataSize() - 1;
  } else if (node.DataType() == kExpTypeBytes || node.DataType() == kExpTypeVarBytes) {
    Size = node.DataSize();
  } else {
    Size = 0;
  }
  Decimals = node.DataType() == kExpTypeBcd ? node.Decimals() : 0;
  // The name set above is the new one here, so it moves to NewName and Name goes back to the old
  // column held in Left. Without a Left the column keeps its name and NewName is untouched.
  if (IsRedefine && node.Left() != nullptr) {
    NewName = Short(node.ColumnName());
    Name = Short(node.Left()->ColumnName());
  }
}

TCreateIndex::~TCreateIndex() {
  for (TExpToken*& column : Columns) FreeExpressionTree(column);
}

// Starting from an empty list, the names stay in step with Columns, index for index, even when
// called again. Columns must hold no null.
void TCreateIndex::FillColumnNames() {
  ColumnNames.clear();
  for (const TExpToken* column : Columns) {
    // A column name can arrive as a string constant, whose text is then the name. A parameter is
    // excluded, as its data is a value and not a name.
    if (column->Kind() == kTokenConstant && column->DataType() == kExpTypeString &&
        !column->IsParam()) {
      ColumnNames.push_back(column->DataString());
    } else {
      ColumnNames.push_back(column->ColumnName());
    }
  }
}

// ---- TDataQuery ----

TDataQuery::TDataQuery(TQueryOwner* statement) : Statement(statement) {}

TDataQuery::~TDataQuery() {
  StopWords.clear();
  // A link drops its filter from its target's cursor: every link goes before any table.
  for (auto& table : SourceTables) table->Joins.clear();
  // Each table's destructor clears just its own links. Without the loop above, a link from one
  // table to another already destroyed would drop its filter from a cursor that no longer exists.
  SourceTables.clear();
  FunctionTables.clear();
  ResultFields.clear();
  UpdateFields.clear();
  UpdateValues.clear();
  CreateFields.clear();
  CreateIndexes.clear();
  TextIndex.reset();
  OrderByFields.clear();
  GroupByFields.clear();
  FreeExpressionTree(Condition);
  FreeExpressionTree(Having);
}

// These values repeat the member initializers in the class, so a changed default has to be changed
// in both places. The evaluation host, its collation and the held read locks are not touched.
void TDataQuery::Reset() {
  Kind = 0;
  Parenthesized = false;
  IsInsertSource = false;
  IsSubSelect = false;
  IsUnionMember = false;
  UnionPrevious = nullptr;
  HasUnion = false;
  UnionAll = true;
  // Linked query blocks belong to the statement, so their pointers are cleared without freeing
  // anything.
  UnionNext = nullptr;
  HasInsertSource = false;
  InsertSource = nullptr;
  RequestLive = false;
  MaxRowCount = -1;
  BinaryBlobsUnread = false;
  MemosUnread = false;
  Distinct = false;
  HasAvg = false;
  HasComputedColumn = false;
  MultiTable = false;
  NoJoinOptimize = false;
  HasCondition = false;
  HasHaving = false;
  HasOrderBy = false;
  OrderByNoCase = false;
  HasGroupBy = false;
  SelectsAll = false;
  InMemoryTarget = false;
  TargetTableName.clear();
  IndexName.clear();
  WithLocks = false;
  // Zero is a real limit that lets no row through, so -1 stands for no TOP.
  Top = -1;
  FreeExpressionTree(Condition);
  FreeExpressionTree(Having);
  NoAutoInc = false;
  CommitInterval = 0;
  CommitIntervalGiven = false;
  CommitFlush = false;
  Encrypted = false;
  Password.clear();
  EncryptedGiven = false;
  LanguageId = 0;
  LanguageGiven = false;
  SortId = 0;
  SortGiven = false;
  // The Given flags tell a default from a written value: 512 with the flag off was not asked for,
  // 512 with it on was.
  BlobBlockSize = 512;
  BlobBlockSizeGiven = false;
  Description.clear();
  DescriptionGiven = false;
  UserMajorVersion = 1;
  UserMajorVersionGiven = false;
  UserMinorVersion = 0;
  UserMinorVersionGiven = false;
  LastAutoInc = -1;
  NoBackup = false;
  TextIndex.reset();
  StopWords.clear();
  StopWordsGiven = false;
  SpaceChars.reset();
  IncludeChars.reset();
  IfExists = false;
  IfNotExists = false;
}

}  // namespace dorvik::marl
