// libFuzzer target: any bytes as a rich-text file. Read (as RTF, or as plain text when they are
// none), written as RTF and read again. Nothing is touched outside memory, so each input stands
// alone. Any result is fine; a crash, a hang, a leak or an escaped exception is not.

#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/office/fuzz/offscreen_application.h"
#include "platform/office/rtf/rtf.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  dorvik::testing::MakeOffscreenApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  QTextDocument document;
  dorvik::ReadRichText(bytes, document);
  std::string written = dorvik::WriteRtf(document);
  QTextDocument again;
  dorvik::ReadRtf(written, again);
  if (!dorvik::IsRtf(written)) std::abort();
  return 0;
}
