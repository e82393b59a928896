/*
 * Damages the stored bytes of a small table file and checks what opening checks, verification and
 * repair make of it. StoredTable builds a real file and keeps its bytes in memory; a test edits
 * them and calls Reopen, which writes them back and opens the file without running the header
 * check. One table of corruptions feeds three tests: the code CheckHeader raises, the lines
 * VerifyRepairHeader logs in verify mode, and those it logs in repair mode. The remaining tests
 * cover buffered records, a problem repair cannot mend, repaired names and the version check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/tests/data_file_fixture.h"

namespace dorvik::marl {
namespace {

using namespace data_format;
using testing::CodeOf;
using testing::FileBytes;
using testing::MakeFields;
using testing::SampleTable;
using testing::WriteFileBytes;

// Stands in for the SQL literal check: "bad" is the one invalid text.
bool ValueTextOk(std::string_view text, uint8_t) { return text != "bad"; }

// Name String(20), Qty Integer, Id auto-increment (record size 36).
std::vector<TFieldDesc> ItemFields() {
  return MakeFields({{"Name", field_type::kString, 20},
                     {"Qty", field_type::kInteger},
                     {"Id", field_type::kInteger, 0, field_type::kSubAutoInc}});
}

// A table file of three records whose bytes a case may change before it is opened.
struct StoredTable {
  // The records need no particular content, so the insert callback leaves the record buffer as it
  // gets it. The file is flushed and closed before its bytes are read, so that the copy holds the
  // finished file and Reopen may open it again.
  explicit StoredTable(const std::vector<TFieldDesc>& fields = ItemFields()) {
    table.Create(fields);
    for (int i = 0; i < 3; ++i) table.Insert([](uint8_t*) {});
    table.Flush();
    table.file.Close();
    bytes = FileBytes(table.Path());
  }
  // Fields count from 1. The descriptors follow a 127-byte header at 768 bytes apiece, so field 2
  // starts at 127 + 768 = 895. The result is a copy; a change to it counts only after SetField.
  TFieldDesc Field(int i) const {
    TFieldDesc desc;
    std::copy_n(bytes.begin() + 127 + 768 * (i - 1), 768, desc.bytes.begin());
    return desc;
  }
  // Overwrites the descriptor in place, so i must be the number of an existing field. Nothing else
  // is adjusted: record length and the other descriptors keep their old values, which is how a
  // case gets a header that contradicts itself.
  void SetField(int i, const TFieldDesc& desc) {
    std::copy(desc.bytes.begin(), desc.bytes.end(), bytes.begin() + 127 + 768 * (i - 1));
  }
  // Writes the bytes and opens the file again.
  TDataFile& Reopen() {
    // The whole vector is written, so a case that resized it also changes the file's length. The
    // file has to be closed at this point; a second Reopen on the same table needs a Close first.
    WriteFileBytes(table.Path(), bytes);
    table.file.Open();
    return table.file;
  }
  SampleTable table;
  // Image of the file as last read or edited here. Later writes by the opened file do not show up
  // in it, so tests can compare the file against it.
  std::vector<uint8_t> bytes;
};

// One kind of damage with its expected outcome. A check_code of 0 means the header check raises
// nothing, which does not imply that verification finds nothing: the BLOB count row has code 0 and
// still a line to log.
struct Corruption {
  const char* what;
  std::function<void(StoredTable&)> apply;
  uint16_t check_code;
  std::vector<std::string> verify_lines;
  // Usually the verify lines with the outcome appended, but a repair can log more. In the unknown
  // type row the record length is corrected first, and the 3 * 36 = 108 bytes of records, aligned
  // at the old length, no longer divide evenly by the new one.
  std::vector<std::string> repair_lines;
  // What the header check says after the repair.
  uint16_t after_repair = 0;
};

// Rows are independent, as tests build a new table for each. The old version and missing language
// rows have empty line lists because the verify and repair tests skip them, not because those
// headers count as sound.
std::vector<Corruption> Corruptions() {
  // Turns a change to one descriptor into a change to the stored table. Both values are captured
  // by copy, since the returned lambda lives on in the row after this call has ended.
  auto field = [](int i, std::function<void(TFieldDesc&)> change) {
    return [i, change](StoredTable& t) {
      TFieldDesc desc = t.Field(i);
      change(desc);
      t.SetField(i, desc);
    };
  };
  return {
      {"sound table", [](StoredTable&) {}, 0, {}, {}},
      {"old format version",
       [](StoredTable& t) { t.bytes[kHdrFormatVersion] = 4; },
       MARL_OLDVERSION,
       {},
       {}},
      {"language not installed",
       [](StoredTable& t) { PutU16(&t.bytes[kHdrLanguageId], 0x7FFF); },
       MARL_CANNOTLOADLDDRV,
       {},
       {}},
      {"blank name",
       field(2, [](TFieldDesc& d) { d.SetName(""); }),
       MARL_HEADERCORRUPT,
       {"Invalid field name (blank) for field # 2 in table header"},
       {"Invalid field name (blank) for field # 2 in table header, error fixed"}},
      {"first character",
       field(2, [](TFieldDesc& d) { d.SetName("9Qty"); }),
       MARL_HEADERCORRUPT,
       {"Invalid field name (first character) for field 9Qty in table header"},
       {"Invalid field name (first character) for field 9Qty in table header, error fixed"}},
      {"too long",
       field(2,
             [](TFieldDesc& d) {
               d.SetName(std::string(30, 'Q'));
               // Written after SetName so that the length byte claims 31 characters while 30 were
               // set. The expected messages still show 30 letters.
               d.bytes[kFldName] = 31;
             }),
       MARL_HEADERCORRUPT,
       {"Invalid field name (too long) for field " + std::string(30, 'Q') + " in table header"},
       {"Invalid field name (too long) for field " + std::string(30, 'Q') +
        " in table header, error fixed"}},
      {"names differing in case",
       field(2, [](TFieldDesc& d) { d.SetName("NAME"); }),
       MARL_HEADERCORRUPT,
       {"Invalid field name (duplicate) for field NAME in table header"},
       {"Invalid field name (duplicate) for field NAME in table header, error fixed"}},
      {"unknown type",
       field(2, [](TFieldDesc& d) { d.SetType(0); }),
       MARL_HEADERCORRUPT,
       {"Invalid field data type (Unknown) for field Qty in table header",
        "Invalid physical record length in table header"},
       {"Invalid field data type (Unknown) for field Qty in table header, error cannot be fixed",
        "Invalid physical record length in table header, error fixed",
        "Physical records not aligned on even record size boundaries, error fixed"},
       MARL_HEADERCORRUPT},
      {"length on an integer",
       field(2, [](TFieldDesc& d) { d.SetLength(4); }),
       MARL_HEADERCORRUPT,
       {"Invalid field length for field Qty in table header"},
       {"Invalid field length for field Qty in table header, error fixed"}},
      {"bad default",
       field(2, [](TFieldDesc& d) { d.SetDefault("bad"); }),
       MARL_HEADERCORRUPT,
       {"Invalid default value for field Qty in table header"},
       {"Invalid default value for field Qty in table header, error fixed"}},
      {"bad minimum and maximum",
       field(2,
             [](TFieldDesc& d) {
               // Two faults in one field show that checking goes on after the first, with the
               // minimum reported before the maximum.
               d.SetMinimum("bad");
               d.SetMaximum("bad");
             }),
       MARL_HEADERCORRUPT,
       {"Invalid minimum value for field Qty in table header",
        "Invalid maximum value for field Qty in table header"},
       {"Invalid minimum value for field Qty in table header, error fixed",
        "Invalid maximum value for field Qty in table header, error fixed"}},
      {"decimals",
       field(2, [](TFieldDesc& d) { d.SetDecimals(2); }),
       MARL_HEADERCORRUPT,
       {"Invalid field decimals for field Qty in table header"},
       {"Invalid field decimals for field Qty in table header, error fixed"}},
      {"offset",
       field(3, [](TFieldDesc& d) { d.SetOffset(9); }),
       MARL_HEADERCORRUPT,
       {"Invalid field offset for field Id in table header"},
       {"Invalid field offset for field Id in table header, error fixed"}},
      {"number",
       field(2, [](TFieldDesc& d) { d.SetNumber(7); }),
       MARL_HEADERCORRUPT,
       {"Invalid field number for field Qty in table header"},
       {"Invalid field number for field Qty in table header, error fixed"}},
      {"half a record more",
       [](StoredTable& t) { t.bytes.resize(t.bytes.size() + 18); },
       MARL_HEADERCORRUPT,
       {"Physical records not aligned on even record size boundaries"},
       {"Physical records not aligned on even record size boundaries, error fixed"}},
      {"record count",
       [](StoredTable& t) { PutI32(&t.bytes[kHdrNextRecordNo], 3); },
       MARL_HEADERCORRUPT,
       {"Physical record count not correct"},
       {"Physical record count not correct, error fixed"}},
      {"free-slot head",
       [](StoredTable& t) { PutI32(&t.bytes[kHdrFreeSlotHead], 4); },
       MARL_HEADERCORRUPT,
       {"Invalid next free record pointer"},
       {"Invalid next free record pointer, error fixed"}},
      {"BLOB count (passes the check)",
       [](StoredTable& t) { PutU16(&t.bytes[kHdrBlobFieldCount], 2); },
       0,
       {"Invalid BLOB field count in table header"},
       {"Invalid BLOB field count in table header, error fixed"}},
  };
}

TEST(DataFileCheckTest, HeaderCheckRaisesOnTheFirstProblem) {
  for (const Corruption& c : Corruptions()) {
    StoredTable stored;
    c.apply(stored);
    TDataFile& file = stored.Reopen();
    EXPECT_EQ(CodeOf([&] { file.CheckHeader(ValueTextOk); }), c.check_code) << c.what;
  }
}

TEST(DataFileCheckTest, VerificationLogsEachProblemAndChangesNothing) {
  for (const Corruption& c : Corruptions()) {
    // For these two codes the rows state no expected lines, so there is nothing to compare.
    if (c.check_code == MARL_OLDVERSION || c.check_code == MARL_CANNOTLOADLDDRV) continue;
    StoredTable stored;
    c.apply(stored);
    TDataFile& file = stored.Reopen();
    std::vector<std::string> lines;
    // The second argument selects verification only; false repairs. The result is true just when
    // no line was logged.
    bool sound = file.VerifyRepairHeader([&](const std::string& l) { lines.push_back(l); }, true,
                                         ValueTextOk);
    EXPECT_EQ(sound, c.verify_lines.empty()) << c.what;
    EXPECT_EQ(lines, c.verify_lines) << c.what;
    // Closed before the comparison, so that anything written on closing would show up as a
    // difference too.
    file.Close();
    EXPECT_EQ(FileBytes(stored.table.Path()), stored.bytes) << c.what;
  }
}

TEST(DataFileCheckTest, RepairMendsTheHeaderSoTheTableOpensAgain) {
  for (const Corruption& c : Corruptions()) {
    if (c.check_code == MARL_OLDVERSION || c.check_code == MARL_CANNOTLOADLDDRV) continue;
    StoredTable stored;
    c.apply(stored);
    TDataFile& file = stored.Reopen();
    std::vector<std::string> lines;
    file.VerifyRepairHeader([&](const std::string& l) { lines.push_back(l); }, false, ValueTextOk);
    EXPECT_EQ(lines, c.repair_lines) << c.what;
    // Whatever was found, a repair leaves format 5 and an empty free-slot chain.
    EXPECT_EQ(file.FormatVersion(), 5) << c.what;
    EXPECT_EQ(file.FreeSlotHead(), 0) << c.what;
    // Holds for the sound table as well: a repair marks the definitions changed even when it
    // logged nothing.
    EXPECT_TRUE(file.FieldDefsChanged()) << c.what;
    // Header and descriptors are written by separate calls, and both are needed here. Closing and
    // opening then makes the check judge what the file holds, not what the repair left in memory.
    file.WriteHeader(false);
    file.WriteFieldDefs();
    file.Close();
    file.Open();
    EXPECT_EQ(CodeOf([&] { file.CheckHeader(ValueTextOk); }), c.after_repair) << c.what;
  }
}

TEST(DataFileCheckTest, RecordsBufferedBeforeARepairedRecordLengthAreReadAgain) {
  StoredTable stored;
  PutU16(&stored.bytes[kHdrRecordSize], 18);  // half the real length: six "records" of 18 bytes
  TDataFile& file = stored.Reopen();
  TRecord* record = nullptr;
  // Brings record 1 into the buffers at the wrong length of 18, and releases it before the repair
  // changes that length.
  ASSERT_TRUE(file.GetRecord(nullptr, 1, 1, false, true, record));
  file.ReleaseRecord(record);
  file.VerifyRepairHeader(nullptr, false, ValueTextOk);
  ASSERT_EQ(file.RecordSize(), 36);
  for (int32_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(file.GetRecord(nullptr, n, 1, false, true, record)) << n;
    // A buffer kept from before the repair would still say 18 here. Record 2 would also come from
    // the wrong place: 18 bytes past the first record instead of 36.
    EXPECT_EQ(record->RecordSize, 36) << n;
    EXPECT_EQ(record->RecordNo, n);
    // Compares from the first field on; the bytes of the record ahead of kRecFirstField are left
    // out. The expected data starts after the header and three descriptors, at 2431 for record 1
    // and 2467 for record 2.
    EXPECT_TRUE(std::equal(record->Data() + kRecFirstField, record->Data() + 36,
                           stored.bytes.begin() + 127 + 3 * 768 + 36 * (n - 1) + kRecFirstField))
        << n;
    file.ReleaseRecord(record);
  }
}

TEST(DataFileCheckTest, StringOfLengthZeroPassesTheCheckButNotVerification) {
  StoredTable stored(MakeFields({{"Name", field_type::kString, 0}, {"Qty", field_type::kInteger}}));
  TDataFile& file = stored.Reopen();
  EXPECT_EQ(CodeOf([&] { file.CheckHeader(ValueTextOk); }), 0);
  std::vector<std::string> lines;
  // Both runs below append to the same list, so it ends up with the verify line followed by the
  // repair line.
  auto log = [&](const std::string& l) { lines.push_back(l); };
  EXPECT_FALSE(file.VerifyRepairHeader(log, true, ValueTextOk));
  EXPECT_FALSE(file.VerifyRepairHeader(log, false, ValueTextOk));
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Invalid field length for field Name in table header (0)",
                "Invalid field length for field Name in table header (0), error cannot be fixed"}));
  // The length is left at 0 by the repair, in keeping with its "cannot be fixed" line and its
  // false result.
  EXPECT_EQ(file.GetFieldDesc(1).Length(), 0);
}

TEST(DataFileCheckTest, RepairedNamesAndHalfRecordCut) {
  StoredTable stored;
  TFieldDesc blank = stored.Field(2);
  blank.SetName("");
  stored.SetField(2, blank);
  TFieldDesc same = stored.Field(3);
  // Clashes with field 1, "Name", because names are compared without regard to case.
  same.SetName("name");
  stored.SetField(3, same);
  stored.bytes.resize(stored.bytes.size() + 18);
  TDataFile& file = stored.Reopen();
  // Without a log callback the repair still does its work.
  file.VerifyRepairHeader(nullptr, false, ValueTextOk);
  EXPECT_EQ(file.GetFieldDesc(2).Name(), "Repaired_Fld2");
  // The field number behind an underscore: the repaired name passes the open check.
  EXPECT_EQ(file.GetFieldDesc(3).Name(), "_3name");
  // The 18 bytes added above are cut off again: 127 + 2304 + 108 = 2539, with all three whole
  // records kept.
  EXPECT_EQ(file.GetSize(), 127 + 3 * 768 + 3 * 36);
}

TEST(DataFileCheckTest, CheckVersionLooksOnlyAtTheFormat) {
  StoredTable stored;
  stored.bytes[kHdrFormatVersion] = 3;
  // A wrong record number that CheckHeader would reject. It stays in place for both halves of the
  // test, so the second result of 0 shows that CheckVersion does not look at it.
  PutI32(&stored.bytes[kHdrNextRecordNo], 99);
  TDataFile& file = stored.Reopen();
  EXPECT_EQ(CodeOf([&] { file.CheckVersion(); }), MARL_OLDVERSION);
  // Reopen rewrites the file and opens the same object, so it must be closed first; file and again
  // refer to one TDataFile.
  stored.table.file.Close();
  stored.bytes[kHdrFormatVersion] = 5;
  TDataFile& again = stored.Reopen();
  EXPECT_EQ(CodeOf([&] { again.CheckVersion(); }), 0);
}

}  // namespace
}  // namespace dorvik::marl
