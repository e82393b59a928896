/*
 * Puts a check and a question between a path and the desktop's opener, and turns a failed open
 * into something the user can act on. OpenFileSafely reads the head of the file, lets
 * RefusalToOpen judge it, asks if told to, and only then calls OpenDocument. OpenWrittenDocument
 * opens straight away and offers the containing folder on failure.
 */
#include "client/core/data/cde_safe_open.h"

#include <filesystem>
#include <fstream>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/os/desktop_opener.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// Enough of the file's start for its kind: an ELF header, a "#!" line, a desktop entry's group.
constexpr std::streamsize kHeadBytes = 64 * 1024;

std::string FileHead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(static_cast<std::size_t>(kHeadBytes), '\0');
  in.read(head.data(), kHeadBytes);
  // gcount is what was really read: a 10-byte file leaves 10 bytes and a file that cannot be
  // opened leaves none, so no zero padding reaches RefusalToOpen.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

}  // namespace

TOpenOutcome OpenFileSafely(const std::string& path, bool ask) {
  const std::string refusal = RefusalToOpen(path, FileHead(path));
  if (!refusal.empty()) {
    MessageBox(refusal, kDorvik, TMsgIcon::Warning);
    return TOpenOutcome::kRefused;
  }
  if (ask && MessageBox("Do you want to open this file ?\r" + path, kDorvik, TMsgIcon::Question,
                        TMsgButtons::YesNo) != mrYes) {
    return TOpenOutcome::kDeclined;
  }
  return TdmDbiSoloDorvik::OpenDocument(path) ? TOpenOutcome::kOpened : TOpenOutcome::kFailed;
}

bool OpenWrittenDocument(const std::string& path, const std::string& advice) {
  if (TdmDbiSoloDorvik::OpenDocument(path)) return true;
  const std::filesystem::path file(path);
  const std::string folder = file.parent_path().string() + "/";
  std::string text = advice.empty() ? std::string() : advice + "\r\r";
  text += "No program on this desktop could open the document \"" + file.filename().string() +
          "\".\rIt is kept in the folder " + folder + "\r\rDo you want to open that folder ?";
  // A No skips the second call, because && stops at the first false; the message below thus needs
  // a Yes and a failed open.
  if (MessageBox(text, kDorvik, TMsgIcon::Warning, TMsgButtons::YesNo) == mrYes &&
      !TdmDbiSoloDorvik::OpenDocument(folder)) {
    MessageBox("The folder " + folder + " could not be opened either", kDorvik,
               TMsgIcon::Information);
  }
  return false;
}

}  // namespace dorvik
