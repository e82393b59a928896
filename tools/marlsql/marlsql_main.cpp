#include <iostream>
#include <string>
#include <vector>

#include "tools/marlsql/marlsql.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return dorvik::marl::RunMarlSql(args, std::cin, std::cout, std::cerr);
}
