#include "engine/storage/files/os_file.h"

#include <dirent.h>
#include <linux/fs.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>

#include "engine/base/name_rules.h"

namespace dorvik::marl {
namespace {

// The largest piece OSWrite hands to the system in one call (see there).
constexpr int64_t kWritePiece = int64_t{64} << 10;

// The system's calls, pwritev among them.
class SystemFileCalls : public OsFileCalls {
 public:
  ssize_t PWriteV(int fd, const struct iovec* pieces, int count, off_t offset) override {
    return ::pwritev(fd, pieces, count, offset);
  }
};

OsFileCalls& DefaultCalls() {
  static SystemFileCalls calls;
  return calls;
}

OsFileCalls*& InstalledCalls() {
  static OsFileCalls* calls = nullptr;
  return calls;
}

OsFileCalls& Os() { return CurrentOsFileCalls(); }

// Keeps errno across cleanup calls that may change it.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int saved_;
};

void CloseKeepingErrno(int fd) {
  ErrnoKeeper keep;
  Os().Close(fd);
}

bool SetOfdLock(int fd, short type, int64_t offset, int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  return Os().Lock(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether another open file description holds any lock on the range. Locks of `fd`'s own open
// file description never count.
bool OthersHoldLock(int fd, int64_t offset, int64_t length) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  if (Os().Lock(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

// Takes the share lock of an open descriptor; false with errno EACCES when the share mode
// conflicts with an open elsewhere (the descriptor may hold its own byte then). A shared open
// whose caller ruled out an exclusive holder (`look` false) only takes its byte.
bool ShareLock(int fd, bool exclusive, bool look = true) {
  // Lock first, check second: of two opens racing each other at least one sees the other.
  const int64_t own = exclusive ? kShareExclusiveByte : kSharePresenceByte;
  if (!SetOfdLock(fd, F_RDLCK, own, 1)) return false;
  if (!exclusive && !look) return true;
  const bool conflict = exclusive ? OthersHoldLock(fd, kSharePresenceByte, 2)
                                  : OthersHoldLock(fd, kShareExclusiveByte, 1);
  if (conflict) {
    errno = EACCES;
    return false;
  }
  return true;
}

// Takes the share lock of an open that has just succeeded; closes the descriptor and fails with
// EACCES when the share mode conflicts with an open elsewhere.
int TakeShareLock(int fd, bool exclusive) {
  if (!ShareLock(fd, exclusive)) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return Os().Stat(path.c_str(), &info) == 0;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The entry of `directory` equal to `name` without regard to case; "" when none. The first in
// byte order wins when several match.
std::string FindIgnoringCase(const std::string& directory, const std::string& name) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::string();
  std::string found;
  while (dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (SameName(candidate, name) && (found.empty() || candidate < found)) {
      found = candidate;
    }
  }
  closedir(dir);
  return found;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool WildcardMatch(const char* name, const char* pattern) {
  // Iterative match with backtracking to the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern != '\0' && FoldAscii(*pattern) == FoldAscii(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// Copies a file to a new name that must not exist, flushes it and removes the source.
bool CopyAcross(const std::string& from, const std::string& to) {
  const int in = Os().Open(from.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return false;
  struct stat info {};
  if (Os().FStat(in, &info) != 0) {
    CloseKeepingErrno(in);
    return false;
  }
  // The copy is a file the engine makes: its owner's alone, even when the source was left open
  // to others by an older installation. A read-only source stays read-only.
  const int out = Os().Open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            info.st_mode & kPrivateFileMode);
  if (out < 0) {
    CloseKeepingErrno(in);
    return false;
  }
  std::vector<char> buffer(65536);
  off_t offset = 0;
  bool ok = true;
  for (;;) {
    const ssize_t got = Os().PRead(in, buffer.data(), buffer.size(), offset);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (Os().PWrite(out, buffer.data(), static_cast<size_t>(got), offset) != got) {
      if (errno == 0) errno = EIO;
      ok = false;
      break;
    }
    offset += got;
  }
  if (ok && Os().FSync(out) != 0) ok = false;
  if (Os().Close(out) != 0) ok = false;
  CloseKeepingErrno(in);
  if (!ok) {
    ErrnoKeeper keep;
    Os().Unlink(to.c_str());
    return false;
  }
  return Os().Unlink(from.c_str()) == 0;
}

std::mutex& TempDirLock() {
  static std::mutex lock;
  return lock;
}
std::string& TempDirOverride() {
  static std::string directory;
  return directory;
}

// The private directory below `base`, made when missing; "" when it is not safe to use.
std::string PrivateDirBelow(const std::string& base) {
  if (base.empty() || base[0] != '/') return std::string();
  const uid_t uid = getuid();
  const std::string directory = JoinPath(base, "dorvik-marl-" + std::to_string(uid));
  mkdir(directory.c_str(), kPrivateFolderMode);
  struct stat info {};
  if (lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid) {
    if ((info.st_mode & 077) != 0 && chmod(directory.c_str(), 0700) != 0) return std::string();
    return directory + "/";
  }
  // Someone else holds that name: take a fresh directory of our own instead.
  std::string fresh = JoinPath(base, "dorvik-marl-XXXXXX");
  if (mkdtemp(fresh.data()) == nullptr) return std::string();
  return fresh + "/";
}

}  // namespace

int OsFileCalls::Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int OsFileCalls::Close(int fd) { return ::close(fd); }
ssize_t OsFileCalls::PRead(int fd, void* buffer, size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
ssize_t OsFileCalls::PWrite(int fd, const void* buffer, size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}
ssize_t OsFileCalls::PWriteV(int fd, const struct iovec* pieces, int count, off_t offset) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  std::vector<uint8_t> gathered;
  gathered.reserve(total);
  for (int i = 0; i < count; ++i) {
    const auto* from = static_cast<const uint8_t*>(pieces[i].iov_base);
    gathered.insert(gathered.end(), from, from + pieces[i].iov_len);
  }
  return PWrite(fd, gathered.data(), gathered.size(), offset);
}
int OsFileCalls::FTruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int OsFileCalls::FSync(int fd) { return ::fsync(fd); }
int OsFileCalls::StartWriteback(int fd, off_t offset, off_t count) {
  return ::sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE);
}
int OsFileCalls::FStat(int fd, struct stat* info) { return ::fstat(fd, info); }
int OsFileCalls::Stat(const char* path, struct stat* info) { return ::stat(path, info); }
int OsFileCalls::Lock(int fd, int command, struct flock* lock) {
  return ::fcntl(fd, command, lock);
}
int OsFileCalls::Unlink(const char* path) { return ::unlink(path); }
int OsFileCalls::RenameNoReplace(const char* from, const char* to) {
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}
int OsFileCalls::Link(const char* from, const char* to) { return ::link(from, to); }
int OsFileCalls::FStatFs(int fd, struct statfs* info) { return ::fstatfs(fd, info); }
void* OsFileCalls::MMap(void* address, size_t length, int protection, int flags, int fd,
                        off_t offset) {
  return ::mmap(address, length, protection, flags, fd, offset);
}
int OsFileCalls::MUnmap(void* address, size_t length) { return ::munmap(address, length); }

OsFileCalls& CurrentOsFileCalls() {
  OsFileCalls* installed = InstalledCalls();
  return installed != nullptr ? *installed : DefaultCalls();
}

ScopedOsFileCalls::ScopedOsFileCalls(OsFileCalls* calls) : previous_(InstalledCalls()) {
  InstalledCalls() = calls;
}
ScopedOsFileCalls::~ScopedOsFileCalls() { InstalledCalls() = previous_; }

std::string ResolveFileName(std::string_view name) {
  std::string path(name);
  if (path.empty() || Exists(path)) return path;
  std::string result;
  size_t position = 0;
  if (path[0] == '/') {
    result = "/";
    position = 1;
  }
  bool missing = false;
  while (position <= path.size()) {
    size_t next = path.find('/', position);
    if (next == std::string::npos) next = path.size();
    const std::string component = path.substr(position, next - position);
    if (!component.empty()) {
      std::string candidate = JoinPath(result, component);
      if (!missing && component != "." && component != ".." && !Exists(candidate)) {
        const std::string found = FindIgnoringCase(result, component);
        if (found.empty()) {
          missing = true;
        } else {
          candidate = JoinPath(result, found);
        }
      }
      result = candidate;
    }
    if (next == path.size()) break;
    position = next + 1;
  }
  if (path.size() > 1 && path.back() == '/' && result.back() != '/') result += '/';
  return result;
}

int OSOpenPath(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = CurrentOsFileCalls().Open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OSOpenFile(std::string_view name, int mode, bool temporary, struct stat* info) {
  int flags = ((mode & 3) == kOpenRead ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  if (temporary) flags |= O_NOFOLLOW;
  // The name as given is tried first: only a name the directory has in another case needs the
  // resolving walk, and trying it first saves a stat on every open.
  const std::string given(name);
  int fd = Os().Open(given.c_str(), flags, 0);
  if (fd < 0 && errno == ENOENT) {
    const std::string path = ResolveFileName(name);
    if (path != given) fd = Os().Open(path.c_str(), flags, 0);
    if (fd < 0 && path == given) errno = ENOENT;
  }
  if (fd < 0) return -1;
  struct stat status {};
  if (Os().FStat(fd, &status) != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  if (S_ISDIR(status.st_mode)) {
    Os().Close(fd);
    errno = EISDIR;
    return -1;
  }
  if (info != nullptr) *info = status;
  const int share = (mode >> 4) & 0x0F;
  return TakeShareLock(fd, share <= 1);
}

int OSCreateFile(std::string_view name, bool temporary) {
  const std::string path = ResolveFileName(name);
  const int made_flags = temporary ? O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC
                                   : O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
  // Tables hold what the installation keeps from other users (passwords among it): a file the
  // engine makes is its owner's alone, whatever the umask lets through.
  int fd = Os().Open(path.c_str(), made_flags, kPrivateFileMode);
  // A file this call made and could not make ready goes again: a failed creation leaves no empty
  // file that would pass for a table's.
  const bool made = fd >= 0;
  const auto give_up = [&] {
    if (!made) return -1;
    ErrnoKeeper keep;
    Os().Unlink(path.c_str());
    return -1;
  };
  if (fd < 0) {
    if (temporary || errno != EEXIST) return -1;
    fd = Os().Open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) return -1;
  }
  // The share check comes before emptying, so a file open elsewhere keeps its contents.
  if (TakeShareLock(fd, true) < 0) return give_up();
  if (Os().FTruncate(fd, 0) != 0) {
    CloseKeepingErrno(fd);
    return give_up();
  }
  return fd;
}

bool OSCloseFile(int fd) { return fd >= 0 && Os().Close(fd) == 0; }

bool OSUnlockAll(int fd) { return fd >= 0 && SetOfdLock(fd, F_UNLCK, 0, 0); }

bool OSReopenFile(int fd, const std::string& name, int mode, const struct stat& opened,
                  struct stat* info, bool holder_ruled_out) {
  // The share lock comes first: once it is held no other open of the engine empties or
  // restructures the file, so the status looked at next stays true while the file is open.
  const int share = (mode >> 4) & 0x0F;
  if (!ShareLock(fd, share <= 1, !holder_ruled_out)) return false;
  struct stat now {};
  if (Os().Stat(name.c_str(), &now) != 0) return false;
  const bool same = now.st_dev == opened.st_dev && now.st_ino == opened.st_ino &&
                    now.st_mode == opened.st_mode && now.st_uid == opened.st_uid &&
                    now.st_gid == opened.st_gid && now.st_ctim.tv_sec == opened.st_ctim.tv_sec &&
                    now.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
  if (!same) {
    errno = ESTALE;
    return false;
  }
  if (info != nullptr) *info = now;
  return true;
}

bool IsFileOpenElsewhere(std::string_view name) {
  ErrnoKeeper keep;
  const std::string path = ResolveFileName(name);
  const int fd = Os().Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool open = OthersHoldLock(fd, kSharePresenceByte, 2);
  Os().Close(fd);
  return open;
}

bool OSDeleteFile(std::string_view name) {
  const std::string path = ResolveFileName(name);
  if (IsFileOpenElsewhere(path)) {
    errno = EACCES;
    return false;
  }
  return Os().Unlink(path.c_str()) == 0;
}

bool OSRenameFile(std::string_view from, std::string_view to) {
  const std::string source = ResolveFileName(from);
  struct stat source_info {};
  if (Os().Stat(source.c_str(), &source_info) != 0) return false;
  if (IsFileOpenElsewhere(source)) {
    errno = EACCES;
    return false;
  }
  const std::string target_as_given(to);
  const std::string parent = ParentOf(target_as_given);
  const std::string target =
      parent.empty() ? target_as_given : JoinPath(ResolveFileName(parent), BaseOf(target_as_given));
  // A target that exists under another case is the same name here; only the source itself (a
  // change of case) may take it.
  const std::string existing = ResolveFileName(target);
  struct stat target_info {};
  if (Os().Stat(existing.c_str(), &target_info) == 0 &&
      !(target_info.st_dev == source_info.st_dev && target_info.st_ino == source_info.st_ino)) {
    errno = EEXIST;
    return false;
  }
  if (Os().RenameNoReplace(source.c_str(), target.c_str()) == 0) return true;
  if (errno == EXDEV) return CopyAcross(source, target);
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: a hard link never replaces either.
  if (Os().Link(source.c_str(), target.c_str()) == 0) return Os().Unlink(source.c_str()) == 0;
  if (errno == EEXIST) return false;
  return CopyAcross(source, target);
}

bool OSLockFile(int fd, int64_t offset, int64_t length) {
  if (offset < 0 || length <= 0) {
    errno = EINVAL;
    return false;
  }
  const int access = fcntl(fd, F_GETFL);
  if (access < 0) return false;
  return OSLockFile(fd, offset, length, (access & O_ACCMODE) == O_RDONLY);
}

bool OSLockFile(int fd, int64_t offset, int64_t length, bool read_only) {
  if (offset < 0 || length <= 0) {
    errno = EINVAL;
    return false;
  }
  return SetOfdLock(fd, read_only ? F_RDLCK : F_WRLCK, offset, length);
}

bool OSUnlockFile(int fd, int64_t offset, int64_t length) {
  if (offset < 0 || length <= 0) {
    errno = EINVAL;
    return false;
  }
  return SetOfdLock(fd, F_UNLCK, offset, length);
}

int64_t OSRead(int fd, void* buffer, int64_t count, int64_t offset) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t got = Os().PRead(fd, static_cast<char*>(buffer) + done,
                                   static_cast<size_t>(count - done), offset + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

int64_t OSWrite(int fd, const void* buffer, int64_t count, int64_t offset) {
  int64_t done = 0;
  while (done < count) {
    // A long write goes in pieces that end at multiples of kWritePiece in the file. The page
    // cache takes a write's length as the size of the units it makes for it, and every later
    // small write into such a unit walks all of its blocks: a table written whole by one large
    // commit then paid 10-20 us for each 4 KB page a single insert rewrote, 3 us with units of
    // 64 KB or less.
    const int64_t piece_end = (offset + done) / kWritePiece * kWritePiece + kWritePiece;
    const int64_t length = std::min(count - done, piece_end - (offset + done));
    const ssize_t put = Os().PWrite(fd, static_cast<const char*>(buffer) + done,
                                    static_cast<size_t>(length), offset + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (put == 0) break;
    done += put;
  }
  return done;
}

int64_t OSWriteGathered(int fd, const std::vector<struct iovec>& pieces, int64_t offset) {
  // At most this many pieces a call (the system's IOV_MAX is 1024 on Linux).
  constexpr size_t kPiecesPerCall = 1024;
  int64_t done = 0;
  for (size_t first = 0; first < pieces.size();) {
    const size_t count = std::min(kPiecesPerCall, pieces.size() - first);
    int64_t wanted = 0;
    for (size_t i = first; i < first + count; ++i) wanted += int64_t(pieces[i].iov_len);
    const ssize_t put = Os().PWriteV(fd, pieces.data() + first, int(count), offset + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (put == wanted) {
      done += put;
      first += count;
      continue;
    }
    if (put == 0) return done;
    // A short write: the rest of these pieces go piece by piece.
    done += put;
    int64_t skip = put;
    for (size_t i = first; i < first + count; ++i) {
      const auto length = int64_t(pieces[i].iov_len);
      if (skip >= length) {
        skip -= length;
        continue;
      }
      const char* from = static_cast<const char*>(pieces[i].iov_base) + skip;
      const int64_t left = length - skip;
      skip = 0;
      const int64_t moved = OSWrite(fd, from, left, offset + done);
      if (moved < 0) return done > 0 ? done : -1;
      done += moved;
      if (moved != left) return done;
    }
    first += count;
  }
  return done;
}

bool OSSetEndOfFile(int fd, int64_t size) { return size >= 0 && Os().FTruncate(fd, size) == 0; }
bool OSFlush(int fd) { return Os().FSync(fd) == 0; }
void OSStartWriteback(int fd, int64_t offset, int64_t count) {
  if (count > 0) Os().StartWriteback(fd, offset, count);
}

int64_t OSFileSize(int fd) {
  struct stat info {};
  if (Os().FStat(fd, &info) != 0) return -1;
  return info.st_size;
}

bool OSFileStatus(int fd, struct stat* info) { return Os().FStat(fd, info) == 0; }

int GetOSErrorCode() { return errno; }

bool OSIsLocalFileSystem(int fd) {
  // Magic numbers of statfs's f_type, spelled out: not every system header names them all.
  static constexpr uint32_t kLocal[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0x01021994,  // tmpfs
      0x858458F6,  // ramfs
      0x794C7630,  // overlayfs
      0xF2F52010,  // f2fs
      0x2FC12FC1,  // zfs
      0xCA451A4E,  // bcachefs
      0x3153464A,  // jfs
      0x52654973,  // reiserfs
  };
  struct statfs info {};
  if (Os().FStatFs(fd, &info) != 0) return false;
  const uint32_t type = static_cast<uint32_t>(info.f_type);
  return std::find(std::begin(kLocal), std::end(kLocal), type) != std::end(kLocal);
}

size_t OSPageSize() {
  static const size_t size = [] {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : size_t{4096};
  }();
  return size;
}

const uint8_t* OSMapFileStart(int fd, size_t length) {
  void* address = Os().MMap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  return address == MAP_FAILED || address == nullptr ? nullptr
                                                     : static_cast<const uint8_t*>(address);
}

void OSUnmapFile(const uint8_t* address, size_t length) {
  if (address == nullptr) return;
  ErrnoKeeper keep;
  Os().MUnmap(const_cast<uint8_t*>(address), length);
}

int GetFileAttr(std::string_view name) {
  struct stat info {};
  // The name as given is nearly always the file's own: its stat answers at once, where resolving
  // first would stat the same path twice on every table open.
  const std::string given(name);
  if (given.empty() || Os().Stat(given.c_str(), &info) != 0) {
    const std::string path = ResolveFileName(name);
    if (Os().Stat(path.c_str(), &info) != 0) return -1;
  }
  int attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= kFileAttrDirectory;
  if ((info.st_mode & 0222) == 0) attributes |= kFileAttrReadOnly;
  return attributes;
}

int32_t FileAgeOf(std::string_view name) {
  const std::string path = ResolveFileName(name);
  struct stat info {};
  if (Os().Stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  struct tm local {};
  if (localtime_r(&info.st_mtime, &local) == nullptr) return -1;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return -1;
  const uint32_t date =
      static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  const uint32_t time =
      static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return static_cast<int32_t>((date << 16) | time);
}

std::vector<std::string> ListFiles(std::string_view pattern, bool with_extension) {
  const std::string text(pattern);
  const size_t slash = text.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : ResolveFileName(text.substr(0, slash + 1));
  const std::string mask = slash == std::string::npos ? text : text.substr(slash + 1);
  std::vector<std::string> names;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;  // hidden files, "." and ".."
    struct stat info {};
    if (Os().Stat(JoinPath(directory, name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    if (!WildcardMatch(name.c_str(), mask.c_str())) continue;
    const size_t dot = name.rfind('.');
    names.push_back(with_extension || dot == std::string::npos ? name : name.substr(0, dot));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string GetWorkingDirectory() {
  char buffer[4096];
  if (getcwd(buffer, sizeof(buffer)) == nullptr) return std::string();
  return buffer;
}

std::string GetTempDir() {
  std::lock_guard<std::mutex> guard(TempDirLock());
  if (!TempDirOverride().empty()) {
    std::string directory = TempDirOverride();
    if (directory.back() != '/') directory += '/';
    return directory;
  }
  static std::string cached;
  if (!cached.empty()) return cached;
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && (cached = PrivateDirBelow(value)) != "") return cached;
  }
  cached = PrivateDirBelow("/tmp");
  return cached;
}

void SetTempDirOverride(std::string directory) {
  std::lock_guard<std::mutex> guard(TempDirLock());
  TempDirOverride() = std::move(directory);
}

std::string GetComputerNameStr() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) return std::string();
  std::string name = buffer;
  if (name.size() > 15) name.resize(15);
  return name;
}

}  // namespace dorvik::marl
