#pragma once
// How documents and links reach the desktop's programs, and how a document kept as bytes (a
// BLOB, an attachment) is put on disk before it is opened.
//
// OpenDocument (processes.h) hands its target to xdg-open unless a DocumentOpener is installed
// here: tests install a RecordedDocumentOpener, so that they see what would have been opened and
// nothing starts on the desktop.
//
// A stored document carries a name that came from outside (a file attached on another machine,
// a message's attachment). WriteDocumentForOpening keeps such a name from choosing where the
// file goes or what the desktop does with it: only its base name is used, without control
// characters, in a folder only this user can enter; the file is never executable, and kinds the
// desktop would run rather than show (programs, scripts, desktop entries) are refused.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os_error.h"

namespace dorvik {

// Takes a document, folder or link to the desktop. Raises EOSError when it cannot (the opener
// cannot be started).
using DocumentOpener = std::function<void(const std::string& target)>;

// Installs `opener` for the whole process in place of xdg-open; an empty one puts xdg-open
// back. Returns the opener it replaced (empty for xdg-open). Thread-safe.
DocumentOpener SetDocumentOpener(DocumentOpener opener);

// Records every target handed to OpenDocument while it lives, and starts nothing; puts the
// previous opener back when it goes. With `Fail` set, each open raises EOSError as an opener
// that cannot start does (the target is recorded all the same).
class RecordedDocumentOpener {
 public:
  RecordedDocumentOpener();
  ~RecordedDocumentOpener();
  RecordedDocumentOpener(const RecordedDocumentOpener&) = delete;
  RecordedDocumentOpener& operator=(const RecordedDocumentOpener&) = delete;

  // The targets in the order they were opened.
  std::vector<std::string> Opened() const;
  void Clear();
  bool Fail = false;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  DocumentOpener previous_;
};

// A stored document that must not be opened; the message says why, for the user.
class EDocumentRefused : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EDocumentRefused"; }
};

// The name a stored document is written under: the part of `file_name` after its last '/' or
// '\', without control characters and blanks at either end; "Document" when nothing (or only
// "." or "..") is left. At most 255 bytes, never cutting a character.
std::string SafeDocumentFileName(const std::string& file_name);

// Why a stored document with this name and content must not be handed to the desktop, as a
// message for the user; empty when it may. Refused: programs and scripts (by their extension,
// an ELF header or a "#!" line) and desktop entries (".desktop", or a "[Desktop Entry]" group).
std::string RefusalToOpen(const std::string& file_name, std::string_view bytes);

// This process's folder for documents written to be opened: a new folder of mode 0700 under
// $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp, made on the first call (and again when those
// variables name another place). Ends with '/'. Raises EOSError when it cannot be made.
std::string OpenedDocumentsFolder();

// Writes `bytes` as SafeDocumentFileName(file_name) into OpenedDocumentsFolder(), mode 0600,
// through a temporary file and a rename (an earlier file of that name is replaced), and returns
// its full path. Raises EDocumentRefused (nothing written) when RefusalToOpen names a reason,
// EOSError when the file cannot be written.
std::string WriteDocumentForOpening(const std::string& file_name, std::string_view bytes);

}  // namespace dorvik
