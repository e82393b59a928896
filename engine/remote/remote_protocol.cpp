/*
 * Builds request frames, checks and decodes reply frames, and moves raw bytes over a TCP socket. A
 * request goes through Clear, the Add methods and Finish, after which its bytes can be sent. A
 * received frame goes through TReplyFrame::Decode, which validates the header and inflates a
 * compressed body; a TReplyReader then takes the items in the order they were written. The reader
 * only points into the frame's buffer, so that frame must neither be decoded again nor destroyed
 * while it is read. Malformed replies all end in RaiseShortReply, whereas socket failures are
 * return values.
 */
#include "engine/remote/remote_protocol.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/storage/files/compression.h"
#include "engine/storage/tables/engine_session.h"

namespace dorvik::marl {

namespace {

using remote_frame::kBodySize;
using remote_frame::kBufferStep;
using remote_frame::kCode;
using remote_frame::kHeaderSize;
using remote_frame::kMaxFrameSize;
using remote_frame::kTotalSize;

// The position in this table is the request code, so order matters. The three empty strings hold
// places 117 to 119; without them REQUEST_TEXTINDEXPARAMS would not land on 120, nor the last name
// on 138.
constexpr const char* kRequestNames[] = {
    "REQUEST_RECONNECT",
    "REQUEST_LOGIN",
    "REQUEST_LOGOUT",
    "REQUEST_SESSIONPARAMS",
    "REQUEST_GETTABLENAMES",
    "REQUEST_OPENDATADIR",
    "REQUEST_CLOSEDATADIR",
    "REQUEST_ADDPASSWORD",
    "REQUEST_DELPASSWORD",
    "REQUEST_DELALLPASSWORDS",
    "REQUEST_GETDBNAMES",
    "REQUEST_STARTTXN",
    "REQUEST_COMMITTXN",
    "REQUEST_ROLLBACKTXN",
    "REQUEST_CREATECURSOR",
    "REQUEST_OPENCURSOR",
    "REQUEST_CLOSECURSOR",
    "REQUEST_CLONECURSOR",
    "REQUEST_FREECURSOR",
    "REQUEST_SETINDEXNAME",
    "REQUEST_SETTOBEGIN",
    "REQUEST_SETTOEND",
    "REQUEST_SETTORECNO",
    "REQUEST_SETTOCURSOR",
    "REQUEST_GETCURRECORD",
    "REQUEST_CLONECURRECORD",
    "REQUEST_GETNEXTRECORD",
    "REQUEST_GETPRIORRECORD",
    "REQUEST_APPENDRECORD",
    "REQUEST_MODIFYRECORD",
    "REQUEST_DELETERECORD",
    "REQUEST_FLUSHBUFFERS",
    "REQUEST_FLUSHOSBUFFERS",
    "REQUEST_REFRESH",
    "REQUEST_SETTOBOOKMARK",
    "REQUEST_FIND",
    "REQUEST_SETRANGE",
    "REQUEST_RESETRANGE",
    "REQUEST_TABLEISLOCKED",
    "REQUEST_RECORDISLOCKED",
    "REQUEST_WRITELOCKTABLE",
    "REQUEST_WRITEUNLOCKTABLE",
    "REQUEST_WRITEUNLOCKRECORD",
    "REQUEST_LOCKSEMAPHORE",
    "REQUEST_UNLOCKSEMAPHORE",
    "REQUEST_GETDATAHEADER",
    "REQUEST_TABLEEXISTS",
    "REQUEST_PROGRESSCALLBACK",
    "REQUEST_CREATETABLE",
    "REQUEST_RESTRUCTURETABLE",
    "REQUEST_REPAIRTABLE",
    "REQUEST_UPGRADETABLE",
    "REQUEST_EMPTYTABLE",
    "REQUEST_DELETETABLE",
    "REQUEST_RENAMETABLE",
    "REQUEST_OPTIMIZETABLE",
    "REQUEST_COPYTABLE",
    "REQUEST_ADDPRIMARYINDEX",
    "REQUEST_ADDSECONDARYINDEX",
    "REQUEST_DELETEINDEX",
    "REQUEST_DELETEALLINDEXES",
    "REQUEST_SUPPRESSAUTOINC",
    "REQUEST_OPENBLOB",
    "REQUEST_FREEBLOB",
    "REQUEST_FREEALLBLOBS",
    "REQUEST_GETBLOB",
    "REQUEST_PUTBLOB",
    "REQUEST_TRUNCATEBLOB",
    "REQUEST_GETBLOBSIZE",
    "REQUEST_ADDEXPRFILTER",
    "REQUEST_ADDCALLBACKFILTER",
    "REQUEST_DROPFILTER",
    "REQUEST_ACTIVATEFILTER",
    "REQUEST_DEACTIVATEFILTER",
    "REQUEST_GETFILTEROPTIMIZELEVEL",
    "REQUEST_CALLBACKRESPONSE",
    "REQUEST_CREATESTMT",
    "REQUEST_PREPARESTMT",
    "REQUEST_SETSTMTPARAMS",
    "REQUEST_EXECUTESTMT",
    "REQUEST_FREESTMT",
    "REQUEST_SAVERESULT",
    "REQUEST_CONNECTPARAMS",
    "REQUEST_BEGINBUFFERLOAD",
    "REQUEST_ENDBUFFERLOAD",
    "REQUEST_BEGINBUFFERSAVE",
    "REQUEST_ENDBUFFERSAVE",
    "REQUEST_GETUSERNAMES",
    "REQUEST_ADDUSER",
    "REQUEST_MODIFYUSER",
    "REQUEST_DELETEUSER",
    "REQUEST_GETUSER",
    "REQUEST_ADDDB",
    "REQUEST_MODIFYDB",
    "REQUEST_DELETEDB",
    "REQUEST_GETDB",
    "REQUEST_GETDBUSERNAMES",
    "REQUEST_ADDDBUSER",
    "REQUEST_MODIFYDBUSER",
    "REQUEST_DELETEDBUSER",
    "REQUEST_GETDBUSER",
    "REQUEST_MODIFYCONFIG",
    "REQUEST_GETCONFIG",
    "REQUEST_GETLOG",
    "REQUEST_STARTSERVER",
    "REQUEST_STOPSERVER",
    "REQUEST_GETUPTIME",
    "REQUEST_GETMEMORYUSAGE",
    "REQUEST_GETMAINPORT",
    "REQUEST_GETADMINPORT",
    "REQUEST_GETSESSIONS",
    "REQUEST_GETCONNECTEDSESSIONS",
    "REQUEST_GETSESSIONINFO",
    "REQUEST_DISCONNECTSESSION",
    "REQUEST_REMOVESESSION",
    "REQUEST_IMPORTTABLE",
    "REQUEST_EXPORTTABLE",
    "",
    "",
    "",
    "REQUEST_TEXTINDEXPARAMS",
    "REQUEST_BACKUPTABLE",
    "REQUEST_RESTORETABLE",
    "REQUEST_READRECORDBLOCK",
    "REQUEST_CANCELRECORD",
    "REQUEST_GETMAINADDRESS",
    "REQUEST_GETADMINADDRESS",
    "REQUEST_GETSERVERNAME",
    "REQUEST_SETTORECBUF",
    "REQUEST_READNEXTRECORDBLOCK",
    "REQUEST_READPRIORRECORDBLOCK",
    "REQUEST_READFIRSTRECORDBLOCK",
    "REQUEST_READLASTRECORDBLOCK",
    "REQUEST_READABSOLUTERECORDBLOCK",
    "REQUEST_READBOOKMARKRECORDBLOCK",
    "REQUEST_REFRESHRECORDBLOCK",
    "REQUEST_ADDRECORDBLOCK",
    "REQUEST_UPDATERECORDBLOCK",
    "REQUEST_DELETERECORDBLOCK",
};
// The one exit for a reply that breaks the format, whether a size is wrong or the zlib stream is
// damaged, so callers see a single error code for both.
[[noreturn]] void RaiseShortReply() {
  RaiseEngineError(MARL_UNCOMPRESS, {}, {}, {}, {}, {}, {}, {});
}

// Rounds up to a multiple of kBufferStep: 10 gives 32768, 32768 stays as it is, and 32769 gives
// 65536.
size_t RoundUpToStep(size_t size) { return (size + kBufferStep - 1) / kBufferStep * kBufferStep; }

// Writes the lowest byte first, whatever the machine's own byte order: 300 in two bytes becomes 2C
// 01. Working byte by byte also avoids alignment trouble, since the body size sits at offset 6.
// `size` may be at most 8.
void PutLe(uint8_t* at, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The reverse of PutLe. The result is unsigned, so callers cast it to the signed type of the field
// to get negative values back.
uint64_t GetLe(const uint8_t* at, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}

// `total` counts the header and `body` does not. A body of one int32 item and one byte item takes
// 8 + 5 = 13 bytes, so total is 23.
void WriteHeader(uint8_t* frame, size_t total, int16_t code, size_t body) {
  PutLe(frame + kTotalSize, static_cast<uint32_t>(total), 4);
  PutLe(frame + kCode, static_cast<uint16_t>(code), 2);
  PutLe(frame + kBodySize, static_cast<uint32_t>(body), 4);
}

}  // namespace

std::string RequestCodeName(int code) {
  if (code < 0 || code >= static_cast<int>(std::size(kRequestNames))) return {};
  return kRequestNames[code];
}

// Codes not listed fall to false, so a new request is not repeated after a lost connection until
// someone adds it here. List a code only if running it twice on the server does no harm.
bool RequestChangesNothing(int code) {
  switch (code) {
    case REQUEST_GETTABLENAMES:
    case REQUEST_GETDBNAMES:
    case REQUEST_SETTOBEGIN:
    case REQUEST_SETTOEND:
    case REQUEST_SETTORECNO:
    case REQUEST_SETTOCURSOR:
    case REQUEST_CLONECURRECORD:
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD:
    case REQUEST_REFRESH:
    case REQUEST_SETTOBOOKMARK:
    case REQUEST_FIND:
    case REQUEST_TABLEISLOCKED:
    case REQUEST_RECORDISLOCKED:
    case REQUEST_GETDATAHEADER:
    case REQUEST_TABLEEXISTS:
    case REQUEST_GETBLOB:
    case REQUEST_GETBLOBSIZE:
    case REQUEST_GETFILTEROPTIMIZELEVEL:
    case REQUEST_GETUSERNAMES:
    case REQUEST_GETUSER:
    case REQUEST_GETDB:
    case REQUEST_GETDBUSERNAMES:
    case REQUEST_GETDBUSER:
    case REQUEST_GETCONFIG:
    case REQUEST_GETLOG:
    case REQUEST_GETUPTIME:
    case REQUEST_GETMEMORYUSAGE:
    case REQUEST_GETMAINPORT:
    case REQUEST_GETADMINPORT:
    case REQUEST_GETSESSIONS:
    case REQUEST_GETCONNECTEDSESSIONS:
    case REQUEST_GETSESSIONINFO:
    case REQUEST_TEXTINDEXPARAMS:
    case REQUEST_READRECORDBLOCK:
    case REQUEST_GETMAINADDRESS:
    case REQUEST_GETADMINADDRESS:
    case REQUEST_GETSERVERNAME:
    case REQUEST_READNEXTRECORDBLOCK:
    case REQUEST_READPRIORRECORDBLOCK:
    case REQUEST_READFIRSTRECORDBLOCK:
    case REQUEST_READLASTRECORDBLOCK:
    case REQUEST_READABSOLUTERECORDBLOCK:
    case REQUEST_READBOOKMARKRECORDBLOCK:
    case REQUEST_REFRESHRECORDBLOCK:
      return true;
    default:
      return false;
  }
}

// Works the other way round from RequestChangesNothing: the exceptions are listed and any other
// code counts as a possible move. The numbers are TRemoteRequest values; 41 to 45, for example,
// run from REQUEST_WRITEUNLOCKTABLE to REQUEST_GETDATAHEADER, and 62 to 68 within the next range
// are the blob requests. A new code that leaves the cursor alone has to be added here.
bool RequestCanMoveCursor(int code) {
  if (code == 17 || code == 31 || code == 32 || code == 38 || code == 39) return false;
  if (code >= 41 && code <= 45) return false;
  if (code >= 61 && code <= 70) return false;
  if (code == 75 || (code >= 83 && code <= 85) || code == 120) return false;
  return true;
}

// ---- Requests ----

void TRequestBuilder::Reserve(size_t size) {
  // Growing may move the buffer, so a pointer taken from Data() earlier is no longer valid after
  // items are added.
  if (buffer_.size() < size) buffer_.resize(RoundUpToStep(size));
}

// The code set by SetCode is kept, and TotalSize() is 0 until Finish runs. Old bytes stay in the
// buffer and are overwritten as items arrive.
void TRequestBuilder::Clear() {
  Reserve(kHeaderSize);
  write_position_ = kHeaderSize;
  total_size_ = 0;
}

void TRequestBuilder::AddItem(const void* data, size_t length) {
  // The length is tested alone first, so that the sum after it cannot wrap around for a huge
  // value. The write position already includes the header, so the limit covers the whole
  // uncompressed frame.
  if (length > kMaxFrameSize || write_position_ + 4 + length > kMaxFrameSize) {
    RaiseEngineError(MARL_INTERNALLIMIT, {}, {}, {}, {}, {}, {}, "Request too large");
  }
  Reserve(write_position_ + 4 + length);
  PutLe(buffer_.data() + write_position_, static_cast<uint32_t>(length), 4);
  // An empty item is just its length of 0; memcpy is skipped because `data` may then be null, as
  // with an empty string_view.
  if (length > 0) std::memcpy(buffer_.data() + write_position_ + 4, data, length);
  write_position_ += 4 + length;
}

void TRequestBuilder::AddInt16(int16_t value) {
  uint8_t bytes[2];
  PutLe(bytes, static_cast<uint16_t>(value), 2);
  AddItem(bytes, 2);
}

// The value -2 takes eight bytes on the wire: the length 04 00 00 00, then FE FF FF FF.
void TRequestBuilder::AddInt32(int32_t value) {
  uint8_t bytes[4];
  PutLe(bytes, static_cast<uint32_t>(value), 4);
  AddItem(bytes, 4);
}

void TRequestBuilder::AddInt64(int64_t value) {
  uint8_t bytes[8];
  PutLe(bytes, static_cast<uint64_t>(value), 8);
  AddItem(bytes, 8);
}

// Sends the double's bit pattern as an eight-byte integer, so no precision is lost. ReadDouble
// undoes it the same way.
void TRequestBuilder::AddDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  uint8_t bytes[8];
  PutLe(bytes, bits, 8);
  AddItem(bytes, 8);
}

void TRequestBuilder::Finish(bool compress) {
  // A builder that was never cleared has an empty buffer but a write position of 10, so this gives
  // the header its room and the body comes out as 0 bytes.
  Reserve(kHeaderSize);
  size_t body = write_position_ - kHeaderSize;
  if (compress) {
    std::vector<uint8_t> packed = CompressBuffer(buffer_.data() + kHeaderSize, body);
    // Compression can enlarge data that does not pack well, so the frame limit is checked again on
    // the packed size.
    if (packed.size() + kHeaderSize > kMaxFrameSize) {
      RaiseEngineError(MARL_COMPRESS, {}, {}, {}, {}, {}, {}, {});
    }
    // The plain items are overwritten: they may hold a password.
    std::fill(buffer_.begin() + kHeaderSize, buffer_.begin() + write_position_, 0);
    // The packed stream may be longer than the items it replaces and need more room than they did.
    Reserve(kHeaderSize + packed.size());
    std::memcpy(buffer_.data() + kHeaderSize, packed.data(), packed.size());
    body = packed.size();
    // The write position now stands behind the zlib stream. An item added here would follow the
    // stream as plain bytes, which is why a new body must begin with Clear.
    write_position_ = kHeaderSize + body;
  }
  total_size_ = kHeaderSize + body;
  WriteHeader(buffer_.data(), total_size_, code_, body);
}

// Zeroes the whole allocated buffer, not just the current frame, so leftovers of longer earlier
// requests go too. The header is lost while TotalSize() keeps its value, so send the request
// before wiping it.
void TRequestBuilder::Wipe() { std::fill(buffer_.begin(), buffer_.end(), 0); }

// ---- Replies ----

size_t TReplyReader::NextLength(size_t capacity) {
  // This has to come first: with fewer than 4 bytes left, the subtraction below would wrap to a
  // huge number and let any length through.
  if (BytesLeft() < 4) RaiseShortReply();
  const int32_t length = static_cast<int32_t>(GetLe(body_ + position_, 4));
  // The sign is tested before the casts to size_t, which would turn a negative length into a huge
  // one. With 7 bytes left, a stated length of 4 is refused because only 3 bytes follow the
  // prefix.
  if (length < 0 || static_cast<size_t>(length) > BytesLeft() - 4 ||
      static_cast<size_t>(length) > capacity) {
    RaiseShortReply();
  }
  return static_cast<size_t>(length);
}

size_t TReplyReader::ReadItem(void* destination, size_t capacity) {
  const size_t length = NextLength(capacity);
  if (length > 0) std::memcpy(destination, body_ + position_ + 4, length);
  position_ += 4 + length;
  return length;
}

// An item longer than `size` already raises in NextLength. A shorter one has been read by the time
// it is noticed, so the position is put back before raising.
void TReplyReader::ReadExact(void* destination, size_t size) {
  const size_t saved = position_;
  if (ReadItem(destination, size) != size) {
    position_ = saved;
    RaiseShortReply();
  }
}

uint8_t TReplyReader::ReadByte() {
  uint8_t value = 0;
  ReadExact(&value, 1);
  return value;
}

int16_t TReplyReader::ReadInt16() {
  uint8_t bytes[2];
  ReadExact(bytes, 2);
  return static_cast<int16_t>(GetLe(bytes, 2));
}

int32_t TReplyReader::ReadInt32() {
  uint8_t bytes[4];
  ReadExact(bytes, 4);
  return static_cast<int32_t>(GetLe(bytes, 4));
}

int64_t TReplyReader::ReadInt64() {
  uint8_t bytes[8];
  ReadExact(bytes, 8);
  return static_cast<int64_t>(GetLe(bytes, 8));
}

double TReplyReader::ReadDouble() {
  const uint64_t bits = static_cast<uint64_t>(ReadInt64());
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}

// The text is built from the stated length rather than up to a zero byte, so zero bytes inside it
// are kept.
std::string TReplyReader::ReadText(size_t max_bytes) {
  const size_t length = NextLength(max_bytes);
  std::string text(reinterpret_cast<const char*>(body_ + position_ + 4), length);
  position_ += 4 + length;
  return text;
}

std::vector<uint8_t> TReplyReader::ReadBytes(size_t max_bytes) {
  const size_t length = NextLength(max_bytes);
  std::vector<uint8_t> bytes(body_ + position_ + 4, body_ + position_ + 4 + length);
  position_ += 4 + length;
  return bytes;
}

void TReplyReader::SkipItem() {
  // The capacity given here never decides, because the check against the bytes behind the prefix
  // is stricter.
  const size_t length = NextLength(BytesLeft());
  position_ += 4 + length;
}

// A size of 2^31 or more turns negative in the cast, and Decode refuses it as smaller than a
// header.
int32_t FrameTotalSize(const uint8_t* frame) {
  return static_cast<int32_t>(GetLe(frame + kTotalSize, 4));
}
int16_t FrameCode(const uint8_t* frame) { return static_cast<int16_t>(GetLe(frame + kCode, 2)); }
int32_t FrameBodySize(const uint8_t* frame) {
  return static_cast<int32_t>(GetLe(frame + kBodySize, 4));
}

void TReplyFrame::Decode(const uint8_t* frame, size_t size, bool compressed) {
  // The size is checked before anything is read, because the header functions below need 10 bytes.
  if (size < kHeaderSize || size > kMaxFrameSize) RaiseShortReply();
  const int32_t total = FrameTotalSize(frame);
  const int32_t body = FrameBodySize(frame);
  // The three values must agree: a frame of 30 bytes has to state a total of 30 and a body of 20.
  // Total is compared with 10 first, so the cast to size_t never sees a negative number.
  if (total < static_cast<int32_t>(kHeaderSize) || static_cast<size_t>(total) != size ||
      body != total - static_cast<int32_t>(kHeaderSize)) {
    RaiseShortReply();
  }
  // The code field is read as unsigned, so error codes above 32767 stay positive.
  error_code_ = static_cast<uint16_t>(FrameCode(frame));
  // An empty body is not a zlib stream even on a compressed connection, and InflateCapped would
  // refuse it, so it takes the plain path below.
  if (compressed && body > 0) {
    std::vector<uint8_t> plain =
        InflateCapped(frame + kHeaderSize, static_cast<size_t>(body), kMaxFrameSize - kHeaderSize);
    total_size_ = kHeaderSize + plain.size();
    if (buffer_.size() < total_size_) buffer_.resize(RoundUpToStep(total_size_));
    // The received header describes the packed body. It is written anew so that Data() and
    // TotalSize() give a consistent uncompressed frame.
    WriteHeader(buffer_.data(), total_size_, static_cast<int16_t>(error_code_), plain.size());
    if (!plain.empty()) std::memcpy(buffer_.data() + kHeaderSize, plain.data(), plain.size());
    return;
  }
  total_size_ = static_cast<size_t>(total);
  if (buffer_.size() < total_size_) buffer_.resize(RoundUpToStep(total_size_));
  std::memcpy(buffer_.data(), frame, total_size_);
}

// Copies only the bytes in use. The buffer grows if needed but never shrinks, so the two
// capacities may differ.
void TReplyFrame::CopyFrom(const TReplyFrame& other) {
  if (buffer_.size() < other.total_size_) buffer_.resize(RoundUpToStep(other.total_size_));
  std::memcpy(buffer_.data(), other.buffer_.data(), other.total_size_);
  total_size_ = other.total_size_;
  error_code_ = other.error_code_;
}

// Inflates piece by piece through a 16 KB chunk, because the final size is unknown and must not be
// taken on trust: 40000 bytes arrive as 16384, 16384 and 7232.
std::vector<uint8_t> InflateCapped(const uint8_t* input, size_t length, size_t limit) {
  if (input == nullptr || length == 0) RaiseShortReply();
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) RaiseShortReply();
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = static_cast<uInt>(length);
  std::vector<uint8_t> output;
  uint8_t chunk[16384];
  int result = Z_OK;
  bool too_big = false;
  while (result == Z_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof(chunk);
    result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_OK || result == Z_STREAM_END) {
      const size_t produced = sizeof(chunk) - stream.avail_out;
      // Tested before the chunk is appended, so the output never grows past the limit however far
      // a small input would expand.
      if (output.size() + produced > limit) {
        too_big = true;
        break;
      }
      output.insert(output.end(), chunk, chunk + produced);
    }
    // Input used up, room left in the chunk and no end of stream means the stream was cut short.
    // If the chunk is full, zlib may still hold output, so the loop goes round again.
    if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) result = Z_DATA_ERROR;
  }
  // The end of the stream must coincide with the end of the input; bytes left over after it count
  // as damage.
  const bool complete = !too_big && result == Z_STREAM_END && stream.avail_in == 0;
  // zlib's state is released before the raise, which would otherwise skip this call and leak it.
  inflateEnd(&stream);
  if (!complete) RaiseShortReply();
  return output;
}

// ---- The TCP socket ----

namespace {

// Owns the descriptor, and fd_ of -1 means not connected. Copying is disabled because two owners
// would close the same descriptor twice.
class TTcpSocket final : public TRemoteSocket {
 public:
  explicit TTcpSocket(int fd) : fd_(fd) {}
  ~TTcpSocket() override { Close(); }
  TTcpSocket(const TTcpSocket&) = delete;
  TTcpSocket& operator=(const TTcpSocket&) = delete;

  bool Connected() const override { return fd_ >= 0; }

  bool Write(const uint8_t* data, size_t length) override {
    while (length > 0 && fd_ >= 0) {
      // send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns
      // a write to a closed connection into an error return; otherwise SIGPIPE could end the
      // process.
      const ssize_t n = ::send(fd_, data, length, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Close();
        return false;
      }
      data += n;
      length -= static_cast<size_t>(n);
    }
    return fd_ >= 0;
  }

  bool WaitReadable(int msecs) override {
    if (fd_ < 0) return true;  // the read that follows reports the lost connection
    pollfd entry{fd_, POLLIN, 0};
    for (;;) {
      const int n = ::poll(&entry, 1, msecs);
      if (n < 0 && errno == EINTR) continue;
      // Only a timeout gives 0. A closed peer or a failed poll also returns true, and the Read
      // that follows finds out what happened.
      return n != 0;
    }
  }

  // One call may return less than asked, so the caller has to loop until it has a whole frame.
  // `length` must be above 0, since a result of 0 is taken as the peer closing.
  size_t Read(uint8_t* data, size_t length) override {
    while (fd_ >= 0) {
      const ssize_t n = ::recv(fd_, data, length, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      return static_cast<size_t>(n);
    }
    Close();
    return 0;
  }

  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    // Resetting fd_ makes a second Close harmless. The destructor calls it even after a failed
    // read or write, when the system may have given the same number to another file.
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<TRemoteSocket> OpenTcpSocket(const TDataSession& session) {
  const std::string& node =
      session.RemoteHost().empty() ? session.RemoteAddress() : session.RemoteHost();
  const std::string service = session.RemoteService().empty() ? std::to_string(session.RemotePort())
                                                              : session.RemoteService();
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are accepted; the loop below tries them in the order getaddrinfo
  // returns them.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(node.c_str(), service.c_str(), &hints, &found) != 0) return nullptr;
  int fd = -1;
  for (addrinfo* it = found; it != nullptr; it = it->ai_next) {
    // SOCK_CLOEXEC keeps the connection from being inherited by programs this process starts.
    fd = ::socket(it->ai_family, it->ai_socktype | SOCK_CLOEXEC, it->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, it->ai_addr, it->ai_addrlen) == 0) break;
    ::close(fd);
    // Reset after each failed attempt, so that after the loop fd is either a connected socket or
    // -1.
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd < 0) return nullptr;
  return std::make_unique<TTcpSocket>(fd);
}

}  // namespace dorvik::marl
