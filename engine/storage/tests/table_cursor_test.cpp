// Tables created, opened and shared through cursors; structure checks; transactions of a database
// directory; field access on record buffers.

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/name_rules.h"
#include "engine/expr/value_convert.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/formats/text_index_words.h"
#include "engine/storage/maintenance/table_contents.h"
#include "engine/storage/maintenance/table_restructure.h"
#include "engine/storage/tests/lock_probe.h"
#include "engine/storage/tests/table_cursor_fixture.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace dorvik::marl {
namespace {

using testing::AppendRecord;
using testing::CodeOf;
using testing::CountingLocks;
using testing::FileBytes;
using testing::Index;
using testing::NamesFromStart;
using testing::RangeLockedElsewhere;
using testing::RecordLockedElsewhere;
using testing::SampleStructure;
using testing::TableTest;

// ---- Creating and reading back ----

TEST_F(TableTest, CreatedTableReopensWithItsStructure) {
  // The helper creates through an exclusive cursor that is gone when it returns; without that, the
  // shared open further down would be refused.
  Create("Orders");
  for (const char* file : {"Orders.DAT", "Orders.IDX", "Orders.BLB"}) {
    EXPECT_TRUE(std::filesystem::exists(PathOf(file))) << file;
  }
  EXPECT_EQ(directory_->Tables().size(), 0u);  // the creating cursor closed it

  auto cursor = NewCursor("Orders");
  EXPECT_EQ(cursor->GetDescription(), "Sample table");  // read from the closed table's header
  EXPECT_EQ(cursor->GetUserMajorVersion(), 2);
  EXPECT_EQ(cursor->GetTableVersion(), "3.00");
  cursor->Open();
  ASSERT_EQ(cursor->GetFieldCount(), 5);
  struct Expected {
    const char* name;
    uint8_t type;
    uint8_t physical_size;
    uint16_t offset;
  };
  // An offset points at the field's not-null byte, with the value behind it. Name starts at 9,
  // after the record header, and takes 1 + 21 bytes, so Amount starts at 31; 1 + 8 bytes more give
  // 40, then 49, and the record ends at 58. Id has no not-null byte: its four bytes lie inside the
  // header at 5.
  const Expected expected[] = {{"Id", 6, 4, 5},
                               {"Name", 1, 21, 9},
                               {"Amount", 7, 8, 31},
                               {"Notes", 3, 8, 40},
                               {"Created", 11, 8, 49}};
  for (int n = 1; n <= 5; ++n) {
    const TFieldDesc& desc = cursor->GetFieldDesc(n);
    // Field numbers start at 1, the table of expected values at 0.
    const Expected& e = expected[n - 1];
    EXPECT_EQ(desc.Name(), e.name);
    EXPECT_EQ(desc.Type(), e.type) << e.name;
    EXPECT_EQ(desc.PhysicalSize(), e.physical_size) << e.name;
    EXPECT_EQ(desc.Offset(), e.offset) << e.name;
    EXPECT_EQ(FieldOrigin(desc), std::string("Orders.") + e.name);
    EXPECT_EQ(FieldSourceNumber(desc), n) << e.name;
    EXPECT_EQ(FieldDatabaseName(desc), cursor->GetDatabaseName()) << e.name;
  }
  // Guards the comparison in the loop, which two empty names would pass as well.
  EXPECT_FALSE(cursor->GetDatabaseName().empty());
  EXPECT_EQ(cursor->GetRecordSize(), 58);
  EXPECT_EQ(cursor->GetFieldDesc(5).Default(), "CURRENT_TIMESTAMP");
  EXPECT_TRUE(cursor->HasAutoIncField());
  EXPECT_TRUE(cursor->HasDefaults());
  EXPECT_EQ(cursor->HasBlobFields(), 1);
  EXPECT_EQ(cursor->GetTableVersion(), "3.00");
  EXPECT_EQ(cursor->GetLiveRecordCount(), 0);

  const TIndexFile& index = cursor->Table()->Index();
  // The count covers secondary indexes alone. Descriptor 0 is the primary index and ByAmount
  // follows as 1, although the count says 1.
  ASSERT_EQ(index.GetIndexCount(), 1);
  const TIndexDescriptor primary = index.GetDescriptor(0);
  EXPECT_TRUE(primary.Unique);
  // The 21 bytes of Name and its not-null byte. Being unique, the primary key carries no record
  // id, unlike the key of ByAmount below.
  EXPECT_EQ(primary.KeySize, 22);
  EXPECT_EQ(primary.FieldNumbers[0], 2);
  const TIndexDescriptor by_amount = index.GetDescriptor(1);
  EXPECT_EQ(by_amount.Name, "ByAmount");
  EXPECT_EQ(by_amount.KeySize, 13);  // 8 + not-null byte + record id
  // Without SetNaturalOrder, a cursor on a table with a primary key opens in that key's order.
  EXPECT_FALSE(cursor->InNaturalOrder());
}

// A statement opens its tables anew at every run: each cursor must describe the fields as its
// own name, order and kind make them, whichever cursor opened the table before it.
TEST_F(TableTest, CursorsOpenedInTurnDescribeTheFieldsForThemselves) {
  Create("Orders");
  struct Opening {
    const char* name;
    bool natural_order;
    bool internal;
  };
  // Neighbouring rows differ in spelling, order or kind, so field descriptions carried over from
  // the cursor before would show up as wrong values in the next row.
  const Opening openings[] = {{"Orders", false, false}, {"ORDERS", false, false},
                              {"Orders", true, false},  {"Orders", false, true},
                              {"Orders", true, true},   {"Orders", false, false}};
  const char* const names[] = {"Id", "Name", "Amount", "Notes", "Created"};
  // The second round makes the first row follow another opening too.
  for (int round = 0; round < 2; ++round) {
    for (const Opening& o : openings) {
      SCOPED_TRACE(std::string(o.name) + (o.natural_order ? " natural" : "") +
                   (o.internal ? " internal" : ""));
      auto cursor = NewCursor(o.name);
      cursor->SetNaturalOrder(o.natural_order);
      cursor->SetInternal(o.internal);
      cursor->Open();
      ASSERT_EQ(cursor->GetFieldCount(), 5);
      for (int n = 1; n <= 5; ++n) {
        const TFieldDesc& desc = cursor->GetFieldDesc(n);
        EXPECT_EQ(desc.Name(), names[n - 1]);
        // The origin repeats the spelling this cursor was given, "ORDERS" included, not the
        // spelling of the files. Internal cursors report neither an origin nor a database.
        EXPECT_EQ(FieldOrigin(desc), o.internal ? "" : std::string(o.name) + "." + names[n - 1]);
        // The source number is 0 only when the cursor is both internal and in natural order;
        // either alone keeps the field's own number.
        EXPECT_EQ(FieldSourceNumber(desc), o.internal && o.natural_order ? 0 : n);
        EXPECT_EQ(FieldDatabaseName(desc), o.internal ? "" : cursor->GetDatabaseName());
      }
      EXPECT_TRUE(cursor->HasAutoIncField());
      EXPECT_TRUE(cursor->HasDefaults());
      EXPECT_EQ(cursor->GetRecordSize(), 58);
      // Closed before the next opening, so that the next cursor meets what this one left behind
      // rather than a table still in use.
      cursor->Close();
    }
  }
}

// Descriptors a restructure changed show in the next cursor's fields.
TEST_F(TableTest, FieldsARestructureChangedShowInTheNextCursor) {
  Create("Orders");
  auto before = NewCursor("Orders");
  before->Open();
  EXPECT_EQ(before->GetFieldDesc(3).Name(), "Amount");
  EXPECT_TRUE(before->HasDefaults());
  // The restructure below goes through an exclusive cursor, which a cursor still open on the table
  // would keep out.
  before->Close();

  TRestructureParams params;
  // The restructure is given the whole wanted structure, not a list of changes. Positions count
  // from 0 here, so Fields[2] is field 3, Amount, and Fields[4] is field 5, Created.
  params.Structure = SampleStructure();
  params.Structure.Fields[2].SetName("Total");
  params.Structure.Fields[4].SetDefault("");
  auto restructuring = NewCursor("Orders", true);
  RestructureTable(*restructuring, params);
  // Destroying the exclusive cursor lets the shared one below open the table.
  restructuring.reset();

  auto after = NewCursor("Orders");
  after->Open();
  EXPECT_EQ(after->GetFieldDesc(3).Name(), "Total");
  EXPECT_EQ(FieldOrigin(after->GetFieldDesc(3)), "Orders.Total");
  EXPECT_EQ(after->GetFieldDesc(5).Default(), "");
  // Created had the only default of the sample structure, so clearing it leaves the table with
  // none.
  EXPECT_FALSE(after->HasDefaults());
}

// A statement opens its tables anew at every run, and each cursor takes the record and key
// buffers the last closed cursor of the table left: every cursor still reads whole records of
// its own size, beside a cursor still open, and after a restructure made the records longer.
TEST_F(TableTest, CursorsOpenedInTurnReadWholeRecordsWhicheverBuffersTheLastOneLeft) {
  Create("Orders");
  // Builds a row in a buffer of the cursor's present record size and appends it through the cursor
  // itself. The remark is field 6, which exists only after the restructure, so earlier callers
  // pass null.
  const auto append = [](TDataCursor& cursor, const char* name, const char* remark) {
    std::vector<uint8_t> values(cursor.GetRecordSize());
    cursor.InitRecordBuffer(values.data());
    cursor.PutField(2, values.data(), false, false, name);
    if (remark != nullptr) cursor.PutField(6, values.data(), false, false, remark);
    cursor.AppendRecord(values.data(), false);
  };
  {
    auto writer = NewCursor("Orders");
    writer->Open();
    for (const char* name : {"Cedar", "Alder", "Birch"}) append(*writer, name, nullptr);
  }
  const std::vector<std::string> sorted = {"Alder", "Birch", "Cedar"};
  // Stays open through the rounds: if a new cursor took over buffers still in use here, this
  // cursor's own reading would go wrong.
  auto beside = NewCursor("Orders");
  beside->Open();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto cursor = NewCursor("Orders");
    cursor->SetNaturalOrder(round == 1);
    cursor->Open();
    EXPECT_EQ(cursor->GetRecordSize(), 58);
    std::vector<std::string> names = NamesFromStart(*cursor);
    // Natural order does not follow the key, so the names are sorted first; in the other two
    // rounds the primary index must deliver them sorted.
    if (round == 1) std::sort(names.begin(), names.end());
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(NamesFromStart(*beside), sorted);
  }
  // The last shared cursor has to go before the table can be opened exclusively.
  beside.reset();

  // A sixth field of 120 characters: the records grow past any buffer a cursor left.
  TRestructureParams params;
  params.Structure = SampleStructure();
  // Starts from the descriptor of Name, so the new field is a string as well; number, name and
  // length are then its own.
  TFieldDesc remark = params.Structure.Fields[1];
  remark.SetNumber(6);
  remark.SetName("Remark");
  remark.SetLength(120);
  params.Structure.Fields.push_back(remark);
  auto restructuring = NewCursor("Orders", true);
  RestructureTable(*restructuring, params);
  restructuring.reset();

  const std::string long_remark(120, 'r');
  {
    auto writer = NewCursor("Orders");
    writer->Open();
    // The field needs more than its 120 characters, just as the 20 of Name take 21 bytes and a
    // not-null byte, so the size must pass 178.
    ASSERT_GT(writer->GetRecordSize(), 58 + 120);
    EXPECT_EQ(NamesFromStart(*writer), sorted);
    append(*writer, "Dogwood", long_remark.c_str());
  }
  auto reader = NewCursor("Orders");
  reader->Open();
  ASSERT_GT(reader->GetRecordSize(), 58 + 120);
  std::vector<uint8_t> record(reader->GetRecordSize());
  std::vector<std::string> remarks;
  reader->SetToBegin();
  // Reading ends at the first result other than 0. The text buffer has room for the 120 characters
  // and the closing zero.
  while (reader->GetNextRecord(record.data()) == 0) {
    char text[128] = {};
    bool is_null = true;
    reader->GetField(6, record.data(), is_null, text);
    remarks.emplace_back(is_null ? "-" : text);
  }
  // The three older rows come first in key order and have a null remark. Dogwood must come back
  // with its text complete, which a buffer of the old record size could not hold.
  EXPECT_EQ(remarks, (std::vector<std::string>{"-", "-", "-", long_remark}));
}

// Choosing an order reads only the index's descriptor: the key objects the writes need are made
// by the first write, for every index of the table as it is then.
TEST_F(TableTest, WritesAfterReadOnlyIndexChoicesKeepEveryIndex) {
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->Open();
  cursor->SetIndexName("ByAmount");
  EXPECT_EQ(cursor->CurrentIndexDescriptor().Name, "ByAmount");
  // The empty name selects the primary index, here the one over field 2.
  cursor->SetIndexName("");
  EXPECT_EQ(cursor->CurrentIndexDescriptor().FieldNumbers[0], 2);
  cursor->SetIndexName("ByAmount");
  // Insertion order, name order and amount order all differ for these rows, so a reading in the
  // wrong order can't pass by chance.
  const struct {
    const char* name;
    double amount;
  } rows[] = {{"Beta", 1.5}, {"Alpha", 3.0}, {"Gamma", 2.25}};
  for (const auto& r : rows) {
    std::vector<uint8_t> row(cursor->GetRecordSize());
    cursor->InitRecordBuffer(row.data());
    cursor->PutField(2, row.data(), false, false, r.name);
    cursor->PutField(3, row.data(), false, false, &r.amount);
    // The rows are written while ByAmount is the current order, yet the primary index, so far only
    // chosen and left again, must receive its keys too.
    cursor->AppendRecord(row.data(), true);
  }
  EXPECT_EQ(cursor->CurrentIndexDescriptor().Name, "ByAmount");
  // Amounts rise 1.5, 2.25, 3.0, which puts Alpha last; by name, two lines below, it comes first.
  EXPECT_EQ(NamesFromStart(*cursor), (std::vector<std::string>{"Beta", "Gamma", "Alpha"}));
  cursor->SetIndexName("");
  EXPECT_EQ(NamesFromStart(*cursor), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(TableTest, AutoIncrementLivesInTheRecordHeader) {
  TCreateTableParams params;
  // Id stands second on purpose: the place of its value must not depend on where the field comes
  // in the list.
  params.Fields = testing::Fields({{"Code", 1, 20}, {"Id", 6, 0, 29}});
  params.Indexes = {Index("", {2})};
  Create("Small", params);
  auto cursor = NewCursor("Small");
  cursor->Open();
  // Nine bytes of header, then 21 for Code and one for its not-null byte. Id adds nothing, as its
  // value occupies bytes 5 to 8 of the header.
  EXPECT_EQ(cursor->GetRecordSize(), 9 + 21 + 1);
  EXPECT_EQ(cursor->GetFieldDesc(2).Offset(), 5);
}

TEST_F(TableTest, PrimaryKeyOptionalMakesATableWithoutPrimaryKey) {
  TCreateTableParams params;
  params.Fields = testing::Fields({{"Line", 1, 40}});
  // Without this flag a structure that has no primary key fields is refused with MARL_INVALIDKEY,
  // as the structure checks further down show.
  params.PrimaryKeyOptional = true;
  Create("Result", params);
  auto cursor = NewCursor("Result");
  cursor->Open();
  EXPECT_TRUE(cursor->Table()->NoPrimaryKey());
  // With no key to follow, the cursor falls back to natural order although nobody asked for it,
  // and its visible set is active from the start.
  EXPECT_TRUE(cursor->InNaturalOrder());
  EXPECT_TRUE(cursor->VisibleSetActive());
}

TEST_F(TableTest, CreatePreconditions) {
  Create("Orders");
  auto shared = NewCursor("Orders");
  TCreateTableParams params = SampleStructure();
  // A shared cursor is turned away although the table also exists: the access mode is judged
  // before the files are.
  EXPECT_EQ(CodeOf([&] { shared->CreateTable(params); }), MARL_NEEDEXCLACCESS);
  auto read_only = NewCursor("Orders", true);
  read_only->SetReadOnly(true);
  EXPECT_EQ(CodeOf([&] { read_only->CreateTable(params); }), MARL_OSEACCES);
  auto again = NewCursor("Orders", true);
  EXPECT_EQ(CodeOf([&] { again->CreateTable(params); }), MARL_TABLEEXISTS);
  // Overwriting has to be asked for. The same cursor and the same structure failed one step
  // earlier.
  params.Overwrite = true;
  params.Description = "Replaced";
  EXPECT_EQ(CodeOf([&] { again->CreateTable(params); }), 0);
  EXPECT_EQ(again->GetDescription(), "Replaced");
  // Creating a table another cursor of the directory has open is refused.
  auto reader = NewCursor("Orders");
  reader->Open();
  // Overwrite is still set here, but it does not reach a table that is in use.
  EXPECT_EQ(CodeOf([&] { again->CreateTable(params); }), MARL_OSEACCES);
}

// ---- Structure checks ----

struct StructureCase {
  const char* what;
  // Applied to a fresh sample structure, so that a row breaks what it names and inherits nothing
  // from the row before.
  std::function<void(TCreateTableParams&)> change;
  uint16_t code;
  // Null means that the row makes no claim about the field or index named in the error.
  const char* field = nullptr;
  const char* index = nullptr;
};

TEST_F(TableTest, StructureChecksRaiseTheirCodes) {
  // Keeps the primary index and adds the wanted number of indexes over Amount, each with a name of
  // its own so that no name clash is reported first.
  auto many_indexes = [](int count) {
    return [count](TCreateTableParams& p) {
      p.Indexes.resize(1);
      for (int i = 0; i < count; ++i) p.Indexes.push_back(Index("I" + std::to_string(i), {3}));
    };
  };
  // Each row gives the change, the expected code and, where it matters, the field and index the
  // error must name. The pairs of rows near a limit, such as 31 and 33 indexes, keep a check from
  // testing for one exact number.
  const StructureCase cases[] = {
      {"password of 16 characters",
       [](auto& p) {
         p.Encrypted = true;
         p.Password = "0123456789abcdef";
       },
       MARL_INVALIDPASSWORD},
      {"blank password",
       [](auto& p) {
         p.Encrypted = true;
         p.Password = "  ";
       },
       MARL_INVALIDPASSWORD},
      {"language not installed", [](auto& p) { p.LanguageId = 0x7F7F; }, MARL_CANNOTLOADLDDRV},
      {"1025 fields",
       [](auto& p) {
         // The copies share one name and one number, which would be errors of their own. The
         // expected code is the field limit, so the count is checked before the single fields are.
         const TFieldDesc copy = p.Fields[2];
         p.Fields.resize(1025, copy);
         // An empty primary index and the optional flag take the key out of play, leaving the
         // number of fields as the point of the row.
         p.Indexes = {Index("", {})};
         p.PrimaryKeyOptional = true;
       },
       MARL_FLDLIMIT},
      {"33 secondary indexes", many_indexes(33), MARL_INDEXLIMIT},
      {"31 secondary indexes", many_indexes(31), MARL_INDEXLIMIT},
      {"BLOB block of 63 bytes", [](auto& p) { p.BlobBlockSize = 63; }, MARL_BLOBLIMIT},
      {"name begins with a digit", [](auto& p) { p.Fields[2].SetName("1Amount"); },
       MARL_INVALIDFIELDNAME, "1Amount"},
      {"names differ in case only", [](auto& p) { p.Fields[2].SetName("NAME"); },
       MARL_INVALIDFIELDNAME, "NAME"},
      {"empty name", [](auto& p) { p.Fields[2].SetName("   "); }, MARL_INVALIDFIELDNAME},
      {"same field number", [](auto& p) { p.Fields[2].SetNumber(2); }, MARL_INVALIDFLDTYPE,
       "Amount"},
      {"type 0", [](auto& p) { p.Fields[2].SetType(0); }, MARL_INVALIDFLDTYPE, "Amount"},
      {"string of 251", [](auto& p) { p.Fields[1].SetLength(251); }, MARL_INVALIDFLDTYPE, "Name"},
      {"computed field", [](auto& p) { p.Fields[2].SetComputed(true); }, MARL_INVALIDFLDTYPE},
      {"bad default", [](auto& p) { p.Fields[2].SetDefault("many"); }, MARL_INVALIDVCHKSTRUCT,
       "Amount"},
      {"bad maximum", [](auto& p) { p.Fields[4].SetMaximum("2004-13-45"); }, MARL_INVALIDVCHKSTRUCT,
       "Created"},
      {"index name begins with a digit", [](auto& p) { p.Indexes[1].Name = "9x"; },
       MARL_INVALIDINDEXNAME, nullptr, "9x"},
      {"two indexes of one name", [](auto& p) { p.Indexes.push_back(Index("byamount", {1})); },
       MARL_INDEXEXISTS, nullptr, "byamount"},
      {"gap in the key fields",
       [](auto& p) {
         // Zero marks the end of a key's field list, so field 1 after it makes a gap. The error
         // names the offending number, "0", in place of a field name.
         p.Indexes[1] = Index("Gap", {3, 0, 1});
       },
       MARL_INVALIDIDXDESC, "0", "Gap"},
      {"unknown key field", [](auto& p) { p.Indexes[0] = Index("", {9}); }, MARL_INVALIDIDXDESC,
       "9", "Primary"},
      {"index over a BLOB", [](auto& p) { p.Indexes[1] = Index("ByNotes", {4}); },
       MARL_SEARCHCOLREQD, "Notes", "ByNotes"},
      {"key above 522 bytes",
       [](auto& p) {
         // Adds string fields numbered 6, 7 and 8. At 251 bytes and a not-null byte each they make
         // 756 bytes of key, above 522; two of them, 504, would still fit.
         for (const char* name : {"A", "B", "C"}) {
           TFieldDesc wide = p.Fields[1];
           wide.SetName(name);
           wide.SetLength(250);
           wide.SetNumber(static_cast<uint16_t>(p.Fields.size() + 1));
           p.Fields.push_back(wide);
         }
         p.Indexes[1] = Index("Wide", {6, 7, 8});
       },
       MARL_INVALIDKEY, nullptr, "Wide"},
      {"secondary index without fields", [](auto& p) { p.Indexes[1] = Index("Empty", {}); },
       MARL_INVALIDKEY},
      {"no primary key fields", [](auto& p) { p.Indexes[0] = Index("", {}); }, MARL_INVALIDKEY},
      {"text index over a number", [](auto& p) { p.TextIndex = Index("", {3}); },
       MARL_SEARCHCOLREQD, "Amount"},
  };
  for (const StructureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The change function alters the structure in place, so each row needs its own copy.
    TCreateTableParams params = SampleStructure();
    c.change(params);
    auto cursor = NewCursor("Checked", true);
    // The exception is caught here rather than turned into a code, because the table, database,
    // field and index names it carries are tested as well.
    try {
      cursor->CreateTable(params);
      ADD_FAILURE() << "no error";
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorCode, c.code);
      EXPECT_EQ(error.ErrorTableName, "Checked");
      EXPECT_EQ(error.ErrorDatabaseName, directory_->Path());
      if (c.field != nullptr) {
        EXPECT_EQ(error.ErrorFieldName, c.field);
      }
      if (c.index != nullptr) {
        EXPECT_EQ(error.ErrorIndexName, c.index);
      }
    }
    // A refused structure leaves no data file, so the checks run before files are made. It also
    // lets the next row use the same table name without meeting an existing table.
    EXPECT_FALSE(std::filesystem::exists(PathOf("Checked.DAT")));
  }
}

TEST_F(TableTest, StructureChecksAcceptTheLimits) {
  TCreateTableParams params = SampleStructure();
  params.Encrypted = true;
  params.Password = "0123456789abcde";  // 15 characters
  // Covers a string and a memo field: both may be text-indexed, while the number in the refused
  // row above may not.
  params.TextIndex = Index("", {2, 4});
  params.BlobBlockSize = 64;
  auto cursor = NewCursor("Limits", true);
  EXPECT_EQ(CodeOf([&] { cursor->CreateTable(params); }), 0);
  // CreateTable completes the parameters it is given: it fills in the key size of the text index
  // and marks the primary index unique, which Index() had left false.
  EXPECT_EQ(params.TextIndex.KeySize, 68);
  EXPECT_EQ(params.Indexes[0].Name, "");
  EXPECT_TRUE(params.Indexes[0].Unique);
}

TEST(StructureHelpers, FieldAndIndexChanges) {
  TFieldDesc a;
  a.SetNumber(1);
  a.SetType(1);
  a.SetLength(10);
  a.SetDefault("abc");
  // The physical size follows from type and length, so it is set before the copy is made; the two
  // descriptors then differ only where the test makes them.
  SetFieldPhysicalSize(a);
  TFieldDesc b = a;
  b.SetDefault("ABC");
  EXPECT_FALSE(TDataCursor::FieldDescChanged(b, a));  // texts compare without case
  b.SetRequired(true);
  // A change of the required flag counts, while the same default in other letters does not.
  EXPECT_TRUE(TDataCursor::FieldDescChanged(b, a));

  std::vector<TFieldDesc> fields = testing::Fields({{"A", 6}, {"B", 1, 10}, {"C", 7}});
  // The numbers 5, 3 and 9 become 1, 2 and 3 by position in the list. Key fields must follow their
  // fields: {3, 9} turns into {2, 3}, {5} into {1}, and the text index's {3} into {2}.
  fields[0].SetNumber(5);
  fields[1].SetNumber(3);
  fields[2].SetNumber(9);
  TIndexDescList indexes = {Index("", {3, 9}), Index("ByA", {5})};
  TIndexDescriptor text = Index("", {3});
  TDataCursor::RenumberFields(fields, indexes, text);
  EXPECT_EQ(fields[2].Number(), 3);
  EXPECT_EQ(indexes[0].FieldNumbers[0], 2);
  EXPECT_EQ(indexes[0].FieldNumbers[1], 3);
  EXPECT_EQ(indexes[1].FieldNumbers[0], 1);
  EXPECT_EQ(text.FieldNumbers[0], 2);
}

TEST(LanguageNames, LookupsIgnoreCase) {
  EXPECT_TRUE(IsLanguageName("ansi standard"));
  EXPECT_EQ(LanguageIdOfName("German (Standard)"), 0x0407);
  // An unknown language gives 0. For sort orders 0 is the default order's own number, as the next
  // line shows, so there it can't be read as "not found".
  EXPECT_EQ(LanguageIdOfName("Klingon"), 0);
  EXPECT_EQ(SortIdOfName(0x0407, "DEFAULT ORDER"), 0);
  EXPECT_TRUE(IsSortOrderName(0x0407, "german phone book order"));
  // 0x0407 and 0x1407 share the primary language in their low ten bits, 0x07, and so share its
  // sort orders. 0x0409 has another one and offers just the default order of the two names.
  EXPECT_TRUE(IsSortOrderName(0x1407, "German Phone Book Order"));
  EXPECT_FALSE(IsSortOrderName(0x0409, "German Phone Book Order"));
  EXPECT_TRUE(IsSortOrderName(0x0409, "Default Order"));
}

// ---- Opening, sharing, exclusive access ----

TEST_F(TableTest, CursorsOfOneDirectoryShareTheTable) {
  Create("Orders");
  auto first = NewCursor("Orders");
  // Another letter case and an extension still lead to the same table; two table objects in one
  // directory would each keep their own counts and locks.
  auto second = NewCursor("orders.dat");
  first->Open();
  second->Open();
  EXPECT_EQ(first->Table(), second->Table());
  EXPECT_EQ(first->Table()->OpenCount(), 2);
  auto exclusive = NewCursor("Orders", true);
  // An exclusive open is refused while shared cursors hold the table, and the cursor that asked
  // stays closed, so it can try again below.
  EXPECT_EQ(CodeOf([&] { exclusive->Open(); }), MARL_OSEACCES);
  EXPECT_FALSE(exclusive->IsOpen());
  first->Close();
  second->Close();
  // The table leaves the list with its last cursor, which is what makes the exclusive open
  // possible.
  EXPECT_TRUE(directory_->Tables().empty());

  exclusive->Open();
  auto other = NewCursor("Orders");
  EXPECT_EQ(CodeOf([&] { other->Open(); }), MARL_OSEACCES);
  // A clone joins its original's table even though that is exclusive, whereas a new cursor of the
  // same directory was just refused.
  auto clone = exclusive->Clone();
  EXPECT_TRUE(clone->IsOpen());
  EXPECT_EQ(clone->Table(), exclusive->Table());
  EXPECT_EQ(clone->GetFieldCount(), 5);

  // Deleting or renaming a table that is open in the directory is refused.
  auto closed = NewCursor("Orders");
  // The cursor that asks is closed, but the table is still open through others. What counts is the
  // use of the table, not the state of this cursor.
  EXPECT_EQ(CodeOf([&] { closed->DeleteTable(); }), MARL_OSEACCES);
  EXPECT_EQ(CodeOf([&] { closed->RenameTable("Other"); }), MARL_OSEACCES);
}

TEST_F(TableTest, PropertiesNeedAClosedCursor) {
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->Open();
  // These settings decide how a table is found and opened, so changing them under an open cursor
  // raises. SetInternal at the end is the exception and goes through.
  EXPECT_EQ(CodeOf([&] { cursor->SetExclusive(true); }), MARL_TABLEOPEN);
  EXPECT_EQ(CodeOf([&] { cursor->SetTableName("Other"); }), MARL_TABLEOPEN);
  EXPECT_EQ(CodeOf([&] { cursor->SetNaturalOrder(true); }), MARL_TABLEOPEN);
  EXPECT_EQ(CodeOf([&] { cursor->DeleteTable(); }), MARL_TABLEOPEN);
  EXPECT_EQ(CodeOf([&] { cursor->SetInternal(true); }), 0);
}

TEST_F(TableTest, TableNameKeepsOnlyTheBareName) {
  auto cursor = NewCursor("/some/where/else/Orders.DAT");
  // The folder comes from the cursor's directory object. The path and the extension given here are
  // dropped rather than followed.
  EXPECT_EQ(cursor->TableName(), "Orders");
}

TEST_F(TableTest, MissingIndexFileIsRecreated) {
  Create("Orders");
  // Takes the index definitions away with the file; the data file alone is left to open from.
  std::filesystem::remove(PathOf("Orders.IDX"));
  auto cursor = NewCursor("Orders");
  cursor->Open();
  EXPECT_TRUE(cursor->Table()->IndexRecreated());
  EXPECT_TRUE(std::filesystem::exists(PathOf("Orders.IDX")));
  // The new file is a bare header: the indexes the table had are not rebuilt.
  EXPECT_EQ(FileBytes(PathOf("Orders.IDX")).size(), static_cast<size_t>(kIndexHeaderSize));
  cursor->Close();
  auto again = NewCursor("Orders");
  again->Open();
  // The flag speaks of the opening that made the file. On the next opening the index file is
  // there, but it defines no primary key.
  EXPECT_FALSE(again->Table()->IndexRecreated());
  EXPECT_TRUE(again->Table()->NoPrimaryKey());
}

TEST_F(TableTest, MissingDataFileRaisesNotFound) {
  auto cursor = NewCursor("Nothing");
  EXPECT_EQ(CodeOf([&] { cursor->Open(); }), MARL_OSENOENT);
  // A failed open must leave no half-open table in the directory, where it would stand in the way
  // of later exclusive use.
  EXPECT_TRUE(directory_->Tables().empty());
  EXPECT_EQ(CodeOf([&] { cursor->DeleteTable(); }), MARL_OSENOENT);
}

TEST_F(TableTest, EncryptedTableNeedsItsPassword) {
  TCreateTableParams params = SampleStructure();
  params.Encrypted = true;
  params.Password = "Secret1";
  Create("Vault", params);

  auto closed = NewCursor("Vault");
  // A closed cursor can tell that a table is encrypted and read its description, although opening
  // it needs the password in the session.
  EXPECT_TRUE(closed->IsEncrypted());
  EXPECT_EQ(closed->GetPassword(), "Secret1");
  EXPECT_EQ(closed->GetDescription(), "Sample table");

  auto refused = NewCursor("Vault");
  // Caught by hand because the error must also name the table.
  try {
    refused->Open();
    ADD_FAILURE() << "opened without a password";
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorCode, MARL_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(error.ErrorTableName, "Vault");
  }
  EXPECT_FALSE(refused->IsOpen());
  EXPECT_TRUE(directory_->Tables().empty());

  // A handler that declines ends the open; one that supplies a password is asked until the
  // session holds the right one.
  int declined = 0;
  refused->SetPasswordHandler([&](TDataCursor&) {
    // Counting the calls shows that a handler which declines is asked once and not again.
    ++declined;
    return false;
  });
  EXPECT_EQ(CodeOf([&] { refused->Open(); }), MARL_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(declined, 1);
  int asked = 0;
  auto asking = NewCursor("Vault");
  asking->SetPasswordHandler([&](TDataCursor&) {
    // The first call adds a wrong password and the second the right one. Returning true means "try
    // again", so the open asks twice and then succeeds.
    session_.AddPassword(++asked == 1 ? "wrong" : "Secret1");
    return true;
  });
  EXPECT_EQ(CodeOf([&] { asking->Open(); }), 0);
  EXPECT_TRUE(asking->IsOpen());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(asking->GetPassword(), "Secret1");
  // The password handler goes with the close; log handlers stay.
  asking->Close();
  // With the session's passwords cleared and the handler dropped by the close, nothing can supply
  // the password any more, and the same cursor is refused.
  session_.RemoveAllPasswords();
  EXPECT_EQ(CodeOf([&] { asking->Open(); }), MARL_NOTSUFFTABLERIGHTS);
}

TEST_F(TableTest, RenameAndDeleteMoveTheFiles) {
  Create("Orders");
  auto cursor = NewCursor("Orders");
  // The cursor is closed, as a rename needs. Data, index and BLOB file move together, and the old
  // data file must be gone.
  cursor->RenameTable("Archive");
  for (const char* file : {"Archive.DAT", "Archive.IDX", "Archive.BLB"}) {
    EXPECT_TRUE(std::filesystem::exists(PathOf(file))) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(PathOf("Orders.DAT")));
  // A new name with a directory part moves the files there.
  testing::TestDir elsewhere;
  auto archive = NewCursor("Archive");
  archive->RenameTable(elsewhere / "Moved");
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "Moved.DAT"));
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "Moved.BLB"));
  EXPECT_FALSE(std::filesystem::exists(PathOf("Archive.IDX")));

  // The name is free again after the rename, so creating it does not collide with an existing
  // table.
  Create("Orders");
  auto backup = NewCursor("Orders");
  // Each file gets a backup beside it under its own extension: DBK, IBK and BBK for data, index
  // and BLOB file.
  backup->BackupTableFiles();
  for (const char* file : {"Orders.DBK", "Orders.IBK", "Orders.BBK"}) {
    EXPECT_TRUE(std::filesystem::exists(PathOf(file))) << file;
  }
  Create("Doomed");
  std::filesystem::remove(PathOf("Doomed.IDX"));  // a missing index file does not stop it
  auto doomed = NewCursor("Doomed");
  doomed->DeleteTable();
  EXPECT_FALSE(std::filesystem::exists(PathOf("Doomed.DAT")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("Doomed.IDX")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("Doomed.BLB")));
}

// Refuses what a folder closed to this user refuses: every look-up below `folder`, and the open
// of `unreadable` (a file a readable folder holds but this user may not read).
class ClosedFolderCalls : public OsFileCalls {
 public:
  ClosedFolderCalls(std::string folder, std::string unreadable)
      : folder_(std::move(folder) + "/"), unreadable_(std::move(unreadable)) {}
  // Stands in for the system's refusal, so the result does not depend on the user who runs the
  // test. Other paths go on to the real call.
  int Open(const char* path, int flags, mode_t mode) override {
    if (Below(path) || unreadable_ == path) return Refuse();
    return OsFileCalls::Open(path, flags, mode);
  }
  int Stat(const char* path, struct stat* info) override {
    return Below(path) ? Refuse() : OsFileCalls::Stat(path, info);
  }

 private:
  // The folder was stored with a slash at its end, so a neighbour whose name merely begins the
  // same does not match, and neither does the folder itself.
  bool Below(std::string_view path) const { return path.substr(0, folder_.size()) == folder_; }
  // Fails the way a system call does, with -1 and the reason in errno, since the caller tells
  // "denied" from "missing" by errno.
  static int Refuse() {
    errno = EACCES;
    return -1;
  }
  std::string folder_, unreadable_;
};

// The code of opening the table `name` of `folder` in a session of its own; 0 when it opens.
uint16_t OpenCode(const std::string& folder, const std::string& name) {
  // A session of its own starts without the tables and buffers of the fixture's directory, so the
  // open has to go to the files.
  TDataSession session;
  TDataDirectory* directory = OpenDataDirectory(session, "Other", folder);
  const uint16_t code = CodeOf([&] {
    // The cursor lives inside the lambda and is gone before the directory is closed, even when the
    // open raises.
    TDataCursor cursor(directory);
    cursor.SetTableName(name);
    cursor.Open();
    cursor.Close();
  });
  CloseDataDirectory(session, directory);
  return code;
}

// A table in a folder closed to this user (another user's 0700 folder) may well be there: its
// open is access denied, as an unreadable table in a readable folder is, never "does not exist",
// which a table truly missing still is. Each table is a copy no cursor of this process opened.
TEST_F(TableTest, AFolderClosedToThisUserIsAccessDeniedNotAMissingTable) {
  Create("Orders");
  const std::string closed = PathOf("Closed");
  std::filesystem::create_directory(closed);
  for (const char* file : {"Orders.DAT", "Orders.IDX", "Orders.BLB"}) {
    std::filesystem::copy_file(PathOf(file), closed + "/" + file);
    // Skips the six letters of "Orders", leaving the extension: "Orders.DAT" is copied to
    // "Unreadable.DAT".
    std::filesystem::copy_file(PathOf(file), PathOf(std::string("Unreadable") + (file + 6)));
  }
  {
    ClosedFolderCalls calls(closed, PathOf("Unreadable.DAT"));
    ScopedOsFileCalls install(&calls);
    EXPECT_EQ(OpenCode(closed, "Orders"), MARL_OSEACCES);
    EXPECT_EQ(OpenCode(dir_.path(), "Unreadable"), MARL_OSEACCES);
    // The counter-check: in a readable folder a table that really isn't there must still be
    // reported as missing.
    EXPECT_EQ(OpenCode(dir_.path(), "Missing"), MARL_OSENOENT);
    TDataSession session;
    TDataDirectory* directory = OpenDataDirectory(session, "Other", closed);
    // Asking whether the table exists raises as well. A plain false would claim something that a
    // closed folder does not let anyone know.
    EXPECT_EQ(CodeOf([&] { directory->TableExists("Orders", false); }), MARL_OSEACCES);
    CloseDataDirectory(session, directory);
  }
  // With the refusing calls gone the same copy opens, so the earlier errors came from the refusal
  // and not from damaged files.
  EXPECT_EQ(OpenCode(closed, "Orders"), 0);

  // The same through the system's own permissions: as another user when this is the super-user
  // (whom permissions do not stop), else with the folder closed to its owner too.
  if (::geteuid() != 0) {
    // Takes all rights from the folder, which stops its owner too. They are given back right after
    // the open, before the expected results are settled, so the scratch folder can be cleared.
    ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    EXPECT_EQ(OpenCode(closed, "Orders"), MARL_OSEACCES);
    ::chmod(closed.c_str(), 0700);
    // The rest is for the super-user alone, whom the folder's mode would not have stopped.
    return;
  }
  const passwd* other = ::getpwnam("nobody");
  if (other == nullptr) GTEST_SKIP() << "no user 'nobody' to open the table as";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);  // the table folder itself stays 0700
  ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
  const uid_t uid = other->pw_uid;
  const gid_t gid = other->pw_gid;
  // Giving up the super-user's identity can't be undone, so a child process does it and the test
  // process keeps its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The user changes last: once it has, the process may no longer change its groups. Exit code
    // 99 stands for a failure here.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
    // The child reports through its exit code: 0 when both tables got the right error, 1 when the
    // closed folder's table was called missing, 2 for anything else. It leaves with _exit, so the
    // parent's scratch folder and test state are not cleaned up twice.
    const uint16_t folder = OpenCode(closed, "Orders");
    const uint16_t missing = OpenCode(dir_.path(), "Missing");
    ::_exit(folder == MARL_OSEACCES && missing == MARL_OSENOENT ? 0
            : folder == MARL_OSENOENT                           ? 1
                                                                : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the closed folder's table was reported missing";
}

// Appends a row named `name` to the table of `folder` through a session of its own, the table
// opened by the name `spelling`.
void AppendInOwnSession(const std::string& folder, const std::string& spelling, const char* name) {
  // One complete open, write and close, as another program would do it, so the next call has to
  // find the journal by name on disk.
  TDataSession session;
  TDataDirectory* directory = OpenDataDirectory(session, "Other", folder);
  {
    TDataCursor cursor(directory);
    cursor.SetTableName(spelling);
    cursor.Open();
    std::vector<uint8_t> row(cursor.GetRecordSize());
    cursor.InitRecordBuffer(row.data());
    cursor.PutField(2, row.data(), false, false, name);
    cursor.AppendRecord(row.data(), false);
    // Closes before the directory does; the block around it then ends the cursor's life in the
    // right order too.
    cursor.Close();
  }
  CloseDataDirectory(session, directory);
}

// The table's files are found whatever the letter case of the name it is opened by, and so is
// its journal: an open by another spelling keeps to the one journal the table has, never making
// a second one beside it, whose records the first one's readers would not see.
TEST_F(TableTest, AnOpenByAnotherSpellingKeepsToTheTablesOneJournal) {
  Create("Orders");
  auto journals = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      // The length test keeps the subtraction from going below zero on short names.
      if (name.size() > 4 && SameName(name.substr(name.size() - 4), ".JNL")) names.push_back(name);
    }
    return names;
  };
  AppendInOwnSession(dir_.path(), "Orders", "first");
  // The later comparison means something only if the first append did make a journal, so the test
  // stops here if not.
  ASSERT_EQ(journals(), std::vector<std::string>{"Orders.JNL"});
  AppendInOwnSession(dir_.path(), "ORDERS", "second");
  AppendInOwnSession(dir_.path(), "orders.dat", "third");
  EXPECT_EQ(journals(), std::vector<std::string>{"Orders.JNL"});
  auto cursor = NewCursor("Orders");
  cursor->Open();
  // The fixture's own directory sees the rows written under all three spellings, which a second
  // journal would have hidden in part.
  EXPECT_EQ(cursor->GetRecordCount(), 3);
}

TEST_F(TableTest, RestrictedDirectoryRefusesNamesThatLeaveIt) {
  Create("Orders");
  directory_->SetRestrictTableNames(true);
  // The ways out of a folder: a parent step, a subfolder, an absolute path, the parent's bare name
  // and a drive prefix.
  for (const char* name : {"../Orders", "sub/Orders", "/etc/passwd", "..", "C:Orders"}) {
    SCOPED_TRACE(name);
    // Made directly, since the NewCursor helper sets the name itself and would raise outside the
    // check.
    auto cursor = std::make_unique<TDataCursor>(directory_);
    EXPECT_EQ(CodeOf([&] { cursor->SetTableName(name); }), MARL_OSEACCES);
    // The existence check answers false for such names instead of raising.
    EXPECT_FALSE(directory_->TableExists(name, false));
  }
  auto cursor = NewCursor("Orders");
  testing::TestDir elsewhere;
  // The target of a rename is checked like a table name, or a table could be moved out of the
  // folder. Even "..Stolen", which has no delimiter, is refused.
  EXPECT_EQ(CodeOf([&] { cursor->RenameTable(elsewhere / "Stolen"); }), MARL_OSEACCES);
  EXPECT_EQ(CodeOf([&] { cursor->RenameTable("..Stolen"); }), MARL_OSEACCES);
  EXPECT_TRUE(std::filesystem::exists(PathOf("Orders.DAT")));
  // The restriction concerns names that leave the folder; a rename inside it works as before.
  EXPECT_EQ(CodeOf([&] { cursor->RenameTable("Kept"); }), 0);
  EXPECT_TRUE(std::filesystem::exists(PathOf("Kept.DAT")));
}

TEST_F(TableTest, EmptyTableDropsTheRecords) {
  Create("Orders");
  auto cursor = NewCursor("Orders", true);
  cursor->Open();
  AppendRecord(*cursor, "Alpha");
  AppendRecord(*cursor, "Beta");
  EXPECT_EQ(cursor->GetPhysicalRecordCount(), 2);
  auto shared = NewCursor("Orders");
  // The cursor isn't even open; being shared is enough to be refused.
  EXPECT_EQ(CodeOf([&] { EmptyTable(*shared); }), MARL_NEEDEXCLACCESS);
  EmptyTable(*cursor);
  EXPECT_EQ(cursor->GetPhysicalRecordCount(), 0);
  EXPECT_EQ(cursor->GetLiveRecordCount(), 0);
  // Emptying marks the text index settings as changed, which gets them written into the new index
  // file when the table closes.
  EXPECT_TRUE(cursor->TextIndexParamsChanged());
  cursor->Close();
  // Reopened to show that the files are empty and still carry the fields and the secondary index,
  // not just the objects in memory.
  cursor->Open();
  EXPECT_EQ(cursor->GetPhysicalRecordCount(), 0);
  EXPECT_EQ(cursor->GetFieldCount(), 5);
  EXPECT_EQ(cursor->Table()->Index().GetIndexCount(), 1);
}

TEST_F(TableTest, TextIndexParametersLiveInTheIndexFile) {
  std::vector<std::string> defaults;
  TCharSet default_space, default_include;
  InitTextIndexDefaults(defaults, default_space, default_include);
  Create("Plain");
  auto plain = NewCursor("Plain");
  plain->Open();
  // A table created without text settings takes the built-in ones, so a reader never meets an
  // empty list by accident.
  EXPECT_EQ(plain->GetStopWords().Count(), static_cast<int>(defaults.size()));
  EXPECT_EQ(plain->GetSpaceChars(), default_space);
  EXPECT_EQ(plain->GetIncludeChars(), default_include);

  TCreateTableParams params = SampleStructure();
  params.TextIndex = Index("", {2, 4});
  const std::vector<std::string> words = {"zeta", "alpha", std::string(5000, 'w')};
  // The parameters hold a pointer, so the vector has to outlive the creation. The include
  // characters are left unset and come back as the defaults.
  params.StopWords = &words;
  params.SpaceChars = StrToCharSet(" ,;");
  Create("Texts", params);
  auto texts = NewCursor("Texts", true);
  texts->Open();
  const TLanguageStringList& stop_words = texts->GetStopWords();
  ASSERT_EQ(stop_words.Count(), 3);
  // The words come back sorted, not in the order given: "alpha", the long run of "w", then "zeta".
  EXPECT_EQ(stop_words.Strings(0), "alpha");
  EXPECT_EQ(stop_words.Strings(1).size(), 4083u);  // cut to one page's data
  EXPECT_EQ(stop_words.Strings(2), "zeta");
  EXPECT_EQ(CharSetToStr(texts->GetSpaceChars()), " ,;");
  EXPECT_EQ(texts->GetIncludeChars(), default_include);

  // Emptying the table keeps them: they are written into the emptied index file on close.
  EmptyTable(*texts);
  const std::vector<std::string> replaced = {"omega"};
  // Set while the table is open and just emptied. The values reach the file with the close and are
  // read again by the reopening, which is why both calls follow.
  texts->SetTextIndexParams(&replaced, StrToCharSet(" "), StrToCharSet("abc"));
  texts->Close();
  texts->Open();
  ASSERT_EQ(texts->GetStopWords().Count(), 1);
  EXPECT_EQ(texts->GetStopWords().Strings(0), "omega");
  EXPECT_EQ(CharSetToStr(texts->GetIncludeChars()), "abc");
}

// ---- Database directories ----

TEST(DataDirectory, OpeningResolvesPathsAndReusesDirectories) {
  testing::TestDir dir;
  TDataSession session;
  // The name "Memory" in whatever case means the memory database, which has no path. Another name
  // with an empty path gets the session's working directory.
  TDataDirectory* memory = OpenDataDirectory(session, "mEmOrY", "");
  EXPECT_TRUE(memory->IsMemory());
  EXPECT_EQ(memory->Path(), "");
  TDataDirectory* working = OpenDataDirectory(session, "Work", "");
  EXPECT_EQ(working->Path(), session.GetWorkingDirectory());
  TDataDirectory* a = OpenDataDirectory(session, "A", " " + dir.path() + " ");
  // Blanks around the path and a missing or present final slash make no difference: both calls
  // lead to one directory object with two references, whose path ends in a slash.
  TDataDirectory* b = OpenDataDirectory(session, "B", dir.path() + "/");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->Path(), dir.path() + "/");
  EXPECT_EQ(a->GetDatabaseName(), dir.path() + "/");
  EXPECT_EQ(a->ReferenceCount(), 2);
  // Gives back one reference. The object lives on for "A", so each opening needs its own close.
  CloseDataDirectory(session, b);
  EXPECT_EQ(a->ReferenceCount(), 1);
  for (TDataDirectory* d : {a, memory, working}) CloseDataDirectory(session, d);
}

TEST(DataDirectory, TablesOfTheMemoryDatabaseLiveInMemory) {
  TDataSession session;
  TDataDirectory* memory = OpenDataDirectory(session, "Memory", "");
  {
    TDataCursor cursor(memory);
    // No SetInMemory call is needed here: in the memory database a cursor is in memory by itself.
    cursor.SetTableName("Scratch");
    cursor.SetExclusive(true);
    EXPECT_TRUE(cursor.InMemory());
    TCreateTableParams params = SampleStructure();
    cursor.CreateTable(params);
    // The second argument chooses between the tables in memory and those on disk.
    EXPECT_TRUE(memory->TableExists("Scratch", true));
    // A bare file name is looked up in the current folder, where a table without a path would have
    // ended up.
    EXPECT_FALSE(std::filesystem::exists("Scratch.DAT"));
    const auto names = memory->GetTableNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Scratch"), names.end());
    cursor.Open();
    EXPECT_EQ(cursor.GetFieldCount(), 5);
    cursor.Close();
    // Closing the cursor did not remove the table; in memory too it stays until it is deleted.
    cursor.DeleteTable();
    EXPECT_FALSE(memory->TableExists("Scratch", true));
  }
  CloseDataDirectory(session, memory);
}

TEST_F(TableTest, InMemoryAndDiskTablesOfOneNameAreDifferent) {
  Create("Orders");
  auto memory = NewCursor("Orders", true);
  // In a directory on disk the flag has to be set, and before the creation, which would otherwise
  // meet the existing files.
  memory->SetInMemory(true);
  TCreateTableParams params = SampleStructure();
  memory->CreateTable(params);
  auto disk = NewCursor("Orders");
  disk->Open();
  memory->Open();
  EXPECT_NE(disk->Table(), memory->Table());
  // Name and storage kind together identify a table, so both stand in the list under one name.
  EXPECT_EQ(directory_->Tables().size(), 2u);
  EXPECT_TRUE(directory_->TableExists("Orders", true));
}

TEST_F(TableTest, TemporaryNamesSkipExistingTables) {
  const std::string first = directory_->GetTempTableName(false);
  ASSERT_GE(first.size(), 5u);
  EXPECT_EQ(first.substr(first.size() - 4), ".DAT");
  // The temporary name already ends in ".DAT". The cursor drops the extension, and the file made
  // is the one the name promised.
  Create(first);
  const std::string second = directory_->GetTempTableName(false);
  // Asking for a name reserves nothing; it is the table created in between that makes the second
  // answer differ.
  EXPECT_NE(first, second);
  EXPECT_FALSE(directory_->TableExists(second, false));
  const auto names = directory_->GetTableNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0] + ".DAT", first);
}

// ---- Transactions ----

TEST_F(TableTest, RollbackLeavesTheFilesAsTheyWere) {
  Create("Orders");
  Create("Lines");
  auto orders = NewCursor("Orders");
  orders->Open();
  AppendRecord(*orders, "Before");
  const char* files[] = {"Orders.DAT", "Orders.IDX", "Orders.BLB", "Lines.DAT", "Lines.IDX"};
  std::vector<std::vector<uint8_t>> before;
  // Taken after the first record, so the comparison below also shows that the rollback keeps what
  // came before the transaction.
  for (const char* file : files) before.push_back(FileBytes(PathOf(file)));

  directory_->StartTransaction();
  EXPECT_TRUE(orders->Table()->IsInTransaction());
  EXPECT_TRUE(orders->Table()->TransactionLockHeld());
  // AppendRecord forces a flush, yet the files must not change: during a transaction even a forced
  // flush is held back.
  AppendRecord(*orders, "Inside");
  // A table opened during the transaction joins it.
  auto lines = NewCursor("Lines");
  lines->Open();
  EXPECT_TRUE(lines->Table()->IsInTransaction());
  AppendRecord(*lines, "Inside");
  // The cursor sees its own uncommitted record, although the files do not have it.
  EXPECT_EQ(orders->GetPhysicalRecordCount(), 2);
  // The last cursor of a table closing inside the transaction leaves the table to the rollback.
  lines->Close();
  // Both tables are still listed: without the one behind the closed cursor the rollback could not
  // undo its changes.
  EXPECT_EQ(directory_->Tables().size(), 2u);
  for (size_t i = 0; i < std::size(files); ++i) {
    EXPECT_EQ(FileBytes(PathOf(files[i])), before[i]) << files[i] << " written during it";
  }

  directory_->Rollback();
  EXPECT_FALSE(directory_->InTransaction());
  // Now the table that had no cursor left is closed for good, while Orders stays for the cursor
  // still on it.
  EXPECT_EQ(directory_->Tables().size(), 1u);
  EXPECT_FALSE(orders->Table()->TransactionLockHeld());
  for (size_t i = 0; i < std::size(files); ++i) {
    EXPECT_EQ(FileBytes(PathOf(files[i])), before[i]) << files[i];
  }
  // The counts in memory must go back along with the records, or the cursor would look for a
  // record that no longer exists.
  EXPECT_EQ(orders->GetPhysicalRecordCount(), 1);
  EXPECT_EQ(orders->GetLiveRecordCount(), 1);
}

TEST_F(TableTest, CommitWritesTheTransaction) {
  Create("Orders");
  auto orders = NewCursor("Orders");
  orders->Open();
  const auto before = FileBytes(PathOf("Orders.DAT"));
  directory_->StartTransaction();
  AppendRecord(*orders, "Inside");
  // Nothing reaches the data file before the commit, so what the reader finds below was written by
  // the commit.
  EXPECT_EQ(FileBytes(PathOf("Orders.DAT")), before);
  directory_->Commit({.Flush = true});
  EXPECT_FALSE(directory_->InTransaction());
  EXPECT_FALSE(orders->Table()->IsInTransaction());
  EXPECT_FALSE(orders->Table()->TransactionLockHeld());
  // Besides the transaction lock, the commit has to give back the write lock that the append gave
  // up only in name; kept, it would shut out other writers.
  EXPECT_FALSE(orders->Table()->WriteLockHeld());
  orders->Close();
  // Opened after the only other cursor closed, so it starts from what the commit left behind.
  auto reader = NewCursor("Orders");
  reader->Open();
  EXPECT_EQ(reader->GetPhysicalRecordCount(), 1);
  EXPECT_EQ(reader->GetLiveRecordCount(), 1);
}

TEST_F(TableTest, CommitWithoutEndKeepsTheTransactionGoing) {
  Create("Orders");
  Create("Lines");
  auto orders = NewCursor("Orders");
  orders->Open();
  directory_->StartTransaction();
  AppendRecord(*orders, "First");
  // The false result is not a failure, which would raise. As with the other locks, the result
  // tells whether another table object had changed the files.
  ASSERT_TRUE(orders->Table()->LockRecord(1) == false);
  orders->Table()->UnlockRecord(1);
  EXPECT_TRUE(orders->Table()->RecordHeld(1));  // deferred until the transaction ends

  directory_->Commit({.End = false});
  EXPECT_FALSE(orders->Table()->RecordHeld(1));  // deferred locks released
  EXPECT_TRUE(orders->Table()->IsInTransaction());
  EXPECT_TRUE(orders->Table()->TransactionLockHeld());
  EXPECT_FALSE(orders->Table()->WriteLockHeld());
  EXPECT_TRUE(directory_->InTransaction());
  // The data file as the table reads it (the commit may wait in the journal).
  const int64_t committed = orders->Table()->Data().GetSize();
  // Lines is empty and has the same structure, so a larger size means that the committed record is
  // counted in.
  EXPECT_GT(committed, int64_t(FileBytes(PathOf("Lines.DAT")).size()));

  // A table opened now still joins, and a rollback undoes only what came after the commit.
  auto lines = NewCursor("Lines");
  lines->Open();
  EXPECT_TRUE(lines->Table()->IsInTransaction());
  AppendRecord(*orders, "Second");
  directory_->Rollback();
  // "Second" is gone and "First" has stayed: the commit moved the point to which a rollback goes
  // back.
  EXPECT_EQ(orders->Table()->Data().GetSize(), committed);
  EXPECT_EQ(orders->GetPhysicalRecordCount(), 1);
}

TEST_F(TableTest, ClosingADirectoryRollsBackItsTransaction) {
  Create("Orders");
  const auto before = FileBytes(PathOf("Orders.DAT"));
  TDataSession other_session;
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  {
    // The cursor is destroyed at the end of the block with its transaction still open, so ending
    // it is left to the directory.
    TDataCursor cursor(other);
    cursor.SetTableName("Orders");
    cursor.Open();
    other->StartTransaction();
    AppendRecord(cursor, "Lost");
  }
  EXPECT_EQ(other->Tables().size(), 1u);  // kept for the transaction's end
  CloseDataDirectory(other_session, other);
  EXPECT_EQ(FileBytes(PathOf("Orders.DAT")), before);
  auto cursor = NewCursor("Orders", true);
  // An exclusive open is the strictest test: a file or lock left over from the other directory
  // would make it fail.
  EXPECT_EQ(CodeOf([&] { cursor->Open(); }), 0);  // nothing of the other directory is left open
}

TEST_F(TableTest, ChangesOfAnotherTableObjectAreDetected) {
  Create("Orders");
  TDataSession other_session;
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  {
    auto mine = NewCursor("Orders");
    mine->Open();
    TDataCursor theirs(other);
    theirs.SetTableName("Orders");
    theirs.Open();
    // Two sessions give two table objects over the same files, which then learn of each other's
    // work through the files alone, as two processes would.
    ASSERT_NE(mine->Table(), theirs.Table());
    EXPECT_FALSE(mine->Table()->CheckForChanges());
    AppendRecord(theirs, "Theirs");
    // The count is the one this table read earlier; it does not move until the table looks for
    // changes.
    EXPECT_EQ(mine->GetPhysicalRecordCount(), 0);
    EXPECT_TRUE(mine->Table()->CheckForChanges());
    EXPECT_EQ(mine->GetPhysicalRecordCount(), 1);
    EXPECT_EQ(mine->GetLiveRecordCount(), 1);
    // The look that found the change also took it in, so the same change is not reported twice.
    EXPECT_FALSE(mine->Table()->CheckForChanges());
    // Taking a lock looks for changes too.
    AppendRecord(theirs, "Again");
    // The result tells whether the files had changed, not whether the lock was obtained. Here it
    // is true because of the record just added.
    EXPECT_TRUE(mine->Table()->ReadLock());
    mine->Table()->ReadUnlock();
    EXPECT_EQ(mine->GetPhysicalRecordCount(), 2);
    // False, as the last lock already took in that record; the lock itself is held, as the next
    // line shows.
    EXPECT_FALSE(mine->Table()->BeginReadLock());
    EXPECT_TRUE(mine->Table()->StatementReadLockHeld());
    EXPECT_FALSE(mine->Table()->ReadLock());  // covered by the statement's lock
    mine->Table()->EndReadLock();
    EXPECT_FALSE(mine->Table()->StatementReadLockHeld());
  }
  // The block above ends both cursors before their directory goes.
  CloseDataDirectory(other_session, other);
}

// Opening reads the first record, which may take the table's read lock: holding it afterwards
// would keep every writer of another process waiting until this cursor's next operation.
TEST_F(TableTest, OpeningACursorGivesBackTheReadLockItsFirstReadTook) {
  Create("Orders");
  {
    auto writer = NewCursor("Orders");
    writer->Open();
    AppendRecord(*writer, "First");
  }
  TDataSession other_session;
  // Another session has no buffers of this table, so its opening really has to read the first
  // record from the file.
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  // The first read takes a different way in each order, through the records or through the primary
  // index.
  for (bool natural : {true, false}) {
    SCOPED_TRACE(natural ? "natural order" : "primary index");
    TDataCursor reader(other);
    reader.SetTableName("Orders");
    reader.SetNaturalOrder(natural);
    reader.Open();
    EXPECT_FALSE(reader.Table()->ReadLockHeld());
    // Counting may take the lock for a moment as well and must also give it back.
    EXPECT_EQ(reader.GetLiveRecordCount(), 1);
    EXPECT_FALSE(reader.Table()->ReadLockHeld());
  }
  CloseDataDirectory(other_session, other);
}

// A held read lock spans the operations that follow, each of which would otherwise take and give
// back its own: another directory's writer stays out until it is given back. Taking it catches
// up with that writer's earlier change first, and nothing is held under a lock the table
// already has or by a cursor that takes no read locks.
TEST_F(TableTest, HeldReadLockSpansOperationsUntilGivenBack) {
  Create("Orders");
  TDataSession other_session;
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  {
    // A writer kept out fails at its first try instead of waiting.
    ScopedLockRetry once({1, std::chrono::milliseconds(0)}, [](std::chrono::milliseconds) {});
    auto reader = NewCursor("Orders");
    reader->SetNaturalOrder(true);
    reader->Open();
    TDataCursor theirs(other);
    theirs.SetTableName("Orders");
    theirs.Open();
    // Written before the lock is taken and not yet known to the reader; the count after the hold
    // shows that taking it brought the reader up to date.
    AppendRecord(theirs, "First");
    ASSERT_TRUE(reader->HoldReadLock());
    EXPECT_EQ(reader->GetLiveRecordCount(), 1);
    // True means that the caller now owes a release. A nested caller gets false and so leaves the
    // lock to the outer one.
    EXPECT_FALSE(reader->HoldReadLock());  // held already: nothing more to give back
    std::vector<uint8_t> record(reader->GetRecordSize());
    reader->SetToBegin();
    EXPECT_EQ(reader->GetNextRecord(record.data()), 0);
    EXPECT_EQ(reader->GetNextRecord(record.data()), MARL_EOF);
    // Two reads, one of them past the last record, have come and gone, and the lock is still
    // there.
    EXPECT_TRUE(reader->Table()->ReadLockHeld());
    // AppendRecord takes the write lock before it touches anything, so the refused attempt leaves
    // no partial record and the next one can succeed.
    EXPECT_EQ(CodeOf([&] { AppendRecord(theirs, "Refused"); }), MARL_LOCKTIMEOUT);
    reader->ReleaseHeldReadLock();
    EXPECT_FALSE(reader->Table()->ReadLockHeld());
    EXPECT_EQ(CodeOf([&] { AppendRecord(theirs, "Second"); }), 0);
    reader->ReleaseHeldReadLock();  // nothing held: nothing happens
    ASSERT_TRUE(reader->HoldReadLock());
    // Holding again catches up with the record written in between.
    EXPECT_EQ(NamesFromStart(*reader), (std::vector<std::string>{"First", "Second"}));
    reader->ReleaseHeldReadLock();

    // The statement's lock already keeps writers out, so there is nothing to hold and nothing to
    // release.
    reader->BeginReadLock();
    EXPECT_FALSE(reader->HoldReadLock());
    EXPECT_FALSE(reader->Table()->ReadLockHeld());
    reader->EndReadLock();
    // Both cursors have to close before the table can be opened exclusively.
    reader.reset();
    theirs.Close();
    auto exclusive = NewCursor("Orders", true);
    exclusive->Open();
    // An exclusive cursor has no other users to guard against and takes no read lock.
    EXPECT_FALSE(exclusive->HoldReadLock());
    EXPECT_FALSE(exclusive->Table()->ReadLockHeld());
  }
  CloseDataDirectory(other_session, other);
}

// Every read of a file fails while installed.
class FailingReads : public OsFileCalls {
 public:
  ssize_t PRead(int, void*, size_t, off_t) override {
    // The value errno has after a real device error, so the code above it goes down its ordinary
    // path for failed reads.
    errno = EIO;
    return -1;
  }
};

// A read lock is a slot of the index file alone: that is the range every writer takes first, so
// a reader there keeps writers of the table's files out, the BLOB file's included. Taking it and
// giving it back are one lock call each.
TEST_F(TableTest, AReadLockHoldsASlotOfTheIndexFileAlone) {
  struct Case {
    const char* what;
    std::function<void(TDataTable&)> take;
    std::function<void(TDataTable&)> give_back;
  };
  const Case cases[] = {
      {"operation read lock", [](TDataTable& t) { t.ReadLock(); },
       [](TDataTable& t) { t.ReadUnlock(); }},
      {"statement read lock", [](TDataTable& t) { t.BeginReadLock(); },
       [](TDataTable& t) { t.EndReadLock(); }},
  };
  Create("Orders");
  // Both probes ask for the range a writer would take, one in the index file and one in the BLOB
  // file.
  const auto index_held = [&] {
    return RangeLockedElsewhere(PathOf("Orders.IDX"), kWriteLockOffset, kWriteLockLength);
  };
  const auto blob_held = [&] {
    return RangeLockedElsewhere(PathOf("Orders.BLB"), kWriteLockOffset, kWriteLockLength);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cursor = NewCursor("Orders");
    cursor->Open();
    TDataTable& table = *cursor->Table();
    // Without a BLOB field there would be no lock to expect in that file, and the check for its
    // absence would prove nothing.
    ASSERT_TRUE(table.HasBlobFields());
    // Lives outside both blocks, so its count runs on from taking the lock to giving it back: 1,
    // then 2.
    CountingLocks counting;
    {
      // Installed just around the step itself, which keeps the lock calls of the probes out of the
      // count.
      ScopedOsFileCalls install(&counting);
      c.take(table);
    }
    EXPECT_EQ(counting.calls, 1);
    EXPECT_TRUE(index_held());
    EXPECT_FALSE(blob_held());
    {
      ScopedOsFileCalls install(&counting);
      c.give_back(table);
    }
    EXPECT_EQ(counting.calls, 2);
    // Both calls used the same file descriptor, so the lock was given back in the file where it
    // was taken.
    EXPECT_EQ(counting.fds.size(), 1u);
    EXPECT_FALSE(index_held());
    EXPECT_FALSE(blob_held());
    cursor->Close();
  }
}

// Each lock step looks for other processes' changes once its lock is taken. When that look
// fails, the step raises holding nothing: none of the callers told of the failure gives a lock
// back, so one left held would keep other processes' writers out, and the table's own journal
// close waiting.
TEST_F(TableTest, ALockStepWhoseChangeCheckFailsHoldsNothing) {
  // A lock left held would be met at its first try.
  ScopedLockRetry no_waits({8, std::chrono::milliseconds(0)}, [](std::chrono::milliseconds) {});
  struct Case {
    const char* what;
    std::function<void(TDataTable&)> take;
    std::function<bool(const TDataTable&)> held;
    std::function<void(TDataTable&)> give_back;
  };
  // For each kind of lock: how to take it, how to ask whether it is held, and how to give it back.
  // The transaction row asks two questions, as a failed start must leave neither the lock nor the
  // table marked as being in a transaction.
  const Case cases[] = {
      {"operation read lock", [](TDataTable& t) { t.ReadLock(); },
       [](const TDataTable& t) { return t.ReadLockHeld(); }, [](TDataTable& t) { t.ReadUnlock(); }},
      {"statement read lock", [](TDataTable& t) { t.BeginReadLock(); },
       [](const TDataTable& t) { return t.StatementReadLockHeld(); },
       [](TDataTable& t) { t.EndReadLock(); }},
      {"write lock", [](TDataTable& t) { t.WriteLock(); },
       [](const TDataTable& t) { return t.WriteLockHeld(); },
       [](TDataTable& t) { t.WriteUnlock(); }},
      {"transaction lock", [](TDataTable& t) { t.StartTransaction(); },
       [](const TDataTable& t) { return t.TransactionLockHeld() || t.IsInTransaction(); },
       [](TDataTable& t) { t.Rollback(); }},
  };
  Create("Orders");
  // Looks at the files themselves, since a flag in the table could say "free" while the lock in
  // the file was still set.
  auto nothing_locked = [&] {
    return !RangeLockedElsewhere(PathOf("Orders.DAT"), data_format::kHeaderLockOffset, 1) &&
           !RangeLockedElsewhere(PathOf("Orders.IDX"), kWriteLockOffset, kWriteLockLength) &&
           !RangeLockedElsewhere(PathOf("Orders.BLB"), kWriteLockOffset, kWriteLockLength);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cursor = NewCursor("Orders");
    cursor->Open();
    TDataTable& table = *cursor->Table();
    ASSERT_TRUE(table.HasBlobFields());
    {
      FailingReads failing;
      // Installed after the table was opened, so opening works and the failure falls into the look
      // for changes.
      ScopedOsFileCalls install(&failing);
      EXPECT_EQ(CodeOf([&] { c.take(table); }), MARL_READERR);
    }
    EXPECT_FALSE(c.held(table));
    EXPECT_TRUE(nothing_locked());
    // Once the files read again the step takes its lock, and gives it back as ever.
    c.take(table);
    EXPECT_TRUE(c.held(table));
    // Shows that the probe does see a lock when there is one, which gives the earlier result of
    // "nothing locked" its weight.
    EXPECT_FALSE(nothing_locked());
    c.give_back(table);
    EXPECT_FALSE(c.held(table));
    EXPECT_TRUE(nothing_locked());
    cursor->Close();
  }
}

TEST_F(TableTest, ClosedTableKeepsItsBuffersUntilItsFilesChange) {
  using Names = std::vector<std::string>;
  Create("Orders");
  auto mine = NewCursor("Orders");
  // In natural order the names come as they were stored, and reading touches the data file's
  // buffers rather than the primary index.
  mine->SetNaturalOrder(true);
  mine->Open();
  AppendRecord(*mine, "Alpha");
  AppendRecord(*mine, "Beta");
  EXPECT_EQ(NamesFromStart(*mine), (Names{"Alpha", "Beta"}));
  // Kept just to compare addresses: the same pointer after the reopening means the table object
  // was reused.
  const TDataTable* kept = mine->Table();
  mine->Close();
  EXPECT_TRUE(directory_->Tables().empty());
  ASSERT_EQ(directory_->IdleTables().size(), 1u);
  // The idle table keeps its records in memory but has closed its files, which is what lets others
  // open the table exclusively.
  EXPECT_TRUE(directory_->IdleTables()[0]->BuffersKept());
  EXPECT_FALSE(directory_->IdleTables()[0]->FilesOpen());

  // Nothing changed: the same table comes back with the records it had read.
  mine->Open();
  EXPECT_EQ(mine->Table(), kept);
  // Both records are in memory straight after the open, before anything is read.
  EXPECT_EQ(mine->Table()->Data().BufferedCount(), 2u);
  EXPECT_EQ(NamesFromStart(*mine), (Names{"Alpha", "Beta"}));
  mine->Close();

  TDataSession other_session;
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  {
    // The idle table holds no file: another directory may take the table exclusively and
    // change it.
    TDataCursor theirs(other);
    theirs.SetTableName("Orders");
    theirs.SetExclusive(true);
    theirs.Open();
    AppendRecord(theirs, "Gamma");
  }
  mine->Open();
  // The kept buffers knew two records. The reopening must notice the change and read the third,
  // and the live count has to follow.
  EXPECT_EQ(NamesFromStart(*mine), (Names{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(mine->GetLiveRecordCount(), 3);
  mine->Close();

  // A table deleted and made again elsewhere is read afresh, whatever its counters say.
  {
    TDataCursor theirs(other);
    theirs.SetTableName("Orders");
    // Deleting needs a closed cursor, creating an exclusive one, so the settings are changed in
    // this order around the two calls.
    theirs.DeleteTable();
    theirs.SetExclusive(true);
    TCreateTableParams params = SampleStructure();
    theirs.CreateTable(params);
    theirs.Close();
    theirs.SetExclusive(false);
    theirs.Open();
    AppendRecord(theirs, "Zeta");
  }
  CloseDataDirectory(other_session, other);
  mine->Open();
  // The new table's counters could match the kept ones by coincidence, so the old names must not
  // come back from memory.
  EXPECT_EQ(NamesFromStart(*mine), (Names{"Zeta"}));
  mine->Close();

  // Deleting, renaming or creating the table here forgets what was kept of it.
  ASSERT_EQ(directory_->IdleTables().size(), 1u);
  mine->RenameTable("Renamed");
  // A kept table under the old name would otherwise answer for files that are no longer there.
  EXPECT_TRUE(directory_->IdleTables().empty());
  auto renamed = NewCursor("Renamed");
  renamed->SetNaturalOrder(true);
  renamed->Open();
  EXPECT_EQ(NamesFromStart(*renamed), (Names{"Zeta"}));
  renamed->Close();
  renamed->DeleteTable();
  EXPECT_TRUE(directory_->IdleTables().empty());
  EXPECT_FALSE(std::filesystem::exists(PathOf("Renamed.DAT")));
}

TEST_F(TableTest, IdleTablesAreFewAndTheOldestGoesFirst) {
  // Two more than the directory keeps, so exactly T0 and T1 must have been dropped.
  const size_t tables = TDataDirectory::kMaxIdleTables + 2;
  for (size_t i = 0; i < tables; ++i) {
    const std::string name = "T" + std::to_string(i);
    Create(name);
    auto cursor = NewCursor(name);
    cursor->Open();
    cursor->Close();
  }
  ASSERT_EQ(directory_->IdleTables().size(), TDataDirectory::kMaxIdleTables);
  // The list runs from the oldest to the newest, and the oldest left is the third table made.
  EXPECT_EQ(directory_->IdleTables().front()->Name(), "T2");
  EXPECT_EQ(directory_->IdleTables().back()->Name(), "T" + std::to_string(tables - 1));
  // A table whose last cursor closed inside a transaction stays open until the transaction
  // ends, and is kept after it without the rolled back record.
  auto cursor = NewCursor("T0");
  // Started before the cursor opens, so the table joins the transaction on opening.
  directory_->StartTransaction();
  cursor->Open();
  AppendRecord(*cursor, "Pending");
  cursor->Close();
  // The table is still open rather than idle, as its pending record has yet to be committed or
  // undone.
  EXPECT_EQ(directory_->Tables().size(), 1u);
  directory_->Rollback();
  EXPECT_TRUE(directory_->Tables().empty());
  // Becoming idle again puts T0 at the newest end, although it was the first to be dropped before.
  EXPECT_EQ(directory_->IdleTables().back()->Name(), "T0");
  cursor->Open();
  EXPECT_EQ(cursor->GetPhysicalRecordCount(), 0);
  // The kept table counts its cursors afresh.
  EXPECT_EQ(cursor->Table()->CursorCount(), 1);
  cursor->Close();
}

TEST_F(TableTest, IndexBackupAndRestore) {
  Create("Orders");
  auto cursor = NewCursor("Orders", true);
  cursor->Open();
  cursor->BackupIndexFile();
  // Taken with the table open and unchanged, the backup is an exact copy of the index file.
  EXPECT_EQ(FileBytes(PathOf("Orders.IBK")), FileBytes(PathOf("Orders.IDX")));
  AppendRecord(*cursor, "After");
  EXPECT_EQ(cursor->GetLiveRecordCount(), 1);
  cursor->RestoreIndexFile(false, true);
  // The live count is kept in the index file, so restoring the older file brings back 0, although
  // a record was appended in the meantime.
  EXPECT_EQ(cursor->GetLiveRecordCount(), 0);
  // The backup is used up by this restore.
  EXPECT_FALSE(std::filesystem::exists(PathOf("Orders.IBK")));
  auto shared = NewCursor("Orders");
  // Replacing the index file under other users would mislead them, so a shared cursor is refused
  // before any file is looked at.
  EXPECT_EQ(CodeOf([&] { shared->RestoreIndexFile(true, true); }), MARL_NEEDEXCLACCESS);
}

TEST_F(TableTest, SortRecordsOrdersAResultTable) {
  TCreateTableParams params;
  params.Fields = testing::Fields({{"Seq", 6}, {"Line", 1, 40}});
  params.PrimaryKeyOptional = true;
  Create("Result", params);
  auto cursor = NewCursor("Result", true);
  cursor->Open();
  for (const char* line : {"cherry", "apple", "banana"}) AppendRecord(*cursor, line);
  TSortRequest request;
  // A sort request takes field descriptors, so the table must be open before the request can be
  // filled in.
  request.Fields.push_back(cursor->GetFieldDesc(2));
  SortRecords(*cursor, request);
  std::vector<std::string> lines;
  // Reads by physical record number and not through the cursor, since the sort is expected to move
  // the stored records themselves.
  for (int32_t n = 1; n <= cursor->GetPhysicalRecordCount(); ++n) {
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->Table()->Data().GetRecord(nullptr, n, 1, false, false, record));
    bool is_null = true;
    char text[41] = {};
    cursor->GetField(2, record->Data(), is_null, text);
    lines.push_back(text);
    // Each record fetched from the table's buffers is handed back before the next one is asked
    // for.
    cursor->Table()->Data().ReleaseRecord(record);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"apple", "banana", "cherry"}));

  // A table with a primary key is left as it is.
  Create("Keyed");
  auto keyed = NewCursor("Keyed", true);
  keyed->Open();
  for (const char* line : {"b", "a"}) AppendRecord(*keyed, line);
  TSortRequest by_name;
  by_name.Fields.push_back(keyed->GetFieldDesc(2));
  SortRecords(*keyed, by_name);
  TRecord* first = nullptr;
  ASSERT_TRUE(keyed->Table()->Data().GetRecord(nullptr, 1, 1, false, false, first));
  bool is_null = true;
  char text[21] = {};
  keyed->GetField(2, first->Data(), is_null, text);
  keyed->Table()->Data().ReleaseRecord(first);
  // Record 1 is still the row inserted first. Sorted by name it would have been "a".
  EXPECT_STREQ(text, "b");
}

TEST_F(TableTest, ClosingAnExclusiveTableWritesItsBuffers) {
  Create("Orders");
  const size_t empty_size = FileBytes(PathOf("Orders.DAT")).size();
  auto cursor = NewCursor("Orders", true);
  cursor->Open();
  TDataTable& table = *cursor->Table();
  TRecord* record = nullptr;
  // Makes the record in the buffers directly, without the write lock and flush of AppendRecord, so
  // that writing it is left to the close.
  ASSERT_TRUE(table.Data().GetNewRecord(nullptr, record));
  record->Clear(true);
  record->SetStatus(data_format::kRecordLive);
  table.Data().ReleaseRecord(record);
  // Tells the table that its header needs writing too; the count checked after the reopening comes
  // from there.
  table.Data().MarkHeaderChanged();
  EXPECT_EQ(FileBytes(PathOf("Orders.DAT")).size(), empty_size);  // still in the buffer
  cursor->Close();
  EXPECT_EQ(FileBytes(PathOf("Orders.DAT")).size(), empty_size + 58);  // one record of 58 bytes
  cursor->Open();
  EXPECT_EQ(cursor->GetPhysicalRecordCount(), 1);
}

TEST_F(TableTest, RecordLocksWithinOneProcess) {
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->Open();
  TDataTable& table = *cursor->Table();
  // Record numbers start at 1, so 0 can't be locked. Giving back a lock that was not taken raises
  // as well, instead of passing unnoticed.
  EXPECT_EQ(CodeOf([&] { table.LockRecord(0); }), MARL_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { table.UnlockRecord(3); }), MARL_UNLOCKFAILED);
  table.LockRecord(3);
  EXPECT_TRUE(table.RecordHeld(3));
  table.UnlockRecord(3);
  EXPECT_FALSE(table.RecordHeld(3));
}

TEST_F(TableTest, TheEndOfATransactionReleasesItsDeferredRecordLocks) {
  Create("Orders");
  auto cursor = NewCursor("Orders");
  cursor->Open();
  TDataTable& table = *cursor->Table();
  const std::string path = PathOf("Orders.DAT");
  // Runs of consecutive records, single ones, and record 9 that an edit still holds.
  const std::vector<int32_t> deferred = {1, 2, 3, 5, 8, 10, 11, 12, 40, 41, 9000};
  // First a commit that leaves the transaction going, then one that ends it: both must release the
  // deferred locks.
  for (const bool end : {false, true}) {
    directory_->StartTransaction();
    for (int32_t n : deferred) table.LockRecord(n);
    table.LockRecord(9);
    for (int32_t n : deferred) table.UnlockRecord(n);
    // The unlock calls have returned, yet other processes still find the records locked until the
    // transaction reaches a commit.
    for (int32_t n : deferred) EXPECT_TRUE(RecordLockedElsewhere(path, n)) << n;
    directory_->Commit({.End = end});
    for (int32_t n : deferred) {
      // The table's own record of its locks and the locks in the file are separate, so both are
      // checked.
      EXPECT_FALSE(table.RecordHeld(n)) << n;
      EXPECT_FALSE(RecordLockedElsewhere(path, n)) << n;
    }
    // Record 9 lies between the released 8 and 10. A release that joined them into one range would
    // drop the lock the edit still needs.
    EXPECT_TRUE(table.RecordHeld(9));
    EXPECT_TRUE(RecordLockedElsewhere(path, 9));
    for (int32_t n : {4, 6, 7, 13, 39, 42}) EXPECT_FALSE(RecordLockedElsewhere(path, n)) << n;
    // The first round left the transaction going. It has to end here, since the next round starts
    // a new one.
    if (!end) directory_->Commit({});
    // Released in the process's own table too: each can be taken and released again.
    for (int32_t n : deferred) {
      EXPECT_EQ(CodeOf([&] { table.LockRecord(n); }), 0) << n;
      table.UnlockRecord(n);
    }
    // No transaction is running now, so this unlock takes effect at once.
    table.UnlockRecord(9);
    EXPECT_FALSE(RecordLockedElsewhere(path, 9));
  }
}

// ---- Field access ----

class FieldTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    TCreateTableParams params;
    // Covers the field types with a default where one is allowed. The last number of Code asks for
    // upper case, and Id is the auto-increment field, whose value lies in the record header.
    params.Fields = testing::Fields({{"Id", 6, 0, 29},
                                     {"Code", 1, 8, 0, "", 2},
                                     {"Note", 1, 20},
                                     {"Active", 4, 0, 0, "true"},
                                     {"Qty", 6, 0, 0, "42"},
                                     {"Price", 7, 0, 0, "1.5"},
                                     {"Day", 2, 0, 0, "CURRENT_DATE"},
                                     {"At", 10, 0, 0, "12:30"},
                                     {"Stamp", 11, 0, 0, "CURRENT_TIMESTAMP"},
                                     {"Greeting", 1, 10, 0, "hello"},
                                     {"Notes", 3, 0, 22}});
    params.Indexes = {Index("", {1})};
    Create("Items", params);
    cursor_ = NewCursor("Items");
    cursor_->Open();
    // Filled with a pattern instead of zeros, so that a byte the code fails to write shows up as a
    // wrong value.
    record_.assign(cursor_->GetRecordSize(), 0xAA);
  }
  // Cursors go before their directory.
  void TearDown() override {
    cursor_.reset();
    TableTest::TearDown();
  }

  // Returns a marker for null, so a null field and an empty text stay distinct in the comparisons.
  std::string Text(int n) {
    bool is_null = false;
    char value[256] = {};
    cursor_->GetField(n, record_.data(), is_null, value);
    return is_null ? "<null>" : std::string(value);
  }

  std::unique_ptr<TDataCursor> cursor_;
  std::vector<uint8_t> record_;
};

TEST_F(FieldTest, StringsAreTrimmedCasedCutAndEmptyIsNull) {
  struct Case {
    int field;
    const char* input;
    const char* stored;
  };
  // Trailing blanks go and leading ones stay, so a text of blanks alone becomes empty and with
  // that null. Lengths count bytes: ten two-byte letters fill the 20 of Note exactly and the "x"
  // behind them is cut, while Code keeps 8 letters and turns them to upper case.
  const Case cases[] = {
      {3, "Notes   ", "Notes"},
      {3, "", "<null>"},
      {3, "     ", "<null>"},
      {3, "  lead", "  lead"},
      {2, "abc d", "ABC D"},
      {2, "abcdefghijk", "ABCDEFGH"},
      {3, "exactly twenty chars", "exactly twenty chars"},
      {3, "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4x",
       "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    cursor_->PutField(c.field, record_.data(), false, false, c.input);
    EXPECT_EQ(Text(c.field), c.stored);
  }
  // A null pointer stores null, the same result as an empty text.
  cursor_->PutField(3, record_.data(), false, false, nullptr);
  EXPECT_EQ(Text(3), "<null>");
}

TEST_F(FieldTest, DefaultsFillANewRecord) {
  // Stops the clock, so the current date and time written into the record can be compared exactly.
  ScopedClockOverride clock(EncodeDate(2026, 3, 14) + EncodeTime(9, 26, 53, 589));
  cursor_->InitRecordBuffer(record_.data());
  bool is_null = true;
  uint16_t flag = 0;
  cursor_->GetField(4, record_.data(), is_null, &flag);
  EXPECT_FALSE(is_null);
  EXPECT_EQ(flag, 1);
  int32_t qty = 0;
  cursor_->GetField(5, record_.data(), is_null, &qty);
  EXPECT_EQ(qty, 42);
  double price = 0;
  cursor_->GetField(6, record_.data(), is_null, &price);
  EXPECT_DOUBLE_EQ(price, 1.5);
  int32_t day = 0;
  cursor_->GetField(7, record_.data(), is_null, &day);
  EXPECT_EQ(day, DateTimeToDateValue(EncodeDate(2026, 3, 14)));
  int32_t at = 0;
  cursor_->GetField(8, record_.data(), is_null, &at);
  // A time is held as milliseconds since midnight: 12:30 is 750 minutes, which makes 45,000,000.
  EXPECT_EQ(at, (12 * 60 + 30) * 60 * 1000);
  double stamp = 0;
  cursor_->GetField(9, record_.data(), is_null, &stamp);
  EXPECT_FALSE(is_null);
  // Now() reads the same stopped clock; against a running one this comparison would fail by the
  // time passed in between.
  EXPECT_DOUBLE_EQ(stamp, DateTimeToTimestampValue(Now()));
  EXPECT_EQ(Text(10), "hello");
  EXPECT_EQ(Text(3), "<null>");
  int32_t blob = -1;
  // The variable starts at -1, so the 0 below shows that a null BLOB field still writes its handle
  // to the caller.
  cursor_->GetField(11, record_.data(), is_null, &blob);
  EXPECT_TRUE(is_null);
  EXPECT_EQ(blob, 0);
}

TEST_F(FieldTest, TypedValues) {
  cursor_->ClearRecordBuffer(record_.data());
  bool is_null = true;
  int32_t id = -1;
  cursor_->GetField(1, record_.data(), is_null, &id);
  EXPECT_FALSE(is_null);  // the auto-increment field is never null
  // Zero means that no number has been given yet, as the field has no null to say so.
  EXPECT_EQ(id, 0);
  const int32_t new_id = 77;
  cursor_->PutField(1, record_.data(), false, false, &new_id);
  cursor_->GetField(1, record_.data(), is_null, &id);
  EXPECT_EQ(id, 77);
  cursor_->PutField(1, record_.data(), false, false, nullptr);  // left as it is
  cursor_->GetField(1, record_.data(), is_null, &id);
  EXPECT_EQ(id, 77);

  // Whatever is not zero is stored as true and read back as 1, not as the number put in.
  const uint16_t yes = 5;
  uint16_t flag = 0;
  cursor_->PutField(4, record_.data(), false, false, &yes);
  cursor_->GetField(4, record_.data(), is_null, &flag);
  EXPECT_EQ(flag, 1);

  struct BlobCase {
    int32_t handle;
    bool empty;
    bool is_null;
  };
  // A handle of 0 makes the field null, and so does the empty flag, which is the one difference
  // between the two rows with -3. The handle itself is stored either way.
  for (const BlobCase& c : {BlobCase{0, false, true}, BlobCase{12, false, false},
                            BlobCase{-3, true, true}, BlobCase{-3, false, false}}) {
    cursor_->PutField(11, record_.data(), c.empty, false, &c.handle);
    int32_t stored = 0;
    cursor_->GetField(11, record_.data(), is_null, &stored);
    EXPECT_EQ(is_null, c.is_null) << c.handle;
    EXPECT_EQ(stored, c.handle);
  }
}

TEST_F(FieldTest, DescriptorLookups) {
  struct Case {
    std::function<void()> lookup;
    const char* field;
  };
  // The table has 11 fields, so 12 is the first number beyond the end. The error carries the
  // number or name that was asked for as its field name.
  const Case cases[] = {
      {[&] { cursor_->GetFieldDesc(0); }, "0"},
      {[&] { cursor_->GetFieldDesc(12); }, "12"},
      {[&] { cursor_->GetFieldDescByPosition(-1); }, "-1"},
      {[&] { cursor_->GetFieldDescByNumber(40); }, "40"},
      {[&] { cursor_->GetFieldDescByName("Missing"); }, "Missing"},
  };
  for (const Case& c : cases) {
    try {
      // A lookup that returns is the failure here, which the next line reports.
      c.lookup();
      ADD_FAILURE() << c.field;
    } catch (const EMarlEngineError& error) {
      EXPECT_EQ(error.ErrorCode, MARL_OUTOFRANGE);
      EXPECT_EQ(error.ErrorFieldName, c.field);
      EXPECT_EQ(error.ErrorTableName, "Items");
      EXPECT_NE(std::string(error.what()).find("Items"), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(cursor_->GetFieldDescByName("qty").Number(), 5);
  EXPECT_EQ(cursor_->GetTableFieldNumber("NOTE"), 3);
  // Asking for a number by name answers 0 for an unknown field, where the descriptor lookups above
  // raise.
  EXPECT_EQ(cursor_->GetTableFieldNumber("Nope"), 0);
  TFieldDesc desc;
  desc.SetName("untouched");
  EXPECT_FALSE(cursor_->GetTableFieldDescByName("Nope", desc));
  // A lookup that fails leaves the caller's descriptor as it was. One that succeeds, next,
  // replaces it and brings the name in the table's own spelling.
  EXPECT_EQ(desc.Name(), "untouched");
  EXPECT_TRUE(cursor_->GetTableFieldDescByName("price", desc));
  EXPECT_EQ(desc.Name(), "Price");
  EXPECT_TRUE(cursor_->GetSourceFieldDesc("Price", desc));
  EXPECT_EQ(desc.Number(), 6);
}

TEST_F(FieldTest, ComputedFieldsGetSlotsAndAreWrittenOnlyWhenForced) {
  std::vector<TFieldDesc> fields;
  // The new definitions must repeat the table's own fields, as SetFieldDefs takes the complete
  // list.
  for (int n = 1; n <= cursor_->GetFieldCount(); ++n) fields.push_back(cursor_->GetFieldDesc(n));
  TFieldDesc computed = testing::Fields({{"Total", 7}})[0];
  computed.SetNumber(12);
  computed.SetComputed(true);
  fields.push_back(computed);
  const uint16_t table_size = cursor_->GetRecordSize();
  int computations = 0;
  cursor_->SetFieldComputer([&](TDataCursor& c, uint8_t* record) {
    ++computations;
    const double total = 99.5;
    // The fourth argument forces the write into a computed field. The write does not start another
    // computation, or the function would call itself without end.
    c.PutField(12, record, false, true, &total);
  });
  cursor_->SetFieldDefs(fields);
  EXPECT_TRUE(cursor_->HasComputedFields());
  // The computed value lies behind the table's own record, so the stored fields keep their places.
  // It takes eight bytes and a not-null byte, which makes the 9 in the next line.
  EXPECT_EQ(cursor_->GetFieldDesc(12).Offset(), table_size);
  EXPECT_EQ(cursor_->GetRecordSize(), table_size + 9);
  // The fixture's buffer has the table's record size and would be too short for the added field.
  std::vector<uint8_t> record(cursor_->GetRecordSize(), 0);
  const double ignored = 1;
  // An unforced write to the computed field is passed over and does not start the computation
  // either.
  cursor_->PutField(12, record.data(), false, false, &ignored);
  EXPECT_EQ(computations, 0);
  const int32_t qty = 3;
  // Writing an ordinary field does start it, once, because the computed value may depend on that
  // field.
  cursor_->PutField(5, record.data(), false, false, &qty);
  EXPECT_EQ(computations, 1);
  bool is_null = true;
  double total = 0;
  cursor_->GetField(12, record.data(), is_null, &total);
  EXPECT_FALSE(is_null);
  EXPECT_DOUBLE_EQ(total, 99.5);
}

TEST_F(FieldTest, ClosingKeepsOnlyTheLogAndSteppedProgressHandlers) {
  std::vector<std::string> seen;
  cursor_->SetLogHandler(
      [&](TDataCursor&, const std::string& line) { seen.push_back("log " + line); });
  cursor_->SetSteppedProgressHandler([&](TDataCursor&, const std::string& step, int percent) {
    seen.push_back(step + " " + std::to_string(percent));
  });
  cursor_->SetProgressHandler(
      [&](TDataCursor&, int percent) { seen.push_back(std::to_string(percent)); });
  cursor_->SetPasswordHandler([](TDataCursor&) { return true; });
  // The handler answers true while it is installed, which makes the false after the close proof
  // that it has been dropped.
  EXPECT_TRUE(cursor_->DoPassword());
  cursor_->Close();
  // The handlers are called directly after the close. The log line and the stepped progress
  // arrive, while the plain progress of 10 leaves no trace in the list.
  cursor_->DoLog("kept");
  cursor_->DoSteppedProgress("step", 50);
  cursor_->DoProgress(10);
  EXPECT_FALSE(cursor_->DoPassword());
  EXPECT_EQ(seen, (std::vector<std::string>{"log kept", "step 50"}));
}

}  // namespace
}  // namespace dorvik::marl
