#pragma once
// Remote forms of database and cursor operations built on TRemoteSession, the cursor state that
// replies carry, and the cursor's buffered reply with the read-ahead that serves remote next and
// prior moves from it.
//
// Each operation follows the session's pattern (EnsureConnected, the request, SendAndReceive,
// CheckReplyError, the reply's items) and raises what the session raises. Every item read from
// a reply is checked against its destination (keys at most 522 bytes, records at most the
// cursor's record size, names at most 255 bytes): MARL_UNCOMPRESS otherwise.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/remote/remote_protocol.h"
#include "engine/remote/remote_session.h"

namespace dorvik::marl {

// The longest key a cursor holds.
inline constexpr size_t kRemoteMaxKeySize = 522;

// ---- Databases ----
// Request 10: the names of the databases the server offers (a count, then one name item each).
std::vector<std::string> RemoteGetDatabaseNames(TRemoteSession& remote);
// Request 5: the server's handle of the database.
int32_t RemoteOpenDataDirectory(TRemoteSession& remote, std::string_view database_name);
// Request 6; any failure is ignored.
void RemoteCloseDataDirectory(TRemoteSession& remote, int32_t handle) noexcept;
// Request 4: the names of the database's tables.
std::vector<std::string> RemoteGetTableNames(TRemoteSession& remote, int32_t handle);
// Request 46.
bool RemoteTableExists(TRemoteSession& remote, int32_t handle, std::string_view name,
                       bool in_memory);
// Requests 11, 12 and 13.
void RemoteStartTransaction(TRemoteSession& remote, int32_t handle);
void RemoteCommit(TRemoteSession& remote, int32_t handle, bool end, bool flush);
void RemoteRollback(TRemoteSession& remote, int32_t handle);

// ---- Cursors ----
// Request 14: the server's handle of a new cursor on the database.
int32_t RemoteCreateCursor(TRemoteSession& remote, int32_t directory_handle);
// Request 18; any failure is ignored.
void RemoteFreeCursor(TRemoteSession& remote, int32_t cursor_handle) noexcept;

// The table's counters that every cursor state carries. LastUpdate is the stored date-time as
// the server sent it; the table converts it.
struct TRemoteTableCounters {
  int32_t PhysicalRecordCount = 0;
  int32_t LastRecordId = 0;
  double LastUpdate = 0;
  int32_t LiveRecordCount = 0;
};

// The cursor state a reply ends with.
struct TRemoteCursorState {
  int32_t SequenceNumber = 0;
  int32_t RecordNumber = 0;
  int32_t RecordCount = 0;
  TRemoteTableCounters Counters;
  std::vector<uint8_t> Key;
  bool Bof = false;
  bool Eof = false;
};

// The position most cursor requests carry so that the server can restore it: the current key
// (of the current key size), BOF and EOF.
struct TRemoteCursorPosition {
  std::vector<uint8_t> Key;
  bool Bof = false;
  bool Eof = false;
};

void AddCursorPosition(TRequestBuilder& request, const TRemoteCursorPosition& position);
// Requires key_size <= 522.
TRemoteCursorState ReadCursorState(TReplyReader& reader, size_t key_size);

// A private copy of a reply, read item by item.
class TBufferedReply {
 public:
  // Copies the reply; reading starts at its first item. The buffer only grows.
  void Assign(const TReplyFrame& reply);
  void Clear();
  TReplyReader& Reader() { return reader_; }
  size_t ReadItem(void* destination, size_t capacity) {
    return reader_.ReadItem(destination, capacity);
  }
  void SkipItem() { reader_.SkipItem(); }
  size_t BytesLeft() const { return reader_.BytesLeft(); }
  uint16_t ErrorCode() const { return frame_.ErrorCode(); }

 private:
  TReplyFrame frame_;
  TReplyReader reader_;
};

// Remote next and prior with read-ahead. A next (prior) request asks for the read-ahead count of
// entries (status, cursor state, record); the reply is kept and the following next (prior) moves
// are served from it, until it is used up, an entry reports a status other than 0, or another
// request moves the cursor (NoteRequest).
class TRemoteReadAhead {
 public:
  // `key_size` at most 522. The session must outlive this object.
  TRemoteReadAhead(TRemoteSession& remote, int32_t cursor_handle, size_t key_size,
                   size_t record_size);

  // The cursor's handle, its current key size (at most 522) and record size change with opens and
  // index changes.
  void SetCursor(int32_t cursor_handle, size_t key_size, size_t record_size);
  // At least 1; 1 after creation.
  void SetReadAheadCount(uint32_t count) { read_ahead_count_ = count == 0 ? 1 : count; }
  uint32_t ReadAheadCount() const { return read_ahead_count_; }
  // Remembers a request sent for this cursor when it can move the cursor.
  void NoteRequest(int16_t code);
  int16_t GetLastMoveRequestCode() const { return last_move_; }
  TBufferedReply& Buffered() { return buffered_; }
  // Served callbacks while a request is pending (none when null).
  void SetCallbackHandlers(const TRemoteCallbackHandlers* handlers) { handlers_ = handlers; }

  // Moves to the next (prior) record. `record` (record size bytes, or null) receives the record,
  // zeroed when the status is not 0; `state` the cursor state. Returns the status: 0, MARL_EOF
  // (MARL_BOF) or another navigation status.
  uint16_t GetNextRecord(const TRemoteCursorPosition& position, uint8_t* record,
                         TRemoteCursorState& state);
  uint16_t GetPriorRecord(const TRemoteCursorPosition& position, uint8_t* record,
                          TRemoteCursorState& state);

 private:
  uint16_t Move(int16_t code, const TRemoteCursorPosition& position, uint8_t* record,
                TRemoteCursorState& state);
  uint16_t ServeEntry(uint8_t* record, TRemoteCursorState& state);

  TRemoteSession* remote_;
  int32_t handle_;
  size_t key_size_;
  size_t record_size_;
  uint32_t read_ahead_count_ = 1;
  int16_t last_move_ = -1;
  TBufferedReply buffered_;
  const TRemoteCallbackHandlers* handlers_ = nullptr;
};

// ---- SQL statements ----
// What the server says of a prepared statement (request 77, callback 13).
// Kind, LiveResult, ResultIsSourceCursor and SelectsAll: TRemoteStatementState (remote_session.h).

// One statement parameter as the query component passes it: its 768-byte descriptor, the flag
// byte and the value bytes (value size), and for a BLOB parameter its bytes.
struct TRemoteStatementParam {
  std::vector<uint8_t> Descriptor;  // 768 bytes
  bool HasValue = false;
  std::vector<uint8_t> Value;  // the descriptor's value size
  bool IsBlob = false;
  std::vector<uint8_t> Blob;
};

// Request 76: the server's handle of a new statement on the database.
int32_t RemoteCreateStatement(TRemoteSession& remote, int32_t directory_handle);
// Request 77. The reply's SelectsAll item is read from servers of version 30600 on.
TRemoteStatementState RemotePrepareStatement(TRemoteSession& remote, int32_t statement_handle,
                                             std::string_view text, bool request_live,
                                             int32_t max_row_count,
                                             const TRemoteCallbackHandlers* handlers);
// Request 78.
void RemoteSetStatementParams(TRemoteSession& remote, int32_t statement_handle,
                              const std::vector<TRemoteStatementParam>& params,
                              const TRemoteCallbackHandlers* handlers);
// Request 79 (the parameters travel with it from servers of version 30900 on, before that
// request 78 is sent first, also without parameters). ExecutionTime and RowsAffected; the reply
// is left readable behind them (the result cursor's state follows for a SELECT).
struct TRemoteExecution {
  double ExecutionTime = 0;
  int32_t RowsAffected = 0;
};
TRemoteExecution RemoteExecuteStatement(TRemoteSession& remote, int32_t statement_handle,
                                        const std::vector<TRemoteStatementParam>& params,
                                        bool progress_assigned,
                                        const TRemoteCallbackHandlers* handlers);
// Request 80; any failure is ignored.
void RemoteFreeStatement(TRemoteSession& remote, int32_t statement_handle) noexcept;

// The parameter items shared by requests 78 and 79.
void AddStatementParams(TRequestBuilder& request, const std::vector<TRemoteStatementParam>& params);

}  // namespace dorvik::marl
