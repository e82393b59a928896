#include "engine/storage/files/journal_ranges.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace dorvik::marl {

void TJournalRanges::Write(TJournalTarget target, int64_t offset, const uint8_t* bytes,
                           size_t length) {
  if (length == 0) return;
  TFile& file = files_[Slot(target)];
  file.held = true;
  const int64_t end = offset + int64_t(length);
  file.written_end = std::max(file.written_end, end);
  if (file.end_set) file.length = std::max(file.length, end);
  auto& ranges = file.ranges;
  // The first range that overlaps the write or meets it from before.
  auto first = ranges.upper_bound(offset);
  if (first != ranges.begin()) {
    auto before = std::prev(first);
    if (before->first + int64_t(before->second.size()) >= offset) first = before;
  }
  // Past the last range that overlaps it or meets it from after.
  auto last = first;
  while (last != ranges.end() && last->first <= end) ++last;
  if (first != ranges.end() && first->first <= offset && std::next(first) == last) {
    // Within one range, or growing it at its end: its bytes stay where they are.
    std::vector<uint8_t>& held = first->second;
    const auto at = size_t(offset - first->first);
    if (at + length > held.size()) {
      bytes_ += at + length - held.size();
      held.resize(at + length);
    }
    std::memcpy(held.data() + at, bytes, length);
    return;
  }
  int64_t start = offset;
  int64_t stop = end;
  if (first != last) {
    start = std::min(start, first->first);
    auto final_range = std::prev(last);
    stop = std::max(stop, final_range->first + int64_t(final_range->second.size()));
  }
  std::vector<uint8_t> joined(size_t(stop - start));
  for (auto it = first; it != last; ++it) {
    std::memcpy(joined.data() + (it->first - start), it->second.data(), it->second.size());
    bytes_ -= it->second.size();
  }
  std::memcpy(joined.data() + (offset - start), bytes, length);
  bytes_ += joined.size();
  ranges.erase(first, last);
  ranges.emplace(start, std::move(joined));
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
  auto it = file.ranges.upper_bound(offset);
  if (it != file.ranges.begin()) --it;
  for (; it != file.ranges.end() && it->first < end; ++it) {
    const int64_t from = std::max(it->first, offset);
    const int64_t to = std::min(it->first + int64_t(it->second.size()), end);
    if (from >= to) continue;
    std::memcpy(it->second.data() + (from - it->first), bytes + (from - offset), size_t(to - from));
  }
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
  auto it = file.ranges.upper_bound(offset);
  if (it != file.ranges.begin()) --it;
  for (; it != file.ranges.end() && it->first < stop; ++it) {
    const int64_t from = std::max(it->first, offset);
    const int64_t to = std::min(it->first + int64_t(it->second.size()), stop);
    if (from >= to) continue;
    std::memcpy(buffer + (from - offset), it->second.data() + (from - it->first),
                size_t(to - from));
  }
  return held;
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
  for (const auto& [start, bytes] : file.ranges) {
    const int64_t count = std::min(int64_t(bytes.size()), length - start);
    if (count <= 0) break;
    visit(start, bytes.data(), size_t(count));
  }
}

void TJournalRanges::Clear() {
  for (TFile& file : files_) file = TFile();
  bytes_ = 0;
}

}  // namespace dorvik::marl
