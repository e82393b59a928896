/*
 * Exercises the field, field definition, index definition and field type code with googletest,
 * using an in-memory dataset in place of a real table. The FieldTest cases share a fixture that
 * opens a dataset with one column per kind and appends a record, so values written through a field
 * land in that record and are read back through its typed accessors. The FieldDefsTest and
 * IndexDefsTest cases mostly build definition lists directly and check name matching, numbering
 * and change tracking. Expected error texts are compared word for word, so rewording a message in
 * the library means changing it here too.
 */
#include "platform/db/field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "platform/db/db_format_internal.h"
#include "platform/db/field_defs.h"
#include "platform/db/index_defs.h"
#include "platform/db/testing/memory_dataset.h"
#include "platform/rtl/date_time.h"

namespace dorvik {
namespace {

using testing::Column;
using testing::TMemoryDataSet;

// The order of the columns is part of the tests: field numbers count up from 1 along it, "I" must
// have index 3, "S" must be first and "BL" must be index 17. The third value is the Size, given
// here just for the string, byte and BCD kinds. A column added in the middle shifts those
// expectations.
std::vector<Column> AllKinds() {
  return {{"S", ftString, 5}, {"F", ftFixedChar, 4}, {"SI", ftSmallint}, {"I", ftInteger},
          {"W", ftWord},      {"L", ftLargeint},     {"A", ftAutoInc},   {"B", ftBoolean},
          {"FL", ftFloat},    {"C", ftCurrency},     {"BCD", ftBCD, 4},  {"D", ftDate},
          {"T", ftTime},      {"DT", ftDateTime},    {"BY", ftBytes, 3}, {"VB", ftVarBytes, 4},
          {"M", ftMemo},      {"BL", ftBlob}};
}

// googletest builds a new fixture object for each test, so a value, handler or dataset name set in
// one test can't reach the next.
class FieldTest : public ::testing::Test {
 protected:
  // Append follows Open so that the tests start on a new record whose fields are null and can be
  // written at once.
  void SetUp() override {
    ds_.Open();
    ds_.Append();
  }
  TMemoryDataSet ds_{AllKinds()};
};

TEST_F(FieldTest, DefaultFieldsTakeTheirKindFromTheDefinitions) {
  struct Case {
    const char* name;
    TFieldType type;
    int data_size;
  };
  // Listed in the same order as AllKinds, because the loop checks field numbers by counting.
  // DataSize is the width in the record, not the declared Size: the two character kinds take one
  // byte more (5 gives 6, 4 gives 5), ftVarBytes takes two more (4 gives 6), ftBytes takes exactly
  // its Size, and memo and blob fields report 0.
  const Case cases[] = {{"S", ftString, 6},    {"F", ftFixedChar, 5}, {"SI", ftSmallint, 2},
                        {"I", ftInteger, 4},   {"W", ftWord, 2},      {"L", ftLargeint, 8},
                        {"A", ftAutoInc, 4},   {"B", ftBoolean, 2},   {"FL", ftFloat, 8},
                        {"C", ftCurrency, 8},  {"BCD", ftBCD, 8},     {"D", ftDate, 4},
                        {"T", ftTime, 4},      {"DT", ftDateTime, 8}, {"BY", ftBytes, 3},
                        {"VB", ftVarBytes, 6}, {"M", ftMemo, 0},      {"BL", ftBlob, 0}};
  ASSERT_EQ(ds_.FieldCount(), 18);
  int number = 1;
  for (const Case& c : cases) {
    TField& f = ds_.FieldByName(c.name);
    EXPECT_EQ(f.DataType(), c.type) << c.name;
    EXPECT_EQ(f.DataSize(), c.data_size) << c.name;
    // The increment inside the macro is sound because googletest evaluates the arguments of
    // EXPECT_EQ exactly once.
    EXPECT_EQ(f.FieldNo(), number++) << c.name;
    EXPECT_EQ(f.FieldKind(), fkData);
    EXPECT_TRUE(f.IsNull()) << c.name;
  }
  // Fixed and variable strings share the class TStringField, so the FixedChar flag, not the class,
  // tells "F" from "S".
  EXPECT_NE(dynamic_cast<TMemoField*>(&ds_.FieldByName("M")), nullptr);
  EXPECT_NE(dynamic_cast<TStringField*>(&ds_.FieldByName("F")), nullptr);
  EXPECT_TRUE(static_cast<TStringField&>(ds_.FieldByName("F")).FixedChar());
}

TEST_F(FieldTest, ValuesRoundTripThroughEachKind) {
  struct Case {
    const char* name;
    const char* text_in;
    const char* text_out;
  };
  // The rows run one after another on the same record. "B" appears twice and the later row wins,
  // which is why AsBoolean is expected to be false further down. The BCD column has a Size of 4,
  // so 1.23456 is rounded to four decimals and reads 1.2346. The integer rows sit at a limit of
  // their type, and the ftLargeint value needs more than 32 bits.
  const Case cases[] = {
      {"S", "abc", "abc"},
      {"F", "ab", "ab"},
      {"SI", "-32768", "-32768"},
      {"I", "2147483647", "2147483647"},
      {"W", "65535", "65535"},
      {"L", "-9000000000", "-9000000000"},
      {"B", "t", "True"},
      {"B", "FALSE", "False"},
      {"FL", "38354.75", "38354.75"},
      {"C", "12.5", "12.5"},
      {"BCD", "1.23456", "1.2346"},
      {"D", "1/2/2005", "1/2/2005"},
      {"T", "6:30:15 PM", "6:30:15 PM"},
      {"DT", "1/2/2005 6:00:00 PM", "1/2/2005 6:00:00 PM"},
      {"BY", "xyz", "xyz"},
      {"VB", "ab", "ab"},
      {"M", "long text", "long text"},
  };
  for (const Case& c : cases) {
    TField& f = ds_.FieldByName(c.name);
    f.SetAsString(c.text_in);
    EXPECT_FALSE(f.IsNull()) << c.name;
    EXPECT_EQ(f.AsString(), c.text_out) << c.name;
  }
  EXPECT_EQ(ds_.FieldByName("I").AsInteger(), 2147483647);
  EXPECT_DOUBLE_EQ(ds_.FieldByName("FL").AsFloat(), 38354.75);
  // Raw currency units are ten-thousandths, so the rounded 1.2346 is 12346.
  EXPECT_EQ(ds_.FieldByName("BCD").AsCurrency(), Currency::FromRaw(12346));
  EXPECT_DOUBLE_EQ(ds_.FieldByName("D").AsDateTime(), EncodeDate(2005, 1, 2));
  EXPECT_DOUBLE_EQ(ds_.FieldByName("DT").AsDateTime(), EncodeDateTime(2005, 1, 2, 18, 0, 0, 0));
  EXPECT_FALSE(ds_.FieldByName("B").AsBoolean());
  // DisplayText applies the currency format, whereas AsString gave the plain "12.5" for the same
  // value.
  EXPECT_EQ(ds_.FieldByName("C").DisplayText(), "$12.50");
  EXPECT_EQ(ds_.FieldByName("M").AsVariant(), Variant("long text"));
  // Reading again after Post shows that both a string held in the record and a memo, which has a
  // DataSize of 0, survive the move from the edited record to the stored one.
  ds_.Post();
  EXPECT_EQ(ds_.FieldByName("S").AsString(), "abc");
  EXPECT_EQ(ds_.FieldByName("M").AsString(), "long text");
}

// In a negative TDateTime the fraction still counts forward from midnight: -1.25 is day -1 plus
// 0.25 of a day, 6:00 on 29 December 1899. Treating it as an ordinary number would give 18:00 on
// the 28th.
TEST_F(FieldTest, DatesBeforeTheEpochKeepTheirTimeOfDay) {
  TField& dt = ds_.FieldByName("DT");
  TDateTime value = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);  // -1.25
  dt.SetAsDateTime(value);
  EXPECT_DOUBLE_EQ(dt.AsDateTime(), value);
  // Eight bytes is the DataSize of an ftDateTime field, and GetData writes that many into the
  // buffer.
  std::vector<std::uint8_t> raw(8);
  ASSERT_TRUE(dt.GetData(raw.data()));
  double msecs;
  std::memcpy(&msecs, raw.data(), 8);
  // The record holds milliseconds as a double, counted in whole days plus time of day. 29 December
  // 1899 is day 693593, so day zero of TDateTime is 693594. Simply adding the value would give
  // 693592.75 days, which is 12 hours short of the expected 693593.25.
  EXPECT_DOUBLE_EQ(msecs, 693593.0 * 86400000.0 + 6 * 3600000.0);
}

// Width is counted in bytes. "abcd" plus a two-byte letter makes 6 bytes for a width of 5; cutting
// at 5 would leave half a letter, so the whole letter goes and 4 bytes remain. The fixed-width
// field also drops trailing spaces, so "ab  " reads as "ab".
TEST_F(FieldTest, LongTextIsCutToTheFieldWidthWithoutSplittingCharacters) {
  TField& s = ds_.FieldByName("S");
  s.SetAsString("abcdefgh");
  EXPECT_EQ(s.AsString(), "abcde");
  s.SetAsString("abcd\xC3\xA9");  // "abcdé": é takes bytes 5 and 6
  EXPECT_EQ(s.AsString(), "abcd");
  TField& f = ds_.FieldByName("F");
  f.SetAsString("ab  ");
  EXPECT_EQ(f.AsString(), "ab");
}

TEST(FieldTextTest, TextsOfEveryLengthReadWholeAtEveryWidth) {
  TMemoryDataSet ds({{"W1", ftString, 1}, {"W20", ftString, 20}, {"W255", ftString, 255}});
  ds.Open();
  for (const char* name : {"W1", "W20", "W255"}) {
    // The field belongs to the dataset and not to a record, so one reference serves across the
    // Append and Post calls and reads whichever record is current.
    TField& f = ds.FieldByName(name);
    for (const std::string& text : {std::string("x"), std::string(15, 'y'), std::string(16, 'z'),
                                    std::string(f.Size(), 'w')}) {
      // A text wider than the column would be cut when set and could not compare equal. W1
      // therefore runs just the two one-character texts, while W20 runs lengths 1, 15, 16 and 20.
      if (static_cast<int>(text.size()) > f.Size()) continue;
      ds.Append();
      f.SetAsString(text);
      ds.Post();
      EXPECT_EQ(f.AsString(), text) << name << " " << text.size();
      EXPECT_EQ(f.AsVariant(), Variant(text)) << name << " " << text.size();
    }
  }
}

TEST_F(FieldTest, BadValuesRaiseClearErrors) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  // Range and boolean errors name the field; the texts for malformed integers, floats and dates
  // quote just the input. The range rows are numbers that parse but don't fit: 40000 is above
  // 32767 and -1 is below 0.
  const Case cases[] = {
      {"SI", "40000",
       "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"W", "-1", "-1 is not a valid value for field 'W'. The allowed range is 0 to 65535"},
      {"B", "maybe", "'maybe' is not a valid boolean value for field 'B'"},
      {"I", "12x", "'12x' is not a valid integer value"},
      {"FL", "1,5", "'1,5' is not a valid floating point value"},
      {"D", "31/31/2005", "'31/31/2005' is not a valid date"},
  };
  for (const Case& c : cases) {
    try {
      ds_.FieldByName(c.name).SetAsString(c.text);
      // ADD_FAILURE records the missing exception and lets the loop go on, where FAIL would return
      // from the test and hide the remaining rows.
      ADD_FAILURE() << c.name;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // The fields were null in the fresh record, so still being null proves that a rejected text
    // stored nothing.
    EXPECT_TRUE(ds_.FieldByName(c.name).IsNull()) << c.name;
  }
}

// Null and empty differ by kind. For "I" an empty text means null, while for the string field it
// is a value, and just Clear makes that field null. The typed accessors turn null into 0, "" or
// false, so a caller that must tell null from zero has to ask IsNull or the variant.
TEST_F(FieldTest, EmptyTextClearsNonTextFieldsAndNullsReadAsZero) {
  TField& i = ds_.FieldByName("I");
  i.SetAsInteger(5);
  i.SetAsString("");
  EXPECT_TRUE(i.IsNull());
  EXPECT_EQ(i.AsInteger(), 0);
  EXPECT_EQ(i.AsString(), "");
  EXPECT_TRUE(i.AsVariant().IsNull());
  EXPECT_DOUBLE_EQ(ds_.FieldByName("D").AsDateTime(), 0);
  EXPECT_FALSE(ds_.FieldByName("B").AsBoolean());
  TField& s = ds_.FieldByName("S");
  s.SetAsString("");
  EXPECT_FALSE(s.IsNull());
  s.Clear();
  EXPECT_TRUE(s.IsNull());
}

TEST_F(FieldTest, ValidateSeesTheNewValueAndCanRefuseIt) {
  TField& s = ds_.FieldByName("S");
  s.SetAsString("old");
  std::string seen;
  // While the handler runs, the field already reads as the proposed value. Throwing from it
  // abandons the change: after "bad" is refused the field goes back to "new", the last accepted
  // value, not to "old".
  s.OnValidate = [&seen](TField& f) {
    seen = f.AsString();
    if (seen == "bad") throw EDatabaseError("refused");
  };
  s.SetAsString("new");
  EXPECT_EQ(seen, "new");
  EXPECT_THROW(s.SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(s.AsString(), "new");
}

TEST_F(FieldTest, LookUpByNameAndIndex) {
  // FindField answers a missing name with null, FieldByName with an exception; both ignore case.
  EXPECT_EQ(ds_.FindField("nope"), nullptr);
  EXPECT_EQ(ds_.FindField("fl"), &ds_.FieldByName("FL"));
  try {
    ds_.FieldByName("nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'nope' not found");
  }
  // Once the dataset has a name, its error messages start with that name and a colon.
  ds_.SetName("cdsAccounts");
  try {
    ds_.FieldByName("nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "cdsAccounts: Field 'nope' not found");
  }
  EXPECT_EQ(&ds_.Fields()[0], &ds_.FieldByName("S"));
  EXPECT_EQ(&ds_.Fields()[17], &ds_.FieldByName("BL"));
  EXPECT_THROW(ds_.Fields()[18], EDatabaseError);
  // The lowest int has no positive counterpart, so a bounds check that negates or subtracts from
  // the index could overflow. Valid indexes here are 0 to 17.
  EXPECT_THROW(ds_.Fields()[std::numeric_limits<int>::min()], EDatabaseError);
  try {
    ds_.Fields()[-1];
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "cdsAccounts: Field index out of range.");
  }
  // Index counts from 0 and FieldNo from 1, so "I" has index 3 but field number 4.
  EXPECT_EQ(ds_.FieldByName("I").Index(), 3);
  // The label falls back to the field name until one is set.
  EXPECT_EQ(ds_.FieldByName("I").DisplayLabel(), "I");
  ds_.FieldByName("I").SetDisplayLabel("Number");
  EXPECT_EQ(ds_.FieldByName("I").DisplayName(), "Number");
}

// UniqueName proposes a name and Add stores it, so each must follow the other for the next
// proposal to see it. The first "Name" is free and kept, the second becomes Name_1. "NAME"
// collides with Name, and NAME_1 with Name_1 since case is ignored, so it becomes NAME_2. Add
// itself doesn't rename: it throws on a duplicate, whatever the type.
TEST(FieldDefsTest, UniqueNamesGetACounter) {
  TFieldDefs defs(nullptr);
  defs.Add(defs.UniqueName("Name"), ftString, 10);
  defs.Add(defs.UniqueName("Name"), ftString, 10);
  defs.Add(defs.UniqueName("NAME"), ftString, 10);
  ASSERT_EQ(defs.Count(), 3);
  EXPECT_EQ(defs[1].Name, "Name_1");
  EXPECT_EQ(defs[2].Name, "NAME_2");
  EXPECT_EQ(defs[2].FieldNo, 3);
  EXPECT_THROW(defs.Add("name", ftInteger), EDatabaseError);
  EXPECT_EQ(defs.Find("NAME_1"), &defs[1]);
  try {
    defs.FieldDefByName("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'x' not found");
  }
}

TEST(FieldDefsTest, NamesMatchInAnyCaseNonAsciiLettersByCollation) {
  TFieldDefs defs(nullptr);
  defs.Add("Address1", ftString, 10);
  defs.Add("Address2", ftString, 10);
  defs.Add("Émile", ftString, 10);
  defs.Add("A-B", ftString, 10);
  EXPECT_EQ(defs.IndexOf("ADDRESS2"), 1);
  EXPECT_EQ(defs.IndexOf("address1"), 0);
  EXPECT_EQ(defs.IndexOf("émile"), 2);   // a non-ASCII capital matches its small letter
  EXPECT_EQ(defs.IndexOf("EMILE"), -1);  // accents still count
  // The hyphen in "A-B" is compared like a letter, not skipped.
  EXPECT_EQ(defs.IndexOf("AB"), -1);
  EXPECT_EQ(defs.IndexOf("Address"), -1);
  EXPECT_EQ(defs.IndexOf("Address12"), -1);
  // The duplicate check in Add follows the same matching rule as IndexOf, accented letters
  // included.
  EXPECT_THROW(defs.Add("ÉMILE", ftInteger), EDatabaseError);
}

// A name of another length than the one looked for matches only through characters beyond
// ASCII, which the collation compares (and may ignore, as it does a soft hyphen): one of them is
// found wherever it stands in a name of any length.
TEST(FieldDefsTest, NamesOfOtherLengthsMatchOnlyThroughCharactersBeyondAscii) {
  // U+00AD in UTF-8: two bytes, so inserting it changes the byte length of a name without changing
  // what it matches.
  const std::string soft_hyphen = "\xC2\xAD";
  for (size_t length = 1; length <= 20; ++length) {
    std::string name;
    for (size_t i = 0; i < length; ++i) name += static_cast<char>('A' + i % 26);
    std::string lower = name;
    // The arithmetic holds because the name is made of the capitals A to T alone.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(c - 'A' + 'a'); });
    SCOPED_TRACE(name);
    EXPECT_TRUE(db_internal::SameName(name, lower));
    EXPECT_FALSE(db_internal::SameName(name, lower + "x"));
    // At length 1 this compares an empty name with "a".
    EXPECT_FALSE(db_internal::SameName(name.substr(1), lower));
    // An ASCII control character is a character of the name like any other.
    EXPECT_FALSE(db_internal::SameName(name + "\x01", lower));
    // Running up to and including length also tries the mark after the last character.
    for (size_t at = 0; at <= length; ++at) {
      std::string marked = name;
      marked.insert(at, soft_hyphen);
      EXPECT_TRUE(db_internal::SameName(marked, lower)) << at;
      EXPECT_TRUE(db_internal::SameName(lower, marked)) << at;
      // Ignoring the mark must not excuse the extra "x", so a difference in length alone may
      // neither accept nor reject a name holding such characters.
      EXPECT_FALSE(db_internal::SameName(marked, lower + "x")) << at;
    }
  }
}

// A dataset's fields looked up by a name of another length are found only through characters
// beyond ASCII in either name; a renamed field is looked up by its new name's characters.
TEST(FieldDefsTest, FieldsOfOtherNameLengthsAreFoundThroughCharactersBeyondAscii) {
  // A hex escape takes in whatever hex digits follow it, so the letter right after \xAD must not
  // be one of a to f.
  TMemoryDataSet ds(
      {{"Amount", ftInteger}, {"Na\xC2\xADme", ftString, 10}, {"City", ftString, 10}});
  ds.Open();
  EXPECT_EQ(ds.FindField("name"), &ds.Fields()[1]);
  EXPECT_EQ(ds.FindField("NA\xC2\xADME"), &ds.Fields()[1]);
  EXPECT_EQ(ds.FindField("ci\xC2\xADty"), &ds.Fields()[2]);
  EXPECT_EQ(ds.FindField("amount"), &ds.Fields()[0]);
  EXPECT_EQ(ds.FindField("Amoun"), nullptr);
  EXPECT_EQ(ds.FindField("Amounts"), nullptr);
  EXPECT_EQ(ds.FindField("Na"), nullptr);
  // Renaming has to refresh whatever the lookup keeps about a name. Here the field first gains a
  // character beyond ASCII, so that "sum" finds it at another length, and then loses it again,
  // after which "sum" must miss.
  ds.Fields()[0].SetFieldName("Sum\xC2\xAD");
  EXPECT_EQ(ds.FindField("sum"), &ds.Fields()[0]);
  ds.Fields()[0].SetFieldName("Total");
  EXPECT_EQ(ds.FindField("sum"), nullptr);
  EXPECT_EQ(ds.FindField("TOTAL"), &ds.Fields()[0]);
}

// Repeated columns of a dataset are renamed rather than refused, even when their types differ; the
// first keeps its name.
TEST(FieldDefsTest, DuplicateColumnNamesOfADatasetAreNumbered) {
  TMemoryDataSet ds({{"Name", ftString, 10}, {"Name", ftString, 10}, {"Name", ftInteger}});
  ds.Open();
  EXPECT_EQ(ds.Fields()[1].FieldName(), "Name_1");
  EXPECT_EQ(ds.Fields()[2].FieldName(), "Name_2");
}

// Columns added at once get the names, numbers and attributes that adding them one by one with
// UniqueName gives, ASCII names matched without regard to case and others by collation.
TEST(FieldDefsTest, ColumnsAddedAtOnceAreNamedAsOneByOne) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // definitions already there
    std::vector<std::string> names;   // the columns added
  };
  const std::vector<Case> cases = {
      {"distinct", {}, {"AccountNo", "AccountName", "City", "Credit"}},
      {"none", {"Kept"}, {}},
      {"repeated in any case", {}, {"Name", "NAME", "name", "Other", "nAmE"}},
      {"a counter name already taken", {}, {"Name_1", "Name", "Name", "name_2", "NAME", "Name_1"}},
      {"taken by a definition there before", {"City", "CITY_1"}, {"city", "City", "Zip"}},
      {"non-ASCII names by collation", {"Émile"}, {"ÉMILE", "émile", "Emile", "A-B", "AB"}},
      {"non-ASCII among definitions there before", {"Zoë", "Name"}, {"ZOË", "name"}},
      {"empty and odd characters", {}, {"", "", "a b", "A B", "_1", "x_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One list is built with UniqueName and Add, the other with a single AddColumns call, both
    // from the same starting definitions. The first serves as the expected result for the second.
    TFieldDefs expected(nullptr);
    TFieldDefs actual(nullptr);
    for (const std::string& name : c.before) {
      expected.Add(name, ftInteger);
      actual.Add(name, ftInteger);
    }
    std::vector<TFieldDef> columns;
    for (size_t i = 0; i < c.names.size(); ++i) {
      TFieldDef column;
      column.Name = c.names[i];
      // The attributes repeat at different intervals (2, 3 and 4 columns) or grow with the index,
      // so a value copied from the wrong column or dropped is likely to show.
      column.DataType = i % 2 == 0 ? ftString : ftBCD;
      column.Size = static_cast<int>(i) + 3;
      column.Precision = static_cast<int>(i) * 2;
      column.Required = i % 3 == 0;
      column.FieldNo = i % 4 == 3 ? 0 : static_cast<int>(i) + 10;  // 0: numbered by count
      column.InternalCalcField = i % 2 == 1;
      columns.push_back(column);
      TFieldDef& def = expected.Add(expected.UniqueName(column.Name), column.DataType, column.Size,
                                    column.Required, column.FieldNo);
      // Set through the returned reference, since this call to Add doesn't pass these two
      // attributes.
      def.Precision = column.Precision;
      def.InternalCalcField = column.InternalCalcField;
    }
    actual.AddColumns(columns);
    // Must stop the test on a mismatch, because the loop below indexes both lists up to the
    // expected count.
    ASSERT_EQ(actual.Count(), expected.Count());
    for (int i = 0; i < expected.Count(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(actual[i].Name, expected[i].Name);
      EXPECT_EQ(actual[i].DataType, expected[i].DataType);
      EXPECT_EQ(actual[i].Size, expected[i].Size);
      EXPECT_EQ(actual[i].Precision, expected[i].Precision);
      EXPECT_EQ(actual[i].Required, expected[i].Required);
      EXPECT_EQ(actual[i].FieldNo, expected[i].FieldNo);
      EXPECT_EQ(actual[i].InternalCalcField, expected[i].InternalCalcField);
    }
  }
  // The numbering spelled out for one case, so that a fault shared by both routes shows too.
  TFieldDefs defs(nullptr);
  // With "city" present, "City" becomes City_1. "CITY" finds CITY_1 taken by that and becomes
  // CITY_2. The incoming "City_1" is itself taken, so it gets its own counter and becomes
  // City_1_1. Its field number is 4 because the definition there before counts too.
  defs.Add("city", ftString, 5);
  std::vector<TFieldDef> columns(3);
  columns[0].Name = "City";
  columns[1].Name = "CITY";
  columns[2].Name = "City_1";
  defs.AddColumns(columns);
  ASSERT_EQ(defs.Count(), 4);
  EXPECT_EQ(defs[1].Name, "City_1");
  EXPECT_EQ(defs[2].Name, "CITY_2");
  EXPECT_EQ(defs[3].Name, "City_1_1");
  EXPECT_EQ(defs[3].FieldNo, 4);
}

// The stamp moves with every change of the list; a definition handed out writable (by Add or
// the non-const index) counts as changeable until Clear, while those AddColumns adds, even
// through its one-by-one route, were handed to nobody; reading through a const list hands out
// nothing.
TEST(FieldDefsTest, StampAndWritableDefinitionsFollowEachChange) {
  std::vector<TFieldDef> distinct(2);
  distinct[0].Name = "A";
  distinct[1].Name = "B";
  std::vector<TFieldDef> repeated(2);
  repeated[0].Name = "C";
  repeated[1].Name = "c";
  TFieldDefs defs(nullptr);
  // Same object seen as const, so that indexing picks the overload that hands out nothing
  // writable.
  const TFieldDefs& reader = defs;
  struct Step {
    const char* what;
    std::function<void()> change;
    bool moves;
    bool writable;
  };
  // The steps build on one another and can't be reordered: reader[1] needs the two columns of the
  // first step. Adding an empty set still moves the stamp. The writable index doesn't, so the
  // stamp alone can't reveal a later write through that reference; WritableOut is what warns of
  // it, and it stays set through further AddColumns calls until Clear.
  const Step steps[] = {
      {"columns at once", [&] { defs.AddColumns(distinct); }, true, false},
      {"read through a const list",
       [&] {
         (void)reader[1].Name;
         (void)reader.Find("a");
       },
       false, false},
      {"columns named one by one", [&] { defs.AddColumns(repeated); }, true, false},
      {"no columns", [&] { defs.AddColumns({}); }, true, false},
      {"writable index", [&] { (void)defs[0]; }, false, true},
      {"cleared", [&] { defs.Clear(); }, true, false},
      {"added", [&] { defs.Add("D", ftInteger); }, true, true},
      {"columns after a writable one", [&] { defs.AddColumns(distinct); }, true, true},
      {"cleared again", [&] { defs.Clear(); }, true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const uint64_t before = defs.Stamp();
    step.change();
    EXPECT_EQ(defs.Stamp() != before, step.moves);
    EXPECT_EQ(defs.WritableOut(), step.writable);
  }
  EXPECT_EQ(defs.Count(), 0);
}

TEST(IndexDefsTest, FindIndexForFields) {
  int updates = 0;
  // The callback runs when a lookup needs the list brought up to date, not once per lookup. The
  // count is still 1 after the whole series below, and SetUpdated(false) makes the next Find call
  // it again.
  TIndexDefs defs([&updates] { ++updates; });
  defs.Add("", "AccountNo", ixPrimary | ixUnique);
  defs.Add("ByName", "AccountName;City", ixCaseInsensitive);
  defs.Add("ByCity", "City", 0);
  defs.Add("Expr", "Region", ixExpression);
  EXPECT_EQ(defs.FindIndexForFields("accountno").Name, "");
  // An index serves a field list that matches its leading fields, so AccountName alone is enough
  // for "AccountName;City".
  EXPECT_EQ(defs.FindIndexForFields("AccountName").Name, "ByName");
  EXPECT_EQ(defs.FindIndexForFields("AccountName;City").Name, "ByName");
  // With true, ByCity is passed over because it lacks ixCaseInsensitive. ByName has that option,
  // but City is not its leading field.
  EXPECT_EQ(defs.GetIndexForFields("City", true), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("City", false)->Name, "ByCity");
  // Whole field names are compared: "Account" is merely the start of AccountNo and AccountName.
  EXPECT_EQ(defs.GetIndexForFields("Account", false), nullptr);
  try {
    // The index on Region is an expression index, which isn't offered for a field search.
    defs.FindIndexForFields("Region");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "No index for fields 'Region'");
  }
  EXPECT_EQ(updates, 1);
  defs.SetUpdated(false);
  defs.Find("bycity");
  EXPECT_EQ(updates, 2);
  EXPECT_THROW(defs.Find("nope"), EDatabaseError);
}

TEST(FieldTypeTest, BlobAndStringTypesAreExactlyTheirs) {
  const std::vector<TFieldType> blobs = {ftBlob,        ftMemo,       ftGraphic,
                                         ftFmtMemo,     ftParadoxOle, ftDBaseOle,
                                         ftTypedBinary, ftOraBlob,    ftOraClob};
  const std::vector<TFieldType> strings = {ftString, ftFixedChar, ftWideString, ftGuid};
  auto in = [](const std::vector<TFieldType>& set, TFieldType type) {
    return std::find(set.begin(), set.end(), type) != set.end();
  };
  // Covers values that have no enumerator as well, so both predicates must answer false for them.
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int n = 0; n <= 255; ++n) {
    const auto type = static_cast<TFieldType>(n);
    EXPECT_EQ(IsBlobType(type), in(blobs, type)) << n;
    EXPECT_EQ(IsStringType(type), in(strings, type)) << n;
  }
}

}  // namespace
}  // namespace dorvik
