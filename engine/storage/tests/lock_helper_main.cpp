// A second process for the cross-process file tests. Reads one command per line on stdin and
// answers one line on stdout:
//   open <path> <exclusive 0|1>   create <path>   close   lock <offset> <length>
//   unlock <offset> <length>      write <offset> <text>          quit
// Answers: "ok", "fail" (a lock refused) or "err <engine code>".
#include <iostream>
#include <sstream>
#include <string>

#include "engine/base/errors.h"
#include "engine/storage/files/file_handler.h"

int main() {
  using namespace dorvik::marl;
  TFileHandler handler;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string answer = "ok";
    try {
      if (command == "open" || command == "create") {
        int exclusive = 0;
        in >> handler.FileName >> exclusive;
        handler.Exclusive = exclusive != 0;
        if (command == "open") {
          handler.Open();
        } else {
          handler.CreateFile();
        }
      } else if (command == "close") {
        handler.Close();
      } else if (command == "lock" || command == "unlock") {
        long long offset = 0, length = 0;
        in >> offset >> length;
        if (!handler.LockRange(command == "lock", offset, length)) answer = "fail";
      } else if (command == "write") {
        long long offset = 0;
        std::string text;
        in >> offset >> text;
        handler.Enter();
        handler.Seek(0, offset);
        handler.Write(text.data(), static_cast<int64_t>(text.size()));
        handler.Leave();
      } else if (command == "quit") {
        std::cout << "ok" << std::endl;
        return 0;
      } else {
        answer = "err unknown";
      }
    } catch (const EMarlEngineError& e) {
      answer = "err " + std::to_string(e.ErrorCode);
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
