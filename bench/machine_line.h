#pragma once

// The first line of a Qt-based benchmark's output: which machine and which build made the
// figures, so that runs pasted into a commit message can be compared.

#include <QSysInfo>
#include <cstdio>
#include <thread>

namespace dorvik::bench {

inline void PrintMachineLine() {
#ifdef NDEBUG
  const char* build = "optimised";
#else
  const char* build = "debug (figures not representative)";
#endif
  std::printf("Machine: %s, %s %s, %d hardware threads; build: %s\n",
              QSysInfo::machineHostName().toStdString().c_str(),
              QSysInfo::prettyProductName().toStdString().c_str(),
              QSysInfo::currentCpuArchitecture().toStdString().c_str(),
              static_cast<int>(std::thread::hardware_concurrency()), build);
}

}  // namespace dorvik::bench
