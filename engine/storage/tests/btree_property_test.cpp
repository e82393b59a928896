// The B-tree property run over the in-memory page store, for every compression level.

#include "engine/storage/tests/btree_property.h"
#include "engine/storage/tests/map_page_store.h"

namespace dorvik::marl::testing {
namespace {

class MapAccess : public StoreAccess {
 public:
  explicit MapAccess(TPageProps props) : store_(props) { store_.SetChangeCheckEvery(7); }
  TPageStore& Store() override { return store_; }
  int32_t NextPageNumber() override { return store_.NextPageNumber(); }
  int32_t FreeHead() override { return store_.FreeHead(); }
  int64_t Appended() override { return store_.Appended(); }
  int64_t Reused() override { return store_.Reused(); }
  bool Reload() override { return store_.Reload(); }
  int TotalPins() override { return store_.TotalPins(); }

 private:
  MapPageStore store_;
};

class BTreeProperty : public ::testing::TestWithParam<Config> {};

TEST_P(BTreeProperty, MatchesMultimap) {
  MapAccess access(PropsFor(GetParam()));
  RunBTreeProperty(GetParam(), access);
}

// Per compression level well over 100,000 operations: a small-key unique index (large pages, few
// levels) and a long non-unique key (seven or so entries an inner page, deep trees, heavy merging).
INSTANTIATE_TEST_SUITE_P(
    EveryCompression, BTreeProperty,
    ::testing::Values(Config{"none_small", kCompressNone, true, 8, 60000},
                      Config{"none_long", kCompressNone, false, 400, 60000},
                      Config{"leading_small", kCompressLeading, true, 8, 60000},
                      Config{"leading_long", kCompressLeading, false, 400, 60000},
                      Config{"trailing_small", kCompressTrailing, false, 12, 60000},
                      Config{"trailing_long", kCompressTrailing, true, 400, 60000},
                      Config{"full_small", kCompressFull, false, 12, 60000},
                      Config{"full_long", kCompressFull, false, 400, 60000}),
    [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvik::marl::testing
