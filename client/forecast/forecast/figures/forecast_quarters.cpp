/*
 * Fills and styles the quarter grids, sets booked values against the plan, and gathers the
 * summary, pie and knowledge-based engine figures. The functions that read items walk the dataset
 * from First to Eof under ControlsHeld, through field references fetched before the loop; the sums
 * land in plain structs that other functions turn into texts, slices or cells. FindMostForecasted
 * also changes the dataset's filter and relies on TFilterKept to put it back. ComputePlanVsActual
 * touches no dataset: it needs the month sums of SumBookedByMonth and a TBookedToDate on which
 * Finish has already run.
 */
#include "client/forecast/forecast/figures/forecast_quarters.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "client/core/base/line_pricing.h"
#include "client/forecast/forecast/figures/forecast_views.h"
#include "client/forecast/forecast/figures/forecast_views_internal.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::forecast {

namespace {

using internal::ControlsHeld;
using internal::Flagged;

// Has to follow directly on the three month columns in use; otherwise SetupQuarterColumns would
// hide one of them or leave an unused one in view.
constexpr int kFirstHiddenColumn = 5;
constexpr char kNoneDefined[] = "None Defined";

// A double as Currency, beyond whose range nothing here goes.
Currency Money(double value) { return Currency::FromDouble(value); }

// d(x): the divisor of a share, 1 in place of an exact 0.
double Divisor(double value) { return value == 0 ? 1 : value; }

// Adds `name` unless it is there already, letter case ignored; `keep_empty` lets an empty
// name in.
void AddOnce(std::vector<std::string>& names, const std::string& name, bool keep_empty) {
  if (name.empty() && !keep_empty) return;
  for (const std::string& known : names) {
    // The spelling met first is the one kept: after "Acme", "ACME" adds nothing.
    if (AnsiSameText(known, name)) return;
  }
  names.push_back(name);
}

// The text is changed while filtering is off; switching it on last applies the new condition in
// one step.
void Refilter(TDataSet& items, const std::string& filter) {
  items.SetFiltered(false);
  items.SetFilter(filter);
  items.SetFiltered(true);
}

// The window's filter joined to `condition` (which begins with " And ").
std::string Joined(const std::string& filter, const std::string& condition) {
  // Without a filter of its own the condition stands alone.
  return filter.empty() ? condition.substr(5) : filter + condition;
}

}  // namespace

// Text and flag are kept separately, because a dataset can carry a filter text while filtering is
// off.
TFilterKept::TFilterKept(TDataSet& items)
    : items_(items), filter_(items.Filter()), filtered_(items.Filtered()) {}

// Runs on every way out of the scope, errors included. An exception leaving a destructor would end
// the program, so an error while restoring is dropped here.
TFilterKept::~TFilterKept() {
  try {
    items_.SetFiltered(false);
    items_.SetFilter(filter_);
    items_.SetFiltered(filtered_);
  } catch (const std::exception&) {
  }
}

TQuarterMonths QuarterMonthNames(const TMonthNames& months, int quarter) {
  // Quarters count from 1 and are not range-checked; `quarter` must be 1 .. 4. Quarter 2 starts at
  // index 3, so a year starting in April gives Jul, Aug, Sep.
  const int first = 3 * (quarter - 1);
  return {months[first], months[first + 1], months[first + 2]};
}

// ==== Quarter grids ==============================================================================

void SetupQuarterColumns(TStringGrid& grid, const TMonthNames& months, int quarter) {
  if (grid.ColCount() != kGridColumns) grid.SetColCount(kGridColumns);
  // The title row has to exist before the titles are written into it.
  if (grid.RowCount() < 1) grid.SetRowCount(1);
  grid.SetCell(0, 0, "Company");
  grid.SetCell(1, 0, "Product");
  const TQuarterMonths names = QuarterMonthNames(months, quarter);
  for (int j = 0; j < 3; ++j) grid.SetCell(kFirstMonthColumn + j, 0, names[j]);
  int col = kStageColumn;
  for (const char* title : internal::kTailTitles) grid.SetCell(col++, 0, title);
  grid.SetColWidth(kPercentOfPlanColumn, internal::kPercentOfPlanWidth);
  grid.SetColWidth(kForecastIdColumn, 1);
  // The unused month columns are put out of view by width, not removed, so the columns behind them
  // keep their indexes.
  for (int hidden = kFirstHiddenColumn; hidden <= kLastMonthColumn; ++hidden) {
    grid.SetColWidth(hidden, -1);
  }
}

void FillQuarterGrid(TDataSet& items, TStringGrid& grid, const TMonthNames& months, int quarter) {
  ControlsHeld held(items);
  // A negative count is taken as 0. The count is only a first size for the grid: the walk below
  // may add rows, and the end of it cuts the unused ones.
  const int shown = std::max(items.RecordCount(), 0);
  if (grid.ColCount() != kGridColumns) grid.SetColCount(kGridColumns);
  grid.SetRowCount(shown + 1);
  grid.ClearCells();
  if (shown == 0) return;
  const TQuarterMonths names = QuarterMonthNames(months, quarter);
  const internal::TItemRowFields fields(items);
  int row = 1;
  for (items.First(); !items.Eof(); items.Next()) {
    const std::string month = fields.month.AsString();
    const auto found = std::find(names.begin(), names.end(), month);
    // Skipped items take no row, so `row` counts the items written and not the items read.
    if (found == names.end() || Flagged(fields.deleted)) continue;
    // Grows the grid when the walk meets more rows than the record count announced.
    if (row >= grid.RowCount()) grid.SetRowCount(row + 1);
    // The month's place in the quarter picks its column: with Jul, Aug, Sep an Aug item goes to
    // kFirstMonthColumn + 1.
    fields.Write(grid, row, kFirstMonthColumn + static_cast<int>(found - names.begin()));
    ++row;
  }
  for (int col = kFirstMonthColumn; col < kFirstMonthColumn + 3; ++col) {
    grid.SetColWidth(col, kQuarterMonthWidth);
  }
  // Trims before the totals are appended, so that they follow the last item directly: 10 records
  // with 4 written leave `row` at 5, the title and four items.
  grid.SetRowCount(row);
  // No item belonged to the quarter: the title row stands alone, without totals.
  if (row == 1) return;
  internal::AppendTotalsRow(grid);
}

void StyleQuarterCell(const TStringGrid& grid, int row, const QColor& background,
                      const QColor& info, TStringCellStyle& style) {
  if (row < grid.FixedRows()) return;
  int stage = 0;
  // A stage cell that holds no whole number is treated as stage 0.
  if (!TryStrToInt(grid.Cell(kStageColumn, row), stage)) stage = 0;
  const QColor text = internal::StageColour(stage);
  if (text.isValid()) {
    style.text = text;
    style.background = background;
  }
  // Tested last, so that the colours of the totals row win over whatever its stage cell gave.
  if (row == grid.RowCount() - 1) {
    style.text = Qt::black;
    style.background = info;
  }
}

// ==== Plan against actual ========================================================================

TCalendarMonthValues SumBookedByMonth(TDataSet& items) {
  ControlsHeld held(items);
  TCalendarMonthValues booked{};
  TField& deleted = items.FieldByName("DeletedItem");
  TField& classification = items.FieldByName("Classification");
  TField& month = items.FieldByName("Month");
  TField& net = items.FieldByName("NetSalesPrice");
  for (items.First(); !items.Eof(); items.Next()) {
    if (Flagged(deleted) || classification.AsString() != "B") continue;
    // The result is indexed by calendar month, Jan at 0, whatever month the fiscal year starts
    // with; ComputePlanVsActual translates by month name. An unknown month text adds nothing.
    const int number = ShortMonthNumber(month.AsString());
    if (number > 0) booked[number - 1] += net.AsCurrency();
  }
  return booked;
}

TPlanVsActual ComputePlanVsActual(double target, const TQuarterTrends& trends, int quarter,
                                  int position, const TMonthNames& months,
                                  const TCalendarMonthValues& booked_by_month,
                                  const TBookedToDate& booked) {
  TPlanVsActual f;
  // Expects `quarter` in 1 .. 4 and `position` in 1 .. 3: quarter 3, position 2 is fiscal month 8,
  // at index 7 of the arrays.
  const int k = 3 * (quarter - 1) + position;  // the fiscal month, 1 .. 12
  // The month's share first, then times the months of the quarter so far.
  const double share = target * trends[quarter - 1] / 3;
  // With a target of 1200 and a trend of 0.25 the monthly share is 100, so position 2 plans 200.
  // The actual beside it is cumulative within the quarter as well, which makes the two comparable.
  f.month_plan = share * position;
  f.month_actual = booked.quarter_to_date[k - 1];
  // A plan of 0 divides by 1, so an actual of 50 gives 5000 instead of an infinite value.
  f.month_percent = f.month_actual.ToDouble() / Divisor(f.month_plan) * 100;
  f.ytd_plan = f.month_plan;
  // Earlier quarters count in full: target 1200 with trends of 0.25 in quarter 3, position 2 gives
  // 200 + 300 + 300 = 800.
  for (int earlier = 0; earlier < quarter - 1; ++earlier) f.ytd_plan += target * trends[earlier];
  auto booked_in = [&](int fiscal_month) {
    const int number = ShortMonthNumber(months[fiscal_month - 1]);
    return number > 0 ? booked_by_month[number - 1] : Currency();
  };
  // The earlier quarters' totals, then the quarter's months by their own sums; the third month
  // of the third and fourth quarters takes its quarter's total too.
  const bool whole_quarter = position == 3 && quarter >= 3;
  // In quarter 3, position 3 adds the totals of quarters 1 to 3 and no single months; position 2
  // adds the totals of quarters 1 and 2, then fiscal months 7 and 8 from the calendar sums.
  const int quarters_before = whole_quarter ? quarter : quarter - 1;
  for (int q = 0; q < quarters_before; ++q) f.ytd_actual += booked.quarter_totals[q];
  if (!whole_quarter) {
    for (int m = 3 * (quarter - 1) + 1; m <= k; ++m) f.ytd_actual += booked_in(m);
  }
  f.ytd_percent = f.ytd_actual.ToDouble() / Divisor(f.ytd_plan) * 100;
  return f;
}

std::string WholeAmountText(double value, const FormatSettings& fs) {
  return MoneyText(Money(value), fs);
}

// 12.25 becomes 122.5, rounds to the even 122 and returns as 12.2; 12.35 becomes 123.5, rounds to
// 124 and returns as 12.4.
std::string DiscountText(double value, const FormatSettings& fs) {
  // To tenths, an exact half to the even neighbour, before the format rounds anything.
  const Currency tenths = Nearest(Money(value) * std::int64_t{10}) / std::int64_t{10};
  return Trim(CurrToStrF(tenths, ffCurrency, 1, fs));
}

// ==== Summaries ==================================================================================

void TSummaryFigures::Add(const std::string& project, const std::string& company,
                          const std::string& description, std::int64_t qty, double discount,
                          std::string_view skip_project) {
  // With >= the last of several items sharing the highest discount supplies the description.
  if (discount >= highest_discount) {
    highest_discount = discount;
    highest_description = description;
  }
  // An empty `skip_project` skips nothing. The name to skip is compared exactly, whereas AddOnce
  // ignores letter case.
  if (skip_project.empty() || project != skip_project) AddOnce(projects, project, false);
  AddOnce(companies, company, false);
  // Unlike projects and companies, one empty description may enter the list.
  AddOnce(descriptions, description, true);
  line_items += qty;
}

void TSummaryFigures::AddToStage(int stage, Currency net) {
  // The four places match the labels and colours of StagePieSlices by index. A stage not listed,
  // such as 30, enters no total, so the four together can be less than the sum of the items.
  switch (stage) {
    case 0:
    case 20:
      stage_totals[0] += net;
      break;
    case 45:
    case 55:
      stage_totals[1] += net;
      break;
    case 75:
      stage_totals[2] += net;
      break;
    case 100:
      stage_totals[3] += net;
      break;
    default:
      break;
  }
}

namespace {

// Walks the items, adding those `take` accepts.
TSummaryFigures SumSummary(TDataSet& items, std::string_view skip_project,
                           const std::function<bool(TDataSet&)>& take, bool stages) {
  ControlsHeld held(items);
  TSummaryFigures figures;
  TField& project = items.FieldByName("ProjectName");
  TField& company = items.FieldByName("Company");
  TField& description = items.FieldByName("Description");
  TField& qty = items.FieldByName("Qty");
  TField& discount = items.FieldByName("DiscPercent");
  TField& net = items.FieldByName("NetSalesPrice");
  TField& stage = items.FieldByName("SalesCycle");
  for (items.First(); !items.Eof(); items.Next()) {
    // `take` reads the current record through fields its caller fetched, so it has to be asked
    // anew after each move.
    if (!take(items)) continue;
    // Without `stages` the stage totals stay as they were created.
    if (stages) figures.AddToStage(stage.AsInteger(), net.AsCurrency());
    figures.Add(project.AsString(), company.AsString(), description.AsString(), qty.AsInteger(),
                discount.AsFloat(), skip_project);
  }
  return figures;
}

}  // namespace

// Items dated exactly `today` still count; later ones and deleted ones do not. The stage totals
// are gathered in the same walk.
TSummaryFigures SumSummaryYtd(TDataSet& items, TDateTime today) {
  TField& deleted = items.FieldByName("DeletedItem");
  TField& date = items.FieldByName("Date");
  return SumSummary(
      items, {}, [&](TDataSet&) { return !Flagged(deleted) && !(date.AsDateTime() > today); },
      true);
}

// A project named as kNoneDefined is kept off the project list, but the item's company,
// description, quantity and discount still count.
TSummaryFigures SumQuarterSummary(TDataSet& items, const TQuarterMonths& months) {
  TField& month = items.FieldByName("Month");
  return SumSummary(
      items, kNoneDefined,
      [&](TDataSet&) {
        const std::string m = month.AsString();
        return std::find(months.begin(), months.end(), m) != months.end();
      },
      false);
}

TMostForecasted FindMostForecasted(TDataSet& items, const std::vector<std::string>& descriptions,
                                   const std::string& condition) {
  // Serves twice: it restores the filter on each return below, and its stored text is the base to
  // which the condition is joined.
  TFilterKept kept(items);
  ControlsHeld held(items);
  // One walk under the condition counts every description at once: a filter per description
  // would read every item once per product (minutes for a public forecast of 2,000 products).
  // Descriptions are matched exactly, as the filter's "=" compares them.
  struct Tally {
    int count = 0;
    Currency value;
  };
  std::unordered_map<std::string, Tally> tallies;
  TMostForecasted most;
  try {
    Refilter(items, Joined(kept.Filter(), condition));
    TField& description = items.FieldByName("Description");
    TField& net = items.FieldByName("NetSalesPrice");
    for (items.First(); !items.Eof(); items.Next()) {
      // An empty description equals no text in a filter.
      if (description.IsNull()) continue;
      Tally& tally = tallies[description.AsString()];
      ++tally.count;
      tally.value += net.AsCurrency();
    }
  } catch (const std::exception&) {
    // An error in the filter or the walk becomes a state for the caller to show, and the tallies
    // gathered so far are dropped.
    most.state = TMostForecasted::TState::kFailed;
    return most;
  }
  const Tally* best = nullptr;
  // Going through the list and not the map makes the result independent of hash order. The map no
  // longer changes here, so the pointer to the best tally stays valid.
  for (const std::string& description : descriptions) {
    const auto found = tallies.find(description);
    if (found == tallies.end()) continue;
    // Strictly greater, so a tie goes to the earlier description: counts 3, 5, 5 choose the
    // second.
    if (best == nullptr || found->second.count > best->count) {
      best = &found->second;
      most.description = description;
    }
  }
  // A description needs at least two items to be shown. A fresh result is returned because `most`
  // may already carry a description.
  if (best == nullptr || best->count <= 1) return TMostForecasted();
  most.value = best->value;
  most.state = TMostForecasted::TState::kShown;
  return most;
}

std::string YtdMostForecastedCondition(TDateTime today, bool engine_dates,
                                       const FormatSettings& fs) {
  // The day has to be spelled for whatever parses the filter: as the engine's literal or in the
  // short date format of `fs`.
  const std::string day = engine_dates ? marl::DateToSqlStr(today) : DateToStr(today, fs);
  // The leading " And " is required: Joined cuts exactly these five characters when there is no
  // filter to join to.
  return " And DeletedItem <> TRUE And Date < " + QuotedStr(day);
}

std::string QuarterMostForecastedCondition(const TQuarterMonths& months) {
  // The brackets keep the three months together, so that the deleted test and the window's filter
  // apply to each of them.
  return " And DeletedItem <> TRUE And (Month = " + QuotedStr(months[0]) +
         " Or Month = " + QuotedStr(months[1]) + " Or Month = " + QuotedStr(months[2]) + ")";
}

std::vector<TPieSlice> StagePieSlices(const std::array<Currency, 4>& stage_totals) {
  static const char* const kLabels[] = {"Sales Lead/Opportunity", "Opportunity/Proposal Stage",
                                        "Forecast Commit", "Booked"};
  static const QColor kColours[] = {Qt::red, QColor(0x00, 0x80, 0x00), Qt::blue,
                                    QColor(0x00, 0x00, 0x80)};
  std::vector<TPieSlice> slices;
  for (int i = 0; i < 4; ++i) {
    // Rounding comes before the zero test, so a total of 0.40 gives no slice.
    const Currency value = Nearest(stage_totals[i]);
    if (value != Currency()) slices.push_back({kLabels[i], value, kColours[i]});
  }
  // Smallest slice first; the stable sort leaves equal values in stage order.
  std::stable_sort(slices.begin(), slices.end(),
                   [](const TPieSlice& a, const TPieSlice& b) { return a.value < b.value; });
  return slices;
}

// ==== Knowledge-based engine =====================================================================

void TKbeFigures::Add(Currency net, TDateTime initial, TDateTime booked,
                      std::string_view classification) {
  // The total takes every item handed in; the other rows are parts of it and may overlap, as a
  // lost item can also be on time.
  total.Add(net);
  const int initial_year = YearOf(initial), booked_year = YearOf(booked);
  const int initial_month = MonthOf(initial), booked_month = MonthOf(booked);
  // An item never booked has no booking month to be on time with.
  if (booked != 0 && initial_year == booked_year && initial_month == booked_month) {
    on_time.Add(net);
  }
  if (classification == "L") lost.Add(net);
  if (classification == "B" && initial_month != booked_month) {
    // Booked after the forecast month counts as out, before it as in: forecast for 10 March and
    // booked on 5 April adds to `out`.
    if (initial < booked) out.Add(net);
    if (initial > booked) in.Add(net);
  }
}

TKbeFigures SumKbe(TDataSet& items, bool need_initial) {
  ControlsHeld held(items);
  TKbeFigures figures;
  TField& initial = items.FieldByName("InitialForecastDate");
  TField& booked = items.FieldByName("BookedOnDate");
  TField& deleted = items.FieldByName("DeletedItem");
  TField& net = items.FieldByName("NetSalesPrice");
  TField& classification = items.FieldByName("Classification");
  // Null becomes 0, the value that Add takes as never booked.
  auto day = [](const TField& field) { return field.IsNull() ? 0.0 : field.AsDateTime(); };
  for (items.First(); !items.Eof(); items.Next()) {
    // With `need_initial`, items lacking a first forecast date are left out of the total as well,
    // and so do not weigh on the percentages.
    if (need_initial && day(initial) == 0) continue;
    if (Flagged(deleted)) continue;
    figures.Add(net.AsCurrency(), day(initial), day(booked), classification.AsString());
  }
  return figures;
}

void SetupKbeGrid(TStringGrid& grid) {
  static const char* const kColumns[] = {"Description", "Value", "Qty", "Value(%)"};
  static const char* const kRows[] = {"Total Sales Forecasted", "Total Sales Forecasted On Time",
                                      "Total Sales Forecasted Then Lost",
                                      "Total Sales Forecasted Out", "Total Sales Forecasted In"};
  // Writes titles only and does not size the grid, which needs four columns and six rows.
  for (int col = 0; col < 4; ++col) grid.SetCell(col, 0, kColumns[col]);
  for (int row = 0; row < 5; ++row) grid.SetCell(0, row + 1, kRows[row]);
}

void WriteKbeGrid(TStringGrid& grid, const TKbeFigures& figures, const FormatSettings& fs) {
  // Same order as the row titles of SetupKbeGrid; a change in one needs the same change in the
  // other.
  const TKbeRow* rows[] = {&figures.total, &figures.on_time, &figures.lost, &figures.out,
                           &figures.in};
  const double divisor = Divisor(figures.total.value.ToDouble());
  for (int i = 0; i < 5; ++i) {
    grid.SetCell(1, i + 1, MoneyText(rows[i]->value, fs));
    grid.SetCell(2, i + 1, std::to_string(rows[i]->count));
    // The total is the base of the percentages, so its own percent cell is not written. With a
    // total of 8000, a lost value of 2000 shows as 25.
    if (i > 0) {
      grid.SetCell(3, i + 1, WholeAmountText(rows[i]->value.ToDouble() / divisor * 100, fs));
    }
  }
}

std::vector<TPieSlice> KbePieSlices(const TKbeFigures& figures) {
  const TPieSlice all[] = {{"On Time", figures.on_time.value, Qt::red},
                           {"Then Lost", figures.lost.value, QColor(0x00, 0x80, 0x00)},
                           {"Out", figures.out.value, Qt::cyan},
                           {"In", figures.in.value, Qt::magenta}};
  std::vector<TPieSlice> slices;
  for (const TPieSlice& slice : all) {
    // Tests the unrounded value, so 0.40 keeps its slice here, and the order stays as listed.
    if (slice.value != Currency()) slices.push_back(slice);
  }
  return slices;
}

}  // namespace dorvik::forecast
