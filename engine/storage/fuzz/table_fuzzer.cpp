// libFuzzer target: a table made of raw bytes. The input holds the three files of one table:
// two little-endian 32-bit lengths (data file, index file), then the data file, the index file
// and, taking the rest, the BLOB file. The table is opened and read (records and memos), verified,
// repaired and read again. Engine errors are expected answers; anything else (a crash, a
// sanitizer report, another exception, a hang) is a fault.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/engine_errors.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "engine/storage/tables/table_verify.h"

namespace {

using namespace dorvik::marl;

std::string& Folder() {
  static std::string folder = [] {
    const char* root = std::getenv("TMPDIR");
    std::string pattern = std::string(root != nullptr ? root : "/tmp") + "/marl-table-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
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
  const std::string& folder = Folder();
  WriteFile(folder + "/Fuzz.DAT", files, data_size);
  WriteFile(folder + "/Fuzz.IDX", files + data_size, index_size);
  WriteFile(folder + "/Fuzz.BLB", files + data_size + index_size,
            size - 8 - data_size - index_size);

  TDataSession session;
  session.SetPrivateDirectory(folder);
  TDataDirectory* directory = OpenDataDirectory(session, "Data", folder);
  const bool readable = Attempt([&] { ReadAll(directory, false); });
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
  (void)readable;
  Attempt([&] { CloseDataDirectory(session, directory); });
  return 0;
}
