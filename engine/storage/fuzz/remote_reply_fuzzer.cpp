// libFuzzer target: the replies of a hostile database server. A remote session logs in to a
// stand-in socket that answers the connection, the login, the database and the cursor handle
// itself, and every other request from the input: its first byte picks the server version and
// whether bodies come compressed (its top bit: a LAN session's do not), the rest is the byte
// stream the server sends, frame headers included. On it a cursor is opened, read through with
// every field got and put back, searched, given a range, read in blocks and through its BLOBs,
// and written back. Engine errors are expected answers;
// anything else (a crash, a sanitizer report, another exception, a hang) is a fault.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/remote/remote_directory.h"
#include "engine/remote/remote_protocol.h"
#include "engine/remote/remote_session.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "platform/rtl/exceptions.h"

namespace {

using namespace dorvik::marl;

constexpr int64_t kVersions[] = {30300, 30500, 30600, 30800, 31100, kRemoteEngineVersion};

void PutLe(std::vector<uint8_t>& out, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A reply frame with error code 0 and the given items, its body as one zlib stream when
// `compressed`.
std::vector<uint8_t> ReplyFrame(const std::vector<std::vector<uint8_t>>& items, bool compressed) {
  std::vector<uint8_t> body;
  for (const auto& item : items) {
    PutLe(body, item.size(), 4);
    body.insert(body.end(), item.begin(), item.end());
  }
  if (compressed && !body.empty()) {
    uLongf packed_size = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, body.data(), static_cast<uLong>(body.size()), 9);
    packed.resize(packed_size);
    body.swap(packed);
  }
  std::vector<uint8_t> frame;
  PutLe(frame, body.size() + remote_frame::kHeaderSize, 4);
  PutLe(frame, 0, 2);
  PutLe(frame, body.size(), 4);
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

std::vector<uint8_t> Le(uint64_t value, size_t size) {
  std::vector<uint8_t> bytes;
  PutLe(bytes, value, size);
  return bytes;
}

// The server side of one connection: the requests the session needs before any cursor are
// answered here, every other one from the input's stream. The stream running out closes the
// connection; a reconnection finds no server.
class ScriptedSocket : public TRemoteSocket {
 public:
  ScriptedSocket(int64_t version, bool compressed, const uint8_t* stream, size_t size)
      : version_(version), compressed_(compressed), stream_(stream), size_(size) {}

  bool Connected() const override { return connected_; }

  bool Write(const uint8_t* data, size_t length) override {
    if (!connected_) return false;
    // Only a frame's first six bytes (total size and code) matter; the rest is passed over.
    while (length > 0) {
      if (frame_left_ == 0) {
        const size_t n = std::min(length, kSizeAndCode - header_.size());
        header_.insert(header_.end(), data, data + n);
        data += n;
        length -= n;
        if (header_.size() < kSizeAndCode) break;
        const uint32_t total = static_cast<uint32_t>(header_[0] | header_[1] << 8 |
                                                     header_[2] << 16 | header_[3] << 24);
        const auto code = static_cast<int16_t>(header_[4] | header_[5] << 8);
        header_.clear();
        Answer(code);
        frame_left_ = total > kSizeAndCode ? total - kSizeAndCode : 0;
        continue;
      }
      const size_t step = std::min(length, frame_left_);
      frame_left_ -= step;
      data += step;
      length -= step;
    }
    return true;
  }

  bool WaitReadable(int) override { return true; }

  size_t Read(uint8_t* data, size_t length) override {
    if (!connected_) return 0;
    if (!pending_.empty()) {
      const size_t n = std::min(length, pending_.size());
      std::copy_n(pending_.begin(), n, data);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
      return n;
    }
    if (position_ >= size_) {
      connected_ = false;
      return 0;
    }
    const size_t n = std::min(length, size_ - position_);
    std::memcpy(data, stream_ + position_, n);
    position_ += n;
    return n;
  }

  void Close() override { connected_ = false; }

 private:
  static constexpr size_t kSizeAndCode = 6;

  void Answer(int16_t code) {
    std::vector<uint8_t> frame;
    switch (code) {
      case REQUEST_CONNECTPARAMS:  // never compressed
        frame = ReplyFrame({Le(1, 4), Le(static_cast<uint64_t>(version_), 8)}, false);
        break;
      case REQUEST_LOGIN:
        frame = ReplyFrame({}, compressed_);
        break;
      case REQUEST_OPENDATADIR:
        frame = ReplyFrame({Le(5, 4)}, compressed_);
        break;
      case REQUEST_CREATECURSOR:
        frame = ReplyFrame({Le(9, 4)}, compressed_);
        break;
      default:
        return;  // from the stream
    }
    pending_.insert(pending_.end(), frame.begin(), frame.end());
  }

  int64_t version_;
  bool compressed_;
  const uint8_t* stream_;
  size_t size_;
  size_t position_ = 0;
  bool connected_ = true;
  std::vector<uint8_t> header_;
  size_t frame_left_ = 0;
  std::deque<uint8_t> pending_;
};

template <typename Step>
void Attempt(Step step) {
  try {
    step();
  } catch (const EMarlEngineError&) {
  } catch (const dorvik::EAbort&) {
  }
}

// Every field of the record read and written back as it was.
void TouchFields(TDataCursor& cursor, uint8_t* record) {
  std::vector<uint8_t> value(512);
  for (int field = 1; field <= cursor.GetFieldCount(); ++field) {
    bool is_null = false;
    Attempt([&] { cursor.GetField(field, record, is_null, value.data()); });
    Attempt([&] { cursor.PutField(field, record, false, true, is_null ? nullptr : value.data()); });
  }
}

void Drive(TDataDirectory* directory) {
  std::unique_ptr<TDataCursor> remote = TDataCursor::New(directory);
  TDataCursor& cursor = *remote;
  cursor.SetTableName("Accounts");
  cursor.Open();
  const size_t record_size = cursor.GetRecordSize();
  std::vector<uint8_t> record(record_size);
  Attempt([&] { cursor.GetRecordCount(); });
  Attempt([&] {
    cursor.SetToBegin();
    for (int i = 0; i < 20 && cursor.GetNextRecord(record.data()) == 0; ++i) {
      TouchFields(cursor, record.data());
    }
  });
  Attempt([&] { cursor.GetPriorRecord(record.data()); });
  Attempt([&] { cursor.FindKey(false, record.data(), 0, true, 0, record.data()); });
  Attempt([&] { cursor.SetRange(false, record.data(), 1, record.data(), 1); });
  Attempt([&] { cursor.SetIndexName("BYNAME"); });
  Attempt([&] {
    std::vector<uint8_t> block(4 * record_size);
    int32_t count = 4;
    cursor.ReadRecordBlock(count, block.data());
  });
  for (int field = 1; field <= cursor.GetFieldCount(); ++field) {
    Attempt([&] {
      int32_t size = 0;
      if (cursor.OpenBlob(field, record.data(), false, size, false, false, 1) != 0) return;
      std::vector<uint8_t> blob(static_cast<size_t>(std::clamp(size, 1, 1 << 16)));
      int32_t count = 0;
      cursor.GetBlob(field, record.data(), false, count, static_cast<int32_t>(blob.size()),
                     blob.data(), 0);
      cursor.FreeBlob(field, record.data(), false);
    });
  }
  Attempt([&] { cursor.ModifyRecord(record.data(), true, false); });
  Attempt([&] { cursor.Close(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int64_t version = kVersions[(data[0] & 0x7F) % std::size(kVersions)];
  const bool compressed = (data[0] & 0x80) == 0;
  TDataSession session;
  session.SetLanConnection(!compressed);
  bool connected_once = false;
  TRemoteSession client(session, [&](const TDataSession&) -> std::unique_ptr<TRemoteSocket> {
    if (connected_once) return nullptr;
    connected_once = true;
    return std::make_unique<ScriptedSocket>(version, compressed, data + 1, size - 1);
  });
  SetRemoteSide(session, true);
  session.SetRemoteAddress("127.0.0.1");
  session.SetRemoteUser("anna");
  session.SetRemotePassword("pw");
  Attempt([&] {
    client.Connect();
    client.Login();
    TDataDirectory* directory = OpenDataDirectory(session, "Sales", "");
    Attempt([&] { Drive(directory); });
    Attempt([&] { CloseDataDirectory(session, directory); });
  });
  return 0;
}
