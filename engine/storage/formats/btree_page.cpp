#include "engine/storage/formats/btree_page.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/base/key_bytes.h"

namespace dorvik::marl {

namespace {

constexpr int kMaxShared = 254;  // leading and trailing counts fit one byte
// The bytes of an entry after a leaf's key and record number: the subtree count, the leading
// and the trailing count.
constexpr size_t kLeafEntryTail = 6;

int CompareBytes(const uint8_t* a, const uint8_t* b, int length) {
  int c = length > 0 ? std::memcmp(a, b, size_t(length)) : 0;
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int TByteOrderCursor::CompareKeys(const uint8_t* a, const uint8_t* b, int length) const {
  int c = CompareBytes(a, b, length);
  return descending_ ? -c : c;
}

// ---------------------------------------------------------------------------------------------
// Page state

void TPage::Bind(const TPageProps& props) {
  NoteUsedBytes();
  NoteAllChanged();
  if (props.KeySize != props_.KeySize && count_ > 0) {
    // Entry layout depends on the key size; a rebound page starts empty.
    count_ = 0;
    bytes_used_ = 0;
  }
  props_ = props;
}

int TPage::Capacity() const {
  const int k = props_.KeySize;
  if (kind_ == kPageRootNode || kind_ == kPageInnerNode)
    return kPageDataSize / (k + (IsCounted() ? 8 : 4));
  if (props_.Compression != kCompressNone) return 0;
  return kPageDataSize / (k + 4);
}

bool TPage::IsOverfull() const {
  if (IsCompressedLeaf()) return bytes_used_ > kPageDataSize;
  return count_ > Capacity();
}

void TPage::Reserve(int n) {
  size_t need = size_t(n) * size_t(Stride());
  if (entries_.size() < need) {
    // Room for a full page of uncompressed entries (and the one an overfull page holds until it
    // splits) at once, then whole 4096-byte steps: a page filling up, or a new page taking half
    // of a split, does not reallocate and zero its entries again and again.
    const size_t full =
        size_t(kPageDataSize / std::max(props_.KeySize + 4, 1) + 2) * size_t(Stride());
    size_t grown = std::max((need + 4095) / 4096 * 4096, full);
    entries_.resize(grown, 0);
  }
}

void TPage::FitDecoded(int n) {
  // Most pages of a large index are only read, and a cached page is counted at the memory it
  // holds: a page read is given what its entries take (in steps of kFitStep), not a full page's
  // worth, and an object that served a page of larger or more entries gives that memory back.
  // The first edit that adds an entry grows it as Reserve does.
  constexpr size_t kFitStep = 512;
  const size_t need = size_t(n) * size_t(Stride());
  const size_t fit = (need + kFitStep - 1) / kFitStep * kFitStep;
  if (entries_.size() >= need && entries_.capacity() <= fit + kFitStep) return;
  std::vector<uint8_t>(fit, 0).swap(entries_);
  dirty_ = 0;
}

void TPage::SetKeyCount(int n) {
  if (n == count_) return;
  NoteUsedBytes();
  changed_ = true;
  NoteAllChanged();
  Reserve(n);
  if (n > count_) std::memset(Entry(count_ + 1), 0, size_t(n - count_) * size_t(Stride()));
  count_ = n;
  if (n > 0 && entries_.size() > size_t(n) * size_t(Stride()))
    std::memset(entries_.data() + size_t(n) * size_t(Stride()), 0,
                entries_.size() - size_t(n) * size_t(Stride()));
  ComputeCompression();
}

void TPage::SetPrevPage(int32_t n) {
  if (prev_ != n) {
    prev_ = n;
    changed_ = true;
  }
}

void TPage::SetNextPage(int32_t n) {
  if (next_ != n) {
    next_ = n;
    changed_ = true;
  }
}

void TPage::SetKind(uint8_t kind) {
  if (kind_ != kind) {
    kind_ = kind;
    changed_ = true;
    NoteAllChanged();
  }
}

void TPage::Assign(const TPage& other) {
  NoteAllChanged();
  props_ = other.props_;
  number_ = other.number_;
  kind_ = other.kind_;
  count_ = other.count_;
  bytes_used_ = other.bytes_used_;
  prev_ = other.prev_;
  next_ = other.next_;
  freed_ = other.freed_;
  changed_ = other.changed_;
  entries_ = other.entries_;
  dirty_ = std::max(other.dirty_, size_t(other.count_) * size_t(other.Stride()));
}

void TPage::Clear() {
  ClearBeforeDecode();
  std::fill(entries_.begin(), entries_.end(), uint8_t(0));
  dirty_ = 0;
}

void TPage::ClearBeforeDecode() {
  NoteUsedBytes();
  NoteAllChanged();
  kind_ = 0;
  count_ = 0;
  bytes_used_ = 0;
  prev_ = 0;
  next_ = 0;
  freed_ = false;
  changed_ = false;
}

void TPage::Corrupt() const {
  if (owner_) owner_->RaiseIndexError(MARL_INDEXCORRUPT);
  RaiseTableError(MARL_INDEXCORRUPT, "");
}

// ---------------------------------------------------------------------------------------------
// Entries

int32_t TPage::GetPointer(int n) const {
  if (count_ == 0 || n < 1 || n > count_) return 0;
  return GetLE32s(Entry(n) + props_.KeySize);
}

void TPage::SetPointer(int n, int32_t value) {
  assert(n >= 1 && n <= count_);
  PutLE32(Entry(n) + props_.KeySize, uint32_t(value));
  changed_ = true;
  NoteTouched(n, n);
}

int32_t TPage::GetCount(int n) const {
  if (IsLeaf()) return 1;
  assert(n >= 1 && n <= count_);
  const int32_t count = GetLE32s(Entry(n) + props_.KeySize + 4);
  // Read from the file: no subtree holds fewer than no keys.
  if (count < 0) Corrupt();
  return count;
}

void TPage::SetCount(int n, int32_t value) {
  if (IsLeaf() || !IsCounted()) return;
  assert(n >= 1 && n <= count_);
  PutLE32(Entry(n) + props_.KeySize + 4, uint32_t(value));
  changed_ = true;
  NoteTouched(n, n);
}

int32_t TPage::SumCounts(int first, int last) const {
  // Every descent sums the counts left of its path on each inner page: one pass that checks
  // the counts read from the file (none below zero, a sum that is an ordinal) once at its end.
  const size_t stride = size_t(Stride());
  const uint8_t* at = entries_.data() + size_t(first - 1) * stride + props_.KeySize + 4;
  int64_t total = 0;
  int32_t signs = 0;
  for (int i = first; i <= last; ++i, at += stride) {
    const int32_t count = GetLE32s(at);
    signs |= count;
    total += count;
  }
  if (signs < 0 || total > INT32_MAX) Corrupt();
  return int32_t(total);
}

int32_t TPage::TotalCount() const {
  if (IsLeaf()) return count_;
  return SumCounts(1, count_);
}

int32_t TPage::CountBefore(int n) const {
  if (n <= 1) return 0;
  if (IsLeaf()) return n - 1;
  return SumCounts(1, std::min(n - 1, count_));
}

int32_t TPage::CountBetween(int from, int to) const {
  from = std::max(from, 1);
  to = std::min(to, count_ + 1);
  if (to <= from) return 0;
  if (IsLeaf()) return to - from;
  return SumCounts(from, to - 1);
}

void TPage::AddCount(int32_t& ordinal, int64_t count) const {
  // Damaged counts can add up past any key count an index can hold.
  const int64_t sum = int64_t(ordinal) + count;
  if (sum < INT32_MIN || sum > INT32_MAX) Corrupt();
  ordinal = int32_t(sum);
}

uint8_t* TPage::GetData() {
  if (entries_.size() < size_t(kPageDataSize)) entries_.resize(size_t(kPageDataSize), 0);
  // The caller writes the area through the pointer.
  NoteAllChanged();
  dirty_ = std::max(dirty_, size_t(kPageDataSize));
  return entries_.data();
}

void TPage::ZeroFrom(size_t from) {
  const size_t end = std::min(dirty_, entries_.size());
  if (end > from) std::memset(entries_.data() + from, 0, end - from);
  dirty_ = std::min(dirty_, from);
}

// Whether the record id at the end of a non-unique key is written whole after the trailing cut.
bool TPage::SplitsRecordId(int leading) const {
  if (props_.Unique || props_.KeySize < 4) return false;
  if (props_.Compression == kCompressTrailing) return true;
  if (props_.Compression == kCompressFull) return props_.KeySize - leading >= 5;
  return false;
}

int TPage::EntryLength(int n) const {
  const int k = props_.KeySize;
  const uint8_t* e = Entry(n);
  const int d = e[k + 8];
  const int t = e[k + 9];
  switch (props_.Compression) {
    case kCompressLeading:
      return k - d + 5;
    case kCompressTrailing:
      return k - t + 5;
    case kCompressFull:
      return k - d - t + 6;
    default:
      return k + 4;
  }
}

void TPage::ComputeEntry(int n) {
  const int k = props_.KeySize;
  uint8_t* e = Entry(n);
  int d = 0;
  int t = 0;
  const uint8_t comp = props_.Compression;
  if (comp == kCompressLeading || comp == kCompressFull) {
    if (n > 1) {
      const uint8_t* p = Entry(n - 1);
      const int limit = std::min(k, kMaxShared);
      while (d < limit && p[d] == e[d]) ++d;
    }
  }
  if (comp == kCompressTrailing || comp == kCompressFull) {
    int lo = comp == kCompressFull ? d : 0;
    int hi = k;  // trailing zeros are counted in [lo, hi)
    if (!props_.Unique) {
      if (SplitsRecordId(d))
        hi = k - 4;
      else
        hi = lo;  // full compression sharing into the record id: nothing left out
    }
    while (t < kMaxShared && hi - t > lo && e[hi - t - 1] == 0) ++t;
  }
  e[k + 8] = uint8_t(d);
  e[k + 9] = uint8_t(t);
}

void TPage::ComputeCompression() {
  if (!IsCompressedLeaf() || count_ == 0) {
    bytes_used_ = 0;
    return;
  }
  int total = 0;
  for (int i = 1; i <= count_; ++i) {
    ComputeEntry(i);
    total += EntryLength(i);
  }
  bytes_used_ = total;
}

// After an edit at position n only entries n and n + 1 change their counts.
void TPage::RecomputeAround(int n) {
  if (!IsCompressedLeaf()) {
    bytes_used_ = 0;
    return;
  }
  for (int i = std::max(n, 1); i <= std::min(n + 1, count_); ++i) {
    bytes_used_ -= EntryLength(i);
    ComputeEntry(i);
    bytes_used_ += EntryLength(i);
  }
}

void TPage::InsertEntry(const uint8_t* key, int& position) {
  assert(position >= 0 && position <= count_);
  Reserve(count_ + 1);
  const size_t stride = size_t(Stride());
  uint8_t* at = entries_.data() + size_t(position) * stride;
  std::memmove(at + stride, at, size_t(count_ - position) * stride);
  std::memset(at, 0, stride);
  std::memcpy(at, key, props_.KeySize);
  ++count_;
  ++position;
  changed_ = true;
  NoteTouched(position, kAllAfter);
  if (IsCompressedLeaf()) {
    // The new entry starts with zero counts: count its full length, then let the recompute adjust
    // it and its successor.
    Entry(position)[props_.KeySize + 8] = 0;
    Entry(position)[props_.KeySize + 9] = 0;
    bytes_used_ += EntryLength(position);
    RecomputeAround(position);
  }
}

void TPage::ReplaceKey(const uint8_t* key, int n) {
  assert(n >= 1 && n <= count_);
  std::memcpy(Entry(n), key, props_.KeySize);
  changed_ = true;
  NoteTouched(n, n);
  RecomputeAround(n);
}

void TPage::RemoveEntry(int& position) {
  assert(position >= 1 && position <= count_);
  if (IsCompressedLeaf()) bytes_used_ -= EntryLength(position);
  const size_t stride = size_t(Stride());
  uint8_t* at = Entry(position);
  std::memmove(at, at + stride, size_t(count_ - position) * stride);
  NoteUsedBytes();
  --count_;
  std::memset(entries_.data() + size_t(count_) * stride, 0, stride);
  changed_ = true;
  NoteTouched(position, kAllAfter);
  if (position <= count_) RecomputeAround(position);
  if (count_ == 0) bytes_used_ = 0;
  if (position > count_) position = count_;
}

void TPage::TakeEntry(TPage& src, int from, int to) {
  int pos = to - 1;
  InsertEntry(src.KeyAt(from), pos);
  std::memcpy(Entry(pos) + props_.KeySize, src.Entry(from) + src.props_.KeySize, 8);
  int f = from;
  src.RemoveEntry(f);
}

// ---------------------------------------------------------------------------------------------
// Disk image

void TPage::Decode(const uint8_t* image, bool new_page) {
  NoteAllChanged();
  // The page object held another page before: only the bytes that one used are cleared, and
  // the new entries are cleared one by one as they are written, instead of the whole buffer
  // (sized for the largest page of any index the object served) every time.
  NoteUsedBytes();
  kind_ = image[kPageHdrKind];
  prev_ = GetLE32s(image + kPageHdrPrev);
  next_ = GetLE32s(image + kPageHdrNext);
  const int stored_count = int16_t(GetLE16(image + kPageHdrCount));
  const int stored_bytes = int16_t(GetLE16(image + kPageHdrBytesUsed));
  freed_ = false;
  changed_ = false;
  count_ = 0;
  bytes_used_ = 0;
  if (new_page) {
    ZeroFrom(0);
    return;
  }
  if (kind_ > kPageParam || stored_count < 0) Corrupt();
  if (kind_ == kPageParam) {
    std::memcpy(GetData(), image + kPageHeaderSize, kPageDataSize);
    ZeroFrom(size_t(kPageDataSize));
    return;
  }
  const int k = props_.KeySize;
  if (k <= 0) {
    // A page with no entries needs no key size: a freed page on the chain a dropped index left
    // in its slot reads under that slot, which has none now.
    if (stored_count != 0) Corrupt();
    ZeroFrom(0);
    return;
  }
  const uint8_t* src = image + kPageHeaderSize;
  const uint8_t* end = src + kPageDataSize;
  FitDecoded(stored_count);
  const size_t stride = size_t(Stride());
  // Entries past the stored count stay zero; an image refused half-way leaves no byte beyond.
  ZeroFrom(size_t(stored_count) * stride);
  dirty_ = size_t(stored_count) * stride;
  if (!IsLeaf()) {
    const int entry_size = k + (IsCounted() ? 8 : 4);
    if (stored_count > Capacity()) Corrupt();
    for (int i = 1; i <= stored_count; ++i, src += entry_size) {
      uint8_t* e = Entry(i);
      std::memcpy(e, src, size_t(entry_size));
      std::memset(e + entry_size, 0, stride - size_t(entry_size));
    }
    count_ = stored_count;
    return;
  }
  if (props_.Compression == kCompressNone) {
    if (stored_count > Capacity()) Corrupt();
    // A leaf entry's subtree count and compression counts stay zero: their fixed width is
    // cleared in place, without a call per entry (a page read for a lookup decodes its whole
    // leaf).
    assert(stride == size_t(k) + 4 + kLeafEntryTail);
    for (int i = 1; i <= stored_count; ++i, src += k + 4) {
      uint8_t* e = Entry(i);
      std::memcpy(e, src, size_t(k) + 4);
      std::memset(e + k + 4, 0, kLeafEntryTail);
    }
    count_ = stored_count;
    return;
  }
  const bool leading =
      props_.Compression == kCompressLeading || props_.Compression == kCompressFull;
  const bool trailing =
      props_.Compression == kCompressTrailing || props_.Compression == kCompressFull;
  for (int i = 1; i <= stored_count; ++i) {
    uint8_t* e = Entry(i);
    // The trailing bytes left out on disk are zeros.
    std::memset(e, 0, stride);
    int d = 0;
    int t = 0;
    if (leading) {
      if (src >= end) Corrupt();
      d = *src++;
    }
    if (trailing) {
      if (src >= end) Corrupt();
      t = *src++;
    }
    if (d > k || (i == 1 && d != 0) || d + t > k) Corrupt();
    if (d > 0) std::memcpy(e, Entry(i - 1), size_t(d));
    if (SplitsRecordId(d)) {
      const int middle = k - 4 - t - d;
      if (middle < 0 || end - src < middle + 8) Corrupt();
      std::memcpy(e + d, src, size_t(middle));
      src += middle;
      std::memcpy(e + k - 4, src, 4);
      src += 4;
    } else {
      const int middle = k - t - d;
      if (end - src < middle + 4) Corrupt();
      std::memcpy(e + d, src, size_t(middle));
      src += middle;
    }
    std::memcpy(e + k, src, 4);
    src += 4;
  }
  count_ = stored_count;
  ComputeCompression();
  (void)stored_bytes;  // recomputed from the entries; the stored figure is only a hint
}

void TPage::Encode(uint8_t* image) {
  std::memset(image, 0, kIndexPageSize);
  image[kPageHdrKind] = kind_;
  PutLE32(image + kPageHdrPrev, uint32_t(prev_));
  PutLE32(image + kPageHdrNext, uint32_t(next_));
  if (freed_) {
    changed_ = false;
    return;
  }
  PutLE16(image + kPageHdrCount, uint16_t(count_));
  uint8_t* dst = image + kPageHeaderSize;
  if (kind_ == kPageParam) {
    std::memcpy(dst, GetData(), kPageDataSize);
    changed_ = false;
    return;
  }
  const int k = props_.KeySize;
  if (!IsLeaf()) {
    if (count_ > Capacity()) Corrupt();
    const int entry_size = k + (IsCounted() ? 8 : 4);
    for (int i = 1; i <= count_; ++i, dst += entry_size) {
      std::memcpy(dst, Entry(i), size_t(k) + 4);
      if (IsCounted()) std::memcpy(dst + k + 4, Entry(i) + k + 4, 4);
    }
  } else if (props_.Compression == kCompressNone) {
    if (count_ > Capacity()) Corrupt();
    for (int i = 1; i <= count_; ++i, dst += k + 4) std::memcpy(dst, Entry(i), size_t(k) + 4);
  } else {
    ComputeCompression();
    if (bytes_used_ > kPageDataSize) Corrupt();
    PutLE16(image + kPageHdrBytesUsed, uint16_t(bytes_used_));
    const bool leading =
        props_.Compression == kCompressLeading || props_.Compression == kCompressFull;
    const bool trailing =
        props_.Compression == kCompressTrailing || props_.Compression == kCompressFull;
    for (int i = 1; i <= count_; ++i) {
      const uint8_t* e = Entry(i);
      const int d = e[k + 8];
      const int t = e[k + 9];
      if (leading) *dst++ = uint8_t(d);
      if (trailing) *dst++ = uint8_t(t);
      if (SplitsRecordId(d)) {
        const int middle = k - 4 - t - d;
        std::memcpy(dst, e + d, size_t(middle));
        dst += middle;
        std::memcpy(dst, e + k - 4, 4);
        dst += 4;
      } else {
        const int middle = k - t - d;
        std::memcpy(dst, e + d, size_t(middle));
        dst += middle;
      }
      std::memcpy(dst, e + k, 4);
      dst += 4;
    }
  }
  changed_ = false;
}

bool TPage::EncodesOver() const {
  if (!encoded_ || freed_ || kind_ == kPageParam || kind_ == 0 || props_.KeySize <= 0) return false;
  return (!IsLeaf() || props_.Compression == kCompressNone) && count_ <= Capacity();
}

void TPage::EncodeOver(uint8_t* image, size_t& from, size_t& to) {
  assert(EncodesOver());
  // Past its entries the last packing is zeros (Encode leaves them so).
  const int packed_count = int(GetLE16(image + kPageHdrCount));
  // The head as Encode writes it.
  std::memset(image, 0, kPageHeaderSize);
  image[kPageHdrKind] = kind_;
  PutLE32(image + kPageHdrPrev, uint32_t(prev_));
  PutLE32(image + kPageHdrNext, uint32_t(next_));
  PutLE16(image + kPageHdrCount, uint16_t(count_));
  from = to = kPageHeaderSize;
  const int k = props_.KeySize;
  const bool counted = !IsLeaf() && IsCounted();
  const size_t entry_size = size_t(k) + (counted ? 8 : 4);
  const size_t entries_end = kPageHeaderSize + size_t(count_) * entry_size;
  if (touched_first_ <= touched_last_) {
    const int first = std::max(touched_first_, 1);
    const int last = std::min(touched_last_, count_);
    uint8_t* dst = image + kPageHeaderSize + size_t(first - 1) * entry_size;
    for (int i = first; i <= last; ++i, dst += entry_size) {
      std::memcpy(dst, Entry(i), size_t(k) + 4);
      if (counted) std::memcpy(dst + k + 4, Entry(i) + k + 4, 4);
    }
    from = std::min(kPageHeaderSize + size_t(first - 1) * entry_size, entries_end);
    to = std::max(from, kPageHeaderSize + size_t(std::max(last, 0)) * entry_size);
    if (touched_last_ == kAllAfter) {
      // Entries moved and their count may have changed: what lay past the last one is zeros
      // now, as far as the last packing's entries reached.
      const size_t packed_end =
          std::min(kPageHeaderSize + size_t(packed_count) * entry_size, size_t(kIndexPageSize));
      if (packed_end > entries_end) std::memset(image + entries_end, 0, packed_end - entries_end);
      to = std::max(entries_end, packed_end);
    }
  }
  changed_ = false;
}

// ---------------------------------------------------------------------------------------------
// Searches. Each runs lo = 1 .. hi = count, mid = (lo + hi) div 2; equality stops at mid. Without
// an equal entry `hi` ends on the last entry smaller than the key (0: none) and `lo` on the first
// larger one (count + 1: none).

namespace {

struct SearchResult {
  bool equal;
  int mid;
  int lo;
  int hi;
};

template <typename Compare>
SearchResult SearchWith(const TPage& page, const uint8_t* key, Compare compare) {
  int lo = 1;
  int hi = page.KeyCount();
  // The entries lie a stride apart from the first: taken once, as a comparison that reads bytes
  // could (for all the compiler knows) have changed the page and made it read them again.
  const uint8_t* first = page.KeyAt(1);
  const size_t stride = page.EntryStride();
  while (lo <= hi) {
    const int mid = int(unsigned(lo + hi) / 2);
    const int c = compare(first + size_t(mid - 1) * stride, key);
    if (c < 0)
      lo = mid + 1;
    else if (c > 0)
      hi = mid - 1;
    else
      return {true, mid, lo, hi};
  }
  return {false, 0, lo, hi};
}

// `bytes`: the cursor's keys order as their bytes (its ByteOrderKeys).
SearchResult BinarySearch(const TPage& page, const TIndexCursor& cursor, const uint8_t* key,
                          bool bytes) {
  const int k = page.Props().KeySize;
  if (bytes && k > 0) {
    return SearchWith(page, key, [k](const uint8_t* a, const uint8_t* b) {
      return CompareKeyBytes(a, b, size_t(k));
    });
  }
  return SearchWith(page, key, [&cursor, k](const uint8_t* a, const uint8_t* b) {
    return cursor.CompareKeys(a, b, k);
  });
}

SearchResult BinarySearch(const TPage& page, const TIndexCursor& cursor, const uint8_t* key) {
  return BinarySearch(page, cursor, key, cursor.ByteOrderKeys());
}

}  // namespace

bool TPage::FindKey(const TIndexCursor& cursor, const uint8_t* key, int& position) const {
  if (count_ == 0) Corrupt();
  SearchResult r = BinarySearch(*this, cursor, key);
  position = r.equal ? r.mid : std::max(r.hi, 1);
  return r.equal && IsLeaf();
}

void TPage::FindEntry(const TIndexCursor& cursor, const uint8_t* key, int& position) const {
  if (count_ == 0) Corrupt();
  SearchResult r = BinarySearch(*this, cursor, key);
  position = r.equal ? r.mid : std::max(r.hi, 1);
}

int TPage::FindInsertPosition(const TIndexCursor& cursor, const uint8_t* key) const {
  SearchResult r = BinarySearch(*this, cursor, key);
  return r.equal ? r.mid : r.hi;
}

bool TPage::AfterLastKey(const TIndexCursor& cursor, const uint8_t* key) const {
  if (count_ == 0) return false;
  const int k = props_.KeySize;
  const uint8_t* last = KeyAt(count_);
  return (cursor.ByteOrderKeys() && k > 0 ? CompareKeyBytes(last, key, size_t(k))
                                          : cursor.CompareKeys(last, key, k)) < 0;
}

void TPage::FindFirstAtLeast(const TIndexCursor& cursor, const uint8_t* key, int& position,
                             int32_t& ordinal) const {
  FindFirstAtLeast(cursor, key, position, ordinal, cursor.ByteOrderKeys());
}

void TPage::FindFirstAtLeast(const TIndexCursor& cursor, const uint8_t* key, int& position,
                             int32_t& ordinal, bool byte_order) const {
  SearchResult r = BinarySearch(*this, cursor, key, byte_order);
  if (r.equal)
    position = r.mid;
  else if (IsLeaf())
    position = r.lo <= count_ ? r.lo : count_;
  else
    position = std::max(r.hi, 1);
  AddCount(ordinal, CountBefore(position));
}

void TPage::FindLastAtMost(const TIndexCursor& cursor, const uint8_t* key, int& position,
                           int32_t& ordinal) const {
  SearchResult r = BinarySearch(*this, cursor, key);
  position = r.equal ? r.mid : std::max(r.hi, 1);
  AddCount(ordinal, CountBefore(position));
}

bool TPage::FindKeyCounted(const TIndexCursor& cursor, const uint8_t* key, bool nearest,
                           int& position, int32_t& ordinal) const {
  if (count_ == 0) Corrupt();
  SearchResult r = BinarySearch(*this, cursor, key);
  if (r.equal)
    position = r.mid;
  else if (IsLeaf() && nearest)
    position = r.lo <= count_ ? r.lo : count_;
  else
    position = std::max(r.hi, 1);
  AddCount(ordinal, CountBefore(position));
  return r.equal;
}

int TPage::LastPosition(int32_t& ordinal) const {
  AddCount(ordinal, CountBefore(count_));
  return count_;
}

// ---------------------------------------------------------------------------------------------
// Scans

// Steps from entry 1 while entries are not larger than the bound: an equal entry ends with success.
// On an inner page the scan then steps back one entry, to the child whose keys can hold the key,
// and succeeds. On a leaf it stops on the first larger entry (success unless `strict`), or fails on
// the last entry when the page or the bound ends first.
bool TPage::ScanToKey(const TIndexCursor& cursor, const uint8_t* key, bool strict, int& position,
                      int32_t& ordinal, const uint8_t* bound_key) const {
  const int k = props_.KeySize;
  bool larger = false;
  int pos = 1;
  while (pos <= count_) {
    if (bound_key && cursor.CompareKeys(KeyAt(pos), bound_key, k) > 0) break;
    const int c = cursor.CompareKeys(KeyAt(pos), key, k);
    if (c == 0) {
      position = pos;
      return true;
    }
    if (c > 0) {
      larger = true;
      break;
    }
    AddCount(ordinal, GetCount(pos));
    ++pos;
  }
  if (!IsLeaf()) {
    if (pos > 1) {
      --pos;
      AddCount(ordinal, -int64_t(GetCount(pos)));
    }
    position = pos;
    return true;
  }
  if (pos > count_ && count_ > 0) {
    pos = count_;
    ordinal -= 1;
  }
  position = std::max(pos, 1);
  return larger && !strict;
}

int TPage::CountConsecutiveRecords(int limit, int direction, int position) const {
  if (count_ == 0) Corrupt();
  if (position < 1 || position > count_) return 0;
  int n = 1;
  int pos = position;
  const int step = direction >= 0 ? 1 : -1;
  while (n < limit) {
    const int next = pos + step;
    if (next < 1 || next > count_) break;
    if (GetPointer(next) != GetPointer(pos) + step) break;
    pos = next;
    ++n;
  }
  return n;
}

bool TPage::SkipForwardToBitmap(int32_t& ordinal, int& position,
                                const TRecordTest& in_bitmap) const {
  while (position <= count_) {
    if (in_bitmap(GetPointer(position))) return true;
    ++position;
    ++ordinal;
  }
  return false;
}

bool TPage::SkipBackwardToBitmap(int32_t& ordinal, int& position,
                                 const TRecordTest& in_bitmap) const {
  while (position >= 1) {
    if (in_bitmap(GetPointer(position))) return true;
    if (position == 1) return false;
    --position;
    --ordinal;
  }
  return false;
}

bool TPage::SkipForwardToBitmapBounded(const TIndexCursor& cursor, int32_t& ordinal, int& position,
                                       const TRecordTest& in_bitmap,
                                       const uint8_t* bound_key) const {
  while (position <= count_) {
    if (cursor.CompareKeys(KeyAt(position), bound_key, props_.KeySize) > 0) return false;
    if (in_bitmap(GetPointer(position))) return true;
    ++position;
    ++ordinal;
  }
  return false;
}

bool TPage::SkipBackwardToBitmapBounded(const TIndexCursor& cursor, int32_t& ordinal, int& position,
                                        const TRecordTest& in_bitmap,
                                        const uint8_t* bound_key) const {
  while (position >= 1) {
    if (cursor.CompareKeys(KeyAt(position), bound_key, props_.KeySize) < 0) return false;
    if (in_bitmap(GetPointer(position))) return true;
    if (position == 1) return false;
    --position;
    --ordinal;
  }
  return false;
}

bool TPage::MarkRangeInBitmap(const TIndexCursor& cursor, const uint8_t* end_key, int& position,
                              const TRecordMark& mark) const {
  const int k = props_.KeySize;
  if (count_ == 0) return true;
  const bool ends_here = cursor.CompareKeys(KeyAt(count_), end_key, k) > 0;
  while (position <= count_) {
    if (ends_here && cursor.CompareKeys(KeyAt(position), end_key, k) > 0) return false;
    mark(GetPointer(position));
    ++position;
  }
  return !ends_here;
}

// ---------------------------------------------------------------------------------------------
// Tree operations

void TPage::PropagateFirstKey(TIndexCursor& cursor, const uint8_t* key) {
  TPagePath& path = cursor.PagePath();
  const int saved_depth = path.Depth;
  std::vector<uint8_t> first(key, key + props_.KeySize);
  while (path.Parent() != 0) {
    const int32_t parent_number = path.Parent();
    path.Pop();
    TPage* parent = nullptr;
    owner_->GetPage(props_.Slot, parent_number, parent, false, nullptr);
    const int pos = std::max(path.Position(), 1);
    if (pos > parent->KeyCount()) {
      owner_->ReleasePage(parent);
      path.Depth = saved_depth;
      Corrupt();
    }
    parent->ReplaceKey(first.data(), pos);
    owner_->ReleasePage(parent);
    if (pos != 1) break;
  }
  path.Depth = saved_depth;
}

void TPage::InsertKey(TIndexCursor& cursor, const uint8_t* key, int32_t count, int32_t pointer) {
  TPagePath& path = cursor.PagePath();
  int pos = path.Position();
  if (pos > count_) pos = count_;
  InsertEntry(key, pos);
  path.SetPosition(pos);
  SetPointer(pos, pointer);
  SetCount(pos, count);
  if (pos == 1 && path.Parent() != 0) PropagateFirstKey(cursor, KeyAt(1));
  if (!IsOverfull()) return;

  const bool was_root = IsRoot();
  TPage* fresh = owner_->AllocatePage(props_.Slot);
  try {
    Split(*fresh);
    if (was_root) {
      if (path.Depth != 1) owner_->RaiseIndexError(MARL_TABLEFULL);
      TPage* root = owner_->AllocatePage(props_.Slot);
      root->SetKind(kPageRootNode);
      int at = 0;
      root->InsertEntry(KeyAt(1), at);
      root->SetPointer(at, number_);
      root->SetCount(at, TotalCount());
      root->InsertEntry(fresh->KeyAt(1), at);
      root->SetPointer(at, fresh->Number());
      root->SetCount(at, fresh->TotalCount());
      owner_->SetRootPage(props_.Slot, root->Number());
      owner_->ReleasePage(root);
      path.SetPosition(2);
    } else {
      if (path.Parent() == 0) Corrupt();
      const int saved_depth = path.Depth;
      const int32_t parent_number = path.Parent();
      path.Pop();
      TPage* parent = nullptr;
      owner_->GetPage(props_.Slot, parent_number, parent, false, nullptr);
      try {
        const int ppos = std::max(path.Position(), 1);
        if (ppos > parent->KeyCount()) Corrupt();
        path.SetPosition(ppos);
        parent->SetCount(ppos, TotalCount());
        std::vector<uint8_t> first(fresh->KeyAt(1), fresh->KeyAt(1) + props_.KeySize);
        parent->InsertKey(cursor, first.data(), fresh->TotalCount(), fresh->Number());
      } catch (...) {
        owner_->ReleasePage(parent);
        path.Depth = saved_depth;
        throw;
      }
      owner_->ReleasePage(parent);
      path.Depth = saved_depth;
    }
  } catch (...) {
    owner_->ReleasePage(fresh);
    throw;
  }
  owner_->ReleasePage(fresh);
}

void TPage::Split(TPage& new_page) {
  const int n = count_;
  const int move = n / 2;
  const int keep = n - move;
  const bool inner = !IsLeaf();
  const uint8_t kind = inner ? kPageInnerNode : kPageLeaf;
  SetKind(kind);
  new_page.SetKind(kind);
  new_page.Bind(props_);
  const size_t stride = size_t(Stride());
  new_page.Reserve(move);
  std::memcpy(new_page.entries_.data(), Entry(keep + 1), size_t(move) * stride);
  new_page.count_ = move;
  std::memset(Entry(keep + 1), 0, size_t(move) * stride);
  count_ = keep;

  new_page.SetPrevPage(number_);
  new_page.SetNextPage(next_);
  if (next_ != 0) {
    TPage* after = nullptr;
    owner_->GetPage(props_.Slot, next_, after, false, nullptr);
    after->SetPrevPage(new_page.Number());
    owner_->ReleasePage(after);
  }
  SetNextPage(new_page.Number());
  changed_ = true;
  new_page.changed_ = true;
  NoteAllChanged();
  new_page.NoteAllChanged();
  ComputeCompression();
  new_page.ComputeCompression();
  if (IsCompressedLeaf()) {
    if (bytes_used_ > kPageDataSize) {
      while (bytes_used_ > kPageDataSize && count_ > 1) new_page.TakeEntry(*this, count_, 1);
    } else {
      while (new_page.bytes_used_ > kPageDataSize && new_page.count_ > 1)
        TakeEntry(new_page, 1, count_ + 1);
    }
    if (bytes_used_ > kPageDataSize || new_page.bytes_used_ > kPageDataSize) Corrupt();
  }
}

// Moves whole entries between neighbours at once: one entry at a time shifted both pages once per
// entry, which made a balance cost the square of the entries it moved.
void TPage::TakeLastEntries(TPage& src, int m) {
  if (m <= 0) return;
  const size_t stride = size_t(Stride());
  Reserve(count_ + m);
  std::memmove(entries_.data() + size_t(m) * stride, entries_.data(), size_t(count_) * stride);
  std::memcpy(entries_.data(), src.Entry(src.count_ - m + 1), size_t(m) * stride);
  count_ += m;
  src.count_ -= m;
  std::memset(src.Entry(src.count_ + 1), 0, size_t(m) * stride);
  SettleMovedEntries(1, m);
  src.SettleMovedEntries(1, 0);
}

void TPage::TakeFirstEntries(TPage& src, int m) {
  if (m <= 0) return;
  const size_t stride = size_t(Stride());
  Reserve(count_ + m);
  std::memcpy(Entry(count_ + 1), src.entries_.data(), size_t(m) * stride);
  const int first = count_ + 1;
  count_ += m;
  src.count_ -= m;
  std::memmove(src.entries_.data(), src.entries_.data() + size_t(m) * stride,
               size_t(src.count_) * stride);
  std::memset(src.Entry(src.count_ + 1), 0, size_t(m) * stride);
  SettleMovedEntries(first, m);
  src.SettleMovedEntries(1, 0);
}

// The shared and trailing counts after entries moved in at `first` (`m` of them): a compressed
// leaf recounts them all; any other page carries none.
void TPage::SettleMovedEntries(int first, int m) {
  changed_ = true;
  NoteAllChanged();
  if (IsCompressedLeaf()) {
    ComputeCompression();
    return;
  }
  bytes_used_ = 0;
  const int k = props_.KeySize;
  for (int i = first; i < first + m; ++i) {
    Entry(i)[k + 8] = 0;
    Entry(i)[k + 9] = 0;
  }
}

// Of the combined entries (left page's first) the left page keeps total - total div 2.
void TPage::BalanceWithLeft(TPage& left) {
  const int total = left.count_ + count_;
  const int left_keep = total - total / 2;
  if (left.count_ > left_keep) TakeLastEntries(left, left.count_ - left_keep);
  if (left.count_ < left_keep) left.TakeFirstEntries(*this, left_keep - left.count_);
  changed_ = true;
  left.changed_ = true;
  NoteAllChanged();
  left.NoteAllChanged();
}

// This page keeps the first total div 2 combined entries, the right page the rest.
void TPage::BalanceWithRight(TPage& right) {
  const int total = count_ + right.count_;
  const int keep = total / 2;
  if (count_ > keep) right.TakeLastEntries(*this, count_ - keep);
  if (count_ < keep) TakeFirstEntries(right, keep - count_);
  changed_ = true;
  right.changed_ = true;
  NoteAllChanged();
  right.NoteAllChanged();
}

void TPage::MergeIntoLeft(TIndexCursor& /*cursor*/, TPage& left) {
  const size_t stride = size_t(Stride());
  left.Reserve(left.count_ + count_);
  std::memcpy(left.Entry(left.count_ + 1), entries_.data(), size_t(count_) * stride);
  left.count_ += count_;
  left.ComputeCompression();
  left.changed_ = true;
  left.NoteAllChanged();
  SetKeyCount(0);
  left.SetNextPage(next_);
  if (next_ != 0) {
    TPage* after = nullptr;
    owner_->GetPage(props_.Slot, next_, after, false, nullptr);
    after->SetPrevPage(left.Number());
    owner_->ReleasePage(after);
  }
  SetPrevPage(0);
  SetNextPage(0);
  changed_ = true;
}

void TPage::MergeIntoRight(TIndexCursor& /*cursor*/, TPage& right) {
  const size_t stride = size_t(Stride());
  right.Reserve(right.count_ + count_);
  std::memmove(right.Entry(count_ + 1), right.entries_.data(), size_t(right.count_) * stride);
  std::memcpy(right.entries_.data(), entries_.data(), size_t(count_) * stride);
  right.count_ += count_;
  right.ComputeCompression();
  right.changed_ = true;
  right.NoteAllChanged();
  SetKeyCount(0);
  right.SetPrevPage(prev_);
  if (prev_ != 0) {
    TPage* before = nullptr;
    owner_->GetPage(props_.Slot, prev_, before, false, nullptr);
    before->SetNextPage(right.Number());
    owner_->ReleasePage(before);
  }
  SetPrevPage(0);
  SetNextPage(0);
  changed_ = true;
}

namespace {

// Releases a page when the scope ends, also on failure.
class PageHold {
 public:
  PageHold(TPageStore* store, TPage* page) : store_(store), page_(page) {}
  ~PageHold() {
    if (page_) store_->ReleasePage(page_);
  }
  PageHold(const PageHold&) = delete;
  PageHold& operator=(const PageHold&) = delete;
  TPage* operator->() const { return page_; }
  TPage& operator*() const { return *page_; }
  TPage* get() const { return page_; }

 private:
  TPageStore* store_;
  TPage* page_;
};

}  // namespace

void TPage::DeleteKey(TIndexCursor& cursor) {
  TPagePath& path = cursor.PagePath();
  int pos = path.Position();
  if (pos < 1 || pos > count_) Corrupt();
  const bool removed_first = pos == 1;
  RemoveEntry(pos);
  path.SetPosition(pos);
  if (count_ > 0 && removed_first && path.Parent() != 0) PropagateFirstKey(cursor, KeyAt(1));

  if (path.Parent() == 0) {
    // The root: an empty root leaf leaves the index empty; a root node with one child hands the
    // root over to that child.
    if (kind_ == kPageRootLeaf && count_ == 0) {
      owner_->FreePage(this);
      owner_->SetRootPage(props_.Slot, 0);
    } else if (kind_ == kPageRootNode && count_ == 1) {
      TPage* child = nullptr;
      owner_->GetPage(props_.Slot, GetPointer(1), child, false, nullptr);
      PageHold hold(owner_, child);
      child->SetKind(child->IsLeaf() ? kPageRootLeaf : kPageRootNode);
      child->SetPrevPage(0);
      child->SetNextPage(0);
      owner_->SetRootPage(props_.Slot, child->Number());
      SetKeyCount(0);
      owner_->FreePage(this);
    }
    return;
  }

  const int saved_depth = path.Depth;
  const int32_t parent_number = path.Parent();

  if (IsCompressedLeaf()) {
    if (count_ > 0) return;
    // An empty compressed leaf leaves the tree: unlink it and drop its entry from the parent.
    if (prev_ != 0) {
      TPage* before = nullptr;
      owner_->GetPage(props_.Slot, prev_, before, false, nullptr);
      PageHold hold(owner_, before);
      before->SetNextPage(next_);
    }
    if (next_ != 0) {
      TPage* after = nullptr;
      owner_->GetPage(props_.Slot, next_, after, false, nullptr);
      PageHold hold(owner_, after);
      after->SetPrevPage(prev_);
    }
    SetPrevPage(0);
    SetNextPage(0);
    owner_->FreePage(this);
    path.Pop();
    TPage* parent = nullptr;
    owner_->GetPage(props_.Slot, parent_number, parent, false, nullptr);
    PageHold hold(owner_, parent);
    try {
      parent->DeleteKey(cursor);
    } catch (...) {
      path.Depth = saved_depth;
      throw;
    }
    path.Depth = saved_depth;
    return;
  }

  if (count_ >= Capacity() / 2) return;

  path.Pop();
  TPage* parent_page = nullptr;
  owner_->GetPage(props_.Slot, parent_number, parent_page, false, nullptr);
  PageHold parent(owner_, parent_page);
  try {
    const int ppos = std::max(path.Position(), 1);
    if (ppos > parent->KeyCount() || parent->GetPointer(ppos) != number_) Corrupt();
    path.SetPosition(ppos);
    const bool use_right = ppos == 1 && parent->KeyCount() > 1;
    const int32_t sibling_number = use_right ? next_ : prev_;
    if (sibling_number == 0 || (!use_right && ppos == 1)) Corrupt();
    TPage* sibling_page = nullptr;
    owner_->GetPage(props_.Slot, sibling_number, sibling_page, false, nullptr);
    PageHold sibling(owner_, sibling_page);
    const int capacity = Capacity();
    if (!use_right) {
      if (sibling->KeyCount() + count_ < capacity) {
        MergeIntoLeft(cursor, *sibling);
        owner_->FreePage(this);
        parent->SetCount(ppos - 1, sibling->TotalCount());
        parent->DeleteKey(cursor);
      } else {
        BalanceWithLeft(*sibling);
        parent->ReplaceKey(KeyAt(1), ppos);
        parent->SetCount(ppos - 1, sibling->TotalCount());
        parent->SetCount(ppos, TotalCount());
      }
    } else {
      if (sibling->KeyCount() + count_ < capacity) {
        MergeIntoRight(cursor, *sibling);
        owner_->FreePage(this);
        parent->ReplaceKey(sibling->KeyAt(1), ppos + 1);
        parent->SetCount(ppos + 1, sibling->TotalCount());
        parent->DeleteKey(cursor);
      } else {
        BalanceWithRight(*sibling);
        parent->SetCount(ppos, TotalCount());
        parent->SetCount(ppos + 1, sibling->TotalCount());
        parent->ReplaceKey(sibling->KeyAt(1), ppos + 1);
      }
    }
  } catch (...) {
    path.Depth = saved_depth;
    throw;
  }
  path.Depth = saved_depth;
}

// ---------------------------------------------------------------------------------------------
// Pool

void TPageStack::Clear() {
  for (TPage* page : pages_) delete page;
  pages_.clear();
}

TPage* TPageStack::GetPage() {
  if (pages_.empty()) return new TPage(owner_);
  TPage* page = pages_.back();
  pages_.pop_back();
  page->Clear();
  page->ClearPins();
  page->Detached = false;
  page->MruNext = page->MruPrev = nullptr;
  return page;
}

void TPageStack::PutPage(TPage*& page) {
  if (!page) return;
  if (int(pages_.size()) < kPoolSize)
    pages_.push_back(page);
  else
    delete page;
  page = nullptr;
}

}  // namespace dorvik::marl
