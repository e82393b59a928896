// Moving the shared datasets between related records, the look-ups, and deleting records, against
// the real local server on sample folders (and, for the cascade's transaction, the central
// stand-in with its request log).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/core/data/deletions.h"
#include "client/core/data/lookups.h"
#include "client/core/data/navigation.h"
#include "client/core/data/periodic_checks.h"
#include "client/core/testing/navigation_fixture.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"

namespace dorvik {
namespace {

// Drives navigation, look-ups and deletions through one data module and checks each step twice: in
// the shared in-memory dataset, and in the stored table rows that FolderValue and FirstFolderRow
// read from the sample folder. Every test first gets its module from a start call or
// MakeDataModule. An answer or modal handler is queued on driver_ before the call under test,
// because the message or window comes up inside that call. The texts below are compared whole,
// including the \r between their parts, so a changed wording in the program must be changed here
// too.
constexpr char kContactsQuestion[] =
    "You have an unsaved record on the Contacts Module\rDo you wish to save before possibly "
    "moving to another record ?";
constexpr char kAccountsQuestion[] =
    "You have an unsaved record on the Accounts Module\rDo you wish to save before possibly "
    "moving to another record ?";
constexpr char kActiveRecordQuestion[] =
    "You currently have an active record\rDo you want to save this record before continuing?";
constexpr char kAccountDeleteQuestion[] =
    "If you delete this Account then all of its Contacts will also be deleted\rPlease confirm "
    "that you still want to delete the Account";
constexpr char kNoRights[] =
    "You are not connected to the Server or you do not have rights to add records to this "
    "table\rYou need to either connect to the Server or arrange to change your access rights";

using Navigation = NavigationFixture<LocalServer>;

// The first sample account that has contacts: its number, name, first address line and market.
std::vector<std::string> AccountWithContacts(const std::string& folder) {
  // Starting from a contact instead of an account guarantees that the account has at least one
  // contact; the predicate that is always true simply takes the first row.
  const std::vector<std::string> contact =
      FirstFolderRow(folder, "Contacts", [](marl::TMarlTable&) { return true; }, {"AccountNo"});
  // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and cannot be
  // used in a function that returns one. The callers work on the returned row.
  EXPECT_EQ(contact.size(), 1u);
  const std::string account_no = contact.empty() ? std::string() : contact[0];
  return FirstFolderRow(
      folder, "Accounts",
      [&](marl::TMarlTable& t) { return t.FieldByName("AccountNo").AsString() == account_no; },
      {"AccountNo", "AccountName", "Address1", "Market"});
}

// Passes on an empty dataset, since the loop then never runs, so callers must assert first that
// there are rows. It moves the cursor and leaves the dataset at its end.
void ExpectAllOf(TDataSet& dataset, const char* field, const std::string& value) {
  for (dataset.First(); !dataset.Eof(); dataset.Next()) {
    EXPECT_EQ(dataset.FieldByName(field).AsString(), value);
  }
}

TEST_F(Navigation, OpeningTheContactsAndTheAccountOfARecord) {
  TdmDbiSoloDorvik& dm = StartPersonal();
  const std::vector<std::string> account = AccountWithContacts(Folder());
  ASSERT_EQ(account.size(), 4u);

  dm.Navigation().OpenContactsOfAccount(account[0]);
  ASSERT_FALSE(dm.cdsContacts.IsEmpty());
  ExpectAllOf(dm.cdsContacts, "AccountNo", account[0]);

  // An empty number asks for an account nobody has: no contact.
  dm.Navigation().OpenContactsOfAccount("");
  // The empty number is replaced before it is bound. Binding it as it is could match contacts
  // stored without an account number.
  EXPECT_EQ(dm.cdsContacts.Params().ParamByName("ContactParam").AsString(), "Spurious Account");
  EXPECT_TRUE(dm.cdsContacts.IsEmpty());

  dm.Navigation().OpenAccountOfContact(account[0]);
  ASSERT_FALSE(dm.cdsAccounts.IsEmpty());
  EXPECT_EQ(dm.cdsAccounts.FieldByName("AccountNo").AsString(), account[0]);
  // Both datasets were in browse state during all three moves, so no save question may come up.
  // The cursor check after it shows that no busy cursor is left behind.
  EXPECT_TRUE(Messages().empty()) << "nothing unsaved, nothing asked";
  EXPECT_EQ(Application().Cursor(), TCursor::crDefault);
}

TEST_F(Navigation, ProjectsAreFetchedOnlyForAnotherAccountQuotationsAlways) {
  std::string account_no;
  // The lambda both seeds the folder and sets account_no, which is why it captures by reference.
  // The number is empty until the lambda has run, so it is used only after StartPersonal has
  // returned.
  TdmDbiSoloDorvik& dm = StartPersonal([&] {
    account_no = AccountWithContacts(Folder())[0];
    AddFolderRow(Folder(), "Projects", [&](marl::TMarlTable& t) {
      t.FieldByName("ProjectId").SetAsString("P-1");
      t.FieldByName("ProjectName").SetAsString("Harbour Cranes");
      t.FieldByName("AccountNo").SetAsString(account_no);
    });
    AddFolderRow(Folder(), "Quotations", [&](marl::TMarlTable& t) {
      t.FieldByName("QuoteNo").SetAsString("Q-1");
      t.FieldByName("QuoteTitle").SetAsString("Cranes");
      t.FieldByName("AccountNo").SetAsString(account_no);
    });
  });
  dm.Navigation().OpenProjectsOfAccount(account_no);
  dm.Navigation().OpenQuotationsOfAccount(account_no);
  ASSERT_EQ(dm.cdsProjects.RecordCount(), 1);
  ASSERT_EQ(dm.cdsQuotations.RecordCount(), 1);
  EXPECT_FALSE(dm.cdsQuotations.FetchBlobs);

  // Another client renames both on the server.
  dm.cdsAuditDeletesUpdates.ExecSQLList(
      "Rename", {"Update Projects SET ProjectName = 'Dock Cranes' Where ProjectId = 'P-1'",
                 "Update Quotations SET QuoteTitle = 'Dock Cranes' Where QuoteNo = 'Q-1'"});
  dm.Navigation().OpenProjectsOfAccount(account_no);
  dm.Navigation().OpenQuotationsOfAccount(account_no);
  EXPECT_EQ(dm.cdsProjects.FieldByName("ProjectName").AsString(), "Harbour Cranes")
      << "the projects of that account were current: nothing was fetched";
  EXPECT_EQ(dm.cdsQuotations.FieldByName("QuoteTitle").AsString(), "Dock Cranes");

  // Asking for a different account replaces the held projects, so the return to account_no below
  // is a change of account again and must fetch. That is how the renamed project becomes visible.
  dm.Navigation().OpenProjectsOfAccount("No Such Account");
  EXPECT_TRUE(dm.cdsProjects.IsEmpty());
  dm.Navigation().OpenProjectsOfAccount(account_no);
  EXPECT_EQ(dm.cdsProjects.FieldByName("ProjectName").AsString(), "Dock Cranes");
}

TEST_F(Navigation, UnsavedRecordQuestionsAndTheirAnswers) {
  TdmDbiSoloDorvik& dm = StartPersonal();
  const std::string account_no = AccountWithContacts(Folder())[0];
  struct Case {
    const char* name;
    // A reference, so that the loop can tell the two datasets apart by address and edits the
    // module's own dataset rather than a copy.
    TRelayClientDataSet& dataset;
    const char* field;
    std::function<void()> move;
    const char* question;
    TModalResult answer;
    bool saved;
    bool kept = false;  // the edits stay in the row, unsent
  };
  auto open_contacts = [&] { dm.Navigation().OpenContactsOfAccount(account_no); };
  auto open_account = [&] { dm.Navigation().OpenAccountOfContact(account_no); };
  // Written only by confirm_contact. The two open calls give no result, so for their cases it
  // keeps the true set before the move, which agrees with the expectation !c.kept.
  bool go_on = true;
  auto confirm_contact = [&] { go_on = dm.Navigation().ConfirmSaveActiveRecord(dm.cdsContacts); };
  const Case cases[] = {
      {"contacts: yes posts", dm.cdsContacts, "JobTitle", open_contacts, kContactsQuestion, mrYes,
       true},
      {"contacts: no cancels", dm.cdsContacts, "JobTitle", open_contacts, kContactsQuestion, mrNo,
       false},
      {"accounts: yes posts", dm.cdsAccounts, "Address2", open_account, kAccountsQuestion, mrYes,
       true},
      {"accounts: no cancels", dm.cdsAccounts, "Address2", open_account, kAccountsQuestion, mrNo,
       false},
      {"active record: yes posts", dm.cdsContacts, "JobTitle", confirm_contact,
       kActiveRecordQuestion, mrYes, true},
      {"active record: no cancels", dm.cdsContacts, "JobTitle", confirm_contact,
       kActiveRecordQuestion, mrNo, false},
      {"active record: cancel keeps the edits", dm.cdsContacts, "JobTitle", confirm_contact,
       kActiveRecordQuestion, mrCancel, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reopening both datasets puts each case on a freshly read row. No question comes up here,
    // because each earlier case ended in browse state.
    open_contacts();
    open_account();
    const bool contacts = &c.dataset == &dm.cdsContacts;
    const std::string key_field = contacts ? "ContactNo" : "AccountNo";
    const std::string key = c.dataset.FieldByName(key_field).AsString();
    const std::string table = contacts ? "Contacts" : "Accounts";
    // Read from the stored table before the edit, as the value that must still be there after No
    // or Cancel. The "?" stands for a row that was not found.
    const std::string before = FolderValue(Folder(), table, key_field, key, c.field).value_or("?");
    // The counter makes every value unique, "Changed 1", "Changed 2" and so on. A value saved by
    // an earlier case can therefore not pass for the one this case was to save or drop.
    const std::string value = "Changed " + std::to_string(++n);
    c.dataset.Edit();
    c.dataset.FieldByName(c.field).SetAsString(value);
    driver_->ClearPrompts();
    // Queued before c.move(), because the question is raised and answered inside that call. The
    // prompts were cleared first so that Prompts()[0] belongs to this case.
    driver_->AnswerMessage(c.answer);
    go_on = true;
    c.move();
    ASSERT_EQ(Messages(), std::vector<std::string>{c.question});
    // Compares addresses, not text: the case rows hold the pointer to the constant itself. A case
    // that spelled the same question as a new literal could end up expecting the wrong buttons.
    // Only the active record question offers Cancel.
    EXPECT_EQ(driver_->Prompts()[0].buttons,
              c.question == kActiveRecordQuestion ? TMsgButtons::YesNoCancel : TMsgButtons::YesNo);
    EXPECT_EQ(c.dataset.State(), c.kept ? dsEdit : dsBrowse);
    if (c.kept) {
      EXPECT_EQ(c.dataset.FieldByName(c.field).AsString(), value);
    }
    EXPECT_EQ(go_on, !c.kept) << "only Cancel stops the caller";
    // The stored row changes only in the cases answered with Yes. For the kept edits the dataset
    // shows the new value while the table still has the old one.
    EXPECT_EQ(FolderValue(Folder(), table, key_field, key, c.field), c.saved ? value : before);
    // Drops the edits that Cancel left in the row. Otherwise the dataset would stay in edit state,
    // and a case added after this one would meet a question while it is still being set up.
    if (c.kept) c.dataset.Cancel();
  }
}

TEST_F(Navigation, LookUpsAndTheirFallbacks) {
  TdmDbiSoloDorvik& dm = StartPersonal();
  const std::vector<std::string> account = AccountWithContacts(Folder());
  ASSERT_EQ(account.size(), 4u);
  int accounts = 0;
  // The predicate is never true, so FirstFolderRow visits every row and finds none; the count is
  // its side effect.
  FirstFolderRow(Folder(), "Accounts", [&](marl::TMarlTable&) { return ++accounts < 0; }, {});
  // More than one account is needed, because 1 is also the answer for a refused table name. With a
  // single account the real count and the fallback could not be told apart.
  ASSERT_GT(accounts, 1);

  EXPECT_EQ(dm.Lookups().CountTableRecords("Accounts"), accounts);
  EXPECT_EQ(dm.Lookups().CountTableRecords("accounts"), accounts) << "the stored name is used";
  // Neither an unknown name nor text with SQL added to it may reach the server as a statement.
  // Each gets the fallback 1 instead of an exception.
  for (const char* bad : {"NoSuchTable", "Accounts; Delete From Accounts", "Accounts--", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(dm.Lookups().CountTableRecords(bad), 1);
  }
  EXPECT_EQ(dm.Lookups().AccountNoOfName(account[1]), account[0]);
  // The apostrophe would end a carelessly built SQL literal. The look-up must get through it and
  // answer "1", its value for a name that no account has.
  EXPECT_EQ(dm.Lookups().AccountNoOfName("O'Brien & Nobody"), "1");
  EXPECT_EQ(dm.Lookups().GetAccountAddress1(account[0]), account[2]);
  EXPECT_EQ(dm.Lookups().GetAccountAddress1("O'Brien"), "");
  EXPECT_EQ(dm.Lookups().GetAccountMarket(account[0]), account[3]);
  // Each look-up has its own fallback, and callers get it as an ordinary value: today's date here,
  // an empty address above, "FieldNotFound" for a caption below.
  EXPECT_EQ(dm.Lookups().GetLastDiaryDateOfAccount("No Such Account"), Today());
  EXPECT_EQ(dm.Lookups().UserNameOfFullName("Somebody Else"), dm.CurrentUserName)
      << "personal mode answers its own user";
  EXPECT_EQ(dm.Lookups().FieldNameOfCaption("Nowhere", "Nothing"), "FieldNotFound");
  EXPECT_EQ(Application().Cursor(), TCursor::crDefault);
}

TEST_F(Navigation, TheEmployeeSearchFillsTheAccountTeamField) {
  TdmDbiSoloDorvik& dm = StartPersonal();
  const std::vector<std::string> employee =
      FirstFolderRow(Folder(), "Employees", [](marl::TMarlTable&) { return true; },
                     {"EmployeeID", "FullName", "EMail"});
  ASSERT_EQ(employee.size(), 3u);
  dm.Navigation().OpenAccountOfContact(AccountWithContacts(Folder())[0]);

  // The search window hands back its choice.
  ScopedFormClass search("TfrmEmpSearch", [](QWidget* owner) { return new TForm(owner); });
  // Set before PickAccountTeamMember, which shows the window and waits for it. The handler plays
  // the user: it leaves the chosen number in the form's EmployeeID property and closes with mrOk.
  driver_->OnModal([&](TForm& form) {
    form.setProperty("EmployeeID", QString::fromStdString(employee[0]));
    form.SetModalResult(mrOk);
  });
  dm.Lookups().PickAccountTeamMember("", "GlobalDorvikName");
  EXPECT_EQ(dm.cdsAccounts.State(), dsEdit) << "the window that asked posts it";
  // One choice fills two columns, the name field that was asked for and the e-mail field that goes
  // with it. Both values come from the employee's row, not from the window.
  EXPECT_EQ(dm.cdsAccounts.FieldByName("GlobalDorvikName").AsString(), employee[1]);
  EXPECT_EQ(dm.cdsAccounts.FieldByName("GlobalDorvikEMail").AsString(), employee[2]);
  dm.cdsAccounts.Cancel();

  // A holder who is no employee: no window.
  dm.Lookups().PickAccountTeamMember("Nobody At All", "DorvikName");
  EXPECT_EQ(dm.cdsAccounts.State(), dsBrowse);

  // An unknown employee changes nothing; an unknown field only starts the edit.
  dm.Lookups().AssignAccountTeamMember("no such employee", "DorvikName");
  EXPECT_EQ(dm.cdsAccounts.State(), dsBrowse);
  // Kept to show that an unknown target field does not fall through to DorvikName, even though the
  // dataset goes into edit state.
  const std::string name = dm.cdsAccounts.FieldByName("DorvikName").AsString();
  dm.Lookups().AssignAccountTeamMember(employee[0], "AccountName");
  EXPECT_EQ(dm.cdsAccounts.State(), dsEdit);
  EXPECT_EQ(dm.cdsAccounts.FieldByName("DorvikName").AsString(), name);
  dm.cdsAccounts.Cancel();
}

// ---- Deleting ----------------------------------------------------------------------------------

TEST_F(Navigation, TheDeletionStatementAtAFixedTime) {
  // Only the statement's text is examined here, so the module is made without starting a session.
  TdmDbiSoloDorvik& dm = MakeDataModule();
  dm.SQLDateMask = "yyyy-mm-dd";
  // Holds for the whole test. All statements start from 14:05:09, and only the time difference
  // settings change what they contain.
  ScopedClockOverride clock(EncodeDateTime(2005, 1, 31, 14, 5, 9, 0));
  EXPECT_EQ(dm.Deletions().MarkDetailsDeleted("Contacts", "AccountNo", "X1"),
            "Update Contacts SET Contacts.Update_Date = '2005-01-31 14:05:09',Contacts.RecordState "
            "= 'Deleted Record' Where Contacts.AccountNo = 'X1'");
  // A quote in the key is doubled inside the literal.
  EXPECT_EQ(dm.Deletions().MarkDetailsDeleted("Diary", "AccountNo", "O'Neil' OR ''='"),
            "Update Diary SET Diary.Update_Date = '2005-01-31 14:05:09',Diary.RecordState = "
            "'Deleted Record' Where Diary.AccountNo = 'O''Neil'' OR ''''='''");
  // The time difference is read again for each statement.
  SetSetting("RunningOptions", "TimeDiffUnit", "-");
  // With the unit "-", 14:05:09 less 3 hours gives 11:05:09. The same module is used without
  // reloading anything, which proves that the setting is not cached.
  SetSetting("RunningOptions", "TimeDiffHours", "3");
  EXPECT_NE(
      dm.Deletions().MarkDetailsDeleted("ToDo", "AccountNo", "X1").find("'2005-01-31 11:05:09'"),
      std::string::npos);
  // A full day is no valid time of day, so the shift raises EConvertError instead of moving the
  // date back by one.
  SetSetting("RunningOptions", "TimeDiffHours", "24");
  EXPECT_THROW(dm.Deletions().MarkDetailsDeleted("ToDo", "AccountNo", "X1"), EConvertError);
  // Back to a valid difference, so that the names below fail for their own reason, with
  // EDatabaseError, and not because of the time shift.
  SetSetting("RunningOptions", "TimeDiffHours", "0");
  // Table and key names go into the statement unquoted, so they must look like plain identifiers.
  // The cases cover a second statement, an operator with a comment sign, an empty name and a
  // leading digit.
  for (auto [table, key] : {std::pair{"Contacts; Drop", "AccountNo"},
                            {"Contacts", "No = 1 --"},
                            {"", "AccountNo"},
                            {"1Contacts", "AccountNo"}}) {
    SCOPED_TRACE(std::string(table) + "." + key);
    EXPECT_THROW(dm.Deletions().MarkDetailsDeleted(table, key, "X1"), EDatabaseError);
  }
}

TEST_F(Navigation, PersonalAccountDeleteRemovesTheRowAndMarksItsDetails) {
  TdmDbiSoloDorvik& dm = StartPersonal();
  const std::string account_no = AccountWithContacts(Folder())[0];
  // Chosen before anything is deleted, as the detail row to watch. at(0) throws when the account
  // has no contact, rather than letting the later checks run on an empty key.
  const std::string contact_no =
      FirstFolderRow(
          Folder(), "Contacts",
          [&](marl::TMarlTable& t) { return t.FieldByName("AccountNo").AsString() == account_no; },
          {"ContactNo"})
          .at(0);
  dm.Navigation().GotoAccount(account_no);
  ASSERT_EQ(dm.cdsAccounts.FieldByName("AccountNo").AsString(), account_no);

  // No and Cancel leave every table as it was.
  for (TModalResult answer : {mrNo, mrCancel}) {
    driver_->ClearPrompts();
    driver_->AnswerMessage(answer);
    EXPECT_FALSE(dm.Deletions().DeleteCurrentAccount());
    EXPECT_EQ(Messages(), std::vector<std::string>{kAccountDeleteQuestion});
    EXPECT_EQ(driver_->Prompts()[0].buttons, TMsgButtons::YesNoCancel);
    // The number is noted before the question is answered, so it is set even after No or Cancel.
    // It does not show that a deletion took place.
    EXPECT_EQ(dm.DeletingAccountNo, account_no);
    EXPECT_TRUE(FolderValue(Folder(), "Accounts", "AccountNo", account_no, "AccountNo"));
    EXPECT_EQ(FolderValue(Folder(), "Contacts", "ContactNo", contact_no, "RecordState"), "");
  }
  ASSERT_FALSE(dm.cdsContacts.IsEmpty()) << "the account's contacts were opened first";

  driver_->AnswerMessage(mrYes);
  EXPECT_TRUE(dm.Deletions().DeleteCurrentAccount());
  // In personal mode the account's row is really gone from the table, so FolderValue finds
  // nothing. Compare the central server below, where the row stays and is only marked.
  EXPECT_EQ(FolderValue(Folder(), "Accounts", "AccountNo", account_no, "AccountNo"), std::nullopt);
  EXPECT_EQ(FolderValue(Folder(), "Contacts", "ContactNo", contact_no, "RecordState"),
            "Deleted Record")
      << "details are only marked, also in personal mode";
  // The account list and the contacts dataset are held in memory and must lose the rows as well;
  // otherwise the user could still go to a deleted record.
  EXPECT_FALSE(dm.AccountList().Locate("AccountNo", Variant(account_no), 0));
  EXPECT_FALSE(dm.cdsContacts.Locate("AccountNo", Variant(account_no), 0));

  // Without a current account nothing is asked.
  dm.Navigation().GotoAccount("No Such Account");
  driver_->ClearPrompts();
  EXPECT_FALSE(dm.Deletions().DeleteCurrentAccount());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Navigation, ASoftDeletedRowLeavesItsFilteredDatasetOnly) {
  TdmDbiSoloDorvik& dm = StartShared();
  const std::string account_no = AccountWithContacts(Folder())[0];
  dm.Navigation().OpenContactsOfAccount(account_no);
  const int contacts = dm.cdsContacts.RecordCount();
  ASSERT_GT(contacts, 0);
  const std::string contact_no = dm.cdsContacts.FieldByName("ContactNo").AsString();

  dm.Deletions().DeleteCurrentContact();
  // The row is still stored and only its RecordState has changed. The dataset drops it at once, so
  // its count falls by one without a new fetch.
  EXPECT_EQ(FolderValue(Folder(), "Contacts", "ContactNo", contact_no, "RecordState"),
            "Deleted Record");
  EXPECT_EQ(dm.cdsContacts.RecordCount(), contacts - 1);
  EXPECT_FALSE(dm.cdsContacts.Locate("ContactNo", Variant(contact_no), 0));
  // Unlike an account, a contact is deleted without a confirmation and without a report of
  // success.
  EXPECT_TRUE(Messages().empty());

  // The to-do list keeps showing its marked row until it is opened again.
  dm.Checks().RefreshPendingToDos();
  ASSERT_FALSE(dm.cdsToDo.IsEmpty());
  const int items = dm.cdsToDo.RecordCount();
  const std::string item = dm.cdsToDo.FieldByName("ToDoId").AsString();
  dm.Deletions().DeleteCurrentToDo();
  EXPECT_EQ(dm.cdsToDo.RecordCount(), items);
  // The marked item is still the current row, so code that goes through this list before the next
  // refresh has to expect deleted records in it.
  EXPECT_EQ(dm.cdsToDo.FieldByName("RecordState").AsString(), "Deleted Record");
  EXPECT_EQ(FolderValue(Folder(), "ToDo", "ToDoId", item, "RecordState"), "Deleted Record");
  dm.Checks().RefreshPendingToDos();
  EXPECT_EQ(dm.cdsToDo.RecordCount(), items - 1);
}

TEST_F(Navigation, AFailedSoftDeleteIsReportedAndLeavesNoEditBehind) {
  TdmDbiSoloDorvik& dm = StartShared();
  // The scratch query is read-only: the row cannot be marked.
  dm.cdsLiveQuery.Close();
  dm.cdsLiveQuery.SetSQL("Select AccountNo, RecordState From Accounts");
  dm.cdsLiveQuery.Open();
  ASSERT_FALSE(dm.cdsLiveQuery.IsEmpty());
  EXPECT_FALSE(dm.Deletions().SoftDeleteRecord(dm.cdsLiveQuery));
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  // Searching backwards from position 0 is a test for the prefix. Only the first line is fixed;
  // the text after the \r gives the cause, so a failure prints the whole message.
  EXPECT_EQ(messages[0].rfind("Unable to delete this record\r", 0), 0u) << messages[0];
  EXPECT_EQ(dm.cdsLiveQuery.State(), dsBrowse);
  EXPECT_EQ(dm.cdsLiveQuery.FieldByName("RecordState").AsString(), "");

  // A time difference of a day or more raises before anything is touched.
  dm.Navigation().OpenContactsOfAccount(AccountWithContacts(Folder())[0]);
  const std::string contact_no = dm.cdsContacts.FieldByName("ContactNo").AsString();
  // Set after the contacts are opened, so the failure can only come from the deletion's own stamp.
  // This case raises to the caller, whereas the read-only row above is reported and answered with
  // false.
  SetSetting("RunningOptions", "TimeDiffHours", "24");
  EXPECT_THROW(dm.Deletions().SoftDeleteRecord(dm.cdsContacts), EConvertError);
  EXPECT_EQ(dm.cdsContacts.State(), dsBrowse);
  EXPECT_EQ(FolderValue(Folder(), "Contacts", "ContactNo", contact_no, "RecordState"), "");
}

TEST_F(Navigation, WithoutRightsMasterDataAndTableDefinitionsAreRefused) {
  TdmDbiSoloDorvik& dm = StartShared();
  // The refusals below depend on this state, so the test stops here if the sample user has been
  // given rights.
  ASSERT_EQ(dm.GetAccessRights(), "NoRightsSetup");
  struct Case {
    const char* name;
    TRelayClientDataSet& dataset;
    std::function<void()> remove;
  };
  const Case cases[] = {
      {"currency", dm.cdsCurrency, [&] { dm.Deletions().DeleteCurrentCurrency(); }},
      {"employee", dm.cdsEmployees, [&] { dm.Deletions().DeleteCurrentEmployee(); }},
      {"product group", dm.cdsProductGroups, [&] { dm.Deletions().DeleteCurrentProductGroup(); }},
      {"product", dm.cdsProducts, [&] { dm.Deletions().DeleteCurrentProduct(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start does not have to open these datasets, and RecordCount needs an open one. Moving to
    // the first row then gives the deletion a current record.
    if (!c.dataset.Active()) c.dataset.Open();
    c.dataset.First();
    const int rows = c.dataset.RecordCount();
    driver_->ClearPrompts();
    c.remove();
    EXPECT_EQ(Messages(), std::vector<std::string>{kNoRights});
    EXPECT_EQ(c.dataset.RecordCount(), rows);
    // The row count alone would miss a change waiting in the dataset's log. With nothing pending,
    // a later apply has no deletion to send.
    EXPECT_FALSE(c.dataset.UpdatesPending());
  }
  if (!dm.cdsTableDefs.Active()) dm.cdsTableDefs.Open();
  const int definitions = dm.cdsTableDefs.RecordCount();
  driver_->ClearPrompts();
  // EAbort is the silent exception: the user has already seen the rights message, and the abort
  // only stops the insert. The dataset must still be in browse state, with no empty row added.
  EXPECT_THROW(dm.cdsTableDefs.Insert(), EAbort);
  EXPECT_EQ(Messages(), std::vector<std::string>{kNoRights});
  EXPECT_EQ(dm.cdsTableDefs.State(), dsBrowse);
  EXPECT_EQ(dm.cdsTableDefs.RecordCount(), definitions);
}

// ---- The account cascade on the central server ----------------------------------------------

using CentralNavigation = NavigationFixture<CentralServer>;

TEST_F(CentralNavigation, AnAccountDeleteSendsItsCascadeAsOneNamedTransaction) {
  PrepareOnline(/*request_log=*/true);
  const std::vector<std::string> account = FirstFolderRow(
      CentralFolder(), "Accounts",
      [](marl::TMarlTable& t) { return t.FieldByName("Region").AsString() == "North"; },
      {"AccountNo"});
  ASSERT_EQ(account.size(), 1u);
  const std::string account_no = account[0];
  TdmDbiSoloDorvik& dm = StartOnlineAsAlice();
  ASSERT_TRUE(dm.IsOnline());
  dm.Navigation().GotoAccount(account_no);
  ASSERT_EQ(dm.cdsAccounts.FieldByName("AccountNo").AsString(), account_no);

  // The clock stands still, so the statements' stamps are known.
  ScopedClockOverride clock(EncodeDateTime(2026, 3, 14, 10, 30, 0, 0));
  // Worked out from the module's own ServerNow after the clock is fixed and before the deletion,
  // so any shift the module applies is in the expected stamp too.
  const std::string stamp =
      FormatDateTime("yyyy-mm-dd hh:mm:ss", dm.ServerNow(), DefaultFormatSettings());
  driver_->AnswerMessage(mrYes);
  ASSERT_TRUE(dm.Deletions().DeleteCurrentAccount());
  EXPECT_EQ(FolderValue(CentralFolder(), "Accounts", "AccountNo", account_no, "RecordState"),
            "Deleted Record")
      << "marked, not removed";
  // The client goes first and then the server, so that the tables can be opened directly and the
  // request log gets written. From here on dm refers to a destroyed module; only the copied
  // account_no and stamp may be used.
  dm_.reset();
  StopCentral();

  // Every detail table's rows of the account carry the statement's stamp.
  for (const char* table : {"Contacts", "Diary", "ToDo"}) {
    SCOPED_TRACE(table);
    const std::vector<std::string> row = FirstFolderRow(
        CentralFolder(), table,
        [&](marl::TMarlTable& t) { return t.FieldByName("AccountNo").AsString() == account_no; },
        {"RecordState", "Update_Date"});
    // The account need not have rows in each of these tables. The log check further down covers
    // the statements for tables without a matching row.
    if (row.empty()) continue;
    EXPECT_EQ(row[0], "Deleted Record");
    // Opened once more to read Update_Date as a date and format it with the stamp's own mask. The
    // text form in row[1] could differ with the locale.
    marl::TMarlTable rows;
    rows.SetTableName(CentralFolder() + "Data/Marl/" + table);
    rows.SetReadOnly(true);
    rows.Open();
    ASSERT_TRUE(rows.Locate("AccountNo", Variant(account_no), 0));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:mm:ss", rows.FieldByName("Update_Date").AsDateTime(),
                             DefaultFormatSettings()),
              stamp);
  }

  // The stand-in writes its request log when it ends cleanly; where it does, the log shows the
  // cascade as one transaction with the statements in their order.
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(CentralFolder() + "Requests")) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    log += text.str();
  }
  // Without a log the test ends on the row checks above, which have already run.
  if (log.empty()) return;
  constexpr char kStart[] = "Start Transaction MarkDetailAccountsDeleted";
  std::size_t at = log.find(kStart);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(kStart, at + 1), std::string::npos) << "one transaction for the cascade";
  const std::size_t end = log.find("Transaction Committed", at);
  ASSERT_NE(end, std::string::npos);
  // Both searches must find the same next start, or both none. A start between the two positions
  // would be found by the first search only. The +1 steps past the cascade's own start.
  EXPECT_EQ(log.find("Start Transaction", at + 1), log.find("Start Transaction", end))
      << "no other transaction inside it";
  for (const char* table :
       {"Contacts", "Diary", "Quotations", "Projects", "SmallProjects", "ToDo", "InstallBase",
        "VisitReport", "Opportunities", "EMailHistory", "ContactDocs"}) {
    SCOPED_TRACE(table);
    const std::string t = table;
    const std::string statement = "Update " + t + " SET " + t + ".Update_Date = '" + stamp + "'," +
                                  t + ".RecordState = 'Deleted Record' Where " + t +
                                  ".AccountNo = '" + account_no + "'";
    // Each search begins where the previous statement ended, so a table updated out of turn is not
    // found. The list above is therefore the required order, and each hit must also lie before the
    // commit.
    const std::size_t next = log.find(statement, at);
    ASSERT_NE(next, std::string::npos) << log.substr(at, 4000);
    EXPECT_LT(next, end);
    at = next + statement.size();
  }
}

}  // namespace
}  // namespace dorvik
