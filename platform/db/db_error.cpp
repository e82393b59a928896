/*
 * Builds error texts and raises them as EDatabaseError, and passes exceptions that are reported
 * rather than raised to a replaceable handler. DatabaseErrorFmt expands its text first and leaves
 * the prefix and the throw to DatabaseError.
 */
#include "platform/db/db_error.h"

#include <cstdio>
#include <utility>

namespace dorvik {

std::string FormatDbMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(format.size() + 32);
  auto arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char k = format[i + 1];
      if (k == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (k == 's' || k == 'd') {
        // With too few arguments the placeholder vanishes: "Field '%s' not found" without any
        // gives "Field '' not found". Surplus arguments are ignored.
        if (arg != args.end()) out.append(*arg++);
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

void DatabaseError(std::string_view message, std::string_view component) {
  if (component.empty()) throw EDatabaseError(std::string(message));
  std::string text(component);
  text += ": ";
  text += message;
  throw EDatabaseError(std::move(text));
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> args,
                      std::string_view component) {
  DatabaseError(FormatDbMessage(format, args), component);
}

namespace {

DataExceptionHandler& Handler() {
  // Created on first use, so a handler can be installed even during static initialisation.
  static DataExceptionHandler handler;
  return handler;
}

}  // namespace

void SetDataExceptionHandler(DataExceptionHandler handler) { Handler() = std::move(handler); }

void HandleDataException(const std::exception& error) {
  // An installed handler receives EAbort too; only the default path below filters it.
  if (Handler()) {
    Handler()(error);
    return;
  }
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  std::fprintf(stderr, "%s\n", error.what());
}

}  // namespace dorvik
