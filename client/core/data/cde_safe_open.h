// Opening a file that a stored row names (an e-mail's attachment path) with the desktop's
// program: the user sees the full path first, and what the desktop would run instead of show is
// refused (platform/os/desktop_opener.h's RefusalToOpen). Documents kept as bytes go through
// WriteDocumentForOpening instead.
#pragma once

#include <string>

namespace dorvik {

enum class TOpenOutcome { kOpened, kRefused, kDeclined, kFailed };

// Opens the file through the data module's OpenDocument: a program, script or desktop entry is
// refused with the reason (kRefused); with `ask`, the user is first asked (Yes/No) with the full
// path shown (kDeclined on No). kFailed when the desktop could not take it (the caller says so).
TOpenOutcome OpenFileSafely(const std::string& path, bool ask);

// Opens a document the program has just written (a quotation, a merge, a visit report) with the
// desktop's program. When the desktop cannot open it, the user is told so, with `advice` first
// when given, the file's name and the folder it is kept in, and is offered that folder instead.
// Returns whether the document itself opened.
bool OpenWrittenDocument(const std::string& path, const std::string& advice = {});

}  // namespace dorvik
