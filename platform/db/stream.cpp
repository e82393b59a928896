/*
 * Measures a stream by seeking to its end and back again.
 */
#include "platform/db/stream.h"

namespace dorvik {

std::int64_t TStream::Size() {
  std::int64_t position = Seek(0, soCurrent);
  std::int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

}  // namespace dorvik
