/*
 * Turns database, transaction, cursor and SQL statement operations into request and reply
 * exchanges on a TRemoteSession. An operation fills the session's request builder through Begin,
 * lets Run send it and raise the server's error, and then reads the reply's items in their fixed
 * order. Handles returned by the open and create calls go back to the server with later requests.
 * TRemoteReadAhead keeps a private copy of a reply holding several record moves, so that further
 * moves in the same direction are answered from memory until the copy runs out or the cursor is
 * moved in another way.
 */
#include "engine/remote/remote_requests.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/base/errors.h"

namespace dorvik::marl {

namespace {

constexpr size_t kNameMax = 255;

// Starts a request of `code` on a connected session.
TRequestBuilder& Begin(TRemoteSession& remote, int16_t code) {
  // The builder returned below is the session's own, so a second Begin discards whatever the first
  // one had collected. Finish one request before starting another.
  remote.EnsureConnected();
  remote.SetRequestCode(code);
  remote.ClearRequest();
  return remote.Request();
}

// Returns only when the reply's error code is 0, since CheckReplyError raises otherwise. Callers
// can therefore read the result items from Reply() straight away.
void Run(TRemoteSession& remote, const TRemoteCallbackHandlers* handlers = nullptr) {
  remote.FinishRequest();
  remote.SendAndReceive(handlers);
  remote.CheckReplyError();
}

void RunWithHandle(TRemoteSession& remote, int16_t code, int32_t handle) {
  Begin(remote, code).AddInt32(handle);
  Run(remote);
}

}  // namespace

// With 20 bytes left in the reply, at most 20 / 4 = 5 names are believed; a count of 6 raises
// before the reserve below can ask for memory.
std::vector<std::string> ReadNameList(TReplyReader& reader) {
  const int32_t count = reader.ReadInt32();
  // Each name takes at least its 4-byte length: a larger count cannot be true.
  if (count < 0 || static_cast<size_t>(count) > reader.BytesLeft() / 4) {
    RaiseEngineError(MARL_UNCOMPRESS, {}, {}, {}, {}, {}, {}, {});
  }
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) names.push_back(reader.ReadText(kNameMax));
  return names;
}

std::vector<std::string> RemoteGetDatabaseNames(TRemoteSession& remote) {
  Begin(remote, REQUEST_GETDBNAMES);
  Run(remote);
  return ReadNameList(remote.Reply());
}

int32_t RemoteOpenDataDirectory(TRemoteSession& remote, std::string_view database_name) {
  Begin(remote, REQUEST_OPENDATADIR).AddText(database_name);
  Run(remote);
  return remote.Reply().ReadInt32();
}

// Goes through the whole request cycle, so on a dropped connection it first tries to reconnect; a
// failure of that attempt is swallowed as well.
void RemoteCloseDataDirectory(TRemoteSession& remote, int32_t handle) noexcept {
  try {
    RunWithHandle(remote, REQUEST_CLOSEDATADIR, handle);
  } catch (...) {
    // Closing is best effort: the server drops the database with the session in any case.
  }
}

std::vector<std::string> RemoteGetTableNames(TRemoteSession& remote, int32_t handle) {
  RunWithHandle(remote, REQUEST_GETTABLENAMES, handle);
  return ReadNameList(remote.Reply());
}

bool RemoteTableExists(TRemoteSession& remote, int32_t handle, std::string_view name,
                       bool in_memory) {
  TRequestBuilder& request = Begin(remote, REQUEST_TABLEEXISTS);
  request.AddInt32(handle);
  request.AddText(name);
  request.AddBool(in_memory);
  Run(remote);
  return remote.Reply().ReadBool();
}

void RemoteStartTransaction(TRemoteSession& remote, int32_t handle) {
  RunWithHandle(remote, REQUEST_STARTTXN, handle);
}

// The items are told apart by position alone: handle, end, flush. Swapping the two flags would
// still compile.
void RemoteCommit(TRemoteSession& remote, int32_t handle, bool end, bool flush) {
  TRequestBuilder& request = Begin(remote, REQUEST_COMMITTXN);
  request.AddInt32(handle);
  request.AddBool(end);
  request.AddBool(flush);
  Run(remote);
}

void RemoteRollback(TRemoteSession& remote, int32_t handle) {
  RunWithHandle(remote, REQUEST_ROLLBACKTXN, handle);
}

int32_t RemoteCreateCursor(TRemoteSession& remote, int32_t directory_handle) {
  RunWithHandle(remote, REQUEST_CREATECURSOR, directory_handle);
  return remote.Reply().ReadInt32();
}

void RemoteFreeCursor(TRemoteSession& remote, int32_t cursor_handle) noexcept {
  try {
    RunWithHandle(remote, REQUEST_FREECURSOR, cursor_handle);
  } catch (...) {
    // Freeing is best effort: the server frees the cursor with the session in any case.
  }
}

// The key travels as one item with its own length, followed by BOF and EOF, the same order in
// which ReadCursorState finds them at the end of a state.
void AddCursorPosition(TRequestBuilder& request, const TRemoteCursorPosition& position) {
  request.AddItem(position.Key.data(), position.Key.size());
  request.AddBool(position.Bof);
  request.AddBool(position.Eof);
}

// The reads follow the order of the items in the reply, so they cannot be regrouped to match the
// struct or skipped when a value is not needed: the next entry of a read-ahead reply starts right
// behind EOF.
TRemoteCursorState ReadCursorState(TReplyReader& reader, size_t key_size) {
  assert(key_size <= kRemoteMaxKeySize);
  TRemoteCursorState state;
  state.SequenceNumber = reader.ReadInt32();
  state.RecordNumber = reader.ReadInt32();
  state.RecordCount = reader.ReadInt32();
  state.Counters.PhysicalRecordCount = reader.ReadInt32();
  state.Counters.LastRecordId = reader.ReadInt32();
  state.Counters.LastUpdate = reader.ReadDouble();
  state.Counters.LiveRecordCount = reader.ReadInt32();
  // The assert above vanishes in builds with NDEBUG; the minimum keeps the limit on the key's
  // length there too.
  state.Key = reader.ReadBytes(std::min(key_size, kRemoteMaxKeySize));
  state.Bof = reader.ReadBool();
  state.Eof = reader.ReadBool();
  return state;
}

// The reader is taken from the copy and not from the session's frame, so later requests, which
// replace the session's reply, do not disturb the reading.
void TBufferedReply::Assign(const TReplyFrame& reply) {
  frame_.CopyFrom(reply);
  reader_ = frame_.Reader();
}

// Resets only the reader, which then has no bytes left; that is what Move takes as "nothing
// buffered". The frame stays, and with it the value ErrorCode() returns.
void TBufferedReply::Clear() { reader_ = TReplyReader(); }

TRemoteReadAhead::TRemoteReadAhead(TRemoteSession& remote, int32_t cursor_handle, size_t key_size,
                                   size_t record_size)
    : remote_(&remote), handle_(cursor_handle), key_size_(key_size), record_size_(record_size) {
  assert(key_size <= kRemoteMaxKeySize);
}

// Entries fetched earlier belong to the old cursor and were laid out for its key and record sizes,
// so they are dropped. last_move_ can stay, because Move also asks for bytes left.
void TRemoteReadAhead::SetCursor(int32_t cursor_handle, size_t key_size, size_t record_size) {
  assert(key_size <= kRemoteMaxKeySize);
  handle_ = cursor_handle;
  key_size_ = key_size;
  record_size_ = record_size;
  buffered_.Clear();
}

// A noted code other than the buffered direction is enough to retire the kept entries: the
// comparison in Move then fails and the next move fetches anew.
void TRemoteReadAhead::NoteRequest(int16_t code) {
  if (RequestCanMoveCursor(code)) last_move_ = code;
}

uint16_t TRemoteReadAhead::GetNextRecord(const TRemoteCursorPosition& position, uint8_t* record,
                                         TRemoteCursorState& state) {
  return Move(REQUEST_GETNEXTRECORD, position, record, state);
}

uint16_t TRemoteReadAhead::GetPriorRecord(const TRemoteCursorPosition& position, uint8_t* record,
                                          TRemoteCursorState& state) {
  return Move(REQUEST_GETPRIORRECORD, position, record, state);
}

// Serves from the kept reply or fetches a new one. With a read-ahead count of 3 and three entries
// returned, the first next sends a request and serves entry 1, the following two serve entries 2
// and 3 without traffic, and the fourth sends again. `position` is used only when a request is
// sent.
uint16_t TRemoteReadAhead::Move(int16_t code, const TRemoteCursorPosition& position,
                                uint8_t* record, TRemoteCursorState& state) {
  if (last_move_ == code && buffered_.BytesLeft() > 0) return ServeEntry(record, state);
  TRequestBuilder& request = Begin(*remote_, code);
  request.AddInt32(handle_);
  AddCursorPosition(request, position);
  request.AddInt32(static_cast<int32_t>(read_ahead_count_));
  // Must happen before Run. NoteRequest sets last_move_ to the new direction, so if Run raised
  // with old entries still buffered, the next call would serve entries of the other direction.
  buffered_.Clear();
  NoteRequest(code);
  Run(*remote_, handlers_);
  buffered_.Assign(remote_->LastReply());
  return ServeEntry(record, state);
}

uint16_t TRemoteReadAhead::ServeEntry(uint8_t* record, TRemoteCursorState& state) {
  TReplyReader& reader = buffered_.Reader();
  // An item that fails to read leaves the reader in the middle of an entry, so the catch drops the
  // rest instead of letting the next move start there.
  try {
    const uint16_t status = static_cast<uint16_t>(reader.ReadInt16());
    state = ReadCursorState(reader, key_size_);
    size_t length = 0;
    if (record != nullptr) {
      length = reader.ReadItem(record, record_size_);
    } else {
      // Without a destination the item is still consumed, so that the reader stands at the next
      // entry.
      reader.SkipItem();
    }
    if (record != nullptr) {
      // Decides how much of the record survives the memset. For a record size of 100 and an item
      // of 60 bytes, status 0 keeps the 60 and zeroes the last 40; any other status zeroes all
      // 100.
      if (status != 0) length = 0;
      std::memset(record + length, 0, record_size_ - length);
    }
    // Past an end the rest of the kept reply no longer follows from the cursor's position.
    if (status != 0) buffered_.Clear();
    return status;
  } catch (...) {
    buffered_.Clear();
    throw;
  }
}

// ---- SQL statements ----

namespace {

// Has to agree with the constant of the same name in remote_session.cpp, where callback 13 carries
// the same items as the prepare reply.
constexpr int64_t kSelectsAllVersion = 30600;
constexpr int64_t kParamsWithExecuteVersion = 30900;
constexpr size_t kParamDescriptorSize = 768;

}  // namespace

int32_t RemoteCreateStatement(TRemoteSession& remote, int32_t directory_handle) {
  RunWithHandle(remote, REQUEST_CREATESTMT, directory_handle);
  return remote.Reply().ReadInt32();
}

TRemoteStatementState RemotePrepareStatement(TRemoteSession& remote, int32_t statement_handle,
                                             std::string_view text, bool request_live,
                                             int32_t max_row_count,
                                             const TRemoteCallbackHandlers* handlers) {
  TRequestBuilder& request = Begin(remote, REQUEST_PREPARESTMT);
  request.AddInt32(statement_handle);
  request.AddInt32(static_cast<int32_t>(text.size()));
  request.AddText(text);
  request.AddBool(request_live);
  request.AddInt32(max_row_count);
  Run(remote, handlers);
  TReplyReader& reader = remote.Reply();
  TRemoteStatementState state;
  state.Kind = reader.ReadByte();
  state.LiveResult = reader.ReadBool();
  state.ResultIsSourceCursor = reader.ReadBool();
  // For an older server the item is not read and SelectsAll keeps its default.
  if (remote.Session().ServerVersion() >= kSelectsAllVersion) state.SelectsAll = reader.ReadBool();
  return state;
}

// Writes the count, then all descriptors, then the values, each BLOB right behind its value. Two
// parameters of which the second is a BLOB give: 2, descriptor 1, descriptor 2, value 1, value 2,
// blob 2. Merging the loops would change this order.
void AddStatementParams(TRequestBuilder& request,
                        const std::vector<TRemoteStatementParam>& params) {
  request.AddInt16(static_cast<int16_t>(params.size()));
  for (const TRemoteStatementParam& param : params) {
    std::vector<uint8_t> descriptor = param.Descriptor;
    // Every descriptor goes out at exactly this size: a shorter one is padded with zeros, a longer
    // one cut.
    descriptor.resize(kParamDescriptorSize, 0);
    request.AddItem(descriptor.data(), descriptor.size());
  }
  for (const TRemoteStatementParam& param : params) {
    // The flag and the value form one item: a 4-byte value that is set becomes 5 bytes starting
    // with 1, an unset parameter with no value bytes the single byte 0.
    std::vector<uint8_t> value(param.Value.size() + 1, 0);
    value[0] = param.HasValue ? 1 : 0;
    std::copy(param.Value.begin(), param.Value.end(), value.begin() + 1);
    request.AddItem(value.data(), value.size());
    if (param.IsBlob) request.AddItem(param.Blob.data(), param.Blob.size());
  }
}

void RemoteSetStatementParams(TRemoteSession& remote, int32_t statement_handle,
                              const std::vector<TRemoteStatementParam>& params,
                              const TRemoteCallbackHandlers* handlers) {
  TRequestBuilder& request = Begin(remote, REQUEST_SETSTMTPARAMS);
  request.AddInt32(statement_handle);
  AddStatementParams(request, params);
  Run(remote, handlers);
}

TRemoteExecution RemoteExecuteStatement(TRemoteSession& remote, int32_t statement_handle,
                                        const std::vector<TRemoteStatementParam>& params,
                                        bool progress_assigned,
                                        const TRemoteCallbackHandlers* handlers) {
  const bool params_along = remote.Session().ServerVersion() >= kParamsWithExecuteVersion;
  // Must come before Begin below: it is a complete request of its own and uses the same builder,
  // so it would wipe a half-built execute request.
  if (!params_along) RemoteSetStatementParams(remote, statement_handle, params, handlers);
  TRequestBuilder& request = Begin(remote, REQUEST_EXECUTESTMT);
  request.AddInt32(statement_handle);
  if (params_along) AddStatementParams(request, params);
  request.AddBool(progress_assigned);
  Run(remote, handlers);
  TRemoteExecution result;
  // Both reads advance the session's reader, the time first. It then stands behind them for the
  // caller to read on, until the next reply is received.
  result.ExecutionTime = remote.Reply().ReadDouble();
  result.RowsAffected = remote.Reply().ReadInt32();
  return result;
}

void RemoteFreeStatement(TRemoteSession& remote, int32_t statement_handle) noexcept {
  try {
    RunWithHandle(remote, REQUEST_FREESTMT, statement_handle);
  } catch (...) {
    // Freeing is best effort: the server frees the statement with the session in any case.
  }
}

}  // namespace dorvik::marl
