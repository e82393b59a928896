/*
 * Keeps rows as byte blocks in a vector and serves them to the dataset framework through record
 * buffers. Row ids count up from 1 and are not reused; buffers and bookmarks carry the id, not a
 * position, so they still find their row after inserts and deletes have moved it. GetRecord walks
 * cursor_ over the rows and skips those the filter rejects, while posting, deleting and bookmark
 * jumps look the row up by id and then set cursor_. Columns must be laid out before opening, since
 * the buffer size and the slot offsets follow from them.
 */
#include "platform/db/memory_dataset.h"

#include <algorithm>
#include <cstring>

namespace dorvik {

namespace {

// Record buffer: | 0..3 row id (the bookmark) | 4 bookmark flag | record area | calc area |
constexpr int kIdOffset = 0;
constexpr int kFlagOffset = 4;
// Four id bytes and one flag byte put the record area at an odd offset, so values in it may be
// unaligned; they are moved with memcpy, not through typed pointers.
constexpr int kRecordOffset = 5;
// Equals the size of a row id, which is all a bookmark holds.
constexpr int kBookmarkSize = 4;

}  // namespace

// Works on its own copy of the value. The record changes only when a changed, writing stream is
// destroyed, so the dataset and the field must outlive the stream, and the value goes into
// whichever record buffer the dataset's state gives at that moment.
class TMemoryDataSet::BlobStream : public TStream {
 public:
  BlobStream(TMemoryDataSet& owner, TField* field, std::string value, bool writing)
      : owner_(owner), field_(field), value_(std::move(value)), writing_(writing) {}
  ~BlobStream() override {
    if (writing_ && changed_) owner_.SetBlob(field_, std::move(value_));
  }
  std::int64_t Read(void* buffer, std::int64_t count) override {
    auto available = static_cast<std::int64_t>(value_.size()) - position_;
    // Past the end `available` is negative; the clamp turns that, and a negative count, into a
    // read of 0 bytes.
    std::int64_t n = std::clamp<std::int64_t>(count, 0, std::max<std::int64_t>(available, 0));
    std::memcpy(buffer, value_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (!writing_ || count <= 0) return 0;
    auto end = static_cast<size_t>(position_ + count);
    // The value only grows here, so a write in the middle keeps the tail. After a seek past the
    // end the gap is filled with zeros: 3 bytes written at position 5 of a 2-byte value give 8
    // bytes, with bytes 2 to 4 zero.
    if (value_.size() < end) value_.resize(end);
    std::memcpy(value_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    changed_ = true;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    std::int64_t base = origin == soBeginning ? 0
                        : origin == soCurrent ? position_
                                              : static_cast<std::int64_t>(value_.size());
    position_ = std::max<std::int64_t>(0, base + offset);
    return position_;
  }
  void Truncate() override {
    // A position past the end lengthens the value with zero bytes instead of cutting it.
    value_.resize(static_cast<size_t>(position_));
    changed_ = true;
  }

 private:
  TMemoryDataSet& owner_;
  TField* field_;
  std::string value_;
  bool writing_;
  bool changed_ = false;
  std::int64_t position_ = 0;
};

TMemoryDataSet::TMemoryDataSet() = default;

// Called from this body because virtual calls still reach this class's overrides here; in the base
// destructor they no longer would.
TMemoryDataSet::~TMemoryDataSet() { Destroying(); }

void TMemoryDataSet::AddColumn(const std::string& name, TFieldType type, int size, bool required) {
  CheckInactive();
  StoredColumn column{name, type, size, required, record_area_size_, 0};
  // The native size follows from the type; a type that makes no field holds no data.
  TField probe(type, size);
  // A BLOB slot holds a 4-byte pool index in place of the value.
  column.data_size = probe.IsBlob() ? 4 : probe.DataSize();
  // One not-null byte precedes the data: a BLOB column that comes first takes bytes 0 to 4, and
  // the next column starts at offset 5.
  record_area_size_ += 1 + column.data_size;
  columns_.push_back(column);
}

void TMemoryDataSet::ClearColumns() {
  CheckInactive();
  columns_.clear();
  record_area_size_ = 0;
}

void TMemoryDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (const StoredColumn& c : columns_) FieldDefs().Add(c.name, c.type, c.size, c.required);
}

void TMemoryDataSet::InternalOpen() {
  SetBookmarkSize(kBookmarkSize);
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // Before the first row, so that the first gmNext reads row 0.
  cursor_ = -1;
  open_ = true;
}

// The rows, the BLOB pool and the id counter are kept, so opening again shows the same records.
void TMemoryDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
}

TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
  auto size = static_cast<size_t>(kRecordOffset + record_area_size_ + CalcFieldsSize());
  auto* buffer = new std::uint8_t[size];
  // Zeroing makes each column null, since a not-null byte of 0 means no value.
  std::memset(buffer, 0, size);
  return buffer;
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // The calc area is left alone. The id becomes 0, which no row has.
  std::memset(buffer, 0, static_cast<size_t>(kRecordOffset + record_area_size_));
}

std::int32_t TMemoryDataSet::IdOf(TRecordBuffer buffer) {
  std::int32_t id = 0;
  std::memcpy(&id, buffer + kIdOffset, sizeof id);
  return id;
}

std::uint8_t* TMemoryDataSet::DataArea(TRecordBuffer buffer) const {
  return buffer + kRecordOffset;
}

std::uint8_t* TMemoryDataSet::CalcArea(TRecordBuffer buffer) const {
  return buffer + kRecordOffset + record_area_size_;
}

int TMemoryDataSet::IndexOfId(std::int32_t id) const {
  // Mostly asked about a record of the buffer window, near the cursor: look outwards from it.
  const int n = RowCount();
  // The cursor may stand at -1 or n, so it is clamped to a real row first. With 5 rows and the
  // cursor at 3 the rows are tried in the order 3, 4, 2, 1, 0; with no rows the loop ends at once
  // with -1.
  const int start = std::clamp(cursor_, 0, std::max(0, n - 1));
  for (int d = 0; start - d >= 0 || start + d < n; ++d) {
    if (start + d < n && rows_[static_cast<size_t>(start + d)].id == id) return start + d;
    if (d > 0 && start - d >= 0 && rows_[static_cast<size_t>(start - d)].id == id) {
      return start - d;
    }
  }
  return -1;
}

const TMemoryDataSet::StoredColumn* TMemoryDataSet::ColumnOf(int field_no) const {
  // Field numbers are one-based: number 1 is columns_[0].
  if (field_no < 1 || field_no > static_cast<int>(columns_.size())) return nullptr;
  return &columns_[static_cast<size_t>(field_no - 1)];
}

// The cursor ranges from -1 (before the first row) to n (after the last) and stops at these ends,
// so gmPrior after grEOF meets the last row again and gmNext after grBOF meets the first.
TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool /*do_check*/) {
  const int n = RowCount();
  while (true) {
    switch (mode) {
      case gmNext:
        if (cursor_ < n) ++cursor_;
        if (cursor_ >= n) {
          cursor_ = n;
          return grEOF;
        }
        break;
      case gmPrior:
        if (cursor_ >= 0) --cursor_;
        if (cursor_ < 0) {
          cursor_ = -1;
          return grBOF;
        }
        break;
      case gmCurrent:
        if (cursor_ < 0 || cursor_ >= n) return grError;
        break;
    }
    ReadRow(cursor_, buffer);
    // Comes before the visibility test, so that a filter can use calculated values.
    GetCalcFields(buffer);
    if (RowVisible(buffer)) return grOK;
    // A current row that the filter hides is replaced by the next visible one; keeping gmCurrent
    // would read the same row again without end.
    if (mode == gmCurrent) mode = gmNext;
  }
}

void TMemoryDataSet::ReadRow(int index, TRecordBuffer buffer) const {
  const Row& row = rows_[static_cast<size_t>(index)];
  std::memcpy(buffer + kIdOffset, &row.id, sizeof row.id);
  buffer[kFlagOffset] = bfCurrent;
  std::memcpy(DataArea(buffer), row.data.data(), row.data.size());
}

void TMemoryDataSet::AppendRow(TRecordBuffer buffer) {
  // Unlike InternalPost, this leaves the old id in the buffer and does not move cursor_.
  rows_.push_back(Row{next_id_++, std::vector<std::uint8_t>(DataArea(buffer),
                                                            DataArea(buffer) + record_area_size_)});
}

int TMemoryDataSet::GetRecordCount() {
  if (!KnowsRecordCount) return -1;
  if (!Filtered()) return RowCount();
  // A separate buffer lets the filter see each row while cursor_ stays where it is.
  TRecordBuffer scratch = AllocRecordBuffer();
  int count = 0;
  for (int i = 0; i < RowCount(); ++i) {
    ReadRow(i, scratch);
    GetCalcFields(scratch);
    if (RowVisible(scratch)) ++count;
  }
  FreeRecordBuffer(scratch);
  return count;
}

int TMemoryDataSet::GetRecNo() {
  if (!Active() || IsEmpty()) return -1;
  int index = IndexOfId(IdOf(ActiveBuffer()));
  return index < 0 ? -1 : index + 1;
}

void TMemoryDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  if (RowCount() == 0 || value == RecNo()) return;
  DoBeforeScroll();
  // Record numbers are one-based and cursor_ is zero-based: with 10 rows, value 15 becomes 10 and
  // the cursor 9.
  cursor_ = std::clamp(value, 1, RowCount()) - 1;
  Resync(rmCenter);
  DoAfterScroll();
}

void TMemoryDataSet::InternalPost() {
  // Runs before anything is stored, so if it raises, the rows stay as they were.
  TDataSet::InternalPost();
  TRecordBuffer buffer = ActiveBuffer();
  std::vector<std::uint8_t> data(DataArea(buffer), DataArea(buffer) + record_area_size_);
  if (State() == dsInsert) {
    Row row{next_id_++, std::move(data)};
    // A new row goes last by default. With bfInserted the buffer still carries the id of the row
    // to insert before, and the new row takes that row's index; if that row is gone, the default
    // stands.
    int at = RowCount();
    TBookmarkFlag flag = GetBookmarkFlag(buffer);
    if (flag == bfInserted) {
      int before = IndexOfId(IdOf(buffer));
      if (before >= 0) at = before;
    }
    // Replaces the neighbour's id, so that later look-ups from this buffer find the new row.
    std::memcpy(buffer + kIdOffset, &row.id, sizeof row.id);
    rows_.insert(rows_.begin() + at, std::move(row));
    cursor_ = at;
  } else {
    int index = IndexOfId(IdOf(buffer));
    if (index < 0) throw EDatabaseError("Record not found");
    rows_[static_cast<size_t>(index)].data = std::move(data);
    cursor_ = index;
  }
}

void TMemoryDataSet::InternalDelete() {
  int index = IndexOfId(IdOf(ActiveBuffer()));
  if (index < 0) throw EDatabaseError("Record not found");
  rows_.erase(rows_.begin() + index);
  // The following row has moved into the freed index, so the cursor now stands on it; after
  // deleting the last row it stands past the end.
  cursor_ = std::min(index, RowCount());
}

void TMemoryDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  std::int32_t id = 0;
  // A bookmark that is too short leaves the id at 0, which matches no row and so raises below.
  if (bookmark.size() >= sizeof id) std::memcpy(&id, bookmark.data(), sizeof id);
  int index = IndexOfId(id);
  if (index < 0) throw EDatabaseError("Record not found");
  cursor_ = index;
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  std::int32_t id = 0;
  if (bookmark.size() < sizeof id) return false;
  std::memcpy(&id, bookmark.data(), sizeof id);
  return IndexOfId(id) >= 0;
}

int TMemoryDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  auto index = [this](const TBookmark& bookmark) {
    std::int32_t id = 0;
    if (bookmark.size() < sizeof id) return -1;
    std::memcpy(&id, bookmark.data(), sizeof id);
    return IndexOfId(id);
  };
  // Empty bookmarks sort after all others. One whose row is gone has index -1 and sorts before the
  // rows that exist.
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  int ia = index(a), ib = index(b);
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  int index = IndexOfId(IdOf(buffer));
  // A record whose row is gone leaves the cursor unmoved and raises nothing, unlike
  // InternalGotoBookmark.
  if (index >= 0) cursor_ = index;
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[kFlagOffset]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[kFlagOffset] = flag;
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) {
  std::memcpy(data, buffer + kIdOffset, kBookmarkSize);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) {
  std::memcpy(buffer + kIdOffset, data, kBookmarkSize);
}

bool TMemoryDataSet::GetFieldData(TField* field, void* out) {
  TRecordBuffer buffer = ValueBuffer();
  if (buffer == nullptr) return false;
  if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
    return ReadCalcField(CalcArea(buffer), field, out);
  }
  const StoredColumn* column = ColumnOf(field->FieldNo());
  if (column == nullptr) return false;
  const std::uint8_t* slot = DataArea(buffer) + column->offset;
  if (slot[0] == 0) return false;
  // A null `out` is allowed and only asks whether the field has a value.
  if (out != nullptr) std::memcpy(out, slot + 1, static_cast<size_t>(column->data_size));
  return true;
}

void TMemoryDataSet::SetFieldData(TField* field, const void* in) {
  TRecordBuffer buffer = GetStateBuffer();
  if (buffer == nullptr) return;
  TDataSetState state = State();
  // In these states values are worked out, not edited by a user, so the write check and the change
  // event are skipped. Validate still runs for stored fields.
  bool calc_state =
      state == dsCalcFields || state == dsInternalCalc || state == dsFilter || state == dsNewValue;
  if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
    WriteCalcField(CalcArea(buffer), field, in);
  } else {
    if (!calc_state) CheckFieldWrite(field);
    // Comes before the slot is touched, so a value rejected by an exception leaves the record
    // unchanged.
    field->Validate(in);
    const StoredColumn* column = ColumnOf(field->FieldNo());
    if (column == nullptr) return;
    std::uint8_t* slot = DataArea(buffer) + column->offset;
    slot[0] = in != nullptr ? 1 : 0;
    if (in != nullptr) {
      std::memcpy(slot + 1, in, static_cast<size_t>(column->data_size));
    } else {
      std::memset(slot + 1, 0, static_cast<size_t>(column->data_size));
    }
  }
  if (!calc_state) DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

std::uint32_t TMemoryDataSet::StoreBlob(std::string value) {
  // Entries are added but not overwritten, so a stored row or another buffer that holds an older
  // index still reads its old value while an edit is pending.
  blobs_.push_back(std::move(value));
  return static_cast<std::uint32_t>(blobs_.size());  // 0 stays "none"
}

void TMemoryDataSet::PutBlob(TRecordBuffer buffer, int field_no, std::string value) {
  const StoredColumn* column = ColumnOf(field_no);
  if (buffer == nullptr || column == nullptr) return;
  std::uint8_t* slot = DataArea(buffer) + column->offset;
  // An empty value is stored as null, with index 0 and a not-null byte of 0, and takes no pool
  // entry.
  std::uint32_t index = value.empty() ? 0 : StoreBlob(std::move(value));
  slot[0] = index != 0 ? 1 : 0;
  std::memcpy(slot + 1, &index, sizeof index);
}

void TMemoryDataSet::SetBlob(TField* field, std::string value) {
  TRecordBuffer buffer = GetStateBuffer();
  if (buffer == nullptr || ColumnOf(field->FieldNo()) == nullptr) return;
  PutBlob(buffer, field->FieldNo(), std::move(value));
  if (auto* blob = dynamic_cast<TBlobField*>(field)) blob->SetModified(true);
  DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

std::int64_t TMemoryDataSet::GetBlobFieldData(int field_no, std::vector<std::uint8_t>& out) {
  TRecordBuffer buffer = ValueBuffer();
  const StoredColumn* column = ColumnOf(field_no);
  out.clear();
  if (buffer == nullptr || column == nullptr) return 0;
  const std::uint8_t* slot = DataArea(buffer) + column->offset;
  std::uint32_t index = 0;
  std::memcpy(&index, slot + 1, sizeof index);
  if (slot[0] == 0 || index == 0 || index > blobs_.size()) return 0;
  // Undoes the offset made by StoreBlob: index 3 reads blobs_[2].
  const std::string& value = blobs_[index - 1];
  out.assign(value.begin(), value.end());
  return static_cast<std::int64_t>(out.size());
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  bool writing = mode != bmRead;
  if (writing) CheckFieldWrite(field);
  std::string value;
  // In bmWrite the stream starts empty; in the other modes it starts with a copy of the current
  // value, positioned at its beginning.
  if (mode != bmWrite) {
    std::vector<std::uint8_t> data;
    GetBlobFieldData(field->FieldNo(), data);
    value.assign(data.begin(), data.end());
  }
  auto stream = std::make_unique<BlobStream>(*this, field, std::move(value), writing);
  // Writing a whole new value: an empty write still replaces the old one.
  if (mode == bmWrite) stream->Truncate();
  return stream;
}

}  // namespace dorvik
