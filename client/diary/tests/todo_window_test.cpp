// The to-do windows against a real local server (and the central server stand-in online): items
// entered through the entry window and its details dialog, their diary entries, recurring copies
// and alarms, and the alert windows that the data module's checks open.
#include "client/core/data/periodic_checks.h"
#include "client/diary/tests/todo_window_fixture.h"
#include "engine/include/marl/table.h"
#include "platform/rtl/formatting.h"

namespace dorvik {
namespace {

// Drives the to-do windows as a user would and checks what reached the server. A test starts the
// client in personal mode or online on a chosen clock, opens the entry window, queues the answers
// for the modal forms and then clicks. The answers have to be queued first, because the click does
// not return until the forms it opens have closed. The alert windows are opened by calling the
// data module's checks directly, since the fixture stops the timers; moving the clock decides what
// is due. Results are read back by SQL, and the state of cdsToDo shows whether a half-made row was
// left behind.
TDateTime At(int y, int m, int d, int hh = 0, int mm = 0) {
  return EncodeDateTime(y, m, d, hh, mm, 0, 0);
}

// A North account of the sample data (no Global Dorvik), with two contacts; its DorvikName is
// Anna Berg.
constexpr const char* kNorthAccount = "Ashgrove Logistics";

// An item for oneself is stored with ActionFor "Other" and the user's full name as both SendTo and
// CreatedBy. It therefore has to be kept out of the incoming alert, although it is addressed to
// the user.
TEST_F(ToDoWindowTest, MyselfGivesOtherAndTheOwnFullNameAndRaisesNoIncomingAlert) {
  StartOnline(At(2026, 3, 14, 9, 0));
  TfrmToDoMain& todo = OpenToDo();
  EXPECT_EQ(todo.Caption(), "To Do Dialog");
  // The form's own height is passed back in, so the width of 659 is what is being checked.
  ExpectSizeWithinTheArea(todo, QSize(659, todo.height()));
  EXPECT_TRUE(todo.rdoMySelf->isChecked());
  EXPECT_TRUE(todo.rdoOtherAction->isEnabled());
  // The fixture has stopped the timers, and opening the entry window must not start them. The same
  // timer is checked again once the window has closed.
  EXPECT_FALSE(dm_->PendingAlarmTimer.Enabled());
  ChooseAccount(kNorthAccount);
  ASSERT_FALSE(dm_->cdsContacts.IsEmpty());

  // The action selection cancelled: the row goes, the window stays.
  AnswerSelection(-1);
  // "Next >>" starts the row before it asks for the action type, so a cancelled selection has to
  // take the insert back; browse state shows that it did.
  todo.cmdNext->Click();
  EXPECT_EQ(dm_->cdsToDo.State(), dsBrowse);
  ASSERT_NE(FindFormOfClass("TfrmToDoMain"), nullptr);

  // "Next >>" again: one fresh row with "Other" as the type.
  EnterItem({.reference = "Ring the buyer"}, 3);
  EXPECT_EQ(details_caption_, "To Do");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
  EXPECT_EQ(Rows("Select ActionFor, SendTo, CreatedBy, ActionType, AccountName From ToDo "
                 "Where Reference = 'Ring the buyer'"),
            std::vector<std::string>{"Other|Alice Archer|Alice Archer|ToDo|" +
                                     std::string(kNorthAccount)});
  // The window closed after the save and the timers run again.
  TApplication::ProcessMessages();
  EXPECT_EQ(FindFormOfClass("TfrmToDoMain"), nullptr);
  EXPECT_TRUE(dm_->PendingAlarmTimer.Enabled());
  // The open items hold it; an item given to oneself never comes in.
  EXPECT_TRUE(dm_->cdsToDo.Locate("Reference", Variant("Ring the buyer"), 0));
  dm_->Checks().ToDoIncomingTimer();
  EXPECT_TRUE(dm_->cdsToDoIncoming.IsEmpty());
}

// The chosen role is stored in ActionFor and the person who holds it for the account in SendTo.
// This is why the role needs somebody behind it before a row can be made.
TEST_F(ToDoWindowTest, RolesOfTheAccountDecideTheAssigneeAndTheDiaryOwnerIsInCapitals) {
  StartOnline(At(2026, 3, 14, 9, 0));
  TfrmToDoMain& todo = OpenToDo();
  ChooseAccount(kNorthAccount);

  // No Global Dorvik for this account: the message names the role and nothing is made.
  todo.rdoGlobalDorvik->setChecked(true);
  // No selection is scripted here, because the refusal comes before the action selection would
  // open.
  todo.cmdNext->Click();
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"You have not selected an Internal Contact for the Account "
                                     "selected\rThere is no Global Dorvik assigned to this "
                                     "Account"});
  EXPECT_EQ(dm_->cdsToDo.State(), dsBrowse);

  // The account's Dorvik, with a diary entry of 2 hours 30 minutes in that user's diary.
  todo.rdoDorvik->setChecked(true);
  EnterItem({.reference = "Site visit",
             .date = At(2026, 3, 16),
             .hour = 10,
             .minute = 0,
             .commit_to_diary = true,
             .hours = "2",
             .minutes = "30"},
            1);
  EXPECT_EQ(details_caption_, "Meeting");
  EXPECT_EQ(Rows("Select ActionFor, SendTo, CreatedBy, DateEntered, TimeEntered From ToDo "
                 "Where Reference = 'Site visit'"),
            std::vector<std::string>{"Dorvik|Anna Berg|Alice Archer|3/16/2026|10:00:00 AM"});
  // Online the diary belongs to the assignee, with the name in capitals, while CreatedBy keeps the
  // maker's name as written.
  const std::vector<std::string> diary = Rows(
      "Select UserName, ReminderID, Duration, Reminder, ReminderMinutes, BeforeTime, CreatedBy "
      "From Diary Where Title = 'Site visit'");
  ASSERT_EQ(diary.size(), 1u);
  // ReminderID is the diary owner followed by the start as a day number, here 46097 and a fraction
  // for 10:00. The duration is 2 * 60 + 30 = 150 minutes. BeforeTime is filled in although the
  // reminder is off: 10:00 less the 5 reminder minutes is 9:55.
  EXPECT_EQ(diary[0], "ANNA BERG|ANNA BERG" + FloatToStr(At(2026, 3, 16, 10, 0)) +
                          "|150|False|5|9:55:00 AM|Alice Archer");
  // Anna Berg gets the incoming alert, Alice does not.
  dm_->Checks().ToDoIncomingTimer();
  // Alice is the one logged on here, and the item was sent to Anna Berg.
  EXPECT_TRUE(dm_->cdsToDoIncoming.IsEmpty());
}

// Both dialogs check their fields on OK and stay open with ModalResult mrNone when something is
// missing, so one scripted handler can press OK, look at the result and go on in the same form.
TEST_F(ToDoWindowTest, NewAccountAndContactAreCheckedBeforeTheyAreMade) {
  StartOnline(At(2026, 3, 14, 9, 0));
  TfrmToDoMain& todo = OpenToDo();
  ChooseAccount(kNorthAccount);

  // An account without a region stays in its dialog; Cancel drops it.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmToDoAddAccount&>(form);
    Type(dialog.txtAccountName, "Zeta Tools");
    dialog.cmdOK->Click();
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    // The handler has to close the dialog itself after the refusal, as the refused OK leaves it
    // open.
    dialog.cmdCancel->Click();
  });
  todo.cmdAddAccount->Click();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"You must enter both an Account Name and a "
                                                     "Region\rA new Account can not be created "
                                                     "without this data"});
  // Browse state shows that Cancel dropped the new account row on the client, and the query after
  // it that nothing had reached the server.
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
  EXPECT_TRUE(Rows("Select AccountNo From Accounts Where AccountName = 'Zeta Tools'").empty());

  // With a region it is made and chosen.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmToDoAddAccount&>(form);
    Type(dialog.txtAccountName, "Zeta Tools");
    Type(dialog.pckRegion->cboItemList, "North");
    dialog.cmdOK->Click();
  });
  todo.cmdAddAccount->Click();
  EXPECT_EQ(Rows("Select Region From Accounts Where AccountName = 'Zeta Tools'"),
            std::vector<std::string>{"North"});
  // The new account must be in the lookup and selected at once, because the contact and the item
  // below are made for it.
  EXPECT_EQ(todo.DbCboLckupAccounts->Text(), "Zeta Tools");

  // A contact without a surname stays in its dialog; with one it becomes the item's contact.
  driver_->ClearPrompts();
  // The first OK lacks a surname and is refused; the first name stays in the box, so adding the
  // surname is enough for the second OK.
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmToDoAddContact&>(form);
    Type(dialog.txtFirstName, "Ida");
    dialog.cmdOK->Click();
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    Type(dialog.txtSurname, "Strand");
    dialog.cmdOK->Click();
  });
  todo.BitBtn2->Click();
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"You must enter both a first and last name for this contact"});
  EXPECT_EQ(todo.DbCboLckUpContacts->Text(), "Ida Strand");
  EnterItem({.reference = "Welcome call"});
  // The join on ContactNo proves that the item points at the contact just made and that this
  // contact belongs to the new account, not to the one chosen at the start.
  EXPECT_EQ(Rows("Select T.ContactName From ToDo T Join Contacts C On C.ContactNo = T.ContactNo "
                 "Where T.Reference = 'Welcome call' And C.AccountName = 'Zeta Tools'"),
            std::vector<std::string>{"Ida Strand"});
}

// A refused OK may leave nothing behind, neither a to-do row nor a diary entry, and the entry
// window must be ready for another try.
TEST_F(ToDoWindowTest, DetailsRefusePastDatesInvalidDurationsAndLeadTimesWritingNothing) {
  StartPersonal(At(2026, 3, 14, 9, 0));
  TfrmToDoMain& todo = OpenToDo();
  // In personal mode the two other roles are closed; the account's Dorvik can be chosen but is not
  // preselected.
  EXPECT_FALSE(todo.rdoDorvik->isChecked());
  EXPECT_FALSE(todo.rdoOtherAction->isEnabled());
  EXPECT_FALSE(todo.rdoGlobalDorvik->isEnabled());
  EXPECT_TRUE(todo.rdoDorvik->isEnabled());
  ChooseAccount(kNorthAccount);

  const struct {
    ToDoInput input;
    const char* message;
  } refusals[] = {
      {{.reference = ""}, "You must enter a reference for this action"},
      {{.reference = "Late", .date = At(2026, 3, 13)},
       "You can not create a To Do event in the past"},
      {{.reference = "Late", .commit_to_diary = true, .hours = "0", .minutes = "0"},
       "You can not commit this event to the Users Diary with an invalid duration\rPlease put in "
       "a valid duration before trying to commit this To Do item"},
      {{.reference = "Late", .commit_to_diary = true, .alarm = true, .lead = "1"},
       "The minimun lead time is 2 Minutes\rPlease set to a value greater than 1 Minute"},
      {{.reference = "Late", .alarm = true, .lead = "0"}, "The lead time must be greater than 0"},
      {{.reference = "Late", .alarm = true, .unit = ""},
       "You have not selected the Lead time units"},
  };
  // The same entry window serves the whole table. Clearing the prompts leaves one message to
  // compare for a row, and the last argument of AnswerDetails presses Cancel after the refusal so
  // that the click can return.
  for (const auto& r : refusals) {
    driver_->ClearPrompts();
    AnswerSelection(0);
    AnswerDetails(r.input, {}, true);
    todo.cmdNext->Click();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{r.message});
    // A row still being inserted would be carried into the next pass.
    EXPECT_EQ(dm_->cdsToDo.State(), dsBrowse);
  }
  EXPECT_TRUE(Rows("Select ToDoId From ToDo Where Reference = 'Late'").empty());
  EXPECT_TRUE(Rows("Select DiaryID From Diary Where Title = 'Late'").empty());

  // Today is accepted whatever the time; -1 hours and 20 minutes last 20 minutes.
  EnterItem({.reference = "Early",
             .hour = 7,
             .minute = 0,
             .commit_to_diary = true,
             .hours = "-1",
             .minutes = "20"});
  // In personal mode the diary owner keeps the name as written, "Anna Berg", where the online test
  // above gets capitals.
  EXPECT_EQ(Rows("Select UserName, Duration, StartTime From Diary Where Title = 'Early'"),
            std::vector<std::string>{"Anna Berg|20|7:00:00 AM"});
}

// The item is saved first and its copies follow, each with a diary entry of its own. The second
// half makes the server refuse a copy to show what then remains.
TEST_F(ToDoWindowTest, RecurringCopiesFollowTheCalendarWithTheirDiaryEntries) {
  StartPersonal(At(2004, 1, 31, 9, 0));
  OpenToDo();
  ChooseAccount(kNorthAccount);
  EnterItem({.reference = "Monthly",
             .hour = 11,
             .minute = 0,
             .commit_to_diary = true,
             .hours = "0",
             .minutes = "45",
             .frequency = 'M',
             .end_date = At(2004, 3, 31)});
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
  // No date was given, so the item falls on the clock's day, 31 January. The copies step on from
  // one another: 29 February, then 29 March; the next would pass the end date of 31 March.
  EXPECT_EQ(Rows("Select DateEntered, TimeEntered, SendTo From ToDo Where Reference = "
                 "'Monthly' Order By DateEntered"),
            (std::vector<std::string>{"1/31/2004|11:00:00 AM|Anna Berg",
                                      "2/29/2004|11:00:00 AM|Anna Berg",
                                      "3/29/2004|11:00:00 AM|Anna Berg"}));
  // The item's own entry has its reminder off, as no alarm was asked for, while the entries of the
  // copies have it on.
  EXPECT_EQ(Rows("Select StartDate, Reminder, ReminderMinutes, Duration From Diary Where "
                 "Title = 'Monthly' Order By StartDate"),
            (std::vector<std::string>{"1/31/2004|False|5|45", "2/29/2004|True|5|45",
                                      "3/29/2004|True|5|45"}));
  EXPECT_EQ(Rows("Select Count(*) From ToDo Where Reference = 'Monthly'"),
            std::vector<std::string>{"3"});

  clock_->Set(At(2004, 1, 15, 9, 0));
  // The entry window closed itself after the save, so another item needs it opened again.
  OpenToDo();
  ChooseAccount(kNorthAccount);
  EnterItem({.reference = "Quarterly", .frequency = 'Q', .end_date = At(2004, 5, 15)});
  // 15 May lies 121 days after the item, just enough for the April copy; a July copy would be past
  // the end.
  EXPECT_EQ(Rows("Select DateEntered From ToDo Where Reference = 'Quarterly' Order By "
                 "DateEntered"),
            (std::vector<std::string>{"1/15/2004", "4/15/2004"}));

  // A copy the server refuses: the copies are sent in one transaction, so none of them is
  // written. The item itself is, and the dialog says what it could not complete.
  const TDataSet::TDataSetNotifyEvent rules = dm_->cdsToDo.BeforePost;
  std::string first_copy_key;
  int posts = 0;
  // The handler that was there runs first, so the client's own rules still apply, and rows with
  // another reference pass untouched. The lambda refers to locals of this test, so the old handler
  // is put back below before they go.
  dm_->cdsToDo.BeforePost = [&](TDataSet& dataset) {
    if (rules) rules(dataset);
    if (dataset.FieldByName("Reference").AsString() != "Weekly") return;
    // The item, its first copy, then a second copy under the first one's key.
    if (++posts == 2) first_copy_key = dataset.FieldByName("ToDoId").AsString();
    if (posts == 3) dataset.FieldByName("ToDoId").SetAsString(first_copy_key);
  };
  driver_->ClearPrompts();
  OpenToDo();
  ChooseAccount(kNorthAccount);
  EnterItem({.reference = "Weekly", .frequency = 'W', .end_date = At(2004, 2, 15)});
  dm_->cdsToDo.BeforePost = rules;
  // The item and four weekly copies, on 22 and 29 January and 5 and 12 February; the 19th would
  // pass the end. All five are posted on the client, so the refusal comes when the copies are sent
  // and not while they are made.
  EXPECT_EQ(posts, 5);
  EXPECT_EQ(Rows("Select DateEntered From ToDo Where Reference = 'Weekly'"),
            std::vector<std::string>{"1/15/2004"});
  const std::vector<std::string> said = MessageTexts();
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  // Searching backwards from position 0 tests for a prefix. The text after the line break is left
  // open, as it gives the cause.
  EXPECT_EQ(said[0].rfind("Unable to complete the diary entries and copies of this item\r", 0), 0u)
      << said[0];
  // Refused copies must not stay in the data set as changes still waiting to be sent.
  EXPECT_FALSE(dm_->cdsToDo.UpdatesPending());
}

// The alarm check opens one window for the alarms that are due or nearly due, and Close switches
// off the alarm on show. Both parts call the check by hand after moving the clock.
TEST_F(ToDoWindowTest, AnAlarmADayAheadFallsDueAndTwoAlarmsShareOneWindow) {
  StartPersonal(At(2026, 5, 18, 10, 0));
  OpenToDo();
  ChooseAccount(kNorthAccount);
  EnterItem({.reference = "Day ahead",
             .date = At(2026, 5, 20),
             .hour = 14,
             .minute = 0,
             .alarm = true,
             .lead = "1",
             .unit = "Days"});
  // 20 May 14:00 less one day. The stored moment is what the check works with.
  EXPECT_EQ(Rows("Select Alarm, AlarmDateTime From ToDo Where Reference = 'Day ahead'"),
            std::vector<std::string>{"True|5/19/2026 2:00:00 PM"});

  // The alarm check a minute before: the window shows the item; Close switches it off.
  clock_->Set(At(2026, 5, 19, 13, 59));
  std::string shown;
  driver_->OnModal([&shown](TForm& form) {
    auto& alarm = dynamic_cast<TfrmToDoPendingAlarm&>(form);
    shown = form.Caption() + "|" + alarm.txtReference->text().toStdString();
    alarm.cmdClose->Click();
  });
  dm_->Checks().PendingAlarmTimerTimer();
  // An empty text here would mean that no window had opened, since the handler fills it.
  EXPECT_EQ(shown, "Pending Alarm|Day ahead");
  EXPECT_EQ(Rows("Select Alarm From ToDo Where Reference = 'Day ahead'"),
            std::vector<std::string>{"False"});

  // Two alarms within 90 seconds: one window; Close clears the first and stays on the second.
  clock_->Set(At(2026, 5, 19, 15, 0));
  OpenToDo();
  ChooseAccount(kNorthAccount);
  EnterItem({.reference = "First alarm",
             .date = At(2026, 5, 19),
             .hour = 16,
             .minute = 0,
             .alarm = true,
             .lead = "15"});
  OpenToDo();
  ChooseAccount(kNorthAccount);
  EnterItem({.reference = "Second alarm",
             .date = At(2026, 5, 19),
             .hour = 16,
             .minute = 1,
             .alarm = true,
             .lead = "15"});
  // The alarms stand at 15:45 and 15:46, 15 minutes before their items. At 15:45 the first is due
  // and the second is 60 seconds away, inside the 90.
  clock_->Set(At(2026, 5, 19, 15, 45));
  std::vector<std::string> seen;
  driver_->OnModal([this, &seen](TForm& form) {
    auto& alarm = dynamic_cast<TfrmToDoPendingAlarm&>(form);
    EXPECT_EQ(dm_->cdsToDoAlarmTable.RecordCount(), 2);
    seen.push_back(alarm.txtReference->text().toStdString());
    alarm.cmdClose->Click();
    // With an alarm left, Close moves on to it and the form stays open; the second Close ends the
    // form with mrOk.
    EXPECT_EQ(alarm.ModalResult(), mrNone);
    seen.push_back(alarm.txtReference->text().toStdString());
    alarm.cmdClose->Click();
    EXPECT_EQ(alarm.ModalResult(), mrOk);
  });
  dm_->Checks().PendingAlarmTimerTimer();
  ASSERT_EQ(seen.size(), 2u);
  // Which alarm comes first is left open; what matters is that the second view shows the other
  // item.
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(Rows("Select Count(*) From ToDo Where Alarm = TRUE"), std::vector<std::string>{"0"});
}

// The alarm window works from its own table, so it can still show an item that has left the open
// ones. View Event must then report that and clear the alarm, or the item would stay marked for
// the next check.
TEST_F(ToDoWindowTest, ViewEventOfAnItemNoLongerOpenSaysSoAndStillSwitchesTheAlarmOff) {
  StartPersonal(At(2026, 5, 19, 15, 0));
  OpenToDo();
  ChooseAccount(kNorthAccount);
  EnterItem({.reference = "Done elsewhere",
             .date = At(2026, 5, 19),
             .hour = 16,
             .minute = 0,
             .alarm = true,
             .lead = "15"});
  // Completed in another client: no longer among the open items.
  dm_->cdsToDo.SetFiltered(false);
  // The filter is off for this search, so the row is found whatever the open-items filter holds.
  ASSERT_TRUE(dm_->cdsToDo.Locate("Reference", Variant("Done elsewhere"), 0));
  dm_->cdsToDo.Edit();
  dm_->cdsToDo.FieldByName("Completed").SetAsBoolean(true);
  dm_->cdsToDo.Post();
  // Loads the open items again, which is when the completed one drops out of them.
  dm_->Checks().RefreshPendingToDos();
  clock_->Set(At(2026, 5, 19, 15, 45));
  // One click on View Event has to show the message, switch the alarm off and close the window, as
  // nothing else is pressed.
  driver_->OnModal(
      [](TForm& form) { dynamic_cast<TfrmToDoPendingAlarm&>(form).cmdViewEvent->Click(); });
  dm_->Checks().PendingAlarmTimerTimer();
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"Unable to locate this record in the To Do table"});
  EXPECT_EQ(Rows("Select Alarm From ToDo Where Reference = 'Done elsewhere'"),
            std::vector<std::string>{"False"});
}

TEST_F(ToDoWindowTest, ThreeIncomingItemsAreAcknowledgedOneOkAtATime) {
  StartOnline(At(2026, 3, 14, 9, 0));
  {
    // Bob's items are written straight into the central server's table, as if they had come from
    // another client. The inner block ends the table object before the check asks the server for
    // them.
    marl::TMarlTable table;
    table.SetTableName(CentralFolder() + "Data/Marl/ToDo");
    table.Open();
    for (int i = 1; i <= 3; ++i) {
      table.Insert();
      // The keys differ in their last digit, so the three rows do not collide.
      table.FieldByName("ToDoId").SetAsString("BOB4600" + std::to_string(i));
      table.FieldByName("SendTo").SetAsString("Alice Archer");
      table.FieldByName("CreatedBy").SetAsString("Bob Baker");
      table.FieldByName("Reference").SetAsString("From Bob " + std::to_string(i));
      table.FieldByName("ActionType").SetAsString("PhoneCall");
      table.Post();
    }
  }
  int oks = 0;
  driver_->OnModal([&oks](TForm& form) {
    auto& incoming = dynamic_cast<TfrmToDoIncoming&>(form);
    EXPECT_EQ(form.Caption(), "Incoming To Do Alert");
    EXPECT_EQ(incoming.txtCreatedBy->text().toStdString(), "Bob Baker");
    // OK acknowledges the item on show and leaves ModalResult at mrNone while more are waiting.
    // The limit of 5 keeps a window that does not close from looping forever.
    while (incoming.ModalResult() == mrNone && oks < 5) {
      incoming.cmdOK->Click();
      ++oks;
    }
  });
  dm_->Checks().ToDoIncomingTimer();
  EXPECT_EQ(oks, 3);
  // The acknowledgement has to reach the server, for that is where Received is read.
  EXPECT_EQ(Rows("Select Count(*) From ToDo Where Received = TRUE And SendTo = 'Alice Archer'"),
            std::vector<std::string>{"3"});
}

TEST_F(ToDoWindowTest, OutstandingActionsCountOtherTypesUnderOtherActions) {
  // A full name with a quote in it reaches the filters quoted.
  StartOnline(At(2026, 3, 14, 9, 0),
              {"DAN", "oneil", "Dan", "O'Neil", false, false, false, false, {"North"}});
  // The numbers are button positions: two phone calls, a meeting, an "Other" and a sales lead. The
  // entry window is opened again for every item because a save closes it.
  for (int type : {0, 0, 1, 3, 5}) {
    OpenToDo();
    ChooseAccount(kNorthAccount);
    EnterItem({.reference = "Item " + std::to_string(type)}, type);
  }
  EXPECT_EQ(Rows("Select Count(*) From ToDo Where SendTo = 'Dan O''Neil'"),
            std::vector<std::string>{"5"});
  // A filter that is set but switched off is a state the window has to give back: it needs the
  // filters for its counts, and the last two checks compare text and switch with what is set here.
  dm_->cdsToDo.SetFilter(dm_->Checks().GetOpenToDoFilter());
  dm_->cdsToDo.SetFiltered(false);
  std::vector<std::string> counts;
  driver_->OnModal([&counts](TForm& form) {
    auto& window = dynamic_cast<TfrmActionsOutstanding&>(form);
    // The labels are read in the order of the expected list: 5 in total, made up of 2 + 1 + 0 + 0
    // + 1 + 1, then the project activities.
    for (QLabel* l : {window.lblTotalActions, window.lblPhoneCalls, window.lblMeetings,
                      window.lblCollateral, window.lblQuotations, window.lblSalesLeads,
                      window.lblOtherActions, window.lblTotalActivities}) {
      counts.push_back(l->text().toStdString());
    }
    window.cmdOK->Click();
  });
  std::unique_ptr<TForm> window(CreateFormOfClass("TfrmActionsOutstanding", nullptr));
  // The project activities are not counted by the window; the caller hands the number over as a
  // property before showing it, and it comes back in the last label.
  window->setProperty("ProjectActivityCount", 4);
  window->ShowModal();
  EXPECT_EQ(counts, (std::vector<std::string>{"5", "2", "1", "0", "0", "1", "1", "4"}));
  EXPECT_EQ(dm_->cdsToDo.Filter(), dm_->Checks().GetOpenToDoFilter());
  EXPECT_FALSE(dm_->cdsToDo.Filtered());
}

}  // namespace
}  // namespace dorvik
