/*
 * Implements the life of an expression-tree node: resetting, copying and comparing it, storing its
 * value bytes, turning it into stream items and back, and recycling it through a pool. Stream
 * output goes through StreamWriter, which grows the buffer, and input through StreamReader, whose
 * first failure sticks, so Read can run through the items and test the outcome near the end.
 * Acquire calls take a token from the process-wide pool when one exists and from the heap
 * otherwise, and clear it on the way out, because release leaves the old contents in place.
 * FreeExpressionTree unlinks a tree node by node and hands each token back through the same
 * release path.
 */
#include "engine/expr/exp_token.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>

#include "engine/base/name_rules.h"

namespace dorvik::marl {

namespace {

// Stream layout of one token: each item is a 32-bit little-endian length and its bytes.
//   #  item                                       length
//   1  Text (no terminator)                       its length
//   2  Kind                                       1
//   3  Code                                       1
//   4  OptLevel                                   1
//   5  ColumnName                                 its length (at most 255)
//   6  FieldNo                                    2
//   7  DataSize                                   4
//   8  Data                                       DataSize
//   9  IsNull                                     1
//  10  PartialLength                              4
//  11  CaseInsensitive                            1
//  12  DataType                                   1
//  13  SubType                                    1
//  14  Decimals                                   1
//  15  LeftPos (0 = no Left subtree)              4
//  16  RightPos                                   4
//  17  legacy: ThirdPos; current: argument count  4
//  18  current only: ArgumentsPos                 4
constexpr int32_t kItemHeader = 4;
// Widths of items 2 to 4, 6, 7 and 9 to 16, 26 bytes together. Text, ColumnName and Data vary in
// length, so the size functions add them separately. A change to an item has to be made here, in
// WriteCommonItems and in Read alike.
constexpr int32_t kCommonFixedItems = 1 + 1 + 1 + 2 + 4 + 1 + 4 + 1 + 1 + 1 + 1 + 4 + 4;
constexpr int32_t kCommonItemCount = 16;
// The smallest token in the current layout: empty Text, ColumnName and Data.
constexpr int32_t kMinStreamSize = (kCommonItemCount + 2) * kItemHeader + kCommonFixedItems + 4 + 4;

// Rounds up to a whole number of steps: 1 and 256 both give 256, 257 gives 512. 0 would give 0,
// which is why SetDataSize passes at least 1.
int32_t RoundUpToStep(int32_t n) {
  return ((n + kTokenDataStep - 1) / kTokenDataStep) * kTokenDataStep;
}

// Writes length-prefixed items at a moving position. The position is an index and not a pointer
// because growing the buffer may move its memory.
class StreamWriter {
 public:
  StreamWriter(std::vector<uint8_t>& buffer, int32_t position)
      : buffer_(buffer), position_(position) {}

  void Bytes(const void* data, int32_t length) {
    // Makes room for header and bytes in one go; PutU32 and the copy below write through raw
    // pointers and do not check the size themselves.
    Reserve(kItemHeader + length);
    PutU32(static_cast<uint32_t>(length));
    // An empty item may come with a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (length > 0) std::memcpy(buffer_.data() + position_, data, static_cast<size_t>(length));
    position_ += length;
  }
  void U8(uint8_t value) { Bytes(&value, 1); }
  // The bytes are split off by shifting, so the stream is little-endian whatever the host's byte
  // order: 300 is written as 44, 1.
  void U16(uint16_t value) {
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    Bytes(bytes, 2);
  }
  void I32(int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    Bytes(bytes, 4);
  }
  int32_t position() const { return position_; }

 private:
  // Only grows. Writing at a position inside the buffer overwrites in place and keeps what
  // follows, and a position beyond the end leaves a zero-filled gap before the item.
  void Reserve(int32_t length) {
    size_t end = static_cast<size_t>(position_) + static_cast<size_t>(length);
    if (buffer_.size() < end) buffer_.resize(end, 0);
  }
  void PutU32(uint32_t v) {
    uint8_t* p = buffer_.data() + position_;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
    position_ += kItemHeader;
  }

  std::vector<uint8_t>& buffer_;
  int32_t position_;
};

// Reads items with every length checked against the buffer; any failure makes ok() false and
// every later read a no-op.
class StreamReader {
 public:
  StreamReader(std::span<const uint8_t> buffer, int32_t position)
      : buffer_(buffer), position_(position) {
    // A position equal to the buffer size is accepted here; the first Item then fails because no
    // header fits.
    ok_ = position >= 0 && static_cast<size_t>(position) <= buffer.size();
  }

  // The next item's bytes; max_length bounds a variable item.
  std::span<const uint8_t> Item(size_t max_length) {
    if (!ok_) return {};
    // Remaining subtracts the position from an unsigned size, so its result means something only
    // once the ok_ test above has passed.
    if (Remaining() < static_cast<size_t>(kItemHeader)) return Fail();
    const uint8_t* p = buffer_.data() + position_;
    uint32_t length = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                      (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    position_ += kItemHeader;
    // The length stays unsigned, so a stored value with the top bit set counts as huge and not as
    // negative. It is checked against the bytes left after the header, which also keeps the
    // narrowing cast below in range.
    if (length > max_length || length > Remaining()) return Fail();
    std::span<const uint8_t> item = buffer_.subspan(static_cast<size_t>(position_), length);
    position_ += static_cast<int32_t>(length);
    return item;
  }
  std::string Text(size_t max_length) {
    std::span<const uint8_t> item = Item(max_length);
    return std::string(item.begin(), item.end());
  }
  // Reads a little-endian number of exactly width bytes, at most 4. Item rejects a longer item and
  // the size test a shorter one, so a field cannot be silently cut or padded. The bytes 44, 1 give
  // 44 + 256 = 300.
  uint32_t Fixed(size_t width) {
    std::span<const uint8_t> item = Item(width);
    if (!ok_) return 0;
    if (item.size() != width) {
      Fail();
      return 0;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(item[i]) << (8 * i);
    return value;
  }
  // A stored subtree position: 0 for none, else a position inside the buffer.
  int32_t Position() {
    int32_t value = static_cast<int32_t>(Fixed(4));
    // A stored value above the int32 range turns negative in the cast and is refused here. The 0
    // that Fixed returns after a failure passes through as "none", with ok() already false.
    if (value < 0 || static_cast<size_t>(value) >= buffer_.size()) {
      if (value != 0) Fail();
      return 0;
    }
    return value;
  }

  size_t Remaining() const { return buffer_.size() - static_cast<size_t>(position_); }
  bool ok() const { return ok_; }
  int32_t position() const { return position_; }

 private:
  std::span<const uint8_t> Fail() {
    ok_ = false;
    return {};
  }

  std::span<const uint8_t> buffer_;
  int32_t position_;
  bool ok_ = true;
};

// Null until InitExpTokenPool and again after DoneExpTokenPool; the acquire and release functions
// load it on each call and fall back to plain new and delete while it is null.
std::atomic<TExpTokenStack*> g_token_pool{nullptr};

}  // namespace

TExpToken::TExpToken() : data_(kTokenDataStep, 0) {}

void TExpToken::Clear() {
  text_.clear();
  kind_ = 0;
  code_ = 0;
  opt_level_ = 0;
  opt_deferred_ = false;
  join_kind_ = 0;
  join_condition_ = false;
  // The estimates become -1 here while the member initialisers give 0, so a newly constructed
  // token matches a cleared one only after Clear has run.
  estimated_count_ = -1;
  estimated_cost_ = -1;
  column_name_.clear();
  table_name_.clear();
  field_no_ = 0;
  source_table_ = std::monostate{};
  sub_query_ = nullptr;
  is_null_ = false;
  is_param_ = false;
  partial_length_ = 0;
  case_insensitive_ = false;
  data_type_ = 0;
  sub_type_ = 0;
  data_size_ = 0;
  decimals_ = 0;
  from_constant_ = false;
  saved_data_type_ = 0;
  saved_sub_type_ = 0;
  saved_data_size_ = 0;
  saved_decimals_ = 0;
  parent_ = nullptr;
  ClearLinks();
  if (data_.size() != static_cast<size_t>(kTokenDataStep)) {
    // Swapping in a new vector gives back the memory of a large value, which clear or resize would
    // keep, so an idle token does not hold on to it once it is reused.
    std::vector<uint8_t>(kTokenDataStep, 0).swap(data_);
  } else {
    std::fill(data_.begin(), data_.end(), 0);
  }
}

// Drops the pointers without freeing what they point to; the subtrees must already be freed or
// belong to someone else. Parent is left alone, since Clear resets it and the field copy
// overwrites it.
void TExpToken::ClearLinks() {
  left_ = nullptr;
  right_ = nullptr;
  third_ = nullptr;
  arguments_.clear();
  left_pos_ = 0;
  right_pos_ = 0;
  third_pos_ = 0;
  arguments_pos_ = 0;
  write_pos_ = 0;
  read_pos_ = 0;
}

// Afterwards both tokens point at the same children, so those links may be followed by
// FreeExpressionTree from one of the two only; otherwise the children would be released twice.
void TExpToken::Assign(const TExpToken& source) {
  if (this == &source) return;
  AssignFields(source);
  left_ = source.left_;
  right_ = source.right_;
  arguments_ = source.arguments_;
}

void TExpToken::AssignFields(const TExpToken& source) {
  if (this == &source) return;
  AssignFieldsButData(source);
  // The buffer grows but does not shrink, and bytes past the end of source's buffer keep their old
  // values. ClearAndAssignFields and ResetToCopyOf deal with that tail themselves.
  if (data_.size() < source.data_.size()) data_.resize(source.data_.size(), 0);
  std::copy(source.data_.begin(), source.data_.end(), data_.begin());
}

void TExpToken::AssignFieldsButData(const TExpToken& source) {
  text_ = source.text_;
  kind_ = source.kind_;
  code_ = source.code_;
  opt_level_ = source.opt_level_;
  opt_deferred_ = source.opt_deferred_;
  join_kind_ = source.join_kind_;
  join_condition_ = source.join_condition_;
  estimated_count_ = source.estimated_count_;
  estimated_cost_ = source.estimated_cost_;
  column_name_ = source.column_name_;
  table_name_ = source.table_name_;
  field_no_ = source.field_no_;
  source_table_ = source.source_table_;
  sub_query_ = source.sub_query_;
  is_null_ = source.is_null_;
  is_param_ = source.is_param_;
  partial_length_ = source.partial_length_;
  case_insensitive_ = source.case_insensitive_;
  data_type_ = source.data_type_;
  sub_type_ = source.sub_type_;
  data_size_ = source.data_size_;
  decimals_ = source.decimals_;
  from_constant_ = source.from_constant_;
  saved_data_type_ = source.saved_data_type_;
  saved_sub_type_ = source.saved_sub_type_;
  saved_data_size_ = source.saved_data_size_;
  saved_decimals_ = source.saved_decimals_;
  // The copy names source's parent although that parent does not link to the copy; whoever places
  // the copy elsewhere in a tree has to set Parent anew.
  parent_ = source.parent_;
}

void TExpToken::ClearAndAssignFields(const TExpToken& source) {
  // Clearing first would wipe the source as well, so copying a token onto itself amounts to Clear.
  if (this == &source) {
    Clear();
    return;
  }
  // What Clear resets and AssignFields does not set.
  ClearLinks();
  // Clear leaves one zeroed step; the copy then covers source's whole room, which is at least
  // that step unless someone shrank it.
  if (data_.size() != static_cast<size_t>(kTokenDataStep)) {
    std::vector<uint8_t>(kTokenDataStep, 0).swap(data_);
  } else if (source.data_.size() < data_.size()) {
    // Zeroes just the tail that the copy will not reach: with 100 bytes in source and 256 here,
    // bytes 100 to 255.
    std::fill(data_.begin() + static_cast<std::ptrdiff_t>(source.data_.size()), data_.end(), 0);
  }
  AssignFields(source);
}

void TExpToken::ResetToCopyOf(const TExpToken& source, bool with_data) {
  if (this == &source) {
    Clear();
    return;
  }
  if (left_ != nullptr || right_ != nullptr || third_ != nullptr || !arguments_.empty()) {
    ClearLinks();
  }
  // Needed also when ClearLinks was skipped, because a token without links can still carry stream
  // positions from an earlier write or read.
  left_pos_ = right_pos_ = third_pos_ = arguments_pos_ = write_pos_ = read_pos_ = 0;
  // Shrinking keeps the vector's memory, and growing back within it allocates nothing.
  const size_t room = std::max(source.data_.size(), static_cast<size_t>(kTokenDataStep));
  // A buffer that once grew to 1024 bytes goes back to 256 for a small source and can later return
  // to 512 without allocating, where Clear would have dropped the memory.
  if (data_.size() != room) data_.resize(room);
  AssignFieldsButData(source);
  if (!with_data) return;
  std::copy(source.data_.begin(), source.data_.end(), data_.begin());
  // Zeroes the part between source's bytes and the end of the room. The range is empty unless
  // source has less than one step.
  std::fill(data_.begin() + static_cast<std::ptrdiff_t>(source.data_.size()), data_.end(), 0);
}

void TExpToken::SetDataSize(int32_t n) {
  assert(n >= 0);
  if (n < 0) n = 0;
  if (n == data_size_) return;
  // Capacity moves in whole steps, so a value growing byte by byte reallocates at most once per
  // 256 bytes.
  int32_t capacity = RoundUpToStep(std::max(n, 1));
  if (static_cast<int32_t>(data_.size()) < capacity) data_.resize(static_cast<size_t>(capacity), 0);
  data_size_ = n;
}

// A nullptr result can also mean an empty slot, as ResetArguments and Read leave them, so it does
// not prove that the index is out of range.
TExpToken* TExpToken::GetArgument(int index) const {
  if (index < 0 || index >= ArgumentCount()) return nullptr;
  return arguments_[static_cast<size_t>(index)];
}

// Setting slot 2 of an empty list gives three slots with 0 and 1 null. A token already in the slot
// is overwritten and not freed.
void TExpToken::SetArgument(int index, TExpToken* token) {
  assert(index >= 0);
  if (index >= ArgumentCount()) arguments_.resize(static_cast<size_t>(index) + 1, nullptr);
  arguments_[static_cast<size_t>(index)] = token;
}

// Compares this node alone: operands and arguments are not visited, so comparing whole trees takes
// a walk by the caller. Text, the optimiser's results and the join fields do not count either.
bool TExpToken::SameToken(const TExpToken& other) const {
  if (kind_ != other.kind_ || code_ != other.code_ || is_param_ != other.is_param_ ||
      partial_length_ != other.partial_length_ || case_insensitive_ != other.case_insensitive_ ||
      data_type_ != other.data_type_ || sub_type_ != other.sub_type_ ||
      data_size_ != other.data_size_ || decimals_ != other.decimals_) {
    return false;
  }
  if (!SameName(column_name_, other.column_name_) || !SameName(table_name_, other.table_name_)) {
    return false;
  }
  if (kind_ == kTokenConstant) {
    if (is_null_ != other.is_null_) return false;
    size_t n = static_cast<size_t>(std::max(data_size_, 0));
    // SetDataSizeOnly can declare more bytes than the buffer holds. Such constants count as
    // different, since comparing them would read past the end. The sizes were found equal above,
    // so one n serves both sides.
    if (n > data_.size() || n > other.data_.size()) return false;
    if (std::memcmp(data_.data(), other.data_.data(), n) != 0) return false;
  }
  return true;
}

void TExpToken::SetDataString(std::string_view text) {
  // The terminator is counted: "abc" gives a DataSize of 4. A zero byte inside text is stored too,
  // but DataText will stop at it.
  SetDataSize(static_cast<int32_t>(text.size()) + 1);
  std::memcpy(data_.data(), text.data(), text.size());
  data_[text.size()] = 0;
}

std::string TExpToken::DataString() const { return std::string(DataText()); }

std::string_view TExpToken::DataText() const {
  // The search stays within both the buffer and DataSize, because a size declared on its own may
  // exceed the buffer. Without a terminator in that range the text is the whole range; a DataSize
  // of 0 gives an empty text.
  const size_t limit = std::min(data_.size(), static_cast<size_t>(std::max(data_size_, 0)));
  const char* begin = reinterpret_cast<const char*>(data_.data());
  const void* zero = std::memchr(begin, 0, limit);
  const size_t length =
      zero == nullptr ? limit : static_cast<size_t>(static_cast<const char*>(zero) - begin);
  return std::string_view(begin, length);
}

// The fixed part is 16 * 4 + 26 + 8 = 98 bytes. With a 4-character Text, a 4-character ColumnName
// and 4 bytes of Data this gives 110, and StreamSize gives 118 for the same token.
int32_t TExpToken::LegacyStreamSize() const {
  return kCommonItemCount * kItemHeader + kCommonFixedItems + static_cast<int32_t>(text_.size()) +
         static_cast<int32_t>(column_name_.size()) + std::max(data_size_, 0) + kItemHeader + 4;
}

int32_t TExpToken::StreamSize() const { return LegacyStreamSize() + kItemHeader + 4; }

namespace {

// Writes items 1 to 16, shared by both layouts, in the order Read expects. TableName, the
// parameter flag, the table and query references, the estimates and the join fields are not part
// of the stream, so they come back with the values Clear gives them.
void WriteCommonItems(const TExpToken& token, StreamWriter& out) {
  // Bytes copies DataSize bytes straight from the buffer, so a size set by SetDataSizeOnly must be
  // backed by real room before the token is written.
  assert(token.DataSize() >= 0 && token.DataSize() <= token.DataCapacity());
  // Read refuses a longer name, so a token breaking this could be written but not read back.
  assert(token.ColumnName().size() <= kTokenNameMax);
  out.Bytes(token.Text().data(), static_cast<int32_t>(token.Text().size()));
  out.U8(token.Kind());
  out.U8(token.Code());
  out.U8(token.OptLevel());
  out.Bytes(token.ColumnName().data(), static_cast<int32_t>(token.ColumnName().size()));
  out.U16(token.FieldNo());
  out.I32(token.DataSize());
  out.Bytes(token.Data().data(), token.DataSize());
  out.U8(token.IsNull() ? 1 : 0);
  out.I32(token.PartialLength());
  out.U8(token.CaseInsensitive() ? 1 : 0);
  out.U8(token.DataType());
  out.U8(token.SubType());
  out.U8(token.Decimals());
  out.I32(token.LeftPos());
  out.I32(token.RightPos());
}

}  // namespace

// The positions must be set beforehand to be recorded. They have a fixed width, so a token can
// also be written again at the same place once its subtrees' positions are known, without shifting
// what follows.
int32_t TExpToken::Write(std::vector<uint8_t>& buffer, int32_t position) const {
  StreamWriter out(buffer, position);
  WriteCommonItems(*this, out);
  out.I32(ArgumentCount());
  out.I32(arguments_pos_);
  return out.position();
}

// The arguments leave no trace in this layout, not even their count; a third operand is recorded
// through ThirdPos. Read expects the current layout and not this one.
int32_t TExpToken::WriteLegacy(std::vector<uint8_t>& buffer, int32_t position) const {
  StreamWriter out(buffer, position);
  WriteCommonItems(*this, out);
  out.I32(third_pos_);
  return out.position();
}

bool TExpToken::Read(std::span<const uint8_t> buffer, int32_t& position) {
  // The old contents are lost even when reading fails, and a false result may leave some fields
  // filled, so the token's value is not to be used then. Links are dropped without being freed.
  Clear();
  StreamReader in(buffer, position);
  text_ = in.Text(in.Remaining());
  kind_ = static_cast<uint8_t>(in.Fixed(1));
  code_ = static_cast<uint8_t>(in.Fixed(1));
  opt_level_ = static_cast<uint8_t>(in.Fixed(1));
  column_name_ = in.Text(kTokenNameMax);
  field_no_ = static_cast<uint16_t>(in.Fixed(2));
  int32_t data_size = static_cast<int32_t>(in.Fixed(4));
  std::span<const uint8_t> data = in.Item(in.Remaining());
  // The size is stored twice, as item 7 and as the length of item 8, and the two must agree. After
  // a failed read the test is skipped and the ok() check further down returns false.
  if (in.ok() && (data_size < 0 || data.size() != static_cast<size_t>(data_size))) return false;
  is_null_ = in.Fixed(1) != 0;
  partial_length_ = static_cast<int32_t>(in.Fixed(4));
  case_insensitive_ = in.Fixed(1) != 0;
  data_type_ = static_cast<uint8_t>(in.Fixed(1));
  sub_type_ = static_cast<uint8_t>(in.Fixed(1));
  decimals_ = static_cast<uint8_t>(in.Fixed(1));
  left_pos_ = in.Position();
  right_pos_ = in.Position();
  int32_t argument_count = static_cast<int32_t>(in.Fixed(4));
  arguments_pos_ = in.Position();
  if (!in.ok()) return false;
  // Each argument is a token of its own further on, so the count cannot exceed what is left.
  if (argument_count < 0 || static_cast<size_t>(argument_count) > in.Remaining() / kMinStreamSize) {
    return false;
  }
  SetDataSize(data_size);
  if (data_size > 0) std::memcpy(data_.data(), data.data(), data.size());
  arguments_.assign(static_cast<size_t>(argument_count), nullptr);
  // Moved only after the last check, so a caller's position is unchanged on failure.
  position = in.position();
  return true;
}

bool IsUpperOfColumn(const TExpToken* token) {
  return token != nullptr && token->Kind() == kTokenFunction && token->Code() == kFuncUpper &&
         token->ArgumentCount() == 1 && token->GetArgument(0) != nullptr &&
         token->GetArgument(0)->Kind() == kTokenColumn;
}

bool IsTextSearchFunction(const TExpToken* token) {
  return token != nullptr && token->Kind() == kTokenFunction && token->Code() == kFuncTextSearch;
}

// Room for the full pool is reserved up front, so the push in Release does not allocate while
// other threads wait for the lock.
TExpTokenStack::TExpTokenStack() { idle_.reserve(kMaxIdle); }

TExpTokenStack::~TExpTokenStack() { Clear(); }

// Takes from the back, where Release pushes. A new token is made after the lock is let go, and one
// from the list still has its old contents: both callers must clear it.
inline std::unique_ptr<TExpToken> TExpTokenStack::TakeIdle() {
  std::unique_ptr<TExpToken> token;
  {
    std::lock_guard<IdleLock> lock(lock_);
    if (!idle_.empty()) {
      token = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!token) token = std::make_unique<TExpToken>();
  return token;
}

TExpToken* TExpTokenStack::Acquire() {
  std::unique_ptr<TExpToken> token = TakeIdle();
  token->Clear();
  return token.release();
}

TExpToken* TExpTokenStack::AcquireCopy(const TExpToken& source) {
  std::unique_ptr<TExpToken> token = TakeIdle();
  // Copying may allocate and throw; until release() the unique_ptr owns the token and frees it in
  // that case.
  token->ClearAndAssignFields(source);
  return token.release();
}

void TExpTokenStack::Release(TExpToken*& token) {
  if (token == nullptr) return;
  // Declared before the lock guard and therefore destroyed after it: when the pool is full, the
  // token is freed with the lock already released.
  std::unique_ptr<TExpToken> owned(token);
  token = nullptr;
  std::lock_guard<IdleLock> lock(lock_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(owned));
}

void TExpTokenStack::Clear() {
  // The tokens are freed after the lock is let go, so that nobody waits on the frees.
  std::vector<std::unique_ptr<TExpToken>> freed;
  freed.reserve(kMaxIdle);
  {
    std::lock_guard<IdleLock> lock(lock_);
    // Moved one by one and not swapped, so idle_ keeps the room reserved in the constructor. The
    // list holds at most kMaxIdle tokens, so these pushes stay within the reserved room as well.
    for (std::unique_ptr<TExpToken>& token : idle_) freed.push_back(std::move(token));
    idle_.clear();
  }
}

// The count may be out of date as soon as the lock is released.
size_t TExpTokenStack::IdleCount() const {
  std::lock_guard<IdleLock> lock(lock_);
  return idle_.size();
}

void InitExpTokenPool() {
  if (g_token_pool.load() != nullptr) return;
  auto* pool = new TExpTokenStack();
  TExpTokenStack* expected = nullptr;
  // When two threads get past the first test, one exchange succeeds and the other thread deletes
  // its own pool, so a single pool is published.
  if (!g_token_pool.compare_exchange_strong(expected, pool)) delete pool;
}

// Frees the pool and its idle tokens; a second call deletes nullptr, which does nothing. No other
// thread may be inside an acquire or release call, as it could still hold the old pointer. Tokens
// in use are unaffected and are later deleted one by one.
void DoneExpTokenPool() { delete g_token_pool.exchange(nullptr); }

TExpTokenStack* ExpTokenPool() { return g_token_pool.load(); }

TExpToken* AcquireExpToken() {
  if (TExpTokenStack* pool = g_token_pool.load()) return pool->Acquire();
  auto* token = new TExpToken();
  // Sets the estimates to -1, which the constructor leaves at 0, so the token equals one from the
  // pool.
  token->Clear();
  return token;
}

TExpToken* AcquireExpTokenCopy(const TExpToken& source) {
  if (TExpTokenStack* pool = g_token_pool.load()) return pool->AcquireCopy(source);
  auto* token = new TExpToken();
  token->ClearAndAssignFields(source);
  return token;
}

// Pool tokens and plain ones both come from new, so a token may be released in a different state
// from the one it was acquired in: pooled after Init, deleted after Done.
void ReleaseExpToken(TExpToken*& token) {
  if (token == nullptr) return;
  if (TExpTokenStack* pool = g_token_pool.load()) {
    pool->Release(token);
  } else {
    delete token;
    token = nullptr;
  }
}

// Each token must be reachable by one path only, since a node found twice would be released twice.
// Parent links are not followed, so freeing a subtree leaves its parent's pointer to it for the
// caller to reset.
void FreeExpressionTree(TExpToken*& token) {
  if (token == nullptr) return;
  // The tokens still to free, a stack whose first kInline entries lie here: most trees (a
  // column, a comparison, a condition of a few terms) then free without an allocation. Tokens
  // go beyond only while the held ones are full, so taking from beyond first keeps one stack's
  // order.
  constexpr size_t kInline = 32;
  TExpToken* held[kInline];
  size_t held_count = 0;
  std::vector<TExpToken*> beyond;
  auto push = [&](TExpToken* pending) {
    if (held_count < kInline) {
      held[held_count++] = pending;
    } else {
      // A function with 40 arguments and no operands puts 32 of them in held and 8 here.
      beyond.push_back(pending);
    }
  };
  push(token);
  token = nullptr;
  // Testing held_count alone is enough: while beyond has entries, held stays full, as tokens are
  // taken from it only when beyond is empty.
  while (held_count != 0) {
    TExpToken* current;
    if (!beyond.empty()) {
      current = beyond.back();
      beyond.pop_back();
    } else {
      current = held[--held_count];
    }
    // The children are collected before the links are cleared and the token is released, because
    // afterwards another thread may already be reusing it.
    for (TExpToken* child : {current->left_, current->right_, current->third_}) {
      if (child != nullptr) push(child);
    }
    for (TExpToken* argument : current->arguments_) {
      if (argument != nullptr) push(argument);
    }
    current->left_ = nullptr;
    current->right_ = nullptr;
    current->third_ = nullptr;
    current->arguments_.clear();
    ReleaseExpToken(current);
  }
}

}  // namespace dorvik::marl
