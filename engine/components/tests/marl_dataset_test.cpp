// The dataset over an engine cursor and its binding to databases and sessions, driven through the
// dataset framework. The cursor is an in-memory stand-in with the engine cursor's contract:
// records ordered by a 4-byte key, storage codes at the ends, record locks and bookmarks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/db_dataset.h"
#include "engine/include/marl/session.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/tests/test_dir.h"
#include "platform/db/data_source.h"
#include "platform/rtl/exceptions.h"

namespace dorvik::marl {
namespace {

using testing::TestDir;

// Turns an EDatabaseError into its message, so a test can compare the text in one expression. The
// text is copied into the returned string before the exception object goes away, and exceptions of
// other types pass through to the test framework.
template <typename F>
std::string ErrorOf(F&& action) {
  try {
    action();
  } catch (const EDatabaseError& error) {
    return error.what();
  }
  return "";
}

// Fields: 1 Id (integer), 2 Name (string 10), 3 Name again (string 10), 4 Secret (hidden),
// 5 Amount (BCD, 2 decimals). Record image: per field a not-null byte and the value.
class FakeCursor : public TMarlCursor {
 public:
  // Kept outside the cursor, so a test can still read the counts and the closed flag after the
  // dataset has closed, without touching the cursor itself.
  struct Stats {
    int locks = 0;
    int cancels = 0;
    int freed_blobs = 0;
    bool closed = false;
  };

  // Lays the fields out back to back. With the sizes below the offsets come to 0, 5, 17, 29 and
  // 34, and a whole record takes 69 bytes. The given stats must outlive the cursor, which keeps
  // only the pointer.
  explicit FakeCursor(Stats* stats) : stats_(stats) {
    auto add = [this](const char* name, uint8_t type, uint8_t length, uint8_t physical) {
      TFieldDesc desc;
      // Field numbers start at 1, so the number is taken before the descriptor is pushed and
      // equals its vector index plus one.
      desc.SetNumber(static_cast<uint16_t>(descs_.size() + 1));
      desc.SetName(name);
      desc.SetType(type);
      desc.SetLength(length);
      desc.SetPhysicalSize(physical);
      // At this point size_ is the end of the fields added so far, which is where this field's
      // not-null byte goes. It must be read before size_ grows.
      desc.SetOffset(size_);
      desc.SetDescription(std::string("Label of ") + name);
      SetFieldOrigin(desc, std::string("T.") + name);
      // One byte for the not-null flag plus the value: Id moves size_ from 0 to 5, and the first
      // Name moves it from 5 to 17.
      size_ = static_cast<uint16_t>(size_ + 1 + physical);
      descs_.push_back(desc);
    };
    add("Id", 6, 0, 4);
    add("Name", 1, 10, 11);
    // The same name twice makes the dataset derive a distinct second name, which the tests meet as
    // Name_1.
    add("Name", 1, 10, 11);
    add("Secret", 6, 0, 4);
    add("Amount", 8, 0, 34);
    descs_[4].SetDecimals(2);
  }
  ~FakeCursor() override = default;

  // Fills only Id and the first Name; the zeroed record leaves the other fields null. Rows go in
  // at the end without sorting, so callers must add them in ascending id order to keep the key
  // order the other methods rely on.
  void AddRow(int32_t id, const std::string& name) {
    std::vector<uint8_t> record(size_, 0);
    PutField(1, record.data(), &id);
    char text[11] = {};
    // At most 10 characters are copied into 11 zeroed bytes, so a longer name is cut and the text
    // still ends in a zero byte.
    std::strncpy(text, name.c_str(), 10);
    PutField(2, record.data(), text);
    rows_.push_back(record);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Byte 6 is the first character of field 2: its not-null byte is at offset 5. Reading it as a
    // C string relies on the terminating zero that AddRow and the string field leave there.
    for (const auto& row : rows_) names.emplace_back(reinterpret_cast<const char*>(&row[6]));
    return names;
  }

  uint16_t GetRecordSize() const override { return size_; }
  uint16_t GetKeySize() const override { return 4; }
  bool ReadOnly() const override { return false; }
  bool Internal() const override { return false; }
  bool InNaturalOrder() const override { return false; }
  bool HasActiveFilter() const override { return false; }
  // Describes a single-field key on Id, which matches the four bytes that bookmarks and key
  // lookups take from a record.
  void GetIndexInfo(TMarlIndexInfo& info) const override {
    info.FieldCount = 1;
    info.FieldNumbers[0] = 1;
    info.KeySize = 4;
  }
  uint16_t GetFieldCount() const override { return static_cast<uint16_t>(descs_.size()); }
  const TFieldDesc& GetFieldDesc(int n) const override { return descs_.at(n - 1); }
  // Hides Secret from the dataset while it still takes up its place in the record, so Amount keeps
  // field number 5.
  bool IsFieldHidden(int n) const override { return n == 4; }
  // A zero flag byte means null. The value bytes are copied even then, so callers must look at
  // is_null before using them; a null value pointer asks for the flag alone.
  void GetField(int n, const uint8_t* record, bool& is_null, void* value) const override {
    const TFieldDesc& desc = GetFieldDesc(n);
    is_null = record[desc.Offset()] == 0;
    if (value != nullptr) std::memcpy(value, record + desc.Offset() + 1, desc.PhysicalSize());
  }
  // A null value pointer stores a null field. The value bytes are zeroed first in either case, so
  // nothing of an earlier value stays behind a null flag.
  void PutField(int n, uint8_t* record, const void* value) override {
    const TFieldDesc& desc = GetFieldDesc(n);
    record[desc.Offset()] = value != nullptr ? 1 : 0;
    std::memset(record + desc.Offset() + 1, 0, desc.PhysicalSize());
    if (value != nullptr) std::memcpy(record + desc.Offset() + 1, value, desc.PhysicalSize());
  }
  void InitRecordBuffer(uint8_t* record) override { std::memset(record, 0, size_); }
  void ClearRecordBuffer(uint8_t* record) const override { std::memset(record, 0, size_); }

  void SetToBegin() override { pos_ = -1; }
  void SetToEnd() override { pos_ = Count(); }
  // Stops at one past the last row, so repeated calls there keep returning MARL_EOF and a single
  // GetPriorRecord leads back to the last row. GetPriorRecord mirrors this at the front with -1
  // and MARL_BOF.
  int GetNextRecord(uint8_t* record) override {
    if (pos_ < Count()) ++pos_;
    return Read(record);
  }
  int GetPriorRecord(uint8_t* record) override {
    if (pos_ >= 0) --pos_;
    return Read(record);
  }
  int GetCurrentRecord(uint8_t* record, bool lock) override {
    const int code = Read(record);
    // A lock is counted only when the read succeeded, so a failed or off-row read leaves the count
    // alone.
    if (code == 0 && lock) ++stats_->locks;
    return code;
  }
  int32_t GetRecordNumber() override { return pos_ + 1; }
  int32_t GetRecordCount() override { return Count(); }
  void SetToRecordNumber(int32_t number) override {
    // Record numbers start at 1 and are held within the rows: with five rows, 9 becomes index 4
    // and 0 becomes index 0. With no rows the index is 0, which equals the count, so the next read
    // gives MARL_EOF.
    pos_ = std::clamp(number - 1, 0, std::max(0, Count() - 1));
  }
  // A bookmark is the four key bytes after Id's not-null byte, not a position, so it survives
  // inserts and deletes of other rows. The cursor must stand on a row when this is called.
  void GetBookmark(uint8_t* bookmark) override { std::memcpy(bookmark, &rows_[pos_][1], 4); }
  bool SetToBookmark(const uint8_t* bookmark) override {
    // When no row has the key the position stays as it was, and only the result tells the caller.
    const int index = IndexOfKey(bookmark);
    if (index < 0) return false;
    pos_ = index;
    return true;
  }
  int CompareBookmarks(const uint8_t* a, const uint8_t* b) override {
    int32_t ka, kb;
    // The keys are copied out because the byte pointers need not be aligned for an int32_t.
    std::memcpy(&ka, a, 4);
    std::memcpy(&kb, b, 4);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
  }
  // Reads forward from the row after the current one and leaves the cursor on the last row read.
  // On entry count is the room in records, on return the number delivered. A short block still
  // returns 0; MARL_EOF comes only when nothing was read.
  int ReadRecordBlock(int32_t& count, uint8_t* records) override {
    int32_t read = 0;
    while (read < count && pos_ + 1 < Count()) {
      ++pos_;
      std::memcpy(records + static_cast<size_t>(read) * size_, rows_[pos_].data(), size_);
      ++read;
    }
    count = read;
    // Counts each call, also one that finds no rows, so a needless extra read at the end would
    // show in the count.
    ++block_reads;
    return read == 0 ? MARL_EOF : 0;
  }
  void Refresh() override {}

  void AppendRecord(uint8_t* record) override {
    std::vector<uint8_t> row(record, record + size_);
    int32_t key;
    std::memcpy(&key, &row[1], 4);
    // Finds the first row with a greater key and inserts before it, so a row with an equal key
    // goes after the ones already there. Key 10 after 1 to 5 lands at the end, and key 0 at the
    // front.
    auto at = std::find_if(rows_.begin(), rows_.end(), [&](const std::vector<uint8_t>& r) {
      int32_t k;
      std::memcpy(&k, &r[1], 4);
      return k > key;
    });
    // Leaves the cursor on the new row wherever its key put it, so a read of the current record
    // after posting gives that row.
    pos_ = static_cast<int>(rows_.insert(at, row) - rows_.begin());
  }
  // Overwrites the row in place and does not move it, so the order holds only while the key is
  // unchanged. The tests edit names, never Id, in existing rows.
  void ModifyRecord(uint8_t* record, bool /*release_lock*/) override {
    std::memcpy(rows_.at(pos_).data(), record, size_);
  }
  void DeleteRecord(uint8_t* /*record*/) override {
    rows_.erase(rows_.begin() + pos_);
    // Steps back so that the next GetNextRecord gives the row that followed the deleted one. After
    // deleting index 0 the position is -1, before the first row.
    --pos_;
  }
  void CancelRecord() override { ++stats_->cancels; }
  // Copies the whole image, key included, from the row the cursor stands on; at() throws if it
  // stands on none.
  void CloneCurrentRecord(uint8_t* record) override {
    std::memcpy(record, rows_.at(pos_).data(), size_);
  }
  void FreeRecordBlobs(uint8_t* /*record*/) override { ++stats_->freed_blobs; }
  void CheckError(int32_t code, std::string_view text) const override {
    if (code != 0) RaiseEngineError(static_cast<uint16_t>(code), "", "", "", "Fake", "", "", text);
  }
  void Close() override { stats_->closed = true; }

  // Makes the next read through Read return this code, once; Read then clears it, so later reads
  // work again. A move made by GetNextRecord or GetPriorRecord before that read still counts.
  int fail_next_read = 0;
  int block_reads = 0;

 private:
  int Count() const { return static_cast<int>(rows_.size()); }
  // Shared by the single-record reads. The pending failure is checked first, so it is reported
  // even at the ends. A null record only tests the position.
  int Read(uint8_t* record) {
    if (fail_next_read != 0) {
      const int code = fail_next_read;
      fail_next_read = 0;
      return code;
    }
    if (pos_ < 0) return MARL_BOF;
    if (pos_ >= Count()) return MARL_EOF;
    if (record != nullptr) std::memcpy(record, rows_[pos_].data(), size_);
    return 0;
  }
  int IndexOfKey(const uint8_t* key) const {
    for (int i = 0; i < Count(); ++i) {
      if (std::memcmp(&rows_[i][1], key, 4) == 0) return i;
    }
    return -1;
  }

  // Not owned; it points into the dataset that made the cursor.
  Stats* stats_;
  std::vector<TFieldDesc> descs_;
  // Record images in ascending key order.
  std::vector<std::vector<uint8_t>> rows_;
  uint16_t size_ = 0;
  // Index of the current row: -1 is before the first row, and the row count is after the last.
  int pos_ = -1;
};

// A dataset bound by name whose handle is the stand-in cursor.
class TestDataSet : public TMarlDBDataSet {
 public:
  explicit TestDataSet(TComponentOwner owner = nullptr) : TMarlDBDataSet(owner) {}
  // Runs while this class's members, among them the stats the cursor points to, still exist and
  // virtual calls still reach the overrides here. Both end once this destructor body is done.
  ~TestDataSet() override { Destroying(); }

  // Read at each opening, so a test can change the rows while the dataset is closed. Keys must be
  // ascending.
  std::vector<std::pair<int32_t, std::string>> rows = {
      {1, "Ann"}, {2, "Bob"}, {3, "Cy"}, {4, "Di"}, {5, "Ed"}};
  FakeCursor::Stats stats;
  FakeCursor* cursor = nullptr;
  using TDataSet::SetBlockReadSize;
  using TMarlDataSet::EndKeyEdit;
  using TMarlDataSet::KeyBuffer;
  using TMarlDataSet::SetKeyBuffer;
  using TMarlDataSet::SetKeyFields;

 protected:
  // Builds a fresh cursor from rows for each opening, so edits made during an earlier opening are
  // gone. The stats are not reset and add up across openings.
  TMarlCursor* CreateHandle() override {
    cursor = new FakeCursor(&stats);
    for (const auto& [id, name] : rows) cursor->AddRow(id, name);
    return cursor;
  }
};

// Gives each test an open-ready dataset bound purely by name: the session "Work" holds the
// database "Sales", and the dataset finds both through those two names when it opens.
class MarlDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<TMarlSession>(nullptr, "MarlSession1");
    session_->SetSessionName("Work");
    database_ = std::make_unique<TMarlDatabase>(nullptr, session_.get());
    database_->SetDatabaseName("Sales");
    database_->SetDirectory(dir_.path());
    dataset_.SetSessionName("Work");
    dataset_.SetDatabaseName("Sales");
  }
  void TearDown() override {
    // Goes from user to owner: the dataset lets go of the database, the database goes before its
    // session, and the shared component state is torn down last. The dataset is a member that
    // outlives this method, so it has to be closed here explicitly.
    dataset_.Close();
    database_.reset();
    session_.reset();
    DoneMarlComponents();
  }

  // Reads from the first row whatever the current position, and leaves the dataset at its end.
  std::vector<std::string> Walk() {
    std::vector<std::string> names;
    for (dataset_.First(); !dataset_.Eof(); dataset_.Next()) {
      names.push_back(dataset_.FieldByName("Name").AsString());
    }
    return names;
  }

  TestDir dir_;
  std::unique_ptr<TMarlSession> session_;
  std::unique_ptr<TMarlDatabase> database_;
  TestDataSet dataset_;
};

TEST_F(MarlDataSetTest, OpensThroughTheNamedDatabaseAndReadsFieldDefinitions) {
  dataset_.SetAutoDisplayLabels(true);
  dataset_.Open();
  EXPECT_TRUE(session_->Active());
  EXPECT_TRUE(database_->Connected());
  EXPECT_EQ(dataset_.Database(), database_.get());
  EXPECT_EQ(database_->UseCount(), 1);
  ASSERT_EQ(dataset_.FieldDefs().Count(), 4);
  // Amount comes fourth in the list but keeps field number 5 because hidden field 4 is skipped.
  // Size is the length for a string and the number of decimals for the BCD field.
  struct Case {
    const char* name;
    TFieldType type;
    int size;
    int field_no;
  } cases[] = {{"Id", ftInteger, 0, 1},
               {"Name", ftString, 10, 2},
               {"Name_1", ftString, 10, 3},
               {"Amount", ftBCD, 2, 5}};
  for (int i = 0; i < 4; ++i) {
    const TFieldDef& def = dataset_.FieldDefs()[i];
    EXPECT_EQ(def.Name, cases[i].name);
    EXPECT_EQ(def.DataType, cases[i].type) << cases[i].name;
    EXPECT_EQ(def.Size, cases[i].size) << cases[i].name;
    EXPECT_EQ(def.FieldNo, cases[i].field_no) << cases[i].name;
  }
  EXPECT_EQ(dataset_.FieldDefs()[3].Precision, 32);
  EXPECT_EQ(dataset_.FindField("Secret"), nullptr);
  EXPECT_EQ(dataset_.FieldByName("Name").DisplayLabel(), "Label of Name");
  EXPECT_EQ(dataset_.FieldByName("Name_1").Origin(), "T.Name");

  dataset_.Close();
  EXPECT_TRUE(dataset_.stats.closed);
  EXPECT_EQ(dataset_.Database(), nullptr);
  EXPECT_EQ(dataset_.DatabaseFlags(), 0);
  // The named database keeps its connection (KeepConnection) when its last dataset closes.
  EXPECT_TRUE(database_->Connected());
  EXPECT_EQ(database_->UseCount(), 0);
}

TEST_F(MarlDataSetTest, NavigatesWithRecordNumbers) {
  dataset_.Open();
  EXPECT_EQ(Walk(), (std::vector<std::string>{"Ann", "Bob", "Cy", "Di", "Ed"}));
  EXPECT_EQ(dataset_.RecordCount(), 5);
  dataset_.Last();
  EXPECT_TRUE(dataset_.Eof());
  EXPECT_EQ(dataset_.FieldByName("Name").AsString(), "Ed");
  EXPECT_EQ(dataset_.RecNo(), 5);
  dataset_.Prior();
  EXPECT_EQ(dataset_.FieldByName("Id").AsInteger(), 4);
  dataset_.First();
  EXPECT_TRUE(dataset_.Bof());
  EXPECT_EQ(dataset_.RecNo(), 1);
  dataset_.SetRecNo(3);
  EXPECT_EQ(dataset_.RecNo(), 3);
  EXPECT_EQ(dataset_.FieldByName("Name").AsString(), "Cy");
  // Asks for 10 steps from record 3 of 5 and gets the 2 that were possible.
  EXPECT_EQ(dataset_.MoveBy(10), 2);
  EXPECT_TRUE(dataset_.Eof());
  EXPECT_TRUE(dataset_.IsSequenced());
}

TEST_F(MarlDataSetTest, EditsPostsCancelsInsertsAndDeletes) {
  dataset_.Open();
  dataset_.Next();
  dataset_.Edit();
  EXPECT_EQ(dataset_.stats.locks, 1);
  dataset_.FieldByName("Name").SetAsString("Bea");
  // The old value is the one from before the edit and stays readable until the record is posted.
  EXPECT_EQ(dataset_.FieldByName("Name").OldValue().AsString(), "Bob");
  dataset_.Post();
  EXPECT_EQ(dataset_.cursor->Names()[1], "Bea");

  dataset_.Edit();
  dataset_.FieldByName("Name").SetAsString("Nobody");
  dataset_.Cancel();
  EXPECT_EQ(dataset_.stats.cancels, 1);
  EXPECT_GE(dataset_.stats.freed_blobs, 1);
  EXPECT_EQ(dataset_.FieldByName("Name").AsString(), "Bea");
  EXPECT_EQ(dataset_.cursor->Names()[1], "Bea");

  // A new record is posted by key whatever its position in the window.
  dataset_.First();
  dataset_.Insert();
  // A record not yet posted has no number in the cursor, so RecNo gives -1.
  EXPECT_EQ(dataset_.RecNo(), -1);
  dataset_.FieldByName("Id").SetAsInteger(10);
  dataset_.FieldByName("Name").SetAsString("Zed");
  dataset_.FieldByName("Amount").SetAsCurrency(Currency::FromRaw(123400));
  dataset_.Post();
  EXPECT_EQ(dataset_.cursor->Names().back(), "Zed");
  EXPECT_EQ(dataset_.FieldByName("Name").AsString(), "Zed");
  EXPECT_EQ(dataset_.FieldByName("Amount").AsCurrency().Raw(), 123400);

  dataset_.Append();
  dataset_.FieldByName("Id").SetAsInteger(0);
  dataset_.FieldByName("Name").SetAsString("First");
  dataset_.Post();
  EXPECT_EQ(dataset_.cursor->Names().front(), "First");

  dataset_.First();
  dataset_.Delete();
  // Five rows, plus keys 10 and 0, less the deleted key 0, leave six.
  EXPECT_EQ(dataset_.cursor->Names().size(), 6u);
  EXPECT_EQ(dataset_.cursor->Names().front(), "Ann");
  EXPECT_EQ(Walk(), (std::vector<std::string>{"Ann", "Bea", "Cy", "Di", "Ed", "Zed"}));
}

TEST_F(MarlDataSetTest, CopyOnAppendStartsFromTheCurrentRecord) {
  dataset_.SetCopyOnAppend(true);
  dataset_.Open();
  dataset_.Next();
  dataset_.Insert();
  EXPECT_EQ(dataset_.FieldByName("Name").AsString(), "Bob");
  // The key is copied along with the rest, so the new record is cancelled here rather than posted
  // with a duplicate id.
  EXPECT_EQ(dataset_.FieldByName("Id").AsInteger(), 2);
  dataset_.Cancel();
  dataset_.SetCopyOnAppend(false);
  dataset_.Insert();
  EXPECT_TRUE(dataset_.FieldByName("Name").IsNull());
  dataset_.Cancel();
}

TEST_F(MarlDataSetTest, Bookmarks) {
  dataset_.Open();
  dataset_.Next();
  const TBookmark bob = dataset_.GetBookmark();
  dataset_.Last();
  const TBookmark ed = dataset_.GetBookmark();
  EXPECT_EQ(dataset_.CompareBookmarks(bob, ed), -1);
  EXPECT_EQ(dataset_.CompareBookmarks(ed, bob), 1);
  EXPECT_EQ(dataset_.CompareBookmarks(bob, bob), 0);
  // A bookmark that is set sorts before an empty one, and two empty ones are equal.
  EXPECT_EQ(dataset_.CompareBookmarks(bob, {}), -1);
  EXPECT_EQ(dataset_.CompareBookmarks({}, bob), 1);
  EXPECT_EQ(dataset_.CompareBookmarks({}, {}), 0);
  dataset_.GotoBookmark(bob);
  EXPECT_EQ(dataset_.FieldByName("Name").AsString(), "Bob");
  EXPECT_TRUE(dataset_.BookmarkValid(ed));
  dataset_.Delete();
  // Validity is looked up by key, so the bookmark stops being valid as soon as its row is deleted.
  EXPECT_FALSE(dataset_.BookmarkValid(bob));
  EXPECT_FALSE(dataset_.BookmarkValid({1, 2}));
}

TEST_F(MarlDataSetTest, BlockReads) {
  dataset_.Open();
  dataset_.SetBlockReadSize(2);
  ASSERT_EQ(dataset_.State(), dsBlockRead);
  std::vector<int> ids;
  while (!dataset_.Eof()) {
    ids.push_back(dataset_.FieldByName("Id").AsInteger());
    dataset_.Next();
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
  // Five rows in blocks of two arrive as 2, 2 and 1. The dataset takes the short block as the end,
  // with no fourth call.
  EXPECT_EQ(dataset_.cursor->block_reads, 3);
  dataset_.SetBlockReadSize(0);
  EXPECT_EQ(dataset_.State(), dsBrowse);

  // The block's room is kept from read to read and across a reopening: each read, from the
  // current record on, with a larger or smaller block, gives its own records only.
  const auto read_from = [&](int skip, int block) {
    dataset_.First();
    for (int i = 0; i < skip; ++i) dataset_.Next();
    dataset_.SetBlockReadSize(block);
    EXPECT_EQ(dataset_.State(), dsBlockRead);
    std::vector<int> read;
    while (!dataset_.Eof()) {
      read.push_back(dataset_.FieldByName("Id").AsInteger());
      dataset_.Next();
    }
    dataset_.SetBlockReadSize(0);
    return read;
  };
  dataset_.Close();
  dataset_.Open();
  // The sizes 4, 1, 3, 2 change between larger and smaller, so records left in the kept room by an
  // earlier block would turn up in a later list. The last case reads just record 5 although the
  // block has room for two.
  EXPECT_EQ(read_from(1, 4), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(read_from(3, 1), (std::vector<int>{4, 5}));
  EXPECT_EQ(read_from(0, 3), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(read_from(4, 2), (std::vector<int>{5}));

  // A window of two or more buffers leaves block reading off.
  TDataSource source;
  source.SetDataSet(&dataset_);
  TDataLink link;
  link.SetBufferCount(3);
  link.SetDataSource(&source);
  dataset_.First();
  dataset_.SetBlockReadSize(2);
  EXPECT_EQ(dataset_.State(), dsBrowse);
  // The link and source are locals while the dataset lives on, so they are detached before they
  // go.
  link.SetDataSource(nullptr);
}

TEST_F(MarlDataSetTest, ReadErrorsAndEditStateMessages) {
  dataset_.Open();
  EXPECT_EQ(ErrorOf([&] { dataset_.FieldByName("Name").SetAsString("x"); }),
            "Table is not in edit or insert mode.");
  dataset_.FieldByName("Name").SetReadOnly(true);
  dataset_.Edit();
  EXPECT_EQ(ErrorOf([&] { dataset_.FieldByName("Name").SetAsString("x"); }),
            "Field Name cannot be modified.");
  EXPECT_EQ(ErrorOf([&] {
              dataset_.SetStateFieldValue(dsOldValue, &dataset_.FieldByName("Id"), Variant(7));
            }),
            "Field Id cannot be modified.");
  dataset_.Cancel();
  // A failing read raises the engine error with the refresh that needs it.
  dataset_.cursor->fail_next_read = MARL_KEYORRECDELETED;
  try {
    dataset_.Resync(rmExact);
    FAIL() << "no error";
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorCode, MARL_KEYORRECDELETED);
  }
}

TEST_F(MarlDataSetTest, ABaseDatasetHasNoHandle) {
  // Does not override CreateHandle, so opening has no cursor to work with and the dataset must
  // stay closed.
  class Bare : public TMarlDataSet {
   public:
    ~Bare() override { Destroying(); }
  } bare;
  EXPECT_EQ(ErrorOf([&] { bare.Open(); }), "Error creating table handle.");
  EXPECT_FALSE(bare.Active());
}

TEST_F(MarlDataSetTest, BindingRules) {
  // Renaming to the same text does nothing, even while open; another name needs it closed.
  dataset_.Open();
  dataset_.SetDatabaseName("Sales");
  EXPECT_EQ(ErrorOf([&] { dataset_.SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open dataset");
  // Two datasets on one database: the database stays held until the second lets go.
  TestDataSet second;
  second.SetSessionName("Work");
  second.SetDatabaseName("Sales");
  second.Open();
  // The count follows open datasets, one each; it drops as each closes, and the database's dataset
  // list shrinks with it.
  EXPECT_EQ(database_->UseCount(), 2);
  dataset_.Close();
  EXPECT_EQ(database_->UseCount(), 1);
  EXPECT_EQ(database_->DataSets().size(), 1u);
  // Closing the database closes its datasets.
  database_->Close();
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(second.Database(), nullptr);

  // An unknown session leaves no flag set.
  TestDataSet lost;
  lost.SetSessionName("Nowhere");
  lost.SetDatabaseName("Sales");
  EXPECT_EQ(ErrorOf([&] { lost.Open(); }), "Session name Nowhere is not valid.");
  EXPECT_EQ(lost.DatabaseFlags(), 0);
  EXPECT_TRUE(lost.InMemory() == false);
  lost.SetSessionName("");
  // The in-memory database name is matched without regard to case.
  lost.SetDatabaseName("mEMORY");
  EXPECT_TRUE(lost.InMemory());
}

TEST_F(MarlDataSetTest, ADatabaseOfTheDefaultSessionMovesToTheNamedSession) {
  // Built without a session, so it starts in the default one. Opening a dataset of "Work" that
  // names it has to find it there and move it over.
  TMarlDatabase shared_db;
  shared_db.SetDatabaseName("Forecast");
  shared_db.SetDirectory(dir_.path());
  TestDataSet dataset;
  dataset.SetSessionName("Work");
  dataset.SetDatabaseName("Forecast");
  dataset.Open();
  EXPECT_EQ(&shared_db.Session(), session_.get());
  EXPECT_EQ(dataset.Database(), &shared_db);
  dataset.Close();
}

// Every opening starts with empty key images of the cursor's record, whichever buffer is asked
// for first; a key set or edited stays while the dataset is open and is gone once it closes.
TEST_F(MarlDataSetTest, KeyBuffersStartEmptyAtEachOpeningAndKeepTheirKeysWhileOpen) {
  using TKey = TMarlDataSet::TKeyIndex;
  const TKey all[] = {TMarlDataSet::kiLookup,      TMarlDataSet::kiRangeStart,
                      TMarlDataSet::kiRangeEnd,    TMarlDataSet::kiCurRangeStart,
                      TMarlDataSet::kiCurRangeEnd, TMarlDataSet::kiSave};
  // Reads Id from a key image: byte 0 is its not-null flag and bytes 1 to 4 the value, with -1
  // standing for null. Use it only while the dataset is open, since the record has no bytes after
  // closing.
  const auto id_of = [](const TMarlDataSet::TKeyBuffer& key) {
    int32_t id = 0;
    std::memcpy(&id, key.Record.data() + 1, 4);
    return key.Record[0] != 0 ? id : -1;
  };
  // Each pass opens anew and asks for a different buffer first, so the result cannot depend on
  // which one is touched first. The keys set in one pass must not show in the next.
  for (TKey first : all) {
    SCOPED_TRACE(static_cast<int>(first));
    dataset_.Open();
    const std::vector<uint8_t> empty(dataset_.cursor->GetRecordSize(), 0);
    EXPECT_EQ(dataset_.KeyBuffer(first).Record, empty);
    for (TKey key : all) {
      EXPECT_FALSE(dataset_.KeyBuffer(key).Modified);
      EXPECT_EQ(dataset_.KeyBuffer(key).FieldCount, 0);
      EXPECT_EQ(dataset_.KeyBuffer(key).Record, empty);
    }
    dataset_.SetKeyFields(TMarlDataSet::kiLookup, {Variant(int32_t{3})});
    EXPECT_TRUE(dataset_.KeyBuffer(TMarlDataSet::kiLookup).Modified);
    EXPECT_EQ(dataset_.KeyBuffer(TMarlDataSet::kiLookup).FieldCount, 1);
    EXPECT_EQ(id_of(dataset_.KeyBuffer(TMarlDataSet::kiLookup)), 3);
    // An edit given up leaves the buffer as it was; one kept marks it.
    for (bool commit : {false, true}) {
      dataset_.SetKeyBuffer(TMarlDataSet::kiRangeStart, true);
      dataset_.FieldByName("Id").SetAsInteger(2);
      dataset_.EndKeyEdit(commit);
      EXPECT_EQ(dataset_.KeyBuffer(TMarlDataSet::kiRangeStart).Modified, commit);
      EXPECT_EQ(id_of(dataset_.KeyBuffer(TMarlDataSet::kiRangeStart)), commit ? 2 : -1);
    }
    // Setting the range start and the lookup key must not spill into the other buffers.
    EXPECT_EQ(dataset_.KeyBuffer(TMarlDataSet::kiRangeEnd).Record, empty);
    EXPECT_EQ(id_of(dataset_.KeyBuffer(TMarlDataSet::kiLookup)), 3);
    dataset_.Close();
    for (TKey key : all) {
      EXPECT_FALSE(dataset_.KeyBuffer(key).Modified);
      EXPECT_TRUE(dataset_.KeyBuffer(key).Record.empty());
    }
  }
}

// Record buffers are taken again by the next opening: each opening starts from empty buffers,
// whatever the last one left in them (an edit or a new record given up, rows read), with as
// many buffers as its window needs.
TEST_F(MarlDataSetTest, EachOpeningStartsFromEmptyRecordBuffers) {
  // One round of the sequence below, which alternates between filled and empty tables and between
  // narrow and wide windows, so buffers are reused after both larger and smaller openings.
  struct Opening {
    std::vector<std::pair<int32_t, std::string>> rows;
    int window;  // rows a link shows at once (0: no link)
  };
  const std::vector<Opening> openings = {
      {{{1, "Ann"}, {2, "Bob"}, {3, "Cy"}}, 0},
      {{}, 0},
      {{{7, "Gus"}}, 0},
      {{{1, "Ann"}, {2, "Bob"}, {3, "Cy"}, {4, "Di"}}, 12},
      {{}, 3},
      {{{8, "Hal"}, {9, "Ivy"}}, 0},
      {{{5, "Ed"}}, 12},
  };
  for (size_t i = 0; i < openings.size(); ++i) {
    SCOPED_TRACE(i);
    const Opening& opening = openings[i];
    dataset_.rows = opening.rows;
    TDataSource source;
    TDataLink link;
    if (opening.window > 0) {
      source.SetDataSet(&dataset_);
      link.SetBufferCount(opening.window);
      link.SetDataSource(&source);
    }
    dataset_.Open();
    std::vector<std::string> expected;
    for (const auto& row : opening.rows) expected.push_back(row.second);
    EXPECT_EQ(Walk(), expected);
    // A new record shows every field empty; it is filled and given up, leaving its bytes.
    dataset_.Append();
    for (const char* name : {"Id", "Name", "Name_1", "Amount"}) {
      EXPECT_TRUE(dataset_.FieldByName(name).IsNull()) << name;
    }
    dataset_.FieldByName("Id").SetAsInteger(99);
    dataset_.FieldByName("Name").SetAsString("Left");
    dataset_.FieldByName("Amount").SetAsCurrency(Currency::FromRaw(5));
    dataset_.Cancel();
    if (!opening.rows.empty()) {
      dataset_.First();
      EXPECT_EQ(dataset_.FieldByName("Id").AsInteger(), opening.rows.front().first);
      EXPECT_EQ(dataset_.FieldByName("Name").AsString(), opening.rows.front().second);
      // AddRow never sets these two fields, so a value here could only be left over from an
      // earlier record.
      EXPECT_TRUE(dataset_.FieldByName("Name_1").IsNull());
      EXPECT_TRUE(dataset_.FieldByName("Amount").IsNull());
      dataset_.Edit();
      dataset_.FieldByName("Name_1").SetAsInteger(42);
      dataset_.FieldByName("Name").SetAsString("Changed");
      dataset_.Cancel();
      EXPECT_EQ(Walk(), expected);
    } else {
      EXPECT_TRUE(dataset_.IsEmpty());
    }
    // Detached before closing, since both locals end with this pass and the dataset goes on to the
    // next.
    link.SetDataSource(nullptr);
    dataset_.Close();
  }
  // A calculated field makes every buffer wider than those kept from the openings before.
  dataset_.rows = {{1, "Ann"}, {2, "Bob"}};
  // Fields created by hand replace those made from the cursor, and the calculated one adds its own
  // room to the record buffer beyond the 69 bytes of the cursor's record.
  dataset_.CreateField(ftInteger, "Id");
  dataset_.CreateField(ftString, "Name", 10);
  dataset_.CreateField(ftString, "Label", 40, fkCalculated);
  dataset_.OnCalcFields = [](TDataSet& ds) {
    ds.FieldByName("Label").SetAsString(ds.FieldByName("Name").AsString() + " (label)");
  };
  dataset_.Open();
  std::vector<std::string> labels;
  for (dataset_.First(); !dataset_.Eof(); dataset_.Next()) {
    labels.push_back(dataset_.FieldByName("Label").AsString());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Ann (label)", "Bob (label)"}));
  dataset_.Append();
  EXPECT_TRUE(dataset_.FieldByName("Id").IsNull());
  // The new record shows the calculated field empty, although the handler would append its suffix
  // even to an empty name.
  EXPECT_TRUE(dataset_.FieldByName("Label").IsNull());
  dataset_.Cancel();
  dataset_.Close();
}

TEST_F(MarlDataSetTest, ADirectoryPathGetsATemporaryDatabase) {
  // Without this the session could hold on to the temporary database after its last dataset
  // closes, and the lookup at the end would still find it.
  session_->SetKeepConnections(false);
  TestDataSet dataset;
  dataset.SetSessionName("Work");
  dataset.SetDatabaseName(dir_.path());
  dataset.Open();
  ASSERT_NE(dataset.Database(), nullptr);
  EXPECT_TRUE(dataset.Database()->Temporary());
  EXPECT_EQ(session_->FindDatabase(dir_.path()), dataset.Database());
  dataset.Close();
  EXPECT_EQ(session_->FindDatabase(dir_.path()), nullptr);
}

}  // namespace
}  // namespace dorvik::marl
