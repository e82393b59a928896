// The result table of a copied SELECT: an engine table made with the result columns as its
// fields and filled with the finished rows, so that SELECT ... INTO keeps the result and callers
// read any result through an engine cursor. A work table lives in the session's private
// directory (or in memory) and its files go with the run.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/base/text.h"
#include "engine/expr/value_convert.h"
#include "engine/sql/sql_prepared.h"
#include "engine/sql/sql_select_internal.h"
#include "engine/sql/sql_table_cursor.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

struct TSelectRun::ResultTable {
  TDataSession* session = nullptr;
  // Directories opened for the table (in memory, private, another directory); closed after the
  // cursor.
  std::vector<TDataDirectory*> directories;
  std::unique_ptr<TDataCursor> cursor;

  ~ResultTable() {
    cursor.reset();
    for (TDataDirectory* directory : directories) {
      try {
        CloseDataDirectory(*session, directory);
      } catch (...) {
      }
    }
  }
};

void TSelectRun::ResultTableDeleter::operator()(ResultTable* table) const { delete table; }

namespace {

std::string WithoutDat(std::string name) {
  if (name.size() > 4 && SameName(std::string_view(name).substr(name.size() - 4), ".DAT")) {
    name.resize(name.size() - 4);
  }
  return name;
}

std::string NormalizedDirectory(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool TSelectRun::HasTargetTable() const { return !query_.TargetTableName.empty(); }

TDataCursor* TSelectRun::ResultCursor() {
  if (live_) {
    auto* cursor = dynamic_cast<TSqlDataCursor*>(LiveCursor());
    return cursor != nullptr ? &cursor->Cursor() : nullptr;
  }
  if (!executed_) return nullptr;
  if (!result_table_) CreateResultTable();
  return result_table_ ? result_table_->cursor.get() : nullptr;
}

TFieldDesc TSelectRun::ResultFieldDesc(size_t i) const {
  const Column& column = plan_->columns[i];
  const TResultColumnInfo& info = columns_[i];
  TFieldDesc desc;
  auto* source =
      column.table != nullptr ? dynamic_cast<TSqlDataCursor*>(column.table->Cursor.get()) : nullptr;
  if (!column.computed && column.aggregate == kAggNone && !column.count_all && source != nullptr &&
      column.field_no != 0) {
    // The source's own descriptor keeps its defaults and limits.
    desc = source->Cursor().GetFieldDesc(column.field_no);
    if (desc.IsAutoInc()) desc.SetSubType(0);
    desc.SetComputed(false);
    // The NULL row of an outer join must fit a column that is required in its table.
    desc.SetRequired(false);
  } else {
    desc.SetType(info.DataType);
    desc.SetSubType(info.SubType == kExpSubTypeAutoInc ? 0 : info.SubType);
    if (info.DataType == kExpTypeString) {
      desc.SetLength(static_cast<uint8_t>(std::clamp<int32_t>(info.Size - 1, 1, 250)));
    } else if (info.DataType == kExpTypeBytes || info.DataType == kExpTypeVarBytes) {
      desc.SetLength(static_cast<uint8_t>(std::clamp<int32_t>(info.Size, 1, 250)));
    }
    desc.SetDecimals(info.DataType == kExpTypeBcd ? info.Decimals : 0);
  }
  desc.SetNumber(static_cast<uint16_t>(i + 1));
  desc.SetName(info.Name);
  if (!column.computed && column.table != nullptr) {
    SetFieldOrigin(desc, CutUtf8(info.Origin, cursor_field::kOriginMax));
    SetFieldSourceNumber(desc, column.field_no);
    SetFieldDatabaseName(desc, CutUtf8(column.table->DatabaseName, cursor_field::kDatabaseNameMax));
  }
  return desc;
}

void TSelectRun::CreateResultTable() {
  TDataQuery& q = query_;
  auto* statement = dynamic_cast<TQueryStatement*>(q.Statement);
  if (statement == nullptr) {
    if (HasTargetTable()) RaiseSelectError("Internal error: no database for the result table");
    return;  // rows without a database: callers read Rows()
  }
  TDataDirectory* own = statement->Directory();
  TDataSession& session = own->Session();
  auto table = std::unique_ptr<ResultTable, ResultTableDeleter>(new ResultTable);
  table->session = &session;

  // Where the table goes: INTO names it (MEMORY: the in-memory database; a path: that
  // directory); otherwise a work table in memory or in the session's private directory.
  TDataDirectory* directory = own;
  std::string name;
  const bool in_memory = q.InMemoryTarget;
  if (HasTargetTable()) {
    TSourceTable target(&q);
    target.InMemory = in_memory;
    target.SetTableName(q.TargetTableName);
    name = target.TableName;
    const std::string wanted = NormalizedDirectory(target.DatabaseName);
    if (in_memory) {
      directory = OpenDataDirectory(session, "Memory", "");
      table->directories.push_back(directory);
    } else if (!wanted.empty() && wanted != NormalizedDirectory(statement->DatabaseDirectory())) {
      own->CheckTableName(wanted + "/" + name);
      directory = OpenDataDirectory(session, "", wanted);
      table->directories.push_back(directory);
    }
  } else {
    directory = in_memory ? OpenDataDirectory(session, "Memory", "")
                          : OpenDataDirectory(session, "", session.GetPrivateDirectory());
    table->directories.push_back(directory);
    name = WithoutDat(directory->GetTempTableName(in_memory));
  }

  TCreateTableParams params;
  params.LanguageId = plan_->language_id;
  params.SortId = plan_->sort_id;
  params.Overwrite = true;
  params.PrimaryKeyOptional = true;
  params.Indexes = {TIndexDescriptor{}};
  for (size_t i = 0; i < columns_.size(); ++i) params.Fields.push_back(ResultFieldDesc(i));
  params.BlobBlockSize = static_cast<uint32_t>(q.BlobBlockSize);
  params.Description = q.Description;
  params.Encrypted = q.Encrypted;
  params.Password = q.Password;
  params.UserMajorVersion = static_cast<int16_t>(q.UserMajorVersion);
  params.UserMinorVersion = static_cast<int16_t>(q.UserMinorVersion);

  std::unique_ptr<TDataCursor> cursor = TDataCursor::New(directory);
  if (statement->PasswordHandler()) cursor->SetPasswordHandler(statement->PasswordHandler());
  cursor->SetTableName(name);
  cursor->SetInMemory(in_memory);
  cursor->SetExclusive(true);
  cursor->SetTemporary(!HasTargetTable());
  cursor->SetInternal(true);
  cursor->SetNaturalOrder(true);
  cursor->CreateTable(params);
  {
    // The password of an encrypted result is the session's only while the table is opened.
    const bool lend = q.Encrypted && !q.Password.empty() && !session.HasPassword(q.Password);
    if (lend) session.AddPassword(q.Password);
    struct Takeback {
      TDataSession& session;
      const std::string& password;
      bool active;
      ~Takeback() {
        if (active) session.RemovePassword(password);
      }
    } takeback{session, q.Password, lend};
    cursor->Open();
  }
  // The cursor's field list tells where each column comes from.
  std::vector<TFieldDesc> fields;
  for (uint16_t n = 1; n <= cursor->GetFieldCount(); ++n) {
    TFieldDesc desc = cursor->GetFieldDesc(n);
    const TFieldDesc wanted = n <= params.Fields.size() ? params.Fields[n - 1] : desc;
    SetFieldOrigin(desc, FieldOrigin(wanted));
    SetFieldSourceNumber(desc, FieldSourceNumber(wanted));
    SetFieldDatabaseName(desc, FieldDatabaseName(wanted));
    fields.push_back(desc);
  }
  cursor->SetFieldDefs(fields);
  table->cursor = std::move(cursor);
  FillResultTable(*table->cursor);
  table->cursor->Refresh();
  table->cursor->SetToBegin();
  result_table_ = std::move(table);
}

void TSelectRun::FillResultTable(TDataCursor& cursor) {
  std::vector<uint8_t> record(cursor.GetRecordSize(), 0);
  for (const TSqlRowSet::Row row : rows_) {
    cursor.InitRecordBuffer(record.data());
    for (size_t i = 0; i < row.size() && i < columns_.size(); ++i) {
      const int n = static_cast<int>(i + 1);
      const TSqlValueRef value = row[i];
      if (value.IsNull) {
        cursor.PutField(n, record.data(), false, false, nullptr);
      } else if (columns_[i].DataType == kExpTypeBlob) {
        int32_t size = 0;
        cursor.CheckError(cursor.OpenBlob(n, record.data(), false, size, true, false, 2));
        if (!value.Data.empty()) {
          cursor.CheckError(cursor.PutBlob(n, record.data(), false, 0,
                                           static_cast<int32_t>(value.Data.size()),
                                           value.Data.data()));
        }
      } else {
        uint8_t buffer[kConvertBufferSize] = {};
        std::memcpy(buffer, value.Data.data(),
                    std::min(value.Data.size(), static_cast<size_t>(kConvertBufferSize - 1)));
        cursor.PutField(n, record.data(), false, false, buffer);
      }
    }
    cursor.AppendRecord(record.data(), false);
  }
}

}  // namespace dorvik::marl
