// The table descriptions: reading them (good and faulty texts), every description of the
// program folder made into a table whose layout the engine reports back unchanged, and the
// comparison of a table with its description.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/include/marl/table.h"
#include "platform/os/paths.h"
#include "platform/rtl/str_utils.h"
#include "schema/table_schema.h"
#include "tools/setup/tests/setup_test_util.h"

namespace dorvik::setup {
namespace {

using testing::ScratchFolder;

// Keeps the schema's own order, so comparing the result with a list checks where each column
// stands as well as its name, generated stamp columns included.
std::vector<std::string> FieldNames(const TableSchema& schema) {
  std::vector<std::string> names;
  for (const FieldSchema& field : schema.fields) names.push_back(field.name);
  return names;
}

TEST(SchemaTest, ReadsColumnsStampsAndIndexes) {
  // One text exercises the statements together. A `stamped` column gets its U_D and OU_D
  // companions directly after it, while a `stamps` statement adds its columns where the statement
  // stands, here after RecordState. The range Body..Price covers Body, Amount, Due and Price;
  // `except` takes Price out again, so OU_D columns appear for Body, Amount, Due and RecordState,
  // followed by DueU_D.
  const TableSchema schema = ParseTableSchema(R"(
# A comment, then blank lines.

table Notes
file NOTES.dat
field NoteID      autoinc
field Title       string 40 required stamped
field Body        memo
field Amount      bcd 4
field Due         date
field Price       currency
field RecordState string 20
stamps OU_D Body..Price RecordState except Price
stamps U_D Due
index ByTitle Title;Due nocase descending
primary NoteID
index ByDue due unique
)",
                                              "notes.table");
  EXPECT_EQ(schema.name, "Notes");
  EXPECT_EQ(schema.file_name, "NOTES.dat");
  EXPECT_EQ(FieldNames(schema),
            (std::vector<std::string>{"NoteID", "Title", "TitleU_D", "TitleOU_D", "Body", "Amount",
                                      "Due", "Price", "RecordState", "BodyOU_D", "AmountOU_D",
                                      "DueOU_D", "RecordStateOU_D", "DueU_D"}));
  EXPECT_EQ(schema.fields[1], (FieldSchema{"Title", ftString, 40, true}));
  // A stamp column is a date-time without a size, and it does not inherit `required` from Title.
  EXPECT_EQ(schema.fields[2], (FieldSchema{"TitleU_D", ftDateTime, 0, false}));
  // The number after bcd lands in the same size member that holds a string's length.
  EXPECT_EQ(schema.fields[5], (FieldSchema{"Amount", ftBCD, 4, false}));
  EXPECT_EQ(schema.fields[7].type, ftCurrency);
  // The primary index leads whatever its place; index fields take the column's spelling.
  ASSERT_EQ(schema.indexes.size(), 3u);
  // The primary index has an empty name and is unique without the text saying so. It stands second
  // among the index statements yet comes first in the list.
  EXPECT_EQ(schema.indexes[0], (IndexSchema{"", {"NoteID"}, ixPrimary | ixUnique}));
  EXPECT_EQ(schema.indexes[1],
            (IndexSchema{"ByTitle", {"Title", "Due"}, ixCaseInsensitive | ixDescending}));
  EXPECT_EQ(schema.indexes[2], (IndexSchema{"ByDue", {"Due"}, ixUnique}));
  EXPECT_EQ(schema.indexes[1].FieldList(), "Title;Due");
  // These lookups return addresses inside the schema itself, so the pointers hold only while its
  // vectors stay unchanged. FindField ignores case and gives null for a name it does not know.
  EXPECT_EQ(schema.PrimaryIndex(), &schema.indexes[0]);
  EXPECT_EQ(schema.FindField("recordstate"), &schema.fields[8]);
  EXPECT_EQ(schema.FindField("Nothing"), nullptr);

  // Without a `file` statement the data file takes the table's name with .DAT added, and a table
  // may do without a primary index.
  const TableSchema plain = ParseTableSchema("table Plain\nfield A integer\n", "plain");
  EXPECT_EQ(plain.file_name, "Plain.DAT");
  EXPECT_EQ(plain.PrimaryIndex(), nullptr);
  EXPECT_FALSE(schema.indexes[0].compressed);

  // Full key compression is an index's storage, not its layout: the reminder table keeps it.
  const TableSchema keys =
      ParseTableSchema("table Keys\nfield A integer\nprimary A compressed\n", "keys.table");
  EXPECT_TRUE(keys.PrimaryIndex()->compressed);
  // The lookup accepts the data file's name as well as the bare table name.
  const TableSchema* alerter = FindTableSchema("DiaryAlerter.dat");
  ASSERT_NE(alerter, nullptr);
  for (const IndexSchema& index : alerter->indexes) EXPECT_TRUE(index.compressed) << index.name;
}

// The forecast tables of a private store are the server's less the columns and indexes only the
// server keeps; the store list lives in the stores' folder.
TEST(SchemaTest, AStoreCopyLeavesOutTheServerColumnsAndIndexes) {
  // Four cases meet here: a server column, a server column with stamps, server indexes over kept
  // and over dropped columns, and an index without the mark.
  const TableSchema schema = ParseTableSchema(R"(table Items
field ItemID      string 20
field Stamp       datetime server
field Owner       string 20
field Note        string 10 stamped server
primary ItemID
index ByOwner Owner server
index ByStamp Stamp;Owner server
index ByNote Owner;ItemID descending
)",
                                              "items.table");
  // This is the folder a table gets when its description has no `folder` statement.
  EXPECT_EQ(schema.folder, "Data/Marl/");
  // Parsing keeps the server columns, and the stamps of Note with them; only WithoutServerOnly
  // takes them out.
  EXPECT_EQ(FieldNames(schema),
            (std::vector<std::string>{"ItemID", "Stamp", "Owner", "Note", "NoteU_D", "NoteOU_D"}));
  const TableSchema local = WithoutServerOnly(schema);
  // NoteU_D and NoteOU_D go with the column they stamp, so six columns shrink to two.
  EXPECT_EQ(FieldNames(local), (std::vector<std::string>{"ItemID", "Owner"}));
  ASSERT_EQ(local.indexes.size(), 2u);
  EXPECT_EQ(local.indexes[0], (IndexSchema{"", {"ItemID"}, ixPrimary | ixUnique}));
  // ByOwner goes although its column Owner stays, because the index itself is marked. ByNote stays
  // because it uses only Owner and ItemID, whatever its name suggests.
  EXPECT_EQ(local.indexes[1], (IndexSchema{"ByNote", {"Owner", "ItemID"}, ixDescending}));

  const TableSchema* forecast = FindTableSchema("Forecast");
  ASSERT_NE(forecast, nullptr);
  const TableSchema private_forecast = WithoutServerOnly(*forecast);
  // The real Forecast description has four server columns. Adding or removing one there changes
  // this number, and the two checks below pin which columns then end the private copy.
  EXPECT_EQ(private_forecast.fields.size(), forecast->fields.size() - 4);
  EXPECT_EQ(private_forecast.fields.back().name, "RecordState");
  EXPECT_EQ(private_forecast.fields[private_forecast.fields.size() - 2].name, "LostOnDate");
  std::vector<std::string> index_names;
  for (const IndexSchema& index : private_forecast.indexes) index_names.push_back(index.name);
  // The empty name is the primary index, which stays first in the private copy too.
  EXPECT_EQ(index_names, (std::vector<std::string>{"", "CompAndProd", "MonthAndAmount"}));

  const TableSchema* names = FindTableSchema("DBNames");
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->folder, "Forecast/LocalData/");
  EXPECT_EQ(names->file_name, "DBNames.DAT");
}

// The texts are broken one at a time, and the whole message is compared, so any change of wording
// in the parser has to be made here as well.
TEST(SchemaTest, FaultyDescriptionsNameTheirLineAndFault) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Lines count from 1 and the label passed to the parser opens the message. The first two cases
  // have no line number, since a missing table statement or a table without columns shows only
  // once the whole text is read. Sizes are tried just past their limits: 0 and 251 for a string,
  // 33 for bcd. In the case with AU_D, the name clashes with the column that `stamped` generated
  // for A.
  const Case cases[] = {
      {"", "bad.table: no table statement"},
      {"table T\n", "bad.table: the table has no columns"},
      {"field A integer\n", "bad.table:1: the first statement must be 'table'"},
      {"table T\ntable U\n", "bad.table:2: a second table statement"},
      {"table T U\n", "bad.table:1: 'table' takes one name"},
      {"table 9T\n", "bad.table:1: '9T' is not a name"},
      {"table T\nfield A\n", "bad.table:2: 'field' takes a name and a type"},
      {"table T\nfield A text 10\n", "bad.table:2: unknown type 'text'"},
      {"table T\nfield A string\n", "bad.table:2: the string column 'A' needs a size"},
      {"table T\nfield A string 251\n", "bad.table:2: size 251 is not 1..250"},
      {"table T\nfield A string 0\n", "bad.table:2: size 0 is not 1..250"},
      {"table T\nfield A bcd 33\n", "bad.table:2: size 33 is not 0..32"},
      {"table T\nfield A integer 4\n", "bad.table:2: a integer column takes no size"},
      {"table T\nfield A integer unique\n", "bad.table:2: unknown column option 'unique'"},
      {"table T\nfield A integer\nfield a date\n", "bad.table:3: the column 'a' twice"},
      {"table T\nfield A string 5 stamped\nfield AU_D date\n",
       "bad.table:3: the column 'AU_D' twice"},
      {"table T\nfield ThisNameIsMuchLongerThanThirtyChars integer\n",
       "bad.table:2: the name 'ThisNameIsMuchLongerThanThirtyChars' is longer than 30 characters"},
      {"table T\nfield A integer\nprimary B\n",
       "bad.table:3: the index names the unknown column 'B'"},
      {"table T\nfield A memo\nindex ByA A\n", "bad.table:3: the A column cannot be indexed"},
      {"table T\nfield A integer\nprimary A\nprimary A\n", "bad.table:4: a second primary index"},
      {"table T\nfield A integer\nindex X A\nindex x A\n", "bad.table:4: the index 'x' twice"},
      {"table T\nfield A integer\nindex X A sorted\n",
       "bad.table:3: unknown index option 'sorted'"},
      {"table T\nfield A integer\nprimary A unique\n",
       "bad.table:3: unknown index option 'unique'"},
      {"table T\nfield A integer\nindex X\n", "bad.table:3: 'index' takes a name and fields"},
      {"table T\nfield A integer\nstamps OU_D B\n", "bad.table:3: no column 'B' before this line"},
      {"table T\nfield A integer\nfield B integer\nstamps OU_D B..A\n",
       "bad.table:4: the range 'B..A' runs backwards"},
      {"table T\nfield A integer\nstamps OU_D A except\n",
       "bad.table:3: 'except' names no columns"},
      {"table T\nfield A integer\nfield B integer\nstamps OU_D A except B\n",
       "bad.table:4: 'B' is excepted but not among the stamped columns"},
      {"table T\nfield A integer\nkey A\n", "bad.table:3: unknown statement 'key'"},
      {"table T\nfield A integer server\nindex X A\n",
       "bad.table:3: an index over a server column must be 'server'"},
      {"table T\nfield A integer\nprimary A server\n",
       "bad.table:3: unknown index option 'server'"},
      {"table T\nfolder ../Elsewhere/\n",
       "bad.table:2: '../Elsewhere/' is not a folder under the program folder ending in '/'"},
      {"table T\nfolder /etc/\n",
       "bad.table:2: '/etc/' is not a folder under the program folder ending in '/'"},
      {"table T\nfolder Forecast\n",
       "bad.table:2: 'Forecast' is not a folder under the program folder ending in '/'"},
  };
  for (const Case& c : cases) {
    // The description is printed with a failure, which tells the cases apart in the output.
    SCOPED_TRACE(c.text);
    try {
      ParseTableSchema(c.text, "bad.table");
      // This records a failure without leaving the loop, so the remaining cases still run when one
      // text is wrongly accepted.
      ADD_FAILURE() << "no error";
    } catch (const ESchemaError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

// A quotation's key is a user name of up to 20 characters and a date-time number of up to 16:
// the header keeps it whole, as wide as its lines keep it.
TEST(SchemaTest, AQuoteNumberFitsItsHeaderAsItsLines) {
  // Returns -1 for an unknown table or column, so a renamed one shows up as a failed comparison
  // with 50 instead of a null dereference. The column name must match in case here, unlike in
  // FindField.
  auto width = [](const char* table, const char* field) -> int {
    const TableSchema* schema = FindTableSchema(table);
    if (schema == nullptr) return -1;
    for (const auto& f : schema->fields) {
      if (f.name == field) return static_cast<int>(f.size);
    }
    return -1;
  };
  // The two parts of the key come to at most 20 + 16 = 36 characters, which 50 holds with room to
  // spare.
  EXPECT_EQ(width("Quotations", "QuoteNo"), 50);
  EXPECT_EQ(width("QuotationDetails", "QuoteNo"), 50);
}

// Column counts of tables whose layout is settled (the stored files depend on them); every
// description is made into a table and read back.
TEST(SchemaTest, EveryTableIsMadeWithItsDescribedLayout) {
  // The counts include generated stamp columns, as they are compared with the size of the parsed
  // field list. A table that is not listed here is still created and read back below, only without
  // a fixed count.
  const std::map<std::string, size_t> known_counts = {
      {"Accounts", 169},
      {"Contacts", 148},
      {"Diary", 22},
      {"Employees", 15},
      {"Products", 16},
      {"Quotations", 68},
      {"QuotationDetails", 115},
      {"ToDo", 70},
      {"Projects", 91},
      {"ProjectParts", 31},
      {"ProjectTeam", 25},
      {"ProjectSalesTeam", 22},
      {"ProjectMilestones", 25},
      {"ProjectActivities", 37},
      {"SmallProjects", 130},
      {"Opportunities", 107},
      {"InstallBase", 36},
      {"DiaryInvitations", 21},
  };
  // All tables share one folder. Since creation refuses a data file that already exists, two
  // descriptions naming the same file would fail at the second one.
  ScratchFolder folder;
  const std::vector<TableSchema>& schemas = AllTableSchemas();
  // With an empty list the loop over the descriptions would check nothing and still pass.
  ASSERT_FALSE(schemas.empty());
  // Each name must sort strictly after its neighbour without regard to case, which also rules out
  // two descriptions of one name.
  for (size_t i = 1; i < schemas.size(); ++i) {
    EXPECT_LT(CompareText(schemas[i - 1].name, schemas[i].name), 0);
  }
  for (const TableSchema& schema : schemas) {
    SCOPED_TRACE(schema.name);
    if (auto known = known_counts.find(schema.name); known != known_counts.end()) {
      EXPECT_EQ(schema.fields.size(), known->second);
    }
    // A table that was not made has no layout to read, so the test stops here rather than
    // reporting follow-on failures.
    ASSERT_TRUE(CreateTableFromSchema(schema, folder.path()));
    EXPECT_TRUE(FindFileIgnoringCase(folder.path(), schema.file_name).has_value());
    const TableSchema layout = ReadTableLayout(folder.path(), schema.file_name);
    // An empty list means that no difference was found.
    EXPECT_EQ(CompareLayouts(schema, layout), std::vector<std::string>{});
    // The address is compared, not the contents: the lookup must hand out the entry of the shared
    // list. That is why the loop runs over a reference, as a copy would have other addresses.
    EXPECT_EQ(FindTableSchema(UpperCase(schema.name) + ".dat"), &schema);
  }
  // The loop above looks up counts by the tables it meets, so a listed table whose description has
  // vanished would go unnoticed without this second pass.
  for (const auto& [name, count] : known_counts) {
    EXPECT_NE(FindTableSchema(name), nullptr) << name;
  }
  EXPECT_EQ(FindTableSchema("NoSuchTable"), nullptr);
}

TEST(SchemaTest, AnExistingTableIsNeitherReplacedNorEmptied) {
  ScratchFolder folder;
  const TableSchema schema = ParseTableSchema(
      "table Notes\nfield NoteID integer\nfield Title string 20\nprimary NoteID\n", "notes");
  // The folder is given with a closing slash here and without one below; both forms must reach the
  // same table.
  ASSERT_TRUE(CreateTableFromSchema(schema, folder.path() + "/"));
  {
    // The inner block closes and destroys the table before creation is tried again, so the row is
    // posted and no open table is left in the way.
    marl::TMarlTable table;
    table.SetTableName(folder / "Notes");
    table.Open();
    table.Insert();
    table.FieldByName("NoteID").SetAsInteger(7);
    table.FieldByName("Title").SetAsString("kept");
    table.Post();
    table.Close();
  }
  // Any spelling of the data file counts as the table.
  EXPECT_FALSE(CreateTableFromSchema(schema, folder.path()));
  TableSchema other_spelling = schema;
  // Only the case differs from Notes.DAT. On a case-sensitive file system this is another file
  // name, so a plain existence check would create a second table.
  other_spelling.file_name = "NOTES.dat";
  EXPECT_FALSE(CreateTableFromSchema(other_spelling, folder.path()));
  // The row read back shows that the refused calls left the contents alone, not just the file.
  EXPECT_EQ(testing::SelectRows(folder.path(), "select NoteID, Title from Notes"),
            std::vector<std::string>{"7|kept"});
}

TEST(SchemaTest, ComparisonNamesEveryDifference) {
  const TableSchema expected = ParseTableSchema(R"(table T
field A integer
field B string 20
field C date
primary A
index ByB B nocase
index ByC C
)",
                                                "t");
  // A separate copy is altered step by step, while `expected` stays as the reference.
  TableSchema actual = expected;
  EXPECT_EQ(CompareLayouts(expected, actual), std::vector<std::string>{});
  actual.fields[0].name = "a";  // names compare without regard to case
  actual.indexes[1].name = "byb";
  EXPECT_EQ(CompareLayouts(expected, actual), std::vector<std::string>{});

  // Columns are compared by position. Taking C off the end and adding D and E puts D in third
  // place, reported as a replacement, and E in fourth, reported as extra.
  actual.fields[1].size = 30;
  actual.fields.pop_back();
  actual.fields.push_back(FieldSchema{"D", ftMemo, 0, false});
  actual.fields.push_back(FieldSchema{"E", ftInteger, 0, true});
  // Indexes are matched by name instead, so a lost ByC and an added ByE give two separate
  // messages. At this point the list is primary, ByB, ByC, which makes begin() + 2 the index ByC.
  actual.indexes[1].options = 0;
  actual.indexes.erase(actual.indexes.begin() + 2);
  actual.indexes.push_back(IndexSchema{"ByE", {"E"}, ixUnique});
  // Column differences come first, then those of the described indexes, then the indexes without a
  // description.
  EXPECT_EQ(CompareLayouts(expected, actual), (std::vector<std::string>{
                                                  "column 2: B string 30 instead of B string 20",
                                                  "column 3: D memo instead of C date",
                                                  "column 4: extra E integer required",
                                                  "index ByB: B (none) instead of B (nocase)",
                                                  "index ByC is missing",
                                                  "index ByE is not described",
                                              }));
  // The unnamed index is reported as the primary index, since it has no name to print.
  TableSchema shorter = expected;
  shorter.fields.pop_back();
  shorter.indexes.erase(shorter.indexes.begin());
  EXPECT_EQ(CompareLayouts(expected, shorter),
            (std::vector<std::string>{"column 3: missing C date", "primary index is missing"}));
}

TEST(SchemaTest, TypeNamesReadBack) {
  for (const char* name :
       {"string",   "fixedchar", "bytes",   "varbytes", "smallint", "integer", "word",
        "largeint", "autoinc",   "boolean", "float",    "currency", "bcd",     "date",
        "time",     "datetime",  "blob",    "memo",     "fmtmemo",  "graphic"}) {
    // These four types are given a size in the text; the others are written without one. The name
    // is wrapped in a string_view because comparing two char pointers would compare addresses.
    const bool sized = std::string_view(name) == "string" ||
                       std::string_view(name) == "fixedchar" || std::string_view(name) == "bytes" ||
                       std::string_view(name) == "varbytes";
    const TableSchema schema = ParseTableSchema(
        std::string("table T\nfield A ") + name + (sized ? " 10" : "") + "\n", "t");
    // The name goes through the parser to a type and back, so the two mappings must agree for each
    // listed type.
    EXPECT_EQ(SchemaTypeName(schema.fields[0].type), name);
  }
  // A field type that no description can name gets a fixed text instead of an error.
  EXPECT_EQ(SchemaTypeName(ftCursor), "unknown");
}

}  // namespace
}  // namespace dorvik::setup
