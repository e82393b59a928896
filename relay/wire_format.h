#pragma once
// The middleware's wire format: length-prefixed frames over TCP with optionally zlib-compressed
// bodies, and the typed items (values, field lists, rows, parameters) a body is made of.
//
// Frame header (little-endian, kHeaderSize bytes):
// | offset               | size | content                                                 |
// |----------------------|------|---------------------------------------------------------|
// | kMagicOffset         | 4    | kFrameMagic                                             |
// | kKindOffset          | 2    | message kind (RelayMessageKind)                         |
// | kFlagsOffset         | 2    | kFlagCompressed; every other bit must be 0              |
// | kRequestIdOffset     | 4    | the request a reply answers; 0 for unsolicited messages |
// | kBodyLengthOffset    | 4    | bytes of body that follow, at most kMaxFrameBody        |
// A compressed body is a 4-byte inflated length (at most kMaxInflatedBody) and a zlib stream
// that must inflate to exactly that many bytes.
//
// Decoding is strict: every length is checked against the bytes that remain and against its
// cap, unknown tags and kinds are refused, and a body must be consumed to its last byte.
// Nothing is allocated for what a peer claims before the bytes are there: a compressed body
// grows as it inflates, and counts reserve no room ahead. An array holds at most kMaxArrayItems
// values, and a request decodes at most kMaxRequestItems items (values, parameters, fields,
// statements, changes), so that a small body cannot become an unbounded number of objects. Every
// violation raises ERelayProtocolError; the connection that sent it is closed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_types.h"
#include "platform/db/params.h"
#include "platform/db/variant.h"
#include "platform/rtl/exceptions.h"

namespace dorvik::relay_wire {

inline constexpr std::uint32_t kFrameMagic = 0x314C5244;  // "DRL1" on the wire
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kKindOffset = 4;
inline constexpr std::size_t kFlagsOffset = 6;
inline constexpr std::size_t kRequestIdOffset = 8;
inline constexpr std::size_t kBodyLengthOffset = 12;
inline constexpr std::size_t kHeaderSize = 16;

inline constexpr std::uint16_t kFlagCompressed = 0x0001;
inline constexpr std::uint32_t kMaxFrameBody = 64u << 20;
inline constexpr std::uint32_t kMaxInflatedBody = 64u << 20;
// Bodies shorter than this go uncompressed even on a compressing connection.
inline constexpr std::size_t kCompressThreshold = 256;
inline constexpr int kMaxArrayDepth = 8;
inline constexpr std::uint32_t kMaxFields = 4096;
inline constexpr std::uint32_t kMaxArrayItems = 65536;
inline constexpr std::size_t kMaxRequestItems = std::size_t{1} << 20;
// A server takes frames of at most this size (also inflated) from a client not yet logged in.
inline constexpr std::uint32_t kMaxLoginFrameBody = 4096;

// Value tags.
enum ValueTag : std::uint8_t {
  kTagNull = 0,
  kTagBoolean = 1,
  kTagInteger = 2,
  kTagLargeInt = 3,
  kTagFloat = 4,
  kTagCurrency = 5,
  kTagDateTime = 6,
  kTagString = 7,
  kTagBytes = 8,
  kTagArray = 9,
  // A BLOB value the server left out of the rows; the client fetches it on demand.
  kTagUnfetched = 10,
};

}  // namespace dorvik::relay_wire

namespace dorvik {

// A peer sent bytes that are not a valid frame or message.
class ERelayProtocolError : public Exception {
 public:
  explicit ERelayProtocolError(std::string message) : Exception(std::move(message)) {}
  const char* ClassName() const override { return "ERelayProtocolError"; }
};

// A request that failed: the server's error text (prefixed "[Relay] "), a lost connection, a
// time-out or a request on a socket that is not connected.
class ERelayError : public Exception {
 public:
  explicit ERelayError(std::string message) : Exception(std::move(message)) {}
  const char* ClassName() const override { return "ERelayError"; }
};

// One column as the wire carries it.
struct TRelayFieldInfo {
  std::string name;
  TFieldType type = ftUnknown;
  int size = 0;
  bool required = false;
};

// A row of values in field order; a value the server left out is marked in `unfetched`.
struct TRelayRow {
  std::vector<Variant> values;
  std::vector<bool> unfetched;  // empty, or one flag per value
};

// A data reply's rows kept as the reply carried them: the bytes of their values, checked once
// when read, and where each row starts. A value is decoded only when it is asked for; a reply
// of wide rows that are mostly NULL becomes one block instead of a Variant per value. An
// offset is a position in Bytes() where a value (its tag) starts.
class TRelayRowBlock {
 public:
  std::size_t RowCount() const { return row_starts_.size(); }
  std::size_t Width() const { return width_; }
  std::uint32_t RowStart(std::size_t row) const { return row_starts_[row]; }
  // Where each value of `row` starts, in column order, into `offsets` (resized to Width()).
  void Locate(std::size_t row, std::vector<std::uint32_t>& offsets) const;
  // Where value `column` of `row` starts.
  std::uint32_t Locate(std::size_t row, std::size_t column) const;
  std::uint8_t Tag(std::uint32_t offset) const { return bytes_[offset]; }
  bool IsNull(std::uint32_t offset) const {
    return bytes_[offset] == relay_wire::kTagNull || bytes_[offset] == relay_wire::kTagUnfetched;
  }
  bool IsUnfetched(std::uint32_t offset) const {
    return bytes_[offset] == relay_wire::kTagUnfetched;
  }
  // The value that starts at `offset`, as TRelayWireReader::RowValue gives it (NULL for the
  // unfetched marker).
  Variant Value(std::uint32_t offset) const;
  // The text of a string value (tag kTagString); it lives as long as the block.
  std::string_view Text(std::uint32_t offset) const;
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  friend class TRelayWireReader;
  std::uint32_t Skip(std::uint32_t offset) const;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> row_starts_;
  std::size_t width_ = 0;
};

// Appends items to a body. Its bytes lie in a vector with room past them, so that an item is
// written where it goes without a call per byte; a writer started on the vector an earlier one
// gave up keeps that vector's room.
class TRelayWireWriter {
 public:
  TRelayWireWriter() = default;
  // Writes into `room`, whose bytes are dropped and whose capacity is kept.
  explicit TRelayWireWriter(std::vector<std::uint8_t> room) : bytes_(std::move(room)) {
    bytes_.resize(bytes_.capacity());
  }

  void U8(std::uint8_t v) { *Room(1) = v; }
  void U16(std::uint16_t v) { PutLittleEndian(Room(2), v, 2); }
  void U32(std::uint32_t v) { PutLittleEndian(Room(4), v, 4); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void I64(std::int64_t v) { PutLittleEndian(Room(8), static_cast<std::uint64_t>(v), 8); }
  void F64(double v);
  void Str(std::string_view s);
  void Blob(const std::vector<std::uint8_t>& b);
  void Value(const Variant& v);
  void Unfetched() { U8(relay_wire::kTagUnfetched); }
  // Items another writer wrote, as they are.
  void Append(std::span<const std::uint8_t> items);
  void Fields(const std::vector<TRelayFieldInfo>& fields);
  // Writes the row's values; `field_count` values are expected by the reader.
  void Row(const TRelayRow& row);
  void Params(const TParams& params);

  // `n` bytes appended for the caller to fill, valid until the next write.
  std::uint8_t* Room(std::size_t n) {
    if (bytes_.size() - size_ < n) Grow(n);
    std::uint8_t* at = bytes_.data() + size_;
    size_ += n;
    return at;
  }
  // Gives back the last `n` bytes written (room taken and not filled).
  void GiveBack(std::size_t n) { size_ -= std::min(n, size_); }
  std::size_t Size() const { return size_; }
  std::uint8_t* Data() { return bytes_.data(); }
  const std::uint8_t* Data() const { return bytes_.data(); }
  // The bytes written so far, valid until the next write.
  std::span<const std::uint8_t> Written() const { return {bytes_.data(), size_}; }
  // The bytes written so far, and only they.
  const std::vector<std::uint8_t>& Bytes() {
    bytes_.resize(size_);
    return bytes_;
  }
  // The bytes written so far; the writer starts over empty, without room.
  std::vector<std::uint8_t> Take() {
    bytes_.resize(size_);
    size_ = 0;
    return std::move(bytes_);
  }
  // The writer's vector with its room, for a later writer to start on; the writer starts over
  // empty, without room.
  std::vector<std::uint8_t> TakeRoom() {
    size_ = 0;
    return std::move(bytes_);
  }

  // The low `n` bytes of `v` at `at`, as every item of the wire writes them.
  static void PutLittleEndian(std::uint8_t* at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }

 private:
  void Grow(std::size_t n);
  void ValueAt(const Variant& v, int depth);
  std::vector<std::uint8_t> bytes_;  // the first size_ bytes written, the rest room
  std::size_t size_ = 0;
};

// Reads items from a body; every read checks what remains and raises ERelayProtocolError.
class TRelayWireReader {
 public:
  TRelayWireReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit TRelayWireReader(const std::vector<std::uint8_t>& body)
      : TRelayWireReader(body.data(), body.size()) {}

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::int64_t I64();
  double F64();
  std::string Str();
  std::vector<std::uint8_t> Blob();
  Variant Value();
  // A value that may be the unfetched marker (sets `unfetched`).
  Variant RowValue(bool& unfetched);
  std::vector<TRelayFieldInfo> Fields();
  TRelayRow Row(std::size_t field_count);
  // Reads `count` rows of `field_count` values each into `block` (replacing what it held),
  // checked and counted as Row checks them, but kept as their bytes.
  void Rows(std::size_t field_count, std::uint32_t count, TRelayRowBlock& block);
  // A count of items each at least `min_item_bytes` long; refused when they cannot fit.
  std::uint32_t Count(std::size_t min_item_bytes);
  void Params(TParams& params);

  // At most `limit` items may be read from now on (every Value, field, parameter and what the
  // message readers count with TakeItem); one more raises.
  void LimitItems(std::size_t limit) { items_left_ = limit; }
  void TakeItem() {
    if (items_left_ == 0) TooManyItems();
    --items_left_;
  }

  std::size_t Remaining() const { return size_ - pos_; }
  // Raises unless the body was read to its end.
  void ExpectEnd() const;

 private:
  const std::uint8_t* Take(std::size_t n);
  Variant ValueAt(int depth, bool* unfetched);
  void SkipValue(int depth, bool in_row);
  [[noreturn]] static void TooManyItems();
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t items_left_ = SIZE_MAX;
};

// One decoded frame.
struct TRelayFrame {
  std::uint16_t kind = 0;
  std::uint32_t request_id = 0;
  std::vector<std::uint8_t> body;  // inflated
};

// Builds the bytes of a frame; compresses the body when asked and when it is long enough to gain.
std::vector<std::uint8_t> EncodeRelayFrame(std::uint16_t kind, std::uint32_t request_id,
                                           std::span<const std::uint8_t> body, bool compress);
// Whether EncodeRelayFrame compresses a body of `size` bytes when asked to.
inline bool RelayFrameCompresses(std::size_t size, bool compress) {
  return compress && size >= relay_wire::kCompressThreshold;
}
// Writes the header of a frame with an uncompressed body of `body_size` bytes into `header`
// (kHeaderSize bytes), the body to follow it; raises when the body is too long to send.
void PutRelayFrameHeader(std::uint8_t* header, std::uint16_t kind, std::uint32_t request_id,
                         std::size_t body_size);

// Cuts frames out of a byte stream as it arrives.
class TRelayFrameDecoder {
 public:
  // Takes more bytes. Raises ERelayProtocolError on a malformed header or body; after that the
  // decoder is unusable and the connection must be closed.
  void Feed(const std::uint8_t* data, std::size_t size);
  // The next complete frame, when there is one.
  bool Next(TRelayFrame& frame);
  std::size_t Buffered() const { return buffer_.size() - start_; }
  // Caps of the frames still to come (a body on the wire, a body inflated): a header claiming
  // more raises as soon as it is complete. Defaults kMaxFrameBody and kMaxInflatedBody.
  void SetLimits(std::uint32_t max_body, std::uint32_t max_inflated);

 private:
  void CheckHeader(const std::uint8_t* header) const;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::uint32_t max_body_ = relay_wire::kMaxFrameBody;
  std::uint32_t max_inflated_ = relay_wire::kMaxInflatedBody;
};

// True for the kinds the protocol defines (RelayMessageKind).
bool IsKnownRelayKind(std::uint16_t kind);

}  // namespace dorvik
