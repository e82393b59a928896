// The data grid over a large middleware client dataset, as a module window shows it: how many
// records the grid reads and how long it takes from being given the dataset to its first paint,
// then per page scrolled and per jump to the middle. The same opening over a dataset that cannot
// number its records (the grid then holds every record, up to 100,000) is measured next to it.
// Last, one record move in a grid of 169 columns, as wide as the accounts window's.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <QAbstractSlider>
#include <QByteArray>
#include <QImage>
#include <QScrollBar>
#include <QSysInfo>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/machine_line.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "relay/client_dataset.h"

namespace dorvik {
namespace {

TApplication& App() {
  static int argc = 1;
  static char name[] = "grid_bench";
  static char* argv[] = {name, nullptr};
  static TApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new TApplication(argc, argv);
  }();
  return *app;
}

// Counts the records read from it; `numbered` false makes it a dataset that cannot go by number.
class CountingDataSet : public TRelayClientDataSet {
 public:
  long long reads = 0;
  bool numbered = true;
  bool IsSequenced() override { return numbered && TRelayClientDataSet::IsSequenced(); }

 protected:
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override {
    ++reads;
    return TRelayClientDataSet::GetRecord(buffer, mode, do_check);
  }
};

// An accounts table of `rows` rows in a client dataset, made once per size.
struct Accounts {
  CountingDataSet data;
  TDataSource source;
  explicit Accounts(int rows) {
    data.FieldDefs().Add("AccountNo", ftString, 20);
    data.FieldDefs().Add("AccountName", ftString, 50);
    data.FieldDefs().Add("City", ftString, 30);
    data.FieldDefs().Add("Credit", ftFloat);
    data.FieldDefs().Add("Since", ftDate);
    data.FieldDefs().Add("Active", ftBoolean);
    data.CreateDataSet();
    for (int i = 0; i < rows; ++i) {
      std::string number = std::to_string(i);
      data.AppendRecord({Variant("A" + number), Variant("Account number " + number),
                         Variant(i % 3 == 0 ? "Leeds" : "Bristol"), Variant(i * 1.25),
                         Variant::FromDateTime(38000 + i % 5000), Variant(i % 2 == 0)});
    }
    data.First();
    source.SetDataSet(&data);
  }
};

Accounts& AccountsOf(int rows) {
  static std::map<int, std::unique_ptr<Accounts>> made;
  auto& slot = made[rows];
  if (!slot) slot = std::make_unique<Accounts>(rows);
  return *slot;
}

// A grid the size of a module window's, shown.
std::unique_ptr<TDBGrid> ShownGrid() {
  auto grid = std::make_unique<TDBGrid>();
  grid->resize(900, 600);
  grid->show();
  return grid;
}

// Paints the grid now, as the first paint of a window does.
void Paint(TDBGrid& grid) {
  QImage image = grid.grab().toImage();
  benchmark::DoNotOptimize(image.constBits());
}

void Open(benchmark::State& state, bool numbered) {
  App();
  Accounts& accounts = AccountsOf(static_cast<int>(state.range(0)));
  accounts.data.numbered = numbered;
  long long reads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    accounts.data.First();
    auto grid = ShownGrid();
    accounts.data.reads = 0;
    state.ResumeTiming();
    grid->SetDataSource(&accounts.source);
    Paint(*grid);
    state.PauseTiming();
    reads += accounts.data.reads;
    grid.reset();
    state.ResumeTiming();
  }
  accounts.data.numbered = true;
  state.counters["records_read"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
}

// Opening a grid over the dataset until it is painted.
void GridOpen(benchmark::State& state) { Open(state, true); }
// The same over a dataset that cannot number its records: the grid holds them all.
void GridOpenHoldingEveryRecord(benchmark::State& state) { Open(state, false); }

// One page down (the scroll bar's page step) and its paint.
void GridPageDown(benchmark::State& state) {
  App();
  Accounts& accounts = AccountsOf(static_cast<int>(state.range(0)));
  accounts.data.First();
  auto grid = ShownGrid();
  grid->SetDataSource(&accounts.source);
  Paint(*grid);
  QScrollBar* bar = grid->verticalScrollBar();
  accounts.data.reads = 0;
  long long pages = 0;
  for (auto _ : state) {
    if (bar->value() >= bar->maximum()) {
      state.PauseTiming();
      bar->triggerAction(QAbstractSlider::SliderToMinimum);
      accounts.data.reads = 0;
      pages = 0;
      state.ResumeTiming();
    }
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    Paint(*grid);
    ++pages;
  }
  state.counters["records_read"] = benchmark::Counter(
      pages == 0 ? 0.0 : static_cast<double>(accounts.data.reads) / static_cast<double>(pages));
}

// The scroll bar's thumb dragged between a quarter and three quarters down, and the paint.
void GridJump(benchmark::State& state) {
  App();
  const int rows = static_cast<int>(state.range(0));
  Accounts& accounts = AccountsOf(rows);
  accounts.data.First();
  auto grid = ShownGrid();
  grid->SetDataSource(&accounts.source);
  Paint(*grid);
  QScrollBar* bar = grid->verticalScrollBar();
  long long reads = 0;
  bool far = false;
  for (auto _ : state) {
    accounts.data.reads = 0;
    far = !far;
    bar->setSliderDown(true);
    bar->setSliderPosition(far ? 3 * rows / 4 : rows / 4);
    bar->setSliderDown(false);
    Paint(*grid);
    reads += accounts.data.reads;
  }
  state.counters["records_read"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
}

// A table as wide as the accounts window's (169 columns), for record moves.
struct WideAccounts {
  static constexpr int kColumns = 169;
  TRelayClientDataSet data;
  TDataSource source;
  explicit WideAccounts(int rows) {
    for (int c = 0; c < kColumns; ++c) {
      data.FieldDefs().Add("Field" + std::to_string(c), ftString, 20);
    }
    data.CreateDataSet();
    std::vector<Variant> values(kColumns);
    for (int i = 0; i < rows; ++i) {
      for (int c = 0; c < kColumns; ++c) {
        values[static_cast<std::size_t>(c)] =
            Variant("R" + std::to_string(i) + "C" + std::to_string(c));
      }
      data.AppendRecord(values);
    }
    data.MergeChangeLog();
    data.First();
    source.SetDataSet(&data);
  }
};

// One record move (Next) in a shown grid of 169 columns, as a walk over the records makes it
// (the paint waits for the event loop): what the grid adds to each move of a wide window.
void GridWideRecordMove(benchmark::State& state) {
  App();
  static WideAccounts accounts(static_cast<int>(state.range(0)));
  accounts.data.First();
  auto grid = ShownGrid();
  grid->SetDataSource(&accounts.source);
  Paint(*grid);
  for (auto _ : state) {
    if (accounts.data.Eof()) {
      state.PauseTiming();
      accounts.data.First();
      state.ResumeTiming();
    }
    accounts.data.Next();
  }
  grid->SetDataSource(nullptr);
}

BENCHMARK(GridOpen)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(GridOpenHoldingEveryRecord)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(GridPageDown)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(GridJump)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(GridWideRecordMove)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::App();
  dorvik::bench::PrintMachineLine();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
