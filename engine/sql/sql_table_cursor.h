// The source cursor of SELECT statements over an engine table cursor: fields described and read
// out of record buffers, and expression filters evaluated on each record the table cursor
// delivers, so that the planner's conditions narrow what the join walk and the counts see.
#pragma once

#include <map>
#include <memory>

#include "engine/sql/expr_eval.h"
#include "engine/sql/sql_select.h"
#include "engine/storage/data_cursor.h"

namespace dorvik::marl {

class TSqlDataCursor : public TSqlTableCursor, private TExpressionHost {
 public:
  // Takes an open cursor and owns it.
  explicit TSqlDataCursor(std::unique_ptr<TDataCursor> cursor);
  ~TSqlDataCursor() override;
  TSqlDataCursor(const TSqlDataCursor&) = delete;
  TSqlDataCursor& operator=(const TSqlDataCursor&) = delete;

  // The table cursor (a live result is edited through it).
  TDataCursor& Cursor() const { return *cursor_; }

  int32_t RecordSize() const override { return cursor_->GetRecordSize(); }
  void SetToBegin() override { cursor_->SetToBegin(); }
  int GetNextRecord(uint8_t* buffer) override;
  uint16_t FieldNumberOf(std::string_view name) const override;
  bool FirstFieldInfo(uint16_t& number, std::string& name) const override;
  int32_t AddFilter(TExpToken* tree) override;
  void ActivateFilter(int32_t handle) override;
  void SetFilterExpression(int32_t handle, TExpToken* tree) override;
  void DropFilter(int32_t handle) override;

  uint16_t FieldCount() const override { return cursor_->GetFieldCount(); }
  TSqlFieldInfo FieldInfo(uint16_t number) const override;
  // BLOB fields read as NULL here (their contents live in the BLOB file).
  void ReadField(const uint8_t* record, uint16_t number, TExpToken& token) const override;
  int32_t RecordCount() override;
  // Raises the table's lock errors when the read lock cannot be had.
  void BeginReadLock() override;
  void EndReadLock() override { cursor_->EndReadLock(); }

 private:
  bool GetColumnValue(const uint8_t* record_buffer, TExpToken& token) override;
  bool Passes(const uint8_t* record);

  std::unique_ptr<TDataCursor> cursor_;
  struct Filter {
    ExpTreeHolder tree;
    bool active = false;
  };
  std::map<int32_t, Filter> filters_;
  int32_t last_handle_ = 0;
};

}  // namespace dorvik::marl
