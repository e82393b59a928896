#pragma once
// A cursor's filters: at most 64 TFilter objects in evaluation order, and the visible records
// they leave of the cursor's live and range records. The cursor keeps one list and calls it
// whenever it rebuilds its bitmaps or writes a record.
//
// Errors are raised as EMarlEngineError naming the table: 9482 MARL_INTERNALLIMIT for a 65th
// filter, 10051 MARL_INVALIDFILTER for a filter text that is empty, does not parse or type-check,
// or is not Boolean, 10050 MARL_NOSUCHFILTER for a filter not in the list.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/storage/cursors/filter_object.h"

namespace dorvik::marl {

inline constexpr int kMaxCursorFilters = 64;

// Everything AddFilter takes besides the table.
struct TFilterRequest {
  void* dataset = nullptr;
  // An expression text (set, possibly empty), a prepared tree, or a callback, tried in this order.
  std::optional<std::string_view> text;
  TExpToken* tree = nullptr;
  TFilterCallback callback;
  bool no_partial_compare = false;
  bool case_insensitive = false;
  bool scan_threshold = false;
  bool count_keys = false;
  bool evaluate_after_others = false;
  // The filter frees its tree (a given tree, or the one prepared from the text).
  bool owns_tree = true;
};

// Swaps the sides of a comparison (possibly under unary operators) whose left side holds no
// column reference and whose right side does, mirroring the operator. AND and OR are left alone.
void NormaliseFilterTree(TExpToken* token);

class TFilterList {
 public:
  // Requires: table outlives the list.
  explicit TFilterList(TFilterTable& table) : table_(table) {}
  ~TFilterList();
  TFilterList(const TFilterList&) = delete;
  TFilterList& operator=(const TFilterList&) = delete;

  // Creates an inactive filter and places it: at the end with evaluate-after-others, otherwise
  // just before the first filter that evaluates after others. The list owns it. A tree given in
  // the request is owned by the list (with owns_tree) from the call on, also when it raises.
  TFilter* AddFilter(TFilterRequest request);
  // One filter, or every filter for nullptr.
  void DropFilter(TFilter* filter);
  void ActivateFilter(TFilter* filter);
  void DeactivateFilter(TFilter* filter);
  // Replaces an active filter's tree (nothing for a null tree); 10050 when the filter is not in
  // the list or not active, the tree then staying the caller's. The caller rebuilds the bitmaps.
  void SetFilterExpression(TExpToken* tree, TFilter* filter);

  bool AnyActive() const;
  int Count() const { return static_cast<int>(filters_.size()); }
  TFilter* At(int i) const { return filters_[static_cast<size_t>(i)].get(); }
  bool Contains(const TFilter* filter) const;

  // Evaluates every active filter (or only `only`) over the candidates: the live records AND the
  // range records (range null: no range). False when a read found the table changed: the cursor
  // re-synchronises and calls again.
  bool EvaluateFilters(const TRecordsBitmap& live, const TRecordsBitmap* range,
                       TFilter* only = nullptr);
  // visible := range AND live AND every active filter's bitmap; returns its set bits.
  int32_t BuildVisible(const TRecordsBitmap& live, const TRecordsBitmap* range,
                       TRecordsBitmap& visible) const;
  // Keeps the active filters current after a write: an inserted or changed record is evaluated,
  // a deleted one cleared.
  void RecordWritten(int32_t record_no, const uint8_t* record);
  void RecordDeleted(int32_t record_no);

 private:
  [[noreturn]] void Raise(uint16_t code, std::string_view message = {}) const;
  // BuildVisible's walk over the records of `start` (a filter's set, copied into `visible`):
  // those missing from another set are cleared in `visible`, and `count` takes those left.
  // False when `start` holds too many records for the walk to pay, `visible` then holding a
  // subset of `start` that still has every record of the result.
  bool KeepRecordsInAll(const TRecordsBitmap& start, const TRecordsBitmap& live,
                        const TRecordsBitmap* range, TRecordsBitmap& visible, int32_t& count) const;
  TExpToken* PrepareText(std::string_view text, bool no_partial_compare, bool case_insensitive);
  void CheckListed(const TFilter* filter) const;
  // The spare bitmap, cleared, for a filter being made (null: the filter takes one from the pool).
  TRecordsBitmap* TakeSpare();
  // Keeps a dropped filter's bitmap as the spare, unless there is one.
  void KeepSpare(TFilter& dropped);

  TFilterTable& table_;
  std::vector<std::unique_ptr<TFilter>> filters_;
  // A query run again drops its filter and adds the next at once: the bitmap stays with the list
  // instead of going through the process-wide pool and its lock both ways.
  TRecordsBitmap* spare_ = nullptr;
};

}  // namespace dorvik::marl
