#pragma once
// The dataset framework's tests drive it over TMemoryDataSet, with what only those tests need on
// top: rows added without events, a master range, "Field = value" filter text, old values while
// editing, numbered AutoInc columns, new rows always last, a read-only switch, failing posts and
// the stored values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"
#include "platform/db/memory_dataset.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::testing {

struct Column {
  std::string name;
  TFieldType type;
  int size = 0;
  bool required = false;
};

class TMemoryDataSet : public dorvik::TMemoryDataSet {
 public:
  explicit TMemoryDataSet(std::vector<Column> columns) {
    SetColumns(std::move(columns));
    link_.OnMasterChange = [this] { MasterChanged(); };
    link_.OnMasterDisable = [this] { MasterChanged(); };
  }
  // Closes while the buffers this class keeps still exist.
  ~TMemoryDataSet() override { Destroying(); }

  // Rows are appended as given (values in column order; null leaves a column null, and numbers
  // an AutoInc one).
  void AddRow(const std::vector<Variant>& values) {
    pending_.push_back(values);
    if (IsCursorOpen()) FlushPending();
  }
  int StoredRows() const { return RowCount(); }
  // Other columns for the next opening. Requires: closed, and no rows stored yet.
  void SetColumns(std::vector<Column> columns) {
    ClearColumns();
    columns_ = std::move(columns);
    for (const Column& c : columns_) AddColumn(c.name, c.type, c.size, c.required);
  }
  void SetReadOnly(bool value) { read_only_ = value; }
  // Fails the next InternalPost with an EDatabaseError.
  void FailNextPosts(int count) { fail_posts_ = count; }

  // Detail side of a master-detail link: the rows whose detail_fields equal the master's
  // master_fields. Raises "Circular data links are not allowed." for a source that leads back.
  void SetMaster(TDataSource* source, std::string master_fields, std::string detail_fields) {
    if (IsLinkedTo(source)) DatabaseError(kSCircularDataLink, Name());
    detail_fields_ = std::move(detail_fields);
    link_.SetFieldNames(std::move(master_fields));
    link_.SetDataSource(source);
  }
  TDataSource* DataSource() const override { return link_.DataSource(); }

  // The stored value of `column` in stored row `row` (BLOB values as text). Requires: open.
  Variant Stored(int row, int column) {
    ReadRow(row, scratch_);
    TField* field = FieldByNumber(column + 1);
    return InFilterState(scratch_, [field] {
      return field->IsBlob() ? Variant(field->AsString()) : field->AsVariant();
    });
  }

 protected:
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    int number = 1;
    for (const Column& c : columns_) {
      FieldDefs().Add(FieldDefs().UniqueName(c.name), c.type, c.size, c.required, number++);
    }
    FieldDefs().SetUpdated(true);
  }

  void InternalOpen() override {
    dorvik::TMemoryDataSet::InternalOpen();
    old_buffer_ = AllocRecordBuffer();
    scratch_ = AllocRecordBuffer();
    FlushPending();
    if (link_.Active()) MasterRange();
  }
  void InternalClose() override {
    FreeRecordBuffer(old_buffer_);
    FreeRecordBuffer(scratch_);
    dorvik::TMemoryDataSet::InternalClose();
  }

  bool GetCanModify() override { return !read_only_; }

  int GetRecordCount() override {
    CheckActive();
    int count = 0;
    for (int i = 0; i < RowCount(); ++i) {
      ReadRow(i, scratch_);
      if (RowVisible(scratch_)) ++count;
    }
    return count;
  }

  void InternalEdit() override {
    int row = RowOf(ActiveBuffer());
    if (row >= 0) ReadRow(row, old_buffer_);
  }
  TRecordBuffer ValueBuffer() override {
    return State() == dsOldValue ? old_buffer_ : GetStateBuffer();
  }

  void InternalPost() override {
    if (fail_posts_ > 0) {
      TDataSet::InternalPost();
      --fail_posts_;
      throw EDatabaseError("post failed");
    }
    if (State() == dsInsert) {
      const std::int32_t id = next_id_++;
      InFilterState(ActiveBuffer(), [this, id] {
        for (std::size_t c = 0; c < columns_.size(); ++c) {
          TField* field = FieldByNumber(static_cast<int>(c) + 1);
          if (columns_[c].type == ftAutoInc && field != nullptr) field->SetAsInteger(id);
        }
        return Variant();
      });
      // The store appends whatever the position: an insert posts as an append does.
      SetBookmarkFlag(ActiveBuffer(), bfEOF);
    }
    dorvik::TMemoryDataSet::InternalPost();
  }

  // Besides the filter: the master range, then the filter text ("Field = value" or
  // "Field = 'text'"), then OnFilterRecord.
  bool RowVisible(TRecordBuffer buffer) override {
    if (!range_.empty() && !InRange(buffer)) return false;
    if (!Filtered()) return true;
    if (!Filter().empty() && !FilterTextAccepts(buffer)) return false;
    return DoFilterRecord(buffer);
  }

 private:
  // Runs `read` with the fields reading and writing `buffer`.
  template <typename Read>
  Variant InFilterState(TRecordBuffer buffer, Read read) {
    TDataSetState saved = SetTempState(dsFilter);
    TRecordBuffer old = SetFilterBuffer(buffer);
    Variant value;
    try {
      value = read();
    } catch (...) {
      SetFilterBuffer(old);
      RestoreState(saved);
      throw;
    }
    SetFilterBuffer(old);
    RestoreState(saved);
    return value;
  }

  Variant ReadInFilterState(TRecordBuffer buffer, const std::string& field_name) {
    return InFilterState(buffer,
                         [this, &field_name] { return FieldByName(field_name).AsVariant(); });
  }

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

  bool InRange(TRecordBuffer buffer) {
    std::vector<std::string> names = SplitNames(detail_fields_);
    for (std::size_t i = 0; i < names.size() && i < range_.size(); ++i) {
      if (!(ReadInFilterState(buffer, names[i]).AsString() == range_[i].AsString())) return false;
    }
    return true;
  }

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

  void MasterRange() {
    range_.clear();
    if (!link_.Active()) return;
    for (TField* field : link_.Fields()) range_.push_back(field->AsVariant());
    // An empty master key must still select nothing but rows with an empty key.
    if (range_.empty()) range_.push_back(Variant(std::string("\x01")));
  }

  void MasterChanged() {
    CheckBrowseMode();
    MasterRange();
    if (!link_.Active()) range_.clear();
    First();
  }

  // Written through the fields in the filter state, so that every kind's conversion is the one
  // the framework uses.
  void FlushPending() {
    for (const auto& values : pending_) {
      const std::int32_t id = next_id_++;
      InternalInitRecord(scratch_);
      InFilterState(scratch_, [&] {
        for (std::size_t c = 0; c < values.size() && c < columns_.size(); ++c) {
          TField* field = FieldByNumber(static_cast<int>(c) + 1);
          if (values[c].IsNull()) {
            if (columns_[c].type == ftAutoInc && field != nullptr) field->SetAsInteger(id);
            continue;
          }
          if (IsBlobType(columns_[c].type)) {
            std::vector<std::uint8_t> bytes = values[c].AsBytes();
            PutBlob(scratch_, static_cast<int>(c) + 1, std::string(bytes.begin(), bytes.end()));
          } else if (field != nullptr) {
            field->SetAsVariant(values[c]);
          }
        }
        return Variant();
      });
      AppendRow(scratch_);
    }
    pending_.clear();
  }

  std::vector<Column> columns_;
  std::vector<std::vector<Variant>> pending_;
  TMasterDataLink link_{this};
  std::string detail_fields_;
  std::vector<Variant> range_;
  TRecordBuffer old_buffer_ = nullptr;
  TRecordBuffer scratch_ = nullptr;
  int fail_posts_ = 0;
  std::int32_t next_id_ = 1;  // the AutoInc columns' next number
  bool read_only_ = false;
};

}  // namespace dorvik::testing
