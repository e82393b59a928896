/*
 * Turns the text of a calculation into a tree of nodes and computes values from that tree. The
 * parser reads the text once from left to right, and each grammar level returns the subtree it
 * built to the level above. The tree holds both the formula and the running state of its
 * aggregates: Reset clears that state, Accumulate folds one record into it, and Evaluate combines
 * it with the fields of the current record without changing it. Accumulate must therefore run once
 * for each record before the result is read. Numbers carry a hint about their origin through the
 * arithmetic, and ExprValueText uses it to choose how they print.
 */
#include "platform/office/reports/report_expression.h"

#include <cctype>
#include <cmath>
#include <utility>

#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/field_kinds.h"

namespace dorvik {

namespace {

// Deeper nesting than any calculation a person writes; it keeps a hostile template from running
// the parser out of stack.
constexpr int kMaxDepth = 64;

// The names are in lower case because NameOrCall lowers what it read before comparing, so 'SUM'
// and 'Sum' both match.
constexpr struct {
  const char* name;
  TAggregate function;
} kFunctions[] = {{"sum", TAggregate::kSum},
                  {"count", TAggregate::kCount},
                  {"average", TAggregate::kAverage},
                  {"minimum", TAggregate::kMinimum},
                  {"maximum", TAggregate::kMaximum}};

const char* FunctionName(TAggregate function) {
  switch (function) {
    case TAggregate::kSum:
      return "Sum";
    case TAggregate::kCount:
      return "Count";
    case TAggregate::kAverage:
      return "Average";
    case TAggregate::kMinimum:
      return "Minimum";
    case TAggregate::kMaximum:
      return "Maximum";
  }
  return "";
}

bool IsNameStart(char c) {
  // The cast matters because isalpha is undefined for a negative char. Bytes from 0x80 up count as
  // letters, so a UTF-8 name with accented letters passes byte by byte without being decoded.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

bool IsDateHint(TExprValue::Hint hint) {
  return hint == TExprValue::Hint::kDate || hint == TExprValue::Hint::kTime ||
         hint == TExprValue::Hint::kDateTime;
}

}  // namespace

// ---- Values -------------------------------------------------------------------------------------

TExprValue FieldValue(const TField* field) {
  // Null stays distinct from 0 and from an empty text: aggregates skip it and arithmetic passes it
  // on.
  if (field == nullptr || field->IsNull()) return {};
  using Hint = TExprValue::Hint;
  switch (field->DataType()) {
    case ftCurrency:
    case ftBCD:
      return TExprValue::Number(field->AsFloat(), Hint::kCurrency);
    case ftBoolean:
      return TExprValue::Number(field->AsBoolean() ? 1 : 0);
    case ftDate:
      return TExprValue::Number(field->AsDateTime(), Hint::kDate);
    case ftTime:
      return TExprValue::Number(field->AsDateTime(), Hint::kTime);
    case ftDateTime:
      return TExprValue::Number(field->AsDateTime(), Hint::kDateTime);
    default:
      // Whatever is neither numeric nor handled above becomes text, which can be joined and
      // compared but not calculated with.
      return IsNumericField(*field) ? TExprValue::Number(field->AsFloat())
                                    : TExprValue::Text(field->AsString());
  }
}

std::string ExprValueText(const TExprValue& value, const std::string& display_format,
                          const FormatSettings& formats) {
  using Hint = TExprValue::Hint;
  switch (value.kind) {
    case TExprValue::Kind::kNull:
      return {};
    case TExprValue::Kind::kText:
      return value.text;
    case TExprValue::Kind::kNumber:
      break;
  }
  // These two words are tested before the hint, so they win even for a date and never reach the
  // pattern formatters below as if they were patterns.
  if (display_format == "number") return FloatToStrF(value.number, ffNumber, 15, 2, formats);
  if (display_format == "currency") {
    return FloatToStrF(value.number, ffCurrency, 15, formats.CurrencyDecimals, formats);
  }
  // A date is stored as a plain double, so only the hint tells that a pattern must go to
  // FormatDateTime and not to FormatFloat.
  if (IsDateHint(value.hint)) {
    if (!display_format.empty()) return FormatDateTime(display_format, value.number, formats);
    if (value.hint == Hint::kDate) return DateToStr(value.number, formats);
    if (value.hint == Hint::kTime) return TimeToStr(value.number, formats);
    return DateTimeToStr(value.number, formats);
  }
  if (!display_format.empty()) return FormatFloat(display_format, value.number, formats);
  // Reached only with an empty format, so a pattern given by the template takes precedence over
  // the currency style.
  if (value.hint == Hint::kCurrency) {
    return FloatToStrF(value.number, ffCurrency, 15, formats.CurrencyDecimals, formats);
  }
  return FloatToStr(value.number, formats);
}

// ---- The tree -----------------------------------------------------------------------------------

struct TReportExpression::Node {
  enum class Kind { kLiteral, kField, kNegate, kBinary, kAggregate };
  // The number and text parsers rely on this default and set only the literal.
  Kind kind = Kind::kLiteral;
  TExprValue literal;
  TFieldRef field;
  char op = 0;
  TAggregate function = TAggregate::kSum;
  std::unique_ptr<Node> left;  // kNegate's operand, kAggregate's argument (may be null)
  std::unique_ptr<Node> right;

  // The state of a kAggregate.
  double sum = 0;
  // Counts the values that were not null, or the records when the aggregate has no argument.
  long long count = 0;
  // Null until the first value arrives, which is how Accumulate knows there is nothing to compare
  // with yet.
  TExprValue extreme;
  TExprValue::Hint hint = TExprValue::Hint::kPlain;

  // Clears every node alike; nodes that are not aggregates do not use these members, so no test of
  // the kind is needed.
  void Reset() {
    sum = 0;
    count = 0;
    extreme = {};
    hint = TExprValue::Hint::kPlain;
    if (left) left->Reset();
    if (right) right->Reset();
  }

  // Visits left before right, which gives the order of the text. Repeats are kept: 'Amount +
  // Amount' yields two entries. Fields inside aggregates are included.
  void Fields(std::vector<TFieldRef>& out) const {
    if (kind == Kind::kField) out.push_back(field);
    if (left) left->Fields(out);
    if (right) right->Fields(out);
  }

  bool HasAggregates() const {
    return kind == Kind::kAggregate || (left && left->HasAggregates()) ||
           (right && right->HasAggregates());
  }

  void Accumulate(const TFieldReader& read) {
    // Other nodes only pass the record down to the aggregates below them. The walk stops at an
    // aggregate, whose argument is evaluated instead; the parser lets no second aggregate in
    // there.
    if (kind != Kind::kAggregate) {
      if (left) left->Accumulate(read);
      if (right) right->Accumulate(read);
      return;
    }
    // The parser accepts an empty argument for Count alone, so this counts records whatever their
    // fields hold.
    if (!left) {
      ++count;
      return;
    }
    const TExprValue value = left->Evaluate(read);
    // Leaving before the count grows keeps nulls out of the average: 10, null and 20 give sum 30
    // and count 2, hence 15 and not 10.
    if (value.IsNull()) return;
    switch (function) {
      case TAggregate::kCount:
        break;
      case TAggregate::kSum:
      case TAggregate::kAverage:
        // Checked before sum, hint and count change, so a refused text leaves this aggregate as it
        // was.
        if (value.kind != TExprValue::Kind::kNumber) {
          throw EReportError(std::string(FunctionName(function)) + " cannot add up the text '" +
                             value.text + "'");
        }
        sum += value.number;
        break;
      case TAggregate::kMinimum:
      case TAggregate::kMaximum: {
        // The first value fixes whether this aggregate compares numbers or texts until the next
        // Reset.
        if (!extreme.IsNull() && extreme.kind != value.kind) {
          throw EReportError(std::string(FunctionName(function)) +
                             " cannot compare numbers with texts");
        }
        // For the first value these compare with an empty extreme and mean nothing; the IsNull
        // test below then stores the value regardless. Both comparisons are strict, so the earlier
        // of two equal values stays. Texts compare by byte, which puts 'Z' before 'a'.
        const bool less = value.kind == TExprValue::Kind::kNumber ? value.number < extreme.number
                                                                  : value.text < extreme.text;
        const bool more = value.kind == TExprValue::Kind::kNumber ? value.number > extreme.number
                                                                  : value.text > extreme.text;
        if (extreme.IsNull() || (function == TAggregate::kMinimum ? less : more)) extreme = value;
        break;
      }
    }
    // Must come before the count grows: the first value that is not null decides how the result
    // prints, and later ones do not alter it.
    if (count == 0) hint = value.hint;
    ++count;
  }

  TExprValue Evaluate(const TFieldReader& read) const {
    switch (kind) {
      case Kind::kLiteral:
        return literal;
      case Kind::kField:
        // Calling an empty std::function would throw, so without a reader every field is null.
        return FieldValue(read ? read(field) : nullptr);
      case Kind::kNegate: {
        // Works on a copy, so the hint survives and a negated currency amount still prints as
        // currency.
        TExprValue value = left->Evaluate(read);
        if (value.IsNull()) return value;
        if (value.kind == TExprValue::Kind::kText) {
          throw EReportError("A text cannot be negative: '" + value.text + "'");
        }
        value.number = -value.number;
        return value;
      }
      case Kind::kBinary:
        // Both sides are evaluated before Apply looks at them, so an error in one is raised even
        // when the other is null.
        return Apply(op, left->Evaluate(read), right->Evaluate(read));
      case Kind::kAggregate:
        switch (function) {
          case TAggregate::kCount:
            return TExprValue::Number(static_cast<double>(count));
          case TAggregate::kSum:
            // With no values this is a plain 0, whereas Average, Minimum and Maximum give null.
            return TExprValue::Number(sum, hint);
          case TAggregate::kAverage:
            // Avoids 0 / 0 when there were no records or only nulls.
            if (count == 0) return {};
            return TExprValue::Number(sum / static_cast<double>(count),
                                      IsDateHint(hint) ? TExprValue::Hint::kPlain : hint);
          case TAggregate::kMinimum:
          case TAggregate::kMaximum:
            return extreme;
        }
    }
    return {};
  }

  static TExprValue Apply(char op, const TExprValue& a, const TExprValue& b) {
    using K = TExprValue::Kind;
    using Hint = TExprValue::Hint;
    // Must precede the null test below, or joining a text with a null would give null. A null has
    // an empty text, so 'Total' + null is 'Total'.
    if (op == '+' && (a.kind == K::kText || b.kind == K::kText)) {
      if (a.kind == K::kNumber || b.kind == K::kNumber) {
        throw EReportError("A number and a text cannot be added");
      }
      return TExprValue::Text(a.text + b.text);
    }
    // Also ahead of the null test, so a text minus a null raises an error and does not quietly
    // become null.
    if (a.kind == K::kText || b.kind == K::kText) {
      throw EReportError(std::string("Texts cannot be used with '") + op + "'");
    }
    if (a.IsNull() || b.IsNull()) return {};
    Hint hint = Hint::kPlain;
    switch (op) {
      case '+':
      case '-':
        // A date and a number of days is a date; two dates apart are days.
        if (a.hint == b.hint) {
          hint = op == '-' && IsDateHint(a.hint) ? Hint::kPlain : a.hint;
        } else if (b.hint == Hint::kPlain) {
          hint = a.hint;
        } else if (a.hint == Hint::kPlain && op == '+') {
          hint = b.hint;
        }
        return TExprValue::Number(op == '+' ? a.number + b.number : a.number - b.number, hint);
      case '*':
      case '/':
        // Currency times or divided by a plain number stays currency, and so does a plain number
        // times currency. Currency divided by currency is a ratio: 50 / 200 gives a plain 0.25.
        if ((a.hint == Hint::kCurrency && b.hint == Hint::kPlain) ||
            (op == '*' && a.hint == Hint::kPlain && b.hint == Hint::kCurrency)) {
          hint = Hint::kCurrency;
        }
        if (op == '*') return TExprValue::Number(a.number * b.number, hint);
        // Floating-point division would yield infinity or NaN here without raising anything. A
        // null divisor has already returned null above.
        if (b.number == 0) throw EReportError("Division by zero");
        return TExprValue::Number(a.number / b.number, hint);
      default:
        return {};
    }
  }
};

// ---- Parsing ------------------------------------------------------------------------------------

namespace {

// Holds a view of the text, which must outlive the parser, and pos_, the next unread byte. Each
// method consumes its own part and leaves pos_ just behind it. The node type is a template
// parameter because Node is private to TReportExpression and cannot be named here.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  template <class N>
  std::unique_ptr<N> Run() {
    auto root = Expression<N>(0, false);
    SkipBlanks();
    // Expression stops at the first thing it cannot continue with, so leftovers must be caught
    // here: '1 2' fails on the '2' at character 3.
    if (pos_ < text_.size()) Fail("unexpected '" + std::string(1, text_[pos_]) + "'");
    return root;
  }

 private:
  // Reports the current pos_, counted from 1 in bytes, so a caller that wants to point elsewhere
  // moves pos_ first.
  [[noreturn]] void Fail(const std::string& why) const {
    throw EReportError("The expression '" + std::string(text_) + "' is not valid: " + why +
                       " at character " + std::to_string(pos_ + 1));
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Blanks are skipped even when the character does not match, so pos_ may move although the
  // result is false.
  bool Take(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  template <class N>
  std::unique_ptr<N> Binary(char op, std::unique_ptr<N> left, std::unique_ptr<N> right) {
    auto node = std::make_unique<N>();
    node->kind = N::Kind::kBinary;
    node->op = op;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
  }

  template <class N>
  std::unique_ptr<N> Expression(int depth, bool in_aggregate) {
    // Parentheses, a minus sign and an aggregate's argument each add one to the depth; depth 64
    // still passes and 65 fails.
    if (depth > kMaxDepth) Fail("it nests too deeply");
    auto node = Term<N>(depth, in_aggregate);
    for (;;) {
      if (Take('+')) {
        // The tree so far becomes the left operand, which makes operators group from the left: 10
        // - 4 - 3 is (10 - 4) - 3, hence 3.
        node = Binary<N>('+', std::move(node), Term<N>(depth, in_aggregate));
      } else if (Take('-')) {
        node = Binary<N>('-', std::move(node), Term<N>(depth, in_aggregate));
      } else {
        return node;
      }
    }
  }

  template <class N>
  std::unique_ptr<N> Term(int depth, bool in_aggregate) {
    // Products are complete before Expression sees them, so 2 + 3 * 4 gives 14.
    auto node = Factor<N>(depth, in_aggregate);
    for (;;) {
      if (Take('*')) {
        node = Binary<N>('*', std::move(node), Factor<N>(depth, in_aggregate));
      } else if (Take('/')) {
        node = Binary<N>('/', std::move(node), Factor<N>(depth, in_aggregate));
      } else {
        return node;
      }
    }
  }

  template <class N>
  std::unique_ptr<N> Factor(int depth, bool in_aggregate) {
    // A run of minus signs recurses from Factor to Factor without passing through Expression, so
    // the depth needs its own test here.
    if (depth > kMaxDepth) Fail("it nests too deeply");
    SkipBlanks();
    if (pos_ >= text_.size()) Fail("a value is missing");
    const char c = text_[pos_];
    if (c == '-') {
      ++pos_;
      auto node = std::make_unique<N>();
      node->kind = N::Kind::kNegate;
      // The minus takes one factor only: -2 * 3 is (-2) * 3, and 2 * -3 is valid as well.
      node->left = Factor<N>(depth + 1, in_aggregate);
      return node;
    }
    if (c == '(') {
      ++pos_;
      auto node = Expression<N>(depth + 1, in_aggregate);
      if (!Take(')')) Fail("')' is missing");
      return node;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) return NumberLiteral<N>();
    if (c == '\'') return TextLiteral<N>();
    if (c == '[' || IsNameStart(c)) return NameOrCall<N>(depth, in_aggregate);
    Fail("unexpected '" + std::string(1, c) + "'");
  }

  template <class N>
  std::unique_ptr<N> NumberLiteral() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    // The point belongs to the number only when a digit follows. '12.' stops before the point,
    // which Run then reports as unexpected.
    if (pos_ + 1 < text_.size() && text_[pos_] == '.' &&
        std::isdigit(static_cast<unsigned char>(text_[pos_ + 1]))) {
      ++pos_;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    auto node = std::make_unique<N>();
    node->literal = TExprValue::Number(ParseNumber(text_.substr(start, pos_ - start)));
    return node;
  }

  template <class N>
  std::unique_ptr<N> TextLiteral() {
    ++pos_;
    std::string value;
    for (;;) {
      if (pos_ >= text_.size()) Fail("a text is not closed");
      const char c = text_[pos_++];
      if (c == '\'') {
        // Two quotes in a row stand for one and do not end the text: 'It''s' gives It's.
        if (pos_ < text_.size() && text_[pos_] == '\'') {
          value += '\'';
          ++pos_;
          continue;
        }
        break;
      }
      value += c;
    }
    auto node = std::make_unique<N>();
    node->literal = TExprValue::Text(std::move(value));
    return node;
  }

  std::string Name() {
    // Brackets admit anything up to the next ']', such as the blank in [Unit Price]. Callers make
    // sure that pos_ is on a bracket or a name's first character.
    if (text_[pos_] == '[') {
      const std::size_t close = text_.find(']', pos_ + 1);
      if (close == std::string_view::npos) Fail("']' is missing");
      std::string name(text_.substr(pos_ + 1, close - pos_ - 1));
      if (name.empty()) Fail("a name is empty");
      pos_ = close + 1;
      return name;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  template <class N>
  std::unique_ptr<N> NameOrCall(int depth, bool in_aggregate) {
    // Noted before Name consumes the bracket: a bracketed name is never a call, so [Sum] is always
    // a field.
    const bool bracketed = text_[pos_] == '[';
    const std::size_t start = pos_;
    std::string name = Name();
    SkipBlanks();
    if (!bracketed && pos_ < text_.size() && text_[pos_] == '(') {
      for (const auto& known : kFunctions) {
        if (LowerCase(name) != known.name) continue;
        if (in_aggregate) {
          // Goes back to the name so that the message points at it: 'Sum(Count())' reports
          // character 5.
          pos_ = start;
          Fail(name + " cannot be inside another aggregate");
        }
        ++pos_;
        auto node = std::make_unique<N>();
        node->kind = N::Kind::kAggregate;
        node->function = known.function;
        if (!Take(')')) {
          // Passing true reaches down through parentheses and signs, so an aggregate at any level
          // inside the argument is refused.
          node->left = Expression<N>(depth + 1, true);
          if (!Take(')')) Fail("')' is missing");
        } else if (known.function != TAggregate::kCount) {
          Fail(name + " needs a value");
        }
        return node;
      }
      pos_ = start;
      Fail("there is no function '" + name + "'");
    }
    auto node = std::make_unique<N>();
    node->kind = N::Kind::kField;
    // Blanks were skipped after the first name and are skipped again after the point, so 'Orders .
    // Amount' reads as one reference.
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      SkipBlanks();
      if (pos_ >= text_.size() || !(text_[pos_] == '[' || IsNameStart(text_[pos_]))) {
        Fail("a field name is missing after '.'");
      }
      node->field = {std::move(name), Name()};
    } else {
      node->field = {{}, std::move(name)};
    }
    return node;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

TReportExpression::TReportExpression(std::unique_ptr<Node> root) : root_(std::move(root)) {}
// The move operations and the destructor are defined here because unique_ptr needs the complete
// Node to delete it. A moved-from expression has a null root and may only be assigned to or
// destroyed, as the other methods use the root untested.
TReportExpression::TReportExpression(TReportExpression&&) noexcept = default;
TReportExpression& TReportExpression::operator=(TReportExpression&&) noexcept = default;
TReportExpression::~TReportExpression() = default;

// The tree copies its names and texts, so the text need not outlive this call.
TReportExpression TReportExpression::Parse(std::string_view text) {
  return TReportExpression(Parser(text).Run<Node>());
}

// Builds the tree that Parse would build for 'Sum(Amount)', but without going through text, so the
// field name needs no brackets and may even contain ']'.
TReportExpression TReportExpression::Aggregate(TAggregate function, TFieldRef field) {
  auto argument = std::make_unique<Node>();
  argument->kind = Node::Kind::kField;
  argument->field = std::move(field);
  auto root = std::make_unique<Node>();
  root->kind = Node::Kind::kAggregate;
  root->function = function;
  root->left = std::move(argument);
  return TReportExpression(std::move(root));
}

std::vector<TFieldRef> TReportExpression::Fields() const {
  std::vector<TFieldRef> fields;
  root_->Fields(fields);
  return fields;
}

bool TReportExpression::HasAggregates() const { return root_->HasAggregates(); }

void TReportExpression::Reset() { root_->Reset(); }

void TReportExpression::Accumulate(const TFieldReader& read) { root_->Accumulate(read); }

TExprValue TReportExpression::Evaluate(const TFieldReader& read) const {
  return root_->Evaluate(read);
}

}  // namespace dorvik
