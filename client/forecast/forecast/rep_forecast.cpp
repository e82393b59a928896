/*
 * Builds the layouts of two printed reports in code and later fills them with figures. A Build
 * function empties the report and creates blank, named labels plus a sub-report for the rows; the
 * matching Set function then finds those labels by name and writes the texts, so Build must run
 * first and the names must agree on both sides. The rows travel separately: MakeReportRows turns
 * grid cells into a dataset whose field names come from the two field lists, and the columns of
 * the sub-report are bound to the same names. The sub-report refers to its pipeline by name as
 * well.
 */
#include "client/forecast/forecast/rep_forecast.h"

#include "platform/db/memory_dataset.h"
#include "platform/office/reports/report_components.h"
#include "platform/rtl/format_settings.h"

namespace dorvik::forecast {

namespace {

// The sides of a Letter sheet in millimetres (11 x 25.4 and 8.5 x 25.4). Each report takes one as
// its width and the other as its height.
constexpr double kLetterLong = 279.4;
constexpr double kLetterShort = 215.9;
// A cell of a grid is at most a company or description (50 characters) or a figure; the room
// is generous so that nothing a grid shows is cut.
constexpr int kRowFieldSize = 255;
constexpr double kRowFontSize = 8;
// Millimetres. It spaces the funnel rows and is also the height of a printed row, in which a cell
// starts 0.5 down and is 1 shorter, leaving 0.5 free above and below.
constexpr double kLineHeight = 5;

// A fixed caption and the label beside it that receives a value.
struct TCaptionedValue {
  const char* caption;
  // The component name of the label that receives the value, not its text. The Set functions look
  // the label up by this name.
  const char* value;
};

// The twelve-month funnel in the order of TTwelveMonthReportValues::funnel.
constexpr TCaptionedValue kFunnel[] = {
    {"Sales Target", "ppSalesTarget"},
    {"Booked YTD", "ppBookedYTD"},
    {"Booked YTD (%)", "ppBookedYTDPer"},
    {"Booked and Committed", "ppBookedAndCommitted"},
    {"Booked and Committed (%)", "ppBookedAndCommittedPer"},
    {"Amount to Target", "ppAmountToTarget"},
    {"Forecast (Commit)", "ppForecastCommit"},
    {"Forecast (Upside)", "ppForecastUpside"},
    {"Booked And Weighted Forecast", "ppBookedAndWeighted"},
    {"Weighted Forecast", "ppWeightedForecast"},
    {"Booked And Weighted Forecast (%)", "ppBookedAndWeightedPer"},
};
// The funnel rows in the left column; the rest go to the right one.
constexpr int kLeftFunnelRows = 6;

constexpr char kReportNameLabel[] = "ppReportName";

// Returns the new label so that a caller can go on to align it or change its font. An item meant
// to be filled later is created with an empty caption, and its name is then the key for
// SetCaption.
TReportLabel& AddLabel(TReportBand& band, const std::string& name, const std::string& caption,
                       const TRectMm& bounds, bool bold = false) {
  auto& label = band.Add<TReportLabel>(name, bounds);
  label.Caption = caption;
  label.Font.bold = bold;
  return label;
}

// A name that no label carries is skipped without an error, so a label renamed in a Build function
// but not in its Set function simply keeps the caption it was built with.
void SetCaption(TReport& report, const std::string& name, const std::string& caption) {
  if (auto* label = report.Find<TReportLabel>(name)) label->Caption = caption;
}

// The page header with the report's name centred across the page.
void AddNameHeader(TReport& report) {
  TReportBand& header = report.AddBand(TBandKind::kPageHeader, "ppHeaderBand1", 12);
  auto& name =
      AddLabel(header, kReportNameLabel, "", {0, 1, report.Page().PrintableWidth(), 8}, true);
  name.Alignment = TReportAlignment::kCenter;
  name.Font.size = 14;
}

// Year, user, region and print date across the top of the detail band.
void AddWhoAndWhen(TReportBand& detail, double width) {
  // Four equal cells: three captioned values, then the date. On the portrait page, 203.2 mm wide
  // inside its margins, a cell is 50.8: the caption takes 16, the value starts at 17 and is 31.8
  // wide, which leaves 2 mm before the next cell. After the loop `left` stands at 152.4, the start
  // of the date's cell.
  const double quarter = width / 4;
  const TCaptionedValue who[] = {
      {"Year", "ppYear"}, {"Dorvik", "ppUserName"}, {"Region", "ppRegion"}};
  double left = 0;
  int n = 0;
  for (const TCaptionedValue& item : who) {
    AddLabel(detail, "ppLabelWho" + std::to_string(++n), item.caption, {left, 2, 16, kLineHeight},
             true);
    AddLabel(detail, item.value, "", {left + 17, 2, quarter - 19, kLineHeight});
    left += quarter;
  }
  AddLabel(detail, "ppLabelDate", "Date", {left, 2, 12, kLineHeight}, true);
  detail.Add<TReportSystemVariableItem>("ppPrintDate", {left + 13, 2, quarter - 13, kLineHeight});
}

// The sub-report of the rows: one group over every row (no break field: the header prints once,
// before the first row) whose header holds the column titles.
TReportSubReport& AddRowsSubReport(TReportBand& detail, const std::string& name,
                                   const std::string& pipeline, double top, double width) {
  auto& sub = detail.Add<TReportSubReport>(name, {0, top, width, 10});
  sub.Body.Pipeline = pipeline;
  // AddRowColumn and AddTitleLine reach the titles through Groups.front() and the values through
  // Body.Detail, so the group with its header and the detail band must both exist before a column
  // is added.
  auto group = std::make_unique<TReportGroup>();
  group->Name = name + "Group";
  group->Header = std::make_unique<TReportBand>(TBandKind::kGroupHeader);
  group->Header->Name = name + "GroupHeader";
  group->Header->Height = 7;
  group->Footer = std::make_unique<TReportBand>(TBandKind::kGroupFooter);
  group->Footer->Name = name + "GroupFooter";
  group->Footer->Height = 0;
  sub.Body.Groups.push_back(std::move(group));
  sub.Body.Detail = std::make_unique<TReportBand>(TBandKind::kDetail);
  sub.Body.Detail->Name = name + "Detail";
  sub.Body.Detail->Height = kLineHeight;
  return sub;
}

// A column of the rows: its title in the group header and its value in the detail band.
void AddRowColumn(TReportSubReport& sub, const std::string& title_name, const std::string& title,
                  const std::string& value_name, const std::string& field, double left,
                  double width, bool memo, bool stretch) {
  TReportBand& header = *sub.Body.Groups.front()->Header;
  auto& label = AddLabel(header, title_name, title, {left, 1, width, kLineHeight}, true);
  label.Font.size = kRowFontSize;
  // Figures are right-aligned in both title and value, so that a title stands over the digits of
  // its column; memo columns keep the default alignment in both.
  if (!memo) label.Alignment = TReportAlignment::kRight;
  TReportBand& detail = *sub.Body.Detail;
  // `stretch` counts for memo columns alone; for a figure it is ignored.
  if (memo) {
    auto& text = detail.Add<TReportDataMemo>(value_name, {left, 0.5, width, kLineHeight - 1});
    text.Field = field;
    text.Stretch = stretch;
    text.Font.size = kRowFontSize;
  } else {
    auto& text = detail.Add<TReportDataText>(value_name, {left, 0.5, width, kLineHeight - 1});
    text.Field = field;
    text.Alignment = TReportAlignment::kRight;
    text.Font.size = kRowFontSize;
  }
}

// At 6 mm the line starts just where the titles end (top 1, height 5) and still fits into the
// header's 7 mm.
void AddTitleLine(TReportSubReport& sub, double width) {
  sub.Body.Groups.front()->Header->Add<TReportLine>(sub.Name + "TitleLine", {0, 6, width, 1});
}

}  // namespace

// ==== Rows ======================================================================================

const std::vector<std::string>& TwelveMonthRowFields() {
  static const std::vector<std::string> fields = {
      "Company", "Product", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
      "Aug",     "Sep",     "Oct", "Nov", "Dec", "",    "",    "",    "Discount"};
  return fields;
}

const std::vector<std::string>& QuarterRowFields() {
  // Filled once, on the first call. The two names and twelve months take positions 0 to 13, the
  // three blanks hold 14 to 16, and the discount thereby lands on 17, where the feed has it;
  // dropping a blank would shift it onto another cell.
  static const std::vector<std::string> fields = [] {
    std::vector<std::string> names = {"ppCompany", "ppProduct"};
    for (int m = 1; m <= 12; ++m) names.push_back("ppMonth" + std::to_string(m));
    names.insert(names.end(), {"", "", "", "ppDisc"});
    return names;
  }();
  return fields;
}

// Cells are matched to fields by position, not by name. A row of 14 cells fills positions 0 to 13
// and leaves the discount unset, while cells past the last field are ignored. No rows give an open
// dataset without records. The caller owns the result.
std::unique_ptr<TDataSet> MakeReportRows(const std::vector<std::string>& fields,
                                         const TCellRows& rows) {
  auto dataset = std::make_unique<TMemoryDataSet>();
  for (const std::string& field : fields) {
    if (!field.empty()) dataset->AddColumn(field, ftString, kRowFieldSize);
  }
  dataset->Open();
  for (const auto& cells : rows) {
    dataset->Append();
    for (std::size_t position = 0; position < fields.size(); ++position) {
      if (fields[position].empty() || position >= cells.size()) continue;
      dataset->FieldByName(fields[position]).SetAsString(cells[position]);
    }
    dataset->Post();
  }
  // Appending leaves the last record current; the reader is handed the dataset at the first one.
  dataset->First();
  return dataset;
}

// ==== Twelve months =============================================================================

void BuildTwelveMonthReport(TReport& report) {
  report.ClearLayout();
  TPageSetup& page = report.Page();
  page.SetPaper(TPaperKind::kLetter);
  // Landscape comes from a custom page with Letter's long side as its width. The size has to be
  // set before PrintableWidth is read below, because the header, the funnel columns and the
  // sub-report are all laid out from that width.
  page.paper = TPaperKind::kCustom;
  page.width = kLetterLong;
  page.height = kLetterShort;
  report.SetFormatSettings(DefaultFormatSettings());
  const double width = page.PrintableWidth();
  AddNameHeader(report);

  TReportBand& detail = report.AddBand(TBandKind::kDetail, "ppDetailBand1", 50);
  AddWhoAndWhen(detail, width);
  int n = 0;
  for (const TCaptionedValue& item : kFunnel) {
    // Entries 0 to 5 go down the left half and 6 to 10 start again at the top of the right half.
    // Entry 7, for example, gets y = 10 + (7 - 6) * 5 = 15. Position must be worked out before `n`
    // is incremented for the label's name, which counts from 1.
    const bool left = n < kLeftFunnelRows;
    const double x = left ? 0 : width / 2;
    const double y = 10 + (left ? n : n - kLeftFunnelRows) * kLineHeight;
    AddLabel(detail, "ppLabelFunnel" + std::to_string(++n), item.caption, {x, y, 62, kLineHeight},
             true);
    AddLabel(detail, item.value, "", {x + 64, y, 34, kLineHeight}).Alignment =
        TReportAlignment::kRight;
  }

  // Below the taller left column: 10 + 6 * 5 + 3 = 43 mm.
  const double top = 10 + kLeftFunnelRows * kLineHeight + 3;
  TReportSubReport& sub =
      AddRowsSubReport(detail, "ppSubRep12Month", kTwelveMonthPipeline, top, width);
  AddRowColumn(sub, "ppTitleCompany", "Company", "ppCompanyMemo", "Company", 0, 40, true, false);
  AddRowColumn(sub, "ppTitleProduct", "Product", "ppProductMemo", "Product", 41, 52, true, true);
  const std::vector<std::string>& fields = TwelveMonthRowFields();
  constexpr double kMonthLeft = 94, kMonthWidth = 12.5, kMonthStep = 13;
  for (int m = 0; m < 12; ++m) {
    // The title stays blank until the values are set, since it depends on the fiscal year. The
    // field is chosen by position: "Jan" feeds the first month column whatever title that column
    // gets.
    AddRowColumn(sub, "ppTitleMonth" + std::to_string(m + 1), "",
                 "ppDBTextMonth" + std::to_string(m + 1), fields[2 + m],
                 kMonthLeft + m * kMonthStep, kMonthWidth, false, false);
  }
  // Starts at 94 + 12 * 13 + 1 = 251 and ends at 266, just inside the 266.7 mm between the
  // margins; widening a month column pushes it off the page.
  AddRowColumn(sub, "ppTitleDisc", "Disc (%)", "ppDBTextDisc", "Discount",
               kMonthLeft + 12 * kMonthStep + 1, 15, false, false);
  AddTitleLine(sub, width);
}

void SetTwelveMonthReportValues(TReport& report, const TTwelveMonthReportValues& values) {
  SetCaption(report, kReportNameLabel, "12 Month Report");
  SetCaption(report, "ppYear", values.year);
  SetCaption(report, "ppUserName", values.user);
  SetCaption(report, "ppRegion", values.region);
  // Pairs texts and labels by index, so the array must keep kFunnel's order and be no longer than
  // it.
  for (std::size_t i = 0; i < values.funnel.size(); ++i) {
    SetCaption(report, kFunnel[i].value, values.funnel[i]);
  }
  for (int m = 0; m < 12; ++m) {
    SetCaption(report, "ppTitleMonth" + std::to_string(m + 1), values.months[m]);
  }
}

// ==== Quarters ==================================================================================

void BuildQuarterReport(TReport& report) {
  report.ClearLayout();
  report.Page().SetPaper(TPaperKind::kLetter);
  report.Page().width = kLetterShort;
  report.Page().height = kLetterLong;
  report.SetFormatSettings(DefaultFormatSettings());
  const double width = report.Page().PrintableWidth();
  AddNameHeader(report);

  TReportBand& detail = report.AddBand(TBandKind::kDetail, "ppDetailBand1", 50);
  AddWhoAndWhen(detail, width);
  AddLabel(detail, "ppTargetLine", "Sales Target - ", {0, 10, 120, kLineHeight}, true);
  constexpr double kValueLeft = 60, kValueWidth = 32, kValueStep = 36;
  const char* titles[] = {"Plan", "Actual", "%"};
  for (int i = 0; i < 3; ++i) {
    // The "%" column's label is named ppLabelPercent, keeping the sign out of the component name.
    AddLabel(detail, std::string("ppLabel") + (i == 2 ? "Percent" : titles[i]), titles[i],
             {kValueLeft + i * kValueStep, 17, kValueWidth, kLineHeight}, true)
        .Alignment = TReportAlignment::kRight;
  }
  struct TLine {
    const char* first;
    std::array<const char*, 3> values;
  };
  // One line for the chosen month and one for the year to date, at 23 and 29 mm. The loop creates
  // all their labels blank; the year-to-date caption never changes and is therefore set once,
  // right after it.
  const TLine lines[] = {{"ppMonthName", {"ppPlan", "ppActual", "ppPercent"}},
                         {"ppLabelYTD", {"ppYTDPlan", "ppYTDActual", "ppYTDPercent"}}};
  double y = 23;
  for (const TLine& line : lines) {
    AddLabel(detail, line.first, "", {0, y, 55, kLineHeight}, true);
    for (int i = 0; i < 3; ++i) {
      AddLabel(detail, line.values[i], "",
               {kValueLeft + i * kValueStep, y, kValueWidth, kLineHeight})
          .Alignment = TReportAlignment::kRight;
    }
    y += kLineHeight + 1;
  }
  SetCaption(report, "ppLabelYTD", "YTD Values");

  TReportSubReport& sub = AddRowsSubReport(detail, "ppSubRepQtr", kQuarterPipeline, y + 4, width);
  // A quarter's rows are read together: they start on the next page rather than break.
  sub.Body.Groups.front()->KeepTogether = true;
  AddRowColumn(sub, "ppTitleCompany", "Company", "ppCompanyMemo", "ppCompany", 0, 55, true, false);
  AddRowColumn(sub, "ppTitleProduct", "Product", "ppProductMemo", "ppProduct", 56, 70, true, true);
  constexpr double kMonthLeft = 128, kMonthWidth = 19, kMonthStep = 20;
  for (int m = 0; m < 3; ++m) {
    // Month and discount columns are built with neither title nor field; SetQuarterReportValues
    // supplies both, so it has to run before the rows can show these figures.
    AddRowColumn(sub, "ppTitleMonth" + std::to_string(m + 1), "",
                 "ppDBTextMonth" + std::to_string(m + 1), "", kMonthLeft + m * kMonthStep,
                 kMonthWidth, false, false);
  }
  AddRowColumn(sub, "ppTitleDisc", "", "ppDBTextDisc", "", kMonthLeft + 3 * kMonthStep, 15, false,
               false);
  AddTitleLine(sub, width);
}

void SetQuarterReportValues(TReport& report, const TQuarterReportValues& values) {
  // The quarter number goes into this title and nowhere else; choosing the right months and
  // figures is up to the caller.
  SetCaption(report, kReportNameLabel, "Quarter " + std::to_string(values.quarter) + " Report");
  SetCaption(report, "ppYear", values.year);
  SetCaption(report, "ppUserName", values.user);
  SetCaption(report, "ppRegion", values.region);
  // The whole caption is replaced, so the fixed prefix from the layout is repeated here.
  SetCaption(report, "ppTargetLine", "Sales Target - " + values.target);
  SetCaption(report, "ppMonthName", values.month);
  SetCaption(report, "ppPlan", values.plan);
  SetCaption(report, "ppActual", values.actual);
  SetCaption(report, "ppPercent", values.percent);
  SetCaption(report, "ppYTDPlan", values.ytd_plan);
  SetCaption(report, "ppYTDActual", values.ytd_actual);
  SetCaption(report, "ppYTDPercent", values.ytd_percent);
  for (int m = 0; m < 3; ++m) {
    SetCaption(report, "ppTitleMonth" + std::to_string(m + 1), values.months[m]);
    // The quarter's months are the rows' first three month positions whatever the quarter.
    if (auto* text = report.Find<TReportDataText>("ppDBTextMonth" + std::to_string(m + 1))) {
      text->Field = "ppMonth" + std::to_string(m + 1);
    }
  }
  if (auto* disc = report.Find<TReportDataText>("ppDBTextDisc")) disc->Field = "ppDisc";
  SetCaption(report, "ppTitleDisc", "Disc");
}

}  // namespace dorvik::forecast
