// The quotations window's Product Info tab over a price list of 20,000 products: the time from
// giving the price-list grid its products to its first paint, and a description search (the
// first product whose description begins with a text, then the list sorted by description), as
// the window runs it. And the numbering of a quotation's 500 lines by their keys, which every
// save and delete of a line runs before the one send. The lines live in a client dataset made in
// memory: the send itself is the middleware's round trip (bench/relay, bench/localserver).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/machine_line.h"
#include "client/sales/quotes/quote_lines.h"
#include "platform/rtl/currency.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "relay/client_dataset.h"

namespace dorvik {
namespace {

TApplication& App() {
  static int argc = 1;
  static char name[] = "quotes_bench";
  static char* argv[] = {name, nullptr};
  static TApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new TApplication(argc, argv);
  }();
  return *app;
}

// A price list of `rows` products in the layout of Products, listed by PartNo.
struct PriceList {
  TRelayClientDataSet data;
  TDataSource source;
  explicit PriceList(int rows) {
    data.FieldDefs().Add("PartNo", ftString, 100);
    data.FieldDefs().Add("GroupRef", ftString, 100);
    data.FieldDefs().Add("Description", ftString, 100);
    data.FieldDefs().Add("UnitCost", ftCurrency);
    data.FieldDefs().Add("RecordState", ftString, 20);
    data.CreateDataSet();
    for (int i = 0; i < rows; ++i) {
      // Descriptions in an order of their own, so that the search's sort has work to do.
      const int scrambled = static_cast<int>((static_cast<long long>(i) * 7919) % rows);
      data.AppendRecord({Variant("P" + std::to_string(100000 + i)),
                         Variant(i % 3 == 0 ? "Hardware" : "Services"),
                         Variant("Product " + std::to_string(100000 + scrambled)),
                         Variant(Currency::FromRaw(10000LL * (i % 900 + 1))), Variant("")});
    }
    data.SortOnFields("PartNo");
    data.First();
    source.SetDataSet(&data);
  }
};

PriceList& Products() {
  static auto* list = new PriceList(20000);
  return *list;
}

// The price-list grid as the Product Info tab shows it.
std::unique_ptr<TDBGrid> PriceListGrid() {
  auto grid = std::make_unique<TDBGrid>();
  grid->SetReadOnly(true);
  for (const auto& [field, title, width] :
       {std::tuple{"PartNo", "Part Number", 90}, std::tuple{"Description", "Description", 220},
        std::tuple{"UnitCost", "Unit Cost", 80}, std::tuple{"GroupRef", "Group", 100}}) {
    grid->Columns().Add(field, title, width);
  }
  grid->resize(600, 190);
  grid->show();
  return grid;
}

void ProductInfoOpen(benchmark::State& state) {
  App();
  PriceList& products = Products();
  for (auto _ : state) {
    state.PauseTiming();
    products.data.First();
    auto grid = PriceListGrid();
    state.ResumeTiming();
    grid->SetDataSource(&products.source);
    QImage image = grid->grab().toImage();
    benchmark::DoNotOptimize(image.constBits());
    state.PauseTiming();
    grid.reset();
    state.ResumeTiming();
  }
}

void ProductInfoDescriptionSearch(benchmark::State& state) {
  App();
  PriceList& products = Products();
  auto grid = PriceListGrid();
  grid->SetDataSource(&products.source);
  bool found = true;
  for (auto _ : state) {
    state.PauseTiming();
    products.data.SortOnFields("PartNo");
    products.data.First();
    state.ResumeTiming();
    found = FindProduct(products.data, "Description", "product 11999") && found;
  }
  if (!found) state.SkipWithError("the description was not found");
}

void RenumberLines(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TRelayClientDataSet lines;
  lines.FieldDefs().Add("QuoteDetailID", ftString, 50);
  lines.FieldDefs().Add("ItemNo", ftInteger);
  lines.FieldDefs().Add("QuoteNo", ftString, 50);
  lines.CreateDataSet();
  for (int i = 0; i < count; ++i) {
    // Keys of two users, made in the reverse order of their numbers.
    lines.AppendRecord({Variant((i % 2 == 0 ? "Anna Berg" : "Tomas Holm") +
                                std::to_string(46000.5 + (count - i) / 1440.0)),
                        Variant(i + 1), Variant("Anna Berg46000.4")});
  }
  lines.MergeChangeLog();
  for (auto _ : state) {
    NumberLinesByKey(lines);
    state.PauseTiming();
    lines.MergeChangeLog();
    state.ResumeTiming();
  }
  state.counters["lines"] = count;
}

BENCHMARK(ProductInfoOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(ProductInfoDescriptionSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(RenumberLines)->Arg(500)->Unit(benchmark::kMillisecond);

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
