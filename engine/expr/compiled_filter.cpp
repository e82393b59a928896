/*
 * Compiles a filter text against a list of column definitions once, then tells for one row after
 * another whether the row's Variant values satisfy it. Compiling parses the text, binds columns by
 * name while types are checked, prepares the tree and picks out simple ANDed comparisons as value
 * tests. A row goes through those tests first, and the evaluator runs only when they leave the
 * answer open, calling back here for column values. The row state is shared between calls, so
 * calls on one filter must not overlap.
 */
#include "engine/include/marl/compiled_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expr_eval.h"
#include "engine/expr/expr_in_place.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_typecheck.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/value_convert.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

// The shape a column's value takes in an expression. The defaults stand for a column type that
// expressions cannot use.
struct EngineType {
  std::uint8_t type = kExpTypeUnknown;
  std::uint8_t sub_type = 0;
  std::int32_t size = 0;
  std::uint8_t decimals = 0;
};

// Text sizes count the terminator, so a string column of Size 20 gives 21. Field types not listed
// return the unknown type, which makes Bind refuse the column.
EngineType EngineTypeOf(const TFieldDef& def) {
  switch (def.DataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return {kExpTypeString, 0, def.Size + 1, 0};
    case ftSmallint:
      return {kExpTypeSmallInt, 0, 2, 0};
    case ftWord:
      return {kExpTypeWord, 0, 2, 0};
    case ftInteger:
      return {kExpTypeInteger, 0, 4, 0};
    case ftAutoInc:
      return {kExpTypeInteger, kExpSubTypeAutoInc, 4, 0};
    case ftLargeint:
      return {kExpTypeLargeInt, 0, 8, 0};
    case ftBoolean:
      return {kExpTypeBoolean, 0, 2, 0};
    case ftFloat:
      return {kExpTypeFloat, 0, 8, 0};
    case ftCurrency:
      return {kExpTypeFloat, kExpSubTypeMoney, 8, 0};
    case ftBCD:
      // Decimals stop at 4 because PutValue fills the value from a Currency, which carries four:
      // Size 6 gives 4, Size 2 stays 2.
      return {kExpTypeBcd, 0, 34, static_cast<std::uint8_t>(def.Size > 4 ? 4 : def.Size)};
    case ftDate:
      return {kExpTypeDate, 0, 4, 0};
    case ftTime:
      return {kExpTypeTime, 0, 4, 0};
    case ftDateTime:
      return {kExpTypeTimestamp, 0, 8, 0};
    case ftBytes:
      return {kExpTypeBytes, 0, def.Size, 0};
    case ftVarBytes:
      return {kExpTypeVarBytes, 0, def.Size, 0};
    case ftMemo:
      return {kExpTypeBlob, kExpSubTypeMemo, 8, 0};
    case ftFmtMemo:
      return {kExpTypeBlob, kExpSubTypeFormattedMemo, 8, 0};
    case ftGraphic:
      return {kExpTypeBlob, kExpSubTypeGraphic, 8, 0};
    case ftTypedBinary:
      return {kExpTypeBlob, kExpSubTypeTypedBinary, 8, 0};
    case ftBlob:
      return {kExpTypeBlob, kExpSubTypeBinary, 8, 0};
    default:
      return {};
  }
}

// A Variant put into an expression value of the column's engine type.
void PutValue(const Variant& v, const EngineType& type, TExpToken& token) {
  std::fill(token.Data().begin(), token.Data().end(), 0);
  token.SetNull(v.IsNull());
  if (v.IsNull()) {
    // A NULL text keeps one byte, the length an empty text has with its terminator.
    if (type.type == kExpTypeString) token.SetDataSize(1);
    return;
  }
  // The size is set before the copy, so that Data has the new length when it is written: "abc"
  // with zero_end gives size 4 and a zero at index 3. The size check keeps memcpy away from the
  // null pointer an empty vector may return.
  auto put_bytes = [&token](const void* data, std::size_t size, bool zero_end) {
    token.SetDataSize(static_cast<std::int32_t>(size + (zero_end ? 1 : 0)));
    if (size > 0) std::memcpy(token.Data().data(), data, size);
    if (zero_end) token.Data()[size] = 0;
  };
  switch (type.type) {
    case kExpTypeString: {
      std::string s = v.AsString();
      put_bytes(s.data(), s.size(), true);
      break;
    }
    case kExpTypeBlob: {
      if (type.sub_type == kExpSubTypeMemo || type.sub_type == kExpSubTypeFormattedMemo) {
        std::string s = v.AsString();
        put_bytes(s.data(), s.size(), true);
      } else {
        std::vector<std::uint8_t> b = v.AsBytes();
        put_bytes(b.data(), b.size(), false);
      }
      break;
    }
    case kExpTypeBytes:
    case kExpTypeVarBytes: {
      std::vector<std::uint8_t> b = v.AsBytes();
      // Binary values take exactly the declared length: for a column of 8 bytes, 5 bytes gain
      // three zeros and 10 bytes lose their last two.
      b.resize(static_cast<std::size_t>(type.size), 0);
      put_bytes(b.data(), b.size(), false);
      break;
    }
    case kExpTypeSmallInt:
      // The casts here narrow without a range check, so 70000 becomes 4464 in a 16-bit column.
      // Holds casts the same way, which keeps its tests in agreement with the evaluator.
      token.SetDataValue(static_cast<std::int16_t>(v.AsLargeInt()));
      break;
    case kExpTypeWord:
      token.SetDataValue(static_cast<std::uint16_t>(v.AsLargeInt()));
      break;
    case kExpTypeInteger:
      token.SetDataValue(static_cast<std::int32_t>(v.AsLargeInt()));
      break;
    case kExpTypeLargeInt:
      token.SetDataValue(v.AsLargeInt());
      break;
    case kExpTypeBoolean:
      token.SetDataValue(static_cast<std::uint16_t>(v.AsBoolean() ? 1 : 0));
      break;
    case kExpTypeFloat:
      token.SetDataValue(v.AsFloat());
      break;
    case kExpTypeBcd: {
      token.SetDataSize(34);
      CurrencyToBcdValue(type.decimals, v.AsCurrency(), token.Data().data());
      break;
    }
    case kExpTypeDate:
      token.SetDataValue(DateTimeToDateValue(v.AsDateTime()));
      break;
    case kExpTypeTime:
      token.SetDataValue(DateTimeToTimeValue(v.AsDateTime()));
      break;
    case kExpTypeTimestamp:
      token.SetDataValue(DateTimeToTimestampValue(v.AsDateTime()));
      break;
    default:
      token.SetNull(true);
      break;
  }
}

}  // namespace

// Acts as the evaluator's host: column references in the tree are answered by GetColumnValue from
// the row being tested.
class TCompiledFilter::Impl : public TExpressionHost {
 public:
  explicit Impl(const std::vector<TFieldDef>& columns) : columns_(columns) {}
  ~Impl() override { FreeExpressionTree(prepared_); }

  // One of the ANDed comparisons of a column with a constant, tested on the column's value.
  struct ValueTest {
    // Zero-based index into columns_, one less than the token's FieldNo.
    int column;
    TInPlaceComparison test;
  };

  void Compile(std::string_view text, const TCompiledFilterOptions& options) {
    TExpressionParser parser;
    ExpTreeHolder tree(parser.ParseFilter(text, options.TableName));
    // Without a tree prepared_ stays null, and the accept methods then take every row.
    if (!tree) return;
    TypeCheckContext context;
    context.error_code = MARL_INVALIDFILTER;
    context.table_name = options.TableName;
    context.source_text = "filter expression";
    context.bind_column = [this](TExpToken& token) { return Bind(token); };
    context.wrap_boolean_columns = true;
    context.column_names_in_strings = StringColumnNames::kAlways;
    context.local_date_literals = options.LocalDateLiterals;
    CheckExpressionTypes(context, tree.get(), nullptr);
    // No row is current yet, so a column value asked for through this host during preparation is
    // answered with false.
    prepared_ = PrepareExpressionTree(*tree.get(), this, 0, 0, options.CaseInsensitive,
                                      options.NoPartialCompare);
    // Must follow preparation, since the tests are taken from the prepared tree.
    TakeValueTests();
  }

  bool Empty() const { return prepared_ == nullptr; }

  bool Accepts(const TColumnValue& value) {
    if (prepared_ == nullptr) return true;
    // The value tests read each value once more than the evaluator: a copy is kept.
    Variant kept;
    // The callback returns by value but AcceptsHeld needs a reference, so each value is parked in
    // kept. The reference holds only until the next column is read, which is enough because each
    // value is used before another is asked for.
    return AcceptsHeld([&value, &kept](int column) -> const Variant& {
      kept = value(column);
      return kept;
    });
  }

  // For "A = 1 AND (B = 2 OR C = 3)" only A = 1 becomes a value test. A row with A = 2 is rejected
  // at once; with A = 1 the evaluator decides over the whole tree.
  bool AcceptsHeld(const TColumnValueHeld& value) {
    if (prepared_ == nullptr) return true;
    bool all_told = true;
    for (const ValueTest& t : value_tests_) {
      const int holds = Holds(t, value(t.column));
      // One false term makes the whole AND false, whatever the others give, so the evaluator is
      // not needed.
      if (holds == 0) return false;
      if (holds < 0) all_told = false;
    }
    // Both are needed: every test gave a definite answer, and the tests cover the entire filter.
    if (all_told && value_tests_whole_) return true;
    // GetColumnValue reads the row through this pointer, so it has to be set before Evaluate and
    // is valid only while the caller's callback lives.
    current_ = &value;
    const TExpressionValue result = frame_.Evaluate(*prepared_, nullptr, this, 0, 0);
    current_ = nullptr;
    // A NULL result rejects the row just as false does.
    return !result->IsNull() && result->DataType() == kExpTypeBoolean &&
           result->DataAs<std::uint16_t>() != 0;
  }

  bool GetColumnValue(const std::uint8_t* /*record_buffer*/, TExpToken& token) override {
    // FieldNo counts from 1. A FieldNo of 0 wraps to the largest size_t and fails the range check
    // below.
    const std::size_t index = static_cast<std::size_t>(token.FieldNo()) - 1;
    if (current_ == nullptr || index >= columns_.size()) return false;
    PutValue((*current_)(static_cast<int>(index)), EngineTypeOf(columns_[index]), token);
    return true;
  }

 private:
  // Names match without regard to case or surrounding blanks, and the first match decides, even
  // when a later column has the same name.
  bool Bind(TExpToken& token) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (!AnsiSameText(Trim(columns_[i].Name), Trim(token.ColumnName()))) continue;
      const EngineType type = EngineTypeOf(columns_[i]);
      if (type.type == kExpTypeUnknown) return false;
      token.SetFieldNo(static_cast<std::uint16_t>(i + 1));
      token.SetDataType(type.type);
      token.SetSubType(type.sub_type);
      token.SetDataSize(type.size);
      token.SetDecimals(type.decimals);
      // The match was made on the column name alone, so the table name is dropped.
      token.SetTableName("");
      return true;
    }
    return false;
  }

  // The ANDed comparisons of a column with a constant that can be tested on the value itself,
  // as a table's filter tests its record in place; value_tests_whole_ when there is nothing
  // else to the filter.
  void TakeValueTests() {
    value_tests_.clear();
    value_tests_whole_ = true;
    // An explicit stack walks the nested ANDs, right side first: "(A = 1 AND B = 2) AND C = 3"
    // yields the tests C, B, A. The order does not alter the answer, as all of them must hold.
    std::vector<const TExpToken*> pending{prepared_};
    while (!pending.empty()) {
      const TExpToken* node = pending.back();
      pending.pop_back();
      if (node == nullptr) continue;
      const std::uint8_t code = node->Code() & kCodeMask;
      if (node->Kind() == kTokenBinary && code == kOpAnd) {
        pending.push_back(node->Left());
        pending.push_back(node->Right());
        continue;
      }
      // A term that cannot be tested here only clears the flag; the tests that were taken can
      // still reject a row early.
      if (!TakeValueTest(*node)) value_tests_whole_ = false;
    }
  }

  // Returns false for whatever must be left to the evaluator. The test is stored only after every
  // check has passed, so the list never holds a half-filled one.
  bool TakeValueTest(const TExpToken& node) {
    if (node.Kind() != kTokenStringComparison && node.Kind() != kTokenBinary) return false;
    const std::uint8_t code = node.Code() & kCodeMask;
    // Relies on the comparison codes lying together from kOpEqual to kOpLessOrEqual.
    if (code < kOpEqual || code > kOpLessOrEqual) return false;
    ValueTest value_test;
    TInPlaceComparison& test = value_test.test;
    const TExpToken* constant = nullptr;
    const TExpToken* column = TakeInPlaceOperands(node, test, constant);
    if (column == nullptr) return false;
    const std::size_t index = static_cast<std::size_t>(column->FieldNo()) - 1;
    if (column->FieldNo() == 0 || index >= columns_.size()) return false;
    test.type = EngineTypeOf(columns_[index]).type;
    switch (test.type) {
      case kExpTypeString:
        // The longest text Holds will copy into slot_: a Size of 20 stays 20, 400 becomes 255 and
        // 0 becomes 1.
        test.text_room = static_cast<std::uint16_t>(
            std::clamp(columns_[index].Size, 1, static_cast<int>(kMaxTextRoom)));
        break;
      case kExpTypeSmallInt:
      case kExpTypeWord:
      case kExpTypeInteger:
      case kExpTypeLargeInt:
      case kExpTypeFloat:
      case kExpTypeDate:
      case kExpTypeTime:
        break;
      // Other types, such as boolean, BCD, timestamp and blob, go to the evaluator.
      default:
        return false;
    }
    if (!TakeInPlaceConstant(test, *constant)) return false;
    value_test.column = static_cast<int>(index);
    value_tests_.push_back(std::move(value_test));
    return true;
  }

  // 1 when the test holds for `v`, 0 when it does not, -1 when the evaluator must tell (a value
  // the test cannot take as the evaluator would).
  int Holds(const ValueTest& t, const Variant& v) {
    const TInPlaceComparison& test = t.test;
    std::uint8_t* slot = slot_;
    // The slot imitates a record field: byte 0 is the not-null flag and the value starts at byte
    // 1, so "abc" is stored as 1, a, b, c, 0.
    slot[0] = v.IsNull() ? 0 : 1;
    // A NULL text in an ordering compares as the empty text, as a record's cleared bytes do.
    slot[1] = 0;
    // Copied bytewise because slot + 1 need not be aligned for the wider types.
    auto put = [slot](auto native) { std::memcpy(slot + 1, &native, sizeof native); };
    if (!v.IsNull()) {
      switch (test.type) {
        case kExpTypeString: {
          // A Variant of another type needs the conversion to text that PutValue makes, so the
          // evaluator takes it.
          if (!v.IsString()) return -1;
          const std::string& text = v.Text();
          // A longer text would not fit, and one with a zero byte inside would seem to end there,
          // so neither is compared in the slot.
          if (text.size() > test.text_room || std::memchr(text.data(), 0, text.size()) != nullptr)
            return -1;
          std::memcpy(slot + 1, text.data(), text.size());
          slot[1 + text.size()] = 0;
          break;
        }
        case kExpTypeSmallInt:
          put(static_cast<std::int16_t>(v.AsLargeInt()));
          break;
        case kExpTypeWord:
          put(static_cast<std::uint16_t>(v.AsLargeInt()));
          break;
        case kExpTypeInteger:
          put(static_cast<std::int32_t>(v.AsLargeInt()));
          break;
        case kExpTypeLargeInt:
          put(v.AsLargeInt());
          break;
        case kExpTypeFloat:
          put(v.AsFloat());
          break;
        case kExpTypeDate:
          put(DateTimeToDateValue(v.AsDateTime()));
          break;
        case kExpTypeTime:
          put(DateTimeToTimeValue(v.AsDateTime()));
          break;
        default:
          return -1;
      }
    }
    return InPlaceComparisonHolds(test, slot, 0, 0) ? 1 : 0;
  }

  // The longest text tested on its value (a text column of at most 255 bytes), its terminator
  // and the not-null byte.
  static constexpr std::size_t kMaxTextRoom = 255;

  std::vector<TFieldDef> columns_;
  TExpToken* prepared_ = nullptr;
  TExpressionFrame frame_;
  // Null outside an evaluation, which is how GetColumnValue knows that there is no row to read.
  const TColumnValueHeld* current_ = nullptr;
  std::vector<ValueTest> value_tests_;
  bool value_tests_whole_ = false;
  // Scratch space rewritten by each test. The two extra bytes hold the flag and the terminator, so
  // a text of 255 bytes fills all 257.
  std::uint8_t slot_[kMaxTextRoom + 2] = {};
};

TCompiledFilter::TCompiledFilter(std::string_view text, const std::vector<TFieldDef>& columns,
                                 const TCompiledFilterOptions& options)
    : impl_(std::make_unique<Impl>(columns)) {
  impl_->Compile(text, options);
}

// Defined here because destroying impl_ needs the complete Impl type.
TCompiledFilter::~TCompiledFilter() = default;

bool TCompiledFilter::Empty() const { return impl_->Empty(); }

// Const only on the outside: testing a row changes the state in Impl.
bool TCompiledFilter::Accepts(const TColumnValue& value) const { return impl_->Accepts(value); }

bool TCompiledFilter::AcceptsHeld(const TColumnValueHeld& value) const {
  return impl_->AcceptsHeld(value);
}

}  // namespace dorvik::marl
