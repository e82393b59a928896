// The forecast window's two reports, built in code on the report layer: "ppRep12Month" ("12 Month
// Report": Letter landscape) over the pipeline "ppTextPipeline", and "ppRepQtr" ("Quarter <n>
// Report": Letter portrait) over "ppQtrTextPipeline"; 6.35 mm margins. Each prints the window's
// figures in its detail band and, below them, a sub-report of the grid's rows under one group
// whose header carries the column titles; the quarter report keeps that group together (it
// starts on the next page rather than break, unless it is taller than a page).
//
// The rows are the grid's cells, in the columns the report feeds give them (forecast_feeds.h):
// position 0 the company, 1 the product, 2 .. 13 the month values, 17 the discount. The report
// reads them from a dataset made of the cells, not from the feed file, so that a "$" inside a
// cell prints as it stands.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/forecast/forecast/figures/forecast_feeds.h"
#include "platform/db/dataset.h"
#include "platform/office/reports/report.h"

namespace dorvik::forecast {

inline constexpr char kTwelveMonthReportName[] = "ppRep12Month";
inline constexpr char kQuarterReportName[] = "ppRepQtr";
inline constexpr char kTwelveMonthPipeline[] = "ppTextPipeline";
inline constexpr char kQuarterPipeline[] = "ppQtrTextPipeline";

// The field of each feed position the reports read ("" for the positions no field names):
// Company, Product, Jan .. Dec, Discount for the twelve-month report; ppCompany, ppProduct,
// ppMonth1 .. ppMonth12, ppDisc for the quarter report.
const std::vector<std::string>& TwelveMonthRowFields();
const std::vector<std::string>& QuarterRowFields();

// An open in-memory dataset with one text field per named position of `fields` and one record
// per row of `rows` (cells beyond a row's end empty).
std::unique_ptr<TDataSet> MakeReportRows(const std::vector<std::string>& fields,
                                         const TCellRows& rows);

// The twelve-month report's layout; the pipeline is the caller's to add.
void BuildTwelveMonthReport(TReport& report);
// The quarter report's layout; the pipeline is the caller's to add.
void BuildQuarterReport(TReport& report);

// What the window puts into the twelve-month report.
struct TTwelveMonthReportValues {
  std::string year, user, region;
  // The funnel's texts as shown: Sales Target, Booked YTD, Booked YTD (%), Booked and Committed,
  // Booked and Committed (%), Amount to Target, Forecast (Commit), Forecast (Upside), Booked And
  // Weighted Forecast, Weighted Forecast, Booked And Weighted Forecast (%).
  std::array<std::string, 11> funnel;
  // The twelve fiscal month titles, in order.
  std::array<std::string, 12> months;
};
void SetTwelveMonthReportValues(TReport& report, const TTwelveMonthReportValues& values);

// What the window puts into the quarter report of quarter `quarter` (1 .. 4).
struct TQuarterReportValues {
  int quarter = 1;
  std::string year, user, region;
  std::string target;  // the quarter's target label as shown
  std::string month;   // the month box's text
  std::string plan, actual, percent, ytd_plan, ytd_actual, ytd_percent;
  // The quarter's three month titles.
  std::array<std::string, 3> months;
};
void SetQuarterReportValues(TReport& report, const TQuarterReportValues& values);

}  // namespace dorvik::forecast
