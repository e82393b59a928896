// Upgrade of a table written in an older file format (versions 0 to 4) to the current one. The
// three files are rewritten into work files in the session's private directory; only when all of
// them are built do the old files step aside (as <table>.DUP, .IUP and .BUP) and the new ones take
// their names. A full repair then rebuilds every index and gives the BLOB blocks their revisions.
//
// The older layouts, as far as they differ from the current one:
//   Data file: the same 127-byte header. Versions 3 and 4 store 768-byte field descriptors laid out
//     as today (the character case at 93 only from version 4); versions 0 to 2 store 265-byte
//     descriptors: number, name, description, type, sub-type, length, decimals and physical size
//     and decimals where they are today, then the required flag at 90 and the minimum, maximum and
//     default texts at 92, 143 and 194; they keep no slot offsets, their slots follow each other
//     from offset 9. Auto-increment fields take a 4-byte slot with a not-null byte. BLOB fields
//     hold the byte offset of their first block in the BLOB file (and, from version 4, their
//     revision); BCD fields hold 8 bytes: a currency value (ten-thousandths, 64-bit).
//   Index file: versions 3 and 4 use the current 4096-byte header. Versions 0 to 2 use a 2560-byte
//     header: change counter, version, next page and secondary count where they are today, then 33
//     descriptors of 76 bytes from offset 14 (kOld* below).
//   BLOB file: the current header and block layouts, with byte offsets in place of block numbers
//     (first free block, next block, and each block's previous and next links); versions below 4
//     keep no revisions in the blocks.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/expr/value_convert.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/paths.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/formats/table_scramble.h"
#include "engine/storage/maintenance/table_restructure.h"
#include "engine/storage/maintenance/table_verify.h"
#include "engine/storage/tables/database_directory.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"

namespace dorvik::marl {

namespace {

using namespace data_format;

// Field descriptors of versions 0 to 2.
constexpr int kOldShortDescSize = 265;
constexpr int kOldShortRequired = 90;
constexpr int kOldShortMinimum = 92;
constexpr int kOldShortMaximum = 143;
constexpr int kOldShortDefault = 194;
// The oldest format whose descriptors are 768 bytes long, and the one that added BLOB revisions
// to the record and the character case to the descriptor.
constexpr int kFirstLongDescVersion = 3;
constexpr int kFirstRevisionVersion = 4;
// BLOB fields in records of versions below 4: not-null byte and the offset of the first block.
constexpr int kOldShortBlobSize = 4;
// BCD values of the older formats: a 64-bit currency value.
constexpr int kOldBcdSize = 8;

// Index header of versions 0 to 2.
constexpr int kOldIndexHeaderSize = 2560;
constexpr int kOldDescriptors = 14;
constexpr int kOldDescSize = 76;
constexpr int kOldDescKeySize = 31;
constexpr int kOldDescDescending = 32;
constexpr int kOldDescCaseInsensitive = 33;
constexpr int kOldDescUnique = 34;
constexpr int kOldDescFieldCount = 35;
constexpr int kOldDescFieldNumbers = 36;

constexpr const char* kVersionText = "3.00";

std::string NowText() { return DateTimeToStr(Now()); }

void Scramble(bool encrypted, uint8_t* bytes, size_t length) {
  if (!encrypted || length == 0) return;
  const TScrambleSeeds seeds = GetScrambleSeeds();
  ScrambleBuffer(bytes, length, seeds.record_a, seeds.record_b);
}

// A file of the table or a work file, closed on every way out.
class TUpgradeFile {
 public:
  TUpgradeFile(std::string name, bool in_memory) {
    file_.FileName = std::move(name);
    file_.InMemory = in_memory;
    file_.Exclusive = true;
  }
  ~TUpgradeFile() {
    try {
      file_.Close();
    } catch (...) {
    }
  }
  TFileHandler& operator*() { return file_; }
  TFileHandler* operator->() { return &file_; }
  void ReadAt(int64_t offset, void* buffer, int64_t count) {
    file_.Enter();
    try {
      file_.Seek(0, offset);
      file_.Read(buffer, count);
    } catch (...) {
      file_.Leave();
      throw;
    }
    file_.Leave();
  }
  void WriteAt(int64_t offset, const void* buffer, int64_t count) {
    file_.Enter();
    try {
      file_.Seek(0, offset);
      file_.Write(buffer, count);
    } catch (...) {
      file_.Leave();
      throw;
    }
    file_.Leave();
  }

 private:
  TFileHandler file_;
};

// The work files built so far, deleted unless the upgrade got as far as renaming them.
struct TWorkFiles {
  bool in_memory;
  std::vector<std::string> names;
  bool keep = false;
  ~TWorkFiles() {
    if (keep) return;
    for (const std::string& name : names) {
      try {
        if (FileExistsOf(name, in_memory)) {
          TFileHandler file;
          file.FileName = name;
          file.InMemory = in_memory;
          file.DeleteFile();
        }
      } catch (...) {
      }
    }
  }
};

// The block number of a BLOB byte offset of the older formats: 0 stays 0; an offset that is not
// the start of a block becomes -1, which the repair reports and clears.
int32_t BlockNumberOf(int32_t offset, uint32_t block_size) {
  if (offset == 0) return 0;
  const int64_t from_header = int64_t{offset} - kBlobHeaderSize;
  if (from_header < 0 || from_header % block_size != 0) return -1;
  return static_cast<int32_t>(from_header / block_size + 1);
}

// A value text of the older formats, written in the table language's local formats, as the SQL
// literal of the type. A text that does not read is kept as it is (the repair then clears it).
std::string LiteralOf(const std::string& text, uint8_t type) {
  if (text.empty()) return text;
  try {
    return LocalTextToSqlValue(text, type);
  } catch (...) {
    return text;
  }
}

// One field of an old record and where its value goes.
struct TFieldMove {
  TFieldDesc desc;  // the new descriptor
  int old_offset;   // of the not-null byte in the old record
  int old_size;     // value bytes after it
};

struct TDataResult {
  std::string work_name;
  uint32_t block_size = data_format::kDefaultBlobBlockSize;
  bool encrypted = false;
  bool has_blobs = false;
};

// The value texts of an old descriptor, read in the table language's formats: the process's
// formats are swapped under the engine lock and put back however the conversion ends.
void TakeOldValueTexts(TFieldDesc& desc, const uint8_t* old, bool long_desc,
                       const FormatSettings& language) {
  const int min_at = long_desc ? kFldMinimum : kOldShortMinimum;
  const int max_at = long_desc ? kFldMaximum : kOldShortMaximum;
  const int default_at = long_desc ? kFldDefault : kOldShortDefault;
  EnterEngineLock();
  FormatSettings saved;
  SaveFormatSettings(saved);
  struct TRestore {
    const FormatSettings& saved;
    ~TRestore() {
      RestoreFormatSettings(saved);
      LeaveEngineLock();
    }
  } restore{saved};
  RestoreFormatSettings(language);
  desc.SetMinimum(LiteralOf(GetShortString(old + min_at, kFldValueTextMax), desc.Type()));
  desc.SetMaximum(LiteralOf(GetShortString(old + max_at, kFldValueTextMax), desc.Type()));
  desc.SetDefault(LiteralOf(GetShortString(old + default_at, kFldValueTextMax), desc.Type()));
}

// What an old data file is: read from its header and checked (MARL_HEADERCORRUPT).
struct TOldDataFile {
  int version = 0;
  bool encrypted = false;
  int field_count = 0;
  int record_size = 0;
  int desc_size = 0;
  uint32_t block_size = 0;
  int64_t start = 0;  // of the records
  int64_t size = 0;
};

// The new descriptors of the old fields, with where each value lies in an old record.
struct TFieldMoves {
  std::vector<TFieldMove> moves;
  int blob_fields = 0;
  int new_record_size = 0;
};

TFieldMoves UpgradeFieldDescriptors(TDataCursor& cursor, TUpgradeFile& old_file,
                                    const TDataHeader& header, const TOldDataFile& old) {
  auto corrupt = [&]() { cursor.CheckError(MARL_HEADERCORRUPT); };
  TStepProgress field_progress(cursor, "Upgrading field definitions for " + cursor.TableName(),
                               true);
  std::vector<uint8_t> old_descs(size_t(old.desc_size) * size_t(old.field_count), 0);
  if (!old_descs.empty()) old_file.ReadAt(kHeaderSize, old_descs.data(), int64_t(old_descs.size()));
  Scramble(old.encrypted, old_descs.data(), old_descs.size());
  FormatSettings language;
  GetLanguageFormatSettings(header.LanguageId(), header.SortId(), language);
  const bool long_desc = old.version >= kFirstLongDescVersion;
  TFieldMoves result;
  int running_old = kRecFirstField;
  int running_new = kRecFirstField;
  for (int i = 0; i < old.field_count; ++i) {
    const uint8_t* from = old_descs.data() + size_t(i) * size_t(old.desc_size);
    TFieldMove move{};
    TFieldDesc& desc = move.desc;
    // Number, name, description, type, sub-type, length and decimals sit where they do today.
    std::copy(from, from + kFldPhysicalSize, desc.bytes.begin());
    desc.SetNumber(static_cast<uint16_t>(i + 1));
    desc.SetRequired(from[long_desc ? kFldRequired : kOldShortRequired] != 0);
    if (old.version >= kFirstRevisionVersion) desc.SetCharCase(from[kFldCharCase]);
    TakeOldValueTexts(desc, from, long_desc, language);
    SetFieldPhysicalSize(desc);
    SetFieldPhysicalDecimals(desc);
    // The old slot: an auto-increment field still had one of its own.
    int old_size = desc.PhysicalSize();
    if (desc.IsAutoInc()) old_size = 4;
    if (desc.Type() == field_type::kBlob) {
      old_size = old.version >= kFirstRevisionVersion ? 8 : kOldShortBlobSize;
      ++result.blob_fields;
    }
    if (desc.Type() == field_type::kBcd) old_size = kOldBcdSize;
    move.old_offset = long_desc ? GetU16(from + kFldOffset) : running_old;
    move.old_size = old_size;
    running_old += old_size + 1;
    if (move.old_offset < kRecFirstField || move.old_offset + 1 + old_size > old.record_size) {
      corrupt();
    }
    if (desc.IsAutoInc()) {
      desc.SetOffset(static_cast<uint16_t>(kRecId));
    } else {
      desc.SetOffset(static_cast<uint16_t>(running_new));
      running_new += desc.PhysicalSize() + 1;
    }
    if (running_new > kMaxRecordSize) cursor.CheckError(MARL_RECTOOBIG);
    result.moves.push_back(move);
    field_progress.At(i + 1, old.field_count);
  }
  field_progress.Finish();
  if (old.version < kFirstLongDescVersion && running_old != old.record_size) corrupt();
  result.new_record_size = running_new;
  return result;
}

// The new header and descriptors, written to the work file.
void WriteUpgradedHeader(TUpgradeFile& work, const TDataHeader& header, const TOldDataFile& old,
                         const TFieldMoves& fields, int32_t records) {
  TDataHeader next = header;
  next.SetFormatVersion(kFormatVersion);
  next.SetEngineVersion(kEngineVersion);
  next.SetRecordSize(static_cast<uint16_t>(fields.new_record_size));
  next.SetBlobFieldCount(static_cast<uint16_t>(fields.blob_fields));
  next.SetNextRecordNo(records + 1);
  next.SetChanged(false);
  if (old.version < kFirstRevisionVersion) {
    next.SetLastBlobRevision(
        static_cast<int32_t>(std::min<int64_t>(int64_t{fields.blob_fields} * records, INT32_MAX)));
  }
  work.WriteAt(0, next.bytes.data(), kHeaderSize);
  std::vector<uint8_t> descs(size_t(kFieldDescSize) * size_t(old.field_count), 0);
  for (int i = 0; i < old.field_count; ++i) {
    std::copy(fields.moves[size_t(i)].desc.bytes.begin(),
              fields.moves[size_t(i)].desc.bytes.begin() + kFldStoredEnd,
              descs.begin() + int64_t{i} * kFieldDescSize);
  }
  Scramble(old.encrypted, descs.data(), descs.size());
  if (!descs.empty()) work.WriteAt(kHeaderSize, descs.data(), int64_t(descs.size()));
}

// One old record's values moved into the new record (both unscrambled).
void UpgradeRecord(const uint8_t* old_record, uint8_t* record, int32_t record_no,
                   const TOldDataFile& old, const TFieldMoves& fields) {
  std::copy(old_record, old_record + kRecFirstField, record);
  int blob_index = 0;
  for (const TFieldMove& move : fields.moves) {
    if (move.desc.IsAutoInc()) continue;
    const uint8_t* from = old_record + move.old_offset;
    uint8_t* to = record + move.desc.Offset();
    to[0] = from[0];
    switch (move.desc.Type()) {
      case field_type::kBlob: {
        ++blob_index;
        PutI32(to + 1, BlockNumberOf(GetI32(from + 1), old.block_size));
        const int32_t revision =
            old.version >= kFirstRevisionVersion
                ? GetI32(from + 5)
                : static_cast<int32_t>(std::min<int64_t>(
                      int64_t{record_no - 1} * fields.blob_fields + blob_index, INT32_MAX));
        PutI32(to + 5, revision);
        break;
      }
      case field_type::kBcd: {
        const int decimals = std::min<int>(move.desc.Decimals(), 4);
        CurrencyToBcdValue(decimals, Currency::FromRaw(GetI64(from + 1)), to + 1);
        break;
      }
      default:
        std::copy(from + 1, from + 1 + move.old_size, to + 1);
        break;
    }
  }
}

// The records, read and written in runs.
void UpgradeRecords(TDataCursor& cursor, TUpgradeFile& old_file, TUpgradeFile& work,
                    const TOldDataFile& old, const TFieldMoves& fields, int32_t records) {
  TStepProgress record_progress(cursor, "Upgrading records for " + cursor.TableName(), true);
  const int64_t new_start = DataStart(old.field_count);
  const int new_record_size = fields.new_record_size;
  const int32_t run = std::max(1, 65536 / old.record_size);
  std::vector<uint8_t> old_run;
  std::vector<uint8_t> new_run;
  for (int32_t first = 1; first <= records; first += run) {
    const int32_t count = std::min(run, records - first + 1);
    old_run.assign(size_t(count) * size_t(old.record_size), 0);
    new_run.assign(size_t(count) * size_t(new_record_size), 0);
    old_file.ReadAt(old.start + int64_t{first - 1} * old.record_size, old_run.data(),
                    int64_t(old_run.size()));
    for (int32_t k = 0; k < count; ++k) {
      uint8_t* old_record = old_run.data() + size_t(k) * size_t(old.record_size);
      uint8_t* record = new_run.data() + size_t(k) * size_t(new_record_size);
      const int32_t record_no = first + k;
      Scramble(old.encrypted, old_record, size_t(old.record_size));
      UpgradeRecord(old_record, record, record_no, old, fields);
      Scramble(old.encrypted, record, size_t(new_record_size));
      record_progress.At(record_no, records);
    }
    work.WriteAt(new_start + int64_t{first - 1} * new_record_size, new_run.data(),
                 int64_t(new_run.size()));
  }
  record_progress.Finish();
}

// Step 1 of the upgrade: the data file. Returns the work file holding the new one.
TDataResult UpgradeDataFile(TDataCursor& cursor, TUpgradeFile& old_file, const TDataHeader& header,
                            const std::string& work_directory, bool in_memory,
                            TWorkFiles& work_files) {
  const std::string& name = cursor.TableName();
  TOldDataFile old;
  old.version = header.FormatVersion();
  old.encrypted = header.Encrypted();
  old.field_count = header.FieldCount();
  old.record_size = header.RecordSize();
  old.desc_size = old.version >= kFirstLongDescVersion ? kFieldDescSize : kOldShortDescSize;
  old.block_size = header.StoredBlobBlockSize() == 0 ? uint32_t(data_format::kDefaultBlobBlockSize)
                                                     : header.StoredBlobBlockSize();
  auto corrupt = [&]() { cursor.CheckError(MARL_HEADERCORRUPT); };
  if (old.field_count > kMaxFields || old.record_size < kRecFirstField) corrupt();
  if (old.block_size <= uint32_t(kBlockHeaderSize) || old.block_size - kBlockHeaderSize > 65535) {
    corrupt();
  }
  old.start = kHeaderSize + int64_t{old.desc_size} * old.field_count;
  old.size = old_file->GetSize();
  if (old.size < old.start) corrupt();

  const TFieldMoves fields = UpgradeFieldDescriptors(cursor, old_file, header, old);
  const int64_t old_records = (old.size - old.start) / old.record_size;
  const int32_t records = static_cast<int32_t>(std::clamp<int64_t>(
      std::min<int64_t>(header.NextRecordNo() - 1, old_records), 0, kMaxRecordNumber));
  TDataResult result;
  result.work_name = UniqueFileName(work_directory, ".DAT", in_memory);
  result.block_size = old.block_size;
  result.encrypted = old.encrypted;
  result.has_blobs = fields.blob_fields > 0;
  TUpgradeFile work(result.work_name, in_memory);
  work->CreateFile();
  work_files.names.push_back(result.work_name);
  WriteUpgradedHeader(work, header, old, fields, records);
  cursor.DoLog("Field definitions of " + name + " upgraded to " + "latest table version " +
               kVersionText);
  UpgradeRecords(cursor, old_file, work, old, fields, records);
  cursor.DoLog(std::to_string(records) + " records of " + name +
               " upgraded to latest table version " + kVersionText);
  return result;
}

// Step 2: the index file; its pages are left behind, the repair builds them anew.
std::string UpgradeIndexFile(TDataCursor& cursor, TUpgradeFile& old_file, int version,
                             bool encrypted, const std::string& work_directory, bool in_memory,
                             TWorkFiles& work_files) {
  const std::string& name = cursor.TableName();
  std::vector<uint8_t> header(kIndexHeaderSize, 0);
  if (version >= kFirstLongDescVersion) {
    old_file.ReadAt(0, header.data(), kIndexHeaderSize);
    Scramble(encrypted, header.data(), header.size());
  } else {
    TStepProgress progress(cursor, "Upgrading index definitions for " + name, true);
    std::vector<uint8_t> old(kOldIndexHeaderSize, 0);
    old_file.ReadAt(0, old.data(), kOldIndexHeaderSize);
    Scramble(encrypted, old.data(), old.size());
    std::copy_n(old.begin() + kIdxHdrChangeCounter, 4, header.begin() + kIdxHdrChangeCounter);
    header[kIdxHdrIndexCount] = old[kIdxHdrIndexCount];
    for (int slot = 0; slot < kIndexSlots; ++slot) {
      const uint8_t* from = old.data() + kOldDescriptors + slot * kOldDescSize;
      uint8_t* to = header.data() + kIdxHdrDescriptors + slot * kDescriptorSize;
      std::copy(from, from + kDescNameMax + 1, to + kDescName);
      PutU16(to + kDescKeySize, from[kOldDescKeySize]);
      to[kDescDescending] = from[kOldDescDescending];
      std::fill_n(to + kDescFieldDescending, kMaxKeyFields, from[kOldDescDescending] != 0 ? 1 : 0);
      to[kDescCaseInsensitive] = from[kOldDescCaseInsensitive];
      to[kDescUnique] = from[kOldDescUnique];
      to[kDescFieldCount] = from[kOldDescFieldCount];
      std::copy(from + kOldDescFieldNumbers, from + kOldDescFieldNumbers + 2 * kMaxKeyFields,
                to + kDescFieldNumbers);
      progress.At(slot + 1, kIndexSlots);
    }
    // A primary index without key fields stands for the natural order.
    header[kIdxHdrNoPrimaryKey] = header[kIdxHdrDescriptors + kDescFieldCount] == 0 ? 1 : 0;
    progress.Finish();
  }
  header[kIdxHdrVersion] = kIndexFormatVersion;
  // The new file holds no pages: no index may point at one.
  PutI32(header.data() + kIdxHdrNextPage, 1);
  PutI32(header.data() + kIdxHdrRecordCount, 0);
  header[kIdxHdrChangedMark] = 0;
  for (int slot = 0; slot < kIndexSlots; ++slot) {
    uint8_t* d = header.data() + kIdxHdrDescriptors + slot * kDescriptorSize;
    PutI32(d + kDescRootPage, 0);
    PutI32(d + kDescFreePage, 0);
    PutI32(d + kDescParamPage, 0);
  }
  Scramble(encrypted, header.data(), header.size());
  const std::string work_name = UniqueFileName(work_directory, ".IDX", in_memory);
  TUpgradeFile work(work_name, in_memory);
  work->CreateFile();
  work_files.names.push_back(work_name);
  work.WriteAt(0, header.data(), kIndexHeaderSize);
  cursor.DoLog(
      std::string(version >= kFirstLongDescVersion ? "Index header of " : "Index definitions of ") +
      name + " upgraded to latest table version " + kVersionText);
  return work_name;
}

// Step 3: the BLOB file, block by block, links turned into block numbers.
std::string UpgradeBlobFile(TDataCursor& cursor, TUpgradeFile& old_file, uint32_t block_size,
                            bool encrypted, const std::string& work_directory, bool in_memory,
                            TWorkFiles& work_files) {
  const std::string& name = cursor.TableName();
  const int64_t size = old_file->GetSize();
  if (size < kBlobHeaderSize) cursor.CheckError(MARL_HEADERCORRUPT);
  std::vector<uint8_t> header(kBlobHeaderSize, 0);
  old_file.ReadAt(0, header.data(), kBlobHeaderSize);
  Scramble(encrypted, header.data(), header.size());
  header[kBlobHdrVersion] = kBlobFormatVersion;
  header[kBlobHdrChangedMark] = 0;
  const int32_t blocks =
      static_cast<int32_t>(std::min<int64_t>((size - kBlobHeaderSize) / block_size, INT32_MAX - 1));
  const int32_t first_free = BlockNumberOf(GetI32(header.data() + kBlobHdrFirstFree), block_size);
  PutI32(header.data() + kBlobHdrFirstFree, first_free < 0 ? 0 : first_free);
  const int32_t next = BlockNumberOf(GetI32(header.data() + kBlobHdrNextBlock), block_size);
  PutI32(header.data() + kBlobHdrNextBlock, next < 1 ? blocks + 1 : next);
  Scramble(encrypted, header.data(), header.size());
  const std::string work_name = UniqueFileName(work_directory, ".BLB", in_memory);
  TUpgradeFile work(work_name, in_memory);
  work->CreateFile();
  work_files.names.push_back(work_name);
  work.WriteAt(0, header.data(), kBlobHeaderSize);
  cursor.DoLog("BLOB header of " + name + " upgraded to latest table version " + kVersionText);

  TStepProgress progress(cursor, "Upgrading BLOB blocks for " + name, true);
  const int32_t run = std::max<int32_t>(1, int32_t(65536 / block_size));
  std::vector<uint8_t> bytes;
  for (int32_t first = 1; first <= blocks; first += run) {
    const int32_t count = std::min(run, blocks - first + 1);
    bytes.assign(size_t(count) * block_size, 0);
    const int64_t at = kBlobHeaderSize + int64_t{first - 1} * block_size;
    old_file.ReadAt(at, bytes.data(), int64_t(bytes.size()));
    for (int32_t k = 0; k < count; ++k) {
      uint8_t* block = bytes.data() + size_t(k) * block_size;
      // Blocks are scrambled in two pieces, the header and the data, each on its own.
      Scramble(encrypted, block, kBlockHeaderSize);
      for (int link : {kBlockPrev, kBlockNext}) {
        PutI32(block + link, BlockNumberOf(GetI32(block + link), block_size));
      }
      Scramble(encrypted, block, kBlockHeaderSize);
      progress.At(first + k, blocks);
    }
    work.WriteAt(at, bytes.data(), int64_t(bytes.size()));
  }
  progress.Finish();
  cursor.DoLog(std::to_string(blocks) + " BLOB blocks of " + name +
               " upgraded to latest table version " + kVersionText);
  return work_name;
}

// Moves `from` to `to`, never over an existing file.
void MoveFile(const std::string& from, const std::string& to, bool in_memory) {
  TFileHandler file;
  file.FileName = from;
  file.InMemory = in_memory;
  file.RenameFile(to);
}

void DeleteIfExists(const std::string& name, bool in_memory) {
  if (!FileExistsOf(name, in_memory)) return;
  TFileHandler file;
  file.FileName = name;
  file.InMemory = in_memory;
  file.DeleteFile();
}

}  // namespace

void UpgradeTable(TDataCursor& cursor) {
  // A remote cursor's server upgrades its table.
  if (TServerTableWork* server = cursor.ServerTableWork()) {
    server->UpgradeTable(true, true);
    return;
  }
  cursor.CheckClosed();
  const std::string& name = cursor.TableName();
  const bool in_memory = cursor.InMemory();
  const std::string base = (in_memory ? std::string() : cursor.Directory()->Path()) + name;

  TDataHeader header;
  {
    // Opened exclusively: nobody may have the table open while its files are replaced.
    TUpgradeFile data(base + ".DAT", in_memory);
    try {
      data->Open();
      data.ReadAt(0, header.bytes.data(), kHeaderSize);
    } catch (const EMarlEngineError& error) {
      cursor.CheckError(error.ErrorCode);
    }
  }
  const std::string current = TableVersionText(kFormatVersion);
  if (header.FormatVersion() == kFormatVersion) {
    cursor.DoLog(name + " is already at the highest " + "table version of " + current +
                 ", upgrade aborted");
    return;
  }
  if (header.FormatVersion() > kFormatVersion) {
    cursor.DoLog(name + " is already at a higher " +
                 "table version then the current engine version" + ", upgrade aborted");
    return;
  }
  // The repair that ends the upgrade needs the table to itself, writable.
  cursor.CheckExclusive();
  cursor.CheckWritable();
  if (header.Encrypted()) {
    uint8_t slot[kHdrPasswordMax + 1] = {};
    std::copy_n(header.bytes.begin() + kHdrPassword, kHdrPasswordMax + 1, slot);
    const TScrambleSeeds seeds = GetScrambleSeeds();
    ScrambleBuffer(slot + 1, std::min<int>(slot[0], kHdrPasswordMax), seeds.text_a, seeds.text_b);
    const std::string password = GetShortString(slot, kHdrPasswordMax);
    TDataSession& session = cursor.Directory()->Session();
    while (!session.HasPassword(password)) {
      if (!cursor.DoPassword()) cursor.CheckError(MARL_NOTSUFFTABLERIGHTS);
    }
  }
  cursor.DoLog("Upgrade of table " + name + " to version " + current + " started at " + NowText());

  const int version = header.FormatVersion();
  const std::string work_directory =
      in_memory ? std::string() : cursor.Directory()->Session().GetPrivateDirectory();
  TWorkFiles work_files{in_memory, {}};
  std::string data_work;
  std::string index_work;
  std::string blob_work;
  {
    TUpgradeFile data(base + ".DAT", in_memory);
    try {
      data->Open();
    } catch (const EMarlEngineError& error) {
      cursor.CheckError(error.ErrorCode);
    }
    const TDataResult result =
        UpgradeDataFile(cursor, data, header, work_directory, in_memory, work_files);
    data_work = result.work_name;
    // A missing index file is recreated when the table opens; the repair then builds it.
    if (FileExistsOf(base + ".IDX", in_memory)) {
      TUpgradeFile index(base + ".IDX", in_memory);
      index->Open();
      index_work = UpgradeIndexFile(cursor, index, version, result.encrypted, work_directory,
                                    in_memory, work_files);
    }
    if (result.has_blobs && FileExistsOf(base + ".BLB", in_memory)) {
      TUpgradeFile blob(base + ".BLB", in_memory);
      blob->Open();
      blob_work = UpgradeBlobFile(cursor, blob, result.block_size, result.encrypted, work_directory,
                                  in_memory, work_files);
    }
  }

  // Every new file is built: the old ones step aside and the new ones take their names.
  struct TMove {
    const std::string& work;
    const char* extension;
    const char* previous;
  };
  const TMove moves[] = {
      {data_work, ".DAT", ".DUP"}, {index_work, ".IDX", ".IUP"}, {blob_work, ".BLB", ".BUP"}};
  for (const TMove& move : moves) {
    if (move.work.empty()) continue;
    const std::string target = base + move.extension;
    if (in_memory) {
      DeleteIfExists(target, in_memory);
    } else {
      DeleteIfExists(base + move.previous, in_memory);
      if (FileExistsOf(target, in_memory)) MoveFile(target, base + move.previous, in_memory);
    }
    MoveFile(move.work, target, in_memory);
  }
  work_files.keep = true;

  marl::VerifyRepairTable(cursor, false, true, true);
  cursor.DoLog("Upgrade of table " + name + " to version " + current + " completed at " +
               NowText());
}

}  // namespace dorvik::marl
