/*
 * Reads single pieces of SQL statements, such as a result column, a SET value or a WHERE
 * condition, through the shared expression parser and stores them in the statement's structures. A
 * reader first sets up a PieceContext, which names the piece and marks where its source starts;
 * the parser then builds a token tree, and an empty piece is refused. Until it is complete the
 * tree belongs to a holder, so an error frees it. On success it is released to the field, value,
 * index or query, or returned to the caller.
 */
#include "engine/sql/sql_clause_readers.h"

#include <limits>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/expr/builtin_functions.h"
#include "engine/expr/expr_eval.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_typecheck.h"
#include "engine/expr/expr_values.h"

namespace dorvik::marl {

namespace {

// Names the piece for the expression parser's messages and gives the parser its statement
// context back afterwards, also when the piece fails.
class PieceContext {
 public:
  // MarkStart fixes where MarkedText begins, so the context must exist before the piece is parsed
  // and the text must be taken before another piece is started.
  PieceContext(TExpressionParser& parser, const char* context) : parser_(parser) {
    parser_.SetContext(context);
    parser_.MarkStart();
  }
  ~PieceContext() { parser_.SetContext(kSqlStatementContext); }
  PieceContext(const PieceContext&) = delete;
  PieceContext& operator=(const PieceContext&) = delete;

 private:
  TExpressionParser& parser_;
};

// Reads a piece with read and refuses an empty one with empty_message; *text gets its source.
template <typename Read>
ExpTreeHolder ReadPiece(TExpressionParser& parser, const char* empty_message, std::string* text,
                        Read read) {
  ExpTreeHolder tree(read());
  // Callers dereference the returned tree without a null test and rely on the refusal of empty
  // pieces here, whichever of the two branches runs.
  if (text == nullptr) {
    // Only whether anything was written matters: the source is not copied.
    if (!tree || !parser.HasMarkedText()) parser.RaiseError(empty_message);
    return tree;
  }
  std::string written = parser.MarkedText();
  if (!tree || written.empty()) parser.RaiseError(empty_message);
  *text = written.size() <= kSqlNameMax ? std::move(written) : CutUtf8(written, kSqlNameMax);
  return tree;
}

// The source of the piece just read, as ReadPiece gives it.
std::string PieceText(const TExpressionParser& parser) {
  std::string written = parser.MarkedText();
  if (written.size() > kSqlNameMax) return CutUtf8(written, kSqlNameMax);
  return written;
}

// A non-empty string constant (not a parameter) written where a column belongs names the column.
// The constant's type is kept so that the checks can turn it back into the constant.
void StringConstantToColumn(TExpToken& token) {
  // An empty string, a null or a parameter cannot name a column and stays a constant.
  if (token.Kind() != kTokenConstant || token.DataType() != kExpTypeString || token.IsParam() ||
      token.IsNull()) {
    return;
  }
  std::string name = token.DataString();
  if (name.empty()) return;
  // The type has to be saved before the fields below are zeroed, otherwise the constant could not
  // be restored from the column token.
  token.SaveValueType();
  token.SetFromConstant(true);
  token.SetKind(kTokenColumn);
  token.SetColumnName(CutUtf8(name, kTokenNameMax));
  token.SetDataType(0);
  token.SetSubType(0);
  token.SetDecimals(0);
}

void ReadColumnName(TExpressionParser& parser, TUpdateField& field, bool operand) {
  PieceContext context(parser, "table column");
  // A SET target is read as a single operand: a full expression would run on over the "=" in
  // "Price = 5" and take it for a comparison.
  ExpTreeHolder tree = ReadPiece(parser, "Table column name is empty", &field.ColumnText, [&] {
    return operand ? parser.ParsePrimary(0) : parser.ParseExpression(0);
  });
  StringConstantToColumn(*tree.get());
  field.TableName = tree->TableName();
  field.ColumnName = tree->ColumnName();
  // The field owns its tree, so one from an earlier read is freed before it is replaced. The names
  // above are copied while the holder still has the new tree.
  FreeExpressionTree(field.Column);
  field.Column = tree.release();
}

void ReadValue(TExpressionParser& parser, TUpdateValue& value) {
  PieceContext context(parser, "value expression");
  ExpTreeHolder tree = ReadPiece(parser, "Value expression is empty", &value.ValueText,
                                 [&] { return parser.ParseExpression(kParseParameters); });
  FreeExpressionTree(value.Expression);
  value.Expression = tree.release();
}

// A constant string term, evaluated without a table.
std::string ReadConstantText(TExpressionParser& parser, const char* context_name,
                             const char* empty_message) {
  PieceContext context(parser, context_name);
  ExpTreeHolder tree =
      ReadPiece(parser, empty_message, nullptr, [&] { return parser.ParseSum(0); });
  TypeCheckContext check;
  check.error_code = parser.ErrorCode();
  check.source_text = context_name;
  CheckExpressionTypes(check, tree.get(), nullptr);
  ExpTreeHolder value(EvaluateExpression(*tree.get(), nullptr, nullptr, 0, 0));
  // A null constant gives an empty string, not an error; only a piece with nothing written is
  // refused.
  if (value->IsNull()) return {};
  if (!internal::IsStringOrMemoValue(*value.get())) {
    // A number or date written here stands for its text.
    ExpTreeHolder text(AcquireExpToken());
    text->SetDataType(kExpTypeString);
    text->SetDataSize(static_cast<int32_t>(kSqlNameMax) + 1);
    AssignConvertedValue(*text.get(), *value.get());
    return CutUtf8(internal::TextOf(*text.get()), kSqlNameMax);
  }
  return CutUtf8(internal::TextOf(*value.get()), kSqlNameMax);
}

}  // namespace

// Sorts the item into three cases by its top token. A plain column such as Price gives its table
// and column names. An aggregate over a column, SUM(Price), gives those names plus the kind, while
// SUM(Price * 2) gives the kind and is also marked as an expression. The rest is a computed
// column, in which an aggregate is refused, so SUM(Price) + 1 raises. A quoted string stays a
// constant here and counts as computed.
void ReadResultColumn(TExpressionParser& parser, TResultField& field) {
  PieceContext context(parser, "source column expression");
  // Only a computed column keeps its source text, so a plain column's is never copied out.
  ExpTreeHolder tree = ReadPiece(parser, "Source column expression is empty", nullptr, [&] {
    return parser.ParseExpression(kParseAggregates | kParseAllColumns | kParseExtendedPredicates);
  });
  TDataQuery* query = field.Query;
  const TExpToken& item = *tree.get();
  uint8_t aggregate = AggregateKindOf(item);
  if (item.Kind() == kTokenColumn) {
    field.TableName = item.TableName();
    field.SetColumnName(item.ColumnName());
  } else if (aggregate != kAggNone) {
    const TExpToken* argument = item.GetArgument(0);
    // Checked before the field is touched, so MAX(SUM(Price)) raises with no aggregate kind
    // recorded.
    if (HasAggregate(argument)) parser.RaiseError("Aggregate functions cannot be nested");
    field.Aggregate = aggregate;
    // The query may be null; the field is then filled in all the same and just the query-wide
    // flags are left alone.
    if (aggregate == kAggAvg && query != nullptr) query->HasAvg = true;
    if (argument != nullptr && argument->Kind() == kTokenColumn) {
      field.TableName = argument->TableName();
      field.SetColumnName(argument->ColumnName());
      // The aggregate's generated name applies unless AS gives one.
      field.ResultName.clear();
    } else {
      field.IsExpression = true;
      // The text is fetched here, while the parser's mark still stands at the start of this item.
      field.ExpressionText = PieceText(parser);
      if (query != nullptr) query->HasComputedColumn = true;
    }
  } else {
    if (HasAggregate(&item)) {
      parser.RaiseError("Aggregate functions cannot be used within expressions");
    }
    field.IsExpression = true;
    field.ExpressionText = PieceText(parser);
    if (query != nullptr) query->HasComputedColumn = true;
  }
  FreeExpressionTree(field.Expression);
  // Released last, because item and argument point into this tree and are used up to here.
  field.Expression = tree.release();
}

void ReadInsertColumn(TExpressionParser& parser, TUpdateField& field) {
  ReadColumnName(parser, field, false);
}

void ReadSetColumn(TExpressionParser& parser, TUpdateField& field) {
  ReadColumnName(parser, field, true);
}

void ReadInsertValue(TExpressionParser& parser, TUpdateValue& value) { ReadValue(parser, value); }

void ReadSetValue(TExpressionParser& parser, TUpdateValue& value) { ReadValue(parser, value); }

// Reads a column name with its data type, which may be left out if type_optional is set. ReadPiece
// is not used because the source text has to span both the name and the type. The caller owns the
// returned token.
TExpToken* ReadTableColumn(TExpressionParser& parser, bool type_optional,
                           const std::string& table_name, std::string* source_text) {
  PieceContext context(parser, "table column");
  ExpTreeHolder column(parser.ParsePrimary(0));
  StringConstantToColumn(*column.get());
  // Clearing the type first lets the DataType test below tell whether a type was written; without
  // one there is nothing to size.
  if (column->Kind() == kTokenColumn) {
    column->SetDataType(0);
    column->SetSubType(0);
  }
  parser.ParseDataType(column.get(), 0, type_optional);
  std::string written = parser.MarkedText();
  if (written.empty()) parser.RaiseError("Table column name is empty");
  if (column->DataType() != 0) {
    TypeCheckContext check;
    check.error_code = parser.ErrorCode();
    check.table_name = table_name;
    check.source_text = "table column";
    SizeDataTypeToken(check, *column.get());
  }
  if (source_text != nullptr) *source_text = CutUtf8(written, kSqlNameMax);
  return column.release();
}

void ReadIndexColumn(TExpressionParser& parser, TCreateIndex& index) {
  PieceContext context(parser, "index column");
  ExpTreeHolder column = ReadPiece(parser, "Index column name is empty", &index.ColumnText,
                                   [&] { return parser.ParsePrimary(0); });
  // The index keeps the raw token from here on. A quoted name stays a string constant, unlike in
  // ReadTableColumn, so users of Columns can meet both kinds.
  index.Columns.push_back(column.release());
}

int32_t ReadAutoIncNumber(TExpressionParser& parser) {
  PieceContext context(parser, "next auto-increment number");
  ExpTreeHolder tree = ReadPiece(parser, "Next auto-increment number is empty", nullptr,
                                 [&] { return parser.ParseSigned(0); });
  const TExpToken* constant = tree.get();
  bool negate = false;
  // A sign arrives as a unary token over the number: for -5 the operand 5 is taken and negated at
  // the end. One level is unwrapped, so a second sign leaves a unary token, which fails the
  // constant test below.
  if (constant->Kind() == kTokenUnary && ((constant->Code() & kCodeMask) == kOpNegate ||
                                          (constant->Code() & kCodeMask) == kOpUnaryPlus)) {
    negate = (constant->Code() & kCodeMask) == kOpNegate;
    constant = constant->Left();
  }
  if (constant == nullptr || constant->Kind() != kTokenConstant || constant->IsParam() ||
      constant->IsNull() || constant->DataType() != kExpTypeInteger) {
    // A sign without an operand leaves constant null, so the message then quotes the whole piece.
    parser.RaiseError("Integer constant expected after AUTOINC keyword, instead found '" +
                      (constant != nullptr ? constant->Text() : tree->Text()) + "'");
  }
  int32_t value = constant->DataAs<int32_t>();
  // The most negative integer has no positive counterpart; its negation stays itself.
  if (negate && value != std::numeric_limits<int32_t>::min()) value = -value;
  return value;
}

std::string ReadStopWords(TExpressionParser& parser) {
  return ReadConstantText(parser, "stop words", "Stop words are empty");
}

std::string ReadCharacterSet(TExpressionParser& parser) {
  return ReadConstantText(parser, "character set", "Character set is empty");
}

void ReadIndexName(TExpressionParser& parser, std::string& table, std::string& index) {
  PieceContext context(parser, "index name expression");
  ExpTreeHolder tree = ReadPiece(parser, "Index name expression is empty", nullptr,
                                 [&] { return parser.ParsePrimary(0); });
  // An unquoted name is parsed as a column token and a quoted one as a string constant, so the
  // name comes from a different member in each case.
  index =
      CutUtf8(tree->Kind() == kTokenColumn ? tree->ColumnName() : tree->DataString(), kSqlNameMax);
  table.clear();
  if (tree->Kind() == kTokenColumn && !tree->TableName().empty()) {
    // The qualifier as written (a quoted one may hold a directory), not the correlation form.
    const std::string& text = tree->Text();
    // Cuts the column name and its dot off the end. For Orders.ByDate that is 13 - 6 - 1 = 6,
    // which leaves Orders. The size test keeps the unsigned subtraction from wrapping when the
    // text is shorter than that; the table name is then empty.
    size_t qualifier = text.size() >= tree->ColumnName().size() + 1
                           ? text.size() - tree->ColumnName().size() - 1
                           : 0;
    table = CutUtf8(text.substr(0, qualifier), kSqlNameMax);
  }
}

// Adds a condition to those the query already has, so after a, b and c it holds (a AND b) AND c.
// The returned pointer is the part just read, not the joined tree; the query owns it and the
// caller must not free it. Sub-selects are accepted for WHERE but not for JOIN.
TExpToken* ReadCondition(TExpressionParser& parser, TDataQuery& query, bool where) {
  PieceContext context(parser, kWhereOrJoinContext);
  int flags = kParseExtendedPredicates | kParseParameters | (where ? kParseSubSelects : 0);
  ExpTreeHolder tree = ReadPiece(parser, "WHERE or JOIN clause is empty", nullptr,
                                 [&] { return parser.ParseExpression(flags); });
  TExpToken* condition = tree.release();
  if (query.Condition == nullptr) {
    query.Condition = condition;
  } else {
    TExpToken* node = AcquireExpToken();
    node->SetKind(kTokenBinary);
    node->SetCode(kOpAnd);
    node->SetText("AND");
    node->SetDataType(kExpTypeBoolean);
    node->SetLeft(query.Condition);
    node->SetRight(condition);
    // The old root needs its new parent before query.Condition is moved to the node; in the
    // opposite order the node would become its own parent.
    query.Condition->SetParent(node);
    condition->SetParent(node);
    query.Condition = node;
  }
  return condition;
}

// Unlike ReadCondition this replaces an earlier condition instead of joining it with AND.
// Aggregates are allowed here, while the flags for parameters and sub-selects are not passed.
void ReadHavingCondition(TExpressionParser& parser, TDataQuery& query) {
  PieceContext context(parser, "HAVING clause");
  ExpTreeHolder tree = ReadPiece(parser, "HAVING clause is empty", nullptr,
                                 [&] { return parser.ParseExpression(kParseAggregates); });
  FreeExpressionTree(query.Having);
  query.Having = tree.release();
}

}  // namespace dorvik::marl
