// Verification and repair of a table: the three file headers, every record with its keys and BLOB
// chains, and, when anything does not match, a rebuild of every index from the records.

#include "engine/storage/table_verify.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/value_convert.h"
#include "engine/storage/btree.h"
#include "engine/storage/engine_errors.h"
#include "engine/storage/engine_utils.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/table_scramble.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"

namespace dorvik::marl {

namespace {

using data_format::kRecId;
using data_format::kRecordLive;

// A BLOB field in a record: not-null byte, first block, revision.
constexpr int kBlobFirstBlock = 1;
constexpr int kBlobRevisionAt = 5;
constexpr int kBlobFieldBytes = 9;

std::string UpperTrim(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  std::string out(text.substr(first, last - first));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool ValidNameStart(const std::string& upper) {
  if (upper.empty()) return false;
  const auto c = static_cast<unsigned char>(upper[0]);
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 128 && c <= 254);
}

std::string NowText() { return DateTimeToStr(Now()); }

struct TBlobFieldInfo {
  int offset;
};

std::vector<TBlobFieldInfo> BlobFieldsOf(const TDataFile& data) {
  std::vector<TBlobFieldInfo> out;
  for (int i = 1; i <= data.FieldCount(); ++i) {
    const TFieldDesc field = data.GetFieldDesc(i);
    // A descriptor whose slot lies outside the record (a damaged header) has no BLOB to check.
    if (field.Type() == field_type::kBlob && field.Offset() >= data_format::kRecFirstField &&
        field.Offset() + kBlobFieldBytes <= data.RecordSize()) {
      out.push_back({field.Offset()});
    }
  }
  return out;
}

// The indexes whose keys a record must have: the primary index when the table has one, then the
// secondaries.
std::vector<int> KeyedSlots(TIndexFile& index) {
  std::vector<int> slots;
  if (!index.GetNoPrimaryKey()) slots.push_back(kPrimarySlot);
  for (int s = 1; s <= index.GetIndexCount(); ++s) slots.push_back(s);
  return slots;
}

// True when the index holds `key` for this record number.
bool HoldsKey(TIndexFile& index, TIndexKeys& keys, const uint8_t* key, int32_t record_no) {
  const TKeyLocation at = BTreeFindKey(index, keys, key, false);
  return at.Found && at.Record == record_no;
}

}  // namespace

TStepProgress::TStepProgress(TDataCursor& cursor, std::string step, bool report_start)
    : cursor_(cursor),
      step_(std::move(step)),
      interval_(std::max<int>(1, cursor.GetProgressInterval())) {
  if (report_start) cursor_.DoSteppedProgress(step_, 0);
}

void TStepProgress::At(int64_t number, int64_t count) {
  if (count <= 0) return;
  const int percent = static_cast<int>(std::lround(double(number) / double(count) * 100.0));
  if (percent >= last_ + interval_) {
    last_ = percent;
    cursor_.DoSteppedProgress(step_, percent);
  }
}

void TStepProgress::Finish() {
  if (last_ != 100) cursor_.DoSteppedProgress(step_, 100);
  last_ = 100;
}

// ---- Index header ----

bool VerifyRepairIndexHeader(TDataCursor& cursor, bool verify_only) {
  TDataTable& table = *cursor.Table();
  TIndexFile& index = table.Index();
  const TDataFile& data = table.Data();
  bool sound = true;
  const std::string fixed = verify_only ? "" : ", error fixed";
  auto report = [&](const std::string& line) {
    sound = false;
    cursor.DoLog(line);
  };
  const int32_t page_count = index.GetPageCount();
  auto page_ok = [&](int32_t n) { return n >= 0 && n <= page_count; };
  std::vector<int> remove;
  std::set<std::string> names;
  const int count = std::min(index.GetIndexCount(), kMaxSecondaryIndexes);
  if (count != index.GetIndexCount()) {
    report("Invalid key field count of " + std::to_string(index.GetIndexCount()) +
           " for index header" + fixed);
    if (!verify_only) index.SetIndexCount(count);
  }

  auto check_fields = [&](TIndexDescriptor& d, bool text, int& sum, int& counted) {
    sum = 0;
    counted = 0;
    for (int i = 0; i < kMaxKeyFields;) {
      const uint16_t n = d.FieldNumbers[i];
      bool bad = false;
      TFieldDesc field;
      if (n == 0) {
        for (int j = i + 1; j < kMaxKeyFields && !bad; ++j) bad = d.FieldNumbers[j] != 0;
        if (!bad) break;
      } else {
        bad = data.GetFieldDescByNumber(n, field) == 0 ||
              (!text && field.Type() == field_type::kBlob);
      }
      if (bad) {
        report("Invalid field number " + std::to_string(n) + " in index " + d.Name +
               (verify_only ? "" : ", error fixed and field removed from index"));
        if (verify_only) {
          ++i;
          continue;
        }
        std::copy(d.FieldNumbers + i + 1, d.FieldNumbers + kMaxKeyFields, d.FieldNumbers + i);
        std::copy(d.FieldDescending + i + 1, d.FieldDescending + kMaxKeyFields,
                  d.FieldDescending + i);
        d.FieldNumbers[kMaxKeyFields - 1] = 0;
        d.FieldDescending[kMaxKeyFields - 1] = 0;
        continue;
      }
      sum += GetKeyDataSize(field) + 1;
      ++counted;
      ++i;
    }
  };
  auto check_pages = [&](TIndexDescriptor& d) {
    if (!page_ok(d.RootPage)) {
      report("Invalid root page pointer for index " + d.Name + fixed);
      if (!verify_only) d.RootPage = 0;
    }
    if (!page_ok(d.FreePage)) {
      report("Invalid free page pointer for index " + d.Name + fixed);
      if (!verify_only) d.FreePage = 0;
    }
    if (!page_ok(d.ParamPage)) {
      report("Invalid data root page pointer for index " + d.Name + fixed);
      if (!verify_only) d.ParamPage = 0;
    }
  };
  // Descriptors are written back whole: SetDescriptor would drop the page numbers.
  std::vector<TIndexDescriptor> changed_descs(kIndexSlots);
  std::vector<bool> changed(kIndexSlots, false);

  for (int s = 0; s <= count; ++s) {
    TIndexDescriptor d = index.GetDescriptor(s);
    const TIndexDescriptor before = d;
    if (s == kPrimarySlot) {
      if (!verify_only && (!d.Name.empty() || !d.Unique)) {
        d.Name.clear();
        d.Unique = true;
      }
    } else {
      const std::string upper = UpperTrim(d.Name);
      // A repaired name must also differ from every name before it (two blank names both
      // became "_", which the next verification reported as duplicates).
      auto repaired_name = [&] {
        std::string name = ("_" + d.Name).substr(0, kDescNameMax);
        for (int n = 1; names.count(UpperTrim(name)) != 0; ++n) {
          name = ("_" + std::to_string(n) + "_" + d.Name).substr(0, kDescNameMax);
        }
        return name;
      };
      if (!ValidNameStart(upper)) {
        report("Invalid index name for index " + d.Name + fixed);
        if (!verify_only) d.Name = repaired_name();
      } else if (names.count(upper) != 0) {
        report("Duplicate index name for index " + d.Name + fixed);
        if (!verify_only) d.Name = repaired_name();
      }
      names.insert(UpperTrim(d.Name));
    }
    int sum = 0;
    int counted = 0;
    check_fields(d, false, sum, counted);
    const bool no_primary = index.GetNoPrimaryKey();
    if (s == kPrimarySlot && counted > 0 && no_primary) {
      report("Invalid internal primary index flag in header" + fixed);
      if (!verify_only) index.SetNoPrimaryKey(false);
    }
    bool removed = false;
    if (sum > kMaxKeyFieldBytes || (sum == 0 && s != kPrimarySlot)) {
      report("Invalid key size of " + std::to_string(sum) + " for index " + d.Name +
             (verify_only ? "" : ", error fixed and index removed"));
      removed = true;
      if (!verify_only) remove.push_back(s);
    } else if (s == kPrimarySlot && sum == 0 && !index.GetNoPrimaryKey()) {
      report("Invalid internal primary index flag in header" + fixed);
      if (!verify_only) {
        index.SetNoPrimaryKey(true);
        d = index.GetDescriptor(kPrimarySlot);
      }
    }
    if (!removed && !(s == kPrimarySlot && index.GetNoPrimaryKey() && sum == 0)) {
      const bool plain_primary = s == kPrimarySlot && index.GetNoPrimaryKey();
      const int expected = sum + ((!d.Unique && !plain_primary) ? kRecordIdSize : 0);
      if (d.KeySize != expected) {
        report("Invalid key size of " + std::to_string(d.KeySize) + " for index " + d.Name + fixed);
        if (!verify_only) d.KeySize = static_cast<uint16_t>(expected);
      }
      if (d.FieldCount != counted) {
        report("Invalid key field count of " + std::to_string(d.FieldCount) + " for index " +
               d.Name + fixed);
        if (!verify_only) d.FieldCount = static_cast<uint8_t>(counted);
      }
    }
    check_pages(d);
    if (!verify_only) {
      uint8_t a[kDescriptorSize];
      uint8_t b[kDescriptorSize];
      d.Encode(a);
      before.Encode(b);
      if (std::memcmp(a, b, kDescriptorSize) != 0) {
        changed_descs[size_t(s)] = d;
        changed[size_t(s)] = true;
      }
    }
  }
  // The two internal indexes have keys of fixed sizes; their descriptors are rewritten below.
  const uint16_t deleted_size = index.GetDescriptor(kSysDeletedSlot).KeySize;
  if (deleted_size != kSysDeletedKeySize) {
    report("Invalid key size of " + std::to_string(deleted_size) + " for index " + kSysDeletedName +
           fixed);
  }
  // The text index.
  {
    TIndexDescriptor d = index.GetDescriptor(kSysTextSlot);
    if (d.KeySize != kSysTextKeySize) {
      report("Invalid key size of " + std::to_string(d.KeySize) + " for index " + kSysTextName +
             fixed);
    }
    int sum = 0;
    int counted = 0;
    check_fields(d, true, sum, counted);
    if (d.FieldCount != counted) {
      report("Invalid key field count of " + std::to_string(d.FieldCount) + " for index " + d.Name +
             fixed);
      if (!verify_only) d.FieldCount = static_cast<uint8_t>(counted);
    }
    check_pages(d);
    if (!verify_only) {
      d.Name = kSysTextName;
      d.KeySize = kSysTextKeySize;
      // Pages already written stay readable only under the compression they were written with.
      if (d.RootPage == 0) d.Compression = kCompressFull;
      changed_descs[kSysTextSlot] = d;
      changed[kSysTextSlot] = true;
    }
  }
  if (verify_only) return sound;

  // Whole descriptors go back through the raw header image: the descriptor setters keep the old
  // page numbers, which are what a repair may have to clear.
  for (int s = 0; s < kIndexSlots; ++s) {
    if (!changed[size_t(s)]) continue;
    const int32_t root = changed_descs[size_t(s)].RootPage;
    const int32_t free_page = changed_descs[size_t(s)].FreePage;
    const int32_t param = changed_descs[size_t(s)].ParamPage;
    index.SetDescriptor(s, changed_descs[size_t(s)]);
    index.SetRootPage(s, root);
    index.SetFreePage(s, free_page);
    index.SetParamPage(s, param);
  }
  for (auto it = remove.rbegin(); it != remove.rend(); ++it) {
    if (*it == kPrimarySlot) {
      index.SetNoPrimaryKey(true);
      continue;
    }
    index.SetRootPage(*it, 0);
    index.DeleteIndex(*it, true);
  }
  // The record index keeps its flags; only what defines its keys is rewritten.
  TIndexDescriptor deleted = index.GetDescriptor(kSysDeletedSlot);
  deleted.Name = kSysDeletedName;
  deleted.KeySize = kSysDeletedKeySize;
  deleted.Compression = kCompressNone;
  deleted.FieldCount = 0;
  std::fill(std::begin(deleted.FieldNumbers), std::end(deleted.FieldNumbers), uint16_t{0});
  const int32_t deleted_root = deleted.RootPage;
  const int32_t deleted_free = deleted.FreePage;
  index.SetDescriptor(kSysDeletedSlot, deleted);
  index.SetRootPage(kSysDeletedSlot, page_ok(deleted_root) ? deleted_root : 0);
  index.SetFreePage(kSysDeletedSlot, page_ok(deleted_free) ? deleted_free : 0);
  index.MarkHeaderChanged();
  return sound;
}

// ---- BLOB header ----

bool VerifyRepairBlobHeader(TDataCursor& cursor, bool verify_only) {
  TDataTable& table = *cursor.Table();
  TBlobFile& blob = table.Blob();
  bool sound = true;
  const std::string fixed = verify_only ? "" : ", error fixed";
  auto report = [&](const std::string& line) {
    sound = false;
    cursor.DoLog(line);
  };
  const int64_t block_size = blob.BlockSize();
  int64_t size = blob.GetSize();
  if (size > kBlobHeaderSize && (size - kBlobHeaderSize) % block_size != 0) {
    report("BLOB blocks not aligned on even block size boundaries" + fixed);
    if (!verify_only) {
      blob.Enter();
      try {
        blob.Seek(2, -((size - kBlobHeaderSize) % block_size));
        blob.Write(nullptr, 0);
      } catch (...) {
        blob.Leave();
        throw;
      }
      blob.Leave();
      if (table.Session().ForceBufferFlush()) blob.Flush();
      size = blob.GetSize();
    }
  }
  const int64_t blocks = size > kBlobHeaderSize ? (size - kBlobHeaderSize) / block_size : 0;
  const int32_t expected_next = static_cast<int32_t>(std::min<int64_t>(blocks + 1, INT32_MAX));
  if (blob.NextBlockNumber() != expected_next) {
    report("Physical BLOB block count not correct" + fixed);
    if (!verify_only) {
      // The next block number has no setter of its own: it is patched into the stored header,
      // which is then read back.
      blob.WriteHeader(true);
      uint8_t disk[kBlobHeaderSize];
      blob.Enter();
      try {
        blob.Seek(0, 0);
        blob.Read(disk, kBlobHeaderSize);
        const TScrambleSeeds seeds = GetScrambleSeeds();
        if (blob.Encrypted())
          UnscrambleBuffer(disk, kBlobHeaderSize, seeds.record_a, seeds.record_b);
        PutLE32(disk + kBlobHdrNextBlock, static_cast<uint32_t>(expected_next));
        if (blob.Encrypted()) ScrambleBuffer(disk, kBlobHeaderSize, seeds.record_a, seeds.record_b);
        blob.Seek(0, 0);
        blob.Write(disk, kBlobHeaderSize);
      } catch (...) {
        blob.Leave();
        throw;
      }
      blob.Leave();
      blob.ReleaseAllBlocks();
      blob.ReadHeader();
    }
  }
  const int32_t first_free = blob.FirstFreeBlock();
  if ((first_free != 0 && blob.NextBlockNumber() <= 1) || first_free < 0 ||
      first_free > blob.GetBlockCount()) {
    report("Invalid free BLOB block pointer in header" + fixed);
    if (!verify_only) blob.SetFreeBlock(0);
  }
  if (!verify_only) blob.MarkHeaderChanged();
  return sound;
}

// ---- One BLOB chain ----

bool VerifyRepairBlobChain(TDataCursor& cursor, bool verify_only, bool fix_revisions,
                           int32_t record_no, int32_t revision, int32_t& first_block,
                           std::vector<bool>* used) {
  if (first_block == 0) return true;
  TBlobFile& blob = cursor.Table()->Blob();
  bool sound = true;
  const std::string suffix =
      std::to_string(record_no) + (verify_only ? std::string() : std::string(", error fixed"));
  auto report = [&](const std::string& text) {
    sound = false;
    cursor.DoLog(text + suffix);
  };
  const int32_t count = blob.GetBlockCount();
  if (first_block < 1 || first_block > count) {
    report("Invalid BLOB offset in BLOB file for physical record # ");
    if (!verify_only) first_block = 0;
    return false;
  }
  TBlock* first = nullptr;
  blob.GetBlock(nullptr, first_block, first, 1, false);
  struct Pinned {
    TBlobFile& file;
    TBlock*& block;
    ~Pinned() {
      if (block != nullptr) file.ReleaseBlock(block);
    }
  } hold_first{blob, first};
  if (first->Revision != revision) {
    if (fix_revisions && !verify_only) {
      first->SetRevision(revision);
    } else {
      report("Invalid BLOB offset in BLOB file for physical record # ");
      if (!verify_only) first_block = 0;
      return false;
    }
  }
  if (!verify_only && first->PrevBlock != 0) first->SetPrevBlock(0);
  if (first->TotalSize <= 0) {
    report("BLOB size mismatch in BLOB file for physical record # ");
    if (!verify_only) first_block = 0;
    return false;
  }
  const int32_t data_size = blob.GetDataSize();
  int64_t remaining = first->TotalSize;
  int64_t sum = 0;
  std::set<int32_t> met{first->Number};
  // The blocks the chain keeps (up to a cut) are in use, whatever else the walk finds.
  struct TMarkUsed {
    std::set<int32_t>& met;
    std::vector<bool>* used;
    ~TMarkUsed() {
      if (used == nullptr) return;
      for (const int32_t block : met) {
        if (block > 0 && size_t(block) < used->size()) (*used)[size_t(block)] = true;
      }
    }
  } mark_used{met, used};
  TBlock* current = first;
  // The block after the first that `current` stands on, and the one being read after it: both
  // pinned until the chain moves on, and given back should a damaged block raise on the way.
  TBlock* held = nullptr;
  Pinned hold_held{blob, held};
  TBlock* following = nullptr;
  Pinned hold_following{blob, following};
  auto cut = [&](const std::string& text) {
    report(text);
    if (!verify_only) current->SetNextBlock(0);
  };
  while (true) {
    sum += current->BytesUsed;
    if (current->NextBlock == 0) break;
    if (current->BytesUsed != std::min<int64_t>(data_size, remaining)) {
      cut("Invalid block size in BLOB file for physical record # ");
      break;
    }
    remaining -= current->BytesUsed;
    const int32_t next = current->NextBlock;
    if (next < 1 || next > count) {
      cut("Invalid intra-block pointer in BLOB file for physical record # ");
      break;
    }
    if (!met.insert(next).second) {
      cut("Recursive intra-block pointer in BLOB file for physical record # ");
      break;
    }
    blob.GetBlock(nullptr, next, following, 1, false);
    if (following->Revision != revision) {
      if (fix_revisions && !verify_only) {
        following->SetRevision(revision);
      } else {
        blob.ReleaseBlock(following);
        following = nullptr;
        cut("Invalid intra-block pointer in BLOB file for physical record # ");
        break;
      }
    }
    if (!verify_only && following->PrevBlock != current->Number) {
      following->SetPrevBlock(current->Number);
    }
    if (held != nullptr) blob.ReleaseBlock(held);
    held = following;
    following = nullptr;
    current = held;
  }
  if (held != nullptr) {
    blob.ReleaseBlock(held);
    held = nullptr;
  }
  if (sum != first->TotalSize) {
    report("BLOB size mismatch in BLOB file for physical record # ");
    if (!verify_only) first->SetTotalSize(static_cast<int32_t>(sum));
  }
  return sound;
}

bool VerifyRepairFreeBlocks(TDataCursor& cursor, bool verify_only, const std::vector<bool>& used,
                            bool used_complete) {
  TBlobFile& blob = cursor.Table()->Blob();
  const int32_t count = blob.GetBlockCount();
  if (count <= 0 || used.size() != size_t(count) + 1) return true;
  const std::string fixed = verify_only ? "" : ", error fixed";
  std::vector<bool> free(size_t(count) + 1, false);
  bool chain_sound = true;
  for (int32_t next = blob.FirstFreeBlock(); next != 0;) {
    if (next < 1 || next > count || free[size_t(next)] || used[size_t(next)]) {
      chain_sound = false;
      break;
    }
    free[size_t(next)] = true;
    TBlock* block = nullptr;
    try {
      blob.GetBlock(nullptr, next, block, 1, false);
    } catch (const EMarlEngineError&) {
      chain_sound = false;
      break;
    }
    next = block->NextBlock;
    blob.ReleaseBlock(block);
  }
  int64_t leaked = 0;
  for (int32_t n = 1; used_complete && n <= count; ++n) {
    if (!used[size_t(n)] && !free[size_t(n)]) ++leaked;
  }
  if (!chain_sound) cursor.DoLog("Invalid free block chain in BLOB file" + fixed);
  if (chain_sound && leaked > 0) {
    cursor.DoLog(std::to_string(leaked) + " BLOB blocks neither in use nor free in BLOB file" +
                 fixed);
  }
  if (chain_sound && leaked == 0) return true;
  if (!verify_only) {
    blob.SetFreeBlock(0);
    // Without every record's chains known, a block may only be freed when known free: the bad
    // chain is dropped (its blocks wait for the next repair) rather than laid through blocks a
    // record may still use.
    if (used_complete) {
      // The free chain is laid anew through every block no record uses, lowest number first.
      for (int32_t n = count; n >= 1; --n) {
        if (used[size_t(n)]) continue;
        TBlock* block = nullptr;
        blob.GetBlock(nullptr, n, block, 1, false);
        blob.FreeBlock(block);
        blob.ReleaseBlock(block);
      }
    }
  }
  return false;
}

// ---- The three headers ----

TDataCursor::TFileCheckResults TDataCursor::VerifyRepairFiles(bool verify_only) {
  if (!open_) Raise(MARL_NOTINITIALIZED);
  TFileCheckResults results;
  results.Data = table_->Data().VerifyRepairHeader(
      [this](const std::string& line) { DoLog(line); }, verify_only,
      [](std::string_view text, uint8_t type) { return IsValidSqlValue(text, type); },
      &results.DataLayout);
  results.Index = VerifyRepairIndexHeader(*this, verify_only);
  if (table_->HasBlobFields() && table_->Blob().Opened()) {
    results.Blob = VerifyRepairBlobHeader(*this, verify_only);
  }
  return results;
}

// ---- The whole table ----

namespace {
void RebuildIndexesForRepair(TDataCursor& cursor, bool force_rebuild, int32_t physical);
void FreeRecordBlobsForRepair(TDataCursor& cursor, uint8_t* record);
}  // namespace

bool VerifyRepairTable(TDataCursor& cursor, bool verify_only, bool fix_revisions,
                       bool force_rebuild) {
  cursor.CheckClosed();
  cursor.CheckExclusive();
  if (!verify_only) cursor.CheckWritable();
  // Remote tables are verified by their server.
  if (cursor.IsRemote()) {
    return cursor.RemoteVerifyRepairTable(verify_only, fix_revisions, force_rebuild, true, true);
  }
  cursor.SetVerify(true);
  struct TVerifyScope {
    TDataCursor& cursor;
    bool closed = false;
    // The close writes what the run left in the buffers (the text-index parameters): a run that
    // got this far fails with it.
    void Close() {
      closed = true;
      cursor.SetVerify(false);
      cursor.Close(true);
    }
    ~TVerifyScope() {
      if (closed) return;
      try {
        cursor.Close(true);
      } catch (...) {
        // The run's own error is the one reported.
      }
      cursor.SetVerify(false);
    }
  } scope{cursor};
  cursor.Open();
  const std::string what = verify_only ? "Verification" : "Repair";
  const std::string doing = verify_only ? "Verifying" : "Repairing";
  const std::string fixed = verify_only ? "" : ", error fixed";

  cursor.DoLog(what + " of table " + cursor.TableName() + " " + "started at " + NowText());
  bool result = true;
  // A repair makes a missing BLOB file again, empty: every record that pointed into it is then
  // reported below with its BLOB offset, the memos and BLOBs it lost. A verification leaves the
  // BLOB fields unchecked.
  if (cursor.Table()->BlobMissing()) {
    result = false;
    cursor.DoLog(verify_only ? "BLOB file missing"
                             : "BLOB file missing, error fixed, its memos and BLOBs are lost");
    if (!verify_only) cursor.Table()->RecreateBlobFile();
  }
  const bool has_blobs = cursor.Table()->HasBlobFields() && cursor.Table()->Blob().Opened();

  // 1. Headers.
  cursor.DoSteppedProgress(doing + " headers", 0);
  const TDataCursor::TFileCheckResults headers = cursor.VerifyRepairFiles(verify_only);
  const bool data_sound = headers.Data;
  bool indexes_sound = headers.Index;
  if (!headers.Data || !headers.Index || !headers.Blob) result = false;
  if (!verify_only) {
    // The repaired headers are written and the table opened again, so that the cursor works with
    // the repaired field descriptors and index definitions.
    cursor.Table()->MarkChanged(true, true, has_blobs);
    cursor.Table()->FlushBuffers({.ForceData = true, .ForceBlob = has_blobs, .ForceIndex = true});
    cursor.Close(true);
    cursor.Open();
    // The table object may be a new one at the old address: the cursor's cached index layouts
    // are dropped so they are built from the repaired header.
    cursor.SetSecondaryIndexCount(cursor.Table()->Index().GetIndexCount());
  }
  // A verification leaves a damaged data header as it is. Descriptors that do not say where the
  // fields lie cannot build keys to judge the indexes by, nor can records counted wrongly be
  // compared with the index's count: the indexes are then not judged (the header's own lines
  // already fail the run), where a repair mends the header first and judges them after.
  bool judge_indexes = !verify_only || headers.DataLayout;
  if (!judge_indexes) indexes_sound = false;
  TDataTable& table = *cursor.Table();
  TDataFile& data = table.Data();
  TIndexFile& index = table.Index();
  table.WriteLock();
  struct TUnlock {
    TDataTable* table;
    void Release() {
      TDataTable* held = std::exchange(table, nullptr);
      held->WriteUnlock();
    }
    ~TUnlock() {
      try {
        if (table != nullptr) table->WriteUnlock();
      } catch (...) {
      }
    }
  } unlock{&table};

  // 2. Text-index parameters.
  try {
    cursor.LoadTextIndexParams();
  } catch (const EMarlEngineError&) {
    result = false;
    if (verify_only) {
      cursor.DoLog("Invalid or corrupt text indexing parameters in index");
    } else {
      cursor.DoLog("Invalid or corrupt text indexing parameters in index, error fixed");
      std::vector<std::string> words;
      TCharSet space;
      TCharSet include;
      InitTextIndexDefaults(words, space, include);
      cursor.SetTextIndexParams(&words, space, include);
      indexes_sound = false;
    }
  }
  cursor.DoSteppedProgress(doing + " headers", 100);

  // 3. Records.
  const std::vector<TBlobFieldInfo> blob_fields =
      has_blobs ? BlobFieldsOf(data) : std::vector<TBlobFieldInfo>{};
  // A damaged header (left as it is when only verifying) may count far more records than the
  // file holds: the records past the end are reported as missing once instead of one by one.
  // A record size of 0 holds no record: each read would fail, once per record counted.
  int32_t physical = data.PhysicalRecordCount();
  const int64_t held =
      data.RecordSize() > 0
          ? std::max<int64_t>(
                0, (data.GetSize() - data_format::DataStart(data.FieldCount())) / data.RecordSize())
          : 0;
  if (physical > held) {
    result = false;
    cursor.DoLog("Physical record count not correct");
    physical = static_cast<int32_t>(held);
  }
  if (verify_only && !data_sound && physical != held) judge_indexes = false;
  const int32_t blob_count = has_blobs ? table.Blob().GetBlockCount() : 0;
  int32_t highest_id = 0;
  int32_t live_count = 0;
  // The record index keys (status and id) of the records so far: the index holds each key once,
  // so two records with one key (a damaged id) would leave one of them out of a rebuilt index.
  // A repair frees every record that is not live: its key is then the deleted status's.
  std::set<int64_t> record_keys;
  const auto record_key = [&](uint8_t status, int32_t id) {
    if (!verify_only && status != kRecordLive) status = data_format::kRecordDeleted;
    return int64_t{status} << 32 | int64_t{static_cast<uint32_t>(id)};
  };
  std::vector<uint8_t> key(kMaxKeySize + kSysTextKeySize, 0);
  // Key building reads at the descriptors' offsets: the copy leaves room for any 16-bit offset.
  const size_t record_size = data.RecordSize();
  std::vector<uint8_t> bytes(record_size + 0x10000 + 1024, 0);
  std::vector<int> keyed = KeyedSlots(index);
  // A record index whose key size is not its own (left as it is when only verifying) is no index
  // to check keys against.
  std::optional<TIndexKeys> deleted_keys;
  try {
    deleted_keys.emplace(kSysDeletedSlot, index.GetDescriptor(kSysDeletedSlot), data);
  } catch (const EMarlEngineError&) {
    indexes_sound = false;
  }
  // Block n of the BLOB file is in a record's chain (entry n).
  std::vector<bool> blocks_used(size_t(std::max(blob_count, 0)) + 1, false);
  // A record that did not read may hold chains nobody marked: no block is then called leaked.
  bool every_record_read = true;
  TStepProgress progress(cursor, doing + " record and BLOB data");
  for (int32_t record_no = 1; record_no <= physical; ++record_no) {
    try {
      TRecord* record = nullptr;
      data.GetRecord(nullptr, record_no, 1, false, true, record);
      struct TRelease {
        TDataFile& data;
        TRecord*& record;
        ~TRelease() {
          if (record != nullptr) data.ReleaseRecord(record);
        }
      } release{data, record};
      std::copy(record->Data(), record->Data() + record_size, bytes.begin());
      bool modified = false;
      const bool live = record->Status() == kRecordLive;
      auto report_id = [&]() {
        result = false;
        cursor.DoLog("Logical record ID for physical record # " + std::to_string(record_no) +
                     " is " + (verify_only ? "invalid" : "invalid, error fixed"));
        if (!verify_only) {
          int32_t id = data.NextUniqueId();
          while (!record_keys.insert(record_key(record->Status(), id)).second) {
            id = data.NextUniqueId();
          }
          record->SetRecordId(id);
          modified = true;
          std::copy(record->Data(), record->Data() + record_size, bytes.begin());
        }
      };
      if (record->RecordId() == 0) {
        report_id();
      } else if (!record_keys.insert(record_key(record->Status(), record->RecordId())).second) {
        report_id();
      }

      // Whether every index holds (or, for a deleted record, none holds) the record's keys, and
      // whether the record index holds its key; a damaged index page counts as unsound indexes.
      auto index_keys_match = [&](bool want) {
        try {
          for (int slot : keyed) {
            TIndexKeys keys(slot, index.GetDescriptor(slot), data);
            keys.Build(bytes.data(), key.data());
            if (HoldsKey(index, keys, key.data(), record_no) != want) return false;
          }
          return true;
        } catch (const EMarlEngineError&) {
          return false;
        }
      };
      auto deleted_key_present = [&]() {
        try {
          BuildDeletedIndexKey(bytes[data_format::kRecStatus], GetLE32s(bytes.data() + kRecId),
                               key.data());
          return HoldsKey(index, *deleted_keys, key.data(), record_no);
        } catch (const EMarlEngineError&) {
          return false;
        }
      };

      if (!live) {
        if (indexes_sound && (!index_keys_match(false) || !deleted_key_present())) {
          indexes_sound = false;
        }
        if (!verify_only) {
          data.FreeRecord(record);
          modified = true;
        }
        for (const TBlobFieldInfo& field : blob_fields) {
          if (GetLE32s(bytes.data() + field.offset + kBlobFirstBlock) == 0) continue;
          result = false;
          cursor.DoLog("Invalid BLOB offset into BLOB file for physical record # " +
                       std::to_string(record_no) + fixed);
          if (!verify_only) {
            std::fill_n(record->Data() + field.offset, kBlobFieldBytes, 0);
            modified = true;
          }
        }
      } else {
        highest_id = std::max(highest_id, record->RecordId());
        ++live_count;
        if (indexes_sound && !index_keys_match(true)) {
          indexes_sound = false;
        } else if (indexes_sound && !deleted_key_present()) {
          // Every index holds the record but the record index does not hold its id: the id may
          // clash with another record's, and the record gets a new one.
          indexes_sound = false;
          if (record->RecordId() != 0) report_id();
        }
        for (const TBlobFieldInfo& field : blob_fields) {
          uint8_t* slot = record->Data() + field.offset;
          int32_t first = GetLE32s(slot + kBlobFirstBlock);
          const bool not_null = slot[0] != 0;
          if (first == 0 && !not_null) continue;
          auto bad_offset = [&]() {
            result = false;
            cursor.DoLog("Invalid BLOB offset into BLOB file for physical record # " +
                         std::to_string(record_no) + fixed);
            if (!verify_only) {
              std::fill_n(slot, kBlobFieldBytes, 0);
              modified = true;
            }
          };
          if (first < 0 || first > blob_count || (first == 0) == not_null) {
            bad_offset();
            continue;
          }
          const int32_t before = first;
          if (!VerifyRepairBlobChain(cursor, verify_only, fix_revisions, record_no,
                                     GetLE32s(slot + kBlobRevisionAt), first, &blocks_used)) {
            result = false;
          }
          if (!verify_only && first != before) {
            if (first == 0) {
              std::fill_n(slot, kBlobFieldBytes, 0);
            } else {
              PutLE32(slot + kBlobFirstBlock, static_cast<uint32_t>(first));
            }
            modified = true;
          }
        }
        if (indexes_sound) {
          std::copy(record->Data(), record->Data() + record_size, bytes.begin());
          bool words_ok = false;
          try {
            words_ok = cursor.CheckTextIndexEntries(bytes.data());
          } catch (const EMarlEngineError&) {
          }
          if (!words_ok) indexes_sound = false;
        }
      }
      if (modified) record->Modified = true;
    } catch (const EMarlEngineError& error) {
      result = false;
      every_record_read = false;
      cursor.DoLog("Unexpected error " + std::to_string(error.ErrorCode) + " during " +
                   (verify_only ? "verification" : "repair") + " for physical record # " +
                   std::to_string(record_no) + ", continuing with " +
                   (verify_only ? "verification" : "repair"));
    }
    progress.At(record_no, physical);
  }
  progress.Finish();

  // 3b. Every BLOB block is in a record's chain or on the free chain (a crash between a block's
  // allocation and its record's write, or a damaged chain, leaves blocks in neither).
  // A verification takes a damaged BLOB header's counts as they are: they say nothing of blocks
  // then (a repair has mended them by now).
  if (has_blobs && (headers.Blob || !verify_only) &&
      !VerifyRepairFreeBlocks(cursor, verify_only, blocks_used, every_record_read)) {
    result = false;
  }

  // 4. Record count and indexes.
  if (index.GetRecordCount() != live_count) indexes_sound = false;
  if (force_rebuild || !indexes_sound) {
    if (verify_only) {
      if (!force_rebuild && judge_indexes) {
        cursor.DoLog("Indexes do not match record data and are invalid");
      }
    } else {
      RebuildIndexesForRepair(cursor, force_rebuild, physical);
    }
    if (!indexes_sound) result = false;
  }

  // 5. The record-id counter.
  if (data.LastUniqueId() < highest_id) {
    result = false;
    cursor.DoLog("Invalid next available record ID (auto-increment)" + fixed);
    if (!verify_only) data.SetLastUniqueId(highest_id);
  }
  if (!verify_only) {
    table.MarkChanged(true, true, has_blobs);
    table.FlushBuffers({.ForceData = true, .ForceBlob = has_blobs, .ForceIndex = true});
  }
  cursor.DoLog(what + " of table " + cursor.TableName() + " " + "completed at " + NowText());
  unlock.Release();
  scope.Close();
  return result;
}

namespace {

void RebuildIndexesForRepair(TDataCursor& cursor, bool force_rebuild, int32_t physical) {
  TDataTable& table = *cursor.Table();
  TDataFile& data = table.Data();
  TIndexFile& index = table.Index();
  const bool has_blobs = data.BlobFieldCount() > 0 && table.Blob().Opened();
  // Emptying the index file drops the parameter pages: they are written again at the close.
  {
    std::vector<std::string> words;
    const TLanguageStringList& stop = cursor.GetStopWords();
    for (int i = 0; i < stop.Count(); ++i) words.push_back(stop.Strings(i));
    const TCharSet space = cursor.GetSpaceChars();
    const TCharSet include = cursor.GetIncludeChars();
    cursor.SetTextIndexParams(&words, space, include);
  }
  if (!force_rebuild)
    cursor.DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
  index.ReleaseAllPages(false);
  index.Truncate();
  cursor.SetSecondaryIndexCount(index.GetIndexCount());
  std::vector<int> keyed = KeyedSlots(index);
  std::vector<std::unique_ptr<TIndexKeys>> keys;
  for (int slot : keyed) {
    keys.push_back(std::make_unique<TIndexKeys>(slot, index.GetDescriptor(slot), data));
  }
  TIndexKeys deleted_keys(kSysDeletedSlot, index.GetDescriptor(kSysDeletedSlot), data);
  const bool has_text = index.GetDescriptor(kSysTextSlot).FieldNumbers[0] != 0;
  const size_t record_size = data.RecordSize();
  std::vector<uint8_t> bytes(record_size + 0x10000 + 1024, 0);
  std::vector<std::vector<uint8_t>> built(keys.size(), std::vector<uint8_t>(kMaxKeySize, 0));
  uint8_t deleted_key[kSysDeletedKeySize];
  int32_t live_count = 0;
  TStepProgress progress(cursor, force_rebuild ? "Rebuilding indexes" : "Repairing indexes");
  for (int32_t record_no = 1; record_no <= physical; ++record_no) {
    try {
      TRecord* record = nullptr;
      data.GetRecord(nullptr, record_no, 1, false, true, record);
      std::copy(record->Data(), record->Data() + record_size, bytes.begin());
      const bool live = record->Status() == kRecordLive;
      data.ReleaseRecord(record);
      if (live) {
        try {
          for (size_t i = 0; i < keys.size(); ++i) {
            keys[i]->Build(bytes.data(), built[i].data());
            if (keys[i]->Unique() && BTreeFindKey(index, *keys[i], built[i].data(), false).Found) {
              cursor.CheckError(MARL_KEYVIOL, keys[i]->Descriptor().Name);
            }
          }
          for (size_t i = 0; i < keys.size(); ++i) {
            BTreeInsertKey(index, *keys[i], built[i].data(), record_no);
          }
          BuildDeletedIndexKey(kRecordLive, GetLE32s(bytes.data() + kRecId), deleted_key);
          BTreeInsertKey(index, deleted_keys, deleted_key, record_no);
          if (has_text) cursor.AddAllTextIndexEntries(bytes.data());
          ++live_count;
        } catch (const EMarlEngineError& error) {
          if (error.ErrorCode != MARL_KEYVIOL) throw;
          cursor.DoLog("Error rebuilding index keys for physical record # " +
                       std::to_string(record_no) + ", " +
                       "error fixed but physical record deleted");
          if (has_text) {
            try {
              cursor.RemoveTextIndexEntries(bytes.data());
            } catch (const EMarlEngineError&) {
            }
          }
          if (has_blobs) FreeRecordBlobsForRepair(cursor, bytes.data());
          data.GetRecord(nullptr, record_no, 1, false, true, record);
          data.FreeRecord(record);
          record->Modified = true;
          const uint8_t status = record->Status();
          const int32_t id = record->RecordId();
          data.ReleaseRecord(record);
          BuildDeletedIndexKey(status, id, deleted_key);
          BTreeInsertKey(index, deleted_keys, deleted_key, record_no);
        }
      } else {
        BuildDeletedIndexKey(bytes[data_format::kRecStatus], GetLE32s(bytes.data() + kRecId),
                             deleted_key);
        BTreeInsertKey(index, deleted_keys, deleted_key, record_no);
      }
    } catch (const EMarlEngineError& error) {
      cursor.DoLog("Unexpected error " + std::to_string(error.ErrorCode) +
                   " during rebuild of index keys for physical record # " +
                   std::to_string(record_no) + ", continuing with repair");
    }
    progress.At(record_no, physical);
  }
  progress.Finish();
  index.SetRecordCount(live_count);
  index.MarkHeaderChanged();
  cursor.SetSecondaryIndexCount(index.GetIndexCount());
  if (!force_rebuild) cursor.DoLog("Invalid indexes fixed");
}

// Frees the chains of a record being dropped by a repair; a damaged chain is left to leak.
void FreeRecordBlobsForRepair(TDataCursor& cursor, uint8_t* record) {
  TBlobFile& blob = cursor.Table()->Blob();
  for (const TBlobFieldInfo& field : BlobFieldsOf(cursor.Table()->Data())) {
    int32_t first = GetLE32s(record + field.offset + kBlobFirstBlock);
    if (first <= 0 || first > blob.GetBlockCount()) continue;
    try {
      blob.FreeBlob(nullptr, first, true, 0, GetLE32s(record + field.offset + kBlobRevisionAt));
    } catch (const EMarlEngineError&) {
    }
  }
}

}  // namespace

}  // namespace dorvik::marl
