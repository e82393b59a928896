#pragma once
// Asks the system whether a lock byte of a file is held, through an open file description of its
// own: what another process would meet, whichever descriptor of this process holds the lock.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>

#include "engine/storage/files/os_file.h"
#include "engine/storage/formats/data_file_format.h"

namespace dorvik::marl::testing {

// Whether any byte of [offset, offset + length) is locked.
inline bool RangeLockedElsewhere(const std::string& path, int64_t offset, int64_t length) {
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = offset;
  probe.l_len = length;
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

inline bool ByteLockedElsewhere(const std::string& path, int64_t offset) {
  return RangeLockedElsewhere(path, offset, 1);
}

// Record `n`'s lock byte in the data file at `path`.
inline bool RecordLockedElsewhere(const std::string& path, int32_t n) {
  return ByteLockedElsewhere(path, data_format::RecordLockOffset(n));
}

// The lock calls this process's file layer makes while installed (ScopedOsFileCalls), and the
// descriptors they were made on.
class CountingLocks : public OsFileCalls {
 public:
  int Lock(int fd, int command, struct flock* lock) override {
    ++calls;
    fds.insert(fd);
    return OsFileCalls::Lock(fd, command, lock);
  }
  int calls = 0;
  std::set<int> fds;
};

}  // namespace dorvik::marl::testing
