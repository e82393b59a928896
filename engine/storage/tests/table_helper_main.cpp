// A second process for the table tests. Reads one command per line on stdin and answers on stdout:
//   open <directory> <table> <exclusive 0|1>   open a cursor on the table ("ok" or "err <code>")
//   close                                      close it
//   write                                      take the table's write lock as a writer does: prints
//                                              "waiting" once when the first try finds it held,
//                                              then "ok <records>" once it holds it (and releases
//                                              it)
//   lock <record> / unlock <record>            a record lock of the open table
//   read / endread                             take the table's statement read lock and hold it
//                                              ("ok <records>") / release it
//   append <name>                              append a record with that name through the cursor
//   die-at-mark                                from now on, end the process at once (no answer)
//                                              when it writes a commit mark other than zero into
//                                              an index file: a writer killed between its
//                                              journal's change and the mark that tells of it
//   quit
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"

namespace {

using namespace dorvik::marl;

class DieAtMark : public OsFileCalls {
 public:
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (offset == kIdxHdrCommitMark && count == size_t(kIdxHdrCommitMarkSize) &&
        std::any_of(bytes, bytes + count, [](uint8_t byte) { return byte != 0; }) &&
        IsIndexFile(fd)) {
      ::_exit(0);
    }
    return OsFileCalls::PWrite(fd, buffer, count, offset);
  }

 private:
  static bool IsIndexFile(int fd) {
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    return length > 4 && std::string_view(path, size_t(length)).ends_with(".IDX");
  }
};

}  // namespace

int main() {
  DieAtMark die_at_mark;
  std::unique_ptr<ScopedOsFileCalls> dying;
  TDataSession session;
  // A record lock is tried once: the tests here only ask whether it is held elsewhere.
  session.SetLockRetryCount(0);
  TDataDirectory* directory = nullptr;
  std::unique_ptr<TDataCursor> cursor;
  bool told_waiting = true;
  SetPauseFunction([&told_waiting](std::chrono::milliseconds pause) {
    if (!told_waiting) {
      std::cout << "waiting" << std::endl;
      told_waiting = true;
    }
    std::this_thread::sleep_for(pause);
  });
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string answer = "ok";
    try {
      if (command == "open") {
        std::string path, table;
        int exclusive = 0;
        in >> path >> table >> exclusive;
        if (directory == nullptr) directory = OpenDataDirectory(session, "Data", path);
        cursor = std::make_unique<TDataCursor>(directory);
        cursor->SetTableName(table);
        cursor->SetExclusive(exclusive != 0);
        cursor->Open();
      } else if (command == "close") {
        cursor.reset();
      } else if (command == "write") {
        told_waiting = false;
        TDataTable& table = *cursor->Table();
        table.WriteLock();
        told_waiting = true;
        answer = "ok " + std::to_string(table.Data().PhysicalRecordCount());
        table.WriteUnlock();
      } else if (command == "append") {
        std::string name;
        in >> name;
        std::vector<uint8_t> record(cursor->GetRecordSize());
        cursor->InitRecordBuffer(record.data());
        cursor->PutField(2, record.data(), false, false, name.c_str());
        cursor->AppendRecord(record.data(), false);
      } else if (command == "read") {
        TDataTable& table = *cursor->Table();
        table.BeginReadLock();
        answer = "ok " + std::to_string(table.Data().PhysicalRecordCount());
      } else if (command == "endread") {
        cursor->Table()->EndReadLock();
      } else if (command == "lock" || command == "unlock") {
        int32_t record = 0;
        in >> record;
        if (command == "lock") {
          cursor->Table()->LockRecord(record);
        } else {
          cursor->Table()->UnlockRecord(record);
        }
      } else if (command == "die-at-mark") {
        dying = std::make_unique<ScopedOsFileCalls>(&die_at_mark);
      } else if (command == "quit") {
        cursor.reset();
        if (directory != nullptr) CloseDataDirectory(session, directory);
        std::cout << "ok" << std::endl;
        return 0;
      } else {
        answer = "err unknown";
      }
    } catch (const EMarlEngineError& error) {
      told_waiting = true;
      answer = "err " + std::to_string(error.ErrorCode);
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
