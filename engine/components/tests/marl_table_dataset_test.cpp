// A table of a real database directory through TMarlDataSet, bound to a database of a session by
// name: navigation, edits, posts, cancels, deletes, bookmarks, record numbers, block reads, and
// encrypted tables asking the session for a password.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/components/marl_table_cursor.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/db_dataset.h"
#include "engine/include/marl/session.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tests/lock_probe.h"
#include "engine/storage/tests/table_cursor_fixture.h"
#include "engine/storage/tests/test_dir.h"

namespace dorvik::marl {
namespace {

using testing::TestDir;

// A dataset on one table of its database; the cursor asks its session for passwords.
class TableDataSet : public TMarlDBDataSet {
 public:
  explicit TableDataSet(std::string table) : table_(std::move(table)) {}
  ~TableDataSet() override { Destroying(); }
  TDataCursor* EngineCursor() const {
    auto* handle = dynamic_cast<TMarlTableCursor*>(Handle());
    return handle != nullptr ? &handle->Cursor() : nullptr;
  }
  // For the next opening.
  void SetTable(std::string table) { table_ = std::move(table); }

 protected:
  TMarlCursor* CreateHandle() override {
    auto cursor = std::make_unique<TDataCursor>(Database()->Handle());
    cursor->SetTableName(table_);
    TMarlSession* session = &Database()->Session();
    cursor->SetPasswordHandler([session](TDataCursor&) { return PasswordCallback(*session); });
    return new TMarlTableCursor(std::move(cursor));
  }

 private:
  std::string table_;
};

class MarlTableDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateTable("Customers", testing::SampleStructure());
    session_ = std::make_unique<TMarlSession>(nullptr, "MarlSession1");
    session_->SetSessionName("Work");
    database_ = std::make_unique<TMarlDatabase>(nullptr, session_.get());
    database_->SetDatabaseName("Sales");
    database_->SetDirectory(dir_.path());
    table_.SetSessionName("Work");
    table_.SetDatabaseName("Sales");
  }
  void TearDown() override {
    table_.Close();
    database_.reset();
    session_.reset();
    DoneMarlComponents();
  }

  void CreateTable(const std::string& name, TCreateTableParams params) {
    TDataSession engine;
    TDataDirectory* directory = OpenDataDirectory(engine, "", dir_.path());
    {
      TDataCursor cursor(directory);
      cursor.SetTableName(name);
      cursor.SetExclusive(true);
      cursor.CreateTable(params);
    }
    CloseDataDirectory(engine, directory);
  }

  // Appends rows through an engine cursor of its own, before any dataset opens the table.
  void Fill(const std::string& table, const std::vector<std::string>& names) {
    TDataSession engine;
    TDataDirectory* directory = OpenDataDirectory(engine, "", dir_.path());
    {
      TDataCursor cursor(directory);
      cursor.SetTableName(table);
      cursor.Open();
      std::vector<uint8_t> record(cursor.GetRecordSize());
      for (size_t i = 0; i < names.size(); ++i) {
        cursor.InitRecordBuffer(record.data());
        std::vector<char> name(21, 0);
        names[i].copy(name.data(), 20);
        cursor.PutField(2, record.data(), false, false, name.data());
        const double amount = static_cast<double>(i + 1);
        cursor.PutField(3, record.data(), false, false, &amount);
        cursor.AppendRecord(record.data(), false);
      }
    }
    CloseDataDirectory(engine, directory);
  }

  void Add(const std::string& name, double amount) {
    table_.Insert();
    table_.FieldByName("Name").SetAsString(name);
    table_.FieldByName("Amount").SetAsFloat(amount);
    table_.Post();
  }

  std::vector<std::string> Walk() {
    std::vector<std::string> names;
    for (table_.First(); !table_.Eof(); table_.Next()) {
      names.push_back(table_.FieldByName("Name").AsString());
    }
    return names;
  }

  TestDir dir_;
  std::unique_ptr<TMarlSession> session_;
  std::unique_ptr<TMarlDatabase> database_;
  TableDataSet table_{"Customers"};
};

TEST_F(MarlTableDataSetTest, OpensNavigatesAndWritesThroughTheFramework) {
  Fill("Customers", {"Cy", "Ann"});
  table_.Open();
  EXPECT_EQ(table_.Database(), database_.get());
  EXPECT_EQ(table_.FieldByName("Id").DataType(), ftAutoInc);
  EXPECT_EQ(table_.FieldByName("Name").Size(), 20);
  EXPECT_EQ(table_.FieldByName("Notes").DataType(), ftMemo);
  EXPECT_EQ(table_.FieldByName("Created").DataType(), ftDateTime);
  EXPECT_EQ(table_.IndexInfo().FieldCount, 1);
  EXPECT_EQ(table_.IndexInfo().FieldNumbers[0], 2);

  Add("Bob", 2);
  // Posted records take their place in the primary index (Name).
  EXPECT_EQ(Walk(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
  EXPECT_EQ(table_.RecordCount(), 3);
  table_.Last();
  EXPECT_EQ(table_.RecNo(), 3);
  table_.Prior();
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "Bob");
  table_.SetRecNo(1);
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "Ann");
  EXPECT_FALSE(table_.FieldByName("Created").IsNull());

  // Edit and post, edit and cancel.
  table_.Next();
  table_.Edit();
  table_.FieldByName("Amount").SetAsFloat(20);
  table_.Post();
  table_.Edit();
  table_.FieldByName("Amount").SetAsFloat(99);
  table_.Cancel();
  EXPECT_EQ(table_.FieldByName("Amount").AsFloat(), 20);
  table_.Refresh();
  EXPECT_EQ(table_.FieldByName("Amount").AsFloat(), 20);

  // Another dataset on the table sees the posted record, not the cancelled one.
  TableDataSet other("Customers");
  other.SetSessionName("Work");
  other.SetDatabaseName("Sales");
  other.Open();
  other.Next();
  EXPECT_EQ(other.FieldByName("Name").AsString(), "Bob");
  EXPECT_EQ(other.FieldByName("Amount").AsFloat(), 20);
  EXPECT_EQ(database_->UseCount(), 2);
  other.Close();

  // Delete.
  table_.First();
  table_.Delete();
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "Bob");
  EXPECT_EQ(Walk(), (std::vector<std::string>{"Bob", "Cy"}));
}

// Fields are read where the open cursor's records hold them: in every state from the record the
// state shows (the edited one, its old values, a new one), the auto-increment number and the
// memo through the cursor, and after the dataset opens again on a table that holds the same
// names elsewhere in its records.
TEST_F(MarlTableDataSetTest, FieldsReadFromTheRecordEachStateShows) {
  Fill("Customers", {"Ann", "Bob"});
  table_.Open();
  TField* name = &table_.FieldByName("Name");
  TField* amount = &table_.FieldByName("Amount");
  EXPECT_EQ(name->AsString(), "Ann");
  EXPECT_EQ(amount->AsFloat(), 1);
  EXPECT_FALSE(table_.FieldByName("Id").IsNull());
  EXPECT_TRUE(table_.FieldByName("Notes").IsNull());
  table_.Edit();
  name->SetAsString("Anna");
  amount->Clear();
  EXPECT_EQ(name->AsString(), "Anna");
  EXPECT_TRUE(amount->IsNull());
  EXPECT_EQ(amount->AsFloat(), 0);
  EXPECT_EQ(name->OldValue().AsString(), "Ann");
  EXPECT_EQ(amount->OldValue().AsFloat(), 1);
  table_.Cancel();
  EXPECT_EQ(name->AsString(), "Ann");
  EXPECT_FALSE(amount->IsNull());
  table_.Insert();
  EXPECT_TRUE(name->IsNull());
  EXPECT_TRUE(amount->IsNull());
  name->SetAsString("Cy");
  EXPECT_EQ(name->AsString(), "Cy");
  EXPECT_FALSE(name->IsNull());
  table_.Cancel();
  EXPECT_EQ(name->AsString(), "Ann");
  table_.Close();

  TCreateTableParams wide;
  wide.Fields = testing::Fields({{"Code", 1, 40}, {"Amount", 7}, {"Name", 1, 20}});
  wide.Indexes = {testing::Index("", {1})};
  CreateTable("Wide", wide);
  table_.SetTable("Wide");
  table_.Open();
  name = &table_.FieldByName("Name");
  amount = &table_.FieldByName("Amount");
  table_.Insert();
  table_.FieldByName("Code").SetAsString("K1");
  name->SetAsString("Dee");
  table_.Post();
  table_.Insert();
  table_.FieldByName("Code").SetAsString("K2");
  amount->SetAsFloat(7.5);
  table_.Post();
  table_.First();
  EXPECT_EQ(table_.FieldByName("Code").AsString(), "K1");
  EXPECT_EQ(name->AsString(), "Dee");
  EXPECT_TRUE(amount->IsNull());
  table_.Next();
  EXPECT_TRUE(name->IsNull());
  EXPECT_EQ(name->AsString(), "");
  EXPECT_EQ(amount->AsFloat(), 7.5);
}

TEST_F(MarlTableDataSetTest, InsertsIntoAnEmptyTable) {
  table_.Open();
  EXPECT_TRUE(table_.IsEmpty());
  Add("Cy", 3);
  Add("Ann", 1);
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "Ann");
  EXPECT_EQ(Walk(), (std::vector<std::string>{"Ann", "Cy"}));
  // Edit on an empty table inserts instead.
  table_.First();
  table_.Delete();
  table_.Delete();
  EXPECT_TRUE(table_.IsEmpty());
  table_.Edit();
  EXPECT_EQ(table_.State(), dsInsert);
  table_.Cancel();
  EXPECT_TRUE(table_.IsEmpty());
}

TEST_F(MarlTableDataSetTest, BookmarksAndBlockReads) {
  const std::vector<std::string> names = {"Ann", "Bob", "Cy", "Di", "Ed", "Flo", "Gus"};
  Fill("Customers", names);
  table_.Open();
  table_.First();
  table_.Next();
  const TBookmark bob = table_.GetBookmark();
  table_.Last();
  const TBookmark gus = table_.GetBookmark();
  EXPECT_EQ(table_.CompareBookmarks(bob, gus), -1);
  EXPECT_EQ(table_.CompareBookmarks(gus, {}), -1);
  table_.GotoBookmark(bob);
  EXPECT_EQ(table_.FieldByName("Name").AsString(), "Bob");
  EXPECT_TRUE(table_.BookmarkValid(gus));

  table_.First();
  table_.SetBlockReadSize(3);
  ASSERT_EQ(table_.State(), dsBlockRead);
  std::vector<std::string> read;
  while (!table_.Eof()) {
    read.push_back(table_.FieldByName("Name").AsString());
    table_.Next();
  }
  table_.SetBlockReadSize(0);
  EXPECT_EQ(read, names);

  table_.GotoBookmark(bob);
  table_.Delete();
  EXPECT_FALSE(table_.BookmarkValid(bob));
}

// Block reads keep the table's read lock from their start to their end (or the close): the
// reads between take none, another process meets the lock, and a write of this process on the
// way takes it over without leaving anything held.
TEST_F(MarlTableDataSetTest, BlockReadsHoldTheReadLockUntilTheyEnd) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("N" + std::to_string(100 + i));
  Fill("Customers", names);
  // Every operation locks then (as on the local server), not only those that read the files.
  session_->SetStrictChangeDetection(true);
  const std::string index = (std::filesystem::path(dir_.path()) / "Customers.IDX").string();
  const auto held = [&] {
    return testing::RangeLockedElsewhere(index, kWriteLockOffset, kWriteLockLength);
  };
  enum class End { kBlockReadsEnd, kClose, kWriteOnTheWay };
  for (const End end : {End::kBlockReadsEnd, End::kClose, End::kWriteOnTheWay}) {
    SCOPED_TRACE(static_cast<int>(end));
    table_.Open();
    table_.First();
    table_.Next();
    EXPECT_FALSE(held());
    table_.SetBlockReadSize(3);
    ASSERT_EQ(table_.State(), dsBlockRead);
    EXPECT_TRUE(held());
    std::vector<std::string> read;
    testing::CountingLocks counting;
    {
      ScopedOsFileCalls install(&counting);
      while (!table_.Eof() && read.size() < 20) {
        read.push_back(table_.FieldByName("Name").AsString());
        table_.Next();
      }
    }
    EXPECT_EQ(counting.calls, 0);
    EXPECT_TRUE(held());
    std::vector<std::string> expected(names.begin() + 1, names.begin() + 21);
    if (end == End::kWriteOnTheWay) {
      // Another dataset of this process appends: its write lock takes the place of the read
      // lock, and the rest of the block reads lock for themselves (and see the new record).
      TableDataSet writer("Customers");
      writer.SetSessionName("Work");
      writer.SetDatabaseName("Sales");
      writer.Open();
      writer.Append();
      writer.FieldByName("Name").SetAsString("Z999");
      writer.Post();
      writer.Close();
      EXPECT_FALSE(held());
      while (!table_.Eof()) {
        read.push_back(table_.FieldByName("Name").AsString());
        table_.Next();
      }
      expected.assign(names.begin() + 1, names.end());
      expected.push_back("Z999");
    }
    EXPECT_EQ(read, expected);
    if (end == End::kClose) {
      table_.Close();
      EXPECT_FALSE(held());
      continue;
    }
    table_.SetBlockReadSize(0);
    EXPECT_FALSE(held());
    EXPECT_EQ(table_.State(), dsBrowse);
    table_.Close();
  }
}

TEST_F(MarlTableDataSetTest, EncryptedTablesAskTheSession) {
  TCreateTableParams params = testing::SampleStructure();
  params.Encrypted = true;
  params.Password = "open sesame";
  CreateTable("Secret", params);
  TableDataSet secret("Secret");
  secret.SetSessionName("Work");
  secret.SetDatabaseName("Sales");
  // No handler and no dialog: "no password", the open fails and nothing stays held.
  try {
    secret.Open();
    FAIL() << "opened without a password";
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorCode, MARL_NOTSUFFTABLERIGHTS);
  }
  EXPECT_FALSE(secret.Active());
  EXPECT_EQ(secret.DatabaseFlags(), 0);
  int asked = 0;
  session_->OnPassword = [&](TMarlSession& session, bool& go_on) {
    ++asked;
    session.AddPassword("open sesame");
    go_on = true;
  };
  secret.Open();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(secret.Active());
  secret.Close();
}

}  // namespace
}  // namespace dorvik::marl
