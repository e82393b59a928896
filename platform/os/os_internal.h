#pragma once
// Helpers shared by the sources of platform/os; not part of its interface.

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/rtl/str_utils.h"

namespace dorvik::os_internal {

// Program and file names compare as the original platform's file system compares them:
// letters without regard to case, Unicode letters included.
inline bool SameFileName(std::string_view a, std::string_view b) {
  return SameText(a, b) || AnsiUpperCase(a) == AnsiUpperCase(b);
}

inline std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace dorvik::os_internal
