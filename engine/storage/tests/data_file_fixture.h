#pragma once
// A stand-in for the open table a data file belongs to, table definitions built as the cursor's
// structure check fills them, and a scratch directory per test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/tables/engine_session.h"
#include "engine/testing/engine_test_support.h"

namespace dorvik::marl::testing {

class TestTable : public TDataTableLink {
 public:
  std::string TableName() const override { return "Sample"; }
  std::string DatabaseName() const override { return "Data"; }
  const TBufferLimits& BufferLimits() const override { return session.BufferLimits(); }
  bool ForceBufferFlush() const override { return session.ForceBufferFlush(); }
  bool StrictChangeDetection() const override { return session.StrictChangeDetection(); }
  std::string PrivateDirectory() const override { return session.GetPrivateDirectory(); }
  bool IsLockedByThisProcess() const override { return locked; }
  bool HasWrittenData() const override { return written; }
  void MarkWritten() override { written = true; }
  bool NoPrimaryKey() const override { return no_primary_key; }
  void SetIndexRecordCount(int32_t count) override { index_record_count = count; }
  TPageBudget* PageBudget() const override { return budget; }

  mutable TDataSession session;
  TPageBudget* budget = nullptr;  // none: a cache of its own size per index
  bool locked = false;
  bool written = false;
  bool no_primary_key = false;
  int32_t index_record_count = -1;
};

struct FieldDef {
  const char* name;
  uint8_t type;
  uint8_t length = 0;
  uint8_t sub_type = 0;
};

// Descriptors numbered in order with physical sizes and record offsets filled in.
inline std::vector<TFieldDesc> MakeFields(const std::vector<FieldDef>& defs) {
  std::vector<TFieldDesc> fields;
  int offset = data_format::kRecFirstField;
  for (size_t i = 0; i < defs.size(); ++i) {
    TFieldDesc field;
    field.SetNumber(static_cast<uint16_t>(i + 1));
    field.SetName(defs[i].name);
    field.SetType(defs[i].type);
    field.SetLength(defs[i].length);
    field.SetSubType(defs[i].sub_type);
    SetFieldPhysicalSize(field);
    if (field.IsAutoInc()) {
      field.SetOffset(data_format::kRecId);
    } else {
      field.SetOffset(static_cast<uint16_t>(offset));
      offset += field.PhysicalSize() + 1;
    }
    fields.push_back(field);
  }
  return fields;
}

// A fresh directory under DORVIK_TEST_TMP, ending in "/".
inline std::string ScratchDirectory() {
  static std::atomic<int> counter{0};
  const char* root = std::getenv("DORVIK_TEST_TMP");
  std::filesystem::path base = root && *root ? root : std::filesystem::temp_directory_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("data-file-") + (info ? info->name() : "x") + "-" +
                     std::to_string(::getpid()) + "-" + std::to_string(counter++);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  std::filesystem::path dir = base / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Removes its scratch directory at the end of the test.
struct ScratchOwner {
  ScratchOwner() : path(ScratchDirectory()) {}
  ~ScratchOwner() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchOwner(const ScratchOwner&) = delete;
  ScratchOwner& operator=(const ScratchOwner&) = delete;
  std::string path;
};

// A data file of a table "Sample" in its own scratch directory.
struct SampleTable {
  SampleTable() : directory(scratch.path) {
    link.session.SetPrivateDirectory(directory);
    file.FileName = Path();
  }
  std::string Path() const { return directory + "Sample.DAT"; }

  // Creates the file and writes its header and descriptors, as the table's first flush does.
  void Create(const std::vector<TFieldDesc>& fields, TDataTableInfo info = {}) {
    info.Fields = fields;
    file.CreateTable(info);
    file.WriteHeader(false);
    file.WriteFieldDefs();
  }

  // Closes the file and opens it again shared (a created file is held exclusively).
  void Reopen() {
    file.Close();
    file.Open();
  }

  // Appends or reuses a slot for a new record with a new id; `fill` writes its field bytes.
  template <typename Fill>
  int32_t Insert(Fill&& fill) {
    TRecord* record = nullptr;
    EXPECT_TRUE(file.GetNewRecord(nullptr, record));
    record->Clear(true);
    record->SetStatus(data_format::kRecordLive);
    fill(record->Data());
    const int32_t number = record->RecordNo;
    file.ReleaseRecord(record);
    return number;
  }

  // Writes everything buffered, as the table's flush does.
  void Flush() {
    file.WriteRecords();
    file.WriteHeader(false);
    file.WriteFieldDefs();
  }

  ScratchOwner scratch;  // first, so the directory goes after the file has closed
  std::string directory;
  TestTable link;
  TDataFile file{&link};
};

}  // namespace dorvik::marl::testing
