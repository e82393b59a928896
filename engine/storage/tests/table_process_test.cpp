// Tables shared with a second process: exclusive opens and a transaction holding off a writer.

#include <string>
#include <vector>

#include "engine/storage/lock_retry.h"
#include "engine/storage/tests/helper_process.h"
#include "engine/storage/tests/table_cursor_fixture.h"

namespace dorvik::marl {
namespace {

using testing::AppendRecord;
using testing::CodeOf;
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

TEST_F(TableTest, KeptBuffersOfAClosedTableSeeAnotherProcessChange) {
  Create("Orders");
  auto cursor = NewCursor("Orders");
  // Natural order: the fixture's append writes no index keys.
  cursor->SetNaturalOrder(true);
  cursor->Open();
  AppendRecord(*cursor, "Mine");
  cursor->Close();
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
  directory_->Commit(true, false);
  // Once the transaction ended the writer got the table, with the committed record.
  EXPECT_EQ(helper.ReadLine(), "ok 1");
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
    ScopedLockRetry counting(GetLockRetryPolicy(),
                             [&pauses](std::chrono::milliseconds pause) { pauses.push_back(pause); });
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

}  // namespace
}  // namespace dorvik::marl
