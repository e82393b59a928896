// dorvik-setup: makes a program folder (setup_cli.h).

#include <iostream>
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "tools/setup/setup_cli.h"

// New files must be private before RunSetup makes the first one. The program's own name, argv[0],
// is left out.
int main(int argc, char** argv) {
  dorvik::KeepNewFilesPrivate();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return dorvik::setup::RunSetup(args, std::cout, std::cerr);
}
