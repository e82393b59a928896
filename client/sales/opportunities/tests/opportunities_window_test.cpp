// The opportunities window: lists without memos and what a save then sends, the OpportunityInfo
// hand-over, a new opportunity for an account, the pickers' account rule, and the won, lost and
// moved-to-project ends with the install-base capture.
#include <gmock/gmock.h>

#include "client/core/base/dlg_date_select.h"
#include "client/core/base/frm_single_notes_field.h"
#include "client/core/data/dialogs/frm_install_base_dialogs.h"
#include "client/core/data/navigation.h"
#include "client/sales/opportunities/frm_lost_opportunity.h"
#include "client/sales/opportunities/frm_opportunity_details.h"
#include "client/sales/opportunities/tests/opportunities_fixture.h"
#include "client/sales/quotes/frm_quote_pickers.h"
#include "client/sales/shared/dlg_opportunity_report_type.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Counts from one: SampleAccountNo, GoToAccount and the seeds take 4 as it stands, while the name
// array counts from zero, so look-ups there read kSampleAccountNames[kAccount - 1], index 3.
constexpr int kAccount = 4;  // "Alder Valley Foods"

// Proves what a save sends by reading the request log. Two harmless selects with recognisable
// literals go out just before and just after SaveRecord, and the text between them in the log is
// searched for column names.
TEST_F(OpportunitiesTest, AListWithoutMemosSavesOnlyTheChangedColumns) {
  Start("Ada", "Lovelace", [this] {
    StartLoggingServer();
    Seed({{.id = "OPP-1", .account = kAccount}});
  });
  GoToAccount(kAccount);
  TfrmOpportunities& w = OpenOpportunities();
  TRelayClientDataSet& opps = dm_->cdsOpportunities;
  ASSERT_EQ(opps.RecordCount(), 1);
  EXPECT_FALSE(opps.FetchMemos);
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsSummary);
  // The memos were not fetched: they read empty and their boxes take no typing.
  EXPECT_EQ(opps.FieldByName("CommercialNote").AsString(), "");
  EXPECT_TRUE(w.memCommercialNote->ReadOnly());
  EXPECT_EQ(w.memCommercialNote->Text(), "");

  // A marker, not a check: the result is dropped, and the literal 'saving starts' is what the log
  // search below looks for. Its partner follows the save directly, so no other request should be
  // sent between the two.
  Rows("select count(*) from Opportunities where Market = 'saving starts'");
  opps.Edit();
  opps.FieldByName("Market").SetAsString("Food");
  EXPECT_TRUE(w.SaveRecord());
  Rows("select count(*) from Opportunities where Market = 'saving ended'");
  EXPECT_TRUE(opps.FetchMemos) << "a save switches memo fetching on";
  // Reads the stored row rather than the data set. The list held CommercialNote as empty, so a
  // save that wrote back what it had loaded would have blanked it. This select names three of the
  // columns searched for below, and must therefore stay after the 'saving ended' marker.
  EXPECT_THAT(Rows("select Market, Strengths, CommercialNote, ReportTemplate from Opportunities "
                   "where OpportunityID = 'OPP-1'"),
              ElementsAre("Food|Strong local team|Budget agreed|template bytes"));

  // Comes after the last use of w, opps and Rows, because the call ends the client before it hands
  // back the log.
  const std::string log = EndClientAndReadRequestLog();
  const std::size_t from = log.find("'saving starts'");
  const std::size_t to = log.find("'saving ended'");
  // Has to stop the test here: with from at npos, the substr below would throw instead of
  // reporting the log.
  ASSERT_NE(from, std::string::npos) << log;
  ASSERT_LT(from, to);
  const std::string saving = log.substr(from, to - from);
  // Without this positive check the loop below would also pass on a slice that holds no save at
  // all.
  EXPECT_THAT(saving, HasSubstr("Market"));
  // AccountName is in the list beside the notes and the template, so the check covers an ordinary
  // unchanged column and not just the columns that were never fetched.
  for (const char* untouched : {"Strengths", "CommercialNote", "ReportTemplate", "Weaknesses",
                                "TechnicalNotes", "AccountName"}) {
    EXPECT_THAT(saving, Not(HasSubstr(untouched))) << saving;
  }
}

// Walks the hand-over through four stages: a request with no key, a request made while the window
// is open, the reset on close, and a request that is followed. OppID names the record and
// OpenThisOpp, set to 1, asks for it.
TEST_F(OpportunitiesTest, TheHandOverOpensOneOpportunityOrNothingAndIsClearedOnClose) {
  Start("Ada", "Lovelace", [this] {
    Seed({{.id = "O'Brien-1", .account = kAccount}, {.id = "OPP-2", .account = kAccount}});
  });
  const std::string account_no = GoToAccount(kAccount);
  dm_->Navigation().OpenActiveOpportunitiesOfAccount(account_no);
  // Kept because the row count alone could stay at two under another statement; the text shows
  // that the list was not loaded differently.
  const std::string list_sql = dm_->cdsOpportunities.SQL();
  ASSERT_EQ(dm_->cdsOpportunities.RecordCount(), 2);

  // OpenThisOpp with an empty OppID loads nothing: the rows stay.
  SetSetting("OpportunityInfo", "OpenThisOpp", "1");
  SetSetting("OpportunityInfo", "OppID", "");
  TfrmOpportunities& first = OpenOpportunities();
  EXPECT_EQ(dm_->cdsOpportunities.RecordCount(), 2);
  EXPECT_EQ(dm_->cdsOpportunities.SQL(), list_sql);
  // A request written while the window is open changes nothing.
  SetSetting("OpportunityInfo", "OppID", "OPP-2");
  // Following the request would leave the single row OPP-2, so two rows show that executing the
  // action again on an open window does not act on it.
  window_->actOpportunities->Execute();
  EXPECT_EQ(dm_->cdsOpportunities.RecordCount(), 2);
  first.close();
  // Runs the events queued by the close before the settings are read, as the reset belongs to
  // closing.
  TApplication::ProcessMessages();
  for (const char* value : {"AccountNo", "AccountName", "OppID"}) {
    // The fallback "missing" tells an absent value from an empty one: the close has to leave the
    // entry in place with an empty text, and the two flags below with "0".
    EXPECT_EQ(Setting("OpportunityInfo", value).value_or("missing"), "") << value;
  }
  for (const char* value : {"NewOpportunity", "OpenThisOpp"}) {
    EXPECT_EQ(Setting("OpportunityInfo", value).value_or("missing"), "0") << value;
  }

  // A key with an apostrophe opens with its memos and blobs, on the detail page.
  SetSetting("OpportunityInfo", "OpenThisOpp", "1");
  // Both values are written afresh because the close has just reset them to "0" and "".
  SetSetting("OpportunityInfo", "OppID", "O'Brien-1");
  TfrmOpportunities& second = OpenOpportunities();
  ASSERT_EQ(dm_->cdsOpportunities.RecordCount(), 1);
  EXPECT_EQ(Current("OpportunityID"), "O'Brien-1");
  EXPECT_EQ(Current("Strengths"), "Strong local team");
  // The opposite of the list route, where the same box is read-only and empty: a record opened by
  // its key brings its memos, so the note can be edited.
  EXPECT_FALSE(second.memCommercialNote->ReadOnly());
  EXPECT_EQ(second.memCommercialNote->Text(), "Budget agreed");
  EXPECT_EQ(second.BasePgeCtrl->currentWidget(), second.BaseTsDetail);
}

// The hand-over supplies just the account's number and name. Address and market must come from the
// Accounts table, and the test reads its expected values from there too instead of repeating
// sample data.
TEST_F(OpportunitiesTest, ANewOpportunityTakesTheAccountsAddressVisitsAndMarket) {
  Start();
  const std::string account_no = SampleAccountNo(kAccount);
  const std::string name(setup::kSampleAccountNames[kAccount - 1]);
  SetSetting("OpportunityInfo", "NewOpportunity", "1");
  SetSetting("OpportunityInfo", "AccountNo", account_no);
  SetSetting("OpportunityInfo", "AccountName", name);
  TfrmOpportunities& w = OpenOpportunities();
  TRelayClientDataSet& opps = dm_->cdsOpportunities;
  // The window opens on a row that is inserted but not yet posted, so the checks up to SaveRecord
  // read the pending values.
  ASSERT_EQ(opps.State(), dsInsert);
  EXPECT_EQ(Current("AccountNo"), account_no);
  EXPECT_EQ(Current("AccountName"), name);
  EXPECT_EQ(Current("AccountNameAdd1"),
            Rows("select Address1 from Accounts where AccountNo = " + QuotedStr(account_no)).at(0));
  EXPECT_EQ(Current("Market"),
            Rows("select Market from Accounts where AccountNo = " + QuotedStr(account_no)).at(0));
  EXPECT_EQ(opps.FieldByName("NextVisit").AsDateTime(), Date());
  const std::string user = dm_->GetUserFullName();
  EXPECT_EQ(Current("EnteredBy"), user);
  EXPECT_TRUE(opps.FetchMemos);
  // Strengths through the one-text editor; OK on an unchanged text writes nothing.
  EXPECT_TRUE(w.SaveRecord());
  // The reply is registered before the click because the modal form runs inside cmdStrengthsClick.
  // The row was saved just above, so it starts in browse state and any edit begun by the editor
  // would show in the state check.
  driver_->OnModal([](TForm& form) {
    auto* editor = dynamic_cast<TfrmSingleNotesField*>(&form);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->NotesTitle, "Strengths");
    editor->cmdOK->click();
  });
  w.cmdStrengthsClick();
  EXPECT_EQ(opps.State(), dsBrowse) << "an unchanged text leaves the row browsed";
  // One row also shows that neither the save nor the editor stored the new opportunity a second
  // time.
  EXPECT_EQ(Count("select count(*) from Opportunities where AccountNo = " + QuotedStr(account_no) +
                  " AND EnteredBy = " + QuotedStr(user)),
            1);
  // "Add To My Reports" posts at once; a cancelled dialog changes nothing.
  driver_->OnModal([](TForm& form) {
    // The cast is to a reference, so a different form throws std::bad_cast and needs no null
    // check, unlike the pointer cast for the notes editor above.
    auto& dialog = dynamic_cast<TdlgOpportunityReportType&>(form);
    dialog.chkMonthly->setChecked(true);
    dialog.chkSalesMeeting->setChecked(true);
    dialog.cmdOK->click();
  });
  w.cmdAddToMyReportsClick();
  EXPECT_EQ(opps.State(), dsBrowse);
  // Each ticked box adds its name and a slash: Monthly and Sales Meeting give "Monthly/Sales
  // Meeting/". The sales meeting lists are filled from this same column.
  EXPECT_EQ(
      Rows("select ReportType from Opportunities where AccountNo = " + QuotedStr(account_no)).at(0),
      "Monthly/Sales Meeting/");
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrCancel); });
  w.cmdAddToMyReportsClick();
  EXPECT_EQ(opps.State(), dsBrowse);
}

// The last visit is the account's last diary date before the server's own today.
TEST_F(OpportunitiesTest, TheLastVisitIsTheLastDiaryDateBeforeTheServersToday) {
  // Read before Start, so the diary entries and the expected date are counted from the same day.
  const TDateTime real_today = Date();
  Start("Ada", "Lovelace", [this, real_today] {
    marl::TMarlTable accounts;
    accounts.SetTableName(Tables() + "Accounts");
    accounts.Open();
    // Leaves the table on the account's row; the loop below copies AccountNo from there into each
    // diary entry.
    ASSERT_TRUE(accounts.Locate("AccountName",
                                Variant(std::string(setup::kSampleAccountNames[kAccount - 1])), 0));
    marl::TMarlTable diary;
    diary.SetTableName(Tables() + "Diary");
    diary.Open();
    // Three days ago is the wanted answer. The entry at -40 is an older visit that must lose, 0 is
    // today itself and must not count as before today, and 5 lies in the future.
    for (int days : {-3, -40, 0, 5}) {
      diary.Insert();
      // Adding 100 keeps the minus sign out of the key: the four entries become EV97, EV60, EV100
      // and EV105.
      diary.FieldByName("DiaryID").SetAsString("EV" + std::to_string(days + 100));
      diary.FieldByName("AccountNo").SetAsString(accounts.FieldByName("AccountNo").AsString());
      diary.FieldByName("StartDate").SetAsDateTime(IncDay(real_today, days));
      diary.Post();
    }
  });
  TfrmOpportunities& w = OpenOpportunities();
  ASSERT_TRUE(w.NewRecord());
  driver_->OnModal([this](TForm& form) {
    auto& picker = dynamic_cast<TfrmQuotesAccountSelection&>(form);
    // The choice is made by moving the data module's account list to the wanted row; OK then takes
    // the account from there. Without the move, the picker would take whichever row the list stood
    // on.
    ASSERT_TRUE(dm_->AccountList().Locate(
        "AccountName", Variant(std::string(setup::kSampleAccountNames[kAccount - 1])), 0));
    picker.cmdOK->click();
  });
  w.cmdAccountNameClick();
  EXPECT_EQ(Current("AccountName"), setup::kSampleAccountNames[kAccount - 1]);
  EXPECT_EQ(dm_->cdsOpportunities.FieldByName("LastVisit").AsDateTime(), IncDay(real_today, -3));
  // An account without diary entries: today.
  std::string no_diary;
  // Looks for an account without diary rows instead of naming one, as the sample data may give
  // entries to many. Numbers run from 1 and the name array from 0, hence account - 1; the loop
  // ends at the first hit.
  for (int account = 1; account <= 48 && no_diary.empty(); ++account) {
    if (Count("select count(*) from Diary where AccountNo = " +
              QuotedStr(SampleAccountNo(account))) == 0) {
      no_diary = setup::kSampleAccountNames[account - 1];
    }
  }
  ASSERT_FALSE(no_diary.empty());
  driver_->OnModal([this, no_diary](TForm& form) {
    auto& picker = dynamic_cast<TfrmQuotesAccountSelection&>(form);
    ASSERT_TRUE(dm_->AccountList().Locate("AccountName", Variant(no_diary), 0));
    picker.cmdOK->click();
  });
  // The second choice is made on the same new record, which already holds the date from three days
  // ago, so this also shows that a change of account replaces the earlier last visit.
  w.cmdAccountNameClick();
  EXPECT_EQ(dm_->cdsOpportunities.FieldByName("LastVisit").AsDateTime(), Date());
}

// Runs eight handlers through one table of member pointers. No modal reply is registered for them,
// so each has to stop at the message before it opens a dialog.
TEST_F(OpportunitiesTest, PickersNeedAnAccountFirst) {
  Start();
  TfrmOpportunities& w = OpenOpportunities();
  ASSERT_TRUE(w.NewRecord());
  const std::string message = "You have not yet selected an Account for this opportunity";
  for (auto handler :
       {&TfrmOpportunities::cmdMainProductInterestClick,
        &TfrmOpportunities::cmdProductOrProcessClick, &TfrmOpportunities::cmdSalesChannelClick,
        &TfrmOpportunities::cmdManufacturerClick, &TfrmOpportunities::cmdKeyContactClick,
        &TfrmOpportunities::cmdStrengthsClick, &TfrmOpportunities::cmdWeaknessesClick,
        &TfrmOpportunities::cmdAddToMyReportsClick}) {
    // Clearing first ties the message to the handler about to run; ElementsAre then demands
    // exactly one message, so a handler that goes on and complains twice fails too.
    driver_->ClearPrompts();
    (w.*handler)();
    EXPECT_THAT(MessageTexts(), ElementsAre(message));
  }
  // The date buttons need none.
  driver_->ClearPrompts();
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TdlgDateSelect&>(form);
    dialog.POCalendar->setSelectedDate(QDate(2026, 5, 4));
    dialog.cmdOk->click();
  });
  // The handler is given the name of the field to fill. Months count from 1 both in QDate and in
  // EncodeDate, so both sides mean 4 May 2026.
  w.DateButtonClick("TargetSignatureDate");
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(dm_->cdsOpportunities.FieldByName("TargetSignatureDate").AsDateTime(),
            EncodeDate(2026, 5, 4));
}

// Follows one won record to lost and one lost record to won. Stored flags are read with Rows and
// pending ones through the data set, because the two differ while an edit is open.
TEST_F(OpportunitiesTest, LostAndWonExcludeEachOtherAndALostOneLeavesTheLists) {
  Start("Ada", "Lovelace", [this] {
    Seed({{.id = "WON-1", .account = kAccount, .won = true},
          {.id = "LOST-1", .account = kAccount, .lost = true}});
  });
  const std::string account_no = GoToAccount(kAccount);
  TfrmOpportunities& w = OpenOpportunities();
  TRelayClientDataSet& opps = dm_->cdsOpportunities;
  // The account list leaves out the lost one, not the won one.
  ASSERT_EQ(opps.RecordCount(), 1);
  EXPECT_EQ(Current("OpportunityID"), "WON-1");

  // The lost dialog closed without OK keeps its edits pending, unmarked.
  driver_->AnswerMessage(mrYes);
  // Two replies are lined up for one click: Yes for the question, then this handler for the dialog
  // that follows it.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmLostOpportunity&>(form);
    EXPECT_EQ(dialog.Caption(), "Lost Opportunity");
    EXPECT_EQ(dialog.txtAccountName->text().toStdString(),
              setup::kSampleAccountNames[kAccount - 1]);
    Type(dialog.txtReason, "Price");
    // Commits the typed text to the Reason field before the dialog is cancelled, so the edit is
    // already in the data set when the dialog ends.
    CommitBoxes({dialog.txtReason});
    form.SetModalResult(mrCancel);
  });
  w.cmdLostOppClick();
  EXPECT_EQ(opps.State(), dsEdit);
  EXPECT_EQ(Current("Reason"), "Price");
  // The stored row still reads not lost and won, although the data set is in edit state:
  // cancelling neither posts the edit nor throws it away.
  EXPECT_EQ(Rows("select LostOpportunity, WonOpportunity from Opportunities where OpportunityID "
                 "= 'WON-1'"),
            std::vector<std::string>{"False|True"});
  // With OK: lost, no longer won, the pending reason saved with it.
  driver_->AnswerMessage(mrYes);
  // Nothing is typed this time. The "Price" found in the table afterwards is the text left pending
  // by the cancelled dialog, posted together with the changed flags.
  driver_->OnModal([](TForm& form) { dynamic_cast<TfrmLostOpportunity&>(form).cmdOK->click(); });
  w.cmdLostOppClick();
  EXPECT_EQ(opps.State(), dsBrowse);
  EXPECT_EQ(Rows("select LostOpportunity, WonOpportunity, Reason from Opportunities where "
                 "OpportunityID = 'WON-1'"),
            std::vector<std::string>{"True|False|Price"});
  // The next load leaves it out.
  dm_->Navigation().OpenActiveOpportunitiesOfAccount(account_no);
  EXPECT_TRUE(opps.IsEmpty());
  // Showing the window again must not bring the row back either.
  w.FormShow();
  EXPECT_TRUE(opps.IsEmpty());

  // Won on the lost one: the capture cancelled, still won and no longer lost.
  dm_->Navigation().OpenOpportunity("LOST-1");
  // LOST-1 was opened by its key above, since the account list leaves lost records out.
  driver_->AnswerMessage(mrYes);
  driver_->OnModal(
      [](TForm& form) { dynamic_cast<TfrmInstallBasePOInfo&>(form).cmdCancel->click(); });
  w.cmdWonOpportunityClick();
  EXPECT_EQ(Rows("select LostOpportunity, WonOpportunity from Opportunities where OpportunityID "
                 "= 'LOST-1'"),
            std::vector<std::string>{"False|True"});
  // The flags were stored although the capture was cancelled, so marking as won does not depend on
  // an install-base row being written.
  EXPECT_EQ(Count("select count(*) from InstallBase where AccountNo = " + QuotedStr(account_no)),
            0);
  // No to either question does nothing.
  driver_->AnswerMessage(mrNo);
  // No dialog handler is registered for these two clicks, and the refused questions must not lead
  // to one. The final Unanswered check shows that both answers were used, so both questions were
  // really asked.
  w.cmdWonOpportunityClick();
  driver_->AnswerMessage(mrCancel);
  w.cmdLostOppClick();
  EXPECT_TRUE(driver_->Unanswered().empty());
}

// Records a win twice. The first time writes an install-base row from the opportunity and the
// purchase order dialog; the second finds that row by its product and asks before adding another.
TEST_F(OpportunitiesTest, AWonOpportunityIsRecordedInTheInstallBase) {
  Start("Ada", "Lovelace", [this] {
    // The apostrophe in the product number has to survive both the stored row and the search for
    // existing items, where it becomes part of a statement.
    Seed({{.id = "OPP-1",
           .account = kAccount,
           .main_product_no = "O'B-9",
           .main_product_des = "Bracket",
           .quoted = 1250}});
  });
  const std::string account_no = GoToAccount(kAccount);
  TfrmOpportunities& w = OpenOpportunities();
  dm_->Navigation().OpenOpportunity("OPP-1");
  // The currency is left unposted on purpose: the win has to carry it into the install-base row
  // and also save it with the opportunity.
  dm_->cdsOpportunities.Edit();
  dm_->cdsOpportunities.FieldByName("QuotedPriceCurrency").SetAsString("EUR");
  // The capture uses the shared cdsInstallBase, so its statement is noted here and compared once
  // the capture is over.
  const std::string kept_sql = dm_->cdsInstallBase.SQL();
  driver_->AnswerMessage(mrYes);
  driver_->OnModal([](TForm& form) {
    auto& po = dynamic_cast<TfrmInstallBasePOInfo&>(form);
    EXPECT_EQ(po.txtPODate->text().toStdString(), "") << "no date is preset";
    po.txtPONumber->setText("PO-7");
    po.cmdOK->click();
  });
  w.cmdWonOpportunityClick();
  const std::string today = DateToStr(Date());
  // The order date was left blank in the dialog, yet today is stored. Total is the seeded quoted
  // price, 1250, and Qty is 0. The doubled quote in the statement stands for the single one that
  // comes back in the result.
  EXPECT_THAT(Rows("select AccountNo, AccountName, ProductNo, Description, PODate, PONumber, Qty, "
                   "Total, Currency from InstallBase where ProductNo = 'O''B-9'"),
              ElementsAre(account_no + "|" + std::string(setup::kSampleAccountNames[kAccount - 1]) +
                          "|O'B-9|Bracket|" + today + "|PO-7|0|1250|EUR"));
  EXPECT_EQ(Rows("select WonOpportunity, QuotedPriceCurrency from Opportunities where "
                 "OpportunityID = 'OPP-1'")
                .at(0),
            "True|EUR");
  // The shared data set is closed and has its former statement back, so whatever opens it next
  // does not inherit the capture's query.
  EXPECT_FALSE(dm_->cdsInstallBase.Active());
  EXPECT_EQ(dm_->cdsInstallBase.SQL(), kept_sql);
  // Again: the existing row is shown; No adds nothing, the opportunity stays won.
  driver_->AnswerMessage(mrYes);
  driver_->OnModal([](TForm& form) {
    auto& existing = dynamic_cast<TfrmExistingInstallBaseItems&>(form);
    // The cast decides which dialog came up: on a repeat it is the list of existing items, not the
    // purchase order form, and it holds the one row written above.
    EXPECT_EQ(existing.DbGrdExistingItems->DataSet()->RecordCount(), 1);
    existing.cmdNo->click();
  });
  w.cmdWonOpportunityClick();
  EXPECT_EQ(Count("select count(*) from InstallBase where ProductNo = 'O''B-9'"), 1);
  EXPECT_TRUE(driver_->Unanswered().empty());
}

// Moves the same opportunity twice, first from a list without memos and then with them loaded. The
// project's notes take what the row holds at that moment, so the first project has just the price
// and the second the written notes too.
TEST_F(OpportunitiesTest, MovingMakesAProjectWithTheNotesTheRowHolds) {
  Start("Ada", "Lovelace", [this] {
    // An empty last visit and a quoted price of 1250 leave the price as the one line expected
    // between header and footer in the first move.
    Seed({{.id = "OPP-1",
           .account = kAccount,
           .report_type = "Weekly/",
           .last_visit = "",
           .quoted = 1250}});
  });
  const std::string account_no = GoToAccount(kAccount);
  TfrmOpportunities& w = OpenOpportunities();
  ASSERT_EQ(dm_->cdsOpportunities.RecordCount(), 1) << "listed without memos";
  driver_->AnswerInput(true, "Line 4");
  w.cmdMoveToProjectClick();
  EXPECT_THAT(MessageTexts(), ElementsAre("A new project has been successfully  created"));
  EXPECT_EQ(driver_->Prompts()[0].caption, "Project Name");
  EXPECT_FALSE(dm_->cdsProjects.Active());
  const std::string header = "---Previous Opportunity Notes---\r\n";
  const std::string footer = "---End Of Opportunity Notes---";
  auto projects = [this, &account_no] {
    return Rows(
        "select ProjectName, Description, AccountName, ReportType, Status, Notes from "
        "Projects where AccountNo = " +
        QuotedStr(account_no) + " order by ProjectName desc");
  };
  // Starts at the bar after the project name and ends at the bar before the notes, so a full row
  // is name, common, notes.
  const std::string common = "|Imported From Opportunity|" +
                             std::string(setup::kSampleAccountNames[kAccount - 1]) +
                             "|Weekly/|Project Ongoing|";
  EXPECT_THAT(projects(),
              ElementsAre("Line 4" + common + header + "Quoted Price :  1250\r\n" + footer));

  // Opened from the list the memos come in; a second move makes a second project.
  w.OpportunityGridDblClick();
  EXPECT_EQ(w.BasePgeCtrl->currentWidget(), w.BaseTsDetail);
  driver_->ClearPrompts();
  driver_->AnswerInput(true, "");
  // One minute past the current time, so the two moves do not share a moment. It is worked out
  // while the old override still holds, as Now() may read another time after the reset.
  const TDateTime later = Now() + EncodeTime(0, 1, 0, 0);
  // Ends the old override before the new one is made. A plain assignment would construct the new
  // object first and destroy the old one afterwards, with the two overlapping.
  clock_.reset();
  clock_ = std::make_unique<ScopedClockOverride>(later);
  w.cmdMoveToProjectClick();
  const std::vector<std::string> rows = projects();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_THAT(rows[1], HasSubstr("Commercial Note : Budget agreed\r\n"));
  EXPECT_THAT(rows[1], HasSubstr("Strengths : Strong local team\r\n"));
  // The row begins with the bar that follows the name, so the name in front of it is empty.
  EXPECT_EQ(rows[1].substr(0, common.size()), common) << "an empty name is taken";
  // Cancelled: nothing.
  driver_->AnswerInput(false, "x");
  // The flag decides, not the text: "x" is supplied but the input was cancelled, so the count
  // stays at two.
  w.cmdMoveToProjectClick();
  EXPECT_EQ(projects().size(), 2u);
}

// The detail views show the current opportunity and edit nothing; only a lost one offers its
// lost details.
TEST_F(OpportunitiesTest, TheDetailViewsShowTheOpportunityReadOnly) {
  Start("Ada", "Lovelace", [this] {
    Seed({{.id = "OD-OPEN", .account = 3, .strengths = "Fast delivery"},
          {.id = "OD-LOST", .account = 4, .lost = true}});
  });
  // Checks the edits, memos and look-up boxes at any depth below the form and returns how many it
  // met. The callers compare that number, because a form on which none were found would otherwise
  // pass.
  auto all_read_only = [](QWidget& form) {
    int controls = 0;
    for (TDBEdit* box : form.findChildren<TDBEdit*>()) {
      EXPECT_TRUE(box->ReadOnly()) << box->objectName().toStdString();
      ++controls;
    }
    for (TDBMemo* memo : form.findChildren<TDBMemo*>()) {
      EXPECT_TRUE(memo->ReadOnly()) << memo->objectName().toStdString();
      ++controls;
    }
    for (TDBLookupComboBox* box : form.findChildren<TDBLookupComboBox*>()) {
      EXPECT_TRUE(box->ReadOnly()) << box->objectName().toStdString();
      ++controls;
    }
    return controls;
  };
  struct Case {
    const char* id;
    bool lost_button;
  };
  // The two cases differ in the lost flag, and with it in whether the button for the lost details
  // is offered.
  for (const Case& c : {Case{"OD-OPEN", false}, Case{"OD-LOST", true}}) {
    SCOPED_TRACE(c.id);
    dm_->Navigation().OpenOpportunityWithBlobs(c.id);
    // Made by class name, hence the cast and null check below. The window is its parent, but the
    // unique_ptr deletes the form at the end of each pass, which also takes it out of the parent's
    // children.
    std::unique_ptr<TForm> form(CreateFormOfClass("TfrmOpportunityDetails", window_.get()));
    auto* details = dynamic_cast<TfrmOpportunityDetails*>(form.get());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->Caption(), "Opportunity Details");
    EXPECT_EQ(details->PageControl1->tabPosition(), QTabWidget::South);
    // isVisibleTo asks whether the button would show if the form did. The form is never shown
    // here, so isVisible would be false in both cases.
    EXPECT_EQ(details->cmdLostOpportunity->isVisibleTo(details), c.lost_button);
    EXPECT_EQ(all_read_only(*details), 34);
    EXPECT_EQ(details->txtAccountName->text().toStdString(),
              dm_->cdsOpportunities.FieldByName("AccountName").AsString());
    // The open opportunity ends here, as it has no button to click; its strengths text shows that
    // the memos reached the form.
    if (!c.lost_button) {
      EXPECT_EQ(details->txtStrengths->toPlainText().toStdString(), "Fast delivery");
      continue;
    }
    // Set by the handler, so a click that opens no dialog fails below instead of skipping the
    // checks inside.
    bool shown = false;
    driver_->OnModal([&](TForm& lost) {
      shown = true;
      EXPECT_EQ(lost.Caption(), "Lost Opportunity Details");
      EXPECT_EQ(all_read_only(lost), 6);
      lost.SetModalResult(mrOk);
    });
    details->cmdLostOpportunity->click();
    EXPECT_TRUE(shown);
  }
  EXPECT_EQ(dm_->cdsOpportunities.State(), dsBrowse) << "nothing was put into editing";
}

}  // namespace
}  // namespace dorvik
