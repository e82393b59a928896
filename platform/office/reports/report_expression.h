// The small expression language of report calculations. It reads fields of pipelines' current
// records and nothing else: no SQL, no files, no functions beyond those below.
//
//   expression := term { ("+" | "-") term }
//   term       := factor { ("*" | "/") factor }
//   factor     := "-" factor | number | text | field | aggregate | "(" expression ")"
//   number     := digits [ "." digits ]                       12, 0.5 (always a '.' decimal)
//   text       := "'" { any character, "''" for a quote } "'"  'Total'
//   field      := name [ "." name ]                           Amount, Orders.Amount
//   name       := letters, digits, "_" (not first a digit), or "[" any but "]" "]"
//   aggregate  := ("Sum" | "Count" | "Average" | "Minimum" | "Maximum") "(" [ expression ] ")"
//
// A field without a pipeline reads the pipeline of the body printing it. Function names ignore
// the case of letters; a name not followed by "(" is a field even when it is a function's name.
// An aggregate runs over the records added since its last reset: Sum, Average, Minimum, Maximum
// of the values that are not null (Minimum and Maximum also of texts), Count of those values, or
// of the records when it holds nothing. It holds no aggregate itself.
//
// Values are null, numbers or texts. Arithmetic on a null gives null; "+" joins two texts (a null
// joined is empty); anything else on a text, or a division by zero, raises EReportError.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/field.h"
#include "platform/office/reports/report_components.h"
#include "platform/rtl/format_settings.h"

namespace dorvik {

// A number keeps what it was read from, so that it prints as that kind of field does.
struct TExprValue {
  enum class Kind { kNull, kNumber, kText };
  enum class Hint { kPlain, kCurrency, kDate, kTime, kDateTime };

  Kind kind = Kind::kNull;
  Hint hint = Hint::kPlain;
  double number = 0;
  std::string text;

  static TExprValue Number(double value, Hint hint = Hint::kPlain) {
    return {Kind::kNumber, hint, value, {}};
  }
  static TExprValue Text(std::string value) {
    return {Kind::kText, Hint::kPlain, 0, std::move(value)};
  }
  bool IsNull() const { return kind == Kind::kNull; }
};

// A field's value: null for a missing or null field; numbers of numeric, currency, Boolean (1 or
// 0) and date and time fields; the text of any other.
TExprValue FieldValue(const TField* field);

// The text a calculation prints for `value` in `display_format` (see TReportCalcItem).
std::string ExprValueText(const TExprValue& value, const std::string& display_format,
                          const FormatSettings& formats);

// A field an expression reads: its pipeline ("" for the body's) and name.
struct TFieldRef {
  std::string pipeline;
  std::string field;
  bool operator==(const TFieldRef&) const = default;
};

// Finds the field of a reference in the record being printed; null when there is none.
using TFieldReader = std::function<const TField*(const TFieldRef& ref)>;

class TReportExpression {
 public:
  // Raises EReportError "The expression '...' is not valid: <why> at character <n>".
  static TReportExpression Parse(std::string_view text);
  // `function` of one field.
  static TReportExpression Aggregate(TAggregate function, TFieldRef field);

  TReportExpression(TReportExpression&&) noexcept;
  TReportExpression& operator=(TReportExpression&&) noexcept;
  ~TReportExpression();

  // Every field it reads, in order of appearance.
  std::vector<TFieldRef> Fields() const;
  bool HasAggregates() const;

  // Starts every aggregate over.
  void Reset();
  // Adds the record being printed to every aggregate. Raises EReportError for a value an
  // aggregate cannot take (a text to Sum).
  void Accumulate(const TFieldReader& read);
  // The value for the record being printed, aggregates as they stand. Raises EReportError as
  // the header says.
  TExprValue Evaluate(const TFieldReader& read) const;

 private:
  struct Node;
  explicit TReportExpression(std::unique_ptr<Node> root);
  std::unique_ptr<Node> root_;
};

}  // namespace dorvik
