// Our engine against SQLite on the same generated data, in the same process and run.
//
// Each round opens fresh databases on both sides and runs every operation on one engine and
// then the other, alternating which goes first from round to round. Both sides hash the rows
// they return (and, in the first round, every row a write left behind); any difference stops
// the run with exit status 1. The report gives per operation the median time of each side and
// the median of the per-round ratios ours/SQLite with their spread (lowest..highest). Before the
// rounds each side runs the operations once alone, in a child process, for its peak resident
// memory.
//
// usage: engine_bench [--rows N[,N...]] [--rounds R] [--seed S] [--dir DIR]
//                     [--durability both|noflush|flush] [--ops 1,3t,...]
//                     [--side both|ours|sqlite]
//
// --ops runs only the named operations (for profiling one of them); the untimed bulk load
// still fills the tables first when operation 1 is left out. --side runs one engine alone, for
// a profiler to see that engine only; nothing is compared then and ratios are not given.

#include <malloc.h>
#include <sqlite3.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/bench_sides.h"
#include "bench/engine/sync_count.h"

#ifndef DORVIK_BENCH_BUILD_TYPE
#define DORVIK_BENCH_BUILD_TYPE "unknown"
#endif

namespace dorvik::bench {

namespace {

namespace fs = std::filesystem;

struct OpInfo {
  Op Id;
  const char* Label;
  double Goal;             // ours/SQLite at most
  const char* CheckTable;  // the table whose rows are compared after a write, or null
};

constexpr OpInfo kOps[] = {
    {Op::kBulkInsert, "1  bulk insert, one transaction", 1.0, "Accounts"},
    {Op::kTableBulkInsert, "1t bulk insert (table component)", 1.0, "AccountsT"},
    {Op::kPointLookups, "3  point lookups by key", 1.0, nullptr},
    {Op::kTablePointLookups, "3t point lookups (table filter)", 1.0, nullptr},
    {Op::kIndexRanges, "4  secondary index ranges", 1.0, nullptr},
    {Op::kTableIndexRanges, "4t index ranges (table filter)", 1.0, nullptr},
    {Op::kFilteredScan, "5  full scan, unindexed filter", 0.5, nullptr},
    {Op::kTableFilteredScan, "5t full scan (table filter)", 0.5, nullptr},
    {Op::kLikePrefix, "6  LIKE 'prefix%' on an index", 1.0, nullptr},
    {Op::kJoin, "7  account search join", 1.0, nullptr},
    {Op::kGroupBy, "8  GROUP BY, COUNT and SUM", 1.0, nullptr},
    {Op::kOrderBy, "9  ORDER BY unindexed column", 1.0, nullptr},
    {Op::kSingleInserts, "2  inserts, one transaction each", 1.0, "Accounts"},
    {Op::kUpdate, "10 UPDATE of 10%", 1.0, "Accounts"},
    {Op::kDelete, "11 DELETE of 10%", 1.0, "Accounts"},
};

bool IsWrite(Op op) {
  return op == Op::kBulkInsert || op == Op::kTableBulkInsert || op == Op::kSingleInserts ||
         op == Op::kUpdate || op == Op::kDelete;
}

struct Options {
  std::vector<int32_t> Rows = {10000, 100000};
  int Rounds = 0;  // 0: by row count
  uint64_t Seed = 20260101;
  std::string Dir;
  bool NoFlush = true;
  bool Flush = true;
  std::vector<std::string> Only;  // operation numbers to run ("3", "3t"); empty: all
  bool Ours = true;               // which engines run (both unless profiling one)
  bool Sqlite = true;
  // Set in the process the benchmark starts for one side's peak memory (--memory-pass): that
  // side's pass of the operations at the one row count and durability given, its peak printed.
  std::string MemoryPass;
};

[[noreturn]] void Usage(const char* message) {
  std::fprintf(stderr,
               "%s\nusage: engine_bench [--rows N[,N...]] [--rounds R] [--seed S] [--dir DIR] "
               "[--durability both|noflush|flush] [--ops 1,3t,...] [--side both|ours|sqlite]\n",
               message);
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Usage(("missing value after " + arg).c_str());
    const std::string value = argv[++i];
    if (arg == "--rows") {
      options.Rows.clear();
      size_t start = 0;
      while (start <= value.size()) {
        const size_t comma = std::min(value.find(',', start), value.size());
        const long rows = std::strtol(value.substr(start, comma - start).c_str(), nullptr, 10);
        if (rows < 100 || rows > 10000000) Usage("rows must be 100..10000000");
        options.Rows.push_back(static_cast<int32_t>(rows));
        start = comma + 1;
      }
    } else if (arg == "--rounds") {
      options.Rounds = std::atoi(value.c_str());
      if (options.Rounds < 1 || options.Rounds > 100) Usage("rounds must be 1..100");
    } else if (arg == "--seed") {
      options.Seed = std::strtoull(value.c_str(), nullptr, 10);
    } else if (arg == "--ops") {
      size_t start = 0;
      while (start <= value.size()) {
        const size_t comma = std::min(value.find(',', start), value.size());
        options.Only.push_back(value.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (arg == "--side") {
      options.Ours = value == "both" || value == "ours";
      options.Sqlite = value == "both" || value == "sqlite";
      if (!options.Ours && !options.Sqlite) Usage("side is both, ours or sqlite");
    } else if (arg == "--dir") {
      options.Dir = value;
    } else if (arg == "--memory-pass") {
      if (value != "ours" && value != "sqlite") Usage("memory-pass is ours or sqlite");
      options.MemoryPass = value;
    } else if (arg == "--durability") {
      options.NoFlush = value == "both" || value == "noflush";
      options.Flush = value == "both" || value == "flush";
      if (!options.NoFlush && !options.Flush) Usage("durability is both, noflush or flush");
    } else {
      Usage(("unknown option " + arg).c_str());
    }
  }
  return options;
}

std::string FirstLineWith(const char* path, const char* prefix) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) return line;
      const size_t value = line.find_first_not_of(" \t", colon + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
  }
  return "?";
}

void PrintHeader(const Options& options) {
  utsname name{};
  uname(&name);
  std::printf(
      "Engine benchmark: ours (marl, SQL through TMarlQuery, 1t/3t/4t/5t through "
      "TMarlTable) against SQLite %s\n",
      sqlite3_libversion());
  std::printf("Machine: %s, %u hardware threads, memory %s, %s %s\n",
              FirstLineWith("/proc/cpuinfo", "model name").c_str(),
              std::thread::hardware_concurrency(),
              FirstLineWith("/proc/meminfo", "MemTotal").c_str(), name.sysname, name.release);
#ifdef NDEBUG
  const char* asserts = "assertions off";
#else
  const char* asserts = "assertions ON";
#endif
#if defined(__SANITIZE_ADDRESS__)
  const char* sanitized = ", sanitizers ON (timings meaningless)";
#else
  const char* sanitized = "";
#endif
  std::printf("Build: %s, %s%s, compiler %s\n", DORVIK_BENCH_BUILD_TYPE, asserts, sanitized,
              __VERSION__);
  std::printf("Rows:");
  for (int32_t rows : options.Rows) std::printf(" %d", rows);
  std::printf(
      " (Accounts: 20 columns, 16 strings, primary key and 3 secondary indexes; "
      "Regions: 50 rows, 10 users)\n");
  std::printf(
      "Durability: no-flush = ours committing without flushing, SQLite WAL + "
      "synchronous=OFF (neither asks for a sync; ours still syncs its table files before a "
      "journal checkpoint lets records go); flush = ours COMMIT FLUSH, SQLite WAL + "
      "synchronous=FULL (every commit synced on both sides; the flush pairing runs the writes "
      "only). Syncs (fsync and fdatasync calls) are counted per operation on each side in the "
      "first round, and so are the bytes handed to write calls, given a row of the operation's "
      "rows.\n");
  const MemoryBudget budget = OurMemoryBudget();
  std::printf(
      "Memory: ours at most %.1f MB of caches (Accounts and AccountsT %.1f MB each: record "
      "buffer, record and run caches, a page cache per index; Regions %.1f MB; default "
      "session limits); SQLite's page cache set to the same %.1f MB (cache_size)\n",
      budget.Total / 1048576.0, budget.Accounts / 1048576.0, budget.Regions / 1048576.0,
      budget.Total / 1048576.0);
  std::printf(
      "Requests: SQL operations prepared once with parameters on both sides where they are so "
      "in ours (2, 3, 4, 5, 10, 11 and the inserts), SQL texts parsed at each request on both "
      "sides for 6 and 7; the table component's filters (3t, 4t, 5t) are texts parsed at each "
      "request, and SQLite prepares each of those requests' SQL text; texts copied on both "
      "sides, bound and read\n");
  std::printf(
      "Results: rows hashed on both sides, NULL and empty strings alike (ours stores "
      "'' as NULL), numbers by value, dates as ISO text; LIKE ignores ASCII case on both "
      "sides (their defaults), AccountName indexed without case (NOCASE) on both\n\n");
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Timings {
  std::vector<double> Ours, Theirs, Ratios;
  int64_t Rows = 0;
  uint64_t OurSyncs = 0, TheirSyncs = 0;  // in the first round
  uint64_t OurBytes = 0, TheirBytes = 0;  // written in the first round
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The process's resident memory from /proc/self/status: "VmRSS" now, "VmHWM" at its highest
// (0 where the system does not say).
int64_t ResidentBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size()) * 1024;
  }
  return 0;
}

bool Selected(const Options& options, const OpInfo& info) {
  if (options.Only.empty()) return true;
  std::string number = info.Label;
  number = number.substr(0, number.find(' '));
  return std::find(options.Only.begin(), options.Only.end(), number) != options.Only.end();
}

// One pass of the selected operations on one side, on fresh databases in `dir`.
void RunPass(const Options& options, const std::vector<const OpInfo*>& ops, const Workload& w,
             Durability durability, const fs::path& dir, bool marl) {
  std::unique_ptr<Side> side = marl ? MakeMarlSide() : MakeSqliteSide();
  const fs::path pass_dir = dir / (marl ? "memory-ours" : "memory-sqlite");
  fs::remove_all(pass_dir);
  fs::create_directories(pass_dir / "marl");
  side->Open(marl ? (pass_dir / "marl").string() + "/" : (pass_dir / "sqlite.db").string(),
             durability, OurMemoryBudget().Total, w);
  if (!options.Only.empty() && !Selected(options, kOps[0])) side->Run(Op::kBulkInsert, w);
  for (const OpInfo* info : ops) side->Run(info->Id, w);
  side->Close();
  fs::remove_all(pass_dir);
}

// The most resident memory one side's pass of the operations adds to a process of its own,
// started afresh from this program (--memory-pass): a process that ran other sizes or the other
// side first keeps memory they freed resident, and a pass forked from it would reuse that memory
// unseen. -1 when the pass fails.
int64_t PassPeak(const Options& options, int32_t rows, Durability durability, const fs::path& dir,
                 bool marl) {
  std::vector<std::string> args = {"engine_bench",
                                   "--memory-pass",
                                   marl ? "ours" : "sqlite",
                                   "--rows",
                                   std::to_string(rows),
                                   "--seed",
                                   std::to_string(options.Seed),
                                   "--durability",
                                   durability == Durability::kNoFlush ? "noflush" : "flush",
                                   "--dir",
                                   dir.string()};
  if (!options.Only.empty()) {
    std::string only;
    for (const std::string& op : options.Only) only += (only.empty() ? "" : ",") + op;
    args.insert(args.end(), {"--ops", only});
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    if (dup2(pipe_ends[1], STDOUT_FILENO) < 0) _exit(127);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  std::string reply;
  char buffer[64];
  for (ssize_t got; child > 0 && (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    reply.append(buffer, size_t(got));
  close(pipe_ends[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 || reply.empty()) {
    return -1;
  }
  // The figure is the last line the pass prints.
  while (!reply.empty() && reply.back() == '\n') reply.pop_back();
  return std::atoll(reply.c_str() +
                    (reply.rfind('\n') == std::string::npos ? 0 : reply.rfind('\n') + 1));
}

// The operations a series runs at this durability.
std::vector<const OpInfo*> SeriesOps(const Options& options, Durability durability) {
  std::vector<const OpInfo*> ops;
  for (const OpInfo& info : kOps) {
    if ((durability == Durability::kNoFlush || IsWrite(info.Id)) && Selected(options, info)) {
      ops.push_back(&info);
    }
  }
  return ops;
}

// The process PassPeak starts: the workload made, the peak counted from there, and the memory
// the pass added at its peak printed (-1 when it fails).
int MemoryPassMain(const Options& options, const fs::path& dir) {
  const Durability durability = options.NoFlush ? Durability::kNoFlush : Durability::kFlush;
  const Workload w = MakeWorkload(options.Rows.front(), options.Seed);
  // What making the workload freed, and the peak it reached, are not the pass's.
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const int64_t before = ResidentBytes("VmRSS");
  int64_t peak = -1;
  try {
    RunPass(options, SeriesOps(options, durability), w, durability, dir,
            options.MemoryPass == "ours");
    peak = std::max<int64_t>(ResidentBytes("VmHWM") - before, 0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "engine_bench: memory pass: %s\n", error.what());
  }
  std::printf("%lld\n", static_cast<long long>(peak));
  return peak < 0 ? 1 : 0;
}

// Each operation's median seconds, ours and SQLite's, by label.
using Medians = std::map<std::string, std::pair<double, double>>;

// Runs one row count at one durability; false on a result difference.
bool RunSeries(const Options& options, const Workload& w, Durability durability, int rounds,
               const fs::path& dir, Medians* medians) {
  const std::vector<const OpInfo*> ops = SeriesOps(options, durability);
  std::vector<Timings> timings(ops.size());
  bool same = true;
  int64_t our_cache = 0, their_cache = 0;
  // Each side's peak memory over one pass of the operations, alone in a process, before any
  // round opens a side.
  const int64_t our_peak = options.Ours ? PassPeak(options, w.Rows, durability, dir, true) : -1;
  const int64_t their_peak =
      options.Sqlite ? PassPeak(options, w.Rows, durability, dir, false) : -1;
  for (int round = 0; round < rounds; ++round) {
    std::unique_ptr<Side> ours = MakeMarlSide();
    std::unique_ptr<Side> theirs = MakeSqliteSide();
    const fs::path round_dir = dir / ("round-" + std::to_string(round));
    fs::remove_all(round_dir);
    fs::create_directories(round_dir / "marl");
    const int64_t cache_bytes = OurMemoryBudget().Total;
    if (options.Ours) ours->Open((round_dir / "marl").string() + "/", durability, cache_bytes, w);
    if (options.Sqlite)
      theirs->Open((round_dir / "sqlite.db").string(), durability, cache_bytes, w);
    if (round == 0) {
      our_cache = options.Ours ? ours->CacheBytes() : 0;
      their_cache = options.Sqlite ? theirs->CacheBytes() : 0;
    }
    if (!options.Only.empty() && !Selected(options, kOps[0])) {
      if (options.Ours) ours->Run(Op::kBulkInsert, w);
      if (options.Sqlite) theirs->Run(Op::kBulkInsert, w);
    }
    Side* order[2] = {ours.get(), theirs.get()};
    if (round % 2 == 1) std::swap(order[0], order[1]);
    const bool compare = options.Ours && options.Sqlite;
    for (size_t k = 0; k < ops.size(); ++k) {
      const OpInfo& info = *ops[k];
      OpResult results[2];
      double seconds[2];
      uint64_t syncs[2];
      uint64_t written[2];
      for (int s = 0; s < 2; ++s) {
        if (!(order[s] == ours.get() ? options.Ours : options.Sqlite)) {
          seconds[s] = 0;
          syncs[s] = 0;
          written[s] = 0;
          continue;
        }
        const uint64_t syncs_before = SyncCount();
        const uint64_t written_before = WrittenBytes();
        const auto start = std::chrono::steady_clock::now();
        results[s] = order[s]->Run(info.Id, w);
        seconds[s] = Seconds(std::chrono::steady_clock::now() - start);
        syncs[s] = SyncCount() - syncs_before;
        written[s] = WrittenBytes() - written_before;
      }
      const int o = order[0] == ours.get() ? 0 : 1;
      const OpResult& mine = results[options.Ours ? o : 1 - o];
      const OpResult& other = results[1 - o];
      if (compare && (mine.Hash != other.Hash || mine.Rows != other.Rows)) {
        std::printf(
            "RESULT DIFFERENCE in %s (round %d): ours %lld rows hash %016llx, SQLite %lld "
            "rows hash %016llx\n",
            info.Label, round, static_cast<long long>(mine.Rows),
            static_cast<unsigned long long>(mine.Hash), static_cast<long long>(other.Rows),
            static_cast<unsigned long long>(other.Hash));
        same = false;
      }
      if (compare && round == 0 && info.CheckTable != nullptr) {
        const OpResult a = ours->Contents(info.CheckTable);
        const OpResult b = theirs->Contents(info.CheckTable);
        if (a.Hash != b.Hash || a.Rows != b.Rows) {
          std::printf("TABLE DIFFERENCE after %s: ours %lld rows, SQLite %lld rows\n", info.Label,
                      static_cast<long long>(a.Rows), static_cast<long long>(b.Rows));
          same = false;
        }
      }
      Timings& t = timings[k];
      t.Ours.push_back(seconds[o]);
      t.Theirs.push_back(seconds[1 - o]);
      if (compare) t.Ratios.push_back(seconds[o] / std::max(seconds[1 - o], 1e-9));
      t.Rows = mine.Rows;
      if (round == 0) {
        t.OurSyncs = syncs[o];
        t.TheirSyncs = syncs[1 - o];
        t.OurBytes = written[o];
        t.TheirBytes = written[1 - o];
      }
    }
    if (options.Ours) ours->Close();
    if (options.Sqlite) theirs->Close();
    fs::remove_all(round_dir);
  }
  uint64_t our_syncs = 0, their_syncs = 0;
  for (const Timings& t : timings) {
    our_syncs += t.OurSyncs;
    their_syncs += t.TheirSyncs;
  }
  std::printf("N = %d, durability %s, %d round%s\n", w.Rows,
              durability == Durability::kNoFlush ? "no-flush" : "flush", rounds,
              rounds == 1 ? "" : "s");
  std::printf(
      "Memory: ours at most %.1f MB of caches, SQLite's page cache %.1f MB (cache_size as it "
      "reports it)\n",
      our_cache / 1048576.0, their_cache / 1048576.0);
  std::printf(
      "Peak resident memory over one pass of the operations, each side alone in a process: ours "
      "%.1f MB, SQLite %.1f MB, beside the %.1f MB of caches (negative: not measured)\n",
      our_peak / 1048576.0, their_peak / 1048576.0, our_cache / 1048576.0);
  std::printf("Syncs in the first round's operations: ours %llu, SQLite %llu\n",
              static_cast<unsigned long long>(our_syncs),
              static_cast<unsigned long long>(their_syncs));
  std::printf("%-36s %10s %10s %10s %9s %17s %6s %15s %17s  %s\n", "operation", "rows", "ours ms",
              "SQLite ms", "ratio", "spread", "goal", "syncs ours/SQL", "bytes/row ours/SQL", "");
  for (size_t k = 0; k < ops.size(); ++k) {
    const Timings& t = timings[k];
    if (t.Ratios.empty()) {  // one engine alone: its times only
      std::printf("%-36s %10lld %10.2f %10.2f\n", ops[k]->Label, static_cast<long long>(t.Rows),
                  Median(t.Ours) * 1000, Median(t.Theirs) * 1000);
      continue;
    }
    const double ratio = Median(t.Ratios);
    const auto [low, high] = std::minmax_element(t.Ratios.begin(), t.Ratios.end());
    char spread[40];
    std::snprintf(spread, sizeof spread, "%.2f..%.2f", *low, *high);
    char sync_text[40];
    std::snprintf(sync_text, sizeof sync_text, "%llu/%llu",
                  static_cast<unsigned long long>(t.OurSyncs),
                  static_cast<unsigned long long>(t.TheirSyncs));
    // Written bytes a row the operation returned or changed, in the first round.
    const double rows = double(std::max<int64_t>(t.Rows, 1));
    char bytes_text[40];
    std::snprintf(bytes_text, sizeof bytes_text, "%.0f/%.0f", double(t.OurBytes) / rows,
                  double(t.TheirBytes) / rows);
    std::printf("%-36s %10lld %10.2f %10.2f %9.2f %17s %6.2f %15s %17s  %s\n", ops[k]->Label,
                static_cast<long long>(t.Rows), Median(t.Ours) * 1000, Median(t.Theirs) * 1000,
                ratio, spread, ops[k]->Goal, sync_text, bytes_text,
                ratio <= ops[k]->Goal ? "ok" : "ABOVE GOAL");
    (*medians)[ops[k]->Label] = {Median(t.Ours), Median(t.Theirs)};
  }
  std::printf("\n");
  std::fflush(stdout);
  return same;
}

// How each operation's cost grows from one size to the next on either side: ours should grow
// no faster than SQLite's.
void PrintGrowth(const std::map<int, std::vector<std::pair<int32_t, Medians>>>& sizes) {
  for (const auto& [durability, series] : sizes) {
    for (size_t i = 1; i < series.size(); ++i) {
      const auto& [small_rows, small] = series[i - 1];
      const auto& [large_rows, large] = series[i];
      std::printf(
          "Growth from %d to %d rows, durability %s (cost at the larger size / at the "
          "smaller)\n",
          small_rows, large_rows,
          durability == static_cast<int>(Durability::kNoFlush) ? "no-flush" : "flush");
      const std::string ratio_small = "ratio at " + std::to_string(small_rows);
      const std::string ratio_large = "ratio at " + std::to_string(large_rows);
      std::printf("%-36s %10s %10s %16s %16s  %s\n", "operation", "ours x", "SQLite x",
                  ratio_small.c_str(), ratio_large.c_str(), "");
      for (const OpInfo& info : kOps) {
        const auto a = small.find(info.Label);
        const auto b = large.find(info.Label);
        if (a == small.end() || b == large.end()) continue;
        const double ours = b->second.first / std::max(a->second.first, 1e-9);
        const double theirs = b->second.second / std::max(a->second.second, 1e-9);
        // The ratios of the medians at the two sizes (ours / SQLite).
        const double ratio_small = a->second.first / std::max(a->second.second, 1e-9);
        const double ratio_large = b->second.first / std::max(b->second.second, 1e-9);
        // Within a tenth: timing noise, not a faster growth.
        std::printf("%-36s %10.1f %10.1f %16.2f %16.2f  %s\n", info.Label, ours, theirs,
                    ratio_small, ratio_large, ours <= theirs * 1.1 ? "ok" : "GROWS FASTER");
      }
      std::printf("\n");
    }
  }
}

int Main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  if (!options.MemoryPass.empty()) return MemoryPassMain(options, options.Dir);
  PrintHeader(options);
  fs::path dir = options.Dir;
  bool own_dir = false;
  if (dir.empty()) {
    std::string pattern = (fs::temp_directory_path() / "engine-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 2;
    }
    dir = pattern;
    own_dir = true;
  }
  bool same = true;
  // Per pairing, each size's medians: how each side's cost grows from one size to the next.
  std::map<int, std::vector<std::pair<int32_t, Medians>>> sizes;
  for (int32_t rows : options.Rows) {
    const Workload w = MakeWorkload(rows, options.Seed);
    const int rounds = options.Rounds > 0 ? options.Rounds
                       : rows <= 10000    ? 5
                       : rows <= 100000   ? 3
                                          : 1;
    for (const Durability durability : {Durability::kNoFlush, Durability::kFlush}) {
      if (!(durability == Durability::kNoFlush ? options.NoFlush : options.Flush)) continue;
      Medians medians;
      same = RunSeries(options, w, durability, rounds, dir, &medians) && same;
      sizes[static_cast<int>(durability)].emplace_back(rows, std::move(medians));
    }
  }
  PrintGrowth(sizes);
  if (own_dir) fs::remove_all(dir);
  if (!same) {
    std::printf("FAILED: the engines returned different results\n");
    return 1;
  }
  std::printf(options.Ours && options.Sqlite ? "Results identical on both sides.\n"
                                             : "One engine ran alone: nothing compared.\n");
  return 0;
}

}  // namespace

}  // namespace dorvik::bench

int main(int argc, char** argv) {
  try {
    return dorvik::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "engine_bench: %s\n", error.what());
    return 1;
  }
}
