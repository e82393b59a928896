#include "engine/storage/files/index_file.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/storage/files/file_list.h"
#include "engine/storage/files/paths.h"
#include "engine/storage/formats/table_scramble.h"

namespace dorvik::marl {

namespace {

constexpr uint8_t kBlobFieldType = 3;
constexpr uint8_t kStringFieldType = 1;
constexpr uint8_t kMemoSubType = 22;
constexpr int kCacheGrowth = 4;
// Pages per write when consecutive changed pages go out together (256 KB).
constexpr size_t kWriteRunPages = 64;

std::string TrimUpper(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  std::string out(text.substr(b, e - b));
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// An index name starts with a letter, an underscore or a character from 128 to 254.
bool ValidIndexNameStart(std::string_view name) {
  const std::string t = TrimUpper(name);
  if (t.empty()) return false;
  const auto c = static_cast<unsigned char>(t[0]);
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 128 && c <= 254);
}

}  // namespace

TIndexFile::TIndexFile(TDataTableLink* table, const TDataFile* data)
    : THeaderedFile(table, header_.data(),
                    {kIndexHeaderSize, kIdxHdrChangedMark, kIdxHdrVersion, kIndexFormatVersion}),
      data_(data),
      caches_(kIndexSlots) {
  ResetCaches();
}

TIndexFile::~TIndexFile() {
  if (Opened()) TIndexFile::Close();
  for (TPageCache& cache : caches_) {
    for (TPage* page : cache.TakeAll()) {
      if (budget_) budget_->Remove(page);
      delete page;
    }
  }
  SetBudgetShare(0);
}

[[noreturn]] void TIndexFile::RaiseIndexError(uint16_t code) const { RaiseTableFileError(code); }

[[noreturn]] void TIndexFile::RaiseNamed(uint16_t code, std::string_view field,
                                         std::string_view index) const {
  RaiseEngineError(code, "", "", table_ ? table_->DatabaseName() : std::string(),
                   table_ ? table_->TableName() : FileName, field, index, "");
}

int TIndexFile::CacheLimit() const {
  const int32_t bytes = table_ ? table_->BufferLimits().MaxIndexBufferSize : 16384;
  return std::max(0, bytes / 8192);
}

void TIndexFile::ResetCaches() {
  for (TPageCache& cache : caches_) {
    for (TPage* page : cache.TakeAll()) Discard(page);
    cache.Capacity = CacheLimit();
  }
}

void TIndexFile::JoinBudget() {
  // Every page is gone: the file may move to another budget (its table's session's, asked again
  // at each open) or to none.
  TPageBudget* budget = table_ ? table_->PageBudget() : nullptr;
  if (budget != budget_) {
    SetBudgetShare(0);
    budget_ = budget;
  }
  UpdateBudgetShare();
}

int TIndexFile::SlotsInUse() const {
  int slots = 1 + std::min(GetIndexCount(), kMaxSecondaryIndexes);  // the record index
  if (!GetNoPrimaryKey()) ++slots;
  if (GetLE16(Desc(kSysTextSlot) + kDescFieldNumbers) != 0) ++slots;
  return slots;
}

void TIndexFile::SetBudgetShare(int64_t bytes) {
  if (!budget_) return;
  budget_->AddShare(bytes - budget_share_);
  budget_share_ = bytes;
}

void TIndexFile::UpdateBudgetShare() {
  if (!budget_) return;
  const int64_t per_slot = table_ ? table_->BufferLimits().MaxIndexBufferSize : 16384;
  SetBudgetShare(std::max<int64_t>(per_slot, 0) * SlotsInUse());
}

void TIndexFile::Cache(int slot, int position, TPage* page) {
  caches_[size_t(slot)].Insert(position, page);
  if (budget_) budget_->Add(page);
}

void TIndexFile::Uncache(TPage* page) {
  caches_[page->Props().Slot].Remove(page);
  if (budget_) budget_->Remove(page);
}

bool TIndexFile::ShedPages(int64_t allowed) {
  while (budget_->Used() > allowed) {
    // The pages' images go first (they spare only a write's compare with the file), then room
    // lent to record caches comes back, before any page goes.
    if (budget_->DropOldestImage()) continue;
    if (budget_->Borrowed() > 0 && budget_->Reclaim()) continue;
    TPage* page = budget_->LeastRecentReusable();
    if (!page) return false;
    // The page may be another table's: its own file takes it out of its cache.
    auto* owner = static_cast<TIndexFile*>(page->Owner());
    owner->Uncache(page);
    owner->pool_.PutPage(page);
  }
  return true;
}

void TIndexFile::KeepWithinBudget(int slot) {
  (void)slot;
  UpdateBudgetShare();
  if (ShedPages(budget_->Allowed())) return;
  // Every counted page is changed or in use. Nothing is written in the middle of an operation to
  // make room (a statement's index pages reach the file together, at its flush): the budget is
  // overdrawn until the table's buffers are trimmed, by half as much again at a time, so that the
  // search for a page to give way does not walk them all at every new page.
  budget_->Overdraw(kCacheGrowth * (int64_t(sizeof(TPage)) + 2 * kIndexPageSize));
}

// A page still pinned by an operation (a cursor re-synchronised in the middle of it) leaves the
// cache but lives until its holder releases it.
void TIndexFile::Discard(TPage* page) {
  if (budget_) budget_->Remove(page);
  if (page->Pins() > 0) {
    cache_pins_ -= page->Pins();
    page->Detached = true;
    return;
  }
  pool_.PutPage(page);
}

void TIndexFile::Scramble(uint8_t* bytes, size_t length) const {
  if (!data_ || !data_->Encrypted()) return;
  const TScrambleSeeds seeds = GetScrambleSeeds();
  ScrambleBuffer(bytes, length, seeds.record_a, seeds.record_b);
}

void TIndexFile::ScrambleHeader(uint8_t* bytes, size_t length) const {
  Scramble(bytes, length);
  // The commit mark is not the header's: other processes set it past the journal, and a header
  // written whole (or its image read back) holds zero there. A header written again with a mark
  // it once read would give a reader that saw that mark before cause to skip its look.
  if (length >= size_t(kIdxHdrCommitMark + kIdxHdrCommitMarkSize)) {
    std::memset(bytes + kIdxHdrCommitMark, 0, kIdxHdrCommitMarkSize);
  }
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TIndexFile::Open() {
  if (Opened()) return;
  TFileHandler::Open();
  try {
    ReadHeader();
  } catch (...) {
    TFileHandler::Close();
    throw;
  }
  ResetCaches();
  JoinBudget();
  stats_ = {};
}

bool TIndexFile::HeaderCut() {
  TFileHandler::Open();
  bool cut = false;
  try {
    cut = GetSize() < kIndexHeaderSize;
  } catch (...) {
    TFileHandler::Close();
    throw;
  }
  TFileHandler::Close();
  return cut;
}

void TIndexFile::Close() {
  DropTemporaryIndexes();
  ResetCaches();
  SetBudgetShare(0);
  budget_ = nullptr;
  stats_ = {};
  TFileHandler::Close();
}

void TIndexFile::CreateFile() {
  TFileHandler::CreateFile();
  DropTemporaryIndexes();
  header_.fill(0);
  header_[kIdxHdrVersion] = kIndexFormatVersion;
  PutLE32(&header_[kIdxHdrNextPage], 1);
  TIndexDescriptor deleted;
  deleted.Name = kSysDeletedName;
  deleted.KeySize = kSysDeletedKeySize;
  deleted.Encode(Desc(kSysDeletedSlot));
  TIndexDescriptor text;
  text.Name = kSysTextName;
  text.KeySize = kSysTextKeySize;
  text.Compression = kCompressFull;
  text.Encode(Desc(kSysTextSlot));
  SetHeaderChanged(true);
  temp_saved_free_.fill(0);
  ResetCaches();
  JoinBudget();
  stats_ = {};
}

// ---------------------------------------------------------------------------------------------
// Header

// The written header holds only permanent indexes, moved together in their order so that the
// secondary count covers them without a gap. The slots after the last index keep the free chains
// of deleted indexes (for the next index added); a temporary index's slot contributes the chain it
// took over when it was added, its own pages living in the work file.
void TIndexFile::BuildDiskHeader(uint8_t* disk) const {
  std::memcpy(disk, header_.data(), kIndexHeaderSize);
  const int count = std::min<int>(header_[kIdxHdrIndexCount], kMaxSecondaryIndexes);
  std::vector<std::array<uint8_t, kDescriptorSize>> kept;
  std::vector<std::array<uint8_t, kDescriptorSize>> holders;
  for (int s = 1; s <= count; ++s) {
    std::array<uint8_t, kDescriptorSize> d;
    std::memcpy(d.data(), Desc(s), kDescriptorSize);
    if (d[kDescTemporary]) {
      std::array<uint8_t, kDescriptorSize> holder{};
      PutLE32(&holder[kDescFreePage], uint32_t(temp_saved_free_[size_t(s)]));
      holders.push_back(holder);
    } else {
      kept.push_back(d);
    }
  }
  int slot = 1;
  for (auto& d : kept)
    std::memcpy(disk + kIdxHdrDescriptors + slot++ * kDescriptorSize, d.data(), kDescriptorSize);
  for (auto& d : holders)
    std::memcpy(disk + kIdxHdrDescriptors + slot++ * kDescriptorSize, d.data(), kDescriptorSize);
  for (int s = count + 1; s <= kMaxSecondaryIndexes && slot <= kMaxSecondaryIndexes; ++s)
    std::memcpy(disk + kIdxHdrDescriptors + slot++ * kDescriptorSize, Desc(s), kDescriptorSize);
  for (; slot <= kMaxSecondaryIndexes; ++slot)
    std::memset(disk + kIdxHdrDescriptors + slot * kDescriptorSize, 0, kDescriptorSize);
  disk[kIdxHdrIndexCount] = uint8_t(kept.size());
}

// The reverse of BuildDiskHeader: a header read from the file takes the place of the image while
// the temporary indexes of this session stay in their slots.
void TIndexFile::TakeDiskHeader(const uint8_t* disk, bool reread) {
  (void)reread;
  // The slots' caches and descriptors are 33: a count past them is refused before it replaces
  // the image (at an open, and at every reading again: another process's header, a replay).
  if (disk[kIdxHdrIndexCount] > kMaxIndexCount) RaiseIndexError(MARL_HEADERCORRUPT);
  MergeDiskHeader(disk);
  SetHeaderChanged(false);
}

void TIndexFile::MergeDiskHeader(const uint8_t* disk) {
  std::vector<std::pair<int, std::array<uint8_t, kDescriptorSize>>> temps;
  const int old_count = std::min<int>(header_[kIdxHdrIndexCount], kMaxSecondaryIndexes);
  for (int s = 1; s <= old_count; ++s)
    if (Desc(s)[kDescTemporary]) {
      std::array<uint8_t, kDescriptorSize> d;
      std::memcpy(d.data(), Desc(s), kDescriptorSize);
      temps.emplace_back(s, d);
    }
  std::memcpy(header_.data(), disk, kIndexHeaderSize);
  if (temps.empty()) return;
  const int disk_count = std::min<int>(disk[kIdxHdrIndexCount], kMaxSecondaryIndexes);
  auto disk_desc = [&](int s) { return disk + kIdxHdrDescriptors + s * kDescriptorSize; };
  const int total = std::min<int>(disk_count + int(temps.size()), kMaxSecondaryIndexes);
  int next_perm = 1;
  size_t next_temp = 0;
  int holder = disk_count + 1;
  for (int s = 1; s <= total; ++s) {
    if (next_temp < temps.size() && (temps[next_temp].first == s || next_perm > disk_count)) {
      std::memcpy(Desc(s), temps[next_temp].second.data(), kDescriptorSize);
      temp_saved_free_[size_t(s)] =
          holder <= kMaxSecondaryIndexes ? GetLE32s(disk_desc(holder) + kDescFreePage) : 0;
      ++holder;
      ++next_temp;
    } else {
      std::memcpy(Desc(s), disk_desc(next_perm++), kDescriptorSize);
    }
  }
  int s = total + 1;
  for (int d = holder; d <= kMaxSecondaryIndexes && s <= kMaxSecondaryIndexes; ++d, ++s)
    std::memcpy(Desc(s), disk_desc(d), kDescriptorSize);
  for (; s <= kMaxSecondaryIndexes; ++s) std::memset(Desc(s), 0, kDescriptorSize);
  header_[kIdxHdrIndexCount] = uint8_t(total);
}

void TIndexFile::AfterTruncate() {
  ReleaseAllPages(false);
  ReleaseAllPages(true);
  header_[kIdxHdrVersion] = kIndexFormatVersion;
  PutLE32(&header_[kIdxHdrNextPage], 1);
  PutLE32(&header_[kIdxHdrRecordCount], 0);
  for (int s = 0; s < kIndexSlots; ++s) {
    PutLE32(Desc(s) + kDescRootPage, 0);
    PutLE32(Desc(s) + kDescFreePage, 0);
    PutLE32(Desc(s) + kDescParamPage, 0);
    temp_saved_free_[size_t(s)] = 0;
  }
  MarkHeaderChanged();
}

void TIndexFile::CheckHeader() const {
  CheckVersion();
  const int32_t page_count = GetPageCount();
  auto page_ok = [&](int32_t n) { return n >= 0 && n <= page_count; };
  auto fields_ok = [&](const TIndexDescriptor& d, bool text) {
    if (d.FieldCount > kMaxKeyFields) return false;
    bool ended = false;
    for (int i = 0; i < kMaxKeyFields; ++i) {
      const uint16_t n = d.FieldNumbers[i];
      if (n == 0) {
        ended = true;
        continue;
      }
      if (ended) return false;
      if (!data_) continue;
      TFieldDesc field;
      if (data_->GetFieldDescByNumber(n, field) == 0) return false;
      if (text) {
        if (field.Type() != kStringFieldType &&
            !(field.Type() == kBlobFieldType && field.SubType() == kMemoSubType))
          return false;
      } else if (field.Type() == kBlobFieldType) {
        return false;
      }
    }
    return true;
  };
  // The bytes the key fields take (each its width and a not-null byte), from the fields
  // themselves: keys are built that long whatever size the descriptor states.
  auto key_sum = [&](const TIndexDescriptor& d) {
    if (!data_) {
      int sum = d.KeySize;
      if (!d.Unique && sum >= kRecordIdSize) sum -= kRecordIdSize;
      return sum;
    }
    int sum = 0;
    for (int i = 0; i < kMaxKeyFields && d.FieldNumbers[i] != 0; ++i) {
      TFieldDesc field;
      if (data_->GetFieldDescByNumber(d.FieldNumbers[i], field) != 0) {
        sum += GetKeyDataSize(field) + 1;
      }
    }
    return sum;
  };
  const int count = GetIndexCount();
  const bool no_primary = GetNoPrimaryKey();
  for (int s = 0; s <= count; ++s) {
    const TIndexDescriptor d = GetDescriptor(s);
    if (s == 0) {
      if (!d.Name.empty() || (!no_primary && !d.Unique)) RaiseIndexError(MARL_HEADERCORRUPT);
    } else {
      if (!ValidIndexNameStart(d.Name)) RaiseIndexError(MARL_HEADERCORRUPT);
      for (int o = 1; o < s; ++o)
        if (TrimUpper(GetDescriptor(o).Name) == TrimUpper(d.Name))
          RaiseIndexError(MARL_HEADERCORRUPT);
    }
    if (!fields_ok(d, false)) RaiseIndexError(MARL_HEADERCORRUPT);
    const int sum = key_sum(d);
    if (sum > kMaxKeyFieldBytes || (sum == 0 && (s > 0 || !no_primary)))
      RaiseIndexError(MARL_HEADERCORRUPT);
    if (!page_ok(d.RootPage) || !page_ok(d.FreePage) || !page_ok(d.ParamPage))
      RaiseIndexError(MARL_HEADERCORRUPT);
  }
  const TIndexDescriptor text = GetDescriptor(kSysTextSlot);
  if (!fields_ok(text, true) || !page_ok(text.RootPage) || !page_ok(text.FreePage) ||
      !page_ok(text.ParamPage))
    RaiseIndexError(MARL_HEADERCORRUPT);
}

// ---------------------------------------------------------------------------------------------
// Accessors

int32_t TIndexFile::GetRecordCount() const { return GetLE32s(&header_[kIdxHdrRecordCount]); }

void TIndexFile::SetRecordCount(int32_t count) {
  if (count == GetRecordCount()) return;
  PutLE32(&header_[kIdxHdrRecordCount], uint32_t(count));
  SetHeaderChanged(true);
}

void TIndexFile::IncRecordCount() { SetRecordCount(GetRecordCount() + 1); }
void TIndexFile::DecRecordCount() { SetRecordCount(GetRecordCount() - 1); }

int32_t TIndexFile::GetRootPage(int slot) const { return GetLE32s(Desc(slot) + kDescRootPage); }

void TIndexFile::SetRootPage(int slot, int32_t page) {
  if (page == GetRootPage(slot)) return;
  PutLE32(Desc(slot) + kDescRootPage, uint32_t(page));
  SetHeaderChanged(true);
}

int32_t TIndexFile::GetParamPage(int slot) const { return GetLE32s(Desc(slot) + kDescParamPage); }

void TIndexFile::SetParamPage(int slot, int32_t page) {
  if (page == GetParamPage(slot)) return;
  PutLE32(Desc(slot) + kDescParamPage, uint32_t(page));
  SetHeaderChanged(true);
}

int32_t TIndexFile::GetFreePage(int slot) const {
  const int32_t head = GetLE32s(Desc(slot) + kDescFreePage);
  return head != 0 ? head : GetNextPage(slot);
}

void TIndexFile::SetFreePage(int slot, int32_t page) {
  if (page == GetLE32s(Desc(slot) + kDescFreePage)) return;
  PutLE32(Desc(slot) + kDescFreePage, uint32_t(page));
  SetHeaderChanged(true);
}

bool TIndexFile::IsTemporarySlot(int slot) const {
  return slot >= 1 && slot <= kMaxSecondaryIndexes && slot <= header_[kIdxHdrIndexCount] &&
         Desc(slot)[kDescTemporary] != 0;
}

int32_t TIndexFile::GetNextPage(int slot) const {
  if (IsTemporarySlot(slot)) return work_next_page_;
  return GetLE32s(&header_[kIdxHdrNextPage]);
}

void TIndexFile::SetNextPage(int slot, int32_t page) {
  if (IsTemporarySlot(slot)) {
    work_next_page_ = page;
    return;
  }
  if (page == GetLE32s(&header_[kIdxHdrNextPage])) return;
  PutLE32(&header_[kIdxHdrNextPage], uint32_t(page));
  SetHeaderChanged(true);
}

bool TIndexFile::GetNoPrimaryKey() const { return header_[kIdxHdrNoPrimaryKey] != 0; }

void TIndexFile::SetNoPrimaryKey(bool value) {
  if (value == GetNoPrimaryKey()) return;
  header_[kIdxHdrNoPrimaryKey] = value ? 1 : 0;
  if (value) ClearDescriptor(Desc(kPrimarySlot));
  SetHeaderChanged(true);
}

int TIndexFile::GetIndexCount() const { return header_[kIdxHdrIndexCount]; }

void TIndexFile::SetIndexCount(int count) {
  if (count == GetIndexCount()) return;
  header_[kIdxHdrIndexCount] = uint8_t(count);
  SetHeaderChanged(true);
}

TIndexDescriptor TIndexFile::GetDescriptor(int slot) const {
  return TIndexDescriptor::Decode(Desc(slot));
}

void TIndexFile::GetDescriptorBytes(int slot, uint8_t* bytes120) const {
  std::memcpy(bytes120, Desc(slot), kDescriptorSize);
}

void TIndexFile::GetKeyFields(int slot, uint16_t* numbers16) const {
  for (int i = 0; i < kMaxKeyFields; ++i)
    numbers16[i] = GetLE16(Desc(slot) + kDescFieldNumbers + 2 * i);
}

bool TIndexFile::IndexNameExists(std::string_view name) const {
  const std::string wanted = TrimUpper(name);
  const int count = std::min(GetIndexCount(), kMaxSecondaryIndexes);
  for (int s = 0; s <= count; ++s)
    if (TrimUpper(GetDescriptor(s).Name) == wanted) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Descriptor changes

void TIndexFile::ClearDescriptor(uint8_t* b) {
  const int32_t free_page = GetLE32s(b + kDescFreePage);
  const int32_t param_page = GetLE32s(b + kDescParamPage);
  std::memset(b, 0, kDescriptorSize);
  PutLE32(b + kDescFreePage, uint32_t(free_page));
  PutLE32(b + kDescParamPage, uint32_t(param_page));
}

void TIndexFile::CheckKeyFields(const TIndexDescriptor& desc, std::string_view index_name) const {
  if (desc.FieldCount > kMaxKeyFields) RaiseNamed(MARL_INDEXLIMIT, "", index_name);
  if (!data_) return;
  for (int i = 0; i < desc.FieldCount; ++i) {
    TFieldDesc field;
    if (desc.FieldNumbers[i] != 0 &&
        data_->GetFieldDescByNumber(desc.FieldNumbers[i], field) != 0 &&
        field.Type() == kBlobFieldType)
      RaiseNamed(MARL_SEARCHCOLREQD, field.Name(), index_name);
  }
}

// Copies the definition (not the page fields) of `desc` into a descriptor image.
static void StoreDefinition(uint8_t* b, const TIndexDescriptor& desc, bool unique) {
  TIndexDescriptor d = desc;
  const TIndexDescriptor old = TIndexDescriptor::Decode(b);
  d.Unique = unique;
  d.RootPage = 0;
  d.FreePage = old.FreePage;
  d.ParamPage = old.ParamPage;
  d.AddedMark = 0;
  d.RemoveMark = 0;
  d.Encode(b);
}

void TIndexFile::SetPrimaryIndex(const TIndexDescriptor& desc) {
  if (GetLE16(Desc(kPrimarySlot) + kDescKeySize) != 0)
    RaiseNamed(MARL_PRIMARYKEYREDEFINE, "", "Primary");
  CheckKeyFields(desc, "Primary");
  if (desc.FieldCount == 0) {
    SetNoPrimaryKey(true);
    return;
  }
  header_[kIdxHdrNoPrimaryKey] = 0;
  TIndexDescriptor d = desc;
  d.Name.clear();
  d.Temporary = false;
  StoreDefinition(Desc(kPrimarySlot), d, true);
  SetHeaderChanged(true);
}

void TIndexFile::AddIndex(const TIndexDescriptor& desc) {
  const int count = GetIndexCount();
  if (count >= kMaxSecondaryIndexes) RaiseNamed(MARL_INDEXLIMIT, "", desc.Name);
  if (desc.FieldCount > kMaxKeyFields) RaiseNamed(MARL_INDEXLIMIT, "", desc.Name);
  if (TrimUpper(desc.Name).empty()) RaiseNamed(MARL_INDEXNAMEREQUIRED, "", desc.Name);
  if (!ValidIndexNameStart(desc.Name)) RaiseNamed(MARL_INVALIDINDEXNAME, "", desc.Name);
  for (int s = 1; s <= count; ++s)
    if (TrimUpper(GetDescriptor(s).Name) == TrimUpper(desc.Name))
      RaiseNamed(MARL_INDEXEXISTS, "", desc.Name);
  CheckKeyFields(desc, desc.Name);
  const int slot = count + 1;
  if (desc.Temporary && !work_file_) CreateWorkFile();
  if (desc.Temporary && caches_[size_t(slot)].Count() > 0) {
    // Pages cached under this slot are free pages of a deleted index in the index file; a temporary
    // index keeps its pages in the work file, so these go to the file first.
    WritePages(false);
    for (TPage* page : caches_[size_t(slot)].TakeAll()) Discard(page);
  }
  StoreDefinition(Desc(slot), desc, desc.Unique);
  // A permanent index takes over the free pages cached under its slot, as it takes over the chain.
  for (TPage* page : caches_[size_t(slot)].Pages()) page->Bind(PropsOf(slot));
  if (desc.Temporary) {
    // A temporary index's pages live in the work file: the slot's chain of file pages waits in the
    // written header until the index is gone.
    temp_saved_free_[size_t(slot)] = GetLE32s(Desc(slot) + kDescFreePage);
    PutLE32(Desc(slot) + kDescFreePage, 0);
  }
  header_[kIdxHdrIndexCount] = uint8_t(slot);
  SetHeaderChanged(true);
}

void TIndexFile::SetDescriptor(int slot, const TIndexDescriptor& desc) {
  TIndexDescriptor d = desc;
  const TIndexDescriptor old = GetDescriptor(slot);
  d.RootPage = 0;
  d.AddedMark = 0;
  d.RemoveMark = 0;
  d.FreePage = old.FreePage;
  d.ParamPage = old.ParamPage;
  d.Encode(Desc(slot));
  SetHeaderChanged(true);
}

void TIndexFile::SetNameAndFields(int slot, const TIndexDescriptor& desc) {
  TIndexDescriptor d = GetDescriptor(slot);
  d.Name = desc.Name;
  std::copy(std::begin(desc.FieldNumbers), std::end(desc.FieldNumbers), std::begin(d.FieldNumbers));
  uint8_t keep[kDescriptorSize];
  std::memcpy(keep, Desc(slot), kDescriptorSize);
  d.Encode(Desc(slot));
  // Only name and field numbers change; the other bytes stay as they were.
  std::memcpy(Desc(slot) + kDescKeySize, keep + kDescKeySize, kDescFieldNumbers - kDescKeySize);
  std::memcpy(Desc(slot) + kDescRootPage, keep + kDescRootPage, kDescriptorSize - kDescRootPage);
  SetHeaderChanged(true);
}

void TIndexFile::DeleteIndex(int slot, bool remove) {
  const int count = GetIndexCount();
  if (slot == kPrimarySlot) {
    SetNoPrimaryKey(true);
  } else if (remove && slot >= 1 && slot <= count) {
    uint8_t deleted[kDescriptorSize];
    std::memcpy(deleted, Desc(slot), kDescriptorSize);
    const bool was_temporary = deleted[kDescTemporary] != 0;
    const int32_t saved_free = temp_saved_free_[size_t(slot)];
    for (int s = slot; s < count; ++s) {
      std::memcpy(Desc(s), Desc(s + 1), kDescriptorSize);
      temp_saved_free_[size_t(s)] = temp_saved_free_[size_t(s + 1)];
    }
    ClearDescriptor(deleted);
    if (was_temporary) {
      // Its free chain lists work-file pages; the slot keeps the file's chain it stood in for.
      // Its cached pages (all free by now) are dropped; other temporary indexes keep theirs.
      PutLE32(deleted + kDescFreePage, uint32_t(saved_free));
      for (TPage* page : caches_[size_t(slot)].TakeAll()) Discard(page);
    }
    std::memcpy(Desc(count), deleted, kDescriptorSize);
    temp_saved_free_[size_t(count)] = 0;
    // The cached pages move with their descriptors.
    std::rotate(caches_.begin() + slot, caches_.begin() + slot + 1, caches_.begin() + count + 1);
    header_[kIdxHdrIndexCount] = uint8_t(count - 1);
    for (int s = slot; s <= count; ++s)
      for (TPage* page : caches_[size_t(s)].Pages()) page->Bind(PropsOf(s));
  }
  SetHeaderChanged(true);
}

// ---------------------------------------------------------------------------------------------
// Temporary indexes

void TIndexFile::CreateWorkFile() {
  auto file = std::make_unique<TFileHandler>();
  file->InMemory = InMemory;
  file->Temporary = true;
  const std::string directory = table_ ? table_->PrivateDirectory() : std::string();
  file->FileName = UniqueFileName(directory, ".IDX", InMemory);
  file->CreateFile();
  work_file_ = std::move(file);
  work_next_page_ = 1;
}

void TIndexFile::DropTemporaryIndexes() {
  bool any = false;
  for (int s = 1; s <= std::min(GetIndexCount(), kMaxSecondaryIndexes); ++s)
    any = any || IsTemporarySlot(s);
  if (any) {
    ReleaseAllPages(true);
    std::array<uint8_t, kIndexHeaderSize> compact{};
    const bool changed = HeaderChanged();
    BuildDiskHeader(compact.data());
    // Cached pages move with their descriptors, in the order BuildDiskHeader lays them out:
    // permanent indexes, the holders standing for the temporary ones, then the slots after the
    // last.
    std::vector<TPageCache> moved(kIndexSlots);
    // The written header holds at most the secondary slots (BuildDiskHeader): a larger count
    // read from a damaged file has no more caches to move.
    const int count = std::min(GetIndexCount(), kMaxSecondaryIndexes);
    int to = 1;
    for (int s = 1; s <= count; ++s)
      if (!Desc(s)[kDescTemporary]) moved[size_t(to++)] = std::move(caches_[size_t(s)]);
    for (int s = 1; s <= count; ++s)
      if (Desc(s)[kDescTemporary]) moved[size_t(to++)] = std::move(caches_[size_t(s)]);
    for (int s = count + 1; s <= kMaxSecondaryIndexes && to <= kMaxSecondaryIndexes; ++s)
      moved[size_t(to++)] = std::move(caches_[size_t(s)]);
    for (int s = 1; s <= kMaxSecondaryIndexes; ++s) {
      for (TPage* page : caches_[size_t(s)].TakeAll()) Discard(page);
      caches_[size_t(s)] = std::move(moved[size_t(s)]);
    }
    header_ = compact;
    SetHeaderChanged(changed);
    temp_saved_free_.fill(0);
    for (int s = 1; s <= kMaxSecondaryIndexes; ++s) {
      caches_[size_t(s)].Capacity = std::max(caches_[size_t(s)].Capacity, CacheLimit());
      for (TPage* page : caches_[size_t(s)].Pages()) page->Bind(PropsOf(s));
    }
  }
  if (work_file_) {
    const std::string name = work_file_->FileName;
    const bool in_memory = work_file_->InMemory;
    work_file_->Close();
    if (!in_memory && FileList().FileExists(name, false)) work_file_->DeleteFile();
    work_file_.reset();
  }
  work_next_page_ = 1;
}

// ---------------------------------------------------------------------------------------------
// Pages

TPageProps TIndexFile::PropsOf(int slot) const {
  const uint8_t* d = Desc(slot);
  TPageProps p;
  p.KeySize = GetLE16(d + kDescKeySize);
  p.Slot = uint8_t(slot);
  p.Descending = d[kDescDescending] != 0;
  p.Unique = d[kDescUnique] != 0;
  p.Uncounted = d[kDescUncounted] != 0;
  p.Compression = d[kDescCompression] & 3;
  return p;
}

TFileHandler& TIndexFile::FileOf(int slot) {
  if (IsTemporarySlot(slot)) {
    assert(work_file_);
    return *work_file_;
  }
  return *this;
}

TPage* TIndexFile::ObtainPageObject(int slot, bool to_decode) {
  // Keys are compared and copied key-size bytes long out of callers' buffers of the largest key
  // size (the record index's and the text index's of their own fixed sizes): a descriptor read
  // from a damaged file that asks for more is refused before any page is handled under it.
  const uint16_t key_size = GetLE16(Desc(slot) + kDescKeySize);
  if (key_size > kMaxKeySize || (slot == kSysDeletedSlot && key_size != kSysDeletedKeySize) ||
      (slot == kSysTextSlot && key_size > kSysTextKeySize)) {
    RaiseIndexError(MARL_INDEXCORRUPT);
  }
  TPageCache& cache = caches_[size_t(slot)];
  // Under a shared budget room is made once the page is cached and held (KeepWithinBudget).
  if (!budget_ && cache.Count() >= cache.Capacity) {
    TPage* page = cache.FindReusable();
    // Inside a transaction or a table lock nothing may reach the file: the cache grows instead.
    if (!page && !(table_ && table_->IsLockedByThisProcess())) {
      WritePages(IsTemporarySlot(slot));
      page = cache.FindReusable();
    }
    if (page) {
      cache.Remove(page);
      if (to_decode) {
        page->ClearBeforeDecode();
      } else {
        page->Clear();
      }
      page->ClearPins();
      page->Bind(PropsOf(slot));
      page->HeldTag = 0;
      return page;
    }
    // Every cached page is changed or in use (a transaction keeps its pages here): growing by
    // half keeps the search for a reusable page from walking them all every few new pages.
    cache.Capacity += std::max(kCacheGrowth, cache.Capacity / 2);
  }
  TPage* page = pool_.GetPage();
  page->Bind(PropsOf(slot));
  page->HeldTag = 0;
  return page;
}

bool TIndexFile::HoldsImage(const TPage& page) const {
  return page.HeldTag == ImageEpoch() && page.HeldNumber == page.Number() &&
         page.HeldImage.size() == size_t(kIndexPageSize);
}

void TIndexFile::KeepImage(TPage& page, const uint8_t* stored) const {
  page.HeldImage.assign(stored, stored + kIndexPageSize);
  page.HeldTag = ImageEpoch();
  page.HeldNumber = page.Number();
  if (budget_ && page.InBudget) budget_->HoldImage(&page);
}

bool TIndexFile::RoomForImage() const {
  // Without a budget a cache keeps a number of pages, whatever they hold.
  return !budget_ || budget_->Used() - budget_->Borrowed() + kIndexPageSize <= budget_->Allowed();
}

bool TIndexFile::MakeRoomForWrittenImage() {
  if (!budget_) return true;
  while (budget_->Used() + kIndexPageSize > budget_->Allowed()) {
    if (!budget_->DropOldestImage()) return false;
  }
  return true;
}

void TIndexFile::ReadPage(int slot, int32_t number, TPage*& page) {
  TPageCache& cache = caches_[size_t(slot)];
  TPage* p = ObtainPageObject(slot, true);
  p->SetNumber(number);
  int position = 0;
  cache.Find(number, position);
  Cache(slot, position, p);
  try {
    TFileHandler& file = FileOf(slot);
    if (io_buffer_.size() < size_t(kIndexPageSize)) io_buffer_.resize(kIndexPageSize);
    int64_t got = 0;
    {
      FileSection section(file);
      file.Seek(0, int64_t(number) * kIndexPageSize);
      got = file.Read(io_buffer_.data(), kIndexPageSize, true);
    }
    if (got < kIndexPageSize) {
      // A page past the end exists only in this process's buffers: acceptable only while the table
      // has written and nobody else can have cut the file.
      const bool may_be_short =
          table_ && table_->HasWrittenData() &&
          (Exclusive || (File() && File()->Exclusive) || table_->IsLockedByThisProcess());
      if (!may_be_short) RaiseIndexError(MARL_READERR);
      std::fill(io_buffer_.begin() + std::max<int64_t>(got, 0), io_buffer_.begin() + kIndexPageSize,
                uint8_t(0));
    } else if (!IsTemporarySlot(slot) && RoomForImage()) {
      // Kept for the page's next write to be compared with (a short page is not what the file
      // holds, and a work file's pages are never journalled), while the pages leave the room:
      // where they do not, a page read is more likely read again than written.
      KeepImage(*p, io_buffer_.data());
    }
    // The object may hold an image of the page it served before: its memory goes too.
    if (!HoldsImage(*p)) p->ReleaseHeldImage();
    Scramble(io_buffer_.data(), kIndexPageSize);
    p->Decode(io_buffer_.data(), false);
    ++stats_.PagesRead;
  } catch (...) {
    Uncache(p);
    pool_.PutPage(p);
    throw;
  }
  if (budget_) budget_->Recount(p);
  page = p;
}

bool TIndexFile::GetPage(int slot, int32_t number, TPage*& page, bool /*new_page*/,
                         TIndexCursor* check) {
  page = nullptr;
  if (number <= 0) RaiseIndexError(MARL_INDEXCORRUPT);
  TPageCache& cache = caches_[size_t(slot)];
  const int32_t next = GetNextPage(slot);
  if (number == next) {
    if (number > kMaxPageNumber ||
        int64_t(number) * kIndexPageSize + kIndexPageSize > kMaxIndexFileEnd)
      RaiseIndexError(MARL_TABLEFULL);
    TPage* p = ObtainPageObject(slot);
    p->SetNumber(number);
    int position = 0;
    cache.Find(number, position);
    Cache(slot, position, p);
    p->Pin();
    ++cache_pins_;
    SetNextPage(slot, number + 1);
    ++stats_.PagesAppended;
    if (budget_) KeepWithinBudget(slot);
    page = p;
    return true;
  }
  if (number > next) RaiseIndexError(MARL_INDEXCORRUPT);
  ++stats_.Requests;
  TPage* p = cache.QuickFind(number);
  if (p) {
    ++stats_.QuickHits;
  } else {
    p = cache.Lookup(number);
  }
  bool read = false;
  if (p) {
    ++stats_.Hits;
    cache.MoveToFront(p);
    if (budget_) budget_->Touch(p);
  } else {
    if (check && check->TableChangedBeforeRead()) return false;
    ++stats_.Misses;
    ReadPage(slot, number, p);
    read = true;
  }
  if (p->Number() != number) RaiseIndexError(MARL_INDEXCORRUPT);
  p->Pin();
  ++cache_pins_;
  if (read && budget_) KeepWithinBudget(slot);
  page = p;
  return true;
}

void TIndexFile::ReleasePage(TPage* page) {
  if (!page) return;
  if (page->Pins() > 0 && !page->Detached) --cache_pins_;
  page->Unpin();
  if (page->Detached) {
    if (page->Pins() == 0) {
      page->Detached = false;
      pool_.PutPage(page);
    }
    return;
  }
  // Pages change only while held: one given back changed waits in its cache's list for the
  // next write.
  if (page->Changed()) caches_[page->Props().Slot].NoteChanged(page->Number());
  // Its entries may have grown while it was held.
  if (budget_) budget_->Recount(page);
}

TPage* TIndexFile::AllocatePage(int slot) {
  const int32_t head = GetLE32s(Desc(slot) + kDescFreePage);
  TPage* page = nullptr;
  if (head != 0) {
    GetPage(slot, head, page, false, nullptr);
    SetFreePage(slot, page->NextPage());
    ++stats_.PagesReused;
  } else {
    GetPage(slot, GetNextPage(slot), page, true, nullptr);
  }
  const uint16_t pins = uint16_t(page->Pins());
  page->Clear();
  page->Bind(PropsOf(slot));
  page->ClearPins();
  for (uint16_t i = 0; i < pins; ++i) page->Pin();
  page->SetChanged(true);
  return page;
}

void TIndexFile::FreePage(TPage* page) {
  const int slot = page->Props().Slot;
  page->SetNextPage(GetLE32s(Desc(slot) + kDescFreePage));
  page->SetFreed(true);
  SetFreePage(slot, page->Number());
}

bool TIndexFile::GetRootPageObject(TIndexCursor& cursor, TPage*& page, bool& changed) {
  page = nullptr;
  changed = false;
  const int32_t root = GetRootPage(cursor.IndexSlot());
  if (root == 0) return false;
  if (!GetPage(cursor.IndexSlot(), root, page, false, &cursor)) {
    changed = true;
    return false;
  }
  return true;
}

bool TIndexFile::GetParamPageObject(TIndexCursor& cursor, TPage*& page, bool& changed) {
  page = nullptr;
  changed = false;
  const int32_t first = GetParamPage(cursor.IndexSlot());
  if (first == 0) return false;
  if (!GetPage(cursor.IndexSlot(), first, page, false, &cursor)) {
    changed = true;
    return false;
  }
  return true;
}

bool TIndexFile::WritePages(bool temporary) {
  if (GetIndexCount() > kMaxIndexCount || !Opened()) return false;
  if (temporary && !work_file_) return false;
  std::vector<TPage*>& dirty = write_list_;
  dirty.clear();
  int slots_written = 0;
  for (int s = 0; s < kIndexSlots; ++s) {
    TPageCache& cache = caches_[size_t(s)];
    if (cache.ChangedCount() == 0 || IsTemporarySlot(s) != temporary) continue;
    const size_t before = dirty.size();
    cache.CollectChanged(dirty);
    if (dirty.size() > before) ++slots_written;
  }
#ifndef NDEBUG
  {
    // The lists must name exactly the changed pages a walk through every cached page finds.
    std::vector<TPage*> walked;
    for (int s = 0; s < kIndexSlots; ++s) {
      if (IsTemporarySlot(s) != temporary) continue;
      for (TPage* page : caches_[size_t(s)].Pages())
        if (page->Changed() && page->Pins() == 0) walked.push_back(page);
    }
    std::vector<TPage*> listed = dirty;
    std::sort(walked.begin(), walked.end());
    std::sort(listed.begin(), listed.end());
    assert(walked == listed);
  }
#endif
  if (dirty.empty()) return false;
  // Every index's pages come in ascending order; the indexes of one file share its numbers.
  if (slots_written > 1) {
    std::sort(dirty.begin(), dirty.end(),
              [](const TPage* a, const TPage* b) { return a->Number() < b->Number(); });
  }
  TFileHandler& file = temporary ? *work_file_ : static_cast<TFileHandler&>(*this);
  // A page whose image of the file's bytes holds is compared with that image; the others with
  // the file, when the write is captured. A run keeps to pages of one kind.
  const auto held = [&](const TPage* page) { return !temporary && HoldsImage(*page); };
  // An encrypted file's bytes are not the pages' packing: those pages are packed whole.
  const bool plain = !data_ || !data_->Encrypted();
  size_t first = 0;
  while (first < dirty.size()) {
    // A transaction that built a large index ends with thousands of consecutive new pages: they
    // go out in writes of at most kWriteRunPages, so the write buffer stays small.
    size_t last = first;
    const bool known = held(dirty[first]);
    while (last + 1 < dirty.size() && last + 1 - first < kWriteRunPages &&
           dirty[last + 1]->Number() == dirty[last]->Number() + 1 &&
           held(dirty[last + 1]) == known) {
      ++last;
    }
    const size_t run = last - first + 1;
    // Encode fills each image whole: the buffer only has to be large enough.
    if (io_buffer_.size() < run * kIndexPageSize) io_buffer_.resize(run * kIndexPageSize);
    try {
      changed_ranges_.clear();
      for (size_t i = 0; i < run; ++i) {
        uint8_t* image = io_buffer_.data() + i * kIndexPageSize;
        TPage& page = *dirty[first + i];
        const size_t base = i * size_t(kIndexPageSize);
        if (known && plain && page.EncodesOver()) {
          // Packed over the image of its last packing: the head and the entries edited since
          // are written and compared, the rest is as the file holds it.
          const uint8_t* held = page.HeldImage.data();
          std::memcpy(image, held, kIndexPageSize);
          size_t from = 0;
          size_t to = 0;
          page.EncodeOver(image, from, to);
#ifndef NDEBUG
          {
            std::vector<uint8_t> whole(kIndexPageSize);
            page.Encode(whole.data());
            assert(std::memcmp(whole.data(), image, kIndexPageSize) == 0);
          }
#endif
          AddChangedRanges(image, held, size_t(kPageHeaderSize), base, changed_ranges_);
          if (to > from) {
            AddChangedRanges(image + from, held + from, to - from, base + from, changed_ranges_);
          }
          continue;
        }
        page.Encode(image);
        Scramble(image, kIndexPageSize);
        if (known) {
          AddChangedRanges(image, page.HeldImage.data(), size_t(kIndexPageSize), base,
                           changed_ranges_);
        }
      }
      FileSection section(file);
      file.Seek(0, int64_t(dirty[first]->Number()) * kIndexPageSize);
      if (known) {
        file.WriteKnown(io_buffer_.data(), int64_t(run * kIndexPageSize), changed_ranges_);
      } else {
        file.Write(io_buffer_.data(), int64_t(run * kIndexPageSize));
      }
    } catch (...) {
      // Pages that did not reach the file stay changed, and listed.
      for (size_t i = first; i <= last; ++i) dirty[i]->SetChanged(true);
      throw;
    }
    if (!temporary) {
      // What was written is what the file holds (once a captured write's batch is applied: a
      // batch that fails moves the file's image epoch on). A page that holds no image yet takes
      // the room of the images kept longest, and keeps none when they are gone: a commit writes
      // thousands of pages at once, and nothing else sheds images before the next page is read.
      for (size_t i = 0; i < run; ++i) {
        TPage& page = *dirty[first + i];
        if (!page.InImageChain && !MakeRoomForWrittenImage()) {
          page.ReleaseHeldImage();
          if (budget_) budget_->Recount(&page);
          continue;
        }
        KeepImage(page, io_buffer_.data() + i * kIndexPageSize);
        if (plain) page.MarkEncoded();
        if (budget_) budget_->Recount(&page);
      }
    }
    for (size_t i = first; i <= last; ++i)
      caches_[dirty[i]->Props().Slot].ForgetChanged(dirty[i]->Number());
    if (table_) table_->MarkWritten();
    ++stats_.WriteRuns;
    stats_.PagesWritten += int64_t(run);
    first = last + 1;
  }
  return true;
}

void TIndexFile::ReleaseAllPages(bool temporary) {
  for (int s = 0; s < kIndexSlots; ++s) {
    if (IsTemporarySlot(s) != temporary) continue;
    for (TPage* page : caches_[size_t(s)].TakeAll()) Discard(page);
    caches_[size_t(s)].Capacity = CacheLimit();
  }
}

int TIndexFile::PinnedPages() const { return cache_pins_; }

// Each cache gives up its least recently used pages that are neither changed nor pinned (after
// writing the changed ones when too few are), as taking them out one by one would, but its lists
// are rebuilt once: a cache that grew through a transaction sheds thousands of pages at the
// close, and each taken out alone moved the rest of both sorted lists.
void TIndexFile::TrimPageCache() {
  if (budget_) {
    // The least recently used pages of the budget give way, this table's or another's; this
    // table writes its own changed pages when that is not enough.
    UpdateBudgetShare();
    if (!ShedPages(budget_->Limit())) {
      WritePages(false);
      if (work_file_) WritePages(true);
      ShedPages(budget_->Limit());
    }
    budget_->Settle();
    return;
  }
  const int limit = CacheLimit();
  for (int s = 0; s < kIndexSlots; ++s) {
    TPageCache& cache = caches_[size_t(s)];
    if (cache.Count() > limit) {
      std::vector<TPage*> recent;  // most recent first
      recent.reserve(size_t(cache.Count()));
      for (TPage* page = cache.Head(); page; page = page->MruNext) recent.push_back(page);
      std::vector<bool> going(recent.size(), false);
      size_t excess = size_t(cache.Count() - limit);
      auto pick = [&] {
        for (size_t i = recent.size(); i-- > 0 && excess > 0;) {
          if (going[i] || recent[i]->Changed() || recent[i]->Pins() > 0) continue;
          going[i] = true;
          --excess;
        }
      };
      pick();
      if (excess > 0) {
        WritePages(IsTemporarySlot(s));
        pick();
      }
      std::vector<TPage*> kept;
      std::vector<TPage*> gone;
      for (size_t i = 0; i < recent.size(); ++i) (going[i] ? gone : kept).push_back(recent[i]);
      if (!gone.empty()) {
        std::sort(gone.begin(), gone.end());
        // Ascending numbers go back at the end of the sorted lists; then the recently-used
        // chain is laid again from its least recent page to its most recent.
        for (TPage* page : cache.TakeAll()) {
          if (std::binary_search(gone.begin(), gone.end(), page)) {
            pool_.PutPage(page);
          } else {
            cache.Insert(cache.Count(), page);
          }
        }
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) cache.MoveToFront(*it);
        for (TPage* page : kept)
          if (page->Changed()) cache.NoteChanged(page->Number());
      }
    }
    cache.Capacity = std::max(cache.Count(), limit);
  }
}

}  // namespace dorvik::marl
