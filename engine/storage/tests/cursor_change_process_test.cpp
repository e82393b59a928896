// A record appended by another process, seen or not seen as the change-detection setting says.

#include <cstdio>
#include <string>

#include "engine/storage/tests/helper_process.h"
#include "engine/storage/tests/navigation_fixture.h"

namespace dorvik::marl {
namespace {

using testing::InsertRecord;
using testing::NavigationStructure;
using testing::TableTest;

class NavigationHelper : public testing::THelperProcess {
 public:
  NavigationHelper() : THelperProcess("marl_navigation_helper") {}
};

class ChangeDetectionTest : public TableTest {
 protected:
  // A table of three records read through once by `cursor_`, so that its pages and records are
  // buffered; then the helper appends "D".
  void PrepareAndAppend(bool strict) {
    session_.SetStrictChangeDetection(strict);
    Create("Shared", NavigationStructure());
    cursor_ = NewCursor("Shared");
    cursor_->Open();
    for (const char* name : {"A", "B", "C"}) InsertRecord(*cursor_, name);
    EXPECT_EQ(CountForward(), 3);
    ASSERT_EQ(helper_.Do("open " + dir_.path() + " Shared"), "ok");
    ASSERT_EQ(helper_.Do("append D"), "ok 4");
  }
  void TearDown() override {
    cursor_.reset();
    TableTest::TearDown();
  }
  int CountForward() {
    int count = 0;
    cursor_->SetToBegin();
    while (cursor_->GetNextRecord(nullptr) == 0) ++count;
    return count;
  }

  NavigationHelper helper_;
  std::unique_ptr<TDataCursor> cursor_;
};

TEST_F(ChangeDetectionTest, StrictDetectionSeesTheAppendedRecordAtTheNextOperation) {
  PrepareAndAppend(true);
  EXPECT_EQ(cursor_->GetRecordCount(), 4);
  EXPECT_EQ(CountForward(), 4);
}

TEST_F(ChangeDetectionTest, WithoutStrictDetectionTheRecordShowsOnlyAfterALock) {
  PrepareAndAppend(false);
  // Only buffered pages and records are read: the cursor keeps its last view.
  EXPECT_EQ(cursor_->GetRecordCount(), 3);
  EXPECT_EQ(CountForward(), 3);
  // A record lock reads the headers again and the cursor re-synchronises.
  cursor_->SetToBegin();
  ASSERT_EQ(cursor_->GetNextRecord(nullptr), 0);
  cursor_->LockRecord();
  cursor_->UnlockRecord();
  EXPECT_EQ(cursor_->GetRecordCount(), 4);
  EXPECT_EQ(CountForward(), 4);
}

// A filtered cursor that moves back and forth to the same few visible records by their keys
// sees the record another process put before them: the first visible record's number moves on.
TEST_F(ChangeDetectionTest, FewVisibleRecordsRenumberedByAnInsertOfAnotherProcess) {
  session_.SetStrictChangeDetection(true);
  Create("Shared", NavigationStructure());
  cursor_ = NewCursor("Shared");
  cursor_->Open();
  for (int i = 0; i < 200; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", i);
    InsertRecord(*cursor_, name, i + 1);
  }
  const std::string text = "Amount IN (50, 150)";
  TFilter* filter =
      cursor_->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
  cursor_->ActivateFilter(filter);
  const auto first_number = [&] {
    cursor_->SetToBegin();
    if (cursor_->GetNextRecord(nullptr) != 0) return -1;
    return cursor_->GetRecordNumber();
  };
  EXPECT_EQ(first_number(), 50);
  EXPECT_EQ(first_number(), 50);
  ASSERT_EQ(helper_.Do("open " + dir_.path() + " Shared"), "ok");
  ASSERT_EQ(helper_.Do("append A"), "ok 201");
  EXPECT_EQ(first_number(), 51);
  EXPECT_EQ(first_number(), 51);
}

}  // namespace
}  // namespace dorvik::marl
