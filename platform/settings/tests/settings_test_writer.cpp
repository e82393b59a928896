// A second program for the settings tests; the settings file is the one $DORVIK_SETTINGS names.
//   write <section> <prefix> <count>   writes <prefix><i> = "<prefix> value <i>" for i < count,
//                                      one change at a time
//   set <section> <ident> <value>      writes one value
//   expect <section> <ident> <value>   ends with 0 when the value reads as <value>, else 1
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/settings/reg_ini_file.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::string mode = argv[1];
  try {
    dorvik::TRegIniFile settings;
    if (mode == "write") {
      int count = std::atoi(argv[4]);
      for (int i = 0; i < count; ++i) {
        std::string ident = std::string(argv[3]) + std::to_string(i);
        settings.WriteString(argv[2], ident, std::string(argv[3]) + " value " + std::to_string(i));
      }
      return 0;
    }
    if (mode == "set") {
      settings.WriteString(argv[2], argv[3], argv[4]);
      return 0;
    }
    if (mode == "expect") {
      std::string got = settings.ReadString(argv[2], argv[3], "(missing)");
      if (got == argv[4]) return 0;
      std::cerr << "expected \"" << argv[4] << "\", read \"" << got << "\"\n";
      return 1;
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 3;
  }
  return 2;
}
