/*
 * Turns buffers into zlib streams and back in memory, raising an engine error instead of returning
 * partial output.
 */
#include "engine/storage/files/compression.h"

#include <zlib.h>

#include "engine/base/errors.h"

namespace dorvik::marl {

std::vector<uint8_t> CompressBuffer(const void* input, size_t length) {
  if (input == nullptr && length > 0) RaiseEngineError(MARL_COMPRESS, {}, {}, {}, {}, {}, {}, {});
  // compressBound gives the worst-case size, so one call always has room; compress2 then sets
  // out_length to the size used, and the buffer is cut to it.
  uLongf out_length = compressBound(static_cast<uLong>(length));
  std::vector<uint8_t> output(out_length);
  const int result = compress2(output.data(), &out_length, static_cast<const Bytef*>(input),
                               static_cast<uLong>(length), Z_BEST_COMPRESSION);
  if (result != Z_OK) RaiseEngineError(MARL_COMPRESS, {}, {}, {}, {}, {}, {}, {});
  output.resize(out_length);
  return output;
}

std::vector<uint8_t> DecompressBuffer(const void* input, size_t length) {
  if (input == nullptr || length == 0) {
    RaiseEngineError(MARL_UNCOMPRESS, {}, {}, {}, {}, {}, {}, {});
  }
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) RaiseEngineError(MARL_UNCOMPRESS, {}, {}, {}, {}, {}, {}, {});
  stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(input));
  stream.avail_in = static_cast<uInt>(length);
  std::vector<uint8_t> output;
  uint8_t chunk[16384];
  int result = Z_OK;
  // Output is gathered in 16 KB chunks because the stream does not tell its inflated size. A full
  // chunk with no input left is not yet an error, since inflate may still hold output for the next
  // pass.
  while (result == Z_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof(chunk);
    result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_OK || result == Z_STREAM_END) {
      output.insert(output.end(), chunk, chunk + (sizeof(chunk) - stream.avail_out));
    }
    // Input used up without the stream's end: the stream is cut short.
    if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) result = Z_DATA_ERROR;
  }
  // Leftover input means bytes after the stream's end. The result is judged before inflateEnd, so
  // the stream is released on failure too.
  const bool complete = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!complete) RaiseEngineError(MARL_UNCOMPRESS, {}, {}, {}, {}, {}, {}, {});
  return output;
}

}  // namespace dorvik::marl
