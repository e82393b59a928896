/*
 * Checks how SQL text is turned into markers plus a parameter list, and how a parameter's type,
 * bound flag and value change together. The tests run from parsing, through setting and looking up
 * values and copying them between lists, to the native bytes a parameter hands out. Each test
 * builds its own lists, so none depends on another.
 */
#include "platform/db/params.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/db/db_consts.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

// Each statement is parsed twice: once filling the list, once rewriting the text alone.
TEST(ParamsTest, ParseSqlTurnsNamesIntoMarkers) {
  struct Case {
    const char* sql;
    const char* text;
    std::vector<std::string> names;
  };
  // The rows fix the edge cases: quoted text is copied unchanged, even with a doubled quote
  // inside; "::" becomes one plain colon; a quoted name may hold a blank; a repeated name gives
  // one parameter per marker; and a colon with no name after it, as in ":=" or at the end, stays.
  const Case cases[] = {
      {"Select * from ToDo where SendTo = :sUsername",
       "Select * from ToDo where SendTo = ?",
       {"sUsername"}},
      {"Select * from ToDo Where Alarm = TRUE  AND SendTo = :SendTo AND DateEntered = "
       ":DateEntered AND (AlarmDateTime >= :CurrentDateTime AND AlarmDateTime <= :BeforeTime)",
       "Select * from ToDo Where Alarm = TRUE  AND SendTo = ? AND DateEntered = ? AND "
       "(AlarmDateTime >= ? AND AlarmDateTime <= ?)",
       {"SendTo", "DateEntered", "CurrentDateTime", "BeforeTime"}},
      {"select * from t where a=:p1,:p2;", "select * from t where a=?,?;", {"p1", "p2"}},
      {"where a = :x+1", "where a = ?+1", {"x"}},
      {"where t = '12:30' and n = \"a:b\" and c = :c",
       "where t = '12:30' and n = \"a:b\" and c = ?",
       {"c"}},
      {"where s = 'it''s :no' and d = :d", "where s = 'it''s :no' and d = ?", {"d"}},
      {"select a::b from t", "select a:b from t", {}},
      {"where x = :\"Order No\" and y = :y", "where x = ? and y = ?", {"Order No", "y"}},
      {"where a = :p or b = :p", "where a = ? or b = ?", {"p", "p"}},
      {"a := b", "a := b", {}},
      {"ends with :", "ends with :", {}},
  };
  for (const Case& c : cases) {
    TParams params;
    EXPECT_EQ(params.ParseSQL(c.sql, true), c.text) << c.sql;
    ASSERT_EQ(params.Count(), static_cast<int>(c.names.size())) << c.sql;
    for (int i = 0; i < params.Count(); ++i) {
      EXPECT_EQ(params[i].Name(), c.names[static_cast<std::size_t>(i)]);
      EXPECT_EQ(params[i].ParamType(), ptInput);
      EXPECT_EQ(params[i].DataType(), ftUnknown);
    }
    // With false the text must come out the same while the list stays empty.
    TParams untouched;
    EXPECT_EQ(untouched.ParseSQL(c.sql, false), c.text);
    EXPECT_EQ(untouched.Count(), 0);
  }
}

TEST(ParamsTest, TypedSettersSetTypeAndBound) {
  TParams params;
  // Created without a type, the parameter is unbound and null; each typed setter then replaces the
  // type as well as the value.
  TParam& p = params.CreateParam(ftUnknown, "sDate", ptInput);
  EXPECT_FALSE(p.Bound());
  EXPECT_TRUE(p.IsNull());
  p.SetAsDate(EncodeDate(2005, 1, 2));
  EXPECT_EQ(p.DataType(), ftDate);
  EXPECT_TRUE(p.Bound());
  EXPECT_DOUBLE_EQ(p.AsDateTime(), EncodeDate(2005, 1, 2));
  p.SetAsString("Smith");
  EXPECT_EQ(p.DataType(), ftString);
  EXPECT_EQ(p.AsString(), "Smith");
  TParam& q = params.CreateParam(ftUnknown, "n", ptInput);
  q.SetValue(Variant(5));
  EXPECT_EQ(q.DataType(), ftInteger);
  // Clear drops the value but keeps the type that SetValue took from the variant.
  q.Clear();
  EXPECT_TRUE(q.IsNull());
  EXPECT_EQ(q.DataType(), ftInteger);
}

TEST(ParamsTest, LookUpByNameAndCopyValuesBetweenSameNamedParams) {
  TParams old_params;
  old_params.ParseSQL("where a = :sAccountNo and b = :Gone", true);
  // Lookup ignores case, while the name keeps the spelling of the SQL text, as checked further
  // down.
  old_params.ParamByName("saccountno").SetAsString("ACC1");
  old_params.ParamByName("Gone").SetAsInteger(3);

  TParams fresh;
  fresh.ParseSQL("where a = :sAccountNo and c = :New", true);
  // Values go across by name: sAccountNo gets ACC1 with its type, New has no partner and stays
  // null, and Gone is not added.
  fresh.AssignValues(old_params);
  EXPECT_EQ(fresh.ParamByName("sAccountNo").AsString(), "ACC1");
  EXPECT_EQ(fresh.ParamByName("sAccountNo").DataType(), ftString);
  EXPECT_EQ(fresh.ParamByName("sAccountNo").Name(), "sAccountNo");
  EXPECT_TRUE(fresh.ParamByName("New").IsNull());
  // FindParam reports a missing name with null, ParamByName by raising.
  EXPECT_EQ(fresh.FindParam("Gone"), nullptr);
  try {
    fresh.ParamByName("Gone");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Parameter 'Gone' not found");
  }

  TParams copy(fresh);
  EXPECT_TRUE(copy.IsEqual(fresh));
  // Changing the copy must not reach the original, so the two lists now differ.
  copy[0].SetAsString("ACC2");
  EXPECT_FALSE(copy.IsEqual(fresh));
}

TEST(ParamsTest, NativeDataOfValues) {
  TParams params;
  TParam& text = params.CreateParam(ftString, "s", ptInput);
  text.SetAsString("abc");
  // Three characters plus the closing zero.
  ASSERT_EQ(text.GetDataSize(), 4);
  char buffer[8] = {};
  text.GetData(buffer);
  EXPECT_STREQ(buffer, "abc");

  TParam& date = params.CreateParam(ftDate, "d", ptInput);
  date.SetAsDate(EncodeDate(1899, 12, 30));
  ASSERT_EQ(date.GetDataSize(), 4);
  std::int32_t day = 0;
  date.GetData(&day);
  // Native dates count days with 1 January of year 1 as day 1, which puts 30 December 1899 at
  // 693594.
  EXPECT_EQ(day, 693594);

  TParam& stamp = params.CreateParam(ftDateTime, "t", ptInput);
  stamp.SetAsDateTime(EncodeDateTime(1, 1, 1, 12, 0, 0, 0));
  double msecs = 0;
  stamp.GetData(&msecs);
  // Same day count in milliseconds: day 1 is 86400000 and noon adds 43200000, so 129600000 in all.
  EXPECT_DOUBLE_EQ(msecs, 86400000.0 + 43200000.0);

  TParam& unknown = params.CreateParam(ftUnknown, "u", ptInput);
  try {
    // With neither type nor value there is no native size to give.
    unknown.GetDataSize();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "No value for parameter 'u'");
  }
}

// A text set over any earlier value leaves the parameter as a fresh one given that text.
TEST(ParamsTest, TextSetOverAnEarlierValueIsThatTextAlone) {
  const std::string long_text = "a text longer than any kept in place, forty+";
  TParams params;
  TParam& p = params.CreateParam(ftUnknown, "p", ptInput);
  // Compares with a new parameter given the same text, so anything left over from the earlier
  // value that equality covers would show up.
  const auto expect_text = [&p](const std::string& text) {
    TParam fresh("p", ftUnknown, ptInput);
    fresh.SetAsString(text);
    EXPECT_TRUE(p == fresh);
    EXPECT_EQ(p.DataType(), ftString);
    EXPECT_TRUE(p.Bound());
    EXPECT_EQ(p.AsString(), text);
    EXPECT_EQ(p.GetDataSize(), static_cast<int>(text.size()) + 1);
  };
  p.SetAsString(long_text);
  expect_text(long_text);
  p.SetAsString("short");
  expect_text("short");
  p.SetAsInteger(41);
  p.SetAsString("");
  expect_text("");
  // Empty text is a value, not null.
  EXPECT_FALSE(p.IsNull());
  p.SetAsBlob({1, 2, 3});
  p.SetAsString(long_text);
  expect_text(long_text);
  // The argument points into the parameter's own text, so the setter must not destroy it before
  // reading; four characters from index 2 of "a text longer..." are "text".
  p.SetAsString(std::string_view(p.Value().Text()).substr(2, 4));
  expect_text("text");
  // Setting a text binds the parameter again, as expect_text checks.
  p.SetBound(false);
  p.SetAsString("42");
  expect_text("42");
  EXPECT_EQ(p.AsInteger(), 42);
}

}  // namespace
}  // namespace dorvik
