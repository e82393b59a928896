/*
 * Exercises the relay's byte format from single values up to whole frames. Writers and encoders
 * build bytes, TRelayFrameDecoder cuts a stream back into frames, and DecodeRequest or DecodeReply
 * turns a frame's body into a message according to its kind. Data replies can also keep their rows
 * as a block and name field lists held in slots shared by both ends of a connection. Malformed
 * input has to end in ERelayProtocolError, and some tests also measure allocations through the
 * replaced operator new to see that claimed sizes reserve no memory.
 */
#include "relay/wire_format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>

#include "relay/relay_messages.h"
#include "relay/relay_protocol.h"

// The largest single allocation made while a watch is on: what a decoder asks for up front.
namespace {
// Kept per thread, so allocations of other threads do not enter a measurement. The watch is off by
// default, which leaves the other tests unmeasured.
thread_local bool g_watching = false;
thread_local std::size_t g_largest = 0;
}  // namespace

// Replaces the global operator for the whole test program. A request for 0 bytes asks malloc for
// 1, because operator new must return a non-null pointer while malloc(0) may return null. The
// standard array form calls this one, so vector buffers and new[] are counted alike.
void* operator new(std::size_t size) {
  if (g_watching && size > g_largest) g_largest = size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory now comes from malloc, so both the plain and the sized form must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace dorvik {
namespace {

// The largest single allocation `work` makes.
template <typename F>
std::size_t LargestAllocation(F&& work) {
  // The previous maximum has to go before the watch starts, or a larger allocation from an earlier
  // call would be reported.
  g_largest = 0;
  g_watching = true;
  try {
    work();
  } catch (...) {
    // The watch is switched off before the exception leaves; otherwise everything this thread
    // allocates later would still be counted.
    g_watching = false;
    throw;
  }
  g_watching = false;
  return g_largest;
}

// A frame whose body is `body` compressed, claiming `claimed` inflated bytes.
std::vector<std::uint8_t> CompressedFrame(std::uint16_t kind, const std::vector<std::uint8_t>& body,
                                          std::uint32_t claimed) {
  // The body must be long enough for EncodeRelayFrame to compress it. Only then does the frame's
  // body begin with the four-byte inflated length that is overwritten next.
  std::vector<std::uint8_t> frame = EncodeRelayFrame(kind, 1, body, true);
  // The length is stored low byte first: a claim of 4000 (0xFA0) becomes A0 0F 00 00. The
  // compressed stream behind it stays untouched, so only the claim is false.
  for (int i = 0; i < 4; ++i) {
    frame[relay_wire::kHeaderSize + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(claimed >> (8 * i));
  }
  return frame;
}

// Feeds the bytes in pieces of `chunk`, the last one shorter if need be, and drains the decoder
// after each piece because one piece may complete several frames. `chunk` must not be 0, or the
// loop would not advance. Bytes of an unfinished frame at the end give no frame and no error.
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
  // 1 << 40 does not fit in 32 bits, and the byte string holds 0 and 255, so a narrowed integer or
  // a text-like reading of the bytes would show up here.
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
  w.Row({{Variant("A1"), Variant()}, {false, true}});
  TParams params;
  params.CreateParam(ftDate, "dDate", ptInput).SetAsDate(38000);
  params.CreateParam(ftInteger, "RowsFetched", ptOutput);
  w.Params(params);

  // The reader has to ask for the items in the order they were written: ten values, the fields,
  // the row, then the parameters.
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
  // A row does not carry its width, so the caller passes it, normally from the number of fields.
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
  // An output parameter that was given no value comes back as NULL and keeps its direction.
  EXPECT_TRUE(got[1].IsNull());
  // Fails if a byte is left over, which catches a reader that consumes less than the writer
  // produced.
  EXPECT_NO_THROW(r.ExpectEnd());
}

// A row keeps each value in its place with NULLs anywhere among the others (first, between,
// last, all of them) and unfetched markers anywhere; every value, NULL or not, counts against
// the item limit, and a row cut short raises. Rows kept as a block (as a client keeps a data
// reply's) give the same values, NULLs and markers, find each value from a row's start or from
// its offsets alike, and raise wherever Row raises.
TEST(RelayWireTest, RowsKeepEachValueInItsPlace) {
  const std::vector<Variant> kinds = {Variant(true),
                                      Variant(-7),
                                      Variant(std::int64_t{1} << 40),
                                      Variant(2.5),
                                      Variant(Currency::FromRaw(123456)),
                                      Variant::FromDateTime(38000.25),
                                      Variant("Z\u00fcrich"),
                                      Variant(""),
                                      Variant::FromBytes({0, 1, 255}),
                                      Variant::FromArray({Variant(), Variant("a")})};
  // The seed is fixed and the numbers are used through % instead of a library distribution, so a
  // failing round repeats with the same data everywhere.
  std::mt19937 random(7);
  // The block and the offsets are reused by every round, so a wider or longer set of rows from the
  // round before must not show through in the next one.
  TRelayRowBlock block;
  std::vector<std::uint32_t> offsets;
  for (int round = 0; round < 200; ++round) {
    const std::size_t width = 1 + random() % 40;
    const std::uint32_t count = 1 + random() % 3;
    // Rounds of NULLs only, of no NULLs, and mixed.
    const unsigned null_share = round % 3 == 0 ? 100 : round % 3 == 1 ? 0 : random() % 100;
    std::vector<TRelayRow> rows(count);
    TRelayWireWriter w;
    for (TRelayRow& row : rows) {
      row.values.resize(width);
      for (std::size_t i = 0; i < width; ++i) {
        // A skipped value stays a default Variant, which is NULL. A share of 100 skips every value
        // and a share of 0 skips none, since the remainder runs from 0 to 99.
        if (random() % 100 < null_share) continue;
        if (random() % 8 == 0) {
          // The marker list is created only when a row gets its first marker. A row without
          // markers keeps an empty list, and the reader must return it empty as well, because the
          // two lists are compared whole. The value beside a marker stays NULL.
          row.unfetched.resize(width, false);
          row.unfetched[i] = true;
        } else {
          row.values[i] = kinds[random() % kinds.size()];
        }
      }
      w.Row(row);
    }
    TRelayWireReader r(w.Bytes());
    for (const TRelayRow& row : rows) {
      TRelayRow got = r.Row(width);
      ASSERT_EQ(got.values.size(), width);
      for (std::size_t i = 0; i < width; ++i) {
        EXPECT_TRUE(got.values[i] == row.values[i]) << "round " << round << " value " << i;
      }
      EXPECT_EQ(got.unfetched, row.unfetched) << "round " << round;
    }
    EXPECT_NO_THROW(r.ExpectEnd());

    // A second reader starts over on the same bytes, so both ways of reading are compared on
    // identical input.
    TRelayWireReader kept(w.Bytes());
    kept.Rows(width, count, block);
    EXPECT_NO_THROW(kept.ExpectEnd());
    ASSERT_EQ(block.RowCount(), count);
    ASSERT_EQ(block.Width(), width);
    for (std::uint32_t n = 0; n < count; ++n) {
      const TRelayRow& row = rows[n];
      // This form finds all values of a row in one pass; the form with a column finds one value
      // from the row's start. Both must give the same offset.
      block.Locate(n, offsets);
      ASSERT_EQ(offsets.size(), width);
      for (std::size_t i = 0; i < width; ++i) {
        const std::string where = "round " + std::to_string(round) + " row " + std::to_string(n) +
                                  " value " + std::to_string(i);
        ASSERT_EQ(block.Locate(n, i), offsets[i]) << where;
        // The index is checked first because a row without markers has an empty list.
        const bool unfetched = i < row.unfetched.size() && row.unfetched[i];
        EXPECT_EQ(block.IsUnfetched(offsets[i]), unfetched) << where;
        // An unfetched value also reads as NULL, so a caller that must tell the two apart has to
        // ask IsUnfetched.
        EXPECT_EQ(block.IsNull(offsets[i]), unfetched || row.values[i].IsNull()) << where;
        // Read twice: a value is decoded afresh each time and stays the same.
        for (int time = 0; time < 2; ++time) {
          EXPECT_TRUE(block.Value(offsets[i]) == row.values[i]) << where;
        }
        if (row.values[i].IsString()) {
          EXPECT_EQ(block.Tag(offsets[i]), relay_wire::kTagString) << where;
          EXPECT_EQ(block.Text(offsets[i]), row.values[i].Text()) << where;
        }
      }
    }
    // Rows cut anywhere raise, read either way.
    for (std::size_t cut = 0; cut < w.Bytes().size(); ++cut) {
      // The cut stops one short of the full size, so at least the last byte is missing. Rows that
      // lie wholly before the cut still read well, which is why all of them are read inside the
      // one expectation.
      TRelayWireReader short_reader(w.Bytes().data(), cut);
      EXPECT_THROW(
          {
            for (std::uint32_t n = 0; n < count; ++n) short_reader.Row(width);
          },
          ERelayProtocolError)
          << "cut at " << cut;
      TRelayWireReader short_block(w.Bytes().data(), cut);
      // The block passed here is the one the next round fills, so a read that raised half-way must
      // leave it fit to be filled again.
      EXPECT_THROW(short_block.Rows(width, count, block), ERelayProtocolError) << "cut at " << cut;
    }
  }
  // Ten NULLs are ten items: a limit of nine refuses the row, read either way.
  TRelayWireWriter nulls;
  nulls.Row(TRelayRow{std::vector<Variant>(10), {}});
  TRelayWireReader enough(nulls.Bytes());
  enough.LimitItems(10);
  EXPECT_NO_THROW(enough.Row(10));
  TRelayWireReader enough_kept(nulls.Bytes());
  enough_kept.LimitItems(10);
  EXPECT_NO_THROW(enough_kept.Rows(10, 1, block));
  for (bool as_block : {false, true}) {
    TRelayWireReader too_few(nulls.Bytes());
    too_few.LimitItems(9);
    // The message is checked as well, because another protocol error, such as one for a short
    // body, would satisfy a plain EXPECT_THROW.
    try {
      if (as_block) {
        too_few.Rows(10, 1, block);
      } else {
        too_few.Row(10);
      }
      FAIL() << "too many items";
    } catch (const ERelayProtocolError& e) {
      EXPECT_NE(e.Message().find("too many items"), std::string::npos) << e.Message();
    }
  }
  // Values Row refuses, a block refuses too.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {relay_wire::kTagBoolean, 2},
      {77},
      {relay_wire::kTagArray, 1, 0, 0, 0, relay_wire::kTagUnfetched},
      {relay_wire::kTagArray, 0xff, 0xff, 0xff, 0xff},
      {relay_wire::kTagString, 5, 0, 0, 0, 'a'},
  };
  // The cases are a Boolean that is neither 0 nor 1, a tag that does not exist, an unfetched
  // marker inside an array, an array claiming 0xffffffff values, and a string claiming five bytes
  // with one present. The first byte is printed as an int so that a failure shows the tag's
  // number.
  for (const std::vector<std::uint8_t>& bytes : bad) {
    TRelayWireReader as_row(bytes);
    EXPECT_THROW(as_row.Row(1), ERelayProtocolError) << int(bytes[0]);
    TRelayWireReader as_block(bytes);
    EXPECT_THROW(as_block.Rows(1, 1, block), ERelayProtocolError) << int(bytes[0]);
  }
  std::vector<std::uint8_t> deep;
  // Each level takes five bytes, the array tag and a count of 1 with its low byte first. The bytes
  // are complete and the counts true, so the depth is the only reason to refuse them.
  for (int i = 0; i < 100; ++i) deep.insert(deep.end(), {relay_wire::kTagArray, 1, 0, 0, 0});
  deep.push_back(relay_wire::kTagNull);
  TRelayWireReader deep_block(deep);
  EXPECT_THROW(deep_block.Rows(1, 1, block), ERelayProtocolError) << "nesting is capped";
}

// A data reply read with its rows kept as a block holds the rows the reply read as Variants
// holds, and the rest of the reply alike.
TEST(RelayWireTest, DataRepliesKeepTheirRowsAsABlock) {
  TRelayReply reply;
  reply.kind = rmDataReply;
  reply.fields = {{"No", ftInteger, 0, false}, {"Name", ftString, 10, false}};
  reply.rows = {{{Variant(1), Variant("one")}, {}},
                {{Variant(), Variant()}, {}},
                {{Variant(3), Variant()}, {false, true}}};
  reply.update_table = "T";
  reply.prime_fields = "No";
  const std::vector<std::uint8_t> body = EncodeReply(reply);
  TRelayReply as_rows = DecodeReply(rmDataReply, body);
  // The null argument means no slots are kept, and true asks for the rows as a block. The default
  // call above gives Variants from the same bytes.
  TRelayReply as_block = DecodeReply(rmDataReply, body, nullptr, true);
  EXPECT_TRUE(as_block.rows.empty());
  ASSERT_NE(as_block.row_block, nullptr);
  ASSERT_EQ(as_block.row_block->RowCount(), as_rows.rows.size());
  for (std::size_t r = 0; r < as_rows.rows.size(); ++r) {
    for (std::size_t c = 0; c < 2; ++c) {
      const std::uint32_t at = as_block.row_block->Locate(r, c);
      EXPECT_TRUE(as_block.row_block->Value(at) == as_rows.rows[r].values[c]) << r << " " << c;
      EXPECT_EQ(as_block.row_block->IsUnfetched(at),
                c < as_rows.rows[r].unfetched.size() && as_rows.rows[r].unfetched[c]);
    }
  }
  EXPECT_EQ(as_block.update_table, "T");
  EXPECT_EQ(as_block.prime_fields, "No");
  // With a block, the field list arrives through shared_fields and the reply's own list stays
  // empty, so a caller has to know which form it asked for.
  EXPECT_TRUE(as_block.fields.empty());
  ASSERT_NE(as_block.shared_fields, nullptr);
  ASSERT_EQ(as_block.shared_fields->size(), 2u);
  EXPECT_EQ((*as_block.shared_fields)[1].name, "Name");
  EXPECT_EQ((*as_block.shared_fields)[1].size, 10);

  // Through a connection's slots: the list kept in a slot is handed out as the same shared
  // list by every reply naming the slot, and again as it is to a reply read as Variants.
  TRelayFieldSlots server_slots, client_slots;
  std::vector<std::shared_ptr<const std::vector<TRelayFieldInfo>>> lists;
  for (int i = 0; i < 3; ++i) {
    std::vector<std::uint8_t> kept = EncodeReply(reply, &server_slots);
    // Commit tells the server's slots that the reply went out. Only then may the next encoding
    // name the list instead of sending it again.
    server_slots.Commit();
    // Replies 0 and 2 are read as blocks and reply 1 as Variants, so the kept list has to serve
    // both forms in turn.
    TRelayReply got = DecodeReply(rmDataReply, kept, &client_slots, i != 1);
    if (i == 1) {
      ASSERT_EQ(got.fields.size(), 2u);
      EXPECT_EQ(got.fields[0].name, "No");
      continue;
    }
    ASSERT_NE(got.shared_fields, nullptr);
    EXPECT_EQ((*got.shared_fields)[0].name, "No");
    lists.push_back(got.shared_fields);
  }
  // Comparing shared pointers compares addresses: replies 0 and 2 must hold the very same list,
  // and equal contents would not be enough.
  EXPECT_EQ(lists[0], lists[1]) << "one list, not a copy per reply";
  reply.rows.clear();
  TRelayReply none = DecodeReply(rmDataReply, EncodeReply(reply), nullptr, true);
  // A reply without rows still has a block, and its width of 2 comes from the field list.
  ASSERT_NE(none.row_block, nullptr);
  EXPECT_EQ(none.row_block->RowCount(), 0u);
  EXPECT_EQ(none.row_block->Width(), 2u);
}

// A writer's items are the same bytes whatever room it starts on: none, the room a longer body
// left (its old bytes past the new ones), or a room read out half-way through the writing.
TEST(RelayWireTest, AWriterWritesTheSameBytesOnAnyRoom) {
  const std::string long_text(1000, 'q');
  auto write = [&](TRelayWireWriter& w, bool read_between) {
    w.U8(0x7f);
    w.U16(0x0102);
    w.U32(0x01020304);
    w.I64(-2);
    // One, two, four and eight bytes have been written so far. Calling Bytes here must not disturb
    // the items that follow.
    if (read_between) EXPECT_EQ(w.Bytes().size(), 15u);
    w.F64(1.0);
    w.Str("ab");
    w.Str("");
    w.Str(long_text);
    w.Blob({9, 8});
    w.Value(Variant("x"));
    w.Row({{Variant(-7), Variant()}, {false, true}});
  };
  // The first 33 bytes spelled out, low byte first: 0x0102 is 02 01, -2 is FE followed by seven
  // FF, and 1.0 ends in F0 3F. Strings have a four-byte length in front, so "ab" is 2 0 0 0 a b.
  const std::vector<std::uint8_t> head = {0x7f, 0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0xfe, 0xff,
                                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0,    0,    0,
                                          0,    0,    0,    0xf0, 0x3f, 2,    0,    0,    0,
                                          'a',  'b',  0,    0,    0,    0};
  TRelayWireWriter fresh;
  write(fresh, false);
  const std::vector<std::uint8_t> expected = fresh.Take();
  ASSERT_GT(expected.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), expected.begin()));

  TRelayWireWriter longer;
  // 5000 bytes are far more than the body written later, so stale 0xee bytes lie behind its end
  // and would show if the room's size were taken for the body's.
  for (int i = 0; i < 5000; ++i) longer.U8(0xee);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> room;
    bool read_between;
  };
  std::vector<Case> cases;
  cases.push_back({"no room", {}, false});
  cases.push_back({"a longer body's room", longer.TakeRoom(), false});
  cases.push_back({"a room too short", std::vector<std::uint8_t>(3, 0xee), false});
  cases.push_back({"read half-way", {}, true});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRelayWireWriter w(std::move(c.room));
    write(w, c.read_between);
    // Size and Written cover what was written, not the room, which may be much larger.
    EXPECT_EQ(w.Size(), expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(w.Written().begin(), w.Written().end()), expected);
    // TakeRoom hands over the storage as it is, possibly longer than the body, whereas Take below
    // returns exactly the body. The room is therefore good for reuse but not for sending.
    std::vector<std::uint8_t> room = w.TakeRoom();
    EXPECT_GE(room.size(), expected.size());
    // Started again on its own room, it writes the same.
    TRelayWireWriter again(std::move(room));
    write(again, false);
    EXPECT_EQ(again.Take(), expected);
  }
}

// A frame written in place, its header in front of its body, is the frame EncodeRelayFrame
// builds uncompressed; a body longer than a frame may carry raises.
TEST(RelayWireTest, AFrameHeaderWrittenInPlaceMatchesTheEncodedFrame) {
  for (std::size_t size : {0u, 3u, 300u}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> body(size);
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(i * 7);
    TRelayWireWriter frame;
    // Leaves space for the header, which needs the body's size and so is filled in last.
    frame.Room(relay_wire::kHeaderSize);
    frame.Append(body);
    // Data is asked for only after the body is appended, since a buffer that grows may move and
    // leave an earlier pointer dangling.
    PutRelayFrameHeader(frame.Data(), rmDataReply, 77, size);
    EXPECT_EQ(frame.Take(), EncodeRelayFrame(rmDataReply, 77, body, false));
    // Both conditions count: the size must reach the threshold and compression must be allowed. A
    // caller can use this to decide whether writing the frame in place is possible.
    EXPECT_EQ(RelayFrameCompresses(size, true), size >= relay_wire::kCompressThreshold);
    EXPECT_FALSE(RelayFrameCompresses(size, false));
  }
  std::uint8_t header[relay_wire::kHeaderSize];
  // The length alone is refused, so no body of that size has to be built.
  EXPECT_THROW(
      PutRelayFrameHeader(header, rmDataReply, 1, std::size_t{relay_wire::kMaxFrameBody} + 1),
      ERelayProtocolError);
}

TEST(RelayWireTest, FramesSurviveAnySplitWithAndWithoutCompression) {
  std::vector<std::uint8_t> small = {1, 2, 3};
  std::vector<std::uint8_t> large(100000);
  // The pattern repeats every seven bytes, which deflate shrinks to a small fraction; the size
  // check below depends on that.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i % 7);
  std::vector<std::uint8_t> stream;
  for (auto [body, compress] :
       {std::pair{small, true}, std::pair{large, true}, std::pair{large, false}}) {
    auto frame = EncodeRelayFrame(rmDataReply, 9, body, compress);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  auto compressed = EncodeRelayFrame(rmDataReply, 9, large, true);
  EXPECT_LT(compressed.size(), large.size() / 10) << "long bodies are compressed";
  // Pieces of 1 and 5 bytes split even the headers, 4096 splits the long bodies, and 1000000
  // delivers the three frames at once, so a decoder must be able both to wait and to give several
  // frames per Feed.
  for (std::size_t chunk : {1u, 5u, 4096u, 1000000u}) {
    auto frames = DecodeAll(stream, chunk);
    // The request must stop here on a wrong count, because the lines below index the frames.
    ASSERT_EQ(frames.size(), 3u) << chunk;
    EXPECT_EQ(frames[0].body, small);
    EXPECT_EQ(frames[1].body, large);
    EXPECT_EQ(frames[2].body, large);
    EXPECT_EQ(frames[1].kind, rmDataReply);
    EXPECT_EQ(frames[1].request_id, 9u);
  }
}

// Every request kind keeps each member it carries through the wire.
TEST(RelayWireTest, EveryRequestKindRoundTrips) {
  TParams params;
  params.CreateParam(ftString, "sUserName", ptInput).SetAsString("ALICE");
  params.CreateParam(ftMemo, "Notes", ptInput);
  std::vector<TRelayRequest> requests(14);
  requests[0].kind = rmLogin;
  requests[0].user_name = "ALICE";
  requests[0].password = "pw";
  requests[0].app_name = "DorvikTessel";
  // The length is given because the text holds a zero byte: without it the string would end after
  // its first byte. The nine bytes are three escapes, a blank and "proof".
  requests[0].secret_proof = std::string("\x01\x00\xff proof", 9);
  requests[1].kind = rmUtility;
  requests[1].code = 14;
  requests[2].kind = rmSubmitSQL;
  requests[2].database = "RelayDataBase";
  requests[2].name = "Select * from Users where UserName = :sUserName";
  requests[2].params = params;
  requests[2].options = soFetchMemos | soOwnQuery;
  requests[3].kind = rmProviderFetch;
  requests[3].name = "RelayDataModule.APToDo";
  requests[3].params = params;
  requests[4].kind = rmProviderParams;
  requests[4].name = "RelayDataModule.APToDo";
  requests[5].kind = rmMethodCall;
  requests[5].name = "RelayDataModule.GetAccountRecords";
  requests[5].params = params;
  requests[6].kind = rmApply;
  requests[6].transaction = "cdsAccounts";
  requests[6].name = "Accounts";
  requests[6].statements.push_back(
      {"INSERT INTO Notes (Text) VALUES (:Text)", params, "Notes", "NoteID"});
  // A statement without parameters and without an auto-increment table follows a full one, so
  // nothing of the first may carry over into the second.
  requests[6].statements.push_back({"DELETE FROM Notes", {}, "", ""});
  requests[7].kind = rmProviderApply;
  requests[7].name = "RelayDataModule.APPicklist";
  requests[7].transaction = "cdsPicklist";
  requests[7].fields = {{"PicklistID", ftString, 20, true}};
  // An insert has no old values, so the empty list in front must survive as empty and not shift
  // the new values.
  requests[7].changes.push_back({ukInsert, {}, {Variant("P4")}, {}});
  requests[8].kind = rmFetchBlob;
  requests[8].database = "RelayDataBase";
  requests[8].name = "Accounts";
  requests[8].arg1 = "Notes";
  requests[8].arg2 = "Where AccountNo = 'A1'";
  requests[9].kind = rmMetaData;
  requests[9].code = kMetaFields;
  requests[9].database = "RelayDataBase";
  requests[9].arg1 = "Accounts";
  requests[9].arg2 = "x";
  requests[10].kind = rmCodedMessage;
  requests[10].code = 1002;
  requests[10].name = "trim";
  requests[11].kind = rmCodedParamList;
  requests[11].code = 250;
  requests[11].params = params;
  requests[12].kind = rmAutoIncFetch;
  requests[12].name = "Notes";
  requests[12].arg1 = "NoteID";
  requests[12].database = "RelayDataBase";
  requests[13].kind = rmChallenge;
  requests[13].nonce = std::string(32, '\0') + "n";
  // Compares parameters by position on name, type and value. The counts are compared first so that
  // the index stays valid for both lists.
  auto same_params = [](const TParams& a, const TParams& b) {
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i) {
      if (a[i].Name() != b[i].Name() || a[i].DataType() != b[i].DataType() ||
          !(a[i].Value() == b[i].Value()))
        return false;
    }
    return true;
  };
  for (const TRelayRequest& q : requests) {
    SCOPED_TRACE(q.kind);
    // The kind is not taken from the body. It is passed separately, as a frame's header would
    // supply it.
    TRelayRequest got = DecodeRequest(q.kind, EncodeRequest(q));
    EXPECT_EQ(got.kind, q.kind);
    // Members a request leaves unset are compared too: they must come back as their defaults, so a
    // value decoded into the wrong member is noticed.
    EXPECT_EQ(got.user_name, q.user_name);
    EXPECT_EQ(got.password, q.password);
    EXPECT_EQ(got.app_name, q.app_name);
    EXPECT_EQ(got.secret_proof, q.secret_proof);
    EXPECT_EQ(got.nonce, q.nonce);
    EXPECT_EQ(got.name, q.name);
    EXPECT_EQ(got.database, q.database);
    EXPECT_EQ(got.code, q.code);
    EXPECT_EQ(got.transaction, q.transaction);
    EXPECT_TRUE(same_params(got.params, q.params));
    if (q.kind == rmSubmitSQL || q.kind == rmMethodCall) {
      EXPECT_EQ(got.options, q.options);
    }
    if (q.kind == rmFetchBlob || q.kind == rmMetaData || q.kind == rmAutoIncFetch) {
      EXPECT_EQ(got.arg1, q.arg1);
      EXPECT_EQ(got.arg2, q.arg2);
    }
    ASSERT_EQ(got.statements.size(), q.statements.size());
    for (std::size_t i = 0; i < q.statements.size(); ++i) {
      EXPECT_EQ(got.statements[i].sql, q.statements[i].sql);
      EXPECT_TRUE(same_params(got.statements[i].params, q.statements[i].params));
      EXPECT_EQ(got.statements[i].autoinc_table, q.statements[i].autoinc_table);
      EXPECT_EQ(got.statements[i].autoinc_field, q.statements[i].autoinc_field);
    }
    ASSERT_EQ(got.changes.size(), q.changes.size());
    for (std::size_t i = 0; i < q.changes.size(); ++i) {
      EXPECT_EQ(got.changes[i].kind, q.changes[i].kind);
      EXPECT_EQ(got.changes[i].new_values.size(), q.changes[i].new_values.size());
    }
  }
  TRelayReply broadcast;
  broadcast.kind = rmProviderBroadcast;
  broadcast.text = "Accounts";
  EXPECT_EQ(DecodeReply(rmProviderBroadcast, EncodeReply(broadcast)).text, "Accounts");
}

// Builds a bare header with the numbers low byte first: magic in bytes 0 to 3, kind in 4 and 5,
// flags in 6 and 7, body length in 12 to 15. Bytes 8 to 11 stay zero. No value is checked, which
// lets the tests state impossible ones.
std::vector<std::uint8_t> Header(std::uint32_t magic, std::uint16_t kind, std::uint16_t flags,
                                 std::uint32_t length) {
  std::vector<std::uint8_t> h(relay_wire::kHeaderSize, 0);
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
  auto with_body = [](std::vector<std::uint8_t> h, std::vector<std::uint8_t> body) {
    h.insert(h.end(), body.begin(), body.end());
    return h;
  };
  // The length of 8 is true: four bytes claim an inflated size of 0x7fffffff and the other four
  // are no valid stream.
  std::vector<std::uint8_t> lying_inflate =
      with_body(Header(kFrameMagic, rmAck, relay_wire::kFlagCompressed, 8),
                {0xff, 0xff, 0xff, 0x7f, 1, 2, 3, 4});
  std::vector<std::uint8_t> huge_inflate =
      EncodeRelayFrame(rmAck, 1, std::vector<std::uint8_t>(1000, 0), true);
  // The true size 1000 is E8 03 00 00, so setting the last of these bytes turns the claim into
  // 0x7F0003E8.
  huge_inflate[relay_wire::kHeaderSize + 3] = 0x7f;  // claims far more than the cap
  std::vector<std::uint8_t> short_inflate =
      EncodeRelayFrame(rmAck, 1, std::vector<std::uint8_t>(1000, 0), true);
  // Changing E8 to 01 turns the claim into 0x301, which is 769 bytes against the 1000 the stream
  // gives.
  short_inflate[relay_wire::kHeaderSize] = 0x01;  // claims fewer bytes than the stream holds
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
  auto body_of = [](auto write) {
    TRelayWireWriter w;
    write(w);
    return w.Take();
  };
  // `reply` picks the decoder, because a kind that is valid for one of them is refused by the
  // other.
  struct Case {
    const char* name;
    std::uint16_t kind;
    bool reply;
    std::vector<std::uint8_t> body;
  } cases[] = {
      {"empty login", rmLogin, false, {}},
      {"string past the end", rmLogin, false, body_of([](TRelayWireWriter& w) { w.U32(1000); })},
      {"trailing bytes", rmUtility, false, body_of([](TRelayWireWriter& w) {
         // The code fills the whole body of this kind, so the extra byte is left unread and must
         // be refused.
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
         w.U8(0);  // the field list itself
         w.Fields({{"A", ftInteger, 0, false}});
         // The row count promises 0x7fffffff rows with no byte behind it, so the count must not be
         // trusted for reserving room.
         w.U32(0x7fffffff);
       })},
      {"unknown field type", rmDataReply, true, body_of([](TRelayWireWriter& w) {
         w.U8(0);
         // The list is written by hand because the faulty part cannot be expressed reliably
         // through Fields: a count, then name, type, size and the required flag for each field.
         w.U32(1);
         w.Str("A");
         w.U8(200);
         w.I32(0);
         w.U8(0);
       })},
      {"negative field size", rmDataReply, true, body_of([](TRelayWireWriter& w) {
         w.U8(0);
         w.U32(1);
         w.Str("A");
         w.U8(ftString);
         w.I32(-1);
         w.U8(0);
       })},
      {"unknown field list form", rmDataReply, true, body_of([](TRelayWireWriter& w) {
         // The other cases use 0 for a list sent in place, 1 for a list sent and kept in a slot,
         // and 2 for a slot named alone. 3 is none of these.
         w.U8(3);
         w.Fields({{"A", ftInteger, 0, false}});
         w.U32(0);
         w.U32(0);
       })},
      {"field list slot out of range", rmDataReply, true, body_of([](TRelayWireWriter& w) {
         w.U8(1);
         // Slots count from 0, so the number of slots is itself the first index out of range.
         w.U8(static_cast<std::uint8_t>(kRelayFieldListSlots));
         w.Fields({{"A", ftInteger, 0, false}});
         w.U32(0);
         w.U32(0);
       })},
      {"kept field list never sent", rmDataReply, true, body_of([](TRelayWireWriter& w) {
         w.U8(2);
         w.U8(0);
         w.U32(0);
         w.U32(0);
       })},
      {"request kind as reply", rmLogin, true, {}},
      {"reply kind as request", rmAck, false, {}},
  };
  for (const Case& c : cases) {
    if (c.reply) {
      EXPECT_THROW(DecodeReply(c.kind, c.body), ERelayProtocolError) << c.name;
    } else {
      EXPECT_THROW(DecodeRequest(c.kind, c.body), ERelayProtocolError) << c.name;
    }
  }
  std::vector<std::uint8_t> deep;
  for (int i = 0; i < 100; ++i) {
    deep.insert(deep.end(), {relay_wire::kTagArray, 1, 0, 0, 0});
  }
  // The innermost value is a plain NULL, which leaves the hundred levels around it as the only
  // reason to refuse the body.
  deep.push_back(relay_wire::kTagNull);
  EXPECT_THROW(DecodeReply(rmValueReply, deep), ERelayProtocolError) << "nesting is capped";
}

// A data reply repeated on one connection names the field list the client keeps instead of
// sending it again; a list the client was never sent is sent, never named.
TEST(RelayWireTest, RepeatedFieldListsGoByTheirSlot) {
  auto reply_of = [](const std::string& first_field, const std::string& value) {
    TRelayReply reply;
    reply.kind = rmDataReply;
    reply.fields = {{first_field, ftString, 20, true}, {"Notes", ftMemo, 0, false}};
    reply.rows.push_back({{Variant(value), Variant("n")}, {}});
    return reply;
  };
  TRelayFieldSlots server, client;
  auto send = [&](const TRelayReply& reply, bool goes_out) {
    std::vector<std::uint8_t> body = EncodeReply(reply, &server);
    // Leaving out Commit stands for a reply that was encoded but not sent.
    if (goes_out) server.Commit();
    return body;
  };
  auto expect_reply = [&](const std::vector<std::uint8_t>& body, const std::string& first_field,
                          const std::string& value) {
    // Decoding changes the client's slots, so the replies that go out must be read in the order
    // they were encoded, each of them once.
    TRelayReply got = DecodeReply(rmDataReply, body, &client);
    ASSERT_EQ(got.fields.size(), 2u);
    EXPECT_EQ(got.fields[0].name, first_field);
    EXPECT_EQ(got.fields[0].size, 20);
    EXPECT_TRUE(got.fields[0].required);
    EXPECT_EQ(got.fields[1].type, ftMemo);
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0].values[0].AsString(), value);
  };

  const std::vector<std::uint8_t> first = send(reply_of("AccountNo", "A1"), true);
  const std::vector<std::uint8_t> second = send(reply_of("AccountNo", "A2"), true);
  // Both replies have rows of equal length, so the shorter body shows that the second one names
  // the list's slot.
  EXPECT_LT(second.size(), first.size());
  expect_reply(first, "AccountNo", "A1");
  expect_reply(second, "AccountNo", "A2");
  // A reader that keeps no lists refuses a reply that names one.
  EXPECT_THROW(DecodeReply(rmDataReply, second), ERelayProtocolError);

  // A reply that did not go out leaves its list unknown to the client: it is sent again.
  const std::vector<std::uint8_t> lost = send(reply_of("ContactNo", "C0"), false);
  const std::vector<std::uint8_t> resent = send(reply_of("ContactNo", "C1"), true);
  // C0 and C1 are equally long, so equal sizes show that the field list was sent in full both
  // times; naming a slot would have made the second body shorter.
  EXPECT_EQ(resent.size(), lost.size());
  expect_reply(resent, "ContactNo", "C1");
  expect_reply(send(reply_of("ContactNo", "C2"), true), "ContactNo", "C2");

  // More lists than slots: the oldest slots are filled again, and each reply still reads right.
  for (std::size_t i = 0; i < kRelayFieldListSlots + 3; ++i) {
    const std::string name = "F" + std::to_string(i);
    // The first reply with a new list sends it and fills a slot, and the second one names that
    // slot. Every slot is therefore both written and read.
    expect_reply(send(reply_of(name, "x"), true), name, "x");
    expect_reply(send(reply_of(name, "y"), true), name, "y");
  }
  // More new lists than there are slots have passed since AccountNo was last used, so the reply
  // must read right although its old slot has been given to another list.
  expect_reply(send(reply_of("AccountNo", "A3"), true), "AccountNo", "A3");
}

TEST(RelayWireTest, CompressedBodiesGrowWithTheirBytesNotTheirClaim) {
  std::vector<std::uint8_t> small(300, 'x');
  // Claims 60 MB (under the cap) but inflates to 300 bytes.
  std::vector<std::uint8_t> liar = CompressedFrame(rmAck, small, 60u << 20);
  std::size_t largest =
      LargestAllocation([&] { EXPECT_THROW(DecodeAll(liar, liar.size()), ERelayProtocolError); });
  // The limit of 1 MB lies far below the claimed 62914560 bytes and far above what 300 bytes need,
  // so the check does not depend on how the buffer grows.
  EXPECT_LT(largest, std::size_t{1} << 20) << "nothing sized by the claim before the bytes came";

  // Claims fewer bytes than the stream gives.
  std::vector<std::uint8_t> longer =
      CompressedFrame(rmAck, std::vector<std::uint8_t>(5000, 1), 4000);
  EXPECT_THROW(DecodeAll(longer, longer.size()), ERelayProtocolError);
  // Bytes after the end of the stream.
  std::vector<std::uint8_t> trailing = EncodeRelayFrame(rmAck, 1, small, true);
  // The extra byte must be counted in the header's body length, which the lines below rewrite.
  // Otherwise the decoder would take it for the start of the next frame.
  trailing.push_back(0);
  std::uint32_t length = static_cast<std::uint32_t>(trailing.size() - relay_wire::kHeaderSize);
  for (int i = 0; i < 4; ++i) {
    trailing[relay_wire::kBodyLengthOffset + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(length >> (8 * i));
  }
  EXPECT_THROW(DecodeAll(trailing, trailing.size()), ERelayProtocolError);

  // A body that really is long inflates in full.
  std::vector<std::uint8_t> big(3u << 20);
  // The value changes every 1000 bytes and wraps after 256000, so the body compresses well, yet a
  // part lost or repeated while inflating would usually shift the pattern.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i / 1000);
  auto frames = DecodeAll(EncodeRelayFrame(rmAck, 1, big, true), 7000);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].body, big);
}

TEST(RelayWireTest, DecoderLimitsRefuseLongFramesAtTheirHeader) {
  TRelayFrameDecoder decoder;
  // One limit bounds the body as sent and the other the body once inflated. The frames below show
  // the border: 4096 bytes pass and 4097 do not.
  decoder.SetLimits(relay_wire::kMaxLoginFrameBody, relay_wire::kMaxLoginFrameBody);
  std::vector<std::uint8_t> fits =
      EncodeRelayFrame(rmLogin, 1, std::vector<std::uint8_t>(4096), false);
  decoder.Feed(fits.data(), fits.size());
  TRelayFrame frame;
  EXPECT_TRUE(decoder.Next(frame));
  std::vector<std::uint8_t> header =
      EncodeRelayFrame(rmLogin, 1, std::vector<std::uint8_t>(4097), false);
  // Only the header is fed and Feed itself raises, so a peer cannot make the decoder collect a
  // body that is too long.
  EXPECT_THROW(decoder.Feed(header.data(), relay_wire::kHeaderSize), ERelayProtocolError)
      << "refused before its body is sent";
  TRelayFrameDecoder inflating;
  inflating.SetLimits(relay_wire::kMaxLoginFrameBody, relay_wire::kMaxLoginFrameBody);
  std::vector<std::uint8_t> bomb =
      EncodeRelayFrame(rmLogin, 1, std::vector<std::uint8_t>(100000), true);
  // The compressed body must be below the limit, or Feed would refuse the header and the inflated
  // size would not be tested.
  ASSERT_LT(bomb.size(), 4096u);
  inflating.Feed(bomb.data(), bomb.size());
  EXPECT_THROW(inflating.Next(frame), ERelayProtocolError) << "inflated beyond the limit";
}

// Bodies that claim far more objects than their bytes hold.
TEST(RelayWireTest, RequestsHoldABoundedNumberOfItems) {
  // Writes a coded parameter list: the code, the number of parameters, then name, type, direction
  // and value for each. `write_value` supplies the value's bytes, so a test can claim counts that
  // do not hold.
  auto param_list = [](int params, auto write_value) {
    TRelayWireWriter w;
    w.I32(250);
    w.U32(static_cast<std::uint32_t>(params));
    for (int i = 0; i < params; ++i) {
      w.Str("P");
      w.U8(ftString);
      w.U8(ptInput);
      write_value(w);
    }
    return w.Take();
  };
  auto nulls = [](std::uint32_t n) {
    return [n](TRelayWireWriter& w) {
      w.U8(relay_wire::kTagArray);
      w.U32(n);
      for (std::uint32_t i = 0; i < n; ++i) w.U8(relay_wire::kTagNull);
    };
  };
  // Parameters and values count alike: 3 parameters of 333 values and the arrays themselves.
  std::vector<std::uint8_t> body = param_list(3, nulls(333));
  // The items add up to 3 parameters, 3 arrays and 3 * 333 = 999 NULLs, which is 1005. A limit of
  // exactly that many is still accepted, and 1004 below is one too few.
  EXPECT_EQ(DecodeRequest(rmCodedParamList, body, 1005).params.Count(), 3);
  try {
    DecodeRequest(rmCodedParamList, body, 1004);
    FAIL() << "too many items";
  } catch (const ERelayProtocolError& e) {
    EXPECT_NE(e.Message().find("too many items"), std::string::npos) << e.Message();
  }
  // Without an explicit limit, a single array may hold kMaxArrayItems values; the next expectation
  // adds one more and is refused.
  EXPECT_EQ(DecodeRequest(rmCodedParamList, param_list(1, nulls(relay_wire::kMaxArrayItems)))
                .params[0]
                .Value()
                .ArrayCount(),
            static_cast<int>(relay_wire::kMaxArrayItems));
  EXPECT_THROW(
      DecodeRequest(rmCodedParamList, param_list(1, nulls(relay_wire::kMaxArrayItems + 1))),
      ERelayProtocolError);

  // Arrays nested to the cap, each claiming the rest of a 1 MB body.
  std::vector<std::uint8_t> nested = param_list(1, [](TRelayWireWriter& w) {
    // At each level the claimed million is no more than the bytes still to come, so a check
    // against the remaining length would let it pass. Reserving room for that many Variants at
    // every level would cost many times the size of the body.
    for (int depth = 0; depth < relay_wire::kMaxArrayDepth - 1; ++depth) {
      w.U8(relay_wire::kTagArray);
      w.U32(1000000);
    }
    for (int i = 0; i < 1000000; ++i) w.U8(relay_wire::kTagNull);
  });
  // The body was built before the watch starts, so its own buffer is not part of the measurement.
  std::size_t largest = LargestAllocation([&] {
    EXPECT_THROW(DecodeRequest(rmCodedParamList, nested), ERelayProtocolError);
    EXPECT_THROW(DecodeReply(rmCodedParamList, nested), ERelayProtocolError);
  });
  EXPECT_LT(largest, std::size_t{8} << 20) << "no room reserved for the claimed counts";
}

// Random bytes and random mutations of valid frames: the decoder and the message readers
// either accept or raise ERelayProtocolError, never anything else.
TEST(RelayWireTest, RandomBytesNeverCrashTheDecoder) {
  // A fixed seed makes a failing round repeatable.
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
    // Fifty rows give the compressed seed a longer body, so changed bytes can also land inside the
    // stream and test the inflating step.
    for (int i = 0; i < 50; ++i) d.rows.push_back({{Variant("x"), Variant("memo text")}, {}});
    seeds.push_back(EncodeRelayFrame(rmDataReply, 3, EncodeReply(d), true));
  }
  // The inner catch covers one bad body, after which the decoder goes on with the next frame; the
  // outer one covers a bad stream, which ends the run. Kinds below rmLoginReply are read as
  // requests, the others as replies. Any other exception type passes both and fails the test.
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
      bytes.resize(random() % 64);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
      // Half of the purely random inputs get a fixed start. It is written after the random fill,
      // and only if there are four bytes to hold it, since the length runs from 0 to 63.
      if (bytes.size() >= 4 && round % 8 == 0) {
        bytes[0] = 0x44;
        bytes[1] = 0x52;
        bytes[2] = 0x4C;
        bytes[3] = 0x31;
      }
    } else {
      // The seeds are taken in turn and copied, so changes do not pile up from round to round.
      bytes = seeds[static_cast<std::size_t>(round) % seeds.size()];
      int flips = 1 + static_cast<int>(random() % 8);
      for (int f = 0; f < flips; ++f) {
        std::size_t at = random() % bytes.size();
        // A byte may be hit twice or replaced by its own value, so some inputs stay valid, which
        // the test allows.
        bytes[at] = static_cast<std::uint8_t>(random());
      }
      // Cuts some of the changed frames to a shorter length, possibly 0. This comes last because
      // picking a position above needs at least one byte.
      if (round % 5 == 0) bytes.resize(random() % bytes.size());
    }
    ASSERT_NO_FATAL_FAILURE(exercise(bytes));
  }
}

}  // namespace
}  // namespace dorvik
