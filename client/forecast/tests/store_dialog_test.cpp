// The store dialog on a program folder: the store list made when missing, names refused with their
// messages (a name that is no plain folder name among them), stores whose names differ in letter
// case, a folder holding some tables already, deleting (cancelled, confirmed, a listed path that
// is not the store's own folder) and choosing a store whose row has gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/core/base/cde_definitions.h"
#include "client/core/testing/startup_fixture.h"
#include "client/forecast/stores/forecast_stores.h"
#include "client/forecast/stores/frm_db_selection.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/table.h"
#include "platform/os/paths.h"
#include "schema/table_schema.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

// Both sentences arrive as one prompt text joined by a carriage return, and the tests compare that
// text whole, so the break belongs to the expected value.
constexpr char kNoFolder[] =
    "A directory for this new Forecast could not be created\rPlease make sure you have used only "
    "standard characters in the Forecast name";
constexpr char kNothingSelected[] =
    "You have not selected a forecast to work with\rPlease select a forecast from the list";

// Each test runs its dialog beside an already open connection to the local data folder. The base
// class is set up before that connection is opened, and TearDown goes the other way round.
class StoreDialogTest : public StartUpTest {
 protected:
  void SetUp() override {
    StartUpTest::SetUp();
    // Store and table names are appended straight to this path throughout the tests, so it has to
    // end with a separator.
    local_data_ = GetForecastLocalDataFolder();
    // The forecast window's connection while a store is chosen.
    connection_.SetHandleShared(true);
    connection_.SetDatabaseName("DBLocalForecast");
    connection_.SetDirectory(local_data_);
    connection_.Open();
  }
  void TearDown() override {
    connection_.Close();
    StartUpTest::TearDown();
  }

  // Collects the texts of messages and questions alike, in the order shown, since prompts were
  // last cleared. An exact comparison therefore needs either a ClearPrompts first or steps that
  // raised no prompt.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& p : driver_->Prompts()) texts.push_back(p.text);
    return texts;
  }

  // Types the name and presses "Create New"; true when the dialog would close with OK.
  static bool Create(TfrmDBSelection& dialog, const std::string& name) {
    // An earlier accepted name leaves mrOk on the dialog. Without this reset a refused name would
    // still be reported as created.
    dialog.SetModalResult(mrNone);
    dialog.txtDBName->setText(QString::fromStdString(name));
    dialog.cmdCreateNew->click();
    return dialog.ModalResult() == mrOk;
  }
  // The match is exact, so "Sales1" and "sales1" are different entries. The position in
  // ListedNames serves as the row number, which relies on both having the same order. A missing
  // name ends only this helper, not the test that called it.
  static void Select(TfrmDBSelection& dialog, const std::string& name) {
    const auto names = dialog.ListedNames();
    const auto at = std::find(names.begin(), names.end(), name);
    ASSERT_NE(at, names.end()) << name;
    dialog.lstDBNames->setCurrentRow(static_cast<int>(at - names.begin()));
  }
  // The list's rows as "DBName|Path".
  std::vector<std::string> ListRows() const {
    // Opens the list table afresh on each call, so the rows come from the stored table and not
    // from what the dialog has loaded.
    marl::TMarlTable list;
    list.SetTableName(local_data_ + "DBNames");
    list.Open();
    std::vector<std::string> rows;
    for (list.First(); !list.Eof(); list.Next()) {
      rows.push_back(list.FieldByName("DBName").AsString() + "|" +
                     list.FieldByName("Path").AsString());
    }
    return rows;
  }

  // Whether the folder holds the table's data file (its name matched without regard to case).
  static bool HasTable(const std::string& folder, const std::string& table) {
    return FindFileIgnoringCase(folder, table + ".dat").has_value();
  }

  std::string local_data_;
  marl::TMarlDatabase connection_;
};

TEST_F(StoreDialogTest, TheFirstStoreIsMadeWithTheListItNeeds) {
  // Removing a file that does not exist is no error for fs::remove, so the loop works whichever of
  // the three are there.
  for (const char* file : {"DBNames.DAT", "DBNames.IDX", "DBNames.BLB"}) {
    fs::remove(local_data_ + file);
  }
  TfrmDBSelection dialog;
  // Constructing the dialog is enough to make an empty list; this is checked before a store is
  // created.
  EXPECT_TRUE(dialog.ListedNames().empty());
  EXPECT_TRUE(FindFileIgnoringCase(local_data_, "DBNames.DAT").has_value());
  ASSERT_TRUE(Create(dialog, "Sales1"));
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_EQ(dialog.StoreName, "Sales1");
  EXPECT_EQ(dialog.StorePath, local_data_ + "Sales1/");
  EXPECT_THAT(dialog.ListedNames(), ElementsAre("Sales1"));
  EXPECT_THAT(ListRows(), ElementsAre("Sales1|" + local_data_ + "Sales1/"));
  // The expected layout is the schema's after WithoutServerOnly. An empty vector means no
  // differences, and comparing with one prints the differences when the check fails.
  for (const forecast::TStoreTable& table : forecast::StoreTables()) {
    EXPECT_EQ(CompareLayouts(WithoutServerOnly(*FindTableSchema(table.name)),
                             ReadTableLayout(dialog.StorePath, table.file_name)),
              std::vector<std::string>{})
        << table.name;
  }
  // Closing gives the dialog's connection a name no store can have: the window's takes the
  // store's name next.
  dialog.Close();
  EXPECT_EQ(dialog.DBNewForecast.DatabaseName(), TfrmDBSelection::kIdleDatabaseName);
  marl::TMarlDatabase store;
  store.SetHandleShared(true);
  // The dialog object still exists here, and the name differs from the store's only in letter
  // case; the open must succeed all the same.
  store.SetDatabaseName("SALES1");
  store.SetDirectory(local_data_ + "Sales1/");
  EXPECT_NO_THROW(store.Open());
}

TEST_F(StoreDialogTest, NamesAreRefusedWithTheirMessages) {
  TfrmDBSelection dialog;
  // This store is there for the duplicate case below, and its name is the one StoreName may still
  // hold after a refusal.
  ASSERT_TRUE(Create(dialog, "Sales1"));
  const fs::path outside = fs::path(Root()) / "Forecast" / "x";
  struct Case {
    std::string name;
    const char* message;
  };
  // The 31-character name is one longer than the longest accepted, as the end of the test creates
  // a store with 30.
  const Case cases[] = {
      {"", "You must put in a name for this new forecast"},
      {std::string(31, 'S'),
       "The forecast name you typed in is too long\rPlease make sure the forecast name is less "
       "than 30 characters"},
      {"1Sales", "The first character of a new forecast name must start with a letter"},
      {"_Sales", "The first character of a new forecast name must start with a letter"},
      {"Sales1",
       "This forecast name is already being used for another forecast\rPlease make sure all new "
       "forecast names are unique"},
      // A name is one folder of Forecast/LocalData/, never a path.
      {"a/../x", kNoFolder},
      {"a/b", kNoFolder},
      {"a\\b", kNoFolder},
      {"a\tb", kNoFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Prompts add up over the cases; clearing them lets each case demand exactly one message.
    driver_->ClearPrompts();
    EXPECT_FALSE(Create(dialog, c.name));
    EXPECT_THAT(Messages(), ElementsAre(c.message));
    EXPECT_TRUE(dialog.StoreName.empty() || dialog.StoreName == "Sales1");
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(local_data_ + "a"));
  EXPECT_THAT(dialog.ListedNames(), ElementsAre("Sales1"));
  // Thirty characters are accepted.
  driver_->ClearPrompts();
  EXPECT_TRUE(Create(dialog, std::string(30, 'S')));
  EXPECT_TRUE(driver_->Prompts().empty());
}

TEST_F(StoreDialogTest, NamesCompareExactlyAndEachStoreKeepsItsOwnFolder) {
  TfrmDBSelection dialog;
  ASSERT_TRUE(Create(dialog, "Sales1"));
  ASSERT_TRUE(Create(dialog, "sales1"));
  EXPECT_THAT(dialog.ListedNames(), ElementsAre("Sales1", "sales1"));
  Select(dialog, "sales1");
  dialog.cmdOK->click();
  EXPECT_EQ(dialog.StoreName, "sales1");
  EXPECT_EQ(dialog.StorePath, local_data_ + "sales1/");

  // The answer is set before the click because the question is asked while the click is being
  // handled.
  driver_->AnswerMessage(mrYes);
  dialog.cmdDelete->click();
  EXPECT_THAT(Messages(), ElementsAre("You have chosen to delete the private forecast - "
                                      "sales1\rAre you sure you want to delete this forecast ?"));
  EXPECT_EQ(driver_->Prompts()[0].icon, TMsgIcon::Question);
  EXPECT_EQ(driver_->Prompts()[0].buttons, TMsgButtons::YesNoCancel);
  EXPECT_THAT(dialog.ListedNames(), ElementsAre("Sales1"));
  // Together with the next check this needs a file system that tells letter case apart; otherwise
  // both paths would name one folder.
  EXPECT_FALSE(fs::exists(local_data_ + "sales1"));
  EXPECT_TRUE(HasTable(local_data_ + "Sales1/", "Forecast"));
}

TEST_F(StoreDialogTest, AFolderHoldingTablesKeepsThemAndGetsTheOthers) {
  const std::string folder = local_data_ + "Kept/";
  fs::create_directories(folder);
  {
    marl::TMarlDatabase kept;
    kept.SetDirectory(folder);
    kept.SetDatabaseName("KeptBefore");
    kept.Open();
    // One of these two tables has to be Forecast, since the row below is added to it.
    ASSERT_TRUE(forecast::CreateStoreTable("KeptBefore", forecast::StoreTables()[0]));
    ASSERT_TRUE(forecast::CreateStoreTable("KeptBefore", forecast::StoreTables()[3]));
    marl::TMarlTable items;
    items.SetDatabaseName("KeptBefore");
    items.SetTableName("Forecast");
    items.Open();
    items.Append();
    // This row is the marker: had the dialog made the table anew, the count of 1 and the KEPT1
    // checked below would be gone.
    items.FieldByName("ForecastID").SetAsString("KEPT1");
    items.Post();
  }
  TfrmDBSelection dialog;
  // The folder exists but has no row in the list, so the name does not count as already used.
  ASSERT_TRUE(Create(dialog, "Kept"));
  marl::TMarlTable items;
  items.SetTableName(folder + "Forecast");
  items.Open();
  EXPECT_EQ(items.RecordCount(), 1);
  EXPECT_EQ(items.FieldByName("ForecastID").AsString(), "KEPT1");
  for (const forecast::TStoreTable& table : forecast::StoreTables()) {
    EXPECT_TRUE(FindFileIgnoringCase(folder, table.file_name).has_value()) << table.name;
  }
}

TEST_F(StoreDialogTest, DeletingAsksAndRemovesOnlyTheStoresOwnFolder) {
  TfrmDBSelection dialog;
  ASSERT_TRUE(Create(dialog, "Sales1"));
  ASSERT_TRUE(Create(dialog, "Sales2"));
  const std::string sales1 = local_data_ + "Sales1/";

  // Nothing selected.
  dialog.lstDBNames->clearSelection();
  // Clearing the selection leaves Qt's current row in place, so that is unset as well.
  dialog.lstDBNames->setCurrentRow(-1);
  driver_->ClearPrompts();
  dialog.cmdDelete->click();
  // The last Create left mrOk; after the reset, mrNone at the end shows that OK with nothing
  // selected does not close the dialog.
  dialog.SetModalResult(mrNone);
  dialog.cmdOK->click();
  EXPECT_THAT(Messages(), ElementsAre(kNothingSelected, kNothingSelected));
  EXPECT_EQ(dialog.ModalResult(), mrNone);

  // Cancel and No keep both the folder and the row.
  for (TModalResult answer : {mrCancel, mrNo}) {
    Select(dialog, "Sales1");
    driver_->AnswerMessage(answer);
    dialog.cmdDelete->click();
    EXPECT_TRUE(HasTable(sales1, "Forecast"));
    EXPECT_THAT(dialog.ListedNames(), ElementsAre("Sales1", "Sales2"));
  }

  // A listed path that is not the store's own folder: only the row goes.
  const std::string elsewhere = Root() + "Elsewhere/";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere + "keep.txt") << "mine";
  // The paths are a folder outside the stores, another store's folder, and one that begins with
  // Sales2's own folder but leads to Sales1, which a mere comparison of beginnings would accept.
  for (const std::string& path : {elsewhere, sales1, local_data_ + "Sales2/../Sales1/"}) {
    SCOPED_TRACE(path);
    {
      marl::TMarlTable list;
      list.SetTableName(local_data_ + "DBNames");
      list.Open();
      // The first round edits the row that Create wrote. Deleting then removes it, so the second
      // and third rounds append a new one.
      if (!list.Locate("DBName", Variant("Sales2"), 0)) {
        list.Append();
        list.FieldByName("DBName").SetAsString("Sales2");
      } else {
        list.Edit();
      }
      list.FieldByName("Path").SetAsString(path);
      list.Post();
    }
    // The row was changed behind the dialog's back. Loading the list again brings Sales2 back for
    // Select after a round that deleted it.
    dialog.FormCreate();
    Select(dialog, "Sales2");
    driver_->AnswerMessage(mrYes);
    dialog.cmdDelete->click();
    EXPECT_THAT(dialog.ListedNames(), ElementsAre("Sales1"));
    EXPECT_TRUE(fs::exists(elsewhere + "keep.txt"));
    EXPECT_TRUE(HasTable(sales1, "Forecast"));
  }
  // Its own folder is deleted with its row.
  EXPECT_TRUE(HasTable(local_data_ + "Sales2/", "Forecast"));
  // The row of Sales1 still holds the path Create gave it, so here the folder goes too, while that
  // of Sales2 outlived three deletions.
  Select(dialog, "Sales1");
  driver_->AnswerMessage(mrYes);
  dialog.cmdDelete->click();
  EXPECT_TRUE(dialog.ListedNames().empty());
  EXPECT_FALSE(fs::exists(sales1));
  // Reads the table itself, so the row must be gone from storage and not just from the dialog's
  // list.
  EXPECT_TRUE(ListRows().empty());
}

TEST_F(StoreDialogTest, AStoreWhoseRowHasGoneGivesOkWithoutAStore) {
  TfrmDBSelection dialog;
  ASSERT_TRUE(Create(dialog, "Sales1"));
  Select(dialog, "Sales1");
  {
    // The row is deleted through a separate table and the dialog is not reloaded, so its list
    // still offers Sales1.
    marl::TMarlTable list;
    list.SetTableName(local_data_ + "DBNames");
    list.Open();
    ASSERT_TRUE(list.Locate("DBName", Variant("Sales1"), 0));
    list.Delete();
  }
  dialog.SetModalResult(mrNone);
  dialog.cmdOK->click();
  EXPECT_EQ(dialog.ModalResult(), mrOk);
  // Create had set both values, so empty strings show that OK cleared them. A caller must
  // therefore check for an empty store name even after mrOk.
  EXPECT_EQ(dialog.StoreName, "");
  EXPECT_EQ(dialog.StorePath, "");
}

}  // namespace
}  // namespace dorvik
