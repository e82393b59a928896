// libFuzzer target: a table made of raw bytes. The input holds the three files of one table:
// two little-endian 32-bit lengths (data file, index file), then the data file, the index file
// and, taking the rest, the BLOB file. The table is opened and read (records and memos), verified,
// repaired and read again, and a row is appended without a flush. Engine errors are expected
// answers; anything else (a crash, a sanitizer report, another exception, a hang) is a fault.
//
// Each input runs in folders of its own, made for it and removed after it: nothing an input
// leaves (a journal a close keeps, a commit marker) meets another, so every finding reproduces
// from its input alone. The journal the run leaves (the append's record, which the close keeps)
// is then met on purpose: put beside the input's files as they were before the run (a restored
// backup), or beside those files with the table's identity changed (another table's files), the
// table goes through the same steps again. An open that refuses the journal as written for other
// files must leave the files as they were and keep the journal aside whole.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/maintenance/table_verify.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "platform/os/testing/scratch_folder.h"

namespace {

using namespace dorvik::marl;

using dorvik::testing::ScratchFolder;

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, bytes.data(), bytes.size());
}

// The file's bytes; empty when it is missing.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t ReadLength(const uint8_t* data) {
  return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
         uint32_t(data[3]) << 24;
}

template <typename Step>
bool Attempt(Step step) {
  try {
    step();
    return true;
  } catch (const EMarlEngineError&) {
    return false;
  }
}

// Reads up to 200 records with their BLOBs in the cursor's order.
void ReadAll(TDataDirectory* directory, bool natural_order) {
  TDataCursor cursor(directory);
  cursor.SetTableName("Fuzz");
  cursor.SetNaturalOrder(natural_order);
  cursor.Open();
  std::vector<uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  for (int i = 0; i < 200 && cursor.GetNextRecord(record.data()) == 0; ++i) {
    for (int field = 1; field <= cursor.GetFieldCount(); ++field) {
      const TFieldDesc& desc = cursor.GetFieldDesc(field);
      std::vector<uint8_t> value(size_t(desc.Length()) + 64);
      bool is_null = false;
      int32_t size = 0;
      if (cursor.OpenBlob(field, record.data(), false, size, false, false, 1) == 0) {
        std::vector<uint8_t> blob(size_t(std::clamp(size, 1, 1 << 20)));
        int32_t count = 0;
        cursor.GetBlob(field, record.data(), false, count, int32_t(blob.size()), blob.data(), 0);
        cursor.FreeBlob(field, record.data(), false);
      } else {
        Attempt([&] { cursor.GetField(field, record.data(), is_null, value.data()); });
      }
    }
  }
  cursor.GetRecordCount();
  cursor.Close();
}

// Whether opening the table of `folder` refused its journal as written for other files.
bool OpenRefusesJournal(const std::string& folder) {
  TDataSession session;
  session.SetPrivateDirectory(folder);
  TDataDirectory* directory = OpenDataDirectory(session, "Data", folder);
  bool refused = false;
  try {
    TDataCursor cursor(directory);
    cursor.SetTableName("Fuzz");
    cursor.Open();
    cursor.Close();
  } catch (const EMarlEngineError& error) {
    refused = error.ErrorCode == MARL_FOREIGNJOURNAL;
  }
  Attempt([&] { CloseDataDirectory(session, directory); });
  return refused;
}

// A row appended without a flush: the table's close keeps the commit's record, never synced,
// in the journal.
void AppendRow(TDataDirectory* directory) {
  TDataCursor cursor(directory);
  cursor.SetTableName("Fuzz");
  cursor.Open();
  std::vector<uint8_t> record(cursor.GetRecordSize());
  cursor.ClearRecordBuffer(record.data());
  cursor.AppendRecord(record.data(), false);
  cursor.Close();
}

// The table of `folder` opened and read, verified and, when not clean, repaired and read again;
// then a row is appended.
void Exercise(const std::string& folder) {
  TDataSession session;
  session.SetPrivateDirectory(folder);
  TDataDirectory* directory = OpenDataDirectory(session, "Data", folder);
  Attempt([&] { ReadAll(directory, false); });
  Attempt([&] { ReadAll(directory, true); });
  // Whether the repair said of a finding that it cannot be fixed.
  bool unfixable = false;
  auto verify = [&](bool verify_only) {
    TDataCursor cursor(directory);
    cursor.SetTableName("Fuzz");
    cursor.SetExclusive(true);
    cursor.SetLogHandler([&](TDataCursor&, const std::string& line) {
      if (!verify_only && line.find("cannot be fixed") != std::string::npos) unfixable = true;
    });
    return VerifyRepairTable(cursor, verify_only, false, false);
  };
  bool clean = false;
  if (Attempt([&] { clean = verify(true); }) && !clean) {
    // A repair that reported no finding as unfixable must leave a table that verifies clean
    // (checked with MARL_FUZZ_STRICT_REPAIR set), and a repaired table must read.
    if (Attempt([&] { verify(false); })) {
      bool repaired_clean = false;
      if (Attempt([&] { repaired_clean = verify(true); }) && !repaired_clean && !unfixable &&
          std::getenv("MARL_FUZZ_STRICT_REPAIR") != nullptr) {
        std::abort();
      }
      Attempt([&] { ReadAll(directory, false); });
    }
  }
  Attempt([&] { AppendRow(directory); });
  Attempt([&] { CloseDataDirectory(session, directory); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One process holds every lock here, through one table object: a lock not had at once is one
  // this process left held (a failed step that kept its lock), which no wait ends. It is a
  // finding, reported where it is met, rather than a wait the time limit reports without the
  // holder, or the engine's lock error, which the steps take for an answer.
  static const ScopedLockRetry kLockWaitsAreFindings(
      {.tries = 2, .pause = std::chrono::milliseconds(0)}, [](std::chrono::milliseconds) {
        std::fputs("table fuzzer: a lock this process holds was waited for\n", stderr);
        std::abort();
      });
  if (size < 8) return 0;
  const size_t data_size = std::min<size_t>(ReadLength(data), size - 8);
  const size_t index_size = std::min<size_t>(ReadLength(data + 4), size - 8 - data_size);
  const uint8_t* files = data + 8;
  const std::vector<uint8_t> data_file(files, files + data_size);
  const std::vector<uint8_t> index_file(files + data_size, files + data_size + index_size);
  const std::vector<uint8_t> blob_file(files + data_size + index_size, data + size);

  std::vector<uint8_t> journal;
  {
    ScratchFolder folder("marl-table-fuzz");
    WriteFile(folder / "Fuzz.DAT", data_file);
    WriteFile(folder / "Fuzz.IDX", index_file);
    WriteFile(folder / "Fuzz.BLB", blob_file);
    Exercise(folder.Path());
    journal = ReadFile(folder / "Fuzz.JNL");
  }
  if (journal.empty()) return 0;

  // The stale journal: the input's last byte chooses the files it meets.
  ScratchFolder folder("marl-table-fuzz");
  std::vector<uint8_t> other_data = data_file;
  const bool other_table = (data[size - 1] & 1) != 0;
  if (other_table && other_data.size() >= size_t(data_format::kHeaderSize)) {
    for (int i = 0; i < data_format::kHdrIdentitySize; ++i) {
      other_data[size_t(data_format::kHdrIdentity + i)] ^= 0xA5;
    }
  }
  WriteFile(folder / "Fuzz.DAT", other_data);
  WriteFile(folder / "Fuzz.IDX", index_file);
  WriteFile(folder / "Fuzz.BLB", blob_file);
  WriteFile(folder / "Fuzz.JNL", journal);
  // A journal the open refuses leaves the files as they were and is kept aside, whole.
  if (OpenRefusesJournal(folder.Path()) &&
      (ReadFile(folder / "Fuzz.DAT") != other_data || ReadFile(folder / "Fuzz.IDX") != index_file ||
       ReadFile(folder / "Fuzz.BLB") != blob_file || std::filesystem::exists(folder / "Fuzz.JNL") ||
       ReadFile(folder / "Fuzz.JNL.refused") != journal)) {
    std::fputs("table fuzzer: a refused journal changed the files or was not kept\n", stderr);
    std::abort();
  }
  Exercise(folder.Path());
  return 0;
}
