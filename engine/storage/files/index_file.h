#pragma once
// TIndexFile: the index file `<table>.IDX` of one open table (layout in index_format.h). It keeps
// the 4096-byte header in memory, caches the B-tree pages of every index (a cache per index slot,
// each held to the session's limit per index, or all counted against the session's shared page
// budget when the table offers one: page_budget.h), hands pages to the tree operations
// (btree.h), reuses freed pages through each index's free chain, writes dirty pages in runs, keeps
// temporary indexes in a work file of their own, and takes the read and write locks of the file.
//
// Errors are raised as EMarlEngineError naming the table and its database: MARL_INDEXCORRUPT for a
// damaged page or tree, MARL_TABLEFULL past the file limits, MARL_READERR/MARL_WRITEERR from the
// file layer, MARL_OLDVERSION/MARL_HEADERCORRUPT from the header checks.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/files/data_file.h"
#include "engine/storage/files/headered_file.h"
#include "engine/storage/files/page_budget.h"
#include "engine/storage/files/page_cache.h"
#include "engine/storage/formats/btree_page.h"
#include "engine/storage/formats/index_format.h"

namespace dorvik::marl {

class TIndexFile : public THeaderedFile, public TPageStore {
 public:
  // Binds the index file to its table and the table's data file (field definitions, encryption);
  // neither is owned and both must outlive the index file.
  TIndexFile(TDataTableLink* table, const TDataFile* data);
  ~TIndexFile() override;

  // Opens the file and reads the header; MARL_HEADERCORRUPT when the secondary-index count byte
  // exceeds 32. Nothing when already open.
  void Open() override;
  // Whether the file is shorter than its header (opened and closed again for the look). Requires
  // a closed file; raises the open's error when it cannot be opened.
  bool HeaderCut();
  // Drops the temporary indexes and their work file, returns every cached page to the pool without
  // writing it and closes the file. Requires: pages and header written before (the table flushes).
  void Close() override;
  // Creates the file with a fresh header in memory (version 5, next page 1, "Sys Deleted" and
  // "Sys Text" in slots 31 and 32), marked changed; the header reaches the file at WriteHeader.
  void CreateFile() override;

  // ---- Header (THeaderedFile's protocol over 4096 bytes) ----
  // The disk copy holds no temporary index: the permanent descriptors move together. A truncate
  // empties every index (roots, free chains, parameter pages).
  // The checks made when a table opens (MARL_OLDVERSION, MARL_HEADERCORRUPT).
  void CheckHeader() const;
  const uint8_t* HeaderImage() const { return header_.data(); }

  // ---- Accessors (setters mark the header changed only when the value differs) ----
  int32_t GetRecordCount() const;
  void SetRecordCount(int32_t count);
  void IncRecordCount();
  void DecRecordCount();
  int32_t GetRootPage(int slot) const override;
  void SetRootPage(int slot, int32_t page) override;
  int32_t GetParamPage(int slot) const;
  void SetParamPage(int slot, int32_t page);
  // The head of the index's free chain, or its next page number when the chain is empty.
  int32_t GetFreePage(int slot) const;
  void SetFreePage(int slot, int32_t page);
  // The number the next appended page of the index gets (the work file's for a temporary index).
  int32_t GetNextPage(int slot) const;
  void SetNextPage(int slot, int32_t page);
  int32_t GetPageCount() const { return GetNextPage(kPrimarySlot) - 1; }
  bool GetNoPrimaryKey() const;
  // Setting the flag also clears descriptor 0 (its free and parameter pages stay).
  void SetNoPrimaryKey(bool value);
  int GetIndexCount() const;
  void SetIndexCount(int count);
  TIndexDescriptor GetDescriptor(int slot) const;
  void GetDescriptorBytes(int slot, uint8_t* bytes120) const;
  void GetKeyFields(int slot, uint16_t* numbers16) const;
  // Any index 0 to the secondary count of that name (case-insensitive, trimmed).
  bool IndexNameExists(std::string_view name) const;

  // ---- Descriptor changes ----
  // MARL_PRIMARYKEYREDEFINE when the primary index is already defined, MARL_INDEXLIMIT for more
  // than 16 fields, MARL_SEARCHCOLREQD for a BLOB field. No fields: the no-primary-key flag.
  void SetPrimaryIndex(const TIndexDescriptor& desc);
  // Appends a secondary index in slot count + 1 (keeping that slot's free chain). Raises
  // MARL_INDEXLIMIT, MARL_INDEXNAMEREQUIRED, MARL_INVALIDINDEXNAME, MARL_INDEXEXISTS or
  // MARL_SEARCHCOLREQD. A temporary index creates the work file in the session's private directory.
  void AddIndex(const TIndexDescriptor& desc);
  void SetDescriptor(int slot, const TIndexDescriptor& desc);
  void SetNameAndFields(int slot, const TIndexDescriptor& desc);
  // Slot 0: the no-primary-key flag. A secondary slot with `remove`: later descriptors (and their
  // cached pages) move down one slot and the deleted one, with its free chain, goes after the last.
  // Requires: the index's pages have been freed into its chain.
  void DeleteIndex(int slot, bool remove);
  // Zeroes a descriptor except its free-page and parameter-page fields.
  static void ClearDescriptor(uint8_t* bytes120);

  // ---- Locks (THeaderedFile's) ----
  using THeaderedFile::ReadLock;
  using THeaderedFile::ReadUnlock;
  using THeaderedFile::WriteLock;
  using THeaderedFile::WriteUnlock;

  // ---- Pages ----
  bool GetPage(int slot, int32_t number, TPage*& page, bool new_page, TIndexCursor* check) override;
  void ReleasePage(TPage* page) override;
  TPage* AllocatePage(int slot) override;
  void FreePage(TPage* page) override;
  [[noreturn]] void RaiseIndexError(uint16_t code) const override;
  // The root (or first parameter) page of the cursor's index, pinned; false and no page when the
  // index is empty or (`changed`) when the table changed before the page was read.
  bool GetRootPageObject(TIndexCursor& cursor, TPage*& page, bool& changed);
  bool GetParamPageObject(TIndexCursor& cursor, TPage*& page, bool& changed);
  // Writes the changed, unpinned pages of the temporary indexes (`temporary`) or of all others, in
  // runs of consecutive numbers. True when anything was written.
  bool WritePages(bool temporary);
  // Drops every cached page of those indexes without writing (a page still pinned is dropped when
  // its holder releases it).
  void ReleaseAllPages(bool temporary);
  // Shrinks every slot's cache to its capacity (writing that kind's pages when nothing is free);
  // under a shared budget, gives up the budget's least recently used pages until it holds no
  // more than its limit (writing this file's pages when nothing else can go).
  void TrimPageCache();

  const TPageCacheStats& Stats() const { return stats_; }
  void ResetStats() { stats_ = {}; }
  int CachedPages(int slot) const { return caches_[size_t(slot)].Count(); }
  // Pins held on cached pages of all indexes (0 between operations).
  int PinnedPages() const;
  int CacheCapacity(int slot) const { return caches_[size_t(slot)].Capacity; }
  // The shared budget the file's pages are counted against, or null; and the file's share of it
  // (the index buffer limit for each index slot in use: the primary and secondary indexes, the
  // record index, the text index when defined).
  const TPageBudget* PageBudget() const { return budget_; }
  int64_t BudgetShare() const { return budget_share_; }
  // Pages per index the session's index buffer limit allows (at least 1).
  int CacheLimit() const;
  bool IsTemporarySlot(int slot) const;
  const TFileHandler* WorkFile() const { return work_file_.get(); }

 protected:
  void TakeDiskHeader(const uint8_t* disk, bool reread) override;
  // The written header holds only permanent indexes (see index_file.cpp).
  void BuildDiskHeader(uint8_t* disk) const override;
  void ScrambleHeader(uint8_t* bytes, size_t length) const override;
  void AfterTruncate() override;

 private:
  uint8_t* Desc(int slot) { return header_.data() + kIdxHdrDescriptors + slot * kDescriptorSize; }
  const uint8_t* Desc(int slot) const {
    return header_.data() + kIdxHdrDescriptors + slot * kDescriptorSize;
  }
  TPageProps PropsOf(int slot) const;
  TFileHandler& FileOf(int slot);
  void ResetCaches();
  void Discard(TPage* page);
  // ---- The shared budget (page_budget.h) ----
  // Takes the budget the table offers now. Requires: no page cached.
  void JoinBudget();
  int SlotsInUse() const;
  void SetBudgetShare(int64_t bytes);
  void UpdateBudgetShare();
  // A page into its slot's cache (and counted), or out of both.
  void Cache(int slot, int position, TPage* page);
  void Uncache(TPage* page);
  // Drops the pages' images, then the budget's least recently used pages that are neither
  // changed nor held, until it uses no more than `allowed`; false when none is left to drop.
  bool ShedPages(int64_t allowed);
  // After a page of `slot` was cached and pinned: drops pages, or lets the budget be overdrawn
  // while none can go.
  void KeepWithinBudget(int slot);
  // `to_decode`: the caller decodes a page image into it at once, which sets every entry byte.
  TPage* ObtainPageObject(int slot, bool to_decode = false);
  void ReadPage(int slot, int32_t number, TPage*& page);
  // Whether the page's image is what the file holds at its place (TPage::HeldImage).
  bool HoldsImage(const TPage& page) const;
  // Takes `stored` (a page's bytes as the file holds them) as the page's image.
  void KeepImage(TPage& page, const uint8_t* stored) const;
  // Whether a page read may keep its image: the budget's pages (without the room lent to record
  // caches) leave room for one more.
  bool RoomForImage() const;
  // Lets the images kept longest go until the budget has room for one more within what it
  // allows (the room lent to record caches counted as used); false when none is left to go.
  bool MakeRoomForWrittenImage();
  void MergeDiskHeader(const uint8_t* disk);
  void Scramble(uint8_t* bytes, size_t length) const;
  void CreateWorkFile();
  void DropTemporaryIndexes();
  [[noreturn]] void RaiseNamed(uint16_t code, std::string_view field, std::string_view index) const;
  void CheckKeyFields(const TIndexDescriptor& desc, std::string_view index_name) const;

  const TDataFile* data_;
  std::array<uint8_t, kIndexHeaderSize> header_{};
  TPageStack pool_{this};
  std::vector<TPageCache> caches_;
  TPageBudget* budget_ = nullptr;
  int64_t budget_share_ = 0;
  // Pins held on the cached pages, kept as they are taken and given back (and dropped with a
  // pinned page leaving its cache): every close of a table asks for it, and the caches hold
  // hundreds of pages.
  int cache_pins_ = 0;
  std::vector<uint8_t> io_buffer_;
  std::vector<std::pair<size_t, size_t>> changed_ranges_;  // of a run of pages written
  // The pages a write takes out of the caches' lists (kept for its capacity).
  std::vector<TPage*> write_list_;
  TPageCacheStats stats_;
  std::unique_ptr<TFileHandler> work_file_;
  int32_t work_next_page_ = 1;
  // For each temporary index, the free chain of file pages its slot held when it was added.
  std::array<int32_t, kIndexSlots> temp_saved_free_{};
};

}  // namespace dorvik::marl
