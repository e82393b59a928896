/*
 * Checks the relay wire format from both directions: what the writer and encoders produce must
 * come back equal from the reader and decoders, and damaged input must raise ERelayProtocolError.
 * Bodies are built with TRelayWireWriter or by hand, framed by EncodeRelayFrame or Header, and
 * taken apart by TRelayFrameDecoder, after which DecodeRequest or DecodeReply reads the message
 * inside. The last test joins both directions by damaging valid frames at random. No state passes
 * from one test to another.
 */
#include "platform/relay/wire_format.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/relay/relay_messages.h"
#include "platform/relay/relay_protocol.h"

namespace dorvik {
namespace {

// Feeds the bytes in pieces of at most chunk bytes and drains the decoder after each piece, since
// one piece may complete several frames or none. chunk must be above zero, or the loop would not
// advance. An unfinished frame at the end is not reported here, so callers that expect frames
// compare the count.
std::vector<TRelayFrame> DecodeAll(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
  TRelayFrameDecoder decoder;
  std::vector<TRelayFrame> frames;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    std::size_t n = std::min(chunk, bytes.size() - at);
    decoder.Feed(bytes.data() + at, n);
    TRelayFrame frame;
    while (decoder.Next(frame)) frames.push_back(frame);
  }
  return frames;
}

TEST(RelayWireTest, ValuesFieldsRowsAndParamsRoundTrip) {
  // The values are picked to catch narrowing and cut-off data: 1 << 40 needs more than 32 bits,
  // raw 123456 is the amount 12.3456, 38000.25 carries a time of 06:00, and the byte string
  // contains a zero.
  std::vector<Variant> values = {Variant(),
                                 Variant(true),
                                 Variant(-7),
                                 Variant(std::int64_t{1} << 40),
                                 Variant(2.5),
                                 Variant(Currency::FromRaw(123456)),
                                 Variant::FromDateTime(38000.25),
                                 Variant("Zürich 'x'"),
                                 Variant::FromBytes({0, 1, 255}),
                                 Variant::FromArray({Variant(1), Variant("a")})};
  TRelayWireWriter w;
  for (const Variant& v : values) w.Value(v);
  w.Fields({{"AccountNo", ftString, 20, true}, {"Notes", ftMemo, 0, false}});
  // The second column is null and also flagged as unfetched, so the flag has to survive separately
  // from the null.
  w.Row({{Variant("A1"), Variant()}, {false, true}});
  TParams params;
  params.CreateParam(ftDate, "dDate", ptInput).SetAsDate(38000);
  params.CreateParam(ftInteger, "RowsFetched", ptOutput);
  w.Params(params);

  // The reader walks the buffer from front to back, so the reads below must follow the order of
  // the writes above.
  TRelayWireReader r(w.Bytes());
  for (const Variant& v : values) {
    Variant got = r.Value();
    EXPECT_TRUE(got == v) << Variant::TypeName(v.Type());
  }
  auto fields = r.Fields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "AccountNo");
  EXPECT_EQ(fields[0].type, ftString);
  EXPECT_EQ(fields[0].size, 20);
  EXPECT_TRUE(fields[0].required);
  // The caller supplies the column count, here the two fields read just before.
  TRelayRow row = r.Row(2);
  EXPECT_EQ(row.values[0].AsString(), "A1");
  ASSERT_EQ(row.unfetched.size(), 2u);
  EXPECT_TRUE(row.unfetched[1]);
  TParams got;
  r.Params(got);
  ASSERT_EQ(got.Count(), 2);
  EXPECT_EQ(got[0].Name(), "dDate");
  EXPECT_EQ(got[0].DataType(), ftDate);
  EXPECT_DOUBLE_EQ(got[0].AsDateTime(), 38000);
  EXPECT_EQ(got[1].ParamType(), ptOutput);
  EXPECT_TRUE(got[1].IsNull());
  // Fails if any of the reads above consumed fewer bytes than the matching write produced.
  EXPECT_NO_THROW(r.ExpectEnd());
}

TEST(RelayWireTest, FramesSurviveAnySplitWithAndWithoutCompression) {
  std::vector<std::uint8_t> small = {1, 2, 3};
  std::vector<std::uint8_t> large(100000);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i % 7);
  // The frames lie back to back in one stream, so a decoder that loses its place at a frame
  // boundary spoils the later ones.
  std::vector<std::uint8_t> stream;
  for (auto [body, compress] :
       {std::pair{small, true}, std::pair{large, true}, std::pair{large, false}}) {
    auto frame = EncodeRelayFrame(rmDataReply, 9, body, compress);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  // The repeating pattern compresses well: the whole frame must stay below 10,000 bytes for a body
  // of 100,000.
  auto compressed = EncodeRelayFrame(rmDataReply, 9, large, true);
  EXPECT_LT(compressed.size(), large.size() / 10) << "long bodies are compressed";
  // A chunk of 1 splits even the header and the length fields, while 1000000 exceeds the stream
  // and delivers all three frames in a single feed.
  for (std::size_t chunk : {1u, 5u, 4096u, 1000000u}) {
    auto frames = DecodeAll(stream, chunk);
    ASSERT_EQ(frames.size(), 3u) << chunk;
    EXPECT_EQ(frames[0].body, small);
    EXPECT_EQ(frames[1].body, large);
    EXPECT_EQ(frames[2].body, large);
    EXPECT_EQ(frames[1].kind, rmDataReply);
    EXPECT_EQ(frames[1].request_id, 9u);
  }
}

// Builds a frame header by hand so that a test can put values in it that the encoder would not
// produce. Numbers are little-endian: magic at offset 0, kind at 4, flags at 6 and body length at
// 12. Bytes 8 to 11 stay zero.
std::vector<std::uint8_t> Header(std::uint32_t magic, std::uint16_t kind, std::uint16_t flags,
                                 std::uint32_t length) {
  std::vector<std::uint8_t> h(relay_wire::kHeaderSize, 0);
  // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i)
    h[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(magic >> (8 * i));
  h[4] = static_cast<std::uint8_t>(kind);
  h[5] = static_cast<std::uint8_t>(kind >> 8);
  h[6] = static_cast<std::uint8_t>(flags);
  h[7] = static_cast<std::uint8_t>(flags >> 8);
  for (int i = 0; i < 4; ++i)
    h[12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  return h;
}

TEST(RelayWireTest, MalformedFramesAreRefused) {
  using relay_wire::kFrameMagic;
  // Only appends the body. The length given to Header must already match it, as 8 and 2 do below,
  // or the case would test a wrong length instead.
  auto with_body = [](std::vector<std::uint8_t> h, std::vector<std::uint8_t> body) {
    h.insert(h.end(), body.begin(), body.end());
    return h;
  };
  std::vector<std::uint8_t> lying_inflate =
      with_body(Header(kFrameMagic, rmAck, relay_wire::kFlagCompressed, 8),
                {0xff, 0xff, 0xff, 0x7f, 1, 2, 3, 4});
  std::vector<std::uint8_t> huge_inflate =
      EncodeRelayFrame(rmAck, 1, std::vector<std::uint8_t>(1000, 0), true);
  huge_inflate[relay_wire::kHeaderSize + 3] = 0x7f;  // claims far more than the cap
  // The encoded inflated length is 1000, bytes E8 03 00 00. Overwriting the first with 01 leaves
  // 0x0301, which is 769.
  std::vector<std::uint8_t> short_inflate =
      EncodeRelayFrame(rmAck, 1, std::vector<std::uint8_t>(1000, 0), true);
  short_inflate[relay_wire::kHeaderSize] = 0x01;  // claims fewer bytes than the stream holds
  // Several cases are a header with no body, so they must be refused on the header fields alone.
  // For "too long" this means that the decoder may not wait for the announced body to arrive. In
  // "compressed without length" the two bytes are too few for the four-byte inflated length.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"bad magic", Header(0x12345678, rmAck, 0, 0)},
      {"unknown kind", Header(kFrameMagic, 999, 0, 0)},
      {"unknown flags", Header(kFrameMagic, rmAck, 0x80, 0)},
      {"too long", Header(kFrameMagic, rmAck, 0, relay_wire::kMaxFrameBody + 1)},
      {"compressed without length", with_body(Header(kFrameMagic, rmAck, 1, 2), {1, 2})},
      {"garbage stream", lying_inflate},
      {"inflated size over the cap", huge_inflate},
      {"inflated size wrong", short_inflate},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(DecodeAll(c.bytes, c.bytes.size()), ERelayProtocolError) << c.name;
  }
}

TEST(RelayWireTest, MalformedBodiesAreRefused) {
  // Runs the given writer steps on a fresh writer and takes its bytes, so a case can stop halfway
  // through a message or write values that do not belong together.
  auto body_of = [](auto write) {
    TRelayWireWriter w;
    write(w);
    return w.Take();
  };
  struct Case {
    const char* name;
    std::uint16_t kind;
    bool reply;
    std::vector<std::uint8_t> body;
  } cases[] = {
      {"empty login", rmLogin, false, {}},
      {"string past the end", rmLogin, false, body_of([](TRelayWireWriter& w) { w.U32(1000); })},
      {"trailing bytes", rmUtility, false, body_of([](TRelayWireWriter& w) {
         w.I32(14);
         w.U8(0);
       })},
      {"unknown value tag", rmValueReply, true, {77}},
      {"bad Boolean", rmValueReply, true, {relay_wire::kTagBoolean, 2}},
      {"unfetched outside a row", rmValueReply, true, {relay_wire::kTagUnfetched}},
      {"array count past the end",
       rmValueReply,
       true,
       {relay_wire::kTagArray, 0xff, 0xff, 0xff, 0xff}},
      {"rows beyond the body", rmDataReply, true, body_of([](TRelayWireWriter& w) {
         w.Fields({{"A", ftInteger, 0, false}});
         // Announces 0x7fffffff rows and then ends, so the count has to be checked against what
         // the body can hold.
         w.U32(0x7fffffff);
       })},
      {"unknown field type", rmDataReply, true, body_of([](TRelayWireWriter& w) {
         // The field list is spelled out by hand as count, name, type, size and required flag,
         // which allows a type byte of 200.
         w.U32(1);
         w.Str("A");
         w.U8(200);
         w.I32(0);
         w.U8(0);
       })},
      {"negative field size", rmDataReply, true, body_of([](TRelayWireWriter& w) {
         w.U32(1);
         w.Str("A");
         w.U8(ftString);
         w.I32(-1);
         w.U8(0);
       })},
      {"request kind as reply", rmLogin, true, {}},
      {"reply kind as request", rmAck, false, {}},
  };
  for (const Case& c : cases) {
    // The direction comes from the case and not from the kind, because the last two cases hand a
    // kind to the wrong decoder on purpose.
    if (c.reply) {
      EXPECT_THROW(DecodeReply(c.kind, c.body), ERelayProtocolError) << c.name;
    } else {
      EXPECT_THROW(DecodeRequest(c.kind, c.body), ERelayProtocolError) << c.name;
    }
  }
  // One hundred arrays of one element each, five bytes per level, around a single null: 501 bytes
  // in all. Every count is true and nothing is cut off, so only the depth can be the reason for
  // refusal.
  std::vector<std::uint8_t> deep;
  for (int i = 0; i < 100; ++i) {
    deep.insert(deep.end(), {relay_wire::kTagArray, 1, 0, 0, 0});
  }
  deep.push_back(relay_wire::kTagNull);
  EXPECT_THROW(DecodeReply(rmValueReply, deep), ERelayProtocolError) << "nesting is capped";
}

// Random bytes and random mutations of valid frames: the decoder and the message readers
// either accept or raise ERelayProtocolError, never anything else.
TEST(RelayWireTest, RandomBytesNeverCrashTheDecoder) {
  // The fixed seed makes each run produce the same bytes, so a failing round can be repeated.
  std::mt19937 random(20261213);
  std::vector<std::vector<std::uint8_t>> seeds;
  {
    TRelayRequest q;
    q.kind = rmSubmitSQL;
    q.name = "Select * from Accounts where AccountNo = :sAccountNo";
    q.params.CreateParam(ftString, "sAccountNo", ptInput).SetAsString("A1");
    seeds.push_back(EncodeRelayFrame(rmSubmitSQL, 1, EncodeRequest(q), false));
    TRelayRequest a;
    a.kind = rmProviderApply;
    a.name = "RelayDataModule.APPicklist";
    a.fields = {{"PicklistID", ftString, 20, true}, {"Value", ftInteger, 0, false}};
    a.changes.push_back(
        {ukModify, {Variant("a"), Variant(1)}, {Variant("a"), Variant(2)}, {false, true}});
    seeds.push_back(EncodeRelayFrame(rmProviderApply, 2, EncodeRequest(a), false));
    TRelayReply d;
    d.kind = rmDataReply;
    d.fields = {{"A", ftString, 10, false}, {"M", ftMemo, 0, false}};
    for (int i = 0; i < 50; ++i) d.rows.push_back({{Variant("x"), Variant("memo text")}, {}});
    // This seed is compressed, so many of the random changes land in the compressed stream and
    // exercise the inflating path.
    seeds.push_back(EncodeRelayFrame(rmDataReply, 3, EncodeReply(d), true));
  }
  // Swallows ERelayProtocolError only; an exception of another type leaves the lambda and fails
  // the test. The inner try lets the loop go on to the next frame after a bad message, while an
  // error from the decoder itself ends the run.
  auto exercise = [](const std::vector<std::uint8_t>& bytes) {
    TRelayFrameDecoder decoder;
    try {
      decoder.Feed(bytes.data(), bytes.size());
      TRelayFrame frame;
      while (decoder.Next(frame)) {
        try {
          if (frame.kind < rmLoginReply) {
            DecodeRequest(frame.kind, frame.body);
          } else {
            DecodeReply(frame.kind, frame.body);
          }
        } catch (const ERelayProtocolError&) {
        }
      }
    } catch (const ERelayProtocolError&) {
    }
  };
  for (int round = 0; round < 8000; ++round) {
    std::vector<std::uint8_t> bytes;
    if (round % 4 == 0) {
      // Lengths run from 0 to 63, so empty input is fed as well.
      bytes.resize(random() % 64);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
      // Half of the random rounds get a fixed four-byte start. The size check keeps these writes
      // inside the buffer.
      if (bytes.size() >= 4 && round % 8 == 0) {
        bytes[0] = 0x44;
        bytes[1] = 0x52;
        bytes[2] = 0x4C;
        bytes[3] = 0x31;
      }
    } else {
      bytes = seeds[static_cast<std::size_t>(round) % seeds.size()];
      // Overwrites one to eight bytes. Positions can repeat and a new byte can equal the old one,
      // so an occasional frame stays valid.
      int flips = 1 + static_cast<int>(random() % 8);
      for (int f = 0; f < flips; ++f) {
        std::size_t at = random() % bytes.size();
        bytes[at] = static_cast<std::uint8_t>(random());
      }
      // Cuts the frame to a random shorter length, possibly zero.
      if (round % 5 == 0) bytes.resize(random() % bytes.size());
    }
    ASSERT_NO_FATAL_FAILURE(exercise(bytes));
  }
}

}  // namespace
}  // namespace dorvik
