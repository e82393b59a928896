/*
 * Keeps a sliding window of record buffers over rows that a descendant fetches through GetRecord,
 * and builds navigation, editing, searching and filtering on that window. While open, buffers_
 * holds buffer_count_ + 1 entries: the first record_count_ are rows in cursor order,
 * active_record_ indexes the row the user is on, and current_record_ the row the descendant's
 * cursor stands on, or -1 if unknown. Opening fills the window before state_ becomes dsBrowse;
 * later changes rebuild or shift it, then report through DataEvent to the data sources. Fields
 * find their record through state_, so code that reads another buffer switches state_ briefly and
 * restores it.
 */
#include "platform/db/dataset.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/db/data_source.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"
#include "platform/db/db_format_internal.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace dbi = db_internal;

namespace {

// States in which a field may be assigned. The calculation and filter states count too, because
// handlers run in them; dsBrowse falls to the default, so CheckFieldWrite answers an assignment
// there with kSNotEditing.
bool IsWriteState(TDataSetState state) {
  switch (state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      return true;
    default:
      return false;
  }
}

// Restores a temporary state (and the buffer it pointed at) however the scope ends.
class TempStateScope {
 public:
  // The old state and buffer are copied by the initializers before the body overwrites them.
  // Scopes may nest: an inner one puts back the buffer of the outer one.
  TempStateScope(TDataSetState& state, TDataSetState temp, TRecordBuffer& slot,
                 TRecordBuffer buffer)
      : state_(state), saved_state_(state), slot_(slot), saved_buffer_(slot) {
    state_ = temp;
    slot_ = buffer;
  }
  // Writes state_ directly and not through SetState, so modified_ survives and no event is sent.
  ~TempStateScope() {
    state_ = saved_state_;
    slot_ = saved_buffer_;
  }
  // A copy would restore the same saved values a second time, perhaps over a state set in between.
  TempStateScope(const TempStateScope&) = delete;
  TempStateScope& operator=(const TempStateScope&) = delete;

 private:
  TDataSetState& state_;
  TDataSetState saved_state_;
  TRecordBuffer& slot_;
  TRecordBuffer saved_buffer_;
};

// Memos count as text, so loCaseInsensitive and loPartialKey apply to them as well.
bool IsTextType(TFieldType type) {
  return IsStringType(type) || type == ftMemo || type == ftFmtMemo;
}

// Equality of a non-text field's value and a key value, in the field's own precision.
bool ValueEquals(const TField& field, const Variant& key) {
  try {
    switch (field.DataType()) {
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint:
        // A string key is trimmed and parsed, so " 42 " finds the integer 42.
        return (key.IsString() ? dbi::ParseInt64(Trim(key.AsString())) : key.AsLargeInt()) ==
               field.AsLargeInt();
      case ftBoolean:
        return key.AsBoolean() == field.AsBoolean();
      case ftFloat:
      case ftCurrency:
        return key.AsFloat() == field.AsFloat();
      case ftBCD:
        return key.AsCurrency() == field.AsCurrency();
      case ftDate: {
        TDateTime d = key.IsString() ? dbi::ParseDate(key.AsString()) : key.AsDateTime();
        // Compared as day numbers, not as raw date-time values.
        return dbi::DateToDayNumber(d) == dbi::DateToDayNumber(field.AsDateTime());
      }
      case ftTime: {
        TDateTime t = key.IsString() ? dbi::ParseTime(key.AsString()) : key.AsDateTime();
        return dbi::TimeToMSecs(t) == dbi::TimeToMSecs(field.AsDateTime());
      }
      case ftDateTime: {
        TDateTime d = key.IsString() ? dbi::ParseDateTime(key.AsString()) : key.AsDateTime();
        // Rounding to whole milliseconds hides floating-point noise: 999.6 and 1000.4 both become
        // 1000 and are equal.
        return std::llround(dbi::DateTimeToStampMSecs(d)) ==
               std::llround(dbi::DateTimeToStampMSecs(field.AsDateTime()));
      }
      case ftBytes:
      case ftVarBytes:
        return key.AsBytes() == field.AsVariant().AsBytes();
      default:
        return key.AsString() == field.AsString();
    }
  } catch (const EConvertError&) {
    // A key that can't be converted to the field's type equals no value. The scan goes on to the
    // next row instead of failing.
    return false;
  }
}

}  // namespace

// The prepared key of a Locate or Lookup: fields, values, and the text forms of text keys.
struct TDataSet::KeyMatch {
  // fields, values and texts run in parallel by index. An entry of texts stays empty for a
  // non-text field or a null key.
  std::vector<TField*> fields;
  std::vector<Variant> values;
  std::vector<std::string> texts;
  TLocateOptions options = 0;

  // Resolves names and converts text keys once, so the scan in LocateRecord only reads fields per
  // row. A mismatch between names and values is raised here, before the cursor has been moved.
  KeyMatch(const TDataSet& dataset, std::string_view key_fields, const Variant& key_values,
           TLocateOptions locate_options)
      : fields(dataset.GetFieldList(key_fields)), options(locate_options) {
    // One key field takes a bare value or the first element of an array: 5 and [5] search for the
    // same thing. An empty array gives a default Variant.
    if (fields.size() == 1) {
      values.push_back(key_values.IsArray()
                           ? (key_values.ArrayCount() > 0 ? key_values[0] : Variant())
                           : key_values);
    } else {
      // Too few values raise an error, surplus ones are ignored: two fields with three values use
      // the first two.
      if (!key_values.IsArray() || key_values.ArrayCount() < fields.size()) {
        DatabaseErrorFmt("Key values do not match the key fields '%s'", {key_fields},
                         dataset.Name());
      }
      for (std::size_t i = 0; i < fields.size(); ++i) values.push_back(key_values[i]);
    }
    texts.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (IsTextType(fields[i]->DataType()) && !values[i].IsNull()) {
        texts[i] = values[i].AsString();
        if (options & loCaseInsensitive) texts[i] = AnsiUpperCase(texts[i]);
      }
    }
  }

  // Reads the fields through the dataset's current state. LocateRecord must therefore have set
  // dsFilter and pointed filter_buffer_ at the row under test.
  bool Matches() const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const TField& field = *fields[i];
      bool field_null = field.IsNull();
      // Null is a value to search for here: a null key matches a null field and nothing else,
      // unlike the SQL rule that null equals nothing.
      if (values[i].IsNull()) {
        if (!field_null) return false;
        continue;
      }
      if (field_null) return false;
      if (IsTextType(field.DataType())) {
        std::string text = field.AsString();
        if (options & loCaseInsensitive) text = AnsiUpperCase(text);
        const std::string& key = texts[i];
        // A partial key is a prefix: "Smi" matches "Smith" but not "Sm". An empty key compares
        // zero characters and so matches any text that isn't null.
        if (options & loPartialKey) {
          if (text.compare(0, key.size(), key) != 0) return false;
        } else if (text != key) {
          return false;
        }
      } else if (!ValueEquals(field, values[i])) {
        return false;
      }
    }
    return true;
  }
};

// ---- Construction ----------------------------------------------------------------------------

namespace {

// One atomic counter serves every dataset in the process, so two field lists don't share a stamp,
// even across datasets or threads. Counting starts at 1.
std::uint64_t NewFieldsStamp() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

TDataSet::TDataSet() : fields_stamp_(NewFieldsStamp()), field_defs_(this) { fields_.owner_ = this; }

TDataSet::~TDataSet() {
  // The overrides are gone by now: a descendant closes in its own destructor (Destroying).
  assert(state_ == dsInactive && "a dataset descendant must call Destroying() in its destructor");
  destroying_ = true;
  // Sources aren't owned. Each is unlinked before UpdateState runs, so it finds no dataset and
  // doesn't reach into this half-destroyed one.
  while (!data_sources_.empty()) {
    TDataSource* source = data_sources_.back();
    data_sources_.pop_back();
    source->dataset_ = nullptr;
    source->UpdateState();
  }
}

// The flag must be set before Close: it keeps BeforeClose and AfterClose from firing during
// destruction. Calling this on a closed dataset does nothing more than set the flag.
void TDataSet::Destroying() {
  destroying_ = true;
  if (Active()) Close();
}

// An unset event is skipped. An exception from the handler passes to the caller, which is how a
// "Before" handler stops the operation it announces.
void TDataSet::Fire(const TDataSetNotifyEvent& event) {
  if (!event) return;
  TDataSetNotifyEvent handler = event;  // the handler may replace itself
  handler(*this);
}

// ---- Opening and closing ---------------------------------------------------------------------

void TDataSet::Open() {
  if (Active()) return;
  Fire(BeforeOpen);
  try {
    OpenCursor(false);
  } catch (...) {
    // The open may have failed halfway. CloseCursor copes with that: it accepts an empty buffer
    // list and a null temp_buffer_.
    state_ = dsInactive;
    try {
      CloseCursor();
    } catch (...) {
      // The open's own failure is the one to report.
    }
    throw;
  }
  // The window was filled inside OpenCursor, so a source that reacts to this state change can
  // already read rows.
  SetState(dsBrowse);
  Fire(AfterOpen);
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::Close() {
  if (!Active()) return;
  if (!destroying_) Fire(BeforeClose);
  // The state goes inactive before the buffers are freed. OtherStateBuffer then returns null, so a
  // listener that reads a field during the event doesn't touch memory about to go.
  SetState(dsInactive);
  CloseCursor();
  if (!destroying_) Fire(AfterClose);
}

// With info_query set, just the field definitions are read: no window is built and the state stays
// as it was.
void TDataSet::OpenCursor(bool info_query) {
  if (info_query) {
    InternalInitFieldDefs();
  } else {
    DoInternalOpen();
  }
}

void TDataSet::DoInternalOpen() {
  // Must be noted before InternalOpen, which may fill the field list itself.
  default_fields_ = FieldCount() == 0;
  InternalOpen();
  // UpdateBufferCount does nothing until this is set, so a link that asks for more rows during
  // InternalOpen can't start reading from a half-open cursor.
  internal_open_complete_ = true;
  temp_buffer_ = AllocRecordBuffer();
  ClearBuffers();
  UpdateBufferCount();
  // Reading the first row went through ActivateBuffers, which cleared bof_. The active row is the
  // first one, so the flag is set again.
  bof_ = true;
}

// Undoes a full open, a failed one and a definitions-only one alike. BLOBs and record buffers are
// released before InternalClose, while the descendant still has its cursor.
void TDataSet::CloseCursor() {
  block_read_size_ = 0;
  internal_open_complete_ = false;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufferList(0);
  buffer_count_ = 0;
  if (temp_buffer_ != nullptr) FreeRecordBuffer(temp_buffer_);
  temp_buffer_ = nullptr;
  // These two only borrow a buffer owned elsewhere, so they are reset, not freed.
  calc_buffer_ = nullptr;
  filter_buffer_ = nullptr;
  InternalClose();
  calc_fields_size_ = 0;
  has_calc_fields_ = false;
}

void TDataSet::InitFieldDefs() {
  // An open cursor can describe its own columns. Otherwise one is opened for the definitions alone
  // and closed again on success and failure; state_ doesn't change, so no open or close events
  // fire.
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

// ---- Fields ----------------------------------------------------------------------------------

TField& TDataSet::CreateField(TFieldType type, std::string_view name, int size, TFieldKind kind) {
  // Creating fields is for a closed dataset only, since BindFields lays out numbers and offsets
  // for the list as it stands.
  CheckInactive();
  if (FindField(name) != nullptr) DatabaseErrorFmt(kSDuplicateFieldName, {name}, name_);
  spare_fields_.clear();  // persistent fields from now on
  spares_stamped_ = false;
  std::unique_ptr<TField> field = CreateFieldOfType(type, size, name);
  field->field_kind_ = kind;
  field->dataset_ = this;
  // fields_ holds bare pointers for lookup and order, while owned_fields_ owns the objects. Moving
  // the owner doesn't move the field, so the pointer stays good.
  fields_.list_.push_back(field.get());
  owned_fields_.push_back(std::move(field));
  FieldsChanged();
  return *fields_.list_.back();
}

void TDataSet::CreateFields() {
  FieldsChanged();
  // A dataset opened again (a prepared query run anew) mostly has the same definitions: the
  // fields of the last opening that fit them are taken back, as fresh as new ones.
  const std::size_t defs = static_cast<std::size_t>(field_defs_.Count());
  const std::size_t listed = fields_.list_.size();
  if (listed == 0 && owned_fields_.empty() && spare_fields_.size() == defs) {
    // Usually every one fits, in order: the list of the last opening is taken back whole.
    // Definitions unchanged since the spares were made of them need no comparing with the
    // fields whose name, type and size were left alone since.
    const bool same_defs =
        spares_stamped_ && !field_defs_.WritableOut() && field_defs_.Stamp() == spares_stamp_;
    bool internal_calc = false;
    fields_.list_.reserve(defs);
    std::size_t fitting = 0;
    for (const TFieldDef& def : field_defs_) {
      TField& field = *spare_fields_[fitting];
      if (same_defs && !field.reshaped_) {
        field.ResetAsNew();
      } else if (!ReuseFieldOfType(field, def.DataType, def.Size, def.Name)) {
        break;
      }
      field.required_ = def.Required;
      field.field_no_ = def.FieldNo;
      field.field_kind_ = def.InternalCalcField ? fkInternalCalc : fkData;
      internal_calc = internal_calc || def.InternalCalcField;
      field.dataset_ = this;
      fields_.list_.push_back(&field);
      ++fitting;
    }
    if (fitting == defs) {
      // Swapping the owners leaves the field objects where they are, so the pointers just put in
      // the list remain valid. owned_fields_ was empty, which leaves no spares behind.
      owned_fields_.swap(spare_fields_);
      fields_follow_defs_ = true;
      follow_defs_internal_calc_ = internal_calc;
      StampFields();
      return;
    }
    // Those taken so far are as new already: the walk below takes them again.
    fields_.list_.clear();
  }
  // A spare that doesn't fit stays the candidate for the following definitions. Spares A, B, C
  // against definitions A, N, B, C reuse all three and create N; spares A, X, B against A, B reuse
  // A alone, because X blocks the way.
  std::size_t next_spare = 0;
  const std::size_t spares = spare_fields_.size();
  bool internal_calc = false;
  owned_fields_.reserve(owned_fields_.size() + defs);
  fields_.list_.reserve(listed + defs);
  for (const TFieldDef& def : field_defs_) {
    if (next_spare < spares &&
        ReuseFieldOfType(*spare_fields_[next_spare], def.DataType, def.Size, def.Name)) {
      owned_fields_.push_back(std::move(spare_fields_[next_spare++]));
    } else {
      try {
        owned_fields_.push_back(CreateFieldOfType(def.DataType, def.Size, def.Name));
      } catch (const EDatabaseError&) {
        continue;  // a column kind no control can show (ADT, reference, ...)
      }
    }
    TField* field = owned_fields_.back().get();
    field->required_ = def.Required;
    field->field_no_ = def.FieldNo;
    field->field_kind_ = def.InternalCalcField ? fkInternalCalc : fkData;
    internal_calc = internal_calc || def.InternalCalcField;
    field->dataset_ = this;
    fields_.list_.push_back(field);
  }
  spare_fields_.clear();
  // True only if the list began empty and each definition gave a field, so that both share one
  // index. A single skipped column, say four fields for five definitions, makes BindFields match
  // by name.
  fields_follow_defs_ = listed == 0 && fields_.list_.size() == defs;
  follow_defs_internal_calc_ = internal_calc;
  if (fields_follow_defs_) {
    StampFields();
  } else {
    spares_stamped_ = false;
  }
}

// A new stamp lets anyone who kept the old one see that the field list has changed.
void TDataSet::FieldsChanged() { fields_stamp_ = NewFieldsStamp(); }

// Records which definitions the present fields were made from. CreateFields reads this after
// DestroyFields has turned those fields into spares.
void TDataSet::StampFields() {
  // Definitions handed out writable may change under the same stamp: those are never trusted.
  spares_stamped_ = !field_defs_.WritableOut();
  spares_stamp_ = field_defs_.Stamp();
}

// Ties the fields to the opened cursor: stored ones get the number of their definition, the others
// a place in the calculated area. With binding false it only resets the layout.
void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  has_calc_fields_ = false;
  // The by-position promise is used up here. It holds for the binding right after CreateFields;
  // later changes to the list must go through names again.
  const bool by_position = std::exchange(fields_follow_defs_, false);
  if (!binding) return;
  if (by_position && fields_.list_.size() == static_cast<std::size_t>(field_defs_.Count())) {
    // Each field was made of its definition just now, its number and kind set from it: no
    // name to look up (a prepared query's result is opened this way at every run).
    has_calc_fields_ = follow_defs_internal_calc_;
    return;
  }
  // Fields made from the definitions follow them in order: the definition after the last one
  // bound is tried first (names are unique, so it is the one a search would find).
  // Read only: a writable definition handed out would count as one that may have changed.
  const TFieldDefs& defs = field_defs_;
  int next_def = 0;
  for (TField* field : fields_.list_) {
    if (field->field_kind_ == fkData || field->field_kind_ == fkInternalCalc) {
      const TFieldDef* def = nullptr;
      if (next_def < defs.Count() &&
          db_internal::SameName(defs[next_def].Name, field->FieldName())) {
        def = &defs[next_def];
      } else {
        def = defs.Find(field->FieldName());
      }
      // Works for a definition from either branch: a match at index 3 makes index 4 the next
      // guess, so fields in definition order avoid a search even after a gap.
      if (def != nullptr) next_def = static_cast<int>(def - &defs[0]) + 1;
      if (def == nullptr) {
        // A data field without its column is an error. An internal calculated field may lack a
        // definition and then keeps the number it had.
        if (field->field_kind_ == fkData) {
          DatabaseErrorFmt(kSFieldNotFound, {field->FieldName()}, name_);
        }
      } else {
        field->field_no_ = def->FieldNo;
      }
      if (field->field_kind_ == fkInternalCalc) has_calc_fields_ = true;
    } else {
      field->field_no_ = -1;
      field->offset_ = calc_fields_size_;
      // Each slot is one presence byte plus the data. A 4-byte field gets offset 0, an 8-byte
      // field after it offset 5, and the area is then 14 bytes long.
      calc_fields_size_ += field->DataSize() + 1;
      has_calc_fields_ = true;
    }
  }
}

void TDataSet::DestroyFields() {
  fields_.list_.clear();
  FieldsChanged();
  // Kept for the next opening, out of reach: no list shows them and none belongs to a dataset.
  spare_fields_.clear();
  spare_fields_.swap(owned_fields_);
  for (const std::unique_ptr<TField>& field : spare_fields_) field->dataset_ = nullptr;
}

// Splits on semicolons and skips blank names, so "A; B;" gives two fields. After a trailing
// semicolon start equals the length, one more round finds an empty name, and the loop ends.
std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
  std::vector<TField*> list;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string name = Trim(names.substr(start, end - start));
    if (!name.empty()) list.push_back(&FieldByName(name));
    start = end + 1;
  }
  return list;
}

// One name gives a bare value, several give an array. KeyMatch takes both forms, so the result can
// serve directly as a Lookup key.
Variant TDataSet::FieldValues(std::string_view names) const {
  std::vector<TField*> list = GetFieldList(names);
  if (list.size() == 1) return list[0]->AsVariant();
  std::vector<Variant> values;
  values.reserve(list.size());
  for (TField* field : list) values.push_back(field->AsVariant());
  return Variant::FromArray(std::move(values));
}

// With several names, a field beyond the end of the array is assigned a default Variant: three
// fields and two values set the third to that. Surplus values are ignored.
void TDataSet::SetFieldValues(std::string_view names, const Variant& values) {
  std::vector<TField*> list = GetFieldList(names);
  if (list.size() == 1) {
    list[0]->SetAsVariant(values);
    return;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i]->SetAsVariant(i < values.ArrayCount() ? values[i] : Variant());
  }
}

// The slot's first byte tells whether a value is present, and false means null. Passing no buffer
// asks just that question.
bool TDataSet::ReadCalcField(const std::uint8_t* area, const TField* field, void* buffer) {
  const std::uint8_t* slot = area + field->Offset();
  if (slot[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field->DataSize()));
  return true;
}

// A null buffer stores null. The data bytes are zeroed as well, so the old value doesn't linger in
// the record.
void TDataSet::WriteCalcField(std::uint8_t* area, const TField* field, const void* buffer) {
  std::uint8_t* slot = area + field->Offset();
  slot[0] = buffer != nullptr ? 1 : 0;
  if (buffer != nullptr) {
    std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field->DataSize()));
  } else {
    std::memset(slot + 1, 0, static_cast<std::size_t>(field->DataSize()));
  }
}

// ---- State -----------------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState state) {
  // Setting the same state again changes nothing, so modified_ survives. A real change clears it,
  // and each edit begins unmodified.
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Switches without an event and without touching modified_. The caller must hand the returned
// state to RestoreState on every way out, including exceptions.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  TDataSetState old = state_;
  state_ = state;
  return old;
}

void TDataSet::RestoreState(TDataSetState state) { state_ = state; }

// Picks the record that field access works on. The calculation and filter buffers mean something
// only while their state is set, hence TempStateScope sets both together. Null means there is no
// record to read.
TRecordBuffer TDataSet::OtherStateBuffer() const {
  switch (state_) {
    case dsBrowse:
    case dsBlockRead:
      return IsEmpty() || buffers_.empty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return buffers_.empty() ? nullptr : ActiveBuffer();
    case dsCalcFields:
    case dsInternalCalc:
      return calc_buffer_;
    case dsFilter:
      return filter_buffer_;
    default:
      return nullptr;
  }
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(kSDataSetClosed, name_);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(kSDataSetOpen, name_);
}

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(kSDataSetReadOnly, name_);
}

void TDataSet::CheckFieldWrite(TField* field) const {
  if (!IsWriteState(state_)) DatabaseError(kSNotEditing, name_);
  // A positive number marks a stored column. Handlers running in dsCalcFields may fill calculated
  // fields, which BindFields numbers -1, but not the record's own data.
  if (field->FieldNo() > 0 && state_ == dsCalcFields) DatabaseError(kSNotEditing, name_);
  // Read-only protects stored data, so it doesn't apply where the assignment just builds a search
  // key or filter value.
  if (field->FieldKind() == fkData && field->ReadOnly() && state_ != dsSetKey &&
      state_ != dsFilter) {
    DatabaseErrorFmt(kSFieldReadOnly, {field->DisplayName()});
  }
}

void TDataSet::DisableControls() {
  // Calls nest. The outermost one remembers the state, to be compared when the last EnableControls
  // comes.
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ != 0) return;
  // One or two events stand in for all those held back. If the dataset was closed and reopened
  // meanwhile, the state compares equal and no deUpdateState goes out, but DataEvent has set
  // enable_event_ to deLayoutChange, so the controls still learn of it.
  if (disable_state_ != state_) DataEvent(deUpdateState, 0);
  if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_, 0);
}

// Works in a fixed order: the dataset's own bookkeeping, then the sources, then the field's change
// notice. Sources hear nothing while controls are disabled or rows are read in blocks.
void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
  TField* changed = nullptr;
  switch (event) {
    case deFieldChange:
      changed = reinterpret_cast<TField*>(info);
      if (changed->FieldKind() == fkData || changed->FieldKind() == fkInternalCalc) {
        modified_ = true;
      }
      // Just stored fields trigger a recalculation. If calculated ones did too, an assignment
      // inside OnCalcFields would start the calculation again without end.
      if (state_ != dsSetKey && auto_calc_fields_ && has_calc_fields_ &&
          changed->FieldKind() == fkData && !buffers_.empty()) {
        GetCalcFields(ActiveBuffer());
      }
      break;
    case dePropertyChange:
      field_defs_.SetUpdated(false);
      break;
    default:
      break;
  }
  if (!ControlsDisabled() && state_ != dsBlockRead) {
    // Most datasets read in code have no source to tell (every move sends events).
    if (!data_sources_.empty()) {
      std::vector<TDataSource*> sources = data_sources_;  // a handler may unlink a source
      for (TDataSource* source : sources) source->DataEvent(event, info);
    }
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    enable_event_ = deLayoutChange;
  }
  // Runs last, so the field's change handler sees recalculated values. It isn't held back by
  // DisableControls.
  if (changed != nullptr) changed->Change();
}

// ---- Buffer window ---------------------------------------------------------------------------

void TDataSet::ClearBuffers() {
  // Empties the window but keeps the buffers allocated. Both end flags set at once is how an empty
  // dataset looks.
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

// Declares the row in buffers_[0] to be the whole window. The caller must have put a record there.
void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

// Moves pointers, not record contents; the rows between shift by one place. From a b c d, moving 0
// to 3 gives b c d a, and moving 3 to 0 gives d a b c.
void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  auto first = buffers_.begin();
  if (from + 1 == to || to + 1 == from) {
    // Neighbours (a window of one row scrolled) only change places.
    std::iter_swap(first + from, first + to);
  } else if (from < to) {
    std::rotate(first + from, first + from + 1, first + to + 1);
  } else {
    std::rotate(first + to, first + from, first + from + 1);
  }
}

void TDataSet::SetBufferList(int count) {
  auto wanted = static_cast<std::size_t>(count);
  while (buffers_.size() > wanted) {
    TRecordBuffer buffer = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(buffer);
  }
  // Reserving first means push_back can't fail for lack of memory and lose a buffer just
  // allocated.
  buffers_.reserve(wanted);
  while (buffers_.size() < wanted) buffers_.push_back(AllocRecordBuffer());
}

// first_record_ is a window index, so when rows change place in the window each active link must
// move along to go on showing the same ones.
void TDataSet::AdjustFirstRecords(int delta) {
  if (delta == 0) return;
  for (TDataSource* source : data_sources_) {
    for (TDataLink* link : source->links_) {
      if (link->active_) link->first_record_ += delta;
    }
  }
}

void TDataSet::SetBufferCount(int count) {
  if (buffer_count_ == count) return;
  if (buffer_count_ > count && record_count_ > 0) {
    // Keep the rows the links show: drop from the front only what no link needs.
    int delta = active_record_;
    for (TDataSource* source : data_sources_) {
      for (TDataLink* link : source->links_) {
        if (link->active_ && link->first_record_ < delta) delta = link->first_record_;
      }
    }
    // Going from 10 buffers to 4 with 10 rows, active row 6 and a link starting at 5 gives delta
    // 5: the active row becomes 1, the link starts at 0 and 4 rows stay. A cursor on row 9 would
    // land on 4, outside the window, and becomes unknown.
    std::rotate(buffers_.begin(), buffers_.begin() + delta, buffers_.end());
    active_record_ -= delta;
    record_count_ = std::min(record_count_ - delta, count);
    if (current_record_ >= 0) {
      current_record_ -= delta;
      if (current_record_ < 0 || current_record_ >= record_count_) current_record_ = -1;
    }
    AdjustFirstRecords(-delta);
  }
  // The extra buffer is the landing place for the next read: GetRecord fills it before the window
  // is shifted, so a failed read spoils no visible row.
  SetBufferList(count + 1);
  buffer_count_ = count;
  if (!destroying_ && count > 0) {
    // New places are filled with following rows first, then with earlier ones if the data ends.
    // Rows added in front push the others down, so the links move by that number.
    GetNextRecords();
    if (record_count_ < buffer_count_) AdjustFirstRecords(GetPriorRecords());
  }
}

// Sizes the window for the link that shows the most rows, with one as the minimum for a dataset
// without links.
void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen() || !internal_open_complete_) return;
  int wanted = 1;
  for (TDataSource* source : data_sources_) {
    for (TDataLink* link : source->links_) wanted = std::max(wanted, link->buffer_count_);
  }
  SetBufferCount(wanted);
}

// Brings the descendant's cursor to the row at a window index. Rows added to an empty dataset or
// at the end have no position of their own; their flag sends the cursor to the matching edge
// instead.
void TDataSet::SetCurrentRecord(int index) {
  if (current_record_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<std::size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    // Insert gives a new row the bookmark of the row it pushed down. With the cursor on that
    // bookmark, the row to read next is the current one, and gmNext would skip it.
    if (state_ == dsInsert && current_record_ == active_record_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
      mode = gmCurrent;
    }
  }
  bool ok = GetRecord(buffers_[static_cast<std::size_t>(record_count_)], mode, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else if (record_count_ < buffer_count_) {
      ++record_count_;
    } else {
      // The window is full, so the top row drops into the spare place: a b c with d just read
      // becomes b c d with a as the spare. active_record_ isn't changed here; the caller accounts
      // for the shift.
      MoveBuffer(0, record_count_);
    }
    current_record_ = record_count_ - 1;
  } else {
    // A failed read may leave the cursor beyond the rows, so the known position is dropped and the
    // next SetCurrentRecord places it anew.
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  bool ok = GetRecord(buffers_[static_cast<std::size_t>(record_count_)], gmPrior, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      // The new row goes from the spare place to the top. If the window still has room, the active
      // row moves down by one and its index follows; if it is full, the bottom row becomes the
      // spare and the index is left to the caller.
      MoveBuffer(record_count_, 0);
      if (record_count_ < buffer_count_) {
        ++record_count_;
        ++active_record_;
      }
    }
    current_record_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int read = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++read;
  return read;
}

int TDataSet::GetPriorRecords() {
  int read = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++read;
  return read;
}

// ---- Navigation ------------------------------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    // The old window is already gone, so the controls must be told even though the read failed.
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // ActivateBuffers cleared the flag when the first row arrived. An empty result keeps both flags
  // from ClearBuffers.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    // Reads backwards from the end, each row going in front of the last. The active index rises
    // with it: after three rows it is 2, still the last row.
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Next() {
  if (block_read_size_ > 0) {
    BlockReadNext();
  } else {
    MoveBy(1);
  }
}

void TDataSet::Prior() { MoveBy(-1); }

void TDataSet::BlockReadNext() { MoveBy(1); }

// Returns the signed number of rows really moved, which is smaller than asked if an end is
// reached. The end flag is set by a read that finds no further row, not by standing on the last
// one.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    // Counts how far the window slid, for the controls' scroll event. With a full window of 3 and
    // the active row at index 2, MoveBy(2) over existing rows gives scrolled -2 and moved 2, and
    // the index stays 2.
    int scrolled = 0;
    try {
      while (distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          // Must be worked out before the read, which itself raises record_count_ while there is
          // room.
          int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (!GetNextRecord()) {
            eof_ = true;
            break;
          }
          scrolled -= shift;
          active_record_ = record_count_ - 1;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          scrolled += shift;
          active_record_ = 0;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      DataEvent(deDataSetScroll, scrolled);
      throw;
    }
    DataEvent(deDataSetScroll, scrolled);
    DoAfterScroll();
  }
  return moved;
}

int TDataSet::RecordCount() { return GetRecordCount(); }

int TDataSet::RecNo() { return GetRecNo(); }

void TDataSet::SetRecNo(int /*value*/) {}

void TDataSet::Resync(TResyncMode mode) {
  // Rebuilds the window around the row the descendant's cursor stands on, so callers position the
  // cursor first. The spare buffer takes the read, and the old window stays intact until a row has
  // been found.
  TRecordBuffer spare = buffers_[static_cast<std::size_t>(record_count_)];
  if (mode & rmExact) {
    CursorPosChanged();
    // After a deletion the current row may be gone. Without rmExact the next row takes its place,
    // then the previous one, and if none exists the window is emptied; with rmExact a missing row
    // is an error.
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(kSRecordNotFound, name_);
  } else if (GetRecord(spare, gmCurrent, false) != grOK &&
             GetRecord(spare, gmNext, false) != grOK && GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of rows wanted above the active one: half the window for rmCenter, 4 of 9, or else
  // as many as before, so the row keeps its place on screen.
  int before = (mode & rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    // If too few rows follow, the rest of the window is filled with earlier ones.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
  Fire(BeforeRefresh);
  CheckBrowseMode();
  // Puts the cursor on the active row, so that Resync finds the same row again and not the one
  // last read into the window.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  Fire(AfterRefresh);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Controls hand over pending input here, which may set modified_, so the flag is tested
      // afterwards. An edit without changes is cancelled, not posted.
      UpdateRecord();
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

// ---- Editing ---------------------------------------------------------------------------------

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& on_error) {
  // Repeats until the operation succeeds or the error is given up. A handler that sets an action
  // other than daFail or daAbort asks for another try; without a handler the first error is passed
  // on. The cursor is placed again for each try, since the failed one may have moved it.
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& error) {
      TDataAction action = daFail;
      if (on_error) {
        TDataSetErrorEvent handler = on_error;
        handler(*this, error, action);
      }
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // With no row to edit, editing starts a new one.
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  // Runs before the state changes, so if the descendant refuses the edit the dataset is still
  // browsing.
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit);
}

// Everything that can refuse the insert comes first, before the window is touched.
void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // The half-made row is removed again: the cursor returns to its place and the window is
    // rebuilt in browse state.
    try {
      UpdateCursorPos();
      FreeFieldBuffers();
      SetState(dsBrowse);
      Resync(0);
    } catch (...) {
      // The handler's failure is the one to report.
    }
    throw;
  }
  // Values set by OnNewRecord don't count as changes. CheckBrowseMode therefore drops a new row
  // that nobody has filled in.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken while the active row is still in place; the next step puts the new row there.
  TBookmark current = GetBookmark();
  // The spare buffer becomes the active row and the rows from there on shift down: a b c with
  // spare s and active index 1 becomes a s b c. In a full window c is now the spare.
  MoveBuffer(record_count_, active_record_);
  // The window moved under the cursor's buffer index; the next read re-positions.
  CursorPosChanged();
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (record_count_ == 0) {
    SetBookmarkFlag(buffer, bfBOF);
  } else if (!current.empty()) {
    // The new row remembers the row it was put before, so a cancelled insert can bring the cursor
    // back there.
    SetBookmarkData(buffer, current.data());
  }
  if (record_count_ < buffer_count_) ++record_count_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  // The flag makes the first prior read start from InternalLast, so GetPriorRecords fills the
  // window with the last rows above the new one. eof_ stays set from ClearBuffers.
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

// The base checks required fields and stores nothing. Read-only fields are exempt, since the user
// couldn't fill them.
void TDataSet::InternalPost() {
  for (TField* field : fields_.list_) {
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData &&
        field->IsNull()) {
      TField* focus = field;
      // Passes the address of a local, which is valid during this call only.
      DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(&focus));
      DatabaseErrorFmt(kSFieldRequired, {field->DisplayName()}, name_);
    }
  }
}

// Asks the controls to write their pending input into the fields. In a state that takes no
// assignments it raises an error.
void TDataSet::UpdateRecord() {
  if (!IsWriteState(state_)) DatabaseError(kSNotEditing, name_);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post() {
  UpdateRecord();
  // Other write states, such as dsSetKey, have nothing to store; flushing the controls was all
  // they needed.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforePost);
  // A failed post leaves the state and the user's input as they were, so the row can be corrected
  // and posted again. The BLOBs are closed and the state changed only after success.
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeCancel);
  // Read now because SetState changes it below. Cancelling an insert makes another row active and
  // so counts as a scroll; cancelling an edit doesn't.
  bool scroll_events = state_ == dsInsert;
  if (scroll_events) DoBeforeScroll();
  // Must run while the new row is in the window: its bookmark or flag leads the cursor back to
  // where the insert began.
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterCancel);
  if (scroll_events) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A row being inserted isn't stored yet, so deleting it means dropping it.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(kSDataSetEmpty, name_);
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // The deleted row can't be read any more, so the next one becomes active, or the previous one if
  // the last row was deleted.
  Resync(0);
  Fire(AfterDelete);
  DoAfterScroll();
}

// Assigns values by field position. A null entry is skipped and leaves what OnNewRecord set, and
// values beyond the last field are ignored.
void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  Append();
  try {
    for (std::size_t i = 0; i < values.size() && i < fields_.list_.size(); ++i) {
      if (!values[i].IsNull()) fields_.list_[i]->SetAsVariant(values[i]);
    }
    Post();
  } catch (...) {
    // Once Post has left dsInsert, for instance if AfterPost throws, the row is stored and there
    // is nothing to cancel.
    if (state_ == dsInsert) Cancel();
    throw;
  }
}

void TDataSet::FreeFieldBuffers() {
  // A BLOB written during the edit stays open in the record until the edit ends.
  for (TField* field : fields_.list_) {
    if (!field->IsBlob()) continue;
    auto* blob = dynamic_cast<TBlobField*>(field);
    if (blob == nullptr || !blob->Modified()) continue;
    // Cleared along with the close, so a second call doesn't close the same BLOB again.
    blob->SetModified(false);
    CloseBlob(field);
  }
}

// ---- Bookmarks -------------------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() {
  // A row still being inserted isn't flagged bfCurrent, so it can't be bookmarked.
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

// Returns an empty bookmark if there is no stored row to mark. GotoBookmark ignores an empty one,
// so saving and restoring a position also works on an empty dataset.
TBookmark TDataSet::GetBookmark() {
  if (!BookmarkAvailable()) return TBookmark();
  TBookmark bookmark(static_cast<std::size_t>(bookmark_size_));
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  // rmExact raises an error if the marked row no longer exists, instead of landing on a neighbour.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& /*bookmark*/) { return false; }

// Empty bookmarks sort after the others. Two that aren't empty compare as 0 here whatever they
// hold, so this result doesn't show that they mark the same row.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  return 0;
}

// ---- Calculated fields and filters -----------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (!has_calc_fields_) return;
  // OnCalcFields handlers read and write fields through calc_buffer_ in this state. The scope
  // restores the previous pair, which matters when a field change during an edit triggers the
  // calculation.
  TempStateScope scope(state_, dsCalcFields, calc_buffer_, buffer);
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calc_buffer_ = buffer;
  if (state_ != dsInternalCalc) {
    // Clearing first means that a field the handler leaves alone is null and doesn't show the
    // previous row's value. Lookup fields are filled before OnCalcFields, so the handler can use
    // them.
    ClearCalcFields(buffer);
    for (TField* field : fields_.list_) {
      if (field->FieldKind() == fkLookup) CalcLookupValue(field);
    }
  }
  Fire(OnCalcFields);
}

void TDataSet::CalcLookupValue(TField* field) {
  TDataSet* source = field->LookupDataSet;
  if (source == nullptr || !source->Active() || field->KeyFields.empty()) return;
  Variant key = FieldValues(field->KeyFields);
  // Searches the other dataset without moving its active row, though LocateRecord ends a pending
  // edit there through CheckBrowseMode. Without a match the field gets a default Variant.
  field->SetAsVariant(source->Lookup(field->LookupKeyFields, key, field->LookupResultField));
}

bool TDataSet::DoFilterRecord(TRecordBuffer buffer) {
  if (!on_filter_record_) return true;
  TFilterRecordEvent handler = on_filter_record_;
  TempStateScope scope(state_, dsFilter, filter_buffer_, buffer);
  bool accept = true;
  try {
    handler(*this, accept);
  } catch (const std::exception& error) {
    // The error is handed on and the scan continues. accept keeps what the handler had set, so a
    // row whose handler threw at once is accepted.
    InternalHandleException(error);
  }
  return accept;
}

void TDataSet::InternalHandleException(const std::exception& error) { HandleDataException(error); }

void TDataSet::SetFilterText(const std::string& text) {
  // A pending edit is finished under the old filter before the new one takes effect. If filtering
  // is on, First reads the window again; otherwise the text is merely remembered.
  if (Active()) CheckBrowseMode();
  filter_text_ = text;
  if (Active() && filtered_) First();
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  if (Active()) CheckBrowseMode();
  filter_options_ = options;
  if (Active() && filtered_) First();
}

void TDataSet::SetFiltered(bool value) {
  if (!Active()) {
    filtered_ = value;
    return;
  }
  CheckBrowseMode();
  // Even an unchanged value leads back to the first row while the dataset is open.
  filtered_ = value;
  First();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (Active()) CheckBrowseMode();
  on_filter_record_ = std::move(handler);
  if (Active() && filtered_) First();
}

bool TDataSet::LocateRecord(std::string_view key_fields, const Variant& key_values,
                            TLocateOptions options) {
  CheckBrowseMode();
  KeyMatch key(*this, key_fields, key_values, options);
  // The scan moves the descendant's cursor away from the window, so the known position is dropped.
  // Rows go to temp_buffer_, and the window itself stays unchanged whether or not a match is
  // found.
  CursorPosChanged();
  TRecordBuffer buffer = temp_buffer_;
  InternalFirst();
  while (GetRecord(buffer, gmNext, true) == grOK) {
    // The scope ends with each round, so GetRecord runs in the dataset's real state and dsFilter
    // covers only the comparison.
    TempStateScope scope(state_, dsFilter, filter_buffer_, buffer);
    if (key.Matches()) return true;
  }
  return false;
}

bool TDataSet::Locate(std::string_view key_fields, const Variant& key_values,
                      TLocateOptions options) {
  DoBeforeScroll();
  bool found = LocateRecord(key_fields, key_values, options);
  if (found) {
    // The cursor stands on the match, and the window is rebuilt with that row in the middle.
    // Without a match the active row stays, and AfterScroll doesn't fire although BeforeScroll
    // did.
    Resync(rmExact | rmCenter);
    DoAfterScroll();
  }
  return found;
}

Variant TDataSet::Lookup(std::string_view key_fields, const Variant& key_values,
                         std::string_view result_fields) {
  if (!LocateRecord(key_fields, key_values, 0)) return Variant();
  // The result is read from temp_buffer_, so the active row and the window don't change. The scope
  // must last until FieldValues has built its result.
  TempStateScope scope(state_, dsCalcFields, calc_buffer_, temp_buffer_);
  if (has_calc_fields_) CalculateFields(temp_buffer_);
  return FieldValues(result_fields);
}

// ---- BLOBs, block reads, state values, links -------------------------------------------------

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* /*field*/, TBlobStreamMode /*mode*/) {
  return nullptr;
}

// Returns the number of bytes read, or 0 if there is no such field or stream. The buffer grows but
// doesn't shrink: with 4096 bytes given and a BLOB of 100 it keeps its size, so callers must go by
// the return value.
std::int64_t TDataSet::GetBlobFieldData(int field_no, std::vector<std::uint8_t>& buffer) {
  TField* field = FieldByNumber(field_no);
  if (field == nullptr) return 0;
  std::unique_ptr<TStream> stream = CreateBlobStream(field, bmRead);
  if (!stream) return 0;
  std::int64_t size = stream->Size();
  if (static_cast<std::int64_t>(buffer.size()) < size)
    buffer.resize(static_cast<std::size_t>(size));
  std::int64_t read = 0;
  // A stream may deliver less than asked per call. The loop goes on until all is read or a call
  // brings nothing.
  while (read < size) {
    std::int64_t n = stream->Read(buffer.data() + read, size - read);
    if (n <= 0) break;
    read += n;
  }
  return read;
}

void TDataSet::SetBlockReadSize(int value) {
  if (value > 0) {
    CheckActive();
    SetState(dsBlockRead);
    block_read_size_ = value;
  } else if (state_ == dsBlockRead) {
    // Cleared before the state event, so a listener that calls Next already gets ordinary moves.
    block_read_size_ = value;
    SetState(dsBrowse);
    // The controls missed every move made while reading in blocks.
    DataEvent(deDataSetChange, 0);
  } else {
    block_read_size_ = value;
  }
}

// values needs room for count entries; values[i] receives the pointer, size and presence of
// fields[i].
void TDataSet::FieldsInPlace(TField* const* fields, std::size_t count, TValueInPlace* values) {
  for (std::size_t i = 0; i < count; ++i) {
    TValueInPlace& value = values[i];
    value.bytes = FieldInPlace(fields[i], value.size, value.present);
  }
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  // Only fields with a column can hold a different value per state; calculated and lookup fields
  // give a default Variant.
  if (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc) return Variant();
  TDataSetState saved = SetTempState(state);
  try {
    Variant value = field->AsVariant();
    RestoreState(saved);
    return value;
  } catch (...) {
    RestoreState(saved);
    throw;
  }
}

// Assigns as if the dataset were in the given state, and CheckFieldWrite judges by that state. The
// real one is restored on success and failure.
void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  TDataSetState saved = SetTempState(state);
  try {
    field->SetAsVariant(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// Follows the chain from a source to its dataset and on to that dataset's own source. If it
// arrives here, linking this dataset to that source would close a circle.
bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  // Bounded: an existing cycle (which the setters refuse) must not hang the check.
  for (int depth = 0; source != nullptr && depth < 1000; ++depth) {
    const TDataSet* dataset = source->DataSet();
    if (dataset == nullptr) return false;
    if (dataset == this) return true;
    source = dataset->DataSource();
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* source) {
  // The source must be in the list first, because its links count in the new window size.
  data_sources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  auto it = std::find(data_sources_.begin(), data_sources_.end(), source);
  if (it != data_sources_.end()) data_sources_.erase(it);
  // During destruction the window isn't resized, which could read rows again. A source that isn't
  // in the list is ignored.
  if (!destroying_) UpdateBufferCount();
}

}  // namespace dorvik
