/*
 * Calls KeepNewFilesPrivate before any table can be created, then returns RunMarlSql's status for
 * the arguments after the program name.
 */
#include <iostream>
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "tools/marlsql/marlsql.h"

int main(int argc, char** argv) {
  dorvik::KeepNewFilesPrivate();
  std::vector<std::string> args(argv + 1, argv + argc);
  return dorvik::marl::RunMarlSql(args, std::cin, std::cout, std::cerr);
}
