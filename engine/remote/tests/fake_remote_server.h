#pragma once
// A scripted database server on loopback for the remote client's tests. It accepts one connection
// at a time, reads whole request frames, records them (with their items, inflated when the
// server is told that bodies are compressed) and answers each with the frames its responder
// returns. An empty frame in the answer closes the connection instead. Around it, what every
// such test builds alike: item encoders, cursor states, the connection answers, an engine session
// logged in to the server, and the code an action raises.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/base/errors.h"
#include "engine/remote/remote_directory.h"
#include "engine/remote/remote_protocol.h"
#include "engine/remote/remote_session.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/tables/engine_session.h"
#include "engine/testing/engine_test_support.h"

namespace dorvik::marl::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes Le(uint64_t value, size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}
inline Bytes I8(uint8_t v) { return Bytes{v}; }
inline Bytes I16(int16_t v) { return Le(static_cast<uint16_t>(v), 2); }
inline Bytes I32(int32_t v) { return Le(static_cast<uint32_t>(v), 4); }
inline Bytes I64(int64_t v) { return Le(static_cast<uint64_t>(v), 8); }
inline Bytes F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return Le(bits, 8);
}
inline Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The item lists one after the other.
inline std::vector<Bytes> Join(const std::vector<std::vector<Bytes>>& parts) {
  std::vector<Bytes> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The table's counters a cursor state carries.
struct TableCounters {
  int32_t physical = 3;
  int32_t last_id = 3;
  double last_update = 700000.0;
  int32_t live = 3;
};

// The items of a cursor state: sequence number, record number, record count, the table's
// counters, the current key, BOF and EOF.
inline std::vector<Bytes> CursorState(int32_t sequence, int32_t record, int32_t count,
                                      const Bytes& key, bool bof, bool eof,
                                      const TableCounters& counters = {}) {
  return {I32(sequence),
          I32(record),
          I32(count),
          I32(counters.physical),
          I32(counters.last_id),
          F64(counters.last_update),
          I32(counters.live),
          key,
          I8(bof),
          I8(eof)};
}

// Items one after the other, each behind its 4-byte length.
inline Bytes Items(const std::vector<Bytes>& items) {
  Bytes body;
  for (const Bytes& item : items) {
    const Bytes length = I32(static_cast<int32_t>(item.size()));
    body.insert(body.end(), length.begin(), length.end());
    body.insert(body.end(), item.begin(), item.end());
  }
  return body;
}

inline Bytes Deflate(const Bytes& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  Bytes packed(size);
  compress2(packed.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9);
  packed.resize(size);
  return packed;
}

inline Bytes Inflate(const Bytes& packed) {
  return InflateCapped(packed.data(), packed.size(), 1u << 26);
}

// A frame of the code with the body as given.
inline Bytes RawFrame(int16_t code, const Bytes& body) {
  Bytes frame = I32(static_cast<int32_t>(body.size() + 10));
  const Bytes c = I16(code);
  frame.insert(frame.end(), c.begin(), c.end());
  const Bytes b = I32(static_cast<int32_t>(body.size()));
  frame.insert(frame.end(), b.begin(), b.end());
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// A frame of the code with its items, the body compressed when asked.
inline Bytes Frame(int16_t code, const std::vector<Bytes>& items, bool compress = false) {
  const Bytes plain = Items(items);
  return RawFrame(code, compress && !plain.empty() ? Deflate(plain) : plain);
}

inline std::vector<Bytes> SplitItems(const Bytes& body) {
  std::vector<Bytes> items;
  size_t at = 0;
  while (at + 4 <= body.size()) {
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(body[at + i]) << (8 * i);
    at += 4;
    if (length > body.size() - at) break;
    items.emplace_back(body.begin() + at, body.begin() + at + length);
    at += length;
  }
  return items;
}

// The reply to an open that carries the table's state (servers from 30800 on): the read-only
// flags, the data header, one descriptor per field, the index header (empty but for the given
// bytes when shorter) and an empty BLOB header; then the cursor state before the first record,
// the index number, the language and sort ids, the field count and the record size.
inline std::vector<Bytes> OpenCursorReply(const std::vector<TFieldDesc>& fields,
                                          uint16_t record_size, Bytes index_header = {},
                                          bool read_only = false, bool attribute = false) {
  TDataHeader header;
  header.SetFieldCount(static_cast<uint16_t>(fields.size()));
  uint16_t blobs = 0;
  for (const TFieldDesc& field : fields) blobs += field.Type() == field_type::kBlob ? 1 : 0;
  header.SetBlobFieldCount(blobs);
  header.SetRecordSize(record_size);
  header.SetFormatVersion(5);
  std::vector<Bytes> items = {I8(read_only), I8(attribute),
                              Bytes(header.bytes.begin(), header.bytes.end())};
  for (const TFieldDesc& field : fields) items.emplace_back(field.bytes.begin(), field.bytes.end());
  index_header.resize(kIndexHeaderSize, 0);
  items.push_back(index_header);
  items.push_back(Bytes());
  return Join({items,
               CursorState(0, 0, 3, I32(0), true, false),
               {I8(0), I16(0), I16(0), I16(static_cast<int16_t>(fields.size())),
                I16(static_cast<int16_t>(record_size))}});
}

struct FakeRequest {
  int connection = 0;
  int16_t code = 0;
  Bytes frame;  // as received
  Bytes body;   // the plain items
  std::vector<Bytes> items;
};

class FakeRemoteServer {
 public:
  using Responder = std::function<std::vector<Bytes>(const FakeRequest&)>;

  explicit FakeRemoteServer(Responder responder) : responder_(std::move(responder)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listen_fd_, 4);
    socklen_t length = sizeof(address);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe(stop_pipe_) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }

  ~FakeRemoteServer() {
    const char byte = 1;
    if (::write(stop_pipe_[1], &byte, 1) < 0) {
    }
    thread_.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }
  FakeRemoteServer(const FakeRemoteServer&) = delete;
  FakeRemoteServer& operator=(const FakeRemoteServer&) = delete;

  int Port() const { return port_; }
  // Request bodies other than the connection requests (0 and 82) come compressed.
  void SetCompressed(bool compressed) {
    std::lock_guard<std::mutex> lock(mutex_);
    compressed_ = compressed;
  }
  std::vector<FakeRequest> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::vector<int16_t> Codes() {
    std::vector<int16_t> codes;
    for (const FakeRequest& r : Requests()) codes.push_back(r.code);
    return codes;
  }
  // The items of the nth request of the code (none when there is no such request).
  std::vector<Bytes> ItemsOf(int16_t code, int nth = 0) {
    for (const FakeRequest& r : Requests()) {
      if (r.code == code && nth-- == 0) return r.items;
    }
    return {};
  }
  int CountOf(int16_t code) {
    int count = 0;
    for (int16_t c : Codes()) count += c == code ? 1 : 0;
    return count;
  }
  // Waits (at most 10 seconds) until `count` requests arrived.
  bool WaitForRequests(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return requests_.size() >= count; });
  }

 private:
  // Waits for the descriptor or the stop signal; false on stop.
  bool WaitFor(int fd) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    for (;;) {
      if (::poll(entries, 2, -1) < 0) continue;
      if (entries[1].revents != 0) return false;
      if (entries[0].revents != 0) return true;
    }
  }

  bool ReadExactly(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
      if (!WaitFor(fd)) return false;
      const ssize_t n = ::recv(fd, data, size, 0);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  void Run() {
    int connection = 0;
    while (WaitFor(listen_fd_)) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connection;
      Serve(fd, connection);
      ::close(fd);
    }
  }

  void Serve(int fd, int connection) {
    for (;;) {
      Bytes frame(10);
      if (!ReadExactly(fd, frame.data(), 10)) return;
      const int32_t total = FrameTotalSize(frame.data());
      if (total < 10) return;
      frame.resize(static_cast<size_t>(total));
      if (!ReadExactly(fd, frame.data() + 10, frame.size() - 10)) return;
      FakeRequest request;
      request.connection = connection;
      request.code = FrameCode(frame.data());
      request.frame = frame;
      Bytes body(frame.begin() + 10, frame.end());
      bool compressed;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        compressed = compressed_;
      }
      if (compressed && request.code != REQUEST_RECONNECT &&
          request.code != REQUEST_CONNECTPARAMS) {
        body = Inflate(body);
      }
      request.body = body;
      request.items = SplitItems(body);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      arrived_.notify_all();
      for (const Bytes& reply : responder_(request)) {
        if (reply.empty()) return;  // drop the connection
        if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
      }
    }
  }

  Responder responder_;
  int listen_fd_ = -1;
  int port_ = 0;
  int stop_pipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<FakeRequest> requests_;
  bool compressed_ = false;
  std::thread thread_;
};

// The answers every scripted server gives alike: the connection (the session id, and the server
// version unless it is 0), a reconnection, and nothing to a logout or an answer to a callback.
// None for any other request.
inline std::optional<std::vector<Bytes>> ConnectionAnswer(const FakeRequest& request,
                                                          int64_t version, int32_t session_id = 1) {
  switch (request.code) {
    case REQUEST_CONNECTPARAMS:
      if (version == 0) return std::vector<Bytes>{Frame(0, {I32(session_id)})};
      return std::vector<Bytes>{Frame(0, {I32(session_id), I64(version)})};
    case REQUEST_RECONNECT:
      return std::vector<Bytes>{Frame(0, {})};
    case REQUEST_LOGOUT:
    case REQUEST_CALLBACKRESPONSE:
      return std::vector<Bytes>{};
    default:
      return std::nullopt;
  }
}

// An engine session of the remote kind, connected and logged in to the server.
struct LoggedInSession {
  explicit LoggedInSession(const FakeRemoteServer& server, std::string_view user = "anna",
                           std::string_view password = "pw") {
    SetRemoteSide(session, true);
    session.SetRemoteAddress("127.0.0.1");
    session.SetRemotePort(server.Port());
    session.SetRemoteUser(user);
    session.SetRemotePassword(password);
    RemoteClient(session).Connect();
    RemoteClient(session).Login();
  }
  TDataSession session;
};

}  // namespace dorvik::marl::testing
