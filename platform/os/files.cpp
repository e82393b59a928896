#include "platform/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os_error.h"
#include "platform/os/os_internal.h"
#include "platform/os/paths.h"

namespace dorvik {

void WriteFileReplacing(const std::string& path, std::string_view bytes, mode_t mode) {
  std::string folder = ExtractFilePath(path);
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
      bytes.remove_prefix(static_cast<size_t>(written));
    }
  }
  ok = ok && ::fsync(fd) == 0;
  int error = errno;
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
}

}  // namespace dorvik
