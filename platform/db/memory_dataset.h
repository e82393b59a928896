// TMemoryDataSet: a dataset that keeps its rows in memory, for the demo program, the rows the
// forecast's reports print and the tests of the data-aware controls; the dataset framework's own
// tests use it through platform/db/testing/memory_dataset.h. Define the columns with AddColumn
// before Open; OnFilterRecord filters (the filter text is unused).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/dataset.h"

namespace dorvik {

class TMemoryDataSet : public TDataSet {
 public:
  TMemoryDataSet();
  ~TMemoryDataSet() override;

  // Requires: the dataset is closed.
  void AddColumn(const std::string& name, TFieldType type, int size = 0, bool required = false);
  // Rows held (filter not applied).
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // When false, RecordCount answers -1 as a dataset that cannot count does.
  bool KnowsRecordCount = true;

  // Record numbers count every row, so they describe the records only while no filter is set.
  bool IsSequenced() override { return KnowsRecordCount && !Filtered(); }
  // Goes to the row with that number (the nearest one past either end).
  void SetRecNo(int value) override;

  bool BookmarkValid(const TBookmark& bookmark) override;
  // Bookmarks compare in the order of the rows.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  std::int64_t GetBlobFieldData(int field_no, std::vector<std::uint8_t>& buffer) override;

 protected:
  bool IsCursorOpen() const override { return open_; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = RowCount(); }
  void InternalPost() override;
  void InternalDelete() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) override;

  // ---- For datasets built on this one: the tests' double adds its test-only parts through
  // these (master range, filter text, old values, rows added without events).
  // Forgets the columns. Requires: the dataset is closed.
  void ClearColumns();
  // Copies stored row `index` into `buffer` (bookmark, flag and values; calculated fields are
  // not computed).
  void ReadRow(int index, TRecordBuffer buffer) const;
  // The stored row the record in `buffer` came from; -1 when it is gone.
  int RowOf(TRecordBuffer buffer) const { return IndexOfId(IdOf(buffer)); }
  // Stores the values of the record in `buffer` as a new last row, raising no event.
  void AppendRow(TRecordBuffer buffer);
  // Puts a BLOB value of field `field_no` into the record in `buffer`, raising no event.
  void PutBlob(TRecordBuffer buffer, int field_no, std::string value);
  // Whether a row read belongs to the records: the filter's verdict.
  virtual bool RowVisible(TRecordBuffer buffer) { return !Filtered() || DoFilterRecord(buffer); }
  // The record field values are read from: the state's buffer.
  virtual TRecordBuffer ValueBuffer() { return GetStateBuffer(); }

 private:
  class BlobStream;
  struct StoredColumn {
    std::string name;
    TFieldType type;
    int size;
    bool required;
    int offset;  // of its not-null byte in the record area
    int data_size;
  };
  struct Row {
    std::int32_t id;
    std::vector<std::uint8_t> data;
  };

  const StoredColumn* ColumnOf(int field_no) const;
  int IndexOfId(std::int32_t id) const;
  static std::int32_t IdOf(TRecordBuffer buffer);
  std::uint8_t* DataArea(TRecordBuffer buffer) const;
  std::uint8_t* CalcArea(TRecordBuffer buffer) const;
  // BLOB values live in a pool; a record holds the index of its value.
  std::uint32_t StoreBlob(std::string value);
  void SetBlob(TField* field, std::string value);

  std::vector<StoredColumn> columns_;
  std::vector<Row> rows_;
  std::vector<std::string> blobs_;
  int record_area_size_ = 0;
  int cursor_ = -1;
  std::int32_t next_id_ = 1;
  bool open_ = false;
};

}  // namespace dorvik
