// The price list and the product picker over 20,000 products: the time from giving the price
// list's summary grid (or the picker's multi-select grid) its products to its first paint, the
// searches by the beginning of a part number or a description (no sort: the list stays in its
// description order), and the group and product-type filters with the grid painted again, as the
// windows run them. The products live in a client dataset made in memory: fetching them is the
// middleware's round trip (bench/relay, bench/localserver).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <QImage>
#include <memory>
#include <string>

#include "bench/machine_line.h"
#include "client/sales/products/price_list_steps.h"
#include "platform/rtl/currency.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "relay/client_dataset.h"

namespace dorvik {
namespace {

constexpr int kProducts = 20000;
constexpr const char* kGroups[] = {"Hardware", "Software", "Services", "Men's Tools"};
constexpr const char* kTypes[] = {"Hardware", "Licence", "Subscription", "Service", "Tools"};

TApplication& App() {
  static int argc = 1;
  static char name[] = "price_list_bench";
  static char* argv[] = {name, nullptr};
  static TApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new TApplication(argc, argv);
  }();
  return *app;
}

// The product list in the layout of Products, sorted by Description as the data module sorts it.
struct ProductList {
  TRelayClientDataSet data;
  TDataSource source;
  ProductList() {
    data.FieldDefs().Add("PartNo", ftString, 100);
    data.FieldDefs().Add("GroupRef", ftString, 100);
    data.FieldDefs().Add("Description", ftString, 100);
    data.FieldDefs().Add("UnitCost", ftCurrency);
    data.FieldDefs().Add("PackQuantity", ftInteger);
    data.FieldDefs().Add("ShippingInfo", ftString, 100);
    data.FieldDefs().Add("ShippingCost", ftCurrency);
    data.FieldDefs().Add("TechnicalSupport", ftString, 50);
    data.FieldDefs().Add("WebLink", ftString, 150);
    data.FieldDefs().Add("SupportCosts", ftCurrency);
    data.FieldDefs().Add("RecordState", ftString, 20);
    data.FieldDefs().Add("ProductType", ftString, 50);
    data.CreateDataSet();
    for (int i = 0; i < kProducts; ++i) {
      const int scrambled = static_cast<int>((static_cast<long long>(i) * 7919) % kProducts);
      data.AppendRecord({Variant("P" + std::to_string(100000 + i)), Variant(kGroups[i % 4]),
                         Variant("Product " + std::to_string(100000 + scrambled)),
                         Variant(Currency::FromRaw(10000LL * (i % 900 + 1))), Variant(1),
                         Variant("Carrier"), Variant(Currency::FromRaw(150000)),
                         Variant("Lena Dahl"), Variant("www.example.com"),
                         Variant(Currency::FromRaw(0)), Variant(""), Variant(kTypes[i % 5])});
    }
    data.MergeChangeLog();
    data.SortOnFields("Description");
    data.First();
    source.SetDataSet(&data);
  }
};

ProductList& Products() {
  static auto* list = new ProductList();
  return *list;
}

// The price list's summary grid, or the picker's grid (multi-select, ten columns).
std::unique_ptr<TDBGrid> Grid(bool picker) {
  auto grid = std::make_unique<TDBGrid>();
  grid->SetReadOnly(true);
  grid->SetOptions(grid->Options() | dgRowSelect | (picker ? dgMultiSelect : 0u));
  for (const char* field :
       {"PartNo", "Description", "GroupRef", "UnitCost", "PackQuantity", "ShippingInfo",
        "ShippingCost", "TechnicalSupport", "WebLink", "SupportCosts", "ProductType"}) {
    if (picker && std::string(field) == "ProductType") continue;
    grid->Columns().Add(field, field, 90);
  }
  grid->resize(picker ? 620 : 640, picker ? 300 : 400);
  grid->show();
  return grid;
}

void Open(benchmark::State& state, bool picker) {
  App();
  ProductList& products = Products();
  for (auto _ : state) {
    state.PauseTiming();
    products.data.First();
    auto grid = Grid(picker);
    state.ResumeTiming();
    grid->SetDataSource(&products.source);
    QImage image = grid->grab().toImage();
    benchmark::DoNotOptimize(image.constBits());
    state.PauseTiming();
    grid.reset();
    state.ResumeTiming();
  }
}

void PriceListOpen(benchmark::State& state) { Open(state, false); }
void PickerOpen(benchmark::State& state) { Open(state, true); }

// A search for a product near the end of the list's order.
void Search(benchmark::State& state, const char* field, const char* text) {
  App();
  ProductList& products = Products();
  auto grid = Grid(false);
  grid->SetDataSource(&products.source);
  bool found = true;
  for (auto _ : state) {
    state.PauseTiming();
    products.data.First();
    state.ResumeTiming();
    found = LocateProductStarting(products.data, field, text) && found;
  }
  if (!found) state.SkipWithError("the product was not found");
}

void SearchByPartNumber(benchmark::State& state) { Search(state, "PartNo", "p11999"); }
void SearchByDescription(benchmark::State& state) { Search(state, "Description", "product 11999"); }

// A filter on one value, the grid painted with the narrowed list, and the filter switched off.
void Filter(benchmark::State& state, bool picker, const char* field, const char* value) {
  App();
  ProductList& products = Products();
  auto grid = Grid(picker);
  grid->SetDataSource(&products.source);
  int rows = 0;
  for (auto _ : state) {
    FilterProducts(products.data, field, value);
    rows = products.data.RecordCount();
    QImage image = grid->grab().toImage();
    benchmark::DoNotOptimize(image.constBits());
    products.data.SetFiltered(false);
  }
  state.counters["rows"] = rows;
}

void PriceListGroupFilter(benchmark::State& state) {
  Filter(state, false, "GroupRef", "Men's Tools");
}
void PickerGroupFilter(benchmark::State& state) { Filter(state, true, "GroupRef", "Software"); }
void PickerTypeFilter(benchmark::State& state) { Filter(state, true, "ProductType", "Licence"); }

BENCHMARK(PriceListOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchByPartNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchByDescription)->Unit(benchmark::kMillisecond);
BENCHMARK(PriceListGroupFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(PickerOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(PickerGroupFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(PickerTypeFilter)->Unit(benchmark::kMillisecond);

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
