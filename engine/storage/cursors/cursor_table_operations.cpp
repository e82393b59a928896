// Table-level operations of a cursor and the checks of new table structures.
#include <algorithm>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/expr/value_convert.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/formats/table_scramble.h"
#include "engine/storage/formats/text_index_words.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

// Validates and completes the description of a new table, creates it, and carries out whole-table
// work for a cursor, such as deleting, renaming, truncating and reading the header. The checks
// write into the structures they receive: the field pass fills in physical sizes and offsets, the
// index pass then computes key sizes from those fields, and CreateTable copies the result into the
// structure it hands on. Closed tables are handled through directory_ and open ones through
// table_, with open_ as the shared state that separates the two. Errors leave through Raise, and a
// negative directory status is turned into its error code first.
constexpr int kMaxStructureIndexes = 32;
constexpr uint32_t kMinBlobBlockSize = 64;
// Exclusive bound: the check uses >=, so a trimmed password of 15 characters passes and one of 16
// is refused.
constexpr int kMaxPasswordLength = 16;
constexpr uint8_t kMemoSubType = 22;
// The sort order "German Phone Book Order" of the German languages.
constexpr uint16_t kGermanPhoneBookSortId = 1;
// Positions in the list that TableLanguages() returns, both inclusive, not language ids. Inserting
// or reordering entries ahead of them in that list means these two numbers must move too.
constexpr size_t kFirstGermanLanguage = 48;
constexpr size_t kLastGermanLanguage = 52;

// Takes an unsigned char because the upper range could not match where plain char is signed.
// Digits are refused as a first character, while bytes 128 to 254 pass, so a name may begin with a
// non-ASCII letter.
bool ValidNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

// The key fields of a descriptor as a list: a 0 ends it.
struct KeyFieldList {
  int count = 0;
  bool gap = false;  // a 0 followed by a non-zero number
};

// Counts the numbers before the first 0 and notes whether any follow it. For example 3, 1, 0, 0
// gives a count of 2 and no gap, while 3, 0, 1 gives a count of 1 with gap set.
KeyFieldList ScanKeyFields(const TIndexDescriptor& index) {
  KeyFieldList list;
  bool ended = false;
  for (int i = 0; i < kMaxKeyFields; ++i) {
    if (index.FieldNumbers[i] == 0) {
      ended = true;
    } else if (ended) {
      list.gap = true;
    } else {
      ++list.count;
    }
  }
  return list;
}

// Searches by the field's own number, not its position, since the two may differ until
// RenumberFields has run. The pointer refers into the given vector and is valid only while that
// vector is not resized.
const TFieldDesc* FieldByNumber(const std::vector<TFieldDesc>& fields, uint16_t number) {
  for (const TFieldDesc& field : fields) {
    if (field.Number() == number) return &field;
  }
  return nullptr;
}

}  // namespace

// ---- Preconditions ----

void TDataCursor::CheckExclusive() const {
  if (!exclusive_) Raise(MARL_NEEDEXCLACCESS);
}

void TDataCursor::CheckWritable() const {
  if (read_only_) Raise(MARL_OSEACCES);
}

void TDataCursor::CheckClosed() const {
  if (open_) Raise(MARL_TABLEOPEN);
}

// ---- Structure checks ----

void TDataCursor::ValidateTableStructure(TCreateTableParams& params, int32_t last_auto_inc) const {
  if (params.Encrypted) {
    const std::string password = Trim(params.Password);
    if (password.empty() || Utf8Length(password) >= kMaxPasswordLength) {
      Raise(MARL_INVALIDPASSWORD);
    }
  }
  // A language id of 0 skips the locale check, so a table without a language does not depend on
  // the installed locales.
  if (params.LanguageId != 0 && !IsLocaleInstalled(MakeLCID(params.LanguageId, params.SortId))) {
    Raise(MARL_CANNOTLOADLDDRV);
  }
  if (params.Fields.size() > static_cast<size_t>(data_format::kMaxFields) || last_auto_inc < -1) {
    Raise(MARL_FLDLIMIT);
  }
  // Element 0 is the primary index and does not count towards the limit: 33 entries mean 32
  // secondary indexes and pass, 34 are refused. The test for an empty list keeps the unsigned
  // subtraction from wrapping.
  const size_t secondary = params.Indexes.empty() ? 0 : params.Indexes.size() - 1;
  if (secondary > static_cast<size_t>(kMaxStructureIndexes)) Raise(MARL_INDEXLIMIT);
  if (params.BlobBlockSize < kMinBlobBlockSize) Raise(MARL_BLOBLIMIT);
  // Fields must come before indexes, because this pass normalises lengths, decimals and physical
  // sizes, and the index pass computes key sizes from the same field descriptions.
  ValidateFieldDefs(false, params.Fields, true);
  ValidateIndexDefs(params.LanguageId, params.SortId, params.PrimaryKeyOptional, params.Indexes,
                    params.TextIndex, params.Fields);
}

void TDataCursor::ValidateFieldDefs(bool computed_allowed, std::vector<TFieldDesc>& fields,
                                    bool assign_offsets) const {
  // Next free position in the record. Each stored field takes its physical size plus one byte, so
  // sizes 4 and 10 put the second field 5 bytes and the third 16 bytes after the first.
  int offset = data_format::kRecFirstField;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDesc& desc = fields[i];
    desc.SetName(Trim(desc.Name()));
    const std::string name = desc.Name();
    if (name.empty() || !ValidNameStart(static_cast<unsigned char>(name[0]))) {
      Raise(MARL_INVALIDFIELDNAME, name);
    }
    // Comparing with the earlier fields only still covers each pair once. Names and numbers must
    // both be unique, since index descriptors refer to fields by number.
    for (size_t j = 0; j < i; ++j) {
      if (SameName(fields[j].Name(), name)) Raise(MARL_INVALIDFIELDNAME, name);
      if (fields[j].Number() == desc.Number()) Raise(MARL_INVALIDFLDTYPE, name);
    }
    if (desc.Type() == 0) Raise(MARL_INVALIDFLDTYPE, name);
    if (field_type::HasLength(desc.Type())) {
      if (desc.Length() > field_type::kMaxLength) Raise(MARL_INVALIDFLDTYPE, name);
    } else {
      // Lengths and, further down, decimals that the type does not use are reset, so leftover
      // values from the caller do not end up in the stored description.
      desc.SetLength(0);
    }
    for (const std::string& text : {desc.Default(), desc.Minimum(), desc.Maximum()}) {
      if (!IsValidSqlValue(text, desc.Type())) Raise(MARL_INVALIDVCHKSTRUCT, name);
    }
    if (desc.Computed() && !computed_allowed) Raise(MARL_INVALIDFLDTYPE, name);
    if (desc.Type() != field_type::kBcd) desc.SetDecimals(0);
    // The physical size has to be set before offsets are assigned, because the running offset
    // advances by it.
    SetFieldPhysicalSize(desc);
    SetFieldPhysicalDecimals(desc);
    if (assign_offsets) {
      if (desc.IsAutoInc()) {
        // An auto-increment field shares the record id's place and takes no room of its own, so
        // the running offset stays put. A computed field is given no offset at all.
        desc.SetOffset(data_format::kRecId);
      } else if (!desc.Computed()) {
        desc.SetOffset(static_cast<uint16_t>(offset));
        offset += desc.PhysicalSize() + 1;
      }
    }
  }
}

void TDataCursor::ValidateIndexDefs(uint16_t /*language_id*/, uint16_t /*sort_id*/,
                                    bool primary_key_optional, TIndexDescList& indexes,
                                    TIndexDescriptor& text_index,
                                    const std::vector<TFieldDesc>& fields) const {
  // Guarantees that element 0, the primary index, exists; the code below relies on it, and size()
  // - 1 cannot wrap.
  if (indexes.empty()) indexes.emplace_back();
  if (indexes.size() - 1 > static_cast<size_t>(kMaxSecondaryIndexes)) {
    Raise(MARL_INDEXLIMIT, {}, indexes.back().Name);
  }
  for (size_t i = 0; i < indexes.size(); ++i) {
    TIndexDescriptor& index = indexes[i];
    const bool primary = i == 0;
    if (primary) {
      index.Name.clear();
      index.Unique = true;
    } else {
      // The trimmed, upper-case copy serves only this check; the stored index name stays as given.
      // The duplicate test trims both names, so names that differ only in surrounding blanks
      // clash.
      const std::string name = UpperCase(Trim(index.Name));
      if (name.empty() || !ValidNameStart(static_cast<unsigned char>(name[0]))) {
        Raise(MARL_INVALIDINDEXNAME, {}, index.Name);
      }
      for (size_t j = 1; j < i; ++j) {
        if (SameText(Trim(indexes[j].Name), Trim(index.Name))) {
          Raise(MARL_INDEXEXISTS, {}, index.Name);
        }
      }
    }
    // Used only in error reports, as the primary index has had its own name cleared.
    const std::string index_name = primary ? std::string("Primary") : index.Name;
    const KeyFieldList list = ScanKeyFields(index);
    if (list.gap) Raise(MARL_INVALIDIDXDESC, "0", index_name);
    int count = 0;
    int key_size = 0;
    for (int k = 0; k < list.count; ++k) {
      const uint16_t number = index.FieldNumbers[k];
      const TFieldDesc* field = FieldByNumber(fields, number);
      if (field == nullptr) {
        // With an optional primary key, an unknown field number cuts the key short instead of
        // failing. With fields 1 and 2 and a key of 1, 7, 2, the loop stops at 7 and the key
        // becomes just 1.
        if (primary && primary_key_optional) break;
        Raise(MARL_INVALIDIDXDESC, std::to_string(number), index_name);
      }
      if (field->Type() == field_type::kBlob) {
        Raise(MARL_SEARCHCOLREQD, field->Name(), index_name);
      }
      // Each key field costs one byte beyond its data: fields with 4 and 20 bytes of key data give
      // 5 + 21 = 26.
      key_size += GetKeyDataSize(*field) + 1;
      ++count;
    }
    // Clears the numbers dropped by an early stop, so the list again agrees with FieldCount and
    // ends in zeros.
    for (int k = count; k < kMaxKeyFields; ++k) index.FieldNumbers[k] = 0;
    if (key_size > kMaxKeyFieldBytes) Raise(MARL_INVALIDKEY, {}, index_name);
    if (count == 0 && (!primary || !primary_key_optional)) Raise(MARL_INVALIDKEY, {}, index_name);
    // Entries of a non-unique index also carry the record id. It is added after the limit check,
    // so kMaxKeyFieldBytes bounds the field part alone.
    if (!index.Unique && count > 0) key_size += kRecordIdSize;
    index.FieldCount = static_cast<uint8_t>(count);
    index.KeySize = static_cast<uint16_t>(key_size);
    // Page numbers are reset so that a descriptor copied from an existing table does not carry
    // that table's pages into the new one.
    index.RootPage = 0;
    index.FreePage = 0;
    index.ParamPage = 0;
  }
  // Unlike the other indexes, the text index may be empty, which gives it a key size of 0.
  // Otherwise its key size is fixed, whatever fields it covers, and only string fields and memo
  // blobs are accepted.
  const KeyFieldList text_list = ScanKeyFields(text_index);
  if (text_list.gap) Raise(MARL_INVALIDIDXDESC, "0", kSysTextName);
  for (int k = 0; k < text_list.count; ++k) {
    const uint16_t number = text_index.FieldNumbers[k];
    const TFieldDesc* field = FieldByNumber(fields, number);
    if (field == nullptr) Raise(MARL_INVALIDIDXDESC, std::to_string(number), kSysTextName);
    const bool memo = field->Type() == field_type::kBlob && field->SubType() == kMemoSubType;
    if (field->Type() != field_type::kString && !memo) {
      Raise(MARL_SEARCHCOLREQD, field->Name(), kSysTextName);
    }
  }
  text_index.FieldCount = static_cast<uint8_t>(text_list.count);
  text_index.KeySize = text_list.count > 0 ? kSysTextKeySize : 0;
  text_index.RootPage = 0;
  text_index.FreePage = 0;
  text_index.ParamPage = 0;
}

bool TDataCursor::FieldDescChanged(const TFieldDesc& updated, const TFieldDesc& old) {
  // Name and offset are left out, so a field that was only renamed or moved within the record
  // counts as unchanged. A new length shows only through the physical size.
  return updated.Number() != old.Number() || updated.Type() != old.Type() ||
         updated.SubType() != old.SubType() || updated.PhysicalSize() != old.PhysicalSize() ||
         updated.PhysicalDecimals() != old.PhysicalDecimals() ||
         updated.Required() != old.Required() || updated.CharCase() != old.CharCase() ||
         !SameText(updated.Default(), old.Default()) ||
         !SameText(updated.Minimum(), old.Minimum()) || !SameText(updated.Maximum(), old.Maximum());
}

bool TDataCursor::IndexDescChanged(const TIndexDescriptor& old_index,
                                   const TIndexDescriptor& new_index,
                                   const std::vector<TFieldDesc>& old_fields,
                                   const std::vector<TFieldDesc>& new_fields) const {
  // Cheap comparison of the descriptors first; the field lists are searched only when these agree.
  // The index name is not compared.
  if (old_index.KeySize != new_index.KeySize || old_index.FieldCount != new_index.FieldCount ||
      old_index.Descending != new_index.Descending ||
      old_index.CaseInsensitive != new_index.CaseInsensitive ||
      old_index.Unique != new_index.Unique || old_index.Compression != new_index.Compression) {
    return true;
  }
  for (int k = 0; k < old_index.FieldCount && k < kMaxKeyFields; ++k) {
    // The same number is looked up in both field lists, so it must still mean the same field in
    // both. Run this before RenumberFields changes one side.
    const uint16_t number = old_index.FieldNumbers[k];
    const TFieldDesc* updated = FieldByNumber(new_fields, number);
    // A key field missing from the new fields is an error here, not a change, and is tested before
    // the two key lists are compared.
    if (updated == nullptr) Raise(MARL_OUTOFRANGE, std::to_string(number));
    if (number != new_index.FieldNumbers[k]) return true;
    const TFieldDesc* old = FieldByNumber(old_fields, number);
    if (old == nullptr || FieldDescChanged(*updated, *old)) return true;
  }
  return false;
}

void TDataCursor::RenumberFields(std::vector<TFieldDesc>& fields, TIndexDescList& indexes,
                                 TIndexDescriptor& text_index) {
  // Maps an old field number to its 1-based position, or to 0 when no field has it. A lost field
  // in mid-key therefore leaves a hole: 9, 7, 5 without field 7 turns into something like 3, 0, 1,
  // which ScanKeyFields reports as a gap.
  auto position_of = [&fields](uint16_t number) -> uint16_t {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].Number() == number) return static_cast<uint16_t>(i + 1);
    }
    return 0;
  };
  auto renumber = [&position_of](TIndexDescriptor& index) {
    for (uint16_t& number : index.FieldNumbers) {
      if (number != 0) number = position_of(number);
    }
  };
  // Indexes go first because the mapping reads the old numbers from the fields. With fields
  // numbered 5, 2, 9, an index on 9, 5 becomes 3, 1, and only then do the fields become 1, 2, 3.
  for (TIndexDescriptor& index : indexes) renumber(index);
  renumber(text_index);
  for (size_t i = 0; i < fields.size(); ++i) fields[i].SetNumber(static_cast<uint16_t>(i + 1));
}

// ---- Operations ----

void TDataCursor::CreateTable(TCreateTableParams& params) {
  CheckExclusive();
  CheckWritable();
  // A cursor that already holds a table cannot take a new one.
  CheckClosed();
  // Runs before anything is created and modifies params, so the copies below take the completed
  // fields and indexes.
  ValidateTableStructure(params);
  if (directory_->TableExists(table_name_, in_memory_) && !params.Overwrite) {
    Raise(MARL_TABLEEXISTS);
  }
  TTableStructure structure;
  structure.LanguageId = params.LanguageId;
  structure.SortId = params.SortId;
  structure.Description = params.Description;
  structure.Password = Trim(params.Password);
  structure.Encrypted = params.Encrypted;
  structure.BlobBlockSize = params.BlobBlockSize;
  structure.UserMajorVersion = params.UserMajorVersion;
  structure.UserMinorVersion = params.UserMinorVersion;
  structure.Fields = params.Fields;
  structure.Indexes = params.Indexes;
  structure.TextIndex = params.TextIndex;
  CreateTableOfCursor(structure);
  // From here on the table exists, so a failure must still close the cursor before the error goes
  // on to the caller.
  try {
    language_id_ = params.LanguageId;
    sort_id_ = params.SortId;
    LoadTextIndexParams();
    std::vector<std::string> words;
    // A null pointer means the cursor's current stop words are used, while a list that is present
    // but empty means no stop words.
    if (params.StopWords != nullptr) {
      words = *params.StopWords;
    } else {
      for (int i = 0; i < stop_words_.Count(); ++i) words.push_back(stop_words_.Strings(i));
    }
    // A character set with no member selected counts as not given and falls back to the cursor's
    // own, so an empty set cannot be requested this way.
    const TCharSet space = params.SpaceChars.any() ? params.SpaceChars : space_chars_;
    const TCharSet include = params.IncludeChars.any() ? params.IncludeChars : include_chars_;
    SetTextIndexParams(&words, space, include);
  } catch (...) {
    try {
      Close(false);
    } catch (...) {
      // The creation's own error is the one to report.
    }
    throw;
  }
  // The cursor ends up closed after success too; a caller that wants to use the new table has to
  // open it.
  Close(false);
}

void TDataCursor::ReadClosedDataHeader(TDataHeader& header) { ReadClosedHeader(header); }

void TDataCursor::DeleteTable() {
  CheckClosed();
  TDataHeader header;
  // The header's contents are not used here, but if reading it raises, the table is not deleted.
  ReadClosedHeader(header);
  const int32_t status = directory_->DeleteTable(table_name_, in_memory_);
  // The directory returns failures as negated error codes, so a status of -N raises code N.
  if (status < 0) Raise(static_cast<uint16_t>(-status));
}

void TDataCursor::RenameTable(std::string_view new_name) {
  CheckClosed();
  TDataHeader header;
  ReadClosedHeader(header);
  const int32_t status = directory_->RenameTable(table_name_, new_name, false, in_memory_);
  if (status < 0) Raise(static_cast<uint16_t>(-status));
}

void TDataCursor::BackupTableFiles() {
  CheckClosed();
  // Source and target are the same name; the true flag sets this call apart from the ordinary
  // rename above.
  const int32_t status = directory_->RenameTable(table_name_, table_name_, true, in_memory_);
  if (status < 0) Raise(static_cast<uint16_t>(-status));
}

void TDataCursor::BackupIndexFile() {
  CheckExclusive();
  CheckWritable();
  if (!open_) Raise(MARL_NOTINITIALIZED);
  table_->BackupIndexFile();
}

void TDataCursor::RestoreIndexFile(bool skip_copy, bool delete_backup) {
  CheckExclusive();
  if (!open_) Raise(MARL_NOTINITIALIZED);
  table_->RestoreIndexFile(skip_copy, delete_backup);
}

void TDataCursor::TruncateTableFiles() {
  // The text index's settings are written into the emptied index file with the cuts: the
  // emptying keeps them, also when the process stops before this cursor closes.
  table_->TruncateFiles([this] {
    text_params_changed_ = true;
    WriteTextIndexParams();
  });
  // Changed as far as this cursor goes: the close writes them again, as any change of them.
  text_params_changed_ = true;
  // Record positions count from 1, so a live count of 0 yields the empty range 1 to 0. The count
  // has to be taken after the files are cut, and the cursor is left before the first record.
  range_first_ = 1;
  range_last_ = GetLiveRecordCount();
  record_number_ = 0;
  bof_ = true;
  eof_ = false;
}

// ---- Language and sort-order names ----

bool IsLanguageName(std::string_view name) {
  for (const TableLanguage& language : TableLanguages()) {
    if (SameText(language.name, name)) return true;
  }
  return false;
}

uint16_t LanguageIdOfName(std::string_view name) {
  for (const TableLanguage& language : TableLanguages()) {
    if (SameText(language.name, name)) return language.id;
  }
  // An unknown name gives 0, which ValidateTableStructure accepts without a locale check, so ask
  // IsLanguageName first to catch a misspelt name.
  return 0;
}

namespace {

bool HasGermanPhoneBook(uint16_t language_id) {
  const auto& languages = TableLanguages();
  // The size test keeps the loop within the list if it is shorter than expected.
  for (size_t i = kFirstGermanLanguage; i <= kLastGermanLanguage && i < languages.size(); ++i) {
    if (languages[i].id == language_id) return true;
  }
  return false;
}

}  // namespace

bool IsSortOrderName(uint16_t language_id, std::string_view name) {
  if (SameText(name, "Default Order")) return true;
  return SameText(name, "German Phone Book Order") && HasGermanPhoneBook(language_id);
}

uint16_t SortIdOfName(uint16_t language_id, std::string_view name) {
  if (SameText(name, "German Phone Book Order") && HasGermanPhoneBook(language_id)) {
    return kGermanPhoneBookSortId;
  }
  // The default order, an unknown name and the phone book order for a language without it all give
  // 0; IsSortOrderName tells them apart.
  return 0;
}

// ---- Forwarders to the table ----

namespace {

// A table's password as its closed data header stores it (scrambled unless empty).
std::string StoredPassword(const TDataHeader& header) {
  // One length byte followed by the text. Only the text goes through ScrambleBuffer, and the
  // stored length is capped at kHdrPasswordMax so that a damaged header cannot push it past the
  // slot.
  uint8_t slot[data_format::kHdrPasswordMax + 1] = {};
  std::copy_n(header.bytes.begin() + data_format::kHdrPassword, data_format::kHdrPasswordMax + 1,
              slot);
  const TScrambleSeeds seeds = GetScrambleSeeds();
  ScrambleBuffer(slot + 1, std::min<int>(slot[0], data_format::kHdrPasswordMax), seeds.text_a,
                 seeds.text_b);
  return data_format::GetShortString(slot, data_format::kHdrPasswordMax);
}

}  // namespace

void TDataCursor::CheckFiles() {
  if (!open_) Raise(MARL_NOTINITIALIZED);
  table_->CheckFiles();
}

void TDataCursor::CheckVersions() {
  if (!open_) Raise(MARL_NOTINITIALIZED);
  table_->CheckVersions();
}

void TDataCursor::TruncateIndexes() {
  if (!open_) Raise(MARL_NOTINITIALIZED);
  table_->CheckpointJournal();
  // Pages are released before the index is cut, so that none held in memory stands for a part that
  // is gone.
  table_->Index().ReleaseAllPages(false);
  table_->Index().Truncate();
}

void TDataCursor::SetTableInfo(std::string_view password, std::string_view description,
                               int16_t user_major, int16_t user_minor, int32_t last_auto_inc) {
  if (!open_) Raise(MARL_NOTINITIALIZED);
  table_->Data().SetTableInfo(password, description, user_major, user_minor, last_auto_inc);
}

void TDataCursor::ReadDataHeader(TDataHeader& header) {
  if (open_) {
    // An open table hands over a copy of the header it already holds, with no password check at
    // this point.
    header = table_->Data().Header();
    return;
  }
  ReadClosedDataHeader(header);
  if (!header.Encrypted()) return;
  const std::string password = StoredPassword(header);
  // Asks again after each password entered until the session holds the right one; a false from
  // DoPassword ends the loop with an error. The caller's header has been filled by then, so it
  // must not be used after a raise.
  while (!directory_->Session().HasPassword(password)) {
    if (!DoPassword()) Raise(MARL_NOTSUFFTABLERIGHTS);
  }
}

}  // namespace dorvik::marl
