#pragma once

// The console reporter of benchmark programs that print their figures as ratios against a
// reference measured in the same run: it keeps each benchmark's real time per iteration (in the
// benchmark's own time unit) of every repetition, and the summary after the run gives the
// median of the repetitions (one run alone is its own median).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace dorvik::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
        times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median of a benchmark's repetitions (of the two middle ones, their mean); negative when
  // it did not run.
  double Median(const std::string& name) const {
    auto found = times_.find(name);
    if (found == times_.end() || found->second.empty()) return -1;
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  }

  // One line: both medians in `unit` and measured / reference; nothing when either did not run.
  void PrintRatio(const char* measured, const char* reference, const char* unit) const {
    const double m = Median(measured);
    const double r = Median(reference);
    if (m < 0 || r <= 0) return;
    std::printf("%-24s %10.1f %s   %-26s %10.1f %s   ratio %.2fx\n", measured, m, unit, reference,
                r, unit, m / r);
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace dorvik::bench
