#pragma once
// Tables built through cursors: a scratch database directory per test, a sample structure, and a
// record append done the way a cursor's write does it (write lock, buffered record, flush).

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "engine/storage/tests/test_dir.h"
#include "engine/testing/engine_test_support.h"

namespace dorvik::marl::testing {

struct FieldSpec {
  const char* name;
  uint8_t type;
  uint8_t length = 0;
  uint8_t sub_type = 0;
  const char* default_text = "";
  uint8_t char_case = 0;
};

inline std::vector<TFieldDesc> Fields(const std::vector<FieldSpec>& specs) {
  std::vector<TFieldDesc> fields;
  for (size_t i = 0; i < specs.size(); ++i) {
    TFieldDesc desc;
    desc.SetNumber(static_cast<uint16_t>(i + 1));
    desc.SetName(specs[i].name);
    desc.SetType(specs[i].type);
    desc.SetLength(specs[i].length);
    desc.SetSubType(specs[i].sub_type);
    desc.SetDefault(specs[i].default_text);
    desc.SetCharCase(specs[i].char_case);
    fields.push_back(desc);
  }
  return fields;
}

inline TIndexDescriptor Index(const std::string& name, std::vector<uint16_t> numbers,
                              bool unique = false) {
  TIndexDescriptor index;
  index.Name = name;
  index.Unique = unique;
  for (size_t i = 0; i < numbers.size() && i < 16; ++i) index.FieldNumbers[i] = numbers[i];
  return index;
}

// Id (auto-increment), Name (string 20, primary key), Amount (float, index "ByAmount"), Notes
// (memo), Created (timestamp, default CURRENT_TIMESTAMP).
inline TCreateTableParams SampleStructure() {
  TCreateTableParams params;
  params.Fields = Fields({{"Id", 6, 0, 29},
                          {"Name", 1, 20},
                          {"Amount", 7},
                          {"Notes", 3, 0, 22},
                          {"Created", 11, 0, 0, "CURRENT_TIMESTAMP"}});
  params.Indexes = {Index("", {2}), Index("ByAmount", {3})};
  params.Description = "Sample table";
  params.UserMajorVersion = 2;
  params.UserMinorVersion = 7;
  return params;
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends a record with the name (the other fields take their defaults) as a cursor's insert
// does: under the table's write lock, written at the end unless a transaction holds it back.
inline int32_t AppendRecord(TDataCursor& cursor, const char* name) {
  TDataTable& table = *cursor.Table();
  table.WriteLock();
  std::vector<uint8_t> values(cursor.GetRecordSize());
  cursor.InitRecordBuffer(values.data());
  cursor.PutField(2, values.data(), false, false, name);
  TRecord* record = nullptr;
  EXPECT_TRUE(table.Data().GetNewRecord(nullptr, record));
  record->Clear(true);
  record->SetStatus(data_format::kRecordLive);
  std::memcpy(record->Data() + data_format::kRecFirstField,
              values.data() + data_format::kRecFirstField,
              values.size() - data_format::kRecFirstField);
  const int32_t number = record->RecordNo;
  table.Data().ReleaseRecord(record);
  table.Index().IncRecordCount();
  table.FlushBuffers({.ForceData = true, .ForceIndex = true});
  table.WriteUnlock();
  return number;
}

// Writes a memo for the record straight into the BLOB file and points the record's BLOB field
// `field` at it, as the cursor's BLOB writes would leave them.
inline void StoreMemo(TDataCursor& cursor, uint16_t field, int32_t record_no,
                      const std::string& memo) {
  TDataTable& table = *cursor.Table();
  table.WriteLock();
  TBlobBuffer blob;
  blob.SetSize(int32_t(memo.size()));
  std::memcpy(blob.GetData(), memo.data(), memo.size());
  blob.Revision = table.Data().NextBlobRevision();
  blob.RecordNumber = record_no;
  blob.Write(table.Blob());
  TRecord* record = nullptr;
  ASSERT_TRUE(table.Data().GetRecord(nullptr, record_no, 1, false, false, record));
  std::vector<uint8_t> bytes(record->Data(), record->Data() + cursor.GetRecordSize());
  const uint16_t offset = cursor.GetFieldDesc(field).Offset();
  bytes[offset] = 1;
  data_format::PutI32(bytes.data() + offset + 1, blob.FirstBlock);
  data_format::PutI32(bytes.data() + offset + 5, blob.Revision);
  record->SetData(bytes.data());
  table.Data().ReleaseRecord(record);
  table.MarkChanged({.Data = true, .Blob = true});
  table.FlushBuffers({.ForceData = true, .ForceBlob = true});
  table.WriteUnlock();
}

// The names (field 2) of the cursor's records from its start, each read one cursor operation.
inline std::vector<std::string> NamesFromStart(TDataCursor& cursor) {
  std::vector<std::string> names;
  std::vector<uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    char text[32] = {};
    bool is_null = false;
    cursor.GetField(2, record.data(), is_null, text);
    names.emplace_back(text);
  }
  return names;
}

// A session and one database directory on a fresh scratch folder.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.SetPrivateDirectory(dir_.path());
    directory_ = OpenDataDirectory(session_, "Data", dir_.path());
  }
  void TearDown() override { CloseDataDirectory(session_, directory_); }

  std::string PathOf(const std::string& file) const { return dir_ / file; }

  std::unique_ptr<TDataCursor> NewCursor(const std::string& name, bool exclusive = false) {
    auto cursor = std::make_unique<TDataCursor>(directory_);
    cursor->SetTableName(name);
    cursor->SetExclusive(exclusive);
    return cursor;
  }

  void Create(const std::string& name, TCreateTableParams params = SampleStructure()) {
    auto cursor = NewCursor(name, true);
    cursor->CreateTable(params);
  }

  TestDir dir_;
  TDataSession session_;
  TDataDirectory* directory_ = nullptr;
};

}  // namespace dorvik::marl::testing
