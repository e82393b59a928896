// The forecast update dialog, the item's deletion and the business lost dialog over a real local
// server: each accepted update as one history row with the fields of its changes, the questions
// and refusals that write nothing, the project list of the chosen company, the read-only view of
// another user's forecast, the loss with its reasons and the competitor's price, in personal
// mode (the data module's datasets) and in a private store (its tables).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QTest>
#include <memory>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dialogs/frm_install_base_dialogs.h"
#include "client/forecast/forecast/forecast_history.h"
#include "client/forecast/forecast/frm_business_lost.h"
#include "client/forecast/forecast/frm_forecast_item_dialogs.h"
#include "client/forecast/forecast/frm_forecast_update.h"
#include "client/forecast/tests/forecast_window_fixture.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The clock the tests set. The seeded dates are picked around it: 10 March is already past, 20 and
// 25 March are still to come, and April, May and June are later months for the booking rules.
const TDateTime kToday = EncodeDate(2026, 3, 14);
// Must stay the day, month and year text of kToday. DescribeHistory drops a value equal to it and
// several expected rows end in it, so the two constants change together.
constexpr char kTodayText[] = "14/03/2026";

// The order is part of the expectations. DescribeHistory pairs a value with its name by index, and
// History selects the columns in this same order, so the names in an expected row stand in this
// order and not in the order the fields were written.
constexpr const char* kHistoryFields[] = {"LastUpdated",
                                          "At0",
                                          "At20",
                                          "At45",
                                          "At55",
                                          "At75",
                                          "At100",
                                          "BDate",
                                          "PDate",
                                          "UDate",
                                          "FDate",
                                          "LDate",
                                          "DeletedDate",
                                          "MonthChanged",
                                          "MonthChangedTo",
                                          "ClassificationChanged",
                                          "SalesCycleChanged",
                                          "NewItemCreated",
                                          "CreatedOn"};

// The history fields a row sets: a Boolean by its name when true, a day by its name when it is
// today (else with its date), a text with its value.
std::string DescribeHistory(const std::vector<std::string>& values) {
  // Example: At45 holding 05/01/2026 gives "At45=05/01/2026", while At45 holding kTodayText gives
  // plain "At45". MonthChangedTo holding May gives "MonthChangedTo=May".
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string& value = values[i];
    // A null field and a false Boolean are both left out, so an expected row can't tell one from
    // the other.
    if (value.empty() || value == "False") continue;
    if (!text.empty()) text += " ";
    text += kHistoryFields[i];
    if (value != "True" && value != kTodayText) text += "=" + value;
  }
  return text;
}

// Empty fields are kept, because the position of a value names its field: "a||b" gives "a", "" and
// "b", and a bar at the end gives a last empty value. A bar inside a value would shift the fields
// after it.
std::vector<std::string> Split(const std::string& row) {
  std::vector<std::string> values;
  std::string::size_type start = 0;
  for (;;) {
    const auto bar = row.find('|', start);
    // For the last field bar is npos. The length is then larger than what is left, and substr cuts
    // it to the end of the row.
    values.push_back(row.substr(start, bar - start));
    if (bar == std::string::npos) return values;
    start = bar + 1;
  }
}

// The history rows of `id` in `tracker` (unfiltered), in its order.
std::vector<std::string> HistoryIn(TDataSet& tracker, const std::string& id) {
  // The filter stays off and the cursor stays at the end when this returns. A test that needs the
  // tracker on one item's history has to filter and position it again.
  tracker.SetFiltered(false);
  std::vector<std::string> rows;
  for (tracker.First(); !tracker.Eof(); tracker.Next()) {
    if (tracker.FieldByName("ForecastID").AsString() != id) continue;
    std::vector<std::string> values;
    for (const char* field : kHistoryFields)
      values.push_back(tracker.FieldByName(field).AsString());
    rows.push_back(DescribeHistory(values));
  }
  return rows;
}

// The tests share one pattern. A handler for each expected form is queued with OnModal before
// ShowModal, since ShowModal does not return until the form closes. A click in one handler may
// open a further form, which takes the next handler in the queue. The outcome is then read back
// from the tables, not from the dialog.
class ItemUpdateTest : public ForecastWindowTest {
 protected:
  // Anna Berg's items U1 (booked), U2 (45 P, with its creation row), U3 (20 U) in March, and the
  // forecast open.
  TfrmMainForecast& StartWithItems() {
    // The rows are added in the callback given to StartPersonal, so they are there before
    // OpenForecast is called below.
    StartPersonal("January", kToday, [this] {
      AddItems("Anna Berg",
               {{"U1", EncodeDate(2026, 3, 10), "Mar", 1000, 100, "B", ""},
                {"U2", EncodeDate(2026, 3, 20), "Mar", 2000, 45, "P", ""},
                {"U3", EncodeDate(2026, 3, 25), "Mar", 3000, 20, "U", "Hangar Lights"}});
      // The creation row is dated 5 January, not today, so its dates appear in full in the
      // expected history and can't be mistaken for fields that a test has just set.
      AddRows("DateTracker", {{{{"DateTrackerID", Variant("Anna Berg0001")},
                                {"ForecastID", Variant("U2")},
                                {"EnteredBy", Variant("Anna Berg")},
                                {"NewItemCreated", Variant(true)},
                                {"CreatedOn", Variant::FromDateTime(EncodeDate(2026, 1, 5))},
                                {"SalesCycleChanged", Variant(true)},
                                {"At45", Variant::FromDateTime(EncodeDate(2026, 1, 5))},
                                {"RecordState", Variant("")}}}});
    });
    TfrmMainForecast* forecast = OpenForecast();
    // The ASSERT macros return without a value, so a function that returns a reference has to use
    // EXPECT here.
    EXPECT_NE(forecast, nullptr);
    // Drops whatever opening the forecast recorded, so that MessageTexts later holds the messages
    // of the test itself.
    driver_->ClearPrompts();
    return *forecast;
  }

  // The item made current, and the dialog as the tracker makes it for it.
  std::unique_ptr<TfrmForecastUpdate> UpdateDialog(TfrmMainForecast& w, const std::string& id) {
    TDataSet& items = *w.ForecastDataSet;
    // Locate also moves the cursor, and the stage and class below are read from the record it
    // lands on. The item must be inside the dataset's present filter.
    EXPECT_TRUE(items.Locate("ForecastID", Variant(id), 0)) << id;
    auto dialog = std::make_unique<TfrmForecastUpdate>(window_.get());
    dialog->ItemForecastID = id;
    // The caller hands the present stage and class to the dialog. For U3 these are 20 and U, the
    // values against which a revised choice counts as a change.
    dialog->CurrentStage = items.FieldByName("SalesCycle").AsInteger();
    // The class is kept as one letter. The at(0) call throws on an empty classification, so each
    // item used here needs one.
    dialog->CurrentClass = items.FieldByName("Classification").AsString().at(0);
    return dialog;
  }

  // The item's history rows on the server, oldest first.
  std::vector<std::string> History(const std::string& id) {
    // The id leads the selected columns and is the sort key, which puts the rows in the order they
    // were appended.
    std::string columns = "DateTrackerID";
    for (const char* field : kHistoryFields) columns += ", " + std::string(field);
    std::vector<std::string> rows;
    for (const std::string& row :
         Rows("select " + columns + " from DateTracker where ForecastID = '" + id +
              "' order by DateTrackerID")) {
      std::vector<std::string> values = Split(row);
      // The id has to go before the row is described. Left in, it would stand at index 0 and be
      // reported as LastUpdated, with each later value one name too far along.
      values.erase(values.begin());
      rows.push_back(DescribeHistory(values));
    }
    return rows;
  }

  // Fields of the item on the server, joined by "|".
  std::string ItemOnServer(const std::string& id, const std::string& columns) {
    const std::vector<std::string> rows =
        Rows("select " + columns + " from Forecast where ForecastID = '" + id + "'");
    // A missing item gives "(0 rows)" and not a failure, so a test can compare against that text
    // to prove a deletion.
    return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
  }

  // The two overloads differ by the array size, six stages or five classes. The buttons run
  // parallel to kStages, so the index of the stage finds the button; a stage outside kStages
  // checks nothing. In Qt setChecked emits toggled but not clicked, so the choice reaches the
  // dialog as state and not as a click.
  static void Choose(const std::array<QRadioButton*, 6>& radios, int stage) {
    for (std::size_t i = 0; i < TfrmForecastUpdate::kStages.size(); ++i) {
      if (TfrmForecastUpdate::kStages[i] == stage) radios[i]->setChecked(true);
    }
  }
  // The same search over kClasses: 'U' is found at index 2 and 'B' at index 4, the button labelled
  // "B - Booked".
  static void Choose(const std::array<QRadioButton*, 5>& radios, char letter) {
    for (std::size_t i = 0; i < TfrmForecastUpdate::kClasses.size(); ++i) {
      if (TfrmForecastUpdate::kClasses[i] == letter) radios[i]->setChecked(true);
    }
  }
};

// The handler queued first runs on the update dialog. Its two detail clicks open nested forms,
// answered by the handlers that the loop below queues, and its last click ends the dialog.
TEST_F(ItemUpdateTest, TheDialogShowsTheItem) {
  TfrmMainForecast& w = StartWithItems();
  auto dialog = UpdateDialog(w, "U3");
  driver_->OnModal([](TForm& form) {
    auto& d = dynamic_cast<TfrmForecastUpdate&>(form);
    EXPECT_EQ(d.Caption(), "Update Forecast");
    EXPECT_EQ(d.lblCurrentMonth->text().toStdString(), "Mar");
    EXPECT_EQ(FromQDate(d.cboMonth->date()), EncodeDate(2026, 3, 25));
    EXPECT_EQ(d.cboCompanyName->Text(), "Kestrel Aviation");
    EXPECT_EQ(d.cboProjectName->currentText().toStdString(), "Hangar Lights");
    EXPECT_TRUE(d.rdoCurrentStage[1]->isChecked());
    // The revised choice starts on the present stage, index 1 for 20 percent, and the class
    // likewise on index 2 for U. OK without touching either is therefore no change.
    EXPECT_TRUE(d.rdoRevisedStage[1]->isChecked());
    EXPECT_TRUE(d.rdoCurrentClass[2]->isChecked());
    EXPECT_TRUE(d.rdoRevisedClass[2]->isChecked());
    EXPECT_FALSE(d.grpCurrentStage->isEnabled());
    EXPECT_FALSE(d.grpCurrentClass->isEnabled());
    EXPECT_EQ(d.rdoRevisedStage[0]->text().toStdString(), "0%");
    EXPECT_EQ(d.rdoRevisedClass[4]->text().toStdString(), "B - Booked");
    EXPECT_EQ(d.ActiveControl(), d.cmdSalesCycleDetails);
    EXPECT_EQ(d.cmdCancel->text().toStdString(), "Cancel");
    // The stage and class dialogs for reading: no Cancel, no item captions.
    d.cmdSalesCycleDetails->click();
    d.cmdClassificationDetails->click();
    d.cmdCancel->click();
  });
  // The captions stand in the order of the two clicks above, because queued handlers are used up
  // in order. Swapping the clicks means swapping the captions.
  for (const char* caption : {"Sales Cycle", "Classification"}) {
    // The caption is captured by value: the loop variable is gone by the time ShowModal runs the
    // handler, while the literal it points to lives on.
    driver_->OnModal([caption](TForm& form) {
      auto& details = dynamic_cast<TForecastChoiceDialog&>(form);
      EXPECT_EQ(details.Caption(), caption);
      // In Qt isVisibleTo asks whether the widget itself was hidden inside its form, so the answer
      // does not depend on the form being on the screen.
      EXPECT_FALSE(details.cmdCancel->isVisibleTo(&details));
      EXPECT_FALSE(details.lblDescription->isVisibleTo(&details));
      EXPECT_FALSE(details.lblPartNoCaption->isVisibleTo(&details));
      EXPECT_TRUE(details.cmdOK->isVisibleTo(&details));
      details.cmdOK->click();
    });
  }
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  // A form or message that met no queued handler or answer is reported with its text, which shows
  // an unexpected question at once.
  for (const auto& prompt : driver_->Unanswered()) ADD_FAILURE() << prompt.text;
  EXPECT_EQ(TfrmForecastUpdate::MonthNameOfDate(EncodeDate(2027, 12, 31)), "Dec");
}

// Each accepted update: one history row with its changes' fields, the item changed in the stated
// order.
TEST_F(ItemUpdateTest, AnAcceptedUpdateWritesOneHistoryRow) {
  TfrmMainForecast& w = StartWithItems();
  struct Case {
    const char* name;
    std::string id;
    std::function<void(TfrmForecastUpdate&)> change;
    // Given without the rows the item already has; those are read just before the update and put
    // in front.
    std::vector<std::string> history;  // the rows the update adds
    std::string item;                  // SalesCycle|Classification|Month|Date|Company|BookedOnDate
    bool captured = false;             // the install-base capture ran
  };
  const std::string kestrel = "Kestrel Aviation";
  // The cases build on one another. The loop resets the fields of U3 but not its history, so the
  // counts at the end of the test depend on the whole list, and a new case may change them.
  const Case cases[] = {
      {"stage 45 to 55",
       "U2",
       [](TfrmForecastUpdate& d) { Choose(d.rdoRevisedStage, 55); },
       {"LastUpdated At55 SalesCycleChanged"},
       "55|P|Mar|20/03/2026|" + kestrel + "|"},
      // Only the month's name counts: March of another year is no move.
      {"stage and March of next year",
       "U3",
       [](TfrmForecastUpdate& d) {
         // The date box is set to 2 March 2027, but both dates give "Mar", so the expected item
         // keeps 25/03/2026 and the row has no MonthChanged.
         Choose(d.rdoRevisedStage, 45);
         d.cboMonth->setDate(QDate(2027, 3, 2));
       },
       {"LastUpdated At45 SalesCycleChanged"},
       "45|U|Mar|25/03/2026|" + kestrel + "|"},
      {"month only",
       "U3",
       [](TfrmForecastUpdate& d) { d.cboMonth->setDate(QDate(2026, 5, 7)); },
       {"LastUpdated MonthChanged MonthChangedTo=May"},
       "20|U|May|07/05/2026|" + kestrel + "|"},
      {"class F",
       "U3",
       [](TfrmForecastUpdate& d) { Choose(d.rdoRevisedClass, 'F'); },
       {"LastUpdated FDate ClassificationChanged"},
       "20|F|Mar|25/03/2026|" + kestrel + "|"},
      // Class B and stage 45 together: booked, the stage chosen kept.
      {"class B with stage 45",
       "U3",
       [](TfrmForecastUpdate& d) {
         // Booking by class marks At100 and BDate, while the stage chosen beside it adds At45. The
         // row thus carries two stage dates, and the item itself stays at 45 with class B and
         // today's BookedOnDate.
         Choose(d.rdoRevisedClass, 'B');
         Choose(d.rdoRevisedStage, 45);
       },
       {"LastUpdated At45 At100 BDate ClassificationChanged SalesCycleChanged"},
       "45|B|Mar|25/03/2026|" + kestrel + "|" + kTodayText,
       true},
      // Stage 100 with a later month, the class left: booked in that month.
      {"stage 100 in a later month",
       "U3",
       [](TfrmForecastUpdate& d) {
         // The class button stays on U, yet the item ends as B. The row has no
         // ClassificationChanged for this, just BDate. June is accepted here, whereas choosing
         // class B with a later month is refused.
         Choose(d.rdoRevisedStage, 100);
         d.cboMonth->setDate(QDate(2026, 6, 1));
       },
       {"LastUpdated At100 BDate MonthChanged MonthChangedTo=Jun SalesCycleChanged"},
       "100|B|Jun|01/06/2026|" + kestrel + "|" + kTodayText,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on a fresh U3 (the first on U2).
    if (c.id == "U3") {
      // The reset goes through the dataset and not through the dialog, so it adds no history row
      // of its own.
      TDataSet& items = *w.ForecastDataSet;
      ASSERT_TRUE(items.Locate("ForecastID", Variant(std::string("U3")), 0));
      items.Edit();
      items.FieldByName("SalesCycle").SetAsInteger(20);
      items.FieldByName("Classification").SetAsString("U");
      items.FieldByName("Month").SetAsString("Mar");
      items.FieldByName("Date").SetAsDateTime(EncodeDate(2026, 3, 25));
      // Without this the BookedOnDate set by one booking case would still be there in the case
      // after it.
      items.FieldByName("BookedOnDate").Clear();
      items.Post();
    }
    // The history is read before the update, so the comparison covers the older rows too. The
    // third U3 case, for example, expects two earlier rows unchanged and then its own.
    std::vector<std::string> history = History(c.id);
    history.insert(history.end(), c.history.begin(), c.history.end());
    driver_->ClearPrompts();
    auto dialog = UpdateDialog(w, c.id);
    driver_->OnModal([&c](TForm& form) {
      auto& d = dynamic_cast<TfrmForecastUpdate&>(form);
      c.change(d);
      d.cmdOK->click();
    });
    // The capture form needs a second handler, queued behind the first. It is queued just for the
    // booking cases, so a capture opening in another case would be left without one.
    if (c.captured) {
      driver_->OnModal([](TForm& form) {
        auto& po = dynamic_cast<TfrmInstallBasePOInfo&>(form);
        // The update dialog owns the capture's dialogs.
        EXPECT_NE(dynamic_cast<TfrmForecastUpdate*>(po.parent()), nullptr);
        // Cancelling the capture does not take the booking back: the test still expects mrOk, the
        // history row and the booked item.
        po.cmdCancel->click();
      });
    }
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    for (const auto& prompt : driver_->Unanswered()) ADD_FAILURE() << prompt.text;
    EXPECT_EQ(History(c.id), history);
    EXPECT_EQ(ItemOnServer(c.id, "SalesCycle, Classification, Month, Date, Company, BookedOnDate"),
              c.item);
  }
  // An item without a project keeps it null (not an empty text) through an update.
  EXPECT_EQ(Count("select count(*) from Forecast where ForecastID = 'U2' and ProjectName is null"),
            1);
  // The tracker's reading of the rows: stage changes only, without a month change.
  struct Read {
    const char* id;
    int rows;
  };
  // U2 has its creation row and the 45 to 55 change, which makes 2. U3 has five rows, but "month
  // only" and "class F" changed no stage and "stage 100 in a later month" also changed the month,
  // so 2 are left: stage 45, and class B with stage 45.
  for (const Read& read : {Read{"U2", 2}, Read{"U3", 2}}) {
    ASSERT_TRUE(w.FilterTrackerForItem(read.id));
    int rows = 0;
    TDataSet& tracker = *w.TrackerDataSet;
    for (tracker.First(); !tracker.Eof(); tracker.Next()) ++rows;
    EXPECT_EQ(rows, read.rows) << read.id;
  }
}

// Questions answered No, a lost class cancelled, booking ahead and no change write nothing.
TEST_F(ItemUpdateTest, RefusedUpdatesWriteNothing) {
  TfrmMainForecast& w = StartWithItems();
  // The states are taken before the first attempt and compared once after the last, so one
  // unwanted write in any of the blocks shows up at the end.
  const std::string u1 = ItemOnServer("U1", "SalesCycle, Classification, Month, Date");
  const std::string u3 = ItemOnServer("U3", "SalesCycle, Classification, Month, Date");
  const int lost_rows = Count("select count(*) from BusinessLost");

  // Leaving stage 100, answered No: nothing written, the dialog closed.
  {
    // U1 is booked at stage 100, so both leaving that stage and leaving class B raise a question.
    auto dialog = UpdateDialog(w, "U1");
    driver_->AnswerMessage(mrNo);
    driver_->OnModal([](TForm& form) {
      auto& d = dynamic_cast<TfrmForecastUpdate&>(form);
      Choose(d.rdoRevisedStage, 75);
      d.cmdOK->click();
    });
    // The result is mrOk although the answer was No. A caller can't take mrOk to mean that
    // something was written.
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_THAT(MessageTexts(),
                ElementsAre("You are about to alter this Sales Cycle from 100 Percent\rAre you "
                            "sure you want to commit this change ?"));
  }
  // Leaving class B, answered Cancel.
  {
    driver_->ClearPrompts();
    auto dialog = UpdateDialog(w, "U1");
    // Cancel is used here and No above, so both ways of declining are covered.
    driver_->AnswerMessage(mrCancel);
    driver_->OnModal([](TForm& form) {
      auto& d = dynamic_cast<TfrmForecastUpdate&>(form);
      Choose(d.rdoRevisedClass, 'F');
      d.cmdOK->click();
    });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_THAT(MessageTexts(),
                ElementsAre("You are about to alter this Classification from Booked\rAre you "
                            "sure you want to commit this change ?"));
  }
  // Revised class L: "Business Lost" opens; its Cancel keeps the update dialog open, and the
  // stage chosen beside it is not applied.
  {
    driver_->ClearPrompts();
    auto dialog = UpdateDialog(w, "U3");
    // Whether the dialog stayed open can be seen only inside the handler, after OK has returned.
    // By the time ShowModal returns, the dialog has its final result.
    bool stayed = false;
    driver_->OnModal([&stayed](TForm& form) {
      auto& d = dynamic_cast<TfrmForecastUpdate&>(form);
      Choose(d.rdoRevisedClass, 'L');
      Choose(d.rdoRevisedStage, 55);
      d.cmdOK->click();
      stayed = d.ModalResult() == mrNone;
      // The refused OK leaves the result at mrNone, so the handler has to end the dialog itself.
      d.cmdCancel->click();
    });
    // Queued second, for the form that the OK click above opens while the first handler is still
    // running.
    driver_->OnModal([](TForm& form) {
      auto& lost = dynamic_cast<TfrmBusinessLost&>(form);
      EXPECT_EQ(lost.Caption(), "Business Lost");
      EXPECT_EQ(lost.ItemForecastID, "U3");
      lost.cmdCancel->click();
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_TRUE(stayed);
  }
  // Class B with a later month: refused, the dialog stays.
  {
    driver_->ClearPrompts();
    auto dialog = UpdateDialog(w, "U3");
    bool stayed = false;
    driver_->OnModal([&stayed](TForm& form) {
      auto& d = dynamic_cast<TfrmForecastUpdate&>(form);
      Choose(d.rdoRevisedClass, 'B');
      // With the clock at 14 March 2026, April counts as ahead of time.
      d.cboMonth->setDate(QDate(2026, 4, 1));
      d.cmdOK->click();
      stayed = d.ModalResult() == mrNone;
      d.cmdCancel->click();
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_TRUE(stayed);
    EXPECT_THAT(MessageTexts(),
                ElementsAre("You are attempting to book an order ahead of time\rThis can not be "
                            "done. You need to enter it for the current month"));
  }
  // Nothing changed (a date of the same month in another year): closed, nothing written.
  {
    driver_->ClearPrompts();
    auto dialog = UpdateDialog(w, "U3");
    driver_->OnModal([](TForm& form) {
      auto& d = dynamic_cast<TfrmForecastUpdate&>(form);
      // March 2025 and the item's March 2026 both give "Mar", so OK finds no difference and asks
      // nothing.
      d.cboMonth->setDate(QDate(2025, 3, 1));
      d.cmdOK->click();
    });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_THAT(MessageTexts(), IsEmpty());
  }
  EXPECT_EQ(ItemOnServer("U1", "SalesCycle, Classification, Month, Date"), u1);
  EXPECT_EQ(ItemOnServer("U3", "SalesCycle, Classification, Month, Date"), u3);
  // Neither U1 nor U3 is seeded with a history row, so an empty history proves that none of the
  // attempts added one.
  EXPECT_THAT(History("U1"), IsEmpty());
  EXPECT_THAT(History("U3"), IsEmpty());
  EXPECT_EQ(Count("select count(*) from BusinessLost"), lost_rows);
}

// The company box lists the account's projects; a second company replaces them, the project
// text kept; a company change alone is a row of LastUpdated only.
TEST_F(ItemUpdateTest, TheCompanyChosenListsItsProjects) {
  TfrmMainForecast& w = StartWithItems();
  // The account numbers of the sample projects start at 1 and the name array at 0, hence the minus
  // one.
  const std::string six(setup::kSampleAccountNames[setup::kSampleProjects[0].account - 1]);
  const std::string seven(setup::kSampleAccountNames[setup::kSampleProjects[2].account - 1]);
  auto dialog = UpdateDialog(w, "U3");
  // ASSERT needs a function without a result, which this lambda is. A failure leaves the lambda
  // but not the handler that called it.
  auto choose = [](TfrmForecastUpdate& d, const std::string& company) {
    const int index = d.cboCompanyName->findText(QString::fromStdString(company));
    ASSERT_GE(index, 0) << company;
    d.cboCompanyName->ChooseItem(index);
  };
  auto listed = [](const TfrmForecastUpdate& d) {
    std::vector<std::string> names;
    for (int i = 0; i < d.cboProjectName->count(); ++i) {
      names.push_back(d.cboProjectName->itemText(i).toStdString());
    }
    return names;
  };
  driver_->OnModal([&](TForm& form) {
    auto& d = dynamic_cast<TfrmForecastUpdate&>(form);
    choose(d, six);
    EXPECT_THAT(listed(d), ElementsAre("Fleet Telematics", "Workshop Upgrade"));
    // "Hangar Lights" is in neither company's list, so its survival shows that refilling the list
    // does not touch the text in the box.
    EXPECT_EQ(d.cboProjectName->currentText().toStdString(), "Hangar Lights");
    choose(d, seven);
    EXPECT_THAT(listed(d), ElementsAre("Press Automation"));
    EXPECT_EQ(d.cboProjectName->currentText().toStdString(), "Hangar Lights");
    d.cmdOK->click();
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_THAT(History("U3"), ElementsAre("LastUpdated"));
  // The project is stored as the box's text, even though the new company does not list it.
  EXPECT_EQ(ItemOnServer("U3", "Company, ProjectName, SalesCycle"), seven + "|Hangar Lights|20");
}

// While another user's forecast is shown the dialog only displays the item.
TEST_F(ItemUpdateTest, AnotherUsersForecastIsOnlyShown) {
  TfrmMainForecast& w = StartWithItems();
  // Each flag is tried without the other, since either one is enough to make the dialog read-only.
  for (bool consolidated : {false, true}) {
    SCOPED_TRACE(consolidated ? "consolidated" : "another user's");
    (consolidated ? w.ConsolidatedView : dm_->ViewingOtherForecast) = true;
    auto dialog = UpdateDialog(w, "U3");
    // Both flags are cleared before the checks, which shows that the dialog settles its mode while
    // it is being made and keeps it. It also leaves the fixture clean for the next round.
    w.ConsolidatedView = dm_->ViewingOtherForecast = false;
    EXPECT_TRUE(dialog->ReadOnly());
    for (QWidget* off : std::initializer_list<QWidget*>{
             dialog->cmdDeleteItem, dialog->cmdBusinessLost, dialog->cmdOK, dialog->cboCompanyName,
             dialog->cboProjectName}) {
      EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    }
    EXPECT_EQ(dialog->cmdCancel->text().toStdString(), "Close");
  }
  // The counter-check: the same item with both flags off can be edited, so the disabled controls
  // above come from the flags and not from the item.
  auto dialog = UpdateDialog(w, "U3");
  EXPECT_FALSE(dialog->ReadOnly());
  EXPECT_TRUE(dialog->cmdOK->isEnabled());
}

// An item whose company is no account of the list shows an empty company box: an update keeps
// the item's company (writing the empty box would lose it).
TEST_F(ItemUpdateTest, ACompanyOutsideTheListIsKept) {
  StartPersonal("January", kToday, [this] {
    // The eighth value is the company. The items of StartWithItems leave it out and show up as
    // "Kestrel Aviation".
    AddItems("Anna Berg",
             {{"N1", EncodeDate(2026, 3, 10), "Mar", 1000, 20, "P", "", "Nobody Ltd"}});
  });
  // N1 of 10 March is overdue.
  CloseOverdueItemsWhenShown();
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  auto dialog = UpdateDialog(*forecast, "N1");
  EXPECT_EQ(dialog->cboCompanyName->Text(), "");
  driver_->OnModal([](TForm& form) {
    auto& d = dynamic_cast<TfrmForecastUpdate&>(form);
    Choose(d.rdoRevisedStage, 45);
    d.cmdOK->click();
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  // The company is kept although the box was empty at OK, and the stage change beside it is still
  // written.
  EXPECT_EQ(ItemOnServer("N1", "Company, SalesCycle"), "Nobody Ltd|45");
  EXPECT_THAT(History("N1"), ElementsAre("LastUpdated At45 SalesCycleChanged"));
}

// "Delete Item": asked; Yes marks the item deleted and appends the deletion row.
TEST_F(ItemUpdateTest, DeleteItemAsksThenDeletesWithItsHistoryRow) {
  TfrmMainForecast& w = StartWithItems();
  // No comes first because Yes removes the item, which would leave nothing to ask about in a
  // second round.
  for (TModalResult answer : {mrNo, mrYes}) {
    driver_->ClearPrompts();
    auto dialog = UpdateDialog(w, "U2");
    driver_->AnswerMessage(answer);
    driver_->OnModal(
        [](TForm& form) { dynamic_cast<TfrmForecastUpdate&>(form).cmdDeleteItem->click(); });
    // Both answers end in mrCancel, so the result does not tell a deletion from a refusal. The
    // test looks at the tables for that.
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_THAT(MessageTexts(),
                ElementsAre("You have chosen to delete this forecast item\rAre you sure you want "
                            "to delete this item ?"));
    if (answer == mrNo) {
      EXPECT_EQ(ItemOnServer("U2", "SalesCycle"), "45");
      EXPECT_EQ(History("U2").size(), 1u);
    }
  }
  // Personal mode deletes the row.
  EXPECT_EQ(ItemOnServer("U2", "SalesCycle"), "(0 rows)");
  // The history outlives the item. The deletion row carries DeletedDate alone, without the
  // LastUpdated that an update row has.
  EXPECT_THAT(History("U2"),
              ElementsAre("At45=05/01/2026 SalesCycleChanged NewItemCreated CreatedOn=05/01/2026",
                          "DeletedDate"));
}

// "Business Lost" from the update dialog: the row with its reasons, the item lost, its history
// row dated when it is the tracker's current row; the update dialog then closes.
TEST_F(ItemUpdateTest, TheLossIsKeptWithItsReasons) {
  TfrmMainForecast& w = StartWithItems();
  struct Case {
    const char* name;
    std::string id;
    // The loss is dated in the tracker's current row and adds no row of its own, so the position
    // of the tracker decides whether LDate is written.
    bool history_current;  // the tracker on the item's history, else filtered away
    std::function<void(TfrmBusinessLost&)> fill;
    // Read after the update click and not before: an unknown price shows an empty label while the
    // form is being filled in, and "0" afterwards.
    std::string price_label;  // after "Update"
    // Competitor|Price|CompPrice|CompRelationship|CompPolitical|ContractExpDate|Budget|
    // MarketWindowLost|MarketConditions|Political|CompanyFolded|Technical|ProjectDelayedDate|
    // DateLost|EnteredBy
    std::string row;
    // Compared just for the case with a current history row. Its LDate joins the fields of the
    // creation row instead of starting a new one.
    std::vector<std::string> history;
  };
  const Case cases[] = {
      {"to a competitor at 950",
       "U2",
       true,
       [this](TfrmBusinessLost& lost) {
         lost.cboCompetitor->setCurrentIndex(lost.cboCompetitor->findText("Halden Data"));
         // Queued before the tick, because clicking chkPrice opens the price form and does not
         // return until that form has closed.
         driver_->OnModal([](TForm& form) {
           auto& price = dynamic_cast<TdlgCompPrice&>(form);
           EXPECT_EQ(price.lblOwnPrice->text().toStdString(), "2000");
           QTest::keyClicks(price.txtCompPrice, "950");
           price.cmdOK->click();
         });
         lost.chkPrice->click();
         EXPECT_EQ(lost.lblCompPrice->text().toStdString(), "950");
         lost.chkCompRelationship->click();
         lost.chkBudget->click();
         EXPECT_FALSE(lost.dtpContractExpDate->isEnabled());
         lost.chkContractExpDate->click();
         EXPECT_TRUE(lost.dtpContractExpDate->isEnabled());
         lost.dtpContractExpDate->setDate(QDate(2027, 1, 31));
         // The delay's date is not kept while its box is not ticked.
         lost.dtpProjectDelayed->setDate(QDate(2026, 9, 1));
       },
       "950",
       "Halden Data|True|950|True|False|31/01/2027|True|False|False|False|False|False||" +
           std::string(kTodayText) + "|Anna Berg",
       {"At45=05/01/2026 LDate SalesCycleChanged NewItemCreated CreatedOn=05/01/2026"}},
      {"price not known, project delayed",
       "U3",
       false,
       [this](TfrmBusinessLost& lost) {
         driver_->OnModal([](TForm& form) {
           auto& price = dynamic_cast<TdlgCompPrice&>(form);
           QTest::keyClicks(price.txtCompPrice, "400");
           // Ticked after 400 was typed, so the case shows that "not known" wins over a number in
           // the box: Price is stored as True with CompPrice 0.
           price.chkPriceNotKnown->setChecked(true);
           price.cmdOK->click();
         });
         lost.chkPrice->click();
         EXPECT_EQ(lost.lblCompPrice->text().toStdString(), "");
         EXPECT_FALSE(lost.dtpProjectDelayed->isVisibleTo(&lost));
         lost.chkProjectDelayed->click();
         EXPECT_TRUE(lost.dtpProjectDelayed->isVisibleTo(&lost));
         lost.dtpProjectDelayed->setDate(QDate(2026, 9, 1));
         lost.chkTechnical->click();
       },
       "0",
       "|True|0|False|False||False|False|False|False|False|True|01/09/2026|" +
           std::string(kTodayText) + "|Anna Berg",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_->ClearPrompts();
    TDataSet& tracker = *w.TrackerDataSet;
    if (c.history_current) {
      // The filter leaves U2's single creation row, and First makes it current, so that is the row
      // which gets LDate.
      ASSERT_TRUE(w.FilterTrackerForItem(c.id));
      tracker.First();
    } else {
      tracker.SetFiltered(false);
      // No row has this id, so the tracker is left empty and has no current row to date.
      tracker.SetFilter("ForecastID = 'nobody'");
      tracker.SetFiltered(true);
    }
    auto dialog = UpdateDialog(w, c.id);
    // Up to three forms are nested here: the update dialog, the loss form opened by this click,
    // and the price form, whose handler is queued by fill while the loss form is open.
    driver_->OnModal(
        [](TForm& form) { dynamic_cast<TfrmForecastUpdate&>(form).cmdBusinessLost->click(); });
    std::string label;
    driver_->OnModal([&c, &label](TForm& form) {
      auto& lost = dynamic_cast<TfrmBusinessLost&>(form);
      // The new row already exists in insert state when the form appears. Update has to post it,
      // and Cancel has to give it up.
      EXPECT_EQ(lost.BusinessLostDataSet->State(), dsInsert);
      std::vector<std::string> competitors;
      for (int i = 0; i < lost.cboCompetitor->count(); ++i) {
        competitors.push_back(lost.cboCompetitor->itemText(i).toStdString());
      }
      EXPECT_THAT(competitors, ElementsAre("Corvane Systems", "Halden Data", "Pelling & Co"));
      EXPECT_EQ(lost.lblCompany->text().toStdString(), "Kestrel Aviation");
      // The item's stage shown, not to be changed.
      const int stage = c.id == "U2" ? 45 : 20;
      for (std::size_t i = 0; i < lost.rdoStage.size(); ++i) {
        // The buttons are compared one by one with kStages, so a second checked button would fail
        // as well as a missing one.
        EXPECT_EQ(lost.rdoStage[i]->isChecked(), TfrmForecastUpdate::kStages[i] == stage);
        EXPECT_FALSE(lost.rdoStage[i]->isEnabled());
      }
      c.fill(lost);
      lost.cmdUpdate->click();
      // The label is copied out here, since the loss form belongs to the dialog that opened it and
      // is not held by the test.
      label = lost.lblCompPrice->text().toStdString();
    });
    // A recorded loss ends the update dialog with mrOk without its own OK button being pressed.
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    for (const auto& prompt : driver_->Unanswered()) ADD_FAILURE() << prompt.text;
    EXPECT_EQ(label, c.price_label);
    EXPECT_EQ(Rows("select Competitor, Price, CompPrice, CompRelationship, CompPolitical, "
                   "ContractExpDate, Budget, MarketWindowLost, MarketConditions, Political, "
                   "CompanyFolded, Technical, ProjectDelayedDate, DateLost, EnteredBy from "
                   "BusinessLost where ForecastID = '" +
                   c.id + "'"),
              std::vector<std::string>{c.row});
    EXPECT_EQ(ItemOnServer(c.id, "Classification, LostOnDate"), std::string("L|") + kTodayText);
    if (c.history_current) EXPECT_EQ(History(c.id), c.history);
    if (!c.history_current) {
      for (const std::string& row : History(c.id)) EXPECT_EQ(row.find("LDate"), std::string::npos);
    }
  }
}

// "Cancel" (and closing the window) give the new row up: nothing written, the update dialog
// stays.
TEST_F(ItemUpdateTest, ACancelledLossWritesNothing) {
  TfrmMainForecast& w = StartWithItems();
  // The tracker stands on U2's history row, the same position in which a completed loss would date
  // that row.
  ASSERT_TRUE(w.FilterTrackerForItem("U2"));
  w.TrackerDataSet->First();
  const int rows = Count("select count(*) from BusinessLost");
  // In the second round the handler presses neither Update nor Cancel, so the form ends without a
  // button and has to clean up by itself.
  for (bool button : {true, false}) {
    SCOPED_TRACE(button ? "Cancel" : "closed");
    auto dialog = UpdateDialog(w, "U2");
    bool stayed = false;
    driver_->OnModal([&stayed](TForm& form) {
      auto& d = dynamic_cast<TfrmForecastUpdate&>(form);
      d.cmdBusinessLost->click();
      stayed = d.ModalResult() == mrNone;
      d.cmdCancel->click();
    });
    driver_->OnModal([button](TForm& form) {
      auto& lost = dynamic_cast<TfrmBusinessLost&>(form);
      lost.chkBudget->click();
      if (button) lost.cmdCancel->click();
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_TRUE(stayed);
    // The dataset belongs to the data module and outlives the form. Back in browse state, it holds
    // no half-filled row that a later post could write.
    EXPECT_EQ(dm_->cdsBusinessLost.State(), dsBrowse);
  }
  EXPECT_EQ(Count("select count(*) from BusinessLost"), rows);
  EXPECT_EQ(ItemOnServer("U2", "Classification, LostOnDate"), "P|");
  EXPECT_EQ(History("U2").size(), 1u);
}

// "Net Competitors Price" takes digits only, typed or pasted, at most nine; the editing keys
// work. The own price is the item's net value to the nearest whole number, a half to the even.
TEST_F(ItemUpdateTest, TheCompetitorsPriceTakesDigitsOnly) {
  // No modal loop is needed here: the keys go straight to the box, and the OK handler is called as
  // a plain method.
  TdlgCompPrice dialog;
  QLineEdit* box = dialog.txtCompPrice;
  // The letter, the comma and the space are dropped one by one while the digits around them stay,
  // so the six keys leave "950".
  QTest::keyClicks(box, "9a5,0 ");
  EXPECT_EQ(box->text().toStdString(), "950");
  QTest::keyClick(box, Qt::Key_Backspace);
  EXPECT_EQ(box->text().toStdString(), "95");
  // Home puts the cursor before "95", so Delete takes the 9 and leaves "5". This proves that the
  // digit filter lets cursor and delete keys through.
  QTest::keyClick(box, Qt::Key_Home);
  QTest::keyClick(box, Qt::Key_Delete);
  EXPECT_EQ(box->text().toStdString(), "5");
  box->clear();
  // Eleven digits are typed and the first nine stay. The largest entry is thus 999999999, which
  // fits a 32-bit integer.
  QTest::keyClicks(box, "12345678901");
  EXPECT_EQ(box->text().toStdString(), "123456789");
  box->clear();
  // A pasted text is taken or refused as a whole. "12x" leaves the box empty and not at "12",
  // unlike typing, where just the wrong key is dropped.
  QApplication::clipboard()->setText("12x");
  box->paste();
  EXPECT_EQ(box->text().toStdString(), "");
  QApplication::clipboard()->setText("4711");
  box->paste();
  EXPECT_EQ(box->text().toStdString(), "4711");
  dialog.cmdOKClick();
  EXPECT_EQ(dialog.CompetitorPrice, 4711);
  // An empty box is accepted and gives 0. It also shows that OK replaces the 4711 of the call
  // before.
  box->clear();
  dialog.cmdOKClick();
  EXPECT_EQ(dialog.CompetitorPrice, 0);
}

TEST_F(ItemUpdateTest, TheOwnPriceIsTheNearestWholeNumber) {
  TfrmMainForecast& w = StartWithItems();
  TDataSet& items = *w.ForecastDataSet;
  ASSERT_TRUE(items.Locate("ForecastID", Variant(std::string("U3")), 0));
  struct Case {
    double net;
    const char* shown;
  };
  // Two halves are needed to tell the rounding rules apart. 2500.5 goes down to 2500 where
  // rounding halves up would give 2501, and 2501.5 goes up to 2502 where cutting off would give
  // 2501. 99.49 lies below the half and gives 99.
  for (const Case& c : {Case{2500.5, "2500"}, Case{2501.5, "2502"}, Case{99.49, "99"}}) {
    items.Edit();
    items.FieldByName("NetSalesPrice").SetAsCurrency(Currency::FromDouble(c.net));
    items.Post();
    // The loss form is made directly, without the update dialog, and anew for each price, so each
    // round reads the value just posted.
    TfrmBusinessLost lost(window_.get());
    lost.ItemForecastID = "U3";
    std::string shown;
    driver_->OnModal([&shown](TForm& form) {
      auto& price = dynamic_cast<TdlgCompPrice&>(form);
      shown = price.lblOwnPrice->text().toStdString();
      price.cmdOK->click();
    });
    lost.chkPriceClick();
    EXPECT_EQ(shown, c.shown) << c.net;
  }
}

// In a private store the update, the loss and the deletion write the store's tables.
TEST_F(ItemUpdateTest, APrivateStoreKeepsTheHistoryAndTheLossInItsTables) {
  SetSetting("RunningOptions", "FiscalYearStartMonth", "January");
  StartOffline();
  TfrmMainForecast* forecast = OpenPrivateStore();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  // StartPersonal takes the day as an argument. On this path it is set separately, before the
  // items are made, so the creation rows and later changes are dated kToday.
  SetToday(kToday);
  driver_->ClearPrompts();
  TDataSet& items = *w.ForecastDataSet;
  // The address is compared to make sure that the forecast works on the store's own table and not
  // on a dataset of the data module.
  ASSERT_EQ(&items, &w.tblForecast);
  std::string id;
  // Two items are made and the first is followed. The second puts foreign rows into the same
  // tables, so the history has to be picked out by ForecastID.
  for (const char* company : {"Kestrel Aviation", "Pennine Haulage"}) {
    ASSERT_TRUE(w.NewRecord());
    items.FieldByName("Date").SetAsDateTime(EncodeDate(2026, 3, 20));
    items.FieldByName("Month").SetAsString("Mar");
    items.FieldByName("Company").SetAsString(company);
    items.FieldByName("NetSalesPrice").SetAsCurrency(Currency::FromInt(640));
    items.FieldByName("SalesCycle").SetAsInteger(20);
    items.FieldByName("Classification").SetAsString("P");
    items.Post();
    if (id.empty()) id = items.FieldByName("ForecastID").AsString();
    // The creation row is not part of NewRecord or Post and is appended here. With stage 20 and
    // today's date it reads "At20 SalesCycleChanged NewItemCreated CreatedOn".
    forecast::AppendCreationRow(w.tblDateTracker, items.FieldByName("ForecastID").AsString(), 20,
                                kToday);
  }
  // Narrows the table to the year's items, which is why the item can no longer be found further
  // down once it is lost.
  w.FilterForecastYear();

  // Stage 20 to 55.
  {
    auto dialog = UpdateDialog(w, id);
    driver_->OnModal([](TForm& form) {
      auto& d = dynamic_cast<TfrmForecastUpdate&>(form);
      Choose(d.rdoRevisedStage, 55);
      d.cmdOK->click();
    });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_THAT(HistoryIn(w.tblDateTracker, id),
                ElementsAre("At20 SalesCycleChanged NewItemCreated CreatedOn",
                            "LastUpdated At55 SalesCycleChanged"));
    ASSERT_TRUE(items.Locate("ForecastID", Variant(id), 0));
    EXPECT_EQ(items.FieldByName("SalesCycle").AsInteger(), 55);
  }
  // Lost to "Corvane Systems", the history's current row the item's first.
  {
    // Needed again because HistoryIn above left the tracker unfiltered and at its end. First then
    // picks the creation row, the one that receives LDate.
    ASSERT_TRUE(w.FilterTrackerForItem(id));
    w.TrackerDataSet->First();
    auto dialog = UpdateDialog(w, id);
    driver_->OnModal(
        [](TForm& form) { dynamic_cast<TfrmForecastUpdate&>(form).cmdBusinessLost->click(); });
    driver_->OnModal([](TForm& form) {
      auto& lost = dynamic_cast<TfrmBusinessLost&>(form);
      EXPECT_EQ(lost.BusinessLostDataSet, &lost.tblBusinessLost);
      // The competitor is entered as text here and not picked from the list, and is stored all the
      // same.
      lost.cboCompetitor->setEditText("Corvane Systems");
      lost.chkMarketConditions->click();
      lost.cmdUpdate->click();
    });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    // A separate table object opened on the same database reads what was really posted,
    // independent of the form's own dataset.
    marl::TMarlTable lost;
    lost.SetDatabaseName(w.DBLocalForecast.DatabaseName());
    lost.SetTableName("BusinessLost");
    lost.Open();
    ASSERT_EQ(lost.RecordCount(), 1);
    EXPECT_EQ(lost.FieldByName("ForecastID").AsString(), id);
    EXPECT_EQ(lost.FieldByName("EnteredBy").AsString(), "Anna Berg");
    EXPECT_THAT(lost.FieldByName("BusinessLostID").AsString(), ::testing::StartsWith("Anna Berg"));
    EXPECT_EQ(lost.FieldByName("Competitor").AsString(), "Corvane Systems");
    EXPECT_TRUE(lost.FieldByName("MarketConditions").AsBoolean());
    // Budget was never ticked, and it is still written as a value and not left null.
    EXPECT_FALSE(lost.FieldByName("Budget").IsNull());
    EXPECT_EQ(lost.FieldByName("DateLost").AsDateTime(), kToday);
    // A lost item is out of the year's view.
    EXPECT_FALSE(items.Locate("ForecastID", Variant(id), 0));
    // The filter also stays off for the block below, which has to find the lost item in order to
    // delete it.
    items.SetFiltered(false);
    ASSERT_TRUE(items.Locate("ForecastID", Variant(id), 0));
    EXPECT_EQ(items.FieldByName("Classification").AsString(), "L");
    EXPECT_EQ(items.FieldByName("LostOnDate").AsDateTime(), kToday);
    EXPECT_THAT(HistoryIn(w.tblDateTracker, id),
                ElementsAre("At20 LDate SalesCycleChanged NewItemCreated CreatedOn",
                            "LastUpdated At55 SalesCycleChanged"));
  }
  // Deleted: the row goes from the table, the deletion row is appended.
  {
    ASSERT_TRUE(items.Locate("ForecastID", Variant(id), 0));
    // Called without the dialog, so no question is asked; the empty message list at the end of the
    // test confirms it.
    EXPECT_TRUE(forecast::DeleteCurrentItem(w));
    EXPECT_FALSE(items.Locate("ForecastID", Variant(id), 0));
    EXPECT_THAT(HistoryIn(w.tblDateTracker, id),
                ElementsAre("At20 LDate SalesCycleChanged NewItemCreated CreatedOn",
                            "LastUpdated At55 SalesCycleChanged", "DeletedDate"));
  }
  EXPECT_THAT(MessageTexts(), IsEmpty());
}

// The public forecast offline: the server's rows, the deleted item marked and kept.
TEST_F(ItemUpdateTest, ThePublicForecastMarksADeletedItem) {
  SetSetting("RunningOptions", "FiscalYearStartMonth", "January");
  StartOffline("SALES9", [this] {
    // The owner is in capitals here, yet the history rows at the end of the test are entered by
    // "Anna Berg".
    AddItems("ANNA BERG", {{"P1", EncodeDate(2026, 3, 20), "Mar", 1000, 20, "P", ""}});
  });
  SetToday(kToday);
  // Opening the forecast offline first asks which store to use. The handler accepts the form's
  // preset choice, and the PublicStore check below confirms where that leads.
  driver_->OnModal([](TForm& form) { dynamic_cast<TdlgChooseDBType&>(form).cmdOK->click(); });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  ASSERT_TRUE(w.PublicStore);
  driver_->ClearPrompts();
  {
    auto dialog = UpdateDialog(w, "P1");
    driver_->OnModal([](TForm& form) {
      auto& d = dynamic_cast<TfrmForecastUpdate&>(form);
      Choose(d.rdoRevisedClass, 'U');
      d.cmdOK->click();
    });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
  }
  {
    // A new dialog is made after the class change, so it is given U as its present class and not
    // the P the item was seeded with.
    auto dialog = UpdateDialog(w, "P1");
    driver_->AnswerMessage(mrYes);
    driver_->OnModal(
        [](TForm& form) { dynamic_cast<TfrmForecastUpdate&>(form).cmdDeleteItem->click(); });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
  }
  // In contrast to personal mode the row is still there after the deletion, with its new class and
  // the mark in RecordState.
  EXPECT_EQ(ItemOnServer("P1", "Classification, RecordState"), "U|Deleted Record");
  EXPECT_THAT(History("P1"), ElementsAre("LastUpdated UDate ClassificationChanged", "DeletedDate"));
  EXPECT_THAT(Rows("select EnteredBy from DateTracker where ForecastID = 'P1'"),
              ElementsAre("Anna Berg", "Anna Berg"));
}

}  // namespace
}  // namespace dorvik
