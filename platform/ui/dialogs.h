// The common dialogs as components: a window sets their properties, calls
// Execute() and reads the result. Execute() goes through the installed
// UiDriver, so tests answer them like any other prompt.
#pragma once

#include <string>
#include <vector>

namespace dorvik {

enum TOpenOption : unsigned {
  ofOverwritePrompt = 1u << 0,   // save: ask before replacing an existing file
  ofAllowMultiSelect = 1u << 1,  // open: several files (Files())
  ofPathMustExist = 1u << 2,
  ofFileMustExist = 1u << 3,
  ofCreatePrompt = 1u << 4,      // open: ask before naming a file that does not exist
  ofNoReadOnlyReturn = 1u << 5,  // refuse read-only files
  ofHideReadOnly = 1u << 6,
};
using TOpenOptions = unsigned;

// The open-file dialog. Filter is "Description|*.ext;*.ext2|Other|*.x" as on
// the original platform; FilterIndex is 1-based.
class TOpenDialog {
 public:
  virtual ~TOpenDialog() = default;

  std::string Name;
  std::string Title;
  std::string Filter;
  int FilterIndex = 1;
  // Appended (without its dot) to a typed name that has no extension.
  std::string DefaultExt;
  std::string InitialDir;
  // In: the name proposed; out: the path chosen.
  std::string FileName;
  TOpenOptions Options = ofHideReadOnly;
  // Every path chosen (one unless ofAllowMultiSelect).
  std::vector<std::string> Files;

  // True when the user confirmed a file; FileName, Files and FilterIndex then
  // hold the choice. Nothing changes on Cancel.
  virtual bool Execute();
  virtual bool IsSaveDialog() const { return false; }
};

class TSaveDialog : public TOpenDialog {
 public:
  bool IsSaveDialog() const override { return true; }
};

enum TPrintRange { prAllPages, prSelection, prPageNums };

// The print dialog: the printer and what to print.
class TPrintDialog {
 public:
  std::string Name;
  std::string PrinterName;  // out: the printer chosen (empty: the default one)
  int Copies = 1;
  bool Collate = false;
  TPrintRange PrintRange = prAllPages;
  int FromPage = 0;
  int ToPage = 0;
  int MinPage = 0;
  int MaxPage = 0;
  bool PrintToFile = false;
  std::string PrintFileName;  // out: the file when printing to a file
  // True when the user chose to print.
  bool Execute();
};

// The folder dialog: true when a folder was chosen; `directory` (in: where it
// starts) then holds it.
bool SelectDirectory(const std::string& caption, const std::string& root, std::string& directory);

// Splits a filter text into (description, patterns) pairs; a trailing
// description without patterns is dropped.
std::vector<std::pair<std::string, std::string>> ParseDialogFilter(const std::string& filter);
// The name with the dialog's default extension added when it has none.
std::string WithDefaultExtension(const std::string& file_name, const std::string& default_ext);

}  // namespace dorvik
