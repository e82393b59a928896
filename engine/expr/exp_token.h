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
  // Grows Data to hold n bytes (contents kept, new bytes zero) and sets DataSize; never shrinks.
  void SetDataSize(int32_t n);
  int32_t DataCapacity() const { return static_cast<int32_t>(Data.size()); }

  // The index-th argument, or nullptr when index is not below the argument count.
  TExpToken* GetArgument(int index) const;
  // Stores token in slot index, extending the list with empty slots as needed.
  void SetArgument(int index, TExpToken* token);
  int ArgumentCount() const { return static_cast<int>(Arguments.size()); }

  // True when the two agree in kind, code, names (without regard to case), parameter flag,
  // comparison options and value type; constants also in IsNull and their value bytes.
  bool SameToken(const TExpToken& other) const;

  // Value helpers over Data in the engine's record encoding.
  template <typename T>
  T DataAs() const {
    T value;
    std::memcpy(&value, Data.data(), sizeof(T));
    return value;
  }
  template <typename T>
  void SetDataValue(T value) {
    SetDataSize(static_cast<int32_t>(sizeof(T)));
    std::memcpy(Data.data(), &value, sizeof(T));
  }
  // Stores a zero-terminated text; DataSize becomes its length + 1.
  void SetDataString(std::string_view text);
  // The zero-terminated text held in Data.
  std::string DataString() const;
  // The same text in place: valid until Data changes.
  std::string_view DataText() const;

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

  std::string Text;
  uint8_t Kind = 0;
  uint8_t Code = 0;
  uint8_t OptLevel = 0;
  bool OptDeferred = false;
  uint8_t OptFallback = 0;
  int32_t EstimatedCount = 0;
  int32_t EstimatedCost = 0;
  uint8_t JoinKind = 0;
  bool JoinCondition = false;
  std::string ColumnName;
  uint16_t FieldNo = 0;
  std::string TableName;
  ExpTableRef SourceTable;
  TDataQuery* SubQuery = nullptr;
  std::vector<uint8_t> Data;  // size is the capacity: a multiple of kTokenDataStep
  bool IsNull = false;
  bool IsParam = false;
  int32_t PartialLength = 0;
  bool CaseInsensitive = false;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  int32_t DataSize = 0;
  uint8_t Decimals = 0;
  bool FromConstant = false;
  uint8_t SavedDataType = 0;
  uint8_t SavedSubType = 0;
  uint32_t SavedDataSize = 0;
  uint8_t SavedDecimals = 0;
  TExpToken* Parent = nullptr;
  TExpToken* Left = nullptr;
  TExpToken* Right = nullptr;
  TExpToken* Third = nullptr;
  std::vector<TExpToken*> Arguments;
  int32_t LeftPos = 0;
  int32_t RightPos = 0;
  int32_t ThirdPos = 0;
  int32_t ArgumentsPos = 0;
  int32_t WritePos = 0;
  int32_t ReadPos = 0;

 private:
  // No links, no argument list, every stream position back at 0.
  void ClearLinks();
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
