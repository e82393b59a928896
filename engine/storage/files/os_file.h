#pragma once
// The engine's thin layer over the operating system's files: the calls the disk files use, the
// share modes the engine expects of them, case-insensitive names, and a few system queries.
//
// How the original platform's file rules are kept here:
// - Share modes: every open takes an open-file-description (OFD) lock on one of two reserved bytes
//   above every range the tables lock (kSharePresenceByte for a shared open, kShareExclusiveByte
//   for an exclusive one) and then checks for the other kind, so an exclusive open fails while the
//   file is open elsewhere and the other way round. Create, delete and rename check both bytes.
// - Names match without regard to case, an exact match first; new files take the name as given.
// - Renames never replace an existing file and also work across file systems.
// - Temporary files are created with O_EXCL|O_NOFOLLOW, mode 0600, by default in a private
//   per-user directory (GetTempDir).
// Every call goes through the installed OsFileCalls, which tests replace to inject faults.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::marl {

// Reserved lock bytes of the share-mode emulation: above 4 GB, beyond every table lock.
inline constexpr int64_t kSharePresenceByte = 0x100000000LL;
inline constexpr int64_t kShareExclusiveByte = 0x100000001LL;

// The system calls beneath the file layer; each returns what the call returns and sets errno.
// The default forwards to the system. Replace it with ScopedOsFileCalls.
class OsFileCalls {
 public:
  virtual ~OsFileCalls() = default;
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual int Close(int fd);
  virtual ssize_t PRead(int fd, void* buffer, size_t count, off_t offset);
  virtual ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset);
  // pwritev. This class's own form gathers the pieces and writes them with one PWrite, so a
  // replacement that watches PWrite sees every write; the calls in force by default use pwritev.
  virtual ssize_t PWriteV(int fd, const struct iovec* pieces, int count, off_t offset);
  virtual int FTruncate(int fd, off_t length);
  virtual int FSync(int fd);
  // sync_file_range with SYNC_FILE_RANGE_WRITE: the range's dirty pages start going to the disk,
  // unwaited for; nothing is durable after it that was not before.
  virtual int StartWriteback(int fd, off_t offset, off_t count);
  virtual int FStat(int fd, struct stat* info);
  virtual int Stat(const char* path, struct stat* info);
  // fcntl with F_OFD_SETLK or F_OFD_GETLK.
  virtual int Lock(int fd, int command, struct flock* lock);
  virtual int Unlink(const char* path);
  // renameat2 with RENAME_NOREPLACE.
  virtual int RenameNoReplace(const char* from, const char* to);
  virtual int Link(const char* from, const char* to);
  virtual int FStatFs(int fd, struct statfs* info);
  // mmap and munmap; MMap returns MAP_FAILED on failure.
  virtual void* MMap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  virtual int MUnmap(void* address, size_t length);
};

// The calls in force for this process.
OsFileCalls& CurrentOsFileCalls();

// Installs `calls` (not owned; must outlive this object) and restores the previous on destruction.
class ScopedOsFileCalls {
 public:
  explicit ScopedOsFileCalls(OsFileCalls* calls);
  ~ScopedOsFileCalls();
  ScopedOsFileCalls(const ScopedOsFileCalls&) = delete;
  ScopedOsFileCalls& operator=(const ScopedOsFileCalls&) = delete;

 private:
  OsFileCalls* previous_;
};

// Access and share in an open mode: the low two bits 0 read, 1 write, 2 both; bits 4-7 the share
// (0 or 1 none: exclusive; 2 read, 3 write, 4 read and write: shared).
inline constexpr int kOpenRead = 0;
inline constexpr int kOpenWrite = 1;
inline constexpr int kOpenReadWrite = 2;
inline constexpr int kShareNone = 0x10;
inline constexpr int kShareReadWrite = 0x40;

// The existing file or directory that `name` names, matched exactly first and otherwise without
// regard to case, component by component; components that exist in neither form stay as given.
std::string ResolveFileName(std::string_view name);

// The modes of every file and folder the engine makes: its owner's alone.
inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateFolderMode = 0700;

// Opens `path` with `flags` (O_CLOEXEC added) through the current file calls, again when a signal
// interrupts the call; no share lock. Returns the descriptor or -1 with errno set.
int OSOpenPath(const std::string& path, int flags, mode_t mode = 0);
// Opens an existing file in `mode` and takes its share lock. Returns the descriptor or -1 with
// errno set (EACCES when the share mode conflicts with another open, EISDIR for a directory).
// `info`, when given, receives the opened file's status as the open found it.
int OSOpenFile(std::string_view name, int mode, bool temporary, struct stat* info = nullptr);
// Creates or empties a file for read and write, held exclusively; a file it makes gets
// kPrivateFileMode whatever the umask. A temporary file must not exist yet. Fails with EACCES
// when the file is open elsewhere. A file the call made is removed again when it fails after
// making it.
int OSCreateFile(std::string_view name, bool temporary);
bool OSCloseFile(int fd);
// Gives up every byte-range lock of the descriptor (its share lock included), as closing it would.
bool OSUnlockAll(int fd);
// Lets a descriptor that OSOpenFile opened for reading and writing, and that holds no lock since
// OSUnlockAll, serve as a new open of `name` in `mode` would: true when the share lock could be
// taken and then the name as given leads to that very file, whose status says nothing happened
// to it since `opened` (owner, mode and change time, which every write, truncation, permission
// or link change moves); `info` then receives the status. False otherwise, errno set (EACCES for
// a share conflict): the descriptor may hold its share lock then, and its owner closes it.
// `holder_ruled_out`, for a shared mode: the caller knows that no other open holds the file
// exclusively (see TFileHandler::SharedBehindDataFile), which is then not looked for.
bool OSReopenFile(int fd, const std::string& name, int mode, const struct stat& opened,
                  struct stat* info, bool holder_ruled_out = false);
// Fail with EACCES when the file is open elsewhere.
bool OSDeleteFile(std::string_view name);
// Never replaces an existing file (EEXIST); moves across file systems by copy, flush, remove.
bool OSRenameFile(std::string_view from, std::string_view to);
// Whether any process holds the file open through the file layer. False when it does not exist.
bool IsFileOpenElsewhere(std::string_view name);

// OFD byte-range lock and unlock. A descriptor opened read-only takes a read lock (it cannot
// take a write lock), which still conflicts with the write locks of every writer.
bool OSLockFile(int fd, int64_t offset, int64_t length);
// The same for a descriptor whose access its owner knows, without asking the system for it.
bool OSLockFile(int fd, int64_t offset, int64_t length, bool read_only);
bool OSUnlockFile(int fd, int64_t offset, int64_t length);

// Positioned transfer: the count moved (a short count at the end of the file), -1 on failure.
int64_t OSRead(int fd, void* buffer, int64_t count, int64_t offset);
int64_t OSWrite(int fd, const void* buffer, int64_t count, int64_t offset);
// Writes `pieces` one after another from `offset` (any number of them): the count moved, -1
// on failure.
int64_t OSWriteGathered(int fd, const std::vector<struct iovec>& pieces, int64_t offset);
bool OSSetEndOfFile(int fd, int64_t size);
bool OSFlush(int fd);
// Starts writing `count` bytes at `offset` of the file to the disk without waiting for them (so
// that a later OSFlush finds less to write); a failure changes nothing and is ignored.
void OSStartWriteback(int fd, int64_t offset, int64_t count);
// The file's size, -1 on failure.
int64_t OSFileSize(int fd);
bool OSFileStatus(int fd, struct stat* info);
int GetOSErrorCode();

// Whether the file lives on a local file system (allow-list: ext2/3/4, xfs, btrfs, tmpfs, ramfs,
// overlayfs, f2fs, zfs, bcachefs, jfs, reiserfs), where a shared mapping and positioned reads and
// writes of every process go through one page cache. Network and user-space file systems (NFS,
// SMB, 9p, FUSE, ceph, ...) do not promise that mappings see other machines' or processes'
// writes, and are not on the list.
bool OSIsLocalFileSystem(int fd);
// The system's memory page size.
size_t OSPageSize();
// Maps the first `length` bytes of the file read-only and shared; nullptr on failure. Reading
// mapped bytes past the file's end gives zeros or SIGBUS: callers keep to bytes they know exist.
const uint8_t* OSMapFileStart(int fd, size_t length);
void OSUnmapFile(const uint8_t* address, size_t length);

// Attributes of a name: -1 when missing or when a folder on the way refuses the look-up (errno
// then EACCES or EPERM), else kFileAttr* bits.
inline constexpr int kFileAttrReadOnly = 0x01;
inline constexpr int kFileAttrDirectory = 0x10;
int GetFileAttr(std::string_view name);
// The last-write time as a packed DOS date and time (local time); -1 when the name is missing,
// names a directory or cannot be converted.
int32_t FileAgeOf(std::string_view name);
// Names of the plain, non-hidden files matching `pattern` ("dir/*.DAT"; "*" and "?" wildcards,
// case-insensitive), sorted, without extension unless asked.
std::vector<std::string> ListFiles(std::string_view pattern, bool with_extension);

inline constexpr char PathDelimiter[] = "/";
inline constexpr char AltPathDelimiter[] = "\\";
inline constexpr char DriveDelimiter[] = ":";
inline constexpr char ExtensionDelimiter[] = ".";

std::string GetWorkingDirectory();
// A directory for the engine's temporary files, private to this user (mode 0700, owned by the
// user, not a link), ending in "/". $XDG_RUNTIME_DIR or $TMPDIR or /tmp hold it. Empty when
// none can be made.
std::string GetTempDir();
// Overrides GetTempDir's answer (tests); an empty text restores the default.
void SetTempDirOverride(std::string directory);
// The host name, at most 15 characters.
std::string GetComputerNameStr();

}  // namespace dorvik::marl
