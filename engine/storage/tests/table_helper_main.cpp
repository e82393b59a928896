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
//   quit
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
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"

int main() {
  using namespace dorvik::marl;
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
