#pragma once
// Helpers shared by the data file's source files.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/files/file_handler.h"

namespace dorvik::marl::data_file_internal {

inline constexpr size_t kIoBufferStep = 4096;

// Grows `buffer` to at least `size` bytes in whole steps; never shrinks; new bytes are zero.
inline void Grow(std::vector<uint8_t>& buffer, size_t size, size_t step) {
  size_t rounded = (size + step - 1) / step * step;
  if (buffer.size() < rounded) buffer.resize(rounded, 0);
}

// The shared file object's critical section around a positioned transfer: the handles of a disk
// file share one position, so a seek and its read or write must be one step.
class FileSection {
 public:
  explicit FileSection(TFileHandler& file) : file_(file) { file_.Enter(); }
  ~FileSection() { file_.Leave(); }
  FileSection(const FileSection&) = delete;
  FileSection& operator=(const FileSection&) = delete;

 private:
  TFileHandler& file_;
};

}  // namespace dorvik::marl::data_file_internal
