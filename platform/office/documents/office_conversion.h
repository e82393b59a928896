#pragma once
// The office suite on the desktop: whether it holds a document open, and converting documents
// with it (LibreOffice) run headless: an old Word .doc into
// a .docx, a document into PDF. The suite is started from an argument vector (never a shell)
// with a profile folder of its own, so a LibreOffice the user has open cannot take the job over
// and finish it somewhere else; the run is ended when it exceeds its time limit.

#include <chrono>
#include <string>

#include "platform/rtl/exceptions.h"

namespace dorvik {

// No office suite is installed to convert with. The message says so, for the user.
class EOfficeMissing : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EOfficeMissing"; }
};

// The conversion failed or took too long; the message names the file and the reason.
class EOfficeConversionError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EOfficeConversionError"; }
};

struct TOfficeConverter {
  // The suite's program; empty: the first of "soffice" and "libreoffice" found on PATH.
  std::string program;
  std::chrono::milliseconds time_limit = std::chrono::seconds(120);
};

// The full path of the office suite's program found on PATH, or empty.
std::string FindOfficeProgram();

// Converts `source` into `target`, in the format of `target`'s extension ("docx", "pdf"). The
// target is written through a temporary file and a rename, 0600; a .docx result is checked to
// be one. Raises EOfficeMissing when there is no suite, EOfficeConversionError when the source
// is missing, the suite fails, writes nothing or exceeds the time limit (it is then ended).
void ConvertDocument(const std::string& source, const std::string& target,
                     const TOfficeConverter& converter = TOfficeConverter());

// True when LibreOffice holds the document at `path` open: its lock file ".~lock.<name>#"
// lies beside it (the suite removes it when the document is closed).
bool IsOpenInOfficeSuite(const std::string& path);

}  // namespace dorvik
