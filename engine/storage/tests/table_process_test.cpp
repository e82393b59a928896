// Tables shared with a second process: exclusive opens, a transaction holding off a writer, and
// the locks a transaction's rows hold.

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/storage/files/file_list.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/tests/helper_process.h"
#include "engine/storage/tests/table_cursor_fixture.h"

namespace dorvik::marl {
namespace {

using testing::AppendRecord;
using testing::CodeOf;
using testing::NamesFromStart;
using testing::TableTest;

class TableHelper : public testing::THelperProcess {
 public:
  TableHelper() : THelperProcess("marl_table_helper") {}
};

TEST_F(TableTest, ExclusiveOpenIsRefusedWhileAnotherProcessHasTheTable) {
  Create("Orders");
  TableHelper helper;
  ASSERT_TRUE(helper.Started());
  ASSERT_EQ(helper.Do("open " + dir_.path() + " Orders 0"), "ok");

  auto exclusive = NewCursor("Orders", true);
  try {
    exclusive->Open();
    ADD_FAILURE() << "opened exclusively";
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorCode, MARL_OSEACCES);
    EXPECT_NE(error.ErrorTableName.find("Orders"), std::string::npos) << error.ErrorTableName;
  }
  EXPECT_FALSE(exclusive->IsOpen());
  EXPECT_TRUE(directory_->Tables().empty());
  // Shared opens live side by side.
  auto shared = NewCursor("Orders");
  EXPECT_EQ(CodeOf([&] { shared->Open(); }), 0);
  shared->Close();

  ASSERT_EQ(helper.Do("close"), "ok");
  EXPECT_EQ(CodeOf([&] { exclusive->Open(); }), 0);
  EXPECT_EQ(helper.Do("open " + dir_.path() + " Orders 0"), "err 11013");
}

// A table closed here and kept idle with its buffers, while another process uses it.
class KeptTableTest : public TableTest {
 protected:
  // "Orders" made with one row, "Mine", through a cursor closed again (the table kept idle).
  std::unique_ptr<TDataCursor> KeptOrdersWithMine() {
    Create("Orders");
    auto cursor = NewCursor("Orders");
    // Natural order: the fixture's append writes no index keys.
    cursor->SetNaturalOrder(true);
    cursor->Open();
    AppendRecord(*cursor, "Mine");
    cursor->Close();
    return cursor;
  }
};

TEST_F(KeptTableTest, KeptBuffersOfAClosedTableSeeAnotherProcessChange) {
  auto cursor = KeptOrdersWithMine();
  ASSERT_EQ(directory_->IdleTables().size(), 1u);

  // The idle table holds no file: the other process may take it exclusively meanwhile.
  TableHelper helper;
  ASSERT_TRUE(helper.Started());
  ASSERT_EQ(helper.Do("open " + dir_.path() + " Orders 1"), "ok");
  ASSERT_EQ(helper.Do("append Theirs"), "ok");
  ASSERT_EQ(helper.Do("close"), "ok");

  cursor->Open();
  EXPECT_EQ(cursor->GetLiveRecordCount(), 2);
  std::vector<std::string> names;
  std::vector<uint8_t> record(cursor->GetRecordSize());
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    char text[32] = {};
    bool is_null = false;
    cursor->GetField(2, record.data(), is_null, text);
    names.emplace_back(text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Mine", "Theirs"}));
  // And a table kept here that the other process holds exclusively cannot open.
  cursor->Close();
  ASSERT_EQ(helper.Do("open " + dir_.path() + " Orders 1"), "ok");
  EXPECT_EQ(CodeOf([&] { cursor->Open(); }), MARL_OSEACCES);
  EXPECT_TRUE(directory_->IdleTables().empty());
}

TEST_F(KeptTableTest, KeptBuffersSeeWhatAnotherProcessWroteWhileTheTableWasOpenHere) {
  auto cursor = KeptOrdersWithMine();
  ASSERT_EQ(directory_->IdleTables().size(), 1u);

  TableHelper helper;
  ASSERT_TRUE(helper.Started());
  // Reads only here while the other process appends, before the close and after it: the
  // buffers kept at the close are older than the files, and the reopen finds out.
  for (const std::vector<std::string>& seen :
       {std::vector<std::string>{"Mine"}, std::vector<std::string>{"Mine", "Theirs"}}) {
    cursor->Open();
    EXPECT_EQ(NamesFromStart(*cursor), seen);
    EXPECT_EQ(cursor->GetLiveRecordCount(), static_cast<int32_t>(seen.size()));
    ASSERT_EQ(helper.Do("open " + dir_.path() + " Orders 0"), "ok");
    ASSERT_EQ(helper.Do(seen.size() == 1 ? "append Theirs" : "append Later"), "ok");
    cursor->Close();
    ASSERT_EQ(directory_->IdleTables().size(), 1u);
    ASSERT_EQ(helper.Do("close"), "ok");
  }
  cursor->Open();
  EXPECT_EQ(NamesFromStart(*cursor), (std::vector<std::string>{"Mine", "Theirs", "Later"}));
  EXPECT_EQ(cursor->GetLiveRecordCount(), 3);
  cursor->Close();
}

TEST_F(KeptTableTest, KeptBuffersSeeTheCommitOfAWriterKilledBeforeItsCommitMark) {
  auto cursor = KeptOrdersWithMine();
  TableHelper writer;
  ASSERT_TRUE(writer.Started());
  ASSERT_EQ(writer.Do("open " + dir_.path() + " Orders 0"), "ok");
  ASSERT_EQ(writer.Do("append Theirs"), "ok");
  // Reopened twice with nothing changed between: the second reopen goes by the commit mark
  // the first one's close kept.
  for (int i = 0; i < 2; ++i) {
    cursor->Open();
    EXPECT_EQ(NamesFromStart(*cursor), (std::vector<std::string>{"Mine", "Theirs"}));
    cursor->Close();
    ASSERT_EQ(directory_->IdleTables().size(), 1u);
  }
  // The writer's record is in the journal when it dies, before the mark that tells of it.
  ASSERT_EQ(writer.Do("die-at-mark"), "ok");
  EXPECT_EQ(writer.Do("append Killed"), "no answer");
  writer.Reap();
  cursor->Open();
  EXPECT_EQ(NamesFromStart(*cursor), (std::vector<std::string>{"Mine", "Theirs", "Killed"}));
  EXPECT_EQ(cursor->GetLiveRecordCount(), 3);
  cursor->Close();
}

TEST_F(TableTest, TransactionHoldsOffAnotherProcessWriter) {
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->Open();
  TableHelper helper;
  ASSERT_TRUE(helper.Started());
  ASSERT_EQ(helper.Do("open " + dir_.path() + " Orders 0"), "ok");
  // Without a transaction the writer gets through at once.
  ASSERT_EQ(helper.Do("write"), "ok 0");

  directory_->StartTransaction();
  AppendRecord(*cursor, "Pending");
  helper.Send("write");
  // The writer's first try found the table held and it is now waiting for it.
  ASSERT_EQ(helper.ReadLine(), "waiting");
  directory_->Commit({});
  // Once the transaction ended the writer got the table, with the committed record.
  EXPECT_EQ(helper.ReadLine(), "ok 1");
}

// Inserts a record with the name through the cursor, keys and locks included.
void Insert(TDataCursor& cursor, const char* name) {
  std::vector<uint8_t> record(cursor.GetRecordSize());
  cursor.InitRecordBuffer(record.data());
  cursor.PutField(2, record.data(), false, false, name);
  cursor.AppendRecord(record.data(), false);
}

TEST_F(TableTest, TransactionRowsGoInWhileAnotherProcessReadsAndTheCommitWaitsForIt) {
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->Open();
  TableHelper helper;
  ASSERT_TRUE(helper.Started());
  ASSERT_EQ(helper.Do("open " + dir_.path() + " Orders 0"), "ok");
  Insert(*cursor, "Committed");
  ASSERT_EQ(helper.Do("read"), "ok 1");

  // The first pause of a lock try lets the reader go.
  int pauses = 0;
  ScopedLockRetry releasing({5, std::chrono::milliseconds(3)}, [&](std::chrono::milliseconds) {
    if (pauses++ == 0) {
      EXPECT_EQ(helper.Do("endread"), "ok");
    }
  });
  directory_->StartTransaction();
  // Rows of a transaction go to the buffers only: the reader's slot does not hold them off.
  Insert(*cursor, "Pending");
  Insert(*cursor, "Pending too");
  cursor->SetToBegin();
  std::vector<uint8_t> record(cursor->GetRecordSize());
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  cursor->DeleteRecord(record.data(), false);
  EXPECT_EQ(pauses, 0);
  // The commit writes the files: it waits for the reader.
  directory_->Commit({});
  EXPECT_EQ(pauses, 1);
  ASSERT_EQ(helper.Do("read"), "ok 3");
  ASSERT_EQ(helper.Do("endread"), "ok");
  EXPECT_EQ(cursor->GetLiveRecordCount(), 2);
}

TEST_F(TableTest, AppendsOfATransactionHoldTheirSlotsUntilItEnds) {
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->Open();
  session_.SetLockRetryCount(0);
  TableHelper helper;
  ASSERT_TRUE(helper.Started());
  ASSERT_EQ(helper.Do("open " + dir_.path() + " Orders 0"), "ok");
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const int32_t first = cursor->Table()->Data().PhysicalRecordCount() + 1;
    directory_->StartTransaction();
    for (const char* name : {"One", "Two", "Three"}) {
      Insert(*cursor, (std::string(name) + (commit ? "" : " again")).c_str());
    }
    for (int32_t n = first; n < first + 3; ++n) {
      EXPECT_EQ(helper.Do("lock " + std::to_string(n)), "err 10258") << n;
      EXPECT_TRUE(cursor->Table()->RecordHeld(n)) << n;
    }
    EXPECT_FALSE(cursor->Table()->RecordHeld(first + 3));
    if (commit) {
      directory_->Commit({});
    } else {
      directory_->Rollback();
    }
    // Every slot is free again, those past the last append too.
    for (int32_t n : {first, first + 2, first + 3, first + 63, first + 64}) {
      EXPECT_FALSE(cursor->Table()->RecordHeld(n)) << n;
      EXPECT_EQ(helper.Do("lock " + std::to_string(n)), "ok") << n;
      EXPECT_EQ(helper.Do("unlock " + std::to_string(n)), "ok") << n;
    }
  }
  EXPECT_EQ(helper.Do("append Theirs"), "ok");

  // A slot past the end that another process holds stops the appends that reach it, as before.
  ASSERT_EQ(helper.Do("lock 7"), "ok");
  directory_->StartTransaction();
  for (const char* name : {"Five", "Six"}) EXPECT_EQ(CodeOf([&] { Insert(*cursor, name); }), 0);
  EXPECT_EQ(CodeOf([&] { Insert(*cursor, "Seven"); }), MARL_RECLOCKFAILED);
  directory_->Commit({});
  EXPECT_EQ(cursor->GetLiveRecordCount(), 6);
  ASSERT_EQ(helper.Do("unlock 7"), "ok");
}

TEST_F(TableTest, RecordLockHeldByAnotherProcessFailsAfterTheRetries) {
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->Open();
  TableHelper helper;
  ASSERT_TRUE(helper.Started());
  ASSERT_EQ(helper.Do("open " + dir_.path() + " Orders 0"), "ok");
  ASSERT_EQ(helper.Do("lock 7"), "ok");
  struct Case {
    uint8_t retries;
    int pauses;
  };
  for (const Case& c : {Case{0, 0}, Case{3, 3}}) {
    std::vector<std::chrono::milliseconds> pauses;
    ScopedLockRetry counting(GetLockRetryPolicy(), [&pauses](std::chrono::milliseconds pause) {
      pauses.push_back(pause);
    });
    session_.SetLockRetryCount(c.retries);
    session_.SetLockWaitTime(25);
    EXPECT_EQ(CodeOf([&] { cursor->Table()->LockRecord(7); }), MARL_RECLOCKFAILED);
    EXPECT_EQ(static_cast<int>(pauses.size()), c.pauses);
    for (auto pause : pauses) EXPECT_EQ(pause.count(), 25);
    EXPECT_FALSE(cursor->Table()->RecordHeld(7));
  }
  ASSERT_EQ(helper.Do("unlock 7"), "ok");
  EXPECT_EQ(CodeOf([&] { cursor->Table()->LockRecord(7); }), 0);
  EXPECT_EQ(helper.Do("lock 7"), "err 10258");
}

TEST_F(TableTest, HeadersReadFromTheMappedPageShowAnotherProcessChanges) {
  // Every move checks the headers, buffered records or not.
  session_.SetStrictChangeDetection(true);
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->SetNaturalOrder(true);
  cursor->Open();
  AppendRecord(*cursor, "Mine");
  TableHelper helper;
  ASSERT_TRUE(helper.Started());
  ASSERT_EQ(helper.Do("open " + dir_.path() + " Orders 0"), "ok");
  // Each operation checks the headers: enough of them map both files' first pages.
  for (int i = 0; i < TPhysicalFile::kReadsBeforeMapping; ++i) {
    EXPECT_EQ(NamesFromStart(*cursor), std::vector<std::string>{"Mine"});
  }
  const TDataTable& table = *cursor->Table();
  const int probe = ::open(PathOf("Orders.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  const bool local = OSIsLocalFileSystem(probe);
  ::close(probe);
  for (const TFileHandler* file : {static_cast<const TFileHandler*>(&table.Data()),
                                   static_cast<const TFileHandler*>(&table.Index())}) {
    const auto* physical = dynamic_cast<const TPhysicalFile*>(file->File());
    ASSERT_NE(physical, nullptr);
    EXPECT_EQ(physical->FirstPageMapped(), local) << file->FileName;
  }

  // The other process's appends count the headers up: the next operations read them again.
  ASSERT_EQ(helper.Do("append Theirs"), "ok");
  EXPECT_EQ(NamesFromStart(*cursor), (std::vector<std::string>{"Mine", "Theirs"}));
  EXPECT_EQ(cursor->GetLiveRecordCount(), 2);
  AppendRecord(*cursor, "Mine again");
  ASSERT_EQ(helper.Do("append Later"), "ok");
  EXPECT_EQ(NamesFromStart(*cursor),
            (std::vector<std::string>{"Mine", "Theirs", "Mine again", "Later"}));

  // Statements that find the commit mark they saw last spare their look at the journal: each
  // change of the other process (a commit, a close that writes its journal's bytes into the
  // files, an open and a commit after it) must still show at the very next statement.
  struct Step {
    std::vector<std::string> commands;
    std::vector<std::string> names;
  };
  const Step steps[] = {
      {{"append Fifth"}, {"Mine", "Theirs", "Mine again", "Later", "Fifth"}},
      {{"close"}, {"Mine", "Theirs", "Mine again", "Later", "Fifth"}},
      {{"open " + dir_.path() + " Orders 0", "append Reopened"},
       {"Mine", "Theirs", "Mine again", "Later", "Fifth", "Reopened"}},
  };
  std::vector<std::string> seen = {"Mine", "Theirs", "Mine again", "Later"};
  for (const Step& step : steps) {
    for (int i = 0; i < 20; ++i) ASSERT_EQ(NamesFromStart(*cursor), seen);
    for (const std::string& command : step.commands) ASSERT_EQ(helper.Do(command), "ok");
    EXPECT_EQ(NamesFromStart(*cursor), step.names) << step.commands.back();
    seen = step.names;
  }
  // A writer killed once its record is in the journal, before the mark that tells of it: the
  // record is durable, and the next statement here must see it.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(NamesFromStart(*cursor), seen);
  ASSERT_EQ(helper.Do("die-at-mark"), "ok");
  EXPECT_EQ(helper.Do("append Killed"), "no answer");
  helper.Reap();
  seen.push_back("Killed");
  EXPECT_EQ(NamesFromStart(*cursor), seen);
  TableHelper writer;
  ASSERT_TRUE(writer.Started());
  ASSERT_EQ(writer.Do("open " + dir_.path() + " Orders 0"), "ok");
  ASSERT_EQ(writer.Do("append Last"), "ok");
  seen.push_back("Last");
  EXPECT_EQ(NamesFromStart(*cursor), seen);

  // The other process's commits set the mark the statements went by.
  uint8_t mark[kIdxHdrCommitMarkSize] = {};
  const int index = ::open(PathOf("Orders.IDX").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(index, 0);
  EXPECT_EQ(::pread(index, mark, sizeof mark, kIdxHdrCommitMark), ssize_t(sizeof mark));
  ::close(index);
  EXPECT_NE(std::vector<uint8_t>(mark, mark + sizeof mark), std::vector<uint8_t>(sizeof mark));
  ASSERT_EQ(writer.Do("close"), "ok");
}

}  // namespace
}  // namespace dorvik::marl
