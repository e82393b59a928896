#include "engine/storage/files/file_handler.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/base/errors.h"
#include "engine/storage/files/file_list.h"

namespace dorvik::marl {

namespace {

// Changed ranges closer than this are taken as one: an entry of the journal costs 13 bytes.
constexpr size_t kJoinGap = 32;
// What the file holds under a captured write is read in pieces of this size.
constexpr int64_t kCompareChunk = int64_t{64} << 10;

// The bytes from `at` in which `a` and `b` differ, as a word: bit 8k + b set when byte k (from
// `at`, in address order) differs in bit b. Requires: at + 8 <= the length of both.
uint64_t DifferingBits(const uint8_t* a, const uint8_t* b, size_t at) {
  uint64_t x = 0;
  uint64_t y = 0;
  std::memcpy(&x, a + at, 8);
  std::memcpy(&y, b + at, 8);
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(x ^ y);
  return x ^ y;
}

// The first index from `at` where `a` and `b` differ (`length` when none). A written page is
// mostly what the file holds: the equal stretches go a block a step, through the library's
// vector compare.
size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t at, size_t length) {
  constexpr size_t kBlock = 256;
  while (at + kBlock <= length && std::memcmp(a + at, b + at, kBlock) == 0) at += kBlock;
  while (at + 8 <= length) {
    const uint64_t bits = DifferingBits(a, b, at);
    if (bits != 0) return at + size_t(std::countr_zero(bits)) / 8;
    at += 8;
  }
  while (at < length && a[at] == b[at]) ++at;
  return at;
}

}  // namespace

TFileHandler::~TFileHandler() {
  if (opened_) Close();
}

void TFileHandler::RaiseFileError(uint16_t code) const {
  RaiseEngineError(code, {}, {}, {}, FileName, {}, {}, {});
}

void TFileHandler::Open() {
  if (opened_) return;
  TFileList& list = FileList();
  TAbstractFile* file = nullptr;
  const int32_t result =
      list.OpenFile(FileName, InMemory, Exclusive, Temporary, &file, &ReadOnly, &ReadOnlyAttribute,
                    &parked_, SharedBehindDataFile && !Exclusive);
  if (result < 0) {
    // Whatever keeps a name that is not a file (missing, a directory) from opening is reported
    // as a missing file, a folder on the way that refuses the look-up as access denied; asked
    // only when the open fails, since every table open comes here. A name too long to look up
    // is reported as such.
    const int open_error = errno;
    if (open_error != ENAMETOOLONG && !list.FileExists(FileName, InMemory)) {
      RaiseFileError(MARL_OSENOENT);
    }
    errno = open_error;
    RaiseFileError(static_cast<uint16_t>(-result));
  }
  file_ = file;
  handle_ = result;
  opened_ = true;
}

void TFileHandler::Close() {
  if (handle_ != 0 && file_ != nullptr) FileList().CloseFile(file_, InMemory, handle_);
  file_ = nullptr;
  handle_ = 0;
  opened_ = false;
  parked_.reset();
}

void TFileHandler::CloseKeepingDescriptor() {
  parked_.reset();
  if (handle_ != 0 && file_ != nullptr) FileList().CloseFile(file_, InMemory, handle_, &parked_);
  file_ = nullptr;
  handle_ = 0;
  opened_ = false;
}

void TFileHandler::CreateFile() {
  parked_.reset();
  ForgetImages();
  TAbstractFile* file = nullptr;
  const int32_t result = FileList().CreateFile(FileName, InMemory, Temporary, &file);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
  file_ = file;
  handle_ = result;
  ReadOnly = false;
  ReadOnlyAttribute = false;
  opened_ = true;
}

void TFileHandler::DeleteFile() {
  parked_.reset();
  const int32_t result = FileList().DeleteFile(FileName, InMemory);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

void TFileHandler::RenameFile(std::string_view new_name) {
  parked_.reset();
  const int32_t result = FileList().RenameFile(FileName, InMemory, new_name);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
  FileName = std::string(new_name);
}

void TFileHandler::CopyToFile(std::string_view destination, bool compress,
                              const TProgressEvent& progress, int progress_step) {
  if (!opened_) return;
  const int32_t result = FileList().CopyToFile(file_, handle_, progress_step, progress, compress,
                                               destination, InMemory);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

void TFileHandler::CopyFromFile(std::string_view source, bool compress,
                                const TProgressEvent& progress, int progress_step) {
  if (!opened_) return;
  ForgetImages();
  const int32_t result =
      FileList().CopyFromFile(file_, handle_, progress_step, progress, compress, source, InMemory);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result));
}

int64_t TFileHandler::Read(void* buffer, int64_t count, bool allow_short) {
  if (file_ == nullptr) RaiseFileError(MARL_READERR);
  int64_t moved = 0;
  if (ThroughRanges() || ReadsThrough()) {
    const int64_t at = file_->Seek(handle_, 1, 0);
    moved = ReadLayered(at, buffer, count);
    file_->Seek(handle_, 0, at + std::max<int64_t>(moved, 0));
  } else {
    moved = file_->Read(handle_, buffer, count);
  }
  if (moved < count && !allow_short) RaiseFileError(MARL_READERR);
  return moved;
}

int64_t TFileHandler::ReadAt(int64_t offset, void* buffer, int64_t count, bool allow_short) {
  if (file_ == nullptr) RaiseFileError(MARL_READERR);
  const int64_t moved = ThroughRanges() || ReadsThrough()
                            ? ReadLayered(offset, buffer, count)
                            : file_->ReadAt(handle_, offset, buffer, count);
  if (moved < count && !allow_short) RaiseFileError(MARL_READERR);
  return moved;
}

int64_t TFileHandler::ReadStored(int64_t at, void* buffer, int64_t count) {
  // A page or run of records a commit wrote whole needs nothing of the file's.
  if (ThroughRanges() &&
      ranges_->TakeWhole(ranges_target_, at, static_cast<uint8_t*>(buffer), count)) {
    return count;
  }
  const int64_t got = file_->ReadAt(handle_, at, buffer, count);
  if (!ThroughRanges()) return got;
  return ranges_->Complete(ranges_target_, at, static_cast<uint8_t*>(buffer), count, got);
}

int64_t TFileHandler::ReadLayered(int64_t at, void* buffer, int64_t count) {
  const int64_t got = ReadStored(at, buffer, count);
  if (!ReadsThrough() || got < 0) return got;
  return read_through_->Complete(read_target_, at, static_cast<uint8_t*>(buffer), count, got);
}

int64_t TFileHandler::ReadFileBytes(int64_t offset, void* buffer, int64_t count) {
  if (file_ == nullptr) RaiseFileError(MARL_READERR);
  const int64_t got = file_->ReadAt(handle_, offset, buffer, count);
  if (got < 0) RaiseFileError(MARL_READERR);
  return got;
}

int64_t TFileHandler::Write(const void* buffer, int64_t count) {
  return WriteChecked(buffer, count, nullptr);
}

int64_t TFileHandler::WriteKnown(const void* buffer, int64_t count,
                                 const std::vector<std::pair<size_t, size_t>>& changed) {
  return WriteChecked(buffer, count, &changed);
}

int64_t TFileHandler::WriteChecked(const void* buffer, int64_t count,
                                   const std::vector<std::pair<size_t, size_t>>* known) {
  if (file_ == nullptr) RaiseFileError(MARL_WRITEERR);
  // A cut or an extension leaves the bytes past it other than any image of them.
  if (count == 0) ForgetImages();
  if (capture_ != nullptr && count >= 0) {
    const int64_t at = file_->Seek(handle_, 1, 0);
    if (count == 0) {
      capture_->AddEnd(capture_target_, at);
      // Past the new end the file's bytes are not what a replay finds (cut, or zeros up to
      // it): writes there are journalled whole.
      NoteCaptured(at, std::numeric_limits<int64_t>::max());
    } else {
      CaptureWrite(at, static_cast<const uint8_t*>(buffer), count, known);
    }
    file_->Seek(handle_, 0, at + count);
    return count;
  }
  if (before_direct_write_) {
    // What the hook writes (a checkpoint of the journal) moves the position this write is at.
    const int64_t position = file_->Seek(handle_, 1, 0);
    before_direct_write_();
    file_->Seek(handle_, 0, position);
  }
  unsynced_direct_writes_ = true;
  const int64_t at = ThroughRanges() ? file_->Seek(handle_, 1, 0) : 0;
  const int64_t moved = file_->Write(handle_, buffer, count);
  if (moved != count) {
    ForgetImages();
    RaiseFileError(MARL_WRITEERR);
  }
  if (ThroughRanges()) PatchRanges(at, buffer, count);
  return moved;
}

bool TFileHandler::NoteCaptured(int64_t from, int64_t to) {
  auto next = captured_.upper_bound(from);
  const bool overlaps = (next != captured_.end() && next->first < to) ||
                        (next != captured_.begin() && std::prev(next)->second > from);
  if (next != captured_.begin() && std::prev(next)->second >= from) {
    --next;
    from = next->first;
  }
  while (next != captured_.end() && next->first <= to) {
    to = std::max(to, next->second);
    next = captured_.erase(next);
  }
  captured_.emplace(from, to);
  return overlaps;
}

void AddChangedRanges(const uint8_t* now, const uint8_t* held, size_t length, size_t base,
                      std::vector<std::pair<size_t, size_t>>& ranges) {
  for (size_t i = FirstDifference(now, held, 0, length); i < length;) {
    // The differing run ends where more than kJoinGap equal bytes follow (or the bytes end):
    // `j` stops at last + kJoinGap + 1, or at the length. A rewritten page differs from its
    // first changed entry on (the entries after it moved), so the run is walked a word at a time.
    size_t j = i + 1;
    size_t last = i;
    while (j + 8 <= length) {
      const uint64_t bits = DifferingBits(now, held, j);
      const size_t first = bits == 0 ? j + 8 : j + size_t(std::countr_zero(bits)) / 8;
      if (first - last > kJoinGap) break;
      if (bits != 0) last = j + size_t(63 - std::countl_zero(bits)) / 8;
      j += 8;
    }
    if (j + 8 <= length) {
      j = last + kJoinGap + 1;
    } else {
      while (j < length && j - last <= kJoinGap) {
        if (now[j] != held[j]) last = j;
        ++j;
      }
    }
    const size_t start = base + i;
    const size_t stop = base + last + 1;
    if (!ranges.empty() && start - ranges.back().second <= kJoinGap) {
      ranges.back().second = stop;
    } else {
      ranges.emplace_back(start, stop);
    }
    i = FirstDifference(now, held, j, length);
  }
}

void TFileHandler::CaptureWrite(int64_t at, const uint8_t* bytes, int64_t count,
                                const std::vector<std::pair<size_t, size_t>>* known) {
  // Bytes an earlier write of the batch changed are not in the file yet: comparing with the
  // file would leave out bytes that write changed and this one changes back.
  const bool over_batch = NoteCaptured(at, at + count);
  // The changed ranges: (start within the write, end).
  changed_.clear();
  int64_t compared = 0;
  if (!over_batch && known != nullptr) {
    changed_ = *known;
    compared = count;
  } else if (!over_batch) {
    // The file's bytes are compared chunk by chunk, up to its end; a change runs from its
    // first differing byte to its last (closer changes joined).
    while (compared < count) {
      const int64_t want = std::min(kCompareChunk, count - compared);
      if (int64_t(held_.size()) < want) held_.resize(size_t(want));
      const int64_t got = std::max<int64_t>(ReadStored(at + compared, held_.data(), want), 0);
      const uint8_t* now = bytes + compared;
      AddChangedRanges(now, held_.data(), size_t(got), size_t(compared), changed_);
      compared += got;
      if (got < want) break;
    }
  }
  if (compared == count) {
    // The write's last byte goes in even when unchanged: replayed over a file that lost an
    // extension (a power loss), the record still gives the file its length.
    const auto last = size_t(count);
    if (!changed_.empty() && last - changed_.back().second <= kJoinGap) {
      changed_.back().second = last;
    } else if (changed_.empty() || changed_.back().second < last) {
      changed_.emplace_back(last - 1, last);
    }
  } else {
    // Past the file's end (or over the batch's own bytes) the write goes whole.
    const auto start = size_t(compared);
    if (!changed_.empty() && start - changed_.back().second <= kJoinGap) {
      changed_.back().second = size_t(count);
    } else {
      changed_.emplace_back(start, size_t(count));
    }
  }
  for (auto& range : changed_) range.second -= range.first;  // (start, length)
  capture_->AddChanged(capture_target_, at, bytes, size_t(count), changed_);
}

void TFileHandler::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  WriteUnder(offset, buffer, count, true);
}

void TFileHandler::WriteFileBytes(int64_t offset, const void* buffer, int64_t count) {
  WriteUnder(offset, buffer, count, false);
}

void TFileHandler::WriteUnder(int64_t offset, const void* buffer, int64_t count,
                              bool patch_ranges) {
  if (file_ == nullptr) RaiseFileError(MARL_WRITEERR);
  file_->Enter();
  int64_t moved = -1;
  try {
    file_->Seek(handle_, 0, offset);
    moved = file_->Write(handle_, buffer, count);
  } catch (...) {
    file_->Leave();
    ForgetImages();
    throw;
  }
  file_->Leave();
  if (moved != count) {
    ForgetImages();
    RaiseFileError(MARL_WRITEERR);
  }
  if (patch_ranges && ThroughRanges()) PatchRanges(offset, buffer, count);
}

void TFileHandler::PatchRanges(int64_t at, const void* buffer, int64_t count) {
  // A write of nothing sets the file's end.
  if (count == 0) {
    ranges_->SetEnd(ranges_target_, at);
  } else {
    ranges_->Patch(ranges_target_, at, static_cast<const uint8_t*>(buffer), size_t(count));
  }
}

void TFileHandler::SetEndAt(int64_t length) {
  ForgetImages();
  WriteAt(length, nullptr, 0);
}

void TFileHandler::Flush() {
  if (capture_ != nullptr) return;
  if (file_ == nullptr || !file_->Flush()) RaiseFileError(MARL_WRITEERR);
  unsynced_direct_writes_ = false;
}

int64_t TFileHandler::Seek(int origin, int64_t distance) {
  if (file_ == nullptr) return 0;
  // From the end as the journal's records leave it.
  if (origin == 2 && ThroughRanges()) return file_->Seek(handle_, 0, GetSize() + distance);
  return file_->Seek(handle_, origin, distance);
}

int64_t TFileHandler::GetSize() {
  const int64_t size = FileBytesSize();
  return ThroughRanges() ? ranges_->Size(ranges_target_, size) : size;
}

int64_t TFileHandler::FileBytesSize() {
  if (file_ == nullptr) return 0;
  file_->Enter();
  const int64_t position = file_->Seek(handle_, 1, 0);
  const int64_t size = file_->Seek(handle_, 2, 0);
  file_->Seek(handle_, 0, position);
  file_->Leave();
  return size;
}

bool TFileHandler::LockRange(bool lock, int64_t offset, int64_t length) {
  if (file_ == nullptr) return false;
  return lock ? file_->LockRange(offset, length) : file_->UnlockRange(offset, length);
}

bool TFileHandler::UnlockByteRun(int64_t offset, int64_t count) {
  if (file_ == nullptr) return false;
  return file_->UnlockByteRun(offset, count);
}

size_t TFileHandler::UnlockByteRuns(const std::vector<std::pair<int64_t, int64_t>>& runs) {
  if (file_ == nullptr) return 0;
  return file_->UnlockByteRuns(runs);
}

bool TFileHandler::LockByteRun(int64_t offset, int64_t count) {
  if (file_ == nullptr) return false;
  return file_->LockByteRun(offset, count);
}

bool TFileHandler::LockSpanOver(int64_t offset, int64_t length, int64_t own) {
  if (file_ == nullptr) return false;
  return file_->LockSpanOver(offset, length, own);
}

bool TFileHandler::UnlockSpanKeeping(int64_t offset, int64_t length,
                                     const std::vector<int64_t>& kept) {
  if (file_ == nullptr) return false;
  return file_->UnlockSpanKeeping(offset, length, kept);
}

bool TFileHandler::FileExists() { return FileList().FileExists(FileName, InMemory); }

void TFileHandler::Enter() {
  if (file_ != nullptr) file_->Enter();
}

void TFileHandler::Leave() {
  if (file_ != nullptr) file_->Leave();
}

}  // namespace dorvik::marl
