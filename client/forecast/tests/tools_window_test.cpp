// The forecast window's printouts and tools over a real local server: the report feeds of the
// twelve-month and quarter grids byte for byte with their reports (preview, printer, other tabs,
// a feed that cannot be written), the CSV export, the sales-cycle filter and its removal, and
// the price list's searches, sort and part-number box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>

#include "client/forecast/forecast/frm_select_sales_cycle.h"
#include "client/forecast/forecast/frm_user_pickers.h"
#include "client/forecast/tests/forecast_window_fixture.h"
#include "platform/office/reports/report_preview.h"
#include "platform/os/files.h"
#include "platform/rtl/formatting.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using Kind = ScriptedUiDriver::Kind;

constexpr char kForecastSql[] =
    "Select * from Forecast where EnteredBy = :sEnteredBy And DeletedItem <> TRUE AND "
    "RecordState <> 'Deleted Record'";
const TDateTime kSampleDay = EncodeDate(2026, 3, 14);
const TDateTime kIn2005 = EncodeDate(2005, 6, 15);

// The feed a grid gives, built here from its cells: each cell then "$", CR LF after each row.
std::string ExpectedFeed(const TStringGrid& grid) {
  std::string feed;
  for (int row = 1; row < grid.RowCount(); ++row) {
    for (int col = 0; col < grid.ColCount(); ++col) feed += grid.Cell(col, row) + "$";
    feed += "\r\n";
  }
  return feed;
}

std::vector<std::string> Texts(const TDrawnPage& page, const std::string& item) {
  std::vector<std::string> texts;
  for (const TDrawnElement* e : page.ElementsOf(item)) texts.push_back(e->text);
  return texts;
}

std::string FileHead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  return head;
}

class ForecastToolsTest : public ForecastWindowTest {
 protected:
  std::vector<std::string> MessageTexts() const { return driver_->Texts({Kind::MessageBox}); }
  std::vector<std::string> PlainMessages() const { return driver_->Texts({Kind::ShowMessage}); }
  std::string Feed(const char* file) { return ReadFileBytes(Root() + "Forecast/" + file); }

  // Runs the main window's Print Preview and hands the preview to `look`; `made` gets the
  // preview's window state and zoom as the report's own handler left them.
  void Preview(TReport& report, const std::function<void(TReportPreview&)>& look) {
    auto own = report.OnPreviewFormCreate;
    made_.clear();
    report.OnPreviewFormCreate = [this, own](TReportPreview& preview) {
      if (own) own(preview);
      made_.emplace_back(preview.WindowState(), preview.ZoomPercent());
    };
    int shown = 0;
    driver_->OnModal([&](TForm& form) {
      auto* preview = dynamic_cast<TReportPreview*>(&form);
      ASSERT_NE(preview, nullptr);
      ++shown;
      look(*preview);
      form.SetModalResult(mrCancel);
    });
    window_->actPrintPreview->Execute();
    report.OnPreviewFormCreate = own;
    EXPECT_EQ(shown, 1) << "one preview";
    EXPECT_EQ(made_, (std::vector<std::pair<TWindowState, int>>{{wsMaximized, 100}}));
  }
  std::vector<std::pair<TWindowState, int>> made_;
};

TEST_F(ForecastToolsTest, TheTwelveMonthReportFromAprilItsFeedAndItsPrintout) {
  StartPersonal("April", kSampleDay);
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  ASSERT_EQ(w.forecastgrid1->Cell(2, 0), "Apr");
  ASSERT_EQ(w.forecastgrid1->Cell(2, 1), "8586");
  // A company with a dollar sign: the feed keeps it as it is, the report prints it whole.
  w.forecastgrid1->SetCell(0, 2, "Cedar$Point Hotels");
  driver_->ClearPrompts();

  Preview(w.TwelveMonthReport(), [&](TReportPreview& preview) {
    ASSERT_FALSE(preview.Pages().empty());
    const TDrawnPage& page = preview.Pages()[0];
    EXPECT_NE(page.FindText("12 Month Report"), nullptr);
    EXPECT_THAT(Texts(page, "ppTitleMonth1"), ElementsAre("Apr"));
    EXPECT_THAT(Texts(page, "ppTitleMonth12"), ElementsAre("Mar"));
    EXPECT_THAT(Texts(page, "ppDBTextMonth1"), ElementsAre("8586", "8586"));
    EXPECT_THAT(Texts(page, "ppCompanyMemo"),
                ElementsAre("Blackwater Marine", "Cedar$Point Hotels", "Dunmore Plastics",
                            "Fernhill Electronics", "Totals"));
    for (const std::string& text :
         {std::string("Anna Berg"), w.lblSalesTarget->text().toStdString(),
          w.cboYear->currentText().toStdString()}) {
      EXPECT_TRUE(page.ContainsText(text)) << text;
    }
    EXPECT_TRUE(page.ContainsText(FormatDateTime("dd/mm/yyyy", Date())));
  });
  const std::string feed = Feed("FCast12.txt");
  EXPECT_EQ(feed, ExpectedFeed(*w.forecastgrid1));
  EXPECT_THAT(feed, ::testing::StartsWith("Blackwater Marine$Accounts Package Licence$8586$$$"));
  EXPECT_THAT(feed, ::testing::HasSubstr("\r\nCedar$Point Hotels$Notebook Computer$$$5995$"));
  EXPECT_EQ(std::count(feed.begin(), feed.end(), '\n'), w.forecastgrid1->RowCount() - 1);

  // Print: the print dialog's file is a PDF of the same report.
  const std::string pdf = Root() + "TempDocs/forecast12.pdf";
  driver_->AnswerPrint(true, [&pdf](TPrintDialog& dialog) {
    dialog.PrintToFile = true;
    dialog.PrintFileName = pdf;
  });
  window_->actPrint->Execute();
  EXPECT_EQ(FileHead(pdf), "%PDF");
  const auto& printed = w.TwelveMonthReport().Pages();
  ASSERT_FALSE(printed.empty());
  EXPECT_THAT(Texts(printed[0], "ppDBTextMonth1"), ElementsAre("8586", "8586"));

  // A second preview rewrites the same file from the grid as it is now.
  w.forecastgrid1->SetRowCount(2);
  Preview(w.TwelveMonthReport(), [](TReportPreview& preview) {
    EXPECT_THAT(Texts(preview.Pages()[0], "ppCompanyMemo"), ElementsAre("Blackwater Marine"));
  });
  EXPECT_EQ(Feed("FCast12.txt"), ExpectedFeed(*w.forecastgrid1));
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(ForecastToolsTest, AQuarterReportOtherTabsAndAFeedThatCannotBeWritten) {
  StartPersonal("April", kSampleDay);
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  w.ShowTab(w.tsQtr1);
  const TfrmMainForecast::TQuarterTab& tab = w.QuarterTabs[0];
  driver_->ClearPrompts();
  Preview(w.QuarterReport(), [&](TReportPreview& preview) {
    const TDrawnPage& page = preview.Pages()[0];
    EXPECT_NE(page.FindText("Quarter 1 Report"), nullptr);
    EXPECT_THAT(Texts(page, "ppTitleMonth1"), ElementsAre("Apr"));
    EXPECT_THAT(Texts(page, "ppTitleMonth3"), ElementsAre("Jun"));
    EXPECT_TRUE(page.ContainsText("Sales Target - " + tab.lblSalesTargetQtr->text().toStdString()));
    EXPECT_TRUE(page.ContainsText(tab.cboMonthQtr->currentText().toStdString()));
    EXPECT_TRUE(page.ContainsText("YTD Values"));
    EXPECT_EQ(Texts(page, "ppDBTextMonth1").front(), tab.strGrdQtr->Cell(2, 1));
  });
  EXPECT_EQ(w.QuarterReport().Page().width, 215.9);
  EXPECT_EQ(Feed("FCastQtr.txt"), ExpectedFeed(*tab.strGrdQtr));
  EXPECT_FALSE(Feed("FCastQtr.txt").empty());

  // Other tabs print nothing and say nothing.
  for (QWidget* page : {w.TabSheet1, w.tsSummary, w.tsKBE, w.BaseTsDetail}) {
    w.ShowTab(page);
    driver_->ClearPrompts();
    window_->actPrintPreview->Execute();
    window_->actPrint->Execute();
    EXPECT_TRUE(driver_->Prompts().empty()) << page->objectName().toStdString();
  }

  // The HTML export is not offered here.
  w.ExportUploadHtml();
  EXPECT_THAT(MessageTexts(), ElementsAre("This function is not available for this Module"));

  // A feed that cannot be written ends the command: no report runs.
  w.ShowTab(w.BaseTsSummary);
  std::filesystem::remove(Root() + "Forecast/FCast12.txt");
  std::filesystem::create_directories(Root() + "Forecast/FCast12.txt/blocked");
  driver_->ClearPrompts();
  EXPECT_THROW(w.PrintPreview(), std::exception);
  window_->actPrintPreview->Execute();
  EXPECT_THAT(MessageTexts(), ElementsAre("There is no report available for this Module"));
  EXPECT_TRUE(driver_->Texts({Kind::Modal}).empty());
}

TEST_F(ForecastToolsTest, TheCsvExportOfTheShownItems) {
  StartPersonal("January", kIn2005, [this] {
    AddPlan("Anna Berg", 2005, 50000);
    AddItems("Anna Berg",
             {{"T1", EncodeDate(2005, 2, 1), "Feb", 1000.5, 45, "P", ""},
              {"T2", EncodeDate(2005, 7, 1), "Jul", 2000, 75, "F", "", "The \"Best\" Shop, Ltd"},
              {"T3", EncodeDate(2006, 1, 1), "Jan", 4000, 45, "P", ""}});
  });
  // T1 of February is overdue.
  CloseOverdueItemsWhenShown();
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  driver_->ClearPrompts();

  // Cancel: nothing written, nothing said.
  driver_->AnswerFile(false);
  w.ExportForecastTocsv1->trigger();
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].kind, Kind::SaveFile);
  EXPECT_EQ(driver_->Prompts()[0].text, "CSV File|*.csv|Text File|*.txt");

  const std::string path = Root() + "TempDocs/forecast.csv";
  std::ofstream(path) << "an older export";
  driver_->ClearPrompts();
  driver_->AnswerFile(true, path);
  w.ExportForecastTocsv1->trigger();
  EXPECT_THAT(MessageTexts(), ElementsAre("This forecast was exported successfully"));
  const std::string csv = ReadFileBytes(path);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < csv.size();) {
    const std::size_t end = csv.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(csv.substr(at, end - at));
    at = end + 2;
  }
  // The header and the two items of the year shown, each field quoted, no comma at the end.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("\"ForecastID\",\"EnteredBy\",\"Date\",\"Month\","));
  EXPECT_THAT(lines[1], ::testing::StartsWith("\"T1\",\"Anna Berg\",\"01/02/2005\",\"Feb\","));
  EXPECT_THAT(lines[1], ::testing::HasSubstr(",\"1000.5\","));
  EXPECT_THAT(lines[2], ::testing::HasSubstr("\"The \"\"Best\"\" Shop, Ltd\""));
  for (const std::string& line : lines) {
    EXPECT_NE(line.back(), ',');
    EXPECT_EQ(line.front(), '"');
  }

  // A file that cannot be made: the plain message, no success.
  driver_->ClearPrompts();
  driver_->AnswerFile(true, Root() + "TempDocs/forecast.csv/inner.csv");
  w.ExportForecastTocsv1->trigger();
  EXPECT_THAT(PlainMessages(), ElementsAre("Unable to create an Export file"));
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(ReadFileBytes(path), csv);
}

// In personal mode the stored full name of the user may read otherwise than the first name and
// surname the client goes by: the forecast shown, its new items and the stage filter all take
// the one name, so that the filter never brings another name's items.
TEST_F(ForecastToolsTest, ThePersonalForecastAndItsFilterGoByOneName) {
  StartPersonal("January", kIn2005, [this] {
    marl::TMarlTable users;
    users.SetTableName(Tables() + "Users");
    users.Open();
    for (users.First(); !users.Eof(); users.Next()) {
      if (users.FieldByName("FullName").AsString() != "Anna Berg") continue;
      users.Edit();
      users.FieldByName("FullName").SetAsString("A. Berg");
      users.Post();
    }
    AddPlan("Anna Berg", 2005, 50000);
    AddItems("Anna Berg", {{"T1", EncodeDate(2005, 7, 1), "Jul", 1000, 45, "P", ""},
                           {"T2", EncodeDate(2005, 8, 1), "Aug", 2000, 100, "B", ""}});
    AddItems("A. Berg",
             {{"X1", EncodeDate(2005, 9, 1), "Sep", 4000, 45, "P", "", "Other Name Ltd"}});
  });
  EXPECT_EQ(dm_->CurrentUserName, "Anna Berg");
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  auto companies = [&] {
    std::vector<std::string> names;
    for (const std::string& row : GridRows(*w.forecastgrid1)) {
      if (row.rfind("0:Totals", 0) == 0 || row.rfind("0:Company", 0) == 0) continue;
      names.push_back(row.substr(2, row.find(" 1:") - 2));
    }
    return names;
  };
  EXPECT_EQ(dm_->cdsForecast.Params().ParamByName("sEnteredBy").AsString(), "Anna Berg");
  EXPECT_THAT(companies(), ElementsAre("Kestrel Aviation", "Kestrel Aviation"));
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmSelectSalesCycle&>(form).cmdOK->click(); });
  w.FilterBySalesCycle1->trigger();
  EXPECT_EQ(w.Caption(), "Filtered Forecast");
  EXPECT_EQ(dm_->cdsForecast.Params().ParamByName("sEnteredBy").AsString(), "Anna Berg");
  EXPECT_THAT(companies(), ElementsAre("Kestrel Aviation"));
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(ForecastToolsTest, AStageFilterAndItsRemoval) {
  StartPersonal("January", kIn2005, [this] {
    AddPlan("Anna Berg", 2005, 50000);
    AddItems("Anna Berg", {{"T1", EncodeDate(2005, 2, 1), "Feb", 1000, 45, "P", ""},
                           {"T2", EncodeDate(2005, 3, 1), "Mar", 2000, 100, "B", ""},
                           {"T3", EncodeDate(2005, 7, 1), "Jul", 4000, 20, "U", ""},
                           {"T4", EncodeDate(2004, 3, 1), "Mar", 8000, 100, "B", ""}});
  });
  // T1 of February is overdue.
  CloseOverdueItemsWhenShown();
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  EXPECT_EQ(w.Caption(), "Sales Forecast - 2005");
  const std::vector<std::string> all = GridRows(*w.forecastgrid1);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_FALSE(w.RemoveFilter1->isEnabled());
  driver_->ClearPrompts();

  // Cancelled: the removal is offered, nothing else changes.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmSelectSalesCycle&>(form);
    EXPECT_EQ(dialog.Caption(), "Select Sales Cycle");
    EXPECT_TRUE(dialog.rdo45->isChecked());
    dialog.cmdCancel->click();
  });
  w.FilterBySalesCycle1->trigger();
  EXPECT_TRUE(w.RemoveFilter1->isEnabled());
  EXPECT_EQ(w.Caption(), "Sales Forecast - 2005");
  EXPECT_EQ(GridRows(*w.forecastgrid1), all);

  w.ShowTab(w.tsQtr2);
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmSelectSalesCycle&>(form);
    dialog.rdo100->setChecked(true);
    dialog.cmdOK->click();
  });
  w.FilterBySalesCycle1->trigger();
  EXPECT_EQ(w.Caption(), "Filtered Forecast");
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsSummary);
  EXPECT_THAT(GridRows(*w.forecastgrid1),
              ElementsAre(all[0], "0:Kestrel Aviation 1:Laser Printer 4:2000",
                          "0:Totals 2:0 3:0 4:2000 5:0 6:0 7:0 8:0 9:0 10:0 11:0 12:0 13:0"));
  EXPECT_EQ(dm_->cdsForecast.SQL(), kForecastSql);
  EXPECT_EQ(w.UnfilteredForecastSql, kForecastSql);
  EXPECT_EQ(dm_->cdsForecast.Params().ParamByName("sEnteredBy").AsString(), "Anna Berg");
  // Only the booked item is left: nothing forecast.
  EXPECT_EQ(w.lblForecastTotal->text().toStdString(), "0");

  w.RemoveFilter1->trigger();
  EXPECT_FALSE(w.RemoveFilter1->isEnabled());
  EXPECT_EQ(w.Caption(), "Sales Forecast - 2005");
  EXPECT_EQ(GridRows(*w.forecastgrid1), all);
  EXPECT_EQ(dm_->cdsForecast.SQL(), kForecastSql);
  EXPECT_EQ(w.lblForecastTotal->text().toStdString(), "5,000");
  EXPECT_TRUE(MessageTexts().empty());

  // A text the server refuses: the message, the parameterised text back, the view refilled.
  w.ConsolidatedView = true;
  w.ConsolidatedForecastSql = "Select * from NoSuchTable where EnteredBy = 'x'";
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmSelectSalesCycle&>(form).cmdOK->click(); });
  w.FilterBySalesCycle1->trigger();
  EXPECT_THAT(MessageTexts(),
              ElementsAre("A problem occured while running the Sales Cycle filter\rPlease "
                          "re-select a Sales Cycle and try again"));
  EXPECT_EQ(dm_->cdsForecast.SQL(), kForecastSql);
  EXPECT_EQ(w.Caption(), "Filtered Consolidated Forecast - 2005");
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsSummary);
  w.ConsolidatedView = false;
  w.RemoveFilter1->trigger();
  EXPECT_EQ(GridRows(*w.forecastgrid1), all);
  EXPECT_EQ(dm_->cdsForecast.SQL(), kForecastSql);
}

TEST_F(ForecastToolsTest, ThePriceListsSearchesSortAndPartNumberBox) {
  StartPersonal("January", kIn2005, [this] {
    AddPlan("Anna Berg", 2005, 50000);
    AddRows("Products", {{{{"PartNo", Variant("ZZ-XABC")},
                           {"Description", Variant("xabc")},
                           {"RecordState", Variant("")}}},
                         {{{"PartNo", Variant("ZZ-ABCDE")},
                           {"Description", Variant("ABCDE")},
                           {"RecordState", Variant("")}}}});
  });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  w.ShowTab(w.BaseTsDetail);
  TDataSet& products = dm_->cdsProducts;
  ASSERT_TRUE(products.Active());
  products.First();

  // Enter in the box clicks its search button.
  w.txtDescriptionSearch->setText("abc");
  QTest::keyClick(w.txtDescriptionSearch, Qt::Key_Return);
  EXPECT_EQ(products.FieldByName("Description").AsString(), "ABCDE");
  w.txtPartNumberSearch->setText("zz-x");
  QTest::keyClick(w.txtPartNumberSearch, Qt::Key_Return);
  EXPECT_EQ(products.FieldByName("PartNo").AsString(), "ZZ-XABC");
  // No match: the list stays where it is.
  w.txtPartNumberSearch->setText("no such part");
  w.cmdPartNumberSearch->click();
  EXPECT_EQ(products.FieldByName("PartNo").AsString(), "ZZ-XABC");

  // A title click sorts by its column, descending first, then ascending.
  TColumn* part_no = nullptr;
  for (int i = 0; i < w.dbGrdMainForecast->Columns().Count(); ++i) {
    if (w.dbGrdMainForecast->Columns()[i].FieldName == "PartNo") {
      part_no = &w.dbGrdMainForecast->Columns()[i];
    }
  }
  ASSERT_NE(part_no, nullptr);
  w.dbGrdMainForecast->OnTitleClick(*part_no);
  products.First();
  EXPECT_EQ(products.FieldByName("PartNo").AsString(), "ZZ-XABC");
  w.dbGrdMainForecast->OnTitleClick(*part_no);
  products.First();
  EXPECT_NE(products.FieldByName("PartNo").AsString(), "ZZ-XABC");

  // The company chosen is the company box's hint.
  const int company = w.DBcboCompany->findText("Blackwater Marine");
  ASSERT_GE(company, 0);
  w.DBcboCompany->ChooseItem(company);
  EXPECT_EQ(w.DBcboCompany->toolTip().toStdString(), "Blackwater Marine");
  w.CancelEdit();

  // A part number in the box begins an item when none is being entered.
  ASSERT_EQ(w.ForecastDataSet->State(), dsBrowse);
  w.txtPartNo->setText("ZZ-ABCDE");
  EXPECT_EQ(w.ForecastDataSet->State(), dsInsert);
  w.CancelEdit();
  EXPECT_EQ(w.ForecastDataSet->State(), dsBrowse);
  EXPECT_TRUE(w.txtPartNo->text().isEmpty());
}

// Online against the central stand-in: the filter of another user's forecast loads that user's
// items, the consolidated one builds on the consolidated SELECT; the feed of the consolidated
// grid carries the entered-by names in its last column.
TEST_F(ForecastToolsTest, TheFilterOfAnotherUsersAndOfTheConsolidatedForecast) {
  const std::vector<CentralUser> users = {
      {"ALICE", "wonderland", "Alice", "Archer", false, false, true, false, {"North"}},
      {"BOB", "builder", "Bob", "Baker", false, false, false, false, {"East"}}};
  StartOnline("January", users, "ALICE", "wonderland", [this] {
    const std::string tables = CentralTables();
    AddItems("ALICE",
             {{"A1", EncodeDate(2005, 7, 1), "Jul", 1000, 45, "P", ""},
              {"A2", EncodeDate(2005, 8, 1), "Aug", 2000, 75, "F", ""}},
             tables);
    AddItems("BOB",
             {{"B1", EncodeDate(2005, 9, 1), "Sep", 3000, 55, "F", ""},
              {"B2", EncodeDate(2005, 10, 1), "Oct", 500, 45, "P", ""}},
             tables);
    AddPlan("ALICE", 2005, 10000, tables);
    AddPlan("BOB", 2005, 20000, tables);
  });
  SetToday(kIn2005);
  driver_->OnModal([](TForm& form) { dynamic_cast<TdlgChooseDBType&>(form).cmdOK->click(); });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  auto ids = [&w] {
    std::vector<std::string> cells;
    for (int row = 1; row + 1 < w.forecastgrid1->RowCount(); ++row) {
      cells.push_back(w.forecastgrid1->Cell(21, row));
    }
    return cells;
  };
  auto choose_stage = [this](QRadioButton* TfrmSelectSalesCycle::*radio) {
    driver_->OnModal([radio](TForm& form) {
      auto& dialog = dynamic_cast<TfrmSelectSalesCycle&>(form);
      (dialog.*radio)->setChecked(true);
      dialog.cmdOK->click();
    });
  };
  driver_->ClearPrompts();

  driver_->OnModal([](TForm& form) {
    auto& picker = dynamic_cast<TfrmGetFromUserList&>(form);
    const auto found = picker.lstUsers->findItems("Bob Baker", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    picker.lstUsers->setCurrentItem(found.front());
    picker.cmdOK->click();
  });
  w.ViewOtherForecasts1->trigger();
  ASSERT_EQ(w.Caption(), "Viewing Bob Bakers Forecast");
  choose_stage(&TfrmSelectSalesCycle::rdo55);
  w.FilterBySalesCycle1->trigger();
  EXPECT_EQ(w.Caption(), "Viewing Bob Bakers Forecast (Filtered)");
  EXPECT_THAT(ids(), ElementsAre("B1"));
  EXPECT_EQ(dm_->cdsForecast.Params().ParamByName("sEnteredBy").AsString(), "BOB");
  EXPECT_EQ(dm_->cdsForecast.SQL(), kForecastSql);
  w.RemoveFilter1->trigger();
  EXPECT_EQ(w.Caption(), "Un-Filtered Forecast");
  EXPECT_THAT(ids(), ElementsAre("B1", "B2"));

  driver_->OnModal([](TForm& form) {
    auto& picker = dynamic_cast<TfrmSelectUsers&>(form);
    for (const char* name : {"Alice Archer", "Bob Baker"}) {
      const auto found = picker.lstUserList->findItems(name, Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1) << name;
      picker.lstUserList->setCurrentItem(found.front());
      picker.cmdAdd->click();
    }
    picker.cmdOK->click();
  });
  w.ViewConsolidatedForecast1->trigger();
  ASSERT_TRUE(w.ConsolidatedView);
  // The consolidated grid's feed: the entered-by names in the last column.
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrCancel); });
  window_->actPrintPreview->Execute();
  const std::string feed = Feed("FCast12.txt");
  EXPECT_EQ(feed, ExpectedFeed(*w.forecastgrid1));
  EXPECT_THAT(feed, ::testing::HasSubstr("$Alice Archer$\r\n"));
  EXPECT_THAT(feed, ::testing::HasSubstr("$Bob Baker$\r\n"));

  choose_stage(&TfrmSelectSalesCycle::rdo45);
  w.FilterBySalesCycle1->trigger();
  EXPECT_EQ(w.Caption(), "Filtered Consolidated Forecast - 2005");
  EXPECT_EQ(w.UnfilteredForecastSql, w.ConsolidatedForecastSql);
  EXPECT_THAT(ids(), ::testing::UnorderedElementsAre("A1", "B2"));
  EXPECT_EQ(dm_->cdsForecast.SQL(), kForecastSql);
  // The consolidated text has no owner: the dataset's comes back with its own text.
  EXPECT_EQ(dm_->cdsForecast.Params().ParamByName("sEnteredBy").AsString(), "BOB");
  w.RemoveFilter1->trigger();
  EXPECT_EQ(w.Caption(), "Un-Filtered Consolidated Forecast - 2005");
  EXPECT_THAT(ids(), ::testing::UnorderedElementsAre("A1", "A2", "B1", "B2"));
  EXPECT_EQ(dm_->cdsForecast.SQL(), kForecastSql);
  EXPECT_TRUE(MessageTexts().empty());
}

}  // namespace
}  // namespace dorvik
