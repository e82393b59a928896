/*
 * Checks how floats, currency and integers turn into text and back, under US and German settings.
 * The output tests go from the general form over fixed formats to free masks and Format strings;
 * the input tests pair accepted texts with refused ones. Binary floats round halves away from zero
 * when printed, whereas parsing text into Currency rounds halves to even, so the two kinds of
 * table must not be mixed up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/tests/german_settings.h"

namespace dorvik {
namespace {

const FormatSettings kUs = UsEnglishFormatSettings();
const FormatSettings kDe = GermanSettings();

// Fifteen significant digits are kept. A number needing more than 15 digits before the point
// switches to exponent form, and so does 0.00001, while 0.0001 stays plain. The choice is made
// after rounding: 999999999999999.9 rounds up to sixteen digits and prints as 1E15. Negative zero
// loses its sign.
TEST(FloatToStr, FifteenSignificantDigitsAndExponentForm) {
  struct Case {
    double value;
    const char* us;
    const char* de;
  } cases[] = {
      {0, "0", "0"},
      {-0.0, "0", "0"},
      {1.5, "1.5", "1,5"},
      {-1.5, "-1.5", "-1,5"},
      {0.1, "0.1", "0,1"},
      {1.0 / 3, "0.333333333333333", "0,333333333333333"},
      {2.0 / 3, "0.666666666666667", "0,666666666666667"},
      {100, "100", "100"},
      {123456789012345.0, "123456789012345", "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15", "1,23456789012346E15"},
      {999999999999999.9, "1E15", "1E15"},
      {1e20, "1E20", "1E20"},
      {0.0001, "0.0001", "0,0001"},
      {0.00001, "1E-5", "1E-5"},
      {1.5e-10, "1.5E-10", "1,5E-10"},
      {38353.70833333333, "38353.7083333333", "38353,7083333333"},
      {EncodeDateTime(2004, 5, 15, 9, 30, 0, 0), "38122.3958333333", "38122,3958333333"},
      {EncodeDate(2004, 5, 15), "38122", "38122"},
      {EncodeDateTime(2006, 1, 1, 12, 0, 0, 0), "38718.5", "38718,5"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
      {std::numeric_limits<double>::infinity(), "INF", "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStr(c.value, kUs), c.us) << c.us;
    EXPECT_EQ(FloatToStr(c.value, kDe), c.de) << c.de;
  }
}

TEST(FloatToStrF, EachFormat) {
  struct Case {
    double value;
    TFloatFormat format;
    int precision, digits;
    const char* us;
    const char* de;
  } cases[] = {
      {1234.5678, ffFixed, 15, 2, "1234.57", "1234,57"},
      {1234.5678, ffNumber, 15, 2, "1,234.57", "1.234,57"},
      {1234567.5, ffNumber, 15, 0, "1,234,568", "1.234.568"},
      {1234.5678, ffCurrency, 15, 2, "$1,234.57", "1.234,57 \xE2\x82\xAC"},
      {-1234.5678, ffCurrency, 15, 2, "($1,234.57)", "-1.234,57 \xE2\x82\xAC"},
      {-1234.5678, ffNumber, 15, 1, "-1,234.6", "-1.234,6"},
      {0.125, ffFixed, 15, 2, "0.13", "0,13"},  // exact binary half: away from zero
      {2.5, ffFixed, 15, 0, "3", "3"},
      {-2.5, ffFixed, 15, 0, "-3", "-3"},
      {1.005, ffFixed, 15, 2, "1.00", "1,00"},  // stored just below the half
      {-0.001, ffFixed, 15, 2, "0.00", "0,00"},
      {123.456, ffFixed, 4, 2, "123.50", "123,50"},
      {12345678, ffFixed, 4, 2, "1.235E7", "1,235E7"},
      {1e20, ffFixed, 15, 2, "1E20", "1E20"},
      {1234.5, ffExponent, 5, 2, "1.2345E+03", "1,2345E+03"},
      {0.00012, ffExponent, 3, 0, "1.20E-4", "1,20E-4"},
      {0, ffExponent, 4, 2, "0.000E+00", "0,000E+00"},
      {1234.5, ffGeneral, 3, 0, "1.23E3", "1,23E3"},
      {99.95, ffGeneral, 3, 0, "100", "100"},
      {0.5, ffCurrency, 15, 0, "$1", "1 \xE2\x82\xAC"},
  };
  // 99.95 at three digits carries up to 100, which still has three integer digits and so needs no
  // exponent, unlike 1234.5.
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, kUs), c.us) << c.us;
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, kDe), c.de) << c.de;
  }
}

TEST(FloatToStrF, EveryNegativeCurrencyLayout) {
  // The index in the array is the NegCurrFormat number, so the order of the entries is part of the
  // test.
  const char* expected[16] = {"($1.50)", "-$1.50",  "$-1.50",   "$1.50-",  "(1.50$)", "-1.50$",
                              "1.50-$",  "1.50$-",  "-1.50 $",  "-$ 1.50", "1.50 $-", "$ 1.50-",
                              "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  // A changed copy keeps the shared kUs intact for the other tests.
  FormatSettings fs = kUs;
  for (int i = 0; i < 16; ++i) {
    fs.NegCurrFormat = i;
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2, fs), expected[i]) << i;
  }
  // CurrencyFormat has four layouts of its own, counted separately from the negative ones.
  const char* positive[4] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (int i = 0; i < 4; ++i) {
    fs.CurrencyFormat = i;
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2, fs), positive[i]) << i;
  }
}

// Semicolons split a mask into positive, negative and zero parts. The negative part gets the
// number without its sign, hence (1,234.50); when it is empty, as in 0.00;;Nil, the first part is
// used with a minus. The zero part is chosen after rounding, so 0.001 prints Zero. A 0 forces a
// digit and # leaves out an unneeded one: 0.5 under #.## is .5, and 0 under # is empty.
TEST(FormatFloat, Masks) {
  struct Case {
    const char* mask;
    double value;
    const char* us;
    const char* de;
  } cases[] = {
      {"#,##0.00", 1234567.891, "1,234,567.89", "1.234.567,89"},
      {"#,##0.00", -1234567.891, "-1,234,567.89", "-1.234.567,89"},
      {"#,##0", 999.5, "1,000", "1.000"},
      {"#,##0", 12, "12", "12"},
      {"0.00", 0.5, "0.50", "0,50"},
      {"#.##", 0.5, ".5", ",5"},
      {"0.##", 2, "2", "2"},
      {"0.0#", 2.125, "2.13", "2,13"},
      {"#", 0, "", ""},
      {"0", 2.5, "3", "3"},
      {"00000", 42, "00042", "00042"},
      {"0.0", -0.04, "0.0", "0,0"},
      {"#,##0.00;(#,##0.00);Zero", -1234.5, "(1,234.50)", "(1.234,50)"},
      {"#,##0.00;(#,##0.00);Zero", 1234.5, "1,234.50", "1.234,50"},
      {"#,##0.00;(#,##0.00);Zero", 0, "Zero", "Zero"},
      {"#,##0.00;(#,##0.00);Zero", 0.001, "Zero", "Zero"},
      {"0.00;;Nil", -3, "-3.00", "-3,00"},
      {"0.00E+00", 1234.5, "1.23E+03", "1,23E+03"},
      {"0.###E-0", 0.000123, "1.23E-4", "1,23E-4"},
      {"0.0E+0", 0, "0.0E+0", "0,0E+0"},
      {"'Total: '0.00", 5, "Total: 5.00", "Total: 5,00"},
      {"\"n=\"0", 7, "n=7", "n=7"},
      {"00-00", 1234, "12-34", "12-34"},
      {"0%", 12, "12%", "12%"},
      {"", 1.5, "1.5", "1,5"},
      {"0.00", 1e20, "1E20", "1E20"},
      {"#,##0", 123456789012345678.0, "123,456,789,012,346,000", "123.456.789.012.346.000"},
  };
  // Other characters stay in place between the digits: 1234 under 00-00 gives 12-34, and a percent
  // sign does not multiply. Digits past the fifteenth become zeros, as in 123,456,789,012,346,000,
  // and 1e20 ignores the mask and prints in exponent form.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.mask, c.value, kUs), c.us) << c.mask << " " << c.value;
    EXPECT_EQ(FormatFloat(c.mask, c.value, kDe), c.de) << c.mask << " " << c.value;
  }
}

// The digits come from the stored integer, not from a double: the limits have 19 digits, more than
// a double can hold. Raw -1 is -0.0001 in full, but rounds to $0.00 at two decimals, and then the
// brackets for negative amounts are left out too.
TEST(CurrToStr, ExactDigits) {
  struct Case {
    std::int64_t raw;
    const char* general;
    const char* currency2;
  } cases[] = {
      {15000, "1.5", "$1.50"},
      {123456, "12.3456", "$12.35"},
      {-1, "-0.0001", "$0.00"},
      {1000000, "100", "$100.00"},
      {0, "0", "$0.00"},
      {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807", "$922,337,203,685,477.58"},
      {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808",
       "($922,337,203,685,477.58)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CurrToStr(Currency::FromRaw(c.raw), kUs), c.general);
    EXPECT_EQ(CurrToStrF(Currency::FromRaw(c.raw), ffCurrency, 2, kUs), c.currency2);
  }
  EXPECT_EQ(CurrToStr(Currency::FromRaw(123456), kDe), "12,3456");
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(-12345678), ffNumber, 2, kDe), "-1.234,57");
  // Masks work on currency as well: raw 12345678 is 1234.5678 and rounds to 1.234,57 with German
  // separators.
  EXPECT_EQ(FormatCurr("#,##0.00", Currency::FromRaw(12345678), kDe), "1.234,57");
}

// Hexadecimal text fills the 32 bits as a pattern, so $FFFFFFFF is -1, while a ninth digit is out
// of range. Decimal text must fit the signed range. Leading spaces are accepted, trailing ones are
// not. The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit an
// int.
TEST(StrToInt, DecimalHexAndRange) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"123", true, 123},
      {" 42", true, 42},
      {"+7", true, 7},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$FF", true, 255},
      {"0x10", true, 16},
      {"$FFFFFFFF", true, -1},
      {"$100000000", false, 0},
      {"12a", false, 0},
      {"", false, 0},
      {"1 ", false, 0},
      {"-", false, 0},
      {"1.0", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -99, so a success that stores nothing is noticed.
    int v = -99;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
      EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
      EXPECT_EQ(StrToIntDef(c.text, -5), -5);
      try {
        StrToInt(c.text);
        ADD_FAILURE() << c.text;
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'" + std::string(c.text) + "' is not a valid integer value");
      }
    }
  }
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  // One above the 64-bit maximum falls back to the default instead of wrapping to a negative
  // number.
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 3), 3);
  EXPECT_EQ(StrToInt64("2147483648"), 2147483648LL);
}

// The decimal separator of the settings is the sole one accepted, and grouping is refused: 1,000
// fails under US settings rather than being read as 1 or 1000. Digits may be missing on one side
// of the point, but an exponent needs its own. 1e999 is too large for a double and counts as an
// error, not as infinity.
TEST(StrToFloat, LocaleDecimalSeparator) {
  struct Case {
    const FormatSettings* fs;
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {&kUs, "1.5", true, 1.5},      {&kUs, " -2.5e3 ", true, -2500}, {&kUs, ".5", true, 0.5},
      {&kUs, "1.", true, 1},         {&kUs, "+1E-2", true, 0.01},     {&kUs, "1,5", false, 0},
      {&kUs, "1,000", false, 0},     {&kUs, "abc", false, 0},         {&kUs, "", false, 0},
      {&kUs, "1e", false, 0},        {&kUs, "1.2.3", false, 0},       {&kUs, "-", false, 0},
      {&kUs, "1e999", false, 0},     {&kDe, "1,5", true, 1.5},        {&kDe, "1.5", false, 0},
      {&kDe, "-0,25E1", true, -2.5}, {&kUs, "0.1", true, 0.1},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.text, v, *c.fs), c.ok) << c.text;
    if (c.ok) {
      // The comparison is exact: 0.1 must parse to the same double as the literal.
      EXPECT_EQ(v, c.value) << c.text;
    } else {
      EXPECT_EQ(StrToFloatDef(c.text, 7, *c.fs), 7);
      try {
        StrToFloat(c.text, *c.fs);
        ADD_FAILURE() << c.text;
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'" + std::string(c.text) + "' is not a valid floating point value");
      }
    }
  }
  // Fifteen digits do not identify every double, so the way back may differ in the last place. The
  // tolerance is relative because the samples run from -0.000123 to 1e100.
  for (double v : {1.5, 0.1, 123456.789, -0.000123, 1e100, 1.0 / 3})
    for (const FormatSettings* fs : {&kUs, &kDe})
      EXPECT_NEAR(StrToFloat(FloatToStr(v, *fs), *fs), v, std::fabs(v) * 1e-15);
}

// The rounding looks at the decimal text itself. The text 0.12345 is an exact tie and goes to the
// even 1234, whereas Currency::FromDouble(0.12345) gives 1235 because the stored double lies above
// the half. One more digit, as in 0.123450001, breaks the tie upwards. The range check is exact to
// the last unit at both ends.
TEST(StrToCurr, DecimalTextRoundsHalfToEven) {
  struct Case {
    const FormatSettings* fs;
    const char* text;
    bool ok;
    std::int64_t raw;
  } cases[] = {
      {&kUs, "0.12345", true, 1234},
      {&kUs, "0.12355", true, 1236},
      {&kUs, "0.123450001", true, 1235},
      {&kUs, "-0.00005", true, 0},
      {&kUs, "-0.00015", true, -2},
      {&kUs, "1e3", true, 10000000},
      {&kUs, "922337203685477.5807", true, std::numeric_limits<std::int64_t>::max()},
      {&kUs, "-922337203685477.5808", true, std::numeric_limits<std::int64_t>::min()},
      {&kUs, "922337203685477.5808", false, 0},
      {&kDe, "12,5", true, 125000},
      {&kDe, "12.5", false, 0},
      {&kUs, "x", false, 0},
  };
  for (const auto& c : cases) {
    Currency v;
    EXPECT_EQ(TryStrToCurr(c.text, v, *c.fs), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v.Raw(), c.raw) << c.text;
    }
  }
  EXPECT_THROW(StrToCurr("x", kUs), EConvertError);
  EXPECT_EQ(StrToCurrDef("x", Currency::FromRaw(5), kUs).Raw(), 5);
}

// An index moves the argument position and later conversions go on from there: in %1:s %0:s %s the
// last one takes argument 1 again. A star takes the width from the argument list, ahead of the
// value. Width and precision of text count characters, not bytes: a two-byte letter in %4s gets
// three spaces, and %.2s keeps two such letters, four bytes. %x shows the argument in its own
// width, so -1 gives eight digits as an int and -2 sixteen as a 64-bit value.
TEST(Format, ConversionsWidthsAndIndexes) {
  struct Case {
    std::string actual;
    const char* expected;
  } cases[] = {
      {Format(kUs, "%s has %d items", "box", 3), "box has 3 items"},
      {Format(kUs, "%.2f", 3.14159), "3.14"},
      {Format(kDe, "%.2f", 3.14159), "3,14"},
      {Format(kUs, "%f", 2.0), "2.00"},
      {Format(kUs, "%5d|%-5d|", 42, 42), "   42|42   |"},
      {Format(kUs, "%.3d", -7), "-007"},
      {Format(kUs, "%u", 42u), "42"},
      {Format(kUs, "%x|%.4x", 255, 255), "FF|00FF"},
      {Format(kUs, "%x|%x", -1, std::int64_t{-2}), "FFFFFFFF|FFFFFFFFFFFFFFFE"},
      {Format(kUs, "%n", 1234567.891), "1,234,567.89"},
      {Format(kDe, "%n", 1234567.891), "1.234.567,89"},
      {Format(kUs, "%m", -1234.5), "($1,234.50)"},
      {Format(kUs, "%m", Currency::FromRaw(125000)), "$12.50"},
      {Format(kUs, "%1:s %0:s %s", "a", "b", "c"), "b a b"},
      {Format(kUs, "100%%"), "100%"},
      {Format(kUs, "%*d|%-*s|", 5, 42, 3, "x"), "   42|x  |"},
      {Format(kUs, "%.3s", "abcdef"), "abc"},
      {Format(kUs, "[%4s]", "\xC3\xA4"), "[   \xC3\xA4]"},
      {Format(kUs, "%.2s", "\xC3\xA4\xC3\xB6\xC3\xBC"), "\xC3\xA4\xC3\xB6"},
      {Format(kUs, "%e", 1234.5), "1.23450000000000E+003"},
      {Format(kUs, "%g", 0.5), "0.5"},
      {Format(kUs, "%s_%d", std::string("Plan"), 2), "Plan_2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
  EXPECT_EQ(Format(kUs, "%s", 'q'), "q");
  // The overload without settings is tried with conversions that use no separators, so the result
  // is the same under other settings.
  EXPECT_EQ(Format("%d-%s", 1, "a"), "1-a");
}

// Arguments are not converted to suit the format: %f refuses an integer and %d refuses text. A
// missing argument, an unknown letter and a percent sign at the end raise the same error, whose
// message quotes the whole format string.
TEST(Format, WrongOrMissingArgumentsRaise) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
  } cases[] = {
      {"%d", {FormatArg("x")}},    {"%s", {FormatArg(1)}}, {"%f", {FormatArg(1)}},
      {"%s %s", {FormatArg("a")}}, {"%q", {FormatArg(1)}}, {"abc%", {}},
  };
  for (const auto& c : cases) {
    try {
      FormatArgs(kUs, c.format, c.args);
      ADD_FAILURE() << c.format;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(),
                "Format '" + std::string(c.format) + "' invalid or incompatible with argument");
    }
  }
}

}  // namespace
}  // namespace dorvik
