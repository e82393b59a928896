// The data module's datasets, record rules, checks and cached changes against the real local
// server on a sample folder (and, for the request log, against the central stand-in).
#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/core/dlg_relay_login.h"
#include "client/core/frm_connection_screen.h"
#include "client/core/tests/server_fixture.h"
#include "engine/include/marl/table.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

// A table of the program folder read directly (as the server sees it now).
std::optional<std::string> ServerValue(const std::string& folder, const std::string& table,
                                       const std::string& key_field, const std::string& key,
                                       const std::string& field) {
  marl::TMarlTable rows;
  rows.SetTableName(folder + "Data/Marl/" + table);
  rows.SetReadOnly(true);
  rows.Open();
  if (!rows.Locate(key_field, Variant(key), 0)) return std::nullopt;
  return rows.FieldByName(field).AsString();
}

class DataModule : public LocalServer {
 protected:
  // The personal sample installation, started as the program starts it.
  TdmDbiSoloDorvik& StartPersonalSample() {
    MakeFolder(true, true);
    InstallServer();
    SetSetting("StartupOptions", "FirstTimeUse", "0");
    SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.5");
    driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
    TdmDbiSoloDorvik& dm = MakeDataModule();
    dm.DataModuleCreate();
    EXPECT_EQ(dm.ConnectionMode, "Offline");
    EXPECT_TRUE(dm.RelayClientSocket2.Active());
    driver_->ClearPrompts();
    return dm;
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& prompt : driver_->Prompts()) {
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
    TRelayClientDataSet& dataset = dm.*def.member;
    SCOPED_TRACE(def.name);
    EXPECT_EQ(dataset.Socket(), &dm.RelayClientSocket2);
    if (def.kind == TdmDbiSoloDorvik::TSourceKind::kNone) {
      EXPECT_TRUE(dataset.SQL().empty());  // each user of it gives it a text
      continue;
    }
    for (int i = 0; i < dataset.Params().Count(); ++i) {
      TParam& param = dataset.Params()[i];
      if (param.DataType() == ftDate || param.DataType() == ftDateTime) {
        if (param.IsNull()) param.SetAsDateTime(today);
      } else if (param.IsNull()) {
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
    dataset.Close();
    dataset.Open();
    EXPECT_TRUE(dataset.Active());
    EXPECT_GT(dataset.FieldCount(), 0) << "the rows come with their field list";
    ++opened;
  }
  EXPECT_EQ(opened, 59);
  EXPECT_TRUE(dm.cdsVisitReport.IsEmpty()) << "opened empty until its window replaces the text";
  EXPECT_GT(dm.cdsVisitReport.FieldCount(), 5);
  dm.cdsLiveQuery.SetSQL("Select Count(*) From Accounts");
  dm.cdsLiveQuery.Open();
  EXPECT_EQ(dm.cdsLiveQuery.Fields()[0].AsInteger(), 50);
}

TEST_F(DataModule, ANewAccountTakesItsKeyDefaultsAndStamps) {
  SetSetting("RunningOptions", "TimeDiffUnit", "-");
  SetSetting("RunningOptions", "TimeDiffHours", "5");
  TdmDbiSoloDorvik& dm = StartPersonalSample();
  ASSERT_TRUE(dm.cdsAccounts.Active());
  const std::string user = dm.CurrentUserName;
  ASSERT_FALSE(user.empty());

  dm.cdsAccounts.Insert();
  const TDateTime inserted = Now();
  const std::string account_no = dm.cdsAccounts.FieldByName("AccountNo").AsString();
  EXPECT_EQ(account_no.rfind(user, 0), 0u) << account_no;
  EXPECT_NEAR(StrToFloat(account_no.substr(user.size())), inserted, 1.0 / 86400);
  EXPECT_EQ(dm.cdsAccounts.FieldByName("Country").AsString(), "England");
  EXPECT_TRUE(dm.cdsAccounts.FieldByName("MasterAccountYN").AsBoolean());
  EXPECT_FALSE(dm.cdsAccounts.FieldByName("SubsidaryYN").AsBoolean());
  EXPECT_EQ(dm.cdsAccounts.FieldByName("DorvikName").AsString(), user);
  EXPECT_NEAR(dm.cdsAccounts.FieldByName("Insert_Date").AsDateTime(), inserted - 5.0 / 24,
              1.0 / 86400)
      << "five hours before the local time";
  EXPECT_EQ(dm.cdsAccounts.FieldByName("IPLocation").AsString(), "10.0.0.5Offline");
  EXPECT_NEAR(dm.cdsAccounts.FieldByName("AccountNameOU_D").AsDateTime(), inserted, 1.0 / 86400);
  EXPECT_TRUE(dm.NewAccountPending);

  // Without a region the post is refused and nothing reaches the server.
  dm.cdsAccounts.FieldByName("AccountName").SetAsString("Zeta Works");
  EXPECT_THROW(dm.cdsAccounts.Post(), EAbort);
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "You have not put in a region for this new Account.\rThe region field "
                            "must be filled in before saving or moving off this record."});
  EXPECT_EQ(dm.cdsAccounts.State(), dsInsert);
  EXPECT_FALSE(ServerValue(Root(), "Accounts", "AccountNo", account_no, "AccountName"));

  const int listed = dm.cdsAccountList.RecordCount();
  dm.cdsAccounts.FieldByName("Region").SetAsString("North");
  dm.cdsAccounts.Post();
  EXPECT_EQ(ServerValue(Root(), "Accounts", "AccountNo", account_no, "AccountName"), "Zeta Works");
  EXPECT_EQ(ServerValue(Root(), "Accounts", "AccountNo", account_no, "IPLocation"),
            "10.0.0.5Offline");
  EXPECT_EQ(ServerValue(Root(), "Accounts", "AccountNo", account_no, "MasterAccountNo"), account_no)
      << "a master account is its own master";
  EXPECT_EQ(dm.cdsAccountList.RecordCount(), listed + 1);
  EXPECT_FALSE(dm.NewAccountPending);
  dm.cdsAccounts.Edit();
  dm.cdsAccounts.FieldByName("City").SetAsString("York");
  dm.cdsAccounts.Post();
  EXPECT_EQ(dm.cdsAccountList.RecordCount(), listed + 1) << "listed once";
  EXPECT_EQ(ServerValue(Root(), "Accounts", "AccountNo", account_no, "City"), "York");
}

TEST_F(DataModule, EditingAContactStampsTheChangedField) {
  TdmDbiSoloDorvik& dm = StartPersonalSample();
  dm.cdsContacts.Params().ParamByName("MethodType").SetAsString("AllContacts");
  dm.cdsContacts.Close();
  dm.cdsContacts.Open();
  ASSERT_FALSE(dm.cdsContacts.IsEmpty());
  const std::string contact_no = dm.cdsContacts.FieldByName("ContactNo").AsString();
  const std::string first = dm.cdsContacts.FieldByName("FirstName").AsString();
  const std::string first_name_stamp = dm.cdsContacts.FieldByName("FirstNameOU_D").AsString();
  dm.cdsContacts.Edit();
  const TDateTime edited = Now();
  EXPECT_NEAR(dm.cdsContacts.FieldByName("Update_Date").AsDateTime(), edited, 1.0 / 86400);
  dm.cdsContacts.FieldByName("Surname").SetAsString("Quayle");
  EXPECT_NEAR(dm.cdsContacts.FieldByName("SurnameOU_D").AsDateTime(), edited, 1.0 / 86400);
  EXPECT_EQ(dm.cdsContacts.FieldByName("FirstNameOU_D").AsString(), first_name_stamp)
      << "an unchanged field keeps its stamp";
  dm.cdsContacts.Post();
  EXPECT_EQ(ServerValue(Root(), "Contacts", "ContactNo", contact_no, "Surname"), "Quayle");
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
    d->AfterPost = nullptr;
    if (!d->Active()) d->Open();
  }
  dm.cdsPicklist.First();
  const std::string picklist_id = dm.cdsPicklist.FieldByName("PicklistID").AsString();
  dm.cdsPicklist.Edit();
  dm.cdsPicklist.FieldByName("Value").SetAsString("Changed value");
  dm.cdsPicklist.Post();
  dm.cdsToDo.Insert();
  dm.cdsToDo.FieldByName("ToDoId").SetAsString(taken_to_do);
  dm.cdsToDo.FieldByName("Notes").SetAsString("a second row under a taken number");
  dm.cdsToDo.Post();
  dm.cdsDiary.Insert();
  const std::string diary_id = dm.cdsDiary.FieldByName("DiaryID").AsString();
  dm.cdsDiary.FieldByName("Title").SetAsString("Review");
  dm.cdsDiary.Post();
  ASSERT_TRUE(dm.AnyUpdatesPending());

  EXPECT_FALSE(dm.ApplyAllUpdates());
  std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u) << "the server's reason is shown";
  EXPECT_EQ(messages[0].rfind("[Relay] ", 0), 0u) << messages[0];
  EXPECT_EQ(ServerValue(Root(), "Picklist", "PicklistID", picklist_id, "Value"), "Changed value")
      << "sent before the failure";
  EXPECT_FALSE(dm.cdsPicklist.UpdatesPending());
  EXPECT_TRUE(dm.cdsToDo.UpdatesPending());
  EXPECT_TRUE(dm.cdsDiary.UpdatesPending()) << "after the failure in the order: kept";
  EXPECT_FALSE(ServerValue(Root(), "Diary", "DiaryID", diary_id, "Title"));
  EXPECT_FALSE(std::filesystem::exists(Root() + "Data/LocalData/cdsDiary.sut"))
      << "no briefcase written after a failure";

  // The user closes without sending: the changes go to the briefcase files.
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrNo);
  EXPECT_FALSE(dm.OfferPendingUpdates());
  EXPECT_EQ(driver_->Prompts()[0].kind, Kind::MessageBox);
  EXPECT_TRUE(std::filesystem::exists(Root() + "Data/LocalData/cdsDiary.sut"));
  EXPECT_TRUE(std::filesystem::exists(Root() + "Data/LocalData/cdsToDo.sut"));
  dm_.reset();
  ASSERT_TRUE(WaitUntil([this] { return !ServerRunning(); }));

  // The conflicting row goes; the next start reads the changes back and sends them.
  {
    marl::TMarlTable to_do;
    to_do.SetTableName(Root() + "Data/Marl/ToDo");
    to_do.Open();
    ASSERT_TRUE(to_do.Locate("ToDoId", Variant(taken_to_do), 0));
    to_do.Delete();
  }
  driver_ = nullptr;
  driver_ = std::make_unique<ScriptedUiDriver>();
  driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
  TdmDbiSoloDorvik& again = MakeDataModule();
  again.DataModuleCreate();
  EXPECT_EQ(again.KeptChangeCount(), 2);
  EXPECT_TRUE(again.AnyUpdatesPending());
  EXPECT_TRUE(again.ApplyAllUpdates());
  EXPECT_EQ(again.KeptChangeCount(), 0);
  EXPECT_FALSE(again.AnyUpdatesPending());
  EXPECT_EQ(ServerValue(Root(), "Diary", "DiaryID", diary_id, "Title"), "Review");
  EXPECT_EQ(ServerValue(Root(), "ToDo", "ToDoId", taken_to_do, "Notes"),
            "a second row under a taken number");
}

TEST_F(DataModule, ChecksBeforeNewRowsEditsAndPosts) {
  TdmDbiSoloDorvik& dm = StartPersonalSample();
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
  dm.cdsContacts.Insert();
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "You can not create a Contact without an Account to link it "
                            "to\rYou must select or create a new Account before creating a new "
                            "Contact"});
  EXPECT_EQ(dm.cdsContacts.State(), dsInsert);
  EXPECT_TRUE(dm.cdsContacts.FieldByName("ContactNo").IsNull());
  dm.cdsContacts.Cancel();

  // Employees: the surname is needed, the first name is only asked for.
  if (!dm.cdsEmployees.Active()) dm.cdsEmployees.Open();
  dm.cdsEmployees.Insert();
  dm.cdsEmployees.FieldByName("FirstName").SetAsString("Nell");
  refused([&] { dm.cdsEmployees.Post(); },
          "You must enter both a first and last name for this employee");
  dm.cdsEmployees.FieldByName("FirstName").SetAsString("");
  dm.cdsEmployees.FieldByName("Surname").SetAsString("Gwynne");
  driver_->ClearPrompts();
  dm.cdsEmployees.Post();
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "You must enter both a first and last name for this employee"});
  EXPECT_EQ(dm.cdsEmployees.FieldByName("FullName").AsString(), " Gwynne");

  // A diary title that is a field's name gets a blank; others stay as they are.
  if (!dm.cdsDiary.Active()) dm.cdsDiary.Open();
  struct Title {
    const char* typed;
    const char* saved;
  };
  for (const Title& t : {Title{"Title", "Title "}, Title{"Notes", "Notes "},
                         Title{"title", "title"}, Title{"Lunch", "Lunch"}}) {
    dm.cdsDiary.Insert();
    dm.cdsDiary.FieldByName("Title").SetAsString(t.typed);
    dm.cdsDiary.Post();
    EXPECT_EQ(dm.cdsDiary.FieldByName("Title").AsString(), t.saved);
    EXPECT_FALSE(dm.DiaryEditPosted);
  }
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
  dm.cdsProjectActivities.FieldByName("CompletedOn").Clear();
  dm.cdsProjectActivities.FieldByName("CompletedBy").SetAsString("Ann");
  refused([&] { dm.cdsProjectActivities.Post(); },
          "You have not selected a Date for the Completed On field\rBoth Completed By and "
          "Completed On fields must have values");
  dm.cdsProjectActivities.FieldByName("CompletedOn").SetAsDateTime(Today());
  dm.cdsProjectActivities.Post();
  EXPECT_TRUE(dm.cdsProjectActivities.FieldByName("Completed").AsBoolean());

  // A quotation needs its number and its account.
  dm.cdsQuotations.Params().ParamByName("sAccountNo").SetAsString("none");
  dm.cdsQuotations.Close();
  dm.cdsQuotations.Open();
  dm.cdsQuotations.Insert();
  EXPECT_EQ(dm.cdsQuotations.FieldByName("QuoteNo").AsString(), dm.PendingQuoteNumber);
  refused([&] { dm.cdsQuotations.Post(); }, "You have not selected an Account for this Quote");
  dm.cdsQuotations.FieldByName("QuoteNo").SetAsString("");
  refused([&] { dm.cdsQuotations.Post(); },
          "You must put in a Quote number before saving this Quotation");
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
  MakeFolder(false, true);
  InstallServer();
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  SetSetting("RunningOptions", "UserName", "Maria Lind");
  SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.9");
  TdmDbiSoloDorvik& dm = StartOfflineFromConnectionScreen();
  ASSERT_EQ(dm.ConnectionMode, "Offline");
  ASSERT_EQ(dm.GetAccessRights(), "NoRightsSetup");
  constexpr char kNoRights[] =
      "You are not connected to the Server or you do not have rights to add records to this "
      "table\rYou need to either connect to the Server or arrange to change your access rights";
  constexpr char kOffline[] = "You can not make changes to the Price List while Offline";
  struct Case {
    const char* name;
    std::function<void()> action;
    std::string message;
  };
  for (TRelayClientDataSet* d :
       {&dm.cdsProducts, &dm.cdsCurrency, &dm.cdsEmployees, &dm.cdsProductGroups}) {
    if (!d->Active()) d->Open();
    d->First();
  }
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
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
  }
  EXPECT_EQ(dm.cdsProducts.State(), dsBrowse);
  EXPECT_EQ(dm.cdsCurrency.State(), dsBrowse);
}

TEST_F(DataModule, LocalCopiesSynchronisationAndTheAccountList) {
  TdmDbiSoloDorvik& dm = StartPersonalSample();

  // The saved list of users carries no passwords.
  dm.SaveAllUsersFile();
  TRelayClientDataSet saved;
  saved.LoadFromFile(Root() + "Data/LocalData/AllUsers.cds");
  EXPECT_GE(saved.RecordCount(), 1);
  EXPECT_NE(saved.FindField("UserName"), nullptr);
  EXPECT_EQ(saved.FindField("Password"), nullptr);

  // A user the server does not know leaves the local copy as it was.
  ASSERT_TRUE(dm.tblUsers.Active());
  dm.tblUsers.First();
  const std::string local_user = dm.tblUsers.FieldByName("UserName").AsString();
  const int local_rows = dm.tblUsers.RecordCount();
  const std::string user = dm.CurrentUserName;
  dm.CurrentUserName = "Nobody Known";
  dm.RefreshLocalUser();
  dm.CurrentUserName = user;
  EXPECT_EQ(dm.tblUsers.RecordCount(), local_rows);
  dm.tblUsers.First();
  EXPECT_EQ(dm.tblUsers.FieldByName("UserName").AsString(), local_user);

  // The synchronisation program is not there: the user is told, the client goes on.
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  EXPECT_FALSE(dm.StartSynchroniser());
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "Dorvik will now be shut down while the Synchronise program is running\rAre you "
                "sure you want to continue ?",
                "A problem occured while running the synchronization program\rPlease contact "
                "technical support for furthur information"}));
  EXPECT_EQ(terminations_, 0);

  // A deleted account leaves the read-only account list, which sends nothing.
  ASSERT_TRUE(dm.cdsAccountList.Active());
  ASSERT_FALSE(dm.cdsAccountList.IsEmpty());
  dm.cdsAccountList.First();
  const std::string account_no = dm.cdsAccountList.FieldByName("AccountNo").AsString();
  const int listed = dm.cdsAccountList.RecordCount();
  dm.DeletingAccountNo = account_no;
  dm.cdsAccounts.AfterDelete(dm.cdsAccounts);
  EXPECT_EQ(dm.cdsAccountList.RecordCount(), listed - 1);
  EXPECT_FALSE(dm.cdsAccountList.Locate("AccountNo", Variant(account_no), 0));
  EXPECT_FALSE(dm.cdsAccountList.UpdatesPending());
  EXPECT_EQ(dm.cdsAccountList.EditMode, emReadOnly);
  EXPECT_TRUE(ServerValue(Root(), "Accounts", "AccountNo", account_no, "AccountName"))
      << "the account itself is not the list's to delete";
}

class CentralDataModule : public CentralServer {};

TEST_F(CentralDataModule, AnEditReachesTheServerAsAnUpdateKeyedByThePrimeField) {
  MakeFolder(false, false);
  InstallServer();
  SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.5");
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  StartCentral({{"ALICE", "wonderland", "Alice", "Archer", false, true, true, true, {"North"}}},
               /*request_log=*/true);
  InstallRelayLoginDialog();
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
  ASSERT_TRUE(dm.IsOnline());
  dm.cdsContacts.Params().ParamByName("MethodType").SetAsString("AllContacts");
  dm.cdsContacts.Close();
  dm.cdsContacts.Open();
  ASSERT_FALSE(dm.cdsContacts.IsEmpty());
  const std::string contact_no = dm.cdsContacts.FieldByName("ContactNo").AsString();
  dm.cdsContacts.Edit();
  dm.cdsContacts.FieldByName("JobTitle").SetAsString("Chief Buyer");
  dm.cdsContacts.Post();
  EXPECT_EQ(ServerValue(CentralFolder(), "Contacts", "ContactNo", contact_no, "JobTitle"),
            "Chief Buyer");
  TRelayClientSocket::SetDefaultLoginDialog(nullptr);
  dm_.reset();
  StopCentral();

  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(CentralFolder() + "Requests")) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    log += text.str();
  }
  const std::size_t begin = log.find("Start Transaction cdsContacts");
  ASSERT_NE(begin, std::string::npos) << log;
  const std::size_t update = log.find("UPDATE Contacts SET ", begin);
  ASSERT_NE(update, std::string::npos) << log.substr(begin);
  const std::string statement = log.substr(update, log.find('\n', update) - update);
  EXPECT_NE(statement.find(" WHERE ContactNo = :"), std::string::npos) << statement;
  EXPECT_NE(statement.find("JobTitle = :"), std::string::npos) << statement;
  EXPECT_NE(statement.find("JobTitleOU_D = :"), std::string::npos) << statement;
  EXPECT_EQ(statement.find("Surname = :"), std::string::npos) << "only the changed columns";
  EXPECT_NE(log.find("Transaction Committed", update), std::string::npos);
}

TEST_F(DataModule, ImportLookUpsAndAnAccountsRowsTakenOutOfTheClientOnly) {
  TdmDbiSoloDorvik& dm = StartPersonalSample();
  dm.cdsLiveQuery.Close();
  dm.cdsLiveQuery.SetSQL(
      "Select C.EMail, C.AccountNo, A.AccountName From Contacts C JOIN Accounts A On "
      "C.AccountNo = A.AccountNo Where C.EMail <> ''");
  dm.cdsLiveQuery.Open();
  ASSERT_FALSE(dm.cdsLiveQuery.IsEmpty());
  const std::string email = dm.cdsLiveQuery.FieldByName("EMail").AsString();
  const std::string account_no = dm.cdsLiveQuery.FieldByName("AccountNo").AsString();
  const std::string account_name = dm.cdsLiveQuery.FieldByName("AccountName").AsString();
  int with_email = 0;
  for (dm.cdsLiveQuery.First(); !dm.cdsLiveQuery.Eof(); dm.cdsLiveQuery.Next()) {
    if (dm.cdsLiveQuery.FieldByName("EMail").AsString() == email) ++with_email;
  }

  // Account names are matched without regard to case.
  EXPECT_TRUE(dm.AccountNameExists(account_name));
  EXPECT_TRUE(dm.AccountNameExists(AnsiLowerCase(account_name)));
  EXPECT_FALSE(dm.AccountNameExists("No Such Account Ltd"));
  EXPECT_FALSE(dm.AccountNameExists("O'Brien's"));

  // Addresses: one entry per contact found; quotes in an address stay text.
  EXPECT_EQ(dm.FindContactsForAddresses({email, "nobody@example.com", "o'neil@example.com"}),
            with_email);
  EXPECT_EQ(dm.FindContactsForAddresses({"nobody@example.com"}), 0);
  EXPECT_TRUE(Messages().empty());

  // The account's contacts leave the client dataset; nothing is sent or left to send.
  dm.OpenContactsOfAccount(account_no);
  ASSERT_FALSE(dm.cdsContacts.IsEmpty());
  const std::string contact_no = dm.cdsContacts.FieldByName("ContactNo").AsString();
  const std::optional<std::string> state =
      ServerValue(Root(), "Contacts", "ContactNo", contact_no, "RecordState");
  dm.DeleteRowsOfAccount(account_no, dm.cdsContacts);
  EXPECT_TRUE(dm.cdsContacts.IsEmpty());
  EXPECT_FALSE(dm.cdsContacts.UpdatesPending());
  EXPECT_EQ(ServerValue(Root(), "Contacts", "ContactNo", contact_no, "RecordState"), state);
  dm.OpenContactsOfAccount(account_no);
  EXPECT_EQ(dm.cdsContacts.FieldByName("ContactNo").AsString(), contact_no)
      << "fetched again, the contact is there";

  // Unsent changes in the dataset keep its rows where they are; without them the rows go.
  TRelayClientDataSet rows;
  rows.FieldDefs().Add("AccountNo", ftString, 20);
  rows.CreateDataSet();
  rows.EditMode = emCached;
  for (const char* no : {"A1", "B2", "A1"}) rows.AppendRecord({Variant(no)});
  ASSERT_TRUE(rows.UpdatesPending());
  dm.DeleteRowsOfAccount("A1", rows);
  EXPECT_EQ(rows.RecordCount(), 3);
  EXPECT_EQ(rows.ChangeCount(), 3);
  rows.MergeChangeLog();
  dm.DeleteRowsOfAccount("A1", rows);
  EXPECT_EQ(rows.RecordCount(), 1);
  EXPECT_FALSE(rows.UpdatesPending());
  EXPECT_EQ(rows.EditMode, emCached);
}

TEST_F(DataModule, CopyingAFolderKeepsFilesAlreadyThere) {
  namespace fs = std::filesystem;
  const fs::path source = fs::path(Root()) / "copy-from";
  const fs::path destination = fs::path(Root()) / "copy-to";
  fs::create_directories(source / "sub");
  fs::create_directories(destination);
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
  TdmDbiSoloDorvik::CopyFolderFiles(source.string(), destination.string());
  TdmDbiSoloDorvik::CopyFolderFiles(source.string(), destination.string());
  EXPECT_EQ(read(destination / "Accounts.DAT"), "old");
  EXPECT_EQ(read(destination / "Accounts - Copy.DAT"), "new");
  EXPECT_EQ(read(destination / "Accounts - Copy (2).DAT"), "new");
  EXPECT_EQ(read(destination / "Notes"), "notes");
  EXPECT_EQ(read(destination / "Notes - Copy"), "notes");
  EXPECT_FALSE(fs::exists(destination / "sub")) << "files only";
}

}  // namespace
}  // namespace dorvik
