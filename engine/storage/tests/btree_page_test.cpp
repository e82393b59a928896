// One page on its own: capacities, the packed entry bytes of each compression, splitting, and
// page images that must be refused.

#include "engine/storage/formats/btree_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/tests/map_page_store.h"
#include "engine/testing/engine_test_support.h"

namespace dorvik::marl::testing {
namespace {

TPageProps Props(uint16_t key_size, uint8_t compression = kCompressNone, bool unique = true,
                 bool uncounted = false, uint8_t slot = 1) {
  TPageProps p;
  p.KeySize = key_size;
  p.Compression = compression;
  p.Unique = unique;
  p.Uncounted = uncounted;
  p.Slot = slot;
  return p;
}

TEST(BTreePage, CapacityFollowsKeySizeKindAndCounts) {
  struct Case {
    uint16_t key_size;
    uint8_t kind;
    uint8_t compression;
    bool uncounted;
    uint8_t slot;
    int capacity;
  } cases[] = {
      {10, kPageLeaf, 0, false, 1, 291},       // 4083 div 14
      {10, kPageRootNode, 0, false, 1, 226},   // 4083 div 18
      {10, kPageInnerNode, 0, true, 1, 291},   // uncounted: 4083 div 14
      {68, kPageInnerNode, 3, false, 32, 56},  // the text index carries no counts: 4083 div 72
      {522, kPageLeaf, 0, false, 1, 7},        // 4083 div 526
      {522, kPageInnerNode, 0, false, 1, 7},   // 4083 div 530
      {10, kPageLeaf, kCompressLeading, false, 1, 0},  // bytes decide
  };
  for (const Case& c : cases) {
    TPage page(nullptr);
    page.Bind(Props(c.key_size, c.compression, true, c.uncounted, c.slot));
    page.SetKind(c.kind);
    EXPECT_EQ(page.Capacity(), c.capacity) << c.key_size << " kind " << int(c.kind);
  }
}

// A page read from the file holds what its entries take, whatever the page object held before
// (a full page of another index's keys): a cache of mostly read pages is counted at that. The
// first entry added grows it, and the page then packs as one built entry by entry.
TEST(BTreePage, APageReadHoldsWhatItsEntriesTake) {
  struct Case {
    const char* what;
    uint16_t key_size;
    uint8_t kind;
    uint8_t compression;
    int entries;
  } cases[] = {
      {"a few leaf entries", 20, kPageLeaf, kCompressNone, 5},
      {"a full leaf", 20, kPageLeaf, kCompressNone, 4083 / 24},
      {"an inner page", 20, kPageInnerNode, kCompressNone, 40},
      {"a compressed leaf", 20, kPageLeaf, kCompressFull, 120},
      {"no entries", 20, kPageLeaf, kCompressNone, 0},
  };
  const auto key = [](int n) {
    std::vector<uint8_t> k(20, 0);
    k[0] = uint8_t(n >> 8);
    k[1] = uint8_t(n);
    k[2] = 'a';
    return k;
  };
  const auto build = [&](TPage& page, const Case& c, int entries) {
    page.Bind(Props(c.key_size, c.compression));
    page.SetKind(c.kind);
    for (int n = 1; n <= entries; ++n) {
      int at = n - 1;
      page.InsertEntry(key(n).data(), at);
      page.SetPointer(at, 100 + n);
      if (c.kind != kPageLeaf) page.SetCount(at, n);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPage source(nullptr);
    build(source, c, c.entries);
    std::vector<uint8_t> image(kIndexPageSize);
    source.Encode(image.data());

    // The object last held a full leaf of 4-byte keys: more entries than any page here.
    TPage page(nullptr);
    page.Bind(Props(4));
    page.SetKind(kPageLeaf);
    for (int n = 1; n <= 4083 / 8; ++n) {
      std::vector<uint8_t> small = {0, 0, uint8_t(n >> 8), uint8_t(n)};
      int at = n - 1;
      page.InsertEntry(small.data(), at);
    }
    const int64_t full = page.MemoryBytes();
    page.ClearBeforeDecode();
    page.Bind(Props(c.key_size, c.compression));
    page.Decode(image.data(), false);
    ASSERT_EQ(page.KeyCount(), c.entries);
    const int64_t entry_bytes = int64_t(c.entries) * int64_t(page.EntryStride());
    EXPECT_GE(page.MemoryBytes(), int64_t(sizeof(TPage)) + entry_bytes);
    EXPECT_LE(page.MemoryBytes(), int64_t(sizeof(TPage)) + entry_bytes + 1024);
    EXPECT_LT(page.MemoryBytes(), full);
    std::vector<uint8_t> again(kIndexPageSize);
    page.Encode(again.data());
    EXPECT_EQ(again, image);

    // Grown by an entry (or emptied and refilled for a full page), it packs as a page built so.
    const int total = c.entries < 4083 / 24 ? c.entries + 1 : c.entries;
    if (total > c.entries) {
      int at = c.entries;
      page.InsertEntry(key(total).data(), at);
      page.SetPointer(at, 100 + total);
      if (c.kind != kPageLeaf) page.SetCount(at, total);
    } else {
      int at = 1;
      page.RemoveEntry(at);
      at = 0;
      page.InsertEntry(key(1).data(), at);
      page.SetPointer(at, 101);
    }
    TPage built(nullptr);
    build(built, c, total);
    std::vector<uint8_t> want(kIndexPageSize);
    built.Encode(want.data());
    page.Encode(again.data());
    EXPECT_EQ(again, want);
  }
}

struct PackCase {
  const char* what;
  uint8_t compression;
  bool unique;
  std::vector<std::vector<uint8_t>> keys;
  std::vector<uint8_t> packed;  // the entries after the 13-byte page header
};

TEST(BTreePage, EntriesPackAsTheCompressionSays) {
  const std::vector<PackCase> cases = {
      {"leading: ABCD then ABCE",
       kCompressLeading,
       true,
       {{0x41, 0x42, 0x43, 0x44}, {0x41, 0x42, 0x43, 0x45}},
       {0, 0x41, 0x42, 0x43, 0x44, 1, 0, 0, 0, 3, 0x45, 2, 0, 0, 0}},
      {"trailing, unique",
       kCompressTrailing,
       true,
       {{0x41, 0x42, 0, 0}},
       {2, 0x41, 0x42, 1, 0, 0, 0}},
      {"trailing, not unique: the zero record id stays",
       kCompressTrailing,
       false,
       {{0x41, 0x42, 0, 0, 0, 0, 0, 0}},
       {2, 0x41, 0x42, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"full, not unique, k - D >= 5",
       kCompressFull,
       false,
       {{0x41, 0x42, 0, 0, 0x80, 0, 0, 1}, {0x41, 0x43, 0, 0, 0x80, 0, 0, 2}},
       {0, 2, 0x41, 0x42, 0x80, 0, 0, 1, 1, 0, 0, 0, 1, 2, 0x43, 0x80, 0, 0, 2, 2, 0, 0, 0}},
      {"full, not unique, shared into the record id",
       kCompressFull,
       false,
       {{0x41, 0x42, 0, 0, 0x80, 0, 0, 1}, {0x41, 0x42, 0, 0, 0x80, 0, 0, 2}},
       {0, 2, 0x41, 0x42, 0x80, 0, 0, 1, 1, 0, 0, 0, 7, 0, 2, 2, 0, 0, 0}},
      {"none", kCompressNone, true, {{1, 2, 3}}, {1, 2, 3, 1, 0, 0, 0}},
  };
  for (const PackCase& c : cases) {
    const uint16_t k = uint16_t(c.keys[0].size());
    TPage page(nullptr);
    page.Bind(Props(k, c.compression, c.unique));
    page.SetKind(kPageRootLeaf);
    int pos = 0;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      page.InsertEntry(c.keys[i].data(), pos);
      page.SetPointer(pos, int32_t(i + 1));
    }
    uint8_t image[kIndexPageSize];
    page.Encode(image);
    EXPECT_EQ(image[kPageHdrKind], kPageRootLeaf) << c.what;
    EXPECT_EQ(GetLE16(image + kPageHdrCount), c.keys.size()) << c.what;
    EXPECT_EQ(
        std::vector<uint8_t>(image + kPageHeaderSize, image + kPageHeaderSize + c.packed.size()),
        c.packed)
        << c.what;
    EXPECT_EQ(image[kPageHeaderSize + c.packed.size()], 0) << c.what;
    if (c.compression != kCompressNone) {
      EXPECT_EQ(GetLE16(image + kPageHdrBytesUsed), c.packed.size()) << c.what;
    }
    // And back.
    TPage back(nullptr);
    back.Bind(Props(k, c.compression, c.unique));
    back.Decode(image, false);
    ASSERT_EQ(back.KeyCount(), int(c.keys.size())) << c.what;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(std::memcmp(back.KeyAt(int(i + 1)), c.keys[i].data(), k), 0) << c.what;
      EXPECT_EQ(back.GetPointer(int(i + 1)), int32_t(i + 1)) << c.what;
    }
  }
}

TEST(BTreePage, DamagedImagesAreRefused) {
  struct Case {
    const char* what;
    uint8_t compression;
    std::vector<uint8_t> bytes;  // header (kind, count) then entries
  } cases[] = {
      {"unknown kind", kCompressNone, {9, 1, 0}},
      {"negative count", kCompressNone, {2, 0xFF, 0xFF}},
      {"more entries than fit", kCompressNone, {2, 0x00, 0x03}},
      {"first entry shares bytes", kCompressLeading, {2, 1, 0}},
      {"shared count beyond the key", kCompressLeading, {2, 2, 0}},
  };
  for (const Case& c : cases) {
    MapPageStore store(Props(4, c.compression));
    TPage page(&store);
    page.Bind(Props(4, c.compression));
    uint8_t image[kIndexPageSize] = {};
    image[kPageHdrKind] = c.bytes[0];
    image[kPageHdrCount] = c.bytes[1];
    image[kPageHdrCount + 1] = c.bytes[2];
    if (std::string(c.what) == "first entry shares bytes") image[kPageHeaderSize] = 2;
    if (std::string(c.what) == "shared count beyond the key") {
      image[kPageHeaderSize + 9] = 9;  // second entry's D
    }
    EXPECT_EQ(CodeOf([&] { page.Decode(image, false); }), MARL_INDEXCORRUPT) << c.what;
  }
}

// The keys left of a position: on an inner page the subtree counts of the entries before it, on
// a leaf the entries before it. Damaged counts (below zero, or adding up past the largest
// ordinal) are refused once the sum reaches them.
TEST(BTreePage, SubtreeCountsAddUpLeftOfAPosition) {
  struct Between {
    int from;
    int to;
    int32_t count;  // -1: refused
  };
  struct Case {
    const char* what;
    uint8_t kind;
    std::vector<int64_t> counts;
    std::vector<int32_t> before;  // CountBefore(1), CountBefore(2), ...; -1: refused
    int32_t total;                // -1: refused
    // CountBetween of entries from .. to - 1; every pair of positions of a sound page is also
    // compared with the difference of CountBefore below.
    std::vector<Between> between;
  } cases[] = {
      {"inner",
       kPageInnerNode,
       {5, 0, 7, 100},
       {0, 5, 5, 12, 112, 112},
       112,
       {{1, 1, 0}, {2, 4, 7}, {4, 5, 100}, {1, 5, 112}, {0, 2, 5}, {3, 9, 107}, {4, 2, 0}}},
      {"root", kPageRootNode, {1}, {0, 1, 1}, 1, {{1, 2, 1}, {2, 2, 0}}},
      {"leaf", kPageLeaf, {}, {0, 1, 2, 3, 4}, 4, {{1, 5, 4}, {2, 4, 2}, {3, 3, 0}}},
      {"negative count",
       kPageInnerNode,
       {3, -1, 4},
       {0, 3, -1, -1},
       -1,
       {{1, 2, 3}, {3, 4, 4}, {2, 3, -1}, {1, 4, -1}}},
      {"past the largest ordinal",
       kPageInnerNode,
       {2147483000, 647, 1},
       {0, 2147483000, 2147483647, -1},
       -1,
       {{2, 4, 648}, {1, 3, 2147483647}, {1, 4, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapPageStore store(Props(4));
    TPage page(&store);
    page.Bind(Props(4));
    uint8_t image[kIndexPageSize] = {};
    image[kPageHdrKind] = c.kind;
    const int count = c.kind == kPageLeaf ? 4 : static_cast<int>(c.counts.size());
    image[kPageHdrCount] = static_cast<uint8_t>(count);
    const int entry = c.kind == kPageLeaf ? 8 : 12;
    for (int i = 0; i < count; ++i) {
      uint8_t* at = image + kPageHeaderSize + i * entry;
      at[3] = static_cast<uint8_t>(i + 1);  // keys in order
      at[4] = static_cast<uint8_t>(i + 2);  // pointer
      if (c.kind != kPageLeaf) PutLE32(at + 8, static_cast<uint32_t>(c.counts[size_t(i)]));
    }
    page.Decode(image, false);
    ASSERT_EQ(page.KeyCount(), count);
    for (size_t n = 0; n < c.before.size(); ++n) {
      int32_t got = -1;
      const uint16_t code = CodeOf([&] { got = page.CountBefore(static_cast<int>(n + 1)); });
      if (c.before[n] < 0) {
        EXPECT_EQ(code, MARL_INDEXCORRUPT) << "before " << n + 1;
      } else {
        EXPECT_EQ(code, 0) << "before " << n + 1;
        EXPECT_EQ(got, c.before[n]) << "before " << n + 1;
      }
    }
    int32_t total = -1;
    const uint16_t code = CodeOf([&] { total = page.TotalCount(); });
    EXPECT_EQ(code, c.total < 0 ? MARL_INDEXCORRUPT : 0);
    if (c.total >= 0) {
      EXPECT_EQ(total, c.total);
    }
    for (const Between& b : c.between) {
      int32_t got = -1;
      const uint16_t between_code = CodeOf([&] { got = page.CountBetween(b.from, b.to); });
      EXPECT_EQ(between_code, b.count < 0 ? MARL_INDEXCORRUPT : 0) << b.from << ".." << b.to;
      if (b.count >= 0) {
        EXPECT_EQ(got, b.count) << b.from << ".." << b.to;
      }
    }
    if (c.total < 0) continue;
    for (int from = 1; from <= count + 1; ++from) {
      for (int to = from; to <= count + 1; ++to) {
        EXPECT_EQ(page.CountBetween(from, to), page.CountBefore(to) - page.CountBefore(from))
            << from << ".." << to;
      }
    }
  }
}

// Keys compared a word at a time order as memcmp orders them: a difference at every byte of
// keys shorter than, as long as and longer than a word and two, bytes above 0x7F against below,
// and equal keys of every length.
TEST(BTreePage, KeyBytesCompareAsTheirBytesOrder) {
  const auto sign = [](int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
  for (size_t length = 0; length <= 19; ++length) {
    std::vector<uint8_t> a(length), b(length);
    for (size_t i = 0; i < length; ++i) a[i] = b[i] = static_cast<uint8_t>(0x41 + i * 13);
    EXPECT_EQ(CompareKeyBytes(a.data(), b.data(), length), 0) << length;
    for (size_t at = 0; at < length; ++at) {
      const std::pair<uint8_t, uint8_t> differences[] = {
          {0x00, 0x01}, {0x7F, 0x80}, {0x01, 0xFF}, {0xFE, 0xFF}};
      for (const auto& [x, y] : differences) {
        std::vector<uint8_t> low = a, high = a;
        low[at] = x;
        high[at] = y;
        // A later byte that orders the other way must not count.
        if (at + 1 < length) {
          low[at + 1] = 0xFF;
          high[at + 1] = 0x00;
        }
        SCOPED_TRACE(::testing::Message() << "length " << length << " at " << at);
        EXPECT_EQ(CompareKeyBytes(low.data(), high.data(), length), -1);
        EXPECT_EQ(CompareKeyBytes(high.data(), low.data(), length), 1);
        EXPECT_EQ(CompareKeyBytes(low.data(), high.data(), length),
                  sign(std::memcmp(low.data(), high.data(), length)));
        // Only the first `at` bytes compared: equal.
        EXPECT_EQ(CompareKeyBytes(low.data(), high.data(), at), 0);
      }
    }
  }
}

// An image of `count` keys of the page's key size (key i: bytes i+1 from `fill` on, the rest
// zero), pointers i + 7 and, on inner pages, counts i + 3.
std::vector<uint8_t> PageImage(const TPageProps& props, uint8_t kind, int count, int fill) {
  TPage page(nullptr);
  page.Bind(props);
  page.SetKind(kind);
  int pos = 0;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> key(props.KeySize, 0);
    for (int b = 0; b < std::min<int>(fill, props.KeySize); ++b) key[size_t(b)] = uint8_t(i + 1);
    if (!props.Unique && props.KeySize >= 4) key[size_t(props.KeySize - 1)] = uint8_t(i + 1);
    page.InsertEntry(key.data(), pos);
    page.SetPointer(pos, i + 7);
    page.SetCount(pos, i + 3);
  }
  std::vector<uint8_t> image(kIndexPageSize);
  page.Encode(image.data());
  return image;
}

// One page object decodes image after image, as a cache's page objects do, of indexes with
// longer and shorter keys, every compression, inner and parameter pages, an image refused half
// way and a new page: each time it holds what a page object decoding that image first holds,
// entry by entry, byte by byte of the raw area past the entries, and once packed again.
TEST(BTreePage, AReusedPageObjectDecodesAsAFreshOne) {
  std::vector<uint8_t> param(kIndexPageSize, 0);
  param[kPageHdrKind] = kPageParam;
  for (int i = 0; i < kPageDataSize; ++i) param[size_t(kPageHeaderSize + i)] = uint8_t(i * 7 + 1);
  std::vector<uint8_t> refused = PageImage(Props(20, kCompressLeading), kPageLeaf, 30, 18);
  refused[kPageHeaderSize + 25 * 3] = 30;  // the fourth entry shares more bytes than a key has
  struct Step {
    const char* what;
    TPageProps props;
    std::vector<uint8_t> image;
    bool new_page = false;
    bool refused = false;
    int grow = 0;  // keys inserted afterwards, as a write into a cached page does
  };
  const std::vector<Step> steps = {
      {"long keys, full compression", Props(120, kCompressFull, false),
       PageImage(Props(120, kCompressFull, false), kPageLeaf, 250, 3)},
      {"short keys, none", Props(8), PageImage(Props(8), kPageLeaf, 3, 8), false, false, 200},
      {"counted inner", Props(8), PageImage(Props(8), kPageInnerNode, 5, 8)},
      {"long keys, trailing", Props(120, kCompressTrailing, false),
       PageImage(Props(120, kCompressTrailing, false), kPageLeaf, 30, 100)},
      {"uncounted inner", Props(12, kCompressNone, true, true),
       PageImage(Props(12, kCompressNone, true, true), kPageRootNode, 7, 12)},
      {"parameters", Props(8), param},
      {"after keys were inserted", Props(8), PageImage(Props(8), kPageLeaf, 2, 8)},
      {"leading, after parameters", Props(20, kCompressLeading),
       PageImage(Props(20, kCompressLeading), kPageLeaf, 4, 18), false, false, 100},
      {"refused half way", Props(20, kCompressLeading), refused, false, true},
      {"after a refusal", Props(8), PageImage(Props(8), kPageRootLeaf, 2, 8)},
      {"new", Props(120, kCompressFull, false), std::vector<uint8_t>(kIndexPageSize, 0), true},
      {"full after new", Props(120, kCompressFull, false),
       PageImage(Props(120, kCompressFull, false), kPageLeaf, 9, 60)},
  };
  MapPageStore store(Props(8));
  TPage reused(&store);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    reused.ClearBeforeDecode();
    reused.Bind(step.props);
    if (step.refused) {
      EXPECT_EQ(CodeOf([&] { reused.Decode(step.image.data(), false); }), MARL_INDEXCORRUPT);
      continue;
    }
    reused.Decode(step.image.data(), step.new_page);
    TPage fresh(&store);
    fresh.Bind(step.props);
    fresh.Decode(step.image.data(), step.new_page);
    ASSERT_EQ(reused.KeyCount(), fresh.KeyCount());
    EXPECT_EQ(reused.Kind(), fresh.Kind());
    EXPECT_EQ(reused.BytesUsed(), fresh.BytesUsed());
    const int k = step.props.KeySize;
    for (int n = 1; n <= fresh.KeyCount(); ++n) {
      EXPECT_EQ(std::vector<uint8_t>(reused.KeyAt(n), reused.KeyAt(n) + k),
                std::vector<uint8_t>(fresh.KeyAt(n), fresh.KeyAt(n) + k))
          << "key " << n;
      EXPECT_EQ(reused.GetPointer(n), fresh.GetPointer(n)) << n;
      EXPECT_EQ(reused.GetCount(n), fresh.GetCount(n)) << n;
      EXPECT_EQ(reused.LeadingCount(n), fresh.LeadingCount(n)) << n;
      EXPECT_EQ(reused.TrailingCount(n), fresh.TrailingCount(n)) << n;
    }
    if (fresh.Kind() != kPageParam) {
      std::vector<uint8_t> a(kIndexPageSize), b(kIndexPageSize);
      reused.Encode(a.data());
      fresh.Encode(b.data());
      EXPECT_EQ(a, b);
    }
    // The raw area: the entries as unpacked, then zeros (read from a copy: handing the area out
    // would make the page object clear it all at its next decode).
    TPage copy(&store);
    copy.Assign(reused);
    const uint8_t* raw_reused = copy.GetData();
    const uint8_t* raw_fresh = fresh.GetData();
    EXPECT_EQ(std::vector<uint8_t>(raw_reused, raw_reused + kPageDataSize),
              std::vector<uint8_t>(raw_fresh, raw_fresh + kPageDataSize));
    for (int i = 0; i < step.grow; ++i) {
      std::vector<uint8_t> key(size_t(k), uint8_t(0xEE - i % 16));
      int pos = reused.KeyCount();
      reused.InsertEntry(key.data(), pos);
      reused.SetPointer(pos, 99);
    }
  }
}

TEST(BTreePage, SplitKeepsTheLargerHalfAndLinksTheNewPage) {
  MapPageStore store(Props(4));
  TPage* left = store.AllocatePage(1);
  TPage* after = store.AllocatePage(1);
  left->SetKind(kPageLeaf);
  after->SetKind(kPageLeaf);
  left->SetNextPage(after->Number());
  after->SetPrevPage(left->Number());
  int pos = 0;
  for (uint8_t i = 1; i <= 7; ++i) {
    const uint8_t key[4] = {0, 0, 0, i};
    left->InsertEntry(key, pos);
    left->SetPointer(pos, i);
  }
  TPage* fresh = store.AllocatePage(1);
  left->Split(*fresh);
  EXPECT_EQ(left->KeyCount(), 4);
  EXPECT_EQ(fresh->KeyCount(), 3);
  EXPECT_EQ(fresh->KeyAt(1)[3], 5);
  EXPECT_EQ(fresh->GetPointer(3), 7);
  EXPECT_EQ(fresh->Kind(), kPageLeaf);
  EXPECT_EQ(left->NextPage(), fresh->Number());
  EXPECT_EQ(fresh->PrevPage(), left->Number());
  EXPECT_EQ(fresh->NextPage(), after->Number());
  EXPECT_EQ(after->PrevPage(), fresh->Number());
  store.ReleasePage(left);
  store.ReleasePage(after);
  store.ReleasePage(fresh);
  EXPECT_EQ(store.TotalPins(), 0);
}

// A page packed over its last packing gives the bytes a whole packing gives, and everything it
// says cannot have changed is as the last packing left it; edits that rearrange the page, and
// pages whose bytes are not a fixed-width packing, are packed whole.
TEST(BTreePage, APagePackedOverItsLastPackingEqualsAWholePacking) {
  struct Case {
    const char* what;
    uint8_t kind;
    uint8_t compression;
    bool uncounted;
    int entries;
    std::function<void(TPage&, TPage&)> edit;  // the page and a spare one
    bool over;                                 // packed over its last packing
    size_t most_compared;                      // at most this many bytes past the head compared
  };
  const auto key = [](int n) {
    std::vector<uint8_t> k(8, 0);
    k[6] = uint8_t(n >> 8);
    k[7] = uint8_t(n);
    return k;
  };
  const std::vector<Case> cases = {
      {"inner: one subtree count", kPageInnerNode, kCompressNone, false, 100,
       [](TPage& p, TPage&) { p.SetCount(40, 77); }, true, 16},
      {"inner: two counts far apart", kPageInnerNode, kCompressNone, false, 100,
       [](TPage& p, TPage&) {
         p.SetCount(3, 1);
         p.SetCount(90, 2);
       },
       true, 88 * 16},
      {"inner: a pointer and a key", kPageInnerNode, kCompressNone, false, 50,
       [&](TPage& p, TPage&) {
         p.SetPointer(10, 5);
         p.ReplaceKey(key(19).data(), 10);
       },
       true, 16},
      {"uncounted inner: a pointer", kPageInnerNode, kCompressNone, true, 50,
       [](TPage& p, TPage&) { p.SetPointer(50, 9); }, true, 12},
      {"leaf: inserted in the middle", kPageLeaf, kCompressNone, false, 60,
       [&](TPage& p, TPage&) {
         int at = 30;
         const std::vector<uint8_t> k = key(61);
         p.InsertEntry(k.data(), at);
         p.SetPointer(at, 1000);
       },
       true, 31 * 12},
      {"leaf: inserted at the end", kPageLeaf, kCompressNone, false, 60,
       [&](TPage& p, TPage&) {
         int at = 60;
         p.InsertEntry(key(500).data(), at);
       },
       true, 12},
      {"leaf: first entry removed", kPageLeaf, kCompressNone, false, 60,
       [](TPage& p, TPage&) {
         int at = 1;
         p.RemoveEntry(at);
       },
       true, 60 * 12},
      {"leaf: last entry removed", kPageLeaf, kCompressNone, false, 60,
       [](TPage& p, TPage&) {
         int at = 60;
         p.RemoveEntry(at);
       },
       true, 12},
      {"leaf: removed then inserted", kPageLeaf, kCompressNone, false, 60,
       [&](TPage& p, TPage&) {
         int at = 20;
         p.RemoveEntry(at);
         at = 58;
         p.InsertEntry(key(900).data(), at);
       },
       true, 41 * 12},
      {"leaf: its links alone", kPageLeaf, kCompressNone, false, 60,
       [](TPage& p, TPage&) {
         p.SetNextPage(12);
         p.SetPrevPage(3);
       },
       true, 0},
      {"nothing edited", kPageInnerNode, kCompressNone, false, 10, [](TPage&, TPage&) {}, true, 0},
      {"split", kPageLeaf, kCompressNone, false, 60, [](TPage& p, TPage& spare) { p.Split(spare); },
       false, 0},
      {"balanced with a neighbour", kPageLeaf, kCompressNone, false, 60,
       [&](TPage& p, TPage& spare) {
         spare.SetKind(kPageLeaf);
         int at = 0;
         spare.InsertEntry(key(2000).data(), at);
         p.BalanceWithRight(spare);
       },
       false, 0},
      {"kind changed", kPageLeaf, kCompressNone, false, 10,
       [](TPage& p, TPage&) { p.SetKind(kPageRootLeaf); }, false, 0},
      {"count set", kPageLeaf, kCompressNone, false, 10, [](TPage& p, TPage&) { p.SetKeyCount(4); },
       false, 0},
      {"freed", kPageLeaf, kCompressNone, false, 10, [](TPage& p, TPage&) { p.SetFreed(true); },
       false, 0},
      {"compressed leaf", kPageLeaf, kCompressLeading, false, 10,
       [](TPage& p, TPage&) { p.SetPointer(2, 3); }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapPageStore store(Props(8, c.compression, true, c.uncounted));
    TPage* page = store.AllocatePage(1);
    TPage* spare = store.AllocatePage(1);
    page->SetKind(c.kind);
    for (int n = 1; n <= c.entries; ++n) {
      int at = n - 1;
      page->InsertEntry(key(2 * n).data(), at);
      page->SetPointer(at, 100 + n);
      page->SetCount(at, n);
    }
    std::vector<uint8_t> last(kIndexPageSize);
    page->Encode(last.data());
    page->MarkEncoded();
    c.edit(*page, *spare);
    ASSERT_EQ(page->EncodesOver(), c.over);
    std::vector<uint8_t> whole(kIndexPageSize);
    page->Encode(whole.data());
    if (c.over) {
      page->SetChanged(true);
      std::vector<uint8_t> over = last;
      size_t from = 0;
      size_t to = 0;
      page->EncodeOver(over.data(), from, to);
      EXPECT_FALSE(page->Changed());
      EXPECT_EQ(over, whole);
      EXPECT_LE(to - from, c.most_compared) << from << ".." << to;
      for (size_t i = kPageHeaderSize; i < size_t(kIndexPageSize); ++i) {
        if (i < from || i >= to)
          ASSERT_EQ(whole[i], last[i]) << i << " outside " << from << ".." << to;
      }
    }
    // Packed whole and marked again, the page packs over that packing.
    page->MarkEncoded();
    if (page->EncodesOver()) {
      std::vector<uint8_t> again = whole;
      size_t from = 0;
      size_t to = 0;
      page->EncodeOver(again.data(), from, to);
      EXPECT_EQ(again, whole);
      EXPECT_EQ(from, to);
    }
    store.ReleasePage(page);
    store.ReleasePage(spare);
  }
}

// A balance between neighbours leaves each page exactly as if its entries had been inserted into
// it one by one: the same image byte for byte (entries, pointers, counts, packing, zeroed rest).
TEST(BTreePage, BalancedPagesEqualPagesBuiltEntryByEntry) {
  struct Case {
    const char* what;
    uint8_t kind;
    uint8_t compression;
    bool unique;
    int left_count;
    int right_count;
    bool with_left;  // BalanceWithLeft on the right page, else BalanceWithRight on the left one
  } cases[] = {
      {"leaf, left gives", kPageLeaf, kCompressNone, true, 30, 3, true},
      {"leaf, left takes", kPageLeaf, kCompressNone, true, 3, 30, true},
      {"leaf, even already", kPageLeaf, kCompressNone, true, 8, 8, true},
      {"leaf, right takes", kPageLeaf, kCompressNone, true, 30, 3, false},
      {"leaf, right gives", kPageLeaf, kCompressNone, true, 3, 30, false},
      {"inner with counts, left gives", kPageInnerNode, kCompressNone, true, 25, 2, true},
      {"inner with counts, right gives", kPageInnerNode, kCompressNone, true, 2, 25, false},
      {"compressed leaf, left takes", kPageLeaf, kCompressFull, false, 4, 21, true},
      {"compressed leaf, right takes", kPageLeaf, kCompressFull, false, 21, 4, false},
      {"leading only, left gives", kPageLeaf, kCompressLeading, true, 17, 1, true},
  };
  constexpr uint16_t k = 8;
  auto key_of = [](int n) {
    // Shared leading bytes and trailing zeros, so that packing has something to count.
    std::vector<uint8_t> key = {0x41, uint8_t(0x42 + n / 7), uint8_t(n % 7), 0, 0, 0, 0, 0};
    if (n % 3 == 0) key[3] = uint8_t(n);
    key[7] = uint8_t(n);
    return key;
  };
  auto fill = [&](TPage& page, int from, int count) {
    int pos = page.KeyCount();
    for (int n = from; n < from + count; ++n) {
      page.InsertEntry(key_of(n).data(), pos);
      page.SetPointer(pos, 1000 + n);
      if (!page.IsLeaf()) page.SetCount(pos, 50 + n);
    }
  };
  for (const Case& c : cases) {
    MapPageStore store(Props(k, c.compression, c.unique));
    TPage* left = store.AllocatePage(1);
    TPage* right = store.AllocatePage(1);
    for (TPage* page : {left, right}) page->SetKind(c.kind);
    left->SetNextPage(right->Number());
    right->SetPrevPage(left->Number());
    fill(*left, 1, c.left_count);
    fill(*right, 1 + c.left_count, c.right_count);
    if (c.with_left) {
      right->BalanceWithLeft(*left);
    } else {
      left->BalanceWithRight(*right);
    }
    const int total = c.left_count + c.right_count;
    const int left_keep = c.with_left ? total - total / 2 : total / 2;
    ASSERT_EQ(left->KeyCount(), left_keep) << c.what;
    ASSERT_EQ(right->KeyCount(), total - left_keep) << c.what;
    EXPECT_TRUE(left->Changed() && right->Changed()) << c.what;
    TPage* pages[] = {left, right};
    const int firsts[] = {1, 1 + left_keep};
    for (int side = 0; side < 2; ++side) {
      TPage expected(&store);
      expected.Bind(Props(k, c.compression, c.unique));
      expected.SetNumber(pages[side]->Number());
      expected.SetKind(c.kind);
      expected.SetPrevPage(pages[side]->PrevPage());
      expected.SetNextPage(pages[side]->NextPage());
      fill(expected, firsts[side], pages[side]->KeyCount());
      EXPECT_EQ(pages[side]->BytesUsed(), expected.BytesUsed()) << c.what << " side " << side;
      uint8_t got[kIndexPageSize];
      uint8_t want[kIndexPageSize];
      pages[side]->Encode(got);
      expected.Encode(want);
      EXPECT_EQ(std::memcmp(got, want, kIndexPageSize), 0) << c.what << " side " << side;
      // More entries still go in where the balance left off.
      fill(*pages[side], 900, 1);
      fill(expected, 900, 1);
      pages[side]->Encode(got);
      expected.Encode(want);
      EXPECT_EQ(std::memcmp(got, want, kIndexPageSize), 0) << c.what << " side " << side;
    }
    store.ReleasePage(left);
    store.ReleasePage(right);
  }
}

TEST(BTreePage, SearchesLeaveTheirPositions) {
  TPage leaf(nullptr);
  leaf.Bind(Props(1));
  leaf.SetKind(kPageLeaf);
  int pos = 0;
  for (uint8_t k : {10, 20, 30}) {
    leaf.InsertEntry(&k, pos);
    leaf.SetPointer(pos, k);
  }
  TByteOrderCursor cursor(1);
  // The same order through its comparison call, as a cursor with a language compares: the
  // searches must land alike.
  class ComparingCursor : public TByteOrderCursor {
   public:
    using TByteOrderCursor::TByteOrderCursor;
    bool ByteOrderKeys() const override { return false; }
  } comparing(1);
  struct Case {
    uint8_t key;
    int insert_at;  // FindInsertPosition
    int at_least;   // FindFirstAtLeast on a leaf
    int at_most;    // FindLastAtMost
    bool found;
  } cases[] = {
      {5, 0, 1, 1, false}, {10, 1, 1, 1, true},  {15, 1, 2, 1, false},
      {30, 3, 3, 3, true}, {35, 3, 3, 3, false},
  };
  for (const TIndexCursor* searching :
       {static_cast<const TIndexCursor*>(&cursor), static_cast<const TIndexCursor*>(&comparing)}) {
    for (const Case& c : cases) {
      EXPECT_EQ(leaf.FindInsertPosition(*searching, &c.key), c.insert_at) << int(c.key);
      int32_t ordinal = 0;
      int at = 0;
      leaf.FindFirstAtLeast(*searching, &c.key, at, ordinal);
      EXPECT_EQ(at, c.at_least) << int(c.key);
      EXPECT_EQ(ordinal, c.at_least - 1);
      ordinal = 0;
      leaf.FindLastAtMost(*searching, &c.key, at, ordinal);
      EXPECT_EQ(at, c.at_most) << int(c.key);
      EXPECT_EQ(leaf.FindKey(*searching, &c.key, at), c.found) << int(c.key);
    }
  }
  // Consecutive record numbers: 10, 20, 30 are not consecutive.
  EXPECT_EQ(leaf.CountConsecutiveRecords(5, 1, 1), 1);
  int32_t ordinal = 0;
  int at = 1;
  EXPECT_TRUE(leaf.SkipForwardToBitmap(ordinal, at, [](int32_t r) { return r == 30; }));
  EXPECT_EQ(at, 3);
  EXPECT_EQ(ordinal, 2);
  std::vector<int32_t> marked;
  at = 1;
  const uint8_t end = 25;
  EXPECT_FALSE(leaf.MarkRangeInBitmap(cursor, &end, at, [&](int32_t r) { marked.push_back(r); }));
  EXPECT_EQ(marked, std::vector<int32_t>({10, 20}));
  TPage empty(nullptr);
  empty.Bind(Props(1));
  empty.SetKind(kPageLeaf);
  EXPECT_EQ(CodeOf([&] { empty.FindKey(cursor, &end, at); }), MARL_INDEXCORRUPT);
}

}  // namespace
}  // namespace dorvik::marl::testing
