#pragma once
// TStream: the byte stream through which BLOB fields are read and written piece by piece.
// Each dataset supplies its own BLOB stream (CreateBlobStream); the framework only uses this
// interface. A stream owns nothing of the dataset; destroying it ends its access to the BLOB.

#include <cstdint>

namespace dorvik {

enum TSeekOrigin : std::uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to `count` bytes at the position; returns how many were read (0 at the end).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes `count` bytes at the position; returns how many were written.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  // Cuts the stream at the position. The default does nothing.
  virtual void Truncate() {}

  std::int64_t Position() { return Seek(0, soCurrent); }
  // The size; the position is left where it was.
  virtual std::int64_t Size();
};

}  // namespace dorvik
