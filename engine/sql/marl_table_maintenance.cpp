// Table creation and deletion through the table component.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/marl_table.h"
#include "engine/storage/data_cursor.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"

namespace dorvik::marl {

namespace {

constexpr size_t kNameWidth = 30;
constexpr int kTextIndexCompression = 3;

// Field numbers are one above the position in the definitions, so the first field gets 1.
// BuildIndexDescriptor numbers key fields the same way, and the two must change together.
TFieldDesc BuildFieldDescriptor(const TFieldDef& def, int position) {
  TFieldDesc desc;
  desc.SetNumber(static_cast<uint16_t>(position + 1));
  desc.SetName(def.Name.substr(0, kNameWidth));
  uint8_t type = 0;
  uint8_t sub_type = 0;
  EngineTypeOfFieldType(def.DataType, type, sub_type);
  desc.SetType(type);
  desc.SetSubType(sub_type);
  // Size means a length for string, byte and fixed-char fields but a count of decimals for BCD;
  // for other types it is not passed on. The clamp matters because the target is one byte: a size
  // of 300 becomes 255, where a bare cast would wrap it to 44.
  if (def.DataType == ftString || def.DataType == ftBytes || def.DataType == ftVarBytes ||
      def.DataType == ftFixedChar) {
    desc.SetLength(static_cast<uint8_t>(std::clamp(def.Size, 0, 255)));
  } else if (def.DataType == ftBCD) {
    desc.SetDecimals(static_cast<uint8_t>(std::clamp(def.Size, 0, 255)));
  }
  desc.SetRequired(def.Required);
  return desc;
}

TIndexDescriptor BuildIndexDescriptor(const TIndexDef& def, TFieldDefs& field_defs) {
  TIndexDescriptor index;
  index.Name = def.Name.substr(0, kNameWidth);
  index.Descending = (def.Options & ixDescending) != 0;
  // One option sets the direction of the whole index, so each per-field flag repeats it.
  std::fill(std::begin(index.FieldDescending), std::end(index.FieldDescending),
            index.Descending ? 1 : 0);
  index.CaseInsensitive = (def.Options & ixCaseInsensitive) != 0;
  index.Unique = (def.Options & ixUnique) != 0;
  index.Compression = 0;
  size_t start = 0;
  int count = 0;
  // Walks the list from semicolon to semicolon. In "A;;B" the empty middle piece is skipped,
  // leaving a key of two fields. After the last piece start is one past the size, which ends the
  // loop. Names beyond kMaxKeyFields are dropped without being looked up.
  while (start <= def.Fields.size() && count < kMaxKeyFields) {
    size_t end = def.Fields.find(';', start);
    if (end == std::string::npos) end = def.Fields.size();
    const std::string name = def.Fields.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    const int position = field_defs.IndexOf(name);
    if (position < 0) DatabaseErrorFmt(kSFieldNotFound, {name});
    index.FieldNumbers[count++] = static_cast<uint16_t>(position + 1);
  }
  index.FieldCount = static_cast<uint8_t>(count);
  return index;
}

}  // namespace

// Definitions taken from the persistent fields stay in FieldDefs afterwards, so a later call finds
// them there and does not read the fields again.
void TMarlTable::CreateTable() {
  CheckInactive();
  if (table_name_.empty()) DatabaseError(kSNoTableName);
  if (FieldDefs().Count() == 0) {
    for (int i = 0; i < Fields().Count(); ++i) {
      const TField& field = Fields()[i];
      if (field.FieldKind() != fkData) continue;
      FieldDefs().Add(field.FieldName(), field.DataType(), field.Size(), field.Required());
    }
  }
  // The flag has to come down on both ways out, hence the handler that clears it and rethrows.
  SetDatabaseFlag(kMaintenance, true);
  try {
    TCreateTableParams params;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      params.Fields.push_back(BuildFieldDescriptor(FieldDefs()[i], i));
    }
    // The primary index goes first whatever its place among the definitions.
    std::vector<const TIndexDef*> ordered;
    for (int i = 0; i < index_defs_.Count(); ++i) {
      // The first definition with ixPrimary wins; a further one falls through to the next loop and
      // is built as a secondary index.
      if ((index_defs_[i].Options & ixPrimary) != 0 && ordered.empty()) {
        ordered.push_back(&index_defs_[i]);
      }
    }
    const bool has_primary = !ordered.empty();
    for (int i = 0; i < index_defs_.Count(); ++i) {
      if (!has_primary || &index_defs_[i] != ordered.front()) ordered.push_back(&index_defs_[i]);
    }
    params.Indexes.clear();
    // The first entry is the primary index's place. Without a primary definition an empty
    // descriptor fills it, so that the first secondary index does not slide into that place.
    if (!has_primary) params.Indexes.push_back(TIndexDescriptor{});
    for (const TIndexDef* def : ordered) {
      params.Indexes.push_back(BuildIndexDescriptor(*def, FieldDefs()));
    }
    params.PrimaryKeyOptional = !has_primary;
    params.TextIndex.Name = "Sys Text";
    params.TextIndex.Compression = kTextIndexCompression;
    params.BlobBlockSize = 512;
    params.UserMajorVersion = 1;
    params.UserMinorVersion = 0;
    std::unique_ptr<TDataCursor> cursor = NewEngineCursor(true);
    cursor->SetReadOnly(false);
    cursor->CreateTable(params);
  } catch (...) {
    SetDatabaseFlag(kMaintenance, false);
    throw;
  }
  SetDatabaseFlag(kMaintenance, false);
}

void TMarlTable::DeleteTable() {
  CheckInactive();
  if (table_name_.empty()) DatabaseError(kSNoTableName);
  SetDatabaseFlag(kMaintenance, true);
  try {
    // The temporary cursor is destroyed at the end of this statement, before the flag is cleared.
    NewEngineCursor(true)->DeleteTable();
  } catch (...) {
    SetDatabaseFlag(kMaintenance, false);
    throw;
  }
  SetDatabaseFlag(kMaintenance, false);
}

// An open table answers through its own cursor. A closed one gets a short-lived cursor, not
// exclusive because the version is only read.
std::string TMarlTable::GetTableVersion() {
  if (EngineCursor() != nullptr) return EngineCursor()->GetTableVersion();
  if (table_name_.empty()) DatabaseError(kSNoTableName);
  SetDatabaseFlag(kMaintenance, true);
  std::string version;
  try {
    version = NewEngineCursor(false)->GetTableVersion();
  } catch (...) {
    SetDatabaseFlag(kMaintenance, false);
    throw;
  }
  SetDatabaseFlag(kMaintenance, false);
  return version;
}

}  // namespace dorvik::marl
