// Restructures: a header-only change, a type change that converts values and asks about those it
// cannot keep, a dropped field refused by the data-lost handler, and the upgrade's version check.

#include "engine/storage/maintenance/table_restructure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/maintenance/table_verify.h"
#include "engine/storage/tests/table_cursor_fixture.h"

namespace dorvik::marl::testing {
namespace {

// Exercises RestructureTable and UpgradeTable on a small table called "Codes", from a change that
// touches only the header to a loss of data that is refused. The restructure tests fill the table
// through Build, alter the structure that Current returns, pass it to Restructure and read the
// result back with fresh cursors. Restructure's handler gives every question the same answer and
// records it, so a test can count the questions as well as check the data. Build has to come
// first, since it creates the table the other steps work on.
constexpr uint16_t kName = 2;
constexpr uint16_t kCode = 3;
constexpr uint16_t kNotes = 4;

// Id (auto-increment), Name (primary key), Code (string 10, index "ByCode"), Notes (memo).
TCreateTableParams CodeStructure() {
  // Order matters in both lists. Field numbers count from 1, so kCode is 3, while the tests change
  // the same field as Fields[2]. The unnamed primary index comes first, which makes "ByCode"
  // Indexes[1].
  TCreateTableParams params;
  params.Fields = Fields({{"Id", 6, 0, 29}, {"Name", 1, 20}, {"Code", 1, 10}, {"Notes", 3, 0, 22}});
  params.Indexes = {Index("", {kName}), Index("ByCode", {kCode})};
  params.Description = "Codes";
  return params;
}

// One question put to the data-lost handler. For causes 3 and 4 the tests expect a field name as
// context, for cause 1 an index name.
struct Ask {
  int cause;
  std::string context;
};

class TableRestructureTest : public TableTest {
 protected:
  // Sets only Name and Code. Notes is left as InitRecordBuffer made it, and the auto-increment Id
  // is not written here.
  void Build(const std::vector<std::pair<const char*, const char*>>& rows) {
    Create("Codes", CodeStructure());
    auto cursor = NewCursor("Codes", true);
    cursor->Open();
    for (const auto& [name, code] : rows) {
      std::vector<uint8_t> row(cursor->GetRecordSize());
      cursor->InitRecordBuffer(row.data());
      cursor->PutField(kName, row.data(), false, false, name);
      cursor->PutField(kCode, row.data(), false, false, code);
      cursor->AppendRecord(row.data(), false);
    }
    cursor->Close();
  }

  // The restructure params as the table stands now (fields and indexes re-read).
  TRestructureParams Current() {
    // The structure comes from CodeStructure(), not from the file, so it matches the table only as
    // Build left it.
    TRestructureParams params;
    params.Structure = CodeStructure();
    return params;
  }

  // Restructures with a handler that records every question and answers `go_on`.
  std::vector<Ask> Restructure(TRestructureParams& params, bool go_on) {
    // Declared before the cursor, so it outlives the handler that holds a reference to it.
    std::vector<Ask> asked;
    auto cursor = NewCursor("Codes", true);
    cursor->SetDataLostHandler(
        [&asked, go_on](TDataCursor&, int cause, const std::string& context, bool&, bool& answer) {
          asked.push_back({cause, context});
          answer = go_on;
        });
    RestructureTable(*cursor, params);
    return asked;
  }

  // Name -> the field `field` as text ("<null>" for none), in primary-key order.
  std::vector<std::string> Column(int field) {
    // Opens a cursor of its own, so the values come from the files as the restructure left them.
    auto cursor = NewCursor("Codes");
    cursor->Open();
    std::vector<uint8_t> row(cursor->GetRecordSize());
    std::vector<std::string> out;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(row.data()) == 0) {
      bool is_null = false;
      // Cleared for each record, so a short text is followed by zeros and nothing remains from the
      // previous value.
      uint8_t value[256] = {};
      cursor->GetField(field, row.data(), is_null, value);
      if (is_null) {
        out.push_back("<null>");
      } else if (cursor->GetFieldDesc(field).Type() == field_type::kInteger) {
        // The branch follows the field type the table has now, so Code can be compared as text
        // both before and after it becomes an integer.
        out.push_back(std::to_string(data_format::GetI32(value)));
      } else {
        out.push_back(reinterpret_cast<const char*>(value));
      }
    }
    return out;
  }

  // The log lines are gathered only to be printed when the check fails. The cursor is exclusive,
  // so cursors opened by a test are closed before this is called.
  void ExpectVerifies() {
    auto cursor = NewCursor("Codes", true);
    std::vector<std::string> log;
    cursor->SetLogHandler([&log](TDataCursor&, const std::string& line) { log.push_back(line); });
    EXPECT_TRUE(VerifyRepairTable(*cursor, true, false, false)) << ::testing::PrintToString(log);
  }
};

TEST_F(TableRestructureTest, DescriptionOnlyRewritesTheHeaderAndKeepsFileSizes) {
  Build({{"A", "1"}, {"B", "2"}});
  // Both sizes are taken before the change. Equal sizes afterwards, together with the missing
  // backup, show that the records and indexes were not copied.
  const auto dat_size = std::filesystem::file_size(PathOf("Codes.DAT"));
  const auto idx_size = std::filesystem::file_size(PathOf("Codes.IDX"));
  TRestructureParams params = Current();
  params.Structure.Description = "Renamed codes";
  params.Structure.UserMajorVersion = 3;
  EXPECT_TRUE(Restructure(params, true).empty());
  EXPECT_EQ(std::filesystem::file_size(PathOf("Codes.DAT")), dat_size);
  EXPECT_EQ(std::filesystem::file_size(PathOf("Codes.IDX")), idx_size);
  EXPECT_FALSE(std::filesystem::exists(PathOf("Codes.DBK")));
  // The description and user version are read from a cursor that is never opened.
  auto cursor = NewCursor("Codes");
  EXPECT_EQ(cursor->GetDescription(), "Renamed codes");
  EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
  EXPECT_EQ(Column(kCode), (std::vector<std::string>{"1", "2"}));
  ExpectVerifies();
}

TEST_F(TableRestructureTest, AddedSecondaryIndexIsBuiltAloneWithAnIndexBackup) {
  Build({{"A", "b"}, {"B", "a"}, {"C", "b"}});
  const auto dat = FileBytes(PathOf("Codes.DAT"));
  TRestructureParams params = Current();
  // The key is Code, then Name, so equal codes are ordered by name. The rows A/b, B/a, C/b
  // therefore come out as a/B, b/A, b/C, which gives the names B, A, C.
  params.Structure.Indexes.push_back(Index("ByCodeName", {kCode, kName}));
  EXPECT_TRUE(Restructure(params, true).empty());
  EXPECT_FALSE(std::filesystem::exists(PathOf("Codes.DBK")));
  EXPECT_TRUE(std::filesystem::exists(PathOf("Codes.IBK")));
  auto cursor = NewCursor("Codes");
  cursor->Open();
  // With the primary, the structure now lists three indexes. The expected 2 leaves the primary
  // out.
  EXPECT_EQ(cursor->GetIndexCount(), 2);
  cursor->SetIndexName("ByCodeName");
  std::vector<uint8_t> row(cursor->GetRecordSize());
  std::vector<std::string> names;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(row.data()) == 0) {
    bool is_null = false;
    char value[32] = {};
    cursor->GetField(kName, row.data(), is_null, value);
    names.push_back(value);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"B", "A", "C"}));
  cursor->Close();
  ExpectVerifies();
}

TEST_F(TableRestructureTest, StringToIntegerConvertsNumbersAndAsksForTheRest) {
  Build({{"A", "12"}, {"B", "abc"}, {"C", "-7"}});
  TRestructureParams params = Current();
  // Fields[2] is Code. Its string length of 10 is cleared along with the type change, as the
  // integer is declared with length 0.
  params.Structure.Fields[2].SetType(field_type::kInteger);
  params.Structure.Fields[2].SetLength(0);
  // Only "abc" cannot become a number, so one question is expected. Answering true keeps record B
  // and leaves its Code null.
  const std::vector<Ask> asked = Restructure(params, true);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].cause, 4);
  EXPECT_EQ(asked[0].context, "Code");
  EXPECT_EQ(Column(kCode), (std::vector<std::string>{"12", "<null>", "-7"}));
  EXPECT_EQ(Column(kName), (std::vector<std::string>{"A", "B", "C"}));
  // The old files stay under their backup names.
  for (const char* backup : {"Codes.DBK", "Codes.IBK", "Codes.BBK"}) {
    EXPECT_TRUE(std::filesystem::exists(PathOf(backup))) << backup;
  }
  ExpectVerifies();
}

TEST_F(TableRestructureTest, RefusedLossLeavesTheTableAsItWas) {
  struct Case {
    const char* label;
    std::function<void(TRestructureParams&)> change;
    Ask expected;
  };
  const std::vector<Case> cases = {
      {"dropped field",
       [](TRestructureParams& p) {
         // "ByCode" is keyed on Code, so it has to go with the field. Resizing to 1 keeps just the
         // primary index.
         p.Structure.Fields.erase(p.Structure.Fields.begin() + 2);
         p.Structure.Indexes.resize(1);
       },
       {3, "Code"}},
      {"value that does not convert",
       [](TRestructureParams& p) {
         p.Structure.Fields[2].SetType(field_type::kInteger);
         p.Structure.Fields[2].SetLength(0);
       },
       {4, "Code"}},
      {"new unique index over duplicates",
       [](TRestructureParams& p) { p.Structure.Indexes[1].Unique = true; },
       {1, "ByCode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both rows hold "x", so the same data serves all three cases: neither value converts to an
    // integer, and the two are duplicates for a unique index.
    Build({{"A", "x"}, {"B", "x"}});
    const auto dat = FileBytes(PathOf("Codes.DAT"));
    const auto idx = FileBytes(PathOf("Codes.IDX"));
    TRestructureParams params = Current();
    c.change(params);
    const std::vector<Ask> asked = Restructure(params, false);
    // Two values fail to convert in the second case, yet one question is expected, because the
    // first refusal ends the restructure.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].cause, c.expected.cause);
    EXPECT_EQ(asked[0].context, c.expected.context);
    EXPECT_EQ(FileBytes(PathOf("Codes.DAT")), dat);
    EXPECT_EQ(FileBytes(PathOf("Codes.IDX")), idx);
    EXPECT_FALSE(std::filesystem::exists(PathOf("Codes.DBK")));
    EXPECT_EQ(Column(kCode), (std::vector<std::string>{"x", "x"}));
    auto cursor = NewCursor("Codes", true);
    // Removes the table so that Build can create it again for the next case.
    cursor->DeleteTable();
  }
}

TEST_F(TableRestructureTest, UniqueIndexOverDuplicatesDropsThemWhenToldToGoOn) {
  Build({{"A", "x"}, {"B", "y"}, {"C", "x"}, {"D", "x"}});
  TRestructureParams params = Current();
  params.Structure.Indexes[1].Unique = true;
  params.NoBackup = true;
  const std::vector<Ask> asked = Restructure(params, true);
  // The first "x", in record A, is kept. C and D repeat it, so each raises a question and is
  // dropped, which leaves A and B.
  ASSERT_EQ(asked.size(), 2u);
  for (const Ask& a : asked) EXPECT_EQ(a.cause, 1);
  EXPECT_EQ(Column(kName), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(std::filesystem::exists(PathOf("Codes.DBK")));
  ExpectVerifies();
}

TEST_F(TableRestructureTest, MemoValuesTravelAndChecksComeFirst) {
  Build({{"A", "1"}});
  {
    auto cursor = NewCursor("Codes", true);
    cursor->Open();
    // A memo of 1500 characters in the only record. The enclosing block ends the cursor's life
    // before the restructure needs exclusive access.
    StoreMemo(*cursor, kNotes, 1, std::string(1500, 'm'));
  }
  TRestructureParams params = Current();
  params.Structure.Fields[1].SetLength(30);  // Name grows: a full copy
  EXPECT_TRUE(Restructure(params, true).empty());
  auto cursor = NewCursor("Codes");
  cursor->Open();
  std::vector<uint8_t> row(cursor->GetRecordSize());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
  int32_t size = 0;
  ASSERT_EQ(cursor->OpenBlob(kNotes, row.data(), false, size, false, false, 1), 0);
  EXPECT_EQ(size, 1500);
  cursor->FreeAllBlobs(true);
  cursor->Close();
  ExpectVerifies();

  // The cursor must be closed, exclusive and writable.
  auto shared = NewCursor("Codes");
  // These calls go straight to RestructureTable, without the handler, because the access checks
  // are expected to fail before any question could arise.
  EXPECT_EQ(CodeOf([&] { RestructureTable(*shared, params); }), MARL_NEEDEXCLACCESS);
  auto reader = NewCursor("Codes", true);
  reader->SetReadOnly(true);
  EXPECT_EQ(CodeOf([&] { RestructureTable(*reader, params); }), MARL_OSEACCES);
}

TEST_F(TableRestructureTest, UpgradeOfCurrentTableIsAborted) {
  Build({{"A", "1"}});
  const auto dat = FileBytes(PathOf("Codes.DAT"));
  auto cursor = NewCursor("Codes", true);
  std::vector<std::string> log;
  cursor->SetLogHandler([&log](TDataCursor&, const std::string& line) { log.push_back(line); });
  // Build has just created the table in the current format, so there is nothing to convert. One
  // log line is expected, no error, and a data file that is unchanged byte for byte.
  UpgradeTable(*cursor);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Codes is already at the highest table version of 3.00, upgrade aborted"}));
  EXPECT_EQ(FileBytes(PathOf("Codes.DAT")), dat);
}

}  // namespace
}  // namespace dorvik::marl::testing
