#pragma once
// TRelayClientDataSet: a dataset whose rows come from a middleware server through a
// TRelayClientSocket, kept and edited in memory.
//
// Source, one of: SQL text with ":name" parameters (sent with the values as parameters, never
// written into the text), a provider ("RelayDataModule.AP<Table>") or a server method
// ("RelayDataModule.<Method>", named in and out parameters; out values land in Params()).
// Without a source and socket it is a memory dataset: CreateDataSet() makes it from FieldDefs.
//
// Edit modes: emReadOnly refuses changes; emCached keeps them until ApplyUpdates, which sends
// one server transaction of parameterised statements on UpdateTable keyed by PrimeFields (an
// UPDATE writes only the changed columns); emCachedProvider sends the changes to the provider,
// whose server builds the statements; emAfterPost sends each posted change or deletion at once.
// A failed apply raises ERelayError with the server's text and keeps the cache unchanged.
//
// BLOB values travel with the rows when FetchBlobs is set (memos also with FetchMemos);
// otherwise each is fetched on first read by UpdateTable and the prime fields' values, or, with
// FetchOnDemand off, reads as empty until the rows are fetched with it. A value never fetched
// is never sent as changed unless it is written.
// Filter text is evaluated by the engine's expression evaluator (engine_filter.h) with the
// engine's filter rules, together with OnFilterRecord.
//
// Provider broadcasts: with ProviderBroadcasts set, an open dataset refreshes itself when its
// socket hears that another client changed its update table (UpdateTable, else the provider's
// table). While it is being edited or holds changes not yet applied it cannot refresh: with
// CacheBroadcasts the refresh waits until the edit ends and no change is pending (after a post,
// cancel, ApplyUpdates or CancelUpdates), without it the broadcast is dropped. A refresh that
// fails goes to the data exception handler. Destroying the socket unbinds the dataset.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/db/params.h"
#include "relay/broadcast_listener.h"
#include "relay/relay_messages.h"
#include "relay/sql_generator.h"

namespace dorvik {

enum TRelayEditMode : std::uint8_t { emReadOnly, emCached, emCachedProvider, emAfterPost };
enum TRelayUpdateStatus : std::uint8_t { usUnmodified, usModified, usInserted, usDeleted };

// Evaluates a dataset's Filter text for one record at a time. The dataset prepares it once per
// filter (text, options, opening) and then asks it about each record it scans.
class TRelayFilterEvaluator {
 public:
  // The value of field `index` (0-based, in the order of the dataset's FieldDefs) of the record
  // being judged, read where the record keeps it; valid until Accepts returns. Raises
  // EDatabaseError when the record holds no such field.
  using FieldValue = std::function<const Variant&(int index)>;
  virtual ~TRelayFilterEvaluator() = default;
  // Parses and checks the text against the dataset's fields; raises for a bad filter.
  virtual void Prepare(const std::string& text, TDataSet& dataset, bool case_insensitive) = 0;
  // True when the record whose values `value` reads passes.
  virtual bool Accepts(const FieldValue& value) = 0;
};
using TRelayFilterEvaluatorFactory = std::function<std::unique_ptr<TRelayFilterEvaluator>()>;
// Process-wide, not synchronised; an empty factory restores the engine's evaluator. Tests
// replace it.
void SetRelayFilterEvaluatorFactory(TRelayFilterEvaluatorFactory factory);

struct TRelaySortField {
  std::string name;
  bool descending = false;
};

class TRelayClientDataSet : public TDataSet {
 public:
  TRelayClientDataSet();
  ~TRelayClientDataSet() override;

  // ---- Source -------------------------------------------------------------------------------
  TRelayClientSocket* Socket() const { return socket_; }
  // Binding to another socket closes the dataset.
  void SetSocket(TRelayClientSocket* socket);
  const std::string& SQL() const { return sql_; }
  // Replaces the text and its parameter list; values of parameters that keep their name stay.
  // An open dataset is closed first.
  void SetSQL(std::string_view text);
  // As SetSQL, but an open dataset stays open on the rows it holds: the text is what the next
  // Open runs. For a statement run once and the dataset's usual text put back at once.
  void SetSQLKeepingRows(std::string_view text);
  const std::string& ProviderName() const { return provider_; }
  void SetProviderName(std::string_view name);
  const std::string& ServerMethod() const { return method_; }
  void SetServerMethod(std::string_view name);
  TParams& Params() { return params_; }
  // Asks the provider for its parameter list (names and types) and keeps values by name.
  void FetchParams();
  std::string DatabaseName;

  // ---- Updates ------------------------------------------------------------------------------
  TRelayEditMode EditMode = emCached;
  std::string UpdateTable;
  std::string PrimeFields;  // ";"-separated
  bool FetchMemos = false;
  bool FetchBlobs = false;
  bool FetchOnDemand = true;
  // Whether the current record holds `field`'s value (false only for a BLOB not fetched yet).
  bool IsFetched(const TField& field) const;
  // Fetches the current record's value of a BLOB field not fetched yet, whatever FetchOnDemand
  // says; nothing for a value already held. Raises as the fetch on first read.
  void FetchValue(const TField& field);
  bool ProviderBroadcasts = false;
  bool CacheBroadcasts = false;

  // Sends the cached changes (see the class comment). Posts a pending edit first.
  void ApplyUpdates();
  // Sends the cached changes of every one of `datasets` (see ApplyUpdates) as one server
  // transaction, in their order: all take effect or none, and a failure raises as ApplyUpdates
  // and keeps every cache unchanged. The datasets share one socket and send statements on their
  // update table (not emCachedProvider).
  static void ApplyUpdatesTogether(const std::vector<TRelayClientDataSet*>& datasets);
  // Posts a pending edit (without BeforePost), then undoes every cached change.
  void CancelUpdates();
  // Keeps every cached change as the rows' own and forgets it: nothing is sent, and the rows
  // read as fetched. For lists kept in step by hand that never go to the server.
  void MergeChangeLog();
  // The auto-increment value the server gives for `field` of `table` (the one this client's
  // last insert into it received), through the dataset's socket. Raises EDatabaseError without
  // a socket, else as the socket's request.
  std::int64_t FetchAutoIncrement(const std::string& table, const std::string& field);
  bool UpdatesPending() const;
  int ChangeCount() const;
  // The current record's status.
  TRelayUpdateStatus UpdateStatus();

  // Runs `statements` (no parameters) as one transaction named `name` on the socket. Raises
  // ERelayError "[Relay] <server text>" when one fails; then none of them took effect.
  void ExecSQLList(const std::string& name, const std::vector<std::string>& statements);
  // Opens the dataset on the server's answer to a metadata request.
  void FetchMetaData(int request, const std::string& arg1 = {}, const std::string& arg2 = {});

  // ---- Memory, sorting, files ---------------------------------------------------------------
  // Opens an empty dataset with the columns of FieldDefs.
  void CreateDataSet();
  // Orders the rows by these fields (numbers, dates and Booleans by value, text compared
  // byte-wise, null first); empty: fetch order.
  void SortOnFields(const std::vector<TRelaySortField>& fields);
  // ";"-separated names, all ascending or all descending.
  void SortOnFields(std::string_view names, bool descending = false);

  std::string BriefcaseFileName;
  bool SaveCachedUpdates = true;
  // Writes the rows (and, with SaveCachedUpdates, the pending changes) to `file_name`, or to
  // BriefcaseFileName when it is empty, private to the user and synced before it replaces the
  // old file (platform/os/files.h). Raises EDatabaseError "No suit case filename
  // defined!" when both are empty, and one naming the file when it cannot be written.
  void SaveToFile(std::string_view file_name = {});
  // Replaces the dataset's contents by a file SaveToFile wrote and opens it. Raises
  // EDatabaseError for a file that is not one.
  void LoadFromFile(std::string_view file_name = {});

  void Post() override;
  void Cancel() override;
  // Goes to the record with that number among those the filter passes (the nearest one past
  // either end), without reading the records on the way.
  void SetRecNo(int value) override;

  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool GetFieldData(TField* field, void* buffer) override;
  // A text field's value where the record keeps it (other kinds, old values and calculated
  // fields go through GetFieldData).
  const char* FieldInPlace(const TField* field, std::size_t& size, bool& present) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  std::int64_t GetBlobFieldData(int field_no, std::vector<std::uint8_t>& buffer) override;

 protected:
  bool IsCursorOpen() const override { return open_; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  bool GetCanModify() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalRefresh() override;
  void InternalEdit() override {}
  void InternalPost() override;
  void InternalDelete() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) override;
  void SetFilterText(const std::string& text) override;

 public:
  void SetFiltered(bool value) override;
  void SetFilterOptions(TFilterOptions options) override;

 private:
  // A row's values in one of two forms. Compact: row `index` of a reply's block, as the reply
  // carried it, each value decoded when it is read (`values` and `unfetched` empty). Unpacked:
  // a value and a flag per column, the form an edited, inserted or loaded row takes.
  struct RowData {
    std::shared_ptr<const TRelayRowBlock> block;
    std::uint32_t index = 0;
    std::vector<Variant> values;
    std::vector<std::uint8_t> unfetched;  // one per column
    // A record buffer's compact row: where each value starts in the block (rows leave it
    // empty and step to a value when asked).
    std::vector<std::uint32_t> offsets;
    bool Compact() const { return block != nullptr; }
  };
  struct Row {
    std::int32_t id = 0;
    RowData data;
    // As last fetched or applied, kept apart only while the row holds a change (modified or
    // deleted): an unchanged row's values are its originals, and a fetch copies no row twice.
    std::vector<Variant> original;
    bool KeepsOriginal() const { return status == usModified || status == usDeleted; }
    TRelayUpdateStatus status = usUnmodified;
    std::uint64_t sequence = 0;  // order of the first change
  };
  struct Header;
  class BlobStream;
  class Listener : public TRelayBroadcastListener {
   public:
    explicit Listener(TRelayClientDataSet& owner) : owner_(owner) {}
    void ProviderBroadcast(const std::string& table) override;
    void SocketDestroyed(TRelayClientSocket& socket) override;

   private:
    TRelayClientDataSet& owner_;
  };
  friend class BlobStream;
  struct Change {
    Row* row;
    TRelayUpdateKind kind;
    std::vector<Variant> old_values, new_values;
  };

  static std::size_t WidthOf(const RowData& data);
  static std::uint32_t OffsetOf(const RowData& data, std::size_t column);
  static bool IsUnfetchedIn(const RowData& data, std::size_t column);
  static Variant ValueIn(const RowData& data, std::size_t column);
  // The values as a vector, whatever the form.
  static std::vector<Variant> ValuesOf(const RowData& data);
  // Turns a compact row into its unpacked form (nothing for an unpacked one).
  static void Unpack(RowData& data);
  // Makes a record buffer's values writable: unpacked, one per column.
  void Editable(RowData& data) const;
  // Copies the values of `from`; `locate`: `to` is a record buffer's and finds its offsets.
  static void Assign(RowData& to, const RowData& from, bool locate);
  static std::vector<Variant> OriginalValues(const Row& row);

  Header& HeaderOf(TRecordBuffer buffer) const;
  RowData& DataOf(TRecordBuffer buffer) const;
  TRecordBuffer StateBuffer() const;
  Row* FindRow(std::int32_t id) const;
  int ViewIndex(std::int32_t id) const;
  void Fill(TRecordBuffer buffer, const Row& row) const;
  bool PassesFilterText(const RowData& data);
  bool FillIfPasses(TRecordBuffer buffer, const Row& row);
  bool Passes(const Row& row, TRecordBuffer scratch);
  void PrepareFilter();
  bool FiltersPreparedForTheseDefinitions();
  void MapFilterColumns();
  struct SortKey {
    std::size_t column;
    bool descending;
  };
  // The sort's columns; raises when the rows lack one.
  std::vector<SortKey> SortKeys() const;
  void RebuildView();
  // Puts `added`, a row just added to the rows and not yet in the view, where the sort wants
  // it; returns its place in the view.
  int PlaceSorted(Row* added);
  bool ChangesSortKeys(const RowData& row, const RowData& edited) const;
  bool SortsBy(std::size_t column) const;
  void LoadReply(TRelayReply& reply);
  // Columns not from a reply's shared list.
  void SetColumns(std::vector<TRelayFieldInfo> columns);
  TRelayRequest FetchRequest() const;
  std::vector<TRelaySQLGenerator::Column> Columns() const;
  // The cached changes in the order they were made.
  std::vector<Change> PendingChanges() const;
  void SendChanges(const std::vector<Change>& changes);
  TRelayRequest ChangesRequest(const std::vector<Change>& changes) const;
  // Gives the inserted rows of `changes` the auto-increment values of the reply, from `first` on.
  void TakeAutoIncrements(const std::vector<Change>& changes,
                          const std::vector<std::int64_t>& values, std::size_t first);
  // Keeps sent changes as the rows' own.
  void EndApply(const std::vector<Change>& changes);
  void MergeApplied(const std::vector<Change>& changes);
  void FetchBlob(TRecordBuffer buffer, int column);
  TRelayClientSocket& CheckedSocket() const;
  void DropStorage();
  void HearBroadcast(const std::string& table);
  void RefreshForBroadcast();

  TRelayClientSocket* socket_ = nullptr;
  Listener listener_{*this};
  bool broadcast_held_ = false;
  std::string sql_;
  std::string provider_;
  std::string method_;
  TParams params_;

  std::vector<TRelayFieldInfo> columns_;
  // The reply's shared list columns_ is a copy of (null: none). A dataset closed keeps its
  // columns aside; opened again on the same list it takes them back instead of copying it, and
  // definitions made of that list and not changed since are not compared with it again.
  std::shared_ptr<const std::vector<TRelayFieldInfo>> columns_list_;
  std::vector<TRelayFieldInfo> closed_columns_;
  std::shared_ptr<const std::vector<TRelayFieldInfo>> defs_list_;
  std::uint64_t defs_stamp_ = 0;
  std::vector<std::unique_ptr<Row>> rows_;
  std::vector<Row*> view_;
  std::vector<TRelaySortField> sort_;
  // The view holds its rows in the sort's order (false after an edit moved a key, until the
  // view is sorted again).
  bool view_sorted_ = false;
  // The filters prepared for the texts set last, the latest first, for the definitions of
  // prepared_filters_stamp_; evaluator_ is the current text's among them (null: none).
  struct PreparedFilter {
    std::string text;
    TFilterOptions options;
    std::uint64_t generation;
    std::string name;
    std::unique_ptr<TRelayFilterEvaluator> evaluator;
  };
  std::vector<PreparedFilter> prepared_filters_;
  std::uint64_t prepared_filters_stamp_ = 0;
  std::vector<TRelayFieldInfo> prepared_filters_defs_;
  TRelayFilterEvaluator* evaluator_ = nullptr;
  bool evaluator_ready_ = false;
  // Per field of FieldDefs, the column of columns_ the evaluator reads for it (-1: none).
  std::vector<int> filter_columns_;
  // The column list and definitions filter_columns_ was made for.
  std::shared_ptr<const std::vector<TRelayFieldInfo>> filter_map_list_;
  std::uint64_t filter_map_stamp_ = 0;
  // A compact row's values as the evaluator reads them, and where they start.
  std::vector<Variant> filter_values_;
  std::vector<std::uint32_t> filter_offsets_;
  std::string server_update_table_, server_prime_fields_;

  // Counts the changes of the rows, their values, the view and the filter; the filtered count
  // counted_ holds while it stays at counted_changes_.
  std::uint64_t changes_ = 1;
  std::uint64_t counted_changes_ = 0;
  int counted_ = 0;

  // Set by CreateDataSet and LoadFromFile: the next open keeps the rows in memory.
  bool memory_ = false;
  bool open_ = false;
  int pos_ = -1;
  int calc_offset_ = 0;
  std::int32_t next_id_ = 1;
  std::uint64_t next_sequence_ = 1;
};

}  // namespace dorvik
