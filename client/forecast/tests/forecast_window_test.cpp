// The forecast window over a real local server: opening in personal mode, refusing a fiscal month
// of another spelling, the twelve-month grid and the funnel of the sample year, a year without
// items and with percentages of a target, the public forecast and a private store offline, the
// tracker's opening, the main window's commands and the client's money decimals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPointer>
#include <filesystem>

#include "client/core/data/dialogs/frm_install_base_dialogs.h"
#include "client/forecast/forecast/frm_forecast_export.h"
#include "client/forecast/plan/frm_main_plan.h"
#include "client/forecast/plan/frm_plan_dialogs.h"
#include "client/forecast/stores/dlg_choose_db_type.h"
#include "client/forecast/stores/forecast_stores.h"
#include "client/forecast/stores/frm_db_selection.h"
#include "client/forecast/tests/forecast_window_fixture.h"
#include "client/sales/products/frm_products.h"
#include "schema/table_schema.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using Kind = ScriptedUiDriver::Kind;

constexpr char kNoPlan[] =
    "You have not created a Plan for the current year\rSelect Sales Plan from the options menu "
    "to create a Sales Plan";
constexpr char kInvalidMonth[] =
    "An invalid value was found for the financial year start month\rPlease go and set it up in "
    "the Preferences dialog";
constexpr char kDeleteHint[] =
    "To Delete a forecast item you must double click the item\rThis can be done on any of the "
    "Forecast View tabs";
constexpr char kTitles2005[] =
    "0:Company 1:Product 2:Jan 3:Feb 4:Mar 5:Apr 6:May 7:Jun 8:Jul 9:Aug 10:Sep 11:Oct 12:Nov "
    "13:Dec";

const TDateTime kSampleDay = EncodeDate(2026, 3, 14);
const TDateTime kIn2005 = EncodeDate(2005, 6, 15);

TEST_F(ForecastWindowTest, PersonalModeOpensTheUsersForecastWithoutAStoreDialog) {
  StartPersonal("January", kIn2005);
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  // No store dialog: the year has no plan, which is all the window says.
  EXPECT_THAT(MessageTexts(), ElementsAre(kNoPlan));
  for (const auto& prompt : driver_->Prompts()) EXPECT_NE(prompt.kind, Kind::Modal);
  EXPECT_EQ(w.Caption(), "Sales Forecast - 2005");
  EXPECT_EQ(w.GroupBox6->title().toStdString(), "Forecast");
  EXPECT_EQ(w.StoreCaption, "Forecast");
  EXPECT_TRUE(w.PublicStore);
  EXPECT_EQ(w.ForecastDataSet, &dm_->cdsForecast);
  EXPECT_EQ(w.PlanInfoDataSet, &dm_->cdsPlanInfo);
  EXPECT_TRUE(dm_->cdsBusinessLost.Active());
  for (QAction* hidden : {w.ViewOtherForecasts1, w.ImportPublicPlan1, w.ImportOtherPrivatePlan1,
                          w.ViewConsolidatedForecast1, w.ViewOwnForecast1}) {
    EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
  }
  EXPECT_FALSE(w.Export1->isEnabled());
  EXPECT_FALSE(w.RemoveFilter1->isEnabled());
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsSummary);

  // Fiscal January, an empty year: the title row only.
  EXPECT_THAT(GridRows(*w.forecastgrid1), ElementsAre(kTitles2005));
  // The year list runs to at least 2015 and holds the current year.
  EXPECT_EQ(w.cboYear->itemText(0).toStdString(), "2002");
  EXPECT_EQ(w.cboYear->itemText(w.cboYear->count() - 1).toStdString(), "2015");
  EXPECT_EQ(w.cboYear->currentText().toStdString(), "2005");
  // No plan: 0 everywhere, no percentages.
  EXPECT_THAT(FunnelTexts(w), ElementsAre("0", "0", "", "0", "0", "0", "0", "", "0", "", "0", "0"));
  EXPECT_EQ(DefaultFormatSettings().CurrencyDecimals, 0);

  // A second "Sales Forecast" brings this window forward, without a dialog or a message.
  driver_->ClearPrompts();
  EXPECT_EQ(OpenForecast(), &w);
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_EQ(OpenCount("TfrmMainForecast"), 1);
  EXPECT_EQ(window_->ActiveMDIChild(), &w);

  // The main window's Delete deletes nothing, also after its question was answered Yes.
  const int items = Count("select count(*) from Forecast");
  driver_->AnswerMessage(mrYes);
  EXPECT_TRUE(window_->actDeleteRecord->Execute());
  EXPECT_THAT(MessageTexts(),
              ElementsAre("Are you sure you want to delete this record ?", kDeleteHint));
  EXPECT_EQ(Count("select count(*) from Forecast"), items);

  // The price list, opened meanwhile, keeps the whole amounts; closing puts 2 decimals back.
  window_->OpenModule("Products");
  ASSERT_NE(FindFormOfClass("TfrmProducts"), nullptr);
  EXPECT_EQ(DefaultFormatSettings().CurrencyDecimals, 0);
  CloseForecast(w);
  EXPECT_EQ(DefaultFormatSettings().CurrencyDecimals, 2);
  EXPECT_EQ(OpenForecastWindow(), nullptr);
}

TEST_F(ForecastWindowTest, WholeNumbersStayAfterTheForecastCloses) {
  StartPersonal("January", kIn2005);
  SetSetting("RunningOptions", "UseWholeNumbers", "1");
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  CloseForecast(*forecast);
  EXPECT_EQ(DefaultFormatSettings().CurrencyDecimals, 0);
}

TEST_F(ForecastWindowTest, AFiscalMonthOfAnotherSpellingClosesTheWindow) {
  StartPersonal("January", kIn2005);
  for (const char* month : {"march", "Mar", "Not Set Yet"}) {
    SCOPED_TRACE(month);
    SetSetting("RunningOptions", "FiscalYearStartMonth", month);
    driver_->ClearPrompts();
    QPointer<TForm> forecast = CreateFormOfClass("TfrmMainForecast", window_.get());
    EXPECT_THAT(MessageTexts(), ElementsAre(kInvalidMonth));
    ASSERT_FALSE(forecast.isNull());
    EXPECT_TRUE(forecast->Released());
    forecast->Show();  // as the main window would: nothing shows
    for (TForm* child : window_->MDIChildren()) EXPECT_NE(child, forecast.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(forecast.isNull());
    EXPECT_EQ(DefaultFormatSettings().CurrencyDecimals, 2);
  }
}

TEST_F(ForecastWindowTest, TheSampleYearInTheGridAndTheFunnel) {
  StartPersonal("January", kSampleDay);
  TrackerSpy tracker;
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  EXPECT_TRUE(MessageTexts().empty());  // the year has its plan
  EXPECT_EQ(w.Caption(), "Sales Forecast - 2026");
  // The lost item is left out; Feb's 8,540.50 rounds to the even 8540.
  EXPECT_THAT(
      GridRows(*w.forecastgrid1),
      ElementsAre("0:Company 1:Product 2:Jan 3:Feb 4:Mar 5:Apr 6:May 7:Jun 8:Jul 9:Aug 10:Sep "
                  "11:Oct 12:Nov 13:Dec",
                  "0:Hallam Steel 1:Office Suite Licence 2:4233",
                  "0:Abbotsford Engineering 1:Desktop Workstation 3:8540",
                  "0:Ashgrove Logistics 1:Annual Support Contract 4:3000",
                  "0:Kingsmead Retail 1:Desktop Workstation 4:2697",
                  "0:Blackwater Marine 1:Accounts Package Licence 5:8586",
                  "0:Cedar Point Hotels 1:Notebook Computer 7:5995",
                  "0:Dunmore Plastics 1:Training Day 10:2080",
                  "0:Fernhill Electronics 1:Network Switch 24 Port 12:1674",
                  "0:Totals 2:4233 3:8540 4:5697 5:8586 6:0 7:5995 8:0 9:0 10:2080 11:0 "
                  "12:1674 13:0"));
  // Stage colours: booked blue, 45 green, 20 red; the totals black on the tip colour.
  EXPECT_EQ(w.forecastgrid1->CellStyle(0, 1).text, QColor(Qt::blue));
  EXPECT_EQ(w.forecastgrid1->CellStyle(0, 6).text, QColor(0, 0x80, 0));
  EXPECT_EQ(w.forecastgrid1->CellStyle(0, 7).text, QColor(Qt::red));
  EXPECT_EQ(w.forecastgrid1->CellStyle(0, 9).text, QColor(Qt::black));
  EXPECT_TRUE(w.forecastgrid1->CellStyle(0, 9).background.isValid());
  EXPECT_THAT(FunnelTexts(w), ElementsAre("119,810", "12,774", "11%", "4,674", "19,358", "25,329",
                                          "17,448", "15%", "38,102", "32%", "102,362", "24,032"));
  EXPECT_EQ(w.BookedToDate.quarter_totals[0], Currency::FromDouble(12773.5));

  // The totals row names no item: its double-click opens nothing and the year's filter stays.
  const std::string year_filter = w.ForecastDataSet->Filter();
  w.forecastgrid1->SetCurrentCell(1, 9);
  w.forecastgrid1DblClick();
  EXPECT_EQ(tracker.opened, 0);
  EXPECT_EQ(w.ForecastDataSet->Filter(), year_filter);
  EXPECT_TRUE(w.ForecastDataSet->Filtered());
  EXPECT_EQ(w.forecastgrid1->RowCount(), 10);

  // An item without a project: its tracker gets the item, its stage and its class.
  const std::string id = w.forecastgrid1->Cell(21, 2);
  driver_->OnModal([&tracker](TForm& form) {
    tracker.Read(form);
    form.SetModalResult(mrCancel);
  });
  w.forecastgrid1->SetCurrentCell(0, 2);
  w.forecastgrid1DblClick();
  EXPECT_EQ(tracker.opened, 1);
  EXPECT_EQ(tracker.forecast_id, id);
  EXPECT_EQ(tracker.stage, 100);
  EXPECT_EQ(tracker.current_class, "B");
  EXPECT_EQ(w.TrackerDataSet->Filter(),
            "ForecastID = '" + id +
                "' And MonthChanged <> TRUE And SalesCycleChanged = TRUE And RecordState <> "
                "'Deleted Record'");
  EXPECT_EQ(w.ForecastDataSet->Filter(), year_filter);
  EXPECT_EQ(w.forecastgrid1->Row(), 2);

  // "View Or Create A Sales Plan": the plan year, then the plan window with the store's caption
  // (a year without trends asks for them first); a second time the open plan window comes
  // forward.
  driver_->ClearPrompts();
  driver_->OnModal([](TForm& form) {
    auto& year = dynamic_cast<TfrmPlanYearSelect&>(form);
    year.cboYear->setEditText("2027");
    year.cmdOK->click();
  });
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmSalesTrends&>(form).cmdOK->click(); });
  w.ViewCreate1->trigger();
  EXPECT_EQ(Setting("ForecastData", "ViewExisting"), "0");
  EXPECT_EQ(Setting("ForecastData", "PlanYear"), "2027");
  TfrmMainPlan* plan = OpenPlanWindow();
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->StoreCaption, "Forecast");
  EXPECT_EQ(plan->PlanYear, 2027);
  driver_->ClearPrompts();
  w.ViewCreate1->trigger();
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_EQ(OpenCount("TfrmMainPlan"), 1);

  // Another year: no items, no plan; a year typed that is no list item keeps the year shown.
  driver_->ClearPrompts();
  w.cboYearChange(w.cboYear->findText("2025"));
  EXPECT_EQ(w.Caption(), "Sales Forecast - 2025");
  EXPECT_EQ(w.SelectedYear, 2025);
  EXPECT_EQ(w.forecastgrid1->RowCount(), 1);
  EXPECT_EQ(w.lblSalesTarget->text().toStdString(), "0");
  EXPECT_THAT(MessageTexts(), ElementsAre(kNoPlan));
  w.cboYear->setEditText("20x5");
  w.cboYearChange(-1);
  EXPECT_EQ(w.SelectedYear, 2025);
  EXPECT_EQ(w.cboYear->currentText().toStdString(), "2025");
  EXPECT_EQ(w.Caption(), "Sales Forecast - 2025");
}

TEST_F(ForecastWindowTest, AFiscalYearFromAprilTakesItsTwelveMonths) {
  StartPersonal("April", kSampleDay);
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  // 1 April 2026 to 31 March 2027: the sample's items from April on.
  EXPECT_THAT(GridRows(*forecast->forecastgrid1),
              ElementsAre("0:Company 1:Product 2:Apr 3:May 4:Jun 5:Jul 6:Aug 7:Sep 8:Oct 9:Nov "
                          "10:Dec 11:Jan 12:Feb 13:Mar",
                          "0:Blackwater Marine 1:Accounts Package Licence 2:8586",
                          "0:Cedar Point Hotels 1:Notebook Computer 4:5995",
                          "0:Dunmore Plastics 1:Training Day 7:2080",
                          "0:Fernhill Electronics 1:Network Switch 24 Port 9:1674",
                          "0:Totals 2:8586 3:0 4:5995 5:0 6:0 7:2080 8:0 9:1674 10:0 11:0 "
                          "12:0 13:0"));
  EXPECT_EQ(forecast->FiscalYearStart, EncodeDate(2026, 4, 1));
}

TEST_F(ForecastWindowTest, NoItemsShowZeroAndPercentagesAreOfTheTarget) {
  StartPersonal("January", kIn2005, [this] {
    AddPlan("Anna Berg", 2005, 10000);
    AddPlan("Anna Berg", 2006, 10000);
    AddPlan("Anna Berg", 2007, 10000);
    AddItems("Anna Berg", {{"ANNA1", EncodeDate(2006, 5, 2), "May", 1350, 100, "B", ""},
                           {"ANNA2", EncodeDate(2007, 5, 2), "May", 1250, 100, "B", ""}});
  });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_THAT(FunnelTexts(w),
              ElementsAre("10,000", "0", "0%", "0", "0", "0", "0", "0%", "0", "0%", "10,000", "0"));
  // 13.5 % shows as 14 %, 12.5 % as 12 %: halves to the even neighbour, from the exact values.
  w.cboYearChange(w.cboYear->findText("2006"));
  EXPECT_EQ(w.lblBkdYTDPer->text().toStdString(), "14%");
  EXPECT_EQ(w.lblBktAndWghtdPer->text().toStdString(), "27%");
  EXPECT_EQ(w.lblTargetAmount->text().toStdString(), "8,650");
  w.cboYearChange(w.cboYear->findText("2007"));
  EXPECT_EQ(w.lblBkdYTDPer->text().toStdString(), "12%");
  EXPECT_EQ(w.lblBktAndWghtdPer->text().toStdString(), "25%");
  // "Refresh Values" gives the same figures.
  w.RefreshValues1->trigger();
  EXPECT_EQ(w.lblBkdYTDPer->text().toStdString(), "12%");
  // The target is changed in the sales plan only.
  driver_->ClearPrompts();
  w.lblSalesTargetDblClick();
  EXPECT_THAT(MessageTexts(),
              ElementsAre("If you want to change the Sales Target, you must start the Sales Plan "
                          "module\rThis can be started by selecting Sales Plan from the options "
                          "menu"));
}

TEST_F(ForecastWindowTest, ThePublicForecastOfflineIsTheUsersYearFromApril) {
  SetSetting("RunningOptions", "FiscalYearStartMonth", "April");
  // Offline the user is the local Users table's: its name goes to the server in capitals.
  StartOffline("SALES9", [this] {
    AddPlan("ANNA BERG", 2026, 50000);
    AddItems("ANNA BERG",
             {{"S1", EncodeDate(2026, 4, 1), "Apr", 1000, 75, "F", ""},
              {"S2", EncodeDate(2027, 3, 31), "Mar", 2000, 45, "P", "O'Brien"},
              {"S3", EncodeDate(2027, 4, 1), "Apr", 4000, 45, "P", ""},   // next year
              {"S4", EncodeDate(2026, 3, 31), "Mar", 8000, 45, "P", ""},  // last year
              {"S5", EncodeDate(2026, 6, 1), "Jun", 16000, 0, "L", ""},   // lost
              {"S6", EncodeDate(2026, 7, 1), "JUL", 500, 20, "U", ""}});  // no month column
    AddItems("Anna Berg", {{"O1", EncodeDate(2026, 5, 1), "May", 700, 45, "P", ""}});
  });
  TrackerSpy tracker;
  // S1, of April, is overdue by now.
  CloseOverdueItemsWhenShown();
  driver_->OnModal([](TForm& form) {
    auto& choice = dynamic_cast<TdlgChooseDBType&>(form);
    EXPECT_EQ(choice.Caption(), "Forecast Type");
    EXPECT_TRUE(choice.rdoGlobal->isChecked());
    choice.cmdOK->click();
  });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  EXPECT_TRUE(w.PublicStore);
  EXPECT_EQ(w.StoreCaption, "Public Forecast");
  EXPECT_EQ(w.GroupBox6->title().toStdString(), "Public Forecast");
  EXPECT_EQ(dm_->CurrentUserName, "Anna Berg");
  EXPECT_EQ(dm_->cdsForecast.Params().ParamByName("sEnteredBy").AsString(), "ANNA BERG");
  // No right to other users' forecasts offline; no plan imports for the public store.
  for (QAction* hidden : {w.ViewOtherForecasts1, w.ViewConsolidatedForecast1, w.ImportPublicPlan1,
                          w.ImportOtherPrivatePlan1}) {
    EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
  }
  EXPECT_FALSE(w.Export1->isEnabled());
  // The client's dates in its short date format.
  EXPECT_THAT(w.ForecastDataSet->Filter(), ::testing::StartsWith("Date >= '01/04/2026' AND "
                                                                 "Date <= '31/03/2027'"));
  EXPECT_THAT(
      GridRows(*w.forecastgrid1),
      ElementsAre("0:Company 1:Product 2:Apr 3:May 4:Jun 5:Jul 6:Aug 7:Sep 8:Oct 9:Nov "
                  "10:Dec 11:Jan 12:Feb 13:Mar",
                  "0:Kestrel Aviation 1:Laser Printer 2:1000", "0:Kestrel Aviation 1:Laser Printer",
                  "0:Kestrel Aviation 1:Laser Printer 13:2000",
                  "0:Totals 2:1000 3:0 4:0 5:0 6:0 7:0 8:0 9:0 10:0 11:0 12:0 13:2000"));
  EXPECT_EQ(w.lblSalesTarget->text().toStdString(), "50,000");
  EXPECT_EQ(w.lblForecastTotal->text().toStdString(), "3,500");

  // The project's quote is part of the name, not of the filter.
  driver_->OnModal([&tracker](TForm& form) {
    tracker.Read(form);
    form.SetModalResult(mrCancel);
  });
  w.forecastgrid1->SetCurrentCell(0, 3);
  w.forecastgrid1DblClick();
  EXPECT_EQ(tracker.opened, 1);
  EXPECT_EQ(tracker.forecast_id, "S2");
  EXPECT_EQ(tracker.current_class, "P");
  EXPECT_EQ(tracker.stage, 45);
}

TEST_F(ForecastWindowTest, APrivateStoreIsMadeOpenedAndChosenAgain) {
  SetSetting("RunningOptions", "FiscalYearStartMonth", "January");
  StartOffline();
  auto choose_private = [](TForm& form) {
    auto& choice = dynamic_cast<TdlgChooseDBType&>(form);
    choice.rdoPrivate->setChecked(true);
    choice.cmdOK->click();
  };
  driver_->OnModal(choose_private);
  driver_->OnModal([](TForm& form) {
    auto& selection = dynamic_cast<TfrmDBSelection&>(form);
    EXPECT_EQ(selection.Caption(), "Forecast Selection");
    selection.txtDBName->setText("Sales1");
    selection.cmdCreateNew->click();
  });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  const std::string folder = Root() + "Forecast/LocalData/Sales1/";
  EXPECT_FALSE(w.PublicStore);
  EXPECT_EQ(w.StoreCaption, "Sales1");
  EXPECT_EQ(w.GroupBox6->title().toStdString(), "Sales1");
  EXPECT_EQ(w.lblDBType->text().toStdString(), "Private Forecast - Sales1");
  EXPECT_EQ(w.DBLocalForecast.DatabaseName(), "Sales1");
  EXPECT_EQ(w.ForecastDataSet, &w.tblForecast);
  EXPECT_TRUE(w.tblForecast.Active());
  EXPECT_EQ(w.tblForecast.IndexName(), "MonthAndAmount");
  EXPECT_EQ(w.tblPlan.IndexName(), "idxPlanID");
  EXPECT_TRUE(w.tblPlanInfo.Active());
  EXPECT_TRUE(w.Export1->isEnabled());
  EXPECT_FALSE(w.FilterBySalesCycle1->isEnabled());
  EXPECT_FALSE(w.ViewConsolidatedForecast1->isVisible());
  EXPECT_FALSE(w.ViewOtherForecasts1->isVisible());
  EXPECT_THAT(w.ForecastDataSet->Filter(), ::testing::StartsWith("Date >= '2026-01-01'"));
  EXPECT_THAT(MessageTexts(), ElementsAre(kNoPlan));
  // The five tables read back with the server's layouts less the server's own columns.
  for (const forecast::TStoreTable& table : forecast::StoreTables()) {
    EXPECT_EQ(CompareLayouts(WithoutServerOnly(*FindTableSchema(table.name)),
                             ReadTableLayout(folder, table.file_name)),
              std::vector<std::string>{})
        << table.name;
  }

  // An item the window inserts gets its key and owner and is not flagged.
  ASSERT_TRUE(w.NewRecord());
  TDataSet& items = *w.ForecastDataSet;
  EXPECT_THAT(items.FieldByName("ForecastID").AsString(), ::testing::StartsWith("Anna Berg"));
  EXPECT_EQ(items.FieldByName("EnteredBy").AsString(), "Anna Berg");
  items.FieldByName("Date").SetAsDateTime(EncodeDate(2026, 5, 4));
  items.FieldByName("Month").SetAsString("May");
  items.FieldByName("Company").SetAsString("Pennine Haulage");
  items.FieldByName("NetSalesPrice").SetAsCurrency(Currency::FromInt(640));
  items.FieldByName("SalesCycle").SetAsInteger(55);
  items.Post();
  EXPECT_FALSE(items.FieldByName("DeletedItem").AsBoolean());
  w.FilterForecastYear();
  EXPECT_EQ(w.forecastgrid1->Cell(6, 1), "640");
  // "Export..." hands the export dialog the year and the store.
  int exports = 0;
  driver_->OnModal([&exports](TForm& form) {
    ++exports;
    auto& dialog = dynamic_cast<TfrmForecastExport&>(form);
    EXPECT_EQ(dialog.ExportYear, 2026);
    EXPECT_EQ(dialog.ForecastName, "Sales1");
    dialog.cmdCancel->click();
  });
  w.Export1->trigger();
  EXPECT_EQ(exports, 1);
  CloseForecast(w);

  // The list holds the store; choosing it again opens the same tables.
  {
    marl::TMarlTable list;
    list.SetTableName(Root() + "Forecast/LocalData/DBNames");
    list.Open();
    ASSERT_EQ(list.RecordCount(), 1);
    EXPECT_EQ(list.FieldByName("DBName").AsString(), "Sales1");
    EXPECT_EQ(list.FieldByName("Path").AsString(), folder);
  }
  driver_->ClearPrompts();
  driver_->OnModal(choose_private);
  driver_->OnModal([](TForm& form) {
    auto& selection = dynamic_cast<TfrmDBSelection&>(form);
    ASSERT_THAT(selection.ListedNames(), ElementsAre("Sales1"));
    selection.lstDBNames->setCurrentRow(0);
    selection.cmdOK->click();
  });
  // The item of May is overdue by now.
  CloseOverdueItemsWhenShown();
  forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  EXPECT_EQ(overdue_closed_, 1);
  EXPECT_EQ(forecast->StoreCaption, "Sales1");
  EXPECT_EQ(forecast->forecastgrid1->Cell(0, 1), "Pennine Haulage");
}

TEST_F(ForecastWindowTest, ACancelledChoiceClosesTheWindowAndSavesNothing) {
  SetSetting("RunningOptions", "FiscalYearStartMonth", "January");
  StartOffline();
  struct Case {
    const char* name;
    bool cancel_type;
  };
  for (const Case& c : {Case{"forecast type", true}, Case{"forecast selection", false}}) {
    SCOPED_TRACE(c.name);
    driver_->ClearPrompts();
    if (c.cancel_type) {
      driver_->OnModal(
          [](TForm& form) { dynamic_cast<TdlgChooseDBType&>(form).cmdCancel->click(); });
    } else {
      driver_->OnModal([](TForm& form) {
        auto& choice = dynamic_cast<TdlgChooseDBType&>(form);
        choice.rdoPrivate->setChecked(true);
        choice.cmdOK->click();
      });
      driver_->OnModal(
          [](TForm& form) { dynamic_cast<TfrmDBSelection&>(form).cmdCancel->click(); });
    }
    EXPECT_EQ(OpenForecast(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenCount("TfrmMainForecast"), 0);
    for (TForm* child : window_->MDIChildren()) {
      EXPECT_EQ(dynamic_cast<TfrmMainForecast*>(child), nullptr);
    }
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_FALSE(std::filesystem::exists(Root() + "Data/DBGrids/dbGrdMainForecast.grd"));
    EXPECT_EQ(DefaultFormatSettings().CurrencyDecimals, 2);
  }
}

// A booked item goes to the install base of the account its Company names (an apostrophe
// included), the purchase order preset to the item's date; a Company no live account bears adds
// nothing, said before any dialog.
TEST_F(ForecastWindowTest, ABookedItemIsCapturedForTheAccountItsCompanyNames) {
  StartPersonal("January", kIn2005, [this] {
    marl::TMarlTable accounts;
    accounts.SetTableName(Tables() + "Accounts");
    accounts.Open();
    ASSERT_TRUE(
        accounts.Locate("AccountName", Variant(std::string(setup::kSampleAccountNames[0])), 0));
    accounts.Edit();
    accounts.FieldByName("AccountName").SetAsString("O'Hara Print");
    accounts.Post();
    std::vector<Row> rows;
    for (const auto& [id, company] :
         {std::pair{"IB-1", "O'Hara Print"}, std::pair{"IB-2", "Nobody Ltd"}}) {
      rows.push_back({{{"ForecastID", Variant(std::string(id))},
                       {"EnteredBy", Variant("Anna Berg")},
                       {"Date", Variant::FromDateTime(EncodeDate(2005, 3, 4))},
                       {"Month", Variant("Mar")},
                       {"Company", Variant(std::string(company))},
                       {"PartNumber", Variant("P'1")},
                       {"Description", Variant("Laser Printer")},
                       {"Qty", Variant(2)},
                       {"DiscPercent", Variant(10.0)},
                       {"ListPrice", Variant(Currency::FromInt(300))},
                       {"NetSalesPrice", Variant(Currency::FromInt(540))},
                       {"SalesCycle", Variant(100)},
                       {"Classification", Variant("B")},
                       {"DeletedItem", Variant(false)},
                       {"RecordState", Variant("")}}});
    }
    AddRows("Forecast", rows);
  });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TDataSet& items = *forecast->ForecastDataSet;
  const std::string kept_sql = dm_->cdsInstallBase.SQL();

  ASSERT_TRUE(items.Locate("ForecastID", Variant(std::string("IB-1")), 0));
  driver_->ClearPrompts();
  driver_->OnModal([](TForm& form) {
    auto& po = dynamic_cast<TfrmInstallBasePOInfo&>(form);
    EXPECT_EQ(po.txtPODate->text().toStdString(), "04/03/2005");
    EXPECT_EQ(po.PODate, EncodeDate(2005, 3, 4));
    po.txtPONumber->setText("PO-9");
    po.cmdOK->click();
  });
  forecast->CaptureInstallBase();
  for (const auto& prompt : driver_->Unanswered()) ADD_FAILURE() << prompt.text << prompt.form_name;
  EXPECT_EQ(Rows("select AccountNo, AccountName, ProductNo, PONumber, UnitCost, Qty, "
                 "DiscountPercent, NetPrice, Total from InstallBase where ProductNo = 'P''1'"),
            std::vector<std::string>{
                Rows("select AccountNo from Accounts where AccountName = 'O''Hara Print'").at(0) +
                "|O'Hara Print|P'1|PO-9|300|2|10|540|540"});
  EXPECT_EQ(Count("select count(*) from InstallBase where PODate = '2005-03-04'"), 1);
  EXPECT_FALSE(dm_->cdsInstallBase.Active());
  EXPECT_EQ(dm_->cdsInstallBase.SQL(), kept_sql);

  // No account of that name: the message, no dialog, nothing added.
  ASSERT_TRUE(items.Locate("ForecastID", Variant(std::string("IB-2")), 0));
  driver_->ClearPrompts();
  forecast->CaptureInstallBase();
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].text,
            "The account Nobody Ltd could not be found\rThis item has not been added to the "
            "Install Base");
  EXPECT_EQ(Count("select count(*) from InstallBase where ProductNo = 'P''1'"), 1);
}

}  // namespace
}  // namespace dorvik
