/*
 * Turns values, rows, field lists and parameters into tagged little-endian bytes and back, and
 * carries message bodies in frames with a fixed header and optional zlib compression. On the way
 * out, the writer builds a body and EncodeRelayFrame wraps it. On the way in, bytes go through
 * Feed, Next hands out one whole frame at a time, and a reader decodes its body. Rows can also
 * stay encoded in a row block, which is checked once while it is read and then decoded value by
 * value on demand. The writer, ValueAt, SkipValue and the block's Skip must agree on the layout of
 * each tag, so a new tag has to be added to all of them.
 */
#include "relay/wire_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "relay/relay_protocol.h"

namespace dorvik {

using namespace relay_wire;

namespace {

// The noreturn mark lets value-returning methods end a branch with this call and no return
// statement, as the default case of the reader's ValueAt does.
[[noreturn]] void Malformed(const char* what) {
  throw ERelayProtocolError(std::string("Malformed message from the peer: ") + what);
}

// Fields and Params call this before they cast a byte from the peer to TFieldType, so a number
// outside this list never becomes an enum value. A field type added to the protocol is refused
// until it is listed here.
bool IsValidFieldType(std::uint8_t type) {
  switch (static_cast<TFieldType>(type)) {
    case ftString:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftBytes:
    case ftVarBytes:
    case ftAutoInc:
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftTypedBinary:
    case ftFixedChar:
    case ftWideString:
    case ftLargeint:
    case ftGuid:
    case ftUnknown:
      return true;
    default:
      return false;
  }
}

void PutU32(std::uint8_t* p, std::uint32_t v) { TRelayWireWriter::PutLittleEndian(p, v, 4); }
// Builds the number byte by byte, so the result does not depend on the host's byte order or on the
// alignment of p: 01 02 00 00 gives 1 + 2 * 256 = 513. The cast comes before the shift because
// shifting a promoted int by 24 could reach its sign bit.
std::uint32_t GetU32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}
std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

// Requests and replies form two separate ranges, and a number between or outside them is unknown.
// CheckHeader relies on this, so a new kind must fall inside one of the ranges or the ends here
// must move.
bool IsKnownRelayKind(std::uint16_t kind) {
  return (kind >= rmLogin && kind <= rmChallenge) ||
         (kind >= rmLoginReply && kind <= rmChallengeReply);
}

// ---- Writer ----------------------------------------------------------------------------------

void TRelayWireWriter::Grow(std::size_t n) {
  // Doubling keeps a long body's writes linear; the room past the bytes is never read.
  bytes_.resize(std::max({size_ + n, bytes_.size() * 2, std::size_t{256}}));
}
// Sends the bit pattern of the double through I64, so both share one byte order and the value
// comes back bit for bit, NaN payloads included.
void TRelayWireWriter::F64(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, 8);
  I64(static_cast<std::int64_t>(u));
}
void TRelayWireWriter::Str(std::string_view s) {
  U32(static_cast<std::uint32_t>(s.size()));
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  // Blob and Append guard against the same case.
  if (!s.empty()) std::memcpy(Room(s.size()), s.data(), s.size());
}
void TRelayWireWriter::Blob(const std::vector<std::uint8_t>& b) {
  U32(static_cast<std::uint32_t>(b.size()));
  if (!b.empty()) std::memcpy(Room(b.size()), b.data(), b.size());
}
// Adds the bytes with no length in front, so it suits items that are already encoded; Str and Blob
// are the forms that a reader can measure.
void TRelayWireWriter::Append(std::span<const std::uint8_t> items) {
  if (!items.empty()) std::memcpy(Room(items.size()), items.data(), items.size());
}
void TRelayWireWriter::Value(const Variant& v) { ValueAt(v, 0); }

// Writes one tag byte and then the payload, whose size follows from the tag or from a length of
// its own. An integer takes 1 + 4 = 5 bytes, and a three-character string 1 + 4 + 3 = 8.
void TRelayWireWriter::ValueAt(const Variant& v, int depth) {
  switch (v.Type()) {
    case VarType::kNull:
      U8(kTagNull);
      break;
    case VarType::kBoolean:
      U8(kTagBoolean);
      U8(v.AsBoolean() ? 1 : 0);
      break;
    case VarType::kInteger:
      U8(kTagInteger);
      I32(v.AsInteger());
      break;
    case VarType::kLargeInt:
      U8(kTagLargeInt);
      I64(v.AsLargeInt());
      break;
    case VarType::kFloat:
      U8(kTagFloat);
      F64(v.AsFloat());
      break;
    case VarType::kCurrency:
      U8(kTagCurrency);
      // The raw integer crosses the wire instead of a double, so the amount is not rounded on the
      // way.
      I64(v.AsCurrency().Raw());
      break;
    case VarType::kDateTime:
      U8(kTagDateTime);
      F64(v.AsDateTime());
      break;
    case VarType::kString:
      U8(kTagString);
      Str(v.AsString());
      break;
    case VarType::kBytes:
      U8(kTagBytes);
      Blob(v.AsBytes());
      break;
    case VarType::kArray:
      // Deeper arrays than a reader accepts are a programming error on this side.
      if (depth >= kMaxArrayDepth) throw ERelayProtocolError("Value nested too deeply to send");
      U8(kTagArray);
      U32(static_cast<std::uint32_t>(v.ArrayCount()));
      for (const Variant& item : v.AsArray()) ValueAt(item, depth + 1);
      break;
  }
}

// Each field takes its name, a type byte, a 4-byte size and a flag byte, in that order. The
// reader's Fields depends on this order and on the smallest size that follows from it.
void TRelayWireWriter::Fields(const std::vector<TRelayFieldInfo>& fields) {
  U32(static_cast<std::uint32_t>(fields.size()));
  for (const TRelayFieldInfo& f : fields) {
    Str(f.name);
    U8(static_cast<std::uint8_t>(f.type));
    I32(f.size);
    U8(f.required ? 1 : 0);
  }
}

// Writes neither a width nor a row mark: the receiver must already know the field count, or it
// cannot tell where the row ends.
void TRelayWireWriter::Row(const TRelayRow& row) {
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    // The unfetched list may be shorter than the values, and is empty for a row read without any
    // marker; a position past its end counts as fetched.
    if (i < row.unfetched.size() && row.unfetched[i]) {
      Unfetched();
    } else {
      Value(row.values[i]);
    }
  }
}

void TRelayWireWriter::Params(const TParams& params) {
  U32(static_cast<std::uint32_t>(params.Count()));
  for (int i = 0; i < params.Count(); ++i) {
    const TParam& p = params[i];
    Str(p.Name());
    U8(static_cast<std::uint8_t>(p.DataType()));
    U8(static_cast<std::uint8_t>(p.ParamType()));
    Value(p.Value());
  }
}

// ---- Reader ----------------------------------------------------------------------------------

const std::uint8_t* TRelayWireReader::Take(std::size_t n) {
  // Compares n with what is left instead of adding it to pos_, so a huge length cannot wrap around
  // and pass. The returned pointer leads into the reader's own input and stays good only as long
  // as that buffer does.
  if (n > Remaining()) Malformed("an item runs past the end of the body");
  const std::uint8_t* p = data_ + pos_;
  pos_ += n;
  return p;
}
std::uint8_t TRelayWireReader::U8() { return *Take(1); }
std::uint16_t TRelayWireReader::U16() { return GetU16(Take(2)); }
std::uint32_t TRelayWireReader::U32() { return GetU32(Take(4)); }
std::int64_t TRelayWireReader::I64() {
  // The two halves are read in separate statements because the order of two U32 calls inside one
  // expression is unspecified, and the low half comes first on the wire.
  std::uint64_t lo = U32();
  std::uint64_t hi = U32();
  return static_cast<std::int64_t>(lo | (hi << 32));
}
double TRelayWireReader::F64() {
  auto u = static_cast<std::uint64_t>(I64());
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}
std::string TRelayWireReader::Str() {
  std::uint32_t n = U32();
  // Take checks the length before the string is made, so a false length of several gigabytes fails
  // without allocating anything. Blob works the same way.
  const std::uint8_t* p = Take(n);
  return std::string(reinterpret_cast<const char*>(p), n);
}
std::vector<std::uint8_t> TRelayWireReader::Blob() {
  std::uint32_t n = U32();
  const std::uint8_t* p = Take(n);
  return std::vector<std::uint8_t>(p, p + n);
}
void TRelayWireReader::TooManyItems() { Malformed("too many items in one message"); }

// Reads a count and refuses one that the rest of the body could not hold, given the smallest size
// of an item. With 35 bytes left and 10 per item, 3 passes and 4 is refused. Dividing avoids the
// overflow that multiplying n could cause, and a minimum of 0 turns the check off.
std::uint32_t TRelayWireReader::Count(std::size_t min_item_bytes) {
  std::uint32_t n = U32();
  if (min_item_bytes > 0 && n > Remaining() / min_item_bytes) Malformed("a count exceeds the body");
  return n;
}
Variant TRelayWireReader::Value() { return ValueAt(0, nullptr); }
// Only a value standing directly in a row may be an unfetched marker. It comes back as NULL with
// the flag set, so a caller must look at the flag to tell it from a real NULL.
Variant TRelayWireReader::RowValue(bool& unfetched) {
  unfetched = false;
  return ValueAt(0, &unfetched);
}

Variant TRelayWireReader::ValueAt(int depth, bool* unfetched) {
  // Nested values pass through here too, so the item limit covers the whole message and not just
  // one array.
  TakeItem();
  std::uint8_t tag = U8();
  switch (tag) {
    case kTagNull:
      return Variant();
    case kTagBoolean: {
      std::uint8_t b = U8();
      if (b > 1) Malformed("a Boolean is neither 0 nor 1");
      return Variant(b == 1);
    }
    case kTagInteger:
      return Variant(I32());
    case kTagLargeInt:
      return Variant(I64());
    case kTagFloat:
      return Variant(F64());
    case kTagCurrency:
      return Variant(Currency::FromRaw(I64()));
    case kTagDateTime:
      return Variant::FromDateTime(F64());
    case kTagString:
      return Variant(Str());
    case kTagBytes:
      return Variant::FromBytes(Blob());
    case kTagArray: {
      if (depth + 1 >= kMaxArrayDepth) Malformed("arrays nested too deeply");
      // The smallest item is a lone tag, such as NULL, hence one byte for each.
      std::uint32_t n = Count(1);
      if (n > kMaxArrayItems) Malformed("an array longer than allowed");
      std::vector<Variant> items;
      // Each item may be an array claiming the rest of the body: room grows as items arrive.
      items.reserve(std::min<std::uint32_t>(n, 64));
      for (std::uint32_t i = 0; i < n; ++i) items.push_back(ValueAt(depth + 1, nullptr));
      return Variant::FromArray(std::move(items));
    }
    case kTagUnfetched:
      if (unfetched == nullptr) Malformed("an unfetched marker outside a row");
      *unfetched = true;
      return Variant();
    default:
      Malformed("an unknown value tag");
  }
}

std::vector<TRelayFieldInfo> TRelayWireReader::Fields() {
  // The smallest field is an empty name (4 bytes), a type (1), a size (4) and a flag (1), which
  // makes 10.
  std::uint32_t n = Count(10);
  if (n > kMaxFields) Malformed("too many fields");
  std::vector<TRelayFieldInfo> fields;
  // Reserving the full count is fine here because it has already been held against both the body
  // and kMaxFields.
  fields.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    TakeItem();
    TRelayFieldInfo f;
    f.name = Str();
    std::uint8_t type = U8();
    if (!IsValidFieldType(type)) Malformed("an unknown field type");
    f.type = static_cast<TFieldType>(type);
    f.size = I32();
    if (f.size < 0 || f.size > 65535) Malformed("a field size out of range");
    std::uint8_t req = U8();
    if (req > 1) Malformed("a field flag out of range");
    f.required = req == 1;
    fields.push_back(std::move(f));
  }
  return fields;
}

TRelayRow TRelayWireReader::Row(std::size_t field_count) {
  TRelayRow row;
  // Most values of a wide row are NULL: the row starts as NULLs and only the other values are
  // decoded into their places, instead of a Variant made, moved and destroyed for each value.
  row.values.resize(field_count);
  for (std::size_t i = 0; i < field_count; ++i) {
    // At the end of the body this test fails and RowValue raises the error, so data_ is not read
    // past its end.
    if (pos_ < size_ && data_[pos_] == kTagNull) {
      // The shortcut bypasses ValueAt, so it must count the NULL itself to keep the item limit the
      // same on both paths.
      TakeItem();
      ++pos_;
      continue;
    }
    bool unfetched = false;
    row.values[i] = RowValue(unfetched);
    if (unfetched) {
      // The list is made at the first marker, so a row without markers carries an empty one. For
      // later markers in the same row the resize changes nothing.
      row.unfetched.resize(field_count, false);
      row.unfetched[i] = true;
    }
  }
  return row;
}

// Checks count rows in place and then copies their bytes into the block in one piece, making no
// Variant. Any earlier content of the block is dropped first.
void TRelayWireReader::Rows(std::size_t field_count, std::uint32_t count, TRelayRowBlock& block) {
  block.bytes_.clear();
  block.row_starts_.clear();
  block.width_ = field_count;
  // A row with at least one field needs at least one byte, so the claimed count alone does not
  // decide the room: a count of 1,000,000 with 500 bytes left reserves 501 entries.
  block.row_starts_.reserve(std::min<std::size_t>(count, Remaining() + 1));
  const std::size_t start = pos_;
  for (std::uint32_t r = 0; r < count; ++r) {
    // Row starts are relative to the first row's byte, because the block's own copy begins there.
    block.row_starts_.push_back(static_cast<std::uint32_t>(pos_ - start));
    std::size_t i = 0;
    while (i < field_count) {
      // A run of NULLs is counted as one step: most values of a wide row are NULL.
      const std::size_t limit = std::min(field_count - i, size_ - pos_);
      const std::uint8_t* at = data_ + pos_;
      std::size_t run = 0;
      // kTagNull is 0: eight at a time while they last.
      static_assert(kTagNull == 0);
      // With 20 fields that begin with 11 NULLs, the first word is all zero, the second is not,
      // and the byte loop below adds the other 3. The run is then 11, SkipValue takes the value at
      // index 11, and the scan goes on from 12.
      while (limit - run >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at + run, 8);
        if (word != 0) break;
        run += 8;
      }
      while (run < limit && at[run] == kTagNull) ++run;
      // The whole run is charged in one step, as if each NULL had been counted alone. Testing
      // first keeps items_left_ from wrapping below zero.
      if (run > items_left_) TooManyItems();
      items_left_ -= run;
      pos_ += run;
      i += run;
      if (i < field_count) {
        // Called even when the body has run out, and it is this call that then reports the missing
        // value.
        SkipValue(0, true);
        ++i;
      }
    }
  }
  block.bytes_.assign(data_ + start, data_ + pos_);
}

// Checks a value as ValueAt reads it, without making it (and with the same complaints).
void TRelayWireReader::SkipValue(int depth, bool in_row) {
  TakeItem();
  auto need = [this](std::size_t n) {
    if (n > size_ - pos_) Malformed("an item runs past the end of the body");
  };
  need(1);
  const std::uint8_t tag = data_[pos_++];
  switch (tag) {
    case kTagNull:
      return;
    case kTagBoolean:
      need(1);
      if (data_[pos_] > 1) Malformed("a Boolean is neither 0 nor 1");
      ++pos_;
      return;
    case kTagInteger:
      need(4);
      pos_ += 4;
      return;
    case kTagLargeInt:
    case kTagFloat:
    case kTagCurrency:
    case kTagDateTime:
      need(8);
      pos_ += 8;
      return;
    case kTagString:
    case kTagBytes: {
      need(4);
      const std::uint32_t n = GetU32(data_ + pos_);
      pos_ += 4;
      // pos_ already stands past the length here, so this measures the content alone.
      need(n);
      pos_ += n;
      return;
    }
    case kTagArray: {
      if (depth + 1 >= kMaxArrayDepth) Malformed("arrays nested too deeply");
      std::uint32_t n = Count(1);
      if (n > kMaxArrayItems) Malformed("an array longer than allowed");
      // Items are no longer directly in a row, so an unfetched marker among them is refused, just
      // as ValueAt refuses it when given a null pointer.
      for (std::uint32_t i = 0; i < n; ++i) SkipValue(depth + 1, false);
      return;
    }
    case kTagUnfetched:
      if (!in_row) Malformed("an unfetched marker outside a row");
      return;
    default:
      Malformed("an unknown value tag");
  }
}

void TRelayWireReader::Params(TParams& params) {
  params.Clear();
  // The smallest parameter is an empty name (4 bytes), a type (1), a direction (1) and the lone
  // tag of a NULL value (1), which makes 7.
  std::uint32_t n = Count(7);
  for (std::uint32_t i = 0; i < n; ++i) {
    TakeItem();
    std::string name = Str();
    std::uint8_t type = U8();
    if (!IsValidFieldType(type)) Malformed("an unknown parameter type");
    std::uint8_t param_type = U8();
    if (param_type > ptResult) Malformed("an unknown parameter direction");
    // The value is read in full before the parameter is created, so a malformed one adds nothing
    // to the list.
    Variant value = Value();
    TParam& p = params.CreateParam(static_cast<TFieldType>(type), name,
                                   static_cast<TParamType>(param_type));
    p.SetValue(value);
    // Set again after the value, so that the type the peer sent is the one that stands, whatever
    // SetValue made of it.
    p.SetDataType(static_cast<TFieldType>(type));
    p.SetBound(true);
  }
}

// Meant to follow the last item of a message: a body longer than its decoder understood is an
// error, not something to ignore.
void TRelayWireReader::ExpectEnd() const {
  if (pos_ != size_) Malformed("bytes left over after the message");
}

// ---- Row blocks ------------------------------------------------------------------------------

// The block's values were checked when it was read: stepping over them trusts their lengths.
std::uint32_t TRelayRowBlock::Skip(std::uint32_t offset) const {
  // Each result is the offset just past the value. A tag not listed here counts as 9 bytes, so one
  // of another size needs its own case or every later column in the row is found in the wrong
  // place.
  switch (bytes_[offset]) {
    case kTagNull:
    case kTagUnfetched:
      return offset + 1;
    case kTagBoolean:
      return offset + 2;
    case kTagInteger:
      return offset + 5;
    case kTagString:
    case kTagBytes:
      // Tag, 4-byte length, then the content: a 3-byte string at offset 10 ends at 10 + 5 + 3 =
      // 18.
      return offset + 5 + GetU32(&bytes_[offset + 1]);
    case kTagArray: {
      std::uint32_t n = GetU32(&bytes_[offset + 1]);
      std::uint32_t at = offset + 5;
      for (std::uint32_t i = 0; i < n; ++i) at = Skip(at);
      return at;
    }
    default:  // the 8-byte numbers, dates and currency
      return offset + 9;
  }
}

// Finds all columns of a row in one pass, since values vary in size and each start depends on the
// one before. The row must be below the number of rows read, as no check is made. The caller's
// vector can be reused from row to row.
void TRelayRowBlock::Locate(std::size_t row, std::vector<std::uint32_t>& offsets) const {
  offsets.resize(width_);
  std::uint32_t at = row_starts_[row];
  for (std::size_t c = 0; c < width_; ++c) {
    offsets[c] = at;
    at = bytes_[at] == kTagNull ? at + 1 : Skip(at);
  }
}

// Walks over every earlier column, so calling this for each column of a wide row repeats the work;
// the form that fills a vector suits that better.
std::uint32_t TRelayRowBlock::Locate(std::size_t row, std::size_t column) const {
  std::uint32_t at = row_starts_[row];
  for (std::size_t c = 0; c < column; ++c) at = bytes_[at] == kTagNull ? at + 1 : Skip(at);
  return at;
}

Variant TRelayRowBlock::Value(std::uint32_t offset) const {
  if (IsNull(offset)) return Variant();
  // The reader is given everything up to the end of the block, but it decodes only the one value
  // that starts at offset.
  TRelayWireReader reader(bytes_.data() + offset, bytes_.size() - offset);
  bool unfetched = false;
  // The flag is dropped, so an unfetched value looks like NULL to the caller.
  return reader.RowValue(unfetched);
}

// Returns a view into the block without copying, so it must not outlive the block or the next Rows
// call that refills it. The offset must be that of a string or bytes value, because the tag is not
// looked at.
std::string_view TRelayRowBlock::Text(std::uint32_t offset) const {
  return std::string_view(reinterpret_cast<const char*>(bytes_.data() + offset + 5),
                          GetU32(&bytes_[offset + 1]));
}

// ---- Frames ----------------------------------------------------------------------------------

namespace {

void PutHeader(std::uint8_t* header, std::uint16_t kind, std::uint32_t request_id,
               std::uint16_t flags, std::size_t payload_size) {
  // This limit comes before the cast below, so the length always fits its 4-byte field. For a
  // compressed frame it applies to the compressed size.
  if (payload_size > kMaxFrameBody) throw ERelayProtocolError("Message too large to send");
  PutU32(header + kMagicOffset, kFrameMagic);
  header[kKindOffset] = static_cast<std::uint8_t>(kind);
  header[kKindOffset + 1] = static_cast<std::uint8_t>(kind >> 8);
  header[kFlagsOffset] = static_cast<std::uint8_t>(flags);
  header[kFlagsOffset + 1] = static_cast<std::uint8_t>(flags >> 8);
  PutU32(header + kRequestIdOffset, request_id);
  PutU32(header + kBodyLengthOffset, static_cast<std::uint32_t>(payload_size));
}

}  // namespace

// Fills in only the header, with no flags, for a caller that places the uncompressed body itself.
// The buffer must have room for the whole header.
void PutRelayFrameHeader(std::uint8_t* header, std::uint16_t kind, std::uint32_t request_id,
                         std::size_t body_size) {
  PutHeader(header, kind, request_id, 0, body_size);
}

std::vector<std::uint8_t> EncodeRelayFrame(std::uint16_t kind, std::uint32_t request_id,
                                           std::span<const std::uint8_t> body, bool compress) {
  if (!RelayFrameCompresses(body.size(), compress)) {
    std::vector<std::uint8_t> frame(kHeaderSize + body.size());
    PutHeader(frame.data(), kind, request_id, 0, body.size());
    if (!body.empty()) std::memcpy(frame.data() + kHeaderSize, body.data(), body.size());
    return frame;
  }
  // compressBound gives the worst case, so the output always fits. compress2 then replaces bound
  // with the real size, which the resize below uses.
  uLongf bound = compressBound(static_cast<uLong>(body.size()));
  std::vector<std::uint8_t> frame(kHeaderSize + 4 + bound);
  std::uint8_t* payload = frame.data() + kHeaderSize;
  // A compressed payload starts with the size of the original body, which the receiver checks
  // against its limit before it inflates anything.
  PutU32(payload, static_cast<std::uint32_t>(body.size()));
  if (compress2(payload + 4, &bound, body.data(), static_cast<uLong>(body.size()), Z_BEST_SPEED) !=
      Z_OK) {
    throw ERelayProtocolError("Could not compress a message");
  }
  frame.resize(kHeaderSize + 4 + bound);
  // Written last, because the length is known only after compressing: a stream of 1,200 bytes
  // gives a payload of 1,204.
  PutHeader(frame.data(), kind, request_id, kFlagCompressed, 4 + bound);
  return frame;
}

// A caller can tighten the limits but not raise them above the protocol's own maxima.
void TRelayFrameDecoder::SetLimits(std::uint32_t max_body, std::uint32_t max_inflated) {
  max_body_ = std::min(max_body, kMaxFrameBody);
  max_inflated_ = std::min(max_inflated, kMaxInflatedBody);
}

void TRelayFrameDecoder::CheckHeader(const std::uint8_t* h) const {
  if (GetU32(h + kMagicOffset) != kFrameMagic) Malformed("not a frame of this protocol");
  if (!IsKnownRelayKind(GetU16(h + kKindOffset))) Malformed("an unknown message kind");
  if ((GetU16(h + kFlagsOffset) & ~kFlagCompressed) != 0) Malformed("unknown frame flags");
  // This is the length on the wire; the size after inflating has a limit of its own in Next.
  if (GetU32(h + kBodyLengthOffset) > max_body_) Malformed("a frame longer than allowed");
}

void TRelayFrameDecoder::Feed(const std::uint8_t* data, std::size_t size) {
  // With every byte consumed, clearing moves nothing and keeps the buffer from growing behind
  // start_.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
  // Check the header as soon as it is complete so that a bad peer is refused before it sends a
  // large body.
  if (Buffered() >= kHeaderSize) CheckHeader(buffer_.data() + start_);
}

namespace {

// Inflates a zlib stream that must give exactly `expected` bytes; the output grows with what
// the stream really gives, never ahead of it to what the peer claims.
void Inflate(const std::uint8_t* in, std::size_t in_size, std::uint32_t expected,
             std::vector<std::uint8_t>& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw ERelayProtocolError("Could not inflate a message");
  // Frees the zlib state on every way out, including the throws from Malformed below.
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = static_cast<uInt>(in_size);
  out.clear();
  std::size_t produced = 0;
  while (true) {
    if (produced == out.size()) {
      // One byte past the claim shows a stream that gives more than it said.
      std::size_t room = std::max<std::size_t>(out.size(), 64 * 1024);
      // While the output is within the claim, at least one byte of room is added, so the loop
      // moves on. For a claim of 200,000 the buffer grows to 65,536, then 131,072, then 200,001.
      room = std::min<std::size_t>(room, std::size_t{expected} + 1 - produced);
      out.resize(produced + room);
    }
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(out.size() - produced);
    int rc = inflate(&zs, Z_NO_FLUSH);
    produced = out.size() - zs.avail_out;
    if (produced > expected) Malformed("a compressed body longer than it said");
    if (rc == Z_STREAM_END) break;
    // A stream cut short also ends here: with no input left, inflate makes no progress and returns
    // Z_BUF_ERROR.
    if (rc != Z_OK) Malformed("a compressed body that does not inflate");
  }
  // Bytes left after the end of the stream are refused as well, so the payload must be exactly one
  // zlib stream.
  if (produced != expected || zs.avail_in != 0)
    Malformed("a compressed body that does not inflate");
  out.resize(produced);
}

}  // namespace

// Returns false when more bytes are needed, and consumes nothing then. One Feed can bring several
// frames, so a caller should repeat this until it returns false.
bool TRelayFrameDecoder::Next(TRelayFrame& frame) {
  if (Buffered() < kHeaderSize) return false;
  const std::uint8_t* h = buffer_.data() + start_;
  // Feed checked only the header that was at the front at that time; the header of a later frame
  // in the same input is first checked here.
  CheckHeader(h);
  std::uint16_t kind = GetU16(h + kKindOffset);
  std::uint16_t flags = GetU16(h + kFlagsOffset);
  std::uint32_t length = GetU32(h + kBodyLengthOffset);
  if (Buffered() < kHeaderSize + length) return false;
  const std::uint8_t* body = h + kHeaderSize;
  frame.kind = kind;
  frame.request_id = GetU32(h + kRequestIdOffset);
  if ((flags & kFlagCompressed) != 0) {
    // Without this, the size would be read past the payload and length - 4 would wrap to a huge
    // number.
    if (length < 4) Malformed("a compressed body without its length");
    std::uint32_t inflated = GetU32(body);
    if (inflated > max_inflated_) Malformed("an inflated body longer than allowed");
    Inflate(body + 4, length - 4, inflated, frame.body);
  } else {
    frame.body.assign(body, body + length);
  }
  // Moves on only after the body has been copied or inflated, so a throw above leaves the decoder
  // standing at the same frame.
  start_ += kHeaderSize + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
    // A long frame leaves no room behind on a connection that goes back to short ones.
    if (buffer_.capacity() > (1u << 20)) std::vector<std::uint8_t>().swap(buffer_);
  } else if (start_ > (1u << 20) && start_ > buffer_.size() / 2) {
    // Consumed bytes are dropped only when they outweigh the rest, so each move is cheaper than
    // what it frees: with 3 MiB used of 5 MiB, 2 MiB are moved.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  return true;
}

}  // namespace dorvik
