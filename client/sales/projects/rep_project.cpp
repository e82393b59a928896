/*
 * Lays out a one-record report in code. A table of field names and captions drives the detail
 * band: the builder turns each entry into a label and a data text on a row of their own. The data
 * texts find their source by the pipeline's name, so the string "Projects" must stay the same in
 * both places. Title and footer are fixed and take nothing from the table.
 */
#include "client/sales/projects/rep_project.h"

#include "platform/office/reports/report_components.h"
#include "platform/rtl/format_settings.h"

namespace dorvik {

// The size is written here and in the declaration, so a new entry means changing both. Too few
// entries still compile and leave empty rows at the end.
const std::array<TProjectReportField, 24> kProjectReportFields = {{
    {"ProjectName", "Project Name"},
    {"Description", "Description"},
    {"AccountName", "Account Name"},
    {"StartDate", "Start Date"},
    {"CompletionDate", "Completion Date"},
    {"EnteredBy", "Entered By"},
    {"QtyPerYear", "Qty Per Year"},
    {"CustomerProduct", "Customer Product"},
    {"EndApplication", "End Application"},
    {"ProjectType", "Project Type"},
    {"ProjectHQ", "Project HQ"},
    {"Location1", "Location1"},
    {"Location2", "Location2"},
    {"Location3", "Location3"},
    {"Location4", "Location4"},
    {"Location5", "Location5"},
    {"CustomerType", "Customer Type"},
    {"BusinessToDateCat", "Business To Date Category"},
    {"BusinessToDateValue", "Business To Date Value"},
    {"BusinessYTDCat", "Business YTD Category"},
    {"BusinessYTDValue", "Business YTD Value"},
    {"BusinessPotentialCat", "Business Potential Category"},
    {"BusinessPotentialValue", "Business Potential Value"},
    {"Status", "Status"},
}};

void BuildRepProject(TReport& report, TDataSource& projects) {
  report.Page().SetPaper(TPaperKind::kLetter);
  report.SetFormatSettings(DefaultFormatSettings());
  TReportPipeline& pipeline = report.AddPipeline("Projects", &projects);
  pipeline.CurrentRecordOnly = true;

  TReportBand& title = report.AddBand(TBandKind::kTitle, "ppTitleBand1", 16);
  auto& caption = title.Add<TReportLabel>("ppLabelTitle", {0, 2, 203, 10});
  caption.Caption = "Project Report";
  caption.Font.size = 16;
  caption.Font.bold = true;
  caption.Alignment = TReportAlignment::kCenter;

  constexpr double kRow = 7;
  // The height follows the table: 24 rows of 7 plus 4 make 172.
  TReportBand& detail =
      report.AddBand(TBandKind::kDetail, "ppDetailBand1", kRow * kProjectReportFields.size() + 4);
  int row = 0;
  for (const TProjectReportField& f : kProjectReportFields) {
    // The first row lies at 2, the last at 2 + 7 * 23 = 163.
    const double top = 2 + kRow * row;
    // The increment comes after top is computed, so item names count from 1 while rows count from
    // 0.
    const std::string n = std::to_string(++row);
    auto& label = detail.Add<TReportLabel>("ppLabel" + n, {5, top, 65, 5});
    label.Caption = std::string(f.label);
    label.Font.bold = true;
    auto& value = detail.Add<TReportDataText>("ppDBText" + n, {75, top, 125, 5});
    value.Pipeline = "Projects";
    value.Field = std::string(f.field);
  }

  TReportBand& footer = report.AddBand(TBandKind::kPageFooter, "ppFooterBand1", 10);
  footer.Add<TReportLine>("ppLine1", {0, 0, 203, 1});
  footer.Add<TReportSystemVariableItem>("ppSystemVariable1", {0, 2, 40, 5}).Variable =
      TSystemVariable::kDate;
  footer.Add<TReportSystemVariableItem>("ppSystemVariable2", {45, 2, 40, 5}).Variable =
      TSystemVariable::kTime;
  auto& page = footer.Add<TReportSystemVariableItem>("ppSystemVariable3", {150, 2, 53, 5});
  page.Variable = TSystemVariable::kPageNumberText;
  page.Alignment = TReportAlignment::kRight;
}

}  // namespace dorvik
