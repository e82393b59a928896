#include "client/core/data/cde_exception_log.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <typeinfo>

#include "engine/include/marl/errors.h"
#include "platform/os/files.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"

namespace dorvik {

namespace {

constexpr char kLineEnd[] = "\r\n";

// The figures are the 32-bit memory status of the original platform: it reports at most
// 4 GB - 1 and the log prints them as signed numbers, so 2 GB and more come out negative.
std::int32_t AsSigned32(std::uint64_t value) {
  std::uint64_t capped = std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max());
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(capped));
}

std::string Figure(const char* name, std::uint64_t value) {
  return std::string("    - ") + name + ":  " + std::to_string(AsSigned32(value)) + kLineEnd;
}

}  // namespace

std::string ExceptionClassName(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->ClassName();
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

std::string ExceptionReport(const std::exception& error, TDateTime now, const MemoryStatus& memory,
                            const std::string& message) {
  std::string report = FormatDateTime("dddddd\" at \"tt", now) + kLineEnd;
  report += "  Class:  " + ExceptionClassName(error) + kLineEnd;
  std::string text = message.empty() ? std::string(error.what()) : message;
  // A message's own line breaks ("\r") become the file's line ends.
  for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 2)) {
    if (at + 1 < text.size() && text[at + 1] == '\n') continue;
    text.insert(at + 1, "\n");
  }
  report += "  Message:  " + text + kLineEnd;
  report += std::string("  Operating System Memory Information:") + kLineEnd;
  report += "  " + std::string(36, '=') + kLineEnd;
  report += Figure("Memory Load", memory.memory_load);
  report += Figure("Total Physical", memory.total_physical);
  report += Figure("Available Physical", memory.available_physical);
  report += Figure("Total Virtual", memory.total_virtual);
  report += Figure("Available Virtual", memory.available_virtual);
  report += Figure("Total Page File", memory.total_page_file);
  report += Figure("Available Page File", memory.available_page_file);
  report += kLineEnd;
  report += kLineEnd;
  return report;
}

bool AppendExceptionReport(const std::string& path, const std::exception& error,
                           const std::string& message) {
  try {
    std::string report = ExceptionReport(error, Now(), ReadMemoryStatus(), message);
    // The errors name tables, users and data: the log is the user's own (AppendToFile: 0600).
    return AppendToFile(path, report);
  } catch (...) {
    // A failure to log must never keep the error from being shown.
    return false;
  }
}

std::string EngineErrorText(const std::exception& error) {
  const auto* engine = dynamic_cast<const marl::EMarlEngineError*>(&error);
  if (engine == nullptr) return error.what();
  std::string text;
  if (!engine->ErrorTableName.empty()) text += "Table: " + engine->ErrorTableName + "\r";
  text += "Code: " + std::to_string(engine->ErrorCode);
  const std::string name = marl::EngineErrorName(engine->ErrorCode);
  if (!name.empty()) text += " (" + name + ")";
  return text + "\r" + error.what();
}

}  // namespace dorvik
