#include "engine/storage/files/file_list.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/base/process_object.h"
#include "engine/storage/files/compression.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/files/paths.h"

namespace dorvik::marl {
namespace {

constexpr int64_t kCopyChunk = 65536;
constexpr size_t kMemoryFileStep = 4096;
constexpr int64_t kMappedFirstBytes = 4096;

int32_t NegatedOSError() { return -static_cast<int32_t>(OSErrorToEngineError(errno)); }

std::string BaseName(const std::string& path, bool with_extension) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!with_extension) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
  }
  return name;
}

// Holds a file object's lock for a scope.
class FileGuard {
 public:
  explicit FileGuard(TAbstractFile* file) : file_(file) { file_->Enter(); }
  ~FileGuard() { file_->Leave(); }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

 private:
  TAbstractFile* file_;
};

// Moves the source's bytes from the start to `to` at its handle's position, 64 KB per read, and
// reports progress. Returns the number of bytes written, or -MARL_WRITEERR.
int64_t CopyBytes(TAbstractFile* from, int32_t from_handle, TAbstractFile* to, int32_t to_handle,
                  int progress_step, const TProgressEvent& progress, bool compress) {
  const int64_t total = from->Seek(from_handle, 2, 0);
  from->Seek(from_handle, 0, 0);
  std::vector<uint8_t> buffer(kCopyChunk);
  int64_t done = 0;
  int64_t written = 0;
  int last_reported = 0;
  for (;;) {
    const int64_t got = from->Read(from_handle, buffer.data(), kCopyChunk);
    if (got > 0) {
      if (compress) {
        const std::vector<uint8_t> packed = CompressBuffer(buffer.data(), static_cast<size_t>(got));
        const int64_t size = static_cast<int64_t>(packed.size());
        if (to->Write(to_handle, packed.data(), size) != size) return -MARL_WRITEERR;
        written += size;
      } else {
        if (to->Write(to_handle, buffer.data(), got) != got) return -MARL_WRITEERR;
        written += got;
      }
      if (progress && total > 0) {
        done += got;
        const int percent = static_cast<int>(std::lround(static_cast<double>(done) / total * 100));
        if (percent >= last_reported + progress_step) {
          progress(percent);
          last_reported = percent;
        }
      }
    }
    if (got < kCopyChunk) break;
  }
  return written;
}

}  // namespace

// ---- TAbstractFile ----

TAbstractFile::TAbstractFile(std::string file_name) : FileName(std::move(file_name)) {}
TAbstractFile::~TAbstractFile() = default;

int TAbstractFile::FindHandle(int32_t handle) const {
  for (size_t i = 0; i < handles_.size(); ++i) {
    if (handles_[i].id == handle) return static_cast<int>(i);
  }
  return -1;
}

int32_t TAbstractFile::AddHandle() {
  handles_.push_back({++next_handle_id_, 0});
  return next_handle_id_;
}

bool TAbstractFile::Park(int32_t /*handle*/) { return false; }

int32_t TAbstractFile::Revive(bool /*exclusive*/, bool /*holder_ruled_out*/) {
  errno = EBADF;
  return -1;
}

int64_t TAbstractFile::GetSize() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return size_;
}

int32_t TAbstractFile::OpenFile() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return AddHandle();
}

int32_t TAbstractFile::CloseHandle(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int index = FindHandle(handle);
  if (index < 0) return -MARL_OSEBADF;
  handles_.erase(handles_.begin() + index);
  return 0;
}

int32_t TAbstractFile::Rename(std::string_view new_name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  FileName = std::string(new_name);
  return 0;
}

int32_t TAbstractFile::Delete() { return 0; }
bool TAbstractFile::Status(struct stat* /*info*/) { return false; }

bool TAbstractFile::UnwrittenOpenStatus(struct stat* /*info*/) { return false; }
bool TAbstractFile::Flush() { return true; }

int64_t TAbstractFile::Seek(int32_t handle, int origin, int64_t distance) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int index = FindHandle(handle);
  if (index < 0) return 0;
  int64_t& position = handles_[index].position;
  switch (origin) {
    case 0:
      position = distance;
      break;
    case 1:
      position += distance;
      break;
    case 2:
      position = size_ + distance;
      break;
    default:
      break;
  }
  return position;
}

bool TAbstractFile::Overlaps(int64_t offset, int64_t length) const {
  if (length <= 0) return false;
  const int64_t last = offset + length - 1;
  // Held ranges of positive length never overlap one another, so ordered by start they are
  // ordered by end too: only those starting inside the range and the nearest one before it
  // can meet it. Zero-length entries hold nothing and are stepped over.
  auto at = locks_.lower_bound(LockEntry{offset, 0, INT64_MIN});
  for (auto it = at; it != locks_.end() && it->first <= last; ++it) {
    if (it->length > 0) return true;
  }
  while (at != locks_.begin()) {
    --at;
    if (at->length > 0) return at->last >= offset;
  }
  return false;
}

std::multiset<TAbstractFile::LockEntry>::const_iterator TAbstractFile::FindLock(
    int64_t offset, int64_t length) const {
  return locks_.find(LockEntry{offset, offset + length - 1, length});
}

void TAbstractFile::InsertLock(int64_t offset, int64_t length) {
  const LockEntry entry{offset, offset + length - 1, length};
  if (spare_lock_.empty()) {
    locks_.insert(entry);
  } else {
    spare_lock_.value() = entry;
    locks_.insert(std::move(spare_lock_));
  }
}

void TAbstractFile::EraseLock(std::multiset<LockEntry>::const_iterator held) {
  spare_lock_ = locks_.extract(held);
}

bool TAbstractFile::LockRange(int64_t offset, int64_t length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (Overlaps(offset, length)) return false;
  InsertLock(offset, length);
  return true;
}

bool TAbstractFile::UnlockRange(int64_t offset, int64_t length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto held = FindLock(offset, length);
  if (held == locks_.end()) return false;
  EraseLock(held);
  return true;
}

int64_t TAbstractFile::ReadAt(int32_t handle, int64_t offset, void* buffer, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Seek(handle, 0, offset);
  return Read(handle, buffer, count);
}

bool TAbstractFile::HoldsByteRun(int64_t offset, int64_t count,
                                 std::multiset<LockEntry>::const_iterator& from) const {
  if (count <= 0) return false;
  const int64_t last = offset + count - 1;
  from = locks_.lower_bound(LockEntry{offset, 0, INT64_MIN});
  // Held ranges of positive length never overlap, so `count` one-byte entries between the run's
  // ends cover each of its bytes once; a longer range reaching into it from before starts
  // before `offset` and is caught by the entry it would overlap.
  int64_t held = 0;
  for (auto it = from; it != locks_.end() && it->first <= last; ++it) {
    if (it->length == 0) continue;
    if (it->length != 1) return false;
    ++held;
  }
  return held == count;
}

void TAbstractFile::EraseByteRun(std::multiset<LockEntry>::const_iterator from, int64_t offset,
                                 int64_t count) {
  const int64_t last = offset + count - 1;
  while (from != locks_.end() && from->first <= last) {
    from = from->length == 1 ? locks_.erase(from) : std::next(from);
  }
}

bool TAbstractFile::UnlockByteRun(int64_t offset, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::multiset<LockEntry>::const_iterator from;
  if (!HoldsByteRun(offset, count, from)) return false;
  EraseByteRun(from, offset, count);
  return true;
}

size_t TAbstractFile::UnlockByteRuns(const std::vector<std::pair<int64_t, int64_t>>& runs) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  size_t done = 0;
  while (done < runs.size() && UnlockByteRun(runs[done].first, runs[done].second)) ++done;
  return done;
}

void TAbstractFile::InsertByteRun(int64_t offset, int64_t count) {
  // Ascending offsets after the last one placed: each goes in at the end hint.
  auto hint = locks_.lower_bound(LockEntry{offset + count, 0, INT64_MIN});
  for (int64_t at = offset; at < offset + count; ++at) locks_.insert(hint, {at, at, 1});
}

bool TAbstractFile::LockByteRun(int64_t offset, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (count <= 0 || offset < 0 || Overlaps(offset, count)) return false;
  InsertByteRun(offset, count);
  return true;
}

bool TAbstractFile::SpanHoldsOnlyOwn(int64_t offset, int64_t length, int64_t own,
                                     std::multiset<LockEntry>::const_iterator& from) const {
  if (length <= 0 || offset < 0) return false;
  const int64_t last = offset + length - 1;
  from = locks_.lower_bound(LockEntry{offset, 0, INT64_MIN});
  // As in HoldsByteRun: a longer range reaching in from before is the nearest held one before.
  for (auto before = from; before != locks_.begin();) {
    --before;
    if (before->length == 0) continue;
    if (before->last >= offset) return false;
    break;
  }
  int64_t held = 0;
  for (auto it = from; it != locks_.end() && it->first <= last; ++it) {
    if (it->length == 0) continue;
    if (it->length != 1 || it->last > last) return false;
    ++held;
  }
  return held == own;
}

void TAbstractFile::ReplaceSpanByKept(std::multiset<LockEntry>::const_iterator span,
                                      const std::vector<int64_t>& kept) {
  EraseLock(span);
  for (const int64_t at : kept) locks_.insert({at, at, 1});
}

bool TAbstractFile::LockSpanOver(int64_t offset, int64_t length, int64_t own) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::multiset<LockEntry>::const_iterator from;
  if (!SpanHoldsOnlyOwn(offset, length, own, from)) return false;
  EraseByteRun(from, offset, length);
  InsertLock(offset, length);
  return true;
}

bool TAbstractFile::UnlockSpanKeeping(int64_t offset, int64_t length,
                                      const std::vector<int64_t>& kept) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto span = FindLock(offset, length);
  if (span == locks_.end()) return false;
  ReplaceSpanByKept(span, kept);
  return true;
}

// ---- TMemoryFile ----

int32_t TMemoryFile::CreateFile() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  data_.clear();
  data_.shrink_to_fit();
  size_ = 0;
  return AddHandle();
}

int64_t TMemoryFile::Read(int32_t handle, void* buffer, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int index = FindHandle(handle);
  if (index < 0 || count <= 0) return 0;
  int64_t& position = handles_[index].position;
  if (position < 0 || position > size_) return 0;
  const int64_t moved = std::min(count, size_ - position);
  if (moved > 0) std::memcpy(buffer, data_.data() + position, static_cast<size_t>(moved));
  position += moved;
  return moved;
}

int64_t TMemoryFile::Write(int32_t handle, const void* buffer, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int index = FindHandle(handle);
  if (index < 0 || count < 0) return 0;
  int64_t& position = handles_[index].position;
  if (position < 0) return 0;
  const int64_t end = position + count;
  // The block always covers the size, zero-filled where nothing was written, so that a file cut
  // and extended again reads zeros as a disk file does.
  if (static_cast<uint64_t>(end) > data_.size()) {
    const size_t grown =
        (static_cast<size_t>(end) + kMemoryFileStep - 1) / kMemoryFileStep * kMemoryFileStep;
    data_.resize(grown, 0);
  }
  if (count == 0) {
    if (position < size_) {
      std::fill(data_.begin() + position, data_.begin() + size_, 0);
    }
    size_ = position;
    return 0;
  }
  std::memcpy(data_.data() + position, buffer, static_cast<size_t>(count));
  size_ = std::max(size_, end);
  position = end;
  return count;
}

// ---- TPhysicalFile ----

TPhysicalFile::~TPhysicalFile() { CloseDescriptor(); }

void TPhysicalFile::UnmapFirstPage() {
  OSUnmapFile(first_page_, first_page_length_);
  first_page_ = nullptr;
  first_page_length_ = 0;
  first_page_refused_ = false;
  first_page_reads_ = 0;
}

void TPhysicalFile::CloseDescriptor() {
  UnmapFirstPage();
  local_file_system_ = -1;
  known_size_ = 0;
  open_status_valid_ = false;
  unwritten_since_open_ = false;
  if (fd_ < 0) return;
  OSCloseFile(fd_);
  fd_ = -1;
  locks_.clear();  // the system releases the descriptor's locks with it
  if (delete_on_close_) {
    const int saved = errno;
    OSDeleteFile(FileName);
    errno = saved;
  }
  delete_on_close_ = false;
}

bool TPhysicalFile::LocalFileSystem() {
  if (local_file_system_ < 0) local_file_system_ = OSIsLocalFileSystem(fd_) ? 1 : 0;
  return local_file_system_ == 1;
}

bool TPhysicalFile::Park(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0 || handles_.size() != 1 || handles_[0].id != handle) return false;
  // A descriptor opened for reading only would stay so where a new open might be let write by
  // now, and one written through since its open no longer knows the file's status without
  // asking. Elsewhere than on a local file system a deleted file still open somewhere may
  // leave a trace in its directory.
  if (read_only_fd_ || Temporary || delete_on_close_ || !unwritten_since_open_ ||
      !LocalFileSystem()) {
    return false;
  }
  if (!OSUnlockAll(fd_)) return false;
  locks_.clear();
  handles_.clear();
  open_status_valid_ = false;
  position_ = 0;
  return true;
}

int32_t TPhysicalFile::Revive(bool exclusive, bool holder_ruled_out) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0 || !handles_.empty() || !unwritten_since_open_) {
    errno = EBADF;
    return -1;
  }
  const int share = exclusive ? kShareNone : kShareReadWrite;
  struct stat info {};
  if (!OSReopenFile(fd_, FileName, kOpenReadWrite | share, open_status_, &info,
                    holder_ruled_out && !exclusive)) {
    return -1;
  }
  Exclusive = exclusive;
  ReadOnly = false;
  ReadOnlyAttribute = false;
  // Whatever the descriptor learned of the file's size before it was parked, the size now
  // bounds the bytes its first-page mapping may serve.
  StartFromStatus(info);
  return AddHandle();
}

void TPhysicalFile::StartFromStatus(const struct stat& info) {
  position_ = 0;
  known_size_ = info.st_size;
  open_status_ = info;
  open_status_valid_ = true;
  unwritten_since_open_ = true;
}

int64_t TPhysicalFile::GetSize() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0) return 0;
  const int64_t size = std::max<int64_t>(OSFileSize(fd_), 0);
  LearnSize(size);
  return size;
}

int32_t TPhysicalFile::CreateFile() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  assert(handles_.empty());
  CloseDescriptor();
  const int fd = OSCreateFile(FileName, Temporary);
  if (fd < 0) return NegatedOSError();
  fd_ = fd;
  read_only_fd_ = false;
  position_ = 0;
  known_size_ = 0;
  open_status_valid_ = false;
  ReadOnly = false;
  ReadOnlyAttribute = false;
  return AddHandle();
}

int32_t TPhysicalFile::OpenFile() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!handles_.empty()) {
    // The descriptor's status at its open may be old by now.
    open_status_valid_ = false;
    return AddHandle();
  }
  CloseDescriptor();
  ReadOnly = false;
  ReadOnlyAttribute = false;
  // The open itself tells a missing file or a directory, and its status the read-only
  // attribute: no look at the name before it.
  const int share = Exclusive ? kShareNone : kShareReadWrite;
  struct stat info {};
  int fd = OSOpenFile(FileName, kOpenReadWrite | share, Temporary, &info);
  if (fd >= 0 && (info.st_mode & 0222) == 0) {
    // Opened for writing despite the attribute (a privileged user): held for reading only,
    // with read locks, like everyone else.
    OSCloseFile(fd);
    fd = -1;
    errno = EACCES;
  }
  if (fd < 0) {
    if (errno == EISDIR) return -MARL_OSEACCES;
    if (errno == ENOENT || errno == ENOTDIR) return NegatedOSError();
    // Refused for writing (read-only attribute or media, no write permission): try reading
    // only. A share conflict fails again here and keeps its error.
    fd = OSOpenFile(FileName, kOpenRead | share, Temporary, &info);
    if (fd < 0) return errno == EISDIR ? -MARL_OSEACCES : NegatedOSError();
    ReadOnly = true;
    ReadOnlyAttribute = (info.st_mode & 0222) == 0;
  }
  fd_ = fd;
  read_only_fd_ = ReadOnly;
  StartFromStatus(info);
  delete_on_close_ = Temporary;
  return AddHandle();
}

int32_t TPhysicalFile::CloseHandle(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int32_t result = TAbstractFile::CloseHandle(handle);
  if (result == 0 && handles_.empty()) CloseDescriptor();
  return result;
}

int32_t TPhysicalFile::Rename(std::string_view new_name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!OSRenameFile(FileName, new_name)) return NegatedOSError();
  FileName = std::string(new_name);
  return 0;
}

int32_t TPhysicalFile::Delete() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!OSDeleteFile(FileName)) return NegatedOSError();
  return 0;
}

bool TPhysicalFile::ReadMappedFirstPage(void* buffer, int64_t count) {
  // The first 4 KB hold every table file's header; where pages are larger the bytes past them
  // are records or index pages, which are read as before.
  const int64_t page = static_cast<int64_t>(OSPageSize());
  const int64_t window = std::min<int64_t>(page, kMappedFirstBytes);
  if (position_ < 0 || position_ >= window || count > window - position_) return false;
  if (first_page_ == nullptr) {
    // Mapping costs statfs, map, a page fault and an unmap at the close. A table opened for
    // one statement reads its headers a few times (at the open, each operation's change check,
    // the close), which the mapping would not repay; a table kept open reads them at every
    // operation.
    if (first_page_refused_ || ++first_page_reads_ < kReadsBeforeMapping || known_size_ <= 0) {
      return false;
    }
    first_page_refused_ = true;
    if (!LocalFileSystem()) return false;
    first_page_ = OSMapFileStart(fd_, static_cast<size_t>(page));
    if (first_page_ == nullptr) return false;
    first_page_length_ = static_cast<size_t>(page);
    first_page_refused_ = false;
  }
  // Bytes past the known size go to the system, which reports a short read where the mapping
  // would show zeros (or fault for a whole page past the end).
  if (position_ + count > known_size_) return false;
  std::memcpy(buffer, first_page_ + position_, static_cast<size_t>(count));
  position_ += count;
  return true;
}

int64_t TPhysicalFile::Read(int32_t handle, void* buffer, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0 || FindHandle(handle) < 0) return 0;
  return ReadHere(buffer, count);
}

int64_t TPhysicalFile::ReadAt(int32_t handle, int64_t offset, void* buffer, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A position before the start fails the seek, as Seek tells.
  if (offset < 0) return TAbstractFile::ReadAt(handle, offset, buffer, count);
  if (fd_ < 0 || FindHandle(handle) < 0) return 0;
  position_ = offset;
  return ReadHere(buffer, count);
}

int64_t TPhysicalFile::ReadHere(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (ReadMappedFirstPage(buffer, count)) return count;
  const int64_t moved = OSRead(fd_, buffer, count, position_);
  if (moved < 0) return 0;
  position_ += moved;
  LearnSize(position_);
  return moved;
}

int64_t TPhysicalFile::Write(int32_t handle, const void* buffer, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0 || FindHandle(handle) < 0 || count < 0) return -1;
  open_status_valid_ = false;
  unwritten_since_open_ = false;
  if (count == 0) {
    const bool cut = OSSetEndOfFile(fd_, position_);
    // A failed cut may still have shortened the file: only the shorter of the two is known.
    known_size_ = cut ? position_ : std::min(known_size_, position_);
    return cut ? 0 : -1;
  }
  const int64_t moved = OSWrite(fd_, buffer, count, position_);
  if (moved > 0) {
    position_ += moved;
    LearnSize(position_);
  }
  return moved;
}

bool TPhysicalFile::Status(struct stat* info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0) return false;
  if (open_status_valid_) {
    *info = open_status_;
    open_status_valid_ = false;
    return true;
  }
  if (!OSFileStatus(fd_, info)) return false;
  // Asked after this process's writes (a table's close asks what its buffers stand for), the
  // status names the file as written: until the next write it serves as the open's would, so
  // the descriptor may park and a later open revive it only while nothing changed the file.
  if (!unwritten_since_open_) {
    open_status_ = *info;
    unwritten_since_open_ = true;
  }
  return true;
}

bool TPhysicalFile::UnwrittenOpenStatus(struct stat* info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0 || !unwritten_since_open_) return false;
  *info = open_status_;
  return true;
}

bool TPhysicalFile::Flush() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return fd_ >= 0 && OSFlush(fd_);
}

int64_t TPhysicalFile::Seek(int32_t handle, int origin, int64_t distance) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0 || FindHandle(handle) < 0) return 0;
  int64_t position = position_;
  switch (origin) {
    case 0:
      position = distance;
      break;
    case 1:
      position += distance;
      break;
    case 2:
      position = GetSize() + distance;
      break;
    default:
      break;
  }
  if (position < 0) {
    errno = EINVAL;
    return -1;
  }
  position_ = position;
  return position_;
}

bool TPhysicalFile::LockRange(int64_t offset, int64_t length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0 || offset < 0 || Overlaps(offset, length)) return false;
  // The share-mode bytes are the layer's own; a range over them would change the share mode.
  if (length > 0 && offset + length > kSharePresenceByte) return false;
  if (length > 0 && !OSLockFile(fd_, offset, length, read_only_fd_)) return false;
  InsertLock(offset, length);
  return true;
}

bool TPhysicalFile::UnlockRange(int64_t offset, int64_t length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0) return false;
  const auto held = FindLock(offset, length);
  if (held == locks_.end()) return false;
  if (length > 0 && !OSUnlockFile(fd_, offset, length)) return false;
  EraseLock(held);
  return true;
}

bool TPhysicalFile::UnlockByteRun(int64_t offset, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0) return false;
  std::multiset<LockEntry>::const_iterator from;
  if (!HoldsByteRun(offset, count, from)) return false;
  // One unlock of the whole run releases exactly the bytes held in it: no other lock of this
  // descriptor lies between them.
  if (!OSUnlockFile(fd_, offset, count)) return false;
  EraseByteRun(from, offset, count);
  return true;
}

size_t TPhysicalFile::UnlockByteRuns(const std::vector<std::pair<int64_t, int64_t>>& runs) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0) return 0;
  std::multiset<LockEntry>::const_iterator from;
  size_t done = 0;
  while (done < runs.size()) {
    if (!HoldsByteRun(runs[done].first, runs[done].second, from)) break;
    // The stretch goes on while the next run lies above with nothing held in the gap: one unlock
    // of the whole stretch then releases exactly the runs' bytes of this descriptor.
    size_t end = done + 1;
    while (end < runs.size()) {
      const int64_t gap_first = runs[end - 1].first + runs[end - 1].second;
      const int64_t gap = runs[end].first - gap_first;
      if (gap < 0 || (gap > 0 && Overlaps(gap_first, gap))) break;
      if (!HoldsByteRun(runs[end].first, runs[end].second, from)) break;
      ++end;
    }
    const int64_t first = runs[done].first;
    const int64_t stop = runs[end - 1].first + runs[end - 1].second;
    if (!OSUnlockFile(fd_, first, stop - first)) break;
    for (; done < end; ++done) {
      HoldsByteRun(runs[done].first, runs[done].second, from);
      EraseByteRun(from, runs[done].first, runs[done].second);
    }
  }
  return done;
}

bool TPhysicalFile::LockByteRun(int64_t offset, int64_t count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0 || count <= 0 || offset < 0 || Overlaps(offset, count)) return false;
  if (offset + count > kSharePresenceByte) return false;
  if (!OSLockFile(fd_, offset, count, read_only_fd_)) return false;
  InsertByteRun(offset, count);
  return true;
}

bool TPhysicalFile::LockSpanOver(int64_t offset, int64_t length, int64_t own) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0 || offset + length > kSharePresenceByte) return false;
  std::multiset<LockEntry>::const_iterator from;
  if (!SpanHoldsOnlyOwn(offset, length, own, from)) return false;
  // The system merges the descriptor's own locks inside the span into the one range.
  if (!OSLockFile(fd_, offset, length, read_only_fd_)) return false;
  EraseByteRun(from, offset, length);
  InsertLock(offset, length);
  return true;
}

bool TPhysicalFile::UnlockSpanKeeping(int64_t offset, int64_t length,
                                      const std::vector<int64_t>& kept) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (fd_ < 0) return false;
  const auto span = FindLock(offset, length);
  if (span == locks_.end()) return false;
  // The gaps between the kept bytes go: what stays of the span is exactly those bytes.
  int64_t gap_first = offset;
  for (const int64_t at : kept) {
    if (at > gap_first && !OSUnlockFile(fd_, gap_first, at - gap_first)) return false;
    gap_first = at + 1;
  }
  const int64_t end = offset + length;
  if (end > gap_first && !OSUnlockFile(fd_, gap_first, end - gap_first)) return false;
  ReplaceSpanByKept(span, kept);
  return true;
}

// ---- TFileList ----

TFileList::~TFileList() = default;

size_t TFileList::Count() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return files_.size();
}

TAbstractFile* TFileList::Find(std::string_view name, bool in_memory) {
  const std::string_view wanted = TrimmedName(name);
  for (const auto& file : files_) {
    if (file->InMemory() == in_memory && SameName(TrimmedName(file->FileName), wanted)) {
      return file.get();
    }
  }
  return nullptr;
}

TAbstractFile* TFileList::Add(std::string_view name, bool in_memory) {
  std::unique_ptr<TAbstractFile> file;
  if (in_memory) {
    file = std::make_unique<TMemoryFile>(std::string(name));
  } else {
    file = std::make_unique<TPhysicalFile>(std::string(name));
  }
  files_.push_back(std::move(file));
  return files_.back().get();
}

void TFileList::Remove(TAbstractFile* file) {
  files_.erase(std::remove_if(files_.begin(), files_.end(),
                              [file](const auto& held) { return held.get() == file; }),
               files_.end());
}

int32_t TFileList::CreateFile(std::string_view name, bool in_memory, bool temporary,
                              TAbstractFile** file) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  *file = nullptr;
  TAbstractFile* found = Find(name, in_memory);
  if (found != nullptr && found->HandleCount() > 0) {
    errno = EACCES;
    return -MARL_OSEACCES;
  }
  if (found == nullptr) found = Add(name, in_memory);
  FileGuard file_guard(found);
  found->Exclusive = true;
  found->Temporary = temporary;
  *file = found;
  return found->CreateFile();
}

int32_t TFileList::OpenFile(std::string_view name, bool in_memory, bool exclusive, bool temporary,
                            TAbstractFile** file, bool* read_only, bool* read_only_attribute,
                            std::unique_ptr<TAbstractFile>* parked, bool holder_ruled_out) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  *file = nullptr;
  TAbstractFile* found = Find(name, in_memory);
  std::unique_ptr<TAbstractFile> candidate;
  if (parked != nullptr) candidate = std::move(*parked);
  if (candidate != nullptr && found == nullptr && !in_memory && !temporary &&
      !candidate->InMemory() && candidate->FileName == name) {
    const int32_t revived = candidate->Revive(exclusive, holder_ruled_out);
    if (revived > 0) {
      files_.push_back(std::move(candidate));
      *file = files_.back().get();
      if (read_only != nullptr) *read_only = false;
      if (read_only_attribute != nullptr) *read_only_attribute = false;
      return revived;
    }
  }
  // Freed before the open below, which may need the file unlocked by it.
  candidate.reset();
  int32_t result;
  if (found != nullptr && found->HandleCount() > 0) {
    if (found->Exclusive || exclusive) {
      errno = EACCES;
      return -MARL_OSEACCES;
    }
    result = found->OpenFile();
  } else {
    if (found == nullptr) {
      if (in_memory) {
        errno = ENOENT;
        return -MARL_OSENOENT;
      }
      found = Add(name, false);
    }
    {
      FileGuard file_guard(found);
      found->Exclusive = exclusive;
      found->Temporary = temporary;
      result = found->OpenFile();
    }
    if (result < 0) {
      if (read_only != nullptr) *read_only = found->ReadOnly;
      if (read_only_attribute != nullptr) *read_only_attribute = found->ReadOnlyAttribute;
      // A disk file object without handles holds nothing; left in the list it would make
      // FileExists answer yes for a file that may not exist.
      if (!in_memory) {
        const int saved = errno;
        Remove(found);
        errno = saved;
      }
      return result;
    }
  }
  *file = found;
  if (read_only != nullptr) *read_only = found->ReadOnly;
  if (read_only_attribute != nullptr) *read_only_attribute = found->ReadOnlyAttribute;
  return result;
}

int32_t TFileList::CloseFile(TAbstractFile* file, bool in_memory, int32_t handle,
                             std::unique_ptr<TAbstractFile>* park) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto held = std::find_if(files_.begin(), files_.end(), [&](const auto& candidate) {
    return candidate.get() == file && candidate->InMemory() == in_memory;
  });
  if (held == files_.end() || file->HandleCount() == 0) return -MARL_OSENOENT;
  if (park != nullptr && !in_memory && file->Park(handle)) {
    *park = std::move(*held);
    files_.erase(held);
    return 0;
  }
  const int32_t result = file->CloseHandle(handle);
  if (result < 0 || file->HandleCount() > 0) return result;
  if (!in_memory) {
    Remove(file);
  } else if (file->Temporary) {
    DeleteFile(file->FileName, true);
  }
  return 0;
}

int32_t TFileList::RenameFile(std::string_view name, bool in_memory, std::string_view new_name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  TAbstractFile* found = Find(name, in_memory);
  if (found != nullptr && found->HandleCount() > 0) {
    errno = EACCES;
    return -MARL_OSEACCES;
  }
  if (in_memory) {
    if (found == nullptr) {
      errno = ENOENT;
      return -MARL_OSENOENT;
    }
    // As on disk, a rename never replaces another file.
    TAbstractFile* target = Find(new_name, true);
    if (target != nullptr && target != found) {
      errno = EEXIST;
      return -MARL_OSUNKNOWN;
    }
    return found->Rename(new_name);
  }
  if (found != nullptr) return found->Rename(new_name);
  TPhysicalFile transient{std::string(name)};
  return transient.Rename(new_name);
}

int32_t TFileList::DeleteFile(std::string_view name, bool in_memory) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  TAbstractFile* found = Find(name, in_memory);
  if (found != nullptr && found->HandleCount() > 0) {
    errno = EACCES;
    return -MARL_OSEACCES;
  }
  if (found != nullptr) {
    const int32_t result = found->Delete();
    if (result == 0) Remove(found);
    return result;
  }
  if (in_memory) {
    errno = ENOENT;
    return -MARL_OSENOENT;
  }
  TPhysicalFile transient{std::string(name)};
  return transient.Delete();
}

bool TFileList::FileExists(std::string_view name, bool in_memory) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (Find(name, in_memory) != nullptr) return true;
  if (in_memory) return false;
  const int attributes = GetFileAttr(TrimName(name));
  if (attributes < 0 && (errno == EACCES || errno == EPERM)) {
    // A folder on the way that may not be searched hides the file; it may well be there.
    RaiseTableError(MARL_OSEACCES, TrimName(name), {});
  }
  return attributes >= 0 && (attributes & kFileAttrDirectory) == 0;
}

std::vector<std::string> TFileList::GetFileNames(bool in_memory, std::string_view pattern,
                                                 bool with_extension) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!in_memory) return ListFiles(pattern, with_extension);
  std::vector<std::string> names;
  for (const auto& file : files_) {
    if (file->InMemory() && MatchPattern(TrimName(file->FileName), pattern)) {
      names.push_back(BaseName(TrimName(file->FileName), with_extension));
    }
  }
  return names;
}

int32_t TFileList::CopyToFile(TAbstractFile* source, int32_t handle, int progress_step,
                              const TProgressEvent& progress, bool compress,
                              std::string_view destination, bool in_memory) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  TAbstractFile* target = nullptr;
  const int32_t target_handle = CreateFile(destination, in_memory, false, &target);
  if (target_handle < 0) return target_handle;
  int64_t written;
  {
    FileGuard source_guard(source);
    written = CopyBytes(source, handle, target, target_handle, progress_step, progress, compress);
  }
  const int saved = errno;
  CloseFile(target, in_memory, target_handle);
  errno = saved;
  return written < 0 ? static_cast<int32_t>(written) : 0;
}

int32_t TFileList::CopyFromFile(TAbstractFile* destination, int32_t handle, int progress_step,
                                const TProgressEvent& progress, bool compress,
                                std::string_view source, bool in_memory) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  TAbstractFile* from = nullptr;
  const int32_t from_handle = OpenFile(source, in_memory, true, false, &from, nullptr, nullptr);
  if (from_handle < 0) return from_handle;
  int64_t written;
  {
    FileGuard destination_guard(destination);
    destination->Seek(handle, 0, 0);
    written = CopyBytes(from, from_handle, destination, handle, progress_step, progress, compress);
    // A longer old destination would otherwise keep its stale tail behind the copy.
    if (written >= 0) {
      destination->Seek(handle, 0, written);
      if (destination->Write(handle, nullptr, 0) != 0) written = -MARL_WRITEERR;
    }
  }
  const int saved = errno;
  CloseFile(from, in_memory, from_handle);
  errno = saved;
  return written < 0 ? static_cast<int32_t>(written) : 0;
}

namespace {

// Never freed: used until the process ends.
TProcessObject<TFileList>& TheFileList() {
  static auto* object = new TProcessObject<TFileList>;
  return *object;
}

}  // namespace

TFileList& FileList() { return TheFileList().Get(); }
void MakeFileList() { TheFileList().Get(); }
void FreeFileList() { TheFileList().Release(); }

}  // namespace dorvik::marl
