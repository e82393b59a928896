// The remote forms of the cursor's operations: each is one request to the database server, built
// after the cursor's handle (and, for most, its position), whose reply ends with the cursor state
// that the cursor takes over. Remote next and prior are served from a kept reply that holds the
// records fetched ahead.

#include "engine/remote/remote_cursor.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/expr/expr_tree.h"
#include "engine/remote/remote_requests.h"
#include "engine/remote/remote_session.h"
#include "engine/remote/remote_table.h"
#include "engine/storage/cursors/cursor_nav_state.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/cursors/filter_list.h"
#include "engine/storage/formats/field_key.h"
#include "engine/storage/formats/text_index_words.h"
#include "engine/storage/maintenance/table_restructure.h"
#include "engine/storage/tables/database_directory.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

// Requests and replies are read item by item in a fixed order, with nothing that names an item.
// Each of these versions therefore decides whether an item is sent or expected at all, or which
// form of a request is used. A server at 30700 is not sent the force-rebuild flag of a repair,
// while one at 30800 is; sending it to the older one would shift what that server reads.
constexpr int64_t kTextParamsVersion = 30400;
constexpr int64_t kExpressionStreamVersion = 30400;
// Together with the next constant this splits servers into three groups for RemoteOpen: below
// 30500 the table's state always comes with an open, from 30500 to 30599 it depends on the table's
// open count, and from 30600 on the cursor count and two cursor flags decide.
constexpr int64_t kOpenStateAlwaysBefore = 30500;
constexpr int64_t kOpenStateByCursorCount = 30600;
constexpr int64_t kReadOnlyStateVersion = 30800;
constexpr int64_t kForceRebuildVersion = 30800;
constexpr int64_t kComputedExpressionVersion = 30800;
constexpr int64_t kCancelRecordVersion = 30900;
constexpr int64_t kCountKeysVersion = 31100;
constexpr int64_t kClientBlobsVersion = 31100;
// Bounds a field count taken from a reply before a vector is sized by it. The count is read as 16
// bits in RemoteReadFieldDefs, so a broken reply could otherwise ask for up to 65535 descriptors.
constexpr size_t kMaxFields = 1024;

constexpr size_t kBlobHeaderBytes = 512;

// Raised wherever a reply arrives whole but its contents break a rule. Being noreturn, it lets
// callers go straight on to use the value they have just tested.
[[noreturn]] void RaiseBrokenReply() {
  RaiseEngineError(MARL_UNCOMPRESS, {}, {}, {}, {}, {}, {}, {});
}

// Every field a peer describes must lie inside the record it describes: behind the record's
// header, its not-null byte and value (a BLOB's handle at least) before `record_size`. GetField
// and PutField trust these offsets, so a layout that does not fit is a broken reply.
size_t FieldEnd(const TFieldDesc& field) {
  // OpenBlob and FreeBlob read and write a 32-bit value in a BLOB's slot whatever size its
  // descriptor gives, so at least four bytes are counted for it.
  const size_t value_size = field.Type() == field_type::kBlob
                                ? std::max<size_t>(field.PhysicalSize(), 4)
                                : size_t{field.PhysicalSize()};
  // The 1 is the not-null byte ahead of the value. A 4-byte field at offset 9 ends at 9 + 1 + 4 =
  // 14, which is also the smallest record size that can hold it.
  return size_t{field.Offset()} + 1 + value_size;
}

void CheckFieldLayout(const std::vector<TFieldDesc>& fields, size_t record_size) {
  // Tested apart from the fields because a description without fields would pass the loop with any
  // size, while BuildKey still reads numbers out of the record's header.
  if (record_size < size_t{data_format::kRecFirstField}) RaiseBrokenReply();
  for (const TFieldDesc& field : fields) {
    // The end is exclusive, so a field may finish exactly at `record_size`: with an end of 14, a
    // record of 14 bytes passes and one of 13 is refused.
    if (field.Offset() < data_format::kRecFirstField || FieldEnd(field) > record_size) {
      RaiseBrokenReply();
    }
  }
}

// Reads an item that must have exactly `size` bytes.
void ReadExactItem(TReplyReader& reader, void* destination, size_t size) {
  if (reader.ReadItem(destination, size) != size) RaiseBrokenReply();
}

// The server's index header becomes the table's header copy: the descriptors every cursor of
// the table builds its keys from, the secondary count and the no-primary-key flag. A remote
// table's index file is never written, so the copy stays this client's.
void LoadRemoteIndexHeader(TIndexFile& index, const uint8_t* header) {
  // The count is tested before anything is stored, so a refused header leaves the table's copy as
  // it was.
  if (header[kIdxHdrIndexCount] > kMaxSecondaryIndexes) RaiseBrokenReply();
  // All slots are loaded, not just as many as the count says, so descriptors left from an earlier
  // load do not survive in the unused ones.
  for (int slot = 0; slot < kIndexSlots; ++slot) {
    index.SetDescriptor(
        slot, TIndexDescriptor::Decode(header + kIdxHdrDescriptors + slot * kDescriptorSize));
  }
  index.SetIndexCount(header[kIdxHdrIndexCount]);
  index.SetNoPrimaryKey(header[kIdxHdrNoPrimaryKey] != 0);
}

// After the server added or deleted an index the secondary descriptors here are stale; they are
// dropped, so that a key is refused (MARL_INVALIDKEY) rather than built for the wrong index.
void ForgetRemoteSecondaryIndexes(TIndexFile& index) {
  // Starts at 1 because slot 0 holds the primary index, which stays valid. Once a secondary
  // descriptor is empty, KnownKeySize falls back to the length of the last key the server sent.
  for (int slot = 1; slot <= kMaxSecondaryIndexes; ++slot) index.SetDescriptor(slot, {});
}

// The count goes ahead as 16 bits, then each descriptor as its raw bytes, the same form in which
// RemoteOpen and RemoteReadFieldDefs read descriptors from a reply.
void AddFieldDescs(TRequestBuilder& request, const std::vector<TFieldDesc>& fields) {
  request.AddInt16(static_cast<int16_t>(fields.size()));
  for (const TFieldDesc& field : fields) request.AddItem(field.bytes.data(), field.bytes.size());
}

// The buffer starts zeroed and is sent at its full fixed size, so bytes that Encode might leave
// untouched go out as zeros and not as stack contents.
void AddIndexDesc(TRequestBuilder& request, const TIndexDescriptor& descriptor) {
  uint8_t bytes[kDescriptorSize] = {};
  descriptor.Encode(bytes);
  request.AddItem(bytes, sizeof(bytes));
}

// The text-index parameters as creates and restructures send them: a stop-word count (-1 for
// none given), the words, the space and the include characters as texts of their members.
void AddTextIndexParams(TRequestBuilder& request, const TCreateTableParams& params) {
  // A null list and an empty one are different messages: null sends -1, an empty list sends 0, and
  // a list of two words sends 2 followed by the two texts.
  if (params.StopWords == nullptr) {
    request.AddInt32(-1);
  } else {
    request.AddInt32(static_cast<int32_t>(params.StopWords->size()));
    for (const std::string& word : *params.StopWords) request.AddText(word);
  }
  request.AddText(CharSetToStr(params.SpaceChars));
  request.AddText(CharSetToStr(params.IncludeChars));
}

// The structure items that a create and a restructure share, from the language on.
void AddStructure(TRequestBuilder& request, const TCreateTableParams& params,
                  int64_t server_version) {
  // The order of these items is the protocol shared by CreateTable and RestructureTable. A change
  // here changes both requests, and each adds its own options after this part.
  request.AddInt16(static_cast<int16_t>(params.LanguageId));
  request.AddInt16(static_cast<int16_t>(params.SortId));
  request.AddInt16(params.UserMajorVersion);
  request.AddInt16(params.UserMinorVersion);
  request.AddBool(params.Encrypted);
  request.AddText(params.Password);
  request.AddText(params.Description);
  request.AddInt16(static_cast<int16_t>(params.BlobBlockSize));
  AddFieldDescs(request, params.Fields);
  // The byte leaves out the first descriptor, but the loop below sends it too: three entries send
  // 2 and then three descriptors. The test for an empty list keeps size() - 1 from wrapping round
  // to a huge number. Both callers refuse lists longer than kMaxSecondaryIndexes + 1 beforehand.
  const size_t secondaries = params.Indexes.empty() ? 0 : params.Indexes.size() - 1;
  request.AddByte(static_cast<uint8_t>(secondaries));
  for (const TIndexDescriptor& index : params.Indexes) AddIndexDesc(request, index);
  // An older server does not expect the text index at all, so for it the structure ends with the
  // index descriptors.
  if (server_version >= kTextParamsVersion) {
    AddIndexDesc(request, params.TextIndex);
    AddTextIndexParams(request, params);
  }
}

}  // namespace

// What a cursor needs only because its table is on a server: the server's handle, the last state
// received, the read-ahead and the pairings of local filters and BLOBs with the server's. Remote()
// makes it on first use, and it goes with the cursor, which frees the server's side.
struct TRemoteCursor::TRemoteState {
  // The read-ahead starts with handle 0 and record size 0, since neither is known yet. RemoteOpen
  // gives it the real values through SetCursor before records are stepped through.
  TRemoteState(TDataSession& owner, TRemoteSession& client)
      : session(&owner), read_ahead(client, 0, kRemoteMaxKeySize, 0) {}
  ~TRemoteState() {
    // The server frees the cursor with the session; a cursor outliving the connection sends
    // nothing (a free must not open a new connection).
    TRemoteSession* client = RemoteClientIfAny(*session);
    if (handle != 0 && free_on_destroy && client != nullptr && session->IsConnected()) {
      RemoteFreeCursor(*client, handle);
    }
  }
  TRemoteState(const TRemoteState&) = delete;
  TRemoteState& operator=(const TRemoteState&) = delete;

  // Ties a callback filter to the server's handle, by which RemoteDropFilter finds it again, and
  // keeps the dataset pointer that is handed back to the callback with each record.
  struct TCallbackFilter {
    int32_t handle = 0;
    void* dataset = nullptr;
    TFilterCallback callback;
  };

  TDataSession* session;
  int32_t handle = 0;
  // Set to `!internal_` wherever a handle is obtained: an internal cursor belongs to a statement's
  // result, so destroying this object must not free it on the server.
  bool free_on_destroy = true;
  // The last state received. Its Key is what AddRemotePosition sends, so it must keep step with
  // `bof_` and `eof_`; a key from one place with flags from another would send the server to the
  // wrong record.
  TRemoteCursorState state;
  int32_t record_count = 0;
  TRemoteReadAhead read_ahead;
  TRemoteCallbackHandlers handlers;
  std::vector<TCallbackFilter> callback_filters;
  // The number of the record this cursor marked as locked in GetCurrentRecord, or 0 for none. It
  // is kept apart from `record_number_` because the cursor may move on before the lock is let go.
  int32_t locked_record = 0;
  // Open BLOBs held here (servers from 31100 on): this cursor's handle and the server's.
  struct TBlobHandle {
    // A positive number here; the open BLOB's slot in the record carries its negative. Handle 3 is
    // stored as -3, which tells an open BLOB from a block number.
    int32_t local = 0;
    // Stays 0 for a BLOB opened without asking the server. FreeBlob then sends nothing for it.
    int32_t server = 0;
  };
  std::vector<TBlobHandle> blob_handles;
};

// The deletion is compiled here, where TRemoteState is a complete type, so code that sees only the
// class declaration can still own a pointer to it.
void TRemoteCursor::TRemoteStateDeleter::operator()(TRemoteState* state) const { delete state; }

// Created on first use, so a cursor that is never used remotely needs no client. The handlers
// capture `this` and live in an object the cursor owns, so they cannot outlast it. Methods that
// only look, such as RemoteHandle, test `remote_` themselves so that a question does not create
// the state.
TRemoteCursor::TRemoteState& TRemoteCursor::Remote() {
  if (remote_) return *remote_;
  TDataSession& session = directory_->Session();
  remote_.reset(new TRemoteState(session, RemoteClient(session)));
  TRemoteCallbackHandlers& h = remote_->handlers;
  h.Password = [this] { return DoPassword(); };
  // The server asks this in the middle of another request, once for a record it is testing. With
  // no callback filter to ask, the answer is false.
  h.Filter = [this](const uint8_t* record, size_t, int32_t value) {
    const auto& filters = remote_->callback_filters;
    if (filters.empty() || !filters.front().callback) return false;
    return filters.front().callback(filters.front().dataset, this, record, value);
  };
  h.UpgradeMessage = [this](const std::string& text, int32_t number) {
    DoUpgradeMessage(text, number);
  };
  h.UpgradeStep = [this](const std::string& text) { DoUpgradeStep(text); };
  h.Progress = [this](int percent) { DoProgress(percent); };
  h.DataLost = [this](int cause, const std::string& context, bool& stop_asking, bool& go_on) {
    DoDataLost(cause, context, stop_asking, go_on);
  };
  h.SteppedProgress = [this](const std::string& step, int percent) {
    DoSteppedProgress(step, percent);
  };
  h.Log = [this](const std::string& line) { DoLog(line); };
  // The read-ahead sends its own requests without going through RunRemote, so it needs the
  // handlers too; otherwise a callback during a next or prior would find nobody to answer. It
  // keeps a pointer, which stays good because both sit in the same state object.
  remote_->read_ahead.SetCallbackHandlers(&remote_->handlers);
  return *remote_;
}

// Zero means that the server has no cursor for this object yet; BeginRemote creates one when it
// finds that value.
int32_t TRemoteCursor::RemoteHandle() const { return remote_ ? remote_->handle : 0; }

// Goes through Remote() and so creates the state when needed: a count set before the cursor is
// opened must not be lost.
void TRemoteCursor::SetReadAheadCount(uint32_t count) {
  Remote().read_ahead.SetReadAheadCount(count);
}

uint32_t TRemoteCursor::ReadAheadCount() const {
  // Without a state the answer is 1, one record at a time.
  return remote_ ? remote_->read_ahead.ReadAheadCount() : 1;
}

int16_t TRemoteCursor::GetLastMoveRequestCode() const {
  return remote_ ? remote_->read_ahead.GetLastMoveRequestCode() : -1;
}

int32_t TRemoteCursor::RemoteRecordCount() const { return remote_ ? remote_->record_count : 0; }

// ---- Plumbing ----

void TRemoteCursor::BeginRemote(int16_t code) {
  TRemoteState& r = Remote();
  TRemoteSession& client = RemoteClient(directory_->Session());
  // The server's cursor is made by the first request that needs it. This has to come before the
  // request is begun, because the handle is its first item. The handle survives Close, so a cursor
  // that is opened again uses the same one.
  if (r.handle == 0) {
    r.handle = RemoteCreateCursor(client, directory_->RemoteHandle());
    r.free_on_destroy = !internal_;
  }
  client.EnsureConnected();
  client.SetRequestCode(code);
  // The client's request buffer is shared by all that use the session, so what an earlier request
  // left in it has to go before the handle is written. Callers add their own items after this
  // method and then call RunRemote.
  client.ClearRequest();
  client.Request().AddInt32(r.handle);
  // Next and prior are sent by the read-ahead itself, past this method, so this call is how it
  // learns of the cursor's other requests.
  r.read_ahead.NoteRequest(code);
}

void TRemoteCursor::AddRemotePosition() {
  TRemoteCursorPosition position;
  // The cursor may have stepped through records of the kept reply without the server hearing of
  // it. The key and both end flags are therefore sent along, so that the server works from where
  // this cursor stands and not from where its own was left.
  position.Key = Remote().state.Key;
  position.Bof = bof_;
  position.Eof = eof_;
  AddCursorPosition(RemoteClient(directory_->Session()).Request(), position);
}

// Sends what BeginRemote and the caller have built and waits for the reply. The handlers go along
// because the server may ask for a password, a filter result or report progress before it answers.
// On return the reply stands at its first result item.
void TRemoteCursor::RunRemote() {
  TRemoteSession& client = RemoteClient(directory_->Session());
  client.FinishRequest();
  client.SendAndReceive(&Remote().handlers);
  // Comes before any item is read. When it raises, the caller never reaches TakeRemoteState, so
  // the cursor keeps its earlier position.
  client.CheckReplyError();
}

void TRemoteCursor::RemoteReadCursorState() { TakeRemoteState(); }

// The cursor state that ends a reply: the position, the record count and the table's counters.
void TRemoteCursor::TakeRemoteState() {
  TRemoteState& r = Remote();
  // Read as a whole before the cursor's own fields change, so a state that cannot be read leaves
  // no mixture of old and new. The key length is limited to kRemoteMaxKeySize.
  r.state = ReadCursorState(RemoteClient(directory_->Session()).Reply(), kRemoteMaxKeySize);
  sequence_number_ = r.state.SequenceNumber;
  record_number_ = r.state.RecordNumber;
  r.record_count = r.state.RecordCount;
  bof_ = r.state.Bof;
  eof_ = r.state.Eof;
  // These counters belong to the table and not to the cursor, so other cursors here on the same
  // table see them as well. Requests such as DeleteTable run without an open table, hence the
  // test.
  if (table_ != nullptr) {
    const TRemoteTableCounters& c = r.state.Counters;
    table_->Data().SetRemoteCounters(c.PhysicalRecordCount, c.LastRecordId, c.LastUpdate);
    table_->SetIndexRecordCount(c.LiveRecordCount);
  }
}

// ---- Opening, closing, cloning ----

void TRemoteCursor::RemoteOpen(bool no_request) {
  // `no_request` is for cursors that the server has already opened, as in Clone and
  // RemoteReadCursorInfo: then just this side is set up and the caller provides the position and
  // whatever else the reply would have brought. Opening an open cursor does nothing.
  if (open_) return;
  // Stands outside the try: when it fails there is nothing to undo, whereas a failure from here on
  // goes through Close, which gives the table back.
  OpenTableOfCursor();
  try {
    TRemoteState& r = Remote();
    read_only_ = read_only_asked_;
    no_lock_ = false;
    if (!no_request) {
      BeginRemote(REQUEST_OPENCURSOR);
      TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
      request.AddText(table_name_);
      request.AddBool(exclusive_);
      request.AddBool(read_only_asked_);
      request.AddBool(in_memory_);
      RunRemote();
      TReplyReader& reader = RemoteClient(directory_->Session()).Reply();
      const int64_t version = directory_->Session().ServerVersion();
      // Nothing in the reply says whether the table's state is in it, so this side must come to
      // the same answer as the server. A wrong answer would make the cursor state be read from the
      // middle of a header, or the other way round.
      bool with_table_state = false;
      if (version >= kOpenStateByCursorCount) {
        // For an ordinary cursor with both flags false, the state comes with the first cursor on
        // the table, and a second one uses what the first stored. When just one of the flags is
        // set, it comes whatever the count.
        with_table_state = natural_order_ != internal_ || table_->CursorCount() == 1;
      } else if (version < kOpenStateAlwaysBefore) {
        with_table_state = true;
      } else {
        // Reached for versions 30500 to 30599: 30550, for example, fails both tests above and gets
        // the state with the table's first opening.
        with_table_state = table_->OpenCount() == 1;
      }
      if (with_table_state) {
        if (version >= kReadOnlyStateVersion) {
          // Read in a statement of its own because C++ does not fix the order in which arguments
          // are evaluated; two ReadBool calls in one argument list could swap the flags.
          const bool table_read_only = reader.ReadBool();
          static_cast<TRemoteTable*>(table_)->SetServerReadOnly(table_read_only, reader.ReadBool());
        }
        TDataHeader header;
        ReadExactItem(reader, header.bytes.data(), header.bytes.size());
        // Has to come before the vector below is sized by this count.
        if (header.FieldCount() > kMaxFields) RaiseBrokenReply();
        std::vector<TFieldDesc> fields(header.FieldCount());
        for (TFieldDesc& field : fields) {
          ReadExactItem(reader, field.bytes.data(), field.bytes.size());
        }
        std::vector<uint8_t> index_header(kIndexHeaderSize);
        ReadExactItem(reader, index_header.data(), index_header.size());
        reader.ReadItem(index_header.data(), kBlobHeaderBytes);  // the BLOB header
        // The layout is checked before the table takes it, because other cursors of the table
        // would build their fields from it too.
        CheckFieldLayout(fields, header.RecordSize());
        table_->Data().LoadRemoteHeader(header, fields);
        LoadRemoteIndexHeader(table_->Index(), index_header.data());
      }
      // In this reply the state is not the last part: index, language, sort, field count and
      // record size follow it and have to be read after it.
      TakeRemoteState();
      index_number_ = reader.ReadByte();
      language_id_ = static_cast<uint16_t>(reader.ReadInt16());
      sort_id_ = static_cast<uint16_t>(reader.ReadInt16());
      const uint16_t field_count = static_cast<uint16_t>(reader.ReadInt16());
      // Sent as signed 16 bits and turned back here: a record size of 40000 arrives as -25536, and
      // the cast makes it 40000 again.
      const uint16_t record_size = static_cast<uint16_t>(reader.ReadInt16());
      GetLanguageCharMap(language_id_, sort_id_, char_map_);
      // Takes the fields from the table's copy, which an earlier cursor may have filled when this
      // reply carried no table state.
      LoadFieldDefs();
      // The cursor's fields are the table's; a count or size past them cannot be served.
      if (field_count > fields_.size()) RaiseBrokenReply();
      // The record size here is the cursor's own item in the reply, not the one in the table's
      // header, so the earlier check does not cover it.
      CheckFieldLayout(fields_, record_size);
      field_count_ = field_count;
      record_size_ = record_size;
    } else {
      LoadFieldDefs();
    }
    // The table keeps the server's word on its files for every cursor that opens it.
    TakeTableReadOnly();
    // Sized only now because `record_size_` is final at this point. A range or filter count from
    // an earlier opening is cleared as well, since the server starts the new opening without them.
    current_record_.assign(record_size_, 0);
    range_active_ = false;
    range_start_key_.assign(kMaxKeyFieldBytes, 0);
    range_end_key_.assign(kMaxKeyFieldBytes, 0);
    filtered_count_ = 0;
    visible_set_ = InNaturalOrder();
    // The read-ahead cuts its reply into records by this size, and the filter handler needs it for
    // the records it is shown. Code that changes `record_size_` afterwards has to pass it on
    // again, as RemoteReadFieldDefs and SetFieldOrigins do.
    r.read_ahead.SetCursor(r.handle, kRemoteMaxKeySize, record_size_);
    r.handlers.FilterRecordSize = record_size_;
  } catch (...) {
    try {
      Close(true);
    } catch (...) {
      // The open's own error is the one to report.
    }
    throw;
  }
}

void TRemoteCursor::Close(bool release) {
  // Makes a second call harmless, so the destructor and the failure path of RemoteOpen can call
  // Close without knowing how far things got.
  if (!open_) return;
  TRemoteState& r = Remote();
  // A cursor of a statement's result belongs to the statement; a lost connection has closed it.
  if (!internal_ && r.handle != 0 && directory_->Session().IsConnected()) {
    try {
      BeginRemote(REQUEST_CLOSECURSOR);
      RunRemote();
    } catch (...) {
      // Closing is best effort: the server closes the cursor with the session in any case.
    }
  }
  // From here on just this side is cleaned up, whether or not the server was reached. The BLOBs
  // are released with `local_only` set so that no further request goes out.
  r.callback_filters.clear();
  // The server frees its side of the open BLOBs with the cursor.
  RemoteFreeAllBlobs(true, true);
  filters_.reset();
  // Records fetched ahead belong to this opening; left in place, they could be served as next
  // records after the cursor is opened again.
  r.read_ahead.Buffered().Clear();
  // Has to happen while `table_` is still there, thus before CloseTableOfCursor below; otherwise
  // other cursors of this process would go on seeing the record as locked.
  if (r.locked_record != 0 && table_ != nullptr) {
    table_->SetCursorLock(r.locked_record, false);
    r.locked_record = 0;
  }
  r.state = TRemoteCursorState();
  r.record_count = 0;
  ForgetPosition();
  // A negative result carries an error code with its sign changed: -5 raises code 5. It is raised
  // last, when the cursor's own state has already been cleared.
  const int32_t status = CloseTableOfCursor(release);
  if (status < 0) Raise(static_cast<uint16_t>(-status));
}

TRemoteCursor::TRemoteCursor(TDataDirectory* directory) : TDataCursor(directory) {}

TRemoteCursor::~TRemoteCursor() {
  try {
    // Runs while the members still exist. The server's cursor itself is freed afterwards, when
    // `remote_` is destroyed.
    Close(true);
  } catch (...) {
    // Closing from a destructor cannot report; the server closes the cursor with the session.
  }
}

void TRemoteCursor::Open() { RemoteOpen(false); }

// Sequence numbers below 1 are reported as 0.
int32_t TRemoteCursor::GetRecordNumber() { return sequence_number_ > 0 ? sequence_number_ : 0; }

int32_t TRemoteCursor::GetRecordId() const { return record_number_; }

int32_t TRemoteCursor::GetRecordCount() { return RemoteRecordCount(); }

std::unique_ptr<TDataCursor> TRemoteCursor::Clone() {
  // A closed cursor has no position or server-side opening to copy, so the base class's copy is
  // enough and no request is sent.
  if (!open_) return TDataCursor::Clone();
  BeginRemote(REQUEST_CLONECURSOR);
  AddRemotePosition();
  RunRemote();
  // Taken out of the reply at once: the reply belongs to the session's client, and the next
  // request by anyone would replace it.
  const int32_t handle = RemoteClient(directory_->Session()).Reply().ReadInt32();
  auto clone = std::make_unique<TRemoteCursor>(directory_);
  // The clone owns the server's new cursor from here on, also when opening it fails.
  clone->Remote().handle = handle;
  // The clone follows the same ownership rule as this cursor: the server's copy of an internal
  // cursor is not freed by this object.
  clone->Remote().free_on_destroy = !internal_;
  CopyOpeningTo(*clone);
  // The server opened the clone as part of the request above, so just the local side is set up
  // here, with the opening options copied in the line before.
  clone->RemoteOpen(true);
  // RemoteOpen gave the clone the table's fields. This cursor's may differ, because
  // RemoteReadFieldDefs can have put a result's fields, with computed ones, in their place; so
  // fields, record size and buffer are copied over.
  clone->field_count_ = field_count_;
  clone->record_size_ = record_size_;
  clone->fields_ = fields_;
  clone->current_record_.assign(record_size_, 0);
  clone->index_number_ = index_number_;
  // With this key and the end flags below, the clone stands where this cursor stands and its first
  // move goes on from there. The read-ahead is set again because the record size may have changed
  // since RemoteOpen set it.
  clone->Remote().state = Remote().state;
  clone->Remote().read_ahead.SetCursor(handle, kRemoteMaxKeySize, record_size_);
  clone->sequence_number_ = sequence_number_;
  clone->record_number_ = record_number_;
  clone->bof_ = bof_;
  clone->eof_ = eof_;
  return clone;
}

void TRemoteCursor::Refresh() {
  BeginRemote(REQUEST_REFRESH);
  // The server looks up this position afresh and answers with the state that now holds for it,
  // including the record count and the table's counters.
  AddRemotePosition();
  RunRemote();
  TakeRemoteState();
}

// This side makes no test for changes of its own, so the call costs a request each time.
void TRemoteCursor::RefreshIfChanged() { Refresh(); }

void TRemoteCursor::SetSuppressAutoInc(bool value) {
  if (!open_) return TDataCursor::SetSuppressAutoInc(value);
  // Nothing is sent when the table has no such field or the value stays as it is. In the first
  // case the flag here stays unchanged as well.
  if (!has_auto_inc_ || suppress_auto_inc_ == value) return;
  BeginRemote(REQUEST_SUPPRESSAUTOINC);
  RemoteClient(directory_->Session()).Request().AddBool(value);
  RunRemote();
  // Set after the request has succeeded, so the flag never claims something that the server
  // refused.
  suppress_auto_inc_ = value;
}

void TRemoteCursor::LoadTextIndexParams() {
  if (!open_) return TDataCursor::LoadTextIndexParams();
  // The parameters are fetched once and kept. The list below is built anew on each attempt, so
  // words from a reply that failed halfway do not remain in it.
  if (text_params_loaded_) return;
  stop_words_ = TLanguageStringList(language_id_, sort_id_);
  // Switched on before words are added, so that each goes to its place by the language and sort
  // order given above.
  stop_words_.Sorted = true;
  // Such a server has no request for these parameters, so the defaults are used in place of an
  // answer.
  if (directory_->Session().ServerVersion() < kTextParamsVersion) {
    std::vector<std::string> words;
    InitTextIndexDefaults(words, space_chars_, include_chars_);
    for (const std::string& word : words) stop_words_.Add(word);
    text_params_loaded_ = true;
    return;
  }
  BeginRemote(REQUEST_TEXTINDEXPARAMS);
  RunRemote();
  TReplyReader& reader = RemoteClient(directory_->Session()).Reply();
  const int32_t count = reader.ReadInt32();
  // Each text takes at least four bytes in the reply, so the bytes left limit the count: with 40
  // bytes left, 11 words cannot be true and are refused before the loop starts.
  if (count < 0 || static_cast<size_t>(count) > reader.BytesLeft() / 4) RaiseBrokenReply();
  for (int32_t i = 0; i < count; ++i) stop_words_.Add(reader.ReadText(reader.BytesLeft()));
  // A set of byte characters has at most 256 members, so a longer text cannot be one.
  space_chars_ = StrToCharSet(reader.ReadText(256));
  include_chars_ = StrToCharSet(reader.ReadText(256));
  // Set last, so a reply that breaks off is asked for again at the next call.
  text_params_loaded_ = true;
}

// Takes over a cursor that the server has already made and described in the current reply. The
// items must be read in this order and before any other request, which would replace the reply.
// The handle is stored before opening, so BeginRemote does not create a second cursor.
void TRemoteCursor::RemoteReadCursorInfo() {
  TReplyReader& reader = RemoteClient(directory_->Session()).Reply();
  TRemoteState& r = Remote();
  r.handle = reader.ReadInt32();
  table_name_ = ExtractBaseName(reader.ReadText(), ".DAT");
  exclusive_ = reader.ReadBool();
  in_memory_ = reader.ReadBool();
  temporary_ = reader.ReadBool();
  internal_ = reader.ReadBool();
  natural_order_ = reader.ReadBool();
  r.free_on_destroy = !internal_;
  RemoteOpen(true);
}

void TRemoteCursor::RemoteReadFieldDefs(const TExpressionBytesHandler& expression) {
  TReplyReader& reader = RemoteClient(directory_->Session()).Reply();
  const uint16_t count = static_cast<uint16_t>(reader.ReadInt16());
  // Tested before the vector is made, for the same reason as in RemoteOpen.
  if (count > kMaxFields) RaiseBrokenReply();
  const bool with_expressions = directory_->Session().ServerVersion() >= kComputedExpressionVersion;
  std::vector<TFieldDesc> fields(count);
  for (TFieldDesc& field : fields) {
    ReadExactItem(reader, field.bytes.data(), field.bytes.size());
    // Older servers send descriptors alone. For newer ones the expression's length and bytes
    // follow a computed field's descriptor directly.
    if (with_expressions && field.Computed()) {
      const int32_t size = reader.ReadInt32();
      // The length is compared with what the reply still holds, so a wrong one cannot cause a
      // large allocation.
      if (size < 0 || static_cast<size_t>(size) > reader.BytesLeft()) RaiseBrokenReply();
      const std::vector<uint8_t> bytes = reader.ReadBytes(static_cast<size_t>(size));
      // The bytes have been read even when nobody wants them, because the next descriptor starts
      // behind them.
      if (expression) expression(field, bytes);
    }
  }
  // A result table the server made has no state of its own here: its record is the stored
  // fields' (each a not-null byte and its value behind the 9-byte record header).
  if (open_ && table_->Data().FieldCount() == 0) {
    std::vector<TFieldDesc> stored;
    size_t end = 9;
    for (const TFieldDesc& field : fields) {
      if (field.Computed()) continue;
      stored.push_back(field);
      // Takes the furthest end rather than the last, so the order of the fields does not matter.
      // With 4 bytes at offset 9 and 20 at offset 14 the ends are 14 and 35, which gives a record
      // size of 35. Computed fields are left out because they are not stored.
      end = std::max(end, FieldEnd(field));
    }
    // The header stores the size in 16 bits; a larger one would be cut short by the cast below.
    if (end > UINT16_MAX) RaiseBrokenReply();
    TDataHeader header;
    header.SetFieldCount(static_cast<uint16_t>(stored.size()));
    header.SetRecordSize(static_cast<uint16_t>(end));
    table_->Data().LoadRemoteHeader(header, stored);
  }
  SetFieldDefs(fields);
  // Checks the cursor's own fields and record size as they stand after SetFieldDefs, before the
  // read-ahead and the filter handler are given that size.
  CheckFieldLayout(fields_, record_size_);
  if (open_) {
    Remote().read_ahead.SetCursor(Remote().handle, kRemoteMaxKeySize, record_size_);
    Remote().handlers.FilterRecordSize = record_size_;
  }
}

void TRemoteCursor::SetFieldOrigins() {
  const std::string database = GetDatabaseName();
  // An open cursor starts from the table's stored record size, not from `record_size_`, which may
  // already include computed fields. Calling this again therefore puts them at the same offsets.
  int size = open_ ? table_->Data().RecordSize() : record_size_;
  has_computed_ = false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    TFieldDesc& desc = fields_[i];
    if (desc.Computed()) {
      // Computed fields go one after the other behind the stored record. With a stored size of 35,
      // a computed field of 8 bytes gets offset 35 and the next one offset 44, the extra byte
      // being its not-null byte.
      desc.SetOffset(static_cast<uint16_t>(size));
      size += desc.PhysicalSize() + 1;
      has_computed_ = true;
    }
    SetFieldOrigin(desc, table_name_ + "." + desc.Name());
    // Source numbers count from 1, as the field numbers passed to GetFieldDesc do.
    SetFieldSourceNumber(desc, static_cast<uint16_t>(i + 1));
    SetFieldDatabaseName(desc, database);
  }
  // The sum is kept as an int so that a record past 65535 bytes is noticed here, before
  // `record_size_` takes it as 16 bits.
  if (size > UINT16_MAX) RaiseBrokenReply();
  record_size_ = static_cast<uint16_t>(size);
  if (open_) {
    // The size may have grown by the computed fields, so the buffer, the read-ahead and the filter
    // handler all have to follow it.
    current_record_.assign(record_size_, 0);
    Remote().read_ahead.SetCursor(Remote().handle, kRemoteMaxKeySize, record_size_);
    Remote().handlers.FilterRecordSize = record_size_;
  }
}

// ---- Navigation ----

void TRemoteCursor::SetToBegin() {
  // No position is sent here or by SetToEnd, because the target does not depend on where the
  // cursor stands.
  BeginRemote(REQUEST_SETTOBEGIN);
  RunRemote();
  TakeRemoteState();
}

void TRemoteCursor::SetToEnd() {
  BeginRemote(REQUEST_SETTOEND);
  RunRemote();
  TakeRemoteState();
}

uint16_t TRemoteCursor::GetNextRecord(uint8_t* buffer) { return RemoteStep(true, buffer); }

uint16_t TRemoteCursor::GetPriorRecord(uint8_t* buffer) { return RemoteStep(false, buffer); }

// Next and prior come from the buffered reply when it holds them (the read-ahead asks the server
// otherwise); either way the cursor takes the state that came with the record.
uint16_t TRemoteCursor::RemoteStep(bool forward, uint8_t* buffer) {
  TRemoteState& r = Remote();
  // The key and flags of the record last taken, not of the last one fetched: the kept reply may
  // already reach many records further.
  const TRemoteCursorPosition position{r.state.Key, bof_, eof_};
  TRemoteCursorState state;
  const uint16_t status = forward ? r.read_ahead.GetNextRecord(position, buffer, state)
                                  : r.read_ahead.GetPriorRecord(position, buffer, state);
  // Taken whatever the status, since a step past the last record also has to set the end flag.
  // Unlike TakeRemoteState, this leaves the table's counters alone.
  r.state = state;
  sequence_number_ = state.SequenceNumber;
  record_number_ = state.RecordNumber;
  r.record_count = state.RecordCount;
  bof_ = state.Bof;
  eof_ = state.Eof;
  return status;
}

// A reply's record item: at most the record size, zeroed behind it (and wholly when absent).
static void ReadRecordItem(TReplyReader& reader, uint8_t* buffer, size_t record_size) {
  if (buffer == nullptr) {
    // The item has to be passed over even when the record is not wanted; otherwise the next read
    // would start in it.
    reader.SkipItem();
    return;
  }
  const size_t length = reader.ReadItem(buffer, record_size);
  // If the record size is 35 and the item has 30 bytes, the last 5 are cleared; for an absent item
  // the length is 0 and all 35 are. Nothing from an earlier record remains in the buffer.
  std::memset(buffer + length, 0, record_size - length);
}

uint16_t TRemoteCursor::GetCurrentRecord(uint8_t* buffer, bool lock) {
  BeginRemote(REQUEST_GETCURRECORD);
  AddRemotePosition();
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  // The caller's buffer goes to the server and is then overwritten with the answer. Without one,
  // zeros of the same length are sent, so the item has the full record size in either case.
  if (buffer != nullptr) {
    request.AddItem(buffer, record_size_);
  } else {
    const std::vector<uint8_t> empty(record_size_, 0);
    request.AddItem(empty.data(), empty.size());
  }
  request.AddBool(lock);
  RunRemote();
  TReplyReader& reader = RemoteClient(directory_->Session()).Reply();
  // Read in the order in which the server writes them: status, state, record. A nonzero status is
  // returned and not raised, and by then the position and buffer have already been updated.
  const uint16_t status = static_cast<uint16_t>(reader.ReadInt16());
  TakeRemoteState();
  ReadRecordItem(reader, buffer, record_size_);
  // The server holds the lock; this process marks it so that its other cursors see it.
  if (lock && status == 0 && record_number_ != 0 &&
      directory_->Session().LockProtocol() == lpPessimistic && table_ != nullptr) {
    // Two marks are set, the table's lock and this cursor's claim to it, and the number is kept so
    // that ModifyRecord, DeleteRecord and CancelRecord can undo both. Under a protocol other than
    // lpPessimistic no mark is made here.
    table_->LockRecord(record_number_);
    table_->SetCursorLock(record_number_, true);
    Remote().locked_record = record_number_;
  }
  return status;
}

uint16_t TRemoteCursor::CloneCurrentRecord(uint8_t* buffer) {
  BeginRemote(REQUEST_CLONECURRECORD);
  AddRemotePosition();
  RunRemote();
  TReplyReader& reader = RemoteClient(directory_->Session()).Reply();
  const uint16_t status = static_cast<uint16_t>(reader.ReadInt16());
  TakeRemoteState();
  ReadRecordItem(reader, buffer, record_size_);
  // A clone's BLOBs are copies opened for writing; held here, each is fetched now.
  if (status == 0 && buffer != nullptr && RemoteBlobsHeldHere()) {
    for (int i = 1; i <= field_count_; ++i) {
      const TFieldDesc& desc = GetFieldDesc(i);
      // A zero not-null byte means that there is no BLOB to fetch. Computed fields are passed over
      // because they are not part of the stored record.
      if (desc.Type() != field_type::kBlob || desc.Computed() || buffer[desc.Offset()] == 0)
        continue;
      int32_t size = 0;
      // Sends a request of its own for each BLOB and replaces the reply, which is why the record
      // had to be read out first. OpenBlob also writes its handle into `buffer`, so the caller's
      // record afterwards refers to the held copies.
      CheckError(OpenBlob(i, buffer, false, size, false, false, 2));
    }
  }
  return status;
}

// The result is true whenever the call returns at all; a refusal by the server comes as an
// exception from RunRemote. Where the cursor ended up is seen in the state.
bool TRemoteCursor::SetToRecordNumber(int32_t n) {
  BeginRemote(REQUEST_SETTORECNO);
  RemoteClient(directory_->Session()).Request().AddInt32(n);
  RunRemote();
  TakeRemoteState();
  return true;
}

uint16_t TRemoteCursor::SetToCursor(TDataCursor& other) {
  // Every opened cursor of a remote directory is a remote one.
  TRemoteCursor& peer = static_cast<TRemoteCursor&>(other);
  TRemoteCursorPosition other_position{peer.Remote().state.Key, other.bof_, other.eof_};
  const int32_t other_handle = peer.Remote().handle;
  BeginRemote(REQUEST_SETTOCURSOR);
  AddRemotePosition();
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  // The other cursor's handle is not enough: it too may have moved through its kept reply without
  // telling the server, so its position as known here is sent with it.
  request.AddInt32(other_handle);
  AddCursorPosition(request, other_position);
  RunRemote();
  const uint16_t status =
      static_cast<uint16_t>(RemoteClient(directory_->Session()).Reply().ReadInt16());
  TakeRemoteState();
  return status;
}

// ---- Bookmarks and record blocks ----

// The current index's key size when the table's index header is known here, else the size of
// the key the last cursor state carried.
uint16_t TRemoteCursor::KnownKeySize() const {
  if (!remote_) return 0;
  if (open_ && table_ != nullptr) {
    // In natural order the key is the record's number, stored by BuildKey as four bytes.
    if (InNaturalOrder()) return 4;
    if (index_number_ < kIndexSlots) {
      const uint16_t size = table_->Index().GetDescriptor(index_number_).KeySize;
      // A size of 0 marks a descriptor that is empty or has been forgotten after an index change;
      // the length of the last key received is then the best that is known.
      if (size != 0) return static_cast<uint16_t>(std::min<size_t>(size, kRemoteMaxKeySize));
    }
  }
  return static_cast<uint16_t>(remote_->state.Key.size());
}

void TRemoteCursor::GetBookmark(uint8_t* buffer) {
  const size_t size = KnownKeySize();
  // The buffer must have room for GetKeySize() bytes, all of which are written. If the size is 20
  // and a key of 12 bytes was received, 12 bytes are copied and 8 set to zero.
  const size_t known = remote_ ? std::min(size, remote_->state.Key.size()) : 0;
  if (known != 0) std::memcpy(buffer, remote_->state.Key.data(), known);
  if (size > known) std::memset(buffer + known, 0, size - known);
}

bool TRemoteCursor::SetToBookmark(const uint8_t* bookmark, bool keep_cracks, bool skip_check) {
  // The length comes from the index in use now, not from the bookmark, so a bookmark must be given
  // back under the index it was taken in.
  const size_t key_size = KnownKeySize();
  BeginRemote(REQUEST_SETTOBOOKMARK);
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddItem(bookmark, key_size);
  request.AddBool(keep_cracks);
  request.AddBool(skip_check);
  RunRemote();
  const bool result = RemoteClient(directory_->Session()).Reply().ReadBool();
  TakeRemoteState();
  return result;
}

uint16_t TRemoteCursor::GetKeySize() { return KnownKeySize(); }

uint16_t TRemoteCursor::ReadRecordRefs(int32_t& count, uint8_t* buffer, const uint8_t** records,
                                       std::vector<std::shared_ptr<const void>>& /*holds*/) {
  // A negative count asks for nothing.
  const int32_t wanted = std::max(count, 0);
  BeginRemote(REQUEST_READRECORDBLOCK);
  AddRemotePosition();
  RemoteClient(directory_->Session()).Request().AddInt32(wanted);
  RunRemote();
  TReplyReader& reader = RemoteClient(directory_->Session()).Reply();
  const uint16_t status = static_cast<uint16_t>(reader.ReadInt16());
  TakeRemoteState();
  const int32_t read = reader.ReadInt32();
  // The server cannot have read more than asked, and the records must be exactly that many.
  if (read < 0 || read > wanted) RaiseBrokenReply();
  // Records follow one another without gaps, each `record_size_` long, so `buffer` must have room
  // for the number asked for. With a size of 35 the third record starts at byte 70.
  const size_t bytes = static_cast<size_t>(read) * record_size_;
  if (reader.ReadItem(buffer, bytes) != bytes) RaiseBrokenReply();
  // Changed after the checks, so a broken reply leaves the caller's count alone.
  count = read;
  if (records != nullptr) {
    // The pointers lead into the caller's own buffer, which keeps the records alive; that is why
    // nothing is put into the list of holds.
    for (int32_t i = 0; i < count; ++i) records[i] = buffer + static_cast<size_t>(i) * record_size_;
  }
  return status;
}

// ---- Key search and ranges ----

// The same key bytes a local cursor builds (and the index stores) for the record, from the
// descriptor the server's index header gave the table.
void TRemoteCursor::BuildKey(const uint8_t* record, uint8_t* key) {
  if (!open_ || table_ == nullptr) Raise(MARL_INVALIDKEY);
  if (InNaturalOrder()) {
    // Four bytes, low byte first, in agreement with the size that KnownKeySize gives for natural
    // order.
    PutLE32(key, GetLE32(record + data_format::kRecNumberOrNextFree));
    return;
  }
  if (index_number_ == kSysDeletedSlot) return BuildDeletedKey(record, key);
  if (index_number_ >= kIndexSlots) Raise(MARL_INVALIDKEY);
  const TIndexDescriptor desc = table_->Index().GetDescriptor(index_number_);
  // An empty descriptor gives no layout to build from. This is also where a secondary index that
  // was forgotten after AddIndex or DeleteIndex is refused.
  if (desc.KeySize == 0 || desc.FieldCount == 0) Raise(MARL_INVALIDKEY);
  const size_t key_size = std::min<size_t>(desc.KeySize, kRemoteMaxKeySize);
  // Zeroed first so that bytes no field reaches have a fixed value; keys are compared and sent at
  // their full size.
  std::memset(key, 0, key_size);
  size_t offset = 0;
  for (int i = 0; i < desc.FieldCount && i < kMaxKeyFields; ++i) {
    TFieldDesc field;
    // A field number that the table does not know means that the descriptor and the fields do not
    // belong together, so the error names the index.
    if (table_->Data().GetFieldDescByNumber(desc.FieldNumbers[i], field) == 0) {
      Raise(MARL_INDEXCORRUPT, {}, desc.Name);
    }
    // A descriptor whose fields do not fit its key is the server's mistake, not a buffer overrun.
    const size_t width = 1 + size_t{GetKeyDataSize(field)};
    // Each part takes one byte more than the field's key data. In a key of 16 bytes, a first part
    // of 5 and a second of 21 would end at 26, so the second is refused before it is written.
    if (offset + width > key_size) Raise(MARL_INDEXCORRUPT, {}, desc.Name);
    BuildRecordFieldKey(field, record, key + offset, desc.CaseInsensitive,
                        KeyFieldInverted(desc, i, language_id_), language_id_, sort_id_);
    offset += width;
  }
  // Records may share the same values in an index that is not unique, so the record's id fills the
  // last kRecordIdSize bytes to tell them apart. It is left out when the fields leave no room for
  // it.
  if (!desc.Unique && key_size >= offset + kRecordIdSize) {
    PutKeyRecordId(key + key_size - kRecordIdSize, GetLE32s(record + data_format::kRecId));
  }
}

bool TRemoteCursor::FindKey(bool raw, const uint8_t* key_or_record, int32_t field_count,
                            bool nearest, uint8_t partial_length, uint8_t* record_out) {
  const size_t key_size = KnownKeySize();
  std::vector<uint8_t> built;
  const uint8_t* key = key_or_record;
  if (!raw) {
    // Made kMaxKeySize long and zeroed, so `key_size` bytes can be sent from it whatever part
    // BuildKey fills. It lives until the end of the method because `key` points into it.
    built.assign(kMaxKeySize, 0);
    BuildKey(key_or_record, built.data());
    key = built.data();
  }
  BeginRemote(REQUEST_FIND);
  AddRemotePosition();
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddItem(key, key_size);
  request.AddInt32(field_count);
  request.AddBool(nearest);
  request.AddByte(partial_length);
  // Tells the server whether to send the record back; the same condition decides below whether to
  // read one.
  request.AddBool(record_out != nullptr);
  RunRemote();
  TReplyReader& reader = RemoteClient(directory_->Session()).Reply();
  const bool found = reader.ReadBool();
  // Taken whether or not the key was found, because the search may have moved the cursor either
  // way.
  TakeRemoteState();
  if (record_out != nullptr) ReadRecordItem(reader, record_out, record_size_);
  return found;
}

void TRemoteCursor::SetRange(bool raw, const uint8_t* start, int32_t start_field_count,
                             const uint8_t* end, int32_t end_field_count) {
  const size_t key_size = KnownKeySize();
  // Stands in for a missing start or end key, so both items are sent with the same length in every
  // case.
  const std::vector<uint8_t> zeros(key_size, 0);
  std::vector<uint8_t> start_key, end_key;
  if (!raw && start != nullptr) {
    start_key.assign(kMaxKeySize, 0);
    BuildKey(start, start_key.data());
    // From here on `start` points into the local vector, as `end` does below, so both vectors have
    // to outlive the request being built.
    start = start_key.data();
  }
  if (!raw && end != nullptr) {
    end_key.assign(kMaxKeySize, 0);
    BuildKey(end, end_key.data());
    end = end_key.data();
  }
  BeginRemote(REQUEST_SETRANGE);
  AddRemotePosition();
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddItem(start != nullptr ? start : zeros.data(), key_size);
  request.AddInt32(start_field_count);
  request.AddItem(end != nullptr ? end : zeros.data(), key_size);
  request.AddInt32(end_field_count);
  RunRemote();
  TakeRemoteState();
  // Set after the server has accepted the range. The range keys are not stored here: the server
  // applies them, and this side just knows that one is in force.
  range_active_ = true;
}

void TRemoteCursor::ResetRange() {
  BeginRemote(REQUEST_RESETRANGE);
  AddRemotePosition();
  RunRemote();
  TakeRemoteState();
  // As with setting a range, the flag follows the server's success.
  range_active_ = false;
}

// ---- Record writes ----

// The record as the server reads it: BLOB fields held open here carry this cursor's handles,
// which mean nothing to the server, and go back to their block numbers (the changed BLOBs travel
// as items of their own).
static std::vector<uint8_t> RecordForServer(TRemoteCursor& cursor, const uint8_t* buffer) {
  // A copy is changed and not the caller's buffer, whose handles must stay usable in case the
  // write is refused.
  std::vector<uint8_t> record(buffer, buffer + cursor.GetRecordSize());
  if (cursor.RemoteBlobsHeldHere() && cursor.OpenBlobCount() > 0) {
    cursor.ResetBlobFields(record.data(), false);
  }
  return record;
}

void TRemoteCursor::AppendRecord(const uint8_t* buffer, bool reposition) {
  // Refused here without asking the server, as are records that fail CheckRequirements below.
  if (read_only_) Raise(MARL_OSEACCES);
  CheckRequirements(buffer);
  const std::vector<uint8_t> record = RecordForServer(*this, buffer);
  BeginRemote(REQUEST_APPENDRECORD);
  AddRemotePosition();
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddItem(record.data(), record_size_);
  request.AddBool(reposition);
  // The last part of the request; for servers before 31100 it adds nothing, because they hold the
  // open BLOBs themselves.
  AddRemoteBlobs();
  RunRemote();
  // The server stored the BLOBs with the record: the copies here are done with.
  RemoteFreeAllBlobs(true, true);
  // The reply is still there to be read, because the BLOBs above were released with `local_only`
  // set, which sends nothing. They are released after RunRemote, so an append that raises keeps
  // them for another try.
  TakeRemoteState();
}

void TRemoteCursor::ModifyRecord(const uint8_t* buffer, bool unlock, bool reposition) {
  if (read_only_) Raise(MARL_OSEACCES);
  CheckRequirements(buffer);
  const std::vector<uint8_t> record = RecordForServer(*this, buffer);
  BeginRemote(REQUEST_MODIFYRECORD);
  AddRemotePosition();
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddItem(record.data(), record_size_);
  request.AddBool(unlock);
  request.AddBool(reposition);
  AddRemoteBlobs();
  RunRemote();
  // As in AppendRecord: after the server's success and without a request, so the state can still
  // be read below.
  RemoteFreeAllBlobs(true, true);
  TRemoteState& r = Remote();
  // When the caller wants to keep the lock, `locked_record` stays set and a later cancel, unlock
  // or close deals with it.
  if (unlock && directory_->Session().LockProtocol() == lpPessimistic && r.locked_record != 0 &&
      table_ != nullptr) {
    table_->SetCursorLock(r.locked_record, false);
    // The cursor's own claim is withdrawn first, then the table's lock if the table still holds
    // one.
    if (table_->RecordHeld(r.locked_record)) table_->UnlockRecord(r.locked_record);
    r.locked_record = 0;
  }
  TakeRemoteState();
}

void TRemoteCursor::DeleteRecord(const uint8_t* buffer, bool reposition) {
  if (read_only_) Raise(MARL_OSEACCES);
  BeginRemote(REQUEST_DELETERECORD);
  AddRemotePosition();
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddItem(buffer, record_size_);
  request.AddBool(reposition);
  RunRemote();
  // Works on this side alone, which keeps the reply readable for TakeRemoteState below.
  if (RemoteBlobsHeldHere() && HasBlobFields()) RemoteFreeAllBlobs(true, true);
  TRemoteState& r = Remote();
  // There is no choice to keep the lock as in ModifyRecord, since the record is gone. The protocol
  // need not be tested, because `locked_record` is set under lpPessimistic alone.
  if (r.locked_record != 0 && table_ != nullptr) {
    table_->SetCursorLock(r.locked_record, false);
    if (table_->RecordHeld(r.locked_record)) table_->UnlockRecord(r.locked_record);
    r.locked_record = 0;
  }
  TakeRemoteState();
}

void TRemoteCursor::CancelRecord() {
  // An older server has no such request. The marks in this process are removed in both cases;
  // otherwise its other cursors would go on seeing the record as locked.
  if (directory_->Session().ServerVersion() >= kCancelRecordVersion) {
    BeginRemote(REQUEST_CANCELRECORD);
    AddRemotePosition();
    RunRemote();
  }
  TRemoteState& r = Remote();
  if (directory_->Session().LockProtocol() == lpPessimistic && r.locked_record != 0 &&
      table_ != nullptr) {
    table_->SetCursorLock(r.locked_record, false);
    if (table_->RecordHeld(r.locked_record)) table_->UnlockRecord(r.locked_record);
    r.locked_record = 0;
  }
}

void TRemoteCursor::FlushBuffers(const TFlushOptions& options) {
  BeginRemote(REQUEST_FLUSHBUFFERS);
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  // Each option is an item of its own, and the server tells them apart by this order alone. No
  // state is read from the reply, so the cursor's position stays as it was.
  request.AddBool(options.Force);
  request.AddBool(options.Clear);
  request.AddBool(options.DataChanged);
  request.AddBool(options.IndexChanged);
  request.AddBool(options.BlobChanged);
  RunRemote();
}

void TRemoteCursor::UnlockRecord(int32_t record_no, bool local_only) {
  // With exclusive use or with locking off there is no record lock to give back, and a purely
  // local call has nothing to ask of the server.
  if (local_only || exclusive_ || no_lock_) return;
  TRemoteState& r = Remote();
  // Zero stands for the record the cursor is on.
  const int32_t number = record_no != 0 ? record_no : record_number_;
  BeginRemote(REQUEST_WRITEUNLOCKRECORD);
  AddRemotePosition();
  RemoteClient(directory_->Session()).Request().AddInt32(number);
  RunRemote();
  if (table_ != nullptr) {
    table_->SetCursorLock(number, false);
    if (table_->RecordHeld(number)) table_->UnlockRecord(number);
  }
  // The caller may unlock a record other than the one this cursor remembers; then the remembered
  // one stays locked.
  if (r.locked_record == number) r.locked_record = 0;
}

int32_t TRemoteCursor::ReadRunRecords(int32_t /*count*/, const uint8_t** /*records*/,
                                      int32_t* /*numbers*/,
                                      std::vector<std::shared_ptr<const void>>& /*holds*/) {
  // Reports no records and leaves the caller's arrays untouched; blocks of remote records come
  // through ReadRecordRefs.
  return 0;
}

// False says that nothing was queued.
bool TRemoteCursor::QueueDelete(int32_t /*record_no*/) { return false; }

bool TRemoteCursor::WriteLock() {
  BeginRemote(REQUEST_WRITELOCKTABLE);
  AddRemotePosition();
  RunRemote();
  // The server's answer comes ahead of the state. The state is taken as well because the table may
  // have changed before the lock was granted.
  const bool changed = RemoteClient(directory_->Session()).Reply().ReadBool();
  TakeRemoteState();
  return changed;
}

void TRemoteCursor::WriteUnlock() {
  // Neither sends a position nor takes a state: giving the lock back does not move the cursor.
  BeginRemote(REQUEST_WRITEUNLOCKTABLE);
  RunRemote();
}

// ---- Filters ----

// The server evaluates a remote cursor's filters: it is given the tree (or asks the callback
// through the session) and answers with its handle of the filter.
TFilter* TRemoteCursor::AddFilter(void* dataset, const std::string* text, bool no_partial_compare,
                                  bool case_insensitive, bool scan_threshold, bool count_keys,
                                  bool evaluate_after_others, TFilterCallback callback,
                                  bool owns_tree, TExpToken* tree) {
  // The base class puts the filter into the local list first, so that there is an object to hold
  // the server's handle. Its pointer then serves both branches below.
  TFilter* filter = TDataCursor::AddFilter(dataset, text, no_partial_compare, case_insensitive,
                                           scan_threshold, count_keys, evaluate_after_others,
                                           std::move(callback), owns_tree, tree);
  try {
    if (filter->IsCallback()) {
      // Uses the filter's own callback, because the `callback` parameter was moved into the call
      // above and is empty now.
      filter->SetServerHandle(static_cast<uint32_t>(RemoteAddCallbackFilter(
          dataset, filter->Callback(), evaluate_after_others, scan_threshold, count_keys)));
    } else {
      std::vector<uint8_t> bytes;
      TExpToken* stream_tree = const_cast<TExpToken*>(filter->Tree());
      if (directory_->Session().ServerVersion() >= kExpressionStreamVersion) {
        WriteExpressionTree(stream_tree, bytes);
      } else {
        // Changes the tree itself before it is written, which is why the const is cast away above.
        // For such a server the filter keeps the converted tree afterwards.
        ConvertToLegacyExpressionTree(stream_tree);
        WriteLegacyExpressionTree(stream_tree, bytes);
      }
      uint8_t level = 0;
      filter->SetServerHandle(static_cast<uint32_t>(RemoteAddExpressionFilter(
          bytes, owns_tree, evaluate_after_others, scan_threshold, count_keys, level)));
      filter->SetLevel(level);
    }
  } catch (...) {
    // If the server refuses the filter, it is taken out here too, so that the list has no filter
    // without a server handle. The pointer must not be used after that.
    FilterList().DropFilter(filter);
    throw;
  }
  return filter;
}

// The server's handle of a listed filter, 0 for every filter (and for one not listed, which the
// list refuses before anything is sent).
int32_t TRemoteCursor::ServerHandleOf(const TFilter* filter) {
  const TFilterList& list = FilterList();
  return filter != nullptr && list.Contains(filter) ? static_cast<int32_t>(filter->ServerHandle())
                                                    : 0;
}

void TRemoteCursor::DropFilter(TFilter* filter) {
  // Read before the filter is dropped, because it may not exist any longer after the next line. A
  // null filter gives 0, which drops all of them on both sides.
  const int32_t handle = ServerHandleOf(filter);
  FilterList().DropFilter(filter);
  RemoteDropFilter(handle);
  RefilterAndReposition(nullptr);
}

void TRemoteCursor::ActivateFilter(TFilter* filter, bool to_begin) {
  // The local list goes first: if it refuses the filter, the server is not asked. The filter stays
  // listed, so its handle can still be looked up afterwards.
  FilterList().ActivateFilter(filter);
  RemoteActivateFilter(ServerHandleOf(filter));
  RefilterAndReposition(filter, to_begin);
}

void TRemoteCursor::ReplaceFilter(TFilter* dropped, TFilter* activated, bool /*to_begin*/) {
  // The tests matter because null means every filter in DropFilter; here it means that there is
  // none to drop or to activate.
  if (dropped != nullptr) DropFilter(dropped);
  if (activated != nullptr) ActivateFilter(activated);
}

void TRemoteCursor::DeactivateFilter(TFilter* filter) {
  FilterList().DeactivateFilter(filter);
  RemoteDeactivateFilter(ServerHandleOf(filter));
  RefilterAndReposition(nullptr);
}

// The server filters and re-positions; its reply carried the new state.
void TRemoteCursor::RefilterAndReposition(TFilter* /*only*/, bool /*to_begin*/) {
  // Nothing is evaluated on this side. The flags are brought up to date and the records are left
  // to the server.
  filters_unsettled_ = false;
  UpdateVisibleSetFlag();
}

int32_t TRemoteCursor::RemoteAddExpressionFilter(const std::vector<uint8_t>& expression,
                                                 bool owns_tree, bool evaluate_after_others,
                                                 bool scan_threshold, bool count_keys,
                                                 uint8_t& level) {
  BeginRemote(REQUEST_ADDEXPRFILTER);
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddInt32(static_cast<int32_t>(expression.size()));
  request.AddItem(expression.data(), expression.size());
  request.AddBool(owns_tree);
  request.AddBool(evaluate_after_others);
  request.AddBool(scan_threshold);
  // The last item, and just for servers that know it; RemoteAddCallbackFilter makes the same
  // distinction.
  if (directory_->Session().ServerVersion() >= kCountKeysVersion) request.AddBool(count_keys);
  RunRemote();
  TReplyReader& reader = RemoteClient(directory_->Session()).Reply();
  const int32_t handle = reader.ReadInt32();
  // Stands behind the handle in the reply and goes back to AddFilter, which stores both in the
  // filter.
  level = reader.ReadByte();
  return handle;
}

int32_t TRemoteCursor::RemoteAddCallbackFilter(void* dataset, TFilterCallback callback,
                                               bool evaluate_after_others, bool scan_threshold,
                                               bool count_keys) {
  BeginRemote(REQUEST_ADDCALLBACKFILTER);
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddBool(evaluate_after_others);
  request.AddBool(scan_threshold);
  if (directory_->Session().ServerVersion() >= kCountKeysVersion) request.AddBool(count_keys);
  RunRemote();
  const int32_t handle = RemoteClient(directory_->Session()).Reply().ReadInt32();
  // Stored once the server has given its handle. From then on the Filter handler made in Remote()
  // can answer the questions that the server asks during later requests.
  Remote().callback_filters.push_back({handle, dataset, std::move(callback)});
  return handle;
}

void TRemoteCursor::RemoteDropFilter(int32_t filter_handle) {
  BeginRemote(REQUEST_DROPFILTER);
  AddRemotePosition();
  RemoteClient(directory_->Session()).Request().AddInt32(filter_handle);
  RunRemote();
  auto& filters = Remote().callback_filters;
  filters.erase(std::remove_if(filters.begin(), filters.end(),
                               [filter_handle](const TRemoteState::TCallbackFilter& f) {
                                 // Handle 0 removes every callback here, matching what the request
                                 // asks of the server.
                                 return filter_handle == 0 || f.handle == filter_handle;
                               }),
                filters.end());
  TakeRemoteState();
}

void TRemoteCursor::RemoteActivateFilter(int32_t filter_handle) {
  BeginRemote(REQUEST_ACTIVATEFILTER);
  AddRemotePosition();
  RemoteClient(directory_->Session()).Request().AddInt32(filter_handle);
  RunRemote();
  TakeRemoteState();
}

void TRemoteCursor::RemoteDeactivateFilter(int32_t filter_handle) {
  BeginRemote(REQUEST_DEACTIVATEFILTER);
  AddRemotePosition();
  RemoteClient(directory_->Session()).Request().AddInt32(filter_handle);
  RunRemote();
  TakeRemoteState();
}

// ---- Indexes ----

void TRemoteCursor::SetIndexName(std::string_view name) {
  BeginRemote(REQUEST_SETINDEXNAME);
  AddRemotePosition();
  RemoteClient(directory_->Session()).Request().AddText(name);
  RunRemote();
  // The slot number comes ahead of the state. It must be right before keys are built again,
  // because BuildKey and KnownKeySize choose the descriptor by it.
  index_number_ = RemoteClient(directory_->Session()).Reply().ReadByte();
  TakeRemoteState();
  // A range is given in keys of the index that was in use, so it ends with the change.
  range_active_ = false;
  visible_set_ = InNaturalOrder();
}

void TRemoteCursor::AddIndex(const TIndexDescriptor& descriptor, bool server) {
  BeginRemote(REQUEST_ADDSECONDARYINDEX);
  AddRemotePosition();
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  AddIndexDesc(request, descriptor);
  request.AddBool(server);
  RunRemote();
  // Done after the server's success, so a refused index leaves the descriptors here usable.
  if (table_ != nullptr) ForgetRemoteSecondaryIndexes(table_->Index());
  TakeRemoteState();
}

void TRemoteCursor::DeleteIndex(std::string_view name, bool remove_descriptor) {
  BeginRemote(REQUEST_DELETEINDEX);
  AddRemotePosition();
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddText(name);
  request.AddBool(remove_descriptor);
  RunRemote();
  // The server says which index the cursor uses now, since the one deleted may have been in use.
  index_number_ = RemoteClient(directory_->Session()).Reply().ReadByte();
  if (table_ != nullptr) {
    ForgetRemoteSecondaryIndexes(table_->Index());
    // Without its primary index the table is in natural order, as a local one would be.
    if (Trim(name).empty()) table_->Index().SetNoPrimaryKey(true);
  }
  TakeRemoteState();
}

// ---- BLOBs ----

bool TRemoteCursor::RemoteBlobsHeldHere() const {
  // Divides the BLOB methods in two. From 31100 on, an open fetches the whole contents, reads and
  // writes work on the copy here, and changes go out with the record. Before that, each operation
  // is a request that names the field and carries the record, whose slot holds the server's
  // handle.
  return directory_->Session().ServerVersion() >= kClientBlobsVersion;
}

namespace {

// The BLOB requests of servers that keep the open BLOBs name the field and the record buffer
// first, as the read and the write do.
void AddBlobField(TRequestBuilder& request, int field, const uint8_t* record, size_t record_size) {
  request.AddInt16(static_cast<int16_t>(field));
  request.AddItem(record, record_size);
}

// The open request's items are the same whichever side holds the open BLOB; only the reply
// differs.
void AddOpenBlobItems(TRequestBuilder& request, int field, const uint8_t* record,
                      size_t record_size, bool free_after_post, uint8_t mode,
                      bool table_numbering) {
  AddBlobField(request, field, record, record_size);
  request.AddBool(free_after_post);
  request.AddByte(mode);
  request.AddBool(table_numbering);
}

}  // namespace

uint16_t TRemoteCursor::OpenBlob(int field, uint8_t* record, bool no_server_request, int32_t& size,
                                 bool free_after_post, bool table_numbering, uint8_t mode) {
  size = 0;
  const TFieldDesc desc = table_numbering ? GetTableFieldDesc(field) : GetFieldDesc(field);
  // Returned as a status and not raised, like the other refusals of the BLOB methods, with `size`
  // already set to 0.
  if (desc.Type() != field_type::kBlob) return MARL_NOTABLOB;
  TRemoteSession& client = RemoteClient(directory_->Session());
  if (!RemoteBlobsHeldHere()) {
    // The server opens it and puts its handle into the field of the record it sends back.
    BeginRemote(REQUEST_OPENBLOB);
    AddOpenBlobItems(client.Request(), field, record, record_size_, free_after_post, mode,
                     table_numbering);
    RunRemote();
    const uint16_t status = static_cast<uint16_t>(client.Reply().ReadInt16());
    const int32_t blob_size = client.Reply().ReadInt32();
    // Checked whatever the status, because a negative size would mean the items were misread. The
    // caller gets the size only when the open succeeded.
    if (blob_size < 0) RaiseBrokenReply();
    ReadExactItem(client.Reply(), record, record_size_);
    if (status == 0) size = blob_size;
    return status;
  }
  uint8_t* slot = record + desc.Offset();
  const int32_t value = GetLE32s(slot + kBlobValue);
  TNavState& nav = Nav();
  // A negative value is the handle of a BLOB that is already open. It is opened once more here,
  // with no request.
  if (value < 0) return nav.ReopenBlob(value, free_after_post, mode, size);
  // Tested before the request, so the server does not open a BLOB that could not be held on this
  // side.
  if (static_cast<int>(nav.blobs.size()) >= kMaxOpenBlobs) return MARL_OPENBLOBLIMIT;
  auto buffer = TNavState::NewBlobBuffer(desc, record, slot, free_after_post, mode);
  int32_t server_handle = 0;
  if (!no_server_request) {
    // Items as above; the reply: status, the server's handle of the BLOB and its contents.
    BeginRemote(REQUEST_OPENBLOB);
    AddOpenBlobItems(client.Request(), field, record, record_size_, free_after_post, mode,
                     table_numbering);
    RunRemote();
    TReplyReader& reader = client.Reply();
    const uint16_t status = static_cast<uint16_t>(reader.ReadInt16());
    // Nothing has been held yet: the buffer goes away with this return, and no pair of handles is
    // stored.
    if (status != 0) return status;
    server_handle = reader.ReadInt32();
    // The contents are whatever is left of the reply, so their length is not sent separately. It
    // has to fit an int32_t, the type in which BLOB sizes are kept.
    const std::vector<uint8_t> contents = reader.ReadBytes(reader.BytesLeft());
    if (contents.size() > static_cast<size_t>(INT32_MAX)) RaiseBrokenReply();
    buffer->SetSize(static_cast<int32_t>(contents.size()));
    if (!contents.empty()) std::memcpy(buffer->GetData(), contents.data(), contents.size());
  }
  // From here the cursor owns the buffer. The handle comes back positive, and its negative in the
  // slot marks the BLOB as open.
  const int32_t handle = nav.HoldBlob(std::move(buffer), slot, size);
  // The pair lets FreeBlob and AddRemoteBlobs name the BLOB to the server. After an open without a
  // request, the server's part is 0.
  Remote().blob_handles.push_back({handle, server_handle});
  return 0;
}

uint16_t TRemoteCursor::TruncateBlob(int field, uint8_t* record, bool table_numbering,
                                     int32_t new_size) {
  // The contents are held here, so the base class shortens them without a request; the change
  // travels with the next append or modify.
  if (RemoteBlobsHeldHere())
    return TDataCursor::TruncateBlob(field, record, table_numbering, new_size);
  if (new_size < 0) return MARL_INVALIDBLOBOFFSET;
  TRemoteSession& client = RemoteClient(directory_->Session());
  BeginRemote(REQUEST_TRUNCATEBLOB);
  AddBlobField(client.Request(), field, record, record_size_);
  client.Request().AddInt32(new_size);
  client.Request().AddBool(table_numbering);
  RunRemote();
  const uint16_t status = static_cast<uint16_t>(client.Reply().ReadInt16());
  // The server sends the record back, and it replaces the caller's, because the BLOB's slot may
  // have changed.
  ReadExactItem(client.Reply(), record, record_size_);
  return status;
}

uint16_t TRemoteCursor::GetBlobSize(int field, uint8_t* record, bool table_numbering,
                                    int32_t& size) {
  if (RemoteBlobsHeldHere()) return TDataCursor::GetBlobSize(field, record, table_numbering, size);
  size = 0;
  TRemoteSession& client = RemoteClient(directory_->Session());
  BeginRemote(REQUEST_GETBLOBSIZE);
  AddBlobField(client.Request(), field, record, record_size_);
  client.Request().AddBool(table_numbering);
  RunRemote();
  const uint16_t status = static_cast<uint16_t>(client.Reply().ReadInt16());
  const int32_t blob_size = client.Reply().ReadInt32();
  if (blob_size < 0) RaiseBrokenReply();
  // On a failed status the size stays 0, whatever number came with it.
  if (status == 0) size = blob_size;
  return status;
}

uint16_t TRemoteCursor::FreeBlob(int field, uint8_t* record, bool table_numbering,
                                 bool local_only) {
  TRemoteSession& client = RemoteClient(directory_->Session());
  if (!RemoteBlobsHeldHere()) {
    // A server of this kind holds the BLOB alone, so there is nothing on this side to release.
    if (local_only) return 0;
    BeginRemote(REQUEST_FREEBLOB);
    AddBlobField(client.Request(), field, record, record_size_);
    client.Request().AddBool(table_numbering);
    RunRemote();
    const uint16_t status = static_cast<uint16_t>(client.Reply().ReadInt16());
    ReadExactItem(client.Reply(), record, record_size_);
    return status;
  }
  uint8_t* slot = nullptr;
  uint16_t status = 0;
  TBlobBuffer* blob = CloseOpening(field, record, table_numbering, slot, status);
  // No buffer to let go of: the status says whether that is an error.
  if (blob == nullptr) return status;
  TRemoteState& r = Remote();
  const int32_t handle = -GetLE32s(slot + kBlobValue);
  auto mapping =
      std::find_if(r.blob_handles.begin(), r.blob_handles.end(),
                   [handle](const TRemoteState::TBlobHandle& h) { return h.local == handle; });
  // Zero when the BLOB was opened without a request. The server then knows nothing of it and is
  // not asked.
  const int32_t server_handle = mapping != r.blob_handles.end() ? mapping->server : 0;
  if (!local_only && server_handle != 0) {
    BeginRemote(REQUEST_FREEBLOB);
    // With the BLOB held here, the server's handle says enough, so the field and the record are
    // not sent as they are in the older form.
    client.Request().AddInt32(server_handle);
    RunRemote();
    const uint16_t refused = static_cast<uint16_t>(client.Reply().ReadInt16());
    if (refused != 0) {
      // Still open here, as on the server.
      blob->IncOpenCount();
      return refused;
    }
  }
  // The slot goes back from a handle to a block number: a first block of 7 gives the value 7 and a
  // not-null byte of 1, while 0 gives a null field. This comes before the buffer is erased below,
  // since `blob` points into it.
  PutLE32(slot + kBlobValue, static_cast<uint32_t>(blob->FirstBlock));
  slot[0] = blob->FirstBlock != 0 ? 1 : 0;
  if (mapping != r.blob_handles.end()) r.blob_handles.erase(mapping);
  auto& blobs = Nav().blobs;
  blobs.erase(
      std::remove_if(blobs.begin(), blobs.end(),
                     [blob](const TNavState::OpenBlob& open) { return open.buffer.get() == blob; }),
      blobs.end());
  return 0;
}

void TRemoteCursor::FreeAllBlobs(bool all, bool local_only) { RemoteFreeAllBlobs(all, local_only); }

void TRemoteCursor::RemoteFreeAllBlobs(bool all, bool local_only) {
  const bool held_here = RemoteBlobsHeldHere();
  // A server that holds the BLOBs is asked each time, because this side does not know what is open
  // there. When they are held here, a request is sent only if there are some.
  if (!local_only && (!held_here || OpenBlobCount() > 0)) {
    BeginRemote(REQUEST_FREEALLBLOBS);
    RemoteClient(directory_->Session()).Request().AddBool(all);
    RunRemote();
  }
  // Looks at the members directly, so that a cursor which never opened a BLOB does not create its
  // state just to find it empty.
  if (!nav_ || !remote_) return;
  auto& blobs = nav_->blobs;
  auto& handles = remote_->blob_handles;
  for (auto it = blobs.begin(); it != blobs.end();) {
    // Without `all`, BLOBs that were not opened to be freed after a post stay open.
    if (!all && !it->buffer->FreeAfterPost) {
      ++it;
      continue;
    }
    const int64_t handle = it->handle;
    // The pair goes with its buffer, or a later BLOB given the same local number could find the
    // wrong server handle. Slots in records are not rewritten here; a record still in use keeps
    // its handles.
    handles.erase(
        std::remove_if(handles.begin(), handles.end(),
                       [handle](const TRemoteState::TBlobHandle& h) { return h.local == handle; }),
        handles.end());
    it = blobs.erase(it);
  }
}

// The changed BLOBs held here, with an append or a modify: their count, then for each the
// server's handle, the size and the contents (no contents when it was emptied).
void TRemoteCursor::AddRemoteBlobs() {
  if (!RemoteBlobsHeldHere()) return;
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  std::vector<std::pair<int32_t, TBlobBuffer*>> changed;
  if (nav_ && remote_) {
    for (auto& open : nav_->blobs) {
      // Unchanged BLOBs are left out; the record itself carries their block numbers after
      // RecordForServer.
      if (!open.buffer->Changed) continue;
      int32_t server = 0;
      for (const auto& h : remote_->blob_handles) {
        if (h.local == open.handle) server = h.server;
      }
      changed.emplace_back(server, open.buffer.get());
    }
  }
  // The count is sent even when it is 0, because a server of this version expects it. With two
  // changed BLOBs, the second one emptied, the items are 2, handle, size, contents, handle, 0.
  request.AddInt32(static_cast<int32_t>(changed.size()));
  for (const auto& [server, blob] : changed) {
    request.AddInt32(server);
    request.AddInt32(blob->Size());
    if (blob->Size() > 0) request.AddItem(blob->GetData(), static_cast<size_t>(blob->Size()));
  }
}

// ---- BLOBs the server keeps (servers before 31100) ----

uint16_t TRemoteCursor::GetBlob(int field, uint8_t* record, bool table_numbering, int32_t& count,
                                int32_t length, void* buffer, int32_t offset) {
  if (RemoteBlobsHeldHere()) {
    return TDataCursor::GetBlob(field, record, table_numbering, count, length, buffer, offset);
  }
  count = 0;
  // Refused before the request: as a size_t, a negative length would become a huge number.
  if (length < 0) return MARL_INVALIDBLOBOFFSET;
  BeginRemote(REQUEST_GETBLOB);
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddInt16(static_cast<int16_t>(field));
  request.AddItem(record, record_size_);
  request.AddInt32(offset);
  request.AddInt32(length);
  request.AddBool(table_numbering);
  RunRemote();
  TReplyReader& reader = RemoteClient(directory_->Session()).Reply();
  const uint16_t status = static_cast<uint16_t>(reader.ReadInt16());
  const int32_t read = reader.ReadInt32();
  // Never more than asked for, and the data item must hold what the count says.
  if (read < 0 || read > length) RaiseBrokenReply();
  if (reader.ReadItem(buffer, static_cast<size_t>(read)) != static_cast<size_t>(read)) {
    RaiseBrokenReply();
  }
  // May be less than asked for: with a length of 4096 and 100 bytes in the reply, the count is
  // 100. It stays 0 when the reply is refused.
  count = read;
  return status;
}

uint16_t TRemoteCursor::PutBlob(int field, uint8_t* record, bool table_numbering, int32_t offset,
                                int32_t length, const void* data) {
  if (RemoteBlobsHeldHere()) {
    return TDataCursor::PutBlob(field, record, table_numbering, offset, length, data);
  }
  // As in GetBlob, tested before the cast to size_t below, which decides how many bytes are read
  // from `data`.
  if (length < 0) return MARL_INVALIDBLOBOFFSET;
  BeginRemote(REQUEST_PUTBLOB);
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddInt16(static_cast<int16_t>(field));
  request.AddItem(record, record_size_);
  request.AddInt32(offset);
  request.AddInt32(length);
  request.AddItem(data, static_cast<size_t>(length));
  request.AddBool(table_numbering);
  RunRemote();
  TReplyReader& reader = RemoteClient(directory_->Session()).Reply();
  const uint16_t status = static_cast<uint16_t>(reader.ReadInt16());
  // Read whatever the status is, so the caller's record always becomes the one the server sent
  // back.
  ReadExactItem(reader, record, record_size_);
  return status;
}

// ---- Table operations ----

void TRemoteCursor::TruncateIndexes() {
  if (!open_) Raise(MARL_NOTINITIALIZED);
}

void TRemoteCursor::CreateTable(TCreateTableParams& params) {
  CheckExclusive();
  CheckWritable();
  CheckClosed();
  // Done here first, so a structure with errors is refused before anything reaches the server.
  ValidateTableStructure(params);
  if (!params.Overwrite && directory_->TableExists(table_name_, in_memory_)) {
    Raise(MARL_TABLEEXISTS);
  }
  // One more than the secondary limit because the first entry is not a secondary; AddStructure
  // relies on this when it puts the count into one byte.
  if (params.Indexes.size() > static_cast<size_t>(kMaxSecondaryIndexes) + 1) Raise(MARL_INDEXLIMIT);
  TTableStructure structure;
  // Gives the cursor its local table for the time of the request, with an empty structure; the
  // real one goes to the server in the items below. It is closed again on both ways out, so the
  // new table is not left open.
  CreateTableOfCursor(structure);
  try {
    BeginRemote(REQUEST_CREATETABLE);
    TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
    request.AddText(table_name_);
    request.AddBool(in_memory_);
    request.AddBool(temporary_);
    AddStructure(request, params, directory_->Session().ServerVersion());
    // These two options follow the shared structure and are sent by a create alone.
    request.AddBool(params.PrimaryKeyOptional);
    request.AddBool(params.Overwrite);
    RunRemote();
  } catch (...) {
    try {
      Close(false);
    } catch (...) {
      // The create's own error is the one to report.
    }
    throw;
  }
  Close(false);
}

void TRemoteCursor::DeleteTable() {
  CheckClosed();
  BeginRemote(REQUEST_DELETETABLE);
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  // The table is named because the cursor is closed, and its handle alone would not tell the
  // server which one is meant.
  request.AddText(table_name_);
  request.AddBool(in_memory_);
  RunRemote();
}

void TRemoteCursor::RenameTable(std::string_view new_name) {
  CheckClosed();
  BeginRemote(REQUEST_RENAMETABLE);
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddText(table_name_);
  request.AddBool(in_memory_);
  // Comes last, behind the old name and its memory flag. The cursor keeps the old name in
  // `table_name_`.
  request.AddText(new_name);
  RunRemote();
}

void TRemoteCursor::EmptyTable() {
  CheckExclusive();
  CheckWritable();
  BeginRemote(REQUEST_EMPTYTABLE);
  RunRemote();
  // Brings the emptied table's position, record count and counters, so other cursors here that use
  // the same table see them too.
  TakeRemoteState();
}

void TRemoteCursor::ReadClosedDataHeader(TDataHeader& data_header) {
  uint8_t* header = data_header.bytes.data();
  BeginRemote(REQUEST_GETDATAHEADER);
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddText(table_name_);
  request.AddBool(in_memory_);
  RunRemote();
  // The header must come at its full size; a shorter item is a broken reply and not a partly
  // filled header.
  ReadExactItem(RemoteClient(directory_->Session()).Reply(), header, data_format::kHeaderSize);
}

bool TRemoteCursor::VerifyRepairTable(bool verify_only, bool fix_revisions, bool force_rebuild,
                                      bool log, bool progress) {
  CheckClosed();
  BeginRemote(REQUEST_REPAIRTABLE);
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddText(table_name_);
  request.AddBool(in_memory_);
  request.AddBool(verify_only);
  request.AddBool(fix_revisions);
  // The order here differs from the parameters: progress goes before log. As both are plain flags,
  // a swap would go unnoticed and just turn on the wrong one.
  request.AddBool(progress);
  request.AddBool(log);
  if (directory_->Session().ServerVersion() >= kForceRebuildVersion) {
    request.AddBool(force_rebuild);
  }
  // While this waits, the server's progress and log lines arrive through the handlers that
  // Remote() set up.
  RunRemote();
  return RemoteClient(directory_->Session()).Reply().ReadBool();
}

void TRemoteCursor::UpgradeTable(bool progress, bool log) {
  CheckClosed();
  BeginRemote(REQUEST_UPGRADETABLE);
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddText(table_name_);
  request.AddBool(in_memory_);
  request.AddBool(progress);
  request.AddBool(log);
  // Messages and steps of the upgrade reach the cursor through its handlers during this call; the
  // reply itself has nothing to read.
  RunRemote();
}

void TRemoteCursor::RestructureTable(TRestructureParams& params) {
  CheckClosed();
  CheckExclusive();
  CheckWritable();
  // A reference and not a copy, so what is sent below is the structure as validation leaves it.
  const TCreateTableParams& structure = params.Structure;
  ValidateTableStructure(params.Structure, params.LastAutoIncValue);
  if (structure.Indexes.size() > static_cast<size_t>(kMaxSecondaryIndexes) + 1)
    Raise(MARL_INDEXLIMIT);
  BeginRemote(REQUEST_RESTRUCTURETABLE);
  TRequestBuilder& request = RemoteClient(directory_->Session()).Request();
  request.AddText(table_name_);
  request.AddBool(in_memory_);
  AddStructure(request, structure, directory_->Session().ServerVersion());
  // Follows the shared structure, where a create sends its own two options.
  request.AddInt32(params.LastAutoIncValue);
  // Two options of the request this client always leaves off.
  request.AddBool(false);
  request.AddBool(false);
  request.AddBool(params.NoBackup);
  // If data would be lost, the server asks through the DataLost handler during this call, and the
  // answer decides whether it goes on. The cursor is closed, so no state is taken.
  RunRemote();
}

}  // namespace dorvik::marl
