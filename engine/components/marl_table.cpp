/*
 * Implements a dataset over a single table, reached through an engine cursor. Opening creates and
 * configures that cursor, picks the index and wraps it in a handle; the master range and the
 * filters are added afterwards. While the table is closed, the setters only store their values,
 * and while it is open they also change the cursor, most of them after a browse-mode check.
 * Ranges, key searches and the master link share the key buffers. Locate uses the current index if
 * it fits, else a cached clone of the cursor on another index, else the base class's search; the
 * clone is dropped when a filter in force changes or the table closes.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/components/marl_blob_stream.h"
#include "engine/components/marl_table_cursor.h"
#include "engine/include/marl/table.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/maintenance/table_contents.h"
#include "engine/storage/tables/database_directory.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"

namespace dorvik::marl {

namespace {

// The names of a ";"-separated field list, each trimmed.
std::vector<std::string_view> FieldNames(std::string_view list) {
  // The result has one entry more than there are separators: "A; B" gives "A" and "B", while an
  // empty list gives a single empty name.
  std::vector<std::string_view> names;
  for (size_t start = 0;;) {
    const size_t end = list.find(';', start);
    names.push_back(
        TrimmedName(list.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) return names;
    start = end + 1;
  }
}

// Whether the field list `list` names the fields of `wanted` first, each by the name rule: all of
// its fields when `exact`, else more fields than `wanted` has.
bool FieldListStartsWith(std::string_view list, std::string_view wanted, bool exact) {
  const std::vector<std::string_view> have = FieldNames(list);
  const std::vector<std::string_view> want = FieldNames(wanted);
  // The two modes exclude each other. For the wanted list "A", the list "A" passes only when exact
  // and "A;B" only when not exact; "B;A" passes neither, as the order counts.
  if (exact ? have.size() != want.size() : have.size() <= want.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    if (!SameName(have[i], want[i])) return false;
  }
  return true;
}

// The size of the buffer that GetIndexDesc() fills and TIndexDescriptor::Decode() reads; it must
// hold a whole descriptor.
constexpr int kIndexDescriptorBytes = 120;

// The name of the first index of the open cursor whose fields are `fields` or start with them.
std::string IndexNameForFields(TDataCursor& cursor, std::string_view fields) {
  // Slot 0 is the primary key and the other indexes follow it, so the last slot equals the index
  // count and the loop includes it.
  for (int slot = 0; slot <= cursor.GetIndexCount(); ++slot) {
    if (slot == 0 && cursor.HasNoPrimaryKey()) continue;
    uint8_t bytes[kIndexDescriptorBytes] = {};
    cursor.GetIndexDesc(slot, bytes);
    const TIndexDescriptor index = TIndexDescriptor::Decode(bytes);
    std::string names;
    for (int i = 0; i < index.FieldCount && i < kMaxKeyFields; ++i) {
      if (i > 0) names += ";";
      names += cursor.GetFieldDescByNumber(index.FieldNumbers[i]).Name();
    }
    // Either kind of match ends the search, so slot order decides: for "A", an index on "A;B" in
    // slot 1 wins over one on "A" in slot 2. LookupCursor() differs, as it tries all exact matches
    // first.
    if (FieldListStartsWith(names, fields, true) || FieldListStartsWith(names, fields, false)) {
      return index.Name;
    }
  }
  // This call must raise, since the function has no result to return when no index fits.
  DatabaseErrorFmt(kSNoIndexForFields, {fields});
}

}  // namespace

// index_defs_ gets ReadIndexDefs() as its way to fill itself, so the definitions are read on
// demand and SetUpdated(false) is enough to mark them stale.
TMarlTable::TMarlTable(TComponentOwner owner)
    : TMarlDBDataSet(owner), master_link_(this), index_defs_([this] { ReadIndexDefs(); }) {
  master_link_.OnMasterChange = [this] { MasterChanged(); };
  master_link_.OnMasterDisable = [this] { MasterDisabled(); };
}

TMarlTable::~TMarlTable() {
  Destroying();
  // The link is cut while the table is still whole, because its handlers call back into this
  // object.
  master_link_.SetDataSource(nullptr);
}

void TMarlTable::SetTableName(std::string_view value) {
  std::string name(value);
  std::replace(name.begin(), name.end(), '\\', '/');
  // Tested before CheckInactive(), so setting the same name again on an open table is accepted.
  if (name == table_name_) return;
  CheckInactive();
  // A path is split at its last slash: "data\sub\items" becomes database "data/sub/" and table
  // "items". For an in-memory table the directory part is dropped and the database name stays.
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    if (!InMemory()) SetDatabaseName(name.substr(0, slash + 1));
    name = name.substr(slash + 1);
  }
  table_name_ = name;
  PropertyChanged();
}

void TMarlTable::SetExclusive(bool value) {
  if (value == exclusive_) return;
  CheckInactive();
  exclusive_ = value;
}

void TMarlTable::SetReadOnly(bool value) {
  if (value == read_only_) return;
  CheckInactive();
  read_only_ = value;
}

void TMarlTable::SetIndexName(std::string_view value) {
  // index_name_ holds either an index name or a field list, and by_fields_ tells which. Equal text
  // therefore means no change only when the mode is the same too.
  if (!by_fields_ && value == index_name_) return;
  if (Active()) {
    CheckBrowseMode();
    // An unknown name raises here, with the old index still in use.
    EngineCursor()->SetIndexName(value);
  }
  index_name_ = std::string(value);
  by_fields_ = false;
  if (Active()) {
    // The bookmark size follows the index: the dataset's buffers are laid out again.
    Close();
    Open();
  }
}

void TMarlTable::SetIndexFieldNames(std::string_view value) {
  // An empty field list means no chosen index, the same as an empty index name, so that mode is
  // used for it.
  if (value.empty()) {
    SetIndexName("");
    return;
  }
  if (by_fields_ && value == index_name_) return;
  if (Active()) {
    CheckBrowseMode();
    // The cursor knows indexes only by name, so the list is resolved here, and a list without an
    // index raises before anything is stored. The field list itself is kept, and CreateHandle()
    // resolves it again on reopening.
    EngineCursor()->SetIndexName(IndexNameForFields(*EngineCursor(), value));
  }
  index_name_ = std::string(value);
  by_fields_ = true;
  if (Active()) {
    Close();
    Open();
  }
}

void TMarlTable::SetMasterSource(TDataSource* source) {
  // A table that depends on this one cannot also be its master, or changes would run in a circle.
  if (source != nullptr && IsLinkedTo(source)) DatabaseError(kSCircularDataLink);
  master_link_.SetDataSource(source);
}

void TMarlTable::SetMasterFields(std::string_view names) {
  master_link_.SetFieldNames(std::string(names));
}

TDataCursor* TMarlTable::EngineCursor() const {
  // Null while the table is closed, and the methods below use that as their test. The cursor
  // belongs to the handle, so the pointer must not be kept beyond a close.
  return table_cursor_ != nullptr ? &table_cursor_->Cursor() : nullptr;
}

// Gives cursors for the table one common setup, but leaves opening them to the caller. Exclusive
// use is a parameter because emptying a closed table needs it and reading index definitions does
// not, whatever exclusive_ says.
std::unique_ptr<TDataCursor> TMarlTable::NewEngineCursor(bool exclusive) {
  std::unique_ptr<TDataCursor> cursor = TDataCursor::New(Database()->Handle());
  cursor->SetTableName(table_name_);
  cursor->SetInMemory(InMemory());
  cursor->SetExclusive(exclusive);
  cursor->SetReadOnly(read_only_);
  // The handler keeps this pointer, so the session has to outlive the cursor.
  TMarlSession* session = &Database()->Session();
  cursor->SetPasswordHandler([session](TDataCursor&) { return PasswordCallback(*session); });
  return cursor;
}

TMarlCursor* TMarlTable::CreateHandle() {
  if (table_name_.empty()) DatabaseError(kSNoTableName);
  // The indexes may have changed while the table was closed, so the definitions are read anew at
  // their next use.
  index_defs_.SetUpdated(false);
  std::unique_ptr<TDataCursor> engine = NewEngineCursor(exclusive_);
  engine->Open();
  // Takes over what the engine granted: a table that could be opened only for reading also reports
  // that it cannot be modified.
  read_only_ = engine->ReadOnly();
  // The index is chosen after Open(), because finding one by its fields reads the descriptors of
  // the open cursor.
  if (by_fields_) {
    engine->SetIndexName(IndexNameForFields(*engine, index_name_));
  } else if (!index_name_.empty()) {
    engine->SetIndexName(index_name_);
  }
  // Until this point the unique_ptr frees the engine cursor if an index cannot be set. From here
  // on the handle owns it, and table_cursor_ is just a typed view of the returned handle.
  table_cursor_ = new TMarlTableCursor(std::move(engine));
  return table_cursor_;
}

void TMarlTable::DestroyHandle() {
  // The lookup cursor is a clone of the main one, so it is closed while the main cursor still
  // exists.
  FreeLookupCursor();
  // The engine cursor takes its filters with it.
  expression_filter_ = nullptr;
  callback_filter_ = nullptr;
  table_cursor_ = nullptr;
  TMarlDataSet::DestroyHandle();
}

void TMarlTable::PrepareCursor() {
  ApplyMasterRange();
  // Made once the fields are bound: activating a filter already asks the callback about every
  // record.
  if (!Filter().empty()) expression_filter_ = AddExpressionFilter(Filter(), FilterOptions());
  if (OnFilterRecord() != nullptr) callback_filter_ = AddCallbackFilter();
  // Filters are added even when filtering is off, and then stay inactive. FindRecord() and
  // SetFiltered() can thus switch them on without building them.
  if (Filtered()) ActivateFilters();
}

void TMarlTable::FreeLookupCursor() {
  // Called when the cached clone no longer fits: at closing, when a filter in force changes, when
  // filtering is switched, or when Locate needs another index.
  if (lookup_cursor_ != nullptr) lookup_cursor_->Close();
  lookup_cursor_.reset();
  lookup_fields_.clear();
}

void TMarlTable::InternalRefresh() {
  TMarlDBDataSet::InternalRefresh();
  // The clone is a cursor of its own, so refreshing the main one does not reach it.
  if (lookup_cursor_ != nullptr) lookup_cursor_->Refresh();
}

void TMarlTable::DataEvent(TDataEvent event, std::intptr_t info) {
  // A changed property can mean another table or database, whose indexes are not the ones read so
  // far.
  if (event == dePropertyChange) index_defs_.SetUpdated(false);
  TMarlDBDataSet::DataEvent(event, info);
}

// ---- Filters ---------------------------------------------------------------------------------

TFilter* TMarlTable::AddExpressionFilter(const std::string& text, TFilterOptions options) {
  // This filter has a text and no callback. Its options are fixed when it is added, so
  // SetFilterOptions() has to build a new one. Adding does not activate it.
  return EngineCursor()->AddFilter(this, &text, (options & foNoPartialCompare) != 0,
                                   (options & foCaseInsensitive) != 0, false, false, false, {},
                                   false, nullptr);
}

TFilter* TMarlTable::AddCallbackFilter() {
  // A null text marks the callback kind. The callback captures this table, which is sound because
  // the filter goes away with the cursor when the handle is destroyed.
  return EngineCursor()->AddFilter(
      this, nullptr, false, false, false, false, false,
      [this](void*, TDataCursor*, const uint8_t* record, int32_t) {
        // Field reads of the filter state go to the engine's copy of the record.
        return DoFilterRecord(const_cast<uint8_t*>(record));
      },
      false, nullptr);
}

void TMarlTable::ActivateFilters() {
  TDataCursor* cursor = EngineCursor();
  if (cursor == nullptr) return;
  if (expression_filter_ != nullptr) cursor->ActivateFilter(expression_filter_);
  if (callback_filter_ != nullptr) cursor->ActivateFilter(callback_filter_);
  // The flag says whether a filter is really at work: with filtering on but neither a text nor a
  // handler, it is false.
  table_cursor_->SetHasActiveFilter(expression_filter_ != nullptr || callback_filter_ != nullptr);
}

void TMarlTable::DeactivateFilters() {
  TDataCursor* cursor = EngineCursor();
  if (cursor == nullptr) return;
  // Switched off in the opposite order to ActivateFilters().
  if (callback_filter_ != nullptr) cursor->DeactivateFilter(callback_filter_);
  if (expression_filter_ != nullptr) cursor->DeactivateFilter(expression_filter_);
  table_cursor_->SetHasActiveFilter(false);
}

void TMarlTable::ReplaceFilter(TFilter*& slot, TFilter* filter) {
  TDataCursor* cursor = EngineCursor();
  // With filtering on, the dataset's position and the lookup clone belong to the old set of
  // visible records, so both are given up. With filtering off, the change has no visible effect
  // and they can stay.
  if (Filtered()) {
    CursorPosChanged();
    FreeLookupCursor();
  }
  if (slot != nullptr && filter != nullptr && Filtered()) {
    // One rebuild of the visible records instead of one for the drop and one for the new filter.
    // A filtered dataset moves to its first record after every filter change: the cursor is not
    // first placed near its old record.
    cursor->ReplaceFilter(std::exchange(slot, filter), filter, true);
  } else {
    // Reached when there is nothing to swap or when filtering is off. Either side may be null: a
    // null new filter just removes the old one, and a null slot just takes the new one.
    if (slot != nullptr) cursor->DropFilter(slot);
    slot = filter;
    // The dataset moves to its first record next here too.
    if (Filtered() && filter != nullptr) cursor->ActivateFilter(filter, true);
  }
  if (Filtered()) {
    // Worked out again from both slots, since dropping one filter may leave the other at work.
    table_cursor_->SetHasActiveFilter(expression_filter_ != nullptr || callback_filter_ != nullptr);
  }
}

void TMarlTable::SetFilterText(const std::string& text) {
  // On a closed table the text is only stored, and PrepareCursor() builds the filter at the next
  // opening.
  if (Active()) {
    CheckBrowseMode();
    // A text that does not parse raises here, the filter in force staying.
    if (text != Filter()) {
      ReplaceFilter(expression_filter_,
                    text.empty() ? nullptr : AddExpressionFilter(text, FilterOptions()));
    }
  }
  // Stored last, so a text that fails to parse leaves the old text in place along with the old
  // filter.
  TMarlDBDataSet::SetFilterText(text);
}

void TMarlTable::SetFilterOptions(TFilterOptions options) {
  if (Active()) {
    CheckBrowseMode();
    if (options != FilterOptions()) {
      // The new options are passed in directly because FilterOptions() still returns the old ones
      // here. The callback filter does not depend on them and is left alone.
      ReplaceFilter(expression_filter_,
                    Filter().empty() ? nullptr : AddExpressionFilter(Filter(), options));
    }
  }
  TMarlDBDataSet::SetFilterOptions(options);
}

void TMarlTable::SetFiltered(bool value) {
  if (Active()) {
    CheckBrowseMode();
    // Filtered() still gives the old state here, as the base class stores the new one at the end.
    if (value != Filtered()) {
      FreeLookupCursor();
      if (value) {
        ActivateFilters();
      } else {
        DeactivateFilters();
      }
    }
  }
  TMarlDBDataSet::SetFiltered(value);
}

void TMarlTable::SetOnFilterRecord(TFilterRecordEvent handler) {
  // Read before the handler is moved from, after which the parameter no longer tells whether one
  // was assigned.
  const bool assigned = handler != nullptr;
  // Stored first: a new callback filter asks the new handler when it is activated.
  TMarlDBDataSet::SetOnFilterRecord(std::move(handler));
  if (Active()) {
    // Replaced even when a handler was already there, so that the records are judged again by the
    // new one.
    ReplaceFilter(callback_filter_, assigned ? AddCallbackFilter() : nullptr);
    if (Filtered()) First();
  }
}

std::unique_ptr<TStream> TMarlTable::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  TDataCursor* cursor = EngineCursor();
  if (cursor == nullptr || field == nullptr) return nullptr;
  // Tells the stream whether the record is being edited or inserted. A change made through the
  // stream is reported back as a field change by the callback below.
  const bool editing = State() == dsEdit || State() == dsInsert;
  return std::make_unique<TMarlBlobStream>(
      *cursor, CurrentStateRecord(), *field, mode, editing,
      [this, field] { DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field)); });
}

int64_t TMarlTable::GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) {
  TDataCursor* cursor = EngineCursor();
  TField* field = FieldByNumber(field_no);
  if (cursor == nullptr || field == nullptr) return 0;
  // A value written in this edit lives in the BLOB open on the record buffer.
  if (BlobModified(*field)) return TMarlDBDataSet::GetBlobFieldData(field_no, buffer);
  // The value was not changed in this edit, so the stored one is read through the engine cursor.
  return ReadWholeBlob(*cursor, CurrentStateRecord(), field_no, buffer);
}

bool TMarlTable::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // Puts the engine cursor on the dataset's current record, so a search without restart goes on
  // from there.
  UpdateCursorPos();
  CursorPosChanged();
  const bool was_filtered = Filtered();
  // The search obeys the filters even when the dataset shows all records: they are switched on for
  // this one move and off again afterwards, also when it fails.
  if (!was_filtered) ActivateFilters();
  bool found = false;
  try {
    // A scratch record, so the dataset's own buffers stay as they are until a match is known.
    std::vector<uint8_t> record(table_cursor_->GetRecordSize(), 0);
    if (go_forward) {
      if (restart) table_cursor_->SetToBegin();
      found = table_cursor_->GetNextRecord(record.data()) == 0;
    } else {
      if (restart) table_cursor_->SetToEnd();
      found = table_cursor_->GetPriorRecord(record.data()) == 0;
    }
  } catch (...) {
    if (!was_filtered) DeactivateFilters();
    throw;
  }
  if (!was_filtered) DeactivateFilters();
  // Without a match there is no resync, and the after-scroll event is not raised.
  if (found) {
    Resync(rmExact | rmCenter);
    SetFound(true);
    DoAfterScroll();
  }
  return found;
}

bool TMarlTable::GetIsIndexField(TField* field) {
  // Numbers of table fields start at 1, so a field without a column in the table cannot be part of
  // an index.
  if (field == nullptr || field->FieldNo() < 1) return false;
  for (int i = 0; i < IndexInfo().FieldCount && i < 16; ++i) {
    if (IndexInfo().FieldNumbers[i] == field->FieldNo()) return true;
  }
  return false;
}

bool TMarlTable::GetCanModify() { return TMarlDBDataSet::GetCanModify() && !read_only_; }

bool TMarlTable::Exists() {
  // An open table needs no lookup, since being open already proves that it exists.
  if (Active()) return true;
  if (table_name_.empty()) return false;
  // Set before Database() is asked for its handle, and taken back on both the normal and the
  // failing path.
  SetDatabaseFlag(kMaintenance, true);
  bool exists = false;
  try {
    TDataDirectory* directory = Database() != nullptr ? Database()->Handle() : nullptr;
    exists = directory != nullptr && directory->TableExists(table_name_, InMemory());
  } catch (...) {
    SetDatabaseFlag(kMaintenance, false);
    throw;
  }
  SetDatabaseFlag(kMaintenance, false);
  return exists;
}

void TMarlTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    TDataCursor* cursor = EngineCursor();
    if (cursor->Exclusive()) {
      // The qualified name picks the free function; a plain EmptyTable would name this method.
      marl::EmptyTable(*cursor);
    } else {
      // A shared table cannot be truncated under its other users: its records are deleted one
      // by one, every one through the engine's record checks, whatever the range shows.
      std::vector<uint8_t> record(cursor->GetRecordSize(), 0);
      // Range and filters are lifted so that the loop reaches hidden records as well, and both are
      // put back afterwards.
      const bool had_range = ClearKeyRange();
      if (Filtered()) DeactivateFilters();
      for (;;) {
        // Starts from the beginning in each round, as the record the cursor stood on has just been
        // deleted. With three records, three rounds delete and the fourth finds nothing and ends
        // the loop.
        cursor->SetToBegin();
        if (cursor->GetNextRecord(record.data()) != 0) break;
        cursor->DeleteRecord(record.data(), false);
      }
      if (Filtered()) ActivateFilters();
      if (had_range) ApplyKeyRange();
    }
    // The buffers still hold deleted records, so they are cleared before listeners are told and
    // the dataset moves.
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    First();
    return;
  }
  if (table_name_.empty()) DatabaseError(kSNoTableName);
  SetDatabaseFlag(kMaintenance, true);
  try {
    // Asks for exclusive use whatever exclusive_ says, since the table is emptied in one step and
    // must have no other users.
    std::unique_ptr<TDataCursor> cursor = NewEngineCursor(true);
    cursor->Open();
    marl::EmptyTable(*cursor);
    cursor->Close();
  } catch (...) {
    SetDatabaseFlag(kMaintenance, false);
    throw;
  }
  SetDatabaseFlag(kMaintenance, false);
}

// ---- Key searches and ranges -----------------------------------------------------------------

void TMarlTable::SetKey() { SetKeyBuffer(kiLookup, true); }

void TMarlTable::EditKey() { SetKeyBuffer(kiLookup, false); }

bool TMarlTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  // An exact search: on a miss the dataset is not resynced and the after-scroll event is not
  // raised. GotoNearest() instead resyncs whatever the search returns.
  const bool found = FindKeyBuffer(false);
  if (found) {
    Resync(rmExact | rmCenter);
    DoAfterScroll();
  }
  return found;
}

void TMarlTable::GotoNearest() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  FindKeyBuffer(true);
  // rmExact is left out because the cursor may stand beside the wanted key and not on it.
  Resync(rmCenter);
  DoAfterScroll();
}

bool TMarlTable::FindKey(const std::vector<Variant>& values) {
  CheckBrowseMode();
  // Fills the lookup key buffer, the same one that SetKey() and EditKey() work on, so its earlier
  // contents do not survive this call.
  SetKeyFields(kiLookup, values);
  return GotoKey();
}

void TMarlTable::FindNearest(const std::vector<Variant>& values) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, values);
  GotoNearest();
}

void TMarlTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }

void TMarlTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }

void TMarlTable::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }

void TMarlTable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

void TMarlTable::ApplyRange() {
  CheckBrowseMode();
  // The first record is shown only when ApplyKeyRange() returns true; otherwise the dataset stays
  // where it is.
  if (ApplyKeyRange()) First();
}

void TMarlTable::SetRange(const std::vector<Variant>& start_values,
                          const std::vector<Variant>& end_values) {
  CheckBrowseMode();
  // Both ends are filled in before the range is applied, so the table is never shown with a new
  // start and an old end.
  SetKeyFields(kiRangeStart, start_values);
  SetKeyFields(kiRangeEnd, end_values);
  ApplyRange();
}

void TMarlTable::CancelRange() {
  CheckBrowseMode();
  // Puts the cursor on the current record first, so that record stays current when the range is
  // lifted and Resync() shows its new neighbours.
  UpdateCursorPos();
  if (ClearKeyRange()) Resync(0);
}

// ---- Master link -----------------------------------------------------------------------------

void TMarlTable::ApplyMasterRange() {
  // Without an active master or linked fields there is no range, and the table opens with all its
  // records.
  if (!master_link_.Active() || master_link_.Fields().empty()) return;
  SetRangeFromFields(master_link_.Fields());
  ApplyKeyRange();
}

void TMarlTable::MasterChanged() {
  if (!Active()) return;
  // Comes before the range moves, so that no edit is left open on a record of the previous master.
  CheckBrowseMode();
  SetRangeFromFields(master_link_.Fields());
  CheckBrowseMode();
  if (ApplyKeyRange()) First();
}

void TMarlTable::MasterDisabled() {
  if (!Active()) return;
  CheckBrowseMode();
  // Losing the master lifts the range as CancelRange() does, keeping the current record in place.
  UpdateCursorPos();
  if (ClearKeyRange()) Resync(0);
}

void TMarlTable::DoOnNewRecord() {
  if (master_link_.Active() && !master_link_.Fields().empty()) {
    const std::vector<TField*>& master_fields = master_link_.Fields();
    // Fields are paired by position: the first master field fills the first field of the index,
    // and so on. The new record thus falls inside the current range. This is done before the base
    // call, so what runs there sees the link values.
    for (size_t i = 0; i < master_fields.size(); ++i) {
      IndexField(static_cast<int>(i))->SetValue(master_fields[i]->Value());
    }
  }
  TMarlDBDataSet::DoOnNewRecord();
}

void TMarlTable::GetDetailLinkFields(std::vector<TField*>& master_fields,
                                     std::vector<TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
  TDataSource* source = master_link_.DataSource();
  // Both lists stay empty when there is no link to describe.
  if (source == nullptr || source->DataSet() == nullptr || MasterFields().empty()) return;
  master_fields = source->DataSet()->GetFieldList(MasterFields());
  UpdateIndexDefs();
  const TIndexDef* index = nullptr;
  if (!by_fields_ && !index_name_.empty()) {
    index = &index_defs_.Find(index_name_);
  } else if (by_fields_) {
    index = &index_defs_.FindIndexForFields(index_name_);
  } else {
    // With no index chosen, the table is ordered by its primary key, so that index supplies the
    // detail fields.
    for (const TIndexDef& def : index_defs_) {
      if ((def.Options & ixPrimary) != 0) {
        index = &def;
        break;
      }
    }
  }
  if (index != nullptr) detail_fields = GetFieldList(index->Fields);
}

// ---- Index definitions, Locate and Lookup ----------------------------------------------------

void TMarlTable::ReadIndexDefs() {
  if (table_name_.empty()) DatabaseError(kSNoTableName);
  SetDatabaseFlag(kReadingIndexDefs, true);
  try {
    std::unique_ptr<TDataCursor> temporary;
    TDataCursor* cursor = EngineCursor();
    // A closed table is read through a cursor of its own, opened shared so that other users do not
    // get in the way. An open table lends its cursor.
    if (cursor == nullptr) {
      temporary = NewEngineCursor(false);
      temporary->Open();
      cursor = temporary.get();
    }
    // Cleared only after a cursor is open, so a failed opening leaves the previous definitions in
    // the list.
    index_defs_.Clear();
    for (int slot = 0; slot <= cursor->GetIndexCount(); ++slot) {
      if (slot == 0 && cursor->HasNoPrimaryKey()) continue;
      uint8_t bytes[kIndexDescriptorBytes] = {};
      cursor->GetIndexDesc(slot, bytes);
      const TIndexDescriptor index = TIndexDescriptor::Decode(bytes);
      std::string fields;
      for (int i = 0; i < index.FieldCount && i < kMaxKeyFields; ++i) {
        const int n = index.FieldNumbers[i];
        // Numbers outside 1 to the field count name no field of the table and are passed over.
        if (n < 1 || n > cursor->GetFieldCount()) continue;
        // Tests the text and not the loop counter: if the first number was passed over, the list
        // must still not begin with a separator.
        if (!fields.empty()) fields += ";";
        fields += cursor->GetFieldDescByNumber(n).Name();
      }
      TIndexOptions options = 0;
      if (slot == 0) options |= ixPrimary;
      if (index.Descending) options |= ixDescending;
      if (index.CaseInsensitive) options |= ixCaseInsensitive;
      if (index.Unique) options |= ixUnique;
      index_defs_.Add(index.Name, fields, options);
    }
    if (temporary != nullptr) temporary->Close();
  } catch (...) {
    SetDatabaseFlag(kReadingIndexDefs, false);
    throw;
  }
  SetDatabaseFlag(kReadingIndexDefs, false);
}

bool TMarlTable::IndexCoversKeyFields(const std::vector<TField*>& fields,
                                      bool case_insensitive) const {
  const TMarlIndexInfo& index = IndexInfo();
  // The wanted fields must be the leading fields of the index, in its order. For an index on A;B,
  // the lists "A" and "A;B" are covered, while "B" and "B;A" are not.
  if (static_cast<int>(fields.size()) > index.FieldCount || fields.size() > 16) return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldType type = fields[i]->DataType();
    // Case matters only for text fields, so an index on numbers serves both kinds of search.
    if ((type == ftString || type == ftFixedChar) && index.CaseInsensitive != case_insensitive) {
      return false;
    }
    if (fields[i]->FieldNo() != index.FieldNumbers[i]) return false;
  }
  return !fields.empty();
}

TDataCursor* TMarlTable::LookupCursor(std::string_view key_fields, bool case_insensitive) {
  // The clone is kept between calls, so repeated searches on the same fields with the same case
  // rule cost no new cursor. The table keeps ownership of it.
  if (lookup_cursor_ != nullptr && lookup_fields_ == key_fields &&
      lookup_case_insensitive_ == case_insensitive) {
    return lookup_cursor_.get();
  }
  FreeLookupCursor();
  // With a range in force no clone is used, and the null result sends LocateRecord() to the base
  // class's search.
  if (KeyBuffer(kiCurRangeStart).Modified || KeyBuffer(kiCurRangeEnd).Modified) return nullptr;
  if (EngineCursor() == nullptr) return nullptr;
  UpdateIndexDefs();
  const TIndexDef* found = nullptr;
  // The first pass accepts only indexes with exactly the key fields, the second also longer ones.
  // For "A", an index on "A" wins over one on "A;B" even if it is listed later.
  for (int pass = 0; pass < 2 && found == nullptr; ++pass) {
    for (const TIndexDef& def : index_defs_) {
      if ((def.Options & (ixDescending | ixExpression)) != 0) continue;
      bool has_string = false;
      for (TField* field : GetFieldList(def.Fields)) {
        if (field->DataType() == ftString || field->DataType() == ftFixedChar) has_string = true;
      }
      // An index with a text field must follow the wanted case rule; for one without text the rule
      // makes no difference.
      if (has_string && ((def.Options & ixCaseInsensitive) != 0) != case_insensitive) continue;
      const bool fits = FieldListStartsWith(def.Fields, key_fields, pass == 0);
      if (fits) {
        found = &def;
        break;
      }
    }
  }
  if (found == nullptr) return nullptr;
  std::unique_ptr<TDataCursor> clone = EngineCursor()->Clone();
  // The cursor takes an empty name for the primary index.
  clone->SetIndexName((found->Options & ixPrimary) != 0 ? std::string() : found->Name);
  // Stored only after the index has been set, so a failure there leaves no half-prepared clone
  // behind.
  lookup_cursor_ = std::move(clone);
  lookup_fields_ = std::string(key_fields);
  lookup_case_insensitive_ = case_insensitive;
  return lookup_cursor_.get();
}

// A scan with the partial-key option reads a text ending in "*" as the text before it (a "*"
// alone stays a "*").
Variant TMarlTable::ScanKeyValues(const std::vector<TField*>& fields, const Variant& key_values,
                                  TLocateOptions options) {
  if ((options & loPartialKey) == 0) return key_values;
  const auto strip = [](TField* field, const Variant& value) {
    if (value.IsNull() || value.IsArray() ||
        (field->DataType() != ftString && field->DataType() != ftFixedChar &&
         field->DataType() != ftWideString && field->DataType() != ftMemo)) {
      return value;
    }
    std::string text = value.AsString();
    // Just one star is taken off: "ab*" becomes "ab" and "ab**" becomes "ab*".
    if (text.size() < 2 || text.back() != '*') return value;
    text.pop_back();
    return Variant(text);
  };
  // A single value given for several fields cannot be matched to one of them, so it is passed on
  // unchanged.
  if (!key_values.IsArray()) return fields.size() == 1 ? strip(fields[0], key_values) : key_values;
  std::vector<Variant> values(key_values.AsArray());
  for (size_t i = 0; i < values.size() && i < fields.size(); ++i) {
    values[i] = strip(fields[i], values[i]);
  }
  return Variant::FromArray(std::move(values));
}

bool TMarlTable::LocateRecord(std::string_view key_fields, const Variant& key_values,
                              TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(key_fields);
  const bool case_insensitive = (options & loCaseInsensitive) != 0;
  // One field takes a plain value or an array; several fields need an array with at least as many
  // values. Anything else is left to the base class.
  const bool values_fit =
      fields.size() == 1 || (key_values.IsArray() && key_values.ArrayCount() >= fields.size());
  const bool own = values_fit && IndexCoversKeyFields(fields, case_insensitive);
  // The lookup clone is the second choice, asked for only when the values fit and the table's own
  // index does not.
  TDataCursor* lookup = own || !values_fit ? nullptr : LookupCursor(key_fields, case_insensitive);
  if (!own && lookup == nullptr) {
    return TMarlDBDataSet::LocateRecord(key_fields, ScanKeyValues(fields, key_values, options),
                                        options);
  }
  CursorPosChanged();
  // The key's values go into the temporary buffer's record image, as the key search reads it.
  TRecordBuffer buffer = TempBuffer();
  int32_t field_count = static_cast<int32_t>(fields.size());
  uint8_t partial_length = 0;
  {
    // Field writes are sent to the temporary buffer for the length of this block, so SetValue()
    // does not touch the current record. Buffer and state are both put back on each way out.
    TRecordBuffer saved_buffer = SetFilterBuffer(buffer);
    const TDataSetState saved = SetTempState(dsFilter);
    try {
      Handle()->ClearRecordBuffer(buffer);
      for (size_t i = 0; i < fields.size(); ++i) {
        // A single field takes the plain value or the first array entry, and an empty array gives
        // it a null value. With several fields, field i takes entry i.
        const Variant value = !key_values.IsArray() ? key_values
                              : key_values.ArrayCount() > (fields.size() == 1 ? 0 : i)
                                  ? key_values[fields.size() == 1 ? 0 : i]
                                  : Variant();
        fields[i]->SetValue(value);
      }
      TField* last = fields.back();
      if ((options & loPartialKey) != 0 &&
          (last->DataType() == ftString || last->DataType() == ftFixedChar)) {
        // The last text field is compared by its beginning, so it no longer counts as a whole
        // field. For a number and a name with the values 5 and "Sm", field_count goes from 2 to 1
        // and partial_length becomes 2. The length is limited to the field's size.
        --field_count;
        partial_length = static_cast<uint8_t>(
            std::min<size_t>(last->AsString().size(), static_cast<size_t>(last->Size())));
      }
    } catch (...) {
      RestoreState(saved);
      SetFilterBuffer(saved_buffer);
      throw;
    }
    RestoreState(saved);
    SetFilterBuffer(saved_buffer);
  }
  if (field_count == 0 && partial_length == 0) {
    // A partial search for an empty text matches every record: the first one in order.
    return TMarlDBDataSet::LocateRecord(key_fields, ScanKeyValues(fields, key_values, options),
                                        options);
  }
  // The key is copied because the same buffer also receives the record that is found.
  const std::vector<uint8_t> key(buffer, buffer + Handle()->GetRecordSize());
  if (own) return Handle()->FindKey(key.data(), field_count, false, partial_length, buffer);
  // A miss ends here, before the main cursor has been moved.
  if (!lookup->FindKey(false, key.data(), field_count, false, partial_length, buffer)) {
    return false;
  }
  // The match was made on the clone, so the table's own cursor is now moved to the same record
  // under its own index. A nonzero code means that this failed and goes to CheckError().
  const uint16_t code = EngineCursor()->SetToCursor(*lookup);
  if (code != 0) EngineCursor()->CheckError(code);
  return true;
}

}  // namespace dorvik::marl
