/*
 * Checks in-place conversion of field values between the expression types, the sizes of stored
 * values, and the passage between SQL literals, local texts and binary values. In the conversion
 * tables the source bytes go into a token, the call rewrites them there, and the token is then
 * relabelled with the target type and shown as text. Failing cases check the bytes left behind as
 * well as the result. Tests that alter the shared format settings hold a LocalFormats object for
 * their duration.
 */
#include "engine/expr/value_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/expr/tests/expr_fixture.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace dorvik::marl {
namespace {

using testing::DayNumber;
using testing::StampValue;

// A scratch buffer of the full size the converters read and rewrite. It starts zero-filled, so
// PutText copies no terminator: the bytes after the text already end it. Texts must therefore be
// shorter than the buffer.
struct Buffer {
  uint8_t bytes[kConvertBufferSize] = {};
  template <typename T>
  void Put(T value) {
    std::memcpy(bytes, &value, sizeof(T));
  }
  void PutText(const std::string& text) { std::memcpy(bytes, text.data(), text.size()); }
  template <typename T>
  T Get() const {
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes)); }
};

// The local formats a test sets, restored afterwards.
class LocalFormats {
 public:
  LocalFormats() : saved_(DefaultFormatSettings()) {}
  // Runs on each way out of a test, including the early return of a failed ASSERT, so changed
  // separators do not leak into later tests.
  ~LocalFormats() { DefaultFormatSettings() = saved_; }

 private:
  FormatSettings saved_;
};

TEST(ConvertFieldValueTest, TextToNumbersDatesAndBooleans) {
  struct Case {
    std::string text;
    uint8_t type;
    int decimals;
    bool ok;
    std::string expected;  // shown with the test fixture's value form
  };
  // Integer limits are tried on both sides: 65535 fits a word, while 2147483648 is one past the
  // largest integer. A failed date or timestamp shows 1899-12-30, the TDateTime zero. The time
  // 17:30:15 is 63015 seconds, so it is stored as 63015000 milliseconds.
  const std::vector<Case> cases = {
      {"12", kExpTypeSmallInt, 0, true, "small:12"},
      {"-32768", kExpTypeSmallInt, 0, true, "small:-32768"},
      // Out of range fails instead of wrapping (70000 would have been 4464).
      {"70000", kExpTypeSmallInt, 0, false, "small:0"},
      {"-1", kExpTypeWord, 0, false, "word:0"},
      {"65535", kExpTypeWord, 0, true, "word:65535"},
      {"2147483648", kExpTypeInteger, 0, false, "int:0"},
      {"-2147483648", kExpTypeInteger, 0, true, "int:-2147483648"},
      {"9000000000", kExpTypeLargeInt, 0, true, "large:9000000000"},
      {"12abc", kExpTypeInteger, 0, false, "int:0"},
      {"2.5", kExpTypeFloat, 0, true, "float:2.5"},
      {"2,5", kExpTypeFloat, 0, false, "float:0"},
      {"10.25", kExpTypeBcd, 2, true, "bcd:10.25/2"},
      {"true", kExpTypeBoolean, 0, true, "bool:1"},
      {"yes", kExpTypeBoolean, 0, false, "bool:0"},
      {"2004-03-07", kExpTypeDate, 0, true, "date:2004-03-07"},
      {"abc", kExpTypeDate, 0, false, "date:1899-12-30"},
      {"17:30:15", kExpTypeTime, 0, true, "time:63015000"},
      {"25:00", kExpTypeTime, 0, false, "time:0"},
      {"2004-03-07 17:30:15", kExpTypeTimestamp, 0, true, "stamp:2004-03-07 17:30:15"},
      {"x", kExpTypeTimestamp, 0, false, "stamp:1899-12-30 00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " as type " + std::to_string(c.type));
    TExpToken token;
    token.SetDataString(c.text);
    // The source size counts the terminator, so "12" is passed with size 3. BCD is the one target
    // here that needs 34 bytes.
    EXPECT_EQ(ConvertFieldValue(kExpTypeString, static_cast<int>(c.text.size()) + 1, 0, c.type,
                                c.type == kExpTypeBcd ? 34 : 8, c.decimals, token.Data().data()),
              c.ok);
    // The conversion changes the bytes alone; the token must be given the target type and size
    // before ShowValue can read them as such.
    token.SetDataType(c.type);
    token.SetDataSizeOnly(c.type == kExpTypeBcd ? 34 : 8);
    EXPECT_EQ(testing::ShowValue(token), c.expected);
  }
}

TEST(ConvertFieldValueTest, BcdTextUsesThePointWhateverTheLocalSeparator) {
  LocalFormats restore;
  // The separators are set the opposite way round from SQL. A reader that followed them would take
  // the point in "1234.5" as a thousand separator.
  DefaultFormatSettings().DecimalSeparator = ',';
  DefaultFormatSettings().ThousandSeparator = '.';
  Buffer buffer;
  buffer.PutText("1234.5");
  ASSERT_TRUE(ConvertFieldValue(kExpTypeString, 7, 0, kExpTypeBcd, 34, 2, buffer.bytes));
  // Currency is held as the value times 10,000, so 1234.5 has the raw value 12345000.
  EXPECT_EQ(BcdValueToCurrency(buffer.bytes).Raw(), 12345000);
}

TEST(ConvertFieldValueTest, NumbersBetweenTypes) {
  struct Case {
    const char* name;
    uint8_t from;
    std::vector<uint8_t> value;
    uint8_t to;
    bool ok;
    std::string expected;
  };
  auto bytes = [](const testing::FakeValue& v) { return *v; };
  // Reals and BCD lose their fraction toward zero: -2.7 gives -2, and raw -29900, which is -2.99,
  // also gives -2. Values outside the target's range fail and leave zero instead of wrapping. The
  // bytes case expects the integer's memory order, lowest byte first, so 0x04030201 shows as
  // 01020304. Timestamp texts drop the seconds when they are zero.
  const std::vector<Case> cases = {
      {"float truncates toward zero", kExpTypeFloat, bytes(testing::F64(-2.7)), kExpTypeInteger,
       true, "int:-2"},
      {"float beyond integer", kExpTypeFloat, bytes(testing::F64(3e9)), kExpTypeInteger, false,
       "int:0"},
      {"float NaN", kExpTypeFloat, bytes(testing::F64(std::nan(""))), kExpTypeLargeInt, false,
       "large:0"},
      {"integer to smallint in range", kExpTypeInteger, bytes(testing::I32(-5)), kExpTypeSmallInt,
       true, "small:-5"},
      {"integer to smallint beyond", kExpTypeInteger, bytes(testing::I32(70000)), kExpTypeSmallInt,
       false, "small:0"},
      {"largeint to integer beyond", kExpTypeLargeInt, bytes(testing::I64(1LL << 40)),
       kExpTypeInteger, false, "int:0"},
      {"smallint sign-extends", kExpTypeSmallInt, bytes(testing::I16(-3)), kExpTypeLargeInt, true,
       "large:-3"},
      {"word zero-extends", kExpTypeWord, bytes(testing::U16(65535)), kExpTypeInteger, true,
       "int:65535"},
      {"negative smallint to word", kExpTypeSmallInt, bytes(testing::I16(-1)), kExpTypeWord, false,
       "word:0"},
      {"smallint to boolean", kExpTypeSmallInt, bytes(testing::I16(5)), kExpTypeBoolean, true,
       "bool:1"},
      {"integer to boolean has no rule", kExpTypeInteger, bytes(testing::I32(5)), kExpTypeBoolean,
       false, "bool:0"},
      {"integer to BCD", kExpTypeInteger, bytes(testing::I32(7)), kExpTypeBcd, true, "bcd:7/2"},
      {"BCD to integer truncates", kExpTypeBcd, bytes(testing::Bcd(-29900, 2)), kExpTypeInteger,
       true, "int:-2"},
      {"BCD to float", kExpTypeBcd, bytes(testing::Bcd(102500, 2)), kExpTypeFloat, true,
       "float:10.25"},
      {"float to BCD beyond currency", kExpTypeFloat, bytes(testing::F64(1e300)), kExpTypeBcd,
       false, "bcd:0/2"},
      {"boolean to BCD", kExpTypeBoolean, bytes(testing::Bool(true)), kExpTypeBcd, true, "bcd:1/2"},
      {"integer to string", kExpTypeInteger, bytes(testing::I32(-42)), kExpTypeString, true,
       "str:'-42'"},
      {"float to string", kExpTypeFloat, bytes(testing::F64(2.5)), kExpTypeString, true,
       "str:'2.5'"},
      {"boolean to string", kExpTypeBoolean, bytes(testing::Bool(false)), kExpTypeString, true,
       "str:'False'"},
      {"date to timestamp", kExpTypeDate, bytes(testing::Date(2004, 3, 7)), kExpTypeTimestamp, true,
       "stamp:2004-03-07 00:00"},
      {"date to string", kExpTypeDate, bytes(testing::Date(2004, 3, 7)), kExpTypeString, true,
       "str:'2004-03-07'"},
      {"time to timestamp", kExpTypeTime, bytes(testing::Time(9, 5, 0)), kExpTypeTimestamp, true,
       "stamp:1899-12-30 09:05"},
      {"time to string", kExpTypeTime, bytes(testing::Time(17, 30, 15)), kExpTypeString, true,
       "str:'17:30:15'"},
      {"timestamp to string", kExpTypeTimestamp, bytes(testing::Stamp(2004, 3, 7, 17, 30, 15)),
       kExpTypeString, true, "str:'2004-03-07 17:30:15'"},
      {"timestamp without seconds", kExpTypeTimestamp, bytes(testing::Stamp(2004, 3, 7, 9, 5, 0)),
       kExpTypeString, true, "str:'2004-03-07 09:05'"},
      {"timestamp to date", kExpTypeTimestamp, bytes(testing::Stamp(2004, 3, 7, 17, 30, 15)),
       kExpTypeDate, true, "date:2004-03-07"},
      {"timestamp to time", kExpTypeTimestamp, bytes(testing::Stamp(2004, 3, 7, 17, 30, 15)),
       kExpTypeTime, true, "time:63015000"},
      {"date to integer has no rule", kExpTypeDate, bytes(testing::Date(2004, 3, 7)),
       kExpTypeInteger, false, "int:0"},
      {"integer to bytes", kExpTypeInteger, bytes(testing::I32(0x04030201)), kExpTypeBytes, true,
       "bytes:01020304"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TExpToken token;
    std::memcpy(token.Data().data(), c.value.data(), c.value.size());
    // The size matters to bytes targets, which are cut to it; the other rules reached here write
    // their type's own width or a whole text. It is also the size ShowValue gets below.
    int target_size = c.to == kExpTypeBytes ? 4 : c.to == kExpTypeBcd ? 34 : 30;
    EXPECT_EQ(ConvertFieldValue(c.from, static_cast<int>(c.value.size()), 0, c.to, target_size, 2,
                                token.Data().data()),
              c.ok);
    token.SetDataType(c.to);
    token.SetDataSizeOnly(target_size);
    EXPECT_EQ(testing::ShowValue(token), c.expected);
  }
}

TEST(ConvertFieldValueTest, SameTypeCutsTextsAndBytesOnly) {
  Buffer text;
  text.PutText("abcdefghijklmnopqrst");
  // The 20 letters are passed as size 21 with their terminator, and the smaller size 6 wins: six
  // letters stay and the next byte is zero.
  EXPECT_TRUE(ConvertFieldValue(kExpTypeString, 21, 0, kExpTypeString, 6, 0, text.bytes));
  EXPECT_EQ(text.Text(), "abcdef");
  EXPECT_EQ(text.bytes[6], 0);

  // A cut never splits a character.
  Buffer accented;
  // In UTF-8 the last letter takes two bytes, so the text has six. A plain cut at five would keep
  // half of it; the whole letter goes instead.
  accented.PutText("abcdé");
  EXPECT_TRUE(ConvertFieldValue(kExpTypeString, 7, 0, kExpTypeString, 5, 0, accented.bytes));
  EXPECT_EQ(accented.Text(), "abcd");

  Buffer raw;
  raw.PutText("123456");
  EXPECT_TRUE(ConvertFieldValue(kExpTypeBytes, 6, 0, kExpTypeBytes, 3, 0, raw.bytes));
  EXPECT_EQ(raw.Text(), "123");

  Buffer bcd;
  // Raw 12345 is 1.2345. Between two BCD fields the value is left as it is, so all four decimals
  // survive a target that declares two.
  CurrencyToBcdValue(4, Currency::FromRaw(12345), bcd.bytes);
  EXPECT_TRUE(ConvertFieldValue(kExpTypeBcd, 34, 4, kExpTypeBcd, 34, 2, bcd.bytes));
  EXPECT_EQ(BcdValueToCurrency(bcd.bytes).Raw(), 12345);

  Buffer blob;
  blob.PutText("memo");
  EXPECT_TRUE(ConvertFieldValue(kExpTypeBlob, 5, 0, kExpTypeString, 10, 0, blob.bytes));
  EXPECT_EQ(blob.Text(), "memo");
}

TEST(FieldValueSizeTest, SizesFromTypeAndDeclaredLength) {
  struct Case {
    uint8_t type;
    int32_t length;
    int32_t size;
  };
  // A string needs one byte more than its declared length for the terminator, bytes need exactly
  // their length, and fixed-width types ignore the length.
  for (const Case& c :
       {Case{kExpTypeString, 30, 31}, Case{kExpTypeBytes, 16, 16}, Case{kExpTypeVarBytes, 250, 250},
        Case{kExpTypeBlob, 0, 0}, Case{kExpTypeInteger, 0, 4}, Case{kExpTypeSmallInt, 0, 2},
        Case{kExpTypeTimestamp, 0, 8}, Case{kExpTypeBcd, 0, 34}}) {
    EXPECT_EQ(FieldValueSize(c.type, c.length), c.size) << "type " << int{c.type};
  }
}

TEST(SqlTextToValueTest, ConvertsDateTimeTextsAndLeavesOthers) {
  Buffer date;
  date.PutText("2004-03-07");
  EXPECT_TRUE(SqlTextToValue(date.bytes, kExpTypeDate));
  EXPECT_EQ(date.Get<int32_t>(), DayNumber(2004, 3, 7));

  Buffer stamp;
  stamp.PutText("2004-03-07 10:00");
  EXPECT_TRUE(SqlTextToValue(stamp.bytes, kExpTypeTimestamp));
  EXPECT_EQ(stamp.Get<double>(), StampValue(2004, 3, 7, 10, 0, 0));

  Buffer bad;
  bad.PutText("07/03/2004");
  // A date in another order is refused, and the buffer then holds the zero date instead of the old
  // text.
  EXPECT_FALSE(SqlTextToValue(bad.bytes, kExpTypeDate));
  EXPECT_EQ(bad.Get<int32_t>(), kZeroDateDay);

  Buffer other;
  other.PutText("text");
  EXPECT_TRUE(SqlTextToValue(other.bytes, kExpTypeString));
  EXPECT_EQ(other.Text(), "text");
}

TEST(IsValidSqlValueTest, LiteralsOfEachType) {
  struct Case {
    const char* text;
    uint8_t type;
    bool valid;
  };
  // Empty text is valid for the numeric and date types too. A timestamp takes a date or a time
  // alone and the matching keywords, while a date refuses CURRENT_TIME. 2004-02-30 has the right
  // form but is no calendar day, so it fails.
  const std::vector<Case> cases = {
      {"", kExpTypeInteger, true},
      {"", kExpTypeDate, true},
      {"", kExpTypeBcd, true},
      {"anything", kExpTypeString, true},
      {"anything", kExpTypeBytes, true},
      {"current_time", kExpTypeTimestamp, true},
      {"CURRENT_DATE", kExpTypeTimestamp, true},
      {"Current_Date", kExpTypeDate, true},
      {"CURRENT_TIME", kExpTypeDate, false},
      {"2004-03-07", kExpTypeTimestamp, true},
      {"10:30", kExpTypeTimestamp, true},
      {"2004-02-30", kExpTypeDate, false},
      {"32767", kExpTypeSmallInt, true},
      {"32768", kExpTypeSmallInt, false},
      {"-1", kExpTypeWord, false},
      {"65535", kExpTypeWord, true},
      {"2147483648", kExpTypeInteger, false},
      {"9223372036854775807", kExpTypeLargeInt, true},
      {"1.5", kExpTypeFloat, true},
      {"1,5", kExpTypeFloat, false},
      {"12.3456", kExpTypeBcd, true},
      {"FALSE", kExpTypeBoolean, true},
      {"no", kExpTypeBoolean, false},
      {"x", kExpTypeBlob, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.type));
    EXPECT_EQ(IsValidSqlValue(c.text, c.type), c.valid);
  }
}

TEST(LocalTextToSqlValueTest, RewritesLocalTextsAsSqlLiterals) {
  LocalFormats restore;
  DefaultFormatSettings().ShortDateFormat = "d/m/yyyy";
  DefaultFormatSettings().DateSeparator = '/';
  DefaultFormatSettings().DecimalSeparator = ',';
  struct Case {
    const char* text;
    uint8_t type;
    const char* expected;
  };
  // With day before month, 7/3/2004 is the 7th of March. As a timestamp it gains a midnight time,
  // because the date-and-time reader accepts it first. Text that is no date comes back unchanged,
  // with no error.
  const std::vector<Case> cases = {
      {"now", kExpTypeTimestamp, "CURRENT_TIMESTAMP"},
      {"Date", kExpTypeTimestamp, "CURRENT_DATE"},
      {"time", kExpTypeTime, "CURRENT_TIME"},
      {"DATE", kExpTypeDate, "CURRENT_DATE"},
      {"7/3/2004", kExpTypeDate, "2004-03-07"},
      {"7/3/2004", kExpTypeTimestamp, "2004-03-07 00:00"},
      {"not a date", kExpTypeDate, "not a date"},
      {"2,5", kExpTypeFloat, "2.5"},
      {"12,34", kExpTypeBcd, "12.34"},
      {"abc", kExpTypeString, "abc"},
      {"", kExpTypeFloat, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LocalTextToSqlValue(c.text, c.type), c.expected);
  }
  // Numbers behave differently from dates: unreadable text raises to the caller instead of being
  // handed back.
  EXPECT_THROW(LocalTextToSqlValue("2.5x", kExpTypeFloat), EConvertError);
}

}  // namespace
}  // namespace dorvik::marl
