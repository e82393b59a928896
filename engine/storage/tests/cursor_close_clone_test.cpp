// Closing a cursor ends everything of its opening (filters, open BLOBs, the record lock), and a
// clone starts where its source stands: same index, range, filters and record.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/cursors/filter_object.h"
#include "engine/storage/tests/navigation_fixture.h"

namespace dorvik::marl {
namespace {

using testing::CodeOf;
using testing::InsertRecord;
using testing::NameOf;
using testing::NavigationStructure;
using testing::TableTest;

// Exercises what a cursor gives up when it closes and what it hands to a clone, using tables of
// six records with amounts 1 to 6. A case opens a table through the fixture, gives the cursor an
// order, range, filters and position, then closes or clones it and reads the records back by name.
// Reading moves the cursor, so a position to be compared is captured before the remaining records
// are read. The last test leaves cursors aside and checks that data directories are counted per
// session and end with the session that opened them.
constexpr int kNotes = 3;

// The reading helpers work through the cursor itself and so move it: Rest leaves it past its last
// record, and All first goes back to the beginning. A test that needs a position must set it again
// after calling either.
class CursorCloseCloneTest : public TableTest {
 protected:
  // Items: Ann 1, Bob 2, Cy 3, Dee 4, Eve 5, Fay 6.
  std::unique_ptr<TDataCursor> OpenItems(const std::string& table = "Items") {
    Create(table, NavigationStructure());
    auto cursor = NewCursor(table);
    cursor->Open();
    const char* names[] = {"Ann", "Bob", "Cy", "Dee", "Eve", "Fay"};
    double amount = 1;
    for (const char* name : names) InsertRecord(*cursor, name, amount++);
    return cursor;
  }
  // Names from the current position to the end.
  static std::vector<std::string> Rest(TDataCursor& cursor) {
    std::vector<std::string> names;
    std::vector<uint8_t> record(cursor.GetRecordSize());
    while (cursor.GetNextRecord(record.data()) == 0) names.push_back(NameOf(cursor, record.data()));
    return names;
  }
  static std::vector<std::string> All(TDataCursor& cursor) {
    cursor.SetToBegin();
    return Rest(cursor);
  }
  // Returns a marker text when there is no current record, so the positions of two cursors can be
  // compared as plain strings even when neither stands on a record.
  static std::string Current(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.GetRecordSize());
    if (cursor.GetCurrentRecord(record.data()) != 0) return "<none>";
    return NameOf(cursor, record.data());
  }
  // With `activate` false the filter is added to the cursor and counted by FilterCount, but does
  // not restrict which records are visible.
  static TFilter* Add(TDataCursor& cursor, const std::string& text, bool activate = true) {
    TFilter* filter =
        cursor.AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
    if (activate) cursor.ActivateFilter(filter);
    return filter;
  }
  // Only the name is filled in; the other fields stay as InitRecordBuffer leaves them. The result
  // serves as a range bound, not as a record to store.
  static std::vector<uint8_t> RecordWithName(TDataCursor& cursor, const std::string& name) {
    std::vector<uint8_t> record(cursor.GetRecordSize());
    cursor.InitRecordBuffer(record.data());
    cursor.PutField(1, record.data(), false, false, name.c_str());
    return record;
  }
};

TEST_F(CursorCloseCloneTest, CloseEndsFiltersBlobsAndTheRecordLock) {
  auto cursor = OpenItems();
  auto other = NewCursor("Items");
  other->Open();
  // Keeps Eve (5) and Fay (6), so the count of 2 proves the filter is active before the close has
  // to remove it.
  Add(*cursor, "Amount > 4");
  ASSERT_EQ(cursor->GetRecordCount(), 2);
  cursor->SetToBegin();
  std::vector<uint8_t> record(cursor->GetRecordSize());
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  cursor->LockRecord();
  const int32_t locked = cursor->GetRecordId();
  ASSERT_EQ(cursor->LockedRecordNumber(), locked);
  int32_t size = 0;
  // The BLOB is opened from the record just read, so the buffer must hold that record before this
  // call.
  ASSERT_EQ(cursor->OpenBlob(kNotes, record.data(), false, size, false, false, 2), 0);
  ASSERT_EQ(cursor->OpenBlobCount(), 1);

  cursor->Close();
  EXPECT_EQ(cursor->FilterCount(), 0);
  EXPECT_EQ(cursor->OpenBlobCount(), 0);
  EXPECT_EQ(cursor->LockedRecordNumber(), 0);
  // The record lock went with the close: another cursor of this process takes it at once.
  session_.SetLockRetryCount(0);
  // The error code 0 means that the lock was granted. With no retries allowed, a lock still held
  // by the closed cursor would show up here as an error instead of a wait.
  EXPECT_EQ(CodeOf([&] { other->LockRecord(locked); }), 0);
  other->UnlockRecord(locked);

  // Reopened: every record visible again, before the first one.
  cursor->Open();
  EXPECT_TRUE(cursor->Bof());
  EXPECT_EQ(cursor->GetRecordCount(), 6);
  EXPECT_EQ(Rest(*cursor), (std::vector<std::string>{"Ann", "Bob", "Cy", "Dee", "Eve", "Fay"}));
  cursor->Close();
  cursor->Close();  // closing a closed cursor does nothing
  EXPECT_FALSE(cursor->IsOpen());
}

TEST_F(CursorCloseCloneTest, ACursorJustOpenedStandsBeforeItsFirstRecord) {
  struct Case {
    bool natural;
    bool reopen_after_end;
  };
  int table = 0;
  for (const Case c :
       {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    // The two flags are printed side by side: "01" is index order with a reopening after the end
    // was reached.
    SCOPED_TRACE(std::to_string(c.natural) + std::to_string(c.reopen_after_end));
    const std::string name = "Items" + std::to_string(++table);
    // This cursor exists only to create and fill the table; the one under test is made afterwards,
    // so no position from the inserts can reach it.
    OpenItems(name)->Close();
    auto cursor = NewCursor(name);
    cursor->SetNaturalOrder(c.natural);
    cursor->Open();
    if (c.reopen_after_end) {
      // Leaves the cursor at the far end before closing, so that a position surviving the close
      // would make the checks for the beginning fail.
      cursor->SetToEnd();
      cursor->Close();
      cursor->Open();
    }
    EXPECT_TRUE(cursor->Bof());
    EXPECT_FALSE(cursor->Eof());
    EXPECT_EQ(cursor->GetRecordCount(), 6);
    std::vector<uint8_t> record(cursor->GetRecordSize());
    // Stepping back from before the first record reports the beginning and must not move the
    // cursor: the next step forward still has to give Ann.
    EXPECT_EQ(cursor->GetPriorRecord(record.data()), MARL_BOF);
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), "Ann");
  }
}

TEST_F(CursorCloseCloneTest, CloneTakesIndexRangeFiltersAndPosition) {
  struct Case {
    std::string label;
    uint8_t index;
    const char* range_start;  // nullptr: no range (both null) or an open start
    const char* range_end;
    std::vector<std::string> filters;   // active ones
    std::string inactive_filter;        // "" for none
    int steps;                          // GetNextRecord calls on the source; -1: at the end
    std::vector<std::string> expected;  // the clone's records from the start
  };
  // For example, the descending case steps three times over Fay, Eve and Dee, so the clone must
  // stand on Dee and go on with Cy, Bob, Ann. With two filters, "Amount > 1" removes Ann and the
  // name test removes Dee; the inactive "Amount > 5" would leave only Fay if the clone activated
  // it.
  const std::vector<Case> cases = {
      {"plain, before the first",
       0,
       nullptr,
       nullptr,
       {},
       "",
       0,
       {"Ann", "Bob", "Cy", "Dee", "Eve", "Fay"}},
      {"descending index, third record",
       2,
       nullptr,
       nullptr,
       {},
       "",
       3,
       {"Fay", "Eve", "Dee", "Cy", "Bob", "Ann"}},
      {"range with an open end", 0, "Cy", nullptr, {}, "", 2, {"Cy", "Dee", "Eve", "Fay"}},
      {"descending range with an open start",
       2,
       nullptr,
       "Cy",
       {},
       "",
       1,
       {"Fay", "Eve", "Dee", "Cy"}},
      {"two filters and an inactive one",
       1,
       nullptr,
       nullptr,
       {"Amount > 1", "Name <> 'Dee'"},
       "Amount > 5",
       2,
       {"Bob", "Cy", "Eve", "Fay"}},
      {"range and filter, at the end",
       0,
       "Bob",
       "Eve",
       {"Amount <> 3"},
       "",
       -1,
       {"Bob", "Dee", "Eve"}},
  };
  int table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto source = OpenItems("Items" + std::to_string(++table));
    TCursorTestAccess::SelectIndex(*source, c.index);
    if (c.range_start != nullptr || c.range_end != nullptr) {
      // Both records are built even when a bound is open, but SetRange then gets a null pointer
      // for that side. An open side therefore differs from a bound with an empty name.
      std::vector<uint8_t> start = RecordWithName(*source, c.range_start ? c.range_start : "");
      std::vector<uint8_t> end = RecordWithName(*source, c.range_end ? c.range_end : "");
      source->SetRange(false, c.range_start ? start.data() : nullptr, 0,
                       c.range_end ? end.data() : nullptr, 0);
    }
    for (const std::string& text : c.filters) Add(*source, text);
    TFilter* inactive =
        c.inactive_filter.empty() ? nullptr : Add(*source, c.inactive_filter, false);
    // Checks the source before cloning, so a wrong range or filter is not taken for a fault of the
    // clone. It also runs the source to its end, which is why the position is set again below.
    ASSERT_EQ(All(*source), c.expected);
    source->SetToBegin();
    if (c.steps < 0) {
      source->SetToEnd();
    } else {
      for (int i = 0; i < c.steps; ++i) ASSERT_EQ(source->GetNextRecord(nullptr), 0);
    }
    const std::string source_current = Current(*source);

    auto clone = source->Clone();
    ASSERT_TRUE(clone->IsOpen());
    EXPECT_EQ(clone->CurrentIndexNumber(), c.index);
    EXPECT_EQ(clone->RangeActive(), source->RangeActive());
    EXPECT_EQ(clone->FilterCount(), source->FilterCount());
    EXPECT_EQ(clone->Bof(), source->Bof());
    EXPECT_EQ(clone->Eof(), source->Eof());
    EXPECT_EQ(Current(*clone), source_current);
    EXPECT_EQ(clone->GetRecordCount(), static_cast<int32_t>(c.expected.size()));
    // The clone goes on from the source's record.
    std::vector<std::string> rest_of_source = Rest(*source);
    // The source has already run to its end when the clone is read, so equal lists also show that
    // moving one cursor does not move the other.
    EXPECT_EQ(Rest(*clone), rest_of_source);

    // Filters were copied, not shared: the source's go without touching the clone's.
    source->DropFilter(nullptr);
    source.reset();
    EXPECT_EQ(All(*clone), c.expected);
    if (inactive != nullptr) {
      // The inactive copy is there to be found, but filters nothing until activated (the copy
      // is the clone's last filter, after the active ones).
      EXPECT_EQ(clone->GetRecordCount(), static_cast<int32_t>(c.expected.size()));
    }
  }
}

TEST_F(CursorCloseCloneTest, CloneKeepsCallbackFiltersAndTheirDataset) {
  auto source = OpenItems();
  // Only the address matters: it is passed as the filter's dataset, and the callback checks that a
  // context reaches it from the clone too.
  int dataset = 0;
  int asked = 0;
  // The lambda holds a reference to `asked`, so calls made through a copied callback add to the
  // same counter. Amounts 2, 4 and 6 pass, which leaves Bob, Dee and Fay.
  TFilterCallback keep_even = [&asked](void* context, TDataCursor* cursor, const uint8_t* record,
                                       int32_t) {
    ++asked;
    EXPECT_NE(context, nullptr);
    double amount = 0;
    bool is_null = true;
    cursor->GetField(2, record, is_null, &amount);
    return static_cast<int>(amount) % 2 == 0;
  };
  TFilter* filter = source->AddFilter(&dataset, nullptr, false, false, false, false, false,
                                      keep_even, true, nullptr);
  source->ActivateFilter(filter);
  ASSERT_EQ(All(*source), (std::vector<std::string>{"Bob", "Dee", "Fay"}));
  // Reset after the source has been read, so that whatever is counted from here on comes from
  // making and reading the clone.
  asked = 0;
  auto clone = source->Clone();
  EXPECT_EQ(All(*clone), (std::vector<std::string>{"Bob", "Dee", "Fay"}));
  EXPECT_GT(asked, 0) << "the clone evaluated its own copy";
}

TEST(SessionDirectoriesTest, ASessionsDirectoriesGoWithItAndANewSessionStartsWithout) {
  // Declared before the sessions and therefore destroyed after them, so the directory on disk
  // outlives each session that opens it.
  testing::TestDir dir;
  std::optional<TDataSession> session;
  session.emplace();
  // Emplacing twice into the same optional builds the second session at the first one's address.
  // Directories remembered under a session's address would then wrongly appear in the new session.
  const void* address = &*session;
  TDataDirectory* first = OpenDataDirectory(*session, "Data", dir.path());
  EXPECT_EQ(OpenDataDirectory(*session, "Data", dir.path()), first) << "same path, same directory";
  EXPECT_EQ(first->ReferenceCount(), 2);
  TDataDirectory* memory = OpenDataDirectory(*session, "Memory", "");
  EXPECT_NE(memory, first);
  // Destroyed with its directories still open: they are freed with it.
  session.reset();

  session.emplace();
  ASSERT_EQ(static_cast<const void*>(&*session), address) << "the new session reuses the storage";
  TDataDirectory* fresh = OpenDataDirectory(*session, "Data", dir.path());
  EXPECT_EQ(fresh->ReferenceCount(), 1) << "nothing inherited from the session before";
  EXPECT_EQ(&fresh->Session(), &*session);
  // Another live session keeps a list of its own.
  TDataSession other;
  TDataDirectory* others = OpenDataDirectory(other, "Data", dir.path());
  EXPECT_NE(others, fresh);
  EXPECT_EQ(others->ReferenceCount(), 1);
  CloseDataDirectory(other, others);
  CloseDataDirectory(*session, fresh);
  CloseDataDirectory(*session, fresh);  // a stale close is ignored
}

}  // namespace
}  // namespace dorvik::marl
