// Expression tokens: the node of every expression tree the engine handles (filters, SQL
// conditions, result columns, values, the data type of a column), and the process-wide pool
// through which tokens are recycled.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "engine/base/field_types.h"

namespace dorvik::marl {

class TDataQuery;
class TSourceTable;
class TDataCursor;

// Token kinds.
inline constexpr uint8_t kTokenUnary = 1;
inline constexpr uint8_t kTokenBinary = 2;
inline constexpr uint8_t kTokenStringComparison = 3;
inline constexpr uint8_t kTokenColumn = 4;
inline constexpr uint8_t kTokenConstant = 5;
inline constexpr uint8_t kTokenSubSelect = 6;
inline constexpr uint8_t kTokenFunction = 10;
inline constexpr uint8_t kTokenPredicate = 12;

// Operator and predicate codes. Bit 7 of a token's Code is reserved: mask with kCodeMask.
inline constexpr uint8_t kCodeMask = 127;
inline constexpr uint8_t kOpIsNull = 1;
inline constexpr uint8_t kOpIsNotNull = 2;
inline constexpr uint8_t kOpEqual = 3;
inline constexpr uint8_t kOpNotEqual = 4;
inline constexpr uint8_t kOpGreater = 5;
inline constexpr uint8_t kOpLess = 6;
inline constexpr uint8_t kOpGreaterOrEqual = 7;
inline constexpr uint8_t kOpLessOrEqual = 8;
inline constexpr uint8_t kOpNot = 9;
inline constexpr uint8_t kOpAnd = 10;
inline constexpr uint8_t kOpOr = 11;
inline constexpr uint8_t kOpNegate = 15;
inline constexpr uint8_t kOpUnaryPlus = 16;
inline constexpr uint8_t kOpAdd = 17;  // also || (concatenation)
inline constexpr uint8_t kOpSubtract = 18;
inline constexpr uint8_t kOpMultiply = 19;
inline constexpr uint8_t kOpDivide = 20;
inline constexpr uint8_t kPredLike = 32;
inline constexpr uint8_t kPredIn = 33;
inline constexpr uint8_t kPredInSelect = 34;
inline constexpr uint8_t kPredBetween = 41;
inline constexpr uint8_t kPredNotBetween = 42;
inline constexpr uint8_t kPredNotLike = 43;
inline constexpr uint8_t kPredNotIn = 44;
inline constexpr uint8_t kPredNotInSelect = 45;

// Function codes (kTokenFunction).
inline constexpr uint8_t kFuncSum = 23;
inline constexpr uint8_t kFuncRunSum = 24;
inline constexpr uint8_t kFuncCount = 25;
inline constexpr uint8_t kFuncMin = 26;
inline constexpr uint8_t kFuncMax = 27;
inline constexpr uint8_t kFuncAvg = 28;
inline constexpr uint8_t kFuncUpper = 36;
inline constexpr uint8_t kFuncLower = 37;
inline constexpr uint8_t kFuncSubstring = 46;
inline constexpr uint8_t kFuncReplace = 47;
inline constexpr uint8_t kFuncPos = 48;
inline constexpr uint8_t kFuncOccurs = 49;
inline constexpr uint8_t kFuncTrimLeading = 50;
inline constexpr uint8_t kFuncTrimTrailing = 51;
inline constexpr uint8_t kFuncTrimBoth = 52;
inline constexpr uint8_t kFuncLength = 53;
inline constexpr uint8_t kFuncCast = 54;
inline constexpr uint8_t kFuncExtractYear = 55;
inline constexpr uint8_t kFuncExtractMonth = 56;
inline constexpr uint8_t kFuncExtractWeek = 57;
inline constexpr uint8_t kFuncExtractDay = 58;
inline constexpr uint8_t kFuncExtractDayOfWeek = 59;
inline constexpr uint8_t kFuncExtractDayOfYear = 60;
inline constexpr uint8_t kFuncExtractHour = 61;
inline constexpr uint8_t kFuncExtractMinute = 62;
inline constexpr uint8_t kFuncExtractSecond = 63;
inline constexpr uint8_t kFuncIf = 64;
inline constexpr uint8_t kFuncCoalesce = 65;
inline constexpr uint8_t kFuncIfNull = 66;
inline constexpr uint8_t kFuncAbs = 67;
inline constexpr uint8_t kFuncRound = 68;
inline constexpr uint8_t kFuncTextSearch = 69;
inline constexpr uint8_t kFuncTextOccurs = 70;
inline constexpr uint8_t kFuncLastAutoInc = 71;
inline constexpr uint8_t kFuncIdentCurrent = 72;

// Engine field types of token values (DataType): the field types of the table files, 0 for a
// value whose type is not known yet (the NULL literal, a parameter). Sub-types (SubType) follow.
inline constexpr uint8_t kExpTypeUnknown = 0;
inline constexpr uint8_t kExpTypeString = field_type::kString;
inline constexpr uint8_t kExpTypeDate = field_type::kDate;
inline constexpr uint8_t kExpTypeBlob = field_type::kBlob;
inline constexpr uint8_t kExpTypeBoolean = field_type::kBoolean;
inline constexpr uint8_t kExpTypeSmallInt = field_type::kSmallInt;
inline constexpr uint8_t kExpTypeInteger = field_type::kInteger;
inline constexpr uint8_t kExpTypeFloat = field_type::kFloat;
inline constexpr uint8_t kExpTypeBcd = field_type::kBcd;
inline constexpr uint8_t kExpTypeBytes = field_type::kBytes;
inline constexpr uint8_t kExpTypeTime = field_type::kTime;
inline constexpr uint8_t kExpTypeTimestamp = field_type::kTimestamp;
inline constexpr uint8_t kExpTypeWord = field_type::kWord;
inline constexpr uint8_t kExpTypeVarBytes = field_type::kVarBytes;
inline constexpr uint8_t kExpTypeLargeInt = field_type::kLargeInt;
inline constexpr uint8_t kExpSubTypeMoney = 21;
inline constexpr uint8_t kExpSubTypeMemo = 22;
inline constexpr uint8_t kExpSubTypeBinary = 23;
inline constexpr uint8_t kExpSubTypeFormattedMemo = 24;
inline constexpr uint8_t kExpSubTypeGraphic = 26;
inline constexpr uint8_t kExpSubTypeTypedBinary = 28;
inline constexpr uint8_t kExpSubTypeAutoInc = field_type::kSubAutoInc;

// Value buffers grow in these steps; a fresh token has one step.
inline constexpr int32_t kTokenDataStep = 256;
// ColumnName and TableName are short strings.
inline constexpr size_t kTokenNameMax = 255;

// What a token's SourceTable refers to: nothing, a source table of an SQL query, or the cursor
// of a filter. Not owned by the token.
using ExpTableRef = std::variant<std::monostate, TSourceTable*, TDataCursor*>;

// One node of an expression tree. A tree owns its tokens through Left, Right, Arguments (and
// Third after the conversion to the legacy layout); they are pooled tokens returned by
// FreeExpressionTree. Parent, SourceTable and SubQuery are not owned. Copying is deleted: use
// Assign, which copies the fields and shares the links.
//
// Filters and SQL statements read tokens for every row, so the accessors are defined here,
// where every caller inlines them.
class TExpToken {
 public:
  TExpToken();
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  // Makes a pooled token fresh: every field empty or zero, the estimates -1, no links, Data back
  // to one zero-filled step.
  void Clear();
  // Copies every field Clear resets from source, Data with its whole capacity; the links and the
  // argument list are shared, not copied. Third and the stream positions are not copied.
  void Assign(const TExpToken& source);
  // Assign without the links: Left, Right, Third and the argument list stay as they are (empty
  // on a fresh token, which then holds source's value and nothing of its subtrees).
  void AssignFields(const TExpToken& source);
  // Clear followed by AssignFields(source), without clearing what the copy overwrites.
  void ClearAndAssignFields(const TExpToken& source);
  // As ClearAndAssignFields, keeping the buffer's memory: a token reused for the same node over
  // many records then allocates only while its values still grow. The token ends exactly as a
  // fresh copy of source would (Data one step or source's whole room, zero after source's bytes);
  // without with_data, Data has that room but its bytes are left as they were, for a caller that
  // zero-fills it before reading it.
  void ResetToCopyOf(const TExpToken& source, bool with_data = true);

  // True when the two agree in kind, code, names (without regard to case), parameter flag,
  // comparison options and value type; constants also in IsNull and their value bytes.
  bool SameToken(const TExpToken& other) const;

  // What the token is: its kind (kToken...), its operator, predicate or function code, and the
  // text it was read from.
  uint8_t Kind() const { return kind_; }
  void SetKind(uint8_t kind) { kind_ = kind; }
  uint8_t Code() const { return code_; }
  void SetCode(uint8_t code) { code_ = code; }
  const std::string& Text() const { return text_; }
  void SetText(std::string_view text) { text_.assign(text); }

  // What a column reference or a sub-select names. FieldNo counts from 1 in SourceTable's
  // fields, 0 before the column is bound.
  const std::string& ColumnName() const { return column_name_; }
  void SetColumnName(std::string_view name) { column_name_.assign(name); }
  const std::string& TableName() const { return table_name_; }
  void SetTableName(std::string_view name) { table_name_.assign(name); }
  uint16_t FieldNo() const { return field_no_; }
  void SetFieldNo(uint16_t field_no) { field_no_ = field_no; }
  const ExpTableRef& SourceTable() const { return source_table_; }
  void SetSourceTable(ExpTableRef table) { source_table_ = table; }
  TDataQuery* SubQuery() const { return sub_query_; }
  void SetSubQuery(TDataQuery* query) { sub_query_ = query; }

  // The value: DataSize bytes of Data in the engine's record encoding, unless IsNull. A
  // parameter's value is set before each run; FromConstant marks a value written as a literal
  // (a double-quoted name taken for a string, a folded constant).
  bool IsNull() const { return is_null_; }
  void SetNull(bool is_null) { is_null_ = is_null; }
  bool IsParam() const { return is_param_; }
  void SetParam(bool is_param) { is_param_ = is_param; }
  bool FromConstant() const { return from_constant_; }
  void SetFromConstant(bool from_constant) { from_constant_ = from_constant; }
  // The whole buffer: DataCapacity bytes, of which the first DataSize hold the value.
  std::span<uint8_t> Data() { return data_; }
  std::span<const uint8_t> Data() const { return data_; }
  int32_t DataCapacity() const { return static_cast<int32_t>(data_.size()); }
  int32_t DataSize() const { return data_size_; }
  // Grows Data to hold n bytes (contents kept, new bytes zero) and sets DataSize; never shrinks.
  void SetDataSize(int32_t n);
  // Sets DataSize alone, the buffer as it is: for a declared size, or the length of a value
  // already in Data.
  void SetDataSizeOnly(int32_t n) { data_size_ = n; }

  // Value helpers over Data in the engine's record encoding.
  template <typename T>
  T DataAs() const {
    T value;
    std::memcpy(&value, data_.data(), sizeof(T));
    return value;
  }
  template <typename T>
  void SetDataValue(T value) {
    SetDataSize(static_cast<int32_t>(sizeof(T)));
    std::memcpy(data_.data(), &value, sizeof(T));
  }
  // Stores a zero-terminated text; DataSize becomes its length + 1.
  void SetDataString(std::string_view text);
  // The zero-terminated text held in Data.
  std::string DataString() const;
  // The same text in place: valid until Data changes.
  std::string_view DataText() const;

  // The value's type (kExpType..., kExpSubType...); DataSize is also the declared size.
  uint8_t DataType() const { return data_type_; }
  void SetDataType(uint8_t type) { data_type_ = type; }
  uint8_t SubType() const { return sub_type_; }
  void SetSubType(uint8_t sub_type) { sub_type_ = sub_type; }
  uint8_t Decimals() const { return decimals_; }
  void SetDecimals(uint8_t decimals) { decimals_ = decimals; }
  // Keeps the type and size for RestoreValueType, which puts them back: a string constant taken
  // for a column name goes back to the constant it was when it names none.
  void SaveValueType() {
    saved_data_type_ = data_type_;
    saved_sub_type_ = sub_type_;
    saved_data_size_ = static_cast<uint32_t>(data_size_);
    saved_decimals_ = decimals_;
  }
  void RestoreValueType() {
    data_type_ = saved_data_type_;
    sub_type_ = saved_sub_type_;
    data_size_ = static_cast<int32_t>(saved_data_size_);
    decimals_ = saved_decimals_;
  }

  // How a string comparison compares: the first PartialLength characters only when not 0
  // (a pattern with trailing wildcards), and with or without regard to case.
  int32_t PartialLength() const { return partial_length_; }
  void SetPartialLength(int32_t length) { partial_length_ = length; }
  bool CaseInsensitive() const { return case_insensitive_; }
  void SetCaseInsensitive(bool case_insensitive) { case_insensitive_ = case_insensitive; }

  // A join condition of an SQL query and the kind of its join.
  bool JoinCondition() const { return join_condition_; }
  void SetJoinCondition(bool join_condition) { join_condition_ = join_condition; }
  uint8_t JoinKind() const { return join_kind_; }
  void SetJoinKind(uint8_t kind) { join_kind_ = kind; }

  // What a filter's optimisation found for this node: the level an index serves it at, whether
  // the index was declined, and the estimated rows and bytes (-1 when not estimated).
  uint8_t OptLevel() const { return opt_level_; }
  void SetOptLevel(uint8_t level) { opt_level_ = level; }
  bool OptDeferred() const { return opt_deferred_; }
  void SetOptDeferred(bool deferred) { opt_deferred_ = deferred; }
  int32_t EstimatedCount() const { return estimated_count_; }
  void SetEstimatedCount(int32_t count) { estimated_count_ = count; }
  int32_t EstimatedCost() const { return estimated_cost_; }
  void SetEstimatedCost(int32_t cost) { estimated_cost_ = cost; }

  // The links: operands (Left, Right; Third in the legacy layout), a function's or list's
  // arguments, and the token above.
  TExpToken* Parent() const { return parent_; }
  void SetParent(TExpToken* parent) { parent_ = parent; }
  TExpToken* Left() const { return left_; }
  void SetLeft(TExpToken* left) { left_ = left; }
  TExpToken* Right() const { return right_; }
  void SetRight(TExpToken* right) { right_ = right; }
  TExpToken* Third() const { return third_; }
  void SetThird(TExpToken* third) { third_ = third; }
  // Left becomes Right and Right Left: a comparison mirrored, or the operand an index serves
  // taken first.
  void SwapOperands() { std::swap(left_, right_); }
  const std::vector<TExpToken*>& Arguments() const { return arguments_; }
  int ArgumentCount() const { return static_cast<int>(arguments_.size()); }
  // The index-th argument, or nullptr when index is not below the argument count.
  TExpToken* GetArgument(int index) const;
  // Stores token in slot index, extending the list with empty slots as needed.
  void SetArgument(int index, TExpToken* token);
  // The argument list becomes count empty slots; what was in it is not freed.
  void ResetArguments(int count) { arguments_.assign(static_cast<size_t>(count), nullptr); }

  // Stream forms. Every item is a 32-bit little-endian length and that many bytes. Write puts
  // the token's items (argument-list layout, with LeftPos, RightPos and ArgumentsPos as they are
  // set) at position, growing buffer to fit, and returns the position after them; WriteLegacy
  // does the same in the legacy layout (ThirdPos, no argument items).
  int32_t StreamSize() const;
  int32_t LegacyStreamSize() const;
  int32_t Write(std::vector<uint8_t>& buffer, int32_t position) const;
  int32_t WriteLegacy(std::vector<uint8_t>& buffer, int32_t position) const;
  // Fills this token (cleared first) from the argument-list items at position and advances
  // position past them; the argument list gets its slot count, all empty. Returns false, leaving
  // position where it was, when an item or a stored position does not fit the buffer or an
  // item's length does not fit its field: the stream is malformed.
  bool Read(std::span<const uint8_t> buffer, int32_t& position);

  // Where a tree's writer put this token and its subtrees in the stream (0: none).
  int32_t WritePos() const { return write_pos_; }
  void SetWritePos(int32_t position) { write_pos_ = position; }
  int32_t ReadPos() const { return read_pos_; }
  void SetReadPos(int32_t position) { read_pos_ = position; }
  int32_t LeftPos() const { return left_pos_; }
  void SetLeftPos(int32_t position) { left_pos_ = position; }
  int32_t RightPos() const { return right_pos_; }
  void SetRightPos(int32_t position) { right_pos_ = position; }
  int32_t ThirdPos() const { return third_pos_; }
  void SetThirdPos(int32_t position) { third_pos_ = position; }
  int32_t ArgumentsPos() const { return arguments_pos_; }
  void SetArgumentsPos(int32_t position) { arguments_pos_ = position; }

 private:
  friend void FreeExpressionTree(TExpToken*& token);
  // Tests build tokens no caller can: a value buffer shrunk below a step.
  friend class ExpTokenTestAccess;

  // No links, no argument list, every stream position back at 0.
  void ClearLinks();
  // AssignFields but for Data.
  void AssignFieldsButData(const TExpToken& source);

  std::string text_;
  uint8_t kind_ = 0;
  uint8_t code_ = 0;
  uint8_t opt_level_ = 0;
  bool opt_deferred_ = false;
  int32_t estimated_count_ = 0;
  int32_t estimated_cost_ = 0;
  uint8_t join_kind_ = 0;
  bool join_condition_ = false;
  std::string column_name_;
  uint16_t field_no_ = 0;
  std::string table_name_;
  ExpTableRef source_table_;
  TDataQuery* sub_query_ = nullptr;
  std::vector<uint8_t> data_;  // size is the capacity: a multiple of kTokenDataStep
  bool is_null_ = false;
  bool is_param_ = false;
  int32_t partial_length_ = 0;
  bool case_insensitive_ = false;
  uint8_t data_type_ = 0;
  uint8_t sub_type_ = 0;
  int32_t data_size_ = 0;
  uint8_t decimals_ = 0;
  bool from_constant_ = false;
  uint8_t saved_data_type_ = 0;
  uint8_t saved_sub_type_ = 0;
  uint32_t saved_data_size_ = 0;
  uint8_t saved_decimals_ = 0;
  TExpToken* parent_ = nullptr;
  TExpToken* left_ = nullptr;
  TExpToken* right_ = nullptr;
  TExpToken* third_ = nullptr;
  std::vector<TExpToken*> arguments_;
  int32_t left_pos_ = 0;
  int32_t right_pos_ = 0;
  int32_t third_pos_ = 0;
  int32_t arguments_pos_ = 0;
  int32_t write_pos_ = 0;
  int32_t read_pos_ = 0;
};

// True for UPPER with exactly one argument that is a column reference.
bool IsUpperOfColumn(const TExpToken* token);
// True for the TEXTSEARCH function.
bool IsTextSearchFunction(const TExpToken* token);

// A pool of idle tokens, at most kMaxIdle of them. Thread-safe.
class TExpTokenStack {
  // Guards the idle list, which is held only for one push or pop. Every token of every statement
  // passes through here twice, and taking this lock uncontended is one exchange where a mutex
  // costs a library call each way; a thread that finds it held gives up the processor until the
  // few instructions of the holder are done.
  class IdleLock {
   public:
    void lock() noexcept {
      while (held_.exchange(true, std::memory_order_acquire)) {
        while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
      }
    }
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> held_{false};
  };

 public:
  static constexpr size_t kMaxIdle = 256;

  TExpTokenStack();
  ~TExpTokenStack();
  TExpTokenStack(const TExpTokenStack&) = delete;
  TExpTokenStack& operator=(const TExpTokenStack&) = delete;

  // The most recently released token, cleared; a new token when the pool is empty. The caller
  // owns it until it is released.
  TExpToken* Acquire();
  // Acquire followed by AssignFields(source): what the copy overwrites is not cleared first.
  TExpToken* AcquireCopy(const TExpToken& source);
  // Keeps token for reuse, or frees it when the pool is full; nullptr does nothing. token is
  // always nullptr afterwards. The token is not cleared here.
  void Release(TExpToken*& token);
  // Frees every idle token.
  void Clear();
  size_t IdleCount() const;

 private:
  // An idle token as it was released, or a new one.
  std::unique_ptr<TExpToken> TakeIdle();

  mutable IdleLock lock_;
  std::vector<std::unique_ptr<TExpToken>> idle_;
};

// The process-wide pool, created with the engine's globals and freed with them. Without it
// (before the engine is initialised, or in tools that never initialise it) tokens are simply
// created and freed.
void InitExpTokenPool();
void DoneExpTokenPool();
TExpTokenStack* ExpTokenPool();

// Takes a fresh token from the process-wide pool.
TExpToken* AcquireExpToken();
// Takes a token from the process-wide pool holding source's fields and no links, as a fresh
// token after AssignFields(source) does.
TExpToken* AcquireExpTokenCopy(const TExpToken& source);
// Returns one token (not its subtrees) to the pool; token becomes nullptr.
void ReleaseExpToken(TExpToken*& token);
// Returns a whole tree (Left, Right, Third and the arguments, depth-first) to the pool; token
// becomes nullptr. Sub-selects' queries are not freed (the statement owns them). Does not
// recurse, so a tree of any depth is freed safely.
void FreeExpressionTree(TExpToken*& token);

// Owns a tree while it is being built; frees it unless released.
class ExpTreeHolder {
 public:
  ExpTreeHolder() = default;
  explicit ExpTreeHolder(TExpToken* token) : token_(token) {}
  // Most holders end empty (moved from as a tree is built): those make no call.
  ~ExpTreeHolder() {
    if (token_ != nullptr) FreeExpressionTree(token_);
  }
  ExpTreeHolder(const ExpTreeHolder&) = delete;
  ExpTreeHolder& operator=(const ExpTreeHolder&) = delete;
  ExpTreeHolder(ExpTreeHolder&& other) noexcept : token_(other.release()) {}
  ExpTreeHolder& operator=(ExpTreeHolder&& other) noexcept {
    if (this != &other) {
      FreeExpressionTree(token_);
      token_ = other.release();
    }
    return *this;
  }

  TExpToken* get() const { return token_; }
  TExpToken* operator->() const { return token_; }
  explicit operator bool() const { return token_ != nullptr; }
  TExpToken* release() {
    TExpToken* token = token_;
    token_ = nullptr;
    return token;
  }

 private:
  TExpToken* token_ = nullptr;
};

}  // namespace dorvik::marl
