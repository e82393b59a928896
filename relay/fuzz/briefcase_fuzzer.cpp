// libFuzzer target: a briefcase file (a client dataset saved with its pending changes, as the
// client keeps them between sessions and as a file can be handed on). The first byte chooses how
// the rest is taken: with bit 0 set it is the file as it is; else it is the file's body, which is
// packed here as the dataset packs it (briefcase_format.h), so that the rows, not the deflate
// stream, take the mutations. The file is loaded, every value read (its text, its old value,
// each row's change), saved and loaded again: a file the dataset saved must load, hold the same
// values and save to the same bytes. Each input runs in a folder of its own. A
// refusal (EDatabaseError) is an answer; a crash, a sanitizer report, another exception or a
// hang is a fault.

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/testing/scratch_folder.h"
#include "platform/rtl/exceptions.h"
#include "relay/briefcase_format.h"
#include "relay/client_dataset.h"

namespace {

using namespace dorvik;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "briefcase fuzzer: %s\n", what);
  std::abort();
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file of `body` as the dataset packs it.
std::string Packed(const std::string& body) {
  std::vector<std::uint8_t> file;
  if (!relay_briefcase::PackBriefcase(
          {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}, file)) {
    Fault("cannot pack a body");
  }
  return std::string(file.begin(), file.end());
}

// Every value of every row, as the client reads them, in one text.
std::string EveryValue(TRelayClientDataSet& dataset) {
  std::string values;
  for (dataset.First(); !dataset.Eof(); dataset.Next()) {
    values += std::to_string(static_cast<int>(dataset.UpdateStatus())) + "|";
    for (int i = 0; i < dataset.Fields().Count(); ++i) {
      TField& field = dataset.Fields()[i];
      values += field.IsNull() ? "<null>" : field.AsString();
      values += "|" + field.OldValue().AsString() + "|";
    }
    values += "\n";
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication* app = new QCoreApplication(*argc, *argv);
  (void)app;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string file = (data[0] & 1) != 0 ? rest : Packed(rest);
  testing::ScratchFolder folder("briefcase");
  const std::string received = folder / "received.sut";
  std::ofstream(received, std::ios::binary) << file;

  TRelayClientDataSet loaded;
  std::string values;
  try {
    loaded.LoadFromFile(received);
    values = EveryValue(loaded);
  } catch (const EDatabaseError&) {
    return 0;
  }
  const std::string saved = folder / "saved.sut";
  loaded.SaveToFile(saved);
  TRelayClientDataSet again;
  try {
    again.LoadFromFile(saved);
  } catch (const EDatabaseError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    Fault("a file the dataset saved does not load");
  }
  if (EveryValue(again) != values) Fault("a file saved and loaded again holds other values");
  const std::string saved_again = folder / "saved-again.sut";
  again.SaveToFile(saved_again);
  if (FileBytes(saved_again) != FileBytes(saved)) Fault("a loaded file saves to other bytes");
  return 0;
}
