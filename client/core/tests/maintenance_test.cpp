// The data module's upkeep of the local tables over a personal folder dorvik-setup made (the
// local server running on it): the purge of marked rows, the export of a table, the record
// actions' state for a local table and the built-in passwords read from the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "client/core/data/connection.h"
#include "client/core/data/navigation.h"
#include "client/core/shell/cde_local_backup.h"
#include "client/core/testing/main_window_fixture.h"
#include "engine/include/marl/table.h"
#include "engine/include/marl/table_tools.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;
namespace fs = std::filesystem;

// Binary mode keeps the carriage returns, so text can be compared byte for byte. A file that
// cannot be opened gives an empty string, which then fails the comparison instead of throwing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The helpers open table files by path through the engine, beside the data module's own datasets.
// A dataset that is already open may therefore need closing and opening again before it shows what
// a helper wrote.
class Maintenance : public MainWindowTest {
 protected:
  // Ends in a slash, so callers append a bare table name.
  std::string Marl() const { return Root() + "Data/Marl/"; }

  // Adds one row to the table with every text column made unique by `tag` and the given
  // RecordState.
  void AddRow(const std::string& table_name, const std::string& tag,
              const std::string& record_state) {
    marl::TMarlTable table;
    table.SetTableName(Marl() + table_name);
    table.Open();
    table.Insert();
    for (int i = 0; i < table.FieldCount(); ++i) {
      TField& field = table.Fields()[i];
      // Memo, number and date columns stay unset; only string columns carry the tag.
      if (field.DataType() == ftString) field.SetAsString(tag);
    }
    // Must follow the loop: where RecordState is a string column, the loop has just put the tag in
    // it.
    table.FieldByName("RecordState").SetAsString(record_state);
    table.Post();
  }

  // The RecordState of every row of the table, counted.
  std::map<std::string, int> States(const std::string& table_name) {
    marl::TMarlTable table;
    table.SetTableName(Marl() + table_name);
    table.SetReadOnly(true);
    table.Open();
    std::map<std::string, int> states;
    for (table.First(); !table.Eof(); table.Next()) {
      // A row without a state is counted under the empty key. A state that no row has gets no key
      // at all, which matters when two of these maps are compared.
      ++states[table.FieldByName("RecordState").AsString()];
    }
    return states;
  }

  // Leaves out modal windows, so an empty result means that no message was shown, not that no
  // window opened.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& prompt : driver_->Prompts()) {
      if (prompt.kind != Kind::Modal) texts.push_back(prompt.text);
    }
    return texts;
  }
};

TEST_F(Maintenance, ThePurgeRemovesTheMarkedRowsOfEveryTableAndKeepsTheOthers) {
  // Filled inside the start-up callback and read after the purge, so it has to outlive the lambda
  // that captures it by reference.
  std::map<std::string, std::map<std::string, int>> before;
  TdmDbiSoloDorvik& dm = StartDataModule([&] {
    // The purge names some tables in another letter case than their files (PickList,
    // Installbase): they are found all the same.
    for (const std::string& table : TdmDbiSoloDorvik::PurgedTables()) {
      // The M and L prefixes keep the two new rows apart in every string column: for ContactDocs
      // the tags are "MContactD" and "LContactD".
      AddRow(table, "M" + table.substr(0, 8), "Deleted Record");
      AddRow(table, "L" + table.substr(0, 8), "");
      // Counted after both rows are in, so rows the sample data already had are part of the
      // comparison.
      before[table] = States(table);
    }
  });
  // The loops run over the same list the purge uses, so a table dropped from it would go unnoticed
  // without this fixed count.
  ASSERT_EQ(TdmDbiSoloDorvik::PurgedTables().size(), 34u);
  dm.PurgeDeletedRecords();
  EXPECT_EQ(Messages(), std::vector<std::string>{"All deleted records have now been removed"});
  for (const std::string& table : TdmDbiSoloDorvik::PurgedTables()) {
    SCOPED_TRACE(table);
    std::map<std::string, int> expected = before[table];
    // Indexing adds a zero entry when the key is missing, so a table without a marked row stops
    // the test here.
    ASSERT_GE(expected["Deleted Record"], 1);
    // The key is erased, not set to zero, because States never yields a zero count: {"": 3,
    // "Deleted Record": 1} must become {"": 3}.
    expected.erase("Deleted Record");
    EXPECT_EQ(States(table), expected) << "only the marked rows are gone";
  }
  // The local server reads the purged tables as they are now.
  EXPECT_EQ(ServerRows(&dm.Connection().RelayClientSocket2,
                       "Select Count(*) From Accounts Where RecordState = 'Deleted Record'"),
            std::vector<std::string>{"0"});
}

// The failure is placed at the end of the purge, when the earlier tables have already been worked
// on, so unchanged counts show that their deletions were taken back.
TEST_F(Maintenance, APurgeThatFailsLeavesEveryTableAsItWas) {
  std::map<std::string, int> accounts, to_dos;
  TdmDbiSoloDorvik& dm = StartDataModule([&] {
    AddRow("Accounts", "MarkedAccount", "Deleted Record");
    AddRow("ToDo", "MarkedToDo", "Deleted Record");
    accounts = States("Accounts");
    to_dos = States("ToDo");
    // The last table of the purge is missing.
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      for (const auto& entry : fs::directory_iterator(Marl())) {
        const std::string name = entry.path().filename().string();
        // All files of the table go, whichever of the three extensions it has, so nothing is left
        // for the purge to open.
        if (name == std::string("ContactDocs") + extension) fs::remove(entry.path());
      }
    }
  });
  EXPECT_THROW(dm.PurgeDeletedRecords(), std::exception);
  EXPECT_TRUE(Messages().empty()) << "no success message for a purge that failed";
  // Without a marked row in the first place, unchanged counts would prove nothing.
  ASSERT_GE(accounts["Deleted Record"], 1);
  EXPECT_EQ(States("Accounts"), accounts);
  EXPECT_EQ(States("ToDo"), to_dos);
  // A transaction left open here would still hold the temporary tables after the error.
  EXPECT_FALSE(dm.TempTables.InTransaction());
}

TEST_F(Maintenance, ExportWritesTheTableAsDelimitedText) {
  TdmDbiSoloDorvik& dm = StartDataModule([&] {
    marl::TMarlTable table;
    table.SetTableName(Marl() + "ExportCases");
    table.FieldDefs().Add("Name", ftString, 30);
    table.FieldDefs().Add("Amount", ftInteger);
    table.FieldDefs().Add("Notes", ftMemo);
    table.CreateTable();
    table.Open();
    // A null pointer or nullopt leaves the field unset, which is different from storing an empty
    // text or 0.
    auto add = [&](const char* name, std::optional<int> amount, const char* notes) {
      table.Insert();
      if (name != nullptr) table.FieldByName("Name").SetAsString(name);
      if (amount) table.FieldByName("Amount").SetAsInteger(*amount);
      if (notes != nullptr) table.FieldByName("Notes").SetAsString(notes);
      table.Post();
    };
    add("Plain", 7, "a memo");
    add("The \"Big\" One", -3, nullptr);
    // Holds both delimiters, so in either case the name must stay one quoted value.
    add("Hull, East; North", std::nullopt, "x");
    add(nullptr, 0, nullptr);
  });
  struct Case {
    const char* delimiter;
    const char* expected;
  };
  // Every value is quoted, numbers and headings included, and a quote inside is doubled: The "Big"
  // One becomes "The ""Big"" One". An unset amount gives "" while a stored 0 gives "0". A memo
  // column gives the word ftMemo whether or not the row has a memo. Each line, the last too, ends
  // in CR LF.
  const Case cases[] = {
      {",",
       "\"Name\",\"Amount\",\"Notes\"\r\n"
       "\"Plain\",\"7\",\"ftMemo\"\r\n"
       "\"The \"\"Big\"\" One\",\"-3\",\"ftMemo\"\r\n"
       "\"Hull, East; North\",\"\",\"ftMemo\"\r\n"
       "\"\",\"0\",\"ftMemo\"\r\n"},
      {";",
       "\"Name\";\"Amount\";\"Notes\"\r\n"
       "\"Plain\";\"7\";\"ftMemo\"\r\n"
       "\"The \"\"Big\"\" One\";\"-3\";\"ftMemo\"\r\n"
       "\"Hull, East; North\";\"\";\"ftMemo\"\r\n"
       "\"\";\"0\";\"ftMemo\"\r\n"},
  };
  const std::string file = Root() + "Export/ExportCases.txt";
  fs::create_directories(Root() + "Export");
  // The temporary stream closes at the end of the statement, so the old text is on disk before the
  // export runs. Anything left of it would break the exact comparison.
  std::ofstream(file) << "an older export that is replaced\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delimiter);
    dm.ExportTableToFile(file, c.delimiter, "ExportCases");
    EXPECT_EQ(ReadFile(file), c.expected);
  }
  // A table of another letter case is the same table; the name of a table elsewhere is refused.
  dm.ExportTableToFile(file, ",", "exportcases");
  EXPECT_EQ(ReadFile(file), cases[0].expected);
  // The path leads back to the very same table, so it is the form of the name that is refused, not
  // a missing file.
  EXPECT_THROW(dm.ExportTableToFile(file, ",", "../Marl/ExportCases"), EDatabaseError);
  EXPECT_THROW(dm.ExportTableToFile(file, ",", "NoSuchTable"), std::exception);
  EXPECT_THROW(dm.ExportTableToFile(Root() + "NoFolder/x.txt", ",", "ExportCases"), std::exception);
  // Failures reach the caller as exceptions only; the export shows no message of its own.
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Maintenance, TheRecordActionsFollowALocalTablesState) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  // No module window opens with the main window.
  SetSetting("StartupOptions", "ShowAccounts", "0");
  // Both settings are written before the window is made, as a module window opening with it would
  // spoil the form count below.
  SetSetting("StartupOptions", "ShowContacts", "0");
  TfrmStartScreen& main = MakeWindow();
  ShowWindow();
  // The next check depends on the main window being the only form.
  ASSERT_EQ(Application().Forms().size(), 1u);
  marl::TMarlTable& table = dm.tblForecastText;
  table.SetTableName("ForecastText");
  // Gives four digits for New, Delete, Save and Cancel, then a space and the panel text: "1100
  // Browsing" means that New and Delete are enabled.
  auto actions = [&main] {
    std::string flags;
    for (TAction* action :
         {main.actNewRecord, main.actDeleteRecord, main.actSaveRecord, main.actCancelEdit}) {
      flags += action->Enabled() ? "1" : "0";
    }
    return flags + " " + main.stsStartScreen->Panel(0).Text();
  };
  // With the main window alone nothing changes.
  main.stsStartScreen->Panel(0).SetText("Untouched");
  table.Open();
  dm.ShowTableState(table);
  // Skips the four digits and the space, since only the panel text is checked here.
  EXPECT_EQ(actions().substr(5), "Untouched");

  // This second form is all that differs from the check above: it is never shown, yet from here on
  // the table's state reaches the actions and the panel.
  TForm other;
  other.SetName("frmOther");
  struct Step {
    std::function<void()> go;
    const char* expected;
  };
  // The steps run in order on one table and each starts from the state the last one left: browse,
  // insert, post and edit, then close.
  const Step steps[] = {
      {[&] {}, "1100 Browsing"},
      {[&] { table.Insert(); }, "1011 Insert Mode"},
      {[&] {
         table.Post();
         table.First();
         table.Edit();
       },
       "1011 Edit Mode"},
      {[&] { table.Close(); }, "0000 Edit Mode"},  // inactive: the panel keeps its text
  };
  for (const Step& step : steps) {
    step.go();
    dm.ShowTableState(table);
    EXPECT_EQ(actions(), step.expected);
  }
}

TEST_F(Maintenance, TheBuiltInPasswordsAreSettingsWithTheirDefaults) {
  // Letter case does not matter, but a leading blank does, and an empty entry is never accepted
  // while the default applies.
  EXPECT_TRUE(TdmDbiSoloDorvik::IsPurgePassword("purge marked items"));
  EXPECT_TRUE(TdmDbiSoloDorvik::IsPurgePassword("PURGE MARKED ITEMS"));
  EXPECT_FALSE(TdmDbiSoloDorvik::IsPurgePassword(" purge marked items"));
  EXPECT_FALSE(TdmDbiSoloDorvik::IsPurgePassword(""));
  EXPECT_EQ(TdmDbiSoloDorvik::ReadPersonalUserPassword(), "Lanterns");
  // The settings are changed between calls with no restart, so the new values show that each call
  // reads them afresh. The configured purge password replaces the default instead of joining it.
  SetSetting("StartupOptions", "PurgePassword", "Spring Clean");
  SetSetting("StartupOptions", "PersonalUserPassword", "Harbour");
  EXPECT_TRUE(TdmDbiSoloDorvik::IsPurgePassword("SPRING CLEAN"));
  EXPECT_FALSE(TdmDbiSoloDorvik::IsPurgePassword("purge marked items"));
  EXPECT_EQ(TdmDbiSoloDorvik::ReadPersonalUserPassword(), "Harbour");
  // The personal user row takes the password of the settings.
  TdmDbiSoloDorvik& dm = StartDataModule();
  ASSERT_TRUE(dm.SavePersonalUser("Grace", "Hopper"));
  EXPECT_EQ(dm.tblUsers.FieldByName("Password").AsString(), "Harbour");
  // The names and password went into a single row, not into an added second one.
  EXPECT_EQ(dm.tblUsers.RecordCount(), 1);
  EXPECT_EQ(dm.tblUsers.FieldByName("UserName").AsString(), "Grace Hopper");
}

TEST_F(Maintenance, TheUserBecomesAnEmployeeOnceAndAgainAfterADeletion) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  ASSERT_TRUE(dm.SavePersonalUser("Grace", "Hopper"));
  // Selects the state instead of a count, so one query gives both the number of rows (the size)
  // and what each is marked as.
  const std::string count_sql =
      "Select RecordState From Employees Where FirstName = 'Grace' And Surname = 'Hopper'";
  dm.AddUserAsEmployee();
  // The repeated call is the point: it has to find the row of the first call and add nothing.
  dm.AddUserAsEmployee();
  ASSERT_EQ(ServerRows(&dm.Connection().RelayClientSocket2, count_sql).size(), 1u)
      << "one row for the user";
  // A soft-deleted employee row is not the user's any more: the next call adds one.
  {
    marl::TMarlTable employees;
    employees.SetTableName(Marl() + "Employees");
    employees.Open();
    // Stops the test when the row is not found; otherwise the edit below would mark whichever row
    // happened to be current.
    ASSERT_TRUE(employees.Locate("FirstName;Surname",
                                 Variant::FromArray({Variant("Grace"), Variant("Hopper")}), 0));
    employees.Edit();
    employees.FieldByName("RecordState").SetAsString("Deleted Record");
    employees.Post();
  }
  // The edit went straight to the table file, so rows this dataset loaded earlier would still show
  // the employee as not deleted.
  dm.cdsEmployees.Close();
  dm.AddUserAsEmployee();
  std::vector<std::string> states = ServerRows(&dm.Connection().RelayClientSocket2, count_sql);
  // The query has no Order By, so the rows are sorted before the comparison; the blank state comes
  // first.
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (std::vector<std::string>{"", "Deleted Record"}));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Maintenance, FieldCaptionsStayWithTheFieldsAcrossOpenings) {
  TdmDbiSoloDorvik& dm = StartDataModule([&] {
    // Besides the sample's captions of the account fields (Postcode: "Postcode / Zip").
    marl::TMarlTable defs;
    defs.SetTableName(Marl() + "FieldDefs");
    defs.Open();
    // The second Postcode row must lose to the sample's earlier one. The rows with an unknown
    // field or table must be passed over without stopping the start-up. The Contacts row is for a
    // dataset that opens only later.
    for (const auto& [table, field, caption] :
         std::vector<std::array<const char*, 3>>{{"Accounts", "AccountNo", "Account Number"},
                                                 {"Accounts", "Postcode", "Not the first"},
                                                 {"Accounts", "NoSuchField", "Nothing"},
                                                 {"NoSuchTable", "City", "Nothing"},
                                                 {"Contacts", "JobTitle", "Role"}}) {
      defs.Insert();
      defs.FieldByName("TableName").SetAsString(table);
      defs.FieldByName("FieldName").SetAsString(field);
      defs.FieldByName("FieldCaption").SetAsString(caption);
      defs.Post();
    }
  });
  ASSERT_TRUE(dm.cdsAccounts.Active()) << "the start-up opened the accounts";
  auto label = [](TDataSet& dataset, const char* field) {
    return dataset.FieldByName(field).DisplayLabel();
  };
  EXPECT_EQ(label(dm.cdsAccounts, "Postcode"), "Postcode / Zip");
  EXPECT_EQ(label(dm.cdsAccounts, "AccountNo"), "Account Number");
  // Opened again (a new search), the fields keep their captions; a dataset opened later too.
  dm.cdsAccounts.Close();
  dm.cdsAccounts.Open();
  EXPECT_EQ(label(dm.cdsAccounts, "Postcode"), "Postcode / Zip");
  EXPECT_EQ(label(dm.cdsAccounts, "AccountNo"), "Account Number");
  dm.Navigation().OpenContactsOfAccount("Spurious Account");
  ASSERT_TRUE(dm.cdsContacts.Active());
  EXPECT_EQ(label(dm.cdsContacts, "JobTitle"), "Role");
  // Read again, the table's captions replace the earlier ones.
  for (dm.tblGridFieldDefs.First(); !dm.tblGridFieldDefs.Eof(); dm.tblGridFieldDefs.Next()) {
    if (dm.tblGridFieldDefs.FieldByName("FieldCaption").AsString() == "Account Number") {
      // Changed through the data module's own table, the one whose rows hold the captions.
      dm.tblGridFieldDefs.Edit();
      dm.tblGridFieldDefs.FieldByName("FieldCaption").SetAsString("Number");
      dm.tblGridFieldDefs.Post();
    }
  }
  // Closed before the captions are read again, so the new label is seen to arrive with the next
  // opening.
  dm.cdsAccounts.Close();
  dm.ApplyFieldCaptions();
  dm.cdsAccounts.Open();
  EXPECT_EQ(label(dm.cdsAccounts, "AccountNo"), "Number");
}

TEST_F(Maintenance, TheBackupCopiesEveryTableAsASetAndSaysWhatFailed) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  fs::create_directories(Root() + "Forecast/LocalData");
  { std::ofstream(Root() + "Forecast/LocalData/Store.fst") << "forecast store"; }
  AddRow("Accounts", "Backed", "");
  // Both backup folders are named after the day, so a second backup on that day lands among the
  // first one's files.
  const std::string day = BackupFolderName(Date());
  const std::string local = Root() + "LocalBackups/" + day + "/";
  const std::string forecast = Root() + "FCastBackups/" + day + "/";

  // Anything but Yes makes nothing.
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrNo);
  window.actBackup->Execute();
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].text,
            "Are you sure you want to make a backup of your local files Y/N\rYou must shut down "
            "the Diary Alerter program before you start the backup process");
  EXPECT_FALSE(fs::exists(local));

  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  window.actBackup->Execute();
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  EXPECT_EQ(driver_->Prompts()[1].text, "Backup Completed");
  // Exactly the owner's rights: any access for the group or others makes this fail.
  EXPECT_EQ(fs::status(local).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(ReadFile(forecast + "Store.fst"), "forecast store");
  // Every table's files came, and each copy opens clean with the row written before.
  std::vector<std::string> tables;
  for (const auto& entry : fs::directory_iterator(Marl())) {
    const std::string extension = entry.path().extension().string();
    // The data file stands for its table; its name without the extension is what the engine needs
    // to open the copy.
    if (extension == ".DAT" || extension == ".dat") tables.push_back(entry.path().stem().string());
    // Subfolders are not expected in the backup, only plain files.
    if (!entry.is_regular_file()) continue;
    EXPECT_TRUE(fs::exists(local + entry.path().filename().string())) << entry.path().filename();
  }
  // With no tables found, the loop below would pass without checking anything.
  ASSERT_FALSE(tables.empty());
  for (const std::string& table : tables) {
    EXPECT_TRUE(marl::VerifyRepairTable(local, table, {}, {})) << table;
  }
  auto rows = [](const std::string& path) {
    marl::TMarlTable table;
    table.SetTableName(path);
    table.Open();
    return table.RecordCount();
  };
  EXPECT_EQ(rows(local + "Accounts"), rows(Marl() + "Accounts")) << "the row written before too";

  // A second backup that day keeps the first copies and renames its own, a table's files alike;
  // a table that cannot be copied is named instead of "Backup Completed".
  { std::ofstream(Marl() + "Broken.DAT") << "not a table"; }
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  window.actBackup->Execute();
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  const std::string report = driver_->Prompts()[1].text;
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
  // reason that follows "Broken: " is left open.
  EXPECT_EQ(report.rfind("The backup is not complete: these files could not be copied\rData/Marl/"
                         "Broken: ",
                         0),
            0u)
      << report;
  EXPECT_EQ(driver_->Prompts()[1].icon, TMsgIcon::Warning);
  // The data and index files must get the same new name, because the engine finds a table's files
  // by their shared stem. One bad table does not stop the others from being copied.
  EXPECT_TRUE(fs::exists(local + "Accounts - Copy.DAT"));
  EXPECT_TRUE(fs::exists(local + "Accounts - Copy.IDX"));
  EXPECT_TRUE(marl::VerifyRepairTable(local, "Accounts - Copy", {}, {}));
  EXPECT_EQ(ReadFile(forecast + "Store - Copy.fst"), "forecast store");
  EXPECT_FALSE(fs::exists(local + "Broken.DAT")) << "half a set is not left behind";
  (void)dm;
}

TEST_F(Maintenance, TheTestMenuEntersAndClearsDiaryEvents) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  auto item = [&window](const char* name) {
    QAction* action = window.findChild<QAction*>(QString::fromUtf8(name));
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this lambda
    // returns a pointer.
    EXPECT_NE(action, nullptr) << name;
    return action;
  };
  // The record count needs an open dataset, and the start-up may or may not have opened this one.
  if (!dm.cdsDiary.Active()) dm.cdsDiary.Open();
  const int before = dm.cdsDiary.RecordCount();
  driver_->ClearPrompts();
  // Queued before the trigger, since the question is asked and answered while the action runs.
  driver_->AnswerInput(true, "3");
  item("EnterDiaryevents1")->trigger();
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].caption, "Test");
  EXPECT_EQ(driver_->Prompts()[0].text, "How many ?");
  EXPECT_EQ(dm.cdsDiary.RecordCount(), before + 3);

  driver_->ClearPrompts();
  item("DeleteDiaryEvents1")->trigger();
  EXPECT_TRUE(dm.cdsDiary.IsEmpty());
  // Clearing the events asks for no confirmation.
  EXPECT_TRUE(driver_->Prompts().empty());
  // A dataset that cannot be cleared says so, by its name for the follow-up clears.
  dm.cdsPlanInfo.Close();
  // The dataset is closed first, then given a query on a table that does not exist, so the clear
  // fails when it tries to open it.
  dm.cdsPlanInfo.SetSQL("Select * From NoSuchTable");
  driver_->ClearPrompts();
  item("DeletePlan1")->trigger();
  // Guards the call to back() below, which is undefined on an empty list.
  ASSERT_FALSE(driver_->Prompts().empty());
  EXPECT_EQ(driver_->Prompts().back().text, "Error deleting cdsPlanInfo");
}

}  // namespace
}  // namespace dorvik
