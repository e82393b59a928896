// Remote databases, cursors and statements against a scripted server on loopback: the session's
// settings and passwords reaching the server, the directory's requests, a cursor opened from the
// server's table state, next and prior served from the buffered reply, writes, filters with their
// callback, and the statement requests with their version gates.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/data_cursor.h"
#include "engine/storage/database_directory.h"
#include "engine/storage/engine_errors.h"
#include "engine/storage/engine_session.h"
#include "engine/storage/filter_object.h"
#include "engine/storage/remote_requests.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/tests/fake_remote_server.h"

namespace dorvik::marl {
namespace {

using testing::Bytes;
using testing::F64;
using testing::FakeRemoteServer;
using testing::FakeRequest;
using testing::Frame;
using testing::I16;
using testing::I32;
using testing::I64;
using testing::I8;
using testing::Text;

// Handles the scripted server gives out, which the tests expect back at the head of later
// requests. The two differ, so a cursor handle sent in place of a database handle fails a
// comparison.
constexpr int32_t kDatabase = 5;
constexpr int32_t kCursor = 9;
// Must cover the layout that Fields describes and Record fills: the last field starts at 14 and
// takes 11 bytes, so it ends at byte 24, inside 26.
constexpr uint16_t kRecordSize = 26;

// Two fields: ID (32-bit integer at 9) and NAME (string of 10 at 14).
std::vector<TFieldDesc> Fields() {
  // Field numbers count from 1 while the vector counts from 0, so GetFieldDesc(2) in the tests is
  // fields[1]. NAME's physical size is its length of 10 plus the one byte that Record sets at 14
  // ahead of the text. Offsets changed here must change in Record too.
  std::vector<TFieldDesc> fields(2);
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
  return fields;
}

// Builds the record image the server sends and the tests compare byte for byte. The id is copied
// in the machine's byte order to bytes 9 to 12. The name is cut at ten bytes, so it ends at byte
// 24 at the latest; a shorter name leaves zeros behind it, which keeps two images of the same
// values equal.
Bytes Record(int32_t id, const std::string& name) {
  Bytes record(kRecordSize, 0);
  record[13] = 1;
  std::memcpy(&record[9], &id, 4);
  record[14 + 0] = 1;
  std::memcpy(&record[15], name.data(), std::min<size_t>(name.size(), 10));
  return record;
}

// A cursor state: sequence number, record number, record count, the table's counters, key, BOF,
// EOF.
std::vector<Bytes> State(int32_t sequence, bool bof = false, bool eof = false) {
  // The one number fills three places: sequence number, record number and key. After State(2) the
  // cursor therefore reports record 2, and its next request carries key 2. The count and the
  // table's counters stay the same whatever the position.
  return {I32(sequence), I32(sequence), I32(3), I32(3), I32(3), F64(700000.0), I32(3),
          I32(sequence), I8(bof), I8(eof)};
}

// Flattens the parts into a single item list in the order given, since a frame holds its items
// without nesting. A reply of several records is thus result, state, record, result, state, record
// and so on.
std::vector<Bytes> Join(std::vector<std::vector<Bytes>> parts) {
  std::vector<Bytes> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The order of the items is the protocol: flags, table header, one descriptor for each field,
// index header, BLOB header, cursor state, closing values. The header's field count of 2 has to
// match the number of descriptors. State(0, true) puts the new cursor at BOF with key 0, which is
// why the first request after an open carries I32(0), I8(1), I8(0).
std::vector<Bytes> OpenReply() {
  TDataHeader header;
  header.SetFieldCount(2);
  header.SetRecordSize(kRecordSize);
  header.SetFormatVersion(5);
  std::vector<Bytes> items = {I8(0), I8(0), Bytes(header.bytes.begin(), header.bytes.end())};
  for (const TFieldDesc& field : Fields()) items.emplace_back(field.bytes.begin(), field.bytes.end());
  items.push_back(Bytes(16, 0));  // index header
  items.push_back(Bytes());       // BLOB header
  return Join({items, State(0, true), {I8(0), I16(0), I16(0), I16(2), I16(kRecordSize)}});
}

// A server of the given version with one database and one cursor over three records.
class Server {
 public:
  // The handler keeps this object's address, so a Server must stay where it was built. server_ is
  // declared last and is therefore destroyed first, while the members that Answer reads still
  // exist.
  explicit Server(int64_t version) : version_(version) {
    server_ = std::make_unique<FakeRemoteServer>([this](const FakeRequest& r) { return Answer(r); });
  }
  FakeRemoteServer& Fake() { return *server_; }
  // Extra answers by request code (taken once each, in order).
  std::map<int16_t, std::vector<std::vector<Bytes>>> scripted;

 private:
  // A scripted answer for the request's code goes first; once that code's list is used up, the
  // defaults below apply again. With two answers scripted for one code, the first two requests
  // take them in order and the third gets the default.
  std::vector<Bytes> Answer(const FakeRequest& r) {
    auto it = scripted.find(r.code);
    if (it != scripted.end() && !it->second.empty()) {
      // Copied before the erase, which destroys the element that front() refers to.
      std::vector<Bytes> frames = it->second.front();
      it->second.erase(it->second.begin());
      return frames;
    }
    switch (r.code) {
      case REQUEST_CONNECTPARAMS:
        return {Frame(0, {I32(1), I64(version_)})};
      case REQUEST_LOGOUT:
      case REQUEST_CALLBACKRESPONSE:
        // No frame at all, unlike the default case, which sends an empty successful one. A test
        // whose callback answer must be followed by a reply scripts that reply itself.
        return {};
      case REQUEST_OPENDATADIR:
        return {Frame(0, {I32(kDatabase)})};
      case REQUEST_CREATECURSOR:
        return {Frame(0, {I32(kCursor)})};
      case REQUEST_OPENCURSOR:
        return {Frame(0, OpenReply())};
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
        // Moves the cursor to key 1 with BOF and EOF off, so a request sent after a write shows
        // whether the client took over the state from the reply.
        return {Frame(0, State(1))};
      case REQUEST_GETNEXTRECORD: {
        // Three records ahead, then the end.
        if (++next_calls_ == 1) {
          // One reply holds three records, each with its own result and state, so the client can
          // follow the position record by record without asking again.
          return {Frame(0, Join({{I16(0)}, State(1), {Record(1, "Ann")},
                                 {I16(0)}, State(2), {Record(2, "Bob")},
                                 {I16(0)}, State(3), {Record(3, "Cid")}}))};
        }
        // The second request and later ones get the end: the position stays on record 3, EOF is
        // set and the record item is empty.
        return {Frame(0, Join({{I16(MARL_EOF)}, State(3, false, true), {Bytes()}}))};
      }
      case REQUEST_GETPRIORRECORD:
        // The answer is record 2 whatever position the request carries.
        return {Frame(0, Join({{I16(0)}, State(2), {Record(2, "Bob")}}))};
      case REQUEST_ADDCALLBACKFILTER:
        return {Frame(0, {I32(4)})};
      default:
        // Requests without a case, such as those for passwords, transactions, closing and freeing,
        // succeed with no items.
        return {Frame(0, {})};
    }
  }

  int64_t version_;
  int next_calls_ = 0;
  std::unique_ptr<FakeRemoteServer> server_;
};

// A session logged in to the fake server. The tests declare it after their Server, so it is
// destroyed first and the server is still there while the session ends.
struct RemoteDb {
  explicit RemoteDb(FakeRemoteServer& server) {
    session.SetRemote(true);
    session.SetRemoteAddress("127.0.0.1");
    session.SetRemotePort(server.Port());
    session.SetRemoteUser("anna");
    session.SetRemotePassword("pw");
    // Address, port, user and password have to be set by now; the login needs the connection made
    // here.
    session.Connect();
    session.Login();
  }
  TDataSession session;
};

// Returns the items of the nth request with this code, counting from 0. nth goes down only on a
// matching code: with nth = 1 the first match compares 1 with 0 and is passed over, the second is
// returned. The result is empty when there is no such request, but also when the request had no
// items, so a test that must tell these apart uses CountOf.
std::vector<Bytes> ItemsOf(FakeRemoteServer& server, int16_t code, int nth = 0) {
  for (const FakeRequest& r : server.Requests()) {
    if (r.code == code && nth-- == 0) return r.items;
  }
  return {};
}

int CountOf(FakeRemoteServer& server, int16_t code) {
  int count = 0;
  for (int16_t c : server.Codes()) count += c == code ? 1 : 0;
  return count;
}

TEST(RemoteDatabaseTest, SettingsAndPasswordsOfARemoteSessionReachTheServer) {
  Server server(30400);
  RemoteDb db(server.Fake());
  db.session.AddPassword("table-pw");
  db.session.SetLockWaitTime(250);
  db.session.SetLockWaitTime(250);  // unchanged: nothing sent
  db.session.RemoveAllPasswords();
  EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_ADDPASSWORD), (std::vector<Bytes>{Text("table-pw")}));
  EXPECT_EQ(CountOf(server.Fake(), REQUEST_SESSIONPARAMS), 1);
  // The lock wait time is the fourth item of the settings request and travels as a 16-bit number.
  EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_SESSIONPARAMS)[3], I16(250));
  EXPECT_EQ(CountOf(server.Fake(), REQUEST_DELALLPASSWORDS), 1);
  // The password stays with the server: the client keeps no copy.
  EXPECT_FALSE(db.session.HasPassword("table-pw"));
}

TEST(RemoteDatabaseTest, DirectoryRequestsCarryTheServersHandle) {
  Server server(30400);
  RemoteDb db(server.Fake());
  // The name is trimmed before it is sent and kept. The path argument has no use for a remote
  // database, so Path() stays empty.
  TDataDirectory* dir = OpenDataDirectory(db.session, " Sales ", "ignored");
  EXPECT_EQ(dir->RemoteHandle(), kDatabase);
  EXPECT_EQ(dir->Path(), "");
  EXPECT_EQ(dir->GetDatabaseName(), "Sales");
  // The same name (any case) is the same database, without asking again.
  EXPECT_EQ(OpenDataDirectory(db.session, "SALES", ""), dir);
  EXPECT_EQ(CountOf(server.Fake(), REQUEST_OPENDATADIR), 1);
  EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_OPENDATADIR), (std::vector<Bytes>{Text("Sales")}));

  EXPECT_EQ(dir->GetTableNames(), (std::vector<std::string>{"Accounts", "Contacts"}));
  EXPECT_TRUE(dir->TableExists("Accounts", true));
  EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_TABLEEXISTS),
            (std::vector<Bytes>{I32(kDatabase), Text("Accounts"), I8(1)}));
  EXPECT_EQ(GetRemoteDatabaseNames(db.session), (std::vector<std::string>{"Sales"}));

  dir->StartTransaction();
  EXPECT_TRUE(dir->InTransaction());
  dir->Commit(true, false);
  // Puts the directory into a transaction without a request, so the count below stays at 1 after
  // two starts. The rollback that follows is still sent.
  dir->StartTransaction(true);  // the server started it already
  dir->Rollback();
  EXPECT_EQ(CountOf(server.Fake(), REQUEST_STARTTXN), 1);
  EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_COMMITTXN),
            (std::vector<Bytes>{I32(kDatabase), I8(1), I8(0)}));
  EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_ROLLBACKTXN), (std::vector<Bytes>{I32(kDatabase)}));

  // The directory was opened twice above and both calls gave the same object, so it takes two
  // closes before the server hears of one.
  CloseDataDirectory(db.session, dir);
  EXPECT_EQ(CountOf(server.Fake(), REQUEST_CLOSEDATADIR), 0);  // one reference left
  CloseDataDirectory(db.session, dir);
  EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_CLOSEDATADIR), (std::vector<Bytes>{I32(kDatabase)}));
}

TEST(RemoteCursorTest, OpensFromTheServersTableStateAndServesNextFromTheBufferedReply) {
  Server server(30800);
  RemoteDb db(server.Fake());
  TDataDirectory* dir = OpenDataDirectory(db.session, "Sales", "");
  {
    // The inner block ends the cursor's life before its directory is closed, and lets the check
    // after it see the request that the destructor sends.
    TDataCursor cursor(dir);
    // The extension is dropped on the way: the open request below carries the plain name.
    cursor.SetTableName("Accounts.DAT");
    cursor.Open();
    EXPECT_EQ(cursor.RemoteHandle(), kCursor);
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_CREATECURSOR), (std::vector<Bytes>{I32(kDatabase)}));
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_OPENCURSOR),
              (std::vector<Bytes>{I32(kCursor), Text("Accounts"), I8(0), I8(0), I8(0)}));
    EXPECT_EQ(cursor.GetFieldCount(), 2);
    EXPECT_EQ(cursor.GetRecordSize(), kRecordSize);
    EXPECT_EQ(cursor.GetFieldDesc(2).Name(), "NAME");
    EXPECT_TRUE(cursor.Bof());
    EXPECT_EQ(cursor.GetRecordCount(), 3);

    // Matches the three records in the server's first reply, so the three reads below need a
    // single request. The count travels as the last item of that request.
    cursor.SetReadAheadCount(3);
    std::vector<uint8_t> record(kRecordSize);
    for (int id = 1; id <= 3; ++id) {
      ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
      EXPECT_EQ(Bytes(record.begin(), record.end()),
                Record(id, id == 1 ? "Ann" : id == 2 ? "Bob" : "Cid"));
      EXPECT_EQ(cursor.GetRecordNumber(), id);
    }
    EXPECT_EQ(CountOf(server.Fake(), REQUEST_GETNEXTRECORD), 1);
    // The first request carried the position (key of the state, BOF) and the read-ahead count.
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_GETNEXTRECORD),
              (std::vector<Bytes>{I32(kCursor), I32(0), I8(1), I8(0), I32(3)}));
    // The buffer is used up, so this read sends the second request. At the end the caller's record
    // is zeroed rather than left holding the last row.
    EXPECT_EQ(cursor.GetNextRecord(record.data()), MARL_EOF);
    EXPECT_EQ(record, std::vector<uint8_t>(kRecordSize, 0));
    EXPECT_TRUE(cursor.Eof());
    EXPECT_EQ(CountOf(server.Fake(), REQUEST_GETNEXTRECORD), 2);
    // Prior is another request: it is asked for, not served from the next reply.
    EXPECT_EQ(cursor.GetPriorRecord(record.data()), 0);
    EXPECT_EQ(CountOf(server.Fake(), REQUEST_GETPRIORRECORD), 1);
    EXPECT_EQ(cursor.GetLastMoveRequestCode(), REQUEST_GETPRIORRECORD);
    cursor.Close();
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_CLOSECURSOR), (std::vector<Bytes>{I32(kCursor)}));
  }
  // Destroying the cursor frees it on the server.
  EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_FREECURSOR), (std::vector<Bytes>{I32(kCursor)}));
  CloseDataDirectory(db.session, dir);
}

TEST(RemoteCursorTest, WritesCarryThePositionAndTheRecord) {
  Server server(30900);
  RemoteDb db(server.Fake());
  TDataDirectory* dir = OpenDataDirectory(db.session, "Sales", "");
  {
    TDataCursor cursor(dir);
    cursor.SetTableName("Accounts");
    cursor.Open();
    const Bytes record = Record(7, "New");
    // The position sent with the record is the one from the open: key 0, BOF set, EOF not.
    cursor.AppendRecord(record.data(), true);
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_APPENDRECORD),
              (std::vector<Bytes>{I32(kCursor), I32(0), I8(1), I8(0), record, I8(1)}));
    // The append's reply was State(1). The cursor took its key, and the modify below sends I32(1)
    // with BOF off.
    EXPECT_EQ(cursor.GetRecordId(), 1);
    cursor.ModifyRecord(record.data(), true, false);
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_MODIFYRECORD),
              (std::vector<Bytes>{I32(kCursor), I32(1), I8(0), I8(0), record, I8(1), I8(0)}));
    cursor.DeleteRecord(record.data(), false);
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_DELETERECORD).size(), 6u);
    cursor.CancelRecord();  // servers from 30900 on hear of it
    EXPECT_EQ(CountOf(server.Fake(), REQUEST_CANCELRECORD), 1);
    cursor.FlushBuffers(true, false, true, false, false);
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_FLUSHBUFFERS),
              (std::vector<Bytes>{I32(kCursor), I8(1), I8(0), I8(1), I8(0), I8(0)}));
    // A write is not repeated after a lost connection: the server may have run it.
    server.scripted[REQUEST_APPENDRECORD] = {{Bytes()}};
    // The scripted answer is a bare empty item instead of a frame, which the client reports as a
    // lost connection. The count of 2 below is the first append plus this one; a repeated request
    // would make it 3.
    try {
      cursor.AppendRecord(record.data(), false);
      ADD_FAILURE() << "no error";
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorCode, MARL_REMOTECOMMLOST);
    }
    EXPECT_EQ(CountOf(server.Fake(), REQUEST_APPENDRECORD), 2);
  }
  CloseDataDirectory(db.session, dir);
}

TEST(RemoteCursorTest, CallbackFilterAnswersTheServersQuestion) {
  Server server(30800);
  RemoteDb db(server.Fake());
  TDataDirectory* dir = OpenDataDirectory(db.session, "Sales", "");
  {
    TDataCursor cursor(dir);
    cursor.SetTableName("Accounts");
    cursor.Open();
    int asked = 0;
    // The handle comes from the server's reply. The callback holds references to asked and cursor,
    // so both must outlive the filter's use.
    const int32_t handle = cursor.RemoteAddCallbackFilter(
        nullptr,
        [&](void*, TDataCursor* c, const uint8_t* record, int32_t value) {
          ++asked;
          EXPECT_EQ(c, &cursor);
          EXPECT_EQ(value, 2);
          // Looks at the first byte of the id, which is enough for small ids on a little-endian
          // machine. For Bob, id 2, it yields true, and the client answers the server with I8(1).
          return record[9] == 2;
        },
        true, true, false);
    EXPECT_EQ(handle, 4);
    // Servers before 31100 hear no count-keys flag.
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_ADDCALLBACKFILTER),
              (std::vector<Bytes>{I32(kCursor), I8(1), I8(1)}));
    // Activating: the server asks the callback about one record, then answers with the state.
    server.scripted[REQUEST_ACTIVATEFILTER] = {
        {Frame(static_cast<int16_t>(MARL_REMOTECALLBACK), {I16(1), Record(2, "Bob"), I32(2)})}};
    // The reply to the callback's answer is what completes the activation: activate request,
    // question from the server, callback, answer, then this state. Without it the server would
    // send nothing after the answer.
    server.scripted[REQUEST_CALLBACKRESPONSE] = {{Frame(0, State(1))}};
    cursor.RemoteActivateFilter(handle);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_CALLBACKRESPONSE), (std::vector<Bytes>{I8(1)}));
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_ACTIVATEFILTER),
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
    TDataCursor cursor(dir);
    cursor.SetTableName("Accounts");
    cursor.Open();
    const std::string text = "ID > 1";
    TFilter* filter =
        cursor.AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
    // Handle 6 and level 2 are the two items of the scripted reply. Later requests for the filter
    // name it by that handle.
    EXPECT_EQ(filter->ServerHandle(), 6u);
    EXPECT_EQ(filter->Level(), 2);
    const std::vector<Bytes> items = ItemsOf(server.Fake(), REQUEST_ADDEXPRFILTER);
    // Handle, the tree's size and bytes, owns tree, after others, scan threshold (no count-keys
    // flag before 31100).
    ASSERT_EQ(items.size(), 6u);
    // The size sent ahead of the tree must be the exact number of bytes in the item after it.
    EXPECT_EQ(items[1], I32(static_cast<int32_t>(items[2].size())));
    EXPECT_FALSE(items[2].empty());
    EXPECT_EQ(items[3], I8(1));
    EXPECT_EQ(items[5], I8(1));
    cursor.ActivateFilter(filter);
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_ACTIVATEFILTER).back(), I32(6));
    cursor.DropFilter(filter);
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_DROPFILTER).back(), I32(6));
    // A filter that is gone is refused before anything is sent.
    try {
      cursor.DropFilter(filter);
      ADD_FAILURE() << "no error";
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorCode, MARL_NOSUCHFILTER);
    }
    // Still the one request from the first drop: the refused call added none.
    EXPECT_EQ(CountOf(server.Fake(), REQUEST_DROPFILTER), 1);
    cursor.Close();
  }
  CloseDataDirectory(db.session, dir);
}

TEST(RemoteCursorTest, RecordBlocksAndServerBlobsAreCheckedAgainstWhatWasAsked) {
  Server server(30800);
  RemoteDb db(server.Fake());
  TDataDirectory* dir = OpenDataDirectory(db.session, "Sales", "");
  {
    TDataCursor cursor(dir);
    cursor.SetTableName("Accounts");
    cursor.Open();
    // Room for two records, 52 bytes, while the first scripted answer brings three, 78 bytes. The
    // client has to refuse it before copying.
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
    // The count goes in as the number wanted and comes out as the number read, so it is set again
    // before the next call. That call returns one record together with the end of the table, and
    // both reach the caller.
    count = 2;
    EXPECT_EQ(cursor.ReadRecordBlock(count, block.data()), MARL_EOF);
    EXPECT_EQ(count, 1);
    // A BLOB read that claims more than asked for is refused too.
    server.scripted[REQUEST_GETBLOB] = {{Frame(0, {I16(0), I32(9), Bytes(9, 'a')})}};
    std::vector<uint8_t> record(kRecordSize);
    uint8_t data[4];
    int32_t read = 0;
    // The reply claims 9 bytes for a buffer of 4. The call throws and the count of bytes read
    // stays 0.
    EXPECT_THROW(cursor.GetBlob(2, record.data(), true, read, 4, data, 0), EMarlEngineError);
    EXPECT_EQ(read, 0);
    cursor.Close();
  }
  CloseDataDirectory(db.session, dir);
}

TEST(RemoteStatementTest, RequestsFollowTheServerVersion) {
  // One version on each side of the 30900 gate, each with a server and session of its own so that
  // the request counts start from zero.
  for (const int64_t version : {int64_t{30800}, int64_t{30900}}) {
    SCOPED_TRACE(version);
    Server server(version);
    server.scripted[REQUEST_CREATESTMT] = {{Frame(0, {I32(21)})}};
    server.scripted[REQUEST_PREPARESTMT] = {{Frame(0, {I8(1), I8(1), I8(0), I8(1)})}};
    // The execution time comes first, then the number of rows affected.
    server.scripted[REQUEST_EXECUTESTMT] = {{Frame(0, {F64(0.5), I32(3)})}};
    RemoteDb db(server.Fake());
    TRemoteSession& remote = db.session.Remote();
    const int32_t statement = RemoteCreateStatement(remote, kDatabase);
    EXPECT_EQ(statement, 21);
    const TRemoteStatementState state =
        RemotePrepareStatement(remote, statement, "SELECT * FROM t", true, -1, nullptr);
    EXPECT_EQ(state.Kind, 1);
    EXPECT_TRUE(state.LiveResult);
    EXPECT_TRUE(state.SelectsAll);
    // The text is preceded by its length, 15 characters with no terminator counted.
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_PREPARESTMT),
              (std::vector<Bytes>{I32(21), I32(15), Text("SELECT * FROM t"), I8(1), I32(-1)}));
    const TRemoteExecution run = RemoteExecuteStatement(remote, statement, {}, false, nullptr);
    EXPECT_EQ(run.RowsAffected, 3);
    EXPECT_DOUBLE_EQ(run.ExecutionTime, 0.5);
    // Older servers take the parameters in a request of their own, also when there are none.
    EXPECT_EQ(CountOf(server.Fake(), REQUEST_SETSTMTPARAMS), version < 30900 ? 1 : 0);
    // From 30900 on the execute request carries the parameter count itself, here I16(0), between
    // the handle and the flag. Before that the item is absent, because the separate parameter
    // request has already gone out.
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_EXECUTESTMT),
              version < 30900 ? (std::vector<Bytes>{I32(21), I8(0)})
                              : (std::vector<Bytes>{I32(21), I16(0), I8(0)}));
    RemoteFreeStatement(remote, statement);
    EXPECT_EQ(ItemsOf(server.Fake(), REQUEST_FREESTMT), (std::vector<Bytes>{I32(21)}));
  }
}

}  // namespace
}  // namespace dorvik::marl
