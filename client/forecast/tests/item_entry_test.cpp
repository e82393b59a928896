// Adding forecast items over a real local server: the entry boxes priced, an item through its four
// dialogs with its history row, the items given up, booked items captured into the install base,
// the forecast texts edited and read by the stage and class dialogs, project parts taken in as
// items, and a private store's year exported to the public forecast.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "client/core/base/cde_form_helpers.h"
#include "client/core/data/dialogs/frm_install_base_dialogs.h"
#include "client/forecast/forecast/frm_edit_forecast_text.h"
#include "client/forecast/forecast/frm_forecast_export.h"
#include "client/forecast/forecast/frm_forecast_item_dialogs.h"
#include "client/forecast/plan/dlg_existing_projects.h"
#include "client/forecast/stores/dlg_choose_db_type.h"
#include "client/forecast/stores/frm_db_selection.h"
#include "client/forecast/tests/forecast_window_fixture.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using Kind = ScriptedUiDriver::Kind;

// Expected when the order date dialog is cancelled, for a single item as well as for one part out
// of several. It is compared as a whole string, so any change of wording in the client has to be
// made here too.
constexpr char kNoOrderDate[] = "You have not selected a date for the purchase order";
constexpr char kNotCommitted[] =
    "You did not commit the selected Product to the current Sales Forecast";
// Shown when OK is pressed on a day before today. The \r is part of the compared text.
constexpr char kPastDate[] =
    "The Date you have chosen is in the past\rYou must select a date in the future to continue";

// Passed to the tests as the client's today. History dates are checked against it, so it shows up
// in result rows as 14/03/2026.
const TDateTime kSampleDay = EncodeDate(2026, 3, 14);
// Lies after kSampleDay, because the order date dialog refuses a past day and would stay open.
const TDateTime kOrderDay = EncodeDate(2026, 5, 4);

// How the four dialogs of one item are answered.
struct Answers {
  // False presses Nil instead of OK. That does not give the item up: the date dialog still
  // follows, and the item is saved with its competitor columns empty.
  bool competitors_ok = true;
  // AnswerItem uses the position as an index into pckCompetitor without a check, so the list must
  // not be longer than the row of boxes.
  std::vector<std::string> competitors;  // typed into the boxes, first to last
  bool date_ok = true;
  TDateTime date = kOrderDay;
  bool stage_ok = true;
  // Has to be one of TfrmSalesCycle::kStages, as another value checks no button and leaves the
  // dialog's own default. 100 also means that no class dialog is scripted.
  int stage = 45;
  bool class_ok = true;
  // Object name of a radio button on the class dialog, looked up by FindComponent.
  const char* class_radio = "rdoP";
};

// Drives the forecast window's entry tab. The dialogs run modally inside the call that opens them,
// so a test first queues its answers with the driver, then triggers the action, and afterwards
// reads the prompts and the database rows. An answer left in the queue means that an expected
// dialog did not appear, which is why the tests check UnansweredForms.
class ItemEntryTest : public ForecastWindowTest {
 protected:
  // Scripts the dialogs of one item, in their order; the class dialog only below stage 100.
  // `offered` collects the part number each competitors dialog showed.
  void AnswerItem(const Answers& a, std::vector<std::string>* offered = nullptr) {
    // The lambda runs later, when the dialog is shown, so the answers are captured by value.
    // `offered` is a plain pointer, and its vector has to outlive the save that shows the dialogs.
    driver_->OnModal([a, offered](TForm& form) {
      auto& dialog = dynamic_cast<TfrmForecastCompetitors&>(form);
      if (offered != nullptr) offered->push_back(dialog.ItemPartNo);
      for (size_t i = 0; i < a.competitors.size(); ++i) {
        dialog.pckCompetitor[i]->cboItemList->setText(QString::fromStdString(a.competitors[i]));
      }
      (a.competitors_ok ? dialog.cmdOK : dialog.cmdNil)->click();
    });
    driver_->OnModal([a](TForm& form) {
      auto& dialog = dynamic_cast<TdlgPurchaseOrderDate&>(form);
      dialog.SetCalendarDate(a.date);
      (a.date_ok ? dialog.cmdOK : dialog.cmdCancel)->click();
    });
    // A cancelled date ends the item, so nothing more may be queued. A leftover stage answer would
    // meet the next item's competitors dialog and fail its cast.
    if (!a.date_ok) return;
    driver_->OnModal([a](TForm& form) {
      auto& dialog = dynamic_cast<TfrmSalesCycle&>(form);
      // kStages and rdoStage run in parallel: the position of the stage number is the position of
      // its button.
      for (size_t i = 0; i < TfrmSalesCycle::kStages.size(); ++i) {
        if (TfrmSalesCycle::kStages[i] == a.stage) dialog.rdoStage[i]->setChecked(true);
      }
      (a.stage_ok ? dialog.cmdOK : dialog.cmdCancel)->click();
    });
    // The item stops here too, either given up at the stage dialog or booked at 100, where the
    // class is set without asking.
    if (!a.stage_ok || a.stage == 100) return;
    driver_->OnModal([a](TForm& form) {
      auto& dialog = dynamic_cast<TfrmForecastClassification&>(form);
      dialog.FindComponent<QRadioButton>(a.class_radio)->setChecked(true);
      (a.class_ok ? dialog.cmdOK : dialog.cmdCancel)->click();
    });
  }

  // The forecast on its "Add to Forecast" tab with `company` chosen.
  TfrmMainForecast& OpenForEntry(const std::string& company) {
    // Reported with EXPECT because the fatal ASSERT macros can only be used in functions returning
    // void.
    TfrmMainForecast* forecast = OpenForecast();
    EXPECT_NE(forecast, nullptr);
    forecast->ShowTab(forecast->BaseTsDetail);
    const int index = forecast->DBcboCompany->findText(QString::fromStdString(company));
    EXPECT_GE(index, 0) << company;
    // Choosing the company is what begins the item: the forecast data set goes into insert state
    // here, before any product is taken.
    forecast->DBcboCompany->ChooseItem(index);
    return *forecast;
  }

  // The price list's product `part_no` taken as a double-click takes it.
  void TakeProduct(TfrmMainForecast& w, const std::string& part_no) {
    // The double-click takes the row the product data set stands on, so the Locate has to come
    // first. A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant(part_no), 0)) << part_no;
    w.dbGrdMainForecast->OnDblClick();
  }

  // setText fills the box without key events, and the Return key then sets off the pricing. Other
  // boxes that count in the calculation must be filled before this call.
  static void Enter(QLineEdit* box, const std::string& text) {
    box->setText(QString::fromStdString(text));
    QTest::keyClick(box, Qt::Key_Return);
  }

  // The modal forms shown since the prompts were cleared, by class.
  std::vector<std::string> ModalForms() const {
    // Keeps the order of showing. For a modal form the prompt's text is its class name including
    // the namespace, as in "dorvik::TfrmSalesCycle"; message boxes are left out.
    std::vector<std::string> forms;
    for (const auto& prompt : driver_->Prompts()) {
      if (prompt.kind == Kind::Modal) forms.push_back(prompt.text);
    }
    return forms;
  }

  // Account numbers count from 1 and the name table from 0, so Account(2) reads entry 1.
  static std::string Account(int number) {
    return std::string(setup::kSampleAccountNames[number - 1]);
  }

  // An item of a private store, as the forecast window's grid takes it.
  struct PrivateItem {
    // Ends up in the description, so "E1" gives "Export E1". The tests find exported rows by that
    // prefix.
    const char* id;
    TDateTime date;
    // Stored as its own text beside the date and not derived from it, so the two have to be given
    // in agreement.
    const char* month;
    int stage;
    const char* classification;
  };
  // Writes straight into the store's table, past the entry boxes and their dialogs. The fixed
  // values differ from one another, 640 net against 700 first forecast, so that columns mixed up
  // by the export would show in the result row.
  static void AddStoreItem(TfrmMainForecast& w, const PrivateItem& p) {
    w.tblForecast.Append();
    w.tblForecast.FieldByName("Date").SetAsDateTime(p.date);
    w.tblForecast.FieldByName("Month").SetAsString(p.month);
    w.tblForecast.FieldByName("Company").SetAsString("Pennine Haulage");
    w.tblForecast.FieldByName("Description").SetAsString(std::string("Export ") + p.id);
    w.tblForecast.FieldByName("Competitor2").SetAsString("Halden Data");
    w.tblForecast.FieldByName("Qty").SetAsInteger(2);
    w.tblForecast.FieldByName("NetSalesPrice").SetAsCurrency(Currency::FromInt(640));
    w.tblForecast.FieldByName("FirstValueForecasted").SetAsCurrency(Currency::FromInt(700));
    // The public row comes out with this column empty: the store's 9 is not carried over by the
    // export.
    w.tblForecast.FieldByName("PercentToPlan").SetAsFloat(9);
    w.tblForecast.FieldByName("SalesCycle").SetAsInteger(p.stage);
    w.tblForecast.FieldByName("Classification").SetAsString(p.classification);
    w.tblForecast.FieldByName("InitialForecastDate").SetAsDateTime(p.date);
    w.tblForecast.Post();
  }

  // "Export..." of the forecast window, its question answered `answer_yes`.
  void ExportStore(TfrmMainForecast& w, bool answer_yes) {
    // Drops earlier prompts, so that the last message read after the call belongs to this export.
    driver_->ClearPrompts();
    driver_->OnModal([answer_yes](TForm& form) {
      auto& dialog = dynamic_cast<TfrmForecastExport&>(form);
      EXPECT_EQ(dialog.txtForecastName->text().toStdString(), "Sales1");
      EXPECT_EQ(dialog.txtYear->text().toStdString(), "2026");
      // The question is asked inside this click, and its answer is queued below before the menu
      // action is triggered. When the click returns, the export is over or refused, and the modal
      // result tells whether the dialog still has to be closed.
      dialog.cmdStartExport->click();
      // A failed export leaves the dialog open, as a refused question does.
      if (dialog.ModalResult() == mrNone) dialog.cmdCancel->click();
    });
    driver_->AnswerMessage(answer_yes ? mrYes : mrNo);
    w.Export1->trigger();
    EXPECT_TRUE(UnansweredForms().empty());
  }
};

// Follows one unsent row through the entry boxes. The steps build on each other: boxes keep what
// the previous step left in them unless a line sets them, and the ForecastID read at the start
// shows that no second row was begun.
TEST_F(ItemEntryTest, TheBoxesArePricedAndASecondProductKeepsTheNewRow) {
  StartPersonal("January", kSampleDay);
  TfrmMainForecast& w = OpenForEntry(Account(2));
  TDataSet& items = *w.ForecastDataSet;
  EXPECT_EQ(items.State(), dsInsert);  // the company began the item
  // The new row has its id before it is posted, so the id can tell whether a later product reuses
  // the row.
  const std::string new_row = items.FieldByName("ForecastID").AsString();

  TakeProduct(w, "HW-100");
  EXPECT_EQ(items.State(), dsInsert);
  EXPECT_EQ(items.FieldByName("ForecastID").AsString(), new_row);
  EXPECT_EQ(w.txtPartNo->text().toStdString(), "HW-100");
  EXPECT_EQ(w.txtQty->text().toStdString(), "1");
  EXPECT_EQ(w.txtDiscountPercent->text().toStdString(), "0");
  EXPECT_EQ(w.txtNetSalesPrice->text(), w.txtListPrice->text());
  // A second product before sending: the same row, the boxes filled again.
  Enter(w.txtOverrideSalesPrice, "5");
  // Taking another product also clears the own price of 5, which would otherwise be applied to the
  // wrong product.
  TakeProduct(w, "SV-330");
  EXPECT_EQ(items.FieldByName("ForecastID").AsString(), new_row);
  EXPECT_EQ(w.txtPartNo->text().toStdString(), "SV-330");
  EXPECT_TRUE(w.txtOverrideSalesPrice->text().isEmpty());

  // Quantity 3 at 1,000 less 12.5 %.
  w.txtListPrice->setText("1000");
  w.txtQty->setText("3");
  // 3 x 1,000 is 3,000, and 12.5 % of that is 375, which leaves 2,625. Return in the discount box
  // is enough to recalculate from all three.
  Enter(w.txtDiscountPercent, "12.5");
  EXPECT_EQ(w.txtNetSalesPrice->text().toStdString(), "2625");
  // An own price of 900 at a list price of 0: the gross counts 1.
  w.txtListPrice->setText("0");
  w.txtQty->setText("1");
  // The discount is worked back as (gross - own price) / gross x 100. With the gross taken as 1 in
  // place of 0 there is no division by zero: (1 - 900) / 1 x 100 = -89,900.
  Enter(w.txtOverrideSalesPrice, "900");
  EXPECT_EQ(w.txtDiscountPercent->text().toStdString(), "-89900");
  EXPECT_EQ(w.txtNetSalesPrice->text().toStdString(), "900");
  // Without a part number an own price changes only the quantity and the discount.
  w.txtPartNo->clear();
  // Text that is not a number falls back to a quantity of 1. The discount reads 7.5 as before, and
  // the net and list prices keep what was typed, so 123 is not replaced by the 900.
  w.txtQty->setText("many");
  w.txtDiscountPercent->setText("7.5");
  w.txtNetSalesPrice->setText("123");
  w.txtListPrice->setText("40");
  Enter(w.txtOverrideSalesPrice, "900");
  EXPECT_EQ(w.txtQty->text().toStdString(), "1");
  EXPECT_EQ(w.txtDiscountPercent->text().toStdString(), "7.5");
  EXPECT_EQ(w.txtNetSalesPrice->text().toStdString(), "123");
  EXPECT_EQ(w.txtListPrice->text().toStdString(), "40");
  // No own price and no list price: said, nothing changed.
  driver_->ClearPrompts();
  w.txtOverrideSalesPrice->clear();
  Enter(w.txtListPrice, "0");
  EXPECT_THAT(MessageTexts(), ElementsAre("A list price for this item was not found"));

  // Saving with no valid quantity adds nothing.
  const int before = Count("select count(*) from Forecast");
  driver_->ClearPrompts();
  // The quantity is checked before the first dialog, which is why no modal form is scripted and
  // none may have been shown.
  w.txtQty->setText("0");
  EXPECT_FALSE(w.SaveRecord());
  EXPECT_THAT(MessageTexts(), ElementsAre("Please enter a valid quantity"));
  EXPECT_TRUE(ModalForms().empty());
  EXPECT_EQ(Count("select count(*) from Forecast"), before);
}

// Takes one item from the boxes to the database. One click on the send button runs all four
// dialogs inside itself, and the saved row and its history row are read back afterwards. The
// dialogs are scripted one by one here, not by AnswerItem, because their starting state is checked
// as well.
TEST_F(ItemEntryTest, AnItemGoesThroughItsFourDialogsWithItsHistory) {
  StartPersonal("January", kSampleDay);
  // The client's month names are another language's: the item keeps the English month.
  DefaultFormatSettings().ShortMonthNames[2] = "M\xC3\xA4r";
  TfrmMainForecast& w = OpenForEntry(Account(6));
  w.DBcboContact->ChooseItem(0);
  // Read back from the box after the choice, so the row can be compared without knowing the sample
  // contact's name.
  const std::string contact = w.DBcboContact->Text();
  TakeProduct(w, "HW-100");
  w.txtListPrice->setText("1000");
  w.txtQty->setText("2");
  w.txtDiscountPercent->setText("10");
  driver_->ClearPrompts();
  // The calendar starts at the fiscal year's start, in the past: refused, then a later day.
  driver_->OnModal([](TForm& form) {
    // Boxes 0 and 2 are filled and 1 is left empty. The saved row must keep the gap: "Corvane
    // Systems||Own Rival".
    auto& dialog = dynamic_cast<TfrmForecastCompetitors&>(form);
    EXPECT_EQ(dialog.ItemPartNo, "HW-100");
    dialog.pckCompetitor[0]->cboItemList->setText("Corvane Systems");
    dialog.pckCompetitor[2]->cboItemList->setText("Own Rival");
    dialog.cmdOK->click();
  });
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TdlgPurchaseOrderDate&>(form);
    EXPECT_EQ(FromQDate(dialog.POCalendar->selectedDate()), EncodeDate(2026, 1, 1));
    // A refused OK leaves the modal result at mrNone and the dialog open, so the same script can
    // go on with another day.
    dialog.cmdOK->click();
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    dialog.SetCalendarDate(EncodeDate(2026, 3, 20));
    // The click handler is called directly, and the caption is read after it. The caption uses the
    // client's month name, while the row's Month column must still say "Mar".
    dialog.POCalendarClick();
    EXPECT_EQ(dialog.Caption(), "Order Date - 20 M\xC3\xA4r 2026");
    dialog.cmdOK->click();
  });
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmSalesCycle&>(form);
    EXPECT_TRUE(dialog.rdoStage[0]->isChecked());
    // Button 3 stands for stage 55, the value found in the saved row and in the history column
    // At55.
    dialog.rdoStage[3]->setChecked(true);
    dialog.cmdOK->click();
  });
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmForecastClassification&>(form);
    EXPECT_TRUE(dialog.rdoP->isChecked());
    // Class "L" cannot be given to an item that is only being added.
    EXPECT_FALSE(dialog.rdoL->isEnabled());
    dialog.rdoF->setChecked(true);
    dialog.cmdOK->click();
  });
  w.cmdSendToForecast->click();
  EXPECT_TRUE(UnansweredForms().empty());
  EXPECT_THAT(MessageTexts(), ElementsAre(kPastDate));
  EXPECT_THAT(ModalForms(),
              ElementsAre("dorvik::TfrmForecastCompetitors", "dorvik::TdlgPurchaseOrderDate",
                          "dorvik::TfrmSalesCycle", "dorvik::TfrmForecastClassification"));
  // 1,800 of the sample target 119,810 is 1.5 %: 2.
  const std::vector<std::string> rows = Rows(
      "select Company, Contact, PartNumber, Qty, ListPrice, DiscPercent, NetSalesPrice, "
      "FirstValueForecasted, SalesCycle, Classification, Month, Date, InitialForecastDate, "
      "Competitor1, Competitor2, Competitor3, PercentToPlan, BookedOnDate, ForecastID "
      "from Forecast where Date = '2026-03-20' and PartNumber = 'HW-100'");
  // 2 x 1,000 less 10 % is 1,800, stored both as the net price and as the first value forecast.
  // The date and the initial forecast date are both the chosen order day, and BookedOnDate stays
  // empty at stage 55.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_THAT(rows[0],
              ::testing::StartsWith(Account(6) + "|" + contact +
                                    "|HW-100|2|1000|10|1800|1800|55|F|Mar|20/03/2026|20/03/2026|"
                                    "Corvane Systems||Own Rival|2||Anna Berg"));
  // ForecastID is selected last so that it can be cut off after the final separator. A column
  // added behind it would break this.
  const std::string id = rows[0].substr(rows[0].rfind('|') + 1);
  // The history carries today's date, 14 March, for the creation and for stage 55, not the order
  // date of 20 March. The stage the dialog started on, 0, leaves no date.
  EXPECT_EQ(Rows("select NewItemCreated, SalesCycleChanged, CreatedOn, At55, At0 from "
                 "DateTracker where ForecastID = '" +
                 id + "'"),
            std::vector<std::string>{"True|True|14/03/2026|14/03/2026|"});
  // The boxes emptied, the funnel read again.
  EXPECT_TRUE(w.txtPartNo->text().isEmpty());
  EXPECT_EQ(w.ForecastDataSet->State(), dsBrowse);
}

// Cancels at each of the three dialogs that can give an item up. The company is chosen once; every
// round starts with a product, and must leave the window ready for the next one without a row in
// either table.
TEST_F(ItemEntryTest, ACancelledDateStageOrClassGivesTheItemUp) {
  StartPersonal("January", kSampleDay);
  TfrmMainForecast& w = OpenForEntry(Account(6));
  const int items = Count("select count(*) from Forecast");
  const int history = Count("select count(*) from DateTracker");
  struct Case {
    Answers answers;
    const char* message;
  };
  Answers no_date;
  no_date.date_ok = false;
  Answers no_stage;
  no_stage.stage_ok = false;
  Answers no_class;
  no_class.class_ok = false;
  // A missing date has its own message, while the stage and the class share one.
  for (const Case& c : {Case{no_date, kNoOrderDate}, Case{no_stage, kNotCommitted},
                        Case{no_class, kNotCommitted}}) {
    TakeProduct(w, "HW-100");
    driver_->ClearPrompts();
    AnswerItem(c.answers);
    EXPECT_FALSE(w.SaveRecord());
    EXPECT_THAT(MessageTexts(), ElementsAre(c.message));
    EXPECT_TRUE(UnansweredForms().empty());
    // Browse state shows that the begun row was dropped. Left in insert state, it would be picked
    // up by the next round's product.
    EXPECT_EQ(w.ForecastDataSet->State(), dsBrowse);
    EXPECT_TRUE(w.txtPartNo->text().isEmpty());
  }
  EXPECT_EQ(Count("select count(*) from Forecast"), items);
  EXPECT_EQ(Count("select count(*) from DateTracker"), history);
}

// Covers the two ways into the install base: stage 100, and class "B" at a lower stage. Both bring
// up the purchase order dialog after the item's own dialogs, so its answer is queued after
// AnswerItem.
TEST_F(ItemEntryTest, BookedItemsAreCapturedAndWithoutATargetHaveNoPercent) {
  // 2005: no plan, so no target.
  StartPersonal("January", EncodeDate(2005, 6, 15));
  TfrmMainForecast& w = OpenForEntry(Account(7));
  driver_->ClearPrompts();
  // Stage 100 with the competitors' Nil: no class dialog, booked today, captured.
  TakeProduct(w, "HW-100");
  Answers booked;
  // Typed and then dismissed with Nil: the five competitor columns must come out empty in spite of
  // the text in the boxes.
  booked.competitors = {"Corvane Systems", "Halden Data"};
  booked.competitors_ok = false;
  booked.date = EncodeDate(2005, 7, 1);
  booked.stage = 100;
  AnswerItem(booked);
  driver_->OnModal([](TForm& form) {
    auto& po = dynamic_cast<TfrmInstallBasePOInfo&>(form);
    po.txtPONumber->setText("PO-100");
    po.cmdOK->click();
  });
  EXPECT_TRUE(w.SaveRecord());
  EXPECT_TRUE(UnansweredForms().empty());
  EXPECT_THAT(ModalForms(),
              ElementsAre("dorvik::TfrmForecastCompetitors", "dorvik::TdlgPurchaseOrderDate",
                          "dorvik::TfrmSalesCycle", "dorvik::TfrmInstallBasePOInfo"));
  std::vector<std::string> rows = Rows(
      "select Classification, BookedOnDate, PercentToPlan, Competitor1, Competitor2, "
      "Competitor3, Competitor4, Competitor5, ForecastID from Forecast where "
      "Date = '2005-07-01'");
  ASSERT_EQ(rows.size(), 1u);
  // Class "B" was set without a class dialog. The booking date is today, 15 June, and not the
  // order date of 1 July, and the percentage is 0 where there is no target to divide by.
  EXPECT_THAT(rows[0], ::testing::StartsWith("B|15/06/2005|0||||||"));
  std::string id = rows[0].substr(rows[0].rfind('|') + 1);
  EXPECT_EQ(Rows("select At100, At55 from DateTracker where ForecastID = '" + id + "'"),
            std::vector<std::string>{"15/06/2005|"});
  EXPECT_EQ(Count("select count(*) from InstallBase where PONumber = 'PO-100'"), 1);

  // Class "B" below stage 100 is captured too (the product is there already: it is asked).
  driver_->ClearPrompts();
  TakeProduct(w, "HW-100");
  Answers class_b;
  // A different order date from the first item's, so that each row can be selected by its date.
  class_b.date = EncodeDate(2005, 8, 1);
  class_b.stage = 55;
  class_b.class_radio = "rdoB";
  AnswerItem(class_b);
  driver_->OnModal([](TForm& form) {
    // The pointer cast reports a wrong form as a failed check, where a reference cast would throw.
    // The form is then closed in either case, so the save does not hang in it.
    EXPECT_NE(dynamic_cast<TfrmExistingInstallBaseItems*>(&form), nullptr);
    form.SetModalResult(mrOk);
  });
  driver_->AnswerMessage(mrYes);
  driver_->OnModal([](TForm& form) {
    auto& po = dynamic_cast<TfrmInstallBasePOInfo&>(form);
    po.txtPONumber->setText("PO-55");
    po.cmdOK->click();
  });
  w.cmdSendToForecast->click();
  EXPECT_TRUE(UnansweredForms().empty());
  EXPECT_EQ(Count("select count(*) from InstallBase where PONumber = 'PO-55'"), 1);
  rows = Rows(
      "select Classification, SalesCycle, BookedOnDate from Forecast where "
      "Date = '2005-08-01'");
  // Capturing does not book the item: below stage 100 BookedOnDate stays empty, although the class
  // is "B".
  EXPECT_EQ(rows, std::vector<std::string>{"B|55|"});
}

// The editor and both dialogs work on the single row of the forecast text table. The test edits
// it, discards an edit, deletes the row, and finally lets the editor create it again, so the order
// of the blocks matters.
TEST_F(ItemEntryTest, TheTextsEditorAndTheDialogsShareTheRow) {
  StartPersonal("January", kSampleDay);
  // dorvik-setup wrote the row; the editor edits it and the stage dialog shows it at once.
  window_->EditForecastText1->Execute();
  auto* editor = dynamic_cast<TfrmEditForecastText*>(FindFormOfClass("TfrmEditForecastText"));
  ASSERT_NE(editor, nullptr);
  // indexOf gives -1 for a page that is not in the tab control, so the editor must have taken its
  // summary page out.
  EXPECT_EQ(editor->BasePgeCtrl->indexOf(editor->BaseTsSummary), -1);
  EXPECT_FALSE(editor->DBNavigator1->isVisible());
  EXPECT_EQ(editor->memTexts[1]->objectName().toStdString(), "memSales20Per");
  // Entered as a user's change, which puts the table into edit state. SaveRecord then has an edit
  // to post.
  ASSERT_TRUE(editor->memTexts[1]->SetTextAsUser("Budget and need are known"));
  EXPECT_EQ(dm_->tblForecastText.State(), dsEdit);
  EXPECT_TRUE(editor->SaveRecord());
  {
    // The dialog is only constructed, not shown: its texts are already filled in by then.
    TfrmSalesCycle stages(window_.get());
    EXPECT_EQ(stages.FindComponent<QPlainTextEdit>("memSales20Per")->toPlainText().toStdString(),
              "Budget and need are known");
  }
  // Typing, then closing with Cancel: the edit is discarded and the window closes all the same.
  ASSERT_TRUE(editor->memTexts[7]->SetTextAsUser("Half typed"));
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrCancel);
  // A QPointer turns null when its object is destroyed, so the check below can be made without
  // touching a dangling pointer.
  QPointer<TfrmEditForecastText> closing = editor;
  editor->Close();
  // Closing only schedules the deletion. With no event loop running in the test, the deferred
  // deletes have to be sent by hand before the window is really gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closing.isNull());
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].caption, "Dorvik Administrator");
  EXPECT_EQ(driver_->Prompts()[0].text,
            "You have an unsaved record on the Forecast Text Module\rDo you wish to save before "
            "closing ?");
  EXPECT_EQ(Rows("select PPipeline, Sales20Per from ForecastText"),
            std::vector<std::string>{"P - Pipeline: worth following, not yet likely this "
                                     "period.|Budget and need are known"})
      << "the demo's text of the class kept, the stage's the one saved";

  // A table without its row: the dialogs show nothing and still answer.
  dm_->tblForecastText.First();
  dm_->tblForecastText.Delete();
  {
    // Built after the row was deleted, so both dialogs have to cope with an empty table from their
    // construction on.
    TfrmSalesCycle stages(window_.get());
    TfrmForecastClassification classes(window_.get());
    EXPECT_TRUE(stages.FindComponent<QPlainTextEdit>("memSales20Per")->toPlainText().isEmpty());
    EXPECT_TRUE(classes.FindComponent<QPlainTextEdit>("memPPipeline")->toPlainText().isEmpty());
    driver_->OnModal([](TForm& form) { dynamic_cast<TfrmSalesCycle&>(form).cmdOK->click(); });
    driver_->OnModal(
        [](TForm& form) { dynamic_cast<TfrmForecastClassification&>(form).cmdOK->click(); });
    EXPECT_EQ(stages.ShowModal(), mrOk);
    // OK without a choice gives the defaults, stage 0 and class button rdoP. Neither depends on
    // the text row.
    EXPECT_EQ(stages.ChosenStage, 0);
    EXPECT_EQ(classes.ShowModal(), mrOk);
    EXPECT_EQ(classes.ChosenRadioName, "rdoP");
    // Read-only view for the update dialog; an item without a description shows no caption.
    classes.SetReadOnlyView();
    // isHidden is asked, not isVisible: the dialog is closed again by now, and the children of a
    // closed window count as not visible anyway.
    EXPECT_TRUE(classes.cmdCancel->isHidden());
    EXPECT_TRUE(classes.lblPartNo->isHidden());
    EXPECT_TRUE(classes.lblDescriptionCaption->text().isEmpty());
  }
  // The editor gives the empty table its row.
  window_->EditForecastText1->Execute();
  // Opening the editor is enough; the new row is already in the database without any typing or
  // saving.
  EXPECT_EQ(Count("select count(*) from ForecastText"), 1);
  // The editor was not closed in the test, so it is removed here before the fixture ends.
  delete FindFormOfClass("TfrmEditForecastText");
}

// Sends three parts of one project through a single save and gives up the middle one. The point is
// that a cancelled part costs only itself: the parts before and after it are saved, and the save
// as a whole still succeeds.
TEST_F(ItemEntryTest, ChosenProjectPartsBecomeItemsEachThroughItsDialogs) {
  StartPersonal("January", kSampleDay, [this] {
    std::string project_id;
    {
      // Parts refer to their project by id, so the id is looked up by name first. The inner block
      // closes this table before the parts are added.
      marl::TMarlTable projects;
      projects.SetTableName(Tables() + "Projects");
      projects.Open();
      ASSERT_TRUE(projects.Locate("ProjectName", Variant("Workshop Upgrade"), 0));
      project_id = projects.FieldByName("ProjectID").AsString();
    }
    std::vector<Row> parts;
    // 4 x 100 less 5 % would be 380, but the stored net prices are 380.25 and 90. They do not
    // follow from the other columns, so a recalculation would change them.
    for (const auto& [id, part_no, net] :
         {std::tuple{"PP-X", "T-2", 380.25}, std::tuple{"PP-Y", "T-3", 90.0}}) {
      parts.push_back({{{"ProjectPartID", Variant(id)},
                        {"ProjectID", Variant(project_id)},
                        {"Description", Variant(std::string("Tester ") + part_no)},
                        {"PartNo", Variant(part_no)},
                        {"Qty", Variant(4)},
                        {"DiscPercent", Variant(5.0)},
                        {"ListPrice", Variant(Currency::FromInt(100))},
                        {"NetSalesPrice", Variant(Currency::FromDouble(net))},
                        {"RecordState", Variant("")}}});
    }
    AddRows("ProjectParts", parts);
  });
  const std::string account = Account(setup::kSampleProjects[1].account);
  TfrmMainForecast& w = OpenForEntry(account);
  EXPECT_EQ(w.cboProjectName->count(), 2);
  EXPECT_TRUE(static_cast<bool>(dm_->cdsProjects.AfterScroll));
  // A typed name no project bears empties the chosen parts.
  w.ChosenProjectParts = {"Left over"};
  // One letter short of the real name: the match is on the whole name, not on its beginning, and a
  // miss drops parts chosen earlier.
  w.cboProjectNameChange("Workshop Upgrad");
  EXPECT_TRUE(w.ChosenProjectParts.empty());

  driver_->ClearPrompts();
  driver_->OnModal([](TForm& form) {
    auto& list = dynamic_cast<TfrmForecastProjectParts&>(form);
    // The two parts added above and one the project already had. OK without touching the list
    // takes all three, so they start out checked.
    EXPECT_EQ(list.chkLstParts->count(), 3);
    list.cmdOK->click();
  });
  w.cboProjectName->setEditText("Workshop Upgrade");
  w.cboProjectNameChange("Workshop Upgrade");
  ASSERT_EQ(w.ChosenProjectParts.size(), 3u);
  // The main contact of the project is chosen.
  EXPECT_FALSE(w.DBcboContact->Text().empty());

  // The order in which the parts come up is not assumed. Their numbers are recorded as the dialogs
  // show them, and the rows are compared with this record.
  std::vector<std::string> offered;
  Answers first;
  first.stage = 75;
  first.class_radio = "rdoU";
  Answers second;
  second.date_ok = false;
  Answers third;
  third.date = EncodeDate(2026, 6, 1);
  // Queues four, two and four dialogs. The second stops at its cancelled date, so the third part's
  // competitors dialog is the next one expected.
  AnswerItem(first, &offered);
  AnswerItem(second, &offered);
  AnswerItem(third, &offered);
  driver_->ClearPrompts();
  EXPECT_TRUE(w.SaveRecord());
  EXPECT_TRUE(UnansweredForms().empty());
  ASSERT_EQ(offered.size(), 3u);
  // The message comes between the second part's order date and the third part's dialogs.
  std::vector<std::string> shown;
  // Messages and modal forms go into one list, because the place of the message among the dialogs
  // is what is being checked.
  for (const auto& prompt : driver_->Prompts()) {
    shown.push_back(prompt.kind == Kind::Modal ? prompt.text : "message: " + prompt.text);
  }
  EXPECT_THAT(shown, ElementsAre("dorvik::TfrmForecastCompetitors", "dorvik::TdlgPurchaseOrderDate",
                                 "dorvik::TfrmSalesCycle", "dorvik::TfrmForecastClassification",
                                 "dorvik::TfrmForecastCompetitors", "dorvik::TdlgPurchaseOrderDate",
                                 std::string("message: ") + kNoOrderDate,
                                 "dorvik::TfrmForecastCompetitors", "dorvik::TdlgPurchaseOrderDate",
                                 "dorvik::TfrmSalesCycle", "dorvik::TfrmForecastClassification"));
  const std::vector<std::string> items = Rows(
      "select PartNumber, Company, ProjectName, SalesCycle, Classification, Date, ForecastID "
      "from Forecast where ProjectName = 'Workshop Upgrade' order by Date");
  // Ordered by date, so the first part of 4 May comes before the third of 1 June; the part given
  // up has no row.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_THAT(items[0], ::testing::StartsWith(offered[0] + "|" + account +
                                              "|Workshop Upgrade|75|U|04/05/2026|"));
  EXPECT_THAT(items[1], ::testing::StartsWith(offered[2] + "|" + account +
                                              "|Workshop Upgrade|45|P|01/06/2026|"));
  // Prices as they stand in the project.
  EXPECT_EQ(Rows("select Qty, DiscPercent, ListPrice, NetSalesPrice, FirstValueForecasted from "
                 "Forecast where PartNumber = 'T-2'")
                .size(),
            offered[0] == "T-2" || offered[2] == "T-2" ? 1u : 0u);
  for (const std::string& item : items) {
    const std::string id = item.substr(item.rfind('|') + 1);
    EXPECT_EQ(Count("select count(*) from DateTracker where NewItemCreated = TRUE and "
                    "ForecastID = '" +
                    id + "'"),
              1);
  }
  // The chosen parts are used up by the save, so they are not added again, and the window returns
  // to its summary page.
  EXPECT_TRUE(w.ChosenProjectParts.empty());
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsSummary);
}

// Copies a private store's year to the public forecast three times: empty, refused, and for real.
// Each step is measured against the public row counts taken at the start, so the first two must
// leave them unchanged.
TEST_F(ItemEntryTest, APrivateYearIsExportedWithItsHistory) {
  // With a fiscal year from January, 2026 ends in December, which puts the item of February 2027
  // outside the exported year.
  SetSetting("RunningOptions", "FiscalYearStartMonth", "January");
  StartOffline();
  SetToday(kSampleDay);
  // Opening the forecast first asks for the kind of store and then for its name, so both answers
  // are queued before OpenForecast.
  driver_->OnModal([](TForm& form) {
    auto& choice = dynamic_cast<TdlgChooseDBType&>(form);
    choice.rdoPrivate->setChecked(true);
    choice.cmdOK->click();
  });
  driver_->OnModal([](TForm& form) {
    auto& selection = dynamic_cast<TfrmDBSelection&>(form);
    selection.txtDBName->setText("Sales1");
    selection.cmdCreateNew->click();
  });
  TfrmMainForecast* forecast = OpenForecast();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  ASSERT_FALSE(w.PublicStore);
  const int items = Count("select count(*) from Forecast");
  const int history = Count("select count(*) from DateTracker");

  // An empty year: success, nothing written.
  ExportStore(w, true);
  EXPECT_EQ(MessageTexts().back(), "The Forecast data was exported successfully");
  EXPECT_EQ(Count("select count(*) from Forecast"), items);

  // Two items of the year, one lost and one of another year.
  for (const PrivateItem& p : {PrivateItem{"E1", EncodeDate(2026, 4, 2), "Apr", 30, "P"},
                               PrivateItem{"E2", EncodeDate(2026, 9, 9), "Sep", 100, "B"},
                               PrivateItem{"E3", EncodeDate(2026, 5, 5), "May", 20, "L"},
                               PrivateItem{"E4", EncodeDate(2027, 2, 2), "Feb", 45, "P"}}) {
    AddStoreItem(w, p);
  }
  w.FilterForecastYear();
  // Not Yes: nothing happens.
  ExportStore(w, false);
  EXPECT_EQ(Count("select count(*) from Forecast"), items);
  ExportStore(w, true);
  EXPECT_EQ(MessageTexts().back(), "The Forecast data was exported successfully");
  // Of the four items E1 and E2 arrive. E3 is of class "L" and E4 is dated 2027. Each exported
  // item also brings one history row.
  EXPECT_EQ(Count("select count(*) from Forecast"), items + 2);
  EXPECT_EQ(Count("select count(*) from DateTracker"), history + 2);
  const std::vector<std::string> exported = Rows(
      "select Description, Month, Qty, NetSalesPrice, FirstValueForecasted, SalesCycle, "
      "Classification, Competitor2, PercentToPlan, InitialForecastDate, ForecastID from "
      "Forecast where Description like 'Export%' order by Description");
  ASSERT_EQ(exported.size(), 2u);
  // The store's values arrive as they were, with the initial forecast date taken over, but the
  // percentage to plan is left empty.
  EXPECT_THAT(exported[0],
              ::testing::StartsWith("Export E1|Apr|2|640|700|30|P|Halden Data||02/04/2026|"));
  EXPECT_THAT(exported[1],
              ::testing::StartsWith("Export E2|Sep|2|640|700|100|B|Halden Data||09/09/2026|"));
  const std::string today = "14/03/2026";
  std::vector<std::string> days;
  for (const std::string& row : exported) {
    const std::string id = row.substr(row.rfind('|') + 1);
    for (const std::string& day :
         Rows("select NewItemCreated, CreatedOn, At0, At20, At45, At55, At75, At100 from "
              "DateTracker where ForecastID = '" +
              id + "'")) {
      days.push_back(day);
    }
  }
  // History is dated on the day of the export, not on the item's date. E2 at stage 100 has today
  // in At100, while E1 at stage 30 has none of the selected stage dates.
  EXPECT_THAT(days, ElementsAre("True|" + today + "||||||", "True|" + today + "||||||" + today));
  // The store is only read.
  EXPECT_EQ(w.tblForecast.RecordCount(), 2);
}

// The export is one transaction: when the server refuses a history row, no item of the year is
// left in the public forecast and nothing of it stays cached to be sent later.
TEST_F(ItemEntryTest, AnExportTheServerRefusesLeavesNothing) {
  SetSetting("RunningOptions", "FiscalYearStartMonth", "January");
  StartOffline();
  SetToday(kSampleDay);
  TfrmMainForecast* forecast = OpenPrivateStore();
  ASSERT_NE(forecast, nullptr);
  TfrmMainForecast& w = *forecast;
  // All three fall in the year and none is of class "L", so without the refusal each of them would
  // be exported.
  for (const PrivateItem& p : {PrivateItem{"F1", EncodeDate(2026, 4, 2), "Apr", 30, "P"},
                               PrivateItem{"F2", EncodeDate(2026, 6, 9), "Jun", 45, "F"},
                               PrivateItem{"F3", EncodeDate(2026, 9, 9), "Sep", 100, "B"}}) {
    AddStoreItem(w, p);
  }
  w.FilterForecastYear();
  const int items = Count("select count(*) from Forecast");
  TRelayClientDataSet& public_items = dm_->cdsForecast;
  TRelayClientDataSet& public_history = dm_->cdsDateTracker;
  // Opened beforehand so that there are record counts to compare with, and so that rows cached by
  // a failed export would show up in them.
  for (TRelayClientDataSet* dataset : {&public_items, &public_history}) {
    if (!dataset->Active()) dataset->Open();
  }
  const int listed = public_items.RecordCount();
  const int tracked = public_history.RecordCount();
  // The items can be written, their history rows cannot.
  dm_->cdsAuditDeletesUpdates.ExecSQLList("Test", {"Drop Table DateTracker"});

  // The failure comes only after item rows could be written, so they have to be taken back. The
  // dialog stays open after the error, and ExportStore closes it with Cancel.
  ExportStore(w, true);
  EXPECT_EQ(MessageTexts().back(), "An error occurred during the export process");
  EXPECT_EQ(Count("select count(*) from Forecast"), items);
  EXPECT_EQ(Count("select count(*) from Forecast where Description like 'Export%'"), 0);
  EXPECT_EQ(public_items.RecordCount(), listed);
  // The history can be checked only through the client's data set, since its table no longer
  // exists on the server to be counted.
  EXPECT_EQ(public_history.RecordCount(), tracked);
  // Rows still pending would be sent with the next update of these shared data sets, long after
  // the user was told that the export had failed.
  EXPECT_FALSE(public_items.UpdatesPending());
  EXPECT_FALSE(public_history.UpdatesPending());
  EXPECT_EQ(w.tblForecast.RecordCount(), 3) << "the store keeps its year";
}

}  // namespace
}  // namespace dorvik
