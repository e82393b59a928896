// SELECT binding: the result columns of a block with their names and types (the star expanded to
// its tables' columns, aggregates typed from their arguments, names made unique and cut to
// their width) and the HAVING condition checked against them.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/expr/builtin_functions.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/value_convert.h"
#include "engine/sql/sql_exec.h"
#include "engine/sql/sql_prepared.h"
#include "engine/sql/sql_select_internal.h"
#include "engine/sql/sql_select_values.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

using select_values::kMaxResultColumns;

// A limit in bytes on the finished name: the "_n" suffix that makes a name unique has to fit
// within it too.
constexpr size_t kResultNameMax = 30;
// Counts one byte beyond the text: rows are filled with at most Size - 1 bytes, so a string column
// of this size holds 250 bytes of text.
constexpr int32_t kMaxStringSize = 251;

std::string AggregatePrefix(uint8_t aggregate) {
  switch (aggregate) {
    case kAggSum:
      return "Sum Of ";
    case kAggRunSum:
      return "Running Sum Of ";
    case kAggMin:
      return "Min Of ";
    case kAggMax:
      return "Max Of ";
    case kAggAvg:
      return "Average Of ";
    case kAggCount:
      return "Count Of ";
    default:
      return "";
  }
}

// Keeps the end of the text, so a generated name that is too long loses its aggregate prefix first
// and keeps its column name.
std::string LastBytes(const std::string& text, size_t count) {
  return text.size() <= count ? text : text.substr(text.size() - count);
}

}  // namespace

// Needs the source cursors open, as star expansion and binding read their fields. It fills
// plan_->columns and columns_ in parallel: index i must mean the same result column in both, which
// naming, HAVING and row filling rely on.
void TSelectRun::BuildResultColumns() {
  TDataQuery& q = query_;
  ExpandStarColumns();
  // Checked after the expansion, so a star counts as the number of columns it became, not as one.
  if (q.ResultFields.size() > kMaxResultColumns) {
    RaiseSelectError("Maximum number of columns (1024) in result set exceeded");
  }

  TypeCheckContext context;
  context.error_code = MARL_SQLPARSE;
  context.source_text = "source columns";
  context.bind_column = [this](TExpToken& token) { return BindSourceColumn(token); };
  context.bind_function_table = FunctionTableBinder(query_);
  context.column_names_in_strings = StringColumnNames::kQuotedOnly;

  plan_->columns.clear();
  // Direct reads hold record offsets of the previous columns. With the list emptied and the flag
  // down, the first row filled decides them anew.
  plan_->direct_reads.clear();
  plan_->direct_decided = false;
  columns_.clear();
  plan_->columns.reserve(q.ResultFields.size());
  columns_.reserve(q.ResultFields.size());
  bool has_aggregate = false;
  bool reads_columns = false;
  for (auto& field : q.ResultFields) {
    AddResultColumn(*field, context, reads_columns);
    if (plan_->columns.back().aggregate != kAggNone) has_aggregate = true;
  }
  NameResultColumns();

  // The flag reads_columns is raised by a column used outside an aggregate. Name beside SUM(Qty)
  // is refused without GROUP BY, while SUM(Qty) beside the constant 5 passes and later counts as a
  // whole-table aggregate. An INSERT source is let through here.
  if (has_aggregate && reads_columns && !q.HasGroupBy && !q.IsInsertSource) {
    RaiseSelectError(
        "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
  }
}

// Rewrites the query's own field list, so a second call finds no star and returns at once. It must
// run before the columns are built, because they keep raw pointers to the fields of the final
// list.
void TSelectRun::ExpandStarColumns() {
  TDataQuery& q = query_;
  // The aggregate test keeps COUNT(*) out of the expansion: its star means rows, not columns.
  const auto is_star = [](const std::unique_ptr<TResultField>& field) {
    return field->ColumnName == "*" && field->Aggregate == kAggNone;
  };
  // Most lists name their columns: the list is then kept as it is.
  if (std::none_of(q.ResultFields.begin(), q.ResultFields.end(), is_star)) return;
  std::vector<std::unique_ptr<TResultField>> expanded;
  expanded.reserve(q.ResultFields.size());
  for (auto& field : q.ResultFields) {
    if (!is_star(field)) {
      expanded.push_back(std::move(field));
      continue;
    }
    std::string written = field->TableName.empty() ? "*" : field->TableName + ".*";
    // One alias cannot name the several columns a star may stand for, so an alias written on it is
    // an error.
    if (!field->AutoName && !field->ResultName.empty()) {
      RaiseSelectError("Invalid use of column correlation name '" + field->ResultName + "' for '" +
                       written + "' specified in source columns");
    }
    std::vector<TSourceTable*> tables;
    if (!field->TableName.empty()) {
      TSourceTable* table = FindTable(field->TableName);
      if (table == nullptr) {
        RaiseSelectError("Invalid column name '*' or table correlation name '" + field->TableName +
                         "' specified in source columns");
      }
      tables.push_back(table);
    } else {
      for (auto& table : q.SourceTables) tables.push_back(table.get());
      // An unqualified star lists its tables by Number, whatever their present order in
      // SourceTables. Tables with equal numbers keep their list order.
      std::stable_sort(tables.begin(), tables.end(),
                       [](auto* a, auto* b) { return a->Number < b->Number; });
    }
    for (TSourceTable* table : tables) {
      auto* cursor = static_cast<TSqlTableCursor*>(table->Cursor.get());
      // Field numbers start at 1; elsewhere in the binding a field number of 0 means that no field
      // was found.
      for (uint16_t n = 1; n <= cursor->FieldCount(); ++n) {
        TSqlFieldInfo info = cursor->FieldInfo(n);
        if (info.Hidden) continue;
        auto column = std::make_unique<TResultField>(&q);
        // The column is built as if it had been written out as Alias.Name, so it passes through
        // the same binding as a listed one. The alias, not the table name, keeps two uses of one
        // table apart.
        column->TableName = table->Alias;
        column->SetColumnName(info.Name);
        column->Expression = AcquireExpToken();
        column->Expression->SetKind(kTokenColumn);
        column->Expression->SetText(info.Name);
        column->Expression->SetColumnName(info.Name);
        column->Expression->SetTableName(table->Alias);
        expanded.push_back(std::move(column));
      }
    }
  }
  q.ResultFields = std::move(expanded);
}

namespace {

// The type an aggregate's result takes from its argument's: sums widen integers, an average of
// integers is a float, a count an integer.
void ApplyAggregateType(uint8_t aggregate, TResultColumnInfo& info) {
  // Only the type is set here; the caller derives the size afterwards. Minimum and maximum keep
  // the argument's type, as do sums and averages of types not listed, such as a sum of large
  // integers.
  switch (aggregate) {
    case kAggSum:
    case kAggRunSum:
      if (info.DataType == kExpTypeSmallInt || info.DataType == kExpTypeWord) {
        info.DataType = kExpTypeInteger;
      } else if (info.DataType == kExpTypeInteger) {
        info.DataType = kExpTypeLargeInt;
      }
      break;
    case kAggAvg:
      if (info.DataType == kExpTypeSmallInt || info.DataType == kExpTypeInteger ||
          info.DataType == kExpTypeWord || info.DataType == kExpTypeLargeInt) {
        info.DataType = kExpTypeFloat;
      }
      break;
    case kAggCount:
      info.DataType = kExpTypeInteger;
      // A count over an argument with a subtype, a memo for instance, must not pass that subtype
      // on to its integer result.
      info.SubType = 0;
      break;
    default:
      break;
  }
}

}  // namespace

void TSelectRun::AddResultColumn(TResultField& field, const TypeCheckContext& context,
                                 bool& reads_columns) {
  TDataQuery& q = query_;
  Column column;
  column.field = &field;
  column.aggregate = field.Aggregate;
  // Only HAVING looks back at the column as written: without one the copy is never read.
  if (q.HasHaving) column.original = ExpTreeHolder(CopyExpressionTree(field.Expression));
  TExpToken* argument = field.Expression;
  // For an aggregate the value of interest is its first argument: SUM(Qty) is bound and typed
  // through Qty.
  if (column.aggregate != kAggNone && argument != nullptr) argument = argument->GetArgument(0);
  column.count_all = column.aggregate == kAggCount && argument != nullptr &&
                     argument->Kind() == kTokenColumn && argument->ColumnName() == "*";
  TResultColumnInfo info;
  if (column.count_all) {
    // Without a qualifier the first source table stands in; Prepare has already refused a query
    // without source tables.
    column.table = field.TableName.empty() ? q.SourceTables[0].get() : FindTable(field.TableName);
    if (column.table == nullptr) {
      RaiseSelectError("Invalid column name '*' or table correlation name '" + field.TableName +
                       "' specified in source columns");
    }
    info.DataType = kExpTypeInteger;
    info.Size = 4;
  } else {
    BindValueColumn(field, context, column, info, reads_columns);
  }
  // Only a column that reads a field, directly or under an aggregate, has an origin. It uses the
  // real table name, not the alias.
  if (!column.computed && column.table != nullptr && column.field_no != 0) {
    // "Table.Column" built in its own string, which is cut only when longer than an origin.
    std::string& origin = info.Origin;
    origin.reserve(column.table->TableName.size() + 1 + field.ColumnName.size());
    origin.assign(column.table->TableName).push_back('.');
    origin.append(field.ColumnName);
    if (origin.size() > 100) origin = CutUtf8(origin, 100);
  }
  plan_->columns.push_back(std::move(column));
  columns_.push_back(std::move(info));
}

void TSelectRun::BindValueColumn(TResultField& field, const TypeCheckContext& context,
                                 Column& column, TResultColumnInfo& info, bool& reads_columns) {
  TDataQuery& q = query_;
  if (field.Expression == nullptr) {
    RaiseSelectError("Internal error: Column '" + field.ColumnName + "' specified illegally");
  }
  // Must come before the reads below: the check calls bind_column, which gives column tokens their
  // table, field number and type. It may also turn a double-quoted string into a column, so the
  // token's kind is tested only afterwards.
  CheckExpressionTypes(context, field.Expression, nullptr);
  TExpToken* argument = field.Expression;
  if (column.aggregate != kAggNone) argument = argument->GetArgument(0);
  if (argument == nullptr) RaiseSelectError("Internal error: aggregate without argument");
  if (argument->Kind() == kTokenColumn) {
    if (auto* const* table = std::get_if<TSourceTable*>(&argument->SourceTable())) {
      column.table = *table;
    }
    column.field_no = argument->FieldNo();
    if (column.table == nullptr || column.field_no == 0) {
      RaiseSelectError("Invalid column name '" + argument->ColumnName() +
                       "' or table correlation name '" + argument->TableName() +
                       "' specified in source columns");
    }
    if (field.IsExpression) {
      // A double-quoted name that turned out to be a column.
      field.IsExpression = false;
      field.TableName = column.table->Alias;
      field.ColumnName = argument->ColumnName();
      // An alias given in the query stays, and an aggregate gets its generated name later.
      if (field.AutoName && column.aggregate == kAggNone) field.ResultName = argument->ColumnName();
    }
    // A column inside an aggregate does not count, or SUM(Qty) alone would demand a GROUP BY.
    reads_columns = reads_columns || column.aggregate == kAggNone;
  } else {
    column.computed = true;
    // Points into the field's expression tree at the aggregate's argument, not at the aggregate:
    // for SUM(A * B) each row evaluates A * B, and the rows are combined later.
    column.value_tree = argument;
    column.table = field.TableName.empty() ? q.SourceTables[0].get() : FindTable(field.TableName);
    if (column.table == nullptr) {
      RaiseSelectError("Invalid column name '" + field.ColumnName +
                       "' or table correlation name '" + field.TableName +
                       "' specified in source columns");
    }
    if (column.aggregate == kAggNone && HasColumnReference(argument)) reads_columns = true;
  }
  info.DataType = argument->DataType();
  // A result column does not number its own rows, so it drops the auto-increment mark of its
  // source.
  info.SubType = argument->SubType() == kExpSubTypeAutoInc ? 0 : argument->SubType();
  // Strings are clamped to 1 through 251: a declared 400 becomes 251, and 0 becomes 1, which
  // leaves no room for text, so such values are stored as NULL.
  info.Size = argument->DataType() == kExpTypeString
                  ? std::min<int32_t>(std::max(argument->DataSize(), 1), kMaxStringSize)
                  : argument->DataSize();
  info.Decimals = argument->Decimals();
  // The aggregate's type comes before the fixed size. A sum over a small integer first becomes an
  // integer and then takes the integer's size; the other way round it would keep the argument's
  // smaller one.
  ApplyAggregateType(column.aggregate, info);
  if (ExpTypeFixedSize(info.DataType) != 0) info.Size = ExpTypeFixedSize(info.DataType);
  // Byte columns over 250 are refused, unlike strings, which were cut to the limit above.
  if ((info.DataType == kExpTypeBytes || info.DataType == kExpTypeVarBytes) &&
      info.Size > kMaxStringSize - 1) {
    RaiseSelectError("Column expression '" + field.ExpressionText +
                     "' exceeds the maximum allowable field size");
  }
}

void TSelectRun::NameResultColumns() {
  // Names, column by column: earlier columns bear their final names, later ones still their
  // alias or column name.
  std::vector<std::string> names;
  names.reserve(query_.ResultFields.size());
  for (auto& field : query_.ResultFields) names.push_back(field->ResultName);
  for (size_t i = 0; i < plan_->columns.size(); ++i) {
    const Column& column = plan_->columns[i];
    const TResultField& field = *column.field;
    std::string name;
    if (!field.AutoName && !field.ResultName.empty()) {
      name = field.ResultName;
    } else if (column.count_all) {
      name = "Count Of *";
    } else if (column.aggregate != kAggNone) {
      name = AggregatePrefix(column.aggregate) + (column.computed ? "Expr" : field.ColumnName);
    } else {
      name = column.computed ? "Expression" : field.ColumnName;
    }
    // "Running Sum Of OutstandingBalance" has 33 bytes and becomes "ning Sum Of
    // OutstandingBalance", which has 30.
    if (name.size() > kResultNameMax) name = LastBytes(name, kResultNameMax);
    // Looks at later names as well as earlier ones, so the last of several equal names stays bare.
    // With two columns aliased A, the first finds the second's A and becomes A_1; the second then
    // finds only A_1 and stays A.
    auto taken = [&](const std::string& candidate) {
      for (size_t j = 0; j < names.size(); ++j) {
        if (j != i && SameText(names[j], candidate)) return true;
      }
      return false;
    };
    if (taken(name)) {
      // Ends because each n gives a different candidate and the list of names is finite. A 30-byte
      // name keeps its last 28 bytes before "_1".
      for (int n = 1;; ++n) {
        std::string suffix = "_" + std::to_string(n);
        std::string candidate = LastBytes(name, kResultNameMax - suffix.size()) + suffix;
        if (!taken(candidate)) {
          name = candidate;
          break;
        }
      }
    }
    columns_[i].Name = name;
    // The final name replaces the provisional one, so later columns are tested against what this
    // column is really called.
    names[i] = std::move(name);
  }
}

// Runs after BuildResultColumns, since it needs the final names, the result types and the unbound
// copies of the columns. It works on a copy of the condition and leaves the query's own tree as
// written.
void TSelectRun::PrepareHaving() {
  if (!query_.HasHaving || query_.Having == nullptr) return;
  ExpTreeHolder having(CopyExpressionTree(query_.Having));
  // Each aggregate becomes a reference to the result column with the same function over the
  // same argument.
  auto replace = [this](auto& self, TExpToken* node) -> void {
    if (node == nullptr) return;
    uint8_t aggregate = AggregateKindOf(*node);
    // Any other node is walked through both operands and its arguments, so an aggregate is found
    // at any depth, as in SUM(A) > 5 AND COUNT(*) > 1.
    if (aggregate == kAggNone) {
      self(self, node->Left());
      self(self, node->Right());
      for (TExpToken* argument : node->Arguments()) self(self, argument);
      return;
    }
    for (size_t i = 0; i < plan_->columns.size(); ++i) {
      const Column& column = plan_->columns[i];
      const TExpToken* written = column.original.get();
      if (column.aggregate != aggregate || written == nullptr) continue;
      // Compared with the copy taken before binding, because type checking may have changed the
      // field's own tree while this condition is still unbound. The first matching column wins.
      if (!TreesEqual(node->GetArgument(0), written->GetArgument(0))) continue;
      // The node is changed in place, so its parent's link stays valid. Its arguments are freed
      // first and then dropped from the node, which no longer needs them as a column reference.
      for (TExpToken* argument : node->Arguments()) FreeExpressionTree(argument);
      node->ResetArguments(0);
      node->SetKind(kTokenColumn);
      node->SetCode(0);
      node->SetColumnName(columns_[i].Name);
      node->SetTableName("");
      node->SetFieldNo(static_cast<uint16_t>(i + 1));
      return;
    }
    // An aggregate used in HAVING has to be selected too: HAVING SUM(Qty) > 5 fails unless
    // SUM(Qty) is among the result columns.
    RaiseSelectError("Expression in HAVING clause not found in source columns");
  };
  // Replacing comes before the type check, so that each former aggregate is typed as the result
  // column it now names.
  replace(replace, having.get());
  TypeCheckContext context;
  context.error_code = MARL_SQLPARSE;
  context.source_text = "HAVING clause";
  context.bind_function_table = FunctionTableBinder(query_);
  context.wrap_boolean_columns = true;
  context.column_names_in_strings = StringColumnNames::kAlways;
  context.bind_column = [this](TExpToken& token) {
    for (size_t i = 0; i < plan_->columns.size(); ++i) {
      const TResultField& field = *plan_->columns[i].field;
      bool match;
      // A qualified name must match the field's table and column. An unqualified one may also be
      // the result name, which is how an alias or a generated name such as "Sum Of Qty" is
      // reached.
      if (!token.TableName().empty()) {
        match = SameText(field.TableName, token.TableName()) &&
                SameText(field.ColumnName, token.ColumnName());
      } else {
        match = SameText(field.ColumnName, token.ColumnName()) ||
                SameText(columns_[i].Name, token.ColumnName());
      }
      if (!match) continue;
      token.SetFieldNo(static_cast<uint16_t>(i + 1));
      // No source table is set: the field number now counts result columns from 1 and does not
      // refer to a field of a table's record.
      token.SetSourceTable(std::monostate{});
      token.SetDataType(columns_[i].DataType);
      token.SetSubType(columns_[i].SubType);
      token.SetDataSizeOnly(columns_[i].DataType == kExpTypeString
                                ? columns_[i].Size
                                : ExpTypeFixedSize(columns_[i].DataType));
      token.SetDecimals(columns_[i].Decimals);
      return true;
    }
    return false;
  };
  CheckExpressionTypes(context, having.get(), nullptr);
  if (having->DataType() != kExpTypeBoolean) {
    RaiseSelectError("HAVING clause must be a boolean expression");
  }
  // Handed to the plan only after every check has passed; an error raised earlier leaves
  // plan_->having as it was.
  plan_->having = std::move(having);
}

}  // namespace dorvik::marl
