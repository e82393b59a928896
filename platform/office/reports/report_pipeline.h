// TReportPipeline: a named way for a report to read one of the program's datasets. Templates
// name pipelines (a data text's "pipeline", a body's "pipeline"); the window that owns the report
// makes them over its datasets (or data sources) before it loads a template or prints.
//
// A body run over a pipeline moves its dataset from the first record to the last and puts it
// back on the record it was on afterwards, so a report over the client's current account leaves
// the account current. With CurrentRecordOnly the pipeline gives the dataset's current record
// alone and never moves it. A detail pipeline (Master and MasterFieldLinks set) gives only the
// records whose link fields equal the master's current values, whatever else its dataset holds.
//
// The pipeline does not own its dataset or data source, which must outlive the runs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"

namespace dorvik {

class TReportPipeline {
 public:
  // Over the dataset of `source` (read when the report runs: the source may change datasets).
  TReportPipeline(std::string name, TDataSource* source);
  // Over `dataset` itself.
  TReportPipeline(std::string name, TDataSet* dataset);
  TReportPipeline(const TReportPipeline&) = delete;
  TReportPipeline& operator=(const TReportPipeline&) = delete;

  // The name templates use for it.
  const std::string& Name() const { return name_; }
  // The dataset read, or null when the data source has none.
  TDataSet* DataSet() const;

  bool CurrentRecordOnly = false;
  // A closed dataset is opened when a run starts (and left open).
  bool OpenDataSource = true;
  // Runs each time a run has moved the dataset onto the record it prints next, before any band
  // of that record is prepared (a window points its other datasets at that record's data here):
  // also when it steps back onto a group's last record to print the group's footers, and forward
  // again. What it raises ends the run.
  std::function<void()> OnRecordPositionChange;

  // Detail pipelines: (detail field, master field) pairs compared as texts.
  TReportPipeline* Master = nullptr;
  std::vector<std::pair<std::string, std::string>> MasterFieldLinks;

  // The name the designer shows for a field (the field's name when none is set).
  void SetFieldAlias(const std::string& field, const std::string& alias);
  std::string FieldAlias(const std::string& field) const;

  // The field names when they are known without opening anything: the open dataset's fields,
  // else its field definitions, else persistent fields. `known` false when none of these tells.
  std::vector<std::string> FieldNames(bool& known) const;
  // The field of the current record, or null (no dataset, closed, or no such field).
  TField* FindField(const std::string& field) const;

  // True when the current master record matches the dataset's current record.
  bool MatchesMaster() const;

 private:
  std::string name_;
  TDataSource* source_ = nullptr;
  TDataSet* dataset_ = nullptr;
  std::map<std::string, std::string> aliases_;
};

}  // namespace dorvik
