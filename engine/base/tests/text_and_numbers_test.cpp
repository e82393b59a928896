// The ground floor's stateless routines: text and LIKE, key bytes, dates, numbers and BCD, and
// the validity of value texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/dates.h"
#include "engine/base/errors.h"
#include "engine/base/key_bytes.h"
#include "engine/base/numbers.h"
#include "engine/base/text.h"
#include "engine/base/value_texts.h"
#include "engine/testing/engine_test_support.h"
#include "platform/rtl/format_settings.h"

namespace dorvik::marl {
namespace {

using testing::Hex;

TEST(BaseUtilsTest, StringRoutines) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
  EXPECT_EQ(LeftStr("abcdef", 2), "ab");
  EXPECT_EQ(RightStr("abcdef", 2), "ef");
  EXPECT_EQ(RightStr("ab", 5), "ab");
  // Positions count from 1, with 0 for "not found". The last "ab" starts at offset 4, hence 5.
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
  // Matches do not overlap: "aa" occurs once in "aaa", and the leftover letter survives in "ba".
  // In the \xA4 row the position is 0 but the count is 1, because StrOccurs and StrReplaceAll
  // compare plain bytes and pay no attention to character boundaries.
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
    // The predicted length must equal the length of the text that the replacement really builds.
    EXPECT_EQ(StrReplacedLength(c.part, c.replacement, c.text), std::strlen(c.replaced));
  }
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc"), "abc");
  // A single or double quote as first argument collapses doubled quotes of that kind only. Another
  // character, such as '[' below, collapses both kinds.
  EXPECT_EQ(RemoveDoubledQuotes('\'', "it''s \"\""), "it's \"\"");
  EXPECT_EQ(RemoveDoubledQuotes('"', "it''s \"\""), "it''s \"");
  EXPECT_EQ(RemoveDoubledQuotes('[', "it''s \"\""), "it's \"");
  std::string rest = "a, b, c";
  std::string first;
  SplitFirst(rest, ", ", first);
  EXPECT_EQ(first, "a");
  EXPECT_EQ(rest, "b, c");
  // Without a separator the whole text moves to first, and rest is left empty.
  rest = "single";
  SplitFirst(rest, ",", first);
  EXPECT_EQ(first, "single");
  EXPECT_EQ(rest, "");
  // Two blanks in a row enclose an empty piece, but a blank at the end adds none.
  EXPECT_EQ(SplitBySpaces("a b  c "), (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST(BaseUtilsTest, Like) {
  struct Case {
    uint16_t language;
    const char* text;
    const char* pattern;
    bool expected;
  };
  // "%b_d" against "abcbcd" needs a second try: the first "b" is followed by "c" and then "b"
  // instead of "d", so "%" has to stretch to "abc" before "bcd" fits. The "_x" row shows that "_"
  // takes a whole two-byte character, not one byte.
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

TEST(BaseUtilsTest, ByteComparisons) {
  const uint8_t ab[] = {'a', 'b'}, ac[] = {'a', 'c'}, zeros[] = {1, 0, 0, 0};
  EXPECT_EQ(CompareBytes(ab, ac, 2, false), -1);
  // The last argument reverses the sign, as a descending order needs. With length 1 below, only
  // the equal first bytes are compared.
  EXPECT_EQ(CompareBytes(ab, ac, 2, true), 1);
  EXPECT_EQ(CompareBytes(ab, ac, 1, false), 0);
  EXPECT_EQ(CompareBytes(nullptr, ac, 2, false), 1);
  EXPECT_EQ(CommonPrefixLength(ab, ac, 2), 1);
  // The pointer addresses the last byte and the count runs backwards from there, at most as many
  // bytes as the second argument allows: 3 zeros are found with limit 4, but only 2 with limit 2.
  EXPECT_EQ(TrailingZeroCount(zeros + 3, 4), 3);
  EXPECT_EQ(TrailingZeroCount(zeros + 3, 2), 2);
  std::vector<uint8_t> big(300, 0);
  // The result stops at 254 although all 300 bytes agree.
  EXPECT_EQ(CommonPrefixLength(big.data(), big.data(), 300), 254);
  uint8_t buffer[4] = {9, 9, 9, 9};
  // The fourth byte must keep its 9, which shows that nothing is written past the given length.
  ZeroBytes(buffer, 3);
  EXPECT_EQ(Hex(buffer, 4), "00 00 00 09");
}

TEST(BaseUtilsTest, Dates) {
  struct Case {
    int y, m, d;
    int iso_day, day_of_year, week;
  };
  // Days run from Monday = 1 to Sunday = 7, and a week belongs to the year that holds its
  // Thursday, as in ISO 8601. Saturday 2005-01-01 therefore still lies in week 53 of 2004, and
  // Monday 2008-12-29 already in week 1 of 2009. Only the week number is returned, so callers near
  // New Year must work out its year themselves.
  const Case cases[] = {
      {2005, 1, 1, 6, 1, 53},    {2005, 1, 3, 1, 3, 1},  {2004, 12, 31, 5, 366, 53},
      {2008, 12, 29, 1, 364, 1}, {2010, 1, 3, 7, 3, 53}, {2020, 6, 15, 1, 167, 25},
  };
  for (const Case& c : cases) {
    const TDateTime date = EncodeDate(c.y, c.m, c.d);
    EXPECT_EQ(IsoDayOfWeek(date), c.iso_day) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(DayOfYear(date), c.day_of_year) << c.y << "-" << c.m << "-" << c.d;
    // Adding 0.75 makes it 18:00, and the time of day must not change the week.
    EXPECT_EQ(WeekOfYear(date + 0.75), c.week) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_EQ(FirstWeekStart(2005), EncodeDate(2005, 1, 3));
  // 2004 began on a Thursday, so its first week starts on the Monday before, in December 2003.
  EXPECT_EQ(FirstWeekStart(2004), EncodeDate(2003, 12, 29));
}

TEST(BaseUtilsTest, OrderedByteForms) {
  uint8_t out[8];
  struct Case {
    std::function<void(uint8_t*)> write;
    int size;
    const char* hex;
  };
  // Signed integers are written high byte first with the sign bit flipped, so -1 (7F...) sorts
  // before 0 (80...). A positive float also gets its sign bit flipped: 1.0 goes from 3F F0 to BF
  // F0. A negative one has all bits inverted, BF F0 00 to 40 0F FF, so that larger magnitudes sort
  // lower. Both zeros must give the same bytes, or equal keys would differ.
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
  // Only the first two bytes are inverted, 40 0F to BF F0, and the third stays FF.
  InvertBytes(out, 2);
  EXPECT_EQ(Hex(out, 3), "BF F0 FF");
}

TEST(BaseUtilsTest, Numbers) {
  EXPECT_EQ(NegateInt(5), -5);
  EXPECT_EQ(IntPart(-2.7), -2.0);
  EXPECT_EQ(PowerByte(2, 10), 1024.0);
  EXPECT_EQ(PowerByte(7, 0), 1.0);
  struct FloatCase {
    int decimals;
    double x, expected;
  };
  // Halves round away from zero, 2.5 to 3 and -2.5 to -3. The input 1.005001 lies just above the
  // tie because 1.005 has no exact binary form.
  const FloatCase floats[] = {
      {0, 2.5, 3}, {0, -2.5, -3}, {2, 1.005001, 1.01}, {1, -0.44, -0.4}, {0, 0, 0}};
  for (const FloatCase& c : floats) {
    EXPECT_NEAR(RoundFloat(c.decimals, c.x), c.expected, 1e-9) << c.x;
  }
  struct CurrencyCase {
    int decimals;
    int64_t raw, expected;
  };
  // Raw values are ten-thousandths, so keeping 2 decimals means rounding to multiples of 100:
  // 12350 goes up to 12400 and 12349 down to 12300. With 4 or more decimals nothing is left to
  // round.
  const CurrencyCase currencies[] = {{2, 12350, 12400}, {2, -12350, -12400}, {2, 12349, 12300},
                                     {0, 15000, 20000}, {0, -5000, -10000},  {7, 12345, 12345},
                                     {4, 12345, 12345}, {3, 12345, 12350},   {0, 0, 0}};
  for (const CurrencyCase& c : currencies) {
    EXPECT_EQ(RoundCurrency(c.decimals, Currency::FromRaw(c.raw)).Raw(), c.expected) << c.raw;
  }
  // Truncation goes towards zero: -2.75 becomes -2, not -3.
  EXPECT_EQ(TruncCurrency(Currency::FromRaw(-27500)).Raw(), -20000);
  EXPECT_EQ(CurrencyPowerOfTenth(0).Raw(), 10000);
  EXPECT_EQ(CurrencyPowerOfTenth(2).Raw(), 100);
  struct DigitsCase {
    int64_t value, raw;
  };
  // The last digit tells how many decimals the digits before it have. 252 is 25 with two decimals,
  // 0.25 or raw 2500; 52 is 0.05; 1230 is 123 with none.
  const DigitsCase digits[] = {{252, 2500}, {52, 500}, {72, 700}, {1230, 1230000}, {-252, -2500}};
  for (const DigitsCase& c : digits) EXPECT_EQ(DigitsToCurrency(c.value).Raw(), c.raw) << c.value;
  EXPECT_EQ(MinInteger(3, -4), -4);
  EXPECT_EQ(MaxWord(3, 9), 9);
  EXPECT_EQ(MaxCurrency(Currency::FromRaw(1), Currency::FromRaw(2)).Raw(), 2);
}

TEST(BaseUtilsTest, BcdRoundTrip) {
  struct Case {
    int decimals;
    int64_t raw;
    int64_t back;
  };
  // Raw 12355 is 1.2355, which two decimals round to 1.24, so it comes back as 12400. The other
  // rows fit their decimals and return unchanged, up to the largest 64-bit value.
  const Case cases[] = {{2, 123400, 123400},
                        {4, -12345678, -12345678},
                        {2, 12355, 12400},
                        {0, 0, 0},
                        {4, 9223372036854775807LL, 9223372036854775807LL}};
  for (const Case& c : cases) {
    TBcd bcd;
    CurrencyToBcd(c.decimals, Currency::FromRaw(c.raw), bcd);
    EXPECT_EQ(bcd.Precision, 32);
    // The low six bits hold the number of decimals; the mask removes the two bits above them.
    EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, c.decimals);
    EXPECT_EQ(BcdToCurrency(bcd).Raw(), c.back) << c.raw;
  }
  TBcd bcd;
  CurrencyToBcd(2, Currency::FromRaw(123400), bcd);  // 12.34: digits ...0001234
  // Two digits share a byte, so 32 digits fill the first 16 bytes and the last four digits sit at
  // offsets 14 and 15.
  EXPECT_EQ(Hex(bcd.Fraction + 14, 2), "12 34");
  EXPECT_EQ(sizeof(TBcd), 34u);
  // A default-constructed value must read as zero.
  TBcd empty;
  EXPECT_EQ(BcdToCurrency(empty).Raw(), 0);
}

TEST(BaseUtilsTest, ValidityOfTexts) {
  struct Case {
    bool (*test)(std::string_view);
    const char* text;
    bool expected;
  };
  // The number rows probe the edges of each type: -32768 still fits a small integer while 32768 is
  // one too many, and a word takes no sign. Exponents are refused for integers, and an empty text
  // is no currency value.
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

}  // namespace
}  // namespace dorvik::marl
