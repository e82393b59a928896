// The copy of a sales plan into a private store: the lines (PlanForecast) and the plan totals
// (PlanInfo) of a source are read whole first, then the store's two tables are emptied and
// filled in one engine transaction, so an import never loses the open plan: not when the source
// is the store itself, not when a row fails (everything is rolled back).
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "engine/include/marl/database.h"
#include "platform/db/dataset.h"
#include "platform/db/variant.h"

namespace dorvik::forecast {

// The fields copied, in copy order; every other field of a copied row gets the value of a new
// row of the target table.
inline constexpr std::array<std::string_view, 12> kPlanLineFields = {
    "PlanID", "EnteredBy", "ProjectName", "Date",     "Company", "Product",
    "Qty",    "Value",     "PartNo",      "Discount", "Month",   "ListPrice"};
inline constexpr std::array<std::string_view, 8> kPlanInfoFields = {
    "PlanInfoID", "Year",      "Qtr1Trend",   "Qtr2Trend",
    "Qtr3Trend",  "Qtr4Trend", "AnnualTotal", "EnteredBy"};

// Rows read from a source, each the values of the copied fields in their order.
using TPlanRows = std::vector<std::vector<Variant>>;

// Every row the dataset shows, from its first; with `skip_deleted`, rows whose RecordState is
// "Deleted Record" are left out. The dataset is opened when closed. Errors pass on.
template <std::size_t N>
TPlanRows ReadPlanRows(TDataSet& source, const std::array<std::string_view, N>& fields,
                       bool skip_deleted);

// Replaces the rows of `lines` and `info` (tables of `store`) by the rows read, in one
// transaction of `store`. On any failure everything is rolled back, the tables are read again
// and the error passes on.
void ReplacePlan(marl::TMarlDatabase& store, TDataSet& lines, const TPlanRows& line_rows,
                 TDataSet& info, const TPlanRows& info_rows);

}  // namespace dorvik::forecast
