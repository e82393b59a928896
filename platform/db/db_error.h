#pragma once
// Raising the framework's database errors, and the hook through which an exception that must not
// unwind (one raised inside a filter callback or a BLOB stream's close) reaches the application.

#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace dorvik {

// Replaces each "%s" or "%d" of `format` by the next argument, in order; "%%" is a percent sign.
std::string FormatDbMessage(std::string_view format, std::initializer_list<std::string_view> args);

// Raises EDatabaseError with `message`, prefixed by "<component>: " when a component name is given.
[[noreturn]] void DatabaseError(std::string_view message, std::string_view component = {});
[[noreturn]] void DatabaseErrorFmt(std::string_view format,
                                   std::initializer_list<std::string_view> args,
                                   std::string_view component = {});

// Where exceptions go that the framework reports instead of raising. The UI layer installs the
// application's handler; the default writes the message to stderr and ignores EAbort.
// An empty handler restores the default. Not synchronised: install it at start-up.
using DataExceptionHandler = std::function<void(const std::exception&)>;
void SetDataExceptionHandler(DataExceptionHandler handler);
void HandleDataException(const std::exception& error);

}  // namespace dorvik
