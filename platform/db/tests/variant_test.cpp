/*
 * Checks the value type behind fields and parameters: which kind each constructor gives, how kinds
 * convert, print and compare, and which conversions raise EConvertError. The last two tests cover
 * AssignString, which reuses an existing variant and so must clear out whatever it held, even when
 * the new text is part of the old.
 */
#include "platform/db/variant.h"

#include <gtest/gtest.h>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

TEST(VariantTest, KindsOfConstructedValues) {
  struct Case {
    Variant value;
    VarType type;
  };
  // Integers are sorted by range: 16 bits fit kInteger, while an unsigned 32-bit value can exceed
  // a signed one and so becomes kLargeInt.
  const Case cases[] = {
      {Variant(), VarType::kNull},
      {Variant(true), VarType::kBoolean},
      {Variant(7), VarType::kInteger},
      {Variant(std::int16_t{7}), VarType::kInteger},
      {Variant(std::int64_t{7}), VarType::kLargeInt},
      {Variant(std::uint32_t{7}), VarType::kLargeInt},
      {Variant(1.5), VarType::kFloat},
      {Variant(Currency::FromRaw(15000)), VarType::kCurrency},
      {Variant::FromDateTime(38354.75), VarType::kDateTime},
      {Variant("text"), VarType::kString},
      {Variant::FromBytes({1, 2}), VarType::kBytes},
      {Variant::FromArray({Variant(1), Variant("a")}), VarType::kArray},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.Type(), c.type) << Variant::TypeName(c.type);
}

TEST(VariantTest, ConversionsBetweenKinds) {
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_EQ(Variant(" 12").AsLargeInt(), 12);
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // half to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  // Currency counts in units of 1/10000, so 25000 is 2.5, which rounds to the even 2 just as the
  // float does.
  EXPECT_EQ(Variant(Currency::FromRaw(25000)).AsLargeInt(), 2);
  EXPECT_EQ(Variant(true).AsInteger(), 1);
  EXPECT_DOUBLE_EQ(Variant("1.25").AsFloat(), 1.25);
  EXPECT_DOUBLE_EQ(Variant(Currency::FromRaw(12345)).AsFloat(), 1.2345);
  // 1.23456 is 12345.6 units, rounded to 12346.
  EXPECT_EQ(Variant(1.23456).AsCurrency(), Currency::FromRaw(12346));
  EXPECT_EQ(Variant("2.5").AsCurrency(), Currency::FromRaw(25000));
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_FALSE(Variant("False").AsBoolean());
  EXPECT_TRUE(Variant(2).AsBoolean());
  // A number is taken as a day count, with the time of day as its fraction.
  EXPECT_DOUBLE_EQ(Variant(38354).AsDateTime(), 38354.0);
  // Date text is read month first, so this is 2 January.
  EXPECT_DOUBLE_EQ(Variant("1/2/2005").AsDateTime(), EncodeDate(2005, 1, 2));
}

TEST(VariantTest, TextForms) {
  struct Case {
    Variant value;
    const char* text;
  };
  // Null prints as empty text, though it refuses to become a number. Currency drops trailing
  // zeros: 12500 units give 1.25, not 1.2500. Bytes are taken as characters.
  const Case cases[] = {
      {Variant(), ""},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(-42), "-42"},
      {Variant(std::int64_t{1} << 40), "1099511627776"},
      {Variant(38354.75), "38354.75"},
      {Variant(Currency::FromRaw(12500)), "1.25"},
      {Variant::FromDateTime(EncodeDateTime(2005, 1, 2, 18, 0, 0, 0)), "1/2/2005 6:00:00 PM"},
      {Variant::FromBytes({'a', 'b'}), "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.AsString(), c.text);
}

TEST(VariantTest, ImpossibleConversionsRaise) {
  // Null does not turn into 0.
  EXPECT_THROW(Variant().AsInteger(), EConvertError);
  EXPECT_THROW(Variant("abc").AsInteger(), EConvertError);
  EXPECT_THROW(Variant("abc").AsFloat(), EConvertError);
  EXPECT_THROW(Variant("maybe").AsBoolean(), EConvertError);
  // 2 to the power of 40 does not fit 32 bits, and it raises instead of being cut off.
  EXPECT_THROW(Variant(std::int64_t{1} << 40).AsInteger(), EConvertError);
  // Even an empty array has no text form.
  EXPECT_THROW(Variant::FromArray({}).AsString(), EConvertError);
  try {
    Variant().AsFloat();
    FAIL();
  } catch (const EConvertError& e) {
    // The message names both the kind held and the kind asked for.
    EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (Double)");
  }
}

TEST(VariantTest, EqualityComparesKindAndValue) {
  EXPECT_EQ(Variant(), Variant::Null());
  EXPECT_EQ(Variant("a"), Variant(std::string("a")));
  // Equality does not convert: the same number held as another kind is a different value.
  EXPECT_FALSE(Variant(1) == Variant(std::int64_t{1}));
  EXPECT_FALSE(Variant(1.0) == Variant::FromDateTime(1.0));
  Variant a = Variant::FromArray({Variant(1), Variant("x")});
  Variant b = Variant::FromArray({Variant(1), Variant("x")});
  // Arrays are equal when their elements are, in number as well as in value.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.ArrayCount(), 2u);
  EXPECT_EQ(a[1].AsString(), "x");
  EXPECT_FALSE(a == Variant::FromArray({Variant(1)}));
}

TEST(VariantTest, AssignedStringReplacesEveryEarlierKind) {
  // 40 characters, meant to be too long for a string's in-place storage, so both short and long
  // texts replace each earlier value.
  const std::string long_text(40, 'q');
  struct Case {
    const char* name;
    Variant before;
  };
  // 11 earlier values times 3 texts give 33 combinations; the trace names the one that failed.
  const Case cases[] = {
      {"null", Variant()},
      {"boolean", Variant(true)},
      {"integer", Variant(7)},
      {"large integer", Variant(std::int64_t{1} << 40)},
      {"float", Variant(2.5)},
      {"currency", Variant(Currency::FromInt(3))},
      {"date", Variant::FromDateTime(EncodeDate(2001, 2, 3))},
      {"short text", Variant("ab")},
      {"long text", Variant(long_text + long_text)},
      {"bytes", Variant::FromBytes({1, 2, 3})},
      {"array", Variant::FromArray({Variant(1), Variant("x")})},
  };
  for (const Case& c : cases) {
    for (const std::string& text : {std::string(), std::string("12"), long_text}) {
      SCOPED_TRACE(std::string(c.name) + " <- '" + text + "'");
      // A fresh copy for each text, so every assignment starts from the listed value and not from
      // the previous text.
      Variant v = c.before;
      v.AssignString(text);
      // The result must equal a variant built from the text, with no trace of the earlier kind: no
      // array elements, and AsArray raises.
      EXPECT_EQ(v, Variant(text));
      EXPECT_TRUE(v.IsString());
      EXPECT_EQ(v.Text(), text);
      EXPECT_EQ(v.AsString(), text);
      EXPECT_EQ(v.ArrayCount(), 0u);
      EXPECT_THROW(v.AsArray(), EConvertError);
      // Of the three texts "12" is the one that reads as a number; the empty and the long one must
      // raise.
      if (text == "12") {
        EXPECT_EQ(v.AsInteger(), 12);
      } else {
        EXPECT_THROW(v.AsInteger(), EConvertError);
      }
    }
  }
}

TEST(VariantTest, AssignedStringMayBeAPartOfItsOwnText) {
  Variant v("abcdefghijklmnopqrstuvwxyz0123456789");
  // The view points into the text being replaced, and source and target overlap: 20 characters
  // from index 3 move to the front. Clearing the old text first would lose them.
  v.AssignString(std::string_view(v.Text()).substr(3, 20));
  EXPECT_EQ(v.Text(), "defghijklmnopqrstuvw");
  // Assigning the whole text to itself must change nothing.
  v.AssignString(v.Text());
  EXPECT_EQ(v.Text(), "defghijklmnopqrstuvw");
  // Index 15 of the 20 characters is 's', which leaves the last five.
  v.AssignString(std::string_view(v.Text()).substr(15));
  EXPECT_EQ(v, Variant("stuvw"));
}

}  // namespace
}  // namespace dorvik
