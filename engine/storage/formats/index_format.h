#pragma once
// The index file `<table>.IDX`: one 4096-byte header with the definitions of every index of the
// table, then 4096-byte B-tree pages. All integers little-endian; offsets from the start of the
// structure.
//
// Header (TIndexHeader, 4096 bytes at offset 0)
//   offset  size      field
//        0     4      change counter (signed), +1 at every header write
//        4     4      reserved, zero
//        8     1      format version, 5
//        9     4      next page number: pages in the file + 1 (1 for a new file)
//       13     1      number of secondary indexes (0 to 30)
//       14  33x120    index descriptors: 0 primary, 1-30 secondary, 31 "Sys Deleted", 32 "Sys Text"
//     3974     4      live record count of the table
//     3978     1      no-primary-key flag
//     3979     1      header-changed mark of the writing process (readers ignore it)
//     3980     8      commit mark: a value no process set before, set (unscrambled, past the
//                     redo journal) by the table's last change of its journal; zero in a header
//                     written whole (and in files from before), which tells nothing
//     3988   108      reserved, zero
//
// Index descriptor (TIndexDescriptor, 120 bytes)
//        0    31      name: length byte and up to 30 bytes (empty for the primary index)
//       31     2      key size in bytes
//       33     1      descending          34  1  case-insensitive     35  1  unique
//       36     1      compression: 0 none, 1 leading bytes, 2 trailing zeros, 3 both
//       37     1      number of key fields (0 to 16)
//       38    16      per-field descending flags
//       54    32      16 key field numbers (16-bit, 1-based; unused zero, no gaps)
//       86     4      root page (0 = empty)      90  4  first free page of this index (0 = none)
//       94     1      zero                       95  1  zero on disk (in memory: verification's
//       remove mark) 96     4      first parameter page (text index only)
//      100     1      uncounted: inner pages carry no subtree counts
//      101     1      temporary: the index lives only in the session that added it
//      102    18      reserved, zero
//
// Page N (N >= 1) lies at offset N x 4096. Page header (13 bytes), then 4083 bytes of entries:
//        0     1      kind: 0 root node, 1 inner node, 2 leaf, 3 root leaf, 4 parameter page
//        1     2      entry count (signed; 0 in a freed page)
//        3     4      previous page on the level (0 = none)
//        7     4      next page on the level (0 = none); in a freed page the next free page
//       11     2      bytes used by the entries (compressed leaves; otherwise 0)
//
// Inner entry: key, child page (4), subtree count (4; absent in uncounted indexes and the text
// index). Leaf entry:  key, record number (4), packed by the index's compression (see
// btree_page.cpp).
//
// Keys compare as unsigned bytes unless the table's language says otherwise; a record id inside a
// key is 4 bytes big-endian with the top bit inverted so that it orders as a signed number.

#include <cstdint>
#include <cstring>
#include <string>

namespace dorvik::marl {

inline constexpr int kIndexPageSize = 4096;
inline constexpr int kIndexHeaderSize = 4096;
inline constexpr uint8_t kIndexFormatVersion = 5;

inline constexpr int kIdxHdrChangeCounter = 0;
inline constexpr int kIdxHdrVersion = 8;
inline constexpr int kIdxHdrNextPage = 9;
inline constexpr int kIdxHdrIndexCount = 13;
inline constexpr int kIdxHdrDescriptors = 14;
inline constexpr int kIdxHdrRecordCount = 3974;
inline constexpr int kIdxHdrNoPrimaryKey = 3978;
inline constexpr int kIdxHdrChangedMark = 3979;
inline constexpr int kIdxHdrCommitMark = 3980;
inline constexpr int kIdxHdrCommitMarkSize = 8;

inline constexpr int kIndexSlots = 33;
inline constexpr int kPrimarySlot = 0;
inline constexpr int kMaxSecondaryIndexes = 30;
// A header's index count above this would name descriptors past the header's 33: a damaged
// file, refused when read.
inline constexpr int kMaxIndexCount = 32;
inline constexpr int kSysDeletedSlot = 31;
inline constexpr int kSysTextSlot = 32;
inline constexpr int kNaturalOrder = 255;

inline constexpr int kDescriptorSize = 120;
inline constexpr int kDescName = 0;
inline constexpr int kDescNameMax = 30;
inline constexpr int kDescKeySize = 31;
inline constexpr int kDescDescending = 33;
inline constexpr int kDescCaseInsensitive = 34;
inline constexpr int kDescUnique = 35;
inline constexpr int kDescCompression = 36;
inline constexpr int kDescFieldCount = 37;
inline constexpr int kDescFieldDescending = 38;
inline constexpr int kDescFieldNumbers = 54;
inline constexpr int kDescRootPage = 86;
inline constexpr int kDescFreePage = 90;
inline constexpr int kDescAddedMark = 94;
inline constexpr int kDescRemoveMark = 95;
inline constexpr int kDescParamPage = 96;
inline constexpr int kDescUncounted = 100;
inline constexpr int kDescTemporary = 101;
inline constexpr int kDescReserved = 102;

inline constexpr int kMaxKeyFields = 16;
inline constexpr int kMaxKeyFieldBytes = 522;
inline constexpr int kMaxKeySize = kMaxKeyFieldBytes + 4;
inline constexpr int kRecordIdSize = 4;

inline constexpr int kSysDeletedKeySize = 5;
inline constexpr int kSysTextKeySize = 68;
inline constexpr char kSysDeletedName[] = "Sys Deleted";
inline constexpr char kSysTextName[] = "Sys Text";

inline constexpr int kPageHdrKind = 0;
inline constexpr int kPageHdrCount = 1;
inline constexpr int kPageHdrPrev = 3;
inline constexpr int kPageHdrNext = 7;
inline constexpr int kPageHdrBytesUsed = 11;
inline constexpr int kPageHeaderSize = 13;
inline constexpr int kPageDataSize = kIndexPageSize - kPageHeaderSize;  // 4083

// Pages beyond this number, or a file end beyond this offset, make the index file full.
inline constexpr int64_t kMaxPageNumber = 2000000000;
inline constexpr int64_t kMaxIndexFileEnd = 4000000000LL;

enum TPageKind : uint8_t {
  kPageRootNode = 0,
  kPageInnerNode = 1,
  kPageLeaf = 2,
  kPageRootLeaf = 3,
  kPageParam = 4,
};

enum TKeyCompression : uint8_t {
  kCompressNone = 0,
  kCompressLeading = 1,
  kCompressTrailing = 2,
  kCompressFull = 3,
};

// Byte-range locks of the index and BLOB files, far beyond the end of any real file.
inline constexpr int64_t kReadLockTop =
    0xFFFFFFFFLL;  // read slot S locks the byte kReadLockTop - S
inline constexpr int kReadLockSlots = 65535;
inline constexpr int64_t kWriteLockOffset = 0xFFFEFFFFLL;
inline constexpr int64_t kWriteLockLength = 65536;
inline constexpr int kLockTries = 32767;
inline constexpr int kLockPauseMs = 3;

inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t GetLE32s(const uint8_t* p) { return static_cast<int32_t>(GetLE32(p)); }
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// A record id as it stands inside a key: big-endian, top bit inverted (1 -> 80 00 00 01).
inline void PutKeyRecordId(uint8_t* p, int32_t id) {
  uint32_t v = static_cast<uint32_t>(id) ^ 0x80000000u;
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline int32_t GetKeyRecordId(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  return static_cast<int32_t>(v ^ 0x80000000u);
}

// One index definition, decoded from or encoded into its 120 bytes. Encode writes every field,
// reserved bytes zero; a name longer than 30 bytes is cut without splitting a UTF-8 character.
struct TIndexDescriptor {
  std::string Name;
  uint16_t KeySize = 0;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Unique = false;
  uint8_t Compression = kCompressNone;
  uint8_t FieldCount = 0;
  uint8_t FieldDescending[kMaxKeyFields] = {};
  uint16_t FieldNumbers[kMaxKeyFields] = {};
  int32_t RootPage = 0;
  int32_t FreePage = 0;
  uint8_t AddedMark = 0;
  uint8_t RemoveMark = 0;
  int32_t ParamPage = 0;
  bool Uncounted = false;
  bool Temporary = false;

  static TIndexDescriptor Decode(const uint8_t* bytes);
  void Encode(uint8_t* bytes) const;
};

}  // namespace dorvik::marl
