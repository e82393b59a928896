#pragma once
// The error raised when the operating system refuses a request of this layer.

#include <string>

#include "platform/rtl/exceptions.h"

namespace dorvik {

// A call to the operating system failed: a program that cannot be started, a folder that
// cannot be read. The message names the object and the system's reason.
class EOSError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EOSError"; }
};

}  // namespace dorvik
