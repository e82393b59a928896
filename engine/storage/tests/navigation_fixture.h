#pragma once
// Tables filled for the navigation tests: records appended as a cursor's insert does, with their
// keys put into every index through the B-tree, and records removed the same way.

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/formats/btree.h"
#include "engine/storage/tests/table_cursor_fixture.h"

namespace dorvik::marl {

// Reaches the cursor's current index number, which index selection owns.
class TCursorTestAccess {
 public:
  static void SelectIndex(TDataCursor& cursor, uint8_t number) {
    cursor.index_number_ = number;
    cursor.ResetNavigation();
  }
};

namespace testing {

// Name (string 20, primary key), Amount (float, non-unique "ByAmount"), Notes (memo),
// "ByNameDown" (Name descending) and "ByNameAmount" (unique over Name and Amount).
inline TCreateTableParams NavigationStructure() {
  TCreateTableParams params;
  params.Fields = Fields({{"Name", 1, 20}, {"Amount", 7}, {"Notes", 3, 0, 22}});
  TIndexDescriptor down = Index("ByNameDown", {1});
  down.Descending = true;
  params.Indexes = {Index("", {1}), Index("ByAmount", {2}), down,
                    Index("ByNameAmount", {1, 2}, true)};
  return params;
}

inline std::vector<uint8_t> RecordBytes(TDataCursor& cursor, int32_t number) {
  TDataTable& table = *cursor.Table();
  TRecord* record = nullptr;
  table.Data().GetRecord(nullptr, number, 1, false, false, record);
  std::vector<uint8_t> bytes(record->Data(), record->Data() + table.Data().RecordSize());
  table.Data().ReleaseRecord(record);
  bytes.resize(cursor.GetRecordSize(), 0);
  return bytes;
}

// Calls `each` with every index slot of the table selected on the cursor, then selects the
// primary index again.
template <typename Each>
void ForEachIndex(TDataCursor& cursor, const Each& each) {
  const int secondaries = cursor.Table()->Index().GetIndexCount();
  for (int slot = 0; slot <= secondaries; ++slot) {
    TCursorTestAccess::SelectIndex(cursor, static_cast<uint8_t>(slot));
    each();
  }
  TCursorTestAccess::SelectIndex(cursor, 0);
}

// Appends a record whose fields `fill` puts into a record buffer the cursor initialised, and puts
// its keys into every index; returns its number. The cursor is left before its first record in
// the primary index.
template <typename Fill>
int32_t InsertFilled(TDataCursor& cursor, Fill&& fill) {
  TDataTable& table = *cursor.Table();
  table.WriteLock();
  std::vector<uint8_t> values(cursor.GetRecordSize());
  cursor.InitRecordBuffer(values.data());
  fill(values.data());
  TRecord* record = nullptr;
  table.Data().GetNewRecord(nullptr, record);
  record->Clear(true);
  record->SetStatus(data_format::kRecordLive);
  std::memcpy(record->Data() + data_format::kRecFirstField,
              values.data() + data_format::kRecFirstField,
              table.Data().RecordSize() - data_format::kRecFirstField);
  const int32_t number = record->RecordNo;
  table.Data().ReleaseRecord(record);
  table.Index().IncRecordCount();
  const std::vector<uint8_t> bytes = RecordBytes(cursor, number);
  ForEachIndex(cursor, [&] {
    std::vector<uint8_t> key(kMaxKeySize, 0);
    cursor.BuildKey(bytes.data(), key.data());
    BTreeInsertKey(table.Index(), cursor.IndexCursor(), key.data(), number);
  });
  table.FlushBuffers({.ForceData = true, .ForceIndex = true});
  table.WriteUnlock();
  return number;
}

// Appends a record with the name and amount and puts its keys into every index. The cursor is
// left before its first record in the primary index.
inline int32_t InsertRecord(TDataCursor& cursor, const std::string& name, double amount = 0) {
  return InsertFilled(cursor, [&](uint8_t* values) {
    cursor.PutField(1, values, false, false, name.c_str());
    cursor.PutField(2, values, false, false, &amount);
  });
}

// Takes the record's keys out of every index and frees its slot.
inline void RemoveRecord(TDataCursor& cursor, int32_t number) {
  TDataTable& table = *cursor.Table();
  table.WriteLock();
  const std::vector<uint8_t> bytes = RecordBytes(cursor, number);
  ForEachIndex(cursor, [&] {
    std::vector<uint8_t> key(kMaxKeySize, 0);
    cursor.BuildKey(bytes.data(), key.data());
    BTreeDeleteKey(table.Index(), cursor.IndexCursor(), key.data());
  });
  TRecord* record = nullptr;
  table.Data().GetRecord(nullptr, number, 1, false, false, record);
  table.Data().FreeRecord(record);
  table.Data().ReleaseRecord(record);
  table.Index().DecRecordCount();
  table.FlushBuffers({.ForceData = true, .ForceIndex = true});
  table.WriteUnlock();
}

inline std::string NameOf(TDataCursor& cursor, const uint8_t* record) {
  char name[32] = {};
  bool is_null = true;
  cursor.GetField(1, record, is_null, name);
  return is_null ? std::string() : std::string(name);
}

}  // namespace testing
}  // namespace dorvik::marl
