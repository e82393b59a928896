#include "engine/storage/formats/records_bitmap.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "engine/base/process_object.h"

namespace dorvik::marl {
namespace {

constexpr uint32_t kWordsPerStep = 256 / 4;
constexpr uint32_t kFull = 0xFFFFFFFFu;

// Set bits of a 64-bit value. Without a population-count instruction in the target (the plain
// x86-64 baseline) std::popcount is a library call per word; this is a dozen instructions.
inline uint32_t CountBits(uint64_t x) {
#if defined(__POPCNT__) || defined(__aarch64__)
  return static_cast<uint32_t>(std::popcount(x));
#else
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<uint32_t>((x * 0x0101010101010101ULL) >> 56);
#endif
}

// Set bits of words [0, count), two words at a time; stops once `limit` is reached (the result
// is then at least `limit`, not the whole count). Eight empty words (a filter's few records
// leave most of them so) are passed with one test.
template <typename Count>
uint32_t CountWordsWith(const uint32_t* words, uint32_t count, uint32_t limit,
                        const Count& count_bits) {
  uint32_t found = 0;
  uint32_t w = 0;
  for (; w + 8 <= count; w += 8) {
    uint64_t pairs[4];
    for (uint32_t i = 0; i < 4; ++i) {
      pairs[i] = uint64_t{words[w + 2 * i]} | uint64_t{words[w + 2 * i + 1]} << 32;
    }
    if ((pairs[0] | pairs[1] | pairs[2] | pairs[3]) == 0) continue;
    for (uint64_t pair : pairs) found += count_bits(pair);
    if (found >= limit) return found;
  }
  for (; w < count; ++w) found += count_bits(uint64_t{words[w]});
  return found;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__POPCNT__)
// The plain x86-64 baseline has no population-count instruction; where the processor has one
// (every x86-64 made for years), whole-set counts use it through a copy of the loop built for it.
__attribute__((target("popcnt"))) uint32_t CountWordsPopcnt(const uint32_t* words, uint32_t count,
                                                            uint32_t limit) {
  return CountWordsWith(words, count, limit,
                        [](uint64_t x) { return static_cast<uint32_t>(__builtin_popcountll(x)); });
}

uint32_t CountWords(const uint32_t* words, uint32_t count, uint32_t limit) {
  static const bool has_popcnt = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt") != 0);
  if (has_popcnt) return CountWordsPopcnt(words, count, limit);
  return CountWordsWith(words, count, limit, [](uint64_t x) { return CountBits(x); });
}
#else
uint32_t CountWords(const uint32_t* words, uint32_t count, uint32_t limit) {
  return CountWordsWith(words, count, limit, [](uint64_t x) { return CountBits(x); });
}
#endif

// Set bits among bit indexes [begin, end) where words [low, high) hold every set bit.
uint32_t CountBitsBetween(const uint32_t* words, uint32_t begin, uint32_t end, uint32_t low,
                          uint32_t high) {
  begin = std::max(begin, low * 32);
  end = std::min(end, high * 32);
  if (begin >= end) return 0;
  const uint32_t first = begin / 32;
  const uint32_t last = end / 32;
  const uint32_t head = kFull << (begin % 32);
  const uint32_t tail = end % 32 == 0 ? 0u : (1u << (end % 32)) - 1;
  if (first == last) return CountBits(words[first] & head & tail);
  uint32_t count = CountBits(words[first] & head);
  count += CountWords(words + first + 1, last - first - 1, UINT32_MAX);
  if (tail != 0) count += CountBits(words[last] & tail);
  return count;
}

}  // namespace

void TRecordsBitmap::SetSize(uint32_t n) {
  if (n == size_) return;
  ++version_;
  // Growing adds records after the counted ones; shrinking may cut into them.
  if (n < counted_last_) KeepCounted(0);
  size_ = n;
  rounded_size_ = static_cast<uint32_t>((static_cast<uint64_t>(n) + 31) / 32 * 32);
  word_count_ = rounded_size_ / 32;
  if (word_count_ > buffer_.size()) {
    const size_t grown = (word_count_ + kWordsPerStep - 1) / kWordsPerStep * kWordsPerStep;
    buffer_.resize(grown, 0);
  }
}

void TRecordsBitmap::List(uint32_t n) {
  if (few_count_ == kFew) {
    KeepListed(false);
    return;
  }
  // Marked in key order, records come in any order: each is moved in from the end.
  uint32_t at = few_count_;
  while (at > 0 && few_[at - 1] > n) {
    few_[at] = few_[at - 1];
    --at;
  }
  few_[at] = n;
  ++few_count_;
}

void TRecordsBitmap::Unlist(uint32_t n) {
  uint32_t* end = few_ + few_count_;
  uint32_t* at = std::lower_bound(few_, end, n);
  assert(at != end && *at == n);
  if (at == end || *at != n) {
    // Not listed, against the list's rule: the words answer from now on.
    KeepListed(false);
    return;
  }
  std::copy(at + 1, end, at);
  --few_count_;
}

void TRecordsBitmap::ForgetCleared(uint32_t w, uint32_t cleared) {
  const uint64_t base = uint64_t{w} * 32;  // bit b stands for record base + b + 1
  // The bits of the records up to `last` (at least the word's first record).
  const auto up_to = [base](uint32_t bits, uint32_t last) {
    return base + 32 <= last ? bits : bits & ((1u << (last - base)) - 1);
  };
  const uint32_t watched = up_to(cleared, watched_last_);
  // Records past the counted ones leave the count (counted_last_ is never above watched_last_).
  if (base < counted_last_) counted_ -= CountBits(up_to(watched, counted_last_));
  for (uint32_t bits = watched; bits != 0 && listed_; bits &= bits - 1) {
    Unlist(static_cast<uint32_t>(base) + static_cast<uint32_t>(std::countr_zero(bits)) + 1);
  }
}

const uint32_t* TRecordsBitmap::ListedAfter(uint32_t n) const {
  return std::upper_bound(few_, few_ + few_count_, n);
}

const uint32_t* TRecordsBitmap::ListedEnd() const { return ListedAfter(size_); }

void TRecordsBitmap::ClearPastSize() {
  if (size_ % 32 == 0) return;
  ++version_;
  buffer_[size_ / 32] &= (1u << (size_ % 32)) - 1;
  if (!listed_) return;
  // The listed records of that word past the size are one stretch of the list.
  uint32_t* end = few_ + few_count_;
  uint32_t* first = std::upper_bound(few_, end, size_);
  uint32_t* last = std::upper_bound(first, end, rounded_size_);
  few_count_ -= static_cast<uint32_t>(last - first);
  std::copy(last, end, first);
}

void TRecordsBitmap::ClearWords() {
  if (listed_) {
    // The listed records' words are the only ones set: a few records scattered over a large
    // table span most of its words.
    for (uint32_t i = 0; i < few_count_; ++i) buffer_[(few_[i] - 1) / 32] = 0;
  } else if (low_ < high_) {
    std::fill(buffer_.begin() + low_, buffer_.begin() + high_, 0u);
  }
  low_ = high_ = 0;
}

void TRecordsBitmap::ClearAll() {
  ++version_;
  ClearWords();
  KeepCounted(size_);
  counted_ = 0;
  KeepListed(true);
  few_count_ = 0;
}

void TRecordsBitmap::SetAll() {
  ++version_;
  std::fill(buffer_.begin(), buffer_.end(), kFull);
  low_ = 0;
  high_ = static_cast<uint32_t>(buffer_.size());
  // Not remembered: a scan then clears most records' bits, each without keeping a count.
  KeepCounted(0);
  KeepListed(buffer_.empty());
  few_count_ = 0;
}

void TRecordsBitmap::Invert() {
  ++version_;
  // Every counted record is within the words inverted.
  if (counted_last_ != 0) counted_ = counted_last_ - counted_;
  // Through locals: the words could otherwise be the object's own counters to the compiler,
  // which would then reload them at every word.
  uint32_t* words = buffer_.data();
  const uint32_t count = word_count_;
  for (uint32_t w = 0; w < count; ++w) words[w] = ~words[w];
  Cover(0, count);
  if (count != 0) KeepListed(false);
}

void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
  assert(other.buffer_.size() >= word_count_);
  ++version_;
  KeepCounted(0);
  if (listed_) {
    // Only the listed records' bits are set: each is looked up in the other set instead of
    // combining the words between them (an index's few marks joined with the candidates).
    // Those in words past the size's words are not combined and stay.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < few_count_; ++i) {
      const uint32_t n = few_[i];
      const uint32_t w = (n - 1) / 32;
      const uint32_t mask = 1u << ((n - 1) % 32);
      if (w >= word_count_ || (other.buffer_[w] & mask) != 0) {
        few_[kept++] = n;
      } else {
        buffer_[w] &= ~mask;
      }
    }
    few_count_ = kept;
    if (kept == 0) {
      low_ = high_ = 0;
    } else {
      low_ = (few_[0] - 1) / 32;
      high_ = (few_[kept - 1] - 1) / 32 + 1;
    }
    return;
  }
  AndWords(other);
  // The records left of a listed other set are its listed records still set here, unless this
  // set's words past the size's words (not combined, nor in the other's list) may hold some.
  if (!other.listed_ || high_ > word_count_) return KeepListed(false);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < other.few_count_; ++i) {
    const uint32_t n = other.few_[i];
    if ((n - 1) / 32 < word_count_ && GetBit(n)) few_[kept++] = n;
  }
  few_count_ = kept;
  KeepListed(true);
}

void TRecordsBitmap::AndWords(const TRecordsBitmap& other) {
  uint32_t* words = buffer_.data();
  const uint32_t* others = other.buffer_.data();
  const uint32_t count = word_count_;
  // Only this set's span can hold set bits; outside the other's span its words become zero.
  const uint32_t begin = low_;
  const uint32_t end = std::min(high_, count);
  if (begin >= end) return;
  const bool other_empty = other.low_ >= other.high_;
  const uint32_t both_begin = other_empty ? end : std::clamp(other.low_, begin, end);
  const uint32_t both_end = other_empty ? end : std::clamp(other.high_, both_begin, end);
  std::fill(words + begin, words + both_begin, 0u);
  // The combining loop stays free of branches, so that it runs many words a step; the new span's
  // ends are looked for afterwards from either side, which stops at the first word still set.
  for (uint32_t w = both_begin; w < both_end; ++w) words[w] &= others[w];
  uint32_t first = both_begin;  // the first and last non-zero word within [both_begin, both_end)
  while (first < both_end && words[first] == 0) ++first;
  uint32_t last = both_end;
  while (last > first && words[last - 1] == 0) --last;
  std::fill(words + both_end, words + end, 0u);
  if (high_ > count) {
    // Padding words past the size are not combined: they keep their place in the span.
    low_ = first < last ? first : count;
    return;
  }
  if (first < last) {
    low_ = first;
    high_ = last;
  } else {
    low_ = high_ = 0;
  }
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
  assert(other.buffer_.size() >= word_count_);
  ++version_;
  KeepCounted(0);
  uint32_t* words = buffer_.data();
  const uint32_t* others = other.buffer_.data();
  const uint32_t begin = other.low_;
  const uint32_t end = std::min(other.high_, word_count_);
  if (listed_ && other.listed_) {
    // The other's listed records within this set's words that are new here, before the words
    // take them.
    for (uint32_t i = 0; i < other.few_count_ && listed_; ++i) {
      const uint32_t n = other.few_[i];
      if ((n - 1) / 32 < end && !GetBit(n)) List(n);
    }
  } else if (begin < end) {
    KeepListed(false);
  }
  for (uint32_t w = begin; w < end; ++w) words[w] |= others[w];
  Cover(begin, end);
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
  if (&other == this) return;
  ++version_;
  KeepCounted(0);
  if (buffer_.size() < other.buffer_.size()) buffer_.resize(other.buffer_.size(), 0);
  SetSize(other.size_);
  // Every word outside the two spans is zero in both.
  ClearWords();
  if (other.listed_) {
    for (uint32_t i = 0; i < other.few_count_; ++i) {
      const uint32_t w = (other.few_[i] - 1) / 32;
      buffer_[w] = other.buffer_[w];
    }
    low_ = other.low_;
    high_ = other.high_;
  } else if (other.low_ < other.high_) {
    std::copy(other.buffer_.begin() + other.low_, other.buffer_.begin() + other.high_,
              buffer_.begin() + other.low_);
    low_ = other.low_;
    high_ = other.high_;
  }
  // The same records in the same size: the other's list holds here. Its count is not taken:
  // a copy is mostly the candidates of a scan, which clears most of their bits, each without
  // keeping a count.
  KeepCounted(0);
  KeepListed(other.listed_);
  few_count_ = other.few_count_;
  std::copy(other.few_, other.few_ + other.few_count_, few_);
}

uint32_t TRecordsBitmap::CountSet() const { return size_ == 0 ? 0 : CountSetBefore(size_ + 1); }

uint32_t TRecordsBitmap::CountSetUpTo(uint32_t limit) const {
  if (size_ == 0 || limit == 0) return 0;
  if (listed_) return std::min(static_cast<uint32_t>(ListedEnd() - few_), limit);
  const uint32_t whole = size_ / 32;
  const uint32_t end = std::min(whole, high_);
  uint32_t count = low_ < end ? CountWords(buffer_.data() + low_, end - low_, limit) : 0;
  if (count >= limit) return limit;
  const uint32_t rest = size_ % 32;
  if (rest != 0 && whole >= low_ && whole < high_) {
    count += CountBits(buffer_[whole] & ((1u << rest) - 1));
  }
  return std::min(count, limit);
}

uint32_t TRecordsBitmap::CountSetBefore(uint32_t n) const {
  if (n < 2) return 0;
  const uint32_t last = std::min(n - 1, size_);  // records 1..last are counted
  if (last == 0) return 0;
  if (listed_) return static_cast<uint32_t>(ListedAfter(last) - few_);
  uint32_t count = 0;
  if (counted_last_ != 0 && last >= counted_last_) {
    count = counted_ + CountBitsBetween(buffer_.data(), counted_last_, last, low_, high_);
  } else if (counted_last_ != 0 && counted_last_ - last < last) {
    count = counted_ - CountBitsBetween(buffer_.data(), last, counted_last_, low_, high_);
  } else {
    count = CountBitsBetween(buffer_.data(), 0, last, low_, high_);
  }
  KeepCounted(last);
  counted_ = count;
  return count;
}

inline bool TRecordsBitmap::WordFrom(uint32_t n, uint32_t count, uint32_t& w,
                                     uint32_t& word) const {
  w = n / 32;  // the word of record n + 1
  if (w >= count) return false;
  if (w < low_) {
    w = low_;
    if (w >= count) return false;
    word = buffer_[w];
  } else {
    word = buffer_[w] & (kFull << (n % 32));
  }
  return true;
}

inline uint32_t TRecordsBitmap::NextWordInUse(uint32_t w, uint32_t count) const {
  const uint32_t* words = buffer_.data();
  // Four empty words at a time (a filter's few records leave long empty stretches).
  ++w;
  while (w + 4 <= count && (words[w] | words[w + 1] | words[w + 2] | words[w + 3]) == 0) {
    w += 4;
  }
  while (w < count && words[w] == 0) ++w;
  return w;
}

uint32_t TRecordsBitmap::NextSet(uint32_t n) const {
  if (n >= size_) return 0;
  if (listed_) {
    const uint32_t* next = ListedAfter(n);
    return next != few_ + few_count_ && *next <= size_ ? *next : 0;
  }
  const uint32_t count = std::min(word_count_, high_);
  uint32_t w = 0;
  uint32_t word = 0;
  if (!WordFrom(n, count, w, word)) return 0;
  if (word == 0) {
    w = NextWordInUse(w, count);
    if (w >= count) return 0;
    word = buffer_[w];
  }
  const uint32_t found = w * 32 + static_cast<uint32_t>(std::countr_zero(word)) + 1;
  return found <= size_ ? found : 0;
}

uint32_t TRecordsBitmap::NextSetRun(uint32_t n, uint32_t* numbers, uint32_t max) const {
  if (n >= size_ || max == 0) return 0;
  if (listed_) {
    const uint32_t* first = ListedAfter(n);
    const auto taken = static_cast<uint32_t>(
        std::min<std::ptrdiff_t>(std::max<std::ptrdiff_t>(ListedEnd() - first, 0), max));
    std::copy(first, first + taken, numbers);
    return taken;
  }
  const uint32_t count = std::min(word_count_, high_);
  uint32_t w = 0;
  uint32_t word = 0;
  if (!WordFrom(n, count, w, word)) return 0;
  // Only the size's last word may hold bits past the size (padding): every record taken from an
  // earlier word is within it.
  const uint32_t last_word = (size_ - 1) / 32;
  uint32_t found = 0;
  for (;;) {
    if (w == last_word && size_ % 32 != 0) word &= (1u << (size_ % 32)) - 1;
    const uint32_t base = w * 32 + 1;
    if (word == kFull && max - found >= 32) {
      // A word of visible records only (a scan without a filter meets little else): its records
      // in a row, without a search for each.
      for (uint32_t b = 0; b < 32; ++b) numbers[found + b] = base + b;
      found += 32;
      if (found == max) return found;
      word = 0;
    }
    while (word != 0) {
      numbers[found++] = base + static_cast<uint32_t>(std::countr_zero(word));
      if (found == max) return found;
      word &= word - 1;
    }
    w = NextWordInUse(w, count);
    if (w >= count || w > last_word) return found;
    word = buffer_[w];
  }
}

bool TRecordsBitmap::SkipForward(uint32_t& position, uint32_t count,
                                 uint32_t& record_number) const {
  if (listed_) {
    const uint32_t* first = ListedAfter(position);
    const auto taken = static_cast<uint32_t>(
        std::min<std::ptrdiff_t>(std::max<std::ptrdiff_t>(ListedEnd() - first, 0), count));
    if (taken != 0) {
      position = first[taken - 1];
      record_number += taken;
    }
    return taken == count;
  }
  // A word at a time: a word holding fewer set records than still wanted is passed whole, the
  // one that holds the last wanted record is searched for it.
  uint32_t found = 0;
  uint32_t next = position + 1;  // the record looked at next
  if (next <= low_ * 32) next = low_ * 32 + 1;
  const auto end = static_cast<uint32_t>(std::min<uint64_t>(size_, uint64_t{high_} * 32));
  while (next <= end && found < count) {
    const uint32_t w = (next - 1) / 32;
    uint32_t word = buffer_[w] & (kFull << ((next - 1) % 32));
    if (word == 0) {
      next = w * 32 + 33;
      continue;
    }
    const uint32_t in_size = size_ - w * 32;  // records of this word within the size
    if (in_size < 32) word &= (1u << in_size) - 1;
    const uint32_t here = CountBits(word);
    if (found + here < count) {
      if (here != 0) {
        found += here;
        record_number += here;
        position = w * 32 + 32 - static_cast<uint32_t>(std::countl_zero(word));
      }
      next = w * 32 + 33;
      continue;
    }
    for (uint32_t skip = count - found; skip > 1; --skip) word &= word - 1;
    position = w * 32 + static_cast<uint32_t>(std::countr_zero(word)) + 1;
    record_number += count - found;
    found = count;
  }
  return found == count;
}

bool TRecordsBitmap::SkipBackward(uint32_t& position, uint32_t count,
                                  uint32_t& record_number) const {
  if (position < 2) return false;
  if (listed_) {
    const uint32_t* end = ListedAfter(std::min(position - 1, size_));
    const auto taken = static_cast<uint32_t>(std::min<std::ptrdiff_t>(end - few_, count));
    if (taken != 0) {
      position = *(end - taken);
      record_number -= taken;
    }
    return taken == count;
  }
  uint32_t found = 0;
  uint32_t next = std::min(position - 1, size_);       // the record looked at next
  if (next > uint64_t{high_} * 32) next = high_ * 32;  // zero beyond the span
  const uint32_t begin = low_ * 32 + 1;
  while (next >= begin && found < count) {
    const uint32_t w = (next - 1) / 32;
    const uint32_t bit = (next - 1) % 32;
    uint32_t word = buffer_[w] & (bit == 31 ? kFull : (1u << (bit + 1)) - 1);
    if (word == 0) {
      next = w * 32;
      continue;
    }
    const uint32_t here = CountBits(word);
    if (found + here < count) {
      if (here != 0) {
        found += here;
        record_number -= here;
        position = w * 32 + static_cast<uint32_t>(std::countr_zero(word)) + 1;
      }
      next = w * 32;
      continue;
    }
    for (uint32_t skip = count - found; skip > 1; --skip) {
      word &= ~(0x80000000u >> std::countl_zero(word));
    }
    position = w * 32 + 32 - static_cast<uint32_t>(std::countl_zero(word));
    record_number -= count - found;
    found = count;
  }
  return found == count;
}

TRecordsBitmap* TRecordsBitmapStack::Acquire() {
  std::lock_guard<std::mutex> guard(lock_);
  if (idle_.empty()) return new TRecordsBitmap;
  TRecordsBitmap* bitmap = idle_.back();
  idle_.pop_back();
  bitmap->ClearAll();
  return bitmap;
}

void TRecordsBitmapStack::Release(TRecordsBitmap*& bitmap) {
  if (bitmap == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (idle_.size() >= kMaxIdle) {
      delete bitmap;
    } else {
      idle_.push_back(bitmap);
    }
  }
  bitmap = nullptr;
}

void TRecordsBitmapStack::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  while (!idle_.empty()) {
    delete idle_.back();
    idle_.pop_back();
  }
}

size_t TRecordsBitmapStack::IdleCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return idle_.size();
}

namespace {

// Never freed: used until the process ends.
TProcessObject<TRecordsBitmapStack>& TheBitmapPool() {
  static auto* object = new TProcessObject<TRecordsBitmapStack>;
  return *object;
}

}  // namespace

TRecordsBitmapStack& RecordsBitmapPool() { return TheBitmapPool().Get(); }
void MakeRecordsBitmapPool() { TheBitmapPool().Get(); }
void FreeRecordsBitmapPool() { TheBitmapPool().Release(); }

TRecordsBitmap* AcquireRecordsBitmap() { return RecordsBitmapPool().Acquire(); }
void ReleaseRecordsBitmap(TRecordsBitmap*& bitmap) { RecordsBitmapPool().Release(bitmap); }

}  // namespace dorvik::marl
