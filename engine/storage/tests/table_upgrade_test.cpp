// Upgrade of tables in the older file formats: the fixtures write the three files byte by byte in
// the older layouts (768-byte descriptors of versions 3 and 4, 265-byte descriptors and the
// 2560-byte index header of versions 0 to 2, BLOB links as byte offsets, 8-byte BCD values, an
// auto-increment field with a slot of its own), upgrade them and read them back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/base/numbers.h"
#include "engine/expr/value_convert.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/formats/table_scramble.h"
#include "engine/storage/maintenance/table_restructure.h"
#include "engine/storage/maintenance/table_verify.h"
#include "engine/storage/tests/table_cursor_fixture.h"

namespace dorvik::marl::testing {
namespace {

using data_format::PutI32;
using data_format::PutI64;
using data_format::PutU16;

// Id (auto-increment), Name (string 10, primary key), Price (BCD, 2 places, index "ByPrice"),
// Notes (memo), Qty (small integer, minimum 0, default 1).
constexpr uint16_t kId = 1;
constexpr uint16_t kName = 2;
constexpr uint16_t kPrice = 3;
constexpr uint16_t kNotes = 4;
constexpr uint16_t kQty = 5;
// Block size written into the data header and used to place the BLOB blocks. The BLOB header is
// 512 bytes long too, so block n starts at 512 + (n - 1) * 512.
constexpr int kBlock = 512;

// A block has room for 512 - 18 = 494 bytes of data, so 600 characters need two blocks, holding
// 494 and 106. The running number makes the text differ along its length, so blocks that are
// swapped or lost show up in a comparison.
const std::string kCherryNotes = [] {
  std::string text;
  for (int i = 0; text.size() < 600; ++i) text += "cherry " + std::to_string(i) + " ";
  return text.substr(0, 600);
}();

// Writes a length byte at `at` and the text right behind it, with no terminator. The text can have
// at most 255 characters, and the buffer must already reach past its end.
void Put(std::vector<uint8_t>& bytes, size_t at, const std::string& text) {
  bytes[at] = uint8_t(text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + int64_t(at) + 1);
}

// Uses the record seeds. The password and description in the data header are scrambled with the
// text seeds instead, so Write handles those two itself.
void Scramble(bool encrypted, uint8_t* bytes, size_t length) {
  if (!encrypted) return;
  const TScrambleSeeds seeds = GetScrambleSeeds();
  ScrambleBuffer(bytes, length, seeds.record_a, seeds.record_b);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The three files of a table "Old" written by an engine of format `version`: records 1 (Apple,
// 1.25, a one-block memo, 3) and 3 (Cherry, 10.50, a two-block memo, Qty null), record 2 deleted.
struct OldTable {
  // Goes into byte 8 of all three files and selects their layout: long descriptors from version 3,
  // BLOB revisions from version 4.
  int version = 4;
  bool encrypted = false;
  // Written to the file only when `encrypted` is set. A test that opens such a table has to
  // register the same text with the session.
  std::string password = "secret";
  // Record size as the header states it (0: the right one).
  int record_size = 0;

  bool Long() const { return version >= 3; }
  // From version 4 a link is a 4-byte offset followed by a 4-byte revision; before that it is the
  // offset alone.
  int BlobSize() const { return version >= 4 ? 8 : 4; }
  // Old slot offsets: Id 9, Name 14, Price 26, Notes 35, Qty after Notes.
  int QtyOffset() const { return 35 + 1 + BlobSize(); }
  // Qty takes a flag byte and two bytes of value. Version 4 gives 35 + 1 + 8 = 44 for its offset
  // and 47 for the record; older versions give 40 and 43.
  int RecordSize() const { return QtyOffset() + 3; }

  // Builds each file in memory at its full size and then writes it to `dir`. Bytes that are not
  // set stay zero, which is what leaves a field null or a record live. Each region is scrambled
  // only once its plain content is complete, since a later write would put plain bytes among
  // scrambled ones.
  void Write(const std::string& dir) const {
    const int desc_size = Long() ? 768 : 265;
    const int record_size = RecordSize();
    // A 127-byte header, five descriptors and three record slots. For version 4 that is 127 + 3840
    // + 141 = 4108 bytes; for versions 0 to 2 it is 127 + 1325 + 129 = 1581.
    std::vector<uint8_t> dat(127 + size_t(desc_size) * 5 + size_t(record_size) * 3, 0);
    dat[8] = uint8_t(version);
    PutI32(&dat[4], kBlock);
    PutI32(&dat[9], 2);   // free-slot head: the deleted record
    PutI32(&dat[13], 4);  // next record number
    PutI32(&dat[17], 3);  // last record id
    // The local record_size hides the member, hence this->. Only the number stated in the header
    // changes; the records are still laid out with the right size.
    PutU16(&dat[21], uint16_t(this->record_size != 0 ? this->record_size : record_size));
    PutU16(&dat[23], 5);
    PutU16(&dat[25], 1);
    Put(dat, 35, "Old table");
    if (encrypted) {
      dat[86] = 1;
      Put(dat, 87, password);
      const TScrambleSeeds seeds = GetScrambleSeeds();
      // Starts at 88, not 87, so the length byte stays readable. The description is treated the
      // same way: its length stays at 35 and its nine characters are scrambled from 36.
      ScrambleBuffer(&dat[88], password.size(), seeds.text_a, seeds.text_b);
      ScrambleBuffer(&dat[36], 9, seeds.text_a, seeds.text_b);
    }
    struct Field {
      const char* name;
      uint8_t type, sub, length, decimals;
      int offset;
      const char* minimum;
      const char* default_text;
    };
    // Every slot begins with a flag byte. Id takes 1 + 4 bytes from 9, Name 1 + 11 from 14, Price
    // 1 + 8 from 26, and Notes starts at 35.
    const Field fields[] = {{"Id", 6, 29, 0, 0, 9, "", ""},
                            {"Name", 1, 0, 10, 0, 14, "", ""},
                            {"Price", 8, 0, 0, 2, 26, "0", "2.5"},
                            {"Notes", 3, 22, 0, 0, 35, "", ""},
                            {"Qty", 5, 0, 0, 0, QtyOffset(), "0", "1"}};
    for (int i = 0; i < 5; ++i) {
      // Descriptors follow the header directly and are spaced by desc_size, so the same loop
      // serves both layouts.
      const size_t at = 127 + size_t(i) * size_t(desc_size);
      const Field& f = fields[i];
      PutU16(&dat[at], uint16_t(i + 1));
      Put(dat, at + 2, f.name);
      dat[at + 84] = f.type;
      dat[at + 85] = f.sub;
      dat[at + 86] = f.length;
      dat[at + 87] = f.decimals;
      // The long descriptor stores the slot offset at 90, which moves the later entries: the
      // minimum is at 94 and the default at 196, against 92 and 194 in the short one. The short
      // descriptor states no offset at all.
      if (Long()) {
        PutU16(&dat[at + 90], uint16_t(f.offset));
        dat[at + 93] = i == 1 ? 2 : 0;  // Name upper case (kept from version 4 only)
        Put(dat, at + 94, f.minimum);
        Put(dat, at + 196, f.default_text);
      } else {
        dat[at + 90] = i == 1 ? 1 : 0;  // Name required
        Put(dat, at + 92, f.minimum);
        Put(dat, at + 194, f.default_text);
      }
      // The required flag of the long layout; the short one has it at 90, where the long one keeps
      // the offset.
      if (Long()) dat[at + 92] = i == 1 ? 1 : 0;
    }
    // The five descriptors are scrambled as one run, whereas the records further down are
    // scrambled one at a time.
    Scramble(encrypted, &dat[127], size_t(desc_size) * 5);
    const size_t start = 127 + size_t(desc_size) * 5;
    // Record numbers count from 1, so record(1) is the first slot behind the descriptors.
    auto record = [&](int n) { return &dat[start + size_t(n - 1) * size_t(record_size)]; };
    struct Row {
      const char* name;
      int64_t price;  // ten-thousandths
      int32_t blob_offset, revision;
      bool qty;
    };
    // The offsets point at the first block of each memo: 512 is block 1 and 1024 is block 2. The
    // revisions 7 and 9 are repeated in the blocks themselves.
    const Row rows[] = {{"Apple", 12500, 512, 7, true}, {"Cherry", 105000, 1024, 9, false}};
    for (int k = 0; k < 2; ++k) {
      // Maps the two rows to slots 1 and 3, leaving slot 2 for the deleted record.
      const int n = k == 0 ? 1 : 3;
      uint8_t* r = record(n);
      PutI32(r + 1, n);
      PutI32(r + 5, n);
      // A flag of 1 marks a value as present. Cherry's Qty flag stays 0, and that is what reads
      // back as null.
      r[9] = 1;
      PutI32(r + 10, n);  // the auto-increment slot of the older formats
      r[14] = 1;
      // Record text has no length byte, unlike the strings that Put writes. The zeros already in
      // the slot fill up the rest.
      std::memcpy(r + 15, rows[k].name, std::strlen(rows[k].name));
      r[26] = 1;
      PutI64(r + 27, rows[k].price);
      r[35] = 1;
      PutI32(r + 36, rows[k].blob_offset);
      // Before version 4, offset 40 is where Qty starts, so a revision written there would land in
      // the next field.
      if (version >= 4) PutI32(r + 40, rows[k].revision);
      if (rows[k].qty) {
        r[QtyOffset()] = 1;
        PutU16(r + QtyOffset() + 1, 3);
      }
    }
    record(2)[0] = 1;  // deleted, end of the free chain
    PutI32(record(2) + 5, 2);
    for (int n = 1; n <= 3; ++n) Scramble(encrypted, record(n), size_t(record_size));
    WriteFile(dir + "/Old.DAT", dat);

    // Index file: primary index on Name, "ByPrice" on Price, a stale page behind the header.
    const int header_size = Long() ? 4096 : 2560;
    // The page behind the header is filled with 0xEE rather than zeros, so it holds no usable
    // keys. The upgraded table can only have working indexes if they are built again from the
    // records.
    std::vector<uint8_t> idx(size_t(header_size) + 4096, 0xEE);
    std::fill_n(idx.begin(), header_size, 0);
    idx[8] = uint8_t(version);
    PutI32(&idx[9], 2);
    idx[13] = 1;
    if (Long()) {
      // Descriptors are 120 bytes apart from offset 14. Slot 0 is the unnamed primary index, slot
      // 1 is "ByPrice", and the two "Sys" entries sit in slots 31 and 32.
      auto desc = [&](int slot) { return &idx[14 + size_t(slot) * 120]; };
      PutU16(desc(0) + 31, 12);
      desc(0)[35] = 1;
      desc(0)[37] = 1;
      PutU16(desc(0) + 54, kName);
      PutI32(desc(0) + 86, 1);
      Put(idx, 14 + 120, "ByPrice");
      PutU16(desc(1) + 31, 13);
      desc(1)[37] = 1;
      PutU16(desc(1) + 54, kPrice);
      PutI32(desc(1) + 86, 1);
      Put(idx, 14 + 120 * 31, "Sys Deleted");
      PutU16(desc(31) + 31, 5);
      Put(idx, 14 + 120 * 32, "Sys Text");
      PutU16(desc(32) + 31, 68);
      desc(32)[36] = 3;
      // Slots 0 to 32 end just before this offset: 14 + 33 * 120 = 3974.
      PutI32(&idx[3974], 2);
    } else {
      // The short layout has the same slots only 76 bytes apart. The number at 31 is one byte
      // instead of two and the key field number moves from 54 to 36, so the offsets of the long
      // layout cannot be reused.
      auto desc = [&](int slot) { return &idx[14 + size_t(slot) * 76]; };
      desc(0)[31] = 12;
      desc(0)[34] = 1;
      desc(0)[35] = 1;
      PutU16(desc(0) + 36, kName);
      PutI32(desc(0) + 68, 1);
      Put(idx, 14 + 76, "ByPrice");
      desc(1)[31] = 13;
      desc(1)[32] = 1;  // descending
      desc(1)[35] = 1;
      PutU16(desc(1) + 36, kPrice);
      PutI32(desc(1) + 68, 1);
      Put(idx, 14 + 76 * 31, "Sys Deleted");
      desc(31)[31] = 5;
      Put(idx, 14 + 76 * 32, "Sys Text");
      desc(32)[31] = 68;
    }
    // Covers the header only; the stale page behind it is left as it is.
    Scramble(encrypted, idx.data(), size_t(header_size));
    WriteFile(dir + "/Old.IDX", idx);

    // BLOB file: block 1 Apple's memo, blocks 2 and 3 Cherry's; links as byte offsets.
    std::vector<uint8_t> blb(512 + 3 * kBlock, 0);
    blb[8] = uint8_t(version);
    // The byte offset just past the last block, 512 + 3 * 512 = 2048, which is also the file size.
    PutI32(&blb[13], 512 + 3 * kBlock);
    auto block = [&](int n) { return &blb[512 + size_t(n - 1) * kBlock]; };
    // A block starts with 18 bytes of its own: previous and next link, data length, revision and
    // total size. The data follows at 18 and must not exceed kBlock - 18 bytes, or it would run
    // into the next block.
    auto fill = [&](int n, int32_t prev, int32_t next, const std::string& data, int32_t revision,
                    int32_t total) {
      uint8_t* b = block(n);
      PutI32(b, prev);
      PutI32(b + 4, next);
      PutU16(b + 8, uint16_t(data.size()));
      // Older versions have no revision, so these four bytes stay zero there.
      if (version >= 4) PutI32(b + 10, revision);
      PutI32(b + 14, total);
      std::memcpy(b + 18, data.data(), data.size());
    };
    fill(1, 0, 0, "apple notes", 7, 11);
    // Block 2 holds the first 494 characters and links on to 512 + 1024 = 1536, the start of block
    // 3. Block 3 holds the other 106 and links back to 1024. The total of 600 stands in the first
    // block only.
    fill(2, 0, 512 + 2 * kBlock, kCherryNotes.substr(0, kBlock - 18), 9, 600);
    fill(3, 512 + kBlock, 0, kCherryNotes.substr(kBlock - 18), 9, 0);
    Scramble(encrypted, blb.data(), 512);
    for (int n = 1; n <= 3; ++n) {
      // The block's 18 bytes and its data are scrambled in two separate runs, so each can be
      // restored without the other.
      Scramble(encrypted, block(n), 18);
      Scramble(encrypted, block(n) + 18, kBlock - 18);
    }
    WriteFile(dir + "/Old.BLB", blb);
  }
};

class TableUpgradeTest : public TableTest {
 protected:
  void SetUp() override {
    // Has to run first, because the directory and session used below belong to the base fixture.
    TableTest::SetUp();
    // Work files are built elsewhere and moved in.
    std::filesystem::create_directory(dir_ / "private");
    // Keeping the work files apart lets the tests check that none is left behind, by expecting
    // this directory to be empty.
    session_.SetPrivateDirectory(dir_ / "private");
  }

  struct Run {
    std::vector<std::string> log;
    std::vector<std::string> steps;
  };

  // Runs the upgrade through an exclusive cursor and returns what it reported. `run` is declared
  // before the cursor, so the handlers' references to it stay valid for as long as the cursor
  // lives.
  Run Upgrade(const std::string& name = "Old") {
    Run run;
    auto cursor = NewCursor(name, true);
    cursor->SetLogHandler(
        [&run](TDataCursor&, const std::string& line) { run.log.push_back(line); });
    cursor->SetSteppedProgressHandler([&run](TDataCursor&, const std::string& step, int percent) {
      // Keeps only the steps that reached 100 percent, so a step that was started but not finished
      // does not appear in the list.
      if (percent == 100) run.steps.push_back(step);
    });
    UpgradeTable(*cursor);
    return run;
  }

  // Price is kept in ten-thousandths, so it compares exactly with the number the fixture wrote.
  // Qty is text so that a null can be told apart from a number.
  struct Read {
    int32_t id;
    std::string name;
    int64_t price;
    std::string notes;
    std::string qty;
  };

  std::vector<Read> ReadAll() {
    auto cursor = NewCursor("Old");
    cursor->Open();
    std::vector<uint8_t> row(cursor->GetRecordSize());
    std::vector<Read> out;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(row.data()) == 0) {
      Read r{};
      bool is_null = false;
      // Shared by all fields of one record but cleared for the next, so no text is left over from
      // an earlier row.
      uint8_t value[256] = {};
      cursor->GetField(kId, row.data(), is_null, value);
      r.id = data_format::GetI32(value);
      cursor->GetField(kName, row.data(), is_null, value);
      r.name = reinterpret_cast<const char*>(value);
      cursor->GetField(kPrice, row.data(), is_null, value);
      TBcd bcd;
      // Copied rather than cast, since a byte buffer need not be aligned for a TBcd. A price of
      // 1.25 comes out as 12500.
      std::memcpy(&bcd, value, sizeof bcd);
      r.price = BcdToCurrency(bcd).Raw();
      int32_t size = 0;
      // If the memo does not open, notes stays empty and the comparison in the test fails, instead
      // of the read stopping here.
      if (cursor->OpenBlob(kNotes, row.data(), false, size, false, false, 1) == 0) {
        std::string text(size_t(size), '\0');
        int32_t count = 0;
        cursor->GetBlob(kNotes, row.data(), false, count, size, text.data(), 0);
        // Trimmed to the number of bytes actually delivered, so a short read shows up as a shorter
        // text.
        r.notes = text.substr(0, size_t(count));
        cursor->FreeAllBlobs(true);
      }
      cursor->GetField(kQty, row.data(), is_null, value);
      // is_null is overwritten by each GetField call, so at this point it speaks for Qty alone.
      r.qty = is_null ? "<null>" : std::to_string(data_format::GetI16(value));
      out.push_back(r);
    }
    return out;
  }

  void ExpectVerifiesClean() {
    auto cursor = NewCursor("Old", true);
    std::vector<std::string> log;
    cursor->SetLogHandler([&log](TDataCursor&, const std::string& line) { log.push_back(line); });
    EXPECT_TRUE(VerifyRepairTable(*cursor, true, false, false)) << ::testing::PrintToString(log);
    // The expected run logs exactly two lines, so an additional message fails the test even when
    // the call returns true.
    EXPECT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  }
};

TEST_F(TableUpgradeTest, OlderFormatsBecomeCurrentTablesWithTheirData) {
  for (int version : {4, 3, 2, 0}) {
    SCOPED_TRACE("version " + std::to_string(version));
    OldTable old;
    old.version = version;
    old.Write(dir_.path());
    // The bytes are kept so that the .DUP, .IUP and .BUP files can be compared with them after the
    // upgrade.
    const auto dat = FileBytes(PathOf("Old.DAT"));
    const auto idx = FileBytes(PathOf("Old.IDX"));
    const auto blb = FileBytes(PathOf("Old.BLB"));
    auto probe = NewCursor("Old");
    // The version can be asked for although Open refuses the table.
    EXPECT_EQ(probe->GetTableVersion(), TableVersionText(uint8_t(version)));
    // Refused: the descriptors of versions 0 to 2 do not even fill the current ones' room.
    const uint16_t refused = CodeOf([&] { probe->Open(); });
    if (version >= 3) {
      EXPECT_EQ(refused, MARL_OLDVERSION);
    } else {
      EXPECT_NE(refused, 0);
    }

    const Run run = Upgrade();
    // Stops the test here if lines are missing, because entries up to log[8] are read below. The
    // exact count is checked afterwards.
    ASSERT_GE(run.log.size(), 9u) << ::testing::PrintToString(run.log);
    // rfind with position 0 tests for a prefix; the rest of the line is a time that changes from
    // run to run.
    EXPECT_EQ(run.log.front().rfind("Upgrade of table Old to version 3.00 started at ", 0), 0u);
    const std::string index_line =
        version >= 3 ? "Index header of Old upgraded to latest table version 3.00"
                     : "Index definitions of Old upgraded to latest table version 3.00";
    const std::vector<std::string> middle(run.log.begin() + 1, run.log.begin() + 7);
    EXPECT_EQ(middle,
              (std::vector<std::string>{
                  "Field definitions of Old upgraded to latest table version 3.00",
                  "3 records of Old upgraded to latest table version 3.00", index_line,
                  "BLOB header of Old upgraded to latest table version 3.00",
                  "3 BLOB blocks of Old upgraded to latest table version 3.00", run.log[6]}));
    // The repair that ends the upgrade finds nothing left to mend beyond rebuilding the indexes.
    EXPECT_EQ(run.log[6].rfind("Repair of table Old started at ", 0), 0u);
    EXPECT_EQ(run.log[7].rfind("Repair of table Old completed at ", 0), 0u)
        << ::testing::PrintToString(run.log);
    EXPECT_EQ(run.log[8].rfind("Upgrade of table Old to version 3.00 completed at ", 0), 0u);
    EXPECT_EQ(run.log.size(), 9u);
    for (const char* step : {"Upgrading field definitions for Old", "Upgrading records for Old",
                             "Upgrading BLOB blocks for Old", "Rebuilding indexes"}) {
      // Looks for each step by name only, so further steps and a different order are accepted.
      EXPECT_NE(std::find(run.steps.begin(), run.steps.end(), step), run.steps.end()) << step;
    }

    // The old files stay beside the new ones.
    EXPECT_EQ(FileBytes(PathOf("Old.DUP")), dat);
    EXPECT_EQ(FileBytes(PathOf("Old.IUP")), idx);
    EXPECT_EQ(FileBytes(PathOf("Old.BUP")), blb);
    // All work files must have been moved to their final place.
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "private"));

    auto cursor = NewCursor("Old");
    EXPECT_EQ(cursor->GetTableVersion(), "3.00");
    EXPECT_EQ(cursor->GetDescription(), "Old table");
    const std::vector<Read> rows = ReadAll();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].name, "Apple");
    EXPECT_EQ(rows[0].price, 12500);
    EXPECT_EQ(rows[0].notes, "apple notes");
    EXPECT_EQ(rows[0].qty, "3");
    EXPECT_EQ(rows[1].id, 3);
    EXPECT_EQ(rows[1].name, "Cherry");
    EXPECT_EQ(rows[1].price, 105000);
    EXPECT_EQ(rows[1].notes, kCherryNotes);
    EXPECT_EQ(rows[1].qty, "<null>");

    cursor->Open();
    const TFieldDesc& id = cursor->GetFieldDesc(kId);
    // Id no longer has a slot of its own; it is read from the record id in the record's fixed
    // part. Name can therefore start at 9, and Price follows at 9 + 12 = 21.
    EXPECT_EQ(id.Offset(), data_format::kRecId);
    EXPECT_EQ(cursor->GetFieldDesc(kPrice).Offset(), 9 + 12);
    EXPECT_EQ(cursor->GetFieldDesc(kPrice).PhysicalSize(), 34);
    EXPECT_EQ(cursor->GetFieldDesc(kPrice).Default(), "2.5");
    EXPECT_EQ(cursor->GetFieldDesc(kQty).Minimum(), "0");
    EXPECT_EQ(cursor->GetFieldDesc(kName).Required(), true);
    // The version 3 file carries the same case byte, but it is expected to be ignored there.
    EXPECT_EQ(cursor->GetFieldDesc(kName).CharCase(), version >= 4 ? 2 : 0);
    // Nine fixed bytes, 12 for Name, 1 + 34 for Price, 1 + 8 for Notes and 1 + 2 for Qty make 68,
    // compared with 47 in the version 4 file.
    EXPECT_EQ(cursor->GetRecordSize(), 9 + 12 + 35 + 9 + 3);
    // The secondary index was rebuilt from the records.
    cursor->SetIndexName("ByPrice");
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    // A new record takes the next id and the slot of the deleted one.
    std::vector<uint8_t> row(cursor->GetRecordSize());
    cursor->InitRecordBuffer(row.data());
    // Only Name is set, as it is the one field the fixture marks as required.
    cursor->PutField(kName, row.data(), false, false, "Banana");
    cursor->AppendRecord(row.data(), false);
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    // Verification uses an exclusive cursor, so this one has to be closed first.
    cursor->Close();
    ExpectVerifiesClean();

    auto done = NewCursor("Old", true);
    done->DeleteTable();
    // The backups are removed separately, so the next version starts from an empty place.
    for (const char* file : {"Old.DUP", "Old.IUP", "Old.BUP"})
      std::filesystem::remove(PathOf(file));
  }
}

TEST_F(TableUpgradeTest, EncryptedOldTableNeedsItsPassword) {
  OldTable old;
  old.encrypted = true;
  old.Write(dir_.path());
  const auto dat = FileBytes(PathOf("Old.DAT"));
  {
    auto cursor = NewCursor("Old", true);
    // With no password in the session and no handler to ask for one, the upgrade is refused. The
    // checks that follow show that nothing was written.
    EXPECT_EQ(CodeOf([&] { UpgradeTable(*cursor); }), MARL_NOTSUFFTABLERIGHTS);
  }
  EXPECT_EQ(FileBytes(PathOf("Old.DAT")), dat);
  EXPECT_FALSE(std::filesystem::exists(PathOf("Old.DUP")));

  auto cursor = NewCursor("Old", true);
  int asked = 0;
  // Adds the password to the session and returns true to have the upgrade go on. One request has
  // to be enough for all three files.
  cursor->SetPasswordHandler([this, &asked](TDataCursor&) {
    ++asked;
    session_.AddPassword("secret");
    return true;
  });
  UpgradeTable(*cursor);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(cursor->IsEncrypted());
  // This reading cursor has no password handler. It opens because the session still holds the
  // password added during the upgrade.
  const std::vector<Read> rows = ReadAll();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].name, "Cherry");
  EXPECT_EQ(rows[1].notes, kCherryNotes);
  ExpectVerifiesClean();
}

TEST_F(TableUpgradeTest, DamagedOldHeaderIsRefusedWithTheFilesUntouched) {
  OldTable old;
  old.version = 1;
  // The real record size for version 1 is 43, and the Name slot alone runs from 14 to 26, so 20
  // cannot hold the fields.
  old.record_size = 20;  // shorter than the fields it describes
  old.Write(dir_.path());
  const auto dat = FileBytes(PathOf("Old.DAT"));
  const auto idx = FileBytes(PathOf("Old.IDX"));
  auto cursor = NewCursor("Old", true);
  EXPECT_EQ(CodeOf([&] { UpgradeTable(*cursor); }), MARL_HEADERCORRUPT);
  EXPECT_EQ(FileBytes(PathOf("Old.DAT")), dat);
  EXPECT_EQ(FileBytes(PathOf("Old.IDX")), idx);
  EXPECT_FALSE(std::filesystem::exists(PathOf("Old.DUP")));
  // A refused upgrade must not leave work files behind either.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "private"));

  // The upgrade replaces files: a shared or read-only cursor is refused before anything changes.
  auto shared = NewCursor("Old");
  // The header is still damaged at this point, yet the error is about access, so the access check
  // has to come before the header is examined.
  EXPECT_EQ(CodeOf([&] { UpgradeTable(*shared); }), MARL_NEEDEXCLACCESS);
}

TEST_F(TableUpgradeTest, NewerFormatIsLeftAlone) {
  OldTable old;
  old.Write(dir_.path());
  std::vector<uint8_t> dat = FileBytes(PathOf("Old.DAT"));
  // Only the data file is changed; the index and BLOB files still say 4. The version byte of the
  // data file alone has to stop the upgrade, which logs one line and throws nothing.
  dat[8] = 6;
  WriteFile(PathOf("Old.DAT"), dat);
  const Run run = Upgrade();
  EXPECT_EQ(run.log, (std::vector<std::string>{"Old is already at a higher table version then the "
                                               "current engine version, upgrade aborted"}));
  EXPECT_EQ(FileBytes(PathOf("Old.DAT")), dat);
}

// Old files with random bytes flipped: every upgrade ends in an upgraded table that reads, or in
// an engine error, never in a crash.
TEST_F(TableUpgradeTest, DamagedOldFilesEndInDataOrAnEngineError) {
  // A fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::mt19937 random(15);
  int upgraded = 0;
  int refused = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    // Clears whatever the previous round left, whether it upgraded or was refused. Removing a file
    // that does not exist is not an error here.
    for (const char* extension : {".DAT", ".IDX", ".BLB", ".DUP", ".IUP", ".BUP"}) {
      std::filesystem::remove(PathOf(std::string("Old") + extension));
    }
    OldTable old;
    // Rounds 0, 3, 6 and so on use version 1, which makes 8 of the 24; the other 16 use version 4.
    old.version = round % 3 == 0 ? 1 : 4;
    old.Write(dir_.path());
    const int flips = 1 + int(random() % 10);
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      const std::string path = PathOf(std::string("Old") + extension);
      std::vector<uint8_t> bytes = FileBytes(path);
      for (int i = 0; i < flips; ++i) {
        // The data header and descriptors are hit more often: they steer everything else.
        const size_t span = std::string(extension) == ".DAT" && i % 2 == 0 ? 600 : bytes.size();
        // Flips a single bit. The 600-byte span covers the 127-byte header and part of the
        // descriptors, and the minimum keeps the position inside the file should it be shorter
        // than that.
        bytes[random() % std::min(span, bytes.size())] ^= uint8_t(1u << (random() % 8));
      }
      WriteFile(path, bytes);
    }
    try {
      auto cursor = NewCursor("Old", true);
      UpgradeTable(*cursor);
      // The rows are not compared, since the damage may have changed their values. A round counts
      // as upgraded only after every record has been read.
      ReadAll();
      ++upgraded;
    } catch (const EMarlEngineError&) {
      ++refused;
    }
  }
  EXPECT_EQ(upgraded + refused, 24);
}

}  // namespace
}  // namespace dorvik::marl::testing
