// TRemoteCursor: the cursor of a remote session's directory. It holds no files: each operation is
// one request to the server (remote_cursor.cpp), next and prior served from the records the last
// reply fetched ahead. Made by TDataCursor::New for a remote directory (TRemoteDirectory's
// MakeOwnCursor); raises what the session
// raises (the server's codes with its texts, MARL_REMOTECOMMLOST, MARL_UNCOMPRESS for a reply
// that breaks its sizes).
//
// Most requests carry, after the cursor's handle, its position (the current key, BOF, EOF) so
// that the server can restore it, and every reply ends with the cursor state that the cursor
// takes over (sequence number, record number, record count, the table's counters, key, BOF,
// EOF). The server's callbacks (password, progress, log, data lost, callback filter) are served
// by the cursor's handlers while a request is pending. The handle is asked for (request 14) on
// first use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/storage/cursors/data_cursor.h"

namespace dorvik::marl {

class TRemoteCursor final : public TDataCursor, public TServerTableWork {
 public:
  // A closed cursor on the remote directory (not owned; must outlive the cursor).
  explicit TRemoteCursor(TDataDirectory* directory);
  // Closes while still a remote cursor (the close's own calls take the remote forms); never
  // raises.
  ~TRemoteCursor() override;

  int32_t RemoteHandle() const;
  // Records a remote next or prior fetches ahead (0 counts as 1; 1 after creation).
  void SetReadAheadCount(uint32_t count);
  uint32_t ReadAheadCount() const;
  // The code of the last request that could move the cursor (-1 before any).
  int16_t GetLastMoveRequestCode() const;
  // The record count of the last cursor state.
  int32_t RemoteRecordCount() const;

  // ---- Opening (request 15 unless `no_request`: a result cursor the server opened already),
  // closing (16, not for an internal cursor; failures ignored), cloning (17) ----
  void Open() override;
  void RemoteOpen(bool no_request);
  void Close(bool release = true) override;
  std::unique_ptr<TDataCursor> Clone() override;
  // Request 61 on an open cursor.
  void SetSuppressAutoInc(bool value) override;
  // Request 120 on an open cursor (servers of version 30400 on; older ones keep the defaults).
  void LoadTextIndexParams() override;
  // A result cursor of a remote statement: its handle, table name and flags from the reply the
  // session holds, then opened without a request.
  void RemoteReadCursorInfo();
  // A field count and that many descriptors from the session's reply (from servers of version
  // 30800 on a computed field's descriptor is followed by its serialised expression, handed to
  // `expression` when given), then set as the cursor's fields.
  using TExpressionBytesHandler =
      std::function<void(TFieldDesc& desc, const std::vector<uint8_t>& expression)>;
  void RemoteReadFieldDefs(const TExpressionBytesHandler& expression = {});
  // Takes over the cursor state that the session's reply holds next.
  void RemoteReadCursorState();
  // A result cursor of a remote statement that selects every column: each field's origin
  // ("table.field"), source field number and database name, and a slot behind the record for
  // each computed field.
  void SetFieldOrigins();

  // ---- Navigation (20 to 27, 33): next and prior are served from the buffered reply while it
  // lasts ----
  void SetToBegin() override;
  // Always a request: the server keeps the position.
  void SetToBeginForBlocks() override { SetToBegin(); }
  void SetToEnd() override;
  uint16_t GetNextRecord(uint8_t* buffer) override;
  uint16_t GetPriorRecord(uint8_t* buffer) override;
  uint16_t GetCurrentRecord(uint8_t* buffer, bool lock = false) override;
  uint16_t CloneCurrentRecord(uint8_t* buffer) override;
  bool SetToRecordNumber(int32_t n) override;
  // The server's sequence number of the current record (0 when it has none).
  int32_t GetRecordNumber() override;
  int32_t GetRecordId() const override;
  // The record count of the last cursor state.
  int32_t GetRecordCount() override;
  uint16_t SetToCursor(TDataCursor& other) override;
  void Refresh() override;
  // The server looks after changes: always a refresh.
  void RefreshIfChanged() override;

  // ---- Bookmarks (the current key of the last state) and record blocks (34, 123) ----
  uint16_t GetKeySize() override;
  void GetBookmark(uint8_t* buffer) override;
  bool SetToBookmark(const uint8_t* bookmark, bool keep_cracks = false,
                     bool skip_check = false) override;
  // The records come in consecutive slots of `buffer`; records[i] points at slot i.
  uint16_t ReadRecordRefs(int32_t& count, uint8_t* buffer, const uint8_t** records,
                          std::vector<std::shared_ptr<const void>>& holds) override;

  // ---- Key search and ranges (35 to 37): a raw key goes as given, else the key is built here
  // from the record buffer; the server fills partial keys. Keys are built from the table's copy
  // of the server's index header (read when the table's state came with an open reply):
  // MARL_INVALIDKEY while this client knows no descriptor of the current index ----
  void BuildKey(const uint8_t* record, uint8_t* key) override;
  bool FindKey(bool raw, const uint8_t* key_or_record, int32_t field_count, bool nearest,
               uint8_t partial_length, uint8_t* record_out) override;
  void SetRange(bool raw, const uint8_t* start, int32_t start_field_count, const uint8_t* end,
                int32_t end_field_count) override;
  void ResetRange() override;

  // ---- Record writes (28 to 31, 124, 42); the validity checks run here before a request is
  // sent ----
  void AppendRecord(const uint8_t* buffer, bool reposition) override;
  void ModifyRecord(const uint8_t* buffer, bool unlock, bool reposition) override;
  void CancelRecord() override;
  void DeleteRecord(const uint8_t* buffer, bool reposition) override;
  void FlushBuffers(const TFlushOptions& options) override;
  // The table's write lock on the server (40, 41); true when the server saw the table changed.
  bool WriteLock() override;
  void WriteUnlock() override;
  // With `local_only` nothing is sent.
  void UnlockRecord(int32_t record_no = 0, bool local_only = false) override;
  // The records and their files are the server's: no run is read here and no delete queued
  // (0 and false: the caller goes record by record).
  int32_t ReadRunRecords(int32_t count, const uint8_t** records, int32_t* numbers,
                         std::vector<std::shared_ptr<const void>>& holds) override;
  bool QueueDelete(int32_t record_no) override;

  // ---- Filters (69 to 73): the server evaluates them; its filter handle, 0 for every filter --
  TFilter* AddFilter(void* dataset, const std::string* text, bool no_partial_compare,
                     bool case_insensitive, bool scan_threshold, bool count_keys,
                     bool evaluate_after_others, TFilterCallback callback, bool owns_tree,
                     TExpToken* tree) override;
  void DropFilter(TFilter* filter) override;
  void ActivateFilter(TFilter* filter, bool to_begin = false) override;
  void DeactivateFilter(TFilter* filter) override;
  // Both requests, one after the other.
  void ReplaceFilter(TFilter* dropped, TFilter* activated, bool to_begin = false) override;
  int32_t RemoteAddExpressionFilter(const std::vector<uint8_t>& expression, bool owns_tree,
                                    bool evaluate_after_others, bool scan_threshold,
                                    bool count_keys, uint8_t& level);
  int32_t RemoteAddCallbackFilter(void* dataset, TFilterCallback callback,
                                  bool evaluate_after_others, bool scan_threshold, bool count_keys);
  void RemoteDropFilter(int32_t filter_handle);
  void RemoteActivateFilter(int32_t filter_handle);
  void RemoteDeactivateFilter(int32_t filter_handle);

  // ---- Indexes (19, 58, 59) ----
  void SetIndexName(std::string_view name) override;
  void AddIndex(const TIndexDescriptor& descriptor, bool server = false) override;
  void DeleteIndex(std::string_view name, bool remove_descriptor) override;

  // ---- BLOBs. Servers before 31100 keep the open BLOBs: every operation is a request (62 to
  // 68) and the record buffer comes back with the field's new value where it can change. From
  // 31100 on the open BLOBs live here as on a local cursor: opening fetches the contents (62,
  // unless `no_server_request`), reads, writes, truncation and sizes need no request, the last
  // free of one tells the server (63), and the changed ones travel with the append and modify
  // requests ----
  bool RemoteBlobsHeldHere() const;
  uint16_t OpenBlob(int field, uint8_t* record, bool no_server_request, int32_t& size,
                    bool free_after_post, bool table_numbering, uint8_t mode) override;
  uint16_t GetBlob(int field, uint8_t* record, bool table_numbering, int32_t& count, int32_t length,
                   void* buffer, int32_t offset) override;
  uint16_t PutBlob(int field, uint8_t* record, bool table_numbering, int32_t offset, int32_t length,
                   const void* data) override;
  uint16_t TruncateBlob(int field, uint8_t* record, bool table_numbering,
                        int32_t new_size) override;
  uint16_t GetBlobSize(int field, uint8_t* record, bool table_numbering, int32_t& size) override;
  uint16_t FreeBlob(int field, uint8_t* record, bool table_numbering,
                    bool local_only = false) override;
  void FreeAllBlobs(bool all, bool local_only = false) override;

  // ---- Table operations (45, 48 to 54) on a closed cursor, except EmptyTable (open,
  // exclusive); the server verifies, repairs, upgrades, restructures and empties its tables (the
  // runs of engine/storage/maintenance/ hand them over through ServerTableWork) ----
  TServerTableWork* ServerTableWork() override { return this; }
  void CreateTable(TCreateTableParams& params) override;
  void DeleteTable() override;
  void RenameTable(std::string_view new_name) override;
  void EmptyTable() override;
  bool VerifyRepairTable(bool verify_only, bool fix_revisions, bool force_rebuild, bool log = true,
                         bool progress = true) override;
  void UpgradeTable(bool progress = true, bool log = true) override;
  void RestructureTable(TRestructureParams& params) override;
  // Nothing to truncate here: the server's indexes are the server's.
  void TruncateIndexes() override;

 private:
  // The closed table's data header, 127 bytes from the server.
  void ReadClosedDataHeader(TDataHeader& header) override;
  // The server looks after the changes.
  bool NoChangeCheck() const override { return true; }
  // The server evaluates them.
  bool FiltersEvaluatedHere() const override { return false; }
  void RefilterAndReposition(TFilter* only, bool to_begin = false) override;
  int32_t ServerHandleOf(const TFilter* filter);
  struct TRemoteState;
  struct TRemoteStateDeleter {
    void operator()(TRemoteState* state) const;
  };
  TRemoteState& Remote();
  // Starts a request of `code` carrying the handle.
  void BeginRemote(int16_t code);
  void AddRemotePosition();
  void RunRemote();
  void TakeRemoteState();
  uint16_t RemoteStep(bool forward, uint8_t* buffer);
  uint16_t KnownKeySize() const;
  void RemoteFreeAllBlobs(bool all, bool local_only);
  void AddRemoteBlobs();
  std::unique_ptr<TRemoteState, TRemoteStateDeleter> remote_;
};

}  // namespace dorvik::marl
