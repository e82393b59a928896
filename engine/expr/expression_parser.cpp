// The grammar of the expression language: one level per precedence, from OR down to the
// operands. The keywords of the operand level (functions, constants, data types) are in
// expression_syntax.cpp.
#include "engine/expr/expression_parser.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/expr/expression_internal.h"

namespace dorvik::marl {

namespace {

// A correlation name may be a table file written with its folder and extension: only the
// table's name correlates.
std::string CorrelationTableName(const std::string& correlation) {
  // Folder and drive separators of either style count, so `data\orders.dat` is cut to `orders.dat`
  // here and to `orders` below.
  size_t cut = correlation.find_last_of("\\/:");
  std::string name = cut == std::string::npos ? correlation : correlation.substr(cut + 1);
  if (name.size() >= 4) {
    // Upper case is applied to a copy, so the extension matches in any case while the table name
    // keeps its own spelling.
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (extension == ".DAT") name.resize(name.size() - 4);
  }
  return CutUtf8(name, kTokenNameMax);
}

// The text is copied into the token's own string, which a pooled token brings with the room
// of its last use: a text that fits takes no allocation.
ExpTreeHolder NewToken(uint8_t kind, uint8_t code, std::string_view text) {
  // The holder owns the token from the start, so an error raised while the operands are still
  // being read releases the half-built node.
  ExpTreeHolder token(AcquireExpToken());
  token->SetKind(kind);
  token->SetCode(code);
  token->SetText(text);
  return token;
}

// A name stored into a pooled token's string: when it needs no cut it is copied into the room
// the string kept from its last use, not built apart and moved in.
void AssignColumnName(TExpToken& token, std::string_view name) {
  if (name.size() <= kTokenNameMax) {
    token.SetColumnName(name);
  } else {
    token.SetColumnName(CutUtf8(name, kTokenNameMax));
  }
}

}  // namespace

// Limits how deep the recursion of Primary goes. CheckDepth cannot do this alone: it looks at
// finished subtrees, while a long run of opening parentheses recurses before any node exists and
// adds no depth to the tree.
class TExpressionParser::NestingGuard {
 public:
  explicit NestingGuard(TExpressionParser& parser) : parser_(parser) {
    // The test comes before the increment because a constructor that throws gets no destructor
    // call; counting first would leave nesting_ one too high.
    if (parser_.nesting_ >= kMaxExpressionNesting) {
      parser_.RaiseError("Expression nested too deeply in " + parser_.context_);
    }
    ++parser_.nesting_;
  }
  ~NestingGuard() { --parser_.nesting_; }
  // A copy would lower the count a second time when it is destroyed.
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  TExpressionParser& parser_;
};

// The owner may be null: sub-selects are then refused, and parameters are accepted where the flags
// allow them but reported to nobody.
TExpressionParser::TExpressionParser(TExpressionParserOwner* owner) : owner_(owner) {}

// These values go into each error this parser raises, so they must be set before SetText, which
// can already raise on a zero byte.
void TExpressionParser::SetErrorContext(uint16_t error_code, std::string database_name,
                                        std::string table_name, std::string context) {
  error_code_ = error_code;
  database_name_ = std::move(database_name);
  table_name_ = std::move(table_name);
  context_ = std::move(context);
}

// Assigned into the kept string: the statement parser switches the context for every clause,
// and a context longer than the short-string room would otherwise be allocated each time.
void TExpressionParser::SetContext(std::string_view context) { context_.assign(context); }

// Code, database and table come from the last SetErrorContext; SetContext changes just the
// wording. The cut matters because messages may quote a long piece of the source text.
void TExpressionParser::RaiseError(const std::string& message) const {
  RaiseEngineError(error_code_, "", "", database_name_, table_name_, "", "",
                   CutUtf8(message, kErrorContextTextMax));
}

// The message start must end with an open quote, which is closed here after the current token:
// "Right parentheses expected, instead found '" at token x ends as "found 'x' in filter
// expression".
void TExpressionParser::RaiseExpected(const std::string& message_start) const {
  RaiseError(message_start + TokenText() + "' in " + context_);
}

// Tests the current token and then steps past it, so on return the parser stands on the token that
// follows.
void TExpressionParser::Expect(int kind, const std::string& message_start) {
  if (!IsToken(kind)) RaiseExpected(message_start);
  NextToken();
}

void TExpressionParser::ExpectKeyword(std::string_view keyword, const std::string& message_start) {
  if (!IsKeyword(keyword)) RaiseExpected(message_start);
  NextToken();
}

void TExpressionParser::CheckDepth(int depth) const {
  if (depth > kMaxExpressionDepth) RaiseError("Expression nested too deeply in " + context_);
}

// A leaf has depth 1 and a new node starts at 0; each attached child raises the node to at least
// its own depth plus one. For `a + b * c` the product reaches 2, so the sum gets 2 from the left
// and then 3 from the right.
int TExpressionParser::AttachLeft(TExpToken* parent, Parsed child, int depth) {
  int reached = std::max(depth, child.depth + 1);
  // The check runs while the child still owns its subtree. Released first, the subtree would be
  // lost if the check raised.
  CheckDepth(reached);
  parent->SetLeft(child.tree.release());
  return reached;
}

int TExpressionParser::AttachRight(TExpToken* parent, Parsed child, int depth) {
  int reached = std::max(depth, child.depth + 1);
  CheckDepth(reached);
  parent->SetRight(child.tree.release());
  return reached;
}

// Callers pass the depth reached so far and store the result, so after several arguments the
// deepest one decides.
int TExpressionParser::AttachArgument(TExpToken* parent, int index, Parsed child, int depth) {
  int reached = std::max(depth, child.depth + 1);
  CheckDepth(reached);
  parent->SetArgument(index, child.tree.release());
  return reached;
}

// The caller receives ownership of the tree. Parsing starts at the current token, so NextToken
// must have been called first, and it ends on the first token that does not belong to the
// expression.
TExpToken* TExpressionParser::ParseExpression(int flags) {
  return Expression(flags).tree.release();
}
// These enter the grammar at a lower level and leave looser operators unread: ParseSum on `a + b =
// c` returns `a + b` with `=` as the current token.
TExpToken* TExpressionParser::ParseAnd(int flags) { return And(flags).tree.release(); }
TExpToken* TExpressionParser::ParseNot(int flags) { return Not(flags).tree.release(); }
TExpToken* TExpressionParser::ParseComparison(int flags) {
  return Comparison(flags).tree.release();
}
TExpToken* TExpressionParser::ParseSum(int flags) { return Sum(flags).tree.release(); }
TExpToken* TExpressionParser::ParseProduct(int flags) { return Product(flags).tree.release(); }
TExpToken* TExpressionParser::ParseSigned(int flags) { return Signed(flags).tree.release(); }
TExpToken* TExpressionParser::ParsePrimary(int flags) { return Primary(flags).tree.release(); }

TExpToken* TExpressionParser::ParseFilter(std::string_view text, std::string table_name,
                                          std::string database_name) {
  // The context is set first so that an error raised inside SetText already names the filter and
  // its table.
  SetErrorContext(MARL_INVALIDFILTER, std::move(database_name), std::move(table_name),
                  "filter expression");
  SetText(text);
  // A text holding nothing but blanks and comments is no filter, and the caller gets a null tree.
  if (NextToken() == kLexEnd) return nullptr;
  // Only the extended predicates are enabled, so `*` as a column, `?` and sub-selects raise an
  // error in a filter.
  Parsed filter = Expression(kParseExtendedPredicates);
  // The grammar stops quietly at a token it cannot use, so leftovers such as the second `=` of `a
  // = b = c` are caught here.
  if (!IsToken(kLexEnd)) {
    RaiseError("Unknown or unexpected symbol '" + TokenText() + "' found in " + context_);
  }
  return filter.tree.release();
}

// Operands come from And, which makes OR bind loosest. The loop folds to the left: `a OR b OR c`
// becomes `(a OR b) OR c`, so a chain of n plain operands is n levels deep and counts against the
// depth limit.
TExpressionParser::Parsed TExpressionParser::Expression(int flags) {
  Parsed left = And(flags);
  while (IsKeyword("OR")) {
    // The keyword is copied as written, which has to happen before NextToken replaces the current
    // token.
    Parsed node{NewToken(kTokenBinary, kOpOr, TokenText()), 0};
    node.tree->SetDataType(kExpTypeBoolean);
    NextToken();
    node.depth = AttachLeft(node.tree.get(), std::move(left), 0);
    node.depth = AttachRight(node.tree.get(), And(flags), node.depth);
    left = std::move(node);
  }
  return left;
}

// Same left fold as Expression, with operands from Not: `NOT a = 1 AND b` is read as `(NOT (a =
// 1)) AND b`.
TExpressionParser::Parsed TExpressionParser::And(int flags) {
  Parsed left = Not(flags);
  while (IsKeyword("AND")) {
    Parsed node{NewToken(kTokenBinary, kOpAnd, TokenText()), 0};
    node.tree->SetDataType(kExpTypeBoolean);
    NextToken();
    node.depth = AttachLeft(node.tree.get(), std::move(left), 0);
    node.depth = AttachRight(node.tree.get(), Not(flags), node.depth);
    left = std::move(node);
  }
  return left;
}

TExpressionParser::Parsed TExpressionParser::Not(int flags) {
  if (!IsKeyword("NOT")) return Comparison(flags);
  Parsed node{NewToken(kTokenUnary, kOpNot, TokenText()), 0};
  node.tree->SetDataType(kExpTypeBoolean);
  NextToken();
  // The operand is a full comparison, so NOT covers `a = 1` as a whole and not just `a`.
  node.depth = AttachLeft(node.tree.get(), Comparison(flags), 0);
  return node;
}

// At most one comparison is taken, as there is no loop: a second comparison operator stays the
// current token for the caller to deal with.
TExpressionParser::Parsed TExpressionParser::Comparison(int flags) {
  Parsed left = Sum(flags);
  uint8_t code = 0;
  std::string_view text;
  if (IsToken('=')) {
    code = kOpEqual;
    text = "=";
    NextToken();
  } else if (IsToken('<')) {
    // The lexer delivers symbols one character at a time, so `<>`, `<=` and `>=` arrive as two
    // tokens and may have blanks between them. The next token has to be read before the operator
    // is known.
    NextToken();
    if (IsToken('>')) {
      code = kOpNotEqual;
      text = "< >";
      NextToken();
    } else if (IsToken('=')) {
      code = kOpLessOrEqual;
      text = "< =";
      NextToken();
    } else {
      code = kOpLess;
      text = "<";
    }
  } else if (IsToken('>')) {
    NextToken();
    if (IsToken('=')) {
      code = kOpGreaterOrEqual;
      text = "> =";
      NextToken();
    } else {
      code = kOpGreater;
      text = ">";
    }
  } else if (IsKeyword("NOT") || IsKeyword("LIKE") || IsKeyword("BETWEEN") || IsKeyword("IN") ||
             IsKeyword("IS")) {
    // The keyword is refused here instead of being left unread, so the error names the real reason
    // and not an unexpected symbol.
    if ((flags & kParseExtendedPredicates) == 0) {
      RaiseError("Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in " +
                 context_);
    }
    return Predicate(std::move(left), flags);
  } else {
    return left;
  }
  Parsed node{NewToken(kTokenBinary, code, text), 0};
  node.tree->SetDataType(kExpTypeBoolean);
  node.depth = AttachLeft(node.tree.get(), std::move(left), 0);
  node.depth = AttachRight(node.tree.get(), Sum(flags), node.depth);
  return node;
}

// Called with the current token on the predicate's first keyword and the left operand already
// parsed; the operand is moved into the new node.
TExpressionParser::Parsed TExpressionParser::Predicate(Parsed operand, int flags) {
  std::string keywords;
  bool negated = false;
  if (IsKeyword("NOT")) {
    keywords = TokenText();
    negated = true;
    NextToken();
    // NOT may stand before these three only; `a NOT IS NULL` is refused, since IS takes its NOT
    // afterwards.
    if (!IsKeyword("BETWEEN") && !IsKeyword("LIKE") && !IsKeyword("IN")) {
      RaiseError("Unknown or unexpected symbol '" + TokenText() + "' in " + context_);
    }
    keywords += " ";
  }
  // The keywords are collected as written, joined by one blank, to serve as the node's text.
  keywords += TokenText();

  if (IsKeyword("LIKE")) {
    NextToken();
    Parsed node{NewToken(kTokenPredicate, negated ? kPredNotLike : kPredLike, keywords), 0};
    node.tree->SetDataType(kExpTypeBoolean);
    // Argument 0 is the tested value in these predicate nodes; what it is tested against follows
    // from argument 1 on.
    node.depth = AttachArgument(node.tree.get(), 0, std::move(operand), 0);
    node.depth = AttachArgument(node.tree.get(), 1, Sum(flags), node.depth);
    return node;
  }

  if (IsKeyword("BETWEEN")) {
    NextToken();
    Parsed node{NewToken(kTokenPredicate, negated ? kPredNotBetween : kPredBetween, keywords), 0};
    node.tree->SetDataType(kExpTypeBoolean);
    node.depth = AttachArgument(node.tree.get(), 0, std::move(operand), 0);
    // The bounds are read by Sum, which does not consume AND. In `a BETWEEN 1 AND 5 AND b` the
    // first AND therefore separates the bounds and the second is left for And to join with `b`.
    node.depth = AttachArgument(node.tree.get(), 1, Sum(flags), node.depth);
    ExpectKeyword("AND", negated ? "Expected AND operator in NOT BETWEEN operator, instead found '"
                                 : "Expected AND operator in BETWEEN operator, instead found '");
    node.depth = AttachArgument(node.tree.get(), 2, Sum(flags), node.depth);
    return node;
  }

  if (IsKeyword("IN")) {
    NextToken();
    Expect('(', negated ? "Expected left parentheses for NOT IN operator, instead found '"
                        : "Expected left parentheses for IN operator, instead found '");
    if (IsKeyword("SELECT")) {
      // A sub-select needs both the caller's permission and an owner, because the owner does the
      // parsing.
      if ((flags & kParseSubSelects) == 0 || owner_ == nullptr) {
        RaiseError("Sub-select queries are not allowed in " + context_);
      }
      Parsed node{NewToken(kTokenPredicate, negated ? kPredNotInSelect : kPredInSelect, keywords),
                  0};
      node.tree->SetDataType(kExpTypeBoolean);
      node.depth = AttachArgument(node.tree.get(), 0, std::move(operand), 0);
      // The sub-select counts as a leaf of depth 1, however deep the expressions inside it are.
      Parsed sub{NewToken(kTokenSubSelect, 0, TokenText()), 1};
      // The statement parser marks the pieces it reads; the sub-select's text is marked inside
      // them without disturbing their mark.
      size_t outer_mark = marked_start_;
      // The current token is still SELECT, so the marked text begins with that keyword.
      MarkStart();
      // The owner reads on from this same parser and must stop with the closing parenthesis as the
      // current token, which is expected below.
      sub.tree->SetSubQuery(owner_->ParseSubSelect(*this));
      // Marked text ends where the token before the current one ended, so the closing parenthesis
      // is left out. It must be taken before the outer mark is put back.
      sub.tree->SetText(MarkedText());
      marked_start_ = outer_mark;
      node.depth = AttachArgument(node.tree.get(), 1, std::move(sub), node.depth);
      Expect(')', negated ? "Expected right parentheses for NOT IN operator, instead found '"
                          : "Expected right parentheses for IN operator, instead found '");
      return node;
    }
    Parsed node{NewToken(kTokenPredicate, negated ? kPredNotIn : kPredIn, keywords), 0};
    node.tree->SetDataType(kExpTypeBoolean);
    node.depth = AttachArgument(node.tree.get(), 0, std::move(operand), 0);
    // The list starts at 1 because the tested value is argument 0: `x IN (1, 2)` yields x, 1 and
    // 2. An item is read before any comma is looked for, so an empty list raises in Primary.
    int index = 1;
    for (;;) {
      node.depth = AttachArgument(node.tree.get(), index++, Sum(flags), node.depth);
      if (!IsToken(',')) break;
      NextToken();
    }
    Expect(')', negated ? "Expected right parentheses after NOT IN operator, instead found '"
                        : "Expected right parentheses after IN operator, instead found '");
    return node;
  }

  // IS NULL and IS NOT NULL are comparisons with the NULL constant.
  NextToken();
  uint8_t code = kOpEqual;
  // Here NOT follows IS and switches the operator to not-equal; the `negated` flag plays no part,
  // as a leading NOT never gets this far.
  if (IsKeyword("NOT")) {
    keywords += " " + TokenText();
    code = kOpNotEqual;
    NextToken();
  } else if (!IsKeyword("NULL")) {
    RaiseError("Unknown or unexpected symbol '" + TokenText() + "' found in " + context_);
  }
  // Checked again because after IS NOT the current token has moved on and could be anything.
  if (!IsKeyword("NULL")) {
    RaiseError("Unknown or unexpected symbol '" + TokenText() + "' found in " + context_);
  }
  // The constant is a leaf of depth 1, marked NULL and given no data type here.
  Parsed null_constant{NewToken(kTokenConstant, 0, TokenText()), 1};
  null_constant.tree->SetNull(true);
  keywords += " " + TokenText();
  NextToken();
  Parsed node{NewToken(kTokenBinary, code, keywords), 0};
  node.tree->SetDataType(kExpTypeBoolean);
  node.depth = AttachLeft(node.tree.get(), std::move(operand), 0);
  node.depth = AttachRight(node.tree.get(), std::move(null_constant), node.depth);
  return node;
}

// Folding to the left matters for subtraction: `10 - 3 - 2` becomes `(10 - 3) - 2`, which is 5,
// where grouping to the right would give 9.
TExpressionParser::Parsed TExpressionParser::Sum(int flags) {
  Parsed left = Product(flags);
  for (;;) {
    uint8_t code;
    std::string_view text;
    if (IsToken('+')) {
      code = kOpAdd;
      text = "+";
    } else if (IsToken('-')) {
      code = kOpSubtract;
      text = "-";
    } else if (IsToken('|')) {
      // The two bars of `||` are separate tokens. Concatenation shares its operator code with `+`,
      // so only the node's text tells them apart.
      NextToken();
      if (!IsToken('|')) {
        RaiseExpected(
            "Second concatenation symbol '|' expected after first concatentation symbol, "
            "instead found '");
      }
      code = kOpAdd;
      text = "||";
    } else {
      return left;
    }
    NextToken();
    Parsed node{NewToken(kTokenBinary, code, text), 0};
    // The left operand's type is a first value for the node. It is read before the next line moves
    // `left` away, after which its tree can no longer be used.
    node.tree->SetDataType(left.tree->DataType());
    node.depth = AttachLeft(node.tree.get(), std::move(left), 0);
    node.depth = AttachRight(node.tree.get(), Product(flags), node.depth);
    left = std::move(node);
  }
}

// Also folds to the left, so `a / b * c` is `(a / b) * c`. Operands come from Signed, which lets a
// sign follow the operator, as in `a * -b`.
TExpressionParser::Parsed TExpressionParser::Product(int flags) {
  Parsed left = Signed(flags);
  for (;;) {
    uint8_t code;
    if (IsToken('*')) {
      code = kOpMultiply;
    } else if (IsToken('/')) {
      code = kOpDivide;
    } else {
      return left;
    }
    Parsed node{NewToken(kTokenBinary, code, TokenText()), 0};
    node.tree->SetDataType(left.tree->DataType());
    NextToken();
    node.depth = AttachLeft(node.tree.get(), std::move(left), 0);
    node.depth = AttachRight(node.tree.get(), Signed(flags), node.depth);
    left = std::move(node);
  }
}

// A sign binds tighter than multiplication: `-a * b` is `(-a) * b`. One sign at most is taken,
// because the operand comes from Primary, which refuses another sign: `- -1` raises an error.
TExpressionParser::Parsed TExpressionParser::Signed(int flags) {
  if (!IsToken('+') && !IsToken('-')) return Primary(flags);
  Parsed node{NewToken(kTokenUnary, IsToken('-') ? kOpNegate : kOpUnaryPlus, TokenText()), 0};
  NextToken();
  Parsed operand = Primary(flags);
  node.tree->SetDataType(operand.tree->DataType());
  node.depth = AttachLeft(node.tree.get(), std::move(operand), 0);
  return node;
}

// Reads one operand and leaves the parser on the token after it. Parentheses lead back to
// Expression and so to this method again, which is why the nesting is counted here.
TExpressionParser::Parsed TExpressionParser::Primary(int flags) {
  NestingGuard guard(*this);
  switch (kind_) {
    case kLexName: {
      Parsed keyword;
      // Keywords come first; a name becomes a column only when no keyword operand claims it.
      if (TryKeywordOperand(flags, keyword)) return keyword;
      // The name is read where it stands in the text, which the next token leaves in place.
      std::string undoubled;
      const std::string_view name = TokenTextView(undoubled);
      NextToken();
      // Known functions were handled as keywords above, so a parenthesis after a name here means
      // an unknown one.
      if (IsToken('(')) {
        RaiseError("Unknown or unexpected function '" + std::string(name) + "' found in " +
                   context_);
      }
      if (IsToken('.')) return QualifiedColumn(std::string(name), flags);
      // The token's text keeps the full name, while the column name may be cut to its maximum
      // length.
      Parsed column{NewToken(kTokenColumn, 0, name), 1};
      AssignColumnName(*column.tree.get(), name);
      return column;
    }
    case kLexBracketedName: {
      // This string holds the characters the view points at, so it has to outlive `name`.
      // Bracketed names skip the keyword test and can therefore name a column that is spelled like
      // a keyword.
      std::string undoubled;
      const std::string_view name = TokenTextView(undoubled);
      NextToken();
      if (IsToken('.')) return QualifiedColumn(std::string(name), flags);
      Parsed column{NewToken(kTokenColumn, 0, name), 1};
      AssignColumnName(*column.tree.get(), name);
      return column;
    }
    case kLexSingleQuoted:
    case kLexDoubleQuoted: {
      // Only a double-quoted text may later stand for a column in a value position.
      const bool double_quoted = kind_ == kLexDoubleQuoted;
      std::string undoubled;
      const std::string_view text = TokenTextView(undoubled);
      // Moving on changes kind_, so the kind of quote had to be noted before this.
      NextToken();
      // A quoted text followed by a dot is a correlation name and not a constant, as in
      // `"orders.dat".Total`.
      if (IsToken('.')) return QualifiedColumn(std::string(text), flags);
      Parsed constant = StringConstant(text);
      if (double_quoted) constant.tree->SetFromConstant(true);
      return constant;
    }
    case kLexCharCode:
      return CharacterConstant();
    case kLexInteger:
    case kLexReal:
      return NumberConstant();
    case '(': {
      NextToken();
      // Parsing restarts at the loosest level. The inner tree is returned as it is, since its
      // shape already records the grouping and no node for the parentheses is needed.
      Parsed inner = Expression(flags);
      if (!IsToken(')')) RaiseExpected("Right parentheses expected, instead found '");
      NextToken();
      return inner;
    }
    case '*': {
      // A `*` arriving here stands where an operand is due; one that follows an operand has been
      // taken by Product as multiplication.
      if ((flags & kParseAllColumns) == 0) {
        RaiseError("* (all columns) symbol is not allowed in " + context_);
      }
      Parsed column{NewToken(kTokenColumn, 0, "*"), 1};
      column.tree->SetColumnName("*");
      NextToken();
      return column;
    }
    case '?': {
      if ((flags & kParseParameters) == 0) {
        RaiseError("Parameters are not allowed in " + context_);
      }
      Parsed parameter{NewToken(kTokenConstant, 0, "?"), 1};
      parameter.tree->SetParam(true);
      NextToken();
      // The owner gets a plain pointer while the tree keeps the token, so that pointer is good
      // only as long as the tree is.
      if (owner_ != nullptr) owner_->AddParameter(parameter.tree.get());
      return parameter;
    }
    default:
      RaiseError("Unknown or unexpected symbol '" + TokenText() + "' found in " + context_);
  }
}

// Entered with the dot as the current token and the correlation name already read.
TExpressionParser::Parsed TExpressionParser::QualifiedColumn(std::string correlation, int flags) {
  NextToken();  // the '.'
  std::string column;
  // Quoted and bracketed texts are accepted as column names after the dot, and keywords are not
  // looked up, so a keyword's spelling is usable here.
  if (IsSymbolOrString()) {
    column = TokenText();
  } else if (IsToken('*')) {
    if ((flags & kParseAllColumns) == 0) {
      RaiseError("* (all columns) symbol is not allowed in " + context_);
    }
    column = "*";
  } else {
    RaiseExpected(
        "Symbol or string expression expected after table correlation name separator '.', "
        "instead found '");
  }
  NextToken();
  // The text keeps the correlation as written, while the table name is reduced:
  // `"data\orders.dat".Total` gets the column Total and the table `orders`.
  Parsed result{NewToken(kTokenColumn, 0, correlation + "." + column), 1};
  AssignColumnName(*result.tree.get(), column);
  result.tree->SetTableName(CorrelationTableName(correlation));
  return result;
}

// The caller has already moved past the string token, unlike with CharacterConstant and
// NumberConstant, which advance by themselves.
TExpressionParser::Parsed TExpressionParser::StringConstant(std::string_view text) {
  Parsed constant{NewToken(kTokenConstant, 0, text), 1};
  constant.tree->SetDataType(kExpTypeString);
  constant.tree->SetDataString(text);
  // An empty string constant is NULL.
  constant.tree->SetNull(text.empty());
  return constant;
}

TExpressionParser::Parsed TExpressionParser::CharacterConstant() {
  std::string text = TokenText();
  if (text.empty() || text[0] != '#') {
    RaiseError("Internal character constant parse error in " + context_);
  }
  std::string digits = text.substr(1);
  unsigned value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The lexer accepts a lone `#`, so missing digits are refused here, as are numbers too large for
  // the variable or above 255.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value > 255) {
    RaiseError("Character constants (#) must be within the range of 0 to 255 in " + context_);
  }
  // Text is UTF-8: a code from 128 on is the Latin-1 character of that code, two bytes long.
  std::string character;
  if (value < 128) {
    character.push_back(static_cast<char>(value));
  } else {
    // The top two bits go into the first byte and the low six into the second: 233 gives 0xC3 and
    // 0xA9, which is "é".
    character.push_back(static_cast<char>(0xC0 | (value >> 6)));
    character.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
  NextToken();
  Parsed constant{NewToken(kTokenConstant, 0, digits), 1};
  constant.tree->SetDataType(kExpTypeString);
  // The size is set before the copy so that the buffer has room for the character and its
  // terminating zero.
  constant.tree->SetDataSize(static_cast<int32_t>(character.size()) + 1);
  std::copy(character.begin(), character.end(), constant.tree->Data().begin());
  constant.tree->Data()[character.size()] = 0;
  return constant;
}

TExpressionParser::Parsed TExpressionParser::NumberConstant() {
  std::string text = TokenText();
  bool integer_token = kind_ == kLexInteger;
  Parsed constant{NewToken(kTokenConstant, 0, text), 1};
  if (integer_token) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits beyond the 64-bit range fail this test and fall through to the float branch, so
    // 99999999999999999999 becomes a float and not an error.
    if (error == std::errc() && end == text.data() + text.size()) {
      // The smallest fitting integer type is chosen. Signs are separate tokens, so in
      // `-2147483648` the digits alone exceed the 32-bit maximum and the constant is a large
      // integer under a negation.
      if (value >= std::numeric_limits<int32_t>::min() &&
          value <= std::numeric_limits<int32_t>::max()) {
        constant.tree->SetDataType(kExpTypeInteger);
        constant.tree->SetDataValue<int32_t>(static_cast<int32_t>(value));
      } else {
        constant.tree->SetDataType(kExpTypeLargeInt);
        constant.tree->SetDataValue<int64_t>(value);
      }
      NextToken();
      return constant;
    }
  }
  double value = 0;
  // The lexer takes shapes such as `1.2.3` as a single real token, so whether the text is a number
  // is decided here.
  if (!internal::TryReadSqlFloat(text, value)) {
    RaiseError("Constant '" + text + "' is not a valid number  in " + context_);
  }
  constant.tree->SetDataType(kExpTypeFloat);
  constant.tree->SetDataValue<double>(value);
  NextToken();
  return constant;
}

}  // namespace dorvik::marl
