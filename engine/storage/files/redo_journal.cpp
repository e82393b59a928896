#include "engine/storage/files/redo_journal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include "engine/base/errors.h"
#include "engine/storage/files/commit_record.h"
#include "engine/storage/files/crc32c.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/formats/data_file_format.h"

namespace dorvik::marl {

namespace journal_bytes {

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t Get(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

}  // namespace journal_bytes

namespace {

// Records are written as "MRJ2", checksummed with CRC-32C; "MRJ1" records, checksummed with
// zlib's CRC-32, are still read (a journal an earlier version left behind).
constexpr uint8_t kMagic[4] = {'M', 'R', 'J', '2'};
constexpr uint8_t kHeadMagic[4] = {'M', 'R', 'J', 'H'};
constexpr size_t kBindingSize = 4 + 3;
constexpr size_t kHeadSize = 4 + kBindingSize + 4;
constexpr uint8_t kMagicZlibCrc[4] = {'M', 'R', 'J', '1'};
constexpr size_t kRecordHeader = 4 + 8 + 4 + 4;
static_assert(kRecordHeader == std::tuple_size_v<decltype(TRedoJournal::LastHeadBytes{})>);
constexpr size_t kEntryHeader = 1 + 8 + 4;
// The journal keeps zeros past its records, written with a record that reaches past the file's
// end, so that most appends write within the file's length: a sync then has no new length or
// blocks to write, and costs about half of one that extends the file. The room added is the
// journal's length so far, at least kMinRoom and at most kMaxRoom. A journal's first record
// goes alone: many tables are written once before their journal is let go.
constexpr int64_t kMinRoom = int64_t{64} << 10;
constexpr int64_t kMaxRoom = int64_t{1} << 20;
// Records appended without a sync start for the disk once this many bytes of them wait.
constexpr int64_t kWritebackStep = int64_t{1} << 20;
// Zeros the room is written from.
constexpr size_t kZeroPiece = 64 << 10;
const uint8_t kZeros[kZeroPiece] = {};
// How far past the records an append looks for other writers' records in one read.
constexpr int64_t kProbeAhead = 4 << 10;
// A last record up to this long is read whole with what follows it, in one read, when a reader
// looks for news (a system call costs as much as copying some tens of kilobytes).
constexpr int64_t kNewsSpan = 64 << 10;
// A record's ranges shorter than this are copied beside the entries' heads when it is written.
constexpr size_t kStagedPart = 4096;
// A batch whose bytes are in its file goes to the journal in pieces of about this size.
constexpr size_t kStreamPiece = size_t{1} << 20;

// The bytes of journal records, kept between records. A commit gathered its changed ranges into
// new vectors, a large one memory fresh from the system: a DELETE of 1,000 of 10,000 rows
// touched some 650 new pages a commit, and on a virtual machine each page's first touch, and the
// first time the system then read it for a write, took 4-7 us (a third of that DELETE's time).
// Buffers from kKeptMin up are kept, up to kKeptBytes in all of each kind, for every table of
// the process: a table opened again, or another table's commit, writes from pages already in use.
// A kind is a vector of bytes (records' heads) or a batch's room (TJournalBatch::TRoom).
size_t CapacityOf(const std::vector<uint8_t>& bytes) { return bytes.capacity(); }
size_t CapacityOf(const TJournalBatch::TRoom& room) { return room.Capacity(); }
void ReserveIn(std::vector<uint8_t>& bytes, size_t size) { bytes.reserve(size); }
void ReserveIn(TJournalBatch::TRoom& room, size_t size) { room.Reserve(size); }
void Empty(std::vector<uint8_t>& bytes) { bytes.clear(); }
void Empty(TJournalBatch::TRoom& room) { room.Clear(); }

template <typename TBytes>
class TKept {
 public:
  static TKept& Instance() {
    static TKept kept;
    return kept;
  }
  // An empty buffer with room for at least `size` bytes: the smallest kept that fits (the
  // largest kept when `largest`), else new.
  TBytes Take(size_t size, bool largest = false) {
    if (size >= kKeptMin || largest) {
      std::lock_guard<std::mutex> guard(mutex_);
      auto best = spare_.end();
      for (auto it = spare_.begin(); it != spare_.end(); ++it) {
        if (CapacityOf(*it) < size) continue;
        if (best == spare_.end() ||
            (largest ? CapacityOf(*it) > CapacityOf(*best) : CapacityOf(*it) < CapacityOf(*best))) {
          best = it;
        }
      }
      if (best != spare_.end()) {
        TBytes bytes = std::move(*best);
        kept_ -= CapacityOf(bytes);
        *best = std::move(spare_.back());
        spare_.pop_back();
        return bytes;
      }
    }
    TBytes bytes;
    ReserveIn(bytes, size);
    return bytes;
  }
  // Takes `bytes` (leaving them empty) when they are worth keeping and there is room; else
  // leaves them as they are.
  void Give(TBytes&& bytes) {
    const size_t size = CapacityOf(bytes);
    if (size < kKeptMin) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (kept_ + size > kKeptBytes) return;
    kept_ += size;
    Empty(bytes);
    spare_.push_back(std::move(bytes));
    bytes = TBytes();
  }

 private:
  static constexpr size_t kKeptMin = size_t{64} << 10;
  static constexpr size_t kKeptBytes = size_t{32} << 20;
  std::mutex mutex_;
  std::vector<TBytes> spare_;
  size_t kept_ = 0;
};

using TKeptBytes = TKept<std::vector<uint8_t>>;
using TKeptRooms = TKept<TJournalBatch::TRoom>;

// A batch's room from this size up is memory of its own from the system, in whole large pages.
// On this kind of machine the first touch of each small page of new memory cost about 4 us
// (a 128 MB room filled for the first time 520-650 ms, filled again 10 ms); asked for in 2 MB
// pages, the same room took 25-190 ms. A commit of 100,000 new records (65 MB of records and
// their index pages) grew its room from the 32 MB kept to 64 MB and then 128 MB, each time in
// new memory with the bytes so far copied across: half of its time went there.
constexpr size_t kMappedRoom = size_t{1} << 20;
constexpr size_t kLargePage = size_t{2} << 20;

// Changed ranges of a captured write closer than this go into the file as one write.
constexpr size_t kWriteJoinGap = 4096;
// The entry that marks a record as one table's part of a commit over several tables: its offset
// is the commit, its length 0. It comes first in the payload.
constexpr uint8_t kCommitEntry = 4;
// The entries that set a file's end: kind kEndEntryBase + file, offset the new end, length 0.
constexpr uint8_t kEndEntryBase = 4;
// A record larger than this is taken for damage; a commit whose writes would not fit in one
// record is refused before anything is written.
constexpr uint64_t kMaxPayload = TRedoJournal::kMaxRecordPayload;

using journal_bytes::Get;
using journal_bytes::Put;

bool KnownMagic(const uint8_t* head) {
  return std::memcmp(head, kMagic, 4) == 0 || std::memcmp(head, kMagicZlibCrc, 4) == 0;
}

uint32_t Checksum(const uint8_t* sequence_and_length, const uint8_t* payload, size_t length) {
  return Crc32c(Crc32c(0, sequence_and_length, 12), payload, length);
}

uint32_t ZlibChecksum(const uint8_t* sequence_and_length, const uint8_t* payload, size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, sequence_and_length, 12);
  // zlib's length is 32-bit: long payloads go in pieces.
  while (length > 0) {
    const auto piece = static_cast<uInt>(std::min<size_t>(length, size_t{1} << 30));
    crc = crc32(crc, payload, piece);
    payload += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(crc);
}

std::array<uint8_t, kBindingSize> BindingBytes(const TJournalBinding& binding) {
  std::array<uint8_t, kBindingSize> bytes{};
  std::copy(binding.Counter.begin(), binding.Counter.end(), bytes.begin());
  std::copy(binding.Identity.begin(), binding.Identity.end(), bytes.begin() + 4);
  return bytes;
}

TJournalBinding BindingFromBytes(const uint8_t* bytes) {
  TJournalBinding binding;
  std::copy_n(bytes, 4, binding.Counter.begin());
  std::copy_n(bytes + 4, 3, binding.Identity.begin());
  return binding;
}

// Where the bytes of a binding lie in the data file.
constexpr int64_t kBindingOffsets[kBindingSize] = {
    data_format::kHdrChangeCounter,     data_format::kHdrChangeCounter + 1,
    data_format::kHdrChangeCounter + 2, data_format::kHdrChangeCounter + 3,
    data_format::kHdrIdentity,          data_format::kHdrIdentity + 1,
    data_format::kHdrIdentity + 2};

}  // namespace

// ---- Binding to the table's files ----

TJournalBinding BindingOfHeader(const uint8_t* header, size_t length) {
  std::array<uint8_t, kBindingSize> bytes{};
  for (size_t i = 0; i < kBindingSize; ++i) {
    const auto at = static_cast<size_t>(kBindingOffsets[i]);
    if (at < length) bytes[i] = header[at];
  }
  return BindingFromBytes(bytes.data());
}

std::vector<uint8_t> EncodeJournalHead(const TJournalBinding& origin) {
  std::vector<uint8_t> head(kHeadMagic, kHeadMagic + 4);
  const std::array<uint8_t, kBindingSize> bytes = BindingBytes(origin);
  head.insert(head.end(), bytes.begin(), bytes.end());
  Put(head, Crc32c(0, bytes.data(), bytes.size()), 4);
  return head;
}

bool JournalBindingHolds(const TJournalBinding& origin, const std::vector<TJournalRecord>& records,
                         const TJournalBinding& files) {
  // The counter and the identity as whole values, as the origin had them and as each record
  // left them. A record's writes reach the files in one piece per write, and a replay writes the
  // header's changed bytes as one run: the files hold one of those values, never a mix. (A
  // record may write the header in parts; whatever bytes it left out keep the value before.)
  std::array<uint8_t, kBindingSize> now = BindingBytes(origin);
  std::vector<std::array<uint8_t, kBindingSize>> states = {now};
  for (const TJournalRecord& record : records) {
    bool touched = false;
    for (const TJournalWrite& write : record.Writes) {
      if (write.Target != TJournalTarget::kData) continue;
      const int64_t end = write.Offset + static_cast<int64_t>(write.Bytes.size());
      for (size_t i = 0; i < kBindingSize; ++i) {
        const int64_t at = kBindingOffsets[i];
        if (write.SetsEnd) {
          // Bytes past a cut read as zeros once the file grows again.
          if (at >= write.Offset) now[i] = 0, touched = true;
        } else if (at >= write.Offset && at < end) {
          now[i] = write.Bytes[static_cast<size_t>(at - write.Offset)];
          touched = true;
        }
      }
    }
    if (touched) states.push_back(now);
  }
  const std::array<uint8_t, kBindingSize> held = BindingBytes(files);
  const auto counter_held = [&](const std::array<uint8_t, kBindingSize>& state) {
    return std::equal(state.begin(), state.begin() + 4, held.begin());
  };
  const auto identity_held = [&](const std::array<uint8_t, kBindingSize>& state) {
    return std::equal(state.begin() + 4, state.end(), held.begin() + 4);
  };
  return std::any_of(states.begin(), states.end(), counter_held) &&
         std::any_of(states.begin(), states.end(), identity_held);
}

// ---- Batches and records ----

TJournalBatch::TRoom& TJournalBatch::TRoom::operator=(const TRoom& other) {
  if (this == &other) return *this;
  TRoom copy;
  copy.Reserve(other.size_);
  if (other.size_ > 0) other.Read(0, copy.data_, other.size_);
  copy.size_ = other.size_;
  Swap(copy);
  return *this;
}

void TJournalBatch::TRoom::Clear() {
  CloseFile();
  size_ = 0;
}

void TJournalBatch::TRoom::CloseFile() {
  if (spill_fd_ >= 0) ::close(spill_fd_);
  spill_fd_ = -1;
  spilled_ = 0;
}

void TJournalBatch::TRoom::MoveToFile(const std::string& folder) {
  if (Spilled()) return;
  // Without a name nothing of it is left after a crash, and no other process can open it.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = (folder.empty() ? std::string(".") : folder) + "/.marl-spill-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) RaiseEngineError(MARL_WRITEERR, "", "", "", folder, "", "", "");
  spill_fd_ = fd;
  spilled_ = 0;
  WriteOut();
}

void TJournalBatch::TRoom::WriteOut() {
  const size_t held = size_ - spilled_;
  if (held > 0 && OSWrite(spill_fd_, data_, int64_t(held), int64_t(spilled_)) != int64_t(held)) {
    RaiseEngineError(MARL_WRITEERR, "", "", "", "", "", "", "");
  }
  spilled_ = size_;
}

void TJournalBatch::TRoom::Overwrite(size_t at, const uint8_t* bytes, size_t length) {
  if (at < spilled_) {
    const size_t count = std::min(length, spilled_ - at);
    if (OSWrite(spill_fd_, bytes, int64_t(count), int64_t(at)) != int64_t(count)) {
      RaiseEngineError(MARL_WRITEERR, "", "", "", "", "", "", "");
    }
    bytes += count;
    at += count;
    length -= count;
  }
  if (length > 0) std::memcpy(data_ + (at - spilled_), bytes, length);
}

void TJournalBatch::TRoom::Read(size_t from, uint8_t* out, size_t length) const {
  if (from < spilled_) {
    const size_t count = std::min(length, spilled_ - from);
    if (OSRead(spill_fd_, out, int64_t(count), int64_t(from)) != int64_t(count)) {
      RaiseEngineError(MARL_READERR, "", "", "", "", "", "", "");
    }
    out += count;
    from += count;
    length -= count;
  }
  if (length > 0) std::memcpy(out, data_ + (from - spilled_), length);
}

void TJournalBatch::TRoom::Reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  capacity = std::max(capacity, 2 * capacity_);
  if (capacity < kMappedRoom) {
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = capacity;
    return;
  }
  capacity = (capacity + kLargePage - 1) / kLargePage * kLargePage;
  void* grown = MAP_FAILED;
  if (mapped_) {
    // The pages move to the larger place (or the place grows): nothing is copied.
    grown = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
  } else {
    grown = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(grown, data_, size_);
    std::free(data_);
  }
#ifdef MADV_HUGEPAGE
  ::madvise(grown, capacity, MADV_HUGEPAGE);
#endif
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = capacity;
  mapped_ = true;
}

void TJournalBatch::TRoom::Append(const uint8_t* bytes, size_t length) {
  if (length == 0) return;
  if (Spilled()) {
    // The memory is a buffer before the file: written out when full, and a write longer than
    // it goes straight to the file.
    if (size_ - spilled_ + length > capacity_) WriteOut();
    if (length > capacity_) {
      if (OSWrite(spill_fd_, bytes, int64_t(length), int64_t(size_)) != int64_t(length)) {
        RaiseEngineError(MARL_WRITEERR, "", "", "", "", "", "", "");
      }
      size_ += length;
      spilled_ = size_;
      return;
    }
    std::memcpy(data_ + (size_ - spilled_), bytes, length);
    size_ += length;
    return;
  }
  Reserve(size_ + length);
  std::memcpy(data_ + size_, bytes, length);
  size_ += length;
}

void TJournalBatch::TRoom::Free() {
  CloseFile();
  if (mapped_) {
    ::munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

size_t TJournalBatch::Append(TJournalTarget target, int64_t offset, const uint8_t* bytes,
                             size_t length, bool whole) {
  // A batch's first bytes take the largest room kept: it is seldom outgrown then. A room grows
  // by half again at least (TRoom::Reserve), in place or by moving its pages.
  if (bytes_.Capacity() == 0) bytes_ = TKeptRooms::Instance().Take(length, true);
  if (spill_limit_ > 0 && !bytes_.Spilled() && bytes_.Size() + length > spill_limit_) {
    bytes_.MoveToFile(spill_folder_);
  }
  bytes_.Append(bytes, length);
  if (indexed_) IndexWrite(target, offset, length, bytes_.Size() - length, whole);
  view_stale_ = true;
  // A write that continues the previous one in the same file joins it.
  if (!writes_.empty()) {
    TSpan& last = writes_.back();
    if (!last.SetsEnd && last.Target == target && last.Offset + int64_t(last.Length) == offset) {
      last.Length += length;
      return writes_.size() - 1;
    }
  }
  writes_.push_back({target, offset, bytes_.Size() - length, length, false});
  return writes_.size() - 1;
}

void TJournalBatch::AddPart(size_t write, size_t from, size_t length) {
  if (length == 0) return;
  if (!parts_.empty() && parts_.back().Write == write &&
      parts_.back().From + parts_.back().Length == from) {
    parts_.back().Length += length;
    payload_bytes_ += length;
    return;
  }
  parts_.push_back({write, from, length});
  payload_bytes_ += kEntryHeader + length;
}

bool TJournalBatch::WriteInPlace(TJournalTarget target, int64_t offset, const uint8_t* bytes,
                                 size_t length) {
  if (!indexed_ || ends_set_) return false;
  const std::map<int64_t, TIndexed>& ranges = index_[size_t(target) - 1];
  auto range = ranges.upper_bound(offset);
  if (range == ranges.begin()) return false;
  --range;
  if (!range->second.Whole || range->second.End < offset + int64_t(length)) return false;
  bytes_.Overwrite(range->second.From + size_t(offset - range->first), bytes, length);
  view_stale_ = true;
  return true;
}

void TJournalBatch::Add(TJournalTarget target, int64_t offset, const void* bytes, size_t length) {
  if (length == 0) return;
  if (WriteInPlace(target, offset, static_cast<const uint8_t*>(bytes), length)) return;
  const size_t before = writes_.empty() ? 0 : writes_.back().Length;
  const size_t count = writes_.size();
  const size_t write = Append(target, offset, static_cast<const uint8_t*>(bytes), length, true);
  AddPart(write, writes_.size() == count ? before : 0, length);
}

void TJournalBatch::AddChanged(TJournalTarget target, int64_t offset, const void* bytes,
                               size_t length,
                               const std::vector<std::pair<size_t, size_t>>& changed) {
  if (length == 0) return;
  const auto* from = static_cast<const uint8_t*>(bytes);
  // The file holds the rest already: only the changed ranges go into it too, those closer
  // than kWriteJoinGap in one write (a write a call of the system, the bytes between copied).
  for (size_t i = 0; i < changed.size();) {
    size_t j = i + 1;
    while (j < changed.size() &&
           changed[j].first - (changed[j - 1].first + changed[j - 1].second) <= kWriteJoinGap) {
      ++j;
    }
    const size_t start = changed[i].first;
    const size_t stop = changed[j - 1].first + changed[j - 1].second;
    if (WriteInPlace(target, offset + int64_t(start), from + start, stop - start)) {
      i = j;
      continue;
    }
    const size_t before = writes_.empty() ? 0 : writes_.back().Length;
    const size_t count = writes_.size();
    const size_t write =
        Append(target, offset + int64_t(start), from + start, stop - start, j == i + 1);
    // Where byte `start` lies in the write's bytes (after those of a write it joined).
    const size_t base = writes_.size() == count ? before : 0;
    for (size_t k = i; k < j; ++k) {
      AddPart(write, base + (changed[k].first - start), changed[k].second);
    }
    i = j;
  }
}

void TJournalBatch::AddEnd(TJournalTarget target, int64_t length) {
  ends_set_ = true;
  writes_.push_back({target, length, bytes_.Size(), 0, true});
  parts_.push_back({writes_.size() - 1, 0, 0});
  payload_bytes_ += kEntryHeader;
  view_stale_ = true;
}

TJournalBatch::TWriteView TJournalBatch::Write(size_t index) const {
  const TSpan& span = writes_[index];
  const uint8_t* bytes = bytes_.Spilled() ? nullptr : bytes_.Data() + span.From;
  return {span.Target, span.Offset, bytes, span.Length, span.SetsEnd};
}

void TJournalBatch::ReadWrite(size_t index, size_t from, uint8_t* out, size_t length) const {
  bytes_.Read(writes_[index].From + from, out, length);
}

void TJournalBatch::IndexWrite(TJournalTarget target, int64_t offset, size_t length, size_t from,
                               bool whole) {
  std::map<int64_t, TIndexed>& ranges = index_[size_t(target) - 1];
  const int64_t end = offset + int64_t(length);
  auto next = ranges.lower_bound(offset);
  // A range that starts before the write keeps its part before it, and after it its part
  // past the write.
  if (next != ranges.begin()) {
    auto before = std::prev(next);
    if (before->second.End > offset) {
      const TIndexed old = before->second;
      before->second.End = offset;
      if (old.End > end) {
        ranges[end] = {old.End, old.From + size_t(end - before->first), old.Whole};
      }
    }
  }
  while (next != ranges.end() && next->first < end) {
    if (next->second.End > end) {
      const TIndexed rest = {next->second.End, next->second.From + size_t(end - next->first),
                             next->second.Whole};
      ranges.erase(next);
      ranges[end] = rest;
      break;
    }
    next = ranges.erase(next);
  }
  ranges[offset] = {end, from, whole};
}

int64_t TJournalBatch::Complete(TJournalTarget target, int64_t offset, uint8_t* buffer,
                                int64_t count, int64_t got) const {
  if (!HoldsWrites(target) || count <= 0) return got;
  got = std::max<int64_t>(got, 0);
  const std::map<int64_t, TIndexed>& ranges = index_[size_t(target) - 1];
  const int64_t end = offset + count;
  auto range = ranges.upper_bound(offset);
  if (range != ranges.begin() && std::prev(range)->second.End > offset) --range;
  for (; range != ranges.end() && range->first < end; ++range) {
    const int64_t from = std::max(range->first, offset);
    const int64_t to = std::min(range->second.End, end);
    if (from >= to) continue;
    // Past the file's end and before the write the bytes read as zeros.
    if (from - offset > got) std::memset(buffer + got, 0, size_t(from - offset - got));
    bytes_.Read(range->second.From + size_t(from - range->first), buffer + (from - offset),
                size_t(to - from));
    got = std::max(got, to - offset);
  }
  return got;
}

void TJournalBatch::SpillPast(size_t limit, std::string folder) {
  spill_limit_ = limit;
  spill_folder_ = std::move(folder);
}

const std::vector<TJournalWrite>& TJournalBatch::Writes() const {
  if (view_stale_) {
    view_.clear();
    for (size_t i = 0; i < writes_.size(); ++i) {
      const TSpan& span = writes_[i];
      std::vector<uint8_t> bytes(span.Length);
      if (span.Length > 0) ReadWrite(i, 0, bytes.data(), span.Length);
      view_.push_back({span.Target, span.Offset, std::move(bytes), span.SetsEnd});
    }
    view_stale_ = false;
  }
  return view_;
}

namespace {

// The lists of the last batch let go, for the next batch made (TKeptBytes says why).
struct TKeptLists {
  std::mutex mutex;
  std::vector<TJournalBatch::TSpan> writes;
  std::vector<TJournalBatch::TPart> parts;
};

TKeptLists& KeptLists() {
  static TKeptLists lists;
  return lists;
}

}  // namespace

TJournalBatch::TJournalBatch() {
  TKeptLists& kept = KeptLists();
  std::lock_guard<std::mutex> guard(kept.mutex);
  writes_.swap(kept.writes);
  parts_.swap(kept.parts);
}

TJournalBatch::~TJournalBatch() {
  Clear();
  TKeptLists& kept = KeptLists();
  std::lock_guard<std::mutex> guard(kept.mutex);
  if (writes_.capacity() > kept.writes.capacity()) writes_.swap(kept.writes);
  if (parts_.capacity() > kept.parts.capacity()) parts_.swap(kept.parts);
}

void TJournalBatch::Clear() {
  // A large room goes to whichever table commits next (the next bulk commit is often another
  // table's); any other is let go, and the next commit's first bytes take a kept room again.
  TKeptRooms::Instance().Give(std::move(bytes_));
  bytes_.Free();
  writes_.clear();
  parts_.clear();
  view_.clear();
  view_stale_ = false;
  payload_bytes_ = 0;
  commit_ = 0;
  indexed_ = false;
  ends_set_ = false;
  for (std::map<int64_t, TIndexed>& ranges : index_) ranges.clear();
}

size_t TJournalBatch::PayloadBytes() const {
  return payload_bytes_ + (commit_ != 0 ? kEntryHeader : 0);
}

std::vector<struct iovec> TJournalBatch::Pieces(uint64_t sequence,
                                                std::vector<uint8_t>* heads) const {
  // Heads and short ranges are laid out one after another in `heads`, sized first so the
  // pieces can point into it; only long ranges are written from the batch's own bytes. A record
  // of many small changes (a statement's rewritten pages) so goes to the system in a few pieces
  // (each piece costs the system about as much as copying 1 KB), and a large commit is not
  // copied again in memory.
  std::vector<uint8_t>& out = *heads;
  size_t staged = kRecordHeader + (commit_ != 0 ? kEntryHeader : 0);
  for (const TPart& part : parts_) {
    staged += kEntryHeader + (part.Length < kStagedPart ? part.Length : 0);
  }
  if (out.capacity() < staged) {
    TKeptBytes::Instance().Give(std::move(out));
    out = TKeptBytes::Instance().Take(staged);
  }
  out.resize(staged);
  uint8_t* at = out.data();
  const auto put = [&at](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *at++ = static_cast<uint8_t>(value >> (8 * i));
  };
  at = std::copy(kMagic, kMagic + 4, at);
  put(sequence, 8);
  put(PayloadBytes(), 4);
  put(0, 4);  // the checksum, below
  if (commit_ != 0) {
    *at++ = kCommitEntry;
    put(commit_, 8);
    put(0, 4);
  }
  std::vector<struct iovec> pieces;
  uint32_t crc = Crc32c(0, out.data() + 4, 12);
  // Bytes laid out but not yet in a piece, and not yet in the checksum.
  uint8_t* piece_from = out.data();
  const uint8_t* crc_from = out.data() + kRecordHeader;
  for (const TPart& part : parts_) {
    const TSpan& write = writes_[part.Write];
    *at++ = static_cast<uint8_t>(write.Target) + (write.SetsEnd ? kEndEntryBase : 0);
    put(static_cast<uint64_t>(write.Offset + int64_t(part.From)), 8);
    put(part.Length, 4);
    const uint8_t* bytes = bytes_.Data() + write.From + part.From;
    if (part.Length < kStagedPart) {
      at = std::copy(bytes, bytes + part.Length, at);
      continue;
    }
    crc = Crc32c(Crc32c(crc, crc_from, size_t(at - crc_from)), bytes, part.Length);
    pieces.push_back({piece_from, size_t(at - piece_from)});
    pieces.push_back({const_cast<uint8_t*>(bytes), part.Length});
    piece_from = at;
    crc_from = at;
  }
  crc = Crc32c(crc, crc_from, size_t(at - crc_from));
  if (at > piece_from) pieces.push_back({piece_from, size_t(at - piece_from)});
  for (int i = 0; i < 4; ++i) out[16 + size_t(i)] = static_cast<uint8_t>(crc >> (8 * i));
  return pieces;
}

void TJournalBatch::StreamRecord(uint64_t sequence, size_t chunk,
                                 const std::function<void(const uint8_t*, size_t)>& out,
                                 std::array<uint8_t, 20>* head) const {
  // The layout Pieces gives, its pieces gathered in `staged` and handed on as it fills.
  std::vector<uint8_t> first(kMagic, kMagic + 4);
  Put(first, sequence, 8);
  Put(first, PayloadBytes(), 4);
  uint32_t crc = Crc32c(0, first.data() + 4, 12);
  std::vector<uint8_t> staged = TKeptBytes::Instance().Take(chunk + kEntryHeader);
  const auto hand_on = [&] {
    crc = Crc32c(crc, staged.data(), staged.size());
    out(staged.data(), staged.size());
    staged.clear();
  };
  const auto put = [&staged](uint64_t value, int bytes) { Put(staged, value, bytes); };
  if (commit_ != 0) {
    staged.push_back(kCommitEntry);
    put(commit_, 8);
    put(0, 4);
  }
  for (const TPart& part : parts_) {
    const TSpan& write = writes_[part.Write];
    staged.push_back(static_cast<uint8_t>(write.Target) + (write.SetsEnd ? kEndEntryBase : 0));
    put(static_cast<uint64_t>(write.Offset + int64_t(part.From)), 8);
    put(part.Length, 4);
    for (size_t done = 0; done < part.Length;) {
      if (staged.size() >= chunk) hand_on();
      const size_t count = std::min(part.Length - done, chunk - std::min(chunk, staged.size()));
      const size_t at = staged.size();
      staged.resize(at + count);
      ReadWrite(part.Write, part.From + done, staged.data() + at, count);
      done += count;
    }
  }
  if (!staged.empty()) hand_on();
  TKeptBytes::Instance().Give(std::move(staged));
  Put(first, crc, 4);
  std::copy(first.begin(), first.end(), head->begin());
}

std::vector<uint8_t> TJournalBatch::Encode(uint64_t sequence) const {
  std::vector<uint8_t> heads;
  std::vector<uint8_t> out;
  out.reserve(kRecordHeader + PayloadBytes());
  if (Spilled()) {
    out.resize(kRecordHeader);
    std::array<uint8_t, kRecordHeader> head{};
    StreamRecord(
        sequence, kStagedPart,
        [&out](const uint8_t* bytes, size_t length) {
          out.insert(out.end(), bytes, bytes + length);
        },
        &head);
    std::copy(head.begin(), head.end(), out.begin());
    return out;
  }
  for (const struct iovec& piece : Pieces(sequence, &heads)) {
    const auto* from = static_cast<const uint8_t*>(piece.iov_base);
    out.insert(out.end(), from, from + piece.iov_len);
  }
  return out;
}

std::vector<TJournalRecord> DecodeJournal(const uint8_t* bytes, size_t length, size_t* intact_bytes,
                                          const TJournalRecordCheck& check,
                                          std::optional<TJournalBinding>* origin,
                                          size_t* last_record_at) {
  std::vector<TJournalRecord> records;
  if (origin != nullptr) origin->reset();
  if (intact_bytes != nullptr) *intact_bytes = 0;
  size_t at = 0;
  size_t last_at = 0;
  if (length >= 4 && std::memcmp(bytes, kHeadMagic, 4) == 0) {
    // A head cut short or damaged binds the records to nothing: they are taken for absent, as
    // a damaged record is with those after it.
    if (length < kHeadSize || Crc32c(0, bytes + 4, kBindingSize) !=
                                  static_cast<uint32_t>(Get(bytes + 4 + kBindingSize, 4))) {
      return records;
    }
    if (origin != nullptr) *origin = BindingFromBytes(bytes + 4);
    at = kHeadSize;
  }
  while (length - at >= kRecordHeader) {
    const uint8_t* head = bytes + at;
    if (!KnownMagic(head)) break;
    const uint64_t sequence = Get(head + 4, 8);
    const uint64_t payload = Get(head + 12, 4);
    if (payload > kMaxPayload || payload > length - at - kRecordHeader) break;
    if (!records.empty() && sequence != records.back().Sequence + 1) break;
    const uint8_t* body = head + kRecordHeader;
    const uint32_t crc = std::memcmp(head, kMagic, 4) == 0 ? Checksum(head + 4, body, payload)
                                                           : ZlibChecksum(head + 4, body, payload);
    if (crc != static_cast<uint32_t>(Get(head + 16, 4))) break;
    TJournalRecord record;
    record.Sequence = sequence;
    bool whole = true;
    for (size_t p = 0; p < payload;) {
      if (payload - p < kEntryHeader) {
        whole = false;
        break;
      }
      const uint8_t target = body[p];
      const auto offset = static_cast<int64_t>(Get(body + p + 1, 8));
      const uint64_t size = Get(body + p + 9, 4);
      p += kEntryHeader;
      if (target == kCommitEntry && p == kEntryHeader && size == 0 && offset != 0) {
        record.Commit = static_cast<uint64_t>(offset);
        continue;
      }
      if (target > kEndEntryBase && target <= kEndEntryBase + 3 && size == 0 && offset >= 0) {
        record.Writes.push_back(
            {static_cast<TJournalTarget>(target - kEndEntryBase), offset, {}, true});
        continue;
      }
      if (target < 1 || target > 3 || offset < 0 || size > payload - p) {
        whole = false;
        break;
      }
      record.Writes.push_back({static_cast<TJournalTarget>(target), offset,
                               std::vector<uint8_t>(body + p, body + p + size)});
      p += size;
    }
    // A record whose checksum holds but whose entries do not parse was never written by us.
    if (!whole) break;
    // A part of a commit over several tables whose commit never completed is absent, and so is
    // everything after it (nothing can rest on it).
    if (check && !check(record)) break;
    records.push_back(std::move(record));
    last_at = at;
    at += kRecordHeader + payload;
  }
  // A head without a record holds nothing: the next append begins the journal afresh.
  if (records.empty()) at = 0;
  if (intact_bytes != nullptr) *intact_bytes = at;
  if (last_record_at != nullptr) *last_record_at = last_at;
  return records;
}

std::vector<TJournalWrite> MergeJournalRecords(const std::vector<TJournalRecord>& records) {
  // Per file, ranges by their offset that never overlap: a later write cuts what it covers out
  // of the earlier ranges, a later end what lies past it.
  struct File {
    std::map<int64_t, std::vector<uint8_t>> ranges;
    bool end_set = false;
    int64_t lowest_end = 0;
    int64_t length = 0;  // once an end was set
  };
  std::map<TJournalTarget, File> files;
  for (const TJournalRecord& record : records) {
    for (const TJournalWrite& write : record.Writes) {
      File& file = files[write.Target];
      std::map<int64_t, std::vector<uint8_t>>& ranges = file.ranges;
      if (write.SetsEnd) {
        const int64_t end = write.Offset;
        auto it = ranges.upper_bound(end);
        if (it != ranges.begin()) {
          auto before = std::prev(it);
          const int64_t before_end = before->first + static_cast<int64_t>(before->second.size());
          if (before_end > end) before->second.resize(size_t(end - before->first));
          if (before->second.empty()) ranges.erase(before);
        }
        ranges.erase(ranges.lower_bound(end), ranges.end());
        file.lowest_end = file.end_set ? std::min(file.lowest_end, end) : end;
        file.end_set = true;
        file.length = end;
        continue;
      }
      if (write.Bytes.empty()) continue;
      const int64_t from = write.Offset;
      const int64_t to = from + static_cast<int64_t>(write.Bytes.size());
      if (file.end_set) file.length = std::max(file.length, to);
      auto it = ranges.upper_bound(from);
      if (it != ranges.begin()) --it;
      while (it != ranges.end() && it->first < to) {
        const int64_t start = it->first;
        const int64_t end = start + static_cast<int64_t>(it->second.size());
        if (end <= from) {
          ++it;
          continue;
        }
        std::vector<uint8_t> bytes = std::move(it->second);
        it = ranges.erase(it);
        if (start < from)
          ranges.emplace(start,
                         std::vector<uint8_t>(bytes.begin(), bytes.begin() + (from - start)));
        if (end > to)
          ranges.emplace(to, std::vector<uint8_t>(bytes.begin() + (to - start), bytes.end()));
      }
      ranges.emplace(from, write.Bytes);
    }
  }
  std::vector<TJournalWrite> merged;
  for (auto& [target, file] : files) {
    // Cut first at the lowest end: no byte the records cut off comes back, and whatever of the
    // ranges lies past it was written after that cut.
    if (file.end_set) merged.push_back({target, file.lowest_end, {}, true});
    int64_t reached = file.lowest_end;
    for (auto& [offset, bytes] : file.ranges) {
      reached = std::max(reached, offset + static_cast<int64_t>(bytes.size()));
      // Ranges that meet (the last bytes of different records side by side) go as one write: a
      // value across them (a header's counter) reaches the file whole or not at all.
      TJournalWrite* last = merged.empty() ? nullptr : &merged.back();
      if (last != nullptr && last->Target == target && !last->SetsEnd &&
          last->Offset + static_cast<int64_t>(last->Bytes.size()) == offset) {
        last->Bytes.insert(last->Bytes.end(), bytes.begin(), bytes.end());
        continue;
      }
      merged.push_back({target, offset, std::move(bytes)});
    }
    if (file.end_set && file.length != reached) merged.push_back({target, file.length, {}, true});
  }
  return merged;
}

// ---- The journal file ----

std::vector<TJournalRecord> ReadJournalFile(const std::string& path,
                                            std::optional<TJournalBinding>* origin) {
  if (origin != nullptr) origin->reset();
  const int fd = OSOpenPath(path, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    RaiseEngineError(MARL_READERR, "", "", "", path, "", "", "");
  }
  const int64_t size = OSFileSize(fd);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
  const bool read = size >= 0 && (size == 0 || OSRead(fd, bytes.data(), size, 0) == size);
  CurrentOsFileCalls().Close(fd);
  if (!read) RaiseEngineError(MARL_READERR, "", "", "", path, "", "", "");
  return DecodeJournal(bytes.data(), bytes.size(), nullptr, CommitRecordCheck(path), origin);
}

std::vector<uint64_t> ReadJournalCommits(const std::string& path) {
  std::vector<uint64_t> commits;
  const int fd = OSOpenPath(path, O_RDONLY);
  if (fd < 0) return commits;
  const int64_t size = OSFileSize(fd);
  uint8_t head[kRecordHeader + kEntryHeader];
  int64_t at = 0;
  if (size >= int64_t(kHeadSize) && OSRead(fd, head, 4, 0) == 4 &&
      std::memcmp(head, kHeadMagic, 4) == 0) {
    at = int64_t(kHeadSize);
  }
  for (; size >= 0 && size - at >= int64_t(kRecordHeader);) {
    const int64_t got = OSRead(fd, head, int64_t(sizeof head), at);
    if (got < int64_t(kRecordHeader) || !KnownMagic(head)) break;
    const uint64_t payload = Get(head + 12, 4);
    if (payload > kMaxPayload) break;
    if (payload >= kEntryHeader && got == int64_t(sizeof head) &&
        head[kRecordHeader] == kCommitEntry) {
      const uint64_t commit = Get(head + kRecordHeader + 1, 8);
      if (commit != 0) commits.push_back(commit);
    }
    at += int64_t(kRecordHeader + payload);
  }
  CurrentOsFileCalls().Close(fd);
  return commits;
}

TRedoJournal::TRedoJournal(std::string path)
    : path_(std::move(path)), check_(CommitRecordCheck(path_)) {}

TRedoJournal::~TRedoJournal() {
  if (fd_ >= 0) CurrentOsFileCalls().Close(fd_);
}

void TRedoJournal::Raise(uint16_t code) const {
  RaiseEngineError(code, "", "", "", path_, "", "", "");
}

void TRedoJournal::Open() {
  if (fd_ >= 0 && creates_) return;
  // A journal opened only to read it, writable and still at its name, is the one Open would
  // open: what this object knows of it holds. Opened again, it would be read afresh (taken for
  // another process's records) at the next look.
  if (fd_ >= 0 && writable_) {
    struct stat info {};
    if (CurrentOsFileCalls().FStat(fd_, &info) != 0) Raise(MARL_READERR);
    if (info.st_nlink > 0) {
      creates_ = true;
      return;
    }
  }
  Close();
  const int fd = OSOpenPath(path_, O_RDWR | O_CREAT, kPrivateFileMode);
  if (fd < 0) Raise(MARL_OSEACCES);
  fd_ = fd;
  creates_ = true;
  writable_ = true;
  end_ = -1;
  size_ = -1;
  last_head_at_ = -1;
}

bool TRedoJournal::OpenExisting() {
  if (fd_ >= 0) return true;
  int fd = OSOpenPath(path_, O_RDWR);
  writable_ = fd >= 0;
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = OSOpenPath(path_, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    Raise(MARL_READERR);
  }
  fd_ = fd;
  creates_ = false;
  end_ = -1;
  size_ = -1;
  last_head_at_ = -1;
  return true;
}

void TRedoJournal::Close() {
  if (fd_ < 0) return;
  CurrentOsFileCalls().Close(fd_);
  fd_ = -1;
  end_ = -1;
  size_ = -1;
  last_head_at_ = -1;
}

std::vector<TJournalRecord> TRedoJournal::ReadRecords() {
  if (fd_ < 0) Raise(MARL_NOTINITIALIZED);
  const int64_t size = OSFileSize(fd_);
  if (size < 0) Raise(MARL_READERR);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && OSRead(fd_, bytes.data(), size, 0) != size) Raise(MARL_READERR);
  size_t intact = 0;
  size_t last_at = 0;
  std::vector<TJournalRecord> records =
      DecodeJournal(bytes.data(), bytes.size(), &intact, check_, &origin_, &last_at);
  NoteCommits(records);
  end_ = static_cast<int64_t>(intact);
  size_ = size;
  // A cut record past the intact ones (a writer killed in its append) goes at the next append.
  dirty_tail_ = !std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(intact), bytes.end(),
                             [](uint8_t byte) { return byte == 0; });
  next_sequence_ = records.empty() ? 1 : records.back().Sequence + 1;
  NoteLastRecord(records.empty() ? -1 : int64_t(last_at), bytes.data() + last_at);
  return records;
}

void TRedoJournal::NoteLastRecord(int64_t at, const uint8_t* head) {
  last_head_at_ = at;
  if (at >= 0) std::copy_n(head, kRecordHeader, last_head_.begin());
}

void TRedoJournal::ReadProbe(int64_t size) {
  probe_from_ = last_head_at_ >= 0 ? last_head_at_ : end_;
  probe_.clear();
  probe_head_read_ = false;
  // A long last record (a large commit's, up to megabytes) is not read back to see its head:
  // the head is read alone, and the one read starts at the end.
  const auto head_length = static_cast<int64_t>(kRecordHeader);
  if (last_head_at_ >= 0 && end_ - last_head_at_ > kProbeAhead) {
    probe_from_ = end_;
    if (last_head_at_ + head_length <= size) {
      // A journal another process cut since its size was taken reads short: the head is not
      // there (a look without the table's locks, which finds the journal changed).
      const int64_t got = OSRead(fd_, probe_head_.data(), head_length, last_head_at_);
      if (got < 0) Raise(MARL_READERR);
      probe_head_read_ = got == head_length;
    }
  }
  const int64_t to = std::min(size, end_ + kProbeAhead);
  if (to > probe_from_) ProbeBytes(probe_from_, to - probe_from_, size);
}

const uint8_t* TRedoJournal::ProbeBytes(int64_t at, int64_t length, int64_t size) {
  if (at < probe_from_ || at + length > size) return nullptr;
  const int64_t held_to = probe_from_ + int64_t(probe_.size());
  if (at + length > held_to) {
    const int64_t want_to = std::min(size, std::max(at + length, held_to + kProbeAhead));
    probe_.resize(size_t(want_to - probe_from_));
    const int64_t count = want_to - held_to;
    const int64_t got = OSRead(fd_, probe_.data() + (held_to - probe_from_), count, held_to);
    if (got < 0) Raise(MARL_READERR);
    // Cut since its size was taken (by another process, while this one looks without the
    // table's locks): the bytes past the cut are not there.
    if (got < count) {
      probe_.resize(size_t(held_to + got - probe_from_));
      if (at + length > held_to + got) return nullptr;
    }
  }
  return probe_.data() + (at - probe_from_);
}

bool TRedoJournal::LastRecordHeld(int64_t size) {
  if (last_head_at_ < 0) return end_ == 0;
  if (last_head_at_ < probe_from_) return probe_head_read_ && probe_head_ == last_head_;
  const uint8_t* head = ProbeBytes(last_head_at_, int64_t(kRecordHeader), size);
  return head != nullptr && std::equal(last_head_.begin(), last_head_.end(), head);
}

bool TRedoJournal::ZerosPastEnd(int64_t size) {
  if (size == end_) return true;
  const uint8_t* bytes = ProbeBytes(end_, int64_t(kRecordHeader), size);
  return bytes != nullptr &&
         std::all_of(bytes, bytes + kRecordHeader, [](uint8_t byte) { return byte == 0; });
}

bool TRedoJournal::NothingPastEnd(int64_t size) {
  if (size != size_) return false;
  if (end_ == 0 && size_ == 0) return true;
  // Another writer appends where this object's records end. One that emptied the journal and
  // filled it again up to the same length (the room rounds lengths, and records of the same
  // shapes end where they did) has other bytes where this object's last record began. One read
  // takes both, and what follows the end.
  ReadProbe(size);
  return LastRecordHeld(size) && ZerosPastEnd(size);
}

bool TRedoJournal::CatchUp(int64_t size) {
  const int appended = ReadAppended(size, nullptr);
  if (appended == 0) return false;
  if (appended < 0) ReadRecords();
  ClearPastEnd();
  return true;
}

int TRedoJournal::ReadAppended(int64_t size, std::vector<TJournalRecord>* appended) {
  // Most often other processes appended after what this object knows: only their records are
  // read, as far as their heads lead (past them lies the room). Should the journal have been
  // emptied and filled again meanwhile, the record found there is not the expected one (or the
  // walk ends early) and the whole journal is to be read (with its head, as is a journal this
  // object knew empty).
  if (end_ <= 0 || size <= end_) return -1;
  ReadProbe(size);
  if (!LastRecordHeld(size)) return -1;
  int64_t records_end = end_;
  for (const uint8_t* head;
       (head = ProbeBytes(records_end, int64_t(kRecordHeader), size)) && KnownMagic(head);) {
    const auto payload = static_cast<int64_t>(Get(head + 12, 4));
    if (payload > int64_t(kMaxPayload) ||
        ProbeBytes(records_end, int64_t(kRecordHeader) + payload, size) == nullptr) {
      break;
    }
    records_end += int64_t(kRecordHeader) + payload;
  }
  if (records_end == end_ && size == size_ && ZerosPastEnd(size)) return 0;
  const uint8_t* bytes = ProbeBytes(end_, records_end - end_, size);
  size_t intact = 0;
  size_t last_at = 0;
  std::vector<TJournalRecord> records =
      bytes == nullptr
          ? std::vector<TJournalRecord>()
          : DecodeJournal(bytes, size_t(records_end - end_), &intact, check_, nullptr, &last_at);
  if (records.empty() || records.front().Sequence != next_sequence_) return -1;
  NoteCommits(records);
  NoteLastRecord(end_ + int64_t(last_at), bytes + last_at);
  end_ += static_cast<int64_t>(intact);
  size_ = size;
  next_sequence_ = records.back().Sequence + 1;
  if (appended != nullptr) *appended = std::move(records);
  return 1;
}

bool TRedoJournal::ProbeUnchanged() {
  // One read takes the last record's head and the bytes past the end (a long last record's
  // head is read alone first). Another writer's record would lie past the end; a journal
  // emptied or let go is shorter than the end, or holds another record where the last one was
  // (a journal is cut to nothing before it is let go, so a descriptor of one let go reads short).
  const auto head = static_cast<int64_t>(kRecordHeader);
  int64_t from = last_head_at_ >= 0 ? last_head_at_ : end_;
  if (last_head_at_ >= 0 && end_ - last_head_at_ > kNewsSpan) {
    LastHeadBytes bytes{};
    if (OSRead(fd_, bytes.data(), head, last_head_at_) != head || bytes != last_head_) {
      return false;
    }
    from = end_;
  }
  const int64_t length = end_ + head - from;
  if (int64_t(news_probe_.size()) < length) news_probe_.resize(size_t(length));
  uint8_t* bytes = news_probe_.data();
  const int64_t got = OSRead(fd_, bytes, length, from);
  if (got < end_ - from) return false;
  if (last_head_at_ >= from &&
      !std::equal(last_head_.begin(), last_head_.end(), bytes + (last_head_at_ - from))) {
    return false;
  }
  return std::all_of(bytes + (end_ - from), bytes + got, [](uint8_t byte) { return byte == 0; });
}

bool TRedoJournal::News(std::vector<TJournalRecord>* records, bool* restarted) {
  records->clear();
  *restarted = false;
  if (fd_ < 0) Raise(MARL_NOTINITIALIZED);
  // A journal known to hold records is looked at where they end; one known empty by its
  // status (a descriptor of one let go reads as empty as the one at its name).
  if (end_ > 0 && ProbeUnchanged()) return false;
  const int64_t size = FileSize();
  if (fd_ < 0) {
    // Let go, and no other made since.
    *restarted = true;
    return true;
  }
  if (end_ == 0 && size == 0 && size_ == 0) return false;
  if (end_ > 0) {
    const int appended = ReadAppended(size, records);
    if (appended == 0) return false;
    if (appended > 0) return true;
  }
  *records = ReadRecords();
  *restarted = true;
  return true;
}

void TRedoJournal::ClearPastEnd() {
  // Bytes past the intact records other than the room's zeros (a cut record) would be taken
  // for another writer's at every append: they go.
  if (size_ <= end_) return;
  std::array<uint8_t, kRecordHeader> bytes{};
  const auto length = static_cast<int64_t>(kRecordHeader);
  const bool zeros =
      OSRead(fd_, bytes.data(), length, end_) == length &&
      std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
  if (zeros) return;
  if (!OSSetEndOfFile(fd_, end_)) Raise(MARL_WRITEERR);
  size_ = end_;
}

void TRedoJournal::FindEnd() {
  if (end_ < 0) ReadRecords();
}

bool TRedoJournal::Append(const TJournalBatch& batch, bool sync, bool known) {
  last_record_at_ = -1;
  if (fd_ < 0 || !creates_) Raise(MARL_NOTINITIALIZED);
  if (batch.Empty()) return false;
  // Refused while nothing is written: a longer record would be taken for damage at the next
  // open, and a commit cut short while its writes went into the files could not be replayed.
  if (batch.PayloadBytes() > record_limit_) Raise(MARL_INTERNALLIMIT);
  // One status call a commit: another process may have appended (or emptied the journal). Its
  // records may also lie in the room past this object's, which keeps the file's length.
  known = known && end_ >= 0 && size_ >= end_;
  const int64_t size = known ? size_ : FileSize();
  bool foreign = false;
  if (!known && end_ < 0) {
    foreign = size != 0;
    ReadRecords();
    ClearPastEnd();
  } else if (!known && (size != size_ || end_ != size_)) {
    foreign = CatchUp(size);
  } else if (dirty_tail_) {
    ClearPastEnd();
  }
  dirty_tail_ = false;
  // A journal holding no record begins with its head, written with the record: the head binds
  // it to the files as they are now, which the record's writes have not reached yet.
  std::vector<uint8_t> journal_head;
  if (end_ == 0 && origin_source_) {
    origin_ = origin_source_();
    journal_head = EncodeJournalHead(*origin_);
  }
  // Written from the batch's own bytes: a large commit is not copied again in memory.
  std::vector<uint8_t> heads;
  const auto length =
      static_cast<int64_t>(journal_head.size() + kRecordHeader + batch.PayloadBytes());
  const int64_t record_end = end_ + length;
  last_record_at_ = end_;
  std::vector<struct iovec> pieces;
  // Where `pieces` go: from end_, or for a batch whose bytes are in its file, from the end of
  // the record, which it wrote itself.
  int64_t pieces_at = end_;
  if (before_change_) before_change_();
  if (batch.Spilled()) {
    // The payload goes first, read from the batch's file a piece at a time, and the record's
    // head after it, which only then knows the checksum: until the head is written the bytes
    // are no record (the journal reads zeros there), and a crash before the sync leaves a
    // record whose checksum fails, as one cut short always did.
    int64_t at = end_ + int64_t(journal_head.size() + kRecordHeader);
    std::array<uint8_t, kRecordHeader> head{};
    batch.StreamRecord(
        next_sequence_, kStreamPiece,
        [&](const uint8_t* bytes, size_t count) {
          if (OSWrite(fd_, bytes, int64_t(count), at) != int64_t(count)) Raise(MARL_WRITEERR);
          at += int64_t(count);
        },
        &head);
    heads.assign(head.begin(), head.end());
    std::vector<struct iovec> first;
    if (!journal_head.empty()) first.push_back({journal_head.data(), journal_head.size()});
    first.push_back({heads.data(), heads.size()});
    const auto first_length = static_cast<int64_t>(journal_head.size() + kRecordHeader);
    if (OSWriteGathered(fd_, first, end_) != first_length) Raise(MARL_WRITEERR);
    pieces_at = record_end;
  } else {
    pieces = batch.Pieces(next_sequence_, &heads);
    if (!journal_head.empty())
      pieces.insert(pieces.begin(), {journal_head.data(), journal_head.size()});
  }
  int64_t new_size = std::max(size_, record_end);
  int64_t written = pieces_at == end_ ? length : 0;
  if (record_end > size_ && end_ > 0) {
    const int64_t room = std::clamp(record_end, kMinRoom, kMaxRoom);
    new_size = (record_end + room + kMinRoom - 1) / kMinRoom * kMinRoom;
    for (int64_t at = record_end; at < new_size;) {
      const auto piece = static_cast<size_t>(std::min<int64_t>(new_size - at, kZeroPiece));
      pieces.push_back({const_cast<uint8_t*>(kZeros), piece});
      at += int64_t(piece);
    }
    written += new_size - record_end;
  }
  if (!pieces.empty() && OSWriteGathered(fd_, pieces, pieces_at) != written) Raise(MARL_WRITEERR);
  if (after_change_) after_change_();
  if (batch.Commit() != 0) commits_seen_ = true;
  if (sync && !OSFlush(fd_)) Raise(MARL_WRITEERR);
  if (sync) {
    writeback_from_ = record_end;
  } else {
    // Records not synced now are synced before the files take their bytes (a checkpoint, the
    // ranges written behind the journal, a flushed commit): once a megabyte of them waits, it
    // starts for the disk, so that the sync waits on little.
    writeback_from_ = std::min(writeback_from_, end_);
    if (record_end - writeback_from_ >= kWritebackStep) {
      OSStartWriteback(fd_, writeback_from_, record_end - writeback_from_);
      writeback_from_ = record_end;
    }
  }
  NoteLastRecord(end_ + int64_t(journal_head.size()), heads.data());
  TKeptBytes::Instance().Give(std::move(heads));
  end_ = record_end;
  size_ = new_size;
  ++next_sequence_;
  return foreign;
}

void TRedoJournal::CutTo(int64_t size) {
  if (fd_ < 0) Raise(MARL_NOTINITIALIZED);
  end_ = -1;
  size_ = -1;
  if (before_change_) before_change_();
  if (!OSSetEndOfFile(fd_, size)) Raise(MARL_WRITEERR);
  if (after_change_) after_change_();
}

void TRedoJournal::NoteCommits(const std::vector<TJournalRecord>& records) {
  for (const TJournalRecord& record : records) {
    if (record.Commit != 0) commits_seen_ = true;
  }
}

void TRedoJournal::Sync() {
  if (fd_ < 0) Raise(MARL_NOTINITIALIZED);
  if (!OSFlush(fd_)) Raise(MARL_WRITEERR);
}

void TRedoJournal::Reset(bool sync) {
  if (fd_ < 0) Raise(MARL_NOTINITIALIZED);
  if (before_change_) before_change_();
  if (!OSSetEndOfFile(fd_, 0)) Raise(MARL_WRITEERR);
  if (after_change_) after_change_();
  if (sync && !OSFlush(fd_)) Raise(MARL_WRITEERR);
  end_ = 0;
  size_ = 0;
  last_head_at_ = -1;
  next_sequence_ = 1;
  origin_.reset();
}

int64_t TRedoJournal::Size() {
  if (fd_ < 0) return 0;
  FindEnd();
  return end_;
}

bool TRedoJournal::Known() {
  if (end_ < 0) return false;
  // First the size: finding the journal let go, FileSize opens the new one and forgets the end.
  const int64_t size = FileSize();
  return end_ >= 0 && NothingPastEnd(size);
}

int64_t TRedoJournal::FileSize() {
  if (fd_ < 0) return 0;
  struct stat info {};
  if (CurrentOsFileCalls().FStat(fd_, &info) != 0) Raise(MARL_READERR);
  if (info.st_nlink == 0) {
    // Another process let the journal go when it closed the table: a new one takes its place
    // (a journal opened only to be read takes the one there is, if any).
    const bool creates = creates_;
    Close();
    if (creates) {
      Open();
    } else if (!OpenExisting()) {
      return 0;
    }
    if (CurrentOsFileCalls().FStat(fd_, &info) != 0) Raise(MARL_READERR);
  }
  return static_cast<int64_t>(info.st_size);
}

}  // namespace dorvik::marl
