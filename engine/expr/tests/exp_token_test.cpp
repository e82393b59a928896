/*
 * Exercises expression tokens at three levels: a single token's fields, room and links, the pools
 * that recycle tokens, and the byte streams a token is written to and read from. A token's Data is
 * room that grows in steps of 256 bytes, while DataSize is a separate number, and many cases turn
 * on the two disagreeing. Pool cases first dirty a token and release it, then check that what the
 * pool hands out next shows nothing of the earlier use. Tree cases use the process-wide pool,
 * which has to be set up before its idle tokens can be counted and is taken down at the end.
 * Stream cases write a known token, read it back, then damage the bytes one spot at a time and
 * expect a refusal.
 */
#include "engine/expr/exp_token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace dorvik::marl {

// Reaches the token's own byte vector directly, because SetDataSize keeps the room it has when
// given a smaller size and so cannot produce a token with less than one step of room.
class ExpTokenTestAccess {
 public:
  // Only the room changes here; DataSize keeps its number, so a caller that needs the two to agree
  // sets it separately.
  static void ShrinkData(TExpToken& token, size_t size) { token.data_.resize(size); }
};

namespace {

// A span has no equality operator, so the bytes are copied into a vector, which compares both
// length and contents.
std::vector<uint8_t> Bytes(std::span<const uint8_t> data) { return {data.begin(), data.end()}; }

// A new token and a cleared one are not identical: the estimated count starts at 0 but is -1 after
// Clear, so code cannot test for one value to recognise both states.
TEST(ExpTokenTest, CreatedAndClearedTokensHoldOneZeroStep) {
  TExpToken token;
  EXPECT_EQ(token.DataCapacity(), 256);
  EXPECT_EQ(token.EstimatedCount(), 0);

  token.SetText("x");
  token.SetKind(kTokenConstant);
  token.SetEstimatedCount(7);
  // 600 bytes need three steps, 768 bytes of room, so Clear has to bring the capacity back down to
  // 256 as well as zero what remains.
  token.SetDataSize(600);
  token.Data()[599] = 9;
  TExpToken other;
  token.SetLeft(&other);
  token.SetArgument(2, &other);
  token.SetNull(true);
  token.Clear();

  EXPECT_EQ(token.Text(), "");
  EXPECT_EQ(token.Kind(), 0);
  EXPECT_EQ(token.EstimatedCount(), -1);
  EXPECT_EQ(token.EstimatedCost(), -1);
  EXPECT_EQ(token.Left(), nullptr);
  EXPECT_EQ(token.ArgumentCount(), 0);
  EXPECT_FALSE(token.IsNull());
  EXPECT_EQ(token.DataSize(), 0);
  EXPECT_EQ(token.DataCapacity(), 256);
  for (uint8_t byte : token.Data()) ASSERT_EQ(byte, 0);
}

TEST(ExpTokenTest, SetDataSizeGrowsInStepsKeepingContentsAndNeverShrinks) {
  TExpToken token;
  token.SetDataSize(4);
  token.Data()[0] = 42;
  // 257 is one byte more than the first step holds, so the room goes from 256 to 512. The byte
  // written before the growth must survive the move to the larger room.
  token.SetDataSize(257);
  EXPECT_EQ(token.DataCapacity(), 512);
  EXPECT_EQ(token.DataSize(), 257);
  EXPECT_EQ(token.Data()[0], 42);
  // Index 300 lies past DataSize (257) but inside the room (512), which shows that Data spans the
  // whole room and that added room is zeroed.
  EXPECT_EQ(token.Data()[300], 0);
  // A smaller size changes the number alone. The room stays at 512, so later growth up to that
  // size needs no new room.
  token.SetDataSize(3);
  EXPECT_EQ(token.DataCapacity(), 512);
  EXPECT_EQ(token.DataSize(), 3);
}

TEST(ExpTokenTest, ArgumentsBeyondTheListAreNilAndSettingExtendsWithEmptySlots) {
  TExpToken token;
  TExpToken argument;
  EXPECT_EQ(token.GetArgument(0), nullptr);
  // Setting index 3 on an empty list makes it four long, with slots 0 to 2 left null. Code that
  // walks the arguments must therefore expect null entries in the middle of the list.
  token.SetArgument(3, &argument);
  ASSERT_EQ(token.ArgumentCount(), 4);
  EXPECT_EQ(token.GetArgument(0), nullptr);
  EXPECT_EQ(token.GetArgument(2), nullptr);
  EXPECT_EQ(token.GetArgument(3), &argument);
  EXPECT_EQ(token.GetArgument(4), nullptr);
  // A negative index reads as null just like one past the end, so callers need no range check of
  // their own before reading.
  EXPECT_EQ(token.GetArgument(-1), nullptr);
}

// A column token "Name" with a value past the first step of Data, linked to `link` on the left
// and as its second argument.
void MakeLinkedColumn(TExpToken& token, TExpToken& link) {
  token.SetText("Name");
  token.SetKind(kTokenColumn);
  token.SetColumnName("Name");
  // 700 bytes round up to 768 of room, and byte 650 falls in the third step. A copy that took only
  // the first step, or the first two, would lose it.
  token.SetDataSize(700);
  token.Data()[650] = 5;
  token.SetLeft(&link);
  // Index 1 leaves slot 0 null, so a copy of the list has to keep positions and not just the
  // arguments that are set.
  token.SetArgument(1, &link);
}

// After Assign both tokens point at the same Left and the same arguments. Those are stack objects
// here, so a token must not free what it links to when it is destroyed.
TEST(ExpTokenTest, AssignCopiesValuesAndSharesLinks) {
  TExpToken source;
  TExpToken left;
  TExpToken third;
  MakeLinkedColumn(source, left);
  source.SetThird(&third);
  source.SetLeftPos(12);

  TExpToken copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Text(), "Name");
  EXPECT_EQ(copy.ColumnName(), "Name");
  EXPECT_EQ(copy.DataCapacity(), 768);
  EXPECT_EQ(copy.Data()[650], 5);
  EXPECT_EQ(copy.Left(), &left);
  EXPECT_EQ(copy.GetArgument(1), &left);
  // Assign does not take over everything: Third and the stream position of Left stay at their
  // defaults, although Left itself is shared.
  EXPECT_EQ(copy.Third(), nullptr);
  EXPECT_EQ(copy.LeftPos(), 0);
}

TEST(ExpTokenTest, AssignFieldsCopiesValuesAndLeavesTheLinks) {
  TExpToken source;
  TExpToken left;
  TExpToken kept;
  MakeLinkedColumn(source, left);
  source.SetTableName("T");
  source.SetParent(&left);
  source.SetRight(&left);

  TExpToken copy;
  // The copy gets links of its own first, which shows that AssignFields keeps them, rather than
  // clearing them or taking the source's.
  copy.SetRight(&kept);
  copy.SetArgument(0, &kept);
  copy.AssignFields(source);
  EXPECT_EQ(copy.Text(), "Name");
  EXPECT_EQ(copy.ColumnName(), "Name");
  EXPECT_EQ(copy.TableName(), "T");
  EXPECT_EQ(copy.Kind(), kTokenColumn);
  // Parent counts as a field here and is copied, unlike Left, Right and the arguments. The copy
  // thus points up to the source's parent while its own downward links stay as they were.
  EXPECT_EQ(copy.Parent(), &left);
  EXPECT_EQ(copy.DataSize(), 700);
  EXPECT_EQ(copy.DataCapacity(), 768);
  EXPECT_EQ(copy.Data()[650], 5);
  EXPECT_EQ(copy.Left(), nullptr);
  EXPECT_EQ(copy.Right(), &kept);
  EXPECT_EQ(copy.ArgumentCount(), 1);
  EXPECT_EQ(copy.GetArgument(0), &kept);
}

// The text stops at whichever comes first: a zero byte, DataSize or the end of the room. A size of
// zero or below gives the empty text.
TEST(ExpTokenTest, DataTextEndsAtTheFirstZeroWithinTheSizeAndTheRoom) {
  struct Case {
    std::string bytes;  // put at the start of Data
    int32_t size;       // DataSize
    std::string text;
  };
  // Strings with a zero inside are built with an explicit length, since the plain constructor
  // would stop at that zero. For "ab\0cd\0" with size 6 the text is "ab": the first zero wins over
  // the size.
  const Case cases[] = {
      {std::string("abc\0", 4), 4, "abc"},
      {std::string("ab\0cd\0", 6), 6, "ab"},
      {"abcdef", 3, "abc"},
      {std::string("\0a", 2), 2, ""},
      {"abc", 0, ""},
      {"abc", -1, ""},
  };
  for (const Case& c : cases) {
    TExpToken token;
    std::copy(c.bytes.begin(), c.bytes.end(), token.Data().begin());
    // SetDataSizeOnly changes the number without touching the room, which is what makes a size of
    // -1, or one larger than the room, possible here.
    token.SetDataSizeOnly(c.size);
    EXPECT_EQ(token.DataText(), c.text) << c.bytes;
    EXPECT_EQ(token.DataString(), c.text) << c.bytes;
  }
  // A size past the room reads to the room's end, never beyond it.
  TExpToken full;
  std::fill(full.Data().begin(), full.Data().end(), 'x');
  // The size says 356 but the room holds 256 bytes and has no zero in it, so the text is exactly
  // 256 characters long.
  full.SetDataSizeOnly(kTokenDataStep + 100);
  EXPECT_EQ(full.DataText(), std::string(kTokenDataStep, 'x'));
}

TEST(ExpTokenTest, SameTokenComparesNamesWithoutCaseAndConstantsByNullAndBytes) {
  TExpToken a;
  TExpToken b;
  a.SetKind(kTokenColumn);
  b.SetKind(kTokenColumn);
  a.SetColumnName("Name");
  b.SetColumnName("NAME");
  a.SetText("Name");
  // The texts differ on purpose: two column tokens are compared by column and table name, and the
  // text they were written with does not count.
  b.SetText("other text");
  EXPECT_TRUE(a.SameToken(b));
  b.SetTableName("T");
  EXPECT_FALSE(a.SameToken(b));
  // Column and table names follow the engine's one name rule, beyond ASCII too.
  a.SetColumnName("\xC3\x84rger");
  b.SetColumnName("\xC3\xA4RGER");
  // The literal is split because a hex escape swallows each hex digit that follows it: "\x9Fe"
  // would be read as one escape too large for a char. The capital E below needs the same split.
  a.SetTableName(
      "gr\xC3\xBC\xC3\x9F"
      "e");
  b.SetTableName(
      "GR\xC3\x9C\xC3\x9F"
      "E");
  EXPECT_TRUE(a.SameToken(b));
  // Only case is folded. A plain A is a different letter from the accented one, so the names no
  // longer match.
  b.SetColumnName("Arger");
  EXPECT_FALSE(a.SameToken(b));

  TExpToken c;
  TExpToken d;
  c.SetKind(kTokenConstant);
  d.SetKind(kTokenConstant);
  c.SetDataType(kExpTypeInteger);
  d.SetDataType(kExpTypeInteger);
  c.SetDataValue<int32_t>(5);
  d.SetDataValue<int32_t>(5);
  EXPECT_TRUE(c.SameToken(d));
  // The value bytes of both are still 5 at this point, so the null flag alone makes the constants
  // differ.
  d.SetNull(true);
  EXPECT_FALSE(c.SameToken(d));
  d.SetNull(false);
  d.SetDataValue<int32_t>(6);
  EXPECT_FALSE(c.SameToken(d));
}

// The column test needs a function token with the upper code whose argument 0 is a column. A
// missing argument, an argument of another kind and a null token each give false, so callers may
// pass an unchecked pointer.
TEST(ExpTokenTest, UpperOfColumnAndTextSearchAreRecognised) {
  TExpToken upper;
  TExpToken column;
  column.SetKind(kTokenColumn);
  upper.SetKind(kTokenFunction);
  upper.SetCode(kFuncUpper);
  EXPECT_FALSE(IsUpperOfColumn(&upper));
  upper.SetArgument(0, &column);
  EXPECT_TRUE(IsUpperOfColumn(&upper));
  column.SetKind(kTokenConstant);
  EXPECT_FALSE(IsUpperOfColumn(&upper));
  EXPECT_FALSE(IsUpperOfColumn(nullptr));

  TExpToken search;
  search.SetKind(kTokenFunction);
  search.SetCode(kFuncTextSearch);
  EXPECT_TRUE(IsTextSearchFunction(&search));
  search.SetCode(kFuncTextOccurs);
  EXPECT_FALSE(IsTextSearchFunction(&search));
}

TEST(ExpTokenStackTest, RecycledTokensAreFreshAndReleaseAlwaysClearsTheReference) {
  TExpTokenStack pool;
  TExpToken* nothing = nullptr;
  // Releasing null must do nothing; a null put on the idle list would later be handed out as a
  // token.
  pool.Release(nothing);
  EXPECT_EQ(pool.IdleCount(), 0u);

  TExpToken* token = pool.Acquire();
  token->SetText("old");
  token->SetDataSize(1000);
  token->Data()[10] = 1;
  // The token is made its own argument. A release that followed links would come back to the same
  // token, but Release deals with just the one it is given.
  token->SetArgument(2, token);
  TExpToken* first = token;
  pool.Release(token);
  EXPECT_EQ(token, nullptr);
  EXPECT_EQ(pool.IdleCount(), 1u);

  TExpToken* again = pool.Acquire();
  // The only idle token is reused, so the checks below look at the same object that was dirtied
  // above. They show it was reset and not replaced by a new one.
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->Text(), "");
  EXPECT_EQ(again->ArgumentCount(), 0);
  EXPECT_EQ(again->DataSize(), 0);
  EXPECT_EQ(again->DataCapacity(), 256);
  EXPECT_EQ(again->Data()[10], 0);
  EXPECT_EQ(pool.IdleCount(), 0u);
  pool.Release(again);
}

// AcquireCopy must end in the same state as Clear followed by AssignFields, whatever the room of
// the source and of the recycled token. Three source rooms (256, 768 and 16 bytes) are each tried
// over two recycled rooms (256 and 1024).
TEST(ExpTokenStackTest, CopiesFromThePoolAreClearedTokensGivenTheSourcesFields) {
  TExpToken other;
  TExpToken wide;  // a source whose room is wider than a step
  wide.SetDataSize(3 * kTokenDataStep);
  wide.Data()[3 * kTokenDataStep - 1] = 7;
  TExpToken narrow;  // a source whose room someone shrank below a step
  ExpTokenTestAccess::ShrinkData(narrow, 16);
  narrow.Data()[15] = 8;
  // All three sources get the same fields, so the expectations below hold for each. The links and
  // the Left position are set so that a copy that wrongly took them over would show.
  for (TExpToken* source : {&other, &wide, &narrow}) {
    source->SetText("Name");
    source->SetKind(kTokenColumn);
    source->SetCode(3);
    source->SetColumnName("Name");
    source->SetEstimatedCount(12);
    source->SetParent(&other);
    source->SetLeft(&other);
    source->SetArgument(0, &other);
    source->SetLeftPos(4);
    source->Data()[1] = 9;
    // Sets the number alone, leaving the three rooms at their different widths. The 9 at index 1
    // is the last byte inside this size; the marks at 767 and 15 lie beyond it.
    source->SetDataSizeOnly(2);
  }
  for (const TExpToken* source : {&other, &wide, &narrow}) {
    for (int32_t dirty_room : {kTokenDataStep, 4 * kTokenDataStep}) {
      // A pool of its own for each round leaves exactly one idle token, the dirtied one, so
      // AcquireCopy has to reuse it.
      TExpTokenStack pool;
      TExpToken* dirty = pool.Acquire();
      dirty->SetText("old text longer than a short string's room");
      dirty->SetTableName("T");
      dirty->SetNull(true);
      dirty->SetLeft(&other);
      dirty->SetRight(&other);
      dirty->SetThird(&other);
      dirty->SetArgument(2, &other);
      dirty->SetLeftPos(1);
      dirty->SetRightPos(1);
      dirty->SetThirdPos(1);
      dirty->SetArgumentsPos(1);
      dirty->SetWritePos(1);
      dirty->SetReadPos(1);
      dirty->SetDataSize(dirty_room);
      // A byte that is neither cleared nor overwritten stays 0xEE. The risky case is a 16-byte
      // source over a 1024-byte room, where most of the old bytes have no source byte to replace
      // them.
      std::fill(dirty->Data().begin(), dirty->Data().end(), 0xEE);
      TExpToken* recycled = dirty;
      pool.Release(dirty);

      // Builds the expected result the long way. The whole room is compared with it later, not
      // just the two bytes within DataSize, so leftovers past the size are caught as well.
      TExpToken expected;
      expected.Clear();
      expected.AssignFields(*source);
      TExpToken* copy = pool.AcquireCopy(*source);
      SCOPED_TRACE(testing::Message() << source->DataCapacity() << " over " << dirty_room);
      EXPECT_EQ(copy, recycled);
      EXPECT_EQ(copy->Text(), "Name");
      EXPECT_EQ(copy->ColumnName(), "Name");
      EXPECT_EQ(copy->TableName(), "");
      EXPECT_EQ(copy->Kind(), kTokenColumn);
      EXPECT_EQ(copy->Code(), 3);
      EXPECT_EQ(copy->EstimatedCount(), 12);
      EXPECT_FALSE(copy->IsNull());
      EXPECT_EQ(copy->Parent(), &other);
      EXPECT_EQ(copy->Left(), nullptr);
      EXPECT_EQ(copy->Right(), nullptr);
      EXPECT_EQ(copy->Third(), nullptr);
      EXPECT_EQ(copy->ArgumentCount(), 0);
      for (int32_t position : {copy->LeftPos(), copy->RightPos(), copy->ThirdPos(),
                               copy->ArgumentsPos(), copy->WritePos(), copy->ReadPos()}) {
        EXPECT_EQ(position, 0);
      }
      EXPECT_EQ(copy->DataSize(), 2);
      EXPECT_EQ(Bytes(copy->Data()), Bytes(expected.Data()));
      pool.Release(copy);
    }
  }
  // The process-wide entry gives the same copy, with or without the pool.
  TExpToken* made = AcquireExpTokenCopy(wide);
  EXPECT_EQ(Bytes(made->Data()), Bytes(wide.Data()));
  EXPECT_EQ(made->Left(), nullptr);
  EXPECT_EQ(made->Text(), "Name");
  ReleaseExpToken(made);
}

TEST(ExpTokenStackTest, AFullPoolFreesReleasedTokens) {
  TExpTokenStack pool;
  std::vector<TExpToken*> tokens;
  // The limit applies to idle tokens, not to tokens in use, so taking three more than kMaxIdle
  // works.
  for (size_t i = 0; i < TExpTokenStack::kMaxIdle + 3; ++i) tokens.push_back(pool.Acquire());
  // The loop variable is a reference to the vector's slot, so Release nulls the stored pointer
  // itself, including for the last three tokens, which the full pool does not keep.
  for (TExpToken*& token : tokens) {
    pool.Release(token);
    EXPECT_EQ(token, nullptr);
  }
  EXPECT_EQ(pool.IdleCount(), TExpTokenStack::kMaxIdle);
  pool.Clear();
  EXPECT_EQ(pool.IdleCount(), 0u);
}

// Threads taking and giving back tokens of one pool at once: a token is never handed to two of
// them (each finds its tokens fresh and as it left them), and the pool keeps at most its limit.
TEST(ExpTokenStackTest, ThreadsSharingAPoolNeverHoldTheSameToken) {
  TExpTokenStack pool;
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  constexpr size_t kHeld = 5;
  // Each thread counts into its own slot, so the counters need no lock. They are read only after
  // the threads are joined.
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, &faults, t] {
      // The mark starts at 1 because 0 is what a fresh token holds; with 0 the first thread could
      // not tell its own token from a new one.
      const uint8_t mark = static_cast<uint8_t>(t + 1);
      TExpToken* held[kHeld] = {};
      for (int round = 0; round < kRounds; ++round) {
        for (TExpToken*& token : held) {
          token = pool.Acquire();
          if (token->Kind() != 0 || !token->Text().empty() || token->Data()[0] != 0) ++faults[t];
          token->SetKind(mark);
          token->SetText("held");
          token->Data()[0] = mark;
        }
        // All five tokens are taken before the first is checked. If another thread had been handed
        // one of them in between, its mark would have replaced this thread's.
        for (TExpToken*& token : held) {
          if (token->Kind() != mark || token->Data()[0] != mark) ++faults[t];
          pool.Release(token);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
  // One thread holds five tokens at a time, so at least five exist in the end. At most 4 * 5 = 20
  // are out at once, and more idle tokens than that would mean that Acquire made new ones while
  // others lay idle.
  EXPECT_GE(pool.IdleCount(), kHeld);
  EXPECT_LE(pool.IdleCount(), static_cast<size_t>(kThreads) * kHeld);
  pool.Clear();
  EXPECT_EQ(pool.IdleCount(), 0u);
}

TEST(ExpTokenStackTest, ProcessPoolServesTreesAndFreeingReturnsEveryToken) {
  InitExpTokenPool();
  ASSERT_NE(ExpTokenPool(), nullptr);
  // Starts the idle count at zero, whatever an earlier use left in the pool.
  ExpTokenPool()->Clear();
  TExpToken* root = AcquireExpToken();
  root->SetLeft(AcquireExpToken());
  root->SetRight(AcquireExpToken());
  // Argument slot 0 stays null, so freeing has to skip it. With the two children, this argument
  // and the Third link, the tree has the five tokens counted below.
  root->Right()->SetArgument(1, AcquireExpToken());
  root->Right()->SetThird(AcquireExpToken());
  FreeExpressionTree(root);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(ExpTokenPool()->IdleCount(), 5u);
  TExpToken* nothing = nullptr;
  FreeExpressionTree(nothing);
  DoneExpTokenPool();
  EXPECT_EQ(ExpTokenPool(), nullptr);
}

// Trees whose tokens waiting to be freed are fewer than, as many as and more than those kept at
// hand at once: every token goes back to the pool, each once (a token released twice would
// show as more idle tokens than the tree had).
TEST(ExpTokenStackTest, FreeingWideTreesReturnsEachTokenOnce) {
  InitExpTokenPool();
  ASSERT_NE(ExpTokenPool(), nullptr);
  // The root has one child more than the width, its left leaf, so widths 30 to 33 give it 31 to 34
  // children.
  for (int width : {1, 30, 31, 32, 33, 60}) {
    SCOPED_TRACE(width);
    ExpTokenPool()->Clear();
    // A list of `width` arguments, each a comparison of two leaves, after a left leaf.
    TExpToken* root = AcquireExpToken();
    root->SetLeft(AcquireExpToken());
    size_t tokens = 2;
    for (int i = 0; i < width; ++i) {
      TExpToken* comparison = AcquireExpToken();
      comparison->SetLeft(AcquireExpToken());
      comparison->SetRight(AcquireExpToken());
      root->SetArgument(i, comparison);
      tokens += 3;
    }
    // A pool that reached its limit would free tokens instead of keeping them, and the idle count
    // would no longer match. The widest tree has 2 + 3 * 60 = 182 tokens.
    ASSERT_LE(tokens, TExpTokenStack::kMaxIdle);
    FreeExpressionTree(root);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(ExpTokenPool()->IdleCount(), tokens);
    // What was freed comes back as fresh tokens, every one of them once.
    std::vector<TExpToken*> again;
    for (size_t i = 0; i < tokens; ++i) again.push_back(AcquireExpToken());
    // Sorting brings equal pointers next to each other, which is the only arrangement
    // adjacent_find can detect.
    std::sort(again.begin(), again.end());
    EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end());
    for (TExpToken* token : again) {
      EXPECT_EQ(token->Left(), nullptr);
      EXPECT_TRUE(token->Arguments().empty());
      ReleaseExpToken(token);
    }
  }
  DoneExpTokenPool();
}

// The chain is 200001 tokens deep along Left. One stack frame per level would run out of stack, so
// the free has to keep its own list of waiting tokens.
TEST(ExpTokenStackTest, FreeingAVeryDeepTreeDoesNotRecurse) {
  TExpToken* root = AcquireExpToken();
  TExpToken* current = root;
  for (int i = 0; i < 200000; ++i) {
    current->SetLeft(AcquireExpToken());
    current = current->Left();
  }
  FreeExpressionTree(root);
  EXPECT_EQ(root, nullptr);
}

// --- Stream forms -------------------------------------------------------------------------

void FillSample(TExpToken& token) {
  token.SetText("Name");
  token.SetKind(kTokenColumn);
  token.SetCode(3);
  token.SetOptLevel(2);
  token.SetColumnName("Name");
  // 513 is 0x0201, so both bytes are set and differ. A reader that dropped or swapped one would
  // not give 513 back.
  token.SetFieldNo(513);
  // The string brings its closing zero along, so DataSize becomes 4 and not 3.
  token.SetDataString("abc");
  token.SetNull(true);
  token.SetPartialLength(2);
  token.SetCaseInsensitive(true);
  token.SetDataType(kExpTypeString);
  token.SetSubType(kExpSubTypeMemo);
  token.SetDecimals(4);
  token.SetLeftPos(0);
  token.SetRightPos(0);
}

TEST(ExpTokenStreamTest, WrittenItemsReadBackAndSizesMatch) {
  TExpToken token;
  FillSample(token);
  // Writing starts at offset 3, behind filler bytes, so code that takes offsets from the buffer's
  // start instead of the given position fails.
  std::vector<uint8_t> buffer(3, 0xEE);
  // Room for three argument tokens after this one, so that the count passes the bound.
  TExpToken empty;
  token.SetArgument(2, &empty);
  int32_t end = token.Write(buffer, 3);
  EXPECT_EQ(end - 3, token.StreamSize());
  // Read checks the argument count against the bytes that remain. Three written tokens after this
  // one make the count of 3 believable.
  for (int i = 0; i < 3; ++i) end = empty.Write(buffer, end);

  TExpToken read;
  int32_t position = 3;
  ASSERT_TRUE(read.Read(buffer, position));
  // Read moves the position past this one token only. The argument tokens behind it are left to
  // the caller, which is why the list has three slots that are still null.
  EXPECT_EQ(position, 3 + token.StreamSize());
  EXPECT_EQ(read.Text(), "Name");
  EXPECT_EQ(read.Kind(), kTokenColumn);
  EXPECT_EQ(read.Code(), 3);
  EXPECT_EQ(read.OptLevel(), 2);
  EXPECT_EQ(read.ColumnName(), "Name");
  EXPECT_EQ(read.FieldNo(), 513);
  EXPECT_EQ(read.DataSize(), 4);
  EXPECT_EQ(read.DataString(), "abc");
  EXPECT_TRUE(read.IsNull());
  EXPECT_EQ(read.PartialLength(), 2);
  EXPECT_TRUE(read.CaseInsensitive());
  EXPECT_EQ(read.DataType(), kExpTypeString);
  EXPECT_EQ(read.SubType(), kExpSubTypeMemo);
  EXPECT_EQ(read.Decimals(), 4);
  EXPECT_EQ(read.ArgumentCount(), 3);
  EXPECT_EQ(read.GetArgument(0), nullptr);
}

TEST(ExpTokenStreamTest, EmptyTextAndColumnNameAreItemsOfLengthZero) {
  TExpToken token;
  std::vector<uint8_t> buffer;
  int32_t end = token.Write(buffer, 0);
  ASSERT_EQ(end, token.StreamSize());
  // The first item (Text) and the fifth (ColumnName) have length 0.
  EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0);
  // Skips the 4-byte length of the empty Text, then Kind, Code and OptLevel at 4 + 1 bytes each: 4
  // + 15 = 19.
  const int column_item = 4 + 3 * 5;
  EXPECT_EQ(buffer[column_item] | buffer[column_item + 1] | buffer[column_item + 2] |
                buffer[column_item + 3],
            0);
  // Items are length-prefixed: the size is 4 per item plus the item bytes.
  EXPECT_EQ(token.StreamSize(), 18 * 4 + 1 + 1 + 1 + 2 + 4 + 1 + 4 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 4);
  // The legacy form has one 4-byte item less, which with its length prefix makes 8 bytes.
  EXPECT_EQ(token.LegacyStreamSize(), token.StreamSize() - 8);
}

TEST(ExpTokenStreamTest, LegacyLayoutCarriesThirdPositionInsteadOfArguments) {
  TExpToken token;
  FillSample(token);
  token.SetThirdPos(77);
  std::vector<uint8_t> buffer;
  int32_t end = token.WriteLegacy(buffer, 0);
  EXPECT_EQ(end, token.LegacyStreamSize());
  // The last item is ThirdPos.
  EXPECT_EQ(buffer[static_cast<size_t>(end) - 4], 77);
}

TEST(ExpTokenStreamTest, MalformedStreamsAreRefusedWithoutReadingOutside) {
  TExpToken token;
  FillSample(token);
  std::vector<uint8_t> good;
  int32_t size = token.Write(good, 0);

  // Every truncation of the stream is refused.
  for (int32_t cut = 0; cut < size; ++cut) {
    std::vector<uint8_t> truncated(good.begin(), good.begin() + cut);
    TExpToken read;
    int32_t position = 0;
    EXPECT_FALSE(read.Read(truncated, position)) << "cut at " << cut;
    EXPECT_EQ(position, 0);
  }

  struct Patch {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  // Offsets follow from the sample's lengths: Kind starts at 8, ColumnName at 8 + 15 = 23, and
  // DataSize at 23 + 8 + 6 = 37, with its value 4 bytes later.
  const size_t kind_item = 4 + 4;  // after Text "Name"
  const size_t column_item = kind_item + 3 * 5;
  const size_t data_size_item = column_item + 4 + 4 + 4 + 2;
  // Counted from the end: the last four items take 8 bytes each, 4 of length and 4 of value, so
  // the value of the first of them starts at size - 28, and the argument count two items later at
  // size - 12.
  const size_t left_pos_value = static_cast<size_t>(size) - 28;
  const Patch patches[] = {
      {"Text longer than the buffer", 0, 0x7FFFFFFF},
      {"Text length with the sign bit", 0, 0xFFFFFFFF},
      {"Kind two bytes wide", kind_item, 2},
      {"ColumnName over 255 characters", column_item, 256},
      {"DataSize disagreeing with the Data item", data_size_item + 4, 3},
      {"negative DataSize", data_size_item + 4, 0xFFFFFFFF},
      {"Left position past the end", left_pos_value, 100000},
      {"negative Left position", left_pos_value, 0xFFFFFFF0},
      {"argument count beyond the buffer", static_cast<size_t>(size) - 12, 1000},
      {"negative argument count", static_cast<size_t>(size) - 12, 0xFFFFFFFF},
  };
  for (const Patch& patch : patches) {
    std::vector<uint8_t> bad = good;
    // Writes the value low byte first, as the stream stores its numbers: 256 becomes 00 01 00 00.
    for (int i = 0; i < 4; ++i)
      bad[patch.offset + i] = static_cast<uint8_t>(patch.value >> (8 * i));
    TExpToken read;
    int32_t position = 0;
    EXPECT_FALSE(read.Read(bad, position)) << patch.what;
  }

  TExpToken read;
  // A start position beyond the end or below zero has to be refused before any byte is looked at.
  int32_t outside = size + 1;
  EXPECT_FALSE(read.Read(good, outside));
  int32_t negative = -4;
  EXPECT_FALSE(read.Read(good, negative));
}

}  // namespace
}  // namespace dorvik::marl
