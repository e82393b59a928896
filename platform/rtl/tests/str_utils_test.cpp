/*
 * Pins down the string helpers with tables of inputs and expected results. Two families are kept
 * apart: plain functions such as CompareText and UpperCase change the case of ASCII letters only,
 * while the Ansi ones know Unicode letters and compare by collation. AnsiSameText is checked
 * against AnsiCompareText as its reference, over mixed texts and over pairs of printable
 * characters. The remaining tests cover trimming, quoting, replacing, number texts and UTF-8
 * cutting, mostly at their limits.
 */
#include "platform/rtl/str_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dorvik {
namespace {

// Reduces a comparison to -1, 0 or 1, so the tests depend on the sign of a result and not on its
// size.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(StrUtils, AsciiComparisons) {
  struct Case {
    const char* a;
    const char* b;
    int str, text;
  } cases[] = {
      {"abc", "ABD", 1, -1},  // bytes: 'a' > 'A'; without case: c < d
      {"abc", "ABC", 1, 0},  {"", "", 0, 0},       {"a", "", 1, 1},
      {"Zed", "zed", -1, 0}, {"a_b", "A_B", 1, 0}, {"\xC3\xA4", "\xC3\x84", 1, 1},
  };
  // The umlaut row differs in both columns: its second bytes are A4 and 84, and CompareText leaves
  // bytes outside ASCII as they are, so the two cases of the letter stay unequal.
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareStr(c.a, c.b)), c.str) << c.a << " " << c.b;
    EXPECT_EQ(Sign(CompareText(c.a, c.b)), c.text) << c.a << " " << c.b;
    EXPECT_EQ(SameText(c.a, c.b), c.text == 0);
  }
  EXPECT_EQ(UpperCase("abc\xC3\xA4z"), "ABC\xC3\xA4Z");
  EXPECT_EQ(LowerCase("ABC\xC3\x84Z"), "abc\xC3\x84z");
}

TEST(StrUtils, UnicodeCaseAndCollation) {
  // The literal is split because a hex escape takes in all hex digits that follow, and the "e"
  // would become part of it. The sharp s turns into two letters, so upper-casing does not work
  // letter by letter.
  EXPECT_EQ(AnsiUpperCase("stra\xC3\x9F"
                          "e \xC3\xA4"),
            "STRASSE \xC3\x84");
  EXPECT_EQ(AnsiLowerCase("\xC3\x84PFEL"), "\xC3\xA4pfel");
  EXPECT_EQ(AnsiUpperCase("bad\xFFtext"), "BAD\xFFTEXT");  // not UTF-8: ASCII only
  EXPECT_TRUE(AnsiSameText("\xC3\xA4pfel", "\xC3\x84PFEL"));
  // Only case is ignored, not accents.
  EXPECT_FALSE(AnsiSameText("apfel", "\xC3\xA4pfel"));
  EXPECT_LT(AnsiCompareText("\xC3\xA4pfel", "Birne"), 0);  // collation, not bytes
  EXPECT_LT(AnsiCompareStr("a", "A"), 0);                  // lower case first
  // Together with the line above this gives a, A, b: case decides only between texts whose letters
  // are the same.
  EXPECT_LT(AnsiCompareStr("A", "b"), 0);
  EXPECT_EQ(AnsiCompareStr("x", "x"), 0);
}

// The ASCII way of AnsiSameText gives what the collation gives, for texts of printable ASCII
// and beside them texts that are not.
TEST(StrUtils, SameTextOfAsciiAgreesWithTheCollation) {
  // Spaces, hyphens, underscores and control characters are included because a collation may give
  // them little or no weight, where a byte comparison sees a difference. The sharp s stands beside
  // "ss" for the same reason.
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "A",
                                          "b",
                                          "ab",
                                          "AB",
                                          "aB",
                                          "a b",
                                          "ab ",
                                          " ab",
                                          "a-b",
                                          "a_b",
                                          "a.b",
                                          "AccountNo",
                                          "ACCOUNTNO",
                                          "accountno",
                                          "Account No",
                                          "Account_No",
                                          "Z",
                                          "z",
                                          "[",
                                          "`",
                                          "@",
                                          "~",
                                          "^",
                                          "0",
                                          "09",
                                          "ß",
                                          "ss",
                                          "SS",
                                          "\xC3\xA4",
                                          "\xC3\x84",
                                          "a\x01"
                                          "b",
                                          "\x7F",
                                          "a\tb",
                                          "strasse",
                                          "STRASSE",
                                          "stra\xC3\x9F"
                                          "e"};
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      const bool collated = AnsiCompareText(a, b) == 0;
      EXPECT_EQ(AnsiSameText(a, b), collated) << "'" << a << "' against '" << b << "'";
    }
  }
  // Covers 95 by 95 single characters. The loop can end because '~' is 126, one below the largest
  // signed char.
  for (char a = ' '; a <= '~'; ++a) {
    for (char b = ' '; b <= '~'; ++b) {
      const std::string x(1, a), y(1, b);
      EXPECT_EQ(AnsiSameText(x, y), AnsiCompareText(x, y) == 0) << x << " against " << y;
    }
  }
}

TEST(StrUtils, TrimQuoteReplace) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("   "), "");
  struct QuoteCase {
    const char* in;
    const char* quoted;
  } quotes[] = {{"O'Neil", "'O''Neil'"}, {"", "''"}, {"''", "''''''"}, {"a", "'a'"}};
  // Each row is run both ways. Two quotes become six: each is doubled, and one is added at either
  // end.
  for (const auto& c : quotes) {
    EXPECT_EQ(QuotedStr(c.in), c.quoted);
    EXPECT_EQ(AnsiDequotedStr(c.quoted), c.in);
  }
  EXPECT_EQ(AnsiDequotedStr("plain"), "plain");
  EXPECT_EQ(AnsiQuotedStr("The \"Big\" One", '"'), "\"The \"\"Big\"\" One\"");
  // Only the quote character passed in is doubled; the apostrophe stays single.
  EXPECT_EQ(AnsiQuotedStr("O'Neil", '"'), "\"O'Neil\"");
  EXPECT_EQ(AnsiDequotedStr(AnsiQuotedStr("a\"\"b", '"'), '"'), "a\"\"b");
  struct ReplaceCase {
    const char* s;
    const char* old_pattern;
    const char* new_pattern;
    ReplaceFlags flags;
    const char* expected;
  } replaces[] = {
      {"a.b.c", ".", ",", 0, "a,b.c"},
      {"a.b.c", ".", ",", rfReplaceAll, "a,b,c"},
      {"Abc abc ABC", "abc", "x", rfReplaceAll, "Abc x ABC"},
      {"Abc abc ABC", "abc", "x", rfReplaceAll | rfIgnoreCase, "x x x"},
      {"\xC3\x84pfel \xC3\xA4pfel", "\xC3\xA4", "ae", rfReplaceAll | rfIgnoreCase, "aepfel aepfel"},
      {"aaa", "aa", "a", rfReplaceAll, "aa"},
      {"abc", "", "x", rfReplaceAll, "abc"},
  };
  // Replaced text is not searched again: in "aaa" the first "aa" becomes "a", the last "a" is left
  // over, and the result is "aa", not "a". An empty pattern changes nothing. Ignoring case works
  // for umlauts too.
  for (const auto& c : replaces)
    EXPECT_EQ(StringReplace(c.s, c.old_pattern, c.new_pattern, c.flags), c.expected) << c.s;
  // Positions count from 1, which leaves 0 free to mean not found.
  EXPECT_EQ(Pos("b", "abc"), 2u);
  EXPECT_EQ(Pos("x", "abc"), 0u);
}

TEST(StrUtils, IntegerTexts) {
  // The lowest 64-bit value is written as a subtraction because its digits without the sign do not
  // fit a long long literal.
  EXPECT_EQ(IntToStr(-9223372036854775807LL - 1), "-9223372036854775808");
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The second argument is a minimum, so digits are never cut off. The width of a negative number
  // follows its type: 8 digits for int, 16 for the 64-bit value below.
  EXPECT_EQ(IntToHex(-1, 1), "FFFFFFFF");
  EXPECT_EQ(IntToHex(std::int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(std::uint16_t{0xABC}, 0), "ABC");
  EXPECT_EQ(IntToHex(0, 0), "0");
}

TEST(StrUtils, Utf8Helpers) {
  // The characters take 1, 2, 3 and 4 bytes, so a cut may fall only at 0, 1, 3, 6 or 10. A limit
  // of 5 keeps 3 bytes, as the euro sign would need 6.
  const std::string s = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, a-umlaut, euro, emoji
  struct Case {
    std::size_t max_bytes;
    std::size_t kept;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {5, 3}, {6, 6}, {9, 6}, {10, 10}, {50, 10}};
  for (const auto& c : cases)
    EXPECT_EQ(Utf8CutToBytes(s, c.max_bytes).size(), c.kept) << c.max_bytes;
  EXPECT_EQ(Utf8Length(s), 4u);
  EXPECT_TRUE(IsValidUtf8(s));
  // In order: a sequence cut short, an overlong form, a surrogate, a value above the Unicode
  // range, and a continuation byte with no lead byte.
  for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "a\x80"})
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
  EXPECT_EQ(Utf8CutToBytes("ab\xFF"
                           "cd",
                           3),
            "ab\xFF");  // stray bytes count one each
}

}  // namespace
}  // namespace dorvik
