/*
 * Builds the SELECT texts over several users, runs a client dataset once on a borrowed text, and
 * scans rows for a plan sum or an overdue item. After OpenWithSql the dataset's rows and its SQL
 * text differ until its query is run again.
 */
#include "client/forecast/forecast/figures/forecast_other_views.h"

#include "client/forecast/forecast/figures/forecast_views_internal.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::forecast {

namespace {

constexpr char kOrEnteredBy[] = " OR EnteredBy = ";

}  // namespace

std::string ConsolidatedConditions(const std::vector<std::string>& user_names) {
  std::string conditions;
  // Walks the names backwards: a, b gives 'b' OR EnteredBy = 'a'. Callers need at least one name,
  // as an empty list leaves nothing to compare with.
  for (auto name = user_names.rbegin(); name != user_names.rend(); ++name) {
    if (!conditions.empty()) conditions += kOrEnteredBy;
    conditions += QuotedStr(*name);
  }
  return conditions;
}

std::string ConsolidatedForecastSql(const std::vector<std::string>& user_names) {
  // The brackets hold the OR chain together; AND binds tighter, so without them the later
  // conditions would apply to one name only.
  return "Select * from Forecast Where (EnteredBy = " + ConsolidatedConditions(user_names) + ")" +
         " AND  DeletedItem <> TRUE AND RecordState <> " + "'Deleted Record'" +
         " AND Classification <> 'L'";
}

std::string ConsolidatedPlanSql(const std::vector<std::string>& user_names) {
  return "Select * from PlanForecast Where (EnteredBy = " + ConsolidatedConditions(user_names) +
         ") AND RecordState <> " + "'Deleted Record'";
}

void OpenWithSql(TRelayClientDataSet& dataset, const std::string& sql,
                 const std::function<void()>& before_open) {
  const std::string kept_sql = dataset.SQL();
  // Parameters the other text lacks would lose their values with it.
  const TParams kept_params = dataset.Params();
  // Restoring in a destructor covers errors from Close, SetSQL, before_open and Open alike. The
  // text goes back before the values, which belong to its parameters.
  struct PutBack {
    TRelayClientDataSet& dataset;
    const std::string& sql;
    const TParams& params;
    ~PutBack() {
      dataset.SetSQLKeepingRows(sql);
      dataset.Params().AssignValues(params);
    }
  } put_back{dataset, kept_sql, kept_params};
  dataset.Close();
  dataset.SetSQL(sql);
  if (before_open) before_open();
  dataset.Open();
}

Currency SumPlanValues(TDataSet& plan) {
  internal::ControlsHeld held(plan);
  Currency total;
  TField& value = plan.FieldByName("Value");
  for (plan.First(); !plan.Eof(); plan.Next()) total += value.AsCurrency();
  return total;
}

bool IsOverdue(const TField& date, const TField& classification, TDateTime today) {
  if (date.IsNull()) return false;
  // The comparison is strict, so an item dated exactly `today` is not overdue.
  return date.AsDateTime() < today && classification.AsString() != "B";
}

bool FindOverdueItem(TDataSet& items, TDateTime today) {
  TField& date = items.FieldByName("Date");
  TField& classification = items.FieldByName("Classification");
  // The cursor is part of the result: it stops on the hit, or past the last row when there is
  // none.
  for (items.First(); !items.Eof(); items.Next()) {
    if (IsOverdue(date, classification, today)) return true;
  }
  return false;
}

}  // namespace dorvik::forecast
