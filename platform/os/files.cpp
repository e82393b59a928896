/*
 * Replaces, sets aside, reads and appends to whole files through raw POSIX descriptors. The
 * replacing write and the move aside finish by syncing the containing folder, and both file and
 * folder syncs go through one helper that reports to an optional process-wide observer. Once a
 * descriptor is open, a failure is kept until it has been closed, then thrown, or returned as
 * false by the append.
 */
#include "platform/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os_error.h"
#include "platform/os/os_internal.h"
#include "platform/os/paths.h"

namespace dorvik {

namespace {

// Handed out by reference so that SetSyncObserver can assign through it. No lock guards it: set it
// while no other thread syncs.
std::function<void(const std::string&)>& SyncObserver() {
  static std::function<void(const std::string&)> observer;
  return observer;
}

// The observer runs only after a successful fsync, so on false errno is still the one fsync left.
bool Sync(int fd, const std::string& path) {
  if (::fsync(fd) != 0) return false;
  if (SyncObserver()) SyncObserver()(path);
  return true;
}

// The folder that holds `path`, synced so that a rename or a new name in it lasts.
void SyncFolder(const std::string& path) {
  std::string folder = ExtractFilePath(path);
  // A bare file name has no folder part, and open fails on an empty path.
  if (folder.empty()) folder = "./";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    throw EOSError("Cannot open the folder \"" + folder + "\": " + os_internal::ErrnoText(errno));
  }
  const bool synced = Sync(fd, folder);
  const int error = errno;
  ::close(fd);
  if (!synced) {
    throw EOSError("Cannot sync the folder \"" + folder + "\": " + os_internal::ErrnoText(error));
  }
}

}  // namespace

void WriteFileReplacing(const std::string& path, std::string_view bytes, mode_t mode) {
  std::string folder = ExtractFilePath(path);
  // Kept in the target's folder because rename cannot cross file systems. mkostemp fills in the
  // X's in place, so afterwards this string holds the real name.
  std::string temporary = folder + ".~" + ExtractFileName(path) + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    throw EOSError("Cannot write \"" + path + "\": " + os_internal::ErrnoText(errno));
  }
  bool ok = ::fchmod(fd, mode) == 0;
  while (ok && !bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else {
      // A write may take only a part: with 4 of 10 bytes written, the other 6 go round again.
      bytes.remove_prefix(static_cast<size_t>(written));
    }
  }
  ok = ok && Sync(fd, temporary);
  int error = errno;
  // A close error counts only when nothing failed earlier, so the first reason is the one
  // reported.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    throw EOSError("Cannot write \"" + path + "\": " + os_internal::ErrnoText(error));
  }
  SyncFolder(path);
}

std::string MoveFileAside(const std::string& path, const std::string& tag) {
  // With the tag "old", a.txt tries a.txt.old, a.txt.old2 and so on up to a.txt.old999; only a
  // taken name leads to another try.
  for (int attempt = 1; attempt < 1000; ++attempt) {
    std::string aside = path + "." + tag + (attempt > 1 ? std::to_string(attempt) : "");
    // A link never replaces a file that is there.
    if (::link(path.c_str(), aside.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0) {
        throw EOSError("Cannot move aside \"" + path + "\": " + os_internal::ErrnoText(errno));
      }
      SyncFolder(path);
      return aside;
    }
    if (errno != EEXIST) {
      throw EOSError("Cannot move aside \"" + path + "\": " + os_internal::ErrnoText(errno));
    }
  }
  throw EOSError("Cannot move aside \"" + path + "\": " + os_internal::ErrnoText(EEXIST));
}

namespace os_testing {
void SetSyncObserver(std::function<void(const std::string& path)> observer) {
  SyncObserver() = std::move(observer);
}
}  // namespace os_testing

std::string ReadFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EOSError("Cannot read \"" + path + "\": " + os_internal::ErrnoText(errno));
  std::string bytes;
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EISDIR;
  }
  char buffer[65536];
  // Reads until end of file instead of relying on st_size, which can be out of date if the file
  // grows meanwhile.
  while (error == 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
    } else if (got == 0) {
      break;
    } else {
      bytes.append(buffer, static_cast<size_t>(got));
    }
  }
  ::close(fd);
  if (error != 0) throw EOSError("Cannot read \"" + path + "\": " + os_internal::ErrnoText(error));
  return bytes;
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  // close stands first so that it runs even after a short write. On false, some of the bytes may
  // already be in the file.
  return ::close(fd) == 0 && done == bytes.size();
}

}  // namespace dorvik
