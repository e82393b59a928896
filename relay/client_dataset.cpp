/*
 * Holds the rows a server sent as an editable dataset. A reply becomes `rows_`, which owns the
 * rows in the order of their ids; `view_` points at the ones not deleted, in sort order, and
 * `pos_` is the place in it from which GetRecord looks for the next row the filter lets through
 * and fills a record buffer. Fields read and write that buffer, and posting carries it back to its
 * row. The change is then sent at once, or kept with the row's status, original values and
 * sequence until it is applied, cancelled or merged. Fetched rows share one compact block and are
 * unpacked when written to.
 */
#include "relay/client_dataset.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"
#include "platform/db/db_format_internal.h"
#include "platform/os/files.h"
#include "platform/os/os_error.h"
#include "platform/rtl/str_utils.h"
#include "relay/briefcase_format.h"
#include "relay/client_socket.h"
#include "relay/engine_filter.h"
#include "relay/sql_generator.h"
#include "relay/wire_format.h"

namespace dorvik {

namespace dbi = db_internal;

namespace {

// A static inside a function exists from its first use, so a dataset or a setter that runs while
// other statics are still being made finds a working factory.
TRelayFilterEvaluatorFactory& FilterFactory() {
  static TRelayFilterEvaluatorFactory factory = CreateEngineFilterEvaluator;
  return factory;
}

// Counts the factory's replacements: a filter prepared by an earlier factory is not used again.
std::uint64_t& FilterFactoryGeneration() {
  static std::uint64_t generation = 0;
  return generation;
}

// Filters a dataset keeps prepared for the texts it was given last.
constexpr std::size_t kKeptFilters = 8;

bool IsMemoType(TFieldType type) { return type == ftMemo || type == ftFmtMemo; }

// The kinds VariantToNative stores as text. GetFieldData copies these straight from a compact row,
// so the list must agree with the text cases there.
bool IsTextKind(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

// A text field's native form: cut to the field's size, never inside a character.
void TextToNative(const TField& field, std::string_view text, void* out) {
  std::string_view cut = Utf8CutToBytes(text, static_cast<std::size_t>(field.Size()));
  // Clearing Size() + 1 bytes supplies both the padding and the closing zero, so `out` must have
  // that much room. With Size() 5, "abcd" followed by a two-byte letter is cut to 4 bytes and 2
  // zeros follow.
  std::memset(out, 0, static_cast<std::size_t>(field.Size()) + 1);
  std::memcpy(out, cut.data(), cut.size());
}

// The field's native form of a value held in the field's own kind (see field.h).
void VariantToNative(const TField& field, const Variant& v, void* out) {
  // Copies as many bytes as its argument's type has, so the casts below fix the width of the
  // native form. memcpy also spares `out` from having to be aligned.
  auto put = [out](auto native) { std::memcpy(out, &native, sizeof(native)); };
  switch (field.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      TextToNative(field, v.AsString(), out);
      return;
    case ftSmallint:
      put(static_cast<std::int16_t>(v.AsLargeInt()));
      return;
    case ftWord:
      put(static_cast<std::uint16_t>(v.AsLargeInt()));
      return;
    case ftInteger:
    case ftAutoInc:
      put(static_cast<std::int32_t>(v.AsLargeInt()));
      return;
    case ftLargeint:
      put(v.AsLargeInt());
      return;
    case ftBoolean:
      // Stored as a 16-bit word. NativeToVariant takes anything but 0 as true.
      put(static_cast<std::int16_t>(v.AsBoolean() ? 1 : 0));
      return;
    case ftFloat:
    case ftCurrency:
      put(v.AsFloat());
      return;
    case ftBCD:
      put(v.AsCurrency().Raw());
      return;
    case ftDate:
      put(dbi::DateToDayNumber(v.AsDateTime()));
      return;
    case ftTime:
      put(dbi::TimeToMSecs(v.AsDateTime()));
      return;
    case ftDateTime:
      put(dbi::DateTimeToStampMSecs(v.AsDateTime()));
      return;
    case ftBytes:
    case ftVarBytes: {
      std::vector<std::uint8_t> data = v.AsBytes();
      // Data longer than the field is cut to Size(). Three bytes in an ftVarBytes field of size 8
      // become the length word 3, the three bytes, then zeros; ftBytes has no length word, so the
      // same value reads back as eight bytes.
      std::size_t n = std::min(data.size(), static_cast<std::size_t>(field.Size()));
      std::memset(out, 0, static_cast<std::size_t>(field.DataSize()));
      auto* p = static_cast<std::uint8_t*>(out);
      if (field.DataType() == ftVarBytes) {
        auto length = static_cast<std::uint16_t>(n);
        std::memcpy(p, &length, 2);
        p += 2;
      }
      if (n > 0) std::memcpy(p, data.data(), n);
      return;
    }
    // Other kinds leave `out` as it was. BLOBs do not come this way from GetFieldData, which
    // answers for them before it converts.
    default:
      return;
  }
}

// The reverse of VariantToNative: both must use the same width for a kind, or a value written
// through a field would come back changed. A kind without a case reads as NULL.
Variant NativeToVariant(const TField& field, const void* in) {
  // The pointer argument only carries the type to read; it is null at each call and not followed.
  auto get = [in]<typename T>(T*) {
    T value;
    std::memcpy(&value, in, sizeof(T));
    return value;
  };
  switch (field.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid: {
      const char* text = static_cast<const char*>(in);
      // The search for the closing zero stops at Size(), so a text that fills the field does not
      // run on into the bytes behind it.
      std::string s(text, strnlen(text, static_cast<std::size_t>(field.Size())));
      // Trailing blanks of a fixed-length text are dropped: "AB  " reads as "AB", and a text of
      // blanks alone becomes an empty text, not NULL.
      if (field.DataType() == ftFixedChar) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
      }
      return Variant(std::move(s));
    }
    case ftSmallint:
      return Variant(get(static_cast<std::int16_t*>(nullptr)));
    case ftWord:
      return Variant(get(static_cast<std::uint16_t*>(nullptr)));
    case ftInteger:
    case ftAutoInc:
      return Variant(get(static_cast<std::int32_t*>(nullptr)));
    case ftLargeint:
      return Variant(get(static_cast<std::int64_t*>(nullptr)));
    case ftBoolean:
      return Variant(get(static_cast<std::int16_t*>(nullptr)) != 0);
    case ftFloat:
    case ftCurrency:
      return Variant(get(static_cast<double*>(nullptr)));
    case ftBCD:
      return Variant(Currency::FromRaw(get(static_cast<std::int64_t*>(nullptr))));
    case ftDate:
      return Variant::FromDateTime(dbi::DayNumberToDate(get(static_cast<std::int32_t*>(nullptr))));
    case ftTime:
      return Variant::FromDateTime(dbi::MSecsToTime(get(static_cast<std::int32_t*>(nullptr))));
    case ftDateTime:
      return Variant::FromDateTime(dbi::StampMSecsToDateTime(get(static_cast<double*>(nullptr))));
    case ftBytes: {
      const auto* p = static_cast<const std::uint8_t*>(in);
      return Variant::FromBytes(std::vector<std::uint8_t>(p, p + field.Size()));
    }
    case ftVarBytes: {
      std::uint16_t length;
      std::memcpy(&length, in, 2);
      // A length word larger than the field is brought down to Size(), which keeps the copy below
      // inside the field's own bytes.
      length = static_cast<std::uint16_t>(std::min<int>(length, field.Size()));
      const auto* p = static_cast<const std::uint8_t*>(in) + 2;
      return Variant::FromBytes(std::vector<std::uint8_t>(p, p + length));
    }
    default:
      return Variant();
  }
}

// NULL reads as no bytes. Together with BlobValue, which stores no bytes as NULL, this makes an
// empty BLOB and a NULL one the same thing.
std::vector<std::uint8_t> BytesOf(const Variant& v) {
  if (v.IsNull()) return {};
  return v.AsBytes();
}

Variant BlobValue(TFieldType type, std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return Variant();
  if (IsMemoType(type)) return Variant(std::string(bytes.begin(), bytes.end()));
  return Variant::FromBytes(std::move(bytes));
}

// Booleans, numbers and dates compare by value (a date's text in the user's format, "dd/mm/yyyy",
// would put 01/10 before 20/04); everything else by its text.
bool ComparesByValue(const Variant& v) {
  return v.IsNumeric() || v.Type() == VarType::kBoolean || v.Type() == VarType::kDateTime;
}

// Puts booleans, dates and numbers on one scale, so values of different numeric kinds can be
// compared. Whole numbers beyond 2^53 may round to the same double and then count as equal.
double SortValue(const Variant& v) {
  if (v.Type() == VarType::kBoolean) return v.AsBoolean() ? 1 : 0;
  if (v.Type() == VarType::kDateTime) return v.AsDateTime();
  return v.AsFloat();
}

// NULL comes before any value and equals another NULL, so a descending sort puts it last. A number
// against a text is compared as text: 10 comes before "9", because "1" is less than "9".
int CompareValues(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  if (ComparesByValue(a) && ComparesByValue(b)) {
    double x = SortValue(a);
    double y = SortValue(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Texts, nearly every sort, are compared where the values hold them: a sort of many rows
  // makes n log n comparisons.
  const int c = a.IsString() && b.IsString() ? a.Text().compare(b.Text())
                                             : a.AsString().compare(b.AsString());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Answers with the first match, so where two columns share a name the later one is not found by
// it; -1 when there is none.
int FindColumn(const std::vector<TRelayFieldInfo>& columns, std::string_view name) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (SameRelayName(columns[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void SetRelayFilterEvaluatorFactory(TRelayFilterEvaluatorFactory factory) {
  FilterFactory() =
      factory ? std::move(factory) : TRelayFilterEvaluatorFactory(CreateEngineFilterEvaluator);
  // Kept filters carry the generation they were made under, so raising it makes PrepareFilter pass
  // them over. A dataset with a filter already in use goes on with it until it next prepares one.
  ++FilterFactoryGeneration();
}

// ---- Record buffers --------------------------------------------------------------------------

struct TRelayClientDataSet::Header {
  // Owned by the buffer: AllocRecordBuffer creates it and FreeRecordBuffer deletes it. It lives
  // outside the buffer's plain bytes because it holds vectors and a share of the row block.
  RowData* data;
  // Doubles as the bookmark. 0 means no row; in a record flagged bfInserted it names the row the
  // new one goes in front of.
  std::int32_t row_id;
  // The index in `view_` when the record was read, -1 for a record that is not in the view. Later
  // inserts, deletes and sorts do not correct it.
  std::int32_t view_pos;
  std::uint8_t flag;
};

namespace {
// The members' size rounded up to a multiple of 8, which is where the calculated fields begin.
// With 8-byte pointers it is (8 + 12 + 7) / 8 * 8 = 24, with 4-byte ones 16. A member added to
// Header must be added here too; AllocRecordBuffer checks at compile time that Header still fits.
constexpr std::size_t HeaderSize() { return (sizeof(void*) + 12 + 7) / 8 * 8; }
}  // namespace

// The buffer is an array of bytes in which AllocRecordBuffer built a Header; std::launder makes
// reaching that object through the bytes' pointer well defined.
TRelayClientDataSet::Header& TRelayClientDataSet::HeaderOf(TRecordBuffer buffer) const {
  return *std::launder(reinterpret_cast<Header*>(buffer));
}

TRelayClientDataSet::RowData& TRelayClientDataSet::DataOf(TRecordBuffer buffer) const {
  return *HeaderOf(buffer).data;
}

// ---- Row values ------------------------------------------------------------------------------

std::size_t TRelayClientDataSet::WidthOf(const RowData& data) {
  return data.Compact() ? data.block->Width() : data.values.size();
}

// The place of a value in the block, for compact rows only. Record buffers keep the offsets of
// their row, so this is a lookup for them; a stored row keeps none and is walked up to the column.
std::uint32_t TRelayClientDataSet::OffsetOf(const RowData& data, std::size_t column) {
  assert(data.Compact());
  return data.offsets.empty() ? data.block->Locate(data.index, column) : data.offsets[column];
}

// A list of marks shorter than the row counts the remaining columns as fetched.
bool TRelayClientDataSet::IsUnfetchedIn(const RowData& data, std::size_t column) {
  if (data.Compact()) return data.block->IsUnfetched(OffsetOf(data, column));
  return column < data.unfetched.size() && data.unfetched[column] != 0;
}

Variant TRelayClientDataSet::ValueIn(const RowData& data, std::size_t column) {
  if (data.Compact()) return data.block->Value(OffsetOf(data, column));
  return data.values[column];
}

// Returns copies, so the result outlives the row and its block. The row is const here: offsets it
// does not have are worked out into a local list instead of being stored in it.
std::vector<Variant> TRelayClientDataSet::ValuesOf(const RowData& data) {
  if (!data.Compact()) return data.values;
  std::vector<std::uint32_t> located;
  const std::vector<std::uint32_t>* offsets = &data.offsets;
  if (offsets->empty()) {
    data.block->Locate(data.index, located);
    offsets = &located;
  }
  std::vector<Variant> values(data.block->Width());
  for (std::size_t c = 0; c < values.size(); ++c) {
    const std::uint32_t at = (*offsets)[c];
    if (!data.block->IsNull(at)) values[c] = data.block->Value(at);
  }
  return values;
}

// Decodes the whole row so that it stands apart from the block, which other rows and buffers of
// the same reply share. This must come before any write to `values`. A value not fetched yet
// becomes NULL with its mark set, which keeps it apart from a true NULL.
void TRelayClientDataSet::Unpack(RowData& data) {
  if (!data.Compact()) return;
  const TRelayRowBlock& block = *data.block;
  if (data.offsets.empty()) block.Locate(data.index, data.offsets);
  const std::size_t width = block.Width();
  data.values.assign(width, Variant());
  data.unfetched.assign(width, 0);
  for (std::size_t c = 0; c < width; ++c) {
    const std::uint32_t at = data.offsets[c];
    if (block.IsUnfetched(at)) {
      data.unfetched[c] = 1;
    } else if (!block.IsNull(at)) {
      data.values[c] = block.Value(at);
    }
  }
  // Let go only after the loop: `block` refers into it, and this row may hold the last share.
  data.block.reset();
  data.index = 0;
  data.offsets.clear();
}

// Besides unpacking, gives a short row NULLs up to the number of columns, so a field's number can
// index `values` directly when SetFieldData or a BLOB stream writes.
void TRelayClientDataSet::Editable(RowData& data) const {
  Unpack(data);
  if (data.values.size() < columns_.size()) {
    data.values.resize(columns_.size());
    data.unfetched.resize(columns_.size(), 0);
  }
}

// Copies a record between a stored row and a buffer. A compact one is copied as a share of its
// block and an index, not as values. `locate` is true when the target is a buffer whose fields
// will be read; stored rows pass false and stay small.
void TRelayClientDataSet::Assign(RowData& to, const RowData& from, bool locate) {
  if (&to == &from) return;
  if (from.Compact()) {
    // Must be known before the next two lines overwrite the target. When a buffer is filled with
    // the row it already holds, its offsets are still right and the row is not walked again.
    const bool same_row = to.block == from.block && to.index == from.index;
    to.block = from.block;
    to.index = from.index;
    to.values.clear();
    to.unfetched.clear();
    if (!locate) {
      to.offsets.clear();
    } else if (!from.offsets.empty()) {
      to.offsets = from.offsets;
    } else if (!same_row || to.offsets.empty()) {
      to.block->Locate(to.index, to.offsets);
    }
    return;
  }
  to.block.reset();
  to.index = 0;
  to.offsets.clear();
  to.values = from.values;
  to.unfetched = from.unfetched;
}

// What the server is taken to hold for the row: the values kept at its first change, or its
// present ones when it keeps none.
std::vector<Variant> TRelayClientDataSet::OriginalValues(const Row& row) {
  return row.KeepsOriginal() ? row.original : ValuesOf(row.data);
}

TRelayClientDataSet::TRelayClientDataSet() = default;

TRelayClientDataSet::~TRelayClientDataSet() {
  // When the socket went first, SocketDestroyed has already cleared `socket_`, so a dead socket is
  // not called.
  if (socket_ != nullptr) socket_->RemoveBroadcastListener(&listener_);
  Destroying();
}

TRecordBuffer TRelayClientDataSet::AllocRecordBuffer() {
  static_assert(sizeof(Header) <= HeaderSize());
  // The bytes are zeroed, so calculated fields start out empty. They follow the header directly,
  // at buffer + HeaderSize().
  std::size_t size = HeaderSize() + static_cast<std::size_t>(CalcFieldsSize());
  auto* buffer = new std::uint8_t[size]();
  // Its values take room only once it holds an unpacked record (see Editable).
  auto* data = new RowData;
  new (buffer) Header{data, 0, -1, bfCurrent};
  return buffer;
}

// The row data goes first, while the header that points to it still exists. The caller's pointer
// is cleared, so a second call does nothing.
void TRelayClientDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (buffer == nullptr) return;
  delete HeaderOf(buffer).data;
  delete[] buffer;
  buffer = nullptr;
}

// Makes the buffer a blank record: unpacked, all values NULL and marked as fetched, so reading a
// BLOB of a new record asks the server for nothing. The bookmark flag is left as it is.
void TRelayClientDataSet::InternalInitRecord(TRecordBuffer buffer) {
  Header& h = HeaderOf(buffer);
  h.data->block.reset();
  h.data->index = 0;
  h.data->offsets.clear();
  h.data->values.assign(columns_.size(), Variant());
  h.data->unfetched.assign(columns_.size(), 0);
  h.row_id = 0;
  h.view_pos = -1;
}

void TRelayClientDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + HeaderSize(), 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// Passes `true` so that the buffer gets the row's offsets and its fields can be read by lookup.
// `view_pos` is not touched here; GetRecord sets it.
void TRelayClientDataSet::Fill(TRecordBuffer buffer, const Row& row) const {
  Header& h = HeaderOf(buffer);
  Assign(*h.data, row.data, true);
  h.row_id = row.id;
  h.flag = bfCurrent;
}

// Also finds a row that is deleted but not yet applied, since it stays in `rows_` after leaving
// `view_`. Null for an id that is gone.
TRelayClientDataSet::Row* TRelayClientDataSet::FindRow(std::int32_t id) const {
  // Rows are kept in the order of their ids: they are numbered as they are added.
  auto it = std::lower_bound(
      rows_.begin(), rows_.end(), id,
      [](const std::unique_ptr<Row>& row, std::int32_t key) { return row->id < key; });
  return it != rows_.end() && (*it)->id == id ? it->get() : nullptr;
}

int TRelayClientDataSet::ViewIndex(std::int32_t id) const {
  // Walking the rows (a filter scan, Next) asks for the row at or beside the current one: found
  // there, a large dataset is not searched from its start for every step.
  const int size = static_cast<int>(view_.size());
  // `pos_` may stand outside the view, so both ends are clamped: with 5 rows and `pos_` 5 (after
  // the last) index 4 is tried, with `pos_` -1 index 0, and in an empty view nothing.
  for (int near = std::max(pos_ - 1, 0); near <= std::min(pos_ + 1, size - 1); ++near) {
    if (view_[static_cast<std::size_t>(near)]->id == id) return near;
  }
  for (std::size_t i = 0; i < view_.size(); ++i) {
    if (view_[i]->id == id) return static_cast<int>(i);
  }
  return -1;
}

// ---- Source ----------------------------------------------------------------------------------

void TRelayClientDataSet::SetSocket(TRelayClientSocket* socket) {
  if (socket == socket_) return;
  // The open rows came from the old socket, so the dataset closes while that one is still
  // assigned.
  if (Active()) Close();
  if (socket_ != nullptr) socket_->RemoveBroadcastListener(&listener_);
  socket_ = socket;
  if (socket_ != nullptr) socket_->AddBroadcastListener(&listener_);
}

// ---- Provider broadcasts ---------------------------------------------------------------------

void TRelayClientDataSet::Listener::ProviderBroadcast(const std::string& table) {
  owner_.HearBroadcast(table);
}

void TRelayClientDataSet::Listener::SocketDestroyed(TRelayClientSocket& socket) {
  // Only the pointer is dropped. The rows stay open and readable; the next request to the server
  // ends in CheckedSocket's error.
  if (owner_.socket_ == &socket) owner_.socket_ = nullptr;
}

// Ignored for a dataset that is closed, in memory, or on another table; a table named in
// UpdateTable goes before the server's. While the user edits or has changes pending, a refresh
// would lose them, so the broadcast is held if CacheBroadcasts is set and dropped otherwise.
void TRelayClientDataSet::HearBroadcast(const std::string& table) {
  if (!ProviderBroadcasts || !Active() || memory_) return;
  const std::string& mine = UpdateTable.empty() ? server_update_table_ : UpdateTable;
  if (mine.empty() || !SameRelayName(mine, table)) return;
  if (State() == dsBrowse && !UpdatesPending()) {
    broadcast_held_ = true;
    RefreshForBroadcast();
  } else if (CacheBroadcasts) {
    broadcast_held_ = true;
  }
}

// Called wherever an edit or pending changes may have just ended. It does nothing until a
// broadcast is held and both have ended, so it may be called too often without harm.
void TRelayClientDataSet::RefreshForBroadcast() {
  if (!broadcast_held_ || !Active() || State() != dsBrowse || UpdatesPending()) return;
  // Cleared before the refresh, so one that fails is not tried again at the next Post. Its error
  // goes to HandleDataException instead of out of the Post or Cancel that led here.
  broadcast_held_ = false;
  try {
    Refresh();
  } catch (const std::exception& error) {
    HandleDataException(error);
  }
}

void TRelayClientDataSet::Post() {
  // The base leaves the editing state first; RefreshForBroadcast refuses any state but dsBrowse.
  // If posting throws, the broadcast stays held.
  TDataSet::Post();
  RefreshForBroadcast();
}

void TRelayClientDataSet::Cancel() {
  TDataSet::Cancel();
  RefreshForBroadcast();
}

void TRelayClientDataSet::SetSQL(std::string_view text) {
  if (Active()) Close();
  SetSQLKeepingRows(text);
}

void TRelayClientDataSet::SetSQLKeepingRows(std::string_view text) {
  sql_ = std::string(text);
  // A dataset has one source at a time. Each setter clears the other two, because FetchRequest
  // takes the first it finds filled.
  provider_.clear();
  method_.clear();
  memory_ = false;
  TParams scanned;
  scanned.ParseSQL(sql_, true);
  TParams unique;
  // One parameter for each name: a text that uses :x twice and :y once gets x and y. The old list
  // is replaced only after its values were handed to the new one, so values set before survive a
  // change of the statement.
  for (int i = 0; i < scanned.Count(); ++i) {
    if (unique.FindParam(scanned[i].Name()) == nullptr) {
      unique.CreateParam(ftUnknown, scanned[i].Name(), ptInput);
    }
  }
  unique.AssignValues(params_);
  params_ = unique;
}

// Unlike SetSQLKeepingRows this leaves `params_` alone, as does SetServerMethod; FetchParams
// replaces them with the provider's own.
void TRelayClientDataSet::SetProviderName(std::string_view name) {
  if (Active()) Close();
  provider_ = Trim(name);
  sql_.clear();
  method_.clear();
  memory_ = false;
}

void TRelayClientDataSet::SetServerMethod(std::string_view name) {
  if (Active()) Close();
  method_ = Trim(name);
  sql_.clear();
  provider_.clear();
  memory_ = false;
}

std::int64_t TRelayClientDataSet::FetchAutoIncrement(const std::string& table,
                                                     const std::string& field) {
  return CheckedSocket().FetchAutoIncrement(table, field);
}

// Throws when there is no socket, so callers use the reference without a check of their own.
TRelayClientSocket& TRelayClientDataSet::CheckedSocket() const {
  if (socket_ == nullptr) DatabaseError("No client socket is assigned", Name());
  return *socket_;
}

TRelayRequest TRelayClientDataSet::FetchRequest() const {
  TRelayRequest request;
  request.params = params_;
  for (int i = 0; i < request.params.Count(); ++i) {
    // A parameter whose direction was not set goes out as input. The change is made in the
    // request's copy, not in `params_`.
    if (request.params[i].ParamType() == ptUnknown) request.params[i].SetParamType(ptInput);
  }
  if (FetchMemos) request.options |= soFetchMemos;
  // Without a table and keys a BLOB cannot be fetched later, so it travels with the rows.
  if (FetchBlobs || (provider_.empty() && (UpdateTable.empty() || PrimeFields.empty()))) {
    request.options |= soFetchBlobs;
  }
  // A server method goes before a provider, and a provider before SQL. The database name travels
  // with SQL text only.
  if (!method_.empty()) {
    request.kind = rmMethodCall;
    request.name = method_;
  } else if (!provider_.empty()) {
    request.kind = rmProviderFetch;
    request.name = provider_;
  } else {
    request.kind = rmSubmitSQL;
    request.name = sql_;
    request.database = DatabaseName;
  }
  return request;
}

// `view_` points into `rows_`, so both are emptied together. `next_id_` goes on counting: a
// bookmark taken before finds no row afterwards, rather than a wrong one.
void TRelayClientDataSet::DropStorage() {
  ++changes_;
  view_.clear();
  rows_.clear();
  pos_ = -1;
}

// Replaces columns and rows with the reply's, which it empties as it goes. Changes still pending
// in the old rows are lost, so InternalRefresh refuses to come here with any. The view is left
// empty; the caller rebuilds it.
void TRelayClientDataSet::LoadReply(TRelayReply& reply) {
  DropStorage();
  if (reply.shared_fields != nullptr) {
    // A statement run again can bring the very list it brought before, recognised by its pointer.
    // Then the columns are not copied: they are still in place after a refresh, and after a close
    // they are moved back from `closed_columns_`.
    if (reply.shared_fields != columns_list_) {
      columns_ = *reply.shared_fields;
      columns_list_ = reply.shared_fields;
    } else if (columns_.empty()) {
      columns_ = std::move(closed_columns_);
    }
    closed_columns_.clear();
  } else {
    SetColumns(std::move(reply.fields));
  }
  server_update_table_ = reply.update_table;
  server_prime_fields_ = reply.prime_fields;
  if (reply.row_block != nullptr) {
    const std::size_t count = reply.row_block->RowCount();
    rows_.reserve(count);
    // No value is decoded here: each row takes a share of the block and its own index. Ids are
    // given in rising order, which FindRow's search depends on.
    for (std::size_t i = 0; i < count; ++i) {
      auto row = std::make_unique<Row>();
      row->id = next_id_++;
      row->data.block = reply.row_block;
      row->data.index = static_cast<std::uint32_t>(i);
      rows_.push_back(std::move(row));
    }
  }
  for (TRelayRow& r : reply.rows) {
    auto row = std::make_unique<Row>();
    row->id = next_id_++;
    row->data.values = std::move(r.values);
    row->data.unfetched.assign(columns_.size(), 0);
    // The reply's marks may be fewer or more than the columns; missing ones count as fetched and
    // surplus ones are ignored.
    for (std::size_t i = 0; i < r.unfetched.size() && i < columns_.size(); ++i) {
      row->data.unfetched[i] = r.unfetched[i] ? 1 : 0;
    }
    rows_.push_back(std::move(row));
  }
  // Output parameters come back by name into `params_`, whatever their order, and one the dataset
  // does not have yet is added.
  for (int i = 0; i < reply.params.Count(); ++i) {
    const TParam& out = reply.params[i];
    TParam* mine = nullptr;
    for (int j = 0; j < params_.Count(); ++j) {
      if (SameRelayName(params_[j].Name(), out.Name())) mine = &params_[j];
    }
    if (mine == nullptr) mine = &params_.CreateParam(out.DataType(), out.Name(), out.ParamType());
    mine->SetValue(out.Value());
    mine->SetDataType(out.DataType());
  }
}

void TRelayClientDataSet::FetchParams() {
  if (provider_.empty()) DatabaseError("No provider is named", Name());
  TRelayRequest request;
  request.kind = rmProviderParams;
  request.name = provider_;
  TRelayReply reply = CheckedSocket().Request(request);
  TParams fresh = reply.params;
  // The list and kinds come from the server; values set here before are carried over into it.
  fresh.AssignValues(params_);
  params_ = fresh;
}

// ---- Opening ---------------------------------------------------------------------------------

void TRelayClientDataSet::InternalInitFieldDefs() {
  // Without columns from a server or a file, they are made from the definitions the program gave.
  // This is how CreateDataSet gets its columns.
  if (columns_.empty() && FieldDefs().Count() > 0) {
    std::vector<TRelayFieldInfo> columns;
    for (const TFieldDef& def : FieldDefs()) {
      columns.push_back({def.Name, def.DataType, def.Size, def.Required});
    }
    SetColumns(std::move(columns));
  }
  // A dataset opened again on the same columns keeps the definitions it has. They are read
  // through the const list: one handed out writable would no longer vouch for the fields made
  // of it, and each opening would compare every field again.
  const TFieldDefs& kept = FieldDefs();
  // Called after the last change to the definitions, so the stamp noted is the one they will have
  // at the next opening.
  auto remember = [this, &kept] {
    defs_list_ = columns_list_;
    defs_stamp_ = kept.Stamp();
  };
  // The quick way: same column list, and definitions untouched since they were noted for it.
  if (columns_list_ != nullptr && columns_list_ == defs_list_ && !kept.WritableOut() &&
      kept.Stamp() == defs_stamp_ && kept.Count() == static_cast<int>(columns_.size())) {
    FieldDefs().SetUpdated(true);
    return;
  }
  if (kept.Count() == static_cast<int>(columns_.size())) {
    bool same = true;
    for (std::size_t i = 0; same && i < columns_.size(); ++i) {
      const TFieldDef& def = kept[static_cast<int>(i)];
      const TRelayFieldInfo& c = columns_[i];
      // FieldNo has to be the column's place counted from 1, because field reads and writes use
      // FieldNo - 1 as the index into a row.
      same = def.Name == c.name && def.DataType == c.type && def.Size == c.size &&
             def.Required == c.required && def.FieldNo == static_cast<int>(i) + 1 &&
             def.Precision == 0 && !def.InternalCalcField;
    }
    if (same) {
      FieldDefs().SetUpdated(true);
      remember();
      return;
    }
  }
  // All at once: a wide reply's names are not searched for one by one (a name given twice
  // still becomes "<name>_1", ...).
  std::vector<TFieldDef> defs;
  defs.reserve(columns_.size());
  int number = 1;
  for (const TRelayFieldInfo& c : columns_) {
    TFieldDef& def = defs.emplace_back();
    def.Name = c.name;
    def.DataType = c.type;
    def.Size = c.size;
    def.Required = c.required;
    def.FieldNo = number++;
  }
  FieldDefs().Clear();
  FieldDefs().AddColumns(defs);
  FieldDefs().SetUpdated(true);
  remember();
}

// Takes columns that belong to this dataset alone. With no shared list to compare by, the
// shortcuts in InternalInitFieldDefs and MapFilterColumns are off until a reply brings one.
void TRelayClientDataSet::SetColumns(std::vector<TRelayFieldInfo> columns) {
  columns_ = std::move(columns);
  columns_list_.reset();
  closed_columns_.clear();
}

// A dataset in memory has its rows already and asks no server. The order below matters:
// definitions follow from the columns, fields from the definitions, and the view comes last, when
// sort names can be looked up. A dataset without a source but with definitions opens without rows.
void TRelayClientDataSet::InternalOpen() {
  if (!memory_) {
    if (sql_.empty() && provider_.empty() && method_.empty()) {
      if (FieldDefs().Count() == 0 && columns_.empty()) {
        DatabaseError("No SQL statement, provider or server method is defined", Name());
      }
    } else {
      TRelayReply reply = CheckedSocket().RequestRowBlock(FetchRequest());
      LoadReply(reply);
    }
  }
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // A bookmark is the row's 32-bit id.
  SetBookmarkSize(4);
  SetValuesInPlace(true);
  open_ = true;
  pos_ = -1;
  // The filter is prepared when the first row is tested, not here.
  evaluator_ready_ = false;
  RebuildView();
}

void TRelayClientDataSet::InternalClose() {
  SetValuesInPlace(false);
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
  // `evaluator_` only points into `prepared_filters_`, which are kept for the next opening.
  evaluator_ = nullptr;
  evaluator_ready_ = false;
  DropStorage();
  // A dataset in memory keeps its columns but loses its rows like any other. Columns of a shared
  // list are set aside, so that LoadReply can take them back without copying.
  if (!memory_) {
    if (columns_list_ != nullptr) closed_columns_ = std::move(columns_);
    columns_.clear();
  }
}

void TRelayClientDataSet::CreateDataSet() {
  if (Active()) Close();
  // Columns left from an earlier source would win over the definitions in InternalInitFieldDefs,
  // so they are emptied first.
  SetColumns({});
  DropStorage();
  memory_ = true;
  Open();
}

void TRelayClientDataSet::InternalRefresh() {
  if (memory_) return;
  if (UpdatesPending()) DatabaseError("Must apply updates before refreshing data", Name());
  TRelayReply reply = CheckedSocket().RequestRowBlock(FetchRequest());
  // Compared before LoadReply drops anything: when the number of columns differs, the old rows
  // stay as they were and the bound fields still fit them.
  const std::size_t width =
      reply.shared_fields != nullptr ? reply.shared_fields->size() : reply.fields.size();
  if (width != columns_.size()) DatabaseError("The server changed the dataset's fields", Name());
  LoadReply(reply);
  // The prepared filter is kept, but the reply may have brought new columns, so its indexes are
  // matched again. A filter not prepared yet is matched in PrepareFilter.
  if (evaluator_ready_) MapFilterColumns();
  RebuildView();
}

bool TRelayClientDataSet::GetCanModify() { return EditMode != emReadOnly; }

// ---- View, sorting, filtering ----------------------------------------------------------------

std::vector<TRelayClientDataSet::SortKey> TRelayClientDataSet::SortKeys() const {
  std::vector<SortKey> keys;
  for (const TRelaySortField& s : sort_) {
    int column = FindColumn(columns_, s.name);
    // An unknown name throws here; SortOnFields catches it and puts the former order back.
    if (column < 0) DatabaseErrorFmt(kSFieldNotFound, {s.name}, Name());
    keys.push_back({static_cast<std::size_t>(column), s.descending});
  }
  return keys;
}

// Builds the view anew from `rows_`. Deleted rows stay out of it but remain in `rows_` to be
// applied. `pos_` is not adjusted, so the caller has to place it afterwards.
void TRelayClientDataSet::RebuildView() {
  ++changes_;
  view_.clear();
  // Stays false when there is no sort or when SortKeys throws, so PlaceSorted does not rely on an
  // order that is not there.
  view_sorted_ = false;
  for (const auto& row : rows_) {
    if (row->status != usDeleted) view_.push_back(row.get());
  }
  if (sort_.empty()) return;
  const std::vector<SortKey> keys = SortKeys();
  // Each row's keys are read once, not at every comparison.
  const std::size_t width = keys.size();
  // One flat table: key k of row i is at i * width + k. With two keys, the second key of row 3 is
  // at 3 * 2 + 1 = 7.
  std::vector<Variant> key_values(view_.size() * width);
  for (std::size_t i = 0; i < view_.size(); ++i) {
    for (std::size_t k = 0; k < width; ++k) {
      key_values[i * width + k] = ValueIn(view_[i]->data, keys[k].column);
    }
  }
  // Indexes are sorted rather than rows, so the key table need not move along with them. Rows with
  // equal keys keep the order of their ids, in descending sorts as well.
  std::vector<std::size_t> order(view_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < width; ++k) {
      int c = CompareValues(key_values[a * width + k], key_values[b * width + k]);
      if (c != 0) return keys[k].descending ? c > 0 : c < 0;
    }
    return false;
  });
  std::vector<Row*> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(view_[i]);
  view_ = std::move(sorted);
  view_sorted_ = true;
}

// A row added last (the highest id) goes where a whole sort would put it: after every row whose
// keys are not greater, as the stable sort keeps rows of equal keys in the order they were
// added. Found by halving, not by sorting the view again for every posted row.
int TRelayClientDataSet::PlaceSorted(Row* added) {
  ++changes_;
  // The row must already be in `rows_`, where the rebuild picks it up, and not yet in `view_`,
  // where it is inserted below.
  if (!view_sorted_) {
    RebuildView();
    return ViewIndex(added->id);
  }
  const std::vector<SortKey> keys = SortKeys();
  std::vector<Variant> mine;
  mine.reserve(keys.size());
  for (const SortKey& key : keys) mine.push_back(ValueIn(added->data, key.column));
  auto before_other = [&](Row* other) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const int c = CompareValues(mine[k], ValueIn(other->data, keys[k].column));
      if (c != 0) return keys[k].descending ? c > 0 : c < 0;
    }
    return false;
  };
  // With keys 10, 20, 20, 30 a new 20 is not before the first three but is before 30, so it goes
  // in at index 3. Halving needs the view to be in sort order, which `view_sorted_` vouches for.
  auto at = std::partition_point(view_.begin(), view_.end(),
                                 [&](Row* other) { return !before_other(other); });
  at = view_.insert(at, added);
  return static_cast<int>(at - view_.begin());
}

// A sort name without a column counts as a match: at worst this costs a full sort, where the
// opposite answer could leave rows out of place.
bool TRelayClientDataSet::SortsBy(std::size_t column) const {
  return std::any_of(sort_.begin(), sort_.end(), [&](const TRelaySortField& s) {
    const int found = FindColumn(columns_, s.name);
    return found < 0 || static_cast<std::size_t>(found) == column;
  });
}

// Whether posting `edited` over `row` changes a value the view is sorted by.
bool TRelayClientDataSet::ChangesSortKeys(const RowData& row, const RowData& edited) const {
  if (sort_.empty()) return false;
  for (const TRelaySortField& s : sort_) {
    const int column = FindColumn(columns_, s.name);
    if (column < 0) return true;
    const auto c = static_cast<std::size_t>(column);
    if (CompareValues(ValueIn(row, c), ValueIn(edited, c)) != 0) return true;
  }
  return false;
}

void TRelayClientDataSet::SortOnFields(const std::vector<TRelaySortField>& fields) {
  if (Active()) CheckBrowseMode();
  // Kept for the way back: by the time RebuildView throws on an unknown name, the old view is gone
  // and must be built again in the former order. On a closed dataset the names are first looked up
  // when it opens.
  std::vector<TRelaySortField> previous = sort_;
  sort_ = fields;
  if (!Active()) return;
  try {
    RebuildView();
  } catch (...) {
    sort_ = std::move(previous);
    RebuildView();
    throw;
  }
  First();
}

void TRelayClientDataSet::SortOnFields(std::string_view names, bool descending) {
  std::vector<TRelaySortField> fields;
  for (std::string& name : SplitRelayNames(names)) fields.push_back({std::move(name), descending});
  SortOnFields(fields);
}

// A text is prepared once while the definitions stay: windows that switch between a few filters
// (a view's tabs, a filter set aside and put back, each opening) take the one made before.
void TRelayClientDataSet::PrepareFilter() {
  ++changes_;
  evaluator_ = nullptr;
  evaluator_ready_ = false;
  if (!Filtered() || Filter().empty()) {
    // Having no filter is a prepared state too: `evaluator_` stays null and PassesFilterText lets
    // the row through.
    evaluator_ready_ = true;
    return;
  }
  MapFilterColumns();
  // Prepared filters refer to fields by their index in the definitions, so none of them may
  // outlive a change there.
  if (!FiltersPreparedForTheseDefinitions()) prepared_filters_.clear();
  const std::uint64_t generation = FilterFactoryGeneration();
  auto kept = std::find_if(prepared_filters_.begin(), prepared_filters_.end(),
                           [&](const PreparedFilter& f) {
                             return f.text == Filter() && f.options == FilterOptions() &&
                                    f.generation == generation && f.name == Name();
                           });
  if (kept != prepared_filters_.end()) {
    // The list runs from the last used to the longest unused: taking the third of A, B, C makes it
    // C, A, B.
    std::rotate(prepared_filters_.begin(), kept, kept + 1);
  } else {
    std::unique_ptr<TRelayFilterEvaluator> evaluator = FilterFactory()();
    // If the text cannot be prepared this throws before anything is stored. `evaluator_ready_` is
    // still false, so the next row tested tries again.
    evaluator->Prepare(Filter(), *this, (FilterOptions() & foCaseInsensitive) != 0);
    // With eight kept already, the one unused for longest makes room.
    if (prepared_filters_.size() >= kKeptFilters) prepared_filters_.pop_back();
    prepared_filters_.insert(prepared_filters_.begin(),
                             {Filter(), FilterOptions(), generation, Name(), std::move(evaluator)});
  }
  evaluator_ = prepared_filters_.front().evaluator.get();
  evaluator_ready_ = true;
}

// Whether the definitions are those the kept filters were prepared for (then noted as such).
// Unchanged since the last look by their stamp, or else by name, kind and size.
bool TRelayClientDataSet::FiltersPreparedForTheseDefinitions() {
  const TFieldDefs& defs = FieldDefs();
  if (!defs.WritableOut() && defs.Stamp() == prepared_filters_stamp_) return true;
  bool same = prepared_filters_defs_.size() == static_cast<std::size_t>(defs.Count());
  for (int i = 0; same && i < defs.Count(); ++i) {
    const TFieldDef& def = defs[i];
    const TRelayFieldInfo& kept = prepared_filters_defs_[static_cast<std::size_t>(i)];
    same = def.Name == kept.name && def.DataType == kept.type && def.Size == kept.size;
  }
  if (!same) {
    prepared_filters_defs_.clear();
    for (const TFieldDef& def : defs) {
      prepared_filters_defs_.push_back({def.Name, def.DataType, def.Size});
    }
  }
  prepared_filters_stamp_ = defs.Stamp();
  return same;
}

// Fields are matched to columns once per column list and definitions, not for every value read
// nor at every opening: a dataset opened again on the same statement gets the reply's same
// list and keeps its definitions, and with them the match.
void TRelayClientDataSet::MapFilterColumns() {
  const TFieldDefs& defs = FieldDefs();
  if (columns_list_ != nullptr && columns_list_ == filter_map_list_ && !defs.WritableOut() &&
      defs.Stamp() == filter_map_stamp_ &&
      filter_columns_.size() == static_cast<std::size_t>(defs.Count())) {
    return;
  }
  filter_columns_.clear();
  filter_columns_.reserve(static_cast<std::size_t>(defs.Count()));
  // Entry i is the column of definition i, or -1. A missing column is no error here; it becomes
  // one when a filter reads that field.
  for (const TFieldDef& def : defs) filter_columns_.push_back(FindColumn(columns_, def.Name));
  filter_map_list_ = columns_list_;
  filter_map_stamp_ = defs.Stamp();
}

void TRelayClientDataSet::SetFilterText(const std::string& text) {
  // Cleared before the base is called, so any row it tests with the new setting goes through
  // PrepareFilter first. SetFiltered and SetFilterOptions do the same. It also stops
  // GetRecordCount from using the count made under the old filter.
  evaluator_ready_ = false;
  TDataSet::SetFilterText(text);
}

void TRelayClientDataSet::SetFiltered(bool value) {
  evaluator_ready_ = false;
  TDataSet::SetFiltered(value);
}

void TRelayClientDataSet::SetFilterOptions(TFilterOptions options) {
  evaluator_ready_ = false;
  TDataSet::SetFilterOptions(options);
}

// The filter text is judged on the row where it is kept: a scan over many rows copies only the
// ones that pass (and, for OnFilterRecord, the ones the text lets through).
bool TRelayClientDataSet::PassesFilterText(const RowData& data) {
  if (Filter().empty()) return true;
  if (!evaluator_ready_) PrepareFilter();
  if (!evaluator_) return true;
  // A filter that reads columns 2, 5 and 3 of a compact row walks to column 2, places the whole
  // row for column 5, and looks column 3 up.
  bool read_one = false;
  bool located = false;
  auto value = [this, &data, &read_one, &located](int index) -> const Variant& {
    assert(index >= 0 && index < static_cast<int>(filter_columns_.size()));
    const int column = filter_columns_[static_cast<std::size_t>(index)];
    if (column < 0) DatabaseErrorFmt(kSFieldNotFound, {FieldDefs()[index].Name}, Name());
    const auto c = static_cast<std::size_t>(column);
    if (!data.Compact()) return data.values[c];
    // A compact row is decoded only in the values the filter reads. Most filters read one
    // value a row: the row is walked up to it only; a second read has every value placed.
    if (filter_values_.size() < data.block->Width()) filter_values_.resize(data.block->Width());
    std::uint32_t at;
    if (!data.offsets.empty()) {
      at = data.offsets[c];
    } else if (!read_one) {
      at = data.block->Locate(data.index, c);
      read_one = true;
    } else {
      if (!located) data.block->Locate(data.index, filter_offsets_);
      located = true;
      at = filter_offsets_[c];
    }
    // Decoded into the dataset's own list, one entry per column, so the reference returned stays
    // good while the filter reads further values of the row. The list grows before the first of
    // these is handed out, not between them.
    filter_values_[c] = data.block->Value(at);
    return filter_values_[c];
  };
  return evaluator_->Accepts(value);
}

// Fills `buffer` with `row` when the row passes the filter; OnFilterRecord reads it there.
bool TRelayClientDataSet::FillIfPasses(TRecordBuffer buffer, const Row& row) {
  // The text is judged first because it needs no buffer; a row it refuses is not copied and
  // OnFilterRecord does not see it.
  if (Filtered() && !PassesFilterText(row.data)) return false;
  Fill(buffer, row);
  return !Filtered() || DoFilterRecord(buffer);
}

// As FillIfPasses, for a count: `scratch` is filled only when OnFilterRecord must read the row.
bool TRelayClientDataSet::Passes(const Row& row, TRecordBuffer scratch) {
  if (!Filtered()) return true;
  if (!PassesFilterText(row.data)) return false;
  if (!OnFilterRecord()) return true;
  return FillIfPasses(scratch, row);
}

// ---- Records ---------------------------------------------------------------------------------

TGetResult TRelayClientDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool /*do_check*/) {
  // `pos_` runs from -1, before the first row, to view_.size(), after the last. Both are proper
  // places to step from, but not to read at.
  const int n = static_cast<int>(view_.size());
  int p = pos_;
  switch (mode) {
    case gmCurrent:
      if (p < 0 || p >= n) return grError;
      if (!FillIfPasses(buffer, *view_[static_cast<std::size_t>(p)])) return grError;
      break;
    case gmNext:
      for (p = std::max(pos_ + 1, 0); p < n; ++p) {
        if (FillIfPasses(buffer, *view_[static_cast<std::size_t>(p)])) break;
      }
      // Running off the end parks `pos_` after the last row. With 3 rows, `pos_` 1 and row 2
      // filtered out, the answer is grEOF with `pos_` 3, and a gmPrior that follows tries row 2,
      // then row 1.
      pos_ = std::min(p, n);
      if (p >= n) return grEOF;
      break;
    case gmPrior:
      // The clamp matters after a bookmark that was not found, which leaves `pos_` one past the
      // end position.
      for (p = std::min(pos_, n) - 1; p >= 0; --p) {
        if (FillIfPasses(buffer, *view_[static_cast<std::size_t>(p)])) break;
      }
      pos_ = std::max(p, -1);
      if (p < 0) return grBOF;
      break;
  }
  // Set before the calculated fields are worked out, since a handler may ask for the record number
  // there and GetRecNo reads it from this header.
  HeaderOf(buffer).view_pos = p;
  GetCalcFields(buffer);
  return grOK;
}

int TRelayClientDataSet::GetRecordCount() {
  CheckActive();
  if (!Filtered()) return static_cast<int>(view_.size());
  // A grid asks for the count at every change it shows: the filter's count is kept until the
  // rows, their values or the filter change. A handler's verdict may change with anything.
  const bool keep = !OnFilterRecord();
  // Changing the filter clears `evaluator_ready_` but does not raise `changes_` until
  // PrepareFilter runs, so both are tested.
  if (keep && evaluator_ready_ && counted_changes_ == changes_) return counted_;
  TRecordBuffer scratch = AllocRecordBuffer();
  int count = 0;
  try {
    for (const Row* row : view_) {
      if (Passes(*row, scratch)) ++count;
    }
  } catch (...) {
    FreeRecordBuffer(scratch);
    throw;
  }
  FreeRecordBuffer(scratch);
  // Still false when no row needed the filter, as in an empty view. `changes_` is read after the
  // loop because preparing the filter in it raises the number.
  if (keep && evaluator_ready_) {
    counted_ = count;
    counted_changes_ = changes_;
  }
  return count;
}

// Numbers count from 1 among the rows the filter lets through; -1 means a record that is not in
// the view. At view index 4, with two of the four rows before it passing, the answer is 3. Under a
// filter the earlier rows are tested at each call.
int TRelayClientDataSet::GetRecNo() {
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (IsEmpty() && State() != dsCalcFields) return -1;
  int p = HeaderOf(buffer).view_pos;
  if (p < 0) return -1;
  if (!Filtered()) return p + 1;
  TRecordBuffer scratch = AllocRecordBuffer();
  int number = 0;
  try {
    for (int i = 0; i < p && i < static_cast<int>(view_.size()); ++i) {
      if (Passes(*view_[static_cast<std::size_t>(i)], scratch)) ++number;
    }
  } catch (...) {
    FreeRecordBuffer(scratch);
    throw;
  }
  FreeRecordBuffer(scratch);
  return number + 1;
}

void TRelayClientDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  if (view_.empty() || value == RecNo()) return;
  const int n = static_cast<int>(view_.size());
  int target = -1;
  if (!Filtered()) {
    // Out of range goes to the nearest end: of 10 rows, 0 gives the first and 99 the last.
    target = std::clamp(value, 1, n) - 1;
  } else {
    TRecordBuffer scratch = AllocRecordBuffer();
    try {
      int number = 0;
      // Stops at the row that passes as number `value`, or keeps the last one that passed when
      // there are fewer. With `value` below 1, or no row passing, `target` stays -1 and the
      // dataset does not move.
      for (int i = 0; i < n && number < value; ++i) {
        if (Passes(*view_[static_cast<std::size_t>(i)], scratch)) {
          ++number;
          target = i;
        }
      }
    } catch (...) {
      FreeRecordBuffer(scratch);
      throw;
    }
    FreeRecordBuffer(scratch);
    if (target < 0) return;
  }
  DoBeforeScroll();
  pos_ = target;
  Resync(rmCenter);
  DoAfterScroll();
}

// Before the first row, so that the next gmNext delivers row 0 or the first after it that passes
// the filter. InternalLast mirrors this for gmPrior.
void TRelayClientDataSet::InternalFirst() { pos_ = -1; }
void TRelayClientDataSet::InternalLast() { pos_ = static_cast<int>(view_.size()); }

void TRelayClientDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  std::int32_t id = 0;
  // A bookmark of another size leaves the id at 0, the value for no row, and ends up as not found.
  if (bookmark.size() == 4) std::memcpy(&id, bookmark.data(), 4);
  pos_ = ViewIndex(id);
  if (pos_ < 0) pos_ = static_cast<int>(view_.size()) + 1;  // gmCurrent refuses it
}

// Finds the record by its id, not by `view_pos`, which may be out of date once rows were inserted,
// deleted or sorted.
void TRelayClientDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  TBookmark bookmark(4);
  GetBookmarkData(buffer, bookmark.data());
  InternalGotoBookmark(bookmark);
}

TBookmarkFlag TRelayClientDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(HeaderOf(buffer).flag);
}
void TRelayClientDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  HeaderOf(buffer).flag = flag;
}
void TRelayClientDataSet::GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) {
  std::memcpy(data, &HeaderOf(buffer).row_id, 4);
}
void TRelayClientDataSet::SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) {
  std::memcpy(&HeaderOf(buffer).row_id, data, 4);
}

// A row counts while it is in the view, whether or not the filter lets it through; a deleted row
// does not.
bool TRelayClientDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() != 4) return false;
  std::int32_t id;
  std::memcpy(&id, bookmark.data(), 4);
  return ViewIndex(id) >= 0;
}

// Compares places in the view, not ids, so the answer follows the current sort. A row no longer in
// the view has place -1 and comes before the others; two such rows count as equal.
int TRelayClientDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.size() != 4 || b.size() != 4) return TDataSet::CompareBookmarks(a, b);
  std::int32_t ia, ib;
  std::memcpy(&ia, a.data(), 4);
  std::memcpy(&ib, b.data(), 4);
  int pa = ViewIndex(ia), pb = ViewIndex(ib);
  return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

// ---- Field data ------------------------------------------------------------------------------

TRecordBuffer TRelayClientDataSet::StateBuffer() const { return GetStateBuffer(); }

// Answers false for NULL. With `out` null it only tells whether there is a value.
bool TRelayClientDataSet::GetFieldData(TField* field, void* out) {
  const RowData* data = nullptr;
  const std::vector<Variant>* original = nullptr;
  // Old values come from the stored row, not from the buffer being edited: its kept originals if
  // it has them, otherwise its present values, which an edit not yet posted has not touched.
  if (State() == dsOldValue) {
    if (IsEmpty()) return false;
    Row* row = FindRow(HeaderOf(ActiveBuffer()).row_id);
    if (row == nullptr || field->FieldNo() <= 0) return false;
    data = &row->data;
    if (row->KeepsOriginal()) original = &row->original;
  } else {
    TRecordBuffer buffer = StateBuffer();
    if (buffer == nullptr) return false;
    if (field->FieldNo() <= 0) return ReadCalcField(buffer + HeaderSize(), field, out);
    data = &DataOf(buffer);
  }
  auto c = static_cast<std::size_t>(field->FieldNo() - 1);
  if (c >= WidthOf(*data)) return false;
  if (data->Compact() && original == nullptr) {
    // Read where the reply keeps it: no Variant for a NULL or a text.
    const TRelayRowBlock& block = *data->block;
    const std::uint32_t at = OffsetOf(*data, c);
    // A BLOB counts as present when its content was not fetched yet, so that reading it goes on to
    // GetBlobFieldData. The same holds for unpacked rows below.
    if (field->IsBlob()) return block.Tag(at) != relay_wire::kTagNull;
    if (block.IsNull(at)) return false;
    if (out == nullptr) return true;
    if (block.Tag(at) == relay_wire::kTagString && IsTextKind(field->DataType())) {
      TextToNative(*field, block.Text(at), out);
    } else {
      VariantToNative(*field, block.Value(at), out);
    }
    return true;
  }
  const Variant* value = nullptr;
  if (original != nullptr) {
    if (c >= original->size()) return false;
    value = &(*original)[c];
  } else {
    value = &data->values[c];
  }
  if (field->IsBlob()) return IsUnfetchedIn(*data, c) || !value->IsNull();
  if (value->IsNull()) return false;
  if (out != nullptr) VariantToNative(*field, *value, out);
  return true;
}

const char* TRelayClientDataSet::FieldInPlace(const TField* field, std::size_t& size,
                                              bool& present) {
  // An empty text needs an address too: a null result says that the value cannot be read in place.
  static constexpr char kNoText[1] = {0};
  if (State() == dsOldValue || field->FieldNo() <= 0 || !IsStringType(field->DataType())) {
    return nullptr;
  }
  TRecordBuffer buffer = StateBuffer();
  if (buffer == nullptr) return nullptr;
  const RowData& data = DataOf(buffer);
  auto c = static_cast<std::size_t>(field->FieldNo() - 1);
  if (c >= WidthOf(data)) return nullptr;
  if (data.Compact()) {
    const TRelayRowBlock& block = *data.block;
    const std::uint32_t at = OffsetOf(data, c);
    if (block.IsNull(at)) {
      present = false;
      size = 0;
      return kNoText;
    }
    if (block.Tag(at) != relay_wire::kTagString) return nullptr;
    std::string_view text = Utf8CutToBytes(block.Text(at), static_cast<std::size_t>(field->Size()));
    present = true;
    size = text.size();
    // The pointer leads into the row block itself, so nothing is copied and there need not be a
    // zero behind the text; `size` gives its end. It must not be kept once the buffer is filled
    // again or written to.
    return text.empty() ? kNoText : text.data();
  }
  const Variant& value = data.values[c];
  if (value.IsNull()) {
    present = false;
    size = 0;
    return kNoText;
  }
  if (!value.IsString()) return nullptr;
  // As GetFieldData stores it: cut to the field's size, never inside a character.
  std::string_view text = Utf8CutToBytes(value.Text(), static_cast<std::size_t>(field->Size()));
  present = true;
  size = text.size();
  return text.empty() ? kNoText : text.data();
}

void TRelayClientDataSet::SetFieldData(TField* field, const void* in) {
  CheckFieldWrite(field);
  TRecordBuffer buffer = StateBuffer();
  if (buffer == nullptr) DatabaseError(kSNotEditing, Name());
  // Runs before anything is stored, so a value that is refused leaves the record as it was.
  field->Validate(in);
  if (field->FieldNo() > 0) {
    RowData& data = DataOf(buffer);
    // The buffer may still share the reply's block; writing without this step would have no values
    // of its own to write to.
    Editable(data);
    auto c = static_cast<std::size_t>(field->FieldNo() - 1);
    data.values[c] = in != nullptr ? NativeToVariant(*field, in) : Variant();
    // A value written here counts as fetched, so reading it back does not bring the server's old
    // one over it.
    data.unfetched[c] = 0;
  } else {
    WriteCalcField(buffer + HeaderSize(), field, in);
  }
  // Calculating, filtering and working out new values also write through here, but they are not
  // edits by the user and announce no change.
  if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) {
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
  }
}

// ---- BLOBs -----------------------------------------------------------------------------------

void TRelayClientDataSet::FetchBlob(TRecordBuffer buffer, int column) {
  ++changes_;
  Header& h = HeaderOf(buffer);
  auto c = static_cast<std::size_t>(column);
  std::string table = UpdateTable.empty() ? server_update_table_ : UpdateTable;
  std::string prime = PrimeFields.empty() ? server_prime_fields_ : PrimeFields;
  const std::string& field_name = columns_[c].name;
  if (table.empty() || prime.empty()) {
    DatabaseErrorFmt("Cannot fetch the value of field '%s': no update table or prime fields",
                     {field_name}, Name());
  }
  std::vector<TField*> keys;
  for (const std::string& name : SplitRelayNames(prime)) keys.push_back(&FieldByName(name));
  // KeyWhere reads the keys through the dataset's fields, so for that moment the fields are
  // pointed at this buffer. State and buffer are put back on both ways out, before the request is
  // sent.
  TDataSetState saved = SetTempState(dsFilter);
  TRecordBuffer old = SetFilterBuffer(buffer);
  std::string where;
  try {
    where = CheckedSocket().SQLGenerator().KeyWhere(this, keys);
  } catch (...) {
    SetFilterBuffer(old);
    RestoreState(saved);
    throw;
  }
  SetFilterBuffer(old);
  RestoreState(saved);
  TRelayRequest request;
  request.kind = rmFetchBlob;
  request.database = DatabaseName;
  request.name = table;
  request.arg1 = field_name;
  request.arg2 = where;
  TRelayReply reply = CheckedSocket().Request(request);
  Variant value = BlobValue(columns_[c].type, std::move(reply.bytes));
  Editable(*h.data);
  h.data->values[c] = value;
  h.data->unfetched[c] = 0;
  // Given to the stored row too, so coming back to it asks no server. The kept originals get the
  // same value; without that, the change mask would take the BLOB for one the user changed.
  if (Row* row = FindRow(h.row_id); row != nullptr && IsUnfetchedIn(row->data, c)) {
    Unpack(row->data);
    row->data.values[c] = value;
    row->data.unfetched[c] = 0;
    if (c < row->original.size()) row->original[c] = value;
  }
}

// With no record, or for a calculated field, there is nothing to fetch, so the answer is true and
// FetchValue does nothing.
bool TRelayClientDataSet::IsFetched(const TField& field) const {
  TRecordBuffer buffer = StateBuffer();
  if (buffer == nullptr || field.FieldNo() <= 0) return true;
  auto c = static_cast<std::size_t>(field.FieldNo() - 1);
  const RowData& data = DataOf(buffer);
  return c >= WidthOf(data) || !IsUnfetchedIn(data, c);
}

void TRelayClientDataSet::FetchValue(const TField& field) {
  if (IsFetched(field)) return;
  FetchBlob(StateBuffer(), field.FieldNo() - 1);
}

std::int64_t TRelayClientDataSet::GetBlobFieldData(int field_no, std::vector<std::uint8_t>& out) {
  TRecordBuffer buffer = StateBuffer();
  if (buffer == nullptr || field_no <= 0) return 0;
  auto c = static_cast<std::size_t>(field_no - 1);
  RowData& data = DataOf(buffer);
  if (c >= WidthOf(data)) return 0;
  if (IsUnfetchedIn(data, c)) {
    // With fetching on demand switched off, a value not fetched reads as empty; IsFetched tells it
    // from a truly empty one.
    if (!FetchOnDemand) {
      out.clear();
      return 0;
    }
    FetchBlob(buffer, field_no - 1);
  }
  // FetchBlob unpacks and fills this same record, so `data` already shows the new value.
  out = BytesOf(ValueIn(data, c));
  return static_cast<std::int64_t>(out.size());
}

// A stream over a copy of the BLOB. Reads and writes touch `bytes_`; the destructor stores them in
// the record if anything was modified, so a change shows only when the stream is gone. The stream
// holds plain pointers to the dataset, field and buffer, and must be destroyed before any of them
// and before the buffer moves to another record.
class TRelayClientDataSet::BlobStream : public TStream {
 public:
  BlobStream(TRelayClientDataSet& dataset, TField* field, TRecordBuffer buffer,
             TBlobStreamMode mode)
      : dataset_(dataset), field_(field), buffer_(buffer) {
    // Opened for writing, the stream starts empty and counts as modified: closing it without a
    // write sets the field to NULL. The other modes begin with the present content, fetched if
    // need be.
    if (mode == bmWrite) {
      modified_ = true;
    } else {
      dataset_.GetBlobFieldData(field->FieldNo(), bytes_);
    }
  }
  ~BlobStream() override {
    if (!modified_) return;
    RowData& data = dataset_.DataOf(buffer_);
    dataset_.Editable(data);
    auto c = static_cast<std::size_t>(field_->FieldNo() - 1);
    data.values[c] = BlobValue(field_->DataType(), std::move(bytes_));
    data.unfetched[c] = 0;
    if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->SetModified(true);
    // An exception that leaves a destructor ends the program, so errors raised by change handlers
    // are dealt with here.
    try {
      dataset_.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field_));
    } catch (const std::exception& error) {
      HandleDataException(error);
    }
  }
  std::int64_t Read(void* buffer, std::int64_t count) override {
    // Negative when the position is past the end, which the next line turns into 0 bytes. At
    // position 8 of 10 bytes, a request for 5 gets 2.
    std::int64_t available = static_cast<std::int64_t>(bytes_.size()) - position_;
    std::int64_t n = std::max<std::int64_t>(0, std::min(count, available));
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (count <= 0) return 0;
    if (static_cast<std::int64_t>(bytes_.size()) < position_ + count) {
      // A write behind the end fills the gap with zeros: 2 bytes written at position 6 of a 4-byte
      // value give 8 bytes, with 4 and 5 zero.
      bytes_.resize(static_cast<std::size_t>(position_ + count));
    }
    std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ += count;
    modified_ = true;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    std::int64_t base =
        origin == soBeginning
            ? 0
            : (origin == soCurrent ? position_ : static_cast<std::int64_t>(bytes_.size()));
    // A place before the start becomes 0; a place after the end is allowed and does not grow the
    // value by itself.
    position_ = std::max<std::int64_t>(0, base + offset);
    return position_;
  }
  void Truncate() override {
    // Cuts at the position. When that is past the end the value keeps its size.
    bytes_.resize(static_cast<std::size_t>(
        std::min<std::int64_t>(position_, static_cast<std::int64_t>(bytes_.size()))));
    modified_ = true;
  }

 private:
  TRelayClientDataSet& dataset_;
  TField* field_;
  TRecordBuffer buffer_;
  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
  bool modified_ = false;
};

std::unique_ptr<TStream> TRelayClientDataSet::CreateBlobStream(TField* field,
                                                               TBlobStreamMode mode) {
  if (mode != bmRead) {
    if (field->ReadOnly()) DatabaseErrorFmt(kSFieldReadOnly, {field->DisplayName()});
    if (State() != dsEdit && State() != dsInsert) DatabaseError(kSNotEditing, Name());
  }
  TRecordBuffer buffer = StateBuffer();
  // For a calculated field or without a current record there is no stream, so callers must expect
  // null.
  if (buffer == nullptr || field->FieldNo() <= 0) return nullptr;
  return std::make_unique<BlobStream>(*this, field, buffer, mode);
}

// ---- Editing and cached updates --------------------------------------------------------------

std::vector<TRelaySQLGenerator::Column> TRelayClientDataSet::Columns() const {
  std::vector<TRelaySQLGenerator::Column> columns;
  for (const TRelayFieldInfo& c : columns_) columns.push_back({c.name, c.type});
  return columns;
}

void TRelayClientDataSet::SendChanges(const std::vector<Change>& changes) {
  if (changes.empty()) return;
  TRelayClientSocket& socket = CheckedSocket();
  TRelayReply reply = socket.Request(ChangesRequest(changes));
  // Thrown before any row is touched. Callers change a row's status only after this method has
  // returned.
  if (!reply.ok) throw ERelayError("[Relay] " + reply.text);
  TakeAutoIncrements(changes, reply.autoinc_values, 0);
}

// Turns changes into one request, either rows for a provider or SQL statements. There is one entry
// per change, in the given order, and TakeAutoIncrements counts on that to match the server's
// numbers with the rows.
TRelayRequest TRelayClientDataSet::ChangesRequest(const std::vector<Change>& changes) const {
  TRelayClientSocket& socket = CheckedSocket();
  TRelayRequest request;
  request.transaction = Name();
  int autoinc = -1;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].type == ftAutoInc) autoinc = static_cast<int>(i);
  }
  auto changed_mask = [](const Change& ch) {
    std::vector<bool> mask(ch.new_values.size(), false);
    // Old (1, "A") against new (1, "B") gives false, true. Columns without an old value count as
    // unchanged.
    for (std::size_t i = 0; i < mask.size() && i < ch.old_values.size(); ++i) {
      mask[i] = !(ch.old_values[i] == ch.new_values[i]);
    }
    return mask;
  };
  if (EditMode == emCachedProvider) {
    if (provider_.empty()) DatabaseError("No provider is named", Name());
    request.kind = rmProviderApply;
    request.name = provider_;
    request.fields = columns_;
    for (const Change& ch : changes) {
      TRelayChange change;
      change.kind = ch.kind;
      // An insert has no old values and a delete no new ones, so each carries only the side it
      // has.
      if (ch.kind != ukInsert) change.old_values = ch.old_values;
      if (ch.kind != ukDelete) change.new_values = ch.new_values;
      if (ch.kind == ukModify) change.changed = changed_mask(ch);
      request.changes.push_back(std::move(change));
    }
  } else {
    std::string table = UpdateTable.empty() ? server_update_table_ : UpdateTable;
    std::string prime_names = PrimeFields.empty() ? server_prime_fields_ : PrimeFields;
    if (table.empty()) DatabaseError("No update table is defined", Name());
    std::vector<TRelaySQLGenerator::Column> columns = Columns();
    std::vector<int> prime = TRelaySQLGenerator::ResolvePrime(columns, prime_names);
    const TRelaySQLGenerator& generator = socket.SQLGenerator();
    request.kind = rmApply;
    request.name = table;
    for (const Change& ch : changes) {
      TRelayStatement s;
      switch (ch.kind) {
        case ukInsert:
          s = generator.Insert(table, columns, ch.new_values);
          // Names table and field for the number the server will give the new row.
          if (autoinc >= 0) {
            s.autoinc_table = table;
            s.autoinc_field = columns_[static_cast<std::size_t>(autoinc)].name;
          }
          break;
        case ukDelete:
          s = generator.Delete(table, columns, ch.old_values, prime);
          break;
        case ukModify:
          s = generator.Update(table, columns, ch.old_values, ch.new_values, changed_mask(ch),
                               prime);
          break;
      }
      request.statements.push_back(std::move(s));
    }
  }
  return request;
}

void TRelayClientDataSet::TakeAutoIncrements(const std::vector<Change>& changes,
                                             const std::vector<std::int64_t>& values,
                                             std::size_t first) {
  // Entry `first` + i of `values` belongs to change i; 0 means that the server gave no number. In
  // a request shared by several datasets, `first` skips the statements before this one's: with
  // `first` 3, change 1 reads entry 4.
  int autoinc = -1;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].type == ftAutoInc) autoinc = static_cast<int>(i);
  }
  if (autoinc < 0) return;
  for (std::size_t i = 0; i < changes.size() && first + i < values.size(); ++i) {
    if (changes[i].kind == ukInsert && values[first + i] != 0 && changes[i].row != nullptr) {
      Unpack(changes[i].row->data);
      changes[i].row->data.values[static_cast<std::size_t>(autoinc)] =
          Variant(static_cast<std::int32_t>(values[first + i]));
      ++changes_;
      // The number may belong elsewhere in the order, so the next rebuild or placement sorts the
      // whole view.
      if (SortsBy(static_cast<std::size_t>(autoinc))) view_sorted_ = false;
    }
  }
}

void TRelayClientDataSet::MergeApplied(const std::vector<Change>& changes) {
  ++changes_;
  for (const Change& ch : changes) {
    Row* row = ch.row;
    if (ch.kind == ukDelete) {
      // The change's row pointer is dead from here on. `view_` holds no copy of it, as
      // InternalDelete took the row out when it was deleted.
      std::erase_if(rows_, [row](const std::unique_ptr<Row>& r) { return r.get() == row; });
      continue;
    }
    row->status = usUnmodified;
    row->original = {};
  }
}

void TRelayClientDataSet::InternalPost() {
  ++changes_;
  TDataSet::InternalPost();
  TRecordBuffer buffer = ActiveBuffer();
  Header& h = HeaderOf(buffer);
  if (State() == dsEdit) {
    Row* row = FindRow(h.row_id);
    if (row == nullptr) DatabaseError(kSRecordNotFound, Name());
    // The edited row keeps its place until the view is sorted again; rows posted meanwhile
    // are then placed by a whole sort.
    if (view_sorted_ && ChangesSortKeys(row->data, *h.data)) view_sorted_ = false;
    if (EditMode == emAfterPost) {
      // The server is asked with a copy. When it refuses, the exception leaves the stored row with
      // its old values and status; when it accepts, the row takes the copy's data.
      Row staged = *row;
      Assign(staged.data, *h.data, false);
      // A row the server has not seen is sent as an insert even when it is edited here.
      Change change{&staged, row->status == usInserted ? ukInsert : ukModify,
                    row->status == usInserted ? std::vector<Variant>{} : OriginalValues(*row),
                    ValuesOf(*h.data)};
      SendChanges({change});
      Assign(row->data, staged.data, false);
      row->status = usUnmodified;
      row->original = {};
    } else {
      // Originals and sequence are taken at the first change only. A value edited from 1 to 2 and
      // then to 3 is sent as 1 to 3, at the place of the first edit; an inserted row stays an
      // insert.
      if (row->status == usUnmodified) {
        row->original = ValuesOf(row->data);
        row->status = usModified;
        row->sequence = next_sequence_++;
      }
      Assign(row->data, *h.data, false);
    }
    // The buffer takes the row's data back, with offsets for reading when the row is compact.
    Assign(*h.data, row->data, true);
    pos_ = ViewIndex(row->id);
    return;
  }
  auto row = std::make_unique<Row>();
  // The counters are raised only after the server has accepted the row, so a refused insert leaves
  // them and the stored rows as they were.
  row->id = next_id_;
  Assign(row->data, *h.data, false);
  row->status = usInserted;
  row->sequence = next_sequence_;
  if (EditMode == emAfterPost) {
    SendChanges({Change{row.get(), ukInsert, {}, ValuesOf(row->data)}});
    row->status = usUnmodified;
  }
  ++next_id_;
  ++next_sequence_;
  Row* added = row.get();
  // For a record flagged bfInserted the header still names the row it was inserted before. This
  // must be read before the id is overwritten below.
  std::int32_t anchor = h.flag == bfInserted ? h.row_id : 0;
  rows_.push_back(std::move(row));
  // With rows 5, 7, 8 in the view and 7 as the anchor, the new row goes to index 1, between 5 and
  // 7. A sort order goes before the anchor; without either, the row goes first for bfBOF and last
  // otherwise.
  int at = anchor != 0 ? ViewIndex(anchor) : -1;
  if (!sort_.empty()) {
    at = PlaceSorted(added);
  } else if (at >= 0) {
    view_.insert(view_.begin() + at, added);
  } else if (h.flag == bfBOF) {
    view_.insert(view_.begin(), added);
    at = 0;
  } else {
    view_.push_back(added);
    at = static_cast<int>(view_.size()) - 1;
  }
  Assign(*h.data, added->data, true);
  h.row_id = added->id;
  pos_ = at;
}

void TRelayClientDataSet::InternalDelete() {
  ++changes_;
  Row* row = FindRow(HeaderOf(ActiveBuffer()).row_id);
  if (row == nullptr) DatabaseError(kSRecordNotFound, Name());
  // Sent before anything is removed, so a refused delete leaves the row in place. A row that is
  // still only inserted is unknown to the server and is dropped without a request.
  if (EditMode == emAfterPost && row->status != usInserted) {
    SendChanges({Change{row, ukDelete, OriginalValues(*row), {}}});
  }
  // Taken out of the view before the row itself may be destroyed. `pos_` stays, and now stands at
  // the row that followed.
  std::erase(view_, row);
  if (row->status == usInserted || EditMode == emAfterPost) {
    std::erase_if(rows_, [row](const std::unique_ptr<Row>& r) { return r.get() == row; });
  } else {
    // A row modified earlier already has its originals and its sequence, and both are kept: the
    // delete must look for the values the server has, not for the edited ones.
    if (row->status == usUnmodified) {
      row->original = ValuesOf(row->data);
      row->sequence = next_sequence_++;
    }
    row->status = usDeleted;
  }
}

bool TRelayClientDataSet::UpdatesPending() const { return ChangeCount() > 0; }

// Counts rows, not edits: a row posted three times counts once, and a new row deleted again does
// not count.
int TRelayClientDataSet::ChangeCount() const {
  int count = 0;
  for (const auto& row : rows_) {
    if (row->status != usUnmodified) ++count;
  }
  return count;
}

TRelayUpdateStatus TRelayClientDataSet::UpdateStatus() {
  // A record being inserted has no stored row yet, so the state answers for it.
  if (State() == dsInsert) return usInserted;
  if (!Active() || IsEmpty()) return usUnmodified;
  Row* row = FindRow(HeaderOf(ActiveBuffer()).row_id);
  return row == nullptr ? usUnmodified : row->status;
}

std::vector<TRelayClientDataSet::Change> TRelayClientDataSet::PendingChanges() const {
  std::vector<Row*> pending;
  for (const auto& row : rows_) {
    if (row->status != usUnmodified) pending.push_back(row.get());
  }
  // Changes go out in the order the rows were first changed, not in the order they are stored, so
  // a statement that depends on an earlier one follows it.
  std::stable_sort(pending.begin(), pending.end(),
                   [](const Row* a, const Row* b) { return a->sequence < b->sequence; });
  std::vector<Change> changes;
  for (Row* row : pending) {
    switch (row->status) {
      case usInserted:
        changes.push_back({row, ukInsert, {}, ValuesOf(row->data)});
        break;
      case usDeleted:
        changes.push_back({row, ukDelete, row->original, {}});
        break;
      default:
        changes.push_back({row, ukModify, row->original, ValuesOf(row->data)});
        break;
    }
  }
  return changes;
}

void TRelayClientDataSet::ApplyUpdates() {
  CheckActive();
  CheckBrowseMode();
  std::vector<Change> changes = PendingChanges();
  if (changes.empty()) return;
  // Auto-increment values land in the rows only when the whole transaction succeeded.
  std::vector<RowData> before;
  // Put back if sending fails. Status, originals and sequence are not touched until EndApply, so
  // after a failure the same changes are still pending and can be applied again.
  for (const Change& ch : changes) before.push_back(ch.row->data);
  try {
    SendChanges(changes);
  } catch (...) {
    for (std::size_t i = 0; i < changes.size(); ++i) changes[i].row->data = before[i];
    throw;
  }
  EndApply(changes);
}

// Sends the changes of several datasets as one request. Everything is checked and gathered before
// the request goes out, so an error on the way there, or a refusal by the server, leaves the
// changes of each dataset pending.
void TRelayClientDataSet::ApplyUpdatesTogether(const std::vector<TRelayClientDataSet*>& datasets) {
  struct Part {
    TRelayClientDataSet* dataset;
    std::vector<Change> changes;
    std::size_t first;  // its first statement in the request
  };
  std::vector<Part> parts;
  TRelayClientSocket* socket = nullptr;
  TRelayRequest together;
  together.kind = rmApply;
  for (TRelayClientDataSet* dataset : datasets) {
    dataset->CheckActive();
    dataset->CheckBrowseMode();
    std::vector<Change> changes = dataset->PendingChanges();
    if (changes.empty()) continue;
    if (dataset->EditMode == emCachedProvider) {
      DatabaseError("Changes sent through a provider cannot join another dataset's",
                    dataset->Name());
    }
    TRelayClientSocket& own = dataset->CheckedSocket();
    if (socket != nullptr && &own != socket) {
      DatabaseError("Datasets applied together must share one socket", dataset->Name());
    }
    socket = &own;
    TRelayRequest request = dataset->ChangesRequest(changes);
    // The transaction takes its name from the first dataset that has changes and a name.
    if (together.transaction.empty()) together.transaction = request.transaction;
    // The server tells other clients of each table changed.
    if (!together.name.empty()) together.name += ';';
    together.name += request.name;
    // `first` is the number of statements gathered so far, so it must be read before this
    // dataset's own are added. After a dataset with 3 changes, the next one starts at 3.
    parts.push_back({dataset, std::move(changes), together.statements.size()});
    std::move(request.statements.begin(), request.statements.end(),
              std::back_inserter(together.statements));
  }
  if (parts.empty()) return;
  TRelayReply reply = socket->Request(together);
  if (!reply.ok) throw ERelayError("[Relay] " + reply.text);
  for (Part& part : parts) {
    part.dataset->TakeAutoIncrements(part.changes, reply.autoinc_values, part.first);
    part.dataset->EndApply(part.changes);
  }
}

// Settles the rows after the server accepted them. The current record is remembered by id, because
// merging destroys deleted rows and a rebuild may move the others.
void TRelayClientDataSet::EndApply(const std::vector<Change>& changes) {
  std::int32_t current = IsEmpty() ? 0 : HeaderOf(ActiveBuffer()).row_id;
  MergeApplied(changes);
  // Applying moves no row of a sorted view (deleted rows left it when they were deleted) unless
  // it gave a sort key its value: a dataset that applies each posted row keeps its order
  // without a sort of all its rows each time.
  if (sort_.empty() || !view_sorted_) RebuildView();
  // Without a current record the dataset stands before the first row.
  pos_ = current != 0 ? ViewIndex(current) : -1;
  Resync(0);
  RefreshForBroadcast();
}

void TRelayClientDataSet::CancelUpdates() {
  CheckActive();
  if (State() == dsEdit || State() == dsInsert) {
    // An edit still open is posted first, so that a change it caches is undone with the rest. The
    // BeforePost handler is set aside for this, so it cannot question or stop values about to be
    // thrown away, and is put back whether or not the post succeeds.
    TDataSetNotifyEvent before_post = std::move(BeforePost);
    BeforePost = nullptr;
    try {
      Post();
    } catch (...) {
      BeforePost = std::move(before_post);
      throw;
    }
    BeforePost = std::move(before_post);
  }
  std::int32_t current = IsEmpty() ? 0 : HeaderOf(ActiveBuffer()).row_id;
  // From here until RebuildView the view may point at destroyed rows, so nothing in between may
  // read it.
  std::erase_if(rows_, [](const std::unique_ptr<Row>& row) { return row->status == usInserted; });
  for (auto& row : rows_) {
    if (row->status == usUnmodified) continue;
    // A compact row still holds its values as fetched.
    if (!row->data.Compact()) row->data.values = std::move(row->original);
    row->original = {};
    row->status = usUnmodified;
  }
  RebuildView();
  int at = current != 0 ? ViewIndex(current) : -1;
  // When the current row was an insert and is gone, the position stays where it was, but not
  // beyond the last row: with 3 rows left, 5 becomes 2, and an empty view gives -1.
  pos_ = at >= 0 ? at : std::min(pos_, static_cast<int>(view_.size()) - 1);
  Resync(0);
  RefreshForBroadcast();
}

// Takes the changed rows as they are for the unchanged state and sends nothing to the server.
// Deleted rows left the view earlier, so destroying them here needs no rebuild.
void TRelayClientDataSet::MergeChangeLog() {
  ++changes_;
  CheckActive();
  CheckBrowseMode();
  std::erase_if(rows_, [](const std::unique_ptr<Row>& row) { return row->status == usDeleted; });
  for (auto& row : rows_) {
    row->original = {};
    row->status = usUnmodified;
  }
  RefreshForBroadcast();
}

void TRelayClientDataSet::ExecSQLList(const std::string& name,
                                      const std::vector<std::string>& statements) {
  TRelayRequest request;
  request.kind = rmApply;
  request.transaction = name;
  for (const std::string& sql : statements) {
    TRelayStatement s;
    s.sql = sql;
    request.statements.push_back(std::move(s));
  }
  // All statements go in one request, and the dataset's own rows are not touched.
  TRelayReply reply = CheckedSocket().Request(request);
  if (!reply.ok) throw ERelayError("[Relay] " + reply.text);
}

void TRelayClientDataSet::FetchMetaData(int request_kind, const std::string& arg1,
                                        const std::string& arg2) {
  TRelayRequest request;
  request.kind = rmMetaData;
  request.code = request_kind;
  request.database = DatabaseName;
  request.arg1 = arg1;
  request.arg2 = arg2;
  // Asked for before closing, so a failed request leaves the open dataset alone. Closing has to
  // come before LoadReply, because it would drop the rows just loaded.
  TRelayReply reply = CheckedSocket().RequestRowBlock(request);
  if (Active()) Close();
  LoadReply(reply);
  // Keeps InternalOpen from fetching again; it shows the rows loaded here.
  memory_ = true;
  Open();
}

// ---- Briefcase files -------------------------------------------------------------------------

void TRelayClientDataSet::SaveToFile(std::string_view file_name) {
  std::string path(file_name.empty() ? std::string_view(BriefcaseFileName) : file_name);
  if (path.empty()) DatabaseError("No suit case filename defined!");
  CheckActive();
  CheckBrowseMode();
  TRelayWireWriter w;
  w.Fields(columns_);
  w.Str(server_update_table_);
  w.Str(server_prime_fields_);
  std::vector<const Row*> rows;
  for (const auto& row : rows_) {
    // Without SaveCachedUpdates the file looks as if the changes had been merged: deleted rows are
    // left out and the others are written as unmodified. The rows are gathered first because their
    // number stands before them in the file.
    if (SaveCachedUpdates || row->status != usDeleted) rows.push_back(row.get());
  }
  w.U32(static_cast<std::uint32_t>(rows.size()));
  for (const Row* row : rows) {
    TRelayUpdateStatus status = SaveCachedUpdates ? row->status : usUnmodified;
    w.U8(status);
    TRelayRow r;
    r.values = ValuesOf(row->data);
    for (std::size_t c = 0; c < r.values.size(); ++c)
      r.unfetched.push_back(IsUnfetchedIn(row->data, c));
    w.Row(r);
    // Originals carry no count of their own: LoadFromFile decides by the status whether they
    // follow, and then reads one per column. Both sides must use the same rule.
    if (status == usModified || status == usDeleted) {
      for (const Variant& v : row->original) w.Value(v);
    }
  }
  std::vector<std::uint8_t> file;
  if (!relay_briefcase::PackBriefcase(w.Bytes(), file)) {
    DatabaseError("Could not compress the dataset", Name());
  }
  // The changes a briefcase holds exist nowhere else: a crash or a power loss must leave the
  // old file or the new one whole.
  try {
    WriteFileReplacing(path,
                       std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  } catch (const EOSError& error) {
    DatabaseError("Cannot write the file " + path + ": " + error.Message(), Name());
  }
}

// Reads and checks the whole file into locals before the dataset is closed, so a file that is
// refused leaves the open rows and their changes as they were.
void TRelayClientDataSet::LoadFromFile(std::string_view file_name) {
  std::string path(file_name.empty() ? std::string_view(BriefcaseFileName) : file_name);
  if (path.empty()) DatabaseError("No suit case filename defined!");
  std::ifstream in(path, std::ios::binary);
  if (!in) DatabaseError("Cannot open the file " + path, Name());
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  auto get32 = [&file](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<std::uint32_t>(file[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
  };
  const std::string bad = "The file " + path + " is not a dataset file";
  namespace format = relay_briefcase;
  // The size is tested first, since get32 reads at its offsets without a check of its own.
  if (file.size() < format::kHeaderSize || get32(format::kMagicOffset) != format::kMagic ||
      get32(format::kVersionOffset) != format::kVersion) {
    DatabaseError(bad, Name());
  }
  std::uint32_t length = get32(format::kLengthOffset);
  // The length comes from the file, so it is limited before that much memory is reserved.
  if (length > relay_wire::kMaxInflatedBody) DatabaseError(bad, Name());
  std::vector<std::uint8_t> body(length);
  uLongf out_length = length;
  // The stream must give exactly the stated length: more does not fit and uncompress fails, less
  // shows in `out_length`.
  if (uncompress(body.data(), &out_length, file.data() + format::kHeaderSize,
                 static_cast<uLong>(file.size() - format::kHeaderSize)) != Z_OK ||
      out_length != length) {
    DatabaseError(bad, Name());
  }
  std::vector<TRelayFieldInfo> columns;
  std::vector<std::unique_ptr<Row>> rows;
  std::string update_table, prime_fields;
  try {
    TRelayWireReader r(body);
    columns = r.Fields();
    update_table = r.Str();
    prime_fields = r.Str();
    std::uint32_t n = r.Count(1 + columns.size());
    for (std::uint32_t i = 0; i < n; ++i) {
      auto row = std::make_unique<Row>();
      std::uint8_t status = r.U8();
      if (status > usDeleted) throw ERelayProtocolError("bad row status");
      row->status = static_cast<TRelayUpdateStatus>(status);
      TRelayRow values = r.Row(columns.size());
      row->data.values = std::move(values.values);
      row->data.unfetched.assign(columns.size(), 0);
      for (std::size_t c = 0; c < values.unfetched.size(); ++c)
        row->data.unfetched[c] = values.unfetched[c] ? 1 : 0;
      if (row->status == usModified || row->status == usDeleted) {
        for (std::size_t c = 0; c < columns.size(); ++c) row->original.push_back(r.Value());
      }
      rows.push_back(std::move(row));
    }
    // Bytes left over after the last row make the file invalid too.
    r.ExpectEnd();
  } catch (const ERelayProtocolError&) {
    DatabaseError(bad, Name());
  }
  // Every value must read as its column's kind, as the fields will read it: a file holding a
  // text where a number belongs is none the dataset wrote, and would fail every read of it.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::unique_ptr<TField> field =
        CreateFieldOfType(columns[c].type, columns[c].size, columns[c].name);
    std::vector<std::uint8_t> native(static_cast<std::size_t>(field->DataSize()) + 1);
    for (const auto& row : rows) {
      // Originals are checked as well, since they are read as old values and go into the
      // statements that apply the changes.
      for (const std::vector<Variant>* values : {&row->data.values, &row->original}) {
        if (c >= values->size() || (*values)[c].IsNull()) continue;
        try {
          if (field->IsBlob()) {
            BytesOf((*values)[c]);
          } else {
            VariantToNative(*field, (*values)[c], native.data());
          }
        } catch (const Exception&) {
          DatabaseError(bad, Name());
        }
      }
    }
  }
  // Closing drops the rows and clears the columns of a fetched dataset, so the file's own are put
  // in afterwards.
  if (Active()) Close();
  DropStorage();
  SetColumns(std::move(columns));
  server_update_table_ = std::move(update_table);
  server_prime_fields_ = std::move(prime_fields);
  for (auto& row : rows) {
    row->id = next_id_++;
    // The file holds no sequences: changed rows are numbered in the order they stand in it, and
    // PendingChanges will send them in that order.
    if (row->status != usUnmodified) row->sequence = next_sequence_++;
    rows_.push_back(std::move(row));
  }
  // Open shows these rows instead of asking the server. SQL text, provider and tables stay set, so
  // the changes can still be applied once a socket is there.
  memory_ = true;
  Open();
}

}  // namespace dorvik
