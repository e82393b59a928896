#pragma once

// The forecast benchmarks run each case on both kinds of store: the public forecast (argument 0,
// the rows in a client dataset) and a private store (argument 1, an engine table). Each side is
// made on its first use and kept for the later cases.

#include <benchmark/benchmark.h>

#include <memory>

namespace dorvik::bench {

template <class Side, class PublicSide, class PrivateSide>
class StoreSides {
 public:
  Side& Of(const benchmark::State& state) {
    if (state.range(0) == 0) {
      if (!public_) public_ = std::make_unique<PublicSide>();
      return *public_;
    }
    if (!private_) private_ = std::make_unique<PrivateSide>();
    return *private_;
  }
  // Frees both sides (before the engine goes at the program's end).
  void Reset() {
    public_.reset();
    private_.reset();
  }
  // The case's label: "public" or "private".
  static void Name(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "public" : "private");
  }

 private:
  std::unique_ptr<PublicSide> public_;
  std::unique_ptr<PrivateSide> private_;
};

}  // namespace dorvik::bench
