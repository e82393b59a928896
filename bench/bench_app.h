#pragma once

// What the client benchmark programs share: their one application object, an event pump, and
// their main (arguments, offscreen platform, machine line, the benchmarks).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/machine_line.h"
#include "platform/os/paths.h"
#include "platform/ui/application.h"

namespace dorvik::bench {

// The one application object of a benchmark program; made before any grid.
inline TApplication& App() {
  static int argc = 1;
  static char name[] = "dorvik_bench";
  static char* argv[] = {name, nullptr};
  static TApplication* app = new TApplication(argc, argv);
  return *app;
}

inline void Pump(const std::function<bool()>& done) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
}

// The main of a benchmark program: "--dir DIR" (where the folders go) taken out of the arguments
// into `dir`, the offscreen platform unless another is named, the application, the machine line
// and the benchmarks; `release` frees the servers while the engine is still whole.
inline int RunBenchmarks(int argc, char** argv, std::string& dir,
                         const std::function<void()>& release,
                         benchmark::BenchmarkReporter* reporter = nullptr,
                         const std::function<void()>& summary = {}) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--dir") {
      dir = IncludeTrailingPathDelimiter(argv[i + 1]);
      for (int j = i; j + 2 < argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  }
  App();  // before the grids of the servers
  PrintMachineLine();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(reporter);
  if (summary) summary();
  release();
  benchmark::Shutdown();
  return 0;
}

}  // namespace dorvik::bench
