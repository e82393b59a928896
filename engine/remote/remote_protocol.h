#pragma once
// The wire of the engine's remote request protocol, client side: frame layout, request codes,
// request building, reply decoding and checked item reading, and the blocking TCP socket that
// carries them.
//
// A frame is a 10-byte header (total size, 16-bit code, body size; little-endian) and a body of
// items, each a 32-bit length and that many bytes. When compression applies the body is one zlib
// stream (level 9) of the items.
//
// Every size that comes from the peer is checked: the header against the frame limit and against
// the bytes that arrived, the inflated body against the frame limit, and each item against the
// bytes left in the body and against the place it is read into. A violation is an engine error,
// never a read outside a buffer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::marl {

class TDataSession;

namespace remote_frame {
inline constexpr size_t kTotalSize = 0;  // int32, header included
inline constexpr size_t kCode = 4;       // int16: request code, or the reply's error code
inline constexpr size_t kBodySize = 6;   // int32, the body as sent
inline constexpr size_t kHeaderSize = 10;
// Socket writes and reads go in pieces of at most this many bytes.
inline constexpr size_t kChunkSize = 65536;
// Request and reply buffers grow in steps of this many bytes and are never shrunk.
inline constexpr size_t kBufferStep = 32768;
// The largest frame, as sent or inflated, that the client accepts from a server.
inline constexpr size_t kMaxFrameSize = 256u * 1024u * 1024u;
}  // namespace remote_frame

// The engine version a client announces, and the version assumed of a server that does not tell.
inline constexpr int64_t kRemoteEngineVersion = 32400;
inline constexpr int64_t kDefaultServerVersion = 30300;
inline constexpr int32_t kDefaultRemotePort = 12005;

// Request codes; 117 to 119 are unassigned.
enum TRemoteRequest : int16_t {
  REQUEST_RECONNECT = 0,
  REQUEST_LOGIN = 1,
  REQUEST_LOGOUT = 2,
  REQUEST_SESSIONPARAMS = 3,
  REQUEST_GETTABLENAMES = 4,
  REQUEST_OPENDATADIR = 5,
  REQUEST_CLOSEDATADIR = 6,
  REQUEST_ADDPASSWORD = 7,
  REQUEST_DELPASSWORD = 8,
  REQUEST_DELALLPASSWORDS = 9,
  REQUEST_GETDBNAMES = 10,
  REQUEST_STARTTXN = 11,
  REQUEST_COMMITTXN = 12,
  REQUEST_ROLLBACKTXN = 13,
  REQUEST_CREATECURSOR = 14,
  REQUEST_OPENCURSOR = 15,
  REQUEST_CLOSECURSOR = 16,
  REQUEST_CLONECURSOR = 17,
  REQUEST_FREECURSOR = 18,
  REQUEST_SETINDEXNAME = 19,
  REQUEST_SETTOBEGIN = 20,
  REQUEST_SETTOEND = 21,
  REQUEST_SETTORECNO = 22,
  REQUEST_SETTOCURSOR = 23,
  REQUEST_GETCURRECORD = 24,
  REQUEST_CLONECURRECORD = 25,
  REQUEST_GETNEXTRECORD = 26,
  REQUEST_GETPRIORRECORD = 27,
  REQUEST_APPENDRECORD = 28,
  REQUEST_MODIFYRECORD = 29,
  REQUEST_DELETERECORD = 30,
  REQUEST_FLUSHBUFFERS = 31,
  REQUEST_FLUSHOSBUFFERS = 32,
  REQUEST_REFRESH = 33,
  REQUEST_SETTOBOOKMARK = 34,
  REQUEST_FIND = 35,
  REQUEST_SETRANGE = 36,
  REQUEST_RESETRANGE = 37,
  REQUEST_TABLEISLOCKED = 38,
  REQUEST_RECORDISLOCKED = 39,
  REQUEST_WRITELOCKTABLE = 40,
  REQUEST_WRITEUNLOCKTABLE = 41,
  REQUEST_WRITEUNLOCKRECORD = 42,
  REQUEST_LOCKSEMAPHORE = 43,
  REQUEST_UNLOCKSEMAPHORE = 44,
  REQUEST_GETDATAHEADER = 45,
  REQUEST_TABLEEXISTS = 46,
  REQUEST_PROGRESSCALLBACK = 47,
  REQUEST_CREATETABLE = 48,
  REQUEST_RESTRUCTURETABLE = 49,
  REQUEST_REPAIRTABLE = 50,
  REQUEST_UPGRADETABLE = 51,
  REQUEST_EMPTYTABLE = 52,
  REQUEST_DELETETABLE = 53,
  REQUEST_RENAMETABLE = 54,
  REQUEST_OPTIMIZETABLE = 55,
  REQUEST_COPYTABLE = 56,
  REQUEST_ADDPRIMARYINDEX = 57,
  REQUEST_ADDSECONDARYINDEX = 58,
  REQUEST_DELETEINDEX = 59,
  REQUEST_DELETEALLINDEXES = 60,
  REQUEST_SUPPRESSAUTOINC = 61,
  REQUEST_OPENBLOB = 62,
  REQUEST_FREEBLOB = 63,
  REQUEST_FREEALLBLOBS = 64,
  REQUEST_GETBLOB = 65,
  REQUEST_PUTBLOB = 66,
  REQUEST_TRUNCATEBLOB = 67,
  REQUEST_GETBLOBSIZE = 68,
  REQUEST_ADDEXPRFILTER = 69,
  REQUEST_ADDCALLBACKFILTER = 70,
  REQUEST_DROPFILTER = 71,
  REQUEST_ACTIVATEFILTER = 72,
  REQUEST_DEACTIVATEFILTER = 73,
  REQUEST_GETFILTEROPTIMIZELEVEL = 74,
  REQUEST_CALLBACKRESPONSE = 75,
  REQUEST_CREATESTMT = 76,
  REQUEST_PREPARESTMT = 77,
  REQUEST_SETSTMTPARAMS = 78,
  REQUEST_EXECUTESTMT = 79,
  REQUEST_FREESTMT = 80,
  REQUEST_SAVERESULT = 81,
  REQUEST_CONNECTPARAMS = 82,
  REQUEST_BEGINBUFFERLOAD = 83,
  REQUEST_ENDBUFFERLOAD = 84,
  REQUEST_BEGINBUFFERSAVE = 85,
  REQUEST_ENDBUFFERSAVE = 86,
  REQUEST_GETUSERNAMES = 87,
  REQUEST_ADDUSER = 88,
  REQUEST_MODIFYUSER = 89,
  REQUEST_DELETEUSER = 90,
  REQUEST_GETUSER = 91,
  REQUEST_ADDDB = 92,
  REQUEST_MODIFYDB = 93,
  REQUEST_DELETEDB = 94,
  REQUEST_GETDB = 95,
  REQUEST_GETDBUSERNAMES = 96,
  REQUEST_ADDDBUSER = 97,
  REQUEST_MODIFYDBUSER = 98,
  REQUEST_DELETEDBUSER = 99,
  REQUEST_GETDBUSER = 100,
  REQUEST_MODIFYCONFIG = 101,
  REQUEST_GETCONFIG = 102,
  REQUEST_GETLOG = 103,
  REQUEST_STARTSERVER = 104,
  REQUEST_STOPSERVER = 105,
  REQUEST_GETUPTIME = 106,
  REQUEST_GETMEMORYUSAGE = 107,
  REQUEST_GETMAINPORT = 108,
  REQUEST_GETADMINPORT = 109,
  REQUEST_GETSESSIONS = 110,
  REQUEST_GETCONNECTEDSESSIONS = 111,
  REQUEST_GETSESSIONINFO = 112,
  REQUEST_DISCONNECTSESSION = 113,
  REQUEST_REMOVESESSION = 114,
  REQUEST_IMPORTTABLE = 115,
  REQUEST_EXPORTTABLE = 116,
  REQUEST_TEXTINDEXPARAMS = 120,
  REQUEST_BACKUPTABLE = 121,
  REQUEST_RESTORETABLE = 122,
  REQUEST_READRECORDBLOCK = 123,
  REQUEST_CANCELRECORD = 124,
  REQUEST_GETMAINADDRESS = 125,
  REQUEST_GETADMINADDRESS = 126,
  REQUEST_GETSERVERNAME = 127,
  REQUEST_SETTORECBUF = 128,
  REQUEST_READNEXTRECORDBLOCK = 129,
  REQUEST_READPRIORRECORDBLOCK = 130,
  REQUEST_READFIRSTRECORDBLOCK = 131,
  REQUEST_READLASTRECORDBLOCK = 132,
  REQUEST_READABSOLUTERECORDBLOCK = 133,
  REQUEST_READBOOKMARKRECORDBLOCK = 134,
  REQUEST_REFRESHRECORDBLOCK = 135,
  REQUEST_ADDRECORDBLOCK = 136,
  REQUEST_UPDATERECORDBLOCK = 137,
  REQUEST_DELETERECORDBLOCK = 138,
};

// The name the trace prints for a request code; "" for 117 to 119 and codes outside 0 to 138.
std::string RequestCodeName(int code);

// True for a request that a server answers without changing anything a second run could see
// twice: reads, and moves that carry the cursor's whole position. Only these are repeated after a
// connection was lost once the server may have received them.
bool RequestChangesNothing(int code);

// True for a request that can move a cursor; its header is what a cursor's buffered read-ahead
// remembers as the last move.
bool RequestCanMoveCursor(int code);

// A request under construction. The buffer stays allocated between requests and only grows.
class TRequestBuilder {
 public:
  void SetCode(int16_t code) { code_ = code; }
  int16_t Code() const { return code_; }
  // Starts a new body: write position behind the header, body size 0.
  void Clear();
  // Appends a 4-byte length and the bytes. Raises MARL_INTERNALLIMIT past the frame limit.
  void AddItem(const void* data, size_t length);
  void AddByte(uint8_t value) { AddItem(&value, 1); }
  void AddBool(bool value) { AddByte(value ? 1 : 0); }
  void AddInt16(int16_t value);
  void AddInt32(int32_t value);
  void AddInt64(int64_t value);
  void AddDouble(double value);
  void AddText(std::string_view text) { AddItem(text.data(), text.size()); }
  // Writes the header; with `compress` the items become one zlib stream (MARL_COMPRESS on
  // failure). A finished request can be sent any number of times; items are added after Clear.
  void Finish(bool compress);
  // The finished frame.
  const uint8_t* Data() const { return buffer_.data(); }
  size_t TotalSize() const { return total_size_; }
  size_t Capacity() const { return buffer_.size(); }
  // Overwrites the frame's bytes (requests that carried a password).
  void Wipe();

 private:
  void Reserve(size_t size);

  std::vector<uint8_t> buffer_;
  size_t write_position_ = remote_frame::kHeaderSize;
  size_t total_size_ = 0;
  int16_t code_ = 0;
};

// Reads the items of a decoded body one after the other. Every read checks the item's length
// against the bytes left and against its destination and raises MARL_UNCOMPRESS when either does
// not hold; the reader is then left where it was.
class TReplyReader {
 public:
  TReplyReader() = default;
  TReplyReader(const uint8_t* body, size_t size) : body_(body), size_(size) {}

  // Copies the next item into `destination` (at most `capacity` bytes) and returns its length.
  size_t ReadItem(void* destination, size_t capacity);
  // The next item, which must be exactly the size of the value.
  uint8_t ReadByte();
  bool ReadBool() { return ReadByte() != 0; }
  int16_t ReadInt16();
  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadDouble();
  // The next item as text of at most `max_bytes` bytes.
  std::string ReadText(size_t max_bytes = 255);
  // The next item as bytes, at most `max_bytes`.
  std::vector<uint8_t> ReadBytes(size_t max_bytes);
  void SkipItem();
  size_t BytesLeft() const { return size_ - position_; }
  bool AtEnd() const { return position_ >= size_; }

 private:
  size_t NextLength(size_t capacity);
  void ReadExact(void* destination, size_t size);

  const uint8_t* body_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
};

// A received reply frame: header and body, the body inflated when it came compressed.
class TReplyFrame {
 public:
  // Takes a whole frame as received (header included) and checks its header: total size at least 10
  // and equal to the bytes, body size total minus 10. With `compressed`, a non-empty body is
  // inflated (at most the frame limit; MARL_UNCOMPRESS) and the header rewritten to describe the
  // inflated body. Raises MARL_UNCOMPRESS for a bad header.
  void Decode(const uint8_t* frame, size_t size, bool compressed);
  void CopyFrom(const TReplyFrame& other);
  uint16_t ErrorCode() const { return error_code_; }
  size_t TotalSize() const { return total_size_; }
  const uint8_t* Body() const { return buffer_.data() + remote_frame::kHeaderSize; }
  size_t BodySize() const { return total_size_ - remote_frame::kHeaderSize; }
  const uint8_t* Data() const { return buffer_.data(); }
  // A reader positioned at the first item.
  TReplyReader Reader() const { return TReplyReader(Body(), BodySize()); }
  size_t Capacity() const { return buffer_.size(); }

 private:
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(remote_frame::kHeaderSize);
  size_t total_size_ = remote_frame::kHeaderSize;
  uint16_t error_code_ = 0;
};

// Reads the header fields of a frame (little-endian). Requires at least 10 bytes.
int32_t FrameTotalSize(const uint8_t* frame);
int16_t FrameCode(const uint8_t* frame);
int32_t FrameBodySize(const uint8_t* frame);

// Inflates one zlib stream into at most `limit` bytes; MARL_UNCOMPRESS when the stream is damaged,
// cut short, followed by extra bytes or inflates past the limit.
std::vector<uint8_t> InflateCapped(const uint8_t* input, size_t length, size_t limit);

// A connected stream socket in blocking mode.
class TRemoteSocket {
 public:
  virtual ~TRemoteSocket() = default;
  virtual bool Connected() const = 0;
  // Writes all bytes; false when the connection failed (the socket is then no longer connected).
  virtual bool Write(const uint8_t* data, size_t length) = 0;
  // Waits until data can be read or the peer closed; false when `msecs` passed without either.
  virtual bool WaitReadable(int msecs) = 0;
  // Reads at most `length` bytes; 0 when the peer closed or the read failed (no longer connected).
  virtual size_t Read(uint8_t* data, size_t length) = 0;
  virtual void Close() = 0;
};

// Opens a TCP connection to the session's server: the remote host, else the remote address, at
// the remote service, else the remote port. Null when it cannot be made.
std::unique_ptr<TRemoteSocket> OpenTcpSocket(const TDataSession& session);
using TSocketConnector = std::function<std::unique_ptr<TRemoteSocket>(const TDataSession&)>;

}  // namespace dorvik::marl
