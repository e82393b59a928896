// A program folder made by the installation program (dorvik-setup) and a free loopback port, for
// the client's tests and benchmarks alike. Header only and free of any test framework. A target
// using it compiles the program's path in as DORVIK_SETUP_PROGRAM.
#pragma once

#include <string>
#include <vector>

#include "platform/os/processes.h"
#include "platform/os/testing/loopback_port.h"

namespace dorvik::test_support {

// Runs dorvik-setup on `folder`: personal mode when `personal`, the sample data dated around
// `sample_day` ("YYYY-MM-DD") when it is not empty. The program's exit code.
inline int MakeInstallation(const std::string& folder, bool personal,
                            const std::string& sample_day = {}) {
  std::vector<std::string> arguments = {folder};
  if (personal) arguments.push_back("--personal");
  if (!sample_day.empty()) {
    arguments.push_back("--sample-data");
    arguments.push_back("--sample-day");
    arguments.push_back(sample_day);
  }
  return StartProgramAndWait(DORVIK_SETUP_PROGRAM, arguments);
}

// A loopback port nothing listens on, which the suite's other processes leave alone.
inline int FreeLoopbackPort() { return ReservedLoopbackPort(); }

}  // namespace dorvik::test_support
