/*
 * Keeps rows as byte images with separate BLOB bytes and serves them to TDataSet through its
 * virtual calls. A record buffer holds, in order, a null flag and native value per column, the
 * calculated fields and an Info block; its BLOB bytes sit beside it in a map keyed by buffer
 * address. Opening fixes this layout, then turns queued rows into images by writing them through
 * the fields. Moving the cursor copies images into buffers with Fill, which also applies the
 * master range and the filter; posting copies the active buffer back. Rows are found by an id that
 * doubles as the bookmark, since their index shifts on deletion.
 */
#pragma once
// A dataset over rows kept in memory: the smallest storage that drives the framework through
// every operation a real dataset supplies (records, cursor, bookmarks, field data, edits,
// BLOB streams, filters, a master range).

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::testing {

struct Column {
  std::string name;
  TFieldType type;
  int size = 0;
  bool required = false;
};

// Field number n stands for columns_[n - 1], and offsets_ and the per-column BLOB vectors share
// that index.
class TMemoryDataSet : public TDataSet {
 public:
  explicit TMemoryDataSet(std::vector<Column> columns) : columns_(std::move(columns)) {
    link_.OnMasterChange = [this] { MasterChanged(); };
    link_.OnMasterDisable = [this] { MasterChanged(); };
  }
  // Called here because virtual calls made from the base destructor would no longer reach the
  // overrides of this class.
  ~TMemoryDataSet() override { Destroying(); }

  // Rows are appended as given (values in column order; null leaves a column null).
  void AddRow(const std::vector<Variant>& values) {
    // Values wait in pending_ because converting them needs bound fields, which InternalOpen
    // provides. On an open dataset the row is stored at once, at the end, and pos_ does not move.
    pending_.push_back(values);
    if (IsCursorOpen()) FlushPending();
  }
  int StoredRows() const { return static_cast<int>(rows_.size()); }
  // Other columns for the next opening. Requires: closed, and no rows stored yet.
  void SetColumns(std::vector<Column> columns) { columns_ = std::move(columns); }
  void SetReadOnly(bool value) { read_only_ = value; }
  // Fails the next InternalPost with an EDatabaseError.
  void FailNextPosts(int count) { fail_posts_ = count; }

  // Detail side of a master-detail link: the rows whose detail_fields equal the master's
  // master_fields. Raises "Circular data links are not allowed." for a source that leads back.
  void SetMaster(TDataSource* source, std::string master_fields, std::string detail_fields) {
    // The loop check comes before any change, so a refused source leaves the old link as it was.
    // The detail names go in before the link is touched, because MasterChanged refetches rows and
    // InRange then reads those names.
    if (IsLinkedTo(source)) DatabaseError(kSCircularDataLink, Name());
    detail_fields_ = std::move(detail_fields);
    link_.SetFieldNames(std::move(master_fields));
    link_.SetDataSource(source);
  }
  TDataSource* DataSource() const override { return link_.DataSource(); }

  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;

  // Row access for tests: the stored value of `column` in stored row `row`.
  Variant Stored(int row, int column) const {
    // `row` counts stored rows, including those a filter hides. Plain values come from the
    // snapshot taken by RememberValues, so they can still be read after a close; an empty BLOB
    // gives an empty string, not null.
    const Row& r = rows_[static_cast<std::size_t>(row)];
    if (IsBlobType(columns_[static_cast<std::size_t>(column)].type)) {
      const auto& b = r.blobs[static_cast<std::size_t>(column)];
      return Variant(std::string(b.begin(), b.end()));
    }
    return values_of_row_.at(r.id)[static_cast<std::size_t>(column)];
  }

 protected:
  // image is the first record_size_ bytes of a record buffer; blobs has one entry per column, BLOB
  // or not.
  struct Row {
    std::int32_t id;
    std::vector<std::uint8_t> image;
    std::vector<std::vector<std::uint8_t>> blobs;
  };
  // The tail of a record buffer, never part of a stored image. rec_no counts from 1 among the
  // visible rows and bookmark holds the row id.
  struct Info {
    std::int32_t rec_no;
    std::uint8_t flag;
    std::int32_t bookmark;
  };

  bool IsCursorOpen() const override { return open_; }

  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    int number = 1;
    for (const Column& c : columns_) {
      FieldDefs().Add(FieldDefs().UniqueName(c.name), c.type, c.size, c.required, number++);
    }
    FieldDefs().SetUpdated(true);
  }

  // The order matters: the fields must exist before CalcFieldsSize() is asked, all sizes must be
  // known before a buffer is allocated, and scratch_ must exist before FlushPending writes queued
  // rows through it. The cursor ends before the first row. Rows from an earlier opening are still
  // in rows_, and newly queued ones are added after them.
  void InternalOpen() override {
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    SetBookmarkSize(4);
    offsets_.clear();
    record_size_ = 0;
    // A column takes one flag byte plus its native size: native sizes 4 and 8 give offsets 0 and 5
    // and a record_size_ of 14.
    for (const Column& c : columns_) {
      offsets_.push_back(record_size_);
      record_size_ += 1 + NativeSize(c);
    }
    calc_offset_ = record_size_;
    info_offset_ = calc_offset_ + CalcFieldsSize();
    buffer_size_ = info_offset_ + static_cast<int>(sizeof(Info));
    open_ = true;
    old_buffer_ = AllocRecordBuffer();
    scratch_ = AllocRecordBuffer();
    FlushPending();
    pos_ = -1;
    if (link_.Active()) MasterRange();
  }

  // rows_, values_of_row_ and next_id_ are kept, so the next opening shows the same rows under the
  // same ids.
  void InternalClose() override {
    FreeRecordBuffer(old_buffer_);
    FreeRecordBuffer(scratch_);
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }

  TRecordBuffer AllocRecordBuffer() override {
    // The trailing () zeroes the buffer, so every null flag starts at 0, meaning null.
    auto* buffer = new std::uint8_t[static_cast<std::size_t>(buffer_size_)]();
    blobs_[buffer].assign(columns_.size(), {});
    return buffer;
  }
  // The BLOB entry must go together with the buffer, as its key is the buffer's address. The
  // caller's pointer is nulled through the reference.
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    blobs_.erase(buffer);
    delete[] buffer;
    buffer = nullptr;
  }
  int GetRecordSize() const override { return record_size_; }

  void InternalInitRecord(TRecordBuffer buffer) override {
    // Clearing the flags makes all columns null. The calculated fields and Info lie beyond
    // record_size_ and are left alone.
    std::memset(buffer, 0, static_cast<std::size_t>(record_size_));
    blobs_[buffer].assign(columns_.size(), {});
  }
  void ClearCalcFields(TRecordBuffer buffer) override {
    std::memset(buffer + calc_offset_, 0, static_cast<std::size_t>(CalcFieldsSize()));
  }

  // Moves pos_ to the nearest row that Fill accepts and loads it. gmCurrent does not move: it
  // fails when pos_ names no row or the row no longer passes the range or filter. At either end
  // pos_ stops at -1 or n, so a step back the other way finds the last or first visible row again.
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool /*do_check*/) override {
    const int n = static_cast<int>(rows_.size());
    switch (mode) {
      case gmCurrent:
        if (pos_ < 0 || pos_ >= n || !Fill(buffer, pos_)) return grError;
        break;
      case gmNext: {
        int p = pos_ + 1;
        while (p < n && !Fill(buffer, p)) ++p;
        pos_ = std::min(p, n);
        if (p >= n) return grEOF;
        break;
      }
      case gmPrior: {
        // pos_ may be n + 1 after a lost bookmark; the min brings it back, so with 3 rows both 3
        // and 4 start the search at row 2.
        int p = std::min(pos_, n) - 1;
        while (p >= 0 && !Fill(buffer, p)) --p;
        pos_ = std::max(p, -1);
        if (p < 0) return grBOF;
        break;
      }
    }
    // Fill leaves Info untouched, so it is completed here, before GetCalcFields, because GetRecNo
    // reads it in the calculating state. If rows 1, 3 and 4 are visible and pos_ is 3, one visible
    // row precedes it and rec_no is 2.
    Info info = GetInfo(buffer);
    info.flag = bfCurrent;
    info.rec_no = VisibleIndex(pos_) + 1;
    info.bookmark = rows_[static_cast<std::size_t>(pos_)].id;
    SetInfo(buffer, info);
    GetCalcFields(buffer);
    return grOK;
  }

  // Counts the rows that pass the range and filter by trying each one, whereas StoredRows counts
  // them all. Overwrites scratch_.
  int GetRecordCount() override {
    CheckActive();
    int count = 0;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
      if (Fill(scratch_, i)) ++count;
    }
    return count;
  }
  // An empty dataset gives -1, except while fields are being calculated, when the number comes
  // from the record in CalcBuffer().
  int GetRecNo() override {
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    return IsEmpty() && State() != dsCalcFields ? -1 : GetInfo(buffer).rec_no;
  }
  bool GetCanModify() override { return !read_only_; }

  void InternalFirst() override { pos_ = -1; }
  void InternalLast() override { pos_ = static_cast<int>(rows_.size()); }

  void InternalEdit() override {
    // Keeps the values from before the edit; GetFieldData and CreateBlobStream read this copy in
    // the dsOldValue state.
    std::memcpy(old_buffer_, ActiveBuffer(), static_cast<std::size_t>(record_size_));
    blobs_[old_buffer_] = blobs_[ActiveBuffer()];
  }
  void InternalPost() override {
    // If the base call throws, the forced-failure count is not used up. A forced failure comes
    // before anything is stored, so the row and next_id_ stay unchanged.
    TDataSet::InternalPost();
    if (fail_posts_ > 0) {
      --fail_posts_;
      throw EDatabaseError("post failed");
    }
    TRecordBuffer buffer = ActiveBuffer();
    if (State() == dsEdit) {
      // The row is looked up by the id in the buffer rather than by pos_, which may have moved
      // since the record was fetched.
      int index = IndexOfId(GetInfo(buffer).bookmark);
      Row& row = rows_[static_cast<std::size_t>(index)];
      row.image.assign(buffer, buffer + record_size_);
      row.blobs = blobs_[buffer];
      pos_ = index;
    } else {
      // Auto-increment columns take the id the row is about to get: with next_id_ at 4 the column
      // and the row id both become 4 and next_id_ moves to 5. The buffer is changed first so that
      // the copied image holds the number.
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (columns_[c].type == ftAutoInc) {
          std::int32_t id = next_id_;
          buffer[offsets_[c]] = 1;
          std::memcpy(buffer + offsets_[c] + 1, &id, 4);
        }
      }
      // A new row goes to the end, wherever the cursor stood.
      rows_.push_back(Row{next_id_++, std::vector<std::uint8_t>(buffer, buffer + record_size_),
                          blobs_[buffer]});
      pos_ = static_cast<int>(rows_.size()) - 1;
    }
    RememberValues(rows_[static_cast<std::size_t>(pos_)]);
  }
  void InternalDelete() override {
    // pos_ is not changed, so it now names the row that followed, or the end if the last row was
    // removed.
    if (pos_ >= 0 && pos_ < static_cast<int>(rows_.size())) {
      rows_.erase(rows_.begin() + pos_);
    }
  }
  void InternalGotoBookmark(const TBookmark& bookmark) override {
    std::int32_t id;
    std::memcpy(&id, bookmark.data(), 4);
    pos_ = IndexOfId(id);
    // A plain -1 would mean before the first row, and gmNext would then carry on from the top.
    if (pos_ < 0) pos_ = static_cast<int>(rows_.size()) + 1;  // a place gmCurrent refuses
  }
  void InternalSetToRecord(TRecordBuffer buffer) override {
    TBookmark bookmark(4);
    GetBookmarkData(buffer, bookmark.data());
    InternalGotoBookmark(bookmark);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return static_cast<TBookmarkFlag>(GetInfo(buffer).flag);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override {
    Info info = GetInfo(buffer);
    info.flag = flag;
    SetInfo(buffer, info);
  }
  void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) override {
    Info info = GetInfo(buffer);
    std::memcpy(data, &info.bookmark, 4);
  }
  void SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) override {
    Info info = GetInfo(buffer);
    std::memcpy(&info.bookmark, data, 4);
    SetInfo(buffer, info);
  }

 public:
  // Asks whether the row is still stored; a row hidden by the range or filter counts as valid.
  bool BookmarkValid(const TBookmark& bookmark) override {
    if (bookmark.size() != 4) return false;
    std::int32_t id;
    std::memcpy(&id, bookmark.data(), 4);
    return IndexOfId(id) >= 0;
  }
  // Orders by place in rows_. A deleted row is found at -1, so it sorts before every stored one,
  // and two deleted rows compare equal.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
    std::int32_t ia, ib;
    std::memcpy(&ia, a.data(), 4);
    std::memcpy(&ib, b.data(), 4);
    int pa = IndexOfId(ia), pb = IndexOfId(ib);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
  }

  bool GetFieldData(TField* field, void* out) override {
    TRecordBuffer buffer = State() == dsOldValue ? old_buffer_ : GetStateBuffer();
    if (buffer == nullptr) return false;
    // Stored columns have field numbers from 1 up; other fields are read from the calculated area.
    if (field->FieldNo() > 0) {
      std::size_t c = static_cast<std::size_t>(field->FieldNo() - 1);
      // For a BLOB this tells just whether there are bytes and leaves `out` untouched; the content
      // is read through CreateBlobStream.
      if (IsBlobType(columns_[c].type)) return !blobs_[buffer][c].empty();
      const std::uint8_t* slot = buffer + offsets_[c];
      if (slot[0] == 0) return false;
      // A null `out` makes the call a plain test for a value.
      if (out != nullptr) std::memcpy(out, slot + 1, static_cast<std::size_t>(field->DataSize()));
      return true;
    }
    return ReadCalcField(buffer + calc_offset_, field, out);
  }

  void SetFieldData(TField* field, const void* in) override {
    CheckFieldWrite(field);
    TRecordBuffer buffer = GetStateBuffer();
    if (buffer == nullptr) DatabaseError(kSNotEditing, Name());
    if (field->FieldNo() > 0) {
      // Validation runs before the slot is touched, so a value it rejects by throwing leaves the
      // old one in place.
      field->Validate(in);
      std::size_t column = static_cast<std::size_t>(field->FieldNo() - 1);
      if (IsBlobType(columns_[column].type)) {
        // Null empties the BLOB. Other content is not copied here but written through a stream;
        // the change is announced either way.
        if (in == nullptr) blobs_[buffer][column].clear();
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
        return;
      }
      std::uint8_t* slot = buffer + offsets_[static_cast<std::size_t>(field->FieldNo() - 1)];
      slot[0] = in != nullptr ? 1 : 0;
      std::size_t size = static_cast<std::size_t>(field->DataSize());
      if (in != nullptr) {
        std::memcpy(slot + 1, in, size);
      } else {
        std::memset(slot + 1, 0, size);
      }
    } else {
      WriteCalcField(buffer + calc_offset_, field, in);
    }
    // Temporary states stay silent, so rows loaded by FlushPending in dsFilter announce no field
    // changes.
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) {
      DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
    }
  }

 protected:
  friend class MemoryBlobStream;

  // A throwaway field supplies the size, so the slot is measured with the same DataSize() that
  // GetFieldData copies by.
  static int NativeSize(const Column& c) {
    TField probe(c.type, c.size);
    return probe.DataSize();
  }
  // memcpy is needed because info_offset_ follows packed columns and may not be aligned for Info.
  Info GetInfo(TRecordBuffer buffer) const {
    Info info;
    std::memcpy(&info, buffer + info_offset_, sizeof(Info));
    return info;
  }
  void SetInfo(TRecordBuffer buffer, const Info& info) {
    std::memcpy(buffer + info_offset_, &info, sizeof(Info));
  }
  int IndexOfId(std::int32_t id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].id == id) return static_cast<int>(i);
    }
    return -1;
  }
  // Counts the visible rows before `position`. It refills scratch_, so nothing a caller needs may
  // be left there.
  int VisibleIndex(int position) {
    int index = 0;
    for (int i = 0; i < position; ++i) {
      if (Fill(scratch_, i)) ++index;
    }
    return index;
  }

  // Copies stored row `index` into `buffer`; false when the row is outside the master range or
  // the filter (the filter text here is "Field = value" or "Field = 'text'").
  bool Fill(TRecordBuffer buffer, int index) {
    // The copy comes first because the tests below read the row through the fields in `buffer`;
    // the buffer is therefore overwritten even when the result is false. The range applies whether
    // or not Filtered() is on, and the DoFilterRecord check comes last.
    const Row& row = rows_[static_cast<std::size_t>(index)];
    std::memcpy(buffer, row.image.data(), static_cast<std::size_t>(record_size_));
    blobs_[buffer] = row.blobs;
    if (!range_.empty() && !InRange(buffer)) return false;
    if (!Filtered()) return true;
    if (!Filter().empty() && !FilterTextAccepts(buffer)) return false;
    return DoFilterRecord(buffer);
  }

  // Points field reads at `buffer` for one value. The earlier state and filter buffer are put back
  // on a throw too, for instance when the filter names an unknown field.
  Variant ReadInFilterState(TRecordBuffer buffer, const std::string& field_name) {
    TDataSetState saved = SetTempState(dsFilter);
    TRecordBuffer old = SetFilterBuffer(buffer);
    Variant value;
    try {
      value = FieldByName(field_name).AsVariant();
    } catch (...) {
      SetFilterBuffer(old);
      RestoreState(saved);
      throw;
    }
    SetFilterBuffer(old);
    RestoreState(saved);
    return value;
  }

  // Splits at the first '=' and compares as text: "City = 'Rome'" gives City and Rome, while "Id =
  // 07" does not match an Id whose text is 7. A filter without '=' accepts every row.
  bool FilterTextAccepts(TRecordBuffer buffer) {
    std::string text = Filter();
    std::size_t eq = text.find('=');
    if (eq == std::string::npos) return true;
    std::string name = Trim(text.substr(0, eq));
    std::string wanted = AnsiDequotedStr(Trim(text.substr(eq + 1)));
    std::string actual = ReadInFilterState(buffer, name).AsString();
    if (FilterOptions() & foCaseInsensitive) return AnsiSameText(actual, wanted);
    return actual == wanted;
  }

  // Pairs detail names with master values by position and compares their text; extra entries on
  // either side are ignored.
  bool InRange(TRecordBuffer buffer) {
    std::vector<std::string> names = SplitNames(detail_fields_);
    for (std::size_t i = 0; i < names.size() && i < range_.size(); ++i) {
      if (!(ReadInFilterState(buffer, names[i]).AsString() == range_[i].AsString())) return false;
    }
    return true;
  }

  // Empty parts are dropped and blanks are kept: "A;;B" gives A and B, and an empty string gives
  // no names.
  static std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> list;
    std::size_t start = 0;
    while (start <= names.size()) {
      std::size_t end = names.find(';', start);
      if (end == std::string::npos) end = names.size();
      if (end > start) list.push_back(names.substr(start, end - start));
      start = end + 1;
    }
    return list;
  }

  // Takes a copy of the master's current key values. Fill treats an empty range_ as no
  // restriction, so an active link must leave at least one entry.
  void MasterRange() {
    range_.clear();
    if (!link_.Active()) return;
    for (TField* field : link_.Fields()) range_.push_back(field->AsVariant());
    // An empty master key must still select nothing but rows with an empty key.
    if (range_.empty()) range_.push_back(Variant(std::string("\x01")));
  }

  void MasterChanged() {
    // An edit in progress is settled under the old range first; First() then refetches under the
    // new one.
    CheckBrowseMode();
    MasterRange();
    if (!link_.Active()) range_.clear();
    First();
  }

  void FlushPending() {
    for (const auto& values : pending_) {
      // The id is taken before the values are written, since a null auto-increment column is
      // filled with it below.
      Row row{next_id_++, std::vector<std::uint8_t>(static_cast<std::size_t>(record_size_), 0),
              std::vector<std::vector<std::uint8_t>>(columns_.size())};
      // Written through the fields in an insert-like temporary state so that every kind's
      // conversion is the one the framework uses.
      TDataSetState saved = SetTempState(dsFilter);
      // Field writes land in scratch_, which is cleared for each row so that columns without a
      // value stay null instead of keeping the previous row's.
      TRecordBuffer old = SetFilterBuffer(scratch_);
      std::memset(scratch_, 0, static_cast<std::size_t>(record_size_));
      blobs_[scratch_].assign(columns_.size(), {});
      for (std::size_t c = 0; c < values.size() && c < columns_.size(); ++c) {
        if (values[c].IsNull() && columns_[c].type == ftAutoInc) {
          FieldByNumber(static_cast<int>(c) + 1)->SetAsInteger(row.id);
        }
        if (values[c].IsNull()) continue;
        if (IsBlobType(columns_[c].type)) {
          std::vector<std::uint8_t> bytes = values[c].AsBytes();
          // Set directly, since SetFieldData does not store BLOB bytes and would announce a
          // change.
          blobs_[scratch_][c] = bytes;
          continue;
        }
        TField* field = FieldByNumber(static_cast<int>(c) + 1);
        if (field != nullptr) field->SetAsVariant(values[c]);
      }
      SetFilterBuffer(old);
      RestoreState(saved);
      // Image and BLOBs are copied out before RememberValues, which uses scratch_ again.
      row.image.assign(scratch_, scratch_ + record_size_);
      row.blobs = blobs_[scratch_];
      rows_.push_back(std::move(row));
      RememberValues(rows_.back());
    }
    pending_.clear();
  }

  // Reads the row back through the fields and keeps the values by id for Stored. BLOB columns get
  // a null placeholder so that the indexes still match columns_.
  void RememberValues(const Row& row) {
    std::vector<Variant> values;
    TDataSetState saved = SetTempState(dsFilter);
    TRecordBuffer old = SetFilterBuffer(scratch_);
    std::memcpy(scratch_, row.image.data(), static_cast<std::size_t>(record_size_));
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      TField* field = FieldByNumber(static_cast<int>(c) + 1);
      values.push_back(field != nullptr && !field->IsBlob() ? field->AsVariant() : Variant());
    }
    SetFilterBuffer(old);
    RestoreState(saved);
    values_of_row_[row.id] = std::move(values);
  }

  std::vector<Column> columns_;
  std::vector<std::vector<Variant>> pending_;
  std::vector<Row> rows_;
  std::map<std::int32_t, std::vector<Variant>> values_of_row_;
  // Map entries stay put while other buffers come and go, which a MemoryBlobStream relies on for
  // its reference.
  std::map<TRecordBuffer, std::vector<std::vector<std::uint8_t>>> blobs_;
  std::vector<int> offsets_;
  TMasterDataLink link_{this};
  std::string detail_fields_;
  std::vector<Variant> range_;
  TRecordBuffer old_buffer_ = nullptr;
  // Shared work buffer of GetRecordCount, VisibleIndex, FlushPending and RememberValues; its
  // content does not last across calls to them.
  TRecordBuffer scratch_ = nullptr;
  int record_size_ = 0;
  int calc_offset_ = 0;
  int info_offset_ = 0;
  int buffer_size_ = 0;
  // Index into rows_; -1 is before the first row, the row count is past the last, and one more
  // marks a lost bookmark.
  int pos_ = -1;
  int fail_posts_ = 0;
  // It never goes back, so the id of a deleted row is not given out again and an old bookmark
  // cannot match a new row.
  std::int32_t next_id_ = 1;
  bool open_ = false;
  bool read_only_ = false;
};

// Reads and writes one BLOB column of one record buffer.
class MemoryBlobStream : public TStream {
 public:
  MemoryBlobStream(TMemoryDataSet& dataset, TField* field, std::vector<std::uint8_t>& data,
                   TBlobStreamMode mode)
      : dataset_(dataset), field_(field), data_(data) {
    // Opening for writing empties the BLOB and counts as a change even if nothing is written;
    // other modes keep the bytes.
    if (mode == bmWrite) {
      data_.clear();
      modified_ = true;
    }
  }
  // The change is announced once, when the stream is destroyed. Exceptions from the handlers are
  // passed on to HandleDataException, because one leaving a destructor would end the program.
  ~MemoryBlobStream() override {
    if (!modified_) return;
    if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->SetModified(true);
    try {
      dataset_.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field_));
    } catch (const std::exception& error) {
      HandleDataException(error);
    }
  }
  std::int64_t Read(void* buffer, std::int64_t count) override {
    // With 10 bytes and position 8, a request for 5 returns 2. Past the end the difference is
    // negative and the result is 0.
    std::int64_t available = static_cast<std::int64_t>(data_.size()) - position_;
    std::int64_t n = std::max<std::int64_t>(0, std::min(count, available));
    if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    // Writing grows the BLOB but never shortens it. After a seek past the end the gap is filled
    // with zeros: 4 bytes, position 6 and a write of 2 give 8.
    if (static_cast<std::int64_t>(data_.size()) < position_ + count) {
      data_.resize(static_cast<std::size_t>(position_ + count));
    }
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ += count;
    modified_ = true;
    return count;
  }
  // The position is not limited here. Offsets from the end are added, so -2 means two bytes before
  // it.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    if (origin == soBeginning) position_ = offset;
    if (origin == soCurrent) position_ += offset;
    if (origin == soEnd) position_ = static_cast<std::int64_t>(data_.size()) + offset;
    return position_;
  }

 private:
  TMemoryDataSet& dataset_;
  TField* field_;
  std::vector<std::uint8_t>& data_;
  std::int64_t position_ = 0;
  bool modified_ = false;
};

// Defined after MemoryBlobStream because make_unique needs the complete type. The stream refers to
// the buffer's own bytes, so it must not outlive that buffer.
inline std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* field,
                                                                 TBlobStreamMode mode) {
  TRecordBuffer buffer = State() == dsOldValue ? old_buffer_ : GetStateBuffer();
  // Reading is allowed in any state; the other modes need a writable field and a dataset in edit
  // or insert.
  if (mode != bmRead) {
    if (field->ReadOnly()) DatabaseErrorFmt(kSFieldReadOnly, {field->DisplayName()});
    if (State() != dsEdit && State() != dsInsert) DatabaseError(kSNotEditing, Name());
  }
  if (buffer == nullptr) return nullptr;
  return std::make_unique<MemoryBlobStream>(
      *this, field, blobs_[buffer][static_cast<std::size_t>(field->FieldNo() - 1)], mode);
}

}  // namespace dorvik::testing
