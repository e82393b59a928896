#pragma once
// The data file <table>.DAT: its byte layout, and typed views of its header and field descriptors.
//
// All integers are little-endian.
//
//   Offset                          Size                         Contents
//   0                               127                          header (kHdr* below)
//   127                             768 x field count            field descriptors 1..field count
//   127 + 768 x field count         record size x record count   records 1, 2, 3 ...
//
// Record N starts at 127 + 768 x field count + (N - 1) x record size.
//
// Header (127 bytes):
//   0   4  change counter (signed); +1 on every header write, other processes compare it
//   4   4  BLOB block size of the BLOB file (unsigned); 0 means 512
//   8   1  format version: 5
//   9   4  head of the free-slot chain (a deleted record number), 0 when none
//   13  4  next record number: physical record count + 1
//   17  4  last record id given out (auto-increment counter)
//   21  2  record size in bytes (unsigned)
//   23  2  field count (unsigned), at most 1024
//   25  2  number of BLOB fields, at most 128
//   27  8  time of the last header write: local date-time - 693594 (64-bit float)
//   35  51 table description: length byte + up to 50 bytes (scrambled when encrypted)
//   86  1  encrypted flag
//   87  16 table password: length byte + up to 15 bytes, scrambled; empty when not encrypted
//   103 2  language id (0 = byte order)
//   105 2  sort id
//   107 2  user major version (signed)
//   109 2  user minor version (signed)
//   111 1  header-changed flag of the writing process
//   112 4  last BLOB revision number given out (signed)
//   116 8  version of the engine that last wrote the header, fixed point x 10000 (32400 = 3.24)
//   124 3  identity of the table (unsigned): drawn at random when a header is first written,
//          never 0 after; 0 (reserved) in tables an earlier version wrote until this one writes
//          them. The table's redo journals name it (redo_journal.h).
//
// Field descriptor (768 bytes):
//   0   2  field number (= position, 1-based)
//   2   31 name: length byte + up to 30 bytes
//   33  51 description: length byte + up to 50 bytes
//   84  1  type (field_type below; 0 is invalid)
//   85  1  sub-type (29 with type 6: auto-increment)
//   86  1  declared length of string and byte fields (types 1, 9, 15; at most 250), else 0
//   87  1  decimals (type 8 only)
//   88  1  physical size of the value in the record
//   89  1  physical decimals
//   90  2  offset of the field's slot (its not-null byte) in the record
//   92  1  required flag
//   93  1  character case: 0 unchanged, 1 lower, 2 upper
//   94  51 minimum value text
//   145 51 maximum value text
//   196 51 default value text
//   247 1  computed-field flag (tables on disk have none)
//   248 520 not stored: the cursor's in-memory copy uses these bytes; ignored when read
//
// Record (record size bytes):
//   0   1  status: 0 live, 1 deleted
//   1   4  live: its own record number; deleted: next slot of the free-slot chain (0 = end)
//   5   4  record id; an auto-increment field's slot is here, without a not-null byte
//   9   .. per stored field: not-null byte (1 = has a value) + physical size bytes
//
// Lock bytes lie far beyond any data: record N at 0xFFFFFFFE - N, the header (the table's write
// lock) at 0xFFFFFFFF.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/field_types.h"

namespace dorvik::marl {

namespace data_format {

inline constexpr int kHeaderSize = 127;
inline constexpr int kFieldDescSize = 768;
inline constexpr int kFormatVersion = 5;
inline constexpr int kMaxFields = 1024;
inline constexpr int kMaxBlobFields = 128;
inline constexpr int kMaxRecordSize = 65535;
inline constexpr int32_t kMaxRecordNumber = 200000000;
inline constexpr int64_t kMaxFileEnd = 4000000000LL;
inline constexpr int kDefaultBlobBlockSize = 512;
// The engine version written into every header: 3.24 as fixed point with four decimals.
inline constexpr int64_t kEngineVersion = 32400;
// Stored write times are the local date-time minus this many days.
inline constexpr double kWriteTimeOffset = 693594.0;

// Header offsets.
inline constexpr int kHdrChangeCounter = 0;
inline constexpr int kHdrBlobBlockSize = 4;
inline constexpr int kHdrFormatVersion = 8;
inline constexpr int kHdrFreeSlotHead = 9;
inline constexpr int kHdrNextRecordNo = 13;
inline constexpr int kHdrLastRecordId = 17;
inline constexpr int kHdrRecordSize = 21;
inline constexpr int kHdrFieldCount = 23;
inline constexpr int kHdrBlobFieldCount = 25;
inline constexpr int kHdrLastWriteTime = 27;
inline constexpr int kHdrDescription = 35;
inline constexpr int kHdrDescriptionMax = 50;
inline constexpr int kHdrEncrypted = 86;
inline constexpr int kHdrPassword = 87;
inline constexpr int kHdrPasswordMax = 15;
inline constexpr int kHdrLanguageId = 103;
inline constexpr int kHdrSortId = 105;
inline constexpr int kHdrUserMajor = 107;
inline constexpr int kHdrUserMinor = 109;
inline constexpr int kHdrChangedFlag = 111;
inline constexpr int kHdrLastBlobRevision = 112;
inline constexpr int kHdrEngineVersion = 116;
inline constexpr int kHdrIdentity = 124;
inline constexpr int kHdrIdentitySize = 3;

// Field descriptor offsets.
inline constexpr int kFldNumber = 0;
inline constexpr int kFldName = 2;
inline constexpr int kFldNameMax = 30;
inline constexpr int kFldDescription = 33;
inline constexpr int kFldDescriptionMax = 50;
inline constexpr int kFldType = 84;
inline constexpr int kFldSubType = 85;
inline constexpr int kFldLength = 86;
inline constexpr int kFldDecimals = 87;
inline constexpr int kFldPhysicalSize = 88;
inline constexpr int kFldPhysicalDecimals = 89;
inline constexpr int kFldOffset = 90;
inline constexpr int kFldRequired = 92;
inline constexpr int kFldCharCase = 93;
inline constexpr int kFldMinimum = 94;
inline constexpr int kFldMaximum = 145;
inline constexpr int kFldDefault = 196;
inline constexpr int kFldValueTextMax = 50;
inline constexpr int kFldComputed = 247;
inline constexpr int kFldStoredEnd = 248;
// In-memory only: the descending flag of a sort field.
inline constexpr int kFldSortDescending = 253;

// Record offsets.
inline constexpr int kRecStatus = 0;
inline constexpr int kRecNumberOrNextFree = 1;
inline constexpr int kRecId = 5;
inline constexpr int kRecFirstField = 9;
inline constexpr uint8_t kRecordLive = 0;
inline constexpr uint8_t kRecordDeleted = 1;

// Lock bytes.
inline constexpr int64_t kRecordLockBase = 0xFFFFFFFELL;
inline constexpr int64_t kHeaderLockOffset = 0xFFFFFFFFLL;

inline constexpr int64_t DataStart(int field_count) {
  return kHeaderSize + int64_t{kFieldDescSize} * field_count;
}
inline constexpr int64_t RecordLockOffset(int32_t record_no) { return kRecordLockBase - record_no; }

}  // namespace data_format

namespace data_format {

// Little-endian access to byte images.
inline int32_t GetI32(const uint8_t* p) {
  uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return static_cast<int32_t>(v);
}
inline uint32_t GetU32(const uint8_t* p) { return static_cast<uint32_t>(GetI32(p)); }
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(GetU16(p)); }
inline int64_t GetI64(const uint8_t* p) {
  return static_cast<int64_t>(GetU32(p) | uint64_t{GetU32(p + 4)} << 32);
}
inline double GetF64(const uint8_t* p) {
  uint64_t bits = static_cast<uint64_t>(GetI64(p));
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutI64(uint8_t* p, int64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}
inline void PutF64(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  PutI64(p, static_cast<int64_t>(bits));
}

// A length-prefixed text of at most `max` bytes at p (a longer stored length is clamped).
std::string GetShortString(const uint8_t* p, int max);
// Stores text cut to `max` bytes (never splitting a UTF-8 character) with its length byte; the
// rest of the slot is zeroed.
void PutShortString(uint8_t* p, int max, std::string_view text);

}  // namespace data_format

// "1.00", "1.02", "1.04", "1.08", "2.00", "3.00" for the format versions 0 to 5; "" otherwise.
std::string TableVersionText(uint8_t code);

// The 127-byte data header as bytes, with typed access to its fields.
struct TDataHeader {
  std::array<uint8_t, data_format::kHeaderSize> bytes{};

  int32_t ChangeCounter() const {
    return data_format::GetI32(&bytes[data_format::kHdrChangeCounter]);
  }
  void SetChangeCounter(int32_t v) {
    data_format::PutI32(&bytes[data_format::kHdrChangeCounter], v);
  }
  uint32_t StoredBlobBlockSize() const {
    return data_format::GetU32(&bytes[data_format::kHdrBlobBlockSize]);
  }
  void SetBlobBlockSize(uint32_t v) {
    data_format::PutU32(&bytes[data_format::kHdrBlobBlockSize], v);
  }
  uint8_t FormatVersion() const { return bytes[data_format::kHdrFormatVersion]; }
  void SetFormatVersion(uint8_t v) { bytes[data_format::kHdrFormatVersion] = v; }
  int32_t FreeSlotHead() const {
    return data_format::GetI32(&bytes[data_format::kHdrFreeSlotHead]);
  }
  void SetFreeSlotHead(int32_t v) { data_format::PutI32(&bytes[data_format::kHdrFreeSlotHead], v); }
  int32_t NextRecordNo() const {
    return data_format::GetI32(&bytes[data_format::kHdrNextRecordNo]);
  }
  void SetNextRecordNo(int32_t v) { data_format::PutI32(&bytes[data_format::kHdrNextRecordNo], v); }
  int32_t LastRecordId() const {
    return data_format::GetI32(&bytes[data_format::kHdrLastRecordId]);
  }
  void SetLastRecordId(int32_t v) { data_format::PutI32(&bytes[data_format::kHdrLastRecordId], v); }
  uint16_t RecordSize() const { return data_format::GetU16(&bytes[data_format::kHdrRecordSize]); }
  void SetRecordSize(uint16_t v) { data_format::PutU16(&bytes[data_format::kHdrRecordSize], v); }
  uint16_t FieldCount() const { return data_format::GetU16(&bytes[data_format::kHdrFieldCount]); }
  void SetFieldCount(uint16_t v) { data_format::PutU16(&bytes[data_format::kHdrFieldCount], v); }
  uint16_t BlobFieldCount() const {
    return data_format::GetU16(&bytes[data_format::kHdrBlobFieldCount]);
  }
  void SetBlobFieldCount(uint16_t v) {
    data_format::PutU16(&bytes[data_format::kHdrBlobFieldCount], v);
  }
  double LastWriteTime() const {
    return data_format::GetF64(&bytes[data_format::kHdrLastWriteTime]);
  }
  void SetLastWriteTime(double v) {
    data_format::PutF64(&bytes[data_format::kHdrLastWriteTime], v);
  }
  bool Encrypted() const { return bytes[data_format::kHdrEncrypted] != 0; }
  void SetEncrypted(bool v) { bytes[data_format::kHdrEncrypted] = v ? 1 : 0; }
  uint16_t LanguageId() const { return data_format::GetU16(&bytes[data_format::kHdrLanguageId]); }
  void SetLanguageId(uint16_t v) { data_format::PutU16(&bytes[data_format::kHdrLanguageId], v); }
  uint16_t SortId() const { return data_format::GetU16(&bytes[data_format::kHdrSortId]); }
  void SetSortId(uint16_t v) { data_format::PutU16(&bytes[data_format::kHdrSortId], v); }
  int16_t UserMajorVersion() const {
    return data_format::GetI16(&bytes[data_format::kHdrUserMajor]);
  }
  void SetUserMajorVersion(int16_t v) {
    data_format::PutU16(&bytes[data_format::kHdrUserMajor], static_cast<uint16_t>(v));
  }
  int16_t UserMinorVersion() const {
    return data_format::GetI16(&bytes[data_format::kHdrUserMinor]);
  }
  void SetUserMinorVersion(int16_t v) {
    data_format::PutU16(&bytes[data_format::kHdrUserMinor], static_cast<uint16_t>(v));
  }
  bool Changed() const { return bytes[data_format::kHdrChangedFlag] != 0; }
  void SetChanged(bool v) { bytes[data_format::kHdrChangedFlag] = v ? 1 : 0; }
  int32_t LastBlobRevision() const {
    return data_format::GetI32(&bytes[data_format::kHdrLastBlobRevision]);
  }
  void SetLastBlobRevision(int32_t v) {
    data_format::PutI32(&bytes[data_format::kHdrLastBlobRevision], v);
  }
  int64_t EngineVersion() const {
    return data_format::GetI64(&bytes[data_format::kHdrEngineVersion]);
  }
  void SetEngineVersion(int64_t v) {
    data_format::PutI64(&bytes[data_format::kHdrEngineVersion], v);
  }
  uint32_t Identity() const {
    const uint8_t* p = &bytes[data_format::kHdrIdentity];
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  }
  void SetIdentity(uint32_t v) {
    uint8_t* p = &bytes[data_format::kHdrIdentity];
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
};

// One 768-byte field descriptor as bytes, with typed access to its stored fields.
struct TFieldDesc {
  std::array<uint8_t, data_format::kFieldDescSize> bytes{};

  uint16_t Number() const { return data_format::GetU16(&bytes[data_format::kFldNumber]); }
  void SetNumber(uint16_t v) { data_format::PutU16(&bytes[data_format::kFldNumber], v); }
  std::string Name() const {
    return data_format::GetShortString(&bytes[data_format::kFldName], data_format::kFldNameMax);
  }
  void SetName(std::string_view v) {
    data_format::PutShortString(&bytes[data_format::kFldName], data_format::kFldNameMax, v);
  }
  std::string Description() const {
    return data_format::GetShortString(&bytes[data_format::kFldDescription],
                                       data_format::kFldDescriptionMax);
  }
  void SetDescription(std::string_view v) {
    data_format::PutShortString(&bytes[data_format::kFldDescription],
                                data_format::kFldDescriptionMax, v);
  }
  uint8_t Type() const { return bytes[data_format::kFldType]; }
  void SetType(uint8_t v) { bytes[data_format::kFldType] = v; }
  uint8_t SubType() const { return bytes[data_format::kFldSubType]; }
  void SetSubType(uint8_t v) { bytes[data_format::kFldSubType] = v; }
  uint8_t Length() const { return bytes[data_format::kFldLength]; }
  void SetLength(uint8_t v) { bytes[data_format::kFldLength] = v; }
  uint8_t Decimals() const { return bytes[data_format::kFldDecimals]; }
  void SetDecimals(uint8_t v) { bytes[data_format::kFldDecimals] = v; }
  uint8_t PhysicalSize() const { return bytes[data_format::kFldPhysicalSize]; }
  void SetPhysicalSize(uint8_t v) { bytes[data_format::kFldPhysicalSize] = v; }
  uint8_t PhysicalDecimals() const { return bytes[data_format::kFldPhysicalDecimals]; }
  void SetPhysicalDecimals(uint8_t v) { bytes[data_format::kFldPhysicalDecimals] = v; }
  uint16_t Offset() const { return data_format::GetU16(&bytes[data_format::kFldOffset]); }
  void SetOffset(uint16_t v) { data_format::PutU16(&bytes[data_format::kFldOffset], v); }
  bool Required() const { return bytes[data_format::kFldRequired] != 0; }
  void SetRequired(bool v) { bytes[data_format::kFldRequired] = v ? 1 : 0; }
  uint8_t CharCase() const { return bytes[data_format::kFldCharCase]; }
  void SetCharCase(uint8_t v) { bytes[data_format::kFldCharCase] = v; }
  std::string Minimum() const { return ValueText(data_format::kFldMinimum); }
  void SetMinimum(std::string_view v) { SetValueText(data_format::kFldMinimum, v); }
  std::string Maximum() const { return ValueText(data_format::kFldMaximum); }
  void SetMaximum(std::string_view v) { SetValueText(data_format::kFldMaximum, v); }
  std::string Default() const { return ValueText(data_format::kFldDefault); }
  void SetDefault(std::string_view v) { SetValueText(data_format::kFldDefault, v); }
  bool Computed() const { return bytes[data_format::kFldComputed] != 0; }
  void SetComputed(bool v) { bytes[data_format::kFldComputed] = v ? 1 : 0; }
  bool SortDescending() const { return bytes[data_format::kFldSortDescending] != 0; }
  void SetSortDescending(bool v) { bytes[data_format::kFldSortDescending] = v ? 1 : 0; }

  bool IsAutoInc() const {
    return Type() == field_type::kInteger && SubType() == field_type::kSubAutoInc;
  }
  // Takes room in the record (everything but auto-increment and computed fields).
  bool IsStored() const { return !IsAutoInc() && !Computed(); }

 private:
  std::string ValueText(int offset) const {
    return data_format::GetShortString(&bytes[offset], data_format::kFldValueTextMax);
  }
  void SetValueText(int offset, std::string_view v) {
    data_format::PutShortString(&bytes[offset], data_format::kFldValueTextMax, v);
  }
};

// The physical size of a field's value from its type and length: string length + 1; date,
// integer, time, unsigned integer 4; BLOB, float, timestamp, large integer 8; boolean, small
// integer, word 2; BCD 34; extended float 10; any other type its length.
uint8_t PhysicalSizeOf(uint8_t type, uint8_t length);
// Sets the descriptor's physical size from its type and length.
void SetFieldPhysicalSize(TFieldDesc& desc);
// Sets the descriptor's physical decimals to its decimals.
void SetFieldPhysicalDecimals(TFieldDesc& desc);
// The bytes a field takes in a key after its not-null byte: 8 for BCD, else its physical size.
uint8_t GetKeyDataSize(const TFieldDesc& desc);

}  // namespace dorvik::marl
