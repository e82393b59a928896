// libFuzzer target: any bytes as a report template (a template file, or one another user saved
// in Items). Read; a template that reads is written, and what is written must read and write
// again to the very same text: a template the designer saves never changes by being opened and
// saved once more, and nothing it holds is lost on the way. Nothing is touched outside memory,
// so each input stands alone. A refusal (EReportError) is an answer; a crash, a sanitizer
// report, another exception or a hang is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/office/fuzz/offscreen_application.h"
#include "platform/office/reports/report_template.h"
#include "platform/office/reports/report_types.h"

namespace {

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "report template fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  dorvik::testing::MakeOffscreenApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorvik;
  TReportLayout layout;
  try {
    layout = ReadReportTemplate(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EReportError&) {
    return 0;
  }
  const std::string written = WriteReportTemplate(layout);
  TReportLayout again;
  try {
    again = ReadReportTemplate(written);
  } catch (const EReportError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    Fault("a template written from one that read does not read");
  }
  if (WriteReportTemplate(again) != written) Fault("a template written again is another text");
  return 0;
}
