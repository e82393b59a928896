#include "relay/engine_filter.h"

#include "engine/include/marl/compiled_filter.h"

namespace dorvik {

namespace {

class EngineFilterEvaluator : public TRelayFilterEvaluator {
 public:
  void Prepare(const std::string& text, TDataSet& dataset, bool case_insensitive) override {
    filter_.reset();
    columns_.clear();
    for (const TFieldDef& def : dataset.FieldDefs()) columns_.push_back(def);
    marl::TCompiledFilterOptions options;
    options.TableName = dataset.Name();
    options.CaseInsensitive = case_insensitive;
    options.NoPartialCompare = (dataset.FilterOptions() & foNoPartialCompare) != 0;
    // The client writes the dates of its datasets' filters in its short date format.
    options.LocalDateLiterals = true;
    filter_ = std::make_unique<marl::TCompiledFilter>(text, columns_, options);
  }

  bool Accepts(const FieldValue& value) override {
    if (filter_ == nullptr) return true;
    // The compiled filter numbers the columns as the FieldDefs it was compiled against; it reads
    // each value where the dataset keeps it.
    return filter_->AcceptsHeld(value);
  }

 private:
  std::vector<TFieldDef> columns_;
  std::unique_ptr<marl::TCompiledFilter> filter_;
};

}  // namespace

std::unique_ptr<TRelayFilterEvaluator> CreateEngineFilterEvaluator() {
  return std::make_unique<EngineFilterEvaluator>();
}

}  // namespace dorvik
