// The sales meetings window: the three lists by employee, region and report type, the shared
// sort direction, taking records out of the meetings, and the meeting reports designed and
// previewed from their templates.
#include <gmock/gmock.h>

#include <filesystem>
#include <set>

#include "client/core/base/cde_definitions.h"
#include "client/sales/opportunities/dlg_opportunity_report_selection.h"
#include "client/sales/opportunities/frm_sales_meeting2.h"
#include "client/sales/opportunities/tests/opportunities_fixture.h"
#include "platform/office/reports/report.h"
#include "platform/office/reports/report_components.h"
#include "platform/office/reports/report_designer.h"
#include "platform/office/reports/report_preview.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Used both for the renamed account and for forecast item F-1, so the two texts match exactly. F-2
// carries "Oneill Foods", which differs and belongs to no renamed account.
constexpr char kONeill[] = "O'Neill Foods";

// Adds meeting records and short cuts for the window to the opportunities fixture.
// StartWithMeetingRecords comes first, then OpenMeetings; the Choose methods set one filter and
// reload, and Listed turns the current list into a set of keys to compare.
class SalesMeetingsTest : public OpportunitiesTest {
 protected:
  // The opportunities A..G (the demo's own taken out), two projects sent to meetings, account 1
  // renamed with an apostrophe and two forecast items sent to the weekly report, one of them of
  // that account.
  void StartWithMeetingRecords() {
    Start("Ada", "Lovelace", [this] {
      const std::string user = "Anna Berg";
      marl::TMarlTable demo;
      demo.SetTableName(Tables() + "Opportunities");
      // Emptied before Seed, so the expected key sets can be exact and no demo record slips into a
      // list.
      demo.EmptyTable();
      // The records differ by the rule they test: B and H are won, C is lost, E names no report
      // type, F is "Not Assigned" and G was entered by someone else. A and D are the plain ones,
      // with D visited later.
      Seed({{.id = "A",
             .account = 1,
             .entered_by = user,
             .report_type = "Weekly/",
             .last_visit = "2026-01-10"},
            {.id = "B",
             .account = 2,
             .entered_by = user,
             .report_type = "Weekly/Sales Meeting/",
             .won = true},
            {.id = "C", .account = 1, .entered_by = user, .report_type = "Monthly/", .lost = true},
            {.id = "D",
             .account = 5,
             .entered_by = user,
             .report_type = "Monthly/",
             .last_visit = "2026-02-10"},
            {.id = "E", .account = 1, .entered_by = user},
            {.id = "F", .account = 1, .entered_by = user, .report_type = "Not Assigned"},
            {.id = "G", .account = 9, .entered_by = "Daniel Frost", .report_type = "Weekly/"},
            {.id = "H", .account = 13, .entered_by = user, .report_type = "Weekly/", .won = true}});
      marl::TMarlTable accounts;
      accounts.SetTableName(Tables() + "Accounts");
      accounts.Open();
      ASSERT_TRUE(
          accounts.Locate("AccountName", Variant(std::string(setup::kSampleAccountNames[0])), 0));
      accounts.Edit();
      accounts.FieldByName("AccountName").SetAsString(kONeill);
      accounts.Post();
      marl::TMarlTable projects;
      projects.SetTableName(Tables() + "Projects");
      projects.Open();
      // Fleet Telematics goes to one report and Press Automation to two, which is what makes the
      // preview test ask for the report with the second project.
      for (const auto& [name, type] : {std::pair{"Fleet Telematics", "Weekly/"},
                                       std::pair{"Press Automation", "Monthly/Sales Meeting/"}}) {
        ASSERT_TRUE(projects.Locate("ProjectName", Variant(std::string(name)), 0));
        projects.Edit();
        projects.FieldByName("ReportType").SetAsString(type);
        projects.Post();
      }
      marl::TMarlTable forecast;
      forecast.SetTableName(Tables() + "Forecast");
      forecast.Open();
      // Both pairs deduce to the same type although the texts differ in length, because
      // std::pair's deduction turns the arrays into pointers; the braced list needs equal types.
      for (const auto& [id, company] :
           {std::pair{"F-1", kONeill}, std::pair{"F-2", "Oneill Foods"}}) {
        forecast.Insert();
        forecast.FieldByName("ForecastID").SetAsString(id);
        forecast.FieldByName("EnteredBy").SetAsString(user);
        forecast.FieldByName("Date").SetAsDateTime(EncodeDate(2026, 3, 1));
        forecast.FieldByName("Company").SetAsString(company);
        forecast.FieldByName("Description").SetAsString("Trackers");
        forecast.FieldByName("Qty").SetAsInteger(3);
        forecast.FieldByName("ReportType").SetAsString("Weekly/");
        forecast.FieldByName("DeletedItem").SetAsBoolean(false);
        forecast.FieldByName("RecordState").SetAsString("");
        forecast.Post();
      }
    });
  }

  // Opens the window through its action, as the menu would, and finds it by class name. EXPECT is
  // used because an ASSERT can only stand in a function that returns void.
  TfrmSalesMeeting2& OpenMeetings() {
    window_->actSalesMeeting->Execute();
    TApplication::ProcessMessages();
    auto* window = dynamic_cast<TfrmSalesMeeting2*>(FindFormOfClass("TfrmSalesMeeting2"));
    EXPECT_NE(window, nullptr);
    return *window;
  }

  // The listed keys (each once).
  std::set<std::string> Listed(TfrmSalesMeeting2& w, const char* key) {
    // A set makes the comparison independent of sort order, so tests about order read the first
    // row themselves.
    std::set<std::string> keys;
    TRelayClientDataSet& list = w.qryMeetingList;
    // Walks the window's own list and leaves it at the end, so callers go to First or Locate a row
    // before they read or act on a current record.
    for (list.First(); !list.Eof(); list.Next()) keys.insert(list.FieldByName(key).AsString());
    return keys;
  }

  // Sets the box and then calls its handler directly, so the list has been reloaded for the new
  // type when this returns.
  void ChooseType(TfrmSalesMeeting2& w, const char* type) {
    w.cboReportType->setCurrentText(type);
    w.cboReportTypeChange();
  }
  void ChooseRegion(TfrmSalesMeeting2& w, const char* region) {
    w.cboRegion->SetKeyValue(Variant(std::string(region)));
    w.cboRegionClick();
  }
};

using Keys = std::set<std::string>;

// Goes through the opportunities, projects and forecasts tabs with the three filters. Choosing one
// filter clears the others, so each expected set depends on the last choice alone.
TEST_F(SalesMeetingsTest, TheListsFollowOneFilterAtATime) {
  StartWithMeetingRecords();
  TfrmSalesMeeting2& w = OpenMeetings();
  EXPECT_EQ(w.Caption(), "Sales Meetings");
  // indexOf gives -1 for a page that is not in the tab control, so the page object still exists
  // but is not offered.
  EXPECT_EQ(w.BasePgeCtrl->indexOf(w.BaseTsSummary), -1) << "no Summary tab";
  EXPECT_EQ(w.cboEmployee->Text(), "Anna Berg");
  EXPECT_EQ(w.qryMeetingList.SQL(),
            "Select LastVisit,AccountName,QuotedPriceValue,ExpPriceValue,OpportunityID,ReportType "
            "From Opportunities Where EnteredBy = 'Anna Berg' AND RecordState <> 'Deleted Record' "
            "AND LostOpportunity <> TRUE And WonOpportunity <> TRUE AND ReportType <> '' AND "
            "ReportType <> 'Not Assigned' Order By LastVisit Descending");
  // Of the seeds, G falls out by name, B and H as won, C as lost, and E and F for want of a report
  // type.
  EXPECT_EQ(Listed(w, "OpportunityID"), (Keys{"A", "D"}));
  w.qryMeetingList.First();
  // D was visited on 10 February 2026 and A on 10 January, so the descending order puts D on top.
  EXPECT_EQ(w.qryMeetingList.FieldByName("OpportunityID").AsString(), "D") << "latest visit first";
  EXPECT_EQ(w.grdOpportunities->Columns().Find("LastVisit")->Title, "Last Visit");

  struct Case {
    const char* type;
    Keys keys;
  };
  // Won opportunities stay in the lists by report type.
  for (const Case& c :
       {Case{"Weekly", {"A", "B", "G", "H"}}, Case{"Monthly", {"D"}}, Case{"Sales Meeting", {"B"}},
        Case{"View All", {"A", "B", "D", "G", "H"}}}) {
    // A type matches as part of the stored text: B holds "Weekly/Sales Meeting/" and so appears
    // under both. C is monthly but lost, which leaves D alone there. View All is the eight seeds
    // without C, E and F.
    ChooseType(w, c.type);
    EXPECT_EQ(Listed(w, "OpportunityID"), c.keys) << c.type;
    EXPECT_EQ(w.cboEmployee->Text(), "") << "the other filters are cleared";
  }
  // Choosing a region empties the report type box, and won records drop out again, unlike in the
  // lists by type.
  ChooseRegion(w, "North");
  EXPECT_EQ(w.Filter.kind, TMeetingFilterKind::kRegion);
  EXPECT_EQ(w.cboReportType->currentIndex(), -1);
  EXPECT_EQ(Listed(w, "OpportunityID"), (Keys{"A", "D", "G"})) << "H is won";

  // Projects: by region and by type.
  w.PageControl1->setCurrentWidget(w.tsProjects);
  // The three tabs share one list, so the grid of the chosen tab is connected to it and the
  // opportunities grid is let go; its columns would not fit a list of projects.
  EXPECT_EQ(w.grdProjects->DataSource(), &w.dsMeetingList);
  EXPECT_EQ(w.grdOpportunities->DataSource(), nullptr);
  ChooseRegion(w, "South");
  EXPECT_EQ(Listed(w, "ProjectName"), (Keys{"Fleet Telematics"}));
  ChooseType(w, "Sales Meeting");
  EXPECT_EQ(Listed(w, "ProjectName"), (Keys{"Press Automation"}));
  ChooseType(w, "View All");
  EXPECT_EQ(Listed(w, "ProjectName"), (Keys{"Fleet Telematics", "Press Automation"}));

  // Forecast items: the region matches the account's name, apostrophe and all.
  w.PageControl1->setCurrentWidget(w.tsForecasts);
  ChooseRegion(w, "North");
  // F-2 is missing because its company lacks the apostrophe and matches no account in the region.
  // The type filter below does not look at accounts and finds both.
  EXPECT_EQ(Listed(w, "ForecastID"), (Keys{"F-1"}));
  ChooseType(w, "Weekly");
  EXPECT_EQ(Listed(w, "ForecastID"), (Keys{"F-1", "F-2"}));
  w.cboEmployee->SetKeyValue(Variant(std::string("Anna Berg")));
  w.cboEmployeeClick();
  EXPECT_EQ(Listed(w, "ForecastID"), (Keys{"F-1", "F-2"}));
  // In personal mode every full name stands for the one user.
  w.cboEmployee->SetKeyValue(Variant(std::string("Lena Dahl")));
  w.cboEmployeeClick();
  EXPECT_EQ(Listed(w, "ForecastID"), (Keys{"F-1", "F-2"}));

  // One sort direction for the three grids.
  w.PageControl1->setCurrentWidget(w.tsOpportunities);
  ChooseType(w, "View All");
  // Loading a list does not touch the direction. It starts as false, and each title click flips it
  // and then sorts.
  EXPECT_FALSE(w.SortDescending);
  w.GridTitleClick(*w.grdOpportunities, *w.grdOpportunities->Columns().Find("AccountName"));
  EXPECT_TRUE(w.SortDescending);
  w.qryMeetingList.First();
  // The first click turned the direction to descending, so the name last in the alphabet comes
  // first.
  EXPECT_EQ(w.qryMeetingList.FieldByName("AccountName").AsString(), "Cedar Point Hotels");
  w.PageControl1->setCurrentWidget(w.tsProjects);
  // The click on another grid flips the same flag back, so this list sorts ascending and Fleet
  // Telematics comes before Press Automation.
  w.GridTitleClick(*w.grdProjects, *w.grdProjects->Columns().Find("ProjectName"));
  EXPECT_FALSE(w.SortDescending);
  w.qryMeetingList.First();
  EXPECT_EQ(w.qryMeetingList.FieldByName("ProjectName").AsString(), "Fleet Telematics");
}

// DeleteRecord does not delete: after a Yes it sets the record's ReportType to "Not Assigned",
// which the lists leave out. The test does this on each tab, starting from a located row, since
// the current row is the one removed.
TEST_F(SalesMeetingsTest, RemovingTakesTheRecordOutOfEveryList) {
  StartWithMeetingRecords();
  TfrmSalesMeeting2& w = OpenMeetings();
  ChooseType(w, "View All");
  ASSERT_TRUE(w.qryMeetingList.Locate("OpportunityID", Variant(std::string("A")), 0));
  driver_->AnswerMessage(mrYes);
  EXPECT_TRUE(w.DeleteRecord());
  EXPECT_EQ(Rows("select ReportType from Opportunities where OpportunityID = 'A'").at(0),
            "Not Assigned");
  EXPECT_EQ(Listed(w, "OpportunityID"), (Keys{"B", "D", "G", "H"}));
  // No answer but Yes does nothing.
  driver_->AnswerMessage(mrNo);
  w.DeleteRecord();
  EXPECT_EQ(Listed(w, "OpportunityID"), (Keys{"B", "D", "G", "H"}));

  w.PageControl1->setCurrentWidget(w.tsProjects);
  ChooseType(w, "View All");
  ASSERT_TRUE(w.qryMeetingList.Locate("ProjectName", Variant(std::string("Fleet Telematics")), 0));
  driver_->AnswerMessage(mrYes);
  w.DeleteRecord();
  EXPECT_EQ(Listed(w, "ProjectName"), (Keys{"Press Automation"}));

  w.PageControl1->setCurrentWidget(w.tsForecasts);
  ChooseType(w, "View All");
  ASSERT_TRUE(w.qryMeetingList.Locate("ForecastID", Variant(std::string("F-2")), 0));
  // Removing a forecast item goes through the shared cdsForecast, so its statement is noted to
  // check that it is restored.
  const std::string forecast_sql = dm_->cdsForecast.SQL();
  driver_->AnswerMessage(mrYes);
  w.DeleteRecord();
  // The row is gone from the meeting list but still in the table with its new report type, as the
  // next query shows.
  EXPECT_EQ(Listed(w, "ForecastID"), (Keys{"F-1"}));
  EXPECT_EQ(Rows("select ReportType from Forecast where ForecastID = 'F-2'").at(0), "Not Assigned");
  EXPECT_EQ(dm_->cdsForecast.RecordCount(), 1) << "the item stays loaded";
  EXPECT_EQ(dm_->cdsForecast.SQL(), forecast_sql) << "its statement is put back";

  // An empty Opportunities list: the plain message.
  w.PageControl1->setCurrentWidget(w.tsOpportunities);
  // Monthly lists D alone, so removing it produces the empty list needed for the last check.
  ChooseType(w, "Monthly");
  ASSERT_TRUE(w.qryMeetingList.Locate("OpportunityID", Variant(std::string("D")), 0));
  driver_->AnswerMessage(mrYes);
  w.DeleteRecord();
  ASSERT_TRUE(w.qryMeetingList.IsEmpty());
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  w.DeleteRecord();
  // Two prompts, in order: the question is asked even on an empty list, and the message appears
  // after the Yes.
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  EXPECT_EQ(driver_->Prompts()[1].kind, ScriptedUiDriver::Kind::ShowMessage);
  EXPECT_EQ(driver_->Prompts()[1].text, "Please select a record from the grid");
  // New Record is refused with its message.
  driver_->ClearPrompts();
  w.NewRecord();
  EXPECT_THAT(MessageTexts(),
              ElementsAre("You can not create a new sales meeting using this module\rYou must go "
                          "into the required module and assign a Report type"));
}

// Takes one project from a missing template to a finished page: preview refuses, the designer
// creates and saves the template file, and the next preview and the PDF are built from it. Each
// stage relies on the file state left by the one before.
TEST_F(SalesMeetingsTest, ADesignedTemplateDrivesTheNextPreview) {
  StartWithMeetingRecords();
  TfrmSalesMeeting2& w = OpenMeetings();
  w.PageControl1->setCurrentWidget(w.tsProjects);
  ChooseType(w, "Weekly");
  ASSERT_TRUE(w.qryMeetingList.Locate("ProjectName", Variant(std::string("Fleet Telematics")), 0));
  // The path is made of the chosen report type and the kind of record, here Weekly and Project.
  // The check below makes sure no such file exists yet, or the messages for a missing template
  // would not appear.
  const std::string path = Root() + "SalesMeeting/Weekly/Project.rtm";
  ASSERT_FALSE(std::filesystem::exists(path));

  // Preview without a template: its message.
  w.PreviewReport();
  EXPECT_THAT(MessageTexts(),
              ElementsAre("There was no template found for this Report\rYou need to contact your "
                          "administrator to get a copy of the template, or design one using the "
                          "design button"));
  // Design: the message, then the designer on the project's pipelines.
  driver_->ClearPrompts();
  w.DesignReport();
  EXPECT_THAT(MessageTexts(),
              ElementsAre("No existing Template was found for this Report so you will need to "
                          "design a new one\rPlease make sure you save the new Report before "
                          "closing the designer"));
  // The designer is not modal, so DesignReport has returned while it is still open and the test
  // can work on it directly.
  TReportDesigner* designer = w.Designer();
  ASSERT_NE(designer, nullptr);
  EXPECT_EQ(designer->Caption(), "ReportBuilder");
  EXPECT_FALSE(designer->IsShownModal());
  // The report is offered the data that belongs to the open tab: a project has Products, while
  // Opportunities is not among its pipelines.
  EXPECT_NE(w.Report().FindPipeline("Products"), nullptr);
  EXPECT_EQ(w.Report().FindPipeline("Opportunities"), nullptr);
  // Builds the smallest useful template, one data text in the detail band bound to the project's
  // name. Printing that name later proves that the saved layout was loaded and joined to live
  // data.
  TReportItem* name = designer->AddItem(TItemKind::kDataText, "ppDetailBand1", {5, 2, 80, 6});
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(designer->SetSelectedProperty("pipeline", "Projects"));
  ASSERT_TRUE(designer->SetSelectedProperty("field", "ProjectName"));
  ASSERT_TRUE(designer->Save());
  EXPECT_TRUE(std::filesystem::exists(path));
  designer->close();
  TApplication::ProcessMessages();

  // The next preview loads it: the project's name is on the page, also in the PDF.
  bool previewed = false;
  driver_->OnModal([&previewed](TForm& form) {
    auto& preview = dynamic_cast<TReportPreview&>(form);
    // Must stop here when the page count is wrong, because the next line reads page 0.
    ASSERT_EQ(preview.PageCount(), 1);
    EXPECT_TRUE(preview.Pages()[0].ContainsText("Fleet Telematics"));
    previewed = true;
    preview.SetModalResult(mrCancel);
  });
  // A double click on the grid leads to the preview as well, so this covers the second way in.
  w.grdProjects->OnDblClick();
  EXPECT_TRUE(previewed);
  EXPECT_EQ(w.Report().TemplateFileName, path);
  // Prints from the report object that the preview has just loaded, now to a file, without opening
  // the template again.
  w.Report().DeviceType = TReportDevice::kPdf;
  w.Report().PdfFileName = Root() + "meeting.pdf";
  w.Report().Print();
  EXPECT_GT(std::filesystem::file_size(Root() + "meeting.pdf"), 0u);
  EXPECT_TRUE(w.Report().Pages()[0].ContainsText("Fleet Telematics"));

  // A record sent to two reports asks which; Cancel shows nothing.
  ChooseType(w, "Sales Meeting");
  // Press Automation holds "Monthly/Sales Meeting/", so the chosen list type does not settle which
  // report is meant and the dialog has to ask. It comes up with Weekly ticked, although the
  // project is not sent to that report.
  ASSERT_TRUE(w.qryMeetingList.Locate("ProjectName", Variant(std::string("Press Automation")), 0));
  driver_->ClearPrompts();
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TdlgOpportunityReportSelection&>(form);
    EXPECT_EQ(dialog.Caption(), "Report Selection");
    EXPECT_TRUE(dialog.rdoWeekly->isChecked());
    dialog.cmdCancel->click();
  });
  w.PreviewReport();
  EXPECT_TRUE(MessageTexts().empty());
  // Cancel leaves no message behind, so this is what shows that the dialog really opened and used
  // its handler.
  EXPECT_TRUE(driver_->Unanswered().empty());

  // Design on an empty list: its message; preview does nothing.
  ChooseType(w, "Monthly");
  w.PageControl1->setCurrentWidget(w.tsForecasts);
  // The one forecast item whose company matches an account is in the North, so West gives an empty
  // list on this tab.
  ChooseRegion(w, "West");
  ASSERT_TRUE(w.qryMeetingList.IsEmpty());
  driver_->ClearPrompts();
  w.PreviewReport();
  EXPECT_TRUE(driver_->Prompts().empty());
  w.DesignReport();
  EXPECT_THAT(MessageTexts(),
              ElementsAre("You must have active data before you can design a Report\rMake sure "
                          "you can see at least 1 record in the grid"));
}

}  // namespace
}  // namespace dorvik
