// The data module's datasets, record rules, checks and cached changes against the real local
// server on a sample folder (and, for the request log, against the central stand-in).
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/core/base/dlg_date_select.h"
#include "client/core/data/connection.h"
#include "client/core/data/dialogs/dlg_relay_login.h"
#include "client/core/data/dialogs/frm_connection_screen.h"
#include "client/core/data/dialogs/frm_re_synchronise.h"
#include "client/core/data/mail_imports.h"
#include "client/core/data/navigation.h"
#include "client/core/data/pending_changes.h"
#include "client/core/testing/server_fixture.h"
#include "engine/include/marl/table.h"
#include "platform/office/mail_store.h"
#include "platform/office/tests/loopback_mail_server.h"
#include "platform/os/files.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

// A table of the program folder read directly (as the server sees it now).
std::optional<std::string> ServerValue(const std::string& folder, const std::string& table,
                                       const std::string& key_field, const std::string& key,
                                       const std::string& field) {
  // The file is read through a table object of its own, past both the client's datasets and the
  // server's connection. A change that still waits in the client's cache is therefore not seen
  // here.
  marl::TMarlTable rows;
  rows.SetTableName(folder + "Data/Marl/" + table);
  rows.SetReadOnly(true);
  rows.Open();
  // No result means that there is no such row, while an empty string means that the row exists and
  // its field is empty. Tests use the difference to show that a refused row never arrived.
  if (!rows.Locate(key_field, Variant(key), 0)) return std::nullopt;
  return rows.FieldByName(field).AsString();
}

// Runs the data module offline against a real local server. StartPersonalSample brings it to a
// connected state with no recorded prompts, and the tests then compare Messages with the texts
// that their own steps caused.
class DataModule : public LocalServer {
 protected:
  // The personal sample installation, started as the program starts it.
  // `prepare` may change the folder's tables before the server opens them.
  TdmDbiSoloDorvik& StartPersonalSample(const std::function<void()>& prepare = {}) {
    // Personal mode with sample data, which MakeFolder has dated around 14 March 2026. The mail
    // tests below choose their dates around the same day.
    MakeFolder(true, true);
    InstallServer();
    if (prepare) prepare();
    SetSetting("StartupOptions", "FirstTimeUse", "0");
    SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.5");
    // Answers with OK each dialog that has no handler queued for it, so the start runs through
    // without a user.
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    TdmDbiSoloDorvik& dm = MakeDataModule();
    dm.DataModuleCreate();
    // EXPECT is used because ASSERT returns without a value on failure and can't be used in a
    // function that returns a reference.
    EXPECT_EQ(dm.ConnectionMode, "Offline");
    EXPECT_TRUE(dm.Connection().RelayClientSocket2.Active());
    // Forgets the prompts of the start, so that Messages begins empty for the test.
    driver_->ClearPrompts();
    return dm;
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& prompt : driver_->Prompts()) {
      // Modal dialogs are left out. What remains are message boxes and plain messages in the order
      // they were shown.
      if (prompt.kind != Kind::Modal) texts.push_back(prompt.text);
    }
    return texts;
  }
};

TEST_F(DataModule, EveryDataSetOfTheCatalogueOpens) {
  TdmDbiSoloDorvik& dm = StartPersonalSample();
  const TDateTime today = Today();
  int opened = 0;
  for (const auto& def : TdmDbiSoloDorvik::Catalogue()) {
    // The catalogue holds pointers to members, so each entry is applied to this module to reach
    // its dataset.
    TRelayClientDataSet& dataset = dm.*def.member;
    SCOPED_TRACE(def.name);
    // Checked before the dataset is opened here: offline, the catalogue's datasets are attached to
    // the local connection, including those that have no text of their own.
    EXPECT_EQ(dataset.Socket(), &dm.Connection().RelayClientSocket2);
    if (def.kind == TdmDbiSoloDorvik::TSourceKind::kNone) {
      EXPECT_TRUE(dataset.SQL().empty());  // each user of it gives it a text
      continue;
    }
    // Fills in the parameters that are still null and keeps values already there. Dates get today,
    // MethodType gets the word its server method expects, and the rest get a sample name, since
    // the aim is to open the dataset and not to find rows.
    for (int i = 0; i < dataset.Params().Count(); ++i) {
      TParam& param = dataset.Params()[i];
      if (param.DataType() == ftDate || param.DataType() == ftDateTime) {
        if (param.IsNull()) param.SetAsDateTime(today);
      } else if (param.IsNull()) {
        // GetAccountRecords takes "All Accounts" with a blank, while the other users of a
        // MethodType parameter take "AllContacts" without one.
        param.SetAsString(
            SameText(param.Name(), "MethodType")
                ? (def.kind == TdmDbiSoloDorvik::TSourceKind::kServerMethod &&
                           def.source == std::string("RelayDataModule.GetAccountRecords")
                       ? "All Accounts"
                       : "AllContacts")
                : "Anna Berg");
      }
    }
    if (std::string(def.name) == "cdsAlwaysOpenLiveQuery") {
      // "Quotes" is no table of the system: each user of the dataset replaces the text first.
      dataset.SetSQL("Select * from Quotations Where 1 = 2");
    }
    // The start may have left the dataset open. Closing it first makes sure that the parameters
    // set above are used for a new fetch.
    dataset.Close();
    dataset.Open();
    EXPECT_TRUE(dataset.Active());
    // An empty result is accepted here, but the field list has to come even without rows.
    EXPECT_GT(dataset.FieldCount(), 0) << "the rows come with their field list";
    ++opened;
  }
  // Counts the catalogue entries that have a source; those of kind kNone were skipped above. A new
  // dataset with a source raises this number.
  EXPECT_EQ(opened, 59);
  EXPECT_TRUE(dm.cdsVisitReport.IsEmpty()) << "opened empty until its window replaces the text";
  EXPECT_GT(dm.cdsVisitReport.FieldCount(), 5);
  // The count is read by position because the expression column has no name given to it. The
  // sample folder holds 50 accounts.
  dm.cdsLiveQuery.SetSQL("Select Count(*) From Accounts");
  dm.cdsLiveQuery.Open();
  EXPECT_EQ(dm.cdsLiveQuery.Fields()[0].AsInteger(), 50);
}

TEST_F(DataModule, ANewAccountTakesItsKeyDefaultsAndStamps) {
  // The two settings together mean minus five hours. They are written before the start so that the
  // data module has them when it stamps the first record.
  SetSetting("RunningOptions", "TimeDiffUnit", "-");
  SetSetting("RunningOptions", "TimeDiffHours", "5");
  TdmDbiSoloDorvik& dm = StartPersonalSample();
  ASSERT_TRUE(dm.cdsAccounts.Active());
  const std::string user = dm.CurrentUserName;
  ASSERT_FALSE(user.empty());

  dm.cdsAccounts.Insert();
  // Taken right after Insert, so that the stamps can be compared with it. The tolerance of 1.0 /
  // 86400 used below is one second expressed in days.
  const TDateTime inserted = Now();
  const std::string account_no = dm.cdsAccounts.FieldByName("AccountNo").AsString();
  // A position of 0 means that the key starts with the user name. What follows it is the insertion
  // time as a number, which the next check parses and compares.
  EXPECT_EQ(account_no.rfind(user, 0), 0u) << account_no;
  EXPECT_NEAR(StrToFloat(account_no.substr(user.size())), inserted, 1.0 / 86400);
  EXPECT_EQ(dm.cdsAccounts.FieldByName("Country").AsString(), "England");
  EXPECT_TRUE(dm.cdsAccounts.FieldByName("MasterAccountYN").AsBoolean());
  EXPECT_FALSE(dm.cdsAccounts.FieldByName("SubsidaryYN").AsBoolean());
  EXPECT_EQ(dm.cdsAccounts.FieldByName("DorvikName").AsString(), user);
  // Five hours are 5.0 / 24, about 0.2083 of a day: a record inserted at 12:00 local time is
  // stamped 07:00.
  EXPECT_NEAR(dm.cdsAccounts.FieldByName("Insert_Date").AsDateTime(), inserted - 5.0 / 24,
              1.0 / 86400)
      << "five hours before the local time";
  // The stamp is the LocalIPAddress setting with the connection mode directly after it and no
  // separator.
  EXPECT_EQ(dm.cdsAccounts.FieldByName("IPLocation").AsString(), "10.0.0.5Offline");
  // The stamp of a single field uses the local time as it is; the five-hour difference applied to
  // Insert_Date is not applied here.
  EXPECT_NEAR(dm.cdsAccounts.FieldByName("AccountNameOU_D").AsDateTime(), inserted, 1.0 / 86400);
  EXPECT_TRUE(dm.NewAccountPending);

  // Without a region the post is refused and nothing reaches the server.
  dm.cdsAccounts.FieldByName("AccountName").SetAsString("Zeta Works");
  // The refusal aborts the post after its message, and the record stays in the insert state. That
  // is what allows the region to be filled in below and the same record to be posted again.
  EXPECT_THROW(dm.cdsAccounts.Post(), EAbort);
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "You have not put in a region for this new Account.\rThe region field "
                            "must be filled in before saving or moving off this record."});
  EXPECT_EQ(dm.cdsAccounts.State(), dsInsert);
  EXPECT_FALSE(ServerValue(Root(), "Accounts", "AccountNo", account_no, "AccountName"));

  // Taken before the successful post, so that the checks can tell one new entry in the list from
  // none or two.
  const int listed = dm.AccountList().RecordCount();
  dm.cdsAccounts.FieldByName("Region").SetAsString("North");
  dm.cdsAccounts.Post();
  EXPECT_EQ(ServerValue(Root(), "Accounts", "AccountNo", account_no, "AccountName"), "Zeta Works");
  EXPECT_EQ(ServerValue(Root(), "Accounts", "AccountNo", account_no, "IPLocation"),
            "10.0.0.5Offline");
  EXPECT_EQ(ServerValue(Root(), "Accounts", "AccountNo", account_no, "MasterAccountNo"), account_no)
      << "a master account is its own master";
  EXPECT_EQ(dm.AccountList().RecordCount(), listed + 1);
  EXPECT_FALSE(dm.NewAccountPending);
  // Posts the same account a second time, now as an edit. The list must recognise the account it
  // already holds, so its count stays at one more than before.
  dm.cdsAccounts.Edit();
  dm.cdsAccounts.FieldByName("City").SetAsString("York");
  dm.cdsAccounts.Post();
  EXPECT_EQ(dm.AccountList().RecordCount(), listed + 1) << "listed once";
  EXPECT_EQ(ServerValue(Root(), "Accounts", "AccountNo", account_no, "City"), "York");
}

TEST_F(DataModule, EditingAContactStampsTheChangedField) {
  TdmDbiSoloDorvik& dm = StartPersonalSample();
  // A changed parameter has no effect on rows already fetched, so the dataset is closed and opened
  // again.
  dm.cdsContacts.Params().ParamByName("MethodType").SetAsString("AllContacts");
  dm.cdsContacts.Close();
  dm.cdsContacts.Open();
  ASSERT_FALSE(dm.cdsContacts.IsEmpty());
  const std::string contact_no = dm.cdsContacts.FieldByName("ContactNo").AsString();
  const std::string first = dm.cdsContacts.FieldByName("FirstName").AsString();
  // Kept from before the edit, to compare with after another field has been changed.
  const std::string first_name_stamp = dm.cdsContacts.FieldByName("FirstNameOU_D").AsString();
  dm.cdsContacts.Edit();
  const TDateTime edited = Now();
  // Update_Date is stamped by Edit itself, before a field has been touched.
  EXPECT_NEAR(dm.cdsContacts.FieldByName("Update_Date").AsDateTime(), edited, 1.0 / 86400);
  dm.cdsContacts.FieldByName("Surname").SetAsString("Quayle");
  // The stamp of the field is written as soon as the field is set and does not wait for Post.
  EXPECT_NEAR(dm.cdsContacts.FieldByName("SurnameOU_D").AsDateTime(), edited, 1.0 / 86400);
  EXPECT_EQ(dm.cdsContacts.FieldByName("FirstNameOU_D").AsString(), first_name_stamp)
      << "an unchanged field keeps its stamp";
  dm.cdsContacts.Post();
  EXPECT_EQ(ServerValue(Root(), "Contacts", "ContactNo", contact_no, "Surname"), "Quayle");
  // The test never sets FullName; it is made again from the first name and the new surname when
  // the record is posted.
  EXPECT_EQ(ServerValue(Root(), "Contacts", "ContactNo", contact_no, "FullName"),
            first + " Quayle");
  EXPECT_FALSE(ServerValue(Root(), "Contacts", "ContactNo", contact_no, "SurnameOU_D")->empty());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(DataModule, ApplyAllSendsInOrderAndStopsAtAFailure) {
  // A to-do number the server already has: a new row under it is refused.
  std::string taken_to_do;
  {
    MakeFolder(true, true);
    // The table object lives in a block of its own, so it is closed before the local server starts
    // and opens the same files. StartPersonalSample sets up the folder again, and the test counts
    // on the number read here still being there.
    marl::TMarlTable to_do;
    to_do.SetTableName(Root() + "Data/Marl/ToDo");
    to_do.Open();
    to_do.First();
    taken_to_do = to_do.FieldByName("ToDoId").AsString();
  }
  ASSERT_FALSE(taken_to_do.empty());
  TdmDbiSoloDorvik& dm = StartPersonalSample();
  // Changes that were not sent at their post (as when the server was away) wait in the cache.
  for (TRelayClientDataSet* d : {&dm.cdsPicklist, &dm.cdsToDo, &dm.cdsDiary}) {
    // Without this handler a post stays in the cache. The other record rules remain in place, so a
    // new diary row still gets its DiaryID on Insert.
    d->AfterPost = nullptr;
    if (!d->Active()) d->Open();
  }
  dm.cdsPicklist.First();
  const std::string picklist_id = dm.cdsPicklist.FieldByName("PicklistID").AsString();
  dm.cdsPicklist.Edit();
  dm.cdsPicklist.FieldByName("Value").SetAsString("Changed value");
  dm.cdsPicklist.Post();
  dm.cdsToDo.Insert();
  // Replaces the key of the new row with one the server already holds, which makes this the one
  // change of the three that the server refuses.
  dm.cdsToDo.FieldByName("ToDoId").SetAsString(taken_to_do);
  dm.cdsToDo.FieldByName("Notes").SetAsString("a second row under a taken number");
  dm.cdsToDo.Post();
  dm.cdsDiary.Insert();
  const std::string diary_id = dm.cdsDiary.FieldByName("DiaryID").AsString();
  dm.cdsDiary.FieldByName("Title").SetAsString("Review");
  dm.cdsDiary.Post();
  ASSERT_TRUE(dm.PendingChanges().AnyUpdatesPending());

  // The order is picklist, to-do, diary. The picklist change is sent, the to-do row is refused,
  // and the diary row is not tried, so two of the three changes are still pending afterwards.
  EXPECT_FALSE(dm.PendingChanges().ApplyAllUpdates());
  std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u) << "the server's reason is shown";
  // Only the start of the message is compared, because the rest is the reason given by the server.
  EXPECT_EQ(messages[0].rfind("[Relay] ", 0), 0u) << messages[0];
  EXPECT_EQ(ServerValue(Root(), "Picklist", "PicklistID", picklist_id, "Value"), "Changed value")
      << "sent before the failure";
  EXPECT_FALSE(dm.cdsPicklist.UpdatesPending());
  EXPECT_TRUE(dm.cdsToDo.UpdatesPending());
  EXPECT_TRUE(dm.cdsDiary.UpdatesPending()) << "after the failure in the order: kept";
  EXPECT_FALSE(ServerValue(Root(), "Diary", "DiaryID", diary_id, "Title"));
  EXPECT_FALSE(std::filesystem::exists(Root() + "Data/LocalData/cdsDiary.sut"))
      << "no briefcase written after a failure";

  // The user closes without sending: the changes go to the briefcase files, each synced before
  // it takes its name and its folder after, and private to the user.
  driver_->ClearPrompts();
  // Queued in advance as the answer to the question that OfferPendingUpdates asks below.
  driver_->AnswerMessage(mrNo);
  const std::string local_data = Root() + "Data/LocalData/";
  std::vector<std::string> synced;
  // The observer gets the path of each sync. The temporary names have a part after the prefix that
  // the test does not know, so they are mapped to fixed texts; an unexpected path is kept as it is
  // and fails the comparison.
  os_testing::SetSyncObserver([&](const std::string& path) {
    synced.push_back(
        path == local_data                                   ? "folder"
        : path.rfind(local_data + ".~cdsDiary.sut.", 0) == 0 ? "cdsDiary.sut before its rename"
        : path.rfind(local_data + ".~cdsToDo.sut.", 0) == 0  ? "cdsToDo.sut before its rename"
                                                             : path);
  });
  EXPECT_FALSE(dm.PendingChanges().OfferPendingUpdates());
  // Taken off at once because the observer writes to a local vector, which must not be used after
  // the test has ended.
  os_testing::SetSyncObserver(nullptr);
  EXPECT_EQ(driver_->Prompts()[0].kind, Kind::MessageBox);
  for (const char* file : {"cdsDiary.sut", "cdsToDo.sut"}) {
    ASSERT_TRUE(std::filesystem::exists(local_data + file)) << file;
    // Exactly read and write for the owner is expected. A bit for the group or for others would
    // make the comparison fail.
    EXPECT_EQ(
        std::filesystem::status(local_data + file).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << file;
  }
  // Sorting drops the sequence and leaves the set of syncs: two files and the folder twice. That a
  // file was synced before its rename is seen from the temporary name it still had.
  std::sort(synced.begin(), synced.end());
  EXPECT_EQ(synced,
            (std::vector<std::string>{"cdsDiary.sut before its rename",
                                      "cdsToDo.sut before its rename", "folder", "folder"}));
  // Ends the client, and with it the local server. The wait is needed because the tables are
  // opened directly below and the next start must bring up a server of its own.
  dm_.reset();
  ASSERT_TRUE(WaitUntil([this] { return !ServerRunning(); }));

  // The conflicting row goes; the next start reads the changes back and sends them.
  {
    marl::TMarlTable to_do;
    to_do.SetTableName(Root() + "Data/Marl/ToDo");
    to_do.Open();
    ASSERT_TRUE(to_do.Locate("ToDoId", Variant(taken_to_do), 0));
    // Frees the number, so the to-do row waiting in the briefcase can be inserted under it at the
    // next attempt.
    to_do.Delete();
  }
  // Two more files the next start cannot read: a damaged one, and one cut short.
  std::ofstream(local_data + "cdsPicklist.sut", std::ios::binary) << "damaged";
  {
    std::ifstream whole(local_data + "cdsToDo.sut", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    // Half of a valid file has a correct beginning and no end, which is a different failure from
    // the file above that is wrong from its first byte.
    std::ofstream(local_data + "cdsCompetitors.sut", std::ios::binary)
        << bytes.substr(0, bytes.size() / 2);
  }
  // The old driver is destroyed before the new one is made. With a single assignment the new
  // driver would be built first and the old one destroyed after it.
  driver_ = nullptr;
  driver_ = std::make_unique<ScriptedUiDriver>();
  driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
  TdmDbiSoloDorvik& again = MakeDataModule();
  again.DataModuleCreate();
  // They are kept aside, and the user is told which changes were not read and where they are.
  EXPECT_EQ(Messages(),
            std::vector<std::string>{
                "The changes kept from an earlier session could not be read for these lists and "
                "were not sent; their files were kept as they are:\rcdsCompetitors: " +
                local_data + "cdsCompetitors.sut.unread\rcdsPicklist: " + local_data +
                "cdsPicklist.sut.unread"});
  // The unreadable files have given up their original names, so a later start does not try to read
  // them again.
  EXPECT_FALSE(std::filesystem::exists(local_data + "cdsPicklist.sut"));
  EXPECT_FALSE(std::filesystem::exists(local_data + "cdsCompetitors.sut"));
  std::ifstream aside(local_data + "cdsPicklist.sut.unread");
  std::string aside_text;
  aside >> aside_text;
  EXPECT_EQ(aside_text, "damaged");
  // The two are the diary row and the to-do row. The picklist change had already been sent, and
  // the damaged files add nothing to the count.
  EXPECT_EQ(again.PendingChanges().KeptChangeCount(), 2);
  EXPECT_TRUE(again.PendingChanges().AnyUpdatesPending());
  // Both rows are accepted now that the number is free, and the checks after it look them up in
  // the server's tables.
  EXPECT_TRUE(again.PendingChanges().ApplyAllUpdates());
  EXPECT_EQ(again.PendingChanges().KeptChangeCount(), 0);
  EXPECT_FALSE(again.PendingChanges().AnyUpdatesPending());
  EXPECT_EQ(ServerValue(Root(), "Diary", "DiaryID", diary_id, "Title"), "Review");
  EXPECT_EQ(ServerValue(Root(), "ToDo", "ToDoId", taken_to_do, "Notes"),
            "a second row under a taken number");
}

TEST_F(DataModule, ChecksBeforeNewRowsEditsAndPosts) {
  TdmDbiSoloDorvik& dm = StartPersonalSample();
  // Runs an action that must be refused. It clears the earlier prompts, expects the abort, and
  // compares the whole list of messages, so a second message would fail the check as well.
  auto refused = [&](const std::function<void()>& action, const std::string& message) {
    driver_->ClearPrompts();
    EXPECT_THROW(action(), EAbort);
    EXPECT_EQ(Messages(), std::vector<std::string>{message});
  };

  // A contact needs an account: with none, the message and an empty row.
  ASSERT_TRUE(dm.cdsAccounts.IsEmpty());
  dm.cdsContacts.Params().ParamByName("MethodType").SetAsString("AllContacts");
  dm.cdsContacts.Close();
  dm.cdsContacts.Open();
  // This insert is not aborted, unlike the refusals below. It shows its message and leaves an open
  // record without a key, which the test then cancels.
  dm.cdsContacts.Insert();
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "You can not create a Contact without an Account to link it "
                            "to\rYou must select or create a new Account before creating a new "
                            "Contact"});
  EXPECT_EQ(dm.cdsContacts.State(), dsInsert);
  EXPECT_TRUE(dm.cdsContacts.FieldByName("ContactNo").IsNull());
  dm.cdsContacts.Cancel();

  // Employees: both names are asked for; without a surname the row is not saved, with a surname
  // alone it is, after the message; the full name is the two joined by a blank.
  if (!dm.cdsEmployees.Active()) dm.cdsEmployees.Open();
  dm.cdsEmployees.Insert();
  dm.cdsEmployees.FieldByName("FirstName").SetAsString("Nell");
  refused([&] { dm.cdsEmployees.Post(); },
          "You must enter both a first and last name for this employee");
  EXPECT_EQ(dm.cdsEmployees.State(), dsInsert);
  // The first name is emptied and a surname given on the same record that was refused. The same
  // message comes, but this time the record is saved.
  dm.cdsEmployees.FieldByName("FirstName").SetAsString("");
  dm.cdsEmployees.FieldByName("Surname").SetAsString("Gwynne");
  driver_->ClearPrompts();
  dm.cdsEmployees.Post();
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "You must enter both a first and last name for this employee"});
  EXPECT_EQ(dm.cdsEmployees.State(), dsBrowse);
  // The two names are joined with a blank even when the first is empty, so the full name begins
  // with one.
  EXPECT_EQ(dm.cdsEmployees.FieldByName("FullName").AsString(), " Gwynne");
  dm.cdsEmployees.Insert();
  dm.cdsEmployees.FieldByName("FirstName").SetAsString("Nell");
  dm.cdsEmployees.FieldByName("Surname").SetAsString("Gwyn");
  driver_->ClearPrompts();
  dm.cdsEmployees.Post();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(dm.cdsEmployees.FieldByName("FullName").AsString(), "Nell Gwyn");

  // A diary title that is a field's name gets a blank; others stay as they are.
  if (!dm.cdsDiary.Active()) dm.cdsDiary.Open();
  struct Title {
    const char* typed;
    const char* saved;
  };
  // The comparison with field names minds the case: "Title" and "Notes" get a blank at the end,
  // while "title" stays as typed.
  for (const Title& t : {Title{"Title", "Title "}, Title{"Notes", "Notes "},
                         Title{"title", "title"}, Title{"Lunch", "Lunch"}}) {
    dm.cdsDiary.Insert();
    dm.cdsDiary.FieldByName("Title").SetAsString(t.typed);
    dm.cdsDiary.Post();
    EXPECT_EQ(dm.cdsDiary.FieldByName("Title").AsString(), t.saved);
    EXPECT_FALSE(dm.DiaryEditPosted);
  }
  // An edit that changes nothing is enough to set DiaryEditPosted. The posts of new rows in the
  // loop above left it false.
  dm.cdsDiary.Edit();
  dm.cdsDiary.Post();
  EXPECT_TRUE(dm.DiaryEditPosted);
  EXPECT_EQ(dm.cdsDiary.FieldByName("DiaryID").AsString().find(','), std::string::npos);

  // Project activities need both completion values or neither.
  dm.cdsProjectActivities.Params().ParamByName("sProjectID").SetAsString("none");
  dm.cdsProjectActivities.Close();
  dm.cdsProjectActivities.Open();
  dm.cdsProjectActivities.Insert();
  dm.cdsProjectActivities.FieldByName("CompletedOn").SetAsDateTime(Today());
  refused([&] { dm.cdsProjectActivities.Post(); },
          "You have not selected a contact for the Completed By field\rBoth Completed By and "
          "Completed On fields must have values");
  // The refused post left the record open for input, so the same row is changed to the opposite
  // case: a person without a date.
  dm.cdsProjectActivities.FieldByName("CompletedOn").Clear();
  dm.cdsProjectActivities.FieldByName("CompletedBy").SetAsString("Ann");
  refused([&] { dm.cdsProjectActivities.Post(); },
          "You have not selected a Date for the Completed On field\rBoth Completed By and "
          "Completed On fields must have values");
  dm.cdsProjectActivities.FieldByName("CompletedOn").SetAsDateTime(Today());
  dm.cdsProjectActivities.Post();
  // The Completed flag is not set by the test. It follows from both completion values being there
  // when the row is posted.
  EXPECT_TRUE(dm.cdsProjectActivities.FieldByName("Completed").AsBoolean());

  // A quotation needs its number and its account.
  dm.cdsQuotations.Params().ParamByName("sAccountNo").SetAsString("none");
  dm.cdsQuotations.Close();
  dm.cdsQuotations.Open();
  dm.cdsQuotations.Insert();
  // A new quotation already carries the pending number, so the first refused post is about the
  // missing account and not about the number.
  EXPECT_EQ(dm.cdsQuotations.FieldByName("QuoteNo").AsString(), dm.PendingQuoteNumber);
  refused([&] { dm.cdsQuotations.Post(); }, "You have not selected an Account for this Quote");
  // Now both the number and the account are missing, and the message is about the number, so the
  // number is checked first.
  dm.cdsQuotations.FieldByName("QuoteNo").SetAsString("");
  refused([&] { dm.cdsQuotations.Post(); },
          "You must put in a Quote number before saving this Quotation");
  // Neither attempt saved the record, so it has to be cancelled before the test goes on.
  dm.cdsQuotations.Cancel();

  // Personal mode has every right: products may change.
  if (!dm.cdsProducts.Active()) dm.cdsProducts.Open();
  dm.cdsProducts.First();
  driver_->ClearPrompts();
  dm.cdsProducts.Edit();
  EXPECT_EQ(dm.cdsProducts.State(), dsEdit);
  dm.cdsProducts.Cancel();
  EXPECT_TRUE(Messages().empty());
}

TEST_F(DataModule, OfflineWithoutRightsMasterDataStaysAsItIs) {
  // The folder has sample data but no personal mode. Personal mode would give every right and
  // nothing below would be refused.
  MakeFolder(false, true);
  InstallServer();
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  SetSetting("RunningOptions", "UserName", "Maria Lind");
  SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.9");
  TdmDbiSoloDorvik& dm = StartOfflineFromConnectionScreen();
  ASSERT_EQ(dm.ConnectionMode, "Offline");
  // The refusals below depend on this value, so the test stops here if the start gave the user
  // some rights after all.
  ASSERT_EQ(dm.GetAccessRights(), "NoRightsSetup");
  constexpr char kNoRights[] =
      "You are not connected to the Server or you do not have rights to add records to this "
      "table\rYou need to either connect to the Server or arrange to change your access rights";
  constexpr char kOffline[] = "You can not make changes to the Price List while Offline";
  // One refused action with the message it must give. The name goes into the trace, so a failure
  // in the shared loop can be assigned to its row.
  struct Case {
    const char* name;
    std::function<void()> action;
    std::string message;
  };
  // The datasets are opened and placed on a record, so that the edits below have something to be
  // refused on.
  for (TRelayClientDataSet* d :
       {&dm.cdsProducts, &dm.cdsCurrency, &dm.cdsEmployees, &dm.cdsProductGroups}) {
    if (!d->Active()) d->Open();
    d->First();
  }
  // The order of the checks shows in the first two rows: a new product is refused for being
  // offline, an edited one for the missing rights, although both reasons hold in both cases.
  const Case cases[] = {
      {"new product: offline first", [&] { dm.cdsProducts.Insert(); }, kOffline},
      {"product edit: rights first", [&] { dm.cdsProducts.Edit(); }, kNoRights},
      {"new currency", [&] { dm.cdsCurrency.Insert(); }, kNoRights},
      {"currency edit", [&] { dm.cdsCurrency.Edit(); }, kNoRights},
      {"new employee", [&] { dm.cdsEmployees.Insert(); }, kNoRights},
      {"employee edit", [&] { dm.cdsEmployees.Edit(); }, kNoRights},
      {"new product group", [&] { dm.cdsProductGroups.Insert(); }, kNoRights},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_->ClearPrompts();
    EXPECT_THROW(c.action(), EAbort);
    // Comparing the whole list also shows that the two checks do not both report; the first one
    // that fails ends the action.
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
  }
  EXPECT_EQ(dm.cdsProducts.State(), dsBrowse);
  EXPECT_EQ(dm.cdsCurrency.State(), dsBrowse);
}

TEST_F(DataModule, LocalCopiesSynchronisationAndTheAccountList) {
  TdmDbiSoloDorvik& dm = StartPersonalSample();

  // The saved list of users carries no passwords.
  dm.SaveAllUsersFile();
  // A separate dataset that reads the saved file by itself, so the result does not depend on what
  // the data module has in memory.
  TRelayClientDataSet saved;
  saved.LoadFromFile(Root() + "Data/LocalData/AllUsers.cds");
  EXPECT_GE(saved.RecordCount(), 1);
  EXPECT_NE(saved.FindField("UserName"), nullptr);
  // A null pointer means that the column is missing from the file altogether, not that it was
  // saved with blank values.
  EXPECT_EQ(saved.FindField("Password"), nullptr);

  // A user the server does not know leaves the local copy as it was.
  ASSERT_TRUE(dm.tblUsers.Active());
  dm.tblUsers.First();
  const std::string local_user = dm.tblUsers.FieldByName("UserName").AsString();
  const int local_rows = dm.tblUsers.RecordCount();
  const std::string user = dm.CurrentUserName;
  // The name is exchanged just for this call and put back right after it, because the later steps
  // run under the real user.
  dm.CurrentUserName = "Nobody Known";
  dm.RefreshLocalUser();
  dm.CurrentUserName = user;
  // The number of rows and the name are both compared, so neither a removed nor a replaced local
  // user would go unnoticed.
  EXPECT_EQ(dm.tblUsers.RecordCount(), local_rows);
  dm.tblUsers.First();
  EXPECT_EQ(dm.tblUsers.FieldByName("UserName").AsString(), local_user);

  // The synchronisation program is not there: the user is told, the client goes on.
  driver_->ClearPrompts();
  // Answers the question whether to go on. The second message then comes from the failed start of
  // the program.
  driver_->AnswerMessage(mrYes);
  EXPECT_FALSE(dm.PendingChanges().StartSynchroniser());
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "Dorvik will now be shut down while the Synchronise program is running\rAre you "
                "sure you want to continue ?",
                "A problem occured while running the synchronization program\rPlease contact "
                "technical support for furthur information"}));
  // The announced shut-down did not happen: the client does not ask to end when the other program
  // could not be started.
  EXPECT_EQ(terminations_, 0);

  // A deleted account leaves the read-only account list, which sends nothing.
  ASSERT_TRUE(dm.AccountList().Active());
  ASSERT_FALSE(dm.AccountList().IsEmpty());
  dm.AccountList().First();
  const std::string account_no = dm.AccountList().FieldByName("AccountNo").AsString();
  const int listed = dm.AccountList().RecordCount();
  // The number and the event are set off by hand, without deleting an account. This runs just the
  // part that follows a deletion, which is to take the entry out of the list.
  dm.DeletingAccountNo = account_no;
  dm.cdsAccounts.AfterDelete(dm.cdsAccounts);
  EXPECT_EQ(dm.AccountList().RecordCount(), listed - 1);
  EXPECT_FALSE(dm.AccountList().Locate("AccountNo", Variant(account_no), 0));
  EXPECT_FALSE(dm.AccountList().UpdatesPending());
  // The list is back in its read-only mode after the entry was removed, and the check before it
  // shows that the removal was not recorded as a change to send.
  EXPECT_EQ(dm.AccountList().EditMode, emReadOnly);
  EXPECT_TRUE(ServerValue(Root(), "Accounts", "AccountNo", account_no, "AccountName"))
      << "the account itself is not the list's to delete";
}

class CentralDataModule : public CentralServer {
 protected:
  // The client online as ALICE after `prepare` (when given) has filled the servers' folders;
  // with `request_log` the stand-in keeps its request log.
  TdmDbiSoloDorvik& StartOnline(const std::function<void()>& prepare, bool request_log = false) {
    MakeFolder(false, false);
    InstallServer();
    SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.5");
    SetSetting("StartupOptions", "FirstTimeUse", "0");
    StartCentral({{"ALICE", "wonderland", "Alice", "Archer", false, true, true, true, {"North"}}},
                 request_log);
    // Called when both folders exist and before the data module is made, so the client meets the
    // changed tables from its first access on.
    if (prepare) prepare();
    InstallRelayLoginDialog();
    // The handlers are queued in the order the dialogs appear: the connection screen, then the
    // login. The default handler set after them takes the rest.
    driver_->OnModal([](TForm& form) {
      auto& screen = dynamic_cast<TfrmConnectionScreen&>(form);
      screen.rdoUpdateMode->setChecked(true);
      screen.cmdOk->click();
    });
    driver_->OnModal([](TForm& form) {
      auto& dialog = dynamic_cast<TdlgRelayLogin&>(form);
      dialog.txtUserName->setText("ALICE");
      dialog.txtPassword->setText("wonderland");
      dialog.cmdOK->click();
    });
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    TdmDbiSoloDorvik& dm = MakeDataModule();
    dm.DataModuleCreate();
    // A failure is recorded but does not stop the caller, since this function returns a reference.
    // The tests therefore assert IsOnline again themselves.
    EXPECT_TRUE(dm.IsOnline());
    driver_->ClearPrompts();
    return dm;
  }
  void TearDown() override {
    // The default login dialog is shared by all sockets of the process and is cleared so that it
    // does not reach the next test.
    TRelayClientSocket::SetDefaultLoginDialog(nullptr);
    CentralServer::TearDown();
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& prompt : driver_->Prompts()) {
      if (prompt.kind != Kind::Modal) texts.push_back(prompt.text);
    }
    return texts;
  }
};

TEST_F(CentralDataModule, AnEditReachesTheServerAsAnUpdateKeyedByThePrimeField) {
  TdmDbiSoloDorvik& dm = StartOnline({}, /*request_log=*/true);
  ASSERT_TRUE(dm.IsOnline());
  dm.cdsContacts.Params().ParamByName("MethodType").SetAsString("AllContacts");
  dm.cdsContacts.Close();
  dm.cdsContacts.Open();
  ASSERT_FALSE(dm.cdsContacts.IsEmpty());
  const std::string contact_no = dm.cdsContacts.FieldByName("ContactNo").AsString();
  dm.cdsContacts.Edit();
  dm.cdsContacts.FieldByName("JobTitle").SetAsString("Chief Buyer");
  dm.cdsContacts.Post();
  // The test has not asked for the changes to be applied. The post alone sent them, and the value
  // can be read from the central table.
  EXPECT_EQ(ServerValue(CentralFolder(), "Contacts", "ContactNo", contact_no, "JobTitle"),
            "Chief Buyer");
  TRelayClientSocket::SetDefaultLoginDialog(nullptr);
  // The client goes before the server is stopped. A client still connected would notice the loss
  // and switch to the local server. With both ended, the request log can be read.
  dm_.reset();
  StopCentral();

  std::string log;
  // The directory gives its files in no fixed order, so their texts are joined and the search
  // starts from the mark of this dataset's transaction.
  for (const auto& entry : std::filesystem::directory_iterator(CentralFolder() + "Requests")) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    log += text.str();
  }
  const std::size_t begin = log.find("Start Transaction cdsContacts");
  ASSERT_NE(begin, std::string::npos) << log;
  // Searching from the start of the transaction keeps an earlier statement on the same table from
  // being taken for this one.
  const std::size_t update = log.find("UPDATE Contacts SET ", begin);
  ASSERT_NE(update, std::string::npos) << log.substr(begin);
  // Cuts out one line, from the start of the statement to the next newline, so the checks below
  // can't match text of a neighbouring statement.
  const std::string statement = log.substr(update, log.find('\n', update) - update);
  EXPECT_NE(statement.find(" WHERE ContactNo = :"), std::string::npos) << statement;
  EXPECT_NE(statement.find("JobTitle = :"), std::string::npos) << statement;
  // The stamp of the changed field travels in the same statement as the field itself.
  EXPECT_NE(statement.find("JobTitleOU_D = :"), std::string::npos) << statement;
  EXPECT_EQ(statement.find("Surname = :"), std::string::npos) << "only the changed columns";
  // Searched from the statement onwards, so the commit found comes after the update and not before
  // it.
  EXPECT_NE(log.find("Transaction Committed", update), std::string::npos);
}

TEST_F(DataModule, ImportLookUpsAndAnAccountsRowsTakenOutOfTheClientOnly) {
  TdmDbiSoloDorvik& dm = StartPersonalSample();
  dm.cdsLiveQuery.Close();
  // The join makes sure that the address belongs to a contact whose account exists, since the test
  // uses the account's number and name as well.
  dm.cdsLiveQuery.SetSQL(
      "Select C.EMail, C.AccountNo, A.AccountName From Contacts C JOIN Accounts A On "
      "C.AccountNo = A.AccountNo Where C.EMail <> ''");
  dm.cdsLiveQuery.Open();
  ASSERT_FALSE(dm.cdsLiveQuery.IsEmpty());
  const std::string email = dm.cdsLiveQuery.FieldByName("EMail").AsString();
  const std::string account_no = dm.cdsLiveQuery.FieldByName("AccountNo").AsString();
  const std::string account_name = dm.cdsLiveQuery.FieldByName("AccountName").AsString();
  // Several contacts may share the address, so they are counted here. The look-up below reports
  // one entry for each contact, not one for each address.
  int with_email = 0;
  for (dm.cdsLiveQuery.First(); !dm.cdsLiveQuery.Eof(); dm.cdsLiveQuery.Next()) {
    if (dm.cdsLiveQuery.FieldByName("EMail").AsString() == email) ++with_email;
  }

  // Account names are matched without regard to case.
  EXPECT_TRUE(dm.MailImports().AccountNameExists(account_name));
  EXPECT_TRUE(dm.MailImports().AccountNameExists(AnsiLowerCase(account_name)));
  EXPECT_FALSE(dm.MailImports().AccountNameExists("No Such Account Ltd"));
  // The quotes must reach the query as part of the name. The answer is simply that there is no
  // such account, and the check for messages further down shows that no error was reported.
  EXPECT_FALSE(dm.MailImports().AccountNameExists("O'Brien's"));

  // Addresses: one entry per contact found; quotes in an address stay text.
  EXPECT_EQ(dm.MailImports().FindContactsForAddresses(
                {email, "nobody@example.com", "o'neil@example.com"}),
            with_email);
  EXPECT_EQ(dm.MailImports().FindContactsForAddresses({"nobody@example.com"}), 0);
  EXPECT_TRUE(Messages().empty());

  // The account's contacts leave the client dataset; nothing is sent or left to send.
  dm.Navigation().OpenContactsOfAccount(account_no);
  ASSERT_FALSE(dm.cdsContacts.IsEmpty());
  const std::string contact_no = dm.cdsContacts.FieldByName("ContactNo").AsString();
  // The state is read before the rows are taken out and compared after, so a mark set on the
  // server's row would be noticed as well as a missing row.
  const std::optional<std::string> state =
      ServerValue(Root(), "Contacts", "ContactNo", contact_no, "RecordState");
  dm.DeleteRowsOfAccount(account_no, dm.cdsContacts);
  EXPECT_TRUE(dm.cdsContacts.IsEmpty());
  EXPECT_FALSE(dm.cdsContacts.UpdatesPending());
  EXPECT_EQ(ServerValue(Root(), "Contacts", "ContactNo", contact_no, "RecordState"), state);
  // Opens the same contacts again from the server, which shows that they had left the client's
  // copy alone.
  dm.Navigation().OpenContactsOfAccount(account_no);
  EXPECT_EQ(dm.cdsContacts.FieldByName("ContactNo").AsString(), contact_no)
      << "fetched again, the contact is there";

  // Unsent changes in the dataset keep its rows where they are; without them the rows go.
  TRelayClientDataSet rows;
  // A dataset built in memory without a server. In cached mode the three appended rows count as
  // three unsent changes.
  rows.FieldDefs().Add("AccountNo", ftString, 20);
  rows.CreateDataSet();
  rows.EditMode = emCached;
  for (const char* no : {"A1", "B2", "A1"}) rows.AppendRecord({Variant(no)});
  ASSERT_TRUE(rows.UpdatesPending());
  // With changes waiting, the call leaves all three rows and their change records alone, including
  // the two rows of the account.
  dm.DeleteRowsOfAccount("A1", rows);
  EXPECT_EQ(rows.RecordCount(), 3);
  EXPECT_EQ(rows.ChangeCount(), 3);
  // Makes the rows part of the base data, so nothing is waiting any more. The same call now
  // removes the two rows of A1 and leaves the one of B2.
  rows.MergeChangeLog();
  dm.DeleteRowsOfAccount("A1", rows);
  EXPECT_EQ(rows.RecordCount(), 1);
  EXPECT_FALSE(rows.UpdatesPending());
  // The removal must not be recorded as a change to send, yet the dataset has to be in its former
  // cached mode afterwards.
  EXPECT_EQ(rows.EditMode, emCached);
}

TEST_F(DataModule, CopyingAFolderKeepsFilesAlreadyThere) {
  namespace fs = std::filesystem;
  const fs::path source = fs::path(Root()) / "copy-from";
  const fs::path destination = fs::path(Root()) / "copy-to";
  // The subfolder is there to show, in the last check, that the copy does not go into folders or
  // create them.
  fs::create_directories(source / "sub");
  fs::create_directories(destination);
  // The stream is a temporary, so the file is written and closed when the statement ends and can
  // be copied right after.
  auto write = [](const fs::path& file, const std::string& text) { std::ofstream(file) << text; };
  auto read = [](const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  write(source / "Accounts.DAT", "new");
  write(source / "Notes", "notes");
  write(destination / "Accounts.DAT", "old");
  // Called twice to reach the numbering. The first run finds Accounts.DAT taken and writes
  // "Accounts - Copy.DAT"; the second finds both taken and writes "Accounts - Copy (2).DAT". The
  // added text goes before the extension.
  TdmDbiSoloDorvik::CopyFolderFiles(source.string(), destination.string());
  TdmDbiSoloDorvik::CopyFolderFiles(source.string(), destination.string());
  EXPECT_EQ(read(destination / "Accounts.DAT"), "old");
  EXPECT_EQ(read(destination / "Accounts - Copy.DAT"), "new");
  EXPECT_EQ(read(destination / "Accounts - Copy (2).DAT"), "new");
  // Nothing was in the way of this file in the first run, so it kept its name, and the second run
  // made the first copy of it.
  EXPECT_EQ(read(destination / "Notes"), "notes");
  EXPECT_EQ(read(destination / "Notes - Copy"), "notes");
  EXPECT_FALSE(fs::exists(destination / "sub")) << "files only";
}

// Empties a table of the program folder (read directly): the e-mail tests begin from a history
// without the sample's e-mails.
void EmptyFolderTable(const std::string& folder, const std::string& table) {
  // Meant for the `prepare` step of StartPersonalSample, when the folder has been made and no
  // server has opened its tables yet.
  marl::TMarlTable rows;
  rows.SetTableName(folder + "Data/Marl/" + table);
  rows.EmptyTable();
}

// The rows of a table of the program folder (read directly) whose `key_field` is `key`, each as
// the given fields joined by "|".
std::vector<std::string> TableRows(const std::string& folder, const std::string& table,
                                   const std::vector<std::string>& fields,
                                   const std::string& key_field = {}, const std::string& key = {}) {
  // Opened anew on each call, so that a test sees the table as it is at that moment. Without a key
  // field all rows are returned, in the order of the table.
  marl::TMarlTable rows;
  rows.SetTableName(folder + "Data/Marl/" + table);
  rows.SetReadOnly(true);
  rows.Open();
  std::vector<std::string> result;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    // Compares the text exactly, with regard to case. The address book test relies on this to look
    // for an account name in upper case only.
    if (!key_field.empty() && rows.FieldByName(key_field).AsString() != key) continue;
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) row += "|";
      row += rows.FieldByName(fields[i]).AsString();
    }
    result.push_back(row);
  }
  return result;
}

// An RFC 5322 date of a local time (its zone written as the offset this machine has then).
std::string MailDate(TDateTime local) {
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(local, year, month, day, hour, minute, second, msec);
  std::tm parts{};
  // The C structure counts years from 1900 and months from 0, so March 2026 becomes 126 and 2. The
  // milliseconds are dropped, since the mail date has none.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // A negative value lets mktime find out whether summer time was in force on that day, so the
  // result is right for dates on either side of a change.
  parts.tm_isdst = -1;
  std::time_t seconds = std::mktime(&parts);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  // The text is in UTC with a zone of +0000. On a machine one hour ahead of UTC, midnight on 14
  // March is written as 13 March 23:00:00, and a reader that converts it back gets the local time
  // again.
  std::strftime(text, sizeof text, "%d %b %Y %H:%M:%S +0000", &utc);
  return text;
}

TEST_F(DataModule, AddressBookContactsBecomeAccountsWithTheirContacts) {
  TdmDbiSoloDorvik& dm = StartPersonalSample();
  const std::string book = Root() + "Contacts";
  SetSetting("EMailClient", "ContactsFolder", book);
  dm.AccountList().First();
  // The name of an account from the sample, used below as the company of a contact that must not
  // be imported a second time.
  const std::string existing = dm.AccountList().FieldByName("AccountName").AsString();
  ASSERT_FALSE(existing.empty());

  // An empty address book.
  std::filesystem::create_directories(book);
  dm.MailImports().ImportOutlookContacts("Region");
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"There were no Contacts found in your version of Outlook"});

  office::TMailContact full;
  full.CompanyName = "Harbour Lights Ltd";
  // Four lines on purpose. The account has three address fields, so the expected row ends its
  // street address with "East Wing" and the fourth line does not appear.
  full.BusinessAddress = "Unit 4\n12 Quay Street\nEast Wing\nBack Door";
  full.BusinessAddressCity = "Whitby";
  full.BusinessAddressState = "North Yorkshire";
  full.BusinessAddressPostalCode = "YO21 3PU";
  full.BusinessAddressCountry = "England";
  full.BusinessTelephoneNumber = "01947 600000";
  full.BusinessFaxNumber = "01947 600001";
  full.BusinessHomePage = "https://harbour.example";
  full.Title = "Mrs";
  full.FirstName = "Hattie";
  full.LastName = "Quayle";
  full.JobTitle = "Buyer";
  full.Email1Address = "hattie@harbour.example";
  full.HomeTelephoneNumber = "01947 700000";
  office::WriteContact(book, "1.vcf", full);
  // A copy of the complete contact that lacks the company. The single contact expected for the new
  // account shows that this one was not added to it.
  office::TMailContact no_company = full;
  no_company.CompanyName.clear();
  office::WriteContact(book, "2.vcf", no_company);
  // Has a company of its own but no first name. The check further down expects that no account was
  // made for it either.
  office::TMailContact no_first_name = full;
  no_first_name.CompanyName = "Nameless Trading";
  no_first_name.FirstName.clear();
  office::WriteContact(book, "3.vcf", no_first_name);
  office::TMailContact known = full;
  // Written in upper case, so that it matches the existing account only when the case is
  // disregarded.
  known.CompanyName = AnsiUpperCase(existing);
  office::WriteContact(book, "4.vcf", known);
  // Counted before the import instead of assuming one row, since the check afterwards is that the
  // number has not changed.
  const std::size_t existing_rows =
      TableRows(Root(), "Accounts", {"AccountNo"}, "AccountName", existing).size();

  driver_->ClearPrompts();
  dm.Navigation().OpenContactsOfAccount(dm.cdsAccounts.FieldByName("AccountNo").AsString());
  // Remembered because the import adds a record to the same dataset and has to come back to this
  // account at the end.
  const std::string current = dm.cdsAccounts.FieldByName("AccountNo").AsString();
  dm.MailImports().ImportOutlookContacts("Region");
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Outlooks Contact details have been sucessfully imported to Dorvik"});
  std::vector<std::string> accounts =
      TableRows(Root(), "Accounts",
                {"AccountNo", "Address1", "Address2", "Address3", "City", "County", "Postcode",
                 "Country", "SwitchBoard", "Fax", "WebAddress", "Region"},
                "AccountName", "Harbour Lights Ltd");
  ASSERT_EQ(accounts.size(), 1u);
  // The key contains the insertion time and is not known in advance, so it is taken from the row,
  // up to the first separator, and the rest of the row is compared as a whole.
  const std::string account_no = accounts[0].substr(0, accounts[0].find('|'));
  EXPECT_EQ(accounts[0].substr(account_no.size()),
            "|Unit 4|12 Quay Street|East Wing|Whitby|North Yorkshire|YO21 3PU|England|01947 "
            "600000|01947 600001|https://harbour.example|Region");
  EXPECT_EQ(account_no.rfind(dm.CurrentUserName, 0), 0u) << "the new-record key";
  // The contact gets its own telephone number as well as the switchboard and fax numbers of the
  // company, which are stored with the account too.
  EXPECT_EQ(TableRows(Root(), "Contacts",
                      {"Salutation", "FirstName", "Surname", "JobTitle", "EMail", "Home",
                       "SwitchBoard", "Fax"},
                      "AccountNo", account_no),
            std::vector<std::string>{"Mrs|Hattie|Quayle|Buyer|hattie@harbour.example|01947 "
                                     "700000|01947 600000|01947 600001"});
  EXPECT_TRUE(
      TableRows(Root(), "Accounts", {"AccountNo"}, "AccountName", "Nameless Trading").empty());
  EXPECT_EQ(TableRows(Root(), "Accounts", {"AccountNo"}, "AccountName", existing).size(),
            existing_rows)
      << "a company already there, in any case, is skipped with its contact";
  EXPECT_TRUE(
      TableRows(Root(), "Accounts", {"AccountNo"}, "AccountName", AnsiUpperCase(existing)).empty());
  EXPECT_EQ(dm.cdsAccounts.FieldByName("AccountNo").AsString(), current)
      << "the account that was current is shown again";
  // The imported rows were sent during the import, and none of them is left waiting in the cache.
  EXPECT_FALSE(dm.PendingChanges().AnyUpdatesPending());

  // A second import finds the company it made.
  driver_->ClearPrompts();
  // The address book is unchanged. The company now exists through the first import, so its contact
  // is skipped like the one of the sample account.
  dm.MailImports().ImportOutlookContacts("Region");
  EXPECT_EQ(
      TableRows(Root(), "Accounts", {"AccountNo"}, "AccountName", "Harbour Lights Ltd").size(), 1u);

  // An address book that cannot be read ends the import with its error.
  SetSetting("EMailClient", "ContactsFolder", Root() + "NoSuchFolder");
  // The error goes through to the caller. This is not the same case as the empty address book
  // above, which ends with a message.
  EXPECT_THROW(dm.MailImports().ImportOutlookContacts("Region"), std::exception);
}

TEST_F(DataModule, InboxMessagesFromKnownContactsBecomeIncomingEMails) {
  // The history is emptied before the server opens the table, so the rows found later with the
  // status "Incoming" are those of this test.
  TdmDbiSoloDorvik& dm = StartPersonalSample([this] { EmptyFolderTable(Root(), "EMailHistory"); });
  dm.cdsLiveQuery.Close();
  dm.cdsLiveQuery.SetSQL(
      "Select C.EMail, C.ContactNo, C.FirstName, C.Surname, A.AccountNo, A.AccountName From "
      "Contacts C JOIN Accounts A On C.AccountNo = A.AccountNo Where C.EMail <> ''");
  dm.cdsLiveQuery.Open();
  ASSERT_FALSE(dm.cdsLiveQuery.IsEmpty());
  const std::string email = dm.cdsLiveQuery.FieldByName("EMail").AsString();
  const std::string contact_no = dm.cdsLiveQuery.FieldByName("ContactNo").AsString();
  // Name, account number and account name are put together with the separators that TableRows
  // uses, so they can be set into the expected rows as they are.
  const std::string contact_name = dm.cdsLiveQuery.FieldByName("FirstName").AsString() + " " +
                                   dm.cdsLiveQuery.FieldByName("Surname").AsString();
  const std::string account = dm.cdsLiveQuery.FieldByName("AccountNo").AsString() + "|" +
                              dm.cdsLiveQuery.FieldByName("AccountName").AsString();
  const std::string inbox = Root() + "Maildir";
  SetSetting("EMailClient", "InboxFolder", inbox);
  // Reads the table again at each call. The fields include the date and the time separately,
  // because the message's single time is split into two columns.
  auto incoming = [this] {
    return TableRows(Root(), "EMailHistory",
                     {"Message", "MessageFormat", "Subject", "DateCreated", "TimeCreated",
                      "AccountNo", "AccountName", "ContactNo", "ContactName", "EnteredBy"},
                     "Status", "Incoming");
  };
  ASSERT_TRUE(incoming().empty());

  // No mail store: nothing is written.
  dm.MailImports().ImportInboxEMails();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Dorvik could not log on to your EMail client"});
  // The date is not written when the import could not start, so the next run still treats itself
  // as the first.
  EXPECT_FALSE(Setting("RunningOptions", "LastEmailSynchDate"));

  const TDateTime start = EncodeDate(2026, 3, 14);
  auto deliver = [&](const std::string& name, const std::string& from, TDateTime at,
                     const std::string& subject, const std::string& type) {
    // A minimal message: header lines ended by \r\n and a blank line before the body. The sender,
    // time and type are what the import decides by.
    office::DeliverMessage(inbox, name,
                           "From: " + from + "\r\nSubject: " + subject + "\r\nDate: " +
                               MailDate(at) + "\r\nContent-Type: " + type + "\r\n\r\nBody\r\n");
  };
  // The four messages try the limits: one exactly at the start date is taken, one a second earlier
  // is not, one from an unknown sender is not, and one with a character set after its type still
  // counts as HTML.
  deliver("1.a", "Known <" + email + ">", start, "At the start", "text/plain");
  deliver("2.a", email, EncodeDateTime(2026, 3, 13, 23, 59, 59, 0), "A second before",
          "text/plain");
  deliver("3.a", "nobody@example.com", start + 1, "Unknown sender", "text/html");
  deliver("4.a", email, start + 2.5, "Later, in HTML", "text/html; charset=utf-8");

  // The first import asks for a date; without one nothing happens.
  driver_->ClearPrompts();
  // Closes the date dialog without a choice. The import then explains why it stops and writes
  // neither a date nor a row.
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrCancel); });
  dm.MailImports().ImportInboxEMails();
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "There was no date found for your last EMail synchronisation\rPlease select the "
                "date you wish to start the synchronising your previous emails",
                "To use the Email synchronise feature you must select a date"}));
  EXPECT_FALSE(Setting("RunningOptions", "LastEmailSynchDate"));
  EXPECT_TRUE(incoming().empty());

  driver_->ClearPrompts();
  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TdlgDateSelect&>(form);
    dialog.POCalendar->setSelectedDate(QDate(2026, 3, 14));
    dialog.cmdOk->click();
  });
  // Taken before the run as the lower limit for the date that the import stores.
  const TDateTime before = Now();
  dm.MailImports().ImportInboxEMails();
  std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "EMail import process completed\rImported 2 EMails");
  // The message at start + 2.5 is expected as the date start + 2, 16 March, and the time 0.5,
  // which is noon. The one exactly at the start has the time 0, midnight.
  const std::vector<std::string> expected = {
      "312E61|Plain Text|At the start|" + DateToStr(start) + "|" + TimeToStr(0) + "|" + account +
          "|" + contact_no + "|" + contact_name + "|" + dm.GetUserFullName(),
      "342E61|HTML|Later, in HTML|" + DateToStr(start + 2) + "|" + TimeToStr(0.5) + "|" + account +
          "|" + contact_no + "|" + contact_name + "|" + dm.GetUserFullName()};
  EXPECT_EQ(incoming(), expected) << "one a second before the start date is not imported";
  std::optional<std::string> last = Setting("RunningOptions", "LastEmailSynchDate");
  ASSERT_TRUE(last);
  // Compared with the start of the day and not with the moment, so the check holds whether or not
  // the stored value has a time in it.
  EXPECT_GE(StrToDateTime(*last), DateOf(before));
  EXPECT_FALSE(dm.PendingChanges().AnyUpdatesPending());

  // The next run starts from the last one: the old messages are not imported again.
  driver_->ClearPrompts();
  dm.MailImports().ImportInboxEMails();
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"EMail import process completed\rImported 0 EMails"});
  EXPECT_EQ(incoming().size(), 2u);

  // Senders who are no contacts, and an empty Inbox: the date is written all the same.
  std::filesystem::remove_all(inbox);
  deliver("5.a", "nobody@example.com", Now(), "Unknown", "text/plain");
  // Clearing the date brings back the question for one, which is why two messages are expected in
  // this run.
  SetSetting("RunningOptions", "LastEmailSynchDate", "");
  driver_->ClearPrompts();
  // Accepts the date that the dialog proposes. The message was delivered with the present time so
  // that it falls within the import.
  driver_->OnModal([](TForm& form) { dynamic_cast<TdlgDateSelect&>(form).cmdOk->click(); });
  dm.MailImports().ImportInboxEMails();
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1],
            "None of the EMails found in your Inbox could be linked to any existing Contacts");
  EXPECT_NE(Setting("RunningOptions", "LastEmailSynchDate"), "");
  // Takes out the last message and leaves the folders. This is the empty Inbox, as opposed to the
  // missing one at the beginning of the test.
  std::filesystem::remove(inbox + "/new/5.a");
  driver_->ClearPrompts();
  dm.MailImports().ImportInboxEMails();
  EXPECT_EQ(Messages(), std::vector<std::string>{"No EMails were found in your Inbox"});
}

// The address of a sample contact that has one.
std::string FirstContactEMail(TdmDbiSoloDorvik& dm) {
  // Returns an empty string when no contact has an address; the callers assert that it is not
  // empty before they build messages with it.
  dm.cdsLiveQuery.Close();
  dm.cdsLiveQuery.SetSQL("Select C.EMail From Contacts C Where C.EMail <> ''");
  dm.cdsLiveQuery.Open();
  return dm.cdsLiveQuery.IsEmpty() ? "" : dm.cdsLiveQuery.FieldByName("EMail").AsString();
}

TEST_F(DataModule, TheInboxImportSendsItsRowsInOneTransaction) {
  TdmDbiSoloDorvik& dm = StartPersonalSample([this] { EmptyFolderTable(Root(), "EMailHistory"); });
  const std::string email = FirstContactEMail(dm);
  ASSERT_FALSE(email.empty());
  const TDateTime start = EncodeDate(2026, 3, 14);
  const std::string maildir = Root() + "Maildir";
  // Three messages on three successive days after the start date. The number in the subject lets
  // the rule below pick out the third.
  for (int i = 1; i <= 3; ++i) {
    office::DeliverMessage(maildir, std::to_string(i) + ".a",
                           "From: " + email + "\r\nSubject: Order " + std::to_string(i) +
                               "\r\nDate: " + MailDate(start + i) + "\r\n\r\nText\r\n");
  }
  SetSetting("EMailClient", "InboxFolder", maildir);
  const std::string start_text = DateTimeToStr(start);
  // The stored date is set back on every run, so each import looks at the same three messages
  // whatever the run before has written.
  auto import = [&] {
    SetSetting("RunningOptions", "LastEmailSynchDate", start_text);
    driver_->ClearPrompts();
    dm.MailImports().ImportInboxEMails();
    return Messages();
  };
  auto incoming = [this] {
    return TableRows(Root(), "EMailHistory", {"Subject"}, "Status", "Incoming");
  };

  // The last row takes the first one's key: the server refuses the transaction, and none of the
  // rows is written, the first two included.
  TDataSet::TDataSetNotifyEvent rules = dm.cdsEMailHistory.BeforePost;
  std::string first_key;
  // The original rules run first, because the key is read from the record right after them.
  // Setting the key before them would leave it open to being replaced.
  dm.cdsEMailHistory.BeforePost = [&](TDataSet& dataset) {
    if (rules) rules(dataset);
    // The first row posted leaves its key here, and the third row then takes it, which gives two
    // rows with one key in the same transaction.
    if (first_key.empty()) first_key = dataset.FieldByName("EMailID").AsString();
    if (dataset.FieldByName("Subject").AsString() == "Order 3") {
      dataset.FieldByName("EMailID").SetAsString(first_key);
    }
  };
  // One row is at fault, yet all three are counted as not imported, since the transaction is
  // written as a whole or not at all.
  EXPECT_EQ(import(), std::vector<std::string>{"EMail import process completed\rImported 0 EMails"
                                               "\r3 EMails could not be imported; they will be "
                                               "tried again next time"});
  EXPECT_TRUE(incoming().empty());
  EXPECT_FALSE(dm.cdsEMailHistory.UpdatesPending()) << "nothing of the run is sent again later";
  // The date stays at its old value, so the next run meets the same messages again.
  EXPECT_EQ(Setting("RunningOptions", "LastEmailSynchDate"), start_text);

  // The replacement refers to local variables of this test, and the data module lives on until
  // TearDown, so the original rules must be back before the test ends.
  dm.cdsEMailHistory.BeforePost = rules;
  EXPECT_EQ(import(),
            std::vector<std::string>{"EMail import process completed\rImported 3 EMails"});
  EXPECT_EQ(incoming().size(), 3u);
}

TEST_F(DataModule, TheImapInboxImportsAsTheMaildirDoesAndNothingTwice) {
  TdmDbiSoloDorvik& dm = StartPersonalSample([this] { EmptyFolderTable(Root(), "EMailHistory"); });
  const std::string email = FirstContactEMail(dm);
  ASSERT_FALSE(email.empty());
  const TDateTime start = EncodeDate(2026, 3, 14);
  // The messages differ in the points where two stores could give different rows: an HTML type, a
  // missing type, an encoded subject, and times of day of 0.25 (06:00) and 0.5 (noon).
  const std::string messages[] = {
      "From: Known <" + email + ">\r\nSubject: Order\r\nDate: " + MailDate(start + 0.25) +
          "\r\nContent-Type: text/html\r\n\r\n<p>Order</p>\r\n",
      "From: " + email + "\r\nSubject: Refused\r\nDate: " + MailDate(start + 1) +
          "\r\n\r\nText\r\n",
      "From: " + email + "\r\nSubject: =?utf-8?Q?R=C3=A9ply?=\r\nDate: " + MailDate(start + 2.5) +
          "\r\n\r\nText\r\n",
  };
  testing::LoopbackImapServer server("sales@dorvik.example", "imap-secret");
  const std::string maildir = Root() + "Maildir";
  // Both stores get the same texts in the same order, so a difference between the imported rows
  // can only come from the way they are read.
  for (int i = 0; i < 3; ++i) {
    server.AddMessage(messages[i]);
    office::DeliverMessage(maildir, std::to_string(i + 1) + ".a", messages[i]);
  }
  auto incoming = [this] {
    std::vector<std::string> rows = TableRows(
        Root(), "EMailHistory",
        {"Message", "MessageFormat", "Subject", "DateCreated", "TimeCreated", "ContactNo"},
        "Status", "Incoming");
    // Sorted so that the comparison does not depend on the order in which a store hands out its
    // messages.
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // The rows' ids aside (the Maildir's unique names, the IMAP folder and UIDs), what is left.
  auto without_ids = [](std::vector<std::string> rows) {
    // Cuts off the first column, which holds the message's id, and leaves the separator. The rows
    // are then sorted again, because their former order was determined by the ids.
    for (std::string& row : rows) row = row.substr(row.find('|'));
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // Sets all mail settings before each run. Between the two sources only ImapServer differs, and
  // the stored date is set back so that the same messages are considered.
  auto import_from = [&](bool imap, const char* last_date) {
    SetSetting("EMailClient", "ImapServer", imap ? "127.0.0.1" : "");
    SetSetting("EMailClient", "ImapPort", std::to_string(server.Port()));
    SetSetting("EMailClient", "ImapTLS", "None");
    SetSetting("EMailClient", "ImapUser", "sales@dorvik.example");
    SetSetting("EMailClient", "ImapPassword", "imap-secret");
    SetSetting("EMailClient", "InboxFolder", maildir);
    SetSetting("RunningOptions", "LastEmailSynchDate", last_date);
    driver_->ClearPrompts();
    dm.MailImports().ImportInboxEMails();
    return Messages();
  };
  const std::string start_text = DateTimeToStr(start);

  // The Maildir first, with one row the server refuses: the count says so and the date stays.
  TDataSet::TDataSetNotifyEvent rules = dm.cdsEMailHistory.BeforePost;
  // The row is refused by an exception in the client before it is sent. The other two are still
  // written, unlike the case where the server refuses the whole transaction.
  dm.cdsEMailHistory.BeforePost = [&rules](TDataSet& dataset) {
    if (dataset.FieldByName("Subject").AsString() == "Refused") {
      throw EDatabaseError("The server refused the row");
    }
    if (rules) rules(dataset);
  };
  EXPECT_EQ(import_from(false, start_text.c_str()),
            std::vector<std::string>{"EMail import process completed\rImported 2 EMails\r1 EMails "
                                     "could not be imported; they will be tried again next time"});
  // One failed row is enough to keep the date back, although the other two were imported.
  EXPECT_EQ(Setting("RunningOptions", "LastEmailSynchDate"), start_text);
  EXPECT_EQ(incoming().size(), 2u);
  // Puts back the original rules, so the next run can write the missing row. The replacement held
  // a reference to a local variable and must not stay.
  dm.cdsEMailHistory.BeforePost = rules;
  // The next run meets all three again and writes only the one that was refused.
  EXPECT_EQ(import_from(false, start_text.c_str()),
            std::vector<std::string>{"EMail import process completed\rImported 1 EMails"});
  // The date moves on once a run has ended without a failed row.
  EXPECT_NE(Setting("RunningOptions", "LastEmailSynchDate"), start_text);
  const std::vector<std::string> from_maildir = incoming();
  ASSERT_EQ(from_maildir.size(), 3u);
  EXPECT_EQ(from_maildir[0].substr(0, from_maildir[0].find('|')), "312E61");
  EXPECT_EQ(import_from(false, start_text.c_str()),
            std::vector<std::string>{"EMail import process completed\rImported 0 EMails"})
      << "a message logged for that contact is not imported again";

  // The IMAP folder of the same messages writes the same rows under its own ids, once.
  EXPECT_EQ(import_from(true, start_text.c_str()),
            std::vector<std::string>{"EMail import process completed\rImported 3 EMails"});
  std::vector<std::string> all = incoming();
  // Three rows of the Maildir and three of the IMAP folder: the same message in another store has
  // another id and is logged separately.
  ASSERT_EQ(all.size(), 6u);
  std::vector<std::string> from_imap;
  for (const std::string& row : all) {
    if (row.rfind("696D6170", 0) == 0) from_imap.push_back(row);  // "imap"
  }
  ASSERT_EQ(from_imap.size(), 3u);
  // Apart from the ids, the two sets of rows have to agree in format, subject, date, time and
  // contact.
  EXPECT_EQ(without_ids(from_imap), without_ids(from_maildir));
  EXPECT_EQ(import_from(true, start_text.c_str()),
            std::vector<std::string>{"EMail import process completed\rImported 0 EMails"});
  EXPECT_EQ(incoming().size(), 6u);
  EXPECT_EQ(server.IsSeen(1), false) << "the import leaves the server's messages unread";

  // A server that refuses the login: its reason, no date, no rows.
  SetSetting("EMailClient", "ImapPassword", "wrong");
  SetSetting("EMailClient", "ImapServer", "127.0.0.1");
  SetSetting("RunningOptions", "LastEmailSynchDate", start_text);
  driver_->ClearPrompts();
  dm.MailImports().ImportInboxEMails();
  // There is a single message, with the fixed text first and the server's reason after the \r.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Dorvik could not log on to your EMail client\r", 0), 0u);
  // The word looked for is the password set above; the message must not repeat it.
  EXPECT_EQ(Messages()[0].find("wrong"), std::string::npos);
  EXPECT_EQ(Setting("RunningOptions", "LastEmailSynchDate"), start_text);
}

TEST_F(DataModule, AnInboxOfManySendersFindsItsContactsAsAFewDo) {
  TdmDbiSoloDorvik& dm = StartPersonalSample([this] { EmptyFolderTable(Root(), "EMailHistory"); });
  dm.cdsLiveQuery.Close();
  dm.cdsLiveQuery.SetSQL("Select C.EMail, C.ContactNo From Contacts C Where C.EMail <> ''");
  dm.cdsLiveQuery.Open();
  ASSERT_FALSE(dm.cdsLiveQuery.IsEmpty());
  const std::string email = dm.cdsLiveQuery.FieldByName("EMail").AsString();
  const std::string contact_no = dm.cdsLiveQuery.FieldByName("ContactNo").AsString();
  const std::string inbox = Root() + "Maildir";
  SetSetting("EMailClient", "InboxFolder", inbox);
  // The date is stored beforehand, so the import does not ask for one and its result is the only
  // message.
  SetSetting("RunningOptions", "LastEmailSynchDate", DateTimeToStr(EncodeDate(2026, 3, 1)));
  // More senders than the statement lists: the contacts are matched in the client instead.
  for (int i = 0; i < 80; ++i) {
    // One known address among 79 strangers, placed in the middle so that neither the first nor the
    // last entry is the one that matches.
    const std::string from = i == 40 ? email : "stranger" + std::to_string(i) + "@x.example";
    // The names run from 100 to 179. With the same number of digits they sort as text in the same
    // order as by number.
    office::DeliverMessage(inbox, std::to_string(100 + i) + ".a",
                           "From: " + from + "\r\nSubject: Many " + std::to_string(i) +
                               "\r\nDate: " + MailDate(EncodeDate(2026, 3, 14)) + "\r\n\r\nx\r\n");
  }
  driver_->ClearPrompts();
  dm.MailImports().ImportInboxEMails();
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"EMail import process completed\rImported 1 EMails"});
  // The subject and the contact number together show that the right message of the 80 was linked
  // to the right contact.
  EXPECT_EQ(TableRows(Root(), "EMailHistory", {"Subject", "ContactNo"}, "Status", "Incoming"),
            std::vector<std::string>{"Many 40|" + contact_no});
  EXPECT_FALSE(dm.MailImports().IsContactAddress("stranger1@x.example"));
}

TEST_F(DataModule, TheLocalServerNeverSendsTheCompanyFiles) {
  TdmDbiSoloDorvik& dm = StartPersonalSample();
  { std::ofstream(Root() + "CompDetails.ini") << "[CompanyDetails]\nName=Kept Firm\n"; }
  // The wait runs out on the process clock; nothing waits for real time.
  ScopedClockOverride clock(Now());
  // The clock moves on by itself, so a wait that goes by it reaches its limit without time really
  // passing.
  clock.SetAutoAdvance(2000);
  const std::uint64_t asked = GetTickCount();
  EXPECT_FALSE(dm.DownloadCustomFields());
  // At least the full time-out has passed on the clock, so the download gave up after waiting and
  // did not return false at once.
  EXPECT_GE(GetTickCount() - asked, static_cast<std::uint64_t>(dm.CompanyFilesTimeout));
  std::ifstream in(Root() + "CompDetails.ini");
  std::stringstream text;
  text << in.rdbuf();
  // The existing file must come through the failed download unchanged, since nothing arrived to
  // replace it.
  EXPECT_EQ(text.str(), "[CompanyDetails]\nName=Kept Firm\n");
  EXPECT_TRUE(Messages().empty());

  // The forecast text needs the central server.
  EXPECT_TRUE(dm.ResynchroniseForecastText());
  // The call above returned true although nothing was fetched, so its result alone does not tell
  // that the text is up to date.
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"You must be Online to resynchronise the Forecast text"});
}

TEST_F(DataModule, AResynchronisationMarksItselfOnlyWhenEveryTableWasEmptied) {
  // This test stops the local server itself, so the end of the server does not follow from the end
  // of the client here.
  server_ends_with_client_ = false;
  TdmDbiSoloDorvik& dm = StartPersonalSample();
  // The local server must be down for the tables to be emptied.
  for (const RunningProcess& p : ListProcesses()) {
    // The full path is compared, so the signal goes to the server of this test's folder and not to
    // one that another test is running.
    if (p.program_path == Root() + "DorvikDbiLocalServer") ::kill(p.pid, SIGTERM);
  }
  ASSERT_TRUE(WaitUntil([this] { return !ServerRunning(); }));
  const TDateTime from = EncodeDate(2000, 1, 1);
  // Counts the rows that a re-synchronisation from this date would remove, read directly from the
  // file. The date lies well before the sample data.
  auto rows_since = [this, from](const std::string& table) {
    marl::TMarlTable rows;
    rows.SetTableName(Root() + "Data/Marl/" + table);
    rows.SetReadOnly(true);
    rows.Open();
    int count = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      if (rows.FieldByName("Insert_Date").AsDateTime() >= from) ++count;
    }
    return count;
  };
  const std::vector<std::string>& tables = TfrmReSynchronise::Tables();
  // The tables are emptied in the order of this list. The test needs one that comes before the
  // locked table, to show what has already happened when the run stops.
  const auto locked_at = std::find(tables.begin(), tables.end(), "Diary");
  ASSERT_NE(locked_at, tables.end());
  const auto emptied_before = std::find(tables.begin(), locked_at, "Accounts");
  ASSERT_NE(emptied_before, locked_at) << "a table with rows comes before the locked one";
  // Both tables must have rows at the start, otherwise the counts of zero further down would prove
  // nothing.
  ASSERT_GT(rows_since("Accounts"), 0);
  ASSERT_GT(rows_since("Diary"), 0);
  auto choose = [](TForm& form) {
    auto& dialog = dynamic_cast<TfrmReSynchronise&>(form);
    // Has to be the same day as `from`, because the stored LastSyncDate and the row counts are
    // compared with that value.
    dialog.dtpStartDate->setDate(QDate(2000, 1, 1));
    dialog.Button1->click();
  };

  // Another program holds a table: the deletions stop there and nothing is marked.
  {
    // The exclusive hold lasts as long as this object. It ends with the block, and the later run
    // can then empty the table.
    marl::TMarlTable held;
    held.SetTableName(Root() + "Data/Marl/Diary");
    held.SetExclusive(true);
    held.Open();
    driver_->OnModal(choose);
    dm.PendingChanges().ReSynchroniseTables();
  }
  std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("The re-synchronisation could not empty the local tables\r", 0), 0u)
      << messages[0];
  EXPECT_FALSE(Setting("RunningOptions", "DoingResync"));
  EXPECT_FALSE(Setting("RunningOptions", "LastSyncDate"));
  // The rows deleted before the failure are not brought back. That is why the run must not be
  // marked as done: the tables are only partly emptied.
  EXPECT_EQ(rows_since("Accounts"), 0) << "emptied before the failure";
  EXPECT_GT(rows_since("Diary"), 0);

  // Cancelled: nothing is marked either.
  driver_->ClearPrompts();
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrCancel); });
  dm.PendingChanges().ReSynchroniseTables();
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(Setting("RunningOptions", "DoingResync"));

  driver_->ClearPrompts();
  // The same choice again, now with nothing in the way. Tables that were emptied by the failed run
  // are met a second time without trouble.
  driver_->OnModal(choose);
  dm.PendingChanges().ReSynchroniseTables();
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "You must now run the Synchronise Program to complete this process"});
  EXPECT_EQ(rows_since("Diary"), 0);
  EXPECT_EQ(Setting("RunningOptions", "DoingResync"), "1");
  // The stored date is the start date chosen in the dialog and not the day of the run.
  EXPECT_EQ(Setting("RunningOptions", "LastSyncDate"), DateToStr(from));
  EXPECT_EQ(Setting("RunningOptions", "ErrorOcurred"), "0");
}

// Adds helpers that write straight into the tables of either folder, so a test can prepare what
// the server will send and what the client has before the copy.
class CentralFiles : public CentralDataModule {
 protected:
  static void AddRows(const std::string& folder, const std::string& table,
                      const std::vector<std::vector<std::pair<std::string, Variant>>>& rows) {
    marl::TMarlTable t;
    t.SetTableName(folder + "Data/Marl/" + table);
    t.Open();
    for (const auto& row : rows) {
      t.Insert();
      // Only the fields named in the row are set; the rest keep what a new record has.
      for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
      t.Post();
    }
  }
  // Sets the fields of the table's rows of `field_name` (of "Accounts"); with no values the
  // rows are deleted.
  static void ChangeRows(const std::string& folder, const std::string& table,
                         const std::string& field_name,
                         const std::vector<std::pair<std::string, Variant>>& values) {
    // Goes through the whole table and changes the rows of the "Accounts" table whose FieldName
    // matches; other rows are passed over.
    marl::TMarlTable t;
    t.SetTableName(folder + "Data/Marl/" + table);
    t.Open();
    t.First();
    while (!t.Eof()) {
      if (t.FieldByName("TableName").AsString() != "Accounts" ||
          t.FieldByName("FieldName").AsString() != field_name) {
        t.Next();
        continue;
      }
      if (values.empty()) {
        // Deleting a row makes the following one current, so the loop goes on without Next. A call
        // to Next here would skip a row.
        t.Delete();
        continue;
      }
      t.Edit();
      for (const auto& [field, value] : values) t.FieldByName(field).SetValue(value);
      t.Post();
      t.Next();
    }
  }
};

TEST_F(CentralFiles, CustomFieldsAndForecastTextComeFromTheCentralServer) {
  TdmDbiSoloDorvik& dm = StartOnline([this] {
    // Both files are in place before the client asks for them. Their numbers give the order, and
    // only the first is expected to end up as CompDetails.ini.
    std::filesystem::create_directories(CentralFolder() + "Download");
    std::ofstream(CentralFolder() + "Download/1-CompDetails.ini")
        << "[CompanyDetails]\nName=Central Firm\n";
    std::ofstream(CentralFolder() + "Download/2-Other.ini") << "[Other]\nValue=1\n";
    using Row = std::vector<std::pair<std::string, Variant>>;
    // The central definitions name every custom field; two get captions of their own, one
    // has no FieldDefs row, and two rows are of no account custom field.
    ChangeRows(CentralFolder(), "CustomDefs", "sCustom1",
               {{"FieldCaption", Variant("Sector")}, {"Visible", Variant(true)}});
    // The second definition is invisible, as the counterpart to the visible sCustom1. The report
    // dictionary below has to follow both.
    ChangeRows(CentralFolder(), "CustomDefs", "nCustom2",
               {{"FieldCaption", Variant("Head Count")}, {"Visible", Variant(false)}});
    // An empty list of values deletes the row. The definition of dCustom3 then has no field to go
    // with, which causes the one message expected below.
    ChangeRows(CentralFolder(), "FieldDefs", "dCustom3", {});
    AddRows(CentralFolder(), "CustomDefs",
            {Row{{"TableName", Variant("Contacts")},
                 {"FieldName", Variant("sCustom2")},
                 {"FieldCaption", Variant("Not an account")},
                 {"Visible", Variant(true)}},
             Row{{"TableName", Variant("Accounts")},
                 {"FieldName", Variant("Notes")},
                 {"FieldCaption", Variant("Not custom")},
                 {"Visible", Variant(true)}}});
    // Gives Notes a caption in FieldDefs that differs from the one in its definition, so a wrongly
    // applied caption would be seen.
    AddRows(CentralFolder(), "FieldDefs",
            {Row{{"TableName", Variant("Accounts")},
                 {"FieldName", Variant("Notes")},
                 {"FieldCaption", Variant("Notes")}}});
    // The server's own forecast text in place of the blank row dorvik-setup writes.
    {
      // The table object has a block of its own and is closed again before AddRows opens the same
      // table.
      marl::TMarlTable blank;
      blank.SetTableName(CentralFolder() + "Data/Marl/ForecastText");
      blank.Open();
      blank.First();
      while (!blank.Eof()) blank.Delete();
    }
    AddRows(CentralFolder(), "ForecastText",
            {Row{{"ForecastTextID", Variant("FT1")},
                 {"Sales0Per", Variant("Nothing yet")},
                 {"BBooked", Variant("Booked: the order is signed")}}});
    // The local report dictionary and an old custom definition.
    AddRows(Root(), "ddReportFieldNames",
            {Row{{"TableName", Variant("Accounts")},
                 {"FieldName", Variant("sCustom1")},
                 {"FieldAlias", Variant("sCustom1")},
                 {"Selectable", Variant(false)}},
             Row{{"TableName", Variant("Accounts")},
                 {"FieldName", Variant("nCustom2")},
                 {"FieldAlias", Variant("nCustom2")},
                 {"Selectable", Variant(true)},
                 {"Searchable", Variant(true)},
                 {"Sortable", Variant(true)}}});
    // A definition that the server does not have. It must be gone after the download, since the
    // server's rows replace the local ones instead of being added to them.
    AddRows(Root(), "CustomDefs",
            {Row{{"TableName", Variant("Accounts")},
                 {"FieldName", Variant("sCustom8")},
                 {"FieldCaption", Variant("Old")},
                 {"Visible", Variant(true)}}});
  });
  ASSERT_TRUE(dm.IsOnline());

  // The result is true although one field could not be found; that is reported to the user and the
  // remaining fields are still handled.
  EXPECT_TRUE(dm.DownloadCustomFields());
  std::ifstream in(Root() + "CompDetails.ini");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "[CompanyDetails]\nName=Central Firm\n") << "the first file sent";
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "The custom field (dCustom3) could not be found\rPlease close this "
                            "module and contact technical support as soon as possible"});
  // Takes its argument by value, so the caller's list is not changed and the result of a call can
  // be passed in directly.
  auto sorted = [](std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const std::vector<std::string> fields = {"TableName", "FieldName", "FieldCaption", "Visible"};
  const std::vector<std::string> copied = sorted(TableRows(Root(), "CustomDefs", fields));
  EXPECT_EQ(copied, sorted(TableRows(CentralFolder(), "CustomDefs", fields)))
      << "the server's rows in place of the old ones";
  // The two rows added above are among the 19, so rows that belong to no account custom field are
  // copied too; they are just not used for captions.
  EXPECT_EQ(copied.size(), 19u);
  EXPECT_NE(std::find(copied.begin(), copied.end(), "Accounts|nCustom2|Head Count|False"),
            copied.end());
  // Visible decides all three flags. sCustom1 began with Selectable off and ends with all on;
  // nCustom2 began with all on and ends with all off. The captions replace the field names as
  // aliases.
  EXPECT_EQ(sorted(TableRows(Root(), "ddReportFieldNames",
                             {"FieldName", "FieldAlias", "Selectable", "Searchable", "Sortable"})),
            (std::vector<std::string>{"nCustom2|Head Count|False|False|False",
                                      "sCustom1|Sector|True|True|True"}));
  for (const auto& [field, caption] : std::vector<std::pair<std::string, std::string>>{
           {"sCustom1", "Sector"}, {"nCustom2", "Head Count"}, {"Notes", "Notes"}}) {
    EXPECT_EQ(TableRows(CentralFolder(), "FieldDefs", {"FieldCaption"}, "FieldName", field),
              std::vector<std::string>{caption})
        << field << ": the captions reach the server; other names change nothing";
  }
  EXPECT_FALSE(dm.PendingChanges().AnyUpdatesPending());

  driver_->ClearPrompts();
  EXPECT_TRUE(dm.ResynchroniseForecastText());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(TableRows(Root(), "ForecastText", {"ForecastTextID", "Sales0Per", "BBooked"}),
            std::vector<std::string>{"FT1|Nothing yet|Booked: the order is signed"});
  // Again after the server's text changed: the one local row takes it.
  {
    marl::TMarlTable central;
    central.SetTableName(CentralFolder() + "Data/Marl/ForecastText");
    central.Open();
    // The table has just this one row, and it is current after opening, so it can be edited
    // without looking for it.
    central.Edit();
    central.FieldByName("Sales0Per").SetAsString("Not started");
    central.Post();
  }
  EXPECT_TRUE(dm.ResynchroniseForecastText());
  // The number of rows is still one and the key is the same, so the second run replaced the text
  // and did not add a row.
  EXPECT_EQ(TableRows(Root(), "ForecastText", {"ForecastTextID", "Sales0Per", "BBooked"}),
            std::vector<std::string>{"FT1|Not started|Booked: the order is signed"});
}

TEST_F(CentralFiles, TheScreenConfigurationIsCopiedFromTheServer) {
  using Row = std::vector<std::pair<std::string, Variant>>;
  // Makes one row of a screen configuration. The field name is used as its caption too, so each
  // name appears twice in the expected rows.
  auto display_row = [](const char* config, const char* id, const char* module, bool visible,
                        const char* field, const char* state) {
    return Row{{"ConfigurationName", Variant(config)}, {"ConfigID", Variant(id)},
               {"ModuleName", Variant(module)},        {"ModuleVisible", Variant(visible)},
               {"FieldName", Variant(field)},          {"FieldCaption", Variant(field)},
               {"FieldState", Variant(state)}};
  };
  // The configuration the server gives ALICE.
  auto configure = [this](const char* configuration) {
    // Changes the user's entry directly in the central table. It is used before the login and
    // again while the client is online, and the next refresh must use the new value.
    marl::TMarlTable users;
    users.SetTableName(CentralFolder() + "Data/Marl/Users");
    users.Open();
    ASSERT_TRUE(users.Locate("UserName", Variant("ALICE"), 0));
    users.Edit();
    users.FieldByName("ClientConfiguration").SetAsString(configuration);
    users.Post();
  };
  TdmDbiSoloDorvik& dm = StartOnline([&] {
    configure("Sales");
    AddRows(CentralFolder(), "DisplayDefs",
            {display_row("Sales", "S1", "Accounts", true, "AccountName", "Enabled"),
             display_row("Sales", "S2", "Accounts", true, "Turnover", "Read Only"),
             display_row("Sales", "S3", "Quotations", false, "", ""),
             display_row("Service", "V1", "Diary", false, "", "")});
    // An older local row that hides the Diary module. It has to disappear, and the check on that
    // module below shows that it did.
    AddRows(Root(), "DisplayDefs", {display_row("", "Old1", "Diary", false, "", "")});
  });
  ASSERT_TRUE(dm.IsOnline());
  const std::vector<std::string> fields = {"ModuleName", "ModuleVisible", "FieldName",
                                           "FieldCaption", "FieldState"};
  auto sorted = [](std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_TRUE(dm.RefreshConfiguration());
  EXPECT_TRUE(Messages().empty());
  // Three of the server's four rows arrive; the one of the "Service" configuration is left out
  // because the user is assigned to "Sales".
  EXPECT_EQ(sorted(TableRows(Root(), "DisplayDefs", fields)),
            (std::vector<std::string>{"Accounts|True|AccountName|AccountName|Enabled",
                                      "Accounts|True|Turnover|Turnover|Read Only",
                                      "Quotations|False|||"}))
      << "the user's configuration in place of the old rows";
  // Each row has a key of its own, made of the user name, its number and the time.
  const std::vector<std::string> ids = TableRows(Root(), "DisplayDefs", {"ConfigID"});
  ASSERT_EQ(ids.size(), 3u);
  std::vector<std::string> prefixes;
  // The name has five characters and the running number one, so six characters cover both and
  // leave out the time, which is not known in advance.
  for (const std::string& id : ids) prefixes.push_back(id.substr(0, 6));
  EXPECT_EQ(sorted(prefixes), (std::vector<std::string>{"ALICE1", "ALICE2", "ALICE3"}));
  EXPECT_FALSE(dm.tblDisplayDefs.Active());
  EXPECT_FALSE(dm.cdsDisplayDefs.Active());
  // The module check reads the new rows (the table is opened shared again).
  EXPECT_FALSE(dm.IsModuleVisible("Quotations"));
  // The new configuration has no row for this module, and a module without a row is shown.
  EXPECT_TRUE(dm.IsModuleVisible("Diary"));
  EXPECT_FALSE(dm.tblDisplayDefs.Exclusive());

  // A configuration without rows leaves the local table empty: every module shows.
  configure("Nobody's");
  // Finding no rows is a valid result and not a failure, so the old rows are removed and the call
  // returns true.
  EXPECT_TRUE(dm.RefreshConfiguration());
  EXPECT_TRUE(TableRows(Root(), "DisplayDefs", fields).empty());
  EXPECT_TRUE(dm.IsModuleVisible("Quotations"));

  // When the server's rows cannot be read, the local configuration stays as it is.
  AddRows(Root(), "DisplayDefs", {display_row("", "Kept1", "Diary", false, "", "")});
  // The module check above has opened this table again; it is closed so that the refresh starts
  // from the same state as before.
  dm.tblDisplayDefs.Close();
  // Names a table that does not exist and keeps the parameter, so the failure comes from opening
  // the server's rows.
  dm.cdsDisplayDefs.SetSQL("Select * from NoSuchDisplayDefs Where UserName = :sUserName");
  EXPECT_FALSE(dm.RefreshConfiguration());
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "An error occured while opening the Server DisplayDefs table"});
  // The row is still there, which means that the local table is not emptied before the server's
  // rows could be read.
  EXPECT_EQ(TableRows(Root(), "DisplayDefs", {"ConfigID"}), std::vector<std::string>{"Kept1"});
}

}  // namespace
}  // namespace dorvik
