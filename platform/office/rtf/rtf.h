#pragma once
// The rich-text edit control's file format: RTF read into and written from a QTextDocument, for
// what such a document holds: fonts, sizes, bold, italic, underline, text and background
// colours, alignment, paragraphs, line breaks, tabs, and tables as rows of cells (with their
// column widths).
//
// Reading follows the format's rules for what it does not show: unknown destinations ("{\*...}"),
// style sheets, document information, headers, footers, pictures and objects are skipped, field
// codes are skipped while their shown results are read, unknown control words are ignored.
// Characters written as \'hh are in the code page of the font in use (its \fcharset) or else of
// the file (\ansicpg; \mac, \pc, \pca; else 1252); \uN characters are read with their fallback
// skipped as \ucN says. Broken input (unbalanced groups, a truncated file, absurd numbers) is
// read as far as it makes sense; reading never fails.
//
// Writing produces RTF 1 in code page 1252: characters outside it as \uN with a "?" fallback,
// one font table and colour table entry per font and colour used.

#include <QTextDocument>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace dorvik {

// A rich-text file cannot be read or written; the message names the file and the reason.
class ERichTextFileError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "ERichTextFileError"; }
};

// True when `bytes` start with "{\rtf".
bool IsRtf(std::string_view bytes);

// Replaces the content of `document` with the RTF in `bytes`. Requires: IsRtf(bytes) for a
// meaningful result (other bytes read as RTF text without control words).
void ReadRtf(std::string_view bytes, QTextDocument& document);

// Replaces the content of `document` with `bytes`: RTF when IsRtf, otherwise plain text
// (UTF-8, or Latin-1 when the bytes are not valid UTF-8).
void ReadRichText(std::string_view bytes, QTextDocument& document);

// `document` as RTF.
std::string WriteRtf(const QTextDocument& document);

// ReadRichText from a file. Raises ERichTextFileError when the file cannot be read.
void LoadRichTextFile(const std::string& path, QTextDocument& document);

// Writes WriteRtf(document) to `path` through a temporary file in its folder and a rename,
// mode 0600. Raises ERichTextFileError when it cannot be written (the old file then stays).
void SaveRichTextFile(const std::string& path, const QTextDocument& document);

}  // namespace dorvik
