// SELECT union: the blocks of a UNION chain prepared and run in order, their rows appended to the
// master block's (duplicates removed unless UNION ALL), and a whole statement run.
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

// The values are copied out of part, so part can be destroyed afterwards. Each new row has the
// width of this block: a source row that is too short leaves the remaining values at their
// defaults.
void TSelectRun::AppendUnionRows(TSelectRun& part) {
  TSqlRow row;
  for (const TSqlRowSet::Row source : part.rows_) {
    row.assign(columns_.size(), TSqlValue{});
    for (size_t i = 0; i < columns_.size() && i < source.size(); ++i) {
      const TSqlValueRef value = source[i];
      row[i].IsNull = value.IsNull;
      row[i].Data.assign(value.Data.begin(), value.Data.end());
      // The chain check compares column types but not sizes, so a longer text from the other block
      // is cut here to fit. Size counts a terminator: a Size of 11 keeps at most 10 bytes, and a
      // Size of 0 gives 0 rather than a negative number turned into a huge size_t.
      if (columns_[i].DataType == kExpTypeString && !row[i].IsNull) {
        std::string text(row[i].Data.begin(), row[i].Data.end());
        text = CutUtf8(text, static_cast<size_t>(std::max(columns_[i].Size - 1, 0)));
        row[i].Data.assign(text.begin(), text.end());
      }
    }
    rows_.Append(row);
  }
  // This runs after the cut above, so texts that differed only beyond the column's width count as
  // they are now stored.
  if (!query_.UnionAll) RemoveDuplicates();
}

namespace {

// A result column as written: its expression text, else its (qualified) column name.
std::string ColumnText(const TResultField& field) {
  if (!field.ExpressionText.empty()) return field.ExpressionText;
  return field.TableName.empty() ? field.ColumnName : field.TableName + "." + field.ColumnName;
}

}  // namespace

std::vector<std::unique_ptr<TSelectRun>> PrepareSelectChain(TDataQuery& master) {
  std::vector<std::unique_ptr<TSelectRun>> runs;
  for (TDataQuery* query = &master; query != nullptr;
       query = query->HasUnion ? query->UnionNext : nullptr) {
    runs.push_back(std::make_unique<TSelectRun>(*query));
    runs.back()->Prepare();
  }
  // Comparing neighbours is enough: if each block agrees with the one before it, all agree with
  // the first. Writing i + 1 < size also keeps an empty or single-block chain out of the loop.
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    const TSelectRun& run = *runs[i];
    const TSelectRun& part = *runs[i + 1];
    TDataQuery* query = &master;
    // The UNION kind and the column texts are kept in the query blocks, so the block of runs[i] is
    // reached by taking i steps from master.
    for (size_t k = 0; k < i; ++k) query = query->UnionNext;
    const std::string kind = query->UnionAll ? "UNION ALL" : "UNION";
    if (run.Columns().size() != part.Columns().size()) {
      RaiseSelectError("The number of columns  in the " + kind +
                       " query must match the  number of columns in the master query");
    }
    for (size_t c = 0; c < run.Columns().size(); ++c) {
      if (run.Columns()[c].DataType != part.Columns()[c].DataType) {
        RaiseSelectError("Type mismatch between column expression '" +
                         ColumnText(*query->UnionNext->ResultFields[c]) + "' in the " + kind +
                         " query and column expression '" + ColumnText(*query->ResultFields[c]) +
                         "' in the master query");
      }
    }
  }
  return runs;
}

// Requires at least one run, already prepared. Merging goes from the last block back to the first,
// each block taking in the merged rows of its successor under its own UnionAll flag. For A UNION B
// UNION ALL C, B first takes the rows of C with duplicates kept, then A takes that result and
// removes duplicates.
void ExecuteSelectChain(std::vector<std::unique_ptr<TSelectRun>>& runs) {
  for (auto& run : runs) run->Execute();
  for (size_t i = runs.size(); i-- > 1;) runs[i - 1]->AppendUnionRows(*runs[i]);
  // Appended rows stand behind the first block's own, so its order has to be made again over the
  // merged rows.
  if (runs.size() > 1) runs[0]->SortResult();
  if (runs[0]->HasTargetTable()) runs[0]->ResultCursor();
}

std::unique_ptr<TSelectRun> RunSelectStatement(TDataQuery& master,
                                               const TSelectProgressHandler& progress) {
  std::vector<std::unique_ptr<TSelectRun>> runs = PrepareSelectChain(master);
  for (auto& run : runs) run->SetProgressHandler(progress);
  ExecuteSelectChain(runs);
  // Only the first run is handed out, as it now holds the rows of the whole chain; the others are
  // destroyed on return.
  return std::move(runs[0]);
}

}  // namespace dorvik::marl
