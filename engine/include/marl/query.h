#pragma once
// TMarlQuery: an SQL text run against the bound database. ExecSQL runs every statement of the
// text (several may be given, each ended by ";"); a SELECT run last leaves the query open on its
// result, any other statement leaves it closed with RowsAffected set. Open runs the text and
// fails with "Error creating table handle." when the last statement returns no rows.
//
// With ParamCheck (the default) every ":name" of the text is a parameter (Params, matched by
// position to the statement's markers); "::" is a colon. A string parameter holding only
// blanks is passed as NULL; a string longer than 250 characters as a BLOB value.
//
// A SELECT asked for live (RequestLive) whose result the statement keeps live shows the table's
// own records: edits, inserts, deletes and BLOB writes reach the table (records written outside
// the WHERE no longer show). A live result the engine opened read-only leaves ReadOnly set for
// later runs. Other results are read-only copies of the rows the statement produced.
//
// With a DataSource, every parameter not given a value takes the value and type of the master
// dataset's field of the same name ("Field '%s' not found" when it has none) on each run, and
// an open query runs again whenever the master opens or moves to another record.
//
// Errors: "No SQL statement available" for a text shorter than 2 characters; "Cannot perform
// this operation on an open dataset" when preparing an open query; "No value for parameter '%s'"
// for a parameter of unknown type; SQL errors raise EMarlEngineError 11949 and leave the query
// unprepared, so a corrected text is prepared afresh.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/include/marl/db_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/params.h"

namespace dorvik::marl {

class TQueryStatement;
struct TSqlParameter;
class TMarlQuery;
struct TResultLayout;
struct TLiveFields;

// The query's link to its master's data source: the master opening or moving runs the open
// query again.
class TMarlQueryDataLink : public TDetailDataLink {
 public:
  explicit TMarlQueryDataLink(TMarlQuery* query) : query_(query) {}
  TDataSet* DetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;

 private:
  TMarlQuery* query_;
};

class TMarlQuery : public TMarlDBDataSet {
 public:
  explicit TMarlQuery(TComponentOwner owner = nullptr);
  ~TMarlQuery() override;

  // The engine's version text.
  std::string EngineVersion() const { return TMarlSession::kEngineVersion; }

  // The SQL text. Setting a different text closes and unprepares the query and, with
  // ParamCheck, makes Params anew (values of same-named old parameters kept).
  const std::string& SQL() const { return sql_; }
  void SetSQL(std::string_view text);
  void ClearSQL() { SetSQL(""); }
  // Appends a line to the text.
  void AddSQL(std::string_view line);
  TParams& Params() { return params_; }
  // Each parameter takes the value (type, bound flag) of the same-named one of `params`.
  void SetParams(const TParams& params) { params_.AssignValues(params); }
  TParam& ParamByName(std::string_view name) { return params_.ParamByName(name); }
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value) { param_check_ = value; }
  bool RequestLive() const { return request_live_; }
  void SetRequestLive(bool value) { request_live_ = value; }
  int32_t MaxRowCount() const { return max_row_count_; }
  // Also passed to a prepared statement (for its next run).
  void SetMaxRowCount(int32_t value);
  // BLOB values a SELECT's result leaves in the table: a value not read still tells whether it
  // is NULL, and reads as empty. For a reader that passes the rows on without those values
  // (a server's reply whose client fetches a BLOB when it wants it), so that a list of rows
  // with large documents does not read every document. Binary BLOBs (binary, graphic, typed),
  // and with `memos` memos too; a SELECT that writes into a table, or one of a UNION, reads
  // them all. Also passed to a prepared statement (for its next run). Default: none unread.
  void SetUnreadBlobs(bool binary, bool memos);
  bool ReadOnly() const { return read_only_; }
  // A changed value requires a closed query.
  void SetReadOnly(bool value);

  // Runs the text. See the file comment.
  void ExecSQL();
  // Runs the open query again with its parameters' current values and stands on the first row,
  // as Close() and Open() would. When nothing but the dataset itself watches it (no data
  // source, no open or close handler) and the new result has the columns of the last one, the
  // fields are kept as they are (with whatever was set on them since the open) and no close or
  // open event runs; otherwise, or when the query is not open, it is closed and opened.
  void RunAgain();
  // Keeps the statement prepared across runs until Unprepare.
  void Prepare();
  void Unprepare();
  bool Prepared() const { return prepared_; }
  void SetPrepared(bool value);
  int32_t RowsAffected() const { return rows_affected_; }
  double ExecutionTime() const { return execution_time_; }

  // The master whose fields give values to the parameters not set here. A source linked to this
  // query raises "Circular data links are not allowed.".
  TDataSource* DataSource() const override { return data_link_.DataSource(); }
  void SetDataSource(TDataSource* source);
  // The master's fields named like parameters, and this query's fields of those names.
  void GetDetailLinkFields(std::vector<TField*>& master_fields,
                           std::vector<TField*>& detail_fields) override;

  // Told how far a running INSERT ... SELECT, UPDATE or DELETE has come; setting abort ends the
  // statement after the current row, keeping what it did.
  using TQueryProgressEvent = std::function<void(TMarlQuery& sender, int percent, bool& abort)>;
  TQueryProgressEvent OnQueryProgress;

  // Result BLOB and memo values, read-only.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;

  void CloseDataSet() override;
  void SetDatabaseFlag(int flag, bool value) override;

 protected:
  TMarlCursor* CreateHandle() override;
  bool GetCanModify() override { return TMarlDBDataSet::GetCanModify() && !read_only_; }
  int64_t GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) override;

 private:
  friend class TMarlQueryDataLink;
  void PrepareStatement();
  // Runs the prepared statement; the cursor over a SELECT's result, or null.
  TMarlCursor* ExecuteStatement();
  void SetParamsFromDataSource();
  // Runs the open query again with the master's current values.
  void RefreshParams();

  std::unique_ptr<TQueryStatement> statement_;
  std::string sql_;
  std::string statement_text_;
  bool prepared_ = false;
  TParams params_;
  // The statement's form of the parameters, kept between runs for its byte room.
  std::vector<TSqlParameter> parameter_values_;
  bool request_live_ = false;
  int32_t max_row_count_ = -1;
  bool binary_blobs_unread_ = false;
  bool memos_unread_ = false;
  int32_t rows_affected_ = 0;
  double execution_time_ = 0;
  bool param_check_ = true;
  bool read_only_ = false;
  TMarlCursor* pending_cursor_ = nullptr;  // handed from ExecSQL to the open
  // The field layout of the last copied result, for the next result of the same columns.
  std::shared_ptr<const TResultLayout> result_layout_;
  // The statement's ResultId of the run result_layout_ was last fitted to (0: none).
  uint64_t layout_run_ = 0;
  // The room of the last live result's field descriptions, filled again by the next one when
  // no cursor holds it.
  std::shared_ptr<TLiveFields> live_fields_;
  TMarlQueryDataLink data_link_{this};
};

}  // namespace dorvik::marl
