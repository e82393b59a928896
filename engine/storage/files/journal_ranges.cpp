#include "engine/storage/files/journal_ranges.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace dorvik::marl {

namespace {

// Hands `take` each part of the ranges within [offset, end): the range's bytes there, the
// part's offset in the file and its length.
template <typename TRanges, typename TTake>
void ForEachOverlap(TRanges& ranges, int64_t offset, int64_t end, const TTake& take) {
  auto it = ranges.upper_bound(offset);
  if (it != ranges.begin()) --it;
  for (; it != ranges.end() && it->first < end; ++it) {
    const int64_t from = std::max(it->first, offset);
    const int64_t to = std::min(it->first + int64_t(it->second.size()), end);
    if (from < to) take(it->second.data() + (from - it->first), from, size_t(to - from));
  }
}

}  // namespace

void TJournalRanges::Write(TJournalTarget target, int64_t offset, const uint8_t* bytes,
                           size_t length) {
  if (length == 0) return;
  TFile& file = files_[Slot(target)];
  file.held = true;
  const int64_t end = offset + int64_t(length);
  file.written_end = std::max(file.written_end, end);
  if (file.end_set) file.length = std::max(file.length, end);
  auto& ranges = file.ranges;
  // The range the write overlaps or meets from its end (it grows there, as appends do), then
  // those the write overlaps. A range that only meets the write's end stays apart: joining it
  // would copy its bytes, and a run of such joins copies the large ranges they make again and
  // again; ForEachRange writes ranges that meet as one.
  auto first = ranges.upper_bound(offset);
  if (first != ranges.begin()) {
    auto before = std::prev(first);
    if (before->first + int64_t(before->second.size()) >= offset) first = before;
  }
  auto last = first;
  while (last != ranges.end() && last->first < end) ++last;
  if (first == last) {
    bytes_ += length;
    ranges.emplace_hint(last, offset, std::vector<uint8_t>(bytes, bytes + length));
    return;
  }
  const auto final_range = std::prev(last);
  const int64_t stop = std::max(end, final_range->first + int64_t(final_range->second.size()));
  if (first->first <= offset) {
    // The first range takes the others' bytes and the write's, where it is.
    std::vector<uint8_t>& held = first->second;
    const auto size = size_t(stop - first->first);
    if (size > held.size()) {
      bytes_ += size - held.size();
      held.resize(size);
    }
    for (auto it = std::next(first); it != last; ++it) {
      std::memcpy(held.data() + (it->first - first->first), it->second.data(), it->second.size());
      bytes_ -= it->second.size();
    }
    std::memcpy(held.data() + (offset - first->first), bytes, length);
    ranges.erase(std::next(first), last);
    return;
  }
  // The write begins before every range it overlaps, so it covers them up to its end: past it
  // only the last one's bytes remain.
  std::vector<uint8_t> joined;
  joined.reserve(size_t(stop - offset));
  joined.assign(bytes, bytes + length);
  if (stop > end) {
    const uint8_t* tail = final_range->second.data() + (end - final_range->first);
    joined.insert(joined.end(), tail, tail + (stop - end));
  }
  for (auto it = first; it != last; ++it) bytes_ -= it->second.size();
  bytes_ += joined.size();
  ranges.erase(first, last);
  ranges.emplace_hint(last, offset, std::move(joined));
}

void TJournalRanges::Patch(TJournalTarget target, int64_t offset, const uint8_t* bytes,
                           size_t length) {
  TFile& file = files_[Slot(target)];
  if (!file.held || length == 0) return;
  const int64_t end = offset + int64_t(length);
  if (file.end_set && end > file.lowest_end) {
    Write(target, offset, bytes, length);
    return;
  }
  ForEachOverlap(file.ranges, offset, end, [&](uint8_t* held, int64_t from, size_t count) {
    std::memcpy(held, bytes + (from - offset), count);
  });
}

void TJournalRanges::SetEnd(TJournalTarget target, int64_t length) {
  TFile& file = files_[Slot(target)];
  file.held = true;
  // Ranges past the end go; one the end falls in keeps its bytes before it.
  auto it = file.ranges.lower_bound(length);
  if (it != file.ranges.begin()) {
    auto before = std::prev(it);
    const int64_t before_end = before->first + int64_t(before->second.size());
    if (before_end > length) {
      bytes_ -= size_t(before_end - length);
      before->second.resize(size_t(length - before->first));
    }
  }
  for (; it != file.ranges.end(); it = file.ranges.erase(it)) bytes_ -= it->second.size();
  file.lowest_end = file.end_set ? std::min(file.lowest_end, length) : length;
  file.end_set = true;
  file.length = length;
  file.written_end = std::min(file.written_end, length);
}

int64_t TJournalRanges::Complete(TJournalTarget target, int64_t offset, uint8_t* buffer,
                                 int64_t count, int64_t got) const {
  const TFile& file = files_[Slot(target)];
  if (!file.held || count <= 0) return got;
  got = std::clamp<int64_t>(got, 0, count);
  const int64_t end = offset + count;
  int64_t logical_end = 0;
  if (file.end_set) {
    // The file's bytes past the lowest end set are not what the records left there.
    if (offset + got > file.lowest_end) {
      const int64_t from = std::max<int64_t>(file.lowest_end - offset, 0);
      std::memset(buffer + from, 0, size_t(got - from));
    }
    logical_end = file.length;
  } else {
    // A short read ends where the file ends; a whole one says nothing of what lies past it.
    const int64_t file_end = got < count ? offset + got : end;
    logical_end = std::max(file_end, file.written_end);
  }
  const int64_t held = std::clamp<int64_t>(logical_end - offset, 0, count);
  if (held > got) std::memset(buffer + got, 0, size_t(held - got));
  const int64_t stop = offset + held;
  ForEachOverlap(file.ranges, offset, stop, [&](const uint8_t* held, int64_t from, size_t count) {
    std::memcpy(buffer + (from - offset), held, count);
  });
  return held;
}

bool TJournalRanges::TakeWhole(TJournalTarget target, int64_t offset, uint8_t* buffer,
                               int64_t count) const {
  const TFile& file = files_[Slot(target)];
  if (!file.held || count <= 0) return false;
  auto it = file.ranges.upper_bound(offset);
  if (it == file.ranges.begin()) return false;
  --it;
  // A range's bytes lie within the file's length as the records leave it (SetEnd cuts them).
  if (it->first + int64_t(it->second.size()) < offset + count) return false;
  std::memcpy(buffer, it->second.data() + (offset - it->first), size_t(count));
  return true;
}

int64_t TJournalRanges::Size(TJournalTarget target, int64_t file_size) const {
  const TFile& file = files_[Slot(target)];
  if (!file.held) return file_size;
  return file.end_set ? file.length : std::max(file_size, file.written_end);
}

TJournalRanges::TFilePlan TJournalRanges::Plan(TJournalTarget target) const {
  const TFile& file = files_[Slot(target)];
  TFilePlan plan;
  if (file.end_set) {
    plan.cut_first = file.lowest_end;
    plan.final_length = file.length;
  }
  return plan;
}

void TJournalRanges::ForEachRange(
    TJournalTarget target, int64_t file_size,
    const std::function<void(int64_t offset, const uint8_t* bytes, size_t length)>& visit) const {
  const TFile& file = files_[Slot(target)];
  const int64_t length = Size(target, file_size);
  // Ranges that meet go as one write (up to kJoinedWrite bytes), gathered here; a range alone
  // goes from where it is.
  std::vector<uint8_t> joined;
  int64_t run_start = 0;
  const uint8_t* run_bytes = nullptr;
  size_t run_length = 0;
  const auto flush = [&] {
    if (run_length > 0) visit(run_start, joined.empty() ? run_bytes : joined.data(), run_length);
    joined.clear();
    run_length = 0;
  };
  for (const auto& [start, bytes] : file.ranges) {
    const int64_t count = std::min(int64_t(bytes.size()), length - start);
    if (count <= 0) break;
    if (run_length > 0 && run_start + int64_t(run_length) == start &&
        run_length + size_t(count) <= kJoinedWrite) {
      if (joined.empty()) joined.assign(run_bytes, run_bytes + run_length);
      joined.insert(joined.end(), bytes.data(), bytes.data() + count);
      run_length += size_t(count);
      continue;
    }
    flush();
    run_start = start;
    run_bytes = bytes.data();
    run_length = size_t(count);
  }
  flush();
}

void TJournalRanges::Clear() {
  for (TFile& file : files_) file = TFile();
  bytes_ = 0;
}

}  // namespace dorvik::marl
