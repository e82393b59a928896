// A 20 MB document attached to a contact and opened again, as the documents window does it: the
// file read and posted into Documents.Document on the local server program (started on a
// program folder made by dorvik-setup), then its row fetched with the contents, written to the
// private folder and handed to the desktop (recorded: nothing starts), and the list fetched again
// without contents; then the first opening from a list just fetched, the contents coming from
// the server. The reference is the disk work alone: reading the file and writing the
// private copy. The contents are random bytes, as a compressed drawing or photo would be. Each
// case also counts the server's CPU time (server_cpu_ms, per iteration), the steadier figure on a
// loaded machine.
//
//   attached_documents_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes;
//                                                               default ./)

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "client/accounts/documents/frm_documents.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/testing/started_local_server.h"
#include "platform/os/desktop_opener.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr std::size_t kDocumentBytes = 20u << 20;
constexpr char kContactNo[] = "BENCHCONTACT";

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Bench {
  test_support::StartedLocalServer server;
  test_support::ConnectedClient client;
  ScriptedUiDriver* driver = client.driver.get();
  TdmDbiSoloDorvik* dm = client.dm.get();
  std::unique_ptr<TfrmDocuments> window;
  RecordedDocumentOpener opener;
  std::string source;

  Bench()
      : server(BenchDir() + "attached-documents-bench/", true, [](const std::string&) {}),
        client("BENCH USER", true, [this](TRelayClientSocket& socket) { server.Connect(socket); }) {
    source = BenchDir() + "attached-documents-bench-drawing.dwg";
    std::mt19937_64 generator(20);
    std::string bytes(kDocumentBytes, '\0');
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t word = generator();
      std::memcpy(bytes.data() + i, &word, 8);
    }
    std::ofstream(source, std::ios::binary) << bytes;
    dm->Navigation().OpenDocumentsOfContact(kContactNo);
    window = std::make_unique<TfrmDocuments>();
    window->ContactNo = kContactNo;
  }
  ~Bench() {
    window.reset();
    client.dm.reset();
    client.driver.reset();
    std::filesystem::remove(source);
  }
};

// The server process's CPU time so far, in milliseconds.
double ServerCpuMs(const test_support::StartedLocalServer& server) {
  clockid_t clock = 0;
  timespec now{};
  if (clock_getcpuclockid(server.Pid(), &clock) != 0 || clock_gettime(clock, &now) != 0) return 0;
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Counts the server's CPU time while running (from its making, between Stop and Start not), per
// iteration.
class ServerCpu {
 public:
  ServerCpu(benchmark::State& state, const test_support::StartedLocalServer& server)
      : state_(state), server_(server), start_(ServerCpuMs(server)) {}
  ~ServerCpu() {
    Stop();
    state_.counters["server_cpu_ms"] =
        benchmark::Counter(total_, benchmark::Counter::kAvgIterations);
  }
  void Start() { start_ = ServerCpuMs(server_); }
  void Stop() {
    if (start_ < 0) return;
    total_ += ServerCpuMs(server_) - start_;
    start_ = -1;
  }

 private:
  benchmark::State& state_;
  const test_support::StartedLocalServer& server_;
  double start_;
  double total_ = 0;
};

std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

// The reference: the file read and its private copy written.
void BM_ReadAndWriteCopy(benchmark::State& state) {
  Bench& bench = TheBench();
  std::string path;
  for (auto _ : state) path = WriteDocumentForOpening("drawing.dwg", ReadAll(bench.source));
  if (std::filesystem::file_size(path) != kDocumentBytes) state.SkipWithError("short copy");
}
BENCHMARK(BM_ReadAndWriteCopy)->Unit(benchmark::kMillisecond);

// Each attach adds a row of 20 MB, so a few are enough.
void BM_AttachDocument(benchmark::State& state) {
  Bench& bench = TheBench();
  {
    ServerCpu server_cpu(state, bench.server);
    for (auto _ : state) bench.window->AttachFile(bench.source, true);
  }
  bench.dm->Navigation().OpenDocumentsOfContact(kContactNo);
  if (bench.dm->cdsDocuments.RecordCount() < 1) state.SkipWithError("nothing attached");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDocumentBytes));
}
BENCHMARK(BM_AttachDocument)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_OpenDocument(benchmark::State& state) {
  Bench& bench = TheBench();
  bench.dm->Navigation().OpenDocumentsOfContact(kContactNo);
  {
    ServerCpu server_cpu(state, bench.server);
    for (auto _ : state) {
      bench.opener.Clear();
      bench.window->grdDocumentsDblClick();
    }
  }
  const auto opened = bench.opener.Opened();
  if (opened.size() != 1 || std::filesystem::file_size(opened[0]) != kDocumentBytes ||
      ReadAll(opened[0]) != ReadAll(bench.source)) {
    state.SkipWithError("the opened copy differs from the file");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDocumentBytes));
}
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond);

// The first opening from a list just fetched (without contents), as the user waits for it: the
// contents come from the server.
void BM_OpenDocumentFromFreshList(benchmark::State& state) {
  Bench& bench = TheBench();
  bench.dm->Navigation().OpenDocumentsOfContact(kContactNo);
  if (bench.dm->cdsDocuments.IsEmpty()) bench.window->AttachFile(bench.source, true);
  {
    ServerCpu server_cpu(state, bench.server);
    for (auto _ : state) {
      state.PauseTiming();
      server_cpu.Stop();
      bench.dm->Navigation().OpenDocumentsOfContact(kContactNo);
      bench.opener.Clear();
      server_cpu.Start();
      state.ResumeTiming();
      bench.window->grdDocumentsDblClick();
    }
  }
  const auto opened = bench.opener.Opened();
  if (opened.size() != 1 || std::filesystem::file_size(opened[0]) != kDocumentBytes) {
    state.SkipWithError("the document was not opened whole");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDocumentBytes));
}
BENCHMARK(BM_OpenDocumentFromFreshList)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        std::printf("\nA 20 MB document against reading it and writing its private copy\n");
        reporter.PrintRatio("BM_AttachDocument/iterations:5", "BM_ReadAndWriteCopy", "ms");
        reporter.PrintRatio("BM_OpenDocument", "BM_ReadAndWriteCopy", "ms");
        reporter.PrintRatio("BM_OpenDocumentFromFreshList/iterations:5", "BM_ReadAndWriteCopy",
                            "ms");
      });
}
