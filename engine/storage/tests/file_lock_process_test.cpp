// The file layer's rules between two processes: this test drives a helper process over pipes.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "engine/base/errors.h"
#include "engine/storage/files/file_handler.h"
#include "engine/storage/files/file_list.h"
#include "engine/storage/tests/helper_process.h"
#include "engine/storage/tests/test_dir.h"
#include "engine/testing/engine_test_support.h"

namespace dorvik::marl {
namespace {

using testing::CodeOf;
using testing::TestDir;

class Helper : public testing::THelperProcess {
 public:
  Helper() : THelperProcess("marl_lock_helper") {}
};

class TwoProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = dir_ / "Shared.DAT";
    std::ofstream(table_) << "contents";
    ASSERT_TRUE(helper_.Started());
    mine_.FileName = table_;
  }
  TestDir dir_;
  std::string table_;
  Helper helper_;
  TFileHandler mine_;
};

TEST_F(TwoProcessTest, ByteRangesLockedInOneProcessBlockTheOther) {
  ASSERT_EQ(helper_.Do("open " + table_ + " 0"), "ok");
  mine_.Open();
  struct Step {
    bool in_helper;
    std::string command;  // lock/unlock offset length
    bool expected;
  };
  const Step steps[] = {
      {true, "lock 4294967295 1", true},     // the other process holds the header byte
      {false, "lock 4294967295 1", false},   // ... so this one cannot take it
      {false, "lock 4294967286 10", false},  // nor any range over it
      {false, "lock 4294967293 1", true},    // a record byte below it is free
      {true, "lock 4294967293 1", false},
      {false, "lock 4294967293 1", false},    // overlapping ranges in one process fail too
      {false, "unlock 4294967000 1", false},  // a range never locked cannot be unlocked
      {false, "unlock 4294967293 1", true},
      {true, "unlock 4294967295 1", true},
      {false, "lock 4294967286 10", true},  // free once the other side let go
      {true, "lock 4294967291 1", false},
  };
  for (const Step& s : steps) {
    bool got;
    if (s.in_helper) {
      got = helper_.Do(s.command) == "ok";
    } else {
      long long offset = 0, length = 0;
      const bool lock = s.command.rfind("lock", 0) == 0;
      std::sscanf(s.command.c_str() + (lock ? 5 : 7), "%lld %lld", &offset, &length);
      got = mine_.LockRange(lock, offset, length);
    }
    EXPECT_EQ(got, s.expected) << (s.in_helper ? "helper: " : "test: ") << s.command;
  }
  // The system drops the helper's locks with the process.
  ASSERT_EQ(helper_.Do("lock 100 1"), "ok");
  EXPECT_FALSE(mine_.LockRange(true, 100, 1));
  helper_.Quit();
  EXPECT_TRUE(mine_.LockRange(true, 100, 1));
}

TEST_F(TwoProcessTest, MappedFirstPageShowsTheOtherProcessWrites) {
  ASSERT_EQ(helper_.Do("open " + table_ + " 0"), "ok");
  mine_.Open();
  const auto read_start = [&] {
    char bytes[8] = {};
    mine_.Enter();
    mine_.Seek(0, 0);
    mine_.Read(bytes, 8);
    mine_.Leave();
    return std::string(bytes, 8);
  };
  for (int i = 0; i < TPhysicalFile::kReadsBeforeMapping; ++i) {
    EXPECT_EQ(read_start(), "contents");
  }
  const auto* file = dynamic_cast<const TPhysicalFile*>(mine_.File());
  ASSERT_NE(file, nullptr);
  // The test folder may sit on a file system that is not mapped; the reads must agree anyway.
  const bool mapped = file->FirstPageMapped();
  if (!mapped) std::printf("note: the test folder's file system is not mapped\n");
  // The other process writes under its write lock, and this one reads after taking its own.
  ASSERT_EQ(helper_.Do("lock 4294967295 1"), "ok");
  ASSERT_EQ(helper_.Do("write 3 TENT"), "ok");
  ASSERT_EQ(helper_.Do("unlock 4294967295 1"), "ok");
  ASSERT_TRUE(mine_.LockRange(true, 4294967295LL, 1));
  EXPECT_EQ(read_start(), "conTENTs");
  ASSERT_TRUE(mine_.LockRange(false, 4294967295LL, 1));
  ASSERT_EQ(helper_.Do("write 0 CO"), "ok");
  EXPECT_EQ(read_start(), "COnTENTs");
  EXPECT_EQ(file->FirstPageMapped(), mapped);
  mine_.Close();
  ASSERT_EQ(helper_.Do("close"), "ok");
}

TEST_F(TwoProcessTest, ShareModesHoldBetweenProcesses) {
  TFileHandler exclusive;
  exclusive.FileName = table_;
  exclusive.Exclusive = true;

  // Open elsewhere (shared): an exclusive open, a create, a delete and a rename fail here.
  ASSERT_EQ(helper_.Do("open " + table_ + " 0"), "ok");
  EXPECT_EQ(CodeOf([&] { exclusive.Open(); }), MARL_OSEACCES);
  TFileHandler creator;
  creator.FileName = table_;
  EXPECT_EQ(CodeOf([&] { creator.CreateFile(); }), MARL_OSEACCES);
  EXPECT_EQ(CodeOf([&] { mine_.DeleteFile(); }), MARL_OSEACCES);
  EXPECT_EQ(CodeOf([&] { mine_.RenameFile(dir_ / "Other.DAT"); }), MARL_OSEACCES);
  EXPECT_TRUE(std::filesystem::exists(table_));
  EXPECT_EQ(std::filesystem::file_size(table_), 8u);  // the failed create emptied nothing
  mine_.Open();                                       // shared with shared is fine
  mine_.Close();
  ASSERT_EQ(helper_.Do("close"), "ok");

  // The reverse: held exclusively elsewhere, no open here succeeds.
  ASSERT_EQ(helper_.Do("open " + table_ + " 1"), "ok");
  EXPECT_EQ(CodeOf([&] { mine_.Open(); }), MARL_OSEACCES);
  EXPECT_EQ(CodeOf([&] { exclusive.Open(); }), MARL_OSEACCES);
  ASSERT_EQ(helper_.Do("close"), "ok");

  // Held exclusively here, the helper cannot open it either way.
  exclusive.Open();
  EXPECT_EQ(helper_.Do("open " + table_ + " 0"), "err 11013");
  EXPECT_EQ(helper_.Do("open " + table_ + " 1"), "err 11013");
  EXPECT_EQ(helper_.Do("create " + table_), "err 11013");
  exclusive.Close();

  // Closed everywhere: rename works, and never onto an existing file.
  std::ofstream(dir_ / "Taken.DAT") << "taken";
  EXPECT_EQ(CodeOf([&] { mine_.RenameFile(dir_ / "Taken.DAT"); }), MARL_OSUNKNOWN);
  mine_.RenameFile(dir_ / "Moved.DAT");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Moved.DAT"));
  mine_.DeleteFile();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Moved.DAT"));
}

}  // namespace
}  // namespace dorvik::marl
