// The sales plan window beside the forecast window over a real local server: the totals of a
// year, the entry boxes, commit of a public plan, the plan year and trends dialogs, the line
// editor, the pickers, the imports into a private store and the plan report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "client/core/data/deletions.h"
#include "client/core/data/navigation.h"
#include "client/forecast/forecast/frm_user_pickers.h"
#include "client/forecast/plan/dlg_existing_projects.h"
#include "client/forecast/plan/frm_main_plan.h"
#include "client/forecast/plan/frm_plan_dialogs.h"
#include "client/forecast/plan/frm_plan_edit.h"
#include "client/forecast/stores/dlg_choose_db_type.h"
#include "client/forecast/stores/frm_db_selection.h"
#include "client/forecast/tests/forecast_window_fixture.h"
#include "platform/office/reports/report.h"
#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The prompt texts are compared word for word with what the windows show, including the "\r" that
// splits a message into two lines. A reworded message in the windows has to be changed here as
// well.
constexpr char kCommitted[] = "This plan has already been committed, and cannot be changed";
constexpr char kCommitQuestion[] =
    "Once you have committed this plan you will not be able to change it\rAre you sure you want "
    "to commit this plan ?";
constexpr char kShutDown[] =
    "The Plan module will now be shut down for these changes to take effect";
constexpr char kImportQuestion[] =
    "Importing the Public Plan will overwrite any existing data in this Plan\rAre you sure you "
    "want to continue with the Import process ?";
constexpr char kNoTrends[] =
    "You have not put in the Sales trends for this year\rYou must add the sales trends before "
    "creating a Sales Plan";

// The personal store tests pass this day to their start-up, and the year dialog is then expected
// to open on 2026. Moving it to another year would upset the expected year list, the filters and
// the totals tied to 2026.
const TDateTime kSampleDay = EncodeDate(2026, 3, 14);

// Helpers shared by the plan tests. A modal dialog blocks the call that opens it, so the helpers
// and tests queue their handlers and message answers on driver_ before they trigger the action.
// Handlers queued with OnModal are used up in the order they were given.
class PlanWindowTest : public ForecastWindowTest {
 protected:
  // A plan line of `owner` dated 1 January `year`.
  struct Line {
    std::string id;
    int year;
    int qty;
    double value;
    std::string part_no;
    // These defaults let a test stop its initialiser after the part number, giving a live line
    // with neither list price nor discount.
    double list_price = 0;
    double discount = 0;
    // "Deleted Record" leaves the row in the table but outside the plan window's filter, which is
    // how the tests show that deleted lines do not count.
    std::string state;
  };
  // Writes the rows straight into PlanForecast, past the checks of the plan window, so a test can
  // hold values that the entry boxes would price differently. The tests call it from the start-up
  // callback, before a window opens. Each line starts uncommitted and without a month.
  void AddLines(const std::string& owner, const std::vector<Line>& lines) {
    std::vector<Row> rows;
    for (const Line& line : lines) {
      rows.push_back({{{"PlanID", Variant(line.id)},
                       {"EnteredBy", Variant(owner)},
                       {"Date", Variant::FromDateTime(EncodeDate(line.year, 1, 1))},
                       {"Company", Variant("Kestrel Aviation")},
                       {"Product", Variant("Laser Printer")},
                       {"Qty", Variant(line.qty)},
                       {"Value", Variant(Currency::FromDouble(line.value))},
                       {"PartNo", Variant(line.part_no)},
                       {"ListPrice", Variant(Currency::FromDouble(line.list_price))},
                       {"Discount", Variant(line.discount)},
                       {"Committed", Variant(false)},
                       {"RecordState", Variant(line.state)}}});
    }
    AddRows("PlanForecast", rows);
  }

  // "View Or Create A Sales Plan" for `year`; the trends dialog, when it comes, is accepted.
  TfrmMainPlan* OpenPlan(TfrmMainForecast& forecast, int year) {
    // The year is typed rather than picked from the list. This handler must be queued before the
    // menu action, because the action does not return until the dialog has been answered.
    driver_->OnModal([year](TForm& form) {
      auto& dialog = dynamic_cast<TfrmPlanYearSelect&>(form);
      dialog.cboYear->setEditText(QString::number(year));
      dialog.cmdOK->click();
    });
    // The trends dialog comes only for a year that has no trends yet, so it gets a default handler
    // instead of a queued one: a queued handler left unused would wait for some later dialog. A
    // form of another type is left alone here.
    driver_->SetDefaultModalHandler([](TForm& form) {
      if (auto* trends = dynamic_cast<TfrmSalesTrends*>(&form)) trends->cmdOK->click();
    });
    forecast.ViewCreate1->trigger();
    // Taken off again so that a trends dialog opened later in the test is not accepted unnoticed.
    driver_->SetDefaultModalHandler(nullptr);
    return OpenPlanWindow();
  }

  void ClosePlan(TfrmMainPlan& plan) {
    // A QPointer turns null when its object is destroyed, which makes the check after the close
    // possible. The caller's reference is dangling once this method returns, so nothing may be
    // read through it afterwards.
    QPointer<TfrmMainPlan> window = &plan;
    plan.Close();
    // Qt destroys an object marked for deferred deletion when that event is delivered. It is
    // delivered by hand here, so the window is really gone before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
  }

  // The order is total value, total quantity, largest value. These are the texts on the labels, so
  // amounts appear rounded to whole units; AnnualTotal gives the exact stored figure.
  static std::vector<std::string> Totals(const TfrmMainPlan& plan) {
    return {plan.lblTotalValue->text().toStdString(), plan.lblTotalQty->text().toStdString(),
            plan.lblLargestValue->text().toStdString()};
  }

  // Moves the plan info dataset to the row of the year and leaves it there. A failed lookup is
  // recorded but does not stop the method, since the ASSERT macros cannot be used in a function
  // that returns a value.
  static Currency AnnualTotal(TfrmMainPlan& plan, int year) {
    EXPECT_TRUE(plan.PlanInfoDataSet->Locate("Year", Variant(year), 0));
    return plan.PlanInfoDataSet->FieldByName("AnnualTotal").AsCurrency();
  }

  // The ids of the lines the dataset shows.
  static std::vector<std::string> LineIds(TDataSet& lines) {
    std::vector<std::string> ids;
    // The loop leaves the dataset at its end, so a caller that needs a certain line must locate it
    // again. Rows hidden by an active filter are not visited.
    for (lines.First(); !lines.Eof(); lines.Next()) {
      ids.push_back(lines.FieldByName("PlanID").AsString());
    }
    // Sorted so that the expected lists do not depend on the order in which the dataset delivers
    // its rows.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  TfrmMainForecast* OpenPublicStore() {
    // OK without touching the choice takes the store type the dialog offers first, which is the
    // public store.
    driver_->OnModal([](TForm& form) { dynamic_cast<TdlgChooseDBType&>(form).cmdOK->click(); });
    return OpenForecast();
  }
};

// Follows the totals through four years in one window. For 2027 the quantities 2 + 3 + 5 give 10;
// A4, with quantity 7 and value 5000, is marked deleted and must change neither the sum nor the
// largest value.
TEST_F(PlanWindowTest, TotalsOfAYearAndItsAnnualTotal) {
  StartPersonal("January", kSampleDay, [this] {
    AddPlan("Anna Berg", 2027, 0);
    AddLines("Anna Berg", {{"A1", 2027, 2, 1000, "P-1"},
                           {"A2", 2027, 3, 234.5, "P-2"},
                           {"A3", 2027, 5, 0, "P-3"},
                           {"A4", 2027, 7, 5000, "P-4", 0, 0, "Deleted Record"}});
    AddPlan("Anna Berg", 2028, 0);
    AddLines("Anna Berg", {{"B1", 2028, 1, -50, ""}, {"B2", 2028, 4, 0, ""}});
    // A plan with a stored total of 5 but no lines. Showing that year must replace the 5 with 0,
    // which proves that the total is worked out from the lines and written back.
    AddPlan("Anna Berg", 2029, 5);
  });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainPlan* opened = OpenPlan(*forecast, 2027);
  ASSERT_NE(opened, nullptr);
  TfrmMainPlan& plan = *opened;
  EXPECT_TRUE(driver_->Unanswered().empty());
  EXPECT_EQ(plan.Caption(), "Sales Plan");
  EXPECT_EQ(plan.PlanDataSet, &dm_->cdsPlan);
  // The dates in the filter of the public dataset are written day first. The private table needs
  // year first, as the private store test checks, so the two forms are not interchangeable.
  EXPECT_EQ(plan.PlanDataSet->Filter(),
            "Date >= '01/01/2027' AND Date <= '31/12/2027' AND RecordState <> 'Deleted Record'");
  EXPECT_EQ(plan.lblHeading->text().toStdString(), "Sales Plan For The Year 2027");
  EXPECT_EQ(plan.cboPlanYear->currentText().toStdString(), "2027");
  EXPECT_FALSE(plan.PlanIsCommitted);
  // 1000 + 234.5 shows 1234 (a half to the even neighbour); the target keeps the half.
  EXPECT_THAT(Totals(plan), ElementsAre("1234", "10", "1000"));
  EXPECT_EQ(AnnualTotal(plan, 2027), Currency::FromDouble(1234.5));
  // Opening the plan window switches the global currency format to whole units. The setting is
  // shared by the whole process, so the end of the test checks that it has been put back.
  EXPECT_EQ(DefaultFormatSettings().CurrencyDecimals, 0);

  struct Year {
    int year;
    std::vector<std::string> totals;
    double annual_total;
  };
  // In 2028 the values -50 and 0 sum to -50, while the largest value is 0. 2026 comes last on
  // purpose: the checks after the loop expect that year to be on show, and its total of 119810 to
  // become the sales target.
  const Year years[] = {
      {2028, {"-50", "5", "0"}, -50},
      {2029, {"0", "0", "0"}, 0},
      {2026, {"119810", "151", "35960"}, 119810},
  };
  for (const Year& y : years) {
    // The handler is called directly with the list index, as the combo box would do after a
    // choice. Years are looked up by text, so the test does not depend on where the list starts.
    plan.cboPlanYearChange(plan.cboPlanYear->findText(QString::number(y.year)));
    EXPECT_EQ(plan.PlanYear, y.year);
    EXPECT_EQ(Totals(plan), y.totals) << y.year;
    EXPECT_EQ(AnnualTotal(plan, y.year), Currency::FromDouble(y.annual_total)) << y.year;
  }
  // A year typed that is no item of the list: the year shown stays.
  plan.cboPlanYear->setEditText("20a5");
  // -1 is the index Qt uses for "no item". The window must put the text back to 2026 without a
  // message and without touching the lines on show.
  plan.cboPlanYearChange(-1);
  EXPECT_EQ(plan.PlanYear, 2026);
  EXPECT_EQ(plan.cboPlanYear->currentText().toStdString(), "2026");
  EXPECT_THAT(MessageTexts(), ElementsAre());

  // Closing gives the forecast its new target; the decimals stay whole while the forecast is
  // open, and go back after both close.
  ClosePlan(plan);
  // cdsPlan belongs to the data module and outlives the window, so a year filter left on it would
  // hide the other years from whoever uses it next.
  EXPECT_FALSE(dm_->cdsPlan.Filtered());
  EXPECT_EQ(forecast->SalesTarget, Currency::FromInt(119810));
  CloseForecast(*forecast);
  EXPECT_EQ(DefaultFormatSettings().CurrencyDecimals, 2);
}

TEST_F(PlanWindowTest, ClosingTheForecastClosesThePlanFirst) {
  StartPersonal("January", kSampleDay);
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  // Held in a QPointer because closing the forecast destroys this window too; a plain pointer
  // could not be tested afterwards.
  QPointer<TfrmMainPlan> plan = OpenPlan(*forecast, 2026);
  ASSERT_FALSE(plan.isNull());
  CloseForecast(*forecast);
  EXPECT_TRUE(plan.isNull());
  EXPECT_FALSE(dm_->cdsPlan.Filtered());
  EXPECT_EQ(DefaultFormatSettings().CurrencyDecimals, 2);
}

// Takes the entry boxes through their whole cycle on one window: start a line, price it, save it,
// pick a product, cancel and delete. The steps build on each other, since later totals include the
// lines saved earlier.
TEST_F(PlanWindowTest, TheEntryBoxesMakeALine) {
  StartPersonal("January", kSampleDay, [this] {
    AddRows("Products", {{{{"PartNo", Variant("PX-1")},
                           {"Description", Variant("Wide Plotter")},
                           {"UnitCost", Variant(Currency::FromDouble(1250.75))},
                           {"RecordState", Variant("")}}}});
  });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainPlan* opened = OpenPlan(*forecast, 2026);
  ASSERT_NE(opened, nullptr);
  TfrmMainPlan& plan = *opened;
  TDataSet& lines = *plan.PlanDataSet;

  // A new line: its key, owner and date; the grid waits while it is entered.
  ASSERT_TRUE(plan.NewRecord());
  EXPECT_EQ(lines.State(), dsInsert);
  EXPECT_FALSE(plan.dbGrdPlan->isEnabled());
  EXPECT_THAT(lines.FieldByName("PlanID").AsString(), ::testing::StartsWith("Anna Berg"));
  EXPECT_EQ(lines.FieldByName("EnteredBy").AsString(), "Anna Berg");
  EXPECT_EQ(lines.FieldByName("Date").AsDateTime(), EncodeDate(2026, 1, 1));

  // Letters for quantity and discount read as 1 and 0; a month not spelt "Jan" .. "Dec" is left
  // empty.
  struct Entry {
    const char* part_no;
    const char* month;
    const char* list_price;
    const char* qty;
    const char* discount;
    const char* override_value;
    const char* shown_value;
    const char* shown_discount;
    double value, discount_stored;
    int qty_stored;
    const char* month_stored;
  };
  // E-2: 99.99 x 3 is 299.97, less 12.5 % is 262.47, kept as 262. With an override the value is
  // given and the discount is worked back: E-4 has 500 x 2 = 1000 against 900, so 10 %. E-3 has a
  // list price of 0, where 1 serves as the divisor: (1 - 50 / 1) x 100 = -4900. "jan" fails on its
  // case, "June" on its length.
  const Entry entries[] = {
      {"E-1", "jan", "10", "abc", "x", "", "10", "x", 10, 0, 1, ""},
      {"E-2", "June", "99.99", "3", "12.5", "", "262", "12.5", 262, 12.5, 3, ""},
      {"E-3", "Mar", "0", "1", "", "50", "", "-4900", 50, -4900, 1, "Mar"},
      {"E-4", "Dec", "500", "2", "", "900", "", "10", 900, 10, 2, "Dec"},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.part_no);
    // The first entry uses the line already pending from the checks above. Saving posts the line
    // and leaves the dataset browsing, so each later entry has to start its own.
    if (lines.State() != dsInsert) ASSERT_TRUE(plan.NewRecord());
    plan.cboMonth->setEditText(e.month);
    plan.txtPartNo->setText(e.part_no);
    plan.txtDescription->setText("Item");
    plan.txtListPrice->setText(e.list_price);
    plan.txtQty->setText(e.qty);
    plan.txtDiscount->setText(e.discount);
    plan.txtOverride->setText(e.override_value);
    plan.CalculateLineValue();
    EXPECT_EQ(plan.txtValue->text().toStdString(), e.shown_value);
    // The box keeps what was typed, even the "x" that is stored as 0. It is overwritten when an
    // override leads to a new discount.
    EXPECT_EQ(plan.txtDiscount->text().toStdString(), e.shown_discount);
    ASSERT_TRUE(plan.SaveRecord());
    EXPECT_EQ(lines.State(), dsBrowse);
    EXPECT_TRUE(plan.txtPartNo->text().isEmpty());
    // The line is looked up again by its part number, so the checks do not rely on where saving
    // leaves the dataset.
    ASSERT_TRUE(lines.Locate("PartNo", Variant(std::string(e.part_no)), 0));
    EXPECT_EQ(lines.FieldByName("Value").AsCurrency(), Currency::FromDouble(e.value));
    EXPECT_EQ(lines.FieldByName("Discount").AsFloat(), e.discount_stored);
    EXPECT_EQ(lines.FieldByName("Qty").AsInteger(), e.qty_stored);
    EXPECT_EQ(lines.FieldByName("Month").AsString(), e.month_stored);
  }
  EXPECT_EQ(Count("select count(*) from PlanForecast where PartNo like 'E-%'"), 4);
  // The sample plan plus the four new lines: 119810 + 1222 = 121032 and 151 + 7 = 158. None of the
  // new values passes 35960, so the largest stays as it was.
  EXPECT_THAT(Totals(plan), ElementsAre(std::to_string(119810 + 10 + 262 + 50 + 900),
                                        std::to_string(151 + 1 + 3 + 1 + 2), "35960"));

  // A product of the price list by its part number: both lookups, its unit cost in two boxes.
  ASSERT_TRUE(plan.NewRecord());
  plan.dbcboPartNo->ChooseItem(plan.dbcboPartNo->findText("PX-1"));
  EXPECT_EQ(plan.dbcboProduct->Text(), "Wide Plotter");
  // The entry boxes keep the cents although the total labels show whole units.
  EXPECT_EQ(plan.txtValue->text().toStdString(), "1250.75");
  EXPECT_EQ(plan.txtListPrice->text().toStdString(), "1250.75");
  EXPECT_EQ(plan.txtPartNo->text().toStdString(), "PX-1");
  EXPECT_EQ(plan.txtDescription->text().toStdString(), "Wide Plotter");
  EXPECT_EQ(plan.txtQty->text().toStdString(), "1");
  EXPECT_EQ(plan.txtDiscount->text().toStdString(), "0");

  // Cancel: the pending line goes, the boxes empty.
  driver_->ClearPrompts();
  ASSERT_TRUE(plan.CancelEdit());
  EXPECT_TRUE(plan.txtValue->text().isEmpty());
  EXPECT_TRUE(plan.dbcboPartNo->Text().empty());
  EXPECT_EQ(lines.State(), dsBrowse);
  EXPECT_TRUE(plan.dbGrdPlan->isEnabled());

  // Deleting (in personal mode the row itself goes) leaves the totals without the line.
  ASSERT_TRUE(lines.Locate("PartNo", Variant("E-1"), 0));
  ASSERT_TRUE(plan.DeleteRecord());
  EXPECT_EQ(Count("select count(*) from PlanForecast where PartNo = 'E-1'"), 0);
  EXPECT_FALSE(lines.Locate("PartNo", Variant("E-1"), 0));
  EXPECT_EQ(plan.lblTotalValue->text().toStdString(), std::to_string(119810 + 262 + 50 + 900));

  // No upload of the plan; no print or design of it.
  driver_->ClearPrompts();
  // These commands are refused in two ways: the upload tells the user, while print and design
  // raise an abstract error. The printed plan has its own path through MakePlanReport and
  // PrintPlanReport.
  plan.ExportUploadHtml();
  EXPECT_THAT(MessageTexts(), ElementsAre("This function is not available for this Module"));
  EXPECT_THROW(plan.PrintReport(), EAbstractError);
  EXPECT_THROW(plan.DesignReport(), EAbstractError);
}

// Commits a plan once, then tries each way of changing it. The window shuts itself down after a
// commit, so the test has to open a second window to see the committed state.
TEST_F(PlanWindowTest, ACommittedPublicPlanTakesNoChange) {
  SetSetting("RunningOptions", "FiscalYearStartMonth", "January");
  StartOffline("SALES9", [this] {
    AddPlan("ANNA BERG", 2026, 0);
    // C3 lies in 2027 although the owner is the same. It must stay uncommitted, which shows that a
    // commit marks just the lines of the year on show.
    AddLines(
        "ANNA BERG",
        {{"C1", 2026, 1, 100, "P-1"}, {"C2", 2026, 2, 200, "P-2"}, {"C3", 2027, 3, 300, "P-3"}});
  });
  TfrmMainForecast* forecast = OpenPublicStore();
  ASSERT_NE(forecast, nullptr);
  TfrmMainPlan* opened = OpenPlan(*forecast, 2026);
  ASSERT_NE(opened, nullptr);
  QPointer<TfrmMainPlan> plan = opened;
  EXPECT_TRUE(plan->cmdCommit->isVisibleTo(plan));
  driver_->ClearPrompts();
  // The answer must be waiting before the click, because the commit question is asked inside it.
  driver_->AnswerMessage(mrYes);
  plan->cmdCommit->click();
  // The commit closes the window from within its own button click, so its deletion is deferred.
  // Delivering the event here lets the QPointer below turn null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_THAT(MessageTexts(), ElementsAre(kCommitQuestion, kShutDown));
  EXPECT_TRUE(plan.isNull());
  EXPECT_EQ(Rows("select PlanID, Committed from PlanForecast where EnteredBy = 'ANNA BERG' "
                 "order by PlanID"),
            (std::vector<std::string>{"C1|True", "C2|True", "C3|False"}));

  // Reopened: Commit does nothing, and no line is changed or added.
  opened = OpenPlan(*forecast, 2026);
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->PlanIsCommitted);
  driver_->ClearPrompts();
  // No prompt at all is expected, not even the refusal text: the button leaves before it asks
  // anything.
  opened->cmdCommit->click();
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_FALSE(opened->NewRecord());
  // Going straight to the dataset meets the same refusal, so the rule does not rest on the
  // window's buttons alone. EAbort ends the call after the message has been shown.
  EXPECT_THROW(opened->PlanDataSet->Edit(), EAbort);
  EXPECT_EQ(opened->PlanDataSet->State(), dsBrowse);
  // Text entered in a box tries to start a new line. That is refused with a message but no
  // exception reaches the caller, and the dataset stays in browse state.
  opened->txtPartNo->setText("X-9");
  EXPECT_EQ(opened->PlanDataSet->State(), dsBrowse);
  EXPECT_FALSE(opened->DeleteRecord());
  // One refusal for each attempt: the new record, the direct edit, the text in the box and the
  // deletion.
  EXPECT_THAT(MessageTexts(), ElementsAre(kCommitted, kCommitted, kCommitted, kCommitted));
  // The editor, on the same data source, meets the same refusal.
  {
    // The editor lives on the stack with the plan window as its parent. The block destroys it
    // before the window, so the parent never gets to delete it.
    TfrmPlanEdit editor(opened, opened->dsPlan);
    driver_->ClearPrompts();
    // Taking over a product reads the price list, so an empty list would make the refusal below
    // prove nothing.
    ASSERT_FALSE(dm_->cdsProducts.IsEmpty());
    EXPECT_THROW(editor.TakeProductFromPriceList(), EAbort);
    EXPECT_THAT(MessageTexts(), ElementsAre(kCommitted));
  }
  EXPECT_EQ(Count("select count(*) from PlanForecast where EnteredBy = 'ANNA BERG'"), 3);
}

// One private store goes through a whole sequence, each step starting from the tables the previous
// one left: a line of its own, new trends, a declined import, an accepted one, an import of an
// empty plan and finally an import from itself.
TEST_F(PlanWindowTest, APrivateStoreHasNoCommitAndTakesAnImportedPlan) {
  SetSetting("RunningOptions", "FiscalYearStartMonth", "January");
  StartOffline("SALES9", [this] {
    AddPlan("ANNA BERG", 2026, 700);
    // Only U1 may arrive through the import. U2 is marked deleted, so its 900 must appear in
    // neither the lines nor the totals.
    AddLines("ANNA BERG",
             {{"U1", 2026, 1, 700, "P-1"}, {"U2", 2026, 1, 900, "P-2", 0, 0, "Deleted Record"}});
  });
  TfrmMainForecast* forecast = OpenPrivateStore();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  ASSERT_FALSE(w.PublicStore);
  for (QAction* shown : {w.SalesTrends1, w.ImportPublicPlan1, w.ImportOtherPrivatePlan1}) {
    EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
  }

  // A year without trends: the dialog first; no Commit in a private store.
  driver_->ClearPrompts();
  TfrmMainPlan* opened = OpenPlan(w, 2026);
  ASSERT_NE(opened, nullptr);
  TfrmMainPlan& plan = *opened;
  // In a private store the plan works on the tables of the forecast window itself. That is why the
  // test can still read w.tblPlan after the plan window has been closed.
  EXPECT_EQ(plan.PlanDataSet, &w.tblPlan);
  EXPECT_EQ(plan.PlanDataSet->Filter(),
            "Date >= '2026-01-01' AND Date <= '2026-12-31' AND RecordState <> 'Deleted Record'");
  EXPECT_FALSE(plan.cmdCommit->isVisibleTo(&plan));
  EXPECT_FALSE(plan.lblCommit->isVisibleTo(&plan));
  ASSERT_TRUE(w.tblPlanInfo.Locate("Year", Variant(2026), 0));
  // OpenPlan accepted the trends dialog as it stood, and its preset of 25 went into the year's
  // row.
  EXPECT_EQ(w.tblPlanInfo.FieldByName("Qtr1Trend").AsInteger(), 25);
  ASSERT_TRUE(plan.NewRecord());
  plan.txtPartNo->setText("S-1");
  plan.txtListPrice->setText("40");
  plan.txtQty->setText("2");
  // Saved without a call to CalculateLineValue: saving prices the line by itself, 40 x 2 with no
  // discount, which gives the 80 checked below.
  ASSERT_TRUE(plan.SaveRecord());
  EXPECT_THAT(LineIds(w.tblPlan), ::testing::SizeIs(1));
  EXPECT_EQ(w.tblPlanInfo.FieldByName("AnnualTotal").AsCurrency(), Currency::FromInt(80));
  ClosePlan(plan);
  EXPECT_EQ(w.SalesTarget, Currency::FromInt(80));
  // Remembered rather than written out, because the key of the line was generated when it was
  // entered. The declined import is compared with this list.
  const std::vector<std::string> own_lines = LineIds(w.tblPlan);

  // "Sales Trends" edits the year's row.
  driver_->ClearPrompts();
  // Both clicks on OK happen in one handler, as the refused one leaves the dialog open. The first
  // sees 100 + 25 + 25 + 25 = 175; after the other quarters are set to 0 the sum is 100 and the
  // dialog closes.
  driver_->OnModal([](TForm& form) {
    auto& trends = dynamic_cast<TfrmSalesTrends&>(form);
    EXPECT_EQ(trends.Caption(), "Sales Trends - 2026");
    EXPECT_EQ(trends.grpTrends->title().toStdString(), "Sales Trends for 2026");
    EXPECT_EQ(trends.spnQuarter[0]->value(), 25);
    trends.spnQuarter[0]->setValue(100);
    trends.cmdOK->click();
    EXPECT_EQ(form.ModalResult(), mrNone);  // 175 is no 100
    for (int q = 1; q < 4; ++q) trends.spnQuarter[q]->setValue(0);
    trends.cmdOK->click();
  });
  w.SalesTrends1->trigger();
  EXPECT_THAT(MessageTexts(), ElementsAre("The value of all the trends do not equal 100"));
  ASSERT_TRUE(w.tblPlanInfo.Locate("Year", Variant(2026), 0));
  EXPECT_EQ(w.tblPlanInfo.FieldByName("Qtr1Trend").AsInteger(), 100);
  EXPECT_EQ(w.tblPlanInfo.FieldByName("Qtr2Trend").AsInteger(), 0);

  // No: both private tables as they were.
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrNo);
  w.ImportPublicPlan1->trigger();
  EXPECT_THAT(MessageTexts(), ElementsAre(kImportQuestion));
  EXPECT_EQ(LineIds(w.tblPlan), own_lines);
  EXPECT_EQ(w.tblPlanInfo.RecordCount(), 1);

  // Yes: the public plan's lines, less the deleted one; its totals.
  driver_->AnswerMessage(mrYes);
  w.ImportPublicPlan1->trigger();
  // The private line entered above is gone: an import replaces the lines rather than adding to
  // them. The year's total and the sales target move from 80 to 700 with it.
  EXPECT_THAT(LineIds(w.tblPlan), ElementsAre("U1"));
  ASSERT_EQ(w.tblPlanInfo.RecordCount(), 1);
  w.tblPlanInfo.First();
  EXPECT_EQ(w.tblPlanInfo.FieldByName("AnnualTotal").AsCurrency(), Currency::FromInt(700));
  EXPECT_EQ(w.SalesTarget, Currency::FromInt(700));

  // A public plan without lines empties the private lines.
  ASSERT_TRUE(dm_->cdsPlan.Locate("PlanID", Variant("U1"), 0));
  // The line is marked as deleted, which leaves the public plan with nothing to hand over. The
  // import must still clear U1 from the private table instead of stopping early.
  dm_->Deletions().SoftDeleteRecord(dm_->cdsPlan);
  driver_->AnswerMessage(mrYes);
  w.ImportPublicPlan1->trigger();
  EXPECT_TRUE(LineIds(w.tblPlan).empty());

  // Another store's plan, here the open store itself: its plan is read before it is replaced.
  w.tblPlan.Append();
  w.tblPlan.FieldByName("PlanID").SetAsString("K1");
  w.tblPlan.FieldByName("Date").SetAsDateTime(EncodeDate(2026, 1, 1));
  w.tblPlan.Post();
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  driver_->OnModal([this](TForm& form) {
    auto& picker = dynamic_cast<TdlgChoosePlanToImport&>(form);
    EXPECT_EQ(picker.Caption(), "Plan Selection");
    ASSERT_EQ(picker.lstDBNames->count(), 1);
    picker.lstDBNames->setCurrentRow(0);
    // A second answer, for the question naming the chosen store. The one queued outside the
    // handler has already been used for the overwrite question.
    driver_->AnswerMessage(mrYes);
    picker.cmdOK->click();
  });
  w.ImportOtherPrivatePlan1->trigger();
  EXPECT_THAT(MessageTexts(),
              ElementsAre(kImportQuestion,
                          "You have choosen the Sales1 database to import this plan data\rPlease "
                          "confirm if this is correct Y/N ?"));
  EXPECT_THAT(LineIds(w.tblPlan), ElementsAre("K1"));
  EXPECT_EQ(w.tblPlanInfo.RecordCount(), 1);
}

// Tries the two small dialogs on their own first, by calling their methods without showing them,
// then the line editor on the open plan window.
TEST_F(PlanWindowTest, TheYearDialogAndTheLineEditor) {
  StartPersonal("January", kSampleDay, [this] {
    AddPlan("Anna Berg", 2027, 0);
    // Each line leads the editor into a different case: E1 has no part number, E2 has a quantity
    // of 0, and E3 has no list price.
    AddLines("Anna Berg", {{"E1", 2027, 3, 0, "", 200, 10},
                           {"E2", 2027, 0, 0, "HW-100", 200, 0},
                           {"E3", 2027, 1, 0, "HW-101", 0, 0}});
  });
  // The year: letters or 0 are refused, a year past the list is taken.
  {
    TfrmPlanYearSelect dialog;
    EXPECT_EQ(dialog.cboYear->currentText().toStdString(), "2026");
    EXPECT_EQ(dialog.cboYear->itemText(0).toStdString(), "2002");
    EXPECT_EQ(dialog.cboYear->itemText(dialog.cboYear->count() - 1).toStdString(), "2036");
    // "20a5" must be refused as a whole and not read as 20.
    for (const char* refused : {"20a5", "0"}) {
      dialog.cboYear->setEditText(refused);
      EXPECT_FALSE(dialog.ReadChosenYear()) << refused;
    }
    dialog.cboYear->setEditText("2016");
    EXPECT_TRUE(dialog.ReadChosenYear());
    EXPECT_EQ(dialog.ChosenYear, 2016);
    EXPECT_THAT(MessageTexts(),
                ElementsAre("This is not a valid year\rPlease select a valid year",
                            "This is not a valid year\rPlease select a valid year"));
  }
  // Trends: 25 each and 100, 0, 0, 0 pass, 30 each does not.
  {
    TfrmSalesTrends trends;
    struct Case {
      int q1, q2, q3, q4;
      bool accepted;
    };
    // The four quarters must add up to exactly 100, so 30 each fails with 120. A single quarter
    // may hold everything.
    for (const Case& c :
         {Case{25, 25, 25, 25, true}, Case{30, 30, 30, 30, false}, Case{100, 0, 0, 0, true}}) {
      const int values[] = {c.q1, c.q2, c.q3, c.q4};
      for (int q = 0; q < 4; ++q) trends.spnQuarter[q]->setValue(values[q]);
      EXPECT_EQ(trends.AcceptTrends(), c.accepted) << c.q1;
      if (c.accepted) EXPECT_EQ(trends.Trend1, c.q1);
    }
  }

  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainPlan* opened = OpenPlan(*forecast, 2027);
  ASSERT_NE(opened, nullptr);
  TfrmMainPlan& plan = *opened;
  TDataSet& lines = *plan.PlanDataSet;
  driver_->ClearPrompts();

  // No part number: Calculate prices the line and leaves the override; OK stores it as Value.
  ASSERT_TRUE(lines.Locate("PlanID", Variant("E1"), 0));
  {
    TfrmPlanEdit editor(&plan, plan.dsPlan);
    EXPECT_EQ(editor.dbedtListPrice->text().toStdString(), "200");
    editor.txtOverride->setText("300");
    ASSERT_TRUE(editor.Recalculate());
    // 200 x 3 = 600, less 10 % = 540. The override of 300 is left out of this calculation and
    // becomes the value only on OK; without a part number the discount stays at 10.
    EXPECT_EQ(lines.FieldByName("Value").AsCurrency(), Currency::FromInt(540));
    ASSERT_TRUE(editor.cmdOKClick());
  }
  EXPECT_EQ(Rows("select Value, Discount from PlanForecast where PlanID = 'E1'"),
            std::vector<std::string>{"300|10"});
  // A part number, no quantity: the divisor is 1.
  ASSERT_TRUE(lines.Locate("PlanID", Variant("E2"), 0));
  {
    TfrmPlanEdit editor(&plan, plan.dsPlan);
    // 200 x 0 gives no amount to divide by, so 1 is used: (1 - 300 / 1) x 100 = -29900.
    editor.txtOverride->setText("300");
    ASSERT_TRUE(editor.cmdOKClick());
  }
  EXPECT_EQ(Rows("select Value, Discount from PlanForecast where PlanID = 'E2'"),
            std::vector<std::string>{"300|-29900"});
  // No list price: refused, the dialog stays.
  ASSERT_TRUE(lines.Locate("PlanID", Variant("E3"), 0));
  {
    TfrmPlanEdit editor(&plan, plan.dsPlan);
    EXPECT_FALSE(editor.cmdOKClick());
    EXPECT_THAT(MessageTexts(), ElementsAre("A list price is required for this item"));
    // A product of the price list: quantity 1, discount 0, its cost, the override emptied.
    editor.txtOverride->setText("5");
    // The editor copies from the current row of the price list, so the row is chosen before the
    // call.
    ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant("HW-100"), 0));
    editor.TakeProductFromPriceList();
    EXPECT_EQ(lines.FieldByName("PartNo").AsString(), "HW-100");
    EXPECT_EQ(lines.FieldByName("Qty").AsInteger(), 1);
    EXPECT_EQ(lines.FieldByName("Discount").AsFloat(), 0);
    EXPECT_EQ(lines.FieldByName("Value").AsCurrency(), lines.FieldByName("ListPrice").AsCurrency());
    EXPECT_TRUE(editor.txtOverride->text().isEmpty());
    // Cancel must drop the pending change. The product was already in the dataset's fields, yet
    // the table below still holds HW-101.
    editor.cmdCancelClick();
  }
  EXPECT_EQ(lines.State(), dsBrowse);
  EXPECT_EQ(Rows("select PartNo from PlanForecast where PlanID = 'E3'"),
            std::vector<std::string>{"HW-101"});
  // The grid's double-click opens the editor on the current line; after OK the totals follow.
  ASSERT_TRUE(lines.Locate("PlanID", Variant("E1"), 0));
  driver_->OnModal([](TForm& form) {
    auto& editor = dynamic_cast<TfrmPlanEdit&>(form);
    editor.txtOverride->setText("1000");
    editor.cmdOK->click();
  });
  plan.OpenLineEditor();
  // E1 now counts 1000 and E2 300, while E3 still has 0, hence 1300. The quantities are 3 + 0 + 1
  // = 4.
  EXPECT_THAT(Totals(plan), ElementsAre("1300", "4", "1000"));

  // A year without trends can only be left with its trends: a cancel asks again.
  driver_->ClearPrompts();
  // Two handlers for one change of year: the first cancels the trends dialog, which brings the
  // message and the dialog again, and the second accepts it. With a single handler the repeated
  // dialog would find no answer.
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmSalesTrends&>(form).cmdCancel->click(); });
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmSalesTrends&>(form).cmdOK->click(); });
  plan.cboPlanYearChange(plan.cboPlanYear->findText("2031"));
  EXPECT_THAT(MessageTexts(), ElementsAre(kNoTrends));
  EXPECT_TRUE(plan.HasPlanInfoForYear(2031));
  EXPECT_THAT(Totals(plan), ElementsAre("0", "0", "0"));
}

TEST_F(PlanWindowTest, ThePickers) {
  StartPersonal("January", kSampleDay, [this] {
    // Two accounts share one full name on purpose, because the pickers list full names while one
    // of them has to hand back a user name.
    AddRows("Users", {{{{"UserName", Variant("SWARD1")},
                        {"Password", Variant("x")},
                        {"FullName", Variant("Sam Ward")}}},
                      {{{"UserName", Variant("SWARD2")},
                        {"Password", Variant("x")},
                        {"FullName", Variant("Sam Ward")}}}});
  });
  std::vector<std::string> everyone = Rows("select FullName from Users");
  std::sort(everyone.begin(), everyone.end());
  ASSERT_GE(everyone.size(), 3u);

  // "Add All >>" and "Ok": every user; "<< Remove All" lists them again.
  {
    TfrmSelectUsers users;
    EXPECT_EQ(users.lstUserList->count(), static_cast<int>(everyone.size()));
    users.cmdAddAll->click();
    EXPECT_EQ(users.lstUserList->count(), 0);
    EXPECT_EQ(users.SelectedUsers(), everyone);
    // Taking the first name out and putting it back must give the same list again, so the chosen
    // names come back sorted and not in the order they were added.
    users.lstSelectedUsers->setCurrentRow(0);
    users.cmdRemove->click();
    EXPECT_EQ(users.lstUserList->count(), 1);
    users.lstUserList->setCurrentRow(0);
    users.cmdAdd->click();
    EXPECT_EQ(users.SelectedUsers(), everyone);
    users.cmdRemoveAll->click();
    EXPECT_TRUE(users.SelectedUsers().empty());
    EXPECT_EQ(users.lstUserList->count(), static_cast<int>(everyone.size()));
  }
  // One full name twice: the first row's user name; nothing chosen keeps the dialog silently.
  {
    TfrmGetFromUserList users;
    // Returns false without a prompt, unlike the region and store pickers, which tell the user
    // that nothing was chosen.
    EXPECT_FALSE(users.cmdOKClick());
    EXPECT_TRUE(driver_->Prompts().empty());
    const auto found = users.lstUsers->findItems("Sam Ward", Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty());
    users.lstUsers->setCurrentItem(found.front());
    ASSERT_TRUE(users.cmdOKClick());
    EXPECT_EQ(users.ChosenUserName, "SWARD1");
  }
  // Regions: nothing chosen is said; a region is handed back.
  {
    TfrmSelectRegion regions;
    ASSERT_GT(regions.lstRegions->count(), 0);
    EXPECT_FALSE(regions.cmdSelectClick());
    EXPECT_THAT(MessageTexts(), ElementsAre("You have not choosen a Region yet"));
    regions.lstRegions->setCurrentRow(0);
    ASSERT_TRUE(regions.cmdSelectClick());
    EXPECT_EQ(regions.ChosenRegion, regions.lstRegions->item(0)->text().toStdString());
    EXPECT_EQ(regions.property("Region").toString(), regions.lstRegions->item(0)->text());
  }
  // Stores: nothing chosen is said; a listed store without a folder comes back without one.
  {
    // Adds a store name without setting a path for it. The block ends the life of this table
    // before the picker reads the list.
    marl::TMarlTable list;
    list.SetTableName(Root() + "Forecast/LocalData/DBNames");
    list.Open();
    list.Append();
    list.FieldByName("DBName").SetAsString("Bare");
    list.Post();
  }
  {
    driver_->ClearPrompts();
    TdlgChoosePlanToImport stores;
    ASSERT_EQ(stores.lstDBNames->count(), 1);
    EXPECT_FALSE(stores.cmdOKClick());
    stores.lstDBNames->setCurrentRow(0);
    // Choosing a row is not enough: the picker asks for confirmation, and No keeps it open with
    // the choice still in place, so the next try needs no new selection.
    driver_->AnswerMessage(mrNo);
    EXPECT_FALSE(stores.cmdOKClick());
    driver_->AnswerMessage(mrYes);
    EXPECT_TRUE(stores.cmdOKClick());
    EXPECT_EQ(stores.ChosenDBName, "Bare");
    EXPECT_EQ(stores.ChosenPath, "");
    EXPECT_EQ(MessageTexts().front(), "You need to choose a database to import from");
  }
  // Projects of the current account: OK wants a clicked project; the main contact when loaded.
  const std::string account_no =
      Rows("select AccountNo from Accounts where AccountName = '" +
           std::string(setup::kSampleAccountNames[setup::kSampleProjects[0].account - 1]) + "'")
          .at(0);
  dm_->Navigation().GotoAccount(account_no);
  // The main contact of a project is looked up among the contacts loaded at that moment, so they
  // are loaded before the dialog opens.
  dm_->Navigation().OpenContactsOfAccount(account_no);
  // A filter that hides nothing here, set just to be recognised later: the dialog must put it back
  // when it is destroyed.
  dm_->cdsProjects.SetFilter("ProjectName <> 'x'");
  {
    driver_->ClearPrompts();
    TdlgExistingProjects projects;
    EXPECT_EQ(projects.dbcboAccounts->KeyValue().AsString(), account_no);
    ASSERT_EQ(dm_->cdsProjects.RecordCount(), 2);
    // A project row is current, but nothing has been clicked yet, and that alone must not count as
    // a choice.
    EXPECT_FALSE(projects.cmdOKClick());
    EXPECT_THAT(MessageTexts(),
                ElementsAre("You have not selected a valid Project to import data from"));
    ASSERT_TRUE(dm_->cdsProjects.Locate("ProjectName", Variant("Workshop Upgrade"), 0));
    // Takes over the row the dataset stands on, as a click in the list would.
    projects.ProjectsListClick();
    EXPECT_TRUE(projects.cmdOKClick());
    EXPECT_EQ(projects.SelectedProjectName, "Workshop Upgrade");
    EXPECT_FALSE(projects.SelectedProjectID.empty());
    EXPECT_EQ(projects.SelectedAccountName, dm_->cdsProjects.FieldByName("AccountName").AsString());
    EXPECT_FALSE(projects.SelectedContactName.empty());
    // Another account's contacts loaded: the main contact is not among them.
    dm_->Navigation().OpenContactsOfAccount("no such account");
    projects.ProjectsListClick();
    EXPECT_TRUE(projects.SelectedContactName.empty());
  }
  EXPECT_EQ(dm_->cdsProjects.Filter(), "ProjectName <> 'x'");
  // The part check list opens with every line ticked.
  {
    TfrmForecastProjectParts parts;
    parts.SetParts({"Tracker", "Antenna"});
    driver_->OnModal([](TForm& form) {
      auto& list = dynamic_cast<TfrmForecastProjectParts&>(form);
      EXPECT_EQ(list.TickedParts(), (std::vector<std::string>{"Tracker", "Antenna"}));
      // Unticking everything and pressing OK is accepted. The result is an empty list with mrOk,
      // which a caller must be able to tell from a cancel.
      for (int i = 0; i < list.chkLstParts->count(); ++i) {
        list.chkLstParts->item(i)->setCheckState(Qt::Unchecked);
      }
      list.cmdOK->click();
    });
    EXPECT_EQ(parts.ShowModal(), mrOk);
    EXPECT_TRUE(parts.TickedParts().empty());
  }
}

// Choosing a project in the plan window offers its parts for import, and each ticked part becomes
// a plan line of its own.
TEST_F(PlanWindowTest, ProjectPartsBecomeLines) {
  StartPersonal("January", kSampleDay, [this] {
    std::string project_id;
    {
      // Reads the project's key for the new parts. The block closes the table before the rows are
      // added.
      marl::TMarlTable projects;
      projects.SetTableName(Tables() + "Projects");
      projects.Open();
      ASSERT_TRUE(projects.Locate("ProjectName", Variant("Workshop Upgrade"), 0));
      project_id = projects.FieldByName("ProjectID").AsString();
    }
    // A second part of the same description beside the sample's one.
    AddRows("ProjectParts", {{{{"ProjectPartID", Variant("PP-X")},
                               {"ProjectID", Variant(project_id)},
                               {"Description", Variant("Second Tester")},
                               {"PartNo", Variant("T-2")},
                               {"Qty", Variant(4)},
                               {"DiscPercent", Variant(5.0)},
                               {"ListPrice", Variant(Currency::FromInt(100))},
                               {"NetSalesPrice", Variant(Currency::FromDouble(380.25))},
                               {"RecordState", Variant("")}}},
                             {{{"ProjectPartID", Variant("PP-Y")},
                               {"ProjectID", Variant(project_id)},
                               {"Description", Variant("Second Tester")},
                               {"PartNo", Variant("T-3")},
                               {"Qty", Variant(1)},
                               {"DiscPercent", Variant(0.0)},
                               {"ListPrice", Variant(Currency::FromInt(90))},
                               {"NetSalesPrice", Variant(Currency::FromInt(90))},
                               {"RecordState", Variant("")}}}});
  });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainPlan* opened = OpenPlan(*forecast, 2026);
  ASSERT_NE(opened, nullptr);
  TfrmMainPlan& plan = *opened;
  const std::string account =
      std::string(setup::kSampleAccountNames[setup::kSampleProjects[1].account - 1]);
  plan.cboMonth->setEditText("Apr");
  // Choosing a company starts a new line without a call to NewRecord, and fills the project box
  // with that company's two projects.
  plan.dbcboCompany->ChooseItem(plan.dbcboCompany->findText(QString::fromStdString(account)));
  EXPECT_EQ(plan.PlanDataSet->State(), dsInsert);
  EXPECT_EQ(plan.cboProjectName->count(), 2);
  // Listing the projects moves through a dataset that others share, so its scroll handler must
  // still be in place afterwards.
  EXPECT_TRUE(static_cast<bool>(dm_->cdsProjects.AfterScroll));
  driver_->OnModal([](TForm& form) {
    auto& list = dynamic_cast<TfrmForecastProjectParts&>(form);
    EXPECT_EQ(list.chkLstParts->count(), 3);
    // The list opens with all three parts ticked, so a plain OK imports them all.
    list.cmdOK->click();
  });
  plan.cboProjectNameChange("Workshop Upgrade");
  const std::vector<std::string> imported = Rows(
      "select PartNo, Value, ListPrice, Qty, Month, ProjectName, Company from PlanForecast "
      "where ProjectName = 'Workshop Upgrade' order by PartNo");
  // The first row is the sample's own part, which sorts before T-2 and is merely counted. The
  // other two carry the stored net price as their value, an empty list price, and the month that
  // was set before the project was chosen.
  ASSERT_EQ(imported.size(), 3u);
  EXPECT_THAT(imported[1], ::testing::StartsWith("T-2|380.25||4|Apr|Workshop Upgrade|" + account));
  EXPECT_THAT(imported[2], ::testing::StartsWith("T-3|90||1|Apr|Workshop Upgrade|"));
  // The names ticked in the dialog must not linger, or they would carry over into the next project
  // chosen. The line that was pending when the import began is gone as well.
  EXPECT_TRUE(plan.ChosenPartNames.empty());
  EXPECT_EQ(plan.PlanDataSet->State(), dsBrowse);
}

TEST_F(PlanWindowTest, ThePlanReport) {
  StartPersonal("January", kSampleDay, [this] {
    // A line of the following year, there to prove that the report keeps to the year on show.
    AddLines("Anna Berg", {{"R1", 2027, 1, 5, "NEXT-YEAR"}});
  });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainPlan* opened = OpenPlan(*forecast, 2026);
  ASSERT_NE(opened, nullptr);
  TfrmMainPlan& plan = *opened;
  {
    std::unique_ptr<TReport> report = plan.MakePlanReport();
    EXPECT_EQ(report->Page().width, 279.4);
    const std::vector<TDrawnPage> pages = report->PreparePages();
    ASSERT_EQ(pages.size(), 1u);
    const std::string text = pages[0].Text();
    for (const char* title :
         {"Plan Report for - ", "Company", "ProjectName", "Month", "Part Number", "Product", "Qty",
          "Value", "Discount", "Desktop Workstation", "Training Day", "35,960"}) {
      EXPECT_THAT(text, HasSubstr(title));
    }
    EXPECT_THAT(text, ::testing::Not(HasSubstr("NEXT-YEAR")));
  }
  const std::string pdf = Root() + "plan.pdf";
  // Only the first four bytes are checked, the mark that PDF files begin with; the content of the
  // page was checked above on the drawn text.
  plan.PrintPlanReport(TReportDevice::kPdf, pdf);
  std::ifstream in(pdf, std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");

  // A template replaces the layout; its title names the year.
  {
    // Written after the checks of the built-in layout, because from now on the file takes its
    // place. The block closes the stream, so the template is complete on disk when the report is
    // made.
    std::ofstream out(Root() + "Data/PlanReport.rtm");
    out << "<dorvik-report version=\"1\" pipeline=\"Plan\">"
           "<band kind=\"title\" name=\"ppTitleBand1\" height=\"10\">"
           "<label name=\"ppPlanTitle\" width=\"100\" height=\"8\" caption=\"x\"/></band>"
           "<band kind=\"detail\" name=\"ppDetailBand1\" height=\"6\">"
           "<datatext name=\"ppDBText1\" field=\"PartNo\" width=\"60\" height=\"5\"/></band>"
           "</dorvik-report>";
  }
  std::unique_ptr<TReport> report = plan.MakePlanReport();
  const std::vector<TDrawnPage> pages = report->PreparePages();
  ASSERT_FALSE(pages.empty());
  // The template's caption is "x", so the title must have been set by the window after the
  // template was loaded.
  EXPECT_THAT(pages[0].Text(), HasSubstr("Sales Plan - 2026"));
  EXPECT_THAT(pages[0].Text(), ::testing::Not(HasSubstr("Plan Report for - ")));
}

}  // namespace
}  // namespace dorvik
