#pragma once
// A file layer that can play a power loss: it keeps, file by file, what every write and
// truncation not yet synced replaced, and PowerLoss() puts those bytes and sizes back, as if
// none of those calls had reached the disk. A sync of a file (through any descriptor) makes its
// changes so far permanent. A rename lasts once the folder it moved the file into is synced;
// until then PowerLoss() moves the file back. Creating and deleting files count as durable at
// once (a deleted file's changes go with it).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/files/os_file.h"

namespace dorvik::marl::testing {

class PowerLossFileCalls : public OsFileCalls {
 public:
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    if (recording_ && count > 0) Note(fd, int64_t(offset), int64_t(count));
    return OsFileCalls::PWrite(fd, buffer, count, offset);
  }
  int FTruncate(int fd, off_t length) override {
    if (recording_) Note(fd, int64_t(length), -1);
    return OsFileCalls::FTruncate(fd, length);
  }
  int FSync(int fd) override {
    const int result = OsFileCalls::FSync(fd);
    struct stat info {};
    if (result == 0 && OsFileCalls::FStat(fd, &info) == 0) {
      files_.erase({info.st_dev, info.st_ino});
      if (S_ISDIR(info.st_mode)) {
        std::erase_if(renames_, [&](const Rename& rename) {
          return rename.folder == std::make_pair(info.st_dev, info.st_ino);
        });
      }
    }
    return result;
  }
  int RenameNoReplace(const char* from, const char* to) override {
    const int result = OsFileCalls::RenameNoReplace(from, to);
    if (result == 0 && recording_) {
      std::string folder(to);
      const size_t slash = folder.rfind('/');
      folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash + 1);
      struct stat info {};
      if (OsFileCalls::Stat(folder.c_str(), &info) == 0) {
        renames_.push_back({from, to, {info.st_dev, info.st_ino}});
      }
    }
    return result;
  }

  int Unlink(const char* path) override {
    // The file's changes go with it (its inode may come back as another file).
    struct stat info {};
    const bool known = OsFileCalls::Stat(path, &info) == 0;
    const int result = OsFileCalls::Unlink(path);
    if (result == 0 && known && info.st_nlink <= 1) files_.erase({info.st_dev, info.st_ino});
    return result;
  }

  // Puts back every change not synced, newest first; afterwards records nothing more.
  void PowerLoss() {
    recording_ = false;
    for (auto& [key, file] : files_) {
      const int fd = ::open(file.path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) continue;  // deleted since
      // A file made since at the name (a journal deleted and made again) is another file.
      struct stat now {};
      if (::fstat(fd, &now) != 0 || now.st_dev != key.first || now.st_ino != key.second) {
        ::close(fd);
        continue;
      }
      for (auto undo = file.undo.rbegin(); undo != file.undo.rend(); ++undo) {
        if (!undo->bytes.empty()) {
          (void)!::pwrite(fd, undo->bytes.data(), undo->bytes.size(), off_t(undo->offset));
        }
        (void)!::ftruncate(fd, off_t(undo->old_size));
      }
      ::close(fd);
    }
    files_.clear();
    // Then the renames, newest first, where the name moved to is still there and the old one
    // free.
    for (auto rename = renames_.rbegin(); rename != renames_.rend(); ++rename) {
      struct stat info {};
      if (::stat(rename->to.c_str(), &info) == 0 && ::stat(rename->from.c_str(), &info) != 0) {
        (void)!::rename(rename->to.c_str(), rename->from.c_str());
      }
    }
    renames_.clear();
  }
  // Files with changes not synced.
  size_t UnsyncedFiles() const { return files_.size(); }

 private:
  struct Undo {
    int64_t offset = 0;
    std::vector<uint8_t> bytes;  // what the change overwrote, within the old size
    int64_t old_size = 0;
  };
  struct FileLog {
    std::string path;
    std::vector<Undo> undo;
  };

  // A write of `count` bytes at `offset`, or (count -1) a truncation to `offset`.
  void Note(int fd, int64_t offset, int64_t count) {
    struct stat info {};
    if (OsFileCalls::FStat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    FileLog& file = files_[{info.st_dev, info.st_ino}];
    if (file.path.empty()) {
      char link[64];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      char target[4096];
      const ssize_t n = ::readlink(link, target, sizeof target - 1);
      if (n > 0) file.path.assign(target, size_t(n));
    }
    Undo undo;
    undo.old_size = int64_t(info.st_size);
    // The bytes the change replaces: a write's range, or what a truncation cuts off.
    const int64_t from = offset;
    const int64_t to = count < 0 ? undo.old_size : std::min(undo.old_size, offset + count);
    if (to > from) {
      undo.offset = from;
      undo.bytes.resize(size_t(to - from));
      const ssize_t got = OsFileCalls::PRead(fd, undo.bytes.data(), undo.bytes.size(), off_t(from));
      undo.bytes.resize(got > 0 ? size_t(got) : 0);
    }
    file.undo.push_back(std::move(undo));
  }

  struct Rename {
    std::string from;
    std::string to;
    std::pair<dev_t, ino_t> folder;  // the folder moved into, whose sync makes it last
  };

  bool recording_ = true;
  std::map<std::pair<dev_t, ino_t>, FileLog> files_;
  std::vector<Rename> renames_;
};

}  // namespace dorvik::marl::testing
