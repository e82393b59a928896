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
// of the default format settings, the class, the message (its own line breaks kept; `message`
// in place of the exception's own when given), the seven memory figures as signed 32-bit
// numbers, then two empty lines.
std::string ExceptionReport(const std::exception& error, TDateTime now, const MemoryStatus& memory,
                            const std::string& message = {});

// Appends the report of `error` (at Now(), with the memory figures of this process) to
// `path`, creating the file private to the user (0600) when missing. Returns false when the
// file cannot be written; never raises.
bool AppendExceptionReport(const std::string& path, const std::exception& error,
                           const std::string& message = {});

// What the engine says of `error`, one item a line ("\r" between them): "Table: <name>" when it
// names one, "Code: <number> (<name>)" and its message for an engine error; the message alone
// for any other error.
std::string EngineErrorText(const std::exception& error);

}  // namespace dorvik
