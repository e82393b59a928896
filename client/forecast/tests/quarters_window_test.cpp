// The forecast window's quarter, summary and knowledge-based engine tabs over a real local server,
// in the public forecast (personal mode) and in a private store: the quarter grids and their
// colours, the month boxes and the amortize rule, the plan against actual, the summaries with
// their pie, the KBE tables and pies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPieSeries>
#include <QPieSlice>
#include <QTest>
#include <QToolTip>

#include "client/forecast/tests/forecast_window_fixture.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;

constexpr char kConsolidatedOnly[] =
    "You are currently viewing a consolidated forecast\rYou can only view a consolidated "
    "forecast in the grids";

// An item of the tests; the fields not given stay empty.
struct QItem {
  std::string id;
  TDateTime date;
  std::string month;
  double net;
  int stage;
  std::string classification;
  std::string description = "Laser Printer";
  std::string company = "Kestrel Aviation";
  std::string project;
  int qty = 1;
  double discount = 0;
  TDateTime initial = 0;
  TDateTime booked = 0;
};

// A year's plan: its target and the quarters' trends; year 0 for none.
struct Plan {
  int year = 0;
  int total = 0;
  std::array<int, 4> trends{};
};

enum class Store { kPublic, kPrivate };

std::string StoreName(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::kPublic ? "Public" : "Private";
}

class QuarterTabsTest : public ForecastWindowTest, public ::testing::WithParamInterface<Store> {
 protected:
  static void Write(TDataSet& table, const QItem& item, const std::string& owner) {
    table.Append();
    table.FieldByName("ForecastID").SetAsString(item.id);
    table.FieldByName("EnteredBy").SetAsString(owner);
    table.FieldByName("Date").SetAsDateTime(item.date);
    table.FieldByName("Month").SetAsString(item.month);
    table.FieldByName("Company").SetAsString(item.company);
    table.FieldByName("Description").SetAsString(item.description);
    table.FieldByName("NetSalesPrice").SetAsCurrency(Currency::FromDouble(item.net));
    table.FieldByName("SalesCycle").SetAsInteger(item.stage);
    table.FieldByName("Classification").SetAsString(item.classification);
    table.FieldByName("Qty").SetAsInteger(item.qty);
    table.FieldByName("DiscPercent").SetAsFloat(item.discount);
    table.FieldByName("DeletedItem").SetAsBoolean(false);
    table.FieldByName("RecordState").SetAsString("");
    if (!item.project.empty()) table.FieldByName("ProjectName").SetAsString(item.project);
    if (item.initial != 0) table.FieldByName("InitialForecastDate").SetAsDateTime(item.initial);
    if (item.booked != 0) table.FieldByName("BookedOnDate").SetAsDateTime(item.booked);
    table.Post();
  }

  // The plan of `year` with its target and trends, in the store's PlanInfo.
  static void WritePlan(TDataSet& table, const std::string& owner, int year, int total,
                        const std::array<int, 4>& trends) {
    table.Append();
    table.FieldByName("PlanInfoID").SetAsString(owner + "Plan" + std::to_string(year));
    table.FieldByName("Year").SetAsInteger(year);
    table.FieldByName("AnnualTotal").SetAsCurrency(Currency::FromInt(total));
    for (int q = 0; q < 4; ++q) {
      table.FieldByName("Qtr" + std::to_string(q + 1) + "Trend").SetAsInteger(trends[q]);
    }
    table.FieldByName("EnteredBy").SetAsString(owner);
    table.Post();
  }

  // The window on the store of the test's parameter with `items` (and `plan`), the fiscal year
  // starting in `month`, the clock at `today`.
  TfrmMainForecast* Open(const std::string& month, TDateTime today, const std::vector<QItem>& items,
                         const Plan& plan = {}) {
    if (GetParam() == Store::kPublic) {
      StartPersonal(month, today, [&] {
        marl::TMarlTable forecast;
        forecast.SetTableName(Tables() + "Forecast");
        forecast.Open();
        // Without the sample's items, which the to-date figures would count.
        while (!forecast.IsEmpty()) forecast.Delete();
        for (const QItem& item : items) Write(forecast, item, "Anna Berg");
        if (plan.year == 0) return;
        marl::TMarlTable info;
        info.SetTableName(Tables() + "PlanInfo");
        info.Open();
        WritePlan(info, "Anna Berg", plan.year, plan.total, plan.trends);
      });
      // Items before `today` are overdue: their dialog, which follows the opening, is closed.
      CloseOverdueItemsWhenShown();
      return OpenForecast();
    }
    SetSetting("RunningOptions", "FiscalYearStartMonth", month);
    StartOffline();
    SetToday(today);
    TfrmMainForecast* w = OpenPrivateStore();
    if (w == nullptr) return nullptr;
    for (const QItem& item : items) Write(w->tblForecast, item, "Anna Berg");
    if (plan.year != 0) {
      WritePlan(w->tblPlanInfo, "Anna Berg", plan.year, plan.total, plan.trends);
      w->RefreshTargetAndFunnel();
    }
    w->FilterForecastYear();
    return w;
  }

  static std::string Text(const QLabel* label) { return label->text().toStdString(); }
  static std::string Text(const QLineEdit* box) { return box->text().toStdString(); }
  // A quarter tab's target and six boxes, in the table's order.
  static std::vector<std::string> Boxes(const TfrmMainForecast::TQuarterTab& tab) {
    return {Text(tab.lblSalesTargetQtr),    Text(tab.txtPlanForMonthQtr),
            Text(tab.txtActualForMonthQtr), Text(tab.txtPercentForMonthQtr),
            Text(tab.txtYTDPlanQtr),        Text(tab.txtYTDActualQtr),
            Text(tab.txtYTDPercentQtr)};
  }
  // The user picks `month` from the box's list.
  static void Pick(QComboBox* box, const std::string& month) {
    const int index = box->findText(QString::fromStdString(month));
    ASSERT_GE(index, 0) << month;
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  // A summary group's value labels, in the group's order.
  static std::vector<std::string> Summary(const TfrmMainForecast::TSummaryLabels& l) {
    return {Text(l.ProjectNo),
            Text(l.LineItems),
            Text(l.CompanyNo),
            Text(l.MostForecastedProdDesc),
            Text(l.MostForecastedProdValue),
            Text(l.HighestDiscountedProd),
            Text(l.HighestDiscountedProdPer)};
  }
  // A pie's slices as "label value".
  static std::vector<std::string> Slices(const QPieSeries& series) {
    std::vector<std::string> slices;
    for (const QPieSlice* slice : series.slices()) {
      slices.push_back(slice->objectName().toStdString() + " " +
                       std::to_string(static_cast<long long>(slice->value())));
    }
    return slices;
  }
  template <typename T>
  T* Find(TfrmMainForecast& w, const char* name) {
    T* found = w.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
};

TEST_P(QuarterTabsTest, QuarterGridsOfAFiscalYearFromApril) {
  TfrmMainForecast* forecast =
      Open("April", EncodeDate(2005, 5, 10),
           {{"QA", EncodeDate(2005, 4, 1), "Apr", 12.5, 0, "P"},
            {"QB", EncodeDate(2005, 4, 2), "Apr", 13.5, 55, "P", "Switch", "Birch", "O'Brien"},
            {"QC", EncodeDate(2005, 5, 3), "May", 7, 30, "P"},
            {"QD", EncodeDate(2005, 6, 4), "Jun", 100, 100, "B"},
            {"QE", EncodeDate(2006, 1, 5), "Jan", 50, 45, "P"}});
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  TrackerSpy tracker;
  w.ShowTab(w.tsQtr1);
  EXPECT_EQ(w.property("HelpContext").toInt(), 6502);
  TStringGrid& grid = *Find<TStringGrid>(w, "strGrdQtr1");
  EXPECT_THAT(GridRows(grid),
              ElementsAre("0:Company 1:Product 2:Apr 3:May 4:Jun",
                          "0:Kestrel Aviation 1:Laser Printer 2:12", "0:Birch 1:Switch 2:14",
                          "0:Kestrel Aviation 1:Laser Printer 3:7",
                          "0:Kestrel Aviation 1:Laser Printer 4:100",
                          "0:Totals 2:26 3:7 4:100 5:0 6:0 7:0 8:0 9:0 10:0 11:0 12:0 13:0"));
  EXPECT_EQ(grid.Cell(21, 2), "QB");
  EXPECT_EQ(grid.ColWidth(2), 75);
  EXPECT_TRUE(grid.isColumnHidden(5));
  EXPECT_TRUE(grid.isColumnHidden(13));
  // Stage 0 red, 55 green, 30 the grid's own, 100 blue; the last row black on the info colour.
  const QColor info = QToolTip::palette().color(QPalette::ToolTipBase);
  EXPECT_EQ(grid.CellStyle(0, 1).text, QColor(Qt::red));
  EXPECT_EQ(grid.CellStyle(3, 2).text, QColor(0, 0x80, 0));
  EXPECT_FALSE(grid.CellStyle(0, 3).text.isValid());
  EXPECT_FALSE(grid.CellStyle(0, 3).background.isValid());
  EXPECT_EQ(grid.CellStyle(0, 4).text, QColor(Qt::blue));
  EXPECT_EQ(grid.CellStyle(0, 5).text, QColor(Qt::black));
  EXPECT_EQ(grid.CellStyle(0, 5).background, info);

  w.ShowTab(w.tsQtr4);
  EXPECT_THAT(GridRows(*w.QuarterTabs[3].strGrdQtr),
              ElementsAre("0:Company 1:Product 2:Jan 3:Feb 4:Mar",
                          "0:Kestrel Aviation 1:Laser Printer 2:50",
                          "0:Totals 2:50 3:0 4:0 5:0 6:0 7:0 8:0 9:0 10:0 11:0 12:0 13:0"));
  // An empty quarter: the title row only.
  w.ShowTab(w.tsQtr3);
  EXPECT_THAT(GridRows(*w.QuarterTabs[2].strGrdQtr),
              ElementsAre("0:Company 1:Product 2:Oct 3:Nov 4:Dec"));

  // A double-click opens the item's tracker (its project's quote is no syntax), then rebuilds
  // the grid, which empties the month box and keeps no selection on the item.
  w.ShowTab(w.tsQtr1);
  EXPECT_EQ(w.QuarterTabs[0].cboMonthQtr->currentText().toStdString(), "May");
  driver_->OnModal([&tracker](TForm& form) {
    tracker.Read(form);
    form.SetModalResult(mrCancel);
  });
  grid.SetCurrentCell(1, 2);
  grid.OnDblClick();
  EXPECT_EQ(tracker.opened, 1);
  EXPECT_EQ(tracker.forecast_id, "QB");
  EXPECT_EQ(tracker.stage, 55);
  EXPECT_EQ(w.QuarterTabs[0].cboMonthQtr->currentText().toStdString(), "");
  EXPECT_EQ(w.QuarterTabs[0].cboMonthQtr->count(), 3);
  EXPECT_EQ(grid.RowCount(), 6);
  // In the consolidated view only the message.
  driver_->ClearPrompts();
  w.ConsolidatedView = true;
  w.strGrdQtrDblClick(1);
  w.ConsolidatedView = false;
  EXPECT_THAT(MessageTexts(), ElementsAre(kConsolidatedOnly));
  EXPECT_EQ(tracker.opened, 1);
}

TEST_P(QuarterTabsTest, MonthBoxesAndThePlanAgainstTheBookedBusiness) {
  const std::vector<QItem> booked = {{"P1", EncodeDate(2005, 2, 1), "Feb", 50000, 100, "B"},
                                     {"P2", EncodeDate(2005, 4, 1), "Apr", 40000, 100, "B"},
                                     {"P3", EncodeDate(2005, 5, 1), "May", 60000, 100, "B"}};
  TfrmMainForecast* forecast =
      Open("January", EncodeDate(2005, 2, 10), booked, {2005, 1200000, {20, 30, 30, 20}});
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  EXPECT_FALSE(w.AmortizeQuarters);
  EXPECT_EQ(w.QuarterTabs[0].cboMonthQtr->currentText().toStdString(), "");
  EXPECT_EQ(w.QuarterTabs[1].cboMonthQtr->currentText().toStdString(), "Display Current Month");
  // Today is in February: quarter 1 shows it, quarter 2 its first month.
  w.ShowTab(w.tsQtr1);
  EXPECT_EQ(w.QuarterTabs[0].cboMonthQtr->currentText().toStdString(), "Feb");
  EXPECT_THAT(Boxes(w.QuarterTabs[0]),
              ElementsAre("1,200,000", "160,000", "50,000", "31", "160,000", "50,000", "31"));
  w.ShowTab(w.tsQtr2);
  EXPECT_EQ(w.QuarterTabs[1].cboMonthQtr->currentText().toStdString(), "Apr");
  EXPECT_THAT(Boxes(w.QuarterTabs[1]),
              ElementsAre("1,200,000", "120,000", "40,000", "33", "360,000", "90,000", "25"));
  Pick(w.QuarterTabs[1].cboMonthQtr, "May");
  EXPECT_THAT(Boxes(w.QuarterTabs[1]),
              ElementsAre("1,200,000", "240,000", "100,000", "42", "480,000", "150,000", "31"));
  // A typed month that is none of the quarter's changes only the target label.
  w.SalesTarget = Currency::FromInt(7000);
  w.QuarterTabs[1].cboMonthQtr->lineEdit()->selectAll();
  QTest::keyClicks(w.QuarterTabs[1].cboMonthQtr->lineEdit(), "Xyz");
  EXPECT_THAT(Boxes(w.QuarterTabs[1]),
              ElementsAre("7,000", "240,000", "100,000", "42", "480,000", "150,000", "31"));
}

TEST_P(QuarterTabsTest, AZeroTargetGivesZeroPlansAndTheActualTimesAHundred) {
  TfrmMainForecast* forecast = Open("January", EncodeDate(2005, 2, 10),
                                    {{"Z1", EncodeDate(2005, 2, 1), "Feb", 500, 100, "B"}});
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  w.ShowTab(w.tsQtr1);
  EXPECT_THAT(Boxes(w.QuarterTabs[0]),
              ElementsAre("0", "0", "500", "50,000", "0", "500", "50,000"));
  // Quarter 3 without a plan: 0 for its months, the year to date's plan 0 as well.
  w.ShowTab(w.tsQtr3);
  EXPECT_THAT(Boxes(w.QuarterTabs[2]), ElementsAre("0", "0", "0", "0", "0", "500", "50,000"));
}

TEST_P(QuarterTabsTest, AmortizedQuartersHoldTheTargetUntilTheThirdMonth) {
  SetSetting("RunningOptions", "AmortizeQuarters", "1");
  TfrmMainForecast* forecast = Open("January", EncodeDate(2005, 2, 10),
                                    {{"M1", EncodeDate(2005, 2, 1), "Feb", 50000, 100, "B"}},
                                    {2005, 1200000, {20, 30, 30, 20}});
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  EXPECT_TRUE(w.AmortizeQuarters);
  EXPECT_TRUE(w.AmortizeQuartetlyValues1->isChecked());
  w.ShowTab(w.tsQtr1);
  TfrmMainForecast::TQuarterTab& tab = w.QuarterTabs[0];
  EXPECT_EQ(tab.cboMonthQtr->currentText().toStdString(), "Mar");
  EXPECT_THAT(Boxes(tab),
              ElementsAre("1,200,000", "240,000", "50,000", "21", "240,000", "50,000", "21"));
  Pick(tab.cboMonthQtr, "Jan");
  EXPECT_THAT(Boxes(tab), ElementsAre("0", "0", "0", "0", "0", "0", "0"));
  EXPECT_EQ(w.SavedSalesTarget, Currency::FromInt(1200000));
  Pick(tab.cboMonthQtr, "Feb");  // still held
  EXPECT_EQ(Text(tab.lblSalesTargetQtr), "0");
  Pick(tab.cboMonthQtr, "Mar");
  EXPECT_EQ(Text(tab.lblSalesTargetQtr), "1,200,000");
  EXPECT_FALSE(w.SavedSalesTarget.has_value());
}

TEST_P(QuarterTabsTest, SummariesOfTheYearToDateAndOfEachQuarter) {
  const TDateTime today = EncodeDate(2005, 6, 15);
  TfrmMainForecast* forecast =
      Open("January", today,
           {{"S1", today - 10, "Jun", 100, 20, "P", "Printer", "Alder", "Apollo", 3, 5},
            {"S2", today - 5, "Jun", 200, 45, "P", "Printer", "alder", "apollo", 4, 12.26},
            {"S3", today + 1, "Jun", 1600, 100, "B", "Switch", "Cedar", "Tomorrow", 2, 50},
            {"S4", today - 1, "Jun", 0.4, 75, "F", "O'Brien Kit", "Birch", "", 1, 0},
            {"S5", today - 2, "Mar", 900, 100, "B", "Cable", "Birch", "None Defined", 1, 0}});
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  const std::string filter = w.ForecastDataSet->Filter();
  w.ShowTab(w.TabSheet1);
  EXPECT_EQ(w.property("HelpContext").toInt(), 6506);
  EXPECT_EQ(w.grpBoxYTD->title().toStdString(), "Forecast YTD 2005");
  EXPECT_EQ(w.grpBoxYTDChart->title().toStdString(), "Forecast YTD Chart 2005");
  // Tomorrow's switch is not in the year to date; the printer, forecast twice before today, is
  // the most forecasted.
  EXPECT_THAT(Summary(w.YtdLabels),
              ElementsAre("2", "9", "2", "Printer", "300", "Printer", "12.3"));
  EXPECT_EQ(Text(Find<QLabel>(w, "lblYTDLineItems")), "9");
  // 0.4 at stage 75 rounds to no slice; ascending values.
  EXPECT_THAT(Slices(*w.Series1), ElementsAre("Sales Lead/Opportunity 100",
                                              "Opportunity/Proposal Stage 200", "Booked 900"));
  EXPECT_EQ(w.Series1->slices()[2]->color(), QColor(0, 0, 0x80));
  EXPECT_EQ(w.Series1->slices()[0]->label().toStdString(), "100");
  EXPECT_EQ(w.ForecastDataSet->Filter(), filter);
  EXPECT_TRUE(w.ForecastDataSet->Filtered());

  w.ShowTab(w.tsSummary);
  EXPECT_EQ(w.property("HelpContext").toInt(), 6505);
  EXPECT_EQ(w.grpBoxQtr[0]->title().toStdString(), "Forecast Qtr 1 2005");
  // Quarter 1: "None Defined" is no project, one item is no most forecasted product, a 0 %
  // discount shows none.
  EXPECT_THAT(Summary(w.QuarterLabels[0]), ElementsAre("0", "1", "1", "", "", "", ""));
  // Quarter 2 takes tomorrow's item.
  EXPECT_THAT(Summary(w.QuarterLabels[1]),
              ElementsAre("2", "10", "3", "Printer", "300", "Switch", "50.0"));
  EXPECT_THAT(Summary(w.QuarterLabels[2]), ElementsAre("0", "0", "0", "", "", "", ""));
  EXPECT_THAT(Slices(*w.Series1), ElementsAre("Sales Lead/Opportunity 100",
                                              "Opportunity/Proposal Stage 200", "Booked 900"));
  EXPECT_EQ(w.ForecastDataSet->Filter(), filter);
}

TEST_P(QuarterTabsTest, TheKnowledgeBasedEngineToDateAndThisYear) {
  const TDateTime may15 = EncodeDate(2005, 5, 15);
  QItem on_time{"K1", may15, "May", 300, 100, "B"};
  on_time.initial = may15;
  on_time.booked = EncodeDate(2005, 5, 3);
  QItem lost{"K2", may15, "May", 100, 0, "L"};
  lost.initial = may15;
  QItem last_year{"K3", EncodeDate(2004, 5, 1), "May", 600, 100, "B"};
  last_year.initial = EncodeDate(2004, 4, 1);
  last_year.booked = EncodeDate(2004, 5, 1);
  QItem no_initial{"K4", may15, "May", 1000, 45, "P"};
  TfrmMainForecast* forecast =
      Open("January", EncodeDate(2005, 6, 1), {on_time, lost, last_year, no_initial});
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  const std::string filter = w.ForecastDataSet->Filter();
  w.ShowTab(w.tsKBE);
  EXPECT_EQ(w.property("HelpContext").toInt(), 6507);
  auto column = [](const TStringGrid& grid, int col) {
    std::vector<std::string> cells;
    for (int row = 0; row < 6; ++row) cells.push_back(grid.Cell(col, row));
    return cells;
  };
  TStringGrid& to_date = *Find<TStringGrid>(w, "strGrdKBEtoDate");
  TStringGrid& this_year = *Find<TStringGrid>(w, "strGrdKBECurrentYear");
  EXPECT_THAT(column(to_date, 0),
              ElementsAre("Description", "Total Sales Forecasted", "Total Sales Forecasted On Time",
                          "Total Sales Forecasted Then Lost", "Total Sales Forecasted Out",
                          "Total Sales Forecasted In"));
  // To date: every year, the lost item too, nothing without an initial date.
  EXPECT_THAT(column(to_date, 1), ElementsAre("Value", "1,000", "300", "100", "600", "0"));
  EXPECT_THAT(column(to_date, 2), ElementsAre("Qty", "3", "1", "1", "1", "0"));
  EXPECT_THAT(column(to_date, 3), ElementsAre("Value(%)", "", "30", "10", "60", "0"));
  EXPECT_THAT(Slices(*w.Series2), ElementsAre("On Time 300", "Then Lost 100", "Out 600"));
  EXPECT_EQ(w.Series2->slices()[1]->color(), QColor(0, 0x80, 0));
  // This year: the year's filter leaves the lost item out; the item without an initial date
  // counts in the total.
  EXPECT_THAT(column(this_year, 1), ElementsAre("Value", "1,300", "300", "0", "0", "0"));
  EXPECT_THAT(column(this_year, 2), ElementsAre("Qty", "2", "1", "0", "0", "0"));
  EXPECT_THAT(column(this_year, 3), ElementsAre("Value(%)", "", "23", "0", "0", "0"));
  EXPECT_THAT(Slices(*w.Series3), ElementsAre("On Time 300"));
  EXPECT_EQ(w.ForecastDataSet->Filter(), filter);
  EXPECT_TRUE(w.ForecastDataSet->Filtered());
}

TEST_P(QuarterTabsTest, NoItemsShowZerosAndEmptyPies) {
  TfrmMainForecast* forecast = Open("January", EncodeDate(2005, 6, 1), {});
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  const std::string filter = w.ForecastDataSet->Filter();
  w.ShowTab(w.tsKBE);
  for (TStringGrid* grid : {w.strGrdKBEtoDate, w.strGrdKBECurrentYear}) {
    for (int row = 1; row < 6; ++row) {
      EXPECT_EQ(grid->Cell(1, row), "0");
      EXPECT_EQ(grid->Cell(2, row), "0");
      EXPECT_EQ(grid->Cell(3, row), row == 1 ? "" : "0");
    }
  }
  EXPECT_EQ(w.Series2->count(), 0);
  EXPECT_EQ(w.Series3->count(), 0);
  EXPECT_EQ(w.ForecastDataSet->Filter(), filter);
  EXPECT_TRUE(w.ForecastDataSet->Filtered());
  w.ShowTab(w.TabSheet1);
  EXPECT_THAT(Summary(w.YtdLabels), ElementsAre("0", "0", "0", "", "", "", ""));
  EXPECT_EQ(w.Series1->count(), 0);
  w.ShowTab(w.tsQtr2);
  EXPECT_EQ(w.QuarterTabs[1].strGrdQtr->RowCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothStores, QuarterTabsTest,
                         ::testing::Values(Store::kPublic, Store::kPrivate), StoreName);

// The current month is named in English whatever the client's month names, as the quarters'
// lists are.
TEST_F(ForecastWindowTest, TheCurrentMonthIsEnglishWhateverTheLocale) {
  StartPersonal("January", EncodeDate(2005, 2, 10));
  DefaultFormatSettings().ShortMonthNames[1] = "févr.";
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  EXPECT_EQ(forecast->CurrentMonthName, "Feb");
  forecast->ShowTab(forecast->tsQtr1);
  EXPECT_EQ(forecast->QuarterTabs[0].cboMonthQtr->currentText().toStdString(), "Feb");
}

}  // namespace
}  // namespace dorvik
