/*
 * Makes, checks, copies and removes the marker files that decide whether journal records tagged
 * with a commit id count. WriteCommitMarker and ReadCommitMarker agree on one byte layout, and the
 * check from CommitRecordCheck reads the marker from disk for each tagged record it is given.
 * ReleaseCommitMarkers and CarryCommitMarkers work from the commit ids found in the journals.
 * Apart from each thread's random generator nothing is kept in memory between calls, so what lies
 * in the folder decides.
 */
#include "engine/storage/files/commit_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <utility>

#include "engine/base/errors.h"
#include "engine/storage/files/os_file.h"

namespace dorvik::marl {

namespace {

constexpr uint8_t kMagic[4] = {'M', 'C', 'M', '1'};
constexpr char kMarkerExtension[] = ".CMT";
constexpr char kJournalExtension[] = ".JNL";
// Far above any real marker (a few table names): a larger size is damage.
constexpr int64_t kMaxMarkerBytes = 1 << 20;

using journal_bytes::Get;
using journal_bytes::Put;

// The inner call with Z_NULL gives zlib's starting value, which the outer call continues over the
// bytes.
uint32_t Crc(const uint8_t* bytes, size_t length) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(length)));
}

std::string NameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The commit a marker's file name stands for; 0 when the name is not one of ours.
uint64_t CommitOfMarkerName(const std::string& name) {
  // A name is 16 hex digits and the extension, 20 characters. The extension itself is not compared
  // here: the caller has already listed by it.
  if (name.size() != 16 + std::strlen(kMarkerExtension)) return 0;
  uint64_t commit = 0;
  for (size_t i = 0; i < 16; ++i) {
    const char c = name[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0) return 0;
    commit = (commit << 4) | uint64_t(digit);
  }
  return commit;
}

// For the single journal "A.JNL" this gives 4 + 8 + 4 bytes of head, 2 + 5 for the name and 4 of
// checksum, 27 in all.
std::vector<uint8_t> EncodeMarker(uint64_t commit, const std::vector<std::string>& journals) {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  Put(out, commit, 8);
  Put(out, journals.size(), 4);
  for (const std::string& name : journals) {
    const size_t length = std::min<size_t>(name.size(), 0xFFFF);
    Put(out, length, 2);
    out.insert(out.end(), name.begin(), name.begin() + static_cast<ptrdiff_t>(length));
  }
  Put(out, Crc(out.data(), out.size()), 4);
  return out;
}

// The journals of a folder by name, with the file each name leads to.
std::vector<std::pair<std::string, ino_t>> JournalsIn(const std::string& folder) {
  std::vector<std::pair<std::string, ino_t>> journals;
  for (const std::string& name : ListFiles(folder + "*" + kJournalExtension, true)) {
    struct stat info {};
    // The inode number reveals a journal replaced by another file of the same name, which
    // comparing names alone would miss.
    if (CurrentOsFileCalls().Stat((folder + name).c_str(), &info) == 0) {
      journals.emplace_back(name, info.st_ino);
    }
  }
  return journals;
}

}  // namespace

// Each thread seeds its own generator from two random_device draws, so no lock is needed. A 0 is
// drawn again because a record with commit 0 counts without a marker.
uint64_t NewCommitId() {
  static thread_local std::mt19937_64 random([] {
    std::random_device device;
    return (uint64_t(device()) << 32) ^ device();
  }());
  uint64_t commit = 0;
  while (commit == 0) commit = random();
  return commit;
}

bool SyncFolder(const std::string& folder) {
  const int fd = OSOpenPath(folder.empty() ? std::string(".") : folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool synced = OSFlush(fd);
  CurrentOsFileCalls().Close(fd);
  return synced;
}

std::string FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Leading zeros give every id a name of the same length: 0x2A in "db/" becomes
// "db/000000000000002A.CMT", which CommitOfMarkerName turns back into the id.
std::string CommitMarkerPath(std::string_view folder, uint64_t commit) {
  char name[17];
  std::snprintf(name, sizeof name, "%016llX", static_cast<unsigned long long>(commit));
  return std::string(folder) + name + kMarkerExtension;
}

void WriteCommitMarker(const std::string& folder, uint64_t commit,
                       const std::vector<std::string>& journals) {
  const std::string path = CommitMarkerPath(folder, commit);
  const std::vector<uint8_t> bytes = EncodeMarker(commit, journals);
  // With O_EXCL an existing marker makes the open fail, and that error is raised before the Unlink
  // below, so the existing file stays.
  const int fd = OSOpenPath(path, O_WRONLY | O_CREAT | O_EXCL, kPrivateFileMode);
  if (fd < 0) RaiseEngineError(MARL_WRITEERR, "", "", "", path, "", "", "");
  const auto length = static_cast<int64_t>(bytes.size());
  bool written = OSWrite(fd, bytes.data(), length, 0) == length && OSFlush(fd);
  CurrentOsFileCalls().Close(fd);
  // The folder is synced only after the marker's own bytes are flushed, so the name is not made
  // durable ahead of the content.
  written = written && SyncFolder(folder);
  if (!written) {
    // A marker that may be cut short counts for nothing, but one that is whole and was not
    // reported must not make the commit appear: it goes again.
    CurrentOsFileCalls().Unlink(path.c_str());
    RaiseEngineError(MARL_WRITEERR, "", "", "", path, "", "", "");
  }
}

bool ReadCommitMarker(const std::string& folder, uint64_t commit,
                      std::vector<std::string>* journals) {
  const int fd = OSOpenPath(CommitMarkerPath(folder, commit), O_RDONLY);
  if (fd < 0) return false;
  const int64_t size = OSFileSize(fd);
  // An empty, oversized or unmeasurable file leaves the buffer empty, which counts as unread
  // below.
  std::vector<uint8_t> bytes(size > 0 && size <= kMaxMarkerBytes ? size_t(size) : 0);
  const bool read = !bytes.empty() && OSRead(fd, bytes.data(), size, 0) == size;
  CurrentOsFileCalls().Close(fd);
  if (!read || bytes.size() < 4 + 8 + 4 + 4 || std::memcmp(bytes.data(), kMagic, 4) != 0) {
    return false;
  }
  const size_t body = bytes.size() - 4;
  // The id inside must match the one asked for, so a whole marker under another commit's name does
  // not count.
  if (Crc(bytes.data(), body) != static_cast<uint32_t>(Get(bytes.data() + body, 4)) ||
      Get(bytes.data() + 4, 8) != commit) {
    return false;
  }
  const uint64_t count = Get(bytes.data() + 12, 4);
  std::vector<std::string> names;
  size_t at = 16;
  for (uint64_t i = 0; i < count; ++i) {
    // `at` never passes `body`, so the unsigned subtraction cannot wrap, and a count larger than
    // the names present ends here.
    if (body - at < 2) return false;
    const size_t length = size_t(Get(bytes.data() + at, 2));
    at += 2;
    if (body - at < length) return false;
    names.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at),
                       bytes.begin() + static_cast<ptrdiff_t>(at + length));
    at += length;
  }
  // The names must end exactly at the checksum: in the 27-byte example `at` goes 16, 18, 23, and
  // `body` is 23. Only then is the caller's list replaced; a failed read leaves it untouched.
  if (at != body) return false;
  if (journals != nullptr) *journals = std::move(names);
  return true;
}

TJournalRecordCheck CommitRecordCheck(const std::string& journal_path) {
  // The folder is captured by value, so the check stays usable after the journal path is gone.
  return [folder = FolderOf(journal_path)](const TJournalRecord& record) {
    return record.Commit == 0 || ReadCommitMarker(folder, record.Commit);
  };
}

void ReleaseCommitMarkers(const std::string& folder) {
  std::vector<uint64_t> markers;
  // Markers are listed before the journals are read. A marker is made only after its records are
  // synced, so a commit finishing meanwhile is either not in this list or already has its records
  // in a journal.
  for (const std::string& name : ListFiles(folder + "*" + kMarkerExtension, true)) {
    if (const uint64_t commit = CommitOfMarkerName(name); commit != 0) markers.push_back(commit);
  }
  if (markers.empty()) return;
  const std::vector<std::pair<std::string, ino_t>> journals = JournalsIn(folder);
  std::set<uint64_t> held;
  for (const auto& journal : journals) {
    for (const uint64_t commit : ReadJournalCommits(folder + journal.first)) held.insert(commit);
  }
  // A journal renamed while it was looked for may have been missed.
  if (JournalsIn(folder) != journals) return;
  for (const uint64_t commit : markers) {
    if (held.count(commit) == 0) {
      CurrentOsFileCalls().Unlink(CommitMarkerPath(folder, commit).c_str());
    }
  }
}

void CarryCommitMarkers(const std::string& from, const std::string& to) {
  const std::string source = FolderOf(from);
  const std::string destination = FolderOf(to);
  if (source == destination) return;
  std::vector<uint64_t> commits = ReadJournalCommits(from);
  std::sort(commits.begin(), commits.end());
  // A commit found in several records is handled once.
  commits.erase(std::unique(commits.begin(), commits.end()), commits.end());
  for (const uint64_t commit : commits) {
    std::vector<std::string> journals;
    if (!ReadCommitMarker(source, commit, &journals)) continue;
    // The moved journal answers to its new name there.
    for (std::string& name : journals) {
      if (name == NameOf(from)) name = NameOf(to);
    }
    // A commit may already have a marker there, for instance when its tables lay in both folders;
    // writing it again would fail on O_EXCL.
    if (ReadCommitMarker(destination, commit)) continue;
    WriteCommitMarker(destination, commit, journals);
  }
}

}  // namespace dorvik::marl
