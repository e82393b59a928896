#pragma once

// The console reporter of benchmark programs that print their figures as ratios against a
// reference measured in the same run: it keeps each benchmark's real time per iteration (in the
// benchmark's own time unit) for a summary after the run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace dorvik::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // One line: both times in `unit` and measured / reference; nothing when either did not run.
  void PrintRatio(const char* measured, const char* reference, const char* unit) const {
    auto m = times_.find(measured);
    auto r = times_.find(reference);
    if (m == times_.end() || r == times_.end() || r->second <= 0) return;
    std::printf("%-24s %10.1f %s   %-26s %10.1f %s   ratio %.2fx\n", measured, m->second, unit,
                reference, r->second, unit, m->second / r->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace dorvik::bench
