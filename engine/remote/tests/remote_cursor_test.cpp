// Remote databases, cursors and statements against a scripted server on loopback: the session's
// settings and passwords reaching the server, the directory's requests, a cursor opened from the
// server's table state, next and prior served from the buffered reply, writes, filters with their
// callback, and the statement requests with their version gates.

#include "engine/remote/remote_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/remote/remote_requests.h"
#include "engine/remote/remote_session.h"
#include "engine/remote/tests/fake_remote_server.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/cursors/filter_object.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"

namespace dorvik::marl {
namespace {

using testing::Bytes;
using testing::CodeOf;
using testing::F64;
using testing::FakeRemoteServer;
using testing::FakeRequest;
using testing::Frame;
using testing::I16;
using testing::I32;
using testing::I64;
using testing::I8;
using testing::Join;
using testing::Text;

constexpr int32_t kDatabase = 5;
constexpr int32_t kCursor = 9;
constexpr uint16_t kRecordSize = 35;

// Three fields: ID (32-bit integer at 9), NAME (string of 10 at 14) and MEMO (BLOB at 26: block
// or handle, revision), each a not-null byte and its value.
std::vector<TFieldDesc> Fields() {
  std::vector<TFieldDesc> fields(3);
  fields[0].SetNumber(1);
  fields[0].SetName("ID");
  fields[0].SetType(6);
  fields[0].SetPhysicalSize(4);
  fields[0].SetOffset(9);
  fields[1].SetNumber(2);
  fields[1].SetName("NAME");
  fields[1].SetType(1);
  fields[1].SetLength(10);
  fields[1].SetPhysicalSize(11);
  fields[1].SetOffset(14);
  fields[2].SetNumber(3);
  fields[2].SetName("MEMO");
  fields[2].SetType(field_type::kBlob);
  fields[2].SetPhysicalSize(8);
  fields[2].SetOffset(26);
  return fields;
}

Bytes Record(int32_t id, const std::string& name) {
  Bytes record(kRecordSize, 0);
  std::memcpy(&record[1], &id, 4);  // the record number
  std::memcpy(&record[5], &id, 4);  // the record id
  record[9] = 1;
  std::memcpy(&record[10], &id, 4);
  record[14] = 1;
  std::memcpy(&record[15], name.data(), std::min<size_t>(name.size(), 10));
  return record;
}

// A cursor state whose key is the sequence number.
std::vector<Bytes> State(int32_t sequence, bool bof = false, bool eof = false) {
  return testing::CursorState(sequence, sequence, 3, I32(sequence), bof, eof);
}

// The server's index header: the primary index on ID (a 5-byte key) and the secondary index
// BYNAME on NAME (not unique: 12 bytes and the record id), or no primary key at all.
Bytes IndexHeader(bool primary_key = true) {
  Bytes header(kIndexHeaderSize, 0);
  header[kIdxHdrIndexCount] = 1;
  TIndexDescriptor primary;
  primary.Unique = true;
  if (primary_key) {
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = 1;
    primary.KeySize = 5;
  } else {
    header[kIdxHdrNoPrimaryKey] = 1;
  }
  primary.Encode(&header[kIdxHdrDescriptors]);
  TIndexDescriptor by_name;
  by_name.Name = "BYNAME";
  by_name.FieldCount = 1;
  by_name.FieldNumbers[0] = 2;
  by_name.KeySize = 16;
  by_name.Encode(&header[kIdxHdrDescriptors + kDescriptorSize]);
  return header;
}

struct TableState {
  bool read_only = false;
  bool attribute = false;
  bool primary_key = true;
};

std::vector<Bytes> OpenReply(const TableState& table = {}) {
  return testing::OpenCursorReply(Fields(), kRecordSize, IndexHeader(table.primary_key),
                                  table.read_only, table.attribute);
}

// A server of the given version with one database and one cursor over three records.
class Server {
 public:
  explicit Server(int64_t version, TableState table = {}) : version_(version), table_(table) {
    server_ =
        std::make_unique<FakeRemoteServer>([this](const FakeRequest& r) { return Answer(r); });
  }
  FakeRemoteServer& Fake() { return *server_; }
  // Extra answers by request code (taken once each, in order).
  std::map<int16_t, std::vector<std::vector<Bytes>>> scripted;

 private:
  std::vector<Bytes> Answer(const FakeRequest& r) {
    auto it = scripted.find(r.code);
    if (it != scripted.end() && !it->second.empty()) {
      std::vector<Bytes> frames = it->second.front();
      it->second.erase(it->second.begin());
      return frames;
    }
    if (auto answer = testing::ConnectionAnswer(r, version_)) return *answer;
    switch (r.code) {
      case REQUEST_OPENDATADIR:
        return {Frame(0, {I32(kDatabase)})};
      case REQUEST_CREATECURSOR:
        return {Frame(0, {I32(kCursor)})};
      case REQUEST_OPENCURSOR:
        return {Frame(0, OpenReply(table_))};
      case REQUEST_GETTABLENAMES:
        return {Frame(0, {I32(2), Text("Accounts"), Text("Contacts")})};
      case REQUEST_GETDBNAMES:
        return {Frame(0, {I32(1), Text("Sales")})};
      case REQUEST_TABLEEXISTS:
        return {Frame(0, {I8(1)})};
      case REQUEST_SETTOBEGIN:
      case REQUEST_APPENDRECORD:
      case REQUEST_MODIFYRECORD:
      case REQUEST_DELETERECORD:
      case REQUEST_ACTIVATEFILTER:
      case REQUEST_DEACTIVATEFILTER:
      case REQUEST_DROPFILTER:
      case REQUEST_SETRANGE:
      case REQUEST_ADDSECONDARYINDEX:
        return {Frame(0, State(1))};
      case REQUEST_FIND:
        return {Frame(0, Join({{I8(1)}, State(1)}))};
      case REQUEST_SETINDEXNAME:
        return {Frame(0, Join({{I8(1)}, State(0, true)}))};
      case REQUEST_GETNEXTRECORD: {
        // Three records ahead, then the end.
        if (++next_calls_ == 1) {
          return {Frame(0, Join({{I16(0)},
                                 State(1),
                                 {Record(1, "Ann")},
                                 {I16(0)},
                                 State(2),
                                 {Record(2, "Bob")},
                                 {I16(0)},
                                 State(3),
                                 {Record(3, "Cid")}}))};
        }
        return {Frame(0, Join({{I16(MARL_EOF)}, State(3, false, true), {Bytes()}}))};
      }
      case REQUEST_GETPRIORRECORD:
        return {Frame(0, Join({{I16(0)}, State(2), {Record(2, "Bob")}}))};
      case REQUEST_ADDCALLBACKFILTER:
        return {Frame(0, {I32(4)})};
      default:
        return {Frame(0, {})};
    }
  }

  int64_t version_;
  TableState table_;
  int next_calls_ = 0;
  std::unique_ptr<FakeRemoteServer> server_;
};

using RemoteDb = testing::LoggedInSession;

// A remote database "Sales" and a cursor on its table "Accounts", opened.
struct OpenCursor {
  explicit OpenCursor(Server& server) : db(server.Fake()) {
    dir = OpenDataDirectory(db.session, "Sales", "");
    cursor = std::make_unique<TRemoteCursor>(dir);
    cursor->SetTableName("Accounts");
    cursor->Open();
  }
  ~OpenCursor() {
    cursor.reset();
    CloseDataDirectory(db.session, dir);
  }
  RemoteDb db;
  TDataDirectory* dir = nullptr;
  std::unique_ptr<TDataCursor> cursor;
};

TEST(RemoteDatabaseTest, SettingsAndPasswordsOfARemoteSessionReachTheServer) {
  Server server(30400);
  RemoteDb db(server.Fake());
  db.session.AddPassword("table-pw");
  db.session.SetLockWaitTime(250);
  db.session.SetLockWaitTime(250);  // unchanged: nothing sent
  db.session.RemoveAllPasswords();
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_ADDPASSWORD), (std::vector<Bytes>{Text("table-pw")}));
  EXPECT_EQ(server.Fake().CountOf(REQUEST_SESSIONPARAMS), 1);
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_SESSIONPARAMS)[3], I16(250));
  EXPECT_EQ(server.Fake().CountOf(REQUEST_DELALLPASSWORDS), 1);
  // The password stays with the server: the client keeps no copy.
  EXPECT_FALSE(db.session.HasPassword("table-pw"));
}

TEST(RemoteDatabaseTest, DirectoryRequestsCarryTheServersHandle) {
  Server server(30400);
  RemoteDb db(server.Fake());
  TDataDirectory* dir = OpenDataDirectory(db.session, " Sales ", "ignored");
  EXPECT_EQ(dir->RemoteHandle(), kDatabase);
  EXPECT_EQ(dir->Path(), "");
  EXPECT_EQ(dir->GetDatabaseName(), "Sales");
  // The same name (any case) is the same database, without asking again.
  EXPECT_EQ(OpenDataDirectory(db.session, "SALES", ""), dir);
  EXPECT_EQ(server.Fake().CountOf(REQUEST_OPENDATADIR), 1);
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_OPENDATADIR), (std::vector<Bytes>{Text("Sales")}));

  EXPECT_EQ(dir->GetTableNames(), (std::vector<std::string>{"Accounts", "Contacts"}));
  EXPECT_TRUE(dir->TableExists("Accounts", true));
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_TABLEEXISTS),
            (std::vector<Bytes>{I32(kDatabase), Text("Accounts"), I8(1)}));
  EXPECT_EQ(GetRemoteDatabaseNames(db.session), (std::vector<std::string>{"Sales"}));

  dir->StartTransaction();
  EXPECT_TRUE(dir->InTransaction());
  dir->Commit({});
  dir->StartTransaction(true);  // the server started it already
  dir->Rollback();
  EXPECT_EQ(server.Fake().CountOf(REQUEST_STARTTXN), 1);
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_COMMITTXN),
            (std::vector<Bytes>{I32(kDatabase), I8(1), I8(0)}));
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_ROLLBACKTXN), (std::vector<Bytes>{I32(kDatabase)}));

  CloseDataDirectory(db.session, dir);
  EXPECT_EQ(server.Fake().CountOf(REQUEST_CLOSEDATADIR), 0);  // one reference left
  CloseDataDirectory(db.session, dir);
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_CLOSEDATADIR), (std::vector<Bytes>{I32(kDatabase)}));
}

TEST(RemoteDatabaseTest, ItsCursorsAreRemoteAndAPlainCursorOpensNothing) {
  Server server(30800);
  RemoteDb db(server.Fake());
  TDataDirectory* dir = OpenDataDirectory(db.session, "Sales", "");
  {
    std::unique_ptr<TDataCursor> made = TDataCursor::New(dir);
    EXPECT_NE(dynamic_cast<TRemoteCursor*>(made.get()), nullptr);
    TDataCursor plain(dir);
    plain.SetTableName("Accounts");
    try {
      plain.Open();
      ADD_FAILURE() << "a plain cursor opened a remote table";
    } catch (const EMarlEngineError& e) {
      EXPECT_EQ(e.ErrorCode, MARL_NOTINITIALIZED);
    }
    EXPECT_FALSE(plain.IsOpen());
    EXPECT_EQ(server.Fake().CountOf(REQUEST_CREATECURSOR), 0);
    EXPECT_EQ(server.Fake().CountOf(REQUEST_OPENCURSOR), 0);
  }
  CloseDataDirectory(db.session, dir);
}

TEST(RemoteCursorTest, ABlockReaderAtTheBeginStillPlacesTheServersCursor) {
  Server server(30800);
  OpenCursor c(server);
  TDataCursor& cursor = *c.cursor;
  ASSERT_TRUE(cursor.Bof());
  ASSERT_FALSE(cursor.Eof());
  // A local cursor standing there would stay; the server keeps the position and is told.
  cursor.SetToBeginForBlocks();
  EXPECT_EQ(server.Fake().CountOf(REQUEST_SETTOBEGIN), 1);
}

TEST(RemoteCursorTest, OpensFromTheServersTableStateAndServesNextFromTheBufferedReply) {
  Server server(30800);
  RemoteDb db(server.Fake());
  TDataDirectory* dir = OpenDataDirectory(db.session, "Sales", "");
  {
    TRemoteCursor cursor(dir);
    cursor.SetTableName("Accounts.DAT");
    cursor.Open();
    EXPECT_EQ(cursor.RemoteHandle(), kCursor);
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_CREATECURSOR), (std::vector<Bytes>{I32(kDatabase)}));
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_OPENCURSOR),
              (std::vector<Bytes>{I32(kCursor), Text("Accounts"), I8(0), I8(0), I8(0)}));
    EXPECT_EQ(cursor.GetFieldCount(), 3);
    EXPECT_EQ(cursor.GetRecordSize(), kRecordSize);
    EXPECT_EQ(cursor.GetFieldDesc(2).Name(), "NAME");
    EXPECT_TRUE(cursor.Bof());
    EXPECT_EQ(cursor.GetRecordCount(), 3);
    // The server keeps its own locks: holding a read lock across operations asks nothing.
    const size_t asked = server.Fake().Requests().size();
    EXPECT_FALSE(cursor.HoldReadLock());
    cursor.ReleaseHeldReadLock();
    EXPECT_EQ(server.Fake().Requests().size(), asked);

    cursor.SetReadAheadCount(3);
    std::vector<uint8_t> record(kRecordSize);
    for (int id = 1; id <= 3; ++id) {
      ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
      EXPECT_EQ(Bytes(record.begin(), record.end()), Record(id, id == 1   ? "Ann"
                                                                : id == 2 ? "Bob"
                                                                          : "Cid"));
      EXPECT_EQ(cursor.GetRecordNumber(), id);
    }
    EXPECT_EQ(server.Fake().CountOf(REQUEST_GETNEXTRECORD), 1);
    // The first request carried the position (key of the state, BOF) and the read-ahead count.
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_GETNEXTRECORD),
              (std::vector<Bytes>{I32(kCursor), I32(0), I8(1), I8(0), I32(3)}));
    EXPECT_EQ(cursor.GetNextRecord(record.data()), MARL_EOF);
    EXPECT_EQ(record, std::vector<uint8_t>(kRecordSize, 0));
    EXPECT_TRUE(cursor.Eof());
    EXPECT_EQ(server.Fake().CountOf(REQUEST_GETNEXTRECORD), 2);
    // Prior is another request: it is asked for, not served from the next reply.
    EXPECT_EQ(cursor.GetPriorRecord(record.data()), 0);
    EXPECT_EQ(server.Fake().CountOf(REQUEST_GETPRIORRECORD), 1);
    EXPECT_EQ(cursor.GetLastMoveRequestCode(), REQUEST_GETPRIORRECORD);
    cursor.Close();
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_CLOSECURSOR), (std::vector<Bytes>{I32(kCursor)}));
  }
  // Destroying the cursor frees it on the server.
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_FREECURSOR), (std::vector<Bytes>{I32(kCursor)}));
  CloseDataDirectory(db.session, dir);
}

TEST(RemoteCursorTest, WritesCarryThePositionAndTheRecord) {
  Server server(30900);
  RemoteDb db(server.Fake());
  TDataDirectory* dir = OpenDataDirectory(db.session, "Sales", "");
  {
    TRemoteCursor cursor(dir);
    cursor.SetTableName("Accounts");
    cursor.Open();
    const Bytes record = Record(7, "New");
    cursor.AppendRecord(record.data(), true);
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_APPENDRECORD),
              (std::vector<Bytes>{I32(kCursor), I32(0), I8(1), I8(0), record, I8(1)}));
    EXPECT_EQ(cursor.GetRecordId(), 1);
    cursor.ModifyRecord(record.data(), true, false);
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_MODIFYRECORD),
              (std::vector<Bytes>{I32(kCursor), I32(1), I8(0), I8(0), record, I8(1), I8(0)}));
    cursor.DeleteRecord(record.data(), false);
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_DELETERECORD).size(), 6u);
    cursor.CancelRecord();  // servers from 30900 on hear of it
    EXPECT_EQ(server.Fake().CountOf(REQUEST_CANCELRECORD), 1);
    cursor.FlushBuffers({.Force = true, .DataChanged = true});
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_FLUSHBUFFERS),
              (std::vector<Bytes>{I32(kCursor), I8(1), I8(0), I8(1), I8(0), I8(0)}));
    // A write is not repeated after a lost connection: the server may have run it.
    server.scripted[REQUEST_APPENDRECORD] = {{Bytes()}};
    try {
      cursor.AppendRecord(record.data(), false);
      ADD_FAILURE() << "no error";
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorCode, MARL_REMOTECOMMLOST);
    }
    EXPECT_EQ(server.Fake().CountOf(REQUEST_APPENDRECORD), 2);
  }
  CloseDataDirectory(db.session, dir);
}

TEST(RemoteCursorTest, CallbackFilterAnswersTheServersQuestion) {
  Server server(30800);
  RemoteDb db(server.Fake());
  TDataDirectory* dir = OpenDataDirectory(db.session, "Sales", "");
  {
    TRemoteCursor cursor(dir);
    cursor.SetTableName("Accounts");
    cursor.Open();
    int asked = 0;
    const int32_t handle = cursor.RemoteAddCallbackFilter(
        nullptr,
        [&](void*, TDataCursor* c, const uint8_t* record, int32_t value) {
          ++asked;
          EXPECT_EQ(c, &cursor);
          EXPECT_EQ(value, 2);
          return record[10] == 2;
        },
        true, true, false);
    EXPECT_EQ(handle, 4);
    // Servers before 31100 hear no count-keys flag.
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_ADDCALLBACKFILTER),
              (std::vector<Bytes>{I32(kCursor), I8(1), I8(1)}));
    // Activating: the server asks the callback about one record, then answers with the state.
    server.scripted[REQUEST_ACTIVATEFILTER] = {
        {Frame(static_cast<int16_t>(MARL_REMOTECALLBACK), {I16(1), Record(2, "Bob"), I32(2)})}};
    server.scripted[REQUEST_CALLBACKRESPONSE] = {{Frame(0, State(1))}};
    cursor.RemoteActivateFilter(handle);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_CALLBACKRESPONSE), (std::vector<Bytes>{I8(1)}));
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_ACTIVATEFILTER),
              (std::vector<Bytes>{I32(kCursor), I32(0), I8(1), I8(0), I32(4)}));
    cursor.Close();
  }
  CloseDataDirectory(db.session, dir);
}

TEST(RemoteCursorTest, ExpressionFiltersTravelAsTheirTreeAndGoByTheServersHandle) {
  Server server(30800);
  server.scripted[REQUEST_ADDEXPRFILTER] = {{Frame(0, {I32(6), I8(2)})}};
  RemoteDb db(server.Fake());
  TDataDirectory* dir = OpenDataDirectory(db.session, "Sales", "");
  {
    TRemoteCursor cursor(dir);
    cursor.SetTableName("Accounts");
    cursor.Open();
    const std::string text = "ID > 1";
    TFilter* filter =
        cursor.AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
    EXPECT_EQ(filter->ServerHandle(), 6u);
    EXPECT_EQ(filter->Level(), 2);
    const std::vector<Bytes> items = server.Fake().ItemsOf(REQUEST_ADDEXPRFILTER);
    // Handle, the tree's size and bytes, owns tree, after others, scan threshold (no count-keys
    // flag before 31100).
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[1], I32(static_cast<int32_t>(items[2].size())));
    EXPECT_FALSE(items[2].empty());
    EXPECT_EQ(items[3], I8(1));
    EXPECT_EQ(items[5], I8(1));
    cursor.ActivateFilter(filter);
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_ACTIVATEFILTER).back(), I32(6));
    cursor.DropFilter(filter);
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_DROPFILTER).back(), I32(6));
    // A filter that is gone is refused before anything is sent.
    try {
      cursor.DropFilter(filter);
      ADD_FAILURE() << "no error";
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorCode, MARL_NOSUCHFILTER);
    }
    EXPECT_EQ(server.Fake().CountOf(REQUEST_DROPFILTER), 1);
    cursor.Close();
  }
  CloseDataDirectory(db.session, dir);
}

TEST(RemoteCursorTest, RecordBlocksAndServerBlobsAreCheckedAgainstWhatWasAsked) {
  Server server(30800);
  RemoteDb db(server.Fake());
  TDataDirectory* dir = OpenDataDirectory(db.session, "Sales", "");
  {
    TRemoteCursor cursor(dir);
    cursor.SetTableName("Accounts");
    cursor.Open();
    std::vector<uint8_t> block(2 * kRecordSize);
    // More records than asked for is refused.
    Bytes three;
    for (int i = 1; i <= 3; ++i) {
      const Bytes r = Record(i, "x");
      three.insert(three.end(), r.begin(), r.end());
    }
    server.scripted[REQUEST_READRECORDBLOCK] = {
        {Frame(0, Join({{I16(0)}, State(3), {I32(3), three}}))},
        {Frame(0, Join({{I16(MARL_EOF)}, State(3), {I32(1), Record(3, "x")}}))}};
    int32_t count = 2;
    try {
      cursor.ReadRecordBlock(count, block.data());
      ADD_FAILURE() << "no error";
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorCode, MARL_UNCOMPRESS);
    }
    count = 2;
    EXPECT_EQ(cursor.ReadRecordBlock(count, block.data()), MARL_EOF);
    EXPECT_EQ(count, 1);
    // A BLOB read that claims more than asked for is refused too.
    server.scripted[REQUEST_GETBLOB] = {{Frame(0, {I16(0), I32(9), Bytes(9, 'a')})}};
    std::vector<uint8_t> record(kRecordSize);
    uint8_t data[4];
    int32_t read = 0;
    EXPECT_THROW(cursor.GetBlob(3, record.data(), true, read, 4, data, 0), EMarlEngineError);
    EXPECT_EQ(read, 0);
    cursor.Close();
  }
  CloseDataDirectory(db.session, dir);
}

TEST(RemoteCursorTest, KeysAreBuiltFromRecordBuffersWithTheServersIndexDescriptors) {
  Server server(30800);
  OpenCursor c(server);
  TDataCursor& cursor = *c.cursor;
  EXPECT_FALSE(cursor.InNaturalOrder());
  EXPECT_FALSE(cursor.HasNoPrimaryKey());
  EXPECT_EQ(cursor.GetKeySize(), 5);
  const Bytes record = Record(7, "Bob");
  EXPECT_TRUE(cursor.FindKey(false, record.data(), 0, false, 0, nullptr));
  // Handle, position, the key (not-null byte and the integer's ordered form), field count,
  // nearest, partial length, record wanted.
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_FIND),
            (std::vector<Bytes>{I32(kCursor), I32(0), I8(1), I8(0), Bytes{1, 0x80, 0, 0, 7}, I32(0),
                                I8(0), I8(0), I8(0)}));
  // A raw key goes as given.
  const Bytes raw{1, 0x80, 0, 0, 9};
  cursor.FindKey(true, raw.data(), 1, true, 0, nullptr);
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_FIND, 1)[4], raw);

  // The secondary index is not unique: the name's 12 key bytes, then the record id.
  cursor.SetIndexName("BYNAME");
  EXPECT_EQ(cursor.GetKeySize(), 16);
  cursor.SetRange(false, record.data(), 1, nullptr, 0);
  const std::vector<Bytes> range = server.Fake().ItemsOf(REQUEST_SETRANGE);
  ASSERT_EQ(range.size(), 8u);
  EXPECT_EQ(range[4], (Bytes{1, 'B', 'o', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 7}));
  EXPECT_EQ(range[5], I32(1));
  EXPECT_EQ(range[6], Bytes(16, 0));  // no end: open at the high end
  EXPECT_TRUE(cursor.RangeActive());

  // The server added an index: the secondary descriptors here are stale and no key is built
  // from them, while the primary index still serves.
  TIndexDescriptor added;
  added.Name = "BYID";
  added.FieldNumbers[0] = 1;
  cursor.AddIndex(added);
  EXPECT_EQ(CodeOf([&] { cursor.SetRange(false, record.data(), 0, record.data(), 0); }),
            MARL_INVALIDKEY);
  EXPECT_EQ(server.Fake().CountOf(REQUEST_SETRANGE), 1);
  server.scripted[REQUEST_SETINDEXNAME] = {{Frame(0, Join({{I8(0)}, State(0, true)}))}};
  cursor.SetIndexName("");
  EXPECT_TRUE(cursor.FindKey(false, record.data(), 0, false, 0, nullptr));
}

TEST(RemoteCursorTest, ATableWithoutPrimaryKeyIsInNaturalOrder) {
  Server server(30800, {false, false, false});
  OpenCursor c(server);
  TDataCursor& cursor = *c.cursor;
  EXPECT_TRUE(cursor.InNaturalOrder());
  // The table's word is the server's, as a local table's is its index file's (the table
  // component then lists no primary index).
  EXPECT_TRUE(cursor.HasNoPrimaryKey());
  EXPECT_TRUE(cursor.VisibleSetActive());
  EXPECT_EQ(cursor.GetKeySize(), 4);
  // The key of a record in natural order is its record number.
  const Bytes record = Record(12, "Ann");
  cursor.FindKey(false, record.data(), 0, false, 0, nullptr);
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_FIND)[4], I32(12));
}

TEST(RemoteCursorTest, TheServersReadOnlyWordStaysWithTheTable) {
  const struct {
    bool read_only;
    bool attribute;
  } cases[] = {{true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    Server server(30800, {c.read_only, c.attribute, true});
    OpenCursor first(server);
    EXPECT_TRUE(first.cursor->ReadOnly());
    EXPECT_EQ(first.cursor->NoLock(), c.attribute);
    EXPECT_TRUE(first.cursor->Table()->ReadOnly());
    EXPECT_EQ(first.cursor->Table()->ReadOnlyAttribute(), c.attribute);
    // A second cursor on the table hears no table state from the server, and is read-only too.
    server.scripted[REQUEST_OPENCURSOR] = {
        {Frame(0, Join({State(0, true), {I8(0), I16(0), I16(0), I16(3), I16(kRecordSize)}}))}};
    TRemoteCursor second(first.dir);
    second.SetTableName("Accounts");
    second.Open();
    EXPECT_TRUE(second.ReadOnly());
    EXPECT_EQ(second.NoLock(), c.attribute);
    const Bytes record = Record(1, "x");
    EXPECT_EQ(CodeOf([&] { second.AppendRecord(record.data(), false); }), MARL_OSEACCES);
    EXPECT_EQ(server.Fake().CountOf(REQUEST_APPENDRECORD), 0);
  }
}

// Field layouts that do not fit the record they describe: GetField and PutField would reach
// outside the record buffer, so the open is refused as a broken reply and nothing is kept.
TEST(RemoteCursorTest, FieldLayoutsOutsideTheRecordAreRefused) {
  const auto moved = [](int field, uint16_t offset, uint8_t physical_size) {
    std::vector<TFieldDesc> fields = Fields();
    fields[static_cast<size_t>(field)].SetOffset(offset);
    fields[static_cast<size_t>(field)].SetPhysicalSize(physical_size);
    return fields;
  };
  const struct {
    const char* what;
    std::vector<TFieldDesc> fields;
    uint16_t table_record_size;
    uint16_t cursor_record_size;
  } cases[] = {
      {"a string past the record's end", moved(1, 30, 11), kRecordSize, kRecordSize},
      {"a value too long for its place", moved(0, 9, 200), kRecordSize, kRecordSize},
      {"a field over the record header", moved(0, 2, 4), kRecordSize, kRecordSize},
      {"a BLOB handle past the end", moved(2, 31, 0), kRecordSize, kRecordSize},
      {"a table record shorter than its fields", Fields(), 30, 30},
      {"a cursor record shorter than the fields", Fields(), kRecordSize, 20},
      {"a record shorter than its header", {}, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Server server(30800);
    std::vector<Bytes> reply =
        testing::OpenCursorReply(c.fields, c.table_record_size, IndexHeader(false));
    reply.back() = I16(static_cast<int16_t>(c.cursor_record_size));
    server.scripted[REQUEST_OPENCURSOR] = {{Frame(0, reply)}};
    RemoteDb db(server.Fake());
    TDataDirectory* dir = OpenDataDirectory(db.session, "Sales", "");
    {
      TRemoteCursor cursor(dir);
      cursor.SetTableName("Accounts");
      EXPECT_EQ(CodeOf([&] { cursor.Open(); }), MARL_UNCOMPRESS);
      EXPECT_FALSE(cursor.IsOpen());
    }
    CloseDataDirectory(db.session, dir);
  }
}

TEST(RemoteCursorTest, TheTablesWriteLockIsTheServers) {
  Server server(30800);
  server.scripted[REQUEST_WRITELOCKTABLE] = {{Frame(0, Join({{I8(1)}, State(2)}))}};
  OpenCursor c(server);
  EXPECT_TRUE(c.cursor->WriteLock());
  EXPECT_EQ(c.cursor->GetRecordNumber(), 2);
  c.cursor->WriteUnlock();
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_WRITELOCKTABLE),
            (std::vector<Bytes>{I32(kCursor), I32(0), I8(1), I8(0)}));
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_WRITEUNLOCKTABLE), (std::vector<Bytes>{I32(kCursor)}));
}

// A record buffer whose MEMO field holds the value given (a block number, or a negated handle).
Bytes WithMemo(Bytes record, int32_t value, bool not_null = true) {
  record[26] = not_null ? 1 : 0;
  std::memcpy(&record[27], &value, 4);
  return record;
}

TEST(RemoteCursorTest, ServersBefore31100KeepTheOpenBlobs) {
  Server server(30800);
  OpenCursor c(server);
  TDataCursor& cursor = *c.cursor;
  Bytes record = WithMemo(Record(1, "Ann"), 17);
  const Bytes opened = WithMemo(record, -3);
  server.scripted[REQUEST_OPENBLOB] = {{Frame(0, {I16(0), I32(40), opened})}};
  server.scripted[REQUEST_TRUNCATEBLOB] = {{Frame(0, {I16(0), opened})}};
  server.scripted[REQUEST_GETBLOBSIZE] = {{Frame(0, {I16(0), I32(10)})}};
  server.scripted[REQUEST_FREEBLOB] = {{Frame(0, {I16(0), record})}};
  int32_t size = 0;
  // Field, record buffer, free after post, mode, numbering; the record comes back with the
  // server's handle in the field.
  EXPECT_EQ(cursor.OpenBlob(3, record.data(), false, size, true, false, 2), 0);
  EXPECT_EQ(size, 40);
  EXPECT_EQ(record, opened);
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_OPENBLOB),
            (std::vector<Bytes>{I32(kCursor), I16(3), WithMemo(Record(1, "Ann"), 17), I8(1), I8(2),
                                I8(0)}));
  EXPECT_EQ(cursor.TruncateBlob(3, record.data(), false, 10), 0);
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_TRUNCATEBLOB),
            (std::vector<Bytes>{I32(kCursor), I16(3), opened, I32(10), I8(0)}));
  EXPECT_EQ(cursor.GetBlobSize(3, record.data(), true, size), 0);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_GETBLOBSIZE),
            (std::vector<Bytes>{I32(kCursor), I16(3), opened, I8(1)}));
  EXPECT_EQ(cursor.FreeBlob(3, record.data(), false), 0);
  EXPECT_EQ(record, WithMemo(Record(1, "Ann"), 17));
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_FREEBLOB),
            (std::vector<Bytes>{I32(kCursor), I16(3), opened, I8(0)}));
  cursor.FreeAllBlobs(false);
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_FREEALLBLOBS), (std::vector<Bytes>{I32(kCursor), I8(0)}));
  // A size the server cannot mean is refused.
  server.scripted[REQUEST_GETBLOBSIZE] = {{Frame(0, {I16(0), I32(-1)})}};
  EXPECT_EQ(CodeOf([&] { cursor.GetBlobSize(3, record.data(), false, size); }), MARL_UNCOMPRESS);
  EXPECT_EQ(cursor.OpenBlob(2, record.data(), false, size, false, false, 1), MARL_NOTABLOB);
}

TEST(RemoteCursorTest, ServersFrom31100LeaveTheOpenBlobsHereAndTakeTheChangedOnesWithAPost) {
  Server server(31100);
  OpenCursor c(server);
  TDataCursor& cursor = *c.cursor;
  Bytes record = WithMemo(Record(1, "Ann"), 17);
  // Status, the server's handle of the BLOB, its contents.
  server.scripted[REQUEST_OPENBLOB] = {{Frame(0, {I16(0), I32(44), Text("hello")})}};
  int32_t size = 0;
  ASSERT_EQ(cursor.OpenBlob(3, record.data(), false, size, false, false, 2), 0);
  EXPECT_EQ(size, 5);
  EXPECT_LT(GetLE32s(&record[27]), 0);  // this cursor's handle
  // Reads, writes and sizes need no request.
  char read[8] = {};
  int32_t count = 0;
  EXPECT_EQ(cursor.GetBlob(3, record.data(), false, count, 5, read, 0), 0);
  EXPECT_EQ(std::string(read, 5), "hello");
  EXPECT_EQ(cursor.PutBlob(3, record.data(), false, 5, 3, "!!!"), 0);
  EXPECT_EQ(cursor.GetBlobSize(3, record.data(), false, size), 0);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(server.Fake().CountOf(REQUEST_GETBLOB) + server.Fake().CountOf(REQUEST_PUTBLOB) +
                server.Fake().CountOf(REQUEST_GETBLOBSIZE),
            0);
  // The post carries the record with the field's block number and the changed BLOB: count,
  // then the server's handle, the size and the contents.
  cursor.ModifyRecord(record.data(), false, false);
  const std::vector<Bytes> post = server.Fake().ItemsOf(REQUEST_MODIFYRECORD);
  ASSERT_EQ(post.size(), 11u);
  EXPECT_EQ(post[4], WithMemo(Record(1, "Ann"), 17));
  EXPECT_EQ(std::vector<Bytes>(post.begin() + 7, post.end()),
            (std::vector<Bytes>{I32(1), I32(44), I32(8), Text("hello!!!")}));
  EXPECT_EQ(cursor.OpenBlobCount(), 0);

  // Opened without asking the server it starts empty; the last free of one the server opened
  // tells the server.
  record = WithMemo(Record(1, "Ann"), 0, false);
  ASSERT_EQ(cursor.OpenBlob(3, record.data(), true, size, false, false, 2), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(server.Fake().CountOf(REQUEST_OPENBLOB), 1);
  EXPECT_EQ(cursor.FreeBlob(3, record.data(), false), 0);
  EXPECT_EQ(server.Fake().CountOf(REQUEST_FREEBLOB), 0);
  server.scripted[REQUEST_OPENBLOB] = {{Frame(0, {I16(0), I32(45), Text("abc")})}};
  record = WithMemo(Record(1, "Ann"), 17);
  ASSERT_EQ(cursor.OpenBlob(3, record.data(), false, size, false, false, 1), 0);
  ASSERT_EQ(cursor.OpenBlob(3, record.data(), false, size, false, false, 1), 0);
  EXPECT_EQ(cursor.FreeBlob(3, record.data(), false), 0);  // still open once
  EXPECT_EQ(server.Fake().CountOf(REQUEST_FREEBLOB), 0);
  server.scripted[REQUEST_FREEBLOB] = {{Frame(0, {I16(0)})}};
  EXPECT_EQ(cursor.FreeBlob(3, record.data(), false), 0);
  EXPECT_EQ(server.Fake().ItemsOf(REQUEST_FREEBLOB), (std::vector<Bytes>{I32(kCursor), I32(45)}));
  EXPECT_EQ(record, WithMemo(Record(1, "Ann"), 17));
  EXPECT_EQ(cursor.OpenBlobCount(), 0);
}

TEST(RemoteCursorTest, FieldOriginsNameTheTableAndItsDatabase) {
  Server server(30800);
  RemoteDb db(server.Fake());
  TDataDirectory* dir = OpenDataDirectory(db.session, "Sales", "");
  {
    // A result cursor of the SQL engine: its fields have no origin of their own.
    TRemoteCursor cursor(dir);
    cursor.SetTableName("Accounts");
    cursor.SetInternal(true);
    cursor.Open();
    EXPECT_EQ(FieldOrigin(cursor.GetFieldDesc(2)), "");
    cursor.SetFieldOrigins();
    for (int i = 1; i <= 3; ++i) {
      const TFieldDesc& desc = cursor.GetFieldDesc(i);
      EXPECT_EQ(FieldOrigin(desc), "Accounts." + desc.Name());
      EXPECT_EQ(FieldSourceNumber(desc), i);
      EXPECT_EQ(FieldDatabaseName(desc), "Sales");
    }
    EXPECT_EQ(cursor.GetRecordSize(), kRecordSize);
  }
  CloseDataDirectory(db.session, dir);
}

TEST(RemoteStatementTest, RequestsFollowTheServerVersion) {
  for (const int64_t version : {int64_t{30800}, int64_t{30900}}) {
    SCOPED_TRACE(version);
    Server server(version);
    server.scripted[REQUEST_CREATESTMT] = {{Frame(0, {I32(21)})}};
    server.scripted[REQUEST_PREPARESTMT] = {{Frame(0, {I8(1), I8(1), I8(0), I8(1)})}};
    server.scripted[REQUEST_EXECUTESTMT] = {{Frame(0, {F64(0.5), I32(3)})}};
    RemoteDb db(server.Fake());
    TRemoteSession& remote = RemoteClient(db.session);
    const int32_t statement = RemoteCreateStatement(remote, kDatabase);
    EXPECT_EQ(statement, 21);
    const TRemoteStatementState state =
        RemotePrepareStatement(remote, statement, "SELECT * FROM t", true, -1, nullptr);
    EXPECT_EQ(state.Kind, 1);
    EXPECT_TRUE(state.LiveResult);
    EXPECT_TRUE(state.SelectsAll);
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_PREPARESTMT),
              (std::vector<Bytes>{I32(21), I32(15), Text("SELECT * FROM t"), I8(1), I32(-1)}));
    const TRemoteExecution run = RemoteExecuteStatement(remote, statement, {}, false, nullptr);
    EXPECT_EQ(run.RowsAffected, 3);
    EXPECT_DOUBLE_EQ(run.ExecutionTime, 0.5);
    // Older servers take the parameters in a request of their own, also when there are none.
    EXPECT_EQ(server.Fake().CountOf(REQUEST_SETSTMTPARAMS), version < 30900 ? 1 : 0);
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_EXECUTESTMT),
              version < 30900 ? (std::vector<Bytes>{I32(21), I8(0)})
                              : (std::vector<Bytes>{I32(21), I16(0), I8(0)}));
    RemoteFreeStatement(remote, statement);
    EXPECT_EQ(server.Fake().ItemsOf(REQUEST_FREESTMT), (std::vector<Bytes>{I32(21)}));
  }
}

}  // namespace
}  // namespace dorvik::marl
