// The wire pieces of the remote client without a connection: request names, frames as built,
// replies as decoded, and the checks on every size a peer sends.

#include "engine/remote/remote_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/remote/tests/fake_remote_server.h"
#include "engine/testing/engine_test_support.h"

namespace dorvik::marl {
namespace {

using testing::Bytes;
using testing::CodeOf;
using testing::Frame;
using testing::I16;
using testing::I32;
using testing::I64;
using testing::I8;
using testing::Items;
using testing::RawFrame;
using testing::Text;

// A number without a request gives an empty string and not an error: the gap 117 to 119, the
// number right after 138 and a negative one.
TEST(RemoteProtocolTest, RequestCodeNames) {
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {0, "REQUEST_RECONNECT"},
      {1, "REQUEST_LOGIN"},
      {47, "REQUEST_PROGRESSCALLBACK"},
      {75, "REQUEST_CALLBACKRESPONSE"},
      {82, "REQUEST_CONNECTPARAMS"},
      {116, "REQUEST_EXPORTTABLE"},
      {117, ""},
      {118, ""},
      {119, ""},
      {120, "REQUEST_TEXTINDEXPARAMS"},
      {138, "REQUEST_DELETERECORDBLOCK"},
      {139, ""},
      {-1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestCodeName(c.code), c.name) << c.code;
}

// A commit or append cut off by a lost connection may already have been carried out by the server,
// so sending it again could do the work twice. The session tests show both outcomes, a
// table-exists request that is repeated and a commit that is not.
TEST(RemoteProtocolTest, OnlyRequestsThatChangeNothingAreRepeatable) {
  const struct {
    int code;
    bool repeatable;
  } cases[] = {
      {REQUEST_GETTABLENAMES, true},  {REQUEST_GETNEXTRECORD, true},
      {REQUEST_GETPRIORRECORD, true}, {REQUEST_FIND, true},
      {REQUEST_TABLEEXISTS, true},    {REQUEST_READRECORDBLOCK, true},
      {REQUEST_APPENDRECORD, false},  {REQUEST_MODIFYRECORD, false},
      {REQUEST_DELETERECORD, false},  {REQUEST_COMMITTXN, false},
      {REQUEST_STARTTXN, false},      {REQUEST_ADDPASSWORD, false},
      {REQUEST_GETCURRECORD, false},  // may lock the record
      {REQUEST_EXECUTESTMT, false},   {REQUEST_CREATETABLE, false},
      {REQUEST_LOGIN, false},         {REQUEST_CALLBACKRESPONSE, false},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestChangesNothing(c.code), c.repeatable) << c.code;
}

// Buffered next and prior records stay usable only after requests that leave the cursor in place.
// A code wrongly reported here as unable to move it would let a later move be served from records
// read before the cursor went elsewhere.
TEST(RemoteProtocolTest, RequestsThatCannotMoveACursor) {
  for (int code : {17, 31, 32, 38, 39, 41, 42, 43, 44, 45, 61, 65, 70, 75, 83, 84, 85, 120}) {
    EXPECT_FALSE(RequestCanMoveCursor(code)) << code;
  }
  for (int code : {20, 21, 24, 26, 27, 28, 33, 35, 40, 46, 60, 71, 86, 123}) {
    EXPECT_TRUE(RequestCanMoveCursor(code)) << code;
  }
}

TEST(RemoteProtocolTest, PlainRequestFrameIsHeaderAndItems) {
  TRequestBuilder request;
  request.SetCode(REQUEST_TABLEEXISTS);
  request.Clear();
  request.AddInt32(7);
  request.AddText("Accounts");
  request.AddBool(true);
  request.Finish(false);
  const Bytes expected = Frame(REQUEST_TABLEEXISTS, {I32(7), Text("Accounts"), I8(1)});
  ASSERT_EQ(request.TotalSize(), expected.size());
  EXPECT_EQ(Bytes(request.Data(), request.Data() + request.TotalSize()), expected);
  // Ten header bytes, then a four-byte length before each item's own bytes: 10 + (4 + 4) + (4 + 8)
  // + (4 + 1) = 35. Text carries no terminator and a bool takes one byte.
  EXPECT_EQ(request.TotalSize(), 10u + 4 + 4 + 4 + 8 + 4 + 1);
  // A new request reuses the buffer, which never shrinks.
  const size_t capacity = request.Capacity();
  request.Clear();
  request.Finish(false);
  EXPECT_EQ(request.TotalSize(), 10u);
  EXPECT_EQ(request.Capacity(), capacity);
}

TEST(RemoteProtocolTest, CompressedRequestCarriesOneZlibStreamOfTheItems) {
  TRequestBuilder request;
  request.SetCode(REQUEST_OPENDATADIR);
  request.Clear();
  const std::string name(5000, 'a');
  request.AddText(name);
  request.Finish(true);
  const Bytes frame(request.Data(), request.Data() + request.TotalSize());
  EXPECT_EQ(FrameCode(frame.data()), REQUEST_OPENDATADIR);
  EXPECT_EQ(static_cast<size_t>(FrameTotalSize(frame.data())), frame.size());
  // The body size counts the bytes that travel, so it is the compressed length and not the 5004
  // bytes of the item before packing.
  EXPECT_EQ(FrameBodySize(frame.data()) + 10, FrameTotalSize(frame.data()));
  EXPECT_LT(frame.size(), 200u);
  EXPECT_EQ(testing::Inflate(Bytes(frame.begin() + 10, frame.end())), Items({Text(name)}));
}

TEST(RemoteProtocolTest, ReplyFrameDecodesPlainAndCompressedBodies) {
  const std::vector<Bytes> items = {I32(42), Text("name"), I64(30400)};
  for (bool compressed : {false, true}) {
    const Bytes frame = Frame(0, items, compressed);
    TReplyFrame reply;
    reply.Decode(frame.data(), frame.size(), compressed);
    EXPECT_EQ(reply.ErrorCode(), 0);
    // Both passes expect (4 + 4) + (4 + 4) + (4 + 8) + 10 = 38, since the total of a compressed
    // reply is reported for the inflated body and not for the bytes received.
    EXPECT_EQ(reply.TotalSize(), Items(items).size() + 10) << compressed;
    TReplyReader reader = reply.Reader();
    EXPECT_EQ(reader.ReadInt32(), 42);
    EXPECT_EQ(reader.ReadText(), "name");
    EXPECT_EQ(reader.ReadInt64(), 30400);
    EXPECT_TRUE(reader.AtEnd());
  }
}

TEST(RemoteProtocolTest, BadReplyHeadersAreRefused) {
  // An 18-byte frame: ten header bytes, a four-byte length and a four-byte number. Each of the
  // four damaged copies that follow changes one header byte, so one check is tried at a time.
  const Bytes good = Frame(0, {I32(1)});
  Bytes short_total = good;
  short_total[0] = 9;
  Bytes long_total = good;
  long_total[0] = static_cast<uint8_t>(good.size() + 1);
  Bytes body_mismatch = good;
  // Byte 6 is the low byte of the body size, which then says 3 where the total of 18 calls for 8.
  body_mismatch[6] = 3;
  Bytes negative_total = good;
  // Numbers are little-endian, so byte 3 holds the sign bit of the total.
  negative_total[3] = 0x80;
  const Bytes not_zlib = RawFrame(0, Items({I32(1)}));
  const struct {
    const char* what;
    Bytes frame;
    bool compressed;
  } cases[] = {
      {"total below the header", short_total, false},
      {"total beyond the bytes", long_total, false},
      {"body size not total minus 10", body_mismatch, false},
      {"negative total", negative_total, false},
      {"only part of a header", Bytes(good.begin(), good.begin() + 6), false},
      {"compressed body that is not a zlib stream", not_zlib, true},
  };
  for (const auto& c : cases) {
    TReplyFrame reply;
    EXPECT_EQ(CodeOf([&] { reply.Decode(c.frame.data(), c.frame.size(), c.compressed); }),
              MARL_UNCOMPRESS)
        << c.what;
  }
}

TEST(RemoteProtocolTest, InflatedOutputIsCapped) {
  const Bytes plain(100000, 'x');
  const Bytes packed = testing::Deflate(plain);
  EXPECT_EQ(InflateCapped(packed.data(), packed.size(), plain.size()), plain);
  // The cap is inclusive: 100000 bytes fit a cap of 100000, while a cap of 99999 refuses them
  // instead of returning a shortened result.
  EXPECT_EQ(CodeOf([&] { InflateCapped(packed.data(), packed.size(), plain.size() - 1); }),
            MARL_UNCOMPRESS);
  // A zlib stream ends in a four-byte checksum, and without it the stream counts as unfinished.
  // The cap of 1048576 is well above the output, so it cannot be the cause of the error.
  Bytes cut(packed.begin(), packed.end() - 4);
  EXPECT_EQ(CodeOf([&] { InflateCapped(cut.data(), cut.size(), 1u << 20); }), MARL_UNCOMPRESS);
  // One byte after the end of the stream is an error too, so the packed bytes have to be used up
  // exactly.
  Bytes trailing = packed;
  trailing.push_back(0);
  EXPECT_EQ(CodeOf([&] { InflateCapped(trailing.data(), trailing.size(), 1u << 20); }),
            MARL_UNCOMPRESS);
}

TEST(RemoteProtocolTest, ItemsAreCheckedAgainstWhatRemainsAndTheirDestination) {
  const struct {
    const char* what;
    Bytes body;
    std::function<void(TReplyReader&)> read;
  } cases[] = {
      {"length beyond the body", Bytes{10, 0, 0, 0, 1, 2, 3},
       [](TReplyReader& r) { r.SkipItem(); }},
      {"negative length", Bytes{0xff, 0xff, 0xff, 0xff, 1}, [](TReplyReader& r) { r.SkipItem(); }},
      {"length cut short", Bytes{4, 0}, [](TReplyReader& r) { r.SkipItem(); }},
      {"no item left", Bytes{}, [](TReplyReader& r) { r.ReadInt32(); }},
      {"item larger than its place", Items({Bytes(9, 1)}),
       [](TReplyReader& r) {
         uint8_t place[8];
         r.ReadItem(place, sizeof(place));
       }},
      {"number of another size", Items({I16(5)}), [](TReplyReader& r) { r.ReadInt32(); }},
      {"text longer than allowed", Items({Text(std::string(256, 'a'))}),
       [](TReplyReader& r) { r.ReadText(255); }},
      {"bytes longer than allowed", Items({Bytes(523, 0)}),
       [](TReplyReader& r) { r.ReadBytes(522); }},
  };
  for (const auto& c : cases) {
    TReplyReader reader(c.body.data(), c.body.size());
    EXPECT_EQ(CodeOf([&] { c.read(reader); }), MARL_UNCOMPRESS) << c.what;
    // A refused read leaves the position where it was, even when the length itself could be read:
    // with a length of 10 and three bytes behind it, all seven bytes are still left.
    EXPECT_EQ(reader.BytesLeft(), c.body.size()) << c.what << ": the reader moved";
  }
}

TEST(RemoteProtocolTest, ItemsReadInOrder) {
  const Bytes body = Items(
      {I8(1), I16(-2), I32(300000), I64(-5), testing::F64(2.5), Text("abc"), Bytes{}, Bytes{9, 8}});
  TReplyReader reader(body.data(), body.size());
  EXPECT_TRUE(reader.ReadBool());
  EXPECT_EQ(reader.ReadInt16(), -2);
  EXPECT_EQ(reader.ReadInt32(), 300000);
  EXPECT_EQ(reader.ReadInt64(), -5);
  EXPECT_EQ(reader.ReadDouble(), 2.5);
  EXPECT_EQ(reader.ReadText(3), "abc");
  // An item of length zero reads as empty text, but it still takes up its four length bytes and
  // must be read to reach the next one.
  EXPECT_EQ(reader.ReadText(), "");
  uint8_t place[2] = {0, 0};
  EXPECT_EQ(reader.ReadItem(place, 2), 2u);
  EXPECT_EQ(place[0], 9);
  EXPECT_TRUE(reader.AtEnd());
}

}  // namespace
}  // namespace dorvik::marl
