/*
 * Checks the engine's helper routines for text, paths, dates, byte keys, numbers, compression and
 * scrambling, mostly by running a table of inputs and expected results through a group of related
 * functions. Hex and Words turn raw bytes and word lists into values that gtest can compare and
 * print. The tests keep their data local, except that the scrambling tests change the process-wide
 * seeds; they save them first and put them back, so that tests run later meet the same seeds.
 */
#include "engine/storage/engine_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/engine_errors.h"
#include "engine/storage/files/compression.h"
#include "engine/storage/formats/languages.h"
#include "platform/rtl/format_settings.h"

namespace dorvik::marl {
namespace {

// Writes two uppercase digits per byte, high half first, with blanks only between bytes: 0D 0D for
// two bytes of 13. A count of zero gives an empty string.
std::string Hex(const uint8_t* bytes, int count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Copies the list in its own order, pairing each word with its attached object, which holds the
// word's count after SplitTextWords. Comparing the copy checks spelling, order and counts at once.
std::vector<std::pair<std::string, intptr_t>> Words(const TLanguageStringList& list) {
  std::vector<std::pair<std::string, intptr_t>> words;
  for (int i = 0; i < list.Count(); ++i) words.emplace_back(list.Strings(i), list.Objects(i));
  return words;
}

TEST(EngineUtilsTest, SplitTextWords) {
  using W = std::vector<std::pair<std::string, intptr_t>>;
  struct Case {
    std::string text;
    bool wildcard;
    W expected;
  };
  const std::string seventy(70, 'x');
  // Words come back sorted and counted without regard to case, under the spelling met first: "The
  // the THE" is one entry "The" with count 3. Words are cut to 60 bytes. An asterisk stays in the
  // word only if wildcards are on; otherwise it ends the word, so "foo*bar" gives two.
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
  TCharSet space, include;
  std::vector<std::string> stop_words;
  // Mind the order: this call takes the space set before the include set, SplitTextWords takes
  // them the other way round. Both have the same type, so the compiler would not notice a swap.
  // The stop words are not passed on, which is why "the" is still counted in the first case.
  InitTextIndexDefaults(stop_words, space, include);
  EXPECT_EQ(stop_words.size(), 22u);
  EXPECT_EQ(stop_words.front(), "A");
  EXPECT_EQ(stop_words.back(), "WILL");
  for (const Case& c : cases) {
    TLanguageStringList words;
    // An entry from before the call, to show that SplitTextWords empties the list first.
    words.Add("left over");
    SplitTextWords(c.text, words, c.wildcard, include, space);
    EXPECT_EQ(Words(words), c.expected) << c.text;
  }
  // A 61-byte word never ends in half a character.
  TLanguageStringList words;
  // The text is 59 + 2 = 61 bytes. A plain cut at 60 would keep the first byte of the last
  // character, so the whole character is dropped and 59 bytes remain.
  SplitTextWords(std::string(59, 'x') + "\xC3\xA4", words, false, include, space);
  EXPECT_EQ(words.Strings(0), std::string(59, 'x'));
}

TEST(EngineUtilsTest, CharacterSetsAndClasses) {
  const TCharSet space = DefaultSpaceChars();
  const TCharSet include = DefaultIncludeChars();
  // Byte 0 is not a space character although byte 1 is.
  EXPECT_TRUE(space[' '] && space[1] && space[','] && space['`'] && !space['a'] && !space[0]);
  // 0xC3 is the first byte of many two-byte UTF-8 characters and has to count as part of a word.
  // Byte 255 does not occur in UTF-8 and is left out below.
  EXPECT_TRUE(include['a'] && include['_'] && include['9'] && include[0xC3] && !include[' ']);
  EXPECT_FALSE(include[255]);
  // A set keeps neither order nor repeats, so the text comes back in byte order with each
  // character once.
  EXPECT_EQ(CharSetToStr(StrToCharSet("cabca")), "abc");
  struct Case {
    // Unsigned so that 0x80 and 0xFF stay positive on platforms where plain char is signed.
    unsigned char c;
    bool ident_start, digit, ident, special, separator;
  };
  // A digit may continue an identifier but not start one. Bytes from 0x80 up count as letters,
  // with 0xFF as the exception; '@' is special only and '*' a separator only.
  const Case cases[] = {
      {'a', true, false, true, false, false},  {'_', true, false, true, false, false},
      {'7', false, true, true, false, false},  {'@', false, false, false, true, false},
      {'*', false, false, false, false, true}, {0xFF, false, false, false, false, false},
      {0x80, true, false, true, false, false}};
  for (const Case& c : cases) {
    // The cast makes a failure print the byte's number instead of a possibly unprintable
    // character.
    EXPECT_EQ(IsIdentStartChar(c.c), c.ident_start) << int(c.c);
    EXPECT_EQ(IsDigitChar(c.c), c.digit) << int(c.c);
    EXPECT_EQ(IsIdentChar(c.c), c.ident) << int(c.c);
    EXPECT_EQ(IsIdentSpecialChar(c.c), c.special) << int(c.c);
    EXPECT_EQ(IsSeparatorChar(c.c), c.separator) << int(c.c);
  }
}

TEST(EngineUtilsTest, StringRoutines) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  // Padding never shortens: a text already longer than the width comes back whole.
  EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
  EXPECT_EQ(LeftStr("abcdef", 2), "ab");
  EXPECT_EQ(RightStr("abcdef", 2), "ef");
  EXPECT_EQ(RightStr("ab", 5), "ab");
  // Positions count from 1, which leaves 0 free to mean not found.
  EXPECT_EQ(LastPos("ab", "xabyab"), 5u);
  EXPECT_EQ(LastPos("q", "xab"), 0u);
  std::string text = "xxabcxx";
  StrTrimLeftChar(text, 'x');
  EXPECT_EQ(text, "abcxx");
  StrTrimChar(text, 'x');
  EXPECT_EQ(text, "abc");
  struct Case {
    const char* part;
    const char* replacement;
    const char* text;
    size_t pos, occurs;
    const char* replaced;
  };
  // Matches do not overlap, and the search goes on behind each one: "aaa" holds "aa" once and
  // becomes "ba". Replaced text is not searched again, so replacing "ab" by "ab" comes to an end.
  // Counting and replacing work on bytes, unlike the position search, hence 0 beside 1 in the row
  // with half a character.
  const Case cases[] = {
      {"aa", "b", "aaaa", 1, 2, "bb"},          {"aa", "b", "aaa", 1, 1, "ba"},
      {"x", "yy", "axbxc", 2, 2, "ayybyyc"},    {"q", "z", "abc", 0, 0, "abc"},
      {"\xA4", "!", "\xC3\xA4", 0, 1, "\xC3!"},  // POS finds no match inside a character
      {"ab", "ab", "abab", 1, 2, "abab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrPosIndex(c.part, c.text), c.pos) << c.part << " in " << c.text;
    EXPECT_EQ(StrOccurs(c.part, c.text), c.occurs) << c.part << " in " << c.text;
    EXPECT_EQ(StrReplaceAll(c.part, c.replacement, c.text), c.replaced);
    // The predicted length must equal that of the real result. For "axbxc" it is 5 + 2 * (2 - 1) =
    // 7.
    EXPECT_EQ(StrReplacedLength(c.part, c.replacement, c.text), std::strlen(c.replaced));
  }
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc"), "abc");
  // Only the quote character that is named gets its doubles reduced to one. An opening bracket
  // stands for both kinds, as the third call shows.
  EXPECT_EQ(RemoveDoubledQuotes('\'', "it''s \"\""), "it's \"\"");
  EXPECT_EQ(RemoveDoubledQuotes('"', "it''s \"\""), "it''s \"");
  EXPECT_EQ(RemoveDoubledQuotes('[', "it''s \"\""), "it's \"");
  std::string rest = "a, b, c";
  std::string first;
  // The text before the first separator moves to first, and the separator itself is dropped from
  // rest. Without a separator everything moves and rest ends up empty.
  SplitFirst(rest, ", ", first);
  EXPECT_EQ(first, "a");
  EXPECT_EQ(rest, "b, c");
  rest = "single";
  SplitFirst(rest, ",", first);
  EXPECT_EQ(first, "single");
  EXPECT_EQ(rest, "");
  // Two blanks in a row enclose an empty word, but a blank at the end does not start another one.
  EXPECT_EQ(SplitBySpaces("a b  c "), (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST(EngineUtilsTest, Like) {
  struct Case {
    uint16_t language;
    const char* text;
    const char* pattern;
    bool expected;
  };
  // The percent sign stands for any run, even an empty one, and the underscore for one whole
  // character, be it one byte or two. The match must cover the whole text. A percent sign may have
  // to try again: in "abcbcd" the first b is followed by "cb", so "%b_d" fits only from the second
  // b. Language 0 ignores case, also for letters outside ASCII.
  const Case cases[] = {
      {0, "Smith", "S%h", true},
      {0, "Smith", "_mit_", true},
      {0, "Smith", "S%x", false},
      {0, "", "%", true},
      {0, "", "", true},
      {0, "a", "", false},
      {0, "smith", "SMITH", true},
      {0, "Smith", "Smi", false},
      {0, "Smi", "Smith", false},
      {0, "abcbc", "%bc", true},
      {0, "abcbcd", "%b_d", true},
      {0, "aXbXc", "a%b%c", true},
      {0, "\xC3\xA4x", "_x", true},
      {0, "\xC3\xA4", "\xC3\x84", true},
      {0x0407, "Smith", "smith", false},        // with a language case counts
      {0x0407, "Sm\xC3\xADth", "Smith", true},  // ... and accents do not
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrLike(c.language, 0, c.text, c.pattern), c.expected)
        << c.text << " LIKE " << c.pattern;
  }
}

TEST(EngineUtilsTest, ByteComparisons) {
  const uint8_t ab[] = {'a', 'b'}, ac[] = {'a', 'c'}, zeros[] = {1, 0, 0, 0};
  EXPECT_EQ(CompareBytes(ab, ac, 2, false), -1);
  // The last argument reverses the result, as a descending order needs.
  EXPECT_EQ(CompareBytes(ab, ac, 2, true), 1);
  EXPECT_EQ(CompareBytes(ab, ac, 1, false), 0);
  // A null first operand sorts after the bytes here, without being read.
  EXPECT_EQ(CompareBytes(nullptr, ac, 2, false), 1);
  EXPECT_EQ(CommonPrefixLength(ab, ac, 2), 1);
  // The pointer names the last byte and the count runs backwards from it, so passing the start of
  // the array would read in front of it. The second argument limits how far it goes: with 2, only
  // two of the three zeros are counted.
  EXPECT_EQ(TrailingZeroCount(zeros + 3, 4), 3);
  EXPECT_EQ(TrailingZeroCount(zeros + 3, 2), 2);
  std::vector<uint8_t> big(300, 0);
  // The prefix length stops at 254 even though all 300 bytes agree.
  EXPECT_EQ(CommonPrefixLength(big.data(), big.data(), 300), 254);
  uint8_t buffer[4] = {9, 9, 9, 9};
  ZeroBytes(buffer, 3);
  EXPECT_EQ(Hex(buffer, 4), "00 00 00 09");
}

TEST(EngineUtilsTest, Paths) {
  EXPECT_EQ(ToNativeDelimiters("Data\\Marl\\"), "Data/Marl/");
  EXPECT_EQ(IncludeTrailingDelimiter(" /a/b "), "/a/b/");
  // An empty path stays empty; a lone delimiter would turn it into the root directory.
  EXPECT_EQ(IncludeTrailingDelimiter(""), "");
  EXPECT_EQ(ExcludeTrailingDelimiter("/a/b//"), "/a/b/");
  EXPECT_EQ(ExcludeTrailingDelimiters("/a/b//"), "/a/b");
  EXPECT_EQ(ExcludeLeadingDelimiter("//a"), "/a");
  EXPECT_EQ(ExcludeLeadingDelimiters("//a"), "a");
  EXPECT_EQ(TrimDelimiters("//a/b//"), "a/b");
  // The empty name counts as holding a path, and so does one with a colon.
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
  // An extension is removed only if it matches, ignoring case; an empty one stands for whatever
  // extension is there. A dot in a directory name does not count, so "/d.x/Customer" stays whole.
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
  // An extension other than the expected one is kept as part of the name, and the new one goes
  // behind it.
  EXPECT_EQ(ReplaceFileExt("T.BLB", ".DAT", ".IDX"), "T.BLB.IDX");
  struct MatchCase {
    const char* name;
    const char* pattern;
    bool expected;
  };
  // Case is ignored and the asterisk, which may match nothing, is the wildcard. The question mark
  // is an ordinary character, so "a?c" does not match "abc".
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

TEST(EngineUtilsTest, Dates) {
  struct Case {
    int y, m, d;
    int iso_day, day_of_year, week;
  };
  // Weeks start on Monday, and week 1 is the one with January 4, so days around New Year can
  // belong to the other year. January 1, 2005 is a Saturday and still in week 53; December 29,
  // 2008 is a Monday and already in week 1.
  const Case cases[] = {
      {2005, 1, 1, 6, 1, 53},    {2005, 1, 3, 1, 3, 1},  {2004, 12, 31, 5, 366, 53},
      {2008, 12, 29, 1, 364, 1}, {2010, 1, 3, 7, 3, 53}, {2020, 6, 15, 1, 167, 25},
  };
  for (const Case& c : cases) {
    const TDateTime date = EncodeDate(c.y, c.m, c.d);
    EXPECT_EQ(IsoDayOfWeek(date), c.iso_day) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(DayOfYear(date), c.day_of_year) << c.y << "-" << c.m << "-" << c.d;
    // Adding 0.75 sets the time to 18:00, which must not move the date into another week.
    EXPECT_EQ(WeekOfYear(date + 0.75), c.week) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_EQ(FirstWeekStart(2005), EncodeDate(2005, 1, 3));
  // January 4, 2004 is a Sunday, so its week starts on the Monday six days earlier, in December
  // 2003.
  EXPECT_EQ(FirstWeekStart(2004), EncodeDate(2003, 12, 29));
}

TEST(EngineUtilsTest, OrderedByteForms) {
  uint8_t out[8];
  struct Case {
    std::function<void(uint8_t*)> write;
    int size;
    const char* hex;
  };
  // Integers are written high byte first with the sign bit flipped, which puts negatives below
  // zero: -1 becomes 7F FF FF FF and 0 becomes 80 00 00 00. The unsigned word needs no flip.
  // Floats flip only the sign bit if positive but all bits if negative, since a larger magnitude
  // must then sort lower. Negative zero is written like zero; otherwise two equal values would get
  // different keys.
  const Case cases[] = {
      {[](uint8_t* o) { OrderedInt32(-1, o); }, 4, "7F FF FF FF"},
      {[](uint8_t* o) { OrderedInt32(0, o); }, 4, "80 00 00 00"},
      {[](uint8_t* o) { OrderedInt16(-2, o); }, 2, "7F FE"},
      {[](uint8_t* o) { OrderedWord(0x1234, o); }, 2, "12 34"},
      {[](uint8_t* o) { OrderedInt64(1, o); }, 8, "80 00 00 00 00 00 00 01"},
      {[](uint8_t* o) { OrderedCurrency(Currency::FromRaw(-1), o); }, 8, "7F FF FF FF FF FF FF FF"},
      {[](uint8_t* o) { OrderedFloat(1.0, o); }, 8, "BF F0 00 00 00 00 00 00"},
      {[](uint8_t* o) { OrderedFloat(-1.0, o); }, 8, "40 0F FF FF FF FF FF FF"},
      {[](uint8_t* o) { OrderedFloat(-0.0, o); }, 8, "80 00 00 00 00 00 00 00"},
      {[](uint8_t* o) { OrderedFloat(0.0, o); }, 8, "80 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    c.write(out);
    EXPECT_EQ(Hex(out, c.size), c.hex);
  }
  // Byte order is numeric order.
  const double values[] = {-1e300, -2.5, -1, -1e-300, 0, 1e-300, 1, 2.5, 1e300};
  uint8_t previous[8];
  OrderedFloat(values[0], previous);
  for (size_t i = 1; i < std::size(values); ++i) {
    OrderedFloat(values[i], out);
    EXPECT_EQ(CompareBytes(previous, out, 8, false), -1) << values[i];
    std::memcpy(previous, out, 8);
  }
  OrderedFloat(-1.0, out);
  // Inverting bytes reverses their sort order. Here just the first two change, 40 0F to BF F0, and
  // the third keeps its FF.
  InvertBytes(out, 2);
  EXPECT_EQ(Hex(out, 3), "BF F0 FF");
}

TEST(EngineUtilsTest, Numbers) {
  EXPECT_EQ(NegateInt(5), -5);
  EXPECT_EQ(IntPart(-2.7), -2.0);
  EXPECT_EQ(PowerByte(2, 10), 1024.0);
  EXPECT_EQ(PowerByte(7, 0), 1.0);
  struct FloatCase {
    int decimals;
    double x, expected;
  };
  // Halves round away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
  const FloatCase floats[] = {
      {0, 2.5, 3}, {0, -2.5, -3}, {2, 1.005001, 1.01}, {1, -0.44, -0.4}, {0, 0, 0}};
  for (const FloatCase& c : floats) {
    // A tolerance is needed because results such as 1.01 have no exact binary form.
    EXPECT_NEAR(RoundFloat(c.decimals, c.x), c.expected, 1e-9) << c.x;
  }
  struct CurrencyCase {
    int decimals;
    int64_t raw, expected;
  };
  // Raw values are in ten-thousandths, so 12350 is 1.2350 and rounds to 1.24, raw 12400. Asking
  // for four or more decimals leaves the value as it is.
  const CurrencyCase currencies[] = {{2, 12350, 12400}, {2, -12350, -12400}, {2, 12349, 12300},
                                     {0, 15000, 20000}, {0, -5000, -10000},  {7, 12345, 12345},
                                     {4, 12345, 12345}, {3, 12345, 12350},   {0, 0, 0}};
  for (const CurrencyCase& c : currencies) {
    EXPECT_EQ(RoundCurrency(c.decimals, Currency::FromRaw(c.raw)).Raw(), c.expected) << c.raw;
  }
  // Cuts towards zero: -2.75 becomes -2, not -3.
  EXPECT_EQ(TruncCurrency(Currency::FromRaw(-27500)).Raw(), -20000);
  EXPECT_EQ(CurrencyPowerOfTenth(0).Raw(), 10000);
  EXPECT_EQ(CurrencyPowerOfTenth(2).Raw(), 100);
  struct DigitsCase {
    int64_t value, raw;
  };
  // The last digit tells how many of the digits before it are decimals: 252 is 25 with two
  // decimals, 0.25 or raw 2500, and 1230 is 123 with none.
  const DigitsCase digits[] = {{252, 2500}, {52, 500}, {72, 700}, {1230, 1230000}, {-252, -2500}};
  for (const DigitsCase& c : digits) EXPECT_EQ(DigitsToCurrency(c.value).Raw(), c.raw) << c.value;
  EXPECT_EQ(MinInteger(3, -4), -4);
  EXPECT_EQ(MaxWord(3, 9), 9);
  EXPECT_EQ(MaxCurrency(Currency::FromRaw(1), Currency::FromRaw(2)).Raw(), 2);
}

TEST(EngineUtilsTest, BcdRoundTrip) {
  struct Case {
    int decimals;
    int64_t raw;
    int64_t back;
  };
  // The value is rounded to the given decimals on the way in, so 1.2355 with two comes back as
  // 1.24. The largest raw value must survive the trip without overflowing.
  const Case cases[] = {{2, 123400, 123400},
                        {4, -12345678, -12345678},
                        {2, 12355, 12400},
                        {0, 0, 0},
                        {4, 9223372036854775807LL, 9223372036854775807LL}};
  for (const Case& c : cases) {
    TBcd bcd;
    CurrencyToBcd(c.decimals, Currency::FromRaw(c.raw), bcd);
    EXPECT_EQ(bcd.Precision, 32);
    // The low six bits hold the number of decimals; the mask removes the flags above them, which
    // matters for the negative row.
    EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, c.decimals);
    EXPECT_EQ(BcdToCurrency(bcd).Raw(), c.back) << c.raw;
  }
  TBcd bcd;
  CurrencyToBcd(2, Currency::FromRaw(123400), bcd);  // 12.34: digits ...0001234
  // The 32 digits are packed two to a byte and aligned right, so they fill 16 bytes and the last
  // four digits sit in bytes 14 and 15.
  EXPECT_EQ(Hex(bcd.Fraction + 14, 2), "12 34");
  EXPECT_EQ(sizeof(TBcd), 34u);
  TBcd empty;
  EXPECT_EQ(BcdToCurrency(empty).Raw(), 0);
}

TEST(EngineUtilsTest, ValidityOfTexts) {
  struct Case {
    bool (*test)(std::string_view);
    const char* text;
    bool expected;
  };
  // Range limits count as well as form: -32768 fits a small integer, 32768 does not. Dates must
  // exist in the calendar, months and days may have one digit, and a timestamp needs its date
  // part.
  const Case cases[] = {
      {IsValidIntegerStr, "42", true},
      {IsValidIntegerStr, "4x", false},
      {IsValidSmallIntStr, "-32768", true},
      {IsValidSmallIntStr, "32768", false},
      {IsValidWordStr, "65535", true},
      {IsValidWordStr, "-1", false},
      {IsValidLargeIntStr, "9223372036854775807", true},
      {IsValidLargeIntStr, "1e3", false},
      {IsValidSqlBoolean, "fAlSe", true},
      {IsValidSqlBoolean, "yes", false},
      {IsValidSqlFloat, "1.5", true},
      {IsValidSqlFloat, "x", false},
      {IsValidSqlCurrency, "12.3456", true},
      {IsValidSqlCurrency, "", false},
      {IsValidSqlDate, "2004-3-7", true},
      {IsValidSqlDate, "2004-02-30", false},
      {IsValidSqlTime, "9:5", true},
      {IsValidSqlTime, "25:00", false},
      {IsValidSqlTimestamp, "2004-03-07 17:30", true},
      {IsValidSqlTimestamp, "12:30 PM", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.test(c.text), c.expected) << c.text;
}

TEST(EngineUtilsTest, CompressionRoundTrip) {
  const std::vector<std::string> inputs = {"", "a", std::string(100000, 'z'), "mixed 123 \x01\xFF"};
  for (const std::string& input : inputs) {
    const std::vector<uint8_t> packed = CompressBuffer(input.data(), input.size());
    // Must come before the read of the first byte. Empty input gives a stream with a header too.
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x78);  // a plain zlib stream
    const std::vector<uint8_t> back = DecompressBuffer(packed.data(), packed.size());
    EXPECT_EQ(std::string(back.begin(), back.end()), input);
  }
  const std::vector<uint8_t> packed = CompressBuffer("hello hello", 11);
  auto code_of = [](const std::vector<uint8_t>& bytes) {
    try {
      DecompressBuffer(bytes.data(), bytes.size());
    } catch (const EMarlEngineError& e) {
      return e.ErrorCode;
    }
    // Zero means that nothing was thrown, so a damaged stream that gets accepted fails the
    // comparisons below.
    return uint16_t{0};
  };
  // A zlib stream ends in a four-byte checksum. Cutting three bytes leaves the packed data whole
  // and breaks only the checksum, which must still be an error.
  EXPECT_EQ(code_of(std::vector<uint8_t>(packed.begin(), packed.end() - 3)), MARL_UNCOMPRESS);
  EXPECT_EQ(code_of({1, 2, 3}), MARL_UNCOMPRESS);
  EXPECT_EQ(code_of({}), MARL_UNCOMPRESS);
  std::vector<uint8_t> trailing = packed;
  trailing.push_back(0);
  // One byte after the end of the stream is refused too: the input must be used up exactly.
  EXPECT_EQ(code_of(trailing), MARL_UNCOMPRESS);
}

TEST(EngineUtilsTest, ScrambleRoundTrip) {
  struct Case {
    size_t length;
    bool changes;
  };
  // The lengths lie around 65536. The exact multiples come back unchanged, while one byte more
  // changes the whole buffer, not just the last byte.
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
  uint8_t one[3] = {0, 0, 0};
  // Each byte is XORed with both running bytes, the first counting up and the second down. On
  // zeros the result is the key itself: 01^10 = 11, 02^0F = 0D, 03^0E = 0D.
  ScrambleBuffer(one, 3, 0x01, 0x10);  // 01^10, 02^0F, 03^0E
  EXPECT_EQ(Hex(one, 3), "11 0D 0D");
  TScrambleSeeds changed = seeds;
  // One more than its partner makes the difference odd, which SetScrambleSeeds requires. The cast
  // lets 255 wrap to 0, still an odd difference.
  changed.text_a = static_cast<uint8_t>(seeds.text_b + 1);
  SetScrambleSeeds(changed);
  EXPECT_EQ(GetScrambleSeeds().text_a, changed.text_a);
  SetScrambleSeeds(seeds);
}

// A pair whose bytes differ by an even number meets itself twice every 256 bytes: those bytes
// would be stored as they are. Both pairs of the defaults change every byte, and pairs from
// settings that would not are refused, leaving the seeds as they were.
TEST(EngineUtilsTest, ScrambleSeedPairsChangeEveryByte) {
  // The seeds in use, kept for restoring; they need not equal the defaults built on the next line.
  const TScrambleSeeds seeds = GetScrambleSeeds();
  const TScrambleSeeds defaults;
  EXPECT_TRUE(ScrambleSeedPairChangesEveryByte(defaults.record_a, defaults.record_b));
  EXPECT_TRUE(ScrambleSeedPairChangesEveryByte(defaults.text_a, defaults.text_b));
  for (const auto& [a, b] : std::vector<std::pair<uint8_t, uint8_t>>{
           {defaults.record_a, defaults.record_b}, {defaults.text_a, defaults.text_b}}) {
    // Longer than 65536 and filled with one value, so a byte whose two running bytes cancel would
    // show up as 5A.
    std::vector<uint8_t> bytes(65537, 0x5A);
    ScrambleBuffer(bytes.data(), bytes.size(), a, b);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_NE(bytes[i], 0x5A) << "byte " << i;
  }
  struct Case {
    uint8_t a, b;
    bool accepted;
  };
  // After i bytes the pair is a + i and b - i, equal when 2i = b - a modulo 256. For 4D and A7 the
  // difference is 90, so they meet at byte 45, both 7A, and again at 173. With A8 it is 91, and no
  // i fits.
  const Case cases[] = {{0x4D, 0xA7, false}, {0x00, 0x00, false}, {0x10, 0x90, false},
                        {0x4D, 0xA8, true},  {0x00, 0xFF, true},  {0x01, 0x00, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.a) << "," << int(c.b));
    EXPECT_EQ(ScrambleSeedPairChangesEveryByte(c.a, c.b), c.accepted);
    // Puts the pair in the record seeds and then in the text seeds, with defaults in the other
    // place, so that both checks are reached.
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
      // Restored after each pass, because the checks on a refused pair compare with the saved
      // seeds.
      SetScrambleSeeds(seeds);
    }
  }
}

}  // namespace
}  // namespace dorvik::marl
