// Verification and repair of a table: the three file headers, every record with its keys and BLOB
// chains, and, when anything does not match, a rebuild of every index from the records.

#include "engine/storage/maintenance/table_verify.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/value_convert.h"
#include "engine/storage/files/index_keys.h"
#include "engine/storage/formats/btree.h"
#include "engine/storage/formats/table_scramble.h"
#include "engine/storage/formats/text_index_words.h"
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

// Whether every free page chain of the index file (also the chains that dropped indexes left in
// the slots past the last index, which the next index added takes over) holds only pages of the
// file, each once and each free: a crash between the header's write and the pages' can leave a
// chain that leads into pages in use, which the next page taken from it would overwrite.
bool FreePageChainsSound(TIndexFile& index) {
  const int32_t pages = index.GetPageCount();
  if (pages < 0) return false;
  std::vector<bool> seen(size_t(pages) + 1, false);
  for (int slot = 0; slot < kIndexSlots; ++slot) {
    // A temporary index keeps its pages in the work file, not in this file.
    if (index.IsTemporarySlot(slot)) continue;
    int32_t number = index.GetDescriptor(slot).FreePage;
    while (number != 0) {
      if (number < 1 || number > pages || seen[size_t(number)]) return false;
      seen[size_t(number)] = true;
      TPage* page = nullptr;
      try {
        index.GetPage(slot, number, page, false, nullptr);
      } catch (const EMarlEngineError&) {
        return false;
      }
      // A page freed in this session may still be cached with its entries.
      const bool free = page->Freed() || page->KeyCount() == 0;
      number = page->NextPage();
      index.ReleasePage(page);
      if (!free) return false;
    }
  }
  return true;
}

// A record's key in the record index (status and id) as one number.
int64_t RecordIndexKey(uint8_t status, int32_t id) {
  return int64_t{status} << 32 | int64_t{static_cast<uint32_t>(id)};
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

namespace {

// One verification (or repair) of the index file's header, in named steps: the index count,
// each descriptor (name, key fields, key size, page pointers), the two internal indexes, and,
// when repairing, the descriptors written back and the bad indexes removed.
class TIndexHeaderCheck {
 public:
  TIndexHeaderCheck(TDataCursor& cursor, bool verify_only)
      : cursor_(cursor),
        index_(cursor.Table()->Index()),
        data_(cursor.Table()->Data()),
        verify_only_(verify_only),
        fixed_(verify_only ? "" : ", error fixed"),
        page_count_(index_.GetPageCount()),
        changed_descs_(kIndexSlots),
        changed_(kIndexSlots, false) {}

  bool Run() {
    const int count = CheckIndexCount();
    for (int s = 0; s <= count; ++s) CheckDescriptor(s);
    CheckRecordIndex();
    CheckTextIndex();
    if (verify_only_) return sound_;
    WriteBack();
    return sound_;
  }

 private:
  void Report(const std::string& line) {
    sound_ = false;
    cursor_.DoLog(line);
  }

  bool PageOk(int32_t n) const { return n >= 0 && n <= page_count_; }

  int CheckIndexCount() {
    const int count = std::min(index_.GetIndexCount(), kMaxSecondaryIndexes);
    if (count != index_.GetIndexCount()) {
      Report("Invalid key field count of " + std::to_string(index_.GetIndexCount()) +
             " for index header" + fixed_);
      if (!verify_only_) index_.SetIndexCount(count);
    }
    return count;
  }

  // The key fields: each must be a field of the table (a BLOB only in the text index) and none
  // may follow an empty slot. `sum` receives the key bytes of the valid fields, `counted` their
  // number; a repair takes the bad ones out.
  void CheckFields(TIndexDescriptor& d, bool text, int& sum, int& counted) {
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
        bad = data_.GetFieldDescByNumber(n, field) == 0 ||
              (!text && field.Type() == field_type::kBlob);
      }
      if (bad) {
        Report("Invalid field number " + std::to_string(n) + " in index " + d.Name +
               (verify_only_ ? "" : ", error fixed and field removed from index"));
        if (verify_only_) {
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
  }

  void CheckPages(TIndexDescriptor& d) {
    if (!PageOk(d.RootPage)) {
      Report("Invalid root page pointer for index " + d.Name + fixed_);
      if (!verify_only_) d.RootPage = 0;
    }
    if (!PageOk(d.FreePage)) {
      Report("Invalid free page pointer for index " + d.Name + fixed_);
      if (!verify_only_) d.FreePage = 0;
    }
    if (!PageOk(d.ParamPage)) {
      Report("Invalid data root page pointer for index " + d.Name + fixed_);
      if (!verify_only_) d.ParamPage = 0;
    }
  }

  // The primary index is nameless and unique; a secondary index needs a valid name no index
  // before it has.
  void CheckName(int slot, TIndexDescriptor& d) {
    if (slot == kPrimarySlot) {
      if (!verify_only_ && (!d.Name.empty() || !d.Unique)) {
        d.Name.clear();
        d.Unique = true;
      }
      return;
    }
    const std::string upper = UpperTrim(d.Name);
    if (!ValidNameStart(upper)) {
      Report("Invalid index name for index " + d.Name + fixed_);
      if (!verify_only_) d.Name = RepairedName(d.Name);
    } else if (names_.count(upper) != 0) {
      Report("Duplicate index name for index " + d.Name + fixed_);
      if (!verify_only_) d.Name = RepairedName(d.Name);
    }
    names_.insert(UpperTrim(d.Name));
  }

  // A repaired name must also differ from every name before it (two blank names both became
  // "_", which the next verification reported as duplicates).
  std::string RepairedName(const std::string& old_name) const {
    std::string name = ("_" + old_name).substr(0, kDescNameMax);
    for (int n = 1; names_.count(UpperTrim(name)) != 0; ++n) {
      name = ("_" + std::to_string(n) + "_" + old_name).substr(0, kDescNameMax);
    }
    return name;
  }

  // The key size against the fields' bytes (an index with no fields or too many bytes is
  // removed; the primary index's no-primary-key flag must agree with its fields), and the field
  // count against the fields found.
  void CheckKeySize(int slot, TIndexDescriptor& d, int sum, int counted) {
    if (slot == kPrimarySlot && counted > 0 && index_.GetNoPrimaryKey()) {
      Report("Invalid internal primary index flag in header" + fixed_);
      if (!verify_only_) index_.SetNoPrimaryKey(false);
    }
    if (sum > kMaxKeyFieldBytes || (sum == 0 && slot != kPrimarySlot)) {
      Report("Invalid key size of " + std::to_string(sum) + " for index " + d.Name +
             (verify_only_ ? "" : ", error fixed and index removed"));
      if (!verify_only_) remove_.push_back(slot);
      return;
    }
    if (slot == kPrimarySlot && sum == 0 && !index_.GetNoPrimaryKey()) {
      Report("Invalid internal primary index flag in header" + fixed_);
      if (!verify_only_) {
        index_.SetNoPrimaryKey(true);
        d = index_.GetDescriptor(kPrimarySlot);
      }
    }
    if (slot == kPrimarySlot && index_.GetNoPrimaryKey() && sum == 0) return;
    const bool plain_primary = slot == kPrimarySlot && index_.GetNoPrimaryKey();
    const int expected = sum + ((!d.Unique && !plain_primary) ? kRecordIdSize : 0);
    if (d.KeySize != expected) {
      Report("Invalid key size of " + std::to_string(d.KeySize) + " for index " + d.Name + fixed_);
      if (!verify_only_) d.KeySize = static_cast<uint16_t>(expected);
    }
    if (d.FieldCount != counted) {
      Report("Invalid key field count of " + std::to_string(d.FieldCount) + " for index " + d.Name +
             fixed_);
      if (!verify_only_) d.FieldCount = static_cast<uint8_t>(counted);
    }
  }

  void CheckDescriptor(int slot) {
    TIndexDescriptor d = index_.GetDescriptor(slot);
    const TIndexDescriptor before = d;
    CheckName(slot, d);
    int sum = 0;
    int counted = 0;
    CheckFields(d, false, sum, counted);
    CheckKeySize(slot, d, sum, counted);
    CheckPages(d);
    if (verify_only_) return;
    uint8_t a[kDescriptorSize];
    uint8_t b[kDescriptorSize];
    d.Encode(a);
    before.Encode(b);
    if (std::memcmp(a, b, kDescriptorSize) != 0) Keep(slot, d);
  }

  // The two internal indexes have keys of fixed sizes; the record index's descriptor is
  // rewritten by WriteBack.
  void CheckRecordIndex() {
    const uint16_t deleted_size = index_.GetDescriptor(kSysDeletedSlot).KeySize;
    if (deleted_size != kSysDeletedKeySize) {
      Report("Invalid key size of " + std::to_string(deleted_size) + " for index " +
             kSysDeletedName + fixed_);
    }
  }

  void CheckTextIndex() {
    TIndexDescriptor d = index_.GetDescriptor(kSysTextSlot);
    if (d.KeySize != kSysTextKeySize) {
      Report("Invalid key size of " + std::to_string(d.KeySize) + " for index " + kSysTextName +
             fixed_);
    }
    int sum = 0;
    int counted = 0;
    CheckFields(d, true, sum, counted);
    if (d.FieldCount != counted) {
      Report("Invalid key field count of " + std::to_string(d.FieldCount) + " for index " + d.Name +
             fixed_);
      if (!verify_only_) d.FieldCount = static_cast<uint8_t>(counted);
    }
    CheckPages(d);
    if (verify_only_) return;
    d.Name = kSysTextName;
    d.KeySize = kSysTextKeySize;
    // Pages already written stay readable only under the compression they were written with.
    if (d.RootPage == 0) d.Compression = kCompressFull;
    Keep(kSysTextSlot, d);
  }

  // Descriptors are written back whole: SetDescriptor would drop the page numbers.
  void Keep(int slot, const TIndexDescriptor& d) {
    changed_descs_[size_t(slot)] = d;
    changed_[size_t(slot)] = true;
  }

  void WriteBack() {
    // Whole descriptors go back through the raw header image: the descriptor setters keep the
    // old page numbers, which are what a repair may have to clear.
    for (int s = 0; s < kIndexSlots; ++s) {
      if (!changed_[size_t(s)]) continue;
      const TIndexDescriptor& d = changed_descs_[size_t(s)];
      const int32_t root = d.RootPage;
      const int32_t free_page = d.FreePage;
      const int32_t param = d.ParamPage;
      index_.SetDescriptor(s, d);
      index_.SetRootPage(s, root);
      index_.SetFreePage(s, free_page);
      index_.SetParamPage(s, param);
    }
    for (auto it = remove_.rbegin(); it != remove_.rend(); ++it) {
      if (*it == kPrimarySlot) {
        index_.SetNoPrimaryKey(true);
        continue;
      }
      index_.SetRootPage(*it, 0);
      index_.DeleteIndex(*it, true);
    }
    // The record index keeps its flags; only what defines its keys is rewritten.
    TIndexDescriptor deleted = index_.GetDescriptor(kSysDeletedSlot);
    deleted.Name = kSysDeletedName;
    deleted.KeySize = kSysDeletedKeySize;
    deleted.Compression = kCompressNone;
    deleted.FieldCount = 0;
    std::fill(std::begin(deleted.FieldNumbers), std::end(deleted.FieldNumbers), uint16_t{0});
    const int32_t deleted_root = deleted.RootPage;
    const int32_t deleted_free = deleted.FreePage;
    index_.SetDescriptor(kSysDeletedSlot, deleted);
    index_.SetRootPage(kSysDeletedSlot, PageOk(deleted_root) ? deleted_root : 0);
    index_.SetFreePage(kSysDeletedSlot, PageOk(deleted_free) ? deleted_free : 0);
    index_.MarkHeaderChanged();
  }

  TDataCursor& cursor_;
  TIndexFile& index_;
  const TDataFile& data_;
  const bool verify_only_;
  const std::string fixed_;
  const int32_t page_count_;
  bool sound_ = true;
  std::set<std::string> names_;
  // Slots of indexes to remove, in the order found.
  std::vector<int> remove_;
  std::vector<TIndexDescriptor> changed_descs_;
  std::vector<bool> changed_;
};

}  // namespace

bool VerifyRepairIndexHeader(TDataCursor& cursor, bool verify_only) {
  return TIndexHeaderCheck(cursor, verify_only).Run();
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
        // A block of another revision is not this chain's: it stays out of the blocks in use,
        // so that a repair which cuts the chain here finds it in no chain and frees it.
        met.erase(next);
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
    if (!verify_only) {
      if (sum > 0) {
        first->SetTotalSize(static_cast<int32_t>(sum));
      } else {
        // A chain that holds no byte is no BLOB (a size of 0 is itself a mismatch): the field
        // is cleared and the chain's blocks are freed with the others in no chain.
        first_block = 0;
        met.clear();
      }
    }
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

TFileCheckResults VerifyRepairFiles(TDataCursor& cursor, bool verify_only) {
  if (!cursor.IsOpen()) cursor.CheckError(MARL_NOTINITIALIZED);
  TDataTable& table = *cursor.Table();
  TFileCheckResults results;
  results.Data = table.Data().VerifyRepairHeader(
      [&cursor](const std::string& line) { cursor.DoLog(line); }, verify_only,
      [](std::string_view text, uint8_t type) { return IsValidSqlValue(text, type); },
      &results.DataLayout);
  results.Index = VerifyRepairIndexHeader(cursor, verify_only);
  if (table.HasBlobFields() && table.Blob().Opened()) {
    results.Blob = VerifyRepairBlobHeader(cursor, verify_only);
  }
  return results;
}

// ---- The whole table ----

namespace {

// `record_keys`: the record index keys (status and id) the records hold, as the check of every
// record left them; a record the rebuild drops takes a key none of them has.
void RebuildIndexesForRepair(TDataCursor& cursor, bool force_rebuild, int32_t physical,
                             std::set<int64_t>& record_keys);
void FreeRecordBlobsForRepair(TDataCursor& cursor, uint8_t* record);

// Closes the table after a run: the run's own close writes what it left in the buffers (the
// text-index parameters) and a run that got that far fails with it; a run that failed before
// closes quietly, its own error being the one reported.
struct TVerifyScope {
  TDataCursor& cursor;
  bool closed = false;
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
};

// The table's write lock over the run's record and index steps.
struct TTableWriteLock {
  TDataTable* table;
  explicit TTableWriteLock(TDataTable& locked) : table(&locked) { locked.WriteLock(); }
  TTableWriteLock(const TTableWriteLock&) = delete;
  TTableWriteLock& operator=(const TTableWriteLock&) = delete;
  void Release() {
    TDataTable* held = std::exchange(table, nullptr);
    held->WriteUnlock();
  }
  ~TTableWriteLock() {
    try {
      if (table != nullptr) table->WriteUnlock();
    } catch (...) {
    }
  }
};

// One verification or repair of an open table, step by step in the order VerifyRepairTable
// takes them; each step logs what it finds (and, repairing, what it fixed) and clears Result()
// when anything was wrong.
class TVerifyRepairRun {
 public:
  TVerifyRepairRun(TDataCursor& cursor, bool verify_only, bool fix_revisions, bool force_rebuild)
      : cursor_(cursor),
        verify_only_(verify_only),
        fix_revisions_(fix_revisions),
        force_rebuild_(force_rebuild),
        what_(verify_only ? "Verification" : "Repair"),
        doing_(verify_only ? "Verifying" : "Repairing"),
        fixed_(verify_only ? "" : ", error fixed") {}

  bool Result() const { return result_; }
  void LogStarted() {
    cursor_.DoLog(what_ + " of table " + cursor_.TableName() + " " + "started at " + NowText());
  }
  void LogCompleted() {
    cursor_.DoLog(what_ + " of table " + cursor_.TableName() + " " + "completed at " + NowText());
  }

  // A repair makes a missing BLOB file again, empty: every record that pointed into it is then
  // reported by CheckRecords with its BLOB offset, the memos and BLOBs it lost. A verification
  // leaves the BLOB fields unchecked.
  void CheckBlobFile() {
    if (cursor_.Table()->BlobMissing()) {
      result_ = false;
      cursor_.DoLog(verify_only_ ? "BLOB file missing"
                                 : "BLOB file missing, error fixed, its memos and BLOBs are lost");
      if (!verify_only_) cursor_.Table()->RecreateBlobFile();
    }
    has_blobs_ = cursor_.Table()->HasBlobFields() && cursor_.Table()->Blob().Opened();
  }

  // 1. The three headers. A repair writes the repaired headers and opens the table again; the
  // table object (Table()) is known from here on.
  void CheckHeaders() {
    cursor_.DoSteppedProgress(doing_ + " headers", 0);
    headers_ = VerifyRepairFiles(cursor_, verify_only_);
    indexes_sound_ = headers_.Index;
    if (!headers_.Data || !headers_.Index || !headers_.Blob) result_ = false;
    if (!verify_only_) {
      // The repaired headers are written and the table opened again, so that the cursor works
      // with the repaired field descriptors and index definitions.
      cursor_.Table()->MarkChanged({.Data = true, .Index = true, .Blob = has_blobs_});
      cursor_.Table()->FlushBuffers(
          {.ForceData = true, .ForceBlob = has_blobs_, .ForceIndex = true});
      cursor_.Close(true);
      cursor_.Open();
      // The table object may be a new one at the old address: the cursor's cached index layouts
      // are dropped so they are built from the repaired header.
      cursor_.SetSecondaryIndexCount(cursor_.Table()->Index().GetIndexCount());
    }
    // A verification leaves a damaged data header as it is. Descriptors that do not say where
    // the fields lie cannot build keys to judge the indexes by, nor can records counted wrongly
    // be compared with the index's count: the indexes are then not judged (the header's own
    // lines already fail the run), where a repair mends the header first and judges them after.
    judge_indexes_ = !verify_only_ || headers_.DataLayout;
    if (!judge_indexes_) indexes_sound_ = false;
    table_ = cursor_.Table();
  }
  TDataTable& Table() { return *table_; }

  // 2. The text-index parameters; a repair puts the defaults in place of damaged ones.
  void CheckTextIndexParams() {
    try {
      cursor_.LoadTextIndexParams();
    } catch (const EMarlEngineError&) {
      result_ = false;
      if (verify_only_) {
        cursor_.DoLog("Invalid or corrupt text indexing parameters in index");
      } else {
        cursor_.DoLog("Invalid or corrupt text indexing parameters in index, error fixed");
        std::vector<std::string> words;
        TCharSet space;
        TCharSet include;
        InitTextIndexDefaults(words, space, include);
        cursor_.SetTextIndexParams(&words, space, include);
        indexes_sound_ = false;
      }
    }
    cursor_.DoSteppedProgress(doing_ + " headers", 100);
  }

  // 3. Every record: its id, its index keys, its BLOB chains and text-index words.
  void CheckRecords() {
    TDataFile& data = table_->Data();
    TIndexFile& index = table_->Index();
    blob_fields_ = has_blobs_ ? BlobFieldsOf(data) : std::vector<TBlobFieldInfo>{};
    CountPhysicalRecords();
    // A repair gives records new ids from the record-id counter: a negative counter (a damaged
    // header) would hand out 0 and below, ids no record may have.
    id_counter_negative_ = data.LastUniqueId() < 0;
    if (!verify_only_ && id_counter_negative_) data.SetLastUniqueId(0);
    blob_count_ = has_blobs_ ? table_->Blob().GetBlockCount() : 0;
    key_.assign(kMaxKeySize + kSysTextKeySize, 0);
    // Key building reads at the descriptors' offsets: the copy leaves room for any 16-bit
    // offset.
    record_size_ = data.RecordSize();
    bytes_.assign(record_size_ + 0x10000 + 1024, 0);
    keyed_ = KeyedSlots(index);
    // A record index whose key size is not its own (left as it is when only verifying) is no
    // index to check keys against.
    try {
      deleted_keys_.emplace(kSysDeletedSlot, index.GetDescriptor(kSysDeletedSlot), data);
    } catch (const EMarlEngineError&) {
      indexes_sound_ = false;
    }
    // Block n of the BLOB file is in a record's chain (entry n).
    blocks_used_.assign(size_t(std::max(blob_count_, 0)) + 1, false);
    TStepProgress progress(cursor_, doing_ + " record and BLOB data");
    for (int32_t record_no = 1; record_no <= physical_; ++record_no) {
      try {
        CheckRecord(record_no);
      } catch (const EMarlEngineError& error) {
        result_ = false;
        every_record_read_ = false;
        cursor_.DoLog("Unexpected error " + std::to_string(error.ErrorCode) + " during " +
                      (verify_only_ ? "verification" : "repair") + " for physical record # " +
                      std::to_string(record_no) + ", continuing with " +
                      (verify_only_ ? "verification" : "repair"));
      }
      progress.At(record_no, physical_);
    }
    progress.Finish();
  }

  // 3b. Every BLOB block is in a record's chain or on the free chain (a crash between a block's
  // allocation and its record's write, or a damaged chain, leaves blocks in neither).
  // A verification takes a damaged BLOB header's counts as they are: they say nothing of blocks
  // then (a repair has mended them by now).
  void CheckFreeBlocks() {
    if (has_blobs_ && (headers_.Blob || !verify_only_) &&
        !VerifyRepairFreeBlocks(cursor_, verify_only_, blocks_used_, every_record_read_)) {
      result_ = false;
    }
  }

  // 4. The index's record count and the indexes; a repair (or a forced rebuild) builds every
  // index again from the records.
  void CheckIndexes() {
    if (table_->Index().GetRecordCount() != live_count_) indexes_sound_ = false;
    if (indexes_sound_ && !FreePageChainsSound(table_->Index())) indexes_sound_ = false;
    if (force_rebuild_ || !indexes_sound_) {
      if (verify_only_) {
        if (!force_rebuild_ && judge_indexes_) {
          cursor_.DoLog("Indexes do not match record data and are invalid");
        }
      } else {
        RebuildIndexesForRepair(cursor_, force_rebuild_, physical_, record_keys_);
      }
      if (!indexes_sound_) result_ = false;
    }
  }

  // 5. The record-id counter is past every record's id.
  void CheckRecordIdCounter() {
    TDataFile& data = table_->Data();
    if (id_counter_negative_ || data.LastUniqueId() < highest_id_) {
      result_ = false;
      cursor_.DoLog("Invalid next available record ID (auto-increment)" + fixed_);
      if (!verify_only_ && data.LastUniqueId() < highest_id_) data.SetLastUniqueId(highest_id_);
    }
  }

  // A repair writes every buffer it changed.
  void WriteRepairs() {
    if (verify_only_) return;
    table_->MarkChanged({.Data = true, .Index = true, .Blob = has_blobs_});
    table_->FlushBuffers({.ForceData = true, .ForceBlob = has_blobs_, .ForceIndex = true});
  }

 private:
  // The record being checked and whether the run changed it.
  struct TVisit {
    int32_t record_no;
    TRecord* record;
    bool modified = false;
  };

  // A damaged header (left as it is when only verifying) may count far more records than the
  // file holds: the records past the end are reported as missing once instead of one by one.
  // A record size of 0 holds no record: each read would fail, once per record counted.
  void CountPhysicalRecords() {
    TDataFile& data = table_->Data();
    physical_ = data.PhysicalRecordCount();
    const int64_t held =
        data.RecordSize() > 0
            ? std::max<int64_t>(0, (data.GetSize() - data_format::DataStart(data.FieldCount())) /
                                       data.RecordSize())
            : 0;
    if (physical_ > held) {
      result_ = false;
      cursor_.DoLog("Physical record count not correct");
      physical_ = static_cast<int32_t>(held);
    }
    if (verify_only_ && !headers_.Data && physical_ != held) judge_indexes_ = false;
  }

  // The record index key (status and id) of a record: the index holds each key once, so two
  // records with one key (a damaged id) would leave one of them out of a rebuilt index. A repair
  // frees every record that is not live: its key is then the deleted status's.
  int64_t RecordKey(uint8_t status, int32_t id) const {
    if (!verify_only_ && status != kRecordLive) status = data_format::kRecordDeleted;
    return RecordIndexKey(status, id);
  }

  void CheckRecord(int32_t record_no) {
    TDataFile& data = table_->Data();
    TVisit visit{record_no, nullptr};
    data.GetRecord(nullptr, record_no, 1, false, true, visit.record);
    struct TRelease {
      TDataFile& data;
      TRecord*& record;
      ~TRelease() {
        if (record != nullptr) data.ReleaseRecord(record);
      }
    } release{data, visit.record};
    TRecord* record = visit.record;
    std::copy(record->Data(), record->Data() + record_size_, bytes_.begin());
    if (record->RecordId() == 0 ||
        !record_keys_.insert(RecordKey(record->Status(), record->RecordId())).second) {
      ReportRecordId(visit);
    }
    if (record->Status() == kRecordLive) {
      CheckLiveRecord(visit);
    } else {
      CheckDeletedRecord(visit);
    }
    if (visit.modified) record->Modified = true;
  }

  // A record's id is 0 or another record's: a repair gives it a new one.
  void ReportRecordId(TVisit& visit) {
    result_ = false;
    cursor_.DoLog("Logical record ID for physical record # " + std::to_string(visit.record_no) +
                  " is " + (verify_only_ ? "invalid" : "invalid, error fixed"));
    if (verify_only_) return;
    TDataFile& data = table_->Data();
    int32_t id = data.NextUniqueId();
    while (!record_keys_.insert(RecordKey(visit.record->Status(), id)).second) {
      id = data.NextUniqueId();
    }
    visit.record->SetRecordId(id);
    visit.modified = true;
    std::copy(visit.record->Data(), visit.record->Data() + record_size_, bytes_.begin());
  }

  // Whether every index holds (or, for a deleted record, none holds) the record's keys; a
  // damaged index page counts as unsound indexes.
  bool IndexKeysMatch(int32_t record_no, bool want) {
    TIndexFile& index = table_->Index();
    try {
      for (int slot : keyed_) {
        TIndexKeys keys(slot, index.GetDescriptor(slot), table_->Data());
        keys.Build(bytes_.data(), key_.data());
        if (HoldsKey(index, keys, key_.data(), record_no) != want) return false;
      }
      return true;
    } catch (const EMarlEngineError&) {
      return false;
    }
  }

  // Whether the record index holds the record's key.
  bool DeletedKeyPresent(int32_t record_no) {
    try {
      BuildDeletedIndexKey(bytes_[data_format::kRecStatus], GetLE32s(bytes_.data() + kRecId),
                           key_.data());
      return HoldsKey(table_->Index(), *deleted_keys_, key_.data(), record_no);
    } catch (const EMarlEngineError&) {
      return false;
    }
  }

  // A deleted record: no index holds its keys, the record index holds its key, and it points
  // to no BLOB. A repair frees it.
  void CheckDeletedRecord(TVisit& visit) {
    if (indexes_sound_ &&
        (!IndexKeysMatch(visit.record_no, false) || !DeletedKeyPresent(visit.record_no))) {
      indexes_sound_ = false;
    }
    if (!verify_only_) {
      table_->Data().FreeRecord(visit.record);
      visit.modified = true;
    }
    for (const TBlobFieldInfo& field : blob_fields_) {
      if (GetLE32s(bytes_.data() + field.offset + kBlobFirstBlock) == 0) continue;
      result_ = false;
      cursor_.DoLog("Invalid BLOB offset into BLOB file for physical record # " +
                    std::to_string(visit.record_no) + fixed_);
      if (!verify_only_) {
        std::fill_n(visit.record->Data() + field.offset, kBlobFieldBytes, 0);
        visit.modified = true;
      }
    }
  }

  // A live record: every index holds its keys, the record index holds its key, its BLOB chains
  // are sound and the text index holds its words.
  void CheckLiveRecord(TVisit& visit) {
    TRecord* record = visit.record;
    highest_id_ = std::max(highest_id_, record->RecordId());
    ++live_count_;
    if (indexes_sound_ && !IndexKeysMatch(visit.record_no, true)) {
      indexes_sound_ = false;
    } else if (indexes_sound_ && !DeletedKeyPresent(visit.record_no)) {
      // Every index holds the record but the record index does not hold its id: the id may
      // clash with another record's, and the record gets a new one.
      indexes_sound_ = false;
      if (record->RecordId() != 0) ReportRecordId(visit);
    }
    for (const TBlobFieldInfo& field : blob_fields_) CheckBlobField(visit, field);
    if (indexes_sound_) {
      std::copy(record->Data(), record->Data() + record_size_, bytes_.begin());
      bool words_ok = false;
      try {
        words_ok = cursor_.CheckTextIndexEntries(bytes_.data());
      } catch (const EMarlEngineError&) {
      }
      if (!words_ok) indexes_sound_ = false;
    }
  }

  // A live record's BLOB field: NULL with no chain, or a chain from a block the file holds.
  void CheckBlobField(TVisit& visit, const TBlobFieldInfo& field) {
    uint8_t* slot = visit.record->Data() + field.offset;
    int32_t first = GetLE32s(slot + kBlobFirstBlock);
    const bool not_null = slot[0] != 0;
    if (first == 0 && !not_null) return;
    if (first < 0 || first > blob_count_ || (first == 0) == not_null) {
      result_ = false;
      cursor_.DoLog("Invalid BLOB offset into BLOB file for physical record # " +
                    std::to_string(visit.record_no) + fixed_);
      if (!verify_only_) {
        std::fill_n(slot, kBlobFieldBytes, 0);
        visit.modified = true;
      }
      return;
    }
    const int32_t before = first;
    if (!VerifyRepairBlobChain(cursor_, verify_only_, fix_revisions_, visit.record_no,
                               GetLE32s(slot + kBlobRevisionAt), first, &blocks_used_)) {
      result_ = false;
    }
    if (!verify_only_ && first != before) {
      if (first == 0) {
        std::fill_n(slot, kBlobFieldBytes, 0);
      } else {
        PutLE32(slot + kBlobFirstBlock, static_cast<uint32_t>(first));
      }
      visit.modified = true;
    }
  }

  TDataCursor& cursor_;
  const bool verify_only_;
  const bool fix_revisions_;
  const bool force_rebuild_;
  const std::string what_;
  const std::string doing_;
  const std::string fixed_;
  bool result_ = true;
  bool has_blobs_ = false;
  TFileCheckResults headers_;
  bool indexes_sound_ = true;
  bool judge_indexes_ = true;
  TDataTable* table_ = nullptr;
  std::vector<TBlobFieldInfo> blob_fields_;
  int32_t physical_ = 0;
  int32_t blob_count_ = 0;
  int32_t highest_id_ = 0;
  bool id_counter_negative_ = false;
  int32_t live_count_ = 0;
  std::set<int64_t> record_keys_;
  std::vector<uint8_t> key_;
  size_t record_size_ = 0;
  std::vector<uint8_t> bytes_;
  std::vector<int> keyed_;
  std::optional<TIndexKeys> deleted_keys_;
  std::vector<bool> blocks_used_;
  // A record that did not read may hold chains nobody marked: no block is then called leaked.
  bool every_record_read_ = true;
};

// The checks a run on any cursor makes first.
void CheckVerifyRepairCursor(TDataCursor& cursor, bool verify_only) {
  cursor.CheckClosed();
  cursor.CheckExclusive();
  if (!verify_only) cursor.CheckWritable();
}

}  // namespace

bool VerifyRepairTable(TDataCursor& cursor, bool verify_only, bool fix_revisions,
                       bool force_rebuild) {
  CheckVerifyRepairCursor(cursor, verify_only);
  // A remote cursor's server runs it; a local run reports to the cursor's handlers.
  if (TServerTableWork* server = cursor.ServerTableWork()) {
    return server->VerifyRepairTable(verify_only, fix_revisions, force_rebuild, true, true);
  }
  cursor.SetVerify(true);
  TVerifyScope scope{cursor};
  cursor.Open();
  // A repair writes the files past the journal: nothing may be left in it to apply later.
  if (!verify_only) cursor.Table()->CheckpointJournal();
  TVerifyRepairRun run(cursor, verify_only, fix_revisions, force_rebuild);
  run.LogStarted();
  run.CheckBlobFile();
  run.CheckHeaders();
  TTableWriteLock lock(run.Table());
  run.CheckTextIndexParams();
  run.CheckRecords();
  run.CheckFreeBlocks();
  run.CheckIndexes();
  run.CheckRecordIdCounter();
  run.WriteRepairs();
  run.LogCompleted();
  lock.Release();
  scope.Close();
  return run.Result();
}

namespace {

void RebuildIndexesForRepair(TDataCursor& cursor, bool force_rebuild, int32_t physical,
                             std::set<int64_t>& record_keys) {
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
  table.CheckpointJournal();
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
          // A freed record points at no BLOB: its chains were given back above.
          for (const TBlobFieldInfo& field : BlobFieldsOf(data)) {
            std::fill_n(record->Data() + field.offset, kBlobFieldBytes, 0);
          }
          // Freed, it may share its id with a record freed before: it takes a new one.
          int32_t new_id = record->RecordId();
          while (!record_keys.insert(RecordIndexKey(record->Status(), new_id)).second) {
            new_id = data.NextUniqueId();
          }
          if (new_id != record->RecordId()) record->SetRecordId(new_id);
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
