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
// A secret file larger than this is not one of ours.
constexpr std::size_t kMaxSecretFileSize = 4096;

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
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// The file's text without surrounding blanks and line ends; nullopt when it is missing.
std::optional<std::string> ReadSecretFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    Fail("read", path, errno);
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
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  text.erase(0, start);
  if (text.empty() || text.size() > kMaxSecretFileSize) {
    throw ESettingsError("The installation secret \"" + path + "\" holds no secret");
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

bool InstallationSecretMatches(std::string_view secret, std::string_view offered) {
  if (secret.empty() || offered.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    difference |= static_cast<unsigned char>(secret[i] ^ offered[i]);
  }
  return difference == 0;
}

}  // namespace dorvik
