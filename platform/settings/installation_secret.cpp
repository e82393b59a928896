#include "platform/settings/installation_secret.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/settings/settings_store.h"

namespace dorvik {

namespace {

constexpr char kSecretFileName[] = "DorvikTessel.secret";
constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kSecretDigits = 2 * kSecretBytes;
// A secret file larger than this is not one of ours.
constexpr std::size_t kMaxSecretFileSize = 4096;
constexpr char kDigits[] = "0123456789abcdef";

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw ESettingsError("Cannot " + what + " the installation secret \"" + path +
                       "\": " + std::strerror(error));
}

std::string RandomHex() {
  unsigned char bytes[kSecretBytes];
  std::size_t done = 0;
  while (done < sizeof bytes) {
    ssize_t got = getrandom(bytes + done, sizeof bytes - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ESettingsError(std::string("Cannot make the installation secret: ") +
                           std::strerror(errno));
    }
    done += static_cast<std::size_t>(got);
  }
  std::string text;
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw ESettingsError("The installation secret \"" + path + "\" " + why +
                       ": it is not used. Remove it to have a new one made");
}

std::string OctalMode(mode_t mode) {
  std::string text = "0";
  for (int shift = 6; shift >= 0; shift -= 3)
    text += static_cast<char>('0' + ((mode >> shift) & 7));
  return text;
}

// A file another user can read or replace gives the secret away; one that is not ours, or holds
// anything but what InstallationSecret writes, was not made by us.
void CheckSecretFile(int fd, const std::string& path) {
  struct stat state {};
  if (fstat(fd, &state) != 0) Fail("read", path, errno);
  if (!S_ISREG(state.st_mode)) Refuse(path, "is not a plain file");
  if (state.st_uid != geteuid()) Refuse(path, "belongs to another user");
  if ((state.st_mode & 077) != 0) {
    Refuse(path, "is open to other users (mode " + OctalMode(state.st_mode & 0777) + ", not 0600)");
  }
}

// The secret of the file: 64 lowercase hexadecimal digits and a line end; nullopt when it is
// missing.
std::optional<std::string> ReadSecretFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    Fail("read", path, errno);
  }
  try {
    CheckSecretFile(fd, path);
  } catch (...) {
    close(fd);
    throw;
  }
  std::string text;
  char buffer[512];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      Fail("read", path, error);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxSecretFileSize) break;
  }
  close(fd);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() != kSecretDigits || text.find_first_not_of(kDigits) != std::string::npos) {
    Refuse(path, "does not hold the " + std::to_string(kSecretDigits) +
                     " hexadecimal digits of a secret");
  }
  return text;
}

// Writes a new secret into a private temporary file and links it in under `path`: a link never
// replaces an existing file, so of two programs creating the secret at once the first wins and
// the second reads it. Returns false when another file was there first.
bool CreateSecretFile(const std::string& path) {
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) Fail("create", path, errno);
  bool linked = false;
  try {
    if (fchmod(fd, 0600) != 0) Fail("create", path, errno);
    std::string text = RandomHex() + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t written = write(fd, text.data() + done, text.size() - done);
      if (written < 0) {
        if (errno == EINTR) continue;
        Fail("write", path, errno);
      }
      done += static_cast<std::size_t>(written);
    }
    if (fsync(fd) != 0) Fail("write", path, errno);
    if (link(temp.c_str(), path.c_str()) == 0) {
      linked = true;
    } else if (errno != EEXIST) {
      Fail("create", path, errno);
    }
  } catch (...) {
    close(fd);
    unlink(temp.c_str());
    throw;
  }
  close(fd);
  unlink(temp.c_str());
  return linked;
}

}  // namespace

std::string InstallationSecretPath() {
  std::filesystem::path settings(DefaultSettingsPath());
  std::filesystem::path folder = settings.parent_path();
  return folder.empty() ? std::string(kSecretFileName) : (folder / kSecretFileName).string();
}

std::optional<std::string> ReadInstallationSecret() {
  return ReadSecretFile(InstallationSecretPath());
}

std::string InstallationSecret() {
  std::string path = InstallationSecretPath();
  if (std::optional<std::string> secret = ReadSecretFile(path)) return *secret;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) Fail("create the folder of", path, error.value());
  }
  CreateSecretFile(path);
  if (std::optional<std::string> secret = ReadSecretFile(path)) return *secret;
  throw ESettingsError("The installation secret \"" + path + "\" vanished while it was made");
}

}  // namespace dorvik
