#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/errors.h"
#include "engine/components/marl_blob_stream.h"
#include "engine/components/marl_table_cursor.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/value_convert.h"
#include "engine/include/marl/query.h"
#include "engine/sql/sql_prepared.h"
#include "engine/sql/sql_select.h"
#include "engine/sql/thread_spare.h"
#include "engine/storage/cursors/data_cursor.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

// How a result's columns are described, made once per column list: a prepared query run again
// keeps its columns, so its next result cursor takes the same layout.
struct TResultLayout {
  std::vector<TResultColumnInfo> columns;
  std::vector<TFieldDesc> fields;
  // Per column, what a read needs at hand (the descriptions are large and far apart).
  struct Room {
    // The bytes of the column's binary form (strings with their terminator, BLOBs a handle).
    uint16_t size = 0;
    uint16_t kept = 0;  // the most value bytes read: size, for a string less its terminator
    bool text = false;
    bool blob = false;
  };
  std::vector<Room> rooms;
  // Per column, the most value bytes read in place (TMarlCursor::THeldRows).
  std::vector<uint16_t> in_place;
  // Tells the dataset that two cursors describe their fields alike (never 0).
  uint64_t key = 0;
};

// A live result's field descriptions, kept by its query from run to run (see TMarlLiveCursor).
struct TLiveFields {
  std::vector<TFieldDesc> descs;
  // Changes whenever the descriptions do (0: none promised).
  uint64_t key = 0;
};

namespace {

// Keys of field layouts (TMarlCursor::FieldLayoutKey), unique among every kind of cursor.
uint64_t NextFieldLayoutKey() {
  static std::atomic<uint64_t> last_key{0};
  return ++last_key;
}

bool SameColumns(const std::vector<TResultColumnInfo>& a, const std::vector<TResultColumnInfo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const TResultColumnInfo& x = a[i];
    const TResultColumnInfo& y = b[i];
    if (x.DataType != y.DataType || x.SubType != y.SubType || x.Size != y.Size ||
        x.Decimals != y.Decimals || x.LiveField != y.LiveField || x.Name != y.Name ||
        x.Origin != y.Origin) {
      return false;
    }
  }
  return true;
}

std::shared_ptr<const TResultLayout> MakeResultLayout(
    const std::vector<TResultColumnInfo>& columns) {
  auto layout = std::make_shared<TResultLayout>();
  layout->columns = columns;
  layout->key = NextFieldLayoutKey();
  layout->fields.reserve(columns.size());
  layout->rooms.reserve(columns.size());
  uint16_t offset = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    const TResultColumnInfo& column = columns[i];
    TFieldDesc desc;
    desc.SetNumber(static_cast<uint16_t>(i + 1));
    desc.SetName(column.Name);
    desc.SetType(column.DataType);
    desc.SetSubType(column.SubType);
    int size = std::max<int32_t>(column.Size, 1);
    if (column.DataType == field_type::kString) {
      size = std::clamp<int32_t>(column.Size, 2, field_type::kMaxLength + 1);
      desc.SetLength(static_cast<uint8_t>(size - 1));
    } else if (field_type::HasLength(column.DataType)) {
      size = std::clamp<int32_t>(column.Size, 1, field_type::kMaxLength);
      desc.SetLength(static_cast<uint8_t>(size));
    }
    if (column.DataType == field_type::kBlob) size = 4;  // a handle: the value is read apart
    desc.SetDecimals(column.Decimals);
    desc.SetPhysicalSize(static_cast<uint8_t>(std::min(size, 255)));
    desc.SetOffset(offset);
    SetFieldOrigin(desc, column.Origin);
    layout->fields.push_back(desc);
    TResultLayout::Room room;
    room.size = static_cast<uint16_t>(size);
    room.text = column.DataType == field_type::kString;
    room.blob = column.DataType == field_type::kBlob;
    room.kept = static_cast<uint16_t>(room.text ? size - 1 : size);
    layout->rooms.push_back(room);
    layout->in_place.push_back(room.blob ? TMarlCursor::kReadByCopy : room.kept);
    offset = static_cast<uint16_t>(offset + 1 + size);
  }
  return layout;
}

// The layouts last made on this thread, newest at `next - 1`: a statement text run by a new
// query each time has the columns of its last run, and takes that run's layout instead of
// making its own (its descriptions and their rooms, a handful of allocations).
struct TLayoutShelf {
  static constexpr size_t kKept = 8;
  std::shared_ptr<const TResultLayout> kept[kKept];
  size_t next = 0;
};
struct LayoutShelfTag;
using ThreadLayoutShelf = TThreadSpare<TLayoutShelf, LayoutShelfTag>;

// A layout of `columns`: one kept on this thread when it describes them, else a new one.
std::shared_ptr<const TResultLayout> SharedResultLayout(
    const std::vector<TResultColumnInfo>& columns) {
  TLayoutShelf* shelf = ThreadLayoutShelf::Get();
  if (shelf == nullptr) return MakeResultLayout(columns);
  constexpr size_t kKept = TLayoutShelf::kKept;
  for (size_t back = 1; back <= kKept; ++back) {
    const auto& kept = shelf->kept[(shelf->next + kKept - back) % kKept];
    if (kept == nullptr) break;
    if (SameColumns(kept->columns, columns)) return kept;
  }
  std::shared_ptr<const TResultLayout> layout = MakeResultLayout(columns);
  shelf->kept[shelf->next] = layout;
  shelf->next = (shelf->next + 1) % kKept;
  return layout;
}

// The rows of a finished SELECT as a read-only cursor. The rows the run produced are handed over
// to the cursor as they are, each value in its column's binary form (strings without their
// terminator): a record image is the 1-based number of its row (0: no row, every field NULL),
// so reading a row copies four bytes instead of a row of every column's room. A value is cut
// to its column's room when read, as a copy into the room would cut it.
class TMarlResultCursor final : public TMarlCursor {
 public:
  // `layout` is the caller's last layout: kept when it fits the run's columns, else replaced.
  // `layout_fits` tells that it was made or found fitting for this very run before.
  TMarlResultCursor(TSelectRun& run, std::shared_ptr<const TResultLayout>& layout,
                    bool layout_fits) {
    const std::vector<TResultColumnInfo>& columns = run.Columns();
    if (layout == nullptr || (!layout_fits && !SameColumns(layout->columns, columns))) {
      layout = SharedResultLayout(columns);
    }
    layout_ = layout;
    field_count_ = static_cast<uint32_t>(layout_->fields.size());
    if (run.Live()) {
      CopyLiveRows(run, columns);
    } else {
      rows_ = run.TakeRows();
    }
    // A read then finds a value for every column in any row.
    if (rows_.Columns() != field_count_) {
      TSqlRowSet fitted;
      fitted.Reset(field_count_);
      TSqlRow row;
      for (const TSqlRowSet::Row from : rows_) {
        from.CopyTo(row);
        fitted.Append(row);
      }
      rows_ = std::move(fitted);
    }
    count_ = static_cast<int32_t>(rows_.size());
    row_count_ = static_cast<uint32_t>(rows_.size());
    SetHeldRows(&rows_, layout_->in_place.data());
  }
  // The dataset reads the rows where this cursor holds them.
  TMarlResultCursor(const TMarlResultCursor&) = delete;
  TMarlResultCursor& operator=(const TMarlResultCursor&) = delete;

  uint16_t GetRecordSize() const override { return kImageSize; }
  uint16_t GetKeySize() const override { return 4; }
  bool ReadOnly() const override { return true; }
  bool Internal() const override { return false; }
  bool InNaturalOrder() const override { return false; }
  bool HasActiveFilter() const override { return false; }
  void GetIndexInfo(TMarlIndexInfo& info) const override { info = TMarlIndexInfo(); }
  uint16_t GetFieldCount() const override { return static_cast<uint16_t>(layout_->fields.size()); }
  const TFieldDesc& GetFieldDesc(int n) const override {
    CheckField(n);
    return layout_->fields[static_cast<size_t>(n - 1)];
  }
  uint64_t FieldLayoutKey() const override { return layout_->key; }
  void GetField(int n, const uint8_t* record, bool& is_null, void* value) const override {
    CheckField(n);
    const size_t i = static_cast<size_t>(n - 1);
    const TSqlValueRef found = ValueOf(record, i);
    is_null = found.IsNull;
    if (value == nullptr) return;
    const TResultLayout::Room& room = layout_->rooms[i];
    size_t taken = 0;
    if (!found.IsNull) {
      if (room.blob) {
        // A BLOB's value is read through BlobOf; its field holds the row's number as its handle.
        taken = std::min<size_t>(room.size, kImageSize);
        std::memcpy(value, record, taken);
      } else {
        taken = std::min<size_t>(found.Data.size(), room.kept);
        // A text ends at its first zero byte, as a copy of it into the room would.
        if (room.text) taken = strnlen(reinterpret_cast<const char*>(found.Data.data()), taken);
        std::memcpy(value, found.Data.data(), taken);
      }
    }
    std::memset(static_cast<uint8_t*>(value) + taken, 0, room.size - taken);
  }
  bool HasFieldsInPlace() const override { return true; }
  const uint8_t* FieldInPlace(int n, const uint8_t* record, size_t& size,
                              bool& is_null) const override {
    CheckField(n);
    const size_t i = static_cast<size_t>(n - 1);
    const TResultLayout::Room& room = layout_->rooms[i];
    if (room.blob) return nullptr;
    const TSqlValueRef found = ValueOf(record, i);
    is_null = found.IsNull;
    if (found.IsNull) {
      size = 0;
      return kNoBytes;
    }
    // A text may end earlier, at a zero byte: the reader looks for it.
    size = std::min<size_t>(found.Data.size(), room.kept);
    return found.Data.data();
  }
  void PutField(int n, uint8_t* record, const void* value) override {
    CheckField(n);
    const size_t i = static_cast<size_t>(n - 1);
    // Rows are shared by every image of them: a written image gets a row of its own, after the
    // result's rows, so no other image sees the change (as copies of the bytes would not).
    TSqlRow& row = written_;
    if (const TSqlRowSet::Row from = RowOf(record); !from.empty()) {
      from.CopyTo(row);
    } else {
      row.assign(field_count_, TSqlValue{});
    }
    TSqlValue& out = row[i];
    out.Data.clear();
    out.IsNull = value == nullptr;
    if (value != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(value);
      out.Data.assign(bytes, bytes + layout_->rooms[i].size);
    }
    rows_.Append(row);
    row_count_ = static_cast<uint32_t>(rows_.size());
    SetNumber(record, row_count_);
  }
  void InitRecordBuffer(uint8_t* record) override { std::memset(record, 0, kImageSize); }
  void ClearRecordBuffer(uint8_t* record) const override { std::memset(record, 0, kImageSize); }

  void SetToBegin() override { position_ = -1; }
  void SetToEnd() override { position_ = Count(); }
  int GetNextRecord(uint8_t* record) override {
    if (position_ + 1 >= Count()) {
      position_ = Count();
      return MARL_EOF;
    }
    ++position_;
    return CopyCurrent(record);
  }
  int GetPriorRecord(uint8_t* record) override {
    if (position_ - 1 < 0) {
      position_ = -1;
      return MARL_BOF;
    }
    --position_;
    return CopyCurrent(record);
  }
  int GetCurrentRecord(uint8_t* record, bool /*lock*/) override {
    if (position_ < 0 || position_ >= Count()) return MARL_NOCURRREC;
    return CopyCurrent(record);
  }
  int32_t GetRecordNumber() override {
    return position_ >= 0 && position_ < Count() ? position_ + 1 : 0;
  }
  int32_t GetRecordCount() override { return Count(); }
  void SetToRecordNumber(int32_t number) override {
    position_ = std::clamp<int32_t>(number - 1, -1, Count());
  }
  void GetBookmark(uint8_t* bookmark) override { std::memcpy(bookmark, &position_, 4); }
  bool SetToBookmark(const uint8_t* bookmark) override {
    int32_t position;
    std::memcpy(&position, bookmark, 4);
    if (position < 0 || position >= Count()) return false;
    position_ = position;
    return true;
  }
  int CompareBookmarks(const uint8_t* a, const uint8_t* b) override {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  int ReadRecordBlock(int32_t& count, uint8_t* records) override {
    const int32_t wanted = count;
    count = 0;
    while (count < wanted) {
      const int code = GetNextRecord(records + static_cast<size_t>(count) * kImageSize);
      if (code != 0) return code;
      ++count;
    }
    return 0;
  }
  void Refresh() override {}
  void AppendRecord(uint8_t* /*record*/) override { RaiseEngineErrorCode(MARL_OSEACCES); }
  void ModifyRecord(uint8_t* /*record*/, bool /*release_lock*/) override {
    RaiseEngineErrorCode(MARL_OSEACCES);
  }
  void DeleteRecord(uint8_t* /*record*/) override { RaiseEngineErrorCode(MARL_OSEACCES); }
  void CancelRecord() override {}
  void CloneCurrentRecord(uint8_t* record) override {
    if (GetCurrentRecord(record, false) != 0) ClearRecordBuffer(record);
  }
  void CheckError(int32_t code, std::string_view /*text*/) const override {
    if (code != 0) RaiseEngineErrorCode(static_cast<uint16_t>(code));
  }
  void Close() override {}

  // The bytes of BLOB column n of a record image; empty for a NULL value.
  std::vector<uint8_t> BlobOf(const uint8_t* record, int n) const {
    if (static_cast<uint32_t>(n - 1) >= field_count_) return {};
    const size_t i = static_cast<size_t>(n - 1);
    const TFieldDesc& field = layout_->fields[i];
    const TSqlValueRef found = ValueOf(record, i);
    if (field.Type() != field_type::kBlob || found.IsNull) return {};
    const uint8_t* data = found.Data.data();
    size_t length = found.Data.size();
    if (field.SubType() == kExpSubTypeMemo || field.SubType() == kExpSubTypeFormattedMemo) {
      length = strnlen(reinterpret_cast<const char*>(data), length);
    }
    return std::vector<uint8_t>(data, data + length);
  }

 private:
  static constexpr uint16_t kImageSize = 4;
  static constexpr uint8_t kNoBytes[1] = {0};

  int32_t Count() const { return count_; }
  void CheckField(int n) const {
    if (static_cast<uint32_t>(n - 1) >= field_count_) RaiseEngineErrorCode(MARL_OUTOFRANGE);
  }
  static void SetNumber(uint8_t* record, uint32_t number) {
    std::memcpy(record, &number, sizeof number);
  }
  // The row a record image names (every row has a value for each column); empty for none.
  TSqlRowSet::Row RowOf(const uint8_t* record) const {
    uint32_t number;
    std::memcpy(&number, record, sizeof number);
    // Number 0 wraps to past every row.
    if (number - 1 >= row_count_) return {};
    return rows_[number - 1];
  }
  // The value of column i (0-based, in range) in a record image; NULL without a row.
  TSqlValueRef ValueOf(const uint8_t* record, size_t i) const {
    const TSqlRowSet::Row row = RowOf(record);
    return row.empty() ? TSqlValueRef{} : row[i];
  }
  int CopyCurrent(uint8_t* record) {
    SetNumber(record, static_cast<uint32_t>(position_ + 1));
    return 0;
  }
  // A live result stays the table's cursor; the dataset gets a copy of its rows.
  void CopyLiveRows(TSelectRun& run, const std::vector<TResultColumnInfo>& columns) {
    TSqlTableCursor* cursor = run.LiveCursor();
    if (cursor == nullptr) return;
    std::vector<uint16_t> numbers;
    for (const TResultColumnInfo& column : columns) {
      numbers.push_back(cursor->FieldNumberOf(column.Name));
    }
    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()), 0);
    cursor->SetToBegin();
    ExpTreeHolder token(AcquireExpToken());
    rows_.Reset(numbers.size());
    TSqlRow row;
    while (cursor->GetNextRecord(record.data()) == 0) {
      row.assign(numbers.size(), TSqlValue{});
      for (size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] == 0) continue;
        cursor->ReadField(record.data(), numbers[i], *token.get());
        if (token.get()->IsNull()) continue;
        const uint8_t* data = token.get()->Data().data();
        row[i].IsNull = false;
        row[i].Data.assign(data, data + std::max<int32_t>(token.get()->DataSize(), 0));
      }
      rows_.Append(row);
    }
  }

  std::shared_ptr<const TResultLayout> layout_;
  uint32_t field_count_ = 0;
  // The result's count_ rows, then rows written through PutField: row_count_ in all.
  TSqlRowSet rows_;
  // The row a write is made in before it joins the rows.
  TSqlRow written_;
  int32_t count_ = 0;
  uint32_t row_count_ = 0;
  int32_t position_ = -1;
};

// A result the statement keeps as an engine cursor: a live SELECT's own cursor on the table (the
// WHERE installed as its filters) shown with the result's columns, or the result cursor of a
// statement run on the server. Reads, edits, BLOBs and counts go to that cursor; the statement
// keeps it, so closing the dataset only drops this view of it.
class TMarlLiveCursor : public TMarlCursor {
 public:
  // Every field of `cursor`, as it is.
  explicit TMarlLiveCursor(TDataCursor& cursor) : cursor_(cursor) {
    auto fields = std::make_shared<TLiveFields>();
    for (int n = 1; n <= cursor.GetFieldCount(); ++n) {
      numbers_.push_back(static_cast<uint16_t>(n));
      fields->descs.push_back(cursor.GetFieldDesc(n));
    }
    fields_ = std::move(fields);
  }
  // `numbers[i]` is the table field of result column i. The descriptions are written into
  // `room`, which no other cursor uses: a query keeps it from run to run, as a wide result's
  // descriptions (768 bytes a column) would otherwise take fresh memory at every run. Its key
  // stays while every description is byte for byte the one the room held, so the dataset keeps
  // the field definitions and origins it made from them.
  TMarlLiveCursor(TDataCursor& cursor, const std::vector<TResultColumnInfo>& columns,
                  std::vector<uint16_t> numbers, std::shared_ptr<TLiveFields> room)
      : cursor_(cursor), numbers_(std::move(numbers)) {
    bool same = room->key != 0 && room->descs.size() == columns.size();
    room->descs.resize(columns.size());
    TFieldDesc desc;
    for (size_t i = 0; i < columns.size(); ++i) {
      desc = cursor.GetFieldDesc(numbers_[i]);
      desc.SetName(columns[i].Name);
      SetFieldOrigin(desc, columns[i].Origin);
      if (desc.bytes != room->descs[i].bytes) {
        room->descs[i] = desc;
        same = false;
      }
    }
    if (!same) room->key = NextFieldLayoutKey();
    fields_ = std::move(room);
  }

  TDataCursor& Cursor() const { return cursor_; }
  // The table field behind dataset field `n`.
  int TableField(int n) const {
    if (n < 1 || n > static_cast<int>(numbers_.size())) RaiseEngineErrorCode(MARL_OUTOFRANGE);
    return numbers_[static_cast<size_t>(n - 1)];
  }

  uint16_t GetRecordSize() const override { return cursor_.GetRecordSize(); }
  uint16_t GetKeySize() const override { return cursor_.GetKeySize(); }
  bool ReadOnly() const override { return cursor_.ReadOnly(); }
  bool Internal() const override { return false; }
  bool InNaturalOrder() const override { return cursor_.InNaturalOrder(); }
  bool HasActiveFilter() const override { return cursor_.FilterCount() > 0; }
  void GetIndexInfo(TMarlIndexInfo& info) const override { info = TMarlIndexInfo(); }
  uint16_t GetFieldCount() const override { return static_cast<uint16_t>(fields_->descs.size()); }
  uint64_t FieldLayoutKey() const override { return fields_->key; }
  const TFieldDesc& GetFieldDesc(int n) const override {
    TableField(n);
    return fields_->descs[static_cast<size_t>(n - 1)];
  }
  void GetField(int n, const uint8_t* record, bool& is_null, void* value) const override {
    cursor_.GetField(TableField(n), record, is_null, value);
  }
  // The images are the table cursor's records: a dataset sending or showing every column of
  // every row reads the values where they lie instead of asking the cursor for each.
  bool HasFieldsInPlace() const override { return true; }
  bool FieldSlot(int n, uint16_t& offset, uint16_t& size) const override {
    return TableFieldSlot(cursor_, TableField(n), offset, size);
  }
  const uint8_t* FieldInPlace(int n, const uint8_t* record, size_t& size,
                              bool& is_null) const override {
    return TableFieldInPlace(cursor_, TableField(n), record, size, is_null);
  }
  void PutField(int n, uint8_t* record, const void* value) override {
    cursor_.PutField(TableField(n), record, false, false, value);
  }
  void InitRecordBuffer(uint8_t* record) override { cursor_.InitRecordBuffer(record); }
  void ClearRecordBuffer(uint8_t* record) const override { cursor_.ClearRecordBuffer(record); }

  void SetToBegin() override { cursor_.SetToBegin(); }
  void SetToEnd() override { cursor_.SetToEnd(); }
  int GetNextRecord(uint8_t* record) override { return cursor_.GetNextRecord(record); }
  int GetPriorRecord(uint8_t* record) override { return cursor_.GetPriorRecord(record); }
  int GetCurrentRecord(uint8_t* record, bool lock) override {
    return cursor_.GetCurrentRecord(record, lock);
  }
  int32_t GetRecordNumber() override { return cursor_.GetRecordNumber(); }
  int32_t GetRecordCount() override { return cursor_.GetRecordCount(); }
  void SetToRecordNumber(int32_t number) override { cursor_.SetToRecordNumber(number); }
  void GetBookmark(uint8_t* bookmark) override { cursor_.GetBookmark(bookmark); }
  bool SetToBookmark(const uint8_t* bookmark) override { return cursor_.SetToBookmark(bookmark); }
  int CompareBookmarks(const uint8_t* a, const uint8_t* b) override {
    return cursor_.CompareBookmarks(a, b);
  }
  int ReadRecordBlock(int32_t& count, uint8_t* records) override {
    return cursor_.ReadRecordBlock(count, records);
  }
  bool HoldReads() override { return cursor_.HoldReadLock(); }
  void ReleaseReads() noexcept override { cursor_.ReleaseHeldReadLock(); }
  void Refresh() override { cursor_.Refresh(); }

  void AppendRecord(uint8_t* record) override { cursor_.AppendRecord(record, true); }
  void ModifyRecord(uint8_t* record, bool release_lock) override {
    cursor_.ModifyRecord(record, release_lock, true);
  }
  void DeleteRecord(uint8_t* record) override { cursor_.DeleteRecord(record, true); }
  void CancelRecord() override { cursor_.CancelRecord(); }
  void CloneCurrentRecord(uint8_t* record) override {
    cursor_.CheckError(cursor_.CloneCurrentRecord(record), {});
  }
  void FreeRecordBlobs(uint8_t* record) override { cursor_.FreeRecordBlobs(record); }
  void FreeAllBlobs() override { cursor_.FreeAllBlobs(true); }
  void FreeBlob(int n, uint8_t* record) override { cursor_.FreeBlob(TableField(n), record, false); }
  void CheckError(int32_t code, std::string_view text) const override {
    cursor_.CheckError(code, text);
  }
  // The statement keeps its cursor open for its next use; a pending edit is given up.
  void Close() override { cursor_.CancelRecord(); }

 private:
  TDataCursor& cursor_;
  std::vector<uint16_t> numbers_;
  std::shared_ptr<const TLiveFields> fields_;
};

// The table fields of a live result's columns; empty when a column computes its value (the
// live cursor has no such field).
std::vector<uint16_t> LiveFieldNumbers(TDataCursor& cursor,
                                       const std::vector<TResultColumnInfo>& columns) {
  std::vector<uint16_t> numbers;
  for (const TResultColumnInfo& column : columns) {
    if (column.LiveField != 0) {
      numbers.push_back(column.LiveField);
      continue;
    }
    if (column.Origin.empty()) return {};
    const std::string name = column.Origin.substr(column.Origin.rfind('.') + 1);
    uint16_t found = 0;
    for (int n = 1; n <= cursor.GetFieldCount() && found == 0; ++n) {
      if (AnsiSameText(cursor.GetFieldDesc(n).Name(), name)) found = static_cast<uint16_t>(n);
    }
    if (found == 0) return {};
    numbers.push_back(found);
  }
  return numbers;
}

// A BLOB value of a result row, read-only.
class TResultBlobStream : public TStream {
 public:
  explicit TResultBlobStream(std::vector<uint8_t> value) : value_(std::move(value)) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t size = static_cast<int64_t>(value_.size());
    const int64_t n = std::max<int64_t>(0, std::min(count, size - position_));
    if (n > 0) std::memcpy(buffer, value_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int64_t Write(const void* /*buffer*/, int64_t /*count*/) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0
                         : origin == soCurrent ? position_
                                               : static_cast<int64_t>(value_.size());
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
  }

 private:
  std::vector<uint8_t> value_;
  int64_t position_ = 0;
};

// The statement's form of one parameter value, written over `out` (whose byte room is reused:
// a prepared statement run per row would otherwise allocate it anew for every parameter).
void FillParameterValue(const TParam& param, TSqlParameter& out) {
  uint8_t type = 0;
  uint8_t sub_type = 0;
  EngineTypeOfFieldType(param.DataType(), type, sub_type);
  const bool text_type = param.DataType() == ftString || param.DataType() == ftFixedChar ||
                         param.DataType() == ftWideString;
  // A text value is read where the parameter holds it; any other kind is converted once.
  std::string converted;
  std::string_view text;
  auto read_text = [&param, &converted, &text] {
    if (param.Value().IsString()) {
      text = param.Value().Text();
    } else {
      converted = param.AsString();
      text = converted;
    }
  };
  const bool text_read = text_type && !param.IsNull();
  if (text_read) read_text();
  if (text_read && text.size() > field_type::kMaxLength) {
    type = field_type::kBlob;
    sub_type = kExpSubTypeMemo;
  }
  if (type == 0) DatabaseErrorFmt(kSNoParameterValue, {param.Name()});
  out.DataType = type;
  out.SubType = sub_type;
  out.Scale = 0;
  out.IsNull = param.IsNull();
  if (out.IsNull) {
    out.Bytes.clear();
    return;
  }
  // A value of the size the last run's had is written over it, without emptying and sizing
  // the room again.
  auto put = [&out](const auto& value) {
    out.Bytes.resize(sizeof value);
    std::memcpy(out.Bytes.data(), &value, sizeof value);
  };
  switch (type) {
    case field_type::kString:
    case field_type::kBlob:
    case field_type::kBytes:
    case field_type::kVarBytes: {
      if (!text_read) read_text();
      size_t length = text.size();
      if (type == field_type::kString) {
        // Trailing blanks are dropped; nothing left is NULL.
        while (length != 0 && text[length - 1] == ' ') --length;
        if (length == 0) {
          out.IsNull = true;
          out.Bytes.clear();
          return;
        }
      }
      // Taken as bytes, so the copy is one move of memory and not a loop over converted chars.
      const auto* first = reinterpret_cast<const uint8_t*>(text.data());
      out.Bytes.assign(first, first + length);
      break;
    }
    case field_type::kDate:
      put(DateTimeToDateValue(param.AsDateTime()));
      break;
    case field_type::kTime:
      put(DateTimeToTimeValue(param.AsDateTime()));
      break;
    case field_type::kTimestamp:
      put(DateTimeToTimestampValue(param.AsDateTime()));
      break;
    case field_type::kBoolean:
      put(static_cast<uint16_t>(param.AsBoolean() ? 1 : 0));
      break;
    case field_type::kSmallInt:
      put(static_cast<int16_t>(param.AsInteger()));
      break;
    case field_type::kWord:
      put(static_cast<uint16_t>(param.AsInteger()));
      break;
    case field_type::kInteger:
      put(param.AsInteger());
      break;
    case field_type::kLargeInt:
      put(param.AsLargeInt());
      break;
    case field_type::kFloat:
      put(param.AsFloat());
      break;
    case field_type::kBcd: {
      out.Scale = 4;
      out.Bytes.assign(34, 0);
      CurrencyToBcdValue(4, param.AsCurrency(), out.Bytes.data());
      break;
    }
    default:
      out.Bytes.clear();
      DatabaseErrorFmt(kSNoParameterValue, {param.Name()});
  }
}

}  // namespace

std::unique_ptr<TStream> TMarlQuery::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (field == nullptr) return nullptr;
  if (auto* live = dynamic_cast<TMarlLiveCursor*>(Handle())) {
    const bool editing = State() == dsEdit || State() == dsInsert;
    return std::make_unique<TMarlBlobStream>(
        live->Cursor(), CurrentStateRecord(), *field, mode, editing,
        [this, field] { DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field)); },
        live->TableField(field->FieldNo()));
  }
  if (mode != bmRead) DatabaseErrorFmt(kSFieldReadOnly, {field->DisplayName()});
  auto* cursor = dynamic_cast<TMarlResultCursor*>(Handle());
  const uint8_t* record = CurrentStateRecord();
  return std::make_unique<TResultBlobStream>(cursor != nullptr && record != nullptr
                                                 ? cursor->BlobOf(record, field->FieldNo())
                                                 : std::vector<uint8_t>());
}

int64_t TMarlQuery::GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) {
  auto* live = dynamic_cast<TMarlLiveCursor*>(Handle());
  TField* field = FieldByNumber(field_no);
  // Copied results and values written in this edit read through the stream.
  if (live == nullptr || field == nullptr || BlobModified(*field)) {
    return TMarlDBDataSet::GetBlobFieldData(field_no, buffer);
  }
  uint8_t* record = CurrentStateRecord();
  if (record == nullptr) return 0;
  return ReadWholeBlob(live->Cursor(), record, live->TableField(field_no), buffer);
}

TMarlQuery::TMarlQuery(TComponentOwner owner) : TMarlDBDataSet(owner) {}

TMarlQuery::~TMarlQuery() {
  Destroying();
  data_link_.SetDataSource(nullptr);
  delete pending_cursor_;
  statement_.reset();
  prepared_ = false;
}

void TMarlQuery::SetSQL(std::string_view text) {
  if (text == sql_) return;
  CloseDataSet();
  sql_ = std::string(text);
  if (param_check_) {
    TParams fresh;
    statement_text_ = fresh.ParseSQL(sql_, true);
    fresh.AssignValues(params_);
    params_ = fresh;
  } else {
    statement_text_ = sql_;
  }
  PropertyChanged();
}

void TMarlQuery::AddSQL(std::string_view line) {
  std::string text = sql_;
  if (!text.empty()) text += "\n";
  text += line;
  SetSQL(text);
}

void TMarlQuery::SetUnreadBlobs(bool binary, bool memos) {
  binary_blobs_unread_ = binary;
  memos_unread_ = memos;
  if (statement_ != nullptr) statement_->SetUnreadBlobs(binary, memos);
}

void TMarlQuery::SetMaxRowCount(int32_t value) {
  max_row_count_ = value;
  if (statement_ != nullptr) statement_->SetMaxRowCount(value);
}

void TMarlQuery::SetReadOnly(bool value) {
  if (value == read_only_) return;
  CheckInactive();
  read_only_ = value;
}

void TMarlQuery::CloseDataSet() {
  Close();
  Unprepare();
}

void TMarlQuery::SetDatabaseFlag(int flag, bool value) {
  if (!value && (DatabaseFlags() & ~(1u << flag)) == 0 && (DatabaseFlags() & (1u << flag)) != 0) {
    SetPrepared(false);
  }
  TMarlDBDataSet::SetDatabaseFlag(flag, value);
}

void TMarlQuery::SetPrepared(bool value) {
  if (IsCursorOpen()) DatabaseError(kSDataSetOpen);
  if (value == prepared_) return;
  if (value) {
    if (statement_text_.size() < 2) DatabaseError(kSNoSQL);
    PrepareStatement();
  } else {
    statement_.reset();
  }
  prepared_ = value;
}

void TMarlQuery::Prepare() {
  SetDatabaseFlag(kStatementPrepared, true);
  try {
    SetPrepared(true);
  } catch (...) {
    SetDatabaseFlag(kStatementPrepared, false);
    throw;
  }
}

void TMarlQuery::Unprepare() {
  if (IsCursorOpen()) Close();
  SetPrepared(false);
  if ((DatabaseFlags() & (1u << kStatementPrepared)) != 0) {
    SetDatabaseFlag(kStatementPrepared, false);
  }
}

void TMarlQuery::PrepareStatement() {
  auto statement = std::make_unique<TQueryStatement>(Database()->Handle());
  statement->SetRequestLive(request_live_);
  statement->SetMaxRowCount(max_row_count_);
  statement->SetUnreadBlobs(binary_blobs_unread_, memos_unread_);
  statement->Prepare(statement_text_);
  statement_ = std::move(statement);
}

TMarlCursor* TMarlQuery::ExecuteStatement() {
  if (sql_.empty()) DatabaseError(kSNoSQL);
  SetPrepared(true);
  if (data_link_.DataSource() != nullptr) SetParamsFromDataSource();
  std::vector<TSqlParameter>& parameters = parameter_values_;
  parameters.resize(params_.Count());
  for (size_t i = 0; i < parameters.size(); ++i) {
    FillParameterValue(params_[static_cast<int>(i)], parameters[i]);
  }
  if (OnQueryProgress) {
    statement_->SetProgressHandler([this](int percent, bool& stop) {
      // The handler may drop the statement's own flag; stopping is asked only through it.
      bool abort = stop;
      OnQueryProgress(*this, percent, abort);
      stop = abort;
    });
  } else {
    statement_->SetProgressHandler({});
  }
  try {
    statement_->Execute(parameters);
  } catch (const EMarlEngineError& error) {
    if (error.ErrorCode == MARL_SQLPARSE) {
      statement_.reset();
      prepared_ = false;
    }
    throw;
  }
  rows_affected_ = statement_->RowsAffected();
  execution_time_ = statement_->ExecutionTime();
  if (statement_->Kind() != kSqlSelect) return nullptr;
  // A remote statement's result is the server's cursor; it runs nothing here (no Result()).
  if (TDataCursor* result = statement_->RemoteResult()) {
    if (request_live_ && result->ReadOnly()) read_only_ = true;
    return new TMarlLiveCursor(*result);
  }
  if (statement_->Result() == nullptr) return nullptr;
  TSelectRun& run = *statement_->Result();
  if (run.Live()) {
    if (TDataCursor* cursor = run.ResultCursor()) {
      std::vector<uint16_t> numbers = LiveFieldNumbers(*cursor, run.Columns());
      if (!numbers.empty()) {
        // A live result the engine could only open read-only keeps the query read-only.
        if (cursor->ReadOnly()) read_only_ = true;
        if (live_fields_ == nullptr || live_fields_.use_count() > 1) {
          live_fields_ = std::make_shared<TLiveFields>();
        }
        return new TMarlLiveCursor(*cursor, run.Columns(), std::move(numbers), live_fields_);
      }
    }
  }
  // The same run as last time has the columns the layout was last fitted to.
  const uint64_t run_id = statement_->ResultId();
  const bool layout_fits = result_layout_ != nullptr && run_id != 0 && run_id == layout_run_;
  auto* cursor = new TMarlResultCursor(run, result_layout_, layout_fits);
  layout_run_ = run_id;
  return cursor;
}

void TMarlQuery::SetParamsFromDataSource() {
  TDataSet* master = data_link_.DataSet();
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (const auto& param : params_) {
    if (param->Bound()) continue;
    param->AssignField(master->FieldByName(param->Name()));
    param->SetBound(false);
  }
}

void TMarlQuery::SetDataSource(TDataSource* source) {
  if (source != nullptr && IsLinkedTo(source)) DatabaseError(kSCircularDataLink);
  data_link_.SetDataSource(source);
}

void TMarlQuery::RefreshParams() {
  DisableControls();
  try {
    TDataSet* master = data_link_.DataSet();
    if (master != nullptr && master->Active() && master->State() != dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TMarlQuery::GetDetailLinkFields(std::vector<TField*>& master_fields,
                                     std::vector<TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
  TDataSet* master = data_link_.DataSet();
  if (master == nullptr) return;
  for (const auto& param : params_) {
    TField* field = master->FindField(param->Name());
    if (field == nullptr) continue;
    master_fields.push_back(field);
    if (TField* own = FindField(param->Name())) detail_fields.push_back(own);
  }
}

TDataSet* TMarlQueryDataLink::DetailDataSet() const { return query_; }

void TMarlQueryDataLink::ActiveChanged() {
  if (query_->Active()) query_->RefreshParams();
}

void TMarlQueryDataLink::RecordChanged(TField* field) {
  if (field == nullptr && query_->Active()) query_->RefreshParams();
}

void TMarlQueryDataLink::CheckBrowseMode() {
  if (query_->Active()) query_->CheckBrowseMode();
}

TMarlCursor* TMarlQuery::CreateHandle() {
  if (pending_cursor_ != nullptr) return std::exchange(pending_cursor_, nullptr);
  return ExecuteStatement();
}

void TMarlQuery::RunAgain() {
  // Close and Open would tell watchers and handlers of both; only a query nothing watches
  // keeps its fields through the run.
  const bool in_place = Active() && State() == dsBrowse && DefaultFields() &&
                        BlockReadSize() == 0 && !HasDataSources() && !BeforeOpen && !AfterOpen &&
                        !BeforeClose && !AfterClose && pending_cursor_ == nullptr && prepared_ &&
                        statement_ != nullptr;
  if (!in_place) {
    Close();
    Open();
    return;
  }
  // The last run's cursor reads the statement's result, which the new run makes anew.
  DestroyHandle();
  TMarlCursor* cursor = nullptr;
  try {
    cursor = ExecuteStatement();
  } catch (...) {
    Close();
    throw;
  }
  if (cursor != nullptr && TakeCursorInPlace(cursor)) return;
  pending_cursor_ = cursor;
  Close();
  Open();
}

void TMarlQuery::ExecSQL() {
  CheckInactive();
  SetDatabaseFlag(kCursorOpen, true);
  try {
    TMarlCursor* cursor = ExecuteStatement();
    if (cursor != nullptr) {
      pending_cursor_ = cursor;
      try {
        Open();
      } catch (...) {
        delete std::exchange(pending_cursor_, nullptr);
        throw;
      }
      return;
    }
  } catch (...) {
    if (!IsCursorOpen()) SetDatabaseFlag(kCursorOpen, false);
    throw;
  }
  SetDatabaseFlag(kCursorOpen, false);
}

}  // namespace dorvik::marl
