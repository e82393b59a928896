// Restructuring a table: a header rewrite when only names, texts and header values change, else a
// copy of every live record into a work table that then replaces the table's files.

#include "engine/storage/maintenance/table_restructure.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/value_convert.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/commit_record.h"
#include "engine/storage/formats/text_index_words.h"
#include "engine/storage/tables/database_directory.h"

namespace dorvik::marl {

namespace {

using data_format::kRecId;
using data_format::kRecordLive;

// A BLOB field in a record: not-null byte, first block, revision.
constexpr int kBlobFirstBlock = 1;
constexpr int kBlobRevisionAt = 5;

// Closes a cursor on every way out; the first error stays the one reported.
struct TCloseGuard {
  TDataCursor* cursor;
  ~TCloseGuard() {
    if (cursor == nullptr) return;
    try {
      cursor->Close(true);
    } catch (...) {
    }
  }
};

struct TDirectoryGuard {
  TDataSession& session;
  TDataDirectory* directory;
  ~TDirectoryGuard() {
    if (directory != nullptr) CloseDataDirectory(session, directory);
  }
};

bool SameCharSet(const TCharSet& a, const TCharSet& b) { return a == b; }

// Reads the whole value of a BLOB chain.
std::vector<uint8_t> ReadBlobValue(TDataTable& table, const uint8_t* slot) {
  TBlobBuffer buffer;
  buffer.FirstBlock = data_format::GetI32(slot + kBlobFirstBlock);
  buffer.Revision = data_format::GetI32(slot + kBlobRevisionAt);
  buffer.Read(table.Blob(), nullptr);
  return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.Size());
}

// Writes a value as a new chain of the table and points the record's field at it.
void WriteBlobValue(TDataTable& table, int32_t record_no, const std::vector<uint8_t>& value,
                    uint8_t* slot) {
  if (value.empty()) return;
  TBlobBuffer buffer;
  buffer.SetSize(static_cast<int32_t>(value.size()));
  std::memcpy(buffer.GetData(), value.data(), value.size());
  buffer.Revision = table.Data().NextBlobRevision();
  buffer.RecordNumber = record_no;
  buffer.Write(table.Blob());
  slot[0] = 1;
  data_format::PutI32(slot + kBlobFirstBlock, buffer.FirstBlock);
  data_format::PutI32(slot + kBlobRevisionAt, buffer.Revision);
}

// The table's stop words as a list.
std::vector<std::string> CurrentStopWords(TDataCursor& cursor) {
  std::vector<std::string> words;
  const TLanguageStringList& list = cursor.GetStopWords();
  for (int i = 0; i < list.Count(); ++i) words.push_back(list.Strings(i));
  return words;
}

// The text index is defined by its fields alone (its key size and compression are fixed).
bool SameTextIndexFields(const TIndexDescriptor& a, const TIndexDescriptor& b) {
  return a.FieldCount == b.FieldCount &&
         std::equal(std::begin(a.FieldNumbers), std::end(a.FieldNumbers),
                    std::begin(b.FieldNumbers));
}

// The text index's settings the new structure gives (its own, or the table's where it leaves
// them out).
struct TTextSettings {
  std::vector<std::string> stop_words;
  TCharSet space;
  TCharSet include;
};

// The work a restructure has to do.
enum class TRestructureWork {
  kHeaderOnly,  // names, descriptions, value texts and header values
  kAddIndexes,  // secondary indexes only added, none unique: then the header
  kCopy,        // every live record copied into a work table
};

TRestructureWork DecideWork(TDataCursor& cursor, const TCreateTableParams& next,
                            const std::vector<TFieldDesc>& old_fields, const TTextSettings& text) {
  TDataTable& table = *cursor.Table();
  TDataFile& data = table.Data();
  TIndexFile& index = table.Index();
  bool full = next.Encrypted != data.Encrypted() || next.BlobBlockSize != data.BlobBlockSize() ||
              next.LanguageId != data.LanguageId() || next.SortId != data.SortId() ||
              next.Fields.size() != old_fields.size();
  for (size_t i = 0; !full && i < old_fields.size(); ++i) {
    full = TDataCursor::FieldDescChanged(next.Fields[i], old_fields[i]);
  }
  // Index changes too: every index is built anew with the records.
  if (full) return TRestructureWork::kCopy;

  const int old_count = index.GetIndexCount();
  bool indexes_changed = int(next.Indexes.size()) - 1 != old_count ||
                         (index.GetNoPrimaryKey() && next.Indexes[0].FieldNumbers[0] != 0);
  indexes_changed = indexes_changed || CurrentStopWords(cursor) != text.stop_words ||
                    !SameCharSet(text.space, cursor.GetSpaceChars()) ||
                    !SameCharSet(text.include, cursor.GetIncludeChars());
  for (int s = 0; !indexes_changed && s <= old_count; ++s) {
    if (s == kPrimarySlot && index.GetNoPrimaryKey()) continue;
    indexes_changed = cursor.IndexDescChanged(index.GetDescriptor(s), next.Indexes[size_t(s)],
                                              old_fields, next.Fields);
  }
  if (!indexes_changed) {
    indexes_changed = !SameTextIndexFields(index.GetDescriptor(kSysTextSlot), next.TextIndex);
  }
  if (!indexes_changed) return TRestructureWork::kHeaderOnly;

  // Secondary indexes only added (none unique, so that no record can clash): the index file is
  // backed up and just the new indexes are built.
  bool only_added = int(next.Indexes.size()) - 1 > old_count && !index.GetNoPrimaryKey();
  only_added = only_added && SameTextIndexFields(index.GetDescriptor(kSysTextSlot), next.TextIndex);
  only_added = only_added && CurrentStopWords(cursor) == text.stop_words &&
               text.space == cursor.GetSpaceChars() && text.include == cursor.GetIncludeChars();
  for (int s = 0; only_added && s <= old_count; ++s) {
    only_added = !cursor.IndexDescChanged(index.GetDescriptor(s), next.Indexes[size_t(s)],
                                          old_fields, next.Fields);
  }
  for (size_t s = size_t(old_count) + 1; only_added && s < next.Indexes.size(); ++s) {
    only_added = !next.Indexes[s].Unique;
  }
  return only_added ? TRestructureWork::kAddIndexes : TRestructureWork::kCopy;
}

// Builds the indexes past the table's own, with the index file backed up first.
void AddNewIndexes(TDataCursor& cursor, const TCreateTableParams& next, bool no_backup) {
  TIndexFile& index = cursor.Table()->Index();
  cursor.BackupIndexFile();
  for (size_t s = size_t(index.GetIndexCount()) + 1; s < next.Indexes.size(); ++s) {
    cursor.AddIndex(next.Indexes[s]);
  }
  if (no_backup) cursor.RestoreIndexFile(true, true);
}

// Names, descriptions, value texts and header values written into the table's headers.
void RewriteHeaders(TDataCursor& cursor, const TCreateTableParams& next, int32_t last_auto_inc) {
  TDataTable& table = *cursor.Table();
  TDataFile& data = table.Data();
  TIndexFile& index = table.Index();
  table.WriteLock();
  try {
    for (size_t i = 0; i < next.Fields.size(); ++i)
      data.SetFieldDescInfo(int(i) + 1, next.Fields[i]);
    for (size_t s = 1; s < next.Indexes.size(); ++s) {
      TIndexDescriptor desc = index.GetDescriptor(int(s));
      desc.Name = next.Indexes[s].Name;
      cursor.SetIndexNameAndFields(int(s), desc);
    }
    data.SetTableInfo(next.Password, next.Description, next.UserMajorVersion, next.UserMinorVersion,
                      last_auto_inc);
    table.MarkChanged({.Data = true});
    table.FlushDurably({.ForceData = true, .ForceIndex = true});
  } catch (...) {
    table.WriteUnlock();
    throw;
  }
  table.WriteUnlock();
}

// The cursor's data-lost handler, asked until it says to stop asking; its last answer holds.
class TDataLossQuestions {
 public:
  explicit TDataLossQuestions(TDataCursor& cursor) : cursor_(cursor) {}
  // Whether to go on after losing a value for `cause` (see RestructureTable).
  bool Ask(int cause, const std::string& context) {
    if (!stop_asking_) {
      bool answer = true;
      cursor_.DoDataLost(cause, context, stop_asking_, answer);
      go_on_ = answer;
    }
    return go_on_;
  }

 private:
  TDataCursor& cursor_;
  bool stop_asking_ = false;
  bool go_on_ = true;
};

// Copies the live records of the cursor's table into the open work table, each field by its
// number into its new place and type. False when the handler stopped the copy.
bool CopyRecords(TDataCursor& cursor, TDataCursor& work, const TCreateTableParams& next,
                 const std::vector<TFieldDesc>& old_fields) {
  TDataTable& table = *cursor.Table();
  TDataFile& data = table.Data();
  TDataLossQuestions questions(cursor);
  auto ask = [&](int cause, const std::string& context) { return questions.Ask(cause, context); };
  auto new_position = [&](uint16_t number) {
    for (size_t i = 0; i < next.Fields.size(); ++i) {
      if (next.Fields[i].Number() == number) return int(i) + 1;
    }
    return 0;
  };

  const int32_t physical = data.PhysicalRecordCount();
  const size_t old_size = data.RecordSize();
  std::vector<uint8_t> old_record(old_size, 0);
  std::vector<uint8_t> buffer(work.GetRecordSize(), 0);
  uint8_t value[kConvertBufferSize];
  const int interval = std::max<int>(1, cursor.GetProgressInterval());
  int reported = 0;
  bool completed = true;
  for (int32_t record_no = 1; record_no <= physical && completed; ++record_no) {
    {
      TRecord* record = nullptr;
      data.GetRecord(nullptr, record_no, 1, false, true, record);
      std::copy(record->Data(), record->Data() + old_size, old_record.begin());
      data.ReleaseRecord(record);
    }
    if (old_record[data_format::kRecStatus] != kRecordLive) continue;
    work.InitRecordBuffer(buffer.data());
    std::vector<std::pair<int, std::vector<uint8_t>>> blobs;
    for (const TFieldDesc& old_field : old_fields) {
      const int position = new_position(old_field.Number());
      if (position == 0) {
        if (!ask(3, old_field.Name())) {
          completed = false;
          break;
        }
        continue;
      }
      const TFieldDesc& new_field = next.Fields[size_t(position - 1)];
      if (new_field.IsAutoInc()) continue;  // the record id travels in the header
      const uint8_t* slot = old_field.IsAutoInc() ? old_record.data() + kRecId
                                                  : old_record.data() + old_field.Offset();
      const bool is_null = !old_field.IsAutoInc() && slot[0] == 0;
      if (is_null) continue;
      const uint8_t* bytes = old_field.IsAutoInc() ? slot : slot + 1;
      if (old_field.Type() == field_type::kBlob) {
        if (new_field.Type() == field_type::kBlob) {
          blobs.emplace_back(position, ReadBlobValue(table, slot));
        } else if (!ask(4, new_field.Name())) {
          completed = false;
          break;
        }
        continue;
      }
      std::memset(value, 0, sizeof value);
      const int size = old_field.IsAutoInc() ? 4 : old_field.PhysicalSize();
      std::memcpy(value, bytes, size_t(std::min(size, kConvertBufferSize)));
      if (new_field.Type() == field_type::kBlob ||
          !ConvertFieldValue(old_field.Type(), size, old_field.PhysicalDecimals(), new_field.Type(),
                             new_field.PhysicalSize(), new_field.PhysicalDecimals(), value)) {
        // The value is not kept: the field stays empty in the new record.
        if (!ask(4, new_field.Name())) {
          completed = false;
          break;
        }
        continue;
      }
      work.PutField(position, buffer.data(), false, false, value);
    }
    if (!completed) break;
    std::memcpy(buffer.data() + kRecId, old_record.data() + kRecId, 4);
    try {
      if (!blobs.empty()) {
        TDataTable& work_table = *work.Table();
        work_table.WriteLock();
        try {
          const int32_t slot_no = work_table.Data().NextFreeRecordNo();
          for (auto& [position, content] : blobs) {
            WriteBlobValue(work_table, slot_no, content,
                           buffer.data() + next.Fields[size_t(position - 1)].Offset());
          }
          work_table.MarkChanged({.Blob = true});
          work_table.FlushBuffers({.ForceBlob = true});
        } catch (...) {
          work_table.WriteUnlock();
          throw;
        }
        work_table.WriteUnlock();
      }
      work.AppendRecord(buffer.data(), false);
    } catch (const EMarlEngineError& error) {
      // Only a record the new structure refuses is data the handler may let go; a failing file
      // (a write, a full disk) ends the restructure with the table as it was.
      if (error.ErrorCode != MARL_KEYVIOL && error.ErrorCode != MARL_REQDERR &&
          error.ErrorCode != MARL_MINVALERR && error.ErrorCode != MARL_MAXVALERR) {
        throw;
      }
      int cause = 0;
      std::string context = error.ErrorMessage;
      if (error.ErrorCode == MARL_KEYVIOL) {
        cause = 1;
        context = error.ErrorIndexName;
      } else if (error.ErrorCode == MARL_REQDERR || error.ErrorCode == MARL_MINVALERR ||
                 error.ErrorCode == MARL_MAXVALERR) {
        cause = 2;
        context = error.ErrorFieldName;
      }
      if (context.empty()) context = std::to_string(error.ErrorCode);
      if (!ask(cause, context)) completed = false;
    }
    const int percent = static_cast<int>(int64_t{record_no} * 100 / physical);
    if (percent >= reported + interval) {
      reported = percent;
      cursor.DoProgress(percent);
    }
  }
  if (completed && reported != 100) cursor.DoProgress(100);
  return completed;
}

// Copies the table into a work table of the new structure whose files then replace the table's
// (see RestructureTable). Closes both; the table stays as it was when the copy is stopped.
void CopyIntoWorkTable(TDataCursor& cursor, TCloseGuard& close_table,
                       const TCreateTableParams& next, const std::vector<TFieldDesc>& old_fields,
                       TTextSettings& text, int32_t last_auto_inc, bool no_backup) {
  TDataSession& session = cursor.Directory()->Session();
  const bool in_memory = cursor.InMemory();
  TDirectoryGuard work_directory{
      session, in_memory ? OpenDataDirectory(session, "Memory", "")
                         : OpenDataDirectory(session, "", session.GetPrivateDirectory())};
  std::string work_name = work_directory.directory->GetTempTableName(in_memory);
  if (work_name.size() > 4 && work_name.compare(work_name.size() - 4, 4, ".DAT") == 0) {
    work_name.resize(work_name.size() - 4);
  }
  TCreateTableParams work_params = next;
  work_params.StopWords = &text.stop_words;
  work_params.SpaceChars = text.space;
  work_params.IncludeChars = text.include;
  work_params.Overwrite = false;
  // The work table numbers its fields by position; `next` keeps the numbers that carry values.
  TDataCursor::RenumberFields(work_params.Fields, work_params.Indexes, work_params.TextIndex);
  const std::string password = next.Password;
  const bool add_password = next.Encrypted && !session.HasPassword(password);
  if (add_password) session.AddPassword(password);
  struct TPasswordGuard {
    TDataSession& session;
    const std::string& password;
    bool added;
    ~TPasswordGuard() {
      if (added) session.RemovePassword(password);
    }
  } password_guard{session, password, add_password};

  TDataCursor work(work_directory.directory);
  work.SetTableName(work_name);
  work.SetExclusive(true);
  work.SetInMemory(in_memory);
  work.CreateTable(work_params);
  work.SetNaturalOrder(true);
  work.Open();
  TCloseGuard close_work{&work};
  if (work.HasAutoIncField()) work.SetSuppressAutoInc(true);

  const bool completed = CopyRecords(cursor, work, next, old_fields);

  {
    TDataTable& work_table = *work.Table();
    work_table.WriteLock();
    work_table.Data().SetLastUniqueId(last_auto_inc);
    work_table.Data().SetTableInfo(next.Password, next.Description, next.UserMajorVersion,
                                   next.UserMinorVersion, last_auto_inc);
    work_table.MarkChanged({.Data = true, .Index = true, .Blob = work_table.HasBlobFields()});
    // Synced before its files take the table's place (a rename lasts at once): a power loss must
    // find the new table whole.
    work_table.FlushDurably(
        {.ForceData = true, .ForceBlob = work_table.HasBlobFields(), .ForceIndex = true});
    work_table.WriteUnlock();
  }
  close_work.cursor = nullptr;
  work.Close(true);
  // The table's files become its backup, its journal is let go with them: what the journal
  // holds goes into them first, synced (a power loss that takes the renames back must find
  // them whole).
  if (completed && !no_backup) cursor.Table()->CheckpointJournal();
  close_table.cursor = nullptr;
  cursor.Close(true);

  if (!completed) {
    work.DeleteTable();
    return;
  }
  if (in_memory || no_backup) {
    cursor.DeleteTable();
  } else {
    cursor.BackupTableFiles();
  }
  // The work files move into the table's directory; the file layer's renames never replace a
  // file and also work across file systems.
  work.RenameTable(in_memory ? cursor.TableName()
                             : cursor.Directory()->Path() + cursor.TableName());
  // The renames last only once the folder is synced, and the statement reports the table
  // changed: a power loss after it returns must not bring the old files back.
  if (!in_memory && !SyncFolder(cursor.Directory()->Path())) {
    RaiseEngineError(MARL_WRITEERR, "", "", "", cursor.Directory()->Path(), "", "", "");
  }
}

}  // namespace

void RestructureTable(TDataCursor& cursor, TRestructureParams& params) {
  // A remote cursor's server restructures its table.
  if (TServerTableWork* server = cursor.ServerTableWork()) {
    server->RestructureTable(params);
    return;
  }
  cursor.CheckClosed();
  cursor.CheckExclusive();
  cursor.CheckWritable();
  TCreateTableParams& next = params.Structure;
  cursor.ValidateTableStructure(next, params.LastAutoIncValue);

  cursor.Open();
  TCloseGuard close_table{&cursor};
  TDataFile& data = cursor.Table()->Data();

  std::vector<TFieldDesc> old_fields;
  for (int i = 1; i <= data.FieldCount(); ++i) old_fields.push_back(data.GetFieldDesc(i));
  TTextSettings text;
  text.stop_words = next.StopWords != nullptr ? *next.StopWords : CurrentStopWords(cursor);
  text.space = next.SpaceChars.any() ? next.SpaceChars : cursor.GetSpaceChars();
  text.include = next.IncludeChars.any() ? next.IncludeChars : cursor.GetIncludeChars();

  const TRestructureWork work = DecideWork(cursor, next, old_fields, text);
  const int32_t last_auto_inc =
      params.LastAutoIncValue >= 0 ? params.LastAutoIncValue : data.LastUniqueId();
  switch (work) {
    case TRestructureWork::kAddIndexes:
      AddNewIndexes(cursor, next, params.NoBackup);
      RewriteHeaders(cursor, next, last_auto_inc);
      return;
    case TRestructureWork::kHeaderOnly:
      RewriteHeaders(cursor, next, last_auto_inc);
      return;
    case TRestructureWork::kCopy:
      CopyIntoWorkTable(cursor, close_table, next, old_fields, text, last_auto_inc,
                        params.NoBackup);
      return;
  }
}

}  // namespace dorvik::marl
