// Preparation and execution of a SELECT query block: the source tables with their join links,
// the placement of the WHERE condition as cursor filters, joins and residues, the result columns,
// the live-or-copied decision, the copied rows with grouping, aggregates, DISTINCT, ORDER BY and
// TOP, and the combination of UNIONed blocks.
//
// Every refusal is raised as EMarlEngineError 11949 with the SQL error's message. A run is used by
// one thread at a time; the query (and the statement that owns it) must outlive the run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/expr/expr_eval.h"
#include "engine/sql/sql_statement.h"

namespace dorvik::marl {

class TDataCursor;
struct TFieldDesc;

// One field of a source table as the SQL layer sees it.
struct TSqlFieldInfo {
  std::string Name;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  int32_t Size = 0;  // bytes of the binary form; strings count their terminator
  uint8_t Decimals = 0;
  bool Hidden = false;
};

// The source cursor of a SELECT: besides what the join driver needs, it describes its fields,
// reads their values out of record buffers and counts the records its filters let through. The
// statement's OpenSourceCursor must hand out cursors of this kind for SELECT sources.
class TSqlTableCursor : public TSqlCursor {
 public:
  virtual uint16_t FieldCount() const = 0;
  // Field `number` (1-based). Requires: 1 <= number <= FieldCount().
  virtual TSqlFieldInfo FieldInfo(uint16_t number) const = 0;
  // Puts field `number` of `record` into token.Data with IsNull (strings with DataSize =
  // length + 1) and the field's type, size and decimals.
  virtual void ReadField(const uint8_t* record, uint16_t number, TExpToken& token) const = 0;
  // Whether field `number` of `record` is NULL, without reading its value (a BLOB's bytes stay
  // in their file).
  virtual bool FieldIsNull(const uint8_t* record, uint16_t number) const;
  // Where field `number` lies in a record buffer: its not-null byte at `offset`, then `size`
  // value bytes (strings with their terminator), as ReadField reads them. False for fields kept
  // elsewhere (BLOBs, auto-increment ids) and for cursors that do not say.
  virtual bool FieldSlot(uint16_t /*number*/, uint16_t& /*offset*/, uint16_t& /*size*/) const {
    return false;
  }
  // Records that pass the active filters.
  virtual int32_t RecordCount() = 0;
  // Whether the table's indexes answer the filter's condition (wholly or in part), so that it
  // is worth activating before the join order is chosen. Cursors without indexes answer false.
  virtual bool FilterServedByIndex(int32_t /*handle*/) { return false; }
  // Removes every filter at once (the handles become unknown); cursors without a cheaper way
  // keep them for DropFilter.
  virtual void DropAllFilters() {}
  // The number of the index (0 the primary) whose key is exactly `fields` (field number and
  // descending flag), in that order and, when a key field is a string, of the given case
  // sensitivity; -1 when there is none.
  virtual int FindOrderIndex(const std::vector<std::pair<uint16_t, bool>>& /*fields*/,
                             bool /*case_insensitive*/) {
    return -1;
  }
  // Reads in the order of index `number` (255: natural record order).
  virtual void SetOrderIndex(int /*number*/) {}
  // TEXTSEARCH and TEXTOCCURS over `text`, a value of this table, under its text-index rules.
  virtual bool TextSearch(const std::string& /*search*/, const std::string& /*text*/) {
    return false;
  }
  virtual int32_t TextOccurs(const std::string& /*search*/, const std::string& /*text*/) {
    return 0;
  }
  // Catches up with changes other cursors made to the table (before each execution).
  virtual void Refresh() {}
  // The table's collation (0 and 0: bytes).
  virtual uint16_t LanguageId() const { return 0; }
  virtual uint16_t SortId() const { return 0; }
  // The read lock a WITH LOCKS query holds over its whole row production; every successful
  // BeginReadLock is ended once. Cursors without locks take none.
  virtual void BeginReadLock() {}
  virtual void EndReadLock() {}
  // The read lock of one operation, kept across the few that a run makes at once before its
  // rows (refresh, filter placement, first record read): true when taken, and then
  // ReleaseHeldReadLock gives it back once. Cursors without locks, and those whose table holds
  // a lock already, take none.
  virtual bool HoldReadLock() { return false; }
  virtual void ReleaseHeldReadLock() noexcept {}
};

// The bytes of one result value. Values of up to kInline bytes (numbers, dates, short texts)
// are held in place, so that a result row costs no allocation per value.
class TSqlBytes {
 public:
  static constexpr uint32_t kInline = 32;

  TSqlBytes() noexcept { inline_[0] = 0; }
  TSqlBytes(const TSqlBytes& other) : TSqlBytes() { assign(other.begin(), other.end()); }
  TSqlBytes(TSqlBytes&& other) noexcept : TSqlBytes() { Take(other); }
  TSqlBytes& operator=(const TSqlBytes& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  TSqlBytes& operator=(TSqlBytes&& other) noexcept {
    if (this != &other) {
      Free();
      Take(other);
    }
    return *this;
  }
  ~TSqlBytes() { Free(); }

  // Bytes held outside the object (0 while the value fits in place).
  size_t HeapCapacity() const { return OnHeap() ? capacity_ : 0; }
  uint8_t* data() { return OnHeap() ? heap_ : inline_; }
  const uint8_t* data() const { return OnHeap() ? heap_ : inline_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t i) { return data()[i]; }
  const uint8_t& operator[](size_t i) const { return data()[i]; }

  void clear() { size_ = 0; }
  void reserve(size_t n) {
    if (n <= capacity_) return;
    auto* grown = new uint8_t[n];
    const uint32_t size = size_;
    if (size != 0) std::memcpy(grown, data(), size);
    Free();
    heap_ = grown;
    capacity_ = static_cast<uint32_t>(n);
    size_ = size;
  }
  void resize(size_t n, uint8_t fill = 0) {
    reserve(n);
    if (n > size_) std::memset(data() + size_, fill, n - size_);
    size_ = static_cast<uint32_t>(n);
  }
  void assign(size_t n, uint8_t value) {
    size_ = 0;
    resize(n, value);
  }
  // Bytes read from a record or a value, the usual case: copied straight into the room when
  // they fit (moved, since they may lie in it), else as any range.
  void assign(const uint8_t* first, const uint8_t* last) {
    const auto n = static_cast<size_t>(last - first);
    if (n > capacity_) {
      assign<const uint8_t*>(first, last);
      return;
    }
    if (n != 0) std::memmove(data(), first, n);
    size_ = static_cast<uint32_t>(n);
  }
  template <typename It>
  requires(!std::is_integral_v<It>) void assign(It first, It last) {
    const auto n = static_cast<size_t>(std::distance(first, last));
    if (n > capacity_) {
      // Copied before the old bytes go: the source may lie in them.
      auto* grown = new uint8_t[n];
      std::copy(first, last, grown);
      Free();
      heap_ = grown;
      capacity_ = static_cast<uint32_t>(n);
    } else {
      std::copy(first, last, data());
    }
    size_ = static_cast<uint32_t>(n);
  }

 private:
  bool OnHeap() const { return capacity_ > kInline; }
  void Free() {
    if (OnHeap()) delete[] heap_;
    capacity_ = kInline;
    size_ = 0;
  }
  // Requires: this holds nothing on the heap.
  void Take(TSqlBytes& other) {
    size_ = other.size_;
    capacity_ = other.capacity_;
    if (other.OnHeap()) {
      heap_ = other.heap_;
    } else if (size_ != 0) {
      std::memcpy(inline_, other.inline_, size_);
    }
    other.capacity_ = kInline;
    other.size_ = 0;
  }

  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;
  union {
    uint8_t inline_[kInline];
    uint8_t* heap_;
  };
};

// One value of a copied result row in its column's binary form (strings without terminator).
struct TSqlValue {
  bool IsNull = true;
  TSqlBytes Data;
};
using TSqlRow = std::vector<TSqlValue>;

// A value of a row kept in a TSqlRowSet, read where it lies (valid while the set keeps the row).
struct TSqlValueRef {
  struct Bytes {
    const uint8_t* first = nullptr;
    uint32_t count = 0;
    const uint8_t* data() const { return first; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const uint8_t* begin() const { return first; }
    const uint8_t* end() const { return first + count; }
    const uint8_t& operator[](size_t i) const { return first[i]; }
  };
  bool IsNull = true;
  Bytes Data;
};

// The finished rows of a copied result. A row's values lie together, after a zero word and a
// word per column telling where its value ends (the top bit marking NULL), in large blocks the
// set owns and frees in one go; the list of rows is a pointer each, so ordering or cutting rows
// moves pointers only. Freed one by one, the values of a large result lay scattered over the heap
// and cost its sort and its readers more in cache misses than their copies cost.
class TSqlRowSet {
 public:
  class Row {
   public:
    Row() = default;
    Row(const uint32_t* head, uint32_t columns) : head_(head), columns_(columns) {}
    size_t size() const { return columns_; }
    bool empty() const { return columns_ == 0; }
    TSqlValueRef operator[](size_t i) const {
      const uint32_t start = head_[i] & kEndMask;
      const uint32_t end = head_[i + 1];
      return TSqlValueRef{(end & kNullBit) != 0,
                          {reinterpret_cast<const uint8_t*>(head_ + columns_ + 1) + start,
                           (end & kEndMask) - start}};
    }
    // The row's values as a row of their own (its buffers reused).
    void CopyTo(TSqlRow& row) const;

   private:
    const uint32_t* head_ = nullptr;
    uint32_t columns_ = 0;
  };
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Row;
    Iterator(const TSqlRowSet* set, size_t at) : set_(set), at_(at) {}
    Row operator*() const { return (*set_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const TSqlRowSet* set_;
    size_t at_;
  };

  TSqlRowSet() = default;
  TSqlRowSet(TSqlRowSet&& other) noexcept;
  TSqlRowSet& operator=(TSqlRowSet&& other) noexcept;
  TSqlRowSet(const TSqlRowSet&) = delete;
  TSqlRowSet& operator=(const TSqlRowSet&) = delete;
  ~TSqlRowSet() { Release(); }

  // Empties the set for rows of `columns` values.
  void Reset(size_t columns);
  size_t Columns() const { return columns_; }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  Row operator[](size_t i) const { return Row(rows_[i], columns_); }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, rows_.size()); }
  // Appends a copy of `row`: values past the set's columns are left out, missing ones NULL.
  void Append(const TSqlRow& row);
  // A row written value by value, in column order: BeginRow, then for each column PutNull or
  // PutValue (the room its `size` bytes are to be copied into, valid until the next call), then
  // EndRow. A row left unended is dropped by the next BeginRow.
  void BeginRow();
  uint8_t* PutValue(size_t size) {
    const size_t end = static_cast<size_t>(open_at_) + size;
    if (end > kEndMask) RaiseRowTooLarge();
    if (HeadBytes() + end > left_) Grow(HeadBytes() + end);
    uint8_t* room = free_ + HeadBytes() + open_at_;
    open_at_ = static_cast<uint32_t>(end);
    reinterpret_cast<uint32_t*>(free_)[++open_column_] = open_at_;
    return room;
  }
  void PutNull() { reinterpret_cast<uint32_t*>(free_)[++open_column_] = open_at_ | kNullBit; }
  void EndRow();
  // Puts the rows in the order of `order`, a permutation of their positions (or, cutting the
  // rest, of the first order.size() of them).
  void Reorder(const std::vector<uint32_t>& order);
  // Keeps the first `count` rows (their bytes stay until the set is emptied).
  void Truncate(size_t count);

 private:
  static constexpr uint32_t kNullBit = 0x80000000u;
  static constexpr uint32_t kEndMask = 0x7FFFFFFFu;
  struct Block {
    uint8_t* bytes = nullptr;
    size_t size = 0;
  };
  size_t HeadBytes() const { return (columns_ + 1) * sizeof(uint32_t); }
  // A new current block of at least `bytes`, the open row's first `kept` bytes moved into it.
  void Grow(size_t bytes, size_t kept);
  void Grow(size_t bytes) { Grow(bytes, HeadBytes() + open_at_); }
  [[noreturn]] static void RaiseRowTooLarge();
  void Release() noexcept;

  size_t columns_ = 0;
  std::vector<const uint32_t*> rows_;
  // The first block, then the others (the first alone costs no list).
  Block first_;
  std::vector<Block> blocks_;
  // The open row lies at free_: its header, then open_at_ bytes of values.
  uint8_t* free_ = nullptr;
  size_t left_ = 0;
  uint32_t open_at_ = 0;
  size_t open_column_ = 0;
};

// A column of the result as the caller sees it.
struct TResultColumnInfo {
  std::string Name;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  int32_t Size = 0;
  uint8_t Decimals = 0;
  // "<table>.<column>" for columns that read a source column, empty for computed ones.
  std::string Origin;
  // A live result: the number of the column's field in the live cursor (which keeps its
  // table's fields).
  uint16_t LiveField = 0;
};

// Told how far a SELECT's row production has come (percent); setting stop ends it after the
// current row, keeping the rows produced so far.
using TSelectProgressHandler = std::function<void(int percent, bool& stop)>;

class TSelectRun : public TExpressionHost {
 public:
  // Requires: query is a parsed SELECT block.
  explicit TSelectRun(TDataQuery& query);
  ~TSelectRun() override;
  TSelectRun(const TSelectRun&) = delete;
  TSelectRun& operator=(const TSelectRun&) = delete;

  // Opens the sources, builds and checks the result columns, analyses the WHERE into joins and
  // decides whether the result stays live. Raises 11949 and the storage errors of opening.
  void Prepare();
  // Progress of the row production of later executions (see RunSelectStatement).
  void SetProgressHandler(TSelectProgressHandler handler) { progress_ = std::move(handler); }
  // Produces the result: for a live result only the filters are placed; a copied result is
  // filled, grouped, made distinct, ordered and cut (blocks that take part in a UNION are
  // ordered after the UNION). Requires: Prepare succeeded.
  void Execute();

  // True when the result is the first source table's own cursor (edits reach the table).
  bool Live() const { return live_; }
  // The live result's cursor (the first table's); null for a copied result.
  TSqlTableCursor* LiveCursor() const;
  const std::vector<TResultColumnInfo>& Columns() const { return columns_; }
  // The rows of a copied result, in result order.
  const TSqlRowSet& Rows() const { return rows_; }
  // Hands the rows of a copied result over, leaving the run none until it runs again.
  TSqlRowSet TakeRows() { return std::exchange(rows_, {}); }
  // The number of result rows (for a live result the filtered count of its cursor).
  int32_t RowCount();
  // The result as an engine cursor, before its first record. Live: the first table's own cursor
  // with the WHERE as its filters (edits reach the table). Copied: the result table holding the
  // rows, created on the first call (SELECT ... INTO creates it at execution): the INTO table, or
  // a temporary work table in the in-memory database (INTO MEMORY) or the session's private
  // directory, whose files go when the run is destroyed. The run keeps ownership; a later
  // Execute replaces it (and drops every filter of a live cursor, also ones others added).
  // Null before execution, and for sources that are no engine tables.
  TDataCursor* ResultCursor();
  // SELECT ... INTO <table>: the result table outlives the run.
  bool HasTargetTable() const;

  // UPDATE and DELETE: the planning of a copied SELECT without result columns: the sources
  // opened (for writing when the query requests a live result), the WHERE checked ("WHERE or
  // JOIN clause"), the tables linked, the joins analysed, the tables ordered and cleaned. Raises
  // as Prepare.
  void PrepareDataChange();
  // Before each execution of an UPDATE or DELETE: the previous placement dropped, sub-selects
  // run, the WHERE placed and the join order optimised, never making `target` or a table its
  // inner joins and links lead to the new driver. The caller walks SourceTables[0] with
  // FirstMatch/NextMatch/ContinueMatch and uses a row only when RowPasses().
  // Requires: PrepareDataChange succeeded.
  void PlaceDataChange(const TSourceTable* target);
  // True when the join residue and the filter residue hold on the current rows.
  bool RowPasses() { return ResiduesPass(); }
  // The column binding of the source tables for expressions over them (UPDATE's SET values):
  // names in double-quoted strings are columns.
  TypeCheckContext SourceContext(const std::string& source_text);

  // Appends the rows of the UNIONed block (after its own UNIONed blocks were appended to it)
  // and removes duplicates unless the UNION is a UNION ALL.
  void AppendUnionRows(TSelectRun& part);
  // The block's ORDER BY and TOP over the finished (combined) result.
  void SortResult();

  // Column values of the source tables' current rows.
  bool GetColumnValue(const uint8_t* record_buffer, TExpToken& token) override;
  // IN (SELECT ...): whether the sub-select's result holds the condition's value.
  bool SubSelectHasRows(TExpToken& condition) override;
  // LASTAUTOINC() and IDENT_CURRENT(): the last auto-increment value of the named table.
  int32_t LastAutoIncValue(const TExpToken& function) override;
  // TEXTSEARCH and TEXTOCCURS evaluated on joined rows: the column's table answers.
  bool TextSearch(const TExpToken& column, const std::string& search,
                  const std::string& text) override;
  int32_t TextOccurs(const TExpToken& column, const std::string& search,
                     const std::string& text) override;

 private:
  struct Column;
  struct Plan;

  // Planning (sql_planner.cpp).
  void OpenSources();
  bool BindSourceColumn(TExpToken& token);
  TSourceTable* FindTable(const std::string& correlation) const;
  TSourceTable* LookupColumn(const std::string& correlation, const std::string& column,
                             uint16_t& field) const;
  TypeCheckContext ConditionContext(const std::string& source_text);
  int BindSubSelect(TExpToken& token, bool& bound);
  void CheckCorrelationNames(const TExpToken* token) const;
  void LinkTables();
  TExpToken* AnalyzeNode(TExpToken* node, bool under_not);
  bool AddJoinComparison(TExpToken* node);
  void OrderAndCleanTables();
  void ConnectTables();
  void ClearPlacement();
  void RefreshSources();
  void PlaceConditions();
  void PlaceNode(const TExpToken& node);
  void PlaceOn(TSourceTable* table, const TExpToken& node);
  void PlaceDeferred();
  void AddActiveFilter(TSourceTable* table, TExpToken* tree);
  bool ConditionHasSubSelect() const;
  void OptimizeJoinOrder(const TSourceTable* keep = nullptr);
  bool ResiduesPass();
  void CompileFilterResidue();
  bool FilterTestsPass();
  // A run by key (sql_select_seek.cpp): true when this run's condition gives every field of a
  // unique index a value the index finds exactly; the whole condition is then the residue.
  bool PrepareKeySeek();
  // The row of the record the key finds, when the residue holds on it.
  void ProduceSeekRow();

  // Result columns, rows, grouping and UNION (sql_select_exec.cpp).
  // Binds the result columns (stars expanded, types checked) and names them.
  void BuildResultColumns();
  // Each "*" and "table.*" as the columns it stands for.
  void ExpandStarColumns();
  // One result column from `field`; reads_columns becomes true when its value reads a column
  // outside an aggregate.
  void AddResultColumn(TResultField& field, const TypeCheckContext& context, bool& reads_columns);
  void BindValueColumn(TResultField& field, const TypeCheckContext& context, Column& column,
                       TResultColumnInfo& info, bool& reads_columns);
  // The result names: aliases, generated names, and "_n" suffixes that keep them apart.
  void NameResultColumns();
  void PrepareHaving();
  void CheckOrderAndGroup();
  int OrderByColumn(const TOrderByField& entry) const;
  void FindOrderIndex();
  void DecideLive();
  void ExecuteRows();
  // Each source takes the read lock its next operations share (see TDataQuery::HeldReadLocks).
  void HoldSourceReadLocks();
  void ProduceRows();
  // GROUP BY through a hash table of groups instead of sorting the rows, where that gives the
  // same groups in the same order with the same values.
  bool GroupsByHash() const;
  void ProduceGroups();
  // The current joined row's values into `row`, or, given `set`, into a new row of the set (`row`
  // then holds only the values that are not copied straight from a record).
  void FillRow(TSqlRow& row, TSqlRowSet* set = nullptr);
  template <bool kToSet>
  void FillRowTo(TSqlRow& row, TSqlRowSet* set);
  // A new row of `set` from the direct reads, the columns read otherwise made in `row` between
  // them; false, the row left unended, when a record buffer is not at hand.
  bool FillDirectRow(TSqlRow& row, TSqlRowSet& set);
  // Whether the column's BLOB values are left in the table (TDataQuery::BinaryBlobsUnread).
  bool BlobLeftUnread(const Column& column, const TResultColumnInfo& info) const;
  // Column i of the current joined row, as FillRowTo makes each.
  template <bool kToSet>
  void FillColumn(size_t i, TSqlRow& row, TSqlRowSet* set);
  void DecideColumnSlot(size_t i);
  void DecideDirectReads();
  void WholeTableAggregate();
  void GroupRows();
  void Accumulate(bool first, const TSqlRow& record, TSqlRow& group,
                  std::vector<int64_t>& avg_counts);
  void FinishGroup(TSqlRow& group, const std::vector<int64_t>& avg_counts);
  bool HavingPasses(const TSqlRow& group);
  void SortRows(const std::vector<std::pair<int, bool>>& keys, bool no_case, bool distinct,
                int32_t limit);
  bool BuildSortKeys(const std::vector<std::pair<int, bool>>& keys, bool no_case,
                     std::vector<uint8_t>& bytes, std::vector<uint32_t>& ends) const;
  void RemoveDuplicates();

  // The result table (sql_select_result.cpp).
  struct ResultTable;
  struct ResultTableDeleter {
    void operator()(ResultTable* table) const;
  };
  TFieldDesc ResultFieldDesc(size_t i) const;
  void CreateResultTable();
  void FillResultTable(TDataCursor& cursor);

  TDataQuery& query_;
  std::unique_ptr<Plan> plan_;
  std::vector<TResultColumnInfo> columns_;
  TSqlRowSet rows_;
  std::unique_ptr<ResultTable, ResultTableDeleter> result_table_;
  TSelectProgressHandler progress_;
  bool live_ = false;
  bool prepared_ = false;
  bool executed_ = false;
};

// The runs of a SELECT block and of every block UNIONed to it, prepared in order (column counts
// and types of the parts checked against the master's).
std::vector<std::unique_ptr<TSelectRun>> PrepareSelectChain(TDataQuery& master);
// Executes every run, appends the parts to the master (the first run) and applies the master's
// ORDER BY and TOP to the combined rows.
void ExecuteSelectChain(std::vector<std::unique_ptr<TSelectRun>>& runs);

// Prepares and executes a SELECT statement whose master block is `master`, with every block
// UNIONed to it: the blocks are run in order, the parts appended to the master, and the master's
// ORDER BY and TOP applied to the combined rows. Returns the master's run. `progress` hears of
// each block's row production (every session progress interval, and 100 at its end).
std::unique_ptr<TSelectRun> RunSelectStatement(TDataQuery& master,
                                               const TSelectProgressHandler& progress = {});

}  // namespace dorvik::marl
