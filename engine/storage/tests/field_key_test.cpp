#include "engine/storage/formats/field_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/collation.h"
#include "engine/base/numbers.h"
#include "engine/storage/tests/data_file_fixture.h"

namespace dorvik::marl {
namespace {

using namespace data_format;

// The value bytes of one field as a record stores them.
std::vector<uint8_t> Value(uint8_t type, double number, const std::string& text = "") {
  std::vector<uint8_t> v(34, 0);
  switch (type) {
    case field_type::kString:
      std::memcpy(v.data(), text.data(), text.size());
      break;
    case field_type::kInteger:
      PutI32(v.data(), static_cast<int32_t>(number));
      break;
    case field_type::kSmallInt:
      PutU16(v.data(), static_cast<uint16_t>(static_cast<int16_t>(number)));
      break;
    case field_type::kWord:
      PutU16(v.data(), static_cast<uint16_t>(number));
      break;
    case field_type::kFloat:
      PutF64(v.data(), number);
      break;
    case field_type::kLargeInt:
      PutI64(v.data(), static_cast<int64_t>(number));
      break;
    case field_type::kBcd: {
      TBcd bcd;
      CurrencyToBcd(4, Currency::FromDouble(number), bcd);
      std::memcpy(v.data(), &bcd, sizeof bcd);
      break;
    }
  }
  return v;
}

std::vector<uint8_t> Key(uint8_t type, const std::vector<uint8_t>& value, bool descending,
                         bool case_insensitive = false, uint8_t length = 10,
                         uint16_t language_id = 0) {
  TFieldDesc desc =
      testing::MakeFields({{"F", type, type == field_type::kString ? length : uint8_t{0}}})[0];
  std::vector<uint8_t> key(1 + GetKeyDataSize(desc), 0);
  key[0] = 1;
  BuildFieldKeyImage(desc, value.data(), key.data(), case_insensitive, descending, language_id, 0);
  return key;
}

TEST(FieldKeyTest, KeysOrderAsTheirValues) {
  struct Case {
    const char* what;
    uint8_t type;
    std::vector<uint8_t> low, high;
  };
  const Case cases[] = {
      {"integer sign", field_type::kInteger, Value(field_type::kInteger, -5),
       Value(field_type::kInteger, 3)},
      {"small integer", field_type::kSmallInt, Value(field_type::kSmallInt, -300),
       Value(field_type::kSmallInt, -2)},
      {"word", field_type::kWord, Value(field_type::kWord, 255), Value(field_type::kWord, 256)},
      {"float", field_type::kFloat, Value(field_type::kFloat, -1.5),
       Value(field_type::kFloat, 0.25)},
      {"large integer", field_type::kLargeInt, Value(field_type::kLargeInt, -1e12),
       Value(field_type::kLargeInt, 7)},
      {"BCD decimals", field_type::kBcd, Value(field_type::kBcd, 1.25),
       Value(field_type::kBcd, 1.3)},
      {"BCD sign", field_type::kBcd, Value(field_type::kBcd, -2.5), Value(field_type::kBcd, 0.01)},
      {"string prefix", field_type::kString, Value(field_type::kString, 0, "ab"),
       Value(field_type::kString, 0, "abc")},
  };
  for (const Case& c : cases) {
    EXPECT_LT(Key(c.type, c.low, false), Key(c.type, c.high, false)) << c.what;
    EXPECT_GT(Key(c.type, c.low, true), Key(c.type, c.high, true)) << c.what;
  }
}

TEST(FieldKeyTest, DescendingStringKeepsItsLastByteAndCaseInsensitiveUpperCases) {
  const std::vector<uint8_t> key =
      Key(field_type::kString, Value(field_type::kString, 0, "ab"), true, false, 3);
  EXPECT_EQ(key, (std::vector<uint8_t>{0xFE, 0x9E, 0x9D, 0xFF, 0x00}));
  EXPECT_EQ(Key(field_type::kString, Value(field_type::kString, 0, "MiXed"), false, true),
            Key(field_type::kString, Value(field_type::kString, 0, "MIXED"), false, false));
  // An upper case longer than the field is cut before the character that does not fit whole:
  // U+0149 upper-cases to U+02BC U+004E, three bytes from two.
  const uint16_t english = MakeLangId(0x09, 0x01);
  EXPECT_EQ(Key(field_type::kString, Value(field_type::kString, 0, "\xC5\x89\xC5\x89"), false, true,
                4, english),
            Key(field_type::kString, Value(field_type::kString, 0, "\xCA\xBCN"), false, false, 4));
}

// Without a language a case-insensitive key holds the US English upper case of the text, for
// texts of ASCII only (taken byte by byte) and for texts with Latin-1 letters alike: empty,
// every ASCII byte, the letters next to the lower-case range, a text filling the field, one
// running past it, and Latin-1 letters alone, after ASCII and before it.
TEST(FieldKeyTest, CaseInsensitiveKeyWithoutLanguageHoldsTheUpperCase) {
  std::string all_ascii;
  for (int c = 1; c < 0x80; ++c) all_ascii.push_back(static_cast<char>(c));
  const auto bytes = [](const std::string& text) {
    std::vector<uint8_t> value(256, 0);
    std::memcpy(value.data(), text.data(), text.size());
    return value;
  };
  struct Case {
    std::string text;
    uint8_t length;
  };
  const std::vector<Case> cases = {
      {"", 10},
      {"ab", 10},
      {"MiXed Case 42!", 20},
      {"`az{@AZ[", 10},
      {"\x01\x1f ~\x7f", 10},
      {"abcdefghij", 10},
      {"abcdefghijkl", 10},
      {"\xC3\xA9t\xC3\xA9", 10},
      {"caf\xC3\xA9", 10},
      {"\xC3\xBF"
       "abc",
       10},
      {all_ascii, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string upper = LocaleUpperCase(0, 0, c.text.substr(0, c.length));
    EXPECT_EQ(Key(field_type::kString, bytes(c.text), false, true, c.length),
              Key(field_type::kString, bytes(upper), false, false, c.length));
  }
}

}  // namespace
}  // namespace dorvik::marl
