// A second process for the navigation tests. Reads one command per line on stdin and answers one
// line on stdout:
//   open <directory> <table>   open a cursor on the table ("ok" or "err <code>")
//   append <name>              append a record with the name and its keys ("ok <record number>")
//   quit
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/base/errors.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "engine/storage/tests/navigation_fixture.h"

int main() {
  using namespace dorvik::marl;
  TDataSession session;
  TDataDirectory* directory = nullptr;
  std::unique_ptr<TDataCursor> cursor;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string answer = "ok";
    try {
      if (command == "open") {
        std::string path, table;
        in >> path >> table;
        if (directory == nullptr) directory = OpenDataDirectory(session, "Data", path);
        cursor = std::make_unique<TDataCursor>(directory);
        cursor->SetTableName(table);
        cursor->Open();
      } else if (command == "append") {
        std::string name;
        in >> name;
        answer += " " + std::to_string(dorvik::marl::testing::InsertRecord(*cursor, name));
      } else if (command == "quit") {
        std::cout << answer << std::endl;
        break;
      } else {
        answer = "unknown";
      }
    } catch (const EMarlEngineError& error) {
      answer = "err " + std::to_string(error.ErrorCode);
    }
    std::cout << answer << std::endl;
  }
  cursor.reset();
  if (directory != nullptr) CloseDataDirectory(session, directory);
  return 0;
}
