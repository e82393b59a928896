// The forecast tracker over a real local server, opened from the twelve-month grid as the user
// opens it: the item's stage history as a grid and a chart, another item of the project chosen,
// its values edited, the item sent to the sales meetings, read-only for another user's forecast,
// and the same over a private store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>
#include <filesystem>
#include <tuple>

#include "client/core/base/cde_definitions.h"
#include "client/forecast/forecast/frm_forecast_edit.h"
#include "client/forecast/forecast/frm_forecast_tracker.h"
#include "client/forecast/forecast/frm_forecast_update.h"
#include "client/forecast/stores/dlg_choose_db_type.h"
#include "client/forecast/tests/forecast_window_fixture.h"
#include "client/sales/shared/dlg_opportunity_report_type.h"
#include "platform/rtl/formatting.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;

const TDateTime kToday = EncodeDate(2026, 3, 14);
const TDateTime kCreated = EncodeDate(2026, 2, 2);
const TDateTime kRaised = EncodeDate(2026, 2, 20);
const TDateTime kMoved = EncodeDate(2026, 3, 1);
const TDateTime kOneDay = EncodeDate(2026, 3, 5);
constexpr char kProject[] = "Hangar O'Neil";

// A history row of the folder's DateTracker: the stage fields given, with their dates.
struct HistoryRow {
  std::string key, forecast_id;
  std::vector<std::pair<std::string, Variant>> fields;
};

class TrackerWindowTest : public ForecastWindowTest {
 protected:
  // Two items of one project (T1 at 55, T2 at 45) with their histories, and one without a
  // company; the forecast window open on 2026.
  TfrmMainForecast& OpenWithHistory() {
    StartPersonal("January", kToday, [this] { AddItemsWithHistory("Anna Berg"); });
    return Opened();
  }
  // The same items in the public forecast, offline (the owner's name in capitals).
  TfrmMainForecast& OpenPublicWithHistory() {
    SetSetting("RunningOptions", "FiscalYearStartMonth", "January");
    StartOffline("SALES9", [this] { AddItemsWithHistory("ANNA BERG"); });
    SetToday(kToday);
    driver_->OnModal([](TForm& form) {
      auto& choice = dynamic_cast<TdlgChooseDBType&>(form);
      EXPECT_TRUE(choice.rdoGlobal->isChecked());
      choice.cmdOK->click();
    });
    return Opened();
  }
  TfrmMainForecast& Opened() {
    TfrmMainForecast* forecast = OpenForecast();
    EXPECT_NE(forecast, nullptr);
    return *forecast;
  }

  void AddItemsWithHistory(const std::string& owner) {
    AddItems(owner, {{"T1", EncodeDate(2026, 5, 4), "May", 1200, 55, "U", kProject},
                     {"T2", EncodeDate(2026, 6, 8), "Jun", 800, 45, "F", kProject},
                     {"T3", EncodeDate(2026, 7, 1), "Jul", 300, 20, "P", "", ""}});
    AddHistory(
        {
            // Creation at 20 (no month flag at all: a null is no month change), then 55.
            {"H1", "T1", {{"NewItemCreated", Variant(true)}, {"At20", Date(kCreated)}}},
            {"H2", "T1", {{"LastUpdated", Date(kRaised)}, {"At55", Date(kRaised)}}},
            // Month and stage changed together: not a stage step of the tracker.
            {"H3",
             "T1",
             {{"LastUpdated", Date(kMoved)},
              {"At75", Date(kMoved)},
              {"MonthChanged", Variant(true)},
              {"MonthChangedTo", Variant("Jun")}}},
            // T2: two stages on one day, and a stage row of its deletion.
            {"H4", "T2", {{"At20", Date(kOneDay)}, {"MonthChanged", Variant(false)}}},
            {"H5", "T2", {{"At45", Date(kOneDay)}, {"At55", Date(kOneDay)}}},
            {"H6", "T2", {{"At75", Date(kMoved)}, {"DeletedDate", Date(kMoved)}}},
        },
        owner);
  }

  static Variant Date(TDateTime day) { return Variant::FromDateTime(day); }

  void AddHistory(const std::vector<HistoryRow>& rows, const std::string& owner) {
    std::vector<Row> table_rows;
    for (const HistoryRow& h : rows) {
      Row row{{{"DateTrackerID", Variant(h.key)},
               {"ForecastID", Variant(h.forecast_id)},
               {"EnteredBy", Variant(owner)},
               {"SalesCycleChanged", Variant(true)},
               {"RecordState", Variant("")}}};
      for (const auto& field : h.fields) row.values.push_back(field);
      table_rows.push_back(std::move(row));
    }
    AddRows("DateTracker", table_rows);
  }

  // Double-clicks the item's row of the twelve-month grid; `inside` runs on the tracker shown.
  void OpenTrackerOf(TfrmMainForecast& w, const std::string& id,
                     const std::function<void(TfrmForecastTracker&)>& inside) {
    int row = -1;
    for (int r = 0; r < w.forecastgrid1->RowCount(); ++r) {
      if (w.forecastgrid1->Cell(21, r) == id) row = r;
    }
    ASSERT_GE(row, 0) << id;
    bool shown = false;
    driver_->OnModal([&](TForm& form) {
      shown = true;
      auto& tracker = dynamic_cast<TfrmForecastTracker&>(form);
      inside(tracker);
      if (tracker.IsShownModal() && tracker.ModalResult() == mrNone) tracker.cmdClose->click();
    });
    w.forecastgrid1->SetCurrentCell(0, row);
    w.forecastgrid1DblClick();
    EXPECT_TRUE(shown);
  }

  // The stage grid's rows: each row's non-empty cells as "title:text".
  static std::vector<std::string> StageRows(const TfrmForecastTracker& t) {
    std::vector<std::string> rows;
    QAbstractItemModel* model = t.grdStages->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      std::string text;
      for (int c = 0; c < model->columnCount(); ++c) {
        const std::string cell = model->index(r, c).data().toString().toStdString();
        if (cell.empty()) continue;
        if (!text.empty()) text += " ";
        text += model->headerData(c, Qt::Horizontal).toString().toStdString() + ":" + cell;
      }
      rows.push_back(text);
    }
    return rows;
  }

  // The chart's points as "date stage".
  static std::vector<std::string> ChartPoints(const TfrmForecastTracker& t) {
    std::vector<std::string> points;
    for (const QPointF& p : t.Series1->points()) {
      points.push_back(FormatDateTime("dd/mm/yyyy", TfrmForecastTracker::DateOfChartTime(p.x())) +
                       " " + std::to_string(static_cast<int>(p.y())));
    }
    return points;
  }
  static QDateTime At(TDateTime day, int hour, int minute) {
    return QDateTime::fromMSecsSinceEpoch(TfrmForecastTracker::ChartTime(day))
        .addSecs(hour * 3600 + minute * 60);
  }
};

TEST_F(TrackerWindowTest, TheHistoryAsGridAndChartAndAnotherItemOfTheProject) {
  TfrmMainForecast& w = OpenWithHistory();
  OpenTrackerOf(w, "T1", [&](TfrmForecastTracker& t) {
    EXPECT_EQ(t.Caption(), "Tracker");
    EXPECT_EQ(t.ItemForecastID, "T1");
    EXPECT_EQ(t.CurrentStage, 55);
    EXPECT_EQ(t.CurrentClass, "U");
    EXPECT_EQ(t.lblClassification->text().toStdString(), "Upside");
    EXPECT_EQ(t.lblMonth->text().toStdString(), "May");
    EXPECT_EQ(t.txtTotal->text().toStdString(), "1,200");
    for (QWidget* control :
         std::initializer_list<QWidget*>{t.cmdUpdateInfo, t.cmdUpdateValues, t.cmdDelete,
                                         t.cmdSendToSalesMeeting, t.txtTotal}) {
      EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
    // The creation at 20 and the step to 55; the month change with 75 stays out.
    EXPECT_THAT(StageRows(t), ElementsAre("20%:02/02/2026", "55%:20/02/2026"));
    t.PageControl1->setCurrentWidget(t.tsChart);
    EXPECT_THAT(ChartPoints(t), ElementsAre("02/02/2026 20", "20/02/2026 55"));
    EXPECT_EQ(t.Series1->pen().color(), QColor(Qt::red));
    // The marks are drawn as large as their image, above the line's width.
    EXPECT_TRUE(t.Series1->pointsVisible());
    EXPECT_EQ(t.Series1->markerSize(), t.Series1->lightMarker().width());
    EXPECT_GT(t.Series1->markerSize(), 2 * t.Series1->pen().widthF());
    EXPECT_FALSE(t.chtStages->chart()->legend()->isVisible());
    EXPECT_EQ(t.axSalesCycle->titleText().toStdString(), "Sales Cycle");
    EXPECT_EQ(t.axSalesCycle->min(), 0);
    EXPECT_EQ(t.axSalesCycle->max(), 100);
    EXPECT_EQ(t.axUpdated->titleText().toStdString(), "Updated");
    // A tenth of a day either side of the dates.
    EXPECT_EQ(t.axUpdated->min(), At(kCreated - 1, 21, 36));
    EXPECT_EQ(t.axUpdated->max(), At(kRaised, 2, 24));

    // The project's items; T2 chosen.
    EXPECT_EQ(t.grdProjects->model()->rowCount(), 2);
    ASSERT_TRUE(w.ForecastDataSet->Locate("ForecastID", Variant(std::string("T2")), 0));
    t.grdProjects->OnDblClick();
    EXPECT_EQ(t.PageControl1->currentWidget(), t.tsProductInfo);
    EXPECT_EQ(t.ItemForecastID, "T2");
    EXPECT_EQ(t.CurrentStage, 45);
    EXPECT_EQ(t.CurrentClass, "F");
    EXPECT_EQ(t.lblClassification->text().toStdString(), "Forecasted");
    EXPECT_EQ(t.txtTotal->text().toStdString(), "800");
    EXPECT_EQ(t.lblMonth->text().toStdString(), "Jun");
    EXPECT_EQ(w.TrackerDataSet->Filter(),
              "ForecastID = 'T2' And MonthChanged <> TRUE And SalesCycleChanged = TRUE And "
              "DeletedDate = null");
    // A row holding several stages counts at its lowest; the deletion's row stays out.
    EXPECT_THAT(StageRows(t), ElementsAre("20%:05/03/2026", "45%:05/03/2026 55%:05/03/2026"));
    t.PageControl1->setCurrentWidget(t.tsChart);
    EXPECT_THAT(ChartPoints(t), ElementsAre("05/03/2026 20", "05/03/2026 45"));
    // All points on one day: the axis runs on past the next day.
    EXPECT_EQ(t.axUpdated->min(), At(kOneDay - 1, 21, 36));
    EXPECT_EQ(t.axUpdated->max(), At(kOneDay + 1, 2, 24));

    // A class letter outside the five keeps the word shown.
    w.ForecastDataSet->Edit();
    w.ForecastDataSet->FieldByName("Classification").SetAsString("X");
    t.ShowItemClassification();
    EXPECT_EQ(t.lblClassification->text().toStdString(), "Forecasted");
    w.ForecastDataSet->Cancel();
  });
  // Closed: the project grid's layout kept; the year's filter is back.
  EXPECT_TRUE(std::filesystem::exists(GetDBGridsFolder() + "TrackerProjects.grd"));
  EXPECT_THAT(w.ForecastDataSet->Filter(), ::testing::Not(::testing::HasSubstr("ProjectName")));
}

TEST_F(TrackerWindowTest, ValuesAreEditedPostedOrCancelled) {
  TfrmMainForecast& w = OpenWithHistory();
  OpenTrackerOf(w, "T1", [&](TfrmForecastTracker& t) {
    // Cancel: the item as it was, no longer being edited.
    driver_->OnModal([](TForm& form) {
      auto& edit = dynamic_cast<TfrmForecastEdit&>(form);
      edit.txtOverride->setText("999");
      edit.cmdCancel->click();
    });
    t.cmdUpdateValues->click();
    EXPECT_EQ(w.ForecastDataSet->State(), dsBrowse);
    EXPECT_EQ(w.ForecastDataSet->FieldByName("NetSalesPrice").AsCurrency(),
              Currency::FromInt(1200));
    // OK from a double-click on a value: posted to the server.
    driver_->OnModal([](TForm& form) {
      auto& edit = dynamic_cast<TfrmForecastEdit&>(form);
      edit.txtOverride->setText("1500");
      edit.cmdOK->click();
    });
    QTest::mouseDClick(t.txtQty, Qt::LeftButton);
    EXPECT_EQ(w.ForecastDataSet->State(), dsBrowse);
    EXPECT_EQ(t.txtTotal->text().toStdString(), "1,500");
  });
  EXPECT_THAT(Rows("select NetSalesPrice from Forecast where ForecastID = 'T1'"),
              ElementsAre("1500"));
  EXPECT_TRUE(UnansweredForms().empty());
}

TEST_F(TrackerWindowTest, SendingToTheSalesMeetings) {
  TfrmMainForecast& w = OpenWithHistory();
  // No company: said, nothing asked.
  OpenTrackerOf(w, "T3", [&](TfrmForecastTracker& t) {
    driver_->ClearPrompts();
    t.cmdSendToSalesMeeting->click();
    EXPECT_THAT(MessageTexts(),
                ElementsAre("There is no Account associated with this Forecast\rA valid Forecast "
                            "must be created and saved before sending it to the Sales Meeting "
                            "Module"));
  });
  OpenTrackerOf(w, "T1", [&](TfrmForecastTracker& t) {
    // An item being edited is not sent.
    driver_->ClearPrompts();
    w.ForecastDataSet->Edit();
    t.cmdSendToSalesMeeting->click();
    EXPECT_THAT(MessageTexts(), ElementsAre("You must save this Forecast before sending it to "
                                            "the Sales Meeting Module"));
    w.ForecastDataSet->Cancel();
    // Cancelled: nothing stored.
    driver_->OnModal(
        [](TForm& form) { dynamic_cast<TdlgOpportunityReportType&>(form).cmdCancel->click(); });
    t.cmdSendToSalesMeeting->click();
    // "Weekly" and "Sales Meeting".
    driver_->OnModal([](TForm& form) {
      auto& dialog = dynamic_cast<TdlgOpportunityReportType&>(form);
      EXPECT_EQ(dialog.Caption(), "Forecast Report Type");
      dialog.chkWeekly->setChecked(true);
      dialog.chkSalesMeeting->setChecked(true);
      dialog.cmdOK->click();
    });
    t.cmdSendToSalesMeeting->click();
    EXPECT_EQ(w.ForecastDataSet->State(), dsBrowse);
  });
  EXPECT_THAT(Rows("select ForecastID, ReportType from Forecast where ForecastID like 'T%' "
                   "order by ForecastID"),
              ElementsAre("T1|Weekly/Sales Meeting/", "T2|", "T3|"));
  EXPECT_TRUE(UnansweredForms().empty());
}

TEST_F(TrackerWindowTest, AnotherUsersForecastIsOnlyShown) {
  TfrmMainForecast& w = OpenWithHistory();
  dm_->ViewingOtherForecast = true;
  OpenTrackerOf(w, "T1", [&](TfrmForecastTracker& t) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             t.cmdUpdateInfo, t.cmdUpdateValues, t.cmdDelete, t.cmdSendToSalesMeeting, t.txtPartNo,
             t.txtDescription, t.txtQty, t.txtListPrice, t.txtDiscount, t.txtTotal}) {
      EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_TRUE(t.cmdClose->isEnabled());
    // The values cannot be edited, even when asked for directly.
    t.EditItemValues();
    EXPECT_EQ(w.ForecastDataSet->State(), dsBrowse);
    // The history is still shown.
    EXPECT_THAT(StageRows(t), ElementsAre("20%:02/02/2026", "55%:20/02/2026"));
  });
  dm_->ViewingOtherForecast = false;
  EXPECT_TRUE(UnansweredForms().empty());
}

TEST_F(TrackerWindowTest, APrivateStoresItemUnderTheEnginesFilter) {
  SetSetting("RunningOptions", "FiscalYearStartMonth", "January");
  StartOffline();
  SetToday(kToday);
  TfrmMainForecast* forecast = OpenPrivateStore();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  ASSERT_FALSE(w.PublicStore);
  for (const auto& [id, stage, classification] :
       {std::tuple{"P1", 55, "U"}, std::tuple{"P2", 20, "P"}}) {
    w.tblForecast.Append();
    w.tblForecast.FieldByName("ForecastID").SetAsString(id);
    w.tblForecast.FieldByName("Date").SetAsDateTime(EncodeDate(2026, 5, 4));
    w.tblForecast.FieldByName("Month").SetAsString("May");
    w.tblForecast.FieldByName("Company").SetAsString("Pennine Haulage");
    w.tblForecast.FieldByName("ProjectName").SetAsString(kProject);
    w.tblForecast.FieldByName("NetSalesPrice").SetAsCurrency(Currency::FromInt(640));
    w.tblForecast.FieldByName("SalesCycle").SetAsInteger(stage);
    w.tblForecast.FieldByName("Classification").SetAsString(classification);
    w.tblForecast.Post();
  }
  struct Step {
    const char* id;
    const char* field;
    TDateTime day;
    bool month_changed;
    bool deleted;
  };
  for (const Step& s :
       {Step{"P1", "At20", kCreated, false, false}, Step{"P1", "At55", kRaised, false, false},
        Step{"P1", "At75", kMoved, true, false}, Step{"P2", "At20", kOneDay, false, false},
        Step{"P2", "At45", kMoved, false, true}}) {
    w.tblDateTracker.Append();
    w.tblDateTracker.FieldByName("ForecastID").SetAsString(s.id);
    w.tblDateTracker.FieldByName("SalesCycleChanged").SetAsBoolean(true);
    w.tblDateTracker.FieldByName(s.field).SetAsDateTime(s.day);
    // Left null where nothing changed, as the creation rows leave them.
    if (s.month_changed) w.tblDateTracker.FieldByName("MonthChanged").SetAsBoolean(true);
    if (s.deleted) w.tblDateTracker.FieldByName("DeletedDate").SetAsDateTime(s.day);
    w.tblDateTracker.Post();
  }
  w.cboYearChange(w.cboYear->findText("2026"));
  OpenTrackerOf(w, "P1", [&](TfrmForecastTracker& t) {
    EXPECT_THAT(StageRows(t), ElementsAre("20%:02/02/2026", "55%:20/02/2026"));
    // The tracker's own filter over the engine's table gives the same rows.
    ASSERT_TRUE(t.FilterItemHistory("P1"));
    EXPECT_THAT(StageRows(t), ElementsAre("20%:02/02/2026", "55%:20/02/2026"));
    t.PageControl1->setCurrentWidget(t.tsChart);
    EXPECT_THAT(ChartPoints(t), ElementsAre("02/02/2026 20", "20/02/2026 55"));
    // A store's items never reach the sales meetings: said before any dialog.
    driver_->ClearPrompts();
    t.cmdSendToSalesMeeting->click();
    EXPECT_THAT(MessageTexts(), ElementsAre("Only items of the Public Forecast can be sent to "
                                            "the Sales Meeting Module"));
    // Values edited into the store's table.
    driver_->OnModal([](TForm& form) {
      auto& edit = dynamic_cast<TfrmForecastEdit&>(form);
      edit.txtOverride->setText("700");
      edit.cmdOK->click();
    });
    t.cmdUpdateValues->click();
    EXPECT_EQ(w.tblForecast.State(), dsBrowse);
    // The other item: its deletion row stays out; a single point runs the axis on.
    ASSERT_TRUE(w.tblForecast.Locate("ForecastID", Variant(std::string("P2")), 0));
    t.SelectProjectItem();
    EXPECT_EQ(t.ItemForecastID, "P2");
    EXPECT_EQ(t.lblClassification->text().toStdString(), "Pipeline");
    EXPECT_THAT(StageRows(t), ElementsAre("20%:05/03/2026"));
    t.PageControl1->setCurrentWidget(t.tsChart);
    EXPECT_THAT(ChartPoints(t), ElementsAre("05/03/2026 20"));
    EXPECT_EQ(t.axUpdated->min(), At(kOneDay - 1, 21, 36));
    EXPECT_EQ(t.axUpdated->max(), At(kOneDay + 1, 2, 24));
  });
  ASSERT_TRUE(w.tblForecast.Locate("ForecastID", Variant(std::string("P1")), 0));
  EXPECT_EQ(w.tblForecast.FieldByName("NetSalesPrice").AsCurrency(), Currency::FromInt(700));

  // Deleted from the store's table, its deletion dated in the store's history.
  w.FillTwelveMonthGrid();
  OpenTrackerOf(w, "P2", [&](TfrmForecastTracker& t) {
    driver_->AnswerMessage(mrYes);
    t.cmdDelete->click();
  });
  EXPECT_FALSE(w.tblForecast.Locate("ForecastID", Variant(std::string("P2")), 0));
  w.tblDateTracker.SetFiltered(false);
  int deletions = 0;
  for (w.tblDateTracker.First(); !w.tblDateTracker.Eof(); w.tblDateTracker.Next()) {
    if (w.tblDateTracker.FieldByName("ForecastID").AsString() == "P2" &&
        w.tblDateTracker.FieldByName("DeletedDate").AsDateTime() == kToday) {
      ++deletions;
    }
  }
  EXPECT_EQ(deletions, 1);
  EXPECT_TRUE(UnansweredForms().empty());
}

TEST_F(TrackerWindowTest, UpdateInfoWorksOnTheItemChosenInTheProject) {
  TfrmMainForecast& w = OpenWithHistory();
  const int history = Count("select count(*) from DateTracker where ForecastID = 'T2'");
  TModalResult ended = mrNone;
  OpenTrackerOf(w, "T1", [&](TfrmForecastTracker& t) {
    ASSERT_TRUE(w.ForecastDataSet->Locate("ForecastID", Variant(std::string("T2")), 0));
    t.grdProjects->OnDblClick();
    driver_->OnModal([](TForm& form) {
      auto& update = dynamic_cast<TfrmForecastUpdate&>(form);
      EXPECT_EQ(update.ItemForecastID, "T2");
      EXPECT_EQ(update.CurrentStage, 45);
      EXPECT_EQ(update.CurrentClass, 'F');
      EXPECT_TRUE(update.rdoCurrentStage[2]->isChecked());  // 45
      update.rdoRevisedStage[3]->setChecked(true);          // 55
      update.cmdOK->click();
    });
    t.cmdUpdateInfo->click();
    ended = t.ModalResult();
  });
  // Ended with OK: the forecast's views refilled from the updated item.
  EXPECT_EQ(ended, mrOk);
  EXPECT_THAT(Rows("select SalesCycle from Forecast where ForecastID = 'T2'"), ElementsAre("55"));
  EXPECT_EQ(Count("select count(*) from DateTracker where ForecastID = 'T2'"), history + 1);
  EXPECT_THAT(Rows("select At55, SalesCycleChanged from DateTracker where ForecastID = 'T2' and "
                   "LastUpdated is not null"),
              ElementsAre("14/03/2026|True"));

  // Cancelled in the update dialog: still OK, nothing written.
  OpenTrackerOf(w, "T1", [&](TfrmForecastTracker& t) {
    driver_->OnModal([](TForm& form) {
      auto& update = dynamic_cast<TfrmForecastUpdate&>(form);
      EXPECT_EQ(update.ItemForecastID, "T1");
      update.cmdCancel->click();
    });
    t.cmdUpdateInfo->click();
    ended = t.ModalResult();
  });
  EXPECT_EQ(ended, mrOk);
  EXPECT_THAT(Rows("select SalesCycle from Forecast where ForecastID = 'T1'"), ElementsAre("55"));
  EXPECT_TRUE(UnansweredForms().empty());
}

TEST_F(TrackerWindowTest, DeleteAsksThenDeletesWithItsHistoryRow) {
  TfrmMainForecast& w = OpenWithHistory();
  TModalResult ended = mrNone;
  // Not Yes: nothing happens, the tracker stays.
  OpenTrackerOf(w, "T2", [&](TfrmForecastTracker& t) {
    driver_->ClearPrompts();
    driver_->AnswerMessage(mrNo);
    t.cmdDelete->click();
    EXPECT_THAT(MessageTexts(), ElementsAre("You have chosen to delete this forecast item\rAre you "
                                            "sure you want to delete this item ?"));
    EXPECT_EQ(t.ModalResult(), mrNone);
  });
  EXPECT_EQ(Count("select count(*) from Forecast where ForecastID = 'T2'"), 1);
  const std::string deletions =
      "select DeletedDate from DateTracker where ForecastID = 'T2' and DeletedDate is not null "
      "order by DeletedDate";
  EXPECT_THAT(Rows(deletions), ElementsAre("01/03/2026"));
  // Yes: the item goes (personal mode deletes it), its deletion is dated, the tracker ends with
  // Cancel.
  OpenTrackerOf(w, "T2", [&](TfrmForecastTracker& t) {
    driver_->AnswerMessage(mrYes);
    t.cmdDelete->click();
    ended = t.ModalResult();
  });
  EXPECT_EQ(ended, mrCancel);
  EXPECT_EQ(Count("select count(*) from Forecast where ForecastID = 'T2'"), 0);
  EXPECT_THAT(Rows(deletions), ElementsAre("01/03/2026", "14/03/2026"));
  EXPECT_FALSE(w.ForecastDataSet->Locate("ForecastID", Variant(std::string("T2")), 0));
  EXPECT_TRUE(UnansweredForms().empty());
}

TEST_F(TrackerWindowTest, ThePublicForecastOffline) {
  TfrmMainForecast& w = OpenPublicWithHistory();
  ASSERT_TRUE(w.PublicStore);
  OpenTrackerOf(w, "T1", [&](TfrmForecastTracker& t) {
    EXPECT_THAT(StageRows(t), ElementsAre("20%:02/02/2026", "55%:20/02/2026"));
    driver_->OnModal([](TForm& form) {
      auto& dialog = dynamic_cast<TdlgOpportunityReportType&>(form);
      dialog.chkMonthly->setChecked(true);
      dialog.cmdOK->click();
    });
    t.cmdSendToSalesMeeting->click();
  });
  // Deleted on the server: marked, its deletion dated in the history.
  OpenTrackerOf(w, "T2", [&](TfrmForecastTracker& t) {
    driver_->AnswerMessage(mrYes);
    t.cmdDelete->click();
  });
  EXPECT_THAT(Rows("select ForecastID, ReportType, RecordState from Forecast where ForecastID "
                   "like 'T%' order by ForecastID"),
              ElementsAre("T1|Monthly/|", "T2||Deleted Record", "T3||"));
  EXPECT_THAT(Rows("select DeletedDate from DateTracker where ForecastID = 'T2' and DeletedDate "
                   "is not null order by DeletedDate"),
              ElementsAre("01/03/2026", "14/03/2026"));
  EXPECT_TRUE(UnansweredForms().empty());
}

}  // namespace
}  // namespace dorvik
