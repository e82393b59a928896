// The forecast window's views of other users' forecasts online against the central server stand-in
// (the right to them sent at the login, another user's forecast read-only, the consolidated
// forecast of several users, the way back to the own forecast, a reload that fails, the central
// server lost), and in personal mode the overdue items and the amortize switch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/forecast/forecast/figures/forecast_other_views.h"
#include "client/forecast/forecast/frm_user_pickers.h"
#include "client/forecast/plan/frm_plan_dialogs.h"
#include "client/forecast/tests/forecast_window_fixture.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using Kind = ScriptedUiDriver::Kind;

constexpr char kForecastSql[] =
    "Select * from Forecast where EnteredBy = :sEnteredBy And DeletedItem <> TRUE AND "
    "RecordState <> 'Deleted Record'";
constexpr char kPlanSql[] =
    "Select * from PlanForecast where EnteredBy = :sEnteredBy AND RecordState <> 'Deleted Item'";
constexpr char kNotConnected[] = "You must be connected to the server to perform this function";
constexpr char kConsolidatedOnly[] =
    "You are currently viewing a consolidated forecast\rYou can only view a consolidated "
    "forecast in the grids";
constexpr char kNoOverdueItems[] = "There are no overdue items in the current forecast";
constexpr char kNoItemSelected[] = "Please make sure you have selected an item from the grid";
constexpr char kNoValidItem[] =
    "You have not selected a valid item from the grid\rPlease re-select a valid item and try "
    "again";
constexpr char kViewOnly[] = "You can only view another users Plan";

const TDateTime kIn2005 = EncodeDate(2005, 6, 15);

class OtherForecastsTest : public ForecastWindowTest {
 protected:
  // ALICE (Alice Archer) may see every forecast; BOB (Bob Baker) may not.
  static std::vector<CentralUser> Users() {
    return {{"ALICE", "wonderland", "Alice", "Archer", false, false, true, false, {"North"}},
            {"BOB", "builder", "Bob", "Baker", false, false, false, false, {"East"}}};
  }

  // The stand-in's forecasts of 2005: ALICE's two items and her plan of 10,000, BOB's item of
  // September (and, with `bob_overdue`, one of May) and his plan of 20,000; plan lines of 4,000
  // and 1,000 (2006) for ALICE and 2,500 for BOB.
  void WriteForecasts(bool bob_overdue) {
    const std::string tables = CentralTables();
    AddItems("ALICE",
             {{"A1", EncodeDate(2005, 7, 1), "Jul", 1000, 45, "P", ""},
              {"A2", EncodeDate(2005, 8, 1), "Aug", 2000, 75, "F", ""}},
             tables);
    AddItems("BOB", {{"B1", EncodeDate(2005, 9, 1), "Sep", 3000, 55, "F", "", "Pennine Haulage"}},
             tables);
    if (bob_overdue) {
      AddItems("BOB", {{"B2", EncodeDate(2005, 5, 2), "May", 500, 20, "U", "", "Pennine Haulage"}},
               tables);
    }
    AddPlan("ALICE", 2005, 10000, tables);
    AddPlan("BOB", 2005, 20000, tables);
    auto line = [](const std::string& id, const std::string& owner, int year, int value) {
      return Row{{{"PlanID", Variant(id)},
                  {"EnteredBy", Variant(owner)},
                  {"Date", Variant::FromDateTime(EncodeDate(year, 1, 1))},
                  {"Value", Variant(Currency::FromInt(value))},
                  {"RecordState", Variant("")}}};
    };
    AddRows("PlanForecast",
            {line("PA1", "ALICE", 2005, 4000), line("PA2", "ALICE", 2006, 1000),
             line("PB1", "BOB", 2005, 2500)},
            tables);
  }

  // The public forecast as the main window's command opens it.
  TfrmMainForecast* OpenPublic() {
    driver_->OnModal([](TForm& form) { dynamic_cast<TdlgChooseDBType&>(form).cmdOK->click(); });
    return OpenForecast();
  }

  // "Users" answered with `full_name`.
  void ChooseUser(const std::string& full_name) {
    driver_->OnModal([full_name](TForm& form) {
      auto& picker = dynamic_cast<TfrmGetFromUserList&>(form);
      const auto found =
          picker.lstUsers->findItems(QString::fromStdString(full_name), Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1) << full_name;
      picker.lstUsers->setCurrentItem(found.front());
      picker.cmdOK->click();
    });
  }
  // "User Selection" answered with `full_names`, added in this order.
  void ChooseUsers(const std::vector<std::string>& full_names) {
    driver_->OnModal([full_names](TForm& form) {
      auto& picker = dynamic_cast<TfrmSelectUsers&>(form);
      for (const std::string& name : full_names) {
        const auto found =
            picker.lstUserList->findItems(QString::fromStdString(name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name;
        picker.lstUserList->setCurrentItem(found.front());
        picker.cmdAdd->click();
      }
      picker.cmdOK->click();
    });
  }

  // Item ids of the grid's rows below the titles, the totals row left out (column 21 in the
  // twelve-month layout).
  static std::vector<std::string> Column21(const TStringGrid& grid) {
    std::vector<std::string> cells;
    for (int row = 1; row < grid.RowCount(); ++row) {
      if (grid.Cell(0, row) == "Totals") continue;
      cells.push_back(grid.Cell(21, row));
    }
    return cells;
  }

  static std::string Owner(TRelayClientDataSet& dataset) {
    return dataset.Params().ParamByName("sEnteredBy").AsString();
  }
  std::vector<std::string> Owners() {
    std::vector<std::string> owners;
    for (TRelayClientDataSet* dataset : {&dm_->cdsPlan, &dm_->cdsPlanInfo, &dm_->cdsForecast,
                                         &dm_->cdsBusinessLost, &dm_->cdsDateTracker}) {
      owners.push_back(Owner(*dataset));
    }
    return owners;
  }
  bool AddTabEnabled(TfrmMainForecast& w) {
    return w.BasePgeCtrl->isTabEnabled(w.BasePgeCtrl->indexOf(w.BaseTsDetail));
  }
  static std::vector<bool> PlanCommandsEnabled(const TfrmMainForecast& w) {
    return {w.ViewCreate1->isEnabled(), w.SalesTrends1->isEnabled(), w.RefreshValues1->isEnabled()};
  }
};

TEST_F(OtherForecastsTest, WithoutTheRightTheViewCommandsAreHidden) {
  StartOnline("January", Users(), "BOB", "builder");
  EXPECT_FALSE(dm_->AccessAllForecasts);
  TfrmMainForecast* forecast = OpenPublic();
  ASSERT_NE(forecast, nullptr);
  for (QAction* hidden : {forecast->ViewOtherForecasts1, forecast->ViewConsolidatedForecast1,
                          forecast->ViewOwnForecast1}) {
    EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
  }
}

TEST_F(OtherForecastsTest, AnotherUsersForecastIsReadOnlyUntilTheOwnComesBack) {
  // The user name typed in lower case: the login makes it the user's as the server holds it.
  StartOnline("January", Users(), "alice", "wonderland", [this] { WriteForecasts(false); });
  SetToday(kIn2005);
  EXPECT_TRUE(dm_->AccessAllForecasts);
  EXPECT_EQ(dm_->CurrentUserName, "ALICE");
  // The central connect's owner, before the window sets its own.
  EXPECT_THAT(Owners(), ElementsAre("ALICE", "ALICE", "ALICE", "ALICE", "ALICE"));
  TfrmMainForecast* forecast = OpenPublic();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(w.Caption(), "Sales Forecast - 2005");
  EXPECT_TRUE(w.ViewOtherForecasts1->isVisible());
  EXPECT_TRUE(w.ViewConsolidatedForecast1->isVisible());
  EXPECT_FALSE(w.ViewOwnForecast1->isVisible());
  EXPECT_THAT(Column21(*w.forecastgrid1), ElementsAre("A1", "A2"));
  EXPECT_THAT(Owners(), ElementsAre("ALICE", "ALICE", "ALICE", "ALICE", "ALICE"));

  // Bob's forecast cannot be loaded (its history does not come): the window stays on Alice's,
  // and says why.
  const std::string tracker_sql = dm_->cdsDateTracker.SQL();
  dm_->cdsDateTracker.SetSQLKeepingRows("Select * from NoSuchTable where EnteredBy = :sEnteredBy");
  ChooseUser("Bob Baker");
  w.ViewOtherForecasts1->trigger();
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_THAT(MessageTexts()[0], StartsWith("The forecast of Bob Baker could not be loaded\r"));
  EXPECT_EQ(w.Caption(), "Sales Forecast - 2005");
  EXPECT_FALSE(dm_->ViewingOtherForecast);
  EXPECT_TRUE(w.ViewedUserName.empty());
  EXPECT_FALSE(w.ViewOwnForecast1->isVisible());
  EXPECT_TRUE(AddTabEnabled(w));
  EXPECT_THAT(Owners(), ElementsAre("ALICE", "ALICE", "ALICE", "ALICE", "ALICE"));
  EXPECT_THAT(Column21(*w.forecastgrid1), ElementsAre("A1", "A2"));
  EXPECT_EQ(w.lblSalesTarget->text().toStdString(), "10,000");
  dm_->cdsDateTracker.SetSQLKeepingRows(tracker_sql);
  driver_->ClearPrompts();

  // Bob's forecast, read-only.
  ChooseUser("Bob Baker");
  w.ViewOtherForecasts1->trigger();
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(w.Caption(), "Viewing Bob Bakers Forecast");
  EXPECT_TRUE(dm_->ViewingOtherForecast);
  EXPECT_FALSE(w.ConsolidatedView);
  EXPECT_EQ(w.ViewedUserName, "BOB");
  EXPECT_TRUE(w.ViewOwnForecast1->isVisible());
  EXPECT_FALSE(AddTabEnabled(w));
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsSummary);
  EXPECT_THAT(Owners(), ElementsAre("BOB", "BOB", "BOB", "BOB", "BOB"));
  EXPECT_THAT(Column21(*w.forecastgrid1), ElementsAre("B1"));
  EXPECT_EQ(w.lblSalesTarget->text().toStdString(), "20,000");
  // The month columns sized to their texts: "3000" in September's.
  EXPECT_EQ(w.forecastgrid1->ColWidth(10), w.forecastgrid1->TextWidth("3000") + 4);
  // The tracker's change buttons are disabled.
  TrackerSpy tracker;
  driver_->OnModal([&tracker](TForm& form) {
    tracker.Read(form);
    form.SetModalResult(mrCancel);
  });
  w.forecastgrid1->SetCurrentCell(0, 1);
  w.forecastgrid1DblClick();
  ASSERT_EQ(tracker.opened, 1);
  EXPECT_EQ(tracker.forecast_id, "B1");
  EXPECT_TRUE(tracker.enabled_buttons.empty());
  // The plan window refuses changes.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmPlanYearSelect&>(form);
    dialog.cboYear->setEditText("2005");
    dialog.cmdOK->click();
  });
  w.ViewCreate1->trigger();
  TfrmMainPlan* plan = OpenPlanWindow();
  ASSERT_NE(plan, nullptr);
  EXPECT_FALSE(plan->BaseTsDetail->isEnabled());
  driver_->ClearPrompts();
  EXPECT_FALSE(plan->NewRecord());
  EXPECT_THAT(MessageTexts(), ElementsAre(kViewOnly));
  delete plan;
  driver_->ClearPrompts();

  // Back to the own forecast, editable again.
  w.ViewOwnForecast1->trigger();
  EXPECT_EQ(w.Caption(), "Sales Forecast - 2005");
  EXPECT_FALSE(dm_->ViewingOtherForecast);
  EXPECT_FALSE(w.ConsolidatedView);
  EXPECT_FALSE(w.ViewOwnForecast1->isVisible());
  EXPECT_TRUE(AddTabEnabled(w));
  EXPECT_THAT(Owners(), ElementsAre("ALICE", "ALICE", "ALICE", "ALICE", "ALICE"));
  EXPECT_THAT(Column21(*w.forecastgrid1), ElementsAre("A1", "A2"));
  EXPECT_EQ(w.lblSalesTarget->text().toStdString(), "10,000");

  // An item the user adds carries the name the forecast is loaded by.
  ASSERT_TRUE(w.NewRecord());
  TDataSet& items = *w.ForecastDataSet;
  const std::string id = items.FieldByName("ForecastID").AsString();
  items.FieldByName("Date").SetAsDateTime(EncodeDate(2005, 10, 3));
  items.FieldByName("Month").SetAsString("Oct");
  items.FieldByName("Company").SetAsString("Kestrel Aviation");
  items.FieldByName("NetSalesPrice").SetAsCurrency(Currency::FromInt(640));
  items.FieldByName("SalesCycle").SetAsInteger(45);
  items.FieldByName("Classification").SetAsString("P");
  items.Post();
  EXPECT_THAT(Rows("select EnteredBy from Forecast where ForecastID = '" + id + "'"),
              ElementsAre("ALICE"));
  w.ViewOwnForecast1Click();
  EXPECT_THAT(Column21(*w.forecastgrid1), ElementsAre("A1", "A2", id));

  // Choosing oneself keeps the forecast editable.
  ChooseUser("Alice Archer");
  w.ViewOtherForecasts1->trigger();
  EXPECT_EQ(w.Caption(), "Viewing Alice Archers Forecast");
  EXPECT_FALSE(dm_->ViewingOtherForecast);
  EXPECT_TRUE(AddTabEnabled(w));
  EXPECT_THAT(Column21(*w.forecastgrid1), ElementsAre("A1", "A2", id));
}

// A user whose name the server holds in lower case picks the own name from the list: the own
// forecast, editable, as with any other case of the name.
TEST_F(OtherForecastsTest, TheOwnNameInLowerCaseIsTheOwnForecast) {
  StartOnline("January",
              {{"ann", "lanterns", "Ann", "Lea", false, false, true, false, {"North"}},
               {"BOB", "builder", "Bob", "Baker", false, false, false, false, {"East"}}},
              "ann", "lanterns", [this] {
                AddItems("ANN", {{"N1", EncodeDate(2005, 7, 1), "Jul", 1000, 45, "P", ""}},
                         CentralTables());
                AddPlan("ANN", 2005, 10000, CentralTables());
              });
  SetToday(kIn2005);
  EXPECT_EQ(dm_->CurrentUserName, "ANN");
  TfrmMainForecast* forecast = OpenPublic();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  ASSERT_TRUE(w.ViewOtherForecasts1->isVisible());
  ChooseUser("Ann Lea");
  w.ViewOtherForecasts1->trigger();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
  EXPECT_EQ(w.Caption(), "Viewing Ann Leas Forecast");
  EXPECT_FALSE(dm_->ViewingOtherForecast);
  EXPECT_TRUE(AddTabEnabled(w));
  EXPECT_THAT(Owners(), ElementsAre("ANN", "ANN", "ANN", "ANN", "ANN"));
  EXPECT_THAT(Column21(*w.forecastgrid1), ElementsAre("N1"));
  EXPECT_TRUE(SaveScreenshot(*window_, "walk-12-own-forecast"));
}

TEST_F(OtherForecastsTest, TheConsolidatedForecastOfTwoUsers) {
  StartOnline("January", Users(), "ALICE", "wonderland", [this] { WriteForecasts(true); });
  SetToday(kIn2005);
  TfrmMainForecast* forecast = OpenPublic();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;

  // Cancelled: nothing changes but the way back to the own forecast.
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrCancel); });
  w.ViewConsolidatedForecast1->trigger();
  EXPECT_EQ(w.Caption(), "Sales Forecast - 2005");
  EXPECT_FALSE(w.ConsolidatedView);
  EXPECT_TRUE(w.ViewOwnForecast1->isVisible());
  EXPECT_THAT(PlanCommandsEnabled(w), ElementsAre(true, true, true));

  ChooseUsers({"Bob Baker", "Alice Archer"});
  w.ShowTab(w.tsQtr1);
  w.ViewConsolidatedForecast1->trigger();
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsSummary);
  EXPECT_TRUE(w.ConsolidatedView);
  EXPECT_EQ(w.Caption(), "Consolidated Forecast");
  // The list keeps its names sorted: the conditions run from Bob back to Alice.
  EXPECT_EQ(w.ConsolidatedForecastSql,
            "Select * from Forecast Where (EnteredBy = 'BOB' OR EnteredBy = 'ALICE') AND  "
            "DeletedItem <> TRUE AND RecordState <> 'Deleted Record' AND Classification <> 'L'");
  EXPECT_EQ(dm_->cdsForecast.SQL(), kForecastSql);
  EXPECT_EQ(dm_->cdsPlan.SQL(), kPlanSql);
  EXPECT_EQ(Owner(dm_->cdsForecast), "ALICE");
  EXPECT_EQ(forecast->forecastgrid1->Cell(21, 0), "Entered By");
  EXPECT_EQ(forecast->forecastgrid1->ColWidth(21), 120);
  EXPECT_THAT(Column21(*w.forecastgrid1),
              ElementsAre("Bob Baker", "Alice Archer", "Alice Archer", "Bob Baker"));
  // Every plan line of both users, of every year.
  EXPECT_EQ(w.lblSalesTarget->text().toStdString(), "7,500");
  EXPECT_EQ(w.lblForecastTotal->text().toStdString(), "6,500");
  EXPECT_THAT(PlanCommandsEnabled(w), ElementsAre(false, false, false));
  driver_->ClearPrompts();
  w.forecastgrid1->SetCurrentCell(0, 1);
  w.forecastgrid1DblClick();
  EXPECT_THAT(MessageTexts(), ElementsAre(kConsolidatedOnly));

  // The year chosen again: the consolidated grid, then Bob's overdue item of May, whose tracker
  // opens read-only; the grid is then the twelve-month one with the item's row current.
  TrackerSpy tracker;
  driver_->OnModal([](TForm& form) {
    auto& overdue = dynamic_cast<TfrmOverdueForecastItems&>(form);
    EXPECT_EQ(overdue.strGrdOverdueItems->RowCount(), 2);
    EXPECT_EQ(overdue.strGrdOverdueItems->Cell(4, 1), "B2");
    overdue.strGrdOverdueItems->SetCurrentCell(0, 1);
    overdue.cmdUpdate->click();
  });
  driver_->OnModal([&tracker](TForm& form) {
    tracker.Read(form);
    form.SetModalResult(mrCancel);
  });
  w.cboYearChange(w.cboYear->findText("2005"));
  EXPECT_EQ(w.Caption(), "Consolidated Forecast");
  ASSERT_EQ(tracker.opened, 1);
  EXPECT_EQ(tracker.forecast_id, "B2");
  EXPECT_EQ(tracker.stage, 20);
  EXPECT_TRUE(tracker.enabled_buttons.empty());
  EXPECT_EQ(w.forecastgrid1->Cell(21, 0), "ForecastID");
  EXPECT_THAT(Column21(*w.forecastgrid1), ElementsAre("B2", "A1", "A2", "B1"));
  EXPECT_EQ(w.forecastgrid1->Row(), 1);
  EXPECT_EQ(w.forecastgrid1->Col(), 1);

  // A consolidated SELECT that fails still leaves the dataset its own text and owner.
  EXPECT_ANY_THROW(forecast::OpenWithSql(dm_->cdsPlan, "Select * from NoSuchTable"));
  EXPECT_EQ(dm_->cdsPlan.SQL(), kPlanSql);
  EXPECT_EQ(Owner(dm_->cdsPlan), "ALICE");

  // Another user's view leaves the plan commands off; only the own forecast brings them back.
  ChooseUser("Bob Baker");
  w.ViewOtherForecasts1->trigger();
  EXPECT_FALSE(w.ConsolidatedView);
  EXPECT_EQ(w.Caption(), "Viewing Bob Bakers Forecast");
  EXPECT_THAT(PlanCommandsEnabled(w), ElementsAre(false, false, false));
  w.ViewOwnForecast1->trigger();
  EXPECT_EQ(w.Caption(), "Sales Forecast - 2005");
  EXPECT_THAT(PlanCommandsEnabled(w), ElementsAre(true, true, true));
  EXPECT_THAT(Column21(*w.forecastgrid1), ElementsAre("A1", "A2"));
}

// The central server goes away: the clock stays the machine's.
TEST_F(OtherForecastsTest, TheConsolidatedForecastNeedsTheCentralServer) {
  StartOnline("January", Users(), "ALICE", "wonderland");
  // A private store hides both views whatever the right.
  TfrmMainForecast* forecast = OpenPrivateStore();
  ASSERT_NE(forecast, nullptr);
  EXPECT_FALSE(forecast->ViewOtherForecasts1->isVisible());
  EXPECT_FALSE(forecast->ViewConsolidatedForecast1->isVisible());
  CloseForecast(*forecast);

  forecast = OpenPublic();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  EXPECT_TRUE(w.ViewConsolidatedForecast1->isVisible());
  const std::string caption = w.Caption();
  StopCentral();
  ASSERT_TRUE(WaitUntil([this] { return !dm_->IsOnline(); }));
  driver_->ClearPrompts();
  w.ViewConsolidatedForecast1->trigger();
  EXPECT_THAT(MessageTexts(), ElementsAre(kNotConnected));
  for (const auto& prompt : driver_->Prompts()) EXPECT_NE(prompt.kind, Kind::Modal);
  EXPECT_TRUE(w.ViewOwnForecast1->isVisible());
  EXPECT_FALSE(w.ConsolidatedView);
  EXPECT_EQ(w.Caption(), caption);
  EXPECT_THAT(PlanCommandsEnabled(w), ElementsAre(true, true, true));
}

TEST_F(OtherForecastsTest, OverdueItemsAfterTheWindowAppearsAndOnRequest) {
  StartPersonal("January", kIn2005, [this] {
    AddItems("Anna Berg",
             {{"O1", EncodeDate(2005, 6, 14), "Jun", 1000, 75, "F", "Hangar"},
              {"O2", EncodeDate(2005, 6, 14), "Jun", 500, 75, "B", ""},   // booked
              {"O3", EncodeDate(2005, 6, 15), "Jun", 700, 45, "P", ""},   // today
              {"O4", EncodeDate(2004, 3, 1), "Mar", 300, 20, "U", ""}});  // another year
  });
  TrackerSpy tracker;
  bool shown_after_window = false;
  std::vector<std::string> listed;
  driver_->OnModal([&](TForm& form) {
    auto& overdue = dynamic_cast<TfrmOverdueForecastItems&>(form);
    TfrmMainForecast* window = OpenForecastWindow();
    shown_after_window = window != nullptr && window->isVisible();
    EXPECT_EQ(overdue.Caption(), "Overdue Forecasted Items");
    TStringGrid& grid = *overdue.strGrdOverdueItems;
    for (int col = 0; col < grid.ColCount(); ++col) listed.push_back(grid.Cell(col, 1));
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cell(0, 0), "Company");
    EXPECT_EQ(grid.Cell(3, 0), "Value");
    // No row is chosen at first.
    overdue.cmdUpdate->click();
    EXPECT_EQ(overdue.ModalResult(), mrNone);
    // A row without an item.
    grid.SetCurrentCell(0, 1);
    grid.SetCell(4, 1, "");
    overdue.cmdUpdate->click();
    EXPECT_EQ(overdue.ModalResult(), mrNone);
    grid.SetCell(4, 1, "O1");
    overdue.cmdUpdate->click();
  });
  driver_->OnModal([&tracker](TForm& form) {
    tracker.Read(form);
    form.SetModalResult(mrCancel);
  });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  EXPECT_TRUE(shown_after_window);
  EXPECT_THAT(listed, ElementsAre("Kestrel Aviation", "Laser Printer", "Jun", "1000", "O1", "75",
                                  "Hangar", ""));
  EXPECT_EQ(driver_->Texts({Kind::ShowMessage}), std::vector<std::string>{kNoItemSelected});
  EXPECT_THAT(MessageTexts(), ::testing::Contains(kNoValidItem));
  ASSERT_EQ(tracker.opened, 1);
  EXPECT_EQ(tracker.forecast_id, "O1");
  EXPECT_EQ(tracker.stage, 75);
  EXPECT_EQ(tracker.enabled_buttons.size(), 4u);
  // The grid refilled, O1's row current.
  const int row = w.forecastgrid1->Row();
  ASSERT_GT(row, 0);
  EXPECT_EQ(w.forecastgrid1->Cell(21, row), "O1");
  EXPECT_EQ(w.forecastgrid1->Col(), 1);

  // On request, and after a change of year; none in a year without items.
  CloseOverdueItemsWhenShown();
  w.ViewOverdueItems1->trigger();
  EXPECT_EQ(overdue_closed_, 1);
  w.cboYearChange(w.cboYear->findText("2004"));
  EXPECT_EQ(overdue_closed_, 2);
  w.cboYearChange(w.cboYear->findText("2006"));
  EXPECT_EQ(overdue_closed_, 2);
  driver_->ClearPrompts();
  w.ViewOverdueItems1->trigger();
  EXPECT_THAT(MessageTexts(), ElementsAre(kNoOverdueItems));
  EXPECT_EQ(overdue_closed_, 2);
}

TEST_F(OtherForecastsTest, TheAmortizeSwitchIsKept) {
  StartPersonal("January", kIn2005);
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  EXPECT_FALSE(forecast->AmortizeQuarters);
  forecast->AmortizeQuartetlyValues1->trigger();
  EXPECT_TRUE(forecast->AmortizeQuarters);
  EXPECT_TRUE(forecast->AmortizeQuartetlyValues1->isChecked());
  EXPECT_EQ(Setting("RunningOptions", "AmortizeQuarters"), "1");
  CloseForecast(*forecast);
  forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  EXPECT_TRUE(forecast->AmortizeQuarters);
  EXPECT_TRUE(forecast->AmortizeQuartetlyValues1->isChecked());
  forecast->AmortizeQuartetlyValues1->trigger();
  EXPECT_FALSE(forecast->AmortizeQuarters);
  EXPECT_FALSE(forecast->AmortizeQuartetlyValues1->isChecked());
  EXPECT_EQ(Setting("RunningOptions", "AmortizeQuarters"), "0");
}

}  // namespace
}  // namespace dorvik
