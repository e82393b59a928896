// Table creation, restructure, upgrade and deletion through the table component.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/name_rules.h"
#include "engine/include/marl/table.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/maintenance/table_restructure.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"

namespace dorvik::marl {

namespace {

// Longer field and index names are cut to this many characters, not refused.
constexpr size_t kNameWidth = 30;
constexpr int kTextIndexCompression = 3;

// Turns one field definition into an engine descriptor. The position counts from 0 but field
// numbers count from 1, so the first definition gets number 1. Callers that keep their own numbers
// overwrite it afterwards.
TFieldDesc BuildFieldDescriptor(const TFieldDef& def, int position) {
  TFieldDesc desc;
  desc.SetNumber(static_cast<uint16_t>(position + 1));
  desc.SetName(def.Name.substr(0, kNameWidth));
  uint8_t type = 0;
  uint8_t sub_type = 0;
  EngineTypeOfFieldType(def.DataType, type, sub_type);
  desc.SetType(type);
  desc.SetSubType(sub_type);
  // Only these types carry a length. The descriptor holds it in one byte, so a size of 300 is
  // clamped to 255; a bare cast would wrap it to 44.
  if (def.DataType == ftString || def.DataType == ftBytes || def.DataType == ftVarBytes ||
      def.DataType == ftFixedChar) {
    desc.SetLength(static_cast<uint8_t>(std::clamp(def.Size, 0, 255)));
  } else if (def.DataType == ftBCD) {
    // For BCD the definition's size means the number of decimals, not a length.
    desc.SetDecimals(static_cast<uint8_t>(std::clamp(def.Size, 0, 255)));
  }
  desc.SetRequired(def.Required);
  return desc;
}

// Resolves the semicolon-separated field list to field numbers by position in field_defs, which
// must match the order the fields were numbered in. An unknown name raises an error; names beyond
// kMaxKeyFields are ignored.
TIndexDescriptor BuildIndexDescriptor(const TIndexDef& def, TFieldDefs& field_defs) {
  TIndexDescriptor index;
  index.Name = def.Name.substr(0, kNameWidth);
  index.Descending = (def.Options & ixDescending) != 0;
  // The definition has one direction for the whole index, so each key field gets the same flag.
  std::fill(std::begin(index.FieldDescending), std::end(index.FieldDescending),
            index.Descending ? 1 : 0);
  index.CaseInsensitive = (def.Options & ixCaseInsensitive) != 0;
  index.Unique = (def.Options & ixUnique) != 0;
  index.Compression = 0;
  size_t start = 0;
  int count = 0;
  // With "A;B" the passes start at 0 and 2, and start then becomes 4, past the size of 3, which
  // ends the loop. An empty list makes one pass and yields no key fields.
  while (start <= def.Fields.size() && count < kMaxKeyFields) {
    size_t end = def.Fields.find(';', start);
    if (end == std::string::npos) end = def.Fields.size();
    const std::string name = def.Fields.substr(start, end - start);
    // Advance before the empty-name test, or the continue would loop forever on input such as
    // "A;;B".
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

// Checks the definition before storing it, so a refused one leaves the list unchanged. String and
// byte types need a size of 1 to 250, BCD takes at most 32, and other types must leave it at 0.
TRestructureFieldDef& TRestructureFieldDefs::Add(TRestructureFieldDef def) {
  if (def.Name.empty()) DatabaseError("Field name missing");
  if (IndexOf(def.Name) >= 0) DatabaseErrorFmt("Duplicate field name '%s'", {def.Name});
  bool size_ok;
  const TFieldType type = def.DataType;
  if (type == ftString || type == ftBytes || type == ftVarBytes || type == ftFixedChar) {
    size_ok = def.Size >= 1 && def.Size <= 250;
  } else if (type == ftBCD) {
    size_ok = def.Size <= 32;
  } else {
    size_ok = def.Size == 0;
  }
  if (!size_ok) DatabaseError("Invalid field size");
  defs_.push_back(std::move(def));
  return defs_.back();
}

int TRestructureFieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (SameName(defs_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

// Unlike IndexOf, a missing name is an error here, so callers can use the result without a check.
const TRestructureFieldDef& TRestructureFieldDefs::Find(std::string_view name) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(kSFieldNotFound, {name});
  return defs_[static_cast<size_t>(index)];
}

// Only the index name is checked here. The field list is kept as text and resolved in
// RestructureTable, so indexes may be added before their fields.
TRestructureIndexDef& TRestructureIndexDefs::Add(std::string_view name, std::string_view fields,
                                                 TIndexOptions options, uint8_t compression) {
  if (IndexOf(name) >= 0) DatabaseErrorFmt("Duplicate index name '%s'", {name});
  defs_.push_back(
      TRestructureIndexDef{std::string(name), std::string(fields), options, compression});
  return defs_.back();
}

int TRestructureIndexDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (SameName(defs_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

// Builds the wanted structure from the restructure field and index lists, then hands it with the
// options to the engine. The table must be inactive and named.
void TMarlTable::RestructureTable(const TRestructureOptions& options) {
  CheckInactive();
  if (table_name_.empty()) DatabaseError(kSNoTableName);
  // Set only after the checks, so a failed check leaves the flag alone. From here both the normal
  // and the error path must clear it.
  SetDatabaseFlag(kMaintenance, true);
  try {
    TRestructureParams params;
    TCreateTableParams& structure = params.Structure;
    for (int i = 0; i < restructure_fields_.Count(); ++i) {
      const TRestructureFieldDef& def = restructure_fields_[i];
      TFieldDef plain;
      plain.Name = def.Name;
      plain.DataType = def.DataType;
      plain.Size = def.Size;
      plain.Required = def.Required;
      TFieldDesc desc = BuildFieldDescriptor(plain, i);
      // Replaces the positional number with the definition's own, the same number the index key
      // fields use below.
      desc.SetNumber(def.FieldNo);
      desc.SetDescription(def.Description.substr(0, 50));
      desc.SetMinimum(def.MinValue.substr(0, 50));
      desc.SetMaximum(def.MaxValue.substr(0, 50));
      desc.SetDefault(def.DefaultValue.substr(0, 50));
      desc.SetCharCase(def.CharCase);
      structure.Fields.push_back(desc);
    }
    std::vector<const TRestructureIndexDef*> ordered;
    // Stops at the first index marked primary, since that one must lead the list.
    for (int i = 0; i < restructure_indexes_.Count() && ordered.empty(); ++i) {
      if ((restructure_indexes_[i].Options & ixPrimary) != 0) {
        ordered.push_back(&restructure_indexes_[i]);
      }
    }
    const bool has_primary = !ordered.empty();
    for (int i = 0; i < restructure_indexes_.Count(); ++i) {
      // Compares addresses to skip the index already placed. Testing has_primary first matters,
      // because front() on an empty list is undefined.
      if (!has_primary || &restructure_indexes_[i] != ordered.front()) {
        ordered.push_back(&restructure_indexes_[i]);
      }
    }
    structure.Indexes.clear();
    // The first slot belongs to the primary index, so a blank descriptor fills it when there is
    // none. Two secondary indexes then give three entries.
    if (!has_primary) structure.Indexes.push_back(TIndexDescriptor{});
    for (const TRestructureIndexDef* def : ordered) {
      // The field list is left empty on purpose: the helper would look names up in FieldDefs() and
      // number them by position. It still supplies the name and options.
      TIndexDef plain{def->Name, "", def->Options};
      TIndexDescriptor index = BuildIndexDescriptor(plain, FieldDefs());
      // Must follow the helper, which sets compression to 0.
      index.Compression = def->Compression;
      int count = 0;
      size_t start = 0;
      while (start <= def->Fields.size() && count < kMaxKeyFields) {
        size_t end = def->Fields.find(';', start);
        if (end == std::string::npos) end = def->Fields.size();
        const std::string name = def->Fields.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        // Takes the number from the restructure definition: a field listed second with FieldNo 7
        // is recorded as 7, not 2.
        index.FieldNumbers[count++] = restructure_fields_.Find(name).FieldNo;
      }
      index.FieldCount = static_cast<uint8_t>(count);
      structure.Indexes.push_back(index);
    }
    structure.PrimaryKeyOptional = !has_primary;
    structure.TextIndex.Name = "Sys Text";
    structure.TextIndex.Compression = kTextIndexCompression;
    structure.LanguageId = options.LanguageId;
    structure.SortId = options.SortId;
    structure.BlobBlockSize = options.BlobBlockSize;
    structure.Description = options.Description;
    structure.Password = options.Password;
    structure.Encrypted = options.Encrypted;
    structure.UserMajorVersion = options.UserMajorVersion;
    structure.UserMinorVersion = options.UserMinorVersion;
    params.LastAutoIncValue = options.LastAutoIncValue;
    params.NoBackup = options.NoBackup;
    std::unique_ptr<TDataCursor> cursor = NewEngineCursor(true);
    cursor->SetReadOnly(false);
    if (OnDataLost) {
      // The event takes its last two arguments in the opposite order to the engine's handler, so
      // they are swapped here.
      cursor->SetDataLostHandler(
          [this](TDataCursor&, int cause, const std::string& context, bool& stop_asking,
                 bool& go_on) { OnDataLost(*this, cause, context, go_on, stop_asking); });
    }
    if (OnRestructureProgress) {
      cursor->SetProgressHandler(
          [this](TDataCursor&, int percent) { OnRestructureProgress(*this, percent); });
    }
    // The qualifier is needed because the member function of the same name hides the free one.
    marl::RestructureTable(*cursor, params);
  } catch (...) {
    // The cursor is local to the try block, so it is already destroyed when the flag is cleared,
    // here and on the normal path.
    SetDatabaseFlag(kMaintenance, false);
    throw;
  }
  SetDatabaseFlag(kMaintenance, false);
}

// Creates the table from FieldDefs() and the index definitions. If there are no field definitions,
// they are first derived from the field components and stay in FieldDefs() afterwards.
void TMarlTable::CreateTable() {
  CheckInactive();
  if (table_name_.empty()) DatabaseError(kSNoTableName);
  if (FieldDefs().Count() == 0) {
    for (int i = 0; i < Fields().Count(); ++i) {
      const TField& field = Fields()[i];
      // Only data fields are stored in the table; other kinds get no column.
      if (field.FieldKind() != fkData) continue;
      FieldDefs().Add(field.FieldName(), field.DataType(), field.Size(), field.Required());
    }
  }
  SetDatabaseFlag(kMaintenance, true);
  try {
    TCreateTableParams params;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      params.Fields.push_back(BuildFieldDescriptor(FieldDefs()[i], i));
    }
    // The primary index goes first whatever its place among the definitions.
    std::vector<const TIndexDef*> ordered;
    for (int i = 0; i < index_defs_.Count(); ++i) {
      // Only the first index marked primary is taken; a further one falls in with the rest below.
      if ((index_defs_[i].Options & ixPrimary) != 0 && ordered.empty()) {
        ordered.push_back(&index_defs_[i]);
      }
    }
    const bool has_primary = !ordered.empty();
    for (int i = 0; i < index_defs_.Count(); ++i) {
      if (!has_primary || &index_defs_[i] != ordered.front()) ordered.push_back(&index_defs_[i]);
    }
    params.Indexes.clear();
    if (!has_primary) params.Indexes.push_back(TIndexDescriptor{});
    for (const TIndexDef* def : ordered) {
      // Key fields resolve against the same FieldDefs() order that numbered the fields above, so
      // the numbers agree.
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
    // The temporary cursor lives until the end of this statement, so it is gone before the flag is
    // cleared.
    NewEngineCursor(true)->DeleteTable();
  } catch (...) {
    SetDatabaseFlag(kMaintenance, false);
    throw;
  }
  SetDatabaseFlag(kMaintenance, false);
}

// An engine cursor already held answers directly, so the table may be active. Otherwise a
// temporary cursor is asked, under the maintenance flag.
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

// Runs the engine's upgrade on a fresh cursor while the table is inactive. Progress and log
// handlers are attached only for events that are assigned, and before the upgrade starts, so they
// see it from its first step.
void TMarlTable::UpgradeTable() {
  CheckInactive();
  if (table_name_.empty()) DatabaseError(kSNoTableName);
  SetDatabaseFlag(kMaintenance, true);
  try {
    std::unique_ptr<TDataCursor> cursor = NewEngineCursor(true);
    if (OnUpgradeProgress) {
      cursor->SetSteppedProgressHandler([this](TDataCursor&, const std::string& step, int percent) {
        OnUpgradeProgress(*this, step, percent);
      });
    }
    if (OnUpgradeLog) {
      cursor->SetLogHandler(
          [this](TDataCursor&, const std::string& line) { OnUpgradeLog(*this, line); });
    }
    marl::UpgradeTable(*cursor);
  } catch (...) {
    SetDatabaseFlag(kMaintenance, false);
    throw;
  }
  SetDatabaseFlag(kMaintenance, false);
}

}  // namespace dorvik::marl
