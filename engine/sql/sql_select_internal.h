// What the SELECT run's planner and its executor share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/expr_eval.h"
#include "engine/expr/expr_in_place.h"
#include "engine/sql/sql_select.h"

namespace dorvik::marl {

// "field = value" of a condition: a field of the run's table given one value.
struct TKeyEquality {
  uint16_t field = 0;
  const TExpToken* value = nullptr;
};

struct TSelectRun::Column {
  TResultField* field = nullptr;
  TSourceTable* table = nullptr;
  uint16_t field_no = 0;
  bool computed = false;
  bool count_all = false;
  uint8_t aggregate = kAggNone;
  // What a computed column evaluates: its expression, or an aggregate's argument.
  const TExpToken* value_tree = nullptr;
  // Its values, row after row (computed columns).
  std::unique_ptr<TExpressionFrame> frame;
  // The column as written, before type checking (HAVING matches its aggregates against it).
  ExpTreeHolder original;
  // A plain column of a string or fixed-size type read straight from its table's record buffer
  // (see TSqlTableCursor::FieldSlot): decided on the first row.
  enum class Slot : uint8_t { kUnknown, kDirect, kToken };
  Slot slot = Slot::kUnknown;
  uint16_t slot_offset = 0;
  uint16_t slot_size = 0;
};

struct TSelectRun::Plan {
  std::vector<Column> columns;
  ExpTreeHolder join_residue;
  ExpTreeHolder filter_residue;
  // Their values, row after row.
  TExpressionFrame join_frame;
  TExpressionFrame filter_frame;
  // Filters this run put on source cursors, dropped before the next execution.
  std::vector<std::pair<TSourceTable*, int32_t>> filters;
  // Nothing was placed on the source cursors since they were last cleared (no filter, join
  // filter or read block): a run by key leaves them so, and the next run need not clear them.
  bool placement_clean = false;
  // Conditions no index serves, placed once the join order is known: the prepared tree (for the
  // residue) and the inactive filter already on the table's cursor.
  struct Deferred {
    TSourceTable* table = nullptr;
    ExpTreeHolder tree;
    int32_t handle = 0;
  };
  std::vector<Deferred> deferred;
  bool whole_table_aggregate = false;
  bool count_star = false;
  bool grouped = false;
  ExpTreeHolder having;
  // The filter residue as comparisons of record fields with constants, read straight from the
  // record buffers (see CompileFilterResidue); rebuilt for each placement.
  struct FieldTest : TInPlaceComparison {
    TSourceTable* table = nullptr;
    uint16_t offset = 0;  // of the field's not-null byte in the record buffer
    uint16_t size = 0;    // value bytes (strings with their terminator)
  };
  bool residue_compiled = false;
  bool residue_fast = false;
  std::vector<FieldTest> residue_tests;
  // The nodes a walk of a condition has still to visit (the room kept from run to run).
  std::vector<const TExpToken*> pending_nodes;
  // The token plain columns of result rows are read into (never a BLOB: its buffer stays small).
  ExpTreeHolder read_token;
  // The row each produced row is filled in before it is copied into the result's rows.
  TSqlRow row;
  // Once the result columns' slots are decided (on the first row), the reads in column order
  // when any column is read straight from a record buffer (its slot kDirect): rows of the
  // result's set are then filled from these, the other columns (a memo, a computed value) made
  // as the column by column fill makes them. Empty when no column is read straight.
  struct DirectRead {
    TSourceTable* table = nullptr;
    uint16_t offset = 0;  // of the value's not-null byte in the record buffer
    uint16_t size = 0;    // value bytes (strings with their terminator)
    bool text = false;
    uint32_t text_bytes = 0;  // a text's most bytes kept (the column's size less one)
    bool other = false;       // the column is made otherwise
    uint32_t column = 0;      // which, when made otherwise
  };
  std::vector<DirectRead> direct_reads;
  bool direct_decided = false;
  bool direct_others = false;  // some column of direct_reads is made otherwise
  // Result column index (0-based) and descending flag.
  std::vector<std::pair<int, bool>> order_keys;
  std::vector<int> group_keys;
  bool order_given = false;
  // The index that gives a live result's ORDER BY; -1 when none.
  int order_index = -1;
  // The runs of the IN (SELECT ...) sub-selects of the WHERE, by their query.
  std::map<const TDataQuery*, std::vector<std::unique_ptr<TSelectRun>>> sub_selects;
  uint16_t language_id = 0;
  uint16_t sort_id = 0;
  // A lookup by a unique index's key in place of the condition's filters (sql_select_seek.cpp).
  struct KeySeek {
    bool decided = false;
    int index = -1;                // -1: the runs place filters
    std::vector<uint16_t> fields;  // the index's key fields
    // The values a run found in its condition (the room kept from run to run).
    std::vector<TKeyEquality> equalities;
    std::vector<uint8_t> record;  // the record found
  };
  KeySeek seek;
};

// Progress of a row production: percent of the driving table's records walked, reported every
// session progress interval; the handler may ask to stop after the current row.
class TProductionProgress {
 public:
  TProductionProgress(const TSelectProgressHandler& handler, const TDataQuery& query,
                      TSourceTable& driver);
  // After each joined row: a new driving record counts one more.
  void Step() {
    if (!handler_ || total_ <= 0) return;
    const uint8_t* record = driver_.RecordBuffer();
    const size_t size = static_cast<size_t>(std::max(driver_.Cursor->RecordSize(), 0));
    if (record == nullptr) return;
    if (!last_record_.empty() && std::memcmp(last_record_.data(), record, size) == 0) return;
    last_record_.assign(record, record + size);
    ++row_;
    const int percent = static_cast<int>(static_cast<int64_t>(row_) * 100 / total_);
    if (percent >= last_ + interval_) {
      handler_(percent, stop_);
      last_ = percent;
    }
  }
  bool Stopped() const { return stop_; }
  // False when no handler is told: Step then does nothing and Stopped stays false.
  bool Reports() const { return handler_ && total_ > 0; }
  void Finish() {
    if (handler_ && last_ != 100) {
      bool ignored = false;
      handler_(100, ignored);
      last_ = 100;
    }
  }

 private:
  const TSelectProgressHandler& handler_;
  TSourceTable& driver_;
  int32_t total_ = 0;
  int interval_ = 1;
  int32_t row_ = 0;
  int last_ = 0;
  bool stop_ = false;
  std::vector<uint8_t> last_record_;
};

// Raises 11949 with message.
[[noreturn]] void RaiseSelectError(const std::string& message);
bool IsComparison(const TExpToken& token);
bool IsConnective(const TExpToken& token, uint8_t code);
// A new AND node over left and right (either may be null: the other is returned).
TExpToken* AndTrees(TExpToken* left, TExpToken* right);

}  // namespace dorvik::marl
