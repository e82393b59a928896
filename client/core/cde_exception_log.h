// The exception log Except.txt: one report per error that no handler caught, appended to the
// file in the program folder.
#pragma once

#include <exception>
#include <string>

#include "platform/os/host.h"
#include "platform/rtl/date_time.h"

namespace dorvik {

// The class name a report gives for `error`: the system's own name for its exceptions
// ("EConvertError"), else the demangled C++ type name.
std::string ExceptionClassName(const std::exception& error);

// The report's lines, each ending with "\r\n": the time in the long date and long time formats
// of the default format settings, the class, the message (its own line breaks kept), the seven
// memory figures as signed 32-bit numbers, then two empty lines.
std::string ExceptionReport(const std::exception& error, TDateTime now,
                            const MemoryStatus& memory);

// Appends the report of `error` (at Now(), with the memory figures of this process) to
// `path`, creating the file when missing. Returns false when the file cannot be written; never
// raises.
bool AppendExceptionReport(const std::string& path, const std::exception& error);

}  // namespace dorvik
