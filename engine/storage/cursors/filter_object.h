#pragma once
// Filter objects: one condition on a table's records, answered as a bitmap over the physical
// record numbers. An expression filter answers every part of its prepared tree that an index can
// answer by marking key ranges and combining them with AND, OR and NOT, and reads records only
// where no index serves or where reading the few remaining candidates is cheaper. A callback
// filter asks a function of its dataset about each candidate record.
//
// The table side (record reads, index selection, key-range marking and counting) comes through
// TFilterTable, which the cursor implements. Filters belong to one cursor and one thread.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/formats/records_bitmap.h"

namespace dorvik::marl {

class TDataCursor;
class TExpToken;
class TExpressionHost;

// Evaluation modes. Candidate mode reads only the records whose bits are set; any other mode (the
// code of the enclosing operator) reads every live record.
inline constexpr uint8_t kFilterCandidateMode = 10;
// Optimisation levels of a condition.
inline constexpr uint8_t kFilterLevelNone = 0;
inline constexpr uint8_t kFilterLevelPartial = 1;
inline constexpr uint8_t kFilterLevelFull = 2;

// A callback filter's question: (context, cursor or null, record buffer, record number) -> keep.
using TFilterCallback = std::function<bool(void* context, TDataCursor* cursor,
                                           const uint8_t* record, int32_t record_no)>;

// One condition an index can mark: `op` is =, <>, <, >, <=, >= (a null or missing `low` makes
// = IS NULL and <> IS NOT NULL; <> with a value marks the equal keys, the caller inverts), the
// unary null tests, or BETWEEN (from `low` to `high`, both included). `prefix_length` > 0
// compares only that many leading characters of a string. `case_insensitive` asks for an index
// that keeps its texts in upper case (the field under UPPER, or a comparison without case);
// `fold_case` is the comparison's own rule: compare without case, so the constant is folded too
// (a field under UPPER compares its upper-case text with the constant as written).
struct TIndexCondition {
  uint8_t op = 0;
  const TExpToken* field = nullptr;
  bool case_insensitive = false;
  int32_t prefix_length = 0;
  const TExpToken* low = nullptr;
  const TExpToken* high = nullptr;
  bool fold_case = false;
  // BETWEEN only: the bound itself is left out (a pair "> low" and "< high" marked as one range).
  bool low_exclusive = false;
  bool high_exclusive = false;
};

// What filters need of the table they filter.
class TFilterTable {
 public:
  virtual ~TFilterTable() = default;
  virtual int32_t PhysicalRecordCount() = 0;
  virtual int32_t LiveRecordCount() = 0;
  virtual int32_t RecordSize() = 0;
  virtual uint16_t LanguageId() = 0;
  virtual uint16_t SortId() = 0;
  virtual std::string TableName() = 0;
  virtual std::string DatabaseName() = 0;
  // Whether filters asking for the scan threshold get it: the cursor was opened in natural order
  // and is not internal.
  virtual bool ThresholdAllowed() = 0;
  // A remote cursor's filters are kept and evaluated by the server: no analysis, no bitmap here.
  virtual bool Remote() { return false; }
  // Binds a column reference of a filter text (name without regard to case): field number,
  // type, sub-type, size and decimals. False when the table has no such field.
  virtual bool BindColumn(TExpToken& token) = 0;
  // Serves column values while a prepared tree is evaluated.
  virtual TExpressionHost* ExpressionHost() = 0;

  // Evaluation by reading records. In candidate mode the records whose bits are set are read and
  // the bits of those that fail are cleared; otherwise the bitmap is sized to the physical record
  // count with every bit set, every live record is read and evaluated, and deleted records keep
  // their bit. `tree` null means the callback. Sets restart (and stops) when the table changed.
  virtual void ScanFilter(TRecordsBitmap& bitmap, const TExpToken* tree,
                          const TFilterCallback* callback, void* context, uint8_t mode,
                          bool& restart) = 0;
  // One record: true when it passes (a false or NULL result fails).
  virtual bool EvaluateRecord(const uint8_t* record, int32_t record_no, const TExpToken* tree,
                              const TFilterCallback* callback, void* context) = 0;

  // Index questions. SelectIndexForField makes the first index whose first key field is the
  // field current (a string field needs the requested case unless any_case); false when there
  // is none, the current index then unchanged.
  virtual bool SelectIndexForField(uint16_t field_no, bool case_insensitive, bool any_case) = 0;
  // Whether SelectIndexForField would find an index; the current index stays as it is.
  virtual bool HasIndexForField(uint16_t field_no, bool case_insensitive, bool any_case) {
    const int current = CurrentIndexNumber();
    const bool found = SelectIndexForField(field_no, case_insensitive, any_case);
    if (CurrentIndexNumber() != current) SelectIndex(current);
    return found;
  }
  virtual int CurrentIndexNumber() = 0;
  virtual void SelectIndex(int number) = 0;
  // The current index's key size.
  virtual int32_t IndexKeySize() = 0;
  // Number of keys of the current index matching the condition.
  virtual int32_t CountConditionKeys(const TIndexCondition& condition, bool& restart) = 0;
  // Clears the bitmap (sized to the physical record count) and sets the records whose keys on
  // the current index match the condition, over the whole table. With `use_threshold` a range
  // covering most live records may be marked from its complement (same result).
  virtual void MarkCondition(TRecordsBitmap& bitmap, const TIndexCondition& condition,
                             bool use_threshold, bool& restart) = 0;
  // Whether TEXTSEARCH over the field can be answered from the table's text index.
  virtual bool TextIndexed(uint16_t field_no) = 0;
  // bitmap := bitmap AND the records whose field holds every word of the search text (a word
  // ending in "*" as a prefix); cleared when the search has no word that is not a stop word.
  virtual void MarkTextSearch(TRecordsBitmap& bitmap, uint16_t field_no, const std::string& search,
                              bool& restart) = 0;
};

class TFilter {
 public:
  // A callback filter when callback is given (level 0, no tree), else an expression filter on
  // `tree` (prepared; owned when owns_tree), analysed at once. Takes `bitmap` (all bits clear,
  // owned from the call on, also when it raises), or one from the pool when null. On a remote
  // table neither: level 0 until SetLevel gives the server's, no bitmap. Inactive.
  // Requires: table outlives the filter.
  TFilter(TFilterTable& table, TFilterCallback callback, void* dataset, bool scan_threshold,
          bool count_keys, bool evaluate_after_others, bool owns_tree, TExpToken* tree,
          TRecordsBitmap* bitmap = nullptr);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  void Activate() { active_ = true; }
  void Deactivate() { active_ = false; }
  bool Active() const { return active_; }
  bool IsCallback() const { return is_callback_; }
  void* Dataset() const { return dataset_; }
  const TFilterCallback& Callback() const { return callback_; }
  uint8_t Level() const { return level_; }
  bool ScanThreshold() const { return scan_threshold_; }
  bool CountKeys() const { return count_keys_; }
  bool EvaluateAfterOthers() const { return evaluate_after_others_; }
  const TExpToken* Tree() const { return tree_; }
  // Requires: a local filter.
  TRecordsBitmap& Bitmap() { return *bitmap_; }
  // Hands the bitmap over to the caller (null for a remote filter); the filter is then only
  // fit to be destroyed.
  TRecordsBitmap* TakeBitmap() {
    TRecordsBitmap* bitmap = bitmap_;
    bitmap_ = nullptr;
    return bitmap;
  }
  uint32_t ServerHandle() const { return server_handle_; }
  void SetServerHandle(uint32_t handle) { server_handle_ = handle; }
  // The level the server reported for a remote filter.
  void SetLevel(uint8_t level) { level_ = level; }

  // Frees the old tree (when owned), takes the new one and analyses it (no threshold, no
  // counting). Returns the new level.
  uint8_t SetExpression(TExpToken* tree);
  // Fills the bitmap, which holds the candidate records on entry, with those that pass. Errors of
  // reads and evaluation propagate; restart stops at once.
  void Evaluate(bool& restart);
  // The same with the candidates given apart (the bitmap's contents on entry do not matter):
  // they are copied into the bitmap only where the evaluation reads them.
  void EvaluateOver(const TRecordsBitmap& candidates, bool& restart);
  // Sets the record's bit (growing the bitmap) and clears it again when the record fails.
  void EvaluateRecord(int32_t record_no, const uint8_t* record);
  void ClearRecord(int32_t record_no);

 private:
  // `pending`: the candidates, not yet copied into `bitmap`.
  void EvaluateCondition(TRecordsBitmap& bitmap, TExpToken* token, bool& restart, uint8_t mode,
                         const TRecordsBitmap* pending = nullptr);
  // Copies pending candidates into the bitmap (nothing when they are there already).
  static void TakeCandidates(TRecordsBitmap& bitmap, const TRecordsBitmap*& pending);
  bool UseIndex(const TExpToken& token, const TRecordsBitmap& bitmap);
  void ScanRecords(TRecordsBitmap& bitmap, const TExpToken* token, bool& restart, uint8_t mode);
  // False when no index serves the field any more (the caller reads the records).
  bool MarkOnIndex(TRecordsBitmap& bitmap, TIndexCondition condition, bool any_case, bool invert,
                   bool& restart);
  void EvaluateComparison(TRecordsBitmap& bitmap, TExpToken* token, bool& restart, uint8_t mode,
                          const TRecordsBitmap*& pending);
  void EvaluateInList(TRecordsBitmap& bitmap, TExpToken* token, bool& restart, uint8_t mode);
  // An AND of a lower and an upper bound on one field that is not text, both served by an index,
  // marked as one range; false (nothing done) for any other AND.
  bool MarkBoundsPair(TRecordsBitmap& bitmap, const TExpToken& token, bool& restart,
                      const TRecordsBitmap*& pending);
  // `search` is the TEXTSEARCH function; `invert` when the condition asks for its failures.
  void EvaluateTextSearch(TRecordsBitmap& bitmap, const TExpToken& search, bool invert,
                          bool& restart);
  void Analyse(bool apply_threshold, bool count_keys);

  TFilterTable& table_;
  bool owns_tree_;
  TExpToken* tree_;
  void* dataset_;
  TFilterCallback callback_;
  TRecordsBitmap* bitmap_ = nullptr;
  bool active_ = false;
  bool is_callback_;
  uint8_t level_ = kFilterLevelNone;
  bool evaluate_after_others_;
  bool count_keys_;
  bool scan_threshold_;
  uint32_t server_handle_ = 0;
};

// Decides how far the table's indexes answer `token` and stores the level, the estimated key
// count and key bytes (-1 unknown) and the declined flag in each condition token; the table's
// current index is restored. With apply_threshold a condition matching more than 90 percent of
// the live records is declined (level 0); with count_keys the keys are counted. Returns the level.
uint8_t AnalyzeCondition(TFilterTable& table, TExpToken* token, bool apply_threshold,
                         bool count_keys);

// The field a condition side names for an index: the column itself, or the column under UPPER
// (case_insensitive then set). Null when the side is neither.
const TExpToken* IndexableField(const TExpToken* side, bool& case_insensitive);

}  // namespace dorvik::marl
