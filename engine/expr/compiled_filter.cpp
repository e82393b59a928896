#include "engine/include/marl/compiled_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expr_eval.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_typecheck.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/value_convert.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

struct EngineType {
  std::uint8_t type = kExpTypeUnknown;
  std::uint8_t sub_type = 0;
  std::int32_t size = 0;
  std::uint8_t decimals = 0;
};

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
    if (type.type == kExpTypeString) token.SetDataSize(1);
    return;
  }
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
      b.resize(static_cast<std::size_t>(type.size), 0);
      put_bytes(b.data(), b.size(), false);
      break;
    }
    case kExpTypeSmallInt:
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

class TCompiledFilter::Impl : public TExpressionHost {
 public:
  explicit Impl(const std::vector<TFieldDef>& columns) : columns_(columns) {}
  ~Impl() override { FreeExpressionTree(prepared_); }

  void Compile(std::string_view text, const TCompiledFilterOptions& options) {
    TExpressionParser parser;
    ExpTreeHolder tree(parser.ParseFilter(text, options.TableName));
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
    prepared_ = PrepareExpressionTree(*tree.get(), this, 0, 0, options.CaseInsensitive,
                                      options.NoPartialCompare);
  }

  bool Empty() const { return prepared_ == nullptr; }

  bool Accepts(const TColumnValue& value) {
    if (prepared_ == nullptr) return true;
    current_ = &value;
    const TExpressionValue result = frame_.Evaluate(*prepared_, nullptr, this, 0, 0);
    current_ = nullptr;
    return !result->IsNull() && result->DataType() == kExpTypeBoolean &&
           result->DataAs<std::uint16_t>() != 0;
  }

  bool GetColumnValue(const std::uint8_t* /*record_buffer*/, TExpToken& token) override {
    const std::size_t index = static_cast<std::size_t>(token.FieldNo()) - 1;
    if (current_ == nullptr || index >= columns_.size()) return false;
    PutValue((*current_)(static_cast<int>(index)), EngineTypeOf(columns_[index]), token);
    return true;
  }

 private:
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
      token.SetTableName("");
      return true;
    }
    return false;
  }

  std::vector<TFieldDef> columns_;
  TExpToken* prepared_ = nullptr;
  TExpressionFrame frame_;
  const TColumnValue* current_ = nullptr;
};

TCompiledFilter::TCompiledFilter(std::string_view text, const std::vector<TFieldDef>& columns,
                                 const TCompiledFilterOptions& options)
    : impl_(std::make_unique<Impl>(columns)) {
  impl_->Compile(text, options);
}

TCompiledFilter::~TCompiledFilter() = default;

bool TCompiledFilter::Empty() const { return impl_->Empty(); }

bool TCompiledFilter::Accepts(const TColumnValue& value) const { return impl_->Accepts(value); }

}  // namespace dorvik::marl
