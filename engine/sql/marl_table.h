#pragma once
// TMarlTable: the dataset component over one engine table of a database directory. It opens the
// table's cursor (shared or exclusive, optionally read-only), puts it on an index by name, hands
// the Filter text to an expression evaluated against each record the cursor reads, follows a
// master dataset as a detail through a key range on the current index, and empties the table.
//
// Locate and Lookup are the framework's (exact, case-sensitive unless asked otherwise); the
// searched records pass through the same filter and range as the rows shown.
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

#include "engine/sql/marl_db_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/index_defs.h"

namespace dorvik::marl {

class TDataCursor;
class TMarlFilterCursor;

// One field of a restructured table's new layout. FieldNo is the number written into the
// descriptor: a field keeps the values of the old field of that number.
struct TRestructureFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  bool Required = false;
  uint16_t Size = 0;
  uint16_t FieldNo = 0;
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  uint8_t CharCase = 0;
};

class TRestructureFieldDefs {
 public:
  // "Field name missing"; "Duplicate field name '%s'" (any case); "Invalid field size" unless
  // string, bytes and fixed-char sizes are 1..250, BCD at most 32 and every other size 0.
  TRestructureFieldDef& Add(std::string_view name, TFieldType type, uint16_t size, bool required,
                            std::string_view default_value, std::string_view min_value,
                            std::string_view max_value, std::string_view description,
                            uint8_t char_case, uint16_t field_no);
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

class TMarlTable : public TMarlDBDataSet {
 public:
  explicit TMarlTable(TComponentOwner owner = nullptr);
  ~TMarlTable() override;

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

  // True for an open table, false without a table name; otherwise whether its files exist.
  bool Exists();
  // Deletes every row: of the open table through its own cursor (the rows shown are cleared),
  // or of a closed one through an exclusive cursor, which fails while another program holds it.
  void EmptyTable();

  // The indexes CreateTable makes: the one with ixPrimary is the primary index (none gives a
  // table without primary key fields), the others secondary indexes.
  TIndexDefs& IndexDefs() { return index_defs_; }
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
  using TDataLostEvent = std::function<void(TMarlTable& sender, int cause,
                                            const std::string& context, bool& go_on,
                                            bool& stop_asking)>;
  using TProgressEvent = std::function<void(TMarlTable& sender, int percent)>;
  TDataLostEvent OnDataLost;
  TProgressEvent OnRestructureProgress;
  void RestructureTable(uint16_t language_id, uint16_t sort_id, int16_t user_major_version,
                        int16_t user_minor_version, bool encrypted, std::string_view password,
                        std::string_view description, uint16_t blob_block_size,
                        int32_t last_auto_inc_value, bool no_backup);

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

 protected:
  TMarlCursor* CreateHandle() override;
  void DestroyHandle() override;
  void PrepareCursor() override;
  void SetFilterText(const std::string& text) override;
  // Searches with the filter text in force even on an unfiltered table (FindFirst, FindNext,
  // FindPrior, FindLast); the table stays unfiltered.
  bool FindRecord(bool restart, bool go_forward) override;
  bool GetCanModify() override;
  void DoOnNewRecord() override;

 private:
  std::unique_ptr<TDataCursor> NewEngineCursor(bool exclusive);
  // Builds the evaluator of `text` on the open cursor (none for an empty text) and makes it
  // active per `active`.
  void InstallFilter(const std::string& text, TFilterOptions options, bool active);
  void MasterChanged();
  void MasterDisabled();
  // Range from the master's current values; true when the cursor's range changed.
  bool ApplyMasterRange();

  std::string table_name_;
  std::string index_name_;
  bool exclusive_ = false;
  bool read_only_ = false;
  TMarlFilterCursor* filter_cursor_ = nullptr;  // the handle while open
  TMasterDataLink master_link_;
  TIndexDefs index_defs_;
  TRestructureFieldDefs restructure_fields_;
  TRestructureIndexDefs restructure_indexes_;
  bool range_applied_ = false;
  bool by_fields_ = false;
};

}  // namespace dorvik::marl
