// SQL statements in memory: one TDataQuery per query block (the statement itself, every query
// after UNION, the SELECT of an INSERT, a sub-select) with the lists of its parts. The parser
// fills them (TDataQuery::Parse, sql_parser_*.cpp); the checks, the planner and the executor read
// them and add what they work out. The nested-loop join driver over source tables is in
// sql_join_driver.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/builtin_functions.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expr_typecheck.h"
#include "engine/expr/expression_parser.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/formats/text_index_words.h"

namespace dorvik::marl {

class TExpressionHost;

// Statement kinds (TDataQuery::Kind).
inline constexpr uint8_t kSqlSelect = 1;
inline constexpr uint8_t kSqlInsert = 2;
inline constexpr uint8_t kSqlUpdate = 3;
inline constexpr uint8_t kSqlDelete = 4;
inline constexpr uint8_t kSqlCreateTable = 5;
inline constexpr uint8_t kSqlAlterTable = 6;
inline constexpr uint8_t kSqlDropTable = 7;
inline constexpr uint8_t kSqlCreateIndex = 8;
inline constexpr uint8_t kSqlDropIndex = 9;
inline constexpr uint8_t kSqlStartTransaction = 10;
inline constexpr uint8_t kSqlRollback = 11;
inline constexpr uint8_t kSqlCommit = 12;

// "SELECT", "CREATE TABLE", ... as error messages name the kind; "UNKNOWN" for any other code.
std::string StatementKindName(int kind);

// Join link kinds (TTableJoin::Kind) and the parser's mark for a RIGHT JOIN's comparisons.
inline constexpr uint8_t kJoinLink = 0;
inline constexpr uint8_t kJoinInner = 1;
inline constexpr uint8_t kJoinLeftOuter = 2;
inline constexpr uint8_t kJoinRightOuter = 3;

// Names, aliases and texts of the statement objects keep at most this many bytes.
inline constexpr size_t kSqlNameMax = 255;

// The engine cursor a source table reads through, as far as the join driver and the statement
// objects need it. The table cursor of the engine implements it; tests use fakes.
class TSqlCursor {
 public:
  virtual ~TSqlCursor() = default;
  virtual int32_t RecordSize() const = 0;
  // Positions before the first record (of the active filters).
  virtual void SetToBegin() = 0;
  // Reads the next record that passes the active filters into buffer: 0, MARL_EOF at the end,
  // or another storage error code.
  virtual int GetNextRecord(uint8_t* buffer) = 0;
  // The table's field number for a column name (without regard to case), 0 when there is none.
  virtual uint16_t FieldNumberOf(std::string_view name) const = 0;
  // Number and name of the table's first field; false when the table has none.
  virtual bool FirstFieldInfo(uint16_t& number, std::string& name) const = 0;
  // Expression filters: AddFilter takes ownership of tree and returns a handle (never 0);
  // SetFilterExpression replaces the filter's tree (taking ownership); DropFilter removes it.
  virtual int32_t AddFilter(TExpToken* tree) = 0;
  virtual void ActivateFilter(int32_t handle) = 0;
  virtual void SetFilterExpression(int32_t handle, TExpToken* tree) = 0;
  virtual void DropFilter(int32_t handle) = 0;
};

// What the statement objects need of the statement (TQueryStatement) that owns them.
class TQueryOwner : public TExpressionParserOwner {
 public:
  // The parser that reads the statement's text; it stands on the statement's current token.
  virtual TExpressionParser& Parser() = 0;
  // A new, empty query appended to the statement's query list and owned by it.
  virtual TDataQuery* NewQuery() = 0;
  // The directory of the database the statement runs in (plain table names are read there).
  virtual std::string DatabaseDirectory() const = 0;
  // True when table names that leave the database directory (a drive, a directory part, "..")
  // are refused: a server sets it for statements that come from its clients.
  virtual bool ConfineToDatabaseDirectory() const = 0;
  // Opens the cursor of a source table (Requires: TableName and DatabaseName set; InMemory
  // given). Raises the engine's errors (missing table, refused password) with the callback
  // that asks for passwords removed again.
  virtual std::unique_ptr<TSqlCursor> OpenSourceCursor(const TSourceTable& table,
                                                       bool for_write) = 0;
};

// Reads a piece with the statement's parser: ParseSubSelect for IN (SELECT ...): a new query of
// the owner parsed as a nested SELECT (no INTO, no end of statement). Owners call it from their
// TExpressionParserOwner::ParseSubSelect.
TDataQuery* ParseSubSelectQuery(TQueryOwner& owner, TExpressionParser& parser);

// True when name, as written in a statement, names a table outside the database directory: it
// holds a drive (":"), a directory part ("\" or "/") or is "..".
bool TableNameLeavesDirectory(std::string_view name);

class TTableJoin;
class TSqlDataCursor;
class TSqlTableCursor;

// One table a statement reads or writes.
class TSourceTable {
 public:
  explicit TSourceTable(TDataQuery* query) : Query(query) {}
  ~TSourceTable();
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // Resolves a table name as written: "/" read as "\"; a ".DAT" extension dropped; a drive or
  // directory part becomes DatabaseName (trailing "\" removed), else the statement's directory;
  // MEMORY tables live in the database "Memory". Nothing changes while the cursor is open or
  // when text equals TableName. An empty Alias becomes TableName. Requires: InMemory set.
  void SetTableName(std::string_view text);
  // Replaces Alias unless the cursor is open.
  void SetAlias(std::string_view name);
  // Opens the cursor through the statement (TQueryOwner::OpenSourceCursor) and clears the
  // record buffer. Raises the engine's errors.
  void Open(bool for_write);
  // A zero-filled buffer of the cursor's record size, replacing the old one. Requires: open.
  void AllocRecordBuffer();
  uint8_t* RecordBuffer() {
    if (in_place_ != nullptr) return in_place_;
    return record_buffer_.empty() ? nullptr : record_buffer_.data();
  }
  // 0 when the table has no such column or is not open.
  uint16_t FieldNumberOf(std::string_view name) const;
  bool FirstFieldInfo(uint16_t& number, std::string& name) const;

  // Join driver (sql_join_driver.cpp).
  // Links this table to target: the first link to target of kind `kind` or kind 0 takes the
  // condition (TTableJoin::AddCondition); otherwise a new link is appended. Takes ownership of
  // condition.
  TTableJoin* AddJoin(uint8_t kind, TExpToken* condition, TSourceTable* target);
  // Each conditioned link's target gets this table's Level + 1, recursively.
  void SetJoinLevels();
  // Type-checks every conditioned link's condition with context; not boolean raises 11949
  // "WHERE or JOIN clause must be a boolean expression".
  void CheckJoinConditions(const TypeCheckContext& context);
  // Positions before the first record and reads one / reads the next one (AtEnd at the end).
  void First();
  void Next();
  // The first, next row of this table joined with its linked tables; false when there is none.
  bool FirstMatch(uint8_t kind);
  bool NextMatch();
  // After the current row was deleted: as FirstMatch, from the row now under the cursor.
  bool ContinueMatch();
  // True when a conditioned link of this table leads to target.
  bool HasJoinTo(const TSourceTable* target) const;
  // While on, Next reads ahead a block of records (over an engine table's cursor) and the
  // current record lies in that block: only for runs that ask nothing of the cursor's
  // position, such as a SELECT that copies its rows. Off again, the current record is in the
  // table's own buffer as before.
  void ReadInPlace(bool on);
  // Reading in place: the records after the current one that the block read with it holds, for
  // a caller that walks them itself, making each current with SetInPlaceRecord (the last is
  // current on return); 0 when there are none or the table is not read in place.
  int32_t TakeInPlaceRun(const uint8_t* const*& records);
  void SetInPlaceRecord(const uint8_t* record) { in_place_ = const_cast<uint8_t*>(record); }

  TDataQuery* Query;
  std::unique_ptr<TSqlCursor> Cursor;
  bool InMemory = false;
  int32_t Number = 0;
  int32_t Level = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string Alias;
  int32_t RecordBufferSize = 0;
  std::vector<std::unique_ptr<TTableJoin>> Joins;
  bool AtEnd = false;

 private:
  bool Advance(int index);
  // Whether the current row finds its rows in every joined table (each join left on its match).
  bool JoinsMatch();
  // From the current row on, the first whose joins all match; false at the end.
  bool MatchFromHere();
  std::vector<uint8_t> record_buffer_;
  // ReadInPlace: the cursor reading ahead, and the current record in its block.
  TSqlDataCursor* in_place_cursor_ = nullptr;
  uint8_t* in_place_ = nullptr;
};

// One link from an outer table (Owner) to an inner one (Target).
class TTableJoin {
 public:
  // Takes ownership of condition.
  TTableJoin(TSourceTable* owner, TSourceTable* target, TExpToken* condition, uint8_t kind);
  ~TTableJoin();  // drops the filter from the target's cursor, frees the condition
  TTableJoin(const TTableJoin&) = delete;
  TTableJoin& operator=(const TTableJoin&) = delete;

  // A link without a kind takes kind and condition; otherwise condition is ANDed to the link's
  // own (old left, new right) under a node named after the new condition's parent connective.
  // Takes ownership of condition.
  void AddCondition(uint8_t kind, TExpToken* condition);
  // Swaps the operands of every comparison below NOT, AND and OR, mirroring the operator.
  void MirrorComparisons();
  // Binds the condition to the outer tables' current rows and filters the target's cursor with
  // it (a new filter the first time, the filter's tree replaced afterwards).
  void ApplyFilter();
  void ReleaseFilter();
  // ApplyFilter for a conditioned link, then FirstMatch of the target; a left outer link also
  // succeeds when the target has no row (the target then stands at its end).
  bool Match();

  TSourceTable* Owner;
  uint8_t Kind;
  TSourceTable* Target;
  TExpToken* Condition;
  int32_t FilterHandle = 0;
};

// The condition bound to the current rows: comparisons get the inner side on the left and the
// outer side's value (converted to the inner side's type) on the right. The caller owns it.
TExpToken* BindJoinCondition(const TExpToken& condition, TExpressionHost* host,
                             uint16_t language_id, uint16_t sort_id);

// One select-list item.
class TResultField {
 public:
  explicit TResultField(TDataQuery* query) : Query(query) {}
  ~TResultField() { FreeExpressionTree(Expression); }
  TResultField(const TResultField&) = delete;
  TResultField& operator=(const TResultField&) = delete;

  // A new name replaces ColumnName; an empty ResultName takes it too unless it is "*".
  void SetColumnName(std::string_view name);

  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;
  std::string ColumnName;
  uint16_t FieldNumber = 0;
  std::string TableName;
  std::string ResultName;
  bool AutoName = true;
  bool IsExpression = false;
  uint8_t Aggregate = kAggNone;
  bool CountAll = false;
  std::string ExpressionText;
  TExpToken* Expression = nullptr;
};

// One target column of INSERT or UPDATE ... SET.
class TUpdateField {
 public:
  explicit TUpdateField(TDataQuery* query) : Query(query) {}
  ~TUpdateField() { FreeExpressionTree(Column); }
  TUpdateField(const TUpdateField&) = delete;
  TUpdateField& operator=(const TUpdateField&) = delete;

  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;
  uint16_t FieldNumber = 0;
  std::string ColumnName;
  std::string TableName;
  std::string ColumnText;
  TExpToken* Column = nullptr;
};

// One value of VALUES or UPDATE ... SET.
class TUpdateValue {
 public:
  explicit TUpdateValue(TDataQuery* query) : Query(query) {}
  ~TUpdateValue() { FreeExpressionTree(Expression); }
  TUpdateValue(const TUpdateValue&) = delete;
  TUpdateValue& operator=(const TUpdateValue&) = delete;

  TDataQuery* Query;
  std::string ValueText;
  TExpToken* Expression = nullptr;
};

// Character case of a column (TCreateField::CharCase).
inline constexpr uint8_t kCharCaseNoChange = 0;
inline constexpr uint8_t kCharCaseLower = 1;
inline constexpr uint8_t kCharCaseUpper = 2;

// One column of CREATE TABLE, or one ADD, REDEFINE or DROP of ALTER TABLE.
class TCreateField {
 public:
  explicit TCreateField(TDataQuery* query) : Query(query) {}
  ~TCreateField() { FreeExpressionTree(Definition); }
  TCreateField(const TCreateField&) = delete;
  TCreateField& operator=(const TCreateField&) = delete;

  // Copies the definition's name, type, sub-type, size (strings: less the terminator) and BCD
  // decimals into the fields; a REDEFINE with a new definition gives NewName and the old Name.
  // Without a definition nothing changes.
  void FillDescriptor(uint16_t field_number);

  TDataQuery* Query;
  std::string Name;
  std::string NewName;
  uint16_t FieldNumber = 0;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  int32_t Size = 0;
  uint8_t Decimals = 0;
  std::string Description;
  bool DescriptionGiven = false;
  bool Required = false;
  bool RequiredGiven = false;
  uint8_t CharCase = kCharCaseNoChange;
  bool CharCaseGiven = false;
  std::string MinimumText;
  bool MinimumGiven = false;
  std::string MaximumText;
  bool MaximumGiven = false;
  std::string DefaultText;
  bool DefaultGiven = false;
  bool IsAdd = false;
  bool IsRedefine = false;
  bool IsDrop = false;
  int32_t Position = 0;
  std::string DefinitionText;
  // The column with its type; a REDEFINE's new definition holds the old column as its Left.
  TExpToken* Definition = nullptr;
};

// Index compression (TCreateIndex::Compression): the storage layer's codes, so that statements
// and cursors can be used together.
inline constexpr uint8_t kCompressDupByte = kCompressLeading;
inline constexpr uint8_t kCompressTrailByte = kCompressTrailing;

// One index: a primary key, CREATE INDEX, an ALTER TABLE key action, or TEXT INDEX.
class TCreateIndex {
 public:
  explicit TCreateIndex(TDataQuery* query) : Query(query) {}
  ~TCreateIndex();
  TCreateIndex(const TCreateIndex&) = delete;
  TCreateIndex& operator=(const TCreateIndex&) = delete;

  // ColumnNames becomes one name per column tree: a string constant's text, else the column.
  void FillColumnNames();

  TDataQuery* Query;
  std::string Name;
  std::vector<std::string> ColumnNames;
  bool Descending = false;
  bool Unique = false;
  bool NoCase = false;
  uint8_t Compression = kCompressNone;
  bool IsAdd = false;
  bool IsRedefine = false;
  bool IsDrop = false;
  std::string ColumnText;
  std::vector<TExpToken*> Columns;  // owned, in order
};

class TOrderByField {
 public:
  explicit TOrderByField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string ColumnName;
  std::string TableName;
  int32_t ColumnNumber = 0;  // 1-based select-list position, 0 for a name
  bool Descending = false;
};

class TGroupByField {
 public:
  explicit TGroupByField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string ColumnName;
  std::string TableName;
  int32_t ColumnNumber = 0;
};

// One query block.
class TDataQuery {
 public:
  // Requires: statement outlives the query (it owns it).
  explicit TDataQuery(TQueryOwner* statement);
  ~TDataQuery();
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // Every parser field back to its default; the part lists stay (a query is parsed once).
  void Reset();
  // Reads one statement from the statement's parser (standing on its first token) and leaves
  // the parser after it (after its ";"). Raises 11949 with the parser's message at the first
  // error; what was read so far stays in the query.
  // is_sub_select: an IN (SELECT ...) query, which ends where its clauses end.
  void Parse(bool is_insert_source, bool is_union_member, TDataQuery* union_previous,
             bool is_sub_select = false);

  TQueryOwner* Statement;
  uint8_t Kind = 0;
  bool Parenthesized = false;
  bool IsInsertSource = false;
  bool IsSubSelect = false;
  bool IsUnionMember = false;
  TDataQuery* UnionPrevious = nullptr;
  bool HasUnion = false;
  bool UnionAll = true;
  TDataQuery* UnionNext = nullptr;
  bool HasInsertSource = false;
  TDataQuery* InsertSource = nullptr;
  bool RequestLive = false;
  int32_t MaxRowCount = -1;
  // BLOB columns of the result read only as NULL or not, their values left in the table (see
  // TMarlQuery::SetUnreadBlobs): binary BLOBs, and memos too.
  bool BinaryBlobsUnread = false;
  bool MemosUnread = false;
  bool Distinct = false;
  bool HasAvg = false;
  bool HasComputedColumn = false;
  bool MultiTable = false;
  bool NoJoinOptimize = false;
  bool HasCondition = false;
  bool HasHaving = false;
  bool HasOrderBy = false;
  bool OrderByNoCase = false;
  bool HasGroupBy = false;
  bool SelectsAll = false;
  bool InMemoryTarget = false;
  std::string TargetTableName;
  std::string IndexName;
  bool WithLocks = false;
  int32_t Top = -1;
  TExpToken* Condition = nullptr;
  TExpToken* Having = nullptr;
  bool NoAutoInc = false;
  int32_t CommitInterval = 0;
  bool CommitIntervalGiven = false;
  bool CommitFlush = false;
  bool Encrypted = false;
  std::string Password;
  bool EncryptedGiven = false;
  uint16_t LanguageId = 0;
  bool LanguageGiven = false;
  uint16_t SortId = 0;
  bool SortGiven = false;
  int32_t BlobBlockSize = 512;
  bool BlobBlockSizeGiven = false;
  std::string Description;
  bool DescriptionGiven = false;
  int32_t UserMajorVersion = 1;
  bool UserMajorVersionGiven = false;
  int32_t UserMinorVersion = 0;
  bool UserMinorVersionGiven = false;
  int32_t LastAutoInc = -1;
  bool NoBackup = false;
  std::unique_ptr<TCreateIndex> TextIndex;
  std::vector<std::string> StopWords;
  bool StopWordsGiven = false;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
  bool IfExists = false;
  bool IfNotExists = false;

  std::vector<std::unique_ptr<TSourceTable>> SourceTables;
  std::vector<std::unique_ptr<TSourceTable>> FunctionTables;
  std::vector<std::unique_ptr<TResultField>> ResultFields;
  std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
  std::vector<std::unique_ptr<TCreateField>> CreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;
  std::vector<std::unique_ptr<TOrderByField>> OrderByFields;
  std::vector<std::unique_ptr<TGroupByField>> GroupByFields;

  // Set by the planner before the join driver runs: reads column values of the source tables'
  // current rows (join filters evaluate the outer side through it), and the statement's
  // collation. Not owned.
  TExpressionHost* EvaluationHost = nullptr;
  uint16_t EvaluationLanguageId = 0;
  uint16_t EvaluationSortId = 0;

  // The source cursors that keep the read lock a SELECT run took for its refresh, filter
  // placement and first record read (TSqlTableCursor::HoldReadLock). The run's first record read
  // gives them all back, so the join's inner tables hold nothing across outer rows; the run's
  // end gives back what is left. Not owned.
  std::vector<TSqlTableCursor*> HeldReadLocks;
  void ReleaseHeldReadLocks() noexcept;
};

}  // namespace dorvik::marl
