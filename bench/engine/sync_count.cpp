#include "bench/engine/sync_count.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>

namespace dorvik::bench {

namespace {

using SyncCall = int (*)(int);

std::atomic<uint64_t> syncs{0};

SyncCall Next(const char* name) { return reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, name)); }

int Forward(const char* name, SyncCall& call, int fd) {
  syncs.fetch_add(1, std::memory_order_relaxed);
  if (call == nullptr) call = Next(name);
  if (call == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return call(fd);
}

}  // namespace

uint64_t SyncCount() { return syncs.load(std::memory_order_relaxed); }

uint64_t WrittenBytes() {
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);) {
    if (line.rfind("wchar:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

}  // namespace dorvik::bench

// The executable's definitions come before the C library's for the engine linked in and for
// the SQLite shared library, which calls them through its symbol table.
extern "C" int fsync(int fd) {
  static dorvik::bench::SyncCall call = nullptr;
  return dorvik::bench::Forward("fsync", call, fd);
}

extern "C" int fdatasync(int fd) {
  static dorvik::bench::SyncCall call = nullptr;
  return dorvik::bench::Forward("fdatasync", call, fd);
}
