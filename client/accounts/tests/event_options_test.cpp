// The event options launcher on the main window over a real local server: hidden choices, the
// hand-overs it writes, the windows it opens, and an account that is no longer listed.
#include "client/accounts/accounts/dlg_event_options.h"
#include "client/accounts/history/frm_account_history.h"
#include "client/accounts/tests/account_history_fixture.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik {
namespace {

// Launches the event options dialog over the main window and checks the modal result, the settings
// handed over and the number of windows open afterwards. The dialog runs inside the call that
// starts it, so its handler has to be queued on the driver before the launcher or the double
// click. The handler works the dialog's choices and buttons, and what it notes in test variables
// is checked once the dialog has gone.
class EventOptionsTest : public AccountHistoryTest {
 protected:
  void SetUp() override {
    AccountHistoryTest::SetUp();
    RegisterAccountHistoryWindows();
    StartWithHistory();
    Search("Master");
    // The tests launch with M1 and Master Mills or expect that name in the caption, so this
    // account has to be the current row.
    GoTo("Master Mills");
  }
  // Runs the launcher for the account, letting `answer` work the dialog.
  TModalResult Launch(const std::string& account_no, const std::string& name,
                      const std::function<void(TdlgEventOptions&)>& answer) {
    // The handler keeps its own copy of answer. The caption is read first because answer may close
    // the dialog.
    driver_->OnModal([&, answer](TForm& form) {
      auto& dialog = dynamic_cast<TdlgEventOptions&>(form);
      shown_caption_ = dialog.Caption();
      answer(dialog);
    });
    return RunEventOptions(account_no, name);
  }
  // Caption of the dialog last shown, copied so that it can be compared after the dialog has
  // closed.
  std::string shown_caption_;
};

TEST_F(EventOptionsTest, ASwitchedOffModuleHidesItsChoice) {
  window_->ModuleEnabled[TfrmStartScreen::modDiary] = false;
  // Both flags start opposite to the expected values, so a handler that never ran fails the
  // checks.
  bool diary_visible = true, quotation_visible = false;
  TModalResult result = Launch("M1", "Master Mills", [&](TdlgEventOptions& d) {
    // isVisibleTo tells whether the choice itself is hidden within the dialog, whether or not the
    // dialog is on screen.
    diary_visible = d.rdoDiaryEvent->isVisibleTo(&d);
    quotation_visible = d.rdoQuotation->isVisibleTo(&d);
    SaveScreenshot(d, "event_options");
    d.cmdCancel->click();
  });
  EXPECT_EQ(result, mrCancel);
  EXPECT_FALSE(diary_visible);
  EXPECT_TRUE(quotation_visible);
  EXPECT_EQ(shown_caption_, "Event Options for Master Mills");
}

TEST_F(EventOptionsTest, CreateAnOpportunityHandsTheAccountOver) {
  TModalResult result = Launch("M1", "Master Mills", [](TdlgEventOptions& d) {
    d.rdoOpportunity->setChecked(true);
    d.cmdOK->click();
  });
  EXPECT_EQ(result, mrOk);
  TRegIniFile settings;
  // The defaults differ from the expected values, so a key that was not written fails here.
  EXPECT_EQ(settings.ReadString("OpportunityInfo", "AccountNo", ""), "M1");
  EXPECT_EQ(settings.ReadString("OpportunityInfo", "AccountName", ""), "Master Mills");
  EXPECT_TRUE(settings.ReadBool("OpportunityInfo", "NewOpportunity", false));
  EXPECT_EQ(OpenCount("TfrmOpportunities"), 1);
}

TEST_F(EventOptionsTest, AnAccountNoLongerListedClosesAsCancelledAndRunsNothing) {
  TModalResult result = Launch("GONE", "Gone Ltd", [](TdlgEventOptions& d) {
    d.rdoOpportunity->setChecked(true);
    d.cmdOK->click();
  });
  // The handler pressed OK, yet the result is mrCancel, because the account is looked up before
  // the choice is run.
  EXPECT_EQ(result, mrCancel);
  EXPECT_FALSE(TRegIniFile().ValueExists("OpportunityInfo", "AccountNo"));
  EXPECT_EQ(OpenCount("TfrmOpportunities"), 0);
}

TEST_F(EventOptionsTest, OkWithoutAChoiceJustCloses) {
  TModalResult result = Launch("M1", "Master Mills", [](TdlgEventOptions& d) { d.cmdOK->click(); });
  // Unlike the unlisted account, this returns mrOk, so mrOk alone does not mean that an event was
  // started.
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(OpenCount("TfrmOpportunities"), 0);
  EXPECT_EQ(OpenCount("TfrmAccountHistory"), 0);
}

TEST_F(EventOptionsTest, ViewAccountHistoryOpensOnTheAccountOrOnlyBringsAnOpenOneForward) {
  Launch("M1", "Master Mills", [](TdlgEventOptions& d) {
    d.rdoViewAccountHistory->setChecked(true);
    d.cmdOK->click();
  });
  auto* history = dynamic_cast<TfrmAccountHistory*>(FindFormOfClass("TfrmAccountHistory"));
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->AccountNo, "M1");

  // The history window is still open on M1 when the second launch comes. The hand-over then holds
  // O'Neil while the window keeps M1.
  Search("O'Neil");
  GoTo("O'Neil Farms");
  Launch("O'Neil", "O'Neil Farms", [](TdlgEventOptions& d) {
    d.rdoViewAccountHistory->setChecked(true);
    d.cmdOK->click();
  });
  EXPECT_EQ(OpenCount("TfrmAccountHistory"), 1);
  EXPECT_EQ(history->AccountNo, "M1");
  EXPECT_EQ(TRegIniFile().ReadString("AccountHistoryInfo", "AccountHistoryAccountNo", ""),
            "O'Neil");
}

TEST_F(EventOptionsTest, DoubleClickOnTheQuotationChoiceStartsItAndCloses) {
  TModalResult result = Launch("M1", "Master Mills", [](TdlgEventOptions& d) {
    // No button is pressed: the double click alone ends the dialog with mrOk.
    QTest::mouseDClick(d.rdoQuotation, Qt::LeftButton);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(OpenCount("TfrmQuotations"), 1);
}

TEST_F(EventOptionsTest, DoubleClickOnTheToDoChoiceDoesNotClose) {
  TModalResult result = Launch("M1", "Master Mills", [](TdlgEventOptions& d) {
    QTest::mouseDClick(d.rdoToDo, Qt::LeftButton);
    // mrNone means the dialog is still running, so the handler has to close it itself.
    EXPECT_EQ(d.ModalResult(), mrNone);
    d.cmdCancel->click();
  });
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(OpenCount("TfrmToDoMain"), 0);
}

TEST_F(EventOptionsTest, ADoubleClickOnASavedAccountsFieldOpensTheLauncherForIt) {
  driver_->OnModal([&](TForm& form) {
    auto& dialog = dynamic_cast<TdlgEventOptions&>(form);
    shown_caption_ = dialog.Caption();
    dialog.cmdCancel->click();
  });
  QTest::mouseDClick(accounts_->txtCity, Qt::LeftButton);
  EXPECT_EQ(shown_caption_, "Event Options for Master Mills");

  // A memo takes the click on its viewport.
  shown_caption_.clear();
  driver_->OnModal([&](TForm& form) { shown_caption_ = form.Caption(); });
  QTest::mouseDClick(accounts_->memNotes->viewport(), Qt::LeftButton);
  EXPECT_EQ(shown_caption_, "Event Options for Master Mills");
}

TEST_F(EventOptionsTest, ADoubleClickWhileTheAccountIsEditedAsksForASaveFirst) {
  // The unsaved edit leads to a message box instead of the dialog, so an answer is queued and no
  // modal handler.
  dm_->cdsAccounts.Edit();
  driver_->AnswerMessage(mrOk);
  QTest::mouseDClick(accounts_->txtCity, Qt::LeftButton);
  const std::vector<std::string> messages = PromptTextsOf(ScriptedUiDriver::Kind::MessageBox);
  // back() needs at least one message, so the test stops here if none came.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            "You have choosen the Event Options dialog but you have not saved the current "
            "record\rPlease save the current record before selecting the Event");
  dm_->cdsAccounts.Cancel();
}

}  // namespace
}  // namespace dorvik
