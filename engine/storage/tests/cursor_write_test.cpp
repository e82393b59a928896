// Record writes through the cursor: every index, the record index and the text index kept in step
// with the data file; key violations, validity checks and record locks refusing a write before it
// changes anything; indexes added, chosen and deleted on tables with records; word searches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/cursors/cursor_write_state.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/formats/btree.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/formats/text_index_words.h"
#include "engine/storage/tests/lock_probe.h"
#include "engine/storage/tests/table_cursor_fixture.h"

namespace dorvik::marl {

// Reaches the cursor's private state: positioning without navigation, the edit lock, and the key
// layouts that the step check compares against.
class TCursorTestAccess {
 public:
  // Goes to the record through the cursor's bookmark, as a dataset returning to a row does.
  static void Position(TDataCursor& cursor, int32_t record_no) {
    // An ASSERT that fails in here returns from Position alone, so the calling test runs on with
    // the cursor wherever it was. The failure is still recorded.
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor.table_->Data().GetRecord(nullptr, record_no, 1, false, false, record));
    // The bytes are copied before the release, because BuildKey below still needs them when the
    // record is no longer pinned.
    std::vector<uint8_t> bytes(record->Data(), record->Data() + cursor.record_size_);
    cursor.table_->Data().ReleaseRecord(record);
    std::vector<uint8_t> bookmark(kMaxKeySize, 0);
    // A bookmark's content depends on the current order: the record number as four little-endian
    // bytes in natural order, otherwise the record's key in the current index. A bookmark of the
    // wrong kind would send the cursor to another place.
    if (cursor.InNaturalOrder()) {
      PutLE32(bookmark.data(), static_cast<uint32_t>(record_no));
    } else {
      cursor.BuildKey(bytes.data(), bookmark.data());
    }
    cursor.SetToBookmark(bookmark.data());
    // Confirms the landing here, so that a wrong position does not turn up later as a puzzling
    // failure of the write under test.
    ASSERT_EQ(cursor.GetRecordId(), record_no);
  }
  // What an edit under pessimistic locking begins with.
  static void LockForEdit(TDataCursor& cursor) { cursor.LockRecord(cursor.record_number_); }
  static int32_t RecordNumber(const TDataCursor& cursor) { return cursor.record_number_; }

  // Every index holds exactly one key per live record, pointing at it; "Sys Deleted" one key per
  // slot; the text index every word of every live record; the data header passes verification.
  static void ExpectInStep(TDataCursor& cursor) {
    // Looks up every key that should exist and then compares key counts. The lookups catch missing
    // or misdirected keys, the counts catch keys left behind by a delete or a post; neither would
    // be enough alone.
    TDataTable& table = *cursor.table_;
    TDataFile& data = table.Data();
    TIndexFile& index = table.Index();
    TDataCursor::TWriteState& state = cursor.Writes();
    std::vector<std::string> problems;
    // The callback collects the lines the verification reports, and the first of them becomes the
    // failure message.
    EXPECT_TRUE(data.VerifyRepairHeader([&](const std::string& line) { problems.push_back(line); },
                                        true, [](std::string_view, uint8_t) { return true; }))
        << (problems.empty() ? "" : problems.front());
    // Slots of deleted records are part of this count, which is why live records are counted
    // separately in the loop.
    const int32_t physical = data.PhysicalRecordCount();
    int32_t live = 0;
    std::vector<uint8_t> key(kMaxKeySize);
    for (int32_t record_no = 1; record_no <= physical; ++record_no) {
      TRecord* record = nullptr;
      ASSERT_TRUE(data.GetRecord(nullptr, record_no, 1, false, false, record));
      std::vector<uint8_t> bytes(record->Data(), record->Data() + cursor.record_size_);
      const uint8_t status = record->Status();
      const int32_t id = record->RecordId();
      data.ReleaseRecord(record);
      uint8_t deleted_key[kSysDeletedKeySize];
      // Status and record id make up this key, so changing a slot's status has to move its key in
      // the record index. The location found must give the slot number, not the id, as the two can
      // differ.
      BuildDeletedIndexKey(status, id, deleted_key);
      const TKeyLocation in_record_index = BTreeFindKey(index, *state.deleted, deleted_key, false);
      EXPECT_TRUE(in_record_index.Found) << "record index, slot " << record_no;
      EXPECT_EQ(in_record_index.Record, record_no);
      // A deleted slot has its key in the record index and no other; a key left in another index
      // shows up in the counts after the loop.
      if (status != data_format::kRecordLive) continue;
      ++live;
      // Slot 0 is the primary index and the others follow from 1, so the bound is inclusive: two
      // secondary indexes mean slots 0, 1 and 2. A slot without a key layout is skipped.
      for (int slot = 0; slot <= state.index_count; ++slot) {
        TIndexKeys* keys = state.Keys(slot);
        if (keys == nullptr) continue;
        keys->Build(bytes.data(), key.data());
        const TKeyLocation found = BTreeFindKey(index, *keys, key.data(), false);
        EXPECT_TRUE(found.Found) << "index " << slot << ", record " << record_no;
        // Several records may share an amount or a city, so finding some key with equal values is
        // not enough: the key built from this record has to lead back to this record.
        EXPECT_EQ(found.Record, record_no) << "index " << slot;
      }
      EXPECT_TRUE(cursor.CheckTextIndexEntries(bytes.data())) << "words of record " << record_no;
    }
    // The index file keeps its own count of live records, apart from the keys in its trees, so it
    // is compared on its own.
    EXPECT_EQ(index.GetRecordCount(), live);
    EXPECT_EQ(BTreeKeyCount(index, *state.deleted), physical);
    for (int slot = 0; slot <= state.index_count; ++slot) {
      TIndexKeys* keys = state.Keys(slot);
      if (keys != nullptr) {
        EXPECT_EQ(BTreeKeyCount(index, *keys), live) << "index " << slot;
      }
    }
  }

  // Lets a test work on single indexes directly, for example to remove one key behind the cursor's
  // back.
  static TDataCursor::TWriteState& State(TDataCursor& cursor) { return cursor.Writes(); }

  // Looks for one exact key made of field number, word and record id, so a hit speaks for this
  // record alone. The word must be passed in upper case, and the id is the record's id, not its
  // slot number.
  static bool HasWord(TDataCursor& cursor, uint16_t field, const std::string& upper_word,
                      int32_t record_id) {
    uint8_t key[kSysTextKeySize];
    BuildTextIndexKey(field, upper_word, record_id, key);
    return BTreeFindKey(cursor.table_->Index(), *cursor.Writes().text, key, false).Found;
  }
};

namespace testing {
namespace {

using Access = TCursorTestAccess;

// Field numbers count from 1, with Id as number 1, while the Fields vector counts from 0. Code
// that reaches into the vector subtracts one: kAmount is 3 and its definition is Fields[2].
constexpr uint16_t kName = 2;
constexpr uint16_t kAmount = 3;
constexpr uint16_t kCity = 4;
constexpr uint16_t kRemark = 5;
constexpr uint16_t kNotes = 6;

// Id (auto-increment), Name (primary key), Amount (non-unique index), City (case-insensitive
// index), Remark (text-indexed), Notes (memo).
TCreateTableParams WriteStructure(bool primary_key = true) {
  TCreateTableParams params;
  params.Fields = Fields({{"Id", 6, 0, 29},
                          {"Name", 1, 20},
                          {"Amount", 7},
                          {"City", 1, 30},
                          {"Remark", 1, 80},
                          {"Notes", 3, 0, 22}});
  if (primary_key) {
    TIndexDescriptor city = Index("ByCity", {kCity});
    // With case ignored, "Oslo" and "oslo" are equal in this index, so a post that changes nothing
    // but the city's case must leave its keys where they are.
    city.CaseInsensitive = true;
    // The order fixes the index numbers the tests use: the unnamed primary index is 0, ByAmount 1
    // and ByCity 2.
    params.Indexes = {Index("", {kName}), Index("ByAmount", {kAmount}), city};
  } else {
    // Without a primary key the list holds one default descriptor and the two secondary indexes
    // are left out as well, so such a table is walked in natural order.
    params.PrimaryKeyOptional = true;
    params.Indexes = {TIndexDescriptor{}};
  }
  params.TextIndex.FieldNumbers[0] = kRemark;
  return params;
}

// The helpers work on record numbers, that is slots of the data file. Insert returns the slot it
// got, while Post and Delete first position the cursor on the given slot and then hand the write a
// copy of the bytes found there, so they can be called in any order on live records.
class CursorWriteTest : public TableTest {
 protected:
  std::unique_ptr<TDataCursor> OpenTable(const std::string& name, bool exclusive = false) {
    auto cursor = NewCursor(name, exclusive);
    cursor->Open();
    return cursor;
  }

  std::vector<uint8_t> Row(TDataCursor& cursor, const char* name, double amount,
                           const char* city = "", const char* remark = "") {
    // InitRecordBuffer has to come first, since the fields not set here, Id and Notes, keep what
    // it puts there. An empty city counts as no value: the validity test expects it to fail the
    // required check.
    std::vector<uint8_t> row(cursor.GetRecordSize());
    cursor.InitRecordBuffer(row.data());
    cursor.PutField(kName, row.data(), false, false, name);
    cursor.PutField(kAmount, row.data(), false, false, &amount);
    cursor.PutField(kCity, row.data(), false, false, city);
    cursor.PutField(kRemark, row.data(), false, false, remark);
    return row;
  }

  int32_t Insert(TDataCursor& cursor, const char* name, double amount, const char* city = "",
                 const char* remark = "") {
    const std::vector<uint8_t> row = Row(cursor, name, amount, city, remark);
    // The second argument asks the cursor to move to the new record. The record number read next
    // is the new slot because of that move.
    cursor.AppendRecord(row.data(), true);
    return Access::RecordNumber(cursor);
  }

  std::string NameOf(TDataCursor& cursor) {
    bool is_null = false;
    // Name holds at most 20 characters, so 32 bytes leave room for the terminator. A null name is
    // returned as an empty string.
    char value[32] = {};
    cursor.GetField(kName, cursor.CurrentRecord(), is_null, value);
    return is_null ? std::string() : std::string(value);
  }

  // A cursor of the table holding the edit lock of its record at `position`.
  std::unique_ptr<TDataCursor> EditorAt(const std::string& name, int32_t position) {
    // The lock is taken by a cursor of its own, so to the cursor under test it is somebody else's
    // edit. The tests end it with CancelRecord.
    auto editor = OpenTable(name);
    Access::Position(*editor, position);
    Access::LockForEdit(*editor);
    return editor;
  }

  std::vector<uint8_t> Current(TDataCursor& cursor) {
    // Returns a copy, so changing fields in it leaves the cursor's current record alone, and the
    // copy goes stale when another cursor writes the record.
    return std::vector<uint8_t>(cursor.CurrentRecord(),
                                cursor.CurrentRecord() + cursor.GetRecordSize());
  }

  void Post(TDataCursor& cursor, int32_t record_no, const char* name, double amount,
            const char* city = "", const char* remark = "") {
    Access::Position(cursor, record_no);
    // Starting from the stored bytes keeps the record's id and memo reference. The four fields
    // below are all overwritten, so a call that leaves out city or remark blanks them.
    std::vector<uint8_t> row = Current(cursor);
    cursor.PutField(kName, row.data(), false, false, name);
    cursor.PutField(kAmount, row.data(), false, false, &amount);
    cursor.PutField(kCity, row.data(), false, false, city);
    cursor.PutField(kRemark, row.data(), false, false, remark);
    cursor.ModifyRecord(row.data(), true, true);
  }

  void Delete(TDataCursor& cursor, int32_t record_no) {
    Access::Position(cursor, record_no);
    // DeleteRecord refuses a copy that no longer matches the stored record, so the bytes are read
    // right before the delete.
    const std::vector<uint8_t> row = Current(cursor);
    cursor.DeleteRecord(row.data(), true);
  }
};

TEST_F(CursorWriteTest, InsertsEditsAndDeletesKeepEveryIndexInStep) {
  Create("Orders", WriteStructure());
  auto cursor = OpenTable("Orders");
  // The actions run in list order and build on each other. They capture by reference, because
  // first and third get their values in earlier steps and are read in later ones; live is the
  // count expected after the step.
  struct Step {
    const char* what;
    std::function<void()> action;
    int32_t live;
  };
  int32_t first = 0;
  int32_t third = 0;
  const std::vector<Step> steps = {
      {"first insert", [&] { first = Insert(*cursor, "Miller", 10, "Oslo", "red green"); }, 1},
      {"more inserts",
       [&] {
         // Adams shares the amount 10 and, with case ignored, the city with Miller, so both
         // secondary indexes now hold two records with equal field values.
         Insert(*cursor, "Adams", 10, "oslo", "green");
         third = Insert(*cursor, "Brown", -3.5, "Bergen", "blue and red");
         Insert(*cursor, "Clark", 99, "", "");
       },
       4},
      {"post changing keys", [&] { Post(*cursor, first, "Zeta", 11, "Trondheim", "red blue"); }, 4},
      {"post changing nothing indexed",
       [&] { Post(*cursor, first, "Zeta", 11, "TRONDHEIM", "red blue"); }, 4},
      {"delete", [&] { Delete(*cursor, third); }, 3},
      {"insert into the freed slot", [&] { Insert(*cursor, "Brown", 1, "Bergen", "a red one"); },
       4},
      {"delete all but one",
       [&] {
         // Slots 1 to 3 hold Zeta, Adams and the new Brown, which took back slot 3. Clark in slot
         // 4 is the one record left.
         for (int32_t n = 1; n <= 3; ++n) Delete(*cursor, n);
       },
       1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.action();
    EXPECT_EQ(cursor->GetLiveRecordCount(), step.live);
    Access::ExpectInStep(*cursor);
  }
  // A second cursor opened afterwards reads the same files.
  cursor->Close();
  auto again = OpenTable("Orders");
  Access::ExpectInStep(*again);
}

TEST_F(CursorWriteTest, ManyRecordsSplitPagesAndStayInStep) {
  Create("Bulk", WriteStructure());
  auto cursor = OpenTable("Bulk");
  for (int n = 0; n < 600; ++n) {
    // 10007 is prime and no multiple of it separates two values of n below 600, so the 600 names
    // differ while arriving in scattered order: N0, N7919, N5831 and so on. Keys are thus inserted
    // all over the primary index and not just at its end.
    const std::string name = "N" + std::to_string(n * 7919 % 10007);
    // Thirteen amounts, two cities and one word for 600 records give long stretches of equal
    // values in the secondary indexes and the text index.
    Insert(*cursor, name.c_str(), n % 13, n % 2 ? "x" : "y", "word");
  }
  // Slots 1, 4, 7 and so on are deleted, slots 2, 5, 8 and so on are posted, and each third slot
  // is left alone. That is 200 of each, so 600 - 200 = 400 records stay live.
  for (int32_t n = 1; n <= 600; n += 3) Delete(*cursor, n);
  for (int32_t n = 2; n <= 600; n += 3) {
    // The new names start with M where the old ones start with N, so each of these posts moves its
    // key in the primary index.
    const std::string name = "M" + std::to_string(n);
    Post(*cursor, n, name.c_str(), n, "z", "other words");
  }
  EXPECT_EQ(cursor->GetLiveRecordCount(), 400);
  Access::ExpectInStep(*cursor);
}

TEST_F(CursorWriteTest, KeyViolationLeavesTableUnchanged) {
  Create("Orders", WriteStructure());
  auto cursor = OpenTable("Orders");
  Insert(*cursor, "Miller", 1, "Oslo", "red");
  const int32_t adams = Insert(*cursor, "Adams", 2, "Bergen", "blue");
  // The file contents are taken after the last successful write. Comparing whole files shows that
  // a refused write changes no header or counter either.
  const auto dat = FileBytes(PathOf("Orders.DAT"));
  const auto idx = FileBytes(PathOf("Orders.IDX"));
  const int32_t last_id = cursor->GetLastAutoIncValue();

  const auto duplicate = Row(*cursor, "Miller", 5, "Rome", "green");
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(duplicate.data(), true); }), MARL_KEYVIOL);
  // Renaming Adams to an existing key must be refused in the same way as inserting a duplicate.
  EXPECT_EQ(CodeOf([&] { Post(*cursor, adams, "Miller", 2, "Bergen", "blue"); }), MARL_KEYVIOL);

  EXPECT_EQ(FileBytes(PathOf("Orders.DAT")), dat);
  EXPECT_EQ(FileBytes(PathOf("Orders.IDX")), idx);
  // The refused insert must not use up an id.
  EXPECT_EQ(cursor->GetLastAutoIncValue(), last_id);
  EXPECT_EQ(cursor->GetLiveRecordCount(), 2);
  Access::ExpectInStep(*cursor);
}

TEST_F(CursorWriteTest, SuppressedAutoIncrementKeepsIdsAndRefusesAnExistingOne) {
  Create("Orders", WriteStructure());
  auto cursor = OpenTable("Orders");
  const int32_t first = Insert(*cursor, "Miller", 1);
  cursor->SetSuppressAutoInc(true);
  auto row = Row(*cursor, "Adams", 2);
  // With the auto-increment suppressed, the id already in the buffer is the one stored. 50 is
  // higher than the 1 given to Miller, so it becomes the last auto-increment value.
  data_format::PutI32(row.data() + data_format::kRecId, 50);
  cursor->AppendRecord(row.data(), true);
  EXPECT_EQ(cursor->GetLastAutoIncValue(), 50);
  auto again = Row(*cursor, "Brown", 3);
  // Id 1 belongs to Miller. The name Brown is new, so the refusal can come from the id alone.
  data_format::PutI32(again.data() + data_format::kRecId, 1);
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(again.data(), true); }), MARL_KEYVIOL);
  cursor->SetSuppressAutoInc(false);

  // Without suppression a post keeps the record's id, whatever the buffer says.
  Access::Position(*cursor, first);
  auto edit = Current(*cursor);
  data_format::PutI32(edit.data() + data_format::kRecId, 77);
  cursor->ModifyRecord(edit.data(), true, true);
  // The record was the first insert and keeps its id 1; the 77 put into the buffer is ignored.
  EXPECT_EQ(data_format::GetI32(cursor->CurrentRecord() + data_format::kRecId), 1);
  Access::ExpectInStep(*cursor);
}

TEST_F(CursorWriteTest, FreedSlotsAreReusedOnlyWithPrimaryKeyFields) {
  struct Case {
    bool primary_key;
    int32_t first_insert;
    int32_t second_insert;
  };
  // With a primary key, D takes the freed slot 2 and E, finding no other free slot, becomes slot
  // 4. Without one, D and E go to slots 4 and 5: reusing slot 2 would place D between A and C in
  // the natural order of the table.
  for (const Case& c : {Case{true, 2, 4}, Case{false, 4, 5}}) {
    SCOPED_TRACE(c.primary_key);
    const std::string name = c.primary_key ? "Keyed" : "Plain";
    Create(name, WriteStructure(c.primary_key));
    auto cursor = OpenTable(name);
    Insert(*cursor, "A", 1);
    Insert(*cursor, "B", 2);
    Insert(*cursor, "C", 3);
    Delete(*cursor, 2);
    EXPECT_EQ(Insert(*cursor, "D", 4), c.first_insert);
    EXPECT_EQ(Insert(*cursor, "E", 5), c.second_insert);
    Access::ExpectInStep(*cursor);
  }
}

TEST_F(CursorWriteTest, PostOfUnindexedFieldLeavesIndexHeaderAlone) {
  Create("Orders", WriteStructure());
  auto cursor = OpenTable("Orders");
  const int32_t n = Insert(*cursor, "Miller", 1, "Oslo", "red");
  // Both counters are taken after the insert, so a difference at the end comes from the post
  // alone.
  const int32_t index_counter = cursor->Table()->Index().GetChangeCounter();
  const int32_t data_counter = cursor->Table()->Data().ChangeCounter();
  Access::Position(*cursor, n);
  auto row = Current(*cursor);
  const char notes_free[] = "Oslo";
  cursor->PutField(kCity, row.data(), false, false, notes_free);  // same value
  const double amount = 1;
  cursor->PutField(kAmount, row.data(), false, false, &amount);  // same value
  // Only an unindexed byte changes: the memo's null flag is left alone, the name's case too.
  cursor->ModifyRecord(row.data(), true, true);
  // No key moves, so the index file's counter has to stand still, while the data file's counter
  // rises because the record is still written.
  EXPECT_EQ(cursor->Table()->Index().GetChangeCounter(), index_counter);
  EXPECT_GT(cursor->Table()->Data().ChangeCounter(), data_counter);
}

TEST_F(CursorWriteTest, OptimisticPostFailsUntilCancelledAfterAnotherChange) {
  // Under this protocol reading a record for an edit takes no lock, so the other cursor can write
  // it in between and the conflict comes to light at the post.
  session_.SetLockProtocol(lpOptimistic);
  Create("Orders", WriteStructure());
  auto mine = OpenTable("Orders");
  auto other = OpenTable("Orders");
  const int32_t n = Insert(*mine, "Miller", 1, "Oslo");
  Access::Position(*mine, n);
  // This copy is taken before the other cursor posts, which makes it the outdated one in the posts
  // below.
  auto edit = Current(*mine);
  const double amount = 5;
  mine->PutField(kAmount, edit.data(), false, false, &amount);

  Post(*other, n, "Miller", 2, "Rome");
  EXPECT_EQ(CodeOf([&] { mine->ModifyRecord(edit.data(), true, true); }), MARL_KEYORRECDELETED);
  EXPECT_TRUE(mine->RecordChangedFlag());
  EXPECT_EQ(CodeOf([&] { mine->ModifyRecord(edit.data(), true, true); }), MARL_KEYORRECDELETED);
  // The flag is sticky: even a fresh read does not clear it.
  Access::Position(*mine, n);
  auto fresh = Current(*mine);
  EXPECT_EQ(CodeOf([&] { mine->ModifyRecord(fresh.data(), true, true); }), MARL_KEYORRECDELETED);

  // CancelRecord is what ends the failed edit. After it the record has to be read again, so that
  // the new post starts from the other cursor's values.
  mine->CancelRecord();
  EXPECT_FALSE(mine->RecordChangedFlag());
  Access::Position(*mine, n);
  fresh = Current(*mine);
  mine->PutField(kAmount, fresh.data(), false, false, &amount);
  mine->ModifyRecord(fresh.data(), true, true);
  EXPECT_FALSE(mine->Table()->RecordHeld(n));
  Access::ExpectInStep(*mine);
}

TEST_F(CursorWriteTest, PessimisticEditHoldsTheRecordAgainstOtherCursors) {
  // Without retries a lock held by another cursor fails the write at once, and the test does not
  // wait for it.
  session_.SetLockRetryCount(0);
  Create("Orders", WriteStructure());
  auto editor = OpenTable("Orders");
  auto other = OpenTable("Orders");
  const int32_t n = Insert(*editor, "Miller", 1, "Oslo");
  const int32_t m = Insert(*editor, "Adams", 2, "Rome");
  Access::Position(*editor, n);
  Access::LockForEdit(*editor);

  // The edit lock does not stop the other cursor from moving to the record and reading it; the two
  // writes after it are what gets refused.
  Access::Position(*other, n);
  const auto as_read = Current(*other);
  EXPECT_EQ(CodeOf([&] { other->DeleteRecord(as_read.data(), true); }), MARL_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { other->ModifyRecord(as_read.data(), true, true); }), MARL_RECLOCKFAILED);

  // The editor's post keeps the lock without unlock and gives it back with it.
  auto edit = Current(*editor);
  editor->ModifyRecord(edit.data(), false, true);
  EXPECT_TRUE(editor->Table()->RecordHeld(n));
  editor->ModifyRecord(edit.data(), true, true);
  EXPECT_FALSE(editor->Table()->RecordHeld(n));

  // A cancel also ends the lock.
  Access::LockForEdit(*editor);
  editor->CancelRecord();
  EXPECT_FALSE(editor->Table()->RecordHeld(n));

  // A delete with a copy that no longer matches the record is refused.
  Access::Position(*other, m);
  // The copy holds amount 2, then the editor posts amount 3. The delete is refused because of the
  // difference and not because of a lock, since the editor's post has given its lock back.
  auto stale = Current(*other);
  Post(*editor, m, "Adams", 3, "Rome");
  EXPECT_EQ(CodeOf([&] { other->DeleteRecord(stale.data(), true); }), MARL_KEYORRECDELETED);
  EXPECT_EQ(other->GetLiveRecordCount(), 2);
  Access::ExpectInStep(*other);
}

TEST_F(CursorWriteTest, EditBegunWithLockIsPostedAndCancelledByTheSameCursor) {
  session_.SetLockRetryCount(0);
  Create("Orders", WriteStructure());
  auto editor = OpenTable("Orders");
  auto other = OpenTable("Orders");
  Insert(*editor, "Miller", 1, "Oslo");
  Insert(*editor, "Adams", 2, "Rome");
  // SetToBegin stands before the first record, so a GetNextRecord is needed to reach it. The walk
  // goes by name, which makes that record Adams in slot 2, for both cursors.
  editor->SetToBegin();
  std::vector<uint8_t> row(editor->GetRecordSize());
  ASSERT_EQ(editor->GetNextRecord(row.data()), 0);
  // The second argument takes the edit lock along with the read, the way an edit begins under
  // pessimistic locking.
  ASSERT_EQ(editor->GetCurrentRecord(row.data(), true), 0);
  const int32_t n = editor->GetRecordId();
  EXPECT_EQ(editor->LockedRecordNumber(), n);
  other->SetToBegin();
  std::vector<uint8_t> seen(other->GetRecordSize());
  ASSERT_EQ(other->GetNextRecord(seen.data()), 0);
  EXPECT_EQ(CodeOf([&] { other->ModifyRecord(seen.data(), true, true); }), MARL_RECLOCKFAILED);

  const double amount = 42;
  editor->PutField(kAmount, row.data(), false, false, &amount);
  editor->ModifyRecord(row.data(), true, true);
  // Record number 0 means that the cursor holds no edit lock, since slots count from 1.
  EXPECT_EQ(editor->LockedRecordNumber(), 0);
  EXPECT_FALSE(editor->Table()->RecordHeld(n));

  // A second edit of the same record shows that the post left it free to be locked again, this
  // time to be ended by a cancel.
  ASSERT_EQ(editor->GetCurrentRecord(row.data(), true), 0);
  editor->CancelRecord();
  EXPECT_EQ(editor->LockedRecordNumber(), 0);
  EXPECT_FALSE(editor->Table()->RecordHeld(n));
  Access::ExpectInStep(*editor);
}

TEST_F(CursorWriteTest, RepositionLeavesTheCursorOnTheWrittenRecord) {
  for (bool primary_key : {true, false}) {
    SCOPED_TRACE(primary_key);
    const std::string table = primary_key ? "Keyed" : "Plain";
    Create(table, WriteStructure(primary_key));
    auto cursor = OpenTable(table);
    for (const char* name : {"Miller", "Adams", "Clark", "Brown"}) {
      const int32_t n = Insert(*cursor, name, 1);
      EXPECT_EQ(cursor->GetRecordId(), n);
      EXPECT_EQ(NameOf(*cursor), name);
    }
    EXPECT_EQ(cursor->GetRecordCount(), 4);
    // The order of the current index: by name with a primary key, else by insertion.
    std::vector<std::string> order;
    std::vector<uint8_t> row(cursor->GetRecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(row.data()) == 0) order.push_back(NameOf(*cursor));
    const std::vector<std::string> expected =
        primary_key ? std::vector<std::string>{"Adams", "Brown", "Clark", "Miller"}
                    : std::vector<std::string>{"Miller", "Adams", "Clark", "Brown"};
    EXPECT_EQ(order, expected);
    // A deleted record leaves the cursor on the one that followed it.
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
    // The second read puts the cursor on expected[1], Brown in the keyed table and Adams in the
    // plain one. Once that record is deleted, the cursor should stand on expected[2], which is
    // Clark in both.
    ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
    cursor->DeleteRecord(row.data(), true);
    EXPECT_EQ(NameOf(*cursor), expected[2]);
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    Access::ExpectInStep(*cursor);
  }
}

TEST_F(CursorWriteTest, ReadOnlyCursorRefusesWrites) {
  Create("Orders", WriteStructure());
  auto writer = OpenTable("Orders");
  const int32_t n = Insert(*writer, "Miller", 1);
  // The cursor is made with NewCursor and not OpenTable, because it is set read-only before it is
  // opened.
  auto reader = NewCursor("Orders");
  reader->SetReadOnly(true);
  reader->Open();
  Access::Position(*reader, n);
  const auto row = Current(*reader);
  // The row repeats the existing name Miller, which would otherwise be a key violation. Getting
  // the access error shows that access is checked before the keys.
  EXPECT_EQ(CodeOf([&] { reader->AppendRecord(row.data(), true); }), MARL_OSEACCES);
  EXPECT_EQ(CodeOf([&] { reader->ModifyRecord(row.data(), true, true); }), MARL_OSEACCES);
  EXPECT_EQ(CodeOf([&] { reader->DeleteRecord(row.data(), true); }), MARL_OSEACCES);
}

TEST_F(CursorWriteTest, ValidityChecksNameTheFirstFailingField) {
  TCreateTableParams params = WriteStructure();
  // Limits are given as text whatever the field's type, and both ends belong to the allowed range:
  // -10 and 100.5 pass, -10.01 and 100.6 do not.
  params.Fields[kAmount - 1].SetMinimum("-10");
  params.Fields[kAmount - 1].SetMaximum("100.5");
  params.Fields[kCity - 1].SetRequired(true);
  params.Fields[kRemark - 1].SetMinimum("b");
  Create("Checked", params);
  auto cursor = OpenTable("Checked");
  // Code 0 means that the append must succeed. Otherwise field is the name that has to appear in
  // the error message.
  struct Case {
    double amount;
    const char* city;
    const char* remark;
    uint16_t code;
    const char* field;
  };
  // When several fields fail, the lowest field number is reported. Amount 1000 with an empty city
  // and remark "a" breaks the rules of fields 3, 4 and 5, and the error names Amount.
  const Case cases[] = {
      {-10, "Oslo", "b", 0, ""},  // the limits themselves pass
      {100.5, "Oslo", "zz", 0, ""},
      {-10.01, "Oslo", "b", MARL_MINVALERR, "Amount"},
      {100.6, "Oslo", "b", MARL_MAXVALERR, "Amount"},
      {1, "", "b", MARL_REQDERR, "City"},
      {1000, "", "a", MARL_MAXVALERR, "Amount"},  // field order decides
      {1, "Oslo", "a", MARL_MINVALERR, "Remark"},
      {1, "Oslo", "", MARL_MINVALERR, "Remark"},  // null compares as the empty string
  };
  int counter = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.amount) + " " + c.city + " " + c.remark);
    // Each case gets a name of its own, so the primary key cannot refuse a row and hide the
    // validity check.
    const std::string name = "R" + std::to_string(counter++);
    const auto row = Row(*cursor, name.c_str(), c.amount, c.city, c.remark);
    try {
      cursor->AppendRecord(row.data(), true);
      // Reached when the append went through, so a case that should have failed is caught here and
      // not passed over.
      EXPECT_EQ(c.code, 0);
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorCode, c.code);
      EXPECT_NE(std::string(error.what()).find(c.field), std::string::npos) << error.what();
    }
  }
  // The two rows on the limits are the ones stored.
  EXPECT_EQ(cursor->GetLiveRecordCount(), 2);
  Access::ExpectInStep(*cursor);
}

TEST_F(CursorWriteTest, TextIndexFollowsChangedWords) {
  Create("Notes", WriteStructure());
  auto cursor = OpenTable("Notes");
  const int32_t n = Insert(*cursor, "Miller", 1, "", "red green and red");
  // The text index points at records by id, so the id is noted while the record exists. The checks
  // after the delete can then still ask for its keys.
  const int32_t id = data_format::GetI32(cursor->CurrentRecord() + data_format::kRecId);
  EXPECT_TRUE(Access::HasWord(*cursor, kRemark, "RED", id));
  EXPECT_TRUE(Access::HasWord(*cursor, kRemark, "GREEN", id));
  EXPECT_FALSE(Access::HasWord(*cursor, kRemark, "AND", id));  // a stop word

  // From "red green and red" to "green blue" one word goes, one stays and one is new, so the post
  // has to remove, keep and add a key.
  Post(*cursor, n, "Miller", 1, "", "green blue");
  EXPECT_FALSE(Access::HasWord(*cursor, kRemark, "RED", id));
  EXPECT_TRUE(Access::HasWord(*cursor, kRemark, "GREEN", id));
  EXPECT_TRUE(Access::HasWord(*cursor, kRemark, "BLUE", id));
  Access::ExpectInStep(*cursor);

  Delete(*cursor, n);
  EXPECT_FALSE(Access::HasWord(*cursor, kRemark, "GREEN", id));
  EXPECT_FALSE(Access::HasWord(*cursor, kRemark, "BLUE", id));
  Access::ExpectInStep(*cursor);
}

TEST_F(CursorWriteTest, MemoWordsFollowTheBlobWrittenWithTheRecord) {
  TCreateTableParams params = WriteStructure();
  // Notes becomes the second text-indexed field, so its words are stored under their own field
  // number, apart from those of Remark.
  params.TextIndex.FieldNumbers[1] = kNotes;
  Create("Memo", params);
  auto cursor = OpenTable("Memo");
  // Writes the memo through the row buffer and not through the stored record; the append or post
  // that gets this buffer makes it part of the record. Truncating to 0 first keeps the tail of a
  // longer old text out of the new one. A failed ASSERT leaves this lambda and not the test.
  auto write_memo = [&](std::vector<uint8_t>& row, const std::string& text) {
    int32_t size = 0;
    ASSERT_EQ(cursor->OpenBlob(kNotes, row.data(), false, size, true, false, 2), 0);
    ASSERT_EQ(cursor->TruncateBlob(kNotes, row.data(), false, 0), 0);
    ASSERT_EQ(cursor->PutBlob(kNotes, row.data(), false, 0, int32_t(text.size()), text.data()), 0);
  };
  auto row = Row(*cursor, "Miller", 1);
  write_memo(row, "alpha beta");
  cursor->AppendRecord(row.data(), true);
  const int32_t n = cursor->GetRecordId();
  const int32_t id = data_format::GetI32(cursor->CurrentRecord() + data_format::kRecId);
  // The append closes the BLOB opened by write_memo, so nothing stays open for the caller to
  // close.
  EXPECT_EQ(cursor->OpenBlobCount(), 0);
  EXPECT_TRUE(Access::HasWord(*cursor, kNotes, "ALPHA", id));
  EXPECT_TRUE(Access::HasWord(*cursor, kNotes, "BETA", id));
  Access::ExpectInStep(*cursor);

  Access::Position(*cursor, n);
  auto edit = Current(*cursor);
  // "alpha beta" becomes "beta gamma": the words come from the memo text, so the post has to
  // compare the old and the new text to drop one key and add another.
  write_memo(edit, "beta gamma");
  cursor->ModifyRecord(edit.data(), true, true);
  EXPECT_FALSE(Access::HasWord(*cursor, kNotes, "ALPHA", id));
  EXPECT_TRUE(Access::HasWord(*cursor, kNotes, "BETA", id));
  EXPECT_TRUE(Access::HasWord(*cursor, kNotes, "GAMMA", id));
  Access::ExpectInStep(*cursor);

  // The count is taken while one memo exists. If the delete did not free its blocks, the next memo
  // would raise it.
  const int32_t blocks = cursor->GetBlobBlockCount();
  EXPECT_GT(blocks, 0);
  Delete(*cursor, n);
  EXPECT_FALSE(Access::HasWord(*cursor, kNotes, "BETA", id));
  EXPECT_FALSE(Access::HasWord(*cursor, kNotes, "GAMMA", id));
  Access::ExpectInStep(*cursor);
  // The freed blocks serve the next memo.
  auto next = Row(*cursor, "Adams", 2);
  write_memo(next, "delta");
  cursor->AppendRecord(next.data(), true);
  EXPECT_EQ(cursor->GetBlobBlockCount(), blocks);
  Access::ExpectInStep(*cursor);
}

TEST_F(CursorWriteTest, TextSearchAndOccurrences) {
  TCreateTableParams params = WriteStructure();
  const std::vector<std::string> stop_words = {"the", "of"};
  // Only the vector's address is stored in the parameters, so stop_words has to live until Create
  // has used it.
  params.StopWords = &stop_words;
  params.SpaceChars = StrToCharSet(" ,;-");
  Create("Words", params);
  auto cursor = OpenTable("Words");
  // TextSearch asks whether every word of the search is in the text; TextOccurs counts the matches
  // of all its words.
  struct Case {
    const char* search;
    const char* text;
    bool found;
    int32_t occurs;
  };
  // "red blue" in "red green" is not found but still occurs once. A search with nothing left after
  // its stop words, like "the" or the empty one, is found in any text with 0 occurrences. A
  // trailing star matches beginnings, so "gre*" counts both grey and green.
  const Case cases[] = {
      {"red", "Red red,red;green", true, 3},
      {"the red", "a red house", true, 1},  // a stop word is ignored
      {"the", "nothing here", true, 0},
      {"gre*", "the green-house", true, 1},
      {"h*", "the green-house", true, 1},
      {"gre*", "grey and green", true, 2},
      {"blue", "red green", false, 0},
      {"red blue", "red green", false, 1},
      {"", "anything", true, 0},
      {"GREEN", "green", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.search) + " in " + c.text);
    EXPECT_EQ(cursor->TextSearch(c.search, c.text), c.found);
    EXPECT_EQ(cursor->TextOccurs(c.search, c.text), c.occurs);
  }
  // The table's own stop words and separators also shape its text index.
  const int32_t n = Insert(*cursor, "Miller", 1, "", "the-end;of,story");
  const int32_t id = data_format::GetI32(cursor->CurrentRecord() + data_format::kRecId);
  // "the-end;of,story" splits at the dash, semicolon and comma into four words. Two of them are
  // stop words, which leaves END and STORY to be indexed.
  EXPECT_TRUE(Access::HasWord(*cursor, kRemark, "END", id));
  EXPECT_TRUE(Access::HasWord(*cursor, kRemark, "STORY", id));
  EXPECT_FALSE(Access::HasWord(*cursor, kRemark, "THE", id));
  EXPECT_FALSE(Access::HasWord(*cursor, kRemark, "OF", id));
  Delete(*cursor, n);
  Access::ExpectInStep(*cursor);
}

TEST_F(CursorWriteTest, IndexAddedSelectedAndDeletedOnTableWithRecords) {
  Create("Orders", WriteStructure());
  {
    // The inner scope ends this shared cursor before the exclusive open that follows, which needs
    // the table to itself.
    auto cursor = OpenTable("Orders");
    Insert(*cursor, "Miller", 3, "Oslo");
    Insert(*cursor, "Adams", 1, "Rome");
    Insert(*cursor, "Brown", 2, "Oslo");
  }
  auto cursor = OpenTable("Orders", true);
  // The count leaves out the primary index. ByAmount and ByCity make it 2, so the index added
  // below becomes number 3, which is before + 1.
  const int before = cursor->GetIndexCount();
  std::vector<int> progress;
  cursor->SetProgressHandler([&](TDataCursor&, int percent) { progress.push_back(percent); });
  cursor->AddIndex(Index("ByAmountName", {kAmount, kName}));
  EXPECT_EQ(cursor->GetIndexCount(), before + 1);
  ASSERT_FALSE(progress.empty());
  // Progress has to end at 100; how many steps come before that is left open.
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(cursor->IndexExists("byamountname"));
  Access::ExpectInStep(*cursor);

  // Index names are matched without regard to case, here and in the IndexExists and DeleteIndex
  // calls around it.
  cursor->SetIndexName("BYAMOUNTNAME");
  EXPECT_EQ(cursor->CurrentIndexNumber(), before + 1);
  EXPECT_EQ(cursor->CurrentIndexDescriptor().FieldCount, 2);
  // The empty name stands for the primary index, number 0.
  cursor->SetIndexName("");
  EXPECT_EQ(cursor->CurrentIndexNumber(), 0);
  EXPECT_EQ(CodeOf([&] { cursor->SetIndexName("Nowhere"); }), MARL_INVALIDINDEXNAME);

  // Writes after the new index keep it in step too.
  Insert(*cursor, "Clark", 2, "Bergen");
  // Slot 1 is Miller, whose amount goes from 3 to 0.5. Its key therefore moves from the end to the
  // front in both indexes that begin with Amount.
  Post(*cursor, 1, "Miller", 0.5, "Oslo");
  Access::ExpectInStep(*cursor);

  cursor->DeleteIndex("byAmountName", true);
  EXPECT_EQ(cursor->GetIndexCount(), before);
  EXPECT_FALSE(cursor->IndexExists("ByAmountName"));
  // Deleting an index that is already gone is an error and not a silent success.
  EXPECT_EQ(CodeOf([&] { cursor->DeleteIndex("ByAmountName", true); }), MARL_INVALIDINDEXNAME);
  Access::ExpectInStep(*cursor);

  // The primary index goes: the table is in natural order from then on.
  cursor->DeleteIndex("", true);
  EXPECT_TRUE(cursor->HasNoPrimaryKey());
  EXPECT_TRUE(cursor->InNaturalOrder());
  Insert(*cursor, "Miller", 9, "Again");  // no longer unique
  Access::ExpectInStep(*cursor);
}

TEST_F(CursorWriteTest, SwitchingIndexKeepsTheRecordAndDropsTheRange) {
  Create("Orders", WriteStructure());
  auto cursor = OpenTable("Orders");
  Insert(*cursor, "Miller", 3, "Oslo");
  Insert(*cursor, "Adams", 1, "Rome");
  const int32_t brown = Insert(*cursor, "Brown", 2, "Bergen");
  Access::Position(*cursor, brown);
  cursor->SetIndexName("byamount");
  EXPECT_EQ(cursor->CurrentIndexNumber(), 1);
  // Switching the index changes the order around the cursor but not the record it stands on. Brown
  // with amount 2 stays current, and the next record by amount is Miller with 3.
  EXPECT_EQ(cursor->GetRecordId(), brown);
  std::vector<uint8_t> row(cursor->GetRecordSize());
  ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
  EXPECT_EQ(NameOf(*cursor), "Miller");  // amounts 1, 2, 3

  // These rows only carry the ends of the range. Just their first key field, the amount, is used,
  // so the name "x" need not exist.
  auto low_row = Row(*cursor, "x", 1);
  auto high_row = Row(*cursor, "x", 2);
  cursor->SetRange(false, low_row.data(), 1, high_row.data(), 1);
  ASSERT_TRUE(cursor->RangeActive());
  cursor->SetIndexName("ByAmount");  // the current index: nothing changes
  EXPECT_TRUE(cursor->RangeActive());
  cursor->SetIndexName("ByCity");
  EXPECT_FALSE(cursor->RangeActive());
  // Under the range 1 to 2 there would be two records; the full 3 show that the range no longer
  // limits the count.
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  cursor->SetIndexName("ByAmount");
  cursor->SetRange(false, low_row.data(), 1, high_row.data(), 1);
  EXPECT_EQ(CodeOf([&] { cursor->SetIndexName("Nowhere"); }), MARL_INVALIDINDEXNAME);
  // Even a refused switch to an unknown name has dropped the range, so a caller that catches the
  // error has to set it again.
  EXPECT_FALSE(cursor->RangeActive());
  cursor->SetIndexNumber(kNaturalOrder);
  EXPECT_TRUE(cursor->InNaturalOrder());
  EXPECT_EQ(cursor->GetRecordCount(), 3);
}

TEST_F(CursorWriteTest, UniqueIndexOverDuplicatesIsRefusedAndNothingIsLost) {
  Create("Orders", WriteStructure());
  {
    auto cursor = OpenTable("Orders");
    Insert(*cursor, "Miller", 1, "Oslo");
    Insert(*cursor, "Adams", 2, "Rome");
    Insert(*cursor, "Brown", 3, "oslo");
  }
  auto cursor = OpenTable("Orders", true);
  const int before = cursor->GetIndexCount();
  // The last argument makes the index unique. With case ignored, Oslo and oslo collide and the
  // build must fail; with case respected the three cities differ and the same index can be built.
  TIndexDescriptor unique_city = Index("UniqueCity", {kCity}, true);
  unique_city.CaseInsensitive = true;
  EXPECT_EQ(CodeOf([&] { cursor->AddIndex(unique_city); }), MARL_KEYVIOL);
  // The failed build must leave neither a descriptor nor keys behind, and the records must all
  // still be there.
  EXPECT_EQ(cursor->GetIndexCount(), before);
  EXPECT_FALSE(cursor->IndexExists("UniqueCity"));
  EXPECT_EQ(cursor->GetLiveRecordCount(), 3);
  Access::ExpectInStep(*cursor);
  // Over distinct values the same index builds.
  unique_city.CaseInsensitive = false;
  cursor->AddIndex(unique_city);
  EXPECT_TRUE(cursor->IndexExists("UniqueCity"));
  // Clark is a new name and Rome is already the city of Adams, so the refusal comes from the new
  // unique index.
  const auto dup = Row(*cursor, "Clark", 4, "Rome");
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(dup.data(), true); }), MARL_KEYVIOL);
  Access::ExpectInStep(*cursor);
}

TEST_F(CursorWriteTest, AddIndexChecksAccessAndKeySize) {
  Create("Orders", WriteStructure());
  auto shared = OpenTable("Orders");
  EXPECT_EQ(CodeOf([&] { shared->AddIndex(Index("ByName", {kName})); }), MARL_NEEDEXCLACCESS);
  // The shared cursor has to be closed first, or the exclusive open below could not have the table
  // to itself.
  shared->Close();
  auto cursor = OpenTable("Orders", true);
  // Remark (81), City (31) and Name (21) four times over pass 522 key bytes.
  TIndexDescriptor wide =
      Index("Wide", {kRemark, kRemark, kRemark, kRemark, kRemark, kRemark, kRemark});
  // Seven times Remark at 81 bytes makes 567 bytes, more than the 522 a key may have.
  EXPECT_EQ(CodeOf([&] { cursor->AddIndex(wide); }), MARL_INVALIDKEY);
  EXPECT_EQ(CodeOf([&] { cursor->DeleteIndex("Unknown", true); }), MARL_INVALIDINDEXNAME);
}

TEST_F(CursorWriteTest, DeleteFailingMidwayLeavesEveryKeyInPlace) {
  Create("Orders", WriteStructure());
  auto cursor = OpenTable("Orders");
  Insert(*cursor, "Miller", 1, "Oslo", "red");
  const int32_t n = Insert(*cursor, "Adams", 2, "Rome", "blue green");
  // The memo field points at a block the BLOB file does not have.
  {
    // The bad reference is written straight into the record, past the cursor. The indexes still
    // match the record's other fields, and the delete runs into the missing block.
    TDataFile& data = cursor->Table()->Data();
    TRecord* record = nullptr;
    ASSERT_TRUE(data.GetRecord(nullptr, n, 1, false, false, record));
    const uint16_t offset = cursor->GetFieldDesc(kNotes).Offset();
    std::vector<uint8_t> bytes(record->Data(), record->Data() + cursor->GetRecordSize());
    bytes[offset] = 1;
    // The field begins with one flag byte, set to 1 above, and the block number follows it, hence
    // offset + 1.
    data_format::PutI32(bytes.data() + offset + 1, 4242);
    record->SetData(bytes.data());
    data.ReleaseRecord(record);
    cursor->FlushBuffers({.DataChanged = true});
  }
  Access::Position(*cursor, n);
  const auto row = Current(*cursor);
  // Any error will do here. What counts is that keys removed before the failure are put back and
  // the record's lock is released.
  EXPECT_NE(CodeOf([&] { cursor->DeleteRecord(row.data(), true); }), 0);
  EXPECT_EQ(cursor->GetLiveRecordCount(), 2);
  EXPECT_FALSE(cursor->Table()->RecordHeld(n));
  Access::ExpectInStep(*cursor);
}

TEST_F(CursorWriteTest, RecordIndexRebuiltFromTheDataFile) {
  TCreateTableParams params = WriteStructure(false);
  Create("Plain", params);
  auto cursor = OpenTable("Plain", true);
  for (const char* name : {"A", "B", "C", "D"}) Insert(*cursor, name, 1);
  Delete(*cursor, 2);
  // Empty the record index, then rebuild it.
  TIndexFile& index = cursor->Table()->Index();
  cursor->DeleteIndexByNumber(kSysDeletedSlot, true);
  // The live count is reset too, so that the 3 expected below can only come from the rebuild's
  // pass over the data file.
  index.SetRecordCount(0);
  EXPECT_EQ(index.GetRootPage(kSysDeletedSlot), 0);
  cursor->RebuildRecordIndex();
  EXPECT_EQ(cursor->GetLiveRecordCount(), 3);
  Access::ExpectInStep(*cursor);
}

// A cursor that writes without re-positioning still counts and steps through what it wrote: its
// own writes never re-synchronise it, so nothing else would bring its record sets up to date.
// A post moves the keys of exactly the indexes whose fields it changed: one field at a time,
// a change of case only under a case-insensitive index, and nothing at all.
TEST_F(CursorWriteTest, PostsOfOneFieldKeepEveryIndexInStep) {
  Create("Orders", WriteStructure());
  auto cursor = OpenTable("Orders");
  for (int i = 1; i <= 6; ++i) {
    // Slot 3 gets the name N3 and the amount 3 % 3 = 0, which are the values the first case below
    // posts back unchanged.
    Insert(*cursor, ("N" + std::to_string(i)).c_str(), i % 3, "Oslo", "first words");
  }
  // The cases build on each other. Each repeats the values the one before left and changes just
  // what its label says, so inserting or reordering a case shifts what the later ones test.
  struct Case {
    const char* what;
    const char* name;
    double amount;
    const char* city;
    const char* remark;
  } cases[] = {
      {"nothing", "N3", 0, "Oslo", "first words"},
      {"remark only", "N3", 0, "Oslo", "other words"},
      {"amount only", "N3", 7, "Oslo", "other words"},
      {"city's case only", "N3", 7, "OSLO", "other words"},
      {"city", "N3", 7, "Rome", "other words"},
      {"primary key", "M3", 7, "Rome", "other words"},
      {"everything", "N3", 1, "Bergen", "last"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Post(*cursor, 3, c.name, c.amount, c.city, c.remark);
    Access::Position(*cursor, 3);
    EXPECT_EQ(NameOf(*cursor), c.name);
    EXPECT_EQ(cursor->GetLiveRecordCount(), 6);
    Access::ExpectInStep(*cursor);
  }
}

// The rows a transaction deleted stay locked until its commit, which lets all of them go, in
// runs and alone, while the locks held between them (an edit of another cursor of the table,
// an edit through another table object of this process on the same file) stay.
TEST_F(CursorWriteTest, ACommitReleasesItsRowsLocksAndKeepsThoseHeldBetweenThem) {
  Create("Orders", WriteStructure());
  const std::string path = PathOf("Orders.DAT");
  auto cursor = OpenTable("Orders");
  for (int i = 1; i <= 40; ++i) Insert(*cursor, ("N" + std::to_string(i)).c_str(), i);
  auto editor = EditorAt("Orders", 9);
  // A second session with its own directory on the same path gives a second table object for the
  // same file within this process, as the ASSERT_NE below confirms.
  TDataSession other_session;
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  {
    // The block ends this cursor before the other directory is closed.
    TDataCursor theirs(other);
    theirs.SetTableName("Orders");
    theirs.Open();
    ASSERT_NE(theirs.Table(), cursor->Table());
    Access::Position(theirs, 21);
    Access::LockForEdit(theirs);
    // The batches lie around the foreign locks: 8, 10 and 11 surround the edit at 9, and 20 and 22
    // the one at 21. Releasing a run too widely would take those locks along. There are 9 and 7
    // rows and none is in both batches, so 16 records are gone at the end.
    const std::vector<std::vector<int32_t>> batches = {{1, 2, 3, 5, 8, 10, 11, 20, 22},
                                                       {12, 13, 30, 31, 33, 38, 40}};
    for (const bool end : {false, true}) {
      const std::vector<int32_t>& rows = batches[end ? 1 : 0];
      SCOPED_TRACE(end ? "commit ending the transaction" : "commit going on");
      directory_->StartTransaction();
      for (int32_t n : rows) Delete(*cursor, n);
      for (int32_t n : rows) EXPECT_TRUE(RecordLockedElsewhere(path, n)) << n;
      directory_->Commit({.End = end});
      for (int32_t n : rows) {
        // RecordHeld asks the table object for its own note of the lock, while the probe asks
        // about the lock on the file. The two are kept separately, so a release has to reach both.
        EXPECT_FALSE(cursor->Table()->RecordHeld(n)) << n;
        EXPECT_FALSE(RecordLockedElsewhere(path, n)) << n;
      }
      // Neighbours and gaps of the deleted rows, which must not be left locked by a release done
      // in runs.
      for (int32_t n : {4, 6, 7, 14, 19, 23, 32, 39})
        EXPECT_FALSE(RecordLockedElsewhere(path, n)) << n;
      EXPECT_TRUE(editor->Table()->RecordHeld(9));
      EXPECT_TRUE(RecordLockedElsewhere(path, 9));
      EXPECT_TRUE(theirs.Table()->RecordHeld(21));
      EXPECT_TRUE(RecordLockedElsewhere(path, 21));
      // A commit with End false leaves the transaction going, so it is ended here before the next
      // turn starts a new one.
      if (!end) directory_->Commit({});
    }
    // Released in this process's own tables too: each edit ends, and every record can be taken.
    editor->CancelRecord();
    theirs.CancelRecord();
    EXPECT_FALSE(RecordLockedElsewhere(path, 9));
    EXPECT_FALSE(RecordLockedElsewhere(path, 21));
    for (int32_t n = 1; n <= 40; ++n) {
      EXPECT_EQ(CodeOf([&] { cursor->Table()->LockRecord(n); }), 0) << n;
      cursor->Table()->UnlockRecord(n);
    }
    EXPECT_EQ(cursor->GetLiveRecordCount(), 40 - 16);
    Access::ExpectInStep(*cursor);
  }
  CloseDataDirectory(other_session, other);
}

// A statement's own transaction that locks many scattered records holds them as one span until
// each commit, unless another lock of the process lies in it; a caller's transaction keeps
// one lock a record. What each commit gives back is the same either way.
TEST_F(CursorWriteTest, AStatementsManyRecordLocksAreHeldAsOneSpanToEachCommit) {
  Create("Orders", WriteStructure());
  const std::string path = PathOf("Orders.DAT");
  auto cursor = OpenTable("Orders");
  // Three cases of two commits, each deleting every other record from 10 on.
  constexpr auto kPerCommit = static_cast<int32_t>(TDataTable::kRecordLocksBeforeSpan + 1);
  // Ten records come before the first deleted one, then 3 cases times 2 commits times 2 slots per
  // deleted record, then ten more, so the probes at next + 1 stay inside the table. Each commit
  // covers one record more than kRecordLocksBeforeSpan, enough to pass the limit.
  constexpr int32_t kRows = 10 + 3 * 2 * 2 * kPerCommit + 10;
  for (int i = 1; i <= kRows; ++i) Insert(*cursor, ("N" + std::to_string(i)).c_str(), i);
  auto editor = EditorAt("Orders", 9);
  TDataSession other_session;
  // The other session does not wait for locks, so its refused attempts fail at once.
  ASSERT_TRUE(other_session.SetLockRetryCount(0));
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  TDataCursor theirs(other);
  theirs.SetTableName("Orders");
  theirs.Open();
  ASSERT_NE(theirs.Table(), cursor->Table());
  struct Case {
    const char* what;
    bool statement;
    // The edit at record 9 belongs to the same table object and does not prevent the span. A lock
    // of another table object at record 3 does, and the transaction stays with single locks.
    int32_t theirs_held;  // a record another table object of the process holds, or 0
    bool spanned;
  };
  const Case cases[] = {
      {"a statement's transaction", true, 0, true},
      {"a caller's transaction", false, 0, false},
      {"another table object's lock in the span", true, 3, false},
  };
  int32_t next = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.theirs_held != 0) {
      Access::Position(theirs, c.theirs_held);
      Access::LockForEdit(theirs);
    }
    directory_->StartTransaction();
    // Marked after the start and before the first delete, so the mark is in place when the locks
    // are taken.
    if (c.statement) directory_->MarkStatementTransaction();
    for (const bool end : {false, true}) {
      SCOPED_TRACE(end ? "commit ending the transaction" : "commit going on");
      std::vector<int32_t> rows;
      // next runs on through all cases and moves by two, so the deleted records are even and next
      // + 1, an odd number, is a live record the transaction did not touch.
      for (int32_t i = 0; i < kPerCommit; ++i, next += 2) {
        rows.push_back(next);
      }
      for (int32_t n : rows) Delete(*cursor, n);
      EXPECT_EQ(cursor->Table()->RecordLocksSpanned(), c.spanned);
      for (int32_t n : rows) EXPECT_TRUE(RecordLockedElsewhere(path, n)) << n;
      // A record the transaction did not touch: locked for everybody only under the span.
      EXPECT_EQ(RecordLockedElsewhere(path, next + 1), c.spanned);
      EXPECT_EQ(CodeOf([&] { theirs.Table()->LockRecord(next + 1); }),
                c.spanned ? MARL_RECLOCKFAILED : 0);
      // Without a span the attempt above succeeded, so this lock has to be given back, or the
      // checks after the commit would find it.
      if (!c.spanned) theirs.Table()->UnlockRecord(next + 1);
      directory_->Commit({.End = end});
      // The span ends with each commit, even one that lets the transaction go on. The second batch
      // has to reach the limit again for itself.
      EXPECT_FALSE(cursor->Table()->RecordLocksSpanned());
      for (int32_t n : rows) {
        EXPECT_FALSE(cursor->Table()->RecordHeld(n)) << n;
        EXPECT_FALSE(RecordLockedElsewhere(path, n)) << n;
      }
      EXPECT_FALSE(RecordLockedElsewhere(path, next + 1));
      // The edit held before the transaction stays held, in the system and in the process.
      EXPECT_TRUE(editor->Table()->RecordHeld(9));
      EXPECT_TRUE(RecordLockedElsewhere(path, 9));
      EXPECT_EQ(CodeOf([&] { theirs.Table()->LockRecord(9); }), MARL_RECLOCKFAILED);
    }
    if (c.theirs_held != 0) {
      EXPECT_TRUE(RecordLockedElsewhere(path, c.theirs_held));
      theirs.CancelRecord();
    }
  }
  editor->CancelRecord();
  // Every record can be taken again, by this table object and by the other.
  for (int32_t n = 1; n <= kRows; ++n) {
    EXPECT_FALSE(RecordLockedElsewhere(path, n)) << n;
    EXPECT_EQ(CodeOf([&] { theirs.Table()->LockRecord(n); }), 0) << n;
    theirs.Table()->UnlockRecord(n);
  }
  EXPECT_EQ(cursor->GetLiveRecordCount(), kRows - 3 * 2 * kPerCommit);
  Access::ExpectInStep(*cursor);
}

TEST_F(CursorWriteTest, WritesWithoutRepositionAreSeenByTheWritingCursor) {
  struct Case {
    const char* what;
    bool natural;
    const char* filter;  // null: none
    bool ranged;         // ByAmount, amounts 2 to 6
    // The test's own version of the filter and range above, applied to the model to tell which
    // records the cursor should show.
    std::function<bool(const std::string&, double)> shows;
  };
  const std::vector<Case> cases = {
      {"natural order", true, nullptr, false, [](const std::string&, double) { return true; }},
      {"natural order, filtered", true, "Amount > 2", false,
       [](const std::string&, double a) { return a > 2; }},
      {"range", false, nullptr, true,
       [](const std::string&, double a) { return a >= 2 && a <= 6; }},
      {"range, filtered", false, "Name <> 'K'", true,
       [](const std::string& n, double a) { return n != "K" && a >= 2 && a <= 6; }},
  };
  int table_no = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = "Orders" + std::to_string(++table_no);
    Create(table, WriteStructure());
    // The cursor is not made by OpenTable, because natural order is chosen before it is opened.
    auto cursor = NewCursor(table);
    cursor->SetNaturalOrder(c.natural);
    cursor->Open();
    if (c.ranged) {
      cursor->SetIndexName("ByAmount");
      const auto low = Row(*cursor, "", 2);
      const auto high = Row(*cursor, "", 6);
      cursor->SetRange(false, low.data(), 1, high.data(), 1);
    }
    if (c.filter != nullptr) {
      const std::string text = c.filter;
      cursor->ActivateFilter(
          cursor->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr));
    }
    // The cursor is asked for its count before the first write. A count kept from this moment
    // would be wrong after the appends, and that is what the test is after.
    ASSERT_EQ(cursor->GetRecordCount(), 0);

    struct Written {
      std::string name;
      double amount;
      bool live;
    };
    // The table starts empty, so the records get slots 1, 2, 3 and so on, and slot n is model[n -
    // 1].
    std::vector<Written> model;  // by record number
    // Works out from the model what the cursor should show: live records that pass the case's
    // test, in slot order or, under ByAmount, by amount.
    auto expected = [&] {
      std::vector<const Written*> shown;
      for (const Written& w : model) {
        if (w.live && c.shows(w.name, w.amount)) shown.push_back(&w);
      }
      if (!c.natural) {
        std::stable_sort(shown.begin(), shown.end(),
                         [](const Written* a, const Written* b) { return a->amount < b->amount; });
      }
      std::vector<std::string> names;
      for (const Written* w : shown) names.push_back(w->name);
      return names;
    };
    // Checks the count and a full walk in each direction, because each of them could be out of
    // date on its own.
    auto expect_seen = [&](const char* after) {
      SCOPED_TRACE(after);
      const std::vector<std::string> names = expected();
      EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(names.size()));
      std::vector<std::string> forward;
      std::vector<uint8_t> row(cursor->GetRecordSize());
      cursor->SetToBegin();
      while (cursor->GetNextRecord(row.data()) == 0) forward.push_back(NameOf(*cursor));
      EXPECT_EQ(forward, names);
      std::vector<std::string> backward;
      cursor->SetToEnd();
      while (cursor->GetPriorRecord(row.data()) == 0) backward.push_back(NameOf(*cursor));
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, names);
    };

    // Of these amounts the range 2 to 6 holds C, I, E and K, in that order. The filter on K then
    // takes the last one away.
    for (const auto& [name, amount] : std::vector<std::pair<const char*, double>>{
             {"A", 1}, {"C", 3}, {"E", 5}, {"G", 7}, {"I", 4}, {"K", 6}}) {
      const auto row = Row(*cursor, name, amount);
      // False leaves the cursor where it was, which is the case under test.
      cursor->AppendRecord(row.data(), false);
      model.push_back({name, amount, true});
    }
    expect_seen("appends");

    // C leaves the filters and the range; E leaves the range only.
    for (const auto& [record_no, amount] :
         std::vector<std::pair<int32_t, double>>{{2, 1}, {3, 9}}) {
      // Slots 2 and 3 are still visible in all four cases at this point, with amounts 3 and 5, so
      // the cursor can be placed on them.
      Access::Position(*cursor, record_no);
      std::vector<uint8_t> row = Current(*cursor);
      cursor->PutField(kAmount, row.data(), false, false, &amount);
      cursor->ModifyRecord(row.data(), true, false);
      model[size_t(record_no - 1)].amount = amount;
    }
    expect_seen("posts");

    std::vector<uint8_t> row(cursor->GetRecordSize());
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
    const std::string first = NameOf(*cursor);
    cursor->DeleteRecord(row.data(), false);
    for (Written& w : model) {
      if (w.name == first) w.live = false;
    }
    expect_seen("delete");
    Access::ExpectInStep(*cursor);
  }
}

// A walk taking the records the file's read-ahead run holds, and reading the next one singly
// where the run ends, meets the records, numbers and positions single reads meet: over deleted
// stretches, with records buffered as objects beforehand (never given from the run) and under a
// filter. Each record given lies where the run holds it at that moment, so that a delete of it
// finds it without a read. Before the first record, at the end and in index order none is given.
TEST_F(CursorWriteTest, RunRecordsFollowSingleReadsWithinTheFilesRun) {
  TBufferLimits limits;
  // The limit is far below the size of 700 records, so the table cannot stay buffered as record
  // objects, which the run would not give out.
  limits.MaxDataBufferSize = 4096;
  session_.SetBufferLimits(limits);
  Create("Runs", WriteStructure());
  {
    auto writer = OpenTable("Runs");
    for (int i = 1; i <= 700; ++i) {
      Insert(*writer, ("N" + std::to_string(10000 + i)).c_str(), i, "x", "w");
    }
    // One deleted stretch of 150 slots and 14 single slots, 23 apart, leave 536 live records for
    // the walks to cross.
    for (int32_t n = 150; n < 300; ++n) Delete(*writer, n);
    for (int32_t n = 400; n <= 700; n += 23) Delete(*writer, n);
  }
  struct Case {
    const char* what;
    std::string filter;
    int buffered_step;
  };
  // The filter passes amounts 1 to 39, the 47 live ones above 650 and 320 by itself, 87 records in
  // all, so the walk has to cross long stretches without a match.
  const Case cases[] = {
      {"records from the run", "", 0},
      {"every seventh record buffered as an object", "", 7},
      {"under a filter", "Amount < 40 OR Amount > 650 OR Amount = 320", 0},
  };
  constexpr int32_t kRoom = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cursor = NewCursor("Runs");
    cursor->SetNaturalOrder(true);
    cursor->Open();
    if (!c.filter.empty()) {
      cursor->ActivateFilter(cursor->AddFilter(nullptr, &c.filter, false, false, true, true, false,
                                               {}, true, nullptr));
    }
    TDataFile& data = cursor->Table()->Data();
    const size_t size = cursor->GetRecordSize();
    struct Single {
      int32_t number;
      int32_t sequence;
      std::vector<uint8_t> bytes;
    };
    // The reference: one plain walk with GetNextRecord, noting number, sequence position and bytes
    // of each record, against which the mixed walk is compared.
    std::vector<Single> singles;
    std::vector<uint8_t> row(size);
    data.ClearBuffers();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(row.data()) == 0) {
      singles.push_back({cursor->GetRecordId(), cursor->SequenceNumber(), row});
    }
    ASSERT_GT(singles.size(), 30u);

    // Drops what the reference walk left in the buffers, so the second walk does not start from
    // records it had read.
    data.ClearBuffers();
    // Step 0 means that nothing is buffered beforehand; the test for it in the condition also
    // keeps the loop from running forever on n += 0.
    for (int32_t n = 1; c.buffered_step != 0 && n <= data.PhysicalRecordCount();
         n += c.buffered_step) {
      TRecord* record = nullptr;
      ASSERT_TRUE(data.GetRecord(nullptr, n, 1, false, false, record));
      data.ReleaseRecord(record);
    }
    const uint8_t* records[kRoom];
    int32_t numbers[kRoom];
    std::vector<std::shared_ptr<const void>> holds;
    cursor->SetToBegin();
    EXPECT_EQ(cursor->ReadRunRecords(kRoom, records, numbers, holds), 0);
    size_t met = 0;
    size_t from_run = 0;
    for (;;) {
      const int32_t count = cursor->ReadRunRecords(kRoom, records, numbers, holds);
      // A count of 0 does not mean the end of the table, just that the run has nothing to give at
      // this place. One single read moves on, and the walk is over when that read fails too.
      if (count == 0) {
        if (cursor->GetNextRecord(row.data()) != 0) break;
        ASSERT_LT(met, singles.size());
        EXPECT_EQ(cursor->GetRecordId(), singles[met].number);
        EXPECT_EQ(row, singles[met].bytes);
        ++met;
        continue;
      }
      ASSERT_LE(met + static_cast<size_t>(count), singles.size());
      for (int32_t i = 0; i < count; ++i, ++met) {
        EXPECT_EQ(numbers[i], singles[met].number);
        EXPECT_EQ(std::memcmp(records[i], singles[met].bytes.data(), size), 0) << numbers[i];
        EXPECT_EQ(data.RunRecordBytes(numbers[i]), records[i]) << numbers[i];
      }
      from_run += static_cast<size_t>(count);
      // After a batch the cursor stands on its last record, as if it had read each one singly, so
      // the next call goes on from there.
      EXPECT_EQ(cursor->GetRecordId(), singles[met - 1].number);
      EXPECT_EQ(cursor->SequenceNumber(), singles[met - 1].sequence);
      EXPECT_EQ(Current(*cursor), singles[met - 1].bytes);
      // The pointers in records lead into the run's bytes, so the holds are let go after the last
      // comparison with them.
      holds.clear();
    }
    EXPECT_EQ(met, singles.size());
    EXPECT_TRUE(cursor->Eof());
    EXPECT_EQ(cursor->ReadRunRecords(kRoom, records, numbers, holds), 0);
    // The run gives most records; the single reads are those that start a run and those the
    // buffer held.
    EXPECT_GT(from_run, met / 2);
  }
  // Opened without natural order, this cursor walks by the primary key. It stands on a valid
  // record, so the 0 below comes from the order and not from the position.
  auto indexed = OpenTable("Runs");
  indexed->SetToBegin();
  ASSERT_EQ(indexed->GetNextRecord(nullptr), 0);
  const uint8_t* records[kRoom];
  int32_t numbers[kRoom];
  std::vector<std::shared_ptr<const void>> holds;
  EXPECT_EQ(indexed->ReadRunRecords(kRoom, records, numbers, holds), 0);
}

// The write structure without its memo field: records whose deletes can be queued.
TCreateTableParams QueueStructure() {
  TCreateTableParams params = WriteStructure();
  // Notes is the last field, so taking it off leaves the other field numbers, and with them the
  // indexes and the text index on Remark, as they are.
  params.Fields.pop_back();
  return params;
}

// Adds helpers that look at slots from outside the queue: their bytes, whether live or deleted,
// and how many pins others hold on them.
class QueuedDeleteTest : public CursorWriteTest {
 protected:
  // Records whose names, amounts and cities lie in another order in each index than in the file.
  void Fill(TDataCursor& cursor, int count) {
    const char* cities[] = {"Oslo", "oslo", "Rome", "Bergen", "ROME", ""};
    const char* remarks[] = {"red blue", "green", "", "blue sky", "red"};
    // All values follow from i, so two tables filled with the same count are alike byte for byte.
    // For i = 1 the row is N7919, amount 31 % 17 = 14, city oslo and remark green.
    for (int i = 1; i <= count; ++i) {
      const std::string name = "N" + std::to_string((i * 7919) % 10007);
      Insert(cursor, name.c_str(), (i * 31) % 17, cities[i % 6], remarks[i % 5]);
    }
  }
  static bool Queue(TDataCursor& cursor, const std::vector<int32_t>& numbers) {
    // Stops at the first record refused; the ones before it stay queued.
    for (int32_t n : numbers) {
      if (!cursor.QueueDelete(n)) return false;
    }
    return true;
  }
  static std::vector<uint8_t> Slot(TDataCursor& cursor, int32_t n) {
    TDataFile& data = cursor.Table()->Data();
    TRecord* record = nullptr;
    EXPECT_TRUE(data.GetRecord(nullptr, n, 1, false, false, record));
    std::vector<uint8_t> bytes(record->Data(), record->Data() + cursor.GetRecordSize());
    data.ReleaseRecord(record);
    return bytes;
  }
  static int16_t Pins(TDataCursor& cursor, int32_t n) {
    TDataFile& data = cursor.Table()->Data();
    TRecord* record = nullptr;
    EXPECT_TRUE(data.GetRecord(nullptr, n, 1, false, false, record));
    // Reading the record pins it once for this function, so one is taken off: a record pinned by
    // the queue alone shows 2 here and gives 1.
    const int16_t pins = record->PinCount;
    data.ReleaseRecord(record);
    return pins - 1;
  }
};

// Deleted together, records leave every slot, the free-slot chain, each index and the text index
// as deleting them one by one does, and stay locked until the commit.
TEST_F(QueuedDeleteTest, QueuedDeletesLeaveTheTableAsDeletesOneByOne) {
  Create("One", QueueStructure());
  Create("Batch", QueueStructure());
  auto one = OpenTable("One");
  auto batch = OpenTable("Batch");
  Fill(*one, 400);
  Fill(*batch, 400);
  std::vector<int32_t> gone;
  // Every seventh slot from 3 to 395 gives 57 records, the solid stretch 200 to 230 adds the 27
  // not yet among them, and the two ends 1 and 400 make 86. That mixes scattered slots, neighbours
  // and both edges of the file.
  for (int32_t n = 3; n <= 400; n += 7) gone.push_back(n);
  for (int32_t n = 200; n <= 230; ++n) {
    if (n % 7 != 3) gone.push_back(n);
  }
  gone.push_back(1);
  gone.push_back(400);
  std::sort(gone.begin(), gone.end());
  const std::string path = PathOf("Batch.DAT");
  for (const bool second_round : {false, true}) {
    SCOPED_TRACE(second_round ? "slots freed before" : "first deletes");
    std::vector<int32_t> now;
    // The first round takes every other entry and the second the rest, 43 each. In the second
    // round the batch therefore meets slots that are free already.
    for (size_t i = second_round ? 1 : 0; i < gone.size(); i += 2) now.push_back(gone[i]);
    directory_->StartTransaction();
    for (int32_t n : now) Delete(*one, n);
    ASSERT_TRUE(Queue(*batch, now));
    EXPECT_EQ(batch->DeleteQueued(), static_cast<int32_t>(now.size()));
    // Deleting empties the queue, so a second call finds nothing to do.
    EXPECT_EQ(batch->DeleteQueued(), 0);
    for (int32_t n : now) EXPECT_TRUE(RecordLockedElsewhere(path, n)) << n;
    directory_->Commit({});
    for (int32_t n : now) EXPECT_FALSE(RecordLockedElsewhere(path, n)) << n;
    ASSERT_EQ(batch->Table()->Data().PhysicalRecordCount(), 400);
    for (int32_t n = 1; n <= 400; ++n) {
      // Both tables were filled alike and emptied in the same order, so the bytes of each slot,
      // freed ones included, have to agree.
      EXPECT_EQ(Slot(*batch, n), Slot(*one, n)) << "slot " << n;
      EXPECT_EQ(Pins(*batch, n), 0) << "slot " << n;
    }
    // The head of the free-slot chain is compared apart from the slots, as it is not among their
    // bytes.
    EXPECT_EQ(batch->Table()->Data().NextFreeRecordNo(), one->Table()->Data().NextFreeRecordNo());
    EXPECT_EQ(batch->GetLiveRecordCount(), one->GetLiveRecordCount());
    Access::ExpectInStep(*batch);
  }
  EXPECT_EQ(batch->GetLiveRecordCount(), 400 - static_cast<int32_t>(gone.size()));
  // New records take the freed slots in the same order.
  directory_->StartTransaction();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Insert(*batch, ("New" + std::to_string(i)).c_str(), i),
              Insert(*one, ("New" + std::to_string(i)).c_str(), i));
  }
  directory_->Commit({});
  Access::ExpectInStep(*batch);
}

// Only a transaction's deletes of tables without BLOB fields are queued; a record the buffers let
// go of since it was queued (another process's change found) is not deleted from the queue, and
// a queue let go of unpins its records.
TEST_F(QueuedDeleteTest, QueuesTakeOnlyWhatTheyCanDeleteAndLetGoOfTheirRecords) {
  Create("Memo", WriteStructure());
  Create("Plain", QueueStructure());
  auto memo = OpenTable("Memo");
  auto plain = OpenTable("Plain");
  Fill(*memo, 5);
  Fill(*plain, 30);
  EXPECT_FALSE(plain->QueueDelete(2)) << "outside a transaction";
  directory_->StartTransaction();
  EXPECT_FALSE(memo->QueueDelete(2)) << "BLOB fields";
  // Slots run from 1 to 30, so 0 and 31 are the nearest numbers outside the table.
  EXPECT_FALSE(plain->QueueDelete(0));
  EXPECT_FALSE(plain->QueueDelete(31));
  ASSERT_TRUE(Queue(*plain, {4, 9}));
  // A queued record stays pinned until it is deleted or the queue is dropped.
  EXPECT_EQ(Pins(*plain, 4), 1);
  plain->DropQueuedDeletes();
  EXPECT_EQ(Pins(*plain, 4), 0);
  EXPECT_EQ(Pins(*plain, 9), 0);
  EXPECT_EQ(plain->DeleteQueued(), 0);
  ASSERT_TRUE(Queue(*plain, {4, 9}));
  // Letting go of the buffers makes the queued records unusable. The next QueueDelete is refused,
  // DeleteQueued deletes none, and after that the queue can be filled anew.
  plain->Table()->Data().ClearBuffers();
  EXPECT_FALSE(plain->QueueDelete(12)) << "a queue of records the buffers let go";
  EXPECT_EQ(plain->DeleteQueued(), 0);
  EXPECT_EQ(plain->GetLiveRecordCount(), 30);
  ASSERT_TRUE(Queue(*plain, {12}));
  EXPECT_EQ(plain->DeleteQueued(), 1);
  directory_->Commit({});
  EXPECT_EQ(plain->GetLiveRecordCount(), 29);
  Access::ExpectInStep(*plain);
}

// The first record DeleteRecord would refuse ends the batch: those before it are deleted, it and
// those after it are left as they were, unlocked by the batch; a lock held elsewhere fails the
// batch with the records before it deleted.
TEST_F(QueuedDeleteTest, ARefusedRecordEndsTheBatchWhereDeletesOneByOneStop) {
  ASSERT_TRUE(session_.SetLockRetryCount(0));
  Create("Orders", QueueStructure());
  const std::string path = PathOf("Orders.DAT");
  auto cursor = OpenTable("Orders");
  Fill(*cursor, 40);
  auto editor = EditorAt("Orders", 8);
  TDataSession other_session;
  ASSERT_TRUE(other_session.SetLockRetryCount(0));
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  {
    TDataCursor theirs(other);
    theirs.SetTableName("Orders");
    theirs.Open();
    Access::Position(theirs, 30);
    Access::LockForEdit(theirs);
    directory_->StartTransaction();
    // 3 and 5 are deleted, then 8 is held by the editor, a cursor of the same table. The batch
    // stops there and returns 2 without an error, leaving 11 unpinned and unlocked.
    ASSERT_TRUE(Queue(*cursor, {3, 5, 8, 11}));
    EXPECT_EQ(cursor->DeleteQueued(), 2);
    EXPECT_EQ(Pins(*cursor, 11), 0);
    EXPECT_FALSE(cursor->Table()->RecordHeld(11));
    EXPECT_FALSE(RecordLockedElsewhere(path, 11));
    Access::Position(*cursor, 8);
    const auto row = Current(*cursor);
    // The batch gave no reason for stopping; a single delete of the record it stopped at brings
    // out the error.
    EXPECT_EQ(CodeOf([&] { cursor->DeleteRecord(row.data(), false); }), MARL_RECLOCKFAILED);

    // Record 30 is locked through another table object, and this time the batch itself raises the
    // error. 20 and 25 are deleted by then, so with 3 and 5 from before 40 - 4 = 36 records stay
    // live.
    ASSERT_TRUE(Queue(*cursor, {20, 25, 30, 35}));
    EXPECT_EQ(CodeOf([&] { cursor->DeleteQueued(); }), MARL_RECLOCKFAILED);
    EXPECT_EQ(Pins(*cursor, 35), 0);
    EXPECT_FALSE(cursor->Table()->RecordHeld(35));
    EXPECT_FALSE(RecordLockedElsewhere(path, 35));
    EXPECT_EQ(cursor->GetLiveRecordCount(), 36);
    // Slot 1 was not deleted, so its first byte shows what a live record has there.
    for (int32_t n : {3, 5, 20, 25}) EXPECT_NE(Slot(*cursor, n)[0], Slot(*cursor, 1)[0]) << n;
    directory_->Commit({});
    Access::ExpectInStep(*cursor);
    theirs.CancelRecord();
  }
  editor->CancelRecord();
  CloseDataDirectory(other_session, other);
}

// A key removal failing in the batch takes back every key the batch removed: the records are all
// there with their keys, and one by one the failure shows at its record.
TEST_F(QueuedDeleteTest, AFailedKeyRemovalTakesTheWholeBatchBack) {
  Create("Orders", QueueStructure());
  auto cursor = OpenTable("Orders");
  Fill(*cursor, 60);
  auto& state = Access::State(*cursor);
  TIndexFile& index = cursor->Table()->Index();
  TIndexKeys& amounts = *state.Keys(1);
  std::vector<uint8_t> key(kMaxKeySize);
  // Takes record 33's key out of the ByAmount index directly, so the removal of that key fails
  // when the batch comes to it.
  amounts.Build(Slot(*cursor, 33).data(), key.data());
  BTreeDeleteKey(index, amounts, key.data());
  // Counted after the key was taken out, so ByAmount is expected to hold one key fewer than the
  // others, before and after the batch.
  std::vector<int32_t> counts;
  for (int slot = 0; slot <= state.index_count; ++slot) {
    counts.push_back(BTreeKeyCount(index, *state.Keys(slot)));
  }
  const int32_t deleted_keys = BTreeKeyCount(index, *state.deleted);
  directory_->StartTransaction();
  const std::vector<int32_t> queued = {5, 12, 20, 33, 41, 58};
  ASSERT_TRUE(Queue(*cursor, queued));
  // The failed batch reports 0 deleted records and raises no error. 5, 12 and 20, which come
  // before the failing record, are kept as well.
  EXPECT_EQ(cursor->DeleteQueued(), 0);
  EXPECT_EQ(cursor->GetLiveRecordCount(), 60);
  for (int slot = 0; slot <= state.index_count; ++slot) {
    EXPECT_EQ(BTreeKeyCount(index, *state.Keys(slot)), counts[size_t(slot)]) << slot;
  }
  EXPECT_EQ(BTreeKeyCount(index, *state.deleted), deleted_keys);
  for (int32_t n : queued) {
    const std::vector<uint8_t> bytes = Slot(*cursor, n);
    EXPECT_EQ(bytes[data_format::kRecStatus], data_format::kRecordLive);
    EXPECT_EQ(Pins(*cursor, n), 0);
    EXPECT_TRUE(cursor->CheckTextIndexEntries(bytes.data())) << n;
    for (int slot = 0; slot <= state.index_count; ++slot) {
      // This is the key the test removed itself, so it is the one that may be missing.
      if (slot == 1 && n == 33) continue;
      state.Keys(slot)->Build(bytes.data(), key.data());
      const TKeyLocation found = BTreeFindKey(index, *state.Keys(slot), key.data(), false);
      EXPECT_TRUE(found.Found && found.Record == n) << "record " << n << ", index " << slot;
    }
  }
  // One at a time, the records before 33 can be deleted, and the damaged index is reported at 33
  // itself.
  for (int32_t n : {5, 12, 20}) Delete(*cursor, n);
  Access::Position(*cursor, 33);
  const auto row = Current(*cursor);
  EXPECT_EQ(CodeOf([&] { cursor->DeleteRecord(row.data(), false); }), MARL_INDEXCORRUPT);
  directory_->Rollback();
  // The rollback brings back the three records deleted singly.
  EXPECT_EQ(cursor->GetLiveRecordCount(), 60);
}

}  // namespace
}  // namespace testing
}  // namespace dorvik::marl
