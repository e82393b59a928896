/*
 * Copies a plan in two steps: ReadPlanRows takes a source's rows into memory, and ReplacePlan then
 * empties the store's two tables and refills them from those rows. Values travel by position, so
 * both steps must use the same field list. Because the rows are held in memory, emptying the
 * tables cannot destroy a source that is the same table.
 */
#include "client/forecast/plan/plan_import.h"

#include <string>

namespace dorvik::forecast {

namespace {

constexpr char kDeletedRecord[] = "Deleted Record";

template <std::size_t N>
void AppendRows(TDataSet& target, const std::array<std::string_view, N>& fields,
                const TPlanRows& rows) {
  std::vector<TField*> targets;
  for (std::string_view name : fields) targets.push_back(&target.FieldByName(std::string(name)));
  for (const std::vector<Variant>& row : rows) {
    target.Append();
    // Each row must hold at least N values in the order of fields; the index is not checked.
    for (std::size_t i = 0; i < N; ++i) targets[i]->SetAsVariant(row[i]);
    target.Post();
  }
}

void DeleteEveryRow(TDataSet& target) {
  target.First();
  while (!target.IsEmpty()) target.Delete();
}

}  // namespace

template <std::size_t N>
TPlanRows ReadPlanRows(TDataSet& source, const std::array<std::string_view, N>& fields,
                       bool skip_deleted) {
  if (!source.Active()) source.Open();
  std::vector<TField*> columns;
  for (std::string_view name : fields) columns.push_back(&source.FieldByName(std::string(name)));
  // A source without a RecordState field leaves state null, and then no row is skipped.
  TField* state = skip_deleted ? source.FindField("RecordState") : nullptr;
  TPlanRows rows;
  for (source.First(); !source.Eof(); source.Next()) {
    if (state != nullptr && state->AsString() == kDeletedRecord) continue;
    std::vector<Variant> row;
    row.reserve(N);
    for (TField* column : columns) row.push_back(column->Value());
    rows.push_back(std::move(row));
  }
  return rows;
}

// The template's body is in this file, so callers elsewhere can link only against the sizes
// instantiated here. A field list that changes its length needs its line changed too.
template TPlanRows ReadPlanRows(TDataSet&, const std::array<std::string_view, 12>&, bool);
template TPlanRows ReadPlanRows(TDataSet&, const std::array<std::string_view, 8>&, bool);

void ReplacePlan(marl::TMarlDatabase& store, TDataSet& lines, const TPlanRows& line_rows,
                 TDataSet& info, const TPlanRows& info_rows) {
  // Every line goes, also those of other years that an open plan window filters out.
  const bool filtered = lines.Filtered();
  struct Refilter {
    TDataSet& lines;
    bool filtered;
    // Runs on every way out, after the commit or rollback. A destructor must not throw, least of
    // all while another error is passing through, so a failure to filter again is swallowed.
    ~Refilter() {
      try {
        if (filtered) lines.SetFiltered(true);
      } catch (const std::exception&) {
      }
    }
  } refilter{lines, filtered};
  lines.SetFiltered(false);
  store.StartTransaction();
  try {
    DeleteEveryRow(lines);
    AppendRows(lines, kPlanLineFields, line_rows);
    DeleteEveryRow(info);
    AppendRows(info, kPlanInfoFields, info_rows);
    store.Commit();
  } catch (...) {
    // A failed Post can leave a half-filled row pending, so edits are dropped before the rollback.
    // Errors here are swallowed so that the rollback still runs.
    for (TDataSet* table : {&lines, &info}) {
      try {
        table->Cancel();
      } catch (const std::exception&) {
      }
    }
    store.Rollback();
    // The datasets may still show rows the rollback has undone, so both are read again. A failure
    // here must not replace the error rethrown below.
    for (TDataSet* table : {&lines, &info}) {
      try {
        table->Refresh();
      } catch (const std::exception&) {
      }
    }
    throw;
  }
  lines.First();
}

}  // namespace dorvik::forecast
