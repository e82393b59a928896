/*
 * Lays out the plan report in code from one column table. BuildPlanReport sets the page, ties the
 * data source to the body as a pipeline, and then walks the table twice, for the titles in the
 * page header and for the fields in the detail band. Since both walks share the table, a title and
 * its data stay aligned.
 */
#include "client/forecast/plan/rep_plan.h"

#include "platform/office/reports/report_components.h"
#include "platform/rtl/format_settings.h"

namespace dorvik {

namespace {

// The columns of the built-in layout: title, field, left and width in millimetres, whether the
// text grows downwards, whether it is right-aligned.
struct TPlanColumn {
  const char* title;
  const char* field;
  double left, width;
  bool stretch, right;
};
// Each column starts 2 mm after the one before ends, for example 0 + 50 and then 52. The last ends
// at 246 + 20 = 266, within the 266.7 mm that margins of 6.35 mm leave of 279.4.
constexpr TPlanColumn kColumns[] = {
    {"Company", "Company", 0, 50, true, false},
    {"ProjectName", "ProjectName", 52, 40, true, false},
    {"Month", "Month", 94, 14, false, false},
    {"Part Number", "PartNo", 110, 36, true, false},
    {"Product", "Product", 148, 50, true, false},
    {"Qty", "Qty", 200, 16, false, true},
    {"Value", "Value", 218, 26, false, true},
    {"Discount", "Discount", 246, 20, false, true},
};
constexpr double kLetterLong = 279.4;
constexpr double kLetterShort = 215.9;

}  // namespace

void BuildPlanReport(TReport& report, TDataSource& plan) {
  TPageSetup& page = report.Page();
  page.SetPaper(TPaperKind::kLetter);
  // Landscape comes from a custom size with the long side as width, replacing the measures of the
  // Letter paper set before.
  page.paper = TPaperKind::kCustom;
  page.width = kLetterLong;
  page.height = kLetterShort;
  report.SetFormatSettings(DefaultFormatSettings());
  report.AddPipeline("Plan", &plan);
  report.Body().Pipeline = "Plan";

  TReportBand& header = report.AddBand(TBandKind::kPageHeader, "ppHeaderBand1", 20);
  auto& title = header.Add<TReportLabel>("ppPlanTitle", {0, 1, 200, 8});
  title.Caption = "Plan Report for - ";
  title.Font.size = 14;
  title.Font.bold = true;
  int n = 0;
  for (const TPlanColumn& c : kColumns) {
    auto& label =
        header.Add<TReportLabel>("ppLabel" + std::to_string(++n), {c.left, 12, c.width, 5});
    label.Caption = c.title;
    label.Font.bold = true;
    if (c.right) label.Alignment = TReportAlignment::kRight;
  }
  header.Add<TReportLine>("ppLine1", {0, 18, 266, 1});

  TReportBand& detail = report.AddBand(TBandKind::kDetail, "ppDetailBand1", 6);
  // Numbering starts again, so ppLabel3 and ppDBText3 belong to the same column.
  n = 0;
  for (const TPlanColumn& c : kColumns) {
    const std::string name = "ppDBText" + std::to_string(++n);
    // Growing text needs a memo. This branch ignores the right flag, so a column with both flags
    // set would print left-aligned; no column sets both now.
    if (c.stretch) {
      auto& memo = detail.Add<TReportDataMemo>(name, {c.left, 0.5, c.width, 5});
      memo.Field = c.field;
      memo.Stretch = true;
    } else {
      auto& text = detail.Add<TReportDataText>(name, {c.left, 0.5, c.width, 5});
      text.Field = c.field;
      if (c.right) text.Alignment = TReportAlignment::kRight;
    }
  }
}

std::string PlanReportTitle(int year) { return "Sales Plan - " + std::to_string(year); }

}  // namespace dorvik
