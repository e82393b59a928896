#pragma once
// TMarlTable: the dataset component over one engine table of a database directory. It opens the
// table's cursor (shared or exclusive, optionally read-only), puts it on an index by name, hands
// the Filter text and OnFilterRecord to the cursor as its filters, follows a
// master dataset as a detail through a key range on the current index, and empties the table.
//
// Locate and Lookup search by key when an index covers the key fields: the table's own index,
// or a second cursor on a fitting index (it carries the table's filters) while the table has no
// range;
// otherwise they scan the rows the filter and range let through. Key searches (SetKey, GotoKey,
// FindKey) and ranges (SetRange, ApplyRange, CancelRange) work on the current index; a detail
// table's link to its master is such a range.
//
// Errors: "Missing table name." on open without a name; "Circular data links are not allowed."
// for a master source linked to this table; the framework's closed-dataset check for changes of
// TableName, Exclusive or ReadOnly while open; engine failures (missing table, exclusive
// conflict, bad filter text) raise EMarlEngineError.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/include/marl/db_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/index_defs.h"

namespace dorvik::marl {

class TDataCursor;
class TFilter;
class TMarlTableCursor;

// One field of a restructured table's new layout; callers name what they set:
//   fields.Add({.Name = "Title", .DataType = ftString, .Size = 15, .FieldNo = 2});
// FieldNo is the number written into the descriptor: a field keeps the values of the old field
// of that number. Every member has an initialiser, so that leaving one out of a designated
// initializer draws no warning.
struct TRestructureFieldDef {
  std::string Name{};
  TFieldType DataType = ftUnknown;
  uint16_t Size = 0;
  bool Required = false;
  std::string DefaultValue{};
  std::string MinValue{};
  std::string MaxValue{};
  std::string Description{};
  uint8_t CharCase = 0;
  uint16_t FieldNo = 0;
};

class TRestructureFieldDefs {
 public:
  // Adds def and returns the stored copy. "Field name missing"; "Duplicate field name '%s'"
  // (any case); "Invalid field size" unless string, bytes and fixed-char sizes are 1..250, BCD
  // at most 32 and every other size 0.
  TRestructureFieldDef& Add(TRestructureFieldDef def);
  void Clear() { defs_.clear(); }
  int Count() const { return static_cast<int>(defs_.size()); }
  const TRestructureFieldDef& operator[](int index) const { return defs_[index]; }
  // -1 when absent; any case.
  int IndexOf(std::string_view name) const;
  // "Field '%s' not found".
  const TRestructureFieldDef& Find(std::string_view name) const;

 private:
  std::vector<TRestructureFieldDef> defs_;
};

struct TRestructureIndexDef {
  std::string Name;  // empty for the primary index
  std::string Fields;
  TIndexOptions Options = 0;
  uint8_t Compression = 0;
};

class TRestructureIndexDefs {
 public:
  // "Duplicate index name '%s'" (any case; two empty names are equal).
  TRestructureIndexDef& Add(std::string_view name, std::string_view fields, TIndexOptions options,
                            uint8_t compression);
  void Clear() { defs_.clear(); }
  void Delete(int index) { defs_.erase(defs_.begin() + index); }
  void Assign(const TRestructureIndexDefs& other) { defs_ = other.defs_; }
  int Count() const { return static_cast<int>(defs_.size()); }
  const TRestructureIndexDef& operator[](int index) const { return defs_[index]; }
  int IndexOf(std::string_view name) const;

 private:
  std::vector<TRestructureIndexDef> defs_;
};

// The table-wide settings of a restructured table.
struct TRestructureOptions {
  // The table language and its sort order (0, 0: "ANSI Standard", bytes compared).
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  // The version numbers the program keeps in the table's header.
  int16_t UserMajorVersion = 1;
  int16_t UserMinorVersion = 0;
  // Stored scrambled with the process's seeds; opened only by a session that knows Password.
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  // Bytes of a BLOB block.
  uint16_t BlobBlockSize = 512;
  // The next auto-increment number less one; -1 keeps the table's counter.
  int32_t LastAutoIncValue = -1;
  // Without a copy of the old files kept beside the new ones.
  bool NoBackup = false;
};

class TMarlTable : public TMarlDBDataSet {
 public:
  explicit TMarlTable(TComponentOwner owner = nullptr);
  ~TMarlTable() override;

  // The engine's version text.
  std::string EngineVersion() const { return TMarlSession::kEngineVersion; }

  const std::string& TableName() const { return table_name_; }
  // Requires a closed table for a changed value. A value with a directory part sets
  // DatabaseName to that directory (with its trailing "/"; not for in-memory tables) and keeps
  // the bare file name.
  void SetTableName(std::string_view value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  // The index the rows are ordered by; empty is the primary index. On an open table the cursor
  // switches at once (an unknown name raises the engine's error and keeps the old index).
  // Empty while the index is chosen by IndexFieldNames.
  std::string IndexName() const { return by_fields_ ? std::string() : index_name_; }
  void SetIndexName(std::string_view value);
  // The index by its fields (";"-separated, any case): the first index whose field list is
  // these fields or starts with them. Empty selects the primary index. No such index raises
  // "No index for fields '%s'" when the table opens (at once on an open table).
  std::string IndexFieldNames() const { return by_fields_ ? index_name_ : std::string(); }
  void SetIndexFieldNames(std::string_view value);

  // The master's data source and its fields (";"-separated) matched against the leading fields
  // of the current index. Setting a source linked to this table raises.
  TDataSource* MasterSource() const { return master_link_.DataSource(); }
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return master_link_.FieldNames(); }
  void SetMasterFields(std::string_view names);
  TDataSource* DataSource() const override { return master_link_.DataSource(); }

  // ---- Key searches and ranges on the current index ----
  // Puts the table in the set-key state with the search key emptied (SetKey) or kept (EditKey):
  // the fields of the current index then take the key's values; Post (or any move) keeps the
  // key, Cancel restores it. Fields outside the index raise "Field %s is not in the current
  // index.".
  void SetKey();
  void EditKey();
  // Goes to the record with the search key over the leading index fields that were given a
  // value; false when there is none (the position is kept).
  bool GotoKey();
  // Goes to the first record whose key is at least the search key (the last record when none).
  void GotoNearest();
  // The search key from values of the leading index fields, then GotoKey / GotoNearest.
  bool FindKey(const std::vector<Variant>& values);
  void FindNearest(const std::vector<Variant>& values);
  // The ends of the range, edited in the set-key state like the search key (emptied by Set...,
  // kept by Edit...). An end given no value is open.
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  // Limits the rows to keys from the range start to its end (both included, over the leading
  // index fields given a value) and goes to the first row; an unchanged range does nothing.
  void ApplyRange();
  // Both ends from values of the leading index fields, then ApplyRange.
  void SetRange(const std::vector<Variant>& start_values, const std::vector<Variant>& end_values);
  // Shows every row again (a detail's range returns when its master moves).
  void CancelRange();

  // True for an open table, false without a table name; otherwise whether its files exist.
  bool Exists();
  // Deletes every row: of the open table through its own cursor (the rows shown are cleared),
  // or of a closed one through an exclusive cursor, which fails while another program holds it.
  void EmptyTable();

  // The indexes CreateTable makes: the one with ixPrimary is the primary index (none gives a
  // table without primary key fields), the others secondary indexes. After an open or a change
  // of the table's properties they are read back from the table when next brought up to date
  // (UpdateIndexDefs, IndexDefs().Update()): the primary index (ixPrimary) only when the table
  // has primary key fields, then the secondary indexes, with their field names and options.
  TIndexDefs& IndexDefs() { return index_defs_; }
  void UpdateIndexDefs() override { index_defs_.Update(); }
  // Creates the table's files from FieldDefs (from the persistent fields when empty) and
  // IndexDefs; the table must be closed. An existing table is not overwritten (the engine's
  // error). Field names are cut to 30 characters, index field lists to 16 fields.
  void CreateTable();
  // Deletes the table's files; the table must be closed.
  void DeleteTable();
  // Gives the closed table the layout of RestructureFieldDefs and RestructureIndexDefs (the one
  // with ixPrimary first); records keep their values field number by field number.
  // OnDataLost is asked about values that would be lost (cause codes of the engine's data-lost
  // handler); OnRestructureProgress hears the percentage done.
  TRestructureFieldDefs& RestructureFieldDefs() { return restructure_fields_; }
  TRestructureIndexDefs& RestructureIndexDefs() { return restructure_indexes_; }
  using TDataLostEvent = std::function<void(
      TMarlTable& sender, int cause, const std::string& context, bool& go_on, bool& stop_asking)>;
  using TProgressEvent = std::function<void(TMarlTable& sender, int percent)>;
  TDataLostEvent OnDataLost;
  TProgressEvent OnRestructureProgress;
  void RestructureTable(const TRestructureOptions& options);

  // Brings the closed table's files to the current format. OnUpgradeProgress hears the steps
  // and their percentage, OnUpgradeLog the log lines (each only when assigned).
  using TSteppedProgressEvent =
      std::function<void(TMarlTable& sender, const std::string& step, int percent)>;
  using TLogEvent = std::function<void(TMarlTable& sender, const std::string& message)>;
  TSteppedProgressEvent OnUpgradeProgress;
  TLogEvent OnUpgradeLog;
  void UpgradeTable();

  // The format version of the table's files as text ("3.00", ...).
  std::string GetTableVersion();

  // The engine cursor of the open table; null while closed.
  TDataCursor* EngineCursor() const;

  // BLOB, memo and graphic fields of the current state's record (see TMarlBlobStream).
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  int64_t GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) override;

  // True for a field of the current index.
  bool GetIsIndexField(TField* field) override;

  void SetFiltered(bool value) override;
  void SetFilterOptions(TFilterOptions options) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  void DataEvent(TDataEvent event, std::intptr_t info) override;
  // The master's link fields and the leading fields of the current index they match.
  void GetDetailLinkFields(std::vector<TField*>& master_fields,
                           std::vector<TField*>& detail_fields) override;

 protected:
  TMarlCursor* CreateHandle() override;
  void DestroyHandle() override;
  void PrepareCursor() override;
  void FreeLookupCursor() override;
  void InternalRefresh() override;
  // Searches by key when an index covers the key fields (see the file comment); the record
  // found goes to the temporary buffer.
  bool LocateRecord(std::string_view key_fields, const Variant& key_values,
                    TLocateOptions options) override;
  void SetFilterText(const std::string& text) override;
  // Searches with the filter text in force even on an unfiltered table (FindFirst, FindNext,
  // FindPrior, FindLast); the table stays unfiltered.
  bool FindRecord(bool restart, bool go_forward) override;
  bool GetCanModify() override;
  void DoOnNewRecord() override;

 private:
  std::unique_ptr<TDataCursor> NewEngineCursor(bool exclusive);
  // The engine filters of the Filter text and of OnFilterRecord.
  TFilter* AddExpressionFilter(const std::string& text, TFilterOptions options);
  TFilter* AddCallbackFilter();
  void ActivateFilters();
  void DeactivateFilters();
  // Drops the filter of `slot` and puts `filter` there, active when the table is filtered.
  void ReplaceFilter(TFilter*& slot, TFilter* filter);
  void MasterChanged();
  void MasterDisabled();
  // Range from the master's current values (on open and after an index change).
  void ApplyMasterRange();
  void ReadIndexDefs();
  // Whether the current index starts with `fields` (string fields only when its case rule is
  // `case_insensitive`).
  bool IndexCoversKeyFields(const std::vector<TField*>& fields, bool case_insensitive) const;
  // A second cursor (a clone, with the table's filters) on an index that starts with
  // `key_fields`; null while a range is in force or when no index fits.
  TDataCursor* LookupCursor(std::string_view key_fields, bool case_insensitive);
  static Variant ScanKeyValues(const std::vector<TField*>& fields, const Variant& key_values,
                               TLocateOptions options);

  std::string table_name_;
  std::string index_name_;
  bool exclusive_ = false;
  bool read_only_ = false;
  TMarlTableCursor* table_cursor_ = nullptr;  // the handle while open
  TFilter* expression_filter_ = nullptr;
  TFilter* callback_filter_ = nullptr;
  TMasterDataLink master_link_;
  TIndexDefs index_defs_;
  TRestructureFieldDefs restructure_fields_;
  TRestructureIndexDefs restructure_indexes_;
  bool by_fields_ = false;
  std::unique_ptr<TDataCursor> lookup_cursor_;
  std::string lookup_fields_;
  bool lookup_case_insensitive_ = false;
};

}  // namespace dorvik::marl
