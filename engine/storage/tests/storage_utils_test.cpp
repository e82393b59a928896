// Storage's small routines: text-index words, table paths, compression and the table scramble.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/collation.h"
#include "engine/base/name_rules.h"
#include "engine/base/text.h"
#include "engine/storage/files/compression.h"
#include "engine/storage/files/paths.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/formats/table_scramble.h"
#include "engine/storage/formats/text_index_words.h"
#include "engine/testing/engine_test_support.h"
#include "platform/rtl/format_settings.h"

namespace dorvik::marl {
namespace {

using testing::CodeOf;
using testing::Hex;

// Copies a word list into plain pairs of text and stored integer, so that one comparison covers
// the order, the spelling and the count of the words.
std::vector<std::pair<std::string, intptr_t>> Words(const TLanguageStringList& list) {
  std::vector<std::pair<std::string, intptr_t>> words;
  for (int i = 0; i < list.Count(); ++i) words.emplace_back(list.Strings(i), list.Objects(i));
  return words;
}

TEST(StorageUtilsTest, SplitTextWords) {
  using W = std::vector<std::pair<std::string, intptr_t>>;
  struct Case {
    std::string text;
    bool wildcard;
    W expected;
  };
  const std::string seventy(70, 'x');
  // Words that differ in case count as one and keep their first spelling: "The the THE" gives
  // "The" with 3. The 70-byte word is cut to 60 bytes, and a star stays part of a word when
  // wildcards are on but ends the word when they are off.
  const Case cases[] = {
      {"the CAT, the dog", false, {{"CAT", 1}, {"dog", 1}, {"the", 2}}},
      {"The the THE", false, {{"The", 3}}},
      {seventy + " y", false, {{std::string(60, 'x'), 1}, {"y", 1}}},
      {"foo* bar", true, {{"bar", 1}, {"foo*", 1}}},
      {"foo*bar", false, {{"bar", 1}, {"foo", 1}}},
      {"a(b)c", false, {{"abc", 1}}},  // other characters are skipped without ending the word
      {"", false, {}},
      {"K\xC3\xA4se k\xC3\xA4se", false, {{"K\xC3\xA4se", 2}}},
  };
  // Both sets have the same type, so the compiler can't catch a swap: InitTextIndexDefaults takes
  // the space set first, SplitTextWords the include set.
  TCharSet space, include;
  std::vector<std::string> stop_words;
  InitTextIndexDefaults(stop_words, space, include);
  EXPECT_EQ(stop_words.size(), 22u);
  EXPECT_EQ(stop_words.front(), "A");
  EXPECT_EQ(stop_words.back(), "WILL");
  for (const Case& c : cases) {
    TLanguageStringList words;
    // This entry must be gone after the split: the list is replaced, not added to, which the row
    // with the empty text shows most plainly.
    words.Add("left over");
    SplitTextWords(c.text, words, c.wildcard, include, space);
    EXPECT_EQ(Words(words), c.expected) << c.text;
  }
  // A 61-byte word never ends in half a character.
  TLanguageStringList words;
  SplitTextWords(std::string(59, 'x') + "\xC3\xA4", words, false, include, space);
  // The 59 letters plus a two-byte character make 61 bytes. A cut at 60 would leave its first byte
  // alone, so the whole character goes.
  EXPECT_EQ(words.Strings(0), std::string(59, 'x'));
}

TEST(StorageUtilsTest, CharacterSetsAndClasses) {
  const TCharSet space = DefaultSpaceChars();
  const TCharSet include = DefaultIncludeChars();
  EXPECT_TRUE(space[' '] && space[1] && space[','] && space['`'] && !space['a'] && !space[0]);
  EXPECT_TRUE(include['a'] && include['_'] && include['9'] && include[0xC3] && !include[' ']);
  EXPECT_FALSE(include[255]);
  // The way back to text lists each member once in byte order, so neither repeats nor the given
  // order survive.
  EXPECT_EQ(CharSetToStr(StrToCharSet("cabca")), "abc");
  struct Case {
    unsigned char c;
    bool ident_start, digit, ident, special, separator;
  };
  // 0x80 can begin an identifier, as the bytes of UTF-8 letters must, while 0xFF belongs to no
  // class.
  const Case cases[] = {
      {'a', true, false, true, false, false},  {'_', true, false, true, false, false},
      {'7', false, true, true, false, false},  {'@', false, false, false, true, false},
      {'*', false, false, false, false, true}, {0xFF, false, false, false, false, false},
      {0x80, true, false, true, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsIdentStartChar(c.c), c.ident_start) << int(c.c);
    EXPECT_EQ(IsDigitChar(c.c), c.digit) << int(c.c);
    EXPECT_EQ(IsIdentChar(c.c), c.ident) << int(c.c);
    EXPECT_EQ(IsIdentSpecialChar(c.c), c.special) << int(c.c);
    EXPECT_EQ(IsSeparatorChar(c.c), c.separator) << int(c.c);
  }
}

TEST(StorageUtilsTest, Paths) {
  EXPECT_EQ(ToNativeDelimiters("Data\\Marl\\"), "Data/Marl/");
  EXPECT_EQ(IncludeTrailingDelimiter(" /a/b "), "/a/b/");
  // An empty path stays empty; a delimiter added here would turn it into the root folder.
  EXPECT_EQ(IncludeTrailingDelimiter(""), "");
  // The singular forms take off one delimiter, the plural forms the whole run.
  EXPECT_EQ(ExcludeTrailingDelimiter("/a/b//"), "/a/b/");
  EXPECT_EQ(ExcludeTrailingDelimiters("/a/b//"), "/a/b");
  EXPECT_EQ(ExcludeLeadingDelimiter("//a"), "/a");
  EXPECT_EQ(ExcludeLeadingDelimiters("//a"), "a");
  EXPECT_EQ(TrimDelimiters("//a/b//"), "a/b");
  // An empty name also counts as having a path, so a true result does not prove that a delimiter
  // is there.
  EXPECT_TRUE(ContainsPath(""));
  EXPECT_TRUE(ContainsPath("a/b"));
  EXPECT_TRUE(ContainsPath("C:x"));
  EXPECT_FALSE(ContainsPath("Customer"));
  struct Case {
    const char* name;
    const char* extension;
    const char* removed;
    const char* base;
  };
  // An empty extension removes whatever extension the name has; a given one must match, case
  // aside, or the name stays whole. The dot in "/d.x/" belongs to a folder and is left alone.
  const Case cases[] = {{"/d/Customer.DAT", ".dat", "/d/Customer", "Customer"},
                        {"/d/Customer.DAT", "", "/d/Customer", "Customer"},
                        {"/d/Customer.DAT", ".IDX", "/d/Customer.DAT", "Customer.DAT"},
                        {"/d.x/Customer", "", "/d.x/Customer", "Customer"}};
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveFileExt(c.name, c.extension), c.removed) << c.name << c.extension;
    EXPECT_EQ(ExtractBaseName(c.name, c.extension), c.base) << c.name << c.extension;
  }
  EXPECT_EQ(ReplaceFileExt(" T.dat ", ".DAT", ".IDX"), "T.IDX");
  EXPECT_EQ(ReplaceFileExt("T", ".DAT", ".IDX"), "T.IDX");
  // An extension other than the expected old one is kept and the new one is added behind it.
  EXPECT_EQ(ReplaceFileExt("T.BLB", ".DAT", ".IDX"), "T.BLB.IDX");
  struct MatchCase {
    const char* name;
    const char* pattern;
    bool expected;
  };
  // The star stands for any run, an empty one included, and case is ignored. A question mark is no
  // wildcard here, so "a?c" does not match "abc".
  const MatchCase matches[] = {{"Customer.DAT", "*.dat", true},
                               {"Customer.DAT", "C*r.*", true},
                               {"Customer.DAT", "*.IDX", false},
                               {"abc", "a?c", false},
                               {"", "*", true},
                               {"abc", "abc*", true}};
  for (const MatchCase& m : matches) {
    EXPECT_EQ(MatchPattern(m.name, m.pattern), m.expected) << m.name << " " << m.pattern;
  }
}

TEST(StorageUtilsTest, CompressionRoundTrip) {
  const std::vector<std::string> inputs = {"", "a", std::string(100000, 'z'), "mixed 123 \x01\xFF"};
  for (const std::string& input : inputs) {
    const std::vector<uint8_t> packed = CompressBuffer(input.data(), input.size());
    // Even empty input packs to a stream with a header, and the next line may read its first byte
    // only if there is one.
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x78);  // a plain zlib stream
    const std::vector<uint8_t> back = DecompressBuffer(packed.data(), packed.size());
    EXPECT_EQ(std::string(back.begin(), back.end()), input);
  }
  const std::vector<uint8_t> packed = CompressBuffer("hello hello", 11);
  auto code_of = [](const std::vector<uint8_t>& bytes) {
    return CodeOf([&] { DecompressBuffer(bytes.data(), bytes.size()); });
  };
  // A zlib stream ends in a four-byte checksum; without three of those bytes the text may be
  // complete but can't be verified, and the call must raise.
  EXPECT_EQ(code_of(std::vector<uint8_t>(packed.begin(), packed.end() - 3)), MARL_UNCOMPRESS);
  EXPECT_EQ(code_of({1, 2, 3}), MARL_UNCOMPRESS);
  // No bytes at all are an error, unlike the packed form of an empty input, which unpacks to
  // nothing.
  EXPECT_EQ(code_of({}), MARL_UNCOMPRESS);
  std::vector<uint8_t> trailing = packed;
  // One byte after the stream's end is refused too, so the buffer must hold exactly one stream.
  trailing.push_back(0);
  EXPECT_EQ(code_of(trailing), MARL_UNCOMPRESS);
}

TEST(StorageUtilsTest, ScrambleRoundTrip) {
  struct Case {
    size_t length;
    bool changes;
  };
  // The lengths lie around multiples of 65536, whose low sixteen bits are zero: such buffers are
  // expected to stay as they are, while one byte less or more changes them.
  const Case cases[] = {{1, true},      {255, true},   {65535, true},
                        {65536, false}, {65537, true}, {131072, false}};
  const TScrambleSeeds seeds = GetScrambleSeeds();
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.length);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    const std::vector<uint8_t> original = bytes;
    ScrambleBuffer(bytes.data(), bytes.size(), seeds.record_a, seeds.record_b);
    if (c.changes) {
      // The process's seed pairs change every byte: the two running bytes never cancel.
      size_t changed = 0;
      for (size_t i = 0; i < bytes.size(); ++i) changed += bytes[i] != original[i];
      EXPECT_EQ(changed, bytes.size()) << c.length;
    } else {
      EXPECT_EQ(bytes, original) << c.length;
    }
    UnscrambleBuffer(bytes.data(), bytes.size(), seeds.record_a, seeds.record_b);
    EXPECT_EQ(bytes, original) << c.length;
  }
  // Zero bytes turn the output into the running key itself: one seed counts up from 01 while the
  // other counts down from 10.
  uint8_t one[3] = {0, 0, 0};
  ScrambleBuffer(one, 3, 0x01, 0x10);  // 01^10, 02^0F, 03^0E
  EXPECT_EQ(Hex(one, 3), "11 0D 0D");
  TScrambleSeeds changed = seeds;
  // Neighbouring values differ by one, an odd number, so the pair is accepted.
  changed.text_a = static_cast<uint8_t>(seeds.text_b + 1);
  SetScrambleSeeds(changed);
  EXPECT_EQ(GetScrambleSeeds().text_a, changed.text_a);
  // The seeds belong to the process; left changed, they would reach the tests that follow.
  SetScrambleSeeds(seeds);
}

// A pair whose bytes differ by an even number meets itself twice every 256 bytes: those bytes
// would be stored as they are. Both pairs of the defaults change every byte, and pairs from
// settings that would not are refused, leaving the seeds as they were.
TEST(StorageUtilsTest, ScrambleSeedPairsChangeEveryByte) {
  const TScrambleSeeds seeds = GetScrambleSeeds();
  const TScrambleSeeds defaults;
  EXPECT_TRUE(ScrambleSeedPairChangesEveryByte(defaults.record_a, defaults.record_b));
  EXPECT_TRUE(ScrambleSeedPairChangesEveryByte(defaults.text_a, defaults.text_b));
  for (const auto& [a, b] : std::vector<std::pair<uint8_t, uint8_t>>{
           {defaults.record_a, defaults.record_b}, {defaults.text_a, defaults.text_b}}) {
    std::vector<uint8_t> bytes(65537, 0x5A);
    ScrambleBuffer(bytes.data(), bytes.size(), a, b);
    // Stops at the first unchanged byte, as one is enough and the buffer could report hundreds.
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_NE(bytes[i], 0x5A) << "byte " << i;
  }
  struct Case {
    uint8_t a, b;
    bool accepted;
  };
  // One byte climbs as the other falls, so they meet where twice the step equals their difference
  // modulo 256. For 4D and A7 that is 5A, so after 2D steps both are 7A; an odd difference such as
  // 4D to A8 has no such step.
  const Case cases[] = {{0x4D, 0xA7, false}, {0x00, 0x00, false}, {0x10, 0x90, false},
                        {0x4D, 0xA8, true},  {0x00, 0xFF, true},  {0x01, 0x00, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.a) << "," << int(c.b));
    EXPECT_EQ(ScrambleSeedPairChangesEveryByte(c.a, c.b), c.accepted);
    // The pair goes once into the record seeds and once into the text seeds, with defaults in the
    // other place, to show that both are checked.
    for (const bool record_pair : {true, false}) {
      TScrambleSeeds wanted = defaults;
      (record_pair ? wanted.record_a : wanted.text_a) = c.a;
      (record_pair ? wanted.record_b : wanted.text_b) = c.b;
      if (c.accepted) {
        SetScrambleSeeds(wanted);
        EXPECT_EQ(GetScrambleSeeds().record_b, wanted.record_b);
        EXPECT_EQ(GetScrambleSeeds().text_b, wanted.text_b);
      } else {
        EXPECT_THROW(SetScrambleSeeds(wanted), EMarlEngineError);
        EXPECT_EQ(GetScrambleSeeds().record_a, seeds.record_a);
        EXPECT_EQ(GetScrambleSeeds().text_a, seeds.text_a);
      }
      SetScrambleSeeds(seeds);
    }
  }
}

TEST(StorageUtilsTest, TableVersionTexts) {
  // The position is the version number stored in a table. Numbers 6 and 7 have no text, and
  // neither has 255, far outside the list.
  const char* versions[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "", ""};
  for (int v = 0; v < 8; ++v) EXPECT_EQ(TableVersionText(static_cast<uint8_t>(v)), versions[v]);
  EXPECT_EQ(TableVersionText(255), "");
}

}  // namespace
}  // namespace dorvik::marl
