/*
 * Looks up the dataset behind a named report source on each call and answers questions about it:
 * its fields, their aliases, and whether its current record belongs to the master's. Answers
 * follow the dataset as it stands at that moment.
 */
#include "platform/office/reports/report_pipeline.h"

namespace dorvik {

TReportPipeline::TReportPipeline(std::string name, TDataSource* source)
    : name_(std::move(name)), source_(source) {}

TReportPipeline::TReportPipeline(std::string name, TDataSet* dataset)
    : name_(std::move(name)), dataset_(dataset) {}

TDataSet* TReportPipeline::DataSet() const {
  if (dataset_ != nullptr) return dataset_;
  return source_ != nullptr ? source_->DataSet() : nullptr;
}

void TReportPipeline::SetFieldAlias(const std::string& field, const std::string& alias) {
  aliases_[field] = alias;
}

std::string TReportPipeline::FieldAlias(const std::string& field) const {
  auto found = aliases_.find(field);
  // An empty alias counts as none, so setting one restores the field's own name.
  return found == aliases_.end() || found->second.empty() ? field : found->second;
}

std::vector<std::string> TReportPipeline::FieldNames(bool& known) const {
  std::vector<std::string> names;
  known = false;
  TDataSet* dataset = DataSet();
  if (dataset == nullptr) return names;
  if (dataset->Active() || dataset->FieldCount() > 0) {
    for (int i = 0; i < dataset->FieldCount(); ++i) {
      names.push_back(dataset->Fields()[i].FieldName());
    }
    // An open dataset without fields is still a definite answer.
    known = dataset->Active() || !names.empty();
    if (known) return names;
  }
  TFieldDefs& defs = dataset->FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) names.push_back(defs[i].Name);
  known = !names.empty();
  return names;
}

TField* TReportPipeline::FindField(const std::string& field) const {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !dataset->Active() || field.empty()) return nullptr;
  return dataset->FindField(field);
}

bool TReportPipeline::MatchesMaster() const {
  if (Master == nullptr) return true;
  // Every link must match, and a pipeline with a master but no links accepts each record.
  for (const auto& [detail_name, master_name] : MasterFieldLinks) {
    TField* detail = FindField(detail_name);
    TField* master = Master->FindField(master_name);
    // A link that cannot be read, for instance because the master is closed, excludes the record.
    if (detail == nullptr || master == nullptr) return false;
    if (detail->AsString() != master->AsString()) return false;
  }
  return true;
}

}  // namespace dorvik
